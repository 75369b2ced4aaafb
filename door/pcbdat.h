// The BBS's system configuration PCBOARD.DAT (the lines the door uses), the names derived
// from it, and the filter for typed characters.
#pragma once

#include <cstdint>

#include "support/types.h"

// Strings are heap-held at their exact length; null or a one-character EOF text when absent.
struct PCBSETUP_REC {
  VARSTRING SYSOP_NAME;
  bool LOCAL_GRAPHICS;
  VARSTRING USERS_PATH;
  VARSTRING CALLER_PATH;    // node number appended on a network
  VARSTRING USERNET_PATH;
  VARSTRING LOGOFF_PATH;
  VARSTRING MODEM_OFFHOOK;
  bool DISABLE_CTS_CHECK;
  bool RECYCLE_OFFHOOK;
  bool DISABLE_FILTER;
  bool DOS_RECYCLE;
  bool SUBSCRIPTION_MODE;
  bool ALLOW_ESC_CODES;
  int16_t TIMEOUT_MINUTES;  // keyboard time-out, 0 = none
  bool UNDER_NETWORK;
  VARSTRING NODE_NUMBER;
  int16_t CHAT_DELAY;
  VARSTRING SYSTEM_NAME;
  VARSTRING MACRO_STRING[10];  // sysop macro keys 1..10 (index 0..9)
  VARSTRING ANSI_COLOR;
  VARSTRING ANSI_INTENSITY;
  bool EVENT_ACTIVE;
  PSTR<7> EVENT_TIME;        // HH:MM
  int16_t EVENT_BUFFER;
  bool SLIDE_EVENT;
  int16_t PRINTER_NUM;      // 0 = no printer
};

extern PCBSETUP_REC PCBSETUP;

// Scratch and capture names (upper case).
extern FILENAMES SCRATCHNAME;
extern FILENAMES MAILNAME;
extern FILENAMES RESULT_PATH;
extern FILENAMES JOURNAL_FILE;  // debug capture file

// Reads SYS_DIR + PCBOARD.DAT: every value above, COM_CHAN, the default colour and
// EVEN_PARITY. Fatal when the file cannot be opened.
void LOAD_PCBDAT_FILE();
// SCRATCHNAME, MAILNAME, RESULT_PATH, JOURNAL_FILE; needs USER loaded.
void BUILD_SCRATCHNAMES();
// Typed character C: left alone, or replaced by code 0 (to be dropped) unless the filter is off.
void HIGH_ASCII_FILTER(char& c);

// Text of a PCBSETUP string (empty for null).
LONGSTRING PCBSTR(VARSTRING s);

// PCBSETUP to all zero (strings released), scratch names empty.
void INIT_PCBDAT();
