// The screen kept around a sysop function that writes over it (chat, the shell, the node list,
// the input-file prompt) and drawn again on both sides when the function is done, so that a
// caller in the middle of a game gets the board back as it stood, the cursor at the prompt.
// What is kept is the caller's screen (terminal/callerscreen), never the sysop's lines: the
// caller gets back only what the caller had, and the local screen shows the same again.
#pragma once

#include <cstdint>
#include <string>

#include "pc/console/video.h"
#include "support/types.h"

struct KEPT_SCREEN {
  // The caller's screen was known when it was kept (a clear has gone to the caller), and the
  // caller has ANSI. Otherwise nothing is drawn back.
  bool VALID;
  // A local game (no caller): the local screen is the player's, kept and drawn back itself.
  bool LOCAL_GAME;
  int ROWS;               // the caller's rows (a local game: the window's)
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
// The caller's screen onto the local window (the rows above the status rows) with its cursor:
// the local display back on shows the call as it stands. Nothing when it is not known.
void SHOW_CALLERS_SCREEN();
