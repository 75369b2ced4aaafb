// The 8259, the interrupt flag and delivery at safe points.
#include "pc/bios/ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/serial/comports.h"

namespace {

std::vector<int> g_seen;
bool g_ack = true;

void isr3() {
  g_seen.push_back(3);
  EXPECT_FALSE(pc_interrupts_enabled());   // INTR cleared the flag
  if (g_ack) outportb(PIC_CMD, 0x20);
}
void isr4() {
  g_seen.push_back(4);
  if (g_ack) outportb(PIC_CMD, 0x20);
}
// Enables interrupts inside, as a handler that polls may; only a higher line can come in.
int g_nest_runs = 0;
void isr4_nesting() {
  g_seen.push_back(4);
  if (g_nest_runs++) {
    outportb(PIC_CMD, 0x20);
    return;
  }
  pc_irq_line(4, false);
  pc_irq_line(4, true);   // same line again: must wait for the EOI
  pc_irq_line(3, true);   // higher priority: comes in at once
  enable();
  g_seen.push_back(40);
  outportb(PIC_CMD, 0x20);
}

struct Ports : ::testing::Test {
  void SetUp() override {
    INIT_PORTS();
    INIT_COMPORTS();
    g_seen.clear();
    g_ack = true;
    setvect(11, isr3);
    setvect(12, isr4);
  }
};

TEST_F(Ports, DeliveredOnlyAtSafePointsWhileUnmaskedAndEnabled) {
  EXPECT_EQ(pc_pic_imr(), 0xB8);
  pc_irq_line(4, true);                        // masked as the BIOS left it
  pc_safe_point();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(pc_pic_irr() & 0x10, 0x10);        // latched all the same

  disable();
  outportb(PIC_IMR, 0xA8);                     // unmask line 4 with the flag clear
  EXPECT_TRUE(g_seen.empty());
  enable();                                    // STI is the safe point
  EXPECT_EQ(g_seen, std::vector<int>({4}));
  EXPECT_EQ(pc_pic_isr(), 0);                  // the handler's EOI
  EXPECT_TRUE(pc_interrupts_enabled());        // IRET

  // The line stays up: no new edge, no new interrupt.
  inportb(0x80);
  EXPECT_EQ(g_seen.size(), 1u);
  pc_irq_line(4, false);
  pc_irq_line(4, true);
  inportb(0x80);                               // any port access is a safe point
  EXPECT_EQ(g_seen, std::vector<int>({4, 4}));
}

TEST_F(Ports, InServiceLineWaitsForEoiAndPriorityOrders) {
  outportb(PIC_IMR, 0x00);
  g_ack = false;
  pc_irq_line(4, true);
  pc_safe_point();
  EXPECT_EQ(g_seen, std::vector<int>({4}));
  EXPECT_EQ(pc_pic_isr(), 0x10);
  pc_irq_line(4, false);
  pc_irq_line(4, true);
  pc_safe_point();
  EXPECT_EQ(g_seen.size(), 1u);                // still in service
  pc_irq_line(3, true);
  pc_safe_point();                             // line 3 outranks line 4
  EXPECT_EQ(g_seen, std::vector<int>({4, 3}));
  EXPECT_EQ(pc_pic_isr(), 0x18);
  outportb(PIC_CMD, 0x0B);                     // OCW3: read ISR
  EXPECT_EQ(inportb(PIC_CMD), 0x18);
  outportb(PIC_CMD, 0x0A);                     // back to IRR
  EXPECT_EQ(inportb(PIC_CMD), 0x10);
  g_ack = true;
  outportb(PIC_CMD, 0x20);                     // non-specific EOI: line 3 first
  EXPECT_EQ(pc_pic_isr(), 0x10);
  outportb(PIC_CMD, 0x64);                     // specific EOI for line 4; 4 runs again
  EXPECT_EQ(g_seen, std::vector<int>({4, 3, 4}));
  EXPECT_EQ(pc_pic_isr(), 0);
}

TEST_F(Ports, HandlerEnablingLetsOnlyHigherLinesIn) {
  outportb(PIC_IMR, 0x00);
  setvect(12, isr4_nesting);
  pc_irq_line(4, true);
  pc_safe_point();
  // 4 runs, 3 interrupts it at its STI, 4's own second request after its EOI.
  EXPECT_EQ(g_seen, std::vector<int>({4, 3, 40, 4}));
  EXPECT_EQ(pc_pic_isr(), 0);
}

// STI followed at once by CLI, short-cut when nothing is due: the same deliveries, requests,
// service and flag as the two steps one after the other, whatever waits, is masked or in service.
TEST_F(Ports, EnableDisableMatchesTheTwoSteps) {
  struct Case { uint8_t imr; bool line3, line4, in_service4, ack; };
  const Case cases[] = {{0xB8, false, false, false, true}, {0xB8, true, true, false, true},
                        {0x00, false, false, false, true}, {0x00, false, true, false, true},
                        {0x00, true, true, false, true},   {0x00, false, true, false, false},
                        {0xA8, true, true, false, true},   {0x00, false, true, true, true},
                        {0x00, true, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.imr) << c.line3 << c.line4 << c.in_service4);
    std::vector<int> seen[2];
    uint8_t irr[2], isr[2];
    for (int way = 0; way < 2; ++way) {
      SetUp();
      outportb(PIC_IMR, c.imr);
      if (c.in_service4) {
        outportb(PIC_IMR, 0x00);
        g_ack = false;
        pc_irq_line(4, true);
        pc_safe_point();        // delivered, left in service
        pc_irq_line(4, false);
        EXPECT_EQ(pc_pic_isr(), 0x10);
        outportb(PIC_IMR, c.imr);
        g_seen.clear();
      }
      g_ack = c.ack;
      disable();
      if (c.line3) pc_irq_line(3, true);
      if (c.line4) pc_irq_line(4, true);
      if (way == 0) {
        enable();
        disable();
      } else {
        pc_enable_disable();
      }
      EXPECT_FALSE(pc_interrupts_enabled());
      seen[way] = g_seen;
      irr[way] = pc_pic_irr();
      isr[way] = pc_pic_isr();
      enable();
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(irr[1], irr[0]);
    EXPECT_EQ(isr[1], isr[0]);
  }
  g_ack = true;
}

// A handler's non-specific EOI takes an inline path: it must end the same service and let
// the same requests in as the full port write does, whatever is in service or waiting.
TEST_F(Ports, InlineEoiMatchesTheFullPortWrite) {
  const struct { uint8_t in_service, waiting; bool flag; } cases[] = {
      {0x00, 0x00, true}, {0x10, 0x00, true}, {0x18, 0x00, true}, {0x10, 0x10, true},
      {0x18, 0x10, true}, {0x08, 0x10, true}, {0x10, 0x08, true}, {0x10, 0x10, false},
      {0x90, 0x90, true}, {0x01, 0x02, true}};
  for (const auto& c : cases) {
    std::vector<std::string> result[2];
    for (int full = 0; full < 2; ++full) {
      INIT_PORTS();
      g_seen.clear();
      g_ack = false;
      for (int v = 8; v < 16; ++v) setvect(v, isr4);
      outportb(PIC_IMR, 0x00);
      // Lines in service from the highest priority down, each one's handler leaving it so.
      disable();
      for (int n = 7; n >= 0; --n)
        if (c.in_service & (1 << n)) {
          pc_irq_line(n, true);
          enable();
          disable();
          pc_irq_line(n, false);
        }
      ASSERT_EQ(pc_pic_isr(), c.in_service);
      if (c.flag) enable();   // nothing waits yet: only the flag comes back
      for (int n = 0; n < 8; ++n)
        if (c.waiting & (1 << n)) pc_irq_line(n, true);
      g_seen.clear();
      g_ack = true;
      if (full) pc_outportb_full(PIC_CMD, 0x20);
      else outportb(PIC_CMD, 0x20);
      result[full].push_back(std::to_string(pc_pic_isr()) + " " + std::to_string(pc_pic_irr()) +
                             " " + std::to_string(g_seen.size()) + " " +
                             std::to_string(pc_interrupts_enabled()));
    }
    EXPECT_EQ(result[0], result[1]) << int(c.in_service) << " " << int(c.waiting);
  }
}

TEST_F(Ports, DefaultVectorOnlyAcknowledges) {
  INIT_PORTS();
  EXPECT_EQ(getvect(12), pc_default_irq_handler());
  outportb(PIC_IMR, 0x00);
  pc_irq_line(4, true);
  pc_safe_point();
  EXPECT_EQ(pc_interrupt_count(), 1u);
  EXPECT_EQ(pc_pic_isr(), 0);
}

TEST_F(Ports, SerialTableAndUartPorts) {
  const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(bda_read_word(uint16_t(2 * n)), bases[n]);
    outportb(uint16_t(bases[n] + 7), uint8_t(0x40 + n));   // scratch register
  }
  for (int n = 0; n < 4; ++n) EXPECT_EQ(COM_PORTS[n].U.SCR, 0x40 + n);
  EXPECT_EQ(inportb(0x2A7), 0xFF);                          // nothing there

  // A table entry moved by the driver takes its UART along.
  bda_write_word(0, 0x2A0);
  outportb(0x2A7, 0x5A);
  EXPECT_EQ(COM_PORTS[0].U.SCR, 0x5A);
  EXPECT_EQ(inportb(0x3FF), 0xFF);
}

}  // namespace
