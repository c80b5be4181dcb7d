// The path tools of the editor: the node selection, gizmo pivot and tool
// settings shared by every path tool (PathEditState), the per-path undo
// history of control-node snapshots (PathHistory), the gizmo drag state
// (GizmoState), and the operations on an emitter's path: undo and redo, node
// operations of the context menu, the generators and presets, the shaping
// tools, the free-draw stroke end, and export and import as source text.
//
// Everything works on a PathTools object, which holds the state and a
// PathContext: what the tools read of the rest of the editor (the selected
// emitter, its paths and edit-record bytes, whether the preview runs the
// effect and where). The editor fills the context each frame; tests fill it
// by hand. Where the tools must reach beyond the path (the edit refresh of
// the preview, the effect history of a path offset) the context names a hook.
//
// Control-node indices are in path order. The built arrays of a path (its
// sampling points: node + offset, reversed when the path's reverse flag is
// set) are read through BuiltPath; control index i stands at built index
// count - 1 - i on a reversed path.
//
// Main thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emberloom.h"

namespace emb_editor {

inline constexpr uint32_t kPathReverseDirection = 0x10;

// One snapshot of a path's control nodes; owns its storage (runtime allocator).
struct PathSnapshot {
  emb_vector<emb_path_node> nodes;
};

// Undo history of one path: snapshots, the current position and the position
// last written into the effect's history (-1 none).
struct PathHistory {
  emb_vector<PathSnapshot> snapshots{};
  int32_t current = 0;
  int32_t recorded = -1;
};
// Frees every snapshot and the list; the history is empty again.
void FreePathHistory(PathHistory *history);

// What the path tools keep of a particle or ribbon emitter's edit record: the
// histories of its main (0) and morph (1) path and three bytes of the tools.
// A copy owns copies of the snapshots, so the record can live in an edit
// record that is copied into its map.
struct PathEditRecord {
  PathHistory histories[2];
  uint8_t transform_gizmo_on = 0;  // the Transform tool is open with a selection
  uint8_t tool_preview_on = 0;  // the Spiral, Bend or Wave tool is open
  uint8_t panel_open = 0;  // the path editing panel is shown
  PathEditRecord() = default;
  ~PathEditRecord();
  PathEditRecord(const PathEditRecord &other);
  PathEditRecord &operator=(const PathEditRecord &other);
};

// A path that a generator previews, and the start positions of a gizmo drag:
// path space, one entry per node. Grows with the path.
struct PathToolPreview {
  std::vector<float> x, y, z;
  uint32_t node_count = 0;
  void Resize(uint32_t n);
};

// Node positions as drawn, one per control node in path order.
struct DisplayedPathNodes {
  std::vector<float> x, y, z;
  uint32_t count = 0;
  void Resize(uint32_t n);
};

// Easing kinds of the generators.
enum PathEasing : int32_t {
  kEaseConstant = 0,
  kEaseInCubic = 4,
  kEaseOutCubic = 5,
  kEaseInOutCubic = 6,
  kEaseLinear = 16,
  kEaseSmoothStep = 17,
  kEaseOutInCubic = 18,
};

enum PathTransformMode : int32_t { kPathTranslate = 0, kPathRotate = 1, kPathScale = 2 };
enum PathExportFormat : int32_t {
  kExportC = 0,
  kExportCpp = 1,
  kExportCSharp = 2,
  kExportRust = 3,
  kExportPython = 4,
  kExportJson = 5,
};

struct PathEditState {
  int32_t range_start = 0, range_end = 0;  // inclusive; -1, -1 no selection
  int32_t hovered_node = -1;
  int32_t context_node = -1;
  int32_t shift_anchor = -1;
  int32_t active_node = -1;
  int32_t pivot_node = -1;
  uint8_t node_pressed = 0;
  uint8_t selection_changed = 1;
  emb_vec3 pivot_world{0, 0, 0};
  emb_vec3 pivot_local{0, 0, 0};

  int32_t transform_mode = kPathTranslate;
  int32_t translation_type = 0;  // 0 "Weighted", 1 "Chain"
  int32_t rotation_type = 0;  // 0 "Whole Path", 1 "Weighted", 2 "Split"
  int32_t scale_type = 0;  // 0 "Whole Path", 1 "Weighted"
  int32_t influence = 4;
  emb_vec3 transform{0, 0, 0};
  emb_vec3 last_applied{0, 0, 0};
  float uniform_scale = 0, last_uniform_scale = 0;
  int32_t selection_memo = -1;
  uint8_t chain_snapshot_taken = 0;

  int32_t open_tool = -1;
  uint8_t free_draw_active = 0;

  // Spiral.
  float spiral_revolutions = 12.566371f;
  float spiral_start_radius = 2, spiral_end_radius = 2;
  float spiral_offset_x = 0, spiral_offset_y = 0;
  float spiral_height = 8;
  int32_t spiral_easing = kEaseConstant;
  uint8_t spiral_orientate = 0;
  uint8_t spiral_spherical = 0;
  // Bend.
  float bend_normal = 0, bend_binormal = 0;
  // Wave.
  float wave_start_frequency = 2, wave_end_frequency = 2;
  int32_t wave_frequency_easing = kEaseConstant;
  float wave_start_amplitude = 0.5f, wave_end_amplitude = 0.5f;
  int32_t wave_amplitude_easing = kEaseConstant;
  float wave_zigzag = 0;
  // Presets.
  int32_t preset_node_count = 32;
  // Shaping tools.
  int32_t node_count_setting = 16;
  int32_t relax_iterations = 4;
  float relax_strength = 0.5f;
  int32_t free_draw_plane = 0;  // 0 XZ, 1 XY, 2 YZ
  float free_draw_distance = 0.4f;
  uint8_t drawing = 0;
  uint32_t stroke_recorded = 0;

  PathToolPreview preview;
  DisplayedPathNodes displayed;  // of the current path
  DisplayedPathNodes displayed_other;  // of its other path

  int32_t export_format = kExportC;
  std::string export_text, import_text, import_error;
  uint8_t import_succeeded = 0;
  int32_t export_history_position = 0;
  std::vector<emb_path_node> clipboard;
};

// Drag state of the emitter handle and the path gizmo. Handles: 3, 4, 5 the
// X, Y, Z axes (or rings), 6 none.
struct GizmoState {
  int32_t handle_hovered = 6, handle_active = 6;
  uint8_t handle_dragging = 0;
  emb_vec3 handle_drag_start{0, 0, 0};
  emb_vec3 handle_start_value{0, 0, 0};
  float handle_start_projection = 0;

  int32_t path_hovered = 6, path_active = 6;
  uint8_t path_dragging = 0;
  emb_vec3 path_drag_centre{0, 0, 0};
  float path_start = 0;  // projection or angle at the press
  float path_last_angle = 0;
  float path_accumulated = 0;
  emb_vec3 rotation_axis{0, 0, 1};

  emb_vec3 binormal{1, 0, 0}, normal{0, 1, 0}, tangent{0, 0, 1};
};

// What the path tools read of the rest of the editor.
struct PathContext {
  // The selected particle emitter, else the selected ribbon emitter (null:
  // none), its edit record's path part (null: it has none) and its two paths.
  emb_effect_descriptor *emitter = nullptr;
  bool ribbon = false;
  PathEditRecord *record = nullptr;
  emb_emitter_path *main_path = nullptr;
  emb_emitter_path *morph_path = nullptr;
  int32_t path_edit_mode = 0;  // 0 off, 1 main path, 2 morph path
  // The preview stage runs effects, the current effect is live and an
  // emitter or ribbon is selected: only then does the effect position count.
  bool effect_running = false;
  emb_vec3 effect_position{0, 0, 0};
  // The current effect is live (the emitter handle is dragged only then).
  bool has_current_effect = false;

  // The edit refresh after the nodes changed (the preview restart); the path
  // is rebuilt by the tools before the hook runs. May be null.
  void (*on_path_edited)(void *user, emb_emitter_path *path) = nullptr;
  // Records a changed path offset in the effect's history. May be null.
  void (*on_path_handle_changed)(void *user, emb_emitter_path *path) = nullptr;
  void *user = nullptr;
};

struct PathTools {
  PathEditState state;
  GizmoState gizmo;
  PathContext context;
};

// The built arrays of a path (its sampling points) and their count.
struct BuiltPath {
  float *x = nullptr, *y = nullptr, *z = nullptr;
  int32_t count = 0;
  emb_vec3 At(int32_t i) const { return {x[i], y[i], z[i]}; }
  void Set(int32_t i, emb_vec3 v) const {
    x[i] = v.x;
    y[i] = v.y;
    z[i] = v.z;
  }
};
BuiltPath BuiltOf(const emb_emitter_path *path);
// The built index of control index i.
int32_t BuiltIndex(const emb_emitter_path *path, int32_t i);

// ---------------------------------------------------------------------------
// Editing state and history

// The path the tools work on (by the edit mode: the morph path in mode 2,
// else the main path) and the emitter's other path; null when there is none.
emb_emitter_path *GetCurrentPath(const PathTools &tools);
emb_emitter_path *GetOtherPath(const PathTools &tools);
// 1 when the path is the emitter's morph path, else 0.
int32_t IsMorphPath(const PathContext &context, const emb_emitter_path *path);
// The history of the path in the selected emitter's record, or null.
PathHistory *HistoryOf(PathTools &tools, const emb_emitter_path *path);

// Rebuilds the path's built arrays from its nodes (an empty path gets 4 zero
// nodes) and runs the context's edit hook.
void RefreshEditedPath(PathTools &tools, emb_emitter_path *path);

// Appends a snapshot of the path's nodes; returns the new current position,
// or 0 when no emitter is selected. Snapshots after the current one go.
int32_t PushPathUndo(PathTools &tools, emb_emitter_path *path);
// The path toolbar's first sight of a path: an empty history gets the
// untouched state as snapshot 0, marked as recorded.
void StartPathHistory(PathTools &tools, emb_emitter_path *path);
void UndoPathChange(PathTools &tools, emb_emitter_path *path);
void RedoPathChange(PathTools &tools, emb_emitter_path *path);
bool CanUndoPath(PathTools &tools, const emb_emitter_path *path);
bool CanRedoPath(PathTools &tools, const emb_emitter_path *path);
// Drops a selection or pivot node beyond the node count and zeroes the
// transform values; replaces the pivot when a selection remains.
void ValidatePathSelection(PathTools &tools, emb_emitter_path *path);
// node >= 0: the pivot on that node; -1: the middle of the selected range.
void UpdatePathGizmoPivot(PathTools &tools, emb_emitter_path *path, int32_t node);
// Catmull-Rom tangent (not normalised) at segment `index`, parameter t;
// (0, 1, 0) for an index outside [0, count).
emb_vec3 *PathTangentAt(emb_vec3 *out, const float *x, const float *y, const float *z, int32_t count, int32_t index,
                        float t);

// Ends a free-drawn stroke: pads a short path to 4 nodes, rebuilds it and
// records one undo step for the whole stroke.
void EndFreeDrawStroke(PathTools &tools, emb_emitter_path *path);

// Pastes the node clipboard over the path's nodes (one undo step); false when
// the clipboard holds fewer than 4 nodes.
bool PastePathNodes(PathTools &tools, emb_emitter_path *path);
void CopyPathNodes(PathTools &tools, const emb_emitter_path *path);

// ---------------------------------------------------------------------------
// Node operations (the node context menu). Each rebuilds the path; the
// menu pushes an undo step after those that change nodes.

void SelectAllPathNodes(PathTools &tools, emb_emitter_path *path);
void SetPathOffsetToNode(PathTools &tools, emb_emitter_path *path, int32_t node);
void AlignOtherPathToNode(PathTools &tools, emb_emitter_path *path, int32_t node);
void TrimPathEnd(PathTools &tools, emb_emitter_path *path, int32_t node);
void TrimPathStart(PathTools &tools, emb_emitter_path *path, int32_t node);
void StraightenPathSelection(PathTools &tools, emb_emitter_path *path);
void CurveFitPathSelection(PathTools &tools, emb_emitter_path *path);
void SubdividePathSelection(PathTools &tools, emb_emitter_path *path);
void DecimatePathSelection(PathTools &tools, emb_emitter_path *path);
// Even spacing over the selected range (a range start < end), else all nodes.
void SpacePathNodesEvenly(PathTools &tools, emb_emitter_path *path);

// One item of the node context menu, as the menu draws and runs it.
enum PathNodeMenuItem : int32_t {
  kMenuSelectAll,
  kMenuSetOffset,
  kMenuAlignOther,
  kMenuTrimEnd,
  kMenuTrimStart,
  kMenuStraighten,
  kMenuCurveFit,
  kMenuSubdivide,
  kMenuDecimate,
  kMenuSpaceEvenly,
  kMenuItemCount,
};
// Whether the item is enabled (or, for "Align Other Path To Here", shown).
bool PathNodeMenuItemEnabled(const PathTools &tools, const emb_emitter_path *path, PathNodeMenuItem item);
// The item's label ("Space Selected Nodes Evenly" or "Space All Nodes Evenly"
// by the selection).
const char *PathNodeMenuItemLabel(const PathTools &tools, PathNodeMenuItem item);
// Runs an enabled item on the context node and pushes an undo step when it
// changed nodes; false when the item was disabled.
bool RunPathNodeMenuItem(PathTools &tools, emb_emitter_path *path, PathNodeMenuItem item);

// ---------------------------------------------------------------------------
// Generators and presets

// Eased value from a to b at u (kind 0: a throughout).
float EasePathValue(float a, float b, double u, int32_t kind);
// Recompute the tool's preview when an input changed this frame or the
// selection changed (the flag is cleared); nothing for a range of fewer than
// three nodes. True when a preview was computed.
bool UpdateSpiralPreview(PathTools &tools, emb_emitter_path *path, bool edited);
bool UpdateBendPreview(PathTools &tools, emb_emitter_path *path, bool edited);
bool UpdateWavePreview(PathTools &tools, emb_emitter_path *path, bool edited);
// "Apply": the preview becomes the path's nodes; one undo step. False (and
// nothing changes) when the preview does not match the path's node count.
bool ApplyPathToolPreview(PathTools &tools, emb_emitter_path *path);

inline constexpr int32_t kPathPresetCount = 15;
const char *PathPresetName(int32_t kind);
uint32_t PathPresetNodeCount(int32_t kind);
// Replaces the path's nodes with preset `kind`, or `count` zero nodes for a
// kind outside 0..14. The path is not rebuilt.
void ResetPathToKind(emb_emitter_path *path, uint32_t count, int32_t kind);
// The toolbar's choice of a preset: reset, one undo step, rebuild.
void ChoosePathPreset(PathTools &tools, emb_emitter_path *path, int32_t kind);

// ---------------------------------------------------------------------------
// Shaping tools

// "Path Length": extends at the end (or the start) by the node count
// setting, never past 1024 nodes; one undo step.
void ExtendPath(PathTools &tools, emb_emitter_path *path, bool at_start);
// Closing into a loop. Refused (false, nothing changes) for a path of too
// few nodes, coincident nodes or a computed node count below 2.
bool ClosePathWithExtraNodes(PathTools &tools, emb_emitter_path *path);
bool ClosePathWithExistingNodes(PathTools &tools, emb_emitter_path *path, int32_t node_count);
// "Relax Nodes" apply; one undo step when anything moved.
void RelaxPathNodes(PathTools &tools, emb_emitter_path *path);
// Flatten along axis 3 (x), 4 (y) or 5 (z) at the pivot; one undo step.
void FlattenPathNodes(PathTools &tools, emb_emitter_path *path, int32_t axis);
// The transform panel's per-frame check: a new selection start zeroes the
// typed values.
void UpdateTransformPanelMemo(PathTools &tools);
// "##center_pivot": the pivot at the mean of the selected nodes.
void CenterPathPivot(PathTools &tools, emb_emitter_path *path);
// "Clear Path": undo step, empty path (rebuilt to 4 zero nodes), undo step.
void ClearPath(PathTools &tools, emb_emitter_path *path);
// The label under the free-draw controls.
std::string FreeDrawHint(int32_t plane);

// ---------------------------------------------------------------------------
// Export and import as source text

void ExportPathAsC(PathTools &tools, const emb_emitter_path *path);
void ExportPathAsCpp(PathTools &tools, const emb_emitter_path *path);
void ExportPathAsCSharp(PathTools &tools, const emb_emitter_path *path);
void ExportPathAsRust(PathTools &tools, const emb_emitter_path *path);
void ExportPathAsPython(PathTools &tools, const emb_emitter_path *path);
void ExportPathAsJson(PathTools &tools, const emb_emitter_path *path);
// By the state's export format.
void ExportPath(PathTools &tools, const emb_emitter_path *path);
// The export pop-up's rule: regenerate when the text is empty, the format
// changed this frame or the path's history moved since the last export.
void RefreshPathExport(PathTools &tools, const emb_emitter_path *path, bool format_changed);
// Parses a flat JSON array of floats into nodes; false with the message.
bool ImportPathFromJson(const std::string &text, std::vector<emb_path_node> *nodes, std::string *error);
// Imports the state's import text into the path (one undo step); false with
// the import error text set, the path untouched.
bool ImportPathNodes(PathTools &tools, emb_emitter_path *path);

}  // namespace emb_editor
