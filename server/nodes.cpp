/*
 * Hands out numbered node directories, each guarded by a lock file. POOL_TAKE locks a free node,
 * POOL_HANDED records the door's pid and closes the server's descriptor, and POOL_FREE clears the
 * slot. An flock belongs to the open file, not the process, so it lasts while the door holds its
 * inherited copy; POOL_HANDED must therefore wait until the door has it.
 */
#include "server/nodes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void POOL_INIT(NODE_POOL& pool, const std::string& work, int nodes) {
  pool.WORK = work;
  pool.SLOTS.assign(size_t(nodes), NODE_SLOT{});
}

std::string NODE_DIR(const NODE_POOL& pool, int node) { return pool.WORK + "/" + std::to_string(node); }

// When all nodes are busy err is left as it came, so pass it empty to tell that 0 from a failure.
int POOL_TAKE(NODE_POOL& pool, std::string& err) {
  for (size_t i = 0; i < pool.SLOTS.size(); ++i) {
    NODE_SLOT& s = pool.SLOTS[i];
    if (s.PID != 0 || s.LOCK_FD >= 0) continue;
    int node = int(i + 1);
    std::string dir = NODE_DIR(pool, node);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      err = dir + ": " + std::strerror(errno);
      return 0;
    }
    std::string lock = dir + "/" + NODE_LOCK_FILE;
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      err = lock + ": " + std::strerror(errno);
      return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);  // a door of an earlier run still plays here
      continue;
    }
    s.LOCK_FD = fd;
    return node;
  }
  return 0;
}

void POOL_HANDED(NODE_POOL& pool, int node, pid_t pid) {
  NODE_SLOT& s = pool.SLOTS[size_t(node - 1)];
  // The pid is written for the sysop's eye; the lock, not the number, is what counts.
  std::string text = std::to_string(pid) + "\n";
  if (ftruncate(s.LOCK_FD, 0) == 0) {
    ssize_t w = pwrite(s.LOCK_FD, text.data(), text.size(), 0);
    (void)w;  // only a note
  }
  close(s.LOCK_FD);
  s.LOCK_FD = -1;
  s.PID = pid;
}

void POOL_FREE(NODE_POOL& pool, int node) {
  NODE_SLOT& s = pool.SLOTS[size_t(node - 1)];
  if (s.LOCK_FD >= 0) close(s.LOCK_FD);
  s = NODE_SLOT{};
}

// pid must not be 0, which marks a slot without a door.
int POOL_NODE_OF(const NODE_POOL& pool, pid_t pid) {
  for (size_t i = 0; i < pool.SLOTS.size(); ++i)
    if (pool.SLOTS[i].PID == pid) return int(i + 1);
  return 0;
}

int POOL_BUSY(const NODE_POOL& pool) {
  int n = 0;
  for (const NODE_SLOT& s : pool.SLOTS) n += s.PID != 0 || s.LOCK_FD >= 0;
  return n;
}
