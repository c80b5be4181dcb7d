// Insights: the generated markdown description of an effect, a particle
// emitter or a ribbon emitter.
//
// The generator reads only the effect library (descriptors, their records and
// graphs) and the few editor values that an InsightsContext hands it: the hue
// adjustments kept in edit records and the spawn-location/GPU note flags of the
// property rows. The document is cached per item in an InsightsRecord and
// rebuilt lazily by RefreshInsights, which the Insights window calls once per
// frame for the selected item.
#pragma once

#include <cstdint>

#include "emberloom.h"

namespace emb_editor {

// What the generator needs of the editor beyond the library. Every callback may
// be null, which reads as 0.
struct InsightsContext {
  emb_effect_library *library = nullptr;
  void *user = nullptr;
  // Hue adjustment of an item's edit record, in degrees.
  float (*item_hue)(void *user, const emb_effect_descriptor *item) = nullptr;
  // Spawn-location and GPU note flags of an effect and of an emitter.
  uint32_t (*effect_note_flags)(void *user, const emb_effect_descriptor *effect) = nullptr;
  uint32_t (*emitter_note_flags)(void *user, const emb_effect_descriptor *emitter) = nullptr;
  // Space note flags of one force of an emitter.
  uint32_t (*force_note_flags)(void *user, const emb_effect_descriptor *emitter, uint32_t force) = nullptr;
  // Length of one fixed update in milliseconds.
  float update_period_ms = 1000.0f / 60.0f;
};

// The insights fields of an item's edit record.
struct InsightsRecord {
  emb_stream text = {};  // the generated document, NUL-terminated
  uint8_t outdated = 1;  // set by every recorded edit, paste, undo and redo
  uint64_t note_hash = 0;  // note hash the document was built from
  uint8_t show_source = 0;  // 0 rendered view, 1 raw text view
};

// Writes the document of `item` into `out` (emptied first, storage kept).
// Folders are ignored and leave `out` unchanged.
void BuildInsights(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *item);

// The hash of the notes a document depends on: an emitter's own note flags,
// or an effect's flags folded with those of each child (hash * 31 + flags).
uint64_t InsightsNoteHash(const InsightsContext &context, const emb_effect_descriptor *item);

// Rebuilds the record's document when it is empty, outdated or built from
// another note hash. True when it rebuilt: that frame draws nothing else.
bool RefreshInsights(const InsightsContext &context, InsightsRecord *record, const emb_effect_descriptor *item);

// ---- the Insights window ---------------------------------------------------

// What the "Insights" window shows in one frame.
enum class InsightsView {
  placeholder,  // no selection or a folder: the explanatory panel
  nothing,  // the document was rebuilt this frame; it shows next frame
  source,  // the raw markdown, read-only, with the rendered-view toggle
  rendered,  // the markdown document, with the source toggle on hover
};

// The placeholder text of the window, shown wrapped inside a titled panel.
inline constexpr char kInsightsPlaceholderText[] =
    "The insights tab is where you can get an overview about how an effect or emitter is setup. Click on an effect "
    "or emitter in the library and the insights will show up here.";

// The per-frame decision of the window: rebuilds the selected item's document
// when needed and says what to draw. The drawing itself (the panel, the
// read-only text field and the markdown view) belongs to the user-interface
// frame, which calls this with the selected item's edit record.
InsightsView PrepareInsightsFrame(const InsightsContext &context, InsightsRecord *record,
                                  const emb_effect_descriptor *selected);

// One indented link line per child of `item`, recursively.
void AppendInsightLinks(emb_stream *out, const emb_effect_descriptor *item, uint32_t depth);

// The default author notes of an effect or emitter; nothing for a folder.
void DefaultAuthorNotes(emb_stream *out, const emb_effect_descriptor *item);

// What a link target of a generated document asks the link handler to do.
enum class InsightLinkKind {
  rejected,  // neither of the below: never opened
  property,  // a key of the property tables
  force_setting,  // "emitter_forces:<n>:<key>"
  path_tools,  // highlight the preview's path toolbar
  library_item,  // the library path of an effect or emitter
};

// Classifies a link target of an insights document. Only keys made of
// letters, digits, '_' and ' ', well-formed force links, "path_tools" and
// paths of the current library pass; anything else (a URL, a file, a command)
// is rejected so that no target reaches the shell.
InsightLinkKind ClassifyInsightLink(emb_effect_library *library, const char *target);

}  // namespace emb_editor
