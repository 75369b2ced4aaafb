// The drop file DOOR32.SYS of today's hosts, read by the door's whole start-up in place of PCBOARD.SYS, USERS and PCBOARD.DAT.
#include "fuzz/door_dropfile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::run_drop_file("DOOR32.SYS", data, size);
  return 0;
}
