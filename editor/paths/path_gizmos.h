// Grabbing things in the preview with the mouse: the emitter handle dragged
// along one world axis, path nodes picked with clicks, Shift-clicks and
// Ctrl-clicks, and the selected nodes moved, turned and scaled with the path
// gizmo or by the values typed into the transform panel.
//
// The per-frame entry points take a PreviewMouse: the pick ray of this frame
// and the button and key states, which the editor gathers from the toolkit
// and the camera (PathPickRay turns the unprojected mouse point into the
// ray). The main loop calls them in the order DragEmitterHandle,
// TranslatePathNodes, RotatePathNodes, ScalePathNodes, then the widgets,
// then PickPathNode.
#pragma once

#include <cstdint>
#include <string>

#include "paths/path_tools.h"

namespace emb_editor {

struct HistoryEntry;

struct PreviewMouse {
  emb_vec3 ray_origin{0, 0, 0};
  emb_vec3 ray_direction{0, 0, -1};
  emb_vec3 camera_position{0, 0, 0};
  bool hovered = false;  // over the preview image
  bool drawn = true;  // the Preview window was drawn this frame
  bool showing_effect = true;  // the preview shows the effect, not another view
  bool pressed = false;  // left button pressed this frame
  bool down = false;  // left button held
  bool ctrl = false, shift = false;
  bool camera_dragging = false;
  bool draw_outlines = false;  // the "draw_outlines" display
  bool emitter_handle_toggle = false;  // the preview toolbar's emitter-handle toggle
};

// What the emitter-handle drag hands back to the editor.
struct EmitterHandleHooks {
  // The preview follows a changed handle (a property edit of refresh kind 4).
  void (*on_edited)(void *user, emb_effect_descriptor *emitter) = nullptr;
  // The finished drag as one history entry ("emitter offset").
  void (*on_record)(void *user, emb_effect_descriptor *emitter, HistoryEntry *entry, const char *description,
                    const std::string &value_text) = nullptr;
  void *user = nullptr;
};

struct PickRay {
  emb_vec3 origin, direction;
};
// The ray through the unprojected mouse point: from the camera, or along -Z
// from z = 10 in the "2D Flat" projection.
PickRay PathPickRay(emb_vec3 camera_position, emb_vec3 world_point, bool flat_2d);

int32_t PickGizmoAxis(emb_vec3 origin, emb_vec3 direction, emb_vec3 centre, float size, float threshold);
float AxisDragParameter(emb_vec3 origin, emb_vec3 direction, emb_vec3 point, emb_vec3 axis);
int32_t PickRotationRing(emb_vec3 origin, emb_vec3 direction, emb_vec3 centre, float radius, float threshold,
                         const emb_vec3 axes[3]);
void PickRotationRingAt(emb_vec3 origin, emb_vec3 direction, emb_vec3 normal, emb_vec3 centre, float radius,
                        float *best, int32_t *result, int32_t ring);
float RayPlaneAngle(emb_vec3 origin, emb_vec3 direction, emb_vec3 centre, emb_vec3 normal);
int32_t PickPathNodeAlongRay(emb_vec3 origin, emb_vec3 direction, const PathTools &tools, int32_t node_count,
                             emb_vec3 offset, float threshold, int32_t skip);
// (binormal, normal, tangent) of the selection's middle.
void PathSelectionFrame(const float *x, const float *y, const float *z, int32_t count, int32_t first, int32_t last,
                        emb_vec3 out[3]);
void ChainTranslatePathNodes(const float *sx, const float *sy, const float *sz, float *ox, float *oy, float *oz,
                             int32_t first, int32_t last, int32_t count, emb_vec3 delta);

void DragEmitterHandle(PathTools &tools, const PreviewMouse &mouse, const EmitterHandleHooks &hooks);
void TranslatePathNodes(PathTools &tools, const PreviewMouse &mouse);
void RotatePathNodes(PathTools &tools, const PreviewMouse &mouse);
void ScalePathNodes(PathTools &tools, const PreviewMouse &mouse);
void PickPathNode(PathTools &tools, const PreviewMouse &mouse);

}  // namespace emb_editor
