/*
 * Opens listening TCP sockets and turns socket addresses into text. LISTEN_ON splits and resolves
 * its argument, tries the addresses in order and keeps the first that can be bound. The caller
 * owns the descriptor it returns. Both it and PEER_ADDRESS format through address_text, with and
 * without the port.
 */
#include "server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/line/netaddr.h"

namespace {

std::string address_text(const sockaddr* sa, bool with_port) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (sa->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    // An IPv4 caller on a dual-stack socket is counted under its IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], host, sizeof host);
    else inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    if (with_port && !IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return with_port ? std::string(host) + ":" + std::to_string(port) : std::string(host);
}

}  // namespace

int LISTEN_ON(const std::string& where, std::string& bound, std::string& err) {
  // The last colon splits, as an IPv6 host has colons of its own: "[::1]:5130" gives "[::1]" and
  // "5130", and the brackets come off below.
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon + 1 == where.size()) {
    err = "\"" + where + "\" is not ADDR:PORT";
    return -1;
  }
  std::string host = where.substr(0, colon), port = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char c : port)
    if (c < '0' || c > '9' || port.size() > 5) {
      err = "\"" + where + "\": the port is not a number";
      return -1;
    }
  // The server is linked statically like the door: addresses are numbers, /etc/hosts names
  // or localhost, found without the C library's name services.
  std::vector<NET_ADDR> addrs;
  std::string why;
  if (!net_resolve(host, port, true, "/etc/hosts", addrs, why)) {
    err = "\"" + where + "\": " + why;
    return -1;
  }
  int fd = -1;
  // From here err keeps the latest bind or listen failure, and it may stay set when a later
  // address works, so it means something only with -1.
  err.clear();
  for (const NET_ADDR& a : addrs) {
    if (fd >= 0) break;
    fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int one = 1;
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0 || listen(fd, 128) != 0) {
      // Taken before close, which could change errno.
      err = "\"" + where + "\": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (err.empty()) err = "\"" + where + "\": no address to listen on";
    return -1;
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Asks the socket itself, since with port 0 the kernel has picked the number.
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound = address_text(reinterpret_cast<sockaddr*>(&ss), true);
  return fd;
}

std::string PEER_ADDRESS(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // "?" stands in when the socket has no peer any more.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return address_text(reinterpret_cast<sockaddr*>(&ss), false);
}
