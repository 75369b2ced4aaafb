// The line's record and what the units of the line share: pc/line/line.cpp (the line, its batch
// and its settings), pc/line/linefd.cpp (descriptors: stdio, fd:N, devices, sockets, terminals),
// pc/line/linetcp.cpp (tcp: and listen:), pc/line/linetty.cpp (terminals and serial ports),
// pc/line/telnet.cpp and pc/line/utf8line.cpp (the codecs), pc/line/memline.cpp (the in-memory peer).
// Nothing outside them includes it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "pc/time/clock.h"
#include "pc/line/line.h"

namespace line_detail {

constexpr int kRawSize = 256;      // what one read() may take from the kernel
constexpr int kOutSize = 8192;     // the output batch
constexpr int kOutSlack = 16;      // the most one byte can grow to on the wire
constexpr int64_t kProbeNs = 2000000;   // the fd is looked at again after 2 ms
// Input taken from a descriptor in one window: 4 KB per BIOS tick, some 72 KB a second, six
// times a 115200 bps line and far past any typist or paste. A flood beyond it waits in the
// kernel instead of costing the door a core (telnet padding never reaches a queue that fills).
constexpr int kInPerWindow = 4096;
constexpr int64_t kInWindowNs = 54925000;

// Telnet
constexpr uint8_t T_IAC = 255, T_DONT = 254, T_DO = 253, T_WONT = 252, T_WILL = 251,
                  T_SB = 250, T_SE = 240;
constexpr uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;
enum TN_STATE : uint8_t { TN_DATA, TN_IAC, TN_OPT, TN_SB, TN_SB_IAC };

// The telnet codec's state (pc/line/telnet.cpp; line ends in pc/line/line.cpp).
struct TELNET_CODEC {
  TN_STATE STATE = TN_DATA;
  uint8_t CMD = 0;
  bool US[4] = {}, HIM[4] = {};       // options in force (BINARY, ECHO, -, SGA)
  bool US_REQ[4] = {}, HIM_REQ[4] = {};
  bool CR_IN = false;                 // last data byte in was CR
  bool SEEN = false;                  // the peer has sent a telnet command
  bool CR_OUT = false;                // a CR went out that still owes its NUL
};

// The UTF-8 decoder's state (pc/line/utf8line.cpp).
struct UTF8_CODEC {
  uint32_t CP = 0;
  int NEED = 0;
  bool FIRST = false;   // the next continuation byte is the sequence's first
};

constexpr auto now_ns = pc_monotonic_ns;

// What a kind of line does its own way: descriptors (pc/line/linefd.cpp) and the in-memory
// test peer (pc/line/memline.cpp, its state in a record of its own around LINE_REC). The line
// itself (batch, codecs, pacing) is shared.
struct LINE_OPS {
  bool (*REFILL)(LINE_REC* l);          // more input into RAW; false: none now
  void (*FLUSH)(LINE_REC* l);           // the batch out, as far as the peer takes it
  void (*SET_MODEM)(LINE_REC* l, bool dtr, bool rts, bool drop);
  uint8_t (*MODEM_STATUS)(LINE_REC* l); // the MSR's upper nibble
  bool (*IS_MODEM)(const LINE_REC* l);
  void (*DROP_CARRIER)(LINE_REC* l);    // the host hung up on the door
  void (*RESTORE)(LINE_REC* l);         // back as found (at exit and close)
  bool (*HELD)(const LINE_REC* l);      // the peer paces the transmitter byte by byte
  bool (*MAY_SEND)(const LINE_REC* l);  // the peer takes one more byte now
  void (*SENDING)(LINE_REC* l);         // one byte goes to the peer
  bool (*MORE_IN)(const LINE_REC* l);   // input waits with the peer beyond RAW
  size_t (*IN_MARK)(const LINE_REC* l); // changes whenever the peer's input is taken
  void (*FREE)(LINE_REC* l);             // the record itself, as the kind allocated it
};

extern const LINE_OPS FD_LINE_OPS;
extern const LINE_OPS TTY_LINE_OPS;
extern const LINE_OPS MEM_LINE_OPS;

}  // namespace line_detail

struct LINE_REC {
  LINE_KIND KIND = LINE_NONE;
  const line_detail::LINE_OPS* OPS = &line_detail::FD_LINE_OPS;
  LINE_OPTIONS OPT{};
  int IN_FD = -1, OUT_FD = -1;
  bool OWN = false;          // opened here: closed at hang-up
  bool SOCKET = false;
  bool MODEM = false;        // TIOCMGET/TIOCMSET work (a real serial port)
  bool TTY_SAVED = false;
  termios SAVED_TTY{};
  int SAVED_FL_IN = -1, SAVED_FL_OUT = -1;
  volatile bool HUNG = false;
  bool HANG_NEWS = false;    // hung up since the last yield: the UART is told, the yield stays awake
  bool DTR = true, RTS = true;

  uint8_t RAW[line_detail::kRawSize];
  int RAW_POS = 0, RAW_LEN = 0;
  bool READABLE = true;
  bool ROOM = true;          // the receiver has room: poll() looks for input
  bool IN_PAUSED = false;    // this window's input is taken: poll() does not look until it ends
  int IN_BUDGET = line_detail::kInPerWindow;
  int64_t IN_SINCE = 0;      // the window's start
  int64_t LAST_PROBE = 0;
  int64_t LAST_HUP_PROBE = 0;
  uint32_t IDLE_READS = 0, IDLE_PROBES = 0;   // cheap skips before the clock is asked

  line_detail::TELNET_CODEC TEL;
  line_detail::UTF8_CODEC U8;

  char8_t OBUF[line_detail::kOutSize];
  LINE_BATCH B{OBUF, 0, -1, line_detail::kOutSize - line_detail::kOutSlack, nullptr};
  uint64_t BYTES = 0, CALLS = 0, WRITE_NS = 0;

  int64_t CHAR_NS = 0, NEXT_TX = 0;
  int TIMER_FD = -1, TIMER_ID = -1;
  bool TIMER_ARMED = false;

  int WAIT_IN = -1, WAIT_OUT = -1, FLUSH_ID = -1;
  bool WANT_OUT = false;
  void (*LISTENER)(void*) = nullptr;
  void* LCTX = nullptr;

  // A line error (LSR bits) for the next byte in, and the one due for the byte just given
  // (only the test peer injects them).
  uint8_t ERR_NEXT = 0, ERR_DUE = 0;

  LINE_REC* NEXT_LINE = nullptr;
};

namespace line_detail {

// pc/line/line.cpp
extern LINE_REC* g_lines;        // every line, for the exit and hang-up hooks
extern LINE_REC g_none_line;     // the shared "nothing attached"
// Whether bytes may go straight into the batch: all of them, those PASS lets through, or none.
void update_direct(LINE_REC* l);
// The line's news to the UART (input, room, a modem-line change, a hang-up).
void notify(LINE_REC* l);
inline void put_out(LINE_REC* l, uint8_t b) {
  if (l->B.LEN < kOutSize) l->OBUF[l->B.LEN++] = char8_t(b);
}
void want_pollout(LINE_REC* l, bool on);
// The events poll() is asked about on the line's descriptors, from ROOM, IN_PAUSED, WANT_OUT.
void update_poll(LINE_REC* l);
// The carrier is gone: nothing more is read or written.
void hang(LINE_REC* l);
// Batch, pacing and codecs set up; the line joins the list.
void start_common(LINE_REC* l);

// pc/line/linefd.cpp
void close_fds(LINE_REC* l);
void drain_blocking(LINE_REC* l, int ms);
void hang_up(LINE_REC* l);
void restore_one(LINE_REC* l);
void start_fd_line(LINE_REC* l);
bool fd_refill(LINE_REC* l);
void fd_flush(LINE_REC* l);
uint8_t fd_modem_status(LINE_REC* l);
void fd_set_modem(LINE_REC* l, bool dtr, bool rts, bool drop);
// The peer looked at (not read) for a hang-up, at most every 2 ms.
void probe_hangup(LINE_REC* l);

// pc/line/linetcp.cpp
int connect_tcp(const std::string& target, bool listen_mode, std::string& why);

// pc/line/linetty.cpp
// Raw mode for the run (the old mode kept for every way out).
void set_raw(LINE_REC* l, int fd);
// A serial port or pty, locked for this node; -1 and WHY when it cannot be had.
int open_device(const std::string& path, std::string& why);
uint8_t tty_modem_status(LINE_REC* l);
void tty_set_modem(LINE_REC* l, bool dtr, bool rts, bool drop);
bool tty_is_modem(const LINE_REC* l);

// pc/line/telnet.cpp
void tn_send(LINE_REC* l, uint8_t cmd, uint8_t opt);
// Our offers at the start of a telnet line.
void tn_open(LINE_REC* l);
bool tn_in(LINE_REC* l, uint8_t b, uint8_t& out);

// pc/line/utf8line.cpp
// A byte that goes out as its glyph on a UTF-8 line (see there).
bool utf8_glyph(uint8_t b);
bool utf8_in(LINE_REC* l, uint8_t b, uint8_t& out);
// B's glyph in UTF-8 into the batch.
void utf8_out(LINE_REC* l, uint8_t b);


}  // namespace line_detail
