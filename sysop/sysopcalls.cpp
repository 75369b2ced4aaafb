// The sysop's side of the table the terminal and the door call up through.
#include "terminal/sysopcalls.h"

#include "sysop/chat.h"
#include "sysop/fkeys.h"
#include "sysop/reset.h"
#include "sysop/status.h"

namespace {

constexpr SYSOP_CALLS_REC kSysopCalls = {
    PROCESS_FUNCTION_KEYS, UPDATE_STATUS_DISPLAY, CHECK_CHAT_REQUEST,
    FLAG_FILES,            INIT_STATUS_DISPLAY,   DELETE_STATUS_DISPLAY,
};

}  // namespace

// Constant-initialised: set before any code runs, whichever program links the run-time.
SYSOP_CALLS_REC SYSOP_CALLS = kSysopCalls;

void INSTALL_SYSOP_CALLS() { SYSOP_CALLS = kSysopCalls; }
