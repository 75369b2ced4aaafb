// LINE_INPUT fed by the caller's line, through either serial driver: whatever the caller
// types, the line stays within its length and holds only what the editor lets in.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {
bool filter_passes(uint8_t c) {
  char ch = char(c);
  HIGH_ASCII_FILTER(ch);
  return ch != 0;
}
}  // namespace

// First byte: bit 0 the interrupt driver, bit 1 echo, bit 2 auto-accept, bit 3 escape codes
// allowed, bit 4 the filter off, bit 5 even parity, bit 6 a typed-ahead start of the line,
// bit 7 the command-line prompt (GET_CMDLINE_RAW, which the "More:" prompt uses) instead.
// Second byte: the maximum length (for the prompt: the width to erase). The rest is what the
// caller types; then the caller hangs up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fz::reset({"NONE", "C:\\"});
  fz::local_game_state();
  const uint8_t f = data[0];
  const bool auto_accept = f & 4;
  PCBSETUP.ALLOW_ESC_CODES = f & 8;
  PCBSETUP.DISABLE_FILTER = f & 16;
  EVEN_PARITY = f & 32;
  LOCAL = false;
  COM_CHAN = 0;
  BIOS_COMM = !(f & 1);
  BIOS_ECHO = true;
  const int16_t maxlen = data[1];
  LONGSTRING line;
  if (f & 64) line = "ab";
  const int start = line.length();
  mem_line_send(fz::g_line, data + 2, size - 2);
  fz::g_hang_up_when_read = true;
  if (f & 128) {
    FUZZ_RUN({
      INIT_COM();
      GET_CMDLINE_RAW(int16_t(data[1]) - 128);
    });
    FUZZ_CHECK(fz::g_exit_code == -1);
    // Upper case, where the caller did not leave.
    if (DUMP_USER) return 0;
    for (int i = 1; i <= CMDLINE.length(); i++) {
      uint8_t c = uint8_t(CMDLINE.at(i));
      FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
      FUZZ_CHECK(c >= 32 && c != 127 && c != 255);
    }
    return 0;
  }
  FUZZ_RUN({
    INIT_COM();
    LINE_INPUT(line, maxlen, f & 2, auto_accept);
  });
  FUZZ_CHECK(fz::g_exit_code == -1);
  if (line.length() == 1 && uint8_t(line.at(1)) == CARRIER_LOST) return 0;   // the caller left
  // The editor never grows a line past its maximum (a longer start is only cut back).
  FUZZ_CHECK(line.length() <= std::max<int>(maxlen, start));
  for (int i = start + 1; i <= line.length(); i++) {
    uint8_t c = uint8_t(line.at(i));
    // Typed characters from the blank up (DEL is a backspace, 255 no key), an ESC only where
    // the board allows escape codes in a line taken at once; nothing the filter refuses.
    FUZZ_CHECK((c >= 32 && c != 127 && c != 255) ||
               (c == 27 && PCBSETUP.ALLOW_ESC_CODES && auto_accept));
    FUZZ_CHECK(filter_passes(c));
  }
  return 0;
}
