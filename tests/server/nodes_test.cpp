// The node pool and its locks: a node a door of an earlier run holds is never handed out.
#include "server/nodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

struct PoolDir : ::testing::Test {
  std::string dir;
  NODE_POOL pool;
  void SetUp() override {
    char tmpl[] = "/tmp/zvpoolXXXXXX";
    dir = mkdtemp(tmpl);
    POOL_INIT(pool, dir, 3);
  }
  void TearDown() override {
    for (auto& s : pool.SLOTS)
      if (s.LOCK_FD >= 0) close(s.LOCK_FD);
    std::filesystem::remove_all(dir);
  }
};

TEST_F(PoolDir, TheLowestFreeNodeUntilAllAreTaken) {
  std::string err;
  EXPECT_EQ(POOL_TAKE(pool, err), 1);
  EXPECT_EQ(POOL_TAKE(pool, err), 2);
  POOL_HANDED(pool, 1, 4242);
  EXPECT_EQ(POOL_NODE_OF(pool, 4242), 1);
  EXPECT_EQ(POOL_TAKE(pool, err), 3);
  EXPECT_EQ(POOL_TAKE(pool, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(POOL_BUSY(pool), 3);
  POOL_FREE(pool, 2);
  EXPECT_EQ(POOL_TAKE(pool, err), 2);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/3"));
}

TEST_F(PoolDir, ANodeHeldByAnotherProcessIsSkippedUntilItEnds) {
  // A door of an earlier server run: a process of its own holding node 1's lock.
  std::filesystem::create_directory(dir + "/1");
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t door = fork();
  if (door == 0) {
    int fd = open((dir + "/1/node.lck").c_str(), O_RDWR | O_CREAT, 0600);
    flock(fd, LOCK_EX);
    if (write(held[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  std::string err;
  EXPECT_EQ(POOL_TAKE(pool, err), 2);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  EXPECT_EQ(POOL_TAKE(pool, err), 1);
  close(held[0]);
  close(held[1]);
}

TEST_F(PoolDir, AWorkDirectoryThatCannotHoldNodesIsAnError) {
  POOL_INIT(pool, dir + "/missing/deeper", 2);
  std::string err;
  EXPECT_EQ(POOL_TAKE(pool, err), 0);
  EXPECT_EQ(err, dir + "/missing/deeper/1: No such file or directory");
}

}  // namespace
