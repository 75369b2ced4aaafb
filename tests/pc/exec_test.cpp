// Running a program on the sysop's terminal: found by DOS or host path, terminal handed over
// and taken back, nothing of the door leaked, exit code kept; headless there is no shell.
#include "pc/dos/exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests run small shell scripts through dos_exec, with a plain file standing in for the
// sysop's terminal. A suspend hook supplies the descriptor the program writes to, a resume hook
// marks the return, and both count their calls so that tests can check the pairing. What the
// program saw is then read back from the file and compared in full, so one stray line fails the
// test. SetUp resets the counters and installs the hooks after INIT_EXEC.
std::string g_term;
int g_suspends = 0, g_resumes = 0;
int fake_suspend() {
  g_suspends++;
  // Append mode lets the output of several runs in one test add up instead of overwriting itself.
  return open(g_term.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}
// A result of -1 tells dos_exec that there is no terminal to hand over.
int headless_suspend() { g_suspends++; return -1; }
void fake_resume() { g_resumes++; }

struct ExecDir : ::testing::Test {
  std::string root;
  void SetUp() override {
    char t[] = "/tmp/zvexecXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    g_term = root + "/terminal.out";
    setenv("DOS_DRIVE_C", root.c_str(), 1);
    ASSERT_EQ(chdir(root.c_str()), 0);
    INIT_DOSFILE();
    INIT_EXEC();
    g_suspends = g_resumes = 0;
    pc_exec_set_console_hooks(fake_suspend, fake_resume);
    // The script reports its argument count and first two arguments, whether descriptor 200 is
    // open, and exits with 3, so one run shows all of these.
    script("run.sh",
           "#!/bin/sh\n"
           "echo \"ran $# [$1] [$2]\"\n"
           "if [ -e /proc/self/fd/200 ]; then echo leaked; fi\n"
           "exit 3\n");
  }
  void TearDown() override {
    if (chdir("/") != 0) return;
    if (system(("rm -rf '" + root + "'").c_str()) != 0) ADD_FAILURE();
  }
  void script(const std::string& name, const std::string& body) {
    std::string p = root + "/" + name;
    // The stream is a temporary and closes at the end of this statement; a file still open for
    // writing could not be executed.
    std::ofstream(p) << body;
    chmod(p.c_str(), 0755);
  }
  std::string terminal() {
    std::ifstream f(g_term);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(ExecDir, RunsOnTheTerminalAndKeepsTheExitCode) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // dup2 leaves the close-on-exec flag clear on the new number, so the program would inherit it
  // unless dos_exec prevents that.
  ASSERT_EQ(dup2(p[0], 200), 200);   // a door descriptor the program must not get
  // The two spaces count as one separator, so the script gets two arguments and no empty one
  // between them.
  DOS_RESULT r = dos_exec("C:\\RUN.SH", "first  second");
  EXPECT_FALSE(r.CF);
  EXPECT_EQ(terminal(), "ran 2 [first] [second]\n");
  EXPECT_EQ(dos_get_return_code(), 3);
  EXPECT_EQ(g_suspends, 1);
  EXPECT_EQ(g_resumes, 1);
  close(200);
}

// A BBS may hand the door its caller at any number the descriptor limit allows.
TEST_F(ExecDir, NoDescriptorOfTheDoorReachesTheProgramWhateverItsNumber) {
  rlimit rl{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  // Raises the soft limit to the hard one, so that the high numbers below can be used.
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string checks;
  std::vector<int> numbers;
  // A number is used only if it is under the limit and still free; dup2 would otherwise silently
  // close something the test process needs.
  for (int fd : {3, 1023, 1024, 1500, 19999})
    if (rlim_t(fd) < rl.rlim_cur && fcntl(fd, F_GETFD) < 0 && dup2(p[0], fd) == fd) {
      numbers.push_back(fd);
      checks += "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && echo leaked " + std::to_string(fd) + "\n";
    }
  ASSERT_GE(numbers.size(), 3u) << "the descriptor limit leaves too little to try";
  script("fds.sh", "#!/bin/sh\n" + checks + "echo checked\n");
  EXPECT_FALSE(dos_exec("C:\\FDS.SH", "").CF);
  EXPECT_EQ(terminal(), "checked\n");
  for (int fd : numbers) close(fd);
  close(p[0]);
  close(p[1]);
}

TEST_F(ExecDir, TheCommandTailIsNotInterpreted) {
  // The tail is split at blanks only, giving two literal arguments. Had a shell read it, the file
  // pwned would appear in the current directory, which is root.
  DOS_RESULT r = dos_exec((root + "/run.sh").c_str(), "$(id>pwned);x `id>pwned`");
  EXPECT_FALSE(r.CF);
  EXPECT_EQ(terminal(), "ran 2 [$(id>pwned);x] [`id>pwned`]\n");
  EXPECT_NE(access((root + "/pwned").c_str(), F_OK), 0);
}

TEST_F(ExecDir, MissingProgramAndHeadless) {
  DOS_RESULT r = dos_exec("C:\\NOSUCH.EXE", "");
  EXPECT_TRUE(r.CF);
  EXPECT_EQ(r.AX, DOSERR_FILE_NOT_FOUND);
  // The program is looked up before the terminal is suspended.
  EXPECT_EQ(g_suspends, 0);   // the terminal is not touched for nothing
  pc_exec_set_console_hooks(headless_suspend, fake_resume);
  DOS_RESULT h = dos_exec("C:\\RUN.SH", "");
  EXPECT_TRUE(h.CF);
  EXPECT_EQ(h.AX, DOSERR_ACCESS_DENIED);
  // A failed suspend must not be followed by a resume, since nothing was handed over.
  EXPECT_EQ(g_resumes, 0);
  EXPECT_EQ(terminal(), "");
}

TEST_F(ExecDir, CommandProcessorIsComspecThenShellThenBinSh) {
  setenv("COMSPEC", "C:\\RUN.SH", 1);
  EXPECT_EQ(std::string(pc_command_processor()), root + "/run.sh");
  // An empty program name stands for the command processor.
  DOS_RESULT r = dos_exec("", "");
  EXPECT_FALSE(r.CF);
  EXPECT_EQ(terminal(), "ran 0 [] []\n");
  unsetenv("COMSPEC");
  setenv("SHELL", (root + "/run.sh").c_str(), 1);
  EXPECT_EQ(std::string(pc_command_processor()), root + "/run.sh");
  unsetenv("SHELL");
  EXPECT_STREQ(pc_command_processor(), "/bin/sh");
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);   // a DOS leftover that is not there
  EXPECT_STREQ(pc_command_processor(), "/bin/sh");
  setenv("SHELL", (root + "/run.sh").c_str(), 1);
  // COMMAND.COM does not exist, but it equals COMSPEC, so the call falls through to SHELL instead
  // of failing with file not found.
  EXPECT_FALSE(dos_exec("C:\\COMMAND.COM", "").CF);   // the door passes its COMSPEC
  EXPECT_EQ(terminal(), "ran 0 [] []\nran 0 [] []\n");
}

TEST_F(ExecDir, AStoppedProgramIsWokenNotWaitedForForEver) {
  // The script stops itself; a wait that noticed only an exit would hang here.
  script("stop.sh", "#!/bin/sh\nkill -STOP $$\necho woke\nexit 0\n");
  EXPECT_FALSE(dos_exec("C:\\STOP.SH", "").CF);
  EXPECT_EQ(terminal(), "woke\n");
}

TEST_F(ExecDir, ASignalledProgramReportsItInTheHighByte) {
  script("die.sh", "#!/bin/sh\nkill -9 $$\n");
  EXPECT_FALSE(dos_exec("C:\\DIE.SH", "").CF);
  // The high byte 1 marks an end by signal and the low byte is the signal number, 9; a normal
  // exit, like the 3 above, leaves the high byte 0.
  EXPECT_EQ(dos_get_return_code(), 0x0109);
}

}  // namespace
