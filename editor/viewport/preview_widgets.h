// The per-frame widget geometry of the preview: the effect offset gizmo, the
// emitter handle, the outline of the emitter's spawn shape, the selected
// force, the emission directions and, in the sprite-data baking view, the
// bounds of the recorded sprites.
//
// BuildWidgetGeometry is pure: the editor gathers what it reads of its own
// state into a PreviewWidgetScene (flags and requests of the last
// user-interface frame, the camera, the selection and the selected
// emitter's values, already sampled at its age where it runs in the
// preview) and points the cursors at the mapped buffers of the current frame
// slot with PointWidgetStreams. The counts it returns are what the tonemap
// pass draws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom/math.h"
#include "viewport/emission_widget.h"
#include "viewport/force_widget.h"
#include "viewport/widget_geometry.h"

struct emb_graph;

namespace emb_editor {

// The three cursors of one frame slot.
struct WidgetStreams {
  WidgetLineList lines;
  WidgetMesh mesh;
  WidgetSphereList spheres;
};

// What the tonemap pass draws.
struct WidgetCounts {
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t sphere_count = 0;
  uint32_t line_count = 0;
};

// Points the cursors at mapped memory with count 0; each capacity is the
// byte size divided by the record size (16 vertices, 4 indices, 28 spheres,
// 32 lines), so a byte size that is not a multiple never lets a record run
// past the end.
WidgetStreams PointWidgetStreams(void *vertices, size_t vertex_bytes, void *indices, size_t index_bytes, void *spheres,
                                 size_t sphere_bytes, void *lines, size_t line_bytes);
WidgetCounts CountsOf(const WidgetStreams &streams);

// The selected item's kind, as far as the widgets care.
enum class SelectedItemKind { kNone, kParticleEmitter, kRibbonEmitter, kOther };

// Where the emitter's shape stands: of the running emitter state (or ribbon
// instance) when there is one, else the rest rotation, the effect position,
// the descriptor's handle (0 when auto-centred) and scale 1.
struct EmitterShapePose {
  emb_quaternion rotation = {1, 0, 0, 0};
  emb_vec3 position = {0, 0, 0};
  emb_vec3 handle = {0, 0, 0};
  float scale = 1.0f;
};

// The recorded sprite data of the baking view's first active instance.
struct SpriteBoundsSource {
  const emb_vec3 *min_corners = nullptr;  // per frame of the sprite data
  const emb_vec3 *max_corners = nullptr;
  uint32_t frame_count = 0;  // n, frames of the sprite data
  float current_time = 0.0f;
  float length = 0.0f;
  float instance_frame_count = 0.0f;
  emb_vec3 instance_position = {0, 0, 0};
};

// Everything BuildWidgetGeometry reads.
struct PreviewWidgetScene {
  bool preview_tab_drawn = false;
  bool sprite_view_drawn = false;
  int view_mode = 0;  // of the selection: 0 live preview, 2 sprite-data baking
  int camera_view_mode = 1;  // of the current camera settings: 4 is "2D Flat"
  emb_vec3 camera_position = {0, 0, 0};
  emb_vec3 effect_position = {0, 0, 0};

  bool has_current_effect = false;
  emb_vec3 effect_handle = {0, 0, 0};  // "emitter_handle_x/y/z" of the effect
  bool offset_request = false;

  SelectedItemKind selected = SelectedItemKind::kNone;
  bool emitter_handle_toggle = false;
  bool emitter_handle_auto_center = false;
  emb_vec3 emitter_handle = {0, 0, 0};
  int hovered_handle = kHandleNone;
  int active_handle = kHandleNone;

  bool draw_outlines = false;
  bool shape_request = false;
  bool emission_request = false;
  int force_request = -1;

  // The selected emitter's shape.
  int emission_type = 0;
  emb_vec3 shape_size = {0, 0, 0};  // width, height (0 for a Disc), depth
  float arc_size = 0.0f;
  float arc_offset = 0.0f;
  bool fill_area = false;
  EmitterShapePose shape_pose;

  // The selected particle emitter's forces and their pose.
  const emb_force *forces = nullptr;
  uint32_t force_count = 0;
  const emb_graph *const *force_profiles = nullptr;  // per force, may be null
  ForceWidgetPose force_pose;
  const VortexFluctuation *force_fluctuation = nullptr;  // of the requested force

  // The selected particle emitter's emission values.
  EmissionWidgetSettings emission;
  EmitterWidgetFrame emission_frame;

  // Path widgets, drawn every frame whether or not there is an effect.
  void (*build_path_widgets)(void *context, WidgetStreams *streams, emb_vec3 camera_position) = nullptr;
  void *path_widgets_context = nullptr;

  // The baking view's bounds, or null when its animation manager has no
  // instance or no active instance.
  const SpriteBoundsSource *sprite_bounds = nullptr;
};

// Builds the frame's widgets into the streams and returns their counts (all
// 0 when the Preview window showed neither the preview nor the baking view).
WidgetCounts BuildWidgetGeometry(const PreviewWidgetScene &scene, WidgetStreams *streams);

// The rotation of the selected emitter at rest: the emitter's turn after the
// effect's, each from its (pitch, yaw, roll) transform values.
emb_quaternion EmitterRestRotation(emb_vec3 effect_pitch_yaw_roll, emb_vec3 emitter_pitch_yaw_roll);

// The three shape graphs of an emitter and, when it runs in the preview, the
// ages and the first effect instance's global size graphs.
struct EmitterShapeGraphs {
  const emb_graph *width = nullptr;
  const emb_graph *height = nullptr;
  const emb_graph *depth = nullptr;
  bool running = false;
  float emitter_age = 0.0f;
  const emb_graph *global_width = nullptr;  // null when the stage has no effect
  const emb_graph *global_height = nullptr;
  const emb_graph *global_depth = nullptr;
  float effect_age = 0.0f;
};
// (width, height, depth) of the emitter's shape; height 0 for a Disc.
emb_vec3 EmitterShapeSize(const EmitterShapeGraphs &graphs, int emission_type);

// The outline's rotation; *centre and *half_extents (in: unscaled) are
// written. A Cylinder's handle is raised by its half height, so its rings sit
// at the handle point and a full height above it.
emb_quaternion EmitterShapeTransform(const EmitterShapePose &pose, int emission_type, emb_vec3 *centre,
                                     emb_vec3 *half_extents);

// The sprite-data bounds of the current playback time, interpolated between
// two recorded frames and placed at the instance. False when nothing is
// drawn.
bool SpriteBoundsCorners(const SpriteBoundsSource &source, emb_vec3 *min_corner, emb_vec3 *max_corner);

}  // namespace emb_editor
