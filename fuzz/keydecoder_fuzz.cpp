// The sysop terminal's key decoder: terminal bytes in arbitrary pieces, with the pauses that
// end a lone ESC, and an output array of varying room.
#include "fuzz/fuzz_harness.h"
#include "pc/console/keydecoder.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

// First byte: bit 0 the Linux console's key set, bits 1-3 the room for keys (1..8), bits 4-7
// the size of the pieces the bytes arrive in (1..16). A 0xFE byte in the input is a pause.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KEY_DECODER d;
  key_decoder_init(d, data[0] & 1);
  const int room = 1 + ((data[0] >> 1) & 7);
  const size_t piece = 1 + (data[0] >> 4);
  DECODED_KEY out[8];
  size_t i = 1;
  while (i < size) {
    if (data[i] == 0xFE) {
      int k = key_decoder_timeout(d, out, room);
      FUZZ_CHECK(k >= 0 && k <= room);
      i++;
      continue;
    }
    size_t n = std::min(piece, size - i);
    const uint8_t* p = static_cast<const uint8_t*>(memchr(data + i, 0xFE, n));
    if (p) n = size_t(p - (data + i));
    size_t used = n + 1;
    int k = key_decoder_feed(d, data + i, n, out, room, &used);
    FUZZ_CHECK(k >= 0 && k <= room);
    FUZZ_CHECK(used <= n);
    // A byte completes at most two keys: with room for two, every byte is taken.
    if (room >= 2) FUZZ_CHECK(used == n || room - k < 2);
    FUZZ_CHECK(d.COUNT >= 0 && size_t(d.COUNT) <= sizeof d.PENDING);
    FUZZ_CHECK(!key_decoder_pending(d) || d.COUNT > 0);
    if (room < 2) {
      // Not enough room: nothing can be taken; the bytes stay with the caller.
      FUZZ_CHECK(used == 0 && k == 0);
      i += n;   // they would be offered again; move on so the input ends
    } else {
      i += used;
      if (used == 0 && n > 0) i += n;
    }
  }
  // A long pause drains whatever is left, a few keys at a time.
  for (int guard = 0; guard < 64 && key_decoder_pending(d); guard++) key_decoder_timeout(d, out, 8);
  return 0;
}
