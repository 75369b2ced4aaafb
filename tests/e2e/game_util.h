// Shared pieces of the game's end-to-end tests: a node with the bundled game files and the
// builders' BBS files, the door started on it, and reading single cells of the caller's screen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vterm.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/node_builder.h"

namespace e2e {

// Every game test runs on this day, the clock starting at 14:00:00 and running on.
inline const char* kClockStart = "2026-12-22 14:00:00";
inline const char* kScreenDate = "12-22-26";
inline const int kClockMinutes = 14 * 60;

inline std::string sample_dir() { return source_dir() + "/sample"; }

struct GameNode {
  NodeDir node;
  PCB_SYS_REC sys;
  std::string users;  // both records as written
  std::string clock = kClockStart;

  // A remote caller KIM PARKER logged on five minutes before the clock starts.
  explicit GameNode(const std::string& door_cfg = "INTERRUPT DRIVEN", char graphics = 'Y',
                    int logon = kClockMinutes - 5, int limit = 60) {
    for (const char* f : {"Zorvane.Cfg", "Zorvane.ply", "Zorvane.dte", "LOGOFF"})
      node.write(f, read_sample(f));
    node.write("Zorvane.dte", crlf_lines({"26", "12", "22"}));  // no daily reset today
    node.write("PCBOARD.DAT", PcbDat().bytes());
    sys = pcboard_sys("KIM PARKER", logon, limit);
    sys.GRAPHICS = graphics;
    node.write("PCBOARD.SYS", bytes_of(sys));
    users = bytes_of(user_rec("SYSOP", "Springfield, OR", 110, 400)) +
            bytes_of(user_rec("KIM PARKER", "Riverside, CA", 20, 37));
    node.write("USERS", users);
    node.write("DOOR.CFG", crlf_lines({door_cfg}));
  }

  static std::string read_sample(const std::string& name) { return read_file(sample_dir() + "/" + name); }

  void set_config_line(int n, const std::string& value) {
    std::vector<std::string> lines;
    std::string cfg = node.read("Zorvane.Cfg");
    size_t p = 0;
    while (p < cfg.size()) {
      size_t e = cfg.find("\r\n", p);
      if (e == std::string::npos) e = cfg.size();
      lines.push_back(cfg.substr(p, e - p));
      p = e + 2;
    }
    while (int(lines.size()) < n) lines.push_back("");
    lines[size_t(n - 1)] = value;
    node.write("Zorvane.Cfg", crlf_lines(lines));
  }

  std::map<std::string, std::string> env() const {
    return {{"DOS_DRIVE_C", node.path}, {"DOS_COM1", "fd:3"}, {"DOS_CONSOLE", "none"},
            {"DOS_CLOCK", clock}};
  }

  // The file a DOS name landed in, whatever letter case the host file got.
  std::string find_file(const std::string& dos_name) const {
    for (auto& e : std::filesystem::directory_iterator(node.path)) {
      std::string n = e.path().filename().string();
      if (n.size() == dos_name.size() && strcasecmp(n.c_str(), dos_name.c_str()) == 0) return n;
    }
    return std::string();
  }
  std::string read_any_case(const std::string& dos_name) const {
    std::string n = find_file(dos_name);
    return n.empty() ? std::string() : node.read(n);
  }

  // Every file of the node with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> m;
    for (auto& e : std::filesystem::directory_iterator(node.path))
      if (e.is_regular_file()) m[e.path().filename().string()] = node.read(e.path().filename().string());
    return m;
  }
};

// A running door with its caller.
struct GameRun {
  Process door;
  std::unique_ptr<Caller> caller;
  bool utf8 = false;  // the line with the utf8 option, the caller's terminal speaking UTF-8
  bool homes_on_clear = true;  // false: an xterm-style terminal, ESC[2J leaves the cursor

  void start(const GameNode& n, std::map<std::string, std::string> extra = {}) {
    auto env = n.env();
    if (utf8) env["DOS_COM1"] += ",utf8";
    for (auto& [k, v] : extra) env[k] = v;
    auto [door_fd, caller_fd] = socket_pair();
    caller = std::make_unique<Caller>(caller_fd, 25, 80, utf8, homes_on_clear);
    door.start({zorvane_bin(), "DOOR.CFG", "C:\\"}, env, n.node.path, door_fd);
    close(door_fd);
  }
  Caller& c() { return *caller; }
};

// Generous waits: the sanitizer build is several times slower.
constexpr int kWait = 15000;

// The screen row as cells (one code point per column, 1-based through cell()).
inline std::u32string row_cells(const Caller& c, int row) {
  std::string s = c.row(row);
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = len == 1 ? b : (b & (0x3F >> (len - 1)));
    for (int k = 1; k < len && i + size_t(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out += cp;
    i += size_t(len);
  }
  while (out.size() < 80) out += U' ';
  return out;
}

inline char32_t cell(const Caller& c, int col, int row) { return row_cells(c, row)[size_t(col - 1)]; }

// The decimal number that starts at (col, row); -1 when there is none.
inline int number_at(const Caller& c, int col, int row) {
  std::u32string r = row_cells(c, row);
  int v = -1;
  for (size_t i = size_t(col - 1); i < r.size() && r[i] >= U'0' && r[i] <= U'9'; ++i)
    v = (v < 0 ? 0 : v * 10) + int(r[i] - U'0');
  return v;
}

// A second rendering of the caller's bytes that can be moved on one byte at a time, to see
// the screen as it stood at a given moment (a row's counts before the winner's box covers
// them, say).
class Replay {
 public:
  Replay() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Replay() { vterm_free(vt_); }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Feeds RAW from where the last call stopped until PRED holds; false when RAW ran out first.
  template <class Pred>
  bool advance_until(const std::string& raw, Pred pred) {
    if (pred()) return true;
    while (pos_ < raw.size()) {
      feed(static_cast<unsigned char>(raw[pos_++]));
      if (pred()) return true;
    }
    return false;
  }
  std::u32string row_cells(int row) const {
    std::u32string out;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cl;
      VTermPos pos{row - 1, c};
      if (!vterm_screen_get_cell(screen_, pos, &cl) || cl.chars[0] == 0) out += U' ';
      else out += char32_t(cl.chars[0]);
    }
    return out;
  }
  char32_t cell(int col, int row) const { return row_cells(row)[size_t(col - 1)]; }
  int number_at(int col, int row) const {
    std::u32string r = row_cells(row);
    int v = -1;
    for (size_t i = size_t(col - 1); i < r.size() && r[i] >= U'0' && r[i] <= U'9'; ++i)
      v = (v < 0 ? 0 : v * 10) + int(r[i] - U'0');
    return v;
  }

 private:
  void feed(unsigned char c) {
    std::string out = cp437_to_utf8(std::string_view(reinterpret_cast<char*>(&c), 1));
    // As the caller's terminal: ESC[2J also homes the cursor.
    switch (esc_) {
      case 0: esc_ = c == 27 ? 1 : 0; break;
      case 1: esc_ = c == '[' ? 2 : (c == 27 ? 1 : 0); break;
      case 2: esc_ = c == '2' ? 3 : (c == 27 ? 1 : 0); break;
      default:
        if (c == 'J') out += "\x1b[H";
        esc_ = c == 27 ? 1 : 0;
    }
    vterm_input_write(vt_, out.data(), out.size());
  }
  VTerm* vt_;
  VTermScreen* screen_;
  size_t pos_ = 0;
  int esc_ = 0;
};

// Pumps until PRED holds for the caller's screen.
template <class Pred>
bool wait_until(Caller& c, Pred pred, int timeout_ms = kWait) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (pred()) return true;
    if (c.closed()) return pred();
    c.pump(20);
  }
  return pred();
}

// How often TEXT occurs in the raw bytes the caller received.
inline int count_raw(const Caller& c, const std::string& text) {
  int n = 0;
  for (size_t p = c.raw().find(text); p != std::string::npos; p = c.raw().find(text, p + 1)) ++n;
  return n;
}

// The caller log's records: exactly 62 characters and CR LF each.
inline std::vector<std::string> log_records(const std::string& log) {
  std::vector<std::string> out;
  EXPECT_EQ(log.size() % 64, 0u) << log;
  for (size_t i = 0; i + 64 <= log.size(); i += 64) {
    EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
    out.push_back(log.substr(i, 62));
  }
  return out;
}

inline PCB_SYS_REC as_sys(const std::string& bytes) {
  PCB_SYS_REC r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
  return r;
}

inline PCB_USER_REC as_user(const std::string& bytes) {
  PCB_USER_REC r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
  return r;
}

}  // namespace e2e
