// Large buffers from DOS memory.
#include "support/dosmem.h"

#include <vector>

#include "pc/dos/dosmem.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "support/tools.h"

namespace {

struct BLOCK {
  void* ptr;
  uint16_t segment;
};
// The blocks handed out, to find a pointer's segment again when it is given back.
// Never destroyed: buffers may be given back by exit procedures.
std::vector<BLOCK>& blocks() {
  static auto* list = new std::vector<BLOCK>;
  return *list;
}

[[noreturn]] void fatal(std::string_view message) {
  WriteLn(OUTPUT, message);
  Halt(99);
}

}  // namespace

int32_t DOS_MAXAVAIL() { return int32_t(dos_largest_block()) * 16; }

void DOS_GETMEM_RAW(void*& p, uint16_t size) {
  uint16_t paragraphs = uint16_t((uint32_t(size) + 15) / 16);
  DOS_RESULT r = dos_alloc_memory(paragraphs);
  void* mem = r.CF ? nullptr : pc_dosmem_pointer(r.AX);
  if (!mem) {
    fatal((LONGSTRING("dos_getmem: can't allocate ") + WTOA(size) + " bytes.").sv());
  }
  blocks().push_back(BLOCK{mem, r.AX});
  p = mem;
}

void DOS_FREEMEM_RAW(void*& p) {
  if (!p) return;
  auto& list = blocks();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].ptr != p) continue;
    DOS_RESULT r = dos_free_memory(list[i].segment);
    if (r.CF) break;
    list.erase(list.begin() + long(i));
    p = nullptr;
    return;
  }
  fatal("dos_freemem: dispose failure");
}

POINTER_REC DOS_FARPTR(const void* p) {
  for (const BLOCK& b : blocks())
    if (b.ptr == p) return POINTER_REC{0, b.segment};
  return POINTER_REC{0, 0};
}

void INIT_SUPPORT_DOSMEM() { blocks().clear(); }
