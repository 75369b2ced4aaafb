// Conversions, MBF reals, strings, dates, timing and heap strings.
#include <cmath>

#include "support_fixture.h"

// The console writer's switch, which the door's console unit defines; this test program links
// the support library alone.
bool DIRECTVIDEO = true;

namespace {

using zvtest::console;

struct Tools : zvtest::SupportTest {};

// Everything but digits is skipped, the minus sign included. A value above 2147483647 gives 0 in
// all three, while ATOI and ATOW otherwise take the low 16 bits: 40000 becomes 40000 - 65536 =
// -25536 as an integer. Leading zeros do not count towards an overflow.
TEST_F(Tools, TextToNumberKeepsOnlyDigits) {
  struct { const char* text; int32_t l; int16_t i; uint16_t w; } cases[] = {
    {"", 0, 0, 0},
    {"12a3", 123, 123, 123},
    {"-5", 5, 5, 5},
    {" 4 2 ", 42, 42, 42},
    {"40000", 40000, -25536, 40000},
    {"65536", 65536, 0, 0},
    {"2147483647", 2147483647, -1, 65535},
    {"2147483648", 0, 0, 0},
    {"99999999999", 0, 0, 0},
    {"0000000000000000000000007", 7, 7, 7},
    {"\xFF" "1\x1A" "2", 12, 12, 12},
  };
  for (auto& c : cases) {
    ANYSTRING a(c.text);
    EXPECT_EQ(ATOL(a), c.l) << c.text;
    EXPECT_EQ(ATOI(a), c.i) << c.text;
    EXPECT_EQ(ATOW(a), c.w) << c.text;
  }
}

TEST_F(Tools, NumberToTextWidthsAndCuts) {
  EXPECT_EQ(ITOA(-32768), "-32768");
  EXPECT_EQ(ITOA(0), "0");
  EXPECT_EQ(ITOA(32767), "32767");
  // The result holds 8 characters and the sign takes one of them, so longer numbers lose their
  // last digits without any notice. Seven digits with a sign, as in -1234567, just fit.
  EXPECT_EQ(LTOA(123456789), "12345678");
  EXPECT_EQ(LTOA(-2147483647 - 1), "-2147483");
  EXPECT_EQ(LTOA(-1234567), "-1234567");
  EXPECT_EQ(WTOA(65535), "65535");
  struct { int32_t v; const char* hex; } hex[] = {
    {42, "002A"}, {0, "0000"}, {65535, "FFFF"}, {65536, "0000"}, {-1, "FFFF"}, {0x1234ABCD, "ABCD"},
  };
  // Only the low 16 bits are shown, always as four digits: 65536 gives 0000 and 0x1234ABCD gives
  // ABCD.
  for (auto& c : hex) EXPECT_EQ(ITOH(c.v), c.hex) << c.v;
  struct { int16_t v; const char* two; } two[] = {{0, "00"}, {7, "07"}, {91, "91"}, {105, "05"}, {126, "26"}};
  // The last two digits are kept, so 105 reads 05.
  for (auto& c : two) EXPECT_EQ(STRVAL(c.v), c.two) << c.v;
}

TEST_F(Tools, FixedPointText) {
  struct { double f; int w, d; const char* text; } cases[] = {
    {51300.0, 0, 0, "51300"},
    {2.5, 0, 0, "3"},
    {-2.5, 0, 0, "-3"},
    {-0.2, 0, 0, "0"},
    {3.14159, 8, 2, "    3.14"},
    {1.005, 0, 1, "1.0"},
    {12345.678, 3, 1, "12345.7"},
    {1e19, 0, 0, "10000000000000000000"},
    {1208925819614629174706176.0, 0, 0, "12089258196146291747"},   // 2^80: the first 20 kept
    {123.0, 25, 0, "                    "},
  };
  // Halves round away from zero, and a result that rounds to zero loses its minus sign. The width
  // is a minimum: a longer number is shown whole, up to the 20 characters of the result. In width
  // 25 the number 123 has 22 blanks before it, so the cut leaves blanks alone.
  for (auto& c : cases) EXPECT_EQ(FTOA(c.f, int16_t(c.w), int16_t(c.d)), c.text) << c.f;
}

TEST_F(Tools, MbfRealsBothWays) {
  struct { SINGLE s; double v; } singles[] = {
    {{{0x00, 0x00, 0x00, 0x81}}, 1.0},
    {{{0x00, 0x00, 0x80, 0x81}}, -1.0},
    {{{0x00, 0x00, 0x00, 0x00}}, 0.0},
    {{{0x00, 0x00, 0x20, 0x84}}, 10.0},
    {{{0x00, 0x00, 0x00, 0x80}}, 0.5},
    {{{0x00, 0x00, 0x48, 0x90}}, 51200.0},
  };
  for (auto& c : singles) {
    EXPECT_EQ(STOF(c.s), c.v);
    SINGLE back = FTOS(c.v);
    // Comparing the bytes, not just the value, shows that writing a number back gives the very
    // record it was read from. The last byte is the exponent: 1.0 and 0.5 differ only there.
    EXPECT_EQ(0, memcmp(back.b, c.s.b, 4)) << c.v;
  }
  struct { DOUBLE d; double v; } doubles[] = {
    {{{0, 0, 0, 0, 0, 0x64, 0x48, 0x90}}, 51300.0},
    {{{0, 0, 0, 0, 0, 0, 0x00, 0x81}}, 1.0},
    {{{0, 0, 0, 0, 0, 0, 0x80, 0x81}}, -1.0},
    {{{0, 0, 0, 0, 0, 0, 0x00, 0xA0}}, 2147483648.0},
  };
  for (auto& c : doubles) {
    EXPECT_EQ(DTOF(c.d), c.v);
    DOUBLE back = FTOD(c.v);
    EXPECT_EQ(0, memcmp(back.b, c.d.b, 8)) << c.v;
  }
  EXPECT_EQ(DTOL(doubles[0].d), 51300);
  EXPECT_EQ(DTOA(doubles[0].d), "51300");
  EXPECT_EQ(STOA(singles[5].s), "51200");
  // a byte count that needs all of the double's mantissa
  DOUBLE big = FTOD(1234567890.0);
  EXPECT_EQ(DTOL(big), 1234567890);
  EXPECT_EQ(DTOA(big), "1234567890");
  // The fraction is dropped towards zero, so -7.9 gives -7 and not -8.
  EXPECT_EQ(DTOL(FTOD(-7.9)), -7);
  // any bit pattern is a finite number; nothing crashes
  for (int e = 0; e < 256; e += 5) {
    for (int m : {0x00, 0x7F, 0x80, 0xFF}) {
      SINGLE s{{uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(e)}};
      DOUBLE d{{uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(m), uint8_t(e)}};
      // This format has no infinities or NaNs, so a damaged record still gives an ordinary number.
      // Its text is at most 10 characters long.
      EXPECT_TRUE(std::isfinite(STOF(s)));
      EXPECT_TRUE(std::isfinite(DTOF(d)));
      EXPECT_LE(STOA(s).length(), 10);
      EXPECT_LE(DTOA(d).length(), 10);
    }
  }
}

TEST_F(Tools, DoubleOutOfLongRangeIsRunTimeError207) {
  EXITPROC = zvtest::report_run_error;
  DOUBLE d = FTOD(2147483648.0);
  // EXPECT_EXIT runs the statement in a child process, so the error ends only the child. The exit
  // procedure set above runs there and writes the code on standard error, where the text is
  // matched.
  EXPECT_EXIT(DTOL(d), ::testing::ExitedWithCode(207), "RUNERR 207");
  DOUBLE garbage{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  EXPECT_EXIT(DTOL(garbage), ::testing::ExitedWithCode(207), "RUNERR 207");
  // The range is not symmetric: 2147483648 is one too many, but its negative still fits.
  EXPECT_EQ(DTOL(FTOD(-2147483648.0)), -2147483647 - 1);
}

TEST_F(Tools, ClampedDoubleToLongEndsAtTheRange) {
  struct { DOUBLE d; int32_t v; } cases[] = {
      {FTOD(1234.9), 1234},
      {FTOD(-7.9), -7},
      {FTOD(2147483647.0), INT32_MAX},
      {FTOD(2147483648.0), INT32_MAX},
      {FTOD(3e9), INT32_MAX},
      {FTOD(-2147483648.0), INT32_MIN},
      {FTOD(-2147483649.0), INT32_MIN},
      {FTOD(-1e15), INT32_MIN},
      {DOUBLE{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}}, INT32_MAX},
      {DOUBLE{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, INT32_MIN},
  };
  // Inside the range the fraction is dropped as in DTOL. Beyond it the nearest end is returned
  // where DTOL would stop the program, so 3e9 gives INT32_MAX.
  for (auto& c : cases) EXPECT_EQ(DTOL_CLAMPED(c.d), c.v) << DTOF(c.d);
}

TEST_F(Tools, PathsAndNames) {
  struct { const char* dir; const char* name; const char* path; } cases[] = {
    {"c:\\pcb", "pcboard.dat", "C:\\PCB\\PCBOARD.DAT"},
    {"c:\\pcb\\", "pcboard.dat", "C:\\PCB\\PCBOARD.DAT"},
    {"", "pcboard.dat", "\\PCBOARD.DAT"},
    {"C:\\\xE9t\xE9", "x", "C:\\\xE9T\xE9\\X"},   // only a to z change case
  };
  for (auto& c : cases) {
    FILENAMES p;
    // A backslash is put in only if the directory does not end with one. An empty directory does
    // not end with one either, so the result then starts at the root.
    CONS_PATH(p, c.dir, c.name);
    EXPECT_EQ(p, c.path) << c.dir;
  }
  std::string dir = "C:\\" + std::string(45, 'a');   // 48 characters
  FILENAMES p;
  CONS_PATH(p, FILENAMES(dir), "name.ext");
  // The 48 characters and the backslash make 49, which leaves room for just the first letter of
  // the name.
  EXPECT_EQ(p, "C:\\" + std::string(45, 'A') + "\\N");   // cut to 50
  p = "c:\\pcb";
  CONS_PATH(p, p, "users");   // the result may be one of the parts
  EXPECT_EQ(p, "C:\\PCB\\USERS");
  FILENAMES r;
  // The extension brings its own dot, and the directory here already ends with a backslash.
  CONS_NAME(r, "c:\\node1\\", "pcb", ".sys");
  EXPECT_EQ(r, "C:\\NODE1\\PCB.SYS");
}

TEST_F(Tools, BlanksCaseAndJustification) {
  LONGSTRING s = "  line \t\r\n";
  DELETE_TRAILING_SPACES(s);
  EXPECT_EQ(s, "  line");
  DELETE_LEADING_SPACES(s);
  EXPECT_EQ(s, "line");
  LONGSTRING blank = " \x01\x1F ";
  // Blanks and all control codes below them count as trailing space, so a string made up of these
  // alone becomes empty.
  DELETE_TRAILING_SPACES(blank);
  EXPECT_EQ(blank, "");
  STRING20 u = "abc xyz \x81\xE9{}";
  STOUPPER(u);
  EXPECT_EQ(u, "ABC XYZ \x81\xE9{}");

  struct { const char* s; int w; std::string r; } just[] = {
    {"ABC", 5, "ABC  "}, {"ABCDEF", 3, "ABC"}, {"X", 100, "X" + std::string(79, ' ')},
    {"ABC", 0, ""}, {"ABC", -4, ""},
  };
  // The width is held between 0 and 80: 100 gives the X and 79 blanks, and a negative width gives
  // an empty string. Text longer than the width is cut on the right.
  for (auto& c : just) EXPECT_EQ(LJUST(c.s, int16_t(c.w)), c.r) << c.s << " " << c.w;
  EXPECT_TRUE(GETFLAG(0x06, 0x02));
  EXPECT_FALSE(GETFLAG(0x06, 0x09));
}

TEST_F(Tools, ControlBytesInANameBecomeBlanks) {
  struct { std::string in, out; } cases[] = {
    {"X\n9999\n0\nFORGED TOP", "X 9999 0 FORGED TOP"},
    {std::string("A\0B\x01\x1F\x7F", 6), "A B   "},
    {"\r\n", "  "},
    // blank, printable ASCII and the high half stay as they are
    {" ~ \x80\x81\xE9\xFF", " ~ \x80\x81\xE9\xFF"},
  };
  for (auto& c : cases) {
    STRING30 s = c.in;
    // Each control byte, 0x7F and NUL included, is replaced by one blank, so the length and the
    // place of the other characters stay the same. The fixed 25-character field is treated alike,
    // with its blank padding kept.
    BLANK_CONTROLS(s);
    EXPECT_EQ(s.str(), c.out) << c.in;
    EXPECT_EQ(s.length(), int(c.in.size()));
    CHAR25 f;
    f.put(c.in);
    BLANK_CONTROLS(f);
    EXPECT_EQ(f.raw(), c.out + std::string(25 - c.out.size(), ' ')) << c.in;
  }
  // only the string's own characters are touched, never the bytes past its length
  STRING10 cut = "AB";
  cut.ch[3] = '\n';
  BLANK_CONTROLS(cut);
  EXPECT_EQ(cut.ch[2], '\0');
  EXPECT_EQ(cut.ch[3], '\n');
}

TEST_F(Tools, ReplaceStringStopsAfterTenReplacements) {
  struct { std::string line, old, repl, result; } cases[] = {
    {"A", "A", "AA", std::string(11, 'A')},
    {"x@FIRST@y@FIRST@", "@FIRST@", "JOHN", "xJOHNyJOHN"},
    {"nothing here", "@X@", "y", "nothing here"},
    {"abc", "", "zz", "abc"},
    {"a-b-c", "-", "", "abc"},
    {std::string(12, '-'), "-", "+", std::string(10, '+') + "--"},
    {std::string(250, 'a') + "$", "$", "0123456789", std::string(250, 'a') + "01234"},
  };
  for (auto& c : cases) {
    LONGSTRING line(c.line);
    // The limit is what ends the first case, where the replacement contains the searched text:
    // every round adds one A, so ten rounds make eleven. An empty search text changes nothing. In
    // the last case 250 characters leave room for 5 of the 10 digits.
    REPLACE_STRING(line, STRING65(c.old), STRING65(c.repl));
    EXPECT_EQ(line, c.result) << c.line;
  }
}

TEST_F(Tools, EnvironmentOnIsTrueOnlyForOn) {
  struct { const char* value; bool on; } cases[] = {
    {"on", true}, {"On", true}, {"ON", true}, {"ON ", false}, {"OFF", false}, {"", false},
    {nullptr, false},
  };
  for (auto& c : cases) {
    if (c.value) setenv("ZVTESTFLAG", c.value, 1);
    else unsetenv("ZVTESTFLAG");
    // The whole value is compared without regard to case, so a trailing blank already makes it
    // false. An unset variable counts as off.
    EXPECT_EQ(ENVIRONMENT_ON("ZVTESTFLAG"), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(Tools, DatesAndTimesFromTheDosClock) {
  EXPECT_EQ(SYSTEM_DATE(), "03-07-91");
  EXPECT_EQ(SYSTEM_TIME(), "09:05");
  EXPECT_EQ(SYSTEM_DD(), "07");
  EXPECT_EQ(SYSTEM_MM(), "03");
  EXPECT_EQ(SYSTEM_YY(), "91");
  EXPECT_EQ(LGET_TIME(), 9 * 3600 + 5 * 60 + 59);
  EXPECT_EQ(GET_MINS(), 9 * 60 + 5);
  pc_clock_use_manual(PC_DATE{2005, 12, 31, 6}, PC_TIME{23, 59, 58, 47});
  EXPECT_EQ(SYSTEM_DATE(), "12-31-05");
  EXPECT_EQ(SYSTEM_TIME(), "23:59");
  // 23:59:58 is 86398 seconds, and the 47 hundredths add 470 ms.
  EXPECT_EQ(LGET_MS(), 86398470);
  EXPECT_EQ(GET_MINS(), 1439);
}

TEST_F(Tools, DelayGivesTimeAwayAndEndsAtMidnight) {
  EXPECT_EQ(TASKER, UNKNOWN);
  int32_t start = LGET_MS();
  DELAY(0);
  EXPECT_GT(LGET_MS(), start);   // at least one turn
  EXPECT_EQ(TASKER, TASKVIEW);   // this host answers with the TopView interface
  EXPECT_FALSE(DIRECTVIDEO);     // so the console's fast output path is off
  // The switch is put back by hand because the first DELAY cleared it. If the detection ran again
  // in GIVE_UP_TIME, it would be cleared once more.
  DIRECTVIDEO = true;
  start = LGET_MS();
  GIVE_UP_TIME();   // detection runs once; each call is one pause
  EXPECT_TRUE(DIRECTVIDEO);
  EXPECT_GT(LGET_MS(), start);

  start = LGET_MS();
  DELAY(2000);
  EXPECT_GE(LGET_MS() - start, 2000);
  EXPECT_LE(LGET_MS() - start, 2000 + 2 * 55);

  pc_clock_use_manual(PC_DATE{1991, 3, 7, 4}, PC_TIME{23, 59, 59, 0});
  // The end of the wait lies in the next day, and the return to zero at midnight has to end it.
  DELAY(5000);
  EXPECT_LT(LGET_MS(), 5000);
}

TEST_F(Tools, HeapStringsKeepTheirExactLength) {
  VARSTRING v = nullptr;
  RELEASESTR(v);   // null is accepted
  EXPECT_EQ(v, nullptr);
  VAPPENDS(v, "C:\\PCB\\");
  EXPECT_EQ(VSTR(v), "C:\\PCB\\");
  int32_t before = MemAvail();
  VAPPENDS(v, "CALLER1");
  EXPECT_EQ(VSTR(v), "C:\\PCB\\CALLER1");
  // The length is stored in front of the characters and again behind them, so a string of n
  // characters takes n + 2 bytes. That puts the second copy of 14 at index 15.
  EXPECT_EQ(before - MemAvail(), 7);   // exactly the 7 added characters more
  EXPECT_EQ(v[0], 14);
  EXPECT_EQ(v[15], 14);
  SAVESTR(v, "");
  EXPECT_EQ(VSTR(v), "");
  SAVESTR(v, LONGSTRING(std::string(255, 'z')));
  // The string is already at its limit of 255, so the added text is dropped.
  VAPPENDS(v, "more");
  EXPECT_EQ(VSTR(v).length(), 255);
  RELEASESTR(v);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(console(), "");
}

TEST_F(Tools, HeapStringChangedInPlaceIsRunTimeError200) {
  EXITPROC = zvtest::report_run_error;
  VARSTRING v = nullptr;
  SAVESTR(v, "ABCDEF");
  v[0] = 4;   // shortened in place
  // The release looks for the second length where the first one says it should be. With 4 in front
  // that is v[5], which holds the letter E, so the two differ and the program stops.
  EXPECT_EXIT(RELEASESTR(v), ::testing::ExitedWithCode(200), "RUNERR 200");
  v[0] = 200;   // lengthened in place: the check must not read past the block
  EXPECT_EXIT(RELEASESTR(v), ::testing::ExitedWithCode(200), "RUNERR 200");
  // The releases above ran in child processes, so the block still exists here. The true length has
  // to be back before it can be freed.
  v[0] = 6;
  RELEASESTR(v);
  EXPECT_EQ(v, nullptr);
}

TEST_F(Tools, HeapShortageWarnsThenOverflowIsFatal) {
  setenv("DOS_HEAP", "1", 1);   // a 1 KB heap
  // The heap is set up again so that the small size applies before the first string is saved.
  INIT_HEAP();
  VARSTRING a = nullptr, b = nullptr, c = nullptr;
  SAVESTR(a, LONGSTRING(std::string(255, 'a')));
  SAVESTR(b, LONGSTRING(std::string(255, 'b')));
  SAVESTR(c, LONGSTRING(std::string(255, 'c')));
  EXPECT_EQ(console(), "");
  VARSTRING d = nullptr;
  SAVESTR(d, LONGSTRING(std::string(200, 'd')));   // 257 left: under 200 + 100
  EXPECT_EQ(console(), "out of heap, savestr: [" + std::string(200, 'd') + "]\r\n");
  // The warning does not refuse the request: the string is stored in full. Only a request that no
  // longer fits, as with e below, ends the program with error 203.
  EXPECT_EQ(VSTR(d).length(), 200);
  EXITPROC = zvtest::report_run_error;
  VARSTRING e = nullptr;
  EXPECT_EXIT(SAVESTR(e, LONGSTRING(std::string(100, 'e'))), ::testing::ExitedWithCode(203),
              "RUNERR 203");
  // The environment outlives the test, and a size left there would apply to heaps set up later.
  unsetenv("DOS_HEAP");
}

}  // namespace
