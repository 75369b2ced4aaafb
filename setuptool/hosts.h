// The kinds of host the set-up knows: the door configuration file for each and the entry the
// sysop pastes into the host's own door set-up (docs/sysop.md has the same, host by host).
#pragma once

#include <string>
#include <vector>

struct HOST_KIND {
  const char* NAME;   // as --host takes it
  const char* TITLE;  // as the sysop knows it
};

constexpr const char* HOST_KIND_LIST = "synchronet, enigma, wwiv, mystic or generic";
// The kind named NAME, or null.
const HOST_KIND* FIND_HOST(const std::string& name);
// DOOR.CFG for HOST: the driver line, what the file is, the settings for its drop files.
std::vector<std::string> DOOR_CFG_LINES(const HOST_KIND& host, const std::string& board,
                                        const std::string& sysop);
// The entry for HOST's door set-up, the door at DOOR run in the game directory DIR.
std::string HOST_ENTRY(const HOST_KIND& host, const std::string& door, const std::string& dir);
