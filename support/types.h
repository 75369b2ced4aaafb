// Shared string and record types of the whole door.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "rtl/pstring.h"

using ANYSTRING = PSTR<128>;
using LONGSTRING = PSTR<255>;
using FILENAMES = PSTR<50>;

#define ZV_STRING_TYPE(n) using STRING##n = PSTR<n>;
ZV_STRING_TYPE(1) ZV_STRING_TYPE(2) ZV_STRING_TYPE(3) ZV_STRING_TYPE(4) ZV_STRING_TYPE(5)
ZV_STRING_TYPE(6) ZV_STRING_TYPE(7) ZV_STRING_TYPE(8) ZV_STRING_TYPE(9) ZV_STRING_TYPE(10)
ZV_STRING_TYPE(12) ZV_STRING_TYPE(13) ZV_STRING_TYPE(14) ZV_STRING_TYPE(15) ZV_STRING_TYPE(16)
ZV_STRING_TYPE(20) ZV_STRING_TYPE(21) ZV_STRING_TYPE(25) ZV_STRING_TYPE(30) ZV_STRING_TYPE(40) ZV_STRING_TYPE(50)
ZV_STRING_TYPE(60) ZV_STRING_TYPE(64) ZV_STRING_TYPE(65) ZV_STRING_TYPE(70) ZV_STRING_TYPE(72)
ZV_STRING_TYPE(75) ZV_STRING_TYPE(78) ZV_STRING_TYPE(79) ZV_STRING_TYPE(80) ZV_STRING_TYPE(100)
ZV_STRING_TYPE(128) ZV_STRING_TYPE(160) ZV_STRING_TYPE(200) ZV_STRING_TYPE(240) ZV_STRING_TYPE(255)
#undef ZV_STRING_TYPE

// A blank-padded fixed field of a BBS record: exactly N bytes, no length, no terminator.
template <int N>
struct CHARF {
  char c[N];
  // Stores S blank-padded (or cut) to exactly N bytes.
  void put(std::string_view s) {
    size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
    std::memcpy(c, s.data(), n);
    std::memset(c + n, ' ', size_t(N) - n);
  }
  std::string_view raw() const { return std::string_view(c, N); }
};

#define ZV_CHAR_TYPE(n) using CHAR##n = CHARF<n>; static_assert(sizeof(CHAR##n) == n);
ZV_CHAR_TYPE(1) ZV_CHAR_TYPE(2) ZV_CHAR_TYPE(3) ZV_CHAR_TYPE(4) ZV_CHAR_TYPE(5) ZV_CHAR_TYPE(6)
ZV_CHAR_TYPE(7) ZV_CHAR_TYPE(8) ZV_CHAR_TYPE(9) ZV_CHAR_TYPE(10) ZV_CHAR_TYPE(11) ZV_CHAR_TYPE(12)
ZV_CHAR_TYPE(13) ZV_CHAR_TYPE(14) ZV_CHAR_TYPE(15) ZV_CHAR_TYPE(16) ZV_CHAR_TYPE(20) ZV_CHAR_TYPE(24)
ZV_CHAR_TYPE(25) ZV_CHAR_TYPE(30) ZV_CHAR_TYPE(31) ZV_CHAR_TYPE(32) ZV_CHAR_TYPE(40) ZV_CHAR_TYPE(60)
ZV_CHAR_TYPE(64) ZV_CHAR_TYPE(80) ZV_CHAR_TYPE(128)
#undef ZV_CHAR_TYPE

// Microsoft Binary Format reals as the BBS stores them.
struct SINGLE { uint8_t b[4]; };
struct DOUBLE { uint8_t b[8]; };
static_assert(sizeof(SINGLE) == 4 && sizeof(DOUBLE) == 8);

// 40 flags in 5 bytes.
constexpr int MAXBIT = 40;
struct BITMAP { uint8_t b[5]; };
static_assert(sizeof(BITMAP) == 5);

using LONG_INT = int32_t;

// A heap string at its exact length: length byte, characters, trailer repeating the length.
using VARSTRING = uint8_t*;
