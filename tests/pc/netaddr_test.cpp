// Addresses of tcp: and listen: lines: numbers, the hosts file, localhost, ports.
#include "pc/line/netaddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string shown(const NET_ADDR& a) {
  char b[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = reinterpret_cast<const sockaddr*>(&a.addr);
  if (sa->sa_family == AF_INET) {
    auto* s = reinterpret_cast<const sockaddr_in*>(&a.addr);
    EXPECT_EQ(a.len, sizeof(sockaddr_in));
    inet_ntop(AF_INET, &s->sin_addr, b, sizeof b);
    return std::string(b) + "/" + std::to_string(ntohs(s->sin_port));
  }
  auto* s = reinterpret_cast<const sockaddr_in6*>(&a.addr);
  EXPECT_EQ(sa->sa_family, AF_INET6);
  EXPECT_EQ(a.len, sizeof(sockaddr_in6));
  inet_ntop(AF_INET6, &s->sin6_addr, b, sizeof b);
  return "[" + std::string(b) + "]/" + std::to_string(ntohs(s->sin6_port));
}

std::string all(const std::vector<NET_ADDR>& v) {
  std::string s;
  for (const NET_ADDR& a : v) s += (s.empty() ? "" : " ") + shown(a);
  return s;
}

struct HOSTS {
  std::string path;
  explicit HOSTS(const char* text) {
    char tmpl[] = "/tmp/zvhosts-XXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    if (fd >= 0) {
      (void)!write(fd, text, std::char_traits<char>::length(text));
      close(fd);
    }
  }
  ~HOSTS() { unlink(path.c_str()); }
};

TEST(NetAddr, AddressesInTheOrderTried) {
  const std::string overlong = "10.0.0.9 long" + std::string(1200, ' ') + "10.0.0.10 tail\n";
  HOSTS hosts((
      "# the board's machines\n"
      "127.0.0.1\tlocalhost\n"
      "10.0.0.7   bbs.example  bbs   # the door's peer\n"
      "fd00::7 bbs\n"
      "10.0.0.8 other\r\n"
      "not-an-address bbs2\n" + overlong + "10.0.0.11 after\n").c_str());
  struct CASE {
    const char* host;
    const char* port;
    bool passive;
    const char* hosts_file;   // nullptr: the test's file
    const char* want;         // addresses, or "" for none
  } cases[] = {
      {"127.0.0.1", "2323", false, nullptr, "127.0.0.1/2323"},
      {"127.1", "23", false, nullptr, "127.0.0.1/23"},
      {"::1", "23", true, nullptr, "[::1]/23"},
      {"fe80::1:2", "65535", false, nullptr, "[fe80::1:2]/65535"},
      {"", "23", true, nullptr, "0.0.0.0/23 [::]/23"},
      {"", "23", false, nullptr, "[::1]/23 127.0.0.1/23"},
      // a name: every line of the hosts file that gives it, canonical name or alias, any case
      {"BBS", "5001", false, nullptr, "10.0.0.7/5001 [fd00::7]/5001"},
      {"bbs.example", "0", false, nullptr, "10.0.0.7/0"},
      {"other", "1", false, nullptr, "10.0.0.8/1"},
      {"localhost", "23", false, nullptr, "127.0.0.1/23"},
      // localhost is this machine even when the hosts file has no line for it
      {"localhost", "23", false, "/nonexistent/hosts", "[::1]/23 127.0.0.1/23"},
      {"LocalHost", "23", true, "/nonexistent/hosts", "[::1]/23 127.0.0.1/23"},
      // no name service beyond the file; a word of a comment or a bad line names nothing
      {"bbs2", "23", false, nullptr, ""},
      // an overlong line gives its first names; its tail is no line of its own
      {"long", "23", false, nullptr, "10.0.0.9/23"},
      {"tail", "23", false, nullptr, ""},
      {"after", "23", false, nullptr, "10.0.0.11/23"},
      {"machines", "23", false, nullptr, ""},
      {"peer", "23", false, nullptr, ""},
      {"bbs.example.org", "23", false, nullptr, ""},
      {"127.0.0.1", "telnet", false, nullptr, ""},
      {"127.0.0.1", "65536", false, nullptr, ""},
      {"127.0.0.1", "", false, nullptr, ""},
      {"127.0.0.1", "-1", false, nullptr, ""},
      {"127.0.0.1", "999999", false, nullptr, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + c.port);
    std::vector<NET_ADDR> out;
    std::string why;
    bool ok = net_resolve(c.host, c.port, c.passive, c.hosts_file ? c.hosts_file : hosts.path.c_str(), out, why);
    EXPECT_EQ(all(out), c.want);
    EXPECT_EQ(ok, *c.want != 0);
    EXPECT_EQ(why.empty(), ok) << why;
  }
}

}  // namespace
