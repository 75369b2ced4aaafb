// Calls at once and calls a minute, on a clock the test moves.
#include "server/limits.h"

#include <gtest/gtest.h>

namespace {

TEST(CallLimits, AtOnceCountsOnlyTheCallsLetIn) {
  CALL_COUNTS c;
  c.LIMIT = {2, 0};
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 0), LIMIT_RESULT::OK);
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 1), LIMIT_RESULT::OK);
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 2), LIMIT_RESULT::TOO_MANY_AT_ONCE);
  EXPECT_EQ(LIMIT_ADMIT(c, "b", 3), LIMIT_RESULT::OK);  // each key its own
  EXPECT_EQ(LIMIT_ON(c, "a"), 2);
  LIMIT_RELEASE(c, "a");
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 4), LIMIT_RESULT::OK);
  for (int i = 0; i < 3; ++i) LIMIT_RELEASE(c, "a");  // a release too many stays at 0
  EXPECT_EQ(LIMIT_ON(c, "a"), 0);
  EXPECT_EQ(c.BY_KEY.count("a"), 0u);
}

TEST(CallLimits, AMinutesCallsAndAFloodStaysOutWhileItLasts) {
  CALL_COUNTS c;
  c.LIMIT = {0, 3};
  for (int64_t t : {0, 10, 20}) {
    EXPECT_EQ(LIMIT_ADMIT(c, "a", t), LIMIT_RESULT::OK);
    LIMIT_RELEASE(c, "a");
  }
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 30), LIMIT_RESULT::TOO_MANY_A_MINUTE);
  // The refused call counts too: a flood goes on being refused (without it, the window
  // would hold only the calls at 10 and 20 here)...
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 60005), LIMIT_RESULT::TOO_MANY_A_MINUTE);
  // ... and a quiet minute lets the address in again.
  EXPECT_EQ(LIMIT_ADMIT(c, "a", 200000), LIMIT_RESULT::OK);
  EXPECT_EQ(LIMIT_ADMIT(c, "b", 30), LIMIT_RESULT::OK);
  // What is remembered of a flood stays bounded.
  for (int64_t t = 0; t < 1000; ++t) LIMIT_ADMIT(c, "f", 300000 + t);
  EXPECT_LE(c.BY_KEY["f"].started.size(), 6u);
}

TEST(CallLimits, PruningForgetsOnlyKeysWithNothingOnOrRecent) {
  CALL_COUNTS c;
  c.LIMIT = {0, 10};
  LIMIT_ADMIT(c, "gone", 0);
  LIMIT_RELEASE(c, "gone");
  LIMIT_ADMIT(c, "on", 0);
  LIMIT_ADMIT(c, "recent", 50000);
  LIMIT_RELEASE(c, "recent");
  LIMIT_PRUNE(c, 70000);
  EXPECT_EQ(c.BY_KEY.count("gone"), 0u);
  EXPECT_EQ(LIMIT_ON(c, "on"), 1);
  EXPECT_EQ(c.BY_KEY.count("recent"), 1u);
}

}  // namespace
