#pragma once
// Addresses of the line's tcp: and listen: settings, found without the C library's name
// services: the door is linked statically, and a static program that calls them loads
// whatever name-service modules the machine's own C library has, which need not fit.
#include <sys/socket.h>

#include <string>
#include <vector>

struct NET_ADDR {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// HOST (a numeric IPv4 or IPv6 address, a name from HOSTS_FILE, "localhost", or empty for
// every local address when PASSIVE, else for this machine) and PORT (a number) as the
// addresses to try in turn. False with WHY when there are none.
bool net_resolve(const std::string& host, const std::string& port, bool passive,
                 const char* hosts_file, std::vector<NET_ADDR>& out, std::string& why);
