// The line readers and their comment rule, number and flag lines, parameters, file copy and
// move (full disk and failed reads included), the capture file and the date forms.
#include "door/readers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "fixtures/node_builder.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "pc/time/clock.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/output.h"
#include "door/reset.h"
#include "terminal/reset.h"

namespace fs = std::filesystem;

namespace {

// Checks the line readers, the parameter splitter, file copy and move, the capture file and the
// small date and number forms against files written for each test. The readers share one open
// file: OPENFILE reports success in the global OK, each read then takes up where the last one
// stopped, and CLOSEFILE must come before the next open. Copy and move are also run against
// failing reads and a simulated full disk, to pin down which files remain and what is logged.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// The second term shifts the sequence as it goes on, so it does not simply repeat every 256 bytes:
// byte 0 is 0 but byte 256 is 1. A block copied twice or out of order therefore shows.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

class Readers : public ::testing::Test {
 protected:
  node::Dir node_dir;
  std::string dir = node_dir.path;
  void SetUp() override {
    node::start({"NONE", dir.c_str()});
    reset_terminal_state();
    reset_door_state();
    LOCAL = true;
    GRAPHICS = false;
    PCBSYS.DISPLAY.put(" 0");
    PCBSYS.PRINTER.put(" 0");
  }
  void TearDown() override {
    // Runs after every test, with or without a capture, so closing when none is open must do no
    // harm.
    CLOSE_CAPTURE();
  }
  std::string path(const char* name) { return dir + "/" + name; }
  // Opens a file holding DATA with the line reader.
  void open_with(const std::string& data) {
    spit(path("LINES.TXT"), data);
    OPENFILE(path("LINES.TXT"));
    ASSERT_TRUE(OK);
  }
  void use_log() { SAVESTR(PCBSETUP.CALLER_PATH, LONGSTRING(path("CALLER"))); }
};

TEST_F(Readers, GetlinePassesOverCommentsUpToAnEmptyLine) {
  open_with("#a\n#b\nx\n#c\n\ny\n");
  LONGSTRING l;
  GETLINE(l, 256);
  EXPECT_EQ(l.str(), "x");
  // This call passes over #c, meets the empty line and returns it instead of going on to y.
  GETLINE(l, 256);
  EXPECT_EQ(l.str(), "") << "an empty line stops the search";
  GETLINE(l, 256);
  EXPECT_EQ(l.str(), "y");
  GETLINE(l, 256);
  // The end is reported as a line holding just Ctrl-Z, and reading again gives the same, so it
  // differs from an empty line.
  EXPECT_EQ(l.str(), "\x1a") << "end of file";
  GETLINE(l, 256);
  EXPECT_EQ(l.str(), "\x1a");
  CLOSEFILE();
}

TEST_F(Readers, GetalineKeepsCommentsAndCutsToTheLimit) {
  open_with("#comment\r\nabcdefgh\r\n" + std::string(300, 'q') + "\n");
  LONGSTRING l;
  GETALINE(l, 256);
  EXPECT_EQ(l.str(), "#comment");
  // The limit is one more than the characters kept: 5 gives four. The rest of this line is
  // dropped, since the next call starts on the following one.
  GETALINE(l, 5);
  EXPECT_EQ(l.str(), "abcd");
  GETALINE(l, 256);
  EXPECT_EQ(l.length(), 255);
  // A line longer than one read goes on in the next call, less one character lost at the cut: 300
  // = 255 + 1 + 44.
  GETALINE(l, 256);
  EXPECT_EQ(l.str(), std::string(44, 'q'));
  CLOSEFILE();
}

TEST_F(Readers, SkipLinesLeavesTheLastLineInPar) {
  open_with("one\n#skip\ntwo\nthree\nfour\n");
  SKIPLINES(0);
  // Zero and negative counts read nothing, so the next skip still finds "one".
  SKIPLINES(-3);
  SKIPLINE();
  EXPECT_EQ(PAR.str(), "one");
  // The comment line is not counted: the two lines skipped are "two" and "three".
  SKIPLINES(2);
  EXPECT_EQ(PAR.str(), "three");
  LONGSTRING l;
  GETALINE(l, 256);
  EXPECT_EQ(l.str(), "four");
  CLOSEFILE();
}

TEST_F(Readers, NumberLines) {
  struct Case { const char* line; int16_t i; uint16_t w; };
  // Leading blanks are accepted, but a trailing blank or any other stray character makes the whole
  // number 0. Both readers take the same 16 bits, so 65535 reads as -1 in an integer and -5 as
  // 65531 in a word; 99999 does not fit and gives 0.
  const Case cases[] = {
      {"  42", 42, 42},       {"42 ", 0, 0},        {"$1F", 31, 31},
      {"00000004212", 42, 42},  // cut to the first 9 characters
      {"-5", -5, 65531},      {"+7", 7, 7},         {"", 0, 0},
      {"abc", 0, 0},          {"4x", 0, 0},         {"$FFFF", -1, 65535},
      {"65535", -1, 65535},   {"99999", 0, 0},      {"$", 0, 0},
      {"-", 0, 0},
  };
  std::string data;
  for (const Case& c : cases) data += std::string(c.line) + "\n";
  spit(path("A.TXT"), data);
  // Reading uses up the lines, so each reader gets its own copy.
  spit(path("B.TXT"), data);
  OPENFILE(path("A.TXT"));
  ASSERT_TRUE(OK);
  for (const Case& c : cases) {
    // The preset shows that a bad line stores 0 and does not leave the old value.
    int16_t v = 1234;
    READINT(v);
    EXPECT_EQ(v, c.i) << "'" << c.line << "'";
  }
  CLOSEFILE();
  OPENFILE(path("B.TXT"));
  ASSERT_TRUE(OK);
  for (const Case& c : cases) {
    uint16_t v = 1234;
    READWORD(v);
    EXPECT_EQ(v, c.w) << "'" << c.line << "'";
  }
  int16_t past_end = 1234;
  READINT(past_end);
  EXPECT_EQ(past_end, 0);
  CLOSEFILE();
}

TEST_F(Readers, FlagLines) {
  struct Case { const char* line; bool v; };
  // The test is on the very start of the line and is case-sensitive: a blank before -1 or a small
  // y makes it false.
  const Case cases[] = {{"-1", true}, {"Yes", true}, {"Y", true}, {"y", false},
                        {" 0", false}, {"N", false}, {"", false}, {" -1", false}};
  std::string data;
  for (const Case& c : cases) data += std::string(c.line) + "\r\n";
  open_with(data);
  for (const Case& c : cases) {
    // Starting from the opposite value catches a reader that leaves the variable unset.
    bool v = !c.v;
    READFLAG(v);
    EXPECT_EQ(v, c.v) << "'" << c.line << "'";
  }
  bool v = true;
  READFLAG(v);
  EXPECT_FALSE(v) << "past the end";
  CLOSEFILE();
}

TEST_F(Readers, HeapLinesHoldUpTo254Characters) {
  open_with("C:\\PCB\\CALLER\n" + std::string(260, 'h') + "\n");
  VARSTRING a = nullptr, b = nullptr;
  VGETLINE(a);
  VGETLINE(b);
  // The file is closed before the strings are looked at, so they must not depend on the reader's
  // buffer.
  CLOSEFILE();
  EXPECT_EQ(PCBSTR(a).str(), "C:\\PCB\\CALLER");
  EXPECT_EQ(PCBSTR(b).str(), std::string(254, 'h'));
  // The strings are the caller's to release.
  RELEASESTR(a);
  RELEASESTR(b);
}

TEST_F(Readers, OpenfileOfNothingOrAMissingFileFails) {
  OPENFILE("");
  EXPECT_FALSE(OK);
  OPENFILE(path("MISSING.DAT"));
  EXPECT_FALSE(OK);
  // A failed open leaves no line buffer behind, so no CLOSEFILE is needed after it.
  EXPECT_EQ(READBAS_BUF, nullptr);
}

TEST_F(Readers, ParametersSplitAtBlanksSemicolonsAndCommas) {
  LONGSTRING line("  A;B,C  ");
  // Blanks around a parameter go with it, and so does one separator: what is left starts at the
  // next parameter.
  EXPECT_EQ(SCAN_NEXTPAR(line).str(), "A");
  EXPECT_EQ(line.str(), "B,C");
  EXPECT_EQ(SCAN_NEXTPAR(line).str(), "B");
  EXPECT_EQ(line.str(), "C");
  EXPECT_EQ(SCAN_NEXTPAR(line).str(), "C");
  EXPECT_EQ(line.str(), "");
  EXPECT_EQ(SCAN_NEXTPAR(line).str(), "");

  // Two separators in a row enclose an empty parameter, so an empty PAR does not by itself mean
  // the end of the command line.
  CMDLINE = "A;;B";
  const char* expected[] = {"A", "", "B", ""};
  for (const char* e : expected) {
    GET_NEXTPAR();
    EXPECT_EQ(PAR.str(), e);
  }

  LONGSTRING lng(std::string(200, 'p') + " rest");
  // The 72 characters over the limit are thrown away, not handed out as the next parameter.
  EXPECT_EQ(SCAN_NEXTPAR(lng).str(), std::string(128, 'p')) << "a parameter holds 128";
  EXPECT_EQ(lng.str(), "rest");
}

TEST_F(Readers, CopyFileCopiesEveryByte) {
  // Sizes around the copy block, including an exact multiple (ends with an empty read).
  for (size_t n : {size_t(0), size_t(1), size_t(COPY_BUFSIZE), size_t(COPY_BUFSIZE) * 2 + 17}) {
    std::string data = pattern(n);
    spit(path("SRC.BIN"), data);
    fs::remove(path("DST.BIN"));
    EXPECT_TRUE(COPY_FILE(path("SRC.BIN"), path("DST.BIN"))) << n;
    EXPECT_EQ(slurp(path("DST.BIN")), data) << n;
  }
  // The old file is far longer than the new one, so any tail left of it would show.
  spit(path("DST.BIN"), std::string(200000, 'o'));
  spit(path("SRC.BIN"), "new");
  EXPECT_TRUE(COPY_FILE(path("SRC.BIN"), path("DST.BIN")));
  EXPECT_EQ(slurp(path("DST.BIN")), "new") << "an existing destination is truncated";
}

TEST_F(Readers, CopyFileFailsWithoutSourceOrDestination) {
  use_log();
  EXPECT_FALSE(COPY_FILE(path("MISSING"), path("DST.BIN")));
  EXPECT_FALSE(fs::exists(path("DST.BIN")));
  spit(path("SRC.BIN"), "data");
  EXPECT_FALSE(COPY_FILE(path("SRC.BIN"), path("NODIR/DST.BIN")));
  EXPECT_FALSE(fs::exists(path("CALLER"))) << "no message for these";
}

// Unlike a missing source, this one can be opened, so the failure comes in the middle of the copy.
TEST_F(Readers, CopyFileTreatsAFailedReadAsAFailedCopy) {
  use_log();
  // Reading a process's memory file at offset 0 fails on every Linux kernel.
  EXPECT_FALSE(COPY_FILE("/proc/self/mem", path("DST.BIN")));
  EXPECT_FALSE(fs::exists(path("DST.BIN"))) << "no partial copy is left";
  EXPECT_FALSE(fs::exists(path("CALLER"))) << "a read error is not a full disk";
  EXPECT_NE(node::screen_now().find("during [READ]"), std::string::npos)
      << "the DOS layer reported the read";
}

// Files may grow to LIMIT bytes while it lives: a write across it comes back short, as on a
// full disk.
class FullDisk {
 public:
  explicit FullDisk(rlim_t limit) {
    // By default a write past the limit raises this signal and ends the process; ignored, the
    // write returns to the caller instead.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    // Only the soft limit is lowered. An ordinary process cannot raise a lowered hard limit again,
    // and the destructor has to restore the old value.
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FullDisk() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(Readers, CopyFileOnAFullDiskRemovesTheDestinationAndLogs) {
  use_log();
  JOURNAL_FILE = std::string_view(path("CAP.OUT"));
  OPEN_CAPTURE();
  spit(path("SRC.BIN"), pattern(100000));
  bool ok;
  {
    // The limit applies to each file by itself: the copy fails at 70000 of its 100000 bytes, while
    // the short log and capture files can still be written. The block ends it before the checks.
    FullDisk full(70000);
    ok = COPY_FILE(path("SRC.BIN"), path("DST.BIN"));
  }
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fs::exists(path("DST.BIN")));
  std::string line = "      Sorry, no disk space for " + path("DST.BIN");
  // Cuts as well as pads, since a long directory name can take the message past 62 characters.
  line.resize(62, ' ');
  EXPECT_EQ(slurp(path("CALLER")), line + "\r\n");
  CLOSE_CAPTURE();
  EXPECT_NE(slurp(path("CAP.OUT")).find("Sorry, no disk space for " + path("DST.BIN") + "\r\n"),
            std::string::npos)
      << "the caller is told too";
}

TEST_F(Readers, MoveFileRenamesAndFreshensTheTime) {
  spit(path("EVENT.SYS"), "echo event\r\n");
  // A plain rename would keep this year-old time; the check below allows a day's slack against the
  // present.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(path("EVENT.SYS"), old);
  MOVE_FILE(path("EVENT.SYS"), path("EVENT.BAT"));
  EXPECT_FALSE(fs::exists(path("EVENT.SYS")));
  EXPECT_EQ(slurp(path("EVENT.BAT")), "echo event\r\n");
  EXPECT_GT(fs::last_write_time(path("EVENT.BAT")), old + std::chrono::hours(24 * 364));
  // An empty file moves too; its time cannot be touched and that is no error.
  spit(path("EMPTY"), "");
  MOVE_FILE(path("EMPTY"), path("EMPTY2"));
  EXPECT_TRUE(fs::exists(path("EMPTY2")));
  EXPECT_FALSE(fs::exists(path("EMPTY")));
}

TEST_F(Readers, MoveFileOntoAnExistingFileCopiesAndDeletes) {
  spit(path("EVENT.SYS"), "new event");
  // The destination exists and is longer, so the move has to replace it completely and still
  // remove the source.
  spit(path("EVENT.BAT"), "an old and longer event file");
  MOVE_FILE(path("EVENT.SYS"), path("EVENT.BAT"));
  EXPECT_FALSE(fs::exists(path("EVENT.SYS")));
  EXPECT_EQ(slurp(path("EVENT.BAT")), "new event");
}

TEST_F(Readers, MoveFileOnAFullDiskKeepsTheSource) {
  use_log();
  std::string data = pattern(100000);
  spit(path("EVENT.SYS"), data);
  spit(path("EVENT.BAT"), "old");
  {
    FullDisk full(70000);
    MOVE_FILE(path("EVENT.SYS"), path("EVENT.BAT"));
  }
  EXPECT_EQ(slurp(path("EVENT.SYS")), data);
  // The old destination is lost along with the partial copy; only the source survives, because it
  // is deleted after a complete copy and not before.
  EXPECT_FALSE(fs::exists(path("EVENT.BAT")));
  EXPECT_NE(slurp(path("CALLER")).find("Sorry, no disk space for "), std::string::npos);
}

TEST_F(Readers, MoveFileOfAMissingSourceLeavesTheDestination) {
  spit(path("EVENT.BAT"), "keep");
  // The destination must not be emptied before the source is known to exist.
  MOVE_FILE(path("EVENT.SYS"), path("EVENT.BAT"));
  EXPECT_EQ(slurp(path("EVENT.BAT")), "keep");
}

TEST_F(Readers, CaptureFileAppendsAndFailsQuietly) {
  spit(path("DEBUG.OUT"), "before\r\n");
  JOURNAL_FILE = std::string_view(path("DEBUG.OUT"));
  OPEN_CAPTURE();
  ASSERT_TRUE(SETDEBUG);
  DISP("shown");
  CLOSE_CAPTURE();
  EXPECT_FALSE(SETDEBUG);
  DISP(" not captured");
  // A second close, with the capture already ended, must change nothing.
  CLOSE_CAPTURE();
  EXPECT_EQ(slurp(path("DEBUG.OUT")), "before\r\nshown");

  JOURNAL_FILE = std::string_view(path("NODIR/DEBUG.OUT"));
  OPEN_CAPTURE();
  EXPECT_FALSE(SETDEBUG);
}

TEST_F(Readers, DateAndNumberForms) {
  EXPECT_EQ(EXPDATE("910714").str(), "07-14-91");
  // The digits are only rearranged from yymmdd to mm-dd-yy; a date that cannot exist passes
  // through.
  EXPECT_EQ(EXPDATE("000000").str(), "00-00-00");
  pc_clock_use_manual(PC_DATE{2005, 3, 7, 1}, PC_TIME{23, 59, 0, 0});
  // The year is cut to two digits and keeps its leading zero.
  EXPECT_EQ(TODAYS_DATE_YYMMDD().str(), "050307");
  pc_clock_use_manual(PC_DATE{1991, 12, 31, 2}, PC_TIME{0, 0, 0, 0});
  EXPECT_EQ(TODAYS_DATE_YYMMDD().str(), "911231");

  struct Case { double v; const char* k; };
  // Division drops the fraction towards zero: -2047 gives -1, not -2. Values beyond 32 bits are
  // held at the ends of the range first, so 2147483647 / 1024 gives 2097151.
  const Case cases[] = {{2047, "1"}, {2048, "2"}, {0, "0"}, {1023, "0"},
                        {-2047, "-1"}, {1048576, "1024"},
                        // past the 32-bit range: the largest value that fits, no run-time error
                        {2147483648.0, "2097151"}, {5e12, "2097151"}, {-5e12, "-2097152"}};
  for (const Case& c : cases) EXPECT_EQ(DTOK(FTOD(c.v)).str(), c.k) << c.v;

  // Positions count from 1 and the first match wins, which leaves 0 free to mean not found.
  EXPECT_EQ(POSC('.', "ABC.ZIP"), 4);
  EXPECT_EQ(POSC('A', "ABCA"), 1);
  EXPECT_EQ(POSC('x', "ABC"), 0);
  EXPECT_EQ(POSC('x', ""), 0);
}

}  // namespace
