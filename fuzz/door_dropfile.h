// The door's whole start-up from a host's drop file that is the fuzzer's input: the game's
// directory with the door configuration, the drop file named by its path on the command line,
// the caller on an in-memory line on COM1. After INIT the door shows every macro, draws every
// status page, reads one line and shuts down; the drop file must come out as it went in.
#pragma once

#include "door/dropfile.h"
#include "fuzz/door_node.h"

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
    show_everything_and_read_a_line(LOCAL, size);
    CLOSE_DOWN_DOOR(false);
  });
  FUZZ_CHECK(g_exit_code == 0 || g_exit_code == 99);
  // The host's file is only ever read.
  FUZZ_CHECK(read_host(path) == std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace fz
