// The ANSI console driver: a small state machine from DOS console bytes to video cells.
#include "pc/console/ansicon.h"

#include <array>

#include "pc/console/video.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum ANSI_STATE { GROUND, ESCAPE, CSI };

constexpr int MAX_PARAMS = 16;

ANSI_STATE g_state = GROUND;
int g_params[MAX_PARAMS];   // the last sequence's parameters; an empty one is 0
int g_nparams = 0;
int g_seq_len = 0;
int g_saved_row = -1, g_saved_col = -1;

// Colour state built by SGR in one word: the attribute's bits as they would be without
// reverse and conceal (foreground 0-2, bold 3, background 4-6, blink 7), then reverse (8) and
// conceal (9). G_ATTR is the attribute it makes, worked out once per SGR.
constexpr uint16_t SGR_FG = 0x007, SGR_BOLD = 0x008, SGR_BG = 0x070, SGR_BLINK = 0x080,
                   SGR_REVERSE = 0x100, SGR_CONCEAL = 0x200;
constexpr uint16_t SGR_START = 0x007;   // grey on black
uint16_t g_sgr = SGR_START;
uint8_t g_attr = 7;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What each SGR parameter below 50 does to the state: keep the bits of KEEP, then set SET.
// Parameters without a meaning here keep everything.
struct SGR_STEP {
  uint16_t KEEP, SET;
};
constexpr std::array<SGR_STEP, 50> make_sgr_steps() {
  std::array<SGR_STEP, 50> t{};
  for (SGR_STEP& e : t) e = SGR_STEP{0xFFFF, 0};
  t[0] = SGR_STEP{0, SGR_START};
  t[1] = SGR_STEP{0xFFFF, SGR_BOLD};
  t[5] = t[6] = SGR_STEP{0xFFFF, SGR_BLINK};
  t[7] = SGR_STEP{0xFFFF, SGR_REVERSE};
  t[8] = SGR_STEP{0xFFFF, SGR_CONCEAL};
  t[22] = SGR_STEP{uint16_t(~SGR_BOLD), 0};
  t[25] = SGR_STEP{uint16_t(~SGR_BLINK), 0};
  t[27] = SGR_STEP{uint16_t(~SGR_REVERSE), 0};
  t[28] = SGR_STEP{uint16_t(~SGR_CONCEAL), 0};
  for (int i = 0; i < 8; ++i) {
    t[30 + i] = SGR_STEP{uint16_t(~SGR_FG), ANSI_TO_PC[i]};
    t[40 + i] = SGR_STEP{uint16_t(~SGR_BG), uint16_t(ANSI_TO_PC[i] << 4)};
  }
  t[39] = SGR_STEP{uint16_t(~SGR_FG), 7};
  t[49] = SGR_STEP{uint16_t(~SGR_BG), 0};
  return t;
}
constexpr std::array<SGR_STEP, 50> SGR_STEPS = make_sgr_steps();

// One SGR parameter (0 or more) applied to the state word ST.
inline unsigned sgr_step(unsigned st, int p) {
  return p < 50 ? (st & SGR_STEPS[size_t(p)].KEEP) | SGR_STEPS[size_t(p)].SET : st;
}

inline uint8_t attr_of_state() {
  unsigned s = g_sgr;
  if (!(s & (SGR_REVERSE | SGR_CONCEAL))) return uint8_t(s);
  unsigned fg = s & 7, bg = s >> 4 & 7;
  if (s & SGR_REVERSE) { unsigned t = fg; fg = bg; bg = t; }
  if (s & SGR_CONCEAL) fg = bg;
  return uint8_t((s & SGR_BLINK) | bg << 4 | (s & SGR_BOLD) | fg);
}

uint8_t current_attr() { return g_attr; }

int rows() { return VIDEO_ROWS; }

void get_cursor(int& r, int& c) {
  r = VIDEO_CURSOR_ROW;
  c = VIDEO_CURSOR_COL;
}
void set_cursor(int r, int c) {
  if (r < 0) r = 0;
  if (r >= rows()) r = rows() - 1;
  if (c < 0) c = 0;
  if (c >= VIDEO_COLS) c = VIDEO_COLS - 1;
  VIDEO_CURSOR_ROW = r;
  VIDEO_CURSOR_COL = c;
  ++VIDEO_GENERATION;
}

void scroll_screen() {
  bios_video_scroll_up(1, current_attr(), 0, 0, uint8_t(rows() - 1), VIDEO_COLS - 1);
}

void line_feed(int& r) {
  if (r == rows() - 1) scroll_screen();
  else ++r;
}

// Blanks from (row, from) to (last_row, to), row by row, in the current colour.
void blank(int row, int from, int last_row, int to) {
  int first = row * VIDEO_COLS + from, last = last_row * VIDEO_COLS + to;
  if (first > last) return;
  pc_video_fill_blank(&VIDEO_CELLS[0][0] + first, last - first + 1, current_attr());
  ++VIDEO_GENERATION;
}

int param(int i, int dflt) {
  if (i >= g_nparams || g_params[i] <= 0) return dflt;
  return g_params[i];
}

// The rarer sequences. Out of line (as plain_character), so that a parameter digit costs no
// register saves.
[[gnu::noinline]] void other_sequence(uint8_t final) {
  int r, c;
  get_cursor(r, c);
  switch (final) {
    case 'A': set_cursor(r - param(0, 1), c); break;
    case 'B': set_cursor(r + param(0, 1), c); break;
    case 'C': set_cursor(r, c + param(0, 1)); break;
    case 'D': set_cursor(r, c - param(0, 1)); break;
    case 's': g_saved_row = r; g_saved_col = c; break;
    case 'u':
      if (g_saved_row >= 0) set_cursor(g_saved_row, g_saved_col);
      break;
    case 'J': {
      int mode = g_nparams ? g_params[0] : 0;
      if (mode == 2) {
        bios_video_scroll_up(0, current_attr(), 0, 0, uint8_t(rows() - 1), VIDEO_COLS - 1);
        set_cursor(0, 0);       // the clear homes the cursor, as DOS drivers and BBS terminals do
      } else if (mode == 0) {
        blank(r, c, rows() - 1, VIDEO_COLS - 1);
      } else if (mode == 1) {
        blank(0, 0, r, c);
      }
      break;
    }
    case 'K': {
      int mode = g_nparams ? g_params[0] : 0;
      if (mode == 0) blank(r, c, r, VIDEO_COLS - 1);
      else if (mode == 1) blank(r, 0, r, c);
      else if (mode == 2) blank(r, 0, r, VIDEO_COLS - 1);
      break;
    }
    default: break;   // modes (h, l), reports (n) and the rest: swallowed
  }
}

// The parameters of ESC [ as they come, for every path: the one being read (number IDX,
// counted from 0) stays in V until a ';' or the final stores it; ANY tells whether there is
// one at all. Past the last one, more digits run on into it.
struct CSI_PARSER {
  int IDX;
  int V;
  bool ANY;
};
CSI_PARSER g_csi = {0, 0, false};   // a sequence begun by an earlier write

constexpr CSI_PARSER CSI_START = {0, 0, false};

// One character after the bracket: true when it was a digit or a ';' (taken).
[[gnu::always_inline]] inline bool csi_param_char(CSI_PARSER& s, uint8_t ch) {
  unsigned digit = unsigned(ch) - '0';
  if (digit <= 9) {
    if (s.V < 10000) s.V = s.V * 10 + int(digit);
    s.ANY = true;
    return true;
  }
  if (ch != ';') return false;
  s.ANY = true;
  if (s.IDX < MAX_PARAMS - 1) {
    g_params[s.IDX++] = s.V;
    s.V = 0;
  }
  return true;
}

// The final character: the parameters are complete (g_params, g_nparams) and the sequence is
// carried out. Colours and cursor placement are most of what a screen sends.
[[gnu::always_inline]] inline void control_sequence(const CSI_PARSER& s, uint8_t final) {
  g_params[s.IDX] = s.V;
  int np = s.ANY ? s.IDX + 1 : 0;
  g_nparams = np;
  if (final == 'H' || final == 'f') {
    // set_cursor(param(0, 1) - 1, param(1, 1) - 1), the parameters being 0 or more
    int r = np >= 1 && g_params[0] > 0 ? g_params[0] - 1 : 0;
    int c = np >= 2 && g_params[1] > 0 ? g_params[1] - 1 : 0;
    VIDEO_CURSOR_ROW = r < VIDEO_ROWS ? r : VIDEO_ROWS - 1;
    VIDEO_CURSOR_COL = c < VIDEO_COLS ? c : VIDEO_COLS - 1;
    ++VIDEO_GENERATION;
  } else if (final == 'm') {
    // the colours only now: most sequences place the cursor
    unsigned sgr = g_sgr;
    for (int i = 0; i < s.IDX; ++i) sgr = sgr_step(sgr, g_params[i]);
    g_sgr = uint16_t(sgr_step(sgr, s.V));   // no parameter at all: V is 0, a reset
    g_attr = attr_of_state();
  } else {
    other_sequence(final);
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
  g_csi = CSI_START;
  g_seq_len = 0;
  g_saved_row = g_saved_col = -1;
  g_sgr = SGR_START;
  g_attr = attr_of_state();
}

uint8_t ansicon_attr() { return attr_of_state(); }

void dos_fast_console_out(uint8_t ch) {
  switch (g_state) {
    case GROUND:
      if (ch == 27) g_state = ESCAPE;
      else plain_character(ch);
      return;
    case ESCAPE:
      if (ch == '[') {
        g_state = CSI;
        g_csi = CSI_START;
        g_seq_len = 0;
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
      if (csi_param_char(g_csi, ch)) return;
      if (ch >= 0x40 && ch <= 0x7E) {
        g_state = GROUND;
        control_sequence(g_csi, ch);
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

// The characters plain_character puts on the screen as they are (no control of its own):
// all but BEL, BS, TAB, LF, CR and ESC.
constexpr uint32_t CONTROLS = 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13 | 1u << 27;
static inline bool shown_as_is(uint8_t ch) { return ch >= 0x20 || !(CONTROLS >> ch & 1); }

namespace {

// ESC [ parameters final, the whole of it in the buffer and nothing in it that the state
// machine would act on midway (a control, an ESC): taken in one go and carried out. Returns
// where it ends, or null to leave it to the state machine (nothing changed then but
// parameters it starts afresh at the bracket). P points at an ESC followed by a bracket with
// at least one more character in the buffer.
const uint8_t* whole_sequence(const uint8_t* p, const uint8_t* end) {
  const uint8_t* q = p + 2;
  // the 65th character after the bracket ends a runaway sequence unread
  const uint8_t* const lim = end - q > 64 ? q + 64 : end;
  CSI_PARSER csi = CSI_START;
  do {
    uint8_t ch = *q++;
    if (csi_param_char(csi, ch)) continue;
    if (unsigned(ch) - 0x40 <= 0x7E - 0x40) {
      control_sequence(csi, ch);
      return q;
    }
    if (ch < 0x20) return nullptr;   // a control or an ESC acts midway: the slow way
    // '=', '?', '>' and other private markers are taken and ignored.
  } while (q < lim);
  return nullptr;
}

// A run of text from P (a character shown as it is) to the first control or the row's end,
// onto the row at once: what plain_character does one character at a time.
inline const uint8_t* text_run(const uint8_t* p, const uint8_t* end) {
  int r = VIDEO_CURSOR_ROW;
  VIDEO_CELL* const row = VIDEO_CELLS[r];
  VIDEO_CELL* cell = row + VIDEO_CURSOR_COL;
  size_t room = size_t(VIDEO_COLS - VIDEO_CURSOR_COL);
  const uint8_t* const stop = size_t(end - p) > room ? p + room : end;
  const uint8_t a = g_attr;
#if defined(__SSE2__)
  // Sixteen characters at a time: which of them are printable (0x20 and up) tells the run's
  // length at once; a run of sixteen goes onto the row in two stores, the end of one in eight
  // and then one at a time. What stopped it (a control, mostly an ESC) is for the loop below.
  if (stop - p >= 16) {
    const __m128i attrs = _mm_set1_epi8(char(a)), first_printable = _mm_set1_epi8(0x20);
    do {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned printable = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, first_printable), x)));
      if (printable != 0xFFFF) {
        int n = __builtin_ctz(~printable);
        if (n >= 8) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(x, attrs));
          p += 8;
          cell += 8;
          n -= 8;
        }
        for (; n > 0; --n) *cell++ = VIDEO_CELL{*p++, a};
        break;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(x, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 8), _mm_unpackhi_epi8(x, attrs));
      p += 16;
      cell += 16;
    } while (stop - p >= 16);
  }
#endif
  while (p < stop && shown_as_is(*p)) *cell++ = VIDEO_CELL{*p++, a};
  int c = int(cell - row);
  if (c == VIDEO_COLS) {   // wraps at once: a character in the last column moves on
    c = 0;
    line_feed(r);
  }
  VIDEO_CURSOR_ROW = r;
  VIDEO_CURSOR_COL = c;
  ++VIDEO_GENERATION;
  return p;
}

}  // namespace

// The same machine as dos_fast_console_out, a whole buffer at a time: runs of text go onto the
// row at once, and a sequence's parameters are taken in a loop of their own.
void dos_console_write(const void* buf, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  const uint8_t* const end = p + count;
  while (p < end) {
    if (g_state == GROUND) {
      // Text, controls and whole sequences leave the state as it is: stay here until an ESC
      // starts a sequence the buffer does not hold whole.
      do {
        uint8_t ch = *p;
        if (shown_as_is(ch)) {
          p = text_run(p, end);
          continue;
        }
        if (ch == 27) {
          if (end - p >= 3 && p[1] == '[') {
            if (const uint8_t* q = whole_sequence(p, end)) {
              p = q;
              continue;
            }
          }
          ++p;
          g_state = ESCAPE;
          break;
        }
        ++p;
        plain_character(ch);
      } while (p < end);
      continue;
    }
    if (g_state == ESCAPE) {
      dos_fast_console_out(*p++);
      continue;
    }
    // Inside a sequence begun by an earlier write: its length and parameters in registers
    // until it ends.
    int len = g_seq_len;
    CSI_PARSER csi = g_csi;
    while (p < end) {
      uint8_t ch = *p++;
      if (++len > 64) {     // runaway sequence: give up on it
        g_state = GROUND;
        break;
      }
      if (csi_param_char(csi, ch)) continue;
      if (ch >= 0x40 && ch <= 0x7E) {
        g_state = GROUND;
        control_sequence(csi, ch);
        break;
      } else if (ch == 27) {
        g_state = ESCAPE;
        break;
      } else if (ch < 0x20) {
        plain_character(ch);   // a control inside a sequence acts, the sequence goes on
      }
    }
    g_seq_len = len;
    g_csi = csi;
  }
}
