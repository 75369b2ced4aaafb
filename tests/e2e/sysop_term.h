// The sysop's terminal for end-to-end tests: a pty the door draws on, rendered by libvterm.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <string>

#include "tests/e2e/harness.h"

namespace e2e {

// The sysop's terminal: the master side of a pty, rendered by libvterm (the door writes UTF-8
// there).
class SysopTerm {
 public:
  explicit SysopTerm(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    slave_path_ = name;
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    // Held open so the master never reads as hung up between the door's opens.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~SysopTerm() {
    if (vt_) vterm_free(vt_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  SysopTerm(const SysopTerm&) = delete;
  SysopTerm& operator=(const SysopTerm&) = delete;

  bool ok() const { return vt_ != nullptr && slave_ >= 0; }
  const std::string& path() const { return slave_path_; }

  void pump(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[8192];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      vterm_input_write(vt_, buf, size_t(n));
    }
  }
  void send(const std::string& keys) {
    ssize_t w = write(master_, keys.data(), keys.size());
    (void)w;
  }
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell;
      VTermPos pos{r - 1, c};
      uint32_t ch = vterm_screen_get_cell(screen_, pos, &cell) ? cell.chars[0] : 0;
      if (ch == 0) ch = ' ';
      e2e::put_utf8(out, char32_t(ch));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string screen() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) s += row(r) + "\n";
    return s;
  }
  // The sysop makes the window another size.
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
  }
  // Background colour index of a cell, -1 for the default.
  int bg(int r, int c) const {
    VTermScreenCell cell;
    VTermPos pos{r - 1, c - 1};
    if (!vterm_screen_get_cell(screen_, pos, &cell) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg)) return cell.bg.indexed.idx;
    return -2;
  }

 private:
  int rows_, cols_;
  int master_ = -1, slave_ = -1;
  std::string slave_path_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

}  // namespace e2e
