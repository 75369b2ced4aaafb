// Terminals and serial ports: a terminal's raw mode for the run, a serial port opened for one
// node only, and its modem lines (DTR, RTS out; CTS, DSR, RI, DCD in).
#include "pc/line/line_impl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace line_detail {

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

int open_device(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) why = std::strerror(errno);
  // Two nodes on one port would each get half of the caller's keys; the lock goes with
  // the descriptor.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    why = "in use by another program";
    close(fd);
    fd = -1;
  }
  return fd;
}

// The port's modem lines as the MSR's upper nibble.
uint8_t tty_modem_status(LINE_REC* l) {
  probe_hangup(l);
  if (l->HUNG) return 0;
  int bits = 0;
  if (ioctl(l->IN_FD, TIOCMGET, &bits) == 0) {
    uint8_t v = 0;
    if (bits & TIOCM_CTS) v |= 0x10;
    if (bits & TIOCM_DSR) v |= 0x20;
    if (bits & TIOCM_RNG) v |= 0x40;
    if (bits & TIOCM_CAR) v |= 0x80;
    return v;
  }
  return 0x10 | 0x20 | 0x80;   // CTS, DSR and carrier while the peer is there
}

// DTR and RTS to the port; after a hang-up DTR falling (DROP) puts the line down.
void tty_set_modem(LINE_REC* l, bool dtr, bool rts, bool drop) {
  if (!l->HUNG && l->IN_FD >= 0) {
    int bits = 0;
    if (ioctl(l->IN_FD, TIOCMGET, &bits) == 0) {
      bits = dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
      bits = rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
      ioctl(l->IN_FD, TIOCMSET, &bits);
    }
    return;
  }
  if (drop) hang_up(l);
}

bool tty_is_modem(const LINE_REC* l) { return !l->HUNG; }

}  // namespace line_detail
