// PCBOARD.DAT: the values at their fixed lines, the comment shift, what is derived from them,
// damaged files, the scratch names and the typed-character filter.
#include "door/pcbdat.h"

#include <gtest/gtest.h>

#include "door/doorstate.h"
#include "door/pcbfiles.h"
#include "fixtures/node_builder.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"

namespace {

// Tests run the PCBOARD.DAT loader against a file they have just written and compare the globals
// it fills, such as PCBSETUP, COM_CHAN, DOTPAK and ANSI_COLORS. SetUp starts a node on the test's
// own directory, load() writes the built text there and calls LOAD_PCBDAT_FILE. BUILD_SCRATCHNAMES
// derives further names from those globals, so it has to run after the load whose values it should
// reflect.
class PcbDat : public ::testing::Test {
 protected:
  node::Dir dir;
  void SetUp() override {
    // A CAPFILE left in the developer's environment would replace the DEBUG names that
    // BUILD_SCRATCHNAMES is expected to produce.
    unsetenv("CAPFILE");
    node::start({"NONE", dir.path.c_str()});
  }
  void load(const node::PcbDat& dat) {
    dir.write("PCBOARD.DAT", dat.text());
    LOAD_PCBDAT_FILE();
  }
  static std::string S(VARSTRING v) { return PCBSTR(v).str(); }
};

// Every line the door does not use holds a value that would show if it were read in the
// place of a neighbour.
node::PcbDat full_file() {
  node::PcbDat d;
  for (int n = 2; n <= 150; n++) d.set(n, "-1 line " + std::to_string(n));
  d.set(2, "SYSOP NAME").set(5, "-1").set(29, "C:\\PCB\\USERS").set(30, "C:\\PCB\\CALLER");
  d.set(41, "C:\\PCB\\USERNET").set(47, "C:\\PCB\\LOGOFF").set(52, "COM2").set(56, "ATH1");
  // Flags that follow one another alternate: 57 off, 61 on, 71 off, 78 on, 81 off, 82 on. A flag
  // stored in its neighbour's field therefore fails.
  d.set(57, " 0").set(61, "Y").set(71, " 0").set(78, "-1").set(81, "N").set(82, "-1");
  // ".ARCX" is one character longer than DOTPAK keeps, and -12 checks that the sign survives.
  d.set(89, "5").set(90, " 0").set(91, "3").set(93, "-12").set(94, "BOARD NAME").set(96, ".ARCX");
  for (int i = 0; i < 10; i++) d.set(97 + i, "MACRO " + std::to_string(i + 1));
  d.set(110, "33").set(111, "0").set(112, "-1").set(113, "23:45:99").set(114, "7");
  d.set(116, " 0").set(119, "2");
  return d;
}

TEST_F(PcbDat, ValuesAtTheirLines) {
  load(full_file());
  EXPECT_EQ(S(PCBSETUP.SYSOP_NAME), "SYSOP NAME");
  EXPECT_TRUE(PCBSETUP.LOCAL_GRAPHICS);
  EXPECT_EQ(S(PCBSETUP.USERS_PATH), "C:\\PCB\\USERS");
  EXPECT_EQ(S(PCBSETUP.CALLER_PATH), "C:\\PCB\\CALLER");
  EXPECT_EQ(S(PCBSETUP.USERNET_PATH), "C:\\PCB\\USERNET");
  EXPECT_EQ(S(PCBSETUP.LOGOFF_PATH), "C:\\PCB\\LOGOFF");
  // The channel counts from zero, so COM2 becomes 1.
  EXPECT_EQ(COM_CHAN, 1);
  EXPECT_EQ(S(PCBSETUP.MODEM_OFFHOOK), "ATH1");
  EXPECT_FALSE(PCBSETUP.DISABLE_CTS_CHECK);
  EXPECT_TRUE(PCBSETUP.RECYCLE_OFFHOOK);
  EXPECT_FALSE(PCBSETUP.DISABLE_FILTER);
  EXPECT_TRUE(PCBSETUP.DOS_RECYCLE);
  EXPECT_FALSE(PCBSETUP.SUBSCRIPTION_MODE);
  EXPECT_TRUE(PCBSETUP.ALLOW_ESC_CODES);
  EXPECT_EQ(PCBSETUP.TIMEOUT_MINUTES, 5);
  EXPECT_FALSE(PCBSETUP.UNDER_NETWORK);
  EXPECT_EQ(S(PCBSETUP.NODE_NUMBER), "3");
  EXPECT_EQ(PCBSETUP.CHAT_DELAY, -12);
  EXPECT_EQ(S(PCBSETUP.SYSTEM_NAME), "BOARD NAME");
  EXPECT_EQ(DOTPAK.str(), ".ARC");
  for (int i = 0; i < 10; i++) EXPECT_EQ(S(PCBSETUP.MACRO_STRING[i]), "MACRO " + std::to_string(i + 1));
  EXPECT_EQ(S(PCBSETUP.ANSI_COLOR), "33");
  EXPECT_EQ(S(PCBSETUP.ANSI_INTENSITY), "0");
  EXPECT_EQ(ANSI_COLORS[0].str(), "0;33");
  EXPECT_TRUE(PCBSETUP.EVENT_ACTIVE);
  // The time keeps seven characters, so "23:45:99" loses its last digit.
  EXPECT_EQ(PCBSETUP.EVENT_TIME.str(), "23:45:9");
  EXPECT_EQ(PCBSETUP.EVENT_BUFFER, 7);
  EXPECT_FALSE(PCBSETUP.SLIDE_EVENT);
  EXPECT_EQ(PCBSETUP.PRINTER_NUM, 2);
  EXPECT_EQ(node::screen_now().find("Warning"), std::string::npos);
}

TEST_F(PcbDat, CommentLineInASkipPlaceShiftsEveryLaterValue) {
  node::PcbDat d = full_file();
  d.set(3, "# a comment").set(5, " 0").set(6, "-1").set(30, "C:\\PCB\\USERS30").set(31, "C:\\PCB\\CALLER31");
  load(d);
  // The skip reader passed over line 3 and took line 4; line 5's flag came from line 6.
  EXPECT_TRUE(PCBSETUP.LOCAL_GRAPHICS);
  EXPECT_EQ(S(PCBSETUP.USERS_PATH), "C:\\PCB\\USERS30");
  EXPECT_EQ(S(PCBSETUP.CALLER_PATH), "C:\\PCB\\CALLER31");
  EXPECT_EQ(S(PCBSETUP.SYSTEM_NAME), "-1 line 95");
}

TEST_F(PcbDat, SerialPortLine) {
  const struct {
    const char* line;
    int16_t chan;
  } cases[] = {{"COM1", 0}, {"COM2", 1}, {"com2", 1}, {"COM4:", 3}, {"NONE", -1},
               {"CO", -1},  {"", -1},    {"COM", -1}, {"COM0", -1}, {"COM ", -1}};
  for (const auto& c : cases) {
    // 99 is no valid result, so the loader has to store -1 itself for a line it rejects.
    COM_CHAN = 99;
    node::PcbDat d;
    d.set(52, c.line);
    load(d);
    EXPECT_EQ(COM_CHAN, c.chan) << '"' << c.line << '"';
  }
}

TEST_F(PcbDat, DefaultColourText) {
  const struct {
    const char* intensity;
    const char* color;
    const char* text;
  } cases[] = {{"1", "37", "1;37"}, {"0", "36", "0;36"}, {"01", "37;44;5", "01;37;44"}, {"", "", ";"}};
  for (const auto& c : cases) {
    node::PcbDat d;
    d.set(110, c.color).set(111, c.intensity);
    load(d);
    EXPECT_EQ(ANSI_COLORS[0].str(), c.text);
  }
}

TEST_F(PcbDat, OneCallerLogPerNodeOnANetwork) {
  node::PcbDat d;
  d.set(30, "C:\\PCB\\CALLER").set(90, "-1").set(91, "2");
  load(d);
  EXPECT_EQ(S(PCBSETUP.CALLER_PATH), "C:\\PCB\\CALLER2");
  BUILD_SCRATCHNAMES();
  EXPECT_EQ(JOURNAL_FILE.str(), "DEBUG2.OUT");

  // CAPFILE wins over the derived name even while the network flag is on.
  setenv("CAPFILE", "c:\\logs\\node2.cap", 1);
  BUILD_SCRATCHNAMES();
  EXPECT_EQ(JOURNAL_FILE.str(), "c:\\logs\\node2.cap");

  unsetenv("CAPFILE");
  d.set(90, " 0");
  load(d);
  EXPECT_EQ(S(PCBSETUP.CALLER_PATH), "C:\\PCB\\CALLER");
  BUILD_SCRATCHNAMES();
  EXPECT_EQ(JOURNAL_FILE.str(), "DEBUG.OUT");
}

TEST_F(PcbDat, ScratchNames) {
  USER.SCRATCHNUM = 3;
  DOTPAK = ".ZIP";
  BUILD_SCRATCHNAMES();
  EXPECT_EQ(SCRATCHNAME.str(), "3.ZIP");
  EXPECT_EQ(MAILNAME.str(), "3.ZIP");
  EXPECT_EQ(RESULT_PATH.str(), "\\$DOOR.RES");
  // 200 would turn negative in a signed byte; the lower-case extension below checks that the name
  // is put in capitals.
  USER.SCRATCHNUM = 200;
  DOTPAK = ".lzh";
  BUILD_SCRATCHNAMES();
  EXPECT_EQ(SCRATCHNAME.str(), "200.LZH");
}

TEST_F(PcbDat, EvenParityFromTheDropFile) {
  // The parity flag comes from the drop file's field but is set while PCBOARD.DAT loads, so the
  // field must be filled first. The second load shows that the flag is cleared again.
  PCBSYS.GRAPHICS = '7';
  load(node::PcbDat());
  EXPECT_TRUE(EVEN_PARITY);
  PCBSYS.GRAPHICS = 'Y';
  load(node::PcbDat());
  EXPECT_FALSE(EVEN_PARITY);
}

TEST_F(PcbDat, VersionWarning) {
  const struct {
    const char* line;
    bool warned;
  } cases[] = {{"PCBoard Version     14.5", false},
               {"PCBoard Version     15.0", true},
               {"PCBoard Version     1", true},
               {"", true}};
  for (const auto& c : cases) {
    // A warning left on the screen by an earlier case would otherwise be found again.
    CLRSCR();
    node::PcbDat d;
    d.lines[0] = c.line;
    // A value far down the file shows that the warning does not stop the reading.
    d.set(94, "STILL READ");
    load(d);
    EXPECT_EQ(node::screen_now().find("Warning: not tested with this version of PCBoard!") != std::string::npos,
              c.warned)
        << c.line;
    EXPECT_EQ(S(PCBSETUP.SYSTEM_NAME), "STILL READ");
  }
}

TEST_F(PcbDat, ShortEmptyAndBinaryFilesGiveTheEndOfFileValues) {
  const std::string eof(1, '\x1a');
  node::PcbDat d;
  d.lines.resize(28);  // ends before the users path
  // The third string gives its length because it begins with a NUL byte, at which a plain literal
  // would end.
  const std::string files[] = {d.text(), "", std::string("\x00\xff\r\r\n\x1a\x01\x02", 8)};
  for (const std::string& f : files) {
    dir.write("PCBOARD.DAT", f);
    LOAD_PCBDAT_FILE();
    EXPECT_EQ(S(PCBSETUP.USERS_PATH), eof);
    EXPECT_EQ(S(PCBSETUP.SYSTEM_NAME), eof);
    EXPECT_FALSE(PCBSETUP.UNDER_NETWORK);
    EXPECT_FALSE(PCBSETUP.EVENT_ACTIVE);
    EXPECT_EQ(PCBSETUP.TIMEOUT_MINUTES, 0);
    EXPECT_EQ(PCBSETUP.PRINTER_NUM, 0);
    EXPECT_EQ(COM_CHAN, -1);
  }
}

TEST_F(PcbDat, MissingFileIsFatal) {
  // The exit happens in a child process, so the test goes on and can read the error file left in
  // the directory.
  EXPECT_EXIT(LOAD_PCBDAT_FILE(), ::testing::ExitedWithCode(99), "");
  FILENAMES path;
  CONS_PATH(path, SYS_DIR, "PCBOARD.DAT");
  std::string err = dir.read("$door.err");
  EXPECT_NE(err.find(" Error: Can't open: " + path.str() + "\r\n"), std::string::npos) << err;
}

TEST_F(PcbDat, HighAsciiFilter) {
  auto refused = [](int c) {
    return c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 || (c >= 128 && c <= 168) ||
           (c >= 224 && c <= 246) || c >= 251;
  };
  PCBSETUP.DISABLE_FILTER = false;
  for (int c = 0; c < 256; c++) {
    char ch = char(c);
    HIGH_ASCII_FILTER(ch);
    // Plain char may be signed, in which case code 130 would compare as a negative number without
    // the cast.
    EXPECT_EQ((unsigned char)ch, refused(c) ? 0 : c) << "code " << c;
  }
  // Spot checks that the ranges themselves are right: e-acute and the Greek block go, box
  // drawing, backspace, tab, CR and ESC stay.
  for (int c : {130, 224, 246}) EXPECT_TRUE(refused(c)) << c;
  for (int c : {8, 9, 13, 27, 179, 218, 247, 250}) EXPECT_FALSE(refused(c)) << c;

  PCBSETUP.DISABLE_FILTER = true;
  for (int c = 0; c < 256; c++) {
    char ch = char(c);
    HIGH_ASCII_FILTER(ch);
    EXPECT_EQ((unsigned char)ch, c);
  }
}

}  // namespace
