// Text files as the language run-time had them: a record with its own buffer and four device
// hooks (open, in/out, flush, close) that another unit may replace with its own driver.
// Read/Write/ReadLn/WriteLn/Eof/Eoln go through the buffer and call the hooks; the standard
// driver reads and writes DOS handles (pc/dos/dosfile). With IO_CHECKING on (the default) a failed
// operation is a run-time error; with it off the error waits in IOResult.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtl/pstring.h"

// Modes, with the run-time's values.
constexpr uint16_t FM_CLOSED = 0xD7B0;
constexpr uint16_t FM_INPUT = 0xD7B1;
constexpr uint16_t FM_OUTPUT = 0xD7B2;
constexpr uint16_t FM_INOUT = 0xD7B3;   // asked of the open hook by Append; it leaves FM_OUTPUT

// I/O error numbers of the run-time.
constexpr uint16_t IO_FILE_NOT_FOUND = 2, IO_PATH_NOT_FOUND = 3, IO_ACCESS_DENIED = 5,
                   IO_DISK_READ = 100, IO_DISK_WRITE = 101, IO_NOT_ASSIGNED = 102,
                   IO_NOT_OPEN = 103, IO_NOT_INPUT = 104, IO_NOT_OUTPUT = 105,
                   IO_BAD_NUMBER = 106;

struct TEXTFILE;
// A device hook; its non-zero result becomes the I/O error of the operation.
using TEXT_FUNC = int (*)(TEXTFILE& f);

struct TEXTFILE {
  uint16_t HANDLE;
  uint16_t MODE;
  uint16_t BUFSIZE;
  uint16_t BUFPOS;
  uint16_t BUFEND;
  char* BUFPTR;
  TEXT_FUNC OPENFUNC;
  TEXT_FUNC INOUTFUNC;
  TEXT_FUNC FLUSHFUNC;   // after every Write/WriteLn statement; null = none
  TEXT_FUNC CLOSEFUNC;
  uint8_t USERDATA[16];
  char NAME[80];         // NUL-terminated
  char BUFFER[128];
};

// DOS handle 0: the language's standard input file (INPUT is the terminal's prompt operation).
extern TEXTFILE INPUT_TEXT;
extern TEXTFILE OUTPUT;    // DOS handle 1 (the local console writer rebinds its hooks)
extern bool IO_CHECKING;   // the {$I+} switch; true at start
// The named file whose driver last failed, and whether it was being written: the error line
// of a run-time I/O error names it. Empty at start.
extern char RTL_IO_FILE[80];
extern bool RTL_IO_WRITING;

// Binds F to NAME and the standard DOS driver; F is closed, with its own 128-byte buffer.
void Assign(TEXTFILE& f, std::string_view name);
// Open for reading / create (truncate) / append (FM_INOUT to the hook; creates when missing).
void Reset(TEXTFILE& f);
void Rewrite(TEXTFILE& f);
void Append(TEXTFILE& f);
// Rewrite into a replacement: the text goes to a temporary file beside NAME, which Close puts
// in NAME's place whole; a failed write or close drops it and leaves NAME as it was.
void RewriteReplacement(TEXTFILE& f);
// Writes out a pending output buffer, then calls the close hook; F is FM_CLOSED after.
void Close(TEXTFILE& f);
// A larger buffer of the caller's, used from the next open on.
void SetTextBuf(TEXTFILE& f, void* buf, uint16_t size);

// One character; Ctrl-Z (26) at end of file.
void Read(TEXTFILE& f, char& c);
// The rest of the line (without its end) into BUF of capacity CAP; LEN gets the length.
void ReadStr(TEXTFILE& f, char* buf, int cap, int& len);
template <int N>
void Read(TEXTFILE& f, PSTR<N>& s) { int n = 0; ReadStr(f, s.ch, N, n); s.set_length(n); }
// A line into S, cut to its capacity; the rest of the line and its end are skipped.
void ReadLn(TEXTFILE& f);
template <int N>
void ReadLn(TEXTFILE& f, PSTR<N>& s) { Read(f, s); ReadLn(f); }
// A decimal integer (blanks and line ends skipped first); error 106 for anything else.
void ReadInt(TEXTFILE& f, int32_t& v);

// Each call is one write statement: the flush hook runs at its end.
void Write(TEXTFILE& f, std::string_view s);
void Write(TEXTFILE& f, char c);
void WriteLn(TEXTFILE& f, std::string_view s);
void WriteLn(TEXTFILE& f);
void Flush(TEXTFILE& f);

// Line ends are CR LF, a lone CR or a lone LF; Ctrl-Z ends the text.
bool Eof(TEXTFILE& f);
bool Eoln(TEXTFILE& f);

// The error of the last operation, cleared by the call. While an error waits, text
// operations do nothing.
int IOResult();
// The directory calls of the run-time, checked like the text files.
void ChDir(std::string_view dir);
PSTR<255> GetDir(uint8_t drive);   // 0 = default drive; "C:\NODE1"

// Sets the pending error (hooks of other units and the untyped files report through it).
void rtl_set_io_error(int code);
// Raises the pending error as a run-time error when checking is on.
void rtl_io_check(void* caller);

// The standard driver's hooks (for units that install their own and fall back to these).
int TEXT_STD_OPEN(TEXTFILE& f);
int TEXT_STD_INOUT(TEXTFILE& f);
int TEXT_STD_CLOSE(TEXTFILE& f);

// INPUT_TEXT and OUTPUT bound and opened again, IO_CHECKING on, no pending error.
void INIT_TEXTFILE();
