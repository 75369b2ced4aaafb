// A door made of the runtime alone: starts as any door does, shows a text file, asks one line,
// echoes it and goes back to the BBS. The end-to-end tests of the runtime drive it.
#include "door/doorstate.h"
#include "door/startup.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "support/tools.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/textdisp.h"

int main(int argc, char** argv) {
  pc_startup(argc, argv);
  INIT_MINICRT();
  INIT_TOOLS();
  INIT_DOORSTATE();
  INIT_INTRCOMM();
  INIT();
  PROGNAME = "TESTDOOR";
  DISPLAY_FILE("HELLO");
  LONGSTRING answer;
  DISP("Your answer: ");
  INPUT_LINE(answer, 30);
  NEWLINE();
  DISPLN(LONGSTRING("You said [") + answer + "]");
  CLOSE_DOWN_DOOR(false);
}
