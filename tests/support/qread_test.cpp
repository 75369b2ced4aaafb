// Quick line reading out of a share-mode text file's buffer.
#include "support_fixture.h"

namespace {

// QREADLN has no separate end flag: at the end of the file it hands back this one-character string
// as the line.
const std::string EOFSIG(1, '\x1A');

struct Qread : zvtest::SupportTest {
  TEXTFILE f;
  void open(const std::string& data) {
    put("IN.TXT", data);
    ASSIGNTEXT(f, "IN.TXT");
    IO_CHECKING = false;
    Reset(f);
    ASSERT_EQ(IOResult(), 0);
  }
  // cap is the size of the string variable with its length byte, so 256 leaves room for 255
  // characters.
  std::vector<std::string> lines(int n, uint16_t cap = 256) {
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) {
      LONGSTRING s;
      QREADLN(f, s, cap);
      r.push_back(s.str());
    }
    return r;
  }
};

// A Ctrl-Z ends a line like a line feed, but with no characters before it the result is EOFSIG
// instead of an empty string. Reading can still go on behind it: "x", two Ctrl-Z and "y" give x,
// EOFSIG, y.
TEST_F(Qread, LinesEndAtLineFeedOrCtrlZAndCarriageReturnsVanish) {
  struct { std::string data; std::vector<std::string> want; } cases[] = {
    {"ab\r\ncd", {"ab", "cd", EOFSIG, EOFSIG}},
    {"ab\x1A" "cd", {"ab", "cd", EOFSIG}},
    {"a\rb\r\r\n\n\nc\n", {"ab", "", "", "c", EOFSIG}},
    {"", {EOFSIG, EOFSIG}},
    {"x\x1A\x1A" "y", {"x", EOFSIG, "y", EOFSIG}},
    {"\x01\x1B[1m\xB3\xFF\t|\n", {"\x01\x1B[1m\xB3\xFF\t|", EOFSIG}},
  };
  for (auto& c : cases) {
    open(c.data);
    EXPECT_EQ(lines(int(c.want.size())), c.want);
    Close(f);
  }
}

TEST_F(Qread, LongLinesAreCutAndTheDroppedByteIsLost) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += char('a' + i % 26);
  open(line + "\r\nnext\r\n");
  auto got = lines(4);
  EXPECT_EQ(got[0], line.substr(0, 255));
  EXPECT_EQ(got[1], line.substr(256));   // the 256th character is dropped
  EXPECT_EQ(got[1].size(), 44u);
  EXPECT_EQ(got[2], "next");
  EXPECT_EQ(got[3], EOFSIG);
  Close(f);

  // The carriage return after the 255 characters is skipped, not counted as the one too many.
  open(std::string(255, 'x') + "\r\n" + "y\n");   // exactly full: nothing is lost
  got = lines(3);
  EXPECT_EQ(got[0], std::string(255, 'x'));
  EXPECT_EQ(got[1], "y");
  Close(f);

  open("abcdefgh\n");   // a smaller variable
  STRING5 small;
  QREADLN(f, small, 6);
  EXPECT_EQ(small, "abcde");
  // Five characters fit, the "f" that found no room is gone, and the rest of the line follows as a
  // line of its own.
  QREADLN(f, small, 6);
  EXPECT_EQ(small, "gh");
  Close(f);
}

TEST_F(Qread, RefillsAcrossBufferBoundariesAndMixesWithOrdinaryReads) {
  std::string data;
  for (int i = 0; i < 500; ++i) data += "line " + std::to_string(i) + "\r\n";
  open(data);
  LONGSTRING s;
  for (int i = 0; i < 500; i += 2) {
    QREADLN(f, s, 256);
    ASSERT_EQ(s, "line " + std::to_string(i));
    ReadLn(f, s);   // the ordinary reader goes on where the quick one stopped
    ASSERT_EQ(s, "line " + std::to_string(i + 1));
  }
  QREADLN(f, s, 256);
  EXPECT_EQ(s, EOFSIG);
  Close(f);

  open(data);
  static char big[8704];
  f.BUFPTR = big;
  // The buffer is exchanged straight after Reset, before a first read could leave unread bytes in
  // the old one.
  f.BUFSIZE = sizeof big;
  for (int i = 0; i < 500; ++i) {
    QREADLN(f, s, 256);
    ASSERT_EQ(s, "line " + std::to_string(i));
  }
  QREADLN(f, s, 256);
  EXPECT_EQ(s, EOFSIG);
  Close(f);
}

TEST_F(Qread, AFileNotOpenForReadingIsAtItsEnd) {
  ASSIGNTEXT(f, "IN.TXT");
  LONGSTRING s = "old";
  // The file is bound but not open. The old value is replaced by the end mark, so a loop that
  // reads until EOFSIG stops.
  QREADLN(f, s, 256);
  EXPECT_EQ(s, EOFSIG);
}

}  // namespace
