// The BIOS printer service on mapped files; time-out where nothing is mapped or writable.
#include "pc/bios/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(Printer, MappedPortsAppendOthersTimeOut) {
  char t[] = "/tmp/zvlptXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  std::string file = std::string(t) + "/lpt1.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // port is set up.
  std::ofstream(file) << "before|";
  setenv("DOS_LPT1", file.c_str(), 1);
  unsetenv("DOS_LPT2");
  setenv("DOS_LPT3", "/nonexistent/dir/lpt3", 1);
  INIT_PRINTER();

  EXPECT_EQ(bios_printer_init(0) & PRN_TIMEOUT, 0);
  for (char c : std::string("LOG LINE\r\n")) EXPECT_EQ(bios_printer_print(uint8_t(c), 0), PRN_NOT_BUSY | PRN_SELECTED);
  // The file is read while the port is still mapped, so each printed byte must have reached it
  // without a close.
  std::ifstream f(file);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "before|LOG LINE\r\n");

  // Port 1 has no mapping and port 2 maps into a directory that does not exist.
  for (uint16_t port : {uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(0xFFFF)}) {
    SCOPED_TRACE(port);
    EXPECT_TRUE(bios_printer_print('x', port) & PRN_TIMEOUT);
    EXPECT_TRUE(bios_printer_status(port) & PRN_TIMEOUT);
    EXPECT_TRUE(bios_printer_init(port) & PRN_TIMEOUT);
  }
  INIT_PRINTER();
  unlink(file.c_str());
  rmdir(t);
}

}  // namespace
