// Port I/O, the CPU interrupt flag, interrupt vectors 8..15 and the master 8259 controller.
// One thread: an interrupt is delivered only at a safe point (enable(), any port access,
// pc_yield) while the flag is set, its line unmasked and no line of equal or higher priority
// is in service. The vector's handler then runs with the flag clear, as after INTR; the flag
// comes back when it returns, as after IRET. The handler owes the controller its EOI.
#pragma once

#include <cstdint>

#include "pc/uart.h"

using PC_ISR = void (*)();

// 8259 master: port 21h is the mask register (bit n masks line n), port 20h takes OCW2
// (20h non-specific EOI, 60h+n specific EOI) and OCW3 (0Ah/0Bh select IRR/ISR for reads).
constexpr uint16_t PIC_CMD = 0x20;
constexpr uint16_t PIC_IMR = 0x21;

// Delivers whatever may be delivered now (the safe point itself).
void pc_safe_point();

// The flag, the controller's request and mask registers and the UART the last port access
// reached with its base (NO_BASE while there is none), for the inline operations below.
namespace pc_ports_detail {
extern bool IF;
extern uint8_t IRR, IMR, ISR;
extern uint8_t DUE;   // the request bits a safe point would act on: ~IMR while IF is set, else 0
extern UART_REC* LAST_UART;
extern int32_t LAST_BASE;
[[gnu::always_inline]] inline void after_access() {
  // The flag alone first: inside a handler it is clear, and that is where accesses crowd.
  if (__builtin_expect(IF && (IRR & DUE), 0)) pc_safe_point();
}
}  // namespace pc_ports_detail

// The full port access (any port).
uint8_t pc_inportb_full(uint16_t port);
void pc_outportb_full(uint16_t port, uint8_t value);

// IN AL,DX / OUT DX,AL. Standard COM bases reach their UARTs, 20h/21h the 8259; anything
// else reads FFh. Each access is a safe point.
[[gnu::always_inline]] inline uint8_t inportb(uint16_t port) {
  uint32_t reg = uint32_t(port - pc_ports_detail::LAST_BASE);   // huge while there is no UART
  uint8_t v;
  if (reg < 8 && uart_fast_read(*pc_ports_detail::LAST_UART, uint16_t(reg), v)) {
    pc_ports_detail::after_access();
    return v;
  }
  return pc_inportb_full(port);
}
[[gnu::always_inline]] inline void outportb(uint16_t port, uint8_t value) {
  // A handler's non-specific EOI: the highest line in service ends.
  if (__builtin_constant_p(port == PIC_CMD && value == 0x20) && port == PIC_CMD && value == 0x20) {
    pc_ports_detail::ISR = uint8_t(pc_ports_detail::ISR & (pc_ports_detail::ISR - 1));
    pc_ports_detail::after_access();
    return;
  }
  uint32_t reg = uint32_t(port - pc_ports_detail::LAST_BASE);
  if (reg < 8 && uart_fast_write(*pc_ports_detail::LAST_UART, uint16_t(reg), value)) {
    pc_ports_detail::after_access();
    return;
  }
  pc_outportb_full(port, value);
}

// IN/OUT on BASE + REG, for a driver that addresses its UART's registers by offset: with REG
// known where it is called, the fast path picks its register without looking. The held UART
// (the interrupt driver's handler) is looked for first.
[[gnu::always_inline]] inline uint8_t inportb_reg(uint16_t base, uint16_t reg) {
  uint8_t v;
  if (__builtin_expect(base == pc_ports_detail::HELD_BASE, 1)) {
    if (__builtin_expect(reg < 8 && uart_held_read(*pc_ports_detail::HELD, reg, v), 1)) return v;
    return pc_inportb_full(uint16_t(base + reg));
  }
  if (__builtin_expect(base == pc_ports_detail::LAST_BASE && reg < 8 &&
                           uart_fast_read(*pc_ports_detail::LAST_UART, reg, v),
                       1)) {
    pc_ports_detail::after_access();
    return v;
  }
  return pc_inportb_full(uint16_t(base + reg));
}
[[gnu::always_inline]] inline void outportb_reg(uint16_t base, uint16_t reg, uint8_t value) {
  if (__builtin_expect(base == pc_ports_detail::HELD_BASE, 1)) {
    if (__builtin_expect(!(reg < 8 && uart_held_write(*pc_ports_detail::HELD, reg, value)), 0))
      pc_outportb_full(uint16_t(base + reg), value);
    return;
  }
  if (__builtin_expect(base == pc_ports_detail::LAST_BASE && reg < 8 &&
                           uart_fast_write(*pc_ports_detail::LAST_UART, reg, value),
                       1)) {
    pc_ports_detail::after_access();
    return;
  }
  pc_outportb_full(uint16_t(base + reg), value);
}

// The held UART when BASE is its base, else null. A handler may keep it in a local and use
// uart_held_read/uart_held_write on it directly, as inportb_reg would, provided it asks again
// after every access that did not go through it: only those can take or let go the hold.
[[gnu::always_inline]] inline UART_REC* pc_held_uart(uint16_t base) {
  return base == pc_ports_detail::HELD_BASE ? pc_ports_detail::HELD : nullptr;
}

// CLI / STI. enable() is a safe point.
inline void disable() {
  pc_ports_detail::IF = false;
  pc_ports_detail::DUE = 0;
}
[[gnu::always_inline]] inline void enable() {
  pc_ports_detail::IF = true;
  pc_ports_detail::DUE = uint8_t(~pc_ports_detail::IMR);
  pc_ports_detail::settle();
  if (pc_ports_detail::IRR & pc_ports_detail::DUE) pc_safe_point();
}
inline bool pc_interrupts_enabled() { return pc_ports_detail::IF; }
// STI at once followed by CLI, with the flag clear before and after: whatever is due is
// delivered in between. Usually nothing is, and the flag need not move.
[[gnu::always_inline]] inline void pc_enable_disable() {
  pc_ports_detail::settle();
  if (__builtin_expect(pc_ports_detail::IRR & uint8_t(~pc_ports_detail::IMR), 0)) {
    enable();
    disable();
  }
}

// int 21h fn 35h / 25h on vectors 8..15 (IRQ 0..7). A fresh vector points at a default
// handler that only acknowledges the controller.
PC_ISR getvect(int vector);
void setvect(int vector, PC_ISR handler);
PC_ISR pc_default_irq_handler();

// A device drives interrupt line N (0..7); the controller latches the rising edge.
void pc_irq_line(int n, bool level);
uint8_t pc_pic_irr();
// The levels of lines 0..7 as bits.
uint8_t pc_pic_levels();
uint8_t pc_pic_isr();
uint8_t pc_pic_imr();
// Interrupts delivered so far (tests).
uint32_t pc_interrupt_count();

// BIOS data area at 40:0 (256 bytes): the serial table is the words at 40:0, 40:2, 40:4, 40:6.
namespace pc_ports_detail {
extern uint8_t BDA[256];
}
inline uint16_t bda_read_word(uint16_t offset) {
  if (offset > 254) return 0;
  return uint16_t(pc_ports_detail::BDA[offset] | (pc_ports_detail::BDA[offset + 1] << 8));
}
void bda_write_word(uint16_t offset, uint16_t value);

// Flag set, vectors 8..15 default, IMR B8h (IRQ 3, 4, 5, 7 masked as a BIOS leaves them),
// nothing pending or in service, serial table 3F8h 2F8h 3E8h 2E8h.
void INIT_PORTS();
