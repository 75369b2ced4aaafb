// The UTF-8 codec of a line with the utf8 option: CP437 inside, UTF-8 on the wire.
#include "pc/line/line_impl.h"

#include "pc/host/cp437.h"   // the CP437 table the sysop's terminal draws with

namespace line_detail {

// On a UTF-8 line a byte below 32 (or 127) that the local console draws as a glyph goes out
// as that glyph, so the caller's terminal shows and advances over it as the sysop's screen
// does. The controls the door acts with go out as they are: BEL, BS, TAB, LF, CR and ESC,
// and NUL, the telnet layer's pad and a no-op for every terminal.
constexpr uint32_t kLineControls =
    1u << 0 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13 | 1u << 27;
bool utf8_glyph(uint8_t b) {
  return b >= 0x80 || b == 0x7F || (b < 0x20 && !(kLineControls >> b & 1));
}
// The lead's bits and its first continuation byte, as they stand after it (CP) with NEED
// continuation bytes still to come: an overlong form (E0 80 B3 for "3"), a surrogate or a
// code point past U+10FFFF is no character at all.
bool utf8_valid_start(uint32_t cp, int need) {
  if (need == 1) return cp >= 0x20 && (cp < 0x360 || cp > 0x37F);  // >= U+0800, no D800-DFFF
  if (need == 2) return cp >= 0x10 && cp <= 0x10F;                  // U+10000 to U+10FFFF
  return true;
}

// One data byte through UTF-8 decoding; true with a CP437 byte in OUT. Broken and invalid
// sequences are dropped; characters without a CP437 form become '?'.
bool utf8_in(LINE_REC* l, uint8_t b, uint8_t& out) {
  if (l->U8.NEED > 0) {
    if ((b & 0xC0) == 0x80) {
      l->U8.CP = (l->U8.CP << 6) | (b & 0x3F);
      if (l->U8.FIRST) {
        l->U8.FIRST = false;
        if (!utf8_valid_start(l->U8.CP, l->U8.NEED - 1)) {
          l->U8.NEED = 0;   // the rest of it is stray continuation bytes, dropped
          return false;
        }
      }
      if (--l->U8.NEED > 0) return false;
      int c = unicode_to_cp437(l->U8.CP);
      out = c < 0 ? uint8_t('?') : uint8_t(c);
      return true;
    }
    l->U8.NEED = 0;   // cut short: start over with this byte
  }
  if (b < 0x80) {
    out = b;
    return true;
  }
  if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
    l->U8.CP = b & 0x1F;   // C0 and C1 are always overlong
    l->U8.NEED = 1;
  } else if ((b & 0xF0) == 0xE0) {
    l->U8.CP = b & 0x0F;
    l->U8.NEED = 2;
  } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
    l->U8.CP = b & 0x07;
    l->U8.NEED = 3;
  }
  l->U8.FIRST = true;
  return false;
}

void utf8_out(LINE_REC* l, uint8_t b) {
  for (const char* q = cp437_to_utf8(b); *q; ++q) put_out(l, uint8_t(*q));
}

}  // namespace line_detail
