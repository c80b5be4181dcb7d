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
// Main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emberloom.h"

namespace emb_editor {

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

struct HistoryEntry {
  int32_t graph_index = -1;        // position of the edited graph in its set; -1 none
  uint32_t graph_type = 0;         // emb_graph_type of the edited graph; 101 none
  bool transform_graph = false;    // the graph is in the transform set
  emb_effect_descriptor *descriptor = nullptr;
  std::string snapshot;            // text lines, each ended by '\n'
  uint32_t kind = kEntryPropertyValues;
  std::vector<emb_effect_descriptor *> order;  // children order (kind 5)
  uint32_t index = 0;
  std::string description;         // History window label, ends with "###"
  std::string second_text;         // the initial revision keeps the display path here
  float hue = 0, saturation = 1;
  uint64_t state_hash = 0;
  bool is_current = false;
  bool recapture_colour_base = false;  // replaying it captures the colour base again
};

struct EditRecord {
  uint64_t id = 0;
  HistorySnapshotNode base;                 // base snapshot of the item's tree
  std::vector<HistoryEntry> history;        // only effects hold entries
  emb_effect_descriptor *root = nullptr;    // topmost effect of the item
  emb_effect_descriptor *parent = nullptr;  // null for top-level items
  std::string display_path;                 // names joined by " > "
  int32_t current_index = -1;
  uint32_t graph_type = kNoGraphType;
  uint32_t last_graph_type = kNoGraphType;
  float hue = 0, saturation = 1;
  uint8_t insights_stale = 1;
  uint8_t tree_closing = 1;
  uint8_t tree_open_request = 0;
  // Colour base: copies of an emitter's red, green and blue graphs from which
  // the hue shift computes the live ones.
  emb_graph colour_base[3] = {};
  bool colour_base_ready = false;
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
// upload of the library's data and the restart of the preview stage.
struct HistoryRefresh {
  virtual ~HistoryRefresh() = default;
  virtual void UploadLibrary(emb_effect_library *library) = 0;
  virtual void RestartPreview(emb_effect_descriptor *effect) = 0;
};

// The history state the editor object holds.
struct HistoryState {
  EditRecordMap records;
  uint64_t next_id = 1;  // never reset, never reused within a run
  emb_effect_descriptor *selected = nullptr;
  HistoryRefresh *refresh = nullptr;
  uint8_t restore_deleted_request = 0;
};

// --- Edit records and base snapshots.
EditRecord *EnsureEditRecord(HistoryState &state, emb_effect_descriptor *descriptor, bool store_name);
EditRecord *FindEditRecord(HistoryState &state, const emb_effect_descriptor *descriptor);
void IndexLibraryForEditing(HistoryState &state, emb_effect_library *library);
void IndexDescriptorChildren(HistoryState &state, emb_effect_descriptor *descriptor,
                             emb_effect_descriptor *root);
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
void AppendSnapshotGraph(const emb_effect_descriptor *descriptor, HistoryEntry *entry, uint32_t index,
                         bool transform);
uint64_t HashDescriptorState(const emb_effect_descriptor *descriptor);
// Appends the entry to the effect's history and returns its index, or the
// current index when the step changed nothing.
int32_t AddHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, HistoryEntry entry,
                        bool skip_hash = false);
void RecordInitialRevision(HistoryState &state, emb_effect_descriptor *effect);
void EnsureInitialRevisions(HistoryState &state, emb_effect_library *library);
void ResetEffectHistory(HistoryState &state, emb_effect_descriptor *effect);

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
// A name that no visible sibling uses (ignoring case): the name without its
// last ".part", then that base numbered ".1", ".2", ...
emb_str64 *MakeUniqueName(emb_str64 *out, const emb_effect_descriptor *const *siblings, uint32_t count,
                          const emb_str64 &name);

// --- Undo and redo.
// Makes entry `index` of the effect's history current by rebuilding the
// effect; false (nothing changed) when the effect has no such entry.
bool RestoreHistoryEntry(HistoryState &state, emb_effect_descriptor *effect, int32_t index);
bool Undo(HistoryState &state, emb_effect_descriptor *effect);
bool Redo(HistoryState &state, emb_effect_descriptor *effect);

}  // namespace emb_editor
