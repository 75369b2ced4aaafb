// The door under faults, as a BBS meets them: callers who hang up at any moment, a door killed
// while it writes, a full disk, many nodes sharing the game's files, the BBS's own signals and
// a caller's line full of noise. Every run is bounded in time and prints its figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"

using namespace e2e;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sanitizer build runs several times slower; its bounds are widened, never its checks.
int bound(int ms) { return kSanitized ? ms * 3 : ms; }

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The seed of every random choice, printed so that a failing run can be repeated
// (ZV_FAULT_SEED=N).
uint32_t seed() {
  static uint32_t s = [] {
    const char* v = std::getenv("ZV_FAULT_SEED");
    uint32_t x = v ? uint32_t(std::strtoul(v, nullptr, 10)) : uint32_t(std::random_device{}());
    std::printf("[fault] seed %u\n", x);
    return x;
  }();
  return s;
}

// ------------------------------------------------------------------ the files of a node

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find("\r\n", p);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(p, e - p));
    p = e + 2;
  }
  return out;
}

struct Entry {
  std::string name, score, games;
  bool operator==(const Entry& o) const { return name == o.name && score == o.score && games == o.games; }
};

// A player file that is whole: CR LF at its end and three lines to every entry.
bool parse_table(const std::string& bytes, std::vector<Entry>& out) {
  out.clear();
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
  auto l = lines_of(bytes);
  if (l.size() % 3) return false;
  for (size_t i = 0; i < l.size(); i += 3) out.push_back({l[i], l[i + 1], l[i + 2]});
  return true;
}

const Entry* find_entry(const std::vector<Entry>& t, const std::string& name) {
  for (auto& e : t)
    if (e.name == name) return &e;
  return nullptr;
}

std::string table_bytes(const std::vector<Entry>& t) {
  std::string s;
  for (auto& e : t) s += e.name + "\r\n" + e.score + "\r\n" + e.games + "\r\n";
  return s;
}

// A full table of 100 players in ranked order, KIM PARKER among them: its file is long enough
// (3.5 KB, many writes) for a kill or a full disk to land inside the write.
std::vector<Entry> hundred_players() {
  std::vector<Entry> t;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CALLER NUMBER %03d OF CITY", i + 1);
    t.push_back({i == 40 ? "KIM PARKER" : name, std::to_string(990 - i * 9), "1"});
  }
  return t;
}

// Temporary files of whole-file rewrites left in a directory.
int stray_temporaries(const std::string& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".zv") != std::string::npos) ++n;
  return n;
}

// Off-line drop file: the first nine bytes as read, the rest blank.
void expect_offline_drop_file(const std::string& sys, const PCB_SYS_REC& read, const std::string& what) {
  ASSERT_EQ(sys.size(), 128u) << what;
  EXPECT_EQ(sys.substr(0, 9), bytes_of(read).substr(0, 9)) << what;
  EXPECT_EQ(sys.substr(9), std::string(119, ' ')) << what;
}

// The caller's USERS record after a lost carrier: only the fields the door keeps up to date
// may differ from the record as read (page length, date and time of the call, minutes used),
// each either as read or at its one right value; the sysop's record is untouched.
void expect_users_changed_only_where_allowed(const GameNode& n, const std::string& what) {
  std::string users = n.node.read("USERS");
  ASSERT_EQ(users.size(), 800u) << what;
  EXPECT_EQ(users.substr(0, 400), n.users.substr(0, 400)) << what;
  PCB_USER_REC was = as_user(n.users.substr(400)), got = as_user(users.substr(400));
  PCB_USER_REC want = was;
  EXPECT_TRUE(got.PAGELEN == was.PAGELEN || got.PAGELEN == 50) << what << " PAGELEN " << int(got.PAGELEN);
  want.PAGELEN = got.PAGELEN;
  bool dated = bytes_of(got.DATE) != bytes_of(was.DATE);
  if (dated) {
    want.DATE.put("261222");
    want.TIME.put("13:55");
    // Logged on at 13:55, the clock starting at 14:00 and running for a few seconds.
    EXPECT_TRUE(got.LASTUSED == 5 || got.LASTUSED == 6) << what << " LASTUSED " << got.LASTUSED;
    want.LASTUSED = got.LASTUSED;
  }
  EXPECT_EQ(bytes_of(got), bytes_of(want)) << what;
}

// ------------------------------------------------------------------ a caller as a script

// One door and its caller, driven step by step so that many can run side by side from one
// thread: to the menu, then lost games of three digits (rows of zeros, one row at a time; the
// secret never holds a zero), each finished game answered with a key, until told to stop.
// Every key or row sent is a move; a hang-up can be set to follow a given move.
struct Session {
  enum State { INTRO, MENU, BOARD, ROWS, RESULT, QUITTING, ENDED };
  GameRun run;
  State state = INTRO;
  int games_wanted = 1000;
  int sent = 0;       // games whose every digit has gone out
  int finished = 0;   // games whose result the caller has seen
  int menus = 0, boards = 0, results = 0, row = 0, moves = 0;
  bool hold_last_digit = false;  // stop before the last digit of a game (for a kill)
  bool last_digit_due = false;
  bool frozen = false;           // no more moves: the caller only watches
  bool stay_at_menu = false;     // freezes at the first menu
  int hang_after_move = -1;      // the caller hangs up this long after that move
  int64_t hang_delay_ms = 0;
  int64_t kill_at = -1;          // the door gets SIGKILL at this moment
  int64_t started = 0, hung_up_at = -1, ended_at = -1, last_move_at = -1, last_digit_at = -1;
  State hung_up_in = INTRO;
  int exit_code = -1;
  long max_rss_kb = 0;

  void start(const GameNode& n, std::map<std::string, std::string> extra = {}) {
    started = now_ms();
    run.start(n, extra);
  }
  Caller& c() { return *run.caller; }
  bool ended() const { return state == ENDED; }

  void hang_up() {
    if (hung_up_at >= 0 || state == ENDED) return;
    c().hang_up();
    hung_up_at = now_ms();
    hung_up_in = state;
  }

  // Reaps the door without waiting; its peak memory comes with it.
  void reap() {
    if (state == ENDED || run.door.pid <= 0) return;
    int st = 0;
    rusage ru{};
    pid_t r = wait4(run.door.pid, &st, WNOHANG, &ru);
    if (r != run.door.pid) return;
    run.door.reaped = true;
    run.door.status = st;
    exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    max_rss_kb = ru.ru_maxrss;
    ended_at = now_ms();
    state = ENDED;
  }

  void step() {
    if (state == ENDED) return;
    if (kill_at >= 0 && now_ms() >= kill_at) {
      run.door.signal(SIGKILL);
      kill_at = -1;
    }
    if (hang_after_move >= 0 && moves > hang_after_move && now_ms() - last_move_at >= hang_delay_ms)
      hang_up();
    if (hung_up_at < 0 && !c().closed()) {
      c().pump(0);
      act();
    }
    reap();
  }

  void move(std::string_view keys) {
    c().send(keys);
    ++moves;
    last_move_at = now_ms();
  }
  // Once the hang-up is due no further move is made.
  bool may_move() const { return !frozen && !(hang_after_move >= 0 && moves > hang_after_move); }

  bool row_scored(int screen_row) {
    char32_t ch = cell(c(), 56, screen_row);
    return ch >= U'0' && ch <= U'9';
  }

  void send_row() {
    if (row == 8 && hold_last_digit) {
      move("00");
      last_digit_due = true;
      state = RESULT;
      return;
    }
    move("000");
    if (row == 8) {
      ++sent;
      state = RESULT;
    }
  }

  void act() {
    if (!may_move()) return;
    Caller& k = c();
    switch (state) {
      case INTRO:
        if (count_raw(k, "Press any key to continue") >= 1) {
          move(" ");
          state = MENU;
        }
        break;
      case MENU:
        if (count_raw(k, "Your Choice") > menus) {
          ++menus;
          if (stay_at_menu) {
            frozen = true;
          } else if (sent < games_wanted) {
            move("3");
            state = BOARD;
          } else {
            move("Q");
            state = QUITTING;
          }
        }
        break;
      case BOARD:
        if (count_raw(k, "ENTER YOUR GUESSES") > boards) {
          ++boards;
          row = 0;
          state = ROWS;
          send_row();
        }
        break;
      case ROWS:
        if (row_scored(6 + row)) {
          ++row;
          send_row();
        }
        break;
      case RESULT:
        if (count_raw(k, "Press a key") > results) {
          ++results;
          ++finished;
          move(" ");
          state = MENU;
        }
        break;
      case QUITTING:
      case ENDED:
        break;
    }
  }

  // The 26 digits before the last have all been taken: row 13 is scored and row 14's second
  // digit is on the board.
  bool ready_for_last_digit() {
    return last_digit_due && row_scored(13) && cell(c(), 13, 14) == U'0';
  }
  void send_last_digit() {
    move("0");
    last_digit_due = false;
    last_digit_at = now_ms();
    ++sent;
  }
};

// Steps every session until PRED holds for all of them or the time runs out.
template <class Pred>
bool run_all(std::vector<std::unique_ptr<Session>>& ss, int timeout_ms, Pred pred) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    bool all = true;
    for (auto& s : ss) {
      s->step();
      all = all && pred(*s);
    }
    if (all) return true;
    if (now_ms() >= end) return false;
    usleep(1000);
  }
}

void kill_leftovers(std::vector<std::unique_ptr<Session>>& ss) {
  for (auto& s : ss)
    if (!s->ended() && s->run.door.pid > 0) {
      s->run.door.signal(SIGKILL);
      s->run.door.wait(5000);
    }
}

// Three real players and the caller, ranked; the caller has played no game today.
const std::vector<Entry> kTable = {{"ANN LEE", "30", "1"},   {"BOB RAY", "7", "3"},
                                   {"KIM PARKER", "5", "0"}, {"DAN OKO", "0", "2"},
                                   {"NOBODY YET", "0", "0"}, {"NOBODY YET", "0", "0"}};

GameNode* game_node(std::vector<std::unique_ptr<GameNode>>& keep) {
  keep.push_back(std::make_unique<GameNode>());
  GameNode* n = keep.back().get();
  n->set_config_line(5, "99");
  n->node.write("Zorvane.ply", table_bytes(kTable));
  return n;
}

}  // namespace

// ------------------------------------------------------------------ hang-ups

TEST(Fault, CallerHangsUpAtARandomMomentOfAGameAHundredTimes) {
  std::mt19937 rng(seed());
  // The moves of three games: the opening key, then per game the level key, nine rows and
  // the key after the result. Each run hangs up a random 0-30 ms after a random one of them.
  const int kMoves = 1 + 3 * 11;
  // Twenty at a time: a door leaving after a hang-up mostly waits (about 4 s), it uses
  // little processor.
  const int kRuns = 100, kBatch = 20;
  int failures = 0, in_game = 0, most_games = 0;
  int64_t slowest_exit = 0;
  for (int base = 0; base < kRuns; base += kBatch) {
    std::vector<std::unique_ptr<GameNode>> nodes;
    std::vector<std::unique_ptr<Session>> ss;
    for (int i = 0; i < kBatch; ++i) {
      GameNode* n = game_node(nodes);
      ss.push_back(std::make_unique<Session>());
      ss.back()->hang_after_move = std::uniform_int_distribution<int>(0, kMoves - 1)(rng);
      ss.back()->hang_delay_ms = std::uniform_int_distribution<int64_t>(0, 30)(rng);
      ss.back()->start(*n);
    }
    bool all_ended = run_all(ss, bound(60000), [](Session& s) { return s.ended(); });
    kill_leftovers(ss);
    EXPECT_TRUE(all_ended);
    for (int i = 0; i < kBatch; ++i) {
      Session& s = *ss[size_t(i)];
      const GameNode& n = *nodes[size_t(i)];
      std::string what = "run " + std::to_string(base + i) + " hung up " +
                         std::to_string(s.hang_delay_ms) + " ms after move " +
                         std::to_string(s.hang_after_move) + ", " + std::to_string(s.finished) +
                         " games seen finished, " + std::to_string(s.sent) + " sent";
      bool bad = false;
      auto check = [&](bool ok, const std::string& msg) {
        if (!ok) {
          bad = true;
          ADD_FAILURE() << what << ": " << msg;
        }
      };
      check(s.ended() && s.exit_code == 0, "exit " + std::to_string(s.exit_code));
      int64_t took = s.ended_at - s.hung_up_at;
      check(s.hung_up_at >= 0 && took <= bound(5000), "ended " + std::to_string(took) + " ms after the hang-up");
      slowest_exit = std::max(slowest_exit, took);
      expect_offline_drop_file(n.node.read("PCBOARD.SYS"), n.sys, what);
      expect_users_changed_only_where_allowed(n, what);
      std::vector<Entry> t;
      check(parse_table(n.node.read("Zorvane.ply"), t), "player file not whole");
      const Entry* kim = find_entry(t, "KIM PARKER");
      check(kim != nullptr, "caller missing from the player file");
      if (kim) {
        int games = std::atoi(kim->games.c_str());
        // Every game whose result was shown is in the file; at most the games fully played.
        check(games >= s.finished && games <= s.sent, "games in the file " + std::to_string(games));
        check(kim->score == "5", "score " + kim->score);
        most_games = std::max(most_games, games);
      }
      for (auto& e : kTable)
        if (e.name != "KIM PARKER")
          check(find_entry(t, e.name) && *find_entry(t, e.name) == e, e.name + " changed");
      if (s.hung_up_in == Session::BOARD || s.hung_up_in == Session::ROWS ||
          s.hung_up_in == Session::RESULT)
        ++in_game;
      if (bad) ++failures;
    }
  }
  std::printf("[fault] hang-up: %d runs, %d failures, %d hung up inside a game, up to %d games "
              "finished before the hang-up, slowest end %lld ms after it\n",
              kRuns, failures, in_game, most_games, static_cast<long long>(slowest_exit));
  EXPECT_EQ(failures, 0);
}

// ------------------------------------------------------------------ kills during the writes

TEST(Fault, DoorKilledAroundTheEndOfGameWritesLeavesWholeFiles) {
  std::mt19937 rng(seed() + 1);
  const std::string old_ply = table_bytes(hundred_players());
  const std::string old_blt = "The bulletin of the last game\r\n";
  auto make_node = [&](std::vector<std::unique_ptr<GameNode>>& keep) {
    GameNode* n = game_node(keep);
    n->node.write("Zorvane.ply", old_ply);
    n->node.write("ZORVANE.BLT", old_blt);
    return n;
  };
  // One game played through: the new files, and how long the door takes from the last digit
  // to the result on the line.
  std::string new_ply, new_blt;
  int64_t window;
  {
    std::vector<std::unique_ptr<GameNode>> nodes;
    std::vector<std::unique_ptr<Session>> one;
    GameNode* n = make_node(nodes);
    one.push_back(std::make_unique<Session>());
    Session& s = *one[0];
    s.games_wanted = 1;
    s.hold_last_digit = true;
    s.start(*n);
    ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.ready_for_last_digit(); }));
    s.send_last_digit();
    ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.results == 1; }));
    window = now_ms() - s.last_digit_at;
    ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.ended(); }));
    ASSERT_EQ(s.exit_code, 0);
    new_ply = n->node.read("Zorvane.ply");
    new_blt = n->read_any_case("ZORVANE.BLT");
    ASSERT_NE(new_ply, old_ply);
    ASSERT_NE(new_blt, old_blt);
  }

  const int kRuns = 100, kBatch = 10;
  int failures = 0, old_files = 0, new_files = 0, only_bulletin = 0, strays = 0;
  for (int base = 0; base < kRuns; base += kBatch) {
    std::vector<std::unique_ptr<GameNode>> nodes;
    std::vector<std::unique_ptr<Session>> ss;
    for (int i = 0; i < kBatch; ++i) {
      GameNode* n = make_node(nodes);
      ss.push_back(std::make_unique<Session>());
      ss.back()->hold_last_digit = true;
      ss.back()->start(*n);
    }
    // The last digit goes out to each door when it has taken the others; the kill follows at
    // a random moment from then to a little past the result.
    int64_t end = now_ms() + bound(60000);
    for (;;) {
      bool all = true;
      for (auto& s : ss) {
        s->step();
        if (s->ready_for_last_digit()) {
          s->send_last_digit();
          s->frozen = true;
          s->kill_at = s->last_digit_at + std::uniform_int_distribution<int64_t>(0, window * 2 + 2)(rng);
        }
        all = all && s->ended();
      }
      if (all || now_ms() >= end) break;
      usleep(200);
    }
    kill_leftovers(ss);
    for (int i = 0; i < kBatch; ++i) {
      const GameNode& n = *nodes[size_t(i)];
      std::string ply = n.node.read("Zorvane.ply"), blt = n.read_any_case("ZORVANE.BLT");
      bool ply_ok = ply == old_ply || ply == new_ply, blt_ok = blt == old_blt || blt == new_blt;
      // The bulletin is written before the player file.
      bool order_ok = !(ply == new_ply && blt == old_blt);
      EXPECT_TRUE(ply_ok) << "run " << base + i << " player file torn:\n" << ply;
      EXPECT_TRUE(blt_ok) << "run " << base + i << " bulletin torn:\n" << blt;
      EXPECT_TRUE(order_ok) << "run " << base + i;
      EXPECT_EQ(ss[size_t(i)]->exit_code, 128 + SIGKILL) << "run " << base + i;
      if (!ply_ok || !blt_ok || !order_ok) ++failures;
      if (ply == old_ply && blt == old_blt) ++old_files;
      else if (ply == new_ply && blt == new_blt) ++new_files;
      else ++only_bulletin;
      strays += stray_temporaries(n.node.path);
    }
  }
  std::printf("[fault] kill: %d runs, %d failures; %d left both files old, %d both new, %d the new "
              "bulletin and the old player file; %d temporary files left by a kill; window %lld ms\n",
              kRuns, failures, old_files, new_files, only_bulletin, strays,
              static_cast<long long>(window));
  EXPECT_EQ(failures, 0);
}

// ------------------------------------------------------------------ a full disk

TEST(Fault, DiskFullDuringTheEndOfGameWritesKeepsTheOldFilesAndEndsWith99) {
  // A file-size limit in the door stands for the full disk: 512 bytes stops the bulletin
  // (about 1 KB), 2048 the player file (3.5 KB) after a whole bulletin.
  struct Case { rlim_t limit; bool bulletin_written; };
  const std::vector<Case> cases = {{512, false}, {2048, true}};
  const std::string old_ply = table_bytes(hundred_players());
  const std::string old_blt = "The bulletin of the last game\r\n";
  std::vector<std::unique_ptr<GameNode>> nodes;
  std::vector<std::unique_ptr<Session>> ss;
  for (auto& cs : cases) {
    GameNode* n = game_node(nodes);
    n->node.write("Zorvane.ply", old_ply);
    n->node.write("ZORVANE.BLT", old_blt);
    ss.push_back(std::make_unique<Session>());
    ss.back()->games_wanted = 1;
    // The limit and the ignored SIGXFSZ are inherited by the door (and by nothing else: they
    // are put back at once).
    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    rlimit lim = was;
    lim.rlim_cur = cs.limit;
    struct sigaction ign{}, old_act{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &old_act);
    setrlimit(RLIMIT_FSIZE, &lim);
    ss.back()->start(*n);
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old_act, nullptr);
  }
  // The fatal path waits up to 15 seconds for the sysop before it ends.
  bool ended = run_all(ss, bound(40000), [](Session& s) { return s.ended(); });
  kill_leftovers(ss);
  ASSERT_TRUE(ended);
  for (size_t i = 0; i < cases.size(); ++i) {
    const GameNode& n = *nodes[i];
    Session& s = *ss[i];
    std::string what = "limit " + std::to_string(cases[i].limit);
    EXPECT_EQ(s.exit_code, 99) << what;
    EXPECT_EQ(s.sent, 1) << what;
    EXPECT_EQ(s.finished, 0) << what;
    EXPECT_EQ(n.node.read("Zorvane.ply"), old_ply) << what;
    std::string blt = n.read_any_case("ZORVANE.BLT");
    if (cases[i].bulletin_written) {
      std::vector<std::string> l = lines_of(blt);
      EXPECT_EQ(l.size(), 19u) << what << "\n" << blt;
      EXPECT_NE(blt.find("CALLER NUMBER 010 OF CITY"), std::string::npos) << what;
    } else {
      EXPECT_EQ(blt, old_blt) << what;
    }
    std::string err = n.node.read("$door.err");
    EXPECT_NE(err.find("Runtime error"), std::string::npos) << what << "\n" << err;
    EXPECT_EQ(stray_temporaries(n.node.path), 0) << what;
    // The fatal path writes no BBS file.
    EXPECT_EQ(n.node.read("PCBOARD.SYS"), bytes_of(n.sys)) << what;
    EXPECT_EQ(n.node.read("USERS"), n.users) << what;
  }
}

// ------------------------------------------------------------------ many nodes, one game

TEST(Fault, SixteenNodesFinishingGamesTogetherLoseNoResult) {
  // One game directory shared by sixteen nodes, each with its own system directory, drop
  // file, USERS file and caller; it is a new day, so all of them find the daily reset due.
  const int kNodes = 16, kGames = 4;
  NodeDir game;
  for (const char* f : {"Zorvane.Cfg", "Zorvane.dte", "LOGOFF"}) game.write(f, GameNode::read_sample(f));
  std::vector<Entry> table = {{"ANN LEE", "30", "2"}, {"BOB RAY", "7", "3"}, {"DAN OKO", "1", "4"}};
  for (int i = 0; i < 7; ++i) table.push_back({"NOBODY YET", "0", "0"});
  game.write("Zorvane.ply", table_bytes(table));
  game.write("Zorvane.dte", crlf_lines({"26", "12", "21"}));
  game.write("DOOR.CFG", crlf_lines({"INTERRUPT DRIVEN"}));
  {
    std::string cfg = game.read("Zorvane.Cfg");
    auto l = lines_of(cfg);
    l.resize(5);
    l[4] = "99";
    game.write("Zorvane.Cfg", crlf_lines(l));
  }
  std::vector<std::string> names;
  std::vector<std::unique_ptr<Session>> ss;
  for (int k = 1; k <= kNodes; ++k) {
    char name[32], dir[16];
    std::snprintf(name, sizeof name, "NODE%02d CALLER", k);
    std::snprintf(dir, sizeof dir, "N%02d", k);
    names.push_back(name);
    std::filesystem::create_directory(game.file(dir));
    std::string d = std::string(dir) + "/";
    PcbDat dat;
    dat.line[29] = std::string("C:\\") + dir + "\\USERS";
    dat.line[30] = std::string("C:\\") + dir + "\\CALLER";
    game.write(d + "PCBOARD.DAT", dat.bytes());
    PCB_SYS_REC sys = pcboard_sys(name, kClockMinutes - 5, 60);
    sys.SNODENUM = int16_t(k);
    game.write(d + "PCBOARD.SYS", bytes_of(sys));
    game.write(d + "USERS", bytes_of(user_rec("SYSOP", "Springfield, OR", 110, 400)) +
                                bytes_of(user_rec(name, "Riverside, CA", 20, 37)));
    ss.push_back(std::make_unique<Session>());
    ss.back()->games_wanted = kGames;
  }
  // The sixteen doors start together.
  GameNode env_of;  // the environment of a game node, pointed at the shared directory
  auto env = env_of.env();
  env["DOS_DRIVE_C"] = game.path;
  for (int k = 1; k <= kNodes; ++k) {
    Session& s = *ss[size_t(k - 1)];
    char dir[16];
    std::snprintf(dir, sizeof dir, "C:\\N%02d", k);
    auto [door_fd, caller_fd] = socket_pair();
    s.run.caller = std::make_unique<Caller>(caller_fd);
    s.started = now_ms();
    s.run.door.start({zorvane_bin(), "DOOR.CFG", dir}, env, game.path, door_fd);
    close(door_fd);
  }
  bool ended = run_all(ss, bound(120000), [](Session& s) { return s.ended(); });
  kill_leftovers(ss);
  ASSERT_TRUE(ended);
  int resets = 0, lost = 0;
  for (int k = 0; k < kNodes; ++k) {
    EXPECT_EQ(ss[size_t(k)]->exit_code, 0) << names[size_t(k)];
    EXPECT_EQ(ss[size_t(k)]->finished, kGames) << names[size_t(k)];
    resets += count_raw(ss[size_t(k)]->c(), "Waking up for the day");
  }
  std::vector<Entry> t;
  ASSERT_TRUE(parse_table(game.read("Zorvane.ply"), t)) << game.read("Zorvane.ply");
  for (auto& name : names) {
    const Entry* e = find_entry(t, name);
    if (!e || e->games != std::to_string(kGames)) ++lost;
    EXPECT_TRUE(e && e->games == std::to_string(kGames) && e->score == "0")
        << name << " in\n" << game.read("Zorvane.ply");
  }
  // The day's reset ran once, before any game: the other players' counts are 0, not lost again.
  EXPECT_EQ(resets, 1);
  for (auto& e : table)
    if (e.name != "NOBODY YET") {
      const Entry* f = find_entry(t, e.name);
      EXPECT_TRUE(f && f->score == e.score && f->games == "0") << e.name;
    }
  EXPECT_EQ(t.size(), size_t(3 + kNodes));
  EXPECT_EQ(game.read("Zorvane.dte"), crlf_lines({"26", "12", "22"}));
  EXPECT_EQ(stray_temporaries(game.path), 0);
  std::printf("[fault] sixteen nodes: %d games finished, %d callers' results lost, %d daily resets\n",
              kNodes * kGames, lost, resets);
}

TEST(Fault, AWriterWaitsForTheLockAndThenTakesTheOtherNodesResultIn) {
  GameNode n;
  n.set_config_line(5, "99");
  n.node.write("Zorvane.ply", table_bytes(kTable));
  // Another node holds the lock (as a node does while it writes).
  int fd = open(n.node.file("Zorvane.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  std::vector<std::unique_ptr<Session>> one;
  one.push_back(std::make_unique<Session>());
  Session& s = *one[0];
  s.games_wanted = 1;
  s.hold_last_digit = true;
  s.start(n);
  ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.ready_for_last_digit(); }));
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  s.send_last_digit();
  // While it waits the door writes nothing; the other node's result lands meanwhile.
  run_all(one, 2000, [](Session&) { return false; });
  EXPECT_EQ(s.results, 0);
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(kTable));
  std::vector<Entry> other = kTable;
  other[1] = {"BOB RAY", "40", "4"};
  other.insert(other.begin() + 4, Entry{"EVE NEW", "3", "1"});
  n.node.write("Zorvane.ply", table_bytes(other));
  fl.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  close(fd);
  ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.results == 1; }));
  // Ranked from the file as the other node left it, with this caller's lost game counted.
  std::vector<Entry> want = {{"BOB RAY", "40", "4"},   {"ANN LEE", "30", "1"},
                             {"KIM PARKER", "5", "1"}, {"EVE NEW", "3", "1"},
                             {"DAN OKO", "0", "2"},    {"NOBODY YET", "0", "0"},
                             {"NOBODY YET", "0", "0"}};
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(want));
  EXPECT_NE(n.read_any_case("ZORVANE.BLT").find("BOB RAY"), std::string::npos);
  ASSERT_TRUE(run_all(one, bound(30000), [](Session& x) { return x.ended(); }));
  EXPECT_EQ(s.exit_code, 0);
}

// ------------------------------------------------------------------ the BBS's signals

TEST(Fault, HangupThenTerminateFromTheBbsLogsTheCallerOffAsALostCarrier) {
  // At the opening prompt, at the menu and inside a game.
  struct Case { const char* where; Session::State until; };
  const std::vector<Case> cases = {{"opening prompt", Session::INTRO}, {"menu", Session::MENU},
                                   {"game", Session::RESULT}};
  std::vector<std::unique_ptr<GameNode>> nodes;
  std::vector<std::unique_ptr<Session>> ss;
  for (size_t i = 0; i < cases.size(); ++i) {
    GameNode* n = game_node(nodes);
    ss.push_back(std::make_unique<Session>());
    ss.back()->games_wanted = 1;
    ss.back()->hold_last_digit = true;
    ss.back()->frozen = cases[i].until == Session::INTRO;
    ss.back()->stay_at_menu = cases[i].until == Session::MENU;
    ss.back()->start(*n);
  }
  ASSERT_TRUE(run_all(ss, bound(30000), [&](Session& s) {
    size_t i = 0;
    while (ss[i].get() != &s) ++i;
    if (cases[i].until == Session::INTRO) return count_raw(s.c(), "Press any key to continue") >= 1;
    if (cases[i].until == Session::MENU) return s.menus >= 1;
    return s.ready_for_last_digit();
  }));
  // The BBS: SIGHUP, and SIGTERM a few seconds later to a door still there.
  for (auto& s : ss) s->run.door.signal(SIGHUP);
  int64_t hup = now_ms();
  bool ended = run_all(ss, 2000, [](Session& s) { return s.ended(); });
  int terminated = 0;
  if (!ended) {
    for (auto& s : ss)
      if (!s->ended()) {
        s->run.door.signal(SIGTERM);
        ++terminated;
      }
    ended = run_all(ss, bound(5000), [](Session& s) { return s.ended(); });
  }
  kill_leftovers(ss);
  ASSERT_TRUE(ended);
  int64_t slowest = 0;
  for (auto& s : ss) slowest = std::max(slowest, s->ended_at - hup);
  std::printf("[fault] SIGHUP: %zu doors, %d still there for SIGTERM after 2 s, the last ended "
              "%lld ms after SIGHUP\n", ss.size(), terminated, static_cast<long long>(slowest));
  for (size_t i = 0; i < cases.size(); ++i) {
    const GameNode& n = *nodes[i];
    Session& s = *ss[i];
    EXPECT_EQ(s.exit_code, 0) << cases[i].where;
    EXPECT_LE(s.ended_at - hup, bound(5000)) << cases[i].where;
    expect_offline_drop_file(n.node.read("PCBOARD.SYS"), n.sys, cases[i].where);
    expect_users_changed_only_where_allowed(n, cases[i].where);
    bool carrier = false;
    for (auto& l : log_records(n.node.read("CALLER"))) carrier |= l.find("Carrier Lost") != std::string::npos;
    EXPECT_TRUE(carrier) << cases[i].where << "\n" << n.node.read("CALLER");
    EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(kTable)) << cases[i].where;
  }
}

// ------------------------------------------------------------------ a line full of noise

TEST(Fault, TenMegabytesOfRandomBytesAtAPromptNeitherCrashNorHangNorGrow) {
  // The plain line and a telnet line with UTF-8, whose decoders see every byte, with bytes of
  // every value; and a storm of output aborts (Ctrl-K), pauses and digits on the plain line.
  struct Case { const char* line; std::string alphabet; };
  const std::vector<Case> cases = {{"fd:3", ""}, {"fd:3,telnet,utf8", ""},
                                   {"fd:3", "\x0b\x0b\x0b\x0b\x13\x11" "0123456789Ss"}};
  std::vector<std::string> lines;
  for (auto& cs : cases) lines.push_back(std::string(cs.line) + (cs.alphabet.empty() ? "" : " (Ctrl-K storm)"));
  std::mt19937 rng(seed() + 2);
  std::vector<std::unique_ptr<GameNode>> nodes;
  std::vector<std::unique_ptr<Session>> ss;
  for (auto& cs : cases) {
    GameNode* n = game_node(nodes);
    ss.push_back(std::make_unique<Session>());
    ss.back()->frozen = true;  // only the noise comes from this caller
    ss.back()->start(*n, {{"DOS_COM1", cs.line}});
  }
  ASSERT_TRUE(run_all(ss, bound(30000), [](Session& s) { return count_raw(s.c(), "Press any key to continue") >= 1; }));
  const size_t kTotal = size_t(10) << 20;
  std::vector<size_t> sent(ss.size(), 0);
  std::string noise(65536, '\0');
  int64_t end = now_ms() + bound(20000);
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < ss.size(); ++i) {
      Session& s = *ss[i];
      s.reap();
      if (s.ended() || s.c().closed() || sent[i] >= kTotal) continue;
      all = false;
      s.c().pump(0);
      const std::string& abc = cases[i].alphabet;
      for (auto& ch : noise) ch = abc.empty() ? char(rng()) : abc[rng() % abc.size()];
      size_t want = std::min(noise.size(), kTotal - sent[i]);
      ssize_t w = ::send(s.c().fd(), noise.data(), want, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) sent[i] += size_t(w);
    }
    if (all || now_ms() >= end) break;
    usleep(500);
  }
  // Still answering the line: a hang-up ends it (the carrier drop and log-off take about 4 s;
  // the bound is a watchdog for a door that hangs, with room for a loaded machine).
  for (auto& s : ss) s->hang_up();
  bool ended = run_all(ss, bound(15000), [](Session& s) { return s.ended(); });
  kill_leftovers(ss);
  EXPECT_TRUE(ended);
  for (size_t i = 0; i < ss.size(); ++i) {
    Session& s = *ss[i];
    EXPECT_EQ(s.exit_code, 0) << lines[i];
    if (!kSanitized) {
      EXPECT_LT(s.max_rss_kb, 16 * 1024) << lines[i];
    }
    std::vector<Entry> t;
    EXPECT_TRUE(parse_table(nodes[i]->node.read("Zorvane.ply"), t)) << lines[i];
    std::printf("[fault] noise on %s: %zu bytes offered, %s, peak memory %ld KB, exit %d\n",
                lines[i].c_str(), sent[i],
                s.hung_up_in == Session::ENDED || s.hung_up_at < 0 ? "the door ended on its own"
                                                                   : "still running at the hang-up",
                s.max_rss_kb, s.exit_code);
  }
}
