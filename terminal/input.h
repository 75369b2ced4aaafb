// The one input path: GET_KEY waits for a key from type-ahead, the sysop's input file, the local
// keyboard or the caller, and keeps the door alive while it waits (time limit, carrier,
// keyboard time-out, status line, yielding). The line editor and the prompts sit on it; the
// modem line operations (carrier loss, hang-up, off-hook) live here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtl/textfile.h"
#include "support/types.h"

// The sysop's input file: keys are read from it, one character at a time, while ALT_I is on.
extern TEXTFILE ALTI_FD;

// Returned after a local function key was handled instead of a key.
constexpr uint8_t NO_KEY = 255;
// The abort key; also returned while output is aborted.
constexpr uint8_t CTRL_K = 11;

// Waits for and returns one key; CARRIER_LOST (227) once the caller is to be disconnected.
uint8_t GET_KEY();

// Edits LINE in place, starting from its content. ECHO off shows dots; AUTO_ACCEPT takes the
// line as soon as it is full (and lets ESC through when the system allows escape codes).
void LINE_INPUT(LONGSTRING& line, int16_t maxlen, bool echo, bool auto_accept);
template <int N>
void LINE_INPUT(PSTR<N>& line, int16_t maxlen, bool echo, bool auto_accept) {
  LONGSTRING t(line);
  LINE_INPUT(t, maxlen < N ? maxlen : int16_t(N), echo, auto_accept);
  line = t;
}
// The prompt family's INPUT: empties LINE, then a line input with echo and without
// auto-accept. (Named INPUT_LINE: the run-time's standard input file is INPUT.)
void INPUT_LINE(LONGSTRING& line, int16_t maxlen);
template <int N>
void INPUT_LINE(PSTR<N>& line, int16_t maxlen) {
  LONGSTRING t;
  INPUT_LINE(t, maxlen < N ? maxlen : int16_t(N));
  line = t;
}
// The prompt in yellow, a space, the default in green.
void PROMPT_DEF(std::string_view prompt, std::string_view def);
// Reads an upper-cased command line into CMDLINE; ERASE > 0 erases the prompt afterwards,
// otherwise the line is ended. A trailing " NS" or ";NS" is cut and switches paging off.
void GET_CMDLINE_RAW(int16_t erase);
// PROMPT_DEF, then GET_CMDLINE_RAW erasing the prompt, then LINENUM := 1.
void POPUP_CMDLINE(std::string_view prompt, std::string_view def);
// Makes the input in progress show its prompt again.
void FORCE_NEW_PROMPT();

// Notices a dropped carrier (2 seconds' grace) and marks the caller as gone.
void CHECK_CARRIER_LOSS();
// Hangs up at the end of a call.
void DROP_CARRIER();
// Takes the modem off-hook so that no caller gets through before an event.
void FORCE_OFFHOOK();

void INIT_INPUT();
