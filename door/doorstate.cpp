// The door state globals and the start-up defaults.
#include "door/doorstate.h"

#include <cstring>

#include "door/dropfile.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/timelimit.h"
#include "pc/dos/dosenv.h"
#include "support/tools.h"

// Holds the door's shared globals and puts them into their starting state. INIT_DOORSTATE first
// resets the neighbouring modules, then the globals here, and last hands the program's arguments
// to SET_COMMAND_LINE, which derives the two system paths from them. Most defaults stand both in
// the definitions and in INIT_DOORSTATE, so a changed default belongs in both.
FILENAMES CONFIG_FILE;
FILENAMES SYS_DIR;
char OPTION = '-';
bool AUTO_LOGOFF = false;
bool LOCAL_MODE = false;

FILENAMES SYSFILE_PATH;
FILENAMES DOORFILE_PATH;
FILENAMES COMSPEC;
FILENAMES HOME_DIR;

STRING20 PROGNAME;
STRING4 VERSION_NUMBER = "3.1";
PSTR<37> VERSION = "3.1 of 10-08-89";

bool LOCAL = true;
bool BIOS_COMM = true;
bool BIOS_ECHO = true;
bool GRAPHICS = false;
bool DUMP_USER = false;
bool EVENT_PENDING = false;
bool CHAT_ACTIVE = false;
bool STATUS_ACTIVE = false;
bool ALT_I = false;
bool ALT_P = false;
bool PROCESS_FKEYS = true;
bool ALLOW_FLAGGING = true;
KEY_SOURCES KEY_SOURCE = SYSOP_KEY;
int16_t PROTOCOL = ABORTED;
STRING8 BAUDRATE;
STRING30 USERNAME;
STRING20 FIRST_NAME;
int16_t USERLEVEL = 0;
STRING4 LANGUAGE;
int16_t LINENUM = 0;
LONGSTRING CMDLINE;
LONGSTRING PAR;

STRING65 PAR3;
STRING65 PAR4;
uint16_t PAR5 = 0;
uint16_t PAR6 = 0;
int32_t PAR7 = 0;
SINGLE PAR8 = {};

STRING128 PENDING_KEYS;
char CURFUN = '0';
PSTR<62> ALL_STARS;
STRING4 DOTPAK = ".ZIP";
STRING14 ENTER_EQ_NONE = "(Enter)=none? ";
bool SETDEBUG = false;

void SET_COMMAND_LINE(int argc, const char* const* argv) {
  // Arguments count from 1 while argv starts at 0; a missing one reads as empty, so a short
  // command line needs no special case.
  auto arg = [&](int i) -> std::string_view { return i <= argc ? std::string_view(argv[i - 1]) : ""; };
  CONFIG_FILE = arg(1);
  SYS_DIR = arg(2);
  // "C:\" would give "C:\\PCBOARD.SYS" once the file name is joined on.
  if (SYS_DIR.length() == 3) SYS_DIR.set_length(2);
  OPTION = '-';
  AUTO_LOGOFF = false;
  STRING80 third(arg(3));
  if (!third.empty()) {
    // String positions count from 1. "-G" gives OPTION '-' and turns AUTO_LOGOFF on; "-g" or "-GX"
    // leaves it off.
    OPTION = char(third.at(1));
    AUTO_LOGOFF = third.length() == 2 && third.at(2) == 'G';
  }
  CONS_PATH(SYSFILE_PATH, SYS_DIR, "PCBOARD.SYS");
  CONS_PATH(DOORFILE_PATH, SYS_DIR, "$DOOR.BAT");
}

void INIT_DOORSTATE() {
  INIT_PCBFILES();
  INIT_PCBDAT();
  INIT_DROPFILE();
  INIT_TIMELIMIT();
  PROGNAME.clear();
  VERSION_NUMBER = "3.1";
  VERSION = "3.1 of 10-08-89";
  LOCAL = true;
  LOCAL_MODE = false;
  BIOS_COMM = true;
  BIOS_ECHO = true;
  GRAPHICS = false;
  DUMP_USER = false;
  EVENT_PENDING = false;
  CHAT_ACTIVE = STATUS_ACTIVE = ALT_I = ALT_P = false;
  PROCESS_FKEYS = true;
  ALLOW_FLAGGING = true;
  KEY_SOURCE = SYSOP_KEY;
  PROTOCOL = ABORTED;
  BAUDRATE.clear();
  USERNAME.clear();
  FIRST_NAME.clear();
  USERLEVEL = 0;
  LANGUAGE.clear();
  HOME_DIR.clear();
  CMDLINE.clear();
  PAR.clear();
  PENDING_KEYS.clear();
  PAR3.clear();
  PAR4.clear();
  PAR5 = PAR6 = 0;
  PAR7 = 0;
  PAR8 = SINGLE{};
  LINENUM = 0;
  CURFUN = '0';
  // Emptied first so that a repeated start builds 62 stars again instead of adding to the old
  // ones.
  ALL_STARS.clear();
  for (int i = 0; i < 62; i++) ALL_STARS += '*';
  DOTPAK = ".ZIP";
  ENTER_EQ_NONE = "(Enter)=none? ";
  SETDEBUG = false;

  // The command line as the program received it.
  int argc = ParamCount();
  // argv only points into these copies, so each argument needs its own string that outlives the
  // call below. Eight are enough, as SET_COMMAND_LINE reads just the first three.
  static LONGSTRING args[8];
  const char* argv[8];
  int n = argc < 8 ? argc : 8;
  for (int i = 1; i <= n; i++) {
    args[i - 1] = ParamStr(i);
    argv[i - 1] = args[i - 1].c_str();
  }
  SET_COMMAND_LINE(n, argv);
  COMSPEC = GetEnv("COMSPEC");
}
