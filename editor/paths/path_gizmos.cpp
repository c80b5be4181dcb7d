// Picking and dragging in the preview: the axis, ring and node picks, the
// emitter handle drag, and the translate, rotate and scale gizmos of the
// selected path nodes with the transform panel's typed values.
#include "paths/path_gizmos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "emberloom/math.h"
#include "history/history.h"
#include "paths/paths_internal.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

namespace {

constexpr emb_vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Handle values 3, 4 and 5 map to X, Y and Z. The clamp keeps any other value inside the table, so
// a cleared handle still indexes a valid axis.
emb_vec3 AxisOf(int32_t handle) { return kAxes[std::clamp(handle - 3, 0, 2)]; }

float GizmoSize(const PathTools &tools, const PreviewMouse &mouse) {
  // Scaling with camera distance keeps the gizmo about the same size on screen. At distance 10 it
  // is 1.0 long. Below distance 1 it stays at 0.1 and beyond 30 it stays at 3.
  return Clamp(0.1f * Distance(mouse.camera_position, tools.state.pivot_world), 0.1f, 3.0f);
}

// The weight of built index i around [lo, hi] with influence k; false when
// the node lies beyond the influence (it is left alone).
bool WeightOf(int32_t i, int32_t lo, int32_t hi, int32_t k, float *w, float *e_out = nullptr) {
  const int32_t d = DistanceToRange(i, lo, hi);
  if (d == 0) {
    *w = 1.0f;
    if (e_out) *e_out = 1.0f;
    return true;
  }
  const float e = FalloffOf(d, k);
  if (e_out) *e_out = e;
  // On this path *w is left unwritten, so callers must test the result before they read the
  // weight.
  if (e <= 0.0f) return false;
  *w = SmoothWeight(e);
  return true;
}

// The common conditions of the path gizmos. Returns the current path, or
// null (with the state reset unless the mode is another or the record is
// missing).
emb_emitter_path *GizmoPath(PathTools &tools, const PreviewMouse &mouse, int32_t mode) {
  GizmoState &g = tools.gizmo;
  if (tools.state.transform_mode != mode || !tools.context.record) return nullptr;
  emb_emitter_path *path = GetCurrentPath(tools);
  const bool ok = tools.context.record->transform_gizmo_on && tools.context.main_path && mouse.drawn &&
                  tools.state.range_start >= 0 && path && path->node_count >= 4 && BuiltOf(path).count >= 4;
  // Clearing the drag here skips CommitDrag, so a drag that loses its path or its selection ends
  // without an undo step.
  if (!ok) {
    g.path_hovered = g.path_active = kHandleNone;
    g.path_dragging = 0;
    return nullptr;
  }
  return path;
}

// The tool preview buffer doubles as the store of drag start positions. It is resized to the built
// count, which StartPositionsFit later compares against.
void CopyBuiltToPreview(PathTools &tools, const emb_emitter_path *path) {
  const BuiltPath b = BuiltOf(path);
  PathToolPreview &p = tools.state.preview;
  p.Resize(static_cast<uint32_t>(b.count));
  std::copy(b.x, b.x + b.count, p.x.begin());
  std::copy(b.y, b.y + b.count, p.y.begin());
  std::copy(b.z, b.z + b.count, p.z.begin());
}

// A drag reads its start positions for every built node; when the path's
// node count changed under it (an undo while the button is held) the drag
// is dropped without commit.
bool StartPositionsFit(PathTools &tools, int32_t count) {
  if (tools.state.preview.node_count == static_cast<uint32_t>(count)) return true;
  tools.gizmo.path_dragging = 0;
  tools.gizmo.path_active = kHandleNone;
  return false;
}

// There is no bounds check. The drag branches call StartPositionsFit with the same count first,
// and that keeps i inside the buffer.
emb_vec3 StartAt(const PathTools &tools, int32_t i) {
  const PathToolPreview &p = tools.state.preview;
  return {p.x[size_t(i)], p.y[size_t(i)], p.z[size_t(i)]};
}

// Commits a drag: control nodes from the built positions, rebuild, one undo
// step.
void CommitDrag(PathTools &tools, emb_emitter_path *path) {
  // The order matters: the control nodes must take the dragged positions before the refresh works
  // from the path, and the undo step must record the finished result.
  WriteBackBuiltPositions(path);
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  tools.gizmo.path_dragging = 0;
  tools.gizmo.path_active = kHandleNone;
}

// The press of the translate and scale gizmos: handle, start projection and
// start positions. True when a drag began.
bool PressAxisGizmo(PathTools &tools, emb_emitter_path *path, const PreviewMouse &mouse, float s) {
  GizmoState &g = tools.gizmo;
  // Hover is refreshed only while the mouse is over the preview. Outside it the last handle stays
  // stored, which is why the press test below checks mouse.hovered again.
  if (mouse.hovered)
    g.path_hovered = PickGizmoAxis(mouse.ray_origin, mouse.ray_direction, tools.state.pivot_world, s, 0.08f * s);
  if (!(mouse.pressed && mouse.hovered && g.path_hovered != kHandleNone)) return false;
  g.path_active = g.path_hovered;
  g.path_dragging = 1;
  // The drag measures against this parameter, not against the pivot. Grabbing an axis halfway
  // along therefore starts at a change of zero instead of making the nodes jump.
  g.path_start =
      AxisDragParameter(mouse.ray_origin, mouse.ray_direction, tools.state.pivot_world, AxisOf(g.path_active));
  // The centre is frozen because the translate drag moves pivot_world along with the nodes.
  // Measuring against the moving pivot would feed the motion back into itself.
  g.path_drag_centre = tools.state.pivot_world;
  CopyBuiltToPreview(tools, path);
  return true;
}

bool Differs(float a, float b) { return std::fabs(a - b) > 1e-7f; }

}  // namespace

// ---------------------------------------------------------------------------
// Picking mathematics

PickRay PathPickRay(emb_vec3 camera_position, emb_vec3 world_point, bool flat_2d) {
  // The flat view ignores the camera position and looks straight down -Z from z = 10, so x and y
  // of the point decide the hit alone.
  if (flat_2d) return {V3(world_point.x, world_point.y, 10.0f), V3(0, 0, -1)};
  const emb_vec3 d = Sub(world_point, camera_position);
  const float len = Length(d);
  // A point that coincides with the camera has no direction. The near-zero difference is returned
  // as it is to avoid dividing by zero.
  return {camera_position, len > 1e-8f ? Scale(d, 1.0f / len) : d};
}

// Finds the closest approach between the ray and each axis line, with t along the ray and u along
// the axis. For o = (0.5, 0.03, 5), d = (0, 0, -1), p at the origin, size 1 and threshold 0.08, X
// gives u = 0.5 and distance 0.03 and wins. Y is 0.5 away, and Z is parallel to the ray.
int32_t PickGizmoAxis(emb_vec3 o, emb_vec3 d, emb_vec3 p, float size, float threshold) {
  int32_t result = kHandleNone;
  float best = threshold;
  for (int k = 0; k < 3; ++k) {
    const emb_vec3 a = kAxes[k], w = Sub(o, p);
    const float aa = Dot(d, d), b = Dot(d, a), denominator = aa - b * b;
    // A ray parallel to the axis has a denominator near zero and keeps this huge distance, so that
    // axis cannot win.
    float distance = 1e10f, u = 0.0f;
    if (std::fabs(denominator) >= 1e-10f) {
      const float t = (b * Dot(w, a) - Dot(w, d)) / denominator;
      u = (aa * Dot(w, a) - b * Dot(w, d)) / denominator;
      distance = Distance(Add(o, Scale(d, t)), Add(p, Scale(a, u)));
    }
    // The handle reaches 5% past both ends: with size 2, u may run from -0.1 to 2.1. The strict
    // comparison leaves a tie with the earlier axis.
    if (u >= -0.05f * size && u <= 1.05f * size && distance < best) {
      best = distance;
      result = kHandleX + k;
    }
  }
  return result;
}

// Solves the same closest-approach equation as PickGizmoAxis, but also divides out the length of
// a. The result is the position along the axis in units of a. A ray parallel to the axis has no
// single nearest point and yields 0.
float AxisDragParameter(emb_vec3 o, emb_vec3 d, emb_vec3 p, emb_vec3 a) {
  const emb_vec3 w = Sub(o, p);
  const float ad = Dot(a, d), dd = Dot(d, d);
  const float denominator = Dot(a, a) * dd - ad * ad;
  if (std::fabs(denominator) < 1e-10f) return 0.0f;
  return (Dot(w, a) * dd - Dot(w, d) * ad) / denominator;
}

// Intersects the ray with the plane of the ring and compares the hit's distance from the centre
// with r. A hit at 1.1 or at 0.9 misses a ring of radius 1 by 0.1. Rings seen edge-on or lying
// behind the origin are skipped. Because *best carries over between calls, the closest of several
// rings wins.
void PickRotationRingAt(emb_vec3 o, emb_vec3 d, emb_vec3 n, emb_vec3 c, float r, float *best, int32_t *result,
                        int32_t ring) {
  const float dn = Dot(d, n);
  if (std::fabs(dn) < 1e-8f) return;
  const float t = Dot(Sub(c, o), n) / dn;
  if (t < 0.0f) return;
  const float miss = std::fabs(Distance(Add(o, Scale(d, t)), c) - r);
  if (miss < *best) {
    *best = miss;
    *result = ring;
  }
}

int32_t PickRotationRing(emb_vec3 o, emb_vec3 d, emb_vec3 c, float r, float threshold, const emb_vec3 axes[3]) {
  float best = threshold;
  int32_t result = kHandleNone;
  for (int k = 0; k < 3; ++k) PickRotationRingAt(o, d, axes[k], c, r, &best, &result, kHandleX + k);
  return result;
}

// Measures the hit around c in a basis u, v built from n alone, so the zero direction stays put
// while the axis does. For n = +Z, u is -X and v is -Y: a hit on the -X side gives 0 and one on
// the -Y side gives +pi/2. The result lies within -pi to pi, and a ray parallel to the plane gives
// 0.
float RayPlaneAngle(emb_vec3 o, emb_vec3 d, emb_vec3 c, emb_vec3 n) {
  const float nd = Dot(n, d);
  if (std::fabs(nd) < 1e-8f) return 0.0f;
  const emb_vec3 hit = Add(o, Scale(d, Dot(n, Sub(c, o)) / nd));
  const emb_vec3 h = Sub(hit, c);
  // An axis close to vertical would make the cross product with Y vanish, so X takes over as the
  // reference.
  const emb_vec3 ref = std::fabs(n.y) > 0.99f ? V3(1, 0, 0) : V3(0, 1, 0);
  const emb_vec3 u = NormaliseOr(Cross(n, ref), 0.0f, V3(1, 0, 0));
  const emb_vec3 v = Cross(n, u);
  return std::atan2(Dot(v, h), Dot(u, h));
}

// Returns the node closest to the ray within threshold, or -1. Since t is a plain dot product, d
// must have unit length, as PathPickRay normally supplies it. The skip index lets a caller reach a
// second node that overlaps the first.
int32_t PickPathNodeAlongRay(emb_vec3 o, emb_vec3 d, const PathTools &tools, int32_t n, emb_vec3 offset,
                             float threshold, int32_t skip) {
  const PathEditState &s = tools.state;
  const bool previewed = tools.context.record && tools.context.record->tool_preview_on && s.range_start >= 0;
  // Fewer positions may be on display than the path has nodes, so the smaller count bounds the
  // loop.
  const int32_t shown = std::min<int32_t>(n, static_cast<int32_t>(s.displayed.count));
  float best = threshold;
  int32_t result = -1;
  for (int32_t i = 0; i < shown; ++i) {
    if (i == skip) continue;
    emb_vec3 p = V3(s.displayed.x[size_t(i)], s.displayed.y[size_t(i)], s.displayed.z[size_t(i)]);
    // Inside the selected range the tool preview replaces the displayed position, so the pick
    // follows what the preview places there.
    if (previewed && i >= s.range_start && i <= s.range_end && i < static_cast<int32_t>(s.preview.node_count))
      p = V3(s.preview.x[size_t(i)], s.preview.y[size_t(i)], s.preview.z[size_t(i)]);
    p = Add(p, offset);
    const float t = Dot(Sub(p, o), d);
    if (t < 0.0f) continue;
    const float distance = Distance(Add(o, Scale(d, t)), p);
    if (distance < best) {
      best = distance;
      result = i;
    }
  }
  return result;
}

void PathSelectionFrame(const float *x, const float *y, const float *z, int32_t count, int32_t first, int32_t last,
                        emb_vec3 out[3]) {
  emb_vec3 t;
  // The tangent is taken at the middle of the selection. For 2..4 that is node 3 exactly, and for
  // 2..5 it is node 3 plus a fraction of 0.5.
  PathTangentAt(&t, x, y, z, count, (first + last) / 2, static_cast<float>((last - first) % 2) * 0.5f);
  // Without a usable tangent, as when nodes coincide, the world axes serve as the frame.
  if (Length(t) < 1e-6f) {
    out[0] = kAxes[0];
    out[1] = kAxes[1];
    out[2] = kAxes[2];
    return;
  }
  t = Scale(t, 1.0f / Length(t));
  const emb_vec3 ref = std::fabs(t.y) > 0.99f ? V3(1, 0, 0) : V3(0, 1, 0);
  emb_vec3 binormal = Cross(t, ref);
  if (Length(binormal) > 1e-6f) binormal = Scale(binormal, 1.0f / Length(binormal));
  // The output order is binormal, normal, tangent, and RotatePathNodes relies on it. A path along
  // +X gives binormal +Z, normal +Y and tangent +X.
  out[0] = binormal;
  out[1] = Cross(binormal, t);
  out[2] = t;
}

// Shifts the selected nodes rigidly and pulls the rest behind them like a chain, each keeping its
// original distance to its neighbour. The start and output arrays must be separate, because start
// positions are read again after their neighbours have been written.
void ChainTranslatePathNodes(const float *sx, const float *sy, const float *sz, float *ox, float *oy, float *oz,
                             int32_t first, int32_t last, int32_t count, emb_vec3 delta) {
  auto start = [&](int32_t i) { return V3(sx[i], sy[i], sz[i]); };
  auto out = [&](int32_t i) { return V3(ox[i], oy[i], oz[i]); };
  auto set = [&](int32_t i, emb_vec3 v) {
    ox[i] = v.x;
    oy[i] = v.y;
    oz[i] = v.z;
  };
  // Places i on the line from its moved neighbour to its old position, one original segment length
  // away. If node 0 moves from (0, 0) to (0, 1), node 1 at (1, 0) goes to about (0.71, 0.29). When
  // the neighbour lands on that old position there is no direction, and the original offset is
  // used.
  auto follow = [&](int32_t i, int32_t towards) {
    const emb_vec3 v = Sub(start(i), out(towards));
    const float segment = Distance(start(i), start(towards));
    const float len = Length(v);
    set(i,
        len <= 1e-8f ? Add(out(towards), Sub(start(i), start(towards))) : Add(out(towards), Scale(v, segment / len)));
  };
  for (int32_t i = std::max(first, 0); i <= last && i < count; ++i) set(i, Add(start(i), delta));
  // Both passes run outward from the selection, since each node needs the final position of the
  // neighbour nearer to it.
  for (int32_t i = last + 1; i < count; ++i) follow(i, i - 1);
  for (int32_t i = first - 1; i >= 0; --i) follow(i, i + 1);
}

// ---------------------------------------------------------------------------
// Emitter handle

void DragEmitterHandle(PathTools &tools, const PreviewMouse &mouse, const EmitterHandleHooks &hooks) {
  // Runs as a small state machine, one call per mouse update: hover and press while idle, live
  // edits while the button is down, and a history record on release. The descriptor is written
  // during the drag, so the release only has to record it.
  GizmoState &g = tools.gizmo;
  emb_effect_descriptor *d = tools.context.emitter;
  const bool active = tools.context.has_current_effect && mouse.emitter_handle_toggle && d &&
                      !(d->property_flags & embPropertyFlag_emitter_handle_auto_center) && mouse.drawn;
  if (!active) {
    g.handle_hovered = g.handle_active = kHandleNone;
    g.handle_dragging = 0;
    return;
  }
  const emb_vec3 handle = V3(d->emitter_handle_x, d->emitter_handle_y, d->emitter_handle_z);
  // The stored handle is relative to the effect. Picking and drawing distance need the world
  // position, while the drag writes back the relative value.
  const emb_vec3 h = Add(tools.context.effect_position, handle);
  const float size = std::min(std::max(0.15f * Distance(mouse.camera_position, h), 0.1f), 5.0f);
  if (!g.handle_dragging) {
    if (mouse.hovered) g.handle_hovered = PickGizmoAxis(mouse.ray_origin, mouse.ray_direction, h, size, 0.08f * size);
    if (mouse.pressed && mouse.hovered && g.handle_hovered != kHandleNone) {
      g.handle_active = g.handle_hovered;
      g.handle_dragging = 1;
      g.handle_start_projection = AxisDragParameter(mouse.ray_origin, mouse.ray_direction, h, AxisOf(g.handle_active));
      g.handle_start_value = handle;
      // The axis line stays at the press position although the handle itself moves during the
      // drag.
      g.handle_drag_start = h;
    }
    return;
  }
  const emb_vec3 axis = AxisOf(g.handle_active);
  if (mouse.down) {
    const float u =
        AxisDragParameter(mouse.ray_origin, mouse.ray_direction, g.handle_drag_start, axis) - g.handle_start_projection;
    // The offset is added to the value at the press, not to the current one, so repeated calls do
    // not accumulate.
    const emb_vec3 moved = Add(g.handle_start_value, Scale(axis, u));
    d->emitter_handle_x = moved.x;
    d->emitter_handle_y = moved.y;
    d->emitter_handle_z = moved.z;
    if (hooks.on_edited) hooks.on_edited(hooks.user, d);
    return;
  }
  // The button is up: the snapshot takes the values of the last update with the button held, and
  // the release position of the mouse is not applied. The entry and the text live on the stack, so
  // the hook may use their addresses only during the call.
  HistoryEntry entry = MakeValueEntry(d);
  AppendSnapshotValue(d, &entry, "emitter_handle_x");
  AppendSnapshotValue(d, &entry, "emitter_handle_y");
  AppendSnapshotValue(d, &entry, "emitter_handle_z");
  // Even three floats of the largest magnitude fit: up to 47 characters each, plus two separators
  // and the terminator, come to 146.
  char text[160];
  std::snprintf(text, sizeof text, "%f, %f, %f", static_cast<double>(d->emitter_handle_x),
                static_cast<double>(d->emitter_handle_y), static_cast<double>(d->emitter_handle_z));
  if (hooks.on_record) hooks.on_record(hooks.user, d, &entry, "emitter offset", text);
  g.handle_dragging = 0;
  g.handle_active = kHandleNone;
}

// ---------------------------------------------------------------------------
// Translate

void TranslatePathNodes(PathTools &tools, const PreviewMouse &mouse) {
  emb_emitter_path *path = GizmoPath(tools, mouse, kPathTranslate);
  if (!path) return;
  PathEditState &s = tools.state;
  GizmoState &g = tools.gizmo;
  const BuiltPath b = BuiltOf(path);
  const int32_t count = b.count, k = s.influence;
  int32_t lo, hi;
  // The range is in built node indices, not control node indices, as are the loops and weights
  // below.
  SelectionBuiltRange(tools, path, &lo, &hi);
  const bool chain = s.translation_type == 1;
  const float size = GizmoSize(tools, mouse);

  if (!g.path_dragging) {
    if (PressAxisGizmo(tools, path, mouse, size)) return;
    // Typed values of the panel.
    if (!Differs(s.transform.x, s.last_applied.x) && !Differs(s.transform.y, s.last_applied.y) &&
        !Differs(s.transform.z, s.last_applied.z))
      return;
    if (chain) {
      // In chain mode the typed transform is the total offset, so it must be applied to one fixed
      // snapshot. Copying the nodes again for each edit would add the earlier offset a second
      // time. A changed node count makes the old snapshot unusable.
      if (!s.chain_snapshot_taken || s.preview.node_count != static_cast<uint32_t>(count)) {
        CopyBuiltToPreview(tools, path);
        s.chain_snapshot_taken = 1;
      }
      ChainTranslatePathNodes(s.preview.x.data(), s.preview.y.data(), s.preview.z.data(), b.x, b.y, b.z, lo, hi, count,
                              s.transform);
    } else {
      // Without the chain only the difference is applied to the current positions: typing 2 and
      // then 5 moves the nodes by 3 more.
      const emb_vec3 change = Sub(s.transform, s.last_applied);
      for (int32_t i = std::max(lo - k, 0); i <= std::min(hi + k, count - 1); ++i) {
        float w;
        if (WeightOf(i, lo, hi, k, &w)) b.Set(i, Add(b.At(i), Scale(change, w)));
      }
    }
    WriteBackBuiltPositions(path);
    RefreshEditedPath(tools, path);
    UpdatePathGizmoPivot(tools, path, -1);
    // Marks the typed values as done. Otherwise the next call would see the same difference and
    // move the nodes again.
    s.last_applied = s.transform;
    return;
  }
  if (!mouse.down) {
    CommitDrag(tools, path);
    return;
  }
  if (!StartPositionsFit(tools, count)) return;
  const emb_vec3 axis = AxisOf(g.path_active);
  const emb_vec3 delta =
      Scale(axis, AxisDragParameter(mouse.ray_origin, mouse.ray_direction, g.path_drag_centre, axis) - g.path_start);
  // Both values are set so that the panel shows the drag, while the typed branch finds no
  // difference after the release.
  s.transform = delta;
  s.last_applied = delta;
  if (chain) {
    ChainTranslatePathNodes(s.preview.x.data(), s.preview.y.data(), s.preview.z.data(), b.x, b.y, b.z, lo, hi, count,
                            delta);
  } else {
    // Positions are computed from the start of the drag, so dragging back to the press point
    // restores them. Nodes beyond the influence are not written and keep their place.
    for (int32_t i = std::max(lo - k, 0); i <= std::min(hi + k, count - 1); ++i) {
      float w;
      if (WeightOf(i, lo, hi, k, &w)) b.Set(i, Add(StartAt(tools, i), Scale(delta, w)));
    }
  }
  UpdatePathGizmoPivot(tools, path, -1);
}

// ---------------------------------------------------------------------------
// Rotate

void RotatePathNodes(PathTools &tools, const PreviewMouse &mouse) {
  emb_emitter_path *path = GizmoPath(tools, mouse, kPathRotate);
  if (!path) return;
  PathEditState &s = tools.state;
  GizmoState &g = tools.gizmo;
  const BuiltPath b = BuiltOf(path);
  const int32_t count = b.count, k = s.influence;
  int32_t lo, hi;
  SelectionBuiltRange(tools, path, &lo, &hi);
  const bool split = s.rotation_type == 2, weighted = s.rotation_type == 1;
  const bool pending = std::fabs(s.transform.x) > 1e-7f || std::fabs(s.transform.y) > 1e-7f ||
                       std::fabs(s.transform.z) > 1e-7f || std::fabs(s.last_applied.x) > 1e-7f ||
                       std::fabs(s.last_applied.y) > 1e-7f || std::fabs(s.last_applied.z) > 1e-7f;
  // The frame follows the path only while no rotation is entered or applied. After that it stays
  // frozen, so further angles turn about the same axes instead of axes that the rotation has
  // already moved.
  if (!pending && !g.path_dragging) {
    emb_vec3 frame[3];
    PathSelectionFrame(b.x, b.y, b.z, count, lo, hi, frame);
    g.binormal = frame[0];
    g.normal = frame[1];
    g.tangent = frame[2];
  }
  const emb_vec3 frame[3] = {g.binormal, g.normal, g.tangent};
  const float size = GizmoSize(tools, mouse);
  // In split mode two rings sit 0.3 of the gizmo size before and after the pivot along the
  // tangent, one for each side of the path.
  const float side = 0.3f * size;

  if (!g.path_dragging) {
    if (mouse.hovered) {
      if (split) {
        g.path_hovered = kHandleNone;
        float best = 0.15f * size;
        // A ring is offered only if there are nodes on its side. The X handle turns the part
        // before lo, and the Y handle the part after it.
        if (lo > 0)
          PickRotationRingAt(mouse.ray_origin, mouse.ray_direction, g.tangent,
                             Sub(s.pivot_world, Scale(g.tangent, side)), size, &best, &g.path_hovered, kHandleX);
        if (lo < count - 1)
          PickRotationRingAt(mouse.ray_origin, mouse.ray_direction, g.tangent,
                             Add(s.pivot_world, Scale(g.tangent, side)), size, &best, &g.path_hovered, kHandleY);
      } else {
        g.path_hovered =
            PickRotationRing(mouse.ray_origin, mouse.ray_direction, s.pivot_world, size, 0.15f * size, frame);
      }
    }
    if (mouse.pressed && mouse.hovered && g.path_hovered != kHandleNone) {
      g.path_active = g.path_hovered;
      g.path_dragging = 1;
      g.rotation_axis = split ? g.tangent : frame[std::clamp(g.path_active - 3, 0, 2)];
      const emb_vec3 centre =
          split ? Add(s.pivot_world, Scale(g.tangent, g.path_active == kHandleX ? -side : side)) : s.pivot_world;
      // The angle is read around the centre of the grabbed ring, which in split mode is shifted
      // along the axis. The nodes still turn about pivot_local.
      g.path_start = g.path_last_angle = RayPlaneAngle(mouse.ray_origin, mouse.ray_direction, centre, g.rotation_axis);
      g.path_accumulated = 0;
      g.path_drag_centre = centre;
      CopyBuiltToPreview(tools, path);
      return;
    }
    // Typed angles of the panel (degrees).
    if (!Differs(s.transform.x, s.last_applied.x) && !Differs(s.transform.y, s.last_applied.y) &&
        !Differs(s.transform.z, s.last_applied.z))
      return;
    const emb_vec3 change = Scale(Sub(s.transform, s.last_applied), 0.017453292f);
    if (split) {
      // Node lo is the hinge and stays fixed: transform.x turns the nodes before it and
      // transform.y those after it.
      for (int32_t i = 0; i < count; ++i) {
        if (i == lo) continue;
        const float angle = i < lo ? change.x : change.y;
        if (std::fabs(angle) < 1e-9f) continue;
        b.Set(i, Add(s.pivot_local, RotateAboutAxis(Sub(b.At(i), s.pivot_local), g.tangent, angle)));
      }
    } else {
      const float angles[3] = {change.x, change.y, change.z};
      // The turns are applied one after another about binormal, normal and tangent, each on the
      // result of the last. Rotations do not commute, so another order would give another shape.
      for (int a = 0; a < 3; ++a) {
        if (std::fabs(angles[a]) < 1e-9f) continue;
        for (int32_t i = 0; i < count; ++i) {
          float w = 1.0f;
          if (weighted && !WeightOf(i, lo, hi, k, &w)) continue;
          b.Set(i, Add(s.pivot_local, RotateAboutAxis(Sub(b.At(i), s.pivot_local), frame[a], angles[a] * w)));
        }
      }
    }
    WriteBackBuiltPositions(path);
    RefreshEditedPath(tools, path);
    s.last_applied = s.transform;
    return;
  }
  if (!mouse.down) {
    CommitDrag(tools, path);
    return;
  }
  if (!StartPositionsFit(tools, count)) return;
  const float a = RayPlaneAngle(mouse.ray_origin, mouse.ray_direction, g.path_drag_centre, g.rotation_axis);
  float delta = a - g.path_last_angle;
  // Takes the short way across the jump of atan2 at pi. Going from 3.1 to -3.1 reads as -6.2, and
  // adding two pi makes it a step of about +0.083.
  if (delta > emb_pi) delta -= emb_two_pi;
  if (delta < -emb_pi) delta += emb_two_pi;
  // Summing the steps lets a drag pass a full turn, so the panel can show 450 degrees where a
  // single reading would show 90.
  g.path_accumulated += delta;
  g.path_last_angle = a;
  const float degrees = g.path_accumulated * 57.295776f;
  float *slot = split ? (g.path_active == kHandleX ? &s.transform.x : &s.transform.y)
                      : (g.path_active == kHandleX ? &s.transform.x
                                                   : (g.path_active == kHandleY ? &s.transform.y : &s.transform.z));
  *slot = degrees;
  s.last_applied = s.transform;
  for (int32_t j = 0; j < count; ++j) {
    const emb_vec3 start = StartAt(tools, j);
    float angle = g.path_accumulated;
    // The side that is not being turned, and the hinge node itself, are put back at their start
    // positions.
    if (split && ((g.path_active == kHandleX && j >= lo) || (g.path_active != kHandleX && j <= lo))) {
      b.Set(j, start);
      continue;
    }
    if (weighted) {
      float w;
      if (!WeightOf(j, lo, hi, k, &w)) {
        b.Set(j, start);
        continue;
      }
      angle *= SmoothWeight(w);
    }
    b.Set(j, Add(s.pivot_local, RotateAboutAxis(Sub(start, s.pivot_local), g.rotation_axis, angle)));
  }
}

// ---------------------------------------------------------------------------
// Scale

void ScalePathNodes(PathTools &tools, const PreviewMouse &mouse) {
  emb_emitter_path *path = GizmoPath(tools, mouse, kPathScale);
  if (!path) return;
  PathEditState &s = tools.state;
  GizmoState &g = tools.gizmo;
  const BuiltPath b = BuiltOf(path);
  const int32_t count = b.count, k = s.influence;
  int32_t lo, hi;
  SelectionBuiltRange(tools, path, &lo, &hi);
  const bool weighted = s.scale_type == 1;
  const float size = GizmoSize(tools, mouse);
  // Scales about pivot_local. With weighting the factor is blended towards 1, so factor 3 at
  // weight 0.5 becomes 2. Beyond the influence it returns the input unchanged and sets *keep.
  auto scaled = [&](emb_vec3 from, emb_vec3 factor, int32_t i, bool *keep) {
    float w = 1.0f;
    *keep = false;
    if (weighted && !WeightOf(i, lo, hi, k, &w)) {
      *keep = true;
      return from;
    }
    const emb_vec3 f = weighted ? Add(Scale(Sub(factor, V3(1, 1, 1)), w), V3(1, 1, 1)) : factor;
    return Add(Mul(Sub(from, s.pivot_local), f), s.pivot_local);
  };

  if (!g.path_dragging) {
    if (PressAxisGizmo(tools, path, mouse, size)) return;
    const emb_vec3 d = Sub(s.transform, s.last_applied);
    const float du = s.uniform_scale - s.last_uniform_scale;
    if (!Differs(d.x, 0) && !Differs(d.y, 0) && !Differs(d.z, 0) && !Differs(du, 0)) return;
    // A typed change acts on the current positions: raising an axis value from 0 to 0.5 multiplies
    // that axis by 1.5. Axes without a change keep factor 1.
    emb_vec3 factor = V3(Differs(d.x, 0) ? 1 + d.x : 1, Differs(d.y, 0) ? 1 + d.y : 1, Differs(d.z, 0) ? 1 + d.z : 1);
    if (Differs(du, 0)) factor = Scale(factor, 1 + du);
    for (int32_t i = 0; i < count; ++i) {
      bool keep;
      const emb_vec3 p = scaled(b.At(i), factor, i, &keep);
      if (!keep) b.Set(i, p);
    }
    WriteBackBuiltPositions(path);
    RefreshEditedPath(tools, path);
    s.last_applied = s.transform;
    s.last_uniform_scale = s.uniform_scale;
    return;
  }
  if (!mouse.down) {
    CommitDrag(tools, path);
    return;
  }
  if (!StartPositionsFit(tools, count)) return;
  const int32_t axis_index = std::clamp(g.path_active - 3, 0, 2);
  // The drag length is measured in gizmo sizes: pulling 1 unit on a gizmo of size 2 gives 0.5 and
  // a factor of 1.5. Pushing back by a whole gizmo size gives factor 0 and flattens the nodes onto
  // the pivot.
  const float f =
      (AxisDragParameter(mouse.ray_origin, mouse.ray_direction, g.path_drag_centre, kAxes[axis_index]) - g.path_start) /
      size;
  float *slot = axis_index == 0 ? &s.transform.x : (axis_index == 1 ? &s.transform.y : &s.transform.z);
  float *applied = axis_index == 0 ? &s.last_applied.x : (axis_index == 1 ? &s.last_applied.y : &s.last_applied.z);
  *slot = f;
  *applied = f;
  emb_vec3 factor = V3(1, 1, 1);
  (axis_index == 0 ? factor.x : (axis_index == 1 ? factor.y : factor.z)) = 1 + f;
  for (int32_t i = 0; i < count; ++i) {
    bool keep;
    // The keep flag can be ignored here, because for a kept node the lambda returns the start
    // position, which is the right value to write.
    b.Set(i, scaled(StartAt(tools, i), factor, i, &keep));
  }
}

// ---------------------------------------------------------------------------
// Node picking

void PickPathNode(PathTools &tools, const PreviewMouse &mouse) {
  PathEditState &s = tools.state;
  const GizmoState &g = tools.gizmo;
  // Each press counts as one click: node_pressed blocks further selection until the button is up.
  if (!mouse.down) s.node_pressed = 0;
  if (!tools.context.main_path || (tools.context.path_edit_mode == 0 && !mouse.draw_outlines) ||
      !mouse.showing_effect || !mouse.drawn) {
    s.range_start = s.range_end = -1;
    return;
  }
  const emb_emitter_path *path = GetCurrentPath(tools);
  // During a drag, or with too short a path, only the hover is cleared and the selection survives.
  // The gizmos should run before this function: a press on an axis then sets path_dragging and
  // returns here, instead of reaching the empty-click case below and clearing the selection.
  if (g.handle_dragging || g.path_dragging || mouse.camera_dragging || !path || path->node_count < 4 ||
      BuiltOf(path).count < 4) {
    s.hovered_node = -1;
    return;
  }
  if (!tools.context.record) return;
  const int32_t n = path->node_count;
  const emb_vec3 offset = tools.context.effect_running ? tools.context.effect_position : V3(0, 0, 0);
  // The pick radius is 1% of the camera distance, so 0.1 at distance 10, and does not drop below
  // 0.005.
  const float threshold = std::max(0.01f * Distance(mouse.camera_position, tools.context.effect_position), 0.005f);
  auto pick = [&](int32_t skip) {
    return PickPathNodeAlongRay(mouse.ray_origin, mouse.ray_direction, tools, n, offset, threshold, skip);
  };
  const bool free = mouse.hovered && g.handle_hovered == kHandleNone && g.path_hovered == kHandleNone;
  s.hovered_node = free ? pick(-1) : -1;
  if (!mouse.shift) s.shift_anchor = -1;
  if (!(mouse.pressed && !s.node_pressed && mouse.hovered && g.handle_hovered == kHandleNone)) return;

  const int32_t e = s.hovered_node;
  // A click that hits no node clears the selection.
  if (e < 0) {
    s.range_start = s.range_end = -1;
    return;
  }
  const bool one = s.range_start >= 0 && s.range_start == s.range_end;
  // A Ctrl click inside the selection moves the rotate or scale pivot to that node and leaves the
  // range alone. The panel values are zeroed in both copies, so that the change of pivot does not
  // itself count as a typed edit.
  if (mouse.ctrl && (s.transform_mode == kPathRotate || s.transform_mode == kPathScale) &&
      tools.context.record->transform_gizmo_on && s.range_start <= e && e <= s.range_end) {
    s.active_node = e;
    UpdatePathGizmoPivot(tools, const_cast<emb_emitter_path *>(path), e);
    s.transform = V3(0, 0, 0);
    s.last_applied = V3(0, 0, 0);
  } else {
    s.active_node = -1;
    if (mouse.shift) {
      // The anchor is the fixed end of the range while Shift stays down. With anchor 3, a click on
      // 7 selects 3..7, then one on 5 selects 3..5, and one on 1 selects 1..3.
      int32_t anchor = s.shift_anchor;
      if (anchor < 0) {
        if (s.range_start < 0) {
          s.range_start = s.range_end = e;
        } else if (one) {
          anchor = s.shift_anchor = s.range_start;
        } else {
          // A range of several nodes offers no single anchor, so it collapses to the clicked node,
          // which becomes the anchor at the next Shift click.
          s.range_start = s.range_end = e;
        }
      }
      if (anchor >= 0) {
        int32_t target = e;
        const int32_t opposite = anchor == s.range_start ? s.range_end : s.range_start;
        // Clicking the far end again would change nothing, so the pick is repeated without that
        // node to reach another one close to the ray.
        if (target == opposite) {
          const int32_t next = pick(target);
          if (next >= 0) target = next;
        }
        s.range_start = std::min(target, anchor);
        s.range_end = std::max(target, anchor);
      }
    } else if (e == s.range_start && one) {
      // Clicking the single selected node again moves on to another node under the cursor, which
      // makes overlapping nodes reachable. If there is none, the selection stays.
      const int32_t next = pick(e);
      s.range_start = s.range_end = next >= 0 ? next : e;
    } else {
      s.range_start = s.range_end = e;
    }
  }
  // With an active node the pivot has already been placed on it above, and this call must not
  // overwrite it.
  if (s.active_node == -1) UpdatePathGizmoPivot(tools, const_cast<emb_emitter_path *>(path), -1);
  s.selection_changed = 1;
  s.node_pressed = 1;
}

}  // namespace emb_editor
