// The caller's screen as the door's own bytes to the caller draw it: an ANSI terminal of
// VIDEO_ROWS x 80 whose clear homes the cursor, as the door's screens assume. The sysop's local
// screen is no such model: it also shows the sysop's own lines (the memory figures, the chat
// and shell notices) and its status rows, and nothing while the local display is off. What is
// drawn back after a sysop function, and onto the local screen when its display comes back,
// is taken from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/console/video.h"

struct CALLER_SCREEN_REC {
  // A clear has gone to the caller since the call began: before it the screen is the BBS's.
  bool KNOWN = false;
  int ROW = 0, COL = 0;     // the cursor, from 0
  uint8_t ATTR = 7;         // what the colour sequences have built up
  uint16_t SGR = 7;         // the same with reverse (bit 8) and conceal (bit 9) apart
  int SAVED_ROW = -1, SAVED_COL = -1;
  uint8_t STATE = 0;        // 0 text, 1 after ESC, 2 in ESC [
  int PARAMS[16] = {};
  int NPARAMS = 0;
  int SEQ_LEN = 0;
  // Last, so that the rows past the screen's (VIDEO_ROWS of them are used) are pages nobody
  // touches. All set by that clear.
  VIDEO_CELL CELLS[VIDEO_MAX_ROWS][VIDEO_COLS];
};
extern CALLER_SCREEN_REC CALLER_SCREEN;

// Bytes as they go to the caller (CP437, before the line's own codecs).
void CALLER_SCREEN_TAKE(std::string_view bytes);

void INIT_CALLERSCREEN();
