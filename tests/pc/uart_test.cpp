// The 8250/16450 register model against the in-memory peer.
#include "pc/uart.h"

#include <gtest/gtest.h>

#include "pc/line.h"
#include "pc/ports.h"

namespace {

constexpr uint16_t B = 0x3F8;

struct Uart : ::testing::Test {
  LINE_REC* peer = nullptr;
  void SetUp() override {
    INIT_PORTS();
    INIT_UART();
    peer = mem_line_attach(0);
  }
  uint8_t in(uint16_t r) { return inportb(uint16_t(B + r)); }
  void out(uint16_t r, uint8_t v) { outportb(uint16_t(B + r), v); }
};

TEST_F(Uart, PowerOnAndDivisorLatch) {
  EXPECT_EQ(in(UART_LCR), 0x03);
  EXPECT_EQ(in(UART_MCR), 0x03);
  EXPECT_EQ(in(UART_IER), 0x00);
  EXPECT_EQ(in(UART_IIR), 0x01);
  EXPECT_EQ(in(UART_LSR), UART_LSR_THRE | UART_LSR_TEMT);
  out(UART_LCR, 0x83);
  EXPECT_EQ(in(UART_DLL), 12);
  out(UART_DLL, 6);
  out(UART_DLM, 0);
  EXPECT_EQ(in(UART_DLM), 0);
  out(UART_LCR, 0x03);
  EXPECT_EQ(in(UART_IER), 0);          // IER again, not the latch
  EXPECT_EQ(UARTS[0].DLL, 6);
  EXPECT_EQ(mem_line_take(peer), "");  // nothing reached the line
}

TEST_F(Uart, InterruptIdentificationInPriorityOrder) {
  out(UART_IER, 0x0F);                 // all four sources; THR empty raises THRI at once
  EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);   // read clears it
  mem_line_inject_error(peer, UART_LSR_FE);
  mem_line_send(peer, "ab");
  mem_line_set_carrier(peer, false);   // a modem-status change
  EXPECT_EQ(in(UART_IIR), UART_IIR_RLSI);
  EXPECT_EQ(in(UART_LSR) & (UART_LSR_FE | UART_LSR_DR), UART_LSR_FE | UART_LSR_DR);
  EXPECT_EQ(in(UART_IIR), UART_IIR_RDI);
  EXPECT_EQ(in(UART_RBR), 'a');
  EXPECT_EQ(in(UART_IIR), UART_IIR_RDI);    // the next byte moved up
  EXPECT_EQ(in(UART_RBR), 'b');
  out(UART_THR, 'x');                       // sent at once: THRI
  EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
  EXPECT_EQ(in(UART_IIR), UART_IIR_MSI);
  uint8_t msr = in(UART_MSR);
  EXPECT_EQ(msr & (UART_MSR_DCD | UART_MSR_DDCD), UART_MSR_DDCD);
  EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT);
  EXPECT_EQ(in(UART_MSR) & 0x0F, 0);        // deltas cleared by the read
  EXPECT_EQ(mem_line_take(peer), "x");
}

TEST_F(Uart, ReceiverTakesOnlyWhatItHasRoomFor) {
  mem_line_send(peer, "0123456789");
  EXPECT_EQ(mem_line_unread(peer), 9u);     // one in RBR, the rest held back, nothing lost
  std::string got;
  while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(mem_line_unread(peer), 0u);
  EXPECT_EQ(in(UART_LSR) & UART_LSR_OE, 0);
}

TEST_F(Uart, HeldTransmitterEmptiesAsReleased) {
  mem_line_hold_thr(peer, true);
  out(UART_THR, 'A');
  EXPECT_EQ(in(UART_LSR) & UART_LSR_THRE, 0);
  EXPECT_EQ(mem_line_take(peer), "");
  mem_line_release(peer, 1);
  EXPECT_NE(in(UART_LSR) & UART_LSR_THRE, 0);
  out(UART_THR, 'B');
  EXPECT_EQ(mem_line_take(peer), "A");
  mem_line_release(peer, 1);
  EXPECT_EQ(mem_line_take(peer), "B");
}

TEST_F(Uart, InterruptLineIsGatedByOut2) {
  out(UART_IER, UART_IER_RDI);
  mem_line_send(peer, "k");
  EXPECT_EQ(pc_pic_irr() & 0x10, 0);          // OUT2 clear: nothing on IRQ 4
  out(UART_MCR, 0x0B);
  EXPECT_EQ(pc_pic_irr() & 0x10, 0x10);
  in(UART_RBR);
  EXPECT_EQ(pc_pic_irr() & 0x10, 0);          // withdrawn once served
}

TEST_F(Uart, ModemControlReachesTheLine) {
  EXPECT_TRUE(mem_line_dtr(peer));
  out(UART_MCR, 0x02);
  EXPECT_FALSE(mem_line_dtr(peer));
  EXPECT_TRUE(mem_line_rts(peer));
  EXPECT_EQ(mem_line_dtr_drops(peer), 1);
  mem_line_set_cts(peer, false);
  EXPECT_EQ(in(UART_MSR) & (UART_MSR_CTS | UART_MSR_DCTS), UART_MSR_DCTS);
}

TEST_F(Uart, LoopbackKeepsTrafficInside) {
  out(UART_MCR, UART_MCR_LOOP | UART_MCR_RTS | UART_MCR_OUT2);
  out(UART_THR, 'L');
  EXPECT_EQ(in(UART_RBR), 'L');
  EXPECT_EQ(in(UART_MSR) & 0xF0, UART_MSR_CTS | UART_MSR_DCD);
  EXPECT_EQ(mem_line_take(peer), "");
}

TEST_F(Uart, FifoOnlyWhenSwitchedOn) {
  mem_line_send(peer, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(in(UART_IIR) & UART_IIR_FIFO, 0);
  out(UART_FCR, UART_FCR_ENABLE);
  out(UART_IER, UART_IER_RDI);
  EXPECT_EQ(in(UART_IIR), UART_IIR_FIFO | UART_IIR_RDI);
  EXPECT_EQ(UARTS[0].RX_COUNT, UART_FIFO_SIZE);
  std::string got;
  while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
  // The byte that sat in RBR when the FIFO came on is gone with the reset, as on the chip.
  EXPECT_EQ(got, "bcdefghijklmnopqrstuvwxyz");
}

}  // namespace

namespace {

// The per-character paths must notice every change of mode at once: the divisor latch, the
// loopback and the FIFO each take the data register away from the line until switched off.
TEST_F(Uart, ModeChangesTakeEffectOnTheNextAccess) {
  out(UART_IER, UART_IER_THRI);
  out(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  std::string sent;
  for (int round = 0; round < 3; ++round) {
    out(UART_THR, 'a');
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT);   // the read cleared it
    out(UART_LCR, 0x83);
    out(UART_THR, 7);                           // the divisor latch, not the line
    EXPECT_EQ(in(UART_DLL), 7);
    out(UART_LCR, 0x03);
    out(UART_MCR, UART_MCR_LOOP | UART_MCR_RTS | UART_MCR_OUT2);
    out(UART_THR, 'L');
    EXPECT_EQ(in(UART_LSR) & UART_LSR_DR, UART_LSR_DR);
    EXPECT_EQ(in(UART_RBR), 'L');
    out(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    out(UART_FCR, UART_FCR_ENABLE);
    EXPECT_EQ(in(UART_IIR) & UART_IIR_FIFO, UART_IIR_FIFO);
    out(UART_THR, 'f');
    out(UART_FCR, 0);
    EXPECT_EQ(in(UART_IIR) & UART_IIR_FIFO, 0);
    out(UART_THR, 'b');
    sent += "afb";
  }
  EXPECT_EQ(mem_line_take(peer), sent);
  EXPECT_EQ(UARTS[0].DLL, 7);
}

}  // namespace
