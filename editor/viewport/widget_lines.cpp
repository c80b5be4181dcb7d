// Line builders of the preview overlay: circles, cones, fans, arrows, boxes,
// shape outlines, gizmos and path curves, appended to a WidgetLineList.
#include <algorithm>
#include <cmath>

#include "viewport/viewport_internal.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

namespace {

// The eight corner signs of a box: x changing fastest, in the order
// (-,-,-), (+,-,-), (+,+,-), (-,+,-), (-,-,+), (+,-,+), (+,+,+), (-,+,+).
constexpr float kCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Index pairs into kCornerSigns: the first four walk round the -z face, the next four the +z face,
// and the last four join corner i to corner i + 4. Reordering the sign table would break these
// pairs.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The result is relative to the box centre and unrotated; callers add the centre and, for oriented
// shapes, rotate first.
emb_vec3 Corner(int i, emb_vec3 h) {
  return {kCornerSigns[i][0] * h.x, kCornerSigns[i][1] * h.y, kCornerSigns[i][2] * h.z};
}

uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00ffffffu) | (alpha << 24); }

// The bracket fade shared by bounds boxes and area outlines: f in (0, 1] of
// the largest half extent against 0.05 size, the tick length, or false when
// nothing is drawn.
bool BracketScale(float largest, float size, float *fade, float *tick) {
  // Written as a negated test so that NaN is rejected too; the outputs then stay unwritten.
  // Example with size 10: a largest half extent of 0.25 against 0.5 gives fade 0.5, and the tick
  // is max(0.3, 0.45) * 0.5 = 0.225.
  if (!(largest > 0.0f)) return false;
  *fade = std::min(1.0f, largest / (0.05f * size));
  *tick = std::max(0.03f * size, 0.9f * 0.05f * size) * *fade;
  return true;
}

// Active is tested before hovered, so a handle that is both shows the active colour. kHandleNone
// matches none of the three axis ids, which leaves the axis colour.
uint32_t HandleColour(int handle, int hovered, int active, uint32_t axis_colour) {
  if (handle == active) return kColourActive;
  if (handle == hovered) return kColourHovered;
  return axis_colour;
}

}  // namespace

PerpendicularBasis MakePerpendicularBasis(emb_vec3 n) {
  PerpendicularBasis b;
  b.n = NormaliseOr(n, 1e-8f, V3(0, 1, 0));
  // The reference must not be nearly parallel to n, or the cross product would vanish; close to
  // the Y axis it therefore switches to +X. For n = +Z this gives u = -X and w = -Y.
  const emb_vec3 reference = std::fabs(b.n.y) > 0.99f ? V3(1, 0, 0) : V3(0, 1, 0);
  b.u = NormaliseOr(Cross(b.n, reference), 1e-8f, V3(0, 1, 0));
  // No normalisation is needed here, since n and u are already perpendicular unit vectors.
  b.w = Cross(b.n, b.u);
  return b;
}

void WidgetLineList::AddLine(emb_vec3 start, emb_vec3 end, float width, uint32_t colour) {
  // The line builders below all write their records through this check, so it bounds them even
  // where they make no Full() test or fill the list halfway through a shape.
  if (count >= capacity) return;
  records[count++] = WidgetLine{start, end, colour, width};
}

void WidgetLineList::AddCircle(emb_vec3 centre, emb_vec3 normal, float radius, float width, uint32_t colour,
                               int segments) {
  if (Full()) return;
  if (segments <= 0) return;
  const PerpendicularBasis b = MakePerpendicularBasis(normal);
  emb_vec3 previous = Add(centre, Scale(b.u, radius));
  // Running up to and including i = segments brings the last point back to angle 2 pi, which
  // closes the polygon with exactly `segments` lines.
  for (int i = 1; i <= segments; ++i) {
    const float theta = static_cast<float>(i) * emb_two_pi / static_cast<float>(segments);
    const emb_vec3 p = Add(centre, Add(Scale(b.u, std::cos(theta) * radius), Scale(b.w, std::sin(theta) * radius)));
    AddLine(previous, p, width, colour);
    previous = p;
  }
}

void WidgetLineList::AddCone(emb_vec3 apex, emb_vec3 *direction, float half_angle, float length, float width,
                             bool rim_only, int segments) {
  *direction = NormaliseOr(*direction, 1e-8f, V3(0, 1, 0));
  // The direction has already been normalised at this point, so the caller gets a unit vector back
  // even when the spread is too narrow to draw.
  if (half_angle <= 0.001f) return;
  const float alpha = std::min(emb_pi, half_angle);
  const PerpendicularBasis b = MakePerpendicularBasis(*direction);
  const emb_vec3 d = b.n;
  const uint32_t colour = kColourEmissionCone;
  // The rim is the circle where the cone meets a sphere of radius length around the apex. For a
  // half angle of 60 degrees and length 2 its centre lies 1 along d and its radius is about 1.73.
  // Near a half angle of pi it shrinks to a point and is skipped.
  if (std::sin(alpha) * length > 0.001f * length)
    AddCircle(Add(apex, Scale(d, std::cos(alpha) * length)), d, std::sin(alpha) * length, width, colour, segments);
  if (rim_only) return;
  // Past 90 degrees the rim lies behind the apex and is no longer the widest part, so the great
  // circle through the apex is drawn as well.
  if (alpha > emb_pi * 0.5f) AddCircle(apex, d, length, width, colour, segments);
  // The arc steps grow with the angle: 16 segments give 8 steps for a half angle of pi and 4 for
  // pi / 2, never fewer than 2.
  const int steps = std::max(2, static_cast<int>(static_cast<float>(segments / 2) * alpha / emb_pi));
  // Each spoke starts on the axis at distance length and bends along the sphere until it reaches
  // the rim.
  for (int s = 0; s < 8; ++s) {
    const float phi = static_cast<float>(s) * emb_two_pi * 0.125f;
    const emb_vec3 radial = Add(Scale(b.w, std::sin(phi)), Scale(b.u, std::cos(phi)));
    emb_vec3 previous = Add(apex, Scale(d, length));
    for (int j = 1; j <= steps; ++j) {
      const float a = static_cast<float>(j) * alpha / static_cast<float>(steps);
      const emb_vec3 q = Add(apex, Add(Scale(radial, std::sin(a) * length), Scale(d, std::cos(a) * length)));
      AddLine(previous, q, width, colour);
      previous = q;
    }
    // previous now holds the spoke's rim end. Every second spoke gets a straight edge back to the
    // apex, four in all, and only while the cone opens forwards.
    if (alpha <= emb_pi * 0.5f && s % 2 == 0) AddLine(apex, previous, width, colour);
  }
}

void WidgetLineList::AddFanArc(emb_vec3 centre, emb_vec3 *direction, emb_vec3 normal, float half_angle, float radius,
                               float width) {
  *direction = NormaliseOr(*direction, 1e-8f, V3(0, 1, 0));
  if (half_angle <= 0.001f || Full()) return;
  const float alpha = std::min(emb_pi, half_angle);
  const emb_vec3 d = *direction;
  const emb_vec3 n = NormaliseOr(normal, 1e-8f, V3(0, 1, 0));
  // side has unit length only when normal is perpendicular to direction; otherwise the arc is
  // squashed sideways.
  const emb_vec3 side = Cross(n, d);
  // A half angle of pi / 2 gives 24 steps over the 180 degree sweep, 7.5 degrees each; narrow fans
  // keep at least 4.
  const int steps = std::max(4, static_cast<int>(alpha / emb_pi * 48.0f));
  emb_vec3 previous{};
  for (int i = 0; i <= steps; ++i) {
    const float theta = 2.0f * alpha * static_cast<float>(i) / static_cast<float>(steps) - alpha;
    const emb_vec3 p = Add(centre, Add(Scale(side, std::sin(theta) * radius), Scale(d, std::cos(theta) * radius)));
    if (i > 0) AddLine(previous, p, width, kColourEmissionCone);
    previous = p;
  }
}

void WidgetLineList::AddDirectionLines(emb_vec3 origin, const emb_vec3 *directions, uint32_t direction_count,
                                       float length, float width) {
  for (uint32_t i = 0; i < direction_count; ++i) {
    // Normalising makes each line exactly `length` long whatever the input's magnitude; a zero
    // vector falls back to +Y. The caller's array is not changed.
    const emb_vec3 d = NormaliseOr(directions[i], 1e-20f, V3(0, 1, 0));
    AddLine(origin, Add(origin, Scale(d, length)), width, kColourDivisionLines);
  }
}

void WidgetLineList::AddEmissionArrow(WidgetMesh *mesh, emb_vec3 origin, emb_vec3 *direction, float half_angle,
                                      float length, float width) {
  *direction = NormaliseOr(*direction, 1e-8f, V3(0, 1, 0));
  const emb_vec3 d = *direction;
  // The line stops at three quarters of the length and the solid head fills the last quarter.
  // There is no early return on a full line list, because the head goes to the mesh, which has its
  // own capacity.
  const emb_vec3 neck = Add(origin, Scale(d, 0.75f * length));
  AddLine(origin, neck, width, kColourPointArrow);
  mesh->AddCone(neck, Add(origin, Scale(d, length)), 0.08f * length, kColourPointArrow, 8);
  // AddCone normalises through its pointer, so it is handed a copy.
  emb_vec3 cone_direction = d;
  AddCone(origin, &cone_direction, half_angle, length, width, false, 16);
}

void WidgetLineList::AddForceArrow(WidgetMesh *mesh, emb_vec3 origin, emb_vec3 *direction, float length, float width,
                                   uint32_t colour) {
  // Unlike the emission arrow, a zero direction draws nothing instead of falling back to +Y, and
  // *direction is then left as it was. The negated tests also reject NaN.
  if (!(length > 0.0f) || !(Length(*direction) > 0.0f)) return;
  *direction = NormaliseOr(*direction, 1e-8f, V3(0, 1, 0));
  const emb_vec3 d = *direction;
  const emb_vec3 neck = Add(origin, Scale(d, 0.75f * length));
  AddLine(origin, neck, width, colour);
  mesh->AddCone(neck, Add(origin, Scale(d, length)), 0.08f * length, colour, 8);
}

void WidgetLineList::AddBox(emb_vec3 centre, emb_vec3 half_size, float width, uint32_t colour) {
  if (Full()) return;
  emb_vec3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = Add(centre, Corner(i, half_size));
  for (const auto &edge : kBoxEdges) AddLine(corners[edge[0]], corners[edge[1]], width, colour);
}

void WidgetLineList::AddBoundsBox(emb_vec3 corner_a, emb_vec3 corner_b, float size, uint32_t colour) {
  if (Full()) return;
  const emb_vec3 c = Scale(Add(corner_a, corner_b), 0.5f);
  // corner_b is expected to be the larger corner on each axis. A negative half extent would win
  // the min(tick, h) below and stretch that tick to the box centre.
  const emb_vec3 h = Scale(Sub(corner_b, corner_a), 0.5f);
  AddBox(c, h, 0.005f * size, colour);
  float fade = 0.0f, tick = 0.0f;
  if (!BracketScale(std::max({h.x, h.y, h.z}), size, &fade, &tick)) return;
  // The fade scales the caller's own alpha: 200 at fade 0.5 becomes 100.
  const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * fade) & 0xffu;
  if (alpha == 0 || tick <= 1e-5f) return;
  const uint32_t bracket_colour = WithAlpha(colour, alpha);
  for (int i = 0; i < 8; ++i) {
    const float *sign = kCornerSigns[i];
    const emb_vec3 p = Add(c, Corner(i, h));
    // The sign turns each tick inwards along its edge. Capping it at the half extent lets the
    // ticks of two neighbouring corners meet at mid-edge at most, without overlapping.
    AddLine(p, Sub(p, V3(sign[0] * std::min(tick, h.x), 0, 0)), 0.012f * size, bracket_colour);
    AddLine(p, Sub(p, V3(0, sign[1] * std::min(tick, h.y), 0)), 0.012f * size, bracket_colour);
    AddLine(p, Sub(p, V3(0, 0, sign[2] * std::min(tick, h.z))), 0.012f * size, bracket_colour);
  }
}

void WidgetLineList::AddAreaShape(emb_vec3 h, bool flat, float size, emb_vec3 c, emb_quaternion q) {
  if (Full()) return;
  const float width = 0.005f * size;
  if (flat) {
    const emb_vec3 p[4] = {Add(c, Rotate(q, V3(-h.x, -h.y, 0))), Add(c, Rotate(q, V3(h.x, -h.y, 0))),
                           Add(c, Rotate(q, V3(h.x, h.y, 0))), Add(c, Rotate(q, V3(-h.x, h.y, 0)))};
    for (int i = 0; i < 4; ++i) AddLine(p[i], p[(i + 1) % 4], width, kColourFaintWhite);
  } else {
    emb_vec3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = Add(c, Rotate(q, Corner(i, h)));
    for (const auto &edge : kBoxEdges) AddLine(corners[edge[0]], corners[edge[1]], width, kColourFaintWhite);
  }
  // A flat area ignores h.z, so a leftover depth cannot influence the fade or the tick length.
  const float largest = flat ? std::max(h.x, h.y) : std::max({h.x, h.y, h.z});
  float fade = 0.0f, tick = 0.0f;
  if (!BracketScale(largest, size, &fade, &tick)) return;
  // 200 is the alpha of kColourWhite (0xc8), so full fade reproduces that colour unchanged.
  const uint32_t alpha = static_cast<uint32_t>(fade * 200.0f) & 0xffu;
  if (alpha == 0 || tick <= 1e-5f) return;
  // The corner table puts its first four corners at -h.z; a zero depth moves them onto the
  // rectangle's plane.
  const emb_vec3 bracket_extents = flat ? V3(h.x, h.y, 0) : h;
  AddCornerBrackets(bracket_extents, tick, 0.012f * size, WithAlpha(kColourWhite, alpha), flat, c, q);
}

void WidgetLineList::AddCornerBrackets(emb_vec3 h, float t, float width, uint32_t colour, bool flat, emb_vec3 c,
                                       emb_quaternion q) {
  if (Full()) return;
  // The first four entries of kCornerSigns cover the four x and y sign pairs, which is all a
  // rectangle needs.
  const int corners = flat ? 4 : 8;
  for (int i = 0; i < corners; ++i) {
    const float *sign = kCornerSigns[i];
    const emb_vec3 p = Corner(i, h);
    const emb_vec3 at = Add(c, Rotate(q, p));
    // The tick's end is found in local space and then rotated, so ticks follow the box edges at
    // any orientation.
    AddLine(at, Add(c, Rotate(q, Sub(p, V3(sign[0] * std::min(t, h.x), 0, 0)))), width, colour);
    AddLine(at, Add(c, Rotate(q, Sub(p, V3(0, sign[1] * std::min(t, h.y), 0)))), width, colour);
    if (!flat) AddLine(at, Add(c, Rotate(q, Sub(p, V3(0, 0, sign[2] * std::min(t, h.z))))), width, colour);
  }
}

void WidgetLineList::AddCylinderShape(emb_vec3 c, emb_quaternion q, emb_vec3 h, float start_angle, float arc_size,
                                      bool pie, float width, uint32_t colour) {
  if (Full()) return;
  const float e = Clamp(arc_size, 0.0f, emb_two_pi);
  const bool full = e >= kFullTurnThreshold;
  const int rings = h.y > 0.0f ? 2 : 1;
  // About 48 steps per whole turn, rounded: a quarter arc gets 12.
  const int steps = std::max(2, static_cast<int>(e / emb_two_pi * 48.0f + 0.5f));
  // Angle 0 lies on local +X and, because of the negated sine, a quarter turn lies on -Z. Unequal
  // x and z radii give an ellipse.
  auto point = [&](float theta, float y) {
    return Add(c, Rotate(q, V3(std::cos(theta) * h.x, y, -std::sin(theta) * h.z)));
  };
  for (int ring = 0; ring < rings; ++ring) {
    const float y = ring == 0 ? -h.y : h.y;
    emb_vec3 previous = point(start_angle, y);
    for (int i = 1; i <= steps; ++i) {
      const emb_vec3 p = point(start_angle + static_cast<float>(i) * e / static_cast<float>(steps), y);
      AddLine(previous, p, width, colour);
      previous = p;
    }
    if (pie && !full) {
      const emb_vec3 axis_point = Add(c, Rotate(q, V3(0, y, 0)));
      AddLine(axis_point, point(start_angle, y), width, colour);
      AddLine(axis_point, point(start_angle + e, y), width, colour);
    }
  }
  if (!(h.y > 0.0f)) return;
  const float step = full ? emb_pi * 0.25f : e * 0.125f;
  const int last = full ? 7 : 8;
  for (int j = 0; j <= last; ++j) {
    const float theta = start_angle + static_cast<float>(j) * step;
    AddLine(point(theta, -h.y), point(theta, h.y), width, colour);
  }
  // The two cut faces of a pie meet on the axis, so this line closes the wedge.
  if (pie && !full) AddLine(Add(c, Rotate(q, V3(0, -h.y, 0))), Add(c, Rotate(q, V3(0, h.y, 0))), width, colour);
}

void WidgetLineList::AddLatitudeRing(emb_vec3 c, emb_quaternion q, emb_vec3 r, float a, float width, uint32_t colour,
                                     int segments) {
  if (Full()) return;
  const float sin_a = std::sin(a);
  // At the poles the ring shrinks to a point, so a shape running from 0 to pi has no end rings.
  if (sin_a < 0.001f || segments <= 0) return;
  const float cos_a = std::cos(a);
  auto point = [&](int i) {
    const float theta = static_cast<float>(i) / static_cast<float>(segments) * emb_two_pi;
    return Add(c, Rotate(q, V3(std::cos(theta) * r.x * sin_a, r.y * cos_a, std::sin(theta) * r.z * sin_a)));
  };
  emb_vec3 previous = point(0);
  for (int i = 1; i <= segments; ++i) {
    const emb_vec3 p = point(i);
    AddLine(previous, p, width, colour);
    previous = p;
  }
}

void WidgetLineList::AddEllipsoidShape(emb_vec3 c, emb_quaternion q, emb_vec3 r, float a, float b, float width,
                                       uint32_t colour) {
  if (Full()) return;
  AddLatitudeRing(c, q, r, a, width, colour, 48);
  // When both polar angles nearly coincide, the second ring would only double the first.
  if (b - a > 0.01f) AddLatitudeRing(c, q, r, b, width, colour, 48);
  for (int i = 1; i <= 5; ++i) {
    const float polar = static_cast<float>(i) * emb_pi / 6.0f;
    // Inner rings sit at multiples of 30 degrees, and the margin keeps them off the end rings. A
    // range of 0 to pi / 2 gets inner rings at 30 and 60 degrees, plus the end ring at 90.
    if (a + 0.01f < polar && polar < b - 0.01f) AddLatitudeRing(c, q, r, polar, width, colour, 48);
  }
  const int steps = std::max(2, static_cast<int>((b - a) / emb_pi * 48.0f * 0.5f));
  for (int m = 0; m < 8; ++m) {
    // Meridians are 45 degrees apart, which is every sixth vertex of the 48-segment rings, so they
    // cross the rings at ring vertices.
    const float phi = static_cast<float>(m) * 0.125f * emb_two_pi;
    auto point = [&](int j) {
      const float alpha = a + (b - a) * static_cast<float>(j) / static_cast<float>(steps);
      return Add(c, Rotate(q, V3(r.x * std::sin(alpha) * std::cos(phi), r.y * std::cos(alpha),
                                 r.z * std::sin(alpha) * std::sin(phi))));
    };
    emb_vec3 previous = point(0);
    for (int j = 1; j <= steps; ++j) {
      const emb_vec3 p = point(j);
      AddLine(previous, p, width, colour);
      previous = p;
    }
  }
}

void WidgetLineList::AddOffsetGizmo(WidgetMesh *mesh, emb_vec3 base, emb_vec3 offset_point, float size, float width) {
  AddLine(base, Add(base, V3(size, 0, 0)), width, kColourAxisX);
  AddLine(base, Add(base, V3(0, size, 0)), width, kColourAxisY);
  AddLine(base, Add(base, V3(0, 0, size)), width, kColourAxisZ);
  AddLine(base, offset_point, width, kColourWhite);
  mesh->AddSphere(offset_point, 0.08f * size, kColourWhite, 6, 8);
}

void WidgetLineList::AddRotationGizmo(emb_vec3 centre, float radius, int hovered, int active, emb_vec3 axis_x,
                                      emb_vec3 axis_y, emb_vec3 axis_z) {
  if (Full()) return;
  const emb_vec3 axes[3] = {axis_x, axis_y, axis_z};
  const uint32_t colours[3] = {kColourAxisX, kColourAxisY, kColourAxisZ};
  for (int i = 0; i < 3; ++i) {
    // Relies on the X, Y and Z handle ids being consecutive.
    const int handle = kHandleX + i;
    float width = 0.02f * radius;
    uint32_t colour = colours[i];
    if (handle == active) {
      width = 0.04f * radius;
      colour = kColourActive;
    } else if (handle == hovered) {
      width = 0.03f * radius;
      colour = kColourHovered;
    }
    AddCircle(centre, axes[i], radius, width, colour, 48);
  }
}

void WidgetLineList::AddScaleGizmo(WidgetMesh *mesh, emb_vec3 centre, float size, int hovered, int active) {
  const emb_vec3 axes[3] = {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)};
  const uint32_t colours[3] = {kColourAxisX, kColourAxisY, kColourAxisZ};
  for (int i = 0; i < 3; ++i) {
    const uint32_t colour = HandleColour(kHandleX + i, hovered, active, colours[i]);
    const emb_vec3 tip = Add(centre, Scale(axes[i], size));
    // The shafts go to the mesh and the end boxes to the line list, so a full line list loses the
    // boxes but not the shafts.
    mesh->AddCylinder(centre, tip, 0.02f * size, colour, 6);
    AddBox(tip, V3(0.04f * size, 0.04f * size, 0.04f * size), 0.015f * size, colour);
  }
}

void WidgetLineList::AddPathCurve(const float *x, const float *y, const float *z, uint32_t node_count, emb_vec3 origin,
                                  float width, uint32_t colour, int samples_per_segment, int first_node,
                                  int last_node) {
  if (Full()) return;
  // One curve segment needs four nodes. Segment k runs from node k + 1 to node k + 2, so the first
  // and last nodes only shape the curve and are not on it.
  if (node_count < 4) return;
  const int n = static_cast<int>(node_count);
  const int last = last_node < 0 ? n - 1 : last_node;
  const int samples = std::max(1, samples_per_segment);
  // The segment that starts at node f is f - 1, and the one that ends at node l is l - 2, both
  // clamped to the existing range. With 6 nodes, first_node 2 and last_node 4 select segments 1
  // and 2.
  const int first_segment = std::min(std::max(first_node - 1, 0), n - 4);
  const int last_segment = std::min(last - 2, n - 4);
  bool drawn = false;
  emb_vec3 previous{};
  for (int k = first_segment; k <= last_segment; ++k) {
    // Sampling stops short of t = 1, because that point is t = 0 of the next segment.
    for (int i = 0; i < samples; ++i) {
      emb_vec3 p;
      PathPointAt(&p, x, y, z, static_cast<uint32_t>(k), static_cast<float>(i) / static_cast<float>(samples));
      p = Add(p, origin);
      if (drawn) AddLine(previous, p, width, colour);
      previous = p;
      drawn = true;
    }
  }
  // An empty node range leaves previous without a curve point, so there is nothing to close.
  if (!drawn) return;
  // Adds the end point that the sampling left out. The curve cannot reach node n - 1, so a request
  // for it ends at n - 2.
  const int end_node = last >= n - 1 ? n - 2 : last;
  AddLine(previous, Add(V3(x[end_node], y[end_node], z[end_node]), origin), width, colour);
}

}  // namespace emb_editor
