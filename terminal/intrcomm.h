// The interrupt-driven serial driver: an 8250-family UART on COM1..COM3 through its line on
// the master 8259. The handler moves characters between the UART and two 3000-character
// queues, takes the caller's XOFF and Ctrl-K before they reach the input path, holds output
// while CTS is low. The main flow changes anything it shares with the handler only with
// interrupts disabled. Port speed and format are left as the BBS set them; every register
// touched is put back at the end. COMBASE/COMIRQ override base and interrupt line.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/bios/ports.h"

constexpr int16_t QUEUE_SIZE = 3000;
constexpr int16_t QUEUE_HIGH_WATER = 2700;
constexpr int16_t QUEUE_LOW_WATER = 2400;

// A circular queue; slots 1..3000 are DATA[1..3000] (DATA[0] unused).
struct QUEUE_REC {
  int16_t NEXT_IN;
  int16_t NEXT_OUT;
  int16_t COUNT;
  uint8_t DATA[QUEUE_SIZE + 1];
};

// UART registers (offsets from PORT_BASE) and bits.
constexpr uint16_t RBR = 0, THR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6;
constexpr uint16_t ICTL = 0x21;       // 8259 mask register
constexpr uint16_t ICTL_CMD = 0x20;   // 8259 command port
constexpr uint8_t EOI_NONSPECIFIC = 0x20;
constexpr uint8_t IER_DAV = 1, IER_THRE = 2;
constexpr uint8_t IIR_PENDING = 1, IIR_MASK = 6, IIR_MSR = 0, IIR_THRE = 2, IIR_DAV = 4,
                  IIR_LSR = 6;
constexpr uint8_t LCR_ABDL = 0x80;
constexpr uint8_t MCR_DTR = 1, MCR_RTS = 2, MCR_OUT2 = 8;
constexpr uint8_t LSR_DAV = 1, LSR_OERR = 2, LSR_PERR = 4, LSR_FERR = 8, LSR_BREAK = 0x10,
                  LSR_THRE = 0x20;
constexpr uint8_t MSR_CTS = 0x10, MSR_RLSD = 0x80;

constexpr uint8_t XOFF = 19;   // Ctrl-S

extern const uint16_t COM_BASE_TABLE[3];
extern const int16_t COM_IRQ_TABLE[3];
extern const int16_t IRQ_VECT_TABLE[8];
extern const uint8_t IRQ_MASK_TABLE[8];

extern QUEUE_REC RXQUE;
extern QUEUE_REC TXQUE;
extern int16_t COM_CHAN;           // configured port from 0, -1 none
extern int16_t COM_CURRENT_CHAN;   // last selected; the BIOS driver's DX
extern int16_t PORT_BASE;          // -1 until a port is selected
extern int16_t PORT_IRQ;
extern int16_t PORT_INTR;
extern int16_t INTR_MASK;
extern PC_ISR OLD_VECTOR;          // null while the handler is not installed
extern int16_t PREV_LCR, PREV_IER, PREV_MCR, PREV_ICTL;
extern uint8_t XOFF_CHAR;          // 19 while sending, 255 while a key is awaited
extern volatile bool XOFF_ACTIVE;
extern volatile bool XMIT_ACTIVE;
extern bool DISABLE_CTS_CHECK;
extern bool EVEN_PARITY;

// Queue primitives (the caller disables interrupts where the handler shares the queue).
void QUEUE_EMPTY(QUEUE_REC& q);
// Stores C unless the queue is full; false when dropped.
bool QUEUE_STORE(QUEUE_REC& q, uint8_t c);
// The oldest character; the queue must not be empty.
uint8_t QUEUE_TAKE(QUEUE_REC& q);

// Chooses the port: base, line, vector and mask (COMBASE/COMIRQ), the BIOS table entry;
// queues emptied, DTR and RTS raised. A port beyond COM3 or a line above 7 is fatal.
void INTR_SELECT_PORT(int16_t channel);
// Selects and takes the port over (handler installed, IER 3, line unmasked). Negative: select.
void INTR_INIT_COM(int16_t channel);
// Drains output, then gives the port back exactly as found.
void INTR_UNINIT_COM();
bool INTR_RECEIVE_READY();
// The next received character, or 227 (CARRIER_LOST) once the carrier is gone.
uint8_t INTR_RECEIVE_DATA();
// Queues S (at most 255 characters) and starts the transmitter.
void INTR_TRANSMIT_DATA(std::string_view s);
// Waits until the transmit queue is empty.
void INTR_FLUSH_COM();
// Waits until no more than QUEUE_LOW_WATER characters wait to be sent.
void VERIFY_TXQUE_SPACE();
void INTR_LOWER_DTR();
void INTR_RAISE_DTR();
// Services the UART once from the main flow.
void INTR_POLL_TRANSMIT();
void CANCEL_XOFF();
// The abort: both queues and PENDING_KEYS emptied, LINENUM := 9000.
void CONTROL_K();

// The interrupt handler installed in the vector, its dispatcher and the two services.
void INTR_HANDLER();
void INTR_CHECK_INTERRUPTS();
void INTR_SERVICE_TRANSMIT();
void INTR_SERVICE_RECEIVE();

// Once the carrier has been absent this many BIOS ticks (about 2 s) during a flush wait,
// the wait gives up and what is still queued for the vanished caller is discarded.
constexpr uint32_t FLUSH_NO_CARRIER_TICKS = 36;

// What every wait for room on the line does on each of its turns, for both drivers (INIT_COM
// installs the call's rules); TURN counts from 0 since the wait began or the line last took a
// character, false gives up what is held. Null: the waits only wait.
using LINE_WAIT_FN = bool (*)(uint32_t turn);
extern LINE_WAIT_FN LINE_WAIT_HOOK;

void INIT_INTRCOMM();
