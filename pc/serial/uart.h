// The 8250/16450 UART, registers named as in the datasheet, and the 16550 FIFO when FCR
// switches it on: the register model alone. Where it sits on the bus, which interrupt line it
// drives and which line is its far side are the wiring's business (pc/serial/comports.h). The line is
// read only while the receiver has room, so input waits in the kernel, never dropped here.
// uart_update_irq() recomputes the interrupt output after every change and drives the
// UART's interrupt line through its handle.
#pragma once

#include <cstdint>

#include "pc/cpu/pic.h"

struct LINE_REC;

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

constexpr int UART_FIFO_SIZE = 16;

// A register's byte. char8_t, not uint8_t: a store into a register then tells the compiler
// nothing else changed (a uint8_t store may alias any object), so the port bus's fast paths
// keep what they hold across the accesses of a driver's loop.
using UART_BYTE = char8_t;

struct UART_REC {
  IRQ_HANDLE IRQ;         // the interrupt line it drives
  UART_BYTE RBR, IER, IIR, LCR, MCR, LSR, MSR, SCR, FCR;
  UART_BYTE DLL, DLM;     // divisor latch
  UART_BYTE THR;            // the character waiting to be sent (valid while THRE is clear)
  bool THRI;              // transmitter-empty interrupt condition (cleared by an IIR read or a THR write)
  bool IRQ_OUT;           // level on the interrupt line (already gated by OUT2)
  uint8_t RX_FIFO[UART_FIFO_SIZE];
  int RX_HEAD, RX_COUNT;
  uint8_t TX_FIFO[UART_FIFO_SIZE];
  int TX_HEAD, TX_COUNT;
  bool RX_MORE;           // the line may have more received bytes now
  bool MSR_DIRTY;         // the line reported a modem-line change
  LINE_REC* LINE;         // its far side; null: nothing attached
};

// Power-on state: LCR 03h, MCR 03h, IER 0, divisor 12 (9600 bps), FIFO as FIFO says, THR
// empty; its line and interrupt line as given. Nothing is driven.
void uart_power_on(UART_REC& u, IRQ_HANDLE irq, LINE_REC* line, bool fifo);
// Gives U its far side (null: nothing): the modem lines are set and read from it.
void uart_set_line(UART_REC& u, LINE_REC* line, bool fifo);

// Whether a read of OFFSET asks the line: RBR (DLAB clear), IIR, LSR and MSR do.
inline bool uart_read_may_look(const UART_REC& u, uint16_t offset) {
  switch (offset & 7) {
    case UART_RBR: return !(u.LCR & UART_LCR_DLAB);
    case UART_IIR: case UART_LSR: case UART_MSR: return true;
    default: return false;
  }
}
// Register access by offset (0..7), as IN/OUT on BASE + offset do. LOOK: this read asks the
// line for received bytes and its modem lines even without news from it (a receiver that
// is asked only on news and now and then is as good as a chip that samples its pins).
uint8_t uart_read(UART_REC& u, uint16_t offset, bool look);
void uart_write(UART_REC& u, uint16_t offset, uint8_t value);
// Moves data between the UART and its line (received byte into an empty RBR, THR out when
// the line takes it), picks up modem-line changes, then recomputes the interrupt line. The
// line's news (input, room, a modem-line change, a hang-up) comes in this way.
void uart_pump(UART_REC& u);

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
// The interrupt output (OUT2-gated) the identification gives.
[[gnu::always_inline]] inline bool uart_output_for(const UART_REC& u, uint8_t iir) {
  return !(iir & UART_IIR_NO_INT) && (u.MCR & UART_MCR_OUT2);
}
// Recomputes IIR and the interrupt output, and drives the line with it.
[[gnu::always_inline]] inline void uart_update_irq(UART_REC& u) {
  u.IIR = uart_pending_iir(u);
  bool out = uart_output_for(u, u.IIR);
  if (out != u.IRQ_OUT) {
    u.IRQ_OUT = out;
    irq_set(u.IRQ, out);
  }
}
