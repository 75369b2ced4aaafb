// The player file Zorvane.ply, read by the whole program run locally.
#include "fuzz/game_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::run_game("Zorvane.ply", data, size);
  return 0;
}
