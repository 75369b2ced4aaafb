// Door start-up from the BBS command line and shutdown back to the BBS.
#include "door/startup.h"

#include <cstring>

#include "door/doorstate.h"
#include "door/dropfile.h"
#include "door/errtrap.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/timelimit.h"
#include "pc/dos/dosenv.h"
#include "pc/line/line.h"
#include "pc/console/sysopterm.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "support/openshare.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/sysopcalls.h"
#include "terminal/textdisp.h"

// Brings the door up from one of three sources (local defaults, a host's drop file, or the BBS's
// own files) and later hands control back. INIT fills PCBSYS, USER and PCBSETUP first, since the
// line, status, capture and event steps after it read them. CLOSE_DOWN_DOOR goes the other way:
// DUMP_USER decides whether GOOD_BYE logs the caller off and the line is dropped, and LOCAL_MODE
// and DROP_FILE_MODE decide what is written back.
static TEXTFILE CONFIG_FD;

// Nothing of this unit outlives a call: the configuration file is opened and closed in one go.
void INIT_STARTUP() {}

static void TAKE_HOME_DIR() { HOME_DIR = GetDir(0); }

void READ_DOOR_CONFIG() {
  TAKE_HOME_DIR();
  BIOS_ECHO = true;
  BIOS_COMM = true;
  if (CONFIG_FILE.sv() == "NONE") return;

  ASSIGNTEXT(CONFIG_FD, CONFIG_FILE);
  // With checking off, a failed Reset is picked up through IOResult; the old setting is restored
  // on both paths.
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  Reset(CONFIG_FD);
  if (IOResult() != 0) {
    IO_CHECKING = checking;
    FILE_MISSING();
  }
  IO_CHECKING = checking;
  LONGSTRING line;
  ReadLn(CONFIG_FD, line);
  Close(CONFIG_FD);
  STOUPPER(line);
  // The driver letter counts only for a remote call, so LOCAL must already be set; a local call
  // keeps both BIOS flags true.
  if (!LOCAL) {
    switch (line.first()) {
      case 'I':
      case 'H':
        BIOS_COMM = false;
        BIOS_ECHO = true;
        break;
      case 'P':
        BIOS_COMM = true;
        BIOS_ECHO = false;
        break;
      default:
        break;
    }
  }
}

void LOCAL_MODE_DEFAULTS() {
  OPTION = 'K';
  TAKE_HOME_DIR();
  BAUDRATE = "Local";
  USERNAME = "SYSOP";
  FIRST_NAME = "SYSOP";
  PCBSYS.TIME_LOGGED.put(SYSTEM_TIME().sv().substr(0, 5));
  PCBSYS.ALARM.put("-1");
  // LOAD_USER_REC below reads USERS record 1 through this number, using the path that
  // LOAD_PCBDAT_FILE supplies.
  PCBSYS.USERNUM = 1;
  GRAPHICS = false;
  PCBSYS.TIME_ON = GET_MINS();
  PCBSYS.TIME_LIMIT = 120;
  PCBSYS.TIME_ADDED = 0;
  PCBSYS.TIME_CREDIT = 0;
  PCBSYS.PREV_USED = 0;
  PCBSYS.CURCONF = USER.CURCONF;
  PCBSYS.GRAPHICS = 'N';
  LOAD_PCBDAT_FILE();
  LOAD_USER_REC();
  if (PCBSETUP.LOCAL_GRAPHICS) {
    GRAPHICS = true;
    PCBSYS.GRAPHICS = 'Y';
  }
}

void INIT() {
  PROGNAME = "Velkit";
  INSTALL_ERROR_HANDLER();
  int argc = ParamCount();
  if (argc < 2) {
    WriteLn(OUTPUT);
    WriteLn(OUTPUT, "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
    WriteLn(OUTPUT, "Example: velkit velkit.cnf c:\\pcb2 LOCAL");
    USAGE(" Invalid command parameters");
  }
  LOCAL_MODE = ParamStr(argc).sv() == "LOCAL";

  if (LOCAL_MODE) {
    LOCAL_MODE_DEFAULTS();
  } else if (FIND_DROP_FILE()) {
    // A host's drop file in place of PCBOARD.SYS, PCBOARD.DAT and USERS.
    LOAD_DROP_FILE();
    READ_DOOR_CONFIG();
  } else {
    LOAD_PCBSYS_FILE();
    LOAD_PCBDAT_FILE();
    READ_DOOR_CONFIG();
    LOAD_USER_REC();
  }

  NORMALVIDEO();
  INIT_COM();
  // A line that could not be opened is no caller who hung up: nothing of the BBS's is written.
  if (COM_CHAN >= 0 && *line_com_error(COM_CHAN)) {
    LONGSTRING m = "Error: Can't open the line to the caller: ";
    m += line_com_error(COM_CHAN);
    START_ERROR(m);
  }
  // The sysop's screen only now that the caller's line is known: it must never be that line,
  // and an error of the start above is still on the terminal it was written to.
  // A host's drop file gets none unless named, even for a caller it calls local: hosts that run
  // doors on a pty say "local" of a caller who is on that pty.
  pc_console_attach(LOCAL_MODE               ? CONSOLE_LOCAL
                    : DROP_FILE_MODE         ? CONSOLE_HOST
                    : LOCAL                  ? CONSOLE_LOCAL
                                             : CONSOLE_REMOTE);
  CHECK_CARRIER_LOSS();
  SYSOP_CALLS.INIT_STATUS_DISPLAY();
  BUILD_SCRATCHNAMES();

  SETDEBUG = ENVIRONMENT_ON("VELDEBUG");
  if (SETDEBUG) OPEN_CAPTURE();
  CMDLINE.clear();
  PAR.clear();
  ALLOW_FLAGGING = false;
  if (SETDEBUG) {
    LONGSTRING l = SYSTEM_DATE();
    l += ' ';
    l += SYSTEM_TIME();
    l += " (";
    l += BAUDRATE;
    l += ") ";
    l += USERNAME;
    WriteLn(DBFD, l);
  }
  EVENT_RUN_NEEDED(true);
}

// Both ends count, so a call within one minute is 1. From 1430 to 10, LOG is -1419 + 1440 = 21 and
// TODAY is 11.
LOGOFF_MINUTES CALL_MINUTES(int16_t start, int16_t now) {
  LOGOFF_MINUTES m;
  m.LOG = int16_t(now - start + 1);
  if (now < start) {
    // Past midnight only today's minutes count towards the day's use.
    start = 0;
    m.LOG = int16_t(m.LOG + 1440);
  }
  m.TODAY = int16_t(now - start + 1);
  return m;
}

void LOGOFF_LOG_ENTRY(int16_t minutes) {
  NEWLINE();
  PAR5 = uint16_t(minutes);
  MAKE_LOG_ENTRY("Minutes Used: $5W$", true);
  NEWLINE();
  DEFAULT_COLOR();
  const char* how = OPTION == 'G' ? "Automatically" : "Abnormally";
  PAR = "@SYSDATE@ (@SYSTIME@) ";
  if (PCBSETUP.UNDER_NETWORK) PAR += "($NODE$)";
  PAR += " $NAME$ Off ";
  PAR += how;
  MAKE_RAW_LOG_ENTRY(PAR);
  MAKE_RAW_LOG_ENTRY(ALL_STARS);
}

void GOOD_BYE() {
  // Taken first, because CMDLINE is reused for a file name in the event branch.
  bool quick = CMDLINE.first() == 'Q';
  STRING8 today = TODAYS_DATE_YYMMDD();
  // The first logoff on a new date restarts the day's total, before this call's minutes are added.
  if (USER.DATE.raw() != today.sv().substr(0, 6)) {
    USER.DATE.put(today.sv().substr(0, 6));
    USER.LASTUSED = 0;
  }
  std::memcpy(USER.TIME.c, PCBSYS.TIME_LOGGED.c, 5);

  LOGOFF_MINUTES m = CALL_MINUTES(PCBSYS.TIME_ON, CALL_MINS());
  // Credited minutes are not charged: 30 used before, 11 today and 5 credited give 36. The sum is
  // 32-bit and then clamped to the field.
  int32_t lastused = int32_t(USER.LASTUSED) + m.TODAY - PCBSYS.TIME_CREDIT;
  USER.LASTUSED = int16_t(lastused < -32768 ? -32768 : lastused > 32767 ? 32767 : lastused);

  // No "More:" pause may hold up the logoff.
  LINENUM = -10000;
  if (!quick) DISPLAY_FILE_RAW(VSTR(PCBSETUP.LOGOFF_PATH), REMOVE_SEMICOLONS);
  LOGOFF_LOG_ENTRY(m.LOG);

  if (EVENT_RUN_NEEDED(false)) {
    MAKE_LOG_ENTRY("Scheduled Event ran at @SYSTIME@", false);
    MAKE_RAW_LOG_ENTRY(ALL_STARS);
    FILENAMES from, to;
    CONS_PATH(from, SYS_DIR, "EVENT.SYS");
    CONS_PATH(to, SYS_DIR, "EVENT.BAT");
    CMDLINE = from;
    PAR = to;
    MOVE_FILE(CMDLINE, PAR);
    EVENT_PENDING = true;
  }
  // Only a blank SYSOP_NEXT is replaced; a value already there stays.
  if (PCBSETUP.DOS_RECYCLE && PCBSYS.SYSOP_NEXT == ' ') PCBSYS.SYSOP_NEXT = 'X';
  // The hang-up that follows is not a carrier loss.
  PROTOCOL = LOGGING_OFF;
}

[[noreturn]] void CLOSE_DOWN_DOOR(bool flag) {
  if (flag) {
    DISPLN(GRAY());
    LONGSTRING credit = "<VELKIT ";
    credit += VERSION_NUMBER;
    credit += " door runtime>";
    DISPLN(credit);
    DISPLN(WHITE());
  }
  if (!LOCAL_MODE) {
    if (DUMP_USER) {
      GOOD_BYE();
      DROP_CARRIER();
      if (EVENT_PENDING || PCBSETUP.RECYCLE_OFFHOOK) FORCE_OFFHOOK();
    } else if (flag) {
      DISPLN("Returning to system.  Please wait...");
    }
  }
  // Nothing of a host that gave a drop file is written back.
  if (!DROP_FILE_MODE) SAVE_USER_REC();
  if (LOCAL_MODE)
    SYSOP_CALLS.DELETE_STATUS_DISPLAY();
  else if (DROP_FILE_MODE) {
    // The host's drop file stays as the host wrote it.
  } else if (DUMP_USER)
    SAVE_OFFLINE_PCBSYS_FILE();
  else
    SAVE_PCBSYS_FILE();
  UNINIT_COM();
  CLOSE_CAPTURE();
  Halt(EXIT_NORMAL);
}
