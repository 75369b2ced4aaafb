// The harness itself: what the caller's terminal shows for the bytes a door sends.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace e2e;

TEST(Harness, RendersCp437AndHomesOnClearScreen) {
  auto [door, caller_fd] = socket_pair();
  Caller caller(caller_fd);
  std::string bytes = "junk\r\n\x1b[2J\xC9\xCD\xBB" "\x1b[1;33mHI\x1b[0m";
  ASSERT_EQ(write(door, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ASSERT_TRUE(caller.wait_for("HI", 2000));
  EXPECT_EQ(caller.row(1), "\u2554\u2550\u2557HI");
  EXPECT_EQ(caller.row(2), "");
  EXPECT_EQ(caller.fg(1, 4), 3);
  EXPECT_TRUE(caller.bold(1, 4));
  close(door);
  EXPECT_TRUE(caller.wait_closed(2000));
}
