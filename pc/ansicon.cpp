// The ANSI console driver: a small state machine from DOS console bytes to video cells.
#include "pc/ansicon.h"

#include "pc/video.h"

namespace {

enum ANSI_STATE { GROUND, ESCAPE, CSI };

constexpr int MAX_PARAMS = 16;

ANSI_STATE g_state = GROUND;
int g_params[MAX_PARAMS];
int g_nparams = 0;
int g_seq_len = 0;
int g_saved_row = -1, g_saved_col = -1;

// Colour state built by SGR.
int g_fg = 7, g_bg = 0;
bool g_bold = false, g_blink = false, g_reverse = false, g_conceal = false;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t current_attr() {
  int fg = g_fg, bg = g_bg;
  if (g_reverse) { int t = fg; fg = bg; bg = t; }
  if (g_conceal) fg = bg;
  return uint8_t((g_blink ? 0x80 : 0) | (bg << 4) | (g_bold ? 8 : 0) | fg);
}

int rows() { return VIDEO_ROWS; }

void get_cursor(int& r, int& c) {
  uint8_t rr, cc;
  bios_video_get_cursor(0, &rr, &cc);
  r = rr;
  c = cc;
}
void set_cursor(int r, int c) {
  if (r < 0) r = 0;
  if (r >= rows()) r = rows() - 1;
  if (c < 0) c = 0;
  if (c >= VIDEO_COLS) c = VIDEO_COLS - 1;
  bios_video_set_cursor(0, uint8_t(r), uint8_t(c));
}

void scroll_screen() {
  bios_video_scroll_up(1, current_attr(), 0, 0, uint8_t(rows() - 1), VIDEO_COLS - 1);
}

void line_feed(int& r) {
  if (r == rows() - 1) scroll_screen();
  else ++r;
}

void blank(int row, int from, int to) {
  for (int c = from; c <= to; ++c) pc_video_put_cell(row, c, ' ', current_attr());
}

int param(int i, int dflt) {
  if (i >= g_nparams || g_params[i] <= 0) return dflt;
  return g_params[i];
}

void select_graphic_rendition() {
  if (g_nparams == 0) { g_params[0] = 0; g_nparams = 1; }
  for (int i = 0; i < g_nparams; ++i) {
    int p = g_params[i] < 0 ? 0 : g_params[i];
    if (p == 0) {
      g_fg = 7; g_bg = 0;
      g_bold = g_blink = g_reverse = g_conceal = false;
    } else if (p == 1) g_bold = true;
    else if (p == 5 || p == 6) g_blink = true;
    else if (p == 7) g_reverse = true;
    else if (p == 8) g_conceal = true;
    else if (p == 22) g_bold = false;
    else if (p == 25) g_blink = false;
    else if (p == 27) g_reverse = false;
    else if (p == 28) g_conceal = false;
    else if (p >= 30 && p <= 37) g_fg = ANSI_TO_PC[p - 30];
    else if (p == 39) g_fg = 7;
    else if (p >= 40 && p <= 47) g_bg = ANSI_TO_PC[p - 40];
    else if (p == 49) g_bg = 0;
  }
}

// Out of line (as plain_character), so that a parameter digit costs no register saves.
[[gnu::noinline]] void control_sequence(uint8_t final) {
  int r, c;
  get_cursor(r, c);
  switch (final) {
    case 'H':
    case 'f':
      set_cursor(param(0, 1) - 1, param(1, 1) - 1);
      break;
    case 'A': set_cursor(r - param(0, 1), c); break;
    case 'B': set_cursor(r + param(0, 1), c); break;
    case 'C': set_cursor(r, c + param(0, 1)); break;
    case 'D': set_cursor(r, c - param(0, 1)); break;
    case 's': g_saved_row = r; g_saved_col = c; break;
    case 'u':
      if (g_saved_row >= 0) set_cursor(g_saved_row, g_saved_col);
      break;
    case 'J': {
      int mode = g_nparams ? (g_params[0] < 0 ? 0 : g_params[0]) : 0;
      if (mode == 2) {
        bios_video_scroll_up(0, current_attr(), 0, 0, uint8_t(rows() - 1), VIDEO_COLS - 1);
        set_cursor(0, 0);       // the clear homes the cursor, as DOS drivers and BBS terminals do
      } else if (mode == 0) {
        blank(r, c, VIDEO_COLS - 1);
        for (int y = r + 1; y < rows(); ++y) blank(y, 0, VIDEO_COLS - 1);
      } else if (mode == 1) {
        for (int y = 0; y < r; ++y) blank(y, 0, VIDEO_COLS - 1);
        blank(r, 0, c);
      }
      break;
    }
    case 'K': {
      int mode = g_nparams ? (g_params[0] < 0 ? 0 : g_params[0]) : 0;
      if (mode == 0) blank(r, c, VIDEO_COLS - 1);
      else if (mode == 1) blank(r, 0, c);
      else if (mode == 2) blank(r, 0, VIDEO_COLS - 1);
      break;
    }
    case 'm': select_graphic_rendition(); break;
    default: break;   // modes (h, l), reports (n) and the rest: swallowed
  }
}

[[gnu::noinline]] void plain_character(uint8_t ch) {
  int r, c;
  get_cursor(r, c);
  switch (ch) {
    case 7: pc_video_bell(); return;
    case 8: if (c > 0) --c; break;
    case 9: c = (c / 8 + 1) * 8; if (c >= VIDEO_COLS) c = VIDEO_COLS - 1; break;
    case 10: line_feed(r); break;
    case 13: c = 0; break;
    default:
      pc_video_put_cell(r, c, ch, current_attr());
      // The driver wraps at once: a character in column 80 of the bottom row scrolls.
      if (++c == VIDEO_COLS) {
        c = 0;
        line_feed(r);
      }
  }
  set_cursor(r, c);
}

}  // namespace

void INIT_ANSICON() {
  g_state = GROUND;
  g_nparams = 0;
  g_seq_len = 0;
  g_saved_row = g_saved_col = -1;
  g_fg = 7; g_bg = 0;
  g_bold = g_blink = g_reverse = g_conceal = false;
}

uint8_t ansicon_attr() { return current_attr(); }

void dos_fast_console_out(uint8_t ch) {
  switch (g_state) {
    case GROUND:
      if (ch == 27) g_state = ESCAPE;
      else plain_character(ch);
      return;
    case ESCAPE:
      if (ch == '[') {
        g_state = CSI;
        g_nparams = 0;
        g_seq_len = 0;
        for (int& p : g_params) p = -1;
        return;
      }
      // A lone ESC followed by anything else: the ESC is dropped, the character shown.
      g_state = GROUND;
      if (ch == 27) { g_state = ESCAPE; return; }
      plain_character(ch);
      return;
    case CSI:
      if (++g_seq_len > 64) {     // runaway sequence: give up on it
        g_state = GROUND;
        return;
      }
      if (ch >= '0' && ch <= '9') {
        if (g_nparams == 0) g_nparams = 1;
        int& p = g_params[g_nparams - 1];
        if (p < 0) p = 0;
        if (p < 10000) p = p * 10 + (ch - '0');
      } else if (ch == ';') {
        if (g_nparams == 0) g_nparams = 1;
        if (g_nparams < MAX_PARAMS) ++g_nparams;
      } else if (ch >= 0x40 && ch <= 0x7E) {
        g_state = GROUND;
        control_sequence(ch);
      } else if (ch == 27) {
        g_state = ESCAPE;
      } else if (ch < 0x20) {
        // Controls inside a sequence act and the sequence goes on, as terminals do.
        plain_character(ch);
      }
      // '=', '?', '>' and other private markers are taken and ignored.
      return;
  }
}

// The characters plain_character puts on the screen as they are (no control of its own).
static bool shown_as_is(uint8_t ch) {
  return ch >= 0x20 || (ch != 7 && ch != 8 && ch != 9 && ch != 10 && ch != 13 && ch != 27);
}

void dos_console_write(const void* buf, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  const uint8_t* end = p + count;
  while (p < end) {
    if (g_state != GROUND || !shown_as_is(*p)) {
      dos_fast_console_out(*p++);
      continue;
    }
    // A run of text in ground state: what plain_character does one character at a time,
    // with the cursor and the attribute looked up once per run instead of per character.
    int r, c;
    get_cursor(r, c);
    const uint8_t* run = p;
    int room = VIDEO_COLS - c;
    while (p < end && p - run < room && shown_as_is(*p)) ++p;
    int n = int(p - run);
    pc_video_put_run(r, c, run, n, current_attr());
    c += n;
    if (c == VIDEO_COLS) {   // wraps at once, as plain_character does
      c = 0;
      line_feed(r);
    }
    set_cursor(r, c);
  }
}
