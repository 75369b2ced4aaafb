// The BIOS keyboard buffer.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/console/keyboard.h"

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

namespace {

// A terminal's key arrives on a descriptor; its source pushes it into the BIOS buffer.
void key_from_pipe(int fd, short, void*) {
  char c;
  if (read(fd, &c, 1) == 1) pc_keyboard_push(uint8_t(c), 0);
}

// On the real clock a check between pieces of output may skip asking the kernel for a moment
// after an empty look, but never longer than a quarter millisecond: a key that has waited that
// long is seen by the next check, however many checks came before it.
TEST_F(KeyboardTest, AKeyWaitingAQuarterMillisecondIsSeenByTheNextCheck) {
  pc_clock_use_real();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int id = pc_wait_add(p[0], POLLIN, key_from_pipe, nullptr);
  // checks for a while first, as a screen's output makes them one after the other
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(30)) EXPECT_FALSE(bios_keyboard_peek(nullptr));
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(bios_keyboard_peek(nullptr));
    ASSERT_EQ(write(p[1], "k", 1), 1);
    usleep(300);
    uint16_t ax = 0;
    EXPECT_TRUE(bios_keyboard_peek(&ax)) << "round " << round;
    EXPECT_EQ(ax & 0xFF, 'k');
    EXPECT_EQ(bios_keyboard_read() & 0xFF, 'k');
    // a look that found something is followed by another at once: more may be on its way
    ASSERT_EQ(write(p[1], "j", 1), 1);
    EXPECT_TRUE(bios_keyboard_peek(&ax)) << "round " << round;
    EXPECT_EQ(bios_keyboard_read() & 0xFF, 'j');
  }
  pc_wait_remove(id);
  close(p[0]);
  close(p[1]);
}

}  // namespace

namespace {

// A backend that holds what its descriptor brought until the buffer asks (its refill).
int g_held = -1;
void hold_from_pipe(int fd, short, void*) {
  char c;
  if (read(fd, &c, 1) == 1) g_held = uint8_t(c);
}
void hand_held_key() {
  if (g_held >= 0 && pc_keyboard_push(uint8_t(g_held), 0)) g_held = -1;
}

TEST_F(KeyboardTest, AKeyTheLookBringsInIsHandedOnByTheSameCheck) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  g_held = -1;
  int id = pc_wait_add(p[0], POLLIN, hold_from_pipe, nullptr);
  pc_keyboard_set_refill(hand_held_key);
  EXPECT_FALSE(bios_keyboard_peek(nullptr));
  ASSERT_EQ(write(p[1], "h", 1), 1);
  uint16_t ax = 0;
  EXPECT_TRUE(bios_keyboard_peek(&ax));
  EXPECT_EQ(ax & 0xFF, 'h');
  pc_keyboard_set_refill(nullptr);
  pc_wait_remove(id);
  close(p[0]);
  close(p[1]);
}

}  // namespace
