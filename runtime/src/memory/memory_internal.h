// Memory state of the runtime context, shared by the pool front end and the
// context's start and end.
#pragma once

#include "emberloom.h"

struct emb_memory_state {
};
