// The one output path: caller, local screen, capture file and printer from a single call.
#include "terminal/output.h"

#include <cstdint>
#include <cstring>

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "pc/bios/ports.h"
#include "pc/console/video.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"
#include "terminal/sysopcalls.h"

LONGSTRING CURRENT_LINE;
LONGSTRING PREV_PROMPT;

void INIT_OUTPUT() {
  CURRENT_LINE.clear();
  PREV_PROMPT.clear();
}

namespace {

// A sysop key typed during output waits for the next GET_KEY. The type-ahead is shared with
// the serial interrupt (Ctrl-K empties it), so it changes only with interrupts off. A key that
// finds the type-ahead full is dropped.
void save_pending_key(char c) {
  bool was_on = pc_interrupts_enabled();
  disable();
  if (PENDING_KEYS.length() < PENDING_KEYS.CAPACITY) PENDING_KEYS.append(c);
  if (was_on) enable();
}

// The key KEYPRESSED reported: function key, abort, or type-ahead.
void take_local_key() {
  char c = READKEY();
  if (c == 0 && PROCESS_FKEYS) {
    SYSOP_CALLS.PROCESS_FUNCTION_KEYS();
  } else if (uint8_t(c) == CTRL_K) {
    bool was_on = pc_interrupts_enabled();
    disable();
    CONTROL_K();
    if (was_on) enable();
  } else if (uint8_t(c) == CARRIER_LOST) {
    // reserved for the carrier-lost signal; never queued
  } else {
    save_pending_key(c);
  }
}

bool overlaps(std::string_view s, const char* p, size_t n) {
  auto a = reinterpret_cast<uintptr_t>(s.data()), b = reinterpret_cast<uintptr_t>(p);
  return a < b + n && b < a + s.size();
}

// The local line takes the echoed text. A cursor placement or a screen clear in it starts the
// line anew, holding the placement (a clear homes the cursor) and what follows: showing the
// prompt again then puts it back where it stood, rather than replaying everything drawn since
// the last CR, clear-screens and all.
void echo_to_current_line(std::string_view s) {
  const void* esc = std::memchr(s.data(), 27, s.size());
  if (!esc) {
    CURRENT_LINE.append(s);
    return;
  }
  size_t from = std::string_view::npos;
  bool home = false;
  for (size_t i = size_t(static_cast<const char*>(esc) - s.data()); i + 1 < s.size();) {
    if (s[i] != 27 || s[i + 1] != '[') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
    if (j == s.size()) break;
    if (s[j] == 'H' || s[j] == 'f') {
      from = i;
      home = false;
    } else if (s[j] == 'J' && s.substr(i + 2, j - i - 2) == "2") {
      from = j + 1;
      home = true;
    }
    i = j + 1;
  }
  if (from == std::string_view::npos) {
    CURRENT_LINE.append(s);
    return;
  }
  CURRENT_LINE = LONGSTRING(home ? "\x1b[H" : "");
  CURRENT_LINE.append(s.substr(from));
}

bool local_display_on() { return PCBSYS.DISPLAY.c[0] == '-'; }
bool alarm_off() { return PCBSYS.ALARM.c[0] == ' '; }

// An abort requested by Ctrl-K becomes visible here, on both screens.
// LINENUM goes to 2000 before the "^K" (its own DISP must not come back here) and stays
// there after it: the line end of "^K" does not count.
// A Ctrl-K that comes in while "^K" is being shown joins the abort in progress: a caller's
// stream of them would otherwise nest one "^K" inside the other until the stack ran out.
bool g_showing_abort = false;
void show_abort() {
  g_showing_abort = true;
  LINENUM = 2000;
  DISPLN("^K");
  LINENUM = 2000;
  g_showing_abort = false;
}

// Everywhere a text goes but the local screen: the caller, the capture file, the printer.
void send_out(std::string_view s) {
  if (!LOCAL) TRANSMIT_DATA(s);

  if (SETDEBUG) {
    if (s.size() > 2 && ENVIRONMENT_ON("CAP")) {
      Write(DBFD, "@@");
      WriteLn(DBFD, s);
    } else {
      Write(DBFD, s);
    }
  }

  if (ALT_P) PRINT_TEXT(s);
}

// The local screen's share: S in the sysop's window, the cursor at X, Y (from 1) before it.
void echo_locally(std::string_view s, uint8_t x, uint8_t y) {
  // The cursor stood in the status rows: go back to the window's last row and scroll it.
  if (y > SCROLL_LINE && STATUS_ACTIVE) {
    GOTOXY(x, SCROLL_LINE);
    Write(OUTPUT, char(10));
  }
  // A line feed scrolls the window only; the rest of such a text is not echoed locally.
  if (s[0] == 10) {
    Write(OUTPUT, char(10));
    return;
  }
  if (s[0] == 7 && alarm_off()) s.remove_prefix(1);
  char own[DISP_MAX];
  if (!s.empty()) {
    // A text taken from the local line itself must survive that line being emptied.
    if (overlaps(s, CURRENT_LINE.ch, sizeof CURRENT_LINE.ch)) {
      std::memcpy(own, s.data(), s.size());
      s = std::string_view(own, s.size());
    }
    if (s[0] == 13)
      CURRENT_LINE.clear();
    else
      echo_to_current_line(s);
  }
  if (s.size() + x > 79)
    Write(STDOUT, s);
  else
    STDWRITE(s.data(), int(s.size()));
}

}  // namespace

void DISP(std::string_view text) {
  // Beyond the 240th character nothing is shown.
  std::string_view s = text.substr(0, size_t(DISP_MAX) < text.size() ? size_t(DISP_MAX) : text.size());
  // The text is used where it lies. It is copied only before something runs that could change
  // what it points at (a sysop key, the abort's own output, the pieces of a split; the local
  // echo copies what it takes from the local line), so every step sees the text as it was
  // when DISP was called.
  char own[DISP_MAX];
  bool owned = false;
  auto keep = [&] {
    if (owned) return;
    owned = true;
    if (!s.empty()) std::memcpy(own, s.data(), s.size());
    s = std::string_view(own, s.size());
  };

  if (LINENUM > 8000 && !g_showing_abort) {
    keep();
    show_abort();
  }

  if (KEYPRESSED()) {
    keep();
    take_local_key();
  }

  if (s.empty()) return;

  // Both from one cursor read (page 0, counted from 1).
  uint8_t row, col;
  bios_video_get_cursor(0, &row, &col);
  uint8_t x = uint8_t(col + 1);
  uint8_t y = uint8_t(row + 1);
  // Near the bottom of the window, a text that would run past the right edge is sent in
  // pieces that end at the edge, so the local echo never wraps into the status rows.
  if (y > SCROLL_LINE - 3) {
    while (y > SCROLL_LINE - 3 && s.size() + x > 80 && s.size() > 1) {
      keep();
      size_t k = size_t(80 - x);
      DISP(s.substr(0, k));
      DISPC(s[k]);
      s.remove_prefix(k + 1);
      if (s.empty()) return;
      bios_video_get_cursor(0, &row, &col);
      x = uint8_t(col + 1);
      y = uint8_t(row + 1);
    }
  }

  send_out(s);
  if (local_display_on() && BIOS_ECHO) echo_locally(s, x, y);
}

void DISPC(char c) { DISP(std::string_view(&c, 1)); }

void NEWLINE() {
  VERIFY_TXQUE_SPACE();
  CHECK_CARRIER_LOSS();
  DISPC(13);
  DISPC(10);
  LINENUM = int16_t(LINENUM + 1);
}

void DISPLN(std::string_view s) {
  DISP(s);
  NEWLINE();
}

void PDISP(std::string_view s) {
  LONGSTRING t(s);
  PREPARE_LINE(t);
  DISP(t.sv());
}

void PDISPLN(std::string_view s) {
  PDISP(s);
  NEWLINE();
}

void BEEP() { DISPC(7); }

void SPACES(uint8_t n) {
  char buf[255];
  for (int i = 0; i < n; i++) buf[i] = ' ';
  DISP(std::string_view(buf, n));
}

void SPACE() { SPACES(1); }

void ERASE_PROMPT(int16_t n) {
  if (ALT_P) PRINT_TEXT("\n");
  int l = CURRENT_LINE.length();
  if (GRAPHICS) {
    DISP("\r\x1b[K");
  } else {
    DISPC(13);
    SPACES(uint8_t(n + l));  // the count is 8 bits wide, as the prompt code always passed it
    DISPC(13);
  }
  DEFAULT_COLOR();
}

void REPEAT_PROMPT() {
  bool was_on = pc_interrupts_enabled();
  disable();
  PENDING_KEYS.clear();
  if (was_on) enable();
  DISPC(13);
  DISP(PREV_PROMPT.sv());
  LINENUM = 1;
}
