// The door layer's reset.
#include "door/reset.h"

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/macros.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/readers.h"
#include "door/startup.h"
#include "door/timelimit.h"

// Returns the door modules to their start-up values through their own INIT routines;
// INIT_TIMELIMIT also takes fresh clock readings for CALL_MINS.
void reset_door_state() {
  INIT_DOORSTATE();
  INIT_STARTUP();
  INIT_PCBFILES();
  INIT_PCBDAT();
  INIT_TIMELIMIT();
  INIT_MACROS();
  INIT_ERRTRAP();
  INIT_READERS();
}
