#include "context/context_internal.h"

void emb__fill_context_defaults(emb_runtime_context *) {}
