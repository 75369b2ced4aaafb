// The PC's four COM ports, and every speed-up of the serial path.
//
// Wiring. UART n (pc/serial/uart.h) answers the 8 ports at the base the BIOS serial table (40:2n)
// holds, drives interrupt line DOS_COMn_IRQ (else COMIRQ, else 4, 3, 4, 3) as device n of that
// line, and its far side is the line of DOS_COMn (pc/line/line.h), opened on its first access.
//
// Speed-ups. The full access (the bus reaching com_bus_read/com_bus_write, which run the
// register model) is the reference. The inline paths below are taken by the port I/O of
// pc/bios/ports.h instead, and each does exactly what the full access would do:
//  - PLAIN: opened, no divisor latch, no FIFO, no loopback.
//  - STEADY: plain, THR and RBR empty, no error or delta bits, no news from the line, no
//    modem-status interrupts, IIR and the interrupt output up to date, an output batch.
//    Then an IIR, LSR or MSR read only hands out the register (an IIR read also clears a
//    transmitter-empty interrupt) and a THR write only stores into the line's batch and
//    raises the transmitter interrupt. Every full access recomputes STEADY.
//  - Looks: the full access asks the line (input, modem lines) without news from it only
//    every UART_LOOK_EVERY reads of a register; the counts are LOOKS, and FAST while steady.
//    A fast read declines when its count is down to the look, so a caller's Ctrl-S or
//    Ctrl-K still arrives in the middle of long output.
//  - HELD: with the flag clear (inside a handler), the steady UART the last access reached,
//    alone on its interrupt line, holds that line from an IIR read that lowered it: its THR
//    write and IIR read change only its own output (U.IRQ_OUT). Its output goes to the
//    controller (com_settle) before anything can look or drive a line: setting the flag, a
//    safe point, a full access of any port, another device's line.
// The fast paths see only the UART the last full access reached (LAST); the held one is
// always that one. UartFastPaths.MatchTheFullAccessStepByStep runs scripts through both and
// compares every step; extend its scripts for any new fast case.
#pragma once

#include <cstdint>

#include "pc/line/line.h"
#include "pc/serial/uart.h"

constexpr int UART_COUNT = 4;
// The standard ports, COM1..COM4: where the BIOS table starts and the line each jumper is on.
constexpr uint16_t COM_STD_BASE[UART_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int COM_STD_IRQ[UART_COUNT] = {4, 3, 4, 3};

// Reads of one register between two looks at the line. Each register keeps its own count, so
// a driver touching three of them per character updates three counts that do not wait on each
// other; a look resets them all.
constexpr int UART_LOOK_EVERY = 128;
// The count a read of OFFSET keeps: IIR 0, LSR (and RBR) 1, MSR 2; -1 for none.
constexpr int uart_look_slot(uint16_t offset) {
  return offset == UART_IIR ? 0 : offset == UART_LSR || offset == UART_RBR ? 1 : offset == UART_MSR ? 2 : -1;
}

struct COM_PORT {
  UART_REC U;
  uint16_t BASE;          // where the bus reaches it (0: nowhere)
  int BUS_ID;             // its entry in the bus's table
  bool POWERED;
  bool LINE_OPENED;       // the line of DOS_COMn was looked up
  bool BIOSECHO;          // the line asks the BIOS to show its traffic
  // the speed-ups
  LINE_BATCH* BATCH;      // the line's output batch
  bool PLAIN;
  bool STEADY;
  int LOOKS[3];           // reads of IIR, LSR, MSR (uart_look_slot) left to the next look
  int FAST[3];            // the same counts while STEADY (the fast reads keep them), else 0
};

extern COM_PORT COM_PORTS[UART_COUNT];

// COM port N (0..3), its line opened on first use; null beyond.
COM_PORT* com_port(int n);
// The port whose 8 ports contain PORT (its line opened), or null.
COM_PORT* com_port_at(uint16_t port);
// Its line (null while there is none).
LINE_REC* com_port_line(int n);
// Whether the line of COM port N is a modem's (line_is_modem); false with no line.
bool com_line_is_modem(int n);
// The line of the UART at BASE asks the BIOS to show its traffic.
bool com_bios_echo(uint16_t base);
// Places UART n at BASES[n] (the BIOS serial table changed; null: where they were).
void com_ports_rewire(const uint16_t* bases);
// Whether the UARTs are on the bus yet.
bool com_ports_wired();
// Gives UART N the line to use (tests attach the in-memory peer; null detaches).
void uart_attach_line(int n, LINE_REC* line);
// The in-memory peer (pc/line/line.h) attached to COM port N (0..3) as its line.
LINE_REC* mem_line_attach(int n, const LINE_OPTIONS& opt = LINE_OPTIONS{});
// Every opened UART moves data to and from its line (the door is about to block).
void com_ports_pump_all();
// The controller was reset: no UART drives its line any more.
void com_ports_lines_reset();

// Off, no port access takes a fast path: DOS_TRACE (the trace sees every access) or
// DOS_FAST_PATHS=OFF at start, and the tests that compare the two paths.
void com_set_fast_paths(bool on);
bool com_fast_paths();
// After each fast access in a debug build: the UART the fast paths see as the register model
// would leave it (IIR, the interrupt output, what being steady promises).
void com_check_fast();

// The bus's full access of a UART (CTX is its COM_PORT).
uint8_t com_bus_read(void* ctx, uint16_t offset);
void com_bus_write(void* ctx, uint16_t offset, uint8_t value);

namespace pc_com_detail {
constexpr int32_t NO_BASE = -0x10000;   // no port is within 8 of it
extern COM_PORT* LAST;                   // the UART the last full access reached, and its base
extern int32_t LAST_BASE;                // (NO_BASE exactly while LAST is null)
extern COM_PORT* HELD;                   // the UART holding its line, and its base
extern int32_t HELD_BASE;
}  // namespace pc_com_detail

// The held UART's output goes to the controller; nothing is held any more.
[[gnu::always_inline]] inline void com_settle() {
  using namespace pc_com_detail;
  if (__builtin_expect(HELD != nullptr, 0)) {
    if (HELD->U.IRQ_OUT) irq_set(HELD->U.IRQ, true);
    HELD = nullptr;
    HELD_BASE = NO_BASE;
  }
}

// The fast paths. Each declines (false) whenever the full access could do more: any state but
// the steady one for a read, or a read that is due to look at the line; for a THR write, a
// transmitter still holding a character, the divisor latch, the FIFO, loopback, or a line that
// cannot take the byte straight into its batch.

// The steady LSR and MSR reads, the same whether the line is held or not. FAST[k] > 1: steady,
// and this read is not the one to look at the line.
[[gnu::always_inline]] inline bool com_steady_status_read(COM_PORT& p, uint16_t offset, uint8_t& v) {
  if (offset == UART_LSR) {
    if (p.FAST[1] <= 1) return false;
    --p.FAST[1];
    v = UART_LSR_THRE | UART_LSR_TEMT;   // what LSR always holds while steady
    return true;
  }
  if (p.FAST[2] <= 1) return false;
  --p.FAST[2];
  v = p.U.MSR;
  return true;
}

// The steady reads as the held UART makes them: no safe point can act, and its line changes
// only in its own output.
[[gnu::always_inline]] inline bool com_held_read(COM_PORT& p, uint16_t offset, uint8_t& v) {
  switch (offset) {
    case UART_LSR:
    case UART_MSR:
      return com_steady_status_read(p, offset, v);
    case UART_IIR:
      if (p.FAST[0] <= 1) return false;
      --p.FAST[0];
      v = p.U.IIR;
      if (__builtin_expect(v == UART_IIR_THRI, 1)) {
        p.U.THRI = false;
        p.U.IIR = UART_IIR_NO_INT;
        p.U.IRQ_OUT = false;
      }
      return true;
    default:
      return false;
  }
}

// The steady reads of the UART the last access reached: as held, and an IIR read that takes
// the transmitter-empty interrupt away lowers its line and, with the flag clear and no other
// device on that line, starts holding it.
[[gnu::always_inline]] inline bool com_fast_read(COM_PORT& p, uint16_t offset, uint8_t& v) {
  using namespace pc_com_detail;
  bool was_out = p.U.IRQ_OUT;
  if (!com_held_read(p, offset, v)) return false;
  if (offset == UART_IIR && v == UART_IIR_THRI && was_out && HELD != &p) {
    irq_set(p.U.IRQ, false);
    if (!pic_if() && !irq_shared(p.U.IRQ)) {
      HELD = &p;
      HELD_BASE = LAST_BASE;
    }
  }
  return true;
}

[[gnu::always_inline]] inline bool com_fast_write(COM_PORT& p, uint16_t offset, uint8_t value) {
  if (offset != UART_THR) return false;
  UART_REC& u = p.U;
  LINE_BATCH* b = p.BATCH;
  if (__builtin_expect(p.STEADY && b->LEN <= b->LIMIT, 1)) {
    // The character goes through the THR into the batch at once; the THR is empty again, and
    // nothing else being pending, the transmitter interrupt is what IIR shows.
    b->BUF[b->LEN++] = char8_t(value);
    u.THR = value;
    u.THRI = true;
    if (u.IER & UART_IER_THRI) {
      u.IIR = UART_IIR_THRI;
      if (!u.IRQ_OUT && (u.MCR & UART_MCR_OUT2)) {
        u.IRQ_OUT = true;
        if (pc_com_detail::HELD != &p) irq_set(u.IRQ, true);   // held, it is stored when let go
      }
    }
    return true;
  }
  if (!p.PLAIN || !(u.LSR & UART_LSR_THRE) || !b) return false;
  if (b->LEN > b->LIMIT && !(b->PASS && b->PASS[value] && b->LEN <= b->PASS_LIMIT)) return false;
  b->BUF[b->LEN++] = char8_t(value);
  u.THR = value;
  u.THRI = true;
  uart_update_irq(u);
  return true;
}

[[gnu::always_inline]] inline bool com_held_write(COM_PORT& p, uint16_t offset, uint8_t value) {
  if (offset != UART_THR) return false;
  LINE_BATCH* b = p.BATCH;
  if (__builtin_expect(b->LEN > b->LIMIT, 0) &&
      !(b->PASS && b->PASS[value] && b->LEN <= b->PASS_LIMIT))
    return false;
  b->BUF[b->LEN++] = char8_t(value);
  UART_REC& u = p.U;
  u.THR = value;
  // Held since an IIR read lowered it: THRI interrupts and OUT2 are on, the line goes up.
  u.THRI = true;
  u.IIR = UART_IIR_THRI;
  u.IRQ_OUT = true;
  return true;
}

// The fast paths as the port instructions (pc/bios/ports.h) take them, for the UART the last
// access reached: COM_FAST, done, and the access owes its safe point; COM_HELD, done by the
// held UART (no safe point can act); COM_FULL, the full access is to be made.
enum COM_PATH { COM_FULL, COM_FAST, COM_HELD };
[[gnu::always_inline]] inline COM_PATH com_in(uint16_t port, uint8_t& v) {
  uint32_t reg = uint32_t(port - pc_com_detail::LAST_BASE);   // huge while there is no UART
  return reg < 8 && com_fast_read(*pc_com_detail::LAST, uint16_t(reg), v) ? COM_FAST : COM_FULL;
}
[[gnu::always_inline]] inline COM_PATH com_out(uint16_t port, uint8_t value) {
  uint32_t reg = uint32_t(port - pc_com_detail::LAST_BASE);
  return reg < 8 && com_fast_write(*pc_com_detail::LAST, uint16_t(reg), value) ? COM_FAST : COM_FULL;
}
// By base and register, the register known where it is called; the held UART first.
[[gnu::always_inline]] inline COM_PATH com_in_reg(uint16_t base, uint16_t reg, uint8_t& v) {
  using namespace pc_com_detail;
  if (__builtin_expect(base == HELD_BASE, 1))
    return __builtin_expect(reg < 8 && com_held_read(*HELD, reg, v), 1) ? COM_HELD : COM_FULL;
  if (__builtin_expect(base == LAST_BASE && reg < 8 && com_fast_read(*LAST, reg, v), 1))
    return COM_FAST;
  return COM_FULL;
}
[[gnu::always_inline]] inline COM_PATH com_out_reg(uint16_t base, uint16_t reg, uint8_t value) {
  using namespace pc_com_detail;
  if (__builtin_expect(base == HELD_BASE, 1))
    return __builtin_expect(reg < 8 && com_held_write(*HELD, reg, value), 1) ? COM_HELD : COM_FULL;
  if (__builtin_expect(base == LAST_BASE && reg < 8 && com_fast_write(*LAST, reg, value), 1))
    return COM_FAST;
  return COM_FULL;
}

// The controller's request and line levels as they would be with the held UART's output
// stored, leaving it held (tests look without changing what they look at).
uint8_t com_view_irr(uint8_t irr);
uint8_t com_view_levels(uint8_t levels);

// Power-on state of the four UARTs: LCR 03h, MCR 03h, IER 0, divisor 12 (9600 bps), no FIFO,
// THR empty; bases from the BIOS table; lines not yet opened.
void INIT_COMPORTS();
