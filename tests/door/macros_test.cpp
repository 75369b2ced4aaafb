// Macro expansion (values, order, the ten-replacement rule), the download allowance, the
// 62-character caller-log lines, printing and fixed-field filling.
#include "door/macros.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "fixtures/node_builder.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "pc/time/clock.h"
#include "pc/bios/printer.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"
#include "terminal/output.h"
#include "door/reset.h"
#include "terminal/reset.h"

namespace {

// Drives macro expansion, the caller log, the printer and the download allowance by setting the
// door's global state, calling one routine and comparing the resulting string or file byte for
// byte. SetUp resets that state before each test, stops the clock at a known time and opens a
// capture file, which is how screen output is observed. Log tests must name a log file first,
// since none is configured after the reset. Expansion happens in the log routines before a line is
// padded or cut, so several tests check both together.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class Macros : public ::testing::Test {
 protected:
  node::Dir node_dir;
  std::string dir = node_dir.path;
  void SetUp() override {
    node::start({"NONE", dir.c_str()});
    reset_terminal_state();
    reset_door_state();
    LOCAL = true;
    GRAPHICS = false;
    ALT_P = false;
    PCBSYS.DISPLAY.put(" 0");
    PCBSYS.PRINTER.put(" 0");
    // Expected dates and times rest on this fixed clock: 9:05:59 must show as 09:05, so the
    // seconds are dropped and not rounded.
    pc_clock_use_manual(PC_DATE{1991, 3, 7, 4}, PC_TIME{9, 5, 59, 0});
    JOURNAL_FILE = std::string_view(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    // Without an open capture sent() would return an empty string, and a check that nothing was
    // echoed would prove nothing.
    ASSERT_TRUE(SETDEBUG);
  }
  void TearDown() override {
    CLOSE_CAPTURE();
  }
  // Returns what was displayed since the last call. Closing first puts all output in the file;
  // removing it is needed because OPEN_CAPTURE appends, and old output would come back with the
  // next call.
  std::string sent() {
    CLOSE_CAPTURE();
    std::string s = slurp(dir + "/CAPTURE.OUT");
    std::filesystem::remove(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    return s;
  }
  std::string log_path() { return dir + "/CALLER"; }
  void use_log() { SAVESTR(PCBSETUP.CALLER_PATH, LONGSTRING(log_path())); }
  // PREPARE_LINE edits the string in place, so the text goes through a LONGSTRING and is subject
  // to its 255-character capacity.
  static std::string expand(const std::string& s) {
    LONGSTRING l(s);
    PREPARE_LINE(l);
    return l.str();
  }
};

TEST_F(Macros, EveryTokenGivesItsValue) {
  PAR3 = "three";
  PAR4 = "four";
  // The largest word and, two lines on, a number outside 16 bits show that neither value is
  // narrowed or given a wrong sign.
  PAR5 = 65535;
  PAR6 = 6;
  PAR7 = -70000;
  PAR8 = FTOS(42);
  PCBSYS.CONNECTBPS.put("2400");
  PCBSYS.OPENBPS.put("9600");
  // The channel counts from zero and $N$ from one, so 1 here is expected as "2".
  COM_CHAN = 1;
  RESULT_PATH = "\\$DOOR.RES";
  SYS_DIR = "C:\\PCB";
  FIRST_NAME = "CALLER";
  SCRATCHNAME = "3.ZIP";
  MAILNAME = "3.ZIP";
  // The trailing blank is deliberate: $SYSOP$ must give the name without it.
  SAVESTR(PCBSETUP.SYSOP_NAME, LONGSTRING("THE SYSOP "));
  USERNAME = "CALLER ONE";
  USER.MAILCONF = 7;
  PCBSYS.SMINSLEFT = 44;
  SAVESTR(PCBSETUP.NODE_NUMBER, LONGSTRING("2"));
  SAVESTR(PCBSETUP.SYSTEM_NAME, LONGSTRING("Test Board"));
  PCBSYS.DOWN_LIMIT = 100;
  // A limit of 100 K is 102400 bytes, which leaves 51100. @BYTESLEFT@ counts whole K only: 49 *
  // 1024 = 50176.
  USER.DOWNBYTES = FTOD(51300);
  USER.CITY.put("Springfield, XX");
  USER.BUSPHONE.put("555-0100");
  USER.DOWNTOTAL = FTOD(123456);
  USER.DOWNLOADS = 12;
  USER.EXPDATE.put("910714");
  USER.PHONE.put("555-0199");
  USER.DATE.put("910306");
  USER.TIME.put("21:15");
  USER.TOTAL_CALLS = 99;
  USERLEVEL = 20;
  PCBSYS.TIME_LIMIT = 60;
  // Minutes since midnight: 540 against the clock's 545 gives the 5 expected for @TIMEUSED@.
  PCBSYS.TIME_ON = 9 * 60;
  USER.UPTOTAL = FTOD(2048);
  USER.UPLOADS = 3;

  struct Case { const char* token; const char* value; };
  // Rows must stand in the order of MACRO_TOKENS, because the loop below pairs them by index.
  const Case cases[] = {
      {"$3$", "three"}, {"$4$", "four"}, {"$5W$", "65535"}, {"$6W$", "6"},
      {"$7L$", "-70000"}, {"$8S$", "42"}, {"$C$", "2400"}, {"$B$", "9600"},
      {"$N$", "2"}, {"$R$", "\\$DOOR.RES"}, {"$@$", "@C:\\PCB\\$DOOR.NAM"},
      {"$FIRST$", "CALLER"}, {"$SCRATCH$", "3.ZIP"}, {"$MAIL$", "3.ZIP"},
      {"$SYSOP$", "THE SYSOP"}, {"$NAME$", "CALLER ONE"}, {"$CONF$", "7"}, {"$TIME$", "44"},
      {"$NODE$", "2"}, {"@BOARDNAME@", "Test Board"}, {"@BYTELIMIT@", "102400"},
      {"@BYTESLEFT@", "50176"}, {"@CITY@", "Springfield, XX"}, {"@DATAPHONE@", "555-0100"},
      {"@DAYBYTES@", "51300"}, {"@DLBYTES@", "123456"}, {"@DLFILES@", "12"},
      {"@EXPDATE@", "07-14-91"}, {"@FIRST@", "CALLER"}, {"@HOMEPHONE@", "555-0199"},
      {"@INCONF@", ""}, {"@LASTDATEON@", "03-06-91"}, {"@LASTTIMEON@", "21:15"},
      {"@NUMCALLS@", "{numcalls}"}, {"@NUMTIMESON@", "99"}, {"@SECURITY@", "20"},
      {"@SYSDATE@", "03-07-91"}, {"@SYSTIME@", "09:05"}, {"@TIMELEFT@", "44"},
      {"@TIMELIMIT@", "60"}, {"@TIMEUSED@", "5"}, {"@UPBYTES@", "2048"}, {"@UPFILES@", "3"},
      {"@USER@", "CALLER ONE"},
  };
  // A token added to the table without a row here stops the build, and the loop cannot run past
  // the end of cases.
  static_assert(sizeof cases / sizeof cases[0] == MACRO_COUNT);
  for (int i = 0; i < MACRO_COUNT; i++) {
    // Order is behaviour, not layout: it decides which tokens inside a value are themselves
    // expanded.
    EXPECT_STREQ(MACRO_TOKENS[i], cases[i].token) << "table order at " << i + 1;
    // The brackets show that the text on both sides survives, and make an empty value such as
    // @INCONF@ visible as "[]".
    EXPECT_EQ(expand(std::string("[") + cases[i].token + "]"), std::string("[") + cases[i].value + "]")
        << cases[i].token;
  }
}

TEST_F(Macros, ReplacementRules) {
  FIRST_NAME = "CALLER";
  COM_CHAN = 0;
  EXPECT_EQ(expand("Thanks $FIRST$"), "Thanks CALLER");
  EXPECT_EQ(expand("$FIRST$ and $FIRST$"), "CALLER and CALLER");
  EXPECT_EQ(expand("$first$ stays"), "$first$ stays") << "tokens are case-sensitive";
  std::string eleven;
  // Each $N$ becomes a single 1, so the replacements can be counted in the result.
  for (int i = 0; i < 11; i++) eleven += "$N$";
  EXPECT_EQ(expand(eleven), "1111111111$N$") << "at most ten replacements per token";
  EXPECT_EQ(expand("a $ b @ c   "), "a $ b @ c   ");
  EXPECT_EQ(expand("@INCONF@x@NUMCALLS@"), "x{numcalls}");
  SAVESTR(PCBSETUP.SYSTEM_NAME, LONGSTRING(std::string(100, 'b')));
  EXPECT_EQ(expand("<@BOARDNAME@>"), "<" + std::string(65, 'b') + ">") << "values are cut to 65";
}

TEST_F(Macros, LineWithoutMarkersIsLeftExactlyAsItWas) {
  LONGSTRING l("plain text   \r");
  PREPARE_LINE(l);
  EXPECT_EQ(l.str(), "plain text   \r");
}

TEST_F(Macros, ValuesAreExpandedAgainOnlyByLaterTokens) {
  USERNAME = "SOMEONE";
  PAR3 = "@USER@";        // token 44 comes later: expanded
  FIRST_NAME = "$3$";     // token 1 came earlier: stays
  EXPECT_EQ(expand("$3$"), "SOMEONE");
  EXPECT_EQ(expand("$FIRST$"), "$3$");
}

TEST_F(Macros, ExpandedLineKeepsTheCapacityOfItsString) {
  PAR3 = std::string_view(std::string(60, 'x'));
  LONGSTRING l;
  // Ten values of 60 characters would make 600, so the line fills up at 255.
  for (int i = 0; i < 10; i++) l += "$3$";
  PREPARE_LINE(l);
  EXPECT_EQ(l.str(), std::string(255, 'x'));
  // The value alone is longer than the string: 18 of its characters fit after "ab", and the
  // trailing "cd" is pushed off.
  STRING20 small("ab$3$cd");
  PREPARE_LINE(small);
  EXPECT_EQ(small.str(), "ab" + std::string(18, 'x'));
}

TEST_F(Macros, DownloadAllowance) {
  // The allowance is (limit + earned) K less the bytes taken today, in whole K and held within 0
  // to 65535. The third row: 150 * 1024 - 51300 = 102300 bytes, which is 99 K.
  struct Case { int16_t limit; uint16_t earned; double bytes; uint16_t k; };
  const Case cases[] = {
      {100, 0, 51300, 49},      // 51100 bytes left: 49 whole K
      {100, 0, 200000, 0},      // beyond the limit
      {100, 50, 51300, 99},
      {0, 0, 0, 0},
      {32767, 65535, 0, 65535},  // more than a word holds
      {100, 0, 3e9, 0},          // past the 32-bit range: nothing left, no run-time error
      {100, 0, -3e9, 65535},
  };
  for (const Case& c : cases) {
    PCBSYS.DOWN_LIMIT = c.limit;
    USER.EARNED_K = c.earned;
    USER.DOWNBYTES = FTOD(c.bytes);
    EXPECT_EQ(DOWNLOAD_K_ALLOWED(), c.k) << c.limit << "+" << c.earned << " - " << c.bytes;
  }
  PCBSYS.DOWN_LIMIT = 100;
  USER.EARNED_K = 0;
  // More taken than allowed must read as 0, not as a negative number.
  USER.DOWNBYTES = FTOD(200000);
  EXPECT_EQ(expand("@BYTESLEFT@"), "0");
}

TEST_F(Macros, CallerLogLinesAreExactly62CharactersAndCrLf) {
  use_log();
  std::string seventy(70, 'a');
  // Running letters, unlike one repeated character, show which 62 of the 70 were kept.
  for (int i = 0; i < 70; i++) seventy[size_t(i)] = char('A' + i % 26);
  MAKE_RAW_LOG_ENTRY(seventy);
  MAKE_RAW_LOG_ENTRY("short");
  // MAKE_LOG_ENTRY indents by six blanks that count towards the 62, so only 56 of the 60 letters
  // fit. The raw entries have no indent.
  MAKE_LOG_ENTRY(std::string(60, 'z'), false);
  MAKE_RAW_LOG_ENTRY(ALL_STARS);
  std::string expected = seventy.substr(0, 62) + "\r\n" + "short" + std::string(57, ' ') + "\r\n" +
                         std::string(6, ' ') + std::string(56, 'z') + "\r\n" +
                         std::string(62, '*') + "\r\n";
  EXPECT_EQ(slurp(log_path()), expected);
  EXPECT_EQ(slurp(log_path()).size(), 4u * 64);
  EXPECT_EQ(sent(), "") << "no echo asked";
}

TEST_F(Macros, LogTextHasItsMacrosExpandedAndIsAppended) {
  use_log();
  {
    // The inner block closes the stream, so this line is on disk before the log routines append to
    // the file.
    std::ofstream f(log_path(), std::ios::binary);
    f << "EARLIER LINE FROM THE BBS\r\n";
  }
  PAR5 = 17;
  USERNAME = "CALLER ONE";
  MAKE_LOG_ENTRY("Minutes Used: $5W$", false);
  MAKE_RAW_LOG_ENTRY("@SYSDATE@ (@SYSTIME@)  $NAME$ Off Abnormally");
  std::string l1 = "      Minutes Used: 17";
  std::string l2 = "03-07-91 (09:05)  CALLER ONE Off Abnormally";
  EXPECT_EQ(slurp(log_path()), "EARLIER LINE FROM THE BBS\r\n" + l1 + std::string(62 - l1.size(), ' ') +
                                   "\r\n" + l2 + std::string(62 - l2.size(), ' ') + "\r\n");
}

TEST_F(Macros, EchoedEntryIsShownInWhite) {
  use_log();
  GRAPHICS = true;
  FIRST_NAME = "CALLER";
  MAKE_LOG_ENTRY("Bye $FIRST$", true);
  // The echo has the colour code and the expanded text, but neither the indent nor the padding of
  // the logged line.
  EXPECT_EQ(sent(), "\x1b[1;37mBye CALLER\r\n");
  std::string line = "      Bye CALLER";
  EXPECT_EQ(slurp(log_path()), line + std::string(62 - line.size(), ' ') + "\r\n");
}

TEST_F(Macros, UnconfiguredOrUnopenableLogDropsTheLineButStillEchoes) {
  MAKE_LOG_ENTRY("no log yet", true);
  EXPECT_EQ(sent(), "no log yet\r\n");
  // The directory does not exist, so the open fails; the check at the end shows that it is not
  // created either.
  SAVESTR(PCBSETUP.CALLER_PATH, LONGSTRING(dir + "/NO/SUCH/DIR/CALLER"));
  MAKE_LOG_ENTRY("still none", true);
  EXPECT_EQ(sent(), "still none\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/NO"));
}

TEST_F(Macros, PrinterGetsLogLinesWhenTheDropFileSaysSo) {
  std::string lpt = dir + "/LPT1.TXT";
  // Maps the printer to a file, so it has to be set before INIT_PRINTER.
  setenv("DOS_LPT1", lpt.c_str(), 1);
  INIT_PRINTER();
  PCBSETUP.PRINTER_NUM = 1;
  PCBSYS.PRINTER.put("-1");
  use_log();
  MAKE_LOG_ENTRY("printed", false);
  MAKE_RAW_LOG_ENTRY("also");
  PCBSYS.PRINTER.put(" 0");
  MAKE_RAW_LOG_ENTRY("not printed");
  INIT_PRINTER();  // closes the printer file
  // Printed lines keep the indent but are not padded to 62.
  EXPECT_EQ(slurp(lpt), "      printed\r\nalso\r\n");
}

TEST_F(Macros, NoPrinterConfiguredPrintsNothingAndKeepsTheFlag) {
  unsetenv("DOS_LPT1");
  INIT_PRINTER();
  // With no printer number nothing is tried, so nothing can time out and both printing switches
  // stay as they were.
  PCBSETUP.PRINTER_NUM = 0;
  PCBSYS.PRINTER.put("-1");
  ALT_P = true;
  PRINT_TEXT("anything");
  EXPECT_EQ(PCBSYS.PRINTER.raw(), "-1");
  EXPECT_TRUE(ALT_P);
}

TEST_F(Macros, PrinterTimeOutSwitchesPrintingOff) {
  unsetenv("DOS_LPT2");  // unmapped: every character times out
  INIT_PRINTER();
  PCBSETUP.PRINTER_NUM = 2;
  PCBSYS.PRINTER.put("-1");
  ALT_P = true;
  PRINT_TEXT("lost");
  // One failed printing clears both the drop file's flag and ALT_P.
  EXPECT_EQ(PCBSYS.PRINTER.raw(), " 0");
  EXPECT_FALSE(ALT_P);
}

TEST_F(Macros, FillCharsBlanksThenCopies) {
  CHAR25 f;
  // The filler makes every position that FILL_CHARS did not write recognisable.
  std::memset(f.c, '#', sizeof f.c);
  FILL_CHARS(f, "ABC", 25);
  EXPECT_EQ(std::string(f.raw()), "ABC" + std::string(22, ' '));
  std::memset(f.c, '#', sizeof f.c);
  FILL_CHARS(f, "ABCDEFGHIJ", 5);
  EXPECT_EQ(std::string(f.raw()), "ABCDE" + std::string(20, '#')) << "only WIDTH characters touched";
  CHAR5 t;
  // A width of 40 is larger than the field, so the field's own size has to be the limit.
  FILL_CHARS(t, "12:34:56", 40);
  EXPECT_EQ(std::string(t.raw()), "12:34") << "never past the field";
}

}  // namespace
