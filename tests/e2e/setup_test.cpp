// The set-up command as a sysop uses it: the game directory it makes (its files byte for byte
// against the game's and zvreset's own), a whole game through the entry it prints, the scores
// kept on a second run, the door under another account in a directory it may not write, the
// questions at a terminal, and its refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"
#include "tests/e2e/solver.h"

using namespace e2e;

namespace {

std::string setup_bin() { return zorvane_bin().substr(0, zorvane_bin().rfind('/')) + "/zorvane-setup"; }

struct SetupRun {
  int rc = -1;
  std::string out, err;
};

// zorvane-setup ARGS with standard input from /dev/null (no terminal), on the game test's day.
SetupRun run_setup(const std::vector<std::string>& args, const std::string& program = setup_bin()) {
  char out_t[] = "/tmp/zvsetup-outXXXXXX", err_t[] = "/tmp/zvsetup-errXXXXXX";
  int out_fd = mkstemp(out_t), err_fd = mkstemp(err_t);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    setenv("DOS_CLOCK", kClockStart, 1);
    std::vector<char*> a = {const_cast<char*>(program.c_str())};
    for (auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  SetupRun r;
  int st = 0;
  waitpid(pid, &st, 0);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(out_t);
  r.err = read_file(err_t);
  close(out_fd);
  close(err_fd);
  unlink(out_t);
  unlink(err_t);
  return r;
}

std::vector<std::string> names_args(const std::string& dir, const std::string& host = "generic") {
  return {"--host", host, "--board", "The Code Cellar BBS", "--sysop", "Dana Reyes", "--games", "5", dir};
}

// The door's command line in the printed Mystic entry (a DOOR32.SYS door, --dir for its
// directory), the drop file's placeholder in it.
const char* kMysticDrop = "/mystic/temp1/door32.sys";
std::string mystic_command(const std::string& out) {
  size_t p = out.find("Data:     ");
  if (p == std::string::npos) return "";
  p += 10;
  return out.substr(p, out.find('\n', p) - p);
}

// The guide's blocks for host KIND, its paths taken to DIR and DOOR, as the set-up prints them.
std::vector<std::string> guide_blocks(const std::string& kind, const std::string& dir, const std::string& door) {
  std::vector<std::string> blocks;
  std::string guide = read_file(source_dir() + "/docs/sysop.md");
  const std::string marker = "<!-- install_test: host-" + kind;
  for (size_t p = guide.find(marker); p != std::string::npos; p = guide.find(marker, p + 1)) {
    char after = guide[p + marker.size()];
    if (after != '-' && after != ' ') continue;
    size_t b = guide.find('\n', p) + 1, e = b;
    while (guide.compare(e, 4, "    ") == 0) e = guide.find('\n', e) + 1;
    std::string block = guide.substr(b, e - b);
    for (auto [from, to] : {std::pair<std::string, std::string>{"/usr/local/bin/zorvane", door}, {"/srv/zorvane", dir}})
      for (size_t q = block.find(from); q != std::string::npos; q = block.find(from, q + to.size()))
        block.replace(q, from.size(), to);
    blocks.push_back(block);
  }
  return blocks;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// A DOOR32.SYS host's call: the socket handed over on descriptor 3, the printed command run
// through /bin/sh as the host runs it, under account UID (or this one when -1).
struct HostCall {
  NodeDir host;
  Process door;
  int caller_fd = -1;
  HostCall(const std::string& command_with_placeholder, uid_t uid = uid_t(-1)) {
    host.write("door32.sys", "2\n3\n38400\nExample BBS 1.0\n7\nKim Parker\nKimmy\n100\n58\n1\n1\n");
    chmod(host.path.c_str(), 0755);
    chmod(host.file("door32.sys").c_str(), 0644);
    std::string command = command_with_placeholder;
    replace_all(command, kMysticDrop, host.file("door32.sys"));
    auto [door_fd, cfd] = socket_pair();
    caller_fd = cfd;
    std::map<std::string, std::string> env = {{"DOS_CLOCK", kClockStart}};
    if (uid == uid_t(-1)) {
      door.start({"/bin/sh", "-c", command}, env, "/", door_fd);
    } else {
      // setpriv drops to the account before the host's command runs, as a host that runs doors
      // under their own account does.
      door.start({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                  "--clear-groups", "/bin/sh", "-c", command},
                 env, "/", door_fd);
    }
    close(door_fd);
  }
};

// Level 4 to the end, found by the solver; the score the game showed.
int play_level_4(Caller& c) {
  c.send("4");
  Replay board;
  EXPECT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, 14) == U'\u2584'; });
  })) << c.screen();
  Solver solver(4);
  auto digit = [](char32_t ch) { return ch >= U'0' && ch <= U'9'; };
  for (int row = 6; row <= 14; ++row) {
    std::string g = solver.next_guess();
    c.send(g);
    if (!wait_until(c, [&] {
          return board.advance_until(c.raw(), [&] { return digit(board.cell(56, row)) && digit(board.cell(35, row)); });
        })) {
      ADD_FAILURE() << "row " << row << "\n" << c.screen();
      return -1;
    }
    Counts got{board.number_at(35, row), board.number_at(56, row)};
    if (got.positions == 4) break;
    solver.feedback(g, got);
  }
  EXPECT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 11) == U"Press a key"; })) << c.screen();
  return number_at(c, 13, 3);
}

// From the title through one game to the logoff, the board's name from the set-up; the score.
int whole_game(HostCall& call, const std::string& board) {
  Caller c(call.caller_fd);
  EXPECT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  c.send(" ");
  EXPECT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  int score = play_level_4(c);
  c.send(" ");
  EXPECT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("Q");
  EXPECT_TRUE(c.wait_for("Returning you to " + board, kWait)) << c.screen();
  EXPECT_TRUE(c.wait_closed(kWait));
  EXPECT_EQ(call.door.wait(kWait), 0);
  return score;
}

std::string crlf(const std::vector<std::string>& lines) { return crlf_lines(lines); }

}  // namespace

// Every file the door needs, in the game's own formats; a whole game through the printed
// entry; a second run keeps the players and the date and takes the new names.
TEST(Setup, AGameDirectoryTheDoorRunsInAtOnceAndASecondRunKeepsTheScores) {
  NodeDir base;
  std::string dir = base.path + "/bbs/doors/zorvane";  // parents made too
  SetupRun r = run_setup(names_args(dir, "mystic"));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir + "/Zorvane.Cfg"),
            crlf({"Zorvane configuration", "The Code Cellar BBS", "Dana Reyes", "ZORVANE.BLT", "5"}));
  EXPECT_EQ(read_file(dir + "/Zorvane.dte"), crlf({"26", "12", "22"}));
  // The player file is zvreset's, byte for byte.
  NodeDir reset;
  Process z;
  z.start({zvreset_bin()}, {}, reset.path);
  ASSERT_EQ(z.wait(kWait), 0);
  EXPECT_EQ(read_file(dir + "/Zorvane.ply"), reset.read("Zorvane.ply"));
  std::string blt = read_file(dir + "/ZORVANE.BLT");
  EXPECT_NE(blt.find("as of 12-22-26"), std::string::npos) << blt;
  EXPECT_NE(blt.find("1.  NOBODY YET......................0\r\n"), std::string::npos) << blt;
  EXPECT_TRUE(std::filesystem::exists(dir + "/Zorvane.lck"));
  EXPECT_EQ(read_file(dir + "/DOOR.CFG"), read_file(source_dir() + "/sample/hosts/mystic/DOOR.CFG"));
  EXPECT_NE(r.out.find("Game directory " + dir + ":\n"), std::string::npos) << r.out;

  std::string command = mystic_command(r.out);
  EXPECT_EQ(command, zorvane_bin() + " --dir=" + dir + " DOOR.CFG " + kMysticDrop) << r.out;
  int score;
  {
    HostCall call(command);
    score = whole_game(call, "The Code Cellar BBS");
  }
  std::string ply = read_file(dir + "/Zorvane.ply");
  std::string entry = "KIMMY\r\n" + std::to_string(score) + "\r\n1\r\n";
  EXPECT_EQ(ply.substr(0, entry.size()), entry) << ply;

  // Again, with other names and games a day: the players and the date stay.
  std::string dte = read_file(dir + "/Zorvane.dte");
  SetupRun again = run_setup({"--board", "Night Owl BBS", "--sysop", "Pat Morgan", "--games", "12", dir});
  ASSERT_EQ(again.rc, 0) << again.err;
  EXPECT_EQ(read_file(dir + "/Zorvane.ply"), ply);
  EXPECT_EQ(read_file(dir + "/Zorvane.dte"), dte);
  EXPECT_EQ(read_file(dir + "/Zorvane.Cfg"),
            crlf({"Zorvane configuration", "Night Owl BBS", "Pat Morgan", "ZORVANE.BLT", "12"}));
  EXPECT_NE(read_file(dir + "/ZORVANE.BLT").find("1.  KIMMY"), std::string::npos);
  std::string cfg = read_file(dir + "/DOOR.CFG");
  EXPECT_NE(cfg.find("BOARD = Night Owl BBS\r\n"), std::string::npos) << cfg;
  // Without names, and no terminal to ask at, the directory's own are kept.
  ASSERT_EQ(run_setup({dir}).rc, 0);
  EXPECT_NE(read_file(dir + "/Zorvane.Cfg").find("Night Owl BBS"), std::string::npos);
  // A DOOR.CFG the sysop wrote is left as it is.
  std::string mine = "INTERRUPT DRIVEN\r\nmy own settings\r\nNAME = REAL\r\n";
  std::filesystem::remove(dir + "/DOOR.CFG");
  NodeDir d;
  d.write("DOOR.CFG", mine);
  std::filesystem::copy_file(d.file("DOOR.CFG"), dir + "/DOOR.CFG");
  SetupRun kept = run_setup(names_args(dir, "wwiv"));
  ASSERT_EQ(kept.rc, 0);
  EXPECT_EQ(read_file(dir + "/DOOR.CFG"), mine);
  EXPECT_NE(kept.out.find("DOOR.CFG   kept"), std::string::npos) << kept.out;
}

// Each host's DOOR.CFG is the sample's for that kind, and its entry every block the guide
// gives for that host (the ones the hosts' tests run), with this directory and this door.
TEST(Setup, EachHostGetsItsDoorConfigAndTheGuidesEntries) {
  for (const char* host : {"synchronet", "enigma", "wwiv", "mystic", "generic"}) {
    NodeDir base;
    SetupRun r = run_setup(names_args(base.path, host));
    ASSERT_EQ(r.rc, 0) << host << ": " << r.err;
    EXPECT_EQ(base.read("DOOR.CFG"), read_file(source_dir() + "/sample/hosts/" + host + "/DOOR.CFG")) << host;
    std::vector<std::string> blocks = guide_blocks(host, base.path, zorvane_bin());
    EXPECT_FALSE(blocks.empty()) << host;
    for (const std::string& b : blocks) EXPECT_NE(r.out.find(b), std::string::npos) << host << ": not printed:\n" << b << "\n" << r.out;
    if (std::string(host) == "wwiv") {
      // A command line longer than WWIV's editor keeps is pointed out.
      size_t longest = 0;
      for (size_t b = r.out.find("Filename:   "); b != std::string::npos; b = r.out.find("Filename:   ", b + 1))
        longest = std::max(longest, r.out.find('\n', b) - (b + 12));
      EXPECT_EQ(r.out.find("WWIV keeps 78") != std::string::npos, longest > 78) << r.out;
    }
    EXPECT_EQ(r.out.find("/srv/zorvane"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/usr/local/bin"), std::string::npos) << r.out;
  }
}

// The board's account sets the directory up and keeps it; the door runs under another account
// that may write the game's files but make none in the directory: a whole game, every file
// written in place.
TEST(Setup, TheDoorUnderAnotherAccountInADirectoryItMayNotWrite) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  NodeDir base;
  chmod(base.path.c_str(), 0755);
  // The programs where the other account may run them (the build tree may be in root's home):
  // the set-up's entry names the door beside it.
  std::filesystem::create_directory(base.path + "/bin");
  for (const std::string& p : {zorvane_bin(), setup_bin()})
    std::filesystem::copy_file(p, base.path + "/bin/" + p.substr(p.rfind('/') + 1));
  chmod((base.path + "/bin").c_str(), 0755);
  std::string dir = base.path + "/zorvane";
  SetupRun r = run_setup(names_args(dir, "mystic"), base.path + "/bin/zorvane-setup");
  ASSERT_EQ(r.rc, 0) << r.err;
  chmod(dir.c_str(), 0755);
  for (auto& e : std::filesystem::directory_iterator(dir)) chmod(e.path().c_str(), 0666);
  {
    HostCall call(mystic_command(r.out), 65534);
    whole_game(call, "The Code Cellar BBS");
  }
  EXPECT_EQ(read_file(dir + "/Zorvane.ply").substr(0, 7), "KIMMY\r\n");
  EXPECT_NE(read_file(dir + "/ZORVANE.BLT").find("1.  KIMMY"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/$door.err")) << read_file(dir + "/$door.err");
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st;
    stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u) << e.path();  // written in place, the owner kept
  }
  // Without the set-up's bulletin the door cannot make it there: it stops before the game and
  // names the file.
  std::filesystem::remove(dir + "/ZORVANE.BLT");
  std::string err = base.path + "/door.err";
  base.write("door.err", "");
  chmod(err.c_str(), 0666);
  HostCall call(mystic_command(r.out) + " 2>" + err, 65534);
  Caller c(call.caller_fd);
  // The caller is told, and hangs up rather than sit out the door's wait.
  EXPECT_TRUE(c.wait_for("Fatal Error", kWait)) << c.screen();
  EXPECT_EQ(c.screen().find("Your Choice"), std::string::npos) << c.screen();
  c.hang_up();
  EXPECT_EQ(call.door.wait(2 * kWait), 99);
  EXPECT_NE(read_file(err).find("Can't write ZORVANE.BLT: " + dir + "/ZORVANE.BLT does not exist"), std::string::npos)
      << read_file(err);
  EXPECT_EQ(read_file(dir + "/Zorvane.ply").substr(0, 7), "KIMMY\r\n");
}

// At a terminal the tool asks for what was not given, the directory's values as defaults.
TEST(Setup, AsksAtATerminalForWhatWasNotGiven) {
  NodeDir base;
  auto ask = [&](const std::vector<std::string>& answers, const std::vector<std::string>& args) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      setenv("DOS_CLOCK", kClockStart, 1);
      static std::string bin = setup_bin();
      std::vector<char*> a = {const_cast<char*>(bin.c_str())};
      for (auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    Caller c(master);
    int asked = 0;
    for (const std::string& answer : answers) {
      ++asked;
      EXPECT_TRUE(wait_until(c, [&] { return count_raw(c, ": ") >= asked; })) << c.raw();
      c.send(answer + "\r");
    }
    c.wait_closed(kWait);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.raw();
    return c.raw();
  };
  std::string first = ask({"", "Night Owl BBS", "Pat Morgan", "abc", "7"}, {"--host", "wwiv", base.path});
  EXPECT_NE(first.find("that name is empty"), std::string::npos) << first;
  EXPECT_NE(first.find("a number from 1 to 999"), std::string::npos) << first;
  EXPECT_EQ(base.read("Zorvane.Cfg"), crlf({"Zorvane configuration", "Night Owl BBS", "Pat Morgan", "ZORVANE.BLT", "7"}));
  // Again: the names shown are the directory's; empty answers keep them, --games is given.
  std::string second = ask({"", ""}, {"--games", "9", base.path});
  EXPECT_NE(second.find("The board's name [Night Owl BBS]: "), std::string::npos) << second;
  EXPECT_NE(second.find("The sysop's name [Pat Morgan]: "), std::string::npos) << second;
  EXPECT_EQ(base.read("Zorvane.Cfg"), crlf({"Zorvane configuration", "Night Owl BBS", "Pat Morgan", "ZORVANE.BLT", "9"}));
}

// Refusals: a clear line on standard error, exit 2, and no game file written.
TEST(Setup, BadOptionsAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--host", "pcboard", "D"}, "unknown host kind \"pcboard\": synchronet, enigma, wwiv, mystic or generic"},
      {{"--games", "0", "--board", "B", "--sysop", "S", "D"}, "--games takes a number from 1 to 999, not \"0\""},
      {{"--games", "5x", "--board", "B", "--sysop", "S", "D"}, "--games takes a number from 1 to 999"},
      {{"--board", "", "--sysop", "S", "--games", "5", "D"}, "the board's name is empty"},
      {{"--board", std::string(61, 'B'), "--sysop", "S", "--games", "5", "D"}, "the board's name is longer than 60 characters"},
      {{"--board", "Caf\xc3\xa9", "--sysop", "S", "--games", "5", "D"}, "the board's name holds a character other than printable ASCII"},
      {{"--sysop", "S", "--games", "5", "D"}, "no terminal to ask at: give --board"},
      {{"--board", "B", "D"}, "no terminal to ask at: give --sysop, --games"},
      {{"--frobnicate", "D"}, "unknown option --frobnicate"},
      {{"--board"}, "--board needs a value"},
      {{"D", "E"}, "one game directory only, not also E"},
      {{"--board", "B", "--sysop", "S", "--games", "5", "D/my bbs"}, " holds a character a host's command line would take apart"},
      {{"--board", "B", "--sysop", "S", "--games", "5", "D/x;rm"}, " holds a character a host's command line would take apart"},
      {{}, "no game directory given"},
  };
  for (const Case& c : cases) {
    NodeDir base;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.rfind("D", 0) == 0 ? base.path + "/g" + a.substr(1) : a);
    SetupRun r = run_setup(args);
    EXPECT_EQ(r.rc, 2) << c.says;
    EXPECT_NE(r.err.find(c.says[0] == ' ' ? c.says : "zorvane-setup: " + c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(base.path + "/g")) << c.says;
  }
}
