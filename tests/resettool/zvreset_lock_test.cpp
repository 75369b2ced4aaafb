// ZVRESET beside the game's nodes: killed at any instant it leaves the old player file or the
// new one; it takes the nodes' lock, waiting for a node that holds it; a lock it cannot open
// leaves the file alone and says which file and why.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/players.h"
#include "pc/dos/dosfile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t BBS_UID = 1111, DOOR_UID = 3333;
constexpr gid_t BBS_GID = 2222, DOOR_GID = 3333;

std::string SLURP(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void PUT(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string FRESH() {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "NOBODY YET\r\n0\r\n0\r\n";
  return s;
}

std::string PLAYED(int entries) {
  std::string t;
  for (int i = 0; i < entries; ++i) t += "PLAYER " + std::to_string(i) + "\r\n" + std::to_string(100 + i) + "\r\n3\r\n";
  return t;
}

// The new table written over a longer old one, its length not yet fixed: the game reads to
// the Ctrl-Z.
bool NEW_PADDED(const std::string& got, const std::string& old) {
  const std::string fresh = FRESH();
  return got.size() == old.size() && got.size() > fresh.size() && got.compare(0, fresh.size(), fresh) == 0 &&
         got.find_first_not_of('\x1A', fresh.size()) == std::string::npos;
}

// Who zvreset runs as: unchanged (uid 0 = as the test), or an account of its own.
struct ACCOUNT {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct RUN {
  pid_t pid = -1;
  fs::path out, err;
};

// Starts zvreset in DIR as the sysop does; with TRACED it stops at its exec under ptrace.
RUN START(const fs::path& dir, const fs::path& logs, const ACCOUNT& as, bool traced) {
  RUN r;
  r.out = logs / "out";
  r.err = logs / "err";
  r.pid = fork();
  if (r.pid == 0) {
    int o = open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(r.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(90);
    if (as.uid && (setgroups(as.groups.size(), as.groups.data()) != 0 || setresgid(as.gid, as.gid, as.gid) != 0 ||
                   setresuid(as.uid, as.uid, as.uid) != 0))
      _exit(91);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(92);
    setenv("DOS_CONSOLE", "none", 1);
    execl(ZVRESET_BIN, ZVRESET_BIN, (char*)nullptr);
    _exit(93);
  }
  return r;
}

int FINISH(const RUN& r) {
  int st = 0;
  if (waitpid(r.pid, &st, 0) != r.pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs zvreset under ptrace and kills it as it enters its STOPth system call: the file can
// change only in a call, so these are all the instants there are. Answers the calls it made
// when it ran to its end before that, 0 when it was killed, -1 when it could not be traced.
long KILLED_AT(const fs::path& dir, const fs::path& logs, const ACCOUNT& as, long stop) {
  RUN r = START(dir, logs, as, true);
  int st = 0;
  if (waitpid(r.pid, &st, 0) != r.pid || !WIFSTOPPED(st)) return -1;
  ptrace(PTRACE_SETOPTIONS, r.pid, nullptr, (void*)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  long stops = 0;
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, r.pid, nullptr, (void*)(long)deliver) != 0) return -1;
    deliver = 0;
    if (waitpid(r.pid, &st, 0) != r.pid) return -1;
    if (WIFEXITED(st) || WIFSIGNALED(st)) return stops;
    if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(st);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, r.pid, (void*)sizeof info, &info) <= 0) return -1;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (++stops == stop) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &st, 0);
      return 0;
    }
  }
}

class ZvResetNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zvresetlkXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    fs::create_directory(root / "logs");
    ASSERT_EQ(chmod((root / "logs").c_str(), 0777), 0);
    game = root / "game";
    fs::create_directory(game);
    alarm(120);   // watchdog: a zvreset that waits for ever
  }
  void TearDown() override {
    alarm(0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::string> NAMES() {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(game)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
  fs::path root, game;
};

}  // namespace

TEST_F(ZvResetNodeTest, AKillAtAnyInstantLeavesTheOldOrTheNewPlayerFileInEveryLayout) {
  const std::string old = PLAYED(25);   // longer than the fresh table: the in-place write pads
  struct LAYOUT {
    const char* label;
    bool needs_root;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t dir_mode;
    uid_t file_uid;
    gid_t file_gid;
    mode_t file_mode;
    bool second_link;
    ACCOUNT as;
  };
  const LAYOUT layouts[] = {
      // the sysop's own game directory: renamed over
      {"own directory", false, 0, 0, 0755, 0, 0, 0644, false, {}},
      // a file with another name: written in place, so every name sees the new table
      {"second hard link", false, 0, 0, 0755, 0, 0, 0644, true, {}},
      // the BBS's group-writable node, zvreset as another account in its group: the owner
      // cannot be kept, written in place
      {"node 1111:2222 0775, another account in the group", true, BBS_UID, BBS_GID, 0775, BBS_UID, BBS_GID, 0664,
       false, {DOOR_UID, BBS_GID, {BBS_GID}}},
      // nothing can be made beside the file
      {"node root:root 0755, file 0666", true, 0, 0, 0755, BBS_UID, BBS_GID, 0666, false, {DOOR_UID, DOOR_GID, {}}},
  };
  for (const LAYOUT& l : layouts) {
    SCOPED_TRACE(l.label);
    if (l.needs_root && geteuid() != 0) continue;
    auto lay_out = [&] {
      fs::remove_all(game);
      ASSERT_EQ(mkdir(game.c_str(), l.dir_mode), 0);
      ASSERT_EQ(chown(game.c_str(), l.dir_uid ? l.dir_uid : geteuid(), l.dir_uid ? l.dir_gid : getegid()), 0);
      ASSERT_EQ(chmod(game.c_str(), l.dir_mode), 0);
      PUT(game / "Zorvane.ply", old);
      // the lock as the nodes left it, open to every account that plays here
      PUT(game / PLAYER_LOCK_FILE, "");
      ASSERT_EQ(chmod((game / PLAYER_LOCK_FILE).c_str(), 0666), 0);
      if (l.file_uid) {
        ASSERT_EQ(chown((game / "Zorvane.ply").c_str(), l.file_uid, l.file_gid), 0);
      }
      ASSERT_EQ(chmod((game / "Zorvane.ply").c_str(), l.file_mode), 0);
      fs::remove(root / "copy");
      if (l.second_link) {
        ASSERT_EQ(link((game / "Zorvane.ply").c_str(), (root / "copy").c_str()), 0);
      }
    };
    lay_out();
    long total = KILLED_AT(game, root / "logs", l.as, -1);
    if (total < 0) GTEST_SKIP() << "zvreset cannot be traced here";
    ASSERT_EQ(SLURP(game / "Zorvane.ply"), FRESH()) << "run to its end";
    // Every call of the last 60, each in a node laid out afresh: from before the lock is
    // taken to the end (the start-up before them, longer in a sanitizer's build, touches no
    // file of the game's; the counts below show the window spans the write).
    int olds = 0, news = 0;
    for (long stop = std::max(1L, total - 60); stop <= total; ++stop) {
      lay_out();
      if (HasFatalFailure()) return;
      // a run may make a call fewer than the first (and so end before the last)
      ASSERT_GE(KILLED_AT(game, root / "logs", l.as, stop), 0) << "call " << stop << " of " << total;
      std::string got = SLURP(game / "Zorvane.ply");
      if (got == old) ++olds;
      else if (got == FRESH() || NEW_PADDED(got, old)) ++news;
      else ADD_FAILURE() << "killed at call " << stop << " of " << total << ": " << got.size() << " bytes:\n" << got;
      if (l.second_link) {
        EXPECT_EQ(SLURP(root / "copy"), got) << "call " << stop;
      }
      struct stat st{};
      ASSERT_EQ(stat((game / "Zorvane.ply").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, l.file_mode) << "call " << stop;
      if (l.file_uid) {
        EXPECT_EQ(st.st_gid, l.file_gid) << "call " << stop;
      }
    }
    // the kills fell on both sides of the write
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
    RecordProperty(std::string("kills ") + l.label, std::to_string(olds + news));
  }
}

TEST_F(ZvResetNodeTest, WaitsForANodeHoldingTheLockAndWritesOnceItIsFree) {
  const std::string old = PLAYED(3);
  PUT(game / "Zorvane.ply", old);
  // the door's own lock, as a node writing its caller's result holds it
  ASSERT_EQ(chdir(game.c_str()), 0);
  INIT_DOSFILE();
  DOS_RESULT held = dos_lock_file(PLAYER_LOCK_FILE, 0);
  ASSERT_FALSE(held.CF) << "DOS error " << held.AX;
  RUN r = START(game, root / "logs", {}, false);
  // until zvreset has the lock file open (it is waiting for it) or has ended without it;
  // only once it runs zvreset: before its exec the child still has the test's own handle
  const std::string lock = fs::canonical(game / PLAYER_LOCK_FILE).string();
  const fs::path proc = "/proc/" + std::to_string(r.pid);
  bool opened = false;
  int st = 0;
  while (!opened && waitpid(r.pid, &st, WNOHANG) == 0) {
    std::error_code ec;
    if (fs::read_symlink(proc / "exe", ec) == fs::canonical(ZVRESET_BIN))
      for (auto& e : fs::directory_iterator(proc / "fd", ec))
        if (fs::read_symlink(e.path(), ec) == lock) opened = true;
    if (!opened) usleep(2000);
  }
  ASSERT_TRUE(opened) << "zvreset ended without the lock while a node held it, exit "
                      << (WIFEXITED(st) ? WEXITSTATUS(st) : -1) << "; the player file:\n"
                      << SLURP(game / "Zorvane.ply");
  EXPECT_EQ(waitpid(r.pid, &st, WNOHANG), 0) << "zvreset did not wait";
  EXPECT_EQ(SLURP(game / "Zorvane.ply"), old) << "written while a node held the lock";
  ASSERT_FALSE(dos_unlock_file(held.AX).CF);
  EXPECT_EQ(FINISH(r), 0) << SLURP(r.err);
  EXPECT_EQ(SLURP(game / "Zorvane.ply"), FRESH());
  EXPECT_EQ(SLURP(r.out), "");
  EXPECT_EQ(SLURP(r.err), "");
  // and the node's next lock is had at once: zvreset let it go
  DOS_RESULT again = dos_lock_file(PLAYER_LOCK_FILE, 0);
  EXPECT_FALSE(again.CF) << "DOS error " << again.AX;
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ZvResetNodeTest, ALockFileItCannotOpenLeavesThePlayerFileAndNamesTheFile) {
  const std::string old = PLAYED(4);
  struct CASE {
    const char* label;
    bool needs_root;
    ACCOUNT as;
    const char* why;   // in the error line after the lock file's path
  };
  const CASE cases[] = {
      // as a run of the door or of zvreset as root leaves it under umask 022
      {"root's 0644 lock, another account", true, {DOOR_UID, DOOR_GID, {}}, " is root:root 0644; account "},
      {"a directory", false, {}, " is not a plain file"},
      {"a symbolic link", false, {}, " is a symbolic link"},
      // a player file open to all in a directory the account cannot make the lock in
      {"no lock, root's 0755 directory", true, {DOOR_UID, DOOR_GID, {}},
       " does not exist and its directory is root:root 0755; account "},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && geteuid() != 0) continue;
    const std::string label = c.label;
    fs::remove_all(game);
    fs::create_directory(game);
    ASSERT_EQ(chmod(game.c_str(), label == "no lock, root's 0755 directory" ? 0755 : 0777), 0);
    PUT(game / "Zorvane.ply", old);
    ASSERT_EQ(chmod((game / "Zorvane.ply").c_str(), 0666), 0);
    const fs::path lock = game / PLAYER_LOCK_FILE;
    std::vector<std::string> names = {PLAYER_LOCK_FILE, "Zorvane.ply"};
    if (label == "a directory") {
      fs::create_directory(lock);
    } else if (label == "a symbolic link") {
      PUT(root / "elsewhere", "");
      fs::create_symlink(root / "elsewhere", lock);
    } else if (label == "no lock, root's 0755 directory") {
      names = {"Zorvane.ply"};
    } else {
      PUT(lock, "");
      ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    }
    RUN r = START(game, root / "logs", c.as, false);
    int code = FINISH(r);
    EXPECT_EQ(code, 5) << "access denied, as the lock's DOS error";
    std::string err = SLURP(r.err);
    EXPECT_EQ(err.rfind("Can't lock Zorvane.lck: " + fs::canonical(game).string() + "/Zorvane.lck" + c.why, 0), 0u)
        << err;
    EXPECT_NE(err.find("Zorvane.ply was not reset"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(SLURP(r.out), "");
    EXPECT_EQ(SLURP(game / "Zorvane.ply"), old);
    EXPECT_EQ(NAMES(), names) << "a temporary file left";
  }
}

// The sysop resets as root in the node the BBS's account owns: what zvreset makes there (the
// lock, a player file that was not there) must stay open to that account, or the next call
// ends at "Can't lock".
TEST_F(ZvResetNodeTest, FilesItMakesAsRootBelongToTheGamesAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be root";
  struct CASE {
    const char* label;
    bool played;         // a player file 1111:2222 0664 is there
    mode_t dir_mode;
    mode_t lock_mode, file_mode;
  };
  const CASE cases[] = {
      {"lock beside a played file", true, 0755, 0664, 0664},
      {"lock and player file in a new node", false, 0755, 0644, 0644},
      {"a group-writable node", false, 0775, 0664, 0664},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(game);
    ASSERT_EQ(mkdir(game.c_str(), c.dir_mode), 0);
    ASSERT_EQ(chown(game.c_str(), BBS_UID, BBS_GID), 0);
    ASSERT_EQ(chmod(game.c_str(), c.dir_mode), 0);
    if (c.played) {
      PUT(game / "Zorvane.ply", PLAYED(2));
      ASSERT_EQ(chown((game / "Zorvane.ply").c_str(), BBS_UID, BBS_GID), 0);
      ASSERT_EQ(chmod((game / "Zorvane.ply").c_str(), 0664), 0);
    }
    mode_t mask = umask(022);
    RUN r = START(game, root / "logs", {}, false);
    EXPECT_EQ(FINISH(r), 0) << SLURP(r.err);
    umask(mask);
    EXPECT_EQ(SLURP(game / "Zorvane.ply"), FRESH());
    struct FILE_CASE { const char* name; mode_t mode; };
    for (const FILE_CASE& f : {FILE_CASE{PLAYER_LOCK_FILE, c.lock_mode}, FILE_CASE{"Zorvane.ply", c.file_mode}}) {
      struct stat st{};
      ASSERT_EQ(stat((game / f.name).c_str(), &st), 0) << f.name;
      EXPECT_EQ(st.st_uid, BBS_UID) << f.name;
      EXPECT_EQ(st.st_gid, BBS_GID) << f.name;
      EXPECT_EQ(st.st_mode & 07777, f.mode) << f.name;
    }
    // the game's account opens both as a node does
    pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(BBS_GID, BBS_GID, BBS_GID) != 0 ||
          setresuid(BBS_UID, BBS_UID, BBS_UID) != 0)
        _exit(90);
      int a = open((game / PLAYER_LOCK_FILE).c_str(), O_RDWR), b = open((game / "Zorvane.ply").c_str(), O_RDWR);
      _exit(a >= 0 && b >= 0 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the BBS's account cannot open what zvreset made";
  }
}
