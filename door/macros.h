// Text macros and the BBS caller log. PREPARE_LINE replaces the 44 tokens ("$FIRST$",
// "@TIMELEFT@", ...) with the caller's and the system's current values; the caller log gets
// lines of exactly 62 characters plus CR LF, appended one open/close at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/types.h"

constexpr int MACRO_COUNT = 44;
constexpr int LOG_LINE_WIDTH = 62;

// The tokens in the order they are processed.
extern const char* const MACRO_TOKENS[MACRO_COUNT];

// Value of macro I (0-based, table order), trailing blanks and control characters removed.
LONGSTRING MACRO_VALUE(int i);

// Replaces the tokens in LINE in place; a line with neither '$' nor '@' is left untouched.
void PREPARE_LINE(LONGSTRING& line);
// The same for a smaller string: what passes its capacity is cut.
template <int N>
void PREPARE_LINE(PSTR<N>& line) {
  LONGSTRING t(line);
  PREPARE_LINE(t);
  line = t;
}

// TEXT (at most 128) with macros expanded, to the printer when the drop file says so and to
// the caller log as one 62-character line.
void MAKE_RAW_LOG_ENTRY(std::string_view text);
// ECHO shows the text to the caller in white first; the log line starts with six blanks.
void MAKE_LOG_ENTRY(std::string_view text, bool echo);
// TEXT (at most 128) to printer PRINTER_NUM, one character at a time; a time-out switches the
// printer off for the rest of the call.
void PRINT_TEXT(std::string_view text);
// K bytes the caller may still download today (0 .. 65535).
uint16_t DOWNLOAD_K_ALLOWED();

// Blanks the first WIDTH characters of DEST, then copies the start of SOURCE (at most 128,
// at most WIDTH) into them.
void FILL_CHARS(char* dest, std::string_view source, int width);
template <int N>
void FILL_CHARS(CHARF<N>& dest, std::string_view source, int width) {
  FILL_CHARS(dest.c, source, width < N ? width : N);
}

void INIT_MACROS();
