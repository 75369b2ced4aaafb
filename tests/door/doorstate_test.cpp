// The start-up defaults and the command line.
#include "door/doorstate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"

namespace {

// Checks that INIT_DOORSTATE gives the door's globals their start-up values and works out the
// configuration name, directory, option and file paths from the command line. The tests go through
// start_with, which puts a program name ahead of the given arguments, starts the runtime, hands
// the arguments over and calls INIT_DOORSTATE last. The globals are shared by the whole process,
// so a test that needs an environment variable sets it before that call.
void start_with(std::vector<const char*> args) {
  args.insert(args.begin(), "zorvane");
  static char prog[] = "zorvane";
  char* argv0[] = {prog, nullptr};
  pc_startup(1, argv0);
  pc_set_args(int(args.size()), args.data());
  INIT_DOORSTATE();
}

TEST(DoorState, StartUpDefaults) {
  start_with({"CFG", "C:\\PCB"});
  // The drop file record before anything is read: blanks, display on, a local caller at 19200.
  std::string sys(reinterpret_cast<const char*>(&PCBSYS), sizeof PCBSYS);
  // Comparing all of PCBSYS with a 128-character string also pins the record's size, and any byte
  // outside the three fields that is not a blank fails.
  std::string want(128, ' ');
  want.replace(0, 2, "-1");
  want.replace(13, 5, "19200");
  want.replace(18, 5, "Local");
  EXPECT_EQ(sys, want);
  const uint8_t* u = reinterpret_cast<const uint8_t*>(&USER);
  for (size_t i = 0; i < sizeof USER; i++) ASSERT_EQ(u[i], 0) << "USER byte " << i;
  EXPECT_EQ(PCBSETUP.CALLER_PATH, nullptr);
  EXPECT_EQ(PROTOCOL, ABORTED);
  EXPECT_EQ(CURFUN, '0');
  EXPECT_EQ(LINENUM, 0);
  EXPECT_TRUE(LOCAL);
  EXPECT_FALSE(LOCAL_MODE);
  EXPECT_TRUE(BIOS_COMM);
  EXPECT_TRUE(BIOS_ECHO);
  EXPECT_TRUE(PROCESS_FKEYS);
  EXPECT_TRUE(ALLOW_FLAGGING);
  EXPECT_FALSE(DUMP_USER);
  EXPECT_EQ(KEY_SOURCE, SYSOP_KEY);
  EXPECT_EQ(ALL_STARS.str(), std::string(62, '*'));
  EXPECT_EQ(DOTPAK.str(), ".ZIP");
  EXPECT_EQ(ENTER_EQ_NONE.str(), "(Enter)=none? ");
  EXPECT_EQ(VERSION_NUMBER.str(), "3.1");
  EXPECT_EQ(VERSION.str(), "3.1 of 10-08-89");
}

// One command line and the globals it must give. The directory is expected as typed, while the two
// paths are in upper case with a single backslash before the file name: "c:\pcb\" stays so in
// sys_dir but gives "C:\PCB\PCBOARD.SYS".
struct CommandLineCase {
  std::vector<const char*> args;
  const char* config;
  const char* sys_dir;
  char option;
  bool auto_logoff;
  const char* sysfile;
  const char* doorfile;
};

TEST(DoorState, CommandLine) {
  // The option is the third argument's first character, or '-' when that is absent or empty. Auto
  // logoff needs a capital G as the second and last character: "NG" sets it, "G", "Rg" and "XGG"
  // do not.
  const CommandLineCase cases[] = {
      {{"CFG", "C:\\PCB"}, "CFG", "C:\\PCB", '-', false, "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT"},
      {{"NONE", "c:\\pcb\\", "LOCAL"}, "NONE", "c:\\pcb\\", 'L', false, "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT"},
      // A three-character directory loses its last character, so the root is not doubled.
      {{"CFG", "C:\\", "X"}, "CFG", "C:", 'X', false, "C:\\PCBOARD.SYS", "C:\\$DOOR.BAT"},
      {{"CFG", "ABC", "-G"}, "CFG", "AB", '-', true, "AB\\PCBOARD.SYS", "AB\\$DOOR.BAT"},
      {{"CFG", "D:\\N1", "G"}, "CFG", "D:\\N1", 'G', false, "D:\\N1\\PCBOARD.SYS", "D:\\N1\\$DOOR.BAT"},
      {{"CFG", "D:\\N1", "NG"}, "CFG", "D:\\N1", 'N', true, "D:\\N1\\PCBOARD.SYS", "D:\\N1\\$DOOR.BAT"},
      {{"CFG", "D:\\N1", "Rg"}, "CFG", "D:\\N1", 'R', false, "D:\\N1\\PCBOARD.SYS", "D:\\N1\\$DOOR.BAT"},
      {{"CFG", "D:\\N1", "XGG"}, "CFG", "D:\\N1", 'X', false, "D:\\N1\\PCBOARD.SYS", "D:\\N1\\$DOOR.BAT"},
      {{"CFG", "D:\\N1", ""}, "CFG", "D:\\N1", '-', false, "D:\\N1\\PCBOARD.SYS", "D:\\N1\\$DOOR.BAT"},
      {{"CFG"}, "CFG", "", '-', false, "\\PCBOARD.SYS", "\\$DOOR.BAT"},
      {{}, "", "", '-', false, "\\PCBOARD.SYS", "\\$DOOR.BAT"},
  };
  for (const CommandLineCase& c : cases) {
    // The rows run in one process, so each also shows that nothing is left of the row before: "-G"
    // turns auto logoff on and the next row expects it off.
    start_with(c.args);
    std::string label = c.args.empty() ? "(none)" : std::string(c.args[0]) + " ...";
    if (c.args.size() > 2) label += std::string(" third=") + c.args[2];
    EXPECT_EQ(CONFIG_FILE.str(), c.config) << label;
    EXPECT_EQ(SYS_DIR.str(), c.sys_dir) << label;
    EXPECT_EQ(OPTION, c.option) << label;
    EXPECT_EQ(AUTO_LOGOFF, c.auto_logoff) << label;
    EXPECT_EQ(SYSFILE_PATH.str(), c.sysfile) << label;
    EXPECT_EQ(DOORFILE_PATH.str(), c.doorfile) << label;
  }
}

TEST(DoorState, ComspecFromTheEnvironment) {
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  start_with({"CFG", "C:\\PCB"});
  EXPECT_EQ(COMSPEC.str(), "C:\\COMMAND.COM");
}

TEST(DoorState, DefaultsComeBackAfterChanges) {
  start_with({"CFG", "C:\\PCB"});
  DUMP_USER = true;
  PCBSYS.TIME_LIMIT = 5;
  USER.LEVEL = 9;
  LINENUM = 9000;
  PAR3 = "x";
  OPTION = 'Q';
  // Called without a new start, so the arguments are still the two from above and the option falls
  // back to '-'.
  INIT_DOORSTATE();
  EXPECT_FALSE(DUMP_USER);
  // Two blanks of 0x20 each, read as one 16-bit number.
  EXPECT_EQ(+PCBSYS.TIME_LIMIT, 0x2020);  // blanks again
  EXPECT_EQ(USER.LEVEL, 0);
  EXPECT_EQ(LINENUM, 0);
  EXPECT_TRUE(PAR3.empty());
  EXPECT_EQ(OPTION, '-');
}

}  // namespace
