// The PC's clock. Both backends keep "local milliseconds since 1970" (wall time as the sysop
// reads it, no time zone arithmetic afterwards); date, time and ticks are derived from it.
#include "pc/time/clock.h"

#include <cstdlib>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t DAY_MS = 86400000;
constexpr int64_t TICKS_PER_DAY = BIOS_TICKS_PER_DAY;

bool g_manual = false;
int64_t g_manual_ms = 0;        // local ms since 1970 of the manual clock
int64_t g_manual_steps = 0;     // of that, what the wall clock alone was stepped by
int64_t g_real_offset = 0;      // DOS_CLOCK start minus the wall clock at that moment
int64_t g_last_day = -1;        // day of the last tick read, for the midnight flag

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

int64_t floor_div(int64_t a, int64_t b) { int64_t q = a / b; return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q; }

int64_t wall_local_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt;
  localtime_r(&ts.tv_sec, &lt);
  int64_t days = days_from_civil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  return days * DAY_MS + ((lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec) * 1000LL +
         ts.tv_nsec / 1000000;
}

void read_dos_clock() {
  g_real_offset = 0;
  const char* v = getenv("DOS_CLOCK");
  if (!v) return;
  int y, mo, d, h, mi, s;
  if (sscanf(v, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return;
  int64_t start = days_from_civil(y, mo, d) * DAY_MS + ((h * 60 + mi) * 60 + s) * 1000LL;
  g_real_offset = start - wall_local_ms();
}

int64_t now_ms() { return g_manual ? g_manual_ms : wall_local_ms() + g_real_offset; }

int64_t ticks_of(int64_t ms_of_day) { return ms_of_day * TICKS_PER_DAY / DAY_MS; }

}  // namespace

PC_DATE dos_get_date() {
  int64_t days = floor_div(now_ms(), DAY_MS);
  PC_DATE r;
  civil_from_days(days, r.YEAR, r.MONTH, r.DAY);
  r.DAY_OF_WEEK = int(((days % 7) + 7 + 4) % 7);   // 1970-01-01 was a Thursday
  return r;
}

PC_TIME dos_get_time() {
  int64_t ms = now_ms();
  int64_t t = ms - floor_div(ms, DAY_MS) * DAY_MS;
  PC_TIME r;
  r.HOUR = int(t / 3600000);
  r.MINUTE = int(t / 60000 % 60);
  r.SECOND = int(t / 1000 % 60);
  r.HUNDREDTHS = int(t / 10 % 100);
  return r;
}

uint32_t bios_get_ticks(bool* MIDNIGHT_PASSED) {
  int64_t ms = now_ms();
  int64_t day = floor_div(ms, DAY_MS);
  bool passed = g_last_day >= 0 && day > g_last_day;
  g_last_day = day;
  if (MIDNIGHT_PASSED) *MIDNIGHT_PASSED = passed;
  return uint32_t(ticks_of(ms - day * DAY_MS));
}

void pc_clock_use_manual(PC_DATE date, PC_TIME time) {
  g_manual = true;
  g_manual_ms = days_from_civil(date.YEAR, date.MONTH, date.DAY) * DAY_MS +
                ((time.HOUR * 60 + time.MINUTE) * 60 + time.SECOND) * 1000LL + time.HUNDREDTHS * 10;
  g_manual_steps = 0;
  g_last_day = floor_div(g_manual_ms, DAY_MS);
}

void pc_clock_advance_ms(int64_t ms) { if (g_manual) g_manual_ms += ms; }

void pc_clock_step_wall_ms(int64_t ms) {
  if (!g_manual) return;
  g_manual_ms += ms;
  g_manual_steps += ms;
}

void pc_clock_advance_tick() {
  if (!g_manual) return;
  int64_t day = floor_div(g_manual_ms, DAY_MS);
  int64_t next = ticks_of(g_manual_ms - day * DAY_MS) + 1;
  // first millisecond that belongs to the next tick
  int64_t ms = (next * DAY_MS + TICKS_PER_DAY - 1) / TICKS_PER_DAY;
  g_manual_ms = day * DAY_MS + ms;
}

void pc_clock_use_real() {
  g_manual = false;
  read_dos_clock();
  g_last_day = -1;
}

bool pc_clock_is_manual() { return g_manual; }

int64_t pc_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t pc_clock_monotonic_ms() {
  if (g_manual) return g_manual_ms - g_manual_steps;
  return pc_monotonic_ns() / 1000000;
}

int64_t pc_clock_ms_of_day() {
  int64_t ms = now_ms();
  return ms - floor_div(ms, DAY_MS) * DAY_MS;
}

void INIT_CLOCK() { pc_clock_use_real(); }
