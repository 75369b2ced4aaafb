// The node pool: node N is the directory WORK/N, held while a door runs in it by a lock on
// WORK/N/node.lck that the door's process itself keeps open. A server started again after a
// crash finds the lock of a door still playing and leaves that node alone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

constexpr const char* NODE_LOCK_FILE = "node.lck";

struct NODE_SLOT {
  pid_t PID = 0;         // the door playing on it; 0 when free
  int LOCK_FD = -1;      // between taking the node and handing it to the door
};

struct NODE_POOL {
  std::string WORK;      // the directory of the node directories
  std::vector<NODE_SLOT> SLOTS;  // node N at N-1
};

void POOL_INIT(NODE_POOL& pool, const std::string& work, int nodes);
std::string NODE_DIR(const NODE_POOL& pool, int node);
// The lowest node neither one of this server's doors nor a door of an earlier run holds: its
// directory made and its lock taken (LOCK_FD). 0 when every node is busy; ERR when a node
// directory cannot be made.
int POOL_TAKE(NODE_POOL& pool, std::string& err);
// The door has the lock (it inherited the descriptor): the server's copy is closed.
void POOL_HANDED(NODE_POOL& pool, int node, pid_t pid);
// The node is free again (its door has ended, or the call never reached one).
void POOL_FREE(NODE_POOL& pool, int node);
// The node a door of this server plays on; 0 when none.
int POOL_NODE_OF(const NODE_POOL& pool, pid_t pid);
int POOL_BUSY(const NODE_POOL& pool);
