// The force widget: regions and push arrows of Wind, Attract, Vortex,
// Shockwave and Noise forces.
#include <algorithm>
#include <cmath>

#include "graphs/graphs_internal.h"
#include "viewport/force_widget.h"
#include "viewport/viewport_internal.h"

namespace emb_editor {

namespace {

// Draws the region a force acts in and arrows for its push. BuildForceWidget packs the force, its
// pose, sign and colours into a ForceContext and hands it to the builder for the force's kind.
// Wind is laid out around the emitter and sized by camera distance; the other kinds share a
// world-space origin and a scaled radius. Attract, vortex and shockwave take arrow lengths from
// the force's profile, drop arrows too short to read, and flip them through ArrowSign. Noise shows
// its region alone.
constexpr float kDiagonal = 0.57735026f;

// Attract and Shockwave arrows point along the axes, then the diagonals.
constexpr emb_vec3 kForceDirections[14] = {{1, 0, 0},
                                           {-1, 0, 0},
                                           {0, 1, 0},
                                           {0, -1, 0},
                                           {0, 0, 1},
                                           {0, 0, -1},
                                           {kDiagonal, kDiagonal, kDiagonal},
                                           {-kDiagonal, kDiagonal, kDiagonal},
                                           {kDiagonal, -kDiagonal, kDiagonal},
                                           {-kDiagonal, -kDiagonal, kDiagonal},
                                           {kDiagonal, kDiagonal, -kDiagonal},
                                           {-kDiagonal, kDiagonal, -kDiagonal},
                                           {kDiagonal, -kDiagonal, -kDiagonal},
                                           {-kDiagonal, -kDiagonal, -kDiagonal}};

// The force's space and pose, and what the force draws with.
struct ForceContext {
  // Not null: BuildForceWidget returns before making a context without a force.
  const emb_force *force;
  // May be null; ProfileValue then yields 0 and the arrows that depend on it are left out.
  const emb_graph *profile;
  ForceWidgetPose pose;
  // A strength of exactly 0 counts as positive.
  float sign;  // -1 for a negative strength
  uint32_t region_colour;
  uint32_t arrow_colour;
};

emb_vec3 FromArray(const float v[3]) { return V3(v[0], v[1], v[2]); }

// Space 1 is the effect's and space 2 the emitter's; any other value means the point is already in
// world space. Scale applies to the offset before the position is added: (1, 0, 0) at scale 2
// under an unrotated effect at (5, 0, 0) becomes (7, 0, 0).
emb_vec3 TransformPoint(const ForceContext &c, emb_vec3 p) {
  if (c.force->space == 1) return Add(Scale(Rotate(c.pose.effect_rotation, p), c.pose.scale), c.pose.effect_position);
  if (c.force->space == 2) return Add(Scale(Rotate(c.pose.emitter_rotation, p), c.pose.scale), c.pose.emitter_position);
  return p;
}

// Directions take the rotation alone, so a unit vector keeps its length.
emb_vec3 TransformDirection(const ForceContext &c, emb_vec3 v) {
  if (c.force->space == 1) return Rotate(c.pose.effect_rotation, v);
  if (c.force->space == 2) return Rotate(c.pose.emitter_rotation, v);
  return v;
}

float ProfileValue(const ForceContext &c, float f) {
  return c.profile ? emb__get_graph_value_bezier(c.profile, f) : 0.0f;
}

// The profile can be negative as well as the strength, and two negatives cancel out.
float ArrowSign(const ForceContext &c, float magnitude) { return magnitude >= 0.0f ? c.sign : -c.sign; }

// Places arrows on three shells inside the sphere of radius a. When strength and profile have the
// same sign they point away from the origin, otherwise towards it.
void BuildAttract(const ForceContext &c, emb_vec3 o, float a, float width, WidgetLineList *lines, WidgetMesh *mesh) {
  lines->AddEllipsoidShape(o, kIdentityRotation, V3(a, a, a), 0.0f, emb_pi, width, c.region_colour);
  if (c.force->strength == 0.0f) return;
  for (const float f : {0.33f, 0.66f, 0.95f}) {
    // With a = 10, f = 0.66 and a profile of 1 the arrow is 1.98 long; the cap is 4.5 and anything
    // under 0.1 is skipped.
    const float m = f * ProfileValue(c, f) * a * 0.3f;
    const float length = std::min(std::fabs(m), 0.45f * a);
    if (0.01f * a > length) continue;
    const float s = ArrowSign(c, m);
    for (const emb_vec3 &u : kForceDirections) {
      emb_vec3 d = Scale(u, s);
      // The directions are unit vectors, diagonals included, so all arrows of a shell start at the
      // same distance f * a.
      lines->AddForceArrow(mesh, Add(o, Scale(u, f * a)), &d, length, width, c.arrow_colour);
    }
  }
}

// Scales the base length by three consecutive harmonics of the angle, starting at base_harmonic.
// With only cosine[0] = 0.5 and a base harmonic of 2, theta = 0 gives 1.5 times the base and a
// quarter turn 0.5 times. A sum below -1 makes the length negative, which reverses the arrow.
float FluctuatedLength(const VortexFluctuation *wobble, float base, float theta) {
  if (!wobble) return base;
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float k = static_cast<float>(i + wobble->base_harmonic);
    sum += wobble->cosine[i] * std::cos(k * theta) + wobble->sine[i] * std::sin(k * theta);
  }
  return base * (1.0f + sum);
}

void BuildVortex(const ForceContext &c, const VortexFluctuation *wobble, emb_vec3 o, float a, float width,
                 WidgetLineList *lines, WidgetMesh *mesh) {
  const emb_vec3 stored_axis = FromArray(c.force->axis);
  // Without an axis there is no orientation, so even the region is left out.
  if (Length(stored_axis) == 0.0f) return;
  emb_vec3 n;
  NormaliseOrKeep(&n, TransformDirection(c, stored_axis));
  emb_quaternion q;
  QuaternionFromYAxis(&q, n);
  lines->AddCylinderShape(o, q, V3(a, a, a), 0.0f, emb_two_pi, false, width, c.region_colour);
  lines->AddLine(Sub(o, Scale(n, a)), Add(o, Scale(n, a)), width, c.region_colour);
  if (c.force->strength == 0.0f) return;
  const bool fluctuating = c.force->fluctuation > 0.0f;
  // Twice the arrows when the force fluctuates, to show how the length varies around the ring.
  const int per_ring = fluctuating ? 16 : 8;
  emb_vec3 stored_unit;
  NormaliseOrKeep(&stored_unit, stored_axis);
  emb_quaternion stored_rotation;
  QuaternionFromYAxis(&stored_rotation, stored_unit);
  emb_vec3 u;
  // The zero angle is taken in the force's own space and then transformed, so the fluctuation
  // pattern turns with the effect or emitter. The world axis alone would not fix that angle.
  NormaliseOrKeep(&u, TransformDirection(c, Rotate(stored_rotation, V3(1, 0, 0))));
  // u, w and n are perpendicular unit vectors; r below sweeps from u towards w.
  const emb_vec3 w = Cross(n, u);
  const VortexFluctuation *used = fluctuating ? wobble : nullptr;
  for (const float f : {0.45f, 0.85f}) {
    const float base = ProfileValue(c, f) * a * 0.3f;
    for (const float h : {-0.5f, 0.5f}) {
      for (int j = 0; j < per_ring; ++j) {
        const float theta = static_cast<float>(j) / static_cast<float>(per_ring) * emb_two_pi;
        const float p = FluctuatedLength(used, base, theta);
        const float length = std::min(std::fabs(p), 0.45f * a);
        if (0.01f * a > length) continue;
        const emb_vec3 r = Add(Scale(w, std::sin(theta)), Scale(u, std::cos(theta)));
        // The ratios are relative to the unit tangent: a radial ratio of 1 with no axial part
        // leans the arrow 45 degrees outwards.
        emb_vec3 d = Add(Add(Cross(n, r), Scale(r, c.force->radial_ratio)), Scale(n, c.force->axial_ratio));
        // The sign comes from the fluctuated length, not the base, so single arrows of a ring can
        // reverse.
        d = Scale(d, ArrowSign(c, p));
        const emb_vec3 at = Add(o, Add(Scale(r, f * a), Scale(n, h * a)));
        lines->AddForceArrow(mesh, at, &d, length, width, c.arrow_colour);
      }
    }
  }
}

void BuildShockwave(const ForceContext &c, emb_vec3 o, float a, float b, float width, WidgetLineList *lines,
                    WidgetMesh *mesh) {
  lines->AddEllipsoidShape(o, kIdentityRotation, V3(a, a, a), 0.0f, emb_pi, width, c.region_colour);
  // The front's radius grows with the time since the delay: age 1500, delay 500, speed 2 and scale
  // 1 give 2. Before it starts, or once it has passed the region, only the region is drawn.
  const float front = (c.pose.age - c.force->delay) * c.force->speed * 0.001f * c.pose.scale;
  if (front <= 0.0f || front > a) return;
  lines->AddEllipsoidShape(o, kIdentityRotation, V3(front, front, front), 0.0f, emb_pi, width, kColourShockwaveFront);
  const float back = front - c.pose.scale * c.force->thickness;
  // While the front is thinner than its thickness there is no inner sphere yet.
  if (back > 0.0f)
    lines->AddEllipsoidShape(o, kIdentityRotation, V3(back, back, back), 0.0f, emb_pi, width, c.region_colour);
  if (c.force->strength == 0.0f) return;
  // Arrow size follows the camera distance through b, not the radius, so arrows stay readable at
  // any front size. The profile is read at 0 for the whole front. For b = 2 and a profile of 1 the
  // length is 0.7, with a cap of 1.05 and a minimum of 0.02.
  const float m = ProfileValue(c, 0.0f) * b * 0.35f;
  const float length = std::min(std::fabs(m), b * 0.35f * 0.45f / 0.3f);
  if (length < 0.01f * b) return;
  const float s = ArrowSign(c, m);
  for (const emb_vec3 &u : kForceDirections) {
    emb_vec3 d = Scale(u, s);
    lines->AddForceArrow(mesh, Add(o, Scale(u, front)), &d, length, width, kColourShockwaveFront);
  }
}

// Draws a 3 by 3 grid of parallel arrows in the plane across the wind, centred on the emitter
// whatever space the force uses. That space affects only the direction.
void BuildWind(const ForceContext &c, emb_vec3 camera, WidgetLineList *lines, WidgetMesh *mesh) {
  const emb_vec3 stored = FromArray(c.force->direction);
  if (Length(stored) == 0.0f) return;
  emb_vec3 v;
  NormaliseOrKeep(&v, TransformDirection(c, stored));
  const emb_vec3 p = c.pose.emitter_position;
  const float size = Clamp(0.15f * Distance(camera, p), 0.1f, 5.0f);
  const float length = 0.6f * size, spacing = 0.35f * size;
  // Near-vertical wind switches to x, because its cross product with y would be close to zero.
  const emb_vec3 reference = std::fabs(v.y) < 0.9f ? V3(0, 1, 0) : V3(1, 0, 0);
  emb_vec3 e1;
  NormaliseOrKeep(&e1, Cross(v, reference));
  const emb_vec3 e2 = Cross(v, e1);
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      // Starting half a length back puts the middle of each arrow on the grid plane.
      const emb_vec3 start =
          Sub(Add(p, Add(Scale(e1, static_cast<float>(j) * spacing), Scale(e2, static_cast<float>(i) * spacing))),
              Scale(v, 0.5f * length));
      emb_vec3 d = v;
      lines->AddForceArrow(mesh, start, &d, length, 0.009f * size, c.arrow_colour);
    }
  }
}

}  // namespace

void BuildForceWidget(const ForceWidgetInputs &inputs, emb_vec3 camera_position, WidgetLineList *lines,
                      WidgetMesh *mesh) {
  if (!inputs.force) return;
  ForceContext c{inputs.force, inputs.profile, inputs.pose, inputs.force->strength < 0.0f ? -1.0f : 1.0f, 0, 0};
  // Until the delay has passed the force is drawn in the dim colours.
  const bool waiting = c.pose.age < c.force->delay;
  c.region_colour = waiting ? kColourForceRegionDim : kColourForceRegion;
  c.arrow_colour = waiting ? kColourForceArrowDim : kColourForceArrow;
  // Handled before the radius test, since wind uses neither origin nor radius.
  if (c.force->kind == embForceKind_wind) {
    BuildWind(c, camera_position, lines, mesh);
    return;
  }
  const emb_vec3 o = TransformPoint(c, FromArray(c.force->origin));
  const float a = c.pose.scale * c.force->radius;
  const float b = Clamp(0.15f * Distance(camera_position, o), 0.1f, 5.0f);
  const float width = 0.009f * b;
  // Written as a negation so that a NaN radius is rejected along with zero and negative ones.
  if (!(a > 0.0f)) return;
  switch (c.force->kind) {
    case embForceKind_attract: BuildAttract(c, o, a, width, lines, mesh); break;
    case embForceKind_vortex: BuildVortex(c, inputs.fluctuation, o, a, width, lines, mesh); break;
    case embForceKind_shockwave: BuildShockwave(c, o, a, b, width, lines, mesh); break;
    case embForceKind_noise:
      lines->AddEllipsoidShape(o, kIdentityRotation, V3(a, a, a), 0.0f, emb_pi, width, c.region_colour);
      break;
    default: break;
  }
}

}  // namespace emb_editor
