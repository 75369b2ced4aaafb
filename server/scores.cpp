/*
 * Turns the game's player table into rows and prints them as an aligned text table or a JSON
 * array. READ_SCORES fills the rows from the game's own arrays, which READ_PLAYER_TABLE has to
 * load first; the two printing functions work only on the rows they are given. Names stay in code
 * page 437 in the rows and become UTF-8 on output.
 */
#include "server/scores.h"

#include <cstdio>

#include "game/gameflow.h"
#include "game/players.h"
#include "pc/host/cp437.h"
#include "server/boards.h"
#include "support/tools.h"

bool READ_SCORES(std::vector<SCORE_ROW>& rows) {
  rows.clear();
  if (!READ_PLAYER_TABLE()) return false;
  for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
    // A skipped entry leaves a gap, since RANK is the table index: with entry 2 skipped the ranks
    // run 1, 3.
    if (IS_PLACEHOLDER(ALL_PLAYER_NAMES[i].sv())) continue;
    SCORE_ROW r;
    r.RANK = i;
    SPLIT_PLAYER_NAME(ALL_PLAYER_NAMES[i].sv(), r.NAME, r.BOARD);
    r.SCORE = ATOI(ANYSTRING(ALL_PLAYER_SCORES[i]));
    r.GAMES = ATOI(ANYSTRING(ALL_PLAYER_GAMES[i]));
    rows.push_back(r);
  }
  return true;
}

namespace {

std::string utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) out += c;
    else out += cp437_to_utf8(u);
  }
  return out;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : utf8(s)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Display width of a UTF-8 text, one column a code point.
size_t columns(const std::string& s) {
  // UTF-8 continuation bytes look like 10xxxxxx; counting the others counts code points.
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string SCORES_TEXT(const std::vector<SCORE_ROW>& rows) {
  std::string out = "Rank  Name                       Board     Score  Games\n";
  for (const SCORE_ROW& r : rows) {
    std::string name = utf8(r.NAME);
    char head[16], tail[64];
    std::snprintf(head, sizeof head, "%4d  ", r.RANK);
    std::snprintf(tail, sizeof tail, "%-8s %6d %6d\n", r.BOARD.empty() ? "-" : r.BOARD.c_str(), r.SCORE, r.GAMES);
    // Padded by hand because printf widths count bytes: 10 columns get 17 spaces, 27 or more get
    // one.
    out += head + name + std::string(columns(name) < 27 ? 27 - columns(name) : 1, ' ') + tail;
  }
  return out;
}

std::string SCORES_JSON(const std::vector<SCORE_ROW>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const SCORE_ROW& r = rows[i];
    out += i ? ",\n " : "\n ";
    out += "{\"rank\": " + std::to_string(r.RANK) + ", \"name\": " + json_string(r.NAME) +
           ", \"board\": " + (r.BOARD.empty() ? std::string("null") : json_string(r.BOARD)) +
           ", \"score\": " + std::to_string(r.SCORE) + ", \"games\": " + std::to_string(r.GAMES) + "}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}
