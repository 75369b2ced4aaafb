// The multitasker interfaces: TopView present, DoubleDOS absent, the pause call yields.
#include "pc/bios/multitask.h"

#include <gtest/gtest.h>

#include "pc/time/clock.h"

namespace {

TEST(Multitask, AnswersAsATopViewHost) {
  PC_REGS r{0x1022, 0, 0, 0, false};
  bios_int15(r);
  EXPECT_NE(r.BX, 0);
  EXPECT_FALSE(r.CF);

  pc_clock_use_manual(PC_DATE{2026, 1, 1, 4}, PC_TIME{8, 0, 0, 0});
  uint32_t t = bios_get_ticks();
  PC_REGS pause{0x1000, 0, 0, 0, false};
  bios_int15(pause);
  EXPECT_EQ(bios_get_ticks(), t + 1);   // the pause call is a yield

  PC_REGS other{0x8600, 0, 0, 0, false};
  bios_int15(other);
  EXPECT_TRUE(other.CF);
  EXPECT_EQ(other.AX >> 8, 0x86);

  PC_REGS dd{0xE400, 0, 0, 0, false};
  dos_int21_e4(dd);
  EXPECT_NE(dd.AX & 0xFF, 1);
  EXPECT_NE(dd.AX & 0xFF, 2);
  PC_REGS fe{0x0001, 0, 0, 0, false};
  pc_int_fe(fe);
  EXPECT_EQ(fe.AX, 1);
}

}  // namespace
