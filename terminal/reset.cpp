// The terminal layer's reset.
#include "terminal/reset.h"

#include "terminal/ansicolr.h"
#include "terminal/bioscomm.h"
#include "terminal/callerscreen.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/linewait.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/textdisp.h"

// Runs the units' initialisers one after another, beginning with the console writer, which rebinds
// OUTPUT and reopens STDOUT for the local echo.
void reset_terminal_state() {
  INIT_MINICRT();
  INIT_ANSICOLR();
  INIT_OUTPUT();
  INIT_INPUT();
  // A give-up left set by the last run would make an ending call's first wait quit at once.
  INIT_LINEWAIT();
  INIT_TEXTDISP();
  INIT_INTRCOMM();
  INIT_BIOSCOMM();
  INIT_DUALCOMM();
  INIT_CALLERSCREEN();
}
