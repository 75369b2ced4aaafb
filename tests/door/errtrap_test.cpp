// The fatal path: the error record, the local screen, the caller's notice, the wait, exit 99;
// run-time errors and faults from anywhere end there; Ctrl-C does nothing.
#include "door/errtrap.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "door/doorstate.h"
#include "fixtures/node_builder.h"
#include "pc/time/idle.h"
#include "pc/console/keyboard.h"
#include "pc/time/signals.h"
#include "pc/console/sysopterm.h"
#include "rtl/exitproc.h"
#include "support/mdosio.h"
#include "support/tools.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"

namespace {

class ErrTrap : public ::testing::Test {
 protected:
  node::Dir dir;
  void SetUp() override { node::start({"NONE", dir.path.c_str()}); }
  std::string record() const { return dir.read("$door.err"); }
};

const char* const HEADER = "06-25-26 14:30 Zorvane 3.1 of 10-08-89\r\n";

TEST_F(ErrTrap, AbortRecordsTheErrorAndEndsWith99) {
  dir.write("$door.err", "earlier record\r\n");
  PROGNAME = "Zorvane";
  // The host's standard error gets the message, the one line it is.
  EXPECT_EXIT(ABORT_PROGRAM("Something broke"), ::testing::ExitedWithCode(99), "^Something broke\n$");
  EXPECT_EQ(record(), std::string("earlier record\r\n") + HEADER + " Something broke\r\n");
  std::string screen = dir.read("screen.txt");
  EXPECT_NE(screen.find("06-25-26 14:30 Zorvane 3.1 of 10-08-89"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Something broke"), std::string::npos);
  // Headless nobody could press Enter: no 15-second wait.
  EXPECT_EQ(screen.find("(15 second delay)"), std::string::npos) << screen;
  // A local caller gets no separate notice.
  EXPECT_EQ(screen.find("Fatal Error!"), std::string::npos);
}

TEST_F(ErrTrap, UsageAndFileMissingPutTheirPrefixes) {
  PROGNAME = "Zorvane";
  std::string long_msg(200, 'm');
  EXPECT_EXIT(USAGE(long_msg), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(record(), std::string(HEADER) + " Error: " + std::string(128, 'm') + "\r\n");

  std::filesystem::remove(dir.file("$door.err"));
  DOS_NAME = "C:\\PCB\\PCBOARD.SYS";
  EXPECT_EXIT(FILE_MISSING(), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(record(), std::string(HEADER) + " Error: Can't open: C:\\PCB\\PCBOARD.SYS\r\n");
}

TEST_F(ErrTrap, UnwritableErrorFileIsSkipped) {
  std::filesystem::create_directory(dir.file("$door.err"));
  EXPECT_EXIT(ABORT_PROGRAM("still ends"), ::testing::ExitedWithCode(99),
              "Can't write \\$door.err: 06-25-26 14:30 .*: still ends");
  EXPECT_NE(dir.read("screen.txt").find("still ends"), std::string::npos) << dir.read("screen.txt");
}

// In a death test's child: ABORT_PROGRAM in a grandchild whose files may grow to BYTES only,
// its standard error passed on through a pipe (the death test's own capture file must not be
// cut by the limit); ends with the grandchild's exit code.
[[noreturn]] void abort_with_file_limit(rlim_t bytes, const char* message) {
  int p[2];
  if (pipe(p) != 0) _exit(2);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
    ABORT_PROGRAM(message);
  }
  close(p[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0)
    if (write(2, buf, size_t(n)) != n) break;
  int status = 0;
  waitpid(pid, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
}

// A full disk (a file-size limit in the child): the record is not left empty or in part, an
// earlier record stays whole, and the error reaches the host's standard error.
TEST_F(ErrTrap, AFullDiskLeavesNoEmptyOrHalfRecordAndTellsStandardError) {
  struct CASE {
    const char* label;
    std::string before;   // "" = no error file yet
  };
  const std::string earlier = std::string(HEADER) + " An earlier error\r\n";
  for (const CASE& c : {CASE{"no error file yet", ""}, CASE{"an earlier record", earlier}}) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir.file("$door.err"));
    if (!c.before.empty()) dir.write("$door.err", c.before);
    rlim_t limit = c.before.size() + 10;   // room for a few bytes of the new record only
    EXPECT_EXIT(abort_with_file_limit(limit, "The disk is full"), ::testing::ExitedWithCode(99), "Can't write \\$door.err: 06-25-26 14:30 .*: The disk is full");
    EXPECT_EQ(dir.has("$door.err"), !c.before.empty());
    if (!c.before.empty()) {
      EXPECT_EQ(record(), c.before);
    }
  }
}

TEST(ErrTrapText, RuntimeErrorMessage) {
  EXPECT_EQ(RUNTIME_ERROR_TEXT(201, 0x1234, 0x00AB).str(), "Runtime error: 201 PC=1234:00AB");
  EXPECT_EQ(RUNTIME_ERROR_TEXT(2, 0, 0xFFFF).str(), "Runtime error: 2 PC=0000:FFFF");
}

TEST_F(ErrTrap, RunTimeErrorsAndFaultsTakeTheFatalPath) {
  // an I/O error on a named file has the file and what was done to it after the message
  const std::regex shape(std::string(HEADER) + " Runtime error: (\\d+) PC=[0-9A-F]{4}:[0-9A-F]{4}( (.*))?\r\n");
  const struct {
    const char* what;
    void (*raise_it)();
    const char* code;
    const char* file;
  } cases[] = {
      {"RunError", [] { RunError(201); }, "201", ""},
      {"segmentation fault", [] { std::raise(SIGSEGV); }, "216", ""},
      {"I/O error on a text file", [] {
         TEXTFILE f;
         Assign(f, "no-such-file.txt");
         Reset(f);  // checking is on: a missing file is run-time error 2
       }, "2", "reading no-such-file.txt"},
      {"a text file that cannot be made", [] {
         TEXTFILE f;
         Assign(f, "NODIR\\NEW.TXT");
         Rewrite(f);
       }, "3", "writing NODIR\\NEW.TXT: its directory does not exist"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.file("$door.err"));
    PROGNAME = "Zorvane";
    EXPECT_EXIT((INSTALL_ERROR_HANDLER(), c.raise_it()), ::testing::ExitedWithCode(99), "") << c.what;
    std::smatch m;
    std::string rec = record();
    ASSERT_TRUE(std::regex_match(rec, m, shape)) << c.what << ": " << rec;
    EXPECT_EQ(m[1].str(), c.code) << c.what;
    EXPECT_EQ(m[3].str(), c.file) << c.what;
  }
}

TEST_F(ErrTrap, NormalEndPassesThroughTheTrap) {
  EXPECT_EXIT((INSTALL_ERROR_HANDLER(), Halt(0)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT((INSTALL_ERROR_HANDLER(), Halt(3)), ::testing::ExitedWithCode(3), "");
  EXPECT_FALSE(dir.has("$door.err"));
}

TEST_F(ErrTrap, CtrlCAndCtrlBreakDoNotStopTheProgram) {
  // As DOS starts a program: break checking on, and a Ctrl-C that ends it.
  dos_set_break_flag(true);
  dos_set_ctrl_c_vector([] { _exit(7); });
  INSTALL_ERROR_HANDLER();
  EXPECT_FALSE(dos_get_break_flag());
  std::raise(SIGINT);
  pc_yield();
  pc_yield();
  SUCCEED() << "still running";
  EXPECT_FALSE(dir.has("$door.err"));
}

TEST_F(ErrTrap, KeyPauseWithoutAConsoleDoesNotWait) {
  int32_t t0 = LGET_MS();
  KEYPAUSE();
  EXPECT_LT(LGET_MS() - t0, 100);
  EXPECT_EQ(node::screen_now().find("(15 second delay)"), std::string::npos);
}

// The sysop at the console: the old wait, for a key or 15 seconds.
class ErrTrapAtTheConsole : public ErrTrap {
 protected:
  int master = -1, slave = -1;
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    node::start({"NONE", dir.path.c_str()}, "screen.txt", name);
    ASSERT_TRUE(pc_console_active());
  }
  void TearDown() override {
    pc_console_stop();
    close(master);
    close(slave);
  }
};

TEST_F(ErrTrapAtTheConsole, KeyPauseWaitsFifteenSecondsOrUntilAKey) {
  int32_t t0 = LGET_MS();
  KEYPAUSE();
  int32_t waited = LGET_MS() - t0;
  EXPECT_GE(waited, 15000);
  EXPECT_LT(waited, 17000);
  EXPECT_NE(node::screen_now().find("(15 second delay) Press (Enter):"), std::string::npos);

  pc_keyboard_push(13, 0x1C);
  t0 = LGET_MS();
  KEYPAUSE();
  EXPECT_LT(LGET_MS() - t0, 500);
  EXPECT_EQ(pc_keyboard_count(), 1);  // the key is left for whoever reads next
}

TEST_F(ErrTrap, RemoteCallerIsToldAndTheDropFileIsLeftAlone) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("DOS_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);
  node::start({"NONE", dir.path.c_str()});
  std::string drop = node::bytes_of(node::drop_file());
  dir.write("PCBOARD.SYS", drop);
  LOCAL = false;
  COM_CHAN = 0;
  INIT_COM();
  EXPECT_EXIT(ABORT_PROGRAM("Line trouble"), ::testing::ExitedWithCode(99), "");
  close(sv[1]);
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = recv(sv[0], buf, sizeof buf, MSG_DONTWAIT)) > 0) seen.append(buf, size_t(n));
  EXPECT_NE(seen.find("Line trouble"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Fatal Error!  Returning to system..."), std::string::npos) << seen;
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
}

}  // namespace
