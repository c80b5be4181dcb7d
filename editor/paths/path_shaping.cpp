// Shaping tools of the path edit panel: extending either end, closing into a
// loop with extra or existing nodes, relaxing, flattening along an axis, the
// transform panel's memo and pivot centring, and clearing the path. Each
// button-level operation rebuilds the path and records one undo step.
#include <algorithm>
#include <cmath>

#include "paths/paths_internal.h"

namespace emb_editor {

namespace {

// Limits growth by ExtendPath: a path of 1000 nodes with a setting of 50 gets only 24 more, and a
// path already at the limit is left alone.
constexpr int32_t kMaxExtendedNodes = 1024;
// A loop closure that would need more nodes than this is refused: it comes
// from a path whose segments are nearly all of zero length.
constexpr int64_t kMaxClosedNodes = int64_t(1) << 20;

// Sum of segment lengths over (count - 1), and the gap from the last node
// back to node 1.
void LoopMeasures(const emb_emitter_path *path, float *average, float *gap) {
  // The callers check for at least 4 or 8 nodes first, so the division by a - 1 and the read of
  // node 1 hold. The gap runs to node 1, not node 0, because both closures overwrite node 0 with a
  // wrapped copy.
  const int32_t a = NodeListSize(path);
  float sum = 0;
  for (int32_t i = 0; i + 1 < a; ++i) sum += Distance(NodeAt(path, i + 1), NodeAt(path, i));
  *average = sum / static_cast<float>(a - 1);
  *gap = Distance(NodeAt(path, 1), NodeAt(path, a - 1));
}

// Cubic Hermite curve: s = 0 gives p0 and s = 1 gives p1, leaving along m0 and arriving along m1.
// At s = 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
emb_vec3 Hermite(emb_vec3 p0, emb_vec3 p1, emb_vec3 m0, emb_vec3 m1, float s) {
  const float s2 = s * s, s3 = s2 * s;
  return Add(Add(Scale(p0, 2 * s3 - 3 * s2 + 1), Scale(p1, 3 * s2 - 2 * s3)),
             Add(Scale(m0, s3 - 2 * s2 + s), Scale(m1, s3 - s2)));
}

// Clears the entered values together with the last applied ones, so that the two pairs agree
// afterwards.
void ZeroAllTransformValues(PathEditState &s) {
  s.transform = V3(0, 0, 0);
  s.last_applied = V3(0, 0, 0);
  s.uniform_scale = 0;
  s.last_uniform_scale = 0;
}

// Returns a reference, so callers can write through it. Axis 3 is x, 4 is y and every other value
// falls to z, which is why FlattenPathNodes rejects axes outside 3 to 5 beforehand.
float &Component(emb_vec3 &v, int32_t axis) { return axis == 3 ? v.x : (axis == 4 ? v.y : v.z); }

}  // namespace

void ExtendPath(PathTools &tools, emb_emitter_path *path, bool at_start) {
  if (!path) return;
  const int32_t size = NodeListSize(path);
  const int32_t n = std::min(tools.state.node_count_setting, kMaxExtendedNodes - size);
  if (n <= 0) return;
  // On a reversed path the start is the last node in the list. Extending the start of a reversed
  // path or the end of a normal one therefore appends; the other two cases insert at the front.
  const bool reversed = (path->flags & kPathReverseDirection) != 0;
  // Appended after the last node, or put before node 0.
  const bool append = at_start == reversed;
  std::vector<emb_path_node> nodes = CopyNodes(path);
  // An empty path is seeded with four nodes at the origin. They have no direction, so the fallback
  // below applies and appended nodes land at y = 0.25, 0.5, 0.75 and so on.
  if (nodes.empty()) nodes.assign(4, emb_path_node{0, 0, 0});
  const int32_t count = static_cast<int32_t>(nodes.size());
  const emb_vec3 end = NodeVec(append ? nodes[size_t(count - 1)] : nodes[0]);
  // The index is clamped for a path of one node: the neighbour is then the end itself, the length
  // is 0 and the fallback step and direction are used.
  const emb_vec3 neighbour =
      NodeVec(append ? nodes[size_t(std::max(count - 2, 0))] : nodes[size_t(std::min(1, count - 1))]);
  const emb_vec3 dir = Sub(end, neighbour);
  const float length = Length(dir);
  const float step = length > 0.0f ? length : 0.25f;
  const emb_vec3 unit = length > 0.0f ? Scale(dir, 1.0f / length) : (append ? V3(0, 1, 0) : V3(0, -1, 0));

  std::vector<emb_path_node> added;
  // New nodes continue the last segment in a straight line at its own length: from an end at x = 3
  // with its neighbour at x = 1 they go to 5, 7, 9.
  for (int32_t k = 1; k <= n; ++k) added.push_back(VecNode(Add(end, Scale(unit, static_cast<float>(k) * step))));
  if (append) {
    nodes.insert(nodes.end(), added.begin(), added.end());
  } else {
    std::reverse(added.begin(), added.end());  // the farthest node first
    nodes.insert(nodes.begin(), added.begin(), added.end());
  }
  if (!ReplaceNodes(path, nodes)) return;
  const int32_t total = static_cast<int32_t>(nodes.size());
  path->node_count = total;
  path->node_count_2 = static_cast<uint32_t>(total);
  // The selection covers the added nodes and the old end node they grew from.
  PathEditState &s = tools.state;
  // With 4 old nodes and 3 added, appending selects 3 to 6 and inserting at the front selects 0 to
  // 3. In the second case the old node 0 has moved to index n.
  if (append) {
    s.range_start = count - 1;
    s.range_end = total - 1;
  } else {
    s.range_start = 0;
    s.range_end = n;
  }
  s.selection_changed = 1;
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
}

// Appends a curve from the last node to node 1 and then wraps the ends. With 10 nodes, an average
// segment of 1 and a gap of 4, n = ceil(5.6) = 6: five curve nodes take indices 10 to 14 and a
// copy of node 2 takes 15, 16 nodes in all.
bool ClosePathWithExtraNodes(PathTools &tools, emb_emitter_path *path) {
  if (!path || NodeListSize(path) < 4) return false;
  const int32_t a = NodeListSize(path);
  float average, gap;
  LoopMeasures(path, &average, &gap);
  if (!(average > 0.0f)) return false;
  const double wanted = std::ceil(static_cast<double>(gap) * 1.4 / static_cast<double>(average));
  // The negated comparison refuses NaN as well as gaps too short to need two nodes. The size test
  // stays in double, so the cast below cannot overflow.
  if (!(wanted >= 2.0) || wanted + a > static_cast<double>(kMaxClosedNodes)) return false;
  const int32_t n = static_cast<int32_t>(wanted), m = n - 1;
  std::vector<emb_path_node> nodes = CopyNodes(path);
  const emb_vec3 p0 = NodeAt(path, a - 1), p1 = NodeAt(path, 1);
  // Node differences are steps per segment, while the Hermite parameter spans all m segments,
  // hence the factor m. The difference at node 1 covers two segments and is halved.
  const emb_vec3 m0 = Scale(Sub(NodeAt(path, a - 1), NodeAt(path, a - 2)), static_cast<float>(m));
  const emb_vec3 m1 = Scale(Sub(NodeAt(path, 2), NodeAt(path, 0)), static_cast<float>(m) * 0.5f);
  for (int32_t j = 1; j <= m; ++j)
    nodes.push_back(VecNode(Hermite(p0, p1, m0, m1, static_cast<float>(j) / static_cast<float>(m))));
  nodes.push_back(nodes[2]);
  const int32_t total = a + n;
  // The last three nodes now repeat nodes 0, 1 and 2, which makes the curve continuous across the
  // seam. In the example above index 14 equals node 1 exactly and node 0 takes the value of index
  // 13.
  nodes[size_t(total - 2)] = nodes[1];
  nodes[0] = nodes[size_t(total - 3)];
  if (!ReplaceNodes(path, nodes)) return false;
  path->node_count_2 = static_cast<uint32_t>(total);
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  return true;
}

// Keeps the node count and bends the last k nodes back to the start. With 20 nodes, average 1, gap
// 4 and k = 10, the limit is 6 + 2 = 8: node 12 stays as the curve's origin, nodes 13 to 18 are
// rewritten and 19 copies node 2.
bool ClosePathWithExistingNodes(PathTools &tools, emb_emitter_path *path, int32_t k) {
  if (!path || NodeListSize(path) < 8) return false;
  const int32_t b = NodeListSize(path);
  float average, gap;
  LoopMeasures(path, &average, &gap);
  if (!(average > 0.0f)) return false;
  const double limit = std::ceil(static_cast<double>(gap) * 1.4 / static_cast<double>(average)) + 2.0;
  // The minimum is taken in double before the cast, since the limit can exceed an int32_t when the
  // average is tiny. A limit that is not finite is ignored and the b - 4 bound below still
  // applies.
  if (std::isfinite(limit)) k = static_cast<int32_t>(std::min<double>(k, std::max(limit, 3.0)));
  k = std::max(k, 3);
  k = std::min(k, b - 4);
  const int32_t f = b - k, m = k - 2;
  const emb_vec3 p0 = NodeAt(path, f), p1 = NodeAt(path, 1);
  const emb_vec3 m0 = Scale(Sub(NodeAt(path, f + 1), NodeAt(path, f - 1)), static_cast<float>(m) * 0.5f);
  const emb_vec3 m1 = Scale(Sub(NodeAt(path, 2), NodeAt(path, 0)), static_cast<float>(m) * 0.5f);
  for (int32_t j = 1; j <= m; ++j)
    SetNode(path, f + j, Hermite(p0, p1, m0, m1, static_cast<float>(j) / static_cast<float>(m)));
  path->nodes[uint32_t(b - 2)] = path->nodes[1];
  path->nodes[uint32_t(b - 1)] = path->nodes[2];
  path->nodes[0] = path->nodes[uint32_t(b - 3)];
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  return true;
}

void RelaxPathNodes(PathTools &tools, emb_emitter_path *path) {
  if (!path) return;
  const PathEditState &s = tools.state;
  const int32_t count = NodeListSize(path);
  // A selection of one node counts as none and relaxes the whole path. Two selected nodes have
  // nothing between them, so the function returns before any undo step.
  const bool ranged = s.range_start >= 0 && s.range_start < s.range_end;
  const int32_t start = ranged ? s.range_start : 0;
  const int32_t end = ranged ? std::min(s.range_end, count - 1) : count - 1;
  if (end - start <= 1 || count <= 3) return;
  for (int32_t pass = 0; pass < s.relax_iterations; ++pass) {
    // Each pass reads from a copy, so a node's result does not depend on neighbours already moved
    // in that pass. The two end nodes stay fixed. Heights 0, 1, 0 at strength 0.5 bring the middle
    // to 0.5.
    const std::vector<emb_path_node> copy = CopyNodes(path);
    for (int32_t k = start + 1; k < end; ++k) {
      const emb_vec3 c = NodeVec(copy[size_t(k)]);
      const emb_vec3 mid = Scale(Add(NodeVec(copy[size_t(k - 1)]), NodeVec(copy[size_t(k + 1)])), 0.5f);
      SetNode(path, k, Add(c, Scale(Sub(mid, c), s.relax_strength)));
    }
  }
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
}

void FlattenPathNodes(PathTools &tools, emb_emitter_path *path, int32_t axis) {
  if (!path || axis < 3 || axis > 5) return;
  const PathEditState &s = tools.state;
  const int32_t count = NodeListSize(path);
  if (count > 0) {
    emb_vec3 pivot = s.pivot_local, offset = PathOffset(path);
    // The pivot includes the path's offset but the stored nodes do not, so it is subtracted: a
    // pivot at y = 2 with an offset of 0.5 gives a target of 1.5.
    const float target = Component(pivot, axis) - Component(offset, axis);
    const bool weighted = s.scale_type == 1 && s.range_start >= 0 && s.range_end >= s.range_start;
    const int32_t k = s.influence;
    // Influence widens the range on both sides: a selection of 5 to 7 with influence 3 visits
    // nodes 2 to 10. Selected nodes land on the target and the outer ones move part of the way.
    const int32_t from = weighted ? std::max(s.range_start - k, 0) : 0;
    const int32_t to = weighted ? std::min(s.range_end + k, count - 1) : count - 1;
    for (int32_t i = from; i <= to; ++i) {
      emb_vec3 node = NodeAt(path, i);
      float &c = Component(node, axis);
      const int32_t d = weighted ? DistanceToRange(i, s.range_start, s.range_end) : 0;
      if (d == 0) {
        c = target;
      } else {
        const float e = FalloffOf(d, k);
        if (e <= 0.0f) continue;
        c += (target - c) * SmoothWeight(e);
      }
      SetNode(path, i, node);
    }
    RefreshEditedPath(tools, path);
  }
  PushPathUndo(tools, path);
}

// Typed values belong to the selection they were entered for. When the first selected node changes
// they are zeroed and the chain snapshot flag is dropped, so they are not carried over to other
// nodes.
void UpdateTransformPanelMemo(PathTools &tools) {
  PathEditState &s = tools.state;
  if (s.range_start == s.selection_memo) return;
  ZeroAllTransformValues(s);
  s.chain_snapshot_taken = 0;
  s.selection_memo = s.range_start;
}

void CenterPathPivot(PathTools &tools, emb_emitter_path *path) {
  PathEditState &s = tools.state;
  const BuiltPath b = BuiltOf(path);
  if (!path || s.range_start < 0 || s.range_end < s.range_start || b.count == 0) return;
  // The range is inclusive and is clipped to the built path, so the average over a selection of 3
  // to 5 divides by 3.
  const int32_t last = std::min(s.range_end, b.count - 1);
  if (s.range_start > last) return;
  emb_vec3 sum = V3(0, 0, 0);
  for (int32_t i = s.range_start; i <= last; ++i) sum = Add(sum, b.At(BuiltIndex(path, i)));
  s.pivot_local = Scale(sum, 1.0f / static_cast<float>(last - s.range_start + 1));
  s.active_node = s.pivot_node = -1;
  // Derived from pivot_local, so it must come after that is set. The transform values are zeroed
  // last because they were entered against the former pivot.
  s.pivot_world = WorldPivot(tools.context, s.pivot_local);
  ZeroAllTransformValues(s);
}

void ClearPath(PathTools &tools, emb_emitter_path *path) {
  if (!path) return;
  // The path goes to the undo history once with its nodes still present and once empty, so the
  // call here must precede nodes.clear().
  PushPathUndo(tools, path);
  path->nodes.clear();
  path->node_count = 0;
  path->node_count_2 = 0;
  RefreshEditedPath(tools, path);
  tools.state.range_start = tools.state.range_end = -1;
  tools.state.selection_changed = 1;
  PushPathUndo(tools, path);
}

std::string FreeDrawHint(int32_t plane) {
  static const char *const kPlanes[3] = {"XZ", "XY", "YZ"};
  const char *name = plane >= 0 && plane < 3 ? kPlanes[plane] : kPlanes[0];
  return std::string("Hold left mouse in the preview to draw nodes on the ") + name + " plane.";
}

}  // namespace emb_editor
