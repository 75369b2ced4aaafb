// What every fuzz target shares: the door started headless in a scratch directory that every
// DOS drive maps to, the manual clock, every unit put back to its start before each input, and
// a way out of the program's defined ends.
//
// The defined ends (the fatal path's exit 99, the quiet exit 0 of an invalid drop file,
// CLOSE_DOWN_DOOR) all finish in pc_exit, which runs the PC layer's exit hooks before it
// calls exit(). The target installs the newest hook and jumps from it back into the target, so
// the reader's real code runs to its end (fatal record, log lines, screens, write-backs) and
// only the final exit() is left out. A crash is never such an end: the sanitizers' and the
// fuzzer's own signal handlers are put back after the PC layer installed its own, so a fault
// is reported rather than turned into a run-time error.
//
// Every DOS drive maps to the scratch directory ("..", stops at a drive's root), so no input
// can make the door read or write a host file outside it; the directory is emptied before
// each input so that one input's files cannot change the next one's run.
#pragma once

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "door/reset.h"
#include "door/errtrap.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/startup.h"
#include "door/timelimit.h"
#include "game/gameflow.h"
#include "game/reset.h"
#include "pc/console/ansicon.h"
#include "pc/bios/biosserial.h"
#include "pc/time/clock.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/dos/dosfile.h"
#include "pc/dos/dosmem.h"
#include "pc/dos/exec.h"
#include "pc/time/idle.h"
#include "pc/console/keyboard.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/bios/printer.h"
#include "pc/time/signals.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"
#include "rtl/exitproc.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"
#include "support/bufio.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/qread.h"
#include "support/reset.h"
#include "support/tools.h"
#include "sysop/chat.h"
#include "sysop/reset.h"
#include "sysop/status.h"
#include "terminal/ansicolr.h"
#include "terminal/bioscomm.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/reset.h"
#include "terminal/textdisp.h"

// Leak detection is off (ASAN_OPTIONS=detect_leaks=1 turns it back on): the jump out of a
// defined end skips the destructors of whatever the ended program still held on its stack (a
// real run gives all of it back at exit), so every fatal path would show as a leak.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fz {

inline std::string g_dir;                 // the scratch directory, also the current directory
inline std::string g_sample;              // the sample node shipped with the sources
inline jmp_buf g_jump;
inline volatile bool g_armed = false;
inline volatile int g_exit_code = -1;     // code of the defined end the last input reached
inline LINE_REC* g_line = nullptr;        // the caller's in-memory line on COM1
inline bool g_hang_up_when_read = false;  // drop the carrier once the caller's bytes are read

inline void exit_hook() {
  if (!g_armed) return;
  g_armed = false;
  g_exit_code = EXITCODE;
  longjmp(g_jump, 1);
}

// libFuzzer reads its corpus and writes its findings after the target has changed directory:
// relative paths among the arguments are made absolute first.
inline void absolute_args(int* argc, char*** argv) {
  static std::vector<std::string> keep;
  static std::vector<char*> out;
  std::string cwd = std::filesystem::current_path().string();
  auto abs = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : cwd + "/" + p; };
  const char* path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
  keep.reserve(size_t(*argc));
  for (int i = 0; i < *argc; i++) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-') {
      a = abs(a);
    } else {
      for (const char* f : path_flags)
        if (a.rfind(f, 0) == 0) a = f + abs(a.substr(strlen(f)));
    }
    keep.push_back(a);
  }
  for (std::string& s : keep) out.push_back(s.data());
  out.push_back(nullptr);
  *argc = int(keep.size());
  *argv = out.data();
}

inline std::string read_host(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_here(const std::string& name, const void* data, size_t size) {
  std::ofstream f(g_dir + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
}
inline void write_here(const std::string& name, const std::string& bytes) {
  write_here(name, bytes.data(), bytes.size());
}
// A file of the sample node, copied into the scratch directory.
inline void sample_file(const std::string& name) { write_here(name, read_host(g_sample + "/" + name)); }

inline void flush_hook(void*) {
  if (g_hang_up_when_read && g_line && mem_line_unread(g_line) == 0) mem_line_set_carrier(g_line, false);
}

inline const char* g_keys = "";
inline char g_then = 0;

// Types the next key whenever the door looks at an empty local keyboard.
inline void type_next_key() {
  if (pc_keyboard_count() != 0) return;
  char c = *g_keys ? *g_keys++ : g_then;
  if (c) pc_keyboard_push(uint8_t(c), c == '\r' ? 0x1C : 0x10);
}

// The sysop types KEYS (a string that outlives the run), one as each is asked for, then THEN
// for as long as the door asks: type-ahead the door drops on purpose (a warning that asks for
// the prompt again) cannot leave a prompt waiting for ever.
inline void sysop_types(const char* keys, char then = 0) {
  g_keys = keys;
  g_then = then;
  pc_keyboard_set_refill(type_next_key);
}

// Once per process, from LLVMFuzzerInitialize.
inline void setup(int* argc, char*** argv) {
  absolute_args(argc, argv);
  g_sample = ZV_SOURCE_DIR "/sample";
  // In memory where the host has it: the door's file commits sync to disk, which a file
  // system in memory makes free.
  char shm[] = "/dev/shm/zvfuzzXXXXXX";
  char tmp[] = "/tmp/zvfuzzXXXXXX";
  const char* made = mkdtemp(shm);
  if (!made) made = mkdtemp(tmp);
  if (!made) abort();
  g_dir = made;
  if (chdir(g_dir.c_str()) != 0) abort();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  for (char d = 'A'; d <= 'Z'; d++) {
    std::string var = std::string("DOS_DRIVE_") + d;
    setenv(var.c_str(), g_dir.c_str(), 1);
  }
  setenv("DOS_CONSOLE", "none", 1);
  const char* unset[] = {"DOS_SCREEN_DUMP", "DOS_CLOCK", "DOS_MEMORY", "DOS_HEAP", "DOS_FILES",
                         "DOS_ROWS", "DOS_COM1", "DOS_COM2", "DOS_COM3", "DOS_COM4", "DOS_LPT1",
                         "DOS_LPT2", "DOS_LPT3", "CAPFILE", "VELDEBUG", "CAP", "EXTCONF", "OVCRT",
                         "COMBASE", "COMIRQ", "COMSPEC"};
  for (const char* v : unset) unsetenv(v);

  const int sigs[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction saved[sizeof sigs / sizeof sigs[0]];
  for (size_t i = 0; i < sizeof sigs / sizeof sigs[0]; i++) sigaction(sigs[i], nullptr, &saved[i]);
  static char prog[] = "zorvane";
  char* argv0[] = {prog, nullptr};
  pc_startup(1, argv0);
  for (size_t i = 0; i < sizeof sigs / sizeof sigs[0]; i++) sigaction(sigs[i], &saved[i], nullptr);
  pc_flush_hook_add(flush_hook, nullptr);
}

// Before each input: an empty scratch directory, the command line ARGS, the manual clock at
// DATE and TIME, and every unit at its start, in the order the program's start uses.
inline void reset(std::vector<const char*> args, PC_DATE date = {2026, 12, 22, 2},
                  PC_TIME time = {20, 5, 0, 0}) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_dir, ec))
    std::filesystem::remove_all(e.path(), ec);
  args.insert(args.begin(), "zorvane");
  pc_set_args(int(args.size()), args.data());
  reset_pc_state();
  pc_clock_use_manual(date, time);
  pc_at_exit_hook_add(exit_hook);
  pc_keyboard_set_refill(nullptr);
  g_keys = "";
  g_then = 0;
  // A fresh caller on COM1 for every input; the last one goes once the UART has let it go.
  LINE_REC* old = g_line;
  g_line = mem_line_attach(0);
  if (old) line_close(old);
  g_hang_up_when_read = false;
  reset_support_state();
  reset_terminal_state();
  reset_door_state();
  reset_sysop_state();
  reset_game_state();
  g_exit_code = -1;
}

// ZV_FUZZ_TRACE=1: how each input ended, the local screen and the files left behind (for
// looking at what a seed or a finding does).
inline void trace() {
  static const bool on = getenv("ZV_FUZZ_TRACE") != nullptr;
  if (!on) return;
  fprintf(stderr, "--- end: %s %d (DUMP_USER %d, LINENUM %d)\n",
          g_exit_code < 0 ? "returned" : "exit code", g_exit_code, int(DUMP_USER), int(LINENUM));
  for (int r = 0; r < 25; r++) {
    char row[VIDEO_COLS + 1] = {};
    pc_video_row_text(r, row);
    fprintf(stderr, "|%s|\n", row);
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_dir, ec))
    fprintf(stderr, "  file %s (%ju bytes)\n", e.path().filename().c_str(),
            uintmax_t(e.is_regular_file() ? e.file_size() : 0));
}

// Runs BODY; a defined end of the program comes back here (g_exit_code holds its code).
#define FUZZ_RUN(body)              \
  do {                              \
    if (setjmp(fz::g_jump) == 0) {  \
      fz::g_armed = true;           \
      body;                         \
    }                               \
    fz::g_armed = false;            \
    fz::trace();                    \
  } while (0)

// A finding of the target's own checks (the sanitizers report the rest).
#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                       \
    }                                                                                \
  } while (0)

// The door of a local game run after INIT: what the game targets start from.
inline void local_game_state() {
  LOCAL = true;
  GRAPHICS = true;
  OPTION = 'X';                       // no time limit
  PCBSYS.PREV_USED = PCBSYS.TIME_ADDED = PCBSYS.TIME_CREDIT = 0;
  PCBSYS.TIME_ON = 20 * 60;
  PCBSYS.TIME_LIMIT = 60;
  PCBSETUP.TIMEOUT_MINUTES = 1;       // a prompt nobody answers ends by the keyboard time-out
  USERNAME = "KIM PARKER";
  FIRST_NAME = "KIM";
}

}  // namespace fz
