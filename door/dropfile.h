// The door's second way in: the drop files of today's BBS hosts (DOOR32.SYS, DOOR.SYS,
// DORINFO1.DEF / DORINFOn.DEF), read in place of PCBOARD.SYS, USERS and PCBOARD.DAT. The host's
// files are only read: nothing of the host's is written back.
#pragma once

#include <string>
#include <string_view>

#include "support/types.h"

enum DROP_FORMATS { DROP_NONE, DROP_DOOR32, DROP_DOORSYS, DROP_DORINFO };

// What a drop file says, before the sysop's settings pick from it.
struct DROP_INFO {
  DROP_FORMATS FORMAT = DROP_NONE;
  int COMM_TYPE = -1;   // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 other formats
  long HANDLE = -1;     // DOOR32.SYS line 2: the inherited descriptor (-1 for anything below)
  std::string BBS_SOFTWARE;  // DOOR32.SYS line 4: the host's name and version
  int COM_PORT = -1;    // DOOR.SYS, DORINFO: 0 local, n for COMn
  std::string BAUD;     // connect speed as written
  std::string REAL_NAME, ALIAS;   // control bytes blanked, trimmed; ALIAS may be empty
  std::string CITY, HOME_PHONE, DATA_PHONE;
  std::string LAST_DATE;          // YYMMDD of the last call, empty when not given
  int SECURITY = 0;     // 0..255
  int MINUTES = 0;      // time left, 1..1440
  bool ANSI = false;
  int NODE = 1;
  int PAGE_LENGTH = 23;
  int TIMES_ON = 0;
  int RECORD = 0;       // the host's user number (only shown, never used for a file)
  std::string BBS_NAME, SYSOP_NAME;  // empty when the format has none
};

// Which drop file a file name is (any letter case; the directory part is ignored), and the
// node a DORINFOn.DEF name carries (1 otherwise; DORINFO0.DEF is node 10, DORINFOA.DEF to
// DORINFOZ.DEF nodes 11 to 36).
DROP_FORMATS DROP_FORMAT_OF(std::string_view name, int* node = nullptr);

// The unit of DOOR32.SYS line 9 and DORINFO line 12. AUTO: DOOR32.SYS from a host whose line 4
// begins with WWIV is in seconds, any other in minutes, and a value above 1440 is seconds.
// (DOOR.SYS gives minutes in its line 19.)
enum DROP_TIME_UNITS { DROP_TIME_AUTO, DROP_TIME_MINUTES, DROP_TIME_SECONDS };

// Parses BYTES as FORMAT (NODE: from the file's name, for DORINFOn.DEF). False with ERR, one
// line saying what is wrong, for an empty, short or binary file, a field that is not a number,
// no time left or no caller's name. ERR quotes nothing of the file but short numbers.
bool PARSE_DROP_FILE(DROP_FORMATS format, std::string_view bytes, int node, DROP_INFO& info,
                     std::string& err, DROP_TIME_UNITS units = DROP_TIME_AUTO);

// The sysop's settings for a drop-file start, from the door configuration file's lines after
// the first ("NAME = VALUE"; lines without "=" are comments).
struct DROP_SETTINGS {
  bool USE_REAL_NAME = false;  // NAME = REAL; the default NAME = ALIAS takes the handle
  std::string SYSOP;           // SYSOP = ...  (empty: the drop file's, else "Sysop")
  std::string BOARD;           // BOARD = ...  (empty: the drop file's, else "the BBS")
  std::string CALLER_LOG;      // CALLER_LOG = ... (empty: no caller log)
  int TIMEOUT = 5;             // TIMEOUT = minutes of keyboard silence (0: none)
  DROP_TIME_UNITS TIME_UNIT = DROP_TIME_AUTO;  // TIME_UNIT = MINUTES | SECONDS
};
// Parses the configuration file's text (all of it; the first line is the driver's). False with
// ERR naming the line for an unknown setting or a bad value.
bool PARSE_DROP_SETTINGS(std::string_view text, DROP_SETTINGS& s, std::string& err);

// True once the door started from a drop file: PCBOARD.SYS and USERS are neither read nor
// written, and neither is anything else of the host's.
extern bool DROP_FILE_MODE;
// The drop file's host path and format, when the command line names one (by path, or by a
// directory that holds one and no PCBOARD.SYS).
extern std::string DROP_FILE_PATH;
extern DROP_FORMATS DROP_FILE_FORMAT;

// Looks at the second argument: true (with DROP_FILE_PATH and DROP_FILE_FORMAT) when the door is
// to start from a drop file. A directory holding PCBOARD.SYS is a PCBoard node, as always.
bool FIND_DROP_FILE();
// Reads the drop file and the settings and fills the door's state in place of PCBOARD.SYS,
// PCBOARD.DAT and USERS, with the line the drop file names. A bad drop file ends the program
// through DROP_FILE_ERROR.
void LOAD_DROP_FILE();
// One line on standard error and in "$door.err", exit code 99 at once, nothing else written.
[[noreturn]] void DROP_FILE_ERROR(const std::string& message);

// The board's and the sysop's names on a drop-file start, for the game's own texts: DOOR.CFG's
// BOARD / SYSOP when set, else the drop file's (DORINFO line 1; DOOR.SYS line 35, DORINFO lines
// 2-3). Where neither gives one, the game's (BOARD, SYSOP) stays and the text macros take it
// too. Nothing changes outside a drop-file start.
void DROP_FILE_NAMES(LONGSTRING& board, LONGSTRING& sysop);

void INIT_DROPFILE();
