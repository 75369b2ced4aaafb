// The player file: reading it, finding or adding the caller, ranking, and writing it back.
#include "game/players.h"

#include "game/scores.h"
#include "game_fixture.h"

using gametest::GameDir;
using gametest::LINES;

namespace {

class PlayerFile : public GameDir {};

}  // namespace

TEST_F(PlayerFile, TheFirstCallerAfterAResetTakesTheTenthEntryAndStandsFirst) {
  write("Zorvane.ply", RESET_FILE());
  GET_PLAYER_FILE();
  EXPECT_EQ(TOT_NUM_PLAYERS, 10);
  EXPECT_EQ(CURRENT_PLAYER, "KIM PARKER");
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  EXPECT_EQ(SCORE, 0);
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 0);
  std::vector<std::string> want(10, "NOBODY YET");
  want[0] = "KIM PARKER";
  EXPECT_EQ(NAMES(), want);
  // Reading never writes.
  EXPECT_EQ(read("Zorvane.ply"), RESET_FILE());
  EXPECT_EQ(SAVED_COUNT, 10);
}

TEST_F(PlayerFile, ANewCallerIsAddedAtTheEndWhenEveryEntryIsReal) {
  write("Zorvane.ply", LINES({"MARY JONES", "14", "2", "BOB SMITH", "3", "1"}));
  GET_PLAYER_FILE();
  EXPECT_EQ(TOT_NUM_PLAYERS, 3);
  EXPECT_EQ(NAMES(), (std::vector<std::string>{"MARY JONES", "BOB SMITH", "KIM PARKER"}));
  EXPECT_EQ(CURRENT_PLAYER_NUM, 3);
  EXPECT_EQ(ALL_PLAYER_SCORES[3], "0");
  EXPECT_EQ(ALL_PLAYER_GAMES[3], "0");
}

TEST_F(PlayerFile, AnEmptyFileIsAnEmptyTable) {
  write("Zorvane.ply", "");
  GET_PLAYER_FILE();
  EXPECT_EQ(TOT_NUM_PLAYERS, 1);
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  EXPECT_EQ(ALL_PLAYER_NAMES[1], "KIM PARKER");
}

TEST_F(PlayerFile, NamesMatchAfterCapitalsButSpacesCount) {
  struct CASE { const char* login; int num; int score; bool added; };
  const CASE cases[] = {
      {"mary jones", 2, 14, false},
      {"MARY JONES", 2, 14, false},
      {"Mary  Jones", 3, 7, false},   // the entry with two spaces
      {"MARY JONES ", 0, 0, true},    // a trailing blank is another name
  };
  for (const CASE& c : cases) {
    INIT_GAMEFLOW();
    write("Zorvane.ply", LINES({"BOB SMITH", "20", "0", "mary jones", "14", "2", "MARY  JONES", "7", "1"}));
    USERNAME = c.login;
    GET_PLAYER_FILE();
    if (c.added) {
      EXPECT_EQ(TOT_NUM_PLAYERS, 4) << c.login;
      EXPECT_EQ(SCORE, 0) << c.login;
    } else {
      EXPECT_EQ(TOT_NUM_PLAYERS, 3) << c.login;
      EXPECT_EQ(CURRENT_PLAYER_NUM, c.num) << c.login;
      EXPECT_EQ(SCORE, c.score) << c.login;
    }
    // Names are held in capitals whatever the file had.
    EXPECT_EQ(ALL_PLAYER_NAMES[2], "MARY JONES");
  }
}

TEST_F(PlayerFile, AReturningCallerKeepsThePlaceTheFileGivesAndTheLastEqualEntryCounts) {
  // Not ranked at start-up: the file's order stands, even when it is out of order.
  write("Zorvane.ply", LINES({"BOB SMITH", "2", "0", "KIM PARKER", "5", "3", "ANN LEE", "9", "0",
                              "KIM PARKER", "8", "1"}));
  GET_PLAYER_FILE();
  EXPECT_EQ(CURRENT_PLAYER_NUM, 4);
  EXPECT_EQ(SCORE, 8);
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 1);
  EXPECT_EQ(NAMES()[0], "BOB SMITH");
}

TEST_F(PlayerFile, MalformedLinesAreReadByTheirDigitsAndFieldsAreCutToTheirWidths) {
  write("Zorvane.ply", "KIM PARKER\r\n1a2\r\nx3y\r\n" + std::string(40, 'Z') + "\r\n123456\r\n98765\r\nLAST");
  GET_PLAYER_FILE();
  EXPECT_EQ(SCORE, 12);
  EXPECT_EQ(CURRENT_PLAYER_GAMES, 3);
  ASSERT_EQ(TOT_NUM_PLAYERS, 3);
  EXPECT_EQ(ALL_PLAYER_NAMES[2], std::string(25, 'Z'));
  EXPECT_EQ(ALL_PLAYER_SCORES[2], "1234");
  EXPECT_EQ(ALL_PLAYER_GAMES[2], "987");
  // A file that ends inside an entry gives it empty fields.
  EXPECT_EQ(ALL_PLAYER_NAMES[3], "LAST");
  EXPECT_EQ(ALL_PLAYER_SCORES[3], "");
  EXPECT_EQ(ALL_PLAYER_GAMES[3], "");
}

TEST_F(PlayerFile, ACallerNamedLikeThePlaceholderIsTreatedAsOneByTheRanking) {
  write("Zorvane.ply", LINES({"BOB SMITH", "3", "0", "NOBODY YET", "0", "0"}));
  USERNAME = "nobody yet";
  GET_PLAYER_FILE();
  EXPECT_EQ(CURRENT_PLAYER, "NOBODY YET");
  EXPECT_EQ(CURRENT_PLAYER_NUM, 2);
  SCORE = 11;
  CURRENT_PLAYER_GAMES = 1;
  MAKE_HI_SCORE_BUL();
  // The ranking gives every placeholder 0 points, this caller's too.
  EXPECT_EQ(read("Zorvane.ply"), LINES({"BOB SMITH", "3", "0", "NOBODY YET", "0", "0"}));
}

TEST_F(PlayerFile, RankingSortsByScoreKeepsTiesInPlaceAndSinksPlaceholders) {
  TABLE({{"NOBODY YET", "0", "0"}, {"ANN", "5", "1"}, {"KIM", "7", "2"}, {"BOB", "0", "0"},
         {"NOBODY YET", "0", "0"}, {"CAL", "7", "1"}, {"DEE", "0", "3"}});
  CURRENT_PLAYER = "KIM";
  BACKUP_SCORES();
  RANK_PLAYERS();
  EXPECT_EQ(NAMES(), (std::vector<std::string>{"KIM", "CAL", "ANN", "BOB", "DEE", "NOBODY YET",
                                               "NOBODY YET"}));
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);

  // A tie does not pass the player above; one point more does.
  ALL_PLAYER_SCORES[3] = "7";  // ANN ties CAL and KIM
  CURRENT_PLAYER = "ANN";
  BACKUP_SCORES();
  RANK_PLAYERS();
  EXPECT_EQ(CURRENT_PLAYER_NUM, 3);
  ALL_PLAYER_SCORES[3] = "8";
  RANK_PLAYERS();
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  EXPECT_EQ(NAMES()[0], "ANN");
  EXPECT_EQ(NAMES()[1], "KIM");
}

TEST_F(PlayerFile, OtherPlayersGetTheirValuesBackFromTheBackup) {
  TABLE({{"ANN", "5", "1"}, {"KIM", "3", "2"}});
  CURRENT_PLAYER = "KIM";
  BACKUP_SCORES();
  ALL_PLAYER_SCORES[1] = "1";   // a stray change to someone else's entry
  ALL_PLAYER_GAMES[1] = "9";
  ALL_PLAYER_SCORES[2] = "6";   // the caller's own result stays
  RANK_PLAYERS();
  EXPECT_EQ(NAMES(), (std::vector<std::string>{"KIM", "ANN"}));
  EXPECT_EQ(ALL_PLAYER_SCORES[1], "6");
  EXPECT_EQ(ALL_PLAYER_SCORES[2], "5");
  EXPECT_EQ(ALL_PLAYER_GAMES[2], "1");
}

TEST_F(PlayerFile, APlaceholderBeyondTheTopTenStaysWhereTheScoresPutIt) {
  // Placeholders sink only when one stands among the first ten.
  std::vector<std::vector<std::string>> t;
  for (int i = 0; i < 11; ++i) t.push_back({"P" + std::to_string(i), std::to_string(20 - i), "0"});
  t.push_back({"NOBODY YET", "0", "0"});
  t.push_back({"LOW", "0", "0"});
  TABLE(t);
  CURRENT_PLAYER = "P0";
  RANK_PLAYERS();
  EXPECT_EQ(NAMES()[11], "NOBODY YET");
  EXPECT_EQ(NAMES()[12], "LOW");
}

TEST_F(PlayerFile, WritingGivesThreeLinesPerEntryAsHeld) {
  TABLE({{"MARY JONES", "14", "2"}, {"NOBODY YET", "0", "0"}});
  WRITE_PLAYER_FILE();
  EXPECT_EQ(read("Zorvane.ply"), "MARY JONES\r\n14\r\n2\r\nNOBODY YET\r\n0\r\n0\r\n");
}

TEST_F(PlayerFile, AFullTableKeepsAHundredAndANewCallerTakesTheLowestEntry) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 105; ++i) {
    lines.push_back("PLAYER " + std::to_string(i));
    lines.push_back(std::to_string(i <= 100 ? 300 - i : 50));
    lines.push_back("1");
  }
  write("Zorvane.ply", LINES(lines));
  GET_PLAYER_FILE();
  EXPECT_EQ(TOT_NUM_PLAYERS, MAX_PLAYERS);
  // Entries past the hundredth are left out; the lowest of the hundred gives way.
  for (int i = 1; i <= 100; ++i) {
    if (ALL_PLAYER_NAMES[i] == "KIM PARKER") continue;
    EXPECT_NE(ALL_PLAYER_NAMES[i], "PLAYER 100");
  }
  EXPECT_EQ(ALL_PLAYER_NAMES[CURRENT_PLAYER_NUM], "KIM PARKER");
  EXPECT_EQ(CURRENT_PLAYER_NUM, 100);
  EXPECT_EQ(ALL_PLAYER_NAMES[99], "PLAYER 99");

  // The caller plays on; the file written afterwards holds the hundred.
  SCORE = 500;
  CURRENT_PLAYER_GAMES = 1;
  MAKE_HI_SCORE_BUL();
  EXPECT_EQ(CURRENT_PLAYER_NUM, 1);
  std::string file = read("Zorvane.ply");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 300);
  EXPECT_EQ(file.rfind("KIM PARKER\r\n500\r\n1\r\n", 0), 0u);
  EXPECT_EQ(file.find("PLAYER 100\r\n"), std::string::npos);
}
