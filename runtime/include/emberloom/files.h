// Emberloom runtime: file and path utilities.
//
// The file routines (folder creation, emptiness tests, replacing moves with
// retries, file-safe and collision-free names, whole-file reads into an
// emb_stream) serve the runtime's own loading and saving and the editor; they
// are declared for them in the runtime's internal header files/files_internal.h.
// Paths are UTF-8 and '/'-separated.
#pragma once

#include "emberloom/strings.h"
