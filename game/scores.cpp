// The high-score lines: the screen behind menu choice H and the bulletin file.
#include "game/scores.h"

#include "game/gameflow.h"
#include "game/players.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/output.h"

namespace {

LONGSTRING SPACES_OF(int n) {
  LONGSTRING s;
  for (int k = 0; k < n; ++k) s += ' ';
  return s;
}
LONGSTRING RUN(char c, int n) {
  LONGSTRING s;
  for (int k = 0; k < n; ++k) s += c;
  return s;
}

}  // namespace

void HEADER_LINES() {
  HISCORES[1] = SPACES_OF(21) + "\xDA\xC4\xBF" + SPACES_OF(21) + "\xDA\xC4\xBF";
  HISCORES[2] = SPACES_OF(21) + "\xC0\xC4\xC5" + RUN('\xC4', 21) + "\xC5\xC4\xD9";
  HISCORES[3] = SPACES_OF(23) + "\xB3 Z  O  R  V  A  N  E \xB3";
  HISCORES[4] = SPACES_OF(23) + "\xC6" + RUN('\xCD', 21) + "\xB5";
  HISCORES[5] = "                       \xB3H i g h   S c o r e s\xB3";
  HISCORES[6] = SPACES_OF(21) + "\xDA\xC4\xC5" + RUN('\xC4', 21) + "\xC5\xC4\xBF";
  HISCORES[7] = "             \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF\xC0\xC4\xD9                     "
                "\xC0\xC4\xD9\xDA\xC4\xC4\xC4\xC4\xC4\xBF";
  HISCORES[8] = LONGSTRING("             \xB3 NAME \xB3      as of ") + SYSTEM_DATE() + "       \xB3SCORE\xB3";
  HISCORES[9] = "             \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9                           \xC0\xC4\xC4\xC4\xC4\xC4\xD9";
}

STRING75 RANK_LINE(int N, std::string_view name, std::string_view score) {
  LONGSTRING line = SPACES_OF(14);
  line += ITOA(int16_t(N)).sv();
  line += N < 10 ? ".  " : ". ";
  line += name;
  line += score;
  // Dots between name and score, so that every score starts at column 51.
  for (int p = int(name.size()) + 19; p <= 50; ++p) INSERT(".", line, p);
  return STRING75(line);
}

void BOTTOM_BULLETIN() {
  for (int n = 1; n <= 10; ++n) {
    if (n <= TOT_NUM_PLAYERS)
      HISCORES[9 + n] = RANK_LINE(n, ALL_PLAYER_NAMES[n].sv(), ALL_PLAYER_SCORES[n].sv());
    else
      HISCORES[9 + n] = RANK_LINE(n, "", "");
  }
}

void GET_HI_SCORES() {
  HEADER_LINES();
  RANK_PLAYERS();
  BOTTOM_BULLETIN();
}

void HIGH_SCORES() {
  CLEAR_SCREEN();
  DISP(YELLOW().sv());
  GET_HI_SCORES();
  for (int k = 1; k <= 19; ++k) DISPLN(HISCORES[k].sv());
  POSITION(25, 20);
  DISPLN((LONGSTRING("Your Ranking is # ") + ITOA(int16_t(CURRENT_PLAYER_NUM))).sv());
  GO_PROMPT();
}

void WRITE_BULLETIN() {
  // No path configured: no bulletin.
  if (BULLETIN_FILE_NAME.empty()) return;
  TEXTFILE f;
  Assign(f, BULLETIN_FILE_NAME.sv());
  RewriteReplacement(f);
  for (int k = 1; k <= 19; ++k) WriteLn(f, HISCORES[k].sv());
  Close(f);
}

void MAKE_HI_SCORE_BUL() {
  ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM] = ITOA(int16_t(SCORE)).sv();
  ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM] = ITOA(int16_t(CURRENT_PLAYER_GAMES)).sv();
  // Other nodes' results since this node last looked are taken in, not overwritten; the
  // bulletin is built from the same table under the same lock.
  LOCK_PLAYER_FILE();
  REFRESH_PLAYER_TABLE();
  RANK_PLAYERS();
  BOTTOM_BULLETIN();
  HEADER_LINES();
  // The bulletin first, as always; one that cannot be written no longer costs the caller's
  // result: the player file is written before the bulletin's error ends the program.
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  WRITE_BULLETIN();
  int bulletin_error = IOResult();
  IO_CHECKING = checking;
  WRITE_PLAYER_FILE();
  UNLOCK_PLAYER_FILE();
  if (bulletin_error) {
    rtl_set_io_error(bulletin_error);
    rtl_io_check(__builtin_return_address(0));
  }
}
