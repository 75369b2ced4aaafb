// The door started by today's hosts from their drop files (through /bin/sh -c, the drop file's
// path or directory substituted; at the end, each host entry of docs/sysop.md as that host
// runs it): a whole game each, the caller's screen, the player file and the bulletin, and the
// host's files left exactly as they were. Then the bad drop files, each with its one clear line
// and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"
#include "tests/e2e/solver.h"

using namespace e2e;

namespace {

std::string lf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// Upper-case ASCII of a CP437 text (names are compared without regard to case).
std::string upper_cp437(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return s;
}

std::string host_file(const std::string& host, const std::string& name) {
  return read_file(source_dir() + "/tests/door/fixtures/" + host + "/" + name);
}
std::string wwiv(const std::string& name) { return host_file("wwiv-5.9", name); }

// A host's side: its temporary node directory with the drop files and a user base of its own;
// each file's bytes and time stamps, and the directory's, are kept to compare with afterwards.
struct HostDir {
  NodeDir dir;
  struct Seen {
    std::string bytes;
    int64_t mtime_ns, ctime_ns;
  };
  std::map<std::string, Seen> before;
  int64_t dir_mtime_ns = 0;

  static int64_t ns(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
  std::map<std::string, Seen> look() const {
    std::map<std::string, Seen> m;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) {
      struct stat st;
      stat(e.path().c_str(), &st);
      m[e.path().filename().string()] = {read_file(e.path().string()), ns(st.st_mtim), ns(st.st_ctim)};
    }
    return m;
  }
  // Call once every file is in place; AGES: files the last door left, seconds old.
  void keep(const std::map<std::string, int>& ages = {}) {
    dir.write("user.lst", std::string("\x01\x02host user base\x00\xff", 19));
    // The host's files are read-only to the door, as a host that runs it under another account
    // would leave them; time stamps a little in the past (as a host writes them just before it
    // starts the door), so a rewrite could not hide in them.
    for (auto& e : std::filesystem::directory_iterator(dir.path)) {
      chmod(e.path().c_str(), 0444);
      auto old = ages.find(e.path().filename().string());
      time_t at = time(nullptr) - (old == ages.end() ? 10 : old->second);
      struct timespec t[2] = {{at, 0}, {at, 0}};
      utimensat(AT_FDCWD, e.path().c_str(), t, 0);
    }
    before = look();
    struct stat st;
    stat(dir.path.c_str(), &st);
    dir_mtime_ns = ns(st.st_mtim);
  }
  void check_untouched() const {
    auto now = look();
    ASSERT_EQ(now.size(), before.size());
    for (auto& [name, seen] : before) {
      ASSERT_TRUE(now.count(name)) << name;
      EXPECT_EQ(now.at(name).bytes, seen.bytes) << name;
      EXPECT_EQ(now.at(name).mtime_ns, seen.mtime_ns) << name;
      EXPECT_EQ(now.at(name).ctime_ns, seen.ctime_ns) << name;
    }
    struct stat st;
    stat(dir.path.c_str(), &st);
    EXPECT_EQ(ns(st.st_mtim), dir_mtime_ns);
  }
};

// The door's own directory: the game's files and the door configuration.
struct GameDir {
  NodeDir dir;
  explicit GameDir(const std::string& door_cfg = "INTERRUPT DRIVEN\r\n") {
    for (const char* f : {"Zorvane.Cfg", "Zorvane.ply"}) dir.write(f, GameNode::read_sample(f));
    dir.write("Zorvane.dte", crlf_lines({"26", "12", "22"}));  // no daily reset today
    dir.write("DOOR.CFG", door_cfg);
  }
};

// The door run as a host runs it: /bin/sh -c COMMAND, descriptors placed where the host puts
// them (FDS: host's descriptor -> number in the door), standard I/O on STDIO_FD (else
// /dev/null), standard error into ERR_PATH.
void start_shell(Process& p, const std::string& command, const std::map<std::string, std::string>& env,
                 const std::vector<std::pair<int, int>>& fds, int stdio_fd, const std::string& err_path) {
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "DOS_CONSOLE=none",
                                   std::string("DOS_CLOCK=") + kClockStart};
  for (const char* keep : {"HOME", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
  for (auto& [k, v] : env) envs.push_back(k + "=" + v);
  p.pid = fork();
  if (p.pid == 0) {
    // Out of the way first, so that no placement overwrites a descriptor still to be placed.
    std::vector<std::pair<int, int>> moved;
    for (size_t i = 0; i < fds.size(); ++i) moved.push_back({fcntl(fds[i].first, F_DUPFD_CLOEXEC, 100), fds[i].second});
    int devnull = open("/dev/null", O_RDWR);
    dup2(stdio_fd >= 0 ? stdio_fd : devnull, 0);
    dup2(stdio_fd >= 0 ? stdio_fd : devnull, 1);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    for (auto& [from, to] : moved) dup2(from, to);  // dup2 leaves the copy inheritable
    setsid();
    std::vector<char*> e = exec_strings(envs);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    execve(argv[0], const_cast<char**>(argv), e.data());
    _exit(127);
  }
}

std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }

// A host's door command: "cd DOORDIR && [LINE] exec zorvane DOOR.CFG DROPFILE", the host's
// path to the drop file (or its directory) substituted for DROPFILE.
std::string door_command(const GameDir& g, const std::string& drop_arg, const std::string& line = "") {
  return "cd " + sh_quoted(g.dir.path) + " && " + (line.empty() ? "" : line + " ") + "exec " +
         sh_quoted(zorvane_bin()) + " DOOR.CFG " + sh_quoted(drop_arg);
}

// ------------------------------------------------------------------ one whole game

const char32_t kBlock = U'\u2584';
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Level 4: guesses in columns 6, 10, 14, 18 of rows 6..14, the counts at 35 and 56.
struct Result {
  bool won = false;
  int score = -1;
  int minutes = -1;  // the time left the status block showed with the board
};

Result play_level_4(Caller& c) {
  Result r;
  c.send("4");
  Replay board;
  EXPECT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, 14) == kBlock; });
  })) << c.screen();
  EXPECT_TRUE(wait_until(c, [&] { return number_at(c, 78, 1) >= 0; })) << c.screen();
  r.minutes = number_at(c, 13, 1);
  Solver solver(4);
  for (int row = 6; row <= 14; ++row) {
    std::string g = solver.next_guess();
    c.send(g);
    auto counted = [&] { return is_digit(board.cell(56, row)) && is_digit(board.cell(35, row)); };
    if (!wait_until(c, [&] { return board.advance_until(c.raw(), counted); })) {
      ADD_FAILURE() << "row " << row << "\n" << c.screen();
      return r;
    }
    std::string shown;
    for (int k = 0; k < 4; ++k) shown += char(board.cell(7 + 4 * k, row));
    EXPECT_EQ(shown, g);
    Counts got{board.number_at(35, row), board.number_at(56, row)};
    if (got.positions == 4) {
      r.won = true;
      break;
    }
    solver.feedback(g, got);
  }
  EXPECT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 11) == U"Press a key"; })) << c.screen();
  r.score = number_at(c, 13, 3);
  return r;
}

// The board and sysop the texts name: the sample game configuration's where the drop file and
// DOOR.CFG name none.
struct Names {
  std::string board = "The Code Cellar BBS", sysop = "Dana Reyes";
};

// From the first screen through one won game to the logoff; the door ends with 0. REAL_CLOCK:
// the door runs on the host's clock, so a minute may turn between its start and the board.
void whole_game(Caller& c, Process& door, const GameDir& g, const std::string& name, const std::string& first,
                int minutes, const Names& names = {}, bool real_clock = false) {
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  // The opening lines, gone from the screen by now.
  EXPECT_NE(c.raw().find("This door is brought to you by your SysOp, " + names.sysop), std::string::npos);
  EXPECT_NE(c.raw().find("and " + names.board), std::string::npos);
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  Result r = play_level_4(c);
  ASSERT_TRUE(r.won) << c.screen();
  if (real_clock && r.minutes == minutes - 1) r.minutes = minutes;
  EXPECT_EQ(r.minutes, minutes);
  std::string upper_first = first;
  for (char& ch : upper_first) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(c.screen().find("CONGRATULATIONS, " + upper_first + "!!!"), std::string::npos) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("Q");
  EXPECT_TRUE(c.wait_for("Returning you to " + names.board, kWait)) << c.screen();
  EXPECT_TRUE(c.wait_closed(kWait));
  EXPECT_EQ(door.wait(kWait), 0);
  // The caller's entry, under the name the door took, with the game counted.
  std::string ply = g.dir.read("Zorvane.ply");
  std::string entry = name + "\r\n" + std::to_string(r.score) + "\r\n1\r\n";
  std::string ply_upper = ply, entry_upper = entry;
  for (std::string* s : {&ply_upper, &entry_upper})
    for (char& ch : *s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(ply_upper.find(entry_upper), std::string::npos) << ply;
  std::string blt;
  for (auto& e : std::filesystem::directory_iterator(g.dir.path))
    if (strcasecmp(e.path().filename().c_str(), "ZORVANE.BLT") == 0) blt = read_file(e.path().string());
  std::string listed = std::string(name.size() <= 32 ? 32 - name.size() : 0, '.') + std::to_string(r.score);
  EXPECT_NE(upper_cp437(blt).find(upper_cp437(name) + listed), std::string::npos) << blt;
  // Nothing but the game's own files (the player file's lock among them): no drop file, user
  // record or caller log.
  for (auto& e : std::filesystem::directory_iterator(g.dir.path)) {
    std::string f = e.path().filename().string();
    EXPECT_TRUE(f == "Zorvane.Cfg" || f == "Zorvane.ply" || f == "Zorvane.dte" || f == "DOOR.CFG" || f == "Zorvane.lck" ||
                strcasecmp(f.c_str(), "ZORVANE.BLT") == 0)
        << "written: " << f;
  }
}

}  // namespace


// ------------------------------------------------------------------ the host styles

// A DOOR32.SYS host that hands the socket over: comm type 2, the socket on descriptor 5, the
// host's listening socket and a lock file leaking in on 3 and 4; telnet commands still arrive,
// and are answered, but the door offers nothing of its own.
TEST(Hosts, Door32SysWithTheSocketHandedOver) {
  HostDir host;
  host.dir.write("door32.sys", lf_lines({"2", "5", "38400", "ExampleBBS 1.0", "7", "Kim Parker", "Kimmy",
                                         "100", "58", "1", "1"}));
  host.keep();
  GameDir g;
  auto [door_fd, caller_fd] = socket_pair();
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int lock = open(host.dir.file("user.lst").c_str(), O_RDONLY | O_CLOEXEC);
  Caller c(caller_fd);
  Process door;
  std::string err = g.dir.path + "/../door32.err";
  start_shell(door, door_command(g, host.dir.file("door32.sys")), {}, {{listener, 3}, {lock, 4}, {door_fd, 5}},
              -1, err);
  close(door_fd);
  // A telnet client's own negotiation: DO SGA is agreed to, WILL TERMINAL-TYPE refused.
  c.send("\xff\xfd\x03\xff\xfb\x18");
  ASSERT_TRUE(c.wait_for("\xff\xfb\x03\xff\xfe\x18", kWait, true)) << c.screen();
  whole_game(c, door, g, "Kimmy", "Kimmy", 58);
  EXPECT_EQ(c.raw().find("\xff\xfb\x01"), std::string::npos);  // no WILL ECHO of its own
  close(listener);
  close(lock);
  host.check_untouched();
  EXPECT_EQ(read_file(err), "");
  unlink(err.c_str());
}

// A host that puts the caller on standard I/O and substitutes the node directory: DOOR.SYS
// says COM1 and nothing sets DOS_COM1.
TEST(Hosts, DoorSysOnStandardIO) {
  HostDir host;
  std::string doorsys = wwiv("door.sys");
  host.dir.write("DOOR.SYS", doorsys);
  host.keep();
  GameDir g("INTERRUPT DRIVEN\r\nNAME = REAL\r\n");
  auto [door_fd, caller_fd] = socket_pair();
  Caller c(caller_fd);
  Process door;
  std::string err = g.dir.path + "/../doorsys.err";
  start_shell(door, door_command(g, host.dir.path), {}, {}, door_fd, err);
  close(door_fd);
  whole_game(c, door, g, "Test Caller", "Test", 99, {"The Code Cellar BBS", "The New Sysop"});
  host.check_untouched();
  EXPECT_EQ(read_file(err), "");
  unlink(err.c_str());
}

// A DORINFO1.DEF host with the line set by the sysop: DOS_COM1 names the socket.
TEST(Hosts, DorinfoOnASocketLine) {
  HostDir host;
  host.dir.write("DORINFO1.DEF", crlf_lines({"The Code Cellar", "PAT", "MORGAN", "COM1", "38400 BAUD,N,8,1", "0",
                                             "KIM", "PARKER", "Springfield", "1", "30", "45", "-1"}));
  host.keep();
  GameDir g;
  auto [door_fd, caller_fd] = socket_pair();
  Caller c(caller_fd);
  Process door;
  std::string err = g.dir.path + "/../dorinfo.err";
  start_shell(door, door_command(g, host.dir.file("DORINFO1.DEF"), "DOS_COM1=fd:3,telnet"), {},
              {{door_fd, 3}}, -1, err);
  close(door_fd);
  whole_game(c, door, g, "KIM PARKER", "KIM", 45, {"The Code Cellar", "PAT MORGAN"});
  host.check_untouched();
  EXPECT_EQ(read_file(err), "");
  unlink(err.c_str());
}

// The real host's node directory as it stands (every format at once, a 144-byte PCBOARD.SYS
// among them): the door runs from each of its three drop files, named by path.
class RealHost : public ::testing::TestWithParam<const char*> {};

TEST_P(RealHost, AWholeGameFromItsDropFile) {
  const std::string file = GetParam();
  HostDir host;
  for (const char* f : {"callinfo.bbs", "chain.txt", "door.sys", "door32.sys", "dorinfo1.def", "pcboard.sys"})
    host.dir.write(f, wwiv(f));
  host.keep();
  GameDir g;
  auto [door_fd, caller_fd] = socket_pair();
  Caller c(caller_fd);
  Process door;
  std::string err = g.dir.path + "/../" + file + ".err";
  if (file == "door32.sys") {
    // Comm type 0 for a telnet caller, the socket really open on 4, the time left in seconds.
    start_shell(door, door_command(g, host.dir.file(file)), {}, {{door_fd, 4}}, -1, err);
  } else if (file == "door.sys") {
    // COM1, and the sysop's line setting naming the socket the host passes.
    start_shell(door, door_command(g, host.dir.file(file), "DOS_COM1=fd:4,telnet"), {}, {{door_fd, 4}}, -1, err);
  } else {
    // COM1 and nothing set: the caller on standard I/O.
    start_shell(door, door_command(g, host.dir.file(file)), {}, {}, door_fd, err);
  }
  close(door_fd);
  // DOOR32.SYS and DOOR.SYS give the handle, taken by default; DORINFO1.DEF has only it. The
  // time left is 99 minutes in each (DOOR32.SYS says 5940 seconds).
  // DORINFO1.DEF names the board and its sysop, DOOR.SYS the sysop.
  Names names;
  if (file != "door32.sys") names.sysop = "The New Sysop";
  if (file == "dorinfo1.def") names.board = "My WWIV BBS";
  whole_game(c, door, g, "TEST USER", "TEST", 99, names);
  host.check_untouched();
  EXPECT_EQ(read_file(err), "");
  unlink(err.c_str());
}

INSTANTIATE_TEST_SUITE_P(Wwiv59, RealHost, ::testing::Values("door32.sys", "door.sys", "dorinfo1.def"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// ------------------------------------------------------------------ bad drop files

TEST(Hosts, BadDropFilesEndAtOnceWithOneClearLine) {
  const std::vector<std::string> door32 = {"2", "3", "38400", "ExampleBBS 1.0", "7", "Kim Parker", "Kimmy",
                                           "100", "58", "1", "1"};
  auto with = [&](size_t line, const std::string& v) {
    std::vector<std::string> l = door32;
    l[line - 1] = v;
    return lf_lines(l);
  };
  struct Case {
    const char* name;      // the drop file's name in the host directory
    std::string bytes;     // nothing written when null
    bool present;
    std::string says;      // the line on standard error, after "Error: invalid drop file PATH: "
    std::string cfg = "INTERRUPT DRIVEN\r\n";
  };
  std::vector<Case> cases = {
      {"door32.sys", "", false, "No such file or directory"},
      {"door32.sys", "", true, "the file is empty"},
      {"door32.sys", lf_lines({"2", "3", "38400"}), true, "the file is short: 3 lines, DOOR32.SYS has at least 11"},
      {"DOOR.SYS", wwiv("pcboard.sys"), true, "the file is binary, not a text drop file"},
      {"door32.sys", with(8, "ten"), true, "line 8 (security level) is not a number: (3 characters, not shown)"},
      {"door32.sys", with(9, "0"), true, "line 9 (time left) gives no time left: 0"},
      // A handle that is not open, and standard input no line either.
      {"door32.sys", with(2, "9"), true,
       ": line 2 (comm handle) 9 is not an open descriptor and standard input is no line (a pty, socket or pipe): "
       "give the line with --line=LINE (or DOS_COM1)"},
      {"dorinfo1.def", wwiv("dorinfo1.def").replace(wwiv("dorinfo1.def").find("\r\n99\r\n"), 6, "\r\n-3\r\n"), true,
       "line 12 (time left) gives no time left: -3"},
      // Names of control bytes only: blanks, so no name.
      {"door32.sys", lf_lines({"2", "3", "38400", "ExampleBBS 1.0", "7", "\x1b\x07", "\x01", "100", "58", "1", "1"}),
       true, "no caller's name in it"},
      {"door32.sys", lf_lines(door32), true, "", "INTERRUPT DRIVEN\r\nNAME = HANDLE\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.says.empty() ? k.cfg : k.says);
    HostDir host;
    if (k.present) host.dir.write(k.name, k.bytes);
    host.keep();
    GameDir g(k.cfg);
    auto game_before = std::map<std::string, std::string>();
    for (auto& e : std::filesystem::directory_iterator(g.dir.path))
      game_before[e.path().filename().string()] = read_file(e.path().string());
    auto [door_fd, caller_fd] = socket_pair();
    Process door;
    std::string err = g.dir.path + "/../bad.err";
    std::string path = host.dir.file(k.name);
    start_shell(door, door_command(g, path), {}, {{door_fd, 3}}, -1, err);
    close(door_fd);
    // At once: no pause for a sysop who is not there.
    EXPECT_EQ(door.wait(5000), 99);
    std::string want = k.says.empty() ? "Error: door configuration DOOR.CFG line 2: NAME must be REAL or ALIAS, not \"HANDLE\""
                       : k.says[0] == ':' ? "Error: " + path + k.says
                                          : "Error: invalid drop file " + path + ": " + k.says;
    EXPECT_EQ(read_file(err), want + "\n");
    // The error record, and nothing else of the door's or the host's changed.
    std::string rec = g.dir.read("$door.err");
    EXPECT_NE(rec.find("Velkit 3.1 of 10-08-89\r\n " + want + "\r\n"), std::string::npos) << rec;
    for (auto& e : std::filesystem::directory_iterator(g.dir.path)) {
      std::string f = e.path().filename().string();
      if (f == "$door.err") continue;
      EXPECT_EQ(read_file(e.path().string()), game_before[f]) << f;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(g.dir.path), {}), long(game_before.size()) + 1);
    host.check_untouched();
    // The caller saw nothing: no screen, no telnet.
    char b;
    EXPECT_EQ(recv(caller_fd, &b, 1, MSG_DONTWAIT), 0);
    close(caller_fd);
    unlink(err.c_str());
  }
}

// The door under an ordinary account, the host's files its owner's and read-only: the caller log
// goes where CALLER_LOG names it, a caller who hangs up is logged off there, and the host's
// files stay as they were.
TEST(Hosts, CallerLogWhereTheSysopNamesItUnderAnOrdinaryAccount) {
  HostDir host;
  host.dir.write("door32.sys", lf_lines({"2", "3", "38400", "ExampleBBS 1.0", "7", "Kim Parker", "Kimmy",
                                         "100", "58", "1", "3"}));
  host.keep();
  chmod(host.dir.path.c_str(), 0755);
  NodeDir logs;
  GameDir g("INTERRUPT DRIVEN\r\nCALLER_LOG = " + logs.path + "/CALLER\r\n");
  std::string as_user;
  if (getuid() == 0) {
    for (const std::string& d : {g.dir.path, logs.path}) {
      EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0);
      for (auto& e : std::filesystem::directory_iterator(d)) EXPECT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  auto [door_fd, caller_fd] = socket_pair();
  Caller c(caller_fd);
  Process door;
  std::string err = logs.path + "/../hangup.err";
  std::string cmd = "cd " + sh_quoted(g.dir.path) + " && exec " + as_user + " " + sh_quoted(zorvane_bin()) +
                    " DOOR.CFG " + sh_quoted(host.dir.file("door32.sys"));
  start_shell(door, cmd, {}, {{door_fd, 3}}, -1, err);
  close(door_fd);
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen() << read_file(err);
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.hang_up();
  EXPECT_EQ(door.wait(kWait), 0);
  auto log = log_records(read_file(logs.path + "/CALLER"));
  auto has = [&](const std::string& text) {
    for (auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("Carrier Lost")) << read_file(logs.path + "/CALLER");
  EXPECT_TRUE(has("12-22-26 (14:00)  Kimmy Off Abnormally") || has("12-22-26 (14:00) Kimmy Off Abnormally"))
      << read_file(logs.path + "/CALLER");
  host.check_untouched();
  EXPECT_EQ(read_file(err), "");
  unlink(err.c_str());
}

// ------------------------------------------------------------------ the hosts as they are

namespace {

// The guide's block under "<!-- install_test: NAME -->", its lines without their indentation.
std::vector<std::string> guide_block(const std::string& name) {
  std::string guide = read_file(source_dir() + "/docs/sysop.md");
  std::vector<std::string> out;
  size_t at = guide.find("<!-- install_test: " + name + " -->\n");
  EXPECT_NE(at, std::string::npos) << "docs/sysop.md has no block " << name;
  if (at == std::string::npos) return out;
  size_t p = guide.find('\n', at) + 1;
  while (p < guide.size() && guide.compare(p, 4, "    ") == 0) {
    size_t e = guide.find('\n', p);
    out.push_back(guide.substr(p + 4, e - p - 4));
    p = e + 1;
  }
  EXPECT_FALSE(out.empty()) << name;
  return out;
}

// "Field name    value" of an SCFG- or chain-style block; "Field:  value" too.
std::string field(const std::vector<std::string>& block, const std::string& name) {
  for (const std::string& l : block)
    if (l.compare(0, name.size(), name) == 0 && l.size() > name.size() &&
        (l[name.size()] == ' ' || l[name.size()] == ':')) {
      size_t v = l.find_first_not_of(" :", name.size());
      return v == std::string::npos ? "" : l.substr(v);
    }
  ADD_FAILURE() << "no field " << name;
  return "";
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> w;
  size_t p = 0;
  while ((p = s.find_first_not_of(' ', p)) != std::string::npos) {
    size_t e = s.find(' ', p);
    w.push_back(s.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e;
  }
  return w;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
  return s;
}

enum class Io { kPty, kSocket, kConnectBack };

// How a host starts its door: ARGV in CWD (none: the host's own), the caller on a pty that is
// standard I/O and controlling terminal, or standard I/O on /dev/null with descriptors placed
// as the host places them (host descriptor -> number in the door). Only the environment a
// host's own process has: no setting of the door's.
void start_as_host(Process& p, const std::vector<std::string>& argv, const std::string& cwd, int pty_slave,
                   const std::vector<std::pair<int, int>>& fds, const std::string& err_path) {
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin"};
  for (const char* keep : {"HOME", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
  p.pid = fork();
  if (p.pid == 0) {
    std::vector<std::pair<int, int>> moved;
    for (auto& [from, to] : fds) moved.push_back({fcntl(from, F_DUPFD_CLOEXEC, 100), to});
    setsid();
    if (pty_slave >= 0) {
      ioctl(pty_slave, TIOCSCTTY, 0);
      for (int fd : {0, 1, 2}) dup2(pty_slave, fd);
    } else {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
    }
    for (auto& [from, to] : moved) dup2(from, to);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> a = exec_strings(argv), e = exec_strings(envs);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
}

struct HostCall {
  const char* test;      // the test's name
  const char* block;     // the guide's block
  const char* host;      // the fixtures' folder; "" for a file written here
  // The node directory as the host leaves it: name -> fixture (this call's drop file first).
  std::vector<std::pair<std::string, std::string>> files;
  std::map<std::string, int> stale;   // files of an earlier door, seconds old
  Io io;
  int socket_fd;          // where the host puts the caller's socket (kSocket)
  std::string name, first;
  int minutes;
  Names names;
  bool plain;             // no telnet on the line: not one 0xFF may reach the caller
  // The host's own terminal is the door's standard I/O and controlling terminal, the caller on
  // the socket (Synchronet runs socket doors in its session): the door leaves it alone.
  bool in_hosts_terminal = false;
};

// Mystic's DOOR32.SYS as its documentation gives it (no real one here): the telnet socket.
const std::string kMysticDoor32 = "2\r\n5\r\n38400\r\nMystic BBS v1.12 A49\r\n3\r\nKim Parker\r\nKimmy\r\n100\r\n58\r\n1\r\n1\r\n";

std::vector<HostCall> host_calls() {
  const Names enigma_door32 = {"The Code Cellar BBS", "Dana Reyes"};
  return {
      {"SynchronetStandardIo", "host-synchronet-stdio", "synchronet-3.22a",
       {{"door32.sys", "door32.sys.stdio"}, {"door.sys", "door.sys"}, {"dorinfo1.def", "dorinfo1.def"}},
       {{"door.sys", 3 * 3600}, {"dorinfo1.def", 3 * 3600}}, Io::kPty, -1, "Tess Tester", "Tess", 239, {}, true},
      {"SynchronetSocket", "host-synchronet-socket", "synchronet-3.22a",
       {{"door32.sys", "door32.sys.socket"}, {"door.sys", "door.sys"}}, {{"door.sys", 2 * 86400}}, Io::kSocket, 14,
       "Tess Tester", "Tess", 239, {}, true, true},
      {"EnigmaStdioDoor32", "host-enigma-stdio", "enigma-2d489bd", {{"door32.sys", "door32.sys"}}, {}, Io::kPty, -1,
       "Kim Tester", "Kim", 546, enigma_door32, true},
      {"EnigmaStdioDoorSys", "host-enigma-stdio", "enigma-2d489bd", {{"door.sys", "door.sys"}}, {}, Io::kPty, -1,
       "Kim Tester", "Kim", 256, {"The Code Cellar BBS", "Sysop Dana"}, true},
      {"EnigmaStdioDorinfo", "host-enigma-stdio", "enigma-2d489bd", {{"dorinfo1.def", "dorinfo1.def"}}, {}, Io::kPty,
       -1, "Kim Kim", "Kim", 546, {"ZV Door Test Bed", "Sysop Sysop"}, true},
      {"EnigmaStdioDorinfoNode10", "host-enigma-stdio", "enigma-2d489bd", {{"dorinfo0.def", "dorinfo0.def.node10"}},
       {}, Io::kPty, -1, "Kim Kim", "Kim", 546, {"ZV Door Test Bed", "Sysop Sysop"}, true},
      {"EnigmaSocket", "host-enigma-socket", "enigma-2d489bd", {{"door32.sys", "door32.sys"}}, {}, Io::kConnectBack,
       -1, "Kim Tester", "Kim", 546, enigma_door32, true},
      {"EnigmaSocketDoorSys", "host-enigma-socket", "enigma-2d489bd", {{"door.sys", "door.sys"}}, {}, Io::kConnectBack,
       -1, "Kim Tester", "Kim", 256, {"The Code Cellar BBS", "Sysop Dana"}, true},
      {"EnigmaSocketDorinfo", "host-enigma-socket", "enigma-2d489bd", {{"dorinfoa.def", "dorinfoa.def.node11"}}, {},
       Io::kConnectBack, -1, "Kim Kim", "Kim", 546, {"ZV Door Test Bed", "Sysop Sysop"}, true},
      // WWIV's temporary directory holds every format and its own PCBOARD.SYS.
      {"WwivNone", "host-wwiv-none", "wwiv-5.9",
       {{"door32.sys", "door32.sys"}, {"door.sys", "door.sys"}, {"dorinfo1.def", "dorinfo1.def"},
        {"pcboard.sys", "pcboard.sys"}, {"chain.txt", "chain.txt"}, {"callinfo.bbs", "callinfo.bbs"}},
       {}, Io::kSocket, 4, "TEST USER", "TEST", 99, {}, false},
      // Its DOOR32.SYS for a caller with 18 minutes: 1080 seconds.
      {"WwivStdio", "host-wwiv-stdio", "wwiv-5.9",
       {{"door32.sys", "door32.sys@1080"}, {"door.sys", "door.sys"}, {"pcboard.sys", "pcboard.sys"}}, {}, Io::kPty, -1,
       "TEST USER", "TEST", 18, {}, false},
      {"Mystic", "host-mystic", "", {{"door32.sys", ""}}, {}, Io::kSocket, 5, "Kimmy", "Kimmy", 58, {}, false},
      {"Generic", "host-generic", "enigma-2d489bd", {{"DORINFO1.DEF", "dorinfo1.def"}}, {}, Io::kSocket, 3, "Kim Kim",
       "Kim", 546, {"ZV Door Test Bed", "Sysop Sysop"}, false},
  };
}

class RealHosts : public ::testing::TestWithParam<HostCall> {};

}  // namespace

// Each host's entry in the guide, run as that host runs it, from that host's own drop files:
// a whole game, the game's texts naming the board and sysop the drop file gives, the time the
// host meant, nothing on the caller's screen but the game, the host's files untouched.
TEST_P(RealHosts, AWholeGameFromTheGuidesEntry) {
  const HostCall& h = GetParam();
  HostDir host;
  for (auto& [name, fixture] : h.files) {
    std::string bytes;
    if (fixture.empty()) {
      bytes = kMysticDoor32;
    } else if (fixture.find('@') != std::string::npos) {
      bytes = host_file(h.host, fixture.substr(0, fixture.find('@')));
      bytes.replace(bytes.find("\n5940\n"), 6, "\n" + fixture.substr(fixture.find('@') + 1) + "\n");
    } else {
      bytes = host_file(h.host, fixture);
    }
    host.dir.write(name, bytes);
  }
  host.keep(h.stale);
  GameDir g;
  const std::string drop = host.dir.file(h.files[0].first);
  const std::vector<std::string> block = guide_block(h.block);
  auto ours = [&](std::string s) {
    s = replaced(s, "/usr/local/bin/zorvane", zorvane_bin());
    return replaced(s, "/srv/zorvane", g.dir.path);
  };
  int listener = -1, port = 0;
  if (h.io == Io::kConnectBack) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The host's own way from its entry to a program started.
  std::vector<std::string> argv;
  std::string cwd;
  std::string block_name = h.block;
  if (block_name.rfind("host-synchronet", 0) == 0) {
    EXPECT_EQ(field(block, "Native Executable/Script"), "Yes");
    EXPECT_EQ(field(block, "Use Shell or New Context"), "No");
    EXPECT_EQ(field(block, "I/O Method"), h.io == Io::kPty ? "Standard" : "Socket");
    cwd = ours(field(block, "Start-up Directory"));
    for (const std::string& w : words(field(block, "Command Line"))) argv.push_back(ours(replaced(w, "%f", drop)));
  } else if (block_name.rfind("host-enigma", 0) == 0) {
    std::string text;
    for (auto& l : block) text += l + "\n";
    auto value = [&](const std::string& key) {
      size_t p = text.find(key + ": ");
      EXPECT_NE(p, std::string::npos) << key;
      p += key.size() + 2;
      return text.substr(p, text.find('\n', p) - p);
    };
    EXPECT_EQ(value("module"), "abracadabra");
    EXPECT_EQ(value("io"), h.io == Io::kPty ? "stdio" : "socket");
    EXPECT_EQ(value("encoding"), "cp437");
    argv.push_back(ours(value("cmd")));
    std::string args = value("args");
    for (size_t q = args.find('"'); q != std::string::npos; q = args.find('"', args.find('"', q + 1) + 1)) {
      std::string a = args.substr(q + 1, args.find('"', q + 1) - q - 1);
      a = replaced(replaced(a, "{dropFilePath}", drop), "{srvPort}", std::to_string(port));
      argv.push_back(ours(a));
    }
    cwd = ours(value("cwd"));
  } else if (block_name.rfind("host-wwiv", 0) == 0) {
    std::string command = field(block, "Filename");
    EXPECT_LE(command.size(), 78u) << command;   // what its chain editor keeps
    EXPECT_EQ(field(block, "Exec Mode"), h.io == Io::kPty ? "STDIO" : "none");
    argv = {"/bin/bash", "-c", ours(replaced(command, "%E", drop))};
  } else if (block_name == "host-mystic") {
    EXPECT_EQ(field(block, "Command"), "D3");
    for (const std::string& w : words(field(block, "Data")))
      argv.push_back(ours(replaced(w, "/mystic/temp1/", host.dir.path + "/")));
  } else {
    ASSERT_EQ(block.size(), 1u);
    argv = {"/bin/sh", "-c", ours(replaced(block[0], "/home/bbs/temp/1/DORINFO1.DEF", drop))};
  }
  std::string err = g.dir.path + "/../" + h.test + ".err";
  Process door;
  int caller_fd = -1;
  std::vector<std::pair<int, int>> fds;
  int master = -1, slave = -1, door_fd = -1, leak = -1;
  if (h.io == Io::kPty || h.in_hosts_terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    struct winsize ws = {25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    if (h.io == Io::kPty) caller_fd = master;
  }
  if (h.io == Io::kSocket) {
    auto [d, c] = socket_pair();
    door_fd = d;
    caller_fd = c;
    fds.push_back({door_fd, h.socket_fd});
    if (h.socket_fd != 3) {
      // The host's listening socket leaks in on 3.
      leak = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      EXPECT_EQ(listen(leak, 1), 0);
      fds.push_back({leak, 3});
    }
  }
  start_as_host(door, argv, cwd, slave, fds, err);
  const bool on_a_terminal = slave >= 0;
  if (slave >= 0) close(slave);
  if (door_fd >= 0) close(door_fd);
  if (leak >= 0) close(leak);
  if (h.io == Io::kConnectBack) {
    pollfd pfd{listener, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, kWait), 1) << read_file(err);
    caller_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(caller_fd, 0);
    close(listener);
  }
  Caller c(caller_fd);
  if (std::string(h.test) == "Mystic") c.send("\xff\xfd\x03");   // a telnet client's DO SGA
  whole_game(c, door, g, h.name, h.first, h.minutes, h.names, true);
  // Only the game: no telnet of the door's own, no sysop's screen, no error text.
  if (h.plain) {
    EXPECT_EQ(c.raw().find('\xff'), std::string::npos);
  } else {
    EXPECT_EQ(c.raw().find("\xff\xfb\x01"), std::string::npos);   // no WILL ECHO offered
  }
  EXPECT_EQ(c.raw().find("(Home)=Help"), std::string::npos);
  EXPECT_EQ(c.raw().find("Error"), std::string::npos);
  if (h.in_hosts_terminal) {
    char b[256];
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ssize_t n = read(master, b, sizeof b);
    EXPECT_LE(n, 0) << "the host's terminal got: " << std::string(b, n > 0 ? size_t(n) : 0);
    close(master);
  }
  host.check_untouched();
  if (!on_a_terminal) {
    EXPECT_EQ(read_file(err), "");
  }
  unlink(err.c_str());
  close(caller_fd);
}

INSTANTIATE_TEST_SUITE_P(Guide, RealHosts, ::testing::ValuesIn(host_calls()),
                         [](const auto& info) { return std::string(info.param.test); });
