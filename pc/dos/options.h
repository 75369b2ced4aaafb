// The door's Linux settings as command-line options: --NAME=VALUE sets the DOS_ setting it
// stands for, for this run, over the environment, so that a host's door entry needs neither a
// shell nor an environment block. One table holds each option's name, value, setting and help.
#pragma once

#include <string>

struct HOST_OPTION {
  const char* NAME;      // "--line"
  const char* VALUE;     // what follows "=", as the help shows it; null: a switch without one
  const char* SETTING;   // "DOS_COM1"; "DOS_DRIVE_?" takes the drive letter from the value;
                         // "": the working directory (--dir)
  const char* HELP;      // one line
};
extern const HOST_OPTION HOST_OPTIONS[];
extern const int HOST_OPTION_COUNT;

// Takes every --NAME[=VALUE] of the table out of ARGV (ARGC shrinks; the others keep their
// order) and sets what it stands for. False with ERR for an option the table does not know or
// a value it cannot take; nothing is set then.
bool pc_take_options(int& argc, char** argv, std::string& err);
// The options, one per line, for --help.
std::string pc_options_help();
// pc_take_options for the program's own start: an error is one line on standard error and
// exit code 99, before anything of the door's starts.
void pc_apply_options(int& argc, char** argv);
