// The rlogin handshake and the telnet name line, as byte scanners: the event loop peeks at
// what has arrived, takes only what these say is theirs, and leaves the rest to the door.
#include "server/rlogin.h"

#include <algorithm>

namespace {

// The NUL bytes a handshake holds: the leading one and one after each of the three fields.
constexpr int HANDSHAKE_NULS = 4;

int nuls_in(std::string_view s) { return int(std::count(s.begin(), s.end(), '\0')); }

}  // namespace

size_t RLOGIN_WANTS(const RLOGIN_HANDSHAKE& h, std::string_view available) {
  int need = HANDSHAKE_NULS - nuls_in(h.bytes);
  for (size_t i = 0; i < available.size(); ++i)
    if (available[i] == '\0' && --need == 0) return i + 1;
  return available.size();
}

SCAN RLOGIN_TAKE(RLOGIN_HANDSHAKE& h, std::string_view bytes) {
  h.bytes.append(bytes);
  if (!h.bytes.empty() && h.bytes[0] != '\0') {
    h.error = "not an rlogin handshake (no leading zero byte)";
    return SCAN::BAD;
  }
  if (nuls_in(h.bytes) < HANDSHAKE_NULS) {
    if (h.bytes.size() >= RLOGIN_MAX_HANDSHAKE) {
      h.error = "handshake longer than " + std::to_string(RLOGIN_MAX_HANDSHAKE) + " bytes";
      return SCAN::BAD;
    }
    return SCAN::MORE;
  }
  std::string_view s(h.bytes);
  std::string* fields[] = {&h.client_user, &h.server_user, &h.terminal};
  size_t p = 1;
  for (std::string* f : fields) {
    size_t e = s.find('\0', p);
    *f = std::string(s.substr(p, e - p));
    p = e + 1;
  }
  if (h.client_user.empty()) {
    h.error = "empty client user";
    return SCAN::BAD;
  }
  return SCAN::DONE;
}

bool SPLIT_CLIENT_USER(std::string_view field, std::string& tag, std::string& name) {
  if (field.size() < 3 || field[0] != '[') return false;
  size_t close = field.find(']');
  if (close == std::string_view::npos || close == 1) return false;
  tag = std::string(field.substr(1, close - 1));
  name = std::string(field.substr(close + 1));
  return true;
}

namespace {

enum : unsigned char { IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254 };
// Telnet command states: plain text, after IAC, after an option verb, inside a
// subnegotiation, after IAC inside it.
enum { TEXT, CMD, VERB, SUB, SUB_IAC, AFTER_CR };

// One byte through the command filter; true when it is a character of the line.
bool step(int& state, unsigned char c) {
  switch (state) {
    case CMD:
      if (c == IAC) { state = TEXT; return true; }
      state = c == SB ? SUB : c >= WILL && c <= DONT ? VERB : TEXT;
      return false;
    case VERB: state = TEXT; return false;
    case SUB: if (c == IAC) state = SUB_IAC; return false;
    case SUB_IAC: state = c == SE ? TEXT : SUB; return false;
    default:
      if (c == IAC) { state = CMD; return false; }
      return true;
  }
}

}  // namespace

size_t TELNET_WANTS(const TELNET_NAME_LINE& t, std::string_view available) {
  int state = t.state;
  for (size_t i = 0; i < available.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(available[i]);
    if (state == AFTER_CR) return c == '\n' || c == '\0' ? i + 1 : i;
    if (step(state, c) && (c == '\r' || c == '\n')) {
      if (c == '\n') return i + 1;
      state = AFTER_CR;
    }
  }
  return available.size();
}

SCAN TELNET_TAKE(TELNET_NAME_LINE& t, std::string_view bytes) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    ++t.taken;
    if (t.state == AFTER_CR) return SCAN::DONE;  // the LF or NUL after CR
    if (!step(t.state, c)) continue;
    if (c == '\n') return SCAN::DONE;
    if (c == '\r') { t.state = AFTER_CR; continue; }
    if (c == 8 || c == 127) {  // the caller's own terminal echoed; the rubout is theirs too
      if (!t.name.empty()) t.name.pop_back();
      continue;
    }
    t.name += ch;
  }
  if (t.state == AFTER_CR) return SCAN::DONE;
  if (t.taken >= TELNET_MAX_NAME_LINE) {
    t.error = "name line longer than " + std::to_string(TELNET_MAX_NAME_LINE) + " bytes";
    return SCAN::BAD;
  }
  return SCAN::MORE;
}
