// The daily allowance and the date of the last daily reset.
#include "game/allowance.h"

#include "game/gameflow.h"
#include "game/players.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/output.h"

int FULL_YEAR(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

void GET_PLAY_DATE() {
  TEXTFILE f;
  STRING2 yy, mm, dd;
  // Held from reading the date to the last reset's write: two nodes starting on a new day
  // reset once, and a node's results cannot fall between another's read and write.
  LOCK_PLAYER_FILE();
  Assign(f, DATE_FILE);
  Reset(f);
  ReadLn(f, yy);
  ReadLn(f, mm);
  ReadLn(f, dd);
  Close(f);
  int stored_y = ATOI(ANYSTRING(yy)), stored_m = ATOI(ANYSTRING(mm)), stored_d = ATOI(ANYSTRING(dd));
  // Three separate tests, each against the stored date; a repeated reset does no harm.
  // Years compare through a century window so that 00 follows 99.
  if (FULL_YEAR(ATOI(ANYSTRING(SYSTEM_YY()))) > FULL_YEAR(stored_y)) WRITE_DATE();
  if (ATOI(ANYSTRING(SYSTEM_MM())) > stored_m) WRITE_DATE();
  if (ATOI(ANYSTRING(SYSTEM_DD())) > stored_d) WRITE_DATE();
  UNLOCK_PLAYER_FILE();
}

void WRITE_DATE_FILE() {
  TEXTFILE f;
  Assign(f, DATE_FILE);
  RewriteReplacement(f);
  WriteLn(f, SYSTEM_YY().sv());
  WriteLn(f, SYSTEM_MM().sv());
  WriteLn(f, SYSTEM_DD().sv());
  Close(f);
}

void WRITE_DATE() {
  WRITE_DATE_FILE();
  CLEAR_SCREEN();
  DISP(RED().sv());
  POSITION(20, 12);
  DISPLN("Waking up for the day <yawwwwwnnnnnn!!!>");
  LOCK_PLAYER_FILE();
  // A new caller taken in now is ranked, as at start-up.
  if (REFRESH_PLAYER_TABLE()) RANK_PLAYERS();
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) ALL_PLAYER_GAMES[i] = "0";
  for (int i = 1; i <= SAVED_COUNT; ++i) SAVED_GAMES[i] = "0";
  WRITE_PLAYER_FILE();
  UNLOCK_PLAYER_FILE();
  CURRENT_PLAYER_GAMES = 0;
}

bool CHECK_GAMES() {
  if (CURRENT_PLAYER_GAMES < ATOI(ANYSTRING(GAMES_ALLOWED))) return true;
  CLEAR_SCREEN();
  DISP(YELLOW().sv());
  POSITION(12, 10);
  DISPLN("Sorry, you have played all your allotted games for today.");
  DISPLN("                              Come back tomorrow!");
  ASK1();
  return false;
}
