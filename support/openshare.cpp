// The share-mode text-file driver: the run-time's text files with their device hooks routed
// through the DOS layer.
#include "support/openshare.h"

#include <cstring>

namespace {

DOS_FILENAME name_of(const TEXTFILE& f) {
  size_t n = 0;
  while (n < 64 && n < sizeof f.NAME && f.NAME[n]) ++n;
  return DOS_FILENAME(std::string_view(f.NAME, n));
}

}  // namespace

void ASSIGNTEXT(TEXTFILE& f, const DOS_FILENAME& filename) {
  std::memset(&f, 0, sizeof f);
  f.HANDLE = DOS_ERROR;
  f.MODE = FM_CLOSED;
  f.BUFSIZE = sizeof f.BUFFER;
  f.BUFPTR = f.BUFFER;
  f.OPENFUNC = TEXT_OPEN;
  DOS_NAME = filename;
  // the rest of the name field stays NUL
  std::memcpy(f.NAME, filename.ch, size_t(filename.len));
}

int TEXT_OPEN(TEXTFILE& f) {
  f.CLOSEFUNC = TEXT_CLOSE;
  f.FLUSHFUNC = DO_NOTHING;
  DOS_FILENAME name = name_of(f);
  if (f.MODE == FM_INPUT) {
    f.HANDLE = DOS_OPEN(name, OPEN_READ);
    f.INOUTFUNC = TEXT_READ;
  } else if (f.MODE == FM_OUTPUT) {
    f.HANDLE = DOS_CREATE(name);
    f.INOUTFUNC = TEXT_WRITE;
  } else {
    f.HANDLE = DOS_OPEN(name, OPEN_UPDATE);
    if (f.HANDLE == DOS_ERROR) f.HANDLE = DOS_CREATE(name);
    else DOS_FIND_EOF(f.HANDLE);
    f.MODE = FM_OUTPUT;
    f.INOUTFUNC = TEXT_WRITE;
  }
  f.BUFPOS = f.BUFEND = 0;
  if (f.HANDLE != DOS_ERROR) return 0;
  return DOS_REGS.AX;
}

int TEXT_READ(TEXTFILE& f) {
  // A failed read was reported by the DOS layer and ends the text here.
  uint16_t n = DOS_READ(f.HANDLE, f.BUFPTR, f.BUFSIZE);
  f.BUFEND = n == DOS_ERROR ? 0 : n;
  f.BUFPOS = 0;
  return 0;
}

int TEXT_WRITE(TEXTFILE& f) {
  // An empty buffer is not written: a DOS write of 0 bytes would cut the file off there.
  if (f.BUFPOS > 0) DOS_WRITE(f.HANDLE, f.BUFPTR, f.BUFPOS);
  f.BUFPOS = f.BUFEND = 0;
  return 0;
}

int TEXT_CLOSE(TEXTFILE& f) {
  DOS_CLOSE(f.HANDLE);
  f.BUFPOS = f.BUFEND = 0;
  return 0;
}

int DO_NOTHING(TEXTFILE&) { return 0; }

void INIT_OPENSHARE() {}
