// The input path: where keys come from and in what order, the duties of the key wait (time-out
// beeps, carrier watch, idle code), the line editor, the command line, and the modem line.
#include "terminal/input.h"

#include "term_harness.h"

namespace {

class Input : public TermTest {
 protected:
  int32_t t0 = 0;
  // Holds only within one day, because LGET_TIME starts again from zero at midnight.
  int32_t elapsed() const { return LGET_TIME() - t0; }
  void start_clock() { t0 = LGET_TIME(); }
};

// Searching resumes one character after each hit, so overlapping matches would count too.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST_F(Input, KeySourcesInTheirOrder) {
  remote();
  std::string f = write_file("keys.txt", "b\r\n");
  Assign(ALTI_FD, f);
  Reset(ALTI_FD);
  ALT_I = true;
  // All four sources are filled before the first read, so the order of the results comes from
  // GET_KEY and not from when the keys arrived.
  PENDING_KEYS = "a";
  sysop_types('c');
  caller_types("d");

  struct Step { uint8_t key; KEY_SOURCES source; bool alt_i; };
  const Step steps[] = {
      {'a', USER_KEY, true},  // type-ahead first (the source is left as it was)
      {'b', SYSOP_KEY, true},
      {13, SYSOP_KEY, true},  // line ends of the input file arrive as keys
      {10, SYSOP_KEY, true},  // its last character comes before the file is closed
      {'c', SYSOP_KEY, false},
      {'d', USER_KEY, false},
  };
  // The first step takes type-ahead, which leaves the source alone, so it needs a known value to
  // begin with.
  KEY_SOURCE = USER_KEY;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(GET_KEY(), s.key);
    EXPECT_EQ(KEY_SOURCE, s.source);
    EXPECT_EQ(ALT_I, s.alt_i);
  }
}

TEST_F(Input, ACarrierLostCodeInTheInputFileIsNoKey) {
  // E3 is the code of CARRIER_LOST. Taken from the file as it stands it would look like a hang-up,
  // so it is turned into NO_KEY and the next character follows normally.
  std::string f = write_file("keys.txt", "a\xE3" "b");
  Assign(ALTI_FD, f);
  Reset(ALTI_FD);
  ALT_I = true;
  EXPECT_EQ(GET_KEY(), 'a');
  EXPECT_EQ(GET_KEY(), NO_KEY);
  EXPECT_EQ(GET_KEY(), 'b');
  EXPECT_FALSE(DUMP_USER);
}

TEST_F(Input, SpecialLocalKeys) {
  // The keyboard delivers a function key as 0 followed by its scan code; here 3B, F1.
  sysop_types(0, 0x3B);  // a function key: handled, "no key"
  EXPECT_EQ(GET_KEY(), NO_KEY);
  EXPECT_FALSE(KEYPRESSED());
  sysop_types(CARRIER_LOST);  // never taken for the carrier-lost signal
  EXPECT_EQ(GET_KEY(), NO_KEY);
  // With processing off nothing is intercepted, and the caller of GET_KEY receives both bytes, one
  // per call.
  PROCESS_FKEYS = false;
  sysop_types(0, 0x3B);
  EXPECT_EQ(GET_KEY(), 0);
  EXPECT_EQ(GET_KEY(), 0x3B);
}

TEST_F(Input, AbortedOutputAndAGoneCallerEndTheWaitAtOnce) {
  // Such a high line count marks output as aborted, and the wait answers Ctrl-K without looking
  // for a key.
  LINENUM = 2000;
  EXPECT_EQ(GET_KEY(), CTRL_K);
  LINENUM = 0;
  // DUMP_USER alone ends the wait; this test runs locally, with no carrier involved.
  DUMP_USER = true;
  PENDING_KEYS = "x";
  EXPECT_EQ(GET_KEY(), 'x') << "type-ahead still comes first";
  EXPECT_EQ(GET_KEY(), CARRIER_LOST);
}

TEST_F(Input, KeyboardTimeOutBeepsThenDisconnects) {
  remote();
  PCBSETUP.TIMEOUT_MINUTES = 3;
  capture();
  std::vector<int> beeps;
  start_clock();
  // The hook runs while GET_KEY waits, and taking the output each time lets every bell be dated by
  // the second at which it was sent.
  on_yield = [&] {
    std::string s = mem_line_take(line);
    for (char c : s)
      if (c == '\a') beeps.push_back(int(elapsed()));
  };
  EXPECT_EQ(GET_KEY(), CARRIER_LOST);
  EXPECT_EQ(elapsed(), 180);
  // Bells fall at seconds 2, 30, 55 and 58 of a minute, starting at 115, about a minute before the
  // limit of 180.
  EXPECT_EQ(beeps, (std::vector<int>{115, 118, 122, 150, 175, 178}));
  EXPECT_TRUE(DUMP_USER);
  std::string cap = captured();
  EXPECT_NE(cap.find("\r\nKeyboard Time Expired!\r\n"), std::string::npos) << cap;
}

TEST_F(Input, WithoutTimeOutTheWaitGoesOnAndShowsIdle) {
  remote();
  CURFUN = '5';
  char during = 0;
  int beeps = 0;
  start_clock();
  on_yield = [&] {
    beeps += int(count(mem_line_take(line), "\a"));
    // Sampled during the wait, because the code is put back before GET_KEY returns.
    if (elapsed() == 100) during = CURFUN;
    // The check for unread characters keeps the hook from queueing the key again on every yield.
    if (elapsed() >= 400 && mem_line_unread(line) == 0) caller_types("k");
  };
  EXPECT_EQ(GET_KEY(), 'k');
  EXPECT_GE(elapsed(), 400);
  EXPECT_EQ(during, FUN_IDLE) << "idle shown after 55 seconds";
  EXPECT_EQ(CURFUN, '5') << "the activity code is back once a key came";
  EXPECT_EQ(beeps, 0);
  EXPECT_FALSE(DUMP_USER);
}

TEST_F(Input, StatusRowsAreRedrawnFourTimesAMinuteWhileWaiting) {
  std::vector<int> redrawn;
  start_clock();
  on_yield = [&] {
    if (STATUS_ACTIVE) redrawn.push_back(int(elapsed()));
    // Clearing the flag after each sighting means that finding it set again can only come from a
    // redraw.
    STATUS_ACTIVE = false;
    if (elapsed() >= 125) sysop_types('k');
  };
  EXPECT_EQ(GET_KEY(), 'k');
  // The same four marks in each minute as for the time-out bells, 2, 30, 55 and 58, here with no
  // time-out set.
  EXPECT_EQ(redrawn, (std::vector<int>{2, 30, 55, 58, 62, 90, 115, 118, 122}));
}

TEST_F(Input, IdleCountStartsAgainAtMidnight) {
  // One minute before midnight, so the second count falls back to zero during the wait.
  pc_clock_use_manual({2026, 12, 22, 2}, {23, 59, 0, 0});
  PCBSETUP.TIMEOUT_MINUTES = 3;
  EXPECT_EQ(GET_KEY(), CARRIER_LOST);
  // 60 seconds to midnight, then a fresh 180.
  EXPECT_EQ(LGET_TIME(), 180);
}

TEST_F(Input, ChatNeverTimesOut) {
  PCBSETUP.TIMEOUT_MINUTES = 1;
  CHAT_ACTIVE = true;
  start_clock();
  on_yield = [&] {
    // 300 seconds are five times the limit of one minute, so an ordinary wait would have ended
    // long before.
    if (elapsed() >= 300) sysop_types('q');
  };
  EXPECT_EQ(GET_KEY(), 'q');
  EXPECT_FALSE(DUMP_USER);
}

TEST_F(Input, ASysopKeySavedDuringTheWaitIsReturned) {
  PCBSETUP.TIMEOUT_MINUTES = 1;  // a bound, should the key be missed
  start_clock();
  on_yield = [&] {
    // The key appears after the wait has begun, so looking at the type-ahead only on entry would
    // miss it.
    if (elapsed() == 3 && PENDING_KEYS.empty()) PENDING_KEYS = "z";
  };
  EXPECT_EQ(GET_KEY(), 'z');
  EXPECT_LT(elapsed(), 5);
}

TEST_F(Input, CarrierLoss) {
  struct Case { char option; bool back_after_1s; bool gone; bool logged; };
  const Case cases[] = {
      {'N', true, false, false},  // a drop shorter than 2 seconds is line noise
      {'N', false, true, true},
      {'-', false, true, true},
      {'X', false, true, false},  // gone, but not logged for this option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // SetUp and TearDown are run by hand for each case, inside the pair gtest itself runs, so both
    // must stand being repeated.
    SetUp();
    remote();
    capture();
    OPTION = c.option;
    start_clock();
    on_yield = [&] {
      // The carrier goes at second 5. In the first case it returns at 6, and the key at 10 shows
      // that the wait survived.
      if (elapsed() == 5) mem_line_set_carrier(line, false);
      if (c.back_after_1s && elapsed() == 6) mem_line_set_carrier(line, true);
      if (elapsed() == 10 && mem_line_unread(line) == 0) caller_types("k");
    };
    uint8_t k = GET_KEY();
    // The hook is removed so that a later yield cannot switch the carrier or type a key for the
    // next case.
    on_yield = nullptr;
    EXPECT_EQ(k, c.gone ? CARRIER_LOST : 'k');
    EXPECT_EQ(DUMP_USER, c.gone);
    if (c.gone) {
      // Dropped at 5 and accepted as lost at 7.
      EXPECT_EQ(elapsed(), 7) << "two seconds of grace";
    }
    EXPECT_EQ(captured().find("Carrier Lost ...") != std::string::npos, c.logged);
    CLOSE_CAPTURE();
    TearDown();
  }
}

TEST_F(Input, NoCarrierLossReportWhileLoggingOff) {
  remote();
  PROTOCOL = LOGGING_OFF;
  mem_line_set_carrier(line, false);
  // In this state the check leaves DUMP_USER alone even though the carrier is gone.
  CHECK_CARRIER_LOSS();
  EXPECT_FALSE(DUMP_USER);
  EXPECT_EQ(GET_KEY(), CARRIER_LOST) << "the key wait still ends";
}

// One typed line and its outcome. auto_accept ends the input as soon as max characters are in,
// without Enter; echo false shows dots in place of the characters.
struct EditCase {
  const char* keys;
  int max;
  bool echo;
  bool auto_accept;
  bool esc_allowed;
  const char* line;
  const char* shown;  // what the caller saw
};

TEST_F(Input, LineEditing) {
  // Rubbing out sends backspace, blank, backspace per character, and nothing once the line is
  // empty, so three deletes after "ab" give only two. ESC clears the line in the same way unless
  // it is allowed as a character. TAB fills with blanks to the next multiple of four, 2 to 4 and
  // then 8, but not past max: with nine characters and room for ten it adds one. A key beyond max
  // gets the bell and a mark that is wiped at once.
  const EditCase cases[] = {
      {"abc\r", 10, true, false, false, "abc", "abc"},
      {"\r", 10, true, false, false, "", ""},
      {"ab\bc\r", 10, true, false, false, "ac", "ab\b \bc"},
      {"ab\x7f\x7f\x7f" "c\r", 10, true, false, false, "c", "ab\b \b\b \bc"},
      {"abc\x1b" "d\r", 10, true, false, false, "d", "abc\b \b\b \b\b \bd"},
      {"a\x1b" "\r", 10, true, true, true, "a\x1b", "a\x1b"},  // ESC let through
      {"\t\r", 10, true, false, false, "    ", "    "},
      {"abcdefghi\t\r", 10, true, false, false, "abcdefghi ", "abcdefghi "},
      {"ab\t\t\r", 10, true, false, false, "ab      ", "ab      "},
      {"abcd\r", 3, true, false, false, "abc", "abc\a\x18\b \b"},
      {"xyz", 1, true, true, false, "x", "x"},  // a full line is taken at once
      {"ab\tz", 4, true, true, false, "ab  ", "ab  "},  // so is one a TAB fills
      {"ab\x01" "c\r", 10, true, false, false, "abc", "ab\x18\x18\x18\b\b\b   \b\b\bc"},
      {"a\x82\xe0\xb3\r", 10, true, false, false, "a\xb3", "a\xb3"},  // the filter
      {"pw\r", 10, false, false, false, "pw", ".."},
      {"\n\r", 10, true, false, false, "", ""},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    remote();
    // Has to follow SetUp, which starts every case from fresh settings.
    PCBSETUP.ALLOW_ESC_CODES = c.esc_allowed;
    caller_types(c.keys);
    LONGSTRING l;
    LINE_INPUT(l, int16_t(c.max), c.echo, c.auto_accept);
    EXPECT_EQ(l.str(), c.line);
    EXPECT_EQ(received(), c.shown);
    TearDown();
  }
}

TEST_F(Input, WithTheBiosShowingTheLineTheKeyEchoIsTakenBack) {
  remote();
  BIOS_ECHO = false;
  // Leaves the cursor in column 6, with text to its left that a wrong step back would damage.
  STDWRITE("abcde", 5);
  caller_types("x\b\x01");
  EXPECT_EQ(GET_KEY(), 'x');  // the extension showed "x": BS, space, BS
  // Nothing really showed the "x" in this test, so taking it back removes the "e" instead and the
  // cursor goes from column 6 to 5.
  EXPECT_EQ(row(1), "abcd");
  EXPECT_EQ(WHEREX(), 5);
  EXPECT_EQ(GET_KEY(), 8);  // it moved back for the BS: one space
  EXPECT_EQ(WHEREX(), 6);
  EXPECT_EQ(GET_KEY(), 1);  // other control keys are left alone
  EXPECT_EQ(WHEREX(), 6);
  DISP("not echoed");
  // What DISP sends is not written locally as well, since with this setting the BIOS shows it.
  EXPECT_EQ(row(1), "abcd");
}

TEST_F(Input, LineInputKeepsThePromptForRepeating) {
  remote();
  DISP("Name? ");
  // Content already in the string is kept as the start of the line: "Bo" plus "b" gives "Bob".
  LONGSTRING l = "Bo";
  caller_types("b\r");
  LINE_INPUT(l, 20, true, false);
  EXPECT_EQ(l.str(), "Bob");
  EXPECT_EQ(received(), "Name? Bob") << "the initial content is shown first";
  EXPECT_EQ(CURRENT_LINE.str(), "Name? Bob");
  EXPECT_EQ(PREV_PROMPT.str(), "");
  EXPECT_EQ(LINENUM, 1);

  // Starting after much output (LINENUM above 1000) shows the prompt again.
  DISPC('\r');
  DISP("Pass? ");
  received();
  // A count this high reads as aborted output, so it has to be dealt with before keys are awaited.
  LINENUM = 1500;
  l = "xy";
  caller_types("ab\r");
  LINE_INPUT(l, 20, false, false);
  EXPECT_EQ(l.str(), "xyab");
  // Two dots for the initial "xy" and two for the typed "ab"; the text itself is never sent.
  EXPECT_EQ(received(), "\rPass? ....") << "the initial content as dots too";
  EXPECT_EQ(CURRENT_LINE.str(), "Pass? ....");
}

TEST_F(Input, CtrlKAtAPromptShowsItAgain) {
  remote();
  DISP("Name? ");
  received();
  caller_types("ab\x0b");
  bool sent = false;
  // The remaining keys are typed only once Ctrl-K has been read, so they do not sit in the queue
  // when it is handled.
  on_yield = [&] {
    if (!sent && mem_line_unread(line) == 0) {
      caller_types("c\r");
      sent = true;
    }
  };
  LONGSTRING l;
  LINE_INPUT(l, 20, true, false);
  EXPECT_EQ(l.str(), "abc");
  // The "ab" typed before Ctrl-K survives: it is shown again after the prompt, and "c" is added to
  // it.
  EXPECT_EQ(received(), "ab^K\r\n\rName? abc");
}

TEST_F(Input, AWarningOverTheLineBringsThePromptBack) {
  remote();
  OPTION = '-';
  PCBSYS.TIME_ON = 600;  // 10:00, the clock's time: four minutes left
  PCBSYS.TIME_LIMIT = 4;
  DISP("Guess: ");
  received();
  caller_types("12\r");
  LONGSTRING l;
  LINE_INPUT(l, 20, true, false);
  EXPECT_EQ(l.str(), "12");
  std::string out = received();
  EXPECT_NE(out.find("Warning"), std::string::npos) << out;
  // The last ten characters are the CR, the seven of the prompt and the two keys.
  EXPECT_EQ(out.substr(out.size() - 10), "\rGuess: 12") << "shown once more, then the keys";
  EXPECT_EQ(count(out, "Warning"), 1u) << "once per minute value";
}

TEST_F(Input, TypingAtTheRightEdgeStartsANewLineFirst) {
  remote();
  // In the last column an echoed character would wrap by itself, so a line end is sent first and
  // "x" lands on row 4.
  GOTOXY(80, 3);
  caller_types("x\r");
  LONGSTRING l;
  LINE_INPUT(l, 5, true, false);
  EXPECT_EQ(received(), "\r\nx");
  EXPECT_EQ(row(4), "x");
}

TEST_F(Input, ASmallStringIsFilledToItsCapacityOnly) {
  remote();
  STRING4 s;
  caller_types("abcdef\r");
  // The limit of 10 is larger than the string's four characters; the smaller of the two applies,
  // so "e" and "f" are refused.
  INPUT_LINE(s, 10);
  EXPECT_EQ(s.str(), "abcd");
  EXPECT_EQ(received(), "abcd\a\x18\b \b\a\x18\b \b") << "the rest refused with the bell";
}

TEST_F(Input, CarrierLostDuringLineInput) {
  remote();
  DUMP_USER = true;
  LONGSTRING l = "ab";
  LINE_INPUT(l, 20, true, false);
  // The code replaces the whole line, including the initial "ab", so the outcome cannot be taken
  // for typed text.
  EXPECT_EQ(l.str(), "\xE3");
}

TEST_F(Input, CommandLineNonStopSuffix) {
  struct Case { const char* typed; const char* cmdline; bool nonstop; };
  // NS counts as a suffix only at the end and after a blank or semicolon with something before it;
  // by itself it stays an ordinary command.
  const Case cases[] = {
      {"list ns", "LIST", true},
      {"list;ns", "LIST", true},
      {"ns", "NS", false},
      {"a ns b", "A NS B", false},
      {"view", "VIEW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    remote();
    caller_types(std::string(c.typed) + "\r");
    // 7 is neither of the two expected results, so the count must have been set by the call.
    LINENUM = 7;
    GET_CMDLINE_RAW(0);
    EXPECT_EQ(CMDLINE.str(), c.cmdline);
    EXPECT_EQ(LINENUM, c.nonstop ? -30000 : 2);
    EXPECT_EQ(received(), std::string(c.typed) + "\r\n");
    TearDown();
  }
}

TEST_F(Input, PopupPromptIsErasedAfterwards) {
  remote();
  GRAPHICS = true;
  caller_types("y\r");
  POPUP_CMDLINE("More:", "(Enter)? ");
  EXPECT_EQ(CMDLINE.str(), "Y");
  EXPECT_EQ(LINENUM, 1);
  // The prompt goes away by CR and erase-to-end-of-line, not by a line end. The echo shows "y" as
  // typed, although the command line holds it in upper case.
  EXPECT_EQ(received(),
            "\x1b[1;33mMore: \x1b[1;32m(Enter)? \x1b[0my\r\x1b[K");
}

TEST_F(Input, DropCarrierWaitsThenLowersDtr) {
  struct Case { bool local; const char* connect; const char* open; int ms; };
  // The long wait applies when the connection is slower than the port, 2400 against 19200. Equal
  // speeds and a local session need only two seconds.
  const Case cases[] = {
      {false, "2400 ", "19200", 5000},  // the modem may still hold the caller's data
      {false, "19200", "19200", 2000},
      {true, "Local", "19200", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect);
    SetUp();
    remote();
    LOCAL = c.local;
    PCBSYS.CONNECTBPS.put(c.connect);
    PCBSYS.OPENBPS.put(c.open);
    int32_t t = LGET_MS();
    DROP_CARRIER();
    int32_t waited = LGET_MS() - t;
    EXPECT_GE(waited, c.ms);
    // The margin of 200 ms leaves room for the steps of the clock but still tells the two waits
    // apart.
    EXPECT_LT(waited, c.ms + 200);
    EXPECT_FALSE(mem_line_dtr(line));
    TearDown();
  }
}

TEST_F(Input, OffHookAgainstASilentModemGivesUpAfterSixRounds) {
  remote();
  // Without a carrier there is nothing to hang up first, so only the command is repeated.
  mem_line_set_carrier(line, false);
  SAVESTR(PCBSETUP.MODEM_OFFHOOK, "ATH1");
  GOTOXY(1, 5);
  FORCE_OFFHOOK();
  std::string out = received();
  EXPECT_EQ(count(out, "ATH1\r"), 6u);
  EXPECT_EQ(mem_line_dtr_drops(line), 0) << "no carrier, no hang-up";
  EXPECT_EQ(row(5), "Going Off-Hook ...");
  // The line is finished even when the modem never answers, leaving the cursor on the next row.
  EXPECT_EQ(WHEREY(), 6);
}

TEST_F(Input, OffHookStopsAtOk) {
  remote();
  SAVESTR(PCBSETUP.MODEM_OFFHOOK, "ATH1");
  // Plays the modem: it answers once the complete command has been seen, echoing it before the OK,
  // so the echo must not be mistaken for the answer.
  on_yield = [&] {
    std::string s = mem_line_take(line);
    if (s.find("ATH1\r") != std::string::npos) caller_types("ATH1\r\r\nOK\r\n");
  };
  GOTOXY(1, 5);
  FORCE_OFFHOOK();
  EXPECT_EQ(row(5), "Going Off-Hook ...OK");
  EXPECT_EQ(mem_line_dtr_drops(line), 1) << "a carrier still up is dropped first";
  // DTR is up again afterwards; the hang-up lowered it only for a time.
  EXPECT_TRUE(mem_line_dtr(line));
}

TEST_F(Input, OffHookDoesNothingLocally) {
  // remote() was not called, so the session is local and not even the message appears.
  FORCE_OFFHOOK();
  EXPECT_EQ(row(1), "");
}

}  // namespace
