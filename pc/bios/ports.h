// Port I/O (IN/OUT), the CPU's CLI/STI, and the safe points where interrupts are delivered.
// One thread: an interrupt is delivered only at a safe point (enable(), any port access,
// pc_yield) while the flag is set, its line unmasked and no line of equal or higher priority
// is in service (pc/cpu/pic.h). A port access goes to the device the bus has there (pc/cpu/bus.h):
// the 8259 at 20h/21h, the UARTs at the bases of the BIOS serial table (pc/serial/comports.h);
// anything else reads FFh.
#pragma once

#include <cstdint>

#include "pc/serial/comports.h"
#include "pc/cpu/pic.h"

// Delivers whatever may be delivered now (the safe point itself).
void pc_safe_point();

// A debug build compares the UART with its register model after each fast access.
#ifdef NDEBUG
[[gnu::always_inline]] inline void check_fast_access() {}
#else
inline void check_fast_access() { com_check_fast(); }
#endif

[[gnu::always_inline]] inline void after_fast_access() {
  check_fast_access();
  // The flag alone first: inside a handler it is clear, and that is where accesses crowd.
  if (__builtin_expect(pic_if() && pic_due(), 0)) pc_safe_point();
}

// The full port access (any port): through the bus's table.
uint8_t pc_inportb_full(uint16_t port);
void pc_outportb_full(uint16_t port, uint8_t value);

// IN AL,DX / OUT DX,AL. Each access is a safe point. The serial fast paths go first.
[[gnu::always_inline]] inline uint8_t inportb(uint16_t port) {
  uint8_t v;
  if (com_in(port, v) == COM_FAST) {
    after_fast_access();
    return v;
  }
  return pc_inportb_full(port);
}
[[gnu::always_inline]] inline void outportb(uint16_t port, uint8_t value) {
  // A handler's non-specific EOI.
  if (__builtin_constant_p(port == PIC_CMD && value == 0x20) && port == PIC_CMD && value == 0x20) {
    pic_eoi();
    after_fast_access();
    return;
  }
  if (com_out(port, value) == COM_FAST) {
    after_fast_access();
    return;
  }
  pc_outportb_full(port, value);
}

// IN/OUT on BASE + REG, for a driver that addresses a device's registers by offset: with REG
// known where it is called, the fast path picks its register without looking.
[[gnu::always_inline]] inline uint8_t inportb_reg(uint16_t base, uint16_t reg) {
  uint8_t v;
  switch (com_in_reg(base, reg, v)) {
    case COM_HELD: check_fast_access(); return v;
    case COM_FAST: after_fast_access(); return v;
    default: return pc_inportb_full(uint16_t(base + reg));
  }
}
[[gnu::always_inline]] inline void outportb_reg(uint16_t base, uint16_t reg, uint8_t value) {
  switch (com_out_reg(base, reg, value)) {
    case COM_HELD: check_fast_access(); return;
    case COM_FAST: after_fast_access(); return;
    default: pc_outportb_full(uint16_t(base + reg), value);
  }
}

// CLI / STI. enable() is a safe point.
inline void disable() { pic_set_if(false); }
[[gnu::always_inline]] inline void enable() {
  pic_set_if(true);
  com_settle();
  if (pic_due()) pc_safe_point();
}
inline bool pc_interrupts_enabled() { return pic_if(); }
// STI at once followed by CLI, with the flag clear before and after: whatever is due is
// delivered in between. Usually nothing is, and the flag need not move.
[[gnu::always_inline]] inline void pc_enable_disable() {
  com_settle();
  if (__builtin_expect(pic_requested(), 0)) {
    enable();
    disable();
  }
}

// Another device drives interrupt line N (0..7); the controller latches the rising edge.
void pc_irq_line(int n, bool level);
// The controller's request register and the levels of lines 0..7 as bits, as a look through
// its ports would find them.
uint8_t pc_pic_irr();
uint8_t pc_pic_levels();

// BIOS data area at 40:0 (256 bytes): the serial table is the words at 40:0, 40:2, 40:4, 40:6.
namespace pc_ports_detail {
extern uint8_t BDA[256];
}
inline uint16_t bda_read_word(uint16_t offset) {
  if (offset > 254) return 0;
  return uint16_t(pc_ports_detail::BDA[offset] | (pc_ports_detail::BDA[offset + 1] << 8));
}
// A write to the serial table moves the UARTs with it.
void bda_write_word(uint16_t offset, uint16_t value);

// The controller as INIT_PIC leaves it, every UART's line down, the serial table 3F8h 2F8h
// 3E8h 2E8h and the rest of the BIOS data area zero.
void INIT_PORTS();
