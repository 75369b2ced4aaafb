// The terminal layer's reset.
#pragma once

// Every unit of this layer back at its start values, in the order the program's start
// leaves them; for tests and fuzzers between runs (each unit's own INIT_ stays the detail).
void reset_terminal_state();
