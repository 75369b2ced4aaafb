// Zorvane.Cfg and the game's other files that must be there at start-up.
#include "game/gamecfg.h"

#include "door/errtrap.h"
#include "game/allowance.h"
#include "game/players.h"
#include "game_fixture.h"

using gametest::GameDir;
using gametest::LINES;

namespace {
// Writes the start-up files into the scratch directory and runs the game's own readers on them.
// Good and short files are checked through the globals READ_CONFIG fills. A missing or unreadable
// file ends the program, so those calls run in a child process, and the parent then checks the
// exit code and the files left in the shared directory.
class GameConfig : public GameDir {};
}  // namespace

TEST_F(GameConfig, FiveLinesStoredAsReadOnlyTheFirstInCapitals) {
  write("Zorvane.Cfg", LINES({"my door setup", "  The Code Cellar ", "Dana Reyes", "c:\\bull\\zv.blt", "5"}));
  READ_CONFIG();
  EXPECT_EQ(FIRST_LINE, "MY DOOR SETUP");
  EXPECT_EQ(BBS_NAME, "  The Code Cellar ");
  EXPECT_EQ(SYSOP_NAME, "Dana Reyes");
  EXPECT_EQ(BULLETIN_FILE_NAME, "c:\\bull\\zv.blt");
  EXPECT_EQ(GAMES_ALLOWED, "5");
}

TEST_F(GameConfig, AShortFileGivesEmptyValuesAndLongLinesAreCut) {
  write("Zorvane.Cfg", LINES({"x", std::string(300, 'B')}));
  READ_CONFIG();
  EXPECT_EQ(BBS_NAME.str(), std::string(255, 'B'));
  // The 45 characters cut from the long line do not spill into the next value. The empty allowance
  // that results lets CHECK_GAMES pass nobody.
  EXPECT_EQ(SYSOP_NAME, "");
  EXPECT_EQ(BULLETIN_FILE_NAME, "");
  EXPECT_EQ(GAMES_ALLOWED, "");
}

// Each of the three files must exist: its absence ends the program through the fatal path,
// with the error file written and nothing else touched.
TEST_F(GameConfig, AMissingGameFileEndsThroughTheFatalPath) {
  struct CASE { const char* missing; void (*step)(); };
  const CASE cases[] = {
      {"Zorvane.Cfg", READ_CONFIG},
      {"Zorvane.ply", GET_PLAYER_FILE},
      {"Zorvane.dte", GET_PLAY_DATE},
  };
  INSTALL_ERROR_HANDLER();
  for (const CASE& c : cases) {
    // An error file left by the previous case would make the check below pass by itself.
    std::filesystem::remove(path("$door.err"));
    write("Zorvane.Cfg", LINES({"", "BBS", "SYSOP", "", "3"}));
    write("Zorvane.ply", LINES({"ANN", "4", "1"}));
    write("Zorvane.dte", LINES({"26", "01", "01"}));
    std::filesystem::remove(path(c.missing));
    EXPECT_EXIT(c.step(), ::testing::ExitedWithCode(99), "") << c.missing;
    EXPECT_TRUE(has("$door.err")) << c.missing;
    // The failed attempt to open the file must not create it.
    EXPECT_FALSE(has(c.missing)) << c.missing;
    if (std::string(c.missing) != "Zorvane.ply") {
      EXPECT_EQ(read("Zorvane.ply"), LINES({"ANN", "4", "1"}));
    }
  }
}

TEST_F(GameConfig, AnUnreadableFileEndsThroughTheFatalPathToo) {
  // A directory of that name exists but cannot be read as a file, which tests the read failure
  // apart from the missing file.
  std::filesystem::create_directory(path("Zorvane.Cfg"));
  INSTALL_ERROR_HANDLER();
  EXPECT_EXIT(READ_CONFIG(), ::testing::ExitedWithCode(99), "");
  EXPECT_TRUE(has("$door.err"));
}
