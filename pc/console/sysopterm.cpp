// The sysop's terminal: raw for the run, drawn from the video cells (pc/console/screenrender.cpp),
// its keys decoded (pc/console/keydecoder.cpp) into the BIOS keyboard, given back on every way out.
#include "pc/console/keydecoder.h"
#include "pc/console/screenrender.h"
#include "pc/console/sysopterm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/console/keyboard.h"
#include "pc/line/line.h"
#include "pc/time/signals.h"
#include "pc/console/video.h"

namespace {

constexpr int64_t ESC_TIMEOUT_NS = 60'000'000;     // a lone Esc: no more bytes for 60 ms
constexpr int64_t DRAW_INTERVAL_NS = 30'000'000;   // redraw during busy output at most this often
constexpr int INPUT_RING = 4096;
constexpr int KEY_QUEUE = 64;

bool g_started = false;
bool g_attached = false;
int g_fd = -1;
termios g_saved;
volatile sig_atomic_t g_raw = 0;         // the terminal is in our raw mode
volatile sig_atomic_t g_screen = 0;      // we have drawn on the terminal
volatile sig_atomic_t g_stopped = 0;
volatile sig_atomic_t g_resized = 0;   // SIGWINCH: the terminal may have reflowed
bool g_suspended = false;
bool g_dead = false;                     // the terminal went away
bool g_stuck = false;                    // the terminal stopped taking output
int g_wait_id = -1;
int g_flush_id = -1;
bool g_wait_paused = false;
bool g_linux_console = false;

// What only a sysop's terminal (or a screen dump) uses, on pages of its own: a node without a
// console never writes them, so they cost it nothing.
struct alignas(4096) TERMINAL_STORE {
  SCREEN_SHADOW SHADOW;
  KEY_DECODER DECODER;
  uint8_t IN[INPUT_RING];
  DECODED_KEY KEYS[KEY_QUEUE];
  char DUMP_PATH[1024];
  char DUMP_BUF[VIDEO_MAX_ROWS * (VIDEO_COLS * 3 + 1)];
};
TERMINAL_STORE g_store;

SCREEN_SHADOW& g_shadow = g_store.SHADOW;
std::string g_out;
uint32_t g_drawn_gen = 0;
PC_INTERVAL g_since_draw;

KEY_DECODER& g_decoder = g_store.DECODER;
uint8_t (&g_in)[INPUT_RING] = g_store.IN;
int g_in_head = 0, g_in_count = 0;
int64_t g_last_byte = 0;
DECODED_KEY (&g_keys)[KEY_QUEUE] = g_store.KEYS;
int g_keys_head = 0, g_keys_count = 0;

char (&g_dump_path)[1024] = g_store.DUMP_PATH;
char (&g_dump_buf)[sizeof TERMINAL_STORE::DUMP_BUF] = g_store.DUMP_BUF;

constexpr auto now_ns = pc_monotonic_ns;

// The controlling terminal's device as the kernel keeps it (field 7 of /proc/self/stat), 0
// when there is none: /dev/tty itself only ever reports 5:0, whatever terminal it stands for.
dev_t controlling_terminal() {
  int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The command name (field 2) may hold blanks and parentheses: count from its closing one.
  const char* p = std::strrchr(buf, ')');
  int nr = 0;
  if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %d", &nr) != 1 || nr == 0) return 0;
  unsigned major = (unsigned(nr) >> 8) & 0xFFF, minor = (unsigned(nr) & 0xFF) | ((unsigned(nr) >> 12) & 0xFFF00);
  return makedev(major, minor);
}

// The terminal device behind FD (0: not a terminal), /dev/tty resolved to the real one.
dev_t terminal_device(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) return 0;
  if (st.st_rdev == makedev(5, 0)) return controlling_terminal();
  return st.st_rdev;
}

// Whether FD is the door's controlling terminal, asked of the terminal itself.
bool is_controlling_terminal(int fd) {
  pid_t sid = tcgetsid(fd);
  return sid > 0 && sid == getsid(0);
}

bool same_terminal(int a, int b) {
  dev_t da = terminal_device(a), db = terminal_device(b);
  if (da != 0 && da == db) return true;
  // Both the controlling terminal is the same terminal, whatever /proc says.
  return isatty(a) && isatty(b) && is_controlling_terminal(a) && is_controlling_terminal(b);
}

// True when one of the caller's lines is this terminal: an open line's descriptors, or what a
// DOS_COMn setting names. The caller must never see the sysop's screen, nor the caller's keys
// be taken for the sysop's.
bool terminal_is_a_line(int fd) {
  int fds[16];
  int n = line_open_fds(fds, 16);
  for (int i = 0; i < n; ++i)
    if (same_terminal(fd, fds[i])) return true;
  dev_t dev = terminal_device(fd);
  for (int c = 1; c <= 4; ++c) {
    char name[] = "DOS_COMx";
    name[7] = char('0' + c);
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    char line[512];
    size_t len = std::strcspn(v, ",");
    if (len >= sizeof line) continue;
    std::memcpy(line, v, len);
    line[len] = 0;
    if (std::strcmp(line, "stdio") == 0) {
      if (same_terminal(fd, 0) || same_terminal(fd, 1)) return true;
    } else if (std::strncmp(line, "fd:", 3) == 0) {
      if (same_terminal(fd, std::atoi(line + 3))) return true;
    } else if (line[0] == '/') {
      // Looked at, not opened: opening a serial port would raise its DTR.
      struct stat sl;
      if (stat(line, &sl) != 0 || !S_ISCHR(sl.st_mode)) continue;
      if (sl.st_rdev == makedev(5, 0) ? is_controlling_terminal(fd) : dev != 0 && sl.st_rdev == dev)
        return true;
    }
  }
  return false;
}

// False when the terminal did not take it all: a sysop terminal that stops reading (a dead
// network under ssh) must not stop the door with a caller on the line.
bool write_all(const char* p, size_t n) {
  while (n > 0 && !g_dead) {
    ssize_t w = write(g_fd, p, n);
    if (w > 0) { p += w; n -= size_t(w); continue; }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{g_fd, POLLOUT, 0};
      if (poll(&pf, 1, 200) > 0) continue;
      return false;
    }
    g_dead = true;          // the terminal is gone: stop drawing, keep running
  }
  return n == 0;
}

void set_raw() {
  termios t = g_saved;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);   // Ctrl-C is a key
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(g_fd, TCSANOW, &t) == 0) g_raw = 1;
}

// The terminal's rows and columns, for the renderer (0 when the terminal does not say).
int64_t g_size_read = 0;
void read_size() {
  winsize ws{};
  bool ok = ioctl(g_fd, TIOCGWINSZ, &ws) == 0;
  g_shadow.TERM_ROWS = ok ? ws.ws_row : 0;
  g_shadow.TERM_COLS = ok ? ws.ws_col : 0;
  g_size_read = now_ns();
}

// A terminal named by DOS_CONSOLE is not the door's controlling terminal, so no SIGWINCH comes
// from it: its size is looked at again when a frame is drawn, once a second at most.
bool size_changed() {
  if (now_ns() - g_size_read < 1'000'000'000) return false;
  int rows = g_shadow.TERM_ROWS, cols = g_shadow.TERM_COLS;
  read_size();
  return rows != g_shadow.TERM_ROWS || cols != g_shadow.TERM_COLS;
}

void draw(bool force) {
  if (g_fd < 0 || g_dead || g_suspended) {
    VIDEO_PENDING_BELLS = 0;
    return;
  }
  if (g_resized || size_changed()) {
    g_resized = 0;
    g_shadow.VALID = false;
    read_size();
    force = true;
  }
  if (g_stuck) {
    pollfd pf{g_fd, POLLOUT, 0};
    if (poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLOUT)) return;   // still full: draw later
    g_stuck = false;
  }
  if (!force && g_shadow.VALID && VIDEO_GENERATION == g_drawn_gen) return;
  g_drawn_gen = VIDEO_GENERATION;
  pc_interval_start(g_since_draw, DRAW_INTERVAL_NS);
  g_out.clear();
  screen_render(g_shadow, false, g_out);
  if (VIDEO_PENDING_BELLS > 0) g_out += '\a';
  VIDEO_PENDING_BELLS = 0;
  if (!g_out.empty()) g_screen = 1;
  // A frame cut short leaves the terminal unknown: the next one draws everything again.
  if (!g_out.empty() && !write_all(g_out.data(), g_out.size())) {
    g_shadow.VALID = false;
    g_stuck = true;
  }
}

// Moves terminal bytes through the decoder into the BIOS buffer, as far as there is room.
void pump() {
  // the common case, once per piece of output: nothing held anywhere
  if (g_keys_count == 0 && g_in_count == 0 && !key_decoder_pending(g_decoder) && !g_wait_paused) return;
  for (;;) {
    while (g_keys_count > 0 && pc_keyboard_room() > 0) {
      DECODED_KEY k = g_keys[g_keys_head];
      pc_keyboard_push(k.CH, k.SCAN);
      g_keys_head = (g_keys_head + 1) % KEY_QUEUE;
      --g_keys_count;
    }
    int room = KEY_QUEUE - g_keys_count;
    if (room < 2) break;
    DECODED_KEY tmp[KEY_QUEUE];
    int got = 0;
    if (g_in_count > 0) {
      int chunk = g_in_count < INPUT_RING - g_in_head ? g_in_count : INPUT_RING - g_in_head;
      size_t used = 0;
      got = key_decoder_feed(g_decoder, g_in + g_in_head, size_t(chunk), tmp, room, &used);
      g_in_head = (g_in_head + int(used)) % INPUT_RING;
      g_in_count -= int(used);
    } else if (key_decoder_pending(g_decoder) && now_ns() - g_last_byte >= ESC_TIMEOUT_NS) {
      got = key_decoder_timeout(g_decoder, tmp, room);
    } else {
      break;
    }
    for (int i = 0; i < got; ++i) {
      g_keys[(g_keys_head + g_keys_count) % KEY_QUEUE] = tmp[i];
      ++g_keys_count;
    }
    if (got == 0 && g_in_count == 0) break;
  }
  if (g_wait_paused && g_in_count < INPUT_RING && !g_suspended && g_wait_id >= 0) {
    pc_wait_modify(g_wait_id, POLLIN);
    g_wait_paused = false;
  }
}

void on_ready(int fd, short revents, void*) {
  if (revents & (POLLERR | POLLNVAL)) {
    g_dead = true;
  }
  while (g_in_count < INPUT_RING) {
    int tail = (g_in_head + g_in_count) % INPUT_RING;
    int room = INPUT_RING - g_in_count;
    int contiguous = tail + room > INPUT_RING ? INPUT_RING - tail : room;
    ssize_t n = read(fd, g_in + tail, size_t(contiguous));
    if (n > 0) {
      g_in_count += int(n);
      g_last_byte = now_ns();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) g_dead = true;
    break;
  }
  if ((revents & POLLHUP) || g_dead) {
    // The sysop's terminal has gone: nothing more to read or draw there.
    g_dead = true;
    if (g_wait_id >= 0) { pc_wait_remove(g_wait_id); g_wait_id = -1; }
  } else if (g_in_count == INPUT_RING && g_wait_id >= 0) {
    pc_wait_modify(g_wait_id, 0);     // hold the rest back in the kernel until keys are read
    g_wait_paused = true;
  }
  pump();
}

void keyboard_refill() {
  pump();
  // Headless, draw() only forgets the bells: no clock read per keyboard check for that.
  // With a terminal the cycle counter mostly stands in for the clock.
  if (VIDEO_GENERATION != g_drawn_gen &&
      (g_fd < 0 || pc_interval_passed(g_since_draw, DRAW_INTERVAL_NS)))
    draw(false);
}

void flush_hook(void*) {
  int room = pc_keyboard_room();
  pump();
  // Keys held back for want of room went into the buffer just now: the waiting loop must see
  // them before the yield sleeps.
  if (pc_keyboard_room() < room) pc_wake_within(0);
  draw(false);
  // A terminal that stopped taking output is looked at again within a fifth of a second.
  if (g_stuck) pc_wake_within(200);
  // A lone Esc becomes a key once the rest of a sequence has not come: the yield must not
  // sleep past that.
  if (key_decoder_pending(g_decoder)) {
    int64_t left = g_last_byte + ESC_TIMEOUT_NS - now_ns();
    pc_wake_within(left > 0 ? int32_t(left / 1'000'000 + 1) : 0);
  }
}

void write_dump() {
  if (!g_dump_path[0]) return;
  int fd = open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t n = screen_text_into(g_dump_buf, sizeof g_dump_buf);
  const char* p = g_dump_buf;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    n -= size_t(w);
  }
  close(fd);
}

void exit_hook() { pc_console_stop(); }

void on_resize(int) { g_resized = 1; }

// abort() bypasses the exit chain; the terminal is put back before the default action.
void on_abort(int) {
  pc_console_stop();
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

}  // namespace

void pc_console_prepare() {
  if (g_started) return;
  g_started = true;
  g_stopped = 0;
  const char* dump = std::getenv("DOS_SCREEN_DUMP");
  if (dump && std::strlen(dump) < sizeof g_dump_path) std::strcpy(g_dump_path, dump);
  pc_at_exit_hook_add(exit_hook);
  std::atexit(exit_hook);
  struct sigaction old_abort;
  if (sigaction(SIGABRT, nullptr, &old_abort) == 0 && old_abort.sa_handler == SIG_DFL) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
  }
  const char* term = std::getenv("TERM");
  g_linux_console = term && std::strcmp(term, "linux") == 0;
  pc_keyboard_set_refill(keyboard_refill);
}

int pc_console_choose(CONSOLE_START start, std::string& refused) {
  refused.clear();
  // The command line's --console arrives here as DOS_CONSOLE too.
  const char* name = std::getenv("DOS_CONSOLE");
  bool named = name && *name;
  if (named && std::strcmp(name, "none") == 0) return -1;
  if (!named) {
    // A host's drop file: the door runs in the host's session, on the host's terminal or the
    // caller's; only a terminal the sysop names is the sysop's.
    if (start == CONSOLE_HOST) return -1;
    // The terminal the door was started from: its standard input, when that is the
    // controlling terminal.
    if (!isatty(0) || !is_controlling_terminal(0)) return -1;
    name = "/dev/tty";
  }
  int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string what = named ? std::string("DOS_CONSOLE=") + name : "The terminal the door was started on";
  if (fd < 0) {
    if (named) refused = what + ": " + std::strerror(errno) + "; no local screen";
    return -1;
  }
  if (!isatty(fd)) {
    refused = what + ": not a terminal; no local screen";
    close(fd);
    return -1;
  }
  if (terminal_is_a_line(fd)) {
    refused = what + " is the caller's line: no local screen" +
              (named ? "" : " (DOS_CONSOLE names the sysop's terminal)");
    close(fd);
    return -1;
  }
  // A caller on no line at all may well be on this very terminal (a BBS that runs doors on a
  // pty and did not say so): no screen for the sysop then.
  int fds[16];
  if (!named && start == CONSOLE_REMOTE && line_open_fds(fds, 16) == 0) {
    close(fd);
    return -1;
  }
  // A door started in the background of the sysop's shell must not take the terminal: the
  // first mode change would stop it (SIGTTOU) with the caller on the line.
  pid_t foreground = tcgetpgrp(fd);       // -1 when it is not our controlling terminal
  if (foreground > 0 && foreground != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

void pc_console_attach(CONSOLE_START start) {
  pc_console_prepare();
  if (g_attached) return;
  g_attached = true;
  std::string refused;
  int fd = pc_console_choose(start, refused);
  // The refusal is for the sysop; where standard error is the caller's line it stays unsaid.
  if (!refused.empty() && !terminal_is_a_line(2)) {
    refused += '\n';
    ssize_t w = write(2, refused.data(), refused.size());
    (void)w;
  }
  if (fd < 0) return;
  if (tcgetattr(fd, &g_saved) != 0) {
    close(fd);
    return;
  }
  g_fd = fd;
  // Set up only here: with no terminal nothing reads them but as zeros, which is their state.
  key_decoder_init(g_decoder, g_linux_console);
  screen_shadow_init(g_shadow);
  struct sigaction old_winch;
  if (sigaction(SIGWINCH, nullptr, &old_winch) == 0 && old_winch.sa_handler == SIG_DFL) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_resize;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
  }
  if (!(g_saved.c_lflag & ICANON)) {
    // Found raw (a run before us died without restoring): hand back a sane cooked mode.
    g_saved.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    g_saved.c_iflag |= ICRNL | IXON;
    g_saved.c_oflag |= OPOST | ONLCR;
  }
  set_raw();
  // Our own open file description: the flag touches no one else's use of the terminal.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  read_size();
  g_wait_id = pc_wait_add(g_fd, POLLIN, on_ready, nullptr);
  g_flush_id = pc_flush_hook_add(flush_hook, nullptr);
  // The first draw waits for the first wait or keyboard check: until the door has something
  // to show (a listen line waiting for its caller, an error before the screen), the terminal
  // keeps what it showed.
}

void pc_console_start() {
  pc_console_prepare();
  pc_console_attach(CONSOLE_LOCAL);
}

void pc_console_restore_now() {
  if (g_fd < 0) return;
  if (g_screen) {
    // The last screen stays, as it did on the PC; colours off, cursor shown where the door
    // left it, and a fresh line for the shell's prompt when that is mid-row.
    char seq[48];
    int n = 0;
    auto put = [&](const char* t) { while (*t && n < int(sizeof seq)) seq[n++] = *t++; };
    auto num = [&](int v) {
      char d[4];
      int k = 0;
      do { d[k++] = char('0' + v % 10); v /= 10; } while (v && k < 4);
      while (k && n < int(sizeof seq)) seq[n++] = d[--k];
    };
    uint8_t row, col;
    bios_video_get_cursor(0, &row, &col);
    put("\x1b[0m\x1b[?25h\x1b[");
    num(row + 1);
    put(";");
    num(col + 1);
    put("H");
    if (col > 0) put("\r\n");
    ssize_t w = write(g_fd, seq, size_t(n));
    (void)w;
    g_screen = 0;
  }
  // The mode last, so the line end above is not turned into CR CR LF.
  if (g_raw) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_raw = 0;
  }
}

void pc_console_stop() {
  if (g_stopped) return;
  g_stopped = 1;
  pc_console_restore_now();
  write_dump();
}

bool pc_console_active() { return g_fd >= 0 && !g_dead; }

bool pc_console_is_fd(int fd) { return g_fd >= 0 && same_terminal(g_fd, fd); }

int pc_console_suspend() {
  if (g_fd < 0 || g_dead) return -1;
  if (g_suspended) return g_fd;
  draw(false);
  write_all("\x1b[0m\x1b[?25h", 10);
  if (g_raw) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_raw = 0;
  }
  if (g_wait_id >= 0) pc_wait_modify(g_wait_id, 0);
  g_suspended = true;
  return g_fd;
}

void pc_console_resume() {
  if (!g_suspended) return;
  g_suspended = false;
  if (g_fd < 0) return;
  set_raw();
  key_decoder_init(g_decoder, g_linux_console);
  if (g_wait_id >= 0) pc_wait_modify(g_wait_id, POLLIN);
  g_wait_paused = false;
  g_shadow.VALID = false;          // whatever the shell left on the terminal is drawn over
  read_size();                     // and the sysop may have resized it meanwhile
  draw(true);
}

void pc_console_flush() {
  pump();
  draw(false);
}
