// The door's whole start-up from a host's drop file that is the fuzzer's input: the game's
// directory with the door configuration, the drop file named by its path on the command line,
// the caller on an in-memory line on COM1. After INIT the door shows every macro, draws every
// status page, reads one line and shuts down; the drop file must come out as it went in.
#pragma once

#include "door/dropfile.h"
#include "fuzz/fuzz_harness.h"

namespace fz {

inline void run_drop_file(const char* file, const uint8_t* data, size_t size) {
  static std::string path;
  path = g_dir + "/" + file;
  reset({"DOOR.CFG", path.c_str()});
  // What one input's drop file set for the line must not carry over to the next one. COM1 is
  // the in-memory caller whatever is set for it; the other ports have nothing attached, so a
  // drop file naming one of them cannot reach the fuzzer's own standard I/O.
  unsetenv("DOS_COM1");
  for (const char* v : {"DOS_COM2", "DOS_COM3", "DOS_COM4"}) setenv(v, "none", 1);
  write_here("DOOR.CFG", "INTERRUPT DRIVEN\r\nNAME = ALIAS\r\nCALLER_LOG = CALLER\r\nTIMEOUT = 3\r\n");
  write_here(file, data, size);
  FUZZ_RUN({
    INIT();
    static std::string text;   // static: a jump out of the run must not leak it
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
    static const char typed[] = "Ab\t\x82\xB3" "c\x08\r";
    if (LOCAL)
      sysop_types(typed, '\r');
    else
      mem_line_send(g_line, typed);
    g_hang_up_when_read = (size & 1) != 0;
    LINE_INPUT(PAR, 20, true, false);
    CLOSE_DOWN_DOOR(false);
  });
  FUZZ_CHECK(g_exit_code == 0 || g_exit_code == 99);
  // The host's file is only ever read.
  FUZZ_CHECK(read_host(path) == std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace fz
