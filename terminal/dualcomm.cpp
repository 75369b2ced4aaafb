// The nine serial operations, dispatched to the driver chosen at start-up.
#include "terminal/dualcomm.h"

#include "door/doorstate.h"
#include "terminal/bioscomm.h"
#include "terminal/callerscreen.h"
#include "terminal/intrcomm.h"
#include "terminal/linewait.h"
#include "pc/bios/biosserial.h"
#include "pc/serial/comports.h"

bool CARRIER_PRESENT() {
  if (BIOS_COMM) return BIOS_CARRIER_PRESENT();
  if (PORT_BASE == -1) return false;   // no port selected: no carrier to read
  return (inportb(uint16_t(uint16_t(PORT_BASE) + MSR)) & MSR_RLSD) != 0;
}

bool RECEIVE_READY() {
  if (COM_CHAN < 0) return false;
  return BIOS_COMM ? BIOS_RECEIVE_READY() : INTR_RECEIVE_READY();
}

uint8_t RECEIVE_DATA() { return BIOS_COMM ? BIOS_RECEIVE_DATA() : INTR_RECEIVE_DATA(); }

void TRANSMIT_DATA(std::string_view s) {
  XOFF_CHAR = XOFF;
  CALLER_SCREEN_TAKE(s);
  if (BIOS_COMM) BIOS_TRANSMIT_DATA(s);
  else INTR_TRANSMIT_DATA(s);
}

void INIT_COM() {
  if (LOCAL) COM_CHAN = -1;
  // Every wait for room on the line keeps the call's rules, whichever driver sends.
  LINE_WAIT_HOOK = LINE_WAIT_TURN;
  bios_serial_set_busy_hook(LINE_WAIT_TURN);
  if (BIOS_COMM) BIOS_INIT_COM(COM_CHAN);
  else INTR_INIT_COM(COM_CHAN);
}

void FLUSH_COM() {
  if (BIOS_COMM) BIOS_FLUSH_COM();
  else INTR_FLUSH_COM();
}

bool LINE_IS_MODEM() { return COM_CHAN >= 0 && com_line_is_modem(COM_CHAN); }

// DTR is switched in the UART directly, whichever driver sends.
void LOWER_DTR() { INTR_LOWER_DTR(); }
void RAISE_DTR() { INTR_RAISE_DTR(); }

void UNINIT_COM() {
  if (BIOS_COMM) BIOS_UNINIT_COM();
  else INTR_UNINIT_COM();
  BIOS_COMM = true;
}

void INIT_DUALCOMM() {}
