// Text-file display: any file shown to the caller, in every display format, with the
// graphics and language variants, macros, and the "More:" prompt answered in every way.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {
const char* const ANSWERS[4] = {"\r", "Y\r", "NS\r", "F\rN\r"};
const char* g_answer = "";
const char* g_next = "";
void answer_more() {
  if (pc_keyboard_count() != 0) return;
  if (!*g_next) g_next = g_answer;
  char c = *g_next++;
  pc_keyboard_push(uint8_t(c), c == '\r' ? 0x1C : 0x10);
}
}  // namespace

// First byte: bits 0-1 the display format, bit 2 graphics, bit 3 a language suffix, bit 4 no
// paging (automatic logoff), bits 5-6 the answer to "More:". Second byte: the caller's page
// length. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fz::reset({"NONE", "C:\\"});
  fz::local_game_state();
  const uint8_t f = data[0];
  GRAPHICS = f & 4;
  LANGUAGE = (f & 8) ? ".FRE" : "";
  AUTO_LOGOFF = f & 16;
  g_answer = g_next = ANSWERS[(f >> 5) & 3];
  USER.PAGELEN = data[1];
  std::string name = std::string("SCREEN") + ((f & 4) ? "G" : "") + ((f & 8) ? ".FRE" : "");
  fz::write_here(name, data + 2, size - 2);
  pc_keyboard_set_refill(answer_more);
  FUZZ_RUN(DISPLAY_FILE_RAW("SCREEN", DISPLAY_FORMATS(f & 3)));
  pc_keyboard_set_refill(nullptr);
  FUZZ_CHECK(fz::g_exit_code == -1);
  uint8_t r = 0xFF, c = 0xFF;
  bios_video_get_cursor(0, &r, &c);
  FUZZ_CHECK(c < VIDEO_COLS);
  return 0;
}
