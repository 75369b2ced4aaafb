// The BIOS serial driver: int 14h for every character, received characters polled into the
// shared RXQUE. Nothing received is interpreted. With BIOS_ECHO false the serial BIOS shows
// the traffic locally itself, and the escape sequences it showed are erased again.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/bios/multitask.h"   // PC_REGS

// Request and result of each BIOS call.
extern PC_REGS REG;

void BIOS_INIT_COM(int16_t channel);
void BIOS_UNINIT_COM();
void BIOS_FLUSH_COM();
// At most one character from the BIOS into RXQUE.
void BIOS_POLL_RECEIVE();
// The BIOS has a received character ready (function 3), nothing moved.
bool BIOS_RECEIVE_WAITING();
bool BIOS_RECEIVE_READY();
bool BIOS_CARRIER_PRESENT();
// The oldest received character, or 227 once the carrier is gone.
uint8_t BIOS_RECEIVE_DATA();
void BIOS_TRANSMIT_DATA(std::string_view s);

void INIT_BIOSCOMM();
