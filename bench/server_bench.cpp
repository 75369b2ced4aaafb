// The door server under load: zorvane-server on a shared game directory, N rlogin callers
// from three boards at once, each playing whole 4-digit games at a human pace (a key every
// 150-250 ms) until the round's time is up, then leaving at the menu.
//
//   bench_server --server PATH --zorvane PATH --sample DIR [--seconds S] [--callers 1,64]
//
// Per N: accept -> first byte (connect to the door's first byte after the handshake: the
// server's checks, the node, the drop file, the door's start), key -> echo (p50, p99), games
// finished, results lost (the player file at the end against what each caller won) and nodes
// leaked (a lock still held, a drop file left, a call without its end in the log). Exit code
// 0 even when a goal is missed (a measurement, not a test).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tests/e2e/node_builder.h"
#include "tests/e2e/solver.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// Measures a door server from its callers' side. For each caller count, RUN_ROUND builds a
// throw-away game directory, starts the server as a child process, reads its port from the log and
// lends one CALLER record to each thread in RUN_CALLER. An atomic flag tells the threads to stop
// starting games, and a common deadline bounds their waits. Once the threads are joined, their
// records are read, the node locks are probed while the server still runs, and then the server is
// stopped and the player table is compared with the callers' own tallies.
const char* CLOCK = "2026-12-22 14:00:00";
struct BOARD_DEF {
  const char* tag;
  const char* secret;
};
// RUN_ROUND deals callers out with k % 3 and k / 3, so a change in the number of boards has to be
// made there too.
const BOARD_DEF BOARDS[] = {{"SYN", "bench-secret-syn"}, {"MYS", "bench-secret-mys"}, {"ENI", "bench-secret-eni"}};

// 90 callers' names; the same names on every board.
std::vector<std::string> CALLER_NAMES() {
  const char* first[] = {"Ann", "Bob", "Carl", "Dana", "Eve", "Fred", "Gina", "Hal", "Ida", "Jon"};
  const char* last[] = {"Able", "Baker", "Cross", "Doyle", "Evans", "Ford", "Grant", "Holt", "Ives"};
  std::vector<std::string> v;
  for (const char* l : last)
    for (const char* f : first) v.push_back(std::string(f) + " " + l);
  return v;
}

// Written only by the caller's own thread while it runs and read by RUN_ROUND after the join, so
// it needs no lock. A first_byte_ms of -1 means no byte from the door ever came, and such a caller
// is left out of the percentiles.
struct CALLER {
  int number = 0;
  std::string name;  // as the board sends it
  const BOARD_DEF* board = nullptr;
  int games = 0, points = 0;
  double first_byte_ms = -1;
  std::vector<double> echo_us;
  std::string failure;
};

// One caller, in a thread of its own: the handshake, then the game at a human pace.
void RUN_CALLER(CALLER& c, int port, const std::atomic<bool>& playing, int64_t give_up_at) {
  // Seeded from the caller's number: callers differ from each other, but each draws the same
  // series of pauses in every run.
  std::mt19937 rng(uint32_t(20261231 + c.number));
  std::uniform_int_distribution<int> pause(150, 250);
  // Taken before connect(), so the first-byte time includes the connection and the handshake.
  int64_t started = NOW_NS();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    c.failure = "connect failed";
    close(fd);
    return;
  }
  int one = 1;
  // A key is a single byte; without this TCP could hold it back to join it with later ones, and
  // that delay would be measured as echo time.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The rlogin opening: a zero byte, then three fields each ended by a zero byte. The first holds
  // the tag and the name, as in "[SYN]Ann Able", the second the board's secret, the third the
  // terminal type and speed. The zero bytes are added as single characters because a string
  // literal would be cut off at them.
  std::string hs = std::string(1, '\0') + "[" + c.board->tag + "]" + c.name + '\0' + c.board->secret + '\0' +
                   "ansi-bbs/38400" + '\0';
  if (write(fd, hs.data(), hs.size()) != ssize_t(hs.size())) {
    c.failure = "handshake not sent";
    close(fd);
    return;
  }
  std::string out;
  bool answered = false;
  char buf[16384];
  // Reads what is there within WAIT_MS; false once the line has closed.
  auto pump = [&](int wait_ms, int64_t* first_at) {
    pollfd p{fd, POLLIN, 0};
    // A time-out counts as "still open", so callers of pump loop and check the deadline
    // themselves.
    if (poll(&p, 1, wait_ms) <= 0) return true;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    if (first_at) *first_at = NOW_NS();
    size_t skip = 0;
    // The first byte ever received is the server's verdict: zero accepts and is dropped, anything
    // else refuses and the text after it becomes the failure. If the zero arrives alone, out stays
    // empty, so the first-byte loop below goes on waiting for the door itself.
    if (!answered) {
      if (buf[0] != '\0') {
        c.failure = "refused: " + std::string(buf + 1, size_t(r - 1));
        return false;
      }
      answered = true;
      skip = 1;
    }
    out.append(buf + skip, size_t(r) - skip);
    return true;
  };
  // Polls in steps of at most 100 ms until done() holds for the text gathered in out. On failure
  // it leaves a reason in c.failure, but keeps one pump has already set, such as a refusal.
  auto wait_for = [&](auto done) {
    while (!done()) {
      if (NOW_NS() > give_up_at) {
        c.failure = "no answer in time";
        return false;
      }
      if (!pump(100, nullptr)) {
        if (c.failure.empty()) c.failure = "the door closed the line";
        return false;
      }
    }
    return true;
  };
  // Presses one key after a human pause. Clearing out first means that every later test sees only
  // what came after this key, so an old prompt cannot satisfy a new wait. The clock starts after
  // the pause, and only the digits 1 to 9 are timed, which includes the '4' that picks a game in
  // the menu; other keys return as soon as they are sent.
  auto key = [&](char k) {
    usleep(useconds_t(pause(rng)) * 1000);
    out.clear();
    int64_t sent = NOW_NS();
    if (write(fd, &k, 1) != 1) return false;
    if (k >= '1' && k <= '9') {
      int64_t at = -1;
      while (at < 0 && NOW_NS() < give_up_at)
        if (!pump(100, &at)) return false;
      if (at >= 0) c.echo_us.push_back(double(at - sent) / 1000.0);
    }
    return true;
  };

  while (out.empty() && NOW_NS() < give_up_at)
    if (!pump(100, nullptr)) break;
  if (!out.empty()) c.first_byte_ms = double(NOW_NS() - started) / 1e6;
  if (!wait_for([&] { return ENDS_WITH(out, PROMPT_ANY_KEY); }) || !key('x')) goto done;
  for (;;) {
    if (!wait_for([&] { return ENDS_WITH(out, PROMPT_MENU); })) goto done;
    // The flag is looked at only here, in the menu, so a game already begun is played to its end
    // and its result can be checked.
    if (!playing.load()) break;
    if (!key('4') || !wait_for([&] { return ENDS_WITH(out, PROMPT_GAME); })) goto done;
    // The seed differs per caller and per game yet repeats from run to run: caller 2 with 3 games
    // behind him gets 2 * 7919 + 3 = 15841.
    e2e::Solver solver(4, uint32_t(c.number * 7919 + c.games));
    for (int row = 0;; ++row) {
      // With no candidate left the solver has nothing to offer; a fixed guess keeps the game
      // moving to its end.
      std::string guess = solver.candidates() == 0 ? std::string("1111") : solver.next_guess();
      for (int d = 0; d < 4; ++d) {
        if (!key(guess[size_t(d)])) goto done;
        // After the fourth digit the screen shows a result instead of a plain prompt, so that wait
        // is left to the block below.
        if (d < 3 && !wait_for([&] { return ENDS_WITH(out, PROMPT_GAME); })) goto done;
      }
      // Guesses stand on screen rows 6 to 14, so row 0 is the first guess and row 8 the last.
      int screen_row = 6 + row, numbers = -1, positions = -1;
      // Both counts must be readable and the door must have moved on, either to the next prompt or
      // to the end of the game; a half-received screen fails one of these tests and the wait
      // continues.
      if (!wait_for([&] {
            numbers = SHOWN_COUNT(out, screen_row, 34);
            positions = SHOWN_COUNT(out, screen_row, 55);
            return numbers >= 0 && positions >= 0 &&
                   (ENDS_WITH(out, PROMPT_GAME) || out.find("Press a key") != std::string::npos);
          }))
        goto done;
      if (out.find("Press a key") != std::string::npos) {
        // The caller's own tally of what the door should record: a win on the third guess is on
        // screen row 8 and gives 17 - 8 = 9 points, one on the last row gives 3. A lost game adds
        // no points but still counts as a game.
        if (positions == 4) c.points += 17 - screen_row;
        ++c.games;
        if (!key(' ')) goto done;
        break;
      }
      if (screen_row >= 14) {
        c.failure = "no result after the last row";
        goto done;
      }
      solver.feedback(guess, e2e::Counts{numbers, positions});
    }
  }
  if (key('q')) {
    // Reads on until the door closes the line, so that the call is ended from the door's side and
    // not by this close().
    while (NOW_NS() < give_up_at && pump(100, nullptr)) {
    }
  }
done:
  close(fd);
}

// All four latencies are in milliseconds, although CALLER keeps its echo samples in microseconds.
struct ROUND {
  int callers = 0;
  double first_p50 = 0, first_p99 = 0, echo_p50 = 0, echo_p99 = 0;
  int games = 0, lost = 0, leaked = 0, failed = 0;
  std::string first_failure;
};

// Runs one complete measurement with a directory and a server of its own, so no round sees players
// or nodes from the one before.
ROUND RUN_ROUND(const std::string& server, const std::string& zorvane, const fs::path& sample, int count,
                int seconds) {
  char tmpl[] = "/tmp/zvserverbench-XXXXXX";
  if (!mkdtemp(tmpl)) DIE("cannot make a scratch directory");
  fs::path dir = tmpl;
  fs::path game = dir / "game";
  fs::create_directory(game);
  for (const char* f : {"Zorvane.Cfg", "LOGOFF"}) fs::copy_file(sample / f, game / f);
  auto cfg = LINES_OF(SLURP(game / "Zorvane.Cfg"));
  if (cfg.size() < 5) DIE("the sample Zorvane.Cfg is short");
  cfg[4] = "99";  // as many games a day as the round can play
  SPIT(game / "Zorvane.Cfg", e2e::crlf_lines(cfg));
  // The same day as CLOCK, 2026-12-22, in year, month, day order; change the two together.
  SPIT(game / "Zorvane.dte", e2e::crlf_lines({"26", "12", "22"}));
  // Ten empty places of three lines each: name, points, games. The comparison at the end reads the
  // file back in the same order.
  std::vector<std::string> table;
  for (int i = 0; i < 10; ++i)
    for (const char* f : {"NOBODY YET", "0", "0"}) table.push_back(f);
  SPIT(game / "Zorvane.ply", e2e::crlf_lines(table));
  SPIT(game / "DOOR.CFG", e2e::crlf_lines({"INTERRUPT DRIVEN"}));
  std::string boards;
  for (const BOARD_DEF& b : BOARDS) boards += std::string(b.tag) + " " + b.secret + "\n";
  SPIT(dir / "boards", boards);
  // The file holds the boards' secrets, so only its owner may read it.
  chmod((dir / "boards").c_str(), 0600);

  fs::path log = dir / "server.log";
  std::string nodes = std::to_string(std::max(count, 1));
  pid_t pid = fork();
  if (pid < 0) DIE("fork failed");
  if (pid == 0) {
    // Close-on-exec applies to this descriptor but not to its copy on 2, so the server's error
    // output still reaches the log after execve().
    int l = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(l, 2);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    setsid();
    std::string g = game.string(), b = (dir / "boards").string();
    std::vector<const char*> argv = {server.c_str(), "--game", g.c_str(), "--boards", b.c_str(), "--door",
                                     zorvane.c_str(), "--listen", "127.0.0.1:0", "--nodes", nodes.c_str(),
                                     "--per-address", "0/0"};
    if (geteuid() == 0) argv.push_back("--allow-root");
    argv.push_back(nullptr);
    std::string path = "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    std::string clock = std::string("DOS_CLOCK=") + CLOCK;
    // The server gets just these three variables, so settings in the tester's own environment
    // cannot change the result.
    const char* envp[] = {path.c_str(), "HOME=/tmp", clock.c_str(), nullptr};
    execve(argv[0], const_cast<char**>(argv.data()), const_cast<char**>(envp));
    // Reached only if execve() fails. _exit() skips the exit handlers and buffers inherited from
    // the parent, which would otherwise print pending output twice.
    _exit(127);
  }
  int port = 0;
  // Port 0 lets the system choose a free port, so the real one is read from the log. The comma in
  // the pattern makes sure the whole number has been written before it is taken.
  std::regex listening("listening for rlogin on 127\\.0\\.0\\.1:([0-9]+),");
  // Up to 1,000 tries 10 ms apart, about ten seconds.
  for (int i = 0; i < 1000 && port == 0; ++i) {
    std::smatch m;
    std::string l = SLURP(log);
    if (std::regex_search(l, m, listening)) port = std::stoi(m[1]);
    else usleep(10000);
  }
  if (port == 0) DIE("the server did not start: " + SLURP(log));

  std::vector<std::string> names = CALLER_NAMES();
  std::vector<CALLER> callers(static_cast<size_t>(count));
  // Three callers in a row share a name on different boards: k = 0, 1, 2 are Ann Able on SYN, MYS
  // and ENI, and k = 3 is Bob Able on SYN. Name and board together stay unique up to 90 * 3 = 270
  // callers.
  for (int k = 0; k < count; ++k) {
    callers[size_t(k)].number = k + 1;
    callers[size_t(k)].board = &BOARDS[k % 3];
    callers[size_t(k)].name = names[size_t(k / 3) % names.size()];
  }
  std::atomic<bool> playing{true};
  // A minute beyond the playing time lets callers finish the game they are in and leave by the
  // menu.
  int64_t give_up_at = NOW_NS() + int64_t(seconds + 60) * 1000000000;
  std::vector<std::thread> threads;
  // Each thread keeps a reference into the vector, which therefore must not grow while they run.
  for (CALLER& c : callers) threads.emplace_back(RUN_CALLER, std::ref(c), port, std::cref(playing), give_up_at);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  playing = false;
  for (auto& t : threads) t.join();

  // Every call's end in the log, then the server stopped.
  ROUND r;
  r.callers = count;
  for (int i = 0; i < 3000; ++i) {
    std::string l = SLURP(log);
    int ends = 0;
    for (size_t p = l.find("\nend "); p != std::string::npos; p = l.find("\nend ", p + 1)) ++ends;
    // the first line has no newline before it, but it is never an end
    if (ends >= count) break;
    usleep(10000);
  }
  std::string l = SLURP(log);
  int ends = 0, starts = 0;
  for (size_t p = l.find(" end from="); p != std::string::npos; p = l.find(" end from=", p + 1)) ++ends;
  for (size_t p = l.find(" call from="); p != std::string::npos; p = l.find(" call from=", p + 1)) ++starts;
  for (int n = 1; n <= std::max(count, 1); ++n) {
    fs::path nd = game / "nodes" / std::to_string(n);
    int fd = open((nd / "node.lck").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // A lock that can be taken is free, and close() gives it back. This has to come before the
      // server is stopped, because a process that exits drops its locks and a leak would no longer
      // show.
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) ++r.leaked;
      close(fd);
    }
    if (fs::exists(nd / "DOOR32.SYS")) ++r.leaked;
  }
  r.leaked += starts - ends;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);

  // The table against what each caller won.
  std::map<std::string, std::pair<int, int>> ply;
  auto lines = LINES_OF(SLURP(game / "Zorvane.ply"));
  for (size_t i = 0; i + 2 < lines.size(); i += 3) ply[lines[i]] = {std::atoi(lines[i + 1].c_str()), std::atoi(lines[i + 2].c_str())};
  std::vector<double> first, echo;
  for (CALLER& c : callers) {
    std::string entry = c.name + " (" + c.board->tag + ")";
    for (char& ch : entry) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    r.games += c.games;
    // A player missing from the table reads as {0, 0}, which can't match a caller with a finished
    // game, so he counts as lost too.
    if (c.games > 0 && ply[entry] != std::make_pair(c.points, c.games)) ++r.lost;
    if (!c.failure.empty()) {
      ++r.failed;
      if (r.first_failure.empty()) r.first_failure = entry + ": " + c.failure;
    }
    if (c.first_byte_ms >= 0) first.push_back(c.first_byte_ms);
    echo.insert(echo.end(), c.echo_us.begin(), c.echo_us.end());
  }
  r.first_p50 = PERCENTILE(first, 0.5);
  r.first_p99 = PERCENTILE(first, 0.99);
  r.echo_p50 = PERCENTILE(echo, 0.5) / 1000.0;
  r.echo_p99 = PERCENTILE(echo, 0.99) / 1000.0;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, zorvane, sample;
  int seconds = 20;
  std::vector<int> counts = {1, 64};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      // next() advances the loop's own i, so the value is not taken for an option afterwards.
      if (i + 1 >= argc) DIE(a + " needs a value");
      return argv[++i];
    };
    if (a == "--server") server = next();
    else if (a == "--zorvane") zorvane = next();
    else if (a == "--sample") sample = next();
    else if (a == "--seconds") seconds = std::atoi(next().c_str());
    else if (a == "--callers") {
      counts.clear();
      std::string v = next();
      // "1,64" gives 1 from positions 0 to 1, then 64 from position 2 to the end.
      for (size_t p = 0; p < v.size();) {
        size_t e = v.find(',', p);
        if (e == std::string::npos) e = v.size();
        counts.push_back(std::atoi(v.substr(p, e - p).c_str()));
        p = e + 1;
      }
    } else DIE("unknown option " + a);
  }
  if (server.empty() || zorvane.empty() || sample.empty()) DIE("--server, --zorvane and --sample are needed");
  // Absolute paths still hold in a process that works from another directory.
  server = fs::absolute(server).string();
  zorvane = fs::absolute(zorvane).string();
  // Writing to a line the door has closed must fail in write(), where key() can report it, and not
  // end the whole benchmark. An ignored signal stays ignored across execve(), so the server starts
  // with this setting as well.
  signal(SIGPIPE, SIG_IGN);

  std::printf("Door server: rlogin callers from 3 boards on one game directory, %d s of play at a human pace\n",
              seconds);
  std::printf("%8s %16s %16s %14s %14s %6s %6s %7s %7s\n", "callers", "accept>1st p50", "accept>1st p99",
              "key>echo p50", "key>echo p99", "games", "lost", "leaked", "failed");
  for (int n : counts) {
    ROUND r = RUN_ROUND(server, zorvane, sample, n, seconds);
    std::printf("%8d %13.1f ms %13.1f ms %11.2f ms %11.2f ms %6d %6d %7d %7d\n", r.callers, r.first_p50, r.first_p99,
                r.echo_p50, r.echo_p99, r.games, r.lost, r.leaked, r.failed);
    if (!r.first_failure.empty()) std::printf("         first failure: %s\n", r.first_failure.c_str());
    // Shows each round as it ends, even when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  std::printf("Goals: 0 results lost, 0 nodes leaked; key > echo p99 at 64 callers within a few times that at 1\n");
  return 0;
}
