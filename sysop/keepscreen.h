// The screen kept around a sysop function that writes over it (chat, the shell, the node list,
// the input-file prompt) and drawn again on both sides when the function is done, so that a
// caller in the middle of a game gets the board back as it stood, the cursor at the prompt.
// The local screen is the door's model of the caller's: what it held is what is drawn back.
#pragma once

#include <cstdint>
#include <string>

#include "pc/video.h"
#include "support/types.h"

struct KEPT_SCREEN {
  // The local screen showed the caller's when it was kept: the local display on, the door's
  // own echo, ANSI for the caller. Otherwise nothing is drawn back.
  bool VALID;
  int ROWS;               // the rows drawn back: the window, not the sysop's status rows
  VIDEO_CELL CELLS[VIDEO_MAX_ROWS][VIDEO_COLS];
  uint8_t X, Y;           // the cursor, from 1
  uint8_t PEN;            // the attribute the console's colour sequences had built up
  STRING8 CCOLOR;         // the colour the door last sent
  LONGSTRING LINE;        // CURRENT_LINE
  LONGSTRING PROMPT;      // PREV_PROMPT
};

void KEEP_SCREEN(KEPT_SCREEN& k);
// Puts the kept cells back on the local screen and sends the caller the bytes that draw them,
// in one write; the cursor, the colour in force and the prompt line come back too.
void REDRAW_KEPT_SCREEN(const KEPT_SCREEN& k);
// The ANSI bytes that draw the kept screen on a terminal in any state (a clear, the rows, the
// cursor and the colour), appended to OUT.
void KEPT_SCREEN_ANSI(const KEPT_SCREEN& k, std::string& out);
