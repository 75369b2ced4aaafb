// Giving the processor away. Every wait loop of the door ends up here.
// Linux backend: flush batched output, then block in poll() on every registered input for at
// most one BIOS tick (four once nothing has come or gone for a second), or until the deadline
// the waiting loop gave, waking at once on input. Test double (manual clock): no blocking; the
// clock moves on by one tick per call.
#pragma once

#include <cstdint>

// int 15h ax=1000h (the TopView pause call) lands here.
void pc_yield();

// A backend with a descriptor to watch registers it; ON_READY runs inside pc_yield (and
// pc_poll_inputs) when poll() reports it. Returns an id for modify/remove.
using PC_WAIT_FN = void (*)(int fd, short revents, void* ctx);
int pc_wait_add(int fd, short events, PC_WAIT_FN on_ready, void* ctx);
void pc_wait_modify(int id, short events);
void pc_wait_remove(int id);

// Runs before every sleep (and at exit): backends write out what they batched.
using PC_FLUSH_FN = void (*)(void* ctx);
int pc_flush_hook_add(PC_FLUSH_FN fn, void* ctx);
void pc_flush_hook_remove(int id);
void pc_flush_all();

// A backend that just moved bytes to or from the outside says so: the yield then keeps to one
// tick (after a quiet second it sleeps four ticks at a time; input wakes it at once either way).
void pc_note_activity();

// A wait loop that knows when it next has something to do says so just before it yields: that
// yield sleeps up to MS milliseconds instead of a tick (input, a signal or a backend's own
// deadline still wake it at once). It holds for the next yield only, not inside a timed wait
// (pc_timed_wait_begin), and not on the manual clock. Negative: no deadline (a tick).
void pc_yield_may_sleep(int32_t ms);
// A backend that must look again within MS milliseconds (a key sequence cut short, input it
// still holds) says so from its flush hook: the sleep of the yield in progress is cut to that.
void pc_wake_within(int32_t ms);
// What the next yield would sleep on the real clock, in ms, deadline and wake-ups included
// (tests).
int pc_yield_timeout_ms();

// Looks at the inputs without sleeping (used by port reads and keyboard checks).
void pc_poll_inputs();
// The same for a keyboard check between pieces of output: when the last look found nothing,
// the kernel is asked again only after 250 us (a key is seen within a quarter millisecond;
// output checks the keyboard once per piece, and a poll() per piece costs more than the piece).
// True when it did look (so a backend may have new input to hand on).
bool pc_peek_inputs();
// The clocks that check uses: a cycle counter (none: the real clock at every check) and the
// real monotonic clock in ns. For tests; nullptr for MONO_NS is the real one.
using PC_COUNTER_FN = uint64_t (*)();
using PC_MONO_NS_FN = int64_t (*)();
void pc_idle_set_peek_clocks(PC_COUNTER_FN counter, PC_MONO_NS_FN mono_ns);
void pc_idle_use_default_peek_clocks();
// True once the counter has been calibrated and stands in for the clock between looks.
bool pc_idle_peek_counter_calibrated();

// A minimum time between two things, asked about at every keyboard check (the sysop screen's
// redraw throttle). The same clocks as the check: the calibrated counter stands in for the
// clock for half the time left at each reading of it, so the answer is never true before
// INTERVAL_NS have passed and, with a counter off by up to twice its rate, never late.
struct PC_INTERVAL {
  int64_t START_NS = 0;
  uint64_t SKIP_FROM = 0;
  uint64_t SKIP_SPAN = 0;
  int FAST_SKIPS = 0;
};
// Starts it now (reads the clock).
void pc_interval_start(PC_INTERVAL& iv, int64_t interval_ns);
// True once INTERVAL_NS have passed since the start.
bool pc_interval_passed(PC_INTERVAL& iv, int64_t interval_ns);

// Around a wait for a set time (a delay of so many milliseconds): the yield keeps to one tick
// even when the door has been quiet, so the wait ends on time.
void pc_timed_wait_begin();
void pc_timed_wait_end();
