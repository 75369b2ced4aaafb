// The menu, the key prompts and whole games, played at the local keyboard by a script that
// looks at the screen whenever the door waits for a key.
#include "game/gameflow.h"

#include <deque>
#include <functional>

#include "door/pcbfiles.h"
#include "door/timelimit.h"
#include "game/engine.h"
#include "game/players.h"
#include "game/screens.h"
#include "game_fixture.h"
#include "key_script.h"
#include "pc/console/keyboard.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"

using gametest::GameDir;
using gametest::LINES;
using gametest::KEYS;
using gametest::SCRIPT;
using gametest::TYPE_WHEN_ASKED;

namespace {

// Reads ANSWER at the moment of the call. A script turn therefore names the function itself
// instead of a ready string: the secret is not drawn until the level key has been taken.
std::string SECRET() {
  std::string s;
  for (int k = 1; k <= DIGITS; ++k) s += char('0' + ANSWER[k]);
  return s;
}

class GameFlow : public GameDir {
 protected:
  // The base class goes first, since it enters the scratch directory and resets the globals set
  // here. The player table has to be on disk before GET_PLAYER_FILE, and TIME_ON is taken from the
  // manual clock, so the session starts at the current moment.
  void SetUp() override {
    GameDir::SetUp();
    LOCAL_MODE = true;  // shutdown then writes no drop file
    SCRIPT.clear();
    pc_keyboard_set_refill(TYPE_WHEN_ASKED);
    PCBSYS.TIME_ON = int16_t(GET_MINS());
    PCBSYS.TIME_LIMIT = 120;
    write("Zorvane.ply", LINES({"ANN", "10", "1", "NOBODY YET", "0", "0"}));
    BULLETIN_FILE_NAME = "ZV.BLT";
    GAMES_ALLOWED = "3";
    GET_PLAYER_FILE();
    INITIALIZE();
  }
  // The refill hook is removed before the check, and turns left over fail the test: the door then
  // asked for fewer keys than the script expected.
  void TearDown() override {
    pc_keyboard_set_refill(nullptr);
    EXPECT_TRUE(SCRIPT.empty()) << SCRIPT.size() << " turns of the script were not reached";
    GameDir::TearDown();
  }
  // Sets the time limit so that exactly N minutes are left now.
  static void MINUTES(int n) {
    // Shifts the limit by the difference between wanted and present minutes: with a limit of 120
    // and 120 left, n = 4 gives 120 + 4 - 120 = 4.
    PCBSYS.TIME_LIMIT = int16_t(PCBSYS.TIME_LIMIT + n - MINUTES_LEFT());
    ASSERT_EQ(MINUTES_LEFT(), n);
  }
};

}  // namespace

TEST_F(GameFlow, AWinOnTheFirstRowScoresElevenAndIsStored) {
  // Each turn pairs a look at the screen, or nullptr for none, with the keys typed after it. A
  // look therefore sees the result of the turn before.
  SCRIPT = {
      {nullptr, KEYS("4")},
      {[] {
         // Four digits put the answer at column 34 and the guesses at column 6, on rows 6 to 14;
         // row 15 must stay free of blocks.
         EXPECT_TRUE(ON_SCREEN(34, 3, "\xDC\xDC"));
         EXPECT_TRUE(ON_SCREEN(6, 6, "\xDC\xDC"));
         EXPECT_TRUE(ON_SCREEN(18, 14, "\xDC\xDC"));
         EXPECT_TRUE(ON_SCREEN(35, 14, "\xDC\xDC"));
         EXPECT_TRUE(ON_SCREEN(56, 14, "\xDC\xDC"));
         EXPECT_FALSE(ON_SCREEN(6, 15, "\xDC\xDC"));
       },
       SECRET},
      {[] {
         const std::string s = SECRET();
         for (int k = 0; k < 4; ++k) {
           EXPECT_TRUE(ON_SCREEN(34 + 4 * k, 3, std::string(1, s[size_t(k)]))) << k;
           EXPECT_TRUE(ON_SCREEN(7 + 4 * k, 6, std::string(1, s[size_t(k)]))) << k;
         }
         EXPECT_TRUE(ON_SCREEN(34, 6, " 4 "));
         EXPECT_TRUE(ON_SCREEN(55, 6, " 4 "));
         EXPECT_NE(SCREEN_ROW(12).find("CONGRATULATIONS, KIM!!!"), std::string::npos);
         EXPECT_TRUE(ON_SCREEN(13, 3, "11 "));
         EXPECT_TRUE(ON_SCREEN(13, 2, "1 "));
         EXPECT_TRUE(ON_SCREEN(56, 3, "Press a key"));
         EXPECT_TRUE(ON_SCREEN(78, 1, "1"));
       },
       KEYS("x")},
  };
  ASK_HOW_MANY();
  EXPECT_EQ(SCORE, 11);
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 1);
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  // Row 6 of 14 with four digits scores 14 - 6 + 1 + 2 = 11, which beats ANN's 10. The new player
  // moves to the top and the free NOBODY YET entry is gone.
  EXPECT_EQ(read("Zorvane.ply"), LINES({"KIM PARKER", "11", "1", "ANN", "10", "1"}));
  EXPECT_NE(read("ZV.BLT").find("1.  KIM PARKER"), std::string::npos);
}

TEST_F(GameFlow, ALostGameScoresNothingButCountsAsPlayed) {
  SCRIPT.push_back({nullptr, KEYS("3")});
  // Three digits give the nine rows 6 to 14. A secret holds only 1 to 9, so 000 can never match
  // and the loss does not depend on the draw.
  for (int row = 6; row <= 14; ++row) SCRIPT.push_back({nullptr, KEYS("000")});
  SCRIPT.push_back({[] {
                      EXPECT_TRUE(ON_SCREEN(23, 22, "!!!   S O R R Y ,  Y O U  L O S T   !!!"));
                      const std::string s = SECRET();
                      for (int k = 0; k < 3; ++k) EXPECT_TRUE(ON_SCREEN(36 + 4 * k, 3, std::string(1, s[size_t(k)])));
                      EXPECT_TRUE(ON_SCREEN(34, 14, " 0 "));
                      EXPECT_TRUE(ON_SCREEN(55, 14, " 0 "));
                    },
                    KEYS("x")});
  ASK_HOW_MANY();
  EXPECT_EQ(SCORE, 0);
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 1);
  // A score of 0 leaves ANN first, yet the player takes the free entry with one game counted.
  EXPECT_EQ(read("Zorvane.ply"), LINES({"ANN", "10", "1", "KIM PARKER", "0", "1"}));
}

// The letter and the Enter key come while the second digit is awaited. The 2 typed after them must
// land in the second place, column 12, with the third still a block.
TEST_F(GameFlow, QuitInsideAGameLeavesNoTraceAndWrongKeysAskForTheSameDigitAgain) {
  const std::string before = read("Zorvane.ply");
  SCRIPT = {
      {nullptr, KEYS("3")},
      {nullptr, KEYS("1")},
      {nullptr, KEYS("a")},
      {[] {
         EXPECT_TRUE(ON_SCREEN(56, 3, "Q = Quit"));
         EXPECT_TRUE(ON_SCREEN(55, 3, " Q = Quit  "));
         EXPECT_TRUE(ON_SCREEN(59, 2, "\xAE \xAF"));
       },
       KEYS("\r")},
      {nullptr, KEYS("2")},
      {[] {
         EXPECT_TRUE(ON_SCREEN(8, 6, " 1 "));
         EXPECT_TRUE(ON_SCREEN(12, 6, " 2 "));
         EXPECT_TRUE(ON_SCREEN(16, 6, "\xDC\xDC"));
       },
       KEYS("q")},
  };
  ASK_HOW_MANY();
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 0);
  EXPECT_EQ(SCORE, 0);
  // Quitting must leave the player file byte for byte as it was, and no bulletin is written.
  EXPECT_EQ(read("Zorvane.ply"), before);
  EXPECT_FALSE(has("ZV.BLT"));
}

TEST_F(GameFlow, WrongMenuKeysAreRefusedInPlaceAndLowerCaseChoicesWork) {
  // The looks check the menu's own rows, so it is drawn before ASK_HOW_MANY starts reading keys.
  DRAW_MENU();
  SCRIPT.push_back({nullptr, KEYS("7")});
  // Each look checks the refusal of the key before it, beginning with the 7. The last one, 0, has
  // no look of its own; that the s after it still works shows the prompt stayed open.
  for (const char* k : {"1", "2", "9", "z", "\r", "0"}) {
    SCRIPT.push_back({[] {
                        EXPECT_TRUE(ON_SCREEN(43, 18, " \xAF" "  " "          "));
                        EXPECT_TRUE(ON_SCREEN(13, 8, "\xBA  TO CHOOSE"));
                      },
                      KEYS(k)});
  }
  SCRIPT.push_back({nullptr, KEYS("s")});
  SCRIPT.push_back({[] { EXPECT_TRUE(ON_SCREEN(24, 18, "3 digit game - 0 bonus points")); }, KEYS("x")});
  ASK_HOW_MANY();
  SCRIPT = {{nullptr, KEYS("h")},
            {[] {
               EXPECT_TRUE(ON_SCREEN(25, 20, "Your Ranking is # 2"));
               EXPECT_TRUE(ON_SCREEN(1, 10, "              1.  ANN"));
               EXPECT_TRUE(ON_SCREEN(1, 11, "              2.  KIM PARKER"));
             },
             KEYS("x")}};
  ASK_HOW_MANY();
}

// The 6 only dismisses the notice. Were it taken as a level, DIGITS would become 6 instead of
// keeping the 0 it has after the reset.
TEST_F(GameFlow, WithTheDaysGamesUsedUpALevelKeyShowsTheNoticeAndNoGame) {
  GAMES_ALLOWED = "1";
  CURRENT_PLAYER_GAMES = 1;
  SCRIPT = {{nullptr, KEYS("5")},
            {[] { EXPECT_TRUE(ON_SCREEN(12, 10, "Sorry, you have played all your allotted games for today.")); },
             KEYS("6")}};
  ASK_HOW_MANY();
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 1);
  EXPECT_EQ(DIGITS, 0);
}

// The menu prompt warns whenever fewer than five minutes are left, the guess prompt only at
// exactly five. The pending 7 answers the prompt at once, and CH shows that the warning did not
// swallow it.
TEST_F(GameFlow, TheFiveMinuteWarningComesOnceAtTheRightPrompts) {
  struct CASE { bool game_key; int left; bool warned; };
  const CASE cases[] = {{false, 4, true}, {false, 5, false}, {false, 1, true},
                        {true, 5, true},  {true, 4, false},  {true, 6, false}};
  for (const CASE& c : cases) {
    WARNED = false;
    MINUTES(c.left);
    PENDING_KEYS = "7";
    if (c.game_key)
      PUT_GUESS();
    else
      GO_PROMPT();
    EXPECT_EQ(WARNED, c.warned) << c.game_key << " " << c.left;
    EXPECT_EQ(CH, '7');
  }
  // Once warned, never again: the row stays as it was.
  WARNED = true;
  // Three minutes would bring the warning at this prompt if WARNED were still false; the marker on
  // row 22 would then be overwritten.
  MINUTES(3);
  CENTER_LINE("marker", 22);
  PENDING_KEYS = "1";
  GO_PROMPT();
  EXPECT_TRUE(ON_SCREEN(37, 22, "marker"));
}

// EXPECT_EXIT runs its statement in a child process, so the exit of the first prompt leaves this
// process and its zero minutes in place for the second.
TEST_F(GameFlow, NoTimeLeftEndsTheProgramWithoutWaitingForAKey) {
  MINUTES(0);
  EXPECT_EXIT(GO_PROMPT(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(PUT_GUESS(), ::testing::ExitedWithCode(0), "");
}

TEST_F(GameFlow, ACallerMarkedForDisconnectionEndsTheGameAtOnce) {
  // The session still has its 120 minutes, so it is this flag and not the clock that ends the
  // program.
  DUMP_USER = true;
  EXPECT_EXIT(PUT_GUESS(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ASK1(), ::testing::ExitedWithCode(0), "");
}

TEST_F(GameFlow, LocalPlayAlwaysPassesTheAnsiTest) {
  // LOCAL is set by the fixture; starting from false shows that MAYBE_SORRY itself turns GRAPHICS
  // on.
  GRAPHICS = false;
  MAYBE_SORRY();
  EXPECT_TRUE(GRAPHICS);
}

TEST_F(GameFlow, QuitAtTheMenuShowsTheLogoffScreenAndEndsTheRun) {
  BBS_NAME = "The Code Cellar";
  // Set before EXPECT_EXIT so that the child process starts with the key already waiting and needs
  // no script.
  PENDING_KEYS = "Q";
  EXPECT_EXIT(ASK_HOW_MANY(), ::testing::ExitedWithCode(0), "");
}
