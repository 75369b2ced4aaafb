// The 8250/16450 register model against the in-memory peer.
#include "pc/serial/comports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"

namespace {

constexpr uint16_t B = 0x3F8;

struct Uart : ::testing::Test {
  LINE_REC* peer = nullptr;
  void SetUp() override {
    INIT_PORTS();
    INIT_COMPORTS();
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
  EXPECT_EQ(COM_PORTS[0].U.DLL, 6);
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

// While a handler is in service the receiver takes only what its line already holds, so a
// peer faster than any modem cannot keep the handler reading for ever; after the EOI the
// next yield offers it the rest.
void handler_left_in_service() {}

TEST_F(Uart, InServiceTheReceiverTakesOnlyWhatTheLineHolds) {
  for (bool fifo : {false, true}) {
    if (fifo) {
      SetUp();
      out(UART_FCR, UART_FCR_ENABLE);
    }
    mem_line_send(peer, "ab");
    EXPECT_EQ(in(UART_RBR), 'a');            // the line took both in, 'b' moved up
    setvect(11, handler_left_in_service);
    outportb(PIC_IMR, 0x00);
    pc_irq_line(3, true);
    pc_safe_point();
    ASSERT_EQ(pc_pic_isr(), 0x08);
    mem_line_send(peer, "cd");
    std::string got;
    while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
    EXPECT_EQ(got, "b") << fifo;
    EXPECT_EQ(mem_line_unread(peer), 2u);
    outportb(PIC_CMD, 0x20);
    ASSERT_EQ(pc_pic_isr(), 0);
    pc_flush_all();                           // the next yield offers what waits again
    got.clear();
    while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
    EXPECT_EQ(got, "cd") << fifo;
    pc_irq_line(3, false);
  }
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
  EXPECT_EQ(COM_PORTS[0].U.RX_COUNT, UART_FIFO_SIZE);
  std::string got;
  while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
  // The byte that sat in RBR when the FIFO came on is gone with the reset, as on the chip.
  EXPECT_EQ(got, "bcdefghijklmnopqrstuvwxyz");
}

// FCR's clear bits: they act only with the enable bit, and a cleared receiver has no data
// ready (no phantom 00 byte to read); a cleared transmitter is empty and says so.
TEST_F(Uart, FifoClearsLeaveNothingToRead) {
  struct Case {
    const char* what;
    bool fifo;             // the FIFO on before the write
    const char* received;  // from the peer before the write
    const char* held;      // written to THR while the line takes nothing
    uint8_t fcr;
    const char* read_after;   // every byte read back while LSR says data ready
    const char* wire_after;   // what reaches the line once it takes again
  };
  const uint8_t on = UART_FCR_ENABLE;
  const Case cases[] = {
      {"receiver cleared", true, "abc", "", on | UART_FCR_CLEAR_RX, "", ""},
      {"receiver cleared, the line still holding more", true, "abcdefghijklmnopqrst", "",
       on | UART_FCR_CLEAR_RX, "qrst", ""},
      {"both cleared", true, "abc", "xyz", on | UART_FCR_CLEAR_RX | UART_FCR_CLEAR_TX, "", ""},
      {"transmitter cleared, the receiver kept", true, "abc", "xyz", on | UART_FCR_CLEAR_TX, "abc", ""},
      {"clear bits without the enable bit", false, "a", "", UART_FCR_CLEAR_RX | UART_FCR_CLEAR_TX, "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.fifo) out(UART_FCR, UART_FCR_ENABLE);
    out(UART_IER, UART_IER_THRI);
    (void)in(UART_IIR);   // the THR interrupt of the enable, taken
    mem_line_send(peer, c.received);
    (void)in(UART_LSR);
    mem_line_hold_thr(peer, true);
    for (const char* p = c.held; *p; ++p) out(UART_THR, uint8_t(*p));
    bool held = *c.held != 0;
    if (held) {
      EXPECT_EQ(in(UART_LSR) & UART_LSR_THRE, 0);
      EXPECT_EQ(in(UART_IIR), (c.fifo ? UART_IIR_FIFO : 0) | UART_IIR_NO_INT);
    }
    out(UART_FCR, c.fcr);
    bool tx_cleared = (c.fcr & UART_FCR_CLEAR_TX) && (c.fcr & UART_FCR_ENABLE);
    if (held && tx_cleared) {
      // Emptied by the clear: the transmitter interrupt as when the last byte goes.
      EXPECT_NE(in(UART_LSR) & UART_LSR_THRE, 0);
      EXPECT_EQ(in(UART_IIR) & 0x0F, UART_IIR_THRI);
    }
    std::string got;
    while (in(UART_LSR) & UART_LSR_DR) got += char(in(UART_RBR));
    EXPECT_EQ(got, c.read_after);
    mem_line_hold_thr(peer, false);
    mem_line_release(peer, 100);
    (void)in(UART_LSR);
    EXPECT_EQ(mem_line_take(peer), c.wire_after);
    // What comes next is read as it came.
    mem_line_send(peer, "z");
    EXPECT_EQ(in(UART_LSR) & UART_LSR_DR, UART_LSR_DR);
    EXPECT_EQ(in(UART_RBR), 'z');
    EXPECT_EQ(in(UART_LSR) & UART_LSR_DR, 0);
  }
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
  EXPECT_EQ(COM_PORTS[0].U.DLL, 7);
}

}  // namespace

namespace {

// The per-character fast paths against the full register access: the same script run once
// through inportb/outportb (fast paths allowed) and once through the full access only must
// give the same values, registers, controller state, interrupts and bytes on the line after
// every step.
struct Step {
  char op;        // r read, w write, s the peer sends TEXT, c carrier (value 0/1), t CTS,
                  // e line error on the next byte, h hold the THR (value 0/1), l release 1,
                  // i interrupt flag (value 0/1), f flush the batch, q another device
                  // drives interrupt line 5 (value 0/1), n the handler serves VALUE * 4
                  // characters from now on
  uint16_t reg;
  uint8_t value;
  const char* text;
};

Step R(uint16_t reg) { return {'r', reg, 0, nullptr}; }
Step W(uint16_t reg, uint8_t v) { return {'w', reg, v, nullptr}; }
Step Op(char op, uint8_t v = 0, const char* text = nullptr) { return {op, 0, v, text}; }

// A transmitter-empty service as the interrupt driver runs it, N times over.
void driver_chars(std::vector<Step>& s, int n, char first = 'a') {
  for (int i = 0; i < n; ++i) {
    s.push_back(R(UART_IIR));
    s.push_back(R(UART_LSR));
    s.push_back(R(UART_MSR));
    s.push_back(W(UART_THR, uint8_t(first + i % 26)));
  }
  s.push_back(R(UART_IIR));
}

int g_isr_runs = 0;
void counting_isr() {
  ++g_isr_runs;
  outportb(PIC_CMD, 0x20);
}

// A handler serving the UART as the interrupt driver does: G_SERVE characters in all, one per
// transmitter-empty identification, through whichever paths the switch leaves on.
int g_serve = 0;
uint8_t serve_in(uint16_t reg) { return inportb_reg(B, reg); }
void serving_isr() {
  ++g_isr_runs;
  for (uint8_t iir; !((iir = serve_in(UART_IIR)) & UART_IIR_NO_INT);) {
    uint8_t id = iir & 6;
    if (id == UART_IIR_THRI && (serve_in(UART_LSR) & UART_LSR_THRE) && g_serve > 0) {
      uint8_t c = uint8_t('a' + --g_serve % 26);
      outportb_reg(B, UART_THR, c);
    } else if (id == UART_IIR_RDI) {
      serve_in(UART_RBR);
    } else if (id == UART_IIR_RLSI) {
      serve_in(UART_LSR);
    } else if (id == UART_IIR_MSI) {
      serve_in(UART_MSR);
    }
  }
  outportb(PIC_CMD, 0x20);
}

struct Trace {
  std::vector<std::string> steps;
  std::string wire;
  int steady_steps = 0;   // register accesses made while the UART was steady
};

std::string snapshot(uint8_t v) {
  const COM_PORT& p = COM_PORTS[0];
  const UART_REC& u = p.U;
  int levels = pc_pic_levels();
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "v=%02X IER=%02X IIR=%02X LCR=%02X MCR=%02X LSR=%02X MSR=%02X FCR=%02X RBR=%02X "
                "THRI=%d OUT=%d looks=%d,%d,%d rx=%d tx=%d COM3=%d | IRR=%02X ISR=%02X LEV=%02X n=%u isr=%d",
                v, u.IER, u.IIR, u.LCR, u.MCR, u.LSR, u.MSR, u.FCR, u.RBR, u.THRI, u.IRQ_OUT,
                (p.STEADY ? p.FAST : p.LOOKS)[0], (p.STEADY ? p.FAST : p.LOOKS)[1],
                (p.STEADY ? p.FAST : p.LOOKS)[2], u.RX_COUNT, u.TX_COUNT, COM_PORTS[2].U.IRQ_OUT, pc_pic_irr(), pc_pic_isr(),
                levels, pc_interrupt_count(), g_isr_runs);
  return buf;
}

Trace run_script(const std::vector<Step>& script, bool fast, const LINE_OPTIONS& opt,
                 bool com3_too) {
  INIT_PORTS();
  INIT_COMPORTS();
  g_isr_runs = 0;
  g_serve = 0;
  com_set_fast_paths(fast);
  setvect(12, counting_isr);
  LINE_REC* peer = mem_line_attach(0, opt);
  if (com3_too) mem_line_attach(2);   // a second opened UART on interrupt line 4
  Trace t;
  int n = 0;
  for (const Step& s : script) {
    uint8_t v = 0;
    if (COM_PORTS[0].STEADY && (s.op == 'r' || s.op == 'w')) ++t.steady_steps;
    uint16_t port = uint16_t(B + s.reg);
    switch (s.op) {
      case 'r':
        // The port instructions the drivers use, both inline forms in turn; with the fast
        // paths switched off, each is the full access.
        v = (n++ & 1) ? inportb(port) : inportb_reg(B, s.reg);
        break;
      case 'w':
        if (n++ & 1) outportb(port, s.value);
        else outportb_reg(B, s.reg, s.value);
        break;
      case 's': mem_line_send(peer, s.text); break;
      case 'c': mem_line_set_carrier(peer, s.value != 0); break;
      case 't': mem_line_set_cts(peer, s.value != 0); break;
      case 'e': mem_line_inject_error(peer, s.value); break;
      case 'h': mem_line_hold_thr(peer, s.value != 0); break;
      case 'l': mem_line_release(peer, 1); break;
      case 'i': s.value ? enable() : disable(); break;
      case 'f': t.wire += mem_line_take(peer); break;
      case 'q': pc_irq_line(5, s.value != 0); break;
      case 'n':
        g_serve = 4 * s.value;
        setvect(12, serving_isr);
        break;
    }
    t.steps.push_back(snapshot(v));
    // Switched off, no UART is one a fast path may take, and none holds its line.
    if (!fast) {
      EXPECT_FALSE(COM_PORTS[0].PLAIN || COM_PORTS[0].STEADY || COM_PORTS[2].PLAIN);
      EXPECT_EQ(pc_com_detail::HELD, nullptr);
    }
  }
  com_set_fast_paths(true);
  t.wire += mem_line_take(peer);
  t.wire += "|unread=" + std::to_string(mem_line_unread(peer));
  return t;
}

struct Script {
  const char* name;
  std::vector<Step> steps;
  LINE_OPTIONS opt;
  bool com3_too;
  bool steady;   // the fast paths must have had their chance
};

std::vector<Script> scripts() {
  std::vector<Script> all;
  const uint8_t kOut2 = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;
  {  // the interrupt driver sending, crossing the looks at the line; input, errors, CTS,
     // carrier and a hold arrive in the middle
    std::vector<Step> s = {Op('i', 0), W(UART_MCR, kOut2), W(UART_IER, 3), R(UART_IIR)};
    driver_chars(s, 150);
    s.push_back(Op('s', 0, "k\x13"));
    s.push_back(R(UART_IIR));
    s.push_back(R(UART_LSR));
    s.push_back(R(UART_RBR));
    s.push_back(R(UART_IIR));
    s.push_back(R(UART_RBR));
    driver_chars(s, 90, 'A');
    s.push_back(Op('e', UART_LSR_PE));
    s.push_back(Op('s', 0, "x"));
    driver_chars(s, 3);
    s.push_back(R(UART_LSR));
    s.push_back(R(UART_RBR));
    s.push_back(Op('t', 0));
    driver_chars(s, 40);
    s.push_back(Op('t', 1));
    s.push_back(Op('h', 1));
    driver_chars(s, 3);
    s.push_back(Op('l'));
    s.push_back(Op('h', 0));
    driver_chars(s, 70);
    s.push_back(Op('c', 0));
    driver_chars(s, 70);
    s.push_back(Op('f'));
    driver_chars(s, 20);
    all.push_back({"interrupt driver", s, {}, false, true});
  }
  {  // the same with interrupts enabled and the line unmasked: each character is delivered
    std::vector<Step> s = {Op('i', 0), W(UART_MCR, kOut2), W(UART_IER, 3)};
    s.push_back({'w', uint16_t(PIC_IMR - B), 0xA8, nullptr});
    s.push_back(Op('i', 1));
    for (int i = 0; i < 100; ++i) {
      s.push_back(R(UART_LSR));
      s.push_back(W(UART_THR, uint8_t('0' + i % 10)));
      s.push_back(R(UART_MSR));
    }
    all.push_back({"delivered", s, {}, false, true});
  }
  {  // a handler's run with the flag clear, the line going up and down per character; looked
     // at through the controller's port, the flag set while it is up, the peer typing
    std::vector<Step> s = {Op('i', 0), W(UART_MCR, kOut2), W(UART_IER, 3)};
    s.push_back({'w', uint16_t(PIC_IMR - B), 0xA8, nullptr});
    s.push_back(R(UART_IIR));
    driver_chars(s, 20);
    s.push_back(R(UART_LSR));
    s.push_back(W(UART_THR, 'x'));
    s.push_back({'r', uint16_t(PIC_CMD - B), 0, nullptr});
    s.push_back(R(UART_IIR));
    s.push_back(W(UART_THR, 'y'));
    s.push_back(Op('i', 1));
    s.push_back(Op('i', 0));
    s.push_back(R(UART_IIR));
    driver_chars(s, 140);
    s.push_back(W(UART_THR, 'z'));
    s.push_back(Op('s', 0, "k"));
    driver_chars(s, 5);
    s.push_back(W(UART_THR, 'w'));
    s.push_back(W(UART_THR, 'v'));
    s.push_back(R(UART_IIR));
    s.push_back(R(UART_IIR));
    s.push_back(R(UART_RBR));
    s.push_back(W(UART_THR, 'q'));
    s.push_back(Op('i', 1));
    s.push_back(R(UART_IIR));
    s.push_back(Op('i', 0));
    driver_chars(s, 10);
    s.push_back(W(UART_THR, 'e'));
    s.push_back({'w', uint16_t(PIC_CMD - B), 0x20, nullptr});
    s.push_back(Op('i', 1));
    // another line's device and another UART while the line is held, up and down
    s.push_back(Op('i', 0));
    driver_chars(s, 4);
    s.push_back(W(UART_THR, 'g'));
    s.push_back(Op('q', 1));
    s.push_back(R(UART_IIR));
    s.push_back(Op('q', 0));
    driver_chars(s, 4);
    s.push_back(W(UART_THR, 'h'));
    s.push_back({'r', uint16_t(0x2F8 + UART_IIR - B), 0, nullptr});
    s.push_back(R(UART_IIR));
    s.push_back({'r', uint16_t(0x2F8 + UART_LSR - B), 0, nullptr});
    driver_chars(s, 4);
    s.push_back(Op('i', 1));
    all.push_back({"held line", s, {}, false, true});
  }
  {  // a handler that serves the UART, started from the main flow with interrupts enabled; after
     // it has returned, the main flow's accesses are again safe points that deliver at once
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 3)};
    s.push_back({'w', uint16_t(PIC_IMR - B), 0xA8, nullptr});
    s.push_back(R(UART_IIR));
    for (int round = 0; round < 6; ++round) {
      s.push_back(Op('n', uint8_t(round * 20)));
      s.push_back(R(UART_LSR));
      s.push_back(W(UART_THR, uint8_t('0' + round)));
      if (round == 2) s.push_back(Op('s', 0, "r"));
      s.push_back(R(UART_LSR));
      s.push_back(W(UART_THR, 'x'));
      s.push_back(R(UART_MSR));
      s.push_back(Op('i', 0));
      s.push_back(W(UART_THR, 'y'));
      s.push_back(Op('i', 1));
    }
    all.push_back({"served", s, {}, false, true});
  }
  {  // the BIOS way: no interrupts, LSR polled around every character, input now and then
    std::vector<Step> s;
    for (int i = 0; i < 120; ++i) {
      s.push_back(R(UART_LSR));
      s.push_back(W(UART_THR, uint8_t(' ' + i % 90)));
      s.push_back(R(UART_LSR));
      s.push_back(R(UART_MSR));
      if (i % 37 == 5) s.push_back(Op('s', 0, "q"));
      if (i % 37 == 7) s.push_back(R(UART_RBR));
    }
    for (int i = 0; i < 200; ++i) s.push_back(R(UART_LSR));   // a tight poll crossing the looks
    all.push_back({"polled", s, {}, false, true});
  }
  {  // modem-status interrupts on: never steady, both paths the same all the same
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 0x0B)};
    driver_chars(s, 30);
    s.push_back(Op('c', 0));
    driver_chars(s, 5);
    all.push_back({"modem status interrupts", s, {}, false, false});
  }
  {  // lines that translate: telnet doubles FFh and pads a lone CR, UTF-8 widens 80h..FFh
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 3)};
    const uint8_t bytes[] = {'a', 0xFF, '\r', 'b', '\r', '\n', 0xC9, 0xB0, 'z', 0};
    for (int round = 0; round < 12; ++round)
      for (const uint8_t* p = bytes; *p || p == bytes; ++p) {
        if (!*p) break;
        s.push_back(R(UART_IIR));
        s.push_back(R(UART_LSR));
        s.push_back(W(UART_THR, *p));
      }
    LINE_OPTIONS telnet{};
    telnet.TELNET = true;
    LINE_OPTIONS utf8{};
    utf8.UTF8 = true;
    all.push_back({"telnet", s, telnet, false, true});
    all.push_back({"utf8", s, utf8, false, true});
  }
  {  // mode changes in the middle: divisor latch, loopback, FIFO
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 3)};
    driver_chars(s, 10);
    s.push_back(W(UART_LCR, 0x83));
    driver_chars(s, 3);
    s.push_back(W(UART_LCR, 0x03));
    driver_chars(s, 10);
    s.push_back(W(UART_MCR, UART_MCR_LOOP | kOut2));
    driver_chars(s, 3);
    s.push_back(R(UART_RBR));
    s.push_back(W(UART_MCR, kOut2));
    driver_chars(s, 10);
    s.push_back(W(UART_FCR, UART_FCR_ENABLE));
    driver_chars(s, 20);
    s.push_back(W(UART_FCR, 0));
    driver_chars(s, 10);
    all.push_back({"mode changes", s, {}, false, true});
  }
  {  // two UARTs on one interrupt line, the other one driving it
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 3)};
    s.push_back({'w', uint16_t(0x3E8 + UART_MCR - B), kOut2, nullptr});
    s.push_back({'w', uint16_t(0x3E8 + UART_IER - B), UART_IER_THRI, nullptr});
    driver_chars(s, 40);
    s.push_back({'r', uint16_t(0x3E8 + UART_IIR - B), 0, nullptr});   // COM3's line goes down
    driver_chars(s, 40);
    s.push_back({'w', uint16_t(0x3E8 + UART_THR - B), 'c', nullptr});
    driver_chars(s, 40);
    all.push_back({"shared line", s, {}, true, true});
  }
  {  // more than a batch holds without a flush: the full path makes room
    std::vector<Step> s = {W(UART_MCR, kOut2), W(UART_IER, 3)};
    driver_chars(s, 8300);
    all.push_back({"full batch", s, {}, false, true});
  }
  return all;
}

TEST(UartFastPaths, MatchTheFullAccessStepByStep) {
  for (const Script& sc : scripts()) {
    SCOPED_TRACE(sc.name);
    Trace full = run_script(sc.steps, false, sc.opt, sc.com3_too);
    Trace fast = run_script(sc.steps, true, sc.opt, sc.com3_too);
    ASSERT_EQ(full.steps.size(), fast.steps.size());
    for (size_t i = 0; i < full.steps.size(); ++i)
      ASSERT_EQ(fast.steps[i], full.steps[i]) << "step " << i << " (" << sc.steps[i].op << ")";
    EXPECT_EQ(fast.wire, full.wire);
    if (sc.steady) EXPECT_GT(fast.steady_steps, int(sc.steps.size()) / 4);
    else EXPECT_LE(fast.steady_steps, 2);   // the set-up writes only, before the mode is set
  }
}

// The countdown to the next look at the line: a steady UART still asks the line within
// UART_LOOK_EVERY reads, however it is polled, and sees a byte the peer left without word.
TEST(UartFastPaths, SteadyReadsStillLookAtTheLine) {
  for (uint16_t reg : {UART_LSR, UART_MSR, UART_IIR}) {
    INIT_PORTS();
    INIT_COMPORTS();
    LINE_REC* peer = mem_line_attach(0);
    outportb(B + UART_IER, UART_IER_RDI);
    inportb(B + UART_LSR);
    ASSERT_TRUE(COM_PORTS[0].STEADY);
    // Input the line did not announce (a listener-less arrival, as in the kernel's buffer).
    line_set_listener(peer, nullptr, nullptr);
    mem_line_send(peer, "z");
    int reads = 0;
    while (!(COM_PORTS[0].U.LSR & UART_LSR_DR) && reads < 3 * UART_LOOK_EVERY) {
      inportb(uint16_t(B + reg));
      ++reads;
    }
    EXPECT_LE(reads, UART_LOOK_EVERY) << "register " << reg;
    EXPECT_EQ(inportb(B + UART_RBR), 'z');
  }
}

}  // namespace

// The held UART for the port accesses on BASE, else null.
COM_PORT* held_at(uint16_t base) {
  return base == pc_com_detail::HELD_BASE ? pc_com_detail::HELD : nullptr;
}

// The held UART: named for its own base only, from the IIR read that takes the hold until
// whatever lets it go (the flag set, a full access).
TEST(UartFastPaths, TheHeldUartIsNamedForItsBaseOnlyWhileHeld) {
  INIT_PORTS();
  INIT_COMPORTS();
  LINE_REC* peer = mem_line_attach(0);
  outportb(B + UART_MCR, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS);
  outportb(B + UART_IER, UART_IER_RDI | UART_IER_THRI);
  inportb(B + UART_LSR);
  ASSERT_TRUE(COM_PORTS[0].STEADY);
  EXPECT_EQ(held_at(B), nullptr);   // the flag is set: nothing holds its line
  for (int round = 0; round < 2; ++round) {
    disable();
    EXPECT_EQ(held_at(B), nullptr);
    EXPECT_EQ(inportb_reg(B, UART_IIR), UART_IIR_THRI);
    COM_PORT* h = held_at(B);
    ASSERT_EQ(h, &COM_PORTS[0]) << "round " << round;
    EXPECT_EQ(held_at(0x2F8), nullptr);
    EXPECT_EQ(held_at(B + 1), nullptr);
    EXPECT_EQ(held_at(B - 8), nullptr);
    // Through the held UART, as inportb_reg/outportb_reg on the base do.
    EXPECT_TRUE(com_held_write(*h, UART_THR, uint8_t('a' + round)));
    uint8_t v = 0;
    EXPECT_TRUE(com_held_read(*h, UART_LSR, v));
    EXPECT_EQ(v, UART_LSR_THRE | UART_LSR_TEMT);
    EXPECT_EQ(held_at(B), h);
    if (round == 0) {
      enable();   // lets go, storing the raised line
    } else {
      pc_inportb_full(B + UART_LCR);   // a full access lets go as well
      EXPECT_EQ(held_at(B), nullptr);
      enable();
    }
    EXPECT_EQ(held_at(B), nullptr);
    EXPECT_TRUE(COM_PORTS[0].U.IRQ_OUT);
    EXPECT_EQ(pc_pic_levels() & 0x10, 0x10) << "round " << round;
    EXPECT_EQ(pc_pic_irr() & 0x10, 0x10) << "round " << round;
  }
  pc_flush_all();
  EXPECT_EQ(mem_line_take(peer), "ab");
}
