// The boards the server serves: who may send callers, with which secret, for how long.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct BOARD {
  std::string TAG;     // upper case, 1..BOARD_TAG_MAX letters and digits
  std::string SECRET;  // never logged or shown
  int MINUTES = 60;    // time allowed per call
};

constexpr size_t BOARD_TAG_MAX = 8;
constexpr size_t BOARD_SECRET_MIN = 8;
constexpr size_t BOARD_SECRET_MAX = 128;
constexpr int BOARD_DEFAULT_MINUTES = 60;
// The tag of the telnet listener's callers; no board may take it.
constexpr const char* TELNET_TAG = "TELNET";
// The player file's name field holds this many characters.
constexpr size_t PLAYER_NAME_FIELD = 25;

// Text of a boards file -> the boards; false with ERR naming the line (never the secret).
bool PARSE_BOARDS(std::string_view text, std::vector<BOARD>& boards, std::string& err);
// The file itself: a plain file of this account's, readable by no one else.
bool LOAD_BOARDS(const std::string& path, std::vector<BOARD>& boards, std::string& err);

// The board with TAG (any letter case); nullptr when there is none.
const BOARD* FIND_BOARD(const std::vector<BOARD>& boards, std::string_view tag);
// Equal secrets, in a time that does not depend on where they differ.
bool SAME_SECRET(std::string_view a, std::string_view b);

// A caller's name as sent -> the name the door plays under: "NAME (TAG)", cut to fit the
// player file's name field with the tag whole, so the same name from two boards is two
// players. False with ERR when the name has no printable character or holds control bytes.
bool PLAYER_NAME(std::string_view name, std::string_view tag, std::string& field, std::string& err);
// The reverse, for the score table: "NAME (TAG)" -> NAME and TAG; a name without a tag (a
// player of a door started by a BBS itself) keeps its whole field and no tag.
void SPLIT_PLAYER_NAME(std::string_view field, std::string& name, std::string& tag);
