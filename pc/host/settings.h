// The door's Linux settings, each declared once: its name, the kind of value, its default and
// range, and its help. --help's list is made from the table, the numbers are read through it,
// and the tests hold the options, the manual page and the guide to it.
#pragma once

#include <string>

enum SETTING_KIND { SET_LINE, SET_NUMBER, SET_PATH, SET_TEXT, SET_SWITCH };

struct HOST_SETTING {
  const char* NAME;    // "DOS_ROWS"; '?' stands for a port number or drive letter
  const char* SHOWN;   // as --help lists it ("DOS_COM1..DOS_COM3")
  SETTING_KIND KIND;
  long DEFAULT, MIN, MAX;   // numbers only
  bool CLAMP;          // a number out of range: the nearest end (else the default)
  const char* HELP;    // the help's lines, '\n' between them
};
extern const HOST_SETTING HOST_SETTINGS[];
extern const int HOST_SETTING_COUNT;

// The entry NAME falls under ("DOS_COM2" under "DOS_COM?"), null for none.
const HOST_SETTING* pc_setting(const char* name);
// A number setting as the table takes it: unset, empty or not a number is the default; out
// of range, the nearest end or the default as the entry says.
long pc_setting_number(const char* name);
// Whether the setting NAME is WORD, in any case ("OFF", "ON").
bool pc_setting_says(const char* name, const char* word);
// The settings, as --help lists them.
std::string pc_settings_help();
