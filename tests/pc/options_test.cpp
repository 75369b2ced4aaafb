// The Linux settings as command-line options: taken out of the arguments wherever they stand,
// set over the environment, refused whole when one is wrong.
#include "pc/dos/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one call left behind: the arguments that were not options, without the program name, and
// the error text.
struct Taken {
  bool ok;
  std::vector<std::string> left;
  std::string err;
};

// The strings are taken by value because argv points into their own buffers, which must stay alive
// and writable during the call. Index 0 holds the program name, so the leftovers are read from 1
// up to the reduced argc.
Taken take(std::vector<std::string> args) {
  args.insert(args.begin(), "zorvane");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(args.size());
  Taken r;
  r.ok = pc_take_options(argc, argv.data(), r.err);
  for (int i = 1; i < argc; ++i) r.left.push_back(argv[size_t(i)]);
  // The shortened list must still end in a null pointer, as main's argv does.
  EXPECT_EQ(argv[size_t(argc)], nullptr);
  return r;
}

// Tells a variable that is not set from one set to an empty string.
std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "(unset)";
}

}  // namespace

TEST(Options, TakenWhereverTheyStandAndWinOverTheEnvironment) {
  // An older value is planted here so that the check on DOS_COM1 proves the option replaces it.
  setenv("DOS_COM1", "fd:3,telnet", 1);
  unsetenv("DOS_DRIVE_E");
  unsetenv("DOS_FOLLOW_LINKS");
  Taken r = take({"--line=tcp:127.0.0.1:5001", "DOOR.CFG", "--console=none", "/bbs/temp/door32.sys",
                "--drive=e:/srv/bbs", "-", "--follow-links"});
  ASSERT_TRUE(r.ok) << r.err;
  // A lone "-" is an ordinary argument and keeps its place among the others.
  EXPECT_EQ(r.left, (std::vector<std::string>{"DOOR.CFG", "/bbs/temp/door32.sys", "-"}));
  EXPECT_EQ(env("DOS_COM1"), "tcp:127.0.0.1:5001");
  EXPECT_EQ(env("DOS_CONSOLE"), "none");
  EXPECT_EQ(env("DOS_DRIVE_E"), "/srv/bbs");
  EXPECT_EQ(env("DOS_FOLLOW_LINKS"), "ON");
  // --dir: the door runs there.
  char before[4096];
  // The working directory belongs to the whole process, so it is saved here and put back after the
  // check.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_TRUE(take({"--dir=/tmp", "X"}).ok);
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), "/tmp");
  ASSERT_EQ(chdir(before), 0);
  // A value may itself hold "=" and ",".
  ASSERT_TRUE(take({"--line=fd:4,telnet=quiet", "X"}).ok);
  EXPECT_EQ(env("DOS_COM1"), "fd:4,telnet=quiet");
  for (const char* v : {"DOS_COM1", "DOS_CONSOLE", "DOS_DRIVE_E", "DOS_FOLLOW_LINKS"}) unsetenv(v);
}

TEST(Options, AWrongOneIsRefusedAndNothingIsSet) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--lines=stdio", "--console=none"}, "unknown option --lines (zorvane --help lists them)"},
      {{"--console=none", "--line"}, "--line needs a value: --line=LINE"},
      {{"--console=none", "--line="}, "--line needs a value: --line=LINE"},
      {{"--console=none", "--follow-links=yes"}, "--follow-links takes no value"},
      {{"--console=none", "--drive=/srv/bbs"}, "--drive=/srv/bbs: give the drive and its directory, --drive=C:/srv/bbs"},
      {{"--console=none", "--drive=1:/x"}, "--drive=1:/x: give the drive and its directory"},
      {{"--console=none", "--dir=/nonexistent/zorvane"}, "--dir=/nonexistent/zorvane: No such file or directory"},
  };
  // Most cases put the valid --console=none ahead of the wrong option, so setting each option as
  // it is read would leave DOS_CONSOLE behind and fail.
  for (const Case& c : cases) {
    unsetenv("DOS_CONSOLE");
    Taken r = take(c.args);
    EXPECT_FALSE(r.ok) << c.says;
    // Only the start of the message is compared, so a case may give just its beginning, as
    // --drive=1:/x does.
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(env("DOS_CONSOLE"), "(unset)") << c.says;
  }
}

// --help shows every option with the setting it stands for.
TEST(Options, TheHelpListsEveryOption) {
  std::string help = pc_options_help();
  for (int i = 0; i < HOST_OPTION_COUNT; ++i) {
    std::string setting = HOST_OPTIONS[i].SETTING;
    if (setting.empty()) continue;
    // A setting ending in "?" is looked up in the help with X as its last character.
    if (setting.back() == '?') setting.back() = 'X';
    EXPECT_NE(help.find(std::string("  ") + HOST_OPTIONS[i].NAME), std::string::npos) << HOST_OPTIONS[i].NAME;
    EXPECT_NE(help.find(setting), std::string::npos) << setting;
  }
}
