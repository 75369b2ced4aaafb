// DOS console output through an installed ANSI console driver: bytes in, cells out on the
// video buffer (pc/console/video). Cursor placement and moves (CUP/HVP, CUU/CUD/CUF/CUB), save and
// restore (ESC[s / ESC[u), ESC[2J (clears and homes), ESC[K, SGR (0, 1, 5, 7, 30-37, 40-47),
// BEL, TAB, CR, LF (scrolls the whole screen at the bottom), BS. Anything else in a sequence
// is swallowed, as the driver did.
#pragma once

#include <cstddef>
#include <cstdint>

// Parser back to ground state, attribute 7, no saved position.
void INIT_ANSICON();

// int 29h: fast console output of one character.
void dos_fast_console_out(uint8_t ch);
// The CON device behind int 21h fn 40h on handle 1 (and 2) when it is not redirected.
void dos_console_write(const void* buf, size_t count);

// The driver's current attribute (what SGR has built up), for tests and the window writer.
uint8_t ansicon_attr();
