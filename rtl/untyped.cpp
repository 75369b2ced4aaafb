// Untyped files of the run-time.
#include "rtl/untyped.h"

#include <cstring>

#include "pc/dos/dosfile.h"
#include "rtl/textfile.h"

// Moves whole records between memory and disk through DOS handle calls, with no buffer of its own.
// Assign comes first, since it sets the closed mode that Reset and Rewrite accept; transfers,
// positioning and Close then need an open file. Failures go into the one pending I/O error shared
// with the text files: while it is set, the operations after Assign skip their DOS work, and the
// check at their end raises it or leaves it for IOResult. The macro has to expand in the public
// function itself, because it takes that function's return address as the place of the error.
#define CHECK() rtl_io_check(__builtin_return_address(0))

namespace {

int pending() {
  // IOResult clears; put it back: an error that waits blocks the operation.
  int e = IOResult();
  if (e) rtl_set_io_error(e);
  return e;
}

bool is_open(FILEREC& f) {
  if (pending()) return false;
  if (f.MODE == FM_INOUT || f.MODE == FM_INPUT || f.MODE == FM_OUTPUT) return true;
  rtl_set_io_error(f.MODE == FM_CLOSED ? IO_NOT_OPEN : IO_NOT_ASSIGNED);
  return false;
}

bool is_closed_assigned(FILEREC& f) {
  if (pending()) return false;
  if (f.MODE == FM_CLOSED) return true;
  rtl_set_io_error(f.MODE == FM_INOUT ? IO_ACCESS_DENIED : IO_NOT_ASSIGNED);
  return false;
}

void open_as(FILEREC& f, uint16_t recsize, bool create) {
  if (pending()) return;
  if (f.MODE == FM_INOUT) Close(f);
  else if (f.MODE != FM_CLOSED) { rtl_set_io_error(IO_NOT_ASSIGNED); return; }
  // With IO_CHECKING off, a failed Close returns here with its error still waiting, and the open
  // must not go on.
  if (pending()) return;
  if (recsize == 0) recsize = 1;
  DOS_RESULT r = create ? dos_create_file(f.NAME, 0) : dos_open_file(f.NAME, 2);
  if (r.CF) { rtl_set_io_error(r.AX); return; }
  f.HANDLE = r.AX;
  f.RECSIZE = recsize;
  f.MODE = FM_INOUT;
}

// COUNT records in pieces a DOS call can carry; answers the records done.
uint32_t transfer(FILEREC& f, void* buf, uint16_t count, bool writing, bool& failed) {
  // At most 65535 * 65535 = 4294836225 bytes, which still fits 32 bits.
  uint32_t total = uint32_t(count) * f.RECSIZE, done = 0;
  failed = false;
  while (done < total) {
    // A DOS byte count has 16 bits: 1000 records of 128 bytes, 128000 in all, go as 65520 and then
    // 62480.
    uint32_t want = total - done > 0xFFF0 ? 0xFFF0 : total - done;
    DOS_RESULT r = writing ? dos_write(f.HANDLE, static_cast<char*>(buf) + done, uint16_t(want))
                           : dos_read(f.HANDLE, static_cast<char*>(buf) + done, uint16_t(want));
    if (r.CF) { failed = true; break; }
    done += r.AX;
    if (r.AX < want) break;
  }
  // A partial record is not counted: 300 bytes at RECSIZE 128 give 2. The divisor is not zero, as
  // open_as turns a size of 0 into 1.
  return done / f.RECSIZE;
}

}  // namespace

void Assign(FILEREC& f, std::string_view name) {
  std::memset(&f, 0, sizeof f);
  f.MODE = FM_CLOSED;
  f.RECSIZE = 128;
  size_t n = name.size() < sizeof f.NAME - 1 ? name.size() : sizeof f.NAME - 1;
  std::memcpy(f.NAME, name.data(), n);
}

void Reset(FILEREC& f, uint16_t recsize) { open_as(f, recsize, false); CHECK(); }
void Rewrite(FILEREC& f, uint16_t recsize) { open_as(f, recsize, true); CHECK(); }

void BlockRead(FILEREC& f, void* buf, uint16_t count, uint16_t* result) {
  if (result) *result = 0;
  if (is_open(f)) {
    bool failed;
    uint32_t n = transfer(f, buf, count, false, failed);
    if (result) *result = uint16_t(n);
    if (failed || (!result && n < count)) rtl_set_io_error(IO_DISK_READ);
  }
  CHECK();
}

void BlockWrite(FILEREC& f, const void* buf, uint16_t count, uint16_t* result) {
  if (result) *result = 0;
  if (is_open(f)) {
    bool failed;
    uint32_t n = transfer(f, const_cast<void*>(buf), count, true, failed);
    if (result) *result = uint16_t(n);
    if (failed || (!result && n < count)) rtl_set_io_error(IO_DISK_WRITE);
  }
  CHECK();
}

void Seek(FILEREC& f, int32_t rec) {
  if (is_open(f)) {
    DOS_RESULT r = dos_seek(f.HANDLE, rec * int32_t(f.RECSIZE), 0);
    if (r.CF) rtl_set_io_error(r.AX);
  }
  CHECK();
}

int32_t FilePos(FILEREC& f) {
  int32_t pos = 0;
  if (is_open(f)) {
    // Moving 0 bytes from the current position only reports it, in DX:AX; DX 1 and AX 0 mean byte
    // 65536, record 512 at size 128.
    DOS_RESULT r = dos_seek(f.HANDLE, 0, 1);
    if (r.CF) rtl_set_io_error(r.AX);
    else pos = int32_t((uint32_t(r.DX) << 16 | r.AX) / f.RECSIZE);
  }
  CHECK();
  return pos;
}

int32_t FileSize(FILEREC& f) {
  int32_t size = 0;
  if (is_open(f)) {
    uint32_t bytes = 0;
    DOS_RESULT r = dos_get_file_size(f.HANDLE, &bytes);
    if (r.CF) rtl_set_io_error(r.AX);
    else size = int32_t(bytes / f.RECSIZE);
  }
  CHECK();
  return size;
}

bool Eof(FILEREC& f) {
  // Stays true on an error, so a read loop ends even with checking off.
  bool eof = true;
  if (is_open(f)) {
    uint32_t bytes = 0;
    DOS_RESULT s = dos_get_file_size(f.HANDLE, &bytes);
    DOS_RESULT p = dos_seek(f.HANDLE, 0, 1);
    if (s.CF || p.CF) rtl_set_io_error(s.CF ? s.AX : p.AX);
    else eof = (uint32_t(p.DX) << 16 | p.AX) >= bytes;
  }
  CHECK();
  return eof;
}

void Close(FILEREC& f) {
  if (is_open(f)) {
    DOS_RESULT r = dos_close_file(f.HANDLE);
    // Closed even when DOS reports a failure, so the old handle is not used again.
    f.MODE = FM_CLOSED;
    if (r.CF) rtl_set_io_error(r.AX);
  }
  CHECK();
}

void Erase(FILEREC& f) {
  if (is_closed_assigned(f)) {
    DOS_RESULT r = dos_delete_file(f.NAME);
    if (r.CF) rtl_set_io_error(r.AX);
  }
  CHECK();
}

void Rename(FILEREC& f, std::string_view newname) {
  if (is_closed_assigned(f)) {
    char name[80];
    size_t n = newname.size() < sizeof name - 1 ? newname.size() : sizeof name - 1;
    std::memcpy(name, newname.data(), n);
    name[n] = 0;
    DOS_RESULT r = dos_rename_file(f.NAME, name);
    if (r.CF) rtl_set_io_error(r.AX);
    else std::memcpy(f.NAME, name, sizeof name);
  }
  CHECK();
}
