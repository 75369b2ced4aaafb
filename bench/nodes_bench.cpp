// Many nodes on one machine: N real doors started at once on one shared game directory, each
// with a scripted caller on a socket who plays whole 4-digit games at a human pace (a key
// every 150-250 ms) until the round's time is up, then leaves at the menu.
//
//   bench_nodes --zorvane PATH [--floor PATH] --sample DIR [--seconds S] [--nodes 1,16,64,256]
//
// Per N: key -> echo over all nodes (p50, p99), the doors' CPU per game, the proportional set
// size per node with its anonymous and file-backed parts (and, with --floor, that of N bare C
// doors of the same shape, bench/floor_door.c, at once), the longest wait at a game's end for its result (the player-file lock and
// the writes), games finished, and results lost: the player file at the end against what each
// caller won. The callers' names come from 90 names, so the 100-player table never fills;
// with more than 90 nodes one name is on several nodes at once. Exit code 0 even when a goal
// is missed (a measurement, not a test).
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tests/e2e/node_builder.h"
#include "tests/e2e/solver.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// The clock every door runs on: a day with no daily reset due, the callers logged on at 13:55.
const char* CLOCK = "2026-12-22 14:00:00";
const int LOGON_MINUTES = 14 * 60 - 5;

// 90 callers (the table holds 100 players).
std::vector<std::string> CALLER_NAMES() {
  const char* first[] = {"ANN", "BOB", "CARL", "DANA", "EVE", "FRED", "GINA", "HAL", "IDA", "JON"};
  const char* last[] = {"ABLE", "BAKER", "CROSS", "DOYLE", "EVANS", "FORD", "GRANT", "HOLT", "IVES"};
  std::vector<std::string> v;
  for (const char* l : last)
    for (const char* f : first) v.push_back(std::string(f) + " " + l);
  return v;
}

// ---------------------------------------------------------------- one node and its caller

struct NODE {
  int number = 0;
  std::string name;
  pid_t pid = -1;
  int fd = -1;
  enum STATE { INTRO, MENU, BOARD, DIGIT, QUITTING, DONE, FAILED } state = INTRO;
  std::string out;            // what the door sent since the caller's last key
  int64_t due_at = -1;        // when the next key goes (-1: waiting for the door)
  char key = 0;
  STATE after = INTRO;        // the state once the key is sent
  int64_t sent_at = -1;
  bool echo_due = false;
  std::unique_ptr<e2e::Solver> solver;
  std::string guess;
  int digit = 0, row = 0;
  int64_t last_digit_at = -1;
  int games = 0, points = 0;
  std::string failure;
  bool hung_up = false;
  // the door's end, filled in by the reaper
  int exit_code = -1;
  double cpu_s = 0;
};

struct SHARED {
  std::atomic<bool> playing{true};   // new games may start
  int64_t jitter_seed = 20261224;
};

struct WORKER_STATS {
  std::vector<double> echo_us;
  std::vector<double> game_end_ms;
};

// The caller's next key, sent after a human's pause.
void SCHEDULE(NODE& n, std::mt19937& rng, char key, NODE::STATE after) {
  std::uniform_int_distribution<int> pause(150, 250);
  n.due_at = NOW_NS() + int64_t(pause(rng)) * 1000000;
  n.key = key;
  n.after = after;
}

void NEXT_GUESS(NODE& n) {
  n.guess = n.solver->candidates() == 0 ? std::string("1111") : n.solver->next_guess();
  n.digit = 0;
}

// What the caller does with the door's output so far.
void REACT(NODE& n, int64_t now, std::mt19937& rng, const SHARED& sh, WORKER_STATS& st) {
  if (n.due_at >= 0) return;   // a key is on its way already
  switch (n.state) {
    case NODE::INTRO:
      if (ENDS_WITH(n.out, PROMPT_ANY_KEY)) SCHEDULE(n, rng, 'x', NODE::MENU);
      break;
    case NODE::MENU:
      if (ENDS_WITH(n.out, PROMPT_MENU)) {
        if (sh.playing.load()) SCHEDULE(n, rng, '4', NODE::BOARD);
        else SCHEDULE(n, rng, 'q', NODE::QUITTING);
      }
      break;
    case NODE::BOARD:
      if (ENDS_WITH(n.out, PROMPT_GAME)) {
        n.solver = std::make_unique<e2e::Solver>(4, uint32_t(n.number * 7919 + n.games));
        n.row = 0;
        NEXT_GUESS(n);
        SCHEDULE(n, rng, n.guess[0], NODE::DIGIT);
      }
      break;
    case NODE::DIGIT: {
      if (!ENDS_WITH(n.out, PROMPT_GAME)) break;
      if (n.digit < 3) {
        ++n.digit;
        SCHEDULE(n, rng, n.guess[size_t(n.digit)], NODE::DIGIT);
        break;
      }
      int screen_row = 6 + n.row;
      int numbers = SHOWN_COUNT(n.out, screen_row, 34), positions = SHOWN_COUNT(n.out, screen_row, 55);
      if (numbers < 0 || positions < 0) break;   // the row's counts are still on their way
      if (n.out.find("Press a key") != std::string::npos) {
        // the game's end: won in this row, or lost after the last
        if (positions == 4) n.points += 17 - screen_row;   // 1 + rows left below + the level's 2
        ++n.games;
        st.game_end_ms.push_back(double(now - n.last_digit_at) / 1e6);
        SCHEDULE(n, rng, ' ', NODE::MENU);
        break;
      }
      if (screen_row >= 14) {
        n.state = NODE::FAILED;
        n.failure = "no result after the last row";
        break;
      }
      n.solver->feedback(n.guess, e2e::Counts{numbers, positions});
      ++n.row;
      NEXT_GUESS(n);
      SCHEDULE(n, rng, n.guess[0], NODE::DIGIT);
      break;
    }
    case NODE::QUITTING:
    case NODE::DONE:
    case NODE::FAILED:
      break;
  }
}

void SEND_DUE(NODE& n, int64_t now) {
  if (n.due_at < 0 || now < n.due_at) return;
  n.out.clear();
  n.sent_at = NOW_NS();
  if (write(n.fd, &n.key, 1) != 1) {
    n.state = NODE::FAILED;
    n.failure = "the line closed";
    return;
  }
  n.echo_due = n.key >= '1' && n.key <= '9';
  if (n.echo_due && n.after == NODE::DIGIT && n.digit == 3) n.last_digit_at = n.sent_at;
  n.due_at = -1;
  n.state = n.after;
}

// One thread's callers: an epoll over their sockets, each key at its time.
void RUN_CALLERS(std::vector<NODE*> nodes, SHARED* sh, WORKER_STATS* st, int64_t give_up_at) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) DIE("epoll_create1 failed");
  for (NODE* n : nodes) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = n;
    epoll_ctl(ep, EPOLL_CTL_ADD, n->fd, &ev);
  }
  std::mt19937 rng(uint32_t(sh->jitter_seed + nodes.front()->number));
  size_t open = nodes.size();
  std::vector<epoll_event> evs(nodes.size());
  char buf[16384];
  while (open > 0) {
    int64_t now = NOW_NS();
    if (now > give_up_at) break;
    int64_t next = give_up_at;
    for (NODE* n : nodes) {
      if (n->state == NODE::DONE || n->state == NODE::FAILED) continue;
      SEND_DUE(*n, now);
      if (n->due_at >= 0) next = std::min(next, n->due_at);
    }
    int64_t wait_ns = std::max<int64_t>(0, next - NOW_NS());
    timespec ts{time_t(wait_ns / 1000000000), long(wait_ns % 1000000000)};
    int k = epoll_pwait2(ep, evs.data(), int(evs.size()), &ts, nullptr);
    if (k < 0 && errno == ENOSYS) k = epoll_wait(ep, evs.data(), int(evs.size()), int(wait_ns / 1000000));
    for (int i = 0; i < k; ++i) {
      NODE& n = *static_cast<NODE*>(evs[size_t(i)].data.ptr);
      ssize_t r = read(n.fd, buf, sizeof buf);
      int64_t t = NOW_NS();
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        epoll_ctl(ep, EPOLL_CTL_DEL, n.fd, nullptr);
        if (n.state == NODE::QUITTING) {
          n.state = NODE::DONE;
        } else if (n.state != NODE::FAILED) {
          n.state = NODE::FAILED;
          n.failure = "the door closed the line";
        }
        --open;
        continue;
      }
      if (n.echo_due) {
        st->echo_us.push_back(double(t - n.sent_at) / 1000.0);
        n.echo_due = false;
      }
      n.out.append(buf, size_t(r));
      REACT(n, t, rng, *sh, *st);
    }
    for (NODE* n : nodes)
      if (n->state == NODE::FAILED && !n->hung_up) {
        // the caller hangs up, so the door ends
        epoll_ctl(ep, EPOLL_CTL_DEL, n->fd, nullptr);
        shutdown(n->fd, SHUT_RDWR);
        n->hung_up = true;
      }
    open = 0;
    for (NODE* n : nodes)
      if (n->state != NODE::DONE && n->state != NODE::FAILED) ++open;
  }
  close(ep);
}

// ---------------------------------------------------------------- the game directory

struct GAME_DIR {
  fs::path dir;
  std::vector<NODE> nodes;
};

void MAKE_GAME_DIR(GAME_DIR& g, const fs::path& sample, int count, const std::vector<std::string>& names) {
  char tmpl[] = "/tmp/zvnodes-XXXXXX";
  if (!mkdtemp(tmpl)) DIE("cannot make a scratch directory");
  g.dir = tmpl;
  for (const char* f : {"Zorvane.Cfg", "LOGOFF"}) fs::copy_file(sample / f, g.dir / f);
  // as many games a day as the round can play
  auto cfg = LINES_OF(SLURP(g.dir / "Zorvane.Cfg"));
  if (cfg.size() < 5) DIE("the sample Zorvane.Cfg is short");
  cfg[4] = "99";
  SPIT(g.dir / "Zorvane.Cfg", e2e::crlf_lines(cfg));
  SPIT(g.dir / "Zorvane.dte", e2e::crlf_lines({"26", "12", "22"}));
  std::vector<std::string> table;
  for (int i = 0; i < 10; ++i)
    for (const char* f : {"NOBODY YET", "0", "0"}) table.push_back(f);
  SPIT(g.dir / "Zorvane.ply", e2e::crlf_lines(table));
  SPIT(g.dir / "DOOR.CFG", e2e::crlf_lines({"INTERRUPT DRIVEN"}));
  g.nodes.resize(size_t(count));
  for (int k = 1; k <= count; ++k) {
    NODE& n = g.nodes[size_t(k - 1)];
    n.number = k;
    n.name = names[size_t(k - 1) % names.size()];
    char sub[16];
    std::snprintf(sub, sizeof sub, "N%03d", k);
    fs::create_directory(g.dir / sub);
    e2e::PcbDat dat;
    dat.line[29] = std::string("C:\\") + sub + "\\USERS";
    dat.line[30] = std::string("C:\\") + sub + "\\CALLER";
    SPIT(g.dir / sub / "PCBOARD.DAT", dat.bytes());
    PCB_SYS_REC sys = e2e::pcboard_sys(n.name, LOGON_MINUTES, 60);
    sys.SNODENUM = int16_t(k);
    SPIT(g.dir / sub / "PCBOARD.SYS", e2e::bytes_of(sys));
    SPIT(g.dir / sub / "USERS", e2e::bytes_of(e2e::user_rec("SYSOP", "Springfield, OR", 110, 400)) +
                                    e2e::bytes_of(e2e::user_rec(n.name, "Riverside, CA", 20, 37)));
  }
}

// In a child just forked: LINE as descriptor 3, standard I/O on /dev/null, nothing else
// open, in DIR (when given), a session of its own; then ARGV.
[[noreturn]] void EXEC_AS_DOOR(int line, const char* dir, const char* const argv[], const char* const envp[]) {
  dup2(line, 3);
  fcntl(3, F_SETFD, 0);
  int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 1);
  dup2(devnull, 2);
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  if (dir && chdir(dir) != 0) _exit(126);
  setsid();
  execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
  _exit(127);
}

// Starts a node's door as a BBS does: the caller's socket as descriptor 3, stdio on /dev/null.
void START_DOOR(NODE& n, const std::string& zorvane, const fs::path& dir) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) DIE("socketpair failed");
  char sub[16];
  std::snprintf(sub, sizeof sub, "C:\\N%03d", n.number);
  std::string env_c = "DOS_DRIVE_C=" + dir.string(), env_clock = std::string("DOS_CLOCK=") + CLOCK;
  std::string path = "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  const char* argv[] = {zorvane.c_str(), "DOOR.CFG", sub, nullptr};
  const char* envp[] = {path.c_str(), "HOME=/tmp", "DOS_COM1=fd:3", "DOS_CONSOLE=none",
                        env_c.c_str(), env_clock.c_str(), nullptr};
  pid_t pid = fork();
  if (pid < 0) DIE("fork failed");
  if (pid == 0) EXEC_AS_DOOR(sv[0], dir.c_str(), argv, envp);
  close(sv[0]);
  n.pid = pid;
  n.fd = sv[1];
}

// Proportional set size of a process, in KB (smaps_rollup), with its anonymous and
// file-backed parts; -1 where the process is gone.
struct PSS_SPLIT {
  long pss = -1, anon = -1, file = -1;
};

PSS_SPLIT PSS_OF(pid_t pid) {
  std::string s = SLURP("/proc/" + std::to_string(pid) + "/smaps_rollup");
  auto field = [&](const char* key) {
    size_t p = s.find("\n" + std::string(key) + ":");
    return p == std::string::npos ? -1L : std::strtol(s.c_str() + p + std::strlen(key) + 2, nullptr, 10);
  };
  return {field("Pss"), field("Pss_Anon"), field("Pss_File")};
}

// The mean split over PIDS that could be read.
struct PSS_MEAN {
  double pss = 0, anon = 0, file = 0;
};

PSS_MEAN MEAN_PSS(const std::vector<pid_t>& pids) {
  PSS_MEAN m;
  int n = 0;
  for (pid_t pid : pids) {
    PSS_SPLIT k = PSS_OF(pid);
    if (k.pss <= 0) continue;
    m.pss += double(k.pss);
    m.anon += double(k.anon);
    m.file += double(k.file);
    ++n;
  }
  if (n) {
    m.pss /= n;
    m.anon /= n;
    m.file /= n;
  }
  return m;
}

// The floor at COUNT at once: that many bare C doors (bench/floor_door.c), each on a socket
// of its own with its screen sent, waiting in poll() for a key; their mean split.
PSS_MEAN FLOOR_PSS(const std::string& floor, int count) {
  std::vector<pid_t> pids;
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) DIE("socketpair failed");
    const char* argv[] = {floor.c_str(), nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
    pid_t pid = fork();
    if (pid < 0) DIE("fork failed");
    if (pid == 0) EXEC_AS_DOOR(sv[0], nullptr, argv, envp);
    close(sv[0]);
    pids.push_back(pid);
    fds.push_back(sv[1]);
  }
  const std::string prompt = "Press a key\x1b[0;37m";
  for (int fd : fds) {
    std::string got;
    char buf[4096];
    while (!ENDS_WITH(got, prompt)) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got.append(buf, size_t(r));
    }
  }
  PSS_MEAN m = MEAN_PSS(pids);
  for (int fd : fds) close(fd);   // the line's end ends each
  for (pid_t pid : pids) {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  return m;
}

struct ROUND {
  int n = 0;
  size_t echoes = 0;
  double echo_p50_us = 0, echo_p99_us = 0, echo_max_us = 0;
  double cpu_per_game_ms = 0;
  double pss_kb = 0, pss_anon_kb = 0, pss_file_kb = 0;
  PSS_MEAN floor;   // the bare C doors at the same count
  double game_end_max_ms = 0, game_end_p50_ms = 0;
  int games = 0, lost = 0, failed = 0;
  long points = 0, points_in_file = 0;
  double seconds = 0;
  std::string note;
};

ROUND RUN_ROUND(const std::string& zorvane, const fs::path& sample, int count, int seconds,
                int threads, const std::vector<std::string>& names) {
  ROUND res;
  res.n = count;
  GAME_DIR g;
  MAKE_GAME_DIR(g, sample, count, names);
  SHARED sh;
  int64_t t0 = NOW_NS();
  for (NODE& n : g.nodes) START_DOOR(n, zorvane, g.dir);
  int64_t give_up_at = t0 + int64_t(seconds + 90) * 1000000000;
  std::vector<WORKER_STATS> stats(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    std::vector<NODE*> mine;
    for (size_t i = size_t(t); i < g.nodes.size(); i += size_t(threads)) mine.push_back(&g.nodes[i]);
    if (mine.empty()) continue;
    workers.emplace_back(RUN_CALLERS, mine, &sh, &stats[size_t(t)], give_up_at);
  }
  // halfway through, every door is in play: their proportional set sizes
  std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
  std::vector<pid_t> pids;
  for (NODE& n : g.nodes) pids.push_back(n.pid);
  PSS_MEAN pm = MEAN_PSS(pids);
  res.pss_kb = pm.pss;
  res.pss_anon_kb = pm.anon;
  res.pss_file_kb = pm.file;
  std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
  sh.playing = false;   // the callers finish their games and leave at the menu
  for (auto& w : workers) w.join();
  // the doors end once their callers have left; a door still there after that is killed
  std::map<pid_t, NODE*> by_pid;
  for (NODE& n : g.nodes) by_pid[n.pid] = &n;
  int64_t reap_until = NOW_NS() + 30000000000LL;
  size_t left = by_pid.size();
  while (left > 0) {
    int st = 0;
    rusage ru{};
    pid_t p = wait4(-1, &st, WNOHANG, &ru);
    if (p > 0) {
      auto it = by_pid.find(p);
      if (it == by_pid.end()) continue;
      NODE& n = *it->second;
      n.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      n.cpu_s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      --left;
      continue;
    }
    if (NOW_NS() > reap_until) {
      for (auto& [pid, n] : by_pid)
        if (n->exit_code < 0) kill(pid, SIGKILL);
      reap_until = NOW_NS() + 5000000000LL;
    }
    usleep(2000);
  }
  res.seconds = double(NOW_NS() - t0) / 1e9;
  for (NODE& n : g.nodes) close(n.fd);
  // what the callers won against what the player file holds
  std::map<std::string, std::pair<long, long>> won;   // name -> (points, games)
  double cpu = 0;
  for (const NODE& n : g.nodes) {
    auto& w = won[n.name];
    w.first += n.points;
    w.second += n.games;
    res.games += n.games;
    res.points += n.points;
    cpu += n.cpu_s;
    if (n.state != NODE::DONE || n.exit_code != 0) {
      ++res.failed;
      if (res.note.empty())
        res.note = "node " + std::to_string(n.number) + ": " + (n.failure.empty() ? "exit " + std::to_string(n.exit_code) : n.failure);
    }
  }
  auto lines = LINES_OF(SLURP(g.dir / "Zorvane.ply"));
  std::map<std::string, std::pair<long, long>> in_file;
  for (size_t i = 0; i + 2 < lines.size(); i += 3)
    in_file[lines[i]] = {std::atol(lines[i + 1].c_str()), std::atol(lines[i + 2].c_str())};
  for (const auto& [name, w] : won) {
    auto it = in_file.find(name);
    long pts = it == in_file.end() ? 0 : it->second.first, games = it == in_file.end() ? 0 : it->second.second;
    res.points_in_file += pts;
    if (pts != w.first || games != w.second) res.lost += int(std::max(1L, w.second - games));
  }
  WORKER_STATS all;
  for (auto& s : stats) {
    all.echo_us.insert(all.echo_us.end(), s.echo_us.begin(), s.echo_us.end());
    all.game_end_ms.insert(all.game_end_ms.end(), s.game_end_ms.begin(), s.game_end_ms.end());
  }
  res.echoes = all.echo_us.size();
  res.echo_p50_us = PERCENTILE(all.echo_us, 0.50);
  res.echo_p99_us = PERCENTILE(all.echo_us, 0.99);
  res.echo_max_us = all.echo_us.empty() ? 0 : all.echo_us.back();
  res.game_end_p50_ms = PERCENTILE(all.game_end_ms, 0.50);
  res.game_end_max_ms = all.game_end_ms.empty() ? 0 : all.game_end_ms.back();
  res.cpu_per_game_ms = res.games ? cpu * 1000.0 / res.games : 0;
  std::error_code ec;
  fs::remove_all(g.dir, ec);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  std::string zorvane, floor;
  fs::path sample;
  int seconds = 25;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) DIE("missing value after " + a);
      return argv[++i];
    };
    if (a == "--zorvane") zorvane = next();
    else if (a == "--sample") sample = next();
    else if (a == "--floor") floor = next();
    else if (a == "--seconds") seconds = std::max(4, std::atoi(next().c_str()));
    else if (a == "--nodes") {
      std::string v = next();
      for (size_t p = 0; p < v.size();) {
        size_t q = v.find(',', p);
        if (q == std::string::npos) q = v.size();
        counts.push_back(std::max(1, std::atoi(v.substr(p, q - p).c_str())));
        p = q + 1;
      }
    } else DIE("usage: bench_nodes --zorvane PATH [--floor PATH] --sample DIR [--seconds S] [--nodes 1,16,64,256]");
  }
  if (zorvane.empty() || sample.empty()) DIE("--zorvane and --sample are needed");
  // Each door runs in its own node directory: paths given from here must still name the same.
  std::error_code ec;
  zorvane = fs::absolute(zorvane, ec).string();
  if (!floor.empty()) floor = fs::absolute(floor, ec).string();
  sample = fs::absolute(sample, ec);
  if (!fs::exists(zorvane) || !fs::is_directory(sample)) DIE("no door at --zorvane or no directory at --sample");
  signal(SIGPIPE, SIG_IGN);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  std::string scaled;
  if (counts.empty()) {
    if (cpus >= 4) {
      counts = {1, 16, 64, 256};
    } else {
      counts = {1, 8, 32, 64};
      scaled = " (scaled down from 1, 16, 64, 256 nodes: this machine has " + std::to_string(cpus) + " CPUs)";
    }
  }
  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  int most = *std::max_element(counts.begin(), counts.end());
  if (nofile.rlim_cur < rlim_t(most + 64)) {
    nofile.rlim_cur = std::min<rlim_t>(nofile.rlim_max, rlim_t(most + 64));
    setrlimit(RLIMIT_NOFILE, &nofile);
  }
  // A caller thread busy with its solver holds up the echoes of every other caller it serves,
  // and that wait is the benchmark's, not the door's: a thread per CPU (at 256 nodes on 15
  // CPUs, four threads put the p99 at 6.5 ms, twelve at 0.4 ms against 0.46 ms for one node).
  int threads = int(std::max(1L, std::min(16L, cpus)));
  auto load = [] {
    std::string l = SLURP("/proc/loadavg");
    return l.substr(0, l.find(' '));
  };
  std::printf("bench_nodes: %ld CPUs, %d caller threads, rounds of %d s, 4-digit games, a key every 150-250 ms%s; "
              "load average %s\n",
              cpus, threads, seconds, scaled.c_str(), load().c_str());
  std::fflush(stdout);
  auto names = CALLER_NAMES();
  std::vector<ROUND> rounds;
  for (int n : counts) {
    rounds.push_back(RUN_ROUND(zorvane, sample, n, seconds, std::min(threads, n), names));
    if (!floor.empty()) rounds.back().floor = FLOOR_PSS(floor, n);
    const ROUND& r = rounds.back();
    std::printf("  %3d nodes: %d games, %zu echoes, %d results lost, %.0f s%s%s\n", n, r.games, r.echoes, r.lost,
                r.seconds, r.failed ? (", " + std::to_string(r.failed) + " nodes failed: ").c_str() : "",
                r.note.c_str());
    std::fflush(stdout);
  }
  std::printf("\n| nodes | games | key->echo p50 | p99 | max | CPU per game | PSS per node (anon / file) | bare C door, PSS (anon / file) | game end -> result, p50 / longest | results lost | points won / in file |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const ROUND& r : rounds)
    std::printf("| %d | %d | %.0f us | %.0f us | %.1f ms | %.1f ms | %.0f KB (%.0f / %.0f) | %s | %.1f / %.1f ms | %d | %ld / %ld |\n",
                r.n, r.games, r.echo_p50_us, r.echo_p99_us, r.echo_max_us / 1000.0, r.cpu_per_game_ms, r.pss_kb,
                r.pss_anon_kb, r.pss_file_kb,
                r.floor.pss > 0 ? (std::to_string(long(r.floor.pss + 0.5)) + " KB (" + std::to_string(long(r.floor.anon + 0.5)) +
                                   " / " + std::to_string(long(r.floor.file + 0.5)) + ")").c_str()
                                : "-",
                r.game_end_p50_ms, r.game_end_max_ms, r.lost, r.points, r.points_in_file);
  const ROUND& one = rounds.front();
  const ROUND& big = rounds.back();
  int lost = 0;
  for (const ROUND& r : rounds) lost += r.lost + r.failed;
  std::printf("\ngoals: results lost at every N: %d (goal 0) %s\n", lost, lost == 0 ? "met" : "MISSED");
  std::printf("       p99 key->echo at %d nodes: %.2f ms (goal <= 5 ms) %s; %.2fx the p99 at %d node (goal <= 3x) %s\n",
              big.n, big.echo_p99_us / 1000.0, big.echo_p99_us <= 5000 ? "met" : "MISSED",
              one.echo_p99_us > 0 ? big.echo_p99_us / one.echo_p99_us : 0, one.n,
              big.echo_p99_us <= 3 * one.echo_p99_us ? "met" : "MISSED");
  std::printf("       PSS per node at %d nodes: %.0f KB, at %d node %.0f KB (goal: no more) %s\n", big.n, big.pss_kb,
              one.n, one.pss_kb, big.pss_kb <= one.pss_kb ? "met" : "MISSED");
  // what a board pays per node, against the C door of the same shape the goals came from
  for (const ROUND& r : rounds) {
    double goal = r.n == 1 ? 278 : r.n <= 16 ? 143 : 133;
    std::printf("       PSS per node at %d node%s: %.0f KB, %.2fx the bare C door's %.0f KB (goal <= %.0f KB) %s\n", r.n,
                r.n == 1 ? "" : "s", r.pss_kb, r.floor.pss > 0 ? r.pss_kb / r.floor.pss : 0, r.floor.pss, goal,
                r.pss_kb > 0 && r.pss_kb <= goal ? "met" : "MISSED");
  }
  std::printf("       the longest game end -> result includes the wait for the player file's lock\n");
  std::printf("       load average at the end %s\n", load().c_str());
  return 0;
}
