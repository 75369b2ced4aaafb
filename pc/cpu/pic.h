// The master 8259 interrupt controller and the CPU's side of it: the interrupt flag, vectors
// 8..15 and delivery. The controller owns the interrupt lines 0..7. A device drives its line
// through a handle (irq_handle, irq_set); a line's level is the OR of its devices, and the
// controller latches a rising edge. Delivery (pic_deliver) runs the vector's handler with the
// flag clear, as after INTR, and sets the flag again when it returns, as IRET does; the
// handler owes the controller its EOI. When delivery may happen is the port bus's business
// (pc/bios/ports.h: the safe points).
#pragma once

#include <cstdint>

using PC_ISR = void (*)();

// Port 21h is the mask register (bit n masks line n), port 20h takes OCW2 (20h non-specific
// EOI, 60h+n specific EOI) and OCW3 (0Ah/0Bh select IRR/ISR for reads).
constexpr uint16_t PIC_CMD = 0x20;
constexpr uint16_t PIC_IMR = 0x21;

// A device's hold on an interrupt line: the line and the device's own bit among its drivers.
// A device wired to no line (LINE 8) drives nothing.
struct IRQ_HANDLE {
  uint8_t LINE;
  uint8_t SOURCE;
};
// Device number SOURCE (0..7) of those that may share LINE (0..7; anything else: no line).
constexpr IRQ_HANDLE irq_handle(int line, int source) {
  return line >= 0 && line <= 7 ? IRQ_HANDLE{uint8_t(line), uint8_t(1u << (source & 7))}
                                : IRQ_HANDLE{8, 0};
}
// The controller's bit for the line of H (0 for no line).
constexpr uint8_t irq_bit(IRQ_HANDLE h) { return h.LINE < 8 ? uint8_t(1u << h.LINE) : 0; }

// The controller's registers and lines, and the flag, for the inline operations below. Only
// this unit and those operations change them.
namespace pc_pic_detail {
extern bool IF;               // the CPU's interrupt flag
extern uint8_t IRR, IMR, ISR;
extern uint8_t DUE;           // the request bits delivery would act on: ~IMR while IF is set, else 0
extern uint8_t DRIVERS[9];    // per line, the devices driving it (the 9th: no line)
}  // namespace pc_pic_detail

// The device of H raises or lowers its line. A rising line latches its request; a line that
// goes down withdraws a request not yet acknowledged.
[[gnu::always_inline]] inline void irq_set(IRQ_HANDLE h, bool level) {
  using namespace pc_pic_detail;
  uint8_t& d = DRIVERS[h.LINE];
  uint8_t bit = irq_bit(h);
  if (level) {
    if (!d) IRR |= bit;
    d |= h.SOURCE;
  } else {
    d = uint8_t(d & ~h.SOURCE);
    if (!d) IRR = uint8_t(IRR & ~bit);
  }
}
// Whether any device but H's drives H's line.
[[gnu::always_inline]] inline bool irq_shared(IRQ_HANDLE h) {
  return (pc_pic_detail::DRIVERS[h.LINE] & ~h.SOURCE) != 0;
}

// The flag (CLI/STI as the controller's output sees them).
[[gnu::always_inline]] inline void pic_set_if(bool on) {
  pc_pic_detail::IF = on;
  pc_pic_detail::DUE = on ? uint8_t(~pc_pic_detail::IMR) : 0;
}
inline bool pic_if() { return pc_pic_detail::IF; }
// Something to deliver, as far as the flag and the mask go.
[[gnu::always_inline]] inline bool pic_due() { return pc_pic_detail::IRR & pc_pic_detail::DUE; }
// Something requested and unmasked, whatever the flag.
[[gnu::always_inline]] inline bool pic_requested() {
  return pc_pic_detail::IRR & uint8_t(~pc_pic_detail::IMR);
}
// A handler's non-specific EOI: the highest line in service ends.
[[gnu::always_inline]] inline void pic_eoi() {
  pc_pic_detail::ISR = uint8_t(pc_pic_detail::ISR & (pc_pic_detail::ISR - 1));
}

// Delivers one interrupt if one may be delivered now: with the flag set, the highest-priority
// request that is unmasked and not waiting behind a line of equal or higher priority in
// service. True when a handler ran (the caller sees to what IRET makes visible, and asks
// again).
bool pic_deliver_one();

// The controller's ports (20h, 21h) as the bus reaches them: OFFSET 0 or 1.
uint8_t pic_port_read(void*, uint16_t offset);
void pic_port_write(void*, uint16_t offset, uint8_t value);

// int 21h fn 35h / 25h on vectors 8..15 (IRQ 0..7). A fresh vector points at a default
// handler that only acknowledges the controller.
PC_ISR getvect(int vector);
void setvect(int vector, PC_ISR handler);
PC_ISR pc_default_irq_handler();

// The registers as they stand (a held serial line is not in them: see pc_pic_irr).
uint8_t pic_irr();
uint8_t pic_levels();
uint8_t pc_pic_isr();
uint8_t pc_pic_imr();
// Interrupts delivered so far (tests).
uint32_t pc_interrupt_count();

// Flag set, vectors 8..15 default, IMR B8h (IRQ 3, 4, 5, 7 masked as a BIOS leaves them),
// nothing driven, pending or in service.
void INIT_PIC();
