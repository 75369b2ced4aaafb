// The DOS file layer on nodes it shares with other accounts and with whatever else was put
// there: replacements that keep the BBS's owner, group and mode; links, FIFOs, devices and
// directories refused without being read, written through or waited on; the temporary files
// a killed program left behind.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/dos/dosfile.h"
#include "rtl/textfile.h"

namespace {

constexpr uid_t BBS_UID = 1111, DOOR_UID = 3333;
constexpr gid_t BBS_GID = 2222, DOOR_GID = 3333;

// A scratch drive C: that other accounts can reach (/tmp and a 0755 directory).
struct SharedNode : ::testing::Test {
  std::string root;
  void SetUp() override {
    char t[] = "/tmp/zvaccXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    setenv("DOS_DRIVE_C", root.c_str(), 1);
    unsetenv("DOS_FOLLOW_LINKS");
    ASSERT_EQ(chdir(root.c_str()), 0);
    INIT_DOSFILE();
    alarm(60);   // watchdog: nothing here may wait for a FIFO or a device
  }
  void TearDown() override {
    alarm(0);
    INIT_DOSFILE();
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string at(const std::string& rel) { return root + "/" + rel; }
  void put(const std::string& rel, const std::string& data) { std::ofstream(at(rel), std::ios::binary) << data; }
  std::string get(const std::string& rel) {
    std::ifstream f(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::vector<std::string> names(const std::string& rel) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(at(rel))) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
  // Runs FN as the door's account (uid 3333, groups GROUPS) in a child; its exit code.
  template <typename FN>
  int as_door(const std::vector<gid_t>& groups, gid_t gid, FN fn) {
    pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
          setresuid(DOOR_UID, DOOR_UID, DOOR_UID) != 0)
        _exit(90);
      _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }
};

// 0 written and committed, else the DOS error of the step that failed (+100 at commit).
int replace_with(const char* name, const char* text) {
  DOS_RESULT h = dos_create_replacement(name);
  if (h.CF) return h.AX;
  dos_write(h.AX, text, uint16_t(strlen(text)));
  DOS_RESULT c = dos_commit_replacement(h.AX);
  return c.CF ? 100 + c.AX : 0;
}

TEST_F(SharedNode, AReplacementUnderAnotherAccountKeepsTheBbsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the accounts";
  struct LAYOUT {
    const char* label;
    mode_t dir_mode;
    gid_t dir_gid;
    mode_t file_mode;
    std::vector<gid_t> door_groups;
    int want;   // replace_with's answer
  };
  const LAYOUT layouts[] = {
      // no temporary file can be made beside it: written in place
      {"node root:root 0755", 0755, 0, 0664, {BBS_GID}, 0},
      // a temporary file can be made but not given to the BBS's account: in place too
      {"node root:2222 0775", 0775, BBS_GID, 0664, {BBS_GID}, 0},
      {"node root:2222 0775, file 0660", 0775, BBS_GID, 0660, {BBS_GID}, 0},
      // the door in no group of the file: the old program could not write it either
      {"file not writable by the door", 0775, BBS_GID, 0664, {}, DOSERR_ACCESS_DENIED},
  };
  for (const LAYOUT& l : layouts) {
    SCOPED_TRACE(l.label);
    std::filesystem::remove_all(at("node"));
    ASSERT_EQ(mkdir(at("node").c_str(), l.dir_mode), 0);
    ASSERT_EQ(chown(at("node").c_str(), 0, l.dir_gid), 0);
    ASSERT_EQ(chmod(at("node").c_str(), l.dir_mode), 0);
    put("node/PCBOARD.SYS", "the old drop file");
    ASSERT_EQ(chown(at("node/PCBOARD.SYS").c_str(), BBS_UID, BBS_GID), 0);
    ASSERT_EQ(chmod(at("node/PCBOARD.SYS").c_str(), l.file_mode), 0);
    gid_t gid = l.door_groups.empty() ? DOOR_GID : l.door_groups[0];
    int got = as_door(l.door_groups, gid, [] { return replace_with("C:\\NODE\\PCBOARD.SYS", "NEW"); });
    EXPECT_EQ(got, l.want);
    struct stat st{};
    ASSERT_EQ(stat(at("node/PCBOARD.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, BBS_UID);
    EXPECT_EQ(st.st_gid, BBS_GID);
    EXPECT_EQ(st.st_mode & 07777, l.file_mode);
    EXPECT_EQ(get("node/PCBOARD.SYS"), l.want == 0 ? "NEW" : "the old drop file");
    EXPECT_EQ(names("node"), std::vector<std::string>{"PCBOARD.SYS"});   // no temporary left
  }
  // A file of the door's own account in a node it may write: replaced whole, still its own.
  std::filesystem::remove_all(at("node"));
  ASSERT_EQ(mkdir(at("node").c_str(), 0775), 0);
  ASSERT_EQ(chown(at("node").c_str(), 0, BBS_GID), 0);
  ASSERT_EQ(chmod(at("node").c_str(), 0775), 0);
  put("node/Zorvane.ply", "old");
  ASSERT_EQ(chown(at("node/Zorvane.ply").c_str(), DOOR_UID, BBS_GID), 0);
  ASSERT_EQ(chmod(at("node/Zorvane.ply").c_str(), 0640), 0);
  int reader = open(at("node/Zorvane.ply").c_str(), O_RDONLY);
  EXPECT_EQ(as_door({BBS_GID}, DOOR_GID, [] { return replace_with("C:\\NODE\\ZORVANE.PLY", "new"); }), 0);
  char buf[8] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 3);   // renamed over: a reader keeps the old text
  EXPECT_STREQ(buf, "old");
  close(reader);
  struct stat st{};
  ASSERT_EQ(stat(at("node/Zorvane.ply").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, DOOR_UID);
  EXPECT_EQ(st.st_gid, BBS_GID);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(get("node/Zorvane.ply"), "new");
}

// A file of an account listed in the system's accounts, in a node open to its group: where its
// owner keeps every right through the group, the new file takes its place by rename (the
// door's own, with the old group and mode); else it is written in place, the owner kept.
TEST_F(SharedNode, AnotherAccountsFileIsRenamedOverWhereItsOwnerKeepsItsRightsThroughTheGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the accounts";
  struct passwd* pw = getpwnam("daemon");
  if (!pw) GTEST_SKIP() << "no account 'daemon' to own the node";
  const uid_t owner = pw->pw_uid;
  const gid_t group = pw->pw_gid;
  struct LAYOUT {
    const char* label;
    mode_t dir_mode;
    mode_t file_mode;
    bool renamed;
  };
  const LAYOUT layouts[] = {
      {"node 0775, file 0664", 0775, 0664, true},
      {"node 0775, file 0660", 0775, 0660, true},
      {"sticky node 1775: the owner could not remove the door's file", 01775, 0664, false},
      {"file 0764: the owner's x not the group's", 0775, 0764, false},
  };
  for (const LAYOUT& l : layouts) {
    SCOPED_TRACE(l.label);
    std::filesystem::remove_all(at("node"));
    ASSERT_EQ(mkdir(at("node").c_str(), 0700), 0);
    ASSERT_EQ(chown(at("node").c_str(), owner, group), 0);
    ASSERT_EQ(chmod(at("node").c_str(), l.dir_mode), 0);
    put("node/Zorvane.ply", "old");
    ASSERT_EQ(chown(at("node/Zorvane.ply").c_str(), owner, group), 0);
    ASSERT_EQ(chmod(at("node/Zorvane.ply").c_str(), l.file_mode), 0);
    int reader = open(at("node/Zorvane.ply").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(as_door({group}, DOOR_GID, [] { return replace_with("C:\\NODE\\ZORVANE.PLY", "new"); }), 0);
    char buf[8] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 3);
    close(reader);
    EXPECT_STREQ(buf, l.renamed ? "old" : "new");   // an open reader keeps the old file only after a rename
    struct stat st{};
    ASSERT_EQ(stat(at("node/Zorvane.ply").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, l.renamed ? DOOR_UID : owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, l.file_mode);
    EXPECT_EQ(get("node/Zorvane.ply"), "new");
    EXPECT_EQ(names("node"), std::vector<std::string>{"Zorvane.ply"});
  }
}

TEST_F(SharedNode, AFileWithOtherNamesIsWrittenInPlaceSoEveryNameSeesTheNewText) {
  put("PLAYERS", "old");
  ASSERT_EQ(link(at("PLAYERS").c_str(), at("copy").c_str()), 0);
  DOS_RESULT h = dos_create_replacement("C:\\PLAYERS");
  ASSERT_FALSE(h.CF);
  EXPECT_TRUE(dos_replacement_in_place(h.AX));
  dos_write(h.AX, "new!", 4);
  ASSERT_FALSE(dos_commit_replacement(h.AX).CF);
  EXPECT_EQ(get("PLAYERS"), "new!");
  EXPECT_EQ(get("copy"), "new!");
  DOS_RESULT n = dos_create_replacement("C:\\OTHER");
  ASSERT_FALSE(n.CF);
  EXPECT_FALSE(dos_replacement_in_place(n.AX));
  dos_abandon_replacement(n.AX);
}

// Two tables of the player file's kind, one shorter than the other, each within one page.
std::string table_text(int entries, const char* tag) {
  std::string t;
  for (int i = 0; i < entries; ++i)
    t += std::string(tag) + " PLAYER " + std::to_string(i) + "\r\n" + std::to_string(100 + i) + "\r\n3\r\n";
  return t;
}

// The game's way: a text file rewritten into a replacement, a line at a time. 0 when written.
int replace_text(const char* name, const std::string& text) {
  IO_CHECKING = false;
  TEXTFILE f;
  Assign(f, name);
  RewriteReplacement(f);
  for (size_t at = 0; at < text.size() && IOResult() == 0;) {
    size_t end = text.find("\r\n", at);
    WriteLn(f, std::string_view(text).substr(at, end - at));
    at = end + 2;
  }
  Close(f);
  return IOResult();
}

// A text that was cut short between its write and the fixing of its length: the new text,
// then Ctrl-Z (the end of a text file) up to the old length.
bool padded_to(const std::string& got, const std::string& text, size_t old_size) {
  return got.size() == old_size && got.size() > text.size() && got.compare(0, text.size(), text) == 0 &&
         got.find_first_not_of('\x1A', text.size()) == std::string::npos;
}

TEST_F(SharedNode, AKillAtAnyInstantLeavesTheOldOrTheNewFileInEveryLayout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the accounts";
  const std::string a = table_text(60, "ALPHA"), b = table_text(35, "BRAVO");
  ASSERT_LT(a.size(), 4096u);
  struct LAYOUT {
    const char* label;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t dir_mode;
    uid_t file_uid;
    gid_t file_gid;
    mode_t file_mode;
    std::vector<gid_t> door_groups;
    bool second_link;
  };
  std::vector<LAYOUT> layouts = {
      // the BBS's group-writable node, the door in its group: the owner cannot be kept (and,
      // being no listed account, is not known to be in the group): written in place
      {"node 1111:2222 0775, door in the group", BBS_UID, BBS_GID, 0775, BBS_UID, BBS_GID, 0664, {BBS_GID}, false},
      // nothing can be made beside the files
      {"node root:root 0755, files 0666", 0, 0, 0755, BBS_UID, BBS_GID, 0666, {}, false},
      // a file with another name
      {"second hard link", BBS_UID, BBS_GID, 0775, BBS_UID, BBS_GID, 0664, {BBS_GID}, true},
  };
  // the same node of a listed account in its own group: renamed over, keeping group and mode
  if (struct passwd* pw = getpwnam("daemon"))
    layouts.push_back({"node daemon:daemon 0775, door in the group", pw->pw_uid, pw->pw_gid, 0775,
                       pw->pw_uid, pw->pw_gid, 0664, {pw->pw_gid}, false});
  std::mt19937 rng(20261231);
  for (const LAYOUT& l : layouts) {
    SCOPED_TRACE(l.label);
    std::filesystem::remove_all(at("node"));
    ASSERT_EQ(mkdir(at("node").c_str(), l.dir_mode), 0);
    ASSERT_EQ(chown(at("node").c_str(), l.dir_uid, l.dir_gid), 0);
    ASSERT_EQ(chmod(at("node").c_str(), l.dir_mode), 0);
    put("node/Zorvane.ply", a);
    ASSERT_EQ(chown(at("node/Zorvane.ply").c_str(), l.file_uid, l.file_gid), 0);
    ASSERT_EQ(chmod(at("node/Zorvane.ply").c_str(), l.file_mode), 0);
    if (l.second_link) {
      ASSERT_EQ(link(at("node/Zorvane.ply").c_str(), at("node/copy").c_str()), 0);
    }
    int torn = 0, kills = 0;
    for (int k = 0; k < 45; ++k) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      if (pid == 0) {
        close(ready[0]);
        gid_t gid = l.door_groups.empty() ? DOOR_GID : l.door_groups[0];
        if (setgroups(l.door_groups.size(), l.door_groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(DOOR_UID, DOOR_UID, DOOR_UID) != 0)
          _exit(90);
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(91);
        // one table, then the other, until killed
        for (int n = 0;; ++n)
          if (replace_text("C:\\NODE\\ZORVANE.PLY", n % 2 ? a : b) != 0) _exit(92);
      }
      close(ready[1]);
      char c = 0;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      close(ready[0]);
      usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(rng));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
      ++kills;
      std::string got = get("node/Zorvane.ply");
      bool whole = got == a || got == b || padded_to(got, b, a.size());
      if (!whole) ++torn;
      EXPECT_TRUE(whole) << "kill " << k << ": " << got.size() << " bytes of " << a.size() << " or " << b.size() << ":\n" << got;
      if (l.second_link) {
        EXPECT_EQ(get("node/copy"), got);
      }
      struct stat st{};
      ASSERT_EQ(stat(at("node/Zorvane.ply").c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, l.file_gid);
      EXPECT_EQ(st.st_mode & 07777, l.file_mode);
    }
    EXPECT_EQ(torn, 0) << "of " << kills << " kills";
  }
}

// A write that fails part-way (a quota, a full disk) in place: the old text is put back.
TEST_F(SharedNode, AWriteInPlaceThatFailsPartWayPutsTheOldTextBack) {
  const std::string old_text = table_text(20, "OLD"), new_text = table_text(60, "NEW");
  put("Zorvane.ply", old_text);
  ASSERT_EQ(link(at("Zorvane.ply").c_str(), at("copy").c_str()), 0);   // written in place
  ASSERT_GT(new_text.size(), old_text.size() + 600);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = old_text.size() + 500;   // the new text stops in the middle of an entry
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(replace_with("C:\\ZORVANE.PLY", new_text.c_str()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 100 + DOSERR_WRITE_FAULT);
  EXPECT_EQ(get("Zorvane.ply"), old_text);
  EXPECT_EQ(get("copy"), old_text);
}

// What the door makes in a node open to its group is the group's to write and lock too, whatever
// the door's umask; elsewhere a new file is made as the umask says.
TEST_F(SharedNode, FilesTheDoorMakesGetTheGroupOfANodeOpenToItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up the accounts";
  struct LAYOUT {
    const char* label;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t dir_mode;
    std::vector<gid_t> door_groups;
    gid_t want_gid;
    mode_t want_mode;
  };
  const LAYOUT layouts[] = {
      {"node root:2222 0775, door in the group", 0, BBS_GID, 0775, {DOOR_GID, BBS_GID}, BBS_GID, 0664},
      {"node root:2222 2775 (set-group-id)", 0, BBS_GID, 02775, {DOOR_GID, BBS_GID}, BBS_GID, 0664},
      {"node root:2222 0777, door not in the group", 0, BBS_GID, 0777, {DOOR_GID}, DOOR_GID, 0644},
      {"the door's own node 0755", DOOR_UID, DOOR_GID, 0755, {DOOR_GID}, DOOR_GID, 0644},
  };
  for (const LAYOUT& l : layouts) {
    SCOPED_TRACE(l.label);
    std::filesystem::remove_all(at("node"));
    ASSERT_EQ(mkdir(at("node").c_str(), 0700), 0);
    ASSERT_EQ(chown(at("node").c_str(), l.dir_uid, l.dir_gid), 0);
    ASSERT_EQ(chmod(at("node").c_str(), l.dir_mode), 0);
    int got = as_door(l.door_groups, DOOR_GID, [] {
      umask(022);
      DOS_RESULT c = dos_create_file("C:\\NODE\\$DOOR.ERR", 0);
      if (c.CF) return 1;
      dos_close_file(c.AX);
      if (replace_with("C:\\NODE\\ZORVANE.BLT", "bulletin") != 0) return 2;
      DOS_RESULT k = dos_lock_file("C:\\NODE\\Zorvane.lck", 0);
      if (k.CF) return 3;
      dos_unlock_file(k.AX);
      return 0;
    });
    ASSERT_EQ(got, 0);
    for (const char* f : {"$DOOR.ERR", "ZORVANE.BLT", "Zorvane.lck"}) {
      SCOPED_TRACE(f);
      struct stat st{};
      ASSERT_EQ(stat(at(std::string("node/") + f).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, DOOR_UID);
      EXPECT_EQ(st.st_gid, l.want_gid);
      EXPECT_EQ(st.st_mode & 07777, l.want_mode);
    }
  }
}

// Every way the door opens one of its files, against each kind of thing planted in its place.
TEST_F(SharedNode, LinksFifosDevicesAndDirectoriesAreRefusedWithoutWaiting) {
  put("outside", "the target's own line\r\n");
  ASSERT_EQ(mkdir(at("node").c_str(), 0777), 0);
  ASSERT_EQ(symlink(at("outside").c_str(), at("node/LINK").c_str()), 0);
  ASSERT_EQ(symlink(at("nowhere").c_str(), at("node/DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo(at("node/FIFO").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(at("node/DIR").c_str(), 0777), 0);
  struct KIND {
    const char* name;
    uint16_t open_read, open_write, create, replace, lock;
  };
  const uint16_t NF = DOSERR_FILE_NOT_FOUND, AD = DOSERR_ACCESS_DENIED;
  const KIND kinds[] = {
      {"C:\\NODE\\LINK", NF, NF, AD, AD, AD},
      {"C:\\NODE\\DANGLING", NF, NF, AD, AD, AD},   // a create must not make the target either
      {"C:\\NODE\\FIFO", NF, NF, AD, AD, AD},
      {"D:\\DEV\\ZERO", NF, NF, AD, AD, AD},       // D: is "/": a device where a file should be
      {"C:\\NODE\\DIR", AD, AD, AD, AD, AD},         // as DOS answers for a directory
  };
  for (const KIND& k : kinds) {
    SCOPED_TRACE(k.name);
    DOS_RESULT r = dos_open_file(k.name, 0);
    EXPECT_TRUE(r.CF);
    EXPECT_EQ(r.AX, k.open_read);
    DOS_RESULT w = dos_open_file(k.name, 2);
    EXPECT_TRUE(w.CF);
    EXPECT_EQ(w.AX, k.open_write);
    DOS_RESULT c = dos_create_file(k.name, 0);
    EXPECT_TRUE(c.CF);
    EXPECT_EQ(c.AX, k.create);
    DOS_RESULT p = dos_create_replacement(k.name);
    EXPECT_TRUE(p.CF);
    EXPECT_EQ(p.AX, k.replace);
    DOS_RESULT l = dos_lock_file(k.name, 0);
    EXPECT_TRUE(l.CF);
    EXPECT_EQ(l.AX, k.lock);
  }
  EXPECT_EQ(get("outside"), "the target's own line\r\n");   // never cut or written through
  EXPECT_FALSE(std::filesystem::exists(at("nowhere")));
  EXPECT_EQ(names("node"), (std::vector<std::string>{"DANGLING", "DIR", "FIFO", "LINK"}));

  // The null device stays what it is, and the sysop's devices are taken where allowed.
  DOS_RESULT nul = dos_create_file("C:\\NODE\\NUL", 0);
  EXPECT_FALSE(nul.CF);
  dos_close_file(nul.AX);
  bool was = dos_allow_devices(true);
  EXPECT_FALSE(was);
  DOS_RESULT dev = dos_open_file("D:\\DEV\\NULL", 1);
  EXPECT_FALSE(dev.CF);
  dos_close_file(dev.AX);
  DOS_RESULT fifo = dos_open_file("C:\\NODE\\FIFO", 2);   // opened without blocking
  EXPECT_FALSE(fifo.CF);
  dos_close_file(fifo.AX);
  DOS_RESULT link = dos_open_file("C:\\NODE\\LINK", 0);   // devices only, links still not
  EXPECT_TRUE(link.CF);
  dos_allow_devices(false);
}

TEST_F(SharedNode, DosFollowLinksOnTakesALinkOnPurpose) {
  put("outside", "shared text");
  ASSERT_EQ(symlink(at("outside").c_str(), at("SHARED.TXT").c_str()), 0);
  ASSERT_EQ(mkfifo(at("FIFO").c_str(), 0666), 0);
  setenv("DOS_FOLLOW_LINKS", "ON", 1);
  INIT_DOSFILE();
  unsetenv("DOS_FOLLOW_LINKS");
  DOS_RESULT r = dos_open_file("C:\\SHARED.TXT", 0);
  ASSERT_FALSE(r.CF);
  char buf[16] = {};
  EXPECT_EQ(dos_read(r.AX, buf, sizeof buf - 1).AX, 11);
  dos_close_file(r.AX);
  EXPECT_TRUE(dos_open_file("C:\\FIFO", 0).CF);   // links only: special files stay refused
  EXPECT_EQ(replace_with("C:\\SHARED.TXT", "replaced"), 0);
  EXPECT_EQ(get("outside"), "replaced");
  INIT_DOSFILE();   // the setting is gone again
  EXPECT_EQ(dos_open_file("C:\\SHARED.TXT", 0).AX, DOSERR_FILE_NOT_FOUND);
}

TEST_F(SharedNode, StaleTemporaryFilesGoLiveOnesStay) {
  put("Zorvane.ply", "table");
  auto age = [&](const std::string& rel, int seconds) {
    struct timespec ts[2];
    clock_gettime(CLOCK_REALTIME, &ts[0]);
    ts[0].tv_sec -= seconds;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, at(rel).c_str(), ts, 0), 0);
  };
  put(".Zorvane.ply.zvKILLED", "half");
  age(".Zorvane.ply.zvKILLED", 120);
  put(".ZORVANE.PLY.zvKILLD2", "half");   // the name as another node spelled it
  age(".ZORVANE.PLY.zvKILLD2", 3600);
  put(".Zorvane.ply.zvYOUNG1", "just made");
  age(".Zorvane.ply.zvYOUNG1", 5);
  put(".Other.txt.zvKILLED", "not ours");
  age(".Other.txt.zvKILLED", 120);
  put(".Zorvane.ply.zvTOOLONG", "not a temporary name");
  age(".Zorvane.ply.zvTOOLONG", 120);
  // held by a running writer in another process
  put(".Zorvane.ply.zvHELD01", "being written");
  age(".Zorvane.ply.zvHELD01", 120);
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(at(".Zorvane.ply.zvHELD01").c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    char c = 1;
    if (write(go[1], &c, 1) != 1) _exit(1);
    if (read(done[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  // and one of this program's own, open for a minute and more
  DOS_RESULT live = dos_create_replacement("C:\\ZORVANE.PLY");
  ASSERT_FALSE(live.CF);
  std::string live_name;
  for (const std::string& n : names(""))
    if (n.rfind(".Zorvane.ply.zv", 0) == 0 && n.size() == 21 && n != ".Zorvane.ply.zvKILLED" &&
        n != ".Zorvane.ply.zvYOUNG1" && n != ".Zorvane.ply.zvHELD01")
      live_name = n;
  ASSERT_FALSE(live_name.empty());
  age(live_name, 120);

  EXPECT_EQ(dos_remove_stale_replacements("C:\\ZORVANE.PLY"), 2);
  std::vector<std::string> want = {".Other.txt.zvKILLED", ".Zorvane.ply.zvHELD01",
                                   ".Zorvane.ply.zvTOOLONG", ".Zorvane.ply.zvYOUNG1", live_name,
                                   "Zorvane.ply"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(""), want);
  dos_write(live.AX, "new table", 9);
  EXPECT_FALSE(dos_commit_replacement(live.AX).CF);
  EXPECT_EQ(get("Zorvane.ply"), "new table");
  c = 1;
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(dos_remove_stale_replacements("C:\\ZORVANE.PLY"), 1);   // its writer has gone
  EXPECT_FALSE(std::filesystem::exists(at(".Zorvane.ply.zvHELD01")));
  // A name that is the drive's root (a bulletin line of "C:\" or "") has nothing beside it.
  for (const char* root : {"C:\\", "", "."}) EXPECT_EQ(dos_remove_stale_replacements(root), 0) << root;
}

}  // namespace
