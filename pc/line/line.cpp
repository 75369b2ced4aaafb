// The line behind a UART: its settings, its output batch, bytes in through the telnet and
// UTF-8 decoding and out the reverse. The kinds of line live in pc/line/linefd.cpp (descriptors)
// and pc/line/memline.cpp (the in-memory peer), the codecs in pc/line/telnet.cpp and pc/line/utf8line.cpp.
#include "pc/line/line.h"
#include "pc/line/line_impl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/host/hostfds.h"
#include "pc/time/idle.h"
#include "pc/time/signals.h"
#include "pc/host/trace.h"

namespace line_detail {

LINE_REC* g_lines = nullptr;
LINE_REC g_none_line;

namespace {

bool g_hooks = false;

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

}  // namespace

void update_direct(LINE_REC* l) {
  bool direct = l->KIND != LINE_NONE && !l->HUNG && !l->CHAR_NS && !l->OPS->HELD(l);
  bool translate = l->OPT.TELNET || l->OPT.UTF8;
  l->B.LIMIT = direct && !translate ? kOutSize - kOutSlack : -1;
  l->B.PASS = direct && translate && !l->TEL.CR_OUT ? kPass.T[l->OPT.TELNET][l->OPT.UTF8] : nullptr;
}

void notify(LINE_REC* l) {
  if (l->LISTENER) l->LISTENER(l->LCTX);
}

void update_poll(LINE_REC* l) {
  short in = short((l->ROOM && !l->IN_PAUSED ? POLLIN : 0) | POLLRDHUP);
  if (l->OUT_FD == l->IN_FD) {
    if (l->WAIT_IN >= 0) pc_wait_modify(l->WAIT_IN, short(in | (l->WANT_OUT ? POLLOUT : 0)));
    return;
  }
  if (l->WAIT_IN >= 0) pc_wait_modify(l->WAIT_IN, in);
  if (l->WAIT_OUT >= 0) pc_wait_modify(l->WAIT_OUT, short(l->WANT_OUT ? POLLOUT : 0));
}

void want_pollout(LINE_REC* l, bool on) {
  if (l->WANT_OUT == on) return;
  l->WANT_OUT = on;
  update_poll(l);
}


void hang(LINE_REC* l) {
  if (l->HUNG) return;
  l->HUNG = true;
  update_direct(l);
  l->B.LEN = 0;
  l->RAW_POS = l->RAW_LEN = 0;
  want_pollout(l, false);
  // A descriptor that has hung up is ready for poll() for ever (POLLHUP is reported whatever
  // was asked): watched on, it would turn every wait into a busy loop until the door ends.
  if (l->WAIT_IN >= 0) pc_wait_remove(l->WAIT_IN);
  if (l->WAIT_OUT >= 0) pc_wait_remove(l->WAIT_OUT);
  l->WAIT_IN = l->WAIT_OUT = -1;
  // Nothing will wake a wait for the line any more: the next yield tells the UART and does
  // not sleep, so a loop that found the carrier there a moment ago looks again at once.
  l->HANG_NEWS = true;
}

namespace {

bool decode(LINE_REC* l, uint8_t b, uint8_t& out) {
  if (l->OPT.TELNET && !tn_in(l, b, b)) return false;
  if (l->OPT.TELNET) {
    // Telnet clients end a line with CR NUL or CR LF: both become one CR.
    bool after_cr = l->TEL.CR_IN;
    l->TEL.CR_IN = b == '\r';
    if (after_cr && (b == 0 || b == '\n')) return false;
  }
  if (l->OPT.UTF8) return utf8_in(l, b, out);
  out = b;
  return true;
}

bool refill(LINE_REC* l) {
  l->RAW_POS = l->RAW_LEN = 0;
  if (l->HUNG) return false;
  return l->OPS->REFILL(l);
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

void on_flush(void* ctx) {
  LINE_REC* l = static_cast<LINE_REC*>(ctx);
  if (l->HANG_NEWS) {
    l->HANG_NEWS = false;
    notify(l);
    pc_wake_within(0);
  }
  line_flush(l);
  // Around every yield the next look goes to the kernel (time permitting).
  l->IDLE_READS = 31;
  l->IDLE_PROBES = 7;
  // A window's input taken: the sleep ends with the window, and poll() looks for input again.
  if (l->IN_PAUSED) {
    int64_t left = l->IN_SINCE + kInWindowNs - now_ns();
    if (left <= 0) {
      l->IN_PAUSED = false;
      update_poll(l);
    } else {
      pc_wake_within(int32_t((left + 999999) / 1000000));
    }
  }
  // Input a handler had no room or time for is offered again once per yield, so the main
  // flow always moves on between two bursts.
  bool more = l->RAW_POS < l->RAW_LEN || l->OPS->MORE_IN(l);
  if (more && !l->HUNG) {
    int pos = l->RAW_POS, len = l->RAW_LEN;
    size_t mark = l->OPS->IN_MARK(l);
    notify(l);
    // What was taken now is no news to poll(): the waiting loop must see it before it sleeps.
    // (Nothing taken: the UART has no room, and the loop is not looking.)
    if (l->RAW_POS != pos || l->RAW_LEN != len || l->OPS->IN_MARK(l) != mark) pc_wake_within(0);
  }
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

}  // namespace

void start_common(LINE_REC* l) {
  link_line(l);
  l->FLUSH_ID = pc_flush_hook_add(on_flush, l);
  if (l->OPT.BAUD) {
    l->CHAR_NS = int64_t(10) * 1000000000 / int64_t(l->OPT.BAUD);   // start, 8 data, stop
    l->TIMER_FD = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (l->TIMER_FD >= 0) l->TIMER_ID = pc_wait_add(l->TIMER_FD, POLLIN, on_timer, l);
  }
  if (l->OPT.TELNET && !l->OPT.TELNET_QUIET) tn_open(l);
  update_direct(l);
}

}  // namespace line_detail

using namespace line_detail;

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
    else if (o == "telnet=quiet") opt.TELNET = opt.TELNET_QUIET = true;
    else if (o == "telnet=auto") opt.TELNET = opt.TELNET_QUIET = opt.TELNET_AUTO = true;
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
          "then any of ,telnet ,telnet=quiet ,telnet=auto ,utf8 ,baud=N ,biosecho ,fifo)";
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
      in = out = open_device(target, why);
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
  } else if (in >= 0 && !own && (!pc_fd_inherited(in) || !pc_fd_inherited(out))) {
    // Open now, but not at start: the number is one of the door's own files or pipes.
    why = kind == LINE_FD ? "descriptor " + target + " was not passed to the door"
                          : "standard input or output was not open when the door started";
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
  l->OPS->RESTORE(l);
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
  l->OPS->FREE(l);
}

LINE_KIND line_kind(const LINE_REC* l) { return l->KIND; }
const LINE_OPTIONS& line_options(const LINE_REC* l) { return l->OPT; }
int line_fd(const LINE_REC* l) { return l->IN_FD; }

int line_open_fds(int* out, int max) {
  int n = 0;
  for (LINE_REC* l = g_lines; l; l = l->NEXT_LINE)
    for (int fd : {l->IN_FD, l->OUT_FD})
      if (fd >= 0 && n < max) out[n++] = fd;
  return n;
}

void line_set_listener(LINE_REC* l, void (*fn)(void*), void* ctx) {
  if (l == &g_none_line) return;
  l->LISTENER = fn;
  l->LCTX = ctx;
}

void line_set_room(LINE_REC* l, bool room) {
  if (l->ROOM == room) return;
  l->ROOM = room;
  update_poll(l);
}

namespace {

int read_in(LINE_REC* l, uint8_t* out, int max, bool fetch) {
  if (l->KIND == LINE_NONE) return 0;
  int got = 0;
  while (got < max) {
    if (l->RAW_POS >= l->RAW_LEN) {
      if (!fetch) {
        l->RAW_POS = l->RAW_LEN = 0;
        break;
      }
      if (!refill(l)) break;
    }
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
  if (__builtin_expect(PC_TRACE & TRACE_LINE, 0) && got && !l->HUNG)
    pc_trace_bytes(TRACE_LINE, "in ", out, size_t(got));
  return l->HUNG ? 0 : got;
}

}  // namespace

int line_read(LINE_REC* l, uint8_t* out, int max) { return read_in(l, out, max, true); }
int line_read_taken(LINE_REC* l, uint8_t* out, int max) { return read_in(l, out, max, false); }

uint8_t line_take_error(LINE_REC* l) {
  uint8_t e = l->ERR_DUE;
  l->ERR_DUE = 0;
  return e;
}

bool line_can_write(LINE_REC* l) {
  if (l->KIND == LINE_NONE || l->HUNG) return true;   // nobody there: the byte goes nowhere
  if (!l->OPS->MAY_SEND(l)) return false;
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

namespace {
// Telnet is on the line: set so, or (telnet=auto) shown by the peer's own commands.
bool telnet_known(const LINE_REC* l) { return l->OPT.TELNET && (!l->OPT.TELNET_AUTO || l->TEL.SEEN); }
}  // namespace

void line_write(LINE_REC* l, uint8_t b) {
  if (l->KIND == LINE_NONE || l->HUNG) return;
  l->OPS->SENDING(l);
  if (l->CHAR_NS) {
    int64_t t = now_ns();
    l->NEXT_TX = (l->NEXT_TX > t ? l->NEXT_TX : t) + l->CHAR_NS;
  }
  if (l->B.LEN + kOutSlack > kOutSize) line_flush(l);
  if (l->B.LEN + kOutSlack > kOutSize) return;   // cannot happen after line_can_write
  if (l->OPT.TELNET && l->TEL.CR_OUT) {
    // Without BINARY a CR that is not part of CR LF goes out as CR NUL.
    if (b != '\n') put_out(l, 0);
    l->TEL.CR_OUT = false;
    update_direct(l);
  }
  if (l->OPT.UTF8 && utf8_glyph(b)) {
    utf8_out(l, b);
  } else {
    put_out(l, b);
    if (telnet_known(l) && b == T_IAC) put_out(l, T_IAC);
  }
  if (telnet_known(l) && b == '\r' && !l->TEL.US[OPT_BINARY]) {
    l->TEL.CR_OUT = true;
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
  if (__builtin_expect(PC_TRACE & TRACE_LINE, 0))
    pc_trace_bytes(TRACE_LINE, l->HUNG ? "out (hung up)" : "out",
                   reinterpret_cast<const uint8_t*>(l->B.BUF), size_t(l->B.LEN));
  if (l->HUNG) {
    l->B.LEN = 0;
    return;
  }
  l->OPS->FLUSH(l);
}

void line_set_modem(LINE_REC* l, bool dtr, bool rts) {
  if (l->KIND == LINE_NONE) return;
  if (__builtin_expect(PC_TRACE & TRACE_LINE, 0) && (dtr != l->DTR || rts != l->RTS))
    pc_trace(TRACE_LINE, "DTR %s RTS %s", dtr ? "on" : "off", rts ? "on" : "off");
  bool drop = l->DTR && !dtr;
  l->DTR = dtr;
  l->RTS = rts;
  l->OPS->SET_MODEM(l, dtr, rts, drop);
}

bool line_is_modem(const LINE_REC* l) {
  return l->KIND != LINE_NONE && l->OPS->IS_MODEM(l);
}

uint8_t line_modem_status(LINE_REC* l) {
  return l->KIND == LINE_NONE ? 0 : l->OPS->MODEM_STATUS(l);
}

void line_drop_carrier_all() {
  for (LINE_REC* l = g_lines; l; l = l->NEXT_LINE) {
    l->OPS->DROP_CARRIER(l);
    notify(l);
  }
}

void line_restore_all() {
  for (LINE_REC* l = g_lines; l; l = l->NEXT_LINE) l->OPS->RESTORE(l);
}

uint64_t line_bytes_written(const LINE_REC* l) { return l->BYTES; }
uint64_t line_write_calls(const LINE_REC* l) { return l->CALLS; }
uint64_t line_write_ns(const LINE_REC* l) { return l->WRITE_NS; }

