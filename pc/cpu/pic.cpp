// The master 8259 and the CPU's interrupt flag, as one thread sees them.
#include "pc/cpu/pic.h"

#include "pc/host/trace.h"

namespace {
void default_irq();
}  // namespace

namespace {
// The mask the BIOS leaves: timer, keyboard, cascade and floppy (0, 1, 2, 6) open, the rest shut.
constexpr uint8_t START_IMR = 0xB8;
}  // namespace

namespace pc_pic_detail {
bool IF = true;
uint8_t IRR = 0;
uint8_t IMR = START_IMR;
uint8_t ISR = 0;
uint8_t DUE = uint8_t(~START_IMR);   // IF set
uint8_t DRIVERS[9] = {};
}  // namespace pc_pic_detail

namespace {

using namespace pc_pic_detail;

// Vectors 0..15; only 8..15 are used. Set from the start, so that a saved vector is never nil.
PC_ISR g_vectors[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        default_irq, default_irq, default_irq, default_irq,
                        default_irq, default_irq, default_irq, default_irq};
bool g_read_isr = false;      // OCW3: reads of port 20h give ISR instead of IRR
uint32_t g_delivered = 0;
int g_depth = 0;              // nesting of handlers being run

void default_irq() { pic_eoi(); }

}  // namespace

PC_ISR pc_default_irq_handler() { return default_irq; }

bool pic_deliver_one() {
  // A handler that enables interrupts may be interrupted by a higher line only; guard the
  // depth anyway so a misbehaving device cannot run the stack out.
  if (!IF || g_depth >= 8) return false;
  uint8_t pend = uint8_t(IRR & ~IMR);
  if (!pend) return false;
  int n = __builtin_ctz(pend);
  // Line n waits while it, or a line of higher priority (lower number), is in service.
  if (ISR & uint8_t((2u << n) - 1)) return false;
  IRR = uint8_t(IRR & ~(1u << n));
  ISR = uint8_t(ISR | (1u << n));
  ++g_delivered;
  pic_set_if(false);   // INTR clears IF
  ++g_depth;
  PC_ISR h = g_vectors[8 + n] ? g_vectors[8 + n] : default_irq;
  if (__builtin_expect(PC_TRACE & TRACE_PIC, 0))
    pc_trace(TRACE_PIC, "deliver IRQ%d  IRR %02X ISR %02X IMR %02X", n, IRR, ISR, IMR);
  h();
  --g_depth;
  pic_set_if(true);    // IRET restores the flags pushed with IF set
  return true;
}

uint8_t pic_port_read(void*, uint16_t offset) {
  uint8_t v = offset == PIC_IMR - PIC_CMD ? IMR : g_read_isr ? ISR : IRR;
  if (__builtin_expect(PC_TRACE & TRACE_PIC, 0))
    pc_trace(TRACE_PIC, "in  %02Xh %02X", PIC_CMD + offset, v);
  return v;
}

void pic_port_write(void*, uint16_t offset, uint8_t v) {
  if (__builtin_expect(PC_TRACE & TRACE_PIC, 0))
    pc_trace(TRACE_PIC, "out %02Xh %02X  IRR %02X ISR %02X IMR %02X", PIC_CMD + offset, v, IRR,
             ISR, IMR);
  if (offset == PIC_IMR - PIC_CMD) {
    IMR = v;
    pic_set_if(IF);
    return;
  }
  if ((v & 0x18) == 0x08) {            // OCW3
    if (v & 0x02) g_read_isr = (v & 0x01) != 0;
    return;
  }
  if ((v & 0x18) == 0x00) {            // OCW2
    uint8_t op = v & 0xE0;
    if (op == 0x20) {                  // non-specific EOI: highest priority in service
      pic_eoi();
    } else if (op == 0x60) {           // specific EOI
      ISR = uint8_t(ISR & ~(1u << (v & 7)));
    }
  }
  // ICW1 (bit 4 set) and the rest: the BIOS programmed the controller already.
}

PC_ISR getvect(int vector) {
  if (vector < 0 || vector > 15) return nullptr;
  return g_vectors[vector];
}

void setvect(int vector, PC_ISR handler) {
  if (vector < 0 || vector > 15) return;
  g_vectors[vector] = handler;
}

uint8_t pic_irr() { return IRR; }
uint8_t pic_levels() {
  uint8_t v = 0;
  for (int n = 0; n < 8; ++n) v = uint8_t(v | (DRIVERS[n] != 0) << n);
  return v;
}
uint8_t pc_pic_isr() { return ISR; }
uint8_t pc_pic_imr() { return IMR; }
uint32_t pc_interrupt_count() { return g_delivered; }

void INIT_PIC() {
  for (int i = 0; i < 16; ++i) g_vectors[i] = i >= 8 ? default_irq : nullptr;
  IRR = ISR = 0;
  IMR = START_IMR;
  pic_set_if(true);
  for (uint8_t& d : DRIVERS) d = 0;
  g_read_isr = false;
  g_delivered = 0;
  g_depth = 0;
}
