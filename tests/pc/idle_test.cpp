// Yielding: flush first, sleep at most one tick, wake at once on input; never block on the
// manual clock.
#include "pc/idle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "pc/clock.h"
#include "pc/signals.h"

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

}  // namespace
