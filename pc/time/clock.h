// The PC's clock: the DOS date and time and the BIOS tick counter, from one source.
// Linux backend: the wall clock, or DOS_CLOCK="YYYY-MM-DD HH:MM:SS" as a start running on in
// real time. Test double: a manual clock that only moves when set, advanced, or yielded.
#pragma once

#include <cstdint>

struct PC_DATE { int YEAR, MONTH, DAY, DAY_OF_WEEK; };     // DAY_OF_WEEK 0 = Sunday
struct PC_TIME { int HOUR, MINUTE, SECOND, HUNDREDTHS; };

// int 21h fn 2Ah: get date.
PC_DATE dos_get_date();
// int 21h fn 2Ch: get time.
PC_TIME dos_get_time();
// The BIOS tick counter's day: 18.2 ticks a second, back to 0 at midnight.
constexpr uint32_t BIOS_TICKS_PER_DAY = 1573040;

// int 1Ah fn 00h: ticks since midnight (0 .. BIOS_TICKS_PER_DAY - 1); MIDNIGHT_PASSED as the
// BIOS flag (cleared by the read).
uint32_t bios_get_ticks(bool* MIDNIGHT_PASSED = nullptr);

// Switches to the manual test clock, set to the given moment.
void pc_clock_use_manual(PC_DATE date, PC_TIME time);
// Moves the manual clock on (negative is allowed: a clock set back).
void pc_clock_advance_ms(int64_t ms);
// Steps the manual clock's date and time alone (a clock set by hand or by a time service):
// the monotonic milliseconds go on as before.
void pc_clock_step_wall_ms(int64_t ms);
// Back to the real clock (DOS_CLOCK read again).
void pc_clock_use_real();
bool pc_clock_is_manual();
// Moves the manual clock to the start of the next BIOS tick (what a yield costs there).
void pc_clock_advance_tick();
// The host's monotonic clock in nanoseconds, whatever the manual clock says: the one place
// the real waits, pacing and key time-outs read it.
int64_t pc_monotonic_ns();
// Milliseconds that only ever grow (manual clock: its own time), for time-outs.
int64_t pc_clock_monotonic_ms();
// Milliseconds since midnight, to the millisecond (the yield sleeps to the next tick).
int64_t pc_clock_ms_of_day();
// Manual or real as at start (real, DOS_CLOCK read).
void INIT_CLOCK();
