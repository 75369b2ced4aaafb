// The calls the terminal and the door make up into the sysop's side: the key wait runs the
// function keys, keeps the status line and looks for chat requests; output lets a function key
// act between its pieces; the start and end put the status rows up and take them down. The
// sysop layer fills the table (sysop/sysopcalls.cpp) with its procedures from the program's
// load on, so nothing below it includes sysop/.
#pragma once

#include <cstdint>

enum STATUS_FORMATS : uint8_t { NORMAL_FORMAT = 0, HELP_FORMAT = 1, PGUP_FORMAT = 2, PGDN_FORMAT = 3 };

struct SYSOP_CALLS_REC {
  void (*PROCESS_FUNCTION_KEYS)();
  void (*UPDATE_STATUS_DISPLAY)(STATUS_FORMATS format);
  void (*CHECK_CHAT_REQUEST)();
  void (*FLAG_FILES)();
  void (*INIT_STATUS_DISPLAY)();
  void (*DELETE_STATUS_DISPLAY)();
};
extern SYSOP_CALLS_REC SYSOP_CALLS;
