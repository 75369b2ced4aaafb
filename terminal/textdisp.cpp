// Text files for the caller: variant choice, block reading, line cutting, macros, formats, and
// paging with "More:".
#include "terminal/textdisp.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/input.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/sysopcalls.h"

// The display keeps no state between files.
void INIT_TEXTDISP() {}

namespace {

constexpr char CH_ESC = 27, CH_CR = 13, CH_LF = 10, CH_EOF = 26;
// A line is shown in pieces of this size at most; the rest follows as a new piece.
constexpr int PIECE_MAX = 128;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first variant of NAME that exists, or empty.
FILENAMES choose_variant(std::string_view name) {
  FILENAMES base(name);
  FILENAMES tries[4];
  int n = 0;
  if (GRAPHICS) {
    tries[n++] = base + "G" + LANGUAGE;
    tries[n++] = base + "G";
  }
  tries[n++] = base + LANGUAGE;
  tries[n++] = base;
  for (int i = 0; i < n; i++)
    if (DOS_EXISTS(tries[i])) return tries[i];
  return FILENAMES();
}

// Shows what the line buffer holds, without a line end. A clear-screen or restore-cursor
// sequence at its start means the file takes over the whole screen.
void flush_line(LONGSTRING& line) {
  PREPARE_LINE(line);
  if (line.length() > 3 && line.at(1) == uint8_t(CH_ESC) && line.at(2) == '[' &&
      (line.at(4) == 'J' || line.at(3) == 'u')) {
    FULLSCREEN();
    STATUS_ACTIVE = false;
    LINENUM = 0;
  }
  DISP(line.sv());
  line.clear();
}

void show_complete_line(LONGSTRING& line, DISPLAY_FORMATS format, int number) {
  switch (format) {
    case DIR_COLORIZE:
      DISPLN_DIR(line.sv());
      break;
    case REMOVE_SEMICOLONS:
      if (line.first() == ';') line.set(1, ' ');
      PREPARE_LINE(line);
      DISPLN(line.sv());
      break;
    case NUMBER_LINES: {
      LONGSTRING t(ITOA(int16_t(number)));
      while (t.length() < 3) INSERT(" ", t, 1);
      t.append(": ");
      t.append(line.sv());
      DISPLN(t.sv());
      break;
    }
    default:
      flush_line(line);
      NEWLINE();
      break;
  }
  line.clear();
}

}  // namespace

void DISPLAY_FILE(std::string_view name) { DISPLAY_FILE_RAW(name, DISPLAY_NORMAL); }

void DISPLAY_FILE_RAW(std::string_view name, DISPLAY_FORMATS format) {
  if (NOMORE()) return;

  FILENAMES file = choose_variant(name);
  if (file.empty()) return;
  DOS_HANDLE fd = DOS_OPEN(file, OPEN_READ);
  if (fd == DOS_ERROR) return;

  DEFAULT_COLOR();
  uint8_t* buf = nullptr;
  DOS_GETMEM(buf, TEXTDISP_BUFSIZE);
  LONGSTRING line;
  int number = 0;
  uint16_t have = 0, pos = 0;

  for (;;) {
    if (pos >= have) {
      uint16_t got = DOS_READ(fd, buf, TEXTDISP_BUFSIZE);
      // A failed read (already reported by the file layer) ends the file like its end does.
      if (got == 0 || got == DOS_ERROR) {
        buf[0] = CH_EOF;
        got = 1;
      }
      have = got;
      pos = 0;
    }
    char c = char(buf[pos++]);
    ANSI_CCOLOR.clear();  // the file may change colours on its own

    if (c == CH_LF) continue;
    if (c == CH_CR) {
      number++;
      show_complete_line(line, format, number);
      if (NOMORE()) break;
      continue;
    }
    if (c == CH_EOF) {
      flush_line(line);
      break;
    }
    line.append(c);
    // A listing that carries its own colour codes is shown as it is.
    if (line.length() == 1 && c == CH_ESC && format == DIR_COLORIZE) format = DISPLAY_NORMAL;
    if (line.length() >= PIECE_MAX) flush_line(line);
  }

  flush_line(line);
  DOS_CLOSE(fd);
  DOS_FREEMEM(buf);
  SYSOP_CALLS.UPDATE_STATUS_DISPLAY(NORMAL_FORMAT);
}

bool NOMORE() {
  CHECK_TIME_LEFT();
  if (DUMP_USER || LINENUM >= 2000) return true;
  if (AUTO_LOGOFF) return false;

  LONGSTRING saved_cmdline = CMDLINE;
  LONGSTRING saved_par = PAR;
  bool stop = false;

  if (LINENUM > USER.PAGELEN && USER.PAGELEN > 10) {
    for (;;) {
      if (OPTION != 'K') DISPLAY_TIME(false);
      POPUP_CMDLINE("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
      LINENUM = 1;
      GET_NEXTPAR();
      if (PAR.first() == 'N' || DUMP_USER) {
        if (PAR.at(2) == 'S') {
          LINENUM = -30000;
        } else {
          stop = true;
          LINENUM = 2000;
        }
        break;
      }
      if (PAR.empty() || PAR.first() == 'Y') break;
      if (PAR.first() == 'F') SYSOP_CALLS.FLAG_FILES();
    }
  }

  CMDLINE = saved_cmdline;
  PAR = saved_par;
  return stop;
}

void DISPLN_DIR(std::string_view text) {
  LONGSTRING line(text);
  bool colour = false;
  uint8_t c1 = line.first();
  if (is_digit(c1) || is_letter(c1)) {
    colour = is_digit(line.at(21));  // a file entry: name, size, date, description
  } else if (c1 == ' ') {
    int p = POSC('|', line.sv());
    if (p > 0) {
      line.set(p, ' ');
      colour = p > 31;  // a description continuation
    }
  }
  if (colour) {
    DMAGENTA(COPY(line.sv(), 1, 13).sv());
    DGREEN(COPY(line.sv(), 14, 9).sv());
    DRED(COPY(line.sv(), 23, 10).sv());
    DEFAULT_COLOR();
    DISP(COPY(line.sv(), 33, 255).sv());
  } else {
    DWHITE(line.sv());
  }
  NEWLINE();
}
