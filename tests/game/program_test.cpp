// The whole program on the bundled sample node, run locally as the sysop at the console,
// with a scripted player at the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "game/gameflow.h"
#include "key_script.h"
#include "pc/time/clock.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/console/video.h"
#include "support/tools.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"

namespace fs = std::filesystem;
using gametest::KEYS;
using gametest::SCRIPT;

namespace {

// Failures inside the program's run (a child process) end it with code 3, which the
// surrounding exit-code check reports.
#define CHILD_EXPECT(cond)                                                  \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);            \
      _exit(3);                                                             \
    }                                                                       \
  } while (0)

std::string SCREEN_LINE(int row) {
  char buf[VIDEO_COLS + 1] = {};
  pc_video_row_text(row - 1, buf);
  return std::string(buf, VIDEO_COLS);
}
bool AT(int col, int row, const std::string& s) { return SCREEN_LINE(row).compare(size_t(col - 1), s.size(), s) == 0; }

std::string SLURP(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string SECRET() {
  std::string s;
  for (int k = 1; k <= DIGITS; ++k) s += char('0' + ANSWER[k]);
  return s;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvprogXXXXXX";
    dir = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(ZV_SOURCE_DIR "/sample"))
      if (e.path().filename() != "make-sample.sh") fs::copy(e.path(), dir / e.path().filename());
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("DOS_DRIVE_C", dir.c_str(), 1);
    setenv("DOS_CONSOLE", "none", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The program's start as main() does it, with ARGS as its command line.
  static void RUN(std::vector<const char*> args) {
    static char prog[] = "zorvane";
    char* argv0[] = {prog, nullptr};
    pc_startup(1, argv0);
    args.insert(args.begin(), "zorvane");
    pc_set_args(int(args.size()), args.data());
    pc_clock_use_manual({2026, 12, 22, 2}, {10, 0, 0, 0});
    pc_keyboard_set_refill(gametest::TYPE_WHEN_ASKED);
    INIT_MINICRT();
    INIT_TOOLS();
    INIT_DOORSTATE();
    INIT_INTRCOMM();
    ZORVANE();
  }
  fs::path dir;
};

}  // namespace

TEST_F(Program, ASysopPlaysAWinningGameAndQuits) {
  const std::string users_before = SLURP(dir / "USERS");
  SCRIPT = {
      {[] {
         CHILD_EXPECT(AT(25, 21, "You are allowed 5 turns per day"));
         CHILD_EXPECT(AT(27, 22, "Press any key to continue"));
       },
       KEYS("x")},
      {[] { CHILD_EXPECT(AT(30, 18, "Your Choice \xAE \xAF")); }, KEYS("3")},
      {[] { CHILD_EXPECT(AT(1, 1, "Time Left:  120")); }, SECRET},
      {[] {
         CHILD_EXPECT(SCREEN_LINE(12).find("CONGRATULATIONS, SYSOP!!!") != std::string::npos);
         CHILD_EXPECT(AT(13, 3, "9 "));
       },
       KEYS("x")},
      {[] { CHILD_EXPECT(AT(30, 18, "Your Choice \xAE \xAF")); }, KEYS("q")},
  };
  EXPECT_EXIT(RUN({"DOOR.CFG", "C:\\", "LOCAL"}), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir / "$door.err")) << SLURP(dir / "$door.err");
  // The sample's date file is from an earlier day: the counts were reset and today stored.
  EXPECT_EQ(SLURP(dir / "Zorvane.dte"), "26\r\n12\r\n22\r\n");
  std::string players = "SYSOP\r\n9\r\n1\r\n";
  for (int i = 0; i < 9; ++i) players += "NOBODY YET\r\n0\r\n0\r\n";
  EXPECT_EQ(SLURP(dir / "Zorvane.ply"), players);
  std::string bulletin = SLURP(dir / "ZORVANE.BLT");
  EXPECT_NE(bulletin.find("as of 12-22-26"), std::string::npos);
  EXPECT_NE(bulletin.find("              1.  SYSOP" + std::string(27, '.') + "9\r\n"), std::string::npos);
  // The sysop's USERS record comes back with the page length 50 and otherwise as it was
  // read, apart from what the door itself keeps up to date.
  std::string users = SLURP(dir / "USERS");
  ASSERT_EQ(users.size(), users_before.size());
  EXPECT_EQ(uint8_t(users[110]), 50);
  EXPECT_EQ(users.substr(400), users_before.substr(400)) << "the caller's record is not touched";
}

TEST_F(Program, ARemoteCallerWithoutAnsiIsSentBackBeforeThePlayerFileIsRead) {
  // Record 2's drop file, without ANSI; no line is attached, so the carrier is gone too.
  std::string sys = SLURP(dir / "PCBOARD.SYS");
  sys[11] = 'N';
  std::ofstream(dir / "PCBOARD.SYS", std::ios::binary) << sys;
  fs::remove(dir / "Zorvane.ply");  // reading it now would be a fatal error
  EXPECT_EXIT(RUN({"DOOR.CFG", "C:\\"}), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir / "$door.err")) << SLURP(dir / "$door.err");
  EXPECT_FALSE(fs::exists(dir / "Zorvane.ply"));
}
