// Line backends: the in-memory peer with telnet and UTF-8, a socket pair, a pty, TCP.
#include "pc/line/line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "pc/time/idle.h"
#include "pc/bios/ports.h"
#include "pc/time/signals.h"
#include "pc/serial/comports.h"

namespace {

std::string wire(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

std::string read_all(LINE_REC* l) {
  std::string s;
  uint8_t buf[64];
  for (int n; (n = line_read(l, buf, sizeof buf)) > 0;) s.append(reinterpret_cast<char*>(buf), size_t(n));
  return s;
}

void send_text(LINE_REC* l, const std::string& s) {
  for (char c : s) {
    while (!line_can_write(l)) line_flush(l);
    line_write(l, uint8_t(c));
  }
  line_flush(l);
}

// Reads from FD until N bytes came or 2 s passed.
std::string read_fd(int fd, size_t n) {
  std::string s;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (s.size() < n && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;
    s.append(buf, size_t(got));
  }
  return s;
}

// Milliseconds until the line reports no carrier (or -1 after 3 s).
int ms_to_carrier_loss(LINE_REC* l) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!(line_modem_status(l) & 0x80)) return int(ms);
    if (ms > 3000) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(LineSpec, ParsesEveryFormAndRefusesTheRest) {
  struct Case { const char* setting; bool ok; LINE_KIND kind; const char* target; bool telnet, utf8, echo; uint32_t baud; };
  const Case cases[] = {
      {"none", true, LINE_NONE, "", false, false, false, 0},
      {"", true, LINE_NONE, "", false, false, false, 0},
      {"stdio", true, LINE_STDIO, "", false, false, false, 0},
      {"fd:5,telnet", true, LINE_FD, "5", true, false, false, 0},
      {"/dev/ttyS0,baud=2400", true, LINE_DEVICE, "/dev/ttyS0", false, false, false, 2400},
      {"tcp:bbs.example:23,telnet,utf8", true, LINE_TCP, "bbs.example:23", true, true, false, 0},
      {"listen:127.0.0.1:2323,biosecho", true, LINE_LISTEN, "127.0.0.1:2323", false, false, true, 0},
      {"listen:[::1]:23", true, LINE_LISTEN, "[::1]:23", false, false, false, 0},
      {"fd:", false, LINE_NONE, "", false, false, false, 0},
      {"fd:x", false, LINE_NONE, "", false, false, false, 0},
      {"tcp:host", false, LINE_NONE, "", false, false, false, 0},
      {"stdio,fast", false, LINE_NONE, "", false, false, false, 0},
      {"stdio,baud=0", false, LINE_NONE, "", false, false, false, 0},
      {"COM1", false, LINE_NONE, "", false, false, false, 0},
  };
  for (const Case& c : cases) {
    LINE_KIND kind = LINE_NONE;
    std::string target;
    LINE_OPTIONS opt;
    bool ok = line_parse_setting(c.setting, kind, target, opt);
    EXPECT_EQ(ok, c.ok) << c.setting;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(kind, c.kind) << c.setting;
    EXPECT_EQ(target, c.target) << c.setting;
    EXPECT_EQ(opt.TELNET, c.telnet) << c.setting;
    EXPECT_EQ(opt.UTF8, c.utf8) << c.setting;
    EXPECT_EQ(opt.BIOSECHO, c.echo) << c.setting;
    EXPECT_EQ(opt.BAUD, c.baud) << c.setting;
  }
  // Not understood means nothing attached: no carrier, bytes go nowhere.
  LINE_REC* l = line_open("bogus");
  EXPECT_EQ(line_kind(l), LINE_NONE);
  EXPECT_EQ(line_modem_status(l), 0);
}

LINE_OPTIONS telnet_opt() {
  LINE_OPTIONS o{};
  o.TELNET = true;
  return o;
}

// What the line has taken in is all a read that may not fetch gives; the rest stays with the
// peer for the next read that may (and through telnet decoding like any other read).
TEST(LineRead, TakenOnlyGivesWhatTheLineAlreadyHolds) {
  for (bool telnet : {false, true}) {
    LINE_OPTIONS opt{};
    opt.TELNET = opt.TELNET_QUIET = telnet;
    LINE_REC* l = mem_line_create(opt);
    uint8_t buf[64];
    EXPECT_EQ(line_read_taken(l, buf, 64), 0);          // nothing taken in yet
    mem_line_send(l, telnet ? wire({'a', 0xFF, 0xFF, 'b', 'c'}) : std::string("a\xFF" "bc"));
    ASSERT_EQ(line_read(l, buf, 1), 1);                   // takes the whole send in
    EXPECT_EQ(buf[0], 'a');
    mem_line_send(l, "XYZ");
    int n = line_read_taken(l, buf, 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), "\xFF" "bc") << telnet;
    EXPECT_EQ(line_read_taken(l, buf, 64), 0);
    EXPECT_EQ(mem_line_unread(l), 3u);
    EXPECT_EQ(read_all(l), "XYZ");
    line_close(l);
  }
}

TEST(LineTelnet, OpensWithOffersAndAnswersOnlyChanges) {
  LINE_REC* l = mem_line_create(telnet_opt());
  EXPECT_EQ(mem_line_take(l), wire({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 3, 255, 253, 0}));
  // A client's opening: agrees to our offers, offers its own echo, window size and terminal
  // type, asks for a status option, sends a window-size subnegotiation.
  mem_line_send(l, wire({255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 253, 0, 255, 251, 0,
                         255, 251, 1, 255, 251, 31, 255, 251, 24, 255, 253, 5,
                         255, 250, 31, 0, 80, 0, 24, 255, 240}) + "hi");
  EXPECT_EQ(read_all(l), "hi");
  // Only the refusals are answered: its echo, NAWS, TTYPE, STATUS.
  EXPECT_EQ(mem_line_take(l), wire({255, 254, 1, 255, 254, 31, 255, 254, 24, 255, 252, 5}));
  // Asked again for what is agreed: no answer, no loop.
  mem_line_send(l, wire({255, 253, 1, 255, 251, 0}));
  EXPECT_EQ(read_all(l), "");
  EXPECT_EQ(mem_line_take(l), "");
  // DONT ECHO turns it off once.
  mem_line_send(l, wire({255, 254, 1, 255, 254, 1}));
  read_all(l);
  EXPECT_EQ(mem_line_take(l), wire({255, 252, 1}));
}

TEST(LineTelnet, DataBytesAndLineEnds) {
  LINE_REC* l = mem_line_create(telnet_opt());
  mem_line_take(l);
  // IAC IAC is a 255; CR NUL and CR LF are one CR; a lone LF stays; NOP and GA vanish.
  mem_line_send(l, wire({'a', 255, 255, 'b', 13, 0, 'c', 13, 10, 'd', 10, 'e', 255, 241, 255, 249, 13}));
  mem_line_send(l, wire({10, 'f'}));   // a CR LF split between two reads
  EXPECT_EQ(read_all(l), wire({'a', 255, 'b', 13, 'c', 13, 'd', 10, 'e', 13, 'f'}));
  // 0xFF doubled on the way out; a lone CR owes a NUL before BINARY is agreed.
  send_text(l, wire({'x', 255, 'y', 13, 10, 13, 'z'}));
  EXPECT_EQ(mem_line_take(l), wire({'x', 255, 255, 'y', 13, 10, 13, 0, 'z'}));
  mem_line_send(l, wire({255, 253, 0}));   // DO BINARY
  read_all(l);
  mem_line_take(l);
  send_text(l, wire({13, 'z'}));
  EXPECT_EQ(mem_line_take(l), wire({13, 'z'}));
}

TEST(LineTelnet, BrokenSequencesNeverLeakOrStick) {
  LINE_REC* l = mem_line_create(telnet_opt());
  mem_line_take(l);
  // A subnegotiation cut by another command, then a stray SE, then data.
  mem_line_send(l, wire({255, 250, 24, 1, 255, 253, 3, 255, 240, 'o', 'k'}));
  EXPECT_EQ(read_all(l), "ok");
}

// A socket a host hands over: quiet offers nothing and answers what comes; auto also leaves
// 0xFF and CR alone until the peer shows telnet with a command of its own.
TEST(LineTelnet, QuietAndAutoOfferNothingAndDoubleOnlyWhereTelnetIsKnown) {
  for (const char* setting : {"mem,telnet=quiet", "mem,telnet=auto"}) {
    SCOPED_TRACE(setting);
    bool is_auto = std::string(setting).find("auto") != std::string::npos;
    LINE_KIND kind;
    std::string target;
    LINE_OPTIONS o;
    ASSERT_TRUE(line_parse_setting(setting, kind, target, o));
    EXPECT_TRUE(o.TELNET);
    EXPECT_TRUE(o.TELNET_QUIET);
    EXPECT_EQ(o.TELNET_AUTO, is_auto);
    LINE_REC* l = mem_line_create(o);
    EXPECT_EQ(mem_line_take(l), "");
    send_text(l, wire({'x', 255, 'y', 13, 'z'}));
    EXPECT_EQ(mem_line_take(l), is_auto ? wire({'x', 255, 'y', 13, 'z'}) : wire({'x', 255, 255, 'y', 13, 0, 'z'}));
    // The client's DO SGA and WILL TTYPE: agreed and refused, stripped from the data.
    mem_line_send(l, wire({'a', 255, 253, 3, 255, 251, 24, 'b'}));
    EXPECT_EQ(read_all(l), "ab");
    EXPECT_EQ(mem_line_take(l), wire({255, 251, 3, 255, 254, 24}));
    send_text(l, wire({'x', 255, 'y'}));
    EXPECT_EQ(mem_line_take(l), wire({'x', 255, 255, 'y'}));
  }
}

TEST(LineUtf8, Cp437InsideUtf8OnTheWire) {
  LINE_OPTIONS o{};
  o.UTF8 = true;
  LINE_REC* l = mem_line_create(o);
  // A box corner, lines, a block, pi, a-acute and the control codes untouched.
  send_text(l, wire({0xC9, 0xCD, 0xBB, 0xBA, 0xC4, 0xB3, 0xDB, 0xE3, 0xA0, 27, '[', 'm', 13, 10}));
  EXPECT_EQ(mem_line_take(l), "╔═╗║─│█πá\x1b[m\r\n");
  // In: mapped characters become CP437, unmapped '?', broken sequences are dropped.
  mem_line_send(l, std::string("é") + "€" + "\xC3" + "A" + "\xFF" + "\xE2\x94" + "B" + "░");
  EXPECT_EQ(read_all(l), wire({0x82, '?', 'A', 'B', 0xB0}));
}

TEST(LineUtf8, OverlongFormsSurrogatesAndCodePointsPastUnicodeAreDropped) {
  // Each sequence, then an "x": an invalid one gives nothing at all (never the character an
  // overlong form spells), a valid one at the edge of its range gives its CP437 byte or '?'.
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xE0\x80\xB3", ""},             // "3" in three bytes
      {"\xF0\x80\x80\xB3", ""},        // "3" in four
      {"\xC0\xB3", ""},                 // "3" in two
      {"\xE0\x9F\xBF", ""},             // U+07FF in three
      {"\xF0\x8F\xBF\xBF", ""},        // U+FFFF in four
      {"\xED\xA0\x80", ""},             // U+D800, a surrogate
      {"\xED\xBF\xBF", ""},             // U+DFFF
      {"\xF4\x90\x80\x80", ""},        // U+110000
      {"\xE0\xA0\x80", "?"},            // U+0800, the first of three bytes
      {"\xED\x9F\xBF", "?"},            // U+D7FF
      {"\xEE\x80\x80", "?"},            // U+E000
      {"\xF0\x90\x80\x80", "?"},       // U+10000, the first of four bytes
      {"\xF4\x8F\xBF\xBF", "?"},       // U+10FFFF
      {"\xC2\xA0", wire({0xFF})},        // U+00A0, the first of two bytes
      {"\xE2\x94\x80", wire({0xC4})},   // a box line
  };
  for (const Case& c : cases) {
    LINE_OPTIONS o{};
    o.UTF8 = true;
    LINE_REC* l = mem_line_create(o);
    mem_line_send(l, c.in + "x");
    EXPECT_EQ(read_all(l), c.out + "x") << testing::PrintToString(c.in);
  }
}

TEST(LineUtf8, ControlRangeGlyphsGoOutAsGlyphsAndControlsAsThemselves) {
  // The bytes the local console draws (the line editor's 24, the arrows, the house) reach a
  // UTF-8 terminal as those glyphs; the controls the door acts with pass as they are. With
  // telnet, the NUL after a bare CR is the telnet layer's and stays a NUL.
  using namespace std::string_literals;
  struct Case {
    bool telnet;
    std::string out, wire;
  };
  const Case cases[] = {
      {false, wire({24, 24, 8, 32, 8}), "↑↑\b \b"s},
      {false, wire({16, 17, 30, 31, 26, 12, 1, 127}), "►◄▲▼→♀☺⌂"s},
      {false, wire({7, 9, 10, 13, 27, '[', '2', 'J', 0}), "\a\t\n\r\x1b[2J\0"s},
      {true, wire({13, 'a', 25, 13, 10}), "\r\0a↓\r\n"s},
  };
  for (const Case& c : cases) {
    LINE_OPTIONS o{};
    o.UTF8 = true;
    o.TELNET = c.telnet;
    LINE_REC* l = mem_line_create(o);
    mem_line_take(l);  // the telnet greeting
    send_text(l, c.out);
    EXPECT_EQ(mem_line_take(l), c.wire) << c.telnet << " " << c.out.size();
  }
}

TEST(LineFlood, RandomBytesNeverCrashOrGrow) {
  LINE_OPTIONS o{};
  o.TELNET = true;
  o.UTF8 = true;
  LINE_REC* l = mem_line_create(o);
  std::mt19937 rng(7);
  const uint8_t hot[] = {255, 0, 227, 19, 11, 13, 10, 250, 240, 251, 252, 253, 254, 0xC3, 0xE2, 0xF0};
  size_t replies = 0;
  for (int round = 0; round < 50; ++round) {
    std::string s;
    for (int i = 0; i < 4000; ++i)
      s += char(rng() % 3 ? hot[rng() % sizeof hot] : uint8_t(rng()));
    mem_line_send(l, s);
    std::string got = read_all(l);
    EXPECT_LE(got.size(), s.size());
    EXPECT_EQ(mem_line_unread(l), 0u);
    replies = std::max(replies, mem_line_take(l).size());
  }
  // Answers to the garbage stay bounded by what came in (3 bytes per request at most).
  EXPECT_LE(replies, 3u * 4000u);
}

struct SocketLine : ::testing::Test {
  int sv[2] = {-1, -1};
  LINE_REC* l = nullptr;
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    l = line_open(("fd:" + std::to_string(sv[0])).c_str());
    ASSERT_EQ(line_kind(l), LINE_FD);
  }
  void TearDown() override {
    if (sv[1] >= 0) close(sv[1]);
  }
};

TEST_F(SocketLine, BytesArriveInOrderAndComplete) {
  std::string out;
  for (int i = 0; i < 60000; ++i) out += char(i * 7 + i / 256);
  std::string got;
  std::thread reader([&] { got = read_fd(sv[1], out.size()); });
  send_text(l, out);
  for (int i = 0; i < 200 && line_bytes_written(l) < out.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    line_flush(l);
  }
  reader.join();
  EXPECT_EQ(got, out);
  EXPECT_GE(double(line_bytes_written(l)) / double(line_write_calls(l)), 512.0);
  ASSERT_EQ(write(sv[1], "keys", 4), 4);
  std::string in;
  for (int i = 0; i < 100 && in.size() < 4; ++i) {
    in += read_all(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(in, "keys");
}

// A flood is left in the kernel: the line takes a window's 4 KB at a time, and while the
// receiver has no room (or the window's share is taken) poll() does not report the input, so
// the door sleeps over it instead of waking for bytes it cannot take. Nothing is lost.
TEST_F(SocketLine, AFloodWaitsInTheKernelAWindowAtATime) {
  int notified = 0;
  line_set_listener(l, [](void* n) { ++*static_cast<int*>(n); }, &notified);
  std::string flood;
  for (int i = 0; i < 16384; ++i) flood += char('a' + i % 26 + (i / 4096));
  ASSERT_EQ(write(sv[1], flood.data(), flood.size()), ssize_t(flood.size()));
  line_set_room(l, false);
  for (int i = 0; i < 5; ++i) pc_poll_inputs();
  EXPECT_EQ(notified, 0);
  line_set_room(l, true);
  pc_poll_inputs();
  EXPECT_GT(notified, 0);
  std::string got = read_all(l);
  EXPECT_EQ(got.size(), 4096u);
  int waiting = 0;
  ioctl(sv[0], FIONREAD, &waiting);
  EXPECT_EQ(waiting, int(flood.size() - got.size()));
  notified = 0;
  pc_poll_inputs();
  EXPECT_EQ(notified, 0);
  // Window after window, the rest in order.
  for (int i = 0; i < 400 && got.size() < flood.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pc_yield();
    got += read_all(l);
  }
  EXPECT_EQ(got.size(), flood.size());
  EXPECT_TRUE(got == flood);
}

TEST_F(SocketLine, PeerClosingIsCarrierLossEvenWithKeysUnread) {
  EXPECT_EQ(line_modem_status(l) & 0x80, 0x80);
  ASSERT_EQ(write(sv[1], "unread", 6), 6);
  close(sv[1]);
  sv[1] = -1;
  int ms = ms_to_carrier_loss(l);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 2000);
  send_text(l, "into the void");   // no crash, no SIGPIPE, nothing kept
  EXPECT_EQ(read_all(l), "");
}

// A hang-up found by a read of the door's own (not by poll()) leaves no descriptor to wake a
// wait: the next yield tells the UART and does not sleep, so a key wait that saw the carrier a
// moment before looks again at once instead of sleeping to its next deadline. The hung-up
// descriptor is watched no more (poll() would report it at once for ever).
TEST_F(SocketLine, AHangUpFoundByAReadWakesTheNextYieldAndIsWatchedNoMore) {
  int notified = 0;
  line_set_listener(l, [](void* n) { ++*static_cast<int*>(n); }, &notified);
  close(sv[1]);
  sv[1] = -1;
  EXPECT_EQ(read_all(l), "");     // the read finds the end of file
  EXPECT_EQ(line_modem_status(l) & 0x80, 0);
  notified = 0;
  pc_yield_may_sleep(5000);
  pc_flush_all();                 // what a yield does before it sleeps
  EXPECT_EQ(pc_yield_timeout_ms(), 0);
  EXPECT_EQ(notified, 1);
  // Told once, and poll() has nothing more to report.
  pc_flush_all();
  for (int i = 0; i < 3; ++i) pc_poll_inputs();
  EXPECT_EQ(notified, 1);
}

TEST_F(SocketLine, HangupSignalDropsTheCarrier) {
  pc_signals_install();
  EXPECT_EQ(line_modem_status(l) & 0x80, 0x80);
  raise(SIGHUP);   // the BBS hangs up on the door
  pc_yield();
  EXPECT_EQ(line_modem_status(l) & 0x80, 0);
}

TEST_F(SocketLine, LoweringDtrHangsUp) {
  send_text(l, "bye");
  line_set_modem(l, false, true);
  EXPECT_EQ(read_fd(sv[1], 10), "bye");   // what was batched went first, then end of file
  char c;
  EXPECT_EQ(read(sv[1], &c, 1), 0);
  EXPECT_EQ(line_modem_status(l) & 0x80, 0);
}

TEST(SocketLineExit, ASlowCallerStillGetsTheLastScreenAtExit) {
  auto small_pair = [](int* sv) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  };
  // What the kernel holds while nobody reads; the door's batch has 4000 more.
  int probe[2];
  small_pair(probe);
  size_t cap = 0;
  std::string block(8192, 'x');
  for (ssize_t n; (n = send(probe[0], block.data(), block.size(), MSG_DONTWAIT)) > 0;) cap += size_t(n);
  close(probe[0]);
  close(probe[1]);
  int sv[2];
  small_pair(sv);
  const size_t total = cap + 4000;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[1]);
    LINE_REC* l = line_open(("fd:" + std::to_string(sv[0])).c_str());
    for (size_t i = 0; i < total; ++i) {
      if (!line_can_write(l)) _exit(3);   // the batch must hold what the kernel does not
      line_write(l, uint8_t('0' + i % 10));
    }
    line_flush(l);   // the kernel takes part of it; the rest waits in the batch
    pc_exit(0);
  }
  close(sv[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));   // a slow caller
  std::string got = read_fd(sv[1], total);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got.size(), total);
  close(sv[1]);
}

TEST(PtyLine, RawBothWaysModeRestoredAndCarrierLoss) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  LINE_REC* l = line_open(name);
  ASSERT_EQ(line_kind(l), LINE_DEVICE);
  termios during;
  tcgetattr(slave, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(during.c_oflag & OPOST);

  std::string out = "\r\n\x1b[2J" + wire({0xC9, 0xCD, 0x00, 0x7F, 0xFF}) + "end\n";
  send_text(l, out);
  EXPECT_EQ(read_fd(master, out.size()), out);   // no LF to CR LF, all 8 bits
  ASSERT_EQ(write(master, "a\rb\x03\x13", 5), 5);
  std::string in;
  for (int i = 0; i < 200 && in.size() < 5; ++i) {
    in += read_all(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(in, "a\rb\x03\x13");                // no CR to LF, Ctrl-C and Ctrl-S are data

  line_close(l);
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  // The caller's side going away is a lost carrier, unread keys or not.
  l = line_open(name);
  ASSERT_EQ(write(master, "zz", 2), 2);
  EXPECT_EQ(line_modem_status(l) & 0x80, 0x80);
  close(master);
  int ms = ms_to_carrier_loss(l);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 2000);
  line_close(l);
  close(slave);
}

TEST(PtyLine, StdioOnOneTerminalGetsItsFlagsBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // As a BBS runs a door under a pseudo-terminal: stdin and stdout are one open terminal.
    dup2(slave, 0);
    dup2(slave, 1);
    int before = fcntl(0, F_GETFL);
    termios t0;
    tcgetattr(0, &t0);
    LINE_REC* l = line_open("stdio");
    if (line_kind(l) != LINE_STDIO || !(fcntl(1, F_GETFL) & O_NONBLOCK)) _exit(2);
    line_close(l);
    termios t1;
    tcgetattr(0, &t1);
    _exit(fcntl(0, F_GETFL) == before && fcntl(1, F_GETFL) == before && t1.c_lflag == t0.c_lflag ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(master);
  close(slave);
}

int listening_socket(int& port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 1);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

TEST(TcpLine, ConnectsOutAndNegotiates) {
  int port = 0;
  int s = listening_socket(port);
  LINE_REC* l = line_open(("tcp:127.0.0.1:" + std::to_string(port) + ",telnet").c_str());
  ASSERT_EQ(line_kind(l), LINE_TCP);
  int c = accept(s, nullptr, nullptr);
  ASSERT_GE(c, 0);
  send_text(l, wire({'A', 255}));
  std::string got = read_fd(c, 18);
  EXPECT_EQ(got.substr(15), wire({'A', 255, 255}));
  close(c);
  close(s);
  EXPECT_GE(ms_to_carrier_loss(l), 0);
}

// The one caller a listen: line waits for. Connections that are gone at once (a port scan's
// connect, closed or reset, a probe that sends a line and leaves) come first and are not it.
TEST(TcpLine, ListenAcceptsOneCallerPastPortScans) {
  enum Scan { NONE, CLOSED, RESET, PROBE };
  for (Scan scan : {NONE, CLOSED, RESET, PROBE}) {
    SCOPED_TRACE(int(scan));
    int port = 0;
    int probe = listening_socket(port);
    close(probe);   // the port is free again for the line
    std::thread caller([port, scan] {
      auto dial = [port] {
        for (int i = 0; i < 200; ++i) {
          int c = socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_port = htons(uint16_t(port));
          a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return c;
          close(c);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
      };
      if (scan != NONE) {
        int s = dial();
        if (scan == RESET) {
          linger lg{1, 0};
          setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        if (scan == PROBE) {
          EXPECT_EQ(write(s, "GET / HTTP/1.0\r\n\r\n", 18), 18);
        }
        close(s);
      }
      int c = dial();
      EXPECT_EQ(write(c, "hello", 5), 5);
      EXPECT_EQ(read_fd(c, 2), "ok");
      close(c);
    });
    LINE_REC* l = line_open(("listen:127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_EQ(line_kind(l), LINE_LISTEN);
    std::string in;
    for (int i = 0; i < 500 && in.size() < 5; ++i) {
      in += read_all(l);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(in, "hello");
    send_text(l, "ok");
    line_flush(l);
    caller.join();
  }
}

TEST(PacedLine, TransmitterEmptiesAtTheLineRate) {
  INIT_PORTS();
  INIT_COMPORTS();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  LINE_REC* l = line_open(("fd:" + std::to_string(sv[0]) + ",baud=2400").c_str());
  uart_attach_line(0, l);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 24; ++i) {   // 24 characters at 240 a second: 100 ms
    while (!(inportb(0x3FD) & 0x20)) pc_yield();
    outportb(0x3F8, uint8_t('a' + i));
  }
  while (!(inportb(0x3FD) & 0x20)) pc_yield();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 85);
  EXPECT_LT(ms, 400);   // woken by the pacing timer, not one character per tick
  pc_flush_all();
  EXPECT_EQ(read_fd(sv[1], 24), "abcdefghijklmnopqrstuvwx");
}

}  // namespace
