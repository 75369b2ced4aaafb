// The interrupt-driven driver against the UART model and the in-memory caller.
#include "terminal/intrcomm.h"
#include "terminal/reset.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"
#include "rtl/textfile.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "terminal/bioscomm.h"
#include "terminal/dualcomm.h"

namespace {

// The letters repeat every 26 characters, so a lost, doubled or reordered stretch shows up in a
// comparison. Starting at 'A' marks a second text apart from a first one in lower case.
std::string text(int n, char first = 'a') {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(first + i % 26);
  return s;
}

// Reads the ring without consuming it. Slots are counted from 1, so the position after QUEUE_SIZE
// is 1 and DATA[0] is never visited.
std::string queue_text(const QUEUE_REC& q) {
  std::string s;
  int16_t at = q.NEXT_OUT;
  for (int i = 0; i < q.COUNT; ++i) {
    s += char(q.DATA[at]);
    at = at == QUEUE_SIZE ? 1 : int16_t(at + 1);
  }
  return s;
}

// on_yield is static because the hook installed in SetUp is a lambda without captures and has no
// fixture pointer. A test assigns it to play the caller's part while the driver waits.
struct Intr : ::testing::Test {
  LINE_REC* peer = nullptr;
  int hook = 0;
  static inline std::function<void()> on_yield;

  // The variables are cleared before the two resets, since EnvironmentOverridesBaseAndLine leaves
  // both of them set when it ends.
  void SetUp() override {
    unsetenv("COMBASE");
    unsetenv("COMIRQ");
    reset_pc_state();
    reset_terminal_state();
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    PCBSETUP.DISABLE_CTS_CHECK = false;
    LOCAL = false;
    BIOS_COMM = false;
    BIOS_ECHO = true;
    LINENUM = 0;
    PENDING_KEYS.clear();
    on_yield = nullptr;
    hook = pc_flush_hook_add([](void*) { if (on_yield) on_yield(); }, nullptr);
  }
  // A test's on_yield may refer to locals that are gone by now. Removing the hook keeps it from
  // running before the next SetUp clears it.
  void TearDown() override { pc_flush_hook_remove(hook); }

  // The line is attached before the driver starts, so INTR_INIT_COM finds a caller there. Tests
  // that need something between the two steps, or a line with options, do them by hand.
  void open_port(int16_t chan = 0) {
    peer = mem_line_attach(chan);
    COM_CHAN = chan;
    INTR_INIT_COM(chan);
  }
  // Takes what it returns, so a second call gives just what arrived since the first.
  std::string received() { return mem_line_take(peer); }
};

TEST_F(Intr, InitTakesThePortOverAndUninitGivesEveryRegisterBack) {
  // The line as the BBS left it: 7E1, DTR, RTS and OUT1, no interrupts, IRQ 4 masked.
  outportb(0x3FB, 0x1A);
  outportb(0x3FC, 0x07);
  outportb(0x3F9, 0x00);
  // 0xB8 has bit 4 set, which masks IRQ 4, and bit 6 clear, which matters further down when IRQ 6
  // is masked.
  outportb(0x21, 0xB8);
  open_port();
  EXPECT_EQ(PORT_BASE, 0x3F8);
  EXPECT_EQ(PORT_INTR, 12);
  EXPECT_EQ(INTR_MASK, 16);
  EXPECT_EQ(getvect(12), INTR_HANDLER);
  EXPECT_NE(OLD_VECTOR, nullptr);
  // Bit 0 enables the interrupt for received data and bit 1 the one for an empty transmitter.
  EXPECT_EQ(inportb(0x3F9), 3);
  EXPECT_EQ(inportb(0x3FC), 0x0F);     // OUT2 set, the rest kept
  EXPECT_EQ(inportb(0x3FB), 0x1A);     // speed and format untouched
  EXPECT_EQ(inportb(0x21) & 0x10, 0);

  INTR_TRANSMIT_DATA("hello");
  INTR_LOWER_DTR();
  EXPECT_FALSE(mem_line_dtr(peer));
  outportb(0x21, uint8_t(inportb(0x21) | 0x40));   // someone else masks IRQ 6 meanwhile
  INTR_UNINIT_COM();
  EXPECT_EQ(received(), "hello");
  EXPECT_EQ(inportb(0x3FB), 0x1A);
  EXPECT_EQ(inportb(0x3FC), 0x07);     // DTR up again as found
  EXPECT_EQ(inportb(0x3F9), 0x00);
  // The driver may give back its own bit and no more. Writing the saved 0xB8 here would unmask IRQ
  // 6 again; the expected value is 0xF8.
  EXPECT_EQ(inportb(0x21), 0xB8 | 0x40);
  EXPECT_EQ(getvect(12), pc_default_irq_handler());
  EXPECT_EQ(OLD_VECTOR, nullptr);
  INTR_UNINIT_COM();                    // a second time: nothing
  EXPECT_EQ(inportb(0x3FC), 0x07);
}

TEST_F(Intr, WhatWaitedBeforeTheTakeOverIsServedAndDropped) {
  peer = mem_line_attach(0);
  mem_line_send(peer, "line noise");
  COM_CHAN = 0;
  uint32_t before = pc_interrupt_count();
  INTR_INIT_COM(0);
  EXPECT_GT(pc_interrupt_count(), before);   // served at the brief enable
  EXPECT_EQ(RXQUE.COUNT, 0);
  EXPECT_EQ(mem_line_unread(peer), 0u);
  EXPECT_EQ(inportb(0x3FD) & 1, 0);
  // A character sent after the take-over is kept, so the dropping ends with the initialisation.
  mem_line_send(peer, "k");
  EXPECT_EQ(queue_text(RXQUE), "k");
}

TEST_F(Intr, EnvironmentOverridesBaseAndLine) {
  setenv("COMBASE", "744", 1);
  setenv("COMIRQ", "5", 1);
  // Has to follow the setenv calls, because SetUp prepared the ports with both variables cleared.
  INIT_COMPORTS();   // the UART is jumpered to the line COMIRQ names
  open_port(0);
  EXPECT_EQ(PORT_BASE, 744);
  // The address goes into the BIOS data area's entry for the first port too, so that it agrees
  // with PORT_BASE.
  EXPECT_EQ(bda_read_word(0), 744);
  EXPECT_EQ(PORT_IRQ, 5);
  EXPECT_EQ(PORT_INTR, 13);
  EXPECT_EQ(INTR_MASK, 32);
  EXPECT_EQ(getvect(13), INTR_HANDLER);
  EXPECT_EQ(inportb(0x21) & 0x20, 0);
  mem_line_send(peer, "k");             // and the traffic really flows there
  ASSERT_TRUE(INTR_RECEIVE_READY());
  EXPECT_EQ(INTR_RECEIVE_DATA(), 'k');
  INTR_TRANSMIT_DATA("ok");
  EXPECT_EQ(received(), "ok");
}

TEST_F(Intr, XoffStopsAfterTheUartsCharacterAndAnyCharacterResumes) {
  open_port();
  mem_line_hold_thr(peer, true);
  // The first character goes straight to the held UART, which leaves 99 of the 100 in TXQUE.
  INTR_TRANSMIT_DATA(text(100));
  mem_line_send(peer, "\x13");          // Ctrl-S
  EXPECT_TRUE(XOFF_ACTIVE);
  // There is room for 50 characters, yet just the 'a' leaves: the pause stops the queue from
  // refilling the transmitter.
  mem_line_release(peer, 50);
  EXPECT_EQ(received(), "a");           // only what the UART already held
  EXPECT_EQ(TXQUE.COUNT, 99);
  mem_line_send(peer, "q");             // resumes, and is not a key
  mem_line_release(peer, 100);
  EXPECT_FALSE(XOFF_ACTIVE);
  EXPECT_EQ(received(), text(100).substr(1));
  EXPECT_FALSE(INTR_RECEIVE_READY());
  EXPECT_EQ(RXQUE.COUNT, 0);
}

TEST_F(Intr, XoffWhileAKeyIsAwaitedIsAKey) {
  open_port();
  XOFF_CHAR = 255;
  mem_line_send(peer, "\x13\xFF");
  EXPECT_FALSE(XOFF_ACTIVE);
  ASSERT_TRUE(INTR_RECEIVE_READY());
  EXPECT_EQ(INTR_RECEIVE_DATA(), 19);
  EXPECT_EQ(INTR_RECEIVE_DATA(), 255);  // 255 means "no pause character", never a pause
}

// Ctrl-K (0x0B) throws away output and typed-ahead keys together, PENDING_KEYS included, and is
// not queued as a key itself. LINENUM becomes 9000 in the same step.
TEST_F(Intr, CtrlKEmptiesBothQueuesMidOutput) {
  open_port();
  mem_line_hold_thr(peer, true);
  INTR_TRANSMIT_DATA(text(200));
  PENDING_KEYS = "typed";
  mem_line_send(peer, "xy");
  EXPECT_EQ(RXQUE.COUNT, 2);
  mem_line_send(peer, "\x0B");
  EXPECT_EQ(TXQUE.COUNT, 0);
  EXPECT_EQ(RXQUE.COUNT, 0);
  EXPECT_EQ(LINENUM, 9000);
  EXPECT_EQ(PENDING_KEYS.length(), 0);
  // Room for 300 characters is more than the 200 written, so the lone 'a' proves that the other
  // 199 are gone and not merely held.
  mem_line_release(peer, 300);
  EXPECT_EQ(received(), "a");
}

TEST_F(Intr, ReceivedBytesIntoTheQueue) {
  open_port();
  // 227 is reserved; everything else arrives as it came, up to 3000 characters.
  mem_line_send(peer, std::string("a\xE3" "b\x00\xFF\x80", 6));
  EXPECT_EQ(queue_text(RXQUE), std::string("ab\x00\xFF\x80", 5));
  QUEUE_EMPTY(RXQUE);
  std::string flood = text(5000);
  mem_line_send(peer, flood);
  for (int i = 0; i < 50 && mem_line_unread(peer); ++i) pc_yield();
  EXPECT_EQ(RXQUE.COUNT, 3000);
  EXPECT_EQ(queue_text(RXQUE), flood.substr(0, 3000));
  // The rest is held back, not read and dropped: one in the UART, the others with the line,
  // and they come in as keys are taken.
  EXPECT_EQ(mem_line_unread(peer), 1999u);
  std::string got;
  while (RXQUE.COUNT > 0) got += char(INTR_RECEIVE_DATA());
  EXPECT_EQ(got, flood.substr(0, got.size()));
  for (int i = 0; i < 50 && mem_line_unread(peer); ++i) {
    pc_yield();
    while (RXQUE.COUNT > 0) got += char(INTR_RECEIVE_DATA());
  }
  EXPECT_EQ(got, flood);
}

TEST_F(Intr, EvenParityClearsTheTopBit) {
  open_port();
  EVEN_PARITY = true;
  // 0xC1 is 0x41 with bit 7 set, so both bytes must read as 'A'.
  mem_line_send(peer, "\xC1\x41");
  EXPECT_EQ(INTR_RECEIVE_DATA(), 0x41);
  EXPECT_EQ(INTR_RECEIVE_DATA(), 0x41);
}

TEST_F(Intr, LineErrorsDropTheCharacter) {
  open_port();
  // The injected parity error applies to the next character alone: 'x' is dropped and 'y' arrives
  // normally.
  mem_line_inject_error(peer, UART_LSR_PE);
  mem_line_send(peer, "xy");
  EXPECT_EQ(queue_text(RXQUE), "y");
}

TEST_F(Intr, SendingOverTheHighWaterMarkWaitsForTheLowOne) {
  open_port();
  mem_line_hold_thr(peer, true);
  std::string all = text(2702);
  // Goes out in pieces of at most 255 characters: ten full ones and a last one of 152.
  for (size_t i = 0; i < all.size(); i += 255) INTR_TRANSMIT_DATA(all.substr(i, 255));
  ASSERT_EQ(TXQUE.COUNT, 2701);         // one more sits in the UART
  int yields = 0;
  // Frees the transmitter for one character per yield, so the number of yields equals the number
  // of characters drained during the wait.
  on_yield = [&] { ++yields; mem_line_release(peer, 1); };
  std::string more = text(255, 'A');
  INTR_TRANSMIT_DATA(more);
  EXPECT_EQ(yields, 301);               // 2701 down to 2400, one character per turn
  EXPECT_EQ(TXQUE.COUNT, 2400 + 255);
  // The hook would go on counting and releasing during the flush, so it is taken away before the
  // line runs freely.
  on_yield = nullptr;
  mem_line_hold_thr(peer, false);
  INTR_FLUSH_COM();
  EXPECT_EQ(received(), all + more);
}

TEST_F(Intr, CtsLowHoldsOutputUnlessTheCheckIsOff) {
  open_port();
  mem_line_set_cts(peer, false);
  INTR_TRANSMIT_DATA("abc");
  EXPECT_EQ(received(), "");
  mem_line_set_cts(peer, true);
  INTR_POLL_TRANSMIT();                 // no interrupt restarts it; a poll does
  EXPECT_EQ(received(), "abc");
  DISABLE_CTS_CHECK = true;
  mem_line_set_cts(peer, false);
  INTR_TRANSMIT_DATA("def");
  EXPECT_EQ(received(), "def");
}

TEST_F(Intr, NoCarrierEndsKeyWaitsAndFlushes) {
  open_port();
  mem_line_send(peer, "\x13");
  INTR_TRANSMIT_DATA("paused");
  mem_line_set_carrier(peer, false);
  // With no carrier the wait for a key returns CARRIER_LOST instead of waiting for a key that
  // cannot come.
  EXPECT_EQ(INTR_RECEIVE_DATA(), CARRIER_LOST);
  EXPECT_FALSE(XOFF_ACTIVE);            // cancelled, so later output cannot hang on it
  // Paused again with the caller gone: the flush gives up after about two seconds.
  XOFF_ACTIVE = true;
  INTR_TRANSMIT_DATA("more");
  uint32_t start = bios_get_ticks();
  INTR_FLUSH_COM();
  // The pause was never lifted, so an empty queue here means the text was given up, not sent.
  EXPECT_EQ(TXQUE.COUNT, 0);
  EXPECT_GE(bios_get_ticks() - start, FLUSH_NO_CARRIER_TICKS);
  EXPECT_LE(bios_get_ticks() - start, FLUSH_NO_CARRIER_TICKS + 2);
}

TEST_F(Intr, ConnectedCallerGetsEverythingHoweverLongThePause) {
  open_port();
  mem_line_send(peer, "\x13");
  INTR_TRANSMIT_DATA("wait for me");
  int yields = 0;
  on_yield = [&] { if (++yields == 5000) mem_line_send(peer, " "); };
  INTR_FLUSH_COM();
  // The space on turn 5000 lifts the pause and the text drains at once, so the flush returns
  // without another yield. While the carrier is up it has no time limit.
  EXPECT_EQ(yields, 5000);
  EXPECT_EQ(received(), "wait for me");
}

TEST_F(Intr, WithoutAPortNothingHappens) {
  peer = mem_line_attach(0);
  COM_CHAN = -1;
  INTR_INIT_COM(-1);
  EXPECT_EQ(OLD_VECTOR, nullptr);
  EXPECT_EQ(PORT_BASE, -1);
  // Kept for comparison: a DTR call that reached the first port without an open channel would
  // change this register.
  uint8_t mcr = COM_PORTS[0].U.MCR;
  INTR_TRANSMIT_DATA("nobody");
  INTR_LOWER_DTR();
  INTR_RAISE_DTR();
  EXPECT_EQ(TXQUE.COUNT, 0);
  EXPECT_EQ(COM_PORTS[0].U.MCR, mcr);
  EXPECT_FALSE(INTR_RECEIVE_READY());
  EXPECT_EQ(INTR_RECEIVE_DATA(), CARRIER_LOST);
  EXPECT_EQ(received(), "");
}

// Runs in the child process of EXPECT_EXIT, so the changed directory and environment do not reach
// other tests. Exit code 2 means the preparation failed, 0 that the port was accepted; 99 comes
// from the driver's fatal path.
void refused_port(int16_t chan, const char* irq) {
  char dir[] = "/tmp/zvintrXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) _exit(2);
  if (irq) setenv("COMIRQ", irq, 1);
  INIT_TEXTFILE();   // the fatal path writes to OUTPUT
  COM_CHAN = chan;
  INTR_INIT_COM(chan);
  _exit(0);   // not reached when refused
}

TEST_F(Intr, PortsBeyondCom3AndLinesAbove7AreRefused) {
  EXPECT_EXIT(refused_port(3, nullptr), ::testing::ExitedWithCode(99), "");
  EXPECT_EXIT(refused_port(0, "9"), ::testing::ExitedWithCode(99), "");
  // Channels count from 0, so 2 is COM3. This is the highest port and the highest line together,
  // and both are accepted.
  EXPECT_EXIT(refused_port(2, "7"), ::testing::ExitedWithCode(0), "");
}

// A text goes into the transmit queue exactly as storing its characters one by one would put
// it: the same slots, NEXT_IN and COUNT, wherever the ring stands and however it wraps.
TEST_F(Intr, TransmitStoresAsCharacterByCharacterWouldWhereverTheRingStands) {
  open_port();
  XOFF_ACTIVE = true;   // nothing leaves the queue meanwhile
  struct Case { int16_t next_in, count, length; };
  // The counts stop at 2700 because a fuller queue makes the send wait for room, and with output
  // paused none would come. 2746 with 255 characters ends exactly on slot 3000, 2745 one slot
  // before it.
  const Case cases[] = {{1, 0, 255},    {1, 0, 1},      {2999, 0, 1},   {3000, 0, 1},
                        {3000, 0, 255}, {2900, 100, 200}, {2746, 10, 255}, {2745, 10, 255},
                        {1500, 2700, 255}, {100, 2445, 255}, {2990, 2700, 11}, {7, 5, 0}};
  // Every short length, whole and split at every point by the ring's end.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int16_t length = 1; length <= 40; ++length) {
    all.push_back({17, 3, length});
    // left is the number of slots from NEXT_IN to the ring's end. With left = 1 the text starts in
    // slot 3000 and the rest wraps to slot 1; with left = length it just fits.
    for (int16_t left = 1; left <= length; ++left)
      all.push_back({int16_t(QUEUE_SIZE + 1 - left), 0, length});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(testing::Message() << c.next_in << " " << c.count << " " << c.length);
    QUEUE_REC before;
    // A pattern in the whole array, slot 0 included, makes a write outside the text's own slots
    // visible in the comparison below.
    for (int i = 0; i <= QUEUE_SIZE; ++i) before.DATA[i] = uint8_t(i * 7);
    before.NEXT_IN = c.next_in;
    before.COUNT = c.count;
    // The oldest character lies COUNT slots behind NEXT_IN. Adding twice the size keeps the
    // dividend positive: for 1500 and 2700 it is 4799, which gives slot 1800.
    before.NEXT_OUT = int16_t((c.next_in - 1 - c.count + 2 * QUEUE_SIZE) % QUEUE_SIZE + 1);
    std::string s = text(c.length, 'A');
    QUEUE_REC expect = before;
    for (char ch : s) QUEUE_STORE(expect, uint8_t(ch));
    TXQUE = before;
    INTR_TRANSMIT_DATA(s);
    EXPECT_EQ(TXQUE.NEXT_IN, expect.NEXT_IN);
    EXPECT_EQ(TXQUE.NEXT_OUT, expect.NEXT_OUT);
    EXPECT_EQ(TXQUE.COUNT, expect.COUNT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TXQUE.DATA), sizeof TXQUE.DATA),
              std::string(reinterpret_cast<const char*>(expect.DATA), sizeof expect.DATA));
    // The send must come back with interrupts on, whichever way the text wrapped.
    EXPECT_TRUE(pc_interrupts_enabled());
  }
  EXPECT_EQ(received(), "");
}

TEST_F(Intr, FloodNeverCrashesHangsOrGrows) {
  LINE_OPTIONS o{};
  o.TELNET = true;
  o.UTF8 = true;
  peer = mem_line_attach(0, o);
  COM_CHAN = 0;
  INTR_INIT_COM(0);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t seed = 1;
  const uint8_t hot[] = {255, 0, 227, 19, 11, 13, 250, 240, 251, 253, 0xC3, 0xE2, 17};
  size_t heap_after_first = 0;
  for (int round = 0; round < 40; ++round) {
    // The baseline is taken after one round, so buffers that are allocated once and kept do not
    // count as growth.
    if (round == 1) heap_after_first = mallinfo2().uordblks;
    std::string s;
    for (int i = 0; i < 5000; ++i) {
      seed = seed * 1103515245 + 12345;
      // About two bytes in three come from the hot list, which includes 227, 19 and 11, bytes the
      // driver acts on; the rest are arbitrary.
      s += char(seed % 3 ? hot[(seed >> 8) % sizeof hot] : uint8_t(seed >> 16));
    }
    mem_line_send(peer, s);
    for (int i = 0; i < 100 && mem_line_unread(peer); ++i) pc_yield();
    EXPECT_EQ(mem_line_unread(peer), 0u);
    EXPECT_LE(RXQUE.COUNT, 3000);
    EXPECT_GE(RXQUE.COUNT, 0);
    INTR_TRANSMIT_DATA(s.substr(0, 255));
    // The flood may end in a pause, and with the caller still connected the flush would then wait
    // without end.
    CANCEL_XOFF();
    INTR_FLUSH_COM();
    // Empties the caller's side as well, so that text received there is not taken for a leak.
    received();
    while (RXQUE.COUNT) INTR_RECEIVE_DATA();
  }
  // No bit left in the in-service register means that each interrupt was acknowledged; a leftover
  // one would block its line and the lower ones.
  EXPECT_EQ(pc_pic_isr(), 0);
  EXPECT_TRUE(pc_interrupts_enabled());
  // Keeping each round's 5000 bytes over the 39 later rounds would add 195000, well over the 65536
  // allowed.
  EXPECT_LT(mallinfo2().uordblks, heap_after_first + 64 * 1024);   // nothing piles up
}

}  // namespace
