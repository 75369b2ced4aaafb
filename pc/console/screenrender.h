// The video cells drawn as terminal output, and the screen as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Screen renderer: the terminal bytes that bring a terminal showing SHADOW up to the current
// video cells and cursor, appended to OUT. FULL (or an invalid shadow) redraws everything.
struct SCREEN_SHADOW {
  bool VALID;
  int ROWS;
  uint8_t CH[60][80];
  uint8_t ATTR[60][80];
  int CUR_ROW, CUR_COL;
  int PEN_ATTR;        // attribute the terminal is drawing in, -1 unknown
  // The terminal's size (0: not known, taken as large enough). A terminal narrower than the
  // screen or with fewer rows gets what fits, unwrapped, and its last row says so.
  int TERM_ROWS, TERM_COLS;
  int SHOWN_ROWS, SHOWN_COLS;   // the part of the screen the last full redraw laid out
};
void screen_shadow_init(SCREEN_SHADOW& s);
void screen_render(SCREEN_SHADOW& s, bool full, std::string& out);
// The screen as text: UTF-8, one line per row, trailing blanks trimmed.
std::string screen_text();
// The same into BUF (CAP bytes), its length returned; no allocation, so the exit path may
// use it anywhere.
size_t screen_text_into(char* buf, size_t cap);
