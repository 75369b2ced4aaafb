// Text files rewritten into a replacement: the old file stays until Close puts the new one
// whole in its place; a failed write leaves the old file and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/drive_dir.h"
#include "pc/dos/dosfile.h"
#include "rtl/textfile.h"

namespace {

struct ReplacementDir : DriveDir {
  // In the child of a death test: 0 when the write failed with 101, the old text stayed and
  // nothing else is in the directory.
  int write_on_a_full_disk(int lines) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &lim);
    IO_CHECKING = false;
    TEXTFILE f;
    Assign(f, "C:\\DATA.TXT");
    RewriteReplacement(f);
    int err = IOResult();
    for (int i = 0; i < lines && !err; ++i) {
      WriteLn(f, "a line of the new text, long enough");
      err = IOResult();
    }
    if (!err) {
      Close(f);
      err = IOResult();
    }
    bool old_kept = get("DATA.TXT") == "the old text\r\n";
    return err == 101 && old_kept && entries() == 1 ? 0 : 1;
  }
  int entries() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(root)) {
      (void)e;
      ++n;
    }
    return n;
  }
};

TEST_F(ReplacementDir, TheOldTextStaysUntilCloseAndKeepsItsPermissions) {
  put("Scores.txt", "old\r\n");
  ASSERT_EQ(chmod((root + "/Scores.txt").c_str(), 0640), 0);
  TEXTFILE f;
  // Any letter case names the file that is there.
  Assign(f, "C:\\SCORES.TXT");
  RewriteReplacement(f);
  for (int i = 0; i < 50; ++i) WriteLn(f, "a line long enough to fill the buffer more than once");
  EXPECT_EQ(get("Scores.txt"), "old\r\n");
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  std::string want;
  for (int i = 0; i < 50; ++i) want += "a line long enough to fill the buffer more than once\r\n";
  EXPECT_EQ(get("Scores.txt"), want);
  struct stat st{};
  ASSERT_EQ(stat((root + "/Scores.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), 1);
  // The next open of the same record is an ordinary one again.
  Reset(f);
  char c;
  Read(f, c);
  EXPECT_EQ(c, 'a');
  Close(f);
  Rewrite(f);
  WriteLn(f, "plain");
  Close(f);
  EXPECT_EQ(get("Scores.txt"), "plain\r\n");
}

TEST_F(ReplacementDir, ANewFileAppearsOnlyAtClose) {
  TEXTFILE f;
  Assign(f, "C:\\NEW.TXT");
  RewriteReplacement(f);
  WriteLn(f, "x");
  EXPECT_FALSE(std::filesystem::exists(root + "/NEW.TXT"));
  Close(f);
  EXPECT_EQ(get("NEW.TXT"), "x\r\n");
}

TEST_F(ReplacementDir, AMissingDirectoryIsThePathError) {
  IO_CHECKING = false;
  TEXTFILE f;
  Assign(f, "C:\\NODIR\\X.TXT");
  RewriteReplacement(f);
  EXPECT_EQ(IOResult(), 3);
  EXPECT_EQ(entries(), 0);
}

// A full disk, in a child with a file-size limit: the write fails with error 101 at a buffer
// flush or at Close, the old text stays and the temporary file is gone.
TEST_F(ReplacementDir, AFullDiskLeavesTheOldFileAndNoTemporary) {
  put("DATA.TXT", "the old text\r\n");
  struct CASE { const char* label; int lines; };
  // 20 lines fail inside the writes, 3 lines (under the 128-byte buffer) only at Close.
  for (CASE c : {CASE{"during the writes", 20}, CASE{"at close", 3}}) {
    EXPECT_EXIT(std::exit(write_on_a_full_disk(c.lines)), ::testing::ExitedWithCode(0), "")
        << c.label;
  }
  EXPECT_EQ(get("DATA.TXT"), "the old text\r\n");
  EXPECT_EQ(entries(), 1);
}

}  // namespace
