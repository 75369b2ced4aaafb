// Port I/O, the interrupt flag, vectors and the master 8259, as one thread sees them.
#include "pc/ports.h"

#include <cstring>

#include "pc/uart.h"

namespace {

void default_irq();
}  // namespace

namespace pc_ports_detail {
bool IF = true;               // CPU interrupt flag
uint8_t IRR = 0;              // requests latched
uint8_t IMR = 0xB8;           // mask register
uint8_t DUE = 0x47;           // ~IMR while IF is set
bool LEVEL[8] = {};           // level of each request line
uint8_t ISR = 0;              // in service
// The serial table as the BIOS left it: COM1..COM4 at their standard bases.
uint8_t BDA[256] = {0xF8, 0x03, 0xF8, 0x02, 0xE8, 0x03, 0xE8, 0x02};
UART_REC* LAST_UART = nullptr;   // the UART the last access reached, and its base
int32_t LAST_BASE = NO_BASE;      // NO_BASE exactly while LAST_UART is null
UART_REC* HELD = nullptr;
int32_t HELD_BASE = NO_BASE;
}  // namespace pc_ports_detail

namespace {
bool& g_if = pc_ports_detail::IF;
uint8_t& g_irr = pc_ports_detail::IRR;
uint8_t& g_imr = pc_ports_detail::IMR;
// Vectors 0..15; only 8..15 are used. Set from the start, so that a saved vector is never nil.
PC_ISR g_vectors[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        default_irq, default_irq, default_irq, default_irq,
                        default_irq, default_irq, default_irq, default_irq};
uint8_t& g_isr = pc_ports_detail::ISR;
bool (&g_level)[8] = pc_ports_detail::LEVEL;
bool g_read_isr = false;      // OCW3: reads of port 20h give ISR instead of IRR
uint32_t g_delivered = 0;
int g_depth = 0;              // nesting of handlers being run
uint8_t (&g_bda)[256] = pc_ports_detail::BDA;

// Which UART answers each block of 8 ports, rebuilt when the serial table changes, so a port
// access costs one look-up (a base off the 8-port grid covers two blocks).
int8_t g_port_uart[0x10000 / 8];
bool g_port_map_valid = false;
UART_REC*& g_last_uart = pc_ports_detail::LAST_UART;
int32_t& g_last_base = pc_ports_detail::LAST_BASE;

void forget_last_uart() {
  pc_ports_detail::settle();   // the held UART is the last one reached
  g_last_uart = nullptr;
  g_last_base = pc_ports_detail::NO_BASE;
}

void rebuild_port_map() {
  for (int8_t& e : g_port_uart) e = -1;
  forget_last_uart();
  for (int n = UART_COUNT - 1; n >= 0; --n) {   // the lower COM port wins a shared base
    uint16_t base = uint16_t(g_bda[2 * n] | g_bda[2 * n + 1] << 8);
    if (!base) continue;
    g_port_uart[base >> 3] = int8_t(n);
    if ((base & 7) && (base >> 3) + 1 < 0x10000 / 8) g_port_uart[(base >> 3) + 1] = int8_t(n);
  }
  g_port_map_valid = true;
}

UART_REC* uart_for(uint16_t port) {
  if (g_last_uart && g_port_map_valid && uint32_t(port - g_last_base) < 8) return g_last_uart;
  if (!g_port_map_valid) rebuild_port_map();
  int n = g_port_uart[port >> 3];
  if (n < 0) return nullptr;
  uint16_t base = uint16_t(g_bda[2 * n] | g_bda[2 * n + 1] << 8);
  if (port < base || port >= base + 8) return nullptr;
  UART_REC* u = &UARTS[n];
  if (!u->LINE_OPENED) u = pc_uart(n);
  u->BASE = base;
  g_last_uart = u;
  g_last_base = base;
  return u;
}

// Nothing to deliver: the common case, decided without a call.
inline bool nothing_due() { return !(g_irr & pc_ports_detail::DUE); }

[[gnu::always_inline]] inline void set_if(bool on) {
  g_if = on;
  if (on) pc_ports_detail::settle();
  pc_ports_detail::DUE = on ? uint8_t(~g_imr) : 0;
}

void default_irq() { outportb(PIC_CMD, 0x20); }

}  // namespace

PC_ISR pc_default_irq_handler() { return default_irq; }

void pc_safe_point() {
  pc_ports_detail::settle();
  // A handler that enables interrupts may be interrupted by a higher line only; guard the
  // depth anyway so a misbehaving device cannot run the stack out.
  while (g_if && g_depth < 8) {
    uint8_t pend = uint8_t(g_irr & ~g_imr);
    if (!pend) return;
    int n = __builtin_ctz(pend);
    // Line n waits while it, or a line of higher priority (lower number), is in service.
    if (g_isr & uint8_t((2u << n) - 1)) return;
    g_irr = uint8_t(g_irr & ~(1u << n));
    g_isr = uint8_t(g_isr | (1u << n));
    ++g_delivered;
    set_if(false);   // INTR clears IF
    ++g_depth;
    PC_ISR h = g_vectors[8 + n] ? g_vectors[8 + n] : default_irq;
    h();
    --g_depth;
    set_if(true);    // IRET restores the flags pushed with IF set
  }
}

void pc_irq_line(int n, bool level) {
  if (n < 0 || n > 7) return;
  pc_ports_detail::settle();
  uint8_t bit = uint8_t(1u << n);
  if (level && !g_level[n]) g_irr |= bit;           // rising edge latched
  if (!level) g_irr = uint8_t(g_irr & ~bit);         // withdrawn before acknowledgement
  g_level[n] = level;
  uart_recheck_all();   // a UART's fast path may assume it drives the line alone
}

// Both as a held line would store them, leaving it held.
uint8_t pc_pic_irr() {
  const UART_REC* h = pc_ports_detail::HELD;
  if (!h) return g_irr;
  return h->IRQ_OUT ? uint8_t(g_irr | h->IRQ_BIT) : uint8_t(g_irr & ~h->IRQ_BIT);
}
uint8_t pc_pic_levels() {
  uint8_t v = 0;
  for (int n = 0; n < 8; ++n) v = uint8_t(v | g_level[n] << n);
  const UART_REC* h = pc_ports_detail::HELD;
  if (!h) return v;
  return h->IRQ_OUT ? uint8_t(v | h->IRQ_BIT) : uint8_t(v & ~h->IRQ_BIT);
}
uint8_t pc_pic_isr() { return g_isr; }
uint8_t pc_pic_imr() { return g_imr; }
uint32_t pc_interrupt_count() { return g_delivered; }

static uint8_t pic_read(uint16_t port) {   // after settle()
  if (port == PIC_IMR) return g_imr;
  return g_read_isr ? g_isr : g_irr;
}

static void pic_write(uint16_t port, uint8_t v) {
  if (port == PIC_IMR) {
    g_imr = v;
    set_if(g_if);
    return;
  }
  if ((v & 0x18) == 0x08) {            // OCW3
    if (v & 0x02) g_read_isr = (v & 0x01) != 0;
    return;
  }
  if ((v & 0x18) == 0x00) {            // OCW2
    uint8_t op = v & 0xE0;
    if (op == 0x20) {                  // non-specific EOI: highest priority in service
      if (g_isr) g_isr = uint8_t(g_isr & (g_isr - 1));
    } else if (op == 0x60) {           // specific EOI
      g_isr = uint8_t(g_isr & ~(1u << (v & 7)));
    }
  }
  // ICW1 (bit 4 set) and the rest: the BIOS programmed the controller already.
}

uint8_t pc_inportb_full(uint16_t port) {
  pc_ports_detail::settle();
  uint8_t v = 0xFF;
  if (port == PIC_CMD || port == PIC_IMR) {
    v = pic_read(port);
  } else if (UART_REC* u = uart_for(port)) {
    v = uart_read(*u, uint16_t(port - u->BASE));
  }
  if (!nothing_due()) pc_safe_point();
  return v;
}

void pc_outportb_full(uint16_t port, uint8_t value) {
  pc_ports_detail::settle();
  if (port == PIC_CMD || port == PIC_IMR) {
    pic_write(port, value);
  } else if (UART_REC* u = uart_for(port)) {
    uart_write(*u, uint16_t(port - u->BASE), value);
  }
  if (!nothing_due()) pc_safe_point();
}


PC_ISR getvect(int vector) {
  if (vector < 0 || vector > 15) return nullptr;
  return g_vectors[vector];
}

void setvect(int vector, PC_ISR handler) {
  if (vector < 0 || vector > 15) return;
  g_vectors[vector] = handler;
}

void bda_write_word(uint16_t offset, uint16_t value) {
  if (offset > 254) return;
  g_bda[offset] = uint8_t(value);
  g_bda[offset + 1] = uint8_t(value >> 8);
  if (offset < 8) {
    g_port_map_valid = false;
    forget_last_uart();
  }
}

void INIT_PORTS() {
  pc_ports_detail::HELD = nullptr;   // every line is put down below
  pc_ports_detail::HELD_BASE = pc_ports_detail::NO_BASE;
  for (int i = 0; i < 16; ++i) g_vectors[i] = i >= 8 ? default_irq : nullptr;
  g_irr = g_isr = 0;
  g_imr = 0xB8;
  set_if(true);
  for (bool& l : g_level) l = false;
  for (UART_REC& u : UARTS) u.IRQ_OUT = false;   // the lines are all down now
  uart_recheck_all();
  g_read_isr = false;
  g_delivered = 0;
  g_depth = 0;
  std::memset(g_bda, 0, sizeof g_bda);
  const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int n = 0; n < 4; ++n) bda_write_word(uint16_t(2 * n), bases[n]);
  g_port_map_valid = false;
  forget_last_uart();
}
