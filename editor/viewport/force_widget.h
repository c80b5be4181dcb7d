// The force widget of the preview: the region a particle emitter's force
// acts on and arrows showing the direction and relative strength of its push,
// following the force's profile graph.
//
// The caller resolves everything the widget needs from the editor: the pose
// of the emitter and its effect (of the running instances when the emitter
// plays in the preview, else the rest pose), the force's profile graph and,
// for a Vortex with fluctuation, the runtime's fluctuation harmonics.
#pragma once

#include "emberloom/library.h"
#include "emberloom/math.h"
#include "viewport/widget_geometry.h"

struct emb_graph;

namespace emb_editor {

// Colours of the force widget.
inline constexpr uint32_t kColourForceRegionDim = 0x28c8dc3c;
inline constexpr uint32_t kColourForceRegion = 0x64c8dc3c;
inline constexpr uint32_t kColourForceArrowDim = 0x5ac8dc3c;
inline constexpr uint32_t kColourForceArrow = 0xe6c8dc3c;
inline constexpr uint32_t kColourShockwaveFront = 0xdcf0ff96;

struct ForceWidgetPose {
  emb_quaternion effect_rotation = {1, 0, 0, 0};
  emb_vec3 effect_position = {0, 0, 0};
  emb_quaternion emitter_rotation = {1, 0, 0, 0};
  emb_vec3 emitter_position = {0, 0, 0};
  float scale = 1.0f;
  float age = 0.0f;  // ms since the emitter started, 0 when not running
};

// The Vortex fluctuation state: base harmonic b and amplitudes of the
// harmonics b, b + 1, b + 2 (A cosine, B sine).
struct VortexFluctuation {
  int base_harmonic = 0;
  float cosine[3] = {0, 0, 0};
  float sine[3] = {0, 0, 0};
};

struct ForceWidgetInputs {
  const emb_force *force = nullptr;
  const emb_graph *profile = nullptr;  // the force profile graph, or none
  ForceWidgetPose pose;
  // The fluctuation of a Vortex whose fluctuation is above 0; none leaves
  // every arrow at the plain profile length.
  const VortexFluctuation *fluctuation = nullptr;
};

void BuildForceWidget(const ForceWidgetInputs &inputs, emb_vec3 camera_position, WidgetLineList *lines,
                      WidgetMesh *mesh);

}  // namespace emb_editor
