// The shared score table, for a board's web page: zorvane-server --scores [--json].
#pragma once

#include <string>
#include <vector>

struct SCORE_ROW {
  int RANK = 0;
  std::string NAME;   // as the door shows it (code page 437)
  std::string BOARD;  // the board's tag; empty for a player of a door a BBS started itself
  int SCORE = 0;
  int GAMES = 0;      // games today
};

// The table of the player file in the current directory, read and ranked as the game does;
// placeholder entries left out. False when there is no readable player file.
bool READ_SCORES(std::vector<SCORE_ROW>& rows);
std::string SCORES_TEXT(const std::vector<SCORE_ROW>& rows);
std::string SCORES_JSON(const std::vector<SCORE_ROW>& rows);
