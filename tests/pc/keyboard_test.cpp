// The BIOS keyboard buffer.
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/keyboard.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    INIT_KEYBOARD();
    pc_keyboard_set_refill(nullptr);
  }
};

TEST_F(KeyboardTest, PeekLeavesReadTakesInOrder) {
  uint16_t ax = 0;
  EXPECT_FALSE(bios_keyboard_peek(&ax));
  ASSERT_TRUE(pc_keyboard_push('a', 0x1E));
  ASSERT_TRUE(pc_keyboard_push(0, 0x3B));     // F1
  ASSERT_TRUE(pc_keyboard_push(3, 0x2E));     // Ctrl-C is a key like any other
  EXPECT_TRUE(bios_keyboard_peek(&ax));
  EXPECT_EQ(ax, 0x1E61);
  EXPECT_TRUE(bios_keyboard_peek(&ax));       // still there
  EXPECT_EQ(bios_keyboard_read(), 0x1E61);
  EXPECT_EQ(bios_keyboard_read(), 0x3B00);
  EXPECT_EQ(bios_keyboard_read(), 0x2E03);
  EXPECT_FALSE(bios_keyboard_peek(&ax));
}

TEST_F(KeyboardTest, FifteenKeysFitTheSixteenthIsLost) {
  for (int i = 0; i < KEYBOARD_BUFFER_KEYS; ++i) EXPECT_TRUE(pc_keyboard_push(uint8_t('a' + i), 0));
  EXPECT_EQ(pc_keyboard_room(), 0);
  EXPECT_FALSE(pc_keyboard_push('z', 0));
  for (int i = 0; i < KEYBOARD_BUFFER_KEYS; ++i) EXPECT_EQ(bios_keyboard_read() & 0xFF, 'a' + i);
  // The ring wraps: room again after reading.
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(pc_keyboard_push('x', 0));
    EXPECT_EQ(pc_keyboard_count(), 1);
    EXPECT_EQ(bios_keyboard_read() & 0xFF, 'x');
  }
}

int g_refill_calls = 0;
void late_key() {
  // A backend whose key arrives only after a few looks.
  if (++g_refill_calls == 5) pc_keyboard_push('k', 0x25);
}

TEST_F(KeyboardTest, ReadWaitsYieldingUntilTheBackendDeliversAKey) {
  g_refill_calls = 0;
  pc_keyboard_set_refill(late_key);
  uint32_t before = bios_get_ticks();
  EXPECT_EQ(bios_keyboard_read(), 0x256B);
  EXPECT_GE(g_refill_calls, 5);
  EXPECT_GT(bios_get_ticks(), before);        // it gave the processor away while waiting
}

TEST_F(KeyboardTest, PeekAsksTheBackendFirst) {
  g_refill_calls = 4;
  pc_keyboard_set_refill(late_key);
  uint16_t ax = 0;
  EXPECT_TRUE(bios_keyboard_peek(&ax));
  EXPECT_EQ(ax, 0x256B);
}

}  // namespace
