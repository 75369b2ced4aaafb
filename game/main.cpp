// The program zorvane: the BBS door and its game.
#include <string_view>

#include "door/doorstate.h"
#include "game/gameflow.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/machine.h"
#include "pc/dos/options.h"
#include "pc/host/settings.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "support/tools.h"
#include "terminal/intrcomm.h"
#include "terminal/minicrt.h"

namespace {

// What --help shows: the command line and the Linux settings, the way a shell user reads it.
constexpr std::string_view HELP_TEXT =
    "Usage: zorvane CONFIG_FILE SYSTEM_DIR [OPTION] [LOCAL]\n"
    "       zorvane --help | --version\n"
    "\n"
    "A BBS door: the code-breaking game for the caller on line. The BBS starts it in the\n"
    "game directory (Zorvane.Cfg, Zorvane.ply, Zorvane.dte) for a caller on a node.\n"
    "\n"
    "  CONFIG_FILE  the door configuration file; its first letter chooses the serial driver\n"
    "               (I or H: interrupt-driven, P: BIOS without echo, else BIOS); NONE: no file.\n"
    "               For a host's drop file, later lines NAME = ALIAS|REAL, SYSOP = name,\n"
    "               BOARD = name, CALLER_LOG = path, TIMEOUT = minutes,\n"
    "               TIME_UNIT = MINUTES|SECONDS (DOOR32.SYS line 9, DORINFO line 12)\n"
    "  SYSTEM_DIR   the node directory with PCBOARD.SYS and PCBOARD.DAT, as a DOS path;\n"
    "               quote it in the shell: 'C:\\NODE1'. Or a host's DOOR32.SYS, DOOR.SYS or\n"
    "               DORINFOn.DEF: its path, or a directory with one written for this call\n"
    "  OPTION       - (the default), N, R, G or -G: see zorvane(6)\n"
    "  LOCAL        a local game for the sysop at the console\n"
    "\n";

// Then the options, from their table, and the settings they stand for.
constexpr std::string_view HELP_SETTINGS =
    "\n"
    "Linux settings (environment; an option above wins over its setting):\n";
// The settings' list comes from their table (pc/host/settings.h); the door's own follow it.
constexpr std::string_view HELP_DOOR_SETTINGS =
    "  VELDEBUG, CAPFILE, CAP, EXTCONF, COMBASE, COMIRQ, OVCRT: see zorvane(6)\n"
    "\n"
    "Exit status: 0 back to the BBS; 99 a fatal error (recorded in $door.err).\n"
    "Example: DOS_DRIVE_C=/srv/bbs DOS_COM1=fd:3,telnet zorvane DOOR.CFG 'C:\\NODE1'\n"
    "     or: zorvane --drive=C:/srv/bbs --line=fd:3,telnet DOOR.CFG 'C:\\NODE1'\n";

// --help and --version are answered on standard output before anything of the door starts:
// no screen is taken, no file is read or written.
void ANSWER_INFO_REQUEST(int argc, char** argv) {
  if (argc < 2) return;
  std::string_view first = argv[1];
  if (first != "--help" && first != "--version") return;
  pc_startup_tool(argc, argv);
  if (first == "--help") {
    Write(OUTPUT, HELP_TEXT);
    Write(OUTPUT, "Options (anywhere on the command line: a host's door entry needs no shell):\n");
    Write(OUTPUT, pc_options_help());
    Write(OUTPUT, HELP_SETTINGS);
    Write(OUTPUT, pc_settings_help());
    Write(OUTPUT, HELP_DOOR_SETTINGS);
  } else {
    Write(OUTPUT, "zorvane " ZV_VERSION " (door runtime ");
    Write(OUTPUT, VERSION.sv());
    Write(OUTPUT, ")\n");
  }
  Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  ANSWER_INFO_REQUEST(argc, argv);
  pc_apply_options(argc, argv);
  pc_startup(argc, argv);
  // The units' own start-up, in the order the door relies on: local console writer, tools,
  // door state (defaults and command line), serial core.
  INIT_MINICRT();
  INIT_TOOLS();
  INIT_DOORSTATE();
  INIT_INTRCOMM();
  ZORVANE();
}
