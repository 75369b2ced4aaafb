// The BBS's node status file, read through the buffered record files: the sysop's node list
// (with paging) and the look for chat requests from other nodes.
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fz::setup(argc, argv);
  return 0;
}

namespace {
void answer_more() {
  if (pc_keyboard_count() == 0) pc_keyboard_push('\r', 0x1C);
}
}  // namespace

// First byte: this node's number (0..99). The rest is the node status file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fz::reset({"NONE", "C:\\"});
  fz::local_game_state();
  fz::write_here("USERNET.DAT", data + 1, size - 1);
  SAVESTR(PCBSETUP.USERNET_PATH, LONGSTRING("C:\\USERNET.DAT"));
  SAVESTR(PCBSETUP.NODE_NUMBER, LONGSTRING(std::to_string(data[0] % 100)));
  PCBSETUP.UNDER_NETWORK = true;
  PCBSETUP.CHAT_DELAY = 0;
  USER.PAGELEN = 23;   // a long list asks "More:", answered with Enter
  pc_keyboard_set_refill(answer_more);
  FUZZ_RUN({
    NODE_STATUS_DISPLAY();
    CHECK_CHAT_REQUEST();
  });
  pc_keyboard_set_refill(nullptr);
  FUZZ_CHECK(fz::g_exit_code == -1);
  return 0;
}
