// Exit chain, Halt and RunError.
#include "rtl/exitproc.h"

#include <cstdint>
#include <cstdio>

#include "pc/dos/dosfile.h"
#include "pc/time/signals.h"
#include "rtl/textfile.h"

EXIT_PROC EXITPROC = nullptr;
int EXITCODE = 0;
ERROR_ADDR ERRORADDR = {0, 0, false};

namespace {

[[noreturn]] void terminate_program() {
  // Each procedure is taken off the chain before it runs; one that calls Halt lands here again
  // and the rest of the chain goes on from where it stood.
  while (EXITPROC) {
    EXIT_PROC p = EXITPROC;
    EXITPROC = nullptr;
    p();
  }
  IO_CHECKING = false;   // a failing close must not start a new error here
  if (OUTPUT.MODE == FM_OUTPUT) Close(OUTPUT);
  IOResult();
  if (ERRORADDR.SET) {
    char msg[64];
    int n = snprintf(msg, sizeof msg, "Runtime error %d at %04X:%04X.\r\n", EXITCODE,
                     ERRORADDR.SEG, ERRORADDR.OFS);
    dos_write(1, msg, uint16_t(n));
  }
  pc_exit(EXITCODE);
}

}  // namespace

// The first byte of the program's image, where the linker put it (the door is linked statically,
// so there is no loader to ask).
extern "C" const char __executable_start;

ERROR_ADDR rtl_code_address(const void* code_addr) {
  uintptr_t a = reinterpret_cast<uintptr_t>(code_addr);
  uintptr_t base = reinterpret_cast<uintptr_t>(&__executable_start);
  // The offset in the program image, so that SSSS:OOOO leads back to the code
  // (offset = SSSS * 65536 + OOOO).
  uintptr_t off = code_addr ? a - base : 0;
  return ERROR_ADDR{uint16_t(off >> 16), uint16_t(off & 0xFFFF), true};
}

void Halt(int code) {
  EXITCODE = code;
  ERRORADDR = ERROR_ADDR{0, 0, false};
  terminate_program();
}

void rtl_run_error_at(int code, const void* code_addr) {
  EXITCODE = code;
  ERRORADDR = rtl_code_address(code_addr);
  terminate_program();
}

__attribute__((noinline)) void RunError(int code) {
  rtl_run_error_at(code, __builtin_return_address(0));
}

void INIT_EXITPROC() {
  EXITPROC = nullptr;
  EXITCODE = 0;
  ERRORADDR = ERROR_ADDR{0, 0, false};
}
