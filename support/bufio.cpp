// Record files read through a window of whole records.
#include "support/bufio.h"

#include <cstring>

#include "support/dosmem.h"

bool BERR;

namespace {

// Whole records in what one read brought; a failed read (reported already) is the end.
uint16_t read_window(BUFFERED_FILE& BFD) {
  uint16_t n = DOS_READ(BFD.HANDLE, BFD.BUFFER, BFD.BUFSIZE);
  if (n == DOS_ERROR) return 0;
  return uint16_t(n / BFD.RECSIZ);
}

}  // namespace

void BOPEN(BUFFERED_FILE& BFD, const DOS_FILENAME& name, uint16_t MAXREC, uint16_t RECSIZ) {
  BFD.BUFFER = nullptr;
  BFD.HANDLE = DOS_ERROR;
  BFD.PATHNAME = name;
  BFD.RECSIZ = RECSIZ;
  BFD.FPTR = BFD.FNEXT = BFD.FCOUNT = 0;
  BFD.DIRTY = false;
  BFD.REVERSE = true;
  BFD.MAXREC = RECSIZ == 0 ? 0 : MAXREC < MAXBUFSIZ / RECSIZ ? MAXREC : uint16_t(MAXBUFSIZ / RECSIZ);
  BFD.BUFSIZE = uint16_t(BFD.MAXREC * RECSIZ);
  if (BFD.BUFSIZE == 0) {
    // a window of no bytes (no records, or records of no size) holds nothing: the open fails
    BERR = true;
    return;
  }
  BFD.HANDLE = DOS_OPEN(name, OPEN_UPDATE);
  BERR = BFD.HANDLE == DOS_ERROR;
  if (!BERR) DOS_GETMEM(BFD.BUFFER, BFD.BUFSIZE);
}

void BSEEK(BUFFERED_FILE& BFD, uint16_t record) {
  if (record >= BFD.FPTR && uint32_t(record) <= uint32_t(BFD.FPTR) + BFD.FCOUNT) {
    BFD.FNEXT = uint16_t(record - BFD.FPTR);
    return;
  }
  BFD.REVERSE = record < BFD.FPTR;
  BFD.FPTR = record;
  BFD.FNEXT = BFD.FCOUNT = 0;
  DOS_RSEEK(BFD.HANDLE, record, BFD.RECSIZ, SEEK_START);
}

bool BEOF(BUFFERED_FILE& BFD) {
  if (BFD.FNEXT < BFD.FCOUNT) return false;
  if (!BFD.BUFFER) return true;
  if (BFD.REVERSE && BFD.FCOUNT == 0) {
    uint16_t wanted = BFD.FPTR;
    uint16_t back = uint16_t(BFD.MAXREC / 4);
    BSEEK(BFD, wanted <= back ? 0 : uint16_t(wanted - back));
    BFD.FNEXT = 0;
    BFD.FCOUNT = read_window(BFD);
    BSEEK(BFD, wanted);
  } else {
    BFD.FPTR = uint16_t(BFD.FPTR + BFD.FCOUNT);
    BFD.FNEXT = 0;
    BFD.FCOUNT = read_window(BFD);
  }
  // The wanted record may sit exactly at the end of a window that reached the end of the
  // file: then no record is left, although the window is not empty.
  return BFD.FNEXT >= BFD.FCOUNT;
}

void BREAD(BUFFERED_FILE& BFD, void* record) {
  BERR = BEOF(BFD);
  if (BERR) return;
  std::memcpy(record, BFD.BUFFER + uint32_t(BFD.FNEXT) * BFD.RECSIZ, BFD.RECSIZ);
  ++BFD.FNEXT;
}

uint16_t BTELL(BUFFERED_FILE& BFD) { return uint16_t(BFD.FPTR + BFD.FNEXT); }

void BFLUSH(BUFFERED_FILE& BFD) {
  BERR = false;
  BFD.FPTR = uint16_t(BFD.FPTR + BFD.FNEXT);
  BFD.FNEXT = BFD.FCOUNT = 0;
  DOS_RSEEK(BFD.HANDLE, BFD.FPTR, BFD.RECSIZ, SEEK_START);
}

void BCLOSE(BUFFERED_FILE& BFD) {
  if (!BFD.BUFFER) return;
  BFLUSH(BFD);
  DOS_CLOSE(BFD.HANDLE);
  DOS_FREEMEM(BFD.BUFFER);
}

void INIT_BUFIO() { BERR = false; }
