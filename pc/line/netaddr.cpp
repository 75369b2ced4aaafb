/*
 * Turns a host and a port into a list of socket addresses, in the order the caller should try
 * them. The port is checked first, then the host goes through stages: empty, numeric, hosts file,
 * and last a built-in localhost. A later stage runs only when the earlier ones gave no address. No
 * name server is asked, so a lookup never waits on the network.
 */
#include "pc/line/netaddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

void add_v4(std::vector<NET_ADDR>& out, in_addr a, uint16_t port) {
  NET_ADDR n;
  // The record starts zeroed, so fields not set here stay 0.
  auto* s = reinterpret_cast<sockaddr_in*>(&n.addr);
  s->sin_family = AF_INET;
  s->sin_port = htons(port);
  s->sin_addr = a;
  n.len = sizeof(sockaddr_in);
  out.push_back(n);
}

void add_v6(std::vector<NET_ADDR>& out, const in6_addr& a, uint16_t port) {
  NET_ADDR n;
  auto* s = reinterpret_cast<sockaddr_in6*>(&n.addr);
  s->sin6_family = AF_INET6;
  s->sin6_port = htons(port);
  s->sin6_addr = a;
  // connect_tcp passes this length to bind() or connect(), so it must fit the family, not the
  // whole storage.
  n.len = sizeof(sockaddr_in6);
  out.push_back(n);
}

// A numeric address: IPv4 in any form inet_aton takes (127.1 as well), or IPv6.
bool add_numeric(std::vector<NET_ADDR>& out, const char* text, uint16_t port) {
  in_addr a4;
  in6_addr a6;
  if (inet_aton(text, &a4)) add_v4(out, a4, port);
  else if (inet_pton(AF_INET6, text, &a6) == 1) add_v6(out, a6, port);
  else return false;
  return true;
}

// Every address the hosts file gives NAME (its canonical name or an alias), in the file's order.
void add_from_hosts(std::vector<NET_ADDR>& out, const char* hosts_file, const std::string& name,
                    uint16_t port) {
  // A missing or unreadable file counts as one without entries.
  FILE* f = hosts_file ? std::fopen(hosts_file, "re") : nullptr;
  if (!f) return;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    // the rest of an overlong line is not a line of its own
    if (!std::strchr(line, '\n'))
      for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
      }
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    char* save = nullptr;
    char* addr = strtok_r(line, " \t\r\n", &save);
    if (!addr) continue;
    for (char* w = strtok_r(nullptr, " \t\r\n", &save); w; w = strtok_r(nullptr, " \t\r\n", &save))
      if (strcasecmp(w, name.c_str()) == 0) {
        // An address that does not parse adds nothing; the break keeps a name repeated on one line
        // from adding its address twice.
        add_numeric(out, addr, port);
        break;
      }
  }
  std::fclose(f);
}

}  // namespace

bool net_resolve(const std::string& host, const std::string& port, bool passive,
                 const char* hosts_file, std::vector<NET_ADDR>& out, std::string& why) {
  out.clear();
  unsigned long p = 0;
  // Five digits at most keep strtoul from overflowing: "00080" gives 80, "65536" fails the range
  // check below.
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) p = std::strtoul(port.c_str(), nullptr, 10);
  if (!digits || p > 65535) {
    why = "the port must be a number up to 65535";
    return false;
  }
  uint16_t pn = uint16_t(p);
  if (host.empty()) {
    // Order matters: connect_tcp stops at the first address that works, so listening tries IPv4
    // first, connecting IPv6.
    if (passive) {
      add_v4(out, in_addr{htonl(INADDR_ANY)}, pn);
      add_v6(out, in6addr_any, pn);
    } else {
      add_v6(out, in6addr_loopback, pn);
      add_v4(out, in_addr{htonl(INADDR_LOOPBACK)}, pn);
    }
    return true;
  }
  if (add_numeric(out, host.c_str(), pn)) return true;
  add_from_hosts(out, hosts_file, host, pn);
  // Reached only when the hosts file gave localhost no usable address.
  if (out.empty() && strcasecmp(host.c_str(), "localhost") == 0) {
    add_v6(out, in6addr_loopback, pn);
    add_v4(out, in_addr{htonl(INADDR_LOOPBACK)}, pn);
  }
  if (out.empty()) {
    why = "unknown host (names are looked up in /etc/hosts only; give the address)";
    return false;
  }
  return true;
}
