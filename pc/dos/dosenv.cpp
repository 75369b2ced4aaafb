// Arguments and environment, and the host's error line.
#include "pc/dos/dosenv.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/console/sysopterm.h"
#include "pc/time/signals.h"

// Keeps its own copy of the program's arguments, reads the environment live from the host, and
// sends error text to descriptor 2. An error line goes out at once or waits in a fixed buffer for
// an exit hook; both ways call pc_console_stop before writing.
extern char** environ;

namespace {
std::vector<std::string> g_args;
}

void pc_set_args(int argc, const char* const* argv) {
  g_args.clear();
  for (int i = 0; i < argc; i++) g_args.emplace_back(argv[i] ? argv[i] : "");
}

void pc_host_error_line(std::string_view text) {
  pc_console_stop();
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
}

namespace {

char g_exit_error[1024];
size_t g_exit_error_len = 0;

void write_exit_error() {
  if (g_exit_error_len == 0) return;
  size_t n = g_exit_error_len;
  // Zeroed before the write, so when several messages have each added this hook, later runs find
  // nothing left to write.
  g_exit_error_len = 0;
  pc_console_stop();
  const char* p = g_exit_error;
  while (n > 0) {
    ssize_t w = ::write(2, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

void pc_host_error_at_exit(std::string_view text) {
  size_t room = sizeof g_exit_error - g_exit_error_len;
  if (room < 2) return;
  // One byte is kept for the line end: with 1020 bytes held, room is 4, so three characters and
  // the newline fill the buffer and later messages are dropped.
  size_t n = text.size() < room - 1 ? text.size() : room - 1;
  std::memcpy(g_exit_error + g_exit_error_len, text.data(), n);
  g_exit_error_len += n;
  g_exit_error[g_exit_error_len++] = '\n';
  pc_at_exit_hook_add(write_exit_error);
}

int ParamCount() { return g_args.empty() ? 0 : int(g_args.size()) - 1; }

PSTR<255> ParamStr(int i) {
  if (i < 0 || size_t(i) >= g_args.size()) return PSTR<255>();
  return PSTR<255>(g_args[size_t(i)]);
}

PSTR<255> GetEnv(const char* name) {
  const char* v = name ? getenv(name) : nullptr;
  return PSTR<255>(v ? v : "");
}

int EnvCount() {
  int n = 0;
  for (char** e = environ; e && *e; e++) n++;
  return n;
}

PSTR<255> EnvStr(int i) {
  // With three strings, 3 reads environ[2] and 4 gives "".
  if (i < 1 || i > EnvCount()) return PSTR<255>();
  return PSTR<255>(environ[i - 1]);
}

