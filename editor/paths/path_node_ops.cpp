// The node context menu of the preview: select all, path offset and morph
// alignment, trimming, straightening, curve fitting, subdivision, decimation
// and even spacing of the selected range.
#include <algorithm>

#include "library/paths_internal.h"
#include "paths/paths_internal.h"

namespace emb_editor {

namespace {

// The selection guard of straighten, curve fit and decimate: a range of at
// least three nodes inside the node list.
bool WideSelection(const PathEditState &s, const emb_emitter_path *path) {
  // A difference of 2, such as 3 to 5, leaves one inner node to work on. The test also proves that
  // the range is in ascending order.
  return path && s.range_start >= 0 && s.range_end >= 0 && s.range_end - s.range_start >= 2 &&
         s.range_end < NodeListSize(path);
}

emb_vec3 BuiltNode(const emb_emitter_path *path, int32_t i) { return BuiltOf(path).At(BuiltIndex(path, i)); }

bool HasBuiltNode(const emb_emitter_path *path, int32_t i) {
  // Checks the node count and the built count, because BuiltIndex mirrors with the former while
  // BuiltNode reads the built streams.
  return path && i >= 0 && i < path->node_count && i < BuiltOf(path).count;
}

void ShiftOffset(emb_emitter_path *path, emb_vec3 by) {
  // Changes the offset alone; the built points keep the old one until RefreshEditedPath runs.
  path->handle_x += by.x;
  path->handle_y += by.y;
  path->handle_z += by.z;
}

void RecordHandle(PathTools &tools, emb_emitter_path *path) {
  // Offset changes are reported through this callback, since path snapshots hold nodes and not the
  // handle.
  if (tools.context.emitter && tools.context.on_path_handle_changed)
    tools.context.on_path_handle_changed(tools.context.user, path);
}

}  // namespace

void SelectAllPathNodes(PathTools &tools, emb_emitter_path *path) {
  if (!path || path->node_count <= 0) return;
  tools.state.range_start = 0;
  tools.state.range_end = path->node_count - 1;
  tools.state.selection_changed = 1;
}

void SetPathOffsetToNode(PathTools &tools, emb_emitter_path *path, int32_t node) {
  if (!HasBuiltNode(path, node)) return;
  // Read before the offset changes. A node built at (2,1,0) shifts the offset by (-2,-1,0), which
  // brings that node to the origin.
  const emb_vec3 b = BuiltNode(path, node);
  ShiftOffset(path, Scale(b, -1.0f));
  RefreshEditedPath(tools, path);
  RecordHandle(tools, path);
  emb_emitter_path *other = GetOtherPath(tools);
  // The other path moves by the same amount, so the distance between the two stays as it was.
  if (other && other != path) {
    ShiftOffset(other, Scale(b, -1.0f));
    RefreshEditedPath(tools, other);
    RecordHandle(tools, other);
  }
  tools.state.selection_changed = 1;
}

void AlignOtherPathToNode(PathTools &tools, emb_emitter_path *path, int32_t node) {
  if (!HasBuiltNode(path, node)) return;
  emb_emitter_path *other = GetOtherPath(tools);
  if (!other || other == path || other->nodes.size == 0 || BuiltOf(other).count == 0) return;
  // The paths may differ in length: node 7 against another path of 5 built nodes is matched with
  // its last, node 4.
  const int32_t m = std::min(node, BuiltOf(other).count - 1);
  // The gap between two built positions is added to the other path's offset; its nodes keep their
  // values and the edited path stays put.
  ShiftOffset(other, Sub(BuiltNode(path, node), BuiltNode(other, m)));
  RefreshEditedPath(tools, other);
  RecordHandle(tools, other);
  tools.state.selection_changed = 1;
}

void TrimPathEnd(PathTools &tools, emb_emitter_path *path, int32_t node) {
  // The kept part is nodes 0 to node, so a node of at least 3 leaves four. The last node is
  // refused because nothing would be cut.
  if (!path || node <= 2 || node >= NodeListSize(path) - 1) return;
  path->nodes.resize(static_cast<uint32_t>(node) + 1);
  path->node_count_2 = static_cast<uint32_t>(node) + 1;
  RefreshEditedPath(tools, path);
  PathEditState &s = tools.state;
  // A selection wholly in the cut part is dropped; one that reaches into it is shortened. Cutting
  // at 5 turns 3 to 8 into 3 to 5.
  if (node < s.range_start) {
    s.range_start = s.range_end = -1;
  } else if (node < s.range_end) {
    s.range_end = node;
  }
  s.selection_changed = 1;
}

void TrimPathStart(PathTools &tools, emb_emitter_path *path, int32_t node) {
  if (!path) return;
  const int32_t count = NodeListSize(path);
  // Leaves at least four nodes: with 10 nodes, 6 is the last accepted value and keeps 6 to 9.
  if (node <= 0 || node >= count - 3) return;
  // The ranges overlap, which std::copy allows here because the destination starts before the
  // source.
  std::copy(path->nodes.data + node, path->nodes.data + count, path->nodes.data);
  const int32_t kept = count - node;
  path->nodes.resize(static_cast<uint32_t>(kept));
  path->node_count_2 = static_cast<uint32_t>(kept);
  RefreshEditedPath(tools, path);
  PathEditState &s = tools.state;
  // Indices shift down by the removed count. Cutting at 3 turns 4 to 8 into 1 to 5, while 1 to 6
  // loses its start and is dropped as a whole.
  s.range_start = s.range_start - node < 0 ? -1 : s.range_start - node;
  s.range_end = s.range_end - node < 0 ? -1 : s.range_end - node;
  if (s.range_start < 0 || s.range_end < 0) {
    s.range_start = s.range_end = -1;
  } else {
    s.range_end = std::min(s.range_end, kept - 1);
  }
  s.selection_changed = 1;
}

void StraightenPathSelection(PathTools &tools, emb_emitter_path *path) {
  const PathEditState &s = tools.state;
  if (!WideSelection(s, path)) return;
  const emb_vec3 a = NodeAt(path, s.range_start), b = NodeAt(path, s.range_end);
  // The end nodes stay fixed and the inner ones are spread evenly between them: range 2 to 6 gives
  // a step of 0.25, putting node 3 a quarter of the way along.
  const float step = 1.0f / static_cast<float>(s.range_end - s.range_start);
  for (int32_t i = s.range_start + 1; i < s.range_end; ++i)
    SetNode(path, i, Add(a, Scale(Sub(b, a), static_cast<float>(i - s.range_start) * step)));
  RefreshEditedPath(tools, path);
}

void CurveFitPathSelection(PathTools &tools, emb_emitter_path *path) {
  const PathEditState &s = tools.state;
  if (!WideSelection(s, path)) return;
  const int32_t start = s.range_start, end = s.range_end, last = NodeListSize(path) - 1;
  const emb_vec3 p0 = NodeAt(path, start), p1 = NodeAt(path, end);
  // Slopes are per node step: half the distance between both neighbours, or the one-sided
  // difference at a path end. They must be taken before the loop, which overwrites the inner nodes
  // they read.
  const emb_vec3 m0 =
      start == 0 ? Sub(NodeAt(path, 1), p0) : Scale(Sub(NodeAt(path, start + 1), NodeAt(path, start - 1)), 0.5f);
  const emb_vec3 m1 =
      end == last ? Sub(p1, NodeAt(path, end - 1)) : Scale(Sub(NodeAt(path, end + 1), NodeAt(path, end - 1)), 0.5f);
  const float span = static_cast<float>(end - start);
  for (int32_t i = start + 1; i < end; ++i) {
    // Cubic Hermite blend. For range 2 to 6 at node 4, u is 0.5: both ends weigh 0.5, and m0 and
    // m1 weigh 0.5 and -0.5 after multiplying by the span of 4. The span turns the slopes per node
    // into slopes over the whole range.
    const float u = (1.0f / span) * static_cast<float>(i - start);
    const float u2 = u * u, u3 = u2 * u;
    emb_vec3 p = Add(Scale(p0, 2 * u3 - 3 * u2 + 1), Scale(p1, 3 * u2 - 2 * u3));
    p = Add(p, Scale(m0, span * (u3 - 2 * u2 + u)));
    p = Add(p, Scale(m1, span * (u3 - u2)));
    SetNode(path, i, p);
  }
  RefreshEditedPath(tools, path);
}

void SubdividePathSelection(PathTools &tools, emb_emitter_path *path) {
  PathEditState &s = tools.state;
  if (!path || s.range_start < 0 || s.range_end < 0 || s.range_start >= s.range_end ||
      s.range_end >= NodeListSize(path))
    return;
  const int32_t count = NodeListSize(path);
  // The result is built in a separate list, so the midpoints are computed from the original nodes
  // and not from inserted ones.
  std::vector<emb_path_node> out(path->nodes.data, path->nodes.data + s.range_start);
  for (int32_t k = s.range_start; k < s.range_end; ++k) {
    out.push_back(path->nodes[static_cast<uint32_t>(k)]);
    // The curve point halfway between k and k + 1. Outer neighbours may lie outside the selection
    // and are clamped at the path ends.
    const emb_vec3 mid = emb__catmull_rom_point(NodeAt(path, std::max(k - 1, 0)), NodeAt(path, k), NodeAt(path, k + 1),
                                                NodeAt(path, std::min(k + 2, count - 1)), 0.5f);
    out.push_back(VecNode(mid));
  }
  out.insert(out.end(), path->nodes.data + s.range_end, path->nodes.data + count);
  if (!ReplaceNodes(path, out)) return;
  // One node is added per segment: range 2 to 5 has three segments and becomes 2 to 8. This runs
  // after ReplaceNodes succeeded, so a failure leaves the selection valid.
  s.range_end = s.range_start + 2 * (s.range_end - s.range_start);
  s.selection_changed = 1;
  RefreshEditedPath(tools, path);
}

void DecimatePathSelection(PathTools &tools, emb_emitter_path *path) {
  PathEditState &s = tools.state;
  if (!WideSelection(s, path)) return;
  const int32_t count = NodeListSize(path);
  std::vector<emb_path_node> out(path->nodes.data, path->nodes.data + s.range_start);
  for (int32_t i = s.range_start; i <= s.range_end; i += 2) out.push_back(path->nodes[static_cast<uint32_t>(i)]);
  // An odd span steps past the last selected node, which is added here so that the range keeps
  // both ends. Range 2 to 7 keeps 2, 4, 6 and 7.
  if ((s.range_end - s.range_start) % 2 == 1) out.push_back(path->nodes[static_cast<uint32_t>(s.range_end)]);
  // Taken before the nodes behind the selection are appended, while the last element is still the
  // selection's end. For 2 to 7 this gives 5.
  const int32_t new_end = static_cast<int32_t>(out.size()) - 1;
  out.insert(out.end(), path->nodes.data + s.range_end + 1, path->nodes.data + count);
  if (!ReplaceNodes(path, out)) return;
  s.range_end = new_end;
  s.selection_changed = 1;
  RefreshEditedPath(tools, path);
}

void SpacePathNodesEvenly(PathTools &tools, emb_emitter_path *path) {
  if (!path) return;
  const PathEditState &s = tools.state;
  // A single selected node spans no distance, so it is treated like no selection and the whole
  // path is respaced.
  const bool ranged = s.range_start >= 0 && s.range_start < s.range_end;
  emb__respace_path_nodes(path, ranged ? s.range_start : -1, ranged ? s.range_end : -1);
  RefreshEditedPath(tools, path);
}

// ---------------------------------------------------------------------------
// The menu

bool PathNodeMenuItemEnabled(const PathTools &tools, const emb_emitter_path *path, PathNodeMenuItem item) {
  if (!path) return false;
  const PathEditState &s = tools.state;
  const int32_t c = s.context_node, n = path->node_count, span = s.range_end - s.range_start;
  const bool selected = s.range_start >= 0 && s.range_end >= 0;
  switch (item) {
    case kMenuSelectAll:
    case kMenuTrimEnd: return c > 2 && c < n - 1;
    case kMenuSetOffset:
    case kMenuSpaceEvenly: return true;
    case kMenuAlignOther: return GetOtherPath(tools) != nullptr;
    // The same limit as in TrimPathStart: with 10 nodes, 6 is the last one offered.
    case kMenuTrimStart: return c > 0 && c <= n - 4;
    case kMenuStraighten:
    case kMenuCurveFit:
    // Matches the width test of WideSelection. If an item were enabled where its tool refuses to
    // run, RunPathNodeMenuItem would still record an undo step with no change in it.
    case kMenuDecimate: return selected && span > 1;
    case kMenuSubdivide: return selected && span > 0;
    default: return false;
  }
}

const char *PathNodeMenuItemLabel(const PathTools &tools, PathNodeMenuItem item) {
  static const char *const kLabels[kMenuItemCount] = {
      "Select All",         "Set Path Offset To Here", "Align Other Path To Here", "Trim End To Here",
      "Trim Start To Here", "Straighten Selection",    "Curve Fit Selection",      "Subdivide Selection",
      "Decimate Selection", "Space All Nodes Evenly"};
  if (item < 0 || item >= kMenuItemCount) return "";
  // Uses the same range test as SpacePathNodesEvenly, so the label tells what the command will
  // cover.
  if (item == kMenuSpaceEvenly && tools.state.range_start >= 0 && tools.state.range_start < tools.state.range_end)
    return "Space Selected Nodes Evenly";
  return kLabels[item];
}

bool RunPathNodeMenuItem(PathTools &tools, emb_emitter_path *path, PathNodeMenuItem item) {
  if (!PathNodeMenuItemEnabled(tools, path, item)) return false;
  const int32_t c = tools.state.context_node;
  switch (item) {
    // This item and the next two return early: they leave the node lists alone, so a node snapshot
    // would add an undo step without effect.
    case kMenuSelectAll: SelectAllPathNodes(tools, path); return true;
    case kMenuSetOffset: SetPathOffsetToNode(tools, path, c); return true;
    case kMenuAlignOther: AlignOtherPathToNode(tools, path, c); return true;
    case kMenuTrimEnd: TrimPathEnd(tools, path, c); break;
    case kMenuTrimStart: TrimPathStart(tools, path, c); break;
    case kMenuStraighten: StraightenPathSelection(tools, path); break;
    case kMenuCurveFit: CurveFitPathSelection(tools, path); break;
    case kMenuSubdivide: SubdividePathSelection(tools, path); break;
    case kMenuDecimate: DecimatePathSelection(tools, path); break;
    case kMenuSpaceEvenly: SpacePathNodesEvenly(tools, path); break;
    default: return false;
  }
  // Recorded after the tool ran, because a snapshot holds the state that a change led to.
  PushPathUndo(tools, path);
  return true;
}

}  // namespace emb_editor
