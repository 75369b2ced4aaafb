// The local screen's cell buffer and the video BIOS on it.
#include "pc/console/video.h"

#include <cstdlib>
#include <cstring>

#include "pc/host/settings.h"

int VIDEO_ROWS = 25;
uint32_t VIDEO_GENERATION = 0;
int VIDEO_PENDING_BELLS = 0;
VIDEO_CELL VIDEO_CELLS[VIDEO_MAX_ROWS][VIDEO_COLS];
int VIDEO_CURSOR_ROW = 0;
int VIDEO_CURSOR_COL = 0;

namespace {

uint8_t g_ega_info = 0x60;      // bit 3 clear: the EGA/VGA is the active display
bool g_font_service = true;

int rows_from_env() {
  long n = pc_setting_number("DOS_ROWS");   // its range ends at VIDEO_MAX_ROWS
  return int(n);
}

void changed() { ++VIDEO_GENERATION; }

int clamp_row(int r) { return r < 0 ? 0 : (r >= VIDEO_ROWS ? VIDEO_ROWS - 1 : r); }

// The BIOS clips the window to the screen; a window with top > bottom does nothing.
bool clip_window(uint8_t& top, uint8_t& left, uint8_t& bottom, uint8_t& right) {
  if (bottom >= VIDEO_ROWS) bottom = uint8_t(VIDEO_ROWS - 1);
  if (right >= VIDEO_COLS) right = uint8_t(VIDEO_COLS - 1);
  return top <= bottom && left <= right;
}

// A row of blanks in the attribute asked for last: clearing and scrolling copy it whole
// instead of building every cell.
VIDEO_CELL g_blank_row[VIDEO_COLS];
uint8_t g_blank_attr = 7;
bool g_blank_ready = false;

const VIDEO_CELL* blank_cells(uint8_t attr) {
  if (!g_blank_ready || g_blank_attr != attr) {
    for (VIDEO_CELL& c : g_blank_row) c = VIDEO_CELL{' ', attr};
    g_blank_attr = attr;
    g_blank_ready = true;
  }
  return g_blank_row;
}

void blank_row(int r, int left, int right, uint8_t attr) {
  std::memcpy(&VIDEO_CELLS[r][left], blank_cells(attr), size_t(right - left + 1) * sizeof(VIDEO_CELL));
}

// Rows past this one have not been laid out since INIT_VIDEO: most boards show 25 of the 60,
// and the rest would be pages every node keeps for nothing. They are blanked when shown.
int g_rows_laid = 0;

void lay_out_rows(int rows) {
  for (; g_rows_laid < rows; ++g_rows_laid) blank_row(g_rows_laid, 0, VIDEO_COLS - 1, 7);
}

}  // namespace

void INIT_VIDEO() {
  VIDEO_ROWS = rows_from_env();
  g_rows_laid = 0;
  lay_out_rows(VIDEO_ROWS);
  VIDEO_CURSOR_ROW = VIDEO_CURSOR_COL = 0;
  g_ega_info = 0x60;
  g_font_service = true;
  VIDEO_PENDING_BELLS = 0;
  changed();
}

void pc_video_set_ega_info(uint8_t value) { g_ega_info = value; }
void pc_video_set_font_service(bool present) { g_font_service = present; }
void pc_video_set_rows(int rows) {
  if (rows < 12 || rows > VIDEO_MAX_ROWS) return;
  lay_out_rows(rows);
  VIDEO_ROWS = rows;
  VIDEO_CURSOR_ROW = clamp_row(VIDEO_CURSOR_ROW);
  changed();
}

VIDEO_CELL pc_video_cell(int row, int col) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS) return VIDEO_CELL{' ', 7};
  return VIDEO_CELLS[row][col];
}

void pc_video_put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS) return;
  VIDEO_CELLS[row][col] = VIDEO_CELL{ch, attr};
  changed();
}

void pc_video_put_cells(int row, const VIDEO_CELL* cells, int n) {
  if (row < 0 || row >= VIDEO_ROWS || n <= 0) return;
  std::memcpy(VIDEO_CELLS[row], cells, size_t(n < VIDEO_COLS ? n : VIDEO_COLS) * sizeof(VIDEO_CELL));
  changed();
}

void pc_video_put_run(int row, int col, const uint8_t* chs, int n, uint8_t attr) {
  if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS || n <= 0) return;
  if (n > VIDEO_COLS - col) n = VIDEO_COLS - col;
  VIDEO_CELL* cell = &VIDEO_CELLS[row][col];
  for (int i = 0; i < n; ++i) cell[i] = VIDEO_CELL{chs[i], attr};
  changed();
}

void pc_video_fill_blank(VIDEO_CELL* cell, int n, uint8_t attr) {
  const VIDEO_CELL* blank = blank_cells(attr);
  while (n > 0) {
    int k = n < VIDEO_COLS ? n : VIDEO_COLS;
    std::memcpy(cell, blank, size_t(k) * sizeof(VIDEO_CELL));
    cell += k;
    n -= k;
  }
}

void pc_video_row_text(int row, char* out) {
  for (int c = 0; c < VIDEO_COLS; ++c) out[c] = char(pc_video_cell(row, c).CH);
  out[VIDEO_COLS] = 0;
}

void pc_video_bell() {
  ++VIDEO_PENDING_BELLS;
  changed();
}

void bios_video_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  int n = (lines == 0 || lines >= height) ? height : lines;
  int width = right - left + 1;
  if (width == VIDEO_COLS) {
    // whole rows lie one after the other: one move
    if (height > n)
      std::memmove(&VIDEO_CELLS[top][0], &VIDEO_CELLS[top + n][0],
                   size_t(height - n) * VIDEO_COLS * sizeof(VIDEO_CELL));
  } else {
    for (int r = top; r + n <= bottom; ++r)
      std::memmove(&VIDEO_CELLS[r][left], &VIDEO_CELLS[r + n][left], size_t(width) * sizeof(VIDEO_CELL));
  }
  for (int r = bottom - n + 1; r <= bottom; ++r) blank_row(r, left, right, attr);
  changed();
}

void bios_video_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                            uint8_t bottom, uint8_t right) {
  if (!clip_window(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  int n = (lines == 0 || lines >= height) ? height : lines;
  int width = right - left + 1;
  for (int r = bottom; r - n >= top; --r)
    std::memmove(&VIDEO_CELLS[r][left], &VIDEO_CELLS[r - n][left], size_t(width) * sizeof(VIDEO_CELL));
  for (int r = top; r < top + n; ++r) blank_row(r, left, right, attr);
  changed();
}

uint16_t bios_video_read_char_attr(uint8_t) {
  VIDEO_CELL c = VIDEO_CELLS[VIDEO_CURSOR_ROW][VIDEO_CURSOR_COL];
  return uint16_t(c.ATTR << 8 | c.CH);
}

void bios_video_write_char_attr(uint8_t, uint8_t ch, uint8_t attr, uint16_t count) {
  // Fn 09h runs on along the row and into the following rows, but never scrolls.
  int pos = VIDEO_CURSOR_ROW * VIDEO_COLS + VIDEO_CURSOR_COL;
  int end = VIDEO_ROWS * VIDEO_COLS;
  for (int i = 0; i < count && pos < end; ++i, ++pos)
    VIDEO_CELLS[pos / VIDEO_COLS][pos % VIDEO_COLS] = VIDEO_CELL{ch, attr};
  changed();
}

void bios_video_write_char(uint8_t, uint8_t ch, uint16_t count) {
  int pos = VIDEO_CURSOR_ROW * VIDEO_COLS + VIDEO_CURSOR_COL;
  int end = VIDEO_ROWS * VIDEO_COLS;
  for (int i = 0; i < count && pos < end; ++i, ++pos)
    VIDEO_CELLS[pos / VIDEO_COLS][pos % VIDEO_COLS].CH = ch;
  changed();
}

void bios_video_teletype(uint8_t ch, uint8_t) {
  int last = VIDEO_ROWS - 1;
  auto line_feed = [&] {
    if (VIDEO_CURSOR_ROW == last) {
      // Teletype keeps the attribute of the cell at the cursor for the new row.
      uint8_t a = VIDEO_CELLS[VIDEO_CURSOR_ROW][VIDEO_CURSOR_COL].ATTR;
      bios_video_scroll_up(1, a, 0, 0, uint8_t(last), VIDEO_COLS - 1);
    } else {
      ++VIDEO_CURSOR_ROW;
    }
  };
  switch (ch) {
    case 7: pc_video_bell(); return;
    case 8: if (VIDEO_CURSOR_COL > 0) --VIDEO_CURSOR_COL; break;
    case 10: line_feed(); break;
    case 13: VIDEO_CURSOR_COL = 0; break;
    default:
      VIDEO_CELLS[VIDEO_CURSOR_ROW][VIDEO_CURSOR_COL].CH = ch;
      if (++VIDEO_CURSOR_COL == VIDEO_COLS) {
        VIDEO_CURSOR_COL = 0;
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
  if (g_font_service && dl) *dl = uint8_t(VIDEO_ROWS - 1);
}

uint8_t bios_data_rows_byte() { return uint8_t(VIDEO_ROWS - 1); }
uint8_t bios_data_ega_info() { return g_ega_info; }

namespace {
// The screen is blank before anyone asks, as a PC's is after the BIOS has set mode 3.
struct VIDEO_BOOT {
  VIDEO_BOOT() { INIT_VIDEO(); }
} g_video_boot;
}  // namespace
