/*
 * Runs one poll loop that takes rlogin and telnet calls, checks them and hands each admitted
 * socket to a door process of its own. A connection goes from accept_calls into a PENDING, then
 * through rlogin_done or telnet_done to start_call, which turns it into a CALL keyed by the door's
 * pid; a refused one normally lingers as a CLOSING. The helpers share one SERVER object. An
 * address slot is taken at accept, a board slot and a node in start_call, and a path that ends a
 * connection early must give back what it holds; reap gives back the rest when the door exits.
 */
#include "server/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "server/callog.h"
#include "server/listener.h"
#include "server/nodes.h"
#include "server/rlogin.h"

namespace {

// Monotonic, so a change of the system clock moves no deadline. Call times for the log come from
// time() instead.
int64_t NOW_MS() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A connection before its door: the handshake (or the telnet caller's name) on its way.
struct PENDING {
  // Dropping a PENDING does not close this; refuse, start_call or an explicit close has to deal
  // with it first.
  int FD = -1;
  std::string ADDRESS;
  bool TELNET = false;
  int64_t DEADLINE = 0;
  // Just one of these two is used, chosen by TELNET.
  RLOGIN_HANDSHAKE HANDSHAKE;
  TELNET_NAME_LINE NAME_LINE;
};

// A refused connection: our last line sent, the caller's bytes read and dropped until it
// closes (so the line is not lost to a reset), for a short while at most.
struct CLOSING {
  int FD = -1;
  int64_t DEADLINE = 0;
};

// A running door. Until reap removes the entry it stands for one node, one address slot and one
// board slot, and these fields are the keys to give them back.
struct CALL {
  std::string ADDRESS, BOARD, NAME;
  int NODE = 0;
  time_t START = 0;
};

// O refers to the caller's options, which must outlive this object.
struct SERVER {
  const SERVER_OPTIONS& O;
  std::vector<BOARD> BOARDS;
  NODE_POOL POOL;
  CALL_COUNTS BY_ADDRESS, BY_BOARD;
  int RLOGIN_FD = -1, TELNET_FD = -1, SIGNAL_FD = -1;
  std::vector<std::unique_ptr<PENDING>> PENDINGS;
  std::vector<CLOSING> CLOSINGS;
  std::map<pid_t, CALL> CALLS;
  bool STOPPING = false;
  int64_t STOP_DEADLINE = 0;
  // SIGKILL has gone out. Keeps the loop from sending it again and from waking at once on a
  // STOP_DEADLINE already past.
  bool KILLED = false;
  int64_t ACCEPT_PAUSED_UNTIL = 0;  // out of descriptors: the listeners rest a moment
  explicit SERVER(const SERVER_OPTIONS& o) : O(o) {}
};

constexpr int64_t CLOSING_MS = 2000;
// With this many sockets lingering, further refusals close at once, so refused callers can hold
// only so many descriptors.
constexpr size_t MAX_CLOSING = 256;

void send_text(int fd, std::string_view text) {
  // A line or two into an empty socket buffer: it goes at once or the caller is gone.
  while (!text.empty()) {
    // MSG_DONTWAIT drops the rest of the text when the buffer is full, since waiting here would
    // stall every other call.
    ssize_t w = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text.remove_prefix(size_t(w));
  }
}

// Takes over fd: it is closed here or belongs to CLOSINGS afterwards, so the caller must not use
// it again. Shutting the write side lets the peer see the end of the stream right after the last
// line.
void close_gently(SERVER& s, int fd) {
  shutdown(fd, SHUT_WR);
  if (s.CLOSINGS.size() >= MAX_CLOSING) {
    close(fd);
    return;
  }
  s.CLOSINGS.push_back(CLOSING{fd, NOW_MS() + CLOSING_MS});
}

// The caller is told in one line and the connection closed. Before the handshake's answer,
// an rlogin server's refusal starts with a 1 byte.
void refuse(SERVER& s, int fd, bool rlogin, const std::string& to_caller) {
  // No limit is touched here; whoever holds an address or board slot releases it before refusing.
  send_text(fd, (rlogin ? std::string("\1") : std::string()) + to_caller + "\r\n");
  close_gently(s, fd);
}

// Empty parts are left out, so a call refused at accept logs only its address.
std::string who(const std::string& address, const std::string& board, const std::string& name) {
  std::string t = "from=" + address;
  if (!board.empty()) t += " board=" + board;
  if (!name.empty()) t += " name=" + LOG_QUOTED(name);
  return t;
}

void log_refusal(const std::string& address, const std::string& board, const std::string& name,
                 const std::string& reason) {
  LOG_LINE("refused " + who(address, board, name) + ": " + reason);
}

// The loop ends only when accept4 fails, so the listener has to be non-blocking, or the server
// would hang here once the backlog is empty.
void accept_calls(SERVER& s, int listener, bool telnet) {
  for (;;) {
    // Non-blocking, because drain_closing reads until recv says there is nothing left.
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The call stays in the backlog; polling the listener meanwhile would spin.
        LOG_LINE(std::string("accept: ") + std::strerror(errno) + "; new calls wait a second");
        // RUN_SERVER leaves both listeners out of the poll set until then.
        s.ACCEPT_PAUSED_UNTIL = NOW_MS() + 1000;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        LOG_LINE(std::string("accept: ") + std::strerror(errno));
      }
      return;
    }
    std::string address = PEER_ADDRESS(fd);
    bool rlogin = !telnet;
    // From an OK on, the address slot is held and each way out must release it once. A refused
    // admit is not released, here or in start_call.
    LIMIT_RESULT lr = LIMIT_ADMIT(s.BY_ADDRESS, address, NOW_MS());
    if (lr != LIMIT_RESULT::OK) {
      log_refusal(address, "", "", std::string(LIMIT_TEXT(lr)) + " from this address");
      refuse(s, fd, rlogin, std::string(LIMIT_TEXT(lr)) + " from your address; try again later");
      continue;
    }
    // Handshakes on their way may outnumber free nodes; the pool is looked at again after.
    if (POOL_BUSY(s.POOL) >= s.O.NODES || s.PENDINGS.size() >= size_t(2 * s.O.NODES)) {
      // The cap on handshakes is twice the node count, 64 for 32 nodes.
      LIMIT_RELEASE(s.BY_ADDRESS, address);
      log_refusal(address, "", "", "all nodes busy");
      refuse(s, fd, rlogin, "all nodes busy");
      continue;
    }
    if (telnet && !s.O.TELNET_NAMES_OPEN) {
      LIMIT_RELEASE(s.BY_ADDRESS, address);
      log_refusal(address, "", "", "telnet play is not open (--telnet-names open)");
      refuse(s, fd, false, "This server takes its callers from their boards; telnet play is not open.");
      continue;
    }
    auto p = std::make_unique<PENDING>();
    p->FD = fd;
    p->ADDRESS = address;
    p->TELNET = telnet;
    // One deadline for the whole handshake; bytes trickling in do not extend it.
    p->DEADLINE = NOW_MS() + int64_t(s.O.HANDSHAKE_SECONDS) * 1000;
    if (telnet) send_text(fd, "\r\nZORVANE\r\n\r\nYour name: ");
    s.PENDINGS.push_back(std::move(p));
  }
}

std::string result_of(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return "ok";
    if (code == 99) return "door error 99 (see $door.err in the game directory)";
    // START_DOOR's child exits with 127 when it cannot place its descriptors, enter the game
    // directory or exec the door.
    if (code == 127) return "door not started (exit 127)";
    return "exit " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  return "ended";
}

// Every check passed: a node, its drop file, the door.
void start_call(SERVER& s, PENDING& p, const std::string& board, const std::string& name, int minutes,
                const std::string& baud) {
  // The address slot is already held on entry. Board slot, node, drop file and door follow in that
  // order, and a failure undoes the steps before it. Whatever the outcome, p.FD has been closed or
  // passed on at return, so the PENDING can be dropped.
  LIMIT_RESULT lr = LIMIT_ADMIT(s.BY_BOARD, board, NOW_MS());
  if (lr != LIMIT_RESULT::OK) {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    log_refusal(p.ADDRESS, board, name, std::string(LIMIT_TEXT(lr)) + " from this board");
    refuse(s, p.FD, !p.TELNET, std::string(LIMIT_TEXT(lr)) + " from your board; try again later");
    return;
  }
  auto release = [&] {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    LIMIT_RELEASE(s.BY_BOARD, board);
  };
  std::string err;
  int node = POOL_TAKE(s.POOL, err);
  // Node 0 with an empty err is taken as a full pool, with a text in err as trouble with the
  // directory; only the log gets the details.
  if (node == 0) {
    release();
    if (!err.empty()) LOG_LINE("node directory: " + err);
    log_refusal(p.ADDRESS, board, name, err.empty() ? "all nodes busy" : "no node directory");
    refuse(s, p.FD, !p.TELNET, err.empty() ? "all nodes busy" : "the server cannot start the game now");
    return;
  }
  DOOR_CALL call;
  call.NAME = name;
  call.BOARD = board;
  call.MINUTES = minutes;
  call.NODE = node;
  call.BAUD = baud;
  call.TELNET = p.TELNET;
  std::string dir = NODE_DIR(s.POOL, node);
  // Nodes count from 1 and slots from 0, so node 5 is SLOTS[4].
  int lock_fd = s.POOL.SLOTS[size_t(node - 1)].LOCK_FD;
  if (!WRITE_DROP_FILE(dir, call, err)) {
    POOL_FREE(s.POOL, node);
    release();
    LOG_LINE("drop file: " + err);
    refuse(s, p.FD, !p.TELNET, "the server cannot start the game now");
    return;
  }
  // The handshake's answer; from here on the line is the door's.
  if (!p.TELNET) send_text(p.FD, std::string(1, '\0'));
  pid_t pid = START_DOOR(s.O.DOOR, dir, call, p.FD, lock_fd, err);
  if (pid < 0) {
    unlink((dir + "/DOOR32.SYS").c_str());
    POOL_FREE(s.POOL, node);
    release();
    LOG_LINE("door: " + err);
    // The rlogin answer has already gone out, so a refusal would no longer be read as one; the
    // socket is just closed.
    close(p.FD);
    return;
  }
  POOL_HANDED(s.POOL, node, pid);
  // The door has its own copy from the fork. Keeping ours would hold the connection open after the
  // door has ended.
  close(p.FD);
  CALL c{p.ADDRESS, board, name, node, time(nullptr)};
  LOG_LINE("call " + who(c.ADDRESS, c.BOARD, c.NAME) + " node=" + std::to_string(node) + " pid=" +
           std::to_string(pid) + " start=" + LOG_TIME(c.START));
  // A door that dies at once is still found here by reap: SIGCHLD is blocked and read from the
  // signalfd later in the loop, after this entry exists.
  s.CALLS[pid] = c;
}

// The handshake is in: the board, its secret and the caller's name checked.
void rlogin_done(SERVER& s, PENDING& p) {
  const RLOGIN_HANDSHAKE& h = p.HANDSHAKE;
  std::string tag, name;
  // The caller hears the same two words whatever failed; the reason goes to the log alone.
  auto deny = [&](const std::string& reason) {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    log_refusal(p.ADDRESS, tag, name, reason);
    refuse(s, p.FD, true, "access denied");
  };
  if (!SPLIT_CLIENT_USER(h.client_user, tag, name)) {
    name = h.client_user;
    return deny("the client user is not [TAG]NAME");
  }
  // Points into s.BOARDS, which reload_boards replaces, so it must not be kept beyond this call;
  // CALL stores a copy of the tag.
  const BOARD* b = FIND_BOARD(s.BOARDS, tag);
  if (!b) return deny("no board " + LOG_QUOTED(tag) + " in the boards file");
  tag = b->TAG;
  if (h.server_user.empty()) return deny("no secret");
  if (!SAME_SECRET(h.server_user, b->SECRET)) return deny("wrong secret");
  std::string field, err;
  if (!PLAYER_NAME(name, b->TAG, field, err)) return deny(err);
  // "ansi/38400": the speed for the drop file, when it is one.
  std::string baud = "38400";
  size_t slash = h.terminal.find('/');
  if (slash != std::string::npos) {
    std::string sp = h.terminal.substr(slash + 1);
    // At most six digits, so std::stol cannot overflow. "ansi/115200" gives 115200; "ansi/110" is
    // below 300 and "ansi/9600/x" is not all digits, so both leave 38400.
    bool digits = !sp.empty() && sp.size() <= 6;
    for (char c : sp) digits = digits && c >= '0' && c <= '9';
    if (digits && std::stol(sp) >= 300) baud = sp;
  }
  start_call(s, p, b->TAG, field, b->MINUTES, baud);
}

// A telnet caller has no board, so TELNET_TAG stands in for one in the player name, the board
// limit and the log.
void telnet_done(SERVER& s, PENDING& p) {
  std::string field, err;
  if (!PLAYER_NAME(p.NAME_LINE.name, TELNET_TAG, field, err)) {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    log_refusal(p.ADDRESS, TELNET_TAG, p.NAME_LINE.name, err);
    refuse(s, p.FD, false, "No name, no game.");
    return;
  }
  start_call(s, p, TELNET_TAG, field, BOARD_DEFAULT_MINUTES, "38400");
}

// Bytes have come on a pending connection; true when it is finished with (handed to a door,
// refused or gone).
bool pending_input(SERVER& s, PENDING& p) {
  char buf[RLOGIN_MAX_HANDSHAKE];
  // The peek leaves the bytes queued, so they can be measured first and the second recv takes just
  // as many as belong to the handshake.
  ssize_t n = recv(p.FD, buf, sizeof buf, MSG_PEEK);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  // End of stream or a real error: there is no one left to tell, so the socket is closed without a
  // refusal.
  if (n <= 0) {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    log_refusal(p.ADDRESS, "", "", "closed before the handshake was over");
    close(p.FD);
    return true;
  }
  std::string_view avail(buf, size_t(n));
  size_t want = p.TELNET ? TELNET_WANTS(p.NAME_LINE, avail) : RLOGIN_WANTS(p.HANDSHAKE, avail);
  ssize_t got = recv(p.FD, buf, want, 0);
  if (got <= 0) return false;
  std::string_view taken(buf, size_t(got));
  SCAN r = p.TELNET ? TELNET_TAKE(p.NAME_LINE, taken) : RLOGIN_TAKE(p.HANDSHAKE, taken);
  // What was taken is kept in the PENDING, so a handshake split over several packets goes on at
  // the next round.
  if (r == SCAN::MORE) return false;
  if (r == SCAN::BAD) {
    LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
    log_refusal(p.ADDRESS, "", "", p.TELNET ? p.NAME_LINE.error : "malformed handshake: " + p.HANDSHAKE.error);
    refuse(s, p.FD, !p.TELNET, p.TELNET ? "That is not a name." : "malformed handshake");
    return true;
  }
  if (p.TELNET) telnet_done(s, p);
  else rlogin_done(s, p);
  return true;
}

// Pending signals of one kind merge, so a single SIGCHLD may stand for several doors; waitpid is
// asked until it has no more.
void reap(SERVER& s) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto it = s.CALLS.find(pid);
    if (it == s.CALLS.end()) continue;
    CALL& c = it->second;
    // The drop file goes while the node is still held; after POOL_FREE the directory may serve
    // another call.
    unlink((NODE_DIR(s.POOL, c.NODE) + "/DOOR32.SYS").c_str());
    POOL_FREE(s.POOL, c.NODE);
    LIMIT_RELEASE(s.BY_ADDRESS, c.ADDRESS);
    LIMIT_RELEASE(s.BY_BOARD, c.BOARD);
    LOG_LINE("end " + who(c.ADDRESS, c.BOARD, c.NAME) + " node=" + std::to_string(c.NODE) +
             " start=" + LOG_TIME(c.START) + " end=" + LOG_TIME(time(nullptr)) + " result=" + result_of(status));
    // Last, because c refers into this entry.
    s.CALLS.erase(it);
  }
}

// Works once: a second SIGTERM or SIGINT does not move the deadline. It only starts the stop; the
// loop in RUN_SERVER runs on until the doors have been reaped.
void begin_stop(SERVER& s, const char* why) {
  if (s.STOPPING) return;
  s.STOPPING = true;
  s.STOP_DEADLINE = NOW_MS() + int64_t(s.O.STOP_SECONDS) * 1000;
  LOG_LINE(std::string("stopping (") + why + "): ending " + std::to_string(s.CALLS.size()) + " call(s)");
  for (int* fd : {&s.RLOGIN_FD, &s.TELNET_FD})
    if (*fd >= 0) {
      // The -1 that follows keeps the listener out of later poll sets.
      close(*fd);
      *fd = -1;
    }
  for (auto& p : s.PENDINGS) {
    LIMIT_RELEASE(s.BY_ADDRESS, p->ADDRESS);
    refuse(s, p->FD, !p->TELNET, "the server is stopping");
  }
  s.PENDINGS.clear();
  // The door takes SIGTERM as a lost carrier: the caller logged off, its files written.
  for (auto& [pid, c] : s.CALLS) kill(pid, SIGTERM);
}

// Loads into a local list first, so a bad file leaves the boards in use untouched. Running calls
// keep the tag and minutes they began with.
void reload_boards(SERVER& s) {
  std::vector<BOARD> boards;
  std::string err;
  if (!LOAD_BOARDS(s.O.BOARDS_FILE, boards, err)) {
    LOG_LINE("boards file not reloaded, the old one kept: " + err);
    return;
  }
  s.BOARDS = std::move(boards);
  LOG_LINE("boards file reloaded: " + std::to_string(s.BOARDS.size()) + " board(s)");
}

void on_signals(SERVER& s) {
  signalfd_siginfo si;
  // The descriptor is non-blocking, so the read fails and ends the loop when no signal is queued.
  while (read(s.SIGNAL_FD, &si, sizeof si) == ssize_t(sizeof si)) {
    switch (si.ssi_signo) {
      case SIGCHLD: reap(s); break;
      case SIGTERM: begin_stop(s, "SIGTERM"); break;
      case SIGINT: begin_stop(s, "SIGINT"); break;
      case SIGHUP: if (!s.O.BOARDS_FILE.empty()) reload_boards(s); break;
      default: break;
    }
  }
}

// Reads and drops until the socket is empty, or closes it at end of stream or on an error. The
// entry is only marked with -1, as the caller goes through CLOSINGS by index; the next round
// erases it.
void drain_closing(SERVER& s, CLOSING& c) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c.FD, buf, sizeof buf, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(c.FD);
    c.FD = -1;
    return;
  }
  (void)s;
}

}  // namespace

// Returns 2 when the boards file or a listener fails at the start, 1 when poll fails and 0 after
// an orderly stop.
int RUN_SERVER(const SERVER_OPTIONS& o) {
  SERVER s(o);
  std::string err;
  if (!o.BOARDS_FILE.empty() && !LOAD_BOARDS(o.BOARDS_FILE, s.BOARDS, err)) {
    LOG_LINE("zorvane-server: boards file: " + err);
    return 2;
  }
  POOL_INIT(s.POOL, o.WORK, o.NODES);
  s.BY_ADDRESS.LIMIT = o.PER_ADDRESS;
  s.BY_BOARD.LIMIT = o.PER_BOARD;

  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, sig);
  // Blocked before any door starts, so these signals wait for the signalfd. A blocked mask and an
  // ignored signal both survive exec, which is why START_DOOR's child resets them.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  s.SIGNAL_FD = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

  std::string bound;
  s.RLOGIN_FD = LISTEN_ON(o.LISTEN, bound, err);
  if (s.RLOGIN_FD < 0) {
    LOG_LINE("zorvane-server: --listen " + err);
    return 2;
  }
  LOG_LINE("listening for rlogin on " + bound + ", " + std::to_string(o.NODES) + " nodes, " +
           std::to_string(s.BOARDS.size()) + " board(s)");
  if (!o.TELNET.empty()) {
    // Opened even when names are not, so that a telnet caller is told why the call is refused.
    s.TELNET_FD = LISTEN_ON(o.TELNET, bound, err);
    if (s.TELNET_FD < 0) {
      LOG_LINE("zorvane-server: --telnet " + err);
      return 2;
    }
    LOG_LINE("listening for telnet on " + bound + (o.TELNET_NAMES_OPEN ? " (names open)" : " (refusing calls)"));
  }

  int64_t last_prune = NOW_MS();
  std::vector<pollfd> fds;
  while (!s.STOPPING || !s.CALLS.empty()) {
    int64_t now = NOW_MS();
    if (s.STOPPING && !s.KILLED && now >= s.STOP_DEADLINE) {
      for (auto& [pid, c] : s.CALLS) {
        LOG_LINE("node " + std::to_string(c.NODE) + ": the door did not end in " + std::to_string(o.STOP_SECONDS) +
                 " s; killed");
        // The entry stays in CALLS until SIGCHLD brings reap, which frees the node and lets the
        // loop end.
        kill(pid, SIGKILL);
      }
      s.KILLED = true;
    }
    // Handshakes past their time, lingering refusals done with.
    for (size_t i = 0; i < s.PENDINGS.size();) {
      PENDING& p = *s.PENDINGS[i];
      if (now >= p.DEADLINE) {
        LIMIT_RELEASE(s.BY_ADDRESS, p.ADDRESS);
        log_refusal(p.ADDRESS, "", "", p.TELNET ? "no name in time" : "no handshake in time");
        refuse(s, p.FD, !p.TELNET, p.TELNET ? "No name, no game." : "no handshake in time");
        // The next entry moves into place i, so i is not advanced.
        s.PENDINGS.erase(s.PENDINGS.begin() + long(i));
      } else {
        ++i;
      }
    }
    for (size_t i = 0; i < s.CLOSINGS.size();) {
      if (s.CLOSINGS[i].FD >= 0 && now >= s.CLOSINGS[i].DEADLINE) {
        close(s.CLOSINGS[i].FD);
        s.CLOSINGS[i].FD = -1;
      }
      if (s.CLOSINGS[i].FD < 0) s.CLOSINGS.erase(s.CLOSINGS.begin() + long(i));
      else ++i;
    }
    if (now - last_prune >= 60000) {
      LIMIT_PRUNE(s.BY_ADDRESS, now);
      LIMIT_PRUNE(s.BY_BOARD, now);
      last_prune = now;
    }

    // The sleep lasts to the nearest deadline, a minute at most: with now at 5000, a handshake due
    // at 9000 and listeners resting until 6000, poll waits 1000 ms.
    int64_t next = now + 60000;
    if (s.STOPPING && !s.KILLED) next = std::min(next, s.STOP_DEADLINE);
    for (auto& p : s.PENDINGS) next = std::min(next, p->DEADLINE);
    for (auto& c : s.CLOSINGS) next = std::min(next, c.DEADLINE);
    fds.clear();
    fds.push_back({s.SIGNAL_FD, POLLIN, 0});
    bool accepting = now >= s.ACCEPT_PAUSED_UNTIL;
    if (!accepting) next = std::min(next, s.ACCEPT_PAUSED_UNTIL);
    if (s.RLOGIN_FD >= 0 && accepting) fds.push_back({s.RLOGIN_FD, POLLIN, 0});
    if (s.TELNET_FD >= 0 && accepting) fds.push_back({s.TELNET_FD, POLLIN, 0});
    // In fds the signalfd is entry 0, then come the listeners, PENDINGS and CLOSINGS in their own
    // order. With two listeners and four pending calls, first_pending is 3 and first_closing 7, so
    // fds[4] belongs to PENDINGS[1].
    size_t first_pending = fds.size();
    for (auto& p : s.PENDINGS) fds.push_back({p->FD, POLLIN, 0});
    size_t first_closing = fds.size();
    for (auto& c : s.CLOSINGS) fds.push_back({c.FD, POLLIN, 0});
    int k = poll(fds.data(), nfds_t(fds.size()), int(std::max<int64_t>(0, next - now)));
    if (k < 0 && errno != EINTR) {
      LOG_LINE(std::string("poll: ") + std::strerror(errno));
      return 1;
    }
    // After a timeout or an interrupted poll the top of the loop looks at the deadlines again.
    if (k <= 0) continue;
    // Closing and pending first (their indices are this round's), then new calls and signals.
    for (size_t i = first_closing; i < fds.size(); ++i)
      if (fds[i].revents) drain_closing(s, s.CLOSINGS[i - first_closing]);
    std::vector<size_t> finished;
    for (size_t i = first_pending; i < first_closing; ++i)
      if (fds[i].revents && pending_input(s, *s.PENDINGS[i - first_pending])) finished.push_back(i - first_pending);
    // From the back, so the smaller indices stay right: with 1 and 3 finished, 3 goes first.
    for (size_t j = finished.size(); j-- > 0;) s.PENDINGS.erase(s.PENDINGS.begin() + long(finished[j]));
    for (size_t i = 1; i < first_pending; ++i)
      if (fds[i].revents) accept_calls(s, fds[i].fd, fds[i].fd == s.TELNET_FD);
    // Signals come last because begin_stop closes the listeners and empties PENDINGS, which would
    // leave this round's entries stale.
    if (fds[0].revents) on_signals(s);
  }
  // Lingering refusals do not delay the exit; they are cut short here.
  for (auto& c : s.CLOSINGS)
    if (c.FD >= 0) close(c.FD);
  LOG_LINE("stopped");
  return 0;
}
