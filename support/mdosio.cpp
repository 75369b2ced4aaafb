// File access by DOS handle, with the one-line DOS error report.
#include "support/mdosio.h"

#include <cstring>
#include <string>

#include "pc/time/clock.h"
#include "pc/dos/dosfile.h"
#include "pc/time/idle.h"
#include "rtl/textfile.h"
#include "support/tools.h"

// Runs file operations as DOS calls through one shared register block. A wrapper loads DOS_REGS,
// dos_call_raw dispatches on AH and stores the result and failure flag back, and DOS_CHECK_ERROR,
// where the wrapper uses it, prints a failure and turns AX into DOS_ERROR. Because DOS_REGS and
// DOS_NAME are global, the next call overwrites the last one's outcome, so a result must be picked
// up before anything else is called.
const STRING5 FUNCTION_NAMES[10] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ",
                                    "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};

DOS_REGISTERS DOS_REGS;
DOS_FILENAME DOS_NAME;
bool DOS_WRITE_ERR;

namespace {

constexpr uint8_t CTRL_Z = 26;
constexpr uint8_t DENY_NONE = 0x40;
constexpr uint8_t ALL_ATTRIBUTES = DOSATTR_READONLY | DOSATTR_HIDDEN | DOSATTR_SYSTEM |
                                   DOSATTR_VOLUME | DOSATTR_DIRECTORY | DOSATTR_ARCHIVE;

// The DOS call set up in DOS_REGS, without the error check.
void dos_call_raw() {
  DOS_RESULT r{};
  const char* name = static_cast<const char*>(DOS_REGS.PTR);
  switch (DOS_REGS.AH()) {
    case 0x3C: r = dos_create_file(name, uint8_t(DOS_REGS.CX)); break;
    case 0x3D: r = dos_open_file(name, DOS_REGS.AL()); break;
    case 0x3E: r = dos_close_file(DOS_REGS.BX); break;
    case 0x3F: r = dos_read(DOS_REGS.BX, DOS_REGS.PTR, DOS_REGS.CX); break;
    case 0x40: r = dos_write(DOS_REGS.BX, DOS_REGS.PTR, DOS_REGS.CX); break;
    case 0x41: r = dos_delete_file(name); break;
    case 0x42: {
      // The seek wrappers split the offset over CX and DX; 70000 arrives as CX 1 and DX 4464 and
      // is joined here. Going through uint32_t keeps negative offsets intact.
      int32_t offset = int32_t(uint32_t(DOS_REGS.CX) << 16 | DOS_REGS.DX);
      r = dos_seek(DOS_REGS.BX, offset, DOS_REGS.AL());
      break;
    }
    case 0x4E: {
      // The match details are dropped, since DOS_EXISTS needs only the failure flag.
      DOS_DTA dta{};
      r = dos_find_first(name, uint8_t(DOS_REGS.CX), dta);
      break;
    }
    default:
      r.CF = true;
      r.AX = DOSERR_INVALID_FUNCTION;
      break;
  }
  DOS_REGS.AX = r.AX;
  DOS_REGS.DX = r.DX;
  DOS_REGS.CF = r.CF;
}

// Trailing blanks and control characters go, an empty name is the null device, and the DOS
// call gets the NUL-terminated copy in DOS_NAME.
void prepare_name(const DOS_FILENAME& name) {
  DOS_FILENAME n = name;
  DELETE_TRAILING_SPACES(n);
  if (n.empty()) n = "Nul";
  // PTR must outlive this function, so it points into the global copy and not into the local n.
  DOS_NAME = n;
  DOS_REGS.PTR = DOS_NAME.ch;
}

}  // namespace

void DOS_CHECK_ERROR(DOS_FUNCTIONS function) {
  if (!DOS_REGS.CF) return;
  std::string text;
  switch (DOS_REGS.AX) {
    case 2: text = "FILE NOT FOUND"; break;
    case 3: text = "DIR NOT FOUND"; break;
    case 4: text = "TOO MANY OPEN FILES"; break;
    case 5: text = "ACCESS DENIED"; break;
    default: text = WTOA(DOS_REGS.AX).str(); break;
  }
  std::string line = " DOS error [" + text + "] on file [" + DOS_NAME.str() + "] during [" +
                     FUNCTION_NAMES[function < 10 ? function : 0].str() + "]";
  WriteLn(OUTPUT, line);
  // The real error code is gone after this, so a caller that needs it must test AX before the
  // check, as DOS_OPEN does.
  DOS_REGS.AX = DOS_ERROR;
}

void DOS_CALL(DOS_FUNCTIONS function) {
  dos_call_raw();
  DOS_CHECK_ERROR(function);
}

DOS_HANDLE DOS_OPEN(const DOS_FILENAME& name, OPEN_MODES mode) {
  // The registers are loaded anew on each pass because the failed call and its report have
  // overwritten AX. A lasting refusal prints five lines and takes about 15 seconds, as the fifth
  // failure waits too.
  for (int attempt = 1;; ++attempt) {
    uint8_t access = mode;
    if ((dos_get_version() & 0xFF) >= 3) access |= DENY_NONE;
    prepare_name(name);
    DOS_REGS.SET_AH_AL(0x3D, access);
    dos_call_raw();
    if (!DOS_REGS.CF) return DOS_REGS.AX;
    if (DOS_REGS.AX == DOSERR_FILE_NOT_FOUND) return DOS_ERROR;
    DOS_CHECK_ERROR(FN_OPEN);
    DOS_DELAY(3000);
    if (attempt == 5) return DOS_ERROR;
  }
}

DOS_HANDLE DOS_CREATE(const DOS_FILENAME& name) {
  prepare_name(name);
  DOS_REGS.SET_AH_AL(0x3C, 0);
  DOS_REGS.CX = 0;
  DOS_CALL(FN_CREAT);
  return DOS_REGS.AX;
}

DOS_HANDLE DOS_REPLACE(const DOS_FILENAME& name) {
  prepare_name(name);
  DOS_RESULT r = dos_create_replacement(DOS_NAME.ch);
  // This call bypasses dos_call_raw, so its result is copied by hand for DOS_CHECK_ERROR to see.
  DOS_REGS.AX = r.AX;
  DOS_REGS.CF = r.CF;
  DOS_CHECK_ERROR(FN_CREAT);
  return DOS_REGS.AX;
}

// When WHOLE is false, call this straight after the failing DOS_WRITE: CF must still be that
// write's flag, and any other call here would replace it.
void DOS_REPLACE_DONE(DOS_HANDLE handle, bool whole) {
  // the failed write was shown by DOS_WRITE itself; a short one was not
  bool unreported = !whole && !DOS_REGS.CF;
  DOS_RESULT r = whole ? dos_commit_replacement(handle) : dos_abandon_replacement(handle);
  if (whole && !r.CF) return;
  if (!whole && !unreported) return;
  // A short write carries no error code of its own, so a write fault is supplied.
  DOS_REGS.AX = whole ? r.AX : DOSERR_WRITE_FAULT;
  DOS_REGS.CF = true;
  DOS_CHECK_ERROR(FN_WRITE);
}

uint16_t DOS_READ(DOS_HANDLE handle, void* buffer, uint16_t count) {
  DOS_REGS.SET_AH_AL(0x3F, 0);
  DOS_REGS.BX = handle;
  DOS_REGS.CX = count;
  DOS_REGS.PTR = buffer;
  DOS_CALL(FN_READ);
  return DOS_REGS.AX;
}

void DOS_WRITE(DOS_HANDLE handle, const void* buffer, uint16_t count) {
  DOS_REGS.SET_AH_AL(0x40, 0);
  DOS_REGS.BX = handle;
  DOS_REGS.CX = count;
  DOS_REGS.PTR = const_cast<void*>(buffer);
  DOS_CALL(FN_WRITE);
  // The failure flag is tested too: a failed write of 65535 bytes leaves DOS_ERROR (65535)
  // in the result word, which would pass for a complete write.
  DOS_WRITE_ERR = DOS_REGS.CF || DOS_REGS.AX != count;
  DOS_REGS.CX = count;
}

void DOS_LSEEK(DOS_HANDLE handle, int32_t offset, SEEK_MODES method) {
  DOS_REGS.SET_AH_AL(0x42, method);
  DOS_REGS.BX = handle;
  DOS_REGS.CX = uint16_t(uint32_t(offset) >> 16);
  DOS_REGS.DX = uint16_t(uint32_t(offset));
  DOS_CALL(FN_LSEEK);
}

void DOS_RSEEK(DOS_HANDLE handle, uint16_t record, uint16_t recsize, SEEK_MODES method) {
  uint32_t offset = uint32_t(record) * uint32_t(recsize);
  DOS_REGS.SET_AH_AL(0x42, method);
  DOS_REGS.BX = handle;
  DOS_REGS.CX = uint16_t(offset >> 16);
  DOS_REGS.DX = uint16_t(offset);
  DOS_CALL(FN_RSEEK);
}

// Valid only directly after a seek, because reads, writes and closes also replace AX and DX.
int32_t DOS_TELL() { return int32_t(uint32_t(DOS_REGS.DX) << 16 | DOS_REGS.AX); }

void DOS_FIND_EOF(DOS_HANDLE handle) {
  DOS_LSEEK(handle, 0, SEEK_END);
  if (DOS_REGS.CF) return;
  int32_t size = DOS_TELL();
  if (size <= 0) return;
  // Start of the last 128-byte block that holds data: size 300 gives 256, and size 256 gives 128,
  // not 256, which would leave nothing to read.
  int32_t block = (size - 1) / 128 * 128;
  DOS_LSEEK(handle, block, SEEK_START);
  if (DOS_REGS.CF) return;
  uint8_t buf[128];
  uint16_t count = DOS_READ(handle, buf, sizeof buf);
  if (count == DOS_ERROR) count = uint16_t(size - block);
  // Append over the Ctrl-Z padding only: a Ctrl-Z with text behind it stays, with the text.
  int32_t n = count;
  while (n > 0 && buf[n - 1] == CTRL_Z) --n;
  // The read moved the position, so this seek is needed even without padding. With size 300 and
  // three trailing Ctrl-Z, n falls from 44 to 41 and appending starts at 297.
  DOS_LSEEK(handle, block + n, SEEK_START);
}

void DOS_CLOSE(DOS_HANDLE handle) {
  DOS_REGS.SET_AH_AL(0x3E, 0);
  DOS_REGS.BX = handle;
  dos_call_raw();
}

void DOS_UNLINK(const DOS_FILENAME& name) {
  prepare_name(name);
  DOS_REGS.SET_AH_AL(0x41, 0);
  dos_call_raw();
}

bool DOS_EXISTS(const DOS_FILENAME& name) {
  prepare_name(name);
  DOS_REGS.SET_AH_AL(0x4E, 0);
  DOS_REGS.CX = ALL_ATTRIBUTES;
  dos_call_raw();
  return !DOS_REGS.CF;
}

// A full day of about 1,573,040 ticks gives some 86.5 million, well within 32 bits.
void DOS_TIME(int32_t& ms) { ms = int32_t(bios_get_ticks() * 55u); }

// The count must pass start + ms, not just reach it: 3000 ms ends at the 55th tick (3025), and
// even 0 waits for the next tick.
void DOS_DELAY(int32_t ms) {
  int32_t start, now;
  DOS_TIME(start);
  do {
    // The host's yield blocks for at most one tick, so the wait keeps its resolution
    // without spinning the processor.
    pc_yield();
    DOS_TIME(now);
  } while (!(now > start + ms || now < start));
}

void INIT_MDOSIO() {
  DOS_REGS = DOS_REGISTERS{};
  DOS_NAME.clear();
  DOS_WRITE_ERR = false;
}
