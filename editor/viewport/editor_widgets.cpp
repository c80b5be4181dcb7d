// The editor's side of the preview widgets: the scene gathered from the
// editor object and the preview stage, built once a frame into the current
// frame slot's widget buffers, and the editor's queries about the selected
// emitter's shape.
#include "viewport/editor_widgets.h"

#include <algorithm>
#include <cmath>

#include "app/editor.h"
#include "graphs/graphs_internal.h"
#include "stage/control/forces_internal.h"
#include "stage/recording/recording_internal.h"
#include "stage/stage_internal.h"
#include "viewport/viewport_internal.h"

namespace emb_editor {

namespace {

// Gathers what the preview widgets need from the editor, the open library and the running stage,
// then has it turned into geometry in the frame slot's buffers. Editor::BuildWidgetGeometry
// finishes the stage update and maps the buffers, BuildEditorWidgets gathers and builds, and the
// counts end up in the preview's layers. A running instance supplies live transforms and graph
// values at its age; otherwise the descriptor's rest values stand in. The gathered scene points
// into itself, the library and the playback data, so it must stay in place until the geometry is
// built. Shape data is gathered before emission data, which copies it.
const emb_graph *GraphAt(const emb_effect_library *library, uint32_t set, uint32_t position) {
  if (!library) return nullptr;
  const emb_graph_set *graphs = library->graph_sets.at(set);
  return graphs ? graphs->graphs.at(position) : nullptr;
}

// A missing graph counts as zero, so callers can pass on a failed GraphAt lookup unchecked.
float FirstValue(const emb_graph *graph) { return graph ? emb__get_graph_first_value(graph) : 0.0f; }

// Without a running emitter there is no age to sample at, so the graph's first value represents
// the rest state.
float ValueAt(const emb_graph *graph, bool running, float age) {
  if (!graph) return 0.0f;
  return running ? emb__get_graph_value_bezier(graph, age) : emb__get_graph_first_value(graph);
}

// (pitch, yaw, roll) of a descriptor's transform graphs, first values.
emb_vec3 PitchYawRoll(const emb_effect_descriptor *d) {
  // A null descriptor means no rotation. GetEmitterRestRotation relies on this when no effect or
  // no emitter is selected.
  if (!d) return V3(0, 0, 0);
  const uint32_t set = d->core.transform_graph_set_index;
  return V3(FirstValue(GraphAt(d->library, set, embTransformGraph_pitch)),
            FirstValue(GraphAt(d->library, set, embTransformGraph_yaw)),
            FirstValue(GraphAt(d->library, set, embTransformGraph_roll)));
}

const emb_spawn_controls *ControlsOf(const emb_effect_descriptor *d) {
  return d && d->library ? d->library->spawn_controls.at(d->core.spawn_controls_index) : nullptr;
}

// Ribbon emitters give null here although they have shapes, so they get no forces, and callers
// must test the result.
const emb_emitter_properties *PropertiesOf(const emb_effect_descriptor *d) {
  if (!d || !d->library || d->type != embDescriptorType_emitter) return nullptr;
  return d->library->emitter_properties.at(d->core.properties_index);
}

int EmissionTypeOf(const emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = ControlsOf(d);
  // An emitter without spawn controls is treated as a point emitter.
  return controls ? static_cast<int>(controls->emission_type) : kEmissionPoint;
}

// Graph positions of the shape graphs, by emitter kind.
struct ShapeGraphPositions {
  uint32_t width, height, depth, arc_size, arc_offset;
};
// The two emitter kinds keep the same properties at different positions in their graph sets. A
// descriptor that is not a ribbon emitter gets the particle positions; null is not accepted.
ShapeGraphPositions ShapePositionsOf(const emb_effect_descriptor *d) {
  if (d->type == embDescriptorType_ribbon_emitter)
    return {embRibbonGraph_property_emitter_width, embRibbonGraph_property_emitter_height,
            embRibbonGraph_property_emitter_depth, embRibbonGraph_property_arc_size,
            embRibbonGraph_property_arc_offset};
  return {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
          embEmitterGraph_property_emitter_depth, embEmitterGraph_property_arc_size,
          embEmitterGraph_property_arc_offset};
}

emb_quaternion QuaternionOf(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }
emb_vec3 Vec3Of(const float v[3]) { return V3(v[0], v[1], v[2]); }

// The selected emitter (particle or ribbon) and its kind.
const emb_effect_descriptor *SelectedEmitter(Editor &editor, SelectedItemKind *kind) {
  core::Selection &s = editor.selection;
  *kind = SelectedItemKind::kNone;
  // Leaves the kind at kNone, which tells an empty selection apart from a selected item that is no
  // emitter. The latter also returns null but reports kOther.
  if (!s.HasSelectedItem()) return nullptr;
  const emb_effect_descriptor *item = s.GetSelectedItem();
  if (item->type == embDescriptorType_emitter) *kind = SelectedItemKind::kParticleEmitter;
  if (item->type == embDescriptorType_ribbon_emitter) *kind = SelectedItemKind::kRibbonEmitter;
  if (*kind == SelectedItemKind::kNone) *kind = SelectedItemKind::kOther;
  return *kind == SelectedItemKind::kOther ? nullptr : item;
}

// Covers particle emitters alone; ribbon emitters are looked up with FindPreviewRibbonInstance. On
// false, out must not be read.
bool Running(Editor &editor, const emb_effect_descriptor *emitter, RunningEmitter *out) {
  return emitter && emitter->type == embDescriptorType_emitter &&
         FindPreviewEmitterState(editor.preview.stage, emitter, out);
}

// The current effect's preview camera settings in the open library, else
// those the preview plays with.
const emb_preview_camera_settings &CurrentCameraSettings(const Editor &editor) {
  const emb_effect_library *library = editor.files.current.library;
  const emb_preview_camera_settings *settings =
      library ? library->preview_cameras.at(editor.selection_ops.camera_settings_index) : nullptr;
  // The result is a reference into the library or the preview, so it should be used at once and
  // not kept across a library change.
  return settings ? *settings : editor.preview.camera_settings;
}

emb_vec3 EffectPosition(const Editor &editor) { return Vec3Of(editor.selection_ops.effect_position); }

// The rest pose or the running pose of the emitter's shape.
EmitterShapePose ShapePose(Editor &editor, const emb_effect_descriptor *emitter) {
  // Tries the running particle emitter first, then a ribbon instance, then the rest pose. The
  // running cases take position, rotation and handle from the instance, and the scale from the
  // effect that owns it.
  EmitterShapePose pose;
  RunningEmitter running;
  if (Running(editor, emitter, &running)) {
    pose.rotation = QuaternionOf(running.emitter->rotation);
    pose.position = Vec3Of(running.emitter->position);
    pose.handle = Vec3Of(running.emitter->transform.handle);
    pose.scale = running.effect->overall_scale;
  } else if (const emb_ribbon_emitter_instance *ribbon = FindPreviewRibbonInstance(editor.preview.stage, emitter)) {
    pose.rotation = QuaternionOf(ribbon->rotation);
    pose.position = Vec3Of(ribbon->position);
    pose.handle = Vec3Of(ribbon->transform.handle);
    // The index needs no test here: FindPreviewRibbonInstance returns an instance only if its
    // effect is a slot within the stage's effects.
    pose.scale = editor.preview.stage->effects[ribbon->effect].overall_scale;
  } else {
    // This rotation comes from the current selection and not from the argument, so the emitter
    // passed in is expected to be the selected one.
    editor.GetEmitterRestRotation(&pose.rotation);
    pose.position = EffectPosition(editor);
    pose.handle = V3(emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z);
    pose.scale = 1.0f;
  }
  // Automatic centring overrides the handle from whichever source was used above.
  if (emitter->property_flags & embPropertyFlag_emitter_handle_auto_center) pose.handle = V3(0, 0, 0);
  return pose;
}

void GatherShape(Editor &editor, const emb_effect_descriptor *emitter, PreviewWidgetScene *scene) {
  scene->emission_type = EmissionTypeOf(emitter);
  // The size query looks up the running emitter itself, so size and arcs are sampled from the same
  // state.
  editor.GetEmitterShapeSize(emitter, &scene->shape_size.x, &scene->shape_size.y, &scene->shape_size.z);
  RunningEmitter running;
  const bool runs = Running(editor, emitter, &running);
  const float age = runs ? static_cast<float>(running.emitter->age) : 0.0f;
  // The arc graphs sit at different positions for ribbons. Since Running rejects ribbons, their
  // arcs show the first values even while an instance plays.
  const ShapeGraphPositions at = ShapePositionsOf(emitter);
  const uint32_t set = emitter->core.graph_set_index;
  scene->arc_size = ValueAt(GraphAt(emitter->library, set, at.arc_size), runs, age);
  scene->arc_offset = ValueAt(GraphAt(emitter->library, set, at.arc_offset), runs, age);
  scene->fill_area = (emitter->property_flags & embPropertyFlag_fill_area) != 0;
  scene->shape_pose = ShapePose(editor, emitter);
}

void GatherForces(Editor &editor, const emb_effect_descriptor *emitter, GatheredWidgetScene *out) {
  PreviewWidgetScene &scene = out->scene;
  const emb_emitter_properties *properties = PropertiesOf(emitter);
  // With no particle properties the force fields keep their defaults.
  if (!properties) return;
  // Borrowed from the library, not copied; it stays valid only as long as the properties do.
  scene.forces = properties->forces;
  // The clamp also protects the loop below, which fills one entry of force_profiles for each
  // force.
  scene.force_count = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
  for (uint32_t i = 0; i < scene.force_count; ++i) {
    const uint32_t set = properties->forces[i].graph_set;
    // A force without its own graph set gets a null profile. The entry is still written so that
    // profile i belongs to force i.
    out->force_profiles[i] = set == EMB_NO_INDEX ? nullptr : GraphAt(emitter->library, set, embForceGraph_wave);
  }
  scene.force_profiles = out->force_profiles;
  ForceWidgetPose &pose = scene.force_pose;
  RunningEmitter running;
  if (Running(editor, emitter, &running)) {
    pose.effect_rotation = QuaternionOf(running.effect->rotation);
    pose.effect_position = Vec3Of(running.effect->position);
    pose.emitter_rotation = QuaternionOf(running.emitter->rotation);
    pose.emitter_position = Vec3Of(running.emitter->position);
    pose.scale = running.effect->overall_scale;
    pose.age = static_cast<float>(running.emitter->age);
  } else {
    // At rest the effect's rotation comes from its graphs' first values, and effect and emitter
    // share one position.
    const emb_vec3 e = PitchYawRoll(editor.selection.GetCurrentEffect());
    emb__euler_to_quaternion(&pose.effect_rotation, e.x, e.y, e.z);
    pose.effect_position = EffectPosition(editor);
    editor.GetEmitterRestRotation(&pose.emitter_rotation);
    pose.emitter_position = EffectPosition(editor);
  }
  // A fluctuating Vortex: the runtime's harmonics at the force's own time,
  // for the stage's tick length.
  const int32_t r = scene.force_request;
  // A negative request selects no force. The count was clamped above, so a request beyond the
  // limit is refused too.
  if (r >= 0 && uint32_t(r) < scene.force_count) {
    const emb_force &force = properties->forces[r];
    if (force.kind == embForceKind_vortex && force.fluctuation > 0.0f) {
      const emb_stage *stage = editor.preview.stage;
      // Milliseconds per tick become seconds: 16 ms gives 0.016. Without a stage the editor's own
      // period is used.
      const float period = stage ? static_cast<float>(stage->info.ms_per_tick * 0.001) : editor.period_s;
      float wave[6];
      // Age and delay are in milliseconds and the sampler gets seconds. At an age of 1500 with a
      // delay of 500 the force's own time is 1.0.
      emb__sample_wave_force(&force, (pose.age - force.delay) * 0.001f, period, wave);
      VortexFluctuation &f = out->fluctuation;
      // Zero lobes count as one and more than eight as eight: 0 gives 1, 5 gives 5, 12 gives 8.
      f.base_harmonic = force.lobes == 0 ? 1 : static_cast<int>(std::min(force.lobes, 8u));
      for (int k = 0; k < 3; ++k) {
        // The sampler's six values are three cosine terms followed by three sine terms.
        f.cosine[k] = wave[k];
        f.sine[k] = wave[k + 3];
      }
      scene.force_fluctuation = &out->fluctuation;
    }
  }
}

void GatherEmission(Editor &editor, const emb_effect_descriptor *emitter, PreviewWidgetScene *scene) {
  const emb_emitter_properties *properties = PropertiesOf(emitter);
  EmissionWidgetSettings &s = scene->emission;
  // Relies on GatherShape having run on this scene: the type, the fill flag, the pose, the size
  // and the arcs are all taken over from it.
  s.emission_type = scene->emission_type;
  if (properties) {
    s.emission_direction = static_cast<int>(properties->emission_direction);
    s.emission_divisions = properties->emission_divisions;
    // Bit 4 is tested before bit 2, so a value of 6 is a spiral, 2 is a ring, and with neither bit
    // set the layout is a fan.
    s.emission_layout = (properties->emission_bits & 4u)   ? kLayoutSpiral
                        : (properties->emission_bits & 2u) ? kLayoutRing
                                                           : kLayoutFan;
  }
  s.orient_to_camera = (emitter->emitter_flags & embEmitterFlag_orient_to_camera) != 0;
  s.area_open_ends = (emitter->emitter_flags & embEmitterFlag_area_open_ends) != 0;
  s.fill_area = scene->fill_area;
  s.edge_traversal = (emitter->emitter_flags & embEmitterFlag_edge_traversal) != 0;
  s.use_path_as_trajectory = (emitter->emitter_flags & embEmitterFlag_use_path_as_trajectory) != 0;
  // A Path emitter's widget follows its main path, as the runtime built it.
  const emb_emitter_path *path = scene->emission_type == kEmissionPath && emitter->library
                                     ? emitter->library->emitter_paths.at(emitter->core.path_index)
                                     : nullptr;
  // The path is handed on only with at least four nodes, no more nodes than stored points, and all
  // three coordinate streams present. Otherwise the path data keeps its defaults.
  if (path && path->node_count >= 4 && uint32_t(path->node_count) <= path->points.count && path->point_streams[0] &&
      path->point_streams[1] && path->point_streams[2]) {
    EmissionPathData &d = s.path;
    // These pointers refer to the library's own arrays, so the path must not be rebuilt before the
    // geometry is done.
    d.x = path->point_streams[0];
    d.y = path->point_streams[1];
    d.z = path->point_streams[2];
    d.node_count = uint32_t(path->node_count);
    d.arc_lengths = path->length_table.data;
    d.arc_length_count = path->length_table.size;
    d.total_length = path->length;
    d.extrusion_type = path->extrusion_type;
    PathRotation(&d.rotation, path);
  }

  EmitterWidgetFrame &f = scene->emission_frame;
  RunningEmitter running;
  const bool runs = Running(editor, emitter, &running);
  const float age = runs ? static_cast<float>(running.emitter->age) : 0.0f;
  // Copied from the shape's pose so that the emission widget and the shape outline line up
  // exactly.
  f.rotation = scene->shape_pose.rotation;
  f.position = scene->shape_pose.position;
  f.handle = scene->shape_pose.handle;
  f.scale = scene->shape_pose.scale;
  f.size = scene->shape_size;
  const uint32_t set = emitter->core.graph_set_index;
  // Sampled at the emitter's age while it runs, like the arcs, so direction and range follow the
  // animated graphs.
  f.emission_pitch = ValueAt(GraphAt(emitter->library, set, embEmitterGraph_property_emission_pitch), runs, age);
  f.emission_yaw = ValueAt(GraphAt(emitter->library, set, embEmitterGraph_property_emission_yaw), runs, age);
  f.emission_range = ValueAt(GraphAt(emitter->library, set, embEmitterGraph_property_emission_range), runs, age);
  f.arc_size = scene->arc_size;
  f.arc_offset = scene->arc_offset;
}

// The path tools' widgets: drawn by their own rules every frame, with or
// without a current effect.
void GatherPathWidgets(Editor &editor, GatheredWidgetScene *out) {
  PathWidgetScene &p = out->path_scene;
  const PreviewWidgetScene &scene = out->scene;
  // Reads the outline flag, view mode, effect position and current-effect flag from the scene, so
  // the caller must have filled those in already.
  p.draw_outlines = scene.draw_outlines;
  p.view_mode = scene.view_mode;
  SelectedItemKind kind;
  // Looks up the selection itself, because the scene's own selected kind is not filled in until
  // later.
  const emb_effect_descriptor *emitter = SelectedEmitter(editor, &kind);
  p.item_selected = editor.selection.HasSelectedItem();
  p.selected = kind;
  p.effect_position = scene.effect_position;
  const emb_stage *stage = editor.preview.stage;
  // The stage keeps two effect lists and the low bit of effect_list picks the current one: a value
  // of 3 reads list 1.
  p.stage_has_effect = scene.has_current_effect && stage && stage->effect_lists[stage->effect_list & 1u].size > 0;
  if (scene.has_current_effect) p.effect_pitch_yaw_roll = PitchYawRoll(editor.selection.GetCurrentEffect());
  if (emitter) {
    p.emitter_pitch_yaw_roll = PitchYawRoll(emitter);
    p.descriptor_handle = V3(emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z);
    RunningEmitter running;
    // At most one of the two flags is set. With neither, only the descriptor's handle describes
    // the emitter.
    if (Running(editor, emitter, &running)) {
      p.emitter_running = true;
      p.running_handle = Vec3Of(running.emitter->transform.handle);
      p.running_size = Vec3Of(running.emitter->shape_size);
    } else if (const emb_ribbon_emitter_instance *ribbon = FindPreviewRibbonInstance(editor.preview.stage, emitter)) {
      p.ribbon_instance = true;
      p.instance_handle = Vec3Of(ribbon->transform.handle);
    }
    const ShapeGraphPositions at = ShapePositionsOf(emitter);
    const uint32_t set = emitter->core.graph_set_index;
    // Unlike GatherShape, this takes the first values even when the emitter is running.
    p.arc_size = FirstValue(GraphAt(emitter->library, set, at.arc_size));
    p.arc_offset = FirstValue(GraphAt(emitter->library, set, at.arc_offset));
    // The two positions belong to different enums; the casts give the conditional a single type.
    p.extrusion = FirstValue(GraphAt(emitter->library, set,
                                     emitter->type == embDescriptorType_ribbon_emitter
                                         ? uint32_t(embRibbonGraph_property_extrusion)
                                         : uint32_t(embEmitterGraph_property_extrusion)));
  }
  // The hook is stored beside the scene it points to, so copying or moving the gathered scene
  // would leave these pointers on the old object.
  out->path_hook.tools = &editor.path_tools;
  out->path_hook.scene = &out->path_scene;
  out->scene.build_path_widgets = BuildPathWidgetsHook;
  out->scene.path_widgets_context = &out->path_hook;
}

// The Sprite Data view's bounds: the first active instance of the playback
// manager and the frames of the sprite data it plays.
void GatherSpriteBounds(Editor &editor, GatheredWidgetScene *out) {
  const emb_animation_manager *m = editor.preview.playback_manager;
  // Needs view mode 2, outlines switched on and a live manager. Each early return leaves
  // sprite_bounds unset, so no bounds are passed on.
  if (out->scene.view_mode != 2 || !out->scene.draw_outlines || !m ||
      !emb__has_object_tag(m, emb_object_animation_manager))
    return;
  const emb_vector<uint32_t> &active = m->instance_lists[m->current_list & 1u];
  // The active list holds indexes into the instances, so its first entry is range-checked before
  // use, as is the effect index after it.
  if (m->instances.size == 0 || active.size == 0 || active[0] >= m->instances.size) return;
  const emb_animation_instance &instance = m->instances[active[0]];
  if (instance.effect_index >= m->effects.values.size) return;
  const emb_sprite_data_info &info = m->effects.values[instance.effect_index];
  // The corners are copied into two arrays with one entry per frame, so entry i of both describes
  // frame i.
  out->min_corners.resize(info.frames.size);
  out->max_corners.resize(info.frames.size);
  for (uint32_t i = 0; i < info.frames.size; ++i) {
    out->min_corners[i] = Vec3Of(info.frames[i].min_corner);
    out->max_corners[i] = Vec3Of(info.frames[i].max_corner);
  }
  SpriteBoundsSource &b = out->bounds;
  // Taken after the last resize, since growing the vectors could move their storage.
  b.min_corners = out->min_corners.data();
  b.max_corners = out->max_corners.data();
  b.frame_count = info.frames.size;
  b.current_time = instance.time;
  b.length = instance.length;
  b.instance_frame_count = float(instance.frame_count);
  b.instance_position = Vec3Of(instance.position);
  // Set last, once the source is complete.
  out->scene.sprite_bounds = &out->bounds;
}

}  // namespace

bool FindPreviewEmitterState(emb_stage *stage, const emb_effect_descriptor *emitter, RunningEmitter *out) {
  if (!stage || !emitter || !emb__has_object_tag(stage, emb_object_stage)) return false;
  // The same bit picks the stage's current effect list and each effect's current emitter list, so
  // both are read from one update.
  const uint32_t list = stage->effect_list & 1u;
  for (const emb_effect_entry &entry : stage->effect_lists[list]) {
    // An entry whose slot no longer resolves is skipped instead of ending the search.
    const emb_effect_instance *effect = stage->effects.at(entry.slot);
    if (!effect) continue;
    for (uint32_t e : effect->emitter_lists[list]) {
      const emb_emitter_instance *state = stage->emitters.at(e);
      // Instances are matched to the descriptor by its path hash. If the effect plays more than
      // once, the first match in list order wins.
      if (!state || state->key != emitter->path_hash) continue;
      out->effect = effect;
      out->emitter = state;
      return true;
    }
  }
  return false;
}

const emb_ribbon_emitter_instance *FindPreviewRibbonInstance(emb_stage *stage, const emb_effect_descriptor *ribbon) {
  if (!stage || !ribbon || ribbon->type != embDescriptorType_ribbon_emitter ||
      !emb__has_object_tag(stage, emb_object_stage))
    return nullptr;
  // Ribbon emitters of the effects on the current list only: a retired
  // slot keeps its last values.
  for (const emb_ribbon_emitter_instance &instance : stage->ribbon_emitters) {
    // An instance without a descriptor is passed over even if its key matches.
    if (instance.key != ribbon->path_hash || !instance.descriptor) continue;
    // Accepts the instance only if its owning effect is on the current list and the slot lies
    // within the effects array; ShapePose indexes that array without a further test.
    for (const emb_effect_entry &entry : stage->effect_lists[stage->effect_list & 1u])
      if (entry.slot == instance.effect && entry.slot < stage->effects.size) return &instance;
  }
  return nullptr;
}

// Starts from a default scene, so nothing from an earlier frame survives. The early returns below
// simply leave the later parts at their defaults.
void GatherWidgetScene(Editor &editor, GatheredWidgetScene *out) {
  *out = GatheredWidgetScene{};
  PreviewWidgetScene &scene = out->scene;
  scene.preview_tab_drawn = editor.preview_drawn != 0;
  scene.sprite_view_drawn = editor.sprite_view_drawn != 0;
  scene.view_mode = editor.selection_ops.view_mode;
  scene.camera_view_mode = static_cast<int>(CurrentCameraSettings(editor).view_mode);
  const orzo_vec3 eye = editor.cameras.preview.position;
  scene.camera_position = V3(eye.x, eye.y, eye.z);
  scene.effect_position = EffectPosition(editor);
  scene.draw_outlines = editor.draw_outlines != 0;
  scene.emitter_handle_toggle = editor.frame.emitter_handle_toggle != 0;  // the toolbar's button
  scene.offset_request = editor.offset_request != 0;
  scene.shape_request = editor.frame.show_area_widget != 0;
  scene.emission_request = editor.frame.show_emission_widget != 0;
  scene.force_request = editor.frame.hovered_force;
  // The emitter handle's axis under the mouse, or the one being dragged.
  const GizmoState &gizmo = editor.path_tools.gizmo;
  scene.hovered_handle = gizmo.handle_hovered;
  // The active axis is reported only during a drag; at other times it reads as none, whatever the
  // gizmo last held.
  scene.active_handle = gizmo.handle_dragging ? gizmo.handle_active : kHandleNone;

  scene.has_current_effect = editor.selection.HasCurrentEffect();
  // Both run before the current-effect test because path widgets and sprite bounds can be shown
  // without one. They depend on the view mode, outline flag and effect position set above.
  GatherPathWidgets(editor, out);
  GatherSpriteBounds(editor, out);
  // From here on the current effect is dereferenced.
  if (!scene.has_current_effect) return;
  const emb_effect_descriptor *effect = editor.selection.GetCurrentEffect();
  scene.effect_handle = V3(effect->emitter_handle_x, effect->emitter_handle_y, effect->emitter_handle_z);
  const emb_effect_descriptor *emitter = SelectedEmitter(editor, &scene.selected);
  if (!emitter) return;
  scene.emitter_handle_auto_center = (emitter->property_flags & embPropertyFlag_emitter_handle_auto_center) != 0;
  scene.emitter_handle = V3(emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z);
  GatherShape(editor, emitter, &scene);
  // Ribbon emitters stop here with a shape but no forces or emission.
  if (scene.selected != SelectedItemKind::kParticleEmitter) return;
  GatherForces(editor, emitter, out);
  // Comes after GatherShape, whose results it copies.
  GatherEmission(editor, emitter, &scene);
}

WidgetCounts BuildEditorWidgets(Editor &editor, const WidgetSlotMemory &memory) {
  WidgetCounts counts;
  if (editor.preview_drawn || editor.sprite_view_drawn) {
    // Lives on the stack for the whole build, which keeps the scene's pointers into it valid.
    GatheredWidgetScene gathered;
    GatherWidgetScene(editor, &gathered);
    WidgetStreams streams = PointWidgetStreams(memory.vertices, memory.vertex_bytes, memory.indices, memory.index_bytes,
                                               memory.spheres, memory.sphere_bytes, memory.lines, memory.line_bytes);
    counts = BuildWidgetGeometry(gathered.scene, &streams);
  }
  EditorLayers &layers = editor.preview.layers;
  // Stored even when nothing was built, so the counts of an earlier frame do not remain when both
  // views are hidden.
  layers.widget_vertex_count = counts.vertex_count;
  layers.widget_index_count = counts.index_count;
  layers.sphere_count = counts.sphere_count;
  layers.line_count = counts.line_count;
  return counts;
}

// ---------------------------------------------------------------------------
// The editor's members

void Editor::BuildWidgetGeometry() {
  PreviewRenderer &p = preview;
  if (!preview_drawn && !sprite_view_drawn) {
    // Still called with both views hidden, because that resets the layers' counts; no buffer is
    // touched.
    BuildEditorWidgets(*this, WidgetSlotMemory{});
    return;
  }
  // The running emitter states are read below.
  if (p.stage) emb_CompleteStageUpdate(p.stage);
  WidgetSlotMemory memory;
  if (context) {
    // Two sets of buffers alternate by the low bit of the frame in flight: frame 0 uses set 0 and
    // frame 1 uses set 1.
    const uint32_t slot = orzo_CurrentFrameInFlight(context) & 1u;
    EditorLayers &l = p.layers;
    // A missing buffer, or one without mapped data, yields a null pointer and zero bytes, so size
    // and pointer always agree.
    auto map = [](orzo_buffer *buffer, void **data, size_t *bytes) {
      *data = buffer ? orzo_BufferData(buffer) : nullptr;
      *bytes = *data ? static_cast<size_t>(orzo_BufferSize(buffer)) : 0;
    };
    map(l.widget_vertices[slot], &memory.vertices, &memory.vertex_bytes);
    map(l.widget_indexes[slot], &memory.indices, &memory.index_bytes);
    map(l.sphere_instances[slot], &memory.spheres, &memory.sphere_bytes);
    map(l.line_instances[slot], &memory.lines, &memory.line_bytes);
  }
  // Without a context the memory stays at its defaults, but the scene is still gathered and the
  // counts updated.
  BuildEditorWidgets(*this, memory);
}

void Editor::GetEmitterShapeSize(const emb_effect_descriptor *emitter, float *width, float *height, float *depth) {
  *width = *height = *depth = 0.0f;
  // A null emitter gives a size of zero, as the outputs were cleared first.
  if (!emitter) return;
  EmitterShapeGraphs graphs;
  const ShapeGraphPositions at = ShapePositionsOf(emitter);
  const uint32_t set = emitter->core.graph_set_index;
  graphs.width = GraphAt(emitter->library, set, at.width);
  graphs.height = GraphAt(emitter->library, set, at.height);
  graphs.depth = GraphAt(emitter->library, set, at.depth);
  RunningEmitter running;
  // At rest only the three shape graphs are set, so the effect's global sizes play no part.
  if (Running(*this, emitter, &running)) {
    graphs.running = true;
    graphs.emitter_age = static_cast<float>(running.emitter->age);
    // The global sizes of the first effect of the stage's current list.
    emb_stage *stage = preview.stage;
    // The stage is known to exist here, since Running succeeded. The list may still lack a usable
    // first effect, which the null tests below allow for.
    const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list & 1u];
    const emb_effect_instance *first = list.size ? stage->effects.at(list[0].slot) : nullptr;
    const emb_graph_set *sets = first && first->graph_sets ? first->graph_sets->at(first->graph_set) : nullptr;
    if (sets) {
      graphs.global_width = sets->graphs.at(embEffectGraph_global_emitter_width);
      graphs.global_height = sets->graphs.at(embEffectGraph_global_emitter_height);
      graphs.global_depth = sets->graphs.at(embEffectGraph_global_emitter_depth);
      // The global graphs belong to the effect and go by its age; the shape graphs go by the
      // emitter's.
      graphs.effect_age = static_cast<float>(first->age);
    }
  }
  // The emission type is passed along with the graphs because the size is worked out per type.
  const emb_vec3 size = EmitterShapeSize(graphs, EmissionTypeOf(emitter));
  *width = size.x;
  *height = size.y;
  *depth = size.z;
}

emb_quaternion *Editor::GetEmitterRestRotation(emb_quaternion *out) {
  // Effect and emitter may each be missing; a null one contributes zero angles to the result.
  const emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  SelectedItemKind kind;
  const emb_effect_descriptor *emitter = SelectedEmitter(*this, &kind);
  *out = EmitterRestRotation(PitchYawRoll(effect), PitchYawRoll(emitter));
  // Hands back the caller's own pointer, so the result can be used directly in an expression.
  return out;
}

emb_quaternion Editor::GetEmitterShapeTransform(emb_quaternion *out, emb_vec3 *centre, emb_vec3 *half_extents) {
  SelectedItemKind kind;
  const emb_effect_descriptor *emitter = SelectedEmitter(*this, &kind);
  // With no emitter selected the result is the identity rotation at the effect's position, and
  // half_extents keeps what the caller put there.
  if (!emitter) {
    *out = {1, 0, 0, 0};
    *centre = EffectPosition(*this);
    return *out;
  }
  *out = EmitterShapeTransform(ShapePose(*this, emitter), EmissionTypeOf(emitter), centre, half_extents);
  // The same rotation is both stored through out and returned by value.
  return *out;
}

}  // namespace emb_editor
