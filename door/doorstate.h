// The door state: the globals every part of the door reads and changes during a run, with the
// start-up defaults and the values taken from the command line. PCBSYS and USER live in
// door/pcbfiles.h, PCBSETUP in door/pcbdat.h.
#pragma once

#include <cstdint>

#include "support/types.h"

// PROTOCOL: what the door is doing right now.
constexpr int16_t ABORTED = -99;
constexpr int16_t OPENING_DOOR = -88;
constexpr int16_t LOGGING_OFF = -77;  // carrier-loss check stays quiet while it holds

// The pseudo-key every key wait returns once the caller is to be disconnected.
constexpr uint8_t CARRIER_LOST = 227;

// Who produced the last key.
enum KEY_SOURCES : uint8_t { SYSOP_KEY = 0, USER_KEY = 1 };

// Exit codes back to the BBS.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_FATAL = 99;

// --- command line ---
extern FILENAMES CONFIG_FILE;   // argument 1; "NONE" = no door configuration file
extern FILENAMES SYS_DIR;       // argument 2, "C:\" becomes "C:"
extern char OPTION;             // first character of argument 3, default '-'
extern bool AUTO_LOGOFF;        // argument 3 is two characters with 'G' second
extern bool LOCAL_MODE;         // last argument is exactly "LOCAL"

// --- paths built at start ---
extern FILENAMES SYSFILE_PATH;   // SYS_DIR + PCBOARD.SYS
extern FILENAMES DOORFILE_PATH;  // SYS_DIR + $DOOR.BAT
extern FILENAMES COMSPEC;        // command processor, from the environment
extern FILENAMES HOME_DIR;       // current directory of the default drive, taken by INIT

// --- identity of the runtime ---
extern STRING20 PROGNAME;
extern STRING4 VERSION_NUMBER;
extern PSTR<37> VERSION;

// --- line and caller ---
extern bool LOCAL;        // no modem link
extern bool BIOS_COMM;    // BIOS serial driver (false: interrupt driver)
extern bool BIOS_ECHO;    // the door echoes output locally itself
extern bool GRAPHICS;     // caller has ANSI
extern bool DUMP_USER;    // caller is to be thrown off; only ever set to true
extern bool EVENT_PENDING;
extern bool CHAT_ACTIVE;
extern bool STATUS_ACTIVE;
extern bool ALT_I;        // keys come from the sysop's input file
extern bool ALT_P;        // printer echo
extern bool PROCESS_FKEYS;
extern bool ALLOW_FLAGGING;
extern KEY_SOURCES KEY_SOURCE;
extern int16_t PROTOCOL;
extern STRING8 BAUDRATE;
extern STRING30 USERNAME;
extern STRING20 FIRST_NAME;
extern int16_t USERLEVEL;
extern STRING4 LANGUAGE;
extern int16_t LINENUM;   // lines since the last pause; 2000+ means output aborted
extern LONGSTRING CMDLINE;  // stacked type-ahead
extern LONGSTRING PAR;      // current parameter; also scratch for file names

// --- macro parameters ---
extern STRING65 PAR3;
extern STRING65 PAR4;
extern uint16_t PAR5;
extern uint16_t PAR6;
extern int32_t PAR7;
extern SINGLE PAR8;

extern STRING128 PENDING_KEYS;  // keys typed ahead at the local console
extern char CURFUN;             // current activity code
extern PSTR<62> ALL_STARS;      // caller-log separator: 62 '*'
extern STRING4 DOTPAK;          // archive extension
extern STRING14 ENTER_EQ_NONE;  // "(Enter)=none? "
extern bool SETDEBUG;           // debug capture file open

// The start-up defaults, in their order: records blanked, PCBSYS defaults, command line,
// paths and COMSPEC. Reads the program's arguments and environment.
void INIT_DOORSTATE();

// Applies a command line (arguments 1..n, without the program name) to CONFIG_FILE, SYS_DIR,
// OPTION and AUTO_LOGOFF, and builds SYSFILE_PATH and DOORFILE_PATH. LOCAL_MODE is set by INIT.
void SET_COMMAND_LINE(int argc, const char* const* argv);
