// int 14h on the UART at the address in the BIOS serial table, by port I/O as the BIOS does.
#include "pc/bios/biosserial.h"

#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"

namespace {

constexpr uint32_t kNoCarrierTicks = 18;   // about a second, as the BIOS's time-out loops

BIOS_BUSY_FN g_busy = nullptr;

uint16_t base_of(uint16_t port) {
  if (port > 3) return 0;
  return bda_read_word(uint16_t(2 * port));
}

bool echo_on(uint16_t base) {
  return com_bios_echo(base);
}

uint16_t status_word(uint16_t base) {
  uint8_t lsr = inportb(uint16_t(base + 5));
  uint8_t msr = inportb(uint16_t(base + 6));
  return uint16_t(lsr << 8 | msr);
}

uint32_t ticks_since(uint32_t start) {
  uint32_t now = bios_get_ticks();
  return now >= start ? now - start : now + BIOS_TICKS_PER_DAY - start;   // past midnight
}

// Waits for an LSR bit. While the carrier is there, as long as the busy hook (for the
// transmitter) lets it; about a second once it is gone. The processor is given away on every
// turn.
[[gnu::noinline]] bool wait_lsr_more(uint16_t base, uint8_t bit) {
  uint32_t since = 0;
  bool counting = false;
  uint32_t turn = 0;
  for (;;) {
    bool carrier = (inportb(uint16_t(base + 6)) & UART_MSR_DCD) != 0;
    if (carrier) {
      counting = false;
      if (bit == UART_LSR_THRE && g_busy && !g_busy(turn++)) return false;
    } else if (!counting) {
      counting = true;
      since = bios_get_ticks();
    } else if (ticks_since(since) >= kNoCarrierTicks) {
      return false;
    }
    pc_yield();
    if (inportb(uint16_t(base + 5)) & bit) return true;
  }
}
// The first look decides the usual case without a call.
[[gnu::always_inline]] inline bool wait_lsr(uint16_t base, uint8_t bit) {
  return (inportb(uint16_t(base + 5)) & bit) || wait_lsr_more(base, bit);
}

}  // namespace

void bios_set_serial_port_address(int n, uint16_t base) {
  if (n < 0 || n > 3) return;
  bda_write_word(uint16_t(2 * n), base);
}

uint16_t bios_serial_init(uint16_t port, uint8_t params) {
  uint16_t base = base_of(port);
  if (!base) return 0x8000;
  static const uint16_t kDivisor[8] = {1047, 768, 384, 192, 96, 48, 24, 12};
  uint16_t d = kDivisor[params >> 5];
  outportb(uint16_t(base + 3), 0x80);
  outportb(uint16_t(base + 0), uint8_t(d));
  outportb(uint16_t(base + 1), uint8_t(d >> 8));
  outportb(uint16_t(base + 3), uint8_t(params & 0x1F));
  return status_word(base);
}

uint16_t bios_serial_send(uint16_t port, uint8_t ch) {
  uint16_t base = base_of(port);
  if (!base) return 0x8000;
  if (!wait_lsr(base, UART_LSR_THRE)) return uint16_t((inportb(uint16_t(base + 5)) | 0x80) << 8 | ch);
  outportb(base, ch);
  if (echo_on(base)) dos_fast_console_out(ch);
  return uint16_t(inportb(uint16_t(base + 5)) << 8 | ch);
}

uint16_t bios_serial_receive(uint16_t port) {
  uint16_t base = base_of(port);
  if (!base) return 0x8000;
  if (!wait_lsr(base, UART_LSR_DR)) return uint16_t((inportb(uint16_t(base + 5)) | 0x80) << 8);
  uint8_t lsr = inportb(uint16_t(base + 5));
  uint8_t ch = inportb(base);
  if (echo_on(base)) dos_fast_console_out(ch);
  return uint16_t((lsr & 0x1E) << 8 | ch);
}

uint16_t bios_serial_status(uint16_t port) {
  uint16_t base = base_of(port);
  if (!base) return 0x8000;
  return status_word(base);
}

void bios_int14(PC_REGS& r) {
  uint8_t ah = uint8_t(r.AX >> 8), al = uint8_t(r.AX);
  switch (ah) {
    case 0: r.AX = bios_serial_init(r.DX, al); break;
    case 1: r.AX = bios_serial_send(r.DX, al); break;
    case 2: r.AX = bios_serial_receive(r.DX); break;
    case 3: r.AX = bios_serial_status(r.DX); break;
    default: break;   // the extended functions are not offered
  }
}

void bios_serial_set_busy_hook(BIOS_BUSY_FN fn) { g_busy = fn; }

void INIT_BIOSSERIAL() { g_busy = nullptr; }
