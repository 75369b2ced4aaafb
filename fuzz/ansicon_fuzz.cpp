// The local console's ANSI interpreter (DOS console output), on screens of 25, 43 and 50 rows,
// and the sysop terminal's renderer of the cells it leaves.
#include "fuzz/fuzz_harness.h"
#include "pc/console/screenrender.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

// First byte: bits 0-1 the screen rows, bit 2 one character at a time (int 29h) rather than
// handle writes of up to 64 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  INIT_VIDEO();
  const int rows_for[4] = {25, 43, 50, 25};
  const int rows = rows_for[data[0] & 3];
  pc_video_set_rows(rows);
  INIT_ANSICON();
  const bool fast = data[0] & 4;
  SCREEN_SHADOW shadow;
  screen_shadow_init(shadow);
  std::string term;
  screen_render(shadow, false, term);
  for (size_t i = 1; i < size;) {
    size_t n = std::min<size_t>(64, size - i);
    if (fast) {
      for (size_t k = 0; k < n; k++) dos_fast_console_out(data[i + k]);
    } else {
      dos_console_write(data + i, n);
    }
    i += n;
    uint8_t r = 0xFF, c = 0xFF;
    bios_video_get_cursor(0, &r, &c);
    FUZZ_CHECK(r < rows && c < VIDEO_COLS);
    term.clear();
    screen_render(shadow, false, term);
  }
  // A full redraw must bring a blank terminal to the same screen the changes did.
  SCREEN_SHADOW fresh;
  screen_shadow_init(fresh);
  term.clear();
  screen_render(fresh, true, term);
  for (int row = 0; row < rows; row++)
    FUZZ_CHECK(memcmp(fresh.CH[row], shadow.CH[row], VIDEO_COLS) == 0 &&
               memcmp(fresh.ATTR[row], shadow.ATTR[row], VIDEO_COLS) == 0);
  FUZZ_CHECK(!screen_text().empty());
  return 0;
}
