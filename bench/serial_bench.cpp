// A 4,000-byte screen through each serial driver to a socket-pair peer, against one plain
// write() of the same bytes: bytes per write() call and the time ratio.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/line.h"
#include "pc/ports.h"
#include "pc/uart.h"
#include "terminal/bioscomm.h"
#include "terminal/dualcomm.h"
#include "terminal/intrcomm.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string screen() {
  std::string s = "\x1b[2J\x1b[1;1H";
  const char art[] = "\x1b[1;34m\xC9\xCD\xCD\xBB\x1b[0m \xBA\xB0\xB1\xB2\xDB\xBA ";
  while (s.size() < 4000) {
    s += "Guess the secret series of digits ";
    s += art;
    s += "\r\n";
  }
  return s.substr(0, 4000);
}

void drain(int fd, size_t n) {
  char buf[65536];
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got += size_t(r);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  double us;
  double bytes_per_write;
};

// The screen goes out in DISP-sized pieces, then the wait the door does before a prompt.
Result run_driver(bool bios, const char* options, int rounds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  INIT_PORTS();
  INIT_UART();
  INIT_INTRCOMM();
  INIT_BIOSCOMM();
  LINE_REC* l = line_open(("fd:" + std::to_string(sv[0]) + options).c_str());
  uart_attach_line(0, l);
  LOCAL = false;
  BIOS_ECHO = true;
  BIOS_COMM = bios;
  COM_CHAN = 0;
  INIT_COM();
  pc_flush_all();
  drain(sv[1], line_bytes_written(l));
  const std::string s = screen();
  std::vector<double> times;
  uint64_t bytes0 = line_bytes_written(l), calls0 = line_write_calls(l);
  for (int r = 0; r < rounds; ++r) {
    uint64_t before = line_bytes_written(l);
    auto t0 = Clock::now();
    for (size_t i = 0; i < s.size(); i += 80) TRANSMIT_DATA(std::string_view(s).substr(i, 80));
    FLUSH_COM();
    pc_flush_all();
    drain(sv[1], line_bytes_written(l) - before);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Result res{median(times), double(line_bytes_written(l) - bytes0) /
                                double(std::max<uint64_t>(1, line_write_calls(l) - calls0))};
  UNINIT_COM();
  line_close(l);
  close(sv[0]);
  close(sv[1]);
  return res;
}

double run_plain(int rounds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::string s = screen();
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    if (write(sv[0], s.data(), s.size()) != ssize_t(s.size())) break;
    drain(sv[1], s.size());
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  close(sv[0]);
  close(sv[1]);
  return median(times);
}

}  // namespace

int main() {
  const int rounds = 2000;
  run_plain(200);   // warm up
  double plain = run_plain(rounds);
  struct Row { const char* name; bool bios; const char* options; };
  const Row rows[] = {
      {"BIOS driver", true, ""},
      {"interrupt driver", false, ""},
      {"BIOS driver, telnet", true, ",telnet"},
      {"interrupt driver, telnet+utf8", false, ",telnet,utf8"},
  };
  std::printf("4,000-byte screen to a socket-pair peer (median of %d)\n", rounds);
  std::printf("%-32s %10s %12s %8s\n", "path", "time us", "bytes/write", "ratio");
  std::printf("%-32s %10.2f %12d %8.2f\n", "plain write()", plain, 4000, 1.0);
  bool ok = true;
  for (const Row& r : rows) {
    Result res = run_driver(r.bios, r.options, rounds);
    double ratio = res.us / plain;
    std::printf("%-32s %10.2f %12.0f %8.2f\n", r.name, res.us, res.bytes_per_write, ratio);
    if (res.bytes_per_write < 512 || (r.options[0] == 0 && ratio > 5.0)) ok = false;
  }
  std::printf("target: >= 512 bytes per write(), plain drivers within 5x: %s\n", ok ? "met" : "NOT met");
  return 0;
}
