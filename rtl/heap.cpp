// The heap with the run-time's figures. Blocks come from the host allocator; the heap's size
// is a budget, so that the figures and the heap-overflow error behave as on a 640 KB machine.
#include "rtl/heap.h"

#include <cstdlib>

#include "pc/host/settings.h"
#include "rtl/exitproc.h"

namespace {
int64_t g_size = 400 * 1024;
int64_t g_used = 0;
}

int32_t MemAvail() { return int32_t(g_size - g_used); }
// Blocks are not carved out of one arena, so the free space never fragments.
int32_t MaxAvail() { return int32_t(g_size - g_used); }

__attribute__((noinline)) void* GetMem(uint32_t size) {
  if (int64_t(size) > g_size - g_used) rtl_run_error_at(203, __builtin_return_address(0));
  void* p = calloc(1, size ? size : 1);
  if (!p) rtl_run_error_at(203, __builtin_return_address(0));
  g_used += size;
  return p;
}

void FreeMem(void* p, uint32_t size) {
  if (!p) return;
  free(p);
  g_used -= size;
  if (g_used < 0) g_used = 0;
}

uint16_t SPtr() {
  volatile char here = 0;
  return uint16_t(reinterpret_cast<uintptr_t>(&here) & 0xFFFF);
}

void INIT_HEAP() {
  long kb = pc_setting_number("DOS_HEAP");
  g_size = int64_t(kb) * 1024;
  g_used = 0;
}
