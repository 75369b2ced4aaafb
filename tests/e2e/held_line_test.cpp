// A caller who stops reading, or holds output with Ctrl-S, against the real door: the time
// limit and the sysop's F8 still end the call, by the normal logoff path, with either driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

enum class Hold { NotReading, Xoff };
enum class End { TimeLimit, F8 };

struct HeldCase {
  const char* name;
  const char* door_cfg;
  Hold hold;
  End end;
};

// The sysop's terminal: a pty whose master we drain (the door draws there) and type F8 into.
struct SysopPty {
  int master = -1, slave = -1;
  std::string path;
  SysopPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* n = ptsname(master);
    if (!n) return;
    path = n;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    slave = open(n, O_RDWR | O_NOCTTY | O_CLOEXEC);   // held, so the master never reads as hung up
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~SysopPty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void drain() {
    char buf[8192];
    while (read(master, buf, sizeof buf) > 0) {
    }
  }
  void type(const std::string& keys) {
    ssize_t w = write(master, keys.data(), keys.size());
    (void)w;
  }
};

void small_buffers(int fd) {
  int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Bytes the door sent that the caller has not read.
int unread(int fd) {
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return n;
}

class HeldLine : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldLine, TheCallEndsByItsRulesAndLogsOffAsUsual) {
  const HeldCase& c = GetParam();
  // Logged on at 13:55 with eight minutes: time is up at 14:03, ten seconds after the start.
  GameNode n(c.door_cfg, 'Y', kClockMinutes - 5, c.end == End::TimeLimit ? 8 : 60);
  n.clock = c.end == End::TimeLimit ? "2026-12-22 14:02:50" : kClockStart;
  SysopPty sysop;
  ASSERT_GE(sysop.slave, 0);
  auto env = n.env();
  env["DOS_CONSOLE"] = sysop.path;
  auto [door_fd, caller_fd] = socket_pair();
  small_buffers(door_fd);
  small_buffers(caller_fd);
  Caller caller(caller_fd);
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"}, env, n.node.path, door_fd);
  close(door_fd);
  auto pump_both = [&](int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      caller.pump(10);
      sysop.drain();
    }
  };
  auto wait_shown = [&](const std::string& text) {
    for (int i = 0; i < 3000 && caller.screen().find(text) == std::string::npos; ++i) pump_both(10);
    return caller.screen().find(text) != std::string::npos;
  };
  // (The last minutes' warning may stand over the prompt itself.)
  ASSERT_TRUE(wait_shown("turns per day")) << caller.screen();
  caller.send(" ");
  ASSERT_TRUE(wait_shown("Your Choice")) << caller.screen();

  // How the scores are figured, and back, four hundred times over, and nothing read: the
  // line fills up and the door waits for room.
  std::string keys;
  for (int i = 0; i < 400; ++i) keys += "S ";
  caller.send(keys);
  for (int i = 0; i < 20; ++i) {
    sysop.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(unread(caller_fd), 0) << "the line should be full";
  if (c.hold == Hold::Xoff) {
    // The pause comes while output waits; from now on the caller reads all there is and sends
    // nothing that would end the pause.
    caller.send("\x13");
  }
  for (int i = 0; i < 20; ++i) {
    sysop.drain();
    if (c.hold == Hold::Xoff) caller.pump(50);
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (c.end == End::F8) sysop.type("\x1b[19~");

  // A generous watchdog: the door must be gone long before it (the time limit comes 10 s
  // after the start, F8 at once; a held door never went at all).
  int code = -1;
  for (int i = 0; i < 600 && code < 0; ++i) {
    sysop.drain();
    if (c.hold == Hold::Xoff) caller.pump(0);
    code = door.wait(100);
  }
  ASSERT_EQ(code, 0) << "the door is still holding the node";

  // The logoff path as for that end: the log line, the minutes, the sign-off, the drop file in
  // its off-line form.
  std::string log_text;
  for (auto& l : log_records(n.node.read("CALLER"))) log_text += l + "\n";
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), bytes_of(n.sys).substr(0, 9));
  // Where nothing holds the output (Ctrl-S is a key to the BIOS driver) the game's own prompt
  // may be the first to find no time left: it then ends the call as usual, back to the board
  // with the drop file on line and nothing logged. Which check comes first is the race of a
  // minute's end against the game's screens, and both ends are the door's.
  bool output_goes_on = c.hold == Hold::Xoff && std::string(c.door_cfg) == "BIOS";
  if (output_goes_on && c.end == End::TimeLimit && log_text.find("Off Abnormally") == std::string::npos) {
    EXPECT_NE(sys.substr(9), std::string(119, ' ')) << "a normal end leaves the drop file on line";
    EXPECT_EQ(log_text, "");
    EXPECT_EQ(n.node.read("Zorvane.ply"), GameNode::read_sample("Zorvane.ply"));
    return;
  }
  const char* why = c.end == End::TimeLimit ? "Time Limit Exceeded!" : "Automatic Disconnect Completed!";
  EXPECT_NE(log_text.find(why), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("KIM PARKER Off Abnormally"), std::string::npos) << log_text;
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  // The abandoned menu left the player file alone.
  EXPECT_EQ(n.node.read("Zorvane.ply"), GameNode::read_sample("Zorvane.ply"));
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, HeldLine,
    ::testing::Values(HeldCase{"InterruptNotReadingTimeLimit", "INTERRUPT DRIVEN", Hold::NotReading, End::TimeLimit},
                      HeldCase{"InterruptNotReadingF8", "INTERRUPT DRIVEN", Hold::NotReading, End::F8},
                      HeldCase{"InterruptXoffTimeLimit", "INTERRUPT DRIVEN", Hold::Xoff, End::TimeLimit},
                      HeldCase{"InterruptXoffF8", "INTERRUPT DRIVEN", Hold::Xoff, End::F8},
                      HeldCase{"BiosNotReadingTimeLimit", "BIOS", Hold::NotReading, End::TimeLimit},
                      HeldCase{"BiosNotReadingF8", "BIOS", Hold::NotReading, End::F8},
                      // The BIOS driver does not pause on Ctrl-S: it is a key, the output goes
                      // on, and the call ends at a key wait.
                      HeldCase{"BiosXoffTimeLimit", "BIOS", Hold::Xoff, End::TimeLimit},
                      HeldCase{"BiosXoffF8", "BIOS", Hold::Xoff, End::F8}),
    [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

}  // namespace
