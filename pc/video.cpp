// The local screen's cell buffer and the video BIOS on it.
#include "pc/video.h"

#include <cstdlib>
#include <cstring>

// Keeps the text screen as a grid of character and attribute cells with one cursor, and changes it
// as the video BIOS calls do. Teletype, the character writes and the attribute read index the grid
// at the cursor without a check, so whatever moves the cursor or changes the row count must keep
// it inside the visible rows. Changes to cells, cursor or row count end in changed(), which makes
// a new VIDEO_GENERATION the sign that the screen may look different.
int VIDEO_ROWS = 25;
uint32_t VIDEO_GENERATION = 0;
int VIDEO_PENDING_BELLS = 0;

namespace {

// Sized for the largest screen; rows from VIDEO_ROWS on are hidden but keep their contents, so
// raising the row count shows what they last held.
VIDEO_CELL g_cells[VIDEO_MAX_ROWS][VIDEO_COLS];
int g_cur_row = 0;
int g_cur_col = 0;
uint8_t g_ega_info = 0x60;      // bit 3 clear: the EGA/VGA is the active display
bool g_font_service = true;

int rows_from_env() {
  const char* s = std::getenv("DOS_ROWS");
  if (!s || !*s) return 25;
  char* end = nullptr;
  long n = std::strtol(s, &end, 10);
  // Trailing text ("43x") or a number out of range falls back to 25 instead of being clamped.
  if (*end != 0 || n < 12 || n > VIDEO_MAX_ROWS) return 25;
  return int(n);
}

void changed() { ++VIDEO_GENERATION; }

int clamp_row(int r) { return r < 0 ? 0 : (r >= VIDEO_ROWS ? VIDEO_ROWS - 1 : r); }
int clamp_col(int c) { return c < 0 ? 0 : (c >= VIDEO_COLS ? VIDEO_COLS - 1 : c); }

// The BIOS clips the window to the screen; a window with top > bottom does nothing.
bool clip_window(uint8_t& top, uint8_t& left, uint8_t& bottom, uint8_t& right) {
  // Only the far edges are clipped: with 25 rows, a window of rows 30 to 40 becomes 30 to 24 and
  // fails the test below.
  if (bottom >= VIDEO_ROWS) bottom = uint8_t(VIDEO_ROWS - 1);
  if (right >= VIDEO_COLS) right = uint8_t(VIDEO_COLS - 1);
  return top <= bottom && left <= right;
}

// Both ends are inclusive; bounds and the changed() call are left to the caller.
void blank_row(int r, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) g_cells[r][c] = VIDEO_CELL{' ', attr};
}

}  // namespace

void INIT_VIDEO() {
  VIDEO_ROWS = rows_from_env();
  for (int r = 0; r < VIDEO_MAX_ROWS; ++r) blank_row(r, 0, VIDEO_COLS - 1, 7);
  g_cur_row = g_cur_col = 0;
  g_ega_info = 0x60;
  g_font_service = true;
  VIDEO_PENDING_BELLS = 0;
  changed();
}

void pc_video_set_ega_info(uint8_t value) { g_ega_info = value; }
void pc_video_set_font_service(bool present) { g_font_service = present; }
void pc_video_set_rows(int rows) {
  if (rows < 12 || rows > VIDEO_MAX_ROWS) return;
  VIDEO_ROWS = rows;
  // A smaller screen could leave the cursor on a hidden row, where teletype would no longer
  // recognise the last row and would run on down.
  g_cur_row = clamp_row(g_cur_row);
  changed();
}

VIDEO_CELL pc_video_cell(int row, int col) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS) return VIDEO_CELL{' ', 7};
  return g_cells[row][col];
}

void pc_video_put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS) return;
  g_cells[row][col] = VIDEO_CELL{ch, attr};
  changed();
}

void pc_video_put_run(int row, int col, const uint8_t* chs, int n, uint8_t attr) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS || n <= 0) return;
  // The run is cut at the right edge and does not wrap: 10 characters starting 3 columns before
  // the edge store 3.
  if (n > VIDEO_COLS - col) n = VIDEO_COLS - col;
  VIDEO_CELL* cell = &g_cells[row][col];
  for (int i = 0; i < n; ++i) cell[i] = VIDEO_CELL{chs[i], attr};
  changed();
}

// OUT needs VIDEO_COLS + 1 bytes. A row off the screen reads as spaces, and a cell holding
// character 0 ends the C string early.
void pc_video_row_text(int row, char* out) {
  for (int c = 0; c < VIDEO_COLS; ++c) out[c] = char(pc_video_cell(row, c).CH);
  out[VIDEO_COLS] = 0;
}

void pc_video_bell() {
  ++VIDEO_PENDING_BELLS;
  // No cell changes, but the new generation lets a watcher notice the waiting bell.
  changed();
}

void bios_video_set_cursor(uint8_t, uint8_t row, uint8_t col) {
  // The BIOS takes any position; one off the screen simply hides the cursor. Keep it on the
  // grid so that the next character lands somewhere visible.
  g_cur_row = clamp_row(row);
  g_cur_col = clamp_col(col);
  changed();
}

void bios_video_get_cursor(uint8_t, uint8_t* row, uint8_t* col) {
  if (row) *row = uint8_t(g_cur_row);
  if (col) *col = uint8_t(g_cur_col);
}

void bios_video_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  int n = (lines == 0 || lines >= height) ? height : lines;
  int width = right - left + 1;
  // Goes from the top down, so each source row is read before it is overwritten. Scrolling rows 0
  // to 24 by 3 moves rows 3 to 24 into 0 to 21 and blanks 22 to 24; with n equal to the height
  // nothing moves and the whole window is blanked.
  for (int r = top; r + n <= bottom; ++r)
    std::memmove(&g_cells[r][left], &g_cells[r + n][left], size_t(width) * sizeof(VIDEO_CELL));
  for (int r = bottom - n + 1; r <= bottom; ++r) blank_row(r, left, right, attr);
  changed();
}

void bios_video_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                            uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  int n = (lines == 0 || lines >= height) ? height : lines;
  int width = right - left + 1;
  // Runs from the bottom up for the same reason, as the rows now move towards higher numbers.
  for (int r = bottom; r - n >= top; --r)
    std::memmove(&g_cells[r][left], &g_cells[r - n][left], size_t(width) * sizeof(VIDEO_CELL));
  for (int r = top; r < top + n; ++r) blank_row(r, left, right, attr);
  changed();
}

uint16_t bios_video_read_char_attr(uint8_t) {
  VIDEO_CELL c = g_cells[g_cur_row][g_cur_col];
  // The attribute is the high byte: 'A' in attribute 7 gives 0741h.
  return uint16_t(c.ATTR << 8 | c.CH);
}

void bios_video_write_char_attr(uint8_t, uint8_t ch, uint8_t attr, uint16_t count) {
  // Fn 09h runs on along the row and into the following rows, but never scrolls.
  int pos = g_cur_row * VIDEO_COLS + g_cur_col;
  int end = VIDEO_ROWS * VIDEO_COLS;
  for (int i = 0; i < count && pos < end; ++i, ++pos)
    g_cells[pos / VIDEO_COLS][pos % VIDEO_COLS] = VIDEO_CELL{ch, attr};
  changed();
}

// Like the write with attribute, but each cell keeps its colour; neither moves the cursor.
void bios_video_write_char(uint8_t, uint8_t ch, uint16_t count) {
  int pos = g_cur_row * VIDEO_COLS + g_cur_col;
  int end = VIDEO_ROWS * VIDEO_COLS;
  for (int i = 0; i < count && pos < end; ++i, ++pos)
    g_cells[pos / VIDEO_COLS][pos % VIDEO_COLS].CH = ch;
  changed();
}

void bios_video_teletype(uint8_t ch, uint8_t) {
  int last = VIDEO_ROWS - 1;
  auto line_feed = [&] {
    if (g_cur_row == last) {
      // Teletype keeps the attribute of the cell at the cursor for the new row.
      uint8_t a = g_cells[g_cur_row][g_cur_col].ATTR;
      bios_video_scroll_up(1, a, 0, 0, uint8_t(last), VIDEO_COLS - 1);
    } else {
      ++g_cur_row;
    }
  };
  switch (ch) {
    case 7: pc_video_bell(); return;
    // Backspace only moves the cursor: it erases nothing and stops at column 0.
    case 8: if (g_cur_col > 0) --g_cur_col; break;
    case 10: line_feed(); break;
    case 13: g_cur_col = 0; break;
    default:
      g_cells[g_cur_row][g_cur_col].CH = ch;
      if (++g_cur_col == VIDEO_COLS) {
        // The column is reset before the line feed, so a scroll caused by wrapping takes its
        // attribute from the first cell of the last row.
        g_cur_col = 0;
        line_feed();
      }
  }
  changed();
}

void bios_video_get_mode(uint8_t* mode, uint8_t* cols, uint8_t* page) {
  if (mode) *mode = 3;
  if (cols) *cols = VIDEO_COLS;
  if (page) *page = 0;
}

void bios_video_font_info(uint8_t, uint8_t* dl) {
  // Without the font service DL is left untouched, so the caller still finds its own value there.
  if (g_font_service && dl) *dl = uint8_t(VIDEO_ROWS - 1);
}

uint8_t bios_data_rows_byte() { return uint8_t(VIDEO_ROWS - 1); }
uint8_t bios_data_ega_info() { return g_ega_info; }

namespace {
// The screen is blank before anyone asks, as a PC's is after the BIOS has set mode 3.
struct VIDEO_BOOT {
  // Runs during static initialisation, so DOS_ROWS is read before main; a later change to it
  // counts only if INIT_VIDEO is called again.
  VIDEO_BOOT() { INIT_VIDEO(); }
} g_video_boot;
}  // namespace
