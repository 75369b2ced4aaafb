// The line's telnet decoder: whatever a telnet client sends, negotiation included, read by the
// door in pieces; and the door's own bytes through the encoder and back.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {

// The door's answers: only whole WILL/WONT/DO/DONT commands, never data.
void check_answers(const std::string& wire) {
  for (size_t i = 0; i < wire.size(); i += 3) {
    FUZZ_CHECK(i + 3 <= wire.size());
    FUZZ_CHECK(uint8_t(wire[i]) == 255);
    FUZZ_CHECK(uint8_t(wire[i + 1]) >= 251 && uint8_t(wire[i + 1]) <= 254);
  }
}

}  // namespace

// First byte: bit 0 UTF-8 too, bits 1-4 the size of the pieces read (1..16). The rest is what
// the client sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  LINE_OPTIONS opt{};
  opt.TELNET = true;
  opt.UTF8 = data[0] & 1;
  const int piece = 1 + ((data[0] >> 1) & 15);
  LINE_REC* l = mem_line_create(opt);
  check_answers(mem_line_take(l));   // the door's opening offers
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
  line_flush(l);
  check_answers(mem_line_take(l));
  // A second door as the client: the two never keep negotiating for ever.
  LINE_REC* peer = mem_line_create(opt);
  int rounds = 0;
  for (;; rounds++) {
    std::string a = mem_line_take(l), b = mem_line_take(peer);
    if (a.empty() && b.empty()) break;
    FUZZ_CHECK(rounds < 8);
    mem_line_send(peer, a);
    mem_line_send(l, b);
    while (line_read(l, buf, sizeof buf) > 0) {
    }
    while (line_read(peer, buf, sizeof buf) > 0) {
    }
    line_flush(l);
    line_flush(peer);
  }
  line_close(peer);
  line_close(l);

  // The door's bytes through the encoder and a telnet reader: the same bytes come out, but
  // for the LF of a CR LF, which a telnet reader takes as one line end.
  LINE_OPTIONS plain = opt;
  LINE_REC* door = mem_line_create(plain);
  LINE_REC* client = mem_line_create(plain);
  mem_line_take(door);
  mem_line_take(client);
  std::string want;
  for (size_t i = 1; i < size; i++) {
    while (!line_can_write(door)) line_flush(door);
    line_write(door, data[i]);
    if (!(data[i] == '\n' && i > 1 && data[i - 1] == '\r')) want += char(data[i]);
  }
  line_flush(door);
  mem_line_send(client, mem_line_take(door));
  std::string back;
  for (;;) {
    int n = line_read(client, buf, sizeof buf);
    if (n == 0) break;
    back.append(reinterpret_cast<char*>(buf), size_t(n));
  }
  if (!opt.UTF8) FUZZ_CHECK(back == want);
  line_close(client);
  line_close(door);
  return 0;
}
