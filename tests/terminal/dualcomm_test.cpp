// The dispatch: local mode, the hand-over to the BIOS at the end, and both drivers end to end
// over real descriptors.
#include "terminal/dualcomm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "door/doorstate.h"
#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"
#include "pc/serial/comports.h"
#include "pc/console/video.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "terminal/bioscomm.h"
#include "terminal/intrcomm.h"
#include "terminal/reset.h"

namespace {

// Exercises the calls the door uses for either driver: first with no port in local mode, then over
// in-memory lines, socket pairs and a pseudo-terminal. A test picks the driver with BIOS_COMM and
// the channel with COM_CHAN before INIT_COM, since INIT_COM acts on both. Output goes through
// send, which also flushes, and is read at the far end by read_fd; input is collected by yielding
// and polling RECEIVE_READY for a limited number of turns.
struct Dual : ::testing::Test {
  void SetUp() override {
    reset_pc_state();
    reset_terminal_state();
    pc_clock_use_manual(PC_DATE{2026, 12, 22, 2}, PC_TIME{10, 0, 0, 0});
    LINENUM = 0;
    LOCAL = false;
    BIOS_ECHO = true;
  }
};

TEST_F(Dual, LocalModeTouchesNoPort) {
  // A caller is attached although the mode is local, so that any use of the port would show in its
  // register or its count of DTR drops.
  LINE_REC* peer = mem_line_attach(0);
  uint8_t mcr = COM_PORTS[0].U.MCR;
  for (bool bios : {true, false}) {
    LOCAL = true;
    BIOS_COMM = bios;
    // Set anew in each round, because INIT_COM in local mode leaves -1 here.
    COM_CHAN = 0;
    INIT_COM();
    EXPECT_EQ(COM_CHAN, -1);
    mem_line_send(peer, "x");
    EXPECT_FALSE(RECEIVE_READY());
    LOWER_DTR();
    RAISE_DTR();
    EXPECT_EQ(COM_PORTS[0].U.MCR, mcr);
    EXPECT_EQ(mem_line_dtr_drops(peer), 0);
    UNINIT_COM();
    // Holds for the round that began with false too: UNINIT_COM leaves the BIOS driver selected.
    EXPECT_TRUE(BIOS_COMM);
  }
}

TEST_F(Dual, AfterUninitTheBiosStillReachesTheCaller) {
  LINE_REC* peer = mem_line_attach(0);
  BIOS_COMM = false;
  COM_CHAN = 0;
  INIT_COM();
  // 255 stands for no pause character, as during a key wait. Sending ends that state and puts 19,
  // Ctrl-S, back.
  XOFF_CHAR = 255;
  TRANSMIT_DATA("by interrupt ");
  EXPECT_EQ(XOFF_CHAR, 19);
  UNINIT_COM();
  EXPECT_TRUE(BIOS_COMM);
  // IRQ 4 arrives at vector 8 + 4 = 12, which must be back with its default handler before the
  // BIOS sends.
  EXPECT_EQ(getvect(12), pc_default_irq_handler());
  TRANSMIT_DATA("by BIOS");
  EXPECT_EQ(mem_line_take(peer), "by interrupt by BIOS");
}

// Reads until N bytes have come, the other end closes or two seconds pass. A short result
// therefore means missing data, and the result can exceed N when the last read brings more.
std::string read_fd(int fd, size_t n) {
  std::string s;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (s.size() < n && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // A timeout only goes round again, so the deadline is looked at every 20 ms even when nothing
    // arrives.
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[8192];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;
    s.append(buf, size_t(got));
  }
  return s;
}

// A 4,000-byte screen of CP437 text and box drawing.
std::string screen() {
  std::string s = "\x1b[2J";
  const char art[] = "\xC9\xCD\xBB\xBA \xC8\xCD\xBC\xC4\xB3\xDA\xBF\xC0\xD9\xDB\xB0";
  while (s.size() < 4000) {
    s += "Line of the door ";
    s += art;
    s += "\r\n";
  }
  return s.substr(0, 4000);
}

// FLUSH_COM comes before pc_flush_all: first the driver's own queue is emptied, then whatever is
// still held below it goes out.
void send(const std::string& s) {
  for (size_t i = 0; i < s.size(); i += 200) TRANSMIT_DATA(s.substr(i, 200));
  FLUSH_COM();
  pc_flush_all();
}

// Gives the milliseconds until the carrier is gone, or -1 after three seconds, so a hang-up that
// goes unnoticed fails the test instead of hanging it.
int ms_to_no_carrier() {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!CARRIER_PRESENT()) return int(ms);
    if (ms > 3000) return -1;
    pc_yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct DriverCase { bool bios; const char* name; };
const DriverCase kDrivers[] = {{true, "BIOS"}, {false, "interrupt"}};

TEST_F(Dual, SocketPairBothDriversInOrderCompleteAndHangUpSeen) {
  for (const DriverCase& d : kDrivers) {
    // The framework has run SetUp once already; the second driver needs the state reset again
    // within the same test.
    SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    LINE_REC* l = line_open(("fd:" + std::to_string(sv[0])).c_str());
    uart_attach_line(0, l);
    BIOS_COMM = d.bios;
    COM_CHAN = 0;
    INIT_COM();
    std::string s = screen();
    std::string all;
    for (int i = 0; i < 20; ++i) all += s;
    std::string got;
    // The far end is read while the door sends: 20 screens make 80,000 bytes, and a socket that
    // nobody empties can fill up and stall the sender.
    std::thread reader([&] { got = read_fd(sv[1], all.size()); });
    send(all);
    reader.join();
    EXPECT_EQ(got, all) << d.name;
    // Output has to be gathered into large writes: at 512 bytes a call on average, 80,000 bytes
    // may take 156 calls at most.
    EXPECT_GE(double(line_bytes_written(l)) / double(line_write_calls(l)), 512.0) << d.name;

    ASSERT_EQ(write(sv[1], "yes", 3), 3);
    std::string in;
    for (int i = 0; i < 500 && in.size() < 3; ++i) {
      pc_yield();
      while (RECEIVE_READY()) in += char(RECEIVE_DATA());
    }
    EXPECT_EQ(in, "yes") << d.name;

    // These bytes are left unread before the close, so the hang-up has to be noticed even with
    // input still waiting.
    ASSERT_EQ(write(sv[1], "unread", 6), 6);
    close(sv[1]);
    int ms = ms_to_no_carrier();
    EXPECT_GE(ms, 0) << d.name;
    EXPECT_LT(ms, 2000) << d.name;
    EXPECT_EQ(RECEIVE_DATA(), CARRIER_LOST) << d.name;
    send("nobody listens");   // neither crashes nor hangs
    UNINIT_COM();
  }
}

TEST_F(Dual, TelnetAndUtf8OverASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  LINE_REC* l = line_open(("fd:" + std::to_string(sv[0]) + ",telnet,utf8").c_str());
  uart_attach_line(0, l);
  BIOS_COMM = false;
  COM_CHAN = 0;
  INIT_COM();
  // The client's opening negotiation, then a key.
  const unsigned char hello[] = {255, 253, 1, 255, 253, 3, 255, 251, 24, 255, 251, 31,
                                 255, 250, 31, 0, 80, 0, 24, 255, 240, '1', 13, 0};
  ASSERT_EQ(write(sv[1], hello, sizeof hello), ssize_t(sizeof hello));
  std::string in;
  for (int i = 0; i < 500 && in.size() < 2; ++i) {
    pc_yield();
    while (RECEIVE_READY()) in += char(RECEIVE_DATA());
  }
  // Only the key and its carriage return reach the door; the negotiation and the zero after the
  // return are taken out on the way.
  EXPECT_EQ(in, "1\r");
  send("\xC9\xCD\xBB \xFF");
  // 15 bytes of offers, two refusals of 3 bytes and 12 bytes of text: three box characters of 3
  // bytes, a blank, and 2 bytes for 0xFF.
  std::string wire = read_fd(sv[1], 15 + 3 + 12 + 3);
  // Our offers, the two refusals, then the text: box drawing in UTF-8, 0xFF as U+00A0.
  ASSERT_GE(wire.size(), 15u);
  // These answer the client's offers of options 24 and 31, each refused with 255, 254 and the
  // option number.
  EXPECT_NE(wire.find("\xFF\xFE\x18\xFF\xFE\x1F"), std::string::npos);
  EXPECT_EQ(wire.substr(wire.size() - 12), "╔═╗ \xC2\xA0");
  close(sv[1]);
}

TEST_F(Dual, TelnetDoublesIacOnTheWire) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  uart_attach_line(0, line_open(("fd:" + std::to_string(sv[0]) + ",telnet").c_str()));
  BIOS_COMM = true;
  COM_CHAN = 0;
  INIT_COM();
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  send("a\xFF" "b");
  std::string wire = read_fd(sv[1], 15 + 4);
  // After the 15 bytes of offers, the single 0xFF is sent twice, here with the BIOS driver in use.
  EXPECT_EQ(wire.substr(15), "a\xFF\xFF" "b");
  close(sv[1]);
}

TEST_F(Dual, PtyBothWaysAndHangUp) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  uart_attach_line(0, line_open(name));
  BIOS_COMM = false;
  COM_CHAN = 0;
  INIT_COM();
  std::string s = screen();
  std::string got;
  std::thread reader([&] { got = read_fd(master, s.size()); });
  send(s);
  reader.join();
  // Equality also shows that the terminal leaves the line ends and the bytes above 127 as they
  // were sent.
  EXPECT_EQ(got, s);
  ASSERT_EQ(write(master, "\r\x13", 2), 2);
  XOFF_CHAR = 255;   // a key wait: Ctrl-S is a key
  std::string in;
  for (int i = 0; i < 500 && in.size() < 2; ++i) {
    pc_yield();
    while (RECEIVE_READY()) in += char(RECEIVE_DATA());
  }
  EXPECT_EQ(in, "\r\x13");
  // Closing the master side is the hang-up here; the test's own slave descriptor stays open until
  // the end.
  close(master);
  int ms = ms_to_no_carrier();
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 2000);
  UNINIT_COM();
  close(slave);
}

}  // namespace
