// The ANSI console driver: bytes in, screen out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/console/ansicon.h"
#include "pc/console/video.h"

namespace {

// Trailing blanks are cut, so an expected text ends at its last visible character and an empty row
// compares equal to "".
std::string row(int r) {
  char buf[VIDEO_COLS + 1];
  pc_video_row_text(r, buf);
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Sends the whole string in one write. The length is passed along, so a zero byte inside the
// string does not end it.
void out(const std::string& s) { dos_console_write(s.data(), s.size()); }

// Rows and columns here count from 0, while the escape sequences count from 1. A row that is not
// listed is not checked.
struct SCREEN_CASE {
  const char* name;
  std::string prefill;                  // written first (plain text)
  std::string bytes;
  std::vector<std::pair<int, std::string>> rows;   // (row, text) that must show
  int cur_row, cur_col;
};

class AnsiconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // INIT_VIDEO takes the number of rows from DOS_ROWS, and the fifty-row test leaves that set;
    // without this line a later test in the same process would start with 50 rows.
    unsetenv("DOS_ROWS");
    INIT_VIDEO();
    INIT_ANSICON();
  }
};

TEST_F(AnsiconTest, BytesInScreenOut) {
  // In the CUP case ESC[5;10H means row 4, column 9 counted from 0: nine blanks stand before the X
  // and the cursor ends in column 10. In the up-and-right case the cursor goes from (9, 9) to (7,
  // 12), and printing the star moves it to column 13. After abcdefgh the cursor is already on the
  // tab stop at 8, so the tab goes on to 16.
  const std::vector<SCREEN_CASE> cases = {
      {"text, CR, LF", "", "AB\r\nC", {{0, "AB"}, {1, "C"}}, 1, 1},
      {"LF keeps the column", "", "AB\nC", {{0, "AB"}, {1, "  C"}}, 1, 3},
      {"CUP row;col", "", "\x1b[5;10HX", {{4, "         X"}}, 4, 10},
      {"HVP and defaults", "", "\x1b[3fZ\x1b[HY", {{0, "Y"}, {2, "Z"}}, 0, 1},
      {"CUP clamps to the screen", "", "\x1b[99;99H", {}, 24, 79},
      {"moves up and right", "", "\x1b[10;10H\x1b[2A\x1b[3C*", {{7, "            *"}}, 7, 13},
      {"moves stop at the edges", "", "\x1b[2;2H\x1b[9D\x1b[9A\x1b[99B", {}, 24, 0},
      {"save and restore", "", "\x1b[3;4H\x1b[s\x1b[10;10HX\x1b[uY", {{2, "   Y"}, {9, "         X"}}, 2, 4},
      {"restore without save stays", "", "\x1b[3;4H\x1b[u", {}, 2, 3},
      {"2J clears and homes", "hello\r\nworld", "\x1b[5;5H\x1b[2JQ", {{0, "Q"}, {1, ""}}, 0, 1},
      {"K clears to end of line", "abcdef", "\x1b[1;3H\x1b[K", {{0, "ab"}}, 0, 2},
      {"2K clears the line", "abcdef", "\x1b[1;3H\x1b[2K", {{0, ""}}, 0, 2},
      {"tab stops every 8", "", "\tX\r\nabcdefgh\tY\r\nabcdefghi\tZ", {{0, "        X"}, {1, "abcdefgh        Y"}, {2, "abcdefghi       Z"}}, 2, 17},
      {"BS moves back without erasing", "", "ab\bX\r\b", {{0, "aX"}}, 0, 0},
      {"80 characters wrap to the next row", "", std::string(80, 'w') + "N", {{0, std::string(80, 'w')}, {1, "N"}}, 1, 1},
      {"a sequence split over writes", "", "\x1b[2;", {}, 0, 0},
      {"modes and reports are swallowed", "", "\x1b[?25lA\x1b[6nB\x1b[=7hC", {{0, "ABC"}}, 0, 3},
      {"ESC before a non-bracket is dropped", "", "\x1b" "XA", {{0, "XA"}}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are started afresh for each case, since one case ends inside an unfinished sequence and
    // others leave a moved cursor behind.
    INIT_VIDEO();
    INIT_ANSICON();
    out(c.prefill);
    out(c.bytes);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), text) << "row " << r;
    uint8_t cr, cc;
    bios_video_get_cursor(0, &cr, &cc);
    EXPECT_EQ(cr, c.cur_row);
    EXPECT_EQ(cc, c.cur_col);
  }
}

// The driver has to keep its place in a sequence between writes. The pieces add up to ESC[2;3H, so
// Z lands in row 1 after two blanks, and no fragment may show up as text in row 0.
TEST_F(AnsiconTest, SequenceSplitAcrossWritesCompletes) {
  out("\x1b");
  out("[");
  out("2;3");
  out("HZ");
  EXPECT_EQ(row(1), "  Z");
  EXPECT_EQ(row(0), "");
}

// The attribute holds the foreground in bits 0 to 2, bright in bit 3, the background in bits 4 to
// 6 and blink in bit 7. ANSI and the PC swap the red and blue bits, so 1;31;44 gives red 4 plus
// bright 8 and blue 1 as background: 0x1C.
TEST_F(AnsiconTest, ColoursBuildTheAttribute) {
  struct {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"\x1b[31m", 0x04},          // ANSI red is the PC's colour 4
      {"\x1b[34m", 0x01},          // ANSI blue is the PC's 1
      {"\x1b[33m", 0x06},
      {"\x1b[1;31;44m", 0x1C},     // bright red on blue
      {"\x1b[1;37;40m", 0x0F},
      {"\x1b[5;32m", 0x82},        // blink is bit 7
      {"\x1b[7m", 0x70},           // reverse of grey on black
      {"\x1b[1;33;41m\x1b[0m", 0x07},
      {"\x1b[1;33;41m\x1b[m", 0x07},
      {"\x1b[36;1m\x1b[22m", 0x03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr);
    INIT_VIDEO();
    INIT_ANSICON();
    out(c.sgr);
    // The colour is checked on a printed cell, which shows that it reaches the screen and not just
    // the driver's own state.
    out("X");
    EXPECT_EQ(pc_video_cell(0, 0).CH, 'X');
    EXPECT_EQ(pc_video_cell(0, 0).ATTR, c.attr);
  }
}

// Cleared cells take the colour in force at the time, not the default. Grey on blue gives 0x17 as
// far as the last cell; later, bright white on red gives 0x4F from the second column on, while the
// "a" before it keeps 0x07.
TEST_F(AnsiconTest, ClearsUseTheCurrentColour) {
  out("text\x1b[44m\x1b[2J");
  EXPECT_EQ(pc_video_cell(0, 0).CH, ' ');
  EXPECT_EQ(pc_video_cell(24, 79).ATTR, 0x17);
  out("\x1b[0m\x1b[5;1Habc\x1b[1;41m\x1b[5;2H\x1b[K");
  EXPECT_EQ(pc_video_cell(4, 0).ATTR, 0x07);
  EXPECT_EQ(pc_video_cell(4, 1).ATTR, 0x4F);
  EXPECT_EQ(row(4), "a");
}

TEST_F(AnsiconTest, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
  out("top");
  out("\x1b[24;1Hsecond last\x1b[25;1Hlast");
  // A line feed alone keeps the column: "last" ended in column 4, and the cursor is still there on
  // the new bottom row.
  out("\n");
  EXPECT_EQ(row(0), "");              // "top" scrolled off
  EXPECT_EQ(row(22), "second last");
  EXPECT_EQ(row(23), "last");
  EXPECT_EQ(row(24), "");
  uint8_t cr, cc;
  bios_video_get_cursor(0, &cr, &cc);
  EXPECT_EQ(cr, 24);
  EXPECT_EQ(cc, 4);
}

// The wrap happens as soon as the last column is filled, not when the next character comes. The Z
// written in row 24 is therefore already in row 23, with the cursor at the start of the blank
// bottom row.
TEST_F(AnsiconTest, CharacterInTheLastCellScrolls) {
  out("first\x1b[25;80HZ");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(pc_video_cell(23, 79).CH, 'Z');
  uint8_t cr, cc;
  bios_video_get_cursor(0, &cr, &cc);
  EXPECT_EQ(cr, 24);
  EXPECT_EQ(cc, 0);
}

TEST_F(AnsiconTest, BellSoundsAndDrawsNothing) {
  // The bell is counted against the value before the write, so the test does not depend on where
  // the count starts.
  uint32_t before = VIDEO_PENDING_BELLS;
  out("a\ab");
  EXPECT_EQ(VIDEO_PENDING_BELLS, int(before) + 1);
  EXPECT_EQ(row(0), "ab");
}

// Bytes sent singly go through the same handling of sequences: 1;32 is green 2 plus bright 8,
// which gives 0x0A.
TEST_F(AnsiconTest, FastOutputAndHandleWriteAgree) {
  for (char ch : std::string("\x1b[1;32mhi")) dos_fast_console_out(uint8_t(ch));
  EXPECT_EQ(row(0), "hi");
  EXPECT_EQ(pc_video_cell(0, 1).ATTR, 0x0A);
  EXPECT_EQ(ansicon_attr(), 0x0A);
}

TEST_F(AnsiconTest, RunawaySequenceEndsAndTextGoesOn) {
  out("\x1b[" + std::string(100, '1') + "mOK");
  // The long parameter run is given up; what follows is shown again.
  std::string r = row(0);
  // The search leaves open whether some of the digits are shown before the text.
  EXPECT_NE(r.find("OK"), std::string::npos);
}

TEST_F(AnsiconTest, FiftyRowScreenScrollsAtItsOwnBottom) {
  setenv("DOS_ROWS", "50", 1);
  // SetUp has already started the screen with DOS_ROWS unset, so it must be started again to take
  // up the 50 rows. Row 99 is then held to the last row, 49, and the line feed moves "bottom" up
  // to 48.
  INIT_VIDEO();
  out("top\x1b[99;1Hbottom\n");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(48), "bottom");
}

}  // namespace

namespace {

// A write of many bytes at once shows exactly what the same bytes one at a time show: every
// cell, its colour, the cursor and the colour state, across wraps, scrolls and controls.
TEST_F(AnsiconTest, WholeWritesAndSingleCharactersAgree) {
  // Adjacent literals are joined when compiled, so they do not split a write. The ESC before the
  // "c" is a literal of its own because c is a hex digit and would be read as part of \x1b.
  const std::vector<std::string> cases = {
      std::string(200, 'x') + "end",
      "\x1b[24;75H" + std::string(20, 'w') + "\x1b[1;31mred" + std::string(90, 'r'),
      "\x1b[25;1H" + std::string(80, '=') + std::string(85, '-') + "\r\nnext\n\n",
      "tab\there\bX\ain\x01\x02\x7f\xfe\x1b[5;10Hat\x1b[2Jclear\x1b[K\x1b[0mdone",
      "\x1b[44;33m" + std::string(79, 'b') + "\x1b" + "c\x1b[s" + std::string(81, 'c') + "\x1b[uback",
      "mid\x1b[1;3" "1mline\x1b[3" "2m" + std::string(160, 'g'),
  };
  for (const std::string& s : cases) {
    INIT_VIDEO();
    INIT_ANSICON();
    // The single-byte run comes first and is the reference for the whole write below.
    for (char ch : s) dos_fast_console_out(uint8_t(ch));
    std::vector<VIDEO_CELL> one;
    for (int r = 0; r < VIDEO_ROWS; ++r)
      for (int c = 0; c < VIDEO_COLS; ++c) one.push_back(pc_video_cell(r, c));
    uint8_t r1, c1;
    bios_video_get_cursor(0, &r1, &c1);
    uint8_t a1 = ansicon_attr();

    INIT_VIDEO();
    INIT_ANSICON();
    out(s);
    uint8_t r2, c2;
    bios_video_get_cursor(0, &r2, &c2);
    EXPECT_EQ(r2, r1) << s;
    EXPECT_EQ(c2, c1) << s;
    EXPECT_EQ(ansicon_attr(), a1) << s;
    // Differing cells are counted, so a mismatch gives one failure per case rather than one for
    // each cell.
    size_t i = 0, differ = 0;
    for (int r = 0; r < VIDEO_ROWS; ++r)
      for (int c = 0; c < VIDEO_COLS; ++c, ++i) {
        VIDEO_CELL v = pc_video_cell(r, c);
        if (v.CH != one[i].CH || v.ATTR != one[i].ATTR) ++differ;
      }
    EXPECT_EQ(differ, 0u) << s;
  }
}

}  // namespace

namespace {

// Random console traffic: text (printable, high and low bytes, lines longer than the row),
// controls, and escape sequences of every shape the driver meets: colours and moves, empty
// and huge parameters, more than sixteen of them, private markers, controls and ESCs inside
// a sequence, unknown finals, runaways and an ESC before anything but a bracket.
std::string random_traffic(std::mt19937& rng, int pieces) {
  // Gives 0 to n - 1, so n must be at least 1.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char finals[] = "HfABCDsuJKmnhlpz@~";
  std::string s;
  for (int i = 0; i < pieces; ++i) {
    switch (pick(12)) {
      case 0: case 1: case 2: {
        // One text piece in four may be up to 200 characters, long enough to wrap more than once;
        // the others have at most 12.
        int n = 1 + pick(pick(4) == 0 ? 200 : 12);
        for (int k = 0; k < n; ++k) s += char(0x20 + pick(0xE0));
        break;
      }
      case 3: {
        // This array has no terminator, so its full size is used for the pick and the zero byte
        // can be drawn too.
        const char controls[] = {7, 8, 9, 10, 13, 1, 2, 0, 31, 127};
        s += controls[pick(sizeof controls)];
        break;
      }
      case 4: case 5: case 6: case 7: {
        s += "\x1b[";
        if (pick(6) == 0) s += "?=> "[pick(4)];
        // One sequence in eight may have up to 19 parameters, the others at most three.
        int np = pick(pick(8) == 0 ? 20 : 4);
        for (int k = 0; k < np; ++k) {
          // The separator goes in before the shape is chosen, so an empty parameter still leaves
          // its semicolon behind.
          if (k) s += ';';
          int shape = pick(8);
          if (shape == 0) continue;                         // empty
          if (shape == 1) s += std::to_string(pick(100000));
          else if (shape == 2) s += std::to_string(pick(50));
          else s += std::to_string(pick(26));
        }
        int r = pick(20);
        if (r == 0) s += char(pick(32));                    // a control inside the sequence
        else if (r == 1) s += '\x1b';
        else if (r == 2) s += std::string(size_t(58 + pick(10)), char('0' + pick(10)));   // about 64
        // The minus one keeps the string's terminating zero out of the final characters.
        s += finals[pick(sizeof finals - 1)];
        break;
      }
      // Columns up to 90, and rows up to 30 on a 25-row screen, make some moves run past the edge.
      case 8: s += "\x1b[" + std::to_string(1 + pick(30)) + ";" + std::to_string(1 + pick(90)) + "H"; break;
      case 9: s += "\x1b[2J"; break;
      // The byte drawn can also be a bracket, which opens a sequence that the next piece then
      // continues.
      case 10: s += '\x1b'; s += char(pick(256)); break;
      default: s += "\r\n"; break;
    }
  }
  return s;
}

// What must agree after a piece. The bells are a running count, so two runs compare equal only if
// they start from the same number.
struct CONSOLE_STATE {
  std::vector<VIDEO_CELL> cells;
  int row, col;
  uint8_t attr;
  int bells;
};

CONSOLE_STATE console_state() {
  CONSOLE_STATE st;
  for (int r = 0; r < VIDEO_ROWS; ++r)
    for (int c = 0; c < VIDEO_COLS; ++c) st.cells.push_back(pc_video_cell(r, c));
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  st.row = r;
  st.col = c;
  st.attr = ansicon_attr();
  st.bells = VIDEO_PENDING_BELLS;
  return st;
}

// After each piece: the screen, the cursor, the colour, the bells, and whether the screen's
// change counter moved (the sysop's terminal redraws on it).
std::vector<std::pair<CONSOLE_STATE, bool>> feed(const std::string& s, const std::vector<size_t>& cuts,
                                                 int rows, bool whole) {
  INIT_VIDEO();
  // This has to follow INIT_VIDEO, which sets the number of rows itself.
  pc_video_set_rows(rows);
  INIT_ANSICON();
  std::vector<std::pair<CONSOLE_STATE, bool>> seen;
  size_t from = 0;
  // The cuts are end offsets in rising order, and a piece runs from the previous cut up to the
  // next.
  for (size_t to : cuts) {
    // Only whether the counter moved is kept, so the two ways of writing may raise it by different
    // amounts.
    uint32_t gen = VIDEO_GENERATION;
    if (whole) dos_console_write(s.data() + from, to - from);
    else
      for (size_t i = from; i < to; ++i) dos_fast_console_out(uint8_t(s[i]));
    seen.emplace_back(console_state(), VIDEO_GENERATION != gen);
    from = to;
  }
  return seen;
}

TEST_F(AnsiconTest, WritesInAnyPiecesAgreeWithOneCharacterAtATime) {
  // A fixed seed gives the same rounds on each run, so a failure can be repeated from its round
  // number.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    std::string s = random_traffic(rng, 10 + int(rng() % 60));
    std::vector<size_t> cuts;
    for (size_t at = 0; at < s.size();) {
      // One piece in three may be up to 300 bytes, the rest up to 20, so cuts also fall inside
      // sequences. The last cut is held to the string's end: with 25 bytes, a step from 20 to 29
      // is stored as 25.
      at += 1 + rng() % (rng() % 3 == 0 ? 300 : 20);
      cuts.push_back(at < s.size() ? at : s.size());
    }
    int rows = round % 5 == 0 ? 50 : 25;
    // Both runs use the same cuts, so entry k of either list describes the same point in the
    // traffic.
    auto one = feed(s, cuts, rows, false);
    auto whole = feed(s, cuts, rows, true);
    ASSERT_EQ(one.size(), whole.size());
    for (size_t k = 0; k < one.size(); ++k) {
      SCOPED_TRACE("round " + std::to_string(round) + ", piece " + std::to_string(k));
      const CONSOLE_STATE &a = one[k].first, &b = whole[k].first;
      // ASSERT stops at the first piece that differs, since the pieces after it would mostly
      // repeat the same difference.
      ASSERT_EQ(a.row, b.row);
      ASSERT_EQ(a.col, b.col);
      ASSERT_EQ(a.attr, b.attr);
      ASSERT_EQ(a.bells, b.bells);
      ASSERT_EQ(one[k].second, whole[k].second) << "change counter";
      size_t differ = 0;
      for (size_t i = 0; i < a.cells.size(); ++i)
        if (a.cells[i].CH != b.cells[i].CH || a.cells[i].ATTR != b.cells[i].ATTR) ++differ;
      ASSERT_EQ(differ, 0u);
    }
  }
}

// The cursor stands at row 3, column 10, which is cell 250. ESC[J blanks cells 250 to 1999, ESC[1J
// cells 0 to 250 and ESC[1K cells 240 to 250, so the cursor's own cell is included in both
// directions. A first above its last stands for an empty range.
TEST_F(AnsiconTest, EraseInDisplayFromAndToTheCursorInTheCurrentColour) {
  struct {
    const char* seq;
    int first, last;   // blanked cells, as row * 80 + column
  } cases[] = {
      {"\x1b[J", 3 * 80 + 10, 25 * 80 - 1},
      {"\x1b[0J", 3 * 80 + 10, 25 * 80 - 1},
      {"\x1b[1J", 0, 3 * 80 + 10},
      {"\x1b[K", 3 * 80 + 10, 3 * 80 + 79},
      {"\x1b[1K", 3 * 80, 3 * 80 + 10},
      {"\x1b[2K", 3 * 80, 3 * 80 + 79},
      {"\x1b[3K", 1, 0},   // unknown mode: nothing
  };
  for (const auto& c : cases) {
    // Skipping the ESC keeps the label printable.
    SCOPED_TRACE(c.seq + 1);
    INIT_VIDEO();
    INIT_ANSICON();
    // The cells are filled directly, with one letter per row, so neither the driver's colour nor
    // its cursor is touched.
    for (int i = 0; i < 25 * 80; ++i) pc_video_put_cell(i / 80, i % 80, uint8_t('a' + (i / 80) % 26), 7);
    out(std::string("\x1b[4;11H\x1b[1;33;44m") + c.seq);
    for (int i = 0; i < 25 * 80; ++i) {
      VIDEO_CELL v = pc_video_cell(i / 80, i % 80);
      bool blanked = i >= c.first && i <= c.last;
      ASSERT_EQ(v.CH, blanked ? ' ' : char('a' + (i / 80) % 26)) << "cell " << i;
      // Bright yellow on blue is 0x1E; cells outside the range must keep the 0x07 they were filled
      // with.
      ASSERT_EQ(v.ATTR, blanked ? 0x1E : 0x07) << "cell " << i;
    }
    // These erasures leave the cursor where it was, unlike ESC[2J, which sends it home.
    uint8_t r, col;
    bios_video_get_cursor(0, &r, &col);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(col, 10);
  }
}

}  // namespace
