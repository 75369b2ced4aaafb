// The sysop's terminal: raw mode, drawing the video cells, decoding keys.
#include "pc/sysopterm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/signals.h"
#include "pc/video.h"

// ===================================================================== code page 437

namespace {

// Code points of the 256 glyphs; 0 shows as a blank, the controls as their PC glyphs.
constexpr uint16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// UTF-8 texts of the table, built once.
char g_utf8[256][4];
bool g_utf8_ready = false;

void build_utf8() {
  for (int i = 0; i < 256; ++i) {
    uint32_t cp = CP437[i];
    char* o = g_utf8[i];
    if (cp < 0x80) {
      o[0] = char(cp); o[1] = 0;
    } else if (cp < 0x800) {
      o[0] = char(0xC0 | (cp >> 6)); o[1] = char(0x80 | (cp & 0x3F)); o[2] = 0;
    } else {
      o[0] = char(0xE0 | (cp >> 12)); o[1] = char(0x80 | ((cp >> 6) & 0x3F));
      o[2] = char(0x80 | (cp & 0x3F)); o[3] = 0;
    }
  }
  g_utf8_ready = true;
}

}  // namespace

const char* cp437_to_utf8(uint8_t ch) {
  if (!g_utf8_ready) build_utf8();
  return g_utf8[ch];
}

int unicode_to_cp437(uint32_t cp) {
  if (cp < 0x80) return int(cp);         // ASCII, controls included, is itself
  if (cp == 0x03B2) return 0xE1;          // beta, for the sharp s the font shows
  if (cp == 0x00B5) return 0xE6;          // micro sign, for mu
  if (cp == 0x2126) return 0xEA;          // ohm sign, for omega
  if (cp == 0x2205 || cp == 0x00D8 || cp == 0x00F8) return 0xED;
  for (int i = 128; i < 256; ++i)
    if (CP437[i] == cp) return i;
  for (int i = 1; i < 32; ++i)            // the control glyphs typed as characters
    if (CP437[i] == cp) return i;
  if (cp == 0x2302) return 0x7F;
  return -1;
}

// ===================================================================== key decoder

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

// The key of a complete CSI sequence; false: a sequence no key of ours sends (dropped).
bool csi_key(const int* p, int np, uint8_t final, bool linux_console, DECODED_KEY& k) {
  int p0 = np > 0 ? p[0] : -1;
  int mods = np > 1 ? xterm_mods(p[1]) : 0;
  switch (final) {
    case 'A': k = {0, edit_key_scan(K_UP, mods)}; return true;
    case 'B': k = {0, edit_key_scan(K_DOWN, mods)}; return true;
    case 'C': k = {0, edit_key_scan(K_RIGHT, mods)}; return true;
    case 'D': k = {0, edit_key_scan(K_LEFT, mods)}; return true;
    case 'H': k = {0, edit_key_scan(K_HOME, mods)}; return true;
    case 'F': k = {0, edit_key_scan(K_END, mods)}; return true;
    case 'P': case 'Q': case 'R': case 'S':
      k = {0, function_key_scan(final - 'P' + 1, mods)};
      return true;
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
    case 'A': k = {0, edit_key_scan(K_UP, mods)}; return true;
    case 'B': k = {0, edit_key_scan(K_DOWN, mods)}; return true;
    case 'C': k = {0, edit_key_scan(K_RIGHT, mods)}; return true;
    case 'D': k = {0, edit_key_scan(K_LEFT, mods)}; return true;
    case 'H': k = {0, edit_key_scan(K_HOME, mods)}; return true;
    case 'F': k = {0, edit_key_scan(K_END, mods)}; return true;
    case 'P': case 'Q': case 'R': case 'S':
      k = {0, function_key_scan(x - 'P' + 1, mods)}; return true;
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

// ===================================================================== screen renderer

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

namespace {

// The screen as UTF-8 lines into BUF; no allocation, so the exit path may use it anywhere.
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

}  // namespace

std::string screen_text() {
  static char buf[VIDEO_MAX_ROWS * (VIDEO_COLS * 3 + 1)];
  size_t n = screen_text_into(buf, sizeof buf);
  return std::string(buf, n);
}

// ===================================================================== the terminal backend

namespace {

constexpr int64_t ESC_TIMEOUT_NS = 60'000'000;     // a lone Esc: no more bytes for 60 ms
constexpr int64_t DRAW_INTERVAL_NS = 30'000'000;   // redraw during busy output at most this often
constexpr int INPUT_RING = 4096;
constexpr int KEY_QUEUE = 64;

bool g_started = false;
int g_fd = -1;
termios g_saved;
volatile sig_atomic_t g_raw = 0;         // the terminal is in our raw mode
volatile sig_atomic_t g_screen = 0;      // we have drawn on the terminal
volatile sig_atomic_t g_stopped = 0;
volatile sig_atomic_t g_resized = 0;   // SIGWINCH: the terminal may have reflowed
bool g_suspended = false;
bool g_dead = false;                     // the terminal went away
bool g_stuck = false;                    // the terminal stopped taking output
int g_wait_id = -1;
int g_flush_id = -1;
bool g_wait_paused = false;
bool g_linux_console = false;

SCREEN_SHADOW g_shadow;
std::string g_out;
uint32_t g_drawn_gen = 0;
PC_INTERVAL g_since_draw;

KEY_DECODER g_decoder;
uint8_t g_in[INPUT_RING];
int g_in_head = 0, g_in_count = 0;
int64_t g_last_byte = 0;
DECODED_KEY g_keys[KEY_QUEUE];
int g_keys_head = 0, g_keys_count = 0;

char g_dump_path[1024];
char g_dump_buf[VIDEO_MAX_ROWS * (VIDEO_COLS * 3 + 1)];

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// True when one of the caller's lines (DOS_COMn) is this terminal: the caller must never
// see the sysop's screen, nor the sysop's keys be taken from the caller.
bool terminal_is_a_line(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  for (int n = 1; n <= 4; ++n) {
    char name[] = "DOS_COMx";
    name[7] = char('0' + n);
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    char line[512];
    size_t len = std::strcspn(v, ",");
    if (len >= sizeof line) continue;
    std::memcpy(line, v, len);
    line[len] = 0;
    if (std::strcmp(line, "stdio") == 0) {
      if (same_terminal(fd, 0) || same_terminal(fd, 1)) return true;
    } else if (std::strncmp(line, "fd:", 3) == 0) {
      if (same_terminal(fd, std::atoi(line + 3))) return true;
    } else if (line[0] == '/') {
      struct stat sl;
      if (stat(line, &sl) == 0 && S_ISCHR(sl.st_mode) && sl.st_rdev == st.st_rdev) return true;
    }
  }
  return false;
}

// False when the terminal did not take it all: a sysop terminal that stops reading (a dead
// network under ssh) must not stop the door with a caller on the line.
bool write_all(const char* p, size_t n) {
  while (n > 0 && !g_dead) {
    ssize_t w = write(g_fd, p, n);
    if (w > 0) { p += w; n -= size_t(w); continue; }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{g_fd, POLLOUT, 0};
      if (poll(&pf, 1, 200) > 0) continue;
      return false;
    }
    g_dead = true;          // the terminal is gone: stop drawing, keep running
  }
  return n == 0;
}

void set_raw() {
  termios t = g_saved;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);   // Ctrl-C is a key
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(g_fd, TCSANOW, &t) == 0) g_raw = 1;
}

// The terminal's rows and columns, for the renderer (0 when the terminal does not say).
int64_t g_size_read = 0;
void read_size() {
  winsize ws{};
  bool ok = ioctl(g_fd, TIOCGWINSZ, &ws) == 0;
  g_shadow.TERM_ROWS = ok ? ws.ws_row : 0;
  g_shadow.TERM_COLS = ok ? ws.ws_col : 0;
  g_size_read = now_ns();
}

// A terminal named by DOS_CONSOLE is not the door's controlling terminal, so no SIGWINCH comes
// from it: its size is looked at again when a frame is drawn, once a second at most.
bool size_changed() {
  if (now_ns() - g_size_read < 1'000'000'000) return false;
  int rows = g_shadow.TERM_ROWS, cols = g_shadow.TERM_COLS;
  read_size();
  return rows != g_shadow.TERM_ROWS || cols != g_shadow.TERM_COLS;
}

void draw(bool force) {
  if (g_fd < 0 || g_dead || g_suspended) {
    VIDEO_PENDING_BELLS = 0;
    return;
  }
  if (g_resized || size_changed()) {
    g_resized = 0;
    g_shadow.VALID = false;
    read_size();
    force = true;
  }
  if (g_stuck) {
    pollfd pf{g_fd, POLLOUT, 0};
    if (poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLOUT)) return;   // still full: draw later
    g_stuck = false;
  }
  if (!force && g_shadow.VALID && VIDEO_GENERATION == g_drawn_gen) return;
  g_drawn_gen = VIDEO_GENERATION;
  pc_interval_start(g_since_draw, DRAW_INTERVAL_NS);
  g_out.clear();
  screen_render(g_shadow, false, g_out);
  if (VIDEO_PENDING_BELLS > 0) g_out += '\a';
  VIDEO_PENDING_BELLS = 0;
  if (!g_out.empty()) g_screen = 1;
  // A frame cut short leaves the terminal unknown: the next one draws everything again.
  if (!g_out.empty() && !write_all(g_out.data(), g_out.size())) {
    g_shadow.VALID = false;
    g_stuck = true;
  }
}

// Moves terminal bytes through the decoder into the BIOS buffer, as far as there is room.
void pump() {
  // the common case, once per piece of output: nothing held anywhere
  if (g_keys_count == 0 && g_in_count == 0 && !key_decoder_pending(g_decoder) && !g_wait_paused) return;
  for (;;) {
    while (g_keys_count > 0 && pc_keyboard_room() > 0) {
      DECODED_KEY k = g_keys[g_keys_head];
      pc_keyboard_push(k.CH, k.SCAN);
      g_keys_head = (g_keys_head + 1) % KEY_QUEUE;
      --g_keys_count;
    }
    int room = KEY_QUEUE - g_keys_count;
    if (room < 2) break;
    DECODED_KEY tmp[KEY_QUEUE];
    int got = 0;
    if (g_in_count > 0) {
      int chunk = g_in_count < INPUT_RING - g_in_head ? g_in_count : INPUT_RING - g_in_head;
      size_t used = 0;
      got = key_decoder_feed(g_decoder, g_in + g_in_head, size_t(chunk), tmp, room, &used);
      g_in_head = (g_in_head + int(used)) % INPUT_RING;
      g_in_count -= int(used);
    } else if (key_decoder_pending(g_decoder) && now_ns() - g_last_byte >= ESC_TIMEOUT_NS) {
      got = key_decoder_timeout(g_decoder, tmp, room);
    } else {
      break;
    }
    for (int i = 0; i < got; ++i) {
      g_keys[(g_keys_head + g_keys_count) % KEY_QUEUE] = tmp[i];
      ++g_keys_count;
    }
    if (got == 0 && g_in_count == 0) break;
  }
  if (g_wait_paused && g_in_count < INPUT_RING && !g_suspended && g_wait_id >= 0) {
    pc_wait_modify(g_wait_id, POLLIN);
    g_wait_paused = false;
  }
}

void on_ready(int fd, short revents, void*) {
  if (revents & (POLLERR | POLLNVAL)) {
    g_dead = true;
  }
  while (g_in_count < INPUT_RING) {
    int tail = (g_in_head + g_in_count) % INPUT_RING;
    int room = INPUT_RING - g_in_count;
    int contiguous = tail + room > INPUT_RING ? INPUT_RING - tail : room;
    ssize_t n = read(fd, g_in + tail, size_t(contiguous));
    if (n > 0) {
      g_in_count += int(n);
      g_last_byte = now_ns();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) g_dead = true;
    break;
  }
  if ((revents & POLLHUP) || g_dead) {
    // The sysop's terminal has gone: nothing more to read or draw there.
    g_dead = true;
    if (g_wait_id >= 0) { pc_wait_remove(g_wait_id); g_wait_id = -1; }
  } else if (g_in_count == INPUT_RING && g_wait_id >= 0) {
    pc_wait_modify(g_wait_id, 0);     // hold the rest back in the kernel until keys are read
    g_wait_paused = true;
  }
  pump();
}

void keyboard_refill() {
  pump();
  // Headless, draw() only forgets the bells: no clock read per keyboard check for that.
  // With a terminal the cycle counter mostly stands in for the clock.
  if (VIDEO_GENERATION != g_drawn_gen &&
      (g_fd < 0 || pc_interval_passed(g_since_draw, DRAW_INTERVAL_NS)))
    draw(false);
}

void flush_hook(void*) {
  int room = pc_keyboard_room();
  pump();
  // Keys held back for want of room went into the buffer just now: the waiting loop must see
  // them before the yield sleeps.
  if (pc_keyboard_room() < room) pc_wake_within(0);
  draw(false);
  // A terminal that stopped taking output is looked at again within a fifth of a second.
  if (g_stuck) pc_wake_within(200);
  // A lone Esc becomes a key once the rest of a sequence has not come: the yield must not
  // sleep past that.
  if (key_decoder_pending(g_decoder)) {
    int64_t left = g_last_byte + ESC_TIMEOUT_NS - now_ns();
    pc_wake_within(left > 0 ? int32_t(left / 1'000'000 + 1) : 0);
  }
}

void write_dump() {
  if (!g_dump_path[0]) return;
  int fd = open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t n = screen_text_into(g_dump_buf, sizeof g_dump_buf);
  const char* p = g_dump_buf;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    n -= size_t(w);
  }
  close(fd);
}

void exit_hook() { pc_console_stop(); }

void on_resize(int) { g_resized = 1; }

// abort() bypasses the exit chain; the terminal is put back before the default action.
void on_abort(int) {
  pc_console_stop();
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

}  // namespace

void pc_console_start() {
  if (g_started) return;
  g_started = true;
  g_stopped = 0;
  const char* dump = std::getenv("DOS_SCREEN_DUMP");
  if (dump && std::strlen(dump) < sizeof g_dump_path) std::strcpy(g_dump_path, dump);
  pc_at_exit_hook_add(exit_hook);
  std::atexit(exit_hook);
  struct sigaction old_abort;
  if (sigaction(SIGABRT, nullptr, &old_abort) == 0 && old_abort.sa_handler == SIG_DFL) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
  }
  const char* term = std::getenv("TERM");
  g_linux_console = term && std::strcmp(term, "linux") == 0;
  key_decoder_init(g_decoder, g_linux_console);
  screen_shadow_init(g_shadow);
  pc_keyboard_set_refill(keyboard_refill);

  const char* name = std::getenv("DOS_CONSOLE");
  if (name && std::strcmp(name, "none") == 0) return;
  if (!name || !*name) name = "/dev/tty";
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  // A door started in the background of the sysop's shell must not take the terminal: the
  // first mode change would stop it (SIGTTOU) with the caller on the line.
  pid_t foreground = tcgetpgrp(fd);       // -1 when it is not our controlling terminal
  if (!isatty(fd) || terminal_is_a_line(fd) || (foreground > 0 && foreground != getpgrp()) ||
      tcgetattr(fd, &g_saved) != 0) {
    close(fd);
    return;
  }
  g_fd = fd;
  struct sigaction old_winch;
  if (sigaction(SIGWINCH, nullptr, &old_winch) == 0 && old_winch.sa_handler == SIG_DFL) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_resize;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
  }
  if (!(g_saved.c_lflag & ICANON)) {
    // Found raw (a run before us died without restoring): hand back a sane cooked mode.
    g_saved.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    g_saved.c_iflag |= ICRNL | IXON;
    g_saved.c_oflag |= OPOST | ONLCR;
  }
  set_raw();
  // Our own open file description: the flag touches no one else's use of the terminal.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  read_size();
  g_wait_id = pc_wait_add(g_fd, POLLIN, on_ready, nullptr);
  g_flush_id = pc_flush_hook_add(flush_hook, nullptr);
  // The first draw waits for the first wait or keyboard check: until the door has something
  // to show (a listen line waiting for its caller, an error before the screen), the terminal
  // keeps what it showed.
}

void pc_console_restore_now() {
  if (g_fd < 0) return;
  if (g_screen) {
    // The last screen stays, as it did on the PC; colours off, cursor shown where the door
    // left it, and a fresh line for the shell's prompt when that is mid-row.
    char seq[48];
    int n = 0;
    auto put = [&](const char* t) { while (*t && n < int(sizeof seq)) seq[n++] = *t++; };
    auto num = [&](int v) {
      char d[4];
      int k = 0;
      do { d[k++] = char('0' + v % 10); v /= 10; } while (v && k < 4);
      while (k && n < int(sizeof seq)) seq[n++] = d[--k];
    };
    uint8_t row, col;
    bios_video_get_cursor(0, &row, &col);
    put("\x1b[0m\x1b[?25h\x1b[");
    num(row + 1);
    put(";");
    num(col + 1);
    put("H");
    if (col > 0) put("\r\n");
    ssize_t w = write(g_fd, seq, size_t(n));
    (void)w;
    g_screen = 0;
  }
  // The mode last, so the line end above is not turned into CR CR LF.
  if (g_raw) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_raw = 0;
  }
}

void pc_console_stop() {
  if (g_stopped) return;
  g_stopped = 1;
  pc_console_restore_now();
  write_dump();
}

bool pc_console_active() { return g_fd >= 0 && !g_dead; }

bool pc_console_is_fd(int fd) { return g_fd >= 0 && same_terminal(g_fd, fd); }

int pc_console_suspend() {
  if (g_fd < 0 || g_dead) return -1;
  if (g_suspended) return g_fd;
  draw(false);
  write_all("\x1b[0m\x1b[?25h", 10);
  if (g_raw) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_raw = 0;
  }
  if (g_wait_id >= 0) pc_wait_modify(g_wait_id, 0);
  g_suspended = true;
  return g_fd;
}

void pc_console_resume() {
  if (!g_suspended) return;
  g_suspended = false;
  if (g_fd < 0) return;
  set_raw();
  key_decoder_init(g_decoder, g_linux_console);
  if (g_wait_id >= 0) pc_wait_modify(g_wait_id, POLLIN);
  g_wait_paused = false;
  g_shadow.VALID = false;          // whatever the shell left on the terminal is drawn over
  read_size();                     // and the sysop may have resized it meanwhile
  draw(true);
}

void pc_console_flush() {
  pump();
  draw(false);
}
