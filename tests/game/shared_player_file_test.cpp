// The player file shared by several nodes: a write takes in what another node wrote since this
// node last looked, and changes nothing when no other node wrote.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/errtrap.h"
#include "game/allowance.h"
#include "game/players.h"
#include "game/scores.h"
#include "game_fixture.h"

using gametest::GameDir;
using gametest::LINES;

namespace {

class SharedPlayerFile : public GameDir {
 protected:
  void SetUp() override {
    GameDir::SetUp();
    INIT_PLAYERS();
  }
};

}  // namespace

// What the end of a game writes, for a file read at start-up and perhaps changed by another
// node before the game ends. KIM PARKER finishes a game with SCORE 9 and one game today.
TEST_F(SharedPlayerFile, TheEndOfAGameTakesInAnotherNodesWrite) {
  struct CASE {
    const char* label;
    std::vector<std::string> at_start;
    std::vector<std::string> meanwhile;  // empty: no other node wrote
    bool removed;                        // the file is gone by the end of the game
    std::vector<std::string> want;
  };
  const std::vector<std::string> start = {"ANN LEE", "30", "1", "KIM PARKER", "5", "0",
                                          "BOB RAY", "4", "2", "NOBODY YET", "0", "0"};
  const CASE cases[] = {
      {"nobody else wrote", start, {}, false,
       {"ANN LEE", "30", "1", "KIM PARKER", "9", "1", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"}},
      // Another node's caller scored and a new player came; the caller's own entry is ours.
      {"another node wrote",
       start,
       {"BOB RAY", "40", "3", "ANN LEE", "30", "1", "KIM PARKER", "5", "0", "EVE NEW", "6", "1"},
       false,
       {"BOB RAY", "40", "3", "ANN LEE", "30", "1", "KIM PARKER", "9", "1", "EVE NEW", "6", "1"}},
      // The sysop ran the reset tool: the caller comes back as a new player would.
      {"a fresh file",
       start,
       {"NOBODY YET", "0", "0", "NOBODY YET", "0", "0", "NOBODY YET", "0", "0"},
       false,
       {"KIM PARKER", "9", "1", "NOBODY YET", "0", "0", "NOBODY YET", "0", "0"}},
      // Another node's stale copy of the caller (an old score) does not win over ours.
      {"another node wrote the caller's old entry",
       start,
       {"ANN LEE", "31", "2", "KIM PARKER", "5", "0", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"},
       false,
       {"ANN LEE", "31", "2", "KIM PARKER", "9", "1", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"}},
      // The same caller on two nodes at once: what each node added counts, a game the other
      // node finished meanwhile (7 points, one game) is kept beside this node's (4 points).
      {"the same caller finished a game on another node",
       start,
       {"ANN LEE", "30", "1", "KIM PARKER", "12", "1", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"},
       false,
       {"ANN LEE", "30", "1", "KIM PARKER", "16", "2", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"}},
      // A new caller on two nodes: the other node wrote the caller in first.
      {"a new caller whom another node wrote in first",
       {"ANN LEE", "30", "1", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"},
       {"ANN LEE", "30", "1", "KIM PARKER", "7", "1", "BOB RAY", "4", "2"},
       false,
       {"ANN LEE", "30", "1", "KIM PARKER", "16", "2", "BOB RAY", "4", "2"}},
      {"the file was removed", start, {}, true,
       {"ANN LEE", "30", "1", "KIM PARKER", "9", "1", "BOB RAY", "4", "2", "NOBODY YET", "0", "0"}},
  };
  for (const CASE& c : cases) {
    INIT_GAMEFLOW();
    INIT_PLAYERS();
    write("Zorvane.ply", LINES(c.at_start));
    GET_PLAYER_FILE();
    if (!c.meanwhile.empty()) write("Zorvane.ply", LINES(c.meanwhile));
    if (c.removed) std::filesystem::remove(path("Zorvane.ply"));
    SCORE = 9;
    CURRENT_PLAYER_GAMES = 1;
    MAKE_HI_SCORE_BUL();
    EXPECT_EQ(read("Zorvane.ply"), LINES(c.want)) << c.label;
    EXPECT_EQ(ALL_PLAYER_NAMES[CURRENT_PLAYER_NUM], "KIM PARKER") << c.label;
    // the caller's own figures are the entry written, for the next game's write
    EXPECT_EQ(ITOA(int16_t(SCORE)).sv(), ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM].sv()) << c.label;
    EXPECT_EQ(CURRENT_PLAYER_GAMES, ATOI(ANYSTRING(ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM]))) << c.label;
  }
}

// A node that did not write in between keeps the order its own table has, as a single node
// always did: here a high-score screen ranked the table after start-up, so the caller, level
// with the players above, stays below them.
TEST_F(SharedPlayerFile, AFileThisNodeLeftIsWrittenFromTheTableAsHeld) {
  write("Zorvane.ply", LINES({"ANN LEE", "5", "0", "KIM PARKER", "3", "0", "BOB RAY", "5", "0"}));
  GET_PLAYER_FILE();
  GET_HI_SCORES();  // what the high-score screen does
  SCORE = 5;
  CURRENT_PLAYER_GAMES = 1;
  MAKE_HI_SCORE_BUL();
  EXPECT_EQ(read("Zorvane.ply"), LINES({"ANN LEE", "5", "0", "BOB RAY", "5", "0", "KIM PARKER", "5", "1"}));
  EXPECT_EQ(CURRENT_PLAYER_NUM, 3);
  // A second game finds the file as this node wrote it.
  SCORE = 6;
  CURRENT_PLAYER_GAMES = 2;
  MAKE_HI_SCORE_BUL();
  EXPECT_EQ(read("Zorvane.ply"), LINES({"KIM PARKER", "6", "2", "ANN LEE", "5", "0", "BOB RAY", "5", "0"}));
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
}

// The daily reset zeroes every count of the table another node left, the caller's own
// included, and writes the caller in as a new player when the file does not hold it.
TEST_F(SharedPlayerFile, TheDailyResetWorksOnTheFileAsAnotherNodeLeftIt) {
  write("Zorvane.dte", LINES({"26", "06", "24"}));
  write("Zorvane.ply", LINES({"ANN LEE", "30", "4", "NOBODY YET", "0", "0"}));
  GET_PLAYER_FILE();
  write("Zorvane.ply", LINES({"ANN LEE", "30", "4", "EVE NEW", "12", "3", "NOBODY YET", "0", "0"}));
  GET_PLAY_DATE();
  EXPECT_EQ(read("Zorvane.ply"),
            LINES({"ANN LEE", "30", "0", "EVE NEW", "12", "0", "KIM PARKER", "0", "0"}));
  EXPECT_EQ(read("Zorvane.dte"), LINES({"26", "06", "25"}));
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 0);
}

// A write never leaves a temporary file behind, and the lock is given back: a second lock of
// the same file is had at once.
TEST_F(SharedPlayerFile, AWriteLeavesOnlyTheFileAndGivesTheLockBack) {
  write("Zorvane.ply", LINES({"ANN LEE", "30", "1"}));
  GET_PLAYER_FILE();
  SCORE = 1;
  CURRENT_PLAYER_GAMES = 1;
  MAKE_HI_SCORE_BUL();
  for (auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".zv"), std::string::npos) << e.path();
  DOS_RESULT r = dos_lock_file(PLAYER_LOCK_FILE, 0);
  ASSERT_FALSE(r.CF);
  dos_unlock_file(r.AX);
}

// A lock file the door's account cannot open (root's 0644, as a run as root leaves it) is never
// passed by: the end of the game, and the door's start before it, end on the fatal path naming
// the file, its owner and mode and what the account lacks; the player file is not written.
TEST_F(SharedPlayerFile, ALockFileTheDoorCannotOpenIsAnErrorNeverAnUnlockedWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock file of root's";
  const std::string table = LINES({"ANN LEE", "30", "1", "KIM PARKER", "5", "0"});
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  for (const char* f : {"Zorvane.ply", "Zorvane.dte", "Zorvane.lck"}) {
    write(f, std::string(f) == "Zorvane.ply" ? table : f[8] == 'd' ? LINES({"26", "06", "25"}) : "");
    ASSERT_EQ(chmod(path(f).c_str(), std::string(f) == "Zorvane.lck" ? 0644 : 0666), 0);
  }
  GET_PLAYER_FILE();
  auto as_another_account = [] {
    gid_t g = 65534;
    if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(90);
  };
  struct STEP {
    const char* label;
    void (*run)();
  };
  const STEP steps[] = {
      {"the end of a game", [] {
         SCORE = 9;
         CURRENT_PLAYER_GAMES = 1;
         MAKE_HI_SCORE_BUL();
       }},
      {"the door's start", [] { CHECK_GAME_FILES(); }},
  };
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.label);
    std::filesystem::remove(path("$door.err"));
    EXPECT_EXIT(
        {
          as_another_account();
          INSTALL_ERROR_HANDLER();
          step.run();
          _exit(0);
        },
        ::testing::ExitedWithCode(99), "");
    std::string err = read("$door.err");
    EXPECT_NE(err.find("Can't lock Zorvane.lck: " + dir + "/Zorvane.lck is root:root 0644; account "), std::string::npos) << err;
    EXPECT_NE(err.find(" needs read and write permission on it"), std::string::npos) << err;
    EXPECT_EQ(read("Zorvane.ply"), table);
  }
}
