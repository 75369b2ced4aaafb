// The real door run as an ordinary account (setpriv to a spare uid) on a node that belongs to
// the BBS's account, as boards that run their doors under another account lay it out: every
// file the door writes back keeps the BBS's owner, group and mode, and holds what the door
// wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

constexpr uid_t BBS_UID = 1111, DOOR_UID = 3333;
constexpr gid_t BBS_GID = 2222;

struct Layout {
  const char* label;
  mode_t node_mode;
  gid_t node_gid;
  mode_t file_mode;
};

// The files of the BBS and of the game that the door writes back.
// The lock file is the BBS's too: in a node the door may not make files in, it must be there.
const std::vector<std::string> kOwned = {"PCBOARD.SYS", "USERS",       "CALLER",     "Zorvane.ply",
                                         "Zorvane.dte", "ZORVANE.BLT", "Zorvane.lck"};

void own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The door under the spare account, in the BBS's group; the caller on descriptor 3.
void start_as_door(GameRun& run, const GameNode& n) {
  auto [door_fd, caller_fd] = socket_pair();
  run.caller = std::make_unique<Caller>(caller_fd);
  run.door.start({"/usr/bin/setpriv", "--reuid=" + std::to_string(DOOR_UID),
                  "--regid=" + std::to_string(DOOR_UID), "--groups=" + std::to_string(BBS_GID),
                  zorvane_bin(), "DOOR.CFG", "C:\\"},
                 n.env(), n.node.path, door_fd);
  close(door_fd);
}

// A lost 3-digit game from the menu: every row guessed "000", each sent once the one before
// has its counts.
void lose_a_game(Caller& c) {
  const int botrow = 14;
  const char32_t block = U'\u2584';
  auto digit = [](char32_t ch) { return ch >= U'0' && ch <= U'9'; };
  Replay board;
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, botrow) == block; });
  })) << c.screen();
  for (int row = 6; row <= botrow; ++row) {
    c.send("000");
    auto counted = [&] { return digit(board.cell(56, row)) && digit(board.cell(35, row)); };
    ASSERT_TRUE(wait_until(c, [&] { return board.advance_until(c.raw(), counted); })) << row;
  }
  ASSERT_TRUE(c.wait_for("S O R R Y", kWait)) << c.screen();
}

class DoorUnderAnotherAccount : public ::testing::TestWithParam<Layout> {};

TEST_P(DoorUnderAnotherAccount, BbsAndGameFilesKeepTheirOwnerAndGetTheDoorsWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the node to other accounts";
  const Layout& l = GetParam();
  GameNode n;
  // yesterday's date: the new day rewrites the date file and the player file at start
  n.node.write("Zorvane.dte", crlf_lines({"26", "12", "21"}));
  n.node.write("Zorvane.ply", crlf_lines({"ANN LEE", "30", "2", "KIM PARKER", "5", "3",
                                          "NOBODY YET", "0", "0"}));
  n.node.write("ZORVANE.BLT", "last week's bulletin\r\n");
  n.node.write("CALLER", "");
  n.node.write("Zorvane.lck", "");
  // the spare account reaches the node through /tmp; the node and its files are the BBS's
  own(n.node.path, 0, l.node_gid, l.node_mode);
  for (auto& e : std::filesystem::directory_iterator(n.node.path))
    own(e.path().string(), BBS_UID, BBS_GID, 0644);
  for (const std::string& f : kOwned) own(n.node.file(f), BBS_UID, BBS_GID, l.file_mode);

  GameRun run;
  start_as_door(run, n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  lose_a_game(c);
  c.hang_up();   // thrown off: the off-line drop file
  EXPECT_EQ(run.door.wait(kWait), 0);

  for (const std::string& f : kOwned) {
    SCOPED_TRACE(f);
    struct stat st{};
    ASSERT_EQ(stat(n.node.file(f).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, BBS_UID);
    EXPECT_EQ(st.st_gid, BBS_GID);
    EXPECT_EQ(st.st_mode & 07777, l.file_mode);
  }
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), bytes_of(n.sys).substr(0, 9));
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));   // names no caller any more
  std::string users = n.node.read("USERS");
  ASSERT_EQ(users.size(), 800u);
  EXPECT_EQ(users.substr(0, 400), n.users.substr(0, 400));
  EXPECT_EQ(as_user(users.substr(400)).PAGELEN, 50);
  EXPECT_EQ(n.node.read("Zorvane.dte"), crlf_lines({"26", "12", "22"}));
  // the day's counts were reset, then the lost game counted
  EXPECT_EQ(n.node.read("Zorvane.ply"), crlf_lines({"ANN LEE", "30", "0", "KIM PARKER", "5", "1",
                                                    "NOBODY YET", "0", "0"}));
  std::string bulletin = n.node.read("ZORVANE.BLT");
  EXPECT_NE(bulletin.find("KIM PARKER"), std::string::npos) << bulletin;
  EXPECT_EQ(bulletin.find("last week"), std::string::npos) << bulletin;
  EXPECT_NE(n.node.read("CALLER").find("Carrier Lost"), std::string::npos);
  // nothing of the door's own left beside them
  for (auto& e : std::filesystem::directory_iterator(n.node.path))
    EXPECT_NE(e.path().filename().string().find(".zv"), 1u) << e.path();
}

// Files a run as root left behind (root 0644), and a bulletin that cannot be made in a
// read-only directory: the door under another account ends at start, before the caller plays,
// naming the file, its owner and mode and what the account lacks, in $door.err and the caller
// log; the game's files and the BBS's stay as they were.
TEST(DoorUnderAnotherAccountStart, FilesItCannotWriteEndTheDoorBeforeTheCallerPlays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the node to other accounts";
  struct CASE {
    const char* label;
    const char* root_file;   // left by root, 0644
    const char* bulletin;    // the bulletin line of Zorvane.Cfg, when changed
    const char* start;       // the message, up to the node's path
    std::string want;        // after the node's path
  };
  const std::string me = "account uid " + std::to_string(DOOR_UID);
  const CASE cases[] = {
      {"the bulletin", "ZORVANE.BLT", nullptr, "Can't write ZORVANE.BLT: ",
       "/ZORVANE.BLT is root:root 0644; " + me + " needs write permission on it"},
      {"the lock file", "Zorvane.lck", nullptr, "Can't lock Zorvane.lck: ",
       "/Zorvane.lck is root:root 0644; " + me + " needs read and write permission on it"},
      {"a bulletin in a read-only directory", nullptr, "RO\\ZORVANE.BLT", "Can't write RO\\ZORVANE.BLT: ",
       "/RO/ZORVANE.BLT does not exist and its directory is root:root 0755; " + me +
           " needs write permission on the directory to make it"},
  };
  struct RUN {
    GameNode n;
    GameRun run;
    std::map<std::string, std::string> before;
  };
  std::vector<std::unique_ptr<RUN>> runs;
  for (const CASE& c : cases) {
    auto r = std::make_unique<RUN>();
    GameNode& n = r->n;
    n.node.write("CALLER", "");
    n.node.write("Zorvane.lck", "");
    if (c.bulletin) {
      n.set_config_line(4, c.bulletin);
      ASSERT_EQ(mkdir(n.node.file("RO").c_str(), 0755), 0);
    }
    own(n.node.path, 0, BBS_GID, 0775);
    for (auto& e : std::filesystem::directory_iterator(n.node.path))
      if (e.is_regular_file()) own(e.path().string(), BBS_UID, BBS_GID, 0664);
    if (c.root_file) {
      n.node.write(c.root_file, "");
      own(n.node.file(c.root_file), 0, 0, 0644);
    }
    r->before = n.snapshot();
    start_as_door(r->run, n);
    runs.push_back(std::move(r));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    RUN& r = *runs[i];
    Caller& c = r.run.c();
    EXPECT_TRUE(c.wait_for("Fatal Error!", kWait)) << c.screen();
    EXPECT_EQ(c.screen().find("Press any key to continue"), std::string::npos) << "the caller played";
    EXPECT_EQ(r.run.door.wait(30000), 99);
    std::string err = r.n.node.read("$door.err");
    EXPECT_NE(err.find(r.n.node.path + cases[i].want), std::string::npos) << err;
    // the caller log's lines are as wide as the BBS keeps them: the start of the message
    EXPECT_NE(err.find(std::string(" ") + cases[i].start + r.n.node.path), std::string::npos) << err;
    EXPECT_NE(r.n.node.read("CALLER").find(cases[i].start), std::string::npos) << r.n.node.read("CALLER");
    for (const char* f : {"Zorvane.ply", "Zorvane.dte", "PCBOARD.SYS", "USERS"})
      EXPECT_EQ(r.n.node.read(f), r.before[f]) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DoorUnderAnotherAccount,
    ::testing::Values(
        // the door may write the files but not the node: nothing can be made beside them
        Layout{"NodeRoot0755Files0664", 0755, 0, 0664},
        // the door may make files in the node, but they would be its own, not the BBS's
        Layout{"NodeGroup0775Files0664", 0775, BBS_GID, 0664},
        Layout{"NodeGroup0775Files0660", 0775, BBS_GID, 0660}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.label); });

}  // namespace
