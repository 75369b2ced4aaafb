// Keeping the screen around a sysop function and drawing it back.
#include "sysop/keepscreen.h"

#include "door/doorstate.h"
#include "door/pcbfiles.h"
#include "pc/console/ansicon.h"
#include "terminal/ansicolr.h"
#include "terminal/callerscreen.h"
#include "terminal/dualcomm.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"

namespace {

// PC colour numbers to ANSI ones (blue and red change places, so do cyan and brown).
constexpr char PC_TO_ANSI[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The colour sequence for attribute A from any state: a reset, then what differs from grey
// on black.
void sgr(uint8_t a, std::string& out) {
  out += "\x1b[0";
  if (a & 0x08) out += ";1";
  if (a & 0x80) out += ";5";
  if ((a & 7) != 7) {
    out += ";3";
    out += PC_TO_ANSI[a & 7];
  }
  if (a & 0x70) {
    out += ";4";
    out += PC_TO_ANSI[a >> 4 & 7];
  }
  out += 'm';
}

void place(int row, int col, std::string& out) {   // from 0
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(col + 1);
  out += 'H';
}

// A cell a clear leaves as it is: a blank in grey on black.
bool cleared(VIDEO_CELL c) { return (c.CH == ' ' || c.CH == 0) && c.ATTR == 7; }

// The local window's rows: above the status rows while they are shown.
int window_rows() { return STATUS_ACTIVE && SCROLL_LINE < VIDEO_ROWS ? SCROLL_LINE : VIDEO_ROWS; }

// The screen kept: the caller's, or in a local game the local window itself.
VIDEO_CELL kept_source(bool local_game, int r, int c) {
  return local_game ? pc_video_cell(r, c) : CALLER_SCREEN.CELLS[r][c];
}
int source_x(bool local_game) { return local_game ? WHEREX() : CALLER_SCREEN.COL + 1; }
int source_y(bool local_game) { return local_game ? WHEREY() : CALLER_SCREEN.ROW + 1; }

}  // namespace

void KEEP_SCREEN(KEPT_SCREEN& k) {
  k.LOCAL_GAME = LOCAL;
  k.VALID = LOCAL ? PCBSYS.DISPLAY.c[0] == '-' && BIOS_ECHO && GRAPHICS : CALLER_SCREEN.KNOWN && GRAPHICS;
  if (!k.VALID) return;
  k.ROWS = LOCAL ? window_rows() : VIDEO_ROWS;
  for (int r = 0; r < k.ROWS; ++r)
    for (int c = 0; c < VIDEO_COLS; ++c) k.CELLS[r][c] = kept_source(LOCAL, r, c);
  k.X = uint8_t(source_x(LOCAL));
  k.Y = uint8_t(source_y(LOCAL));
  k.PEN = LOCAL ? ansicon_attr() : CALLER_SCREEN.ATTR;
  k.CCOLOR = ANSI_CCOLOR;
  k.LINE = CURRENT_LINE;
  k.PROMPT = PREV_PROMPT;
}

void KEPT_SCREEN_ANSI(const KEPT_SCREEN& k, std::string& out) {
  // Home first: an xterm-style terminal's clear leaves the cursor where it was.
  out += "\x1b[0m\x1b[H\x1b[2J";
  int pen = 7;
  int cur_row = 0, cur_col = 0;   // -1: not known (a character went into the last column)
  for (int r = 0; r < k.ROWS; ++r) {
    const VIDEO_CELL* row = k.CELLS[r];
    // A character in the last column of the screen's last row would scroll the console.
    int end = r == VIDEO_ROWS - 1 ? VIDEO_COLS - 1 : VIDEO_COLS;
    while (end > 0 && cleared(row[end - 1])) --end;
    for (int c = 0; c < end; ++c) {
      if (cleared(row[c])) continue;
      if (r != cur_row || c != cur_col) place(r, c, out);
      if (row[c].ATTR != pen) {
        sgr(row[c].ATTR, out);
        pen = row[c].ATTR;
      }
      uint8_t ch = row[c].CH;
      // The controls a terminal acts on cannot be drawn; only the sysop's own lines hold them.
      if (ch == 0 || ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13 || ch == 27) ch = ' ';
      out += char(ch);
      cur_row = r;
      cur_col = c + 1;
      if (cur_col == VIDEO_COLS) cur_row = cur_col = -1;
    }
  }
  sgr(k.PEN, out);
  place(k.Y - 1, k.X - 1, out);
}

namespace {

// Nothing was written over the caller's screen (a node file that is not there, say).
bool unchanged(const KEPT_SCREEN& k) {
  if (source_x(k.LOCAL_GAME) != k.X || source_y(k.LOCAL_GAME) != k.Y) return false;
  for (int r = 0; r < k.ROWS; ++r)
    for (int c = 0; c < VIDEO_COLS; ++c) {
      VIDEO_CELL v = kept_source(k.LOCAL_GAME, r, c);
      if (v.CH != k.CELLS[r][c].CH || v.ATTR != k.CELLS[r][c].ATTR) return false;
    }
  return true;
}

// Cells onto the local window with the cursor and the colour in force, from 1.
void put_local(const VIDEO_CELL (*cells)[VIDEO_COLS], int nrows, int x, int y, uint8_t pen) {
  int rows = window_rows();
  for (int r = 0; r < rows && r < nrows; ++r) pc_video_put_cells(r, cells[r], VIDEO_COLS);
  std::string sgr_pen;
  sgr(pen, sgr_pen);
  STDWRITE(sgr_pen.data(), int(sgr_pen.size()));
  GOTOXY(uint8_t(x), uint8_t(y > rows ? rows : y));
}

}  // namespace

void REDRAW_KEPT_SCREEN(const KEPT_SCREEN& k) {
  // A caller who is gone (carrier lost in the chat, say) is sent nothing more.
  if (!k.VALID || !GRAPHICS || DUMP_USER || unchanged(k)) return;
  std::string bytes;
  bytes.reserve(size_t(k.ROWS) * VIDEO_COLS * 2);
  KEPT_SCREEN_ANSI(k, bytes);
  // The drivers take a string at a time; the line still sends it as one batch.
  if (!LOCAL)
    for (size_t at = 0; at < bytes.size(); at += 255)
      TRANSMIT_DATA(std::string_view(bytes).substr(at, 255));
  // The sysop sees what the caller has again, the sysop's own lines gone with the function.
  if (PCBSYS.DISPLAY.c[0] == '-') put_local(k.CELLS, k.ROWS, k.X, k.Y, k.PEN);
  ANSI_CCOLOR = k.CCOLOR;
  CURRENT_LINE = k.LINE;
  PREV_PROMPT = k.PROMPT;
}

void SHOW_CALLERS_SCREEN() {
  if (!CALLER_SCREEN.KNOWN || LOCAL) return;
  put_local(CALLER_SCREEN.CELLS, VIDEO_ROWS, CALLER_SCREEN.COL + 1, CALLER_SCREEN.ROW + 1,
            CALLER_SCREEN.ATTR);
}
