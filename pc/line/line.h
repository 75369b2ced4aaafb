// The far side of a UART: a line chosen per port by DOS_COM1 .. DOS_COM4.
//   none            nothing attached, no carrier (also when unset)
//   stdio           the program's stdin/stdout
//   fd:N            an inherited descriptor (socket, pipe or tty)
//   /dev/...        a device path: a serial port or pty; DTR/RTS/CTS/DCD through TIOCM*
//   tcp:HOST:PORT   connects out
//   listen:HOST:PORT  waits for one caller
// Options after commas: telnet (our offers at the start, negotiation answered and stripped,
// 0xFF doubled, the NUL or LF after a CR dropped; telnet=quiet: the same without offers, for a
// socket a host has already negotiated on; telnet=auto: quiet, and 0xFF doubled and CR padded
// only once the peer has sent a telnet command, for a socket that may carry telnet), utf8 (CP437 inside, UTF-8 on the wire), baud=N (the transmitter
// empties at that rate), biosecho (the BIOS serial service shows the traffic on the local
// console), fifo (the 16550 FIFO was left on).
// Carrier: DCD for a device; for anything else the peer still being there (EOF, hang-up or a
// reset is a lost carrier at once, unread input or not). DTR dropped on a socket hangs up.
// A tty is in raw 8-bit mode for the run and restored on every way out. Output is batched and
// written when the program waits (flush hook), when the batch is full, at hang-up and at exit.
// The test double is an in-memory peer (mem_line_*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum LINE_KIND : uint8_t { LINE_NONE, LINE_STDIO, LINE_FD, LINE_DEVICE, LINE_TCP, LINE_LISTEN,
                           LINE_MEMORY };

struct LINE_OPTIONS {
  bool TELNET;
  bool TELNET_QUIET;  // telnet=quiet: the door offers nothing, it only answers
  bool TELNET_AUTO;   // telnet=auto: quiet, and 0xFF doubled only once the peer sent a command
  bool UTF8;
  bool BIOSECHO;
  bool FIFO;
  uint32_t BAUD;      // 0: no pacing
};

struct LINE_REC;

// The output batch as the UART's fast path sees it: while LEN <= LIMIT any byte goes out as it
// is, by storing it at BUF[LEN++]. LIMIT is -1 while nothing may go straight in (a hang-up,
// pacing, a held test peer, a line that translates); then a line that translates (telnet,
// UTF-8) still takes a byte B with PASS[B] set straight in while LEN <= PASS_LIMIT. PASS is
// null when that does not hold either (a telnet CR that still owes its NUL). char8_t: a store
// into the batch does not make the compiler reload everything else it holds.
struct LINE_BATCH {
  char8_t* BUF;
  int LEN;
  int LIMIT;
  int PASS_LIMIT;
  const bool* PASS;
};
LINE_BATCH* line_batch(LINE_REC* l);

// Parses a DOS_COMn value; false when it is not understood. KIND/TARGET/OPTIONS get the parts.
bool line_parse_setting(const char* setting, LINE_KIND& kind, std::string& target, LINE_OPTIONS& opt);
// Opens the line described by SETTING (a failure is reported on stderr once and gives a line of
// kind none). Never null.
LINE_REC* line_open(const char* setting);
// Opens the line of COM port N (0..3) from DOS_COM<N+1>; a failure is kept for line_com_error.
LINE_REC* line_open_com(int n);
// Why the line of COM port N could not be opened ("DOS_COM1=/dev/ttyS9: No such file or
// directory"); "" when it opened, is none, or was not opened yet.
const char* line_com_error(int n);
// The line COM port N (0..3) gets when DOS_COM<N+1> is unset or empty (what a drop file says);
// an explicit DOS_COM<N+1> still wins.
void line_set_com_default(int n, const char* setting);
void line_close(LINE_REC* l);

LINE_KIND line_kind(const LINE_REC* l);
const LINE_OPTIONS& line_options(const LINE_REC* l);
// The descriptor read from (-1 for none and the memory line).
int line_fd(const LINE_REC* l);
// The descriptors of every open line (both ends of each, as far as OUT has room); their count.
// The sysop's console is never one of them.
int line_open_fds(int* out, int max);

// Received bytes (CP437, negotiation removed): up to MAX into OUT without blocking. The fd is
// read only when the line's own small buffer is empty.
int line_read(LINE_REC* l, uint8_t* out, int max);
// The same from what the line has already taken in, never asking the kernel for more: the
// receiver says when it wants no new input (the line never looks at the CPU).
int line_read_taken(LINE_REC* l, uint8_t* out, int max);
// Whether the receiver behind the line has room (the UART says so after every look): while it
// has none the line's input is not looked for, so poll() sleeps over what waits in the kernel
// and the caller's own window holds the rest, instead of the door waking for it.
void line_set_room(LINE_REC* l, bool room);
// Whether one more byte may be sent now (batch room, pacing, the memory peer's THR control).
bool line_can_write(LINE_REC* l);
// Sends one byte (translated per the options). After a hang-up bytes are dropped.
void line_write(LINE_REC* l, uint8_t b);
// Both at once: sends B when it may be sent now; false (and nothing sent) otherwise.
bool line_put(LINE_REC* l, uint8_t b);
// Writes the batch out (as far as the peer takes it without blocking).
void line_flush(LINE_REC* l);
// Modem control from the UART's MCR.
void line_set_modem(LINE_REC* l, bool dtr, bool rts);
// Whether the carrier is a modem's DCD, which may drop for a moment and come back (a serial
// port with modem lines, the test peer). Elsewhere a lost carrier is final: a socket, pipe or
// pty whose peer has gone stays gone, and nothing attached has none.
bool line_is_modem(const LINE_REC* l);
// Modem status as the MSR's upper nibble: CTS 10h, DSR 20h, RI 40h, DCD 80h.
uint8_t line_modem_status(LINE_REC* l);
// Marks the carrier as lost and hangs up (the SIGHUP/SIGTERM path; signal-safe flag only).
void line_drop_carrier_all();
// Gives every tty back its mode (exit hook; signal-safe).
void line_restore_all();
// Bytes written to the peer and write() calls made so far (the benchmark's figures).
uint64_t line_bytes_written(const LINE_REC* l);
uint64_t line_write_calls(const LINE_REC* l);
// Nanoseconds spent inside those write() calls.
uint64_t line_write_ns(const LINE_REC* l);

// Called after the line saw input, room to write, a hang-up or the end of a pacing delay
// (the UART pumps itself from here).
void line_set_listener(LINE_REC* l, void (*fn)(void*), void* ctx);

// --- The in-memory peer (test double) ---
// DOS_COMn=mem gives one too.
// A line of kind memory with carrier, CTS and DSR up; the transmitter empties at once.
LINE_REC* mem_line_create(const LINE_OPTIONS& opt = LINE_OPTIONS{});
// (mem_line_attach in pc/serial/comports.h gives one to a COM port.)
// The peer types BYTES (as they would be on the wire: telnet and UTF-8 still encoded).
void mem_line_send(LINE_REC* l, const void* bytes, size_t n);
void mem_line_send(LINE_REC* l, const std::string& bytes);
// Everything the door sent so far (as on the wire) and takes it away.
std::string mem_line_take(LINE_REC* l);
// Bytes the peer has sent that the door has not read yet.
size_t mem_line_unread(const LINE_REC* l);
void mem_line_set_carrier(LINE_REC* l, bool on);
void mem_line_set_cts(LINE_REC* l, bool on);
// THR timing: held, the transmitter empties only as the test releases characters.
void mem_line_hold_thr(LINE_REC* l, bool hold);
void mem_line_release(LINE_REC* l, int chars);
bool mem_line_dtr(const LINE_REC* l);
bool mem_line_rts(const LINE_REC* l);
// Number of DTR drops seen.
int mem_line_dtr_drops(const LINE_REC* l);
// A line error on the next received byte (LSR bits OE/PE/FE/BI).
void mem_line_inject_error(LINE_REC* l, uint8_t lsr_bits);
// Takes and clears the error bits due with the byte just read (the UART asks).
uint8_t line_take_error(LINE_REC* l);
