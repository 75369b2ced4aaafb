// Chat between sysop and caller, the sysop's shell, the node list and chat requests from
// other nodes of the BBS.
#include "sysop/chat.h"

#include "door/doorstate.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/timelimit.h"
#include "pc/dos/exec.h"
#include "rtl/textfile.h"
#include "support/bufio.h"
#include "support/tools.h"
#include "terminal/ansicolr.h"
#include "terminal/dualcomm.h"
#include "terminal/input.h"
#include "terminal/minicrt.h"
#include "terminal/output.h"
#include "terminal/textdisp.h"

// Runs live chat between sysop and caller, lends the sysop a command shell, and reads the BBS's
// node status file. That file is read in two ways: one pass lists the nodes with a number, the
// other looks for records carrying this node's own number and announces them as chat requests.
// CHAT_POLL and LAST_POLL carry the polling state between calls, while CHAT_ACTIVE keeps a second
// chat from starting inside the first. In both passes BERR, tested after each open and read, ends
// the work.
bool CHAT_POLL = true;
int32_t LAST_POLL = 0;

namespace {

constexpr uint16_t NODE_WINDOW = 20;

LONGSTRING trimmed(std::string_view s) {
  LONGSTRING t(s);
  DELETE_TRAILING_SPACES(t);
  return t;
}

// A caller's name from the node file: control bytes blanked, so it shows as one line.
LONGSTRING name_text(const CHAR25& name) {
  LONGSTRING t(name.raw());
  // Blanking comes before trimming so that a trailing byte 127, which trimming alone would keep,
  // is removed too.
  BLANK_CONTROLS(t);
  DELETE_TRAILING_SPACES(t);
  return t;
}

}  // namespace

STRING21 NODE_STATUS_TEXT(char status) {
  const char* text;
  switch (status) {
    case NODE_NO_CALLER: text = "No Caller this Node"; break;
    case NODE_AVAILABLE: text = "Available for Chat"; break;
    case NODE_IN_DOOR: text = "Out of Code in Door"; break;
    case NODE_LOGOFF_PENDING: text = "Auto Logoff Pending"; break;
    case NODE_CHAT_REQUEST: text = "Chat Request Sent"; break;
    case NODE_UNAVAILABLE: text = "Unavailable for Chat"; break;
    case NODE_TRANSFER: text = "Transferring a File"; break;
    case NODE_ENTERING_MSG: text = "Entering a Message"; break;
    case NODE_GROUP_CHAT: text = "Chatting with Group"; break;
    case NODE_DROPPING_2DOS: text = "Drop to DOS Pending"; break;
    default: text = "Chatting with Node "; break;
  }
  return STRING21(LJUST(text, 21));
}

void CHAT_MODE() {
  if (CHAT_ACTIVE) return;
  CHAT_ACTIVE = true;
  // "-1" is the on state of this switch, so the sysop's display is on for the chat even if it was
  // off before.
  PCBSYS.DISPLAY.put("-1");
  NEWLINE();
  NEWLINE();
  Write(OUTPUT, "Press (ESC) to exit chat mode.  ");
  MAKE_LOG_ENTRY(LONGSTRING("Sysop CHAT active at ") + SYSTEM_TIME(), true);
  DISPLAY_FILE("VELCHAT");
  uint8_t key = '?';
  for (;;) {
    LINENUM = 1;
    SET_FUNCTION(FUN_CHAT);
    uint8_t prev = key;
    key = GET_KEY();
    DISP(KEY_SOURCE == SYSOP_KEY ? GREEN() : WHITE());
    switch (key) {
      // Leaves only the switch: a caller's ESC is ignored, while the test below ends the chat on
      // the sysop's ESC or a lost carrier.
      case 10: case 26: case 27: case NO_KEY: case CARRIER_LOST:
        break;
      case ' ':
        if (WHEREX() > 78) NEWLINE();
        else SPACE();
        break;
      case 8: case 127:
        if (WHEREX() > 1) DISP("\b \b");
        break;
      case 13:
        NEWLINE();
        break;
      default:
        // A word that would start beyond column 68 goes to a new line whole; one already begun
        // runs on until the cursor passes 78. After a blank, a letter at column 70 wraps, but the
        // letter following it at column 71 would not.
        if ((prev == ' ' && WHEREX() > 68) || WHEREX() > 78) NEWLINE();
        DISPC(char(key));
        break;
    }
    if ((key == 27 && KEY_SOURCE == SYSOP_KEY) || key == CARRIER_LOST) break;
  }
  NEWLINE();
  MAKE_LOG_ENTRY(LONGSTRING("Sysop CHAT ended at ") + SYSTEM_TIME(), true);
  NEWLINE();
  CHAT_ACTIVE = false;
}

void SHELL_TO_DOS() {
  FULLSCREEN();
  CLRSCR();
  NEWLINE();
  NEWLINE();
  MAKE_LOG_ENTRY("Sysop exited to DOS at @SYSTIME@", true);
  FLUSH_COM();
  WriteLn(OUTPUT);
  WriteLn(OUTPUT, LONGSTRING("Type EXIT to return to ") + PROGNAME);
  // A command processor that cannot be started just brings the door straight back.
  (void)dos_exec(COMSPEC.c_str(), "");
  // The current directory is shared with the child under DOS, so a CD typed in the shell would
  // otherwise stay in force here.
  ChDir(HOME_DIR);
  CLRSCR();
  LINENUM = 1;
  NEWLINE();
  NEWLINE();
  MAKE_LOG_ENTRY("Sysop back from DOS at @SYSTIME@", true);
  NEWLINE();
  FORCE_NEW_PROMPT();
}

void NODE_STATUS_DISPLAY() {
  BUFFERED_FILE bfd;
  BOPEN(bfd, PCBSTR(PCBSETUP.USERNET_PATH), NODE_WINDOW, sizeof(USERNET_REC));
  if (BERR) return;
  NEWLINE();
  DISPLN("Node          Status                     Caller");
  DISPLN("----   ---------------------   -------------------------");
  bool stopped = false;
  USERNET_REC rec;
  for (;;) {
    BREAD(bfd, &rec);
    if (BERR) break;
    if (rec.NODENO.c[0] == ' ') continue;
    // Once the reader has declined more, the short circuit keeps NOMORE from asking again while
    // the remaining records are read through.
    if (stopped || (stopped = NOMORE())) continue;
    SPACE();
    DRED(std::string_view(rec.NODENO.c, 2));
    SPACES(4);
    DGREEN(NODE_STATUS_TEXT(rec.STATUS.c[0]));
    SPACES(3);
    DCYAN(name_text(rec.NAME));
    LONGSTRING city = trimmed(rec.CITY.raw());
    if (!city.empty()) DISP(LONGSTRING(" - ") + city);
    CLEAR_EOL();
    NEWLINE();
  }
  BCLOSE(bfd);
}

void CHECK_CHAT_REQUEST() {
  if (!(PCBSETUP.UNDER_NETWORK && CHAT_POLL)) return;
  int32_t now = LGET_TIME();
  // Past midnight the clock falls below the last look, so a day is added: with LAST_POLL 86390 and
  // a clock of 20, now is 86420, 30 seconds later.
  if (now < LAST_POLL) now += 86400;
  if (LAST_POLL + PCBSETUP.CHAT_DELAY > now) return;
  // Stored before the open, so a node file that cannot be opened is also left alone until the
  // delay has passed.
  LAST_POLL = now;
  BUFFERED_FILE bfd;
  BOPEN(bfd, PCBSTR(PCBSETUP.USERNET_PATH), NODE_WINDOW, sizeof(USERNET_REC));
  if (BERR) return;
  int16_t this_node = ATOI(PCBSTR(PCBSETUP.NODE_NUMBER));
  USERNET_REC rec;
  for (;;) {
    BREAD(bfd, &rec);
    if (BERR) break;
    if (rec.NODENO.c[0] == ' ') continue;
    if (ATOI(std::string_view(rec.NODENO.c, 2)) != this_node) continue;
    // Off before anything is shown: the "More:" prompts of the text are line inputs that
    // would look again, and announce again, while the delay has not run out.
    CHAT_POLL = false;
    PAR3 = name_text(rec.NAME);
    ERASE_PROMPT(0);
    // NODENO equals this node's number here, so the caller's node is taken from the file position
    // instead.
    PAR5 = BTELL(bfd);
    DRED("($3$) on node ($5W$) wants to CHAT with you!");
    BEEP();
    NEWLINE();
    DISPLAY_FILE("VELREQ");
    FORCE_NEW_PROMPT();
  }
  BCLOSE(bfd);
}

void FLAG_FILES() { CMDLINE.clear(); }

void INIT_CHAT() {
  CHAT_POLL = true;
  LAST_POLL = 0;
}
