// The emission direction widget: the single-origin form with its spread and
// division directions, the per-point form on the emitter's shape or path,
// and their drawing.
#include <algorithm>
#include <cmath>

#include "library/paths_internal.h"
#include "viewport/emission_widget.h"
#include "viewport/viewport_internal.h"

namespace emb_editor {

namespace {

// Works out where an emitter launches particles and in which directions, then draws it.
// BuildEmissionWidgetLines is the way in: ChooseEmissionWidgetMode picks a form from the settings,
// one builder fills a widget struct on the stack, and the line and mesh builders draw from it. The
// single form derives two axes from pitch and yaw and lets SampleEmissionDivisions spread
// directions around them. The per-point form takes local samples from the shape or the path, turns
// each into a world position and direction, and drops those without a usable direction. No state
// is kept between calls.
constexpr float kGoldenAngle = 2.3999631f;

// (x, y, z) -> (-y, z, -x): the local frame of a camera-facing point emitter.
emb_vec3 RemapToCamera(emb_vec3 v) { return V3(-v.y, v.z, -v.x); }

// A user emission is handled like a point: both take the single form whatever the direction
// setting says, and both honour orient_to_camera.
bool IsPointLike(int type) { return type == kEmissionPoint || type == kEmissionUser; }

// Appends p unless the list is full or a stored point lies within an L1
// distance of 1e-4.
void AddDistinctPoint(emb_vec3 *points, int *count, emb_vec3 p) {
  // Points past the limit are dropped silently, which keeps writes inside the callers' fixed
  // arrays.
  if (*count >= kMaxEmissionPoints) return;
  for (int i = 0; i < *count; ++i) {
    const emb_vec3 d = Sub(points[i], p);
    if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < 1e-4f) return;
  }
  points[(*count)++] = p;
}

// The polar band of an Ellipse: from the arc offset (clamped to 0..pi) over
// the arc size, never past pi.
void EllipseBand(float arc_offset, float arc_size, float *start, float *end) {
  *start = Clamp(arc_offset, 0.0f, emb_pi);
  *end = std::max(*start, std::min(emb_pi, arc_offset + arc_size));
}

// Takes the six face centres and eight corners of a box with half extents h, 14 points at most.
// Flat boxes rely on AddDistinctPoint to merge doubles: with h.z = 0 the two z centres become one
// point and the corners four, which leaves 9.
void SampleAreaPoints(const EmissionWidgetSettings &s, emb_vec3 h, emb_vec3 *points, int *count) {
  AddDistinctPoint(points, count, V3(-h.x, 0, 0));
  AddDistinctPoint(points, count, V3(h.x, 0, 0));
  AddDistinctPoint(points, count, V3(0, -h.y, 0));
  AddDistinctPoint(points, count, V3(0, h.y, 0));
  // Open ends lose only the centres of the two z faces; the corners are sampled either way.
  if (!s.area_open_ends) {
    AddDistinctPoint(points, count, V3(0, 0, -h.z));
    AddDistinctPoint(points, count, V3(0, 0, h.z));
  }
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) AddDistinctPoint(points, count, V3(x ? h.x : -h.x, y ? h.y : -h.y, z ? h.z : -h.z));
}

// Puts eight points on the arc at y = 0 and, for a cylinder, eight more at y = size.y, so the
// shape stands on its origin instead of being centred in height.
void SampleCylinderPoints(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f, emb_vec3 h, emb_vec3 *points,
                          int *count) {
  float arc = f.arc_size;
  if (s.emission_type == kEmissionDisc) arc = Clamp(arc, 0.0f, emb_two_pi);
  // A full turn is cut into eighths, because a sample at its end would fall on the first one. A
  // shorter arc is cut into sevenths so that the eighth sample lands on its end: an arc of pi
  // steps by pi/7 and k = 7 reaches pi. An arc of 0 gives eight equal points, of which one is kept
  // per ring.
  const float step = arc >= kFullTurnThreshold ? arc * 0.125f : arc / 7.0f;
  const int rings = s.emission_type == kEmissionCylinder ? 2 : 1;
  for (int ring = 0; ring < rings; ++ring) {
    const float y = ring == 0 ? 0.0f : f.size.y;
    for (int k = 0; k < 8; ++k) {
      const float theta = f.arc_offset + static_cast<float>(k) * step;
      AddDistinctPoint(points, count, V3(std::cos(theta) * h.x, y, -std::sin(theta) * h.z));
    }
  }
}

// The launch direction of one per-point sample, or false to skip it.
bool PointDirection(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f, emb_vec3 sample, emb_vec3 local,
                    emb_vec3 inverse_squared, emb_vec3 *out) {
  // A surface direction is the gradient of the ellipsoid at the sample, measured from the shape's
  // centre. The other directions run from the emitter's position through the sample, so they
  // include the handle.
  emb_vec3 n = s.emission_direction == kDirectionSurface ? Mul(sample, inverse_squared) : local;
  const float len = Length(n);
  // A sample on the centre has no direction, and dividing by its length would blow up.
  if (len < 1e-4f) return false;
  n = Scale(n, 1.0f / len);
  const float cp = std::cos(f.emission_pitch), sp = std::sin(f.emission_pitch);
  const float cw = std::cos(f.emission_yaw), sw = std::sin(f.emission_yaw);
  // Pitch turns about x, then yaw about y. The order matches BuildEmissionAxisWidget: n = (0, 1,
  // 0) comes out as exactly its direction d.
  const float y1 = n.y * cp - n.z * sp, z1 = n.y * sp + n.z * cp;
  const float x2 = n.x * cw - z1 * sw, z2 = n.x * sw + z1 * cw;
  *out = Rotate(f.rotation, V3(x2, y1, z2));
  return true;
}

}  // namespace

// The order of the tests matters: point types win over any direction, and the edge and trajectory
// cases must be ruled out before the specified direction is accepted. Combinations that no branch
// names, such as a path gradient on a shape that is not a path, end in kNone.
EmissionWidgetMode ChooseEmissionWidgetMode(const EmissionWidgetSettings &s) {
  const int t = s.emission_type, d = s.emission_direction;
  if (IsPointLike(t)) return EmissionWidgetMode::kSingle;
  if (t == kEmissionLine && s.edge_traversal) return EmissionWidgetMode::kNone;
  if (t == kEmissionPath) {
    if (s.edge_traversal || s.use_path_as_trajectory || s.path.node_count == 0) return EmissionWidgetMode::kNone;
    if (d == kDirectionPathGradient) return EmissionWidgetMode::kPerPoint;
  }
  if (d == kDirectionSpecified) return EmissionWidgetMode::kSingle;
  if (d == kDirectionSurface) {
    if (t == kEmissionDisc) return EmissionWidgetMode::kSingle;
    if (t == kEmissionBitmap) return s.fill_area ? EmissionWidgetMode::kSingle : EmissionWidgetMode::kNone;
    if (t == kEmissionEllipse || t == kEmissionCylinder || t == kEmissionIcosphere)
      return EmissionWidgetMode::kPerPoint;
    return EmissionWidgetMode::kNone;
  }
  // Other-emitter and ribbon emission are not among the shaped types, so they show a widget only
  // with the specified direction.
  const bool spread = d == kDirectionInwards || d == kDirectionOutwards || d == kDirectionBothWays;
  const bool shaped = t == kEmissionArea || t == kEmissionLine || t == kEmissionEllipse || t == kEmissionCylinder ||
                      t == kEmissionIcosphere || t == kEmissionPath || t == kEmissionDisc || t == kEmissionBitmap;
  return spread && shaped ? EmissionWidgetMode::kPerPoint : EmissionWidgetMode::kNone;
}

// Both forms expect d and a to be perpendicular unit vectors, which keeps the result at unit
// length. The fan turns d about a: d = (0, 1, 0), a = (0, 0, 1) and 90 degrees give (-1, 0, 0).
// The ring tilts d by the half range towards a, with a first turned about d by the angle. The
// return value is out itself.
emb_vec3 *FanOrRingDirection(emb_vec3 *out, emb_vec3 d, emb_vec3 a, float angle, bool ring, float cos_half,
                             float sin_half) {
  if (ring) {
    *out =
        Add(Scale(Add(Scale(Cross(d, a), std::sin(angle)), Scale(a, std::cos(angle))), sin_half), Scale(d, cos_half));
  } else {
    *out = Add(Scale(Cross(a, d), std::sin(angle)), Scale(d, std::cos(angle)));
  }
  return out;
}

// Each direction is made in local space, remapped if asked, and rotated last, since the remap is
// defined on unrotated vectors.
void SampleEmissionDivisions(EmissionAxisWidget *widget, uint32_t divisions, int layout, emb_vec3 d, emb_vec3 a,
                             float range, bool remap, const EmitterWidgetFrame &frame) {
  // 0 and 1 both give one direction, and larger counts stop at the size of division_directions.
  const uint32_t n = divisions < 2 ? 1 : (divisions < kMaxEmissionDivisions ? divisions : kMaxEmissionDivisions);
  const float half = range * 0.5f;
  const float c = std::cos(half), s = std::sin(half);
  for (uint32_t i = 0; i < n; ++i) {
    emb_vec3 v;
    if (layout == kLayoutSpiral) {
      // The spiral steps evenly in height along d, so each direction covers an equal area of the
      // spherical cap. With a range of pi and n = 4, c is 0, m is 0.25 and z runs 0.875, 0.625,
      // 0.375, 0.125. A single direction gets m = 0 and lies on d.
      const float m = (n < 2 ? 0.0f : 1.0f - c) / static_cast<float>(n);
      const float z = 1.0f - (static_cast<float>(i) + 0.5f) * m;
      const float rho = std::sqrt(std::max(0.0f, 1.0f - z * z));
      const float phi = static_cast<float>(i) * kGoldenAngle;
      v = Add(Scale(Add(Scale(Cross(d, a), std::sin(phi)), Scale(a, std::cos(phi))), rho), Scale(d, z));
    } else {
      const float total = layout == kLayoutRing ? emb_two_pi : range;
      float start = 0.0f, step = 0.0f;
      // A full turn starts at 0 and divides by n so that the last direction does not fall on the
      // first. A narrower fan is centred on d and divides by n - 1 to reach both edges: three
      // directions over 90 degrees sit at -45, 0 and 45. One direction alone keeps angle 0.
      if (total >= kFullTurnThreshold) {
        step = total / static_cast<float>(n);
      } else if (n >= 2) {
        start = -total * 0.5f;
        step = total / static_cast<float>(n - 1);
      }
      FanOrRingDirection(&v, d, a, start + static_cast<float>(i) * step, layout == kLayoutRing, c, s);
    }
    if (remap) v = RemapToCamera(v);
    widget->division_directions[i] = Rotate(frame.rotation, v);
  }
  widget->division_count = n;
}

void BuildEmissionAxisWidget(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f, EmissionAxisWidget *out) {
  const float p = f.emission_pitch, w = f.emission_yaw;
  // Zero pitch points along +y, and a pitch of 90 degrees without yaw along +z. The second axis a
  // is perpendicular to d at every angle, as the fan and ring formulas need.
  const emb_vec3 d = V3(-std::sin(p) * std::sin(w), std::cos(p), std::sin(p) * std::cos(w));
  const emb_vec3 a = V3(-std::cos(p) * std::sin(w), -std::sin(p), std::cos(p) * std::cos(w));
  const bool remap = IsPointLike(s.emission_type) && s.orient_to_camera;
  out->origin = Add(f.position, Rotate(f.rotation, f.handle));
  out->direction = Rotate(f.rotation, remap ? RemapToCamera(d) : d);
  out->second_axis = Rotate(f.rotation, remap ? RemapToCamera(a) : a);
  out->half_range = Clamp(f.emission_range * 0.5f, 0.0f, emb_pi);
  out->has_divisions =
      s.emission_divisions != 0 && (IsPointLike(s.emission_type) || s.emission_direction == kDirectionSpecified);
  out->layout = s.emission_layout;
  // Cleared first because the drawing code reads the count even when there are no divisions.
  out->division_count = 0;
  if (out->has_divisions)
    SampleEmissionDivisions(out, s.emission_divisions, s.emission_layout, d, a, f.emission_range, remap, f);
}

// Samples are relative to the shape, without handle, scale or rotation. Types without a case here,
// the path among them, return 0.
int SampleShapeEmissionPoints(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f,
                              emb_vec3 points[kMaxEmissionPoints]) {
  const emb_vec3 h = Scale(f.size, 0.5f);
  int count = 0;
  switch (s.emission_type) {
    case kEmissionArea: SampleAreaPoints(s, h, points, &count); break;
    case kEmissionLine:
      // The line rises from the origin instead of being centred: a height of 4 gives y = 0, 1, 2,
      // 3, 4.
      for (int j = 0; j <= 4; ++j) AddDistinctPoint(points, &count, V3(0, static_cast<float>(j) * f.size.y * 0.25f, 0));
      break;
    case kEmissionEllipse:
    case kEmissionIcosphere: {
      // phi is the polar angle from +y. The icosphere keeps the whole 0..pi, while the ellipse
      // narrows it to its band. Five rings of six make at most 30 points, within the limit of 32,
      // and a ring at a pole shrinks to one point.
      float g = 0.0f, e = emb_pi;
      if (s.emission_type == kEmissionEllipse) EllipseBand(f.arc_offset, f.arc_size, &g, &e);
      for (int i = 0; i <= 4; ++i) {
        const float phi = g + (e - g) * static_cast<float>(i) * 0.25f;
        for (int k = 0; k < 6; ++k) {
          const float theta = static_cast<float>(k) * emb_two_pi / 6.0f;
          AddDistinctPoint(
              points, &count,
              V3(std::cos(theta) * std::sin(phi) * h.x, std::cos(phi) * h.y, std::sin(theta) * std::sin(phi) * h.z));
        }
      }
      break;
    }
    case kEmissionCylinder:
    case kEmissionDisc: SampleCylinderPoints(s, f, h, points, &count); break;
    case kEmissionBitmap: {
      const emb_vec3 bitmap[8] = {V3(-h.x, 0, 0),    V3(h.x, 0, 0),    V3(0, 0, -h.z),   V3(0, 0, h.z),
                                  V3(-h.x, 0, -h.z), V3(h.x, 0, -h.z), V3(-h.x, 0, h.z), V3(h.x, 0, h.z)};
      for (const emb_vec3 &p : bitmap) AddDistinctPoint(points, &count, p);
      break;
    }
    default: break;
  }
  return count;
}

// Positions come back already turned by the path's rotation, gradients do not: the caller applies
// pitch and yaw to a gradient first and path_rotation afterwards.
int SamplePathEmissionPoints(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f, emb_vec3 positions[8],
                             emb_vec3 gradients[8], emb_quaternion *path_rotation) {
  const EmissionPathData &path = s.path;
  const uint32_t n = path.node_count;
  // Each curve segment needs four nodes. On this return path_rotation is left as the caller set
  // it.
  if (n < 4 || !path.x || !path.y || !path.z) return 0;
  *path_rotation = path.rotation;
  const float e = path.extrusion_type != 0 ? 0.0f : f.arc_offset;
  const float ce = std::cos(e), se = std::sin(e);
  auto turn = [&](emb_vec3 v) { return V3(v.x * ce - v.z * se, v.y, v.x * se + v.z * ce); };
  const bool by_length = path.arc_length_count > 1 && path.arc_lengths && path.total_length > 0.0f;
  // Kept across the samples: the targets only grow, so the table search carries on from where the
  // last one stopped.
  uint32_t i = 0;
  for (int j = 0; j < 8; ++j) {
    float l;
    if (by_length) {
      const float target = static_cast<float>(j) / 7.0f * path.total_length;
      const float *table = path.arc_lengths;
      while (i + 2 < path.arc_length_count && target > table[i + 1]) ++i;
      // Two equal table entries give a span of 0; the sample then stays at the entry's start.
      const float span = table[i + 1] - table[i];
      const float fraction = span != 0.0f ? (target - table[i]) / span : 0.0f;
      // Table entries become segments at 16 per segment: entry 24 with fraction 0.5 is 24.5 / 16 =
      // 1.53125, so segment 1 at t = 0.53125.
      l = (static_cast<float>(i) + fraction) * 0.0625f;
    } else {
      // Without a length table the samples are even in curve parameter, not in distance. Ten nodes
      // make 7 segments, so sample j falls on the start of segment j.
      l = static_cast<float>(n - 3) * static_cast<float>(j) / 7.0f;
    }
    uint32_t k = static_cast<uint32_t>(std::max(0.0f, l));
    float t = l - static_cast<float>(k);
    // The path's end would start a segment that does not exist. It becomes t = 1 of the last one,
    // which also keeps k + 3 inside the node arrays.
    if (k >= n - 3) {
      k = n - 4;
      t = 1.0f;
    }
    emb_vec3 point, tangent;
    emb__catmull_rom_point_soa(path.x, path.y, path.z, k, t, &point);
    emb__catmull_rom_tangent_soa(&tangent, path.x + k, path.y + k, path.z + k, t);
    positions[j] = Rotate(path.rotation, Mul(turn(point), f.size));
    gradients[j] = Mul(turn(tangent), f.size);
  }
  return 8;
}

emb_vec3 *RotateByPitchYaw(emb_vec3 *out, emb_vec3 v, float pitch, float yaw) {
  v = NormaliseOr(v, 1e-30f, v);
  // Within about 2.6 degrees of vertical the cross product with y would nearly vanish, so z takes
  // over as reference. For v = (0, 0, 1), a1 is +x and a2 is +y.
  const emb_vec3 reference = std::fabs(v.y) > 0.999f ? V3(0, 0, 1) : V3(0, 1, 0);
  emb_vec3 a1;
  NormaliseOrKeep(&a1, Cross(reference, v));
  const emb_vec3 a2 = Cross(v, a1);
  auto about = [](emb_vec3 u, float angle) {
    const float h = std::sin(angle * 0.5f);
    return emb_quaternion{std::cos(angle * 0.5f), u.x * h, u.y * h, u.z * h};
  };
  emb_quaternion q;
  QuaternionMultiply(about(a2, yaw), &q, about(a1, pitch));
  *out = Rotate(q, v);
  return out;
}

void BuildSurfaceEmissionWidget(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f,
                                SurfaceEmissionWidget *out) {
  const int d = s.emission_direction;
  out->forward =
      d == kDirectionOutwards || d == kDirectionBothWays || d == kDirectionSurface || d == kDirectionPathGradient;
  out->backward = d == kDirectionInwards || d == kDirectionBothWays;
  out->half_range = Clamp(f.emission_range * 0.5f, 0.0f, emb_pi);
  out->count = 0;
  // One over the squared half extent: 4 gives 0.25. A zero extent gives 0, so a flat axis adds
  // nothing to the normal instead of dividing by zero.
  auto inverse_squared = [](float extent) { return extent == 0.0f ? 0.0f : 1.0f / (extent * 0.5f * extent * 0.5f); };
  // With y at 0 a cylinder's surface normal is purely radial.
  const emb_vec3 k =
      V3(inverse_squared(f.size.x), s.emission_type == kEmissionCylinder ? 0.0f : inverse_squared(f.size.y),
         inverse_squared(f.size.z));
  emb_vec3 samples[kMaxEmissionPoints], gradients[8];
  emb_quaternion path_rotation = kIdentityRotation;
  const int n = s.emission_type == kEmissionPath ? SamplePathEmissionPoints(s, f, samples, gradients, &path_rotation)
                                                 : SampleShapeEmissionPoints(s, f, samples);
  for (int i = 0; i < n; ++i) {
    const emb_vec3 local = Add(samples[i], f.handle);
    emb_vec3 direction;
    if (d == kDirectionPathGradient) {
      // Only the path sampler fills gradients; for other types the array is uninitialised.
      if (s.emission_type != kEmissionPath) continue;
      const emb_vec3 g = gradients[i];
      if (std::fabs(g.x) + std::fabs(g.y) + std::fabs(g.z) < 1e-4f) continue;
      RotateByPitchYaw(&direction, g, f.emission_pitch, f.emission_yaw);
      direction = Rotate(f.rotation, Rotate(path_rotation, direction));
    } else if (!PointDirection(s, f, samples[i], local, k, &direction)) {
      continue;
    }
    // Written at count, not at i, so skipped samples leave no gaps.
    out->positions[out->count] = Add(f.position, Scale(Rotate(f.rotation, local), f.scale));
    out->directions[out->count] = direction;
    ++out->count;
  }
}

void BuildEmissionWidgetLines(const EmissionWidgetSettings &s, const EmitterWidgetFrame &f, emb_vec3 camera_position,
                              WidgetLineList *lines, WidgetMesh *mesh) {
  const EmissionWidgetMode mode = ChooseEmissionWidgetMode(s);
  if (mode == EmissionWidgetMode::kPerPoint) {
    SurfaceEmissionWidget widget;
    BuildSurfaceEmissionWidget(s, f, &widget);
    // One size for all points, from the distance to the emitter: 10 units away gives h = 1.5 and
    // arrows 0.525 long. The clamp holds the size constant beyond about 33 units.
    const float h = Clamp(0.15f * Distance(camera_position, f.position), 0.1f, 5.0f);
    for (int i = 0; i < widget.count; ++i) {
      if (widget.forward) {
        // The builder takes a pointer it may write through, so it gets a copy; the backward arrow
        // still needs the stored direction.
        emb_vec3 d = widget.directions[i];
        lines->AddEmissionArrow(mesh, widget.positions[i], &d, widget.half_range, 0.35f * h, 0.009f * h);
      }
      if (widget.backward) {
        emb_vec3 d = Scale(widget.directions[i], -1.0f);
        lines->AddEmissionArrow(mesh, widget.positions[i], &d, widget.half_range, 0.35f * h, 0.009f * h);
      }
    }
  } else if (mode == EmissionWidgetMode::kSingle) {
    EmissionAxisWidget widget;
    BuildEmissionAxisWidget(s, f, &widget);
    const float h = Clamp(0.15f * Distance(camera_position, widget.origin), 0.1f, 5.0f);
    const float w = 0.015f * h;
    mesh->AddDirectionArrow(widget.origin, widget.direction, h);
    emb_vec3 direction = widget.direction;
    // The spiral shares the last branch, the plain cone, with emitters that have no divisions.
    if (widget.has_divisions && widget.layout == kLayoutFan)
      lines->AddFanArc(widget.origin, &direction, widget.second_axis, widget.half_range, h, w);
    else if (widget.has_divisions && widget.layout == kLayoutRing)
      lines->AddCone(widget.origin, &direction, widget.half_range, h, w, true, 48);
    else
      lines->AddCone(widget.origin, &direction, widget.half_range, h, w, false, 48);
    lines->AddDirectionLines(widget.origin, widget.division_directions, widget.division_count, h, 0.6f * w);
  }
}

}  // namespace emb_editor
