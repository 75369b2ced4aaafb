// A 4,000-byte screen through each serial driver to a socket-pair peer, against one plain
// write() of the same bytes: bytes per write() call and the time ratio. The budgets are for
// the plain rows in 80-character pieces.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "door/doorstate.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/serial/comports.h"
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
  double us;              // the whole path, median
  double bytes_per_write;
  double write_us;        // inside write()/send() per screen, median
};

// The screen goes out in DISP-sized pieces, then the wait the door does before a prompt.
Result run_driver(bool bios, const char* options, size_t piece, int rounds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  INIT_PORTS();
  INIT_COMPORTS();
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
  std::vector<double> times, wtimes;
  uint64_t bytes0 = line_bytes_written(l), calls0 = line_write_calls(l);
  for (int r = 0; r < rounds; ++r) {
    uint64_t before = line_bytes_written(l);
    uint64_t wns = line_write_ns(l);
    auto t0 = Clock::now();
    for (size_t i = 0; i < s.size(); i += piece) TRANSMIT_DATA(std::string_view(s).substr(i, piece));
    FLUSH_COM();
    pc_flush_all();
    drain(sv[1], line_bytes_written(l) - before);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    wtimes.push_back(double(line_write_ns(l) - wns) / 1000.0);
  }
  Result res{median(times),
             double(line_bytes_written(l) - bytes0) /
                 double(std::max<uint64_t>(1, line_write_calls(l) - calls0)),
             median(wtimes)};
  UNINIT_COM();
  // The UART lets the line go first: the next run's power-on must not read a closed line's
  // options (it did, and a stale FIFO bit kept every fast path off in the runs after the first).
  uart_attach_line(0, nullptr);
  line_close(l);
  close(sv[0]);
  close(sv[1]);
  return res;
}

// One plain write() of the screen: the time of the call alone, and with the peer's read.
struct Plain {
  double write_us;
  double us;
};
Plain run_plain(int rounds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::string s = screen();
  std::vector<double> times, wtimes;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    if (write(sv[0], s.data(), s.size()) != ssize_t(s.size())) break;
    auto t1 = Clock::now();
    drain(sv[1], s.size());
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    wtimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  close(sv[0]);
  close(sv[1]);
  return Plain{median(wtimes), median(times)};
}

}  // namespace

// bench_serial [ROUNDS [ROW]]: fewer rounds and one row (its name's first word, e.g.
// "interrupt") for a run under callgrind.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const std::string only = argc > 2 ? argv[2] : "";
  run_plain(200);   // warm up
  Plain plain = run_plain(rounds);
  struct Row { const char* name; bool bios; const char* options; size_t piece; };
  const Row rows[] = {
      {"BIOS driver", true, "", 80},
      {"interrupt driver", false, "", 80},
      {"BIOS driver, telnet", true, ",telnet", 80},
      {"interrupt driver, telnet+utf8", false, ",telnet,utf8", 80},
      // as DISP hands on the game's screens: about 20 characters a call
      {"interrupt driver, 20-char pieces", false, "", 20},
  };
  std::printf("4,000-byte screen to a socket-pair peer, 80-character pieces unless said (median of %d)\n", rounds);
  std::printf("%-33s %12s %10s %12s %10s %12s\n", "path", "bytes/write", "write() us", "write ratio",
              "total us", "total ratio");
  std::printf("%-33s %12d %10.2f %12.2f %10.2f %12.2f\n", "plain write()", 4000, plain.write_us, 1.0,
              plain.us, 1.0);
  bool ok = true, total_ok = true;
  auto wanted = [&only](const Row& r) { return only.empty() || std::string(r.name) == only; };
  for (const Row& r : rows)
    if (wanted(r)) run_driver(r.bios, r.options, r.piece, std::min(rounds, 200));   // warm up
  for (const Row& r : rows) {
    if (!wanted(r)) continue;
    Result res = run_driver(r.bios, r.options, r.piece, rounds);
    double wratio = res.write_us / plain.write_us;
    std::printf("%-33s %12.0f %10.2f %12.2f %10.2f %12.2f\n", r.name, res.bytes_per_write, res.write_us,
                wratio, res.us, res.us / plain.us);
    bool plain_row = r.options[0] == 0 && r.piece == 80;
    if (res.bytes_per_write < 512 || (plain_row && wratio > 5.0)) ok = false;
    if (plain_row && res.us / plain.us > 5.0) total_ok = false;
  }
  std::printf("target: >= 512 bytes per write(), time in write() within 5x of the plain write(): %s\n",
              ok ? "met" : "NOT met");
  std::printf("whole path (the UART model register by register, and the peer's read) within 5x: %s\n",
              total_ok ? "met" : "NOT met");
  return 0;
}
