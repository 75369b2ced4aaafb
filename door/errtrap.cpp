// The error trap and the fatal path. Whatever goes wrong ends here: the error goes into
// "$door.err", on the local screen, into the caller log and on the host's standard error, a
// remote caller is told, a sysop at the console gets up to 15 seconds to see it, and the
// program ends with 99 without writing any BBS file.
#include "door/errtrap.h"

#include <string>

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/readers.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/dosfile.h"
#include "pc/time/signals.h"
#include "pc/console/sysopterm.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/tools.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"

static EXIT_PROC SAVED_EXITPROC = nullptr;
static bool TRAP_INSTALLED = false;
static bool IN_FATAL_PATH = false;

void INIT_ERRTRAP() {
  SAVED_EXITPROC = nullptr;
  TRAP_INSTALLED = false;
  IN_FATAL_PATH = false;
}

// Ctrl-C and Ctrl-Break at the local keyboard are only keys.
static void IGNORE_CTRL_C() {}

void INSTALL_ERROR_HANDLER() {
  dos_set_break_flag(false);
  dos_set_ctrl_c_vector(IGNORE_CTRL_C);
  SAVED_EXITPROC = EXITPROC;
  EXITPROC = ERROR_HANDLER;
  TRAP_INSTALLED = true;
  // A critical disk error gets DOS's own answer, as before the run-time took the vector.
  dos_set_critical_error_vector(pc_default_critical_error);
}

ANYSTRING RUNTIME_ERROR_TEXT(int code, uint16_t seg, uint16_t ofs) {
  ANYSTRING m = "Runtime error: ";
  m += LTOA(code);
  m += " PC=";
  m += ITOH(seg);
  m += ':';
  m += ITOH(ofs);
  return m;
}

std::string RUNTIME_ERROR_FILE(int code) {
  // the run-time's I/O errors: DOS's codes below 100, its own from 100
  bool io = (code >= 2 && code <= 5) || (code >= 100 && code <= 106);
  if (!io || !RTL_IO_FILE[0]) return "";
  const char* name = RTL_IO_FILE;
  if (!RTL_IO_WRITING) return std::string("reading ") + name;
  std::string t = std::string("writing ") + name + ": ";
  if (!dos_can_write(name)) return t + dos_write_refusal(name);
  if (code == 101) return t + "the disk took less than was written (full, or the account's quota)";
  return t + "DOS error " + std::to_string(code);
}

void ERROR_HANDLER() {
  // At most once: a second error ends through the run-time's own handling.
  EXITPROC = SAVED_EXITPROC;
  TRAP_INSTALLED = false;
  if (!ERRORADDR.SET) return;
  // An error inside the fatal path itself is not trapped again.
  if (IN_FATAL_PATH) return;
  ANYSTRING m = RUNTIME_ERROR_TEXT(EXITCODE, ERRORADDR.SEG, ERRORADDR.OFS);
  ERRORADDR.SET = false;
  std::string file = RUNTIME_ERROR_FILE(EXITCODE);
  if (!file.empty()) m += (" " + file).c_str();
  ABORT_PROGRAM(m);
}

// Appends the two lines of the error record in one write. A record that cannot be written
// whole (a full disk, an error file that cannot be opened) is taken back out, so no empty or
// half record is left, and goes to the host's standard error at the end instead.
static bool RECORD_ERROR(std::string_view header, std::string_view message) {
  const DOS_FILENAME name = "$door.err";
  std::string record(header);
  record += "\r\n ";
  record += message;
  record += "\r\n";
  DOS_HANDLE fd = DOS_OPEN(name, OPEN_UPDATE);
  if (fd == DOS_ERROR) fd = DOS_CREATE(name);
  bool written = false;
  if (fd != DOS_ERROR) {
    DOS_FIND_EOF(fd);
    int32_t start = DOS_TELL();
    DOS_WRITE(fd, record.data(), uint16_t(record.size()));
    written = !DOS_WRITE_ERR;
    if (!written) {
      DOS_LSEEK(fd, start, SEEK_START);
      DOS_WRITE(fd, record.data(), 0);   // cut back to where the record began
    }
    DOS_CLOSE(fd);
    if (!written && start <= 0) DOS_UNLINK(name);
  }
  if (written) return true;
  std::string line = "Can't write $door.err: ";
  line += header;
  line += ": ";
  line += message;
  pc_host_error_at_exit(line);
  return false;
}

static LONGSTRING ERROR_HEADER() {
  LONGSTRING header = SYSTEM_DATE();
  header += ' ';
  header += SYSTEM_TIME();
  header += ' ';
  header += PROGNAME;
  header += ' ';
  header += VERSION;
  return header;
}

[[noreturn]] void ABORT_PROGRAM(std::string_view message) {
  IN_FATAL_PATH = true;
  LONGSTRING msg(message);
  // An error of the start, before the line is open: there is no caller to tell yet, and no
  // carrier to find lost (the caller log said "Carrier Lost" for a missing file).
  if (PORT_BASE == -1) LOCAL = true;
  NEWLINE();
  UNINIT_COM();
  LONGSTRING header = ERROR_HEADER();
  // The host's standard error gets the message too, once the sysop's terminal is given back:
  // a host's log, or the terminal the door was started from, keeps it whatever is drawn.
  if (RECORD_ERROR(header, msg)) pc_host_error_at_exit(msg.sv());
  WriteLn(OUTPUT, header);
  MAKE_LOG_ENTRY(msg, true);
  WriteLn(OUTPUT);
  if (!LOCAL) DISPLN("Fatal Error!  Returning to system...");
  CLOSE_CAPTURE();
  KEYPAUSE();
  WriteLn(OUTPUT);
  Halt(EXIT_FATAL);
}

[[noreturn]] void START_ERROR(std::string_view message) {
  IN_FATAL_PATH = true;
  LONGSTRING msg(message);
  UNINIT_COM();
  RECORD_ERROR(ERROR_HEADER(), msg);
  pc_host_error_line(msg.sv());
  Halt(EXIT_FATAL);
}

[[noreturn]] void USAGE(std::string_view message) {
  ANYSTRING m(message);
  Write(OUTPUT, "\a\a");
  WriteLn(OUTPUT);
  LONGSTRING full = "Error: ";
  full += m;
  ABORT_PROGRAM(full);
}

[[noreturn]] void FILE_MISSING() {
  LONGSTRING m = "Can't open: ";
  m += DOS_NAME;
  USAGE(m);
}

void KEYPAUSE() {
  // With no sysop's keyboard (no console, or none yet at start-up) nobody can answer: the node
  // goes back to the host at once, the error on its standard error.
  if (!pc_console_active()) return;
  Write(OUTPUT, "(15 second delay) Press (Enter): \a\a");
  Flush(OUTPUT);
  for (int i = 0; i < 150; i++)
    if (!KEYPRESSED()) DELAY(100);
}
