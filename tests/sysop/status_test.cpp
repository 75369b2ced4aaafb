#include "sysop/status.h"

#include "tests/sysop/sysop_fixture.h"

using sysoptest::SysopTest;
using StatusDisplay = SysopTest;

namespace {
// TEXT stands at the start of ROW.
::testing::AssertionResult Starts(const std::string& row, const std::string& text) {
  // compare() clamps its length to the row, so a row shorter than the text fails the check instead
  // of throwing.
  if (row.compare(0, text.size(), text) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row is [" << row << "]";
}
}  // namespace

TEST_F(StatusDisplay, NormalFormatColumns) {
  // Level 0 stands for a missing caller record, which drops the date, call count, level and
  // transfer totals from row 25.
  USERLEVEL = 0;
  INIT_STATUS_DISPLAY();
  std::string r1 = ROW(24);
  // One reverse-video blank when not on a network, then the speed with E for error checking.
  EXPECT_TRUE(Starts(r1, " (2400E) KIM PARKER - SPRINGFIELD, IL          "));
  EXPECT_EQ(ATTR(1, 24), 0x70);
  // Program name ends in column 66, log-on time 68-72, sysop-next 73, clock 74-78.
  EXPECT_EQ(r1.substr(59, 7), "ZORVANE");
  EXPECT_EQ(r1.substr(67, 5), "14:05");
  EXPECT_EQ(r1[72], ' ');
  // 0xF0 is the reverse video 0x70 with the top bit, blink on a text screen, added.
  EXPECT_EQ(ATTR(73, 24), 0xF0);
  EXPECT_EQ(r1.substr(73, 5), "14:30");
  EXPECT_EQ(r1[79], ' ');
  // No caller record: only the switches, the activity code and the help hint.
  std::string r2 = ROW(25);
  // Printer and page bell are off in the fixture and leave blanks before the bracket; only the
  // alarm contributes its A.
  EXPECT_EQ(r2.substr(0, 6), "  (A) ");
  EXPECT_EQ(r2.substr(65, 14), "0 (Home)=Help ");
  EXPECT_EQ(r2[79], ' ');
  EXPECT_TRUE(STATUS_ACTIVE);
}

TEST_F(StatusDisplay, NormalFormatWithCallerRecordAndNetwork) {
  // On a network the node number takes the place of the leading blank, and the speed moves right
  // by one column.
  PCBSETUP.UNDER_NETWORK = true;
  SAVESTR(PCBSETUP.NODE_NUMBER, "3");
  USERLEVEL = 20;
  USER.DATE.put("260624");
  USER.TOTAL_CALLS = 42;
  USER.CURCONF = 0;
  USER.UPLOADS = 1;
  USER.DOWNLOADS = 7;
  // ALT_P and SETDEBUG account for the PF after the bracket; the printer and alarm switches give
  // the PA inside it.
  ALT_P = true;
  SETDEBUG = true;
  PCBSYS.PRINTER.put("-1");
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  EXPECT_TRUE(Starts(ROW(24), "3 (2400E) "));
  EXPECT_EQ(ATTR(1, 24), 0x0F);  // node number in normal video
  EXPECT_EQ(ATTR(3, 24), 0x70);
  // The stored date 260624 is year, month, day and is shown as 06-24-26.
  EXPECT_TRUE(Starts(ROW(25), " (06-24-26)  #On=42  Sec0=20  Up=1/0k  Dn=7/0k  (PA)PF   "));
  EXPECT_EQ(ROW(25).substr(65, 14), "0 (Home)=Help ");
}

// Totals past what 32 bits hold (a damaged or a very busy record) show as the largest value
// that fits.
TEST_F(StatusDisplay, TotalsPastTheLongRangeShowTheLargestValueThatFits) {
  USERLEVEL = 20;
  USER.DATE.put("260624");
  USER.TOTAL_CALLS = 42;
  USER.UPLOADS = 3;
  USER.DOWNLOADS = 9;
  // Three times 2^32 bytes is held at 2147483647, and whole kilobytes of that are 2097151.
  USER.UPTOTAL = FTOD(4294967296.0 * 3);
  // These bytes are expected to come out at the low end instead: -2147483648 / 1024 is -2097152.
  USER.DOWNTOTAL = DOUBLE{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  EXPECT_TRUE(Starts(ROW(25), " (06-24-26)  #On=42  Sec0=20  Up=3/2097151k  Dn=9/-2097152k  (A)"));
}

// A city that is not there (blanks, or the zeros of a record that never had one) gets no
// " - " of its own; whatever a city holds is shown as stored.
TEST_F(StatusDisplay, NoCityNoDash) {
  struct Case {
    std::string city;  // the field's 24 bytes, blank-padded when shorter
    const char* shown; // columns 1 to 58 of status line 1, trailing blanks cut
  };
  const Case cases[] = {
      {"RIVERSIDE, CA", " (2400E) KIM PARKER - RIVERSIDE, CA"},
      {"", " (2400E) KIM PARKER"},
      {std::string(24, '\0'), " (2400E) KIM PARKER"},
      {std::string(3, ' ') + std::string(21, '\0'), " (2400E) KIM PARKER"},
      {"  X", " (2400E) KIM PARKER -   X"},
  };
  INIT_STATUS_DISPLAY();
  for (const Case& c : cases) {
    USER.CITY.put(c.city);
    UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
    std::string left = ROW(24).substr(0, 58);
    for (char& ch : left) if (ch == 0) ch = ' ';
    while (!left.empty() && left.back() == ' ') left.pop_back();
    EXPECT_EQ(left, c.shown) << testing::PrintToString(c.city);
    EXPECT_EQ(ROW(24).substr(59, 7), "ZORVANE");
  }
}

TEST_F(StatusDisplay, HelpFormat) {
  UPDATE_STATUS_DISPLAY(HELP_FORMAT);
  std::string r1 = ROW(24);
  EXPECT_TRUE(Starts(r1, "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   "));
  // Codes 24 and 25 are the up and down arrows of the PC character set.
  EXPECT_EQ(r1[58], char(24));
  EXPECT_EQ(r1[59], char(25));
  // The length 16 fits a version number of exactly three characters: 11 come before it and two
  // blanks after. A longer version needs this number changed.
  EXPECT_EQ(r1.substr(60, 16), "=+/-5min  v" + std::string(VERSION_NUMBER.sv()) + "  ");
  EXPECT_EQ(ROW(25), "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat   ");
}

TEST_F(StatusDisplay, CallerDetailsHideThePassword) {
  USER.BUSPHONE.put("555-123-4567");
  USER.PHONE.put("555-765-4321");
  USER.EXPDATE.put("271231");
  USER.PASSWD.put("SECRET");
  USER.USERCOMMENT.put("likes puzzles");
  USER.SYSOPCOMMENT.put("regular");
  UPDATE_STATUS_DISPLAY(PGDN_FORMAT);
  std::string r1 = ROW(24);
  // Twelve asterisks stand for the six letters of SECRET, so the mask does not reveal the length
  // either.
  EXPECT_TRUE(Starts(r1, "  555-123-4567  /  555-765-4321   E/D: 271231  P/W: ************ "));
  EXPECT_EQ(r1.find("SECRET"), std::string::npos);
  // raw() gives each comment with the padding of its field, which the row shows too.
  EXPECT_TRUE(Starts(ROW(25), "  C1: " + std::string(USER.USERCOMMENT.raw()) + "   C2: " +
                                  std::string(USER.SYSOPCOMMENT.raw()) + " "));
}

TEST_F(StatusDisplay, ConferenceRulerAndNoAreas) {
  UPDATE_STATUS_DISPLAY(PGUP_FORMAT);
  EXPECT_TRUE(Starts(ROW(24), "       M.........1.........2.........3.........4.........5.........6......... "));
  // The label takes 8 columns and the blanks 72, so nothing of an earlier row may remain.
  EXPECT_EQ(ROW(25), std::string(" Areas: ") + std::string(72, ' '));
}

TEST_F(StatusDisplay, DisplayOffBlanksTheScreenAndHomesTheCursor) {
  INIT_STATUS_DISPLAY();
  GOTOXY(10, 5);
  // Text in the scrolling area makes sure that the whole screen is cleared, not just the two
  // status rows.
  Write(OUTPUT, "caller text");
  PCBSYS.DISPLAY.put(" 0");
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(ROW(r), std::string(80, ' ')) << r;
  EXPECT_EQ(WHEREX(), 1);
  EXPECT_EQ(WHEREY(), 1);
}

TEST_F(StatusDisplay, CursorPutBackAndOnAStatusRowMovedUp) {
  INIT_STATUS_DISPLAY();
  GOTOXY(17, 9);
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  EXPECT_EQ(WHEREX(), 17);
  EXPECT_EQ(WHEREY(), 9);
  // The rows are drawn in other attributes, so the text colour has to be put back along with the
  // cursor.
  EXPECT_EQ(TEXTATTR, 0x0F);
  // A cursor on a status row cannot be put back there, or the next output would overwrite the row.
  // It keeps column 12 but moves up to SCROLL_LINE.
  GOTOXY(12, 25);
  UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
  EXPECT_EQ(WHEREX(), 12);
  EXPECT_EQ(WHEREY(), SCROLL_LINE);
  EXPECT_EQ(WINDOW_Y2, SCROLL_LINE);
}

TEST_F(StatusDisplay, ScrollingLeavesTheStatusRowsAlone) {
  INIT_STATUS_DISPLAY();
  std::string before = ROW(24) + ROW(25);
  GOTOXY(1, SCROLL_LINE);
  // Starting on the last scrolling line, each WriteLn moves the area up; had the window included
  // the status rows, they would have moved as well.
  for (int i = 0; i < 30; ++i) WriteLn(OUTPUT, "line");
  EXPECT_EQ(ROW(24) + ROW(25), before);
}

TEST_F(StatusDisplay, DeleteClearsBothRows) {
  INIT_STATUS_DISPLAY();
  DELETE_STATUS_DISPLAY();
  EXPECT_EQ(ROW(24), std::string(80, ' '));
  EXPECT_EQ(ROW(25), std::string(80, ' '));
  EXPECT_FALSE(STATUS_ACTIVE);
  EXPECT_EQ(WHEREY(), SCROLL_LINE);
}
