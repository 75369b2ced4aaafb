// The program's heap, with the figures the run-time gave: the heap is DOS_HEAP KB (default
// 400), MemAvail is what is free, MaxAvail the largest free block. An allocation that does
// not fit is run-time error 203 (heap overflow).
#pragma once

#include <cstdint>

int32_t MaxAvail();
int32_t MemAvail();
// SIZE bytes from the heap, zeroed; run-time error 203 when they do not fit.
void* GetMem(uint32_t size);
// Gives back what GetMem gave (SIZE as allocated); null is left alone.
void FreeMem(void* p, uint32_t size);
// Offset of the stack pointer in the stack segment (shown by the sysop's memory key).
uint16_t SPtr();

void INIT_HEAP();
