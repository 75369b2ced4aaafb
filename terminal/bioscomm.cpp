// The BIOS serial driver: every character through int 14h, reception by polling.
#include "terminal/bioscomm.h"

#include "door/doorstate.h"
#include "pc/bios/biosserial.h"
#include "rtl/textfile.h"
#include "terminal/intrcomm.h"

PC_REGS REG;

namespace {

void call_bios(uint8_t fn, uint8_t al = 0) {
  REG.AX = uint16_t(fn << 8 | al);
  REG.DX = uint16_t(COM_CURRENT_CHAN);
  bios_int14(REG);
}

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void BIOS_INIT_COM(int16_t channel) { INTR_SELECT_PORT(channel); }

void BIOS_UNINIT_COM() {}

void BIOS_FLUSH_COM() {}

void BIOS_POLL_RECEIVE() {
  // A full queue leaves the character in the UART: the line holds the rest back, nothing is
  // read to be dropped.
  if (RXQUE.COUNT >= QUEUE_SIZE) return;
  call_bios(3);
  if (!((REG.AX >> 8) & 1)) return;
  call_bios(2);
  QUEUE_STORE(RXQUE, uint8_t(REG.AX));
}

bool BIOS_RECEIVE_WAITING() {
  call_bios(3);
  return ((REG.AX >> 8) & 1) != 0;
}

bool BIOS_RECEIVE_READY() {
  BIOS_POLL_RECEIVE();
  return RXQUE.COUNT > 0;
}

bool BIOS_CARRIER_PRESENT() {
  BIOS_POLL_RECEIVE();
  call_bios(3);
  return (REG.AX & 0x80) != 0;
}

uint8_t BIOS_RECEIVE_DATA() {
  // A tight loop, as it always was: callers only come here once RECEIVE_READY said yes.
  while (!BIOS_RECEIVE_READY() && BIOS_CARRIER_PRESENT()) {
  }
  if (RXQUE.COUNT > 0) return QUEUE_TAKE(RXQUE);
  return CARRIER_LOST;
}

void BIOS_TRANSMIT_DATA(std::string_view s) {
  int n = 0;   // characters of an escape sequence seen so far, in this text only
  for (char c : s) {
    uint8_t ch = uint8_t(c);
    call_bios(1, ch);
    if (BIOS_ECHO) continue;
    if (ch == 27) {
      n = 1;
    } else if (n > 0) {
      ++n;
      if (is_letter(ch)) {
        // The serial BIOS showed the whole sequence locally; take it off the screen again.
        std::string erase;
        for (int i = 0; i < n; ++i) erase += "\b \b";
        Write(OUTPUT, erase);
        n = 0;
      }
    }
  }
}

void INIT_BIOSCOMM() { REG = PC_REGS{}; }
