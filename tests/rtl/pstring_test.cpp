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

TEST(PString, AppendAndConcatenationCut) {
  PSTR<4> s = "AB";
  s += "CDEF";
  EXPECT_EQ(s, "ABCD");
  PSTR<255> a(std::string(200, 'a'));
  PSTR<255> b = a + a;
  EXPECT_EQ(b.length(), 255);
  EXPECT_EQ(PSTR<10>("x") + "y" + 'z', "xyz");
  std::string_view with_nul("a\0b", 3);
  PSTR<5> n(with_nul);
  EXPECT_EQ(n.length(), 3);
  EXPECT_EQ(n.at(2), 0);
}
