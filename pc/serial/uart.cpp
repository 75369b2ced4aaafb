// The 8250/16450 register model (16550 FIFO when switched on), after the datasheet.
#include "pc/serial/uart.h"

#include <cstring>

#include "pc/line/line.h"

namespace {

bool fifo_on(const UART_REC& u) { return (u.FCR & UART_FCR_ENABLE) != 0; }

bool thr_empty(const UART_REC& u) { return (u.LSR & UART_LSR_THRE) != 0; }

}  // namespace

void uart_power_on(UART_REC& u, IRQ_HANDLE irq, LINE_REC* line, bool fifo) {
  std::memset(&u, 0, sizeof u);
  u.IRQ = irq;
  u.LINE = line;
  u.LCR = 0x03;                                  // 8 data bits, no parity, 1 stop bit
  u.MCR = UART_MCR_DTR | UART_MCR_RTS;
  u.LSR = UART_LSR_THRE | UART_LSR_TEMT;
  u.IIR = UART_IIR_NO_INT;
  u.DLL = 12;                                    // 9600 bps
  if (fifo) u.FCR = UART_FCR_ENABLE;
}

void uart_set_line(UART_REC& u, LINE_REC* line, bool fifo) {
  u.LINE = line;
  if (line) {
    if (fifo) u.FCR = UART_FCR_ENABLE;
    line_set_modem(line, u.MCR & UART_MCR_DTR, u.MCR & UART_MCR_RTS);
    u.MSR = line_modem_status(line);
  }
  uart_update_irq(u);
}

namespace {

bool loop_mode(const UART_REC& u) { return (u.MCR & UART_MCR_LOOP) != 0; }

// Transmitter: the THR (or the FIFO) goes out while the line takes it.
void pump_tx(UART_REC& u) {
  if (thr_empty(u)) return;
  LINE_REC* l = u.LINE;
  bool loop = loop_mode(u);
  while (!thr_empty(u)) {
    uint8_t ch;
    if (fifo_on(u)) {
      if (u.TX_COUNT == 0) break;
      ch = u.TX_FIFO[u.TX_HEAD];
    } else {
      ch = u.THR;
    }
    if (loop) {
      bool room = fifo_on(u) ? u.RX_COUNT < UART_FIFO_SIZE : !(u.LSR & UART_LSR_DR);
      if (!room) break;
      if (fifo_on(u)) {
        u.RX_FIFO[(u.RX_HEAD + u.RX_COUNT) % UART_FIFO_SIZE] = ch;
        ++u.RX_COUNT;
      } else {
        u.RBR = ch;
      }
      u.LSR |= UART_LSR_DR;
    } else {
      if (!l || !line_put(l, ch)) break;
    }
    if (fifo_on(u)) {
      u.TX_HEAD = (u.TX_HEAD + 1) % UART_FIFO_SIZE;
      if (--u.TX_COUNT > 0) continue;
    }
    u.LSR |= UART_LSR_THRE | UART_LSR_TEMT;
    u.THRI = true;
  }
}

void pump_rx_room(UART_REC& u, bool due);

// Receiver: the line is read only for the room there is. Without news from the line it is
// asked only when DUE, a read that looks (or in FIFO mode). The line is told whether room is
// left, so that it does not wake the door for input the receiver cannot take.
void pump_rx(UART_REC& u, bool due) {
  LINE_REC* l = u.LINE;
  if (!l) return;
  pump_rx_room(u, due);
  line_set_room(l, !loop_mode(u) && (fifo_on(u) ? u.RX_COUNT < UART_FIFO_SIZE : !(u.LSR & UART_LSR_DR)));
}

// While a handler is in service the receiver takes only what its line already holds: a
// peer faster than any modem cannot keep the handler looping for ever.
int take(LINE_REC* l, uint8_t* buf, int max) {
  return pc_pic_isr() != 0 ? line_read_taken(l, buf, max) : line_read(l, buf, max);
}

void pump_rx_room(UART_REC& u, bool due) {
  LINE_REC* l = u.LINE;
  if (loop_mode(u)) return;
  if (fifo_on(u)) {
    int room = UART_FIFO_SIZE - u.RX_COUNT;
    while (room > 0) {
      uint8_t buf[UART_FIFO_SIZE];
      int got = take(l, buf, room);
      if (got <= 0) break;
      for (int i = 0; i < got; ++i)
        u.RX_FIFO[(u.RX_HEAD + u.RX_COUNT + i) % UART_FIFO_SIZE] = buf[i];
      u.RX_COUNT += got;
      room -= got;
      u.LSR |= UART_LSR_DR | line_take_error(l);
    }
  } else if (!(u.LSR & UART_LSR_DR)) {
    // The line is asked again at once while it has more; otherwise now and then (its events
    // come through uart_pump anyway).
    if (!u.RX_MORE && !due) return;
    uint8_t b;
    u.RX_MORE = take(l, &b, 1) == 1;
    if (u.RX_MORE) {
      u.RBR = b;
      u.LSR |= UART_LSR_DR | line_take_error(l);
    }
  }
}

// Modem status, with the delta bits of what changed since the last read. Without news from
// the line the modem lines are asked only when DUE, a read that looks.
void pump_msr(UART_REC& u, bool due) {
  uint8_t now;
  if (loop_mode(u)) {
    now = 0;
    if (u.MCR & UART_MCR_RTS) now |= UART_MSR_CTS;
    if (u.MCR & UART_MCR_DTR) now |= UART_MSR_DSR;
    if (u.MCR & UART_MCR_OUT1) now |= UART_MSR_RI;
    if (u.MCR & UART_MCR_OUT2) now |= UART_MSR_DCD;
  } else {
    if (!u.MSR_DIRTY && !due) return;
    u.MSR_DIRTY = false;
    now = u.LINE ? line_modem_status(u.LINE) : 0;
  }
  uint8_t old = u.MSR & 0xF0;
  uint8_t delta = u.MSR & 0x0F;
  if ((now ^ old) & UART_MSR_CTS) delta |= UART_MSR_DCTS;
  if ((now ^ old) & UART_MSR_DSR) delta |= UART_MSR_DDSR;
  if ((old & UART_MSR_RI) && !(now & UART_MSR_RI)) delta |= UART_MSR_TERI;
  if ((now ^ old) & UART_MSR_DCD) delta |= UART_MSR_DDCD;
  u.MSR = uint8_t(now | delta);
}

}  // namespace

void uart_pump(UART_REC& u) {
  u.RX_MORE = u.MSR_DIRTY = true;
  pump_tx(u);
  pump_rx(u, true);
  pump_msr(u, true);
  uart_update_irq(u);
}

uint8_t uart_read(UART_REC& u, uint16_t offset, bool look) {
  bool dlab = (u.LCR & UART_LCR_DLAB) != 0;
  uint8_t v = 0xFF;
  switch (offset & 7) {
    case UART_RBR: {
      if (dlab) return u.DLL;
      pump_rx(u, look);
      if (look) pump_msr(u, true);
      if (fifo_on(u)) {
        v = u.RX_COUNT ? u.RX_FIFO[u.RX_HEAD] : 0;
        if (u.RX_COUNT) {
          u.RX_HEAD = (u.RX_HEAD + 1) % UART_FIFO_SIZE;
          --u.RX_COUNT;
        }
        if (!u.RX_COUNT) u.LSR = uint8_t(u.LSR & ~UART_LSR_DR);
      } else {
        v = u.RBR;
        u.LSR = uint8_t(u.LSR & ~UART_LSR_DR);
      }
      pump_rx(u, false);   // the next character moves up at once
      uart_update_irq(u);
      return v;
    }
    case UART_IER:
      return dlab ? u.DLM : u.IER;
    case UART_IIR: {
      pump_tx(u);
      pump_rx(u, look);
      if (look || (u.IER & UART_IER_MSI)) pump_msr(u, look);
      uart_update_irq(u);
      v = u.IIR;
      // Reading the identification of a transmitter-empty interrupt clears it.
      if ((v & 0x0F) == UART_IIR_THRI) {
        u.THRI = false;
        uart_update_irq(u);
      }
      return v;
    }
    case UART_LCR:
      return u.LCR;
    case UART_MCR:
      return u.MCR;
    case UART_LSR: {
      pump_tx(u);
      pump_rx(u, look);
      if (look) pump_msr(u, true);
      v = u.LSR;
      u.LSR = uint8_t(u.LSR & ~(UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI));
      uart_update_irq(u);
      return v;
    }
    case UART_MSR: {
      if (look) pump_rx(u, true);
      pump_msr(u, look);
      v = u.MSR;
      u.MSR &= 0xF0;
      uart_update_irq(u);
      return v;
    }
    default:
      return u.SCR;
  }
}

void uart_write(UART_REC& u, uint16_t offset, uint8_t value) {
  bool dlab = (u.LCR & UART_LCR_DLAB) != 0;
  switch (offset & 7) {
    case UART_THR:
      if (dlab) {
        u.DLL = value;
        return;
      }
      if (fifo_on(u)) {
        if (u.TX_COUNT < UART_FIFO_SIZE) {
          u.TX_FIFO[(u.TX_HEAD + u.TX_COUNT) % UART_FIFO_SIZE] = value;
          ++u.TX_COUNT;
        }
      } else {
        u.THR = value;   // a write into a full THR replaces it, as on the chip
      }
      u.LSR = uint8_t(u.LSR & ~(UART_LSR_THRE | UART_LSR_TEMT));
      u.THRI = false;
      pump_tx(u);
      uart_update_irq(u);
      return;
    case UART_IER:
      if (dlab) {
        u.DLM = value;
        return;
      }
      u.IER = value & 0x0F;
      // Enabling the transmitter interrupt with the THR empty raises it at once.
      if ((u.IER & UART_IER_THRI) && thr_empty(u)) u.THRI = true;
      break;
    case UART_FCR: {
      bool was = fifo_on(u);
      u.FCR = value & 0xC9;
      // Switching the FIFO on or off resets both; the clear bits act only with the enable
      // bit set. A cleared receiver has no data ready: no phantom byte to read after it.
      bool mode_change = was != fifo_on(u);
      if (mode_change || (fifo_on(u) && (value & UART_FCR_CLEAR_RX))) {
        u.RX_HEAD = u.RX_COUNT = 0;
        u.LSR = uint8_t(u.LSR & ~UART_LSR_DR);
      }
      if (mode_change || (fifo_on(u) && (value & UART_FCR_CLEAR_TX))) {
        u.TX_HEAD = u.TX_COUNT = 0;
        if (!thr_empty(u)) u.THRI = true;   // emptied now: as if the last byte had gone
        u.LSR |= UART_LSR_THRE | UART_LSR_TEMT;
      }
      break;
    }
    case UART_LCR:
      u.LCR = value;
      return;
    case UART_MCR: {
      uint8_t old = u.MCR;
      u.MCR = value & 0x1F;
      if (u.LINE && !(u.MCR & UART_MCR_LOOP) &&
          ((old ^ u.MCR) & (UART_MCR_DTR | UART_MCR_RTS | UART_MCR_LOOP)))
        line_set_modem(u.LINE, u.MCR & UART_MCR_DTR, u.MCR & UART_MCR_RTS);
      break;
    }
    case UART_SCR:
      u.SCR = value;
      return;
    default:   // LSR and MSR are read-only here
      return;
  }
  uart_pump(u);
}

