// The player file and the ranking of the player table.
#include "game/players.h"

#include <algorithm>
#include <string>

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "game/gameflow.h"
#include "game/scores.h"
#include "pc/time/clock.h"
#include "pc/dos/dosfile.h"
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

// A copy of the table: what the file held when this node last read or wrote it.
struct TABLE_COPY {
  int COUNT = 0;
  STRING25 NAMES[MAX_PLAYERS + 1];
  STRING4 SCORES[MAX_PLAYERS + 1];
  STRING3 GAMES[MAX_PLAYERS + 1];
};

TABLE_COPY ON_DISK;
int LOCK_DEPTH = 0;
uint16_t LOCK_HANDLE = 0;

// The entries of an open player file. The table holds MAX_PLAYERS; the file is kept in ranked
// order, so entries past that are the lowest and are left out (they go with the next write).
void READ_TABLE(TEXTFILE& f, TABLE_COPY& t) {
  t.COUNT = 0;
  while (!Eof(f) && t.COUNT < MAX_PLAYERS) {
    LONGSTRING line;
    ReadLn(f, line);
    STOUPPER(line);
    ++t.COUNT;
    t.NAMES[t.COUNT] = line;
    ReadLn(f, t.SCORES[t.COUNT]);
    ReadLn(f, t.GAMES[t.COUNT]);
  }
}

void TABLE_TO_MEMORY(const TABLE_COPY& t) {
  TOT_NUM_PLAYERS = t.COUNT;
  for (int i = 1; i <= t.COUNT; ++i) {
    ALL_PLAYER_NAMES[i] = t.NAMES[i];
    ALL_PLAYER_SCORES[i] = t.SCORES[i];
    ALL_PLAYER_GAMES[i] = t.GAMES[i];
  }
}

void TABLE_FROM_MEMORY(TABLE_COPY& t) {
  t.COUNT = TOT_NUM_PLAYERS;
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    t.NAMES[i] = ALL_PLAYER_NAMES[i];
    t.SCORES[i] = ALL_PLAYER_SCORES[i];
    t.GAMES[i] = ALL_PLAYER_GAMES[i];
  }
}

bool SAME_TABLE(const TABLE_COPY& a, const TABLE_COPY& b) {
  if (a.COUNT != b.COUNT) return false;
  for (int i = 1; i <= a.COUNT; ++i)
    if (!(a.NAMES[i] == b.NAMES[i]) || !(a.SCORES[i] == b.SCORES[i]) || !(a.GAMES[i] == b.GAMES[i]))
      return false;
  return true;
}

// A caller the table does not hold gets a new entry (A, "0", "0"): at the end, or in the last
// entry when that is a placeholder, or in place of the lowest of a full table.
void ADD_CALLER(const STRING25& A) {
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
  READ_TABLE(f, ON_DISK);
  Close(f);
  TABLE_TO_MEMORY(ON_DISK);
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
  ADD_CALLER(CURRENT_PLAYER);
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
  RewriteReplacement(f);
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    WriteLn(f, ALL_PLAYER_NAMES[i].sv());
    WriteLn(f, ALL_PLAYER_SCORES[i].sv());
    WriteLn(f, ALL_PLAYER_GAMES[i].sv());
  }
  Close(f);
  TABLE_FROM_MEMORY(ON_DISK);
}

void LOCK_PLAYER_FILE() {
  if (LOCK_DEPTH++ > 0) return;
  int64_t start = pc_clock_monotonic_ms();
  DOS_RESULT r = dos_lock_file(PLAYER_LOCK_FILE, PLAYER_LOCK_WAIT_MS);
  if (!r.CF) {
    LOCK_HANDLE = r.AX;
    return;
  }
  LOCK_DEPTH = 0;
  // Held by another node for the whole wait: no write may go past it.
  if (r.AX == DOSERR_LOCK && pc_clock_monotonic_ms() - start >= PLAYER_LOCK_WAIT_MS)
    ABORT_PROGRAM("Zorvane.ply is held by another node; the game result was not saved");
  // Never written unlocked: another node's results in between would be lost without a word.
  std::string m = std::string("Can't lock ") + PLAYER_LOCK_FILE + ": ";
  if (!dos_can_write(PLAYER_LOCK_FILE, true))
    m += dos_write_refusal(PLAYER_LOCK_FILE, true);
  else if (r.AX == DOSERR_INVALID_FUNCTION)
    m += "its file system takes no locks";
  else
    m += "DOS error " + std::to_string(r.AX);
  ABORT_PROGRAM(m);
}

void UNLOCK_PLAYER_FILE() {
  if (LOCK_DEPTH == 0) return;
  if (--LOCK_DEPTH > 0) return;
  if (LOCK_HANDLE) dos_unlock_file(LOCK_HANDLE);
  LOCK_HANDLE = 0;
}

namespace {

// The player file as it is now into INTO, with I/O errors kept from ending the run; false
// where it has gone or cannot be read.
bool READ_PLAYER_FILE(TABLE_COPY& into) {
  TEXTFILE f;
  Assign(f, PLAYER_FILE);
  bool checking = IO_CHECKING;
  IO_CHECKING = false;
  Reset(f);
  bool readable = IOResult() == 0;
  if (readable) {
    READ_TABLE(f, into);
    readable = IOResult() == 0;
    Close(f);
    IOResult();
  }
  IO_CHECKING = checking;
  return readable;
}

}  // namespace

bool REFRESH_PLAYER_TABLE() {
  static TABLE_COPY now;
  // A file that has gone or cannot be read leaves the table as held; the write that follows
  // puts it back.
  if (!READ_PLAYER_FILE(now) || SAME_TABLE(now, ON_DISK)) return false;

  // Another node wrote in between: its table is the base; only the caller's entry is ours.
  STRING4 score(ITOA(int16_t(SCORE)).sv());
  STRING3 games(ITOA(int16_t(CURRENT_PLAYER_GAMES)).sv());
  if (CURRENT_PLAYER_NUM >= 1 && CURRENT_PLAYER_NUM <= TOT_NUM_PLAYERS &&
      ALL_PLAYER_NAMES[CURRENT_PLAYER_NUM] == CURRENT_PLAYER) {
    score = ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM];
    games = ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM];
  }
  // The same caller may be on another node at the same time: what this node added to the
  // entry since it last read or wrote the file goes on top of what the file holds now, so
  // neither node's games are lost. (A caller the file did not hold then started at 0.)
  int base_score = 0, base_games = 0;
  for (int i = 1; i <= ON_DISK.COUNT; ++i) {
    if (ON_DISK.NAMES[i] == CURRENT_PLAYER) {
      base_score = ATOI(ANYSTRING(ON_DISK.SCORES[i]));
      base_games = ATOI(ANYSTRING(ON_DISK.GAMES[i]));
    }
  }
  int gained_score = std::max(0, ATOI(ANYSTRING(score)) - base_score);
  int gained_games = std::max(0, ATOI(ANYSTRING(games)) - base_games);
  ON_DISK = now;
  TABLE_TO_MEMORY(now);
  BACKUP_SCORES();
  bool added = true;
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    if (ALL_PLAYER_NAMES[i] == CURRENT_PLAYER) {
      CURRENT_PLAYER_NUM = i;  // with several equal names the last one counts
      added = false;
    }
  }
  if (added) {
    ADD_CALLER(CURRENT_PLAYER);
  } else {
    SCORE = std::min(9999, SCORE_OF(CURRENT_PLAYER_NUM) + gained_score);
    CURRENT_PLAYER_GAMES = std::min(999, ATOI(ANYSTRING(ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM])) + gained_games);
    score = ITOA(int16_t(SCORE)).sv();
    games = ITOA(int16_t(CURRENT_PLAYER_GAMES)).sv();
  }
  ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM] = score;
  ALL_PLAYER_GAMES[CURRENT_PLAYER_NUM] = games;
  return added;
}

bool READ_PLAYER_TABLE() {
  if (!READ_PLAYER_FILE(ON_DISK)) return false;
  TABLE_TO_MEMORY(ON_DISK);
  BACKUP_SCORES();
  RANK_PLAYERS();
  return true;
}

void INIT_PLAYERS() {
  ON_DISK.COUNT = 0;
  LOCK_DEPTH = 0;
  LOCK_HANDLE = 0;
}
