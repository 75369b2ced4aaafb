// --scores: the shared player file read and ranked as the game does, shown as text and JSON.
#include "server/scores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game/reset.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "support/reset.h"

namespace {

// Runs the score report on a player file written to a temporary directory, from reading and
// ranking to the text and JSON output. Setup enters that directory and resets the support and game
// state, so each test starts without a file. READ_SCORES fills the rows that both formatters then
// print.
struct ScoresDir : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zvscoresXXXXXX";
    dir = mkdtemp(tmpl);
    // READ_SCORES takes no path, so the process must stand where write_ply puts the file.
    if (chdir(dir.c_str()) != 0) std::abort();
    static char prog[] = "zorvane-server";
    char* argv0[] = {prog, nullptr};
    pc_startup_tool(1, argv0);
    reset_support_state();
    reset_game_state();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Binary mode keeps the CRLF ends as given, and the temporary stream closes with the statement,
  // so the file is complete before it is read.
  void write_ply(const std::string& bytes) { std::ofstream(dir + "/Zorvane.ply", std::ios::binary) << bytes; }
};

TEST_F(ScoresDir, RankedBoardsSplitOffPlaceholdersLeftOut) {
  // Out of order as a hand-edited file may be; the game ranks it.
  write_ply("Kim Parker (SYN)\r\n12\r\n1\r\nKIM PARKER (MYS)\r\n30\r\n2\r\nNOBODY YET\r\n0\r\n0\r\n"
            "J\x81RGEN \"JR\" (ENI)\r\n7\r\n1\r\nLOCAL HERO\r\n5\r\n3\r\n");
  std::vector<SCORE_ROW> rows;
  ASSERT_TRUE(READ_SCORES(rows));
  ASSERT_EQ(rows.size(), 4u);
  // Byte 0x81 comes out as two UTF-8 bytes but is padded as one character, which keeps the Board
  // column straight.
  EXPECT_EQ(SCORES_TEXT(rows),
            "Rank  Name                       Board     Score  Games\n"
            "   1  KIM PARKER                 MYS          30      2\n"
            "   2  KIM PARKER                 SYN          12      1\n"
            "   3  J\xC3\xBCRGEN \"JR\"                ENI           7      1\n"
            "   4  LOCAL HERO                 -             5      3\n");
  // A player without a tag has null here, not the dash of the text table, and quotes in names are
  // escaped.
  EXPECT_EQ(SCORES_JSON(rows),
            "[\n"
            " {\"rank\": 1, \"name\": \"KIM PARKER\", \"board\": \"MYS\", \"score\": 30, \"games\": 2},\n"
            " {\"rank\": 2, \"name\": \"KIM PARKER\", \"board\": \"SYN\", \"score\": 12, \"games\": 1},\n"
            " {\"rank\": 3, \"name\": \"J\xC3\xBCRGEN \\\"JR\\\"\", \"board\": \"ENI\", \"score\": 7, \"games\": 1},\n"
            " {\"rank\": 4, \"name\": \"LOCAL HERO\", \"board\": null, \"score\": 5, \"games\": 3}\n"
            "]\n");
}

TEST_F(ScoresDir, AFreshTableIsEmptyAndNoFileIsAnError) {
  std::vector<SCORE_ROW> rows;
  // This must run before write_ply: a missing file returns false, while a table of placeholders
  // returns true with no rows.
  EXPECT_FALSE(READ_SCORES(rows));
  std::string fresh;
  for (int i = 0; i < 10; ++i) fresh += "NOBODY YET\r\n0\r\n0\r\n";
  write_ply(fresh);
  ASSERT_TRUE(READ_SCORES(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(SCORES_JSON(rows), "[]\n");
}

}  // namespace
