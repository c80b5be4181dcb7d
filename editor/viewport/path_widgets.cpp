// Path widgets of the preview: the path's pose and displayed node positions,
// its curves, extrusion preview, node balls, transform gizmos and hover
// marker.
#include "viewport/path_widgets.h"

#include <algorithm>
#include <cmath>

#include "viewport/viewport_internal.h"

namespace emb_editor {

namespace {

// Turns a point in the path's own space into a world point. The order is fixed: scale, path turn,
// offset, emitter turn, then origin, so the offset is turned by the emitter but not by the path.
// An untransformed pose uses the origin alone and ignores whatever scale it carries.
emb_vec3 ApplyPose(const PathPose &pose, emb_vec3 p) {
  if (!pose.transformed) return Add(p, pose.origin);
  return Add(Rotate(pose.emitter_rotation, Add(Rotate(pose.path_rotation, Mul(p, pose.scale)), pose.offset)),
             pose.origin);
}

// Packs red into the low byte. Nothing is masked, so each component must be at most 255 or it
// spills into its neighbour.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Maps a path index to its slot in the built node arrays. On a reversed path of 5 nodes, index 1
// reads slot 3. The mapping is its own inverse, so it also serves the other way round.
int32_t BuiltIndexOf(const emb_emitter_path *path, int32_t i, int32_t n) {
  return (path->flags & kPathReverseDirection) ? n - 1 - i : i;
}

// Both ends of the range are inclusive, and a negative range_start means that nothing is selected.
bool Selected(const PathEditState &s, int32_t i) {
  return s.range_start >= 0 && i >= s.range_start && i <= s.range_end;
}

// The displayed position of node i, or its tool preview position while a
// generator previews the selected nodes.
emb_vec3 ShownNode(const PathTools &tools, int32_t i) {
  const PathEditState &s = tools.state;
  // The preview may hold fewer nodes than the path, so its count is tested before its arrays are
  // read. The displayed arrays get no such test: callers must pass an index below their count.
  const bool previewed = tools.context.record && tools.context.record->tool_preview_on;
  if (previewed && Selected(s, i) && i < static_cast<int32_t>(s.preview.node_count))
    return V3(s.preview.x[size_t(i)], s.preview.y[size_t(i)], s.preview.z[size_t(i)]);
  return V3(s.displayed.x[size_t(i)], s.displayed.y[size_t(i)], s.displayed.z[size_t(i)]);
}

// Growing with camera distance keeps the gizmo at a roughly constant size on screen. The clamps
// take over below 1 unit and above 30 units, where the size stays at 0.1 and 3.
float GizmoSizeAt(emb_vec3 camera, emb_vec3 pivot) { return Clamp(0.1f * Distance(camera, pivot), 0.1f, 3.0f); }

// An active ring takes precedence over a hovered one. With w = 0.02 the ring is drawn 0.04 wide
// when active, 0.03 when hovered and 0.02 otherwise, and the passed colour survives only in the
// last case.
void AddRing(WidgetLineList *lines, emb_vec3 centre, emb_vec3 normal, float g, float w, int handle, int hovered,
             int active, uint32_t colour) {
  float width = w;
  if (active == handle) {
    width = 2 * w;
    colour = kColourRingActive;
  } else if (hovered == handle) {
    width = 1.5f * w;
    colour = kColourRingHovered;
  }
  lines->AddCircle(centre, normal, g, width, colour, 48);
}

}  // namespace

// Builds one quaternion per axis from half angles in radians; a yaw of pi/2 gives w and y of about
// 0.707. The result goes through the middle argument of QuaternionMultiply, and swapping the outer
// two would change the combined turn.
emb_quaternion *PathRotation(emb_quaternion *out, const emb_emitter_path *path) {
  const float yaw = path->rotation_yaw, pitch = path->rotation_pitch;
  const emb_quaternion q_yaw = {std::cos(yaw / 2), 0, std::sin(yaw / 2), 0};
  const emb_quaternion q_pitch = {std::cos(pitch / 2), std::sin(pitch / 2), 0, 0};
  QuaternionMultiply(q_yaw, out, q_pitch);
  return out;
}

// Applies the same steps as ApplyPose but stops before the origin, which the drawing code adds
// later. Adding it here as well would shift every curve and node twice.
void TransformPathNodes(const emb_emitter_path *path, DisplayedPathNodes *out, const PathPose &pose) {
  const BuiltPath b = BuiltOf(path);
  const int32_t n = b.count;
  // Sized before the loop because the writes below index the arrays directly.
  out->Resize(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    emb_vec3 p = b.At(BuiltIndexOf(path, i, n));
    if (pose.transformed)
      p = Rotate(pose.emitter_rotation, Add(Rotate(pose.path_rotation, Mul(p, pose.scale)), pose.offset));
    out->x[size_t(i)] = p.x;
    out->y[size_t(i)] = p.y;
    out->z[size_t(i)] = p.z;
  }
}

// Picks the pose in stages: scale first, then an early exit for anything that is not an emitter on
// a stage with an effect, then the offset. After that exit the origin stays at zero and
// transformed stays false, so the path is drawn at its plain node positions.
PathPose PathWidgetPose(const PathTools &tools, const PathWidgetScene &scene, const emb_emitter_path *path) {
  PathPose pose;
  // Edit mode works at unit scale, as does an emitter with no stored size.
  if (scene.item_selected)
    pose.scale =
        tools.context.path_edit_mode != 0 || !scene.stored_emitter_size ? V3(1, 1, 1) : *scene.stored_emitter_size;
  const bool particle = scene.selected == SelectedItemKind::kParticleEmitter;
  const bool ribbon = scene.selected == SelectedItemKind::kRibbonEmitter;
  if (!scene.stage_has_effect || !(particle || ribbon)) return pose;
  pose.emitter_rotation = EmitterRestRotation(scene.effect_pitch_yaw_roll, scene.emitter_pitch_yaw_roll);
  const bool editing = tools.context.path_edit_mode != 0;
  // While the path is being edited the live handle and size are ignored and the descriptor's
  // handle is used, so the path does not move with the running effect.
  if (particle && scene.emitter_running && !editing) {
    pose.offset = scene.running_handle;
    // Writes through the pointer although the scene is const. The last running size therefore
    // remains as the path's scale once the emitter stops.
    if (scene.stored_emitter_size) *scene.stored_emitter_size = scene.running_size;
    pose.scale = scene.running_size;
  } else if (ribbon && scene.ribbon_instance && !editing) {
    pose.offset = scene.instance_handle;
  } else {
    pose.offset = scene.descriptor_handle;
  }
  PathRotation(&pose.path_rotation, path);
  pose.origin = scene.effect_position;
  pose.transformed = true;
  return pose;
}

// Draws a ball per node, with size and colour showing how strongly the node would follow an edit
// of the selection. Here hover wins over selection, the reverse of the edit-mode balls in
// BuildPathWidgets.
void AddPathNodeSpheres(const PathTools &tools, WidgetSphereList *spheres, const emb_emitter_path *path, bool weighted,
                        float d, emb_vec3 origin) {
  const PathEditState &s = tools.state;
  const BuiltPath b = BuiltOf(path);
  const float m = std::max(0.002f, 0.003f * d), full = 3 * m;
  for (int32_t i = 0; i < b.count; ++i) {
    const emb_vec3 p = Add(b.At(BuiltIndexOf(path, i, b.count)), origin);
    float size;
    uint32_t colour;
    if (i == s.hovered_node || i == s.context_node) {
      size = full;
      colour = kColourNodeHovered;
    } else if (Selected(s, i)) {
      size = full;
      colour = kColourNodeSelected;
    } else {
      float u = 0;
      if (weighted && s.range_start >= 0) {
        // Counts nodes to the nearer end of the selection. Selected nodes were handled above, so
        // the distance is at least 1.
        const int32_t dist = i < s.range_start ? s.range_start - i : i - s.range_end;
        // Falls linearly from 1 at the selection to 0 at the influence distance; an influence of
        // zero or less gives no weight and avoids dividing by zero.
        const float e =
            s.influence > 0 ? std::max(0.0f, 1.0f - static_cast<float>(dist) / static_cast<float>(s.influence)) : 0.0f;
        // Smoothstep easing. With influence 4 and distance 1, e is 0.75 and u is about 0.84, so
        // the ball is about 2.69 m in size, near the full 3 m.
        u = (3 - 2 * e) * e * e;
      }
      size = m + 2 * m * u;
      // Blends from the plain node colour at u = 0 to white at u = 1; u stays within 0 to 1, which
      // keeps each byte in range.
      colour = Rgba(100 + static_cast<uint32_t>(155 * u), 200 + static_cast<uint32_t>(55 * u), 255, 255);
    }
    spheres->AddSphere(p, size, colour);
  }
}

// Adds the node balls itself, so callers must not add them again. They are drawn even without a
// usable selection; only the handles need one.
void BuildPathRotationGizmo(const PathTools &tools, WidgetLineList *lines, WidgetSphereList *spheres,
                            const emb_emitter_path *path, emb_vec3 camera, float d, emb_vec3 origin) {
  const PathEditState &s = tools.state;
  const GizmoState &gz = tools.gizmo;
  AddPathNodeSpheres(tools, spheres, path, s.rotation_type == 1, d, origin);
  const int32_t n = BuiltOf(path).count;
  if (s.range_start < 0 || s.range_start >= n) return;
  const float g = GizmoSizeAt(camera, s.pivot_world);
  // Type 2 replaces the three-axis gizmo with rings around the tangent, set 0.3 g before and after
  // the pivot. They reuse the X and Y handle ids, so hit testing must read those ids according to
  // the rotation type.
  if (s.rotation_type != 2) {
    lines->AddRotationGizmo(s.pivot_world, g, gz.path_hovered, gz.path_active, gz.binormal, gz.normal, gz.tangent);
    return;
  }
  const float w = 0.02f * g, o = 0.3f * g;
  const emb_vec3 t = gz.tangent;
  // The first node has nothing before it, so it gets no start ring.
  if (s.range_start >= 1)
    AddRing(lines, Sub(s.pivot_world, Scale(t, o)), t, g, w, kHandleX, gz.path_hovered, gz.path_active,
            kColourStartRing);
  if (s.range_start < n - 1)
    AddRing(lines, Add(s.pivot_world, Scale(t, o)), t, g, w, kHandleY, gz.path_hovered, gz.path_active, kColourEndRing);
}

// Samples the path evenly over its n - 3 segments and sweeps each sample about the path's Y axis.
// The sweep happens before the pose is applied, so the arcs turn and scale with the path.
void AddArcExtrusion(WidgetLineList *lines, const float *x, const float *y, const float *z, int32_t n, float arc,
                     float arc_offset, const PathPose &pose, float width, uint32_t colour, int steps, int samples) {
  if (n < 4 || arc < 0.001f || steps <= 0 || samples <= 0) return;
  for (int s = 0; s <= samples; ++s) {
    // Splits the position into segment k and fraction t. With 6 nodes and 8 samples, s = 3 gives
    // 1.125, which is segment 1 at t = 0.125.
    const float l = static_cast<float>(s) * static_cast<float>(n - 3) / static_cast<float>(samples);
    int32_t k = static_cast<int32_t>(l);
    float t = l - static_cast<float>(k);
    // The final sample lands on n - 3, one past the last segment, and is moved to the end of
    // segment n - 4. Without this the curve would be asked for a segment beyond the nodes.
    if (k >= n - 3) {
      k = n - 4;
      t = 1.0f;
    }
    emb_vec3 p;
    PathPointAt(&p, x, y, z, static_cast<uint32_t>(k), t);
    const float rho = std::sqrt(p.x * p.x + p.z * p.z);
    // A point on the axis sweeps no arc, and its start angle would be meaningless.
    if (rho < 1e-6f) continue;
    const float theta0 = std::atan2(p.z, p.x) + arc_offset;
    emb_vec3 previous{};
    for (int j = 0; j <= steps; ++j) {
      const float theta = theta0 + static_cast<float>(j) * arc / static_cast<float>(steps);
      const emb_vec3 q = ApplyPose(pose, V3(std::cos(theta) * rho, p.y, std::sin(theta) * rho));
      if (j > 0) lines->AddLine(previous, q, width, colour);
      previous = q;
    }
  }
}

// The shift is made in path space, before the pose, so the two copies separate along the path's
// own x axis even when the emitter is turned.
void AddLinearExtrusion(WidgetLineList *lines, const float *x, const float *y, const float *z, int32_t n, float amount,
                        const PathPose &pose, float width, uint32_t colour, int samples) {
  if (n < 4 || amount < 1e-6f || samples <= 0) return;
  for (const float shift : {amount / 2, -amount / 2}) {
    // Reset for each copy; otherwise a line would join the end of one to the start of the other.
    bool drawn = false;
    emb_vec3 previous{};
    for (int32_t k = 0; k <= n - 4; ++k) {
      for (int i = 0; i < samples; ++i) {
        emb_vec3 p;
        PathPointAt(&p, x, y, z, static_cast<uint32_t>(k), static_cast<float>(i) / static_cast<float>(samples));
        p.x += shift;
        const emb_vec3 q = ApplyPose(pose, p);
        if (drawn) lines->AddLine(previous, q, width, colour);
        previous = q;
        drawn = true;
      }
    }
    // Sampling stops short of t = 1 in each segment, at 0.9 with 10 samples, so the curve is
    // closed by hand at node n - 2, where the last segment ends.
    const emb_vec3 end = ApplyPose(pose, V3(x[n - 2] + shift, y[n - 2], z[n - 2]));
    if (drawn) lines->AddLine(previous, end, width, colour);
  }
}

// Fills the displayed positions first and then draws from them, so the order of the steps matters.
// On an early return the displayed arrays are not refreshed and keep what they held before.
void BuildPathWidgets(PathTools &tools, const PathWidgetScene &scene, WidgetStreams *streams, emb_vec3 camera) {
  const PathEditState &s = tools.state;
  const PathContext &c = tools.context;
  const int32_t mode = c.path_edit_mode;
  emb_emitter_path *path = GetCurrentPath(tools);
  if (!c.main_path || !(scene.draw_outlines || mode != 0) || scene.view_mode != 0 || !c.record || !path) return;
  const BuiltPath built = BuiltOf(path);
  const int32_t n = built.count;
  if (n < 4) return;

  // Pose and displayed positions.
  const PathPose pose = PathWidgetPose(tools, scene, path);
  // s refers to tools.state, so everything read through s.displayed below sees the positions
  // written here.
  TransformPathNodes(path, &tools.state.displayed, pose);
  const emb_emitter_path *other = GetOtherPath(tools);
  const bool has_other = other && other != path && BuiltOf(other).count >= 4;
  if (has_other) {
    // The other path shares scale, offset, emitter turn and origin; only its own yaw and pitch
    // differ.
    PathPose other_pose = pose;
    PathRotation(&other_pose.path_rotation, other);
    TransformPathNodes(other, &tools.state.displayed_other, other_pose);
  }

  const float d = Distance(camera, pose.origin);
  // Line width follows camera distance: 0.03 at 10 units, with a floor of 0.002 for close views.
  const float cw = std::max(0.002f, 0.003f * d);
  WidgetLineList *lines = &streams->lines;
  const DisplayedPathNodes &shown = s.displayed;
  const bool previewing = c.record->tool_preview_on != 0;
  const bool emitter =
      scene.selected == SelectedItemKind::kParticleEmitter || scene.selected == SelectedItemKind::kRibbonEmitter;
  if (scene.draw_outlines) {
    if (has_other)
      lines->AddPathCurve(s.displayed_other.x.data(), s.displayed_other.y.data(), s.displayed_other.z.data(),
                          s.displayed_other.count, pose.origin, 0.6f * cw, kColourPathOther, 10, 0, -1);
    const uint32_t count = shown.count;
    // Splits the curve so the selected span can have its own colour. A selection of 2 to 4 on 8
    // nodes gives 0 to 2, 2 to 4 and 4 to the end; neighbouring pieces share a node, so no gap
    // shows.
    if (previewing && s.range_start >= 0 && s.range_start <= s.range_end) {
      const float *x = shown.x.data(), *y = shown.y.data(), *z = shown.z.data();
      if (s.range_start > 0)
        lines->AddPathCurve(x, y, z, count, pose.origin, cw, kColourPathLine, 10, 0, s.range_start);
      lines->AddPathCurve(x, y, z, count, pose.origin, cw, kColourPathSelectedSpan, 10, s.range_start, s.range_end);
      if (s.range_end < n - 1)
        lines->AddPathCurve(x, y, z, count, pose.origin, cw, kColourPathLine, 10, s.range_end, -1);
      lines->AddPathCurve(s.preview.x.data(), s.preview.y.data(), s.preview.z.data(), s.preview.node_count, pose.origin,
                          cw, kColourPathToolPreview, 10, 0, -1);
    } else {
      lines->AddPathCurve(shown.x.data(), shown.y.data(), shown.z.data(), count, pose.origin, cw, kColourPathLine, 10,
                          0, -1);
    }
    if (emitter) {
      // Uses the built nodes rather than the displayed ones because the extrusion helpers apply
      // the pose themselves.
      if (path->extrusion_type == 0 && scene.arc_size > 0.001f)
        AddArcExtrusion(lines, built.x, built.y, built.z, n, scene.arc_size, scene.arc_offset, pose, 0.7f * cw,
                        kColourPathExtrusion, 32, 8);
      else if (path->extrusion_type == 1 && scene.extrusion > 0.001f)
        AddLinearExtrusion(lines, built.x, built.y, built.z, n, scene.extrusion, pose, 0.7f * cw, kColourPathExtrusion,
                           10);
    }
  }

  // Nodes and gizmos.
  const GizmoState &gz = tools.gizmo;
  // Guards the translate and scale handles against a selection that starts past the end of the
  // current path; the balls are drawn regardless.
  const bool in_range = s.range_start >= 0 && s.range_start < n;
  if (c.record->transform_gizmo_on) {
    const float g = GizmoSizeAt(camera, s.pivot_world);
    if (s.transform_mode == kPathTranslate) {
      AddPathNodeSpheres(tools, &streams->spheres, path, s.translation_type != 1, d, pose.origin);
      if (in_range) streams->mesh.AddTranslateGizmo(s.pivot_world, g, gz.path_hovered, gz.path_active);
    } else if (s.transform_mode == kPathRotate) {
      BuildPathRotationGizmo(tools, lines, &streams->spheres, path, camera, d, pose.origin);
    } else if (s.transform_mode == kPathScale) {
      AddPathNodeSpheres(tools, &streams->spheres, path, s.scale_type == 1, d, pose.origin);
      if (in_range) lines->AddScaleGizmo(&streams->mesh, s.pivot_world, g, gz.path_hovered, gz.path_active);
    }
  } else if (mode != 0) {
    const float base = std::max(0.003f, 0.005f * d);
    const int32_t count = std::min<int32_t>(n, static_cast<int32_t>(shown.count));
    for (int32_t i = 0; i < count; ++i) {
      const bool selected = Selected(s, i), hovered = i == s.hovered_node || i == s.context_node;
      // The enlargements multiply. At 10 units the base is 0.05, a selected node is 0.075 and a
      // selected end node 0.09375.
      float size = selected || hovered ? 1.5f * base : base;
      if (i == 0 || i == n - 1) size *= 1.25f;
      const uint32_t colour = selected                 ? kColourNodeSelected
                              : hovered                ? kColourNodeHovered
                              : (i == 0 || i == n - 1) ? kColourNodeEnd
                                                       : kColourNodePlain;
      streams->spheres.AddSphere(Add(ShownNode(tools, i), pose.origin), size, colour);
    }
  }

  // Hover marker.
  const int32_t h = s.hovered_node;
  // With a path edit mode on, only the two end nodes get the marker. The index is checked against
  // the displayed count because ShownNode does not check it.
  if (h >= 0 && h < n && h < static_cast<int32_t>(shown.count) && (mode == 0 || h == 0 || h == n - 1))
    streams->spheres.AddSphere(Add(ShownNode(tools, h), pose.origin), std::max(0.005f, 0.008f * d), kColourNodeHovered);
}

// The context must point to a PathWidgetHook, as the cast cannot verify it. A null context, tools
// or scene draws nothing.
void BuildPathWidgetsHook(void *context, WidgetStreams *streams, emb_vec3 camera_position) {
  const PathWidgetHook *hook = static_cast<const PathWidgetHook *>(context);
  if (hook && hook->tools && hook->scene) BuildPathWidgets(*hook->tools, *hook->scene, streams, camera_position);
}

}  // namespace emb_editor
