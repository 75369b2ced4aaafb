// Text macros and the BBS caller log.
#include "door/macros.h"

#include <cstring>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "pc/bios/printer.h"
#include "rtl/textfile.h"
#include "support/openshare.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"
#include "terminal/output.h"

// Expands tokens in a line of text and writes such lines to the printer and the caller log.
// MAKE_LOG_ENTRY passes its text to MAKE_RAW_LOG_ENTRY, which runs PREPARE_LINE and then feeds
// PRINT_TEXT and the log file. PREPARE_LINE walks this table and asks MACRO_VALUE for a value by
// index, so table and switch must keep the same order. Values come from PCBSYS, PCBSETUP and USER
// at the moment of use, so those must be loaded first.
const char* const MACRO_TOKENS[MACRO_COUNT] = {
    "$3$",         "$4$",          "$5W$",        "$6W$",         "$7L$",
    "$8S$",        "$C$",          "$B$",         "$N$",          "$R$",
    "$@$",         "$FIRST$",      "$SCRATCH$",   "$MAIL$",       "$SYSOP$",
    "$NAME$",      "$CONF$",       "$TIME$",      "$NODE$",       "@BOARDNAME@",
    "@BYTELIMIT@", "@BYTESLEFT@",  "@CITY@",      "@DATAPHONE@",  "@DAYBYTES@",
    "@DLBYTES@",   "@DLFILES@",    "@EXPDATE@",   "@FIRST@",      "@HOMEPHONE@",
    "@INCONF@",    "@LASTDATEON@", "@LASTTIMEON@", "@NUMCALLS@",  "@NUMTIMESON@",
    "@SECURITY@",  "@SYSDATE@",    "@SYSTIME@",   "@TIMELEFT@",   "@TIMELIMIT@",
    "@TIMEUSED@",  "@UPBYTES@",    "@UPFILES@",   "@USER@"};

void INIT_MACROS() {}

// Case numbers are the table index plus one: "$FIRST$" has index 11 and is case 12. An index
// outside the table gives an empty string.
LONGSTRING MACRO_VALUE(int i) {
  LONGSTRING v;
  switch (i + 1) {
    case 1: v = PAR3; break;
    case 2: v = PAR4; break;
    case 3: v = WTOA(PAR5); break;
    case 4: v = WTOA(PAR6); break;
    case 5: v = LTOA(PAR7); break;
    case 6: v = STOA(PAR8); break;
    case 7: v = PCBSYS.CONNECTBPS.raw(); break;
    case 8: v = PCBSYS.OPENBPS.raw(); break;
    case 9: v = ITOA(int16_t(COM_CHAN + 1)); break;
    // COM_CHAN counts from 0, so COM1 shows as 1 and no port (-1) as 0.
    case 10: v = RESULT_PATH; break;
    case 11: v = "@"; v += SYS_DIR.sv(); v += "\\$DOOR.NAM"; break;
    case 12: v = FIRST_NAME; break;
    case 13: v = SCRATCHNAME; break;
    case 14: v = MAILNAME; break;
    case 15: v = PCBSTR(PCBSETUP.SYSOP_NAME); break;
    case 16: v = USERNAME; break;
    case 17: v = ITOA(USER.MAILCONF); break;
    case 18: v = ITOA(PCBSYS.SMINSLEFT); break;
    case 19: v = PCBSTR(PCBSETUP.NODE_NUMBER); break;
    case 20: v = PCBSTR(PCBSETUP.SYSTEM_NAME); break;
    case 21: v = LTOA(int32_t(PCBSYS.DOWN_LIMIT) * 1024); break;
    case 22: v = LTOA(int32_t(DOWNLOAD_K_ALLOWED()) * 1024); break;
    case 23: v = USER.CITY.raw(); break;
    case 24: v = USER.BUSPHONE.raw(); break;
    case 25: v = DTOA(USER.DOWNBYTES); break;
    case 26: v = DTOA(USER.DOWNTOTAL); break;
    case 27: v = ITOA(USER.DOWNLOADS); break;
    case 28: v = EXPDATE(USER.EXPDATE.raw()); break;
    case 29: v = FIRST_NAME; break;
    case 30: v = USER.PHONE.raw(); break;
    case 31: break;  // no conference names are loaded
    case 32: v = EXPDATE(USER.DATE.raw()); break;
    case 33: v = USER.TIME.raw(); break;
    case 34: v = "{numcalls}"; break;
    case 35: v = ITOA(USER.TOTAL_CALLS); break;
    case 36: v = ITOA(USERLEVEL); break;
    case 37: v = SYSTEM_DATE(); break;
    case 38: v = SYSTEM_TIME(); break;
    case 39: v = ITOA(PCBSYS.SMINSLEFT); break;
    case 40: v = ITOA(PCBSYS.TIME_LIMIT); break;
    case 41: v = ITOA(TIME_USED()); break;
    case 42: v = DTOA(USER.UPTOTAL); break;
    case 43: v = ITOA(USER.UPLOADS); break;
    case 44: v = USERNAME; break;
    default: break;
  }
  // Record fields are padded with blanks to their full width; untrimmed, the padding would open
  // gaps in the middle of a sentence.
  DELETE_TRAILING_SPACES(v);
  return v;
}

// One pass in table order: a value that itself holds a token is expanded further only if that
// token stands later in the table.
void PREPARE_LINE(LONGSTRING& line) {
  if (POS("$", line.sv()) == 0 && POS("@", line.sv()) == 0) return;
  for (int i = 0; i < MACRO_COUNT; i++) {
    // A value is only worked out for a token the line holds: the result is the same, and a
    // damaged real in the user record cannot stop the door over a line that never shows it.
    if (POS(MACRO_TOKENS[i], line.sv()) == 0) continue;
    REPLACE_STRING(line, STRING65(MACRO_TOKENS[i]), STRING65(MACRO_VALUE(i)));
  }
}

uint16_t DOWNLOAD_K_ALLOWED() {
  // With a limit of 100 K, 20 K earned and 50000 bytes taken: 122880 - 50000 = 72880, which gives
  // 71 K; the started K is dropped.
  int64_t k = ((int64_t(PCBSYS.DOWN_LIMIT) + USER.EARNED_K) * 1024 - DTOL_CLAMPED(USER.DOWNBYTES)) / 1024;
  if (k < 0) return 0;
  // Clamped before the cast, which would turn 70000 into 4464.
  if (k >= 65535) return 65535;
  return uint16_t(k);
}

void PRINT_TEXT(std::string_view text) {
  if (PCBSETUP.PRINTER_NUM == 0) return;
  if (text.size() > 128) text = text.substr(0, 128);
  for (char c : text) {
    // PRINTER_NUM counts from 1, the BIOS from 0.
    uint8_t status = bios_printer_print(uint8_t(c), uint16_t(PCBSETUP.PRINTER_NUM - 1));
    if (status & PRN_TIMEOUT) {
      // MAKE_RAW_LOG_ENTRY prints only while this field starts with '-', so later entries do not
      // wait for the same time-out again.
      PCBSYS.PRINTER.put(" 0");
      ALT_P = false;
      return;
    }
  }
}

void MAKE_RAW_LOG_ENTRY(std::string_view text) {
  ANYSTRING work(text);
  PREPARE_LINE(work);
  if (PCBSYS.PRINTER.c[0] == '-') PRINT_TEXT(work + "\r\n");
  LONGSTRING path = PCBSTR(PCBSETUP.CALLER_PATH);
  if (path.empty()) return;
  TEXTFILE log;
  ASSIGNTEXT(log, path);
  bool checking = IO_CHECKING;
  // With checking off, a log that cannot be opened gives a code here and the entry is dropped,
  // instead of a run-time error ending the door.
  IO_CHECKING = false;
  Append(log);
  int opened = IOResult();
  IO_CHECKING = checking;
  if (opened != 0) return;
  WriteLn(log, LJUST(STRING80(work), LOG_LINE_WIDTH));
  Close(log);
}

void MAKE_LOG_ENTRY(std::string_view text, bool echo) {
  ANYSTRING work(text);
  if (echo) {
    DWHITE(work);
    NEWLINE();
  }
  // The six blanks count towards the 62 columns, which leaves 56 for the text.
  MAKE_RAW_LOG_ENTRY("      " + work);
}

void FILL_CHARS(char* dest, std::string_view source, int width) {
  if (width <= 0) return;
  // The blanks go in first, so SOURCE must not lie inside DEST. Width 5 turns "AB" into "AB" and
  // three blanks; no terminating zero is written.
  std::memset(dest, ' ', size_t(width));
  if (source.size() > 128) source = source.substr(0, 128);
  size_t n = source.size() < size_t(width) ? source.size() : size_t(width);
  std::memcpy(dest, source.data(), n);
}
