// The shared state of the path tools: the current and other path, the
// per-path undo history of node snapshots, the selection check after nodes
// changed under it, the gizmo pivot, the end of a free-drawn stroke and the
// node clipboard.
#include <algorithm>
#include <cmath>

#include "library/paths_internal.h"
#include "paths/paths_internal.h"

namespace emb_editor {

// Storage grows but is not cut back, so x.size() can exceed node_count. After Resize(200) and
// Resize(50) the arrays still hold 200 entries, and those from 50 on are stale; loops must stop at
// node_count. The three arrays are resized together, which is why testing x is enough.
void PathToolPreview::Resize(uint32_t n) {
  if (x.size() < n) {
    x.resize(n);
    y.resize(n);
    z.resize(n);
  }
  node_count = n;
}

// Follows the same grow-only rule as PathToolPreview::Resize; count is the valid length.
void DisplayedPathNodes::Resize(uint32_t n) {
  if (x.size() < n) {
    x.resize(n);
    y.resize(n);
    z.resize(n);
  }
  count = n;
}

// The node lists inside the snapshots are released by hand before the list that holds them. The
// reset leaves the state PushPathUndo expects of an empty history, whose first snapshot lands at
// index 0.
void FreePathHistory(PathHistory *history) {
  for (PathSnapshot &s : history->snapshots) s.nodes.free();
  history->snapshots.free();
  history->current = 0;
  history->recorded = -1;
}

PathEditRecord::~PathEditRecord() {
  FreePathHistory(&histories[0]);
  FreePathHistory(&histories[1]);
}

namespace {

// `to` becomes a copy of `from` with snapshots of its own; when memory runs
// out it keeps the snapshots copied so far, its position within them.
void CopyHistory(PathHistory *to, const PathHistory &from) {
  // Frees the target before reading the source, so the two must be different objects; operator=
  // checks that.
  FreePathHistory(to);
  for (const PathSnapshot &s : from.snapshots) {
    PathSnapshot copy{};
    if (!copy.nodes.assign(s.nodes)) break;
    if (!to->snapshots.push_back(copy)) {
      // The failed push left this copy outside the list, where FreePathHistory would not find it.
      copy.nodes.free();
      break;
    }
  }
  const int32_t kept = static_cast<int32_t>(to->snapshots.size);
  // With 10 source snapshots at position 7 and memory for 4, kept is 4, current becomes 3, and a
  // recorded index of 7 becomes -1. With nothing kept, current is 0.
  to->current = std::min(from.current, std::max(kept - 1, 0));
  to->recorded = from.recorded < kept ? from.recorded : -1;
}

}  // namespace

// The assignment frees the target histories first, so the members have to start out as empty
// histories.
PathEditRecord::PathEditRecord(const PathEditRecord &other) { *this = other; }

PathEditRecord &PathEditRecord::operator=(const PathEditRecord &other) {
  if (this == &other) return *this;
  CopyHistory(&histories[0], other.histories[0]);
  CopyHistory(&histories[1], other.histories[1]);
  transform_gizmo_on = other.transform_gizmo_on;
  tool_preview_on = other.tool_preview_on;
  panel_open = other.panel_open;
  return *this;
}

// ---------------------------------------------------------------------------
// Helpers shared by the tools

BuiltPath BuiltOf(const emb_emitter_path *path) {
  // A missing path or coordinate stream gives a count of 0. The count is the smaller of node_count
  // and the built points, so an index below it is valid in both.
  BuiltPath b;
  if (!path) return b;
  b.x = path->point_streams[0];
  b.y = path->point_streams[1];
  b.z = path->point_streams[2];
  const int32_t points = static_cast<int32_t>(path->points.count);
  b.count = (b.x && b.y && b.z) ? std::min(path->node_count, points) : 0;
  if (b.count < 0) b.count = 0;
  return b;
}

int32_t BuiltIndex(const emb_emitter_path *path, int32_t i) {
  // In a reversed path of 5 nodes, node 1 maps to built index 3 and 3 maps back to 1, so the same
  // call converts both ways. The index is not range-checked here.
  return (path->flags & kPathReverseDirection) ? path->node_count - 1 - i : i;
}

bool ReplaceNodes(emb_emitter_path *path, const std::vector<emb_path_node> &nodes) {
  // Reserving first means that a failure leaves the nodes untouched. Nothing is rebuilt here;
  // callers follow up with RefreshEditedPath.
  if (!path->nodes.reserve(static_cast<uint32_t>(nodes.size()))) return false;
  path->nodes.resize(static_cast<uint32_t>(nodes.size()));
  std::copy(nodes.begin(), nodes.end(), path->nodes.data);
  return true;
}

std::vector<emb_path_node> CopyNodes(const emb_emitter_path *path) {
  return std::vector<emb_path_node>(path->nodes.begin(), path->nodes.end());
}

void WriteBackBuiltPositions(emb_emitter_path *path) {
  const BuiltPath b = BuiltOf(path);
  const int32_t n = std::min(b.count, NodeListSize(path));
  const emb_vec3 offset = PathOffset(path);
  // Built points include the path offset and may run in reverse, so both are undone before the
  // position goes back into the node list.
  for (int32_t i = 0; i < n; ++i) SetNode(path, i, Sub(b.At(BuiltIndex(path, i)), offset));
}

// Rodrigues' rotation: axis must have unit length and theta is in radians. Turning (1,0,0) by a
// quarter about (0,0,1) gives cosine 0 and sine 1, leaving the cross product (0,1,0).
emb_vec3 RotateAboutAxis(emb_vec3 v, emb_vec3 axis, float theta) {
  const float c = std::cos(theta), s = std::sin(theta);
  return Add(Add(Scale(v, c), Scale(Cross(axis, v), s)), Scale(axis, Dot(axis, v) * (1.0f - c)));
}

emb_vec3 TurnOnto(emb_vec3 v, emb_vec3 from, emb_vec3 to) {
  // A turn between directions: the tangents come in nearly unit (the fast
  // reciprocal square root is off by up to 0.2 %), and an unnormalised pair
  // would shrink the turned nodes by that much.
  from = UnitOrKeep(from);
  to = UnitOrKeep(to);
  const emb_vec3 c = Cross(from, to);
  const float s = Length(c);
  // For unit directions this length is the sine of the angle. Parallel and opposite directions
  // give no usable axis, so v comes back unchanged and the division below is avoided.
  if (s <= 1e-8f) return v;
  const emb_vec3 axis = Scale(c, 1.0f / s);
  const float cosine = Dot(from, to);
  return Add(Add(Scale(v, cosine), Scale(Cross(axis, v), s)), Scale(axis, Dot(axis, v) * (1.0f - cosine)));
}

emb_vec3 UnitOrKeep(emb_vec3 v) {
  const float len = Length(v);
  // A vector of almost no length has no direction; it is returned as it is instead of being
  // divided by nearly zero.
  return len > 1e-8f ? Scale(v, 1.0f / len) : v;
}

void SelectionBuiltRange(const PathTools &tools, const emb_emitter_path *path, int32_t *lo, int32_t *hi) {
  // Reversal swaps the ends: nodes 1 to 3 of 10 map to 8 and 6, so the results are sorted before
  // they are returned.
  const int32_t a = BuiltIndex(path, tools.state.range_start), b = BuiltIndex(path, tools.state.range_end);
  *lo = std::min(a, b);
  *hi = std::max(a, b);
}

emb_vec3 WorldPivot(const PathContext &context, emb_vec3 local) {
  return context.effect_running ? Add(local, context.effect_position) : local;
}

// ---------------------------------------------------------------------------
// Paths and histories

emb_emitter_path *GetCurrentPath(const PathTools &tools) {
  // Mode 2 edits the morph path and other values the main path. GetOtherPath is the exact
  // complement; both may return null.
  return tools.context.path_edit_mode == 2 ? tools.context.morph_path : tools.context.main_path;
}

emb_emitter_path *GetOtherPath(const PathTools &tools) {
  return tools.context.path_edit_mode == 2 ? tools.context.main_path : tools.context.morph_path;
}

int32_t IsMorphPath(const PathContext &context, const emb_emitter_path *path) {
  // The result doubles as the index into PathEditRecord::histories: 1 for the morph path, 0
  // otherwise.
  return path && path == context.morph_path ? 1 : 0;
}

PathHistory *HistoryOf(PathTools &tools, const emb_emitter_path *path) {
  if (!tools.context.emitter || !tools.context.record || !path) return nullptr;
  return &tools.context.record->histories[IsMorphPath(tools.context, path)];
}

void RefreshEditedPath(PathTools &tools, emb_emitter_path *path) {
  if (!path) return;
  // Built points are renewed before the callback, so its receiver sees the edited shape.
  emb__build_path_nodes(path);
  if (tools.context.on_path_edited) tools.context.on_path_edited(tools.context.user, path);
}

namespace {

// The path's nodes become a copy of the snapshot's; false (nothing changed)
// when memory runs out.
bool RestoreSnapshot(PathTools &tools, emb_emitter_path *path, const PathSnapshot &snapshot) {
  // The snapshot is copied, not moved, because undo and redo may come back to it.
  if (!path->nodes.reserve(snapshot.nodes.size)) return false;
  path->nodes.resize(snapshot.nodes.size);
  std::copy(snapshot.nodes.begin(), snapshot.nodes.end(), path->nodes.data);
  RefreshEditedPath(tools, path);
  // Must follow the refresh: the check reads node_count and the pivot reads the built points.
  ValidatePathSelection(tools, path);
  return true;
}

// The entered values and the last applied ones are cleared together so that no difference between
// them is left over.
void ZeroTransformValues(PathEditState &s) {
  s.transform = V3(0, 0, 0);
  s.last_applied = V3(0, 0, 0);
  s.uniform_scale = 0;
  s.last_uniform_scale = 0;
  s.chain_snapshot_taken = 0;
}

}  // namespace

// Call this after a change: snapshots[current] holds the state the path is in now. With 5
// snapshots and current at 2, snapshots 3 and 4 are dropped and the new one becomes index 3.
int32_t PushPathUndo(PathTools &tools, emb_emitter_path *path) {
  PathHistory *h = HistoryOf(tools, path);
  if (!h) return 0;
  // The recorded snapshot lies in the redo part that is about to be dropped, so its index would
  // point at something else.
  if (h->recorded > h->current) h->recorded = -1;
  emb_vector<PathSnapshot> &list = h->snapshots;
  // The node lists go before the size is cut, since nothing reaches them afterwards.
  for (uint32_t i = static_cast<uint32_t>(h->current) + 1; i < list.size; ++i) list[i].nodes.free();
  if (list.data && !list.empty()) list.size = std::min<uint32_t>(list.size, static_cast<uint32_t>(h->current) + 1);

  PathSnapshot empty{};
  PathSnapshot *added = list.push_back(empty);
  if (!added) return h->current;
  if (!added->nodes.assign(path->nodes)) {
    // Takes the blank snapshot out again, so undo cannot restore an empty path by mistake. The
    // redo part is already gone at this point.
    list.pop_back();
    return h->current;
  }
  h->current = static_cast<int32_t>(list.size) - 1;
  return h->current;
}

bool CanUndoPath(PathTools &tools, const emb_emitter_path *path) {
  const PathHistory *h = HistoryOf(tools, path);
  return h && h->current > 0;
}

bool CanRedoPath(PathTools &tools, const emb_emitter_path *path) {
  const PathHistory *h = HistoryOf(tools, path);
  return h && h->current < static_cast<int32_t>(h->snapshots.size) - 1;
}

void UndoPathChange(PathTools &tools, emb_emitter_path *path) {
  PathHistory *h = HistoryOf(tools, path);
  if (!h || h->current <= 0 || h->current > static_cast<int32_t>(h->snapshots.size)) return;
  // The position moves only when the restore succeeded, keeping current and the path's nodes in
  // step.
  if (RestoreSnapshot(tools, path, h->snapshots[static_cast<uint32_t>(h->current - 1)])) h->current -= 1;
}

void RedoPathChange(PathTools &tools, emb_emitter_path *path) {
  PathHistory *h = HistoryOf(tools, path);
  // The signed cast matters for an empty history: size - 1 is then -1 and the function returns.
  if (!h || h->current >= static_cast<int32_t>(h->snapshots.size) - 1) return;
  if (RestoreSnapshot(tools, path, h->snapshots[static_cast<uint32_t>(h->current + 1)])) h->current += 1;
}

void StartPathHistory(PathTools &tools, emb_emitter_path *path) {
  PathHistory *h = HistoryOf(tools, path);
  if (!h || !h->snapshots.empty()) return;
  // Stores the state before the first edit; without it the first undo would have nothing to go
  // back to.
  PushPathUndo(tools, path);
  h->recorded = h->current;
}

void ValidatePathSelection(PathTools &tools, emb_emitter_path *path) {
  if (!path) return;
  PathEditState &s = tools.state;
  const int32_t n = path->node_count;
  // Losing one end drops the whole range: with 6 nodes left, a selection of 3 to 8 becomes -1 to
  // -1.
  if (s.range_start >= n || s.range_end >= n) s.range_start = s.range_end = -1;
  if (s.pivot_node >= n) s.pivot_node = s.active_node = -1;
  ZeroTransformValues(s);
  if (s.range_start >= 0 && s.range_end >= 0) UpdatePathGizmoPivot(tools, path, s.pivot_node);
}

void UpdatePathGizmoPivot(PathTools &tools, emb_emitter_path *path, int32_t node) {
  PathEditState &s = tools.state;
  s.pivot_node = node;
  if (!path) return;
  const BuiltPath b = BuiltOf(path);
  const int32_t n = b.count;
  if (node >= 0 && node < n) {
    s.pivot_local = b.At(BuiltIndex(path, node));
  } else {
    // Without a valid pivot node, the middle of the range is used. Range 2 to 6 gives i = 4 and t
    // = 0; range 2 to 5 gives i = 3 and t = 0.5. An empty selection gives -1 and falls back to
    // (0,1,0) below.
    int32_t i = (s.range_start + s.range_end) / 2;
    const float t = static_cast<float>((s.range_end - s.range_start) % 2) * 0.5f;
    if (i >= 0 && i < n) i = BuiltIndex(path, i);
    if (i < 0 || i >= n) {
      s.pivot_local = V3(0, 1, 0);
    } else {
      // Neighbours are clamped to the path, so the end nodes are repeated as control points.
      const int32_t i0 = std::max(i - 1, 0), i2 = std::min(i + 1, n - 1), i3 = std::min(i + 2, n - 1);
      s.pivot_local = emb__catmull_rom_point(b.At(i0), b.At(i), b.At(i2), b.At(i3), t);
    }
  }
  s.pivot_world = WorldPivot(tools.context, s.pivot_local);
}

emb_vec3 *PathTangentAt(emb_vec3 *out, const float *x, const float *y, const float *z, int32_t count, int32_t index,
                        float t) {
  // An index outside the path yields the up direction, so callers get a usable vector even for an
  // empty path.
  if (index < 0 || index >= count) {
    *out = V3(0, 1, 0);
    return out;
  }
  const int32_t i[4] = {std::max(index - 1, 0), index, std::min(index + 1, count - 1), std::min(index + 2, count - 1)};
  emb_vec3 p[4];
  for (int k = 0; k < 4; ++k) p[k] = V3(x[i[k]], y[i[k]], z[i[k]]);
  *out = emb__catmull_rom_tangent(p[0], p[1], p[2], p[3], t);
  return out;
}

// ---------------------------------------------------------------------------
// Free-draw stroke end and the node clipboard

void EndFreeDrawStroke(PathTools &tools, emb_emitter_path *path) {
  PathEditState &s = tools.state;
  s.drawing = 0;
  // With stroke_recorded at 0 no undo step is added, though the drawing state has already ended.
  if (!path || s.stroke_recorded == 0) return;
  if (path->nodes.size == 0) {
    path->node_count = 0;
    PushPathUndo(tools, path);
  } else {
    while (path->nodes.size < 4) {
      // Copied by value because push_back may move the storage back() refers to. A single drawn
      // node ends up as four equal ones.
      const emb_path_node last = path->nodes.back();
      if (!path->nodes.push_back(last)) break;
    }
    path->node_count = static_cast<int32_t>(path->nodes.size);
    RefreshEditedPath(tools, path);
    PushPathUndo(tools, path);
  }
  s.stroke_recorded = 0;
}

void CopyPathNodes(PathTools &tools, const emb_emitter_path *path) {
  if (!path) return;
  tools.state.clipboard = CopyNodes(path);
}

bool PastePathNodes(PathTools &tools, emb_emitter_path *path) {
  // Four nodes is also the minimum the trim functions and EndFreeDrawStroke keep.
  if (!path || tools.state.clipboard.size() < 4) return false;
  if (!ReplaceNodes(path, tools.state.clipboard)) return false;
  path->node_count_2 = path->nodes.size;
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  // The old range indexed the replaced nodes and has no meaning for the pasted ones.
  tools.state.range_start = tools.state.range_end = -1;
  tools.state.selection_changed = 1;
  return true;
}

}  // namespace emb_editor
