// The exit chain, Halt, RunError and the run-time's own message.
#include "rtl/exitproc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/console/ansicon.h"
#include "pc/time/signals.h"
#include "pc/console/video.h"

namespace {

// Checks the order in which a program's exit procedures run and what code and message it ends
// with. Each case ends a child process, whose standard error gtest matches against a pattern
// anchored at both ends, so a missing, extra or misplaced mark fails. The procedures write their
// marks there and pass control along through the shared EXITPROC; dump_screen, hooked in by
// start(), adds the screen text last.
void say(const char* s) {
  if (write(2, s, strlen(s)) < 0) _exit(9);
}

EXIT_PROC g_saved_a, g_saved_b, g_saved_c;
// Putting the saved pointer back is what lets the procedure installed earlier run next.
void proc_a() { say("A "); EXITPROC = g_saved_a; }
void proc_b() { say("B "); EXITPROC = g_saved_b; }
void proc_c() {
  char m[48];
  snprintf(m, sizeof m, "C(code=%d,err=%d) ", EXITCODE, ERRORADDR.SET ? 1 : 0);
  say(m);
  EXITPROC = g_saved_c;
}
// Each step saves the current head before replacing it, so C runs first, then B, then A.
void install_abc() {
  g_saved_a = EXITPROC; EXITPROC = proc_a;
  g_saved_b = EXITPROC; EXITPROC = proc_b;
  g_saved_c = EXITPROC; EXITPROC = proc_c;
}

// After everything else: what the screen shows (the run-time's message lands there).
void dump_screen() {
  for (int r = 0; r < 3; r++) {
    char row[VIDEO_COLS + 1];
    pc_video_row_text(r, row);
    std::string s(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    if (!s.empty()) { say("[screen:"); say(s.c_str()); say("]"); }
  }
  say(" hooks-ran");
}

void start() {
  INIT_EXITPROC();
  INIT_SIGNALS();
  INIT_VIDEO();
  INIT_ANSICON();
  pc_at_exit_hook_add(dump_screen);
}

TEST(ExitChain, HaltRunsTheChainNewestFirstWithoutAMessage) {
  EXPECT_EXIT({ start(); install_abc(); Halt(7); },
              ::testing::ExitedWithCode(7), "^C\\(code=7,err=0\\) B A  hooks-ran$");
}

TEST(ExitChain, RunErrorSetsTheAddressAndPrintsTheMessage) {
  EXPECT_EXIT({ start(); install_abc(); RunError(201); },
              ::testing::ExitedWithCode(201),
              "^C\\(code=201,err=1\\) B A \\[screen:Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\.\\] hooks-ran$");
}

// Only the address is cleared; the exit code stays 204.
void clear_error() { say("cleared "); ERRORADDR.SET = false; }
TEST(ExitChain, AnExitProcedureThatClearsTheErrorSilencesTheMessage) {
  EXPECT_EXIT({ start(); EXITPROC = clear_error; RunError(204); },
              ::testing::ExitedWithCode(204), "^cleared  hooks-ran$");
}

EXIT_PROC g_saved_h;
// The pointer must be restored before Halt, which does not return.
void halting_proc() { say("H "); EXITPROC = g_saved_h; Halt(99); }
TEST(ExitChain, HaltInsideAnExitProcedureGoesOnWithTheRestOfTheChain) {
  // as the fatal path does from the error trap: the chain goes on, the code is the new one
  EXPECT_EXIT({
    start();
    install_abc();
    g_saved_h = EXITPROC;
    EXITPROC = halting_proc;
    RunError(200);
  }, ::testing::ExitedWithCode(99), "^H C\\(code=99,err=0\\) B A  hooks-ran$");
}

TEST(ExitChain, CodeAddressIsTheImageOffsetInTwoHalves) {
  ERROR_ADDR a = rtl_code_address(reinterpret_cast<const void*>(&start));
  ERROR_ADDR b = rtl_code_address(reinterpret_cast<const char*>(&start) + 0x10);
  EXPECT_TRUE(a.SET);
  // The halves are joined before subtracting because adding 0x10 may carry: 0x1FFF8 becomes
  // 0x20008, moving SEG from 1 to 2.
  uint32_t la = uint32_t(a.SEG) << 16 | a.OFS, lb = uint32_t(b.SEG) << 16 | b.OFS;
  EXPECT_EQ(lb - la, 0x10u);
  EXPECT_LT(la, 0x08000000u);   // an offset in the program, not an absolute address
}

}  // namespace
