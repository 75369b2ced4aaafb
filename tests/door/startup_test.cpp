// Door start-up from the command line and shutdown back to the BBS.
#include "door/startup.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "fixtures/node_builder.h"
#include "pc/time/clock.h"
#include "support/tools.h"

namespace {

// A node directory as the BBS leaves it for caller JOHN DOE, USERS record 2.
class Startup : public ::testing::Test {
 protected:
  node::Dir dir;
  std::string drop, users;
  void SetUp() override {
    unsetenv("EXTCONF");
    unsetenv("VELDEBUG");
    unsetenv("CAPFILE");
    node::PcbDat dat;
    dat.set(5, "-1")
        .set(29, dir.file("USERS"))
        .set(30, dir.file("CALLER"))
        .set(47, dir.file("LOGOFF"))
        .set(52, "NONE")
        .set(112, " 0");
    dir.write("PCBOARD.DAT", dat.text());
    drop = node::bytes_of(node::drop_file("JOHN DOE", 2));
    dir.write("PCBOARD.SYS", drop);
    users = node::users_file(3);
    dir.write("USERS", users);
    dir.write("LOGOFF", "Thanks for calling\r\n");
  }
  void start(std::vector<const char*> args) { node::start(args); }
  std::string log() const { return dir.read("CALLER"); }
  static std::string line62(const std::string& s) { return (s + std::string(62, ' ')).substr(0, 62) + "\r\n"; }
};

TEST_F(Startup, WithoutArgumentsShowsUsageAndEndsWith99) {
  start({});
  EXPECT_EXIT(INIT(), ::testing::ExitedWithCode(99), "^Error:  Invalid command parameters\n$");
  EXPECT_EQ(dir.read("$door.err"), "06-25-26 14:30 Velkit 3.1 of 10-08-89\r\n Error:  Invalid command parameters\r\n");
  std::string screen = dir.read("screen.txt");
  EXPECT_NE(screen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Example: velkit velkit.cnf c:\\pcb2 LOCAL"), std::string::npos);
  EXPECT_EQ(screen.find("(15 second delay)"), std::string::npos) << screen;
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
  EXPECT_EQ(dir.read("USERS"), users);
}

TEST_F(Startup, LocalModeRunsWithoutTheDropFile) {
  std::filesystem::remove(dir.file("PCBOARD.SYS"));
  start({"NONE", dir.path.c_str(), "LOCAL"});
  INIT();
  EXPECT_TRUE(LOCAL_MODE);
  EXPECT_TRUE(LOCAL);
  EXPECT_EQ(OPTION, 'K');
  EXPECT_EQ(USERNAME.str(), "SYSOP");
  EXPECT_EQ(FIRST_NAME.str(), "SYSOP");
  EXPECT_EQ(BAUDRATE.str(), "Local");
  EXPECT_EQ(+PCBSYS.TIME_LIMIT, 120);
  EXPECT_EQ(+PCBSYS.TIME_ON, 14 * 60 + 30);
  EXPECT_EQ(PCBSYS.TIME_LOGGED.raw(), "14:30");
  EXPECT_EQ(+PCBSYS.USERNUM, 1);
  EXPECT_EQ(PCBSYS.ALARM.raw(), "-1");
  EXPECT_TRUE(GRAPHICS);  // PCBOARD.DAT asks for local graphics
  EXPECT_EQ(PCBSYS.GRAPHICS, 'Y');
  EXPECT_EQ(node::bytes_of(USER), users.substr(0, 400));
  EXPECT_EQ(USERLEVEL, 10);
  EXPECT_FALSE(HOME_DIR.empty());
  EXPECT_FALSE(ALLOW_FLAGGING);
  EXPECT_EQ(PROGNAME.str(), "Velkit");

  USER.PAGELEN = 50;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  std::string want = users;
  want[110] = 50;
  EXPECT_EQ(dir.read("USERS"), want);
  EXPECT_FALSE(dir.has("PCBOARD.SYS"));
  EXPECT_EQ(log(), "");  // a normal end logs nothing
  // The status rows are taken away at the end of a local run.
  std::string screen = dir.read("screen.txt");
  EXPECT_EQ(screen.find("Velkit"), std::string::npos) << screen;
}

TEST_F(Startup, LowerCaseLocalIsNoLocalStart) {
  start({"NONE", "local"});
  EXPECT_EXIT(INIT(), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(dir.read("$door.err").find(" Error: Can't open: LOCAL\\PCBOARD.SYS\r\n"), std::string::npos)
      << dir.read("$door.err");
}

TEST_F(Startup, CallerReturnsToTheBoardWithFilesAsReadAndChanged) {
  dir.write("DOOR.CFG", "BIOS\r\n");
  start({dir.file("DOOR.CFG").c_str(), dir.path.c_str()});
  INIT();
  EXPECT_FALSE(LOCAL_MODE);
  EXPECT_EQ(OPTION, '-');
  EXPECT_EQ(USERNAME.str(), "JOHN DOE");
  EXPECT_EQ(FIRST_NAME.str(), "JOHN");
  EXPECT_EQ(node::bytes_of(USER), users.substr(400, 400));
  PCBSYS.TIME_CREDIT = 7;
  USER.PAGELEN = 50;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  std::string want_drop = drop;
  want_drop[78] = 7;
  want_drop[79] = 0;
  // The time left is kept up to date in the drop file as the door runs.
  want_drop.replace(109, 2, dir.read("PCBOARD.SYS").substr(109, 2));
  EXPECT_EQ(dir.read("PCBOARD.SYS"), want_drop);
  std::string want_users = users;
  want_users[400 + 110] = 50;
  EXPECT_EQ(dir.read("USERS"), want_users);
  EXPECT_EQ(log(), "");
}

TEST_F(Startup, CreditLineAndReturningLineWithTheFlag) {
  start({"NONE", dir.path.c_str()});
  INIT();
  EXPECT_EXIT(CLOSE_DOWN_DOOR(true), ::testing::ExitedWithCode(0), "");
  std::string screen = dir.read("screen.txt");
  EXPECT_NE(screen.find("<VELKIT 3.1 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Returning to system.  Please wait..."), std::string::npos);
}

TEST_F(Startup, DoorConfigurationChoosesTheDriver) {
  start({"DOOR.CFG", dir.path.c_str()});
  using namespace std::string_literals;
  const struct {
    std::string file;
    bool none;  // CONFIG_FILE NONE: no file read
    bool local;
    bool bios_comm, bios_echo;
  } cases[] = {
      {"interrupt\r\nP\r\n", false, false, false, true},
      {"H", false, false, false, true},
      {"p", false, false, true, false},
      {"\r\nI\r\n", false, false, true, true},
      {"", false, false, true, true},
      {"X", false, false, true, true},
      {"I", false, true, true, true},   // a caller at the console needs no driver
      {"I", true, false, true, true},
      {"\x1aI", false, false, true, true},
      {"\xffI", false, false, true, true},
      {"\0I"s, false, false, true, true},
  };
  for (const auto& c : cases) {
    CONFIG_FILE = c.none ? "NONE" : "DOOR.CFG";
    dir.write("DOOR.CFG", c.file);
    LOCAL = c.local;
    BIOS_COMM = !c.bios_comm;
    BIOS_ECHO = !c.bios_echo;
    READ_DOOR_CONFIG();
    std::string label = (c.none ? "NONE " : "") + c.file + (c.local ? " local" : "");
    EXPECT_EQ(BIOS_COMM, c.bios_comm) << label;
    EXPECT_EQ(BIOS_ECHO, c.bios_echo) << label;
    EXPECT_FALSE(HOME_DIR.empty());
  }
}

TEST_F(Startup, LongDoorConfigurationLine) {
  start({"DOOR.CFG", dir.path.c_str()});
  dir.write("DOOR.CFG", "h" + std::string(400, 'x') + "\r\nP\r\n");
  LOCAL = false;
  READ_DOOR_CONFIG();
  EXPECT_FALSE(BIOS_COMM);
  EXPECT_TRUE(BIOS_ECHO);
}

TEST_F(Startup, MissingDoorConfigurationIsFatal) {
  start({"missing.cfg", dir.path.c_str()});
  EXPECT_EXIT(INIT(), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(dir.read("$door.err").find(" Error: Can't open: missing.cfg\r\n"), std::string::npos)
      << dir.read("$door.err");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
}

TEST(StartupMinutes, CallMinutes) {
  const struct {
    int16_t start, now, log, today;
  } cases[] = {
      {600, 600, 1, 1}, {600, 659, 60, 60}, {23 * 60 + 50, 10, 21, 11}, {1439, 0, 2, 1}, {0, 1439, 1440, 1440},
  };
  for (const auto& c : cases) {
    LOGOFF_MINUTES m = CALL_MINUTES(c.start, c.now);
    EXPECT_EQ(m.LOG, c.log) << c.start << "->" << c.now;
    EXPECT_EQ(m.TODAY, c.today) << c.start << "->" << c.now;
  }
}

TEST_F(Startup, ThrownOffAcrossMidnight) {
  PCB_SYS_REC r = node::drop_file("JOHN DOE", 2);
  r.TIME_ON = 23 * 60 + 50;
  r.TIME_LOGGED.put("23:50");
  r.TIME_CREDIT = 3;
  r.TIME_LIMIT = 200;
  dir.write("PCBOARD.SYS", node::bytes_of(r));
  PCB_USER_REC u2 = node::user_rec(2);
  u2.DATE.put("260625");
  u2.LASTUSED = 40;
  users.replace(400, 400, node::bytes_of(u2));
  dir.write("USERS", users);
  start({"NONE", dir.path.c_str()});
  pc_clock_use_manual({2026, 6, 26, 5}, {0, 10, 0, 0});
  INIT();
  DUMP_USER = true;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");

  PCB_USER_REC back;
  std::memcpy(&back, dir.read("USERS").data() + 400, 400);
  EXPECT_EQ(back.DATE.raw(), "260626");
  EXPECT_EQ(+back.LASTUSED, 11 - 3);
  EXPECT_EQ(back.TIME.raw(), "23:50");
  EXPECT_EQ(log(), line62("      Minutes Used: 21") + line62("06-26-26 (00:10)  JOHN DOE Off Abnormally") +
                       std::string(62, '*') + "\r\n");
  // The drop file now says nobody is on line.
  EXPECT_EQ(dir.read("PCBOARD.SYS"), node::bytes_of(r).substr(0, 9) + std::string(119, ' '));
}

// The clock set back five minutes past the log-on minute during the call: the log-off counts
// the call as no time, not as a day.
TEST_F(Startup, ClockSteppedBackBeforeTheLogOnIsNoTimeAtLogoff) {
  PCB_SYS_REC r = node::drop_file("JOHN DOE", 2);
  r.TIME_ON = 14 * 60 + 30;
  r.TIME_LOGGED.put("14:30");
  r.TIME_LIMIT = 60;
  dir.write("PCBOARD.SYS", node::bytes_of(r));
  PCB_USER_REC u2 = node::user_rec(2);
  u2.DATE.put("260625");
  u2.LASTUSED = 10;
  users.replace(400, 400, node::bytes_of(u2));
  dir.write("USERS", users);
  start({"NONE", dir.path.c_str()});
  INIT();
  pc_clock_advance_ms(10 * 60000);
  pc_clock_step_wall_ms(-15 * 60000);  // 14:25
  CHECK_TIME_LEFT();
  EXPECT_FALSE(DUMP_USER);
  DUMP_USER = true;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  PCB_USER_REC back;
  std::memcpy(&back, dir.read("USERS").data() + 400, 400);
  EXPECT_EQ(+back.LASTUSED, 10 + 1);
  EXPECT_EQ(log(), line62("      Minutes Used: 1") + line62("06-25-26 (14:25)  JOHN DOE Off Abnormally") +
                       std::string(62, '*') + "\r\n");
}

TEST_F(Startup, SameDayLogoffOnANetworkSignsOffAutomatically) {
  node::PcbDat dat;
  dat.set(29, dir.file("USERS")).set(30, dir.file("CALLER")).set(47, dir.file("LOGOFF")).set(52, "NONE");
  dat.set(90, "-1").set(91, "4").set(78, "-1");
  dir.write("PCBOARD.DAT", dat.text());
  start({"NONE", dir.path.c_str(), "G"});
  INIT();
  PCBSYS.TIME_ON = 14 * 60;  // 31 minutes of the call by 14:30
  USER.DATE.put("260625");
  USER.LASTUSED = 5;
  CMDLINE = "Q";  // quick logoff: no logoff screen
  GOOD_BYE();
  EXPECT_EQ(+USER.LASTUSED, 5 + 31);
  EXPECT_EQ(PROTOCOL, LOGGING_OFF);
  EXPECT_EQ(PCBSYS.SYSOP_NEXT, 'X');  // the board recycles through DOS
  EXPECT_EQ(dir.read("CALLER4"), line62("      Minutes Used: 31") +
                                     line62("06-25-26 (14:30) (4) JOHN DOE Off Automatically") +
                                     std::string(62, '*') + "\r\n");
}

// The day's minutes in the user record stop at the end of the field instead of going round.
TEST_F(Startup, MinutesUsedTodayNeverWrap) {
  struct Case { int lastused, credit, want; };
  // 31 minutes of the call by 14:30; the credit is taken back out.
  const Case cases[] = {{5, 0, 36}, {32000, -20000, 32767}, {-32000, 20000, -32768}};
  for (const Case& c : cases) {
    start({"NONE", dir.path.c_str()});
    INIT();
    PCBSYS.TIME_ON = 14 * 60;
    PCBSYS.TIME_CREDIT = int16_t(c.credit);
    USER.DATE.put(TODAYS_DATE_YYMMDD().sv().substr(0, 6));
    USER.LASTUSED = int16_t(c.lastused);
    CMDLINE = "Q";
    GOOD_BYE();
    EXPECT_EQ(+USER.LASTUSED, c.want) << c.lastused << " " << c.credit;
  }
}

TEST_F(Startup, ThrownOffWhenTheEventIsDue) {
  node::PcbDat dat;
  dat.set(29, dir.file("USERS")).set(30, dir.file("CALLER")).set(47, dir.file("LOGOFF")).set(52, "NONE");
  dat.set(112, "-1").set(113, "14:30").set(114, "0").set(116, "-1");
  dir.write("PCBOARD.DAT", dat.text());
  dir.write("EVENT.SYS", "@echo event\r\n");
  start({"NONE", dir.path.c_str()});
  INIT();
  DUMP_USER = true;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(dir.has("EVENT.SYS"));
  EXPECT_EQ(dir.read("EVENT.BAT"), "@echo event\r\n");
  std::string l = log();
  EXPECT_NE(l.find(line62("      Scheduled Event ran at 14:30") + std::string(62, '*') + "\r\n"), std::string::npos)
      << l;
}

// A caller on a real line (a socket as the BBS hands it over) thrown off: the caller hears the
// sign-off, the line is hung up, the drop file says nobody is on line; with no event due and
// no recycling asked for, the modem is not taken off hook.
TEST_F(Startup, RemoteCallerThrownOff) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("DOS_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);
  node::PcbDat dat;
  dat.set(29, dir.file("USERS")).set(30, dir.file("CALLER")).set(52, "COM1").set(56, "ATH1");
  dat.set(61, " 0").set(112, " 0");
  dir.write("PCBOARD.DAT", dat.text());
  PCB_SYS_REC r = node::drop_file("JOHN DOE", 2);
  r.CONNECTBPS.put("38400");
  dir.write("PCBOARD.SYS", node::bytes_of(r));
  start({"NONE", dir.path.c_str()});
  INIT();
  ASSERT_FALSE(LOCAL);
  DUMP_USER = true;
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  close(sv[1]);
  std::string heard;
  char buf[4096];
  ssize_t n;
  while ((n = recv(sv[0], buf, sizeof buf, MSG_DONTWAIT)) > 0) heard.append(buf, size_t(n));
  close(sv[0]);
  EXPECT_NE(heard.find("Minutes Used: 271"), std::string::npos) << heard;  // on since 10:00
  EXPECT_EQ(dir.read("screen.txt").find("Going Off-Hook"), std::string::npos);
  EXPECT_EQ(dir.read("PCBOARD.SYS"), node::bytes_of(r).substr(0, 9) + std::string(119, ' '));
  EXPECT_NE(log().find("JOHN DOE Off Abnormally"), std::string::npos) << log();
}

TEST_F(Startup, DebugCaptureOpensWithItsFirstLine) {
  setenv("VELDEBUG", "on", 1);
  start({"NONE", dir.path.c_str()});
  INIT();
  ASSERT_TRUE(SETDEBUG);
  EXPECT_EXIT(CLOSE_DOWN_DOOR(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.read("DEBUG.OUT").substr(0, 33), "06-25-26 14:30 (Local) JOHN DOE\r\n");
}

}  // namespace

// A line that cannot be opened is no caller who hung up: the door says why on standard error
// and in $door.err and ends with 99 before it writes anything of the BBS's (no "Off
// Abnormally" in the caller log, USERS and the drop file as the BBS left them).
TEST_F(Startup, ALineThatCannotBeOpenedEndsWith99AndLeavesTheBbsFilesAlone) {
  // A port another program listens on.
  int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::string in_use = "listen:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ",telnet";
  // High enough that the death test's own descriptors are not in the way.
  int closed_fd = 900;
  while (fcntl(closed_fd, F_GETFD) != -1) ++closed_fd;
  const std::string no_fd = "fd:" + std::to_string(closed_fd);
  // A serial port another node has open.
  int master = -1, slave = -1;
  char pty[128] = {};
  ASSERT_EQ(openpty(&master, &slave, pty, nullptr, nullptr), 0);
  ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::string setting, why;
  } cases[] = {
      {pty, "in use by another program"},
      {"lisen:127.0.0.1:2323,telnet", "not a line \\(none, stdio"},
      {"/dev/zv-no-such-port", "No such file or directory"},
      {in_use, "Address already in use"},
      {no_fd, "descriptor [0-9]+ is not open"},
      {"stdio,telnet,utf9", "not a line"},
  };
  node::PcbDat dat;
  dat.set(29, dir.file("USERS")).set(30, dir.file("CALLER")).set(47, dir.file("LOGOFF"));
  dat.set(52, "COM1").set(112, " 0");
  dir.write("PCBOARD.DAT", dat.text());
  dir.write("CALLER", std::string(62, '*') + "\r\n");
  PCB_SYS_REC r = node::drop_file("JOHN DOE", 2);
  r.CONNECTBPS.put("38400");
  dir.write("PCBOARD.SYS", node::bytes_of(r));
  // Every file of the node but the door's own error file and the test's screen dump.
  auto node_files = [&] {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
      std::string name = e.path().filename();
      if (name != "$door.err" && name != "screen.txt") m[name] = dir.read(name);
    }
    return m;
  };
  const auto before = node_files();
  ASSERT_EQ(before.size(), 5u);
  for (const auto& c : cases) {
    std::filesystem::remove(dir.file("$door.err"));
    setenv("DOS_COM1", c.setting.c_str(), 1);
    start({"NONE", dir.path.c_str()});
    EXPECT_EXIT(INIT(), ::testing::ExitedWithCode(99),
                "Error: Can't open the line to the caller: DOS_COM1=.*: " + c.why)
        << c.setting;
    std::string err = dir.read("$door.err");
    EXPECT_NE(err.find("DOS_COM1=" + c.setting + ": "), std::string::npos) << err;
    EXPECT_EQ(err.substr(0, 39), "06-25-26 14:30 Velkit 3.1 of 10-08-89\r\n") << err;
    EXPECT_TRUE(node_files() == before) << "the node's files changed after " << c.setting;
  }
  close(busy);
  close(slave);
  close(master);
  unsetenv("DOS_COM1");
}
