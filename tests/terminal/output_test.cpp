// The output path: what the caller receives, what the sysop's screen shows, what the capture
// file records, and the keys the sysop types while output runs.
#include "terminal/output.h"

#include "term_harness.h"

namespace {

class Output : public TermTest {};

TEST_F(Output, TextNearTheBottomEdgeIsSplitAtTheRightEdge) {
  struct Case { int row; const char* pieces; };
  const Case cases[] = {
      // in the last three rows of the window: 10 characters to the edge, the 11th, the rest
      {23, "@@ABCDEFGHIJ\r\nK@@LMNOPQRST\r\n"},
      {21, "@@ABCDEFGHIJ\r\nK@@LMNOPQRST\r\n"},
      // higher up the text goes in one piece
      {20, "@@ABCDEFGHIJKLMNOPQRST\r\n"},
      {5, "@@ABCDEFGHIJKLMNOPQRST\r\n"},
  };
  setenv("CAP", "ON", 1);
  remote();
  capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    INIT_VIDEO();
    GOTOXY(70, uint8_t(c.row));
    DISP("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(received(), "ABCDEFGHIJKLMNOPQRST") << "the caller gets the same bytes";
    EXPECT_EQ(captured(), c.pieces);
    EXPECT_EQ(row(c.row).substr(69), "ABCDEFGHIJK");
    EXPECT_EQ(row(c.row + 1), "LMNOPQRST");
  }
}

TEST_F(Output, OnlyTheFirst240CharactersAreShown) {
  remote();
  capture();
  std::string s;
  for (int i = 0; i < 300; i++) s += char('A' + i % 26);
  DISP(s);
  EXPECT_EQ(received(), s.substr(0, 240));
  EXPECT_EQ(captured(), s.substr(0, 240));
  EXPECT_EQ(CURRENT_LINE.str(), s.substr(0, 240));
  EXPECT_EQ(row(1) + row(2) + row(3) + row(4), s.substr(0, 240));
}

TEST_F(Output, TextsAroundTheCutAt240) {
  struct Case { int length; char first; const char* alarm; int local; };
  const Case cases[] = {
      {239, 'A', "-1", 239}, {240, 'A', "-1", 240}, {241, 'A', "-1", 240}, {255, 'A', "-1", 240},
      {256, 'A', "-1", 240}, {1000, 'A', "-1", 240},
      // a bell the sysop does not hear is taken off the local copy of the 240 only
      {241, '\a', " 0", 239}, {240, '\a', " 0", 239}, {241, '\a', "-1", 240},
  };
  remote();
  capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << int(c.first));
    INIT_VIDEO();
    CURRENT_LINE.clear();
    PCBSYS.ALARM.put(c.alarm);
    std::string s(1, c.first);
    for (int i = 1; i < c.length; i++) s += char('a' + i % 26);
    DISP(s);
    std::string shown = s.substr(0, 240);
    EXPECT_EQ(received(), shown);
    EXPECT_EQ(captured(), shown);
    EXPECT_EQ(CURRENT_LINE.str(), shown.substr(shown.size() - size_t(c.local)));
    EXPECT_EQ(row(1) + row(2) + row(3) + row(4), shown.substr(c.first == '\a' ? 1 : 0));
  }
}

TEST_F(Output, TheTextIsShownAsItWasWhenDispWasCalled) {
  // Texts that live in what DISP itself changes on the way: the type-ahead a sysop key goes
  // to, the type-ahead the sysop's Ctrl-K empties, the local line a CR empties.
  remote();
  PENDING_KEYS = "ab";
  sysop_types('z');
  DISP(PENDING_KEYS.sv());
  EXPECT_EQ(received(), "ab");
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(PENDING_KEYS.str(), "abz");

  INIT_VIDEO();
  CURRENT_LINE.clear();
  PENDING_KEYS = "cd";
  sysop_types(11);
  DISP(PENDING_KEYS.sv());
  EXPECT_EQ(received(), "cd");
  EXPECT_EQ(row(1), "cd");
  EXPECT_EQ(PENDING_KEYS.str(), "");
  EXPECT_EQ(LINENUM, 9000);
  // the abort shows first, and a Ctrl-K the sysop types meanwhile empties the type-ahead:
  // the text after it is still the one passed
  PENDING_KEYS = "ef";
  sysop_types(11);
  DISP(PENDING_KEYS.sv());
  EXPECT_EQ(received(), "^K\r\nef");
  EXPECT_EQ(PENDING_KEYS.str(), "");
  LINENUM = 0;

  INIT_VIDEO();
  CURRENT_LINE = "xyz";
  DISP("\rold");
  CURRENT_LINE = "\rline";
  DISP(CURRENT_LINE.sv());
  EXPECT_EQ(received(), "\rold\rline");
  EXPECT_EQ(row(1), "line");
  EXPECT_EQ(CURRENT_LINE.str(), "");
  CURRENT_LINE = "more";
  DISP(CURRENT_LINE.sv());
  EXPECT_EQ(received(), "more");
  EXPECT_EQ(row(1), "linemore");
  EXPECT_EQ(CURRENT_LINE.str(), "moremore");

  // split at the right edge near the bottom, the text being the local line
  INIT_VIDEO();
  GOTOXY(70, 23);
  CURRENT_LINE = "ABCDEFGHIJKLMNOPQRST";
  DISP(CURRENT_LINE.sv());
  EXPECT_EQ(received(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(row(23).substr(69), "ABCDEFGHIJK");
  EXPECT_EQ(row(24), "LMNOPQRST");
}

TEST_F(Output, LocalEchoOfControlCharacters) {
  struct Case {
    const char* text;
    const char* alarm;
    int bells;
    const char* current_line;  // after "pre" was shown
    const char* row1;
    const char* row2;
    int cursor_x, cursor_y;
  };
  const Case cases[] = {
      {"\a", " 0", 0, "pre", "pre", "", 4, 1},   // alarm off: the caller's bell only
      {"\a", "-1", 1, "pre\a", "pre", "", 4, 1},
      {"\nabc", "-1", 0, "pre", "pre", "", 4, 2},  // only the line feed is echoed
      {"\rabc", "-1", 0, "", "abc", "", 4, 1},     // a CR starts the line afresh
      {"xyz", "-1", 0, "prexyz", "prexyz", "", 7, 1},
  };
  remote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    INIT_VIDEO();
    VIDEO_PENDING_BELLS = 0;
    CURRENT_LINE.clear();
    PCBSYS.ALARM.put(c.alarm);
    DISP("pre");
    received();
    DISP(c.text);
    EXPECT_EQ(received(), c.text) << "the caller always gets the whole text";
    EXPECT_EQ(VIDEO_PENDING_BELLS, c.bells);
    EXPECT_EQ(CURRENT_LINE.str(), c.current_line);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_EQ(row(2), c.row2);
    EXPECT_EQ(WHEREX(), c.cursor_x);
    EXPECT_EQ(WHEREY(), c.cursor_y);
  }
}

TEST_F(Output, CaptureFileForms) {
  struct Case { bool cap; const char* text; const char* file; };
  const Case cases[] = {
      {true, "ab", "ab"},
      {true, "abc", "@@abc\r\n"},
      {true, "", ""},
      {false, "abc", "abc"},
      {false, "a\r\nb", "a\r\nb"},
  };
  capture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.cap)
      setenv("CAP", "ON", 1);
    else
      unsetenv("CAP");
    DISP(c.text);
    EXPECT_EQ(captured(), c.file);
  }
}

TEST_F(Output, DisplayOffSendsToTheCallerOnly) {
  remote();
  PCBSYS.DISPLAY.put(" 0");
  DISP("hello");
  EXPECT_EQ(received(), "hello");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(CURRENT_LINE.str(), "") << "the local line is what the screen shows";
}

TEST_F(Output, CtrlKFromTheCallerShowsOnTheNextOutput) {
  remote(true);
  DISP("one");
  received();
  PENDING_KEYS = "xy";
  caller_types("\x0b");
  RECEIVE_READY();  // the UART interrupt runs on this poll
  ASSERT_EQ(LINENUM, 9000);
  EXPECT_EQ(PENDING_KEYS.str(), "");
  DISP("two");
  EXPECT_EQ(received(), "^K\r\ntwo");
  EXPECT_EQ(LINENUM, 2000);
  EXPECT_EQ(row(1), "one^K");
  EXPECT_EQ(row(2), "two");
}

TEST_F(Output, SysopKeysTypedDuringOutput) {
  // One key per DISP: ordinary keys wait in the type-ahead, 227 is thrown away, Ctrl-K aborts.
  sysop_types('a');
  sysop_types(CARRIER_LOST);
  sysop_types('b');
  sysop_types(11);
  DISP("");
  EXPECT_EQ(PENDING_KEYS.str(), "a");
  DISP("x");
  EXPECT_EQ(PENDING_KEYS.str(), "a");
  DISP("x");
  EXPECT_EQ(PENDING_KEYS.str(), "ab");
  EXPECT_EQ(LINENUM, 0);
  DISP("x");
  EXPECT_EQ(LINENUM, 9000);
  EXPECT_EQ(PENDING_KEYS.str(), "") << "the abort empties the type-ahead";
  EXPECT_EQ(pc_keyboard_count(), 0);
}

TEST_F(Output, ExtendedSysopKeyDuringOutput) {
  // With function keys off the 0 and its scan code queue up as two keys.
  PROCESS_FKEYS = false;
  sysop_types(0, 59);
  DISP("x");
  DISP("x");
  EXPECT_EQ(PENDING_KEYS.str(), std::string("\0;", 2));
  // With them on the scan code is handed to the sysop's key handler, nothing is queued.
  PENDING_KEYS.clear();
  PROCESS_FKEYS = true;
  sysop_types(0, 0x3B);
  DISP("x");
  EXPECT_EQ(PENDING_KEYS.str(), "");
  EXPECT_FALSE(KEYPRESSED()) << "the scan code was taken";
}

TEST_F(Output, AKeyFindingTheTypeAheadFullIsDropped) {
  PENDING_KEYS = std::string_view(std::string(128, 'k'));
  sysop_types('z');
  DISP("x");
  EXPECT_EQ(PENDING_KEYS.str(), std::string(128, 'k'));
  EXPECT_FALSE(KEYPRESSED());
}

TEST_F(Output, NewlineAfterCarrierLossMarksTheCallerGoneFirst) {
  remote();
  OPTION = 'N';
  capture();
  mem_line_set_carrier(line, false);
  NEWLINE();
  EXPECT_TRUE(DUMP_USER);
  EXPECT_EQ(captured(), "\r\nCarrier Lost ...\r\n\r\n");
  EXPECT_EQ(LINENUM, 3);
}

TEST_F(Output, NewlineCountsLinesAndSendsCrLf) {
  remote();
  LINENUM = 5;
  DISPLN("abc");
  EXPECT_EQ(received(), "abc\r\n");
  EXPECT_EQ(LINENUM, 6);
  EXPECT_EQ(CURRENT_LINE.str(), "");
  EXPECT_EQ(WHEREX(), 1);
  EXPECT_EQ(WHEREY(), 2);
}

TEST_F(Output, EraseAndRepeatPrompt) {
  remote();
  DISP("Name? ");
  DISP("Bob");
  received();
  ERASE_PROMPT(3);  // plain: CR, the prompt and the typed text blanked, CR
  EXPECT_EQ(received(), "\r" + std::string(3 + 9, ' ') + "\r");
  EXPECT_EQ(row(1), "");

  GRAPHICS = true;
  DISP("Name? ");
  received();
  ERASE_PROMPT(3);
  EXPECT_EQ(received(), "\r\x1b[K\x1b[0m");

  PREV_PROMPT = "Again: ";
  PENDING_KEYS = "q";
  LINENUM = 17;
  REPEAT_PROMPT();
  EXPECT_EQ(received(), "\rAgain: ");
  EXPECT_EQ(LINENUM, 1);
  EXPECT_EQ(PENDING_KEYS.str(), "");
  EXPECT_EQ(CURRENT_LINE.str(), "Again: ");
}

TEST_F(Output, APlacementOrAClearStartsTheLocalLineAnew) {
  // The line keeps what was echoed since the last CR, but a cursor placement or a clear ends
  // it: from there on it holds the placement (a clear: the home position) and what follows.
  struct Case {
    std::vector<std::string> texts;
    std::string line;
  };
  const Case cases[] = {
      {{"Name? ", "Bob"}, "Name? Bob"},
      {{"\x1b[2J\x1b[1;1H\x1b[1;34mLOGO", "\x1b[5;1Hrow five"}, "\x1b[5;1Hrow five"},
      {{"abc\x1b[2J", "xyz"}, "\x1b[Hxyz"},
      {{"\x1b[2;60f", "\x1b[0;35m"}, "\x1b[2;60f\x1b[0;35m"},
      {{"left\x1b[3Cright\x1b[K"}, "left\x1b[3Cright\x1b[K"},  // moves along the row keep it
      {{"a\x1b[10;5Hb\x1b[2Jc\x1b[7;7fd"}, "\x1b[7;7fd"},      // the last one counts
      {{"\r\x1b[3;3Hx"}, ""},                                   // a CR first: emptied
  };
  for (const Case& c : cases) {
    SetUp();
    for (const std::string& t : c.texts) DISP(t);
    EXPECT_EQ(CURRENT_LINE.str(), c.line) << c.texts[0];
  }
}

TEST_F(Output, APositionedPromptShownAgainStaysWhereItWas) {
  // A prompt placed on a drawn screen: after an abort it comes back at its place, and nothing
  // drawn before it (a clear-screen least of all) is replayed.
  remote();
  GRAPHICS = true;
  DISP("\x1b[2J\x1b[1;1Hboard row 1");
  DISP("\x1b[2;1Hboard row 2");
  DISP("\x1b[2;60f");
  LONGSTRING answer;
  received();
  FORCE_NEW_PROMPT();
  caller_types("5");
  LINE_INPUT(answer, 1, true, true);
  // The default colour first (the line input's own), then the prompt again and the echo.
  EXPECT_EQ(received(), "\x1b[0m\r\x1b[2;60f\x1b[0m5");
  EXPECT_EQ(answer.str(), "5");
  EXPECT_EQ(row(1), "board row 1");
  EXPECT_EQ(row(2), "board row 2" + std::string(48, ' ') + "5");
  EXPECT_EQ(WHEREX(), 61);
  EXPECT_EQ(WHEREY(), 2);
}

TEST_F(Output, SpacesBeepAndMacros) {
  remote();
  SPACES(3);
  SPACE();
  BEEP();
  EXPECT_EQ(received(), "    \a");
  SPACES(255);
  EXPECT_EQ(received(), std::string(240, ' '));
  FIRST_NAME = "BOB";
  PDISPLN("Hi $FIRST$!");
  EXPECT_EQ(received(), "Hi BOB!\r\n");
}

TEST_F(Output, CursorInTheStatusRowsGoesBackToTheWindow) {
  SCROLL_LINE = 23;
  SETSCROLLPOINT(23);
  STATUS_ACTIVE = true;
  GOTOXY(1, 23);
  STDWRITE("last", 4);
  GOTOXY(1, 24);
  STDWRITE("STATUS", 6);
  GOTOXY(1, 24);
  DISP("hello");
  EXPECT_EQ(row(22), "last") << "the window scrolled by one row";
  EXPECT_EQ(row(23), "hello");
  EXPECT_EQ(row(24), "STATUS") << "the status rows are left alone";
}

TEST_F(Output, PrinterCopy) {
  std::string prn = dir + "/lpt1.out";
  setenv("DOS_LPT1", prn.c_str(), 1);
  INIT_PRINTER();
  PCBSETUP.PRINTER_NUM = 1;
  ALT_P = true;
  DISP("to paper");
  ERASE_PROMPT(0);
  std::ifstream f(prn, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(s.substr(0, 9), "to paper\n");
}

}  // namespace
