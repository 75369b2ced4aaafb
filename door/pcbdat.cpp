// PCBOARD.DAT: the lines the door uses, read at their fixed positions, and what follows from
// them (serial port, default colour, parity, per-node caller log, scratch names).
#include "door/pcbdat.h"

#include <cstring>

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "pc/dos/dosenv.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"

// Loads the board's configuration by line position, derives the port, default colour, log path and
// parity from it, builds the work file names and filters typed characters. LOAD_PCBDAT_FILE draws
// its lines through the shared reader in door/readers.h, which also uses PAR as scratch. The order
// of calls matters: PCBSYS must be loaded before it, because parity comes from there, and the
// USERS record after it, because its path is read here. BUILD_SCRATCHNAMES comes last, as it needs
// USER, DOTPAK and the node number.
PCBSETUP_REC PCBSETUP;
FILENAMES SCRATCHNAME;
FILENAMES MAILNAME;
FILENAMES RESULT_PATH;
FILENAMES JOURNAL_FILE;

// PCBSETUP owns these heap strings. A new VARSTRING field must be added here too, or INIT_PCBDAT
// overwrites its pointer and the memory is lost.
static void RELEASE_ALL() {
  VARSTRING* strs[] = {&PCBSETUP.SYSOP_NAME,   &PCBSETUP.USERS_PATH,    &PCBSETUP.CALLER_PATH,
                       &PCBSETUP.USERNET_PATH, &PCBSETUP.LOGOFF_PATH,   &PCBSETUP.MODEM_OFFHOOK,
                       &PCBSETUP.NODE_NUMBER,  &PCBSETUP.SYSTEM_NAME,   &PCBSETUP.ANSI_COLOR,
                       &PCBSETUP.ANSI_INTENSITY};
  for (VARSTRING* s : strs) RELEASESTR(*s);
  for (VARSTRING& s : PCBSETUP.MACRO_STRING) RELEASESTR(s);
}

void INIT_PCBDAT() {
  // Must come before the record is zeroed, while the pointers are still there to release.
  RELEASE_ALL();
  PCBSETUP = PCBSETUP_REC{};
  SCRATCHNAME.clear();
  MAILNAME.clear();
  RESULT_PATH.clear();
  JOURNAL_FILE.clear();
}

LONGSTRING PCBSTR(VARSTRING s) { return VSTR(s); }

// The serial port line: "COM1" is 0, "COM2" 1, "NONE" or anything shorter than four
// characters no port.
static int16_t PORT_FROM_LINE(const LONGSTRING& line) {
  // The fourth character decides. Without the test for 'E', "NONE" would give 'E' - '1' = 20 and
  // pass for a port; characters below '1' come out negative and end as -1.
  if (line.length() < 4 || line.at(4) == 'E') return -1;
  int16_t chan = int16_t(line.at(4) - '1');
  return chan < 0 ? int16_t(-1) : chan;
}

// Line 1 names the version of the board that wrote the file.
static void CHECK_PCBDAT_VERSION() {
  GETLINE(PAR, 255);
  // The length is tested first because a short or empty line has no characters 21 and 22. A
  // mismatch only warns; loading goes on.
  if (PAR.length() < 22 || PAR.at(21) != '1' || PAR.at(22) != '4')
    Write(OUTPUT, "Warning: not tested with this version of PCBoard!\r\n");
}

// The board's default colour, intensity first: what the door sends for colour 0.
static void TAKE_DEFAULT_COLOUR() {
  // Intensity "0" and colour "37" give "0;37".
  LONGSTRING c = VSTR(PCBSETUP.ANSI_INTENSITY);
  c += ';';
  c += VSTR(PCBSETUP.ANSI_COLOR);
  ANSI_COLORS[0] = c;                     // cut to 8
}

// The file is read line by line in its own order, each line where the layout has it; the
// list stays whole so that it reads against the layout.
void LOAD_PCBDAT_FILE() {
  FILENAMES path;
  CONS_PATH(path, SYS_DIR, "PCBOARD.DAT");
  OPENFILE(path);
  if (!OK) FILE_MISSING();

  LONGSTRING ignored;
  PSTR<5> short_ignored;
  CHECK_PCBDAT_VERSION();                   // 1
  VGETLINE(PCBSETUP.SYSOP_NAME);            // 2
  SKIPLINE();                               // 3
  // GETALINE takes the next line whatever it holds, while SKIPLINE passes over lines starting with
  // '#' without counting them. The two are not interchangeable: with a '#' line in the file, a
  // swap would shift every value after it.
  GETALINE(ignored, 256);                   // 4
  READFLAG(PCBSETUP.LOCAL_GRAPHICS);        // 5
  SKIPLINES(19);                            // 6-24
  for (int i = 0; i < 4; i++) GETALINE(ignored, 256);   // 25-28
  VGETLINE(PCBSETUP.USERS_PATH);            // 29
  VGETLINE(PCBSETUP.CALLER_PATH);           // 30
  for (int i = 0; i < 10; i++) GETALINE(ignored, 256);  // 31-40
  VGETLINE(PCBSETUP.USERNET_PATH);          // 41
  GETALINE(ignored, 256);                   // 42
  SKIPLINES(3);                             // 43-45
  GETALINE(ignored, 256);                   // 46
  VGETLINE(PCBSETUP.LOGOFF_PATH);           // 47
  SKIPLINE();                               // 48
  GETALINE(ignored, 256);                   // 49
  SKIPLINES(3);                             // 50-52: the port line is left in PAR
  // Has to run before the next SKIPLINE, which overwrites PAR.
  COM_CHAN = PORT_FROM_LINE(PAR);
  for (int i = 0; i < 3; i++) GETALINE(ignored, 256);   // 53-55
  VGETLINE(PCBSETUP.MODEM_OFFHOOK);         // 56
  READFLAG(PCBSETUP.DISABLE_CTS_CHECK);     // 57
  GETALINE(ignored, 256);                   // 58
  SKIPLINE();                               // 59
  GETALINE(ignored, 256);                   // 60
  READFLAG(PCBSETUP.RECYCLE_OFFHOOK);       // 61
  SKIPLINES(3);                             // 62-64
  GETALINE(ignored, 256);                   // 65
  GETLINE(short_ignored, 6);                // 66
  GETLINE(short_ignored, 6);                // 67
  SKIPLINE();                               // 68
  GETALINE(ignored, 256);                   // 69
  SKIPLINE();                               // 70
  READFLAG(PCBSETUP.DISABLE_FILTER);        // 71
  GETALINE(ignored, 256);                   // 72
  SKIPLINE();                               // 73
  for (int i = 0; i < 4; i++) GETALINE(ignored, 256);   // 74-77
  READFLAG(PCBSETUP.DOS_RECYCLE);           // 78
  SKIPLINES(2);                             // 79-80
  READFLAG(PCBSETUP.SUBSCRIPTION_MODE);     // 81
  READFLAG(PCBSETUP.ALLOW_ESC_CODES);       // 82
  SKIPLINE();                               // 83
  GETALINE(ignored, 256);                   // 84
  SKIPLINE();                               // 85
  GETALINE(ignored, 256);                   // 86
  GETALINE(ignored, 256);                   // 87
  SKIPLINE();                               // 88
  READINT(PCBSETUP.TIMEOUT_MINUTES);        // 89
  READFLAG(PCBSETUP.UNDER_NETWORK);         // 90
  VGETLINE(PCBSETUP.NODE_NUMBER);           // 91
  GETALINE(ignored, 256);                   // 92
  READINT(PCBSETUP.CHAT_DELAY);             // 93
  VGETLINE(PCBSETUP.SYSTEM_NAME);           // 94
  SKIPLINE();                               // 95
  // The count is one more than the characters kept: 5 keeps four, room for a dot and three
  // letters. BUILD_SCRATCHNAMES uses this as the extension.
  GETALINE(DOTPAK, 5);                      // 96
  for (VARSTRING& m : PCBSETUP.MACRO_STRING) VGETLINE(m);  // 97-106
  GETALINE(ignored, 256);                   // 107
  SKIPLINE();                               // 108
  GETALINE(ignored, 256);                   // 109
  VGETLINE(PCBSETUP.ANSI_COLOR);            // 110
  VGETLINE(PCBSETUP.ANSI_INTENSITY);        // 111
  TAKE_DEFAULT_COLOUR();
  READFLAG(PCBSETUP.EVENT_ACTIVE);          // 112
  GETLINE(PCBSETUP.EVENT_TIME, 8);          // 113
  READINT(PCBSETUP.EVENT_BUFFER);           // 114
  GETALINE(ignored, 256);                   // 115
  READFLAG(PCBSETUP.SLIDE_EVENT);           // 116
  SKIPLINE();                               // 117
  GETALINE(ignored, 256);                   // 118
  // If the file ends early, the reader delivers Ctrl-Z for each further line, which reads as 0
  // here (no printer) and as false for a flag.
  READINT(PCBSETUP.PRINTER_NUM);            // 119
  GETALINE(ignored, 256);                   // 120
  SKIPLINES(28);                            // 121-148
  GETALINE(ignored, 256);                   // 149
  SKIPLINE();                               // 150
  CLOSEFILE();

  if (PCBSETUP.UNDER_NETWORK) VAPPENDS(PCBSETUP.CALLER_PATH, VSTR(PCBSETUP.NODE_NUMBER));
  // Taken from the drop file, not from PCBOARD.DAT; the same field holds 'Y' when the caller has
  // graphics.
  EVEN_PARITY = PCBSYS.GRAPHICS == '7';
}

void BUILD_SCRATCHNAMES() {
  // Number 123 with ".pak" becomes "123.PAK"; SCRATCHNAME and MAILNAME both start out with this
  // name.
  LONGSTRING t = WTOA(USER.SCRATCHNUM);
  t += DOTPAK;
  STOUPPER(t);
  SCRATCHNAME = t;
  MAILNAME = t;
  RESULT_PATH = "\\$DOOR.RES";

  // The sysop's CAPFILE is taken as written.
  LONGSTRING cap = GetEnv("CAPFILE");
  if (!cap.empty()) {
    JOURNAL_FILE = cap;
  } else {
    LONGSTRING j = "DEBUG";
    // Node 2 captures to DEBUG2.OUT, so nodes on a network do not share one file; without a
    // network it is DEBUG.OUT.
    if (PCBSETUP.UNDER_NETWORK) j += VSTR(PCBSETUP.NODE_NUMBER);
    j += ".OUT";
    STOUPPER(j);
    JOURNAL_FILE = j;
  }
}

void HIGH_ASCII_FILTER(char& c) {
  if (PCBSETUP.DISABLE_FILTER) return;
  // Where char is signed, codes from 128 up would be negative and all fall under the first test.
  unsigned char u = (unsigned char)c;
  // What passes is 8, 9, 13, 27 to 29, 31 to 127, 169 to 223 and 247 to 250; backspace, tab, Enter
  // and Esc are therefore kept.
  bool refused = u <= 7 || (u >= 10 && u <= 12) || (u >= 14 && u <= 26) || u == 30 ||
                 (u >= 128 && u <= 168) || (u >= 224 && u <= 246) || u >= 251;
  if (refused) c = 0;
}
