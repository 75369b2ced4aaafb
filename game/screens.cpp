// Every fixed screen of the game. The long screens are prepared texts: rows placed with
// ESC[row;colH, blank stretches of the artwork skipped with ESC[nC, several rows per DISP.
#include "game/screens.h"

#include <cstdint>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "door/timelimit.h"
#include "game/gameflow.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/output.h"

namespace {

// Column comes first here, as in POSITION, although the escape sequence itself wants the row
// first. Both count from 1.
std::string AT(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}
std::string SGR(std::string_view p) { return "\x1b[" + std::string(p) + "m"; }

// The leading 0 in these sequences drops bold, blink and background before the new colour is set,
// so the blue ground of LOGO_COLOR cannot leak into text that follows in another of these colours.
const std::string RESET = SGR("0");
const std::string BRIGHT_BLUE = SGR("0;1;34");
const std::string BRIGHT_RED = SGR("0;1;31");
const std::string BRIGHT_YELLOW = SGR("0;1;33");
const std::string BRIGHT_CYAN = SGR("0;1;36");
const std::string BRIGHT_MAGENTA = SGR("0;1;35");
const std::string BRIGHT_GREEN = SGR("0;1;32");
const std::string BRIGHT_WHITE = SGR("0;1;37");
const std::string BLUE = SGR("0;34");
const std::string LOGO_COLOR = SGR("0;1;34;44");   // bright blue on blue
const std::string SHADE_COLOR = SGR("0;30;44");    // black on blue

// A screen text cut into the pieces DISP takes whole (at most 240 characters, never splitting
// an escape sequence). The fixed screens are cut once, on first use: drawing one is then only
// its DISP calls.
struct PREPARED {
  std::string text;
  // Exclusive offsets into text in rising order: each one is also the start of the next piece, and
  // the last equals text.size().
  std::vector<uint32_t> ends;   // where each piece ends
};

// Greedy cut: the inner loop adds one token at a time, either a single character or a whole ESC[
// sequence, until the next token would push the piece past DISP_MAX. With a limit of 240, 500
// plain characters give ends 240, 480 and 500. An empty text gives no pieces, so SEND then sends
// nothing.
PREPARED PREPARE(std::string s) {
  PREPARED p;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = start, last_ok = start;
    while (end < s.size()) {
      size_t tok = end + 1;
      if (s[end] == '\x1b' && tok < s.size() && s[tok] == '[') {
        ++tok;
        while (tok < s.size() && !(s[tok] >= 0x40 && s[tok] <= 0x7e)) ++tok;
        // Takes in the final byte (0x40 to 0x7e). If the text ends before one, tok is already at
        // the end and the unfinished sequence counts as one token.
        if (tok < s.size()) ++tok;
      }
      // Tested on the whole token before it is accepted, so a sequence that would cross the limit
      // moves complete to the next piece.
      if (tok - start > size_t(DISP_MAX)) break;
      end = tok;
      last_ok = end;
    }
    if (last_ok == start) last_ok = start + 1;  // cannot happen with our texts; never stall
    p.ends.push_back(uint32_t(last_ok));
    start = last_ok;
  }
  // Moved last because the loop reads s. The pieces are kept as offsets, not views, so they stay
  // valid when a PREPARED is moved or copied, as happens when the texts go into a vector.
  p.text = std::move(s);
  return p;
}

void SEND(const PREPARED& p) {
  std::string_view t(p.text);
  size_t start = 0;
  for (uint32_t end : p.ends) {
    DISP(t.substr(start, end - start));
    start = end;
  }
  // The texts set colours of their own: the next colour request must be sent in full.
  ANSI_CCOLOR.clear();
}

// Block glyphs drawn as '#' full, '^' upper half, '_' lower half, ' ' blank.
char GLYPH(char c) {
  switch (c) {
    case '#': return '\xDB';
    case '^': return '\xDF';
    case '_': return '\xDC';
    default: return ' ';
  }
}

constexpr int FONT_W = 5, FONT_H = 4;
// The letters stand in the order of the name, so the logo loops use their counter as the index.
// Every row must be exactly FONT_W characters long, blanks included: TITLE_LOGO reads the bottom
// row by index up to FONT_W.
const char* const FONT[7][FONT_H] = {
    {"#####", "  _#^", "_#^  ", "#####"},  // Z
    {"_###_", "#   #", "#   #", "^###^"},  // O
    {"####_", "#   #", "####^", "#  ^_"},  // R
    {"#   #", "#   #", "^_ _^", " ^#^ "},  // V
    {"_###_", "#   #", "#^^^#", "#   #"},  // A
    {"##  #", "#^_ #", "# ^_#", "#  ##"},  // N
    {"#####", "#___ ", "#^^^ ", "#####"},  // E
};

// One row of art at (col, row): glyph cells in COLOR, blank stretches skipped.
std::string ART_ROW(int col, int row, std::string_view pattern, const std::string& color) {
  // Leading blanks go into the start column, inner ones become a cursor move and trailing ones are
  // dropped. "#   #" at column 15 becomes a placement at 15, the colour, a block, ESC[3C and a
  // block; "  _#^" starts at column 17. Skipped cells keep what the screen already shows, and an
  // all-blank row yields an empty string without even the colour.
  std::string out;
  size_t i = 0;
  bool placed = false;
  while (i < pattern.size()) {
    size_t j = i;
    while (j < pattern.size() && pattern[j] == ' ') ++j;
    if (j == pattern.size()) break;
    if (!placed) {
      out += AT(col + int(j), row) + color;
      placed = true;
    } else if (j > i) {
      out += "\x1b[" + std::to_string(j - i) + "C";
    }
    i = j;
    while (i < pattern.size() && pattern[i] != ' ') out += GLYPH(pattern[i++]);
  }
  return out;
}

// Leaves LOGO_COLOR switched on; the caller appends the RESET, as BOARD_LOGO does after its last
// letter.
std::string LETTER(int letter, int col, int row) {
  std::string out;
  for (int r = 0; r < FONT_H; ++r) out += ART_ROW(col, row + r, FONT[letter][r], LOGO_COLOR);
  return out;
}

// The name across columns 15..61 on rows 1..4; row 5 a blue band with black shadows under
// the letters, one column to the right.
const std::string& TITLE_LOGO() {
  static const std::string text = [] {
    std::string out;
    // Seven letters of 5 columns with 6 gaps of 2 make 47 cells, columns 15 to 61. Unlike the gaps
    // in the letters, these blanks are really sent, so they paint the blue band.
    std::string shade(47, ' ');
    for (int k = 0; k < 7; ++k) {
      int col = 15 + k * (FONT_W + 2);
      for (int r = 0; r < FONT_H; ++r) out += ART_ROW(col, 1 + r, FONT[k][r], LOGO_COLOR);
      // A shadow falls under each inked cell of the letter's bottom row, one cell to the right. V
      // starts at column 36 and ends in " ^#^ ", so its shadow covers columns 38 to 40. The last
      // cell of the final E would land at index 47, outside the band, and is left out by the
      // bound.
      for (int c = 0; c < FONT_W; ++c)
        if (FONT[k][FONT_H - 1][c] != ' ' && col - 15 + c + 1 < 47) shade[size_t(col - 15 + c + 1)] = '\xDF';
    }
    out += AT(15, 5) + SHADE_COLOR + shade + RESET;
    return out;
  }();
  return text;
}

// The name stacked in two columns beside the board: Z O R V at 69..73, A N E at 75..79.
const std::string& BOARD_LOGO() {
  static const std::string text = [] {
    std::string out;
    // A step of 5 rows leaves one empty row between the 4-row letters. This column fills rows 2 to
    // 20 and the second one, two rows lower, rows 4 to 17.
    for (int k = 0; k < 4; ++k) out += LETTER(k, 69, 2 + k * 5);
    for (int k = 0; k < 3; ++k) out += LETTER(4 + k, 75, 4 + k * 5);
    out += RESET;
    return out;
  }();
  return text;
}

std::string CREDIT() {
  return AT(21, 6) + BRIGHT_WHITE + "Zorvane - break the secret series, top the board" + RESET;
}

std::string REPEAT(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

const char* const HUNG_UP_BANNER[9] = {
    "          \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
    "          \xB3 \xDA \xBF \xDA\xC4\xBF \xC2\xC4\xBF \xC2\xC4\xC4\xBF   \xC2\xC4\xBF \xC2\xC4\xC4\xBF \xDA\xC4\xBF \xC2\xC4\xBF \xC2\xC4\xBF \xC2\xC4\xBF \xC2\xC4\xBF \xB3",
    "          \xB3 \xB3 \xB3 \xC0\xC4\xBF \xB3\xC4  \xB3\xC4\xC2\xD9   \xB3 \xB3 \xB3\xC4\xC2\xD9 \xB3 \xB3 \xB3\xC4\xD9 \xB3\xC4\xD9 \xB3\xC4  \xB3 \xB3 \xB3",
    "          \xB3 \xC0\xC4\xD9 \xC0\xC4\xD9 \xC1\xC4\xD9 \xC0 \xC0    \xC1\xC4\xD9 \xC0 \xC0  \xC0\xC4\xD9 \xC1   \xC1   \xC1\xC4\xD9 \xC1\xC4\xD9 \xB3",
    "          \xB3                                                 \xB3",
    "          \xB3         \xDA\xC4\xBF  \xDA\xBF  \xC2\xC4\xC4\xBF \xC2\xC4\xC4\xBF \xDA\xC2\xBF \xC2\xC4\xBF \xC2\xC4\xC4\xBF         \xB3",
    "          \xB3         \xB3   \xDA\xB4\xC3\xBF \xB3\xC4\xC2\xD9 \xB3\xC4\xC2\xD9  \xB3  \xB3\xC4  \xB3\xC4\xC2\xD9         \xB3",
    "          \xB3         \xC0\xC4\xD9 \xC0  \xD9 \xC0 \xC0  \xC0 \xC0  \xC0\xC1\xD9 \xC1\xC4\xD9 \xC0 \xC0          \xB3",
    "          \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
};

// A status value: its 16-bit decimal, cut or blank-padded to W (at most 8) characters.
struct FIELD {
  char ch[8];
  int len;
  // 42 in a field of 6 becomes "42" and four blanks, while 12345 in a field of 3 is cut to "123".
  // The blanks overwrite what a longer earlier value left behind.
  FIELD(int value, int w) : len(w) {
    STRING8 t = ITOA(int16_t(value));
    for (int i = 0; i < w; ++i) ch[i] = i < t.len ? t.ch[i] : ' ';
  }
  // The view points into this object. Passing it straight from a temporary works because the
  // temporary lives until the end of the call's full expression.
  std::string_view sv() const { return std::string_view(ch, size_t(len)); }
};

void AT_DISP(int col, int row, std::string_view s) {
  POSITION(uint8_t(col), uint8_t(row));
  DISP(s);
}

}  // namespace

// ---------------------------------------------------------------- layout helpers

int CENTER_COLUMN(int length) {
  // Integer division: length 19 starts at column 31, and length 80 would give 0 and is raised to
  // 1.
  int col = 40 - length / 2;
  return col < 1 ? 1 : col;  // a text wider than the screen starts at the left edge
}

// The width is the byte count, so SCO must not contain escape sequences, which would shift it to
// the left. Colour is set beforehand by the caller.
void CENTER_LINE(std::string_view SCO, int YAXIS) {
  POSITION(uint8_t(CENTER_COLUMN(int(SCO.size()))), uint8_t(YAXIS));
  DISPLN(SCO);
}

// Step i draws 2*i+1 characters from column 40-i, each step over the one before. For 41 characters
// H is 20: the first step shows characters 19 to 21 at column 39, the last the whole line at
// column 20. H comes from FIRST alone, so the three lines must be equally long, and beyond 79
// characters the start column would fall below 1.
void EXPAND3(std::string_view FIRST, std::string_view SEC, std::string_view THIRD) {
  int H = int(FIRST.size()) / 2;
  for (int i = 1; i <= H; ++i) {
    int start = H - i < 1 ? 1 : H - i;
    AT_DISP(40 - i, 11, COPY(FIRST, start, 2 * i + 1).sv());
    AT_DISP(40 - i, 12, COPY(SEC, start, 2 * i + 1).sv());
    AT_DISP(40 - i, 13, COPY(THIRD, start, 2 * i + 1).sv());
  }
}

void SHOW_TITLE_LOGO() {
  static const PREPARED text = PREPARE(TITLE_LOGO());
  SEND(text);
}

void SHOW_CREDIT_LINE() {
  static const PREPARED text = PREPARE(CREDIT());
  SEND(text);
}

namespace {

// The fixed screens' texts, one per SEND, in the order they are sent.

std::vector<PREPARED> INSTRUCTIONS_TEXTS() {
  const std::string& R = BRIGHT_RED;
  const std::string& B = BRIGHT_BLUE;
  std::string s = TITLE_LOGO() + CREDIT();
  s += AT(13, 8) + BRIGHT_YELLOW + "Nine to fifteen tries to find the series the board has hidden,";
  s += AT(17, 9) + "and every game you win lifts you up the high-score bulletin.";
  // Moving the cursor does not change the colour, so blue set here runs on through the rows below.
  // Each highlighted word therefore has to switch back to B after itself.
  s += AT(1, 11) + B + "   Welcome to Zorvane!.  The object of  the game is to correctly  guess a";
  s += AT(1, 12) + "series of from " + R + "3" + B + " to " + R + "6" + B + " numbers.  Each number is  " + R +
       "randomly" + B + " generated and the";
  s += AT(1, 13) + "possibility  exists  that  you may have " + R + "2" + B + " or " + R + "more" + B +
       " of the same numbers in a";
  s += AT(1, 14) + "series.";
  s += AT(1, 16) + "   You will be given from " + R + "9" + B + " to " + R + "15" + B +
       " guesses to  accomplish this task, depend-";
  s += AT(1, 17) + "ing  on  the length  of the series.  After each guess  you will be told the";
  s += AT(1, 18) + "number of correct digits, along with how  many  are in  the right position.";
  s += AT(1, 19) + "Use these clues to guess the correct series.";
  s += RESET;
  std::vector<PREPARED> v;
  v.push_back(PREPARE(s));
  // after the allowance line
  v.push_back(PREPARE(AT(27, 22) + SGR("0;5;1;33") + "Press any key to continue" + RESET));
  return v;
}

// Returns the frame and then the choices. The right side at column 63 leaves 49 cells inside,
// which is the length of the heading and of the REPEAT runs; a change to one needs the others
// changed too.
std::vector<PREPARED> MENU_TEXTS() {
  const std::string& F = BRIGHT_BLUE;
  const std::string& T = BRIGHT_CYAN;
  const std::string& K = BRIGHT_YELLOW;
  const std::string& R = BRIGHT_RED;
  const std::string SIDE = "\xBA";
  std::vector<PREPARED> v;
  std::string s = TITLE_LOGO() + CREDIT();
  s += AT(13, 7) + F + "\xC9" + REPEAT("\xCD", 49) + "\xBB";
  s += AT(13, 8) + SIDE + T + "  TO CHOOSE A LEVEL ENTER THE LETTER NEXT TO IT  " + F + SIDE;
  // Just the two sides are drawn, the inside is not blanked. DRAW_MENU clears the screen first for
  // this reason.
  for (int row = 9; row <= 18; ++row) s += AT(13, row) + SIDE + AT(63, row) + SIDE;
  v.push_back(PREPARE(s));
  s.clear();
  // The levels 3 to 6 land on rows 10 to 13, the digit serving as both the key and the series
  // length shown.
  for (int n = 3; n <= 6; ++n) {
    std::string d(1, char('0' + n));
    s += AT(25, 7 + n) + K + d + T + ")  Series of " + R + d + T + " Numbers";
  }
  s += AT(25, 14) + K + "H" + T + ")  View " + R + "High" + T + " " + R + "Scores";
  s += AT(25, 15) + K + "S" + T + ")  How " + R + "Scores" + T + " Are Figured";
  s += AT(25, 16) + K + "Q" + T + ")  " + R + "Quit" + T + " to the Board";
  // Leaves one empty cell between the marks, at column 43. The bottom edge is drawn after this, so
  // the cursor does not end up here.
  s += AT(30, 18) + T + "Your Choice \xAE \xAF";
  s += AT(13, 19) + F + "\xC8" + REPEAT("\xCD", 49) + "\xBC" + RESET;
  v.push_back(PREPARE(s));
  return v;
}

std::vector<PREPARED> SCORING_TEXTS() {
  const std::string& M = BRIGHT_MAGENTA;
  const std::string& G = BRIGHT_GREEN;
  const std::string& Y = BRIGHT_YELLOW;
  const std::string& R = BRIGHT_RED;
  const std::string& D = BRIGHT_BLUE;
  std::vector<PREPARED> v;
  std::string s = TITLE_LOGO();
  // Title box, its bottom edge shared with the top of the text box.
  s += AT(26, 6) + BLUE + "\xDA" + REPEAT("\xC4", 24) + "\xBF";
  s += AT(26, 7) + "\xB3" + R + " HOW SCORES ARE FIGURED " + BLUE + "\xB3";
  // The two upward joints fall at columns 26 and 51, exactly under the sides of the title box, and
  // the corners at 9 and 69.
  s += AT(9, 8) + "\xDA" + REPEAT("\xC4", 16) + "\xC1" + REPEAT("\xC4", 24) + "\xC1" +
       REPEAT("\xC4", 17) + "\xBF";
  v.push_back(PREPARE(s));
  s.clear();
  // No colour is set in this text: it relies on the blue that the previous one left on the
  // terminal. The texts must therefore be sent in the order they are pushed.
  for (int row = 9; row <= 15; ++row) s += AT(9, row) + "\xB3" + AT(69, row) + "\xB3";
  v.push_back(PREPARE(s));
  s = AT(16, 10) + M + "For every game you win you get " + G + "one" + M + " " + G + "point" + M +
      ".  For every";
  s += AT(11, 11) + G + "empty" + M + " row  left  over after your correct  answer  you get";
  s += AT(11, 12) + "a " + G + "point" + M + ".  You also get " + G + "bonus" + M +
       " points for choosing a " + G + "higher";
  s += AT(11, 13) + M + "level of difficulty for your game.  They are as follows:";
  v.push_back(PREPARE(s));
  // The text box's bottom edge carries the table's heading and its top corners.
  s = AT(9, 16) + BLUE + "\xC0" + REPEAT("\xC4", 13) + "\xC2\xC4 " + Y + "Difficulty" + BLUE + " " +
      REPEAT("\xC4", 6) + " " + Y + "Bonuses" + BLUE + " \xC4\xC2" + REPEAT("\xC4", 15) + "\xD9";
  s += AT(23, 17) + "\xB3" + AT(53, 17) + "\xB3";
  v.push_back(PREPARE(s));
  s.clear();
  const char* const bonus[4][2] = {
      {"3", "0"}, {"4", "2"}, {"5", "4"}, {"6", "6"}};
  for (int k = 0; k < 4; ++k) {
    // Each row has 29 characters between its borders, which puts the right one at column 53, under
    // the joint made on row 16. The blank that ends " bonus point " keeps that row as wide as the
    // others.
    s += AT(23, 18 + k) + BLUE + "\xB3" + Y + bonus[k][0] + R + " digit game " + D + "-" + Y + " " +
         bonus[k][1] + R + (k == 1 ? " bonus point " : " bonus points") + BLUE + "\xB3";
  }
  v.push_back(PREPARE(s));
  s = AT(23, 22) + BLUE + "\xC0" + REPEAT("\xC4", 29) + "\xD9" + RESET;
  v.push_back(PREPARE(s));
  return v;
}

// The texts carry colour from one to the next, so their order matters. The logo comes last, right
// of the frame's edge at column 68, and its RESET ends the screen.
std::vector<PREPARED> GRID_TEXTS() {
  const std::string& L = BRIGHT_RED;
  const std::string& F = BLUE;
  std::vector<PREPARED> v;
  std::string s;
  s += AT(1, 1) + L + "Time Left:" + AT(1, 2) + "Your Rank:" + AT(1, 3) + "Your Score:";
  s += AT(28, 1) + F + "\xD5" + REPEAT("\xCD", 5) + L + "SECRET NUMBERS" + F + REPEAT("\xCD", 5) + "\xB8";
  s += AT(28, 2) + "\xC6" + REPEAT("\xCD", 24) + "\xB5";
  s += AT(28, 3) + "\xB3" + AT(53, 3) + "\xB3";
  s += AT(56, 1) + L + "Your Guess" + AT(59, 2) + F + "\xAE \xAF";
  v.push_back(PREPARE(s));
  // This edge joins the box above it to the table below: columns 28 and 53 meet the sides of the
  // secret numbers box, columns 25 and 45 begin the table's dividers.
  s = AT(1, 4) + F + "\xD5" + REPEAT("\xCD", 23) + "\xD1" + REPEAT("\xCD", 2) + "\xCF" +
      REPEAT("\xCD", 16) + "\xD1" + REPEAT("\xCD", 7) + "\xCF" + REPEAT("\xCD", 14) + "\xB8";
  s += AT(1, 5) + "\xB3" + L + "  ENTER YOUR GUESSES" + F + AT(25, 5) + "\xB3" + L + "  CORRECT NUMBERS" + F +
       AT(45, 5) + "\xB3" + L + "   CORRECT POSITIONS" + F + AT(68, 5) + "\xB3";
  v.push_back(PREPARE(s));
  s.clear();
  // Fifteen rows, one for each guess of the longest allowance given in the instructions.
  for (int row = 6; row <= 20; ++row) {
    s += AT(1, row) + "\xB3" + AT(25, row) + "\xB3" + AT(45, row) + "\xB3" + AT(68, row) + "\xB3";
  }
  s += AT(1, 21) + "\xD4" + REPEAT("\xCD", 23) + "\xCF" + REPEAT("\xCD", 19) + "\xCF" +
       REPEAT("\xCD", 22) + "\xBE";
  v.push_back(PREPARE(s));
  v.push_back(PREPARE(BOARD_LOGO()));
  return v;
}

}  // namespace

// ---------------------------------------------------------------- screens

void SHOW_OPENING_CRAP() {
  CENTER_LINE((LONGSTRING("This door is brought to you by your SysOp, ") + SYSOP_NAME).sv(), 3);
  CENTER_LINE((LONGSTRING("and ") + BBS_NAME).sv(), 5);
  DELAY(LONG_PAUSE_MS);
}

void INSTRUCTIONS() {
  CLEAR_SCREEN();
  static const std::vector<PREPARED> texts = INSTRUCTIONS_TEXTS();
  SEND(texts[0]);
  // Built afresh on each call because it depends on GAMES_ALLOWED, while the texts around it are
  // fixed after the first call. It appears in the terminal's default colour, since texts[0] ends
  // with a reset.
  CENTER_LINE((LONGSTRING("You are allowed ") + GAMES_ALLOWED + " turns per day").sv(), 21);
  SEND(texts[1]);
  FLUSH_COM();
}

void DRAW_MENU() {
  FLUSH_COM();
  CLEAR_SCREEN();
  POSITION(1, 1);
  static const std::vector<PREPARED> texts = MENU_TEXTS();
  for (const PREPARED& t : texts) SEND(t);
  FLUSH_COM();
}

void HOW_SCORES_ARE_FIGURED() {
  CLEAR_SCREEN();
  static const std::vector<PREPARED> texts = SCORING_TEXTS();
  for (const PREPARED& t : texts) SEND(t);
}

// Does not clear the screen and writes nothing inside the cells, so whatever stood there before
// stays visible.
void SHOW_GRID() {
  static const std::vector<PREPARED> texts = GRID_TEXTS();
  for (const PREPARED& t : texts) SEND(t);
  FLUSH_COM();
}

// Six characters hold any 16-bit number, even -32768, so the field does not cut a value.
void SHOW_STATUS_VALUE(int col, int row, int value) {
  // The field is cleared by the blanks after the number.
  AT_DISP(col, row, FIELD(value, 6).sv());
}

void SHOW_TIME() {
  DISP(RED().sv());
  AT_DISP(1, 1, "Time Left:");
  AT_DISP(1, 2, "Your Rank:");
  AT_DISP(1, 3, "Your Score:");
  SHOW_STATUS_VALUE(13, 1, MINUTES_LEFT());
  SHOW_STATUS_VALUE(13, 2, CURRENT_PLAYER_NUM);
  SHOW_STATUS_VALUE(13, 3, SCORE);
  AT_DISP(56, 3, "Q = Quit");
  AT_DISP(70, 1, "Games:");
  // Three characters from column 78 reach exactly to column 80, so a wider field would run over
  // the edge of the row.
  AT_DISP(78, 1, FIELD(CURRENT_PLAYER_GAMES, 3).sv());
}

void FIVE_MINUTES_LEFT() {
  DISP(RED().sv());
  CENTER_LINE((LONGSTRING(ITOA(MINUTES_LEFT())) + " Minutes Left!!!").sv(), 22);
  DELAY(LONG_PAUSE_MS);
  // Centred like the message, so the blanks cover it as long as they are at least as many as its
  // characters. CENTER_LINE works out the column from the length alone.
  CENTER_LINE("                   ", 22);
  // Set after the message has been shown and wiped. Nothing in this function tests it, so calling
  // again repeats the warning and its pause.
  WARNED = true;
}

void CONGRATS() {
  DISP(CYAN().sv());
  // A copy, so the upper-casing does not touch FIRST_NAME.
  LONGSTRING N(FIRST_NAME);
  STOUPPER(N);
  LONGSTRING MID = LONGSTRING("\xBA -=< CONGRATULATIONS, ") + N + "!!! >=- \xBA";
  // The edges are sized from the finished middle line, because EXPAND3 needs three equal lengths.
  // For ANN the line has 35 characters: 33 horizontal strokes and two corners.
  int L = MID.length();
  LONGSTRING TOP("\xC9"), BOT("\xC8");
  for (int k = 0; k < L - 2; ++k) {
    TOP += '\xCD';
    BOT += '\xCD';
  }
  TOP += '\xBB';
  BOT += '\xBC';
  EXPAND3(TOP.sv(), MID.sv(), BOT.sv());
}

void GIVE_LOGOFF_STUFF() {
  CLEAR_SCREEN();
  static const PREPARED text = PREPARE(TITLE_LOGO() + CREDIT());
  SEND(text);
  DISP("\x1b[0m");
  // The raw reset went out through DISP without a colour request, so the remembered colour is
  // dropped and the next request is sent in full.
  ANSI_CCOLOR.clear();
  CENTER_LINE((LONGSTRING("Returning you to ") + BBS_NAME).sv(), 20);
  FLUSH_COM();
}

// Goes to OUTPUT with Write rather than through DISP as the other screens do, and uses no cursor
// placement or colour, just rows of box-drawing characters.
void USER_HUNG_UP() {
  for (const char* line : HUNG_UP_BANNER) {
    Write(OUTPUT, line);
    WriteLn(OUTPUT);
  }
}

// Plain lines without placement or colour, because this is for a terminal that may not understand
// escape sequences. It shows the prompt but does not wait for the key.
void SHOW_ANSI_NOTICE() {
  DISPLN("This game requires ANSI graphics.  If your system is capable");
  DISPLN("of displaying ANSI graphics, please return to the board and");
  DISPLN("enable graphics before playing this game.");
  DISPLN(" ");
  DISPLN(" ");
  DISPLN("                  Press any key to return");
}
