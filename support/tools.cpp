// Conversions, strings, dates, timing and multitasker cooperation.
#include "support/tools.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/dos/dosenv.h"
#include "pc/bios/multitask.h"
#include "rtl/exitproc.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"

// The local console writer's fast-output switch. Weak, so that the support library links
// on its own (its tests); in the door the console writer defines it.
extern bool DIRECTVIDEO __attribute__((weak));

// Conversions, text, clock and timing helpers that mostly stand alone; the state kept here is
// TASKER and the table of heap strings. ATOI and ATOW narrow the result of ATOL, the integer
// printers share int_text, and the Microsoft Binary Format routines all go through mbf_value or
// mbf_store. DELAY gives time away through GIVE_UP_TIME, which detects the multitasker on its
// first call. A heap string variable must be null or hold a block from SAVESTR, because SAVESTR
// releases the old value first and RELEASESTR checks it against the table.
TASKER_TYPES TASKER = UNKNOWN;

namespace {

// Decimal, its first 8 characters kept.
template <class T>
STRING8 int_text(T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // The buffer holds any integer passed here, so the cut happens in STRING8: -12345678 becomes
  // -1234567.
  return STRING8(std::string_view(buf, size_t(r.ptr - buf)));
}

// Sizes of the heap strings SAVESTR handed out, so that a broken length byte is caught
// without reading past the block.
// Never destroyed: strings live to the very end of the program, exit procedures included.
std::unordered_map<const uint8_t*, uint16_t>& heap_blocks() {
  static auto* blocks = new std::unordered_map<const uint8_t*, uint16_t>;
  return *blocks;
}

}  // namespace

// ---------------------------------------------------------------- numbers and text

int32_t ATOL(const ANYSTRING& ASC) {
  int64_t n = 0;
  bool over = false;
  for (int i = 1; i <= ASC.length(); ++i) {
    unsigned char c = ASC.at(i);
    // Other characters are skipped, not treated as an end: "12-34" gives 1234 and "-5" gives 5.
    if (c < '0' || c > '9') continue;
    n = n * 10 + (c - '0');
    // Restarting n keeps it far from 64-bit overflow however many digits follow, while the flag
    // makes sure those digits cannot pass for a valid number.
    if (n > 2147483647) over = true, n = 0;
  }
  return over ? 0 : int32_t(n);
}

// Values above 32767 wrap: "40000" gives -25536.
int16_t ATOI(const ANYSTRING& ASC) { return int16_t(uint16_t(uint32_t(ATOL(ASC)))); }
uint16_t ATOW(const ANYSTRING& ASC) { return uint16_t(uint32_t(ATOL(ASC))); }

STRING8 ITOA(int16_t INT) { return int_text(INT); }
STRING8 LTOA(int32_t INT) { return int_text(INT); }
STRING8 WTOA(uint16_t W) { return int_text(W); }

STRING20 FTOA(double F, int16_t WIDTH, int16_t DEC) {
  if (!std::isfinite(F)) F = 0;
  int dec = DEC < 0 ? 0 : DEC > 15 ? 15 : DEC;
  // Halves round away from zero, as the run-time's Str did.
  double scale = std::pow(10.0, dec);
  double scaled = F * scale;
  if (std::fabs(scaled) < 4503599627370496.0) F = std::round(scaled) / scale;
  if (F == 0) F = 0;   // no "-0"
  // printf's %f is as exact as to_chars, and the door has it anyway; to_chars of a double
  // would add its own 118 KB of tables to the program.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", dec, F);
  std::string_view text(buf, n > 0 && size_t(n) < sizeof buf ? size_t(n) : 0);
  LONGSTRING s;
  for (int pad = WIDTH - int(text.size()); pad > 0 && s.length() < 255; --pad) s += ' ';
  s += text;
  return STRING20(s);
}

STRING8 ITOH(int32_t I) {
  static const char digits[] = "0123456789ABCDEF";
  uint16_t w = uint16_t(uint32_t(I));
  char buf[4];
  // Filled from the right, so leading zeros are kept: 26 gives 001A and -1 gives FFFF.
  for (int i = 3; i >= 0; --i, w >>= 4) buf[i] = digits[w & 15];
  return STRING8(std::string_view(buf, 4));
}

STRING2 STRVAL(int16_t I) {
  // Widened before the sign is changed, because -(-32768) does not fit 16 bits.
  int v = I < 0 ? -int(I) : I;
  char buf[2] = {char('0' + v / 10 % 10), char('0' + v % 10)};
  return STRING2(std::string_view(buf, 2));
}

// ---------------------------------------------------------------- MBF reals

namespace {

// Value of an MBF number: NBYTES mantissa bytes (low first, sign in the top bit of the last)
// followed by the exponent byte. Every bit pattern is a finite number.
double mbf_value(const uint8_t* b, int nbytes) {
  uint8_t exponent = b[nbytes];
  // A zero exponent byte means zero, whatever the mantissa bytes hold.
  if (exponent == 0) return 0;
  uint64_t mant = b[nbytes - 1] & 0x7F;
  for (int i = nbytes - 2; i >= 0; --i) mant = mant << 8 | b[i];
  int bits = nbytes * 8 - 1;
  // The leading 1 of the mantissa is not stored and is added here. For the bytes 00 00 20 84 (hex)
  // the fraction is 0.25 and the exponent 132 - 129 = 3, so the value is 1.25 * 8 = 10.
  double v = std::ldexp(1.0 + std::ldexp(double(mant), -bits), exponent - 129);
  return (b[nbytes - 1] & 0x80) ? -v : v;
}

void mbf_store(double f, uint8_t* b, int nbytes) {
  // Clearing everything first makes each early return below store a zero.
  std::memset(b, 0, size_t(nbytes + 1));
  if (!std::isfinite(f) || f == 0) return;
  bool neg = f < 0;
  int e = 0;
  double m = std::frexp(std::fabs(f), &e);   // m in [0.5, 1)
  int bits = nbytes * 8 - 1;
  // Doubling m and taking 1 away leaves the fraction without its leading 1: 10 is 0.625 * 2^4, so
  // 0.25 is stored, with exponent 4 + 128 = 132.
  uint64_t mant = uint64_t(std::llround(std::ldexp(m * 2 - 1, bits)));
  // Rounding can carry the fraction up to a full 1; it then becomes 0 with the next higher
  // exponent. This must come before the exponent is checked and stored.
  if (mant >> bits) { mant = 0; ++e; }
  int exponent = e + 128;
  if (exponent < 1) return;                      // too small: zero
  // Too large a value becomes the largest number the format can hold, with its sign kept.
  if (exponent > 255) { exponent = 255; mant = (uint64_t(1) << bits) - 1; }
  for (int i = 0; i < nbytes; ++i) b[i] = uint8_t(mant >> (8 * i));
  // The mantissa never uses the top bit of its last byte, so the sign fits there.
  if (neg) b[nbytes - 1] |= 0x80;
  b[nbytes] = uint8_t(exponent);
}

}  // namespace

double STOF(const SINGLE& B) { return mbf_value(B.b, 3); }
double DTOF(const DOUBLE& B) { return mbf_value(B.b, 7); }

int32_t DTOL(const DOUBLE& B) {
  double v = std::trunc(DTOF(B));
  // Tested while still a double: converting an out-of-range value to int32_t is undefined in C++.
  if (v < -2147483648.0 || v > 2147483647.0) RunError(207);
  return int32_t(v);
}

int32_t DTOL_CLAMPED(const DOUBLE& B) {
  double v = std::trunc(DTOF(B));
  if (v < -2147483648.0) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

STRING10 STOA(const SINGLE& S) { return STRING10(FTOA(STOF(S), 0, 0)); }
STRING10 DTOA(const DOUBLE& D) { return STRING10(FTOA(DTOF(D), 0, 0)); }

SINGLE FTOS(double F) { SINGLE s; mbf_store(F, s.b, 3); return s; }
DOUBLE FTOD(double F) { DOUBLE d; mbf_store(F, d.b, 7); return d; }

// ---------------------------------------------------------------- paths, case and blanks

void CONS_PATH(FILENAMES& PATH, const FILENAMES& DIR, const FILENAMES& NAME) {
  // Built in a separate string, so PATH may be the same variable as DIR or NAME.
  LONGSTRING p = DIR;
  if (p.last() != '\\') p += '\\';
  p += NAME;
  STOUPPER(p);
  PATH = p;
}

void CONS_NAME(FILENAMES& RESU, const FILENAMES& NAME1, const FILENAMES& NAME2,
               const FILENAMES& EXT) {
  LONGSTRING r = NAME1;
  r += NAME2;
  r += EXT;
  STOUPPER(r);
  RESU = r;
}

void STOUPPER_RAW(char* s, int len) {
  for (int i = 0; i < len; ++i) s[i] = UPCASE(s[i]);
}

void BLANK_CONTROLS_RAW(char* s, int len) {
  for (int i = 0; i < len; ++i)
    if ((unsigned char)s[i] < 32 || (unsigned char)s[i] == 127) s[i] = ' ';
}

void REPLACE_STRING(LONGSTRING& LINE, const STRING65& OLDSTR, const STRING65& NEWSTR) {
  if (OLDSTR.empty()) return;
  // The limit also ends the case where NEWSTR contains OLDSTR: replacing "A" by "AA" would
  // otherwise find a match every time.
  for (int n = 0; n < 10; ++n) {
    int p = POS(OLDSTR, LINE);
    if (p == 0) return;
    DELETE(LINE, p, OLDSTR.length());
    INSERT(NEWSTR, LINE, p);
  }
}

STRING80 LJUST(const STRING80& S, int16_t W) {
  // Widths above 80 count as 80; zero and negative widths give an empty string.
  int w = W > 80 ? 80 : W;
  STRING80 r;
  if (w <= 0) return r;
  r = S;
  if (r.length() > w) r.set_length(w);
  while (r.length() < w) r += ' ';
  return r;
}

bool GETFLAG(uint8_t FLAG, uint8_t BITVAL) { return (FLAG & BITVAL) != 0; }

bool ENVIRONMENT_ON(const STRING20& ID) {
  STRING20 v = GetEnv(ID.c_str());
  STOUPPER(v);
  return v == "ON";
}

// ---------------------------------------------------------------- dates and times

STRING2 SYSTEM_DD() { return STRVAL(int16_t(dos_get_date().DAY)); }
STRING2 SYSTEM_MM() { return STRVAL(int16_t(dos_get_date().MONTH)); }
// STRVAL keeps the last two digits, so 2005 goes in as 105 and comes out as "05".
STRING2 SYSTEM_YY() { return STRVAL(int16_t(dos_get_date().YEAR - 1900)); }

namespace {
// Two digits of V into P, as STRVAL gives them.
void put2(char* p, int v) {
  if (v < 0) v = -v;
  p[0] = char('0' + v / 10 % 10);
  p[1] = char('0' + v % 10);
}
}  // namespace

STRING8 SYSTEM_DATE() {
  PC_DATE d = dos_get_date();
  char buf[8] = {0, 0, '-', 0, 0, '-', 0, 0};
  put2(buf, d.MONTH);
  put2(buf + 3, d.DAY);
  put2(buf + 6, d.YEAR - 1900);
  return STRING8(std::string_view(buf, 8));
}

STRING8 SYSTEM_TIME() {
  PC_TIME t = dos_get_time();
  char buf[5] = {0, 0, ':', 0, 0};
  put2(buf, t.HOUR);
  put2(buf + 3, t.MINUTE);
  return STRING8(std::string_view(buf, 5));
}

int32_t LGET_TIME() {
  PC_TIME t = dos_get_time();
  return int32_t(t.HOUR) * 3600 + t.MINUTE * 60 + t.SECOND;
}

int32_t LGET_MS() {
  PC_TIME t = dos_get_time();
  return int32_t(t.HOUR) * 3600000 + int32_t(t.MINUTE) * 60000 + t.SECOND * 1000 +
         t.HUNDREDTHS * 10;
}

int16_t GET_MINS() {
  PC_TIME t = dos_get_time();
  return int16_t(t.HOUR * 60 + t.MINUTE);
}

// ---------------------------------------------------------------- timing and multitasking

void DETERMINE_TASKER() {
  // Assumed first, and kept when the first probe answers with a nonzero BX.
  TASKER = TASKVIEW;
  PC_REGS r{};
  r.AX = 0x1022;
  r.BX = 0;
  bios_int15(r);
  if (r.BX != 0) {
    // The address of a weak variable is null when nothing defines it, so it is tested before the
    // write.
    if (&DIRECTVIDEO) DIRECTVIDEO = false;
    return;
  }
  // Cleared so that nothing from the first probe is taken for an answer to the second.
  r = PC_REGS{};
  r.AX = 0xE400;
  dos_int21_e4(r);
  uint8_t al = uint8_t(r.AX);
  TASKER = (al == 1 || al == 2) ? DOUBLEDOS : NOTASKER;
}

void GIVE_UP_TIME() {
  if (TASKER == UNKNOWN) DETERMINE_TASKER();
  PC_REGS r{};
  switch (TASKER) {
    case TASKVIEW: r.AX = 0x1000; bios_int15(r); break;
    case DOUBLEDOS: r.AX = 0x0001; pc_int_fe(r); break;
    default: break;
  }
}

void DELAY(int32_t MS) {
  int32_t start = LGET_MS();
  // The loop runs until the clock is past this value. A wait that crosses midnight ends early,
  // because the clock then reads less than start.
  int32_t finish = start + MS;
  int32_t now;
  pc_timed_wait_begin();
  do {
    GIVE_UP_TIME();
    now = LGET_MS();
  } while (!(now > finish || now < start));
  // Closes the bracket opened before the loop; a new exit from the loop must still reach it.
  pc_timed_wait_end();
}

// ---------------------------------------------------------------- heap strings

void SAVESTR(VARSTRING& TOSTR, const LONGSTRING& FROM) {
  RELEASESTR(TOSTR);
  int len = FROM.length();
  // This only prints a warning; the allocation below is attempted all the same.
  if (MaxAvail() < len + 100) {
    WriteLn(OUTPUT, (LONGSTRING("out of heap, savestr: [") + FROM + "]").sv());
  }
  // Two bytes more than the text, for the length and its trailer: "abc" takes 5 bytes, 3 a b c 3.
  uint8_t* p = static_cast<uint8_t*>(GetMem(uint32_t(len + 2)));
  p[0] = uint8_t(len);
  std::memcpy(p + 1, FROM.ch, size_t(len));
  p[len + 1] = uint8_t(len);
  heap_blocks()[p] = uint16_t(len + 2);
  TOSTR = p;
}

void RELEASESTR(VARSTRING& STR) {
  if (!STR) return;
  auto& blocks = heap_blocks();
  auto it = blocks.find(STR);
  // The size test below must stay ahead of the trailer test: if the length of "abc" was changed to
  // 4, it needs 6 of 5 bytes and fails before the trailer is read.
  int len = STR[0];
  // A length changed in place (or a block that never came from SAVESTR): the heap can no
  // longer be trusted.
  if (it == blocks.end() || len + 2 > it->second || STR[len + 1] != len) RunError(200);
  // Freed with the recorded size, not one worked out from the length byte. Setting the variable to
  // null afterwards makes a second release harmless.
  FreeMem(STR, it->second);
  blocks.erase(it);
  STR = nullptr;
}

void VAPPENDS(VARSTRING& LINE, const ANYSTRING& S) {
  // The old text is copied out first, because SAVESTR frees its block before storing the new one.
  LONGSTRING t = VSTR(LINE);
  t += S;
  SAVESTR(LINE, t);
}

LONGSTRING VSTR(VARSTRING S) {
  if (!S) return LONGSTRING();
  return LONGSTRING(std::string_view(reinterpret_cast<const char*>(S + 1), S[0]));
}

// The next GIVE_UP_TIME detects the multitasker again. The heap string table is left alone, so
// strings saved earlier can still be released.
void INIT_TOOLS() { TASKER = UNKNOWN; }
