// The local screen: a text buffer of character+attribute cells with a cursor, and the video
// BIOS services (int 10h) the door uses on it. Page 0 is the only page; other page numbers
// act on page 0 as a single-page adapter would. Rows and columns here count from 0, as the
// BIOS counts them. The sysop's terminal backend (pc/console/sysopterm) draws from these cells.
#pragma once

#include <cstdint>

constexpr int VIDEO_COLS = 80;
constexpr int VIDEO_MAX_ROWS = 60;

struct VIDEO_CELL {
  uint8_t CH;
  uint8_t ATTR;
};

// Screen rows: DOS_ROWS (25, 43 or 50; anything from 12 to 60 is taken), default 25.
extern int VIDEO_ROWS;
// Bumped on every change of a cell or the cursor, so a backend can skip an unchanged screen.
extern uint32_t VIDEO_GENERATION;
// Bells the console has sounded and the backend has not played yet.
extern int VIDEO_PENDING_BELLS;

// Clears the screen to blanks in attribute 7, cursor home, rows from DOS_ROWS.
void INIT_VIDEO();
// Test double knobs: the EGA information byte (40:87h) and whether int 10h fn 11h/30h exists.
void pc_video_set_ega_info(uint8_t value);
void pc_video_set_font_service(bool present);
void pc_video_set_rows(int rows);

// The cell at (row, col), 0-based; out-of-range reads give a blank.
VIDEO_CELL pc_video_cell(int row, int col);
void pc_video_put_cell(int row, int col, uint8_t ch, uint8_t attr);
// N cells from column 0 of ROW (at most a row's worth): a row put back as it was kept.
void pc_video_put_cells(int row, const VIDEO_CELL* cells, int n);
// N cells of one attribute from (row, col) along the row, clipped at its end: as N put_cells.
void pc_video_put_run(int row, int col, const uint8_t* chs, int n, uint8_t attr);
// The row as text (CP437 bytes, trailing blanks kept), for tests.
void pc_video_row_text(int row, char* out /* VIDEO_COLS + 1 */);
// A bell (the console's BEL); the backend plays it.
void pc_video_bell();

// The cells and the cursor themselves (0-based, always on the screen). Only the console
// driver (pc/console/ansicon) writes them directly, for its runs; it bumps VIDEO_GENERATION as the
// services do. Everyone else uses the services.
extern VIDEO_CELL VIDEO_CELLS[VIDEO_MAX_ROWS][VIDEO_COLS];
extern int VIDEO_CURSOR_ROW;
extern int VIDEO_CURSOR_COL;

// int 10h fn 02h: set cursor position (DH row, DL column) of page BH.
// The BIOS takes any position; one off the screen simply hides the cursor. It is kept on the
// grid so that the next character lands somewhere visible.
inline void bios_video_set_cursor(uint8_t, uint8_t row, uint8_t col) {
  VIDEO_CURSOR_ROW = row >= VIDEO_ROWS ? VIDEO_ROWS - 1 : row;
  VIDEO_CURSOR_COL = col >= VIDEO_COLS ? VIDEO_COLS - 1 : col;
  ++VIDEO_GENERATION;
}
// int 10h fn 03h: get cursor position of page BH.
inline void bios_video_get_cursor(uint8_t, uint8_t* row, uint8_t* col) {
  if (row) *row = uint8_t(VIDEO_CURSOR_ROW);
  if (col) *col = uint8_t(VIDEO_CURSOR_COL);
}
// N blanks (space in ATTR) from CELL on; N may run over rows (the buffer is contiguous).
void pc_video_fill_blank(VIDEO_CELL* cell, int n, uint8_t attr);
// int 10h fn 06h: scroll window (top,left)-(bottom,right) up by LINES (0 = blank it) with ATTR.
void bios_video_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right);
// int 10h fn 07h: scroll window down by LINES (0 = blank it) with ATTR.
void bios_video_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                            uint8_t bottom, uint8_t right);
// int 10h fn 08h: read character (AL) and attribute (AH) at the cursor.
uint16_t bios_video_read_char_attr(uint8_t page);
// int 10h fn 09h: write character and attribute COUNT times from the cursor; cursor stays.
void bios_video_write_char_attr(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count);
// int 10h fn 0Ah: write character COUNT times from the cursor, attributes kept; cursor stays.
void bios_video_write_char(uint8_t page, uint8_t ch, uint16_t count);
// int 10h fn 0Eh: teletype output (BEL, BS, CR, LF handled; scrolls the whole screen).
void bios_video_teletype(uint8_t ch, uint8_t page);
// int 10h fn 0Fh: video mode (3, 80-column colour text), columns and active page.
void bios_video_get_mode(uint8_t* mode, uint8_t* cols, uint8_t* page);
// int 10h fn 11h/30h: font information for BH. DL becomes the last row number (rows - 1);
// without the service (test double), DL is left as the caller preset it.
void bios_video_font_info(uint8_t bh, uint8_t* dl);
// BIOS data area 40:84h: rows on screen minus 1.
uint8_t bios_data_rows_byte();
// BIOS data area 40:87h: EGA information; bit 3 clear = EGA/VGA is the active display.
uint8_t bios_data_ega_info();
