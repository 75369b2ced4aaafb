// File access by DOS handle. Nothing here stops the program: a failed call prints one line on
// the local console and the operation answers DOS_ERROR; the caller decides what it means.
// Opening a file somebody else holds is retried (5 attempts, 3 s apart).
#pragma once

#include <cstdint>
#include <cstdio>   // SEEK_CUR and SEEK_END: the C library's macros carry the DOS values

#include "support/types.h"

using DOS_HANDLE = uint16_t;
using DOS_FILENAME = PSTR<64>;
constexpr uint16_t DOS_ERROR = 0xFFFF;   // in place of a handle or a byte count

// DOS access codes.
using OPEN_MODES = uint8_t;
constexpr OPEN_MODES OPEN_READ = 0, OPEN_WRITE = 1, OPEN_UPDATE = 2;

// DOS seek methods. SEEK_CUR and SEEK_END are system macros, so the door uses them as they
// stand (their values are the DOS ones); SEEK_START is the start of the file.
using SEEK_MODES = uint8_t;
constexpr SEEK_MODES SEEK_START = 0;
static_assert(SEEK_CUR == 1 && SEEK_END == 2, "seek methods must carry the DOS values");

// The operation an error is reported under. The old names began with an underscore and a
// capital, which C++ reserves; FN_ stands in for the underscore.
enum DOS_FUNCTIONS : uint8_t {
  FN_OPEN = 0, FN_CREAT = 1, FN_CLOSE = 2, FN_TIMES = 3, FN_READ = 4,
  FN_WRITE = 5, FN_RSEEK = 6, FN_LSEEK = 7, FN_LOCK = 8, FN_UNLOCK = 9
};
extern const STRING5 FUNCTION_NAMES[10];

// A 32-bit value as two words, low first.
struct LONG_INTEGER {
  uint16_t LSW;
  uint16_t MSW;
};

// The registers of one DOS call: AH the service, AL its sub-function, BX a handle, CX a count
// (or the high word of a seek offset), DX the low word, PTR what DS:DX points at (a name or a
// buffer). After the call: AX the result word (or the DOS error code), DX the high word of a
// seek result, CF the failure flag.
struct DOS_REGISTERS {
  uint16_t AX, BX, CX, DX;
  void* PTR;
  bool CF;
  uint8_t AH() const { return uint8_t(AX >> 8); }
  uint8_t AL() const { return uint8_t(AX); }
  void SET_AH_AL(uint8_t ah, uint8_t al) { AX = uint16_t(ah << 8 | al); }
};

extern DOS_REGISTERS DOS_REGS;
extern DOS_FILENAME DOS_NAME;    // last prepared name; the error line always names it
extern bool DOS_WRITE_ERR;       // the last DOS_WRITE wrote fewer bytes than asked

// int 21h 3Dh with deny-none sharing; missing file: DOS_ERROR at once, silently.
DOS_HANDLE DOS_OPEN(const DOS_FILENAME& name, OPEN_MODES mode);
// int 21h 3Ch, normal attribute; an existing file is truncated.
DOS_HANDLE DOS_CREATE(const DOS_FILENAME& name);
// A whole-file replacement of NAME (pc/dos/dosfile): the handle, or DOS_ERROR reported under
// CREAT when neither a temporary file nor the file itself can be written.
DOS_HANDLE DOS_REPLACE(const DOS_FILENAME& name);
// Puts the replacement in place when WHOLE, else drops it; a failure, and a short write that
// the DOS call did not report (disk full), is reported under WRITE: the file was not written.
void DOS_REPLACE_DONE(DOS_HANDLE handle, bool whole);
// int 21h 3Fh: bytes read (0 at end of file) or DOS_ERROR.
uint16_t DOS_READ(DOS_HANDLE handle, void* buffer, uint16_t count);
// int 21h 40h; DOS_WRITE_ERR tells a short or failed write.
void DOS_WRITE(DOS_HANDLE handle, const void* buffer, uint16_t count);
// int 21h 42h.
void DOS_LSEEK(DOS_HANDLE handle, int32_t offset, SEEK_MODES method);
// int 21h 42h to RECORD * RECSIZE (32-bit product).
void DOS_RSEEK(DOS_HANDLE handle, uint16_t record, uint16_t recsize, SEEK_MODES method);
// The position the last seek answered.
int32_t DOS_TELL();
// Positions the file for appending text: on a trailing Ctrl-Z, else at the end.
void DOS_FIND_EOF(DOS_HANDLE handle);
// int 21h 3Eh / 41h; failures are not reported.
void DOS_CLOSE(DOS_HANDLE handle);
void DOS_UNLINK(const DOS_FILENAME& name);
// int 21h 4Eh with every attribute: a file, a directory or a pattern that matches anything.
bool DOS_EXISTS(const DOS_FILENAME& name);
// Milliseconds since midnight from the BIOS tick counter (55 ms steps).
void DOS_TIME(int32_t& ms);
// Busy wait on the tick counter; ends early when the count wraps at midnight.
void DOS_DELAY(int32_t ms);
// Performs the call set up in DOS_REGS, then DOS_CHECK_ERROR.
void DOS_CALL(DOS_FUNCTIONS function);
// Prints the error line when DOS_REGS.CF is set and puts DOS_ERROR in AX.
void DOS_CHECK_ERROR(DOS_FUNCTIONS function);

void INIT_MDOSIO();
