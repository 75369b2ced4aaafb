// Text files of the run-time.
#include "rtl/textfile.h"

#include <cstring>

#include "pc/dos/dosfile.h"
#include "rtl/exitproc.h"

TEXTFILE INPUT_TEXT;
TEXTFILE OUTPUT;
bool IO_CHECKING = true;
char RTL_IO_FILE[80];
bool RTL_IO_WRITING = false;

namespace {

int g_inoutres = 0;

constexpr char CTRL_Z = 26;

#define CHECK() rtl_io_check(__builtin_return_address(0))

// A driver's failure on F becomes the pending error; a named file is kept for the error line.
void failed(TEXTFILE& f, int r, bool writing) {
  g_inoutres = r;
  if (!f.NAME[0]) return;
  std::memcpy(RTL_IO_FILE, f.NAME, sizeof RTL_IO_FILE);
  RTL_IO_WRITING = writing;
}

bool valid_mode(uint16_t m) { return m == FM_CLOSED || m == FM_INPUT || m == FM_OUTPUT || m == FM_INOUT; }

// The file is open in the wanted direction; otherwise the run-time's error is set.
bool ready(TEXTFILE& f, uint16_t want) {
  if (g_inoutres) return false;
  if (f.MODE == want) return true;
  if (!valid_mode(f.MODE)) g_inoutres = IO_NOT_ASSIGNED;
  else if (f.MODE == FM_CLOSED) g_inoutres = IO_NOT_OPEN;
  else g_inoutres = want == FM_INPUT ? IO_NOT_INPUT : IO_NOT_OUTPUT;
  return false;
}

// Makes a character available; false at the end of the input.
bool fill(TEXTFILE& f) {
  if (f.BUFPOS < f.BUFEND) return true;
  if (!f.INOUTFUNC) return false;
  int r = f.INOUTFUNC(f);
  if (r) { failed(f, r, false); return false; }
  return f.BUFPOS < f.BUFEND;
}

// The next character without taking it; CTRL_Z at the end.
char peek(TEXTFILE& f) { return fill(f) ? f.BUFPTR[f.BUFPOS] : CTRL_Z; }

void put(TEXTFILE& f, char c) {
  if (g_inoutres) return;
  if (f.BUFPOS >= f.BUFSIZE) {
    int r = f.INOUTFUNC ? f.INOUTFUNC(f) : 0;
    if (r) { failed(f, r, true); return; }
    if (f.BUFPOS >= f.BUFSIZE) f.BUFPOS = 0;   // a driver that kept the buffer: never overrun it
  }
  f.BUFPTR[f.BUFPOS++] = c;
}

// The characters of S in order, as put() one at a time would: the buffer goes to the driver
// whenever it is full and another character is to come. Copied in pieces up to the room left.
void put_all(TEXTFILE& f, const char* s, size_t n) {
  while (n > 0) {
    if (g_inoutres) return;
    if (f.BUFPOS >= f.BUFSIZE) {
      put(f, *s++);    // the driver's turn, exactly as put() takes it
      --n;
      continue;
    }
    size_t room = size_t(f.BUFSIZE - f.BUFPOS);
    size_t k = n < room ? n : room;
    std::memcpy(f.BUFPTR + f.BUFPOS, s, k);
    f.BUFPOS = uint16_t(f.BUFPOS + k);
    s += k;
    n -= k;
  }
}

void end_statement(TEXTFILE& f) {
  if (g_inoutres || !f.FLUSHFUNC) return;
  int r = f.FLUSHFUNC(f);
  if (r) failed(f, r, true);
}

void open_as(TEXTFILE& f, uint16_t mode) {
  if (g_inoutres) return;
  if (!valid_mode(f.MODE)) { g_inoutres = IO_NOT_ASSIGNED; return; }
  if (f.MODE != FM_CLOSED) Close(f);
  if (g_inoutres) return;
  f.MODE = mode;
  f.BUFPOS = f.BUFEND = 0;
  int r = f.OPENFUNC ? f.OPENFUNC(f) : 0;
  if (r) {
    f.MODE = FM_CLOSED;
    failed(f, r, mode != FM_INPUT);
  }
}

void bind(TEXTFILE& f, std::string_view name) {
  std::memset(&f, 0, sizeof f);
  f.MODE = FM_CLOSED;
  f.BUFSIZE = sizeof f.BUFFER;
  f.BUFPTR = f.BUFFER;
  f.OPENFUNC = TEXT_STD_OPEN;
  size_t n = name.size() < sizeof f.NAME - 1 ? name.size() : sizeof f.NAME - 1;
  std::memcpy(f.NAME, name.data(), n);
}

void bind_standard() {
  bind(INPUT_TEXT, "");
  INPUT_TEXT.MODE = FM_INPUT;
  TEXT_STD_OPEN(INPUT_TEXT);
  bind(OUTPUT, "");
  OUTPUT.MODE = FM_OUTPUT;
  TEXT_STD_OPEN(OUTPUT);
}

struct STANDARD_FILES {
  STANDARD_FILES() { bind_standard(); }
} g_standard_files;

}  // namespace

// ---------------------------------------------------------------- the standard driver

int TEXT_STD_OPEN(TEXTFILE& f) {
  bool device = false;
  if (f.NAME[0] == 0) {
    // no name: the program's standard input or output
    f.HANDLE = f.MODE == FM_INPUT ? 0 : 1;
    if (f.MODE == FM_INOUT) f.MODE = FM_OUTPUT;
    device = true;
  } else {
    DOS_RESULT r;
    if (f.MODE == FM_INPUT) {
      r = dos_open_file(f.NAME, 0);
    } else if (f.MODE == FM_OUTPUT) {
      r = dos_create_file(f.NAME, 0);
    } else {
      r = dos_open_file(f.NAME, 2);
      if (!r.CF) {
        // Appending starts on the end-of-text Ctrl-Z bytes that close the file, which are
        // cut off; a Ctrl-Z with text behind it is left alone (that text is kept).
        DOS_RESULT e = dos_seek(r.AX, 0, 2);
        int32_t size = int32_t(uint32_t(e.DX) << 16 | e.AX);
        int32_t start = size > 128 ? size - 128 : 0;
        char blk[128];
        dos_seek(r.AX, start, 0);
        DOS_RESULT rd = dos_read(r.AX, blk, uint16_t(size - start));
        int32_t end = size;
        if (!rd.CF) {
          int i = rd.AX;
          while (i > 0 && blk[i - 1] == CTRL_Z) i--;
          end = start + i;
        }
        dos_seek(r.AX, end, 0);
        if (end < size) dos_write(r.AX, blk, 0);
      }
      f.MODE = FM_OUTPUT;
    }
    if (r.CF) return r.AX;
    f.HANDLE = r.AX;
    DOS_RESULT info = dos_ioctl_get_info(f.HANDLE);
    device = !info.CF && (info.DX & 0x80);
  }
  f.BUFPOS = f.BUFEND = 0;
  f.INOUTFUNC = TEXT_STD_INOUT;
  f.FLUSHFUNC = device && f.MODE == FM_OUTPUT ? TEXT_STD_INOUT : nullptr;
  f.CLOSEFUNC = TEXT_STD_CLOSE;
  return 0;
}

int TEXT_STD_INOUT(TEXTFILE& f) {
  if (f.MODE == FM_INPUT) {
    f.BUFPOS = f.BUFEND = 0;
    DOS_RESULT r = dos_read(f.HANDLE, f.BUFPTR, f.BUFSIZE);
    if (r.CF) return IO_DISK_READ;
    f.BUFEND = r.AX;
    return 0;
  }
  uint16_t n = f.BUFPOS;
  f.BUFPOS = 0;
  if (!n) return 0;
  DOS_RESULT r = dos_write(f.HANDLE, f.BUFPTR, n);
  if (r.CF || r.AX != n) return IO_DISK_WRITE;
  return 0;
}

int TEXT_STD_CLOSE(TEXTFILE& f) {
  if (f.HANDLE <= 4) return 0;   // the standard handles stay open
  DOS_RESULT r = dos_close_file(f.HANDLE);
  return r.CF ? r.AX : 0;
}

// ---------------------------------------------------------------- whole-file replacement

namespace {

int TEXT_REPL_CLOSE(TEXTFILE& f);

// A dropped replacement stays failed: nothing of it can be closed into place any more.
int TEXT_REPL_DROPPED(TEXTFILE&) { return IO_DISK_WRITE; }

// The new text is dropped: the temporary file goes, the old file stays.
void drop_replacement(TEXTFILE& f) {
  dos_abandon_replacement(f.HANDLE);
  f.CLOSEFUNC = TEXT_REPL_DROPPED;
}

int TEXT_REPL_INOUT(TEXTFILE& f) {
  int r = TEXT_STD_INOUT(f);
  if (r && f.CLOSEFUNC == TEXT_REPL_CLOSE) drop_replacement(f);
  return r;
}

int TEXT_REPL_CLOSE(TEXTFILE& f) {
  // Close calls this after its last flush; an error there means the text is not whole.
  if (g_inoutres) {
    drop_replacement(f);
    return 0;
  }
  DOS_RESULT r = dos_commit_replacement(f.HANDLE);
  if (!r.CF) return 0;
  return r.AX == DOSERR_WRITE_FAULT ? IO_DISK_WRITE : r.AX;
}

int TEXT_REPL_OPEN(TEXTFILE& f) {
  // a text ends at Ctrl-Z: what stands after it until the length is fixed is never read
  DOS_RESULT r = dos_create_replacement(f.NAME, false, CTRL_Z);
  if (r.CF) return r.AX;
  f.HANDLE = r.AX;
  f.BUFPOS = f.BUFEND = 0;
  f.INOUTFUNC = TEXT_REPL_INOUT;
  f.FLUSHFUNC = nullptr;
  f.CLOSEFUNC = TEXT_REPL_CLOSE;
  return 0;
}

}  // namespace

void RewriteReplacement(TEXTFILE& f) {
  // Only this open goes through the replacement; a later Reset or Rewrite opens as before.
  TEXT_FUNC keep = f.OPENFUNC;
  f.OPENFUNC = TEXT_REPL_OPEN;
  open_as(f, FM_OUTPUT);
  f.OPENFUNC = keep;
  CHECK();
}

// ---------------------------------------------------------------- operations

void rtl_set_io_error(int code) { g_inoutres = code; }

void rtl_io_check(void* caller) {
  if (!IO_CHECKING || !g_inoutres) return;
  int code = g_inoutres;
  g_inoutres = 0;
  rtl_run_error_at(code, caller);
}

int IOResult() {
  int r = g_inoutres;
  g_inoutres = 0;
  return r;
}

void Assign(TEXTFILE& f, std::string_view name) { bind(f, name); }

void Reset(TEXTFILE& f) { open_as(f, FM_INPUT); CHECK(); }
void Rewrite(TEXTFILE& f) { open_as(f, FM_OUTPUT); CHECK(); }
void Append(TEXTFILE& f) { open_as(f, FM_INOUT); CHECK(); }

void Close(TEXTFILE& f) {
  if (g_inoutres) { CHECK(); return; }
  if (!valid_mode(f.MODE)) g_inoutres = IO_NOT_ASSIGNED;
  else if (f.MODE == FM_CLOSED) g_inoutres = IO_NOT_OPEN;
  else {
    bool writing = f.MODE == FM_OUTPUT;
    if (writing && f.BUFPOS > 0 && f.INOUTFUNC) {
      int r = f.INOUTFUNC(f);
      if (r) failed(f, r, true);
    }
    int r = f.CLOSEFUNC ? f.CLOSEFUNC(f) : 0;
    if (r && !g_inoutres) failed(f, r, writing);
    f.MODE = FM_CLOSED;
    f.BUFPOS = f.BUFEND = 0;
  }
  CHECK();
}

void SetTextBuf(TEXTFILE& f, void* buf, uint16_t size) {
  f.BUFPTR = static_cast<char*>(buf);
  f.BUFSIZE = size;
  f.BUFPOS = f.BUFEND = 0;
}

void Read(TEXTFILE& f, char& c) {
  c = CTRL_Z;
  if (ready(f, FM_INPUT)) {
    c = peek(f);
    if (c != CTRL_Z) f.BUFPOS++;   // Ctrl-Z is the end: it stays where it is
  }
  CHECK();
}

void ReadStr(TEXTFILE& f, char* buf, int cap, int& len) {
  len = 0;
  if (ready(f, FM_INPUT)) {
    while (len < cap) {
      char c = peek(f);
      if (c == '\r' || c == '\n' || c == CTRL_Z) break;
      buf[len++] = c;
      f.BUFPOS++;
    }
  }
  CHECK();
}

void ReadLn(TEXTFILE& f) {
  if (ready(f, FM_INPUT)) {
    for (;;) {
      char c = peek(f);
      if (c == CTRL_Z) break;
      f.BUFPOS++;
      if (c == '\n') break;
      if (c == '\r') {
        if (peek(f) == '\n') f.BUFPOS++;
        break;
      }
    }
  }
  CHECK();
}

void ReadInt(TEXTFILE& f, int32_t& v) {
  v = 0;
  if (ready(f, FM_INPUT)) {
    char c = peek(f);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      f.BUFPOS++;
      c = peek(f);
    }
    if (c != CTRL_Z) {
      bool neg = false;
      if (c == '+' || c == '-') {
        neg = c == '-';
        f.BUFPOS++;
        c = peek(f);
      }
      int digits = 0;
      int64_t n = 0;
      while (c >= '0' && c <= '9') {
        n = n * 10 + (c - '0');
        if (n > 2147483648LL) n = 2147483648LL;
        digits++;
        f.BUFPOS++;
        c = peek(f);
      }
      bool end = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == CTRL_Z;
      if (!digits || !end || n > (neg ? 2147483648LL : 2147483647LL)) g_inoutres = IO_BAD_NUMBER;
      else v = int32_t(neg ? -n : n);
    }
  }
  CHECK();
}

void Write(TEXTFILE& f, std::string_view s) {
  if (ready(f, FM_OUTPUT)) {
    put_all(f, s.data(), s.size());
    end_statement(f);
  }
  CHECK();
}

void Write(TEXTFILE& f, char c) {
  if (ready(f, FM_OUTPUT)) {
    put(f, c);
    end_statement(f);
  }
  CHECK();
}

void WriteLn(TEXTFILE& f, std::string_view s) {
  if (ready(f, FM_OUTPUT)) {
    put_all(f, s.data(), s.size());
    put(f, '\r');
    put(f, '\n');
    end_statement(f);
  }
  CHECK();
}

void WriteLn(TEXTFILE& f) { WriteLn(f, std::string_view()); }

void Flush(TEXTFILE& f) {
  if (ready(f, FM_OUTPUT) && f.INOUTFUNC) {
    int r = f.INOUTFUNC(f);
    if (r) failed(f, r, true);
  }
  CHECK();
}

bool Eof(TEXTFILE& f) {
  bool r = true;
  if (ready(f, FM_INPUT)) r = peek(f) == CTRL_Z;
  CHECK();
  return r;
}

bool Eoln(TEXTFILE& f) {
  bool r = true;
  if (ready(f, FM_INPUT)) {
    char c = peek(f);
    r = c == '\r' || c == '\n' || c == CTRL_Z;
  }
  CHECK();
  return r;
}

void ChDir(std::string_view dir) {
  if (!g_inoutres) {
    char name[256];
    size_t n = dir.size() < sizeof name - 1 ? dir.size() : sizeof name - 1;
    std::memcpy(name, dir.data(), n);
    name[n] = 0;
    bool has_drive = n >= 2 && name[1] == ':';
    uint8_t drive = has_drive ? uint8_t(UPCASE(name[0]) - 'A') : dos_get_drive();
    if (has_drive && drive >= 26) g_inoutres = 15;
    else if (has_drive && n == 2) dos_set_drive(drive);
    else {
      DOS_RESULT r = dos_set_current_dir(name);
      if (r.CF) g_inoutres = r.AX;
      else if (has_drive) dos_set_drive(drive);
    }
  }
  CHECK();
}

PSTR<255> GetDir(uint8_t drive) {
  uint8_t d = drive == 0 ? uint8_t(dos_get_drive() + 1) : drive;
  char dir[65];
  dos_get_current_dir(d, dir);
  PSTR<255> s;
  s.append(char('A' + d - 1));
  s.append(":\\");
  s.append(dir);
  return s;
}

void INIT_TEXTFILE() {
  g_inoutres = 0;
  RTL_IO_FILE[0] = 0;
  RTL_IO_WRITING = false;
  IO_CHECKING = true;
  bind_standard();
}
