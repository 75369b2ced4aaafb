// Length-prefixed code-page-437 strings of fixed capacity, as the language run-time gave them.
// Storing a longer text keeps its first N characters. Positions are counted from 1, as the
// door's algorithms count them; ch[] is the raw 0-based storage and is always NUL-terminated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
struct PSTR {
  static_assert(N >= 1 && N <= 255, "strings hold 1 to 255 characters");
  static constexpr int CAPACITY = N;

  uint8_t len = 0;
  char ch[N + 1] = {};

  PSTR() = default;
  PSTR(const char* s) { assign(std::string_view(s ? s : "")); }
  PSTR(std::string_view s) { assign(s); }
  PSTR(const std::string& s) { assign(std::string_view(s)); }
  explicit PSTR(char c) { assign(std::string_view(&c, 1)); }
  template <int M>
  PSTR(const PSTR<M>& o) { assign(o.sv()); }
  template <int M>
  PSTR& operator=(const PSTR<M>& o) { assign(o.sv()); return *this; }
  PSTR& operator=(std::string_view s) { assign(s); return *this; }
  PSTR& operator=(const char* s) { assign(std::string_view(s ? s : "")); return *this; }

  void assign(std::string_view s) {
    size_t n = s.size() > size_t(N) ? size_t(N) : s.size();
    if (n) std::memmove(ch, s.data(), n);
    len = uint8_t(n);
    ch[n] = 0;
  }
  void clear() { len = 0; ch[0] = 0; }

  int length() const { return len; }
  bool empty() const { return len == 0; }
  std::string_view sv() const { return std::string_view(ch, len); }
  operator std::string_view() const { return sv(); }
  std::string str() const { return std::string(ch, len); }
  const char* c_str() const { return ch; }

  // 1-based character; 0 for a position outside the string.
  unsigned char at(int i) const {
    if (i < 1 || i > len) return 0;
    const char* p = ch;
    return (unsigned char)p[i - 1];
  }
  void set(int i, char c) { if (i >= 1 && i <= len) ch[i - 1] = c; }
  unsigned char first() const { return at(1); }
  unsigned char last() const { return at(len); }

  // Appends what fits; the rest is dropped.
  PSTR& append(std::string_view s) {
    size_t room = size_t(N) - len;
    size_t n = s.size() < room ? s.size() : room;
    if (n) std::memmove(ch + len, s.data(), n);
    len = uint8_t(len + n);
    ch[len] = 0;
    return *this;
  }
  PSTR& append(char c) { return append(std::string_view(&c, 1)); }
  PSTR& operator+=(std::string_view s) { return append(s); }
  PSTR& operator+=(char c) { return append(c); }

  // Sets the length in place (new characters, if any, are whatever the buffer held).
  void set_length(int n) {
    if (n < 0) n = 0;
    if (n > N) n = N;
    len = uint8_t(n);
    ch[len] = 0;
  }
};

using LONGSTRING_T = PSTR<255>;

template <int N, int M>
bool operator==(const PSTR<N>& a, const PSTR<M>& b) { return a.sv() == b.sv(); }
template <int N>
bool operator==(const PSTR<N>& a, std::string_view b) { return a.sv() == b; }
template <int N>
bool operator==(const PSTR<N>& a, const char* b) { return a.sv() == std::string_view(b); }

template <int N, int M>
PSTR<255> operator+(const PSTR<N>& a, const PSTR<M>& b) { PSTR<255> r(a.sv()); r.append(b.sv()); return r; }
template <int N>
PSTR<255> operator+(const PSTR<N>& a, std::string_view b) { PSTR<255> r(a.sv()); r.append(b); return r; }
template <int N>
PSTR<255> operator+(const PSTR<N>& a, const char* b) { PSTR<255> r(a.sv()); r.append(std::string_view(b)); return r; }
template <int N>
PSTR<255> operator+(std::string_view a, const PSTR<N>& b) { PSTR<255> r(a); r.append(b.sv()); return r; }
template <int N>
PSTR<255> operator+(const char* a, const PSTR<N>& b) { PSTR<255> r(a); r.append(b.sv()); return r; }
template <int N>
PSTR<255> operator+(const PSTR<N>& a, char c) { PSTR<255> r(a.sv()); r.append(c); return r; }
template <int N>
PSTR<255> operator+(char c, const PSTR<N>& b) { PSTR<255> r{std::string_view(&c, 1)}; r.append(b.sv()); return r; }

// The language's string routines, 1-based like the run-time's.
// COPY: up to COUNT characters from position INDEX; empty when INDEX is past the end.
inline PSTR<255> COPY(std::string_view s, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || size_t(index) > s.size()) return PSTR<255>();
  return PSTR<255>(s.substr(size_t(index - 1), size_t(count)));
}
// POS: position of the first SUB in S, 0 when absent (or SUB empty).
inline int POS(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : int(p) + 1;
}
// DELETE: removes COUNT characters from position INDEX.
template <int N>
void DELETE(PSTR<N>& s, int index, int count) {
  if (index < 1 || index > s.len || count <= 0) return;
  if (count > s.len - index + 1) count = s.len - index + 1;
  std::memmove(s.ch + index - 1, s.ch + index - 1 + count, size_t(s.len - (index - 1) - count));
  s.set_length(s.len - count);
}
// INSERT: puts SRC before position INDEX of S; what passes the capacity is dropped.
// Done in place (the screens insert into their lines a few hundred times a session).
template <int N>
void INSERT(std::string_view src, PSTR<N>& s, int index) {
  if (index < 1) index = 1;
  if (index > s.len + 1) index = s.len + 1;
  size_t at = size_t(index - 1), len = s.len;
  size_t add = src.size() < size_t(N) - at ? src.size() : size_t(N) - at;
  size_t tail = len - at < size_t(N) - at - add ? len - at : size_t(N) - at - add;
  // SRC may lie in S itself: it is taken before the tail moves over it
  char held[N];
  if (add) std::memcpy(held, src.data(), add);
  if (tail) std::memmove(s.ch + at + add, s.ch + at, tail);
  if (add) std::memcpy(s.ch + at, held, add);
  s.set_length(int(at + add + tail));
}
inline char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
