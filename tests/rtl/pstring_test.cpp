/*
 * Checks the fixed-capacity strings PSTR<N> and the routines that work on them by 1-based index.
 * Text beyond the capacity is cut without an error, whether it comes from construction,
 * assignment, appending or INSERT. The INSERT cases are compared with a result built independently
 * in std::string, then repeated with text taken from the target itself.
 */
#include "rtl/pstring.h"

#include <gtest/gtest.h>

TEST(PString, AssignmentKeepsTheFirstCharacters) {
  PSTR<5> s = "ABCDEFG";
  EXPECT_EQ(s, "ABCDE");
  EXPECT_EQ(s.length(), 5);
  PSTR<255> l(std::string(300, 'x'));
  EXPECT_EQ(l.length(), 255);
  PSTR<3> t = l;
  EXPECT_EQ(t, "xxx");
}

TEST(PString, OneBasedAccessAndRoutines) {
  PSTR<20> s = "HELLO WORLD";
  EXPECT_EQ(s.at(1), 'H');
  EXPECT_EQ(s.at(0), 0);
  EXPECT_EQ(s.at(12), 0);
  EXPECT_EQ(COPY(s, 7, 5), "WORLD");
  EXPECT_EQ(COPY(s, 7, 99), "WORLD");
  EXPECT_EQ(COPY(s, 12, 1), "");
  EXPECT_EQ(POS("WORLD", s), 7);
  EXPECT_EQ(POS("X", s), 0);
  EXPECT_EQ(POS("", s), 0);
  DELETE(s, 1, 6);
  EXPECT_EQ(s, "WORLD");
  INSERT("NEW ", s, 1);
  EXPECT_EQ(s, "NEW WORLD");
  DELETE(s, 4, 100);
  EXPECT_EQ(s, "NEW");
}

// INSERT against its definition: the head, the text, the tail, cut at the capacity.
TEST(PString, InsertKeepsWhatFitsOfTheTextAndThenTheTail) {
  struct CASE {
    const char* s;
    const char* src;
    int index;
  };
  const CASE cases[] = {
      {"WORLD", "NEW ", 1},   {"WORLD", "!", 6}, {"WORLD", "!", 99}, {"WORLD", "<", 0},
      {"WORLD", "<", -5},     {"ABCDEF", "xyz", 3}, {"ABCDEFGH", "xyz", 3},   // the tail is cut
      {"ABCDEFGH", "0123456789", 3},  // the text itself is cut, no tail left
      {"ABCDEFGHIJ", "x", 11}, {"ABCDEFGHIJ", "x", 1}, {"", "", 1}, {"AB", "", 2}, {"", "abc", 1},
  };
  for (const CASE& c : cases) {
    PSTR<10> s = c.s;
    // Brings the index into 1..length + 1: for "WORLD", -5 becomes 1 and 99 becomes 6, just behind
    // the last character.
    int i = c.index < 1 ? 1 : c.index > s.length() + 1 ? s.length() + 1 : c.index;
    std::string want = std::string(c.s).substr(0, size_t(i - 1)) + c.src + std::string(c.s).substr(size_t(i - 1));
    INSERT(c.src, s, c.index);
    EXPECT_EQ(s.sv(), want.substr(0, 10)) << c.s << " + " << c.src << " at " << c.index;
    // The terminating zero must be there even when the string fills all 10 places.
    EXPECT_EQ(s.c_str()[s.length()], 0);
  }
  // the text may be a part of the string itself
  PSTR<12> t = "ABCDEF";
  // The source view points into t's own storage, so INSERT must not overwrite it before use: "A" +
  // "BCD" + "BCDEF".
  INSERT(t.sv().substr(1, 3), t, 2);
  EXPECT_EQ(t, "ABCDBCDEF");
  // Head 4 plus text 9 makes 13 for a capacity of 12, so the text loses its F and no tail remains.
  INSERT(t.sv(), t, 5);
  EXPECT_EQ(t, "ABCDABCDBCDE");
}

TEST(PString, AppendAndConcatenationCut) {
  PSTR<4> s = "AB";
  s += "CDEF";
  EXPECT_EQ(s, "ABCD");
  PSTR<255> a(std::string(200, 'a'));
  PSTR<255> b = a + a;
  EXPECT_EQ(b.length(), 255);
  EXPECT_EQ(PSTR<10>("x") + "y" + 'z', "xyz");
  // The explicit length carries the zero byte along; a plain C string would end after "a".
  std::string_view with_nul("a\0b", 3);
  PSTR<5> n(with_nul);
  EXPECT_EQ(n.length(), 3);
  EXPECT_EQ(n.at(2), 0);
}
