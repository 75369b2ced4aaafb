// ANSI colour and cursor sequences.
#include "terminal/ansicolr.h"

#include <array>
#include <cstring>

#include "door/doorstate.h"
#include "terminal/output.h"

STRING8 ANSI_COLORS[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
STRING8 ANSI_CCOLOR = "none";

namespace {

constexpr char ESC = 27;

// 0..255 in decimal without leading zeros: the digits and how many there are. The board's
// placement sequences are the door's most frequent output, so the digits are looked up.
struct DECIMAL {
  char len;
  char d[3];
};
constexpr auto DECIMALS = [] {
  std::array<DECIMAL, 256> t{};
  for (int v = 0; v < 256; ++v) {
    DECIMAL& e = t[size_t(v)];
    if (v >= 100) e.d[int(e.len++)] = char('0' + v / 100);
    if (v >= 10) e.d[int(e.len++)] = char('0' + v / 10 % 10);
    e.d[int(e.len++)] = char('0' + v % 10);
  }
  return t;
}();

// Writes all three digit places and moves on by the number's length: what follows overwrites
// the rest.
char* put_decimal(char* p, uint8_t v) {
  const DECIMAL& e = DECIMALS[v];
  p[0] = e.d[0];
  p[1] = e.d[1];
  p[2] = e.d[2];
  return p + e.len;
}

}  // namespace

void INIT_ANSICOLR() {
  static const char* const start[9] = {"0", "1;31", "1;32", "1;33", "1;34",
                                       "1;35", "1;36", "1;37", "0"};
  for (int i = 0; i < 9; i++) ANSI_COLORS[i] = start[i];
  ANSI_CCOLOR = "none";
}

void POSITION(uint8_t x, uint8_t y) {
  char s[12];   // at most 10, with room for the unused digit places
  char* p = s;
  *p++ = ESC;
  *p++ = '[';
  p = put_decimal(p, y);
  *p++ = ';';
  p = put_decimal(p, x);
  *p++ = 'f';
  DISP(std::string_view(s, size_t(p - s)));
}

void CLEAR_SCREEN() { DISP("\x1b[2J"); }

void CLEAR_EOL() { DISP("\x1b[K"); }

STRING20 COLOR(uint8_t n) {
  STRING20 t;
  if (GRAPHICS && n <= 8) {
    const STRING8& p = ANSI_COLORS[n];   // at most 8: the sequence always fits
    t.ch[0] = ESC;
    t.ch[1] = '[';
    std::memcpy(t.ch + 2, p.ch, p.len);
    t.ch[2 + p.len] = 'm';
    t.len = uint8_t(3 + p.len);
    t.ch[t.len] = 0;
  }
  // Compared in full against the remembered first 8 characters: a sequence longer than 8 is
  // never suppressed, as the door has always done.
  if (t.sv() == ANSI_CCOLOR.sv()) return STRING20();
  ANSI_CCOLOR = t;
  return t;
}

STRING20 RED() { return COLOR(ANSI_RED); }
STRING20 GREEN() { return COLOR(ANSI_GREEN); }
STRING20 YELLOW() { return COLOR(ANSI_YELLOW); }
STRING20 MAGENTA() { return COLOR(ANSI_MAGENTA); }
STRING20 CYAN() { return COLOR(ANSI_CYAN); }
STRING20 WHITE() { return COLOR(ANSI_WHITE); }
STRING20 GRAY() { return COLOR(ANSI_GRAY); }

void DRED(std::string_view text) { DISP(RED()); PDISP(text); }
void DGREEN(std::string_view text) { DISP(GREEN()); PDISP(text); }
void DYELLOW(std::string_view text) { DISP(YELLOW()); PDISP(text); }
void DMAGENTA(std::string_view text) { DISP(MAGENTA()); PDISP(text); }
void DCYAN(std::string_view text) { DISP(CYAN()); PDISP(text); }
void DWHITE(std::string_view text) { DISP(WHITE()); PDISP(text); }

void DEFAULT_COLOR() { DISP(COLOR(ANSI_DEFAULT)); }
