// End-to-end harness: a node directory as a BBS lays it out, the door started as a BBS starts
// it, and a caller whose screen is rendered by a real terminal emulator.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// A scratch node directory, removed when the object goes.
struct NodeDir {
  std::string path;
  NodeDir();
  ~NodeDir();
  NodeDir(const NodeDir&) = delete;
  NodeDir& operator=(const NodeDir&) = delete;
  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // empty when missing
  bool exists(std::string_view name) const;
  // Copies every file of a directory (the bundled sample node, say) in.
  void copy_from(const std::string& dir) const;
};

// The caller's side of the line: bytes from the door are rendered by libvterm, as a CP437 BBS
// terminal would show them (ESC[2J also homes the cursor), or with HOMES_ON_CLEAR false as an
// xterm-style terminal does (ESC[2J leaves the cursor where it was).
class Caller {
 public:
  explicit Caller(int fd, int rows = 25, int cols = 80, bool utf8_line = false,
                  bool homes_on_clear = true);
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Reads what has arrived, waiting up to timeout_ms for the first byte. False once the door
  // has closed the line.
  bool pump(int timeout_ms);
  // Pumps until the screen shows TEXT (or the raw stream holds it, with raw = true).
  bool wait_for(std::string_view text, int timeout_ms, bool raw = false);
  // Pumps until the door closes the line.
  bool wait_closed(int timeout_ms);
  void send(std::string_view keys);
  void hang_up();  // closes our end

  std::string row(int r) const;      // 1-based row, UTF-8, trailing blanks trimmed
  std::string screen() const;        // all rows joined by '\n'
  int fg(int r, int c) const;        // colour index of a cell (1-based), -1 default
  bool bold(int r, int c) const;
  std::pair<int, int> cursor() const;  // (column, row), 1-based
  // The whole screen cell by cell, colours included (see cells_text).
  std::string cells() const;
  // Renders BYTES as if they had come from the line (recorded in raw() too).
  void take(std::string_view bytes);
  const std::string& raw() const { return raw_; }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  void feed(const unsigned char* p, size_t n);
  int fd_;
  int rows_, cols_;
  bool utf8_line_;
  bool homes_on_clear_;
  bool closed_ = false;
  VTerm* vt_;
  VTermScreen* screen_;
  std::string raw_;
  int esc_state_ = 0;
  std::string utf8_pending_;
};

// A program started as a BBS starts a door: in DIR, with ENV added to a clean environment and
// the caller's socket inherited as descriptor 3.
struct Process {
  pid_t pid = -1;
  int status = -1;
  bool reaped = false;
  ~Process();
  // STDIO_FD, when given, becomes the program's standard input and output (a BBS that runs
  // doors on stdio).
  void start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& dir, int inherit_fd = -1, int stdio_fd = -1);
  // Exit code, or 128 + signal; -1 when still running after timeout_ms.
  int wait(int timeout_ms);
  void signal(int sig);
};

// A program started as a host starts a door: through /bin/sh -c COMMAND with ENV and nothing
// else in its environment, the host's descriptors placed where the host puts them (FDS: the
// test's descriptor -> its number in the door), standard input and output on STDIO_FD (else
// /dev/null), standard error on ERR_FD (else /dev/null), in a session of its own whose
// controlling terminal is CTTY_FD (a pty's slave, as node-pty and the hosts make it; -1: none).
// No other descriptor is inherited.
struct HostStart {
  std::string command;
  std::map<std::string, std::string> env;
  std::vector<std::pair<int, int>> fds;
  int stdio_fd = -1;
  int err_fd = -1;
  int ctty_fd = -1;
};
void start_as_host(Process& p, const HostStart& s);

// A pseudo-terminal: the master for the test, the slave's path and descriptor for the door.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty(int rows = 25, int cols = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Our copy of the slave closed (once the door has its own), so the master sees the door go.
  void close_slave();
  // Everything the terminal got so far (read without waiting).
  std::string take();
};

// A connected socket pair: first for the door, second for the caller.
std::pair<int, int> socket_pair();
// A socket listening on a free port of 127.0.0.1 (*PORT), or -1.
int listen_loopback(int* port);

// STRS as execve wants them: pointers into STRS, ending in a null one (STRS must outlive it).
std::vector<char*> exec_strings(const std::vector<std::string>& strs);

// Paths of the programs under test (ZV_ZORVANE_BIN and ZV_SAMPLE_DIR in the environment point
// the tests at an installed copy instead of the build tree).
std::string zorvane_bin();
std::string zvreset_bin();
std::string source_dir();
std::string sample_dir();

// The glyph a CP437 screen shows for a byte, the control range and 127 included (UTF-8).
std::string cp437_glyph(unsigned char c);
// A screen as text, cell by cell: each row as its glyphs (UTF-8, blanks kept), a blank, then
// the PC attribute of every cell in two hex digits; rows end in '\n'. CELL(row, col), both
// from 1, gives a cell's glyph and attribute. The caller's screen and the sysop's local screen
// are compared in this one form.
std::string cells_text(int rows, int cols,
                       const std::function<std::pair<std::string, int>(int, int)>& cell);

// The bytes of a file; empty when it is missing.
std::string read_file(const std::string& path);
// One code point appended to OUT as UTF-8.
void put_utf8(std::string& out, char32_t c);
// The bytes of a file in CP437 turned into UTF-8 (for comparing a screen with a text).
std::string cp437_to_utf8(std::string_view s);

}  // namespace e2e
