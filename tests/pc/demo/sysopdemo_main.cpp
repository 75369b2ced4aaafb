// sysopdemo: the sysop's terminal on its own. Draws a box and colours through DOS console
// output, then shows the BIOS code of every key until Esc.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "pc/console/ansicon.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/console/keyboard.h"
#include "pc/console/sysopterm.h"
#include "pc/console/video.h"
#include "rtl/exitproc.h"

namespace {

void say(const char* s) { dos_console_write(s, std::strlen(s)); }

}  // namespace

int main(int argc, char** argv) {
  pc_startup(argc, argv);
  INIT_VIDEO();
  INIT_ANSICON();
  INIT_KEYBOARD();
  pc_console_start();

  say("\x1b[2J\x1b[1;36m\xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbf\r\n");
  say("\xb3\x1b[1;33m SYSOPDEMO \x1b[1;36m\xb3\r\n");
  say("\xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9\x1b[0m\r\n");
  say("\x1b[31mred \x1b[32mgreen \x1b[34mblue \x1b[1;37;41m white on red \x1b[0m "
      "\x1b[5mblink\x1b[0m \xb0\xb1\xb2\xdb\r\n");
  // A full-width ruler (the console wraps after its 80th column on its own).
  for (int i = 0; i < 8; ++i) say(i == 7 ? "123456789|" : "123456789.");
  char line[96];
  std::snprintf(line, sizeof line, "pid=%d  Press keys; Esc ends.\r\n", int(getpid()));
  say(line);

  int n = 0;
  for (;;) {
    uint16_t ax = bios_keyboard_read();
    uint8_t ch = uint8_t(ax & 0xFF), scan = uint8_t(ax >> 8);
    if (ch == 27) break;
    std::snprintf(line, sizeof line, "key %d: ch=%d scan=%d\r\n", ++n, ch, scan);
    say(line);
  }
  say("bye\r\n");
  Halt(0);
}
