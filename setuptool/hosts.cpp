// Each host's door set-up, as its sysop fills it in.
#include "setuptool/hosts.h"

#include <string_view>

namespace {

const HOST_KIND HOSTS[] = {
    {"synchronet", "Synchronet"},
    {"enigma", "ENiGMA 1/2"},
    {"wwiv", "WWIV"},
    {"mystic", "Mystic"},
    {"generic", "a host that writes DOOR32.SYS"},
};

// Every {DOOR} and {DIR} in TEXT replaced.
std::string FILL(std::string text, const std::string& door, const std::string& dir) {
  for (auto [key, value] : {std::pair<std::string_view, const std::string&>{"{DOOR}", door},
                            std::pair<std::string_view, const std::string&>{"{DIR}", dir}}) {
    for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
      text.replace(p, key.size(), value);
  }
  return text;
}

const char* ENTRY_TEXT(std::string_view host) {
  if (host == "synchronet")
    return "In SCFG: External Programs > Online Programs (Doors) > a section > Available Online\n"
           "Programs > add one, with these fields:\n"
           "\n"
           "  Name                       ZORVANE\n"
           "  Internal Code              ZORVANE\n"
           "  Start-up Directory         {DIR}\n"
           "  Command Line               {DOOR} DOOR.CFG %f\n"
           "  Native Executable/Script   Yes\n"
           "  Use Shell or New Context   No\n"
           "  I/O Method                 Socket\n"
           "  BBS Drop File Type         Door32.sys\n"
           "  Place Drop File In         Node Directory\n";
  if (host == "enigma")
    return "In ENiGMA 1/2's menu.hjson, a menu entry that starts the door:\n"
           "\n"
           "  doorZorvane: {\n"
           "    desc: Zorvane\n"
           "    module: abracadabra\n"
           "    config: {\n"
           "      name: Zorvane\n"
           "      dropFileType: DOOR32\n"
           "      cmd: {DOOR}\n"
           "      args: [ \"DOOR.CFG\", \"{dropFilePath}\" ]\n"
           "      cwd: {DIR}\n"
           "      io: stdio\n"
           "      encoding: cp437\n"
           "    }\n"
           "  }\n";
  if (host == "wwiv")
    return "In WWIV's init: Chains > Insert, with these fields:\n"
           "\n"
           "  Description    Zorvane\n"
           "  Filename       cd {DIR} && exec {DOOR} DOOR.CFG %E\n"
           "  Exec Mode      None\n"
           "  ANSI           Optional\n";
  if (host == "mystic")
    return "In Mystic's menu editor, a menu command:\n"
           "\n"
           "  Command        D3 (exec a DOOR32.SYS door)\n"
           "  Data           {DOOR} DOOR.CFG %P/door32.sys\n"
           "\n"
           "and start Mystic's nodes from {DIR}, or put the door in a script that\n"
           "runs cd {DIR} first.\n";
  return "The host's door command, run through /bin/sh in place of the door's own:\n"
         "\n"
         "  cd {DIR} && exec {DOOR} DOOR.CFG /path/to/door32.sys\n"
         "\n"
         "with the host's code for the drop file's full path in place of /path/to/door32.sys.\n";
}

}  // namespace

const HOST_KIND* FIND_HOST(const std::string& name) {
  for (const HOST_KIND& h : HOSTS)
    if (name == h.NAME) return &h;
  return nullptr;
}

std::vector<std::string> DOOR_CFG_LINES(const HOST_KIND& host, const std::string& board,
                                        const std::string& sysop) {
  // Lines without an equals sign are comments to the door.
  return {
      "INTERRUPT DRIVEN COMMUNICATIONS",
      std::string("Written by zorvane-setup for ") + host.TITLE +
          ". The first line chooses the serial driver; each",
      "setting below is NAME then an equals sign then its value. NAME ALIAS shows callers by",
      "their handle, NAME REAL by their real name. BOARD and SYSOP name the board and the",
      "sysop in the texts callers see. TIMEOUT is the keyboard time-out in minutes.",
      "NAME = ALIAS",
      "BOARD = " + board,
      "SYSOP = " + sysop,
      "TIMEOUT = 5",
  };
}

std::string HOST_ENTRY(const HOST_KIND& host, const std::string& door, const std::string& dir) {
  return FILL(ENTRY_TEXT(host.NAME), door, dir);
}
