// ANSI colour and cursor sequences. Colour operations return the sequence as a string, empty
// when the caller has no ANSI (GRAPHICS) or the colour is already in force; the caller must
// DISP it. Cursor operations always send.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/types.h"

constexpr uint8_t ANSI_DEFAULT = 0;
constexpr uint8_t ANSI_RED = 1;
constexpr uint8_t ANSI_GREEN = 2;
constexpr uint8_t ANSI_YELLOW = 3;
constexpr uint8_t ANSI_BLUE = 4;
constexpr uint8_t ANSI_MAGENTA = 5;
constexpr uint8_t ANSI_CYAN = 6;
constexpr uint8_t ANSI_WHITE = 7;
constexpr uint8_t ANSI_GRAY = 8;

// SGR parameters per colour index; element 0 becomes the BBS's default colour at start-up.
extern STRING8 ANSI_COLORS[9];
// The last colour sequence handed out (first 8 characters); "none" at start. Emptying it
// makes the next colour request produce its sequence again.
extern STRING8 ANSI_CCOLOR;

// ESC [ y ; x f  (column X, row Y, from 1).
void POSITION(uint8_t x, uint8_t y);
void CLEAR_SCREEN();
void CLEAR_EOL();

// The sequence for colour index N (0..8), or empty.
STRING20 COLOR(uint8_t n);
STRING20 RED();
STRING20 GREEN();
STRING20 YELLOW();
STRING20 MAGENTA();
STRING20 CYAN();
STRING20 WHITE();
STRING20 GRAY();

// The colour, then PDISP of TEXT (macros expanded); the colour stays in force.
void DRED(std::string_view text);
void DGREEN(std::string_view text);
void DYELLOW(std::string_view text);
void DMAGENTA(std::string_view text);
void DCYAN(std::string_view text);
void DWHITE(std::string_view text);
// DISP of COLOR(ANSI_DEFAULT).
void DEFAULT_COLOR();

void INIT_ANSICOLR();
