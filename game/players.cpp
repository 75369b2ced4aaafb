// The player file and the ranking of the player table.
#include "game/players.h"

#include "door/doorstate.h"
#include "game/gameflow.h"
#include "game/scores.h"
#include "rtl/textfile.h"
#include "support/tools.h"

namespace {

int SCORE_OF(int i) { return ATOI(ANYSTRING(ALL_PLAYER_SCORES[i])); }

void SWAP_ENTRIES(int a, int b) {
  STRING25 n = ALL_PLAYER_NAMES[a];
  STRING4 s = ALL_PLAYER_SCORES[a];
  STRING3 g = ALL_PLAYER_GAMES[a];
  ALL_PLAYER_NAMES[a] = ALL_PLAYER_NAMES[b];
  ALL_PLAYER_SCORES[a] = ALL_PLAYER_SCORES[b];
  ALL_PLAYER_GAMES[a] = ALL_PLAYER_GAMES[b];
  ALL_PLAYER_NAMES[b] = n;
  ALL_PLAYER_SCORES[b] = s;
  ALL_PLAYER_GAMES[b] = g;
}

// The entry a new caller takes when the table is full of real players: the lowest score,
// the lowest placed among equals.
int LOWEST_ENTRY() {
  int low = TOT_NUM_PLAYERS;
  for (int i = TOT_NUM_PLAYERS; i >= 1; --i)
    if (SCORE_OF(i) < SCORE_OF(low)) low = i;
  return low;
}

}  // namespace

bool IS_PLACEHOLDER(std::string_view name) { return name == PLACEHOLDER_NAME; }

void BACKUP_SCORES() {
  SAVED_COUNT = TOT_NUM_PLAYERS;
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    SAVED_NAMES[i] = ALL_PLAYER_NAMES[i];
    SAVED_SCORES[i] = ALL_PLAYER_SCORES[i];
    SAVED_GAMES[i] = ALL_PLAYER_GAMES[i];
  }
}

void GET_PLAYER_FILE() {
  TEXTFILE f;
  TOT_NUM_PLAYERS = 0;
  Assign(f, PLAYER_FILE);
  Reset(f);
  // The table holds MAX_PLAYERS; the file is kept in ranked order, so entries past that are
  // the lowest and are left out (they go with the next write).
  while (!Eof(f) && TOT_NUM_PLAYERS < MAX_PLAYERS) {
    LONGSTRING line;
    ReadLn(f, line);
    STOUPPER(line);
    ++TOT_NUM_PLAYERS;
    ALL_PLAYER_NAMES[TOT_NUM_PLAYERS] = line;
    ReadLn(f, ALL_PLAYER_SCORES[TOT_NUM_PLAYERS]);
    ReadLn(f, ALL_PLAYER_GAMES[TOT_NUM_PLAYERS]);
  }
  Close(f);
  BACKUP_SCORES();

  LONGSTRING A(USERNAME);
  STOUPPER(A);
  bool found = false;
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    if (ALL_PLAYER_NAMES[i] == STRING25(A)) {
      CURRENT_PLAYER = A;
      SCORE = ATOI(ANYSTRING(ALL_PLAYER_SCORES[i]));
      CURRENT_PLAYER_GAMES = ATOI(ANYSTRING(ALL_PLAYER_GAMES[i]));
      CURRENT_PLAYER_NUM = i;
      found = true;
    }
  }
  if (found) return;

  CURRENT_PLAYER = A;
  SCORE = 0;
  if (TOT_NUM_PLAYERS == 0 || !IS_PLACEHOLDER(ALL_PLAYER_NAMES[TOT_NUM_PLAYERS].sv())) {
    if (TOT_NUM_PLAYERS < MAX_PLAYERS) {
      ++TOT_NUM_PLAYERS;
      CURRENT_PLAYER_NUM = TOT_NUM_PLAYERS;
    } else {
      CURRENT_PLAYER_NUM = LOWEST_ENTRY();  // a full table gives up its lowest entry
    }
  } else {
    CURRENT_PLAYER_NUM = TOT_NUM_PLAYERS;  // the last placeholder is taken over
  }
  ALL_PLAYER_NAMES[CURRENT_PLAYER_NUM] = A;
  ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM] = "0";
  ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM] = "0";
  GET_HI_SCORES();
}

void RANK_PLAYERS() {
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    if (IS_PLACEHOLDER(ALL_PLAYER_NAMES[i].sv())) {
      ALL_PLAYER_SCORES[i] = "0";
      ALL_PLAYER_GAMES[i] = "0";
    }
  }
  // Bubble passes; equal scores never swap, so the entry that stood higher stays higher.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 1; i < TOT_NUM_PLAYERS; ++i) {
      if (SCORE_OF(i) < SCORE_OF(i + 1)) {
        SWAP_ENTRIES(i, i + 1);
        swapped = true;
      }
    }
  }
  bool placeholder_on_top = false;
  for (int i = 1; i <= TOT_NUM_PLAYERS && i <= 10; ++i)
    if (IS_PLACEHOLDER(ALL_PLAYER_NAMES[i].sv())) placeholder_on_top = true;
  if (placeholder_on_top) {
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (int i = 2; i <= TOT_NUM_PLAYERS; ++i) {
        if (!IS_PLACEHOLDER(ALL_PLAYER_NAMES[i].sv()) && IS_PLACEHOLDER(ALL_PLAYER_NAMES[i - 1].sv())) {
          SWAP_ENTRIES(i - 1, i);
          swapped = true;
        }
      }
    }
  }
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i)
    if (ALL_PLAYER_NAMES[i] == CURRENT_PLAYER) CURRENT_PLAYER_NUM = i;
  ENSURE_SCORES();
}

void ENSURE_SCORES() {
  for (int k = 1; k <= SAVED_COUNT; ++k) {
    if (SAVED_NAMES[k] == CURRENT_PLAYER) continue;
    for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
      if (ALL_PLAYER_NAMES[i] == SAVED_NAMES[k]) {
        ALL_PLAYER_NAMES[i] = SAVED_NAMES[k];
        ALL_PLAYER_SCORES[i] = SAVED_SCORES[k];
        ALL_PLAYER_GAMES[i] = SAVED_GAMES[k];
      }
    }
  }
}

void WRITE_PLAYER_FILE() {
  TEXTFILE f;
  Assign(f, PLAYER_FILE);
  Rewrite(f);
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    WriteLn(f, ALL_PLAYER_NAMES[i].sv());
    WriteLn(f, ALL_PLAYER_SCORES[i].sv());
    WriteLn(f, ALL_PLAYER_GAMES[i].sv());
  }
  Close(f);
}
