// The interrupt-driven serial driver.
#include "terminal/intrcomm.h"

#include <cstring>
#include <string>

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/pcbdat.h"
#include "pc/time/clock.h"
#include "pc/dos/dosenv.h"
#include "pc/time/idle.h"
#include "pc/bios/ports.h"
#include "support/tools.h"

const uint16_t COM_BASE_TABLE[3] = {0x3F8, 0x2F8, 0x3E8};
const int16_t COM_IRQ_TABLE[3] = {4, 3, 4};
const int16_t IRQ_VECT_TABLE[8] = {8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t IRQ_MASK_TABLE[8] = {1, 2, 4, 8, 16, 32, 64, 128};

QUEUE_REC RXQUE = {1, 1, 0, {}};
QUEUE_REC TXQUE = {1, 1, 0, {}};
int16_t COM_CHAN = 0;
int16_t COM_CURRENT_CHAN = 0;
int16_t PORT_BASE = -1;
int16_t PORT_IRQ = -1;
int16_t PORT_INTR = 0;
int16_t INTR_MASK = 0;
PC_ISR OLD_VECTOR = nullptr;
int16_t PREV_LCR = 0, PREV_IER = 0, PREV_MCR = 0, PREV_ICTL = 0;
uint8_t XOFF_CHAR = XOFF;
volatile bool XOFF_ACTIVE = false;
volatile bool XMIT_ACTIVE = false;
bool DISABLE_CTS_CHECK = false;
bool EVEN_PARITY = false;
LINE_WAIT_FN LINE_WAIT_HOOK = nullptr;

namespace {

bool g_in_transmit = false;   // INTR_SERVICE_TRANSMIT is not entered twice
// The receive queue was full: the character was left in the UART and its receive interrupt
// switched off, so the line holds what follows instead of the handler reading and dropping it.
bool g_rx_held = false;

// Each access would be followed by a jump to the next instruction on the PC, so that slow
// UARTs keep up; the model needs no such pause.
[[gnu::always_inline]] inline uint8_t port_in(uint16_t reg) { return inportb_reg(uint16_t(PORT_BASE), reg); }
[[gnu::always_inline]] inline void port_out(uint16_t reg, uint8_t v) { outportb_reg(uint16_t(PORT_BASE), reg, v); }

uint16_t env_word(const char* name) { return ATOW(ANYSTRING(GetEnv(name))); }

[[noreturn]] void refuse(std::string_view message) {
  COM_CHAN = -1;   // the fatal path must not reach the refused port
  COM_CURRENT_CHAN = -1;
  PORT_BASE = -1;
  ABORT_PROGRAM(message);
}

bool carrier_now() { return (port_in(MSR) & MSR_RLSD) != 0; }

// The wait of INTR_FLUSH_COM and VERIFY_TXQUE_SPACE. Each turn runs LINE_WAIT_HOOK, which
// may give what is held up (the call is ending). It ends, too, once the carrier has been
// gone for FLUSH_NO_CARRIER_TICKS: what is left is for nobody, and a pause or a low CTS of a
// vanished caller must not hold the door.
void drain_to(int16_t limit) {
  bool counting = false;
  uint32_t since = 0;
  uint32_t turn = 0;
  int16_t last = TXQUE.COUNT;
  enable();
  while (TXQUE.COUNT > limit) {
    INTR_POLL_TRANSMIT();
    if (LINE_WAIT_HOOK && TXQUE.COUNT > limit) {
      if (TXQUE.COUNT < last) turn = 0;   // the line took something: the wait starts afresh
      last = TXQUE.COUNT;
      if (!LINE_WAIT_HOOK(turn++)) {
        disable();
        QUEUE_EMPTY(TXQUE);
        enable();
        break;
      }
      // Nothing tells poll() when CTS comes back, and the count without carrier is in ticks:
      // then look every tick.
      if (PORT_BASE != -1) {
        uint8_t msr = port_in(MSR);
        if (!(msr & MSR_RLSD) || (!DISABLE_CTS_CHECK && !(msr & MSR_CTS))) pc_yield_may_sleep(-1);
      }
    }
    GIVE_UP_TIME();
    if (COM_CHAN < 0 || PORT_BASE == -1 || carrier_now()) {
      counting = false;
      continue;
    }
    uint32_t now = bios_get_ticks();
    if (!counting) {
      counting = true;
      since = now;
    } else if ((now >= since ? now - since : now + BIOS_TICKS_PER_DAY - since) >= FLUSH_NO_CARRIER_TICKS) {
      disable();
      QUEUE_EMPTY(TXQUE);
      XOFF_ACTIVE = false;
      enable();
    }
  }
}

}  // namespace

void QUEUE_EMPTY(QUEUE_REC& q) {
  q.NEXT_IN = 1;
  q.NEXT_OUT = 1;
  q.COUNT = 0;
}

bool QUEUE_STORE(QUEUE_REC& q, uint8_t c) {
  if (q.COUNT >= QUEUE_SIZE) return false;
  q.DATA[q.NEXT_IN] = c;
  q.NEXT_IN = q.NEXT_IN == QUEUE_SIZE ? 1 : int16_t(q.NEXT_IN + 1);
  ++q.COUNT;
  return true;
}

uint8_t QUEUE_TAKE(QUEUE_REC& q) {
  uint8_t c = q.DATA[q.NEXT_OUT];
  q.NEXT_OUT = q.NEXT_OUT == QUEUE_SIZE ? 1 : int16_t(q.NEXT_OUT + 1);
  --q.COUNT;
  return c;
}

void INTR_SELECT_PORT(int16_t channel) {
  COM_CURRENT_CHAN = channel;
  XMIT_ACTIVE = false;
  XOFF_ACTIVE = false;
  if (channel > 2) {
    refuse("COM" + std::string(ITOA(int16_t(channel + 1)).sv()) +
           " is not supported: the serial port must be COM1, COM2 or COM3");
  }
  if (channel >= 0) {
    uint16_t base = env_word("COMBASE");
    PORT_BASE = int16_t(base ? base : COM_BASE_TABLE[channel]);
    // The BIOS serves the same UART as this driver.
    bda_write_word(uint16_t(2 * channel), uint16_t(PORT_BASE));
    uint16_t irq = env_word("COMIRQ");
    if (irq > 7) {
      refuse("COMIRQ " + std::string(WTOA(irq).sv()) +
             " is not supported: the interrupt line must be 1 to 7");
    }
    PORT_IRQ = int16_t(irq ? irq : COM_IRQ_TABLE[channel]);
    PORT_INTR = IRQ_VECT_TABLE[PORT_IRQ];
    INTR_MASK = IRQ_MASK_TABLE[PORT_IRQ];
  }
  QUEUE_EMPTY(RXQUE);
  QUEUE_EMPTY(TXQUE);
  g_rx_held = false;
  INTR_RAISE_DTR();
}

void INTR_INIT_COM(int16_t channel) {
  INTR_SELECT_PORT(channel);
  if (channel < 0) return;
  if (PCBSETUP.DISABLE_CTS_CHECK) DISABLE_CTS_CHECK = true;
  OLD_VECTOR = getvect(PORT_INTR);
  setvect(PORT_INTR, INTR_HANDLER);
  disable();
  PREV_LCR = port_in(LCR);
  PREV_MCR = port_in(MCR);
  PREV_IER = port_in(IER);
  PREV_ICTL = inportb(ICTL);
  port_out(LCR, uint8_t(PREV_LCR & ~LCR_ABDL));
  port_out(MCR, uint8_t(port_in(MCR) | MCR_OUT2));
  port_out(IER, IER_DAV | IER_THRE);
  outportb(ICTL, uint8_t(inportb(ICTL) & ~INTR_MASK));
  enable();   // whatever is pending is served now
  disable();
  QUEUE_EMPTY(RXQUE);
  enable();
}

void INTR_UNINIT_COM() {
  if (PORT_BASE == -1 || OLD_VECTOR == nullptr) return;
  INTR_FLUSH_COM();
  disable();
  setvect(PORT_INTR, OLD_VECTOR);
  port_out(LCR, uint8_t(PREV_LCR));
  port_out(MCR, uint8_t(PREV_MCR));
  port_out(IER, uint8_t(PREV_IER));
  uint8_t mask = inportb(ICTL);
  outportb(ICTL, uint8_t((mask & ~INTR_MASK) | (PREV_ICTL & INTR_MASK)));
  enable();
  OLD_VECTOR = nullptr;
}

void INTR_HANDLER() {
  INTR_CHECK_INTERRUPTS();
  outportb(ICTL_CMD, EOI_NONSPECIFIC);
}

// INTR_SERVICE_TRANSMIT itself, inlined into the dispatcher: it runs once per character sent.
// BASE is PORT_BASE, read once by the caller: the compiler cannot tell that the port writes
// leave it alone.
[[gnu::always_inline]] static inline void service_transmit(uint16_t base) {
  if (g_in_transmit) return;
  g_in_transmit = true;
  if (inportb_reg(base, LSR) & LSR_THRE) {
    bool send = TXQUE.COUNT > 0 && !XOFF_ACTIVE &&
                (DISABLE_CTS_CHECK || (inportb_reg(base, MSR) & MSR_CTS));
    XMIT_ACTIVE = send;
    if (send) outportb_reg(base, THR, QUEUE_TAKE(TXQUE));
  }
  g_in_transmit = false;
}
[[gnu::always_inline]] static inline void service_transmit() {
  service_transmit(uint16_t(PORT_BASE));
}

void INTR_CHECK_INTERRUPTS() {
  const uint16_t base = uint16_t(PORT_BASE);   // no service moves the port
  uint8_t iir = inportb_reg(base, IIR);
  while (!(iir & IIR_PENDING)) {
    uint8_t id = iir & IIR_MASK;
    if (id == IIR_THRE) {
      service_transmit(base);   // by far the most frequent: looked at first
    } else if (id == IIR_DAV) {
      INTR_SERVICE_RECEIVE();
    } else if (id == IIR_MSR) {
      inportb_reg(base, MSR);
    } else {
      inportb_reg(base, LSR);       // IIR_LSR
    }
    iir = inportb_reg(base, IIR);
  }
}

void INTR_SERVICE_TRANSMIT() { service_transmit(); }

namespace {

constexpr uint8_t LSR_ERRORS = LSR_OERR | LSR_PERR | LSR_FERR | LSR_BREAK;

// INTR_SERVICE_RECEIVE once its LSR read showed an error or a character.
void receive_after(uint8_t lsr) {
  if (lsr & LSR_ERRORS) {
    port_in(RBR);
    return;
  }
  if (RXQUE.COUNT >= QUEUE_SIZE) {
    // No room: the character stays in the UART until the door has taken a key. A caller who
    // types ahead faster than the door reads is held back (as by flow control), not dropped.
    if (!g_rx_held) {
      g_rx_held = true;
      port_out(IER, uint8_t(port_in(IER) & ~IER_DAV));
    }
    return;
  }
  uint8_t c = port_in(RBR);
  if (XOFF_ACTIVE) {
    CANCEL_XOFF();   // any character resumes output and is swallowed
  } else if (c == XOFF_CHAR && XOFF_CHAR != 255) {
    // 255 stands for "no pause character" while a key is awaited; a received 255 is a key.
    XOFF_ACTIVE = true;
  } else if (c == 11) {
    CONTROL_K();
  } else if (c == CARRIER_LOST) {
    // reserved for the carrier-lost signal
  } else {
    QUEUE_STORE(RXQUE, c);
  }
}

}  // namespace

// The LSR read settles the usual case, nothing received, at once; INTR_POLL_TRANSMIT does the
// same inline.
void INTR_SERVICE_RECEIVE() {
  uint8_t lsr = port_in(LSR);
  if (lsr & (LSR_ERRORS | LSR_DAV)) receive_after(lsr);
}

// INTR_POLL_TRANSMIT between its disable() and enable().
[[gnu::always_inline]] static inline void poll_disabled() {
  uint8_t lsr = port_in(LSR);   // INTR_SERVICE_RECEIVE
  if (lsr & (LSR_ERRORS | LSR_DAV)) receive_after(lsr);
  service_transmit();           // INTR_SERVICE_TRANSMIT
}

void INTR_POLL_TRANSMIT() {
  if (TXQUE.COUNT > 0 && COM_CHAN >= 0) {
    disable();
    poll_disabled();
    enable();
  }
}

void CANCEL_XOFF() {
  XOFF_ACTIVE = false;
  INTR_POLL_TRANSMIT();
}

bool INTR_RECEIVE_READY() {
  INTR_POLL_TRANSMIT();
  return RXQUE.COUNT > 0;
}

uint8_t INTR_RECEIVE_DATA() {
  if (COM_CHAN < 0) return CARRIER_LOST;   // no port: nothing will ever come
  for (;;) {
    if (INTR_RECEIVE_READY()) {
      disable();
      // A Ctrl-K from the caller may have emptied the queue since the look.
      bool got = RXQUE.COUNT > 0;
      uint8_t c = got ? QUEUE_TAKE(RXQUE) : 0;
      if (g_rx_held && RXQUE.COUNT < QUEUE_SIZE) {   // room again: what was held comes in
        g_rx_held = false;
        port_out(IER, uint8_t(port_in(IER) | IER_DAV));
      }
      enable();
      if (got) return EVEN_PARITY ? uint8_t(c & 0x7F) : c;
      continue;
    }
    GIVE_UP_TIME();
    if (!carrier_now()) {
      CANCEL_XOFF();
      return CARRIER_LOST;
    }
  }
}

// memcpy for the short runs DISP hands on (a call and a size dispatch otherwise): two
// overlapping moves of a width that fits.
[[gnu::always_inline]] static inline void copy_run(uint8_t* to, const char* from, int16_t n) {
  if (n >= 8 && n <= 32) {
    if (n >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    }
    return;
  }
  std::memcpy(to, from, size_t(n));
}

void INTR_TRANSMIT_DATA(std::string_view s) {
  if (COM_CHAN < 0) return;
  if (s.size() > 255) s = s.substr(0, 255);   // keeps 2700 + 255 below the queue's size
  if (TXQUE.COUNT > QUEUE_HIGH_WATER) VERIFY_TXQUE_SPACE();
  if (!s.empty()) {
    // The characters go in as QUEUE_STORE would put them, one after the other, in at most two
    // runs (the ring wraps once at most); all of it with interrupts disabled, so the handler
    // sees the text only once it is stored.
    disable();
    int16_t n = int16_t(s.size());
    if (n > QUEUE_SIZE - TXQUE.COUNT) n = int16_t(QUEUE_SIZE - TXQUE.COUNT);   // the rest is dropped
    int16_t first = n < QUEUE_SIZE + 1 - TXQUE.NEXT_IN ? n : int16_t(QUEUE_SIZE + 1 - TXQUE.NEXT_IN);
    copy_run(&TXQUE.DATA[TXQUE.NEXT_IN], s.data(), first);
    if (n > first) copy_run(&TXQUE.DATA[1], s.data() + first, int16_t(n - first));
    int16_t in = int16_t(TXQUE.NEXT_IN + n);
    TXQUE.NEXT_IN = in > QUEUE_SIZE ? int16_t(in - QUEUE_SIZE) : in;
    TXQUE.COUNT = int16_t(TXQUE.COUNT + n);
    // enable() and INTR_POLL_TRANSMIT's disable() back to back.
    enable();
    disable();
    if (TXQUE.COUNT > 0 && COM_CHAN >= 0) poll_disabled();
    enable();
    return;
  }
  INTR_POLL_TRANSMIT();
}

void INTR_FLUSH_COM() { drain_to(0); }

void VERIFY_TXQUE_SPACE() { drain_to(QUEUE_LOW_WATER); }

void INTR_LOWER_DTR() {
  if (COM_CHAN < 0 || PORT_BASE == -1) return;
  port_out(MCR, uint8_t(port_in(MCR) & ~MCR_DTR));
}

void INTR_RAISE_DTR() {
  if (COM_CHAN < 0 || PORT_BASE == -1) return;
  port_out(MCR, uint8_t(port_in(MCR) | MCR_DTR | MCR_RTS));
}

void CONTROL_K() {
  QUEUE_EMPTY(TXQUE);
  QUEUE_EMPTY(RXQUE);
  LINENUM = 9000;
  PENDING_KEYS.clear();
}

void INIT_INTRCOMM() {
  QUEUE_EMPTY(RXQUE);
  QUEUE_EMPTY(TXQUE);
  COM_CHAN = 0;
  COM_CURRENT_CHAN = 0;
  PORT_BASE = -1;
  PORT_IRQ = -1;
  PORT_INTR = 0;
  INTR_MASK = 0;
  OLD_VECTOR = nullptr;
  PREV_LCR = PREV_IER = PREV_MCR = PREV_ICTL = 0;
  XOFF_CHAR = XOFF;
  XOFF_ACTIVE = false;
  XMIT_ACTIVE = false;
  DISABLE_CTS_CHECK = false;
  EVEN_PARITY = false;
  LINE_WAIT_HOOK = nullptr;
  g_in_transmit = false;
  g_rx_held = false;
}
