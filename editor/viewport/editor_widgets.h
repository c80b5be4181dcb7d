// The editor's side of the preview widgets: what the per-frame widget build
// reads of the editor object (the Preview window's flags of the last
// interface frame, the selection, the running emitters of the preview stage,
// the draw-outlines setting, the emitter-handle toggle and the widget
// requests) gathered into a PreviewWidgetScene, and the scene built into one
// frame slot's widget buffers.
//
// Editor::BuildWidgetGeometry maps the current slot's buffers and calls
// BuildEditorWidgets; tests call it with memory of their own.
#pragma once

#include <cstddef>
#include <vector>

#include "viewport/path_widgets.h"
#include "viewport/preview_widgets.h"

struct emb_effect_descriptor;
struct emb_emitter_instance;
struct emb_ribbon_emitter_instance;
struct emb_effect_instance;
struct emb_stage;

namespace emb_editor {

struct Editor;

// One frame slot's widget buffers as mapped memory (null: none).
struct WidgetSlotMemory {
  void *vertices = nullptr;
  size_t vertex_bytes = 0;
  void *indices = nullptr;
  size_t index_bytes = 0;
  void *spheres = nullptr;
  size_t sphere_bytes = 0;
  void *lines = nullptr;
  size_t line_bytes = 0;
};

// A particle emitter of the selection as it runs on the preview stage: its
// state and the effect instance it belongs to.
struct RunningEmitter {
  const emb_effect_instance *effect = nullptr;
  const emb_emitter_instance *emitter = nullptr;
};

// The running state of the emitter on the stage's current effect list, found
// by the emitter's path (the preview may play its own copy of the library).
// False when the emitter does not run there. The caller has waited for the
// stage's update.
bool FindPreviewEmitterState(emb_stage *stage, const emb_effect_descriptor *emitter, RunningEmitter *out);
// The preview instance of a ribbon emitter, found the same way; null when it
// does not run there.
const emb_ribbon_emitter_instance *FindPreviewRibbonInstance(emb_stage *stage, const emb_effect_descriptor *ribbon);

// Gathers the editor's state into a scene (the pointers in it stay valid
// while the selection and the stage do not change).
struct GatheredWidgetScene {
  PreviewWidgetScene scene;
  const emb_graph *force_profiles[8] = {};
  VortexFluctuation fluctuation;  // of the requested force, when it fluctuates
  // The path widgets' view of the editor and the hook that draws them.
  PathWidgetScene path_scene;
  PathWidgetHook path_hook;
  // The baking view's bounds: the recorded frames' corners.
  SpriteBoundsSource bounds;
  std::vector<emb_vec3> min_corners, max_corners;
};
void GatherWidgetScene(Editor &editor, GatheredWidgetScene *out);

// Builds the frame's widgets into the slot's memory and stores the four
// counts in the editor (all 0 when the Preview window showed neither the
// preview nor the baking view).
WidgetCounts BuildEditorWidgets(Editor &editor, const WidgetSlotMemory &memory);

}  // namespace emb_editor
