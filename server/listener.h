// Listening sockets and caller addresses.
#pragma once

#include <string>

// "ADDR:PORT" ("127.0.0.1:5130", "[::1]:5130", "localhost:5130"; port 0 picks one) ->
// a listening, non-blocking socket; -1 with ERR. BOUND gets the address as bound.
int LISTEN_ON(const std::string& where, std::string& bound, std::string& err);
// The peer's address of a connected socket, as text ("127.0.0.1").
std::string PEER_ADDRESS(int fd);
