// The rules of a call inside the waits for room on the line.
#include "terminal/linewait.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/timelimit.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "support/tools.h"
#include "terminal/bioscomm.h"
#include "terminal/intrcomm.h"
#include "terminal/output.h"

namespace {

constexpr int64_t TICKS_PER_DAY = BIOS_TICKS_PER_DAY;
constexpr int64_t MS_PER_DAY = 86400000;
constexpr int MAX_DEPTH = 8;

// Each nesting level has its own wait: the one a turn's sysop key or message started while
// the outer one was held.
uint32_t g_since[MAX_DEPTH];
int g_depth = 0;
// A wait that had to end the call's output gave it up: until the call goes on normally,
// every further wait that finds no room gives up at once.
bool g_gave_up = false;

uint32_t ticks_since(uint32_t start, uint32_t now) {
  return now >= start ? now - start : uint32_t(now + TICKS_PER_DAY - start);   // past midnight
}

int32_t ms_of_ticks(int64_t ticks) {
  if (ticks <= 0) return 0;
  return int32_t((ticks * MS_PER_DAY + TICKS_PER_DAY - 1) / TICKS_PER_DAY);
}

int32_t ms_to_next_minute() {
  int32_t ms = LGET_MS();
  return 60000 - ms % 60000;
}

// The keyboard time-out while output waits: the caller has taken nothing and the door has
// waited that long.
void check_keyboard_timeout(uint32_t held) {
  int32_t limit = int32_t(PCBSETUP.TIMEOUT_MINUTES) * 60;
  if (limit <= 0 || DUMP_USER || CHAT_ACTIVE) return;
  if (int64_t(held) * 86400 < int64_t(limit) * TICKS_PER_DAY) return;
  // The call is ending before its message goes out: the message's own output then waits for
  // the held line no longer than the flush wait.
  DUMP_USER = true;
  NEWLINE();
  MAKE_LOG_ENTRY("Keyboard Time Expired!", true);
}

}  // namespace

bool LINE_WAIT_TURN(uint32_t turn) {
  int d = g_depth < MAX_DEPTH ? g_depth : MAX_DEPTH - 1;
  uint32_t now = bios_get_ticks();
  if (turn == 0) g_since[d] = now;
  if ((DUMP_USER || d > 0) && g_gave_up) return false;

  ++g_depth;
  // As between two characters: the caller's keys go into the receive queue (the interrupt
  // handler does that by itself), so input waiting in the kernel never keeps poll() awake.
  if (BIOS_COMM && COM_CHAN >= 0) {
    // All that is there, as far as the queue has room (the rest stays with the line).
    while (RXQUE.COUNT < QUEUE_SIZE && BIOS_RECEIVE_WAITING()) BIOS_POLL_RECEIVE();
  }
  if (d == 0) {
    CHECK_TIME_LEFT();
    check_keyboard_timeout(ticks_since(g_since[0], bios_get_ticks()));
    DISP("");   // the sysop's keys, as every piece of output takes them
  }
  --g_depth;
  if (d == 0 && !DUMP_USER) g_gave_up = false;

  now = bios_get_ticks();
  uint32_t held = ticks_since(g_since[d], now);
  if (DUMP_USER || d > 0) {
    if (held >= FLUSH_NO_CARRIER_TICKS) {
      g_gave_up = true;
      return false;
    }
    pc_yield_may_sleep(ms_of_ticks(int64_t(FLUSH_NO_CARRIER_TICKS) - held));
    return true;
  }
  int32_t ms = ms_to_next_minute();   // the time left changes with the minute
  int32_t limit = int32_t(PCBSETUP.TIMEOUT_MINUTES) * 60;
  if (limit > 0 && !CHAT_ACTIVE) {
    int64_t due = (int64_t(limit) * TICKS_PER_DAY + 86400 - 1) / 86400 - held;
    int32_t kms = ms_of_ticks(due);
    if (kms < ms) ms = kms;
  }
  pc_yield_may_sleep(ms);
  return true;
}

int32_t KEY_WAIT_SLEEP_MS(int32_t start, int32_t secs, int32_t limit, int32_t now_ms) {
  // The seconds at which the wait acts: 2, 30, 55 and 58 of each minute of waiting (status
  // line, idle code, beeps), the keyboard time-out, and 10000 (the count starts again).
  int32_t next = 10000;
  for (int32_t s = secs + 1; s < next; ++s) {
    int32_t m = s % 60;
    if (m == 2 || m == 30 || m == 55 || m == 58) {
      next = s;
      break;
    }
  }
  if (limit > 0 && limit > secs && limit < next) next = limit;
  int64_t ms = (int64_t(start) + next) * 1000 - now_ms;
  int32_t minute = 60000 - now_ms % 60000;
  if (ms > minute) ms = minute;
  return ms < 0 ? 0 : int32_t(ms);
}

void INIT_LINEWAIT() {
  for (uint32_t& s : g_since) s = 0;
  g_depth = 0;
  g_gave_up = false;
}
