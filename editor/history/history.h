// The editor's edit history: one edit record per descriptor of the open
// library (its place in the tree, its display path, the undo history kept on
// the record of its root effect and the base snapshot that history replays
// from), history entries and their state hashes, and undo and redo.
//
// Undo and redo do not invert steps. Moving to entry k writes the base
// snapshot back over the effect tree and re-applies entries 1 to k, each as
// the runtime's own library text lines, so a restore goes through the same
// appliers as loading a library.
//
// Records are held by editor id. A record may move when the map grows, so
// nothing keeps a pointer to one across an insertion: callers keep ids and
// look them up again (FindEditRecord gives null for an absent id).
//
// Change recording (history_recording.cpp) turns one finished edit into one
// entry: it reads the new values back as the runtime's text, composes the
// label the History window shows and appends the entry to the history of the
// current effect.
//
// Main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emberloom.h"

namespace emb_editor {

struct Editor;

// Item kinds of a snapshot node and of records (emb_descriptor_type).
inline constexpr uint32_t kNoGraphType = 101;
inline constexpr uint32_t kHiddenFlag = 0x40000;  // embPropertyFlag_hidden

enum HistoryEntryKind : uint32_t {
  kEntryPropertyValues = 0,
  kEntryGraphNodes = 1,
  kEntryGraphSettings = 2,
  kEntryPathNodes = 3,
  kEntryHue = 4,
  kEntryChildrenMoved = 5,
  kEntryEmitterSnapshot = 6,
  kEntryForcesAndNoise = 7,
};

// The plain values of a descriptor that a snapshot keeps and writes back;
// record indexes, tree links, uid and path stay the descriptor's own.
struct DescriptorValues {
  emb_str64 name;
  emb_descriptor_core_values core;  // record indexes here are the snapshot's spares
  float angle_offset_pitch, angle_offset_yaw, angle_offset;
  uint32_t emitter_flags, property_flags;
  float warmup_time;
  int32_t location_count;
  float sizing_update_rate;
  uint32_t ribbon_flags, effect_flags;
  float emitter_handle_x, emitter_handle_y, emitter_handle_z;
  uint32_t sort_passes;
  float noise_base_offset_range;
  emb_bookmark bookmarks[emb_bookmark_count];
};

// One node of a base snapshot: a descriptor's values with spare copies of
// its records in the descriptor's own library, and its children in order.
struct HistorySnapshotNode {
  emb_effect_descriptor *descriptor = nullptr;
  uint32_t kind = 0;
  DescriptorValues values{};
  bool captured = false;
  std::vector<HistorySnapshotNode> children;
};

// Action codes of graph edits.
enum GraphEditAction : uint32_t {
  kGraphNodeMoved = 74,
  kGraphFramesScaled = 75,
  kGraphNodeAdded = 76,
  kGraphMatchedToStart = 77,
  kGraphLeftHandle = 78,
  kGraphRightHandle = 79,
  kGraphNodeDeleted = 99,
  kGraphCurveToggled = 101,
  kGraphReset = 103,
  kGraphUniformSize = 104,
  kGraphPasted = 122,
};

// One finished graph edit, queued by a graph widget while a group's rows are
// drawn (the group's after-draw callback records it) or built by the curve
// editor and recorded at once.
struct GraphEditEvent {
  uint32_t graph_type;  // emb_graph_type
  uint32_t action;  // GraphEditAction
  emb_graph_node node;  // copy of the edited node
  uint8_t angle;  // values are angles in radians, described in degrees
};

// Which path an entry's path values and nodes belong to.
enum PathSelector : uint32_t { kMainPath = 0, kMorphPath = 1, kBothPaths = 2 };

struct HistoryEntry {
  int32_t graph_index = -1;  // position of the edited graph in its set; -1 none
  uint32_t graph_type = 0;  // emb_graph_type of the edited graph; 101 none
  bool transform_graph = false;  // the graph is in the transform set
  emb_effect_descriptor *descriptor = nullptr;
  std::string snapshot;  // text lines, each ended by '\n'
  uint32_t kind = kEntryPropertyValues;
  std::vector<emb_path_node> main_nodes;  // path nodes (kinds 3 and 6)
  std::vector<emb_path_node> morph_nodes;  // morph path nodes (kind 6)
  uint32_t path_selector = kMainPath;
  std::vector<emb_effect_descriptor *> order;  // children order (kind 5)
  uint32_t index = 0;
  std::string description;  // History window label, ends with "###"
  std::string second_text;  // the initial revision keeps the display path here
  float hue = 0, saturation = 1;
  uint64_t state_hash = 0;
  bool is_current = false;
  bool recapture_colour_base = false;  // replaying it captures the colour base again
  bool relink_image = false;  // replaying it links the item to its image again
};

// An effect's own post-processing of the preview (tonemapping, bloom,
// vignette, colour grading, chromatic aberration, radial blur, sharpening),
// with the values a new record starts with. Edited in place by the preview's
// post-processing controls; neither recorded in the history nor saved.
struct PreviewPostProcessSettings {
  float exposure = 1, white_point = 1, contrast = 1, saturation = 1;
  float bloom_threshold = 1, bloom_knee = 0.5f, bloom_alpha = 0.4f;
  int32_t bloom_mips = 7;  // 2 to 8
  float vignette_strength = 0, vignette_radius = 0.65f, chromatic_aberration = 0;
  float lift[3] = {0, 0, 0}, gamma[3] = {1, 1, 1}, gain[3] = {1, 1, 1};
  float radial_blur = 0, blur_centre[2] = {0.5f, 0.5f}, blur_falloff = 1, blur_radius = 1;
  float blur_radius_falloff = 0.5f, sharpen = 0;
  uint8_t use_effect_position = 1;
  uint8_t bloom_locked = 0;  // the controls show the bloom group disabled
};

// The path tools' settings as one item keeps them (the path toolbar's
// spiral, wave and free-draw values), with the values a new record starts
// with.
struct ItemPathToolSettings {
  float spiral_revolutions = 12.566371f;  // radians, 720 degrees
  float spiral_start_radius = 2, spiral_end_radius = 2, spiral_radius_offset = 0;
  float spiral_height = 8;
  uint8_t spiral_orientate = 0, spiral_spherical = 0;
  float wave_start_frequency = 2, wave_end_frequency = 2;
  uint32_t wave_frequency_easing = 0;
  float wave_start_amplitude = 0.5f, wave_end_amplitude = 0.5f;
  uint32_t wave_amplitude_easing = 0;
  float wave_zigzag = 0;
  uint32_t free_draw_plane = 0;  // 0 XZ (top), 1 XY (front), 2 YZ (side)
  float free_draw_distance = 0.4f;
};

struct EditRecord {
  uint64_t id = 0;
  HistorySnapshotNode base;  // base snapshot of the item's tree
  std::vector<HistoryEntry> history;  // only effects hold entries
  emb_effect_descriptor *root = nullptr;  // topmost effect of the item
  emb_effect_descriptor *parent = nullptr;  // null for top-level items
  std::string display_path;  // names joined by " > "
  int32_t current_index = -1;
  // Steps since the last save: the revision becomes the saved revision + 1
  // with every step; saving brings the saved revision up to it.
  uint32_t revision = 0;
  uint32_t saved_revision = 0;
  uint32_t graph_type = kNoGraphType;
  uint32_t last_graph_type = kNoGraphType;
  float hue = 0, saturation = 1;
  // The spin rows' values, edited in place of a graph value: base roll,
  // pitch and yaw spin, then their variations.
  float spin[6] = {};
  ItemPathToolSettings path_tools;
  // The Properties window's scroll position (x, y) while this item is shown.
  float property_scroll[2] = {};
  uint8_t insights_stale = 1;
  // The effect shows its sprite-data-baking view: selecting it puts the
  // selection's view mode to 2.
  uint8_t sprite_data_view = 0;
  uint8_t tree_closing = 1;
  uint8_t tree_open_request = 0;
  // The library tree's row state: open at its last draw, a forced close that
  // leaves the selection alone (set for a new record, whose first draw is a
  // close), filtered out by the name filter, and the row's screen rectangle.
  uint8_t tree_open = 0;
  uint8_t tree_keep_selection = 1;
  uint8_t tree_filtered_out = 0;
  float tree_row_rect[4] = {};
  // Colour base: copies of an emitter's red, green and blue graphs from which
  // the hue shift computes the live ones.
  emb_graph colour_base[3] = {};
  bool colour_base_ready = false;
  PreviewPostProcessSettings post_process;
};

// Records keyed by editor id: a sorted key vector searched by bisection.
class EditRecordMap {
 public:
  // Inserts or overwrites the record under its id; returns the stored one.
  EditRecord *Insert(const EditRecord &record);
  // The record of the id, or null when the map has none.
  EditRecord *Find(uint64_t id);
  size_t Size() const { return keys_.size(); }
  void Clear();
  template <class F>
  void ForEach(F &&f) {
    for (auto &r : values_) f(*r);
  }

 private:
  struct Key {
    uint64_t id;
    uint32_t index;
  };
  std::vector<Key> keys_;
  std::vector<std::unique_ptr<EditRecord>> values_;
};

// Where a restore hands the work that reaches beyond the library: the GPU
// upload of the library's data and the restart of the preview stage, and the
// other refreshes below. One entry per operation, each taking the refresh's
// context first; an absent entry does nothing.
struct HistoryRefreshOps {
  void (*upload_library)(void *context, emb_effect_library *library);
  void (*restart_preview)(void *context, emb_effect_descriptor *effect);
  // Waits for the preview stage's update (its thread reads the library).
  void (*complete_stage_update)(void *context);
  // Spawn maps of the restored effect built again from their sources.
  void (*restore_spawn_maps)(void *context, emb_effect_descriptor *effect);
  // The emitter linked again to the image its image hash names.
  void (*relink_emitter_image)(void *context, emb_effect_descriptor *emitter);
  void (*rebuild_image_texture)(void *context);
  // The lookup data changed for both frames in flight.
  void (*mark_lookup_data_changed)(void *context);
  // Selection put back by a restore: emitters with their parent, anything
  // else as the selected item and current effect.
  void (*select_item)(void *context, emb_effect_descriptor *item, emb_effect_descriptor *parent);
  // The curve editor: open a graph, or end editing.
  void (*select_graph_for_editing)(void *context, uint32_t graph_type, uint32_t graph_set_index, bool uniform);
  void (*clear_graph_selection)(void *context);
  // The active sprite-sheet profile of the effect needs recording again.
  void (*mark_profile_for_recording)(void *context, emb_effect_descriptor *effect);
  // A path is being edited and its nodes may have changed.
  void (*validate_path_selection)(void *context);
  // The edit refresh of a history widget's property once the widget was
  // released after an edit; false refuses the edit (nothing is recorded).
  // Absent: the edit is accepted.
  bool (*on_property_edited)(void *context, emb_effect_descriptor *descriptor, const char *key);
};

// The refresh table and its context.
struct HistoryRefresh {
  const HistoryRefreshOps *ops = nullptr;
  void *context = nullptr;

  void UploadLibrary(emb_effect_library *library) const {
    if (ops && ops->upload_library) ops->upload_library(context, library);
  }
  void RestartPreview(emb_effect_descriptor *effect) const {
    if (ops && ops->restart_preview) ops->restart_preview(context, effect);
  }
  void CompleteStageUpdate() const {
    if (ops && ops->complete_stage_update) ops->complete_stage_update(context);
  }
  void RestoreSpawnMaps(emb_effect_descriptor *effect) const {
    if (ops && ops->restore_spawn_maps) ops->restore_spawn_maps(context, effect);
  }
  void RelinkEmitterImage(emb_effect_descriptor *emitter) const {
    if (ops && ops->relink_emitter_image) ops->relink_emitter_image(context, emitter);
  }
  void RebuildImageTexture() const {
    if (ops && ops->rebuild_image_texture) ops->rebuild_image_texture(context);
  }
  void MarkLookupDataChanged() const {
    if (ops && ops->mark_lookup_data_changed) ops->mark_lookup_data_changed(context);
  }
  void SelectItem(emb_effect_descriptor *item, emb_effect_descriptor *parent) const {
    if (ops && ops->select_item) ops->select_item(context, item, parent);
  }
  void SelectGraphForEditing(uint32_t graph_type, uint32_t graph_set_index, bool uniform) const {
    if (ops && ops->select_graph_for_editing)
      ops->select_graph_for_editing(context, graph_type, graph_set_index, uniform);
  }
  void ClearGraphSelection() const {
    if (ops && ops->clear_graph_selection) ops->clear_graph_selection(context);
  }
  void MarkProfileForRecording(emb_effect_descriptor *effect) const {
    if (ops && ops->mark_profile_for_recording) ops->mark_profile_for_recording(context, effect);
  }
  void ValidatePathSelection() const {
    if (ops && ops->validate_path_selection) ops->validate_path_selection(context);
  }
  bool OnPropertyEdited(emb_effect_descriptor *descriptor, const char *key) const {
    return !ops || !ops->on_property_edited || ops->on_property_edited(context, descriptor, key);
  }
};

// The history state the editor object holds.
struct HistoryState {
  EditRecordMap records;
  uint64_t next_id = 1;  // never reset, never reused within a run
  emb_effect_descriptor *selected = nullptr;
  // The effect whose history the recorders add to; a pointer that is no
  // longer live is dropped before use.
  emb_effect_descriptor *current_effect = nullptr;
  int32_t path_edit_mode = 0;  // 0 off, 1 main path, 2 morph path
  HistoryRefresh *refresh = nullptr;
  uint8_t restore_deleted_request = 0;
  uint8_t image_usage_request = 0;  // the image list recounts the images in use
  // The pending entry of a multi-value step.
  HistoryEntry pending;
  bool pending_open = false;
  bool pending_path_changed = false;
  // "Copy Properties": the source, the copied flag and the word cleared with
  // them.
  emb_effect_descriptor *copy_source = nullptr;
  bool properties_copied = false;
  uint32_t copy_word = 0;
  // A history drag's value text when it became active (one for all drags).
  std::string drag_start_value;
};

// --- Edit records and base snapshots.
EditRecord *EnsureEditRecord(HistoryState &state, emb_effect_descriptor *descriptor, bool store_name);
EditRecord *FindEditRecord(HistoryState &state, const emb_effect_descriptor *descriptor);
void IndexLibraryForEditing(HistoryState &state, emb_effect_library *library);
void IndexDescriptorChildren(HistoryState &state, emb_effect_descriptor *descriptor, emb_effect_descriptor *root);
// Frees every record. With a library its snapshots' spare records are
// released into it; without one the library is being discarded.
void ClearEditRecords(HistoryState &state, emb_effect_library *library);
// False when a spare record could not be had (the node then holds what was
// taken, and FreeSnapshotNode releases it).
bool CaptureBaseSnapshot(emb_effect_descriptor *descriptor, HistorySnapshotNode *node);
void RestoreBaseSnapshot(HistoryState &state, const HistorySnapshotNode &node);
void FreeSnapshotNode(HistorySnapshotNode *node, emb_effect_library *library);
bool AddToBaseSnapshot(HistoryState &state, emb_effect_descriptor *added, emb_effect_descriptor *root_effect);
bool RemoveFromBaseSnapshot(HistoryState &state, emb_effect_descriptor *descriptor, uint64_t root_record_id);
void ReorderChildren(emb_effect_descriptor *parent, const emb_effect_descriptor *const *order, uint32_t count);

// --- History entries.
HistoryEntry MakeValueEntry(emb_effect_descriptor *descriptor);
HistoryEntry MakeGraphEntry(emb_effect_descriptor *descriptor);
void AppendSnapshotValue(const emb_effect_descriptor *descriptor, HistoryEntry *entry, const char *key);
// Node lines of graph `index` of the descriptor's main (or transform) set;
// kind 1 entries name that graph so that replay clears it first.
void AppendSnapshotGraph(const emb_effect_descriptor *descriptor, HistoryEntry *entry, uint32_t index, bool transform);
uint64_t HashDescriptorState(const emb_effect_descriptor *descriptor);
// Appends the entry to the effect's history and returns its index, or the
// current index when the step changed nothing.
int32_t AddHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, HistoryEntry entry, bool skip_hash = false);
void RecordInitialRevision(HistoryState &state, emb_effect_descriptor *effect);
void EnsureInitialRevisions(HistoryState &state, emb_effect_library *library);
void ResetEffectHistory(HistoryState &state, emb_effect_descriptor *effect);
// After a save: every effect's saved revision becomes its revision.
void MarkAllSaved(HistoryState &state, emb_effect_library *library);
// True when the effect has steps since its last save.
bool HasUnsavedSteps(HistoryState &state, const emb_effect_descriptor *effect);

// --- The pending entry: one step built from several values.
void BeginPendingEntry(HistoryState &state, emb_effect_descriptor *descriptor);
void AppendPendingValue(HistoryState &state, emb_effect_descriptor *descriptor, const char *key);
void AppendPendingGraph(HistoryState &state, emb_effect_descriptor *descriptor, uint32_t index, bool transform);
void MarkPendingPathChanged(HistoryState &state);
// Records the pending entry, labelled by the formatted text; a pending entry
// with no lines and no path change records nothing. Gives the entry's index,
// or -1 when nothing was recorded.
int32_t CommitPendingHistoryEntry(HistoryState &state, emb_effect_descriptor *descriptor, const char *format, ...);

// --- Recording changes. Each recorder adds one entry to the history of the
// current effect (or, without one, of the item's root effect) and gives the
// index of the entry, or the current index when the step changed nothing, or
// -1 when there is no effect to record into.
const char *KindWord(const emb_effect_descriptor *descriptor);
// "Name (kind word): ", empty for a folder.
std::string DescriptionPrefix(const emb_effect_descriptor *descriptor);
std::string DescribeValueChange(const emb_effect_descriptor *descriptor, const char *key, const char *label,
                                const char *value_text);
std::string DescribeGraphEdit(const emb_effect_descriptor *descriptor, const GraphEditEvent &event);
std::string DescribeSettingChange(const emb_effect_descriptor *descriptor, const emb_graph *graph, const char *key,
                                  const char *label, const char *value_text);
// The current effect when it is still live, else null (and it is dropped).
emb_effect_descriptor *HistoryTargetEffect(HistoryState &state, emb_effect_descriptor *descriptor);

// Path selector -1: the morph path while it is being edited, else the main.
int32_t RecordPropertyChange(HistoryState &state, emb_effect_descriptor *descriptor, const char *key, const char *label,
                             const char *value_text, int32_t path_selector);
int32_t RecordPropertyChangeIn(HistoryState &state, emb_effect_descriptor *effect, emb_effect_descriptor *descriptor,
                               const char *key, const char *label, const char *value_text);
// Finishes an entry made with MakeValueEntry and AppendSnapshotValue.
int32_t RecordPreparedChange(HistoryState &state, emb_effect_descriptor *descriptor, HistoryEntry entry,
                             const char *what, const char *format, ...);
// Finishes an entry made with MakeGraphEntry and AppendSnapshotGraph.
int32_t RecordLabelledEntry(HistoryState &state, HistoryEntry entry, const char *text);
int32_t RecordGraphEdit(HistoryState &state, emb_effect_descriptor *descriptor, const GraphEditEvent &event);
// A setting of one of the descriptor's graphs (oscillator, easing).
int32_t RecordOscillatorChange(HistoryState &state, emb_effect_descriptor *descriptor, const emb_graph *graph,
                               const char *key, const char *label, const char *value_text);
int32_t RecordColorGraphsChange(HistoryState &state, emb_effect_descriptor *descriptor, const char *text,
                                bool recapture);
int32_t RecordHueAdjustment(HistoryState &state, emb_effect_descriptor *effect, float hue, float saturation);
int32_t RecordMoved(HistoryState &state, emb_effect_descriptor *descriptor);
int32_t RecordForcesChange(HistoryState &state, emb_effect_descriptor *emitter, const char *text, bool with_noise,
                           const char *extra);
// The noise section's value and graph lines.
void AppendNoiseSettings(const emb_effect_descriptor *descriptor, std::string *out);
int32_t RecordPathChanges(HistoryState &state, emb_effect_descriptor *descriptor, emb_emitter_path *path);
// Records the path when the path tools counted changes since the count last
// recorded, and brings that count up to date.
int32_t RecordPathChangesIfChanged(HistoryState &state, emb_effect_descriptor *descriptor, emb_emitter_path *path,
                                   int32_t changes, int32_t *recorded);
int32_t RecordPathHandleChange(HistoryState &state, emb_effect_descriptor *descriptor, emb_emitter_path *path);
// The history's recorder of graph edits for the Properties window's hook.
void RecordGraphEditForEditor(Editor *editor, emb_effect_descriptor *owner, const GraphEditEvent &event);

// --- Colour base, hue and names.
// Copies the live colour graphs of every emitter of the tree into its
// record's colour base; the hue starts again from 0.
void CaptureColorBase(HistoryState &state, emb_effect_descriptor *descriptor);
void FreeColourBase(EditRecord *record);
// Recomputes the live colour graphs of the visible emitters of a tree from
// their colour base: channels scaled by the factor (at most 1), hue shifted
// by `hue` degrees.
void ApplyHueSaturation(HistoryState &state, emb_effect_descriptor *descriptor, float hue, float factor);
// A hue in degrees shifted by `hue`; 360 is subtracted only above 360.
float ShiftHue(float base, float hue);
void RgbToHsv(const float rgb[3], float hsv[3]);
void HsvToRgb(const float hsv[3], float rgb[3]);
void ApplyHueSaturationToGraphs(const EditRecord &record, emb_graph_set *set, float hue, float factor);
// A name that no visible sibling uses (ignoring case): the name without its
// last ".part", then that base numbered ".1", ".2", ...
emb_str64 *MakeUniqueName(emb_str64 *out, const emb_effect_descriptor *const *siblings, uint32_t count,
                          const emb_str64 &name);

// --- Property paste and playing chains.
void CopyEmitterProperties(HistoryState &state, emb_effect_descriptor *selected);
void ClearCopiedProperties(HistoryState &state);
// Copies the spawn, emitter or ribbon settings and the loop length of the
// copy source onto the target as one step; false (nothing recorded) when
// either is not a live descriptor.
bool PasteEmitterProperties(HistoryState &state, emb_effect_descriptor *target);
inline constexpr uint32_t kEnabledFlag = 0x4000;
// The enabled flag on every ancestor of the item (by its record's links) and
// on the item and all its descendants.
void MarkAncestorsPlaying(HistoryState &state, emb_effect_descriptor *descriptor);
void MarkSubtreePlaying(emb_effect_descriptor *descriptor);

// --- Undo and redo.
// Makes entry `index` of the effect's history current by rebuilding the
// effect; false (nothing changed) when the effect has no such entry.
bool RestoreHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, int32_t index);
bool Undo(HistoryState &state, emb_effect_descriptor *effect);
bool Redo(HistoryState &state, emb_effect_descriptor *effect);

}  // namespace emb_editor
