// Terminal key sequences to BIOS keys, as the sysop's terminal sends them.
#pragma once

#include <cstddef>
#include <cstdint>

// Key decoder: terminal bytes in, BIOS keys out. Keeps a partial sequence between calls.
struct KEY_DECODER {
  uint8_t PENDING[32];
  int COUNT;
  bool LINUX_CONSOLE;   // ESC[23~ / ESC[24~ are Shift-F1 / Shift-F2 there, F11 / F12 elsewhere
};
struct DECODED_KEY {
  uint8_t CH;
  uint8_t SCAN;
};
void key_decoder_init(KEY_DECODER& d, bool linux_console = false);
// Takes BYTES while OUT has room and writes the keys they complete; returns the key count.
// USED (when given) gets the bytes taken; the rest is for the next call. A byte completes at
// most two keys.
int key_decoder_feed(KEY_DECODER& d, const uint8_t* bytes, size_t n, DECODED_KEY* out, int max,
                     size_t* used = nullptr);
// Called when no more bytes came for a short while: a lone ESC (or a dangling sequence start)
// becomes its keys.
int key_decoder_timeout(KEY_DECODER& d, DECODED_KEY* out, int max);
// True while a partial sequence waits for more bytes (the backend then arms the ESC timeout).
bool key_decoder_pending(const KEY_DECODER& d);
