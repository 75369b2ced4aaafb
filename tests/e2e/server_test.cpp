// The door server as a sysop runs it (through /bin/sh -c, its log on standard error) and as
// a board's rlogin gateway calls it: whole games from boards landing on the one shared table,
// every kind of refused call leaving nothing behind, the pool and the limits, callers from
// three boards at once, and a stop and a restart while doors play.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_util.h"
#include "tests/e2e/solver.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string server_bin() { return std::string(ZV_BUILD_DIR) + "/zorvane-server"; }

const char* kSynSecret = "syn-secret-4471";
const char* kMysSecret = "mystic-secret-90";
const char* kEniSecret = "enigma-secret-23";

std::string sh_quote(const std::string& s) { return "'" + s + "'"; }

std::string ten_placeholders() {
  std::vector<std::string> t;
  for (int i = 0; i < 10; ++i)
    for (const char* f : {"NOBODY YET", "0", "0"}) t.push_back(f);
  return crlf_lines(t);
}

// A game directory as the guide sets it up (the sample's game files, a fresh player file,
// today's date so no daily reset runs), a boards file of three boards, and the server on it.
struct ServerRun {
  NodeDir game;
  std::string log_path;
  Process server;
  int port = 0;
  int telnet_port = 0;  // with --telnet 127.0.0.1:0
  std::string shell_before;  // a shell command run before the server ("ulimit -n 32; ")

  ServerRun() {
    for (const char* f : {"Zorvane.Cfg", "LOGOFF"}) game.write(f, read_file(sample_dir() + "/" + f));
    game.write("Zorvane.ply", ten_placeholders());
    std::time_t t = std::time(nullptr);
    std::tm tm;
    localtime_r(&t, &tm);
    char d[3][16];
    std::snprintf(d[0], sizeof d[0], "%02d", tm.tm_year % 100);
    std::snprintf(d[1], sizeof d[1], "%02d", tm.tm_mon + 1);
    std::snprintf(d[2], sizeof d[2], "%02d", tm.tm_mday);
    game.write("Zorvane.dte", crlf_lines({d[0], d[1], d[2]}));
    game.write("DOOR.CFG", crlf_lines({"INTERRUPT DRIVEN", "CALLER_LOG = " + game.path + "/CALLER"}));
    game.write("boards", std::string("# the boards that send callers\n") + "SYN " + kSynSecret + " 45\n" +
                             "MYS " + kMysSecret + "\n" + "ENI " + kEniSecret + " 30\n");
    chmod(game.file("boards").c_str(), 0600);
    log_path = game.path + ".log";
  }
  ~ServerRun() {
    stop();
    // A door a failed test left behind (the server killed under it) goes too.
    for (int n = 1; n <= 64; ++n) {
      std::string lock = work() + "/" + std::to_string(n) + "/node.lck";
      int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        pid_t pid = std::atoi(read_file(lock).c_str());
        if (pid > 0) kill(pid, SIGKILL);
      }
      close(fd);
    }
    unlink(log_path.c_str());
  }

  std::string work() const { return game.path + "/nodes"; }

  void start(const std::string& options = "") {
    std::string cmd = shell_before + "exec " + sh_quote(server_bin()) + " --game " + sh_quote(game.path) +
                      " --boards " + sh_quote(game.file("boards")) + " --door " + sh_quote(zorvane_bin()) +
                      " --listen 127.0.0.1:0 " + (geteuid() == 0 ? "--allow-root " : "") + options +
                      " 2>>" + sh_quote(log_path);
    size_t before = read_file(log_path).size();
    server.reaped = false;  // a server before this one was waited for
    server.status = -1;
    server.start({"/bin/sh", "-c", cmd}, {}, game.path);
    std::regex listening("listening for rlogin on 127\\.0\\.0\\.1:([0-9]+),");
    for (int waited = 0; waited < kWait; waited += 10) {
      std::smatch m;
      std::string log = read_file(log_path).substr(before);
      if (std::regex_search(log, m, listening)) {
        port = std::stoi(m[1]);
        std::regex telnet("listening for telnet on 127\\.0\\.0\\.1:([0-9]+) ");
        if (options.find("--telnet ") == std::string::npos) return;
        if (std::regex_search(log, m, telnet)) {
          telnet_port = std::stoi(m[1]);
          return;
        }
      }
      if (server.wait(0) >= 0) break;
      usleep(10000);
    }
    FAIL() << "the server did not start:\n" << read_file(log_path);
  }
  void stop() {
    if (server.pid > 0 && !server.reaped) {
      server.signal(SIGTERM);
      server.wait(60000);
    }
  }
  std::string log() const { return read_file(log_path); }
  int count_in_log(const std::string& text) const {
    std::string l = log();
    int n = 0;
    for (size_t p = l.find(text); p != std::string::npos; p = l.find(text, p + 1)) ++n;
    return n;
  }
  // Waits until the log holds TEXT at least COUNT times.
  bool wait_log(const std::string& text, int count = 1, int timeout_ms = kWait) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (count_in_log(text) >= count) return true;
      usleep(20000);
    }
    return false;
  }
  // zorvane-server --scores [--json] on the game directory.
  std::string scores(bool json) const {
    std::string out = game.path + ".scores";
    std::string cmd = sh_quote(server_bin()) + " --scores " + (json ? "--json " : "") + "--game " + sh_quote(game.path) +
                      " >" + sh_quote(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string s = read_file(out);
    unlink(out.c_str());
    return s;
  }
};

// A connection to the server, from SOURCE (another loopback address stands for another host).
int connect_to(int port, const char* source = nullptr) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (source) {
    inet_pton(AF_INET, source, &a.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  a.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w <= 0) return;
    bytes.remove_prefix(size_t(w));
  }
}

// Everything the server sends until it closes the connection.
std::string read_to_close(int fd, int timeout_ms = kWait) {
  std::string got;
  char buf[4096];
  for (int waited = 0; waited < timeout_ms;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) {
      waited += 50;
      continue;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, size_t(n));
  }
  return got + "<still open>";
}

std::string handshake(const std::string& client_user, const std::string& server_user,
                      const std::string& terminal = "ansi-bbs/38400") {
  return std::string(1, '\0') + client_user + '\0' + server_user + '\0' + terminal + '\0';
}

// An rlogin call from a board: the handshake, then the server's one zero byte; the caller's
// screen from there.
std::unique_ptr<Caller> rlogin(int port, const std::string& client_user, const std::string& secret) {
  int fd = connect_to(port);
  if (fd < 0) return nullptr;
  send_all(fd, handshake(client_user, secret));
  pollfd p{fd, POLLIN, 0};
  char first = 1;
  if (poll(&p, 1, kWait) != 1 || recv(fd, &first, 1, 0) != 1 || first != '\0') {
    ADD_FAILURE() << "no handshake answer for " << client_user;
    close(fd);
    return nullptr;
  }
  return std::make_unique<Caller>(fd);
}

const char32_t kBlock = U'\u2584';
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// From the title through one won 4-digit game to the logoff; the score won.
int whole_game(Caller& c, const std::string& first_name) {
  EXPECT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  c.send(" ");
  EXPECT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("4");
  Replay board;
  EXPECT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, 14) == kBlock; });
  })) << c.screen();
  Solver solver(4);
  bool won = false;
  for (int row = 6; row <= 14 && !won; ++row) {
    std::string g = solver.next_guess();
    c.send(g);
    auto counted = [&] { return is_digit(board.cell(56, row)) && is_digit(board.cell(35, row)); };
    if (!wait_until(c, [&] { return board.advance_until(c.raw(), counted); })) {
      ADD_FAILURE() << "row " << row << "\n" << c.screen();
      return -1;
    }
    Counts got{board.number_at(35, row), board.number_at(56, row)};
    won = got.positions == 4;
    if (!won) solver.feedback(g, got);
  }
  EXPECT_TRUE(won) << c.screen();
  EXPECT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 11) == U"Press a key"; })) << c.screen();
  int score = number_at(c, 13, 3);
  EXPECT_NE(c.screen().find("CONGRATULATIONS, " + first_name + "!!!"), std::string::npos) << c.screen();
  c.send(" ");
  EXPECT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("Q");
  EXPECT_TRUE(c.wait_for("Returning you to", kWait)) << c.screen();
  EXPECT_TRUE(c.wait_closed(kWait));
  return score;
}

// The player file's entries: name -> (score, games). Every entry whole, three lines each.
std::map<std::string, std::pair<int, int>> table_of(const std::string& ply) {
  std::map<std::string, std::pair<int, int>> t;
  std::vector<std::string> lines;
  for (size_t p = 0; p < ply.size();) {
    size_t e = ply.find("\r\n", p);
    EXPECT_NE(e, std::string::npos) << "a line without its end: " << ply;
    if (e == std::string::npos) break;
    lines.push_back(ply.substr(p, e - p));
    p = e + 2;
  }
  EXPECT_EQ(lines.size() % 3, 0u) << ply;
  for (size_t i = 0; i + 2 < lines.size(); i += 3)
    if (lines[i] != "NOBODY YET") t[lines[i]] = {std::stoi(lines[i + 1]), std::stoi(lines[i + 2])};
  return t;
}

// What is left in the node directories: each node's files.
std::vector<std::string> node_files(const ServerRun& r) {
  std::vector<std::string> out;
  if (!fs::exists(r.work())) return out;
  for (auto& e : fs::recursive_directory_iterator(r.work()))
    out.push_back(fs::relative(e.path(), r.work()).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a door still holds node N's lock.
bool node_held(const ServerRun& r, int n) {
  int fd = open((r.work() + "/" + std::to_string(n) + "/node.lck").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

}  // namespace

// A caller of a known board plays a whole game: the score is on the shared table under the
// board's tag, in the player file, the bulletin and both forms of --scores; the call is one
// start and one end line in the log, and its node is free again.
TEST(Server, AWholeGameFromABoardLandsOnTheTableUnderItsTag) {
  ServerRun r;
  r.start();
  auto c = rlogin(r.port, "[syn]Kim Parker", kSynSecret);
  ASSERT_TRUE(c);
  // The board's time limit reaches the door through the drop file.
  ASSERT_TRUE(c->wait_for("Press any key to continue", kWait)) << c->screen();
  std::string drop = r.game.read("nodes/1/DOOR32.SYS");
  EXPECT_NE(drop.find("\r\nKim Parker (SYN)\r\nKim Parker (SYN)\r\n10\r\n45\r\n1\r\n1\r\n"), std::string::npos)
      << drop;
  int score = whole_game(*c, "KIM");
  ASSERT_GT(score, 0);
  ASSERT_TRUE(r.wait_log("end from=127.0.0.1 board=SYN name=\"Kim Parker (SYN)\" node=1 start=")) << r.log();
  EXPECT_NE(r.log().find("result=ok"), std::string::npos) << r.log();
  EXPECT_EQ(r.count_in_log("call from=127.0.0.1 board=SYN"), 1) << r.log();

  auto table = table_of(r.game.read("Zorvane.ply"));
  ASSERT_EQ(table.count("KIM PARKER (SYN)"), 1u) << r.game.read("Zorvane.ply");
  EXPECT_EQ(table["KIM PARKER (SYN)"], std::make_pair(score, 1));
  std::string blt = r.game.read("ZORVANE.BLT");
  EXPECT_NE(blt.find("1.  KIM PARKER (SYN)"), std::string::npos) << blt;

  std::string text = r.scores(false);
  std::regex row("\\n +1  KIM PARKER +SYN +" + std::to_string(score) + " +1\\n");
  EXPECT_TRUE(std::regex_search(text, row)) << text;
  EXPECT_EQ(r.scores(true), "[\n {\"rank\": 1, \"name\": \"KIM PARKER\", \"board\": \"SYN\", \"score\": " +
                                std::to_string(score) + ", \"games\": 1}\n]\n");
  // The node's drop file goes with the call; only its lock file stays, held by no one.
  EXPECT_EQ(node_files(r), (std::vector<std::string>{"1", "1/node.lck"}));
  EXPECT_FALSE(node_held(r, 1));
}

// Every call that is not a known board's with its secret and a name is refused with one line
// and closed: no node, no drop file, no change to the game's files; the log says why, and no
// secret ever appears in it.
TEST(Server, RefusedCallsWriteNothing) {
  ServerRun r;
  r.start();
  struct Case {
    const char* what;
    std::string sent;
    std::string reply;
    std::string logged;
  } cases[] = {
      {"wrong secret", handshake("[SYN]Bob", "not-the-secret"), "\1access denied\r\n", "board=SYN name=\"Bob\": wrong secret"},
      {"no secret", handshake("[SYN]Bob", ""), "\1access denied\r\n", "board=SYN name=\"Bob\": no secret"},
      {"another board's secret", handshake("[SYN]Bob", kMysSecret), "\1access denied\r\n", "name=\"Bob\": wrong secret"},
      {"the secret cut short", handshake("[MYS]Bob", std::string(kMysSecret).substr(0, 10)), "\1access denied\r\n",
       "board=MYS name=\"Bob\": wrong secret"},
      {"unknown board", handshake("[XYZ]Bob", kSynSecret), "\1access denied\r\n", "no board \"XYZ\" in the boards file"},
      {"no board tag", handshake("Bob", kSynSecret), "\1access denied\r\n", "the client user is not [TAG]NAME"},
      {"no name", handshake("[SYN]   ", kSynSecret), "\1access denied\r\n", "board=SYN name=\"   \": no name"},
      {"control bytes in the name", handshake("[SYN]Bo\x1b[2Jb", kSynSecret), "\1access denied\r\n",
       "the name holds control characters"},
      {"not rlogin", "GET / HTTP/1.0\r\n\r\n", "\1malformed handshake\r\n", "no leading zero byte"},
      {"no end to the handshake", std::string(1, '\0') + std::string(2000, 'A'), "\1malformed handshake\r\n",
       "handshake longer than 1024 bytes"},
      {"empty client user", handshake("", kSynSecret), "\1malformed handshake\r\n", "empty client user"},
  };
  std::string ply = r.game.read("Zorvane.ply");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int fd = connect_to(r.port);
    ASSERT_GE(fd, 0);
    send_all(fd, k.sent);
    EXPECT_EQ(read_to_close(fd), k.reply);
    close(fd);
    EXPECT_TRUE(r.wait_log(k.logged)) << r.log();
  }
  // A caller who hangs up in the middle of the handshake.
  int fd = connect_to(r.port);
  send_all(fd, std::string(1, '\0') + "[SYN]Bo");
  close(fd);
  EXPECT_TRUE(r.wait_log("closed before the handshake was over")) << r.log();

  EXPECT_EQ(r.count_in_log("refused from=127.0.0.1"), int(std::size(cases)) + 1) << r.log();
  EXPECT_EQ(r.count_in_log("call from="), 0) << r.log();
  for (const char* secret : {kSynSecret, kMysSecret, kEniSecret, "not-the-secret", "mystic-sec"})
    EXPECT_EQ(r.log().find(secret), std::string::npos) << secret << " logged:\n" << r.log();
  EXPECT_EQ(node_files(r), std::vector<std::string>{});
  EXPECT_EQ(r.game.read("Zorvane.ply"), ply);
  EXPECT_FALSE(r.game.exists("CALLER"));
}

// A full pool answers "all nodes busy"; a flood of connects from one address is refused once
// past its calls a minute, while another address still gets in, on the node the first caller
// left.
TEST(Server, AFullPoolAndAFloodAreRefusedAndTheNodeIsReused) {
  ServerRun r;
  r.start("--nodes 1 --per-address 0/4");
  auto first = rlogin(r.port, "[ENI]Ada", kEniSecret);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for("Press any key to continue", kWait)) << first->screen();
  std::vector<std::string> files = node_files(r);
  std::string drop = r.game.read("nodes/1/DOOR32.SYS");

  // Calls 2 to 4 of the minute find the one node busy; from the fifth on, the address is
  // over its limit.
  for (int call = 2; call <= 8; ++call) {
    SCOPED_TRACE(call);
    int fd = connect_to(r.port);
    ASSERT_GE(fd, 0);
    send_all(fd, handshake("[ENI]Bea", kEniSecret));
    EXPECT_EQ(read_to_close(fd), call <= 4 ? "\1all nodes busy\r\n"
                                          : "\1too many calls a minute from your address; try again later\r\n");
    close(fd);
  }
  EXPECT_TRUE(r.wait_log("too many calls a minute from this address", 4)) << r.log();
  EXPECT_EQ(r.count_in_log(": all nodes busy"), 3) << r.log();
  EXPECT_EQ(node_files(r), files);
  EXPECT_EQ(r.game.read("nodes/1/DOOR32.SYS"), drop);

  first->send(" ");
  ASSERT_TRUE(first->wait_for("Your Choice", kWait)) << first->screen();
  first->send("Q");
  ASSERT_TRUE(first->wait_closed(kWait));
  ASSERT_TRUE(r.wait_log("end from=127.0.0.1 board=ENI")) << r.log();

  int fd = connect_to(r.port, "127.0.0.2");
  ASSERT_GE(fd, 0);
  send_all(fd, handshake("[ENI]Cy", kEniSecret));
  Caller other(fd);
  ASSERT_TRUE(other.wait_for("Press any key to continue", kWait)) << other.screen();
  EXPECT_TRUE(r.wait_log("call from=127.0.0.2 board=ENI name=\"Cy (ENI)\" node=1 ")) << r.log();
  other.hang_up();
  EXPECT_TRUE(r.wait_log("end from=127.0.0.2")) << r.log();
}

// Callers from three boards at once, the same names on each board: every game's result is on
// the table as its own player, and every node is free at the end.
TEST(Server, CallersFromThreeBoardsAtOnceLoseNoResult) {
  ServerRun r;
  const int kPerBoard = 3;
  r.start("--nodes " + std::to_string(3 * kPerBoard));
  struct Board {
    const char* tag;
    const char* secret;
  } boards[] = {{"SYN", kSynSecret}, {"MYS", kMysSecret}, {"ENI", kEniSecret}};
  const char* names[] = {"Kim Parker", "Lee Chan", "Ana Ruiz"};
  std::vector<std::thread> callers;
  std::vector<int> scores(3 * kPerBoard, -1);
  for (int b = 0; b < 3; ++b)
    for (int n = 0; n < kPerBoard; ++n)
      callers.emplace_back([&, b, n] {
        auto c = rlogin(r.port, std::string("[") + boards[b].tag + "]" + names[n], boards[b].secret);
        if (!c) return;
        std::string first = names[n];
        first = first.substr(0, first.find(' '));
        for (char& ch : first) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        scores[size_t(b * kPerBoard + n)] = whole_game(*c, first);
      });
  for (auto& t : callers) t.join();
  ASSERT_TRUE(r.wait_log("result=ok", 3 * kPerBoard)) << r.log();

  auto table = table_of(r.game.read("Zorvane.ply"));
  EXPECT_EQ(table.size(), size_t(3 * kPerBoard)) << r.game.read("Zorvane.ply");
  for (int b = 0; b < 3; ++b)
    for (int n = 0; n < kPerBoard; ++n) {
      std::string name = names[n];
      for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      name += std::string(" (") + boards[b].tag + ")";
      EXPECT_GT(scores[size_t(b * kPerBoard + n)], 0) << name;
      EXPECT_EQ(table[name], std::make_pair(scores[size_t(b * kPerBoard + n)], 1)) << name;
    }
  for (int n = 1; n <= 3 * kPerBoard; ++n) {
    EXPECT_FALSE(node_held(r, n)) << n;
    EXPECT_FALSE(r.game.exists("nodes/" + std::to_string(n) + "/DOOR32.SYS")) << n;
  }
  std::string json = r.scores(true);
  EXPECT_EQ(std::count(json.begin(), json.end(), '{'), 3 * kPerBoard) << json;
}

// A server killed outright leaves its door playing; the next server finds the node held and
// puts its caller on another. SIGTERM then ends that server's door as a lost carrier (the
// caller logged off, the files whole) and the server after it; the first door plays a whole
// game on to its own end.
TEST(Server, ARestartKeepsALiveNodeAndSigtermEndsTheDoors) {
  ServerRun r;
  r.start("--nodes 2");
  auto first = rlogin(r.port, "[SYN]Ada", kSynSecret);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for("Press any key to continue", kWait)) << first->screen();
  r.server.signal(SIGKILL);
  EXPECT_EQ(r.server.wait(kWait), 128 + SIGKILL);
  EXPECT_TRUE(node_held(r, 1));

  r.start("--nodes 2");
  auto second = rlogin(r.port, "[MYS]Bo", kMysSecret);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->wait_for("Press any key to continue", kWait)) << second->screen();
  EXPECT_TRUE(r.wait_log("call from=127.0.0.1 board=MYS name=\"Bo (MYS)\" node=2 ")) << r.log();
  // Both nodes are held now: the pool is full.
  int fd = connect_to(r.port);
  send_all(fd, handshake("[ENI]Cy", kEniSecret));
  EXPECT_EQ(read_to_close(fd), "\1all nodes busy\r\n");
  close(fd);

  second->send(" ");
  ASSERT_TRUE(second->wait_for("Your Choice", kWait)) << second->screen();
  r.server.signal(SIGTERM);
  EXPECT_TRUE(second->wait_closed(kWait));
  EXPECT_EQ(r.server.wait(kWait), 0) << r.log();
  EXPECT_TRUE(r.wait_log("end from=127.0.0.1 board=MYS name=\"Bo (MYS)\" node=2")) << r.log();
  EXPECT_NE(r.log().find("result=ok"), std::string::npos) << r.log();
  EXPECT_TRUE(r.wait_log("stopped")) << r.log();
  std::string caller_log = r.game.read("CALLER");
  EXPECT_NE(caller_log.find("Carrier Lost"), std::string::npos) << caller_log;
  // A call ended before its first game has no result to write: the table is as it was, whole.
  EXPECT_EQ(r.game.read("Zorvane.ply"), ten_placeholders());

  // The first door never noticed: its caller plays a whole game, and the node is free after.
  EXPECT_TRUE(node_held(r, 1));
  int score = whole_game(*first, "ADA");
  for (int waited = 0; waited < kWait && node_held(r, 1); waited += 20) usleep(20000);
  EXPECT_FALSE(node_held(r, 1));
  auto table = table_of(r.game.read("Zorvane.ply"));
  EXPECT_EQ(table.size(), 1u) << r.game.read("Zorvane.ply");
  EXPECT_EQ(table["ADA (SYN)"], std::make_pair(score, 1));
  for (auto& e : fs::directory_iterator(r.game.path))
    EXPECT_EQ(e.path().filename().string().rfind(".Zorvane", 0), std::string::npos) << e.path();
}

// A board over its calls at once is refused; another board's caller still gets in.
TEST(Server, ABoardOverItsLimitIsRefusedAndOthersAreNot) {
  ServerRun r;
  r.start("--per-board 1");
  auto first = rlogin(r.port, "[SYN]Ada", kSynSecret);
  ASSERT_TRUE(first);
  int fd = connect_to(r.port);
  send_all(fd, handshake("[SYN]Bea", kSynSecret));
  EXPECT_EQ(read_to_close(fd), "\1too many calls at once from your board; try again later\r\n");
  close(fd);
  EXPECT_TRUE(r.wait_log("refused from=127.0.0.1 board=SYN name=\"Bea (SYN)\": too many calls at once from this board"))
      << r.log();
  auto other = rlogin(r.port, "[MYS]Cy", kMysSecret);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->wait_for("Press any key to continue", kWait)) << other->screen();
  EXPECT_EQ(node_files(r), (std::vector<std::string>{"1", "1/DOOR32.SYS", "1/node.lck", "2", "2/DOOR32.SYS",
                                                     "2/node.lck"}));
}

// The telnet listener: refused with a line unless names are open; then the caller names
// himself and plays as a telnet caller, the door handling telnet on the line.
TEST(Server, TelnetPlayOnlyWhereNamesAreOpen) {
  {
    ServerRun r;
    r.start("--telnet 127.0.0.1:0");
    int fd = connect_to(r.telnet_port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_to_close(fd), "This server takes its callers from their boards; telnet play is not open.\r\n");
    close(fd);
    EXPECT_TRUE(r.wait_log("telnet play is not open")) << r.log();
    EXPECT_EQ(node_files(r), std::vector<std::string>{});
  }
  ServerRun r;
  r.start("--telnet 127.0.0.1:0 --telnet-names open");
  int fd = connect_to(r.telnet_port);
  ASSERT_GE(fd, 0);
  Caller c(fd);
  ASSERT_TRUE(c.wait_for("Your name:", kWait)) << c.screen();
  // A telnet client's own offers come before the name; the name's line end is CR NUL.
  c.send(std::string("\xff\xfb\x18\xff\xfb\x1fKim", 9) + std::string("\r\0", 2));
  ASSERT_TRUE(c.wait_for("\xff\xfb\x01", kWait, true)) << c.raw();  // the door speaks telnet
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  EXPECT_TRUE(r.wait_log("call from=127.0.0.1 board=TELNET name=\"Kim (TELNET)\" node=1 ")) << r.log();
  c.hang_up();
  EXPECT_TRUE(r.wait_log("end from=127.0.0.1 board=TELNET")) << r.log();
}

// The server does not start on a boards file others may read, a directory that is not a game
// directory, or as root unless told: one line says why, exit status 2, nothing listens.
TEST(Server, StartUpRefusalsSayWhy) {
  // A port another program listens on.
  int taken_port = 0;
  int taken = listen_loopback(&taken_port);
  ASSERT_GE(taken, 0);
  std::string in_use = "127.0.0.1:" + std::to_string(taken_port);
  struct Case {
    const char* what;
    std::function<void(ServerRun&)> spoil;
    std::string options;
    std::string said;
  } cases[] = {
      {"boards file readable by the group", [](ServerRun& r) { chmod(r.game.file("boards").c_str(), 0640); },
       "", "is readable by others (mode 0640): it holds the boards' secrets; chmod 600"},
      {"a bad boards line", [](ServerRun& r) { r.game.write("boards", "SYN short\n"); }, "",
       "line 1: board SYN's secret must be 8 to 128 printable characters"},
      {"no game directory", [](ServerRun& r) { unlink(r.game.file("DOOR.CFG").c_str()); }, "",
       "is not a game directory: it has no DOOR.CFG"},
      {"an address in use", [](ServerRun&) {}, "--telnet " + in_use,
       "--telnet \"" + in_use + "\": Address already in use"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ServerRun r;
    k.spoil(r);
    std::string cmd = "exec " + sh_quote(server_bin()) + " --game " + sh_quote(r.game.path) + " --boards " +
                      sh_quote(r.game.file("boards")) + " --door " + sh_quote(zorvane_bin()) + " --listen 127.0.0.1:0 " +
                      (geteuid() == 0 ? "--allow-root " : "") + k.options + " 2>" + sh_quote(r.log_path);
    r.server.start({"/bin/sh", "-c", cmd}, {}, r.game.path);
    EXPECT_EQ(r.server.wait(kWait), 2) << r.log();
    EXPECT_NE(r.log().find(k.said), std::string::npos) << r.log();
    EXPECT_EQ(r.log().find("hidden"), std::string::npos);
  }
  if (geteuid() == 0) {
    ServerRun r;
    std::string cmd = "exec " + sh_quote(server_bin()) + " --game " + sh_quote(r.game.path) + " 2>" + sh_quote(r.log_path);
    r.server.start({"/bin/sh", "-c", cmd}, {}, r.game.path);
    EXPECT_EQ(r.server.wait(kWait), 2);
    EXPECT_NE(r.log().find("refusing to run as root"), std::string::npos) << r.log();
  }
  close(taken);
}

// A server out of descriptors leaves new calls in the backlog and says so, and takes them
// once descriptors are free again.
TEST(Server, OutOfDescriptorsTheCallsWaitAndAreServed) {
  ServerRun r;
  r.shell_before = "ulimit -n 32; ";
  r.start("--per-address 0/0");
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_to(r.port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  ASSERT_TRUE(r.wait_log("accept: Too many open files; new calls wait a second")) << r.log();
  // A caller behind them all, then the idle ones hang up.
  int fd = connect_to(r.port);
  ASSERT_GE(fd, 0);
  send_all(fd, handshake("[SYN]Kim", kSynSecret));
  for (int i : idle) close(i);
  Caller c(fd);
  EXPECT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen() << r.log();
  EXPECT_TRUE(r.wait_log("call from=127.0.0.1 board=SYN name=\"Kim (SYN)\" node=1 ")) << r.log();
}
