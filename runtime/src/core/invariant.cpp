// Whether this build of the runtime checks its internal invariants.
#include "core/invariant.h"

bool emb__invariants_checked() { return EMB_CHECK_INVARIANTS != 0; }
