// The COM ports on the bus, and the bookkeeping of their fast paths.
#include "pc/serial/comports.h"

#include <cassert>
#include <cstdlib>

#include "pc/cpu/bus.h"
#include "pc/line/line.h"
#include "pc/host/settings.h"
#include "pc/host/trace.h"

COM_PORT COM_PORTS[UART_COUNT];

namespace pc_com_detail {
COM_PORT* LAST = nullptr;
int32_t LAST_BASE = NO_BASE;
COM_PORT* HELD = nullptr;
int32_t HELD_BASE = NO_BASE;
}  // namespace pc_com_detail

namespace {

using namespace pc_com_detail;

bool g_wired = false;
uint16_t g_bases[UART_COUNT] = {COM_STD_BASE[0], COM_STD_BASE[1], COM_STD_BASE[2],
                                 COM_STD_BASE[3]};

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
  if (v < 1 || v > 7) v = COM_STD_IRQ[n];
  return v;
}

int index_of(const COM_PORT& p) { return int(&p - COM_PORTS); }

bool wants_fifo(const LINE_REC* l) { return l && line_options(l).FIFO; }

bool g_fast_paths = true;

void forget_last() {
  com_settle();   // the held UART is the last one reached
  LAST = nullptr;
  LAST_BASE = NO_BASE;
}

// After every full access and every change from outside: PLAIN and STEADY anew, the counts
// to the next look where the fast reads find them.
void recheck(COM_PORT& p) {
  const UART_REC& u = p.U;
  // Switched off, no UART is plain: every fast path declines.
  p.PLAIN = g_fast_paths && p.LINE_OPENED && !(u.LCR & UART_LCR_DLAB) &&
            !(u.FCR & UART_FCR_ENABLE) &&
            !(u.MCR & UART_MCR_LOOP);
  uint8_t iir = uart_pending_iir(u);
  int left[3];
  for (int k = 0; k < 3; ++k) left[k] = p.STEADY ? p.FAST[k] : p.LOOKS[k];
  p.STEADY = p.PLAIN && p.BATCH && u.LSR == (UART_LSR_THRE | UART_LSR_TEMT) &&
             !(u.MSR & 0x0F) && !u.MSR_DIRTY && !u.RX_MORE && !(u.IER & UART_IER_MSI) &&
             u.IIR == iir && u.IRQ_OUT == uart_output_for(u, iir);
  for (int k = 0; k < 3; ++k) {
    p.LOOKS[k] = left[k];
    p.FAST[k] = p.STEADY ? left[k] : 0;
  }
}

// Counts one read of OFFSET; true when this one is to look at the line and its modem lines.
bool look_due(COM_PORT& p, uint16_t offset) {
  int* n = p.STEADY ? p.FAST : p.LOOKS;
  int& mine = n[uart_look_slot(offset)];
  if (mine > 1) {
    --mine;
    return false;
  }
  for (int k = 0; k < 3; ++k) n[k] = UART_LOOK_EVERY;
  return true;
}

void power_on(COM_PORT& p) {
  com_settle();
  int n = index_of(p);
  if (p.U.IRQ_OUT) irq_set(p.U.IRQ, false);
  uart_power_on(p.U, irq_handle(irq_for(n), n), p.U.LINE, wants_fifo(p.U.LINE));
  for (int& k : p.LOOKS) k = UART_LOOK_EVERY;
  p.STEADY = false;
  p.POWERED = true;
  recheck(p);
}

void on_line_event(void* ctx) {
  com_settle();
  COM_PORT& p = *static_cast<COM_PORT*>(ctx);
  uart_pump(p.U);
  recheck(p);
  // A safe point: the line's news may be an interrupt.
  while (pic_deliver_one()) com_settle();
}

void attach(COM_PORT& p, LINE_REC* line) {
  com_settle();
  if (!p.POWERED) power_on(p);
  p.BATCH = line ? line_batch(line) : nullptr;
  p.BIOSECHO = line && line_options(line).BIOSECHO;
  p.LINE_OPENED = true;
  if (line) line_set_listener(line, on_line_event, &p);
  uart_set_line(p.U, line, wants_fifo(line));
  recheck(p);
}

inline void ensure(COM_PORT& p) {
  if (p.LINE_OPENED) return;   // opened implies powered
  if (!p.POWERED) power_on(p);
  if (!p.LINE_OPENED) attach(p, line_open_com(index_of(p)));
}

// The bus reached P: it is the one the fast paths see now.
inline void reached(COM_PORT& p) {
  ensure(p);
  LAST = &p;
  LAST_BASE = p.BASE;
}

const char* const kReadNames[8] = {"RBR", "IER", "IIR", "LCR", "MCR", "LSR", "MSR", "SCR"};
const char* const kWriteNames[8] = {"THR", "IER", "FCR", "LCR", "MCR", "LSR", "MSR", "SCR"};

[[gnu::cold, gnu::noinline]] void trace_access(const COM_PORT& p, bool write, uint16_t offset,
                                              uint8_t v) {
  bool latch = (p.U.LCR & UART_LCR_DLAB) && offset < 2;
  const char* name =
      latch ? (offset ? "DLM" : "DLL") : (write ? kWriteNames : kReadNames)[offset & 7];
  pc_trace(TRACE_UART, "COM%d %s %s %02X  IIR %02X LSR %02X MSR %02X IRQ%d %s", index_of(p) + 1,
           write ? "out" : "in ", name, v, p.U.IIR, p.U.LSR, p.U.MSR, p.U.IRQ.LINE,
           p.U.IRQ_OUT ? "up" : "down");
}

}  // namespace

uint8_t com_bus_read(void* ctx, uint16_t offset) {
  COM_PORT& p = *static_cast<COM_PORT*>(ctx);
  reached(p);
  bool look = uart_read_may_look(p.U, offset) && look_due(p, offset);
  uint8_t v = uart_read(p.U, offset, look);
  recheck(p);
  if (__builtin_expect(PC_TRACE & TRACE_UART, 0)) trace_access(p, false, offset, v);
  return v;
}

void com_bus_write(void* ctx, uint16_t offset, uint8_t value) {
  COM_PORT& p = *static_cast<COM_PORT*>(ctx);
  reached(p);
  uart_write(p.U, offset, value);
  recheck(p);
  if (__builtin_expect(PC_TRACE & TRACE_UART, 0)) trace_access(p, true, offset, value);
}

void com_ports_rewire(const uint16_t* bases) {
  forget_last();
  for (int n = 0; n < UART_COUNT; ++n) {
    COM_PORT& p = COM_PORTS[n];
    if (bases) g_bases[n] = bases[n];
    uint16_t base = g_bases[n];
    if (!g_wired) p.BUS_ID = bus_register(0, 0, com_bus_read, com_bus_write, &p);
    bus_move(p.BUS_ID, base, base ? 8 : 0);
    p.BASE = base;
  }
  g_wired = true;
}

COM_PORT* com_port(int n) {
  if (n < 0 || n >= UART_COUNT) return nullptr;
  ensure(COM_PORTS[n]);
  return &COM_PORTS[n];
}

COM_PORT* com_port_at(uint16_t port) {
  if (!g_wired) com_ports_rewire(nullptr);
  for (COM_PORT& p : COM_PORTS)
    if (p.BASE && uint32_t(port - p.BASE) < 8) {
      ensure(p);
      return &p;
    }
  return nullptr;
}

LINE_REC* com_port_line(int n) { return n >= 0 && n < UART_COUNT ? COM_PORTS[n].U.LINE : nullptr; }

bool com_line_is_modem(int n) {
  LINE_REC* l = com_port_line(n);
  return l && line_is_modem(l);
}

bool com_bios_echo(uint16_t base) {
  COM_PORT* p = LAST && LAST_BASE == base ? LAST : com_port_at(base);
  return p && p->BIOSECHO;
}

void uart_attach_line(int n, LINE_REC* line) {
  if (n < 0 || n >= UART_COUNT) return;
  attach(COM_PORTS[n], line);
}

LINE_REC* mem_line_attach(int n, const LINE_OPTIONS& opt) {
  LINE_REC* l = mem_line_create(opt);
  uart_attach_line(n, l);
  return l;
}

void com_ports_pump_all() {
  com_settle();
  for (COM_PORT& p : COM_PORTS)
    if (p.LINE_OPENED) {
      uart_pump(p.U);
      recheck(p);
    }
}

void com_ports_lines_reset() {
  HELD = nullptr;   // the controller forgot every line, the held one's too
  HELD_BASE = NO_BASE;
  for (COM_PORT& p : COM_PORTS) {
    p.U.IRQ_OUT = false;
    recheck(p);
  }
}

uint8_t com_view_irr(uint8_t irr) {
  if (!HELD) return irr;
  uint8_t bit = irq_bit(HELD->U.IRQ);
  return HELD->U.IRQ_OUT ? uint8_t(irr | bit) : uint8_t(irr & ~bit);
}
uint8_t com_view_levels(uint8_t levels) { return com_view_irr(levels); }

void INIT_COMPORTS() {
  pc_trace_start();
  com_set_fast_paths(!PC_TRACE && !pc_setting_says("DOS_FAST_PATHS", "OFF"));
  for (COM_PORT& p : COM_PORTS) power_on(p);
  com_ports_rewire(nullptr);
}

void com_set_fast_paths(bool on) {
  forget_last();
  g_fast_paths = on;
  for (COM_PORT& p : COM_PORTS) recheck(p);
}

bool com_fast_paths() { return g_fast_paths; }

void com_check_fast() {
  // The held UART is always the last one reached: checking LAST covers both.
  const COM_PORT* p = LAST;
  if (!p) return;
  const UART_REC& u = p->U;
  uint8_t iir = uart_pending_iir(u);
  assert(u.IIR == iir && "a fast access left IIR other than the register model gives");
  assert(u.IRQ_OUT == uart_output_for(u, iir) && "a fast access left the interrupt output wrong");
  assert((!p->STEADY || (p->PLAIN && u.LSR == (UART_LSR_THRE | UART_LSR_TEMT) && !u.RX_COUNT)) &&
         "a steady UART holds a character or a status bit");
  assert((HELD == nullptr || HELD == p) && "the held UART is not the last one reached");
  (void)iir;
  (void)u;
}

bool com_ports_wired() { return g_wired; }
