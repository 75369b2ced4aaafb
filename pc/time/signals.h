// Host signals as the PC saw them, and the exit hooks.
// SIGSEGV/SIGBUS/SIGILL -> run-time error 216, SIGFPE -> 200, down the exit chain (a second
// fault while that runs restores the terminal and exits at once). SIGHUP/SIGTERM -> the hang-up
// hook at the next yield. SIGINT/SIGQUIT -> the Ctrl-C vector (int 23h) at the next yield, never
// a stop. SIGPIPE ignored. SIGABRT restores the terminal (exit hooks), then aborts.
#pragma once

#include <cstdint>

using PC_HOOK_FN = void (*)();

// Installs the handlers (pc_startup does).
void pc_signals_install();
// Run at the next safe point after SIGHUP/SIGTERM (the line drops its carrier). Without a hook
// the exit hooks run and the signal ends the program as it would by default.
void pc_set_hangup_hook(PC_HOOK_FN fn);
// Run on every way out (Halt, exit, fatal signal), newest first; they must be signal-safe.
void pc_at_exit_hook_add(PC_HOOK_FN fn);
void pc_run_exit_hooks();
// Flush, exit hooks, exit with CODE.
[[noreturn]] void pc_exit(int code);
// Delivers pending signals (pc_yield and pc_poll_inputs call it).
// True when it ran a hook (the program's state may have changed under a waiting loop).
bool pc_signals_dispatch();
// A descriptor that becomes readable when a signal waits (pc_yield polls it); -1 before install.
int pc_signals_fd();
// Empties that descriptor (the poll found it readable).
void pc_signals_drain();

// int 21h fn 33h: Ctrl-Break checking get (AL=0) / set (AL=1, DL); the flag only.
bool dos_get_break_flag();
void dos_set_break_flag(bool on);
// int 21h fn 35h / 25h on vector 23h (Ctrl-C): null = nothing happens.
PC_HOOK_FN dos_get_ctrl_c_vector();
void dos_set_ctrl_c_vector(PC_HOOK_FN fn);
// The same on vector 24h (critical error). The handler answers 0 ignore, 1 retry, 2 abort,
// 3 fail; host errors come back as DOS error codes (fail), so the start handler answers 3.
using PC_CRITERR_FN = uint8_t (*)(uint16_t error_code);
PC_CRITERR_FN dos_get_critical_error_vector();
void dos_set_critical_error_vector(PC_CRITERR_FN fn);
uint8_t pc_default_critical_error(uint16_t error_code);

void INIT_SIGNALS();
