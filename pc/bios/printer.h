// BIOS printer service (int 17h) for LPT1-LPT3 (port 0-2), each mapped by DOS_LPTn to a
// file or device written in append mode. Unmapped or unwritable: time-out.
#pragma once

#include <cstdint>

constexpr uint8_t PRN_TIMEOUT = 0x01, PRN_IO_ERROR = 0x08, PRN_SELECTED = 0x10,
                  PRN_OUT_OF_PAPER = 0x20, PRN_ACK = 0x40, PRN_NOT_BUSY = 0x80;

// int 17h fn 00h: print CH; AH status.
uint8_t bios_printer_print(uint8_t ch, uint16_t port);
// int 17h fn 01h: initialise the port; AH status.
uint8_t bios_printer_init(uint16_t port);
// int 17h fn 02h: status.
uint8_t bios_printer_status(uint16_t port);

// Closes the printers; DOS_LPTn read again on next use.
void INIT_PRINTER();
