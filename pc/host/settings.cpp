// The door's Linux settings, declared once.
#include "pc/host/settings.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

// Keeps the table of environment settings the door reads, and the lookups over it. A caller passes
// a full name; the rows are searched in order for the first pattern that fits, the value is taken
// from the environment afresh on each call, and a number is held to its row's range. The help text
// walks the same rows, so a new row is both found and listed without further code.
const HOST_SETTING HOST_SETTINGS[] = {
    {"DOS_COM?", "DOS_COM1..DOS_COM3", SET_LINE, 0, 0, 0, false,
     "the line behind the serial port PCBOARD.DAT or the drop file names:\n"
     "none, stdio, fd:N, a device (/dev/ttyS0), tcp:HOST:PORT or\n"
     "listen:HOST:PORT, then any of ,telnet ,telnet=quiet\n"
     ",telnet=auto ,utf8 ,baud=N ,biosecho ,fifo"},
    {"DOS_COM?_IRQ", "DOS_COM1_IRQ..DOS_COM3_IRQ", SET_NUMBER, 0, 1, 7, false,
     "the interrupt line of a port's UART (else COMIRQ)"},
    {"DOS_DRIVE_?", "DOS_DRIVE_C", SET_PATH, 0, 0, 0, false,
     "the host directory of drive C: (likewise A to Z; unset: /)"},
    {"DOS_CONSOLE", "DOS_CONSOLE", SET_TEXT, 0, 0, 0, false,
     "the sysop's terminal: unset (the one a sysop started the door from,\n"
     "none for a host's drop file), none, a tty path; never the caller's line"},
    {"DOS_ROWS", "DOS_ROWS", SET_NUMBER, 25, 12, 60, false, "rows of the local screen (25)"},
    {"DOS_CLOCK", "DOS_CLOCK", SET_TEXT, 0, 0, 0, false,
     "\"YYYY-MM-DD HH:MM:SS\": the door's clock starts there"},
    // The pool ends below segment FFFFh: (10000h - 100h) / 64 paragraphs a KB.
    {"DOS_MEMORY", "DOS_MEMORY", SET_NUMBER, 640, 0, 1020, true, "DOS memory in KB (640)"},
    {"DOS_HEAP", "DOS_HEAP", SET_NUMBER, 400, 1, 1024 * 1024, true,
     "the program's heap in KB (400)"},
    // Handles 0 to 4 are the standard devices: one more is the fewest a program can open.
    {"DOS_FILES", "DOS_FILES", SET_NUMBER, 40, 6, 255, true, "DOS file handles (40)"},
    {"DOS_LPT?", "DOS_LPT1..DOS_LPT3", SET_PATH, 0, 0, 0, false,
     "the file or device behind a printer port"},
    {"DOS_SCREEN_DUMP", "DOS_SCREEN_DUMP", SET_PATH, 0, 0, 0, false,
     "a file that gets the final local screen as text"},
    {"DOS_FOLLOW_LINKS", "DOS_FOLLOW_LINKS", SET_SWITCH, 0, 0, 0, false,
     "ON: the door's files may be symbolic links"},
    {"DOS_TRACE", "DOS_TRACE", SET_TEXT, 0, 0, 0, false,
     "uart,pic,line[,FILE]: log what the machine's full paths do to FILE\n"
     "(else zorvane.trace); turns the serial fast paths off"},
    {"DOS_FAST_PATHS", "DOS_FAST_PATHS", SET_SWITCH, 0, 0, 0, false,
     "OFF: every port access takes the full path (slower, the same)"},
    {"COMSPEC", "COMSPEC", SET_TEXT, 0, 0, 0, false, "the sysop's shell (else SHELL, else /bin/sh)"},
};
// Code that includes the header sees the array without its size, so the count is taken here, where
// the rows are.
const int HOST_SETTING_COUNT = int(sizeof HOST_SETTINGS / sizeof HOST_SETTINGS[0]);

namespace {

// '?' takes one character: a digit for ports, a letter for drives.
bool matches(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (!*name) return false;
    if (*pattern == '?' ? !((*name >= '0' && *name <= '9') || (*name >= 'A' && *name <= 'Z'))
                        : *pattern != *name)
      return false;
  }
  // The name must end where the pattern does: DOS_COM1_IRQ runs past DOS_COM? and so goes on to
  // its own row.
  return *name == 0;
}

}  // namespace

const HOST_SETTING* pc_setting(const char* name) {
  if (!name) return nullptr;
  for (const HOST_SETTING& s : HOST_SETTINGS)
    if (matches(s.NAME, name)) return &s;
  return nullptr;
}

long pc_setting_number(const char* name) {
  const HOST_SETTING* s = pc_setting(name);
  if (!s || s->KIND != SET_NUMBER) std::abort();   // a name the table lacks is this program's fault
  const char* v = std::getenv(name);
  if (!v || !*v) return s->DEFAULT;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The number must reach the end of the value: "50K" stops at the K and gives the default. One
  // too big for a long arrives as the largest long and counts as above MAX.
  if (end == v || *end) return s->DEFAULT;
  // DOS_ROWS=80 is not clamped and gives 25; DOS_MEMORY=2000 is and gives 1020. A default is not
  // checked against the range: the IRQ row's 0 lies below its MIN of 1, so 0 means no usable
  // number was set.
  if (n < s->MIN) return s->CLAMP ? s->MIN : s->DEFAULT;
  if (n > s->MAX) return s->CLAMP ? s->MAX : s->DEFAULT;
  return n;
}

bool pc_setting_says(const char* name, const char* word) {
  if (!pc_setting(name)) std::abort();
  const char* v = std::getenv(name);
  // An unset variable matches no word, so a caller asking for ON treats unset as off, and one
  // asking for OFF treats it as on.
  return v && strcasecmp(v, word) == 0;
}

std::string pc_settings_help() {
  std::string out;
  for (const HOST_SETTING& s : HOST_SETTINGS) {
    std::string left = std::string("  ") + s.SHOWN;
    // Help text starts after 22 characters: "  DOS_ROWS" has 10 and gets 12 spaces. The IRQ row's
    // 28 are already past that and get two.
    left += left.size() < 22 ? std::string(22 - left.size(), ' ') : std::string("  ");
    const char* h = s.HELP;
    while (true) {
      const char* nl = std::strchr(h, '\n');
      out += left;
      out.append(h, nl ? size_t(nl - h) : std::strlen(h));
      out += '\n';
      if (!nl) break;
      h = nl + 1;
      left.assign(22, ' ');
    }
  }
  return out;
}
