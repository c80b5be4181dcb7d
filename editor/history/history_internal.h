// Internal view of the edit history: the runtime's internal headers it works
// through, and the helpers its files share.
#pragma once

#include "history/history.h"

#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "text/text_internal.h"

namespace emb_editor {

// The graph set of the descriptor's main (or transform) graphs, or null.
emb_graph_set *DescriptorGraphSet(const emb_effect_descriptor *descriptor, bool transform);
// The colour base of this descriptor alone (not its children).
void CaptureColorBaseOf(HistoryState &state, emb_effect_descriptor *descriptor);
// The value of emb_sprite_data_settings::flags that says the recorded sprite
// data is out of date.
inline constexpr uint32_t kSpriteDataNeedsRecording = 4;
// Marks the current effect's (or the given effect's) recorded sprite data
// and active profile as needing recording.
void MarkNeedsRecording(HistoryState &state);
void MarkEffectNeedsRecording(HistoryState &state, emb_effect_descriptor *effect);
// Re-applies entries 1 to the target onto the base snapshot just restored.
void ReplayHistoryEntries(HistoryState &state, const EditRecord &record, int32_t target, emb_effect_descriptor *effect);
bool HasColourGraphs(const emb_effect_descriptor *descriptor);
bool IsLiveDescriptor(const emb_effect_descriptor *descriptor);
bool IsHiddenDescriptor(const emb_effect_descriptor *descriptor);
// The main (or morph) path of a descriptor, or null.
emb_emitter_path *DescriptorPath(const emb_effect_descriptor *descriptor, bool morph);
// The lines of a snapshot text, without their newlines.
std::vector<std::string> SnapshotLines(const std::string &snapshot);
// The graph a library-text graph key names on the descriptor, or null.
emb_graph *GraphForKey(emb_effect_descriptor *descriptor, const char *key);

}  // namespace emb_editor
