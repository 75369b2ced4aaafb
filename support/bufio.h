// Record files read through a window of whole records held in DOS memory (the node status
// file). Nothing here writes records; the window is only read.
#pragma once

#include <cstdint>

#include "support/mdosio.h"

constexpr uint16_t MAXBUFSIZ = 65024;   // the largest window in bytes
using BUFARRAY = uint8_t[MAXBUFSIZ + 1];

struct BUFFERED_FILE {
  DOS_FILENAME PATHNAME;
  DOS_HANDLE HANDLE;
  uint16_t MAXREC;     // records per window
  uint16_t RECSIZ;     // record size
  uint16_t BUFSIZE;    // window bytes, MAXREC * RECSIZ (BUFSIZ is a C library macro)
  uint8_t* BUFFER;     // the window; null when the open failed
  uint16_t FPTR;       // record number (from 0) of the window's first record
  uint16_t FNEXT;      // index in the window of the next record to read
  uint16_t FCOUNT;     // whole records in the window
  bool DIRTY;
  bool REVERSE;        // moved backwards or just opened: refill a quarter window earlier
};

extern bool BERR;

void BOPEN(BUFFERED_FILE& BFD, const DOS_FILENAME& name, uint16_t MAXREC, uint16_t RECSIZ);
void BREAD(BUFFERED_FILE& BFD, void* record);
void BSEEK(BUFFERED_FILE& BFD, uint16_t record);
uint16_t BTELL(BUFFERED_FILE& BFD);
bool BEOF(BUFFERED_FILE& BFD);
void BFLUSH(BUFFERED_FILE& BFD);
void BCLOSE(BUFFERED_FILE& BFD);

void INIT_BUFIO();
