// The sysop's terminal for real: sysopdemo inside tmux, keys sent as a terminal sends them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef SYSOPDEMO_BIN

namespace {

// Returns what the command wrote to stdout, or an empty string if it could not be started. The
// exit status is dropped, so callers judge by the text. The command passes through a shell, so its
// quoting matters.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TmuxDemo : public ::testing::Test {
 protected:
  // The -L name with the process id gives each run its own tmux server, apart from the user's
  // sessions and parallel runs, and -f /dev/null keeps personal settings out. The pane's shell
  // starts without the DOS_ variables that would point the demo's console, lines or dump
  // elsewhere.
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/zv_tmux_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    tmux = "LANG=C.UTF-8 tmux -L zvdemo" + std::to_string(getpid()) + " -f /dev/null ";
    run(tmux + "new-session -d -s demo -x 100 -y 30 'env -u DOS_CONSOLE -u DOS_COM1 -u DOS_COM2 "
               "-u DOS_SCREEN_DUMP sh' 2>&1");
  }
  void TearDown() override {
    // Still empty when SetUp skipped the test or failed early; there is then no server to end.
    if (tmux.empty()) return;
    run(tmux + "kill-server 2>/dev/null");
    run("rm -rf '" + tmp + "'");
  }
  std::string pane() { return run(tmux + "capture-pane -p -t demo"); }
  // Waits until the pane shows TEXT.
  bool wait_for(const std::string& text, int ms = 5000) {
    // Only the sleeps are counted. Each look at the pane also starts a tmux process, so the real
    // limit is somewhat longer than ms.
    for (int waited = 0; waited < ms; waited += 50) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_file(const std::string& path, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 50) {
      // The shell creates the file before stty writes to it, so its existence proves nothing. The
      // word is also found inside "-icanon"; this only waits for the output, and expect_cooked
      // judges it.
      if (slurp(path).find("icanon") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void keys(const std::string& k) { run(tmux + "send-keys -t demo " + k); }
  // Starts the demo in the pane's shell; stty -a lands in OUT after it ends.
  void start_demo(const std::string& out) {
    // The single quotes carry the whole line through the outer shell as one argument, so the
    // semicolons reach the shell in the pane. stty therefore runs once the demo has ended, however
    // it ended, and reads the pane's terminal.
    keys("'clear; " SYSOPDEMO_BIN "; stty -a > " + out + "' Enter");
  }
  static void expect_cooked(const std::string& stty) {
    // stty puts a minus before a setting that is off, so the leading blank matters. The blanks
    // around echo keep it apart from longer names such as echoe.
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  }
  std::string tmp, tmux;
};

TEST_F(TmuxDemo, DrawsBoxDecodesKeysAndRestoresTheTerminal) {
  start_demo(tmp + "/stty1");
  ASSERT_TRUE(wait_for("SYSOPDEMO")) << pane();
  keys("F1");
  // tmux sends this as ESC followed by x, which the decoder turns into Alt-X: character 0, scan
  // code 45.
  keys("M-x");
  keys("C-c");                       // a key, not a stop
  ASSERT_TRUE(wait_for("key 3:")) << pane();
  std::string screen = pane();
  EXPECT_NE(screen.find("\u250C\u2500\u2500"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2502 SYSOPDEMO \u2502"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2591\u2592\u2593\u2588"), std::string::npos) << screen;
  EXPECT_NE(screen.find("key 1: ch=0 scan=59"), std::string::npos) << screen;
  EXPECT_NE(screen.find("key 2: ch=0 scan=45"), std::string::npos) << screen;
  EXPECT_NE(screen.find("key 3: ch=3 scan=46"), std::string::npos) << screen;
  keys("Escape");
  ASSERT_TRUE(wait_file(tmp + "/stty1")) << pane();
  expect_cooked(slurp(tmp + "/stty1"));
}

TEST_F(TmuxDemo, TerminalIsRestoredAfterSigterm) {
  start_demo(tmp + "/stty2");
  ASSERT_TRUE(wait_for("Esc ends")) << pane();
  std::string screen = pane();
  size_t at = screen.find("pid=");
  ASSERT_NE(at, std::string::npos);
  int pid = std::atoi(screen.c_str() + at + 4);
  // Guards the kill below: 0 would signal the test's own process group, and 1 is the init process.
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(wait_file(tmp + "/stty2")) << pane();
  expect_cooked(slurp(tmp + "/stty2"));
}

TEST_F(TmuxDemo, ASmallTerminalSaysSoAndGrowingBackRedrawsAll) {
  // Six groups of ten characters fill exactly the 60 columns of the small terminal. The demo's
  // full line has another 20, which appear only at 80 columns.
  const std::string ruler = "123456789.123456789.123456789.123456789.123456789.123456789.";
  run(tmux + "resize-window -t demo -x 60 -y 20");
  start_demo(tmp + "/stty3");
  const std::string notice = "This 60x20 terminal shows part of the 80x25 screen";
  ASSERT_TRUE(wait_for(notice)) << pane();
  ASSERT_TRUE(wait_for("Esc ends")) << pane();
  std::string screen = pane();
  // What fits, cut at the right edge: the ruler's first 60 columns and nothing of the rest
  // wrapped onto the next row; the notice on the last row.
  std::istringstream rows(screen);
  std::string row, next, last;
  bool found = false;
  while (std::getline(rows, row)) {
    if (row == ruler) {
      found = true;
      std::getline(rows, next);
      // Had the terminal wrapped the long line, its remaining 20 characters would start the next
      // row with "123".
      EXPECT_EQ(next.rfind("123", 0), std::string::npos) << screen;
    }
    if (!row.empty()) last = row;
  }
  EXPECT_TRUE(found) << screen;
  EXPECT_EQ(last, notice) << screen;
  // Keys still reach the door, and the screen is redrawn whole once the terminal grows back.
  keys("F1");
  ASSERT_TRUE(wait_for("key 1: ch=0 scan=59")) << pane();
  run(tmux + "resize-window -t demo -x 80 -y 25");
  // The full 80-column line can appear only after a redraw at the new size, so finding it also
  // means the screen is ready for the checks below.
  ASSERT_TRUE(wait_for(ruler + "123456789.123456789|")) << pane();
  screen = pane();
  EXPECT_EQ(screen.find("terminal shows part"), std::string::npos) << screen;
  EXPECT_NE(screen.find("key 1: ch=0 scan=59"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2502 SYSOPDEMO \u2502"), std::string::npos) << screen;
  keys("Escape");
  ASSERT_TRUE(wait_file(tmp + "/stty3")) << pane();
  expect_cooked(slurp(tmp + "/stty3"));
}

}  // namespace

#endif
