// The BIOS serial service (int 14h) on the UART whose address the BIOS serial table holds.
// DX is the port number 0..3; a table entry of 0 means no port: AH comes back 80h (time-out).
#pragma once

#include <cstdint>

#include "pc/cpu/regs.h"

// int 14h: fn 0 initialise (AL: bits 7-5 speed 110..9600, 4-3 parity, 2 stop bits, 1-0 word
// length; returns the status), fn 1 send AL (waits for the transmitter; AH line status, bit 7
// on time-out), fn 2 receive into AL (waits for a character; AH line error bits, bit 7 on
// time-out), fn 3 status (AH line status, AL modem status).
void bios_int14(PC_REGS& r);

// The same, one function each (AH returned in the high byte).
uint16_t bios_serial_init(uint16_t port, uint8_t params);
uint16_t bios_serial_send(uint16_t port, uint8_t ch);
uint16_t bios_serial_receive(uint16_t port);
uint16_t bios_serial_status(uint16_t port);

// While fn 1 waits for the transmitter with the carrier there, it calls this on every turn
// before it gives the processor away, as a BIOS calls int 15h fn 90h (device busy) so the
// system can get on with other work; TURN counts from 0 at the start of each wait. False ends
// the wait at once with the time-out bit. None installed: the wait lasts while the carrier does.
using BIOS_BUSY_FN = bool (*)(uint32_t turn);
void bios_serial_set_busy_hook(BIOS_BUSY_FN fn);

// BIOS serial table (40:0): entry N (0..3) is the base of COM N+1, 0 for none.
void bios_set_serial_port_address(int n, uint16_t base);

// No busy hook.
void INIT_BIOSSERIAL();
