// The door's terminal as tests see it: the caller at the far end of an in-memory line on COM1,
// the sysop's screen as the video buffer, the sysop's keyboard as the BIOS buffer, the manual
// clock, and the debug capture file as a record of every piece DISP handled.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/dos/dosmem.h"
#include "pc/time/idle.h"
#include "pc/console/keyboard.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/bios/printer.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"
#include "rtl/textfile.h"
#include "support/dosmem.h"
#include "support/tools.h"
#include "sysop/chat.h"
#include "sysop/status.h"
#include "terminal/ansicolr.h"
#include "terminal/bioscomm.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/linewait.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/textdisp.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "door/reset.h"
#include "support/reset.h"
#include "terminal/reset.h"
#include "sysop/reset.h"

class TermTest : public ::testing::Test {
 protected:
  std::string dir;
  LINE_REC* line = nullptr;
  int hook_id = 0;
  // Runs at every yield of the door (the manual clock moves one tick per yield).
  std::function<void()> on_yield;

  // Tests that run a table of cases call SetUp/TearDown around each case.
  void SetUp() override {
    if (hook_id) TearDown();
    on_yield = nullptr;
    char tmpl[] = "/tmp/zvtermXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    unsetenv("CAP");
    reset_pc_state();
    pc_clock_use_manual({2026, 12, 22, 2}, {10, 0, 0, 0});
    reset_support_state();
    reset_terminal_state();
    reset_door_state();
    reset_sysop_state();
    // No time limit unless a test asks for one; no status rows; the display on, alarm on.
    OPTION = 'X';
    LOCAL = true;
    GRAPHICS = false;
    DUMP_USER = false;
    STATUS_ACTIVE = false;
    CHAT_ACTIVE = false;
    ALT_I = ALT_P = false;
    PROCESS_FKEYS = true;
    AUTO_LOGOFF = false;
    LINENUM = 0;
    PENDING_KEYS.clear();
    CMDLINE.clear();
    PAR.clear();
    CURFUN = '0';
    PROTOCOL = ABORTED;
    PCBSYS.DISPLAY.put("-1");
    PCBSYS.ALARM.put("-1");
    PCBSYS.TIME_ON = 600;
    PCBSYS.TIME_LIMIT = 120;
    PCBSYS.TIME_ADDED = PCBSYS.TIME_CREDIT = PCBSYS.PREV_USED = 0;
    PCBSETUP.TIMEOUT_MINUTES = 0;
    hook_id = pc_flush_hook_add([](void* self) {
      auto* t = static_cast<TermTest*>(self);
      if (t->on_yield) t->on_yield();
    }, this);
  }

  void TearDown() override {
    if (hook_id) pc_flush_hook_remove(hook_id);
    hook_id = 0;
    if (SETDEBUG) CLOSE_CAPTURE();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    dir.clear();
  }

  // The caller on COM1 through the chosen driver.
  void remote(bool interrupt_driver = false) {
    line = mem_line_create();
    uart_attach_line(0, line);
    LOCAL = false;
    COM_CHAN = 0;
    BIOS_COMM = !interrupt_driver;
    BIOS_ECHO = true;
    INIT_COM();
  }
  // What the caller has received since the last call.
  std::string received() {
    FLUSH_COM();
    pc_flush_all();
    return mem_line_take(line);
  }
  void caller_types(const std::string& s) { mem_line_send(line, s); }

  void capture() {
    JOURNAL_FILE = std::string_view(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    ASSERT_TRUE(SETDEBUG);
  }
  // What went to the capture file since the last call.
  std::string captured() {
    CLOSE_CAPTURE();
    std::ifstream f(dir + "/CAPTURE.OUT", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    return s;
  }

  // Row R (from 1) of the sysop's screen, trailing blanks removed.
  static std::string row(int r) {
    char buf[VIDEO_COLS + 1];
    pc_video_row_text(r - 1, buf);
    std::string s(buf, VIDEO_COLS);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static void sysop_types(uint8_t ch, uint8_t scan = 0) { ASSERT_TRUE(pc_keyboard_push(ch, scan)); }

  std::string write_file(const std::string& name, const std::string& body) {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << body;
    return p;
  }
};
