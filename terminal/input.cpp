// The one input path and the line editor, the prompts, and the modem line (carrier watch,
// hang-up, off-hook).
#include "terminal/input.h"

#include <cstring>

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/timelimit.h"
#include "pc/time/idle.h"
#include "pc/bios/ports.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"
#include "terminal/linewait.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/sysopcalls.h"

TEXTFILE ALTI_FD;

namespace {

// True while CHECK_CARRIER_LOSS runs, so that the NEWLINE it calls does not come back into it.
bool CARRIER_GUARD = false;

constexpr uint8_t KEY_BS = 8, KEY_TAB = 9, KEY_LF = 10, KEY_CR = 13, KEY_ESC = 27, KEY_DEL = 127;

// The type-ahead is shared with the serial interrupt (a caller's Ctrl-K empties it).
uint8_t take_pending_key() {
  bool was_on = pc_interrupts_enabled();
  disable();
  uint8_t c = PENDING_KEYS.first();
  DELETE(PENDING_KEYS, 1, 1);
  if (was_on) enable();
  return c;
}

void control_k_from_main_flow() {
  bool was_on = pc_interrupts_enabled();
  disable();
  CONTROL_K();
  if (was_on) enable();
}

// The next character of the sysop's ALT-I file into C, while one is open; at its end the
// file is closed and there is none.
bool alt_i_key(uint8_t& c) {
  if (!ALT_I) return false;
  if (Eof(ALTI_FD)) {
    Close(ALTI_FD);
    ALT_I = false;
    return false;
  }
  char k;
  Read(ALTI_FD, k);
  KEY_SOURCE = SYSOP_KEY;
  // A sysop's key, like one from the keyboard: 227 must not pass for a lost carrier.
  c = uint8_t(k) == CARRIER_LOST ? NO_KEY : uint8_t(k);
  return true;
}

// The key at the local keyboard; a function key is carried out and gives no key.
uint8_t sysop_key() {
  KEY_SOURCE = SYSOP_KEY;
  uint8_t c = uint8_t(READKEY());
  if (c == 0 && PROCESS_FKEYS) {
    SYSOP_CALLS.PROCESS_FUNCTION_KEYS();
    c = NO_KEY;
  }
  if (c == CARRIER_LOST) c = NO_KEY;
  return c;
}

// The caller's key into C when one is there, or CARRIER_LOST once the caller is gone.
bool caller_key(uint8_t& c) {
  KEY_SOURCE = USER_KEY;
  if (!CARRIER_PRESENT()) {
    CHECK_CARRIER_LOSS();
    if (!CARRIER_PRESENT()) {
      c = CARRIER_LOST;
      return true;
    }
  }
  if (!RECEIVE_READY()) return false;
  uint8_t k = uint8_t(RECEIVE_DATA());
  if (k == CARRIER_LOST) return false;
  // The serial BIOS extension has shown the character already; take it off again.
  if (!BIOS_ECHO) {
    if (k >= 32)
      Write(STDOUT, "\b \b");
    else if (k == KEY_BS)
      Write(STDOUT, ' ');
  }
  c = k;
  return true;
}

// The idle count of a key wait: seconds since START, the one last counted, the keyboard
// time-out in seconds (0: none).
struct IDLE_COUNT {
  int32_t START;
  int32_t PREV;
  int32_t LIMIT;
};

// One turn of a key wait with no key: sleeps to the next second that counts; on a new second
// keeps the keyboard time-out, the status line, the idle function and the warning beep.
// False once the keyboard time has expired (the caller is then let go).
bool idle_turn(IDLE_COUNT& w) {
  int32_t e = LGET_TIME() - w.START;
  int32_t secs;
  if (e < 0 || e > 9999) {  // midnight passed: the idle count starts again
    secs = 0;
    w.START = LGET_TIME();
  } else {
    secs = e;
  }

  if (secs == w.PREV) {
    // Nothing to do before the next second that counts, or the next minute: sleep till then
    // (a key, the caller or the line wake the yield sooner).
    pc_yield_may_sleep(KEY_WAIT_SLEEP_MS(w.START, secs, w.LIMIT, LGET_MS()));
    GIVE_UP_TIME();
  } else {
    if (w.LIMIT > 0 && secs >= w.LIMIT) {
      NEWLINE();
      MAKE_LOG_ENTRY("Keyboard Time Expired!", true);
      DUMP_USER = true;
      return false;
    }
    int m = int(secs % 60);
    if (m == 2 || m == 30 || m == 55 || m == 58) {
      SYSOP_CALLS.UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
      if (secs >= 55) {
        if (CHAT_ACTIVE)
          w.START = LGET_TIME();  // a chat never times out
        else
          SET_FUNCTION(FUN_IDLE);
      }
      if (w.LIMIT > 0 && w.LIMIT - secs < 90) BEEP();
    }
  }
  w.PREV = secs;
  return true;
}

uint8_t wait_for_key() {
  if (!PENDING_KEYS.empty()) return take_pending_key();
  uint8_t c;
  if (alt_i_key(c)) return c;

  FLUSH_COM();
  // While the door waits for input, a Ctrl-S from the caller is a key, not a pause.
  XOFF_CHAR = 255;

  IDLE_COUNT idle{LGET_TIME(), 0, int32_t(PCBSETUP.TIMEOUT_MINUTES) * 60};
  for (;;) {
    CHECK_TIME_LEFT();
    if (DUMP_USER) return CARRIER_LOST;
    // A sysop key that output saved while this wait was running (a beep, a status redraw).
    if (!PENDING_KEYS.empty()) return take_pending_key();
    if (KEYPRESSED()) return sysop_key();
    if (LINENUM >= 2000) return CTRL_K;
    if (!LOCAL && caller_key(c)) return c;
    if (!idle_turn(idle)) return CARRIER_LOST;
  }
}

// The line as the caller sees it: dots when echo is off.
LONGSTRING shown(const LONGSTRING& line, bool echo) {
  if (echo) return line;
  LONGSTRING d;
  for (int i = 0; i < line.length(); i++) d.append('.');
  return d;
}

struct LINE_EDIT {
  LONGSTRING& line;
  int maxlen;
  bool echo;
  bool auto_accept;
  bool accepted = false;  // auto-accept filled the line: it counts as Enter

  void enter(char c) {
    HIGH_ASCII_FILTER(c);
    if (c == 0) return;  // refused without a word
    if (line.length() < maxlen) {
      if (WHEREX() > 79) NEWLINE();
      line.append(c);
      DISPC(echo ? c : '.');
      if (auto_accept && line.length() >= maxlen) accepted = true;
    } else {
      DISP("\x07\x18\b \b");
    }
  }

  void rub_out() {
    DELETE(line, line.length(), 1);
    DISP("\b \b");
  }
};

}  // namespace

void INIT_INPUT() {
  CARRIER_GUARD = false;
  Assign(ALTI_FD, "");
}

uint8_t GET_KEY() {
  char fun = CURFUN;
  uint8_t c = wait_for_key();
  SET_FUNCTION(fun);  // the status line leaves "idle"
  return c;
}

void LINE_INPUT(LONGSTRING& line, int16_t maxlen, bool echo, bool auto_accept) {
  // never more than the string holds
  int limit = maxlen < line.CAPACITY ? maxlen : line.CAPACITY;
  LINE_EDIT ed{line, limit, echo, auto_accept};

  DEFAULT_COLOR();
  PREV_PROMPT = CURRENT_LINE;
  if (LINENUM > 1000) REPEAT_PROMPT();
  LINENUM = 1;
  DISP(shown(line, echo).sv());
  SYSOP_CALLS.CHECK_CHAT_REQUEST();

  uint8_t c;
  do {
    CHECK_DISCONNECT_WARNING();
    if (LINENUM >= 2000) {
      REPEAT_PROMPT();
      DISP(shown(line, echo).sv());
    }
    c = GET_KEY();
    switch (c) {
      case KEY_CR:
      case KEY_LF:
      case NO_KEY:
        break;
      case KEY_ESC:
        if (PCBSETUP.ALLOW_ESC_CODES && auto_accept)
          ed.enter(char(c));
        else
          while (!line.empty()) ed.rub_out();
        break;
      case KEY_TAB:
        do {
          ed.enter(' ');
        } while (line.length() % 4 != 0 && line.length() < limit && !ed.accepted);
        break;
      case KEY_BS:
      case KEY_DEL:
        if (!line.empty()) ed.rub_out();
        break;
      case CTRL_K:
        control_k_from_main_flow();
        break;
      case CARRIER_LOST:
        CHECK_CARRIER_LOSS();
        line = std::string_view("\xE3", 1);
        return;
      default:
        if (c >= 32)
          ed.enter(char(c));
        else
          DISP("\x18\x18\x18\b\b\b   \b\b\b");
        break;
    }
    if (ed.accepted) c = KEY_CR;
  } while (c != KEY_CR && !DUMP_USER);

  CURRENT_LINE = PREV_PROMPT + shown(line, echo);
  PREV_PROMPT.clear();
}

void INPUT_LINE(LONGSTRING& line, int16_t maxlen) {
  line.clear();
  LINE_INPUT(line, maxlen, true, false);
}

void PROMPT_DEF(std::string_view prompt, std::string_view def) {
  DYELLOW(STRING80(prompt).sv());
  SPACE();
  DGREEN(STRING80(def).sv());
}

void GET_CMDLINE_RAW(int16_t erase) {
  CMDLINE.clear();
  std::memset(CMDLINE.ch, 0, sizeof CMDLINE.ch);
  INPUT_LINE(CMDLINE, 255);
  STOUPPER(CMDLINE);
  if (erase > 0)
    ERASE_PROMPT(int16_t(CMDLINE.length()));
  else
    NEWLINE();
  int p = POS(" NS", CMDLINE.sv());
  if (p == 0) p = POS(";NS", CMDLINE.sv());
  if (p > 0 && p == CMDLINE.length() - 2) {
    CMDLINE.set_length(p - 1);
    LINENUM = -30000;  // non-stop until the next prompt
  }
}

void POPUP_CMDLINE(std::string_view prompt, std::string_view def) {
  STRING80 p(prompt), d(def);
  PROMPT_DEF(p.sv(), d.sv());
  GET_CMDLINE_RAW(int16_t(d.length() + p.length() + 12));
  LINENUM = 1;
}

void FORCE_NEW_PROMPT() {
  bool was_on = pc_interrupts_enabled();
  disable();
  PENDING_KEYS.clear();
  if (was_on) enable();
  LINENUM = 2000;
}

void CHECK_CARRIER_LOSS() {
  if (CARRIER_GUARD) return;
  CARRIER_GUARD = true;
  if (!LOCAL && !CARRIER_PRESENT() && !DUMP_USER && PROTOCOL != LOGGING_OFF) {
    // A modem's short drop is line noise, not a hang-up; a socket or pty that has closed stays
    // closed, and the caller's node is wanted back at once.
    if (LINE_IS_MODEM()) DELAY(2000);
    if (!CARRIER_PRESENT()) {
      if (OPTION == '-' || OPTION == 'N') {
        NEWLINE();
        MAKE_LOG_ENTRY("Carrier Lost ...", true);
      }
      DUMP_USER = true;
    }
  }
  CARRIER_GUARD = false;
}

void DROP_CARRIER() {
  FLUSH_COM();
  // The pause lets a modem pass on what it still holds before DTR drops it: longer at another
  // port speed than the caller's. Without a modem the line's own hang-up sends what is left.
  if (LINE_IS_MODEM()) {
    if (!LOCAL && PCBSYS.CONNECTBPS.raw() != PCBSYS.OPENBPS.raw())
      DELAY(5000);
    else
      DELAY(2000);
  }
  LOWER_DTR();
}

namespace {

// One modem response into CMDLINE (empty when none came within the current clock second).
void collect_response() {
  CMDLINE.clear();
  PAR.clear();
  FLUSH_COM();
  int32_t t0 = LGET_TIME();
  for (;;) {
    int32_t now = LGET_TIME();
    if (now >= t0 + 1 || now < t0) return;
    if (RECEIVE_READY()) {
      uint8_t c = uint8_t(RECEIVE_DATA());
      if (c >= ' ' && c <= '~') {
        PAR.append(char(c));
      } else if (c == KEY_LF && PAR.length() > 1) {
        CMDLINE = PAR;
        PAR.clear();
        return;
      }
    } else {
      GIVE_UP_TIME();
    }
  }
}

}  // namespace

void FORCE_OFFHOOK() {
  if (COM_CHAN < 0 || LOCAL) return;
  Write(OUTPUT, "Going Off-Hook ...");
  int tries = 0;
  RAISE_DTR();
  LONGSTRING offhook(VSTR(PCBSETUP.MODEM_OFFHOOK));
  do {
    tries++;
    if (RECEIVE_READY()) collect_response();
    if (CARRIER_PRESENT()) {
      LOWER_DTR();
      DELAY(500);
      RAISE_DTR();
      DELAY(200);
    }
    TRANSMIT_DATA("\r");
    do collect_response();
    while (!CMDLINE.empty());
    TRANSMIT_DATA((offhook + '\r').sv());
    do collect_response();
    while (!CMDLINE.empty() && CMDLINE.first() == 'A');  // the modem's echo of the command
    Write(OUTPUT, CMDLINE.sv());
    Write(OUTPUT, ' ');
  } while (!(CMDLINE == "OK") && tries <= 5);
  WriteLn(OUTPUT);
}
