// Each host's door set-up, as its sysop fills it in: the guide's entries for that host, with
// the game directory and the door's path filled in.
#include "setuptool/hosts.h"

#include "setuptool/guide_entries.h"

#include <string_view>

namespace {

const HOST_KIND HOSTS[] = {
    {"synchronet", "Synchronet"},
    {"enigma", "ENiGMA 1/2"},
    {"wwiv", "WWIV"},
    {"mystic", "Mystic"},
    {"generic", "a host of another kind"},
};

// The guide's paths: its game directory and the door installed under /usr/local.
constexpr std::string_view GUIDE_DIR = "/srv/zorvane";
constexpr std::string_view GUIDE_DOOR = "/usr/local/bin/zorvane";

void REPLACE_ALL(std::string& text, std::string_view key, const std::string& value) {
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
    text.replace(p, key.size(), value);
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
  std::string text;
  for (const GUIDE_ENTRY& e : GUIDE_ENTRIES) {
    if (std::string_view(e.KIND) != host.NAME) continue;
    if (text.empty()) text = std::string(e.TITLE) + " (the sysop's guide, docs/sysop.md, \"" + e.TITLE + "\"):\n\n";
    text += std::string(e.INTRO) + "\n" + e.BLOCK + "\n";
  }
  // The door's own path first: the guide's game directory is no part of it.
  REPLACE_ALL(text, GUIDE_DOOR, door);
  REPLACE_ALL(text, GUIDE_DIR, dir);
  // WWIV's chain editor keeps 78 characters of a command line.
  for (size_t p = text.find("Filename:"); host.NAME == std::string_view("wwiv") && p != std::string::npos;
       p = text.find("Filename:", p + 1)) {
    size_t b = text.find_first_not_of(' ', p + 9), e = text.find('\n', p), end = text.find("\n\n", p);
    if (e - b > 78 && end != std::string::npos)
      text.insert(end + 1, "(That Filename is " + std::to_string(e - b) +
                               " characters; WWIV keeps 78: choose a shorter game directory.)\n");
  }
  return text;
}
