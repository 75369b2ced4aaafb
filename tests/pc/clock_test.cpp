// The PC clock: calendar, BIOS ticks with their midnight wrap, the manual double, DOS_CLOCK.
#include "pc/time/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/time/idle.h"

namespace {

TEST(Clock, ManualDateTimeAndWeekday) {
  struct { PC_DATE d; int dow; } cases[] = {
    {{1970, 1, 1, 0}, 4}, {{2000, 2, 29, 0}, 2}, {{2026, 12, 22, 0}, 2},
    {{1999, 12, 31, 0}, 5}, {{2038, 1, 19, 0}, 2}, {{2100, 3, 1, 0}, 1},
  };
  for (const auto& c : cases) {
    pc_clock_use_manual(c.d, PC_TIME{13, 45, 30, 55});
    PC_DATE d = dos_get_date();
    PC_TIME t = dos_get_time();
    EXPECT_EQ(d.YEAR, c.d.YEAR);
    EXPECT_EQ(d.MONTH, c.d.MONTH);
    EXPECT_EQ(d.DAY, c.d.DAY);
    EXPECT_EQ(d.DAY_OF_WEEK, c.dow) << c.d.YEAR << "-" << c.d.MONTH << "-" << c.d.DAY;
    EXPECT_EQ(t.HOUR, 13);
    EXPECT_EQ(t.MINUTE, 45);
    EXPECT_EQ(t.SECOND, 30);
    EXPECT_EQ(t.HUNDREDTHS, 55);
  }
}

TEST(Clock, TicksCountFromMidnight) {
  struct { PC_TIME t; uint32_t ticks; } cases[] = {
    {{0, 0, 0, 0}, 0}, {{0, 0, 1, 0}, 18}, {{1, 0, 0, 0}, 65543},
    {{12, 0, 0, 0}, 786520}, {{23, 59, 59, 99}, 1573039},
  };
  for (const auto& c : cases) {
    pc_clock_use_manual(PC_DATE{2026, 6, 1, 0}, c.t);
    EXPECT_EQ(bios_get_ticks(), c.ticks) << c.t.HOUR << ":" << c.t.MINUTE;
  }
}

TEST(Clock, MidnightWrapsTheTicksAndRaisesTheFlagOnce) {
  pc_clock_use_manual(PC_DATE{2026, 12, 31, 0}, PC_TIME{23, 59, 59, 0});
  bool midnight = true;
  EXPECT_GT(bios_get_ticks(&midnight), 1573000u);
  EXPECT_FALSE(midnight);
  pc_clock_advance_ms(2000);
  EXPECT_LT(bios_get_ticks(&midnight), 40u);
  EXPECT_TRUE(midnight);
  bios_get_ticks(&midnight);
  EXPECT_FALSE(midnight);   // cleared by the read
  PC_DATE d = dos_get_date();
  EXPECT_EQ(d.YEAR, 2027);
  EXPECT_EQ(d.MONTH, 1);
  EXPECT_EQ(d.DAY, 1);
  pc_clock_advance_ms(-5000);   // set back: no midnight
  bios_get_ticks(&midnight);
  EXPECT_FALSE(midnight);
  EXPECT_EQ(dos_get_time().HOUR, 23);
}

// A step of the wall clock moves the date and time but not the monotonic milliseconds; a
// plain advance moves both.
TEST(Clock, WallClockStepLeavesTheMonotonicClockRunning) {
  pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{0, 2, 0, 0});
  int64_t mono = pc_clock_monotonic_ms();
  pc_clock_advance_ms(60000);
  EXPECT_EQ(pc_clock_monotonic_ms(), mono + 60000);
  pc_clock_step_wall_ms(-5 * 60000);   // back across midnight
  EXPECT_EQ(pc_clock_monotonic_ms(), mono + 60000);
  PC_TIME t = dos_get_time();
  EXPECT_EQ(t.HOUR * 60 + t.MINUTE, 23 * 60 + 58);
  EXPECT_EQ(dos_get_date().DAY, 21);
  pc_clock_advance_ms(1000);
  EXPECT_EQ(pc_clock_monotonic_ms(), mono + 61000);
  pc_clock_step_wall_ms(3600000);
  EXPECT_EQ(pc_clock_monotonic_ms(), mono + 61000);
  EXPECT_EQ(dos_get_time().HOUR, 0);
  EXPECT_EQ(dos_get_time().MINUTE, 58);
  // Setting the clock anew starts both from the moment set.
  pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{0, 2, 0, 0});
  EXPECT_EQ(pc_clock_monotonic_ms(), mono);
}

TEST(Clock, EachYieldOnTheManualClockIsExactlyOneTick) {
  pc_clock_use_manual(PC_DATE{2026, 3, 3, 0}, PC_TIME{23, 59, 0, 0});
  uint32_t start = bios_get_ticks();
  for (int i = 0; i < 100; i++) pc_yield();
  EXPECT_EQ(bios_get_ticks(), start + 100);
  // across midnight the count wraps to 0 and goes on one by one
  for (int i = 0; i < 2000; i++) {
    uint32_t before = bios_get_ticks();
    pc_clock_advance_tick();
    uint32_t after = bios_get_ticks();
    ASSERT_TRUE(after == before + 1 || (before == 1573039 && after == 0)) << before << " " << after;
  }
}

TEST(Clock, DosClockStartsTheRealClockAtAGivenMoment) {
  setenv("DOS_CLOCK", "2031-07-04 23:59:58", 1);
  pc_clock_use_real();
  EXPECT_FALSE(pc_clock_is_manual());
  PC_DATE d = dos_get_date();
  PC_TIME t = dos_get_time();
  bool just_before = d.DAY == 4 && t.HOUR == 23 && t.MINUTE == 59;
  bool just_after = d.DAY == 5 && t.HOUR == 0;   // a slow machine may cross midnight
  EXPECT_TRUE(just_before || just_after);
  EXPECT_EQ(d.YEAR, 2031);
  EXPECT_EQ(d.MONTH, 7);
  unsetenv("DOS_CLOCK");
  pc_clock_use_real();
  EXPECT_NE(dos_get_date().YEAR, 2031);
}

}  // namespace
