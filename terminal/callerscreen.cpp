// The caller's screen, drawn from the bytes sent to the caller by the rules of the local
// console driver (pc/console/ansicon): the same sequences, the same wrap at column 80, the same
// scrolling, over the whole screen (the caller has no status rows).
#include "terminal/callerscreen.h"

#include <cstring>

CALLER_SCREEN_REC CALLER_SCREEN;

namespace {

constexpr uint16_t SGR_REVERSE = 0x100, SGR_CONCEAL = 0x200;
// ANSI colour order to the PC's.
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

CALLER_SCREEN_REC& S = CALLER_SCREEN;

int rows() { return VIDEO_ROWS; }

void blank(int row, int from, int last_row, int to) {
  for (int r = row; r <= last_row; ++r)
    for (int c = r == row ? from : 0; c <= (r == last_row ? to : VIDEO_COLS - 1); ++c)
      S.CELLS[r][c] = VIDEO_CELL{' ', S.ATTR};
}

void line_feed() {
  if (S.ROW < rows() - 1) {
    ++S.ROW;
    return;
  }
  std::memmove(&S.CELLS[0][0], &S.CELLS[1][0], sizeof(VIDEO_CELL) * VIDEO_COLS * size_t(rows() - 1));
  blank(rows() - 1, 0, rows() - 1, VIDEO_COLS - 1);
}

void set_cursor(int r, int c) {
  S.ROW = r < 0 ? 0 : r >= rows() ? rows() - 1 : r;
  S.COL = c < 0 ? 0 : c >= VIDEO_COLS ? VIDEO_COLS - 1 : c;
}

int param(int i, int dflt) { return i >= S.NPARAMS || S.PARAMS[i] <= 0 ? dflt : S.PARAMS[i]; }

void sgr(int p) {
  uint16_t& s = S.SGR;
  switch (p) {
    case 0: s = 7; break;
    case 1: s |= 0x08; break;
    case 5: case 6: s |= 0x80; break;
    case 7: s |= SGR_REVERSE; break;
    case 8: s |= SGR_CONCEAL; break;
    case 22: s &= uint16_t(~0x08); break;
    case 25: s &= uint16_t(~0x80); break;
    case 27: s &= uint16_t(~SGR_REVERSE); break;
    case 28: s &= uint16_t(~SGR_CONCEAL); break;
    case 39: s = uint16_t((s & ~0x07) | 7); break;
    case 49: s &= uint16_t(~0x70); break;
    default:
      if (p >= 30 && p <= 37) s = uint16_t((s & ~0x07) | ANSI_TO_PC[p - 30]);
      else if (p >= 40 && p <= 47) s = uint16_t((s & ~0x70) | ANSI_TO_PC[p - 40] << 4);
      break;
  }
  unsigned fg = s & 7, bg = s >> 4 & 7;
  if (s & SGR_REVERSE) {
    unsigned t = fg;
    fg = bg;
    bg = t;
  }
  if (s & SGR_CONCEAL) fg = bg;
  S.ATTR = uint8_t((s & 0x80) | bg << 4 | (s & 0x08) | fg);
}

void sequence(uint8_t final) {
  switch (final) {
    case 'H': case 'f': set_cursor(param(0, 1) - 1, param(1, 1) - 1); break;
    case 'A': set_cursor(S.ROW - param(0, 1), S.COL); break;
    case 'B': set_cursor(S.ROW + param(0, 1), S.COL); break;
    case 'C': set_cursor(S.ROW, S.COL + param(0, 1)); break;
    case 'D': set_cursor(S.ROW, S.COL - param(0, 1)); break;
    case 's': S.SAVED_ROW = S.ROW; S.SAVED_COL = S.COL; break;
    case 'u': if (S.SAVED_ROW >= 0) set_cursor(S.SAVED_ROW, S.SAVED_COL); break;
    case 'm':
      if (S.NPARAMS == 0) sgr(0);
      for (int i = 0; i < S.NPARAMS; ++i) sgr(S.PARAMS[i]);
      break;
    case 'J': {
      int mode = S.NPARAMS ? S.PARAMS[0] : 0;
      if (mode == 2) {
        blank(0, 0, rows() - 1, VIDEO_COLS - 1);
        set_cursor(0, 0);
        S.KNOWN = true;
      } else if (mode == 0) {
        blank(S.ROW, S.COL, rows() - 1, VIDEO_COLS - 1);
      } else if (mode == 1) {
        blank(0, 0, S.ROW, S.COL);
      }
      break;
    }
    case 'K': {
      int mode = S.NPARAMS ? S.PARAMS[0] : 0;
      if (mode == 0) blank(S.ROW, S.COL, S.ROW, VIDEO_COLS - 1);
      else if (mode == 1) blank(S.ROW, 0, S.ROW, S.COL);
      else if (mode == 2) blank(S.ROW, 0, S.ROW, VIDEO_COLS - 1);
      break;
    }
    default: break;   // swallowed, as the console driver does
  }
}

void plain(uint8_t ch) {
  switch (ch) {
    case 7: return;
    case 8: if (S.COL > 0) --S.COL; return;
    case 9: S.COL = (S.COL / 8 + 1) * 8; if (S.COL >= VIDEO_COLS) S.COL = VIDEO_COLS - 1; return;
    case 10: line_feed(); return;
    case 13: S.COL = 0; return;
    default:
      S.CELLS[S.ROW][S.COL] = VIDEO_CELL{ch, S.ATTR};
      if (++S.COL == VIDEO_COLS) {
        S.COL = 0;
        line_feed();
      }
  }
}

}  // namespace

void CALLER_SCREEN_TAKE(std::string_view bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    uint8_t ch = *p++;
    if (S.STATE == 0 && ch >= 0x20) {
      // A run of text onto the row at once: most of what a screen sends.
      VIDEO_CELL* row = S.CELLS[S.ROW];
      int c = S.COL;
      const uint8_t a = S.ATTR;
      row[c++] = VIDEO_CELL{ch, a};
      while (p < end && c < VIDEO_COLS && *p >= 0x20) row[c++] = VIDEO_CELL{*p++, a};
      if (c == VIDEO_COLS) {
        c = 0;
        line_feed();
      }
      S.COL = c;
      continue;
    }
    if (S.STATE == 0) {
      if (ch == 27) S.STATE = 1;
      else plain(ch);
    } else if (S.STATE == 1) {
      if (ch == '[') {
        S.STATE = 2;
        S.NPARAMS = 0;
        S.SEQ_LEN = 0;
        S.PARAMS[0] = 0;
      } else if (ch != 27) {
        S.STATE = 0;
        plain(ch);
      }
    } else {
      if (++S.SEQ_LEN > 64) {   // a runaway sequence is given up
        S.STATE = 0;
        continue;
      }
      unsigned digit = unsigned(ch) - '0';
      if (digit <= 9) {
        if (S.NPARAMS == 0) S.NPARAMS = 1;
        int& v = S.PARAMS[S.NPARAMS - 1];
        if (v < 10000) v = v * 10 + int(digit);
      } else if (ch == ';') {
        if (S.NPARAMS == 0) S.NPARAMS = 1;
        if (S.NPARAMS < 16) S.PARAMS[S.NPARAMS++] = 0;
      } else if (ch >= 0x40 && ch <= 0x7E) {
        S.STATE = 0;
        sequence(ch);
      } else if (ch == 27) {
        S.STATE = 1;
      } else if (ch < 0x20) {
        plain(ch);   // a control inside a sequence acts, the sequence goes on
      }
    }
  }
}

void INIT_CALLERSCREEN() {
  // Field by field: a whole new record would be built and copied, all 60 rows of it.
  S.KNOWN = false;
  S.ROW = S.COL = 0;
  S.ATTR = 7;
  S.SGR = 7;
  S.SAVED_ROW = S.SAVED_COL = -1;
  S.STATE = 0;
  for (int& p : S.PARAMS) p = 0;
  S.NPARAMS = 0;
  S.SEQ_LEN = 0;
  // the screen's rows; those past it are pages a 25-row node never needs
  for (int r = 0; r < rows(); ++r)
    for (VIDEO_CELL& c : S.CELLS[r]) c = VIDEO_CELL{' ', 7};
}
