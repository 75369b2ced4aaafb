// Line backends behind the UARTs: none, stdio, fd:N, a device, tcp:, listen:, and the
// in-memory peer. Bytes in pass telnet and UTF-8 decoding; bytes out the reverse, batched.
#include "pc/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/idle.h"
#include "pc/pic.h"
#include "pc/signals.h"
#include "pc/sysopterm.h"   // the CP437 table the sysop's terminal draws with

namespace {

constexpr int kRawSize = 256;      // what one read() may take from the kernel
constexpr int kOutSize = 8192;     // the output batch
constexpr int kOutSlack = 16;      // the most one byte can grow to on the wire
constexpr int64_t kProbeNs = 2000000;   // the fd is looked at again after 2 ms

// Telnet
constexpr uint8_t T_IAC = 255, T_DONT = 254, T_DO = 253, T_WONT = 252, T_WILL = 251,
                  T_SB = 250, T_SE = 240;
constexpr uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;
enum TN_STATE : uint8_t { TN_DATA, TN_IAC, TN_OPT, TN_SB, TN_SB_IAC };

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct LINE_REC {
  LINE_KIND KIND = LINE_NONE;
  LINE_OPTIONS OPT{};
  int IN_FD = -1, OUT_FD = -1;
  bool OWN = false;          // opened here: closed at hang-up
  bool SOCKET = false;
  bool MODEM = false;        // TIOCMGET/TIOCMSET work (a real serial port)
  bool TTY_SAVED = false;
  termios SAVED_TTY{};
  int SAVED_FL_IN = -1, SAVED_FL_OUT = -1;
  volatile bool HUNG = false;
  bool DTR = true, RTS = true;

  uint8_t RAW[kRawSize];
  int RAW_POS = 0, RAW_LEN = 0;
  bool READABLE = true;
  int64_t LAST_PROBE = 0;
  int64_t LAST_HUP_PROBE = 0;
  uint32_t IDLE_READS = 0, IDLE_PROBES = 0;   // cheap skips before the clock is asked

  TN_STATE TN = TN_DATA;
  uint8_t TN_CMD = 0;
  bool US[4] = {}, HIM[4] = {};       // options in force (BINARY, ECHO, -, SGA)
  bool US_REQ[4] = {}, HIM_REQ[4] = {};
  bool CR_IN = false;                 // last data byte in was CR
  bool CR_OUT = false;                // a CR went out that still owes its NUL
  uint32_t U_CP = 0;
  int U_NEED = 0;

  char8_t OBUF[kOutSize];
  LINE_BATCH B{OBUF, 0, -1, kOutSize - kOutSlack, nullptr};
  uint64_t BYTES = 0, CALLS = 0, WRITE_NS = 0;

  int64_t CHAR_NS = 0, NEXT_TX = 0;
  int TIMER_FD = -1, TIMER_ID = -1;
  bool TIMER_ARMED = false;

  int WAIT_IN = -1, WAIT_OUT = -1, FLUSH_ID = -1;
  bool WANT_OUT = false;
  void (*LISTENER)(void*) = nullptr;
  void* LCTX = nullptr;

  // in-memory peer
  std::string MEM_IN;
  size_t MEM_POS = 0;
  std::string MEM_OUT;
  bool CARRIER = true, CTS = true, DSR = true, RI = false;
  bool HOLD = false;
  int CREDIT = 0;
  int DTR_DROPS = 0;
  uint8_t ERR_NEXT = 0, ERR_DUE = 0;

  LINE_REC* NEXT_LINE = nullptr;
};

namespace {

LINE_REC* g_lines = nullptr;     // every line, for the exit and hang-up hooks
bool g_hooks = false;
LINE_REC g_none_line;            // the shared "nothing attached"

// On a UTF-8 line a byte below 32 (or 127) that the local console draws as a glyph goes out
// as that glyph, so the caller's terminal shows and advances over it as the sysop's screen
// does. The controls the door acts with go out as they are: BEL, BS, TAB, LF, CR and ESC,
// and NUL, the telnet layer's pad and a no-op for every terminal.
constexpr uint32_t kLineControls =
    1u << 0 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13 | 1u << 27;
constexpr bool utf8_glyph(uint8_t b) {
  return b >= 0x80 || b == 0x7F || (b < 0x20 && !(kLineControls >> b & 1));
}

// Which bytes need no translation: [telnet][utf8].
struct PASS_TABLES {
  bool T[2][2][256];
  PASS_TABLES() {
    for (int t = 0; t < 2; ++t)
      for (int u = 0; u < 2; ++u)
        for (int b = 0; b < 256; ++b)
          T[t][u][b] = !(t && (b == 0xFF || b == '\r')) && !(u && utf8_glyph(uint8_t(b)));
  }
};
const PASS_TABLES kPass;

// Whether bytes may go straight into the batch: all of them, those PASS lets through, or none.
void update_direct(LINE_REC* l) {
  bool direct = l->KIND != LINE_NONE && !l->HUNG && !l->CHAR_NS &&
                !(l->KIND == LINE_MEMORY && l->HOLD);
  bool translate = l->OPT.TELNET || l->OPT.UTF8;
  l->B.LIMIT = direct && !translate ? kOutSize - kOutSlack : -1;
  l->B.PASS = direct && translate && !l->CR_OUT ? kPass.T[l->OPT.TELNET][l->OPT.UTF8] : nullptr;
}

void notify(LINE_REC* l) {
  if (l->LISTENER) l->LISTENER(l->LCTX);
}

void put_out(LINE_REC* l, uint8_t b) {
  if (l->B.LEN < kOutSize) l->OBUF[l->B.LEN++] = char8_t(b);
}

void want_pollout(LINE_REC* l, bool on) {
  if (l->WANT_OUT == on) return;
  l->WANT_OUT = on;
  if (l->OUT_FD == l->IN_FD && l->WAIT_IN >= 0)
    pc_wait_modify(l->WAIT_IN, short(POLLIN | POLLRDHUP | (on ? POLLOUT : 0)));
  else if (l->WAIT_OUT >= 0)
    pc_wait_modify(l->WAIT_OUT, short(on ? POLLOUT : 0));
}

void close_fds(LINE_REC* l) {
  if (l->WAIT_IN >= 0) pc_wait_remove(l->WAIT_IN);
  if (l->WAIT_OUT >= 0) pc_wait_remove(l->WAIT_OUT);
  l->WAIT_IN = l->WAIT_OUT = -1;
  int fds[2] = {l->IN_FD, l->OUT_FD};
  for (int i = 0; i < 2; ++i) {
    int fd = fds[i];
    if (fd < 0 || (i == 1 && fd == fds[0])) continue;
    if (fd <= 2) {
      // Standard handles stay valid for the rest of the run: the null device takes their place.
      int nul = open("/dev/null", O_RDWR);
      if (nul >= 0) {
        dup2(nul, fd);
        close(nul);
      }
    } else if (l->OWN || l->SOCKET || l->KIND == LINE_FD) {
      close(fd);
    }
  }
  l->IN_FD = l->OUT_FD = -1;
}

// The carrier is gone: nothing more is read or written.
void hang(LINE_REC* l) {
  if (l->HUNG) return;
  l->HUNG = true;
  update_direct(l);
  l->B.LEN = 0;
  l->RAW_POS = l->RAW_LEN = 0;
  want_pollout(l, false);
}

// The batch out with waiting allowed, for at most about MS milliseconds: at hang-up and at
// exit a connected caller still gets the last screen. Signal-safe (poll and write only).
void drain_blocking(LINE_REC* l, int ms) {
  for (int waited = 0; l->B.LEN > 0 && !l->HUNG && l->OUT_FD >= 0 && waited < ms; waited += 100) {
    line_flush(l);
    if (l->B.LEN == 0 || l->HUNG) break;
    pollfd p{l->OUT_FD, POLLOUT, 0};
    poll(&p, 1, 100);
  }
}

// Puts the line down on purpose (DTR dropped on a line without modem control).
void hang_up(LINE_REC* l) {
  if (l->HUNG) return;
  drain_blocking(l, 2000);
  if (l->SOCKET && l->IN_FD >= 0) shutdown(l->IN_FD, SHUT_RDWR);
  hang(l);
  // A terminal gets its mode back before it is let go.
  if (l->TTY_SAVED && l->IN_FD >= 0) {
    tcsetattr(l->IN_FD, TCSANOW, &l->SAVED_TTY);
    l->TTY_SAVED = false;
  }
  if (l->SAVED_FL_IN >= 0 && l->IN_FD >= 0) fcntl(l->IN_FD, F_SETFL, l->SAVED_FL_IN);
  if (l->SAVED_FL_OUT >= 0 && l->OUT_FD >= 0 && l->OUT_FD != l->IN_FD)
    fcntl(l->OUT_FD, F_SETFL, l->SAVED_FL_OUT);
  l->SAVED_FL_IN = l->SAVED_FL_OUT = -1;
  close_fds(l);
}

// --- telnet ---

void tn_send(LINE_REC* l, uint8_t cmd, uint8_t opt) {
  if (l->B.LEN + 3 > kOutSize) line_flush(l);
  put_out(l, T_IAC);
  put_out(l, cmd);
  put_out(l, opt);
}

bool tn_supported_us(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA; }
bool tn_supported_him(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA; }

// Answers one negotiation; only a change of state is answered, so two ends never loop.
void tn_negotiate(LINE_REC* l, uint8_t cmd, uint8_t opt) {
  bool known = opt < 4;
  switch (cmd) {
    case T_DO:
      if (known && tn_supported_us(opt)) {
        if (!l->US[opt]) {
          l->US[opt] = true;
          if (!l->US_REQ[opt]) tn_send(l, T_WILL, opt);
        }
        l->US_REQ[opt] = false;
      } else {
        tn_send(l, T_WONT, opt);
      }
      break;
    case T_DONT:
      if (known && l->US[opt]) {
        l->US[opt] = false;
        tn_send(l, T_WONT, opt);
      }
      if (known) l->US_REQ[opt] = false;
      break;
    case T_WILL:
      if (known && tn_supported_him(opt)) {
        if (!l->HIM[opt]) {
          l->HIM[opt] = true;
          if (!l->HIM_REQ[opt]) tn_send(l, T_DO, opt);
        }
        l->HIM_REQ[opt] = false;
      } else {
        tn_send(l, T_DONT, opt);   // the client's echo included: the door echoes
      }
      break;
    case T_WONT:
      if (known && l->HIM[opt]) {
        l->HIM[opt] = false;
        tn_send(l, T_DONT, opt);
      }
      if (known) l->HIM_REQ[opt] = false;
      break;
  }
}

void tn_open(LINE_REC* l) {
  const uint8_t will[3] = {OPT_ECHO, OPT_SGA, OPT_BINARY};
  for (uint8_t o : will) {
    l->US_REQ[o] = true;
    tn_send(l, T_WILL, o);
  }
  const uint8_t doo[2] = {OPT_SGA, OPT_BINARY};
  for (uint8_t o : doo) {
    l->HIM_REQ[o] = true;
    tn_send(l, T_DO, o);
  }
}

// One wire byte through telnet; true with a data byte in OUT.
bool tn_in(LINE_REC* l, uint8_t b, uint8_t& out) {
  switch (l->TN) {
    case TN_DATA:
      if (b == T_IAC) {
        l->TN = TN_IAC;
        return false;
      }
      out = b;
      return true;
    case TN_IAC:
      l->TN = TN_DATA;
      if (b == T_IAC) {
        out = b;
        return true;
      }
      if (b >= T_WILL && b <= T_DONT) {
        l->TN_CMD = b;
        l->TN = TN_OPT;
      } else if (b == T_SB) {
        l->TN = TN_SB;
      }
      return false;   // NOP, GA, AYT, ... and a stray SE are swallowed
    case TN_OPT:
      l->TN = TN_DATA;
      tn_negotiate(l, l->TN_CMD, b);
      return false;
    case TN_SB:
      if (b == T_IAC) l->TN = TN_SB_IAC;
      return false;   // subnegotiations are skipped, whatever their length
    case TN_SB_IAC:
      if (b == T_SE || b == T_IAC) {
        l->TN = b == T_SE ? TN_DATA : TN_SB;
        return false;
      }
      // A broken subnegotiation: take the byte as a command after IAC.
      l->TN = TN_IAC;
      return tn_in(l, b, out);
  }
  return false;
}

// One data byte through UTF-8 decoding; true with a CP437 byte in OUT. Broken sequences are
// dropped; characters without a CP437 form become '?'.
bool utf8_in(LINE_REC* l, uint8_t b, uint8_t& out) {
  if (l->U_NEED > 0) {
    if ((b & 0xC0) == 0x80) {
      l->U_CP = (l->U_CP << 6) | (b & 0x3F);
      if (--l->U_NEED > 0) return false;
      int c = unicode_to_cp437(l->U_CP);
      out = c < 0 ? uint8_t('?') : uint8_t(c);
      return true;
    }
    l->U_NEED = 0;   // cut short: start over with this byte
  }
  if (b < 0x80) {
    out = b;
    return true;
  }
  if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
    l->U_CP = b & 0x1F;
    l->U_NEED = 1;
  } else if ((b & 0xF0) == 0xE0) {
    l->U_CP = b & 0x0F;
    l->U_NEED = 2;
  } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
    l->U_CP = b & 0x07;
    l->U_NEED = 3;
  }
  return false;
}

bool decode(LINE_REC* l, uint8_t b, uint8_t& out) {
  if (l->OPT.TELNET && !tn_in(l, b, b)) return false;
  if (l->OPT.TELNET) {
    // Telnet clients end a line with CR NUL or CR LF: both become one CR.
    bool after_cr = l->CR_IN;
    l->CR_IN = b == '\r';
    if (after_cr && (b == 0 || b == '\n')) return false;
  }
  if (l->OPT.UTF8) return utf8_in(l, b, out);
  out = b;
  return true;
}

bool refill(LINE_REC* l) {
  l->RAW_POS = l->RAW_LEN = 0;
  if (l->HUNG) return false;
  // While a handler is in service it gets only what was already taken in: a peer faster
  // than any modem cannot keep the handler looping for ever.
  if (pc_pic_isr() != 0) return false;
  if (l->KIND == LINE_MEMORY) {
    size_t n = l->MEM_IN.size() - l->MEM_POS;
    if (n == 0) return false;
    if (n > size_t(kRawSize)) n = kRawSize;
    std::memcpy(l->RAW, l->MEM_IN.data() + l->MEM_POS, n);
    l->MEM_POS += n;
    if (l->MEM_POS == l->MEM_IN.size()) {
      l->MEM_IN.clear();
      l->MEM_POS = 0;
    }
    l->RAW_LEN = int(n);
    return true;
  }
  if (l->IN_FD < 0) return false;
  // Without word from poll() that input waits, the kernel is asked at most every 2 ms; the
  // clock itself is read only every 32nd look, so a busy transmitter costs no system calls.
  if (!l->READABLE) {
    if (++l->IDLE_READS & 31) return false;
    int64_t t = now_ns();
    if (t - l->LAST_PROBE < kProbeNs) return false;
    l->LAST_PROBE = t;
  }
  for (;;) {
    ssize_t n = read(l->IN_FD, l->RAW, kRawSize);
    if (n > 0) {
      l->RAW_LEN = int(n);
      l->READABLE = n == kRawSize;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      l->READABLE = false;
      return false;
    }
    hang(l);   // end of file, a reset, EIO from a closed pty
    return false;
  }
}

void arm_timer(LINE_REC* l, int64_t at) {
  if (l->TIMER_FD < 0 || l->TIMER_ARMED) return;
  int64_t d = at - now_ns();
  if (d < 1000) d = 1000;
  itimerspec its{};
  its.it_value.tv_sec = d / 1000000000;
  its.it_value.tv_nsec = d % 1000000000;
  timerfd_settime(l->TIMER_FD, 0, &its, nullptr);
  l->TIMER_ARMED = true;
}

void on_timer(int fd, short, void* ctx) {
  LINE_REC* l = static_cast<LINE_REC*>(ctx);
  uint64_t x;
  while (read(fd, &x, sizeof x) > 0) {
  }
  l->TIMER_ARMED = false;
  notify(l);
}

void on_ready(int, short revents, void* ctx) {
  LINE_REC* l = static_cast<LINE_REC*>(ctx);
  if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) hang(l);
  if (revents & POLLIN) l->READABLE = true;
  if (revents & POLLOUT) line_flush(l);
  notify(l);
}

void on_flush(void* ctx) {
  LINE_REC* l = static_cast<LINE_REC*>(ctx);
  line_flush(l);
  // Around every yield the next look goes to the kernel (time permitting).
  l->IDLE_READS = 31;
  l->IDLE_PROBES = 7;
  // Input a handler had no room or time for is offered again once per yield, so the main
  // flow always moves on between two bursts.
  bool more = l->RAW_POS < l->RAW_LEN || (l->KIND == LINE_MEMORY && l->MEM_POS < l->MEM_IN.size());
  if (more && !l->HUNG) {
    int pos = l->RAW_POS, len = l->RAW_LEN;
    size_t mem = l->MEM_POS;
    notify(l);
    // What was taken now is no news to poll(): the waiting loop must see it before it sleeps.
    // (Nothing taken: the UART has no room, and the loop is not looking.)
    if (l->RAW_POS != pos || l->RAW_LEN != len || l->MEM_POS != mem) pc_wake_within(0);
  }
}

// The peer is looked at (not read) for a hang-up, at most every 2 ms.
void probe_hangup(LINE_REC* l) {
  if (l->HUNG || l->IN_FD < 0) return;
  if (++l->IDLE_PROBES & 7) return;
  int64_t t = now_ns();
  if (t - l->LAST_HUP_PROBE < kProbeNs) return;
  l->LAST_HUP_PROBE = t;
  pollfd p[2] = {{l->IN_FD, short(POLLIN | POLLRDHUP), 0}, {l->OUT_FD, 0, 0}};
  int n = l->OUT_FD != l->IN_FD && l->OUT_FD >= 0 ? 2 : 1;
  if (poll(p, nfds_t(n), 0) > 0) {
    for (int i = 0; i < n; ++i)
      if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) hang(l);
    if (p[0].revents & POLLIN) l->READABLE = true;
  }
}

void set_raw(LINE_REC* l, int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  l->SAVED_TTY = t;
  l->TTY_SAVED = true;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  if (l->KIND == LINE_DEVICE) t.c_cflag |= CLOCAL;   // DCD is read with TIOCMGET instead
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void restore_one(LINE_REC* l) {
  if (l->KIND != LINE_MEMORY) drain_blocking(l, 5000);
  if (l->TTY_SAVED && l->IN_FD >= 0) tcsetattr(l->IN_FD, TCSANOW, &l->SAVED_TTY);
  l->TTY_SAVED = false;
  if (l->SAVED_FL_OUT >= 0 && l->OUT_FD >= 0) fcntl(l->OUT_FD, F_SETFL, l->SAVED_FL_OUT);
  if (l->SAVED_FL_IN >= 0 && l->IN_FD >= 0) fcntl(l->IN_FD, F_SETFL, l->SAVED_FL_IN);
  l->SAVED_FL_IN = l->SAVED_FL_OUT = -1;
}

void install_hooks() {
  if (g_hooks) return;
  g_hooks = true;
  pc_at_exit_hook_add(line_restore_all);
  pc_set_hangup_hook(line_drop_carrier_all);
}

void link_line(LINE_REC* l) {
  l->NEXT_LINE = g_lines;
  g_lines = l;
}

// WHY gets the reason when no connection comes of it.
int connect_tcp(const std::string& target, bool listen_mode, std::string& why) {
  size_t colon = target.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = target.substr(0, colon), port = target.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (listen_mode) hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  int gai = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (gai != 0) {
    why = gai_strerror(gai);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      why = std::strerror(errno);
      continue;
    }
    if (listen_mode) {
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, 1) == 0) {
        int c;
        do {
          c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        } while (c < 0 && errno == EINTR);
        if (c < 0) why = std::strerror(errno);
        close(s);
        fd = c;
        break;
      }
    } else if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      fd = s;
      break;
    }
    why = std::strerror(errno);
    close(s);
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void start_fd_line(LINE_REC* l) {
  l->SOCKET = is_socket(l->IN_FD);
  if (isatty(l->IN_FD)) set_raw(l, l->IN_FD);
  if (l->KIND == LINE_DEVICE) {
    int bits;
    l->MODEM = ioctl(l->IN_FD, TIOCMGET, &bits) == 0;
  }
  // Both flags are taken before either is changed: stdin and stdout are often one open
  // terminal, and must not get back the non-blocking flag set here.
  l->SAVED_FL_IN = fcntl(l->IN_FD, F_GETFL);
  if (l->OUT_FD != l->IN_FD) l->SAVED_FL_OUT = fcntl(l->OUT_FD, F_GETFL);
  if (l->SAVED_FL_IN >= 0) fcntl(l->IN_FD, F_SETFL, l->SAVED_FL_IN | O_NONBLOCK);
  if (l->OUT_FD != l->IN_FD) {
    if (l->SAVED_FL_OUT >= 0) fcntl(l->OUT_FD, F_SETFL, l->SAVED_FL_OUT | O_NONBLOCK);
    l->WAIT_OUT = pc_wait_add(l->OUT_FD, 0, on_ready, l);
  }
  l->WAIT_IN = pc_wait_add(l->IN_FD, short(POLLIN | POLLRDHUP), on_ready, l);
}

void start_common(LINE_REC* l) {
  link_line(l);
  l->FLUSH_ID = pc_flush_hook_add(on_flush, l);
  if (l->OPT.BAUD) {
    l->CHAR_NS = int64_t(10) * 1000000000 / int64_t(l->OPT.BAUD);   // start, 8 data, stop
    l->TIMER_FD = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (l->TIMER_FD >= 0) l->TIMER_ID = pc_wait_add(l->TIMER_FD, POLLIN, on_timer, l);
  }
  if (l->OPT.TELNET) tn_open(l);
  update_direct(l);
}

}  // namespace

bool line_parse_setting(const char* setting, LINE_KIND& kind, std::string& target, LINE_OPTIONS& opt) {
  opt = LINE_OPTIONS{};
  target.clear();
  std::string s = setting ? setting : "";
  std::string head = s.substr(0, s.find(','));
  size_t pos = head.size();
  while (pos < s.size()) {
    size_t next = s.find(',', pos + 1);
    std::string o = s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    pos = next == std::string::npos ? s.size() : next;
    if (o == "telnet") opt.TELNET = true;
    else if (o == "utf8") opt.UTF8 = true;
    else if (o == "biosecho") opt.BIOSECHO = true;
    else if (o == "fifo") opt.FIFO = true;
    else if (o.rfind("baud=", 0) == 0) {
      char* end = nullptr;
      unsigned long v = std::strtoul(o.c_str() + 5, &end, 10);
      if (!end || *end || v < 50 || v > 4000000) return false;
      opt.BAUD = uint32_t(v);
    } else if (!o.empty()) {
      return false;
    }
  }
  if (head.empty() || head == "none") {
    kind = LINE_NONE;
  } else if (head == "stdio") {
    kind = LINE_STDIO;
  } else if (head == "mem") {
    kind = LINE_MEMORY;
  } else if (head.rfind("fd:", 0) == 0) {
    char* end = nullptr;
    long v = std::strtol(head.c_str() + 3, &end, 10);
    if (head.size() == 3 || !end || *end || v < 0 || v > 65535) return false;
    kind = LINE_FD;
    target = head.substr(3);
  } else if (head.rfind("tcp:", 0) == 0 || head.rfind("listen:", 0) == 0) {
    kind = head[0] == 't' ? LINE_TCP : LINE_LISTEN;
    target = head.substr(head.find(':') + 1);
    if (target.rfind(':') == std::string::npos || target.back() == ':') return false;
  } else if (head[0] == '/') {
    kind = LINE_DEVICE;
    target = head;
  } else {
    return false;
  }
  return true;
}

namespace {

constexpr int kComLines = 4;   // DOS_COM1 .. DOS_COM4
std::string g_com_error[kComLines];   // why the line of DOS_COMn could not be opened

// A failure leaves WHY saying what went wrong and gives the line of kind none.
LINE_REC* open_line(const char* setting, std::string& why) {
  LINE_KIND kind;
  std::string target;
  LINE_OPTIONS opt;
  if (!line_parse_setting(setting, kind, target, opt)) {
    why = "not a line (none, stdio, fd:N, a device path, tcp:HOST:PORT or listen:HOST:PORT, "
          "then any of ,telnet ,utf8 ,baud=N ,biosecho ,fifo)";
    return &g_none_line;
  }
  if (kind == LINE_NONE) return &g_none_line;
  if (kind == LINE_MEMORY) return mem_line_create(opt);
  int in = -1, out = -1;
  bool own = false;
  switch (kind) {
    case LINE_STDIO: in = 0; out = 1; break;
    case LINE_FD: in = out = std::atoi(target.c_str()); break;
    case LINE_DEVICE:
      in = out = open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (in < 0) why = std::strerror(errno);
      // Two nodes on one port would each get half of the caller's keys; the lock goes with
      // the descriptor.
      if (in >= 0 && flock(in, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        why = "in use by another program";
        close(in);
        in = out = -1;
      }
      own = true;
      break;
    case LINE_TCP:
    case LINE_LISTEN:
      in = out = connect_tcp(target, kind == LINE_LISTEN, why);
      own = true;
      break;
    default: break;
  }
  if (in >= 0 && (fcntl(in, F_GETFL) < 0 || fcntl(out, F_GETFL) < 0)) {
    why = kind == LINE_FD ? "descriptor " + target + " is not open" : std::strerror(errno);
    if (own) close(in);
    in = -1;
  }
  if (in < 0) {
    if (why.empty()) why = "cannot be opened";
    return &g_none_line;
  }
  LINE_REC* l = new LINE_REC;
  l->KIND = kind;
  l->OPT = opt;
  l->IN_FD = in;
  l->OUT_FD = out;
  l->OWN = own;
  install_hooks();
  start_fd_line(l);
  start_common(l);
  return l;
}

}  // namespace

LINE_REC* line_open(const char* setting) {
  std::string why;
  LINE_REC* l = open_line(setting, why);
  if (!why.empty()) std::fprintf(stderr, "serial line \"%s\": %s; nothing attached\n", setting, why.c_str());
  return l;
}

LINE_REC* line_open_com(int n) {
  char name[16] = "DOS_COM0";
  name[7] = char('1' + n);
  const char* v = std::getenv(name);
  std::string why;
  LINE_REC* l = open_line(v ? v : "none", why);
  if (n >= 0 && n < kComLines) g_com_error[n] = why.empty() ? why : std::string(name) + "=" + v + ": " + why;
  return l;
}

const char* line_com_error(int n) { return n >= 0 && n < kComLines ? g_com_error[n].c_str() : ""; }

void line_set_com_default(int n, const char* setting) {
  char name[16] = "DOS_COM0";
  name[7] = char('1' + n);
  const char* v = std::getenv(name);
  // Through the environment, so everything that asks which terminal is a line sees it too.
  if (!v || !*v) setenv(name, setting, 1);
}

void line_close(LINE_REC* l) {
  if (!l || l == &g_none_line) return;
  line_flush(l);
  restore_one(l);
  if (l->FLUSH_ID >= 0) pc_flush_hook_remove(l->FLUSH_ID);
  if (l->TIMER_ID >= 0) pc_wait_remove(l->TIMER_ID);
  if (l->TIMER_FD >= 0) close(l->TIMER_FD);
  if (l->OWN) close_fds(l);
  else {
    if (l->WAIT_IN >= 0) pc_wait_remove(l->WAIT_IN);
    if (l->WAIT_OUT >= 0) pc_wait_remove(l->WAIT_OUT);
  }
  for (LINE_REC** p = &g_lines; *p; p = &(*p)->NEXT_LINE)
    if (*p == l) {
      *p = l->NEXT_LINE;
      break;
    }
  delete l;
}

LINE_KIND line_kind(const LINE_REC* l) { return l->KIND; }
const LINE_OPTIONS& line_options(const LINE_REC* l) { return l->OPT; }
int line_fd(const LINE_REC* l) { return l->IN_FD; }

void line_set_listener(LINE_REC* l, void (*fn)(void*), void* ctx) {
  if (l == &g_none_line) return;
  l->LISTENER = fn;
  l->LCTX = ctx;
}

int line_read(LINE_REC* l, uint8_t* out, int max) {
  if (l->KIND == LINE_NONE) return 0;
  int got = 0;
  while (got < max) {
    if (l->RAW_POS >= l->RAW_LEN && !refill(l)) break;
    uint8_t b = l->RAW[l->RAW_POS++];
    if (decode(l, b, out[got])) {
      ++got;
      if (l->ERR_NEXT) {   // the test peer's line error rides on this byte
        l->ERR_DUE = l->ERR_NEXT;
        l->ERR_NEXT = 0;
        break;
      }
    }
  }
  return l->HUNG ? 0 : got;
}

uint8_t line_take_error(LINE_REC* l) {
  uint8_t e = l->ERR_DUE;
  l->ERR_DUE = 0;
  return e;
}

bool line_can_write(LINE_REC* l) {
  if (l->KIND == LINE_NONE || l->HUNG) return true;   // nobody there: the byte goes nowhere
  if (l->KIND == LINE_MEMORY && l->HOLD && l->CREDIT <= 0) return false;
  if (l->CHAR_NS) {
    int64_t t = now_ns();
    if (t < l->NEXT_TX) {
      arm_timer(l, l->NEXT_TX);
      return false;
    }
  }
  if (l->B.LEN + kOutSlack > kOutSize) {
    line_flush(l);
    if (l->B.LEN + kOutSlack > kOutSize) return false;
  }
  return true;
}

void line_write(LINE_REC* l, uint8_t b) {
  if (l->KIND == LINE_NONE || l->HUNG) return;
  if (l->KIND == LINE_MEMORY && l->HOLD) --l->CREDIT;
  if (l->CHAR_NS) {
    int64_t t = now_ns();
    l->NEXT_TX = (l->NEXT_TX > t ? l->NEXT_TX : t) + l->CHAR_NS;
  }
  if (l->B.LEN + kOutSlack > kOutSize) line_flush(l);
  if (l->B.LEN + kOutSlack > kOutSize) return;   // cannot happen after line_can_write
  if (l->OPT.TELNET && l->CR_OUT) {
    // Without BINARY a CR that is not part of CR LF goes out as CR NUL.
    if (b != '\n') put_out(l, 0);
    l->CR_OUT = false;
    update_direct(l);
  }
  if (l->OPT.UTF8 && utf8_glyph(b)) {
    for (const char* p = cp437_to_utf8(b); *p; ++p) put_out(l, uint8_t(*p));
  } else {
    put_out(l, b);
    if (l->OPT.TELNET && b == T_IAC) put_out(l, T_IAC);
  }
  if (l->OPT.TELNET && b == '\r' && !l->US[OPT_BINARY]) {
    l->CR_OUT = true;
    update_direct(l);
  }
}

LINE_BATCH* line_batch(LINE_REC* l) { return &l->B; }

bool line_put(LINE_REC* l, uint8_t b) {
  // The common case first: a plain line with room in the batch.
  if (l->B.LEN <= l->B.LIMIT || (l->B.PASS && l->B.PASS[b] && l->B.LEN <= l->B.PASS_LIMIT)) {
    l->OBUF[l->B.LEN++] = char8_t(b);
    return true;
  }
  if (!line_can_write(l)) return false;
  line_write(l, b);
  return true;
}

void line_flush(LINE_REC* l) {
  if (l->B.LEN == 0 || l->KIND == LINE_NONE) return;
  if (l->HUNG) {
    l->B.LEN = 0;
    return;
  }
  if (l->KIND == LINE_MEMORY) {
    l->MEM_OUT.append(reinterpret_cast<const char*>(l->OBUF), size_t(l->B.LEN));
    l->BYTES += uint64_t(l->B.LEN);
    ++l->CALLS;
    l->B.LEN = 0;
    return;
  }
  int done = 0;
  while (done < l->B.LEN) {
    ssize_t n;
    int64_t t0 = now_ns();
    if (l->SOCKET)
      n = send(l->OUT_FD, l->OBUF + done, size_t(l->B.LEN - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    else
      n = write(l->OUT_FD, l->OBUF + done, size_t(l->B.LEN - done));
    l->WRITE_NS += uint64_t(now_ns() - t0);
    ++l->CALLS;
    if (n > 0) {
      done += int(n);
      l->BYTES += uint64_t(n);
      pc_note_activity();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    hang(l);   // EPIPE, ECONNRESET, EIO: the peer is gone
    return;
  }
  if (done > 0) {
    std::memmove(l->OBUF, l->OBUF + done, size_t(l->B.LEN - done));
    l->B.LEN -= done;
  }
  want_pollout(l, l->B.LEN > 0);
}

void line_set_modem(LINE_REC* l, bool dtr, bool rts) {
  if (l->KIND == LINE_NONE) return;
  bool drop = l->DTR && !dtr;
  l->DTR = dtr;
  l->RTS = rts;
  if (l->KIND == LINE_MEMORY) {
    if (drop) ++l->DTR_DROPS;
    return;
  }
  if (l->MODEM && !l->HUNG && l->IN_FD >= 0) {
    int bits = 0;
    if (ioctl(l->IN_FD, TIOCMGET, &bits) == 0) {
      bits = dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
      bits = rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
      ioctl(l->IN_FD, TIOCMSET, &bits);
    }
    return;
  }
  // No modem lines to drop: DTR falling hangs the connection up.
  if (drop) hang_up(l);
}

uint8_t line_modem_status(LINE_REC* l) {
  switch (l->KIND) {
    case LINE_NONE: return 0;
    case LINE_MEMORY: {
      uint8_t v = 0;
      if (l->CTS) v |= 0x10;
      if (l->DSR) v |= 0x20;
      if (l->RI) v |= 0x40;
      if (l->CARRIER) v |= 0x80;
      return v;
    }
    default: break;
  }
  probe_hangup(l);
  if (l->HUNG) return 0;
  if (l->MODEM) {
    int bits = 0;
    if (ioctl(l->IN_FD, TIOCMGET, &bits) == 0) {
      uint8_t v = 0;
      if (bits & TIOCM_CTS) v |= 0x10;
      if (bits & TIOCM_DSR) v |= 0x20;
      if (bits & TIOCM_RNG) v |= 0x40;
      if (bits & TIOCM_CAR) v |= 0x80;
      return v;
    }
  }
  return 0x10 | 0x20 | 0x80;   // CTS, DSR and carrier while the peer is there
}

void line_drop_carrier_all() {
  for (LINE_REC* l = g_lines; l; l = l->NEXT_LINE) {
    if (l->KIND == LINE_MEMORY) l->CARRIER = false;
    else hang(l);
    notify(l);
  }
}

void line_restore_all() {
  for (LINE_REC* l = g_lines; l; l = l->NEXT_LINE) restore_one(l);
}

uint64_t line_bytes_written(const LINE_REC* l) { return l->BYTES; }
uint64_t line_write_calls(const LINE_REC* l) { return l->CALLS; }
uint64_t line_write_ns(const LINE_REC* l) { return l->WRITE_NS; }

// --- in-memory peer ---

LINE_REC* mem_line_create(const LINE_OPTIONS& opt) {
  LINE_REC* l = new LINE_REC;
  l->KIND = LINE_MEMORY;
  l->OPT = opt;
  start_common(l);
  return l;
}

void mem_line_send(LINE_REC* l, const void* bytes, size_t n) {
  l->MEM_IN.append(static_cast<const char*>(bytes), n);
  notify(l);
}

void mem_line_send(LINE_REC* l, const std::string& bytes) { mem_line_send(l, bytes.data(), bytes.size()); }

std::string mem_line_take(LINE_REC* l) {
  line_flush(l);
  std::string s;
  s.swap(l->MEM_OUT);
  return s;
}

size_t mem_line_unread(const LINE_REC* l) {
  return l->MEM_IN.size() - l->MEM_POS + size_t(l->RAW_LEN - l->RAW_POS);
}

void mem_line_set_carrier(LINE_REC* l, bool on) { l->CARRIER = on; notify(l); }
void mem_line_set_cts(LINE_REC* l, bool on) { l->CTS = on; notify(l); }
void mem_line_set_dsr(LINE_REC* l, bool on) { l->DSR = on; notify(l); }
void mem_line_set_ring(LINE_REC* l, bool on) { l->RI = on; notify(l); }
void mem_line_hold_thr(LINE_REC* l, bool hold) {
  l->HOLD = hold;
  l->CREDIT = 0;
  update_direct(l);
  notify(l);
}
void mem_line_release(LINE_REC* l, int chars) {
  l->CREDIT += chars;
  notify(l);
}
bool mem_line_dtr(const LINE_REC* l) { return l->DTR; }
bool mem_line_rts(const LINE_REC* l) { return l->RTS; }
int mem_line_dtr_drops(const LINE_REC* l) { return l->DTR_DROPS; }
void mem_line_inject_error(LINE_REC* l, uint8_t lsr_bits) { l->ERR_NEXT = lsr_bits; }
