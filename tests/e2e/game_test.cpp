// The game played through the caller's line, as a BBS runs it: a solver reads the board from
// the rendered screen and wins; the BBS and game files left behind are checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/game_util.h"
#include "tests/e2e/solver.h"

using namespace e2e;

namespace {

// ------------------------------------------------------------------ the board of each level

struct Level {
  int digits, startges, startans, botrow, bonus;
};
Level level_of(int digits) {
  switch (digits) {
    case 3: return {3, 8, 36, 14, 0};
    case 4: return {4, 6, 34, 14, 2};
    case 5: return {5, 4, 32, 17, 4};
    default: return {6, 2, 30, 20, 6};
  }
}

const char32_t kBlock = U'\u2584';  // the empty cell "▄▄"

struct Row {
  std::string guess;  // as the board shows it
  Counts shown;
};

struct Played {
  std::vector<Row> rows;
  std::string secret;  // revealed at the end
  bool won = false;
  int win_row = 0;
  int score = -1, rank = -1, games = -1;  // status block after the result
};

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The status block: time left, rank, score, games today.
struct Status {
  int time, rank, score, games;
};
Status status(const Caller& c) {
  return {number_at(c, 13, 1), number_at(c, 13, 2), number_at(c, 13, 3), number_at(c, 78, 1)};
}

bool board_ready(const Caller& c, const Level& lv) {
  return c.screen().find("ENTER YOUR GUESSES") != std::string::npos &&
         cell(c, 56, lv.botrow) == kBlock &&
         cell(c, lv.startans + 4 * (lv.digits - 1), 3) == kBlock &&
         status(c).games >= 0;
}

// Plays one game from the menu: the level key, then the solver's guesses, each row read back
// from the screen as it stood when the row's counts came (the winner's box may cover them
// later). Returns with the door waiting at "Press a key"; BOARD is left at the last row.
Played play(Caller& c, Replay& board, int digits) {
  Level lv = level_of(digits);
  Played p;
  c.send(std::string(1, char('0' + digits)));
  EXPECT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, lv.botrow) == kBlock; });
  })) << c.screen();
  Solver solver(digits);
  for (int row = 6; row <= lv.botrow; ++row) {
    std::string g = solver.next_guess();
    c.send(g);
    auto counted = [&] { return is_digit(board.cell(56, row)) && is_digit(board.cell(35, row)); };
    bool done = wait_until(c, [&] { return board.advance_until(c.raw(), counted); });
    EXPECT_TRUE(done) << "row " << row << "\n" << c.screen();
    if (!done) return p;
    Row r;
    for (int k = 1; k <= digits; ++k) r.guess += char(board.cell(lv.startges + 4 * (k - 1) + 1, row));
    r.shown = {board.number_at(35, row), board.number_at(56, row)};
    EXPECT_EQ(r.guess, g) << "row " << row;
    p.rows.push_back(r);
    if (r.shown.positions == digits) {
      p.won = true;
      p.win_row = row;
      break;
    }
    solver.feedback(r.guess, r.shown);
  }
  EXPECT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 11) == U"Press a key"; }))
      << c.screen();
  for (int k = 1; k <= digits; ++k) p.secret += char(cell(c, lv.startans + 4 * (k - 1), 3));
  Status s = status(c);
  p.score = s.score;
  p.rank = s.rank;
  p.games = s.games;
  return p;
}

// Every count the board showed agrees with the secret it revealed, and the board has the
// level's number of guess rows.
void check_board(const Replay& board, const Played& p, int digits) {
  Level lv = level_of(digits);
  ASSERT_EQ(p.secret.size(), size_t(digits));
  for (char d : p.secret) EXPECT_TRUE(d >= '1' && d <= '9') << p.secret;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    Counts want = score(p.rows[i].guess, p.secret);
    EXPECT_EQ(p.rows[i].shown.numbers, want.numbers) << "row " << 6 + i << " " << p.rows[i].guess;
    EXPECT_EQ(p.rows[i].shown.positions, want.positions) << "row " << 6 + i << " " << p.rows[i].guess;
  }
  int played = int(p.rows.size());
  for (int row = 6 + played; row <= lv.botrow; ++row) {
    for (int k = 1; k <= digits; ++k)
      EXPECT_EQ(board.cell(lv.startges + 4 * (k - 1), row), kBlock) << "row " << row;
    EXPECT_EQ(board.cell(35, row), kBlock) << "row " << row;
    EXPECT_EQ(board.cell(56, row), kBlock) << "row " << row;
  }
  // No guess row below the last one: a bare frame row, or the grid's bottom edge.
  int below = lv.botrow + 1;
  if (below <= 20) {
    EXPECT_EQ(board.cell(1, below), U'\u2502');
    EXPECT_EQ(board.cell(lv.startges, below), U' ');
  } else {
    EXPECT_EQ(board.cell(1, below), U'\u2558');
  }
}

// ------------------------------------------------------------------ the player table's rules

struct Entry {
  std::string name, score, games;
};
using Table = std::vector<Entry>;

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

std::string upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return s;
}

Table read_table(const std::string& file) {
  auto l = lines_of(file);
  Table t;
  for (size_t i = 0; i < l.size(); i += 3)
    t.push_back({upper(l[i]).substr(0, 25), i + 1 < l.size() ? l[i + 1].substr(0, 4) : "",
                 i + 2 < l.size() ? l[i + 2].substr(0, 3) : ""});
  return t;
}

std::string table_bytes(const Table& t) {
  std::string s;
  for (auto& e : t) s += e.name + "\r\n" + e.score + "\r\n" + e.games + "\r\n";
  return s;
}

bool placeholder(const Entry& e) { return e.name == "NOBODY YET"; }

// Highest score first, equal scores keeping their order; placeholders after every player.
void rank(Table& t) {
  for (auto& e : t)
    if (placeholder(e)) e.score = e.games = "0";
  std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) {
    return std::atoi(a.score.c_str()) > std::atoi(b.score.c_str());
  });
  bool sink = false;
  for (size_t i = 0; i < t.size() && i < 10; ++i) sink |= placeholder(t[i]);
  if (sink) std::stable_partition(t.begin(), t.end(), [](const Entry& e) { return !placeholder(e); });
}

int position_of(const Table& t, const std::string& name) {
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].name == name) return int(i) + 1;
  return 0;
}

// The bulletin as the caller's terminal would show it.
std::string bulletin_utf8(const Table& t, const std::string& date) {
  auto rep = [](const char* s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  std::string sp21(21, ' '), sp23(23, ' ');
  std::vector<std::string> l = {
      sp21 + "┌─┐" + sp21 + "┌─┐",
      sp21 + "└─┼" + rep("─", 21) + "┼─┘",
      sp23 + "│ Z  O  R  V  A  N  E │",
      sp23 + "╞" + rep("═", 21) + "╡",
      "                       │H i g h   S c o r e s│",
      sp21 + "┌─┼" + rep("─", 21) + "┼─┐",
      "             ┌──────┐└─┘                     └─┘┌─────┐",
      "             │ NAME │      as of " + date + "       │SCORE│",
      "             └──────┘                           └─────┘",
  };
  for (int n = 1; n <= 10; ++n) {
    std::string name = n <= int(t.size()) ? t[size_t(n - 1)].name : "";
    std::string sc = n <= int(t.size()) ? t[size_t(n - 1)].score : "";
    std::string line = std::string(14, ' ') + std::to_string(n) + (n < 10 ? ".  " : ". ");
    EXPECT_EQ(line.size(), 18u);
    l.push_back(line + name + std::string(32 - name.size(), '.') + sc);
  }
  std::string s;
  for (auto& x : l) s += x + "\r\n";
  return s;
}

// ------------------------------------------------------------------ fixtures

// Three players and the caller, lower case in the file where a BBS user typed it so.
const std::string kPlayers = crlf_lines({"ann lee", "30", "1", "BOB RAY", "7", "3", "KIM PARKER",
                                         "5", "0", "DAN OKO", "0", "2", "NOBODY YET", "0", "0",
                                         "NOBODY YET", "0", "0", "NOBODY YET", "0", "0",
                                         "NOBODY YET", "0", "0", "NOBODY YET", "0", "0",
                                         "NOBODY YET", "0", "0"});

// From the door's start to the menu.
void to_menu(Caller& c) {
  ASSERT_TRUE(c.wait_for("Press any key to continue", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
}

// Q at the menu; the logoff screen, then the line closes and the door ends with 0.
void quit(GameRun& run) {
  run.c().send("Q");
  EXPECT_TRUE(run.c().wait_for("Returning you to The Code Cellar BBS", kWait)) << run.c().screen();
  EXPECT_TRUE(run.c().wait_closed(kWait));
  EXPECT_EQ(run.door.wait(kWait), 0);
}

// A caller who went back to the BBS normally: the drop file as read but for the minutes
// left, the sysop's record untouched, the caller's record as read with page length 50.
void check_bbs_files_after_normal_exit(const GameNode& n, int minutes_left) {
  PCB_SYS_REC want = n.sys;
  want.SMINSLEFT = int16_t(minutes_left);
  EXPECT_EQ(n.node.read("PCBOARD.SYS"), bytes_of(want));
  std::string users = n.node.read("USERS");
  ASSERT_EQ(users.size(), 800u);
  EXPECT_EQ(users.substr(0, 400), n.users.substr(0, 400));
  PCB_USER_REC kim = as_user(n.users.substr(400));
  kim.PAGELEN = 50;
  EXPECT_EQ(users.substr(400), bytes_of(kim));
}

// A caller the door turns away at a notice: a key sends them back to the BBS as from the
// menu, and the game's files are as BEFORE, with no bulletin written.
void expect_sent_back_untouched(GameRun& run, const GameNode& n, std::map<std::string, std::string> before) {
  Caller& c = run.c();
  c.send("x");
  EXPECT_TRUE(c.wait_closed(kWait));
  EXPECT_EQ(run.door.wait(kWait), 0);
  for (const char* f : {"Zorvane.ply", "Zorvane.dte", "Zorvane.Cfg"})
    EXPECT_EQ(n.node.read(f), before[f]) << f;
  EXPECT_EQ(n.find_file("ZORVANE.BLT"), "");
  check_bbs_files_after_normal_exit(n, 55);
}

}  // namespace

// ------------------------------------------------------------------ the tests

// Each level, each on one of the serial drivers the door configuration can choose.
class GameLevels : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(GameLevels, SolverWinsAndScoreRankAndFilesFollowTheRules) {
  const int digits = GetParam().first;
  const Level lv = level_of(digits);
  GameNode n(GetParam().second);
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  // The returning caller's rank is the entry's place in the file: no ranking at start-up.
  c.send(std::string(1, char('0' + digits)));
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, lv); })) << c.screen();
  Status before = status(c);
  EXPECT_EQ(before.rank, 3);
  EXPECT_EQ(before.score, 5);
  EXPECT_EQ(before.games, 0);
  EXPECT_EQ(before.time, 55);
  // Back to the menu through Q at the first digit, then the real game.
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();

  Replay board;
  Played p = play(c, board, digits);
  check_board(board, p, digits);
  ASSERT_TRUE(p.won) << "the solver lost: " << c.screen();
  int gain = 1 + (lv.botrow - p.win_row) + lv.bonus;
  EXPECT_EQ(p.score, 5 + gain);
  EXPECT_EQ(p.games, 1);

  Table t = read_table(kPlayers);
  t[2].score = std::to_string(5 + gain);
  t[2].games = "1";
  rank(t);
  EXPECT_EQ(p.rank, position_of(t, "KIM PARKER"));
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
  EXPECT_EQ(cp437_to_utf8(n.read_any_case("ZORVANE.BLT")), bulletin_utf8(t, kScreenDate));
  // The winner's box, grown to its full width.
  EXPECT_NE(c.row(12).find("║ -=< CONGRATULATIONS, KIM!!! >=- ║"), std::string::npos) << c.screen();

  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
  check_bbs_files_after_normal_exit(n, 55);
  EXPECT_EQ(n.node.read("Zorvane.dte"), crlf_lines({"26", "12", "22"}));
}

INSTANTIATE_TEST_SUITE_P(Digits, GameLevels,
                         ::testing::Values(std::make_pair(3, "INTERRUPT DRIVEN"),
                                           std::make_pair(4, "BIOS"),
                                           std::make_pair(5, "PLAIN BIOS"),
                                           std::make_pair(6, "INTERRUPT DRIVEN")));

TEST(Game, QuitAtADigitLeavesEveryFileAsItWas) {
  GameNode n;
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  auto at_menu = n.snapshot();
  c.send("4");
  Level lv = level_of(4);
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, lv); })) << c.screen();
  // A whole row, then two digits of the next, then q.
  c.send("1234");
  ASSERT_TRUE(wait_until(c, [&] { return is_digit(cell(c, 56, 6)); })) << c.screen();
  c.send("56");
  ASSERT_TRUE(wait_until(c, [&] { return cell(c, lv.startges + 5, 7) == U'6'; })) << c.screen();
  c.send("q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  EXPECT_EQ(n.snapshot(), at_menu);
  // The abandoned game was not counted: the next board still shows no game today.
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  EXPECT_EQ(status(c).games, 0);
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  EXPECT_EQ(n.snapshot(), at_menu);
  quit(run);
  EXPECT_EQ(n.node.read("Zorvane.ply"), kPlayers);
  EXPECT_EQ(n.find_file("ZORVANE.BLT"), "");
  check_bbs_files_after_normal_exit(n, 55);
}

TEST(Game, CallerWithoutAnsiSeesTheNoticeAndLeavesNoEntry) {
  GameNode n("INTERRUPT DRIVEN", 'N');
  // Even a new day's reset does not run for such a caller.
  n.node.write("Zorvane.dte", crlf_lines({"26", "12", "01"}));
  auto before = n.snapshot();
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("Press any key to return", kWait)) << c.screen();
  std::string s = c.screen();
  EXPECT_NE(s.find("This game requires ANSI graphics.  If your system is capable\n"
                   "of displaying ANSI graphics, please return to the board and\n"
                   "enable graphics before playing this game.\n"
                   "\n"
                   "\n"
                   "                  Press any key to return"),
            std::string::npos)
      << s;
  expect_sent_back_untouched(run, n, before);
}

// The placeholder of the player file's empty places is no name to play under: the ranking
// would zero its score and day's count after every game.
TEST(Game, ACallerNamedLikeTheEmptyPlacesIsToldAndSentBack) {
  GameNode n;
  n.sys = pcboard_sys("nobody yet", kClockMinutes - 5, 60);
  n.node.write("PCBOARD.SYS", bytes_of(n.sys));
  n.node.write("Zorvane.dte", crlf_lines({"26", "12", "01"}));   // not even the daily reset runs
  auto before = n.snapshot();
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("Press any key to return", kWait)) << c.screen();
  EXPECT_NE(c.screen().find("Sorry, \"NOBODY YET\" is the name of the empty places in the score table,"),
            std::string::npos)
      << c.screen();
  expect_sent_back_untouched(run, n, before);
}

TEST(Game, FiveMinuteWarningOnceThenThrownOffAtNoTimeLeft) {
  // Logged on at 13:55 with 6 minutes; the clock starts at 14:00:52: one minute left, none
  // from 14:01:00 on.
  GameNode n("INTERRUPT DRIVEN", 'Y', kClockMinutes - 5, 6);
  n.clock = "2026-12-22 14:00:52";
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("1 Minutes Left!!!", kWait, true)) << c.screen();
  // The warning is centred on row 22, over the instructions' last line, and blanked again.
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  // Two more press-any-key prompts with less than five minutes left: no second warning.
  c.send("S");
  ASSERT_TRUE(c.wait_for("6 digit game - 6 bonus points", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("h");
  ASSERT_TRUE(c.wait_for("Your Ranking is # 3", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  // The minute runs out at the menu.
  ASSERT_TRUE(c.wait_for("Time Limit Exceeded!", 30000, true)) << c.screen();
  EXPECT_TRUE(c.wait_closed(kWait));
  EXPECT_EQ(run.door.wait(kWait), 0);
  EXPECT_EQ(count_raw(c, "Minutes Left!!!"), 1);
  // The door's own warning at the key waits, once for the last minute, in the singular.
  EXPECT_EQ(count_raw(c, "Warning: Automatic disconnect in (1) minute! "), 1) << c.raw();

  // Off-line drop file: the first nine bytes as read, the rest blank.
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), bytes_of(n.sys).substr(0, 9));
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  // The caller's record: today's date, the log-on time, 7 minutes (13:55 to 14:01) used.
  PCB_USER_REC kim = as_user(n.users.substr(400));
  kim.PAGELEN = 50;
  kim.DATE.put("261222");
  kim.TIME.put("13:55");
  kim.LASTUSED = 7;
  EXPECT_EQ(n.node.read("USERS").substr(400), bytes_of(kim));
  auto log = log_records(n.node.read("CALLER"));
  auto has = [&](const std::string& text) {
    for (auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("Time Limit Exceeded!")) << n.node.read("CALLER");
  EXPECT_TRUE(has("Minutes Used: 7")) << n.node.read("CALLER");
  EXPECT_TRUE(has("12-22-26 (14:01)  KIM PARKER Off Abnormally") ||
              has("12-22-26 (14:01) KIM PARKER Off Abnormally"))
      << n.node.read("CALLER");
  // Nothing of the game changed: no game was finished.
  EXPECT_EQ(n.node.read("Zorvane.ply"), kPlayers);
}

TEST(Game, FiveMinuteWarningAtAGuessDigitOnlyWhenExactlyFiveAreLeft) {
  // 10 minutes from 13:55: five left at 14:00, none of the prompts before the board warns.
  GameNode n("INTERRUPT DRIVEN", 'Y', kClockMinutes - 5, 10);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  EXPECT_EQ(count_raw(c, "Minutes Left!!!"), 0);
  c.send("3");
  ASSERT_TRUE(c.wait_for("5 Minutes Left!!!", kWait, true)) << c.screen();
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  c.send("1234");
  ASSERT_TRUE(wait_until(c, [&] { return cell(c, 9, 7) == U'4'; })) << c.screen();
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  EXPECT_EQ(count_raw(c, "Minutes Left!!!"), 1);
  quit(run);
}

TEST(Game, AllowanceNoticeAfterTheDaysGames) {
  GameNode n;
  n.set_config_line(5, "2");
  std::string players = crlf_lines({"KIM PARKER", "5", "1", "NOBODY YET", "0", "0"});
  n.node.write("Zorvane.ply", players);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("You are allowed 2 turns per day", kWait)) << c.screen();
  to_menu(c);
  Replay board;
  Played p = play(c, board, 3);
  check_board(board, p, 3);
  ASSERT_TRUE(p.won);
  EXPECT_EQ(p.games, 2);
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  for (const char* level : {"4", "3"}) {
    c.send(level);
    ASSERT_TRUE(c.wait_for("Sorry, you have played all your allotted games for today.", kWait))
        << c.screen();
    EXPECT_EQ(c.row(10), "           Sorry, you have played all your allotted games for today.");
    EXPECT_EQ(c.row(11), "                              Come back tomorrow!");
    c.send(" ");
    ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
    EXPECT_EQ(c.screen().find("ENTER YOUR GUESSES"), std::string::npos);
  }
  // The other choices still work.
  c.send("H");
  ASSERT_TRUE(c.wait_for("Your Ranking is # 1", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
  Table t = read_table(players);
  t[0].score = std::to_string(p.score);
  t[0].games = "2";
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
}

TEST(Game, NewDayResetsEveryCountOnce) {
  GameNode n;
  n.node.write("Zorvane.dte", crlf_lines({"26", "12", "01"}));
  std::string players =
      crlf_lines({"ann lee", "30", "4", "KIM PARKER", "9", "5", "NOBODY YET", "0", "0"});
  n.node.write("Zorvane.ply", players);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  ASSERT_TRUE(c.wait_for("Waking up for the day <yawwwwwnnnnnn!!!>", kWait, true)) << c.screen();
  to_menu(c);
  EXPECT_EQ(count_raw(c, "Waking up for the day"), 1);
  EXPECT_EQ(n.node.read("Zorvane.dte"), crlf_lines({"26", "12", "22"}));
  // Counts zeroed, names as held (in capitals), order as in the file.
  EXPECT_EQ(n.node.read("Zorvane.ply"),
            crlf_lines({"ANN LEE", "30", "0", "KIM PARKER", "9", "0", "NOBODY YET", "0", "0"}));
  // Five games were played yesterday against an allowance of five: today a game starts.
  c.send("5");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(5)); })) << c.screen();
  EXPECT_EQ(status(c).games, 0);
  c.send("q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
}

TEST(Game, ResetToolThenTheFirstCallerTakesTheLastPlaceAndRanksFirst) {
  GameNode n;
  n.node.write("Zorvane.ply", kPlayers);
  auto before = n.snapshot();
  Process tool;
  tool.start({zvreset_bin()}, {}, n.node.path);
  ASSERT_EQ(tool.wait(kWait), 0);
  std::string fresh;
  for (int i = 0; i < 10; ++i) fresh += "NOBODY YET\r\n0\r\n0\r\n";
  EXPECT_EQ(n.node.read("Zorvane.ply"), fresh);
  // The game's own file was replaced; nothing else in the node changed or appeared but the
  // nodes' lock, empty, as a game leaves it.
  auto after = n.snapshot();
  before.erase("Zorvane.ply");
  after.erase("Zorvane.ply");
  ASSERT_EQ(after.count("Zorvane.lck"), 1u);
  EXPECT_EQ(after["Zorvane.lck"], "");
  after.erase("Zorvane.lck");
  EXPECT_EQ(after, before);
  // Twice gives the same file.
  Process again;
  again.start({zvreset_bin()}, {}, n.node.path);
  ASSERT_EQ(again.wait(kWait), 0);
  EXPECT_EQ(n.node.read("Zorvane.ply"), fresh);

  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  EXPECT_EQ(status(c).rank, 1);
  EXPECT_EQ(status(c).score, 0);
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  // A new caller's entry reaches the file only with a finished game.
  EXPECT_EQ(n.node.read("Zorvane.ply"), fresh);
  Replay board;
  Played p = play(c, board, 3);
  check_board(board, p, 3);
  ASSERT_TRUE(p.won);
  EXPECT_EQ(p.rank, 1);
  Table t(10, Entry{"NOBODY YET", "0", "0"});
  t[0] = {"KIM PARKER", std::to_string(p.score), "1"};
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
  EXPECT_EQ(cp437_to_utf8(n.read_any_case("ZORVANE.BLT")), bulletin_utf8(t, kScreenDate));
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  // The high-score screen shows the bulletin's lines and the caller's rank.
  c.send("H");
  ASSERT_TRUE(c.wait_for("Your Ranking is # 1", kWait)) << c.screen();
  auto lines = lines_of(bulletin_utf8(t, kScreenDate));
  ASSERT_EQ(lines.size(), 19u);
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(c.row(r), lines[size_t(r - 1)]) << "row " << r;
  EXPECT_EQ(c.row(20), std::string(24, ' ') + "Your Ranking is # 1");
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
}

TEST(Game, CallerHangingUpMidGameIsLoggedOffAndTheGameDropped) {
  GameNode n;
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  c.send("12");
  ASSERT_TRUE(wait_until(c, [&] { return cell(c, 13, 6) == U'2'; })) << c.screen();
  c.hang_up();
  EXPECT_EQ(run.door.wait(kWait), 0);
  std::string sys = n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  std::string log = n.node.read("CALLER");
  EXPECT_NE(log.find("Carrier Lost"), std::string::npos) << log;
  EXPECT_NE(log.find("KIM PARKER Off Abnormally"), std::string::npos) << log;
  EXPECT_EQ(n.node.read("Zorvane.ply"), kPlayers);
  EXPECT_EQ(n.find_file("ZORVANE.BLT"), "");
}

TEST(Game, BoardOfEachLevel) {
  GameNode n;
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  for (int digits = 3; digits <= 6; ++digits) {
    Level lv = level_of(digits);
    c.send(std::string(1, char('0' + digits)));
    ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, lv); })) << c.screen();
    struct At {
      int col, row;
      std::u32string text;
    };
    const At fixed[] = {
        {1, 1, U"Time Left:"}, {1, 2, U"Your Rank:"}, {1, 3, U"Your Score:"},
        {28, 1, U"\u2552"}, {34, 1, U"SECRET NUMBERS"}, {53, 1, U"\u2555"},
        {28, 2, U"\u255e"}, {53, 2, U"\u2561"}, {28, 3, U"\u2502"}, {53, 3, U"\u2502"},
        {56, 1, U"Your Guess"}, {59, 2, U"\u00ab \u00bb"}, {56, 3, U"Q = Quit"},
        {70, 1, U"Games:"},
        {1, 4, U"\u2552"}, {25, 4, U"\u2564"}, {28, 4, U"\u2567"}, {45, 4, U"\u2564"},
        {53, 4, U"\u2567"}, {68, 4, U"\u2555"},
        {4, 5, U"ENTER YOUR GUESSES"}, {28, 5, U"CORRECT NUMBERS"}, {49, 5, U"CORRECT POSITIONS"},
        {1, 21, U"\u2558"}, {25, 21, U"\u2567"}, {45, 21, U"\u2567"}, {68, 21, U"\u255b"},
    };
    for (auto& a : fixed)
      EXPECT_EQ(row_cells(c, a.row).substr(size_t(a.col - 1), a.text.size()), a.text)
          << digits << " digits, (" << a.col << ", " << a.row << ")";
    for (int row = 6; row <= 20; ++row)
      for (int col : {1, 25, 45, 68}) EXPECT_EQ(cell(c, col, row), U'\u2502') << col << "," << row;
    // The hidden secret, and one row of empty cells per guess.
    for (int k = 1; k <= digits; ++k) {
      EXPECT_EQ(cell(c, lv.startans + 4 * (k - 1), 3), kBlock);
      EXPECT_EQ(cell(c, lv.startans + 4 * (k - 1) + 1, 3), kBlock);
    }
    EXPECT_EQ(cell(c, lv.startans + 4 * digits, 3), U' ');
    for (int row = 6; row <= 20; ++row) {
      bool guess_row = row <= lv.botrow;
      for (int k = 1; k <= digits; ++k)
        EXPECT_EQ(cell(c, lv.startges + 4 * (k - 1), row), guess_row ? kBlock : U' ') << row;
      EXPECT_EQ(cell(c, 35, row), guess_row ? kBlock : U' ') << row;
      EXPECT_EQ(cell(c, 56, row), guess_row ? kBlock : U' ') << row;
    }
    // Labels red, frames blue; the cursor waits inside the guess brackets.
    EXPECT_EQ(c.fg(1, 1) % 8, 1);
    EXPECT_EQ(c.fg(5, 4) % 8, 1);
    EXPECT_EQ(c.fg(4, 1) % 8, 4);
    EXPECT_EQ(c.fg(6, 25) % 8, 4);
    EXPECT_EQ(c.cursor(), std::make_pair(60, 2));
    c.send("Q");
    ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  }
  quit(run);
}

TEST(Game, WrongKeysAreRefusedWhereTheyAreTyped) {
  GameNode n;
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  int clears = count_raw(c, "\x1b[2J");
  // At the menu: the notice beside the choice, then blanked; the menu is not drawn again.
  for (const char* key : {"7", "\r", "x"}) {
    int before = count_raw(c, "<Wrong!!!>");
    c.send(key);
    ASSERT_TRUE(wait_until(c, [&] { return count_raw(c, "<Wrong!!!>") == before + 1; })) << key;
    ASSERT_TRUE(wait_until(c, [&] {
      std::u32string r = row_cells(c, 18);
      return r[42] == U' ' && r.substr(45, 10) == std::u32string(10, U' ');
    })) << c.row(18);
  }
  EXPECT_EQ(count_raw(c, "\x1b[2J"), clears);
  EXPECT_EQ(row_cells(c, 18).substr(29, 15), U"Your Choice \u00ab \u00bb");
  // Lower case works.
  c.send("s");
  ASSERT_TRUE(c.wait_for("HOW SCORES ARE FIGURED", kWait)) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();

  // At a guess digit: the notice at the top, then "Q = Quit" again; the row goes on.
  Level lv = level_of(3);
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, lv); })) << c.screen();
  c.send("1");
  ASSERT_TRUE(wait_until(c, [&] { return cell(c, lv.startges + 1, 6) == U'1'; })) << c.screen();
  c.send("x");
  ASSERT_TRUE(c.wait_for("<Wrong!!!>", kWait)) << c.screen();
  ASSERT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 8) == U"Q = Quit"; }))
      << c.screen();
  EXPECT_EQ(cell(c, 60, 2), U' ');
  c.send("23");
  ASSERT_TRUE(wait_until(c, [&] { return is_digit(cell(c, 56, 6)); })) << c.screen();
  std::string row;
  for (int k = 1; k <= 3; ++k) row += char(cell(c, lv.startges + 4 * (k - 1) + 1, 6));
  EXPECT_EQ(row, "123");
  EXPECT_EQ(cell(c, lv.startges + 1, 7), kBlock);
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
}

// A scheduled event shortens the caller's time unless it may slide; the shortened limit goes
// back to the BBS.
TEST(Game, EventAheadShortensTheTimeLimit) {
  for (bool slide : {false, true}) {
    SCOPED_TRACE(slide ? "sliding event" : "fixed event");
    GameNode n;
    PcbDat dat;
    dat.line[112] = "-1";
    dat.line[113] = "14:20";
    dat.line[114] = "5";
    dat.line[116] = slide ? "-1" : " 0";
    n.node.write("PCBOARD.DAT", dat.bytes());
    GameRun run;
    run.start(n);
    Caller& c = run.c();
    to_menu(c);
    const char* notice = "Time limit reduced because an event is scheduled in 15 minutes.";
    EXPECT_EQ(count_raw(c, notice), slide ? 0 : 1);
    c.send("3");
    ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
    EXPECT_EQ(status(c).time, slide ? 55 : 15);
    c.send("Q");
    ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
    quit(run);
    PCB_SYS_REC want = n.sys;
    want.TIME_LIMIT = int16_t(slide ? 60 : 20);
    want.SMINSLEFT = int16_t(slide ? 55 : 15);
    EXPECT_EQ(n.node.read("PCBOARD.SYS"), bytes_of(want));
  }
}

// Two nodes of one board share the game's directory: each caller's result survives the
// other node's writes.
TEST(Game, TwoNodesKeepEachOthersResults) {
  NodeDir game;
  for (const char* f : {"Zorvane.Cfg", "LOGOFF"}) game.write(f, GameNode::read_sample(f));
  game.write("Zorvane.dte", crlf_lines({"26", "12", "22"}));
  game.write("Zorvane.ply", kPlayers);
  game.write("DOOR.CFG", crlf_lines({"INTERRUPT DRIVEN"}));
  game.write("USERS", bytes_of(user_rec("SYSOP", "Springfield, OR", 110, 400)) +
                          bytes_of(user_rec("KIM PARKER", "Riverside, CA", 20, 37)) +
                          bytes_of(user_rec("LEE HO", "Austin, TX", 20, 5)));
  struct Node {
    std::string dir, name;
    int usernum;
  } nodes[2] = {{"NODE1", "KIM PARKER", 2}, {"NODE2", "LEE HO", 3}};
  GameRun runs[2];
  for (int i = 0; i < 2; ++i) {
    std::filesystem::create_directory(game.file(nodes[i].dir));
    PcbDat dat;
    dat.line[90] = "-1";
    dat.line[91] = std::to_string(i + 1);
    game.write(nodes[i].dir + "/PCBOARD.DAT", dat.bytes());
    PCB_SYS_REC sys = pcboard_sys(nodes[i].name, kClockMinutes - 5);
    sys.USERNUM = int16_t(nodes[i].usernum);
    game.write(nodes[i].dir + "/PCBOARD.SYS", bytes_of(sys));
    auto [door_fd, caller_fd] = socket_pair();
    runs[i].caller = std::make_unique<Caller>(caller_fd);
    runs[i].door.start({zorvane_bin(), "DOOR.CFG", "C:\\" + nodes[i].dir},
                       {{"DOS_DRIVE_C", game.path}, {"DOS_COM1", "fd:3"}, {"DOS_CONSOLE", "none"},
                        {"DOS_CLOCK", kClockStart}},
                       game.path, door_fd);
    close(door_fd);
  }
  // Both read the player file before either has finished a game.
  for (auto& r : runs) to_menu(r.c());

  Replay board_kim, board_lee;
  Played kim = play(runs[0].c(), board_kim, 3);
  ASSERT_TRUE(kim.won);
  Table t = read_table(kPlayers);
  t[2].score = std::to_string(kim.score);
  t[2].games = "1";
  rank(t);
  EXPECT_EQ(game.read("Zorvane.ply"), table_bytes(t));

  Played lee = play(runs[1].c(), board_lee, 4);
  check_board(board_lee, lee, 4);
  ASSERT_TRUE(lee.won);
  // The second node starts from the file as the first left it and brings in its own caller,
  // a new one, over the last placeholder.
  EXPECT_EQ(lee.score, 1 + (14 - lee.win_row) + 2);
  t.back() = {"LEE HO", std::to_string(lee.score), "1"};
  rank(t);
  EXPECT_EQ(lee.rank, position_of(t, "LEE HO"));
  EXPECT_EQ(game.read("Zorvane.ply"), table_bytes(t));
  EXPECT_EQ(cp437_to_utf8(game.read("ZORVANE.BLT")), bulletin_utf8(t, kScreenDate));

  for (auto& r : runs) {
    r.c().send(" ");
    ASSERT_TRUE(r.c().wait_for("Your Choice", kWait)) << r.c().screen();
    quit(r);
  }
  // Each node's drop file came back to its own directory.
  for (int i = 0; i < 2; ++i) {
    PCB_SYS_REC sys = as_sys(game.read(nodes[i].dir + "/PCBOARD.SYS"));
    std::string name(sys.NAME.raw());
    EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), nodes[i].name);
  }
}

// Nine guesses of zeros (a digit the secret never holds) lose the game: nothing scored, the
// game counted, both files written.
TEST(Game, LostGameCountsButScoresNothing) {
  GameNode n;
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  Level lv = level_of(3);
  Replay board;
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] {
    return board.advance_until(c.raw(), [&] { return board.cell(56, lv.botrow) == kBlock; });
  }));
  Played p;
  for (int row = 6; row <= lv.botrow; ++row) {
    c.send("000");
    auto counted = [&] { return is_digit(board.cell(56, row)) && is_digit(board.cell(35, row)); };
    ASSERT_TRUE(wait_until(c, [&] { return board.advance_until(c.raw(), counted); })) << row;
    p.rows.push_back({"000", {board.number_at(35, row), board.number_at(56, row)}});
  }
  ASSERT_TRUE(c.wait_for("!!!   S O R R Y ,  Y O U  L O S T   !!!", kWait)) << c.screen();
  EXPECT_EQ(row_cells(c, 22).substr(22, 39), U"!!!   S O R R Y ,  Y O U  L O S T   !!!");
  ASSERT_TRUE(wait_until(c, [&] { return row_cells(c, 3).substr(55, 11) == U"Press a key"; }));
  for (int k = 1; k <= 3; ++k) p.secret += char(cell(c, lv.startans + 4 * (k - 1), 3));
  check_board(board, p, 3);
  Status s = status(c);
  EXPECT_EQ(s.score, 5);
  EXPECT_EQ(s.games, 1);
  Table t = read_table(kPlayers);
  t[2].games = "1";
  rank(t);
  EXPECT_EQ(s.rank, 3);
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
  EXPECT_EQ(cp437_to_utf8(n.read_any_case("ZORVANE.BLT")), bulletin_utf8(t, kScreenDate));
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
}

// A caller's name holding line ends (as a BBS file may carry them) plays under one name, the
// control bytes blanked: the player file and the bulletin gain that one entry and no other,
// the log shows it on one line, and the BBS's own files come back as they were read.
TEST(Game, NameWithLineEndsIsOneEntryWithBlanks) {
  const std::string forged = "X\n9999\n0\nFORGED TOP";
  const std::string taken = "X 9999 0 FORGED TOP";
  GameNode n;
  n.sys = pcboard_sys(forged, kClockMinutes - 5);
  n.node.write("PCBOARD.SYS", bytes_of(n.sys));
  n.users = bytes_of(user_rec("SYSOP", "Springfield, OR", 110, 400)) +
            bytes_of(user_rec(forged, "Riverside, CA", 20, 37));
  n.node.write("USERS", n.users);
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  Replay board;
  Played p = play(c, board, 3);
  ASSERT_TRUE(p.won) << c.screen();
  Table t = read_table(kPlayers);
  t.back() = {taken, std::to_string(p.score), "1"};
  rank(t);
  EXPECT_EQ(p.rank, position_of(t, taken));
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
  EXPECT_EQ(cp437_to_utf8(n.read_any_case("ZORVANE.BLT")), bulletin_utf8(t, kScreenDate));
  // The winner's box greets the first name, blanked the same way.
  EXPECT_NE(c.row(12).find("CONGRATULATIONS, X 9999 0 FORGED!!!"), std::string::npos) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
  check_bbs_files_after_normal_exit(n, 55);

  // Calling again, the caller is that entry; hanging up logs the name on one line.
  n.node.write("PCBOARD.SYS", bytes_of(n.sys));
  GameRun again;
  again.start(n);
  Caller& c2 = again.c();
  to_menu(c2);
  c2.send("3");
  ASSERT_TRUE(wait_until(c2, [&] { return board_ready(c2, level_of(3)); })) << c2.screen();
  EXPECT_EQ(status(c2).rank, p.rank);
  EXPECT_EQ(status(c2).score, p.score);
  EXPECT_EQ(status(c2).games, 1);
  c2.hang_up();
  EXPECT_EQ(again.door.wait(kWait), 0);
  EXPECT_EQ(n.node.read("Zorvane.ply"), table_bytes(t));
  bool logged = false;
  for (auto& l : log_records(n.node.read("CALLER")))
    logged |= l.find(taken + " Off Abnormally") != std::string::npos;
  EXPECT_TRUE(logged) << n.node.read("CALLER");
}

// Totals past the 32-bit range in the caller's record: the door starts, a game is played and
// the record goes back as it was read apart from what the game changes.
TEST(Game, CallerWithTotalsPastTheLongRangePlays) {
  // 2 to the power K as the BBS stores a real: no mantissa bits, the exponent biased by 129.
  auto power_of_two = [](int k) {
    DOUBLE d{};
    d.b[7] = uint8_t(129 + k);
    return d;
  };
  GameNode n;
  PCB_USER_REC kim = as_user(n.users.substr(400));
  kim.UPTOTAL = power_of_two(32);
  kim.DOWNTOTAL = power_of_two(42);
  kim.DOWNBYTES = power_of_two(31);
  n.users = n.users.substr(0, 400) + bytes_of(kim);
  n.node.write("USERS", n.users);
  n.node.write("Zorvane.ply", kPlayers);
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  Replay board;
  Played p = play(c, board, 3);
  ASSERT_TRUE(p.won) << c.screen();
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
  check_bbs_files_after_normal_exit(n, 55);
  EXPECT_NE(n.node.read("Zorvane.ply"), kPlayers);
}

// An allowance whose sum is past 16 bits is a long call, not one that ends at once.
TEST(Game, LargeAllowanceIsALongCall) {
  GameNode n("INTERRUPT DRIVEN", 'Y', kClockMinutes - 5, 30000);
  n.sys.TIME_ADDED = 3000;
  n.node.write("PCBOARD.SYS", bytes_of(n.sys));
  GameRun run;
  run.start(n);
  Caller& c = run.c();
  to_menu(c);
  c.send("3");
  ASSERT_TRUE(wait_until(c, [&] { return board_ready(c, level_of(3)); })) << c.screen();
  EXPECT_EQ(status(c).time, 32767);
  c.send("Q");
  ASSERT_TRUE(c.wait_for("Your Choice", kWait)) << c.screen();
  quit(run);
  check_bbs_files_after_normal_exit(n, 32767);
}
