// The video BIOS on the cell buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "pc/console/video.h"

namespace {

// Exercises the video BIOS calls and reads the results back from the cell buffer, as row text or
// as single cells. The fixture starts each test on a fresh 25-row screen; many tests then label
// the rows, so that a scroll shows up as a label in another row. One test replays random scrolls
// against a simple model, and the last watches the change counter.
std::string row(int r) {
  // One char more than the columns, for the terminator that the string constructor below relies
  // on.
  char buf[VIDEO_COLS + 1];
  pc_video_row_text(r, buf);
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes "row0", "row1" and so on from column 0 in attribute 7, for as many rows as the screen has
// now. The rest of each row is left alone, so call it on a blank screen, after setting the row
// count.
void label_rows() {
  for (int r = 0; r < VIDEO_ROWS; ++r) {
    std::string t = "row" + std::to_string(r);
    for (size_t i = 0; i < t.size(); ++i) pc_video_put_cell(r, int(i), uint8_t(t[i]), 7);
  }
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before INIT_VIDEO, which reads it, so a row count set by another test or by the
    // shell cannot leak in.
    unsetenv("DOS_ROWS");
    INIT_VIDEO();
  }
};

TEST_F(VideoTest, StartsBlankGreyOnBlackWithTheCursorHome) {
  EXPECT_EQ(VIDEO_ROWS, 25);
  EXPECT_EQ(pc_video_cell(0, 0).CH, ' ');
  EXPECT_EQ(pc_video_cell(24, 79).ATTR, 7);
  uint8_t r = 9, c = 9;
  bios_video_get_cursor(0, &r, &c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  uint8_t mode, cols, page;
  bios_video_get_mode(&mode, &cols, &page);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(page, 0);
}

TEST_F(VideoTest, RowsComeFromDosRows) {
  struct {
    const char* value;
    int rows;
  } cases[] = {{"43", 43}, {"50", 50}, {"25", 25}, {"7", 25}, {"abc", 25}, {"61", 25}, {"", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("DOS_ROWS", c.value, 1);
    INIT_VIDEO();
    EXPECT_EQ(VIDEO_ROWS, c.rows);
    // The BIOS data holds the last row's number, not the count: 43 rows give 42. The font service
    // reports the same number in DL.
    EXPECT_EQ(bios_data_rows_byte(), c.rows - 1);
    uint8_t dl = 0;
    bios_video_font_info(0, &dl);
    EXPECT_EQ(dl, c.rows - 1);
  }
}

// Rows past the screen are laid out only when shown: blank after a start, whatever an earlier
// screen of more rows left there, and kept as written across fewer rows and back.
TEST_F(VideoTest, RowsShownLaterAreBlankAndKeepWhatWasWritten) {
  // Labels all 60 rows first, so that row 40 really holds old text when INIT_VIDEO goes back to 25
  // rows.
  pc_video_set_rows(60);
  label_rows();
  INIT_VIDEO();
  EXPECT_EQ(row(24), "");
  pc_video_set_rows(60);
  for (int r : {25, 40, 59}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(row(r), "");
    EXPECT_EQ(pc_video_cell(r, 0).CH, ' ');
    EXPECT_EQ(pc_video_cell(r, 79).ATTR, 7);
  }
  // Row 40 is hidden at 25 rows and shown again at 50; text and attribute must both survive.
  pc_video_put_cell(40, 0, 'x', 0x1F);
  pc_video_set_rows(25);
  pc_video_set_rows(50);
  EXPECT_EQ(row(40), "x");
  EXPECT_EQ(pc_video_cell(40, 0).ATTR, 0x1F);
  EXPECT_EQ(pc_video_cell(49, 79).ATTR, 7);
}

TEST_F(VideoTest, FontServiceAbsentLeavesDlAndEgaByteIsSettable) {
  pc_video_set_font_service(false);
  // 24 is what the caller put in DL beforehand. An answering service would make it 49 for the 50
  // rows set next.
  uint8_t dl = 24;
  pc_video_set_rows(50);
  bios_video_font_info(0, &dl);
  EXPECT_EQ(dl, 24);
  EXPECT_EQ(bios_data_ega_info() & 0x08, 0);   // an EGA/VGA is the active display at start
  pc_video_set_ega_info(0x08);
  EXPECT_EQ(bios_data_ega_info(), 0x08);
}

TEST_F(VideoTest, ScrollUpMovesOnlyTheWindow) {
  label_rows();
  // Rows 1..22, columns 0..39 up by two, new rows in attribute 1Fh.
  bios_video_scroll_up(2, 0x1F, 1, 0, 22, 39);
  EXPECT_EQ(row(0), "row0");
  // Row r takes row r + 2: row 1 gets row 3 and row 20 gets row 22. Rows 21 and 22 have no source
  // inside the window, so they come out blank in the new attribute.
  EXPECT_EQ(row(1), "row3");
  EXPECT_EQ(row(20), "row22");
  EXPECT_EQ(row(21), "");
  EXPECT_EQ(pc_video_cell(22, 0).ATTR, 0x1F);
  EXPECT_EQ(pc_video_cell(22, 40).ATTR, 7);   // outside the window's columns
  EXPECT_EQ(row(23), "row23");
  EXPECT_EQ(row(24), "row24");
}

TEST_F(VideoTest, ScrollDownAndBlankWholeWindow) {
  label_rows();
  bios_video_scroll_down(1, 0x07, 0, 0, 3, 79);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "row0");
  // Row 3's own label is pushed out of the window and lost; row 4 lies below it and stays.
  EXPECT_EQ(row(3), "row2");
  EXPECT_EQ(row(4), "row4");
  bios_video_scroll_up(0, 0x70, 10, 0, 12, 79);   // a count of 0 blanks the window
  for (int r = 10; r <= 12; ++r) {
    EXPECT_EQ(row(r), "");
    EXPECT_EQ(pc_video_cell(r, 5).ATTR, 0x70);
  }
  EXPECT_EQ(row(13), "row13");
  // Windows reaching past the screen are clipped, not run off the buffer.
  bios_video_scroll_up(1, 7, 20, 0, 200, 200);
  // The window is cut to rows 20..24 and columns 0..79, so row 23 gets row 24 and only row 24 is
  // blanked.
  EXPECT_EQ(row(20), "row21");
  EXPECT_EQ(row(23), "row24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(19), "row19");
}

TEST_F(VideoTest, WriteCharAttrRepeatsWithoutMovingTheCursor) {
  bios_video_set_cursor(0, 2, 78);
  bios_video_write_char_attr(0, '#', 0x4E, 4);   // runs on into the next row
  // Four copies from column 78 fill 78 and 79 of row 2, then 0 and 1 of row 3; column 2 there
  // stays blank.
  EXPECT_EQ(pc_video_cell(2, 78).CH, '#');
  EXPECT_EQ(pc_video_cell(2, 79).CH, '#');
  EXPECT_EQ(pc_video_cell(3, 0).CH, '#');
  EXPECT_EQ(pc_video_cell(3, 1).ATTR, 0x4E);
  EXPECT_EQ(pc_video_cell(3, 2).CH, ' ');
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 78);
  // The attribute comes back in the high byte and the character in the low one.
  EXPECT_EQ(bios_video_read_char_attr(0), 0x4E00 | '#');
  bios_video_write_char(0, 'x', 1);               // character only: the attribute stays
  EXPECT_EQ(bios_video_read_char_attr(0), 0x4E00 | 'x');
  // Never past the last cell.
  bios_video_set_cursor(0, 24, 79);
  bios_video_write_char_attr(0, '@', 7, 100);
  EXPECT_EQ(pc_video_cell(24, 79).CH, '@');
}

TEST_F(VideoTest, TeletypeWrapsAndScrolls) {
  pc_video_put_cell(0, 0, 'T', 7);
  bios_video_set_cursor(0, 24, 78);
  bios_video_teletype('a', 0);
  bios_video_teletype('b', 0);   // column 80 of the last row: wraps and scrolls
  // The scroll drops the 'T' of row 0 and carries 'a' and 'b' from row 24 up to row 23.
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(pc_video_cell(23, 78).CH, 'a');
  EXPECT_EQ(pc_video_cell(23, 79).CH, 'b');
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 0);
  bios_video_teletype('x', 0);
  // Backspace steps back over 'x', so 'y' replaces it in column 0. The line feed on the last row
  // then scrolls 'y' up to row 23.
  bios_video_teletype(8, 0);
  bios_video_teletype('y', 0);
  bios_video_teletype(13, 0);
  bios_video_teletype(10, 0);
  EXPECT_EQ(pc_video_cell(23, 0).CH, 'y');
}

TEST_F(VideoTest, CursorIsKeptOnTheScreen) {
  bios_video_set_cursor(0, 200, 200);
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(c, 79);
}

}  // namespace

namespace {

// Scrolling against a cell-by-cell model of the BIOS: every window (clipped to the screen),
// every line count, both directions, whole rows and parts of rows, blank rows in ATTR.
TEST_F(VideoTest, ScrollsAgreeWithACellByCellModel) {
  // The fixed seed gives the same rounds on each run, so a failing round number can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 600; ++round) {
    int rows = round % 3 == 0 ? 50 : 25;
    pc_video_set_rows(rows);
    VIDEO_CELL model[VIDEO_MAX_ROWS][VIDEO_COLS];
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < VIDEO_COLS; ++c) {
        model[r][c] = VIDEO_CELL{uint8_t(rng()), uint8_t(rng())};
        pc_video_put_cell(r, c, model[r][c].CH, model[r][c].ATTR);
      }
    // The ranges go past the screen on purpose: top may lie below bottom or below a 25-row screen,
    // and columns may reach 89.
    uint8_t top = uint8_t(rng() % 30), bottom = uint8_t(rng() % 60);
    uint8_t left = uint8_t(rng() % 4 == 0 ? 0 : rng() % 90), right = uint8_t(rng() % 4 == 0 ? 79 : rng() % 90);
    // Full-width windows would be rare by chance, so a third of the rounds force them.
    if (rng() % 3 == 0) { left = 0; right = 79; }
    uint8_t lines = uint8_t(rng() % 8 == 0 ? 0 : rng() % 30), attr = uint8_t(rng());
    bool up = rng() % 2;
    if (up) bios_video_scroll_up(lines, attr, top, left, bottom, right);
    else bios_video_scroll_down(lines, attr, top, left, bottom, right);

    int b = bottom < rows ? bottom : rows - 1, rt = right < VIDEO_COLS ? right : VIDEO_COLS - 1;
    // A window that is empty after clipping leaves the model as it was, so the service must change
    // nothing either.
    if (top <= b && left <= rt) {
      int height = b - top + 1;
      // A count of 0, or one at least the height, blanks the whole window: for rows 5..9, both 0
      // and 7 give n = 5, and no row then has a source inside.
      int n = lines == 0 || lines >= height ? height : lines;
      VIDEO_CELL was[VIDEO_MAX_ROWS][VIDEO_COLS];
      // Sources are read from a copy, because the loop goes top to bottom and a downward scroll
      // would otherwise read rows it had already overwritten.
      std::memcpy(was, model, sizeof was);
      for (int r = top; r <= b; ++r)
        for (int c = left; c <= rt; ++c) {
          int from = up ? r + n : r - n;
          model[r][c] = from >= top && from <= b ? was[from][c] : VIDEO_CELL{' ', attr};
        }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    // Compares the whole screen, not just the window, so a stray write outside it fails too.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < VIDEO_COLS; ++c) {
        VIDEO_CELL v = pc_video_cell(r, c);
        ASSERT_EQ(v.CH, model[r][c].CH) << r << "," << c;
        ASSERT_EQ(v.ATTR, model[r][c].ATTR) << r << "," << c;
      }
  }
}

TEST_F(VideoTest, ServicesMoveTheChangeCounter) {
  struct {
    const char* name;
    void (*op)();
  } cases[] = {
      {"set cursor", [] { bios_video_set_cursor(0, 3, 4); }},
      {"scroll up", [] { bios_video_scroll_up(1, 7, 0, 0, 24, 79); }},
      {"scroll down", [] { bios_video_scroll_down(0, 0x1F, 2, 3, 4, 5); }},
      {"write char and attribute", [] { bios_video_write_char_attr(0, 'x', 7, 3); }},
      {"put a run", [] { uint8_t t[2] = {'a', 'b'}; pc_video_put_run(1, 1, t, 2, 7); }},
      {"bell", [] { pc_video_bell(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh before each call, and compared only for change: a service may move the counter
    // by more than one. The bell counts as well, though it is no cell write.
    uint32_t before = VIDEO_GENERATION;
    c.op();
    EXPECT_NE(VIDEO_GENERATION, before);
  }
  uint32_t before = VIDEO_GENERATION;
  uint8_t r, col;
  bios_video_get_cursor(0, &r, &col);
  EXPECT_EQ(VIDEO_GENERATION, before);   // a look changes nothing
}

}  // namespace
