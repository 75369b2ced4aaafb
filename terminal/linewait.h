// What a wait for room on the line does on each turn, for both drivers: the caller's input is
// taken into the receive queue, the time limit, the keyboard time-out and the sysop's keys act
// as they do between two pieces of output, and the yield sleeps until the next of those
// deadlines (the line's own writability wakes it sooner). Once the call must end, or when a
// sysop key's own output finds the line still held, what is held is given up after the flush
// wait: no progress for FLUSH_NO_CARRIER_TICKS.
#pragma once

#include <cstdint>

// One turn. TURN counts from 0 at the start of a wait (or since the line last took a
// character). False: give up what is held.
bool LINE_WAIT_TURN(uint32_t turn);

// The yield of the key wait may sleep this many milliseconds: until the next second (counted
// from the wait's start, SECS now, LIMIT the keyboard time-out in seconds or 0) at which the
// wait has something to do, or the next minute of the clock, whichever is sooner. NOW_MS is the
// time of day in ms, START the wait's start in seconds of the day.
int32_t KEY_WAIT_SLEEP_MS(int32_t start, int32_t secs, int32_t limit, int32_t now_ms);

void INIT_LINEWAIT();
