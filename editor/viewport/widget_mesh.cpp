// Mesh builders of the preview overlay (solid cones, cylinders, balls,
// arrows and the translate gizmo), the sphere-instance writer and the small
// math the builders share: Catmull-Rom points, the rotation from +Y and the
// world-to-screen projection.
#include <algorithm>
#include <cmath>

#include "orzo/camera.h"
#include "viewport/viewport_internal.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

namespace {

// True when `needed` more vertices fit. A primitive that does not fit whole
// is left out, so that no triangle ever refers to a vertex that was dropped.
bool VerticesFit(const WidgetMesh &mesh, uint64_t needed) {
  return static_cast<uint64_t>(mesh.vertex_count) + needed <= mesh.vertex_capacity;
}

emb_vec3 RimPoint(const PerpendicularBasis &b, emb_vec3 centre, float radius, int i, int segments) {
  const float theta = static_cast<float>(i) * emb_two_pi / static_cast<float>(segments);
  return Add(centre, Add(Scale(b.u, std::cos(theta) * radius), Scale(b.w, std::sin(theta) * radius)));
}

}  // namespace

uint32_t WidgetMesh::AddVertex(emb_vec3 position, uint32_t colour) {
  if (vertex_count >= vertex_capacity) return UINT32_MAX;
  vertices[vertex_count] = WidgetVertex{position, colour};
  return vertex_count++;
}

void WidgetMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
  if (static_cast<uint64_t>(index_count) + 3 > index_capacity) return;
  indices[index_count++] = a;
  indices[index_count++] = b;
  indices[index_count++] = c;
}

void WidgetMesh::AddCone(emb_vec3 base_centre, emb_vec3 apex, float radius, uint32_t colour, int segments) {
  const int n = std::max(0, segments);
  if (!VerticesFit(*this, 2 + static_cast<uint64_t>(n))) return;
  const PerpendicularBasis b = MakePerpendicularBasis(Sub(apex, base_centre));
  const uint32_t tip = AddVertex(apex, colour);
  const uint32_t base = AddVertex(base_centre, colour);
  const uint32_t rim = vertex_count;
  for (int i = 0; i < n; ++i) AddVertex(RimPoint(b, base_centre, radius, i, n), colour);
  for (int i = 0; i < n; ++i) {
    const uint32_t a = rim + static_cast<uint32_t>(i), c = rim + static_cast<uint32_t>((i + 1) % n);
    AddTriangle(tip, a, c);
    AddTriangle(base, c, a);
  }
}

void WidgetMesh::AddCylinder(emb_vec3 start, emb_vec3 end, float radius, uint32_t colour, int segments) {
  const int n = std::max(0, segments);
  if (!VerticesFit(*this, 2 + 2 * static_cast<uint64_t>(n))) return;
  const PerpendicularBasis b = MakePerpendicularBasis(Sub(end, start));
  const uint32_t s = AddVertex(start, colour);
  const uint32_t e = AddVertex(end, colour);
  const uint32_t start_rim = vertex_count;
  for (int i = 0; i < n; ++i) AddVertex(RimPoint(b, start, radius, i, n), colour);
  const uint32_t end_rim = vertex_count;
  for (int i = 0; i < n; ++i) AddVertex(RimPoint(b, end, radius, i, n), colour);
  for (int i = 0; i < n; ++i) {
    const uint32_t si = start_rim + i, sj = start_rim + (i + 1) % n;
    const uint32_t ei = end_rim + i, ej = end_rim + (i + 1) % n;
    AddTriangle(si, ei, ej);
    AddTriangle(si, ej, sj);
    AddTriangle(s, sj, si);
    AddTriangle(e, ei, ej);
  }
}

void WidgetMesh::AddSphere(emb_vec3 c, float r, uint32_t colour, int stacks, int slices) {
  if (stacks < 2 || slices < 1) return;
  const uint32_t n = static_cast<uint32_t>(slices);
  const uint64_t rings = static_cast<uint64_t>(stacks - 1);
  if (!VerticesFit(*this, 2 + rings * n)) return;
  const uint32_t top = AddVertex(Add(c, V3(0, r, 0)), colour);
  const uint32_t first_ring = vertex_count;
  for (int i = 1; i < stacks; ++i) {
    const float phi = static_cast<float>(i) * emb_pi / static_cast<float>(stacks);
    for (uint32_t j = 0; j < n; ++j) {
      const float theta = static_cast<float>(j) * emb_two_pi / static_cast<float>(n);
      AddVertex(Add(c, V3(std::cos(theta) * std::sin(phi) * r, std::cos(phi) * r, std::sin(theta) * std::sin(phi) * r)),
                colour);
    }
  }
  const uint32_t bottom = AddVertex(Sub(c, V3(0, r, 0)), colour);
  auto at = [&](uint64_t ring, uint32_t j) { return first_ring + static_cast<uint32_t>(ring) * n + j % n; };
  for (uint32_t j = 0; j < n; ++j) AddTriangle(top, at(0, j), at(0, j + 1));
  for (uint64_t ring = 0; ring + 1 < rings; ++ring) {
    for (uint32_t j = 0; j < n; ++j) {
      AddTriangle(at(ring, j), at(ring + 1, j), at(ring + 1, j + 1));
      AddTriangle(at(ring, j), at(ring + 1, j + 1), at(ring, j + 1));
    }
  }
  for (uint32_t j = 0; j < n; ++j) AddTriangle(bottom, at(rings - 1, j + 1), at(rings - 1, j));
}

void WidgetMesh::AddArrow(emb_vec3 start, emb_vec3 end, float shaft_radius, float head_radius, float head_length,
                          uint32_t colour, int segments) {
  const float length = Distance(end, start);
  if (length < 1e-6f) return;
  const emb_vec3 d = NormaliseOr(Sub(end, start), 1e-8f, V3(0, 1, 0));
  const emb_vec3 neck = Add(start, Scale(d, std::max(0.0f, length - head_length)));
  if (length - head_length > 0.0f) AddCylinder(start, neck, shaft_radius, colour, segments);
  AddCone(neck, end, head_radius, colour, segments);
}

void WidgetMesh::AddDirectionArrow(emb_vec3 origin, emb_vec3 direction, float length) {
  const emb_vec3 d = NormaliseOr(direction, 1e-8f, V3(0, 1, 0));
  AddArrow(origin, Add(origin, Scale(d, length)), 0.02f * length, 0.06f * length, 0.18f * length, kColourEmissionArrow,
           16);
}

void WidgetMesh::AddTranslateGizmo(emb_vec3 centre, float size, int hovered, int active) {
  const emb_vec3 axes[3] = {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)};
  const uint32_t colours[3] = {kColourAxisX, kColourAxisY, kColourAxisZ};
  for (int i = 0; i < 3; ++i) {
    const int handle = kHandleX + i;
    const uint32_t colour = handle == active ? kColourActive : handle == hovered ? kColourHovered : colours[i];
    AddArrow(centre, Add(centre, Scale(axes[i], size)), 0.02f * size, 0.06f * size, 0.15f * size, colour, 16);
  }
}

void WidgetSphereList::AddSphere(emb_vec3 position, float size, uint32_t colour) {
  if (count >= capacity) return;
  records[count++] = WidgetSphereInstance{position, colour, V3(size, size, size)};
}

emb_vec3 *PathPointAt(emb_vec3 *out, const float *x, const float *y, const float *z, uint32_t i, float t) {
  const float t2 = t * t, t3 = t2 * t;
  const float w0 = -t3 + 2.0f * t2 - t;
  const float w1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
  const float w2 = -3.0f * t3 + 4.0f * t2 + t;
  const float w3 = t3 - t2;
  auto blend = [&](const float *a) { return 0.5f * (w0 * a[i] + w1 * a[i + 1] + w2 * a[i + 2] + w3 * a[i + 3]); };
  *out = V3(blend(x), blend(y), blend(z));
  return out;
}

emb_quaternion *QuaternionFromYAxis(emb_quaternion *out, emb_vec3 d) {
  if (d.y < 0.0f) {
    // Below the equator 1 + d.y cancels; turn +Y to -Y (half a turn about
    // X) and then -Y to d along the shortest arc, (1 - d.y, d.z, 0, -d.x)
    // in the runtime's convention. The product of the two is exact to float
    // precision all the way to -Y, where it is (0, 1, 0, 0).
    const float w = -d.z, x = 1.0f - d.y, y = d.x;
    const float len = std::sqrt(w * w + x * x + y * y);
    *out = {w / len, x / len, y / len, 0.0f};
    return out;
  }
  // The shortest arc from +Y to d is (1 + d.y, d.z, 0, -d.x) for a turn of
  // the form q v conj(q); the runtime turns by conj(q) v q, so its
  // quaternion is the conjugate.
  const float w = 1.0f + d.y, x = -d.z, z = d.x;
  const float len = std::sqrt(w * w + x * x + z * z);
  *out = {w / len, x / len, 0.0f, z / len};
  return out;
}

emb_vec3 *NormaliseOrKeep(emb_vec3 *out, emb_vec3 v) {
  const float len = Length(v);
  *out = len > 0.0f ? Scale(v, 1.0f / len) : v;
  return out;
}

float *WorldToScreen(float out[2], int view_mode, emb_vec3 point, float viewport_width, float viewport_height,
                     const float *uniform_data, uint8_t *usable) {
  const float *view = uniform_data;
  const float *projection = uniform_data + 16;  // 64 bytes on
  const orzo_vec3 p{point.x, point.y, point.z};
  orzo_vec2 s;
  if (view_mode == 2 || view_mode == 4) {
    s = orzo_WorldToScreenOrtho(p, viewport_width, viewport_height, projection, view);
    *usable = 1;
  } else {
    s = orzo_WorldToScreen(p, viewport_width, viewport_height, projection, view);
    *usable = (s.x == -1.0f || s.y == -1.0f) ? 0 : 1;
  }
  out[0] = s.x;
  out[1] = s.y;
  return out;
}

}  // namespace emb_editor
