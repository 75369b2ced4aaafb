// The one output path: every character the door shows goes through DISP, which sends it to the
// caller, echoes it on the sysop's screen, copies it to the capture file and the printer, and
// polls the sysop's keyboard on the way. NEWLINE counts lines for paging and watches the carrier.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/types.h"

// The characters echoed on the current local screen line since the last CR (local echo only).
extern LONGSTRING CURRENT_LINE;
// The prompt saved by LINE_INPUT, shown again by REPEAT_PROMPT.
extern LONGSTRING PREV_PROMPT;

// Texts longer than this are cut before anything is sent.
constexpr int DISP_MAX = 240;

// Shows S to caller and sysop (at most its first 240 characters).
void DISP(std::string_view s);
void DISPC(char c);
// Waits for room to send, checks the carrier, sends CR and LF, counts the line.
void NEWLINE();
void DISPLN(std::string_view s);
// With the text macros expanded.
void PDISP(std::string_view s);
void PDISPLN(std::string_view s);
void BEEP();
// N spaces (N is 8 bits; DISP sends at most 240).
void SPACES(uint8_t n);
void SPACE();
// Blanks the current line: the prompt and the N characters typed after it.
void ERASE_PROMPT(int16_t n);
// Shows PREV_PROMPT again on the current line; LINENUM := 1.
void REPEAT_PROMPT();

void INIT_OUTPUT();
