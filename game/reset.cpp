// The game's reset.
#include "game/reset.h"

#include "game/gameflow.h"
#include "game/players.h"

void reset_game_state() {
  INIT_GAMEFLOW();
  INIT_PLAYERS();
}
