// Time used and left across midnight, the event cut and its once-per-run notice, the sysop's
// time keys, the time-limit check and the disconnect warnings, on the manual clock.
#include "door/timelimit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "fixtures/node_builder.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "pc/time/clock.h"
#include "pc/console/video.h"
#include "terminal/minicrt.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/output.h"
#include "door/reset.h"
#include "terminal/reset.h"

namespace {

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class TimeLimit : public ::testing::Test {
 protected:
  node::Dir node_dir;
  std::string dir = node_dir.path;
  void SetUp() override {
    node::start({"NONE", dir.c_str()});
    reset_terminal_state();
    reset_door_state();
    LOCAL = true;
    GRAPHICS = false;
    OPTION = '-';
    DUMP_USER = false;
    CHAT_ACTIVE = false;
    CURFUN = '0';
    PCBSYS.DISPLAY.put(" 0");
    PCBSYS.TIME_ON = 0;
    PCBSYS.TIME_LIMIT = 60;
    PCBSYS.TIME_ADDED = PCBSYS.TIME_CREDIT = PCBSYS.PREV_USED = 0;
    at(0, 0);
    JOURNAL_FILE = std::string_view(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    ASSERT_TRUE(SETDEBUG);
  }
  void TearDown() override {
    CLOSE_CAPTURE();
  }
  // The clock at HH:MM:00 of one day.
  static void at(int h, int m) { pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{h, m, 0, 0}); }
  static void logon(int h, int m) { PCBSYS.TIME_ON = int16_t(h * 60 + m); }
  static void event(const char* time, int buffer, bool slide) {
    PCBSETUP.EVENT_ACTIVE = true;
    PCBSETUP.EVENT_TIME = time;
    PCBSETUP.EVENT_BUFFER = int16_t(buffer);
    PCBSETUP.SLIDE_EVENT = slide;
  }
  std::string sent() {
    CLOSE_CAPTURE();
    std::string s = slurp(dir + "/CAPTURE.OUT");
    std::filesystem::remove(dir + "/CAPTURE.OUT");
    OPEN_CAPTURE();
    return s;
  }
};

TEST_F(TimeLimit, TimeUsedCountsOnPastMidnight) {
  struct Case { int on_h, on_m, now_h, now_m, used; };
  const Case cases[] = {
      {23, 30, 0, 15, 45},   // logged on before midnight
      {1, 0, 1, 30, 30},
      {10, 0, 10, 0, 0},
      {0, 0, 23, 59, 1439},
      {12, 0, 11, 59, 1439},  // a clock below TIME_ON is always the next day
  };
  for (const Case& c : cases) {
    logon(c.on_h, c.on_m);
    at(c.now_h, c.now_m);
    EXPECT_EQ(TIME_USED(), c.used) << c.on_h << ":" << c.on_m << " -> " << c.now_h << ":" << c.now_m;
  }
}

// The wall clock set back to before the log-on minute, while the monotonic clock runs on, is no
// time passed; a clock that really went past midnight still wraps.
TEST_F(TimeLimit, ClockSteppedBackBeforeTheLogOnCountsNoTime) {
  struct Case {
    const char* what;
    int on_h, on_m, start_h, start_m;
    int run;   // minutes both clocks run
    int step;  // then the wall clock alone is moved by this many minutes
    int used;
  };
  const Case cases[] = {
      {"back 15 after 10 minutes", 14, 0, 14, 0, 10, -15, 0},
      {"back 60 to 50 before the log-on", 14, 0, 14, 0, 10, -60, 0},
      {"back 75: more than an hour before the log-on wraps", 14, 0, 14, 0, 10, -75, 1375},
      {"back 5, still after the log-on", 14, 0, 14, 0, 10, -5, 5},
      {"back across midnight", 23, 50, 23, 50, 15, -20, 0},
      {"midnight passed", 23, 30, 23, 30, 45, 0, 45},
      {"a call of almost a day", 14, 0, 14, 0, 1430, 0, 1430},
      {"door started after midnight, log-on the day before", 14, 0, 12, 30, 60, 0, 1410},
      {"door started a little before the log-on minute", 14, 0, 13, 58, 0, 0, 0},
      {"door started 30 minutes before the log-on minute", 14, 0, 13, 30, 20, 0, 0},
      {"door started before the log-on minute, clock reaches it", 14, 0, 13, 58, 5, 0, 3},
  };
  for (const Case& c : cases) {
    logon(c.on_h, c.on_m);
    at(c.start_h, c.start_m);
    INIT_TIMELIMIT();
    pc_clock_advance_ms(int64_t(c.run) * 60000);
    pc_clock_step_wall_ms(int64_t(c.step) * 60000);
    EXPECT_EQ(TIME_USED(), c.used) << c.what;
  }
}

// After a step back the time limit holds as if no time passed: no throw-off, the minutes come
// back in the drop file and the log-off counts, and no event is taken as due.
TEST_F(TimeLimit, ClockSteppedBackKeepsTheCallAndTheEvent) {
  event("02:00", 5, false);
  logon(14, 0);
  at(14, 0);
  INIT_TIMELIMIT();
  PCBSYS.TIME_LIMIT = 60;
  pc_clock_advance_ms(10 * 60000);
  EXPECT_EQ(MINUTES_LEFT(), 50);
  pc_clock_step_wall_ms(-15 * 60000);  // 13:55
  EXPECT_EQ(CALL_MINS(), 14 * 60);
  EXPECT_EQ(MINUTES_LEFT(), 60);
  EXPECT_EQ(int(PCBSYS.SMINSLEFT), 60);
  CHECK_TIME_LEFT();
  EXPECT_FALSE(DUMP_USER);
  EXPECT_EQ(MINUTES_BEFORE_EVENT(), 2 * 60 + 1440 - 14 * 60 - 5);
  EXPECT_FALSE(EVENT_RUN_NEEDED(false));
  // The clock runs on from there: minutes count again once it passes the log-on minute.
  pc_clock_advance_ms(8 * 60000);  // 14:03
  EXPECT_EQ(TIME_USED(), 3);
  EXPECT_EQ(MINUTES_LEFT(), 57);
}

TEST_F(TimeLimit, MinutesLeftAddsEveryCreditAndIsKeptInTheDropFile) {
  logon(10, 0);
  at(10, 10);
  PCBSYS.TIME_LIMIT = 60;
  PCBSYS.TIME_ADDED = 5;
  PCBSYS.TIME_CREDIT = 0;
  PCBSYS.PREV_USED = -3;
  EXPECT_EQ(MINUTES_LEFT(), 52);
  EXPECT_EQ(int(PCBSYS.SMINSLEFT), 52);
  at(11, 30);
  EXPECT_EQ(MINUTES_LEFT(), -28) << "negative time left is reported as is";
  EXPECT_EQ(int(PCBSYS.SMINSLEFT), -28);
}

// Allowances whose sum is past what 16 bits hold are a long call: the sum is taken wide and
// the field keeps the nearest value it holds.
TEST_F(TimeLimit, LargeAllowancesNeverWrap) {
  struct Case { int limit, added, credit, prev, left; bool dumped; };
  const Case cases[] = {
      {30000, 3000, 0, 0, 32767, false},
      {20000, 0, 20000, 0, 32767, false},
      {32767, 32767, 32767, 32767, 32767, false},
      {32000, 0, 0, 0, 31990, false},          // fits: as it always was
      {-30000, 0, 0, -30000, -32768, true},
      {-32768, 0, -32768, 0, -32768, true},
  };
  logon(10, 0);
  at(10, 10);
  for (const Case& c : cases) {
    PCBSYS.TIME_LIMIT = int16_t(c.limit);
    PCBSYS.TIME_ADDED = int16_t(c.added);
    PCBSYS.TIME_CREDIT = int16_t(c.credit);
    PCBSYS.PREV_USED = int16_t(c.prev);
    DUMP_USER = false;
    EXPECT_EQ(MINUTES_LEFT(), c.left) << c.limit << "+" << c.added << "+" << c.credit;
    EXPECT_EQ(int(PCBSYS.SMINSLEFT), c.left);
    CHECK_TIME_LEFT();
    EXPECT_EQ(DUMP_USER, c.dumped) << c.limit << "+" << c.added << "+" << c.credit;
  }
  // Hours later the call goes on.
  PCBSYS.TIME_LIMIT = 30000;
  PCBSYS.TIME_ADDED = 3000;
  PCBSYS.TIME_CREDIT = PCBSYS.PREV_USED = 0;
  DUMP_USER = false;
  at(20, 0);
  CHECK_TIME_LEFT();
  EXPECT_FALSE(DUMP_USER);
  EXPECT_EQ(MINUTES_LEFT(), 33000 - 600);
  // The sysop's keys stop at the ends of the credit field instead of going round.
  PCBSYS.TIME_CREDIT = 32765;
  ADJUST_TIME_ALLOWED(300);
  EXPECT_EQ(int(PCBSYS.TIME_CREDIT), 32767);
  PCBSYS.TIME_CREDIT = -32765;
  ADJUST_TIME_ALLOWED(-300);
  EXPECT_EQ(int(PCBSYS.TIME_CREDIT), -32768);
}

// An event cuts a large allowance down to the minutes before it, from the true sum.
TEST_F(TimeLimit, EventCutsALargeAllowanceToTheEvent) {
  event("02:00", 5, false);
  logon(1, 0);
  at(1, 30);
  PCBSYS.TIME_LIMIT = 30000;
  PCBSYS.TIME_ADDED = 3000;
  EXPECT_TRUE(EVENT_RUN_NEEDED(true));
  EXPECT_EQ(MINUTES_LEFT(), 25);
  EXPECT_EQ(int(PCBSYS.TIME_LIMIT), 30000 + 25 - (33000 - 30));
  EXPECT_EQ(count(sent(), "Time limit reduced because an event is scheduled in 25 minutes."), 1u);
}

TEST_F(TimeLimit, EventCutsTheLimitAndTellsTheCallerOnce) {
  event("02:00", 5, false);
  logon(1, 0);
  at(1, 30);
  PCBSYS.TIME_LIMIT = 90;  // 60 left
  ASSERT_EQ(MINUTES_LEFT(), 60);
  EXPECT_EQ(MINUTES_BEFORE_EVENT(), 25);
  EXPECT_TRUE(EVENT_RUN_NEEDED(true));
  EXPECT_EQ(int(PCBSYS.TIME_LIMIT), 55);
  EXPECT_EQ(MINUTES_LEFT(), 25);
  EXPECT_EQ(sent(), "\r\nTime limit reduced because an event is scheduled in 25 minutes.\r\n");
  // Later the limit is cut again without a second notice.
  PCBSYS.TIME_CREDIT = 10;
  EXPECT_TRUE(EVENT_RUN_NEEDED(true));
  EXPECT_EQ(MINUTES_LEFT(), 25);
  EXPECT_EQ(sent(), "");
}

TEST_F(TimeLimit, SlidingEventLeavesTheLimitAlone) {
  event("02:00", 5, true);
  logon(1, 0);
  at(1, 30);
  PCBSYS.TIME_LIMIT = 90;
  EXPECT_TRUE(EVENT_RUN_NEEDED(true)) << "the 60 left reach past the event";
  EXPECT_EQ(int(PCBSYS.TIME_LIMIT), 90);
  EXPECT_EQ(sent(), "");
}

TEST_F(TimeLimit, NoEventMeansNothingToDo) {
  PCBSETUP.EVENT_ACTIVE = false;
  PCBSETUP.EVENT_TIME = "01:00";
  logon(0, 0);
  at(0, 59);
  EXPECT_EQ(MINUTES_BEFORE_EVENT(), 9999);
  EXPECT_FALSE(EVENT_RUN_NEEDED(true));
  EXPECT_FALSE(EVENT_RUN_NEEDED(false));
  EXPECT_EQ(int(PCBSYS.TIME_LIMIT), 60);
  EXPECT_EQ(sent(), "");
}

TEST_F(TimeLimit, EventTimeArithmetic) {
  struct Case { const char* time; int on_h, on_m, now_h, now_m, buffer, before; };
  const Case cases[] = {
      {"00:30", 22, 0, 23, 0, 0, 90},     // event earlier in the day than log-on: next day
      {"00:30", 22, 0, 0, 10, 5, 15},     // and the clock has passed midnight too
      {"02:00", 1, 0, 1, 56, 5, -1},
      {"xx:30", 0, 0, 0, 10, 0, 20},      // unreadable hour counts as 0
      {"12:yy", 11, 0, 11, 30, 0, 30},    // unreadable minute counts as 0
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    event(c.time, c.buffer, true);
    logon(c.on_h, c.on_m);
    at(c.now_h, c.now_m);
    EXPECT_EQ(MINUTES_BEFORE_EVENT(), c.before) << c.time;
  }
}

TEST_F(TimeLimit, EventIsReportedAtLogoffOnlyOnceItsTimeHasCome) {
  event("02:00", 5, false);
  logon(1, 0);
  PCBSYS.TIME_LIMIT = 200;
  at(1, 56);
  EXPECT_FALSE(EVENT_RUN_NEEDED(false)) << "4 minutes to go";
  at(1, 59);
  EXPECT_FALSE(EVENT_RUN_NEEDED(false)) << "1 minute to go";
  at(2, 0);
  EXPECT_TRUE(EVENT_RUN_NEEDED(false));
  at(2, 10);
  EXPECT_TRUE(EVENT_RUN_NEEDED(false));
}

TEST_F(TimeLimit, AddedTimeIsCutBackBeforeAFixedEvent) {
  event("02:00", 0, false);
  logon(1, 0);
  at(1, 40);
  PCBSYS.TIME_LIMIT = 200;
  EVENT_RUN_NEEDED(true);  // start-up: notice shown, 20 minutes left
  ASSERT_EQ(MINUTES_LEFT(), 20);
  ASSERT_EQ(count(sent(), "Time limit reduced"), 1u);
  int limit = PCBSYS.TIME_LIMIT;
  for (int press = 1; press <= 2; press++) {
    ADJUST_TIME_ALLOWED(300);
    EXPECT_EQ(int(PCBSYS.TIME_CREDIT), 5 * press);
    EXPECT_EQ(int(PCBSYS.TIME_LIMIT), limit - 5 * press);
    EXPECT_EQ(MINUTES_LEFT(), 20);
  }
  EXPECT_EQ(sent(), "") << "the notice is not repeated";
  // Taking time away is never cut back.
  ADJUST_TIME_ALLOWED(-300);
  EXPECT_EQ(int(PCBSYS.TIME_CREDIT), 5);
  EXPECT_EQ(MINUTES_LEFT(), 15);
}

TEST_F(TimeLimit, AdjustmentTruncatesTowardZero) {
  struct Case { int32_t seconds; int credit; };
  const Case cases[] = {{300, 5}, {-300, -5}, {59, 0}, {-59, 0}, {119, 1}, {-119, -1}, {0, 0}};
  for (const Case& c : cases) {
    PCBSYS.TIME_CREDIT = 0;
    ADJUST_TIME_ALLOWED(c.seconds);
    EXPECT_EQ(int(PCBSYS.TIME_CREDIT), c.credit) << c.seconds;
  }
}

TEST_F(TimeLimit, TimeLimitCheckThrowsTheCallerOffOnlyWhenEnforced) {
  struct Case { char option; bool chat; int limit; bool dumped; };
  const Case cases[] = {
      {'-', false, 30, true},  {'N', false, 30, true},  {'-', false, 31, false},
      {'R', false, 0, false},  {'G', false, 0, false},  {'K', false, 0, false},
      {'-', true, 0, false},   {'N', true, -5, false},
  };
  logon(10, 0);
  at(10, 30);
  for (const Case& c : cases) {
    OPTION = c.option;
    CHAT_ACTIVE = c.chat;
    DUMP_USER = false;
    PCBSYS.TIME_LIMIT = int16_t(c.limit);
    CHECK_TIME_LEFT();
    EXPECT_EQ(DUMP_USER, c.dumped) << c.option << " chat=" << c.chat << " limit=" << c.limit;
    EXPECT_EQ(count(sent(), "Time Limit Exceeded!"), c.dumped ? 1u : 0u);
  }
}

TEST_F(TimeLimit, TimeLimitExceededIsShownInWhiteAndLogged) {
  GRAPHICS = true;
  std::string log = dir + "/CALLER";
  SAVESTR(PCBSETUP.CALLER_PATH, LONGSTRING(log));
  logon(10, 0);
  at(11, 0);
  CHECK_TIME_LEFT();
  ASSERT_TRUE(DUMP_USER);
  EXPECT_EQ(sent(), "\r\n\x1b[1;37mTime Limit Exceeded!\r\n");
  std::string line = std::string("      Time Limit Exceeded!") + std::string(36, ' ') + "\r\n";
  EXPECT_EQ(slurp(log), line);
  // Already thrown off: no second entry.
  CHECK_TIME_LEFT();
  EXPECT_EQ(slurp(log), line);
}

TEST_F(TimeLimit, DisplayTimeShowsUsedAndLeftInColour) {
  GRAPHICS = true;
  logon(10, 0);
  at(10, 12);
  DISPLAY_TIME(true);
  EXPECT_EQ(sent(), "\x1b[1;33m(\x1b[1;32m12 used, \x1b[1;31m48 left\x1b[1;33m) ");
  GRAPHICS = false;
  DISPLAY_TIME(false);
  EXPECT_EQ(sent(), "(48 left) ");
}

TEST_F(TimeLimit, DisconnectWarningsOncePerMinuteBelowFive) {
  logon(10, 0);
  PCBSYS.TIME_LIMIT = 5;
  std::string all;
  // Left goes 5, 4, 4, 3.
  const int clock_minutes[] = {0, 1, 1, 2};
  for (int m : clock_minutes) {
    at(10, m);
    CHECK_DISCONNECT_WARNING();
    all += sent();
  }
  EXPECT_EQ(count(all, "Warning: Automatic disconnect"), 2u);
  EXPECT_EQ(count(all, "(5)"), 0u);
  EXPECT_EQ(count(all, "Warning: Automatic disconnect in (4) minutes! \r\n"), 1u);
  EXPECT_EQ(count(all, "Warning: Automatic disconnect in (3) minutes! \r\n"), 1u);
  EXPECT_EQ(count(all, "\x07"), 2u) << "each warning beeps";
  EXPECT_LT(all.find("(4)"), all.find("(3)"));
}

TEST_F(TimeLimit, DisconnectWarningOnlyForTheDefaultOption) {
  logon(10, 0);
  PCBSYS.TIME_LIMIT = 3;
  for (char option : {'N', 'R', 'G', 'K'}) {
    OPTION = option;
    CHECK_DISCONNECT_WARNING();
    EXPECT_EQ(sent(), "") << option;
  }
}

TEST_F(TimeLimit, DisconnectWarningWording) {
  struct Case { int16_t minutes; const char* text; };
  const Case cases[] = {
      {3, "Warning: Automatic disconnect in (3) minutes! \r\n"},
      {1, "Warning: Automatic disconnect in (1) minute! \r\n"},
      {0, "Warning: Automatic disconnect in (0) minutes! \r\n"},
      {-4, "Warning: Automatic disconnect in (0) minutes! \r\n"},
  };
  for (const Case& c : cases) {
    DISCONNECT_WARNING(c.minutes);
    EXPECT_EQ(sent(), c.text) << c.minutes;
  }
}

TEST_F(TimeLimit, SetFunctionRedrawsTheStatusLineOnlyOnAChange) {
  PCBSYS.DISPLAY.put("-1");
  auto code_shown = [] {
    char buf[VIDEO_COLS + 1] = {};
    pc_video_row_text(SCROLL_LINE + 1, buf);  // the second status row, counted from 0
    return buf[65];                            // column 66
  };
  SET_FUNCTION(FUN_CHAT);
  EXPECT_EQ(CURFUN, '7');
  EXPECT_TRUE(STATUS_ACTIVE);
  EXPECT_EQ(code_shown(), '7');
  STATUS_ACTIVE = false;
  SET_FUNCTION(FUN_CHAT);
  EXPECT_FALSE(STATUS_ACTIVE) << "the same code draws nothing";
  SET_FUNCTION(FUN_IDLE);
  EXPECT_EQ(CURFUN, '0');
  EXPECT_TRUE(STATUS_ACTIVE);
  EXPECT_EQ(code_shown(), '0');
}

}  // namespace
