// The sysop layer's reset.
#pragma once

// Every unit of this layer back at its start values, in the order the program's start
// leaves them; for tests and fuzzers between runs (each unit's own INIT_ stays the detail).
void reset_sysop_state();
// The table of the calls made up into this layer back to its procedures (tests swap entries).
void INSTALL_SYSOP_CALLS();
