// The sysop console on the test doubles: manual clock, headless local screen, a scratch node
// directory as the current directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "pc/time/clock.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/console/keyboard.h"
#include "pc/console/video.h"
#include "support/tools.h"
#include "sysop/chat.h"
#include "sysop/status.h"
#include "terminal/minicrt.h"
#include "door/reset.h"
#include "support/reset.h"
#include "terminal/reset.h"
#include "sysop/reset.h"

namespace sysoptest {

// Gives each sysop test a scratch directory, a headless console, a clock standing at 14:30 and one
// fixed caller, and lets it read back the local screen and files. SetUp moves the whole process
// into that directory. The state resets come before the caller's values are filled in, so those
// values stand whatever the resets write.
class SysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the finished name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zvsysopXXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("DOS_CONSOLE", "none", 1);
    setenv("DOS_DRIVE_C", dir.c_str(), 1);
    static char prog[] = "zorvane";
    char* argv0[] = {prog, nullptr};
    pc_startup(1, argv0);
    pc_clock_use_manual({2026, 6, 25, 4}, {14, 30, 0, 0});
    reset_support_state();
    reset_terminal_state();
    reset_door_state();
    reset_sysop_state();
    LOCAL = true;
    PROGNAME = "ZORVANE";
    BAUDRATE = "2400";
    USERNAME = "KIM PARKER";
    USER.CITY.put("SPRINGFIELD, IL");
    PCBSYS.TIME_LOGGED.put("14:05");
    PCBSYS.SYSOP_NEXT = ' ';
    PCBSYS.ERRCHECK.put("-1");
    PCBSYS.PRINTER.put(" 0");
    PCBSYS.PAGE_BELL.put(" 0");
    PCBSYS.ALARM.put("-1");
    PCBSYS.DISPLAY.put("-1");
    // Minutes since midnight: 14 * 60 + 5 = 845, the same moment as the 14:05 above. With the
    // clock at 14:30 the caller is 25 minutes into a limit of 60.
    PCBSYS.TIME_ON = 14 * 60 + 5;
    PCBSYS.TIME_LIMIT = 60;
    PCBSYS.TIME_ADDED = 0;
    PCBSYS.TIME_CREDIT = 0;
    PCBSYS.PREV_USED = 0;
  }
  void TearDown() override {
    // With an error code passed in, a failed removal is ignored instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string read(const std::string& name) const {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Row ROW (from 1) of the local screen, 80 characters.
  static std::string ROW(int row) {
    // One byte beyond the 80 columns keeps the buffer terminated. The string is built by length,
    // so a zero in a cell stays in the row instead of ending it.
    char buf[VIDEO_COLS + 1] = {};
    pc_video_row_text(row - 1, buf);
    return std::string(buf, VIDEO_COLS);
  }
  static uint8_t ATTR(int col, int row) { return pc_video_cell(row - 1, col - 1).ATTR; }
  // A node status record of 53 bytes.
  static std::string NODE(const std::string& status, const std::string& nodeno,
                          const std::string& name, const std::string& city) {
    // resize cuts a long value as well as padding a short one, so the fields keep their places: 2
    // + 2 + 25 + 24 = 53.
    auto pad = [](std::string s, size_t n) { s.resize(n, ' '); return s; };
    return pad(status, 2) + pad(nodeno, 2) + pad(name, 25) + pad(city, 24);
  }
  std::string dir;
};

}  // namespace sysoptest
