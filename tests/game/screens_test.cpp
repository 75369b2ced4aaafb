// The game's screens as the local screen shows them.
#include "game/screens.h"

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "game/engine.h"
#include "game_fixture.h"
#include "terminal/ansicolr.h"

using gametest::GameDir;

namespace {

// Each test starts from a cleared screen, so text found, or blanks found, come from the drawing
// under test.
class Screens : public GameDir {
 protected:
  void SetUp() override {
    GameDir::SetUp();
    CLEAR_SCREEN();
  }
  // Every cell of the rectangle, outside the given columns and rows, is blank.
  static bool BLANK_OUTSIDE(int row1, int row2, int col1, int col2) {
    // Rows and columns count from 1. Only rows row1 to row2 are examined, so text on other rows
    // does not affect the result.
    for (int r = row1; r <= row2; ++r) {
      std::string t = SCREEN_ROW(r);
      for (int c = 1; c <= 80; ++c)
        if ((c < col1 || c > col2) && t[size_t(c - 1)] != ' ') return false;
    }
    return true;
  }
};

constexpr uint8_t LOGO_ATTR = 0x19;  // bright blue on blue

// Whether every escape sequence in PIECE is whole: ESC, '[', parameters, a final character.
bool SEQUENCES_WHOLE(const std::string& piece) {
  // For ESC[1;34m at index 0 the search starts at index 2, passes the parameters and stops at the
  // m, index 6. Running off the end of the piece instead means the sequence was cut.
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != '\x1b') continue;
    if (i + 1 >= piece.size() || piece[i + 1] != '[') return false;
    size_t j = i + 2;
    while (j < piece.size() && !(piece[j] >= 0x40 && piece[j] <= 0x7e)) ++j;
    if (j >= piece.size()) return false;
    // The loop's own increment then steps past the final character, so the scan resumes in the
    // text behind the sequence.
    i = j;
  }
  return true;
}

}  // namespace

TEST(CenterLine, StartColumnTakesHalfTheLengthOffForty) {
  struct CASE { int length, column; };
  const CASE cases[] = {{17, 32}, {0, 40}, {1, 40}, {2, 39}, {19, 31}, {77, 2},
                        {78, 1}, {79, 1}, {80, 1}, {81, 1}, {200, 1}};
  // The cases follow 40 minus half the length, rounded down, and never less than 1. Length 17
  // gives 40 - 8 = 32, length 77 gives 40 - 38 = 2, and length 80 would give 0 and is held at 1.
  for (const CASE& c : cases) EXPECT_EQ(CENTER_COLUMN(c.length), c.column) << c.length;
}

TEST_F(Screens, FixedScreensGoOutInTheSameWholePiecesEveryTime) {
  // The capture file holds "@@", the piece and a line end for each DISP of 3 or more
  // characters, which all of these are. Every piece is one DISP call, and so one check of the
  // sysop's keyboard: their number is part of the screen. The local display is off, so that
  // the cursor stays home and DISP's own cut at the right edge of the bottom rows stays out.
  struct CASE { const char* name; void (*draw)(); int pieces; };
  const CASE cases[] = {
      {"title", SHOW_TITLE_LOGO, 4},
      {"credit", SHOW_CREDIT_LINE, 1},
      {"board", SHOW_GRID, 8},
      {"menu", DRAW_MENU, 10},
      {"scoring", HOW_SCORES_ARE_FIGURED, 12},
  };
  setenv("CAP", "ON", 1);
  PCBSYS.DISPLAY.put(" 0");
  JOURNAL_FILE = std::string_view(path("CAPTURE.OUT"));
  // Draws one screen into a capture file of its own and splits that file into pieces. The capture
  // is closed before it is read, so that all of it is in the file.
  auto pieces = [&](void (*draw)()) {
    OPEN_CAPTURE();
    draw();
    CLOSE_CAPTURE();
    std::string all = read("CAPTURE.OUT");
    // The file is removed so that the next drawing cannot be mixed with this one.
    std::filesystem::remove(path("CAPTURE.OUT"));
    std::vector<std::string> v;
    size_t at = 0;
    // For "@@abc" and a line end, end is 5, the piece is the 3 characters from index 2, and at
    // moves to 7. A line end inside a piece would leave at on something other than "@@" and fail
    // the marker check.
    while (at < all.size()) {
      EXPECT_EQ(all.compare(at, 2, "@@"), 0) << at;
      size_t end = all.find("\r\n", at);
      // Without this break a missing line end would leave at without a valid next position.
      if (end == std::string::npos) break;
      v.push_back(all.substr(at + 2, end - at - 2));
      at = end + 2;
    }
    return v;
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> first = pieces(c.draw);
    EXPECT_EQ(int(first.size()), c.pieces);
    for (const std::string& p : first) {
      // The size limit applies to the piece with its escape sequences, not just to the visible
      // text.
      EXPECT_LE(p.size(), 240u);
      EXPECT_TRUE(SEQUENCES_WHOLE(p)) << p;
    }
    // The second drawing must match piece by piece, not only in number, so a screen whose output
    // depends on what was drawn before fails here.
    EXPECT_EQ(pieces(c.draw), first) << "drawn again";
  }
  // The environment belongs to the whole process, so the setting would otherwise carry over into
  // later tests.
  unsetenv("CAP");
}

TEST_F(Screens, CenteredLinesLandWhereTheyShould) {
  CENTER_LINE("5 Minutes Left!!!", 22);
  EXPECT_TRUE(ON_SCREEN(32, 22, "5 Minutes Left!!!"));
  // 90 characters are wider than the screen, so the line starts in column 1 and fills all 80
  // columns of its row.
  std::string wide(90, 'W');
  CENTER_LINE(wide, 5);
  EXPECT_EQ(SCREEN_ROW(5), std::string(80, 'W'));
}

TEST_F(Screens, TheWinnersBoxGrowsOutOfTheCentreToItsFullWidth) {
  FIRST_NAME = "abcdefghijklmnopqrst";  // 20 characters
  CONGRATS();
  const std::string mid = "\xBA -=< CONGRATULATIONS, ABCDEFGHIJKLMNOPQRST!!! >=- \xBA";
  // The fixed text takes 32 columns and the 20-letter name makes 52, which places the box in
  // columns 14 to 65. The name is given in lower case and must appear in capitals.
  ASSERT_EQ(mid.size(), 52u);
  EXPECT_TRUE(ON_SCREEN(14, 11, "\xC9" + std::string(50, '\xCD') + "\xBB"));
  EXPECT_TRUE(ON_SCREEN(14, 12, mid));
  EXPECT_TRUE(ON_SCREEN(14, 13, "\xC8" + std::string(50, '\xCD') + "\xBC"));
  EXPECT_TRUE(BLANK_OUTSIDE(11, 13, 14, 65));
}

TEST_F(Screens, ExpandWritesPiecesFromTheMiddleOutwards) {
  EXPAND3("abcde", "fghij", "klmno");
  EXPECT_TRUE(ON_SCREEN(38, 11, "abcde"));
  EXPECT_TRUE(ON_SCREEN(38, 12, "fghij"));
  EXPECT_TRUE(ON_SCREEN(38, 13, "klmno"));
  // Five characters start at 40 - 2 = 38 and end at 42; anything left beside them by the growing
  // steps would show up here.
  EXPECT_TRUE(BLANK_OUTSIDE(11, 13, 38, 42));
}

TEST_F(Screens, TheBoardHasItsFrameLabelsAndLogoInPlace) {
  SET_LEVEL('6');
  SHOW_GRID();
  EXPECT_TRUE(ON_SCREEN(1, 1, "Time Left:"));
  EXPECT_TRUE(ON_SCREEN(1, 2, "Your Rank:"));
  EXPECT_TRUE(ON_SCREEN(1, 3, "Your Score:"));
  EXPECT_TRUE(ON_SCREEN(28, 1, "\xD5\xCD\xCD\xCD\xCD\xCDSECRET NUMBERS\xCD\xCD\xCD\xCD\xCD\xB8"));
  EXPECT_TRUE(ON_SCREEN(28, 2, "\xC6" + std::string(24, '\xCD') + "\xB5"));
  EXPECT_TRUE(ON_SCREEN(28, 3, "\xB3"));
  EXPECT_TRUE(ON_SCREEN(53, 3, "\xB3"));
  EXPECT_TRUE(ON_SCREEN(56, 1, "Your Guess"));
  EXPECT_TRUE(ON_SCREEN(59, 2, "\xAE \xAF"));
  std::string top = SCREEN_ROW(4).substr(0, 68);
  for (int c = 1; c <= 68; ++c) {
    // The top edge has corners at 1 and 68, branches down at 25 and 45 for the column dividers,
    // and branches up at 28 and 53 where the sides of the secret-number box meet it.
    char want = c == 1 ? '\xD5' : c == 25 || c == 45 ? '\xD1' : c == 28 || c == 53 ? '\xCF' : c == 68 ? '\xB8' : '\xCD';
    EXPECT_EQ(top[size_t(c - 1)], want) << "row 4 column " << c;
  }
  EXPECT_TRUE(ON_SCREEN(4, 5, "ENTER YOUR GUESSES"));
  EXPECT_TRUE(ON_SCREEN(28, 5, "CORRECT NUMBERS"));
  EXPECT_TRUE(ON_SCREEN(49, 5, "CORRECT POSITIONS"));
  for (int row = 5; row <= 20; ++row)
    for (int c : {1, 25, 45, 68}) EXPECT_EQ(SCREEN_ROW(row)[size_t(c - 1)], '\xB3') << row << "," << c;
  std::string bottom = SCREEN_ROW(21).substr(0, 68);
  EXPECT_EQ(bottom, "\xD4" + std::string(23, '\xCD') + "\xCF" + std::string(19, '\xCD') + "\xCF" +
                        std::string(22, '\xCD') + "\xBE");
  // The board logo: two columns of block letters, bright blue on blue, nothing past column 79.
  int glyphs = 0;
  for (int row = 1; row <= 20; ++row) {
    std::string t = SCREEN_ROW(row);
    EXPECT_EQ(t[79], ' ') << row;
    // Index 73 is column 74, the gap between the two columns of letters, and index 79 is column
    // 80.
    EXPECT_EQ(t[73], ' ') << row;
    for (int c = 69; c <= 79; ++c) {
      unsigned char ch = static_cast<unsigned char>(t[size_t(c - 1)]);
      // These are the full, upper-half and lower-half blocks of code page 437. Other cells must be
      // blank, except row 1 from column 70, where the games count has its place.
      if (ch == 0xDB || ch == 0xDF || ch == 0xDC) {
        ++glyphs;
        EXPECT_EQ(ATTR_AT(c, row), LOGO_ATTR) << c << "," << row;
      } else if (!(row == 1 && c >= 70)) {
        EXPECT_EQ(ch, ' ') << c << "," << row;
      }
    }
  }
  // The colour check runs only on block cells, so an area without any logo would pass it; the
  // count rules that out.
  EXPECT_GT(glyphs, 7 * 8);
}

TEST_F(Screens, TheStatusBlockShowsOnlyTheCurrentValues) {
  PCBSYS.TIME_ON = int16_t(14 * 60 + 30);
  PCBSYS.TIME_LIMIT = 10;
  // The limit is corrected by the difference between the wanted 10 minutes and what MINUTES_LEFT
  // reports. If it reported 12, the limit would become 10 + 10 - 12 = 8. The assertion below
  // confirms the result before anything is drawn.
  PCBSYS.TIME_LIMIT = int16_t(PCBSYS.TIME_LIMIT + 10 - MINUTES_LEFT());
  ASSERT_EQ(MINUTES_LEFT(), 10);
  CURRENT_PLAYER_NUM = 12;
  SCORE = 345;
  CURRENT_PLAYER_GAMES = 2;
  SHOW_TIME();
  EXPECT_TRUE(ON_SCREEN(13, 1, "10 "));
  EXPECT_TRUE(ON_SCREEN(13, 2, "12 "));
  EXPECT_TRUE(ON_SCREEN(13, 3, "345 "));
  EXPECT_TRUE(ON_SCREEN(56, 3, "Q = Quit"));
  EXPECT_TRUE(ON_SCREEN(70, 1, "Games:"));
  EXPECT_TRUE(ON_SCREEN(78, 1, "2"));
  pc_clock_advance_ms(60000);
  ASSERT_EQ(MINUTES_LEFT(), 9);
  CURRENT_PLAYER_NUM = 3;
  SHOW_TIME();
  // The shorter values are written over 10 and 12, so the trailing blanks prove that the old
  // second digit was erased.
  EXPECT_TRUE(ON_SCREEN(13, 1, "9    "));
  EXPECT_TRUE(ON_SCREEN(13, 2, "3    "));
}

TEST_F(Screens, TheTitleLogoStaysInsideItsBoxInItsColours) {
  SHOW_TITLE_LOGO();
  // This covers the rows of the logo only, 1 to 5, and requires columns 1 to 14 and 62 to 80 to be
  // empty.
  EXPECT_TRUE(BLANK_OUTSIDE(1, 5, 15, 61));
  int glyphs = 0;
  for (int row = 1; row <= 4; ++row) {
    for (int c = 15; c <= 61; ++c) {
      unsigned char ch = static_cast<unsigned char>(SCREEN_ROW(row)[size_t(c - 1)]);
      if (ch != ' ') {
        ++glyphs;
        EXPECT_EQ(ATTR_AT(c, row), LOGO_ATTR) << c << "," << row;
      }
    }
  }
  EXPECT_GT(glyphs, 7 * 8);
  // The bottom row: black shading on the blue band.
  for (int c = 15; c <= 61; ++c) EXPECT_EQ(ATTR_AT(c, 5) & 0xF0, 0x10) << c;
  EXPECT_NE(SCREEN_ROW(5).find('\xDF'), std::string::npos);
  // The low four bits of an attribute are the foreground, 0 being black; the high four bits
  // checked above are the background, 1 being blue.
  EXPECT_EQ(ATTR_AT(16, 5) & 0x0F, 0x00);
}

TEST_F(Screens, TheMenuFramesItsOptions) {
  DRAW_MENU();
  // Two corners and 49 bars make 51 columns, so the right side of the frame stands in column 63.
  EXPECT_TRUE(ON_SCREEN(13, 7, "\xC9" + std::string(49, '\xCD') + "\xBB"));
  EXPECT_TRUE(ON_SCREEN(13, 8, "\xBA  TO CHOOSE A LEVEL ENTER THE LETTER NEXT TO IT  \xBA"));
  const char* options[] = {"3)  Series of 3 Numbers", "4)  Series of 4 Numbers", "5)  Series of 5 Numbers",
                           "6)  Series of 6 Numbers", "H)  View High Scores", "S)  How Scores Are Figured",
                           "Q)  Quit to the Board"};
  // The seven options take consecutive rows, from 10 for the three-number game to 16 for quitting.
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(ON_SCREEN(25, 10 + k, options[k])) << options[k];
  EXPECT_TRUE(ON_SCREEN(30, 18, "Your Choice \xAE \xAF"));
  EXPECT_TRUE(ON_SCREEN(13, 19, "\xC8" + std::string(49, '\xCD') + "\xBC"));
  for (int row = 9; row <= 18; ++row) {
    EXPECT_TRUE(ON_SCREEN(13, row, "\xBA")) << row;
    EXPECT_TRUE(ON_SCREEN(63, row, "\xBA")) << row;
  }
  // Keys bright yellow, the series length red, texts bright cyan, frame bright blue.
  EXPECT_EQ(ATTR_AT(25, 10), 0x0E);
  // The option text starts in column 25, so the series length, its 15th character, is in column
  // 39, and the word Series begins in column 29.
  EXPECT_EQ(ATTR_AT(39, 10), 0x0C);
  EXPECT_EQ(ATTR_AT(29, 10), 0x0B);
  EXPECT_EQ(ATTR_AT(13, 7), 0x09);
  EXPECT_TRUE(ON_SCREEN(21, 6, "Z"));
}

TEST_F(Screens, TheScoringScreenListsTheBonuses) {
  HOW_SCORES_ARE_FIGURED();
  EXPECT_TRUE(ON_SCREEN(26, 7, "\xB3 HOW SCORES ARE FIGURED \xB3"));
  EXPECT_TRUE(ON_SCREEN(16, 10, "For every game you win you get one point.  For every"));
  EXPECT_TRUE(ON_SCREEN(11, 11, "empty row  left  over after your correct  answer  you get"));
  EXPECT_TRUE(ON_SCREEN(11, 12, "a point.  You also get bonus points for choosing a higher"));
  EXPECT_TRUE(ON_SCREEN(11, 13, "level of difficulty for your game.  They are as follows:"));
  EXPECT_NE(SCREEN_ROW(16).find("Difficulty"), std::string::npos);
  EXPECT_NE(SCREEN_ROW(16).find("Bonuses"), std::string::npos);
  EXPECT_TRUE(ON_SCREEN(9, 16, "\xC0"));
  EXPECT_TRUE(ON_SCREEN(69, 16, "\xD9"));
  EXPECT_TRUE(ON_SCREEN(23, 16, "\xC2"));
  EXPECT_TRUE(ON_SCREEN(53, 16, "\xC2"));
  const char* rows[] = {"3 digit game - 0 bonus points", "4 digit game - 2 bonus point",
                        "5 digit game - 4 bonus points", "6 digit game - 6 bonus points"};
  // The bar is in column 23 and the text starts in 24. The bottom edge is 31 wide and ends in
  // column 53, below the second branch of row 16.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(ON_SCREEN(23, 18 + k, std::string("\xB3") + rows[k])) << rows[k];
  EXPECT_TRUE(ON_SCREEN(23, 22, "\xC0" + std::string(29, '\xC4') + "\xD9"));
}

TEST_F(Screens, TheInstructionsShowTheAllowanceAsWritten) {
  struct CASE { const char* allowed; const char* line; int col; };
  // The allowance is shown as text and never turned into a number, so empty and spelled-out values
  // appear unchanged. The line is centred by its real length: 31 and 30 characters both start in
  // column 25, while 34 start in column 23.
  const CASE cases[] = {{"5", "You are allowed 5 turns per day", 25},
                        {"", "You are allowed  turns per day", 25},
                        {"five", "You are allowed five turns per day", 23}};
  for (const CASE& c : cases) {
    GAMES_ALLOWED = c.allowed;
    INSTRUCTIONS();
    EXPECT_TRUE(ON_SCREEN(c.col, 21, c.line)) << SCREEN_ROW(21);
    EXPECT_TRUE(ON_SCREEN(1, 11, "   Welcome to Zorvane!.  The object of  the game is to correctly  guess a"));
    EXPECT_TRUE(ON_SCREEN(1, 12, "series of from 3 to 6 numbers.  Each number is  randomly generated and the"));
    EXPECT_TRUE(ON_SCREEN(1, 19, "Use these clues to guess the correct series."));
    EXPECT_TRUE(ON_SCREEN(27, 22, "Press any key to continue"));
    EXPECT_EQ(ATTR_AT(1, 12), 0x09);
    EXPECT_EQ(ATTR_AT(16, 12), 0x0C);  // the "3"
  }
}

TEST_F(Screens, TheOpeningAndClosingLinesNameTheBoardAndItsSysop) {
  SYSOP_NAME = "Dana Reyes";
  BBS_NAME = "The Code Cellar";
  SHOW_OPENING_CRAP();
  std::string l1 = "This door is brought to you by your SysOp, Dana Reyes";
  // The start column depends on the names set above: this line has 53 characters and begins in
  // column 14, and the board's line with 19 begins in column 31.
  EXPECT_TRUE(ON_SCREEN(CENTER_COLUMN(int(l1.size())), 3, l1));
  EXPECT_TRUE(ON_SCREEN(CENTER_COLUMN(19), 5, "and The Code Cellar"));
  GIVE_LOGOFF_STUFF();
  EXPECT_TRUE(ON_SCREEN(CENTER_COLUMN(32), 20, "Returning you to The Code Cellar"));
}

TEST_F(Screens, TheFiveMinuteWarningComesAndGoes) {
  PCBSYS.TIME_ON = int16_t(14 * 60 + 30);
  PCBSYS.TIME_LIMIT = 5;
  // The flag is cleared first so that finding it set afterwards shows the warning ran.
  WARNED = false;
  FIVE_MINUTES_LEFT();
  EXPECT_TRUE(WARNED);
  // The warning removes itself before the call returns, so row 22 is blank again and only WARNED
  // is left as a trace.
  EXPECT_EQ(SCREEN_ROW(22), std::string(80, ' '));
}

TEST_F(Screens, TheHangUpBannerAndTheAnsiNoticeAreTextOnly) {
  USER_HUNG_UP();
  int banner_rows = 0;
  for (int row = 1; row <= 25; ++row) {
    std::string t = SCREEN_ROW(row);
    // A banner row is recognised by ten blanks and then a corner or side of the frame in column
    // 11.
    if (t.compare(0, 11, "          \xDA") == 0 || t.compare(0, 11, "          \xB3") == 0 ||
        t.compare(0, 11, "          \xC0") == 0) {
      ++banner_rows;
      // Index 60 is column 61, so each banner row must end at the same right edge, whatever the
      // length of its text.
      EXPECT_EQ(t.find_last_not_of(' '), 60u) << row;
    }
  }
  EXPECT_EQ(banner_rows, 9);
  // The banner is wiped first so that its rows cannot mix with the notice.
  CLEAR_SCREEN();
  SHOW_ANSI_NOTICE();
  EXPECT_TRUE(ON_SCREEN(1, 1, "This game requires ANSI graphics.  If your system is capable"));
  EXPECT_TRUE(ON_SCREEN(1, 3, "enable graphics before playing this game."));
  EXPECT_TRUE(ON_SCREEN(1, 6, "                  Press any key to return"));
}
