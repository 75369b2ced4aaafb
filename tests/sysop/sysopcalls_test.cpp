// The table the terminal and the door call the sysop's side through.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sysop/chat.h"
#include "sysop/fkeys.h"
#include "sysop/reset.h"
#include "sysop/status.h"
#include "terminal/sysopcalls.h"

namespace {

// Each entry and whether it reaches its procedure; a new entry belongs here too, and the size
// check fails until it is.
std::vector<std::pair<const char*, bool>> entries_as_set() {
  const SYSOP_CALLS_REC& t = SYSOP_CALLS;
  return {
      {"PROCESS_FUNCTION_KEYS", t.PROCESS_FUNCTION_KEYS == &PROCESS_FUNCTION_KEYS},
      {"UPDATE_STATUS_DISPLAY", t.UPDATE_STATUS_DISPLAY == &UPDATE_STATUS_DISPLAY},
      {"CHECK_CHAT_REQUEST", t.CHECK_CHAT_REQUEST == &CHECK_CHAT_REQUEST},
      {"FLAG_FILES", t.FLAG_FILES == &FLAG_FILES},
      {"INIT_STATUS_DISPLAY", t.INIT_STATUS_DISPLAY == &INIT_STATUS_DISPLAY},
      {"DELETE_STATUS_DISPLAY", t.DELETE_STATUS_DISPLAY == &DELETE_STATUS_DISPLAY},
  };
}

}  // namespace

// Each case runs in a process of its own, so what it sees first is the table as the program
// starts with it: no call of the door's or the tests' has set it.
TEST(SysopCalls, EveryEntryIsTheSysopProcedureFromTheStart) {
  auto entries = entries_as_set();
  ASSERT_EQ(entries.size() * sizeof(void (*)()), sizeof(SYSOP_CALLS_REC));
  for (auto& [name, ok] : entries) EXPECT_TRUE(ok) << name;
}

TEST(SysopCalls, TheResetPutsBackEveryEntryATestReplaced) {
  SYSOP_CALLS = SYSOP_CALLS_REC{};
  reset_sysop_state();
  for (auto& [name, ok] : entries_as_set()) EXPECT_TRUE(ok) << name;
}
