// The whole program run locally on the sample node, one of the game's files being the
// fuzzer's input: the sysop at the keyboard plays a full 3-digit game (nine rows), looks at
// the high scores and the scoring page, and quits. The game's reads, its screens, the end of a
// game (ranking, player file, bulletin) and the daily reset all see the input's values.
#pragma once

#include "fuzz/fuzz_harness.h"

namespace fz {

// FILE: the game file the input replaces ("Zorvane.Cfg", "Zorvane.ply", "Zorvane.dte").
inline void run_game(const char* file, const uint8_t* data, size_t size) {
  reset({"NONE", "C:\\", "LOCAL"});
  for (const char* f : {"PCBOARD.DAT", "USERS", "LOGOFF", "Zorvane.Cfg", "Zorvane.ply", "Zorvane.dte"})
    sample_file(f);
  write_here(file, data, size);
  sysop_types("\r3" "123456789012345678901234567" "\r\r" "H\r\r" "S\r\r" "Q\r\r", 'Q');
  FUZZ_RUN(ZORVANE());
  FUZZ_CHECK(g_exit_code == 0 || g_exit_code == 99);
}

}  // namespace fz
