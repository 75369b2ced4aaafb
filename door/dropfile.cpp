// Drop files of today's BBS hosts: found from the command line, read leniently where hosts
// differ (CR LF or LF, trailing blanks, leading blanks before numbers, a missing last line),
// strictly where the door would otherwise run on a wrong value.
#include "door/dropfile.h"

#include <cstring>
#include <vector>

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/dosfile.h"
#include "pc/dos/hostfile.h"
#include "pc/line/line.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"

bool DROP_FILE_MODE = false;
std::string DROP_FILE_PATH;
DROP_FORMATS DROP_FILE_FORMAT = DROP_NONE;
namespace {
std::string g_board, g_sysop;   // what the settings or the drop file name; empty: nothing
}

void INIT_DROPFILE() {
  DROP_FILE_MODE = false;
  DROP_FILE_PATH.clear();
  DROP_FILE_FORMAT = DROP_NONE;
  g_board.clear();
  g_sysop.clear();
}

namespace {

// No drop file comes near this; anything larger is not one.
constexpr size_t kMaxDropFile = 16384;

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(UPCASE(c));
  return r;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// A name as the door takes it in: control bytes blanked, blanks trimmed.
std::string name_text(std::string_view s) {
  std::string r(s);
  BLANK_CONTROLS_RAW(r.data(), int(r.size()));
  return trim(r);
}

std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  // A DOS end-of-file mark ends the text.
  size_t eof = bytes.find('\x1a');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  // CR LF, LF or a lone CR ends a line, as in the door's own text files.
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = bytes.size();
    lines.emplace_back(bytes.substr(p, e - p));
    p = e + (e + 1 < bytes.size() && bytes[e] == '\r' && bytes[e + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// A whole number with optional blanks around it and an optional sign.
// Past a trillion it stays there: big enough for every check, never wrapped.
bool number(std::string_view text, long& v) {
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  constexpr long kCap = 1000000000000L;
  long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    n = n < kCap ? n * 10 + (t[i] - '0') : kCap;
  }
  v = neg ? -n : n;
  return true;
}

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// A field's text as a message may show it. The file may not be what it claims (a link to
// another file, a host's own file with a password in it), so only a short number or a port
// name is quoted, never text that could be a secret.
std::string shown(std::string_view text, bool quoted = true) {
  std::string t = trim(text);
  bool harmless = t.size() <= 14;
  for (size_t i = 0; i < t.size() && harmless; ++i) {
    char c = t[i];
    harmless = (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '+' || c == ':' ||
               (i < 3 && (UPCASE(c) == "COM"[i]));
  }
  if (harmless) return quoted ? "\"" + t + "\"" : t;
  return "(" + std::to_string(t.size()) + " characters, not shown)";
}

struct Reader {
  const std::vector<std::string>& lines;
  std::string& err;
  std::string line(int n) const { return n <= int(lines.size()) ? lines[size_t(n - 1)] : ""; }
  bool has(int n) const { return n <= int(lines.size()); }
  bool num(int n, const char* what, long& v) {
    if (number(line(n), v)) return true;
    err = "line " + std::to_string(n) + " (" + what + ") is not a number: " + shown(line(n));
    return false;
  }
  // An optional number: absent or unreadable keeps DEF.
  long opt_num(int n, long def) const {
    long v;
    return has(n) && number(line(n), v) ? v : def;
  }
};

// "COM0", "COM2:", "com1" -> the port number; -1 when it is none of these.
// Both serial drivers serve COM1 to COM3 only; a drop file naming another port is refused here,
// with the drop file's own error, rather than by the driver after the start.
constexpr int MAX_COM_PORT = 3;

int com_port(std::string_view text) {
  std::string t = upper(trim(text));
  if (!t.empty() && t.back() == ':') t.pop_back();
  if (t.size() < 4 || t.compare(0, 3, "COM") != 0) return -1;
  long v;
  if (!number(std::string_view(t).substr(3), v) || v < 0 || t[3] == '-' || t[3] == '+') return -1;
  return int(clamp(v, 0, 99));
}

// Time left. SECONDS: the line is in seconds (whole minutes; under one is one, so a caller
// with time left is never refused); otherwise minutes, except that more than a day's minutes
// can only be seconds.
bool time_left(Reader& r, int n, bool seconds, DROP_INFO& info) {
  long v;
  if (!r.num(n, "time left", v)) return false;
  if (v <= 0) {
    r.err = "line " + std::to_string(n) + " (time left) gives no time left: " + shown(r.line(n), false);
    return false;
  }
  if (seconds || v > 1440) v /= 60;
  info.MINUTES = int(clamp(v, 1, 1440));
  return true;
}

bool starts_with_word(std::string_view text, std::string_view word) {
  std::string t = upper(trim(text));
  return t.compare(0, word.size(), word) == 0 && (t.size() == word.size() || t[word.size()] == ' ');
}

// MM/DD/YY or MM-DD-YY -> YYMMDD; empty when it is neither.
std::string yymmdd(std::string_view text) {
  std::string t = trim(text);
  if (t.size() != 8 || (t[2] != '/' && t[2] != '-') || t[5] != t[2]) return "";
  for (int i : {0, 1, 3, 4, 6, 7})
    if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return "";
  return t.substr(6, 2) + t.substr(0, 2) + t.substr(3, 2);
}

bool parse_door32(Reader& r, DROP_TIME_UNITS units, DROP_INFO& info) {
  long v;
  if (!r.num(1, "comm type", v)) return false;
  if (v < 0 || v > 2) {
    r.err = "line 1 (comm type) must be 0, 1 or 2: " + shown(r.line(1), false);
    return false;
  }
  info.COMM_TYPE = int(v);
  if (!r.num(2, "comm handle", v)) return false;
  info.HANDLE = v < -1 ? -1 : v;
  info.BBS_SOFTWARE = name_text(r.line(4));
  if (!r.num(3, "baud rate", v)) return false;
  info.BAUD = std::to_string(clamp(v, 0, 99999999));
  info.RECORD = int(clamp(r.opt_num(5, 0), 0, 32767));
  info.REAL_NAME = name_text(r.line(6));
  info.ALIAS = name_text(r.line(7));
  if (!r.num(8, "security level", v)) return false;
  info.SECURITY = int(clamp(v, 0, 255));
  // WWIV writes seconds here, whatever the time; everyone else minutes.
  bool seconds = units == DROP_TIME_SECONDS || (units == DROP_TIME_AUTO && starts_with_word(r.line(4), "WWIV"));
  if (!time_left(r, 9, seconds, info)) return false;
  if (!r.num(10, "emulation", v)) return false;
  info.ANSI = v != 0;
  if (!r.num(11, "node number", v)) return false;
  info.NODE = int(clamp(v, 0, 255));
  return true;
}

bool parse_doorsys(Reader& r, DROP_INFO& info) {
  long v;
  info.COM_PORT = com_port(r.line(1));
  if (info.COM_PORT < 0 || info.COM_PORT > MAX_COM_PORT) {
    r.err = "line 1 (COM port) is not COM0: .. COM3: " + shown(r.line(1));
    return false;
  }
  if (!r.num(2, "baud rate", v)) return false;
  info.BAUD = std::to_string(clamp(v, 0, 99999999));
  if (!r.num(4, "node number", v)) return false;
  info.NODE = int(clamp(v, 0, 255));
  info.REAL_NAME = name_text(r.line(10));
  info.CITY = name_text(r.line(11));
  info.HOME_PHONE = name_text(r.line(12));
  info.DATA_PHONE = name_text(r.line(13));
  if (!r.num(15, "security level", v)) return false;
  info.SECURITY = int(clamp(v, 0, 255));
  info.TIMES_ON = int(clamp(r.opt_num(16, 0), 0, 32767));
  info.LAST_DATE = yymmdd(r.line(17));
  if (!time_left(r, 19, false, info)) return false;
  info.ANSI = upper(trim(r.line(20))) == "GR";
  info.PAGE_LENGTH = int(clamp(r.opt_num(21, 23), 0, 255));
  info.RECORD = int(clamp(r.opt_num(26, 0), 0, 32767));
  info.SYSOP_NAME = name_text(r.line(35));
  info.ALIAS = name_text(r.line(36));
  return true;
}

bool parse_dorinfo(Reader& r, DROP_TIME_UNITS units, DROP_INFO& info) {
  long v;
  info.BBS_NAME = name_text(r.line(1));
  info.SYSOP_NAME = name_text(name_text(r.line(2)) + " " + name_text(r.line(3)));
  info.COM_PORT = com_port(r.line(4));
  if (info.COM_PORT < 0 || info.COM_PORT > MAX_COM_PORT) {
    r.err = "line 4 (COM port) is not COM0 .. COM3: " + shown(r.line(4));
    return false;
  }
  // "38400 BAUD,N,8,1": the number in front.
  std::string baud = trim(r.line(5));
  size_t digits = 0;
  while (digits < baud.size() && baud[digits] >= '0' && baud[digits] <= '9') ++digits;
  if (digits == 0) {
    r.err = "line 5 (baud rate) is not a number: " + shown(r.line(5));
    return false;
  }
  number(baud.substr(0, digits < 9 ? digits : 9), v);
  info.BAUD = std::to_string(v);
  info.REAL_NAME = name_text(name_text(r.line(7)) + " " + name_text(r.line(8)));
  info.CITY = name_text(r.line(9));
  if (!r.num(10, "graphics", v)) return false;
  info.ANSI = v != 0;
  if (!r.num(11, "security level", v)) return false;
  info.SECURITY = int(clamp(v, 0, 255));
  return time_left(r, 12, units == DROP_TIME_SECONDS, info);
}

const char* format_name(DROP_FORMATS f) {
  switch (f) {
    case DROP_DOOR32: return "DOOR32.SYS";
    case DROP_DOORSYS: return "DOOR.SYS";
    case DROP_DORINFO: return "DORINFO1.DEF";
    default: return "drop file";
  }
}

}  // namespace

DROP_FORMATS DROP_FORMAT_OF(std::string_view name, int* node) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string n = upper(name);
  if (node) *node = 1;
  if (n == "DOOR32.SYS") return DROP_DOOR32;
  if (n == "DOOR.SYS") return DROP_DOORSYS;
  if (n.size() > 11 && n.size() <= 14 && n.compare(0, 7, "DORINFO") == 0 &&
      n.compare(n.size() - 4, 4, ".DEF") == 0) {
    std::string digits = n.substr(7, n.size() - 11);
    long v = 0;
    if (digits.size() == 1 && digits[0] >= 'A' && digits[0] <= 'Z') {
      v = 11 + (digits[0] - 'A');   // hosts go on past node 10 with a letter: DORINFOA.DEF is 11
    } else {
      for (char c : digits)
        if (c < '0' || c > '9') return DROP_NONE;
      number(digits, v);
      if (digits == "0") v = 10;    // one character for node 10
      if (v < 1) return DROP_NONE;
    }
    if (node) *node = int(v);
    return DROP_DORINFO;
  }
  return DROP_NONE;
}

bool PARSE_DROP_FILE(DROP_FORMATS format, std::string_view bytes, int node, DROP_INFO& info,
                     std::string& err, DROP_TIME_UNITS units) {
  info = DROP_INFO{};
  info.FORMAT = format;
  info.NODE = node;
  if (bytes.empty()) {
    err = "the file is empty";
    return false;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    err = "the file is binary, not a text drop file";
    return false;
  }
  std::vector<std::string> lines = split_lines(bytes);
  int need = format == DROP_DOOR32 ? 11 : format == DROP_DOORSYS ? 20 : 12;
  // A host may leave the last line without its line end, or leave it out when it is empty.
  if (int(lines.size()) < need) {
    err = "the file is short: " + std::to_string(lines.size()) + " lines, " + format_name(format) +
          " has at least " + std::to_string(need);
    return false;
  }
  Reader r{lines, err};
  bool ok = format == DROP_DOOR32    ? parse_door32(r, units, info)
            : format == DROP_DOORSYS ? parse_doorsys(r, info)
                                     : parse_dorinfo(r, units, info);
  if (!ok) return false;
  if (info.REAL_NAME.empty() && info.ALIAS.empty()) {
    err = "no caller's name in it";
    return false;
  }
  return true;
}

bool PARSE_DROP_SETTINGS(std::string_view text, DROP_SETTINGS& s, std::string& err) {
  s = DROP_SETTINGS{};
  std::vector<std::string> lines = split_lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string key = upper(trim(std::string_view(l).substr(0, eq)));
    std::string value = trim(std::string_view(l).substr(eq + 1));
    std::string where = "line " + std::to_string(i + 1) + ": ";
    if (key == "NAME") {
      std::string v = upper(value);
      if (v != "REAL" && v != "ALIAS") {
        err = where + "NAME must be REAL or ALIAS, not \"" + value + "\"";
        return false;
      }
      s.USE_REAL_NAME = v == "REAL";
    } else if (key == "SYSOP") {
      s.SYSOP = name_text(value);
    } else if (key == "BOARD") {
      s.BOARD = name_text(value);
    } else if (key == "CALLER_LOG") {
      s.CALLER_LOG = value;
    } else if (key == "TIMEOUT") {
      long v;
      if (!number(value, v) || v < 0 || v > 1440) {
        err = where + "TIMEOUT must be minutes from 0 to 1440, not \"" + value + "\"";
        return false;
      }
      s.TIMEOUT = int(v);
    } else if (key == "TIME_UNIT") {
      std::string v = upper(value);
      if (v != "MINUTES" && v != "SECONDS") {
        err = where + "TIME_UNIT must be MINUTES or SECONDS, not \"" + value + "\"";
        return false;
      }
      s.TIME_UNIT = v == "SECONDS" ? DROP_TIME_SECONDS : DROP_TIME_MINUTES;
    } else {
      err = where + "unknown setting \"" + trim(std::string_view(l).substr(0, eq)) + "\"";
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------ from the command line

namespace {

// The host path behind the second argument: a DOS path ("C:\NODE1") through the drive
// mapping, anything else as the host wrote it.
std::string host_path_of(const std::string& arg) {
  bool dos = arg.find('\\') != std::string::npos ||
             (arg.size() >= 2 && arg[1] == ':' && ((arg[0] | 0x20) >= 'a' && (arg[0] | 0x20) <= 'z'));
  if (!dos) return arg;
  std::string host;
  DOS_RESULT r = pc_dos_to_host(arg.c_str(), host);
  return r.CF ? arg : host;
}

}  // namespace

namespace {

// A drop file older than this when the door starts was not written for this call: hosts write
// it just before they start the door, and some leave the last door's files beside it.
constexpr int64_t kStaleSeconds = 60;

std::string age_text(int64_t s) {
  if (s < 2 * 3600) return std::to_string(s / 60) + " minutes";
  if (s < 2 * 86400) return std::to_string(s / 3600) + " hours";
  return std::to_string(s / 86400) + " days";
}

// Whether the directory is a PCBoard node: a PCBOARD.SYS of the layout this door reads with
// PCBOARD.DAT beside it. (A host that writes every format puts a PCBOARD.SYS of its own there.)
bool pcboard_node(const std::string& dir, const std::vector<std::string>& entries) {
  bool sys = false, dat = false;
  for (const std::string& e : entries) {
    std::string u = upper(e);
    if (u == "PCBOARD.SYS") sys = host_file_size(dir + "/" + e) == int64_t(sizeof(PCB_SYS_REC));
    if (u == "PCBOARD.DAT") dat = true;
  }
  return sys && dat;
}

}  // namespace

bool FIND_DROP_FILE() {
  std::string arg = ParamStr(2).c_str();
  if (arg.empty()) return false;
  std::string path = host_path_of(arg);
  DROP_FORMATS f = DROP_FORMAT_OF(arg);
  if (f != DROP_NONE) {
    DROP_FILE_PATH = path;
    DROP_FILE_FORMAT = f;
    return true;
  }
  if (host_path_kind(path) != HOST_DIRECTORY) return false;
  std::vector<std::string> entries = host_dir_entries(path);
  std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
  struct Found {
    std::string name;
    DROP_FORMATS format;
    int node;
    int64_t age;
  };
  std::vector<Found> found;
  bool has_pcboard_sys = false;
  for (const std::string& e : entries) {
    if (upper(e) == "PCBOARD.SYS") has_pcboard_sys = true;
    int node = 0;
    DROP_FORMATS ef = DROP_FORMAT_OF(e, &node);
    if (ef != DROP_NONE) found.push_back({e, ef, node, host_file_age(dir + e)});
  }
  if (found.empty() || (has_pcboard_sys && pcboard_node(path, entries))) return false;
  // The fresh ones first; among them DOOR32.SYS, then DOOR.SYS, then the DORINFOn.DEF of the
  // lowest node; a name that differs only in case decides last, so the order never depends on
  // the directory's.
  const Found* best = nullptr;
  for (const Found& c : found) {
    if (c.age > kStaleSeconds) continue;
    if (!best || c.format < best->format || (c.format == best->format && c.node < best->node) ||
        (c.format == best->format && c.node == best->node && c.name < best->name))
      best = &c;
  }
  if (!best) {
    const Found* young = &found[0];
    for (const Found& c : found)
      if (c.age < young->age) young = &c;
    DROP_FILE_ERROR("no drop file in " + path + " was written for this call: the newest, " + young->name +
                    ", is " + age_text(young->age) + " old (name the drop file itself)");
  }
  DROP_FILE_PATH = dir + best->name;
  DROP_FILE_FORMAT = best->format;
  return true;
}

[[noreturn]] void DROP_FILE_ERROR(const std::string& message) {
  START_ERROR("Error: " + message);
}

namespace {

[[noreturn]] void bad_drop_file(const std::string& why) {
  DROP_FILE_ERROR("invalid drop file " + DROP_FILE_PATH + ": " + why);
}

// The door configuration file's text, for its settings; empty when there is none (the first
// line's reader reports a missing file, as always).
std::string config_text() {
  if (CONFIG_FILE.sv() == "NONE") return "";
  std::string host;
  DOS_RESULT r = pc_dos_to_host(ParamStr(1).c_str(), host);
  std::string text, err;
  if (r.CF || !host_read_file(host, 65536, text, err)) return "";
  return text;
}

void put_var(VARSTRING& v, const std::string& text) {
  RELEASESTR(v);
  SAVESTR(v, LONGSTRING(text));
}

template <int N>
void put_field(CHARF<N>& f, const std::string& text) {
  f.put(std::string_view(text).substr(0, text.size() < size_t(N) ? text.size() : size_t(N)));
}

// How much telnet a handed-over socket carries, by the host that wrote DOOR32.SYS: Synchronet
// hands over its own loopback socket with telnet already stripped (plain 8-bit both ways);
// WWIV the caller's own socket, negotiated already; of any other host we only know what the
// caller's client sends. The door offers nothing on any of them.
const char* socket_telnet(const DROP_INFO& d) {
  if (starts_with_word(d.BBS_SOFTWARE, "SYNCHRONET")) return "";
  if (starts_with_word(d.BBS_SOFTWARE, "WWIV")) return ",telnet=quiet";
  return ",telnet=auto";
}

// The line: which COM port the door uses and what is attached to it.
void choose_line(const DROP_INFO& d) {
  int port = 0;
  std::string setting;
  bool remote = false;
  // Where the drop file gives no line of its own: the caller on standard I/O when it is a line
  // (a pty, a socket or a pipe, as hosts that run doors on standard I/O give); else the door
  // cannot know where the caller is.
  std::string no_line;
  if (d.FORMAT == DROP_DOOR32) {
    HOST_FD_KIND k = d.HANDLE > 0 ? host_fd_kind(d.HANDLE) : HOST_FD_CLOSED;
    std::string fd = "fd:" + std::to_string(d.HANDLE);
    if (k == HOST_FD_SOCKET) {
      // Hosts mark a telnet socket "local" too: an open socket is the caller, whatever line 1 says.
      setting = fd + socket_telnet(d);
      remote = true;
    } else if (d.COMM_TYPE != 0 && (k == HOST_FD_TERMINAL || k == HOST_FD_PIPE)) {
      setting = fd;
      remote = true;
    } else if (d.COMM_TYPE != 0 || host_stdin_is_line()) {
      // No handle (-1, 0), a closed one, a host's listening socket: hosts that run the door on
      // standard I/O write these, and "local" (0) with the caller on a pty.
      remote = true;
      no_line = "line 2 (comm handle) " + std::to_string(d.HANDLE) +
                (k == HOST_FD_LISTENING ? " is a listening socket, no caller"
                 : d.HANDLE <= 0        ? " names no descriptor"
                                        : " is not an open descriptor");
    }
  } else if (d.COM_PORT > 0) {
    if (d.COM_PORT > MAX_COM_PORT) bad_drop_file("COM" + std::to_string(d.COM_PORT) + " is beyond COM3");
    port = d.COM_PORT - 1;
    remote = true;
    no_line = std::string(format_name(d.FORMAT)) + " names COM" + std::to_string(port + 1);
  }
  char var[] = "DOS_COM1";
  var[7] = char('1' + port);
  bool explicit_line = !GetEnv(var).empty();
  if (explicit_line) {
    remote = true;   // the sysop's own line setting wins over the drop file
  } else if (remote && setting.empty()) {
    if (!host_stdin_is_line())
      DROP_FILE_ERROR(DROP_FILE_PATH + ": " + no_line + " and standard input is no line (a pty, " +
                      "socket or pipe): give the line with " + (port == 0 ? std::string("--line") : "--com" + std::to_string(port + 1)) +
                      "=LINE (or " + var + ")");
    setting = "stdio";
  }
  if (remote && !setting.empty()) line_set_com_default(port, setting.c_str());
  LOCAL = !remote;
  COM_CHAN = remote ? int16_t(port) : int16_t(-1);
}

}  // namespace

void LOAD_DROP_FILE() {
  DROP_FILE_MODE = true;
  int node = 1;
  DROP_FORMAT_OF(DROP_FILE_PATH, &node);
  std::string bytes, err;
  DROP_SETTINGS s;
  if (!PARSE_DROP_SETTINGS(config_text(), s, err))
    DROP_FILE_ERROR("door configuration " + std::string(CONFIG_FILE.sv()) + " " + err);
  // A link is followed only where the sysop allows links, as for the door's own files: through
  // one the door could be made to read, and show, a file its caller may not.
  if (!host_read_file(DROP_FILE_PATH, kMaxDropFile, bytes, err, host_follow_links()))
    bad_drop_file(err == "a symbolic link" ? err + " (set DOS_FOLLOW_LINKS=ON to follow it)" : err);
  int64_t age = host_file_age(DROP_FILE_PATH);
  if (age > kStaleSeconds)
    bad_drop_file("written " + age_text(age) + " before the door started, not for this call " +
                  "(a host writes it just before it starts the door)");
  DROP_INFO d;
  if (!PARSE_DROP_FILE(DROP_FILE_FORMAT, bytes, node, d, err, s.TIME_UNIT)) bad_drop_file(err);

  std::string name = s.USE_REAL_NAME || d.ALIAS.empty() ? d.REAL_NAME : d.ALIAS;
  if (name.empty()) bad_drop_file(s.USE_REAL_NAME ? "no real name in it" : "no caller's name in it");
  std::string first = name.substr(0, name.find(' '));

  // PCBOARD.SYS as PCBoard would have written it for this caller, logged on now.
  PCBSYS.PRINTER.put(" 0");
  PCBSYS.PAGE_BELL.put(" 0");
  PCBSYS.ALARM.put("-1");
  PCBSYS.SYSOP_NEXT = ' ';
  PCBSYS.ERRCHECK.put(" 0");
  PCBSYS.GRAPHICS = d.ANSI ? 'Y' : 'N';
  PCBSYS.USERNUM = int16_t(d.RECORD);
  put_field(PCBSYS.FIRSTNAME, first);
  put_field(PCBSYS.NAME, name);
  PCBSYS.TIME_ON = GET_MINS();
  PCBSYS.PREV_USED = 0;
  PCBSYS.TIME_LOGGED.put(SYSTEM_TIME().sv().substr(0, 5));
  PCBSYS.TIME_LIMIT = int16_t(d.MINUTES);
  PCBSYS.DOWN_LIMIT = 0;
  PCBSYS.CURCONF = 0;
  std::memset(&PCBSYS.JOINED, 0, sizeof PCBSYS.JOINED);
  std::memset(&PCBSYS.YDONE, 0, sizeof PCBSYS.YDONE);
  PCBSYS.TIME_ADDED = 0;
  PCBSYS.TIME_CREDIT = 0;
  PCBSYS.SMINSLEFT = int16_t(d.MINUTES);
  PCBSYS.SNODENUM = uint8_t(d.NODE);

  // The caller's record as far as the drop file tells it; the rest stays zero.
  std::memset(&USER, 0, sizeof USER);
  put_field(USER.NAME, name);
  put_field(USER.CITY, d.CITY);
  put_field(USER.PHONE, d.HOME_PHONE);
  put_field(USER.BUSPHONE, d.DATA_PHONE);
  STRING8 today = TODAYS_DATE_YYMMDD();
  put_field(USER.DATE, d.LAST_DATE.empty() ? std::string(today.sv().substr(0, 6)) : d.LAST_DATE);
  USER.TIME.put(SYSTEM_TIME().sv().substr(0, 5));
  USER.EXPERT = 'N';
  USER.LEVEL = uint8_t(d.SECURITY);
  USER.TOTAL_CALLS = int16_t(d.TIMES_ON);
  USER.PAGELEN = uint8_t(d.PAGE_LENGTH);
  USER.EXPDATE.put("000000");

  // What PCBOARD.DAT gave, from the drop file and the settings.
  g_sysop = !s.SYSOP.empty() ? s.SYSOP : d.SYSOP_NAME;
  g_board = !s.BOARD.empty() ? s.BOARD : d.BBS_NAME;
  // Until the game's configuration is read (DROP_FILE_NAMES), a fatal error names these.
  put_var(PCBSETUP.SYSOP_NAME, !g_sysop.empty() ? g_sysop : "Sysop");
  put_var(PCBSETUP.SYSTEM_NAME, !g_board.empty() ? g_board : "the BBS");
  if (!s.CALLER_LOG.empty()) put_var(PCBSETUP.CALLER_PATH, s.CALLER_LOG);
  put_var(PCBSETUP.NODE_NUMBER, std::to_string(d.NODE));
  put_var(PCBSETUP.ANSI_COLOR, "37");
  put_var(PCBSETUP.ANSI_INTENSITY, "0");
  ANSI_COLORS[0] = "0;37";
  PCBSETUP.TIMEOUT_MINUTES = int16_t(s.TIMEOUT);
  EVEN_PARITY = false;

  GRAPHICS = d.ANSI;
  USERLEVEL = int16_t(d.SECURITY);
  USERNAME = std::string_view(name);
  FIRST_NAME = std::string_view(first);
  LANGUAGE.clear();
  choose_line(d);
  LONGSTRING baud = LOCAL ? LONGSTRING("Local") : LONGSTRING(d.BAUD);
  BAUDRATE = baud;
  put_field(PCBSYS.CONNECTBPS, std::string(BAUDRATE.sv()));
  put_field(PCBSYS.OPENBPS, LOCAL ? std::string("19200") : d.BAUD);
}

void DROP_FILE_NAMES(LONGSTRING& board, LONGSTRING& sysop) {
  if (!DROP_FILE_MODE) return;
  if (!g_board.empty()) board = LONGSTRING(g_board);
  else if (!board.empty()) put_var(PCBSETUP.SYSTEM_NAME, std::string(board.sv()));
  if (!g_sysop.empty()) sysop = LONGSTRING(g_sysop);
  else if (!sysop.empty()) put_var(PCBSETUP.SYSOP_NAME, std::string(sysop.sv()));
}
