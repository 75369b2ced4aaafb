// Host signals. Faults run the exit chain straight from the handler (on an alternate stack,
// guarded so that a second fault ends the program at once): the fault is synchronous and the
// program has one thread, so the main flow is stopped at the faulting instruction and never
// resumes. Hang-up and Ctrl-C only set a flag and wake the poll; their hooks run at the next
// yield, in the main flow, where the line's state may safely change.
#include "pc/time/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>

#include "pc/time/idle.h"
#include "rtl/exitproc.h"

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_hangup_pending = 0;
volatile sig_atomic_t g_ctrl_c_pending = 0;
volatile sig_atomic_t g_in_fatal = 0;
PC_HOOK_FN g_hangup_hook = nullptr;

constexpr int MAX_EXIT_HOOKS = 16;
PC_HOOK_FN g_exit_hooks[MAX_EXIT_HOOKS];
volatile sig_atomic_t g_exit_hook_count = 0;
bool g_atexit_done = false;

bool g_break_flag = false;
PC_HOOK_FN g_int23 = nullptr;
PC_CRITERR_FN g_int24 = pc_default_critical_error;

void wake() {
  if (g_pipe[1] >= 0) {
    char c = 1;
    ssize_t r = write(g_pipe[1], &c, 1);
    (void)r;
  }
}

void on_hangup(int sig) {
  if (!g_hangup_hook) {
    // nobody to end the program in order: restore the terminal and die as the signal says
    pc_run_exit_hooks();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_hangup_pending = 1;
  wake();
}

void on_ctrl_c(int) {
  g_ctrl_c_pending = 1;
  wake();
}

const void* fault_pc(void* uctx) {
#if defined(__x86_64__) && defined(REG_RIP)
  return reinterpret_cast<const void*>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#else
  (void)uctx;
  return nullptr;
#endif
}

void on_fault(int sig, siginfo_t*, void* uctx) {
  int code = sig == SIGFPE ? 200 : 216;   // division by zero / general protection fault
  if (g_in_fatal) {
    pc_run_exit_hooks();
    _exit(code);
  }
  g_in_fatal = 1;
  rtl_run_error_at(code, fault_pc(uctx));
}

// An abort (a failed assertion) cannot go down the chain, but leaves a usable terminal.
void on_abort(int sig) {
  pc_run_exit_hooks();
  signal(sig, SIG_DFL);
  raise(sig);
}

void run_exit_hooks_atexit() { pc_run_exit_hooks(); }

}  // namespace

void pc_signals_install() {
  if (g_pipe[0] < 0) {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  }
  static char* altstack = nullptr;
  if (!altstack) {
    const size_t size = 256 * 1024;   // the whole fatal path may run on it
    altstack = static_cast<char*>(malloc(size));
    if (altstack) {
      stack_t ss{};
      ss.ss_sp = altstack;
      ss.ss_size = size;
      sigaltstack(&ss, nullptr);
    }
  }
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = on_ctrl_c;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = on_abort;
  sigaction(SIGABRT, &sa, nullptr);

  struct sigaction fa{};
  sigemptyset(&fa.sa_mask);
  fa.sa_sigaction = on_fault;
  fa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigaction(SIGSEGV, &fa, nullptr);
  sigaction(SIGBUS, &fa, nullptr);
  sigaction(SIGFPE, &fa, nullptr);
  sigaction(SIGILL, &fa, nullptr);

  if (!g_atexit_done) {
    g_atexit_done = true;
    atexit(run_exit_hooks_atexit);   // a return from main restores the terminal too
  }
}

void pc_set_hangup_hook(PC_HOOK_FN fn) { g_hangup_hook = fn; }

void pc_at_exit_hook_add(PC_HOOK_FN fn) {
  if (!fn || g_exit_hook_count >= MAX_EXIT_HOOKS) return;
  for (int i = 0; i < g_exit_hook_count; i++)
    if (g_exit_hooks[i] == fn) return;
  g_exit_hooks[g_exit_hook_count] = fn;
  g_exit_hook_count = g_exit_hook_count + 1;
}

void pc_run_exit_hooks() {
  // newest first, each at most once, also when a hook ends the program itself
  while (g_exit_hook_count > 0) {
    int i = g_exit_hook_count - 1;
    PC_HOOK_FN fn = g_exit_hooks[i];
    g_exit_hook_count = i;
    fn();
  }
}

void pc_exit(int code) {
  pc_flush_all();
  pc_run_exit_hooks();
  exit(code);
}

void pc_signals_drain() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

bool pc_signals_dispatch() {
  if (!g_hangup_pending && !g_ctrl_c_pending) return false;   // the common case costs no call
  pc_signals_drain();
  if (g_hangup_pending) {
    g_hangup_pending = 0;
    if (g_hangup_hook) g_hangup_hook();
  }
  if (g_ctrl_c_pending) {
    g_ctrl_c_pending = 0;
    if (g_int23) g_int23();
  }
  return true;
}

int pc_signals_fd() { return g_pipe[0]; }

bool dos_get_break_flag() { return g_break_flag; }
void dos_set_break_flag(bool on) { g_break_flag = on; }
PC_HOOK_FN dos_get_ctrl_c_vector() { return g_int23; }
void dos_set_ctrl_c_vector(PC_HOOK_FN fn) { g_int23 = fn; }
PC_CRITERR_FN dos_get_critical_error_vector() { return g_int24; }
void dos_set_critical_error_vector(PC_CRITERR_FN fn) { g_int24 = fn ? fn : pc_default_critical_error; }
uint8_t pc_default_critical_error(uint16_t) { return 3; }

void INIT_SIGNALS() {
  g_hangup_pending = 0;
  g_ctrl_c_pending = 0;
  g_in_fatal = 0;
  g_hangup_hook = nullptr;
  g_exit_hook_count = 0;
  g_break_flag = false;
  g_int23 = nullptr;
  g_int24 = pc_default_critical_error;
}
