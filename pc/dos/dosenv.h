// The program's arguments and environment (int 21h / PSP) and start-up of the PC layer.
#pragma once

#include <string_view>

#include "rtl/pstring.h"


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
