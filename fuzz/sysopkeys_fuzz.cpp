// The sysop's keys and the caller's bytes mixed, during a call's prompts: function keys (chat,
// time, toggles, node list, input file, logoff), chat with the caller, and the caller's bytes
// arriving all the while; then the caller hangs up.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {
const uint8_t* g_ev = nullptr;
size_t g_left = 0;
bool g_feeding = false;
// One event at each yield: bits 7-6 of its first byte say what the second byte is: 00 a key the
// sysop types, 01 the scan code of an extended key, 1x a byte from the caller.
void feed(void*) {
  if (!g_feeding || !fz::g_line) return;
  if (g_left < 2) {
    g_feeding = false;
    fz::g_hang_up_when_read = true;
    return;
  }
  uint8_t kind = g_ev[0], b = g_ev[1];
  // A key pressed while the keyboard buffer is full is lost, as the BIOS loses it: the events
  // behind it (the caller's XON among them) must not wait for a door that is not reading keys.
  if (kind & 0x80)
    mem_line_send(fz::g_line, &b, 1);
  else if (kind & 0x40)
    pc_keyboard_push(0, b);
  else
    pc_keyboard_push(b, b == '\r' ? 0x1C : 0x10);
  g_ev += 2;
  g_left -= 2;
}
// Once the events are used up the sysop now and then presses Esc: a door left waiting for
// the second half of a key (an extended key of scan code 0, as Ctrl-Break gives) goes on, as
// it would at the next key a sysop presses.
int g_looks = 0;
void now_and_then() {
  if (!g_feeding && g_left < 2 && pc_keyboard_count() == 0 && ++g_looks % 500 == 0)
    pc_keyboard_push(27, 0x01);
}
}  // namespace

// First byte: bit 0 the interrupt driver, bit 1 ANSI graphics, bit 2 a networked node (the
// node list and chat requests read USERNET.DAT). The rest: events, two bytes each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static int hook = pc_flush_hook_add(feed, nullptr);
  (void)hook;
  fz::reset({"NONE", "C:\\"});
  fz::local_game_state();
  const uint8_t f = data[0];
  fz::sample_file("PCBOARD.DAT");
  fz::sample_file("USERS");
  fz::sample_file("PCBOARD.SYS");
  fz::write_here("USERNET.DAT", "A 1 KIM PARKER               Riverside, CA           "
                                "R 2 JOHN DOE                 Springfield             ");
  fz::write_here("VELCHAT", "Chat with the sysop: @USER@\r\n");
  fz::write_here("KEYS.TXT", "typed from a file\r\n");
  LOCAL = false;
  COM_CHAN = 0;
  BIOS_COMM = !(f & 1);
  BIOS_ECHO = true;
  GRAPHICS = f & 2;
  OPTION = '-';
  SAVESTR(PCBSETUP.USERNET_PATH, LONGSTRING("C:\\USERNET.DAT"));
  SAVESTR(PCBSETUP.NODE_NUMBER, LONGSTRING("1"));
  SAVESTR(PCBSETUP.USERS_PATH, LONGSTRING("C:\\USERS"));
  PCBSETUP.UNDER_NETWORK = f & 4;
  PCBSETUP.CHAT_DELAY = 0;
  PCBSYS.USERNUM = 2;
  USER.PAGELEN = 12;
  g_ev = data + 1;
  g_left = size - 1;
  g_looks = 0;
  pc_keyboard_set_refill(now_and_then);
  FUZZ_RUN({
    INIT_COM();
    g_feeding = true;
    for (int i = 0; i < 8 && !DUMP_USER; i++) {
      PAR.clear();
      LINE_INPUT(PAR, 30, true, false);
      NEWLINE();
    }
  });
  g_feeding = false;
  FUZZ_CHECK(fz::g_exit_code == -1 || fz::g_exit_code == 0 || fz::g_exit_code == 99);
  return 0;
}
