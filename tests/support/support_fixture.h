// Shared set-up of the support library's tests: a temporary directory as drive C (and the
// current directory), the manual clock, and the local console's text captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/time/clock.h"
#include "pc/dos/dosfile.h"
#include "pc/dos/dosmem.h"
#include "rtl/exitproc.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"
#include "support/bufio.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/qread.h"
#include "support/tools.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "support/reset.h"

namespace zvtest {

inline std::string& console() {
  static std::string text;
  return text;
}
inline bool& console_to_stderr() {
  static bool on = false;
  return on;
}
// The local console as the tests see it: what the program writes on its standard output.
inline int capture_console(TEXTFILE& f) {
  console().append(f.BUFPTR, f.BUFPOS);
  if (console_to_stderr() && f.BUFPOS) {
    if (write(2, f.BUFPTR, f.BUFPOS) < 0) {}
  }
  f.BUFPOS = 0;
  return 0;
}
inline void capture_console_output() {
  OUTPUT.INOUTFUNC = capture_console;
  OUTPUT.FLUSHFUNC = capture_console;
  console().clear();
  console_to_stderr() = false;
}

// An exit procedure that tells a death test which run-time error ended the program.
inline void report_run_error() {
  std::string m = "RUNERR " + std::to_string(ERRORADDR.SET ? EXITCODE : -1) + "\n";
  if (write(2, m.data(), m.size()) < 0) {}
}

inline int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

struct SupportTest : ::testing::Test {
  std::string root;
  void SetUp() override {
    char t[] = "/tmp/zvsupXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    setenv("DOS_DRIVE_C", root.c_str(), 1);
    unsetenv("DOS_FILES");
    ASSERT_EQ(chdir(root.c_str()), 0);
    reset_pc_state();
    pc_clock_use_manual(PC_DATE{1991, 3, 7, 4}, PC_TIME{9, 5, 59, 0});
    reset_support_state();
    capture_console_output();
  }
  void TearDown() override {
    INIT_DOSFILE();
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  void put(const std::string& rel, const std::string& data) {
    std::ofstream(root + "/" + rel, std::ios::binary) << data;
  }
  std::string get(const std::string& rel) {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool host_exists(const std::string& rel) { return access((root + "/" + rel).c_str(), F_OK) == 0; }
};

}  // namespace zvtest
