// A call handed to the door: the node's drop file written, the door started on the socket.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct DOOR_CALL {
  std::string NAME;      // as the door plays it ("KIM PARKER (SYN)")
  std::string BOARD;     // the board's tag
  int MINUTES = 60;
  int NODE = 0;
  std::string BAUD = "38400";
  bool TELNET = false;   // the line carries telnet (the telnet listener's calls)
};

struct DOOR_SETUP {
  std::string DOOR;      // the door program
  std::string GAME;      // the shared game directory, the door's current directory
  std::vector<std::string> ENV;  // the door's environment but its line and console
};

// DOOR32.SYS for the call, in the door's reader's layout: the socket on descriptor 3.
std::string DOOR32_TEXT(const DOOR_CALL& call);
// Writes NODE_DIR/DOOR32.SYS; false with ERR.
bool WRITE_DROP_FILE(const std::string& node_dir, const DOOR_CALL& call, std::string& err);
// Starts the door in its own session: SOCKET as descriptor 3, the node's lock as 4, nothing
// else of the server's. The pid, or -1 with ERR.
pid_t START_DOOR(const DOOR_SETUP& setup, const std::string& node_dir, const DOOR_CALL& call, int socket,
                 int lock_fd, std::string& err);
// The environment for the doors: the server's own but the line and console settings, which
// the server gives on the door's command line.
std::vector<std::string> DOOR_ENVIRONMENT(char** environ_);
