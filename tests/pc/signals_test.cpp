// Host signals: faults become run-time errors down the exit chain, hang-up and Ctrl-C wait
// for the next yield, nothing from the keyboard stops the program.
#include "pc/time/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "rtl/exitproc.h"

namespace {

// Writes straight to descriptor 2, where the death tests look for their text, with no stdio buffer
// that an _exit could lose. A failed write ends with code 9, which no test here expects.
void say(const char* s) {
  if (write(2, s, strlen(s)) < 0) _exit(9);
}
void chain_report() {
  char m[48];
  snprintf(m, sizeof m, "chain code=%d err=%d ", EXITCODE, ERRORADDR.SET ? 1 : 0);
  say(m);
}
void restore_terminal() { say("restored"); }

void start() {
  INIT_SIGNALS();
  INIT_EXITPROC();
  pc_signals_install();
  pc_at_exit_hook_add(restore_terminal);
  EXITPROC = chain_report;
  pc_clock_use_manual(PC_DATE{2026, 1, 1, 4}, PC_TIME{12, 0, 0, 0});
}

// The _exit(0) is reached only if the raised signal comes back, so a swallowed fault shows as code
// 0 in place of 216 or 200.
TEST(Signals, FaultsBecomeRunTimeErrors) {
  struct { int sig; int code; } cases[] = {{SIGSEGV, 216}, {SIGBUS, 216}, {SIGILL, 216}, {SIGFPE, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    EXPECT_EXIT({ start(); raise(c.sig); _exit(0); }, ::testing::ExitedWithCode(c.code),
                "chain code=" + std::to_string(c.code) + " err=1 restored");
  }
}

TEST(Signals, ARealNullWriteGoesDownTheChain) {
  // Both the pointer and its target are volatile, so the compiler must load the null and carry out
  // the store rather than drop it.
  EXPECT_EXIT({
    start();
    volatile int* volatile p = nullptr;
    *p = 1;
    _exit(0);
  }, ::testing::ExitedWithCode(216), "chain code=216 err=1 restored");
}

void faulting_proc() { say("fault-in-chain "); raise(SIGSEGV); }
// The anchors show that the chain's procedure ran once and that the hook still ran after the
// second fault.
TEST(Signals, ASecondFaultInTheChainEndsAtOnceWithTheTerminalRestored) {
  EXPECT_EXIT({ start(); EXITPROC = faulting_proc; raise(SIGSEGV); _exit(0); },
              ::testing::ExitedWithCode(216), "^fault-in-chain restored$");
}

int g_hangups = 0;
void on_hangup() { g_hangups++; }

TEST(Signals, HangUpAndTerminateCallTheHookAtTheNextYield) {
  start();
  g_hangups = 0;
  pc_set_hangup_hook(on_hangup);
  raise(SIGHUP);
  EXPECT_EQ(g_hangups, 0);   // never inside the handler
  pc_yield();
  EXPECT_EQ(g_hangups, 1);
  raise(SIGTERM);
  // Polling the inputs delivers a waiting request just as a yield does. The yield after it finds
  // nothing left, so the count stays 2.
  pc_poll_inputs();
  EXPECT_EQ(g_hangups, 2);
  pc_yield();
  EXPECT_EQ(g_hangups, 2);
}

TEST(Signals, TerminateWithoutAHookRestoresTheTerminalAndEnds) {
  EXPECT_EXIT({ start(); raise(SIGTERM); pc_yield(); _exit(0); },
              ::testing::KilledBySignal(SIGTERM), "restored");
}

TEST(Signals, AnAbortStillRestoresTheTerminal) {
  // The anchored text has no "chain code", so an abort runs the exit hook without going through
  // EXITPROC.
  EXPECT_EXIT({ start(); abort(); }, ::testing::KilledBySignal(SIGABRT), "^restored$");
}

int g_ctrl_c = 0;
void on_ctrl_c() { g_ctrl_c++; }

TEST(Signals, CtrlCQuitAndPipeNeverStopTheProgram) {
  start();
  g_ctrl_c = 0;
  raise(SIGINT);
  raise(SIGQUIT);
  raise(SIGPIPE);
  // This yield uses up the first SIGINT. The count of 1 at the end shows that it was not kept for
  // the vector set afterwards.
  pc_yield();   // no Ctrl-C vector: nothing at all
  dos_set_ctrl_c_vector(on_ctrl_c);
  EXPECT_EQ(dos_get_ctrl_c_vector(), on_ctrl_c);
  raise(SIGINT);
  pc_yield();
  EXPECT_EQ(g_ctrl_c, 1);
}

void hook_a() { say("a"); }
void hook_b() { say("b"); }
TEST(Signals, ExitHooksRunNewestFirstOnceOnEveryWayOut) {
  // Adding hook_a again changes nothing: "ba" means it keeps its first place and runs once. Two
  // entries would print "aba", a move to the newest place "ab".
  EXPECT_EXIT({ INIT_SIGNALS(); pc_signals_install(); pc_at_exit_hook_add(hook_a);
                pc_at_exit_hook_add(hook_b); pc_at_exit_hook_add(hook_a); pc_exit(3); },
              ::testing::ExitedWithCode(3), "^ba$");
  EXPECT_EXIT({ INIT_SIGNALS(); pc_signals_install(); pc_at_exit_hook_add(hook_a); exit(4); },
              ::testing::ExitedWithCode(4), "^a$");   // a plain exit restores too
}

uint8_t retry_all(uint16_t) { return 1; }
TEST(Signals, BreakFlagAndCriticalErrorVector) {
  INIT_SIGNALS();
  dos_set_break_flag(true);
  EXPECT_TRUE(dos_get_break_flag());
  dos_set_break_flag(false);
  EXPECT_FALSE(dos_get_break_flag());
  PC_CRITERR_FN start_handler = dos_get_critical_error_vector();
  EXPECT_EQ(start_handler(2), 3);   // fail: the error code goes back to the caller
  dos_set_critical_error_vector(retry_all);
  EXPECT_EQ(dos_get_critical_error_vector(), retry_all);
  // The starting handler goes back in, so a later test in the same process does not meet
  // retry_all.
  dos_set_critical_error_vector(start_handler);
  EXPECT_EQ(dos_get_critical_error_vector(), start_handler);
}

}  // namespace
