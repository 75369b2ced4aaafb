// Limits on calls: how many at once and how many a minute, per caller address and per board.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

struct CALL_LIMIT {
  int AT_ONCE = 0;     // 0: no limit
  int PER_MINUTE = 0;  // 0: no limit
};

// The calls of one kind of key (addresses, or boards): those on now, and when each of the
// last minute's began.
struct CALL_COUNTS {
  CALL_LIMIT LIMIT;
  struct ENTRY {
    int on = 0;
    std::deque<int64_t> started;  // milliseconds, oldest first
  };
  std::map<std::string, ENTRY> BY_KEY;
};

enum class LIMIT_RESULT { OK, TOO_MANY_AT_ONCE, TOO_MANY_A_MINUTE };

// A new call for KEY at NOW_MS: counted in the minute whether it is let in or not (a flood
// stays refused while it goes on), and counted as on only when let in.
LIMIT_RESULT LIMIT_ADMIT(CALL_COUNTS& c, const std::string& key, int64_t now_ms);
// An admitted call has ended.
void LIMIT_RELEASE(CALL_COUNTS& c, const std::string& key);
// Calls on now for KEY.
int LIMIT_ON(const CALL_COUNTS& c, const std::string& key);
const char* LIMIT_TEXT(LIMIT_RESULT r);
// Forgets keys with no call on and none in the last minute (many addresses calling once).
void LIMIT_PRUNE(CALL_COUNTS& c, int64_t now_ms);
