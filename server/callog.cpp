/*
 * Writes time-stamped lines straight to descriptor 2; LOG_LINE passes its text on as it comes, so
 * strings from outside need LOG_QUOTED first.
 */
#include "server/callog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

void LOG_LINE(const std::string& text) {
  std::string line = LOG_TIME(time(nullptr)) + " " + text + "\n";
  // One write a line, so the doors' own messages on the same stream never split one.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = write(2, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A failed write drops the rest of the line without telling the caller.
    if (w <= 0) break;
    done += size_t(w);
  }
}

std::string LOG_TIME(time_t t) {
  tm lt;
  localtime_r(&t, &lt);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &lt);
  return b;
}

std::string LOG_QUOTED(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped too, so the closing quote stays unambiguous; a newline
    // becomes \x0a.
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
      out += c;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", u);
      out += b;
    }
  }
  return out + "\"";
}
