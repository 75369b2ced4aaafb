// The daily allowance and the daily reset of the game counts.
#include "game/allowance.h"

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/readers.h"
#include "game/players.h"
#include "game_fixture.h"
#include "terminal/ansicolr.h"

using gametest::GameDir;
using gametest::LINES;

namespace {

// Puts a stored date, a player file and a manual clock in place, then checks what GET_PLAY_DATE
// does to the game counts and when CHECK_GAMES lets the caller play. Where the player file is
// checked, GET_PLAYER_FILE runs first, because the reset writes back the table which that call
// loads. Results are read from the files, the game globals, the local screen and, to count resets,
// a capture of the output.
class Allowance : public GameDir {};

// Two-digit years split at 80: 91 becomes 1991, while 26 becomes 2026 and 0 becomes 2000.
int YEAR_OF(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

}  // namespace

TEST_F(Allowance, TheFirstRunOfALaterDayZeroesEveryCountOnce) {
  struct CASE { int sy, sm, sd; int ty, tm, td; bool reset; };
  const CASE cases[] = {
      {91, 5, 20, 91, 6, 25, true},    // month and day both later: the reset runs twice
      {91, 12, 31, 92, 1, 1, true},    // only the year is later
      {91, 6, 25, 91, 6, 25, false},   // the same day: counts carry over
      {91, 6, 25, 91, 6, 20, false},   // the clock set back
      {99, 12, 31, 0, 1, 1, true},     // a new century follows 99
      {0, 12, 31, 99, 12, 31, false},  // ... and 99 does not follow 00
      {26, 12, 20, 26, 12, 21, true},
  };
  for (const CASE& c : cases) {
    // All cases share one fixture, so the game state is initialised again before the next files
    // are read.
    INIT_GAMEFLOW();
    char stored[3][3];
    snprintf(stored[0], 3, "%02d", c.sy);
    snprintf(stored[1], 3, "%02d", c.sm);
    snprintf(stored[2], 3, "%02d", c.sd);
    const std::string before = LINES({stored[0], stored[1], stored[2]});
    write("Zorvane.dte", before);
    const std::string players = LINES({"ANN", "10", "3", "KIM PARKER", "4", "2", "BOB", "1", "1"});
    write("Zorvane.ply", players);
    pc_clock_use_manual({YEAR_OF(c.ty), c.tm, c.td, 0}, {0, 5, 0, 0});
    GET_PLAYER_FILE();
    GET_PLAY_DATE();
    char today[3][3];
    snprintf(today[0], 3, "%02d", c.ty);
    snprintf(today[1], 3, "%02d", c.tm);
    snprintf(today[2], 3, "%02d", c.td);
    const std::string label = std::string(stored[0]) + stored[1] + stored[2] + " -> " + today[0] + today[1] + today[2];
    if (c.reset) {
      EXPECT_EQ(read("Zorvane.dte"), LINES({today[0], today[1], today[2]})) << label;
      // Only the third line of an entry goes to 0; names, scores and order stay as they were.
      EXPECT_EQ(read("Zorvane.ply"), LINES({"ANN", "10", "0", "KIM PARKER", "4", "0", "BOB", "1", "0"})) << label;
      EXPECT_EQ(CURRENT_PLAYER_GAMES, 0) << label;
      // The backup must be zeroed too: RANK_PLAYERS restores other players from it and would bring
      // yesterday's counts back.
      for (int i = 1; i <= SAVED_COUNT; ++i) EXPECT_EQ(SAVED_GAMES[i], "0") << label;
      EXPECT_TRUE(ON_SCREEN(20, 12, "Waking up for the day <yawwwwwnnnnnn!!!>")) << label;
    } else {
      EXPECT_EQ(read("Zorvane.dte"), before) << label;
      EXPECT_EQ(read("Zorvane.ply"), players) << label;
      EXPECT_EQ(CURRENT_PLAYER_GAMES, 2) << label;
    }
  }
}

TEST_F(Allowance, ANewCallerIsWrittenWithTheReset) {
  write("Zorvane.dte", LINES({"26", "06", "24"}));
  write("Zorvane.ply", RESET_FILE());
  GET_PLAYER_FILE();
  GET_PLAY_DATE();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // caller has taken a placeholder's entry and stands first.
  EXPECT_EQ(read("Zorvane.ply").rfind("KIM PARKER\r\n0\r\n0\r\nNOBODY YET\r\n", 0), 0u);
}

TEST_F(Allowance, TheCheckPassesBelowTheAllowanceAndOtherwiseShowsTheNotice) {
  struct CASE { const char* allowed; int played; bool passes; };
  const CASE cases[] = {
      {"3", 0, true}, {"3", 2, true}, {"3", 3, false},
      {"2", 3, false},   // the sysop lowered the allowance during the day
      {"0", 0, false}, {"none", 0, false}, {"", 0, false}, {"1 0", 9, true},
  };
  for (const CASE& c : cases) {
    // The allowance is text read by its digits: "1 0" counts as 10, so 9 played still passes,
    // while "none" and "" count as 0 and allow nothing.
    GAMES_ALLOWED = c.allowed;
    CURRENT_PLAYER_GAMES = c.played;
    PENDING_KEYS = "x";  // the key that ends the notice
    // Without this, the notice of an earlier refused case could still be on the screen when a
    // passing case looks for its absence.
    CLEAR_SCREEN();
    bool passed = CHECK_GAMES();
    EXPECT_EQ(passed, c.passes) << c.allowed << " " << c.played;
    EXPECT_EQ(ON_SCREEN(12, 10, "Sorry, you have played all your allotted games for today."), !c.passes)
        << c.allowed << " " << c.played;
    if (!c.passes) {
      EXPECT_TRUE(ON_SCREEN(1, 11, "                              Come back tomorrow!"));
      EXPECT_EQ(PENDING_KEYS, "") << "the notice waits for a key";
    } else {
      EXPECT_EQ(PENDING_KEYS, "x");
    }
  }
}

// Year, month and day are compared separately. From 91-05-20 to 91-06-25 the month and the day are
// later, which gives two resets; going back to 91-05-28 from 91-06-25 still gives one, for 28 over
// 25.
TEST_F(Allowance, TheResetRunsOnceForEachFieldThatIsLaterThanTheStoredOne) {
  struct CASE { const char* stored; PC_DATE today; int resets; };
  const CASE cases[] = {
      {"91\r\n05\r\n20\r\n", {1991, 6, 25, 2}, 2},
      {"91\r\n12\r\n31\r\n", {1992, 1, 1, 3}, 1},
      {"90\r\n01\r\n01\r\n", {1991, 2, 2, 6}, 3},
      {"91\r\n06\r\n25\r\n", {1991, 6, 25, 2}, 0},
      {"91\r\n06\r\n25\r\n", {1991, 5, 28, 2}, 1},  // clock set back, but a later day of month
  };
  for (const CASE& c : cases) {
    write("Zorvane.dte", c.stored);
    write("Zorvane.ply", RESET_FILE());
    pc_clock_use_manual(c.today, {8, 0, 0, 0});
    // A fresh capture keeps the notices of the previous case out of this count.
    std::filesystem::remove(path("CAP.OUT"));
    JOURNAL_FILE = "CAP.OUT";
    OPEN_CAPTURE();
    // If the capture were not open, the case that expects 0 resets would pass without proving
    // anything.
    ASSERT_TRUE(SETDEBUG);
    GET_PLAY_DATE();
    CLOSE_CAPTURE();
    std::string shown = read("CAP.OUT");
    int n = 0;
    for (size_t p = shown.find("Waking up"); p != std::string::npos; p = shown.find("Waking up", p + 1)) ++n;
    EXPECT_EQ(n, c.resets) << c.stored;
  }
}
