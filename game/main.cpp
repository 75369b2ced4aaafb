// The program zorvane: the BBS door and its game.
#include "door/doorstate.h"
#include "game/gameflow.h"
#include "pc/dosenv.h"
#include "support/tools.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"

int main(int argc, char** argv) {
  pc_startup(argc, argv);
  // The units' own start-up, in the order the door relies on: local console writer, tools,
  // door state (defaults and command line), serial core.
  INIT_MINICRT();
  INIT_TOOLS();
  INIT_DOORSTATE();
  INIT_INTRCOMM();
  ZORVANE();
}
