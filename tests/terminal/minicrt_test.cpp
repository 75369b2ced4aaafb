// The local console writer: the window writer, the console channel, keys and rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/console/keyboard.h"
#include "pc/console/video.h"
#include "rtl/textfile.h"
#include "terminal/minicrt.h"

namespace {

// Trailing spaces are cut, so a blank row compares equal to "" and a space drawn at the end of a
// row cannot be told from a cell never written. Checks on attributes go through pc_video_cell,
// which counts rows and columns from 0.
std::string row(int r) {   // whole-screen row, counted from 1 as the writer counts
  char buf[VIDEO_COLS + 1];
  pc_video_row_text(r - 1, buf);
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes the cells directly with attribute 0x70, not through the writer under test. Cells past the
// end of the text keep what they had.
void put_row(int r, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) pc_video_put_cell(r - 1, int(i), uint8_t(text[i]), 0x70);
}

class MinicrtTest : public ::testing::Test {
 protected:
  // The environment is cleared before the INIT calls so that settings of the shell running the
  // tests cannot change the outcome. INIT_MINICRT reads the rows from the video BIOS, so
  // INIT_VIDEO has to come before it.
  void SetUp() override {
    unsetenv("OVCRT");
    unsetenv("DOS_ROWS");
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    INIT_VIDEO();
    INIT_ANSICON();
    INIT_KEYBOARD();
    INIT_TEXTFILE();
    INIT_MINICRT();
  }
  // The status rows as the status display leaves them, the window ending above them.
  void with_status_rows() {
    put_row(24, "STATUS ONE");
    put_row(25, "STATUS TWO");
    // SCROLL_LINE is 23 on the 25-row screen, which leaves rows 24 and 25 outside the window.
    SETSCROLLPOINT(SCROLL_LINE);
  }
};

TEST_F(MinicrtTest, StartUpTakesTheRowsFromTheVideoBios) {
  struct {
    const char* ovcrt;
    int rows;
    bool font_service;
    uint8_t ega;
    int scroll_line;
  } cases[] = {
      {nullptr, 25, true, 0x60, 23},
      {nullptr, 43, true, 0x60, 41},
      {nullptr, 50, true, 0x60, 48},
      {"1", 50, true, 0x60, 23},       // OVCRT: the rows are not asked for
      {"", 50, true, 0x60, 48},        // set to nothing is not set
      {nullptr, 50, false, 0x60, 23},  // a BIOS without the font service leaves DL
      {nullptr, 50, true, 0x68, 23},   // no EGA/VGA active
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.ovcrt ? " OVCRT" : ""));
    if (c.ovcrt) setenv("OVCRT", c.ovcrt, 1); else unsetenv("OVCRT");
    INIT_VIDEO();
    // These values must be set between INIT_VIDEO and INIT_MINICRT, which reads them. When the
    // rows are taken, the scroll line is two less (43 gives 41); otherwise it is 23, as for 25
    // rows.
    pc_video_set_rows(c.rows);
    pc_video_set_font_service(c.font_service);
    pc_video_set_ega_info(c.ega);
    INIT_MINICRT();
    EXPECT_EQ(SCROLL_LINE, c.scroll_line);
    EXPECT_EQ(WINDOW_Y1, 1);
    EXPECT_EQ(WINDOW_Y2, c.scroll_line + 2);
    EXPECT_EQ(DIRECTVIDEO, !(c.ovcrt && *c.ovcrt));
  }
  unsetenv("OVCRT");
}

TEST_F(MinicrtTest, LineFeedOnTheLastWindowRowScrollsOnlyTheWindow) {
  put_row(1, "first");
  put_row(23, "last window row");
  with_status_rows();
  GOTOXY(5, 23);
  // Differs from the 0x70 of put_row, so the check below can tell a newly blanked row from an old
  // one.
  TEXTATTR = 0x1F;
  WriteLn(OUTPUT);                  // CR LF through the window writer
  EXPECT_EQ(row(1), "");            // "first" scrolled off the top
  EXPECT_EQ(row(22), "last window row");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(pc_video_cell(22, 0).ATTR, 0x1F);   // the new row in TEXTATTR
  EXPECT_EQ(row(24), "STATUS ONE");
  EXPECT_EQ(row(25), "STATUS TWO");
  EXPECT_EQ(WHEREX(), 1);
  EXPECT_EQ(WHEREY(), 23);
}

TEST_F(MinicrtTest, CharacterInColumn80OfTheLastWindowRowScrollsToColumn1) {
  put_row(2, "second");
  with_status_rows();
  GOTOXY(79, 23);
  // The y lands in column 79 and the z in column 80, which scrolls at once without waiting for
  // another character. Both are therefore found on row 22, index 21.
  Write(OUTPUT, "yz");
  EXPECT_EQ(pc_video_cell(21, 78).CH, 'y');   // moved up with the scroll
  EXPECT_EQ(pc_video_cell(21, 79).CH, 'z');
  EXPECT_EQ(row(1), "second");
  EXPECT_EQ(WHEREX(), 1);
  EXPECT_EQ(WHEREY(), 23);
  EXPECT_EQ(row(24), "STATUS ONE");
  // Above the last row, column 80 just moves on to the next row.
  GOTOXY(80, 5);
  Write(OUTPUT, "ab");
  EXPECT_EQ(pc_video_cell(4, 79).CH, 'a');
  EXPECT_EQ(pc_video_cell(5, 0).CH, 'b');
  EXPECT_EQ(WHEREX(), 2);
  EXPECT_EQ(WHEREY(), 6);
}

TEST_F(MinicrtTest, ControlCharactersOfTheWindowWriter) {
  struct {
    int from;
    const char* text;
    int to;
  } cases[] = {
      {1, "\t", 8}, {8, "\t", 16}, {9, "\t", 16}, {75, "\t", 80}, {80, "\t", 80},
      {1, "\b", 1}, {10, "\b\b", 8}, {40, "\r", 1},
  };
  // A tab goes to the next column that is a multiple of 8, counted from 1: 1 gives 8, but 8 gives
  // 16. It stops at column 80, and a backspace stops at column 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.text[0]));
    GOTOXY(uint8_t(c.from), 3);
    Write(OUTPUT, c.text);
    EXPECT_EQ(WHEREX(), c.to);
    EXPECT_EQ(WHEREY(), 3);
  }
  EXPECT_EQ(row(3), "");                      // none of them drew anything
}

TEST_F(MinicrtTest, WindowWriterDrawsEscapeAsAGlyphInTextattr) {
  GOTOXY(1, 2);
  NORMALVIDEO();
  // Five characters are drawn, the escape included, so the cursor goes from column 1 to 6 and
  // nothing is cleared.
  Write(OUTPUT, "\x1b[2JA");
  EXPECT_EQ(pc_video_cell(1, 0).CH, 27);
  EXPECT_EQ(pc_video_cell(1, 1).CH, '[');
  EXPECT_EQ(row(2), "\x1b[2JA");
  EXPECT_EQ(pc_video_cell(1, 4).ATTR, 0x0F);
  EXPECT_EQ(WHEREX(), 6);
}

TEST_F(MinicrtTest, BellGoesToDosAndDrawsNothing) {
  int before = VIDEO_PENDING_BELLS;
  GOTOXY(3, 3);
  Write(OUTPUT, "\a");
  EXPECT_EQ(VIDEO_PENDING_BELLS, before + 1);
  EXPECT_EQ(WHEREX(), 3);
  EXPECT_EQ(row(3), "");
}

TEST_F(MinicrtTest, ConsoleChannelLetsTheAnsiDriverInterpret) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct);
    // Each pass starts afresh, so the second cannot succeed on what the first left on the screen.
    INIT_VIDEO();
    INIT_ANSICON();
    DIRECTVIDEO = direct;
    const std::string s = "\x1b[1;31mRed\x1b[0m \x1b[10;20HX";
    STDWRITE(s.data(), int(s.size()));
    EXPECT_EQ(row(1), "Red");
    // ANSI colour 31 is red, which is 4 in a PC attribute, and bold adds 8: 0x0C.
    EXPECT_EQ(pc_video_cell(0, 0).ATTR, 0x0C);
    EXPECT_EQ(pc_video_cell(9, 19).CH, 'X');
    EXPECT_EQ(WHEREX(), 21);
    EXPECT_EQ(WHEREY(), 10);
  }
  Write(STDOUT, "\x1b[2J");          // STDOUT reaches the same driver at once
  EXPECT_EQ(pc_video_cell(9, 19).CH, ' ');
  EXPECT_EQ(WHEREY(), 1);
}

TEST_F(MinicrtTest, ReadKeyGivesAnExtendedKeyAsZeroThenItsScanCode) {
  pc_keyboard_push(0, 59);           // F1
  pc_keyboard_push('x', 0x2D);
  EXPECT_TRUE(KEYPRESSED());
  EXPECT_EQ(READKEY(), 0);
  EXPECT_EQ(KEY_PENDING, 59);
  // The first read took the whole F1 entry out of the buffer; only the x is left there.
  EXPECT_EQ(pc_keyboard_count(), 1);
  EXPECT_TRUE(KEYPRESSED());
  EXPECT_EQ(READKEY(), 59);          // from KEY_PENDING, the buffer untouched
  EXPECT_EQ(pc_keyboard_count(), 1);
  EXPECT_EQ(READKEY(), 'x');
  EXPECT_FALSE(KEYPRESSED());
  pc_keyboard_push(0, 0);            // Ctrl-Break: 0 and a scan code of 0, nothing kept
  EXPECT_EQ(READKEY(), 0);
  EXPECT_FALSE(KEYPRESSED());
}

TEST_F(MinicrtTest, ClearingScrollingAndVideoModes) {
  for (int r = 1; r <= 25; ++r) put_row(r, "text" + std::to_string(r));
  SETSCROLLPOINT(23);
  REVERSEVIDEO();
  EXPECT_EQ(TEXTATTR, 0x70);
  GOTOXY(10, 10);
  CLRSCR();
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(23), "");
  // Column 80 of row 23 was never written by put_row, so its 0x70 comes from CLRSCR using
  // TEXTATTR.
  EXPECT_EQ(pc_video_cell(22, 79).ATTR, 0x70);
  EXPECT_EQ(row(24), "text24");
  EXPECT_EQ(WHEREX(), 1);
  EXPECT_EQ(WHEREY(), 1);

  put_row(25, "abcdefgh");
  GOTOXY(4, 25);
  BLINKVIDEO();
  // Clears from the cursor's own column to column 80, so "abc" stays, and leaves the cursor in
  // place. It works on row 25 although the window ends at 23.
  CLREOL();
  EXPECT_EQ(row(25), "abc");
  EXPECT_EQ(pc_video_cell(24, 79).ATTR, 0xF0);
  EXPECT_EQ(WHEREX(), 4);

  put_row(1, "one");
  put_row(2, "two");
  NORMALVIDEO();
  SCROLLUP();
  EXPECT_EQ(row(1), "two");
  EXPECT_EQ(pc_video_cell(22, 0).ATTR, 0x0F);
  EXPECT_EQ(row(24), "text24");
  FULLSCREEN();
  EXPECT_EQ(WINDOW_Y2, 25);
  SCROLLUP();
  EXPECT_EQ(row(24), "abc");         // the whole screen moves now
}

TEST_F(MinicrtTest, OpeningOutputAgainKeepsItOnTheWindowWriter) {
  Rewrite(OUTPUT);
  EXPECT_EQ(OUTPUT.INOUTFUNC, CONOUTPUT);
  EXPECT_EQ(OUTPUT.FLUSHFUNC, CONFLUSH);
  GOTOXY(1, 4);
  // The console channel would act on the erase sequence and leave only the words after it; seeing
  // the escape on the row shows that the window writer drew it.
  Write(OUTPUT, "\x1b[K after open");
  EXPECT_EQ(row(4), "\x1b[K after open");
}

}  // namespace
