// Overlay geometry of the preview: the three record streams the widget
// pipelines draw over the tonemapped preview image, the append cursors that
// write them and the builders that turn shapes into records.
//
// - WidgetLine: one line instance (a screen-facing quad in the line shader);
// - WidgetVertex and u32 indices: a small coloured triangle mesh for solid
//   arrows, cones and balls;
// - WidgetSphereInstance: one instance of the unit sphere mesh (path nodes).
//
// The cursors point into caller-owned memory (the mapped buffers of the
// current frame slot) and own nothing. A record is written only while the
// stream has room; a full stream drops records silently and the builders go
// on, so a crowded frame loses widgets but never writes past a buffer.
//
// Colours are R8G8B8A8 words: red in the low byte, alpha in the high byte.
// Quaternions are (w, x, y, z) and turn vectors with emb__rotate_by_quaternion,
// the runtime's convention; R(v) in the comments means that turn.
// Handle ids: 3 X, 4 Y, 5 Z, 6 none.
//
// Everything here is arithmetic on the main thread; nothing allocates.
#pragma once

#include <cstdint>

#include "emberloom/math.h"

namespace emb_editor {

struct WidgetLine {  // 32 bytes, per-instance stride 32
  emb_vec3 start;
  emb_vec3 end;
  uint32_t colour;
  float width;
};

struct WidgetVertex {  // 16 bytes, per-vertex stride 16
  emb_vec3 position;
  uint32_t colour;
};

struct WidgetSphereInstance {  // 28 bytes, per-instance stride 28
  emb_vec3 position;
  uint32_t colour;
  emb_vec3 scale;
};

static_assert(sizeof(WidgetLine) == 32);
static_assert(sizeof(WidgetVertex) == 16);
static_assert(sizeof(WidgetSphereInstance) == 28);

// Handle ids shared with the gizmo drag state.
enum : int { kHandleX = 3, kHandleY = 4, kHandleZ = 5, kHandleNone = 6 };

// Fixed colours of the builders.
inline constexpr uint32_t kColourAxisX = 0xff3232e6;
inline constexpr uint32_t kColourAxisY = 0xff32c832;
inline constexpr uint32_t kColourAxisZ = 0xffe66432;
inline constexpr uint32_t kColourHovered = 0xff32b4ff;
inline constexpr uint32_t kColourActive = 0xff32dcff;
inline constexpr uint32_t kColourFaintWhite = 0x64ffffff;
inline constexpr uint32_t kColourWhite = 0xc8ffffff;
inline constexpr uint32_t kColourEmissionArrow = 0xff28a0ff;
inline constexpr uint32_t kColourEmissionCone = 0x965abeff;
inline constexpr uint32_t kColourPointArrow = 0xe628a0ff;
inline constexpr uint32_t kColourDivisionLines = 0xd296e1ff;

// A full arc: angles at or above 2 pi - 0.001 count as a whole turn.
inline constexpr float kFullTurnThreshold = 6.2821856f;

// The triangle mesh cursor.
struct WidgetMesh {
  WidgetVertex *vertices = nullptr;
  uint32_t *indices = nullptr;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t vertex_capacity = 0;
  uint32_t index_capacity = 0;

  // Appends a vertex when there is room; returns its index, or UINT32_MAX
  // when it was dropped.
  uint32_t AddVertex(emb_vec3 position, uint32_t colour);
  // Appends one triangle when three indices fit.
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

  // A cone from a base disc at base_centre to apex, closed at the base.
  void AddCone(emb_vec3 base_centre, emb_vec3 apex, float radius, uint32_t colour, int segments);
  // A closed cylinder from start to end.
  void AddCylinder(emb_vec3 start, emb_vec3 end, float radius, uint32_t colour, int segments);
  // A UV sphere of the given stacks and slices.
  void AddSphere(emb_vec3 centre, float radius, uint32_t colour, int stacks, int slices);
  // A shaft cylinder and a head cone from start to end.
  void AddArrow(emb_vec3 start, emb_vec3 end, float shaft_radius, float head_radius, float head_length, uint32_t colour,
                int segments);
  // The solid emission direction arrow of the given length.
  void AddDirectionArrow(emb_vec3 origin, emb_vec3 direction, float length);
  // Three axis arrows of the given size, coloured by the handle state.
  void AddTranslateGizmo(emb_vec3 centre, float size, int hovered, int active);
};

// The sphere instance cursor.
struct WidgetSphereList {
  WidgetSphereInstance *records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  void AddSphere(emb_vec3 position, float size, uint32_t colour);
};

// The line instance cursor and the line builders.
struct WidgetLineList {
  WidgetLine *records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  void AddLine(emb_vec3 start, emb_vec3 end, float width, uint32_t colour);
  // True when no further line fits; the line-only builders return at once.
  bool Full() const { return count >= capacity; }

  // A closed polygon of `segments` lines around centre, perpendicular to normal.
  void AddCircle(emb_vec3 centre, emb_vec3 normal, float radius, float width, uint32_t colour, int segments);
  // The spread of a cone of half angle around direction (normalised in
  // place): the rim, and unless rim_only the spoke arcs and cone edges.
  void AddCone(emb_vec3 apex, emb_vec3 *direction, float half_angle, float length, float width, bool rim_only,
               int segments);
  // An arc of radius around direction (normalised in place) in the plane
  // perpendicular to normal, from -half_angle to +half_angle.
  void AddFanArc(emb_vec3 centre, emb_vec3 *direction, emb_vec3 normal, float half_angle, float radius, float width);
  // One line per direction from origin, of the given length.
  void AddDirectionLines(emb_vec3 origin, const emb_vec3 *directions, uint32_t count, float length, float width);
  // A per-point emission arrow: a line, a small solid head and its spread cone.
  void AddEmissionArrow(WidgetMesh *mesh, emb_vec3 origin, emb_vec3 *direction, float half_angle, float length,
                        float width);
  // A force arrow: a line and a small solid head.
  void AddForceArrow(WidgetMesh *mesh, emb_vec3 origin, emb_vec3 *direction, float length, float width,
                     uint32_t colour);
  // The 12 edges of an axis-aligned box.
  void AddBox(emb_vec3 centre, emb_vec3 half_size, float width, uint32_t colour);
  // The box between two corners with corner brackets scaled by size.
  void AddBoundsBox(emb_vec3 corner_a, emb_vec3 corner_b, float size, uint32_t colour);
  // An Area emitter's outline: a box (a rectangle when flat) and brackets.
  void AddAreaShape(emb_vec3 half_extents, bool flat, float size, emb_vec3 centre, emb_quaternion rotation);
  // Ticks along the edges at the corners of a rotated box.
  void AddCornerBrackets(emb_vec3 half_extents, float tick_length, float tick_width, uint32_t colour, bool flat,
                         emb_vec3 centre, emb_quaternion rotation);
  // Two rings (one when the half height is 0) and side lines of a cylinder
  // arc; half extents are (x radius, half height, z radius).
  void AddCylinderShape(emb_vec3 centre, emb_quaternion rotation, emb_vec3 half_extents, float start_angle,
                        float arc_size, bool pie, float width, uint32_t colour);
  // Latitude rings and 8 meridians of an ellipsoid between two polar angles
  // measured from +Y.
  void AddEllipsoidShape(emb_vec3 centre, emb_quaternion rotation, emb_vec3 radii, float start_polar, float end_polar,
                         float width, uint32_t colour);
  void AddLatitudeRing(emb_vec3 centre, emb_quaternion rotation, emb_vec3 radii, float polar_angle, float width,
                       uint32_t colour, int segments);
  // Axis lines at base, a line to the offset point and a ball there.
  void AddOffsetGizmo(WidgetMesh *mesh, emb_vec3 base, emb_vec3 offset_point, float size, float width);
  // Three rings about the given axes (for handle ids 3, 4 and 5).
  void AddRotationGizmo(emb_vec3 centre, float radius, int hovered, int active, emb_vec3 axis_x, emb_vec3 axis_y,
                        emb_vec3 axis_z);
  // Three shafts with a box at each end.
  void AddScaleGizmo(WidgetMesh *mesh, emb_vec3 centre, float size, int hovered, int active);
  // The Catmull-Rom curve through nodes first_node..last_node (last < 0:
  // the last node) of n nodes, offset by origin.
  void AddPathCurve(const float *x, const float *y, const float *z, uint32_t node_count, emb_vec3 origin, float width,
                    uint32_t colour, int samples_per_segment, int first_node, int last_node);
};

// The uniform Catmull-Rom point through nodes i..i+3; t = 0 gives node i+1,
// t = 1 node i+2.
emb_vec3 *PathPointAt(emb_vec3 *out, const float *x, const float *y, const float *z, uint32_t i, float t);

// The rotation that turns +Y onto the unit direction d:
// emb__rotate_by_quaternion(q, (0, 1, 0)) = d.
emb_quaternion *QuaternionFromYAxis(emb_quaternion *out, emb_vec3 d);

// The normalised vector, or the input unchanged when its length is 0.
emb_vec3 *NormaliseOrKeep(emb_vec3 *out, emb_vec3 v);

// The screen position in pixels of a world point. uniform_data is the mapped
// camera block of the frame: the view matrix, then 64 bytes on the
// projection matrix (column-major). View modes 2 (Isometric) and 4 (2D
// Flat) project orthographically and are always usable; any other mode
// projects in perspective and is unusable for a point behind the camera.
float *WorldToScreen(float out[2], int view_mode, emb_vec3 point, float viewport_width, float viewport_height,
                     const float *uniform_data, uint8_t *usable);

}  // namespace emb_editor
