// DOS memory blocks (int 21h fn 48h-4Ah) in paragraphs of 16 bytes, from a pool of DOS_MEMORY
// KB (default 640). A block's segment leads to its host memory through pc_dosmem_pointer.
#pragma once

#include <cstdint>

#include "pc/dos/dosfile.h"

// int 21h fn 48h: allocate; AX = segment, or error 8 with BX = largest block in paragraphs.
DOS_RESULT dos_alloc_memory(uint16_t paragraphs);
// int 21h fn 49h: free; error 9 for a segment that is no block.
DOS_RESULT dos_free_memory(uint16_t segment);
// int 21h fn 4Ah: resize in place; error 8 with BX = the most this block can have.
DOS_RESULT dos_resize_memory(uint16_t segment, uint16_t paragraphs);
// Largest free block in paragraphs (what fn 48h with FFFFh answers in BX).
uint16_t dos_largest_block();
// Host memory of the block at SEGMENT (offset 0); null for no block.
void* pc_dosmem_pointer(uint16_t segment);

// Pool size from DOS_MEMORY, every block freed.
void INIT_DOSMEM();
