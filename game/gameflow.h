// The game's spine: start-up after the door has started, the ANSI test, the level menu, the
// three key prompts and the end of the program. Owns the game state every game unit shares.
#pragma once

#include "support/types.h"

constexpr int MAX_PLAYERS = 100;

// Arrays are indexed from 1, as the game counts; element 0 is unused.
extern int DIGITS;                 // series length of the current game, 3..6
extern int BOTROW;                 // row of the last guess row (14, 17 or 20)
extern int STARTGES;               // column of the first guess cell
extern int STARTANS;               // column of the first secret cell
extern int ROW;                    // guess row being played, 6..BOTROW
extern int BEGINGES, BEGINANS;     // running columns while a row or the secret is drawn
extern int ANSWER[7];              // the secret series, digits 1..9
extern int GUESS[7];               // digits of the current guess, 0..9
extern int KEYINNUM;               // value of the last digit key
extern int GUESSES;                // correct numbers of the current guess
extern int HITS;                   // correct positions of the current guess
extern char HIT[11][7];            // '@' free, '*' taken; [digit][position]
extern char MISSES[11][7];
extern int SCORE;
extern STRING25 CURRENT_PLAYER;
extern int CURRENT_PLAYER_NUM;     // the caller's place in the table, shown as the rank
extern int CURRENT_PLAYER_GAMES;   // games finished today
extern int TOT_NUM_PLAYERS;        // 0..MAX_PLAYERS
extern STRING25 ALL_PLAYER_NAMES[MAX_PLAYERS + 1];
extern STRING4 ALL_PLAYER_SCORES[MAX_PLAYERS + 1];
extern STRING3 ALL_PLAYER_GAMES[MAX_PLAYERS + 1];
// The table as read from the file; SAVED_COUNT entries. Not cleared by WIPE_ALL.
extern STRING25 SAVED_NAMES[MAX_PLAYERS + 1];
extern STRING4 SAVED_SCORES[MAX_PLAYERS + 1];
extern STRING3 SAVED_GAMES[MAX_PLAYERS + 1];
extern int SAVED_COUNT;
extern STRING75 HISCORES[21];
extern STRING4 TEMP;               // one board cell: space, digit, space
extern char CH;                    // first character of the last answer (0 when empty)
extern char DH;                    // the menu answer in capitals
extern bool WARNED;                // the five-minute warning has been shown
extern LONGSTRING FIRST_LINE, BBS_NAME, SYSOP_NAME, BULLETIN_FILE_NAME, GAMES_ALLOWED;
extern LONGSTRING SCO;             // scratch text for CENTER_LINE
extern int I, COUNTS;

// Start values of every variable above except the backup (the game's WIPE_ALL and more).
void INIT_GAMEFLOW();

// The main program: start-up, instructions, menu loop. Never returns.
[[noreturn]] void ZORVANE();

void WIPE_ALL();
void INITIALIZE();                 // every HIT and MISSES cell := '@'
void MAYBE_SORRY();                // the ANSI test; a remote caller without ANSI is sent back
void ASK_HOW_MANY();               // one menu choice, read and dispatched (loops on wrong keys)

// The three key prompts; each leaves the answer's first character in CH.
void ASK1();                       // menu prompt
void ASK2();
void GO_PROMPT();                  // press-any-key prompt
void GO_PROMPT2();
void PUT_GUESS();                  // game-key prompt
void GET_CHAR_FROM_USER();

[[noreturn]] void STOP_THE_PROGRAM();

// Pauses through the door's yielding wait.
constexpr int WRONG_KEY_PAUSE_MS = 250;
constexpr int LONG_PAUSE_MS = 500;

// Temporary files that a killed door left beside the player file, the date file, the
// bulletin and the drop file go; a running door's (locked) and young ones stay.
void REMOVE_STALE_TEMPORARIES();
// Before the caller plays: a game file (player file, date file, bulletin) this account may not
// write, or a lock file it may not open, ends the door on the fatal path naming the file and
// what the account lacks, rather than after a game whose result could not be saved.
void CHECK_GAME_FILES();
// A caller whose name is the player file's placeholder ("NOBODY YET") is told and sent back to
// the BBS before the player file is read: the ranking zeroes every entry of that name, so no
// game of theirs could ever be kept or counted.
void REFUSE_PLACEHOLDER_NAME();
