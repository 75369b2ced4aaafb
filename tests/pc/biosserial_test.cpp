// int 14h on the UART the BIOS serial table points at.
#include "pc/bios/biosserial.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"

namespace {

struct BiosSerial : ::testing::Test {
  LINE_REC* peer = nullptr;
  void SetUp() override {
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    INIT_PORTS();
    INIT_COMPORTS();
    INIT_VIDEO();
    INIT_ANSICON();
  }
  void attach(bool echo = false) {
    LINE_OPTIONS o{};
    o.BIOSECHO = echo;
    peer = mem_line_attach(1, o);   // COM2
  }
  uint16_t call(uint8_t ah, uint8_t al, uint16_t dx) {
    PC_REGS r{};
    r.AX = uint16_t(ah << 8 | al);
    r.DX = dx;
    bios_int14(r);
    return r.AX;
  }
};

TEST_F(BiosSerial, SendReceiveAndStatus) {
  attach();
  uint16_t st = call(3, 0, 1);
  EXPECT_EQ(st >> 8, UART_LSR_THRE | UART_LSR_TEMT);
  EXPECT_EQ(st & 0xF0, UART_MSR_DCD | UART_MSR_DSR | UART_MSR_CTS);
  for (char c : std::string("Hi\xFF")) EXPECT_EQ(call(1, uint8_t(c), 1) & 0x8000, 0);
  EXPECT_EQ(mem_line_take(peer), "Hi\xFF");
  mem_line_send(peer, "k");
  EXPECT_EQ((call(3, 0, 1) >> 8) & 1, 1);   // data ready
  EXPECT_EQ(call(2, 0, 1), 'k');            // AH clear: no error
  EXPECT_EQ((call(3, 0, 1) >> 8) & 1, 0);
  mem_line_set_carrier(peer, false);
  EXPECT_EQ(call(3, 0, 1) & UART_MSR_DCD, 0);
}

TEST_F(BiosSerial, FollowsTheTableAndTimesOut) {
  attach();
  bios_set_serial_port_address(1, 0);      // no COM2 in the table
  EXPECT_EQ(call(1, 'x', 1), 0x8000);
  EXPECT_EQ(call(3, 0, 1), 0x8000);
  EXPECT_EQ(call(3, 0, 7), 0x8000);        // beyond COM4
  bios_set_serial_port_address(1, 0x2A0);  // moved: the same UART answers there
  EXPECT_EQ(call(1, 'y', 1) & 0x8000, 0);
  EXPECT_EQ(mem_line_take(peer), "y");
  // Nothing received and no carrier: the receive call gives up with the time-out bit.
  mem_line_set_carrier(peer, false);
  EXPECT_NE(call(2, 0, 1) & 0x8000, 0);
}

TEST_F(BiosSerial, SendWaitsForTheTransmitterWhileTheCallerIsThere) {
  attach();
  mem_line_hold_thr(peer, true);
  call(1, 'a', 1);                         // into the THR, held there
  // The caller's side takes one character after 200 turns: the BIOS waits that long.
  static LINE_REC* s_peer;
  static int s_turns;
  s_peer = peer;
  s_turns = 0;
  int hook = pc_flush_hook_add([](void*) {
    if (++s_turns == 200) mem_line_release(s_peer, 2);
  }, nullptr);
  EXPECT_EQ(call(1, 'b', 1) & 0x8000, 0);
  EXPECT_GE(s_turns, 200);
  EXPECT_EQ(mem_line_take(peer), "ab");
  // Without carrier it gives up after about a second, with the time-out bit.
  mem_line_set_carrier(peer, false);
  EXPECT_EQ(call(1, 'c', 1) & 0x8000, 0);   // the THR was free
  uint32_t start = bios_get_ticks();
  EXPECT_NE(call(1, 'd', 1) & 0x8000, 0);   // 'c' never leaves
  EXPECT_GE(bios_get_ticks() - start, 18u);
  EXPECT_LE(bios_get_ticks() - start, 20u);
  pc_flush_hook_remove(hook);
}

TEST_F(BiosSerial, InitialiseSetsSpeedAndFormat) {
  attach();
  // 2400 bps (101), even parity (11), one stop bit, 7 data bits (10).
  call(0, 0xBA, 1);
  EXPECT_EQ(COM_PORTS[1].U.LCR, 0x1A);
  EXPECT_EQ(COM_PORTS[1].U.DLL, 48);
  EXPECT_EQ(COM_PORTS[1].U.DLM, 0);
}

TEST_F(BiosSerial, EchoShowsBothDirectionsOnTheConsole) {
  attach(true);
  call(1, 'A', 1);
  mem_line_send(peer, "b");
  call(2, 0, 1);
  char row[VIDEO_COLS + 1];
  pc_video_row_text(0, row);
  EXPECT_EQ(std::string(row, 2), "Ab");
  EXPECT_EQ(mem_line_take(peer), "A");
}

}  // namespace
