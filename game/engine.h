// One game: level parameters, the secret, the board, guess entry, evaluation and the result.
#pragma once

// Sets DIGITS, STARTANS, STARTGES, BOTROW for a level key '3'..'6'; false for any other key.
bool SET_LEVEL(char key);
// The level's bonus points: 0, 2, 4, 6 for 3..6 digits.
int LEVEL_BONUS(int digits);

// Draws the secret from a fresh clock seed, then plays the game (DRAW_GAME_BOARD).
void MIX_EM_UP();
// Draws ANSWER[1..DIGITS]: digits 1..9 (a draw of 0 becomes 9).
void DRAW_SECRET();
void DRAW_GAME_BOARD();
void PLAY_GAME();
// One digit into KEYINNUM; false when the caller quit the game with Q.
bool TAKE_DIGIT();
// Two-pass evaluation of GUESS against ANSWER into GUESSES and HITS (adds to both;
// uses and marks HIT/MISSES, which the caller sets back with INITIALIZE).
void EVALUATE_GUESS();
void SHOW_ANSWER();
void WON_GAME();
void LOST_GAME();
// SCORE after a win on row ROW; kept at 9999, the most the score field holds.
int WIN_SCORE(int score, int botrow, int row, int digits);
