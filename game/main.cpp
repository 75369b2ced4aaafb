// The program zorvane: the BBS door and its game.
#include "game/gameflow.h"
#include "pc/dosenv.h"

int main(int argc, char** argv) {
  pc_startup(argc, argv);
  ZORVANE();
}
