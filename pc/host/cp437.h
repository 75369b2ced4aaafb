// The code page: CP437 bytes as Unicode and back.
#pragma once

#include <cstdint>

// CP437 byte to its UTF-8 text (control codes as their glyphs: 1 = ☺, 27 = ←, ...).
const char* cp437_to_utf8(uint8_t ch);
// Unicode code point to CP437; -1 when there is none. ASCII maps to itself.
int unicode_to_cp437(uint32_t cp);
