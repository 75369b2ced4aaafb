// The descriptors the program was handed at its start.
#include "pc/host/hostfds.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The descriptors open at start, before the program opens anything of its own.
bool g_fds_noted = false;
std::vector<int> g_inherited_fds;   // sorted

}  // namespace

void pc_note_inherited_fds() {
  g_inherited_fds.clear();
  DIR* d = opendir("/proc/self/fd");
  if (d) {
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      int fd = std::atoi(e->d_name);
      if (fd != own) g_inherited_fds.push_back(fd);
    }
    closedir(d);
  } else {
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) >= 0) g_inherited_fds.push_back(fd);
  }
  std::sort(g_inherited_fds.begin(), g_inherited_fds.end());
  g_fds_noted = true;
  // A standard handle the host left closed gets the null device, so that no file or pipe of
  // the door's own is ever taken for the caller's standard I/O or receives its error lines.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0) {
      int nul = open("/dev/null", O_RDWR);
      if (nul >= 0 && nul != fd) {
        dup2(nul, fd);
        close(nul);
      }
    }
}

bool pc_fd_inherited(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  if (!g_fds_noted) return true;
  return std::binary_search(g_inherited_fds.begin(), g_inherited_fds.end(), fd);
}
