// Internal view of the edit history: the runtime's internal headers it works
// through, and the helpers its files share.
#pragma once

#include "history/history.h"

#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "text/text_internal.h"

namespace emb_editor {

// The graph set of the descriptor's main (or transform) graphs, or null.
emb_graph_set *DescriptorGraphSet(const emb_effect_descriptor *descriptor, bool transform);
// The colour base of this descriptor alone (not its children).
void CaptureColorBaseOf(HistoryState &state, emb_effect_descriptor *descriptor);
// Applies the text lines of a value or graph entry to its descriptor.
void ApplyEntryLines(const HistoryEntry &entry);

}  // namespace emb_editor
