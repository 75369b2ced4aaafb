// ZVRESET: writes a fresh player file of ten placeholder entries in the current directory.
// No arguments, no output; a file that cannot be written is a run-time error (exit code
// and message from the run-time). --help and --version are answered and nothing is written:
// a sysop trying them must not lose the scores.
#include "pc/dosenv.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"

#include <string_view>

namespace {

// The game reads "Zorvane.ply"; the name is matched without regard to case, and a new file
// gets it exactly so.
constexpr const char* PLAYER_FILE_NAME = "Zorvane.ply";

PSTR<255> PLAYER[11], SCORE[11], GAMES[11];
TEXTFILE AFILE;

void MAKE_PLAYERS() {
  for (int I = 1; I <= 10; ++I) {
    SCORE[I] = "0";
    PLAYER[I] = "NOBODY YET";
    GAMES[I] = "0";
  }
}

void MAKE_FILE() {
  Assign(AFILE, PLAYER_FILE_NAME);
  Rewrite(AFILE);
  for (int I = 1; I <= 10; ++I) {
    WriteLn(AFILE, PLAYER[I].sv());
    WriteLn(AFILE, SCORE[I].sv());
    WriteLn(AFILE, GAMES[I].sv());
  }
  Close(AFILE);
}

const char HELP_TEXT[] =
    "Usage: zvreset\n"
    "       zvreset --help | --version\n"
    "\n"
    "Writes a fresh player file, Zorvane.ply, of ten placeholder entries into the current\n"
    "directory (the game directory), replacing the one there: every score is lost. It takes\n"
    "no arguments and prints nothing; a file that cannot be written is a run-time error.\n";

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
