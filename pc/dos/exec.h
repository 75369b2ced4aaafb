// int 21h fn 4Bh: running a program, here the command processor: COMSPEC (a DOS or host path),
// else $SHELL, else /bin/sh, on the sysop's terminal with its mode restored around the run.
// Headless (no console) there is no shell.
#pragma once

#include <cstdint>

#include "pc/dos/dosfile.h"

// SUSPEND hands the terminal over (cooked mode) and answers its fd, -1 when headless;
// RESUME takes it back. By default the sysop's console (pc/console/sysopterm) is used, the shell
// getting the terminal DOS_CONSOLE names (else /dev/tty); tests install their own.
using PC_CONSOLE_SUSPEND_FN = int (*)();
using PC_CONSOLE_RESUME_FN = void (*)();
void pc_exec_set_console_hooks(PC_CONSOLE_SUSPEND_FN suspend, PC_CONSOLE_RESUME_FN resume);

// int 21h fn 4Bh AL=00h: load and execute PROGRAM (empty: the command processor) with the
// command tail ARGS, wait for it. Errors: 2 not found, 5 headless or not executable, 8 no fork.
DOS_RESULT dos_exec(const char* program, const char* args);
// int 21h fn 4Dh: AL = the last child's exit code, AH = 0 normal, 1 ended by a signal.
uint16_t dos_get_return_code();
// The command processor that dos_exec("") runs, as a host path.
const char* pc_command_processor();

void INIT_EXEC();
