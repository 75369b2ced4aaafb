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
