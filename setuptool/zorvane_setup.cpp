// zorvane-setup: makes a game directory the door runs in at once, for the account that runs
// the set-up (the door's account, or the BBS's with the door in its group), and prints the
// entry to paste into the host's door set-up. A directory set up before keeps its players,
// their scores and its date file; its configuration takes the names given.
//   zorvane-setup [--host KIND] [--board NAME] [--sysop NAME] [--games N] DIR
// The game's own writers make the files, so they are exactly what the door writes.
#include "game/allowance.h"
#include "game/gamecfg.h"
#include "game/gameflow.h"
#include "game/players.h"
#include "game/scores.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/hostsetup.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "setuptool/hosts.h"
#include "support/tools.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

const char HELP_TEXT[] =
    "Usage: zorvane-setup [--host KIND] [--board NAME] [--sysop NAME] [--games N] DIR\n"
    "       zorvane-setup --help | --version\n"
    "\n"
    "Makes DIR (with its parents) a game directory the door runs in at once: the game\n"
    "configuration Zorvane.Cfg with the board's and the sysop's names and the games a caller\n"
    "may play a day, the player file Zorvane.ply, the date file Zorvane.dte, the high-score\n"
    "bulletin ZORVANE.BLT, the lock file Zorvane.lck and DOOR.CFG for the host. Then prints\n"
    "the entry to paste into the host's door set-up, with the paths filled in.\n"
    "\n"
    "  --host KIND    synchronet, enigma, wwiv, mystic or generic (default generic)\n"
    "  --board NAME   the board's name, as callers see it\n"
    "  --sysop NAME   the sysop's name\n"
    "  --games N      games a caller may play a day, 1 to 999\n"
    "\n"
    "A name or number not given is asked for at a terminal; without a terminal it is kept\n"
    "from the directory's Zorvane.Cfg, or the set-up stops. Run again on a directory set up\n"
    "before, it keeps the players, their scores and the date file, and rewrites DOOR.CFG only\n"
    "where the set-up wrote it. Run it as the account that will run the door, or make the\n"
    "files writable for that account afterwards.\n";

// The first line of a DOOR.CFG this tool writes; one that starts otherwise is the sysop's.
constexpr std::string_view DOOR_CFG_MARK = "Written by zorvane-setup";
constexpr const char* DOOR_CFG = "DOOR.CFG";
constexpr const char* DEFAULT_BULLETIN = "ZORVANE.BLT";
constexpr size_t MAX_BOARD = 60, MAX_SYSOP = 40;

struct OPTIONS {
  std::string DIR, HOST = "generic", BOARD, SYSOP, GAMES;
  bool HAVE_BOARD = false, HAVE_SYSOP = false, HAVE_GAMES = false;
};

[[noreturn]] void FAIL(const std::string& text, int code = 2) {
  pc_host_error_line("zorvane-setup: " + text);
  Halt(code);
}

// A name as the game's files hold it: printable, single-byte text (the board's and the
// sysop's names are shown to callers in code page 437), trimmed.
bool NAME_OK(const std::string& name, size_t max, std::string& why) {
  if (name.empty()) { why = "is empty"; return false; }
  if (name.size() > max) { why = "is longer than " + std::to_string(max) + " characters"; return false; }
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) { why = "holds a character other than printable ASCII"; return false; }
  return true;
}

std::string TRIM(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

bool GAMES_OK(const std::string& s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  int n = std::stoi(s);
  return n >= 1 && n <= 999;
}

OPTIONS PARSE(int argc, char** argv) {
  OPTIONS o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool inline_value = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inline_value = true;
    }
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) FAIL(a + " needs a value (--help tells more)");
      return argv[++i];
    };
    if (a == "--host") {
      o.HOST = take();
    } else if (a == "--board") {
      o.BOARD = TRIM(take());
      o.HAVE_BOARD = true;
    } else if (a == "--sysop") {
      o.SYSOP = TRIM(take());
      o.HAVE_SYSOP = true;
    } else if (a == "--games") {
      o.GAMES = take();
      o.HAVE_GAMES = true;
    } else if (a.rfind("-", 0) == 0 && a != "-") {
      FAIL("unknown option " + a + " (--help tells more)");
    } else if (o.DIR.empty()) {
      o.DIR = a;
    } else {
      FAIL("one game directory only, not also " + a);
    }
  }
  if (o.DIR.empty()) FAIL("no game directory given (--help tells more)");
  if (!FIND_HOST(o.HOST)) FAIL("unknown host kind \"" + o.HOST + "\": " + HOST_KIND_LIST);
  std::string why;
  if (o.HAVE_BOARD && !NAME_OK(o.BOARD, MAX_BOARD, why)) FAIL("the board's name " + why);
  if (o.HAVE_SYSOP && !NAME_OK(o.SYSOP, MAX_SYSOP, why)) FAIL("the sysop's name " + why);
  if (o.HAVE_GAMES && !GAMES_OK(o.GAMES)) FAIL("--games takes a number from 1 to 999, not \"" + o.GAMES + "\"");
  return o;
}

// Asks at the terminal for a value not given; an empty answer takes the default shown.
std::string ASK(const std::string& question, const std::string& current, size_t max, bool number) {
  for (;;) {
    host_write_stdout(question + (current.empty() ? "" : " [" + current + "]") + ": ");
    std::string answer;
    if (!host_read_stdin_line(answer)) FAIL("no answer to \"" + question + "\"");
    answer = TRIM(answer);
    if (answer.empty()) answer = current;
    std::string why;
    if (number ? GAMES_OK(answer) : NAME_OK(answer, max, why)) return answer;
    host_write_stdout(number ? "  a number from 1 to 999, please\n" : "  that name " + why + "\n");
  }
}

bool PLAIN_PATH(const std::string& path) {
  for (char c : path)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
          c == '_' || c == '-' || c == '+'))
      return false;
  return !path.empty();
}

bool FILE_EXISTS(const char* name) { return host_path_kind(name) == HOST_REGULAR; }

// The player table of an existing Zorvane.ply, read as the door reads it (names in upper case).
void LOAD_PLAYERS() {
  TEXTFILE f;
  Assign(f, PLAYER_FILE);
  Reset(f);
  TOT_NUM_PLAYERS = 0;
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
}

// A fresh table, as zvreset writes it: ten placeholder entries.
void FRESH_PLAYERS() {
  TOT_NUM_PLAYERS = 10;
  for (int i = 1; i <= 10; ++i) {
    ALL_PLAYER_NAMES[i] = PLACEHOLDER_NAME;
    ALL_PLAYER_SCORES[i] = "0";
    ALL_PLAYER_GAMES[i] = "0";
  }
}

void WRITE_GAME_CONFIG(const std::string& first, const std::string& board, const std::string& sysop,
                       const std::string& bulletin, const std::string& games) {
  TEXTFILE f;
  Assign(f, CONFIG_FILE_NAME);
  RewriteReplacement(f);
  WriteLn(f, first);
  WriteLn(f, board);
  WriteLn(f, sysop);
  WriteLn(f, bulletin);
  WriteLn(f, games);
  Close(f);
}

bool DOOR_CFG_IS_OURS() {
  TEXTFILE f;
  Assign(f, DOOR_CFG);
  Reset(f);
  LONGSTRING driver, mark;
  ReadLn(f, driver);
  ReadLn(f, mark);
  Close(f);
  return mark.sv().substr(0, DOOR_CFG_MARK.size()) == DOOR_CFG_MARK;
}

void WRITE_DOOR_CFG(const HOST_KIND& host, const std::string& board, const std::string& sysop) {
  TEXTFILE f;
  Assign(f, DOOR_CFG);
  RewriteReplacement(f);
  for (const std::string& line : DOOR_CFG_LINES(host, board, sysop)) WriteLn(f, line);
  Close(f);
}

// The door beside this program (a package, a tarball or an install prefix keeps them
// together), else the one the host's PATH finds.
std::string DOOR_PROGRAM() {
  std::string dir = host_program_dir();
  if (!dir.empty() && host_is_program(dir + "/zorvane")) return dir + "/zorvane";
  return "zorvane";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
    host_write_stdout(std::string_view(argv[1]) == "--help" ? HELP_TEXT : "zorvane-setup " ZV_VERSION "\n");
    return 0;
  }
  OPTIONS o = PARSE(argc, argv);
  const HOST_KIND& host = *FIND_HOST(o.HOST);
  // The entries put the paths into hosts' command lines and menu files as they are: a path a
  // shell or a host would split or expand is refused rather than printed unquoted.
  std::string where = o.DIR[0] == '/' ? o.DIR : host_real_path(".") + "/" + o.DIR;
  if (!PLAIN_PATH(where))
    FAIL("the game directory " + where + " holds a character a host's command line would take apart; "
         "use letters, digits and / . _ - + only");
  // A new directory has no configuration to keep names from: what is missing is said before
  // anything is made.
  if (host_path_kind(o.DIR) == HOST_MISSING && !host_stdin_is_terminal() &&
      !(o.HAVE_BOARD && o.HAVE_SYSOP && o.HAVE_GAMES)) {
    std::string list;
    for (auto [given, name] : {std::pair{o.HAVE_BOARD, "--board"}, {o.HAVE_SYSOP, "--sysop"}, {o.HAVE_GAMES, "--games"}})
      if (!given) list += (list.empty() ? "" : ", ") + std::string(name);
    FAIL("no terminal to ask at: give " + list);
  }
  std::string err;
  if (!host_make_dirs(o.DIR, err) || !host_enter_dir(o.DIR, err)) FAIL("cannot make the game directory " + err, 1);
  std::string dir = host_real_path(".");
  if (!PLAIN_PATH(dir)) FAIL("the game directory " + dir + " holds a character a host's command line would take apart");
  // The game directory is the working directory from here on: the game's writers name their
  // files as the door does.
  pc_startup_tool(argc, argv);

  std::string first = "Zorvane configuration", board, sysop, bulletin = DEFAULT_BULLETIN, games;
  bool had_config = FILE_EXISTS(CONFIG_FILE_NAME);
  if (had_config) {
    READ_CONFIG();
    // The door reads the first line in upper case; it is kept as the file has it.
    TEXTFILE f;
    Assign(f, CONFIG_FILE_NAME);
    Reset(f);
    ReadLn(f, FIRST_LINE);
    Close(f);
    if (!FIRST_LINE.empty()) first = std::string(FIRST_LINE.sv());
    board = std::string(BBS_NAME.sv());
    sysop = std::string(SYSOP_NAME.sv());
    bulletin = std::string(BULLETIN_FILE_NAME.sv());
    games = std::string(GAMES_ALLOWED.sv());
  }
  bool terminal = host_stdin_is_terminal();
  struct ASKED { bool given; std::string* value; const std::string* option; const char* question; size_t max; bool number; };
  ASKED asked[] = {{o.HAVE_BOARD, &board, &o.BOARD, "The board's name", MAX_BOARD, false},
                   {o.HAVE_SYSOP, &sysop, &o.SYSOP, "The sysop's name", MAX_SYSOP, false},
                   {o.HAVE_GAMES, &games, &o.GAMES, "Games a caller may play a day", 3, true}};
  std::vector<std::string> missing;
  for (ASKED& a : asked) {
    if (a.given) {
      *a.value = *a.option;
    } else if (terminal) {
      *a.value = ASK(a.question, a.number ? (games.empty() ? "5" : games) : *a.value, a.max, a.number);
    } else if (!had_config) {
      missing.push_back(a.number ? "--games" : &a == &asked[0] ? "--board" : "--sysop");
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    FAIL("no terminal to ask at: give " + list);
  }

  std::vector<std::string> done;
  WRITE_GAME_CONFIG(first, board, sysop, bulletin, games);
  done.push_back(std::string(CONFIG_FILE_NAME) + (had_config ? "   the names and games a day set" : "   written"));

  // The player file is written under the door's own lock; the lock file then exists for a
  // door that may not make files in the directory.
  LOCK_PLAYER_FILE();
  if (FILE_EXISTS(PLAYER_FILE)) {
    LOAD_PLAYERS();
    done.push_back(std::string(PLAYER_FILE) + "   kept: " + std::to_string(TOT_NUM_PLAYERS) + " entries");
  } else {
    FRESH_PLAYERS();
    WRITE_PLAYER_FILE();
    done.push_back(std::string(PLAYER_FILE) + "   written, ten empty places");
  }
  // The bulletin from the same table, so that a door that may not make files can show and
  // rewrite it from its first game.
  if (!bulletin.empty()) {
    BULLETIN_FILE_NAME = std::string_view(bulletin);
    HEADER_LINES();
    RANK_PLAYERS();
    BOTTOM_BULLETIN();
    WRITE_BULLETIN();
    done.push_back(bulletin + "   the high scores as they stand");
  }
  UNLOCK_PLAYER_FILE();

  if (FILE_EXISTS(DATE_FILE)) {
    done.push_back(std::string(DATE_FILE) + "   kept");
  } else {
    WRITE_DATE_FILE();  // the door's daily reset then starts from today
    done.push_back(std::string(DATE_FILE) + "   today");
  }

  if (!FILE_EXISTS(DOOR_CFG) || DOOR_CFG_IS_OURS()) {
    WRITE_DOOR_CFG(host, board, sysop);
    done.push_back(std::string(DOOR_CFG) + "   for " + host.TITLE);
  } else {
    done.push_back(std::string(DOOR_CFG) + "   kept: not written by zorvane-setup");
  }

  std::string out = "Game directory " + dir + ":\n";
  for (const std::string& d : done) out += "  " + d + "\n";
  out += "\n" + HOST_ENTRY(host, DOOR_PROGRAM(), dir);
  host_write_stdout(out);
  Halt(0);
}
