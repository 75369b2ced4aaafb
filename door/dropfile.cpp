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
#include "pc/dosenv.h"
#include "pc/dosfile.h"
#include "pc/hostfile.h"
#include "pc/line.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/intrcomm.h"

bool DROP_FILE_MODE = false;
std::string DROP_FILE_PATH;
DROP_FORMATS DROP_FILE_FORMAT = DROP_NONE;

void INIT_DROPFILE() {
  DROP_FILE_MODE = false;
  DROP_FILE_PATH.clear();
  DROP_FILE_FORMAT = DROP_NONE;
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
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find('\n', p);
    if (e == std::string_view::npos) e = bytes.size();
    std::string_view l = bytes.substr(p, e - p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.emplace_back(l);
    p = e + 1;
  }
  return lines;
}

// A whole number with optional blanks around it and an optional sign.
bool number(std::string_view text, long& v) {
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    if (n < 100000000L) n = n * 10 + (t[i] - '0');
  }
  v = neg ? -n : n;
  return true;
}

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Reader {
  const std::vector<std::string>& lines;
  std::string& err;
  std::string line(int n) const { return n <= int(lines.size()) ? lines[size_t(n - 1)] : ""; }
  bool has(int n) const { return n <= int(lines.size()); }
  bool num(int n, const char* what, long& v) {
    if (number(line(n), v)) return true;
    err = "line " + std::to_string(n) + " (" + what + ") is not a number: \"" + name_text(line(n)) + "\"";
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

// Time left in minutes; hosts that give seconds here give more than a day's minutes.
bool time_left(Reader& r, int n, DROP_INFO& info) {
  long v;
  if (!r.num(n, "time left", v)) return false;
  if (v > 1440) v /= 60;
  if (v <= 0) {
    r.err = "line " + std::to_string(n) + " (time left) gives no time left: " + trim(r.line(n));
    return false;
  }
  info.MINUTES = int(clamp(v, 1, 1440));
  return true;
}

// MM/DD/YY or MM-DD-YY -> YYMMDD; empty when it is neither.
std::string yymmdd(std::string_view text) {
  std::string t = trim(text);
  if (t.size() != 8 || (t[2] != '/' && t[2] != '-') || t[5] != t[2]) return "";
  for (int i : {0, 1, 3, 4, 6, 7})
    if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return "";
  return t.substr(6, 2) + t.substr(0, 2) + t.substr(3, 2);
}

bool parse_door32(Reader& r, DROP_INFO& info) {
  long v;
  if (!r.num(1, "comm type", v)) return false;
  if (v < 0 || v > 2) {
    r.err = "line 1 (comm type) must be 0, 1 or 2: " + trim(r.line(1));
    return false;
  }
  info.COMM_TYPE = int(v);
  if (!r.num(2, "comm handle", v)) return false;
  info.HANDLE = int(clamp(v, -1, 65535));
  if (!r.num(3, "baud rate", v)) return false;
  info.BAUD = std::to_string(clamp(v, 0, 99999999));
  info.RECORD = int(clamp(r.opt_num(5, 0), 0, 32767));
  info.REAL_NAME = name_text(r.line(6));
  info.ALIAS = name_text(r.line(7));
  if (!r.num(8, "security level", v)) return false;
  info.SECURITY = int(clamp(v, 0, 255));
  if (!time_left(r, 9, info)) return false;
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
    r.err = "line 1 (COM port) is not COM0: .. COM3: \"" + name_text(r.line(1)) + "\"";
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
  if (!time_left(r, 19, info)) return false;
  info.ANSI = upper(trim(r.line(20))) == "GR";
  info.PAGE_LENGTH = int(clamp(r.opt_num(21, 23), 0, 255));
  info.RECORD = int(clamp(r.opt_num(26, 0), 0, 32767));
  info.SYSOP_NAME = name_text(r.line(35));
  info.ALIAS = name_text(r.line(36));
  return true;
}

bool parse_dorinfo(Reader& r, DROP_INFO& info) {
  long v;
  info.BBS_NAME = name_text(r.line(1));
  info.SYSOP_NAME = name_text(name_text(r.line(2)) + " " + name_text(r.line(3)));
  info.COM_PORT = com_port(r.line(4));
  if (info.COM_PORT < 0 || info.COM_PORT > MAX_COM_PORT) {
    r.err = "line 4 (COM port) is not COM0 .. COM3: \"" + name_text(r.line(4)) + "\"";
    return false;
  }
  // "38400 BAUD,N,8,1": the number in front.
  std::string baud = trim(r.line(5));
  size_t digits = 0;
  while (digits < baud.size() && baud[digits] >= '0' && baud[digits] <= '9') ++digits;
  if (digits == 0) {
    r.err = "line 5 (baud rate) is not a number: \"" + name_text(r.line(5)) + "\"";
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
  return time_left(r, 12, info);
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
    for (char c : digits)
      if (c < '0' || c > '9') return DROP_NONE;
    number(digits, v);
    if (v < 1) return DROP_NONE;
    if (node) *node = int(v);
    return DROP_DORINFO;
  }
  return DROP_NONE;
}

bool PARSE_DROP_FILE(DROP_FORMATS format, std::string_view bytes, int node, DROP_INFO& info,
                     std::string& err) {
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
  bool ok = format == DROP_DOOR32    ? parse_door32(r, info)
            : format == DROP_DOORSYS ? parse_doorsys(r, info)
                                     : parse_dorinfo(r, info);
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
  std::string best;
  DROP_FORMATS best_f = DROP_NONE;
  int best_node = 0;
  for (const std::string& e : host_dir_entries(path)) {
    if (upper(e) == "PCBOARD.SYS") return false;
    int node = 0;
    DROP_FORMATS ef = DROP_FORMAT_OF(e, &node);
    if (ef == DROP_NONE) continue;
    // DOOR32.SYS before DOOR.SYS before the lowest DORINFOn.DEF.
    if (best_f == DROP_NONE || ef < best_f || (ef == best_f && node < best_node)) {
      best = e;
      best_f = ef;
      best_node = node;
    }
  }
  if (best_f == DROP_NONE) return false;
  DROP_FILE_PATH = path + (path.empty() || path.back() == '/' ? "" : "/") + best;
  DROP_FILE_FORMAT = best_f;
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

// The line: which COM port the door uses and what is attached to it.
void choose_line(const DROP_INFO& d) {
  int port = 0;
  std::string setting;
  bool remote = false;
  if (d.FORMAT == DROP_DOOR32) {
    HOST_FD_KIND k = host_fd_kind(d.HANDLE);
    // Hosts mark a telnet socket "local" too: an open socket is the caller, whatever line 1 says.
    if (k == HOST_FD_SOCKET || (d.COMM_TYPE == 2 && k != HOST_FD_CLOSED)) {
      setting = "fd:" + std::to_string(d.HANDLE) + ",telnet";
      remote = true;
    } else if (d.COMM_TYPE != 0) {
      if (k == HOST_FD_CLOSED)
        bad_drop_file("line 2 (comm handle) " + std::to_string(d.HANDLE) + " is not an open descriptor");
      setting = "fd:" + std::to_string(d.HANDLE);
      remote = true;
    }
  } else if (d.COM_PORT > 0) {
    if (d.COM_PORT > MAX_COM_PORT) bad_drop_file("COM" + std::to_string(d.COM_PORT) + " is beyond COM3");
    port = d.COM_PORT - 1;
    remote = true;
  }
  char var[] = "DOS_COM1";
  var[7] = char('1' + port);
  bool explicit_line = !GetEnv(var).empty();
  if (explicit_line) {
    remote = true;   // the sysop's own line setting wins over the drop file
  } else if (remote && setting.empty()) {
    // COMn and no line set for it: a host that runs doors on standard I/O.
    if (host_stdin_is_terminal())
      DROP_FILE_ERROR(std::string(var) + " is not set for " + format_name(d.FORMAT) +
                      "'s COM" + std::to_string(port + 1) +
                      " and standard input is a terminal: set " + var +
                      " (stdio, fd:N or a device)");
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
  if (!host_read_file(DROP_FILE_PATH, kMaxDropFile, bytes, err)) bad_drop_file(err);
  DROP_INFO d;
  if (!PARSE_DROP_FILE(DROP_FILE_FORMAT, bytes, node, d, err)) bad_drop_file(err);
  DROP_SETTINGS s;
  if (!PARSE_DROP_SETTINGS(config_text(), s, err))
    DROP_FILE_ERROR("door configuration " + std::string(CONFIG_FILE.sv()) + " " + err);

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
  put_var(PCBSETUP.SYSOP_NAME, !s.SYSOP.empty() ? s.SYSOP : !d.SYSOP_NAME.empty() ? d.SYSOP_NAME : "Sysop");
  put_var(PCBSETUP.SYSTEM_NAME, !s.BOARD.empty() ? s.BOARD : !d.BBS_NAME.empty() ? d.BBS_NAME : "the BBS");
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
