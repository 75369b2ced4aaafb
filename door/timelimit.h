// The caller's time limit and the BBS's scheduled event. Everything is in whole minutes of the
// clock, computed when asked from PCBSYS (TIME_ON, TIME_LIMIT, the added and credited minutes)
// and PCBSETUP's event settings; nothing runs on a timer. A clock value below TIME_ON belongs to
// the next day (the call crossed midnight), unless it is a clock stepped back (CALL_MINS).
// Sums of minutes never wrap: each 16-bit field keeps the nearest value it holds.
#pragma once

#include <cstdint>

// Activity codes shown on the sysop's status line (CURFUN).
constexpr char FUN_IDLE = '0';
constexpr char FUN_CHAT = '7';

// The "Time limit reduced" notice is still to be shown (once per run).
extern bool EVENT_NOTICE_PENDING;
// Minutes-left value the last disconnect warning was given for (99: none yet).
extern int16_t LAST_WARNED;

// The clock's minute since midnight as the time rules read it: GET_MINS, except that a clock
// stepped back to less than an hour before the log-on minute, with the monotonic clock showing
// no day passed, reads as the log-on minute (no time passed).
int16_t CALL_MINS();
// Minutes since log-on.
int16_t TIME_USED();
// Minutes left (may be 0 or negative); stored in PCBSYS.SMINSLEFT as well.
int16_t MINUTES_LEFT();
// Throws the caller off (DUMP_USER) once the time is used up, for OPTION '-' and 'N', never
// during chat.
void CHECK_TIME_LEFT();
// "(12 used, 48 left) " in colour; SHOW_USED false leaves out the minutes used.
void DISPLAY_TIME(bool show_used);
// The sysop's time keys: SECONDS / 60 (toward zero) into TIME_CREDIT; added time is cut back
// again before a fixed event.
void ADJUST_TIME_ALLOWED(int32_t seconds);
// Minutes until callers must be off for the event (9999 without an event).
int16_t MINUTES_BEFORE_EVENT();
// Shortens the time limit so that the call ends before a fixed event (notice once per run).
// MODE true: whether the time left reaches the event; false: whether the event time is here.
bool EVENT_RUN_NEEDED(bool mode);
// During line input: once per minute value below 5, the disconnect warning (OPTION '-').
void CHECK_DISCONNECT_WARNING();
// "Warning: Automatic disconnect in (N) minute(s)! " in red.
void DISCONNECT_WARNING(int16_t minutes);
// Changes CURFUN and redraws the status line when the code differs.
void SET_FUNCTION(char code);

// Also takes the door's start on the wall and the monotonic clock, for CALL_MINS.
void INIT_TIMELIMIT();
