// Record files read through a window.
#include "support_fixture.h"

namespace {

constexpr int RS = 53;   // a node record

struct Bufio : zvtest::SupportTest {
  BUFFERED_FILE bf;
  // N records of RS bytes, record i filled with the byte 'A' + i % 26 and its number.
  void make(const char* name, int n, int extra = 0) {
    std::string d;
    for (int i = 0; i < n; ++i) {
      std::string r(RS, char('A' + i % 26));
      r[0] = char(i & 0xFF);
      r[1] = char(i >> 8);
      d += r;
    }
    d += std::string(size_t(extra), '#');
    put(name, d);
  }
  int number_of(const uint8_t* r) { return r[0] | r[1] << 8; }
};

TEST_F(Bufio, WindowNeverExceedsTheLargestBuffer) {
  make("NODES.DAT", 1);
  BOPEN(bf, "NODES.DAT", 2000, RS);
  ASSERT_FALSE(BERR);
  EXPECT_EQ(bf.MAXREC, 65024 / RS);
  EXPECT_EQ(bf.MAXREC, 1226);
  EXPECT_EQ(bf.BUFSIZE, 1226 * RS);
  EXPECT_NE(bf.BUFFER, nullptr);
  EXPECT_TRUE(bf.REVERSE);
  BCLOSE(bf);
  EXPECT_EQ(bf.BUFFER, nullptr);
}

TEST_F(Bufio, ReadsRecordsInOrderAndTellsTheirNumbers) {
  make("NODES.DAT", 3);
  BOPEN(bf, "NODES.DAT", 20, RS);
  uint8_t rec[RS];
  for (int i = 0; i < 3; ++i) {
    BREAD(bf, rec);
    ASSERT_FALSE(BERR);
    EXPECT_EQ(number_of(rec), i);
    EXPECT_EQ(BTELL(bf), i + 1);
  }
  memset(rec, 0xEE, sizeof rec);
  BREAD(bf, rec);
  EXPECT_TRUE(BERR);
  EXPECT_EQ(rec[0], 0xEE);   // nothing copied
  EXPECT_TRUE(BEOF(bf));
  BCLOSE(bf);
}

TEST_F(Bufio, ManyWindowsForwardAndAPartialTrailingRecord) {
  make("BIG.DAT", 250, 47);
  BOPEN(bf, "BIG.DAT", 20, RS);
  uint8_t rec[RS];
  int n = 0;
  for (;;) {
    BREAD(bf, rec);
    if (BERR) break;
    ASSERT_EQ(number_of(rec), n);
    ASSERT_EQ(rec[RS - 1], 'A' + n % 26);
    ++n;
  }
  EXPECT_EQ(n, 250);
  BCLOSE(bf);

  make("ONE.DAT", 1, 47);   // 100 bytes: one record, the 47 left over never come back
  BOPEN(bf, "ONE.DAT", 20, RS);
  BREAD(bf, rec);
  EXPECT_FALSE(BERR);
  BREAD(bf, rec);
  EXPECT_TRUE(BERR);
  BCLOSE(bf);
}

TEST_F(Bufio, SeekingBackRefillsAQuarterWindowEarlier) {
  make("NODES.DAT", 100);
  BOPEN(bf, "NODES.DAT", 20, RS);
  uint8_t rec[RS];
  BSEEK(bf, 60);   // forward, outside the empty window
  BREAD(bf, rec);
  EXPECT_EQ(number_of(rec), 60);
  EXPECT_EQ(bf.FPTR, 60);
  BSEEK(bf, 70);   // inside the window: no file access
  BREAD(bf, rec);
  EXPECT_EQ(number_of(rec), 70);
  BSEEK(bf, 30);   // back, before the window
  BREAD(bf, rec);
  EXPECT_EQ(number_of(rec), 30);
  EXPECT_EQ(bf.FPTR, 25);   // 20 div 4 = 5 records before the wanted one
  EXPECT_EQ(BTELL(bf), 31);
  BSEEK(bf, 2);    // back near the start: the window starts at 0
  BREAD(bf, rec);
  EXPECT_EQ(number_of(rec), 2);
  EXPECT_EQ(bf.FPTR, 0);
  BCLOSE(bf);
}

TEST_F(Bufio, SeekingBackToTheEndOfTheFileFindsNoRecord) {
  make("NODES.DAT", 10);
  BOPEN(bf, "NODES.DAT", 20, RS);
  uint8_t rec[RS];
  BSEEK(bf, 100);
  BREAD(bf, rec);
  EXPECT_TRUE(BERR);
  BSEEK(bf, 10);   // back to just behind the last record
  memset(rec, 0xEE, sizeof rec);
  BREAD(bf, rec);
  EXPECT_TRUE(BERR);
  EXPECT_EQ(rec[0], 0xEE);
  BSEEK(bf, 9);
  BREAD(bf, rec);
  EXPECT_FALSE(BERR);
  EXPECT_EQ(number_of(rec), 9);
  BCLOSE(bf);
}

TEST_F(Bufio, FlushSeeksToTheNextRecordAndRereads) {
  make("NODES.DAT", 10);
  put("NODES2.DAT", "");
  BOPEN(bf, "NODES.DAT", 4, RS);
  uint8_t rec[RS];
  BREAD(bf, rec);
  BREAD(bf, rec);
  BFLUSH(bf);
  EXPECT_FALSE(BERR);
  EXPECT_EQ(bf.FPTR, 2);
  EXPECT_EQ(bf.FCOUNT, 0);
  BREAD(bf, rec);
  EXPECT_EQ(number_of(rec), 2);
  BCLOSE(bf);
}

TEST_F(Bufio, MissingFileOrNoRecordSizeFailsTheOpenAndCloseDoesNothing) {
  BOPEN(bf, "NOFILE.DAT", 20, RS);
  EXPECT_TRUE(BERR);
  EXPECT_EQ(bf.BUFFER, nullptr);
  BCLOSE(bf);
  EXPECT_EQ(zvtest::console(), "");

  make("NODES.DAT", 3);
  BOPEN(bf, "NODES.DAT", 20, 0);
  EXPECT_TRUE(BERR);
  EXPECT_EQ(bf.BUFFER, nullptr);
  BCLOSE(bf);
  BOPEN(bf, "NODES.DAT", 0, RS);   // a window of no records
  EXPECT_TRUE(BERR);
  uint8_t rec[RS];
  BREAD(bf, rec);
  EXPECT_TRUE(BERR);
  BCLOSE(bf);
}

}  // namespace
