// The boards file: "TAG SECRET [time-limit-minutes]" a line, # comments and blank lines.
#include "server/boards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

bool tag_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The words are views into line, not copies, so they last only as long as the text behind it. A
// run of blanks and tabs is one gap: "ABC  x\t30" gives three words.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> w;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    size_t e = p;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    if (e > p) w.push_back(line.substr(p, e - p));
    p = e;
  }
  return w;
}

}  // namespace

// Stops at the first bad line; boards then holds what the lines before it gave, so the result must
// be checked before boards is used.
bool PARSE_BOARDS(std::string_view text, std::vector<BOARD>& boards, std::string& err) {
  boards.clear();
  int n = 0;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(p, e - p);
    // After a last line without a newline this is one past the size, which ends the loop.
    p = e + 1;
    ++n;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> w = words(line);
    // A # opens a comment only as the first character of the first word; "ABC x # note" counts as
    // four words and is refused below.
    if (w.empty() || w[0][0] == '#') continue;
    std::string where = "line " + std::to_string(n) + ": ";
    if (w.size() < 2 || w.size() > 3) {
      err = where + "expected TAG SECRET [time-limit-minutes]";
      return false;
    }
    BOARD b;
    b.TAG = upper(w[0]);
    bool tag_ok = b.TAG.size() <= BOARD_TAG_MAX;
    for (char c : b.TAG) tag_ok = tag_ok && tag_char(c);
    if (!tag_ok) {
      err = where + "the tag must be 1 to " + std::to_string(BOARD_TAG_MAX) + " letters and digits";
      return false;
    }
    // The tag is upper case by now, so "telnet" is refused too.
    if (b.TAG == TELNET_TAG) {
      err = where + "the tag " + std::string(TELNET_TAG) + " is kept for the telnet listener's callers";
      return false;
    }
    if (FIND_BOARD(boards, b.TAG)) {
      err = where + "board " + b.TAG + " is listed twice";
      return false;
    }
    b.SECRET = std::string(w[1]);
    bool printable = true;
    // Bytes from 128 up fail either way: as signed char they are negative, as unsigned they are
    // not below 127.
    for (char c : b.SECRET) printable = printable && c > ' ' && c < 127;
    if (b.SECRET.size() < BOARD_SECRET_MIN || b.SECRET.size() > BOARD_SECRET_MAX || !printable) {
      err = where + "board " + b.TAG + "'s secret must be " + std::to_string(BOARD_SECRET_MIN) + " to " +
            std::to_string(BOARD_SECRET_MAX) + " printable characters";
      return false;
    }
    if (w.size() == 3) {
      long v = 0;
      bool digits = w[2].size() <= 4;
      for (char c : w[2]) {
        digits = digits && c >= '0' && c <= '9';
        v = v * 10 + (c - '0');
      }
      if (!digits || v < 1 || v > 1440) {
        err = where + "board " + b.TAG + "'s time limit must be minutes from 1 to 1440";
        return false;
      }
      b.MINUTES = int(v);
    }
    boards.push_back(std::move(b));
  }
  return true;
}

bool LOAD_BOARDS(const std::string& path, std::vector<BOARD>& boards, std::string& err) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
  // from waiting on a FIFO, which the plain file test below then turns away.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    err = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  std::string text;
  // The checks ask the open descriptor, not the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    err = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = path + " is not a plain file";
    ok = false;
  } else if (st.st_uid != geteuid()) {
    err = path + " belongs to another account: the boards' secrets must be this account's own";
    ok = false;
  } else if (st.st_mode & 077) {
    // 077 covers the group and other bits: 0640 is refused because of its 040, while 0600 and 0400
    // pass.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    err = path + " is readable by others (mode " + mode + "): it holds the boards' secrets; chmod 600 " + path;
    ok = false;
  } else if (st.st_size > 1 << 20) {
    err = path + " is larger than a boards file can be";
    ok = false;
  } else {
    char buf[65536];
    for (ssize_t r; (r = read(fd, buf, sizeof buf)) != 0;) {
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        err = path + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      text.append(buf, size_t(r));
    }
  }
  close(fd);
  if (!ok) return false;
  if (!PARSE_BOARDS(text, boards, err)) {
    err = path + " " + err;
    return false;
  }
  return true;
}

// The pointer is into boards and goes bad once the vector is changed or reloaded.
const BOARD* FIND_BOARD(const std::vector<BOARD>& boards, std::string_view tag) {
  std::string t = upper(tag);
  for (const BOARD& b : boards)
    if (b.TAG == t) return &b;
  return nullptr;
}

bool SAME_SECRET(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at whatever the other holds.
  size_t n = a.size() > b.size() ? a.size() : b.size();
  // Starting from the lengths keeps "ab" and "ab" plus a NUL apart (2 ^ 3 = 1), which the zero
  // padding below would otherwise make equal.
  unsigned diff = unsigned(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

bool PLAYER_NAME(std::string_view name, std::string_view tag, std::string& field, std::string& err) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 127) {
      err = "the name holds control characters";
      return false;
    }
  }
  size_t b = 0, e = name.size();
  while (b < e && name[b] == ' ') ++b;
  while (e > b && name[e - 1] == ' ') --e;
  if (b == e) {
    err = "no name";
    return false;
  }
  std::string suffix = " (" + upper(tag) + ")";
  // The tag must leave room here or the subtraction wraps. The longest board tag, 8 characters,
  // makes a suffix of 11 and leaves 14 for the name; a 3 character tag leaves 19.
  size_t room = PLAYER_NAME_FIELD - suffix.size();
  std::string_view n = name.substr(b, e - b);
  if (n.size() > room) n = n.substr(0, room);
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  field = std::string(n) + suffix;
  return true;
}

// The whole field and an empty tag are set first, so each early return leaves the untagged answer.
void SPLIT_PLAYER_NAME(std::string_view field, std::string& name, std::string& tag) {
  name = std::string(field);
  tag.clear();
  if (field.size() < 4 || field.back() != ')') return;
  // The last " (" counts, so a name with brackets of its own keeps them: "Al (x) (ABC)" gives "Al
  // (x)" and "ABC".
  size_t open = field.rfind(" (");
  if (open == std::string_view::npos || open == 0) return;
  // The 3 is the " (" and the ")": for "Al (ABC)" it is 8 - 2 - 3 = 3 characters.
  std::string_view t = field.substr(open + 2, field.size() - open - 3);
  if (t.empty() || t.size() > BOARD_TAG_MAX) return;
  for (char c : t)
    if (!tag_char(c)) return;
  name = std::string(field.substr(0, open));
  tag = std::string(t);
}
