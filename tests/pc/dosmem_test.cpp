// DOS memory blocks in paragraphs from a limited pool.
#include "pc/dos/dosmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(DosMem, DefaultPoolIs640KAndBlocksAreUsable) {
  unsetenv("DOS_MEMORY");
  INIT_DOSMEM();
  EXPECT_EQ(dos_largest_block(), 40960);
  DOS_RESULT a = dos_alloc_memory(544);   // 8704 bytes
  ASSERT_FALSE(a.CF);
  auto* p = static_cast<char*>(pc_dosmem_pointer(a.AX));
  ASSERT_NE(p, nullptr);
  memset(p, 'x', 544 * 16);
  EXPECT_EQ(dos_largest_block(), 40960 - 544);
  DOS_RESULT b = dos_alloc_memory(16);
  EXPECT_EQ(b.AX, a.AX + 544);   // blocks follow each other
  EXPECT_FALSE(dos_free_memory(a.AX).CF);
  EXPECT_EQ(pc_dosmem_pointer(a.AX), nullptr);
  DOS_RESULT c = dos_alloc_memory(100);   // first fit: into the hole in front
  EXPECT_EQ(c.AX, a.AX);
}

TEST(DosMem, ShortageIsError8WithTheLargestBlock) {
  setenv("DOS_MEMORY", "64", 1);
  INIT_DOSMEM();
  EXPECT_EQ(dos_largest_block(), 4096);
  DOS_RESULT a = dos_alloc_memory(3000);
  DOS_RESULT b = dos_alloc_memory(2000);
  EXPECT_TRUE(b.CF);
  EXPECT_EQ(b.AX, DOSERR_NO_MEMORY);
  EXPECT_EQ(b.BX, 1096);
  DOS_RESULT all = dos_alloc_memory(0xFFFF);   // the usual way to ask for the largest
  EXPECT_EQ(all.BX, 1096);
  dos_free_memory(a.AX);
  EXPECT_EQ(dos_largest_block(), 4096);   // freed blocks merge again
  setenv("DOS_MEMORY", "0", 1);
  INIT_DOSMEM();
  EXPECT_EQ(dos_alloc_memory(1).BX, 0);
}

TEST(DosMem, ResizeAndBadBlocks) {
  setenv("DOS_MEMORY", "16", 1);   // 1024 paragraphs
  INIT_DOSMEM();
  DOS_RESULT a = dos_alloc_memory(100);
  DOS_RESULT b = dos_alloc_memory(100);
  auto* p = static_cast<char*>(pc_dosmem_pointer(a.AX));
  p[0] = 'k';
  DOS_RESULT grow = dos_resize_memory(a.AX, 200);   // b stands in the way
  EXPECT_TRUE(grow.CF);
  EXPECT_EQ(grow.BX, 100);
  EXPECT_FALSE(dos_resize_memory(b.AX, 900).CF);   // room behind b
  EXPECT_EQ(dos_largest_block(), 24);
  DOS_RESULT over = dos_resize_memory(b.AX, 925);
  EXPECT_EQ(over.BX, 924);
  EXPECT_FALSE(dos_resize_memory(a.AX, 50).CF);   // shrinking keeps the contents
  EXPECT_EQ(static_cast<char*>(pc_dosmem_pointer(a.AX))[0], 'k');
  EXPECT_EQ(dos_largest_block(), 50);
  EXPECT_EQ(dos_free_memory(0x1234).AX, DOSERR_BAD_BLOCK);
  EXPECT_EQ(dos_free_memory(uint16_t(a.AX + 1)).AX, DOSERR_BAD_BLOCK);
  EXPECT_FALSE(dos_free_memory(a.AX).CF);
  EXPECT_EQ(dos_free_memory(a.AX).AX, DOSERR_BAD_BLOCK);   // freed twice
}

}  // namespace
