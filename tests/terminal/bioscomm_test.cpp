// The BIOS driver: every character through int 14h, received ones polled, nothing interpreted.
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "terminal/bioscomm.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "door/doorstate.h"
#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"
#include "rtl/textfile.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"
#include "terminal/reset.h"

namespace {

// Runs the BIOS driver through the common calls of the dispatch, with an in-memory caller on
// channel 1 as the other end. SetUp resets the state first, then chooses the driver and attaches
// the line, and calls INIT_COM last. The tests compare what the caller receives, what the receive
// queue holds and what the door writes to its own screen.
struct Bios : ::testing::Test {
  LINE_REC* peer = nullptr;
  void SetUp() override {
    reset_pc_state();
    reset_terminal_state();
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    LOCAL = false;
    BIOS_COMM = true;
    BIOS_ECHO = true;
    peer = mem_line_attach(1);
    COM_CHAN = 1;
    INIT_COM();
  }
  // What the door wrote through OUTPUT while F ran.
  template <class F>
  std::string output_of(F f) {
    // The process number in the name keeps test processes that run at the same time out of each
    // other's file.
    std::string name = "/tmp/zvbios_out_" + std::to_string(getpid());
    Assign(OUTPUT, name);
    Rewrite(OUTPUT);
    f();
    // Closing writes out what OUTPUT still buffers; the file is read back only after that.
    Close(OUTPUT);
    INIT_TEXTFILE();   // OUTPUT back on the console
    std::ifstream in(name, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(name.c_str());
    return s;
  }
};

// Each erasure steps back, overwrites with a blank and steps back again, so N of them wipe N
// characters and leave the cursor where they began.
std::string erasures(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

TEST_F(Bios, EscapeSequencesShownByTheBiosAreErased) {
  BIOS_ECHO = false;
  struct Case { std::vector<std::string> pieces; int erased; };
  const Case cases[] = {
      {{"\x1b[1;31mHi"}, 7},              // ESC [ 1 ; 3 1 m; nothing for the letters
      {{"\x1b[2J\x1b[K"}, 4 + 3},
      {{"\x1b[1;3", "1mHi"}, 0},          // split over two calls: never erased
      {{"plain text"}, 0},
  };
  for (const Case& c : cases) {
    std::string sent;
    std::string shown = output_of([&] {
      // Each piece is a TRANSMIT_DATA call of its own, which is how the third case splits a
      // sequence.
      for (const std::string& p : c.pieces) {
        TRANSMIT_DATA(p);
        sent += p;
      }
    });
    // The erasing is for the local screen alone: the caller still gets every byte of the sequence.
    EXPECT_EQ(shown, erasures(c.erased)) << sent;
    EXPECT_EQ(mem_line_take(peer), sent);
  }
  // With BIOS_ECHO on, the same kind of sequence causes no erasing at all.
  BIOS_ECHO = true;
  EXPECT_EQ(output_of([] { TRANSMIT_DATA("\x1b[1;31m"); }), "");
}

TEST_F(Bios, ReceivesWhatComesUninterpreted) {
  EXPECT_EQ(PORT_BASE, 0x2F8);
  EXPECT_EQ(COM_CURRENT_CHAN, 1);
  // Ctrl-S, Ctrl-K and 227 each have a special meaning to the interrupt driver; here they must
  // arrive as plain characters.
  mem_line_send(peer, std::string("a\x13\x0B\xE3", 4));
  std::string got;
  while (RECEIVE_READY()) got += char(RECEIVE_DATA());
  EXPECT_EQ(got, std::string("a\x13\x0B\xE3", 4));
  EXPECT_FALSE(XOFF_ACTIVE);           // Ctrl-S pauses nothing here
  TRANSMIT_DATA("still flowing");
  EXPECT_EQ(mem_line_take(peer), "still flowing");
}

TEST_F(Bios, PollingMovesOneCharacterAndStopsAt3000) {
  mem_line_send(peer, std::string(3100, 'x'));
  BIOS_POLL_RECEIVE();
  EXPECT_EQ(RXQUE.COUNT, 1);
  // Together with the first poll this makes 3201 polls for 3100 characters, so the count stops at
  // 3000 because of the limit and not for want of polls.
  for (int i = 0; i < 3200; ++i) BIOS_POLL_RECEIVE();
  EXPECT_EQ(RXQUE.COUNT, 3000);
  // The rest waits: one in the UART, 99 with the line, and each key taken lets one more in.
  EXPECT_EQ(mem_line_unread(peer), 99u);
  std::string got;
  // Every character taken makes room for the next poll to fill, so the loop ends only when queue,
  // UART and line are all empty: 3000 + 1 + 99 = 3100, in order.
  while (RXQUE.COUNT > 0) {
    got += char(RECEIVE_DATA());
    BIOS_POLL_RECEIVE();
  }
  EXPECT_EQ(got, std::string(3100, 'x'));
}

TEST_F(Bios, CarrierAndItsLoss) {
  EXPECT_TRUE(CARRIER_PRESENT());
  mem_line_set_carrier(peer, false);
  EXPECT_FALSE(CARRIER_PRESENT());
  // With nothing queued and no carrier, the read returns CARRIER_LOST instead of waiting for a
  // key.
  EXPECT_EQ(RECEIVE_DATA(), CARRIER_LOST);
}

TEST_F(Bios, DtrIsSwitchedInTheUartDirectly) {
  LOWER_DTR();
  EXPECT_FALSE(mem_line_dtr(peer));
  // Bit 0 of the modem control register is DTR, so the test checks the register as well as what
  // the caller sees.
  EXPECT_EQ(COM_PORTS[1].U.MCR & 1, 0);
  RAISE_DTR();
  EXPECT_TRUE(mem_line_dtr(peer));
  EXPECT_TRUE(mem_line_rts(peer));
  FLUSH_COM();
  UNINIT_COM();
  EXPECT_TRUE(BIOS_COMM);
}

}  // namespace
