// A line that ends, ends the call: the caller hangs up (socket closed, pty closed, with and
// without telnet, either serial driver) or the host sends SIGHUP, and the door leaves by its
// carrier-lost path at once, without spinning. The time and CPU figures are bench_door's; the
// bounds here only tell a door that spins or waits from one that does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

struct HangCase {
  const char* name;
  bool pty;           // the caller on a pty that is the door's stdio and controlling terminal
  bool telnet;
  const char* driver;  // DOOR.CFG's first line
  bool sighup;        // the host sends SIGHUP instead of the caller hanging up
};

void PrintTo(const HangCase& k, std::ostream* os) { *os << k.name; }

// CPU seconds the kernel charged to PID so far (utime + stime of /proc/PID/stat).
double cpu_seconds(pid_t pid) {
  std::string st = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t p = st.rfind(')');
  if (p == std::string::npos) return -1;
  unsigned long ut = 0, stt = 0;
  if (sscanf(st.c_str() + p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &stt) != 2) return -1;
  return double(ut + stt) / double(sysconf(_SC_CLK_TCK));
}

class Hangup : public ::testing::TestWithParam<HangCase> {};

TEST_P(Hangup, EndsTheCallAtOnceByTheCarrierLostPath) {
  const HangCase& k = GetParam();
  GameNode n(k.driver);
  std::string line = std::string(k.pty ? "stdio" : "fd:3") + (k.telnet ? ",telnet" : "");
  HostStart s;
  s.command = "cd '" + n.node.path + "' && DOS_COM1=" + line + " exec '" + zorvane_bin() + "' DOOR.CFG 'C:\\'";
  s.env = {{"PATH", "/usr/bin:/bin"}, {"DOS_DRIVE_C", n.node.path}, {"DOS_CLOCK", kClockStart}};
  Pty pty;
  std::pair<int, int> sock{-1, -1};
  if (k.pty) {
    s.stdio_fd = s.ctty_fd = pty.slave;
  } else {
    sock = socket_pair();
    s.fds = {{sock.first, 3}};
  }
  Process door;
  start_as_host(door, s);
  pty.close_slave();
  if (sock.first >= 0) close(sock.first);
  int caller_end = k.pty ? pty.master : sock.second;
  if (k.pty) pty.master = -1;
  Caller c(caller_end);
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("4");
  ASSERT_TRUE(c.wait_for("ENTER YOUR GUESSES", kWait)) << c.screen();

  double cpu_before = cpu_seconds(door.pid);
  auto t0 = std::chrono::steady_clock::now();
  if (k.sighup) door.signal(SIGHUP);
  else c.hang_up();
  int status = 0;
  rusage ru{};
  // A watchdog only: the door that waited out its modem pauses took 4 s, one that spins longer.
  pid_t r = -1;
  while ((r = wait4(door.pid, &status, WNOHANG, &ru)) == 0 &&
         std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(kWait))
    usleep(2000);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r, door.pid) << "still running " << secs << " s after the hang-up";
  door.reaped = true;
  door.status = status;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // Loose, for a sanitizer build on a busy machine: a spinning door burns whole seconds.
  EXPECT_LT(cpu - cpu_before, 0.5) << "CPU after the hang-up";
  EXPECT_LT(secs, 3.0) << "exit after the hang-up";

  // The carrier-lost path: the caller log, the off-line drop file, the dropped game kept out.
  std::string log;
  for (auto& l : log_records(n.node.read("CALLER"))) log += l + "\n";
  EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
  EXPECT_NE(log.find("KIM PARKER Off Abnormally"), std::string::npos) << log;
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  EXPECT_EQ(n.node.read("Zorvane.ply"), GameNode::read_sample("Zorvane.ply"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Hangup,
    ::testing::Values(HangCase{"SocketInterrupt", false, false, "INTERRUPT DRIVEN", false},
                      HangCase{"SocketTelnetInterrupt", false, true, "INTERRUPT DRIVEN", false},
                      HangCase{"SocketBios", false, false, "BIOS", false},
                      HangCase{"SocketTelnetBios", false, true, "BIOS", false},
                      HangCase{"PtyInterrupt", true, false, "INTERRUPT DRIVEN", false},
                      HangCase{"PtyTelnetInterrupt", true, true, "INTERRUPT DRIVEN", false},
                      HangCase{"PtyBios", true, false, "BIOS", false},
                      HangCase{"PtyTelnetBios", true, true, "BIOS", false},
                      HangCase{"SighupOnASocket", false, true, "INTERRUPT DRIVEN", true},
                      HangCase{"SighupOnAPty", true, false, "BIOS", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
