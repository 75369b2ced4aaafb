// The high-score lines, the bulletin and the end-of-game step.
#include "game/scores.h"

#include "door/errtrap.h"
#include "game/players.h"
#include "game_fixture.h"

#include <algorithm>

using gametest::GameDir;
using gametest::LINES;

namespace {

// Gives these tests the GameDir fixture, whose directory holds the player file, the bulletin and
// the error file they read back.
class HighScores : public GameDir {};

std::string DOTS(int n) { return std::string(size_t(n), '.'); }

}  // namespace

// A line is 14 blanks, a four-character rank field ("1.  " or "10. ") and 32 characters of name
// and dots, so the score begins at offset 50. MARY JONES has 10 characters and takes 22 dots; a
// 25-character name still leaves 7.
TEST(RankLine, NameFromColumn19DotsToColumn50ScoreFromColumn51) {
  struct CASE { int rank; const char* name; const char* score; std::string want; };
  const std::string pad(14, ' ');
  const CASE cases[] = {
      {1, "MARY JONES", "14", pad + "1.  MARY JONES" + DOTS(22) + "14"},
      {9, "A", "9999", pad + "9.  A" + DOTS(31) + "9999"},
      {10, "BOB SMITH", "3", pad + "10. BOB SMITH" + DOTS(23) + "3"},
      {4, "ABCDEFGHIJKLMNOPQRSTUVWXY", "120", pad + "4.  ABCDEFGHIJKLMNOPQRSTUVWXY" + DOTS(7) + "120"},
      {3, "", "", pad + "3.  " + DOTS(32)},
      {10, "", "", pad + "10. " + DOTS(32)},
  };
  for (const CASE& c : cases) {
    std::string line = RANK_LINE(c.rank, c.name, c.score).str();
    EXPECT_EQ(line, c.want) << c.rank << " " << c.name;
    if (*c.name) {
      // The columns in the test's name count from 1 and substr counts from 0, hence 18 for column
      // 19 and 50 for column 51.
      EXPECT_EQ(line.substr(18, std::string(c.name).size()), c.name);
      EXPECT_EQ(line.substr(50), c.score);
    }
  }
}

TEST_F(HighScores, HeaderLinesCarryTheDateAndTheRanksFollowTheTable) {
  // The date line prints the current date, so the clock is fixed before GET_HI_SCORES builds it.
  pc_clock_use_manual({1991, 7, 4, 4}, {12, 0, 0, 0});
  TABLE({{"ANN", "30", "1"}, {"KIM", "12", "2"}, {"BOB", "4", "0"}, {"NOBODY YET", "0", "0"},
         {"NOBODY YET", "0", "0"}, {"NOBODY YET", "0", "0"}, {"NOBODY YET", "0", "0"},
         {"NOBODY YET", "0", "0"}, {"NOBODY YET", "0", "0"}, {"NOBODY YET", "0", "0"}});
  CURRENT_PLAYER = "KIM";
  GET_HI_SCORES();
  const std::string sp21(21, ' '), sp23(23, ' ');
  EXPECT_EQ(HISCORES[1].str(), sp21 + "\xDA\xC4\xBF" + sp21 + "\xDA\xC4\xBF");
  EXPECT_EQ(HISCORES[2].str(), sp21 + "\xC0\xC4\xC5" + std::string(21, '\xC4') + "\xC5\xC4\xD9");
  EXPECT_EQ(HISCORES[3].str(), sp23 + "\xB3 Z  O  R  V  A  N  E \xB3");
  EXPECT_EQ(HISCORES[3].length(), 23 + 23);
  EXPECT_EQ(HISCORES[4].str(), sp23 + "\xC6" + std::string(21, '\xCD') + "\xB5");
  EXPECT_EQ(HISCORES[5].str(), sp23 + "\xB3H i g h   S c o r e s\xB3");
  EXPECT_EQ(HISCORES[6].str(), sp21 + "\xDA\xC4\xC5" + std::string(21, '\xC4') + "\xC5\xC4\xBF");
  EXPECT_EQ(HISCORES[8].str(), "             \xB3 NAME \xB3      as of 07-04-91       \xB3SCORE\xB3");
  EXPECT_EQ(HISCORES[8].length(), 55);
  EXPECT_EQ(HISCORES[7].length(), 55);
  EXPECT_EQ(HISCORES[9].length(), 55);
  // Nine header lines come first, so rank n stands in HISCORES[9 + n] and rank 10 in HISCORES[19].
  EXPECT_EQ(HISCORES[10], RANK_LINE(1, "ANN", "30"));
  EXPECT_EQ(HISCORES[12], RANK_LINE(3, "BOB", "4"));
  for (int n = 4; n <= 10; ++n) EXPECT_EQ(HISCORES[9 + n], RANK_LINE(n, "NOBODY YET", "0")) << n;
  // Only the name was set above; building the lines ranks the table and finds KIM's number again.
  EXPECT_EQ(CURRENT_PLAYER_NUM, 2);
}

// With two entries in the table, ranks 3 to 10 must come out with an empty name and score, not
// with text left from elsewhere.
TEST_F(HighScores, MissingRanksShowOnlyTheirNumberAndDots) {
  TABLE({{"ANN", "30", "1"}, {"KIM", "12", "2"}});
  CURRENT_PLAYER = "KIM";
  GET_HI_SCORES();
  for (int n = 3; n <= 10; ++n) EXPECT_EQ(HISCORES[9 + n], RANK_LINE(n, "", "")) << n;
}

TEST_F(HighScores, AFinishedGameRewritesTheBulletinAndThePlayerFileInItsNewOrder) {
  pc_clock_use_manual({2026, 12, 21, 1}, {20, 15, 0, 0});
  write("Zorvane.ply", LINES({"ANN", "10", "1", "KIM PARKER", "8", "2", "NOBODY YET", "0", "0"}));
  BULLETIN_FILE_NAME = "ZVBULL.TXT";
  // Reading the file loads the caller's stored score of 8 into SCORE, so the new result has to be
  // set after this call.
  GET_PLAYER_FILE();
  ASSERT_EQ(CURRENT_PLAYER_NUM, 2);
  SCORE = 19;
  CURRENT_PLAYER_GAMES = 3;
  MAKE_HI_SCORE_BUL();
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  EXPECT_EQ(read("Zorvane.ply"), LINES({"KIM PARKER", "19", "3", "ANN", "10", "1", "NOBODY YET", "0", "0"}));
  std::vector<std::string> bulletin;
  // HISCORES counts from 1 and this vector from 0: bulletin[7] is the date line HISCORES[8], and
  // bulletin[9] is rank 1.
  for (int k = 1; k <= 19; ++k) bulletin.push_back(HISCORES[k].str());
  EXPECT_EQ(read("ZVBULL.TXT"), LINES(bulletin));
  EXPECT_NE(bulletin[7].find("as of 12-21-26"), std::string::npos);
  EXPECT_EQ(bulletin[9], RANK_LINE(1, "KIM PARKER", "19").str());
  EXPECT_EQ(bulletin[10], RANK_LINE(2, "ANN", "10").str());
  // The bulletin is plain text, so no escape character may get into it.
  EXPECT_EQ(read("ZVBULL.TXT").find('\x1b'), std::string::npos);
}

TEST_F(HighScores, NoBulletinPathMeansNoBulletinButThePlayerFileIsWritten) {
  write("Zorvane.ply", RESET_FILE());
  GET_PLAYER_FILE();
  SCORE = 1;
  CURRENT_PLAYER_GAMES = 1;
  MAKE_HI_SCORE_BUL();
  // rfind with position 0 tests whether the file starts with this text: one point lifts the caller
  // above the nine placeholders.
  EXPECT_EQ(read("Zorvane.ply").rfind("KIM PARKER\r\n1\r\n1\r\n", 0), 0u);
  // Nothing but the player file and the writers' lock file.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Zorvane.lck", "Zorvane.ply"}));
}

TEST_F(HighScores, ABulletinPathThatCannotBeCreatedEndsThroughTheFatalPath) {
  write("Zorvane.ply", RESET_FILE());
  GET_PLAYER_FILE();
  BULLETIN_FILE_NAME = "NOSUCHDIR\\ZV.BLT";
  SCORE = 5;
  CURRENT_PLAYER_GAMES = 1;
  // The handler goes in before EXPECT_EXIT so that the child process inherits it and a run-time
  // error there ends with code 99.
  INSTALL_ERROR_HANDLER();
  EXPECT_EXIT(MAKE_HI_SCORE_BUL(), ::testing::ExitedWithCode(99), "");
  // The child's changes to variables are lost to this process, but the files it wrote stay in the
  // directory and can be checked here.
  EXPECT_TRUE(has("$door.err"));
  // the run-time error names the file and why this account cannot make it
  std::string err = read("$door.err");
  EXPECT_NE(err.find("Runtime error: 3 PC="), std::string::npos) << err;
  EXPECT_NE(err.find(" writing NOSUCHDIR\\ZV.BLT: its directory does not exist"), std::string::npos) << err;
  // The bulletin is still written first, but its failure no longer costs the caller's result.
  EXPECT_EQ(read("Zorvane.ply").rfind("KIM PARKER\r\n5\r\n1\r\n", 0), 0u) << read("Zorvane.ply");
}
