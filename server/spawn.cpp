#include "server/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int DOOR_SOCKET_FD = 3;
constexpr int DOOR_LOCK_FD = 4;

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

}  // namespace

std::string DOOR32_TEXT(const DOOR_CALL& call) {
  std::string lines[] = {
      "2",                                   // comm type: a socket
      std::to_string(DOOR_SOCKET_FD),        // its descriptor
      call.BAUD,
      "zorvane-server " + call.BOARD,        // the board software
      "0",                                   // no user record
      call.NAME,                             // real name
      call.NAME,                             // handle
      "10",                                  // security level
      std::to_string(call.MINUTES),
      "1",                                   // ANSI
      std::to_string(call.NODE),
  };
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool WRITE_DROP_FILE(const std::string& node_dir, const DOOR_CALL& call, std::string& err) {
  std::string path = node_dir + "/DOOR32.SYS";
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    err = tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, DOOR32_TEXT(call));
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    err = path + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> DOOR_ENVIRONMENT(char** env) {
  std::vector<std::string> out;
  for (char** e = env; e && *e; ++e) {
    std::string v(*e);
    if (v.rfind("DOS_COM", 0) == 0 || v.rfind("DOS_CONSOLE=", 0) == 0) continue;
    out.push_back(v);
  }
  return out;
}

pid_t START_DOOR(const DOOR_SETUP& setup, const std::string& node_dir, const DOOR_CALL& call, int socket,
                 int lock_fd, std::string& err) {
  // The line is named, so the door never guesses it from the drop file: rlogin is a plain
  // 8-bit stream once the handshake is over; the telnet listener's calls carry telnet. No one
  // watches a server's doors: no console.
  std::string line = std::string("--line=fd:") + std::to_string(DOOR_SOCKET_FD) + (call.TELNET ? ",telnet" : "");
  std::string console = "--console=none", config = "DOOR.CFG", door = setup.DOOR;
  std::string drop = node_dir + "/DOOR32.SYS";
  std::vector<std::string> env = setup.ENV;
  std::vector<char*> envp, argv;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  argv = {door.data(), line.data(), console.data(), config.data(), drop.data(), nullptr};

  pid_t pid = fork();
  if (pid < 0) {
    err = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid > 0) return pid;

  // The child: only async-signal-safe calls from here to exec.
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGHUP, SIGINT})
    signal(sig, SIG_DFL);
  // Above every descriptor the moves below could land on, then into place.
  int s = fcntl(socket, F_DUPFD, 10);
  int l = fcntl(lock_fd, F_DUPFD, 10);
  if (s < 0 || l < 0 || dup2(s, DOOR_SOCKET_FD) < 0 || dup2(l, DOOR_LOCK_FD) < 0) _exit(127);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  close_range(DOOR_LOCK_FD + 1, ~0U, 0);
  if (chdir(setup.GAME.c_str()) != 0) _exit(127);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}
