// DOS_TRACE: what the machine's full paths did, in a file of its own.
#include "pc/host/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/serial/comports.h"
#include "pc/line/line.h"
#include "pc/bios/ports.h"

namespace {

// Drives COM1 through port accesses with DOS_TRACE naming a temporary file, then searches the text
// logged there. The helper sets the variable before the INIT calls, passes one byte in and two out
// against an in-memory peer, and returns the log. The tests check category filtering, and that
// without the setting the fast paths return.
std::string run_traced(const char* what) {
  char path[] = "/tmp/zvtraceXXXXXX";
  int fd = mkstemp(path);
  close(fd);
  std::string setting = std::string(what) + "," + path;
  setenv("DOS_TRACE", setting.c_str(), 1);
  INIT_PORTS();
  INIT_COMPORTS();
  EXPECT_FALSE(com_fast_paths()) << "a trace must see every access";
  LINE_REC* peer = mem_line_attach(0);
  mem_line_send(peer, "k");
  outportb(0x3F8 + UART_MCR, 0x0B);
  // A8h leaves bit 4 clear, so IRQ 4, the line COM1 uses, is unmasked.
  outportb(PIC_IMR, 0xA8);
  // A steady UART's status reads and THR writes, which the fast paths would take.
  for (char c : std::string("hi")) {
    while (!(inportb(0x3F8 + UART_LSR) & UART_LSR_THRE)) {
    }
    outportb(0x3F8 + UART_THR, uint8_t(c));
  }
  uint8_t got = 0;
  // The bound turns a byte that never arrives into a failed comparison below instead of a hang.
  for (int i = 0; i < 1000 && !(inportb(0x3F8 + UART_LSR) & UART_LSR_DR); ++i) {
  }
  got = inportb(0x3F8 + UART_RBR);
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(mem_line_take(peer), "hi");
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path);
  return s.str();
}

}  // namespace

TEST(Trace, LogsEachCategoryAskedForAndNoOther) {
  std::string all = run_traced("uart,pic,line");
  // Values are logged in hex: 68 and 69 are "hi", 6B is 'k'. LSR is matched by name alone.
  for (const char* want : {"uart COM1 out MCR 0B", "uart COM1 out THR 68", "uart COM1 out THR 69",
                           "uart COM1 in  LSR", "uart COM1 in  RBR 6B", "pic  out 21h A8",
                           "line in  6B", "line out 68 69"})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in:\n" << all;

  std::string uart = run_traced("uart");
  EXPECT_NE(uart.find("uart COM1 out THR 68"), std::string::npos) << uart;
  // The same script still writes the interrupt mask, so its absence here shows the filter working.
  EXPECT_EQ(uart.find("pic "), std::string::npos) << uart;
  EXPECT_EQ(uart.find("line "), std::string::npos) << uart;
}

TEST(Trace, WithoutTheSettingNothingIsLoggedAndTheFastPathsAreOn) {
  unsetenv("DOS_TRACE");
  unsetenv("DOS_FAST_PATHS");
  INIT_PORTS();
  INIT_COMPORTS();
  EXPECT_EQ(PC_TRACE, 0);
  EXPECT_TRUE(com_fast_paths());
  setenv("DOS_FAST_PATHS", "off", 1);
  INIT_COMPORTS();
  EXPECT_FALSE(com_fast_paths());
  unsetenv("DOS_FAST_PATHS");
}
