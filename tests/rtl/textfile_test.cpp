// Text files: buffer, device hooks, line rules and the run-time's I/O errors.
#include "rtl/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/drive_dir.h"
#include "pc/dos/dosfile.h"
#include "rtl/exitproc.h"

namespace {

using TextDir = DriveDir;

TEST_F(TextDir, WriteLinesThenReadThemBack) {
  TEXTFILE f;
  Assign(f, "C:\\OUT.TXT");
  Rewrite(f);
  WriteLn(f, "one");
  Write(f, "tw");
  Write(f, 'o');
  WriteLn(f);
  Close(f);
  EXPECT_EQ(get("OUT.TXT"), "one\r\ntwo\r\n");
  Reset(f);
  PSTR<80> s;
  ReadLn(f, s);
  EXPECT_EQ(s, "one");
  EXPECT_FALSE(Eof(f));
  ReadLn(f, s);
  EXPECT_EQ(s, "two");
  EXPECT_TRUE(Eof(f));
  Close(f);
  EXPECT_EQ(IOResult(), 0);
}

TEST_F(TextDir, LineEndsAndCtrlZ) {
  struct { const char* name; std::string data; const char* lines; } cases[] = {
    {"crlf", "a\r\nb\r\n", "a|b|"},
    {"lf", "a\nb", "a|b|"},
    {"cr", "a\rb\r", "a|b|"},
    {"empty lines", "\r\n\r\nx", "||x|"},
    {"ctrl-z ends the text", "a\r\n\x1A" "b\r\n", "a|"},
    {"ctrl-z mid-line", "ab\x1A" "cd", "ab|"},
    {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("IN.TXT", c.data);
    TEXTFILE f;
    Assign(f, "IN.TXT");
    Reset(f);
    std::string got;
    for (int guard = 0; !Eof(f) && guard < 10; guard++) {
      PSTR<80> s;
      EXPECT_FALSE(Eoln(f) && s.len);
      ReadLn(f, s);
      got += s.str() + "|";
    }
    EXPECT_EQ(got, c.lines);
    char ch;
    Read(f, ch);
    EXPECT_EQ(ch, 26);   // reading at the end gives Ctrl-Z
    Close(f);
  }
}

TEST_F(TextDir, ReadLnCutsToCapacityAndSkipsTheRest) {
  put("IN.TXT", "abcdefgh\r\nxy\r\n");
  TEXTFILE f;
  Assign(f, "IN.TXT");
  Reset(f);
  PSTR<5> s;
  ReadLn(f, s);
  EXPECT_EQ(s, "abcde");
  ReadLn(f, s);
  EXPECT_EQ(s, "xy");
  Close(f);
  // Read without Ln leaves the rest for the next read
  Reset(f);
  Read(f, s);
  EXPECT_EQ(s, "abcde");
  Read(f, s);
  EXPECT_EQ(s, "fgh");
  EXPECT_TRUE(Eoln(f));
  Close(f);
}

TEST_F(TextDir, LongLinesCrossTheBufferEdge) {
  std::string line(300, 'q');
  put("IN.TXT", line + "\r\nend\r\n");
  TEXTFILE f;
  Assign(f, "IN.TXT");
  Reset(f);
  PSTR<255> s;
  ReadLn(f, s);
  EXPECT_EQ(s.len, 255);
  ReadLn(f, s);
  EXPECT_EQ(s, "end");
  Close(f);
}

TEST_F(TextDir, AppendStartsOnATrailingCtrlZ) {
  put("LOG.TXT", "first\r\n\x1A");
  TEXTFILE f;
  Assign(f, "C:\\log.txt");
  Append(f);
  WriteLn(f, "second");
  Close(f);
  EXPECT_EQ(get("LOG.TXT"), "first\r\nsecond\r\n");
  put("PLAIN.TXT", std::string(200, 'x'));
  Assign(f, "PLAIN.TXT");
  Append(f);
  Write(f, "!");
  Close(f);
  EXPECT_EQ(get("PLAIN.TXT"), std::string(200, 'x') + "!");
  put("INNER.TXT", "kept\x1A" "kept too\r\n\x1A\x1A");   // only the closing run goes
  Assign(f, "INNER.TXT");
  Append(f);
  WriteLn(f, "new");
  Close(f);
  EXPECT_EQ(get("INNER.TXT"), "kept\x1A" "kept too\r\nnew\r\n");
}

TEST_F(TextDir, ErrorsWaitForIOResultWhenCheckingIsOff) {
  IO_CHECKING = false;
  put("IN.TXT", "12 -7 x9\r\n");
  mkdir((root + "/DIR").c_str(), 0777);
  TEXTFILE f, unassigned{};
  struct { const char* name; int expect; } opens[] = {
    {"MISSING.TXT", IO_FILE_NOT_FOUND},
    {"C:\\NOPE\\X.TXT", IO_PATH_NOT_FOUND},
    {"DIR", IO_ACCESS_DENIED},
  };
  for (const auto& o : opens) {
    SCOPED_TRACE(o.name);
    Assign(f, o.name);
    Reset(f);
    EXPECT_EQ(IOResult(), o.expect);
    EXPECT_EQ(f.MODE, FM_CLOSED);
  }
  Assign(f, "MISSING.TXT");
  Append(f);   // append does not create
  EXPECT_EQ(IOResult(), IO_FILE_NOT_FOUND);

  Write(unassigned, "x");
  EXPECT_EQ(IOResult(), IO_NOT_ASSIGNED);
  Assign(f, "IN.TXT");
  Close(f);
  EXPECT_EQ(IOResult(), IO_NOT_OPEN);
  Reset(f);
  Write(f, "x");
  EXPECT_EQ(IOResult(), IO_NOT_OUTPUT);
  int32_t v = 0;
  ReadInt(f, v);
  EXPECT_EQ(v, 12);
  ReadInt(f, v);
  EXPECT_EQ(v, -7);
  ReadInt(f, v);
  EXPECT_EQ(IOResult(), IO_BAD_NUMBER);
  // a waiting error makes the next operations do nothing until it is taken
  Close(f);
  Assign(f, "MISSING.TXT");
  Reset(f);
  Assign(f, "IN.TXT");
  Reset(f);
  EXPECT_EQ(f.MODE, FM_CLOSED);
  EXPECT_EQ(IOResult(), IO_FILE_NOT_FOUND);
  EXPECT_EQ(IOResult(), 0);
  Rewrite(f);
  char ch;
  Read(f, ch);
  EXPECT_EQ(IOResult(), IO_NOT_INPUT);
  Close(f);
  // a full disk: the buffer cannot go out (a device, taken only where devices are allowed)
  dos_allow_devices(true);
  Assign(f, "D:\\DEV\\FULL");
  Rewrite(f);
  dos_allow_devices(false);
  EXPECT_EQ(IOResult(), 0);
  WriteLn(f, "lost");   // a device: written at the end of the statement
  EXPECT_EQ(IOResult(), IO_DISK_WRITE);
  Close(f);
}

void report_exit() {
  char msg[64];
  int n = snprintf(msg, sizeof msg, "exit code=%d addr=%d\n", EXITCODE, ERRORADDR.SET ? 1 : 0);
  if (write(2, msg, size_t(n)) < 0) _exit(9);
}

TEST_F(TextDir, FailureIsARunTimeErrorWhenCheckingIsOn) {
  EXPECT_EXIT({
    EXITPROC = report_exit;
    TEXTFILE f;
    Assign(f, "MISSING.TXT");
    Reset(f);
    _exit(0);
  }, ::testing::ExitedWithCode(2), "exit code=2 addr=1");
  EXPECT_EXIT({
    EXITPROC = report_exit;
    TEXTFILE f;
    Assign(f, "OUT.TXT");
    Rewrite(f);
    PSTR<10> s;
    ReadLn(f, s);
    _exit(0);
  }, ::testing::ExitedWithCode(104), "exit code=104 addr=1");
}

// A driver of its own, as a share-mode unit installs: counts the hook calls.
struct Counts { int open = 0, inout = 0, flush = 0, close = 0; std::string out; } g_counts;
int my_inout(TEXTFILE& f) {
  g_counts.inout++;
  g_counts.out.append(f.BUFPTR, f.BUFPOS);
  f.BUFPOS = f.BUFEND = 0;
  return 0;
}
int my_flush(TEXTFILE&) { g_counts.flush++; return 0; }
int my_close(TEXTFILE&) { g_counts.close++; return 0; }
int my_open(TEXTFILE& f) {
  g_counts.open++;
  f.INOUTFUNC = my_inout;
  f.FLUSHFUNC = my_flush;
  f.CLOSEFUNC = my_close;
  if (f.MODE == FM_INOUT) f.MODE = FM_OUTPUT;
  return f.NAME[0] == '!' ? 5 : 0;
}

TEST_F(TextDir, InstalledHooksSeeBufferFullsStatementsAndClose) {
  g_counts = Counts{};
  TEXTFILE f;
  Assign(f, "ANY");
  f.OPENFUNC = my_open;
  Append(f);
  EXPECT_EQ(f.MODE, FM_OUTPUT);
  WriteLn(f, std::string(18, 'a'));
  WriteLn(f, std::string(18, 'b'));
  EXPECT_EQ(g_counts.inout, 0);   // 40 bytes wait in the 128-byte buffer
  EXPECT_EQ(g_counts.flush, 2);   // one flush per write statement
  Write(f, std::string(300, 'c'));
  EXPECT_EQ(g_counts.inout, 2);   // two full buffers went out
  Close(f);
  EXPECT_EQ(g_counts.inout, 3);   // the rest at close, before the close hook
  EXPECT_EQ(g_counts.close, 1);
  EXPECT_EQ(g_counts.out, std::string(18, 'a') + "\r\n" + std::string(18, 'b') + "\r\n" + std::string(300, 'c'));

  IO_CHECKING = false;
  Assign(f, "!BAD");
  f.OPENFUNC = my_open;
  Rewrite(f);
  EXPECT_EQ(IOResult(), 5);   // the open hook's result is the I/O result
  EXPECT_EQ(f.MODE, FM_CLOSED);
}

TEST_F(TextDir, LargerBufferAndStandardOutput) {
  std::string data;
  for (int i = 0; i < 400; i++) data += "line " + std::to_string(i) + "\r\n";
  put("BIG.TXT", data);
  static char big[8704];
  TEXTFILE f;
  Assign(f, "BIG.TXT");
  SetTextBuf(f, big, sizeof big);
  Reset(f);
  PSTR<80> s;
  int n = 0;
  while (!Eof(f)) { ReadLn(f, s); n++; }
  EXPECT_EQ(n, 400);
  EXPECT_EQ(s, "line 399");
  Close(f);

  EXPECT_EQ(OUTPUT.MODE, FM_OUTPUT);
  EXPECT_EQ(OUTPUT.HANDLE, 1);
  g_counts = Counts{};
  OUTPUT.INOUTFUNC = my_inout;   // as the console writer rebinds it
  OUTPUT.FLUSHFUNC = my_inout;
  Write(OUTPUT, "shown at once");
  EXPECT_EQ(g_counts.out, "shown at once");
}

TEST_F(TextDir, ChDirAndGetDir) {
  mkdir((root + "/node1").c_str(), 0777);
  ChDir("C:\\NODE1");
  EXPECT_EQ(GetDir(0), "C:\\NODE1");
  EXPECT_EQ(GetDir(3), "C:\\NODE1");
  IO_CHECKING = false;
  ChDir("\\NOWHERE");
  EXPECT_EQ(IOResult(), IO_PATH_NOT_FOUND);
  EXPECT_EQ(GetDir(0), "C:\\NODE1");
  ChDir("..");
  EXPECT_EQ(GetDir(0), "C:\\");
}

}  // namespace

namespace {

// What a driver saw: the buffer at each in/out call, in order, and the flushes.
struct HANDOVERS {
  std::vector<std::string> chunks;
  int flushes = 0;
  int fail_at = -1;     // the in/out call that fails (error 101), -1: none
  bool keeps = false;   // a driver that leaves the buffer full
} g_seen;

int seen_inout(TEXTFILE& f) {
  g_seen.chunks.emplace_back(f.BUFPTR, f.BUFPOS);
  if (!g_seen.keeps) f.BUFPOS = 0;   // emptied even when the write fails, as the DOS driver does
  return int(g_seen.chunks.size()) - 1 == g_seen.fail_at ? IO_DISK_WRITE : 0;
}
int seen_flush(TEXTFILE&) { g_seen.flushes++; return 0; }

struct WRITTEN {
  std::vector<std::string> chunks;
  std::string left;   // what waits in the buffer afterwards
  int error;
};

// Writes TEXT (after PREFILL) into a file with a buffer of SIZE, as one statement or one
// character per statement.
WRITTEN write_through(const std::string& prefill, const std::string& text, uint16_t size,
                      int fail_at, bool keeps, bool whole, bool line) {
  static char buf[64];
  TEXTFILE f;
  Assign(f, "ANY");
  SetTextBuf(f, buf, size);
  f.MODE = FM_OUTPUT;
  f.INOUTFUNC = seen_inout;
  f.FLUSHFUNC = nullptr;
  for (char c : prefill) Write(f, c);
  g_seen = HANDOVERS{};
  g_seen.fail_at = fail_at;
  g_seen.keeps = keeps;
  f.FLUSHFUNC = seen_flush;
  if (whole) {
    if (line) WriteLn(f, text);
    else Write(f, text);
  } else {
    for (char c : text) Write(f, c);
    if (line) WriteLn(f);
  }
  WRITTEN w{g_seen.chunks, std::string(f.BUFPTR, f.BUFPOS), IOResult()};
  return w;
}

// A whole string goes into the buffer in pieces; the driver gets the same buffers at the same
// points as when the characters come one by one, with buffers of any size, text crossing the
// buffer's end once or many times, a driver that keeps its buffer full and one that fails.
TEST_F(TextDir, WholeStringsReachTheDriverAsCharacterByCharacter) {
  IO_CHECKING = false;
  std::string text;
  for (int i = 0; i < 40; ++i) text += char('A' + i % 26);
  for (uint16_t size : {1, 2, 3, 7, 8, 16, 64})
    for (size_t pre : {size_t(0), size_t(1), size_t(size - 1)})
      for (size_t len : {size_t(0), size_t(1), size_t(size - pre), size_t(size - pre + 1), size_t(2 * size + 3), size_t(40)})
        for (int fail_at : {-1, 0, 2})
          for (bool keeps : {false, true})
            for (bool line : {false, true}) {
              std::string prefill = std::string(pre, 'p'), t = text.substr(0, len);
              SCOPED_TRACE("size " + std::to_string(size) + " prefill " + std::to_string(pre) + " length " +
                           std::to_string(len) + " fail " + std::to_string(fail_at) + (keeps ? " keeps" : "") +
                           (line ? " line" : ""));
              WRITTEN one = write_through(prefill, t, size, fail_at, keeps, false, line);
              WRITTEN whole = write_through(prefill, t, size, fail_at, keeps, true, line);
              ASSERT_EQ(whole.chunks, one.chunks);
              ASSERT_EQ(whole.left, one.left);
              ASSERT_EQ(whole.error, one.error);
            }
  // and the statement ends once: one flush for the whole string
  write_through("", text, 8, -1, false, true, false);
  EXPECT_EQ(g_seen.flushes, 1);
  EXPECT_EQ(g_seen.chunks.size(), 4u);
}

}  // namespace
