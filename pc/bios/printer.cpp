// The BIOS printer service on files and devices.
#include "pc/bios/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int g_fd[3] = {-1, -1, -1};
bool g_failed[3] = {false, false, false};   // an unwritable printer stays timed out

constexpr uint8_t READY = PRN_NOT_BUSY | PRN_SELECTED;

int printer_fd(uint16_t port) {
  if (port > 2) return -1;
  if (g_fd[port] >= 0) return g_fd[port];
  if (g_failed[port]) return -1;
  char var[] = "DOS_LPT1";
  var[7] = char('1' + port);
  const char* path = getenv(var);
  if (!path || !*path) return -1;
  g_fd[port] = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (g_fd[port] < 0) g_failed[port] = true;
  return g_fd[port];
}

}  // namespace

uint8_t bios_printer_print(uint8_t ch, uint16_t port) {
  int fd = printer_fd(port);
  if (fd < 0) return PRN_TIMEOUT;
  for (;;) {
    ssize_t n = write(fd, &ch, 1);
    if (n == 1) return READY;
    if (n < 0 && errno == EINTR) continue;
    // a device that cannot take the byte now is a busy printer: time-out, as the BIOS said
    return n < 0 && errno == EAGAIN ? PRN_TIMEOUT : PRN_TIMEOUT | PRN_IO_ERROR;
  }
}

uint8_t bios_printer_init(uint16_t port) {
  if (port <= 2) g_failed[port] = false;   // a sysop may have fixed the device meanwhile
  return bios_printer_status(port);
}

uint8_t bios_printer_status(uint16_t port) { return printer_fd(port) < 0 ? PRN_TIMEOUT : READY; }

void INIT_PRINTER() {
  for (int i = 0; i < 3; i++) {
    if (g_fd[i] >= 0) close(g_fd[i]);
    g_fd[i] = -1;
    g_failed[i] = false;
  }
}
