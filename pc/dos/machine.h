// The machine's start and reset: one list of the PC and run-time units.
#pragma once

// First thing in every program's main: records the arguments, reads the DOS_* settings,
// installs signal handling and the exit hooks, puts each unit of the PC and run-time layers
// to its start.
void pc_startup(int argc, char** argv);
// The same for a plain command-line tool: no sysop screen is taken over, and the program's
// console output goes to the host's standard output.
void pc_startup_tool(int argc, char** argv);

// Every unit of the PC and run-time layers back at its start values: what pc_startup puts
// to its start, and the devices as at power-on (the clock real, no exit hooks, no signal
// handlers changed). For tests and fuzzers between runs.
void reset_pc_state();
