// The BIOS keyboard buffer of (character, scan code) pairs and int 16h. Ctrl-C and Ctrl-Break
// are keys like any other (3/2Eh and 0/0); nothing here stops the program. Backends (the
// sysop's terminal) and tests push keys; the buffer holds 15 keys, as the BIOS buffer did.
#pragma once

#include <cstdint>

constexpr int KEYBOARD_BUFFER_KEYS = 15;

// Empties the buffer.
void INIT_KEYBOARD();

// int 16h fn 00h: wait for a key (yielding while none) and take it: AH scan code, AL char.
uint16_t bios_keyboard_read();
// int 16h fn 01h: key waiting? (ZF clear) then *AX = the key, left in the buffer.
bool bios_keyboard_peek(uint16_t* ax);

// Puts a key into the buffer; false (key lost) when the buffer is full.
bool pc_keyboard_push(uint8_t ch, uint8_t scan);
// Room left in the buffer (backends hold their input back while it is 0).
int pc_keyboard_room();
// Keys in the buffer.
int pc_keyboard_count();
// A backend's refill: called by fn 0 and fn 1 before they look at the buffer, so held-back
// input moves in as room appears.
using PC_KEYBOARD_REFILL_FN = void (*)();
void pc_keyboard_set_refill(PC_KEYBOARD_REFILL_FN fn);
