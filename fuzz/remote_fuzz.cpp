// A caller's keys while the door talks: a long text shown page by page to a remote caller,
// whose bytes (XOFF and XON, Ctrl-K, answers to "More:", line noise) arrive through either
// serial driver while the output flows; then the caller hangs up.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {
// Sends the caller's bytes a few at a time as the door yields, so they arrive mid-output.
const uint8_t* g_bytes = nullptr;
size_t g_left = 0;
size_t g_step = 1;
bool g_feeding = false;
void feed(void*) {
  if (!g_feeding || !fz::g_line) return;
  size_t n = std::min(g_step, g_left);
  mem_line_send(fz::g_line, g_bytes, n);
  g_bytes += n;
  g_left -= n;
  if (g_left == 0) {
    g_feeding = false;
    fz::g_hang_up_when_read = true;   // once the last byte has been read
  }
}
}  // namespace

// First byte: bit 0 the interrupt driver, bit 1 ANSI graphics, bits 2-4 bytes per yield
// (1..8), bit 5 even parity, bit 6 CTS checks off. The rest is what the caller sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static int hook = pc_flush_hook_add(feed, nullptr);
  (void)hook;
  fz::reset({"NONE", "C:\\"});
  fz::local_game_state();
  const uint8_t f = data[0];
  std::string text;
  for (int i = 1; i <= 60; i++)
    text += "Line " + std::to_string(i) + " of the bulletin for @USER@, $FIRST$ has @TIMELEFT@ left\r\n";
  fz::write_here("BULLETIN", text);
  LOCAL = false;
  COM_CHAN = 0;
  BIOS_COMM = !(f & 1);
  BIOS_ECHO = true;
  GRAPHICS = f & 2;
  EVEN_PARITY = f & 32;
  PCBSETUP.DISABLE_CTS_CHECK = f & 64;
  USER.PAGELEN = 12;
  g_bytes = data + 1;
  g_left = size - 1;
  g_step = 1 + ((f >> 2) & 7);
  FUZZ_RUN({
    INIT_COM();
    g_feeding = true;
    DISPLAY_FILE("BULLETIN");
    PAR.clear();
    LINE_INPUT(PAR, 10, true, false);
  });
  g_feeding = false;
  FUZZ_CHECK(fz::g_exit_code == -1);
  return 0;
}
