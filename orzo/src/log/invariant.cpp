// Whether this build of the rendering library checks its internal invariants.
#include "log/invariant.h"

bool orzo__invariants_checked() { return ORZO_CHECK_INVARIANTS != 0; }
