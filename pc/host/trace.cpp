// The full paths' log.
#include "pc/host/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/time/clock.h"

// Writes time-stamped lines to a log file for the categories whose bits are set in the mask. The
// start routine parses the environment, sets the mask and opens the file; until then, or if the
// open fails, the logging calls return at once.
uint8_t PC_TRACE = 0;

namespace {

FILE* g_out = nullptr;
std::string g_path;   // the file G_OUT writes
int64_t g_start_ns = 0;

}  // namespace

void pc_trace_start() {
  const char* v = std::getenv("DOS_TRACE");
  PC_TRACE = 0;
  if (!v || !*v) return;
  std::string file = "zorvane.trace";
  std::string list = v;
  size_t at = 0;
  // A trailing comma gives one last empty part, which is skipped; of several file names the last
  // wins.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string part = list.substr(at, end - at);
    if (part == "uart") PC_TRACE |= TRACE_UART;
    else if (part == "pic") PC_TRACE |= TRACE_PIC;
    else if (part == "line") PC_TRACE |= TRACE_LINE;
    else if (!part.empty()) file = part;
    at = end + 1;
  }
  // Starting again with the same file keeps the stream and its time origin, so the stamps run on.
  if (!PC_TRACE || (g_out && file == g_path)) return;
  if (g_out) std::fclose(g_out);
  // Never onto the caller's line or the sysop's screen: a file of its own, appended to.
  g_out = std::fopen(file.c_str(), "ae");
  if (!g_out) {
    PC_TRACE = 0;
    return;
  }
  g_path = file;
  // Line buffering hands each finished line to the system, so a crash loses little.
  std::setvbuf(g_out, nullptr, _IOLBF, 0);
  g_start_ns = pc_monotonic_ns();
}

void pc_trace(uint8_t what, const char* format, ...) {
  if (!(PC_TRACE & what) || !g_out) return;
  const char* tag = what == TRACE_UART ? "uart" : what == TRACE_PIC ? "pic " : "line";
  std::fprintf(g_out, "%10.6f %s ", double(pc_monotonic_ns() - g_start_ns) / 1e9, tag);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(g_out, format, ap);
  va_end(ap);
  std::fputc('\n', g_out);
}

void pc_trace_bytes(uint8_t what, const char* prefix, const uint8_t* bytes, size_t n) {
  if (!(PC_TRACE & what) || !g_out) return;
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", bytes[i]);
    hex += b;
  }
  // The prefix goes in as an argument, so a percent sign in it is printed as it stands.
  pc_trace(what, "%s%s", prefix, hex.c_str());
}
