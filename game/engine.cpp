// One game from the level key to the key after its result.
#include "game/engine.h"

#include <cstdint>

#include "game/gameflow.h"
#include "game/scores.h"
#include "game/screens.h"
#include "pc/time/clock.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

// The game's own generator: a 32-bit linear congruential generator, seeded afresh from the
// time of day at each game.
uint32_t RAND_SEED = 0;

// The unsigned seed wraps modulo 2^32, and multiplying by n and keeping the top 32 bits scales it
// to 0..n-1. With n = 9, a seed of 0x80000000 gives 4.
int RANDOM(int n) {
  RAND_SEED = RAND_SEED * 134775813u + 1u;
  return int((uint64_t(RAND_SEED) * uint64_t(n)) >> 32);
}

constexpr const char* PLACEHOLDER = "\xDC\xDC";  // "▄▄"

void AT(int x, int y, std::string_view s) {
  POSITION(x, y);
  DISP(s);
}

STRING4 CELL(int value) {
  STRING4 t(" ");
  t += ITOA(int16_t(value)).sv();
  t += " ";
  return t;
}

}  // namespace

// Rows run from 6 to BOTROW, so 14 allows nine guesses, 17 twelve and 20 fifteen. A refused key
// leaves the previous level in place.
bool SET_LEVEL(char key) {
  switch (key) {
    case '3': DIGITS = 3; STARTANS = 36; STARTGES = 8; BOTROW = 14; return true;
    case '4': DIGITS = 4; STARTANS = 34; STARTGES = 6; BOTROW = 14; return true;
    case '5': DIGITS = 5; STARTANS = 32; STARTGES = 4; BOTROW = 17; return true;
    case '6': DIGITS = 6; STARTANS = 30; STARTGES = 2; BOTROW = 20; return true;
    default: return false;
  }
}

int LEVEL_BONUS(int digits) { return digits >= 4 && digits <= 6 ? (digits - 3) * 2 : 0; }

// Each unused row is worth a point: a score of 10 and a 4-digit win on row 8 give 10 + 1 + (14 -
// 8) + 2 = 19.
int WIN_SCORE(int score, int botrow, int row, int digits) {
  long s = long(score) + 1 + (botrow - row) + LEVEL_BONUS(digits);
  return s > 9999 ? 9999 : int(s);
}

void DRAW_SECRET() {
  PC_TIME t = dos_get_time();
  // Hundredths of a second since midnight, at most 8639999, so the sum fits 32 bits.
  RAND_SEED = uint32_t(((t.HOUR * 60 + t.MINUTE) * 60 + t.SECOND) * 100 + t.HUNDREDTHS);
  // 0..8 with 0 turned into 9, so 0 is never drawn.
  for (int k = 1; k <= DIGITS; ++k) {
    int d = RANDOM(9);
    ANSWER[k] = d == 0 ? 9 : d;
  }
}

void MIX_EM_UP() {
  DRAW_SECRET();
  DRAW_GAME_BOARD();
}

// Runs straight on into PLAY_GAME, so it returns only when the game is over.
void DRAW_GAME_BOARD() {
  CLEAR_SCREEN();
  SHOW_GRID();
  SHOW_TIME();
  BEGINANS = STARTANS;
  for (I = 1; I <= DIGITS; ++I) {
    AT(BEGINANS, 3, PLACEHOLDER);
    BEGINANS += 4;
  }
  for (int r = 6; r <= BOTROW; ++r) {
    BEGINGES = STARTGES;
    for (I = 1; I <= DIGITS; ++I) {
      AT(BEGINGES, r, PLACEHOLDER);
      BEGINGES += 4;
    }
    AT(35, r, PLACEHOLDER);
    AT(56, r, PLACEHOLDER);
  }
  PLAY_GAME();
}

// Marks are indexed by digit, then position, with '@' meaning still free. GUESSES counts every
// matched digit, exact ones included. Secret 1 2 2 with guess 2 2 1: pass 1 matches position 2,
// pass 2 pairs the first 2 with position 3 and the 1 with position 1, giving GUESSES 3 and HITS 1.
// A typed 0 matches nothing.
void EVALUATE_GUESS() {
  // Pass 1: exact positions.
  for (int i = 1; i <= DIGITS; ++i) {
    for (int j = 1; j <= DIGITS; ++j) {
      if (GUESS[i] == ANSWER[j] && i == j && HIT[GUESS[i]][i] == '@') {
        ++GUESSES;
        ++HITS;
        HIT[GUESS[i]][i] = '*';
        MISSES[GUESS[i]][i] = '*';
        break;
      }
    }
  }
  // Pass 2: right digit, wrong place; each secret position is used once, leftmost first.
  for (int i = 1; i <= DIGITS; ++i) {
    int d = GUESS[i];
    for (int j = 1; j <= DIGITS; ++j) {
      if (ANSWER[j] == d && HIT[d][i] == '@' && MISSES[d][i] == '@' && i != j &&
          MISSES[d][j] == '@' && HIT[d][j] == '@') {
        ++GUESSES;
        MISSES[d][j] = '*';
        break;
      }
    }
  }
}

bool TAKE_DIGIT() {
  for (;;) {
    PUT_GUESS();
    if (CH >= '0' && CH <= '9') {
      KEYINNUM = CH - '0';
      return true;
    }
    if (CH == 'Q' || CH == 'q') return false;
    DISP(RED().sv());
    AT(55, 3, "<Wrong!!!>");
    DELAY(WRONG_KEY_PAUSE_MS);
    // Ten blanks wipe the ten-character notice and the quit hint under it, so the hint is written
    // again.
    AT(55, 3, "          ");
    AT(56, 3, "Q = Quit");
    AT(60, 2, " ");
  }
}

void PLAY_GAME() {
  for (ROW = 6; ROW <= BOTROW; ++ROW) {
    SHOW_TIME();
    DISP(MAGENTA().sv());
    BEGINGES = STARTGES;
    HITS = 0;
    GUESSES = 0;
    for (I = 1; I <= DIGITS; ++I) {
      SHOW_TIME();
      POSITION(BEGINGES, ROW);
      CHECK_CARRIER_LOSS();
      if (!TAKE_DIGIT()) return;  // abandoned: no score, no count, no file
      GUESS[I] = KEYINNUM;
      TEMP = CELL(KEYINNUM);
      AT(BEGINGES, ROW, TEMP.sv());
      BEGINGES += 4;
    }
    EVALUATE_GUESS();
    AT(34, ROW, CELL(GUESSES).sv());
    AT(55, ROW, CELL(HITS).sv());
    // Frees the marks for the next row. HITS is tested afterwards, so it must survive this call.
    INITIALIZE();
    if (HITS == DIGITS) {
      SHOW_ANSWER();
      WON_GAME();
      return;
    }
  }
  // The loop ends with ROW one past the last row.
  ROW = BOTROW;
  LOST_GAME();
}

void SHOW_ANSWER() {
  DISP(CYAN().sv());
  // One column left of the placeholder, because CELL starts with a blank.
  BEGINANS = STARTANS - 1;
  for (I = 1; I <= DIGITS; ++I) {
    AT(BEGINANS, 3, CELL(ANSWER[I]).sv());
    BEGINANS += 4;
  }
}

void WON_GAME() {
  SHOW_ANSWER();
  if (CURRENT_PLAYER_GAMES < 999) ++CURRENT_PLAYER_GAMES;
  DISP(CYAN().sv());
  CONGRATS();
  // Needs ROW still at the winning row, and must precede the table entry and the bulletin.
  SCORE = WIN_SCORE(SCORE, BOTROW, ROW, DIGITS);
  ALL_PLAYER_SCORES[CURRENT_PLAYER_NUM] = ITOA(int16_t(SCORE)).sv();
  SHOW_TIME();
  MAKE_HI_SCORE_BUL();
  SHOW_STATUS_VALUE(13, 2, CURRENT_PLAYER_NUM);
  AT(56, 3, "Press a key");
  PUT_GUESS();
}

// A loss uses up one of the day's games but leaves SCORE and the score table alone.
void LOST_GAME() {
  SHOW_ANSWER();
  if (CURRENT_PLAYER_GAMES < 999) ++CURRENT_PLAYER_GAMES;
  DISP(CYAN().sv());
  POSITION(23, 22);
  DISPLN("!!!   S O R R Y ,  Y O U  L O S T   !!!");
  CHECK_CARRIER_LOSS();
  SHOW_TIME();
  MAKE_HI_SCORE_BUL();
  AT(56, 3, "Press a key");
  PUT_GUESS();
}
