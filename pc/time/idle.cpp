// Yield and wait sources. One poll() per yield over every registered descriptor plus the
// signal pipe, for at most the rest of the current BIOS tick.
#include "pc/time/idle.h"

#include <poll.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/time/clock.h"
#include "pc/time/signals.h"

namespace {

struct WAIT_SRC {
  int id;
  int fd;
  short events;
  PC_WAIT_FN fn;
  void* ctx;
};
struct FLUSH_SRC {
  int id;
  PC_FLUSH_FN fn;
  void* ctx;
};

std::vector<WAIT_SRC> g_waits;
std::vector<FLUSH_SRC> g_flushes;
int g_next_id = 1;
bool g_in_flush = false;

int g_poll_depth = 0;

// An idle door (a caller thinking at a prompt) wakes once a tick only to find nothing to do;
// on a virtual machine each timer wake-up costs tens of microseconds. After a second with no
// input and no output on a line the yield sleeps four ticks at a time; any input wakes it at
// once and any output or input puts it back to one tick.
constexpr int QUIET_TICKS_BEFORE_LONG_SLEEP = 18;
constexpr int LONG_SLEEP_EXTRA_MS = 3 * 55;
int g_quiet_ticks = 0;
int g_timed_waits = 0;   // a timed wait keeps tick resolution
bool g_activity = false;
int32_t g_deadline_ms = -1;   // from the waiting loop, for the next yield
int32_t g_wake_ms = -1;       // from a backend, for the yield in progress

// A keyboard check (pc_peek_inputs) asks the kernel at most every 250 us when the last look
// found nothing: output polls the sysop's keyboard once per piece, and a poll() per piece
// would cost more than the piece itself. A key is still seen within a quarter millisecond.
constexpr int64_t PEEK_INTERVAL_NS = 250000;
int64_t g_last_empty_peek_ns = -PEEK_INTERVAL_NS;
bool g_last_peek_empty = false;

#if defined(__x86_64__) || defined(__i386__)
uint64_t real_counter() { return __rdtsc(); }
constexpr PC_COUNTER_FN DEFAULT_COUNTER = real_counter;
#else
constexpr PC_COUNTER_FN DEFAULT_COUNTER = nullptr;
#endif

// Reading the real clock costs more than a short piece of output. Between looks the cycle
// counter, calibrated against that clock, stands in for it, but only for half the time left
// to the end of the interval at each reading of the real clock (half of it after a look,
// then a quarter, ...): a counter off by up to twice its rate still cannot hold a key back,
// and the clock is read a dozen times per interval instead of at every check.
PC_COUNTER_FN g_counter = DEFAULT_COUNTER;
PC_MONO_NS_FN g_mono_ns = pc_monotonic_ns;
constexpr int64_t CALIBRATE_OVER_NS = 2000000;
uint64_t g_cal_count = 0;
int64_t g_cal_ns = 0;
bool g_cal_based = false;
double g_rate = 0;                  // counts per ns from the last window
double g_trusted_rate = 0;          // the slower of two that agreed; 0: the counter is not used
uint64_t g_skip_from = 0;           // checks skip the clock until this many counts
uint64_t g_skip_span = 0;           // have passed since G_SKIP_FROM
uint64_t g_last_empty_peek_count = 0;
constexpr int MAX_FAST_SKIPS = 64;
int g_fast_skips = 0;

void reset_calibration() {
  g_cal_based = false;
  g_rate = 0;
  g_trusted_rate = 0;
  g_skip_span = 0;
}

// The counter may stand in for the clock for half of the REMAINING_NS read just now.
void skip_clock_for(uint64_t count, int64_t remaining_ns) {
  g_skip_from = count;
  g_skip_span = remaining_ns > 0 ? uint64_t(g_trusted_rate * double(remaining_ns / 2)) : 0;
}

// Each real clock reading (with the count read just before it) moves the calibration on. Two
// windows in a row must agree to within an eighth before the counter is trusted, so a jump
// of the counter in one window turns the fast path off instead of widening it.
void calibrate(uint64_t count, int64_t ns) {
  if (!g_cal_based || count < g_cal_count || ns < g_cal_ns) {
    if (g_cal_based) reset_calibration();   // the counter went back: start again
    g_cal_count = count;
    g_cal_ns = ns;
    g_cal_based = true;
    return;
  }
  int64_t dns = ns - g_cal_ns;
  if (dns < CALIBRATE_OVER_NS) return;
  double rate = double(count - g_cal_count) / double(dns);
  bool agrees = g_rate > 0 && rate > 0 && rate >= g_rate * 7 / 8 && rate <= g_rate * 9 / 8;
  g_trusted_rate = !agrees ? 0 : rate < g_rate ? rate : g_rate;
  g_rate = rate;
  g_cal_count = count;
  g_cal_ns = ns;
}

int poll_once(int timeout_ms) {
  // the outermost poll reuses its arrays (no allocation per key check); a callback that
  // polls again gets its own
  static std::vector<pollfd> outer_pfds;
  static std::vector<int> outer_ids;
  std::vector<pollfd> inner_pfds;
  std::vector<int> inner_ids;
  std::vector<pollfd>& pfds = g_poll_depth ? inner_pfds : outer_pfds;
  std::vector<int>& ids = g_poll_depth ? inner_ids : outer_ids;
  pfds.clear();
  ids.clear();
  for (const WAIT_SRC& w : g_waits) {
    if (w.fd < 0) continue;
    pfds.push_back(pollfd{w.fd, w.events, 0});
    ids.push_back(w.id);
  }
  int sfd = pc_signals_fd();
  if (sfd >= 0) {
    pfds.push_back(pollfd{sfd, POLLIN, 0});
    ids.push_back(0);
  }
  int n = poll(pfds.data(), nfds_t(pfds.size()), timeout_ms);
  if (n > 0) g_activity = true;
  g_poll_depth++;
  if (n > 0) {
    for (size_t i = 0; i < pfds.size(); i++) {
      if (pfds[i].revents && ids[i] == 0) pc_signals_drain();
      if (!pfds[i].revents || ids[i] == 0) continue;
      // a callback may add or remove sources: look the id up again each time
      for (const WAIT_SRC& w : g_waits) {
        if (w.id == ids[i]) {
          WAIT_SRC copy = w;
          copy.fn(copy.fd, pfds[i].revents, copy.ctx);
          break;
        }
      }
    }
  }
  g_poll_depth--;
  pc_signals_dispatch();
  return n;
}

// Milliseconds to the start of the next BIOS tick (1..55).
int ms_to_next_tick() {
  int64_t ms = pc_clock_ms_of_day();
  int64_t tick = ms * BIOS_TICKS_PER_DAY / 86400000;
  int64_t next = ((tick + 1) * 86400000 + BIOS_TICKS_PER_DAY - 1) / BIOS_TICKS_PER_DAY;
  int64_t d = next - ms;
  if (d < 1) d = 1;
  if (d > 55) d = 55;
  return int(d);
}

// The sleep of a yield: to the loop's deadline when it gave one, else to the next tick (four
// once quiet); never past what a backend asked for.
int sleep_ms(int32_t deadline, int32_t wake) {
  int timeout;
  if (deadline >= 0 && g_timed_waits == 0) {
    timeout = deadline;
  } else {
    timeout = ms_to_next_tick();
    if (!g_activity && g_timed_waits == 0 && g_quiet_ticks >= QUIET_TICKS_BEFORE_LONG_SLEEP)
      timeout += LONG_SLEEP_EXTRA_MS;
  }
  if (wake >= 0 && wake < timeout) timeout = wake;
  return timeout;
}

}  // namespace

void pc_yield() {
  g_activity = false;
  g_wake_ms = -1;
  pc_flush_all();   // output written here counts as activity (pc_note_activity)
  // A hang-up or Ctrl-C handled here changed what the waiting loop looks at: no sleep.
  if (pc_signals_dispatch()) pc_wake_within(0);
  int32_t deadline = g_deadline_ms;
  g_deadline_ms = -1;
  if (pc_clock_is_manual()) {
    poll_once(0);
    pc_clock_advance_tick();
    return;
  }
  poll_once(sleep_ms(deadline, g_wake_ms));
  g_quiet_ticks = g_activity ? 0 : g_quiet_ticks + 1;
}

void pc_yield_may_sleep(int32_t ms) { g_deadline_ms = ms < 0 ? -1 : ms; }

void pc_wake_within(int32_t ms) {
  if (ms < 0) ms = 0;
  if (g_wake_ms < 0 || ms < g_wake_ms) g_wake_ms = ms;
}

int pc_yield_timeout_ms() { return sleep_ms(g_deadline_ms, g_wake_ms); }

void pc_note_activity() { g_activity = true; }

void pc_poll_inputs() { poll_once(0); }

bool pc_peek_inputs() {
  if (pc_clock_is_manual()) {
    poll_once(0);
    return true;
  }
  uint64_t count = 0;
  if (g_counter) {
    count = g_counter();
    // unsigned: a counter that went back counts as long ago. Every so many checks the clock
    // is read all the same, so even a counter that stopped is found out.
    if (g_last_peek_empty && count - g_skip_from < g_skip_span &&
        ++g_fast_skips < MAX_FAST_SKIPS) {
      pc_signals_dispatch();
      return false;
    }
    g_fast_skips = 0;
  }
  int64_t now = g_mono_ns();
  if (g_counter) {
    // fewer counts than the clock's time since the last look calls for: the counter ran slow
    // (or stopped), and is not trusted until two windows agree again
    if (g_last_peek_empty && g_trusted_rate > 0 &&
        double(count - g_last_empty_peek_count) < double(now - g_last_empty_peek_ns) * g_trusted_rate * 3 / 4)
      reset_calibration();
    calibrate(count, now);
  }
  if (g_last_peek_empty && now - g_last_empty_peek_ns < PEEK_INTERVAL_NS) {
    skip_clock_for(count, g_last_empty_peek_ns + PEEK_INTERVAL_NS - now);
    pc_signals_dispatch();
    return false;
  }
  g_last_peek_empty = poll_once(0) <= 0;
  g_last_empty_peek_ns = now;
  g_last_empty_peek_count = count;   // read before NOW: the skip measured from it is shorter
  skip_clock_for(count, PEEK_INTERVAL_NS);
  return true;
}

void pc_idle_set_peek_clocks(PC_COUNTER_FN counter, PC_MONO_NS_FN mono_ns) {
  g_counter = counter;
  g_mono_ns = mono_ns ? mono_ns : pc_monotonic_ns;
  reset_calibration();
  g_last_peek_empty = false;
}

void pc_idle_use_default_peek_clocks() { pc_idle_set_peek_clocks(DEFAULT_COUNTER, nullptr); }

bool pc_idle_peek_counter_calibrated() { return g_counter && g_trusted_rate > 0; }

namespace {

// The counter, read before the clock: a span measured from it is the shorter one.
void interval_skip(PC_INTERVAL& iv, uint64_t count, int64_t left_ns) {
  iv.SKIP_FROM = count;
  iv.SKIP_SPAN = g_counter && g_trusted_rate > 0 && left_ns > 0
                     ? uint64_t(g_trusted_rate * double(left_ns / 2))
                     : 0;
}

}  // namespace

void pc_interval_start(PC_INTERVAL& iv, int64_t interval_ns) {
  uint64_t count = g_counter ? g_counter() : 0;
  iv.START_NS = g_mono_ns();
  iv.FAST_SKIPS = 0;
  interval_skip(iv, count, interval_ns);
}

bool pc_interval_passed(PC_INTERVAL& iv, int64_t interval_ns) {
  uint64_t count = 0;
  if (g_counter) {
    count = g_counter();
    // as in the keyboard check: a counter gone back counts as long ago, and every so many
    // checks the clock decides all the same
    if (count - iv.SKIP_FROM < iv.SKIP_SPAN && ++iv.FAST_SKIPS < MAX_FAST_SKIPS) return false;
    iv.FAST_SKIPS = 0;
  }
  int64_t left = iv.START_NS + interval_ns - g_mono_ns();
  if (left <= 0) return true;
  interval_skip(iv, count, left);
  return false;
}

int pc_wait_add(int fd, short events, PC_WAIT_FN on_ready, void* ctx) {
  int id = g_next_id++;
  g_waits.push_back(WAIT_SRC{id, fd, events, on_ready, ctx});
  return id;
}

void pc_wait_modify(int id, short events) {
  for (WAIT_SRC& w : g_waits)
    if (w.id == id) w.events = events;
}

void pc_wait_remove(int id) {
  for (size_t i = 0; i < g_waits.size(); i++)
    if (g_waits[i].id == id) { g_waits.erase(g_waits.begin() + long(i)); return; }
}

int pc_flush_hook_add(PC_FLUSH_FN fn, void* ctx) {
  int id = g_next_id++;
  g_flushes.push_back(FLUSH_SRC{id, fn, ctx});
  return id;
}

void pc_flush_hook_remove(int id) {
  for (size_t i = 0; i < g_flushes.size(); i++)
    if (g_flushes[i].id == id) { g_flushes.erase(g_flushes.begin() + long(i)); return; }
}

void pc_flush_all() {
  if (g_in_flush) return;   // a flush hook that yields must not flush itself again
  g_in_flush = true;
  // a hook may add or remove hooks: run over a copy, kept between calls so that a flush
  // (one per yield) allocates nothing
  static std::vector<FLUSH_SRC> copy;
  copy.assign(g_flushes.begin(), g_flushes.end());
  for (const FLUSH_SRC& f : copy) f.fn(f.ctx);
  g_in_flush = false;
}

void pc_timed_wait_begin() { g_timed_waits++; }
void pc_timed_wait_end() {
  if (g_timed_waits > 0) g_timed_waits--;
}
