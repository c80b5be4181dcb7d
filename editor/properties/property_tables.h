// The data-driven layout of the Properties window: groups (collapsing
// headers) of sections (tree nodes) of rows, each row naming one editable
// property by its key with the callbacks that draw, test and copy it; the
// property key index through which links open a property; the force search
// index of the forces panel's settings; the table of disabled reasons; and
// the operation that opens a property by key or says why it cannot.
//
// Everything here runs on the main thread. The tables are built once by
// BuildPropertyTables and never change afterwards, except the rows'
// search_hit flags.
#pragma once

#include <cstdint>
#include <vector>

#include "emberloom.h"
#include "history/history.h"

namespace emb_editor {

struct Editor;

// Object kinds of rows (bits) and of groups.
inline constexpr uint32_t kPropertyKindEffect = 1;
inline constexpr uint32_t kPropertyKindEmitter = 2;
inline constexpr uint32_t kPropertyKindRibbon = 4;
inline constexpr uint32_t kPropertyKindPath = 8;

// graph_type of a row that edits no graph is kNoGraphType (101, with the
// history); the value a graph row's draw callback hands the graph widget to
// mean "the row's own graph type":
inline constexpr uint32_t kRowGraphType = 102;

// Size of the disabled-reason table.
inline constexpr uint32_t kDisabledReasonCount = 52;

// A screen rectangle; all zero when nothing was drawn.
struct PropertyRect {
  float min_x, min_y, max_x, max_y;
};

// GraphEditEvent, one finished graph edit queued by a graph widget while a
// group's rows are drawn, is the history's (history/history.h); the group's
// after-draw callback hands it to the history.

struct PropertyRow;
struct PropertySection;
struct PropertyGroup;

// Draws and edits one property (row null when run as a group's after-draw
// callback); returns the rectangle it covered.
using PropertyDrawCallback = PropertyRect (*)(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                              emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *graph_edits);
// Whether a row, section or group applies to the selection. A null path
// means the emitter's own path.
using PropertyAvailabilityTest = bool (*)(Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *emitter,
                                          emb_emitter_path *path);
// Copies the row's property from a source object to a target object and
// appends a line naming it to `names`.
using PropertyCopyCallback = void (*)(PropertyRow *row, emb_stream *names, Editor *editor,
                                      emb_effect_descriptor *source_effect, emb_effect_descriptor *source_emitter,
                                      emb_effect_descriptor *target_effect, emb_effect_descriptor *target_emitter);
using SectionCopyCollector = void (*)(PropertySection *section, Editor *editor, emb_effect_descriptor *effect,
                                      emb_effect_descriptor *emitter);
using GroupCopyCollector = void (*)(PropertyGroup *group, Editor *editor, emb_effect_descriptor *effect,
                                    emb_effect_descriptor *emitter);

struct PropertyRow {
  emb_str64 key;  // unique over all tables
  emb_str256 keywords;  // lower-case search words; empty for layout rows
  PropertyDrawCallback draw;
  PropertyAvailabilityTest is_available;  // never null in built tables
  uint32_t reason_id;  // row of the disabled-reason table
  PropertyCopyCallback copy;  // null: not copyable
  uint32_t kind_mask;  // kPropertyKind* bit; 0 for the two kind-less layout rows
  uint32_t graph_type;  // emb_graph_type, or kNoGraphType
  uint32_t section_index;  // position of the section in its group (searchable rows)
  uint64_t key_hash;  // XXH64 of the key, seed 0
  bool searchable;  // entered into the key index
  bool search_hit;  // written by the Properties window's search
  bool in_search_results;  // set on search-result copies while drawn
};

struct PropertySection {
  emb_str64 label;  // ends in "##treenode"
  PropertyAvailabilityTest is_available;
  uint32_t reason_id;
  SectionCopyCollector collect_copy_rows;
  uint32_t group_index;  // position of the group in Editor::property_groups
  bool tree_node;
  emb_vector<PropertyRow> rows;
};

struct PropertyGroup {
  emb_str64 label;
  emb_fixed_string<16> icon;  // one UTF-8 glyph of the icon font
  PropertyAvailabilityTest is_available;
  uint32_t reason_id;
  PropertyDrawCallback after_draw;  // null: none
  GroupCopyCollector collect_copy_rows;
  uint32_t kind;  // kPropertyKindEffect, kPropertyKindEmitter or kPropertyKindRibbon
  emb_vector<PropertySection> sections;
};

// Where a property is: the value of the key index, and the open-property
// request of the Properties window.
struct PropertyLocation {
  uint32_t group;
  uint32_t section_id;  // group << 16 | section index
  uint32_t row;  // index within the section, counting every row
  uint32_t force_index;
  uint64_t key_hash;  // non-zero marks a location as set
  uint64_t force_key_hash;
  emb_str256 message;
  double group_timer, section_timer, force_timer, row_timer;
  bool scrolled_to_group, scrolled_to_section, scrolled_to_force, force_row_found, scrolled_to_row;
};

struct ForceSearchEntry {
  emb_str64 key;
  emb_str256 keywords;
  uint32_t force_types;  // bit n: applies to force kind n
  uint64_t key_hash;
};

struct DisabledReason {
  emb_str256 message;  // completes "... because %s"
  emb_str256 key;  // property to change; empty: none
};

// The payload of a group or section drag: copies of the copyable rows.
struct PropertyDragPayload {
  emb_str64 label;
  emb_vector<PropertyRow> rows;
  uint32_t source_kind;  // 0 effect, 1 particle emitter, 2 ribbon emitter
};

// A screen rectangle with a valid flag: the force setting the forces panel
// found for the open-property request.
struct PropertyScreenRect {
  float min_x, min_y, max_x, max_y;
  bool valid;
};

// A copied force of the forces panel: the force (its graph set index
// EMB_NO_INDEX: the copy owns no graphs of the library), a copy of its
// profile graph and, for a noise force of a particle emitter, the emitter's
// noise settings and copies of its five noise graphs (kNoiseGraphPositions
// of the emitter's graph set, in that order); has_force is false until the
// first copy. The graphs keep their value range and type; their node storage
// is made on the first copy and freed with the property tables.
struct ForceClipboard {
  static constexpr uint32_t kNoiseGraphPositions[5] = {29, 49, 52, 30, 53};
  emb_force force{};
  bool has_force = false;
  bool has_profile = false;
  bool has_noise = false;
  bool graphs_ready = false;
  float noise_step[3] = {};
  float noise_offset_variation = 0;
  float noise_speed_bias = 0;
  emb_graph profile{};
  emb_graph noise_graphs[5]{};
  bool noise_graph_copied[5] = {};  // the emitter had the graph
};

// ---------------------------------------------------------------------------
// Building the tables.

// A row by value: zeroed, key and keywords copied (size = length + 1),
// key_hash computed, the other arguments stored.
PropertyRow MakePropertyRow(const char *key, uint32_t kind_mask, uint32_t graph_type, const char *keywords,
                            PropertyDrawCallback draw, PropertyAvailabilityTest is_available, uint32_t reason_id,
                            PropertyCopyCallback copy, bool searchable);

// The effect (groups 0-1), emitter (2-10) and ribbon (11-16) tables, appended
// to Editor::property_groups; the force search index.
void AddEffectPropertyRows(Editor &editor);
void AddEmitterPropertyRows(Editor &editor);
void AddRibbonPropertyRows(Editor &editor);
void AddForceSearchIndex(Editor &editor);

// Builds the three tables, the force search index and the key index; an
// editor that has tables already is left alone.
void BuildPropertyTables(Editor &editor);
// The reason table: 52 rows.
void BuildDisabledReasons(Editor &editor);
// Frees the tables, both indexes, the reason table, the drag payload's rows
// and the copied force's graphs.
void FreePropertyTables(Editor &editor);

// The location of a key, or null when the key is not in the index.
const PropertyLocation *FindPropertyLocation(const Editor &editor, const char *key);
// The row at a location, or null.
PropertyRow *PropertyRowAt(Editor &editor, const PropertyLocation &location);
// The force setting of a key, or null.
const ForceSearchEntry *FindForceSetting(const Editor &editor, const char *key);

// Copy collectors: append to Editor::property_drag_payload.rows a copy of
// each copyable row that is available for (effect, emitter, no path).
void CollectSectionCopyRows(PropertySection *section, Editor *editor, emb_effect_descriptor *effect,
                            emb_effect_descriptor *emitter);
void CollectGroupCopyRows(PropertyGroup *group, Editor *editor, emb_effect_descriptor *effect,
                          emb_effect_descriptor *emitter);

// ---------------------------------------------------------------------------
// Opening a property by key.

// Looks the key up; focuses the Properties window; tests the group, the
// section and the row and raises a notification naming the first failing
// element's reason; otherwise the open-property request becomes the
// location, with the force setting when force_setting_key names one that
// applies to the selected particle emitter's force number force_index.
// `message` (or null) is shown with the opened property. True when the
// request was set.
bool ShowPropertyLockedPopup(Editor &editor, const char *key, int32_t force_index = -1,
                             const char *force_setting_key = nullptr, const char *message = nullptr);

// "emitter_forces:" + decimal force number + ":" + force setting key whose
// key is in the force search index: opens the forces row for it and returns
// true (also when the row is unavailable). Any other text: false.
bool OpenForceSettingLink(Editor &editor, const char *link);
inline bool ShowPropertyLockedPopup(Editor *editor, const char *key, int32_t force_index = -1,
                                    const char *force_setting_key = nullptr, const char *message = nullptr) {
  return editor && ShowPropertyLockedPopup(*editor, key, force_index, force_setting_key, message);
}
inline bool OpenForceSettingLink(Editor *editor, const char *link) {
  return editor && OpenForceSettingLink(*editor, link);
}
inline bool OpenForceLink(Editor &editor, const char *link) { return OpenForceSettingLink(editor, link); }

// Notes about user spawn locations for one force of a particle emitter.
inline constexpr uint32_t kForceNoteRelativeWorldOrigin = 0x20;  // positional, World space, relative particles
inline constexpr uint32_t kForceNoteUnturnedWind = 0x40;  // non-World wind, non-relative particles
inline constexpr uint32_t kForceNoteTurnedWind = 0x80;  // World wind, relative particles
inline constexpr uint32_t kForceNoteNoSpawnLocation = 0x800;  // positional, non-World, spawned particles
uint32_t ForceSpawnLocationNotes(const emb_effect_descriptor *emitter, const emb_force *force);
inline uint32_t ForceSpaceNoteFlags(const emb_effect_descriptor *emitter, const emb_force *force) {
  return ForceSpawnLocationNotes(emitter, force);
}

// ---------------------------------------------------------------------------
// Group-end callbacks: record every queued graph edit against its owner and
// empty the list; an empty rectangle.

PropertyRect FlushEffectGraphEdits(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                   emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *graph_edits);
PropertyRect FlushGraphEdits(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                             emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *graph_edits);
PropertyRect FlushPathGraphEdits(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                 emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *graph_edits);
inline constexpr PropertyDrawCallback FlushEmitterGraphEdits = FlushGraphEdits;

// After a blend-factor or heat-response graph of the descriptor was edited:
// settles the graph's first node, refreshes the colour-ramp lookup slot and
// the descriptor's GPU property entry, then the editor-side refreshes.
void RefreshColorRampAfterGraphEdit(Editor &editor, emb_effect_descriptor *descriptor, emb_graph *graph);

// A copy of the emitter's path as a new path of its library: the new index,
// or -1 when the emitter has no path (nothing is allocated then).
int32_t DuplicateEmitterPath(emb_effect_descriptor *emitter);

// ---------------------------------------------------------------------------
// What the property tables ask of editor services that are not built yet.
// Each is null until its owner fills it; a null hook does nothing. The
// graph-edit recorder is the history's.
struct PropertyHooks {
  // The history's recorder of one graph edit against its owner.
  void (*record_graph_edit)(Editor *editor, emb_effect_descriptor *owner,
                            const GraphEditEvent &event) = RecordGraphEditForEditor;
  // Editor::RefreshSelectedRibbonPaths.
  void (*refresh_selected_ribbon_paths)(Editor *editor) = nullptr;
  // Editor::RebuildImageTexture and the upload of the library's GPU data.
  void (*rebuild_image_texture)(Editor *editor) = nullptr;
  void (*upload_library_gpu_data)(Editor *editor, emb_effect_library *library) = nullptr;
  // Marks the lookup data changed for both frames in flight.
  void (*mark_lookup_data_changed)(Editor *editor) = nullptr;
  // Gives a window keyboard focus; null uses the toolkit's own when it has a
  // context.
  void (*focus_window)(const char *name) = nullptr;
};

}  // namespace emb_editor
