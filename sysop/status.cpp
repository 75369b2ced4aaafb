// The sysop's status rows. Everything here goes to the local screen only, through the window
// writer bound to OUTPUT; the caller never sees it.
#include "sysop/status.h"

#include <string_view>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/input.h"
#include "terminal/minicrt.h"

// Draws two rows below the scrolling window in one of four formats. UPDATE_STATUS_DISPLAY notes
// the cursor, lifts the window to reach the rows, lets one format writer fill them, then restores
// window and cursor. The writers build their text from the shared caller and system records and
// use move_to to line up columns and blank out leftovers. SCROLL_LINE must be set first, since the
// rows are the two lines after it.
int CONF_COUNT;
EXTUSER_REC EXTUSER;

namespace {

void put(std::string_view s) { Write(OUTPUT, s); }
void put_char(char c) { Write(OUTPUT, c); }
bool on(const CHAR2& sw) { return sw.c[0] == '-'; }

// Moves to column C: back onto it when past it (the next text overwrites), else blanks up to it.
void move_to(int c) {
  int x = WHEREX();
  if (x > c) {
    GOTOXY(uint8_t(c), WHEREY());
    return;
  }
  while (x < c) {
    put_char(' ');
    int nx = WHEREX();
    if (nx == x) break;  // the writer did not move: never loop on it
    x = nx;
  }
}

void node_prefix() {
  if (PCBSETUP.UNDER_NETWORK) {
    // The node number stands out in normal video; reverse video must be back on before the rest of
    // the row is written.
    NORMALVIDEO();
    put(PCBSTR(PCBSETUP.NODE_NUMBER));
    put_char(' ');
    REVERSEVIDEO();
  } else {
    put_char(' ');
  }
}

void normal_format() {
  node_prefix();
  LONGSTRING s = "(";
  s += BAUDRATE;
  if (on(PCBSYS.ERRCHECK)) s += 'E';
  s += ") ";
  s += USERNAME;
  // No city (blanks, or the zeros of a record that never had one): no " - " for it either,
  // so nothing on the row looks like the caller's.
  std::string_view city = USER.CITY.raw();
  while (!city.empty() && (city.back() == ' ' || city.back() == 0)) city.remove_suffix(1);
  if (!city.empty()) {
    s += " - ";
    s += USER.CITY.raw();
  }
  put(s);
  move_to(67 - PROGNAME.length());
  put(PROGNAME + " " + PCBSYS.TIME_LOGGED.raw());
  BLINKVIDEO();
  put_char(PCBSYS.SYSOP_NEXT);
  REVERSEVIDEO();
  put(SYSTEM_TIME() + " ");
  WriteLn(OUTPUT);

  LONGSTRING t;
  if (USERLEVEL > 0) {
    t = " (";
    t += EXPDATE(USER.DATE.raw());
    t += ")  #On=";
    t += ITOA(USER.TOTAL_CALLS);
    t += "  Sec";
    t += ITOA(USER.CURCONF);
    t += "=";
    t += ITOA(USERLEVEL);
    t += "  Up=";
    t += ITOA(USER.UPLOADS);
    t += "/";
    t += DTOK(USER.UPTOTAL);
    t += "k  Dn=";
    t += ITOA(USER.DOWNLOADS);
    t += "/";
    t += DTOK(USER.DOWNTOTAL);
    t += "k";
  }
  t += "  (";
  if (on(PCBSYS.PRINTER)) t += 'P';
  if (on(PCBSYS.PAGE_BELL)) t += 'B';
  if (on(PCBSYS.ALARM)) t += 'A';
  t += ")";
  if (ALT_P) t += 'P';
  if (SETDEBUG) t += 'F';
  put(t);
  move_to(66);
  put_char(CURFUN);
  put(" (Home)=Help ");
}

void help_format() {
  LONGSTRING s = "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ";
  // Characters 24 and 25 are the up and down arrows of the PC character set, for the keys that add
  // or take 300 seconds.
  s += char(24);
  s += char(25);
  s += "=+/-5min  v";
  s += VERSION_NUMBER;
  put(s);
  move_to(79);
  WriteLn(OUTPUT);
  put("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

void pgdn_format() {
  node_prefix();
  LONGSTRING s = " ";
  s += USER.BUSPHONE.raw();
  s += " /  ";
  s += USER.PHONE.raw();
  s += "  E/D: ";
  s += USER.EXPDATE.raw();
  // The password itself is never shown.
  s += "  P/W: ************";
  put(s);
  move_to(79);
  WriteLn(OUTPUT);
  LONGSTRING t = "  C1: ";
  t += USER.USERCOMMENT.raw();
  t += "   C2: ";
  t += USER.SYSOPCOMMENT.raw();
  put(t);
  move_to(79);
}

void pgup_format() {
  node_prefix();
  put("      M.........1.........2.........3.........4.........5.........6.........");
  move_to(79);
  WriteLn(OUTPUT);
  LONGSTRING t = " Areas: ";
  // CONF_COUNT is the highest number shown, not a count: at 0, conference 0 is still looked at.
  // Members show the last digit of their number, so 12 appears as 2.
  for (int i = 0; i <= CONF_COUNT && i < MAX_CONFERENCES; ++i)
    t += GETFLAG(EXTUSER.CONF[i], EXT_MEMBER) ? char('0' + i % 10) : ' ';
  put(t);
  move_to(79);
}

}  // namespace

void INIT_STATUS_DISPLAY() {
  NORMALVIDEO();
  // A cursor below the window means text may stand where the rows go; from the bottom line, two
  // line ends scroll it up by two.
  if (WHEREY() > SCROLL_LINE) {
    WriteLn(OUTPUT);
    WriteLn(OUTPUT);
  }
  SETSCROLLPOINT(SCROLL_LINE);
  GOTOXY(1, SCROLL_LINE);
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
}

void UPDATE_STATUS_DISPLAY(STATUS_FORMATS format) {
  STATUS_ACTIVE = true;
  CHECK_CARRIER_LOSS();
  uint8_t x = WHEREX();
  uint8_t y = WHEREY();
  // A cursor found in the status rows is pulled back to the window's last line, so later output
  // cannot land on them.
  if (y > SCROLL_LINE) y = SCROLL_LINE;
  FULLSCREEN();
  GOTOXY(1, uint8_t(SCROLL_LINE + 1));
  REVERSEVIDEO();
  if (!on(PCBSYS.DISPLAY)) {
    NORMALVIDEO();
    CLRSCR();
    // The full screen was just cleared, so the old cursor position no longer means anything.
    x = 1;
    y = 1;
  } else {
    switch (format) {
      case HELP_FORMAT: help_format(); break;
      case PGUP_FORMAT: pgup_format(); break;
      case PGDN_FORMAT: pgdn_format(); break;
      default: normal_format(); break;
    }
  }
  NORMALVIDEO();
  SETSCROLLPOINT(SCROLL_LINE);
  GOTOXY(x, y);
}

void DELETE_STATUS_DISPLAY() {
  FULLSCREEN();
  GOTOXY(1, uint8_t(SCROLL_LINE + 2));
  CLREOL();
  GOTOXY(1, uint8_t(SCROLL_LINE + 1));
  CLREOL();
  GOTOXY(1, SCROLL_LINE);
  // With the flag off, KEEP_SCREEN keeps all the video rows instead of stopping at SCROLL_LINE.
  STATUS_ACTIVE = false;
}

void INIT_STATUS() {
  CONF_COUNT = 0;
  EXTUSER = EXTUSER_REC{};
}
