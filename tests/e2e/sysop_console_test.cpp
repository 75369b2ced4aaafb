// The sysop's console during a call: the door draws the local screen on a terminal (a pty we
// hold and render), the sysop's keys come from it, and the caller sits on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/e2e/game_util.h"
#include "tests/e2e/sysop_term.h"

using namespace e2e;

namespace {

// xterm's keys.
const std::string kF3 = "\x1bOR", kF4 = "\x1bOS", kF7 = "\x1b[18~", kF8 = "\x1b[19~",
                  kF9 = "\x1b[20~", kF10 = "\x1b[21~", kUp = "\x1b[A", kDown = "\x1b[B",
                  kAltN = "\x1bn", kAltX = "\x1bx", kEsc = "\x1b";

struct Console {
  GameNode n;
  SysopTerm sysop;
  GameRun run;

  void start() {
    ASSERT_TRUE(sysop.ok());
    run.start(n, {{"DOS_CONSOLE", sysop.path()}, {"DOS_LPT1", n.node.file("printer.out")}});
  }
  Caller& c() { return run.c(); }

  // Pumps both sides until PRED holds.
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
  bool sysop_shows(const std::string& text, int timeout_ms = kWait) {
    return wait([&] { return sysop.screen().find(text) != std::string::npos; }, timeout_ms);
  }
  bool caller_shows(const std::string& text, int timeout_ms = kWait) {
    return wait([&] { return c().screen().find(text) != std::string::npos; }, timeout_ms);
  }
  bool row_becomes(int r, const std::string& part) {
    return wait([&] { return sysop.row(r).find(part) != std::string::npos; });
  }
  // From the door's start to the level menu, the sysop watching.
  void to_menu() {
    ASSERT_TRUE(caller_shows("Press any key to continue")) << c().screen();
    c().send(" ");
    ASSERT_TRUE(caller_shows("Your Choice")) << c().screen();
    ASSERT_TRUE(sysop_shows("Your Choice")) << sysop.screen();
  }
  bool closed_and_exited() {
    bool closed = wait([&] { return c().closed(); });
    return closed && run.door.wait(kWait) == 0;
  }
  std::string log_text() const {
    std::string s;
    for (auto& l : log_records(n.node.read("CALLER"))) s += l + "\n";
    return s;
  }
};

// The status row text from column FROM (1-based) on, as long as it is.
std::string from_col(const std::string& row, size_t from) {
  return row.size() >= from ? row.substr(from - 1) : std::string();
}

}  // namespace

TEST(SysopConsole, StatusRowsShowTheCallerAndTheClock) {
  Console k;
  k.start();
  k.to_menu();
  // The menu's clear-screen clears the status rows with the rest of the local screen; the
  // key wait's refresh (2 seconds into the minute) draws them again.
  // Status line 1: not on a network, one reverse blank, then speed (error-checked), name and
  // city; program name, log-on time, the sysop-next flag and the clock at the right.
  ASSERT_TRUE(k.row_becomes(24, "Zorvane")) << k.sysop.screen();
  std::string l1 = k.sysop.row(24);
  EXPECT_EQ(l1.substr(0, 40), " (19200E) KIM PARKER - Riverside, CA    ") << l1;
  EXPECT_EQ(from_col(l1, 60), "Zorvane 13:55 14:00") << l1;
  // Reverse video: black on light gray, where the echoed call has no background.
  EXPECT_EQ(k.sysop.bg(24, 1) % 8, 7);
  EXPECT_EQ(k.sysop.bg(25, 79) % 8, 7);
  EXPECT_NE(k.sysop.bg(10, 1) % 8, 7);
  // Status line 2: the last call, the counters, the switches (alarm on) and the help hint.
  std::string l2 = k.sysop.row(25);
  EXPECT_EQ(l2.substr(0, 51), " (12-20-26)  #On=37  Sec0=20  Up=0/0k  Dn=0/0k  (A)") << l2;
  EXPECT_NE(l2.find(" (Home)=Help"), std::string::npos) << l2;
  // The caller's screen is echoed above the status rows.
  EXPECT_NE(k.sysop.screen().find("Series of 3 Numbers"), std::string::npos) << k.sysop.screen();
  // Home shows the help lines until the next refresh.
  k.sysop.send("\x1b[H");
  ASSERT_TRUE(k.row_becomes(25, "F10=Chat")) << k.sysop.screen();
  EXPECT_EQ(k.sysop.row(25),
            "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat");
  // Nothing of the sysop's screen reaches the caller.
  EXPECT_EQ(k.c().screen().find("Riverside"), std::string::npos);
  EXPECT_EQ(k.c().screen().find("F10=Chat"), std::string::npos);
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}

TEST(SysopConsole, SwitchesTheSysopToggledGoBackInTheDropFile) {
  Console k;
  PcbDat dat;
  dat.line[119] = "1";  // the board's printer on LPT1
  k.n.node.write("PCBOARD.DAT", dat.bytes());
  k.start();
  k.to_menu();
  ASSERT_TRUE(k.row_becomes(24, "Zorvane")) << k.sysop.screen();
  // Each key redraws the status rows with the new switch letters.
  struct Step {
    std::string key;
    int row;
    std::string shows;
  };
  const Step steps[] = {
      {kF3, 25, "(PA)"},            // printer on
      {kF4, 25, "(PBA)"},           // page bell on
      {kF7, 25, "(PB)"},            // alarm off
      {kAltX, 24, "13:55X14:00"},   // exit after the call
      {kAltN, 24, "13:55N14:00"},   // the same field: next instead
      {kUp, 24, "13:55N14:00"},     // +5 minutes
      {kUp, 24, "13:55N14:00"},     // +5 minutes
      {kDown, 24, "13:55N14:00"},   // -5 minutes
      {"\x1bp", 25, "(PB)P"},       // Alt-P: the output copied to the printer, ANSI off
  };
  for (auto& s : steps) {
    k.sysop.send(s.key);
    EXPECT_TRUE(k.row_becomes(s.row, s.shows)) << s.shows << "\n" << k.sysop.screen();
  }
  // Local display off: the refresh leaves the sysop's screen blank.
  k.sysop.send(kF9);
  EXPECT_TRUE(k.wait([&] { return k.sysop.screen() == std::string(25, '\n'); }))
      << k.sysop.screen();
  // The caller still plays on: five minutes more show in the game's status block.
  k.c().send("3");
  ASSERT_TRUE(k.wait([&] { return number_at(k.c(), 13, 1) == 60; })) << k.c().screen();
  EXPECT_NE(k.n.node.read("printer.out").find("Time Left:"), std::string::npos)
      << k.n.node.read("printer.out");
  k.c().send("Q");
  ASSERT_TRUE(k.caller_shows("Your Choice"));
  k.c().send("Q");
  ASSERT_TRUE(k.closed_and_exited());

  PCB_SYS_REC want = k.n.sys;
  want.PRINTER.put("-1");
  want.PAGE_BELL.put("-1");
  want.ALARM.put(" 0");
  want.DISPLAY.put(" 0");
  want.SYSOP_NEXT = 'N';
  want.GRAPHICS = 'N';
  want.TIME_CREDIT = 5;
  want.SMINSLEFT = 60;
  EXPECT_EQ(k.n.node.read("PCBOARD.SYS"), bytes_of(want));
}

TEST(SysopConsole, ChatBothSidesSeeAndOnlyTheSysopsEscEndsIt) {
  Console k;
  k.start();
  k.to_menu();
  k.sysop.send(kF10);
  ASSERT_TRUE(k.caller_shows("Sysop CHAT active at 14:00")) << k.c().screen();
  EXPECT_TRUE(k.sysop_shows("Press (ESC) to exit chat mode.")) << k.sysop.screen();
  EXPECT_TRUE(k.sysop_shows("Sysop CHAT active at 14:00")) << k.sysop.screen();
  // The status line shows the chat's activity code.
  EXPECT_TRUE(k.wait([&] { return k.sysop.row(25).size() >= 66 && k.sysop.row(25)[65] == '7'; }))
      << k.sysop.row(25);

  k.sysop.send("hello caller");
  EXPECT_TRUE(k.caller_shows("hello caller")) << k.c().screen();
  EXPECT_TRUE(k.sysop_shows("hello caller")) << k.sysop.screen();
  k.sysop.send("\r");
  k.c().send("hi sysop");
  EXPECT_TRUE(k.sysop_shows("hi sysop")) << k.sysop.screen();
  EXPECT_TRUE(k.caller_shows("hi sysop")) << k.c().screen();
  // The sysop types in green, the caller in white.
  auto colour_of = [&](const std::string& text) {
    for (int r = 1; r <= 25; ++r) {
      size_t p = k.c().row(r).find(text);
      if (p != std::string::npos) return k.c().fg(r, int(p) + 1) % 8;
    }
    return -1;
  };
  EXPECT_EQ(colour_of("hello caller"), 2);
  EXPECT_EQ(colour_of("hi sysop"), 7);

  // The caller's Esc does not end the chat.
  k.c().send(kEsc);
  k.c().send("\rstill here");
  EXPECT_TRUE(k.sysop_shows("still here")) << k.sysop.screen();
  EXPECT_EQ(k.c().screen().find("CHAT ended"), std::string::npos) << k.c().screen();
  // The sysop's does.
  k.sysop.send(kEsc);
  // Both sides see the end; the menu is then drawn back as it stood before the chat.
  ASSERT_TRUE(k.c().wait_for("Sysop CHAT ended at 14:00", kWait, true)) << k.c().screen();
  // The game goes on at its menu.
  k.c().send("Q");
  ASSERT_TRUE(k.closed_and_exited());
  std::string log = k.log_text();
  EXPECT_NE(log.find("Sysop CHAT active at 14:00"), std::string::npos) << log;
  EXPECT_NE(log.find("Sysop CHAT ended at 14:00"), std::string::npos) << log;
  // Back to the BBS normally: the drop file as read but for the minutes left.
  PCB_SYS_REC want = k.n.sys;
  want.SMINSLEFT = 55;
  EXPECT_EQ(k.n.node.read("PCBOARD.SYS"), bytes_of(want));
}

TEST(SysopConsole, F8ThrowsTheCallerOff) {
  Console k;
  k.start();
  k.to_menu();
  k.c().send("4");
  ASSERT_TRUE(k.caller_shows("ENTER YOUR GUESSES")) << k.c().screen();
  k.sysop.send(kF8);
  // The minutes used reach the caller, then the line drops.
  EXPECT_TRUE(k.caller_shows("Minutes Used: 6")) << k.c().screen();
  ASSERT_TRUE(k.closed_and_exited());

  std::string sys = k.n.node.read("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), bytes_of(k.n.sys).substr(0, 9));
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  auto log = log_records(k.n.node.read("CALLER"));
  ASSERT_GE(log.size(), 4u) << k.log_text();
  // The disconnect, the minutes, the sign-off line and the separator, in that order, at the end.
  size_t m = log.size();
  auto entry = [](const std::string& text) {
    return std::string(6, ' ') + text + std::string(56 - text.size(), ' ');
  };
  EXPECT_EQ(log[m - 4], entry("Automatic Disconnect Completed!")) << k.log_text();
  EXPECT_EQ(log[m - 3], entry("Minutes Used: 6")) << k.log_text();
  EXPECT_EQ(log[m - 2], "12-22-26 (14:00)  KIM PARKER Off Abnormally" + std::string(19, ' '))
      << k.log_text();
  EXPECT_EQ(log[m - 1], std::string(62, '*'));
  // The abandoned game left the player file alone.
  EXPECT_EQ(k.n.node.read("Zorvane.ply"), GameNode::read_sample("Zorvane.ply"));
}

TEST(SysopConsole, CallerDetailsHideThePassword) {
  Console k;
  k.start();
  k.to_menu();
  k.sysop.send("\x1b[6~");  // PgDn
  ASSERT_TRUE(k.row_becomes(24, "P/W:")) << k.sysop.screen();
  EXPECT_EQ(k.sysop.row(24), "  555-0100      /  555-0199       E/D: 000000  P/W: ************");
  EXPECT_EQ(k.sysop.row(25).substr(0, 36), "  C1: a test caller                 ");
  EXPECT_EQ(k.sysop.screen().find("SECRET"), std::string::npos) << k.sysop.screen();
  // PgUp: the conference ruler, no memberships.
  k.sysop.send("\x1b[5~");
  ASSERT_TRUE(k.row_becomes(25, "Areas:")) << k.sysop.screen();
  EXPECT_EQ(k.sysop.row(24),
            "       M.........1.........2.........3.........4.........5.........6.........");
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}

TEST(SysopConsole, ShellRunsOnTheSysopsTerminalWhileTheCallerWaits) {
  Console k;
  ASSERT_TRUE(k.sysop.ok());
  k.run.start(k.n, {{"DOS_CONSOLE", k.sysop.path()}, {"COMSPEC", "/bin/sh"}});
  k.to_menu();
  k.sysop.send("\x1b[15~");  // F5
  ASSERT_TRUE(k.sysop_shows("Type EXIT to return to Zorvane")) << k.sysop.screen();
  // The caller is told while the shell runs, not only after it.
  EXPECT_TRUE(k.c().wait_for("Sysop exited to DOS at 14:00", kWait, true)) << k.c().screen();
  // The shell reads the sysop's keys in its own (cooked) mode; the caller's keys wait.
  k.c().send("S");
  k.sysop.send("cd /; echo ran > \"$OLDPWD/shell.out\"; exit\n");
  ASSERT_TRUE(k.c().wait_for("Sysop back from DOS at 14:00", kWait, true)) << k.c().screen();
  EXPECT_EQ(k.n.node.read("shell.out"), "ran\n");
  // The door is back in its own directory: the key typed meanwhile reaches the game.
  ASSERT_TRUE(k.caller_shows("HOW SCORES ARE FIGURED")) << k.c().screen();
  k.c().send(" ");
  ASSERT_TRUE(k.caller_shows("Your Choice")) << k.c().screen();
  k.c().send("Q");
  ASSERT_TRUE(k.closed_and_exited());
  std::string log = k.log_text();
  EXPECT_NE(log.find("Sysop exited to DOS at 14:00"), std::string::npos) << log;
  EXPECT_NE(log.find("Sysop back from DOS at 14:00"), std::string::npos) << log;
  // The game's files were found again after the shell left another directory current.
  EXPECT_EQ(k.n.node.read("Zorvane.dte"), crlf_lines({"26", "12", "22"}));
}

namespace {

// The BBS's node status file: 53-byte records of status, node number, name and city.
std::string usernet(const std::vector<std::array<std::string, 4>>& recs) {
  std::string s;
  for (auto& r : recs) {
    const size_t widths[4] = {2, 2, 25, 24};
    for (int i = 0; i < 4; ++i) {
      std::string f = r[size_t(i)].substr(0, widths[i]);
      s += f + std::string(widths[i] - f.size(), ' ');
    }
  }
  return s;
}

}  // namespace

TEST(SysopConsole, NodeListGoesToBothSides) {
  Console k;
  // A node number that begins with a blank marks an unused record.
  k.n.node.write("USERNET.DAT", usernet({{"D ", "01", "KIM PARKER", "Riverside, CA"},
                                         {"A ", "02", "LEE HO", ""},
                                         {"A ", " 3", "NOBODY", ""},
                                         {"X ", "04", "SAM WEST", "Reno, NV"},
                                         {"@ ", "05", "", ""}}));
  k.start();
  k.to_menu();
  Replay seen;  // the caller's screen as the list stood, before the prompt is shown again
  k.sysop.send("\x1b" "m");  // Alt-M
  auto has = [&](const std::u32string& text) {
    for (int r = 1; r <= 25; ++r)
      if (seen.row_cells(r).find(text) != std::u32string::npos) return true;
    return false;
  };
  ASSERT_TRUE(k.wait([&] {
    return seen.advance_until(k.c().raw(), [&] { return has(U"Chatting with Node"); });
  })) << k.c().screen();
  for (const char32_t* line :
       {U"Node          Status                     Caller",
        U"----   ---------------------   -------------------------",
        U" 01    Out of Code in Door     KIM PARKER - Riverside, CA",
        U" 02    Available for Chat      LEE HO",
        U" 04    Drop to DOS Pending     SAM WEST - Reno, NV",
        U" 05    Chatting with Node      "})
    EXPECT_TRUE(has(line)) << k.c().screen();
  EXPECT_FALSE(has(U"NOBODY"));
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}

TEST(SysopConsole, ChatRequestFromAnotherNodeIsAnnouncedOnce) {
  Console k;
  PcbDat dat;
  dat.line[90] = "-1";  // a networked board, this is node 1
  dat.line[91] = "1";
  dat.line[93] = "30";
  k.n.node.write("PCBOARD.DAT", dat.bytes());
  k.n.node.write("USERNET.DAT", usernet({{"D ", "  ", "KIM PARKER", "Riverside, CA"},
                                         {"R ", "01", "LEE HO", "Austin, TX"},
                                         {"A ", "03", "SAM WEST", "Reno, NV"},
                                         {"R ", " 1", "ANN LEE", ""}}));
  k.start();
  const std::string notice = "(LEE HO) on node (2) wants to CHAT with you!";
  ASSERT_TRUE(k.c().wait_for(notice, kWait, true)) << k.c().screen();
  // Status line 1 of a networked board starts with the node number.
  ASSERT_TRUE(k.row_becomes(24, "Zorvane")) << k.sysop.screen();
  EXPECT_EQ(k.sysop.row(24).substr(0, 12), "1 (19200E) K") << k.sysop.row(24);
  k.c().send(" ");
  ASSERT_TRUE(k.caller_shows("Your Choice")) << k.c().screen();
  k.c().send("S");
  ASSERT_TRUE(k.caller_shows("6 digit game - 6 bonus points")) << k.c().screen();
  k.c().send(" ");
  ASSERT_TRUE(k.caller_shows("Your Choice")) << k.c().screen();
  EXPECT_EQ(count_raw(k.c(), notice), 1);
  EXPECT_EQ(k.c().raw().find("SAM WEST"), std::string::npos);
  EXPECT_EQ(k.c().raw().find("ANN LEE"), std::string::npos);
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}

// With no delay between looks and a request text of several pages, the text's "More:"
// prompts are answered without the request being announced again inside them; a second record
// naming this node is still announced, once, in the same pass (its text is not shown again).
TEST(SysopConsole, ChatRequestWithALongTextIsAnnouncedOncePerRequester) {
  Console k;
  PcbDat dat;
  dat.line[90] = "-1";
  dat.line[91] = "1";
  dat.line[93] = "0";
  k.n.node.write("PCBOARD.DAT", dat.bytes());
  k.n.node.write("USERNET.DAT", usernet({{"D ", "  ", "KIM PARKER", "Riverside, CA"},
                                         {"R ", "01", "LEE HO", "Austin, TX"},
                                         {"A ", "03", "SAM WEST", "Reno, NV"},
                                         {"R ", "01", "ANN LEE", ""}}));
  std::vector<std::string> text;
  for (int i = 1; i <= 120; ++i) text.push_back("Request text line " + std::to_string(i));
  text.push_back("End of the request text");
  k.n.node.write("VELREQ", crlf_lines(text));
  k.start();
  const std::string lee = "(LEE HO) on node (2) wants to CHAT with you!";
  const std::string ann = "(ANN LEE) on node (4) wants to CHAT with you!";
  ASSERT_TRUE(k.c().wait_for(lee, kWait, true)) << k.c().screen();
  // Every "More:" answered with Enter, until the second request has been announced.
  int answered = 0;
  for (; answered < 40; ++answered) {
    ASSERT_TRUE(k.wait([&] {
      return count_raw(k.c(), "More:") > answered || count_raw(k.c(), ann) > 0 ||
             count_raw(k.c(), lee) > 1;
    })) << k.c().screen();
    if (count_raw(k.c(), "More:") <= answered || count_raw(k.c(), lee) > 1) break;
    k.c().send("\r");
  }
  EXPECT_EQ(count_raw(k.c(), lee), 1);
  EXPECT_EQ(count_raw(k.c(), ann), 1);
  EXPECT_EQ(count_raw(k.c(), "End of the request text"), 1);
  // 121 lines take two or three pages, never one more per nested announcement.
  EXPECT_GE(answered, 2);
  EXPECT_LE(answered, 3);
  k.c().send(" ");
  ASSERT_TRUE(k.caller_shows("Your Choice")) << k.c().screen();
  EXPECT_EQ(count_raw(k.c(), lee), 1);
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}

TEST(SysopConsole, ChatWrapsLongLinesAndTakesBackspace) {
  Console k;
  k.start();
  k.to_menu();
  k.sysop.send(kF10);
  ASSERT_TRUE(k.c().wait_for("Sysop CHAT active at 14:00", kWait, true)) << k.c().screen();
  // A second F10 inside the chat opens no second one.
  k.sysop.send(kF10);
  // Past column 78 a new line starts before the next character.
  k.sysop.send(std::string(100, 'x'));
  ASSERT_TRUE(k.caller_shows(std::string(22, 'x') + "\n")) << k.c().screen();
  std::string s = k.c().screen();
  EXPECT_NE(s.find("\n" + std::string(78, 'x') + "\n" + std::string(22, 'x') + "\n"),
            std::string::npos)
      << s;
  // A word begun after a blank past column 68 goes to the next line.
  k.sysop.send("\r" + std::string(69, 'y') + " zebra");
  ASSERT_TRUE(k.caller_shows("\nzebra")) << k.c().screen();
  EXPECT_NE(k.c().screen().find(std::string(69, 'y') + "\n"), std::string::npos);
  // Backspace takes the character back on both screens; at column 1 it does nothing.
  k.sysop.send("\r\x7f" "abc\x7f\x7f" "d");
  ASSERT_TRUE(k.caller_shows("\nad\n")) << k.c().screen();
  EXPECT_TRUE(k.sysop_shows("\nad\n")) << k.sysop.screen();
  k.sysop.send(kEsc);
  ASSERT_TRUE(k.c().wait_for("Sysop CHAT ended at 14:00", kWait, true)) << k.c().screen();
  EXPECT_EQ(count_raw(k.c(), "Sysop CHAT active"), 1);
  k.c().send("Q");
  EXPECT_TRUE(k.closed_and_exited());
}
