// The line's UTF-8 decoder: any bytes a caller's terminal sends, read in pieces; and every
// CP437 text the door sends, through the encoder and back.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

// First byte: bits 0-3 the size of the pieces read (1..16). The rest: what the caller sends,
// and as CP437, what the door sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int piece = 1 + (data[0] & 15);
  LINE_OPTIONS opt{};
  opt.UTF8 = true;
  LINE_REC* l = mem_line_create(opt);
  mem_line_send(l, data + 1, size - 1);
  std::string got;
  uint8_t buf[16];
  for (;;) {
    int n = line_read(l, buf, piece);
    FUZZ_CHECK(n >= 0 && n <= piece);
    if (n == 0) break;
    got.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  FUZZ_CHECK(got.size() <= size - 1);
  // ASCII passes as it is.
  bool ascii = true;
  for (size_t i = 1; i < size; i++) ascii = ascii && data[i] < 0x80;
  if (ascii) FUZZ_CHECK(got == std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  // CP437 out as UTF-8 and read back: every byte comes back as it was.
  LINE_REC* back = mem_line_create(opt);
  for (size_t i = 1; i < size; i++) {
    while (!line_can_write(l)) line_flush(l);
    line_write(l, data[i]);
  }
  line_flush(l);
  std::string wire = mem_line_take(l);
  mem_line_send(back, wire);
  std::string round;
  for (;;) {
    int n = line_read(back, buf, sizeof buf);
    if (n == 0) break;
    round.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  FUZZ_CHECK(round == std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  line_close(back);
  line_close(l);
  return 0;
}
