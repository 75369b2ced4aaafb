// Every way a BBS can hand the caller to the door, with the command lines of the sysop's
// guide: stdio, an inherited socket with telnet, a connection back to a loopback port, a
// serial device (a pseudo-terminal stands in for the modem), and the quick try with listen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/node_builder.h"

using namespace e2e;

namespace {

// The bundled sample node with a caller who has just logged on.
void lay_out_sample(const NodeDir& node) {
  node.copy_from(sample_dir());
  node.write("PCBOARD.SYS", bytes_of(pcboard_sys("KIM PARKER", now_minutes(), 60)));
}

// A short visit: the title, the menu, one guess row of a 3-digit game, back to the menu, off.
void play_through(Caller& caller, Process& door) {
  ASSERT_TRUE(caller.wait_for("Press any key", 15000)) << caller.screen();
  caller.send(" ");
  ASSERT_TRUE(caller.wait_for("Your Choice", 10000)) << caller.screen();
  caller.send("3");
  ASSERT_TRUE(caller.wait_for("ENTER YOUR GUESSES", 10000)) << caller.screen();
  caller.send("123");
  // The counts of the first row appear once its third digit is in.
  ASSERT_TRUE(caller.wait_for("CORRECT POSITIONS", 10000));
  auto row_done = [&] {
    std::string r = caller.row(6);
    return r.find(" 1   2   3 ") != std::string::npos;
  };
  for (int i = 0; i < 100 && !row_done(); ++i) caller.pump(50);
  EXPECT_TRUE(row_done()) << caller.screen();
  caller.send("Q");
  ASSERT_TRUE(caller.wait_for("Your Choice", 10000)) << caller.screen();
  caller.send("Q");
  EXPECT_TRUE(caller.wait_for("Returning you to", 10000)) << caller.screen();
  EXPECT_EQ(door.wait(15000), 0);
}

std::map<std::string, std::string> env_for(const NodeDir& node, const std::string& com) {
  return {{"DOS_DRIVE_C", node.path}, {"DOS_COM1", com}};
}

int connect_loopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int accept_within(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int free_port() {
  int port = 0;
  int s = listen_loopback(&port);
  close(s);
  return port;
}

// What a telnet client says first.
const std::string kTelnetHello = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f";

}  // namespace

TEST(Connect, Stdio) {
  NodeDir node;
  lay_out_sample(node);
  auto [door_fd, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"}, env_for(node, "stdio"), node.path, -1, door_fd);
  close(door_fd);
  play_through(caller, door);
}

TEST(Connect, InheritedSocketWithTelnet) {
  NodeDir node;
  lay_out_sample(node);
  int port = 0;
  int listener = listen_loopback(&port);
  ASSERT_GE(listener, 0);
  int client = connect_loopback(port);
  int accepted = accept_within(listener, 2000);
  close(listener);
  ASSERT_GE(accepted, 0);
  Caller caller(client);
  caller.send(kTelnetHello);
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"}, env_for(node, "fd:3,telnet"), node.path, accepted);
  close(accepted);
  play_through(caller, door);
  // The door spoke telnet back: it agreed to echo and to suppress go-ahead.
  EXPECT_NE(caller.raw().find("\xff\xfb\x01"), std::string::npos);
}

TEST(Connect, BackToALoopbackPort) {
  NodeDir node;
  lay_out_sample(node);
  int port = 0;
  int listener = listen_loopback(&port);
  ASSERT_GE(listener, 0);
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"},
             env_for(node, "tcp:127.0.0.1:" + std::to_string(port)), node.path);
  int conn = accept_within(listener, 10000);
  close(listener);
  ASSERT_GE(conn, 0);
  Caller caller(conn);
  play_through(caller, door);
}

TEST(Connect, SerialDeviceAndHangUp) {
  NodeDir node;
  lay_out_sample(node);
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // The modem side: raw, as a modem passes bytes.
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  Caller caller(master);
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"}, env_for(node, name), node.path);
  ASSERT_TRUE(caller.wait_for("Press any key", 15000)) << caller.screen();
  caller.send(" ");
  ASSERT_TRUE(caller.wait_for("Your Choice", 10000)) << caller.screen();
  caller.send("3");
  ASSERT_TRUE(caller.wait_for("ENTER YOUR GUESSES", 10000)) << caller.screen();
  // The caller hangs up: the line's far end goes away, as DCD drops.
  close(slave);
  caller.hang_up();
  EXPECT_EQ(door.wait(10000), 0);
  std::string sys = node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  EXPECT_NE(node.read("CALLER").find("Carrier Lost"), std::string::npos);
}

TEST(Connect, ListenForOneCaller) {
  NodeDir node;
  lay_out_sample(node);
  int port = free_port();
  Process door;
  door.start({zorvane_bin(), "DOOR.CFG", "C:\\"},
             env_for(node, "listen:127.0.0.1:" + std::to_string(port) + ",telnet"), node.path);
  int conn = -1;
  for (int i = 0; i < 200 && conn < 0; ++i) {
    conn = connect_loopback(port);
    if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GE(conn, 0);
  Caller caller(conn);
  caller.send(kTelnetHello);
  play_through(caller, door);
}
