// Conversions, strings, dates, timing and multitasker cooperation used all over the door.
// Widths and truncations are part of each routine's contract: screens, log lines and files are
// built from them.
#pragma once

#include <cstdint>

#include "support/types.h"

// ---- numbers and text
// Only the digits count, wherever they stand (so never negative); above 2147483647 -> 0.
int32_t ATOL(const ANYSTRING& ASC);
int16_t ATOI(const ANYSTRING& ASC);    // low 16 bits of ATOL, signed
uint16_t ATOW(const ANYSTRING& ASC);   // low 16 bits of ATOL
STRING8 ITOA(int16_t INT);
STRING8 LTOA(int32_t INT);             // first 8 characters kept
STRING8 WTOA(uint16_t W);
// Fixed point with DEC decimals, rounded, right-aligned in WIDTH (0: none); 20 kept.
STRING20 FTOA(double F, int16_t WIDTH, int16_t DEC);
STRING8 ITOH(int32_t I);               // 4 upper-case hex digits of the low word
STRING2 STRVAL(int16_t I);             // two digits: tens mod 10, units

// ---- Microsoft Binary Format reals
double STOF(const SINGLE& B);
double DTOF(const DOUBLE& B);
// DTOF toward zero; outside the 32-bit range: run-time error 207.
int32_t DTOL(const DOUBLE& B);
// DTOL for a value only shown or compared: outside the 32-bit range it is the nearest end of
// the range, so a damaged total in a BBS record cannot stop the door.
int32_t DTOL_CLAMPED(const DOUBLE& B);
STRING10 STOA(const SINGLE& S);
STRING10 DTOA(const DOUBLE& D);
// The other way, for the files the door writes (round to nearest; out of range saturates).
SINGLE FTOS(double F);
DOUBLE FTOD(double F);

// ---- paths, case and blanks
void CONS_PATH(FILENAMES& PATH, const FILENAMES& DIR, const FILENAMES& NAME);
void CONS_NAME(FILENAMES& RESU, const FILENAMES& NAME1, const FILENAMES& NAME2,
               const FILENAMES& EXT);
void STOUPPER_RAW(char* s, int len);
template <int N>
void STOUPPER(PSTR<N>& ST) { STOUPPER_RAW(ST.ch, ST.len); }
// A name from a BBS file is taken only with characters a name can hold: every byte below 32
// and 127 becomes a blank, so a line end can never split it into lines of a line-based file.
void BLANK_CONTROLS_RAW(char* s, int len);
template <int N>
void BLANK_CONTROLS(PSTR<N>& ST) { BLANK_CONTROLS_RAW(ST.ch, ST.len); }
template <int N>
void BLANK_CONTROLS(CHARF<N>& F) { BLANK_CONTROLS_RAW(F.c, N); }
// Drop characters of code 32 or less from the end / the front.
template <int N>
void DELETE_TRAILING_SPACES(PSTR<N>& LINE) {
  int n = LINE.len;
  while (n > 0 && (unsigned char)LINE.ch[n - 1] <= 32) --n;
  LINE.set_length(n);
}
template <int N>
void DELETE_LEADING_SPACES(PSTR<N>& LINE) {
  int i = 1;
  while (i <= LINE.len && LINE.at(i) <= 32) ++i;
  DELETE(LINE, 1, i - 1);
}
// At most 10 replacements, each searching again from the start.
void REPLACE_STRING(LONGSTRING& LINE, const STRING65& OLDSTR, const STRING65& NEWSTR);
STRING80 LJUST(const STRING80& S, int16_t W);
bool GETFLAG(uint8_t FLAG, uint8_t BITVAL);
// The variable, cut to 20 characters and upper-cased, equals "ON".
bool ENVIRONMENT_ON(const STRING20& ID);

// ---- dates and times, read afresh from the DOS clock
STRING2 SYSTEM_DD();
STRING2 SYSTEM_MM();
STRING2 SYSTEM_YY();
STRING8 SYSTEM_DATE();   // MM-DD-YY
STRING8 SYSTEM_TIME();   // HH:MM
int32_t LGET_TIME();     // seconds since midnight
int32_t LGET_MS();       // milliseconds since midnight (10 ms steps)
int16_t GET_MINS();      // minutes since midnight

// ---- timing and multitasking
enum TASKER_TYPES : uint8_t { TASKVIEW = 0, DOUBLEDOS = 1, NOTASKER = 2, UNKNOWN = 3 };
extern TASKER_TYPES TASKER;

// Waits MS milliseconds, giving time away on every turn (at least once).
void DELAY(int32_t MS);
void GIVE_UP_TIME();
void DETERMINE_TASKER();

// ---- heap strings (length byte, characters, trailer byte repeating the length)
void SAVESTR(VARSTRING& TOSTR, const LONGSTRING& FROM);
// Run-time error 200 when the length byte no longer matches the trailer.
void RELEASESTR(VARSTRING& STR);
void VAPPENDS(VARSTRING& LINE, const ANYSTRING& S);
// The text a heap string holds ("" for null).
LONGSTRING VSTR(VARSTRING S);

void INIT_TOOLS();
