// The 8250/16450 register model (16550 FIFO when switched on), after the datasheet.
#include "pc/uart.h"

#include <cstdlib>
#include <cstring>

#include "pc/line.h"
#include "pc/ports.h"

UART_REC UARTS[UART_COUNT];

namespace {

const int kStdIrq[UART_COUNT] = {4, 3, 4, 3};
bool g_powered[UART_COUNT];

int digits_of(const char* s) {
  if (!s) return 0;
  int v = 0;
  bool any = false;
  for (; *s; ++s)
    if (*s >= '0' && *s <= '9') {
      v = v * 10 + (*s - '0');
      any = true;
      if (v > 1000) break;
    }
  return any ? v : 0;
}

// The jumper: DOS_COMn_IRQ, else the door's own COMIRQ override, else the standard line.
int irq_for(int n) {
  char name[16] = "DOS_COM0_IRQ";
  name[7] = char('1' + n);
  int v = digits_of(std::getenv(name));
  if (v < 1 || v > 7) v = digits_of(std::getenv("COMIRQ"));
  if (v < 1 || v > 7) v = kStdIrq[n];
  return v;
}

void power_on(UART_REC& u, int n) {
  pc_ports_detail::settle();
  LINE_REC* keep = u.LINE;
  LINE_BATCH* batch = u.BATCH;
  bool echo = u.BIOSECHO;
  bool opened = u.LINE_OPENED;
  std::memset(&u, 0, sizeof u);
  u.LINE = keep;
  u.BATCH = batch;
  u.BIOSECHO = echo;
  u.LINE_OPENED = opened;
  u.IRQ = irq_for(n);
  u.IRQ_BIT = u.IRQ >= 0 && u.IRQ <= 7 ? uint8_t(1u << u.IRQ) : 0;
  for (int& n : u.LOOKS) n = UART_LOOK_EVERY;
  u.LCR = 0x03;                                  // 8 data bits, no parity, 1 stop bit
  u.MCR = UART_MCR_DTR | UART_MCR_RTS;
  u.LSR = UART_LSR_THRE | UART_LSR_TEMT;
  u.IIR = UART_IIR_NO_INT;
  u.DLL = 12;                                    // 9600 bps
  g_powered[n] = true;
  if (u.LINE && line_options(u.LINE).FIFO) u.FCR = UART_FCR_ENABLE;
  uart_mode_changed(u);
  uart_recheck_all();   // a sharer of its line may have changed
}

int index_of(const UART_REC& u) { return int(&u - UARTS); }

inline void ensure(UART_REC& u) {
  if (u.LINE_OPENED) return;   // opened implies powered
  int n = index_of(u);
  if (!g_powered[n]) power_on(u, n);
  if (!u.LINE_OPENED) {
    u.LINE_OPENED = true;
    u.LINE = line_open_com(n);
    if (line_options(u.LINE).FIFO) u.FCR = UART_FCR_ENABLE;
    uart_mode_changed(u);
    uart_attach_line(n, u.LINE);
  }
}

// After a full access of U. Its interrupt output may have changed, which its line's other
// UARTs must know before they take a fast path again: they leave the steady state (until
// their own next full access), and U, the one in use, may take it.
void recheck_line(UART_REC& u) {
  for (UART_REC& o : UARTS)
    if (&o != &u && o.IRQ == u.IRQ && o.STEADY) {
      for (int k = 0; k < 3; ++k) {
        o.LOOKS[k] = o.FAST[k];
        o.FAST[k] = 0;
      }
      o.STEADY = false;
    }
  uart_recheck(u);
}

// The counts of reads to the next look live in FAST while the fast reads may run.
inline int* looks_left(UART_REC& u) { return u.STEADY ? u.FAST : u.LOOKS; }

// Counts one read of OFFSET; true when this one is to look at the line and its modem lines.
inline bool look_due(UART_REC& u, uint16_t offset) {
  int* n = looks_left(u);
  int& mine = n[uart_look_slot(offset)];
  if (mine > 1) {
    --mine;
    return false;
  }
  for (int k = 0; k < 3; ++k) n[k] = UART_LOOK_EVERY;
  return true;
}

bool fifo_on(const UART_REC& u) { return (u.FCR & UART_FCR_ENABLE) != 0; }

bool thr_empty(const UART_REC& u) { return (u.LSR & UART_LSR_THRE) != 0; }

void on_line_event(void* ctx) {
  UART_REC* u = static_cast<UART_REC*>(ctx);
  u->RX_MORE = true;
  u->MSR_DIRTY = true;
  uart_pump(*u);
  pc_safe_point();
}

}  // namespace

UART_REC* pc_uart(int n) {
  if (n < 0 || n >= UART_COUNT) return nullptr;
  ensure(UARTS[n]);
  return &UARTS[n];
}

UART_REC* pc_uart_at(uint16_t port) {
  static int last = 0;   // the driver talks to one UART: look there first
  uint16_t b = bda_read_word(uint16_t(2 * last));
  if (b && port >= b && port < b + 8 && g_powered[last] && UARTS[last].LINE_OPENED) {
    UARTS[last].BASE = b;
    return &UARTS[last];
  }
  for (int n = 0; n < UART_COUNT; ++n) {
    uint16_t base = bda_read_word(uint16_t(2 * n));
    if (base && port >= base && port < base + 8) {
      UART_REC* u = pc_uart(n);
      u->BASE = base;
      last = n;
      return u;
    }
  }
  return nullptr;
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

// Receiver: the line is read only for the room there is. Without news from the line it is
// asked only when DUE (or in FIFO mode).
void pump_rx(UART_REC& u, bool due) {
  LINE_REC* l = u.LINE;
  if (loop_mode(u) || !l) return;
  if (fifo_on(u)) {
    int room = UART_FIFO_SIZE - u.RX_COUNT;
    while (room > 0) {
      uint8_t buf[UART_FIFO_SIZE];
      int got = line_read(l, buf, room);
      if (got <= 0) break;
      for (int i = 0; i < got; ++i)
        u.RX_FIFO[(u.RX_HEAD + u.RX_COUNT + i) % UART_FIFO_SIZE] = buf[i];
      u.RX_COUNT += got;
      room -= got;
      u.LSR |= UART_LSR_DR | line_take_error(l);
    }
  } else if (!(u.LSR & UART_LSR_DR)) {
    // The line is asked again at once while it has more; otherwise now and then (its events
    // come through on_line_event anyway).
    if (!u.RX_MORE && !due) return;
    uint8_t b;
    u.RX_MORE = line_read(l, &b, 1) == 1;
    if (u.RX_MORE) {
      u.RBR = b;
      u.LSR |= UART_LSR_DR | line_take_error(l);
    }
  }
}

// Modem status, with the delta bits of what changed since the last read. Without news from
// the line the modem lines are asked only when DUE.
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
  pc_ports_detail::settle();
  ensure(u);
  u.RX_MORE = u.MSR_DIRTY = true;
  pump_tx(u);
  pump_rx(u, true);
  pump_msr(u, true);
  uart_update_irq(u);
  recheck_line(u);
}

void uart_pump_all() {
  for (int n = 0; n < UART_COUNT; ++n)
    if (UARTS[n].LINE_OPENED) uart_pump(UARTS[n]);
}

namespace {

uint8_t read_register(UART_REC& u, uint16_t offset) {
  bool dlab = (u.LCR & UART_LCR_DLAB) != 0;
  uint8_t v = 0xFF;
  switch (offset & 7) {
    case UART_RBR: {
      if (dlab) return u.DLL;
      bool due = look_due(u, UART_RBR);
      pump_rx(u, due);
      if (due) pump_msr(u, true);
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
      bool due = look_due(u, UART_IIR);
      pump_tx(u);
      pump_rx(u, due);
      if (due || (u.IER & UART_IER_MSI)) pump_msr(u, due);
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
      bool due = look_due(u, UART_LSR);
      pump_tx(u);
      pump_rx(u, due);
      if (due) pump_msr(u, true);
      v = u.LSR;
      u.LSR = uint8_t(u.LSR & ~(UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI));
      uart_update_irq(u);
      return v;
    }
    case UART_MSR: {
      bool due = look_due(u, UART_MSR);
      if (due) pump_rx(u, true);
      pump_msr(u, due);
      v = u.MSR;
      u.MSR &= 0xF0;
      uart_update_irq(u);
      return v;
    }
    default:
      return u.SCR;
  }
}

}  // namespace

uint8_t uart_read(UART_REC& u, uint16_t offset) {
  pc_ports_detail::settle();
  ensure(u);
  uint8_t v = read_register(u, offset);
  recheck_line(u);
  return v;
}

namespace {

void write_register(UART_REC& u, uint16_t offset, uint8_t value) {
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
      uart_mode_changed(u);
      if (was != fifo_on(u) || (value & UART_FCR_CLEAR_RX)) {
        u.RX_HEAD = u.RX_COUNT = 0;
        if (!(u.LSR & UART_LSR_DR) || was != fifo_on(u)) u.LSR = uint8_t(u.LSR & ~UART_LSR_DR);
      }
      if (was != fifo_on(u) || (value & UART_FCR_CLEAR_TX)) {
        u.TX_HEAD = u.TX_COUNT = 0;
        if (fifo_on(u) || was) {
          u.LSR |= UART_LSR_THRE | UART_LSR_TEMT;
        }
      }
      break;
    }
    case UART_LCR:
      u.LCR = value;
      uart_mode_changed(u);
      return;
    case UART_MCR: {
      uint8_t old = u.MCR;
      u.MCR = value & 0x1F;
      uart_mode_changed(u);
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

}  // namespace

void uart_write(UART_REC& u, uint16_t offset, uint8_t value) {
  pc_ports_detail::settle();
  ensure(u);
  write_register(u, offset, value);
  recheck_line(u);
}

void uart_recheck(UART_REC& u) {
  pc_ports_detail::settle();
  // Alone on its line: no other UART there drives it or may drive it without a full access.
  bool alone = u.IRQ_BIT != 0;
  for (const UART_REC& o : UARTS)
    if (&o != &u && o.IRQ == u.IRQ && (o.IRQ_OUT || o.STEADY)) alone = false;
  uint8_t iir = uart_pending_iir(u);
  bool out = !(iir & UART_IIR_NO_INT) && (u.MCR & UART_MCR_OUT2);
  int left[3];
  for (int k = 0; k < 3; ++k) left[k] = looks_left(u)[k];
  u.STEADY = alone && u.PLAIN && u.BATCH && u.LSR == (UART_LSR_THRE | UART_LSR_TEMT) &&
             !(u.MSR & 0x0F) && !u.MSR_DIRTY && !u.RX_MORE && !(u.IER & UART_IER_MSI) &&
             u.IIR == iir && u.IRQ_OUT == out && pc_ports_detail::LEVEL[u.IRQ] == out;
  for (int k = 0; k < 3; ++k) {
    u.LOOKS[k] = left[k];
    u.FAST[k] = u.STEADY ? left[k] : 0;
  }
}

void uart_recheck_all() {
  for (UART_REC& u : UARTS) uart_recheck(u);
}

void uart_set_base(int n, uint16_t base) {
  if (n < 0 || n >= UART_COUNT) return;
  bda_write_word(uint16_t(2 * n), base);
  UARTS[n].BASE = base;
}

void uart_attach_line(int n, LINE_REC* line) {
  if (n < 0 || n >= UART_COUNT) return;
  pc_ports_detail::settle();
  UART_REC& u = UARTS[n];
  if (!g_powered[n]) power_on(u, n);
  u.LINE = line;
  u.BATCH = line ? line_batch(line) : nullptr;
  u.BIOSECHO = line && line_options(line).BIOSECHO;
  u.LINE_OPENED = true;
  if (line) {
    line_set_listener(line, on_line_event, &u);
    if (line_options(line).FIFO) u.FCR = UART_FCR_ENABLE;
    line_set_modem(line, u.MCR & UART_MCR_DTR, u.MCR & UART_MCR_RTS);
    u.MSR = line_modem_status(line);
  }
  uart_mode_changed(u);
  uart_update_irq(u);
  uart_recheck_all();   // its line and IRQ_OUT may be new to the others on its line
}

void INIT_UART() {
  for (int n = 0; n < UART_COUNT; ++n) {
    power_on(UARTS[n], n);
    UARTS[n].BASE = bda_read_word(uint16_t(2 * n));
  }
  uart_recheck_all();
}
