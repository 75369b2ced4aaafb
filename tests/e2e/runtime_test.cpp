// The door runtime on its own (the test door), run as a BBS runs a door: the caller on a
// socket, the BBS's files checked byte for byte afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "tests/e2e/harness.h"
#include "tests/e2e/node_builder.h"

using namespace e2e;

namespace {

std::string testdoor_bin() { return std::string(ZV_BUILD_DIR) + "/testdoor"; }

struct RuntimeNode {
  NodeDir node;
  PCB_SYS_REC sys;
  std::string users;
  explicit RuntimeNode(const std::string& driver, char graphics = 'Y') {
    PcbDat dat;
    node.write("PCBOARD.DAT", dat.bytes());
    sys = pcboard_sys("KIM PARKER", now_minutes(), 60);
    sys.GRAPHICS = graphics;
    node.write("PCBOARD.SYS", bytes_of(sys));
    users = bytes_of(user_rec("SYSOP", "Springfield, OR", 110, 400)) +
            bytes_of(user_rec("KIM PARKER", "Riverside, CA", 20, 37));
    node.write("USERS", users);
    node.write("DOOR.CFG", crlf_lines({driver}));
    node.write("HELLO", crlf_lines({"Hello from the file, $FIRST$!", "Second line."}));
  }
  std::map<std::string, std::string> env(const std::string& com = "fd:3") const {
    return {{"DOS_DRIVE_C", node.path}, {"DOS_COM1", com}};
  }
};

PCB_SYS_REC as_sys(const std::string& bytes) {
  PCB_SYS_REC r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
  return r;
}

// The caller log's records: exactly 62 characters and CR LF each.
std::vector<std::string> log_records(const std::string& log) {
  std::vector<std::string> out;
  EXPECT_EQ(log.size() % 64, 0u) << log;
  for (size_t i = 0; i + 64 <= log.size(); i += 64) {
    EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
    out.push_back(log.substr(i, 62));
  }
  return out;
}

}  // namespace

class RuntimeDrivers : public ::testing::TestWithParam<const char*> {};

TEST_P(RuntimeDrivers, CallerGetsTheTextAndTheFilesComeBack) {
  RuntimeNode n(GetParam());
  auto [door_fd, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  Process door;
  door.start({testdoor_bin(), "DOOR.CFG", "C:\\"}, n.env(), n.node.path, door_fd);
  close(door_fd);
  ASSERT_TRUE(caller.wait_for("Hello from the file, KIM!", 10000)) << caller.screen();
  ASSERT_TRUE(caller.wait_for("Your answer:", 10000)) << caller.screen();
  caller.send("hi thex\bre\r");
  ASSERT_TRUE(caller.wait_for("You said [hi there]", 10000)) << caller.screen() << "exit " << door.wait(1000);
  EXPECT_TRUE(caller.wait_closed(10000));
  EXPECT_EQ(door.wait(10000), 0);

  // The drop file comes back as read, with the minutes left brought up to date.
  PCB_SYS_REC after = as_sys(n.node.read("PCBOARD.SYS"));
  PCB_SYS_REC expect = n.sys;
  expect.SMINSLEFT = after.SMINSLEFT;
  EXPECT_EQ(bytes_of(after), bytes_of(expect));
  int left = after.SMINSLEFT;  // a packed field: copied out before it is compared
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);
  // The sysop's record is untouched; the caller's comes back as read.
  std::string users = n.node.read("USERS");
  ASSERT_EQ(users.size(), 800u);
  EXPECT_EQ(users.substr(0, 400), n.users.substr(0, 400));
  EXPECT_EQ(users.substr(400), n.users.substr(400));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RuntimeDrivers,
                         ::testing::Values("INTERRUPT DRIVEN", "BIOS", "PLAIN BIOS"));

TEST(Runtime, CallerHangingUpMidLineIsLoggedOffAsCarrierLost) {
  RuntimeNode n("INTERRUPT");
  auto [door_fd, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  Process door;
  door.start({testdoor_bin(), "DOOR.CFG", "C:\\"}, n.env(), n.node.path, door_fd);
  close(door_fd);
  ASSERT_TRUE(caller.wait_for("Your answer:", 10000)) << caller.screen();
  caller.send("half a li");
  caller.hang_up();
  EXPECT_EQ(door.wait(20000), 0);

  // The off-line form: the first nine bytes as they were, the rest blank.
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), bytes_of(n.sys).substr(0, 9));
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  auto log = log_records(n.node.read("CALLER"));
  bool carrier = false;
  for (auto& l : log) carrier |= l.find("Carrier Lost ...") != std::string::npos;
  EXPECT_TRUE(carrier) << n.node.read("CALLER");
}

TEST(Runtime, SighupIsALostCarrier) {
  RuntimeNode n("INTERRUPT");
  auto [door_fd, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  Process door;
  door.start({testdoor_bin(), "DOOR.CFG", "C:\\"}, n.env(), n.node.path, door_fd);
  close(door_fd);
  ASSERT_TRUE(caller.wait_for("Your answer:", 10000)) << caller.screen();
  door.signal(SIGHUP);
  // The bound is only a watchdog for a door that hangs.
  EXPECT_EQ(door.wait(20000), 0);
  std::string sys = n.node.read("PCBOARD.SYS");
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
}

TEST(Runtime, MissingPcboardDatIsFatal) {
  RuntimeNode n("INTERRUPT");
  std::remove(n.node.file("PCBOARD.DAT").c_str());
  std::string sys_before = n.node.read("PCBOARD.SYS");
  auto [door_fd, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  Process door;
  std::string dump = n.node.file("screen.txt");
  auto env = n.env();
  env["DOS_SCREEN_DUMP"] = dump;
  door.start({testdoor_bin(), "DOOR.CFG", "C:\\"}, env, n.node.path, door_fd);
  close(door_fd);
  // The fatal path waits up to 15 seconds for a key before it ends.
  EXPECT_EQ(door.wait(25000), 99);
  std::string err = n.node.read("$door.err");
  EXPECT_NE(err.find("Velkit"), std::string::npos) << err;  // the name until the door sets its own
  EXPECT_NE(err.find("PCBOARD.DAT"), std::string::npos) << err;
  EXPECT_NE(n.node.read("screen.txt").find("PCBOARD.DAT"), std::string::npos);
  EXPECT_EQ(n.node.read("PCBOARD.SYS"), sys_before);
}

TEST(Runtime, NoArgumentsShowsTheUsage) {
  NodeDir node;
  Process door;
  door.start({testdoor_bin()}, {{"DOS_SCREEN_DUMP", node.file("screen.txt")}}, node.path);
  EXPECT_EQ(door.wait(25000), 99);
  std::string screen = node.read("screen.txt");
  EXPECT_NE(screen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Example: velkit velkit.cnf c:\\pcb2 LOCAL"), std::string::npos);
  EXPECT_NE(node.read("$door.err").find("Invalid command parameters"), std::string::npos);
}
