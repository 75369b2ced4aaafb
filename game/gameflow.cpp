// The game's spine: start-up after the door, the menu loop and the three key prompts.
#include "game/gameflow.h"

#include <string>

#include "door/doorstate.h"
#include "door/dropfile.h"
#include "door/errtrap.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/startup.h"
#include "door/timelimit.h"
#include "game/allowance.h"
#include "game/engine.h"
#include "game/gamecfg.h"
#include "game/players.h"
#include "game/scores.h"
#include "game/screens.h"
#include "pc/dos/dosfile.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/output.h"

// Holds the state the game units share and carries one call from start-up to log-off. ZORVANE
// clears that state, reads the configuration, checks the files, turns away callers who cannot play
// and loads the player table, then alternates DRAW_MENU with ASK_HOW_MANY. Each prompt runs
// PREPARE_PROMPT, which places the cursor and checks the line, and then READ_ANSWER, which leaves
// the key in CH. The menu loop has no exit of its own, so a call ends inside a routine that does
// not return, such as STOP_THE_PROGRAM.
int DIGITS, BOTROW, STARTGES, STARTANS, ROW, BEGINGES, BEGINANS;
int ANSWER[7], GUESS[7];
int KEYINNUM, GUESSES, HITS;
char HIT[11][7], MISSES[11][7];
int SCORE;
STRING25 CURRENT_PLAYER;
int CURRENT_PLAYER_NUM, CURRENT_PLAYER_GAMES, TOT_NUM_PLAYERS;
STRING25 ALL_PLAYER_NAMES[MAX_PLAYERS + 1];
STRING4 ALL_PLAYER_SCORES[MAX_PLAYERS + 1];
STRING3 ALL_PLAYER_GAMES[MAX_PLAYERS + 1];
STRING25 SAVED_NAMES[MAX_PLAYERS + 1];
STRING4 SAVED_SCORES[MAX_PLAYERS + 1];
STRING3 SAVED_GAMES[MAX_PLAYERS + 1];
int SAVED_COUNT;
STRING75 HISCORES[21];
STRING4 TEMP;
char CH, DH;
bool WARNED;
LONGSTRING FIRST_LINE, BBS_NAME, SYSOP_NAME, BULLETIN_FILE_NAME, GAMES_ALLOWED;
LONGSTRING SCO;
int I, COUNTS;

void INITIALIZE() {
  for (int d = 0; d <= 10; ++d)
    for (int p = 0; p <= 6; ++p) HIT[d][p] = MISSES[d][p] = '@';
}

void REMOVE_STALE_TEMPORARIES() {
  dos_remove_stale_replacements(PLAYER_FILE);
  dos_remove_stale_replacements(DATE_FILE);
  if (!BULLETIN_FILE_NAME.empty()) dos_remove_stale_replacements(BULLETIN_FILE_NAME.str().c_str());
  if (!LOCAL_MODE) dos_remove_stale_replacements(SYSFILE_PATH.str().c_str());
}

void CHECK_GAME_FILES() {
  // This copy must outlive the loop, because files keeps a pointer into its text.
  std::string bulletin = BULLETIN_FILE_NAME.str();
  const char* files[] = {PLAYER_FILE, DATE_FILE, bulletin.empty() ? nullptr : bulletin.c_str()};
  for (const char* name : files) {
    if (!name || dos_can_write(name)) continue;
    ABORT_PROGRAM("Can't write " + std::string(name) + ": " + dos_write_refusal(name));
  }
  if (!dos_can_write(PLAYER_LOCK_FILE, true))
    ABORT_PROGRAM(std::string("Can't lock ") + PLAYER_LOCK_FILE + ": " + dos_write_refusal(PLAYER_LOCK_FILE, true));
}

void WIPE_ALL() {
  DIGITS = BOTROW = STARTGES = STARTANS = ROW = BEGINGES = BEGINANS = 0;
  for (int k = 0; k <= 6; ++k) ANSWER[k] = GUESS[k] = 0;
  KEYINNUM = GUESSES = HITS = 0;
  INITIALIZE();
  SCORE = 0;
  CURRENT_PLAYER.clear();
  CURRENT_PLAYER_NUM = CURRENT_PLAYER_GAMES = TOT_NUM_PLAYERS = 0;
  for (int k = 0; k <= MAX_PLAYERS; ++k) {
    ALL_PLAYER_NAMES[k].clear();
    ALL_PLAYER_SCORES[k].clear();
    ALL_PLAYER_GAMES[k].clear();
  }
  for (auto& line : HISCORES) line.clear();
  TEMP.clear();
  CH = DH = 0;
  WARNED = false;
  FIRST_LINE.clear();
  BBS_NAME.clear();
  SYSOP_NAME.clear();
  BULLETIN_FILE_NAME.clear();
  GAMES_ALLOWED.clear();
  SCO.clear();
  I = COUNTS = 0;
}

void INIT_GAMEFLOW() {
  WIPE_ALL();
  // WIPE_ALL leaves the backup alone, so it is emptied here.
  for (int k = 0; k <= MAX_PLAYERS; ++k) {
    SAVED_NAMES[k].clear();
    SAVED_SCORES[k].clear();
    SAVED_GAMES[k].clear();
  }
  // ENSURE_SCORES loops up to this count, so at zero it restores nothing until BACKUP_SCORES has
  // run.
  SAVED_COUNT = 0;
}

// ---------------------------------------------------------------- key prompts

namespace {

enum PROMPT_KIND { MENU_PROMPT, ANY_KEY_PROMPT, GAME_KEY_PROMPT };

[[noreturn]] void CALLER_GONE() {
  // Only a remote caller whose carrier has dropped takes the hang-up path; a local one goes
  // straight to the normal stop.
  if (!CARRIER_PRESENT() && !LOCAL) USER_HUNG_UP();
  STOP_THE_PROGRAM();
}

void PREPARE_PROMPT(PROMPT_KIND kind) {
  uint8_t x = 1, y = 1;
  if (kind == MENU_PROMPT) {
    DISP(GRAY().sv());
    x = 43, y = 18;
  } else if (kind == ANY_KEY_PROMPT) {
    DISP(GRAY().sv());
  } else {
    DISP(MAGENTA().sv());
    x = 60, y = 2;
  }
  POSITION(x, y);
  FLUSH_COM();
  POSITION(x, y);
  CHECK_CARRIER_LOSS();
  // The menu prompt skips the time checks below; they run only for the other two prompts.
  if (kind == MENU_PROMPT) return;
  if (!CARRIER_PRESENT() && !LOCAL) {
    USER_HUNG_UP();
    STOP_THE_PROGRAM();
  }
  int left = MINUTES_LEFT();
  // With 3 minutes left the any-key prompt warns but the game-key prompt does not; with exactly 5
  // it is the other way round. WARNED silences both.
  if (!WARNED && (kind == ANY_KEY_PROMPT ? left < 5 : left == 5)) FIVE_MINUTES_LEFT();
  // Asked again instead of reusing left, so the decision follows any warning just shown.
  if (MINUTES_LEFT() < 1) STOP_THE_PROGRAM();
}

void READ_ANSWER() {
  if (DUMP_USER) CALLER_GONE();
  GET_NEXTPAR();
  LINE_INPUT(PAR, 1, true, true);
  // PAR counts from 1, and an empty answer becomes 0, which the menu treats as a wrong key.
  CH = PAR.length() > 0 ? char(PAR.at(1)) : '\0';
  // Tested a second time because the flag may be raised while the input waits.
  if (DUMP_USER) CALLER_GONE();
}

void WRONG_MENU_KEY() {
  DISP(RED().sv());
  POSITION(46, 18);
  DISP("<Wrong!!!>");
  DELAY(WRONG_KEY_PAUSE_MS);
  POSITION(46, 18);
  // Ten blanks cover the ten characters of the message; the blank at column 43 then wipes the key
  // typed at the menu prompt.
  DISP("          ");
  POSITION(43, 18);
  DISP(" ");
}

}  // namespace

void ASK1() {
  PREPARE_PROMPT(MENU_PROMPT);
  ASK2();
}
void ASK2() { READ_ANSWER(); }
void GO_PROMPT() {
  PREPARE_PROMPT(ANY_KEY_PROMPT);
  GO_PROMPT2();
}
void GO_PROMPT2() { READ_ANSWER(); }
void PUT_GUESS() {
  PREPARE_PROMPT(GAME_KEY_PROMPT);
  GET_CHAR_FROM_USER();
}
void GET_CHAR_FROM_USER() { READ_ANSWER(); }

// ---------------------------------------------------------------- flow

void STOP_THE_PROGRAM() {
  GIVE_LOGOFF_STUFF();
  CLOSE_DOWN_DOOR(false);
}

void MAYBE_SORRY() {
  // A local game counts as having ANSI, so it passes the test below.
  if (LOCAL) GRAPHICS = true;
  if (GRAPHICS) return;
  SHOW_ANSI_NOTICE();
  CHECK_CARRIER_LOSS();
  GO_PROMPT();
  CLEAR_SCREEN();
  CLOSE_DOWN_DOOR(false);
}

void REFUSE_PLACEHOLDER_NAME() {
  // Capitals and STRING25 give the name the same form GET_PLAYER_FILE compares with the table.
  LONGSTRING name(USERNAME);
  STOUPPER(name);
  if (!IS_PLACEHOLDER(STRING25(name).sv())) return;
  CLEAR_SCREEN();
  DISP(YELLOW().sv());
  POSITION(1, 10);
  DISPLN("Sorry, \"NOBODY YET\" is the name of the empty places in the score table,");
  DISPLN("so the game could never keep a score under it.  Please call again under");
  DISPLN("another name to play.");
  DISPLN(" ");
  DISPLN("                  Press any key to return");
  CHECK_CARRIER_LOSS();
  GO_PROMPT();
  CLEAR_SCREEN();
  CLOSE_DOWN_DOOR(false);
}

void ASK_HOW_MANY() {
  for (;;) {
    ASK1();
    DH = UPCASE(CH);
    switch (DH) {
      case '3': case '4': case '5': case '6':
        // When this is false no game starts, and the return leads back to a redrawn menu.
        if (CHECK_GAMES()) {
          SET_LEVEL(DH);
          MIX_EM_UP();
        }
        return;
      case 'H':
        HIGH_SCORES();
        return;
      case 'S':
        HOW_SCORES_ARE_FIGURED();
        // HIGH_SCORES ends with its own key prompt, but this screen needs one here or the menu
        // would replace it at once.
        GO_PROMPT();
        return;
      case 'Q':
        // Does not return, so control cannot fall into the wrong-key case.
        STOP_THE_PROGRAM();
      default:
        WRONG_MENU_KEY();  // and read again, the menu stays
        break;
    }
  }
}

void ZORVANE() {
  INIT();
  PROGNAME = "Zorvane";
  // Must precede the calls that fill the board, sysop and bulletin names, since it empties them.
  WIPE_ALL();
  CLEAR_SCREEN();
  READ_CONFIG();
  // A host's drop file names the board and sysop the caller is on.
  DROP_FILE_NAMES(BBS_NAME, SYSOP_NAME);
  REMOVE_STALE_TEMPORARIES();
  CHECK_GAME_FILES();
  SCORE = 0;
  WARNED = false;
  // Written back with the user record: the BBS keeps 50 as the caller's page length.
  USER.PAGELEN = 50;
  MAYBE_SORRY();
  REFUSE_PLACEHOLDER_NAME();
  INITIALIZE();
  // For a caller already in the table this replaces the zero in SCORE with the stored score; a new
  // one gets an entry at 0.
  GET_PLAYER_FILE();
  GET_PLAY_DATE();
  SHOW_OPENING_CRAP();
  INSTRUCTIONS();
  GO_PROMPT();
  for (;;) {
    DRAW_MENU();
    ASK_HOW_MANY();
  }
}
