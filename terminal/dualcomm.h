// The nine serial operations the rest of the door uses; each goes to the BIOS driver or the
// interrupt driver as chosen at start-up (BIOS_COMM, door state). After UNINIT_COM only the
// BIOS driver is used.
#pragma once

#include <cstdint>
#include <string_view>

bool CARRIER_PRESENT();
bool RECEIVE_READY();
uint8_t RECEIVE_DATA();
// Sends S (at most 255 characters); XOFF_CHAR back to 19 first.
void TRANSMIT_DATA(std::string_view s);
// In local mode COM_CHAN := -1 first.
void INIT_COM();
void FLUSH_COM();
// Whether the caller's line is a modem's, whose carrier may drop for a moment and come back;
// a socket's or pty's hang-up is final.
bool LINE_IS_MODEM();
void LOWER_DTR();
void RAISE_DTR();
void UNINIT_COM();

void INIT_DUALCOMM();
