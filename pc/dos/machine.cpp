// The machine's start and reset: the units of the PC and run-time layers in one list, in the
// order they are put to their start values.
#include "pc/dos/machine.h"

#include "pc/bios/biosserial.h"
#include "pc/bios/ports.h"
#include "pc/bios/printer.h"
#include "pc/console/ansicon.h"
#include "pc/console/keyboard.h"
#include "pc/console/sysopterm.h"
#include "pc/console/video.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/dosfile.h"
#include "pc/dos/dosmem.h"
#include "pc/dos/exec.h"
#include "pc/host/hostfds.h"
#include "pc/serial/comports.h"
#include "pc/time/clock.h"
#include "pc/time/signals.h"
#include "rtl/exitproc.h"
#include "rtl/heap.h"
#include "rtl/textfile.h"

namespace {

// AT_START: the machine's start puts the unit to its start values too. The devices are left
// out there: they start as the PC is switched on (their static values), and only a reset
// puts them back.
struct MACHINE_UNIT {
  void (*INIT)();
  bool AT_START;
};

const MACHINE_UNIT kUnits[] = {
    {INIT_CLOCK, true},     {INIT_DOSFILE, true},  {INIT_DOSMEM, true},
    {INIT_HEAP, true},      {INIT_PRINTER, true},  {INIT_EXEC, true},
    {INIT_EXITPROC, true},  {INIT_TEXTFILE, true}, {INIT_SIGNALS, true},
    {INIT_PORTS, false},    {INIT_COMPORTS, false}, {INIT_BIOSSERIAL, false},
    {INIT_VIDEO, false},    {INIT_ANSICON, false}, {INIT_KEYBOARD, false},
};

// The machine's own start, shared by the door and the plain tools.
void start_machine(int argc, char** argv) {
  pc_note_inherited_fds();
  pc_set_args(argc, argv);
  for (const MACHINE_UNIT& u : kUnits)
    if (u.AT_START) u.INIT();
  pc_signals_install();
}

}  // namespace

void reset_pc_state() {
  for (const MACHINE_UNIT& u : kUnits) u.INIT();
}

void pc_startup(int argc, char** argv) {
  start_machine(argc, argv);
  // The sysop's terminal is taken once the door knows its line (pc_console_attach).
  pc_console_prepare();
}

void pc_startup_tool(int argc, char** argv) {
  start_machine(argc, argv);
  DOS_PLAIN_STDIO = true;
}
