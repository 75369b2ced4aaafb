// Yielding: flush first, sleep at most one tick, wake at once on input; never block on the
// manual clock.
#include "pc/time/idle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "pc/time/clock.h"
#include "pc/time/signals.h"

namespace {

using Clock = std::chrono::steady_clock;
long ms_since(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Seen { int calls = 0; short revents = 0; int flushes = 0; int order = 0; int flush_order = 0; };
Seen g_seen;
int g_step = 0;

void on_ready(int fd, short revents, void*) {
  char buf[16];
  if (read(fd, buf, sizeof buf) < 0) return;
  g_seen.calls++;
  g_seen.revents = revents;
  g_seen.order = ++g_step;
}
void on_flush(void*) { g_seen.flushes++; g_seen.flush_order = ++g_step; }

TEST(Idle, IdleYieldSleepsAboutOneTick) {
  pc_clock_use_real();
  pc_signals_install();
  int id = pc_flush_hook_add(on_flush, nullptr);
  g_seen = Seen{};
  auto t0 = Clock::now();
  for (int i = 0; i < 10; i++) pc_yield();
  long ms = ms_since(t0);
  EXPECT_GE(ms, 300);    // it really sleeps: ten yields come near ten ticks
  EXPECT_LE(ms, 1000);
  EXPECT_EQ(g_seen.flushes, 10);
  pc_flush_hook_remove(id);
  pc_yield();
  EXPECT_EQ(g_seen.flushes, 10);
}

TEST(Idle, InputWakesTheYieldAtOnceAndIsHandedToItsSource) {
  pc_clock_use_real();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  g_seen = Seen{};
  g_step = 0;
  int id = pc_wait_add(p[0], POLLIN, on_ready, nullptr);
  int fid = pc_flush_hook_add(on_flush, nullptr);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  auto t0 = Clock::now();
  pc_yield();
  EXPECT_LT(ms_since(t0), 20);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_TRUE(g_seen.revents & POLLIN);
  EXPECT_LT(g_seen.flush_order, g_seen.order);   // output went out before the wait
  // a source that waits for nothing is not polled
  pc_wait_modify(id, 0);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  pc_poll_inputs();
  EXPECT_EQ(g_seen.calls, 1);
  pc_wait_modify(id, POLLIN);
  pc_poll_inputs();
  EXPECT_EQ(g_seen.calls, 2);
  pc_wait_remove(id);
  pc_flush_hook_remove(fid);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  pc_poll_inputs();
  EXPECT_EQ(g_seen.calls, 2);
  close(p[0]);
  close(p[1]);
}

int g_self_id = 0;
void removes_itself(int fd, short, void*) {
  char b;
  if (read(fd, &b, 1) < 0) return;
  pc_wait_remove(g_self_id);
  g_seen.calls++;
}

TEST(Idle, ASourceMayRemoveItselfWhileCalled) {
  int p[2], q[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(pipe(q), 0);
  g_seen = Seen{};
  g_self_id = pc_wait_add(p[0], POLLIN, removes_itself, nullptr);
  int other = pc_wait_add(q[0], POLLIN, on_ready, nullptr);
  ASSERT_EQ(write(p[1], "a", 1), 1);
  ASSERT_EQ(write(q[1], "b", 1), 1);
  pc_poll_inputs();
  EXPECT_EQ(g_seen.calls, 2);
  pc_wait_remove(other);
}

TEST(Idle, ManualClockYieldsNeverBlock) {
  pc_clock_use_manual(PC_DATE{2026, 1, 1, 4}, PC_TIME{10, 0, 0, 0});
  auto t0 = Clock::now();
  for (int i = 0; i < 3300; i++) pc_yield();   // three minutes of waiting
  EXPECT_LT(ms_since(t0), 1000);
  EXPECT_EQ(dos_get_time().MINUTE, 3);
}

int g_wake_within = -1;
void on_flush_wake(void*) {
  if (g_wake_within >= 0) pc_wake_within(g_wake_within);
}

TEST(Idle, TheWaitingLoopsDeadlineSetsTheSleepForOneYieldAndABackendCanCutIt) {
  pc_clock_use_real();
  pc_yield();   // nothing left over from an earlier yield
  int tick = pc_yield_timeout_ms();
  EXPECT_LE(tick, 55 + 3 * 55);
  struct Row { int deadline; int wake; bool timed; int expect; };
  const Row rows[] = {
      {5000, -1, false, 5000},   // the loop's deadline, however far
      {5000, 20, false, 20},     // a backend that must look sooner wins
      {3, 20, false, 3},         // and a nearer deadline stays
      {0, -1, false, 0},         // due now: no sleep
  };
  for (const Row& r : rows) {
    pc_yield_may_sleep(r.deadline);
    if (r.wake >= 0) pc_wake_within(r.wake);
    EXPECT_EQ(pc_yield_timeout_ms(), r.expect) << r.deadline << " " << r.wake;
  }
  // A timed wait keeps its tick whatever the loop says.
  pc_timed_wait_begin();
  pc_yield_may_sleep(5000);
  EXPECT_LE(pc_yield_timeout_ms(), 55);
  pc_timed_wait_end();
  // The deadline holds for one yield: a hook that asks for a look at once ends that yield (a
  // deadline kept would sleep a minute), and the next yield is back to ticks.
  g_wake_within = 0;
  int id = pc_flush_hook_add(on_flush_wake, nullptr);
  pc_yield_may_sleep(60000);
  pc_yield();
  pc_flush_hook_remove(id);
  g_wake_within = -1;
  EXPECT_LE(pc_yield_timeout_ms(), 55 + 3 * 55);
}

TEST(Idle, TheManualClockTakesNoDeadline) {
  pc_clock_use_manual(PC_DATE{2026, 1, 1, 4}, PC_TIME{10, 0, 0, 0});
  uint32_t t = bios_get_ticks();
  pc_yield_may_sleep(60000);
  pc_yield();
  EXPECT_EQ(bios_get_ticks(), t + 1);
}

}  // namespace

namespace {

// The keyboard check between pieces of output, on a counter and a clock the test moves.
uint64_t g_fake_count = 0;
int64_t g_fake_ns = 0;
int g_mono_reads = 0;
uint64_t fake_counter() { return g_fake_count; }
std::vector<int64_t> g_read_at;
bool g_record_reads = false;
int64_t fake_mono_ns() {
  g_mono_reads++;
  if (g_record_reads) g_read_at.push_back(g_fake_ns);
  return g_fake_ns;
}
// Moves both on: the counter at COUNTS_PER_NS of the clock.
void pass_ns(int64_t ns, double counts_per_ns = 3.0) {
  g_fake_ns += ns;
  g_fake_count += uint64_t(double(ns) * counts_per_ns);
}

struct PeekClocks : ::testing::Test {
  void SetUp() override {
    pc_clock_use_real();
    g_fake_count = 1000000;
    g_fake_ns = 5000000000;
    g_mono_reads = 0;
  }
  void TearDown() override { pc_idle_use_default_peek_clocks(); }
  // Checks for a while, as output does, until the counter is trusted.
  void calibrate(double counts_per_ns = 3.0) {
    for (int i = 0; i < 40 && !pc_idle_peek_counter_calibrated(); i++) {
      pc_peek_inputs();
      pass_ns(1000000, counts_per_ns);
    }
    ASSERT_TRUE(pc_idle_peek_counter_calibrated());
  }
};

// Without a counter every check reads the clock, and looks again once 250 us have passed.
TEST_F(PeekClocks, WithoutACounterEveryCheckReadsTheClock) {
  pc_idle_set_peek_clocks(nullptr, fake_mono_ns);
  EXPECT_TRUE(pc_peek_inputs());   // the first check looks
  g_mono_reads = 0;
  pass_ns(100000);
  EXPECT_FALSE(pc_peek_inputs());
  pass_ns(149999);
  EXPECT_FALSE(pc_peek_inputs());
  pass_ns(1);
  EXPECT_TRUE(pc_peek_inputs());
  EXPECT_EQ(g_mono_reads, 3);
  for (int i = 0; i < 50; i++) pass_ns(20000), pc_peek_inputs();
  EXPECT_EQ(g_mono_reads, 53);
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
}

// A calibrated counter stands in for the clock for half the time left to the end of the
// interval at each reading of the clock: half after the look, then half of the rest, ...
// and the check at 250 us looks.
TEST_F(PeekClocks, ACalibratedCounterSkipsTheClockForHalfTheTimeLeft) {
  pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
  calibrate();
  pass_ns(250000);
  EXPECT_TRUE(pc_peek_inputs());
  int64_t look_ns = g_fake_ns;
  g_read_at.clear();
  g_record_reads = true;
  for (int i = 1; i < 25; i++) {
    pass_ns(10000);
    EXPECT_FALSE(pc_peek_inputs()) << i * 10 << " us";
  }
  pass_ns(10000);
  EXPECT_TRUE(pc_peek_inputs());
  g_record_reads = false;
  std::vector<int64_t> read_us;
  for (int64_t ns : g_read_at) read_us.push_back((ns - look_ns) / 1000);
  EXPECT_EQ(read_us, (std::vector<int64_t>{130, 190, 220, 240, 250}));
}

// The counter may run slower than it was calibrated at (or stop): the clock still decides
// past half the interval as counted, and a counter found slow is not trusted any more.
TEST_F(PeekClocks, ACounterRunningSlowNeverHoldsAKeyPastTheInterval) {
  pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
  calibrate(3.0);
  pass_ns(250000);
  EXPECT_TRUE(pc_peek_inputs());
  // at 1.6 counts per ns instead of 3 the counter skips the clock up to 230 us; the clock
  // read at 240 us finds it slow, and the check at 250 us looks
  int looked_at = -1;
  for (int i = 0; i < 30; i++) {
    pass_ns(10000, 1.6);
    if (pc_peek_inputs()) { looked_at = i; break; }
  }
  EXPECT_EQ(looked_at, 24);
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
  // a counter that stops: the clock is read within 64 checks, the check at the end of the
  // interval looks, and the counter is not trusted any more
  calibrate(3.0);
  pass_ns(250000);
  EXPECT_TRUE(pc_peek_inputs());
  g_mono_reads = 0;
  int checks = 0;
  while (checks < 200 && !pc_peek_inputs()) pass_ns(300000, 0.0), checks++;
  EXPECT_EQ(g_mono_reads, 1);
  EXPECT_LE(checks, 64);
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
  // from then on every check reads the clock
  g_mono_reads = 0;
  for (int i = 0; i < 10; i++) pass_ns(1000, 0.0), pc_peek_inputs();
  EXPECT_EQ(g_mono_reads, 10);
}

// A counter that jumps in one window is not trusted: the windows must agree; one that goes
// back starts the calibration again.
TEST_F(PeekClocks, ACounterThatJumpsOrGoesBackIsNotTrusted) {
  pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
  pc_peek_inputs();
  pass_ns(3000000, 3.0);
  pc_peek_inputs();
  pass_ns(3000000, 30.0);   // a jump
  pc_peek_inputs();
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
  calibrate(3.0);
  g_fake_count /= 2;   // back
  pc_peek_inputs();
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
  g_mono_reads = 0;
  pass_ns(10000);
  pc_peek_inputs();
  EXPECT_EQ(g_mono_reads, 1);
}

// A look that found something is followed by another at once, counter or not.
TEST_F(PeekClocks, ALookThatFoundSomethingIsFollowedByAnotherAtOnce) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  g_seen = Seen{};
  int id = pc_wait_add(p[0], POLLIN, on_ready, nullptr);
  pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
  calibrate();
  pass_ns(250000);
  ASSERT_EQ(write(p[1], "a", 1), 1);
  EXPECT_TRUE(pc_peek_inputs());
  EXPECT_EQ(g_seen.calls, 1);
  ASSERT_EQ(write(p[1], "b", 1), 1);
  pass_ns(1000);
  EXPECT_TRUE(pc_peek_inputs());
  EXPECT_EQ(g_seen.calls, 2);
  pass_ns(1000);
  EXPECT_TRUE(pc_peek_inputs());   // that one found something too
  pass_ns(1000);
  EXPECT_FALSE(pc_peek_inputs());  // the last was empty
  pc_wait_remove(id);
  close(p[0]);
  close(p[1]);
}

// On the machine's own counter (where there is one) the check is calibrated by checking
// over a few milliseconds of the real clock (longer on a busy machine: a reading cut in two
// by the scheduler makes it start again).
TEST_F(PeekClocks, TheMachinesCounterCalibratesAgainstTheRealClock) {
  pc_idle_use_default_peek_clocks();
  auto t0 = Clock::now();
  while (ms_since(t0) < 20 || (ms_since(t0) < 3000 && !pc_idle_peek_counter_calibrated())) pc_peek_inputs();
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(pc_idle_peek_counter_calibrated());
#else
  EXPECT_FALSE(pc_idle_peek_counter_calibrated());
#endif
}

}  // namespace

namespace {

constexpr int64_t INTERVAL = 30000000;

// Checks every STEP_NS with the counter at COUNTS_PER_NS until the interval has passed;
// returns the time from the start to the check that said so (-1: none within 2 intervals).
int64_t checks_until_passed(PC_INTERVAL& iv, int64_t step_ns, double counts_per_ns, int* reads) {
  int64_t start = g_fake_ns;
  pc_interval_start(iv, INTERVAL);
  g_mono_reads = 0;
  while (g_fake_ns - start <= 2 * INTERVAL) {
    pass_ns(step_ns, counts_per_ns);
    if (pc_interval_passed(iv, INTERVAL)) {
      *reads = g_mono_reads;
      return g_fake_ns - start;
    }
  }
  return -1;
}

// The redraw throttle's interval: never over before it has passed, over at the first check
// after it on the clock alone and on a calibrated counter alike, with far fewer clock reads.
TEST_F(PeekClocks, AnIntervalIsNeverOverEarlyAndOverAtTheFirstCheckAfter) {
  for (int64_t step : {int64_t(7000), int64_t(100000), int64_t(999999), int64_t(30000000)}) {
    PC_INTERVAL iv;
    int reads = 0;
    pc_idle_set_peek_clocks(nullptr, fake_mono_ns);
    int64_t plain = checks_until_passed(iv, step, 3.0, &reads);
    EXPECT_EQ(plain, (INTERVAL + step - 1) / step * step) << step;
    EXPECT_EQ(reads, int((INTERVAL + step - 1) / step)) << step;

    pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
    calibrate();
    EXPECT_EQ(checks_until_passed(iv, step, 3.0, &reads), plain) << step;
    if (step == 7000) {
      EXPECT_LT(reads, 200) << "of " << INTERVAL / step << " checks";
    }
  }
}

// A counter slower than calibrated (down to half) or stopped may cost clock reads, never
// lateness beyond the interval; one gone back counts as long ago.
TEST_F(PeekClocks, AnIntervalOnASlowStoppedOrBackwardCounterIsNeverLate) {
  PC_INTERVAL iv;
  int reads = 0;
  for (double slow : {2.9, 2.0, 1.6}) {
    pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
    calibrate(3.0);
    EXPECT_EQ(checks_until_passed(iv, 10000, slow, &reads), INTERVAL) << slow;
  }
  pc_idle_set_peek_clocks(fake_counter, fake_mono_ns);
  calibrate(3.0);
  int64_t stopped = checks_until_passed(iv, 100000, 0.0, &reads);
  EXPECT_GE(stopped, INTERVAL);
  EXPECT_LE(stopped, INTERVAL + 64 * 100000);

  calibrate(3.0);
  pc_interval_start(iv, INTERVAL);
  pass_ns(INTERVAL, 0.0);
  g_fake_count -= 1000;   // the counter went back past the start: the clock decides
  EXPECT_TRUE(pc_interval_passed(iv, INTERVAL));
}

}  // namespace
