// Arguments and environment.
#include "pc/dosenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DosEnv, ArgumentsAsTheProgramGotThem) {
  const char* argv[] = {"/usr/bin/zorvane", "ZORVANE.CNF", "C:\\PCB\\", "LOCAL"};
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
  for (int i = 1; i <= EnvCount(); i++)
    if (EnvStr(i) == "VELDEBUG=On") found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(EnvStr(0), "");
  EXPECT_EQ(EnvStr(EnvCount() + 1), "");
}

}  // namespace
