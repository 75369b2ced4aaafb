// The DOS file layer: name preparation, the error line, open retries, append positioning,
// seeks and the tick clock.
#include "support_fixture.h"

namespace {

using zvtest::console;
using zvtest::count_of;

struct Mdosio : zvtest::SupportTest {};

// DOS_OPEN leaves the prepared name in DOS_NAME whether or not the open works, so the last row can
// check both the name and the failure. The lower-case row finds PCBOARD.SYS, which shows that the
// lookup ignores case while the name itself keeps its spelling.
TEST_F(Mdosio, NamesLoseTrailingBlanksAndControlsAndEmptyIsTheNullDevice) {
  put("PCBOARD.SYS", "drop");
  struct { const char* name; const char* prepared; bool opens; } cases[] = {
    {"PCBOARD.SYS", "PCBOARD.SYS", true},
    {"PCBOARD.SYS   ", "PCBOARD.SYS", true},
    {"PCBOARD.SYS\r", "PCBOARD.SYS", true},
    {"PCBOARD.SYS \t\r\n", "PCBOARD.SYS", true},
    {"C:\\pcboard.sys", "C:\\pcboard.sys", true},
    {"", "Nul", true},
    {"    ", "Nul", true},
    {"  PCBOARD.SYS", "  PCBOARD.SYS", false},   // leading blanks stay
  };
  for (auto& c : cases) {
    DOS_HANDLE h = DOS_OPEN(c.name, OPEN_READ);
    EXPECT_EQ(DOS_NAME, c.prepared) << c.name;
    EXPECT_EQ(DOS_NAME.ch[DOS_NAME.length()], 0) << "NUL after the name";
    EXPECT_EQ(h != DOS_ERROR, c.opens) << c.name;
    if (h != DOS_ERROR) DOS_CLOSE(h);
  }
  // the null device reads nothing and swallows writes
  DOS_HANDLE h = DOS_OPEN("", OPEN_UPDATE);
  ASSERT_NE(h, DOS_ERROR);
  char b[4];
  // Zero bytes read is the normal end-of-file answer, not DOS_ERROR.
  EXPECT_EQ(DOS_READ(h, b, 4), 0);
  DOS_WRITE(h, "abcd", 4);
  EXPECT_FALSE(DOS_WRITE_ERR);
  DOS_CLOSE(h);
}

TEST_F(Mdosio, MissingFileFailsAtOnceWithoutMessage) {
  // The fixture runs on the manual clock, so an unchanged LGET_MS at the end proves that no retry
  // delay was entered.
  int32_t before = LGET_MS();
  EXPECT_EQ(DOS_OPEN("NOSUCH.TXT", OPEN_READ), DOS_ERROR);
  // 2 is the DOS code for file not found. It stays in AX for the caller, unlike a failure that
  // went through the retries, which leaves DOS_ERROR there.
  EXPECT_EQ(DOS_REGS.AX, 2);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(LGET_MS(), before);
  EXPECT_EQ(DOS_NAME, "NOSUCH.TXT");
}

TEST_F(Mdosio, OpenThatCannotSucceedIsTriedFiveTimesThreeSecondsApart) {
  mkdir((root + "/HELD").c_str(), 0777);   // a directory cannot be opened for update
  int32_t before = LGET_MS();
  EXPECT_EQ(DOS_OPEN("HELD", OPEN_UPDATE), DOS_ERROR);
  int32_t waited = LGET_MS() - before;
  const std::string line = " DOS error [ACCESS DENIED] on file [HELD] during [OPEN]\r\n";
  EXPECT_EQ(console(), line + line + line + line + line);
  // Each of the five tries is followed by its own 3000 ms wait, the last one too, giving at least
  // 15000 ms. The delay counts in ticks of 55 ms, and two ticks of rounding for each wait allow up
  // to 15550.
  EXPECT_GE(waited, 5 * 3000);
  EXPECT_LE(waited, 5 * 3000 + 5 * 2 * 55);
  EXPECT_EQ(DOS_REGS.AX, DOS_ERROR);
}

TEST_F(Mdosio, MissingDirectoryIsRetriedLikeOtherErrors) {
  EXPECT_EQ(DOS_OPEN("C:\\NODIR\\PCBOARD.SYS", OPEN_READ), DOS_ERROR);
  // A missing directory is a different error from a missing file: the missing file fails at once
  // and silently, while this one goes through all five tries with a line for each.
  EXPECT_EQ(count_of(console(), " DOS error [DIR NOT FOUND] on file [C:\\NODIR\\PCBOARD.SYS] during [OPEN]\r\n"), 5);
}

TEST_F(Mdosio, ErrorCodesWithoutATextAreShownInDecimal) {
  setenv("DOS_FILES", "6", 1);   // room for one file handle
  // The new handle limit is set before this call, which starts the file layer afresh. The handles
  // in use are counted from here on.
  INIT_DOSFILE();
  put("A.TXT", "a");
  DOS_HANDLE a = DOS_OPEN("A.TXT", OPEN_READ);
  ASSERT_NE(a, DOS_ERROR);
  // The one free handle is held by a, so the second open fails although the file exists and is
  // readable.
  EXPECT_EQ(DOS_OPEN("A.TXT", OPEN_READ), DOS_ERROR);
  EXPECT_EQ(count_of(console(), " DOS error [TOO MANY OPEN FILES] on file [A.TXT] during [OPEN]\r\n"), 5);
  console().clear();
  // a read on a handle that is no open file: the message names the last prepared file
  EXPECT_TRUE(DOS_EXISTS("OTHER.TXT") == false);
  char buf[8];
  // Code 6 has no text of its own, so the number stands in the brackets. DOS_READ gets only a
  // handle, which is why the line shows OTHER.TXT: DOS_EXISTS prepared that name without opening
  // or printing anything.
  EXPECT_EQ(DOS_READ(77, buf, sizeof buf), DOS_ERROR);
  EXPECT_EQ(console(), " DOS error [6] on file [OTHER.TXT] during [READ]\r\n");
  DOS_CLOSE(a);
}

TEST_F(Mdosio, CreateTruncatesAndItsFailureIsReportedOnce) {
  put("LOG.TXT", "old contents");
  DOS_HANDLE h = DOS_CREATE("LOG.TXT");
  ASSERT_NE(h, DOS_ERROR);
  DOS_WRITE(h, "new", 3);
  EXPECT_FALSE(DOS_WRITE_ERR);
  DOS_CLOSE(h);
  EXPECT_EQ(get("LOG.TXT"), "new");

  // Creating makes one attempt and prints one line, where opening under the same missing directory
  // prints five.
  EXPECT_EQ(DOS_CREATE("C:\\NODIR\\X.TXT"), DOS_ERROR);
  EXPECT_EQ(console(), " DOS error [DIR NOT FOUND] on file [C:\\NODIR\\X.TXT] during [CREAT]\r\n");
}

TEST_F(Mdosio, FailedWriteSetsTheWriteErrorFlag) {
  put("R.TXT", "data");
  DOS_HANDLE h = DOS_OPEN("R.TXT", OPEN_READ);
  ASSERT_NE(h, DOS_ERROR);
  DOS_WRITE(h, "xy", 2);
  EXPECT_TRUE(DOS_WRITE_ERR);
  EXPECT_NE(console().find("during [WRITE]"), std::string::npos);
  // the largest count: a failure must not pass for a complete write
  static char big[65535];
  DOS_WRITE(h, big, 65535);
  EXPECT_TRUE(DOS_WRITE_ERR);
  DOS_CLOSE(h);
  EXPECT_EQ(get("R.TXT"), "data");
}

TEST_F(Mdosio, SeeksAnswerPositionsAndRecordSeeksDoNotWrapAt16Bits) {
  put("F.DAT", std::string(300, 'x'));
  DOS_HANDLE h = DOS_OPEN("F.DAT", OPEN_UPDATE);
  ASSERT_NE(h, DOS_ERROR);
  DOS_LSEEK(h, 0, SEEK_END);
  // DOS_TELL takes no handle: it answers for the latest seek, so it has to be read before another
  // seek is made.
  EXPECT_EQ(DOS_TELL(), 300);
  DOS_LSEEK(h, -100, SEEK_CUR);
  EXPECT_EQ(DOS_TELL(), 200);
  // 1000 * 400 is 400000. Kept to 16 bits the product would be 6784, a valid but wrong place in
  // the file. A position behind the 300 bytes of data is accepted.
  DOS_RSEEK(h, 1000, 400, SEEK_START);
  EXPECT_EQ(DOS_TELL(), 400000);
  DOS_RSEEK(h, 65535, 400, SEEK_START);
  EXPECT_EQ(DOS_TELL(), 65535 * 400);
  // A position before the start of the file is refused and reported, and AX then holds DOS_ERROR
  // instead of a position.
  DOS_LSEEK(h, -1, SEEK_START);
  EXPECT_EQ(DOS_REGS.AX, DOS_ERROR);
  EXPECT_NE(console().find("during [LSEEK]"), std::string::npos);
  DOS_CLOSE(h);
}

// The wanted position is the first byte of the unbroken run of Ctrl-Z at the very end, or the file
// size if the last byte is something else. With 280 letters, a Ctrl-Z, "tail" and a Ctrl-Z, the
// run is the single byte at 285.
TEST_F(Mdosio, FindEofLandsOnTrailingCtrlZOnly) {
  const std::string z(1, '\x1A');
  struct { std::string data; int32_t pos; } cases[] = {
    {"", 0},
    {std::string(299, 'a') + z, 299},
    {std::string(300, 'a'), 300},
    {std::string(127, 'a') + z, 127},
    {std::string(128, 'a') + z, 128},
    {std::string(290, 'a') + z + z + z, 290},
    {std::string(256, '\x1A'), 128},             // only the last block is searched
    {std::string(280, 'a') + z + "tail", 285},   // text behind a Ctrl-Z is kept
    {std::string(280, 'a') + z + "tail" + z, 285},
    {z + std::string(10, 'b'), 11},
  };
  for (auto& c : cases) {
    put("T.TXT", c.data);
    DOS_HANDLE h = DOS_OPEN("T.TXT", OPEN_UPDATE);
    ASSERT_NE(h, DOS_ERROR);
    DOS_FIND_EOF(h);
    // A seek by zero from the current place moves nothing. It makes DOS_TELL report where
    // DOS_FIND_EOF left the file.
    DOS_LSEEK(h, 0, SEEK_CUR);
    EXPECT_EQ(DOS_TELL(), c.pos) << "size " << c.data.size();
    DOS_CLOSE(h);
  }
}

TEST_F(Mdosio, ExistsFindsFilesDirectoriesAndPatterns) {
  put("NODE.DAT", "x");
  mkdir((root + "/PCB").c_str(), 0777);
  struct { const char* name; bool found; } cases[] = {
    {"NODE.DAT", true}, {"node.dat", true}, {"PCB", true}, {"C:\\PCB", true},
    {"*.DAT", true}, {"NODE.???", true}, {"*.XYZ", false}, {"MISSING", false},
    {"C:\\NODIR\\NODE.DAT", false},
  };
  for (auto& c : cases) EXPECT_EQ(DOS_EXISTS(c.name), c.found) << c.name;
  EXPECT_EQ(console(), "");
}

TEST_F(Mdosio, OddNamesGiveAResultNotACrash) {
  put("PLAIN.TXT", "p");
  std::string longname = "C:\\" + std::string(200, 'A') + ".TXT";
  EXPECT_EQ(DOS_OPEN(longname, OPEN_READ), DOS_ERROR);
  // The name has 3 + 200 + 4 = 207 characters and is cut to the 64 that DOS_NAME keeps.
  EXPECT_EQ(DOS_NAME.length(), 64);
  const char* names[] = {"..\\..\\..\\PLAIN.TXT", "C:\\..\\PLAIN.TXT", "Q:\\X\\Y.TXT",
                         "\x01\x02\xFF*?.TXT", "C:", "\\", "A<>|\".TXT"};
  for (const char* n : names) {
    console().clear();
    DOS_HANDLE h = DOS_OPEN(n, OPEN_READ);
    if (h != DOS_ERROR) DOS_CLOSE(h);
    DOS_EXISTS(n);
    // One of these names leads to PLAIN.TXT in the drive root, so the loop can delete that file.
    // It is therefore written again before the last check.
    DOS_UNLINK(n);
  }
  // an unmapped drive is the host's root: a missing directory there, retried and reported
  console().clear();
  EXPECT_EQ(DOS_OPEN("Q:\\ZVNODIR\\Y.TXT", OPEN_READ), DOS_ERROR);
  EXPECT_EQ(count_of(console(), "[DIR NOT FOUND] on file [Q:\\ZVNODIR\\Y.TXT] during [OPEN]"), 5);
  // ".." stops at the drive root, so the file in the root is what opens
  put("PLAIN.TXT", "p");
  DOS_HANDLE h = DOS_OPEN("C:\\..\\PLAIN.TXT", OPEN_READ);
  EXPECT_NE(h, DOS_ERROR);
  DOS_CLOSE(h);
}

TEST_F(Mdosio, UnlinkAndCloseAreSilent) {
  put("GONE.TXT", "x");
  DOS_UNLINK("GONE.TXT");
  EXPECT_FALSE(host_exists("GONE.TXT"));
  // The file is already gone and 99 is no open handle, yet neither call prints an error line.
  DOS_UNLINK("GONE.TXT");
  DOS_CLOSE(99);
  EXPECT_EQ(console(), "");
}

TEST_F(Mdosio, TickClockCountsIn55msStepsAndDelayEndsAtMidnight) {
  int32_t t;
  DOS_TIME(t);
  EXPECT_EQ(t % 55, 0);
  EXPECT_EQ(uint32_t(t), bios_get_ticks() * 55);   // 55 per tick, a little fast against real ms

  int32_t start = LGET_MS();
  DOS_DELAY(3000);
  int32_t waited = LGET_MS() - start;
  EXPECT_GE(waited, 3000);
  // Start and end of the wait both fall on tick boundaries, which allows two ticks beyond the 3000
  // ms.
  EXPECT_LE(waited, 3000 + 2 * 55);

  pc_clock_use_manual(PC_DATE{1991, 3, 7, 4}, PC_TIME{23, 59, 59, 0});
  // One second before midnight the end of the wait lies beyond the day's highest count. A loop
  // that waited only for that value would not finish, because the count starts again at zero. The
  // date below shows that the day has changed.
  DOS_DELAY(3000);   // the count wraps: the wait ends early
  EXPECT_LT(LGET_MS(), 3000);
  EXPECT_EQ(SYSTEM_DATE(), "03-08-91");
}

}  // namespace
