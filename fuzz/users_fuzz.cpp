// The caller's USERS record (the whole user file), read by the door's whole start-up and used until shutdown.
#include "fuzz/door_node.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::run_door_node("USERS", data, size, true);
  return 0;
}
