// Fast line reading straight out of a text file's buffer (the configuration-file reader).
// CR is dropped, LF or Ctrl-Z ends a line; at the end of the file the line is the single
// character Ctrl-Z (26). A line longer than CAPACITY - 1 is cut: the byte that does not fit
// is dropped and the rest comes with the next call.
#pragma once

#include <cstdint>

#include "rtl/pstring.h"
#include "rtl/textfile.h"

// S receives the characters (at most CAPACITY - 1, and never more than MAXLEN); the length goes
// to LEN.
void QREADLN_RAW(TEXTFILE& F, char* S, int MAXLEN, uint8_t& LEN, uint16_t CAPACITY);

// CAPACITY is the size of the string variable in bytes, length byte included.
template <int N>
void QREADLN(TEXTFILE& F, PSTR<N>& S, uint16_t CAPACITY) {
  uint8_t len = 0;
  QREADLN_RAW(F, S.ch, N, len, CAPACITY);
  S.set_length(len);
}

void INIT_QREAD();
