// The program's arguments and environment (int 21h / PSP) and start-up of the PC layer.
#pragma once

#include <string_view>

#include "rtl/pstring.h"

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

// A program that cannot start: the sysop's terminal is given back as it was found, then TEXT
// and a line end go to the host's standard error.
void pc_host_error_line(std::string_view text);
// TEXT and a line end for the host's standard error when the program ends, after the sysop's
// terminal is given back (a message that must not be lost, but must not cross the screen).
void pc_host_error_at_exit(std::string_view text);

// PSP command tail: number of arguments; argument I (0 = the program's path), "" past the end.
int ParamCount();
PSTR<255> ParamStr(int i);
// Environment block: value of NAME ("" when unset), case-sensitive as on the host.
PSTR<255> GetEnv(const char* name);
// Environment enumeration: count of NAME=VALUE strings, and string I (1-based).
int EnvCount();
PSTR<255> EnvStr(int i);

// Tests: the arguments as if the program had been started with them.
void pc_set_args(int argc, const char* const* argv);
