/*
 * Feeds key codes straight to the sysop's function-key dispatcher and checks what each one leaves
 * in the drop-file record, the global flags, the pending keys and the local screen. Each test
 * starts from the fixture's values: printer and page bell off, alarm and display on, sysop-next
 * blank. Several tests read the status rows without drawing them first, because the dispatcher
 * itself redraws them after a key. Keystrokes are queued only for Alt-I, which asks for a file
 * name while it is being dispatched.
 */
#include "sysop/fkeys.h"

#include "door/timelimit.h"
#include "tests/sysop/sysop_fixture.h"

using sysoptest::SysopTest;
using FunctionKeys = SysopTest;

TEST_F(FunctionKeys, ToggleTable) {
  // The results follow the first character alone: a leading '-' counts as on, so "-0" becomes "
  // 0", while "xx" and two blanks count as off and become "-1".
  struct { const char* before; const char* after; } cases[] = {
      {"-1", " 0"}, {" 0", "-1"}, {"-0", " 0"}, {"xx", "-1"}, {"  ", "-1"}};
  for (auto& c : cases) {
    CHAR2 sw;
    sw.put(c.before);
    TOGGLE(sw);
    EXPECT_EQ(std::string(sw.raw()), c.after) << c.before;
  }
}

TEST_F(FunctionKeys, SwitchKeysChangeTheDropFileFields) {
  INIT_STATUS_DISPLAY();
  // One press each flips the fixture's starting values: printer and page bell go from " 0" to
  // "-1", the alarm from "-1" to " 0".
  DISPATCH_FUNCTION_KEY(KEY_F3);
  DISPATCH_FUNCTION_KEY(KEY_F4);
  DISPATCH_FUNCTION_KEY(KEY_F7);
  EXPECT_EQ(std::string(PCBSYS.PRINTER.raw()), "-1");
  EXPECT_EQ(std::string(PCBSYS.PAGE_BELL.raw()), "-1");
  EXPECT_EQ(std::string(PCBSYS.ALARM.raw()), " 0");
  // The status row follows: printer and page bell on, alarm off.
  EXPECT_EQ(ROW(25).substr(0, 6), "  (PB)");
  // F9 twice gives the display back, redrawn each time.
  DISPATCH_FUNCTION_KEY(KEY_F9);
  EXPECT_EQ(std::string(PCBSYS.DISPLAY.raw()), " 0");
  EXPECT_EQ(ROW(24), std::string(80, ' '));
  DISPATCH_FUNCTION_KEY(KEY_F9);
  EXPECT_EQ(std::string(PCBSYS.DISPLAY.raw()), "-1");
  // Finding the caller's name shows that the row was drawn again, not merely that the switch went
  // back.
  EXPECT_NE(ROW(24).find("KIM PARKER"), std::string::npos);
}

TEST_F(FunctionKeys, SysopNextSharesOneField) {
  // Pressing the key of the letter already held clears the field, and the other key overwrites it,
  // so X and N are never both set.
  struct { uint8_t key; char before; char after; } cases[] = {
      {KEY_ALT_X, ' ', 'X'}, {KEY_ALT_X, 'X', ' '}, {KEY_ALT_X, 'N', 'X'},
      {KEY_ALT_N, ' ', 'N'}, {KEY_ALT_N, 'N', ' '}, {KEY_ALT_N, 'X', 'N'}};
  for (auto& c : cases) {
    PCBSYS.SYSOP_NEXT = c.before;
    DISPATCH_FUNCTION_KEY(c.key);
    EXPECT_EQ(PCBSYS.SYSOP_NEXT, c.after);
  }
  // The last case ends on N, and column 73 of the row is index 72 here.
  EXPECT_EQ(ROW(24)[72], 'N');
}

TEST_F(FunctionKeys, UpThreeTimesGivesFifteenMinutes) {
  PCBSYS.TIME_LIMIT = 30;
  // Comparing with a value taken beforehand keeps the test free of how much of the 30 minutes is
  // already used.
  int16_t before = MINUTES_LEFT();
  for (int i = 0; i < 3; ++i) DISPATCH_FUNCTION_KEY(KEY_UP);
  EXPECT_EQ(PCBSYS.TIME_CREDIT, 15);
  EXPECT_EQ(MINUTES_LEFT(), before + 15);
  // Down takes back one step of five minutes: 15 becomes 10.
  DISPATCH_FUNCTION_KEY(KEY_DOWN);
  EXPECT_EQ(PCBSYS.TIME_CREDIT, 10);
}

TEST_F(FunctionKeys, F8LogsTheCallerOff) {
  // A relative name lands in the scratch directory, which is the current one, where read() looks
  // for it.
  SAVESTR(PCBSETUP.CALLER_PATH, "CALLER");
  DISPATCH_FUNCTION_KEY(KEY_F8);
  EXPECT_TRUE(DUMP_USER);
  std::string log = read("CALLER");
  // A record is 62 characters, blank-padded, plus CR LF. The assertion must stop the test on a
  // shorter log, since substr(62) would throw.
  ASSERT_EQ(log.size(), 64u) << log;
  EXPECT_EQ(log.substr(0, 37), "      Automatic Disconnect Completed!");
  EXPECT_EQ(log.substr(62), "\r\n");
}

TEST_F(FunctionKeys, ShiftFunctionKeyMacroReplacesTypeAhead) {
  SAVESTR(PCBSETUP.MACRO_STRING[2], "H");
  PENDING_KEYS = "xyz";
  // Macros are indexed from 0, so Shift-F3 uses entry 2. The old type-ahead "xyz" is discarded,
  // and an Enter is added after the macro.
  DISPATCH_FUNCTION_KEY(KEY_SHIFT_F1 + 2);
  EXPECT_EQ(PENDING_KEYS, "H\r");
  SAVESTR(PCBSETUP.MACRO_STRING[9], LONGSTRING(std::string(200, 'M')));
  DISPATCH_FUNCTION_KEY(KEY_SHIFT_F10);
  // However long the text given, the pending keys stop at 128 characters.
  EXPECT_EQ(PENDING_KEYS.length(), 128);
}

TEST_F(FunctionKeys, AltPTurnsAnsiOffWithThePrinterCopy) {
  GRAPHICS = true;
  PCBSYS.GRAPHICS = 'Y';
  DISPATCH_FUNCTION_KEY(KEY_ALT_P);
  EXPECT_TRUE(ALT_P);
  EXPECT_FALSE(GRAPHICS);
  EXPECT_EQ(PCBSYS.GRAPHICS, 'N');
  DISPATCH_FUNCTION_KEY(KEY_ALT_P);
  EXPECT_FALSE(ALT_P);
  // Ending the printer copy does not bring ANSI back; only ALT_P itself toggles.
  EXPECT_FALSE(GRAPHICS);
}

TEST_F(FunctionKeys, UnknownKeysDoNothingButRedrawNormally) {
  PCB_SYS_REC before = PCBSYS;
  // Home puts up the help rows, and the unknown key after it brings the normal ones back, as the
  // (Home)=Help hint shows.
  DISPATCH_FUNCTION_KEY(KEY_HOME);
  EXPECT_NE(ROW(25).find("F10=Chat"), std::string::npos);
  DISPATCH_FUNCTION_KEY(94);  // Ctrl-F1
  EXPECT_EQ(std::memcmp(&before, &PCBSYS, sizeof before), 0);
  EXPECT_FALSE(DUMP_USER);
  EXPECT_NE(ROW(25).find("(Home)=Help"), std::string::npos);
}

TEST_F(FunctionKeys, AltIFileNameComesFromTheSysopKeyboardOnly) {
  write("KEYS.TXT", "2\r\n");
  // The name has to be queued before the dispatch, which reads it up to the Enter. It is typed in
  // lower case while the file is KEYS.TXT, so the lookup must not depend on case.
  for (char c : std::string("keys.txt\r")) pc_keyboard_push(uint8_t(c), 0);
  DISPATCH_FUNCTION_KEY(KEY_ALT_I);
  EXPECT_TRUE(ALT_I);
  // The typed name must not end up in the caller's command line.
  EXPECT_TRUE(CMDLINE.empty());
  DISPATCH_FUNCTION_KEY(KEY_ALT_I);
  EXPECT_FALSE(ALT_I);
  // A missing file is ignored without a word.
  for (char c : std::string("nothere\r")) pc_keyboard_push(uint8_t(c), 0);
  DISPATCH_FUNCTION_KEY(KEY_ALT_I);
  EXPECT_FALSE(ALT_I);
}

TEST_F(FunctionKeys, AltBShowsTheMemoryLineLocally) {
  // The memory line is written at the cursor, so this decides which row to read.
  GOTOXY(1, 5);
  DISPATCH_FUNCTION_KEY(KEY_ALT_B);
  std::string r = ROW(5);
  EXPECT_EQ(r.substr(0, 2), "[A");
  EXPECT_NE(r.find("/B0/R0/T0/L0]"), std::string::npos);
}
