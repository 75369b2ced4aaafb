// ZVRESET: writes a fresh player file of ten placeholder entries in the current directory.
// No arguments, no output; a file that cannot be written is a run-time error (exit code
// and message from the run-time). --help and --version are answered and nothing is written:
// a sysop trying them must not lose the scores.
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/dos/dosfile.h"
#include "pc/dos/fileowner.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"

#include <string>
#include <string_view>

namespace {

// The game reads "Zorvane.ply"; the name is matched without regard to case, and a new file
// gets it exactly so.
constexpr const char* PLAYER_FILE_NAME = "Zorvane.ply";
// The lock every node of the game holds while it reads and writes the player file, and the
// door's own wait for it: a reset during a call waits for the node's write, like another node.
constexpr const char* PLAYER_LOCK_FILE = "Zorvane.lck";
constexpr int PLAYER_LOCK_WAIT_MS = 30000;

PSTR<255> PLAYER[11], SCORE[11], GAMES[11];
TEXTFILE AFILE;

void MAKE_PLAYERS() {
  for (int I = 1; I <= 10; ++I) {
    SCORE[I] = "0";
    PLAYER[I] = "NOBODY YET";
    GAMES[I] = "0";
  }
}

bool EXISTS(const char* name) {
  std::string host;
  bool exists = false;
  return !pc_dos_to_host(name, host, &exists).CF && exists;
}

// Never written unlocked: a node writing its caller's result at the same moment would be
// torn or would put the old table back. A lock that cannot be had ends the tool with the
// lock's DOS error as exit code and the player file as it was.
void LOCK_PLAYER_FILE() {
  DOS_RESULT r = dos_lock_file(PLAYER_LOCK_FILE, PLAYER_LOCK_WAIT_MS);
  if (!r.CF) return;
  std::string m;
  if (r.AX == DOSERR_LOCK)
    m = std::string(PLAYER_LOCK_FILE) + " is held by a game (waited " + std::to_string(PLAYER_LOCK_WAIT_MS / 1000) +
        " seconds); " + PLAYER_FILE_NAME + " was not reset: run zvreset again when no node is writing it";
  else {
    m = std::string("Can't lock ") + PLAYER_LOCK_FILE + ": ";
    if (!dos_can_write(PLAYER_LOCK_FILE, true))
      m += dos_write_refusal(PLAYER_LOCK_FILE, true) + "; " + PLAYER_FILE_NAME + " was not reset: " +
           (EXISTS(PLAYER_LOCK_FILE) ? "let this account read and write it (or remove it while no game runs)"
                                     : "make it, readable and writable by the game's accounts") +
           ", then run zvreset again";
    else if (r.AX == DOSERR_INVALID_FUNCTION)
      m += std::string("its file system takes no locks; ") + PLAYER_FILE_NAME +
           " was not reset: the game's directory needs a file system with locks";
    else
      m += "DOS error " + std::to_string(r.AX) + "; " + PLAYER_FILE_NAME + " was not reset";
  }
  pc_host_error_line(m);
  Halt(r.AX);
}

// The door's own whole-file replacement: a kill at any instant leaves the old table or the
// new one, never a cut file. A file the tool makes gets the owner of the game's files (the
// lock the player file's, the player file its directory's) where this account may give it:
// run as root, it would otherwise leave files the game's own account cannot open.
void MAKE_FILE() {
  bool new_lock = !EXISTS(PLAYER_LOCK_FILE), new_file = !EXISTS(PLAYER_FILE_NAME);
  LOCK_PLAYER_FILE();
  if (new_lock) dos_own_like(PLAYER_LOCK_FILE, new_file ? nullptr : PLAYER_FILE_NAME);
  Assign(AFILE, PLAYER_FILE_NAME);
  RewriteReplacement(AFILE);
  for (int I = 1; I <= 10; ++I) {
    WriteLn(AFILE, PLAYER[I].sv());
    WriteLn(AFILE, SCORE[I].sv());
    WriteLn(AFILE, GAMES[I].sv());
  }
  Close(AFILE);
  if (new_file) dos_own_like(PLAYER_FILE_NAME, nullptr);
}

const char HELP_TEXT[] =
    "Usage: zvreset\n"
    "       zvreset --help | --version\n"
    "\n"
    "Writes a fresh player file, Zorvane.ply, of ten placeholder entries into the current\n"
    "directory (the game directory), replacing the one there: every score is lost. It takes\n"
    "no arguments and prints nothing; a file that cannot be written is a run-time error.\n"
    "It takes the game's lock, Zorvane.lck, as every node does, waiting for a node writing\n"
    "its result; a lock it cannot have leaves the file as it was, saying why.\n";

}  // namespace

int main(int argc, char** argv) {
  pc_startup_tool(argc, argv);
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
    Write(OUTPUT, std::string_view(argv[1]) == "--help" ? HELP_TEXT : "zvreset " ZV_VERSION "\n");
    Halt(0);
  }
  MAKE_PLAYERS();
  MAKE_FILE();
  Halt(0);
}
