// Path widgets of the preview: the current path's curve (and its other path
// fainter), the tool preview and the selected span, the extrusion preview,
// the node balls, the translate, rotate or scale gizmo of the selected nodes
// and the hover marker. BuildPathWidgets also fills the displayed node
// positions that node picking tests clicks against.
//
// What the widgets read of the editor beyond the path tools comes in a
// PathWidgetScene; the path tools' state comes in the PathTools object.
#pragma once

#include <cstdint>

#include "paths/path_tools.h"
#include "viewport/preview_widgets.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

// Colours of the path widgets (R8G8B8A8, red in the low byte).
inline constexpr uint32_t kColourPathLine = 0xc8ffc864;
inline constexpr uint32_t kColourPathSelectedSpan = 0x64ffc864;
inline constexpr uint32_t kColourPathOther = 0x50ffc864;
inline constexpr uint32_t kColourPathExtrusion = 0x3cffc864;
inline constexpr uint32_t kColourPathToolPreview = 0xc8ffffff;
inline constexpr uint32_t kColourNodePlain = 0xffffc864;
inline constexpr uint32_t kColourNodeEnd = 0xffffffff;
inline constexpr uint32_t kColourNodeSelected = 0xff32b4ff;
inline constexpr uint32_t kColourNodeHovered = 0xff50dcff;
inline constexpr uint32_t kColourStartRing = 0xff3282e6;
inline constexpr uint32_t kColourEndRing = 0xffe6a032;
inline constexpr uint32_t kColourRingHovered = 0xff32dcff;
inline constexpr uint32_t kColourRingActive = 0xff50f0ff;

// Where the path stands in the preview: scale, offset and the two turns, the
// drawing origin, and whether the path follows the emitter at all.
struct PathPose {
  emb_vec3 scale{1, 1, 1};
  emb_vec3 offset{0, 0, 0};
  emb_quaternion path_rotation{1, 0, 0, 0};
  emb_quaternion emitter_rotation{1, 0, 0, 0};
  emb_vec3 origin{0, 0, 0};
  bool transformed = false;
};

// What BuildPathWidgets reads of the editor besides the path tools.
struct PathWidgetScene {
  bool draw_outlines = false;
  int view_mode = 0;  // 0: the live preview
  bool item_selected = false;
  SelectedItemKind selected = SelectedItemKind::kNone;
  // The preview stage has an effect in its current list and there is a
  // current effect.
  bool stage_has_effect = false;
  emb_vec3 effect_position{0, 0, 0};
  emb_vec3 effect_pitch_yaw_roll{0, 0, 0};  // first values of the effect's transform graphs
  emb_vec3 emitter_pitch_yaw_roll{0, 0, 0};  // of the emitter's
  emb_vec3 descriptor_handle{0, 0, 0};
  // A particle emitter running in the preview: its state's handle and size.
  bool emitter_running = false;
  emb_vec3 running_handle{0, 0, 0};
  emb_vec3 running_size{1, 1, 1};
  // A ribbon emitter with a preview instance: the instance's handle.
  bool ribbon_instance = false;
  emb_vec3 instance_handle{0, 0, 0};
  // The stored emitter size that serves as the path's scale (refreshed here
  // from a running emitter). May be null.
  emb_vec3 *stored_emitter_size = nullptr;
  // First values of "property_arc_size", "property_arc_offset" and
  // "property_extrusion".
  float arc_size = 0, arc_offset = 0, extrusion = 0;
};

// The path's turn: yaw about +Y after pitch about +X.
emb_quaternion *PathRotation(emb_quaternion *out, const emb_emitter_path *path);

// Node positions as drawn, in path order (index mapped on a reversed path);
// through the pose when transformed. The effect position is not included.
void TransformPathNodes(const emb_emitter_path *path, DisplayedPathNodes *out, const PathPose &pose);

// The pose of step 2 of the build for the current path.
PathPose PathWidgetPose(const PathTools &tools, const PathWidgetScene &scene, const emb_emitter_path *path);

void BuildPathWidgets(PathTools &tools, const PathWidgetScene &scene, WidgetStreams *streams, emb_vec3 camera_position);

// The hook of the per-frame widget build (PreviewWidgetScene's
// build_path_widgets); its context is a PathWidgetHook.
struct PathWidgetHook {
  PathTools *tools = nullptr;
  const PathWidgetScene *scene = nullptr;
};
void BuildPathWidgetsHook(void *context, WidgetStreams *streams, emb_vec3 camera_position);

void AddPathNodeSpheres(const PathTools &tools, WidgetSphereList *spheres, const emb_emitter_path *path, bool weighted,
                        float camera_distance, emb_vec3 origin);
void BuildPathRotationGizmo(const PathTools &tools, WidgetLineList *lines, WidgetSphereList *spheres,
                            const emb_emitter_path *path, emb_vec3 camera_position, float camera_distance,
                            emb_vec3 origin);

// Arcs swept around the Y axis through 9 points of the path (arc extrusion),
// and the path drawn twice, offset by +/- amount / 2 along x (linear
// extrusion). Nothing for fewer than 4 nodes or a negligible arc or amount.
void AddArcExtrusion(WidgetLineList *lines, const float *x, const float *y, const float *z, int32_t node_count,
                     float arc_size, float arc_offset, const PathPose &pose, float width, uint32_t colour,
                     int arc_steps, int samples);
void AddLinearExtrusion(WidgetLineList *lines, const float *x, const float *y, const float *z, int32_t node_count,
                        float amount, const PathPose &pose, float width, uint32_t colour, int samples_per_segment);

}  // namespace emb_editor
