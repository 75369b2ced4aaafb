// Arguments and environment.
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "pc/dos/dosfile.h"
#include "pc/dos/dosmem.h"
#include "pc/time/signals.h"
#include "rtl/exitproc.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"

namespace {

TEST(DosEnv, ArgumentsAsTheProgramGotThem) {
  const char* argv[] = {"/usr/bin/zorvane", "ZORVANE.CNF", "C:\\PCB\\", "LOCAL"};
  // The count passed includes the program name, so 4 gives a ParamCount of 3; an index outside 0
  // to 3 yields an empty string.
  pc_set_args(4, argv);
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(0), "/usr/bin/zorvane");
  EXPECT_EQ(ParamStr(1), "ZORVANE.CNF");
  EXPECT_EQ(ParamStr(2), "C:\\PCB\\");
  EXPECT_EQ(ParamStr(3), "LOCAL");
  EXPECT_EQ(ParamStr(4), "");
  EXPECT_EQ(ParamStr(-1), "");
  const char* none[] = {"zvreset"};
  pc_set_args(1, none);
  EXPECT_EQ(ParamCount(), 0);
  // 300 characters come back cut to 255, the most a one-byte length can hold.
  std::string long_arg(300, 'a');
  const char* longv[] = {"p", long_arg.c_str()};
  pc_set_args(2, longv);
  EXPECT_EQ(ParamStr(1).len, 255);
}

TEST(DosEnv, EnvironmentLookupAndEnumeration) {
  setenv("VELDEBUG", "On", 1);
  unsetenv("CAPFILE");
  EXPECT_EQ(GetEnv("VELDEBUG"), "On");
  EXPECT_EQ(GetEnv("CAPFILE"), "");
  bool found = false;
  // EnvStr counts from 1 to EnvCount() inclusive; the entry's position isn't fixed, so the loop
  // searches for it.
  for (int i = 1; i <= EnvCount(); i++)
    if (EnvStr(i) == "VELDEBUG=On") found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(EnvStr(0), "");
  EXPECT_EQ(EnvStr(EnvCount() + 1), "");
}

void stale_exit_proc() {}

TEST(DosEnv, StartupReadsTheSettingsAndPutsTheLayersToTheirStart) {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char t[] = "/tmp/zvenvXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  ASSERT_EQ(chdir(t), 0);
  setenv("DOS_DRIVE_C", t, 1);
  // 32 KB is 2048 paragraphs of 16 bytes (32 * 1024 / 16), and a heap of 8 KB is 8192 bytes, as
  // checked below.
  setenv("DOS_MEMORY", "32", 1);
  setenv("DOS_HEAP", "8", 1);
  // Both start away from the values expected later, so the checks pass only if pc_startup resets
  // them.
  EXITPROC = stale_exit_proc;
  IO_CHECKING = false;
  char a0[] = "zorvane", a1[] = "DOOR.CFG";
  char* argv[] = {a0, a1, nullptr};
  pc_startup(2, argv);
  EXPECT_EQ(ParamCount(), 1);
  EXPECT_EQ(ParamStr(1), "DOOR.CFG");
  EXPECT_EQ(GetDir(0), "C:\\");
  EXPECT_EQ(dos_largest_block(), 2048);
  EXPECT_EQ(MaxAvail(), 8192);
  EXPECT_EQ(EXITPROC, nullptr);
  EXPECT_TRUE(IO_CHECKING);
  EXPECT_GE(pc_signals_fd(), 0);
  ASSERT_EQ(chdir("/"), 0);
  rmdir(t);
}

}  // namespace
