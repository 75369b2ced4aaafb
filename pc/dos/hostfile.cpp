// Host files and descriptors named by the BBS host.
#include "pc/dos/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/host/hostfds.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <strings.h>

HOST_PATH_KIND host_path_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return HOST_MISSING;
  if (S_ISREG(st.st_mode)) return HOST_REGULAR;
  if (S_ISDIR(st.st_mode)) return HOST_DIRECTORY;
  return HOST_OTHER;
}

std::vector<std::string> host_dir_entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  closedir(d);
  return out;
}

bool host_read_file(const std::string& path, size_t max, std::string& out, std::string& err,
                    bool follow_links) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    err = errno == ELOOP && !follow_links ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    err = "not a regular file";
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > max) {
      close(fd);
      err = "larger than " + std::to_string(max) + " bytes";
      return false;
    }
  }
  close(fd);
  return true;
}

int64_t host_file_size(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

int64_t host_file_age(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  int64_t age = int64_t(time(nullptr)) - int64_t(st.st_mtime);
  return age > 0 ? age : 0;
}

HOST_FD_KIND host_fd_kind(int64_t fd64) {
  struct stat st;
  if (fd64 < 0 || fd64 > INT_MAX) return HOST_FD_CLOSED;
  int fd = int(fd64);
  // One of the door's own descriptors is none the host passed.
  if (!pc_fd_inherited(fd) || fstat(fd, &st) != 0) return HOST_FD_CLOSED;
  if (S_ISSOCK(st.st_mode)) {
    // Only a connected socket is a caller: a host's listening socket leaks in too.
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
      return HOST_FD_LISTENING;
    return HOST_FD_SOCKET;
  }
  if (isatty(fd)) return HOST_FD_TERMINAL;
  if (S_ISFIFO(st.st_mode)) return HOST_FD_PIPE;
  return HOST_FD_OTHER;
}

bool host_stdin_is_line() {
  HOST_FD_KIND k = host_fd_kind(0);
  return k == HOST_FD_SOCKET || k == HOST_FD_TERMINAL || k == HOST_FD_PIPE;
}

bool host_follow_links() {
  const char* v = getenv("DOS_FOLLOW_LINKS");
  return v && strcasecmp(v, "ON") == 0;
}

bool host_stdin_is_terminal() { return isatty(0) != 0; }
