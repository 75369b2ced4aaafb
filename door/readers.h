// Small services of the door runtime: the line reader for line-per-value files with '#'
// comments, file copy and move, the caller's stacked parameters, the debug capture file, and
// the date and number forms of the BBS's fields.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtl/textfile.h"
#include "support/types.h"

// --- line reader (one file at a time) ---
constexpr int READBAS_BUFSIZE = 8704;
extern TEXTFILE CURFD;
extern uint8_t* READBAS_BUF;
extern bool OK;                // the last OPENFILE succeeded
extern char READBAS_COMMENT;   // '#'

// Opens NAME (at most 65) for reading with a large buffer; sets OK. Empty NAME: OK false.
void OPENFILE(std::string_view name);
void CLOSEFILE();
// Next line, its first N - 1 characters. At the end of the file: the one character Ctrl-Z.
void GETALINE(LONGSTRING& line, int n);
// Like GETALINE, passing over lines that start with READBAS_COMMENT (an empty line stops).
void GETLINE(LONGSTRING& line, int n);
template <int N>
void GETALINE(PSTR<N>& line, int n) { LONGSTRING t; GETALINE(t, n); line = t; }
template <int N>
void GETLINE(PSTR<N>& line, int n) { LONGSTRING t; GETLINE(t, n); line = t; }
// Next line (first 9 characters) as a number: blanks, a sign, decimal digits or '$' and hex
// digits; anything else gives 0.
void READINT(int16_t& value);
void READWORD(uint16_t& value);
// Next line: true when it starts with '-' or 'Y'.
void READFLAG(bool& value);
// Next line (up to 254 characters) as a heap string.
void VGETLINE(VARSTRING& value);
// One GETLINE into PAR.
void SKIPLINE();
void SKIPLINES(int16_t count);
// The number conversion of READINT and READWORD: blanks, a sign, decimal digits or "$" and hex
// digits; any other text gives 0.
int32_t READBAS_VALUE(std::string_view s);

// --- files ---
constexpr uint16_t COPY_BUFSIZE = 61440;
// Copies SOURCE to DESTINATION (at most 65 characters each); true when the whole file arrived.
// A full disk removes the destination and logs "Sorry, no disk space for ".
bool COPY_FILE(std::string_view source, std::string_view destination);
// Renames, or copies and deletes the source when the copy is complete.
void MOVE_FILE(std::string_view source, std::string_view destination);

// --- parameters ---
// The first parameter of LINE (separators: codes up to 32, ';' and ','), removed from it.
ANYSTRING SCAN_NEXTPAR(LONGSTRING& line);
// PAR := the next parameter of CMDLINE.
void GET_NEXTPAR();

// --- debug capture (JOURNAL_FILE); SETDEBUG is in door/doorstate.h ---
extern TEXTFILE DBFD;
void OPEN_CAPTURE();
void CLOSE_CAPTURE();

// --- dates and numbers ---
// YYMMDD -> MM-DD-YY.
STRING8 EXPDATE(std::string_view d);
STRING8 TODAYS_DATE_YYMMDD();
// The real divided by 1024, as decimal text.
STRING8 DTOK(const DOUBLE& d);
// Position (from 1) of the first C in S, 0 when absent.
int16_t POSC(char c, std::string_view s);

void INIT_READERS();
