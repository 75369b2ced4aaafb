// Running the command processor on the sysop's terminal.
#include "pc/dos/exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/time/idle.h"
#include "pc/console/sysopterm.h"
#include "pc/serial/comports.h"

namespace {

int default_suspend() {
  if (!pc_console_active()) return -1;
  // The console's own terminal opened afresh (the console's descriptor is non-blocking), never
  // a terminal looked up again by name.
  int con = pc_console_suspend();
  if (con < 0) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", con);
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    pc_console_resume();
    return -1;
  }
  return fd;
}

// Every descriptor from 3 up closed in the child before the program runs: a BBS may hand the
// door its caller at any number (ulimit -n allows far past 1024).
void close_from_3() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  // No close_range: the descriptors /proc lists, read with getdents so nothing is allocated.
  int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    char buf[4096];
    for (;;) {
      long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        auto* d = reinterpret_cast<dirent64*>(buf + off);
        int fd = std::atoi(d->d_name);
        if (fd >= 3 && fd != dir && d->d_name[0] >= '0' && d->d_name[0] <= '9') close(fd);
        off += d->d_reclen;
      }
    }
    close(dir);
    return;
  }
  rlimit rl{};
  long top = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_max != RLIM_INFINITY ? long(rl.rlim_max) : 1L << 20;
  if (top > (1L << 20)) top = 1L << 20;
  for (long fd = 3; fd < top; fd++) close(int(fd));
}

void default_resume() { pc_console_resume(); }

PC_CONSOLE_SUSPEND_FN g_suspend = default_suspend;
PC_CONSOLE_RESUME_FN g_resume = default_resume;
uint16_t g_return_code = 0;
std::string g_shell;

bool executable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// A program named by a DOS path through the drive mapping, or by an absolute host path.
bool find_program(const char* name, std::string& out) {
  if (!*name) return false;
  std::string host;
  bool exists = false;
  DOS_RESULT r = pc_dos_to_host(name, host, &exists);
  if (!r.CF && exists && executable(host)) { out = host; return true; }
  if (name[0] == '/' && executable(name)) { out = name; return true; }
  return false;
}

}  // namespace

void pc_exec_set_console_hooks(PC_CONSOLE_SUSPEND_FN suspend, PC_CONSOLE_RESUME_FN resume) {
  g_suspend = suspend ? suspend : default_suspend;
  g_resume = resume ? resume : default_resume;
}

const char* pc_command_processor() {
  const char* comspec = getenv("COMSPEC");
  if (comspec && *comspec && find_program(comspec, g_shell)) return g_shell.c_str();
  const char* shell = getenv("SHELL");
  if (shell && *shell && executable(shell)) return (g_shell = shell).c_str();
  return (g_shell = "/bin/sh").c_str();
}

DOS_RESULT dos_exec(const char* program, const char* args) {
  std::string path;
  const char* comspec = getenv("COMSPEC");
  bool is_comspec = !program || !*program || (comspec && strcmp(program, comspec) == 0);
  if (!find_program(program ? program : "", path)) {
    // the command processor, whatever a leftover COMSPEC says
    if (!is_comspec) return DOS_RESULT{DOSERR_FILE_NOT_FOUND, 0, 0, true};
    path = pc_command_processor();
  }

  // The command tail as words; nothing in it is interpreted by a shell on the way.
  std::vector<std::string> words;
  std::string tail = args ? args : "";
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) i++;
    size_t j = i;
    while (j < tail.size() && tail[j] != ' ' && tail[j] != '\t') j++;
    if (j > i) words.push_back(tail.substr(i, j - i));
    i = j;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int tty = g_suspend();
  if (tty < 0) return DOS_RESULT{DOSERR_ACCESS_DENIED, 0, 0, true};   // headless: no shell
  // The serial chip sends on while DOS runs a program; ours only moves bytes when the door
  // yields, so what the door already sent goes out to the caller before we block.
  com_ports_pump_all();
  pc_flush_all();

  // Ctrl-Z at the shell's prompt must stop the shell at most, never the door that waits for it.
  struct sigaction ign{}, old_tstp{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &ign, &old_tstp);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    // nothing of the door (the caller's line above all) is handed to the shell
    close_from_3();
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                  SIGTSTP, SIGTTIN, SIGTTOU})
      sigaction(s, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  DOS_RESULT res{0, 0, 0, false};
  if (pid < 0) {
    res = DOS_RESULT{DOSERR_NO_MEMORY, 0, 0, true};
  } else {
    int status = 0;
    for (;;) {
      pid_t w = waitpid(pid, &status, WUNTRACED);
      if (w < 0 && errno == EINTR) continue;
      // a program stopped with nobody to wake it would hold the door for ever
      if (w == pid && WIFSTOPPED(status)) { kill(pid, SIGCONT); continue; }
      break;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && !executable(path)) {
      res = DOS_RESULT{DOSERR_FILE_NOT_FOUND, 0, 0, true};
    }
    if (WIFSIGNALED(status)) g_return_code = uint16_t(0x0100 | (WTERMSIG(status) & 0xFF));
    else g_return_code = uint16_t(WEXITSTATUS(status) & 0xFF);
  }
  sigaction(SIGTSTP, &old_tstp, nullptr);
  // A shell with job control may leave its own process group in the foreground: take the
  // terminal back, or the door would be stopped on its next terminal call.
  if (tcgetpgrp(tty) >= 0 && tcgetpgrp(tty) != getpgrp()) {
    struct sigaction old_ttou{};
    sigaction(SIGTTOU, &ign, &old_ttou);
    tcsetpgrp(tty, getpgrp());
    sigaction(SIGTTOU, &old_ttou, nullptr);
  }
  close(tty);
  g_resume();
  return res;
}

uint16_t dos_get_return_code() { return g_return_code; }

void INIT_EXEC() {
  g_suspend = default_suspend;
  g_resume = default_resume;
  g_return_code = 0;
}
