// The sysop's keys. Each acts once, then the status rows are redrawn in the format the key
// asks for (Home, PgUp and PgDn choose theirs; every other key brings the normal one back).
#include "sysop/fkeys.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/tools.h"
#include "sysop/chat.h"
#include "sysop/keepscreen.h"
#include "sysop/status.h"
#include "terminal/input.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/textdisp.h"

namespace {

// The file name for Alt-I comes from the sysop's own keyboard only: a caller's keys must not
// be able to choose a local file to be typed into the door. The prompt and the echo still go
// through the ordinary output path, so both sides see them.
void read_sysop_line(LONGSTRING& line, int maxlen) {
  line.clear();
  for (;;) {
    if (DUMP_USER) {
      line.clear();
      return;
    }
    char c;
    if (!PENDING_KEYS.empty()) {  // typed at the local keyboard during output
      c = char(PENDING_KEYS.first());
      DELETE(PENDING_KEYS, 1, 1);
    } else if (KEYPRESSED()) {
      c = READKEY();
      if (c == 0) {  // an extended key has no place in a file name
        (void)READKEY();
        continue;
      }
    } else {
      CHECK_CARRIER_LOSS();
      GIVE_UP_TIME();
      continue;
    }
    unsigned char u = (unsigned char)c;
    if (u == 13) break;
    if (u == 27) {
      line.clear();
      break;
    }
    if (u == 8 || u == 127) {
      if (line.length() > 0) {
        line.set_length(line.length() - 1);
        DISP("\b \b");
      }
      continue;
    }
    if (u < 32 || u == 255 || line.length() >= maxlen) continue;
    c = UPCASE(c);
    line += c;
    DISPC(c);
  }
  NEWLINE();
}

void input_from_file() {
  if (ALT_I) {
    ALT_I = false;
    IO_CHECKING = false;
    Close(ALTI_FD);
    (void)IOResult();
    IO_CHECKING = true;
    return;
  }
  NEWLINE();
  PROMPT_DEF("Input from what file:", ENTER_EQ_NONE);
  LONGSTRING name;
  read_sysop_line(name, 50);
  CMDLINE = name;
  LINENUM = 1;
  if (!CMDLINE.empty() && DOS_EXISTS(CMDLINE)) {
    ASSIGNTEXT(ALTI_FD, CMDLINE);
    IO_CHECKING = false;
    Reset(ALTI_FD);
    ALT_I = (IOResult() == 0);
    IO_CHECKING = true;
  }
  CMDLINE.clear();
}

void memory_figures() {
  // No overlays on this machine: their four figures are 0.
  LONGSTRING s = "[A";
  s += LTOA(DOS_MAXAVAIL());
  s += "/B0/R0/T0/L0]";
  s += WTOA(SPtr());
  s += "/";
  s += LTOA(MaxAvail());
  WriteLn(OUTPUT, s);
}

// A function that writes over the caller's screen: the screen as it stood comes back after it.
void keeping_the_screen(void (*function)()) {
  KEPT_SCREEN kept;
  KEEP_SCREEN(kept);
  function();
  REDRAW_KEPT_SCREEN(kept);
}

}  // namespace

void TOGGLE(CHAR2& sw) {
  if (sw.c[0] == '-') sw.put(" 0");
  else sw.put("-1");
}

void PROCESS_FUNCTION_KEYS() { DISPATCH_FUNCTION_KEY(uint8_t(READKEY())); }

void DISPATCH_FUNCTION_KEY(uint8_t code) {
  STATUS_FORMATS format = NORMAL_FORMAT;
  switch (code) {
    case KEY_F3: TOGGLE(PCBSYS.PRINTER); break;
    case KEY_F4: TOGGLE(PCBSYS.PAGE_BELL); break;
    case KEY_F5: keeping_the_screen(SHELL_TO_DOS); break;
    case KEY_F7: TOGGLE(PCBSYS.ALARM); break;
    case KEY_F8:
      MAKE_LOG_ENTRY("Automatic Disconnect Completed!", false);
      DISPLAY_FILE("VELDUMP");
      DUMP_USER = true;
      break;
    case KEY_F9:
      TOGGLE(PCBSYS.DISPLAY);
      // Back on: the call as it stands, not a blank body until the next screen.
      if (PCBSYS.DISPLAY.c[0] == '-') SHOW_CALLERS_SCREEN();
      break;
    case KEY_F10:
      if (CHAT_ACTIVE) CHAT_MODE();  // no chat within a chat, and nothing to draw back
      else keeping_the_screen(CHAT_MODE);
      FORCE_NEW_PROMPT();
      break;
    case KEY_UP: ADJUST_TIME_ALLOWED(300); break;
    case KEY_DOWN: ADJUST_TIME_ALLOWED(-300); break;
    case KEY_ALT_I: keeping_the_screen(input_from_file); break;
    case KEY_ALT_P:
      ALT_P = !ALT_P;
      if (ALT_P) {
        GRAPHICS = false;
        PCBSYS.GRAPHICS = 'N';
      }
      break;
    case KEY_ALT_F:
      if (SETDEBUG) CLOSE_CAPTURE();
      else OPEN_CAPTURE();
      break;
    case KEY_ALT_X: PCBSYS.SYSOP_NEXT = (PCBSYS.SYSOP_NEXT == 'X') ? ' ' : 'X'; break;
    case KEY_ALT_N: PCBSYS.SYSOP_NEXT = (PCBSYS.SYSOP_NEXT == 'N') ? ' ' : 'N'; break;
    case KEY_ALT_M:
      keeping_the_screen(NODE_STATUS_DISPLAY);
      FORCE_NEW_PROMPT();
      break;
    case KEY_ALT_B: memory_figures(); break;
    case KEY_HOME: format = HELP_FORMAT; break;
    case KEY_PGUP: format = PGUP_FORMAT; break;
    case KEY_PGDN: format = PGDN_FORMAT; break;
    default:
      if (code >= KEY_SHIFT_F1 && code <= KEY_SHIFT_F10) {
        LONGSTRING m = PCBSTR(PCBSETUP.MACRO_STRING[code - KEY_SHIFT_F1]);
        m += char(13);
        PENDING_KEYS = m;
      }
      break;
  }
  UPDATE_STATUS_DISPLAY(format);
}
