// The runtime context: the one global object of the runtime library.
#pragma once

#include "memory/memory_internal.h"

struct emb_runtime_context {
  emb_memory_state memory;  // pools, allocator and host callbacks: always first
};

// Fills the non-memory fields of a freshly allocated context with their defaults.
void emb__fill_context_defaults(emb_runtime_context *context);
