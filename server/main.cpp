// zorvane-server: serves the door to BBSes over rlogin, every board's callers on one shared
// game directory and so on one score table.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "server/scores.h"
#include "server/server.h"

extern char** environ;

namespace {

// The defaults are written here as plain text, so a changed default has to be changed in this text
// too.
const char HELP[] =
    "Usage: zorvane-server [OPTION]...\n"
    "       zorvane-server --scores [--json] [--game DIR]\n"
    "\n"
    "Serves the ZORVANE door to BBSes: each rlogin call from a board in the boards file gets a\n"
    "node, a DOOR32.SYS and the door on its socket. Every board plays on one game directory.\n"
    "\n"
    "  --game DIR             the shared game directory (default: the current directory)\n"
    "  --work DIR             the node directories (default: GAME/nodes)\n"
    "  --door PATH            the door program (default: zorvane beside this program, else on PATH)\n"
    "  --boards FILE          the boards: TAG SECRET [time-limit-minutes] a line, mode 0600\n"
    "  --listen ADDR:PORT     rlogin (default 127.0.0.1:5130)\n"
    "  --telnet ADDR:PORT     also telnet, for local play (off unless given)\n"
    "  --telnet-names open    telnet callers pick their own name (else telnet calls are refused)\n"
    "  --nodes N              doors at once (default 32)\n"
    "  --per-address N[/M]    calls at once [and a minute] from one address (default 16/60)\n"
    "  --per-board N[/M]      calls at once [and a minute] from one board (default no limit)\n"
    "  --handshake-seconds S  time for a caller's handshake or name (default 10)\n"
    "  --stop-seconds S       on SIGTERM, time the doors get to end (default 30)\n"
    "  --allow-root           run as root (the doors would run as root too)\n"
    "  --scores               print the score table and exit; --json as JSON\n"
    "  --help, --version\n"
    "\n"
    "SIGTERM ends every call as a lost carrier and then the server; SIGHUP reads the boards\n"
    "file again. One log line per event on standard error.\n";

// Does not return, so callers carry on below it as if their check had passed. Status 2 marks a bad
// option or setup.
[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "zorvane-server: %s\nTry 'zorvane-server --help'.\n", what.c_str());
  std::exit(2);
}

// strtol reports overflow only through errno, hence the reset first. *end catches trailing text
// such as "10x", and the empty string is tested apart because strtol reads it as 0 without
// complaint.
int number(const std::string& opt, const std::string& v, int lo, int hi) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end || errno || n < lo || n > hi)
    usage_error(opt + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" + v + "\"");
  return int(n);
}

// "16/60" gives 16 at once and 60 a minute. A lone "16" leaves PER_MINUTE at 0, which is no limit,
// and does not keep an earlier value; "16/" is refused, as number takes no empty text.
CALL_LIMIT limit(const std::string& opt, const std::string& v) {
  CALL_LIMIT l;
  size_t slash = v.find('/');
  l.AT_ONCE = number(opt, v.substr(0, slash), 0, 100000);
  if (slash != std::string::npos) l.PER_MINUTE = number(opt, v.substr(slash + 1), 0, 100000);
  return l;
}

// Reads the directory instead of asking for the name, because letter case is ignored and a plain
// lookup on Linux would respect it.
bool has_file(const std::string& dir, const char* name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name) == 0) found = true;
  closedir(d);
  return found;
}

// The regular file test is needed because X_OK also succeeds on a directory that may be searched.
bool executable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The door beside this program (an installed pair, or the build tree), else on PATH.
std::string find_door() {
  char self[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    if (executable(dir + "/zorvane")) return dir + "/zorvane";
  }
  const char* path = std::getenv("PATH");
  std::string ps = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // p ends one past the size: for "/a:/b" it goes 0, 3, 6 and stops. Empty entries are skipped,
  // not read as the current directory.
  for (size_t p = 0; p <= ps.size();) {
    size_t e = ps.find(':', p);
    if (e == std::string::npos) e = ps.size();
    std::string d = ps.substr(p, e - p);
    if (!d.empty() && executable(d + "/zorvane")) return d + "/zorvane";
    p = e + 1;
  }
  return "";
}

// Returns an empty string when the path cannot be resolved, with the reason in errno. realpath
// allocates the buffer, so it is freed here.
std::string absolute(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (!r) return "";
  std::string s(r);
  std::free(r);
  return s;
}

// Gives the exit status: 2 when the game directory cannot be entered, 1 when there is no readable
// player file or the output fails, else 0. READ_SCORES is handed no path, so the chdir has to come
// first.
int show_scores(const std::string& game, bool json, int argc, char** argv) {
  if (chdir(game.c_str()) != 0) {
    std::fprintf(stderr, "zorvane-server: %s: %s\n", game.c_str(), std::strerror(errno));
    return 2;
  }
  pc_startup_tool(argc, argv);
  std::vector<SCORE_ROW> rows;
  if (!READ_SCORES(rows)) {
    std::fprintf(stderr, "zorvane-server: no player file Zorvane.ply readable in %s\n", game.c_str());
    return 1;
  }
  std::string out = json ? SCORES_JSON(rows) : SCORES_TEXT(rows);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output is buffered, so a full disk or closed pipe may show only at the flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  SERVER_OPTIONS o;
  std::string game = ".", work;
  bool scores = false, json = false, allow_root = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_value = false;
    // Splits "--game=DIR" at the first '=', so the value may hold more of them.
    size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    // Gives the value after '=' or else takes the next word and moves i past it, so an option must
    // call it only once.
    auto arg = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(HELP, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("zorvane-server " ZV_VERSION);
      return 0;
    } else if (a == "--game") game = arg();
    else if (a == "--work") work = arg();
    else if (a == "--door") o.DOOR.DOOR = arg();
    else if (a == "--boards") o.BOARDS_FILE = arg();
    else if (a == "--listen") o.LISTEN = arg();
    else if (a == "--telnet") o.TELNET = arg();
    else if (a == "--telnet-names") {
      std::string v = arg();
      if (v != "open" && v != "closed") usage_error("--telnet-names takes open or closed, not \"" + v + "\"");
      o.TELNET_NAMES_OPEN = v == "open";
    } else if (a == "--nodes") o.NODES = number(a, arg(), 1, 999);
    else if (a == "--per-address") o.PER_ADDRESS = limit(a, arg());
    else if (a == "--per-board") o.PER_BOARD = limit(a, arg());
    else if (a == "--handshake-seconds") o.HANDSHAKE_SECONDS = number(a, arg(), 1, 600);
    else if (a == "--stop-seconds") o.STOP_SECONDS = number(a, arg(), 1, 3600);
    else if (a == "--allow-root") allow_root = true;
    else if (a == "--scores") scores = true;
    else if (a == "--json") json = true;
    else usage_error("unknown option \"" + a + "\"");
  }
  if (json && !scores) usage_error("--json goes with --scores");
  // Comes before the root, door and boards checks, so the table can be printed where the server
  // itself would not start.
  if (scores) return show_scores(game, json, 1, argv);

  if (geteuid() == 0 && !allow_root)
    usage_error("refusing to run as root: every door would run as root too. Run it as an ordinary "
                "account (the systemd unit does), or give --allow-root");
  o.DOOR.GAME = absolute(game);
  if (o.DOOR.GAME.empty()) usage_error("--game " + game + ": " + std::strerror(errno));
  // Checked at startup, so a wrong directory is reported here and not at the first call.
  for (const char* f : {"DOOR.CFG", "Zorvane.Cfg", "Zorvane.ply"})
    if (!has_file(o.DOOR.GAME, f))
      usage_error(o.DOOR.GAME + " is not a game directory: it has no " + f +
                  " (copy the sample node there and run zvreset in it)");
  if (work.empty()) work = o.DOOR.GAME + "/nodes";
  // Must come before absolute, which can only resolve a path that exists. Only the last directory
  // is made; its parent has to be there already.
  if (mkdir(work.c_str(), 0700) != 0 && errno != EEXIST) usage_error("--work " + work + ": " + std::strerror(errno));
  o.WORK = absolute(work);
  if (o.WORK.empty()) usage_error("--work " + work + ": " + std::strerror(errno));
  // Both find_door and absolute answer failure with an empty string, which the check below
  // catches.
  if (o.DOOR.DOOR.empty()) o.DOOR.DOOR = find_door();
  else if (o.DOOR.DOOR.find('/') != std::string::npos) o.DOOR.DOOR = absolute(o.DOOR.DOOR);
  if (o.DOOR.DOOR.empty() || !executable(o.DOOR.DOOR))
    usage_error("no door program: give --door PATH (the zorvane program)");
  if (o.BOARDS_FILE.empty() && !o.TELNET_NAMES_OPEN)
    usage_error("no --boards file: no board could send a caller");
  o.DOOR.ENV = DOOR_ENVIRONMENT(environ);
  return RUN_SERVER(o);
}
