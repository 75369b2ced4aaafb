// Fast line reading out of a text file's buffer.
#include "support/qread.h"

#include "support/mdosio.h"

namespace {
// Lines are copied byte by byte out of the text file's own buffer, which DOS_READ refills when it
// is used up. The position stays in the file record, so the next call carries on where this one
// stopped.
constexpr char CTRL_Z = 26;
}

void QREADLN_RAW(TEXTFILE& F, char* S, int MAXLEN, uint8_t& LEN, uint16_t CAPACITY) {
  // One byte of CAPACITY is the length byte: 81 leaves 80 characters.
  int limit = int(CAPACITY) - 1;
  if (limit > MAXLEN) limit = MAXLEN;
  if (limit > 255) limit = 255;
  if (limit < 0) limit = 0;
  int n = 0;
  bool eof = F.MODE != FM_INPUT || !F.BUFPTR;
  while (!eof) {
    if (F.BUFPOS >= F.BUFEND) {
      uint16_t got = DOS_READ(F.HANDLE, F.BUFPTR, F.BUFSIZE);
      if (got == 0 || got == DOS_ERROR) {
        F.BUFPOS = F.BUFEND = 0;
        eof = true;
        break;
      }
      F.BUFEND = got;
      F.BUFPOS = 0;
    }
    char c = F.BUFPTR[F.BUFPOS++];
    if (c == '\r') continue;
    if (c == '\n') break;
    if (c == CTRL_Z) {
      if (n == 0) eof = true;
      break;
    }
    if (n >= limit) break;   // the line is cut: this byte is dropped
    S[n++] = c;
  }
  // A last line without a line feed is returned as text first; the end mark comes with the next
  // call.
  if (eof && n == 0) {
    if (MAXLEN >= 1) S[n++] = CTRL_Z;
  }
  LEN = uint8_t(n);
}

void INIT_QREAD() {}
