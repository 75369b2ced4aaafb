// The door server's event loop: listeners, handshakes, the node pool, the doors it reaps.
#pragma once

#include <string>
#include <vector>

#include "server/boards.h"
#include "server/limits.h"
#include "server/spawn.h"

struct SERVER_OPTIONS {
  std::string LISTEN = "127.0.0.1:5130";  // rlogin
  std::string TELNET;                     // empty: no telnet listener
  bool TELNET_NAMES_OPEN = false;
  std::string BOARDS_FILE;
  int NODES = 32;
  std::string WORK;                       // the node directories
  DOOR_SETUP DOOR;
  CALL_LIMIT PER_ADDRESS{16, 60};
  CALL_LIMIT PER_BOARD{0, 0};
  int HANDSHAKE_SECONDS = 10;
  int STOP_SECONDS = 30;                  // SIGTERM: how long the doors get to end
};

// Runs until SIGTERM or SIGINT has ended every door; the exit code.
int RUN_SERVER(const SERVER_OPTIONS& options);
