// DOS file services and name translation on real temporary directories.
#include "pc/dos/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/time/clock.h"

namespace {

// Every test with this fixture drives the DOS calls against a fresh temporary directory mapped as
// C:, then checks the result on the host side through put, get, host_exists and entries, which
// bypass the DOS layer. SetUp sets the environment and the current directory before INIT_DOSFILE,
// because initialisation picks both up; a test that changes either one calls INIT_DOSFILE again.
// In the results CF marks failure, and AX then holds the error code; on success AX holds a handle
// or a count. The last drive test uses no fixture and runs from /usr.
struct DosDir : ::testing::Test {
  std::string root;
  void SetUp() override {
    char t[] = "/tmp/zvdosXXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    mkdir((root + "/pcb").c_str(), 0777);
    mkdir((root + "/node1").c_str(), 0777);
    put("pcb/pcboard.dat", "PCBOARD");
    setenv("DOS_DRIVE_C", root.c_str(), 1);
    // One test sets this limit to 8 and leaves it set, so it is cleared here for the tests that
    // follow.
    unsetenv("DOS_FILES");
    ASSERT_EQ(chdir(root.c_str()), 0);
    INIT_DOSFILE();
  }
  void TearDown() override {
    INIT_DOSFILE();   // closes what a test left open
    // The process leaves the directory before it is removed, so that it keeps a valid current
    // directory.
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  void put(const std::string& rel, const std::string& data) {
    std::ofstream(root + "/" + rel, std::ios::binary) << data;
  }
  // A missing file also yields an empty string, so an empty result alone does not prove that the
  // file exists; the tests add host_exists or entries where that matters.
  std::string get(const std::string& rel) {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool host_exists(const std::string& rel) { return access((root + "/" + rel).c_str(), F_OK) == 0; }
  // ls -A leaves out . and .. but counts dot files, so a forgotten hidden temporary would show up
  // in the number. A failed pipe or an unreadable count gives -1, which matches no expected value.
  int entries(const std::string& rel) {
    std::string cmd = "ls -A '" + root + "/" + rel + "' | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int n = -1;
    if (p) { if (fscanf(p, "%d", &n) != 1) n = -1; pclose(p); }
    return n;
  }
};

TEST_F(DosDir, NamesTranslateCaseInsensitivelyAndReportTheMissingPart) {
  struct { const char* name; bool ok; uint16_t err; const char* host; } cases[] = {
    {"C:\\PCB\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},
    {"c:/Pcb/PcBoard.Dat", true, 0, "/pcb/pcboard.dat"},
    {"\\PCB\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},
    {"PCB\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},
    {"C:PCB\\.\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},
    {"C:\\NODE1\\..\\PCB\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},
    {"C:\\..\\..\\..\\PCB\\PCBOARD.DAT", true, 0, "/pcb/pcboard.dat"},   // stops at the drive root
    {"C:\\PCB\\MISSING.DAT", false, DOSERR_FILE_NOT_FOUND, nullptr},
    {"C:\\NOPE\\PCBOARD.DAT", false, DOSERR_PATH_NOT_FOUND, nullptr},
    {"C:\\PCB\\PCBOARD.DAT\\X", false, DOSERR_PATH_NOT_FOUND, nullptr},  // a file is no directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // AX has two meanings here: for a failing row it is compared with the error code, for a good
    // row it is the handle used for the read and the close.
    DOS_RESULT r = dos_open_file(c.name, 0x40);
    EXPECT_EQ(r.CF, !c.ok);
    if (!c.ok) { EXPECT_EQ(r.AX, c.err); continue; }
    std::string host;
    bool exists = false;
    // The translated path must carry the spelling found on disk, not the one asked for:
    // c:/Pcb/PcBoard.Dat has to end in /pcb/pcboard.dat.
    EXPECT_FALSE(pc_dos_to_host(c.name, host, &exists).CF);
    EXPECT_TRUE(exists);
    EXPECT_EQ(host, root + c.host);
    char buf[16] = {};
    DOS_RESULT rd = dos_read(r.AX, buf, sizeof buf);
    EXPECT_FALSE(rd.CF);
    // The string is cut at the returned count, so a 16-byte request on the 7-byte file must report
    // exactly 7.
    EXPECT_EQ(std::string(buf, rd.AX), "PCBOARD");
    EXPECT_FALSE(dos_close_file(r.AX).CF);
  }
}

TEST_F(DosDir, UnmappedDrivesAndTheNullDevice) {
  std::string dname = "D:" + root + "/PCB/PCBOARD.DAT";   // D: is the host's "/"
  DOS_RESULT r = dos_open_file(dname.c_str(), 0);
  ASSERT_FALSE(r.CF);
  dos_close_file(r.AX);

  // The device is recognised by the last part of the name, whatever its case, directory or
  // extension.
  for (const char* nul : {"NUL", "Nul", "C:\\PCB\\NUL", "C:\\PCB\\nul.txt"}) {
    SCOPED_TRACE(nul);
    DOS_RESULT w = dos_open_file(nul, 1);
    ASSERT_FALSE(w.CF);
    // The full count comes back although nothing is stored, so a caller sees no short write.
    EXPECT_EQ(dos_write(w.AX, "discard", 7).AX, 7);
    dos_close_file(w.AX);
    DOS_RESULT c = dos_create_file(nul, 0);
    ASSERT_FALSE(c.CF);
    dos_close_file(c.AX);
  }
  EXPECT_EQ(entries("pcb"), 1);   // nothing was created for NUL
  DOS_RESULT bad = dos_open_file("C:\\NOPE\\NUL", 0);   // "dir\NUL" tests a directory
  EXPECT_TRUE(bad.CF);
  EXPECT_EQ(bad.AX, DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosDir, CreateKeepsTheWrittenNameOrReusesTheExistingSpelling) {
  DOS_RESULT a = dos_create_file("C:\\PCB\\NewFile.Txt", 0);
  ASSERT_FALSE(a.CF);
  dos_write(a.AX, "x", 1);
  dos_close_file(a.AX);
  EXPECT_TRUE(host_exists("pcb/NewFile.Txt"));

  // The upper-case name matches an existing lower-case file, so that file is emptied. Creating by
  // exact spelling would leave two files on the host that DOS names cannot tell apart.
  DOS_RESULT b = dos_create_file("C:\\PCB\\PCBOARD.DAT", 0);   // truncates pcboard.dat
  ASSERT_FALSE(b.CF);
  dos_close_file(b.AX);
  EXPECT_EQ(get("pcb/pcboard.dat"), "");
  EXPECT_FALSE(host_exists("pcb/PCBOARD.DAT"));
  EXPECT_EQ(entries("pcb"), 2);

  DOS_RESULT c = dos_create_file("C:\\NOPE\\X.TXT", 0);
  EXPECT_TRUE(c.CF);
  EXPECT_EQ(c.AX, DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosDir, ReadWriteSeekAndTruncateLikeDos) {
  DOS_RESULT h = dos_create_file("DATA.BIN", 0);
  ASSERT_FALSE(h.CF);
  std::string block(300, 'a');
  EXPECT_EQ(dos_write(h.AX, block.data(), 300).AX, 300);
  // The last argument selects the origin: 0 is the start, 1 the current position, 2 the end. The
  // new position comes back split, high word in DX and low word in AX.
  DOS_RESULT e = dos_seek(h.AX, 0, 2);
  EXPECT_EQ((uint32_t(e.DX) << 16) | e.AX, 300u);
  // From 300 back by 100 gives 200, which is where the empty write below cuts the file.
  DOS_RESULT c = dos_seek(h.AX, -100, 1);
  EXPECT_EQ(c.AX, 200);
  EXPECT_EQ(dos_write(h.AX, "", 0).AX, 0);   // a write of nothing ends the file here
  uint32_t size = 0;
  dos_get_file_size(h.AX, &size);
  EXPECT_EQ(size, 200u);
  // 400000 is 6 * 65536 + 6784, hence DX 6 and AX 6784. The seek lies far past the end but does
  // not lengthen the file, as the final size of 200 shows.
  DOS_RESULT big = dos_seek(h.AX, 400000, 0);   // positions above 16 bits come back in DX
  EXPECT_EQ(big.DX, 6);
  EXPECT_EQ(big.AX, 400000 & 0xFFFF);
  dos_seek(h.AX, 0, 2);
  char buf[8];
  DOS_RESULT rd = dos_read(h.AX, buf, 8);
  EXPECT_FALSE(rd.CF);
  EXPECT_EQ(rd.AX, 0);   // at the end: nothing, no error
  DOS_RESULT neg = dos_seek(h.AX, -1, 0);
  EXPECT_TRUE(neg.CF);
  EXPECT_FALSE(dos_close_file(h.AX).CF);
  EXPECT_EQ(get("DATA.BIN").size(), 200u);
}

TEST_F(DosDir, HandleAndAccessErrors) {
  char b;
  EXPECT_EQ(dos_read(77, &b, 1).AX, DOSERR_INVALID_HANDLE);
  EXPECT_EQ(dos_close_file(77).AX, DOSERR_INVALID_HANDLE);
  DOS_RESULT h = dos_open_file("C:\\PCB\\PCBOARD.DAT", 0);
  dos_close_file(h.AX);
  EXPECT_TRUE(dos_close_file(h.AX).CF);        // closed twice
  EXPECT_EQ(dos_open_file("C:\\PCB", 0).AX, DOSERR_ACCESS_DENIED);   // a directory
  EXPECT_EQ(dos_open_file("C:\\PCB\\PCBOARD.DAT", 3).AX, 12);        // bad access code
  // Root bypasses the permission bits, so these checks would fail for it and are skipped.
  if (geteuid() != 0) {
    chmod((root + "/pcb/pcboard.dat").c_str(), 0444);
    DOS_RESULT w = dos_open_file("C:\\PCB\\PCBOARD.DAT", 2);
    EXPECT_TRUE(w.CF);
    EXPECT_EQ(w.AX, DOSERR_ACCESS_DENIED);
    // On the host, deleting depends on the directory's permissions, and this directory is
    // writable, so a plain unlink would succeed. The refusal has to come from the DOS layer
    // looking at the file's own read-only mode.
    EXPECT_EQ(dos_delete_file("C:\\PCB\\PCBOARD.DAT").AX, DOSERR_ACCESS_DENIED);
  }
}

TEST_F(DosDir, DiskFullIsAShortWriteNotAnError) {
  dos_allow_devices(true);   // as for the sysop's capture file
  // Permission for devices matters only at the open; the handle goes on working after it is
  // withdrawn on the next line.
  DOS_RESULT h = dos_open_file("D:\\DEV\\FULL", 1);   // D: is "/"; the device is always full
  dos_allow_devices(false);
  ASSERT_FALSE(h.CF);
  // The host reports an error for this write. DOS programs detect a full disk by comparing the
  // count with the 4 bytes asked for, so CF must stay clear.
  DOS_RESULT w = dos_write(h.AX, "data", 4);
  EXPECT_FALSE(w.CF);
  EXPECT_EQ(w.AX, 0);
  EXPECT_EQ(dos_ioctl_get_info(h.AX).DX & 0x80, 0x80);   // a character device
  dos_close_file(h.AX);
  DOS_RESULT f = dos_open_file("C:\\PCB\\PCBOARD.DAT", 0);
  EXPECT_EQ(dos_ioctl_get_info(f.AX).DX & 0x80, 0);
  dos_close_file(f.AX);
}

TEST_F(DosDir, TooManyOpenFilesIsError4) {
  setenv("DOS_FILES", "8", 1);
  INIT_DOSFILE();
  int opened = 0;
  DOS_RESULT r{};
  // The bound of 20 ends the loop even if no limit applies. The handles stay open on purpose and
  // are closed by INIT_DOSFILE in TearDown.
  for (int i = 0; i < 20; i++) {
    r = dos_open_file("C:\\PCB\\PCBOARD.DAT", 0);
    if (r.CF) break;
    opened++;
  }
  // The limit of 8 counts handles 0 to 4, which are taken from the start, so three remain.
  EXPECT_EQ(opened, 3);   // handles 5, 6, 7
  EXPECT_EQ(r.AX, DOSERR_TOO_MANY_FILES);
}

TEST_F(DosDir, DeleteAndRenameNeverReplace) {
  EXPECT_EQ(dos_delete_file("C:\\PCB\\GONE.DAT").AX, DOSERR_FILE_NOT_FOUND);
  put("pcb/event.sys", "EVENT");
  put("pcb/event.bat", "OLD");
  // The host's own rename would silently replace the target, so the DOS layer must refuse first
  // and leave both files untouched.
  DOS_RESULT r = dos_rename_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT");
  EXPECT_TRUE(r.CF);
  EXPECT_EQ(r.AX, DOSERR_ACCESS_DENIED);
  EXPECT_EQ(get("pcb/event.bat"), "OLD");
  EXPECT_EQ(get("pcb/event.sys"), "EVENT");
  EXPECT_FALSE(dos_delete_file("C:\\PCB\\EVENT.BAT").CF);
  EXPECT_FALSE(dos_rename_file("C:\\PCB\\EVENT.SYS", "C:\\PCB\\EVENT.BAT").CF);
  // Once the target is gone the new name is taken as written, in upper case.
  EXPECT_EQ(get("pcb/EVENT.BAT"), "EVENT");
  EXPECT_FALSE(host_exists("pcb/event.sys"));
  EXPECT_EQ(dos_rename_file("C:\\PCB\\NONE", "C:\\PCB\\X").AX, DOSERR_FILE_NOT_FOUND);
  // This path leads to the same temporary directory through D:. The rename is still refused, so
  // the drive letters decide and not the host file system.
  std::string other = "D:" + root + "/X";
  EXPECT_EQ(dos_rename_file("C:\\PCB\\EVENT.BAT", other.c_str()).AX, DOSERR_NOT_SAME_DEVICE);
}

TEST_F(DosDir, FindFirstMatchesWildcardsAndAttributes) {
  put("pcb/users", "");
  put("pcb/Users.Inf", "");
  put("pcb/.hidden", "");
  mkdir((root + "/pcb/sub").c_str(), 0777);
  // Joins all matches in the order found, with a slash after directories. The DTA carries the
  // search from dos_find_first to dos_find_next, so it must stay unchanged between the calls. The
  // expected strings also fix the order: by character code, upper case before lower case.
  auto names = [&](const char* pat, uint8_t attr) {
    std::string all;
    DOS_DTA dta;
    DOS_RESULT r = dos_find_first(pat, attr, dta);
    while (!r.CF) {
      all += std::string(dta.NAME) + ((dta.ATTR & DOSATTR_DIRECTORY) ? "/" : "") + " ";
      r = dos_find_next(dta);
    }
    return all;
  };
  EXPECT_EQ(names("C:\\PCB\\*.DAT", 0), "pcboard.dat ");
  // A trailing star runs across the dot, so both users and Users.Inf match.
  EXPECT_EQ(names("C:\\PCB\\USERS*", 0), "Users.Inf users ");
  EXPECT_EQ(names("C:\\PCB\\US?RS", 0), "users ");
  // *.* also matches names without a dot, such as users. Directories and dot files are left out
  // unless their attribute bits are asked for, as the next check does.
  EXPECT_EQ(names("C:\\PCB\\*.*", 0), "Users.Inf pcboard.dat users ");
  EXPECT_EQ(names("C:\\PCB\\*.*", DOSATTR_DIRECTORY | DOSATTR_HIDDEN), ".hidden Users.Inf pcboard.dat sub/ users ");
  EXPECT_EQ(names("C:\\PCB", DOSATTR_DIRECTORY), "pcb/ ");
  DOS_DTA dta;
  EXPECT_EQ(dos_find_first("C:\\PCB\\*.ZIP", 0, dta).AX, DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_find_first("C:\\NOPE\\*.*", 0, dta).AX, DOSERR_PATH_NOT_FOUND);
  ASSERT_FALSE(dos_find_first("C:\\PCB\\PCBOARD.DAT", 0, dta).CF);
  EXPECT_EQ(dta.SIZE, 7u);
  // Running out after a match has its own code, different from a first search that finds nothing.
  EXPECT_EQ(dos_find_next(dta).AX, DOSERR_NO_MORE_FILES);
}

TEST_F(DosDir, CurrentDirectoryInDosTermsFollowsTheHost) {
  ASSERT_EQ(chdir((root + "/node1").c_str()), 0);
  INIT_DOSFILE();
  // Drives count from 0 here, so C: is 2. dos_get_current_dir counts from 1, with 0 for the
  // current drive, so C: is 3 there and 27 lies past Z:.
  EXPECT_EQ(dos_get_drive(), 2);
  char dir[65];
  EXPECT_FALSE(dos_get_current_dir(0, dir).CF);
  // The directory comes back in upper case, without drive letter or leading backslash.
  EXPECT_STREQ(dir, "NODE1");
  EXPECT_EQ(pc_host_to_dos(root + "/node1"), "C:\\NODE1");
  EXPECT_EQ(pc_host_to_dos(root), "C:\\");
  EXPECT_EQ(pc_host_to_dos("/usr"), "D:\\USR");   // outside C: mapping: the first drive at "/"

  DOS_RESULT h = dos_open_file("..\\PCB\\PCBOARD.DAT", 0);   // relative to C:\NODE1
  EXPECT_FALSE(h.CF);
  dos_close_file(h.AX);

  // This moves the host process as well, as getcwd confirms below, so host calls with relative
  // names follow the DOS directory.
  EXPECT_FALSE(dos_set_current_dir("\\Pcb").CF);
  dos_get_current_dir(3, dir);
  EXPECT_STREQ(dir, "PCB");
  char host[4096];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  EXPECT_EQ(std::string(host), root + "/pcb");
  EXPECT_FALSE(dos_open_file("PCBOARD.DAT", 0).CF);
  EXPECT_EQ(dos_set_current_dir("\\NOPE").AX, DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(dos_set_current_dir("\\PCB\\PCBOARD.DAT").AX, DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(dos_get_current_dir(27, dir).AX, DOSERR_INVALID_DRIVE);
}

TEST(DosDrives, CwdOutsideEveryMappingIsDriveCAtTheRoot) {
  // The fixture leaves this variable set, so it has to go before INIT_DOSFILE for C: to fall back
  // to the host root.
  unsetenv("DOS_DRIVE_C");
  ASSERT_EQ(chdir("/usr"), 0);
  INIT_DOSFILE();
  char dir[65];
  dos_get_current_dir(0, dir);
  EXPECT_EQ(dos_get_drive(), 2);
  EXPECT_STREQ(dir, "USR");
  EXPECT_FALSE(dos_open_file("C:\\ETC\\PASSWD", 0).CF);
}

TEST_F(DosDir, ReplacementLeavesTheOriginalUntilCommitAndKeepsItsMode) {
  put("players", "OLD CONTENT");
  chmod((root + "/players").c_str(), 0640);
  // Opened before the replacement, this descriptor stays tied to the old file.
  int reader = open((root + "/players").c_str(), O_RDONLY);

  DOS_RESULT h = dos_create_replacement("C:\\PLAYERS");
  ASSERT_FALSE(h.CF);
  dos_write(h.AX, "NEW", 3);
  EXPECT_EQ(get("players"), "OLD CONTENT");   // not torn while being written
  EXPECT_FALSE(dos_commit_replacement(h.AX).CF);
  EXPECT_EQ(get("players"), "NEW");
  struct stat st;
  stat((root + "/players").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  char buf[32] = {};
  // The 11 bytes are OLD CONTENT. Commit therefore puts a new file in place under the name;
  // writing into the old one would have changed what this reader sees.
  EXPECT_EQ(read(reader, buf, sizeof buf), 11);   // an open reader keeps the whole old file
  close(reader);
  EXPECT_EQ(entries(""), 3);   // pcb, node1, players: no temporary left

  DOS_RESULT a = dos_create_replacement("C:\\PLAYERS");
  dos_write(a.AX, "HALF", 4);
  // Abandoning uses up the handle and removes the temporary, so the entry count stays at 3.
  EXPECT_FALSE(dos_abandon_replacement(a.AX).CF);
  EXPECT_EQ(get("players"), "NEW");
  EXPECT_EQ(entries(""), 3);

  DOS_RESULT n = dos_create_replacement("C:\\PCB\\Fresh.Dat");   // no original: created
  dos_write(n.AX, "F", 1);
  EXPECT_FALSE(dos_commit_replacement(n.AX).CF);
  EXPECT_EQ(get("pcb/Fresh.Dat"), "F");
  EXPECT_TRUE(dos_commit_replacement(n.AX).CF);   // the handle is gone after commit
  EXPECT_EQ(dos_create_replacement("C:\\NOPE\\X").AX, DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosDir, ReplacementThroughALinkReplacesTheTargetWhenLinksAreAllowed) {
  setenv("DOS_FOLLOW_LINKS", "on", 1);
  INIT_DOSFILE();
  // The setting was read by INIT_DOSFILE, so it can be cleared at once and does not reach later
  // tests even if an assertion ends this one early.
  unsetenv("DOS_FOLLOW_LINKS");
  put("pcb/real.sys", "OLD");
  ASSERT_EQ(symlink((root + "/pcb/real.sys").c_str(), (root + "/pcboard.sys").c_str()), 0);
  DOS_RESULT h = dos_create_replacement("C:\\PCBOARD.SYS");
  dos_write(h.AX, "NEW", 3);
  ASSERT_FALSE(dos_commit_replacement(h.AX).CF);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. Putting the new file over the link
  // name would turn the link into a plain file and leave real.sys with its old content.
  lstat((root + "/pcboard.sys").c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(get("pcb/real.sys"), "NEW");
}

TEST_F(DosDir, LocksExcludeOthersUntilUnlocked) {
  pc_clock_use_manual(PC_DATE{2026, 1, 5, 1}, PC_TIME{12, 0, 0, 0});
  // A wait of 0 means a single try. The lock file is created if it is missing.
  DOS_RESULT a = dos_lock_file("C:\\PLAYERS.LCK", 0);
  ASSERT_FALSE(a.CF);
  EXPECT_TRUE(host_exists("PLAYERS.LCK"));
  // The same process asks again with another spelling. Classic process locks never conflict within
  // one process, so they alone would let this through.
  DOS_RESULT b = dos_lock_file("c:\\players.lck", 0);
  EXPECT_TRUE(b.CF);
  EXPECT_EQ(b.AX, DOSERR_LOCK);
  int64_t t0 = pc_clock_monotonic_ms();
  DOS_RESULT c = dos_lock_file("C:\\PLAYERS.LCK", 1000);   // waits by yielding, then gives up
  EXPECT_EQ(c.AX, DOSERR_LOCK);
  EXPECT_GE(pc_clock_monotonic_ms() - t0, 1000);
  // another handle of the same file opened and closed does not drop the lock
  DOS_RESULT o = dos_open_file("C:\\PLAYERS.LCK", 0);
  // Closing any descriptor of a file drops all classic locks the process holds on it. The lock
  // must survive this close.
  dos_close_file(o.AX);
  EXPECT_TRUE(dos_lock_file("C:\\PLAYERS.LCK", 0).CF);
  EXPECT_FALSE(dos_unlock_file(a.AX).CF);
  DOS_RESULT d = dos_lock_file("C:\\PLAYERS.LCK", 0);
  EXPECT_FALSE(d.CF);
  dos_unlock_file(d.AX);
  EXPECT_TRUE(dos_unlock_file(d.AX).CF);
}

TEST_F(DosDir, LockConflictsWithAnotherProcess) {
  // Two pipes fix the order: go tells the parent that the child holds the lock, done tells the
  // child that it may exit.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // a classic process lock, as another program on the node might take
    int fd = open((root + "/node.lck").c_str(), O_RDWR | O_CREAT, 0666);
    // Zeroed start and length cover the whole file, however long it grows.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &fl);
    char c = 1;
    if (write(go[1], &c, 1) != 1) _exit(1);
    if (read(done[0], &c, 1) != 1) _exit(1);
    // _exit skips the test framework's cleanup, which belongs to the parent.
    _exit(0);
  }
  char c;
  // Blocks until the child holds its lock; without this the next call could come first and
  // succeed.
  ASSERT_EQ(read(go[0], &c, 1), 1);
  EXPECT_EQ(dos_lock_file("C:\\NODE.LCK", 0).AX, DOSERR_LOCK);
  c = 1;
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status;
  // The child's lock ends with its process, so the parent has to wait for the exit before it tries
  // again.
  waitpid(pid, &status, 0);
  DOS_RESULT r = dos_lock_file("C:\\NODE.LCK", 0);
  EXPECT_FALSE(r.CF);
}

}  // namespace
