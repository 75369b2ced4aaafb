// A scripted player at the local keyboard: whenever the door waits for a key, the next turn
// of the script looks at the screen and types its keys.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "pc/console/keyboard.h"
#include "pc/console/video.h"

namespace gametest {

struct STEP {
  std::function<void()> check;
  std::function<std::string()> keys;
};
inline std::deque<STEP> SCRIPT;

inline std::function<std::string()> KEYS(std::string k) {
  return [k] { return k; };
}

// The door is waiting for a key when the game's part of the screen and the cursor have stayed
// the same through many looks at an empty keyboard.
inline void TYPE_WHEN_ASKED() {
  static std::string last;
  static int quiet = 0;
  if (pc_keyboard_count() > 0 || SCRIPT.empty()) return;
  std::string now;
  char row[VIDEO_COLS + 1];
  for (int r = 0; r < 23; ++r) {
    pc_video_row_text(r, row);
    now.append(row, VIDEO_COLS);
  }
  uint8_t cr = 0, cc = 0;
  bios_video_get_cursor(0, &cr, &cc);
  now += char(cr);
  now += char(cc);
  if (now != last) {
    last = now;
    quiet = 0;
    return;
  }
  if (++quiet < 20) return;
  quiet = 0;
  STEP s = SCRIPT.front();
  SCRIPT.pop_front();
  if (s.check) s.check();
  for (char c : s.keys()) pc_keyboard_push(uint8_t(c), c == '\r' ? 0x1C : 0x10);
}

}  // namespace gametest
