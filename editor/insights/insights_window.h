// The "Insights" window: draws the selected item's cached insights document
// with the markdown view (or its raw text, read-only), rebuilds the document
// when the item's edit record says it is outdated or its notes changed, and
// routes the document's links to the Properties window, the forces panel, the
// path tools and the library tree. No link of a generated document reaches
// the operating system.
//
// The cached documents live in an InsightsWindowState, one InsightsRecord per
// edit-record id. Main thread only, inside the user-interface frame.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "help/markdown.h"
#include "insights/insights.h"

namespace emb_editor {

struct Editor;

struct InsightsWindowState {
  // Cached documents by edit-record id (ids are never reused within a run).
  std::unordered_map<uint64_t, InsightsRecord> records;
  // What the window showed in its last frame (for tests and the toggle).
  InsightsView last_view = InsightsView::placeholder;
};

// The state the frame's Insights window uses.
InsightsWindowState &EditorInsightsWindow();
// Frees every cached document (their storage comes from the runtime).
void FreeInsightsWindow(InsightsWindowState &state);
// The cached document of an item, made on first use; null for a folder or
// an item without an edit record.
InsightsRecord *FindInsightsRecord(Editor &editor, InsightsWindowState &state, emb_effect_descriptor *item);

// The generator's view of the editor: the current library, the hue kept in
// each edit record and the note flags below.
InsightsContext EditorInsightsContext(Editor &editor);

// The spawn-location and GPU notes of an effect: 1 some particle emitter runs
// on the GPU, 2 a warm-up with user spawn locations, 8 every particle emitter
// runs on the GPU (then 4 is never set), else 4 GPU emitters in an effect
// drawn in age or depth order. 0 for anything but an effect.
uint32_t EffectNoteFlags(const emb_effect_descriptor *effect);
// The notes of one emitter: a ribbon 1 when its effect spawns at user
// locations and the ribbon keeps relative positions; a particle emitter on
// the GPU 2 as a spawn source, 4 with Line or Path emission, 8 as a single,
// 0x10 in an effect drawn in age or depth order; any particle emitter the
// spawn-location notes of its enabled forces. 0 for effects and folders.
uint32_t EmitterNoteFlags(const emb_effect_descriptor *emitter);

// The window, once per user-interface frame.
void DrawInsightsWindow(Editor &editor, InsightsWindowState &state);

// Sends a clicked link target of an insights document where it belongs: a
// property key to the Properties window, a force link to the forces panel,
// "path_tools" to the path toolbar's highlight, a library path to the library
// tree. Anything else raises an "Unknown link" notice and opens nothing.
InsightLinkKind RouteInsightLink(Editor &editor, const std::string &target);

// The markdown configuration of the window: the editor's fonts and format
// callback with the insights link router.
help::MarkdownViewConfig InsightsMarkdownConfig(Editor &editor);

// Gives the interface frame its Insights window.
void JoinInsightsToEditor(Editor &editor);

}  // namespace emb_editor
