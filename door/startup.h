// Door start-up from the BBS command line and shutdown back to the BBS.
#pragma once

#include <cstdint>

// Called once, first: error trap, command line, BBS files (or local defaults), serial port,
// carrier check, status lines, scratch names, debug capture, first event check.
void INIT();
// Ends the door run and the program with exit code 0; never returns. FLAG shows the credit
// line and the "Returning to system" line; the game passes false.
[[noreturn]] void CLOSE_DOWN_DOOR(bool flag);
// Logoff of a caller being thrown off (CLOSE_DOWN_DOOR only).
void GOOD_BYE();
// The minutes-used line and the sign-off lines of the caller log (GOOD_BYE only).
void LOGOFF_LOG_ENTRY(int16_t minutes);

// Reads the door configuration file's first line: driver choice, HOME_DIR.
void READ_DOOR_CONFIG();
// The local-mode defaults (LOCAL_MODE start-up in place of the drop file).
void LOCAL_MODE_DEFAULTS();

// Minutes for the log and minutes used today for a call from START to NOW (minutes of the day).
struct LOGOFF_MINUTES { int16_t LOG; int16_t TODAY; };
LOGOFF_MINUTES CALL_MINUTES(int16_t start, int16_t now);

void INIT_STARTUP();
