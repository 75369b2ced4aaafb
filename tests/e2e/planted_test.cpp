// The real door on a node where something other than a plain file was put in place of one of
// its files: a symbolic link to a file outside the node, a FIFO, a device, a directory. Each
// gets the door's usual answer for that file - the fatal path where a missing file is fatal,
// skipped where it is skipped - the link's target is never read or written, and no door
// hangs: every run is bounded by the test (a door still running at the end is killed and
// counts as hung).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

enum Kind { LINK, FIFO, DEVICE, DIRECTORY };
const char* kind_name(Kind k) {
  switch (k) {
    case LINK: return "link";
    case FIFO: return "FIFO";
    case DEVICE: return "device";
    default: return "directory";
  }
}

const std::string kOutsideText = "a line of a file outside the node\r\n";

// Puts a K where NAME should be; a link points at OUTSIDE.
void plant(const NodeDir& node, const std::string& name, Kind k, const std::string& outside) {
  std::string path = node.file(name);
  std::filesystem::remove(path);
  int rc = 0;
  switch (k) {
    case LINK: rc = symlink(outside.c_str(), path.c_str()); break;
    case FIFO: rc = mkfifo(path.c_str(), 0666); break;
    case DEVICE: rc = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)); break;   // /dev/zero
    case DIRECTORY: rc = mkdir(path.c_str(), 0777); break;
  }
  ASSERT_EQ(rc, 0) << name << " as a " << kind_name(k);
}

struct Case {
  std::string file;
  Kind kind;
  std::unique_ptr<GameNode> node;
  GameRun run;
  std::string label() const { return file + " as a " + kind_name(kind); }
};

// A file outside the node that the links point at; it must come through untouched.
struct Outside {
  NodeDir dir;
  std::string file = dir.file("profile");
  Outside() {
    dir.write("profile", kOutsideText);
    chmod(dir.path.c_str(), 0755);
  }
};

// Waits for the door of C, killing it when it is still running after TIMEOUT_MS.
int finish(Case& c, int timeout_ms) {
  int code = c.run.door.wait(timeout_ms);
  if (code == -1) {
    c.run.door.signal(SIGKILL);
    c.run.door.wait(5000);
    ADD_FAILURE() << c.label() << ": the door hung";
  }
  return code;
}

std::vector<Kind> kinds() {
  std::vector<Kind> k = {LINK, FIFO, DIRECTORY};
  if (geteuid() == 0) k.push_back(DEVICE);   // mknod needs root
  return k;
}

}  // namespace

// The files read at start whose absence is fatal, and the game's files it must be able to write
// (the bulletin, the lock file), looked at before the caller plays: each planted thing ends the
// door on the fatal path (exit 99, the record in $door.err) and writes no BBS file.
TEST(PlantedFiles, FilesWithoutWhichTheDoorCannotStartEndOnTheFatalPath) {
  Outside outside;
  std::vector<std::unique_ptr<Case>> cases;
  for (const char* f : {"DOOR.CFG", "PCBOARD.SYS", "PCBOARD.DAT", "USERS", "Zorvane.Cfg",
                        "Zorvane.ply", "Zorvane.dte", "ZORVANE.BLT", "Zorvane.lck"}) {
    for (Kind k : kinds()) {
      auto c = std::make_unique<Case>();
      c->file = f;
      c->kind = k;
      c->node = std::make_unique<GameNode>();
      plant(c->node->node, f, k, outside.file);
      c->run.start(*c->node);
      cases.push_back(std::move(c));
    }
  }
  // all at once: a directory in place of a BBS file is retried as a held file (15 s), and the
  // fatal path gives the sysop 15 s to read the error
  for (auto& c : cases) {
    SCOPED_TRACE(c->label());
    EXPECT_EQ(finish(*c, 120000), 99);
    EXPECT_NE(c->node->node.read("$door.err"), "");
    if (c->file != "PCBOARD.SYS") {
      EXPECT_EQ(c->node->node.read("PCBOARD.SYS"), bytes_of(c->node->sys));
    }
    if (c->file != "USERS") {
      EXPECT_EQ(c->node->node.read("USERS"), c->node->users);
    }
    if (c->file != "Zorvane.ply") {
      EXPECT_EQ(c->node->node.read("Zorvane.ply"), GameNode::read_sample("Zorvane.ply"));
    }
  }
  EXPECT_EQ(outside.dir.read("profile"), kOutsideText);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(outside.dir.path)) entries += e.exists();
  EXPECT_EQ(entries, 1);   // nothing made beside the target either
}

// The files the door does without: the caller log (not written), the node status file (no chat
// request seen). The caller plays and leaves as usual.
TEST(PlantedFiles, FilesTheDoorDoesWithoutAreSkippedAndTheCallerPlays) {
  Outside outside;
  std::vector<std::unique_ptr<Case>> cases;
  for (const char* f : {"CALLER", "USERNET.DAT"}) {
    for (Kind k : kinds()) {
      auto c = std::make_unique<Case>();
      c->file = f;
      c->kind = k;
      c->node = std::make_unique<GameNode>();
      PcbDat dat;
      dat.line[90] = "-1";   // on a network: the node status file is looked at for chat requests
      c->node->node.write("PCBOARD.DAT", dat.bytes());
      plant(c->node->node, f, k, outside.file);
      c->run.start(*c->node);
      cases.push_back(std::move(c));
    }
  }
  // A directory is "access denied" and retried as a held file would be: up to 15 s a look.
  const int wait = 90000;
  for (auto& c : cases) {
    SCOPED_TRACE(c->label());
    Caller& caller = c->run.c();
    ASSERT_TRUE(caller.wait_for("Press any key to continue", wait)) << caller.screen();
    caller.send(" ");
    ASSERT_TRUE(caller.wait_for("Your Choice", wait)) << caller.screen();
    caller.send("Q");
    EXPECT_TRUE(caller.wait_for("Returning you to The Code Cellar BBS", wait)) << caller.screen();
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c->label());
    EXPECT_EQ(finish(*c, wait), 0);
    PCB_SYS_REC sys = as_sys(c->node->node.read("PCBOARD.SYS"));
    EXPECT_EQ(std::string(sys.NAME.c, sizeof sys.NAME.c), std::string(bytes_of(c->node->sys), 84, 25));
  }
  EXPECT_EQ(outside.dir.read("profile"), kOutsideText);
}
