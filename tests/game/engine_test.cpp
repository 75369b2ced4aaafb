// The game engine: level table, secret, evaluation of a guess and the score of a win.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "game/engine.h"
#include "game/gameflow.h"
#include "pc/time/clock.h"

namespace {

// Fills a from index 1, where the engine's rows begin; a[0] and the places after the last value
// keep what they held.
void SET(int* a, std::initializer_list<int> v) {
  int k = 1;
  for (int d : v) a[k++] = d;
}

struct EVAL { int guesses, hits; };

// DIGITS and both rows are set before INITIALIZE runs, so the cases rely on it leaving them alone.
// The counters are zeroed last, so nothing carries over from the case before.
EVAL EVALUATE(std::initializer_list<int> secret, std::initializer_list<int> guess) {
  DIGITS = int(secret.size());
  SET(ANSWER, secret);
  SET(GUESS, guess);
  INITIALIZE();
  GUESSES = HITS = 0;
  EVALUATE_GUESS();
  return {GUESSES, HITS};
}

}  // namespace

// The first number counts digits in common wherever they stand, hits included. Secret 1 1 2 and
// guess 2 2 1 share one 1 and one 2, giving 2, while no place agrees, giving 0.
TEST(Evaluation, CountsCorrectNumbersAndPositions) {
  struct CASE { std::initializer_list<int> secret, guess; int guesses, hits; };
  const CASE cases[] = {
      {{1, 1, 2}, {1, 2, 1}, 3, 1},
      {{1, 1, 2}, {2, 2, 1}, 2, 0},
      {{1, 2, 3}, {1, 1, 1}, 1, 1},
      {{9, 9, 9}, {0, 0, 9}, 1, 1},        // a 0 never counts
      {{9, 9, 9}, {9, 9, 9}, 3, 3},
      {{1, 2, 3, 4}, {4, 3, 2, 1}, 4, 0},
      {{5, 5, 1, 1, 5, 5}, {1, 5, 5, 5, 5, 1}, 6, 2},
      {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 0}, 0, 0},
  };
  for (const CASE& c : cases) {
    EVAL e = EVALUATE(c.secret, c.guess);
    EXPECT_EQ(e.guesses, c.guesses) << "case " << (&c - cases);
    EXPECT_EQ(e.hits, c.hits) << "case " << (&c - cases);
  }
}

TEST(Evaluation, AgreesWithCountingOverManyRandomPairs) {
  // The fixed seed repeats the same pairs on each run, so a reported pair number can be
  // reproduced.
  std::mt19937 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    DIGITS = 3 + int(rng() % 4);
    int count_s[10] = {}, count_g[10] = {}, equal = 0;
    for (int k = 1; k <= DIGITS; ++k) {
      ANSWER[k] = 1 + int(rng() % 9);
      GUESS[k] = int(rng() % 10);
      count_s[ANSWER[k]]++;
      count_g[GUESS[k]]++;
      if (ANSWER[k] == GUESS[k]) ++equal;
    }
    int common = 0;
    // The smaller count is how often a digit can be paired. The secret holds no 0, so zeros in the
    // guess add nothing.
    for (int d = 0; d <= 9; ++d) common += std::min(count_s[d], count_g[d]);
    INITIALIZE();
    GUESSES = HITS = 0;
    EVALUATE_GUESS();
    ASSERT_EQ(HITS, equal) << "pair " << n;
    ASSERT_EQ(GUESSES, common) << "pair " << n;
  }
}

TEST(Levels, KeysThreeToSixSetTheBoardAndOthersDoNot) {
  struct LEVEL { char key; int digits, startans, startges, botrow, guesses, bonus; };
  const LEVEL levels[] = {{'3', 3, 36, 8, 14, 9, 0}, {'4', 4, 34, 6, 14, 9, 2},
                          {'5', 5, 32, 4, 17, 12, 4}, {'6', 6, 30, 2, 20, 15, 6}};
  for (const LEVEL& l : levels) {
    ASSERT_TRUE(SET_LEVEL(l.key));
    EXPECT_EQ(DIGITS, l.digits);
    EXPECT_EQ(STARTANS, l.startans);
    EXPECT_EQ(STARTGES, l.startges);
    EXPECT_EQ(BOTROW, l.botrow);
    // The first guess goes on row 6, so a bottom row of 14 leaves 14 - 5 = 9 guesses.
    EXPECT_EQ(BOTROW - 5, l.guesses);
    EXPECT_EQ(LEVEL_BONUS(l.digits), l.bonus);
  }
  for (char k : {'2', '7', '0', 'H', '\0'}) EXPECT_FALSE(SET_LEVEL(k)) << int(k);
}

// A win adds bottom row - winning row + 1 + level bonus: 100 + (17 - 10 + 1) + 4 = 112. 9995 + 11
// would be 10006 and is held at 9999.
TEST(Score, AWinEarnsOneAPointPerEmptyRowAndTheBonusAndStopsAt9999) {
  EXPECT_EQ(WIN_SCORE(0, 14, 6, 4), 11);    // 4 digits, first guess
  EXPECT_EQ(WIN_SCORE(0, 20, 20, 6), 7);    // 6 digits, last row
  EXPECT_EQ(WIN_SCORE(0, 14, 14, 3), 1);    // 3 digits, ninth guess
  EXPECT_EQ(WIN_SCORE(100, 17, 10, 5), 112);
  EXPECT_EQ(WIN_SCORE(9995, 14, 6, 4), 9999);
  EXPECT_EQ(WIN_SCORE(9999, 20, 6, 6), 9999);
}

TEST(Secret, DigitsOneToNineEvenlyAndAFreshSeedFromTheClock) {
  int count[10] = {};
  DIGITS = 6;
  for (int n = 0; n < 6000; ++n) {
    // n counts hundredths of a second, so each draw has its own moment: n = 1234 is 0:00:12.34.
    pc_clock_use_manual({2026, 3, 7, 6}, {n / 360000 % 24, n / 6000 % 60, n / 100 % 60, n % 100});
    DRAW_SECRET();
    for (int k = 1; k <= 6; ++k) {
      ASSERT_GE(ANSWER[k], 1);
      ASSERT_LE(ANSWER[k], 9);
      count[ANSWER[k]]++;
    }
  }
  EXPECT_EQ(count[0], 0);
  // A draw of 0..8 with 0 turned into 9: each of the nine digits has one chance in nine.
  for (int d = 1; d <= 9; ++d) {
    // 36000 digits over nine values give 4000 each; the count must lie between 3600 and 4400.
    EXPECT_GT(count[d], 36000 / 9 * 0.9) << d;
    EXPECT_LT(count[d], 36000 / 9 * 1.1) << d;
  }

  // The same moment gives the same series; another moment another one.
  pc_clock_use_manual({2026, 3, 7, 6}, {10, 20, 30, 40});
  DRAW_SECRET();
  int first[7];
  std::copy(ANSWER, ANSWER + 7, first);
  pc_clock_use_manual({2026, 3, 7, 6}, {10, 20, 30, 40});
  DRAW_SECRET();
  EXPECT_TRUE(std::equal(first + 1, first + 7, ANSWER + 1));
  int differ = 0;
  for (int h = 41; h < 61; ++h) {
    pc_clock_use_manual({2026, 3, 7, 6}, {10, 20, 30, h});
    DRAW_SECRET();
    if (!std::equal(first + 1, first + 7, ANSWER + 1)) ++differ;
  }
  // Of the twenty other moments tried, one may happen to draw the same six digits.
  EXPECT_GE(differ, 19);
}
