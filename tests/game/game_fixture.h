// A scratch game directory the test process works in, the door started headless and local,
// the clock a manual one, and helpers for the game's files and the local screen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "door/pcbfiles.h"
#include "game/gameflow.h"
#include "pc/time/clock.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/dos/dosfile.h"
#include "pc/console/video.h"
#include "support/tools.h"
#include "terminal/minicrt.h"
#include "door/reset.h"
#include "support/reset.h"
#include "terminal/reset.h"
#include "game/reset.h"

namespace gametest {

inline std::string LINES(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class GameDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvgameXXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("DOS_CONSOLE", "none", 1);
    static char prog[] = "zorvane";
    char* argv0[] = {prog, nullptr};
    pc_startup(1, argv0);
    pc_clock_use_manual({2026, 6, 25, 4}, {14, 30, 0, 0});
    reset_support_state();
    reset_terminal_state();
    reset_door_state();
    reset_game_state();
    LOCAL = true;
    GRAPHICS = true;
    // The drop file's numbers are blanks until a file is read.
    PCBSYS.PREV_USED = PCBSYS.TIME_ADDED = PCBSYS.TIME_CREDIT = 0;
    USERNAME = "KIM PARKER";
    FIRST_NAME = "KIM";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool has(const std::string& name) const { return std::filesystem::exists(path(name)); }

  // Row ROW (from 1) of the local screen, 80 characters.
  static std::string SCREEN_ROW(int row) {
    char buf[VIDEO_COLS + 1] = {};
    pc_video_row_text(row - 1, buf);
    return std::string(buf, VIDEO_COLS);
  }
  // Whether TEXT stands on row ROW from column COL.
  static bool ON_SCREEN(int col, int row, const std::string& text) {
    return SCREEN_ROW(row).compare(size_t(col - 1), text.size(), text) == 0;
  }

  // The attribute of the cell at (COL, ROW), from 1.
  static uint8_t ATTR_AT(int col, int row) { return pc_video_cell(row - 1, col - 1).ATTR; }

  // The player table from a list of (name, score, games).
  static void TABLE(const std::vector<std::vector<std::string>>& entries) {
    TOT_NUM_PLAYERS = int(entries.size());
    for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) {
      ALL_PLAYER_NAMES[i] = std::string_view(entries[size_t(i - 1)][0]);
      ALL_PLAYER_SCORES[i] = std::string_view(entries[size_t(i - 1)][1]);
      ALL_PLAYER_GAMES[i] = std::string_view(entries[size_t(i - 1)][2]);
    }
  }
  static std::vector<std::string> NAMES() {
    std::vector<std::string> v;
    for (int i = 1; i <= TOT_NUM_PLAYERS; ++i) v.push_back(ALL_PLAYER_NAMES[i].str());
    return v;
  }

  static std::string RESET_FILE() {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "NOBODY YET\r\n0\r\n0\r\n";
    return s;
  }

  std::string dir;
};

}  // namespace gametest
