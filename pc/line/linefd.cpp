// The lines on descriptors: stdio, fd:N, a device (serial port or pty), tcp: and listen:
// (opened in pc/line/linetcp.cpp, a terminal's mode and a serial port's modem lines in
// pc/line/linetty.cpp). A terminal is raw for the run and given back its mode on every way out.
#include "pc/line/line_impl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/time/idle.h"

namespace line_detail {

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

namespace {

void on_ready(int, short revents, void* ctx) {
  LINE_REC* l = static_cast<LINE_REC*>(ctx);
  if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) hang(l);
  if (revents & POLLIN) l->READABLE = true;
  if (revents & POLLOUT) line_flush(l);
  notify(l);
}

}  // namespace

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

void restore_one(LINE_REC* l) {
  drain_blocking(l, 5000);
  if (l->TTY_SAVED && l->IN_FD >= 0) tcsetattr(l->IN_FD, TCSANOW, &l->SAVED_TTY);
  l->TTY_SAVED = false;
  if (l->SAVED_FL_OUT >= 0 && l->OUT_FD >= 0) fcntl(l->OUT_FD, F_SETFL, l->SAVED_FL_OUT);
  if (l->SAVED_FL_IN >= 0 && l->IN_FD >= 0) fcntl(l->IN_FD, F_SETFL, l->SAVED_FL_IN);
  l->SAVED_FL_IN = l->SAVED_FL_OUT = -1;
}

namespace {

bool is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void start_fd_line(LINE_REC* l) {
  l->SOCKET = is_socket(l->IN_FD);
  if (isatty(l->IN_FD)) set_raw(l, l->IN_FD);
  if (l->KIND == LINE_DEVICE) {
    int bits;
    l->MODEM = ioctl(l->IN_FD, TIOCMGET, &bits) == 0;
    if (l->MODEM) l->OPS = &TTY_LINE_OPS;   // a serial port: its own modem lines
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

// The descriptor into the raw buffer, as far as it has something (a hang-up at its end).
bool fd_refill(LINE_REC* l) {
  if (l->IN_FD < 0) return false;
  // Without word from poll() that input waits, the kernel is asked at most every 2 ms; the
  // clock itself is read only every 32nd look, so a busy transmitter costs no system calls.
  if (!l->READABLE) {
    if (++l->IDLE_READS & 31) return false;
    int64_t t = now_ns();
    if (t - l->LAST_PROBE < kProbeNs) return false;
    l->LAST_PROBE = t;
  }
  // The window's share of input (see kInPerWindow); the rest waits in the kernel.
  int64_t t = now_ns();
  if (t - l->IN_SINCE >= kInWindowNs) {
    l->IN_SINCE = t;
    l->IN_BUDGET = kInPerWindow;
    if (l->IN_PAUSED) {
      l->IN_PAUSED = false;
      update_poll(l);
    }
  }
  if (l->IN_BUDGET <= 0) {
    if (!l->IN_PAUSED) {
      l->IN_PAUSED = true;
      update_poll(l);
    }
    return false;
  }
  for (;;) {
    size_t want = size_t(l->IN_BUDGET < kRawSize ? l->IN_BUDGET : kRawSize);
    ssize_t n = read(l->IN_FD, l->RAW, want);
    if (n > 0) {
      l->RAW_LEN = int(n);
      l->READABLE = size_t(n) == want;
      l->IN_BUDGET -= int(n);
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

// The batch to the descriptor, as far as it takes it without blocking.
void fd_flush(LINE_REC* l) {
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

// The modem lines as the MSR's upper nibble: what a connected peer stands for.
uint8_t fd_modem_status(LINE_REC* l) {
  probe_hangup(l);
  if (l->HUNG) return 0;
  return 0x10 | 0x20 | 0x80;   // CTS, DSR and carrier while the peer is there
}

// A descriptor has no modem lines: DTR falling (DROP) hangs up.
void fd_set_modem(LINE_REC* l, bool, bool, bool drop) {
  // No modem lines to drop: DTR falling hangs the connection up.
  if (drop) hang_up(l);
}

namespace {
bool fd_is_modem(const LINE_REC*) { return false; }
bool never_held(const LINE_REC*) { return false; }
bool always_takes(const LINE_REC*) { return true; }
void nothing_to_count(LINE_REC*) {}
bool no_more_in(const LINE_REC*) { return false; }
size_t no_mark(const LINE_REC*) { return 0; }
void free_line(LINE_REC* l) { delete l; }
}  // namespace

const LINE_OPS FD_LINE_OPS = {fd_refill,   fd_flush,   fd_set_modem,   fd_modem_status,
                              fd_is_modem, hang,       restore_one,    never_held,
                              always_takes, nothing_to_count, no_more_in, no_mark,
                              free_line};
// A serial port: the descriptor's ways with the port's own modem lines (pc/line/linetty.cpp).
const LINE_OPS TTY_LINE_OPS = {fd_refill,    fd_flush,    tty_set_modem, tty_modem_status,
                               tty_is_modem, hang,        restore_one,   never_held,
                               always_takes, nothing_to_count, no_more_in, no_mark,
                               free_line};

}  // namespace line_detail
