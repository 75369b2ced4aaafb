// Heap figures and the heap-overflow error.
#include "rtl/heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "rtl/exitproc.h"

namespace {

TEST(Heap, FiguresFollowAllocations) {
  // DOS_HEAP counts kilobytes, 64 * 1024 = 65536, and is set before INIT_HEAP so that the heap
  // starts with that size.
  setenv("DOS_HEAP", "64", 1);
  INIT_HEAP();
  EXPECT_EQ(MaxAvail(), 65536);
  EXPECT_EQ(MemAvail(), 65536);
  auto* p = static_cast<unsigned char*>(GetMem(1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[999], 0);   // zeroed
  EXPECT_EQ(MaxAvail(), 64536);
  void* q = GetMem(64536);   // exactly what is left
  EXPECT_EQ(MaxAvail(), 0);
  FreeMem(p, 1000);
  FreeMem(q, 64536);
  FreeMem(nullptr, 5);
  EXPECT_EQ(MemAvail(), 65536);
}

void report() {
  char m[40];
  int n = snprintf(m, sizeof m, "code=%d err=%d\n", EXITCODE, ERRORADDR.SET ? 1 : 0);
  if (write(2, m, size_t(n)) < 0) _exit(9);
}

TEST(Heap, AnAllocationThatDoesNotFitIsError203) {
  // One kilobyte is 1024 bytes: the first block leaves 24, so the request for 100 fails. The
  // _exit(0) is reached only if no error was raised, and would then fail the test.
  EXPECT_EXIT({
    setenv("DOS_HEAP", "1", 1);
    INIT_HEAP();
    INIT_EXITPROC();
    EXITPROC = report;
    GetMem(1000);
    GetMem(100);
    _exit(0);
  }, ::testing::ExitedWithCode(203), "code=203 err=1");
}

}  // namespace
