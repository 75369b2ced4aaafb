// Large buffers taken from DOS memory instead of the program's heap. Running out (or freeing
// something that is no block) is fatal: one line on the local console and exit code 99.
#pragma once

#include <cstdint>

// A far pointer; DOS blocks always have offset 0.
struct POINTER_REC {
  uint16_t OFFSET;
  uint16_t SEGMENT;
};

// Size in bytes of the largest free DOS block.
int32_t DOS_MAXAVAIL();
// ceil(SIZE / 16) paragraphs; P gets the block.
void DOS_GETMEM_RAW(void*& p, uint16_t size);
// Gives the block back; P becomes null. Null is left alone.
void DOS_FREEMEM_RAW(void*& p);
// The segment:offset of a block DOS_GETMEM gave ({0, 0} for anything else).
POINTER_REC DOS_FARPTR(const void* p);

template <class T>
void DOS_GETMEM(T*& p, uint16_t size) {
  void* v = nullptr;
  DOS_GETMEM_RAW(v, size);
  p = static_cast<T*>(v);
}
template <class T>
void DOS_FREEMEM(T*& p) {
  void* v = const_cast<void*>(static_cast<const void*>(p));
  DOS_FREEMEM_RAW(v);
  p = nullptr;
}

// The unit's start values (pc/dos/dosmem has INIT_DOSMEM for the pool itself).
void INIT_SUPPORT_DOSMEM();
