// ANSI colour and cursor sequences.
#include "terminal/ansicolr.h"

#include "door/doorstate.h"
#include "terminal/output.h"

STRING8 ANSI_COLORS[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
STRING8 ANSI_CCOLOR = "none";

namespace {

constexpr char ESC = 27;

void append_decimal(LONGSTRING& s, unsigned v) {
  char digits[4];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) s.append(digits[--n]);
}

}  // namespace

void INIT_ANSICOLR() {
  static const char* const start[9] = {"0", "1;31", "1;32", "1;33", "1;34",
                                       "1;35", "1;36", "1;37", "0"};
  for (int i = 0; i < 9; i++) ANSI_COLORS[i] = start[i];
  ANSI_CCOLOR = "none";
}

void POSITION(uint8_t x, uint8_t y) {
  LONGSTRING s;
  s.append(ESC);
  s.append('[');
  append_decimal(s, y);
  s.append(';');
  append_decimal(s, x);
  s.append('f');
  DISP(s);
}

void CLEAR_SCREEN() { DISP("\x1b[2J"); }

void CLEAR_EOL() { DISP("\x1b[K"); }

STRING20 COLOR(uint8_t n) {
  STRING20 t;
  if (GRAPHICS && n <= 8) {
    t.append(ESC);
    t.append('[');
    t.append(ANSI_COLORS[n].sv());
    t.append('m');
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
