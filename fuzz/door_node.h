// The door's whole start-up on a BBS node, one of whose files is the fuzzer's input: the
// sample node (drop file, PCBOARD.DAT, USERS, door configuration, logoff screen) with the input
// in place of FILE, the caller on an in-memory line on COM1. After INIT the door shows every
// macro, draws every status page, reads one line from the caller and shuts down; the values
// the input set reach all of them.
#pragma once

#include "fuzz/fuzz_harness.h"

namespace fz {

// After INIT: every macro, as many to a line as fit, every status page, the time check, and
// one line typed by the caller (by the sysop in a local run); on every other input length the
// caller hangs up once it is read, so both ends of a call (returning to the board, thrown off)
// are taken.
inline void show_everything_and_read_a_line(bool sysop_types_it, size_t size) {
  static const char typed[] = "Ab\t\x82\xB3" "c\x08\r";
  static std::string text;   // static: a jump out of the run must not leak it
  text.clear();
  for (int i = 0; i <= MACRO_COUNT; i++) {
    if (i == MACRO_COUNT || text.size() + strlen(MACRO_TOKENS[i]) + 1 > 255) {
      LONGSTRING line(text);
      PREPARE_LINE(line);
      DISPLN(line.sv());
      text.clear();
    }
    if (i < MACRO_COUNT) text += std::string(MACRO_TOKENS[i]) + " ";
  }
  for (STATUS_FORMATS f : {NORMAL_FORMAT, HELP_FORMAT, PGUP_FORMAT, PGDN_FORMAT})
    UPDATE_STATUS_DISPLAY(f);
  CHECK_TIME_LEFT();
  PAR.clear();
  if (sysop_types_it)
    sysop_types(typed, '\r');
  else
    mem_line_send(g_line, typed);
  g_hang_up_when_read = (size & 1) != 0;
  LINE_INPUT(PAR, 20, true, false);
}

// FILE: the node file the input replaces ("PCBOARD.SYS", "USERS", "PCBOARD.DAT", "DOOR.CFG").
// LOCAL_TOO: inputs whose length has bit 1 set run the door in local mode (no drop file, no
// door configuration, USERS record 1), for the files that mode reads as well.
inline void run_door_node(const char* file, const uint8_t* data, size_t size, bool local_too = false) {
  if (local_too && (size & 2))
    reset({"DOOR.CFG", "C:\\", "LOCAL"});
  else
    reset({"DOOR.CFG", "C:\\"});
  for (const char* f : {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "DOOR.CFG", "LOGOFF"}) sample_file(f);
  write_here("$DOOR.BAT", "rem door\r\n");
  write_here(file, data, size);
  FUZZ_RUN({
    INIT();
    show_everything_and_read_a_line(LOCAL_MODE, size);
    CLOSE_DOWN_DOOR(false);
  });
  // Every way out of a door run is one of its defined ends.
  FUZZ_CHECK(g_exit_code == 0 || g_exit_code == 99);
}

}  // namespace fz
