// Share-mode text files: the run-time's text operations through the DOS layer.
#include "support_fixture.h"

namespace {

using zvtest::console;
using zvtest::count_of;

struct Openshare : zvtest::SupportTest {
  TEXTFILE f;
  void SetUp() override {
    SupportTest::SetUp();
    // With checking off, a failed operation leaves its code for IOResult instead of ending the
    // program, so the tests can look at it.
    IO_CHECKING = false;
  }
};

TEST_F(Openshare, BindingNamesTheFileForTheNextErrorLine) {
  ASSIGNTEXT(f, "CALLER.LOG");
  EXPECT_EQ(DOS_NAME, "CALLER.LOG");
  // Binding only fills in the record: no handle is taken and the file need not exist. The name has
  // 10 characters, and the rest of NAME must be zero.
  EXPECT_EQ(f.HANDLE, DOS_ERROR);
  EXPECT_EQ(f.MODE, FM_CLOSED);
  EXPECT_EQ(f.BUFSIZE, 128);
  EXPECT_EQ(f.BUFPTR, f.BUFFER);
  EXPECT_STREQ(f.NAME, "CALLER.LOG");
  for (size_t i = 10; i < sizeof f.NAME; ++i) ASSERT_EQ(f.NAME[i], 0);
}

TEST_F(Openshare, AppendWritesOverAFinalCtrlZAndCreatesAMissingFile) {
  put("CALLER.LOG", "first line\r\n\x1A");
  ASSIGNTEXT(f, "CALLER.LOG");
  // The text takes 12 bytes, so the Ctrl-Z stands at offset 12 and the new line starts on top of
  // it. Left in place, it would end the text for a reader before the added line.
  Append(f);
  ASSERT_EQ(IOResult(), 0);
  EXPECT_EQ(f.MODE, FM_OUTPUT);
  WriteLn(f, "second line");
  Close(f);
  EXPECT_EQ(get("CALLER.LOG"), "first line\r\nsecond line\r\n");

  ASSIGNTEXT(f, "NEW.LOG");
  Append(f);
  EXPECT_EQ(IOResult(), 0);
  WriteLn(f, "only");
  Close(f);
  EXPECT_EQ(get("NEW.LOG"), "only\r\n");
  EXPECT_EQ(console(), "");
}

TEST_F(Openshare, AppendKeepsTextThatStandsBehindACtrlZ) {
  put("MIXED.TXT", "keep\x1A" "behind\r\n");
  ASSIGNTEXT(f, "MIXED.TXT");
  Append(f);
  WriteLn(f, "added");
  Close(f);
  EXPECT_EQ(get("MIXED.TXT"), "keep\x1A" "behind\r\nadded\r\n");
}

TEST_F(Openshare, MissingFileForReadingIsResultTwoAtOnceAndSilent) {
  ASSIGNTEXT(f, "NOFILE.CFG");
  int32_t before = LGET_MS();
  Reset(f);
  // The DOS code comes through unchanged here, so a caller can tell a missing file from other
  // failures.
  EXPECT_EQ(IOResult(), 2);
  EXPECT_EQ(f.MODE, FM_CLOSED);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(LGET_MS(), before);
}

TEST_F(Openshare, FailuresAfterAReportAreResult65535) {
  mkdir((root + "/ADIR").c_str(), 0777);
  ASSIGNTEXT(f, "ADIR");   // a name that cannot be opened as a file
  Reset(f);
  // Once the retries have been reported, the particular DOS code is no longer available. The
  // result is 65535 for opening and creating alike.
  EXPECT_EQ(IOResult(), 65535);
  EXPECT_EQ(f.MODE, FM_CLOSED);
  EXPECT_EQ(count_of(console(), " DOS error [ACCESS DENIED] on file [ADIR] during [OPEN]\r\n"), 5);

  console().clear();
  ASSIGNTEXT(f, "C:\\NODIR\\OUT.TXT");
  Rewrite(f);
  EXPECT_EQ(IOResult(), 65535);
  EXPECT_EQ(console(), " DOS error [DIR NOT FOUND] on file [C:\\NODIR\\OUT.TXT] during [CREAT]\r\n");

  console().clear();
  Append(f);   // the open fails (five reports), then the create (one more)
  EXPECT_EQ(IOResult(), 65535);
  EXPECT_EQ(count_of(console(), "during [OPEN]"), 5);
  EXPECT_EQ(count_of(console(), "during [CREAT]"), 1);
}

TEST_F(Openshare, TextReachesTheFileIn128BytePiecesAndAtClose) {
  ASSIGNTEXT(f, "CAPTURE.TXT");
  Rewrite(f);
  ASSERT_EQ(IOResult(), 0);
  WriteLn(f, std::string(20, 'a'));
  WriteLn(f, std::string(20, 'b'));
  // Two lines of 20 characters plus CR LF make 44 bytes, less than the 128 of the buffer, so
  // nothing has been written yet.
  EXPECT_EQ(get("CAPTURE.TXT"), "");
  Close(f);
  EXPECT_EQ(get("CAPTURE.TXT"), std::string(20, 'a') + "\r\n" + std::string(20, 'b') + "\r\n");

  // The name stays bound after Close, so f can be opened again without another ASSIGNTEXT. Of the
  // 130 characters below, 128 fill the buffer and go out, and 2 wait for Close.
  Rewrite(f);
  Write(f, std::string(130, 'c'));
  EXPECT_EQ(get("CAPTURE.TXT"), std::string(128, 'c'));
  Close(f);
  EXPECT_EQ(get("CAPTURE.TXT"), std::string(130, 'c'));
}

TEST_F(Openshare, ANameWithTrailingBlanksOpensTheFileWithout) {
  put("DOOR.CFG", "line one\r\nline two\r\n");
  ASSIGNTEXT(f, "DOOR.CFG   ");
  Reset(f);
  ASSERT_EQ(IOResult(), 0);
  LONGSTRING s;
  ReadLn(f, s);
  EXPECT_EQ(s, "line one");
  ReadLn(f, s);
  EXPECT_EQ(s, "line two");
  EXPECT_TRUE(Eof(f));
  Close(f);
}

TEST_F(Openshare, ReopeningAfterWritingReadsItBackAndCtrlZEndsTheText) {
  ASSIGNTEXT(f, "ROUND.TXT");
  Rewrite(f);
  for (int i = 0; i < 50; ++i) WriteLn(f, "line " + std::to_string(i));
  Write(f, '\x1A');
  WriteLn(f, "after the end");
  Close(f);
  Reset(f);
  ASSERT_EQ(IOResult(), 0);
  int n = 0;
  LONGSTRING s;
  // Eof turns true at the Ctrl-Z, so the line written after it is in the file but is not counted.
  while (!Eof(f)) {
    ReadLn(f, s);
    EXPECT_EQ(s, "line " + std::to_string(n));
    ++n;
  }
  EXPECT_EQ(n, 50);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
}

TEST_F(Openshare, ALargerBufferInstalledAfterOpeningIsUsed) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i) + "\r\n";
  put("BIG.TXT", text);
  ASSIGNTEXT(f, "BIG.TXT");
  Reset(f);
  static char buf[8704];
  f.BUFPTR = buf;
  f.BUFSIZE = sizeof buf;
  // Equal positions mark the new buffer as empty, so the first read fills it from the file. The
  // exchange has to come before any reading, or bytes still waiting in the old buffer would be
  // lost. The text has 3490 bytes and fits the large buffer in one fill, where 128 bytes at a time
  // would take 28.
  f.BUFPOS = f.BUFEND = 0;
  LONGSTRING s;
  for (int i = 0; i < 400; ++i) {
    ReadLn(f, s);
    ASSERT_EQ(s, "row " + std::to_string(i));
  }
  EXPECT_TRUE(Eof(f));
  Close(f);
}

}  // namespace
