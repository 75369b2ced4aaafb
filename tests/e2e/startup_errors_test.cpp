// Start-up errors are seen: each one, started from the sysop's terminal (a pty that is the
// door's standard I/O, error and controlling terminal, rendered as the sysop sees it), is one
// line on that terminal that nothing drawn afterwards wipes, the same in $door.err, and exit
// 99 at once, with nothing of the BBS's written.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"
#include "tests/e2e/sysop_term.h"

using namespace e2e;

namespace {

// A port another program is listening on.
struct BusyPort {
  int fd = -1;
  int port = 0;
  BusyPort() { fd = listen_loopback(&port); }
  ~BusyPort() {
    if (fd >= 0) close(fd);
  }
};

struct ErrorCase {
  std::string what;
  std::string args;      // after the program's name, as the shell reads them
  std::string line;      // DOS_COM1 ("" unset)
  std::string says;      // in the line the sysop reads, "DROP" standing for the drop file's path
  std::string drop{};    // a DOOR32.SYS written into the host's directory, "" none
  bool no_pcboard_dat = false;
  bool stdin_null = false;   // standard input and output on /dev/null (a host's start)
  bool socket = false;       // the caller's socket passed as descriptor 3
};

TEST(StartupErrors, EachIsOneLineOnTheSysopsTerminalInTheErrorFileAndExit99AtOnce) {
  BusyPort busy;
  ASSERT_GT(busy.port, 0);
  const std::string door32 = "2\n3\n38400\nExampleBBS 1.0\n7\nKim Parker\nKimmy\n100\n58\n1\n1\n";
  std::vector<ErrorCase> cases = {
      {"a misspelt line", "DOOR.CFG 'C:\\'", "lisen:127.0.0.1:2323",
       "Error: Can't open the line to the caller: DOS_COM1=lisen:127.0.0.1:2323: not a line"},
      {"a descriptor the host did not pass", "DOOR.CFG 'C:\\'", "fd:3",
       "Error: Can't open the line to the caller: DOS_COM1=fd:3: descriptor 3 was not passed to the door"},
      {"a listen port in use", "DOOR.CFG 'C:\\'", "listen:127.0.0.1:" + std::to_string(busy.port),
       "Error: Can't open the line to the caller: DOS_COM1=listen:127.0.0.1:" + std::to_string(busy.port) +
           ": Address already in use"},
      {"a bad drop file", "DOOR.CFG DROP", "", "Error: invalid drop file DROP: the file is short: 3 lines",
       "2\n3\n38400\n"},
      {"a drop file's descriptor the host did not pass", "DOOR.CFG DROP", "",
       "line 2 (comm handle) 3 is not an open descriptor", door32, false, true},
      {"no door configuration file", "NOSUCH.CFG 'C:\\'", "", "Error: Can't open: NOSUCH.CFG"},
      {"no door configuration file for a drop file", "NOSUCH.CFG DROP", "", "Error: Can't open: NOSUCH.CFG",
       door32, false, true, true},
      {"no PCBOARD.DAT", "DOOR.CFG 'C:\\'", "", "PCBOARD.DAT", "", true},
      {"too few arguments", "DOOR.CFG", "", "Error:  Invalid command parameters"},
  };
  for (const ErrorCase& k : cases) {
    SCOPED_TRACE(k.what);
    GameNode n;
    NodeDir host;
    std::string drop = host.file("door32.sys");
    if (!k.drop.empty()) host.write("door32.sys", k.drop);
    if (k.no_pcboard_dat) std::remove(n.node.file("PCBOARD.DAT").c_str());
    auto before = n.snapshot();
    std::string args = k.args;
    if (size_t p = args.find("DROP"); p != std::string::npos) args.replace(p, 4, "'" + drop + "'");
    std::string says = k.says;
    if (size_t p = says.find("DROP"); p != std::string::npos) says.replace(p, 4, drop);

    SysopTerm sysop;
    ASSERT_TRUE(sysop.ok());
    int tty = open(sysop.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    HostStart s;
    s.command = "cd '" + n.node.path + "' && " + (k.line.empty() ? "" : "DOS_COM1=" + k.line + " ") + "exec '" +
                zorvane_bin() + "' " + args;
    s.env = {{"PATH", "/usr/bin:/bin"}, {"DOS_DRIVE_C", n.node.path}, {"DOS_CLOCK", kClockStart}};
    s.err_fd = s.ctty_fd = tty;
    if (!k.stdin_null) s.stdio_fd = tty;
    auto [door_end, caller_end] = socket_pair();
    if (k.socket) s.fds = {{door_end, 3}};
    Process door;
    auto t0 = std::chrono::steady_clock::now();
    start_as_host(door, s);
    close(tty);
    close(door_end);
    int code = -1;
    while ((code = door.wait(0)) == -1 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
      sysop.pump(20);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sysop.pump(100);
    EXPECT_EQ(code, 99);
    // A watchdog for the old fatal path's 15-second wait, not a timing.
    EXPECT_LT(secs, 10.0);
    // The sysop's terminal shows the one line (wrapped where it is long), and nothing drew
    // over it.
    std::string shown;
    int rows = 0;
    for (int r = 1; r <= 25; ++r)
      if (!sysop.row(r).empty()) {
        shown += sysop.row(r);
        ++rows;
      }
    EXPECT_EQ(shown.rfind("Error: ", 0), 0u) << sysop.screen();
    EXPECT_NE(shown.find(says), std::string::npos) << sysop.screen();
    EXPECT_EQ(rows, int(shown.size() + 79) / 80) << sysop.screen();
    EXPECT_NE(n.node.read("$door.err").find(says), std::string::npos) << n.node.read("$door.err");
    close(caller_end);
    // Nothing of the BBS's written: the node as it was, the error file besides, and the caller
    // log's record of the error where the fatal path keeps one; no caller lost a carrier.
    auto after = n.snapshot();
    after.erase("$door.err");
    std::string log = after["CALLER"];
    after.erase("CALLER");
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
    EXPECT_EQ(after, before);
  }
}

}  // namespace
