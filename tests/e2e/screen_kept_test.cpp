// A caller in the middle of a game while the sysop chats, shells out and lists the nodes:
// after each, the caller's screen is the one they had before, cell for cell and colour for
// colour, and the game goes on to be won.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/game_util.h"
#include "tests/e2e/solver.h"
#include "tests/e2e/sysop_term.h"

using namespace e2e;

namespace {

const std::string kF5 = "\x1b[15~", kF10 = "\x1b[21~", kAltM = "\x1bm", kEsc = "\x1b";
const std::string kAltB = "\x1b" "b", kAltI = "\x1bi";
const char32_t kBlock = U'\u2584';  // an empty cell of the board
constexpr int kDigits = 4, kFirstRow = 6, kLastRow = 14, kBonus = 2;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

struct Call {
  GameNode n;
  SysopTerm sysop;
  GameRun run;
  Solver solver{kDigits};
  Replay board;  // the caller's screen as it stood when a row's counts came
  int row = kFirstRow;  // the next guess row
  bool won = false;

  Caller& c() { return run.c(); }

  template <class Pred>
  bool wait(Pred pred, int timeout_ms = kWait) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      c().pump(10);
      sysop.pump(10);
    }
    return pred();
  }
  // Both sides quiet for a moment: what each shows now is what it will show.
  void settle() {
    for (int quiet = 0; quiet < 5;) {
      size_t before = c().raw().size();
      c().pump(40);
      sysop.pump(40);
      quiet = c().raw().size() == before ? quiet + 1 : 0;
    }
  }
  // The door waits for the first digit of the next guess: the cursor at the prompt.
  bool at_guess_prompt() {
    return wait([&] { return c().cursor() == std::make_pair(60, 2); });
  }
  // One guess of the solver, its counts read back from the board.
  void guess() {
    std::string g = solver.next_guess();
    c().send(g);
    // The winner's box may cover the counts soon after they came.
    auto counted = [&] { return is_digit(board.cell(56, row)) && is_digit(board.cell(35, row)); };
    ASSERT_TRUE(wait([&] { return board.advance_until(c().raw(), counted); }))
        << "row " << row << "\n" << c().screen();
    Counts shown{board.number_at(35, row), board.number_at(56, row)};
    ++row;
    if (shown.positions == kDigits) {
      won = true;
      return;
    }
    solver.feedback(g, shown);
    ASSERT_TRUE(at_guess_prompt()) << c().screen();
  }
  // The window rows of the sysop's screen (the status rows are its own).
  std::string sysop_window() {
    std::string s;
    for (int r = 1; r <= 23; ++r) s += sysop.row(r) + "\n";
    return s;
  }
};

// The line (plain or utf8) and the caller's terminal (its clear homes the cursor, or, as
// xterm's, leaves it).
struct Kind {
  bool utf8, homes;
};
class ScreenKept : public ::testing::TestWithParam<Kind> {};

TEST_P(ScreenKept, ChatShellAndNodeListGiveTheCallerTheBoardBack) {
  Call k;
  k.run.utf8 = GetParam().utf8;
  k.run.homes_on_clear = GetParam().homes;
  k.n.node.write("Zorvane.ply", crlf_lines({"ANN LEE", "30", "1", "KIM PARKER", "5", "0"}));
  k.n.node.write("USERNET.DAT",
                 std::string("D 01KIM PARKER               Riverside, CA           ") +
                     "A 02LEE HO                                           ");
  ASSERT_TRUE(k.sysop.ok());
  k.run.start(k.n, {{"DOS_CONSOLE", k.sysop.path()}, {"COMSPEC", "/bin/true"}});
  ASSERT_TRUE(k.c().wait_for("Press any key to continue", kWait)) << k.c().screen();
  k.c().send(" ");
  ASSERT_TRUE(k.c().wait_for("Your Choice", kWait)) << k.c().screen();
  k.c().send(std::string(1, char('0' + kDigits)));
  ASSERT_TRUE(k.wait([&] { return cell(k.c(), 56, kLastRow) == kBlock; })) << k.c().screen();
  ASSERT_TRUE(k.at_guess_prompt()) << k.c().screen();
  k.guess();
  ASSERT_FALSE(k.won);

  // Each sysop function, then the caller's screen as it was before it.
  struct Step {
    const char* what;
    std::string keys;
    std::string shows;    // on the caller's line while it runs
    std::string ends;     // the last thing it shows
  };
  const Step steps[] = {
      {"chat", kF10, "Sysop CHAT active at", "Sysop CHAT ended at"},
      {"shell", kF5, "Sysop exited to DOS at", "Sysop back from DOS at"},
      {"node list", kAltM, "Node          Status", "LEE HO"},
      // The memory figures are the sysop's alone: nothing of them reaches the caller, not even
      // through the redraw after the input-file prompt.
      {"memory line, then the input-file prompt", kAltB + kAltI, "Input from what file:", ""},
  };
  for (const Step& s : steps) {
    if (k.won) break;
    k.settle();
    std::string before = k.c().cells();
    auto cursor = k.c().cursor();
    std::string sysop_before = k.sysop_window();
    size_t from = k.c().raw().size();
    auto seen = [&](const std::string& text) { return k.c().raw().find(text, from) != std::string::npos; };
    k.sysop.send(s.keys);
    ASSERT_TRUE(k.wait([&] { return seen(s.shows); })) << s.what << "\n" << k.c().screen();
    if (std::string(s.what) == "chat") {
      k.sysop.send("hello from the sysop");
      ASSERT_TRUE(k.wait([&] { return seen("hello from the sysop"); })) << k.c().screen();
      k.sysop.send(kEsc);
    }
    if (std::string(s.what).find("input-file") != std::string::npos) {
      k.settle();
      k.sysop.send("\r");   // no file
    }
    ASSERT_TRUE(k.wait([&] { return seen(s.ends); })) << s.what << "\n" << k.c().screen();
    k.settle();
    EXPECT_EQ(k.c().raw().find("[A", from), std::string::npos) << s.what;
    EXPECT_EQ(k.c().cells(), before) << s.what << " left the caller with\n" << k.c().screen();
    EXPECT_EQ(k.c().cursor(), cursor) << s.what;
    EXPECT_EQ(k.sysop_window(), sysop_before) << s.what;
    // The game goes on where it was.
    k.guess();
  }
  while (!k.won && k.row <= kLastRow) k.guess();
  ASSERT_TRUE(k.won) << "the solver lost: " << k.c().screen();
  ASSERT_TRUE(k.wait([&] { return row_cells(k.c(), 3).substr(55, 11) == U"Press a key"; }))
      << k.c().screen();
  int score = number_at(k.c(), 13, 3);
  EXPECT_EQ(score, 5 + 1 + (kLastRow - (k.row - 1)) + kBonus);
  k.c().send(" ");
  ASSERT_TRUE(k.c().wait_for("Your Choice", kWait)) << k.c().screen();
  k.c().send("Q");
  ASSERT_TRUE(k.c().wait_closed(kWait));
  EXPECT_EQ(k.run.door.wait(kWait), 0);

  // The files as after any game: the score in the player file, the caller log with the
  // sysop's doings, the drop file as read but for the minutes left.
  EXPECT_EQ(k.n.node.read("Zorvane.ply"),
            crlf_lines({"ANN LEE", "30", "1", "KIM PARKER", std::to_string(score), "1"}));
  std::string log;
  for (auto& l : log_records(k.n.node.read("CALLER"))) log += l + "\n";
  for (const char* entry : {"Sysop CHAT active at", "Sysop CHAT ended at", "Sysop exited to DOS at",
                            "Sysop back from DOS at"})
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
  PCB_SYS_REC sys = as_sys(k.n.node.read("PCBOARD.SYS"));
  PCB_SYS_REC want = k.n.sys;
  want.SMINSLEFT = sys.SMINSLEFT;  // the clock runs on: 55 minutes or, past 14:01, 54
  EXPECT_TRUE(sys.SMINSLEFT == 55 || sys.SMINSLEFT == 54) << sys.SMINSLEFT;
  EXPECT_EQ(bytes_of(sys), bytes_of(want));
}

// The top left part of a caller's screen row, as a terminal COLS wide shows it (trailing
// blanks trimmed, UTF-8).
std::string left_part(const Caller& c, int row, int cols) {
  std::u32string cells = row_cells(c, row).substr(0, size_t(cols));
  while (!cells.empty() && cells.back() == U' ') cells.pop_back();
  std::string out;
  for (char32_t ch : cells) e2e::put_utf8(out, ch);
  return out;
}

TEST(SmallSysopTerminal, ShowsWhatFitsSaysSoAndTheCallerGetsItAll) {
  GameNode n;
  SysopTerm sysop(20, 60);
  ASSERT_TRUE(sysop.ok());
  GameRun run;
  run.start(n, {{"DOS_CONSOLE", sysop.path()}});
  Caller& c = run.c();
  auto wait = [&](auto pred) {
    for (int waited = 0; waited < kWait; waited += 20) {
      if (pred()) return true;
      c.pump(10);
      sysop.pump(10);
    }
    return pred();
  };
  ASSERT_TRUE(wait([&] { return c.screen().find("Press any key to continue") != std::string::npos; }))
      << c.screen();
  c.send(" ");
  // The caller's menu is whole, its right edge (column 63) included.
  ASSERT_TRUE(wait([&] { return c.screen().find("Your Choice") != std::string::npos && cell(c, 63, 18) == U'\u2551'; }))
      << c.screen();
  const std::string notice = "This 60x20 terminal shows part of the 80x25 screen";
  // The sysop sees the top left of it, row for row, nothing wrapped, and the notice below.
  auto shows = [&](int rows, int cols) {
    for (int r = 1; r <= rows; ++r)
      if (sysop.row(r) != left_part(c, r, cols)) return false;
    return true;
  };
  ASSERT_TRUE(wait([&] { return sysop.row(20) == notice && shows(19, 60); })) << sysop.screen();
  // Grown back to 80x25, the whole screen is drawn again and the notice is gone.
  sysop.resize(25, 80);
  ASSERT_TRUE(wait([&] { return shows(23, 80); })) << sysop.screen();
  EXPECT_EQ(sysop.screen().find("terminal shows part"), std::string::npos) << sysop.screen();
  c.send("Q");
  EXPECT_TRUE(wait([&] { return c.closed(); }));
  EXPECT_EQ(run.door.wait(kWait), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ScreenKept,
                         ::testing::Values(Kind{false, true}, Kind{true, true}, Kind{false, false}),
                         [](const auto& info) {
                           return std::string(info.param.utf8 ? "Utf8" : "Plain") +
                                  (info.param.homes ? "" : "Xterm");
                         });

}  // namespace
