// The sysop's screen drawn from the video cells: only what changed, CP437 as UTF-8, the
// attributes as SGR.
#include "pc/host/cp437.h"
#include "pc/console/screenrender.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "pc/console/video.h"

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI's.
constexpr char PC_TO_ANSI[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void put_int(std::string& out, int v) {
  char tmp[12];
  int n = 0;
  do { tmp[n++] = char('0' + v % 10); v /= 10; } while (v && n < 11);
  while (n) out += tmp[--n];
}

void put_cup(std::string& out, int row, int col) {
  out += "\x1b[";
  put_int(out, row + 1);
  out += ';';
  put_int(out, col + 1);
  out += 'H';
}

// Bright foregrounds as 90-97 so the terminal keeps its normal font weight; bit 7 is blink,
// as on the PC's default text mode.
void put_sgr(std::string& out, uint8_t attr) {
  out += "\x1b[0;";
  if (attr & 0x08) out += '9'; else out += '3';
  out += PC_TO_ANSI[attr & 7];
  out += ";4";
  out += PC_TO_ANSI[(attr >> 4) & 7];
  if (attr & 0x80) out += ";5";
  out += 'm';
}

}  // namespace

void screen_shadow_init(SCREEN_SHADOW& s) {
  s.VALID = false;
  s.ROWS = 0;
  s.CUR_ROW = s.CUR_COL = -1;
  s.PEN_ATTR = -1;
  s.TERM_ROWS = s.TERM_COLS = 0;
  s.SHOWN_ROWS = s.SHOWN_COLS = 0;
}

void screen_render(SCREEN_SHADOW& s, bool full, std::string& out) {
  size_t start = out.size();
  out += "\x1b[?25l";
  size_t after_hide = out.size();
  // What of the screen the terminal can show: a small one keeps its last row for the notice.
  bool narrow = s.TERM_COLS > 0 && s.TERM_COLS < VIDEO_COLS;
  bool low = s.TERM_ROWS > 0 && s.TERM_ROWS < VIDEO_ROWS;
  int cols = narrow ? s.TERM_COLS : VIDEO_COLS;
  int rows = VIDEO_ROWS;
  if ((narrow || low) && s.TERM_ROWS > 0 && s.TERM_ROWS - 1 < rows) rows = s.TERM_ROWS - 1;
  if (full || !s.VALID || s.ROWS != VIDEO_ROWS || s.SHOWN_ROWS != rows || s.SHOWN_COLS != cols) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    for (int r = 0; r < VIDEO_MAX_ROWS; ++r)
      for (int c = 0; c < VIDEO_COLS; ++c) { s.CH[r][c] = ' '; s.ATTR[r][c] = 7; }
    s.VALID = true;
    s.ROWS = VIDEO_ROWS;
    s.SHOWN_ROWS = rows;
    s.SHOWN_COLS = cols;
    s.PEN_ATTR = -1;
    s.CUR_ROW = s.CUR_COL = 0;
    if (narrow || low) {
      // One line, in reverse, on the terminal's last row, short of its last column.
      char notice[96];
      int n = std::snprintf(notice, sizeof notice, "This %dx%d terminal shows part of the %dx%d screen",
                            s.TERM_COLS > 0 ? s.TERM_COLS : VIDEO_COLS,
                            s.TERM_ROWS > 0 ? s.TERM_ROWS : VIDEO_ROWS, VIDEO_COLS, VIDEO_ROWS);
      if (n > cols - 1) n = cols - 1;
      if (n > 0) {
        put_cup(out, s.TERM_ROWS > 0 ? s.TERM_ROWS - 1 : VIDEO_ROWS - 1, 0);
        out += "\x1b[0;30;47m";
        out.append(notice, size_t(n));
        out += "\x1b[0m";
        s.CUR_ROW = s.CUR_COL = -1;
      }
    }
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      VIDEO_CELL v = pc_video_cell(r, c);
      if (v.CH == s.CH[r][c] && v.ATTR == s.ATTR[r][c]) continue;
      if (r == s.CUR_ROW && c > s.CUR_COL && c - s.CUR_COL <= 4) {
        // A short gap of unchanged cells is cheaper to write again than to jump over.
        bool same_pen = true;
        for (int g = s.CUR_COL; g < c; ++g) same_pen = same_pen && s.ATTR[r][g] == s.PEN_ATTR;
        if (same_pen)
          for (int g = s.CUR_COL; g < c; ++g) out += cp437_to_utf8(s.CH[r][g]);
        else
          put_cup(out, r, c);
      } else if (r != s.CUR_ROW || c != s.CUR_COL) {
        put_cup(out, r, c);
      }
      if (v.ATTR != s.PEN_ATTR) { put_sgr(out, v.ATTR); s.PEN_ATTR = v.ATTR; }
      out += cp437_to_utf8(v.CH);
      s.CH[r][c] = v.CH;
      s.ATTR[r][c] = v.ATTR;
      s.CUR_ROW = r;
      s.CUR_COL = c + 1;
      // After the last column terminals differ (pending wrap or not): place it anew.
      if (s.CUR_COL == cols) s.CUR_ROW = s.CUR_COL = -1;
    }
  }
  uint8_t cr, cc;
  bios_video_get_cursor(0, &cr, &cc);
  // A cursor off the part shown waits at its edge.
  if (rows > 0 && cr >= rows) cr = uint8_t(rows - 1);
  if (cc >= cols) cc = uint8_t(cols - 1);
  bool drew = out.size() != after_hide;
  if (drew || cr != s.CUR_ROW || cc != s.CUR_COL) {
    put_cup(out, cr, cc);
    s.CUR_ROW = cr;
    s.CUR_COL = cc;
    out += "\x1b[?25h";
  } else {
    out.resize(start);                     // nothing changed: nothing to send
  }
}

size_t screen_text_into(char* buf, size_t cap) {
  size_t n = 0;
  for (int r = 0; r < VIDEO_ROWS; ++r) {
    int last = VIDEO_COLS - 1;
    while (last >= 0) {
      uint8_t ch = pc_video_cell(r, last).CH;
      if (ch != ' ' && ch != 0 && ch != 255) break;
      --last;
    }
    for (int c = 0; c <= last; ++c) {
      const char* g = cp437_to_utf8(pc_video_cell(r, c).CH);
      for (; *g; ++g)
        if (n < cap) buf[n++] = *g;
    }
    if (n < cap) buf[n++] = '\n';
  }
  return n;
}

std::string screen_text() {
  static char buf[VIDEO_MAX_ROWS * (VIDEO_COLS * 3 + 1)];
  size_t n = screen_text_into(buf, sizeof buf);
  return std::string(buf, n);
}
