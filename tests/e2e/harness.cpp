/*
 * Runs a door program as a child process and plays the caller at the far end of its line.
 * Process::start and start_as_host fork, arrange descriptors, session and environment, then exec;
 * the exit status comes back through Process::wait. On the caller's side pump reads the line into
 * raw_ and passes the same bytes through feed to libvterm, and wait_for, row and cells read the
 * result. Output moves only while the test calls into Caller, so a test must pump or wait before
 * it looks at the screen.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Code page 437, 128..255.
const char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Code page 437, 0..31: the glyphs a CP437 terminal draws for the bytes it does not act on.
const char32_t kCp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The controls a BBS terminal acts on: NUL (ignored), BEL, BS, TAB, LF, CR, ESC.
bool terminal_control(unsigned char c) {
  // Bytes named here reach libvterm unchanged; feed turns the other controls into visible glyphs,
  // unless an escape sequence it follows is under way.
  return c == 0 || c == 7 || c == 8 || c == 9 || c == 10 || c == 13 || c == 27;
}

// Deadlines use the steady clock, so setting the system time during a test neither shortens nor
// lengthens a wait.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The lead byte carries the high bits and each following byte six more. U+00E9 becomes C3 A9, and
// the full block U+2588 becomes E2 96 88.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Here control bytes become pictures: 0x01 gives U+263A and 0x7F gives U+2302. The high table
// starts at byte 0x80, hence the subtraction.
std::string cp437_glyph(unsigned char c) {
  std::string out;
  if (c < 0x20) put_utf8(out, kCp437Low[c]);
  else if (c == 0x7F) put_utf8(out, 0x2302);
  else if (c < 0x80) out += char(c);
  else put_utf8(out, kCp437High[c - 0x80]);
  return out;
}

std::string cells_text(int rows, int cols, const std::function<std::pair<std::string, int>(int, int)>& cell) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    std::string text, attrs;
    for (int c = 1; c <= cols; ++c) {
      auto [g, a] = cell(r, c);
      text += g;
      // High nibble first, background before foreground: attribute 0x1E is written as 1E. The
      // masks keep each index inside the sixteen digits.
      attrs += hex[a >> 4 & 15];
      attrs += hex[a & 15];
    }
    out += text + " " + attrs + "\n";
  }
  return out;
}

// Unlike cp437_glyph, this leaves everything below 0x80 alone, so the line ends and tabs of a text
// file survive the conversion.
std::string cp437_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) out += char(c);
    else put_utf8(out, kCp437High[c - 0x80]);
  }
  return out;
}

// ---------------------------------------------------------------- NodeDir

NodeDir::NodeDir() {
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. When
  // it fails, path stays empty and the destructor removes nothing.
  char tmpl[] = "/tmp/zv-node.XXXXXX";
  char* p = mkdtemp(tmpl);
  path = p ? p : "";
}

NodeDir::~NodeDir() {
  // Setting ZV_KEEP_NODE to any value, even an empty one, leaves the directory behind for
  // inspection.
  if (!path.empty() && !std::getenv("ZV_KEEP_NODE")) {
    // The error_code overload reports a failed removal through ec, where the other overload would
    // throw out of a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
}

void NodeDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing file and an empty one give the same result; NodeDir::exists tells them apart.
  if (!f) return std::string();
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string NodeDir::read(std::string_view name) const { return read_file(file(name)); }

bool NodeDir::exists(std::string_view name) const { return fs::exists(file(name)); }

// Subdirectories are skipped, and a file of the same name already in the node is replaced.
void NodeDir::copy_from(const std::string& dir) const {
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(path) / e.path().filename(),
                                           fs::copy_options::overwrite_existing);
  }
}

// ---------------------------------------------------------------- Caller

Caller::Caller(int fd, int rows, int cols, bool utf8_line, bool homes_on_clear)
    : fd_(fd), rows_(rows), cols_(cols), utf8_line_(utf8_line), homes_on_clear_(homes_on_clear) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 mode matches feed, which converts CP437 bytes before they get here; with utf8_line_ set
  // the line's own bytes go in as they are.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // pump reads until the descriptor has nothing left, so it must be non-blocking or the last read
  // would hang. The Caller owns the descriptor from here on and closes it.
  int fl = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
}

Caller::~Caller() {
  vterm_free(vt_);
  if (fd_ >= 0) close(fd_);
}

// Translates one chunk and hands it over in a single write. esc_state_ counts how much of ESC [ 2
// J has been matched (1, 2, 3) and lives in the object, so a sequence split between two reads is
// still recognised.
void Caller::feed(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (utf8_line_) out += char(c);
    else if ((c < 0x20 && !terminal_control(c) && esc_state_ == 0) || c == 0x7F) put_utf8(out, c == 0x7F ? 0x2302 : kCp437Low[c]);
    else if (c < 0x80) out += char(c);
    else put_utf8(out, kCp437High[c - 0x80]);
    // BBS terminals home the cursor on ESC[2J; follow the bytes ESC [ 2 J.
    switch (esc_state_) {
      case 0: esc_state_ = (c == 27) ? 1 : 0; break;
      case 1: esc_state_ = (c == '[') ? 2 : (c == 27 ? 1 : 0); break;
      case 2: esc_state_ = (c == '2') ? 3 : (c == 27 ? 1 : 0); break;
      case 3:
        // The J is already in out, so the added cursor-home takes effect just after the clear.
        if (c == 'J' && homes_on_clear_) out += "\x1b[H";
        esc_state_ = (c == 27) ? 1 : 0;
        break;
    }
  }
  vterm_input_write(vt_, out.data(), out.size());
}

bool Caller::pump(int timeout_ms) {
  if (closed_) return false;
  pollfd pfd{fd_, POLLIN, 0};
  int r = poll(&pfd, 1, timeout_ms);
  // A timeout or an interrupted poll says nothing about the line, so it still counts as open.
  if (r <= 0) return true;
  unsigned char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(reinterpret_cast<char*>(buf), size_t(n));
      feed(buf, size_t(n));
      continue;
    }
    // End of file or a hard read error closes the line. EAGAIN only means the data is drained, and
    // EINTR leaves the rest for the next pump. Whatever arrived before the close stays in raw_ and
    // on the screen.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    break;
  }
  return !closed_;
}

bool Caller::wait_for(std::string_view text, int timeout_ms, bool raw) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    // The text is looked for before time and closure are checked, so the door's last words are
    // found even when the line closed in the same pump. A screen match cannot span two rows unless
    // TEXT holds the newline; a raw match also finds text that has since scrolled away.
    if (raw ? raw_.find(text) != std::string::npos : screen().find(text) != std::string::npos)
      return true;
    int64_t left = end - now_ms();
    if (left <= 0 || closed_) return false;
    // Waits are cut into slices of at most 50 ms, the last one shorter so as not to overrun the
    // deadline.
    pump(int(left < 50 ? left : 50));
  }
}

bool Caller::wait_closed(int timeout_ms) {
  int64_t end = now_ms() + timeout_ms;
  while (!closed_) {
    int64_t left = end - now_ms();
    if (left <= 0) return false;
    pump(int(left < 50 ? left : 50));
  }
  return true;
}

void Caller::send(std::string_view keys) {
  size_t off = 0;
  while (off < keys.size()) {
    // MSG_NOSIGNAL makes a departed door show up as an error instead of a SIGPIPE that would kill
    // the test. A pty master is no socket, so it answers ENOTSOCK and takes the plain write below.
    ssize_t n = ::send(fd_, keys.data() + off, keys.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, keys.data() + off, keys.size() - off);
    if (n > 0) { off += size_t(n); continue; }
    // With the outgoing buffer full, the door may itself be stuck writing to us; reading its
    // output here lets both sides move on.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) { pump(10); continue; }
    break;
  }
}

void Caller::hang_up() {
  if (fd_ >= 0) close(fd_);
  // Clearing the number keeps the destructor from closing a descriptor that may since have been
  // reused. The screen and raw_ remain readable.
  fd_ = -1;
  closed_ = true;
}

std::string Caller::row(int r) const {
  std::string out;
  VTermPos pos;
  pos.row = r - 1;
  for (int c = 0; c < cols_; ++c) {
    pos.col = c;
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen_, pos, &cell)) continue;
    if (cell.chars[0] == 0) out += ' ';
    else
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) put_utf8(out, cell.chars[i]);
    // A double-width glyph also covers the cell to its right, so that column is stepped over.
    if (cell.width > 1) c += cell.width - 1;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Caller::screen() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) {
    s += row(r);
    s += '\n';
  }
  return s;
}

int Caller::fg(int r, int c) const {
  VTermScreenCell cell;
  VTermPos pos{r - 1, c - 1};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return -1;
  // Three kinds of answer: a palette index, -1 for the default colour or a cell off the screen,
  // and -2 for a direct RGB colour.
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) return cell.fg.indexed.idx;
  return -2;
}

bool Caller::bold(int r, int c) const {
  VTermScreenCell cell;
  VTermPos pos{r - 1, c - 1};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return false;
  return cell.attrs.bold;
}

void Caller::take(std::string_view bytes) {
  raw_.append(bytes);
  feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Caller::cells() const {
  // ANSI colour numbers to the PC's (blue and red change places, so do cyan and yellow).
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return cells_text(rows_, cols_, [&](int r, int c) {
    VTermScreenCell cell;
    VTermPos pos{r - 1, c - 1};
    if (!vterm_screen_get_cell(screen_, pos, &cell)) return std::make_pair(std::string(" "), 7);
    std::string g;
    put_utf8(g, cell.chars[0] ? char32_t(cell.chars[0]) : U' ');
    // Default colours count as light grey on black, 7 on 0, and the mask folds any palette index
    // into the table's eight entries.
    int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? kAnsiToPc[cell.fg.indexed.idx & 7] : 7;
    int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? kAnsiToPc[cell.bg.indexed.idx & 7] : 0;
    // The swap precedes the bold bit, so brightness always lands on the displayed foreground.
    // Default reversed text gives 0x70; bold ANSI yellow (3) on blue (4) gives 6 with 8 added on
    // 1, or 0x1E.
    if (cell.attrs.reverse) std::swap(fg, bg);
    int a = bg << 4 | fg | (cell.attrs.bold ? 8 : 0) | (cell.attrs.blink ? 0x80 : 0);
    return std::make_pair(g, a);
  });
}

std::pair<int, int> Caller::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

// ---------------------------------------------------------------- Process

Process::~Process() {
  // Whoever collects the child with its own wait call must set reaped, as the hang-up test does;
  // otherwise this could signal a pid that now belongs to another process.
  if (pid > 0 && !reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

void Process::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& dir, int inherit_fd, int stdio_fd) {
  std::vector<std::string> envs;
  for (const char* keep : {"PATH", "HOME", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
  // The door gets no local console unless the test asks for one in ENV.
  if (!env.count("DOS_CONSOLE")) envs.push_back("DOS_CONSOLE=none");
  for (auto& [k, v] : env) envs.push_back(k + "=" + v);
  pid = fork();
  if (pid == 0) {
    if (inherit_fd >= 0) {
      if (inherit_fd != 3) {
        dup2(inherit_fd, 3);
        close(inherit_fd);
      }
      // A descriptor that is already number 3 skips dup2 and may still be marked close-on-exec, so
      // the flag is cleared explicitly.
      fcntl(3, F_SETFD, 0);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (stdio_fd >= 0) {
      dup2(stdio_fd, 0);
      dup2(stdio_fd, 1);
      if (stdio_fd > 2) close(stdio_fd);
    } else {
      dup2(devnull, 0);
      if (!std::getenv("ZV_E2E_VERBOSE")) dup2(devnull, 1);
    }
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test.
    // A test sees 126 for a bad directory and 127 for a failed exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setsid();
    std::vector<char*> a = exec_strings(argv), e = exec_strings(envs);
    // execve does not search PATH, and a relative program name is resolved after the chdir above.
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
}

int Process::wait(int timeout_ms) {
  // A child can be collected only once, so later calls answer from the stored status. Death by
  // SIGKILL (9) reads as 137.
  if (reaped) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (now_ms() >= end) return -1;
    usleep(5000);
  }
}

void Process::signal(int sig) {
  // The guard matters because kill with pid -1, the value before a start, would signal every
  // process the user may signal.
  if (pid > 0 && !reaped) kill(pid, sig);
}

void start_as_host(Process& p, const HostStart& s) {
  std::vector<std::string> envs;
  for (auto& [k, v] : s.env) envs.push_back(k + "=" + v);
  // The sanitizers' settings of the test run reach the door too.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
  p.pid = fork();
  if (p.pid == 0) {
    // Out of the way first, so that no placement overwrites a descriptor still to be placed.
    std::vector<std::pair<int, int>> moved;
    // With 5 wanted at 3 and 3 wanted at 4, placing directly would destroy the old 3 before it was
    // copied. Parking the copies from 100 up avoids this, provided the wanted numbers stay below
    // 100.
    for (auto& [from, to] : s.fds) moved.push_back({fcntl(from, F_DUPFD_CLOEXEC, 100), to});
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int ctty = s.ctty_fd >= 0 ? fcntl(s.ctty_fd, F_DUPFD_CLOEXEC, 100) : -1;
    dup2(s.stdio_fd >= 0 ? s.stdio_fd : devnull, 0);
    dup2(s.stdio_fd >= 0 ? s.stdio_fd : devnull, 1);
    dup2(s.err_fd >= 0 ? s.err_fd : devnull, 2);
    for (auto& [from, to] : moved) dup2(from, to);  // dup2 leaves the copy inheritable
    // Nothing else of the test's (or of whatever started it) reaches the program.
    for (int fd = 3; fd < 4096; ++fd) {
      bool placed = false;
      for (auto& [from, to] : moved) placed = placed || to == fd;
      // Marking instead of closing keeps the parked copies usable until the exec; on numbers that
      // are not open the call just fails.
      if (!placed) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    setsid();
    // Only a session leader without a terminal can acquire one, so setsid has to come first.
    // Failure ends the child with 125.
    if (ctty >= 0 && ioctl(ctty, TIOCSCTTY, 0) != 0) _exit(125);
    std::vector<char*> e = exec_strings(envs);
    const char* argv[] = {"/bin/sh", "-c", s.command.c_str(), nullptr};
    execve(argv[0], const_cast<char**>(argv), e.data());
    _exit(127);
  }
}

Pty::Pty(int rows, int cols) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave cannot be opened until the master is granted and unlocked. On failure slave stays -1
  // and path empty.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  const char* name = ptsname(master);
  if (!name) return;
  path = name;
  winsize ws{};
  ws.ws_row = uint16_t(rows);
  ws.ws_col = uint16_t(cols);
  ioctl(master, TIOCSWINSZ, &ws);
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  close_slave();
  if (master >= 0) close(master);
}

void Pty::close_slave() {
  if (slave >= 0) close(slave);
  slave = -1;
}

std::string Pty::take() {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    // Nothing waiting, the slave gone and a read error all end the loop alike, with what was read
    // so far returned.
    if (n <= 0) break;
    s.append(buf, size_t(n));
  }
  return s;
}

std::pair<int, int> socket_pair() {
  int sv[2] = {-1, -1};
  // Close-on-exec keeps both ends out of the door except for the copy the start functions place; a
  // leaked caller's end would hide the hang-up.
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  return {sv[0], sv[1]};
}

int listen_loopback(int* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, which lets the kernel choose a free one; getsockname then reads the
  // choice back. On failure *port is not written.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

std::vector<char*> exec_strings(const std::vector<std::string>& strs) {
  std::vector<char*> out;
  for (const auto& s : strs) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string zorvane_bin() {
  const char* v = std::getenv("ZV_ZORVANE_BIN");
  // An empty variable counts as unset, and the path compiled in is used.
  return v && *v ? v : ZV_ZORVANE_BIN;
}
std::string sample_dir() {
  const char* v = std::getenv("ZV_SAMPLE_DIR");
  return v && *v ? v : std::string(ZV_SOURCE_DIR) + "/sample";
}
std::string zvreset_bin() { return ZV_ZVRESET_BIN; }
std::string source_dir() { return ZV_SOURCE_DIR; }

}  // namespace e2e
