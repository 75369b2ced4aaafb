// The door's Linux settings as command-line options.
#include "pc/dos/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

const HOST_OPTION HOST_OPTIONS[] = {
    {"--dir", "DIR", "", "run in DIR, the game directory (for hosts without one)"},
    {"--line", "LINE", "DOS_COM1", "the caller's line (COM1), as below"},
    {"--com2", "LINE", "DOS_COM2", "the line behind COM2"},
    {"--com3", "LINE", "DOS_COM3", "the line behind COM3"},
    {"--console", "none|TTY", "DOS_CONSOLE", "the sysop's terminal: none, or a tty path"},
    {"--drive", "X:DIR", "DOS_DRIVE_?", "drive X: is the host directory DIR"},
    {"--rows", "N", "DOS_ROWS", "rows of the local screen (12 to 60)"},
    {"--follow-links", nullptr, "DOS_FOLLOW_LINKS", "the door's files may be links"},
    {"--screen-dump", "FILE", "DOS_SCREEN_DUMP", "FILE gets the final local screen"},
    {"--clock", "'Y-M-D H:M:S'", "DOS_CLOCK", "the door's clock starts there"},
};
const int HOST_OPTION_COUNT = int(sizeof HOST_OPTIONS / sizeof HOST_OPTIONS[0]);

namespace {

const HOST_OPTION* option_named(const std::string& name) {
  for (const HOST_OPTION& o : HOST_OPTIONS)
    if (name == o.NAME) return &o;
  return nullptr;
}

}  // namespace

bool pc_take_options(int& argc, char** argv, std::string& err) {
  std::vector<std::pair<std::string, std::string>> sets;
  std::string dir;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    // A DOS path or a drop file never starts with "--"; a lone "-" is the door's OPTION.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      argv[out++] = argv[i];
      continue;
    }
    size_t eq = a.find('=');
    std::string name = a.substr(0, eq);
    const HOST_OPTION* o = option_named(name);
    if (!o) {
      err = "unknown option " + name + " (zorvane --help lists them)";
      return false;
    }
    std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
    if (!o->VALUE) {
      if (eq != std::string::npos) {
        err = name + " takes no value";
        return false;
      }
      value = "ON";
    } else if (value.empty()) {
      err = name + " needs a value: " + name + "=" + o->VALUE;
      return false;
    }
    std::string setting = o->SETTING;
    if (setting.empty()) {
      dir = value;
      continue;
    }
    if (setting.back() == '?') {
      char d = value.size() >= 3 && value[1] == ':' ? char(value[0] & ~0x20) : 0;
      if (d < 'A' || d > 'Z') {
        err = name + "=" + value + ": give the drive and its directory, " + name + "=C:/srv/bbs";
        return false;
      }
      setting.back() = d;
      value = value.substr(2);
    }
    sets.emplace_back(setting, value);
  }
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    err = "--dir=" + dir + ": " + std::strerror(errno);
    return false;
  }
  for (auto& [k, v] : sets) setenv(k.c_str(), v.c_str(), 1);
  argv[out] = nullptr;
  argc = out;
  return true;
}

std::string pc_options_help() {
  std::string s;
  for (const HOST_OPTION& o : HOST_OPTIONS) {
    std::string left = std::string("  ") + o.NAME + (o.VALUE ? std::string("=") + o.VALUE : "");
    if (left.size() < 22) left.resize(22, ' ');
    else left += "\n" + std::string(22, ' ');
    std::string setting = *o.SETTING ? o.SETTING : "-";
    if (setting.back() == '?') setting.back() = 'X';
    setting.resize(17, ' ');
    s += left + setting + o.HELP + "\n";
  }
  return s;
}

void pc_apply_options(int& argc, char** argv) {
  std::string err;
  if (pc_take_options(argc, argv, err)) return;
  std::string line = "Error: " + err + "\n";
  if (fwrite(line.data(), 1, line.size(), stderr)) fflush(stderr);
  std::exit(99);
}
