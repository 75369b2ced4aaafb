// The sysop layer's reset.
#include "sysop/reset.h"

#include "sysop/chat.h"
#include "sysop/status.h"

void reset_sysop_state() {
  INIT_STATUS();
  INIT_CHAT();
  INSTALL_SYSOP_CALLS();
}
