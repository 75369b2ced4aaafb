// DOS memory blocks. The pool is kept as a list of arenas in segment order (first fit, as DOS
// allocates by default); each block in use has host memory of its own, so that the sanitizers
// see a block overrun as what it is.
#include "pc/dos/dosmem.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/host/settings.h"

namespace {

constexpr uint16_t POOL_BASE = 0x0100;   // first segment handed out

struct ARENA {
  uint16_t seg;
  uint32_t paras;
  bool used;
  void* mem;
};

std::vector<ARENA> g_arenas;

void free_all() {
  for (ARENA& a : g_arenas)
    if (a.mem) free(a.mem);
  g_arenas.clear();
}

uint32_t largest() {
  uint32_t best = 0;
  for (const ARENA& a : g_arenas)
    if (!a.used && a.paras > best) best = a.paras;
  return best > 0xFFFF ? 0xFFFF : best;
}

int find(uint16_t seg) {
  for (size_t i = 0; i < g_arenas.size(); i++)
    if (g_arenas[i].seg == seg && g_arenas[i].used) return int(i);
  return -1;
}

void merge_free() {
  for (size_t i = 0; i + 1 < g_arenas.size();) {
    if (!g_arenas[i].used && !g_arenas[i + 1].used) {
      g_arenas[i].paras += g_arenas[i + 1].paras;
      g_arenas.erase(g_arenas.begin() + long(i) + 1);
    } else {
      i++;
    }
  }
}

DOS_RESULT no_memory(uint16_t most) { return DOS_RESULT{DOSERR_NO_MEMORY, most, 0, true}; }

}  // namespace

DOS_RESULT dos_alloc_memory(uint16_t paragraphs) {
  if (paragraphs == 0) paragraphs = 1;   // DOS gives even an empty block a place of its own
  for (size_t i = 0; i < g_arenas.size(); i++) {
    ARENA& a = g_arenas[i];
    if (a.used || a.paras < paragraphs) continue;
    void* mem = calloc(paragraphs, 16);
    if (!mem) return no_memory(0);
    if (a.paras > paragraphs) {
      ARENA rest{uint16_t(a.seg + paragraphs), a.paras - paragraphs, false, nullptr};
      g_arenas.insert(g_arenas.begin() + long(i) + 1, rest);
    }
    ARENA& b = g_arenas[i];
    b.paras = paragraphs;
    b.used = true;
    b.mem = mem;
    return DOS_RESULT{b.seg, 0, 0, false};
  }
  return no_memory(uint16_t(largest()));
}

DOS_RESULT dos_free_memory(uint16_t segment) {
  int i = find(segment);
  if (i < 0) return DOS_RESULT{DOSERR_BAD_BLOCK, 0, 0, true};
  free(g_arenas[size_t(i)].mem);
  g_arenas[size_t(i)].mem = nullptr;
  g_arenas[size_t(i)].used = false;
  merge_free();
  return DOS_RESULT{0, 0, 0, false};
}

DOS_RESULT dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
  int i = find(segment);
  if (i < 0) return DOS_RESULT{DOSERR_BAD_BLOCK, 0, 0, true};
  ARENA& a = g_arenas[size_t(i)];
  uint32_t room = a.paras;
  bool next_free = size_t(i) + 1 < g_arenas.size() && !g_arenas[size_t(i) + 1].used;
  if (next_free) room += g_arenas[size_t(i) + 1].paras;
  if (paragraphs > room) return no_memory(uint16_t(room > 0xFFFF ? 0xFFFF : room));
  if (paragraphs == 0) return dos_free_memory(segment);
  void* mem = realloc(a.mem, size_t(paragraphs) * 16);
  if (!mem) return no_memory(uint16_t(a.paras));
  if (paragraphs > a.paras) memset(static_cast<char*>(mem) + size_t(a.paras) * 16, 0, size_t(paragraphs - a.paras) * 16);
  a.mem = mem;
  // give the block the room it asks for, and the rest back to the free arena behind it
  if (next_free) {
    g_arenas.erase(g_arenas.begin() + i + 1);
  }
  ARENA& b = g_arenas[size_t(i)];
  uint32_t spare = room - paragraphs;
  b.paras = paragraphs;
  if (spare) g_arenas.insert(g_arenas.begin() + i + 1, ARENA{uint16_t(b.seg + paragraphs), spare, false, nullptr});
  merge_free();
  return DOS_RESULT{segment, 0, 0, false};
}

uint16_t dos_largest_block() { return uint16_t(largest()); }

void* pc_dosmem_pointer(uint16_t segment) {
  int i = find(segment);
  return i < 0 ? nullptr : g_arenas[size_t(i)].mem;
}

void INIT_DOSMEM() {
  free_all();
  long kb = pc_setting_number("DOS_MEMORY");   // its range keeps the pool below FFFFh
  uint32_t paras = uint32_t(kb) * 64;
  if (paras) g_arenas.push_back(ARENA{POOL_BASE, paras, false, nullptr});
}
