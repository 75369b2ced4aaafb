// The support layer's reset.
#include "support/reset.h"

#include "support/bufio.h"
#include "support/dosmem.h"
#include "support/mdosio.h"
#include "support/openshare.h"
#include "support/qread.h"
#include "support/tools.h"

// Puts the support units' shared state back to its start values by calling their INIT routines in
// turn.
void reset_support_state() {
  INIT_MDOSIO();
  INIT_OPENSHARE();
  INIT_TOOLS();
  INIT_BUFIO();
  INIT_SUPPORT_DOSMEM();
  INIT_QREAD();
}
