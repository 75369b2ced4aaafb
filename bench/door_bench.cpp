// The door against the physical limit, side by side in one run: the real zorvane started as a
// BBS starts it (caller's socket as descriptor 3), a caller on the other end, and for each
// figure the bare yardstick measured on the same machine in the same run.
//
//   bench_door --zorvane PATH --onebyte PATH [--floor PATH] --sample DIR [--idle-seconds N]
//              [--held-seconds N] [--keys N] [--no-callgrind]
//              [--only echo,screens,strace,startup,memory,pss,idle,held,flood,hangup,callgrind]
//
// Figures: idle CPU at the menu (headless, and with a sysop terminal watching), CPU of a door
// whose caller stops reading or holds Ctrl-S (each driver), key to echo,
// screen throughput and write() calls per screen, the time and CPU from a hang-up to the exit
// (socket and pty, telnet or not, each driver, and SIGHUP), start-up to the first byte, peak memory and
// instructions (callgrind) of the short session (start, the opening screens, one scored row,
// quit) and of a whole 4-digit game, each against the 1-byte writer; with --floor, the
// proportional set of the door alone and the instructions per byte sent, against a bare C door
// of the same shape (bench/floor_door.c). Prints a table, then where the resident memory lies; the exit code is 0 even when a goal is missed (this is a
// measurement, not a test).
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "door/doorstate.h"
#include "door/startup.h"
#include "game/allowance.h"
#include "game/engine.h"
#include "terminal/ansicolr.h"
#include "terminal/output.h"
#include "game/gamecfg.h"
#include "game/gameflow.h"
#include "game/players.h"
#include "game/screens.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/serial/comports.h"
#include "support/tools.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"

namespace fs = std::filesystem;

// Every C++ allocation of this program is counted, so the serial path can be shown to make none.
// (A replaced operator new on top of malloc is what g++ 12 mistakes for a mismatched pair.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static uint64_t g_allocations = 0;
static bool g_trap_allocations = false;
void* operator new(size_t n) {
  ++g_allocations;
  if (g_trap_allocations && getenv("ZV_BENCH_TRAP")) {
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
    std::abort();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  std::abort();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace bench;

// ---------------------------------------------------------------- time and small helpers

double MEDIAN(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool WRITE_ALL(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads exactly N bytes (blocking); false at EOF or error.
bool READ_EXACT(int fd, std::string* into, size_t n) {
  char buf[65536];
  while (n) {
    ssize_t r = read(fd, buf, std::min(n, sizeof buf));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (into) into->append(buf, size_t(r));
    n -= size_t(r);
  }
  return true;
}


// ---------------------------------------------------------------- the node directory

// A scratch copy of the sample node, with a drop file of a caller who has just logged on.
// RESTORE puts the node's files back as they were, so each run of the door starts alike.
struct NODE {
  fs::path dir;
  std::map<std::string, std::string> files;

  void create(const fs::path& sample) {
    char tmpl[] = "/tmp/zvbench-XXXXXX";
    if (!mkdtemp(tmpl)) DIE("cannot make a scratch directory");
    dir = tmpl;
    for (const auto& e : fs::directory_iterator(sample))
      if (e.is_regular_file() && e.path().filename() != "make-sample.sh")
        fs::copy_file(e.path(), dir / e.path().filename());
    std::string cmd = "'" + (sample / "make-sample.sh").string() + "' --sys '" + dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) DIE("make-sample.sh --sys failed");
    snapshot();
  }
  // A call that only gets as far as the first screen, so the day's first-run reset of the
  // player file is behind and the runs measured start as every later call of the day does.
  void after_first_call(const std::string& zorvane);
  void snapshot() {
    files.clear();
    for (const auto& e : fs::directory_iterator(dir))
      files[e.path().filename().string()] = SLURP(e.path());
  }
  // Files the door made itself (its lock file, say) stay, as they would on a BBS node; only
  // what changed is written back.
  void restore() const {
    for (const auto& [name, bytes] : files)
      if (SLURP(dir / name) != bytes) SPIT(dir / name, bytes);
  }
  void remove() const {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// ---------------------------------------------------------------- processes

// A child that asked to be traced stands stopped after its exec: from here on it stops only
// at its exit (and for signals). NOT_STARTED is what to say when it never got there.
void TRACE_TO_EXIT(pid_t pid, const char* not_started) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) DIE(not_started);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
}

// Starts ARGV in DIR as a BBS starts a door: a clean environment plus ENV, the caller's socket
// as descriptor 3, standard input and output on /dev/null, a session of its own.
// With TRACE_EXIT the child is traced only so that it stops at its exit (see REAP_MEASURED).
pid_t SPAWN(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& dir, int line_fd, int stderr_fd = -1, bool trace_exit = false) {
  std::vector<std::string> envs = {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                   "HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "/tmp")};
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> a = C_STRINGS(argv), e = C_STRINGS(envs);
  pid_t pid = fork();
  if (pid < 0) DIE("fork failed");
  if (pid == 0) {
    if (line_fd >= 0) {
      if (line_fd != 3) {
        dup2(line_fd, 3);
        close(line_fd);
      }
      fcntl(3, F_SETFD, 0);
    }
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(stderr_fd >= 0 ? stderr_fd : devnull, 2);
    for (int fd = 4; fd < 256; ++fd) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setsid();
    if (trace_exit) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  if (trace_exit) TRACE_TO_EXIT(pid, "a traced child did not start");
  return pid;
}

// What a process held at its exit: its peak resident set (VmHWM, the process's own: wait4's
// ru_maxrss would also count the pages of this benchmark that fork copied before the exec)
// and its resident pages by kind of mapping (smaps), read while it stands at the exit.
struct MEMORY {
  long hwm_kb = -1;
  std::vector<std::pair<std::string, long>> parts;   // kind of mapping, resident KB
  std::string rollup;        // smaps_rollup at the exit: the proportional set and its split
  int64_t cpu_ns = -1;       // CPU time up to the exit
  int exit_code = -1;
};

int64_t CPU_NS(pid_t pid);

std::vector<std::pair<std::string, long>> RESIDENT_PARTS(pid_t pid) {
  std::string exe;
  {
    char buf[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) exe.assign(buf, size_t(n));
  }
  static const char* kinds[] = {"program code", "program read-only data", "program data",
                                "shared libraries", "heap", "stack", "other anonymous (bss, TLS)",
                                "kernel (vdso, vvar)"};
  long kb[8] = {};
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  int kind = 6;
  while (std::getline(f, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // "start-end perms offset dev inode   path"
      std::string perms = line.substr(line.find(' ') + 1, 4);
      size_t p = line.find('/');
      size_t b = line.find('[');
      std::string path = p != std::string::npos ? line.substr(p) : b != std::string::npos ? line.substr(b) : "";
      if (!exe.empty() && path == exe) kind = perms[2] == 'x' ? 0 : perms[1] == 'w' ? 2 : 1;
      else if (path.find(".so") != std::string::npos) kind = 3;
      else if (path == "[heap]") kind = 4;
      else if (path == "[stack]") kind = 5;
      else if (path == "[vdso]" || path == "[vvar]" || path == "[vsyscall]") kind = 7;
      else kind = 6;
    } else if (line.rfind("Rss:", 0) == 0) {
      kb[kind] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  std::vector<std::pair<std::string, long>> out;
  for (int i = 0; i < 8; ++i) out.push_back({kinds[i], kb[i]});
  return out;
}

// Waits for a child started with TRACE_EXIT: at its exit stop its memory is read, signals it
// gets meanwhile are handed on. False when it is still running after TIMEOUT_MS (then killed).
bool REAP_MEASURED(pid_t pid, int timeout_ms, MEMORY& m, int drain_fd = -1) {
  int64_t end = NOW_NS() + int64_t(timeout_ms) * 1000000;
  for (;;) {
    if (drain_fd >= 0) {
      // the caller keeps reading, so the door's last output never waits for room
      char buf[4096];
      while (recv(drain_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
    }
    int st = 0;
    pid_t got = waitpid(pid, &st, WNOHANG | __WALL);
    if (got == pid && WIFSTOPPED(st)) {
      if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        std::string status = SLURP("/proc/" + std::to_string(pid) + "/status");
        size_t p = status.find("VmHWM:");
        if (p != std::string::npos) m.hwm_kb = std::strtol(status.c_str() + p + 6, nullptr, 10);
        m.parts = RESIDENT_PARTS(pid);
        m.rollup = SLURP("/proc/" + std::to_string(pid) + "/smaps_rollup");
        m.cpu_ns = CPU_NS(pid);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
      } else {
        int sig = WSTOPSIG(st);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(sig == SIGTRAP ? 0 : sig)));
      }
      continue;
    }
    if (got == pid) {
      m.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }
    if (NOW_NS() > end) {
      kill(pid, SIGKILL);
      end = NOW_NS() + 5000000000LL;
      timeout_ms = -1;
    }
    if (timeout_ms < 0 && NOW_NS() > end) return false;
    usleep(1000);
  }
}

// Waits for PID; its exit status and resource use. -1 when it is still running after TIMEOUT_MS.
int REAP(pid_t pid, int timeout_ms, rusage* ru = nullptr) {
  int64_t end = NOW_NS() + int64_t(timeout_ms) * 1000000;
  for (;;) {
    int st = 0;
    rusage r{};
    pid_t got = wait4(pid, &st, WNOHANG, &r);
    if (got == pid) {
      if (ru) *ru = r;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (NOW_NS() > end) return -1;
    usleep(2000);
  }
}

void KILL_AND_REAP(pid_t pid) {
  kill(pid, SIGKILL);
  REAP(pid, 5000);
}

std::pair<int, int> SOCKET_PAIR() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) DIE("socketpair failed");
  return {sv[0], sv[1]};
}

// CPU time the kernel charged to PID, in nanoseconds (schedstat when the kernel keeps it,
// else the tick-grained utime + stime of /proc/PID/stat).
int64_t CPU_NS(pid_t pid) {
  std::string s = SLURP("/proc/" + std::to_string(pid) + "/schedstat");
  if (!s.empty()) return std::strtoll(s.c_str(), nullptr, 10);
  std::string st = SLURP("/proc/" + std::to_string(pid) + "/stat");
  size_t p = st.rfind(')');
  if (p == std::string::npos) return -1;
  // fields after the name: state(3) ... utime(14) stime(15)
  std::vector<std::string> f;
  size_t i = p + 2;
  while (i < st.size()) {
    size_t j = st.find(' ', i);
    if (j == std::string::npos) j = st.size();
    f.push_back(st.substr(i, j - i));
    i = j + 1;
  }
  if (f.size() < 13) return -1;
  long tck = sysconf(_SC_CLK_TCK);
  return (std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) * (1000000000LL / tck);
}

// A counter line of /proc/PID/FILE ("voluntary_ctxt_switches:", "syscw:"), or -1.
int64_t PROC_COUNTER(pid_t pid, const char* file, const char* key) {
  std::string s = SLURP("/proc/" + std::to_string(pid) + "/" + file);
  size_t p = s.find(key);
  if (p == std::string::npos) return -1;
  return std::strtoll(s.c_str() + p + std::strlen(key), nullptr, 10);
}

// ---------------------------------------------------------------- the caller


struct CALLER {
  int fd = -1;
  std::string raw;        // everything received
  int64_t last_read_ns = 0;
  bool closed = false;
  size_t sent_mark = 0;   // the stream's length when the last key went

  // Reads what is there, waiting up to TIMEOUT_MS for the first byte. False on EOF/timeout.
  bool pump(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, timeout_ms);
    if (n <= 0) return false;
    char buf[65536];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) {
      closed = true;
      return false;
    }
    last_read_ns = NOW_NS();
    raw.append(buf, size_t(r));
    return true;
  }
  bool ends_with(const std::string& s) const {
    return raw.size() >= s.size() && raw.compare(raw.size() - s.size(), s.size(), s) == 0;
  }
  // Pumps until the stream ends in one of the prompts, in output that came after the last key
  // sent (the prompt the key answered does not count); which one (index), or -1.
  int wait_prompt(std::initializer_list<const std::string*> prompts, int timeout_ms) {
    int64_t end = NOW_NS() + int64_t(timeout_ms) * 1000000;
    for (;;) {
      int k = 0;
      for (const std::string* p : prompts) {
        if (raw.size() > sent_mark && ends_with(*p)) return k;
        ++k;
      }
      int64_t left = (end - NOW_NS()) / 1000000;
      if (left <= 0 || closed) return -1;
      pump(int(std::min<int64_t>(left, 1000)));
    }
  }
  bool wait_closed(int timeout_ms) {
    int64_t end = NOW_NS() + int64_t(timeout_ms) * 1000000;
    while (!closed && NOW_NS() < end) pump(100);
    return closed;
  }
  void send(const std::string& keys) {
    sent_mark = raw.size();
    if (!WRITE_ALL(fd, keys.data(), keys.size())) {
      // the door is gone; the next wait reports it
    }
  }
  std::string since(size_t mark) const { return raw.substr(std::min(mark, raw.size())); }
};

// ---------------------------------------------------------------- the door for a caller

struct DOOR {
  pid_t pid = -1;
  CALLER caller;
};

DOOR START_DOOR(const std::string& zorvane, const NODE& node, const std::string& console = "none",
                const std::vector<std::string>& prefix = {}, bool trace_exit = false) {
  auto [door_end, caller_end] = SOCKET_PAIR();
  std::vector<std::string> argv = prefix;
  argv.push_back(zorvane);
  argv.push_back("DOOR.CFG");
  argv.push_back("C:\\");
  DOOR d;
  d.pid = SPAWN(argv, {"DOS_COM1=fd:3", "DOS_DRIVE_C=" + node.dir.string(), "DOS_CONSOLE=" + console},
                node.dir, door_end, -1, trace_exit);
  close(door_end);
  d.caller.fd = caller_end;
  return d;
}

void STOP_DOOR(DOOR& d) {
  if (d.caller.fd >= 0) close(d.caller.fd);
  d.caller.fd = -1;
  if (d.pid > 0 && REAP(d.pid, 3000) < 0) KILL_AND_REAP(d.pid);
  d.pid = -1;
}

void NODE::after_first_call(const std::string& zorvane) {
  DOOR d = START_DOOR(zorvane, *this);
  d.caller.wait_prompt({&PROMPT_ANY_KEY}, 20000);
  KILL_AND_REAP(d.pid);
  close(d.caller.fd);
  snapshot();
}

// Through the opening screens to the level menu.
bool TO_MENU(CALLER& c, int timeout_ms) {
  if (c.wait_prompt({&PROMPT_ANY_KEY}, timeout_ms) != 0) return false;
  c.send("x");
  return c.wait_prompt({&PROMPT_MENU}, timeout_ms) == 0;
}

// ---------------------------------------------------------------- figures

struct ROW {
  std::string figure;
  std::string measured;
  std::string limit;      // the yardstick measured in the same run
  std::string ratio;
  std::string budget;     // the goal
  std::string verdict;    // "met", "MISSED" or "-"
};
std::vector<ROW> ROWS;

std::string FMT(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Idle CPU: doors at the menu prompt for SECONDS, one headless and one with a sysop terminal
// (a pty that a separate process drains, as a terminal emulator would) watching.
void BENCH_IDLE(const std::string& zorvane, const fs::path& sample, int seconds) {
  NODE n1, n2;
  n1.create(sample);
  n2.create(sample);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) DIE("no pty");
  std::string slave = ptsname(master);
  winsize ws{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &ws);
  // bytes the sysop's terminal received, counted by the drainer in memory shared with us
  auto* drawn = static_cast<volatile uint64_t*>(
      mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (drawn == MAP_FAILED) DIE("mmap failed");
  *drawn = 0;
  pid_t drainer = fork();
  if (drainer == 0) {
    char buf[65536];
    for (;;) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) _exit(0);
      *drawn = *drawn + uint64_t(r);
    }
  }
  // the yardstick: a process that does nothing but sleep in poll() to the next 55 ms tick
  auto [q1, q2] = SOCKET_PAIR();
  pid_t sleeper = fork();
  if (sleeper == 0) {
    pollfd pf{q1, POLLIN, 0};
    for (;;)
      if (poll(&pf, 1, 55) > 0) _exit(0);
  }
  close(q1);
  DOOR headless = START_DOOR(zorvane, n1);
  DOOR watched = START_DOOR(zorvane, n2, slave);
  bool ok1 = TO_MENU(headless.caller, 20000), ok2 = TO_MENU(watched.caller, 20000);
  if (!ok1 || !ok2) {
    ROWS.push_back({"idle CPU at the menu", "door did not reach the menu", "-", "-", "<= 0.01% of a core, <= 1 wake-up/s", "MISSED"});
  } else {
    usleep(500000);   // let the menu's own output settle
    int64_t c1 = CPU_NS(headless.pid), c2 = CPU_NS(watched.pid), c0 = CPU_NS(sleeper);
    int64_t w1 = PROC_COUNTER(headless.pid, "status", "voluntary_ctxt_switches:");
    int64_t w2 = PROC_COUNTER(watched.pid, "status", "voluntary_ctxt_switches:");
    int64_t t0 = NOW_NS();
    // the caller sits there; whatever the door sends meanwhile is read and counted
    size_t b1 = headless.caller.raw.size(), b2 = watched.caller.raw.size();
    uint64_t d0 = *drawn;
    while (NOW_NS() - t0 < int64_t(seconds) * 1000000000) {
      headless.caller.pump(50);
      watched.caller.pump(0);
    }
    double wall = double(NOW_NS() - t0);
    uint64_t redrawn = *drawn - d0;
    double u0 = double(CPU_NS(sleeper) - c0) / wall * 100.0;
    double u1 = double(CPU_NS(headless.pid) - c1) / wall * 100.0;
    double u2 = double(CPU_NS(watched.pid) - c2) / wall * 100.0;
    double s1 = double(PROC_COUNTER(headless.pid, "status", "voluntary_ctxt_switches:") - w1) / (wall / 1e9);
    double s2 = double(PROC_COUNTER(watched.pid, "status", "voluntary_ctxt_switches:") - w2) / (wall / 1e9);
    auto row = [&](const char* name, double u, double wakes, size_t sent, std::string extra) {
      ROWS.push_back({name,
                      FMT("%.4f%% of a core", u) + FMT(", %.2f wake-ups/s", wakes) +
                          (sent ? FMT(", %.0f bytes to the caller", double(sent)) : "") + extra,
                      FMT("%.4f%% bare poll() each tick", u0), FMT("%.2f of budget", u / 0.01),
                      "<= 0.01% of a core, <= 1 wake-up/s", u <= 0.01 && wakes <= 1.0 ? "met" : "MISSED"});
    };
    row(("idle CPU, " + std::to_string(seconds) + " s at the menu, headless").c_str(), u1, s1,
        headless.caller.raw.size() - b1, "");
    row(("idle CPU, " + std::to_string(seconds) + " s at the menu, sysop watching").c_str(), u2, s2,
        watched.caller.raw.size() - b2, FMT(", %.0f bytes drawn", double(redrawn)));
  }
  STOP_DOOR(headless);
  STOP_DOOR(watched);
  close(q2);
  KILL_AND_REAP(sleeper);
  close(master);
  KILL_AND_REAP(drainer);
  munmap(const_cast<uint64_t*>(drawn), sizeof(uint64_t));
  n1.remove();
  n2.remove();
}

// Held output: doors whose caller stops reading (the line full, the door waiting for room),
// one per driver, and one whose caller holds output with Ctrl-S, for SECONDS each, all at once.
// A held door should cost what an idle one does: it sleeps until the line has room or a rule
// of the call is due.
void BENCH_HELD(const std::string& zorvane, const fs::path& sample, int seconds) {
  struct HELD {
    const char* name;
    const char* door_cfg;
    bool xoff;
    NODE node;
    DOOR door;
    bool ok = false;
    int64_t cpu0 = 0, wake0 = 0;
  };
  HELD held[3] = {{"held CPU, caller not reading, interrupt driver", "INTERRUPT DRIVEN", false, {}, {}},
                  {"held CPU, caller not reading, BIOS driver", "BIOS", false, {}, {}},
                  {"held CPU, caller holding Ctrl-S, interrupt driver", "INTERRUPT DRIVEN", true, {}, {}}};
  for (HELD& h : held) {
    h.node.create(sample);
    SPIT(h.node.dir / "DOOR.CFG", std::string(h.door_cfg) + "\r\n");
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) DIE("socketpair failed");
    for (int fd : sv) {
      int size = 4096;   // a line that fills up after a screen or two
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    h.door.pid = SPAWN({zorvane, "DOOR.CFG", "C:\\"},
                       {"DOS_COM1=fd:3", "DOS_DRIVE_C=" + h.node.dir.string(), "DOS_CONSOLE=none"},
                       h.node.dir, sv[0]);
    close(sv[0]);
    h.door.caller.fd = sv[1];
  }
  for (HELD& h : held) {
    h.ok = TO_MENU(h.door.caller, 20000);
    if (!h.ok) continue;
    // How the scores are figured, and back, hundreds of times; then nothing more is read.
    std::string keys;
    for (int i = 0; i < 400; ++i) keys += "S ";
    h.door.caller.send(keys);
  }
  usleep(1000000);   // the lines fill up
  for (HELD& h : held) {
    if (!h.ok) continue;
    if (h.xoff) {
      h.door.caller.send("\x13");   // the pause, while output waits; then everything is read
      while (h.door.caller.pump(200)) {
      }
    }
    h.cpu0 = CPU_NS(h.door.pid);
    h.wake0 = PROC_COUNTER(h.door.pid, "status", "voluntary_ctxt_switches:");
  }
  int64_t t0 = NOW_NS();
  while (NOW_NS() - t0 < int64_t(seconds) * 1000000000) {
    for (HELD& h : held)
      if (h.ok && h.xoff) h.door.caller.pump(0);
    usleep(100000);
  }
  double wall = double(NOW_NS() - t0);
  for (HELD& h : held) {
    std::string name = std::string(h.name) + ", " + std::to_string(seconds) + " s";
    if (!h.ok) {
      ROWS.push_back({name, "door did not reach the menu", "-", "-", "< 1% of a core", "MISSED"});
      continue;
    }
    double u = double(CPU_NS(h.door.pid) - h.cpu0) / wall * 100.0;
    double wakes = double(PROC_COUNTER(h.door.pid, "status", "voluntary_ctxt_switches:") - h.wake0) / (wall / 1e9);
    ROWS.push_back({name, FMT("%.4f%% of a core", u) + FMT(", %.2f wake-ups/s", wakes),
                    "a process asleep in poll(): 0", "-", "< 1% of a core", u < 1.0 ? "met" : "MISSED"});
  }
  for (HELD& h : held) {
    STOP_DOOR(h.door);
    h.node.remove();
  }
}

// A caller streaming input at full speed, for SECONDS: keys at the menu on a plain line, and
// telnet padding (IAC NOP, which never reaches a queue) on a telnet line, both doors at once.
// The door should take what it can use and leave the rest in the kernel and the caller's
// window, not read and drop it: the flood should cost a few percent of a core at most.
void BENCH_FLOOD(const std::string& zorvane, const fs::path& sample, int seconds) {
  struct FLOOD {
    const char* name;
    const char* line;
    std::string chunk;
    NODE node;
    DOOR door;
    bool ok = false;
    pid_t writer = -1;
    int64_t cpu0 = 0;
  };
  std::string nops;
  for (int i = 0; i < 32768; ++i) nops += "\xFF\xF1";
  FLOOD floods[2] = {{"flooded CPU, keys at the menu", "fd:3", std::string(65536, 'x'), {}, {}},
                     {"flooded CPU, telnet padding at the menu", "fd:3,telnet", nops, {}, {}}};
  // bytes each writer got into the socket, counted in memory shared with us
  auto* taken = static_cast<volatile uint64_t*>(
      mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (taken == MAP_FAILED) DIE("mmap failed");
  for (FLOOD& f : floods) {
    f.node.create(sample);
    auto [door_end, caller_end] = SOCKET_PAIR();
    f.door.pid = SPAWN({zorvane, "DOOR.CFG", "C:\\"},
                       {std::string("DOS_COM1=") + f.line, "DOS_DRIVE_C=" + f.node.dir.string(), "DOS_CONSOLE=none"},
                       f.node.dir, door_end);
    close(door_end);
    f.door.caller.fd = caller_end;
  }
  for (FLOOD& f : floods) f.ok = TO_MENU(f.door.caller, 20000);
  for (int i = 0; i < 2; ++i) {
    FLOOD& f = floods[i];
    if (!f.ok) continue;
    taken[i] = 0;
    f.writer = fork();
    if (f.writer == 0) {
      for (;;) {
        ssize_t w = write(f.door.caller.fd, f.chunk.data(), f.chunk.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) _exit(0);
        taken[i] = taken[i] + uint64_t(w);
      }
    }
  }
  // the yardstick: the same flood read and thrown away by a bare read() loop
  auto [q1, q2] = SOCKET_PAIR();
  pid_t drainer = fork();
  if (drainer == 0) {
    char buf[65536];
    for (;;) {
      ssize_t r = read(q1, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) _exit(0);
    }
  }
  pid_t bare_writer = fork();
  if (bare_writer == 0) {
    const std::string& chunk = floods[0].chunk;
    for (;;)
      if (write(q2, chunk.data(), chunk.size()) < 0 && errno != EINTR) _exit(0);
  }
  close(q1);
  close(q2);
  usleep(1000000);   // the kernel's buffers fill up
  uint64_t taken0[2] = {taken[0], taken[1]};
  for (FLOOD& f : floods)
    if (f.ok) f.cpu0 = CPU_NS(f.door.pid);
  int64_t bare0 = CPU_NS(drainer);
  int64_t t0 = NOW_NS();
  while (NOW_NS() - t0 < int64_t(seconds) * 1000000000) {
    for (FLOOD& f : floods)
      if (f.ok) f.door.caller.pump(0);   // whatever the door answers is read
    usleep(20000);
  }
  double wall = double(NOW_NS() - t0);
  double bare = double(CPU_NS(drainer) - bare0) / wall * 100.0;
  KILL_AND_REAP(bare_writer);
  KILL_AND_REAP(drainer);
  for (int i = 0; i < 2; ++i) {
    FLOOD& f = floods[i];
    std::string name = std::string(f.name) + ", " + std::to_string(seconds) + " s";
    if (!f.ok) {
      ROWS.push_back({name, "door did not reach the menu", "-", "-", "<= 5% of a core", "MISSED"});
      continue;
    }
    double u = double(CPU_NS(f.door.pid) - f.cpu0) / wall * 100.0;
    double rate = double(taken[i] - taken0[i]) / (wall / 1e9) / 1024.0;
    bool alive = kill(f.door.pid, 0) == 0;
    ROWS.push_back({name, FMT("%.3f%% of a core", u) + FMT(", %.1f KB/s taken from the caller", rate) +
                              (alive ? "" : ", the door had ended"),
                    FMT("%.1f%% a bare read() loop dropping it", bare), FMT("%.2f of budget", u / 5.0), "<= 5% of a core",
                    u <= 5.0 && alive ? "met" : "MISSED"});
  }
  for (FLOOD& f : floods) {
    if (f.writer > 0) KILL_AND_REAP(f.writer);
    STOP_DOOR(f.door);
    f.node.remove();
  }
  munmap(const_cast<uint64_t*>(taken), 2 * sizeof(uint64_t));
}

// ---------------------------------------------------------------- hang-up

// A child on a pty that is its standard I/O and controlling terminal (as hosts run doors on
// one), traced only to stop at its exit; MASTER gets the caller's end.
pid_t SPAWN_ON_PTY(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const fs::path& dir, int* master) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) DIE("no pty");
  std::string slave = ptsname(*master);
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "HOME=/tmp"};
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> a = C_STRINGS(argv), e = C_STRINGS(envs);
  pid_t pid = fork();
  if (pid < 0) DIE("fork failed");
  if (pid == 0) {
    setsid();
    int s = open(slave.c_str(), O_RDWR);   // the session's first terminal: its controlling one
    if (s < 0 || ioctl(s, TIOCSCTTY, 0) != 0) _exit(125);
    int devnull = open("/dev/null", O_RDWR);
    dup2(s, 0);
    dup2(s, 1);
    dup2(devnull, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  TRACE_TO_EXIT(pid, "a traced child on a pty did not start");
  return pid;
}

// Waits for a child traced to stop at its exit: the moment it got there and its CPU time then.
// False when it was still running after TIMEOUT_MS (then killed).
bool REAP_AT_EXIT(pid_t pid, int timeout_ms, int64_t& exit_ns, int64_t& cpu_ns, int& code) {
  int64_t end = NOW_NS() + int64_t(timeout_ms) * 1000000;
  exit_ns = cpu_ns = -1;
  for (;;) {
    int st = 0;
    pid_t got = waitpid(pid, &st, WNOHANG | __WALL);
    if (got == pid && WIFSTOPPED(st)) {
      if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        exit_ns = NOW_NS();
        cpu_ns = CPU_NS(pid);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
      } else {
        int sig = WSTOPSIG(st);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(sig == SIGTRAP ? 0 : sig)));
      }
      continue;
    }
    if (got == pid) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return exit_ns >= 0;
    }
    if (NOW_NS() > end) {
      KILL_AND_REAP(pid);
      return false;
    }
    usleep(200);
  }
}

// The yardstick: a bare program on the same kind of line that reads until the line ends and
// exits; the time from the hang-up to its exit.
double BARE_READER_EXIT_MS(bool pty) {
  const std::vector<std::string> argv = {"/bin/cat"};
  int caller = -1;
  pid_t pid;
  if (pty) {
    pid = SPAWN_ON_PTY(argv, {}, "/tmp", &caller);
  } else {
    auto [door_end, caller_end] = SOCKET_PAIR();
    std::vector<std::string> a = {"/bin/sh", "-c", "exec /bin/cat <&3"};
    pid = SPAWN(a, {}, "/tmp", door_end, -1, true);
    close(door_end);
    caller = caller_end;
  }
  usleep(50000);
  int64_t t0 = NOW_NS();
  close(caller);
  int64_t exit_ns, cpu;
  int code;
  if (!REAP_AT_EXIT(pid, 5000, exit_ns, cpu, code)) return -1;
  return double(exit_ns - t0) / 1e6;
}

// The caller hangs up at the level menu (or the host sends SIGHUP): the time and the CPU from
// there to the door's exit, RUNS times per kind of line, both serial drivers.
void BENCH_HANGUP(const std::string& zorvane, const fs::path& sample, int runs) {
  struct KIND {
    const char* name;
    bool pty, telnet, sighup;
    const char* driver;
  };
  const KIND kinds[] = {
      {"socket, interrupt driver", false, false, false, "INTERRUPT DRIVEN"},
      {"socket, BIOS driver", false, false, false, "BIOS"},
      {"socket with telnet, interrupt driver", false, true, false, "INTERRUPT DRIVEN"},
      {"socket with telnet, BIOS driver", false, true, false, "BIOS"},
      {"pty, interrupt driver", true, false, false, "INTERRUPT DRIVEN"},
      {"pty, BIOS driver", true, false, false, "BIOS"},
      {"pty with telnet, interrupt driver", true, true, false, "INTERRUPT DRIVEN"},
      {"pty with telnet, BIOS driver", true, true, false, "BIOS"},
      {"SIGHUP from the host, socket, interrupt driver", false, false, true, "INTERRUPT DRIVEN"},
      {"SIGHUP from the host, pty, BIOS driver", true, false, true, "BIOS"},
  };
  std::vector<double> bare_socket, bare_pty;
  for (int i = 0; i < runs; ++i) {
    bare_socket.push_back(BARE_READER_EXIT_MS(false));
    bare_pty.push_back(BARE_READER_EXIT_MS(true));
  }
  for (const KIND& k : kinds) {
    NODE node;
    node.create(sample);
    SPIT(node.dir / "DOOR.CFG", std::string(k.driver) + "\r\n");
    node.snapshot();
    std::vector<double> secs, cpus;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
      node.restore();
      std::string line = std::string(k.pty ? "stdio" : "fd:3") + (k.telnet ? ",telnet" : "");
      std::vector<std::string> env = {"DOS_COM1=" + line, "DOS_DRIVE_C=" + node.dir.string(), "DOS_CONSOLE=none"};
      std::vector<std::string> argv = {zorvane, "DOOR.CFG", "C:\\"};
      CALLER c;
      pid_t pid;
      if (k.pty) {
        pid = SPAWN_ON_PTY(argv, env, node.dir, &c.fd);
      } else {
        auto [door_end, caller_end] = SOCKET_PAIR();
        pid = SPAWN(argv, env, node.dir, door_end, -1, true);
        close(door_end);
        c.fd = caller_end;
      }
      if (!TO_MENU(c, 20000)) {
        ++failed;
        close(c.fd);
        KILL_AND_REAP(pid);
        continue;
      }
      usleep(100000);   // the door settles at the prompt
      int64_t cpu0 = CPU_NS(pid);
      int64_t t0 = NOW_NS();
      if (k.sighup) kill(pid, SIGHUP);
      else close(c.fd);
      int64_t exit_ns, cpu;
      int code = -1;
      bool ok = REAP_AT_EXIT(pid, 30000, exit_ns, cpu, code);
      if (k.sighup) close(c.fd);
      if (!ok || code != 0) {
        ++failed;
        continue;
      }
      secs.push_back(double(exit_ns - t0) / 1e9);
      cpus.push_back(double(cpu - cpu0) / 1e9);
    }
    node.remove();
    std::string name = std::string("hang-up to exit, ") + k.name + ", " + std::to_string(runs) + " runs";
    if (secs.empty()) {
      ROWS.push_back({name, "no run ended", "-", "-", "CPU <= 0.05 s, gone <= 1 s", "MISSED"});
      continue;
    }
    double t_med = MEDIAN(secs), t_max = *std::max_element(secs.begin(), secs.end());
    double c_max = *std::max_element(cpus.begin(), cpus.end());
    double bare = MEDIAN(k.pty ? bare_pty : bare_socket);
    bool met = failed == 0 && c_max <= 0.05 && t_max <= 1.0;
    ROWS.push_back({name,
                    FMT("exit %.1f ms", t_med * 1000) + FMT(" (max %.1f)", t_max * 1000) +
                        FMT(", CPU %.1f ms", MEDIAN(cpus) * 1000) + FMT(" (max %.1f)", c_max * 1000) +
                        (failed ? ", " + std::to_string(failed) + " runs failed" : ""),
                    FMT("%.2f ms a bare reader exiting at the end of the line", bare),
                    bare > 0 ? FMT("%.1fx", t_med * 1000 / bare) : "-", "CPU <= 0.05 s, gone <= 1 s",
                    met ? "met" : "MISSED"});
  }
}

// One key and the time until it comes back on the socket.
double ECHO_ONCE(CALLER& c, char key) {
  size_t mark = c.raw.size();
  int64_t t0 = NOW_NS();
  c.send(std::string(1, key));
  while (c.raw.size() == mark)
    if (!c.pump(5000)) return -1;
  if (c.raw[mark] != key) return -1;
  return double(c.last_read_ns - t0) / 1000.0;
}

// Key to echo: KEYS digits at guess prompts of 6-digit games (each game left with Q after 14
// rows, so no game is finished and the daily allowance is never touched), against a bare
// echo loop on a socket pair measured alternately in the same run.
void BENCH_ECHO(const std::string& zorvane, const fs::path& sample, int keys) {
  NODE node;
  node.create(sample);
  DOOR d = START_DOOR(zorvane, node);
  auto [e1, e2] = SOCKET_PAIR();
  pid_t echo = fork();
  if (echo == 0) {
    close(e2);
    char buf[4096];
    for (;;) {
      ssize_t r = read(e1, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) _exit(0);
      if (!WRITE_ALL(e1, buf, size_t(r))) _exit(0);
    }
  }
  close(e1);
  CALLER bare;
  bare.fd = e2;

  std::vector<double> door_us, bare_us;
  uint32_t rng = 12345;
  bool ok = TO_MENU(d.caller, 20000);
  while (ok && int(door_us.size()) < keys) {
    d.caller.send("6");
    if (d.caller.wait_prompt({&PROMPT_GAME}, 10000) != 0) { ok = false; break; }
    bool left = false;
    for (int row = 0; row < 14 && !left && int(door_us.size()) < keys; ++row) {
      for (int k = 0; k < 6; ++k) {
        rng = rng * 1103515245 + 12345;
        char digit = char('1' + (rng >> 16) % 9);
        size_t mark = d.caller.raw.size();
        double us = ECHO_ONCE(d.caller, digit);
        if (us < 0 || d.caller.wait_prompt({&PROMPT_GAME}, 10000) != 0) { ok = false; break; }
        door_us.push_back(us);
        double b = ECHO_ONCE(bare, digit);
        if (b >= 0) bare_us.push_back(b);
        if (d.caller.since(mark).find("CONGRATULATIONS") != std::string::npos) {
          // a lucky row: the game is won; a key after it, back at the menu
          d.caller.send("x");
          left = true;
          break;
        }
      }
      if (!ok) break;
    }
    if (!ok) break;
    if (!left) d.caller.send("q");
    if (d.caller.wait_prompt({&PROMPT_MENU}, 10000) != 0) ok = false;
  }
  if (!ok || door_us.empty()) {
    ROWS.push_back({"key to echo", "the game did not answer", "-", "-", "<= 5x bare, < 200 us", "MISSED"});
  } else {
    double dm = MEDIAN(door_us), bm = MEDIAN(bare_us);
    ROWS.push_back({"key to echo (median, " + std::to_string(door_us.size()) + " digits)",
                    FMT("%.1f us", dm) + FMT(" (p90 %.1f)", PERCENTILE(door_us, 0.9)),
                    FMT("%.1f us bare echo", bm), FMT("%.2fx", dm / bm), "<= 5x and < 200 us",
                    dm <= 5 * bm && dm < 200 ? "met" : "MISSED"});
  }
  STOP_DOOR(d);
  close(e2);
  KILL_AND_REAP(echo);
  node.remove();
}

// Screen throughput and write() calls, inside a child that runs the door's own start-up and
// then the game's screens on a socket line: the instructions, the menu and an empty 6-digit
// board, timed from the first DISP to the last byte read by the caller, against one plain
// write() of the same bytes per screen.
struct SCREEN_RESULT {
  double door_us, plain_us, bytes, writes;
  double door_fastest_us, plain_fastest_us;
  double serial_bytes, serial_allocations;   // the same bytes through the serial driver alone
  double serial_us;
  double local_us;   // the same screens with the line switched off: the game and the local screen
};

// An empty cell of the board, as the game places it.
void BOARD_CELL(int col, int row) {
  POSITION(uint8_t(col), uint8_t(row));
  DISP("\xDC\xDC");
}

void SCREENS_CHILD(const fs::path& dir, int rounds, int out) {
  auto [door_end, caller_end] = SOCKET_PAIR();
  int flags = fcntl(door_end, F_GETFD);
  fcntl(door_end, F_SETFD, flags & ~FD_CLOEXEC);
  if (chdir(dir.c_str()) != 0) _exit(3);
  setenv("DOS_COM1", ("fd:" + std::to_string(door_end)).c_str(), 1);
  setenv("DOS_DRIVE_C", dir.c_str(), 1);
  setenv("DOS_CONSOLE", "none", 1);
  static char a0[] = "zorvane", a1[] = "DOOR.CFG", a2[] = "C:\\";
  char* argv[] = {a0, a1, a2, nullptr};
  pc_startup(3, argv);
  INIT_MINICRT();
  INIT_TOOLS();
  INIT_DOORSTATE();
  INIT_INTRCOMM();
  INIT();
  PROGNAME = "Zorvane";
  WIPE_ALL();
  READ_CONFIG();
  SCORE = 0;
  WARNED = false;
  INITIALIZE();
  GET_PLAYER_FILE();
  GET_PLAY_DATE();
  LINE_REC* line = nullptr;
  for (int n = 0; n < UART_COUNT; ++n)
    if (com_port_line(n) && line_kind(com_port_line(n)) == LINE_FD) line = com_port_line(n);
  if (!line) _exit(4);
  FLUSH_COM();
  pc_flush_all();
  READ_EXACT(caller_end, nullptr, size_t(line_bytes_written(line)));

  std::vector<std::string> shown(3);
  std::vector<double> door_us, plain_us;
  uint64_t bytes0 = line_bytes_written(line), calls0 = line_write_calls(line);
  for (int r = 0; r < rounds; ++r) {
    int64_t t = 0;
    for (int s = 0; s < 3; ++s) {
      if (s == 2) WRITE_ALL(caller_end, "q", 1);   // the board's first digit prompt: Q leaves it
      uint64_t before = line_bytes_written(line);
      int64_t t0 = NOW_NS();
      if (s == 0) INSTRUCTIONS();
      if (s == 1) DRAW_MENU();
      if (s == 2) {
        SET_LEVEL('6');
        MIX_EM_UP();
      }
      FLUSH_COM();
      pc_flush_all();
      std::string got;
      if (!READ_EXACT(caller_end, r == 0 ? &got : nullptr, size_t(line_bytes_written(line) - before))) _exit(5);
      t += NOW_NS() - t0;
      if (r == 0) shown[size_t(s)] = got;
    }
    door_us.push_back(double(t) / 1000.0);
    // the yardstick: the same bytes, one write() per screen, read by the same caller
    t = 0;
    for (const std::string& s : shown) {
      int64_t t0 = NOW_NS();
      WRITE_ALL(door_end, s.data(), s.size());
      READ_EXACT(caller_end, nullptr, s.size());
      t += NOW_NS() - t0;
    }
    plain_us.push_back(double(t) / 1000.0);
  }
  SCREEN_RESULT res{MEDIAN(door_us), MEDIAN(plain_us),
                    double(line_bytes_written(line) - bytes0) / rounds,
                    double(line_write_calls(line) - calls0) / rounds,
                    *std::min_element(door_us.begin(), door_us.end()),
                    *std::min_element(plain_us.begin(), plain_us.end()), 0, 0, 0, 0};
  // the serial driver alone, pieces of at most 255 characters as DISP hands them on, with its
  // interrupt handler running underneath: no allocation may happen on the way
  std::string all = shown[0] + shown[1] + shown[2];
  uint64_t before = line_bytes_written(line);
  uint64_t allocs0 = g_allocations;
  g_trap_allocations = true;
  for (size_t i = 0; i < all.size(); i += 255) TRANSMIT_DATA(std::string_view(all).substr(i, 255));
  FLUSH_COM();
  pc_flush_all();
  g_trap_allocations = false;
  res.serial_allocations = double(g_allocations - allocs0);
  res.serial_bytes = double(line_bytes_written(line) - before);
  READ_EXACT(caller_end, nullptr, size_t(res.serial_bytes));
  // and timed: the part of the screens' time the serial driver takes by itself
  std::vector<double> serial_us;
  for (int r = 0; r < rounds; ++r) {
    int64_t t0 = NOW_NS();
    uint64_t b0 = line_bytes_written(line);
    for (size_t i = 0; i < all.size(); i += 255) TRANSMIT_DATA(std::string_view(all).substr(i, 255));
    FLUSH_COM();
    pc_flush_all();
    READ_EXACT(caller_end, nullptr, size_t(line_bytes_written(line) - b0));
    serial_us.push_back(double(NOW_NS() - t0) / 1000.0);
  }
  res.serial_us = MEDIAN(serial_us);
  // and the rest: the same screens drawn as in a local session, nothing sent
  std::vector<double> local_us;
  for (int r = 0; r < rounds; ++r) {
    LOCAL = true;
    int64_t t0 = NOW_NS();
    INSTRUCTIONS();
    DRAW_MENU();
    SET_LEVEL('6');
    CLEAR_SCREEN();   // the board as the game draws it, without its prompt (a local key)
    SHOW_GRID();
    SHOW_TIME();
    for (int k = 0, c = STARTANS; k < DIGITS; ++k, c += 4) BOARD_CELL(c, 3);
    for (int r = 6; r <= BOTROW; ++r) {
      for (int k = 0, c = STARTGES; k < DIGITS; ++k, c += 4) BOARD_CELL(c, r);
      BOARD_CELL(35, r);
      BOARD_CELL(56, r);
    }
    local_us.push_back(double(NOW_NS() - t0) / 1000.0);
    LOCAL = false;
  }
  res.local_us = MEDIAN(local_us);
  WRITE_ALL(out, reinterpret_cast<const char*>(&res), sizeof res);
  _exit(0);
}

void BENCH_SCREENS(const fs::path& sample, int rounds) {
  NODE node;
  node.create(sample);
  int p[2];
  if (pipe(p) != 0) DIE("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    SCREENS_CHILD(node.dir, rounds, p[1]);
  }
  close(p[1]);
  SCREEN_RESULT res{};
  std::string got;
  bool ok = READ_EXACT(p[0], &got, sizeof res);
  close(p[0]);
  int rc = REAP(pid, 60000);
  if (rc < 0) KILL_AND_REAP(pid);
  if (ok) std::memcpy(&res, got.data(), sizeof res);
  if (!ok || res.writes <= 0) {
    ROWS.push_back({"screen throughput", "the screens did not run (" + std::to_string(rc) + ")", "-", "-", "reported", "MISSED"});
  } else {
    double ratio = res.door_us / res.plain_us;
    // reported against its limit, with no budget: on the wire a screen takes far longer
    ROWS.push_back({"screens: instructions, menu, 6-digit board (median of " + std::to_string(rounds) + ")",
                    FMT("%.0f bytes in ", res.bytes) + FMT("%.1f us", res.door_us) +
                        FMT(" = %.0f MB/s", res.bytes / res.door_us) + FMT(" (fastest %.1f)", res.door_fastest_us),
                    FMT("%.1f us plain write()", res.plain_us) + FMT(" (fastest %.1f)", res.plain_fastest_us), FMT("%.2fx", ratio), "reported",
                    "-"});
    ROWS.push_back({"the same bytes through the serial driver alone", FMT("%.1f us", res.serial_us),
                    FMT("%.1f us plain write()", res.plain_us), FMT("%.2fx", res.serial_us / res.plain_us),
                    "(part of the above)", "-"});
    ROWS.push_back({"the same screens with the line off (the game and the local screen)", FMT("%.1f us", res.local_us),
                    FMT("%.1f us plain write()", res.plain_us), FMT("%.2fx", res.local_us / res.plain_us),
                    "(part of the above)", "-"});
    ROWS.push_back({"heap allocations, the serial driver sending those screens",
                    FMT("%.0f", res.serial_allocations) + FMT(" for %.0f bytes", res.serial_bytes), "0", "-", "none",
                    res.serial_allocations == 0 && res.serial_bytes > 0 ? "met" : "MISSED"});
    double per = res.bytes / res.writes;
    ROWS.push_back({"write() calls for those three screens", FMT("%.1f calls", res.writes) + FMT(", %.0f bytes each", per),
                    "3 (one per screen)", FMT("%.2f of budget", (res.writes / res.bytes) * 512),
                    ">= 512 bytes per call", per >= 512 ? "met" : "MISSED"});
  }
  node.remove();
}

// Start-up: exec until the first byte on the caller's socket, against exec of a
// program that writes one byte; RUNS of each, alternating.
void BENCH_STARTUP(const std::string& zorvane, const std::string& onebyte, const fs::path& sample, int runs) {
  NODE node;
  node.create(sample);
  node.after_first_call(zorvane);
  std::vector<double> door_ms, plain_ms;
  auto first_byte = [&](const std::vector<std::string>& argv, bool is_door) -> double {
    if (is_door) node.restore();
    auto [door_end, caller_end] = SOCKET_PAIR();
    int64_t t0 = NOW_NS();
    pid_t pid = SPAWN(argv, {"DOS_COM1=fd:3", "DOS_DRIVE_C=" + node.dir.string(), "DOS_CONSOLE=none"},
                      node.dir, door_end);
    close(door_end);
    CALLER c;
    c.fd = caller_end;
    bool got = c.pump(10000);
    double ms = double(c.last_read_ns - t0) / 1e6;
    close(caller_end);
    KILL_AND_REAP(pid);
    return got ? ms : -1;
  };
  for (int i = 0; i < runs; ++i) {
    double a = first_byte({zorvane, "DOOR.CFG", "C:\\"}, true);
    double b = first_byte({onebyte}, false);
    if (a >= 0) door_ms.push_back(a);
    if (b >= 0) plain_ms.push_back(b);
  }
  if (door_ms.empty() || plain_ms.empty()) {
    ROWS.push_back({"start-up to the first byte", "no byte arrived", "-", "-", "<= 1.2x", "MISSED"});
  } else {
    double dm = MEDIAN(door_ms), pm = MEDIAN(plain_ms);
    ROWS.push_back({"start-up to the first byte (median of " + std::to_string(runs) + ")",
                    FMT("%.2f ms", dm) + FMT(" (fastest %.2f)", *std::min_element(door_ms.begin(), door_ms.end())),
                    FMT("%.2f ms 1-byte writer", pm) + FMT(" (fastest %.2f)", *std::min_element(plain_ms.begin(), plain_ms.end())), FMT("%.2fx", dm / pm), "<= 1.2x",
                    dm <= 1.2 * pm ? "met" : "MISSED"});
  }
  node.remove();
}

// A scripted 4-digit game from the door's start to its end: through the instructions, level 4,
// rows of 1111, 2222, ... until won or lost, a key, Q at the menu. True when every prompt came;
// the door then ends on its own.
bool PLAY_SCRIPTED_GAME(CALLER& c, int timeout_ms) {
  if (!TO_MENU(c, timeout_ms)) return false;
  c.send("4");
  if (c.wait_prompt({&PROMPT_GAME}, timeout_ms) != 0) return false;
  for (int row = 0; row < 9; ++row) {
    size_t mark = c.raw.size();
    for (int k = 0; k < 4; ++k) {
      c.send(std::string(1, char('1' + row)));
      if (c.wait_prompt({&PROMPT_GAME}, timeout_ms) != 0) return false;
    }
    if (c.since(mark).find("CONGRATULATIONS") != std::string::npos) break;
  }
  c.send("x");   // the key after the game's end
  if (c.wait_prompt({&PROMPT_MENU}, timeout_ms) != 0) return false;
  c.send("q");   // the caller leaves; the door shows the logoff screens and ends
  return true;
}

// The real binary's system calls on the caller's line, counted by strace when it is installed:
// a session of the instructions, the menu, an empty 6-digit board, the menu again and the
// logoff screen, all calls that write to descriptor 3 against the bytes the caller read.
void BENCH_STRACE(const std::string& zorvane, const fs::path& sample) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    ROWS.push_back({"write() calls of the real door (strace)", "strace not installed", "-", "-", ">= 512 bytes per call", "-"});
    return;
  }
  NODE node;
  node.create(sample);
  fs::path out = node.dir.parent_path() / (node.dir.filename().string() + ".strace");
  DOOR d = START_DOOR(zorvane, node, "none",
                      {"/usr/bin/env", "strace", "-qq", "-e", "trace=write,writev,send,sendto,sendmsg", "-o", out.string()});
  bool ok = TO_MENU(d.caller, 20000);
  if (ok) {
    d.caller.send("6");
    ok = d.caller.wait_prompt({&PROMPT_GAME}, 10000) == 0;
  }
  if (ok) {
    d.caller.send("q");
    ok = d.caller.wait_prompt({&PROMPT_MENU}, 10000) == 0;
  }
  if (ok) {
    d.caller.send("q");
    ok = d.caller.wait_closed(20000);
  }
  close(d.caller.fd);
  if (REAP(d.pid, 20000) < 0) KILL_AND_REAP(d.pid);
  std::ifstream f(out);
  std::string line;
  int calls = 0;
  while (std::getline(f, line))
    for (const char* call : {"write(3,", "writev(3,", "send(3,", "sendto(3,", "sendmsg(3,"})
      if (line.rfind(call, 0) == 0) ++calls;
  double bytes = double(d.caller.raw.size());
  if (!ok || calls == 0) {
    ROWS.push_back({"write() calls of the real door (strace)", "the session did not finish", "-", "-", ">= 512 bytes per call", "MISSED"});
  } else {
    ROWS.push_back({"write() calls of the real door, a 5-screen session (strace)",
                    FMT("%.0f calls", calls) + FMT(" for %.0f bytes", bytes) + FMT(", %.0f each", bytes / calls),
                    "5 (one per screen)", FMT("%.2f of budget", calls / bytes * 512), ">= 512 bytes per call",
                    bytes / calls >= 512 ? "met" : "MISSED"});
  }
  std::error_code ec;
  fs::remove(out, ec);
  node.remove();
}

// The short session: the door's start, the opening screens, level 4, one row of four digits
// scored, Q out of the game and Q at the menu (the logoff screens), to the door's end.
bool PLAY_SHORT_SESSION(CALLER& c, int timeout_ms) {
  if (!TO_MENU(c, timeout_ms)) return false;
  c.send("4");
  if (c.wait_prompt({&PROMPT_GAME}, timeout_ms) != 0) return false;
  size_t mark = c.raw.size();
  for (char k : std::string("1234")) {
    c.send(std::string(1, k));
    if (c.wait_prompt({&PROMPT_GAME}, timeout_ms) != 0) return false;
  }
  if (c.since(mark).find("\x1b[6;55f ") == std::string::npos) return false;   // the row's counts
  c.send("q");
  if (c.wait_prompt({&PROMPT_MENU}, timeout_ms) != 0) return false;
  c.send("q");
  return true;
}

using SCRIPT = bool (*)(CALLER&, int);

// A whole door run under the script, measured at its exit.
MEMORY MEASURE_DOOR(const std::string& zorvane, const fs::path& sample, SCRIPT script, bool* ok) {
  NODE node;
  node.create(sample);
  node.after_first_call(zorvane);
  DOOR d = START_DOOR(zorvane, node, "none", {}, true);
  *ok = script(d.caller, 20000);
  MEMORY m;
  if (!REAP_MEASURED(d.pid, 20000, m, d.caller.fd)) *ok = false;
  if (m.exit_code != 0) *ok = false;
  close(d.caller.fd);
  node.remove();
  return m;
}

// The yardstick: the 1-byte writer, started the same way, its byte read by the caller.
MEMORY MEASURE_ONEBYTE(const std::string& onebyte) {
  auto [line, caller] = SOCKET_PAIR();
  pid_t pid = SPAWN({onebyte}, {}, "/", line, -1, true);
  close(line);
  char b;
  while (read(caller, &b, 1) < 0 && errno == EINTR) {
  }
  close(caller);
  MEMORY m;
  REAP_MEASURED(pid, 10000, m);
  return m;
}

std::vector<std::pair<std::string, MEMORY>> MEMORY_DETAIL;   // printed after the table

void BENCH_MEMORY(const std::string& zorvane, const std::string& onebyte, const fs::path& sample) {
  MEMORY floor = MEASURE_ONEBYTE(onebyte);
  double floor_mb = double(floor.hwm_kb) / 1024.0;
  bool ok_short = false, ok_game = false;
  MEMORY short_m = MEASURE_DOOR(zorvane, sample, PLAY_SHORT_SESSION, &ok_short);
  MEMORY game_m = MEASURE_DOOR(zorvane, sample, PLAY_SCRIPTED_GAME, &ok_game);
  auto row = [&](const std::string& name, const MEMORY& m, bool ok) {
    double mb = double(m.hwm_kb) / 1024.0;
    ROWS.push_back({name, ok && m.hwm_kb > 0 ? FMT("%.2f MB", mb) : "did not finish (" + std::to_string(m.exit_code) + ")",
                    FMT("%.2f MB 1-byte writer", floor_mb), FMT("%.2fx", mb / floor_mb), "<= 1.8 MB",
                    ok && m.hwm_kb > 0 && mb <= 1.8 ? "met" : "MISSED"});
  };
  row("peak resident set, the short session (VmHWM)", short_m, ok_short);
  row("peak resident set, a whole 4-digit game (VmHWM)", game_m, ok_game);
  MEMORY_DETAIL = {{"the short session", short_m}, {"a whole 4-digit game", game_m}, {"the 1-byte writer", floor}};
}

// ---------------------------------------------------------------- what a board pays

// The proportional set of smaps_rollup, KB: each page counted as its share among the processes
// that map it; split into anonymous and file-backed pages; SHARED is the part of the resident
// set that some other process maps too.
struct PSS_SPLIT {
  long pss = -1, anon = -1, file = -1, shared = -1;
};

long ROLLUP_FIELD(const std::string& rollup, const char* key) {
  size_t p = rollup.find("\n" + std::string(key) + ":");
  return p == std::string::npos ? -1 : std::strtol(rollup.c_str() + p + std::strlen(key) + 2, nullptr, 10);
}

PSS_SPLIT PSS_OF(const std::string& rollup) {
  PSS_SPLIT r;
  r.pss = ROLLUP_FIELD(rollup, "Pss");
  r.anon = ROLLUP_FIELD(rollup, "Pss_Anon");
  r.file = ROLLUP_FIELD(rollup, "Pss_File");
  long sc = ROLLUP_FIELD(rollup, "Shared_Clean"), sd = ROLLUP_FIELD(rollup, "Shared_Dirty");
  if (sc >= 0 && sd >= 0) r.shared = sc + sd;
  return r;
}

std::string SHOW_PSS(const PSS_SPLIT& p) {
  return std::to_string(p.pss) + " KB (anon " + std::to_string(p.anon) + ", file " + std::to_string(p.file) +
         "; " + std::to_string(p.shared) + " KB resident shared)";
}

// The bare C door's session (bench/floor_door.c): its screen, four keys echoed, Q and its
// closing screen. True when every answer came.
bool FLOOR_SESSION(CALLER& c, int timeout_ms) {
  const std::string prompt = "Press a key\x1b[0;37m";
  if (c.wait_prompt({&prompt}, timeout_ms) != 0) return false;
  for (char k : std::string("1234")) {
    size_t before = c.raw.size();
    c.send(std::string(1, k));
    while (c.raw.size() == before)
      if (!c.pump(timeout_ms)) return false;
  }
  c.send("q");
  return true;
}

// The bare C door started as the door is, measured at its exit.
MEMORY MEASURE_FLOOR(const std::string& floor) {
  auto [line, caller_fd] = SOCKET_PAIR();
  pid_t pid = SPAWN({floor}, {}, "/", line, -1, true);
  close(line);
  CALLER c;
  c.fd = caller_fd;
  bool ok = FLOOR_SESSION(c, 10000);
  MEMORY m;
  if (!REAP_MEASURED(pid, 10000, m, caller_fd) || !ok) m.exit_code = -1;
  close(caller_fd);
  return m;
}

// The proportional set of the door alone at the end of the short session, and the CPU of a
// whole scripted game, beside the bare C door measured the same way in the same run.
void BENCH_PSS(const std::string& zorvane, const std::string& floor, const fs::path& sample) {
  MEMORY f = MEASURE_FLOOR(floor);
  bool ok_short = false, ok_game = false;
  MEMORY d = MEASURE_DOOR(zorvane, sample, PLAY_SHORT_SESSION, &ok_short);
  MEMORY g = MEASURE_DOOR(zorvane, sample, PLAY_SCRIPTED_GAME, &ok_game);
  PSS_SPLIT fp = PSS_OF(f.rollup), dp = PSS_OF(d.rollup);
  bool have = ok_short && f.exit_code == 0 && dp.pss > 0 && fp.pss > 0;
  ROWS.push_back({"PSS at the exit, the short session, the door alone", have ? SHOW_PSS(dp) : "did not finish",
                  fp.pss > 0 ? SHOW_PSS(fp) + " bare C door" : "-",
                  have ? FMT("%.2fx", double(dp.pss) / double(fp.pss)) : "-", "<= 278 KB",
                  have && dp.pss <= 278 ? "met" : "MISSED"});
  ROWS.push_back({"CPU, a whole 4-digit game, start to exit", ok_game && g.cpu_ns > 0 ? FMT("%.2f ms", double(g.cpu_ns) / 1e6) : "did not finish",
                  f.cpu_ns > 0 ? FMT("%.2f ms bare C door, its session", double(f.cpu_ns) / 1e6) : "-",
                  ok_game && g.cpu_ns > 0 && f.cpu_ns > 0 ? FMT("%.1fx", double(g.cpu_ns) / double(f.cpu_ns)) : "-",
                  "reported", "-"});
}

// Instructions of a run under callgrind; -1 when it did not finish.
long long CALLGRIND_IR(const fs::path& out) {
  std::string prof = SLURP(out);
  for (const char* key : {"\nsummary:", "\ntotals:"}) {
    size_t p = prof.find(key);
    if (p != std::string::npos) return std::atoll(prof.c_str() + p + std::strlen(key));
  }
  return -1;
}

long long CALLGRIND_DOOR(const std::string& zorvane, const fs::path& sample, SCRIPT script, size_t* bytes) {
  NODE node;
  node.create(sample);
  fs::path out = node.dir.parent_path() / (node.dir.filename().string() + ".callgrind");
  node.after_first_call(zorvane);
  DOOR d = START_DOOR(zorvane, node, "none",
                      {"/usr/bin/env", "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string()});
  bool ok = script(d.caller, 120000) && d.caller.wait_closed(120000);
  *bytes = d.caller.raw.size();
  close(d.caller.fd);
  int rc = REAP(d.pid, 120000);
  if (rc < 0) KILL_AND_REAP(d.pid);
  long long ir = ok && rc == 0 ? CALLGRIND_IR(out) : -1;
  std::error_code ec;
  fs::remove(out, ec);
  node.remove();
  return ir;
}

// The bare C door's session under callgrind; its instructions, BYTES what the caller received.
long long CALLGRIND_FLOOR(const std::string& floor_door, size_t* bytes) {
  char tmpl[] = "/tmp/zvbench-cgf-XXXXXX";
  int tfd = mkstemp(tmpl);
  if (tfd >= 0) close(tfd);
  auto [line, caller_fd] = SOCKET_PAIR();
  pid_t pid = SPAWN({"/usr/bin/env", "valgrind", "--tool=callgrind", std::string("--callgrind-out-file=") + tmpl, floor_door},
                    {}, "/", line);
  close(line);
  CALLER c;
  c.fd = caller_fd;
  bool ok = FLOOR_SESSION(c, 60000) && c.wait_closed(60000);
  *bytes = c.raw.size();
  close(caller_fd);
  int rc = REAP(pid, 60000);
  if (rc < 0) KILL_AND_REAP(pid);
  long long ir = ok && rc == 0 ? CALLGRIND_IR(tmpl) : -1;
  unlink(tmpl);
  return ir;
}

void BENCH_CALLGRIND(const std::string& zorvane, const std::string& onebyte, const std::string& floor_door,
                     const fs::path& sample) {
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
    ROWS.push_back({"instructions, the short session", "valgrind not installed (scripts/deps.sh)", "-", "-", "reported", "-"});
    return;
  }
  // the yardstick under the same tool
  char tmpl[] = "/tmp/zvbench-cg-XXXXXX";
  int tfd = mkstemp(tmpl);
  if (tfd >= 0) close(tfd);
  auto [line, caller] = SOCKET_PAIR();
  pid_t pid = SPAWN({"/usr/bin/env", "valgrind", "--tool=callgrind", std::string("--callgrind-out-file=") + tmpl, onebyte},
                    {}, "/", line);
  close(line);
  char b;
  while (read(caller, &b, 1) < 0 && errno == EINTR) {
  }
  close(caller);
  REAP(pid, 60000);
  long long floor = CALLGRIND_IR(tmpl);
  unlink(tmpl);
  size_t bytes_short = 0, bytes_game = 0, bytes_floor = 0;
  long long ir_short = CALLGRIND_DOOR(zorvane, sample, PLAY_SHORT_SESSION, &bytes_short);
  long long ir_game = CALLGRIND_DOOR(zorvane, sample, PLAY_SCRIPTED_GAME, &bytes_game);
  long long ir_floor = floor_door.empty() ? -1 : CALLGRIND_FLOOR(floor_door, &bytes_floor);
  std::string floor_s = floor > 0 ? FMT("%.3f million 1-byte writer", double(floor) / 1e6) : "-";
  ROWS.push_back({"instructions, the short session (callgrind)",
                  ir_short > 0 ? FMT("%.2f million", double(ir_short) / 1e6) : "did not finish", floor_s,
                  ir_short > 0 && floor > 0 ? FMT("%.1fx", double(ir_short) / double(floor)) : "-", "reported", "-"});
  ROWS.push_back({"instructions, a whole 4-digit game (callgrind)",
                  ir_game > 0 ? FMT("%.2f million", double(ir_game) / 1e6) : "did not finish", floor_s,
                  ir_game > 0 && floor > 0 ? FMT("%.1fx", double(ir_game) / double(floor)) : "-", "reported", "-"});
  // per byte the caller received, start-up included, against the bare C door's session
  std::string per_floor = ir_floor > 0 && bytes_floor > 0
                              ? FMT("%.0f per byte bare C door", double(ir_floor) / double(bytes_floor)) +
                                    FMT(" (%.0f bytes)", double(bytes_floor))
                              : "-";
  auto per_byte = [&](const char* name, long long ir, size_t bytes) {
    bool have = ir > 0 && bytes > 0;
    double per = have ? double(ir) / double(bytes) : 0;
    ROWS.push_back({name, have ? FMT("%.0f per byte", per) + FMT(" (%.0f bytes)", double(bytes)) : "did not finish", per_floor,
                    have && ir_floor > 0 && bytes_floor > 0 ? FMT("%.2fx", per / (double(ir_floor) / double(bytes_floor))) : "-",
                    "reported", "-"});
  };
  per_byte("instructions per byte sent, the short session", ir_short, bytes_short);
  per_byte("instructions per byte sent, a whole 4-digit game", ir_game, bytes_game);
}

void PRINT_TABLE() {
  size_t w[6] = {6, 8, 8, 5, 6, 7};
  for (const ROW& r : ROWS) {
    const std::string* c[6] = {&r.figure, &r.measured, &r.limit, &r.ratio, &r.budget, &r.verdict};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], c[i]->size());
  }
  auto line = [&](const std::string* c[6]) {
    std::printf("|");
    for (int i = 0; i < 6; ++i) std::printf(" %-*s |", int(w[i]), c[i]->c_str());
    std::printf("\n");
  };
  const std::string h[6] = {"figure", "measured", "floor, same run", "ratio", "goal", "verdict"};
  const std::string* hp[6] = {&h[0], &h[1], &h[2], &h[3], &h[4], &h[5]};
  line(hp);
  std::printf("|");
  for (int i = 0; i < 6; ++i) std::printf("%s|", std::string(w[i] + 2, '-').c_str());
  std::printf("\n");
  for (const ROW& r : ROWS) {
    const std::string* c[6] = {&r.figure, &r.measured, &r.limit, &r.ratio, &r.budget, &r.verdict};
    line(c);
  }
}

std::string MACHINE() {
  std::string cpu = "unknown CPU";
  std::string info = SLURP("/proc/cpuinfo");
  size_t p = info.find("model name");
  if (p != std::string::npos) {
    size_t c = info.find(':', p), e = info.find('\n', p);
    cpu = info.substr(c + 2, e - c - 2);
  }
  return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs (nproc), " + cpu;
}

}  // namespace

int main(int argc, char** argv) {
  std::string zorvane, onebyte, floor_door;
  fs::path sample;
  int idle_seconds = 60, held_seconds = 15, flood_seconds = 15, keys = 1000;
  bool callgrind = true;
  std::string only;   // comma-separated figure names: echo,screens,strace,startup,memory,idle,held,flood,hangup,callgrind
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) DIE(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--zorvane") zorvane = next();
    else if (a == "--onebyte") onebyte = next();
    else if (a == "--floor") floor_door = next();
    else if (a == "--sample") sample = next();
    else if (a == "--idle-seconds") idle_seconds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--held-seconds") held_seconds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--flood-seconds") flood_seconds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--keys") keys = std::max(1, std::atoi(next().c_str()));
    else if (a == "--no-callgrind") callgrind = false;
    else if (a == "--only") only = "," + next() + ",";
    else DIE("usage: bench_door --zorvane PATH --onebyte PATH [--floor PATH] --sample DIR [--idle-seconds N] [--held-seconds N] [--flood-seconds N] [--keys N] [--no-callgrind] [--only LIST]");
  }
  if (zorvane.empty() || onebyte.empty() || sample.empty()) DIE("--zorvane, --onebyte and --sample are needed");
  // The programs start in scratch node directories: relative paths must still name them there.
  zorvane = fs::absolute(zorvane).string();
  onebyte = fs::absolute(onebyte).string();
  if (!floor_door.empty()) floor_door = fs::absolute(floor_door).string();
  sample = fs::absolute(sample);
  signal(SIGPIPE, SIG_IGN);
  std::printf("door benchmark on %s\n", MACHINE().c_str());
  std::fflush(stdout);
  auto want = [&](const char* name) { return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos; };
  if (want("echo")) BENCH_ECHO(zorvane, sample, keys);
  if (want("screens")) BENCH_SCREENS(sample, 200);
  if (want("strace")) BENCH_STRACE(zorvane, sample);
  if (want("startup")) BENCH_STARTUP(zorvane, onebyte, sample, 50);
  if (want("memory")) BENCH_MEMORY(zorvane, onebyte, sample);
  if (want("pss") && !floor_door.empty()) BENCH_PSS(zorvane, floor_door, sample);
  if (want("idle")) {
    std::printf("idle: %d s ...\n", idle_seconds);
    std::fflush(stdout);
    BENCH_IDLE(zorvane, sample, idle_seconds);
  }
  if (want("held")) {
    std::printf("held output: %d s ...\n", held_seconds);
    std::fflush(stdout);
    BENCH_HELD(zorvane, sample, held_seconds);
  }
  if (want("flood")) {
    std::printf("flood: %d s ...\n", flood_seconds);
    std::fflush(stdout);
    BENCH_FLOOD(zorvane, sample, flood_seconds);
  }
  if (want("hangup")) {
    std::printf("hang-ups ...\n");
    std::fflush(stdout);
    BENCH_HANGUP(zorvane, sample, 5);
  }
  if (callgrind && want("callgrind")) {
    std::printf("callgrind: a scripted game under valgrind ...\n");
    std::fflush(stdout);
    BENCH_CALLGRIND(zorvane, onebyte, floor_door, sample);
  }
  std::printf("\n");
  PRINT_TABLE();
  if (!MEMORY_DETAIL.empty()) {
    std::printf("\nresident at the exit, KB (peak: VmHWM):\n\n| mapping |");
    for (auto& [name, m] : MEMORY_DETAIL) std::printf(" %s |", name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < MEMORY_DETAIL.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (size_t k = 0; k < MEMORY_DETAIL.front().second.parts.size(); ++k) {
      std::printf("| %s |", MEMORY_DETAIL.front().second.parts[k].first.c_str());
      for (auto& [name, m] : MEMORY_DETAIL) std::printf(" %ld |", k < m.parts.size() ? m.parts[k].second : -1L);
      std::printf("\n");
    }
    std::printf("| peak (VmHWM) |");
    for (auto& [name, m] : MEMORY_DETAIL) std::printf(" %ld |", m.hwm_kb);
    std::printf("\n");
  }
  return 0;
}
