// The 8250/16450 UART, registers named as in the datasheet, and the 16550 FIFO when FCR
// switches it on. One UART per COM port (0..3); UART n sits at the base the BIOS serial table
// (40:2n) holds and drives interrupt line DOS_COMn_IRQ (else COMIRQ, else 4, 3, 4, 3).
// Its far side is the line of DOS_COMn (pc/line.h). The line is read only while the receiver
// has room, so input waits in the kernel, never dropped here. uart_update_irq() recomputes
// the interrupt output after every change.
#pragma once

#include <cstdint>

#include "pc/line.h"


// Register offsets.
constexpr uint16_t UART_RBR = 0, UART_THR = 0, UART_DLL = 0, UART_IER = 1, UART_DLM = 1,
                   UART_IIR = 2, UART_FCR = 2, UART_LCR = 3, UART_MCR = 4, UART_LSR = 5,
                   UART_MSR = 6, UART_SCR = 7;
// IER
constexpr uint8_t UART_IER_RDI = 0x01, UART_IER_THRI = 0x02, UART_IER_RLSI = 0x04,
                  UART_IER_MSI = 0x08;
// IIR (bit 0 set: nothing pending); C0h when the FIFO is on
constexpr uint8_t UART_IIR_NO_INT = 0x01, UART_IIR_MSI = 0x00, UART_IIR_THRI = 0x02,
                  UART_IIR_RDI = 0x04, UART_IIR_RLSI = 0x06, UART_IIR_FIFO = 0xC0;
// FCR
constexpr uint8_t UART_FCR_ENABLE = 0x01, UART_FCR_CLEAR_RX = 0x02, UART_FCR_CLEAR_TX = 0x04;
// LCR
constexpr uint8_t UART_LCR_DLAB = 0x80;
// MCR
constexpr uint8_t UART_MCR_DTR = 0x01, UART_MCR_RTS = 0x02, UART_MCR_OUT1 = 0x04,
                  UART_MCR_OUT2 = 0x08, UART_MCR_LOOP = 0x10;
// LSR
constexpr uint8_t UART_LSR_DR = 0x01, UART_LSR_OE = 0x02, UART_LSR_PE = 0x04,
                  UART_LSR_FE = 0x08, UART_LSR_BI = 0x10, UART_LSR_THRE = 0x20,
                  UART_LSR_TEMT = 0x40, UART_LSR_FIFOE = 0x80;
// MSR
constexpr uint8_t UART_MSR_DCTS = 0x01, UART_MSR_DDSR = 0x02, UART_MSR_TERI = 0x04,
                  UART_MSR_DDCD = 0x08, UART_MSR_CTS = 0x10, UART_MSR_DSR = 0x20,
                  UART_MSR_RI = 0x40, UART_MSR_DCD = 0x80;

constexpr int UART_COUNT = 4;
constexpr int UART_FIFO_SIZE = 16;

struct UART_REC {
  uint16_t BASE;          // 0: not reachable by port I/O
  int IRQ;                // 8259 line it drives
  uint8_t IRQ_BIT;        // its bit in the controller's registers (0 for a line beyond 7)
  uint8_t RBR, IER, IIR, LCR, MCR, LSR, MSR, SCR, FCR;
  uint8_t DLL, DLM;       // divisor latch
  uint8_t THR;            // the character waiting to be sent (valid while THRE is clear)
  bool THRI;              // transmitter-empty interrupt condition (cleared by an IIR read or a THR write)
  bool IRQ_OUT;           // level on the interrupt line (already gated by OUT2)
  uint8_t RX_FIFO[UART_FIFO_SIZE];
  int RX_HEAD, RX_COUNT;
  uint8_t TX_FIFO[UART_FIFO_SIZE];
  int TX_HEAD, TX_COUNT;
  bool RX_MORE;           // the line may have more received bytes now
  bool MSR_DIRTY;         // the line reported a modem-line change
  int LOOKS[3];           // reads of IIR, LSR, MSR (uart_look_slot) left until one of them
                          // looks at the line and its modem lines again
  int FAST[3];            // the same counts while STEADY (the fast reads keep them), else 0
  LINE_REC* LINE;         // null until the line is first needed
  LINE_BATCH* BATCH;      // the line's output batch, for the fast path
  bool BIOSECHO;          // the line asks the BIOS to show its traffic
  bool LINE_OPENED;       // the line of DOS_COMn was looked up
  bool PLAIN;             // opened, no divisor latch, no FIFO, no loopback (uart_mode_changed)
  bool STEADY;            // plain and quiet: see uart_recheck
};

// Reads of one register between two looks at the line. Each register keeps its own count, so
// a driver touching three of them per character updates three counts that do not wait on each
// other; a look resets them all.
constexpr int UART_LOOK_EVERY = 128;
// The count a read of OFFSET keeps: IIR 0, LSR (and RBR) 1, MSR 2; -1 for none.
constexpr int uart_look_slot(uint16_t offset) {
  return offset == UART_IIR ? 0 : offset == UART_LSR || offset == UART_RBR ? 1 : offset == UART_MSR ? 2 : -1;
}

extern UART_REC UARTS[UART_COUNT];

// Recomputes PLAIN after LCR, FCR, MCR or LINE_OPENED changed: the fast paths below test one
// flag per access instead of four registers.
inline void uart_mode_changed(UART_REC& u) {
  u.PLAIN = u.LINE_OPENED && !(u.LCR & UART_LCR_DLAB) && !(u.FCR & UART_FCR_ENABLE) &&
            !(u.MCR & UART_MCR_LOOP);
}
// Recomputes STEADY, after every full access: plain, the THR and RBR empty, no error or delta
// bits, nothing new reported by the line, modem-status interrupts off, IIR and the interrupt
// output up to date, the line's level equal to the interrupt output, a line batch, and no
// other UART on its interrupt line that drives it or is steady itself. Then an IIR, LSR or MSR
// read only hands out the register (an IIR read also clears a transmitter-empty interrupt)
// and a THR write only stores into the line's batch and raises the transmitter interrupt.
void uart_recheck(UART_REC& u);
// All UARTs (a UART was powered on or attached, the controller was reset).
void uart_recheck_all();

// UART N (0..3), its line opened on first use.
UART_REC* pc_uart(int n);
// The UART whose 8 ports contain PORT, or null.
UART_REC* pc_uart_at(uint16_t port);
// Register access by offset (0..7), as IN/OUT on BASE + offset do.
uint8_t uart_read(UART_REC& u, uint16_t offset);
void uart_write(UART_REC& u, uint16_t offset, uint8_t value);
// Moves data between the UART and its line (received byte into an empty RBR, THR out when
// the line takes it), picks up modem-line changes, then recomputes the interrupt line.
void uart_pump(UART_REC& u);
// All UARTs.
void uart_pump_all();
// The interrupt identification the UART would give now (no side effects).
[[gnu::always_inline]] inline uint8_t uart_pending_iir(const UART_REC& u) {
  uint8_t id = UART_IIR_NO_INT;
  if ((u.IER & UART_IER_RLSI) && (u.LSR & (UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI)))
    id = UART_IIR_RLSI;
  else if ((u.IER & UART_IER_RDI) && (u.LSR & UART_LSR_DR))
    id = UART_IIR_RDI;
  else if ((u.IER & UART_IER_THRI) && u.THRI)
    id = UART_IIR_THRI;
  else if ((u.IER & UART_IER_MSI) && (u.MSR & 0x0F))
    id = UART_IIR_MSI;
  return uint8_t(id | ((u.FCR & UART_FCR_ENABLE) ? UART_IIR_FIFO : 0));
}
// The controller's request latch and the level of each of its lines (pc/ports), for the
// inline edge below. A line's level is a byte of its own: raising and lowering it is a plain
// store, not a change of a shared byte that waits for the one before.
namespace pc_ports_detail {
extern uint8_t IRR;
extern bool LEVEL[8];
extern bool IF;
// While the flag is clear, a steady UART may hold its line: the line's level and its request
// bit are then its IRQ_OUT, not what LEVEL and IRR say. Inside a handler the THR write raises
// and the IIR read lowers the line once per character, and nothing looks in between; whatever
// looks (a full access, a safe point, setting the flag, the controller's readers) stores them
// first. Taken only at an IIR read that lowers the line, where request, level and output are
// all down, so the request bit is the output for as long as it is held, and the stored request
// bit and level stay down until it is let go.
constexpr int32_t NO_BASE = -0x10000;   // no port is within 8 of it
extern UART_REC* HELD;
extern int32_t HELD_BASE;   // its base (it is the UART the last access reached), else NO_BASE
extern int32_t LAST_BASE;
[[gnu::always_inline]] inline void settle() {
  if (__builtin_expect(HELD != nullptr, 0)) {
    if (HELD->IRQ_OUT) {
      IRR |= HELD->IRQ_BIT;
      LEVEL[HELD->IRQ] = true;
    }
    HELD = nullptr;
    HELD_BASE = NO_BASE;
  }
}
}
// The interrupt output changed: the controller sees the line (the OR of its UARTs) and
// latches a rising edge, as pc_irq_line does.
[[gnu::always_inline]] inline void uart_irq_changed(UART_REC& u, bool out) {
  pc_ports_detail::settle();
  u.IRQ_OUT = out;
  bool level = out;
  // Usually no UART drives any line now: the line is down without looking for a sharer.
  if (!level && (UARTS[0].IRQ_OUT | UARTS[1].IRQ_OUT | UARTS[2].IRQ_OUT | UARTS[3].IRQ_OUT))
    for (int n = 0; n < UART_COUNT; ++n)
      if (UARTS[n].IRQ == u.IRQ && UARTS[n].IRQ_OUT) level = true;
  if (u.IRQ < 0 || u.IRQ > 7) return;
  uint8_t bit = uint8_t(1u << u.IRQ);
  if (level) {
    if (!pc_ports_detail::LEVEL[u.IRQ]) pc_ports_detail::IRR |= bit;
  } else {
    pc_ports_detail::IRR = uint8_t(pc_ports_detail::IRR & ~bit);
  }
  pc_ports_detail::LEVEL[u.IRQ] = level;
}
// Recomputes IIR and the interrupt output (OUT2-gated) and tells the controller.
[[gnu::always_inline]] inline void uart_update_irq(UART_REC& u) {
  u.IIR = uart_pending_iir(u);
  bool out = !(u.IIR & UART_IIR_NO_INT) && (u.MCR & UART_MCR_OUT2);
  if (out != u.IRQ_OUT) uart_irq_changed(u, out);
}

// Fast paths for the registers a driver touches per character. Each does exactly what the full
// access would, and declines (false) whenever the full access could do more: any state but the
// steady one for a read, or a read that is due to look at the line; for a THR write, a
// transmitter still holding a character, the divisor latch, the FIFO, loopback, or a line that
// cannot take the byte straight into its batch.

// The steady LSR and MSR reads, the same whether the line is held or not. FAST[k] > 1: steady,
// and this read is not the one to look at the line.
[[gnu::always_inline]] inline bool uart_steady_status_read(UART_REC& u, uint16_t offset, uint8_t& v) {
  if (offset == UART_LSR) {
    if (u.FAST[1] <= 1) return false;
    --u.FAST[1];
    v = UART_LSR_THRE | UART_LSR_TEMT;   // what LSR always holds while steady
    return true;
  }
  if (u.FAST[2] <= 1) return false;
  --u.FAST[2];
  v = u.MSR;
  return true;
}

// The steady reads as the held UART (steady, the flag clear, its line held) makes them: no
// safe point can act, and its line changes only in its own output.
[[gnu::always_inline]] inline bool uart_held_read(UART_REC& u, uint16_t offset, uint8_t& v) {
  switch (offset) {
    case UART_LSR:
    case UART_MSR:
      return uart_steady_status_read(u, offset, v);
    case UART_IIR:
      if (u.FAST[0] <= 1) return false;
      --u.FAST[0];
      v = u.IIR;
      if (__builtin_expect(v == UART_IIR_THRI, 1)) {
        u.THRI = false;
        u.IIR = UART_IIR_NO_INT;
        u.IRQ_OUT = false;
      }
      return true;
    default:
      return false;
  }
}

// The steady reads for any UART: as held, and an IIR read that takes the transmitter-empty
// interrupt away lowers the line the controller sees (no other UART drives it) and, with the
// flag clear, starts holding it.
[[gnu::always_inline]] inline bool uart_fast_read(UART_REC& u, uint16_t offset, uint8_t& v) {
  bool was_out = u.IRQ_OUT;
  if (!uart_held_read(u, offset, v)) return false;
  if (offset == UART_IIR && v == UART_IIR_THRI && was_out && pc_ports_detail::HELD != &u) {
    // held, the stored request and level are down already
    pc_ports_detail::IRR = uint8_t(pc_ports_detail::IRR & ~u.IRQ_BIT);
    pc_ports_detail::LEVEL[u.IRQ] = false;
    // U is the UART the last access reached (the only one these paths are given).
    if (!pc_ports_detail::IF && !pc_ports_detail::HELD) {
      pc_ports_detail::HELD = &u;
      pc_ports_detail::HELD_BASE = pc_ports_detail::LAST_BASE;
    }
  }
  return true;
}

[[gnu::always_inline]] inline bool uart_fast_write(UART_REC& u, uint16_t offset, uint8_t value) {
  if (offset != UART_THR) return false;
  LINE_BATCH* b = u.BATCH;
  if (__builtin_expect(u.STEADY && b->LEN <= b->LIMIT, 1)) {
    // The character goes through the THR into the batch at once; the THR is empty again, and
    // nothing else being pending, the transmitter interrupt is what IIR shows.
    b->BUF[b->LEN++] = char8_t(value);
    u.THR = value;
    u.THRI = true;
    if (u.IER & UART_IER_THRI) {
      u.IIR = UART_IIR_THRI;
      if (!u.IRQ_OUT && (u.MCR & UART_MCR_OUT2)) {
        u.IRQ_OUT = true;
        if (pc_ports_detail::HELD != &u) {   // held, it is stored when let go
          pc_ports_detail::IRR |= u.IRQ_BIT;   // the line was down: steady keeps it at IRQ_OUT
          pc_ports_detail::LEVEL[u.IRQ] = true;
        }
      }
    }
    return true;
  }
  if (!u.PLAIN || !(u.LSR & UART_LSR_THRE) || !b) return false;
  if (b->LEN > b->LIMIT && !(b->PASS && b->PASS[value] && b->LEN <= b->PASS_LIMIT)) return false;
  b->BUF[b->LEN++] = char8_t(value);
  u.THR = value;
  u.THRI = true;
  uart_update_irq(u);
  return true;
}
[[gnu::always_inline]] inline bool uart_held_write(UART_REC& u, uint16_t offset, uint8_t value) {
  if (offset != UART_THR) return false;
  LINE_BATCH* b = u.BATCH;
  if (__builtin_expect(b->LEN > b->LIMIT, 0) &&
      !(b->PASS && b->PASS[value] && b->LEN <= b->PASS_LIMIT))
    return false;
  b->BUF[b->LEN++] = char8_t(value);
  u.THR = value;
  // Held since an IIR read lowered it: THRI interrupts and OUT2 are on, the line goes up.
  u.THRI = true;
  u.IIR = UART_IIR_THRI;
  u.IRQ_OUT = true;
  return true;
}
// Moves UART N to BASE (the BIOS serial table changed).
void uart_set_base(int n, uint16_t base);
// Gives UART N the line to use (tests attach the in-memory peer; null detaches).
void uart_attach_line(int n, LINE_REC* line);

// Power-on state: LCR 03h, MCR 03h, IER 0, divisor 12 (9600 bps), no FIFO, THR empty;
// bases from the BIOS table; lines not yet opened.
void INIT_UART();
