// The emission direction widget of the preview: where the selected particle
// emitter launches particles and in which directions.
//
// Two forms:
// - single mode (EmissionAxisWidget): one origin, the emission direction,
//   its spread and the emission division directions;
// - per-point mode (SurfaceEmissionWidget): up to 32 points on the emitter's
//   shape or path, each with its launch direction, outwards, inwards or both.
//
// The inputs are plain values: the emitter's pose and sampled emission
// values (EmitterWidgetFrame) and its settings (EmissionWidgetSettings). The
// editor fills both from the selected emitter and the preview stage; the
// functions here only compute. Drawing is BuildEmissionWidgetLines.
#pragma once

#include <cstdint>

#include "emberloom/math.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

// Emission types of the runtime's spawn controls.
enum EmissionType : int {
  kEmissionPoint = 0,
  kEmissionArea = 1,
  kEmissionLine = 2,
  kEmissionEllipse = 3,
  kEmissionCylinder = 4,
  kEmissionIcosphere = 5,
  kEmissionPath = 6,
  kEmissionOtherEmitter = 7,
  kEmissionSpawnOnRibbon = 8,
  kEmissionDisc = 9,
  kEmissionUser = 10,
  kEmissionBitmap = 11,
};

// Emission directions.
enum EmissionDirection : int {
  kDirectionInwards = 0,
  kDirectionOutwards = 1,
  kDirectionBothWays = 2,
  kDirectionSpecified = 3,
  kDirectionSurface = 4,
  kDirectionPathGradient = 5,
};

// Emission layouts of the divisions.
enum EmissionLayout : int { kLayoutFan = 0, kLayoutRing = 1, kLayoutSpiral = 2 };

// The emitter's pose and emission values: of the running emitter state when
// the emitter plays in the preview, else the rest pose and first values.
struct EmitterWidgetFrame {
  emb_quaternion rotation = {1, 0, 0, 0};
  emb_vec3 position = {0, 0, 0};
  emb_vec3 handle = {0, 0, 0};  // 0 when the handle is auto-centred
  emb_vec3 size = {0, 0, 0};  // width, height, depth
  float scale = 1.0f;
  float emission_pitch = 0.0f;
  float emission_yaw = 0.0f;
  float emission_range = 0.0f;
  float arc_size = 0.0f;
  float arc_offset = 0.0f;
};

// The emitter's main path, as the runtime built it: node arrays (already in
// drawing order), the arc-length table (16 entries per segment) and the
// rotation of the path.
struct EmissionPathData {
  const float *x = nullptr;
  const float *y = nullptr;
  const float *z = nullptr;
  uint32_t node_count = 0;
  const float *arc_lengths = nullptr;
  uint32_t arc_length_count = 0;
  float total_length = 0.0f;
  int extrusion_type = 0;  // "path_extrusion_type": 0 arc
  emb_quaternion rotation = {1, 0, 0, 0};
};

// The emitter settings the widget reads.
struct EmissionWidgetSettings {
  int emission_type = kEmissionPoint;
  int emission_direction = kDirectionOutwards;
  uint32_t emission_divisions = 1;
  int emission_layout = kLayoutFan;
  bool orient_to_camera = false;
  bool area_open_ends = false;
  bool fill_area = false;
  bool edge_traversal = false;
  bool use_path_as_trajectory = false;
  EmissionPathData path;  // node_count 0: the emitter has no path
};

inline constexpr uint32_t kMaxEmissionDivisions = 64;
inline constexpr int kMaxEmissionPoints = 32;

struct EmissionAxisWidget {
  emb_vec3 origin;
  emb_vec3 direction;
  emb_vec3 second_axis;  // d(direction)/d(pitch)
  float half_range;
  uint8_t has_divisions;
  int layout;
  uint32_t division_count;
  emb_vec3 division_directions[kMaxEmissionDivisions];
};

struct SurfaceEmissionWidget {
  int count;
  emb_vec3 positions[kMaxEmissionPoints];
  emb_vec3 directions[kMaxEmissionPoints];
  float half_range;
  uint8_t forward;
  uint8_t backward;
};

enum class EmissionWidgetMode { kNone, kSingle, kPerPoint };

// Which form the emitter's settings call for.
EmissionWidgetMode ChooseEmissionWidgetMode(const EmissionWidgetSettings &settings);

void BuildEmissionAxisWidget(const EmissionWidgetSettings &settings, const EmitterWidgetFrame &frame,
                             EmissionAxisWidget *out);
void BuildSurfaceEmissionWidget(const EmissionWidgetSettings &settings, const EmitterWidgetFrame &frame,
                                SurfaceEmissionWidget *out);

// Fills the widget's division directions from the local direction d and
// second axis a (rotated by the frame; remapped first when remap is set).
void SampleEmissionDivisions(EmissionAxisWidget *widget, uint32_t divisions, int layout, emb_vec3 d, emb_vec3 a,
                             float range, bool remap, const EmitterWidgetFrame &frame);
emb_vec3 *FanOrRingDirection(emb_vec3 *out, emb_vec3 d, emb_vec3 a, float angle, bool ring, float cos_half,
                             float sin_half);

// Local sample points of the emitter's shape (at most 32, no two within
// 1e-4 of each other); returns their count.
int SampleShapeEmissionPoints(const EmissionWidgetSettings &settings, const EmitterWidgetFrame &frame,
                              emb_vec3 points[kMaxEmissionPoints]);
// Eight points and tangents along the path, or 0 for a path of fewer than 4
// nodes.
int SamplePathEmissionPoints(const EmissionWidgetSettings &settings, const EmitterWidgetFrame &frame,
                             emb_vec3 positions[8], emb_vec3 gradients[8], emb_quaternion *path_rotation);
emb_vec3 *RotateByPitchYaw(emb_vec3 *out, emb_vec3 v, float pitch, float yaw);

// Draws the emission widget of the chosen mode with the builders of the
// overlay, sized by the camera's distance.
void BuildEmissionWidgetLines(const EmissionWidgetSettings &settings, const EmitterWidgetFrame &frame,
                              emb_vec3 camera_position, WidgetLineList *lines, WidgetMesh *mesh);

}  // namespace emb_editor
