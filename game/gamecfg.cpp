// Zorvane.Cfg: five values, one per line, stored as read.
#include "game/gamecfg.h"

#include "game/gameflow.h"
#include "rtl/textfile.h"
#include "support/tools.h"

void READ_CONFIG() {
  TEXTFILE f;
  Assign(f, CONFIG_FILE_NAME);
  Reset(f);
  // Past the end of the file a line reads as empty.
  ReadLn(f, FIRST_LINE);
  STOUPPER(FIRST_LINE);
  ReadLn(f, BBS_NAME);
  ReadLn(f, SYSOP_NAME);
  ReadLn(f, BULLETIN_FILE_NAME);
  ReadLn(f, GAMES_ALLOWED);
  Close(f);
}
