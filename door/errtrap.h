// The error trap and the one fatal path: every unrecoverable condition is recorded in
// "$door.err", on the local screen and in the caller log, and ends the program with code 99.
#pragma once

#include <string>
#include <string_view>

#include "support/types.h"

// Installed first thing by INIT: Ctrl-C/Ctrl-Break cannot stop the program, and every
// run-time error ends in ABORT_PROGRAM through ERROR_HANDLER.
void INSTALL_ERROR_HANDLER();
// The exit procedure; runs at every program end and passes run-time errors to ABORT_PROGRAM.
void ERROR_HANDLER();
// The fatal path; never returns.
[[noreturn]] void ABORT_PROGRAM(std::string_view message);
// Two beeps, then ABORT_PROGRAM with "Error: " in front; never returns.
[[noreturn]] void USAGE(std::string_view message);
// USAGE "Can't open: " and the file the DOS layer last worked on; never returns.
[[noreturn]] void FILE_MISSING();
// The door cannot start (its line cannot be opened): MESSAGE goes into "$door.err" and on the
// host's standard error, and the program ends with 99 at once. Nothing of the BBS's is written
// (no caller log entry) and nobody is waited for: the sysop's terminal still shows the message.
[[noreturn]] void START_ERROR(std::string_view message);
// "(15 second delay) Press (Enter): " and a wait of at most 15 s for a local key; nothing
// without a sysop's console.
void KEYPAUSE();

// The run-time error message "Runtime error: N PC=SSSS:OOOO", cut to 128.
ANYSTRING RUNTIME_ERROR_TEXT(int code, uint16_t seg, uint16_t ofs);

// What the run-time error CODE met, when it is an I/O error on a named file: "writing NAME:"
// with why this account may not write it (owner, group, mode, what it lacks), or "reading
// NAME"; appended to the run-time error's message. Empty for any other error.
std::string RUNTIME_ERROR_FILE(int code);

void INIT_ERRTRAP();
