// The caller's line is never the sysop's console: the door started as the hosts start it, (a)
// on a pty that is its standard I/O and controlling terminal, (b) with the caller on a socket
// and the door in a session whose controlling terminal is the host's own. The caller gets the
// game's screens and nothing else, the caller's function and Alt keys do nothing of the
// sysop's (the shell would leave a marker file), and the host's terminal gets nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

enum Layout { PCBOARD_NODE, DOOR_SYS_COM1, DOOR32_SOCKET };

struct HostCase {
  const char* name;
  Layout layout;
  bool caller_on_pty;   // (a); else (b): a socket, the session's terminal the host's
  const char* line;     // DOS_COM1 on the command line, null: nothing set
  bool stdin_on_host;   // (b): standard input is the host's terminal too (else /dev/null)
  int plays;            // 1 the game comes up, 0 it does not (no line), -1 either
};

// The sysop's keys as a terminal sends them: F5 (shell), F10 (chat), Alt-M (node list), Alt-X,
// Alt-N, Alt-P, PgUp, PgDn, Home, F7, F3, F4, then F8 (throw the caller off).
const char* const kSysopKeys[] = {"\x1b[15~", "\x1b[21~", "\x1bm", "\x1bx", "\x1bn", "\x1bp", "\x1b[5~",
                                  "\x1b[6~", "\x1b[H", "\x1b[18~", "\x1bOR", "\x1bOS", "\x1b[19~"};

// Pumps the caller until PRED holds or the door has ended.
template <class Pred>
bool pump_until(Caller& c, Process& door, Pred pred, int timeout_ms = kWait) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    if (door.wait(0) != -1) break;
    c.pump(20);
  }
  return pred();
}

void PrintTo(const HostCase& k, std::ostream* os) { *os << k.name; }

class CallersLine : public ::testing::TestWithParam<HostCase> {};

TEST_P(CallersLine, CarriesOnlyTheGameAndNoSysopKeyActs) {
  const HostCase& k = GetParam();
  GameNode n;
  NodeDir host;   // the host's temporary directory with its drop file
  std::string arg = "'C:\\'";
  // The clock the node's call was made for (the caller logged on at 13:55).
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"DOS_CLOCK", kClockStart}};
  if (k.layout == PCBOARD_NODE) {
    env["DOS_DRIVE_C"] = n.node.path;
  } else if (k.layout == DOOR_SYS_COM1) {
    host.write("DOOR.SYS", read_file(source_dir() + "/tests/door/fixtures/wwiv-5.9/door.sys"));
    arg = "'" + host.file("DOOR.SYS") + "'";
  } else {
    host.write("door32.sys", "2\n5\n38400\nExampleBBS 1.0\n7\nKim Parker\nKimmy\n100\n58\n1\n1\n");
    arg = "'" + host.file("door32.sys") + "'";
  }
  // A shell the caller must never reach: it would leave its mark.
  std::string mark = host.file("shell-ran");
  host.write("shell.sh", "#!/bin/sh\ntouch '" + mark + "'\n");
  chmod(host.file("shell.sh").c_str(), 0755);
  env["COMSPEC"] = env["SHELL"] = host.file("shell.sh");

  Pty caller_pty, host_pty;
  ASSERT_GE(caller_pty.slave, 0);
  ASSERT_GE(host_pty.slave, 0);
  HostStart s;
  s.command = "cd '" + n.node.path + "' && " + (k.line ? std::string("DOS_COM1=") + k.line + " " : "") +
              "exec '" + zorvane_bin() + "' DOOR.CFG " + arg;
  s.env = env;
  std::pair<int, int> sock{-1, -1};
  if (k.caller_on_pty) {
    // The host's pty: standard input, output and error, and the controlling terminal.
    s.stdio_fd = s.err_fd = s.ctty_fd = caller_pty.slave;
  } else {
    sock = socket_pair();
    s.fds = {{sock.first, k.layout == DOOR32_SOCKET ? 5 : 3}};
    s.ctty_fd = host_pty.slave;
    if (k.stdin_on_host) s.stdio_fd = s.err_fd = host_pty.slave;
  }
  Process door;
  start_as_host(door, s);
  caller_pty.close_slave();
  host_pty.close_slave();
  if (sock.first >= 0) close(sock.first);
  // The caller's end is the caller's alone: its hang-up closes the last copy.
  int caller_end = k.caller_on_pty ? caller_pty.master : sock.second;
  if (k.caller_on_pty) caller_pty.master = -1;
  Caller c(caller_end);

  bool menu = pump_until(c, door, [&] { return c.screen().find("Press any key to continue") != std::string::npos; });
  if (menu) {
    c.send(" ");
    menu = pump_until(c, door, [&] { return c.screen().find("Your Choice") != std::string::npos; });
  }
  if (k.plays >= 0) {
    EXPECT_EQ(menu, k.plays == 1) << c.screen();
  }
  for (const char* key : kSysopKeys) {
    c.send(key);
    pump_until(c, door, [] { return false; }, 150);
  }
  // The caller hangs up; whatever the keys did to the game, the door ends.
  c.hang_up();
  int code = door.wait(kWait);
  if (k.plays == -1) EXPECT_TRUE(code == 0 || code == 99) << code;
  else EXPECT_EQ(code, 0);

  EXPECT_FALSE(host.exists("shell-ran")) << "the caller's F5 ran the sysop's shell";
  const std::string& raw = c.raw();
  // Nothing of the local screen: no status rows, no screen drawn from cells (its glyphs go out
  // as UTF-8, its cursor is hidden while it draws), each screen once.
  for (const char* local : {"(Home)=Help", "#On=", "Riverside", "\x1b[?25l", "\xe2\x96\x88", "\xe2\x94\x80",
                            "terminal shows part of"})
    EXPECT_EQ(raw.find(local), std::string::npos) << "local screen on the caller's line: " << local;
  EXPECT_LE(count_raw(c, "Press any key to continue"), 1);
  // The sysop's functions left no trace in the caller log either.
  std::string log = n.node.read("CALLER");
  for (const char* sysop : {"Sysop CHAT", "exited to DOS", "Automatic Disconnect"})
    EXPECT_EQ(log.find(sysop), std::string::npos) << log;
  EXPECT_EQ(host_pty.take(), "") << "the host's terminal was drawn on";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, CallersLine,
    ::testing::Values(
        HostCase{"PcboardNodeOnItsPtyWithStdio", PCBOARD_NODE, true, "stdio", false, 1},
        HostCase{"PcboardNodeOnItsPtyWithNothingSet", PCBOARD_NODE, true, nullptr, false, 0},
        HostCase{"DoorSysOnItsPtyWithStdio", DOOR_SYS_COM1, true, "stdio", false, 1},
        HostCase{"DoorSysOnItsPtyWithNothingSet", DOOR_SYS_COM1, true, nullptr, false, -1},
        HostCase{"Door32SocketInTheHostsSession", DOOR32_SOCKET, false, nullptr, true, 1},
        HostCase{"PcboardNodeSocketInTheHostsSession", PCBOARD_NODE, false, "fd:3", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
