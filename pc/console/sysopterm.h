// The sysop's terminal: the Linux backend of the local screen and keyboard.
// Which terminal it is (pc_console_choose) is decided once the caller's line is open, by what
// the descriptors really are, never by a name: "none" is headless; a tty path is that terminal;
// unset, a door started by the sysop gets the terminal it was started from (its standard input,
// when that is its controlling terminal and in the foreground), a door started from a host's
// drop file gets none. A terminal that is the caller's line is never the console.
// Raw mode for the run, restored on every exit path. The screen is drawn from the video cells
// (CP437 to UTF-8, attribute to SGR, changed cells only, one write per flush), so nothing a
// caller sends reaches the terminal raw. Terminal key sequences become BIOS (character, scan
// code) pairs in the keyboard buffer. DOS_SCREEN_DUMP=FILE writes the final screen as UTF-8
// text at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the door was started, for the choice of its console.
enum CONSOLE_START : uint8_t {
  CONSOLE_LOCAL,    // the sysop plays at the terminal (LOCAL, a local caller in PCBOARD.SYS)
  CONSOLE_REMOTE,   // a BBS's door batch file, the caller on a line: that terminal if the line
                    // is open and elsewhere
  CONSOLE_HOST,     // a host's drop file: only a terminal the setting names
};
// The rule, reading DOS_CONSOLE (--console sets it): the sysop's terminal opened (not yet raw), or -1 for none. REFUSED gets one line
// for standard error when a terminal was turned down (it is the caller's line, not a
// terminal, cannot be opened), "" otherwise.
int pc_console_choose(CONSOLE_START start, std::string& refused);
// The start without a terminal: exit hooks, key decoder, the keyboard's refill (pc_startup).
void pc_console_prepare();
// Takes the terminal the rule gives (once; a refusal goes to standard error unless that is
// the caller's line); registers the fd with pc_wait_add, the drawing with pc_flush_hook_add and
// the restore with the exit paths. The door calls it once its line is open.
void pc_console_attach(CONSOLE_START start);
// Prepare and attach as for CONSOLE_LOCAL (tests and tools without a line).
void pc_console_start();
// Restores the terminal (the last screen stays on it), writes DOS_SCREEN_DUMP; signal-safe,
// and a second call does nothing. The exit hooks call it after the last flush.
void pc_console_stop();
// Signal-safe last resort: terminal mode back, cursor shown, colours reset. No allocation.
void pc_console_restore_now();
// True while a terminal is attached (false headless).
bool pc_console_active();
// True when FD is the same terminal device as the sysop's console (the line must not use it).
bool pc_console_is_fd(int fd);
// Before and after the command processor: cooked mode and a plain screen, then raw mode and a
// full redraw.
// Suspend answers the terminal's fd for the shell, -1 when headless.
int pc_console_suspend();
void pc_console_resume();
// Draws the changes now (the flush hook calls it; tests may too).
void pc_console_flush();
