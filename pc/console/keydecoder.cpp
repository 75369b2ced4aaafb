// The sysop terminal's key decoder: the sequences terminals send, to BIOS keys.
#include "pc/host/cp437.h"
#include "pc/console/keydecoder.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t SCAN_ESC = 0x01, SCAN_BS = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C;

// US layout scan codes of the printable characters 32..126.
constexpr uint8_t ASCII_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

uint8_t letter_scan(uint8_t c) {   // 'a'..'z' or 'A'..'Z'
  return ASCII_SCAN[(c | 0x20) - 32];
}

// Modifier bits as xterm numbers them, less one.
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

uint8_t function_key_scan(int n, int mods) {   // n = 1..12
  if (n >= 11) {
    int i = n - 11;
    if (mods & MOD_ALT) return uint8_t(0x8B + i);
    if (mods & MOD_CTRL) return uint8_t(0x89 + i);
    if (mods & MOD_SHIFT) return uint8_t(0x87 + i);
    return uint8_t(0x85 + i);
  }
  int i = n - 1;
  if (mods & MOD_ALT) return uint8_t(0x68 + i);
  if (mods & MOD_CTRL) return uint8_t(0x5E + i);
  if (mods & MOD_SHIFT) return uint8_t(0x54 + i);
  return uint8_t(0x3B + i);
}

enum EDIT_KEY { K_UP, K_DOWN, K_RIGHT, K_LEFT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL };
constexpr uint8_t EDIT_PLAIN[10] = {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53};
constexpr uint8_t EDIT_CTRL[10] = {0x8D, 0x91, 0x74, 0x73, 0x77, 0x75, 0x84, 0x76, 0x92, 0x93};
constexpr uint8_t EDIT_ALT[10] = {0x98, 0xA0, 0x9D, 0x9B, 0x97, 0x9F, 0x99, 0xA1, 0xA2, 0xA3};

uint8_t edit_key_scan(EDIT_KEY k, int mods) {
  if (mods & MOD_ALT) return EDIT_ALT[k];
  if (mods & MOD_CTRL) return EDIT_CTRL[k];
  return EDIT_PLAIN[k];
}

// The key of one plain byte (below 128).
DECODED_KEY ascii_key(uint8_t b) {
  if (b >= 32 && b < 127) return {b, ASCII_SCAN[b - 32]};
  switch (b) {
    case 0: return {0, 0x03};              // Ctrl-@: the BIOS gives it as an extended key
    case 8: return {8, SCAN_BS};
    case 127: return {8, SCAN_BS};         // the terminal's Backspace
    case 9: return {9, SCAN_TAB};
    case 10: return {10, SCAN_ENTER};      // Ctrl-Enter
    case 13: return {13, SCAN_ENTER};
    case 27: return {27, SCAN_ESC};
    case 28: return {28, 0x2B};
    case 29: return {29, 0x1B};
    case 30: return {30, 0x07};
    case 31: return {31, 0x0C};
    default: return {b, letter_scan(uint8_t('a' + b - 1))};   // Ctrl-A..Ctrl-Z, Ctrl-C too
  }
}

// Alt with a typed character (ESC prefix); false when the BIOS has no Alt code for it.
bool alt_key(uint8_t c, DECODED_KEY& k) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) { k = {0, letter_scan(c)}; return true; }
  if (c >= '1' && c <= '9') { k = {0, uint8_t(0x78 + c - '1')}; return true; }
  if (c == '0') { k = {0, 0x81}; return true; }
  if (c == '-') { k = {0, 0x82}; return true; }
  if (c == '=') { k = {0, 0x83}; return true; }
  return false;
}

enum PARSE { INCOMPLETE, DONE };

struct PARSED {
  int used;        // bytes taken
  int nkeys;
  DECODED_KEY keys[2];
};

int xterm_mods(int m) { return m >= 2 ? m - 1 : 0; }

// The arrows, Home, End and F1-F4 end both CSI and ESC O sequences with the same letter.
bool arrow_or_pf_key(uint8_t x, int mods, DECODED_KEY& k) {
  switch (x) {
    case 'A': k = {0, edit_key_scan(K_UP, mods)}; return true;
    case 'B': k = {0, edit_key_scan(K_DOWN, mods)}; return true;
    case 'C': k = {0, edit_key_scan(K_RIGHT, mods)}; return true;
    case 'D': k = {0, edit_key_scan(K_LEFT, mods)}; return true;
    case 'H': k = {0, edit_key_scan(K_HOME, mods)}; return true;
    case 'F': k = {0, edit_key_scan(K_END, mods)}; return true;
    case 'P': case 'Q': case 'R': case 'S': k = {0, function_key_scan(x - 'P' + 1, mods)}; return true;
    default: return false;
  }
}

// The key of a complete CSI sequence; false: a sequence no key of ours sends (dropped).
bool csi_key(const int* p, int np, uint8_t final, bool linux_console, DECODED_KEY& k) {
  int p0 = np > 0 ? p[0] : -1;
  int mods = np > 1 ? xterm_mods(p[1]) : 0;
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
    case 'P': case 'Q': case 'R': case 'S':
      return arrow_or_pf_key(final, mods, k);
    case 'Z': k = {0, 0x0F}; return true;   // Shift-Tab
    case '~': case '$': case '^': case '@': {
      // rxvt marks Shift, Ctrl and both with the final byte instead of a parameter.
      if (final == '$') mods |= MOD_SHIFT;
      if (final == '^') mods |= MOD_CTRL;
      if (final == '@') mods |= MOD_CTRL | MOD_SHIFT;
      switch (p0) {
        case 1: case 7: k = {0, edit_key_scan(K_HOME, mods)}; return true;
        case 2: k = {0, edit_key_scan(K_INS, mods)}; return true;
        case 3: k = {0, edit_key_scan(K_DEL, mods)}; return true;
        case 4: case 8: k = {0, edit_key_scan(K_END, mods)}; return true;
        case 5: k = {0, edit_key_scan(K_PGUP, mods)}; return true;
        case 6: k = {0, edit_key_scan(K_PGDN, mods)}; return true;
        case 11: case 12: case 13: case 14: case 15:
          k = {0, function_key_scan(p0 - 10, mods)}; return true;
        case 17: case 18: case 19: case 20: case 21:
          k = {0, function_key_scan(p0 - 11, mods)}; return true;
        case 23: case 24:
          if (linux_console && mods == 0) {   // the Linux console's Shift-F1, Shift-F2
            k = {0, function_key_scan(p0 - 22, MOD_SHIFT)};
            return true;
          }
          k = {0, function_key_scan(p0 - 12, mods)}; return true;
        // Shift-F3..Shift-F10 on the Linux console and rxvt.
        case 25: case 26: k = {0, function_key_scan(p0 - 22, mods | MOD_SHIFT)}; return true;
        case 28: case 29: k = {0, function_key_scan(p0 - 23, mods | MOD_SHIFT)}; return true;
        case 31: case 32: case 33: case 34:
          k = {0, function_key_scan(p0 - 24, mods | MOD_SHIFT)}; return true;
        default: return false;
      }
    }
    default: return false;
  }
}

// The key of ESC O x (application mode); false when x does not end such a sequence.
bool ss3_key(uint8_t x, int mods, DECODED_KEY& k) {
  switch (x) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
    case 'P': case 'Q': case 'R': case 'S':
      return arrow_or_pf_key(x, mods, k);
    case 'M': k = {13, SCAN_ENTER}; return true;            // keypad Enter
    case 'j': k = {'*', 0x37}; return true;
    case 'k': k = {'+', 0x4E}; return true;
    case 'l': k = {',', 0x33}; return true;
    case 'm': k = {'-', 0x4A}; return true;
    case 'n': k = {'.', 0x53}; return true;
    case 'o': k = {'/', 0x35}; return true;
    default:
      if (x >= 'p' && x <= 'y') {                            // keypad digits
        static constexpr uint8_t PAD[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        k = {uint8_t('0' + x - 'p'), PAD[x - 'p']};
        return true;
      }
      return false;
  }
}

// ESC [ ...: a cursor, editing or function key (B[1] is the bracket, N is 3 or more).
PARSE parse_csi(const uint8_t* b, int n, bool linux_console, PARSED& r) {
  if (b[2] == '[') {                    // Linux console F1..F5: ESC [ [ A..E
    if (n < 4) return INCOMPLETE;
    r.used = 4;
    if (b[3] >= 'A' && b[3] <= 'E') r.keys[r.nkeys++] = {0, function_key_scan(b[3] - 'A' + 1, 0)};
    return DONE;
  }
  int params[4] = {-1, -1, -1, -1};
  int np = 0;
  bool priv = false;
  for (int i = 2; i < n; ++i) {
    uint8_t c = b[i];
    if (c >= '0' && c <= '9') {
      if (np == 0) np = 1;
      if (np <= 4) {
        int& p = params[np - 1];
        if (p < 0) p = 0;
        if (p < 1000) p = p * 10 + (c - '0');
      }
    } else if (c == ';') {
      if (np == 0) np = 1;
      ++np;
    } else if (c == '<' || c == '=' || c == '>' || c == '?') {
      priv = true;
    } else if ((c >= 0x40 && c <= 0x7E) || (c == '$' && i > 2)) {
      r.used = i + 1;
      DECODED_KEY k;
      if (!priv && csi_key(params, np > 4 ? 4 : np, c, linux_console, k)) r.keys[r.nkeys++] = k;
      return DONE;
    } else {
      // Not a key sequence after all: drop what was read up to here.
      r.used = i;
      return DONE;
    }
    if (i >= 24) { r.used = i + 1; return DONE; }   // runaway: thrown away
  }
  return INCOMPLETE;
}

// ESC O ...: a key in the terminal's application mode (B[1] is the O, N is 3 or more).
PARSE parse_ss3(const uint8_t* b, int n, PARSED& r) {
  int mods = 0, at = 2;
  if (b[2] >= '2' && b[2] <= '8') {     // ESC O 2 P: a modifier before the key
    if (n < 4) return INCOMPLETE;
    mods = xterm_mods(b[2] - '0');
    at = 3;
  }
  DECODED_KEY k;
  if (ss3_key(b[at], mods, k)) {
    r.used = at + 1;
    r.keys[r.nkeys++] = k;
    return DONE;
  }
  uint8_t x = b[at];
  if ((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z')) {
    r.used = at + 1;                    // a key of the keypad we give no code (keypad 5)
    return DONE;
  }
  r.used = 2;                           // Alt-O, then the byte on its own
  r.keys[r.nkeys++] = {0, letter_scan('O')};
  return DONE;
}

// A UTF-8 sequence from C0 = B[0] (80h or more): the character in code page 437 when there is
// one, else nothing.
PARSE parse_utf8(const uint8_t* b, int n, PARSED& r) {
  uint8_t c0 = b[0];
  int len = (c0 & 0xE0) == 0xC0 ? 2 : (c0 & 0xF0) == 0xE0 ? 3 : (c0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0) return DONE;                // a stray continuation byte
  uint32_t cp = c0 & (0x3F >> (len - 1));
  for (int i = 1; i < len; ++i) {
    if (i >= n) return INCOMPLETE;
    if ((b[i] & 0xC0) != 0x80) { r.used = i; return DONE; }
    cp = cp << 6 | (b[i] & 0x3F);
  }
  r.used = len;
  int ch = unicode_to_cp437(cp);
  if (ch >= 128) r.keys[r.nkeys++] = {uint8_t(ch), 0};
  else if (ch >= 0) r.keys[r.nkeys++] = ascii_key(uint8_t(ch));
  return DONE;
}

// Parses one key from the front of B (N bytes). INCOMPLETE: more bytes are needed.
PARSE parse_one(const uint8_t* b, int n, bool linux_console, PARSED& r) {
  r.used = 1;
  r.nkeys = 0;
  uint8_t c0 = b[0];
  if (c0 == 27) {
    if (n < 2) return INCOMPLETE;
    uint8_t c1 = b[1];
    if (c1 == '[' || c1 == 'O') {
      if (n < 3) return INCOMPLETE;
      return c1 == '[' ? parse_csi(b, n, linux_console, r) : parse_ss3(b, n, r);
    }
    DECODED_KEY k;
    if (c1 != 27 && alt_key(c1, k)) {
      r.used = 2;
      r.keys[r.nkeys++] = k;
      return DONE;
    }
    // ESC before anything else is the Esc key itself; the next byte is decoded on its own.
    r.used = 1;
    r.keys[r.nkeys++] = ascii_key(27);
    return DONE;
  }
  if (c0 < 0x80) {
    r.keys[r.nkeys++] = ascii_key(c0);
    return DONE;
  }
  return parse_utf8(b, n, r);
}

void drop_front(KEY_DECODER& d, int n) {
  if (n >= d.COUNT) { d.COUNT = 0; return; }
  std::memmove(d.PENDING, d.PENDING + n, size_t(d.COUNT - n));
  d.COUNT -= n;
}

// Decodes what is pending; stops while a sequence is incomplete.
int drain(KEY_DECODER& d, DECODED_KEY* out, int max, int& nout) {
  while (d.COUNT > 0 && max - nout >= 2) {
    PARSED r;
    if (parse_one(d.PENDING, d.COUNT, d.LINUX_CONSOLE, r) == INCOMPLETE) {
      if (d.COUNT < int(sizeof d.PENDING)) break;
      r.used = d.COUNT;                      // a sequence that never ends is thrown away
      r.nkeys = 0;
    }
    for (int i = 0; i < r.nkeys; ++i) out[nout++] = r.keys[i];
    drop_front(d, r.used);
  }
  return nout;
}

}  // namespace

void key_decoder_init(KEY_DECODER& d, bool linux_console) {
  d.COUNT = 0;
  d.LINUX_CONSOLE = linux_console;
}

bool key_decoder_pending(const KEY_DECODER& d) { return d.COUNT > 0; }

int key_decoder_feed(KEY_DECODER& d, const uint8_t* bytes, size_t n, DECODED_KEY* out, int max,
                     size_t* used) {
  int nout = 0;
  size_t i = 0;
  for (; i < n; ++i) {
    if (max - nout < 2) break;
    d.PENDING[d.COUNT++] = bytes[i];
    drain(d, out, max, nout);
  }
  if (used) *used = i;
  return nout;
}

int key_decoder_timeout(KEY_DECODER& d, DECODED_KEY* out, int max) {
  int nout = 0;
  if (d.COUNT == 0 || max < 2) return 0;
  if (d.PENDING[0] == 27) {
    if (d.COUNT == 2 && d.PENDING[1] == '[') {
      out[nout++] = {0, 0x1A};   // Alt-[
      d.COUNT = 0;
      return nout;
    }
    if (d.COUNT == 2 && d.PENDING[1] == 'O') {
      out[nout++] = {0, letter_scan('O')};
      d.COUNT = 0;
      return nout;
    }
    out[nout++] = ascii_key(27);
    drop_front(d, 1);
    drain(d, out, max, nout);
    if (d.COUNT > 0 && d.PENDING[0] != 27) d.COUNT = 0;   // a cut-off UTF-8 character
    return nout;
  }
  d.COUNT = 0;                                 // a cut-off UTF-8 character
  return nout;
}
