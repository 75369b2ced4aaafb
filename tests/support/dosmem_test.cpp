// DOS memory blocks and their fatal failures.
#include "support_fixture.h"

namespace {

struct Dosmem : zvtest::SupportTest {};

TEST_F(Dosmem, BlocksComeInParagraphsAndGoBack) {
  int32_t free0 = DOS_MAXAVAIL();
  EXPECT_EQ(free0 % 16, 0);
  uint8_t* a = nullptr;
  // 17 bytes round up to 2 * 16 = 32, so all 32 may be written and the free figure drops by
  // exactly that.
  DOS_GETMEM(a, 17);   // two paragraphs
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DOS_FARPTR(a).OFFSET, 0);
  EXPECT_NE(DOS_FARPTR(a).SEGMENT, 0);
  memset(a, 0x55, 32);
  EXPECT_EQ(DOS_MAXAVAIL(), free0 - 32);
  void* b = nullptr;
  DOS_GETMEM(b, 61440);
  EXPECT_NE(b, nullptr);
  DOS_FREEMEM(a);
  EXPECT_EQ(a, nullptr);
  DOS_FREEMEM(b);
  EXPECT_EQ(b, nullptr);
  DOS_FREEMEM(b);   // null is left alone
  EXPECT_EQ(DOS_MAXAVAIL(), free0);
}

TEST_F(Dosmem, ExhaustedMemoryEndsTheProgramWith99) {
  setenv("DOS_MEMORY", "64", 1);
  INIT_DOSMEM();
  // Sends the console text to stderr, where the death test can match it.
  zvtest::console_to_stderr() = true;
  void* p = nullptr;
  DOS_GETMEM(p, 40000);
  void* q = nullptr;
  // Together the two requests need 101440 bytes, more than 64 KB. The exit happens in a child
  // process, so the test itself goes on.
  EXPECT_EXIT(DOS_GETMEM(q, 61440), ::testing::ExitedWithCode(99),
              "^dos_getmem: can't allocate 61440 bytes\\.\r\n$");
  unsetenv("DOS_MEMORY");
}

TEST_F(Dosmem, FreeingWhatIsNoBlockEndsTheProgramWith99) {
  zvtest::console_to_stderr() = true;
  static char not_a_block[16];
  void* p = not_a_block;
  EXPECT_EXIT(DOS_FREEMEM(p), ::testing::ExitedWithCode(99), "^dos_freemem: dispose failure\r\n$");
  void* q = nullptr;
  DOS_GETMEM(q, 100);
  // DOS_FREEMEM sets its argument to null and ignores null, so freeing q twice would do nothing.
  // The copy keeps the old address and reaches the failure.
  void* copy = q;
  DOS_FREEMEM(q);
  EXPECT_EXIT(DOS_FREEMEM(copy), ::testing::ExitedWithCode(99), "dispose failure");
}

}  // namespace
