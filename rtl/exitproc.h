// The end of the program as the run-time did it: a chain of exit procedures (a unit saves
// EXITPROC and installs its own, calling the saved one or leaving it in EXITPROC), Halt and
// RunError. At the end: the chain in reverse order of installation, OUTPUT flushed, the
// message "Runtime error NNN at SSSS:OOOO." when ERRORADDR is still set, batched output
// flushed, the terminal restored (pc_at_exit hooks), exit with EXITCODE.
#pragma once

#include <cstdint>

using EXIT_PROC = void (*)();

struct ERROR_ADDR {
  uint16_t SEG;
  uint16_t OFS;
  bool SET;          // false: a normal end (the run-time's nil)
};

extern EXIT_PROC EXITPROC;
extern int EXITCODE;
extern ERROR_ADDR ERRORADDR;

// Ends the program with CODE (ERRORADDR cleared); may be called from an exit procedure, which
// goes on with the rest of the chain.
[[noreturn]] void Halt(int code);
// Run-time error CODE at the caller's code address.
[[noreturn]] void RunError(int code);
// The same at a given code address (signals, I/O checks).
[[noreturn]] void rtl_run_error_at(int code, const void* code_addr);
// A code address as SSSS:OOOO: the offset in the program image, high and low 16 bits.
ERROR_ADDR rtl_code_address(const void* code_addr);

void INIT_EXITPROC();
