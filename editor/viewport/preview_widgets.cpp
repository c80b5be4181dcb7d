// The per-frame widget geometry of the preview and the three small queries
// about the selected emitter that the widgets share.
#include <algorithm>
#include <cmath>

#include "graphs/graphs_internal.h"
#include "library/queries_internal.h"
#include "viewport/preview_widgets.h"
#include "viewport/viewport_internal.h"

namespace emb_editor {

namespace {

bool IsEmitter(SelectedItemKind kind) {
  return kind == SelectedItemKind::kParticleEmitter || kind == SelectedItemKind::kRibbonEmitter;
}

// Must agree with the switch in BuildShapeOutline: a type added only there is never reached, and
// one added only here draws nothing.
bool HasOutline(int type) {
  return type == kEmissionArea || type == kEmissionEllipse || type == kEmissionCylinder || type == kEmissionIcosphere ||
         type == kEmissionDisc || type == kEmissionBitmap;
}

// The size follows camera distance between 0.05 and 3, limits reached at 0.625 and 37.5 units.
void BuildOffsetGizmo(const PreviewWidgetScene &scene, WidgetStreams *streams) {
  const emb_vec3 e = scene.effect_position;
  const float s = Clamp(0.08f * Distance(scene.camera_position, e), 0.05f, 3.0f);
  streams->lines.AddOffsetGizmo(&streams->mesh, e, Add(e, scene.effect_handle), s, 0.02f * s);
}

void BuildEmitterHandle(const PreviewWidgetScene &scene, WidgetStreams *streams) {
  const emb_vec3 e = scene.effect_position;
  const emb_vec3 h = Add(e, scene.emitter_handle);
  const float s = Clamp(0.08f * Distance(scene.camera_position, e), 0.05f, 3.0f);
  streams->lines.AddOffsetGizmo(&streams->mesh, e, h, s, 0.02f * s);
  // Measured to the handle rather than the effect, so the arrows stay usable when the emitter sits
  // far from the effect's origin.
  const float arrows = Clamp(0.15f * Distance(scene.camera_position, h), 0.1f, 5.0f);
  streams->mesh.AddTranslateGizmo(h, arrows, scene.hovered_handle, scene.active_handle);
}

// Works in half extents, which start as half the shape size and are then scaled in place by
// EmitterShapeTransform. That call must come before the switch, since it also supplies the centre
// and rotation.
void BuildShapeOutline(const PreviewWidgetScene &scene, WidgetLineList *lines) {
  const int type = scene.emission_type;
  emb_vec3 half = Scale(scene.shape_size, 0.5f);
  const bool flat = scene.camera_view_mode == 4;
  const float s = Clamp(0.5f * Distance(scene.camera_position, scene.effect_position), 0.1f, 5.0f);
  emb_vec3 c;
  const emb_quaternion q = EmitterShapeTransform(scene.shape_pose, type, &c, &half);
  const float width = 0.005f * s;
  switch (type) {
    case kEmissionArea: lines->AddAreaShape(half, flat, s, c, q); break;
    // A bitmap area is drawn as a flat rectangle, whatever its height.
    case kEmissionBitmap: lines->AddAreaShape(V3(half.x, 0.0f, half.z), flat, s, c, q); break;
    case kEmissionEllipse: {
      // Keeps the arc within 0 to pi and its end no lower than its start. An offset of 1 with size
      // 3 runs from 1 to pi; an offset of -0.5 with size 1 runs from 0 to 0.5.
      const float start = Clamp(scene.arc_offset, 0.0f, emb_pi);
      const float end = std::max(start, std::min(emb_pi, scene.arc_offset + scene.arc_size));
      lines->AddEllipsoidShape(c, q, half, start, end, width, kColourFaintWhite);
      break;
    }
    case kEmissionIcosphere: lines->AddEllipsoidShape(c, q, half, 0.0f, emb_pi, width, kColourFaintWhite); break;
    case kEmissionCylinder:
    case kEmissionDisc: {
      float start = scene.arc_offset, arc = scene.arc_size;
      // A filled cylinder of a particle emitter ignores the arc and shows the full circle; discs
      // and ribbon emitters keep theirs.
      if (type == kEmissionCylinder && scene.selected == SelectedItemKind::kParticleEmitter && scene.fill_area) {
        start = 0.0f;
        arc = emb_two_pi;
      }
      lines->AddCylinderShape(c, q, half, start, arc, scene.fill_area, width, kColourFaintWhite);
      break;
    }
    default: break;
  }
}

// Draws nothing when the index is out of range or bit 0 of the force's flags is clear. The caller
// rules out negative requests before the cast to unsigned.
void BuildRequestedForce(const PreviewWidgetScene &scene, WidgetStreams *streams) {
  const uint32_t index = static_cast<uint32_t>(scene.force_request);
  if (!scene.forces || index >= scene.force_count) return;
  const emb_force &force = scene.forces[index];
  if (!(force.flags & 1u)) return;
  ForceWidgetInputs inputs;
  inputs.force = &force;
  // The profile table is optional; without it the widget gets a null profile.
  inputs.profile = scene.force_profiles ? scene.force_profiles[index] : nullptr;
  inputs.pose = scene.force_pose;
  inputs.fluctuation = scene.force_fluctuation;
  BuildForceWidget(inputs, scene.camera_position, &streams->lines, &streams->mesh);
}

// The caller must have checked sprite_bounds, which is dereferenced here at once.
void BuildSpriteBounds(const PreviewWidgetScene &scene, WidgetLineList *lines) {
  emb_vec3 lo, hi;
  if (!SpriteBoundsCorners(*scene.sprite_bounds, &lo, &hi)) return;
  const float s = Clamp(0.5f * Distance(scene.camera_position, scene.sprite_bounds->instance_position), 0.1f, 5.0f);
  lines->AddBoundsBox(lo, hi, s, kColourFaintWhite);
}

// A missing graph counts as 0. Age matters only when running; otherwise the graph's first value
// stands for the rest state.
float SampleGraph(const emb_graph *graph, bool running, float age) {
  if (!graph) return 0.0f;
  return running ? emb__get_graph_value_bezier(graph, age) : emb__get_graph_first_value(graph);
}

}  // namespace

// Wraps caller-owned buffers without copying, so they must outlive the returned streams.
WidgetStreams PointWidgetStreams(void *vertices, size_t vertex_bytes, void *indices, size_t index_bytes, void *spheres,
                                 size_t sphere_bytes, void *lines, size_t line_bytes) {
  auto capacity = [](void *data, size_t bytes, size_t record) {
    // Counts whole records only, so 102 bytes of indices give room for 25. A null buffer gets
    // capacity 0 whatever its stated size, and huge buffers are capped to fit the 32-bit field.
    return data ? static_cast<uint32_t>(std::min<size_t>(bytes / record, UINT32_MAX)) : 0u;
  };
  WidgetStreams s;
  s.mesh.vertices = static_cast<WidgetVertex *>(vertices);
  s.mesh.vertex_capacity = capacity(vertices, vertex_bytes, sizeof(WidgetVertex));
  s.mesh.indices = static_cast<uint32_t *>(indices);
  s.mesh.index_capacity = capacity(indices, index_bytes, sizeof(uint32_t));
  s.spheres.records = static_cast<WidgetSphereInstance *>(spheres);
  s.spheres.capacity = capacity(spheres, sphere_bytes, sizeof(WidgetSphereInstance));
  s.lines.records = static_cast<WidgetLine *>(lines);
  s.lines.capacity = capacity(lines, line_bytes, sizeof(WidgetLine));
  return s;
}

WidgetCounts CountsOf(const WidgetStreams &streams) {
  return {streams.mesh.vertex_count, streams.mesh.index_count, streams.spheres.count, streams.lines.count};
}

// Rebuilds all widgets for one frame by appending to the shared streams. The path hook runs even
// without a current effect, so it has to do its own checks.
WidgetCounts BuildWidgetGeometry(const PreviewWidgetScene &scene, WidgetStreams *streams) {
  // Reset before the visibility test, so a hidden preview leaves empty streams rather than last
  // frame's geometry.
  streams->lines.count = 0;
  streams->mesh.vertex_count = 0;
  streams->mesh.index_count = 0;
  streams->spheres.count = 0;
  if (!scene.preview_tab_drawn && !scene.sprite_view_drawn) return {};
  if (scene.has_current_effect) {
    if (scene.offset_request) BuildOffsetGizmo(scene, streams);
    const bool emitter = IsEmitter(scene.selected);
    if (scene.emitter_handle_toggle && emitter && !scene.emitter_handle_auto_center) BuildEmitterHandle(scene, streams);
    if ((scene.draw_outlines || scene.shape_request) && emitter && HasOutline(scene.emission_type))
      BuildShapeOutline(scene, &streams->lines);
    const bool particle = scene.selected == SelectedItemKind::kParticleEmitter;
    if (scene.force_request >= 0 && scene.view_mode == 0 && particle) BuildRequestedForce(scene, streams);
    if (scene.emission_request && scene.view_mode == 0 && particle)
      BuildEmissionWidgetLines(scene.emission, scene.emission_frame, scene.camera_position, &streams->lines,
                               &streams->mesh);
  }
  if (scene.build_path_widgets) scene.build_path_widgets(scene.path_widgets_context, streams, scene.camera_position);
  if (scene.view_mode == 2 && scene.draw_outlines && scene.sprite_bounds) BuildSpriteBounds(scene, &streams->lines);
  return CountsOf(*streams);
}

// Quaternion multiplication does not commute, so the emitter and effect operands must keep their
// places.
emb_quaternion EmitterRestRotation(emb_vec3 effect, emb_vec3 emitter) {
  emb_quaternion q_effect, q_emitter, out;
  emb__euler_to_quaternion(&q_effect, effect.x, effect.y, effect.z);
  emb__euler_to_quaternion(&q_emitter, emitter.x, emitter.y, emitter.z);
  QuaternionMultiply(q_emitter, &out, q_effect);
  return out;
}

// Global scaling is all or nothing: the emitter must be running and all three global graphs
// present, else the first values are used unscaled. A width of 4 with a global width of 0.5 gives
// 2.
emb_vec3 EmitterShapeSize(const EmitterShapeGraphs &g, int emission_type) {
  const bool scaled = g.running && g.global_width && g.global_height && g.global_depth;
  emb_vec3 size = V3(SampleGraph(g.width, scaled, g.emitter_age), SampleGraph(g.height, scaled, g.emitter_age),
                     SampleGraph(g.depth, scaled, g.emitter_age));
  // The global graphs run on the effect's age, while the emitter's own ran on the emitter's age
  // above.
  if (scaled)
    size =
        Mul(size, V3(SampleGraph(g.global_width, true, g.effect_age), SampleGraph(g.global_height, true, g.effect_age),
                     SampleGraph(g.global_depth, true, g.effect_age)));
  if (emission_type == kEmissionDisc) size.y = 0.0f;
  return size;
}

// Takes unscaled half extents and scales them in place, so calling it twice on the same vector
// would scale twice.
emb_quaternion EmitterShapeTransform(const EmitterShapePose &pose, int emission_type, emb_vec3 *centre,
                                     emb_vec3 *half_extents) {
  emb_vec3 handle = pose.handle;
  // A cylinder stands on its handle, so the centre moves up by half the height. This precedes
  // rotation and scaling: with handle y 1, half height 2, scale 3 and no turn, the centre lies 9
  // above the position.
  if (emission_type == kEmissionCylinder) handle.y += half_extents->y;
  *centre = Add(pose.position, Scale(Rotate(pose.rotation, handle), pose.scale));
  *half_extents = Scale(*half_extents, pose.scale);
  return pose.rotation;
}

// Finds the playback position in frames, blends the corners of two frames and moves them to the
// instance. On false the outputs are left unwritten.
bool SpriteBoundsCorners(const SpriteBoundsSource &source, emb_vec3 *min_corner, emb_vec3 *max_corner) {
  const uint32_t n = source.frame_count;
  if (n == 0 || !source.min_corners || !source.max_corners) return false;
  // A time of 250 in a length of 1000 with 10 frames gives p = 2.5, so frame 2 with a blend of
  // 0.5. A length of zero or less stays on frame 0.
  float p = source.length > 0.0f ? source.current_time / source.length * source.instance_frame_count : 0.0f;
  // Written as a negated comparison so that NaN as well as negative values become 0.
  if (!(p >= 0.0f)) p = 0.0f;
  const float whole = std::floor(p);
  const float f = p - whole;
  // Capped before the cast, since converting an out-of-range float to an integer is undefined. The
  // cap rounds to 2^32 as a float, which needs the 64-bit type.
  const uint64_t t = static_cast<uint64_t>(std::min(whole, 4294967295.0f));
  const uint32_t a = static_cast<uint32_t>(std::min<uint64_t>(t, n - 1));
  const uint32_t b = t + 1 < static_cast<uint64_t>(n) - 1 ? static_cast<uint32_t>(t + 1) : 0;
  auto lerp = [f](emb_vec3 x, emb_vec3 y) { return Add(x, Scale(Sub(y, x), f)); };
  *min_corner = Add(lerp(source.min_corners[a], source.min_corners[b]), source.instance_position);
  *max_corner = Add(lerp(source.max_corners[a], source.max_corners[b]), source.instance_position);
  return true;
}

}  // namespace emb_editor
