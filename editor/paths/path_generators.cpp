// Generators of the path tools: spiral, bend and wave replace the selected
// range with a shape and carry the rest of the path along, written first as
// a preview and copied into the path by Apply; the 15 preset paths.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emberloom/math.h"
#include "paths/paths_internal.h"

namespace emb_editor {

namespace {

// 1 / sqrt(x) by the bit-pattern estimate and one Newton step.
float FastReciprocalSqrt(float x) {
  // The bits are copied with memcpy because reading a float through an integer pointer breaks the
  // aliasing rules. The input must be greater than zero for the estimate to mean anything.
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, sizeof y);
  // One step leaves an error below about 0.2 percent, so vectors scaled with this are close to
  // length 1 but not exact.
  return y * (1.5f - 0.5f * x * y * y);
}

// A unit tangent: scaled by the fast reciprocal square root when longer than
// 1e-8, else unchanged.
emb_vec3 FastUnit(emb_vec3 v) {
  // x is the squared length, which is what the reciprocal root needs. A zero vector comes back as
  // zero, so callers can still receive a tangent without a direction.
  const float x = Dot(v, v);
  return std::sqrt(x) > 1e-8f ? Scale(v, FastReciprocalSqrt(x)) : v;
}

// The path's nodes in control order and path space (node + offset): the
// positions the generators reshape, whichever way the path runs.
struct ControlPositions {
  // Three separate arrays and not one of vectors, because PathTangentAt reads the components that
  // way.
  std::vector<float> x, y, z;
  int32_t n = 0;
  emb_vec3 At(int32_t i) const { return {x[size_t(i)], y[size_t(i)], z[size_t(i)]}; }
};

// A copy of the whole node list taken before a tool writes anything, so the carry and turn helpers
// can compare old positions with new ones.
ControlPositions ControlOf(const emb_emitter_path *path) {
  ControlPositions c;
  c.n = NodeListSize(path);
  c.x.resize(size_t(c.n));
  c.y.resize(size_t(c.n));
  c.z.resize(size_t(c.n));
  const emb_vec3 offset = PathOffset(path);
  for (int32_t i = 0; i < c.n; ++i) {
    const emb_vec3 p = Add(NodeAt(path, i), offset);
    c.x[size_t(i)] = p.x;
    c.y[size_t(i)] = p.y;
    c.z[size_t(i)] = p.z;
  }
  return c;
}

emb_vec3 TangentOf(const ControlPositions &c, int32_t i) {
  emb_vec3 t;
  return *PathTangentAt(&t, c.x.data(), c.y.data(), c.z.data(), c.n, i, 0.0f);
}

// The tangent of the new shape at one end of the range, from the range's own
// nodes: the nodes beyond it are not computed yet when the turn of the rest
// of the path is chosen.
emb_vec3 RangeEndTangent(const PathToolPreview &p, int32_t first, int32_t last, bool at_end) {
  // The arrays are shifted to the range, so indices count from its start: a range of 5 to 12 has n
  // = 8 and its end is index 7.
  const int32_t n = last - first + 1;
  emb_vec3 t;
  return *PathTangentAt(&t, p.x.data() + first, p.y.data() + first, p.z.data() + first, n, at_end ? n - 1 : 0, 0.0f);
}

emb_vec3 PreviewAt(const PathToolPreview &p, int32_t i) { return {p.x[size_t(i)], p.y[size_t(i)], p.z[size_t(i)]}; }
void SetPreview(PathToolPreview *p, int32_t i, emb_vec3 v) {
  p->x[size_t(i)] = v.x;
  p->y[size_t(i)] = v.y;
  p->z[size_t(i)] = v.z;
}

// The frame every generator starts from: the range and the node positions.
// False when no preview is due (or possible) this frame.
bool BeginPreview(PathTools &tools, const emb_emitter_path *path, bool edited, ControlPositions *c) {
  PathEditState &s = tools.state;
  if (!path) return false;
  const int32_t first = s.range_start, last = s.range_end;
  // At least three nodes are needed: 4 to 6 passes and 4 to 5 does not. The tools rely on this
  // when they divide by last - first, which is 2 or more from here on.
  if (first < 0 || last - first <= 1 || last >= NodeListSize(path)) return false;
  if (!edited && !s.selection_changed) return false;
  // A change of selection is used up here, after the range checks, so it triggers one preview, and
  // a change seen while the range was unusable stays pending.
  s.selection_changed = 0;
  *c = ControlOf(path);
  s.preview.Resize(static_cast<uint32_t>(c->n));
  return true;
}

// Nodes before `first` translated with the range's start.
void CarryBefore(PathToolPreview *p, const ControlPositions &c, int32_t first) {
  // Reads the preview at the range's start, so the range has to be written first. The same holds
  // for CarryAfter at the end and for both turn helpers.
  const emb_vec3 shift = Sub(PreviewAt(*p, first), c.At(first));
  for (int32_t i = 0; i < first; ++i) SetPreview(p, i, Add(c.At(i), shift));
}
void CarryAfter(PathToolPreview *p, const ControlPositions &c, int32_t last) {
  const emb_vec3 shift = Sub(PreviewAt(*p, last), c.At(last));
  for (int32_t i = last + 1; i < c.n; ++i) SetPreview(p, i, Add(c.At(i), shift));
}
// Nodes before `first` (after `last`) turned about the range end by the turn
// of from onto to.
void TurnBefore(PathToolPreview *p, const ControlPositions &c, int32_t first, emb_vec3 from, emb_vec3 to) {
  // Each node keeps its distance from the range's end: its old offset from the old end is turned,
  // then added to the new end.
  for (int32_t i = 0; i < first; ++i)
    SetPreview(p, i, Add(PreviewAt(*p, first), TurnOnto(Sub(c.At(i), c.At(first)), from, to)));
}
void TurnAfter(PathToolPreview *p, const ControlPositions &c, int32_t last, emb_vec3 from, emb_vec3 to) {
  for (int32_t i = last + 1; i < c.n; ++i)
    SetPreview(p, i, Add(PreviewAt(*p, last), TurnOnto(Sub(c.At(i), c.At(last)), from, to)));
}
// The upper bound is exclusive, so passing first as `to` leaves the first node of the range to the
// tool.
void CopyUnchanged(PathToolPreview *p, const ControlPositions &c, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) SetPreview(p, i, c.At(i));
}

// The turn of +Y onto the unit direction d, applied to v.
emb_vec3 TurnFromUp(emb_vec3 v, emb_vec3 d) {
  // Rotation about the horizontal axis k = (+Y x d) / g, where g is the sine of the angle and d.y
  // the cosine; this holds only for a unit d. With d = (1, 0, 0) the axis is (0, 0, -1), and v =
  // (0, 1, 0) becomes (1, 0, 0).
  const float g = std::sqrt(d.x * d.x + d.z * d.z);
  if (g > 1e-6f) {
    const emb_vec3 k = V3(d.z / g, 0.0f, -d.x / g);
    const float c = d.y, s = g;
    return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1.0f - c)));
  }
  // Here d is nearly vertical and the axis cannot be computed. Pointing up needs no turn; pointing
  // down is a half turn about x.
  return d.y > 0.0f ? v : V3(v.x, -v.y, -v.z);
}

}  // namespace

float EasePathValue(float a, float b, double u, int32_t kind) {
  double e = 0;
  switch (kind) {
    case kEaseLinear: e = u; break;
    case kEaseSmoothStep: e = u * u * (3 - 2 * u); break;
    case kEaseInCubic: e = u * u * u; break;
    case kEaseOutCubic: e = 1 - (1 - u) * (1 - u) * (1 - u); break;
    // The halves meet at 0.5. At u = 0.75 the second one gives 1 - 0.125 / 2 = 0.9375.
    case kEaseInOutCubic: e = u < 0.5 ? 4 * u * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) * (2 - 2 * u) / 2; break;
    // Fast at both ends and slow in the middle, built from squares: 0.375 at u = 0.25 and 0.625 at
    // u = 0.75.
    case kEaseOutInCubic: e = u < 0.5 ? (2 - 2 * u) * u : 2 * (u - 0.5) * (u - 0.5) + 0.5; break;
    // A kind without a case holds the start value a, since e stays 0.
    default: e = 0; break;
  }
  if (kind == kEaseConstant) b = a;
  return static_cast<float>(a + (b - a) * e);
}

bool UpdateSpiralPreview(PathTools &tools, emb_emitter_path *path, bool edited) {
  ControlPositions c;
  if (!BeginPreview(tools, path, edited, &c)) return false;
  const PathEditState &s = tools.state;
  PathToolPreview *p = &tools.state.preview;
  const int32_t first = s.range_start, last = s.range_end;
  const emb_vec3 offset = PathOffset(path);

  // The spiral's axis follows the step into the range. At the start of the path, or when the two
  // nodes coincide, it falls back to straight up.
  emb_vec3 d = V3(0, 1, 0);
  if (first >= 1) {
    const emb_vec3 step = Sub(NodeAt(path, first), NodeAt(path, first - 1));
    if (Length(step) > 0.0f) d = Scale(step, 1.0f / Length(step));
  }
  const float span = static_cast<float>(last - first);
  float theta = 0.0f;
  for (int32_t i = first; i <= last; ++i) {
    const double u = double(i - first) / double(last - first);
    float w = EasePathValue(s.spiral_start_radius, s.spiral_end_radius, u, s.spiral_easing);
    // The factor is 0 at the start, 1 halfway and about 0 at the end, which closes the spiral to a
    // point at both ends.
    if (s.spiral_spherical) w *= std::sin(static_cast<float>(u) * emb_pi);
    // The value goes into cos and sin as it is, so it is the total angle in radians over the
    // range: 12.566 gives two turns.
    if (i > first) theta += s.spiral_revolutions / span;
    // The offsets are multiplied by the radius w too. At the first node the angle is 0, so a start
    // radius of 2 without offsets moves that node 2 sideways, which is why the nodes before the
    // range have to follow.
    const emb_vec3 local =
        V3((std::cos(theta) + s.spiral_offset_x) * w, static_cast<float>(i - first) * s.spiral_height / span,
           (std::sin(theta) + s.spiral_offset_y) * w);
    SetPreview(p, i, Add(Add(NodeAt(path, first), TurnFromUp(local, d)), offset));
  }
  // The turn goes from the old tangent at this node to the tangent of the new shape. Without it
  // the nodes are just shifted and keep their direction.
  if (s.spiral_orientate && first > 0)
    TurnBefore(p, c, first, FastUnit(TangentOf(c, first)), FastUnit(RangeEndTangent(*p, first, last, false)));
  else
    CarryBefore(p, c, first);
  if (s.spiral_orientate && last < c.n - 1)
    TurnAfter(p, c, last, FastUnit(TangentOf(c, last)), FastUnit(RangeEndTangent(*p, first, last, true)));
  else
    CarryAfter(p, c, last);
  return true;
}

bool UpdateBendPreview(PathTools &tools, emb_emitter_path *path, bool edited) {
  ControlPositions c;
  if (!BeginPreview(tools, path, edited, &c)) return false;
  const PathEditState &s = tools.state;
  PathToolPreview *p = &tools.state.preview;
  const int32_t first = s.range_start, last = s.range_end;
  const float n = s.bend_normal, b = s.bend_binormal;

  emb_vec3 t = TangentOf(c, first);
  t = Length(t) > 1e-8f ? Scale(t, 1.0f / Length(t)) : V3(0, 1, 0);
  const float chord = Distance(NodeAt(path, last), NodeAt(path, first));
  // The two bend values act as one vector: its length is the total angle in radians and its
  // direction is the side the path bends towards.
  const float v = std::sqrt(n * n + b * b);
  // A zero angle would divide by zero below, and a zero chord has no arc. The unchanged path is
  // still a complete preview, hence true.
  if (chord <= 1e-6f || v <= 1e-6f) {
    CopyUnchanged(p, c, 0, c.n);
    return true;
  }
  // A tangent close to vertical is nearly parallel to the y-axis, so the x-axis takes its place in
  // the cross product.
  emb_vec3 perp = std::fabs(t.y) >= 0.99f ? Cross(V3(1, 0, 0), t) : Cross(V3(0, 1, 0), t);
  if (Length(perp) > 1e-6f) perp = Scale(perp, 1.0f / Length(perp));
  const emb_vec3 db = Scale(Add(Scale(perp, n), Scale(Cross(t, perp), b)), 1.0f / v);
  // Makes the arc as long as the old straight distance: a chord of 4 bent by 2 radians has radius
  // 2, and 2 * 2 is 4 again.
  const float r = chord / v;
  CopyUnchanged(p, c, 0, first);
  const emb_vec3 start = c.At(first);
  for (int32_t i = first; i <= last; ++i) {
    const float phi = static_cast<float>(i - first) / static_cast<float>(last - first) * v;
    SetPreview(p, i, Add(start, Add(Scale(db, r * (1.0f - std::cos(phi))), Scale(t, r * std::sin(phi)))));
  }
  if (last < c.n - 1) {
    // The exact direction of the arc at its end, the derivative of the position at angle v, so no
    // tangent has to be estimated from the new nodes.
    emb_vec3 t_new = Add(Scale(db, std::sin(v)), Scale(t, std::cos(v)));
    if (Length(t_new) > 1e-8f) t_new = Scale(t_new, 1.0f / Length(t_new));
    TurnAfter(p, c, last, FastUnit(TangentOf(c, last)), t_new);
  }
  return true;
}

bool UpdateWavePreview(PathTools &tools, emb_emitter_path *path, bool edited) {
  ControlPositions c;
  if (!BeginPreview(tools, path, edited, &c)) return false;
  const PathEditState &s = tools.state;
  PathToolPreview *p = &tools.state.preview;
  const int32_t first = s.range_start, last = s.range_end;
  const emb_vec3 start = NodeAt(path, first), d = Sub(NodeAt(path, last), start);
  const emb_vec3 a = Length(d) > 1e-8f ? Scale(d, 1.0f / Length(d)) : V3(0, 1, 0);
  // Swaps the reference axis when the wave runs almost vertically, as the cross product with +Y
  // would vanish.
  const emb_vec3 ref = std::fabs(a.y) > 0.999f ? V3(1, 0, 0) : V3(0, 1, 0);
  const emb_vec3 perp = UnitOrKeep(Cross(a, ref));
  const emb_vec3 offset = PathOffset(path);

  // At u = 0 the sine is 0, so the first node stays where it was and the nodes before it need no
  // shift.
  CopyUnchanged(p, c, 0, first);
  for (int32_t i = first; i <= last; ++i) {
    const double u = double(i - first) / double(last - first);
    const float f = EasePathValue(s.wave_start_frequency, s.wave_end_frequency, u, s.wave_frequency_easing);
    const float amp = EasePathValue(s.wave_start_amplitude, s.wave_end_amplitude, u, s.wave_amplitude_easing);
    // The frequency counts waves over the range: a constant 3 gives three. An eased frequency is
    // multiplied by u after easing, so the end value sets the phase at the last node.
    float sine = std::sin(static_cast<float>(u) * f * emb_two_pi);
    // 0.63661975 is 2 / pi, which turns the arcsine into a triangle wave between -1 and 1. For a
    // sine of 0.5 that gives 0.333, and a zigzag of 0.5 lands halfway at 0.417.
    if (s.wave_zigzag > 0.0f) sine += (std::asin(sine) * 0.63661975f - sine) * s.wave_zigzag;
    SetPreview(p, i, Add(Add(Add(start, Scale(d, static_cast<float>(u))), Scale(perp, sine * amp)), offset));
  }
  if (last < c.n - 1)
    TurnAfter(p, c, last, FastUnit(TangentOf(c, last)), FastUnit(RangeEndTangent(*p, first, last, true)));
  return true;
}

bool ApplyPathToolPreview(PathTools &tools, emb_emitter_path *path) {
  const PathToolPreview &p = tools.state.preview;
  // Rejects an empty preview and one made for another number of nodes, for example after nodes
  // were added or removed.
  if (!path || p.node_count == 0 || p.node_count != path->nodes.size) return false;
  const emb_vec3 offset = PathOffset(path);
  // The preview includes the path's offset and the stored nodes do not, so it is taken off again
  // here.
  for (int32_t i = 0; i < static_cast<int32_t>(p.node_count); ++i) SetNode(path, i, Sub(PreviewAt(p, i), offset));
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  return true;
}

// ---------------------------------------------------------------------------
// Presets

namespace {

struct PresetInfo {
  const char *name;
  uint32_t nodes;
};

// The row number is the preset's kind and must match the cases of PresetNodes. The counts drive
// most shapes, but the triangle (49 + 2) and the loop (20 + 24 + 20) build a fixed number of nodes
// that has to agree with the row.
constexpr PresetInfo kPresets[kPathPresetCount] = {
    {"Vertical Line", 32},   {"Horizontal Line", 32}, {"Ring", 34},
    {"Flat Ring", 34},       {"Spiral", 32},          {"Spiral Sphere", 64},
    {"Whirlpool", 48},       {"Triangle", 51},        {"Loop", 64},
    {"Whispy Loop", 96},     {"Whispy Loops", 98},    {"Infinity Loop 1", 68},
    {"Infinity Loop 2", 66}, {"Fly Path", 92},        {"Meander", 33},
};

// A closed loop through m points: the last point in front, the first two
// repeated behind, so the Catmull-Rom spline runs round the whole loop.
std::vector<emb_vec3> ClosedLoop(const std::vector<emb_vec3> &ring) {
  std::vector<emb_vec3> out;
  out.push_back(ring.back());
  out.insert(out.end(), ring.begin(), ring.end());
  out.push_back(ring[0]);
  out.push_back(ring[1]);
  return out;
}

// m points of a closed parametric curve over one turn.
template <class F>
std::vector<emb_vec3> LoopOf(uint32_t nodes, F f) {
  // ClosedLoop adds three repeated points, so 34 nodes leave 31 distinct ones. The subtraction is
  // unsigned and needs a count above 3.
  const uint32_t m = nodes - 3;
  std::vector<emb_vec3> ring;
  for (uint32_t j = 0; j < m; ++j) ring.push_back(f(emb_two_pi * static_cast<float>(j) / static_cast<float>(m)));
  return ClosedLoop(ring);
}

// n points of an open parametric curve, u from 0 to 1.
template <class F>
std::vector<emb_vec3> OpenOf(uint32_t n, F f) {
  std::vector<emb_vec3> out;
  // Dividing by n - 1 puts the last point exactly at u = 1; n must be at least 2.
  for (uint32_t i = 0; i < n; ++i) out.push_back(f(static_cast<float>(i) / static_cast<float>(n - 1)));
  return out;
}

std::vector<emb_vec3> TrianglePreset() {
  // 48 steps round the triangle, 16 a side, in the plane x = 2.
  const emb_vec3 corners[3] = {V3(2, 0, -2), V3(2, 0, 2), V3(2, 3.4641016f, 0)};
  std::vector<emb_vec3> perimeter;
  for (int side = 0; side < 3; ++side)
    for (int k = 0; k < 16; ++k)
      perimeter.push_back(
          Add(corners[side], Scale(Sub(corners[(side + 1) % 3], corners[side]), static_cast<float>(k) / 16.0f)));
  perimeter.push_back(perimeter[0]);  // 49 points: the second and second-last nodes coincide
  std::vector<emb_vec3> out;
  out.push_back(perimeter[47]);
  out.insert(out.end(), perimeter.begin(), perimeter.end());
  out.push_back(perimeter[1]);
  return out;
}

std::vector<emb_vec3> LoopPreset() {
  const float r = 1.23f;
  std::vector<emb_vec3> out;
  for (int i = 0; i < 20; ++i) out.push_back(V3(4.0f * static_cast<float>(i) / 20.0f, 0, 0));
  for (int j = 0; j < 24; ++j) {
    // Starting a quarter turn back puts the first circle point at the bottom, (4, 0), right after
    // the first line's last point at 3.8. The second line then goes on from 4.2.
    const float theta = -emb_two_pi / 4.0f + emb_two_pi * static_cast<float>(j) / 24.0f;
    out.push_back(V3(4.0f + r * std::cos(theta), r + r * std::sin(theta), 0));
  }
  for (int i = 0; i < 20; ++i) out.push_back(V3(4.0f + 4.0f * static_cast<float>(i + 1) / 20.0f, 0, 0));
  return out;
}

std::vector<emb_vec3> PresetNodes(int32_t kind) {
  const uint32_t n = kPresets[kind].nodes;
  switch (kind) {
    case 0: return OpenOf(n, [](float u) { return V3(0, 7.75f * u, 0); });
    case 1: return OpenOf(n, [](float u) { return V3(7.75f * u, 0, 0); });
    case 2: {
      // The radius is chosen so that the circumference is 15.5.
      const float r = 15.5f / emb_two_pi;
      return LoopOf(n, [r](float t) { return V3(0, r - r * std::cos(t), r * std::sin(t)); });
    }
    case 3: {
      const float r = 15.5f / emb_two_pi;
      return LoopOf(n, [r](float t) { return V3(r * std::cos(t), 0.5f, r * std::sin(t)); });
    }
    case 4:
      return OpenOf(
          n, [](float u) { return V3(2 * std::cos(2 * emb_two_pi * u), 8 * u, 2 * std::sin(2 * emb_two_pi * u)); });
    case 5:
      return OpenOf(n, [](float u) {
        // The ends are set to exactly 0, because the sine of a rounded pi is not quite zero.
        const float r = u <= 0.0f || u >= 1.0f ? 0.0f : 4.0f * std::sin(u * emb_pi);
        return V3(r * std::cos(6 * emb_two_pi * u), 8 * u, r * std::sin(6 * emb_two_pi * u));
      });
    case 6:
      return OpenOf(n, [](float u) {
        const float r = 0.4f + 10.58f * u * u;
        return V3(r * std::cos(3 * emb_two_pi * u), 8 * u, r * std::sin(3 * emb_two_pi * u));
      });
    case 7: return TrianglePreset();
    case 8: return LoopPreset();
    case 9:
      return OpenOf(n, [](float u) {
        return V3(-17.3f + 27.4f * u + 6.0f * std::sin(emb_two_pi * u),
                  3.0f * std::sin(0.5f * emb_two_pi * u) + 2.0f * std::sin(emb_two_pi * u), 0);
      });
    case 10:
      return OpenOf(n, [](float u) {
        return V3(-7.5f + 21.8f * u + 2.0f * std::sin(3 * emb_two_pi * u),
                  1.5f * (1.0f - std::cos(3 * emb_two_pi * u)) + 1.5f * std::sin(0.5f * emb_two_pi * u), 0);
      });
    case 11: return LoopOf(n, [](float t) { return V3(0, 3.0f * std::sin(2 * t), 5.0f * std::sin(t)); });
    case 12: return LoopOf(n, [](float t) { return V3(0, 2.0f * std::sin(2 * t), 7.0f * std::sin(t)); });
    case 13:
      return LoopOf(n, [](float t) { return V3(14.0f * std::sin(t), 1.5f * std::sin(3 * t), 8.5f * std::sin(2 * t)); });
    case 14:
      return OpenOf(n, [](float u) {
        const emb_vec3 a = V3(-1.1f, 0.9f, -0.6f), b = V3(8.9f, 5.3f, 8.8f);
        // Zero at both ends, so the swings fade out and the curve starts at a and ends at b.
        const float w = std::sin(emb_pi * u);
        return Add(Add(a, Scale(Sub(b, a), u)),
                   V3(1.5f * w * std::sin(2 * emb_two_pi * u), 0.8f * w * std::sin(1.5f * emb_two_pi * u),
                      -1.2f * w * std::cos(emb_two_pi * u)));
      });
    default: return {};
  }
}

}  // namespace

const char *PathPresetName(int32_t kind) { return kind >= 0 && kind < kPathPresetCount ? kPresets[kind].name : ""; }

uint32_t PathPresetNodeCount(int32_t kind) { return kind >= 0 && kind < kPathPresetCount ? kPresets[kind].nodes : 0; }

// The count matters for a kind outside the presets, which gives that many nodes at the origin. A
// preset brings its own number of nodes.
void ResetPathToKind(emb_emitter_path *path, uint32_t count, int32_t kind) {
  if (!path) return;
  path->nodes.free();
  path->length_table.clear();
  path->length = 0.0f;
  path->node_count_2 = count;
  std::vector<emb_path_node> nodes;
  if (kind >= 0 && kind < kPathPresetCount) {
    for (const emb_vec3 &v : PresetNodes(kind)) nodes.push_back(VecNode(v));
  } else {
    nodes.assign(count, emb_path_node{0, 0, 0});
  }
  if (!ReplaceNodes(path, nodes)) nodes.clear();
  // Taken from the list itself, so the count agrees with what is stored even when the replacement
  // failed.
  path->node_count = static_cast<int32_t>(path->nodes.size);
}

void ChoosePathPreset(PathTools &tools, emb_emitter_path *path, int32_t kind) {
  if (!path) return;
  // Clamped before the cast, since -1 would turn into 4294967295 nodes.
  ResetPathToKind(path, static_cast<uint32_t>(std::max(tools.state.preset_node_count, 0)), kind);
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  // The new path may have fewer nodes than the old selection refers to, so the selection is
  // checked after the nodes are in place. The flag below then makes the next tool update build a
  // fresh preview.
  ValidatePathSelection(tools, path);
  tools.state.selection_changed = 1;
}

}  // namespace emb_editor
