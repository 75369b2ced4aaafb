// Line reader, file copy and move, parameters, debug capture, date and number forms.
#include "door/readers.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "pc/dos/dosfile.h"
#include "rtl/untyped.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/qread.h"
#include "support/tools.h"

TEXTFILE CURFD;
uint8_t* READBAS_BUF = nullptr;
bool OK = false;
char READBAS_COMMENT = '#';
TEXTFILE DBFD;

void INIT_READERS() {
  READBAS_BUF = nullptr;
  OK = false;
  READBAS_COMMENT = '#';
}

// --- line reader ---

void OPENFILE(std::string_view name) {
  if (name.size() > 65) name = name.substr(0, 65);
  if (name.empty()) {
    OK = false;
    return;
  }
  ASSIGNTEXT(CURFD, DOS_FILENAME(name));
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  Reset(CURFD);
  OK = IOResult() == 0;
  IO_CHECKING = checking;
  if (OK) {
    void* p = nullptr;
    DOS_GETMEM(p, READBAS_BUFSIZE);
    READBAS_BUF = static_cast<uint8_t*>(p);
    CURFD.BUFPTR = reinterpret_cast<char*>(READBAS_BUF);
    CURFD.BUFSIZE = READBAS_BUFSIZE;
    CURFD.BUFPOS = CURFD.BUFEND = 0;
  }
}

void CLOSEFILE() {
  Close(CURFD);
  CURFD.BUFPTR = CURFD.BUFFER;
  CURFD.BUFSIZE = sizeof CURFD.BUFFER;
  void* p = READBAS_BUF;
  DOS_FREEMEM(p);
  READBAS_BUF = nullptr;
}

void GETALINE(LONGSTRING& line, int n) {
  LONGSTRING s;
  QREADLN(CURFD, s, 256);
  line = COPY(s.sv(), 1, n - 1);
}

void GETLINE(LONGSTRING& line, int n) {
  do {
    GETALINE(line, n);
  } while (!line.empty() && char(line.first()) == READBAS_COMMENT);
}

int32_t READBAS_VALUE(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = i < s.size() && s[i] == '$';
  if (hex) i++;
  if (i >= s.size()) return 0;
  int64_t v = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 0;
    v = v * (hex ? 16 : 10) + d;
    if (v > 0xFFFFFFFFLL) return 0;
  }
  if (negative) v = -v;
  return int32_t(uint32_t(int64_t(v) & 0xFFFFFFFF));
}

namespace {

// A 16-bit reading of the next line; a number that does not fit 16 bits reads as 0.
int32_t read_number16() {
  LONGSTRING s;
  GETALINE(s, 10);
  int32_t v = READBAS_VALUE(s.sv());
  return (v < -32768 || v > 65535) ? 0 : v;
}

}  // namespace

void READINT(int16_t& value) { value = int16_t(read_number16()); }

void READWORD(uint16_t& value) { value = uint16_t(read_number16()); }

void READFLAG(bool& value) {
  LONGSTRING s;
  GETALINE(s, 256);
  value = s.first() == '-' || s.first() == 'Y';
}

void VGETLINE(VARSTRING& value) {
  LONGSTRING s;
  GETALINE(s, 255);
  SAVESTR(value, s);
}

void SKIPLINE() { GETLINE(PAR, 255); }

void SKIPLINES(int16_t count) {
  for (int16_t i = 0; i < count; i++) SKIPLINE();
}

// --- files ---

bool COPY_FILE(std::string_view source, std::string_view destination) {
  DOS_FILENAME src(source.substr(0, source.size() < 65 ? source.size() : 65));
  DOS_FILENAME dst(destination.substr(0, destination.size() < 65 ? destination.size() : 65));
  DOS_HANDLE in = DOS_OPEN(src, OPEN_READ);
  if (in == DOS_ERROR) return false;
  DOS_HANDLE out = DOS_CREATE(dst);
  if (out == DOS_ERROR) {
    DOS_CLOSE(in);
    return false;
  }
  void* p = nullptr;
  DOS_GETMEM(p, COPY_BUFSIZE);
  bool read_failed = false;
  bool short_write = false;
  for (;;) {
    uint16_t r = DOS_READ(in, p, COPY_BUFSIZE);
    // A failed read is no byte count: the copy is incomplete.
    if (r == DOS_ERROR) {
      read_failed = true;
      break;
    }
    DOS_WRITE(out, p, r);
    if (DOS_WRITE_ERR) {
      short_write = true;
      break;
    }
    if (r != COPY_BUFSIZE) break;
  }
  DOS_FREEMEM(p);
  DOS_CLOSE(in);
  DOS_CLOSE(out);
  if (short_write) {
    DOS_UNLINK(dst);
    MAKE_LOG_ENTRY("Sorry, no disk space for " + dst, true);
    return false;
  }
  if (read_failed) {
    // The DOS layer has shown the read error; a partial copy is not left behind.
    DOS_UNLINK(dst);
    return false;
  }
  return true;
}

void MOVE_FILE(std::string_view source, std::string_view destination) {
  DOS_FILENAME src(source.substr(0, source.size() < 65 ? source.size() : 65));
  DOS_FILENAME dst(destination.substr(0, destination.size() < 65 ? destination.size() : 65));
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  FILEREC f;
  Assign(f, src);
  Rename(f, dst);
  bool renamed = IOResult() == 0;
  if (renamed) {
    // Rewriting the first byte gives the moved file the current modification time. Each step
    // is checked, so that the file is closed whatever failed.
    Assign(f, dst);
    Reset(f, 1);
    if (IOResult() == 0) {
      uint8_t b = 0;
      uint16_t got = 0;
      BlockRead(f, &b, 1, &got);
      if (IOResult() == 0 && got == 1) {
        Seek(f, 0);
        if (IOResult() == 0) BlockWrite(f, &b, 1);
        IOResult();
      }
      Close(f);
      IOResult();
    }
  }
  IO_CHECKING = checking;
  if (!renamed && COPY_FILE(src, dst)) DOS_UNLINK(src);
}

// --- parameters ---

namespace {
bool is_separator(unsigned char c) { return c <= 32 || c == ';' || c == ','; }
}  // namespace

ANYSTRING SCAN_NEXTPAR(LONGSTRING& line) {
  DELETE_LEADING_SPACES(line);
  DELETE_TRAILING_SPACES(line);
  int k = 1;
  while (k <= line.length() && !is_separator(line.at(k))) k++;
  ANYSTRING result(COPY(line.sv(), 1, k - 1));
  DELETE(line, 1, k);
  return result;
}

void GET_NEXTPAR() {
  PAR.clear();
  PAR = SCAN_NEXTPAR(CMDLINE);
}

// --- debug capture ---

void OPEN_CAPTURE() {
  ASSIGNTEXT(DBFD, DOS_FILENAME(JOURNAL_FILE));
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  // The sysop may send the capture to a device or a pipe; it is only ever written.
  bool devices = dos_allow_devices(true);
  Append(DBFD);
  dos_allow_devices(devices);
  SETDEBUG = IOResult() == 0;
  IO_CHECKING = checking;
}

void CLOSE_CAPTURE() {
  if (SETDEBUG) Close(DBFD);
  SETDEBUG = false;
}

// --- dates and numbers ---

STRING8 EXPDATE(std::string_view d) {
  STRING8 r(COPY(d, 3, 2));
  r += '-';
  r += COPY(d, 5, 2).sv();
  r += '-';
  r += COPY(d, 1, 2).sv();
  return r;
}

STRING8 TODAYS_DATE_YYMMDD() {
  STRING8 r(SYSTEM_YY());
  r += SYSTEM_MM().sv();
  r += SYSTEM_DD().sv();
  return r;
}

// Shown on the status line at every start: a total past the 32-bit range shows as the largest
// value that fits rather than stopping the door.
STRING8 DTOK(const DOUBLE& d) { return LTOA(DTOL_CLAMPED(d) / 1024); }

int16_t POSC(char c, std::string_view s) {
  size_t p = s.find(c);
  return p == std::string_view::npos ? 0 : int16_t(p + 1);
}
