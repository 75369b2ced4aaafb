// The caller's time limit and the BBS's scheduled event, in whole minutes of the clock.
#include "door/timelimit.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "pc/time/clock.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/sysopcalls.h"

bool EVENT_NOTICE_PENDING = true;
int16_t LAST_WARNED = 99;

namespace {

constexpr int32_t DAY_MS = 86400000;
// A clock this far (minutes) before the log-on time may have been stepped back.
constexpr int STEP_WINDOW = 60;

// Nesting through the display and log paths must not run the checks twice.
bool checking_time = false;
bool adjusting_time = false;

// The door's start by the wall clock (milliseconds since midnight) and the monotonic clock.
int32_t start_ms = 0;
int64_t start_mono = 0;

// Minutes since midnight, counted on past midnight when the clock is below the log-on time.
int wrapped(int minutes) {
  return minutes < PCBSYS.TIME_ON ? minutes + 1440 : minutes;
}

// Sums of minutes are worked out wide; a field keeps what it can hold.
int16_t clamp16(int32_t v) {
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Minutes left before they are put into the 16-bit field.
int32_t minutes_left_wide() {
  return int32_t(PCBSYS.TIME_LIMIT) - TIME_USED() + PCBSYS.TIME_ADDED + PCBSYS.TIME_CREDIT +
         PCBSYS.PREV_USED;
}

}  // namespace

void INIT_TIMELIMIT() {
  EVENT_NOTICE_PENDING = true;
  LAST_WARNED = 99;
  checking_time = false;
  adjusting_time = false;
  start_ms = LGET_MS();
  start_mono = pc_clock_monotonic_ms();
}

int16_t CALL_MINS() {
  int now = GET_MINS();
  int on = PCBSYS.TIME_ON;
  if (now >= on || on - now >= STEP_WINDOW) return int16_t(now);
  // Shortly before the log-on minute: midnight passed only if the monotonic clock has run as
  // long as that claims since the door started. A door started within the window itself is
  // taken as started on the log-on day (clocks a little apart, not a call of a day).
  int start_min = start_ms / 60000;
  int64_t start = start_ms;
  if (start_min < on && on - start_min >= STEP_WINDOW) start += DAY_MS;  // started after midnight
  int64_t claimed = int64_t(LGET_MS()) + DAY_MS - start;
  int64_t ran = pc_clock_monotonic_ms() - start_mono;
  if (claimed > ran + int64_t(STEP_WINDOW) * 60000) return int16_t(on);  // stepped back
  return int16_t(now);
}

int16_t TIME_USED() {
  return int16_t(wrapped(CALL_MINS()) - PCBSYS.TIME_ON);
}

int16_t MINUTES_LEFT() {
  PCBSYS.SMINSLEFT = clamp16(minutes_left_wide());
  return PCBSYS.SMINSLEFT;
}

void CHECK_TIME_LEFT() {
  if (checking_time) return;
  checking_time = true;
  if ((OPTION == '-' || OPTION == 'N') && !CHAT_ACTIVE && MINUTES_LEFT() <= 0 && !DUMP_USER) {
    DUMP_USER = true;
    NEWLINE();
    MAKE_LOG_ENTRY("Time Limit Exceeded!", true);
  }
  checking_time = false;
}

void DISPLAY_TIME(bool show_used) {
  DYELLOW("(");
  PAR5 = uint16_t(TIME_USED());
  if (show_used) DGREEN("$5W$ used, ");
  PAR3 = ITOA(MINUTES_LEFT());
  DRED("$3$ left");
  DYELLOW(") ");
}

void ADJUST_TIME_ALLOWED(int32_t seconds) {
  if (adjusting_time) return;
  adjusting_time = true;
  int32_t adjustment = seconds / 60;  // C++ division truncates toward zero, as required
  PCBSYS.TIME_CREDIT = clamp16(PCBSYS.TIME_CREDIT + adjustment);
  if (adjustment > 0) EVENT_RUN_NEEDED(true);
  adjusting_time = false;
}

int16_t MINUTES_BEFORE_EVENT() {
  if (!PCBSETUP.EVENT_ACTIVE) return 9999;
  std::string_view t = PCBSETUP.EVENT_TIME.sv();
  int hour = READBAS_VALUE(COPY(t, 1, 2).sv());
  int minute = READBAS_VALUE(COPY(t, 4, 2).sv());
  int event = wrapped(hour * 60 + minute);
  int now = wrapped(CALL_MINS());
  return clamp16(event - (now + PCBSETUP.EVENT_BUFFER));
}

bool EVENT_RUN_NEEDED(bool mode) {
  if (!PCBSETUP.EVENT_ACTIVE) return false;
  if (!PCBSETUP.SLIDE_EVENT && minutes_left_wide() > MINUTES_BEFORE_EVENT()) {
    if (EVENT_NOTICE_PENDING) {
      // Marked before it is shown, so that a nested call from the display path cannot show it
      // a second time.
      EVENT_NOTICE_PENDING = false;
      NEWLINE();
      PAR5 = uint16_t(MINUTES_BEFORE_EVENT());
      PDISPLN("Time limit reduced because an event is scheduled in $5W$ minutes.");
    }
    // Taken afresh after the notice: whatever ran meanwhile, the time left ends up equal to the
    // minutes before the event.
    PCBSYS.TIME_LIMIT =
        clamp16(int32_t(PCBSYS.TIME_LIMIT) + MINUTES_BEFORE_EVENT() - minutes_left_wide());
    MINUTES_LEFT();
  }
  if (mode) return minutes_left_wide() >= MINUTES_BEFORE_EVENT();
  return MINUTES_BEFORE_EVENT() + PCBSETUP.EVENT_BUFFER < 1;
}

void CHECK_DISCONNECT_WARNING() {
  int16_t left = MINUTES_LEFT();
  if (left != LAST_WARNED && OPTION == '-') {
    LAST_WARNED = left;
    if (left < 5) {
      ERASE_PROMPT(0);
      DISCONNECT_WARNING(left);
      BEEP();
      FORCE_NEW_PROMPT();
    }
  }
}

void DISCONNECT_WARNING(int16_t minutes) {
  PAR5 = uint16_t(minutes < 0 ? 0 : minutes);
  DRED("Warning: Automatic disconnect in ($5W$) minute");
  DISPLN(minutes == 1 ? "! " : "s! ");
}

void SET_FUNCTION(char code) {
  if (code != CURFUN) {
    CURFUN = code;
    SYSOP_CALLS.UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  }
}
