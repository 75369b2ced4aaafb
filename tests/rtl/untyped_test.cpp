// Untyped files: records, positions, sizes, errors, and touching a moved file.
#include "rtl/untyped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/drive_dir.h"
#include "pc/dos/dosfile.h"
#include "rtl/textfile.h"

namespace {

struct FileDir : DriveDir {
  void SetUp() override {
    DriveDir::SetUp();
    IO_CHECKING = false;
  }
};

TEST_F(FileDir, RecordsPositionsAndSizes) {
  FILEREC f;
  Assign(f, "C:\\RECS.DAT");
  Rewrite(f, 400);
  std::string rec(400, 'r');
  uint16_t done = 0;
  BlockWrite(f, rec.data(), 1, &done);
  BlockWrite(f, rec.data(), 1, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(FileSize(f), 2);
  EXPECT_EQ(FilePos(f), 2);
  EXPECT_TRUE(Eof(f));
  Seek(f, 1);
  EXPECT_EQ(FilePos(f), 1);
  EXPECT_FALSE(Eof(f));
  char buf[1200];
  BlockRead(f, buf, 3, &done);   // only one record is left
  EXPECT_EQ(done, 1);
  EXPECT_EQ(IOResult(), 0);
  Seek(f, 0);
  BlockRead(f, buf, 3);           // without a result a short read is an error
  EXPECT_EQ(IOResult(), IO_DISK_READ);
  Close(f);
  EXPECT_EQ(get("RECS.DAT").size(), 800u);
  // 200 records of 400 bytes in one call: more than one DOS call can carry
  static char many[80000];
  Rewrite(f, 400);
  BlockWrite(f, many, 200, &done);
  EXPECT_EQ(done, 200);
  EXPECT_EQ(FileSize(f), 200);
  Close(f);
}

TEST_F(FileDir, OpenStateErrors) {
  FILEREC f;
  Assign(f, "C:\\MISSING.DAT");
  Reset(f, 1);
  EXPECT_EQ(IOResult(), IO_FILE_NOT_FOUND);
  char b;
  BlockRead(f, &b, 1);
  EXPECT_EQ(IOResult(), IO_NOT_OPEN);
  Erase(f);
  EXPECT_EQ(IOResult(), IO_FILE_NOT_FOUND);
  FILEREC none{};
  Seek(none, 0);
  EXPECT_EQ(IOResult(), IO_NOT_ASSIGNED);
}

TEST_F(FileDir, RenameAndTheOneByteTouch) {
  std::ofstream(root + "/event.sys") << "EVENT";
  std::ofstream(root + "/event.bat") << "OLD";
  FILEREC f;
  Assign(f, "C:\\EVENT.SYS");
  Rename(f, "C:\\EVENT.BAT");
  EXPECT_EQ(IOResult(), IO_ACCESS_DENIED);   // the destination exists
  Assign(f, "C:\\EVENT.BAT");
  Erase(f);
  EXPECT_EQ(IOResult(), 0);
  Assign(f, "C:\\EVENT.SYS");
  Rename(f, "C:\\EVENT.BAT");
  EXPECT_EQ(IOResult(), 0);
  EXPECT_STREQ(f.NAME, "C:\\EVENT.BAT");

  // an old modification time, then read one byte and write it back in place
  struct utimbuf old{1000000000, 1000000000};
  utime((root + "/EVENT.BAT").c_str(), &old);
  Reset(f, 1);
  char b = 0;
  BlockRead(f, &b, 1);
  Seek(f, 0);
  BlockWrite(f, &b, 1);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  struct stat st;
  stat((root + "/EVENT.BAT").c_str(), &st);
  EXPECT_GT(st.st_mtime, 1000000000);
  EXPECT_EQ(get("EVENT.BAT"), "EVENT");
}

}  // namespace
