// The door layer's reset.
#include "door/reset.h"

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/macros.h"
#include "door/readers.h"
#include "door/startup.h"

void reset_door_state() {
  // The door state's own start puts the BBS files, PCBOARD.DAT, the drop file and the time
  // limit back first: each of them once.
  INIT_DOORSTATE();
  INIT_STARTUP();
  INIT_MACROS();
  INIT_ERRTRAP();
  INIT_READERS();
}
