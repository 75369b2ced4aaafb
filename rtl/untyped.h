// Untyped files of the run-time: whole records of a size chosen at open (128 by default).
// Errors as for text files (IO_CHECKING, IOResult).
#pragma once

#include <cstdint>
#include <string_view>

struct FILEREC {
  uint16_t HANDLE;
  uint16_t MODE;      // FM_CLOSED, FM_INOUT (Reset/Rewrite open for reading and writing)
  uint16_t RECSIZE;
  char NAME[80];
};

void Assign(FILEREC& f, std::string_view name);
void Reset(FILEREC& f, uint16_t recsize = 128);
void Rewrite(FILEREC& f, uint16_t recsize = 128);
// COUNT records; RESULT (when given) gets the whole records done, else a short transfer is
// error 100 / 101.
void BlockRead(FILEREC& f, void* buf, uint16_t count, uint16_t* result = nullptr);
void BlockWrite(FILEREC& f, const void* buf, uint16_t count, uint16_t* result = nullptr);
void Seek(FILEREC& f, int32_t rec);
int32_t FilePos(FILEREC& f);
int32_t FileSize(FILEREC& f);   // in records
bool Eof(FILEREC& f);
void Close(FILEREC& f);
// On a closed, assigned file.
void Erase(FILEREC& f);
void Rename(FILEREC& f, std::string_view newname);
