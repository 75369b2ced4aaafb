// tcp: and listen: lines: the connection made or taken; from then on a descriptor line.
#include "pc/line/line_impl.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/line/netaddr.h"

namespace line_detail {

namespace {

// A connection that is closed or reset within its first quarter second (with or without a
// byte) is a port scan's or a probe's, not a caller's: a caller's client stays to be served.
constexpr int kFirstMomentMs = 250;
bool gone_at_once(int fd) {
  int64_t end = now_ns() + int64_t(kFirstMomentMs) * 1000000;
  for (;;) {
    int64_t left = (end - now_ns()) / 1000000;
    if (left <= 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace

// WHY gets the reason when no connection comes of it.
int connect_tcp(const std::string& target, bool listen_mode, std::string& why) {
  size_t colon = target.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = target.substr(0, colon), port = target.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::vector<NET_ADDR> addrs;
  if (!net_resolve(host, port, listen_mode, "/etc/hosts", addrs, why)) return -1;
  int fd = -1;
  for (const NET_ADDR& a : addrs) {
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(&a.addr);
    int s = socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      why = std::strerror(errno);
      continue;
    }
    if (listen_mode) {
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(s, sa, a.len) == 0 && listen(s, 4) == 0) {
        int c;
        for (;;) {
          do {
            c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
          } while (c < 0 && errno == EINTR);
          if (c < 0 || !gone_at_once(c)) break;
          close(c);   // a port scan's connect, not the caller: go on listening
        }
        if (c < 0) why = std::strerror(errno);
        close(s);
        fd = c;
        break;
      }
    } else if (connect(s, sa, a.len) == 0) {
      fd = s;
      break;
    }
    why = std::strerror(errno);
    close(s);
  }
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace line_detail
