// Output held by the caller (not reading, or a pause) against the call's rules: the time limit,
// the keyboard time-out and the sysop's keys still end the call, the caller's keys are still
// taken in, and what is held is given up after the flush wait - for both drivers.
#include "terminal/linewait.h"

#include "pc/bios/biosserial.h"
#include "sysop/fkeys.h"
#include "term_harness.h"

namespace {

constexpr uint8_t SCAN_F8 = 66, SCAN_UP = 72;

enum class Hold { NotReading, Xoff };
enum class End { TimeLimit, F8, KeyboardTimeOut };

struct Case {
  const char* name;
  bool interrupt_driver;
  Hold hold;
  End end;
};

class LineWait : public TermTest {
 protected:
  uint32_t ticks0 = 0;
  uint32_t ticks() const { return bios_get_ticks() - ticks0; }

  // A caller on COM1 logged on at 10:00 with two minutes, the clock at 10:00:00.
  void call(bool interrupt_driver) {
    remote(interrupt_driver);
    OPTION = '-';
    PCBSYS.TIME_ON = 600;
    PCBSYS.TIME_LIMIT = 2;
    SAVESTR(PCBSETUP.CALLER_PATH, LONGSTRING(std::string_view(dir + "/CALLER")));
    ticks0 = bios_get_ticks();
  }
  std::string caller_log() {
    std::ifstream f(dir + "/CALLER", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // A screen of 40 lines of 79 characters, far more than a held line takes.
  static void screens(int n) {
    for (int i = 0; i < n && !DUMP_USER; ++i) {
      LINENUM = 1;   // as a prompt between screens leaves it
      for (int l = 0; l < 40; ++l) DISPLN(std::string(79, char('A' + l % 26)));
    }
  }
};

TEST_F(LineWait, HeldOutputEndsAtTheCallsRulesForBothDrivers) {
  const Case cases[] = {
      {"interrupt, not reading, time limit", true, Hold::NotReading, End::TimeLimit},
      {"interrupt, not reading, F8", true, Hold::NotReading, End::F8},
      {"interrupt, not reading, keyboard time-out", true, Hold::NotReading, End::KeyboardTimeOut},
      {"interrupt, XOFF, time limit", true, Hold::Xoff, End::TimeLimit},
      {"interrupt, XOFF, F8", true, Hold::Xoff, End::F8},
      {"interrupt, XOFF, keyboard time-out", true, Hold::Xoff, End::KeyboardTimeOut},
      {"BIOS, not reading, time limit", false, Hold::NotReading, End::TimeLimit},
      {"BIOS, not reading, F8", false, Hold::NotReading, End::F8},
      {"BIOS, not reading, keyboard time-out", false, Hold::NotReading, End::KeyboardTimeOut},
      // The BIOS driver does not pause on Ctrl-S: the screens go out and the key wait ends it.
      {"BIOS, XOFF, time limit", false, Hold::Xoff, End::TimeLimit},
      {"BIOS, XOFF, F8", false, Hold::Xoff, End::F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    call(c.interrupt_driver);
    capture();
    if (c.end == End::KeyboardTimeOut) {
      OPTION = 'X';   // no time limit: only the keyboard time-out can end it
      PCBSETUP.TIMEOUT_MINUTES = 1;
    }
    if (c.hold == Hold::NotReading) {
      mem_line_hold_thr(line, true);
    } else {
      // The caller pauses output, then sends nothing that would resume it.
      TRANSMIT_DATA("x");
      caller_types("\x13");
    }
    uint32_t dumped_at = 0, key_at = 0;
    size_t unread_at_end = 1;
    int yields = 0;
    bool runaway = false;
    on_yield = [&] {
      ++yields;
      if (c.hold == Hold::NotReading && yields == 20)
        caller_types(std::string(10000, 'S'));   // keys by the thousand, never a read
      if (c.end == End::F8 && yields == 200) {
        key_at = ticks();
        sysop_types(0, SCAN_F8);
      }
      if (DUMP_USER && !dumped_at) dumped_at = ticks();
      if (yields > 200000 && !runaway) {   // the rules did not end it: let it go
        runaway = true;
        mem_line_hold_thr(line, false);
        caller_types(" ");
      }
      if (c.hold == Hold::Xoff) mem_line_take(line);
    };
    screens(50);
    uint32_t out_done = ticks();
    // The game's key loop: whatever comes, until the caller is gone.
    uint8_t key;
    size_t keys_taken = 0;
    do {
      key = GET_KEY();
      keys_taken += key == 'S';
    } while (key != CARRIER_LOST && !runaway);
    unread_at_end = mem_line_unread(line);
    EXPECT_FALSE(runaway);
    EXPECT_EQ(key, CARRIER_LOST);
    EXPECT_TRUE(DUMP_USER);
    if (!dumped_at) dumped_at = ticks();
    std::string shown = captured();
    std::string log = caller_log();
    switch (c.end) {
      case End::TimeLimit:
        // Logged on at 10:00 with 2 minutes: it ends as 10:02 begins.
        EXPECT_GE(dumped_at, 2184u);
        EXPECT_LE(dumped_at, 2186u);
        EXPECT_NE(shown.find("Time Limit Exceeded!"), std::string::npos);
        EXPECT_NE(log.find("Time Limit Exceeded!"), std::string::npos) << log;
        break;
      case End::F8:
        EXPECT_LE(dumped_at, key_at + 2);
        EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
        break;
      case End::KeyboardTimeOut:
        // A minute with nothing taken and no key: about 1092 ticks after the hold began.
        EXPECT_GE(dumped_at, 1090u);
        EXPECT_LE(dumped_at, 1100u);
        EXPECT_NE(shown.find("Keyboard Time Expired!"), std::string::npos);
        EXPECT_NE(log.find("Keyboard Time Expired!"), std::string::npos) << log;
        break;
    }
    if (c.interrupt_driver || c.hold == Hold::NotReading) {
      // What was held is given up after the flush wait, and the rest of the output at once.
      EXPECT_LE(out_done, dumped_at + 2 * FLUSH_NO_CARRIER_TICKS + 4);
    }
    // Nothing the caller typed was lost: the queue took what it had room for, the UART holds
    // the next key, the line the rest (no poll() wakes for it, or the call would not end).
    size_t typed = c.hold == Hold::NotReading && !runaway ? 10000 : 0;
    size_t in_uart = (COM_PORTS[COM_CHAN].U.LSR & UART_LSR_DR) ? 1 : 0;
    EXPECT_EQ(size_t(RXQUE.COUNT) + in_uart + unread_at_end + keys_taken, typed);
    if (typed) {
      EXPECT_EQ(RXQUE.COUNT, QUEUE_SIZE);
    }
    TearDown();
  }
}

TEST_F(LineWait, ACallerWhoTakesOutputAgainGetsAllOfItAndSysopKeysActMeanwhile) {
  for (bool interrupt_driver : {true, false}) {
    SCOPED_TRACE(interrupt_driver ? "interrupt" : "BIOS");
    SetUp();
    call(interrupt_driver);
    PCBSYS.TIME_LIMIT = 30;
    PCBSETUP.TIMEOUT_MINUTES = 5;
    mem_line_hold_thr(line, true);
    int yields = 0;
    on_yield = [&] {
      ++yields;
      if (yields == 100) sysop_types(0, SCAN_UP);
      if (yields == 150) sysop_types('q');
      if (yields == 3000) mem_line_hold_thr(line, false);   // nearly three minutes later
    };
    std::string all;
    for (int l = 0; l < 100; ++l) all += std::string(79, char('a' + l % 26)) + "\r\n";
    for (int l = 0; l < 100; ++l) DISPLN(std::string(79, char('a' + l % 26)));
    EXPECT_GE(yields, 3000);
    EXPECT_FALSE(DUMP_USER);
    EXPECT_EQ(PCBSYS.TIME_CREDIT, 5);          // the arrow key acted during the hold
    EXPECT_EQ(PENDING_KEYS, "q");              // an ordinary key waits for the next key wait
    EXPECT_EQ(received(), all);
    TearDown();
  }
}

TEST(KeyWaitSleep, SleepsToTheNextSecondThatCountsOrTheNextMinute) {
  struct Row {
    int32_t start, secs, limit, now_ms;
    int32_t expect;
  };
  const Row rows[] = {
      // wait began at 10:00:00 (36000 s); now 10:00:00.400, second 0: next is second 2
      {36000, 0, 0, 36000400, 1600},
      // second 2 done: second 30 is next
      {36000, 2, 0, 36002050, 27950},
      // second 58 done: the next minute of the clock (10:01:00) comes before second 62
      {36000, 58, 0, 36058000, 2000},
      // the wait began at 10:00:45: its second 30 is 10:01:15, but 10:01:00 comes first
      {36045, 2, 0, 36047000, 13000},
      // the keyboard time-out at second 40 comes before second 55
      {36000, 30, 40, 36030500, 9500},
      // a limit already passed does not count
      {36000, 31, 30, 36031000, 24000},
      // the count starts again at second 10000
      {0, 9998, 0, 9998000, 2000},
      // past due: no sleep
      {36000, 1, 0, 36003000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.start << " " << r.secs << " " << r.limit << " " << r.now_ms);
    EXPECT_EQ(KEY_WAIT_SLEEP_MS(r.start, r.secs, r.limit, r.now_ms), r.expect);
  }
}

}  // namespace
