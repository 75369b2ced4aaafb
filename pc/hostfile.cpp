// Host files and descriptors named by the BBS host.
#include "pc/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

HOST_PATH_KIND host_path_kind(const std::string& path) {
  struct stat st;
  // Any stat failure counts as HOST_MISSING, so a dangling link or an unsearchable parent
  // directory looks the same as no file.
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

bool host_read_file(const std::string& path, size_t max, std::string& out, std::string& err) {
  out.clear();
  // O_NOCTTY keeps a terminal opened by this path from becoming the controlling one; O_CLOEXEC
  // keeps the descriptor out of programs run later.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = std::strerror(errno);
    return false;
  }
  struct stat st;
  // Tested on the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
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
      // Taken before close, which may change errno.
      err = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    // Exactly MAX bytes pass. With MAX 4096, a 4097-byte file fails on its second read, and OUT
    // keeps what was read.
    if (out.size() > max) {
      close(fd);
      err = "larger than " + std::to_string(max) + " bytes";
      return false;
    }
  }
  close(fd);
  return true;
}

HOST_FD_KIND host_fd_kind(int fd) {
  struct stat st;
  if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return HOST_FD_CLOSED;
  if (S_ISSOCK(st.st_mode)) {
    // Only a connected socket is a caller: a host's listening socket leaks in too.
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
      return HOST_FD_OTHER;
    return HOST_FD_SOCKET;
  }
  // Pipes, regular files and /dev/null fall through to HOST_FD_OTHER.
  if (isatty(fd)) return HOST_FD_TERMINAL;
  return HOST_FD_OTHER;
}

bool host_stdin_is_terminal() { return isatty(0) != 0; }
