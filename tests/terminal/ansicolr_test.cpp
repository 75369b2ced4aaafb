// Colour and cursor sequences: what each operation returns or sends, byte for byte, and the
// rule that a colour already in force is not sent again.
#include "terminal/ansicolr.h"

#include <string>

#include "term_harness.h"

namespace {

// What DISP sent is what the caller on the line receives.
class AnsiColr : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    remote();
    GRAPHICS = true;
    received();
  }
  std::string sent() { return received(); }
};

TEST_F(AnsiColr, EachColourOperationGivesItsSequence) {
  struct Case { STRING20 (*op)(); const char* seq; };
  const Case cases[] = {
      {RED, "\x1b[1;31m"},  {GREEN, "\x1b[1;32m"}, {YELLOW, "\x1b[1;33m"},
      {MAGENTA, "\x1b[1;35m"}, {CYAN, "\x1b[1;36m"}, {WHITE, "\x1b[1;37m"},
      {GRAY, "\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op().str(), c.seq);
  EXPECT_EQ(COLOR(ANSI_BLUE).str(), "\x1b[1;34m");
  EXPECT_EQ(COLOR(ANSI_DEFAULT).str(), "\x1b[0m");
  EXPECT_EQ(sent(), "") << "colour operations show nothing themselves";
}

TEST_F(AnsiColr, ColourInForceIsNotRepeated) {
  EXPECT_EQ(RED().str(), "\x1b[1;31m");
  EXPECT_EQ(RED().str(), "");
  EXPECT_EQ(GREEN().str(), "\x1b[1;32m");
  EXPECT_EQ(RED().str(), "\x1b[1;31m");
  // A result never sent still counts as the colour in force.
  EXPECT_EQ(RED().str(), "");
  // Grey and the default colour are the same sequence at start, so one suppresses the other.
  EXPECT_EQ(GRAY().str(), "\x1b[0m");
  DEFAULT_COLOR();
  EXPECT_EQ(sent(), "");
  // Emptying the remembered colour forces the next request out in full.
  ANSI_CCOLOR.clear();
  EXPECT_EQ(GRAY().str(), "\x1b[0m");
}

TEST_F(AnsiColr, FirstRequestAfterStartAlwaysProduces) {
  EXPECT_EQ(ANSI_CCOLOR.str(), "none");
  EXPECT_EQ(GRAY().str(), "\x1b[0m");
  EXPECT_EQ(ANSI_CCOLOR.str(), "\x1b[0m");
}

TEST_F(AnsiColr, WithoutGraphicsColoursAreSilentButCursorOperationsSend) {
  GRAPHICS = false;
  EXPECT_EQ(RED().str(), "");
  EXPECT_EQ(WHITE().str(), "");
  DRED("red");
  DWHITE("white");
  DEFAULT_COLOR();
  POSITION(5, 12);
  CLEAR_SCREEN();
  CLEAR_EOL();
  EXPECT_EQ(sent(), "redwhite\x1b[12;5f\x1b[2J\x1b[K");
  // Back with graphics, the first colour is sent again.
  GRAPHICS = true;
  EXPECT_EQ(RED().str(), "\x1b[1;31m");
}

TEST_F(AnsiColr, PositionWritesRowThenColumnWithoutPadding) {
  POSITION(5, 12);
  POSITION(1, 1);
  POSITION(80, 25);
  POSITION(255, 100);
  EXPECT_EQ(sent(), "\x1b[12;5f\x1b[1;1f\x1b[25;80f\x1b[100;255f");
}

TEST_F(AnsiColr, PositionForEveryRowAndColumn) {
  // Every row with columns of one, two and three digits, and every column likewise.
  const int some[] = {0, 1, 9, 10, 80, 99, 100, 199, 200, 255};
  auto expected = [](int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "f"; };
  std::string want;
  for (int v = 0; v <= 255; ++v) {
    for (int w : some) {
      POSITION(uint8_t(w), uint8_t(v));
      POSITION(uint8_t(v), uint8_t(w));
      want += expected(w, v) + expected(v, w);
    }
    EXPECT_EQ(sent(), want) << "value " << v;
    want.clear();
  }
}

TEST_F(AnsiColr, ColourSequenceForEveryEntryLength) {
  // Up to 8 characters of parameters; only sequences of at most 8 characters are remembered
  // whole and so suppressed when asked for again.
  const char* const entries[] = {"", "0", "1;", "1;3", "1;34", "0;1;3", "0;1;34", "1;37;44", "1;37;44;"};
  for (const char* e : entries) {
    SCOPED_TRACE(e);
    for (uint8_t n : {ANSI_DEFAULT, ANSI_BLUE, ANSI_GRAY}) {
      ANSI_COLORS[n] = e;
      ANSI_CCOLOR = "none";
      std::string seq = std::string("\x1b[") + e + "m";
      EXPECT_EQ(COLOR(n).str(), seq);
      EXPECT_EQ(ANSI_CCOLOR.str(), seq.substr(0, 8));
      EXPECT_EQ(COLOR(n).str(), seq.size() <= 8 ? "" : seq);
    }
  }
  // An index past the table gives nothing and forgets the colour in force.
  EXPECT_EQ(COLOR(9).str(), "");
  EXPECT_EQ(ANSI_CCOLOR.str(), "");
  EXPECT_EQ(sent(), "");
}

TEST_F(AnsiColr, LongDefaultColourIsSentEveryTime) {
  ANSI_COLORS[0] = "1;37;44";  // 7 characters: the sequence has 10, only 8 are remembered
  DEFAULT_COLOR();
  DEFAULT_COLOR();
  EXPECT_EQ(sent(), "\x1b[1;37;44m\x1b[1;37;44m");
  EXPECT_EQ(ANSI_CCOLOR.str(), "\x1b[1;37;4");
  ANSI_COLORS[0] = "0;37";  // fits: suppressed the second time
  DEFAULT_COLOR();
  DEFAULT_COLOR();
  EXPECT_EQ(sent(), "\x1b[0;37m");
}

TEST_F(AnsiColr, DisplayingInColourExpandsMacrosAndLeavesTheColour) {
  FIRST_NAME = "CALLER";
  DRED("Thanks $FIRST$");
  DRED("!");
  DGREEN("g");
  DYELLOW("y");
  DMAGENTA("m");
  DCYAN("c");
  DWHITE("w");
  EXPECT_EQ(sent(),
            "\x1b[1;31mThanks CALLER!\x1b[1;32mg\x1b[1;33my\x1b[1;35mm\x1b[1;36mc\x1b[1;37mw");
  EXPECT_EQ(WHITE().str(), "");
}

}  // namespace
