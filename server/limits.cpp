/*
 * Counts calls per key, both those on now and those begun in the last minute, and decides whether
 * a new one may start. LIMIT_ADMIT raises the count of calls on only when it answers OK, so
 * LIMIT_RELEASE must follow once for each admitted call and not for a refused one. Times must come
 * from one clock that does not run backwards, as old starts are dropped from the front.
 */
#include "server/limits.h"

namespace {
constexpr int64_t MINUTE_MS = 60000;
}

LIMIT_RESULT LIMIT_ADMIT(CALL_COUNTS& c, const std::string& key, int64_t now_ms) {
  CALL_COUNTS::ENTRY& e = c.BY_KEY[key];
  while (!e.started.empty() && now_ms - e.started.front() >= MINUTE_MS) e.started.pop_front();
  // Judged before this call is added: with a limit of 60, 59 remembered starts still let the 60th
  // in.
  bool minute_full = c.LIMIT.PER_MINUTE > 0 && int(e.started.size()) >= c.LIMIT.PER_MINUTE;
  // A flood is remembered only up to a minute's worth past the limit, so memory stays bounded.
  if (c.LIMIT.PER_MINUTE == 0 || int(e.started.size()) < 2 * c.LIMIT.PER_MINUTE) e.started.push_back(now_ms);
  if (c.LIMIT.PER_MINUTE == 0) e.started.clear();
  LIMIT_RESULT r = minute_full                                       ? LIMIT_RESULT::TOO_MANY_A_MINUTE
                   : c.LIMIT.AT_ONCE > 0 && e.on >= c.LIMIT.AT_ONCE ? LIMIT_RESULT::TOO_MANY_AT_ONCE
                                                                     : LIMIT_RESULT::OK;
  if (r == LIMIT_RESULT::OK) ++e.on;
  else if (e.on == 0 && e.started.empty()) c.BY_KEY.erase(key);
  return r;
}

void LIMIT_RELEASE(CALL_COUNTS& c, const std::string& key) {
  auto it = c.BY_KEY.find(key);
  if (it == c.BY_KEY.end()) return;
  if (it->second.on > 0) --it->second.on;
  // An entry with recent starts stays, so hanging up does not clear the minute's count.
  if (it->second.on == 0 && it->second.started.empty()) c.BY_KEY.erase(it);
}

int LIMIT_ON(const CALL_COUNTS& c, const std::string& key) {
  auto it = c.BY_KEY.find(key);
  return it == c.BY_KEY.end() ? 0 : it->second.on;
}

const char* LIMIT_TEXT(LIMIT_RESULT r) {
  switch (r) {
    case LIMIT_RESULT::TOO_MANY_AT_ONCE: return "too many calls at once";
    case LIMIT_RESULT::TOO_MANY_A_MINUTE: return "too many calls a minute";
    default: return "ok";
  }
}

void LIMIT_PRUNE(CALL_COUNTS& c, int64_t now_ms) {
  for (auto it = c.BY_KEY.begin(); it != c.BY_KEY.end();) {
    auto& s = it->second.started;
    while (!s.empty() && now_ms - s.front() >= MINUTE_MS) s.pop_front();
    if (it->second.on == 0 && s.empty()) it = c.BY_KEY.erase(it);
    else ++it;
  }
}
