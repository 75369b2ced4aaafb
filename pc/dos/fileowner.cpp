#include "pc/dos/fileowner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pc/dos/dosfile.h"

bool dos_own_like(const char* name, const char* like) {
  std::string host, from;
  bool exists = false;
  if (pc_dos_to_host(name, host, &exists).CF || !exists) return false;
  if (like) {
    bool like_exists = false;
    if (pc_dos_to_host(like, from, &like_exists).CF || !like_exists) return false;
  } else {
    size_t slash = host.find_last_of('/');
    from = slash == 0 ? "/" : host.substr(0, slash);
  }
  struct stat l;
  if (stat(from.c_str(), &l) != 0 || (like && !S_ISREG(l.st_mode))) return false;
  // never through a link or onto anything but the plain file just made
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && (st.st_uid != l.st_uid || st.st_gid != l.st_gid)) ok = fchown(fd, l.st_uid, l.st_gid) == 0;
  // a directory lends only its owner's and group's rights; others keep what the umask gave
  mode_t mode = like ? l.st_mode & 0666 : (l.st_mode & 0660) | (st.st_mode & 0006);
  if (ok && (st.st_mode & 07777) != mode) ok = fchmod(fd, mode) == 0;
  close(fd);
  return ok;
}
