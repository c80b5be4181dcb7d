// Emitter paths: Catmull-Rom evaluation (scalar, structure-of-arrays and four
// lanes), preparing a path's sampling points and arc-length table, spreading
// points evenly along a path and respacing its nodes.
#include "library/paths_internal.h"

#include <cmath>
#include <cstring>
#include <smmintrin.h>

#include "core/invariant.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"

namespace {

constexpr uint32_t kSamplesPerSegment = 16;
constexpr float kSampleStep = 0.0625f;  // 1 / kSamplesPerSegment
constexpr uint32_t kReverseDirection = 0x10;  // "path_reverse_direction"
constexpr uint32_t kPointStreams = 4;  // x, y, z and a zero word
constexpr uint32_t kPointAlignment = 16;

// Respacing measures a segment by chords of 0.05 in the spline parameter, up to
// and including the chord that ends past 0.95 (the 19th).
constexpr float kChordStep = 0.05f;
constexpr float kChordEnd = 0.95f;
constexpr float kClosedDistanceSquared = 1.0000001e-6f;
constexpr float kBelowLastSegment = 0.0001f;

// The four weights of P(t). Each is formed in the same order as in the wide
// form, so scalar and four-lane results are identical.
inline void point_weights(float t, float w[4]) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = 2.0f * t2 - t3 - t;
  w[1] = 3.0f * t3 - 5.0f * t2 + 2.0f;
  w[2] = 4.0f * t2 - 3.0f * t3 + t;
  w[3] = t3 - t2;
}

inline void tangent_weights(float t, float w[4]) {
  const float t2 = t * t;
  w[0] = 4.0f * t - 3.0f * t2 - 1.0f;
  w[1] = 9.0f * t2 - 10.0f * t;
  w[2] = 8.0f * t - 9.0f * t2 + 1.0f;
  w[3] = 3.0f * t2 - 2.0f * t;
}

inline float blend(const float w[4], float p0, float p1, float p2, float p3) {
  return 0.5f * (w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3);
}

inline emb_vec3 blend3(const float w[4], emb_vec3 p0, emb_vec3 p1, emb_vec3 p2, emb_vec3 p3) {
  return emb_vec3{blend(w, p0.x, p1.x, p2.x, p3.x), blend(w, p0.y, p1.y, p2.y, p3.y), blend(w, p0.z, p1.z, p2.z, p3.z)};
}

inline float distance(emb_vec3 a, emb_vec3 b) { return emb__length_vec3(b.x - a.x, b.y - a.y, b.z - a.z); }

inline emb_vec3 as_vec3(const emb_path_node &node) { return emb_vec3{node.x, node.y, node.z}; }

// P at position (segment + t) of a node list of n >= 4 nodes. Positions at or
// past the last segment's end give the end of the last segment.
emb_vec3 node_curve_point(const emb_path_node *nodes, uint32_t n, float position) {
  const uint32_t last = n - 4;
  uint32_t segment = 0;
  float t = 0.0f;
  if (!(position < float(n - 3))) {
    segment = last;
    t = 1.0f;
  } else if (position > 0.0f) {
    segment = uint32_t(position);
    t = position - float(segment);
    if (segment > last) {  // float rounding near the end of a long path
      segment = last;
      t = 1.0f;
    }
  } else {
    t = position;  // 0, or NaN from damaged nodes: never an index
  }
  return emb__catmull_rom_point(as_vec3(nodes[segment]), as_vec3(nodes[segment + 1]), as_vec3(nodes[segment + 2]),
                                as_vec3(nodes[segment + 3]), t);
}

// Segment and parameter of a spline position on a path of n >= 4 points:
// positions at or past n - 3 (and NaN) are the end of segment n - 4.
inline void split_position(float position, uint32_t n, uint32_t *segment, float *t) {
  if (!(position < float(n - 3))) {
    *segment = n - 4;
    *t = 1.0f;
  } else if (position > 0.0f) {
    uint32_t s = uint32_t(position);
    if (s > n - 4) {
      *segment = n - 4;
      *t = 1.0f;
    } else {
      *segment = s;
      *t = position - float(s);
    }
  } else {
    *segment = 0;
    *t = 0.0f;
  }
}

// Leaves a path that could not be prepared in a state every reader can take:
// no sampling points, no nodes counted, no table, no length.
float leave_unprepared(emb_emitter_path *path) {
  emb__free_soa_buffer(&path->points);
  std::memset(path->point_streams, 0, sizeof path->point_streams);
  path->node_count = 0;
  path->length_table.clear();
  path->length = 0.0f;
  return 0.0f;
}

// Makes the sampling-point buffer hold at least n entries: laid out with its
// four streams when it has none, grown (keeping its contents) when its
// capacity is not above n.
bool layout_points(emb_emitter_path *path, uint32_t n) {
  emb_soa_buffer *points = &path->points;
  if (points->streams.size != kPointStreams) {
    if (points->streams.size == 0) {
      emb__reset_soa_buffer(points);
    } else {
      emb__free_soa_buffer(points);
    }
    std::memset(path->point_streams, 0, sizeof path->point_streams);
    for (uint32_t s = 0; s < kPointStreams; ++s) {
      if (!emb__add_soa_stream(points, sizeof(float), s * sizeof(float *))) return false;
    }
    return emb__finish_soa_buffer(points, path->point_streams, n, kPointAlignment, 0);
  }
  // The buffer keeps its stream pointers in this record.
  if (points->owner != path->point_streams) {
    points->owner = path->point_streams;
    for (uint32_t s = 0; s < kPointStreams; ++s)
      path->point_streams[s] = static_cast<float *>(points->streams.data[s].data);
  }
  if (points->capacity <= n || !points->data) return emb__grow_soa_buffer(points, n, true, false);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Catmull-Rom evaluation

emb_vec3 emb__catmull_rom_point(emb_vec3 p0, emb_vec3 p1, emb_vec3 p2, emb_vec3 p3, float t) {
  float w[4];
  point_weights(t, w);
  return blend3(w, p0, p1, p2, p3);
}

emb_vec3 emb__catmull_rom_tangent(emb_vec3 p0, emb_vec3 p1, emb_vec3 p2, emb_vec3 p3, float t) {
  float w[4];
  tangent_weights(t, w);
  return blend3(w, p0, p1, p2, p3);
}

void emb__catmull_rom_point_soa(const float *x, const float *y, const float *z, uint32_t segment, float t,
                                emb_vec3 *out) {
  float w[4];
  point_weights(t, w);
  const uint32_t i = segment;
  out->x = blend(w, x[i], x[i + 1], x[i + 2], x[i + 3]);
  out->y = blend(w, y[i], y[i + 1], y[i + 2], y[i + 3]);
  out->z = blend(w, z[i], z[i + 1], z[i + 2], z[i + 3]);
}

void emb__catmull_rom_tangent_soa(emb_vec3 *out, const float x[4], const float y[4], const float z[4], float t) {
  float w[4];
  tangent_weights(t, w);
  out->x = blend(w, x[0], x[1], x[2], x[3]);
  out->y = blend(w, y[0], y[1], y[2], y[3]);
  out->z = blend(w, z[0], z[1], z[2], z[3]);
}

void emb__catmull_rom_point_wide(emb_u32x4 segments, emb_f32x4 t, const float *x, const float *y, const float *z,
                                 emb_f32x4 *out_x, emb_f32x4 *out_y, emb_f32x4 *out_z) {
  alignas(16) uint32_t s[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(s), segments);

  const emb_f32x4 t2 = _mm_mul_ps(t, t);
  const emb_f32x4 t3 = _mm_mul_ps(t2, t);
  const emb_f32x4 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f), four = _mm_set1_ps(4.0f),
                  five = _mm_set1_ps(5.0f);
  emb_f32x4 w[4];
  w[0] = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(two, t2), t3), t);
  w[1] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, t3), _mm_mul_ps(five, t2)), two);
  w[2] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(four, t2), _mm_mul_ps(three, t3)), t);
  w[3] = _mm_sub_ps(t3, t2);

  const emb_f32x4 half = _mm_set1_ps(0.5f);
  const float *components[3] = {x, y, z};
  emb_f32x4 *outs[3] = {out_x, out_y, out_z};
  for (int c = 0; c < 3; ++c) {
    const float *v = components[c];
    emb_f32x4 sum = _mm_setzero_ps();
    for (uint32_t k = 0; k < 4; ++k) {
      const emb_f32x4 p = _mm_setr_ps(v[s[0] + k], v[s[1] + k], v[s[2] + k], v[s[3] + k]);
      const emb_f32x4 term = _mm_mul_ps(w[k], p);
      sum = k == 0 ? term : _mm_add_ps(sum, term);
    }
    *outs[c] = _mm_mul_ps(half, sum);
  }
}

// ---------------------------------------------------------------------------
// Preparing paths

float emb__build_path_length_table(emb_emitter_path *path) {
  if (!EMB_INVARIANT(path)) return 0.0f;
  const uint32_t n = path->points.count;
  const float *x = path->point_streams[0];
  const float *y = path->point_streams[1];
  const float *z = path->point_streams[2];
  if (n < 4 || !x || !y || !z) {
    path->length_table.clear();
    path->length = 0.0f;
    return 0.0f;
  }
  const uint64_t entries = uint64_t(kSamplesPerSegment) * (n - 3) + 1;
  if (entries > UINT32_MAX || !path->length_table.resize(uint32_t(entries))) {
    path->length_table.clear();
    path->length = 0.0f;
    return 0.0f;
  }

  float *table = path->length_table.data;
  const uint32_t last = uint32_t(entries - 1);
  table[0] = 0.0f;
  emb_vec3 previous;
  emb__catmull_rom_point_soa(x, y, z, 0, 0.0f, &previous);
  for (uint32_t i = 1; i <= last; ++i) {
    uint32_t segment = i / kSamplesPerSegment;
    float t = float(i % kSamplesPerSegment) * kSampleStep;
    if (i == last) {  // the end of the last segment, not the start of one past it
      segment = n - 4;
      t = 1.0f;
    }
    emb_vec3 point;
    emb__catmull_rom_point_soa(x, y, z, segment, t, &point);
    table[i] = table[i - 1] + distance(previous, point);
    previous = point;
  }
  path->length = table[last];
  return path->length;
}

float emb__build_path_nodes(emb_emitter_path *path) {
  if (!path) return 0.0f;
  if (path->nodes.size == 0) {
    const emb_path_node origin = {0.0f, 0.0f, 0.0f};
    if (!path->nodes.resize(4, origin)) return leave_unprepared(path);
  }
  const uint32_t n = path->nodes.size;
  if (n > uint32_t(INT32_MAX) || !layout_points(path, n)) return leave_unprepared(path);

  path->node_count = int32_t(n);
  path->points.count = n;
  path->points.start = 0;
  float *x = path->point_streams[0];
  float *y = path->point_streams[1];
  float *z = path->point_streams[2];
  float *w = path->point_streams[3];
  const bool reversed = (path->flags & kReverseDirection) != 0;
  for (uint32_t i = 0; i < n; ++i) {
    const emb_path_node &node = path->nodes.data[i];
    const uint32_t at = reversed ? n - 1 - i : i;
    x[at] = node.x + path->handle_x;
    y[at] = node.y + path->handle_y;
    z[at] = node.z + path->handle_z;
    w[at] = 0.0f;
  }
  return emb__build_path_length_table(path);
}

// ---------------------------------------------------------------------------
// Sampling

void emb__sample_path_points(const emb_emitter_path *path, emb_path_point *out, uint32_t count) {
  if (!out || count == 0) return;
  const uint64_t padded = (uint64_t(count) + 3) & ~uint64_t(3);
  const uint32_t n = path ? path->points.count : 0;
  const float *x = path ? path->point_streams[0] : nullptr;
  const float *y = path ? path->point_streams[1] : nullptr;
  const float *z = path ? path->point_streams[2] : nullptr;

  if (n < 4 || !x || !y || !z) {
    // No segment to run along: every point is the first sampling point.
    emb_path_point first = {0.0f, 0.0f, 0.0f, 0.0f};
    if (n > 0 && x && y && z) first = emb_path_point{x[0], y[0], z[0], 0.0f};
    for (uint64_t p = 0; p < padded; ++p) out[p] = first;
    return;
  }

  const float *table = path->length_table.data;
  const uint32_t table_size = path->length_table.size;
  const float length = path->length;
  const bool by_length = table_size > 1 && length > 0.0f;
  // A single point is the start of the path; the lanes past the end of a
  // group run past the last point and hold the end of the path.
  const float span = count > 1 ? float(count - 1) : 1.0f;
  const float segments = float(n - 3);

  uint32_t cursor = 0;
  for (uint64_t base = 0; base < padded; base += 4) {
    alignas(16) uint32_t lane_segment[4];
    alignas(16) float lane_t[4];
    for (uint32_t lane = 0; lane < 4; ++lane) {
      const float p = float(base + lane);
      float position;
      if (by_length) {
        const float target = p / span * length;
        while (cursor + 2 < table_size && target > table[cursor + 1]) ++cursor;
        const float step = table[cursor + 1] - table[cursor];
        const float f = step > 0.0f ? (target - table[cursor]) / step : 0.0f;
        position = (float(cursor) + f) * kSampleStep;
      } else {
        position = p * segments / span;
      }
      split_position(position, n, &lane_segment[lane], &lane_t[lane]);
    }
    emb_f32x4 px, py, pz;
    emb__catmull_rom_point_wide(_mm_load_si128(reinterpret_cast<const __m128i *>(lane_segment)), _mm_load_ps(lane_t), x,
                                y, z, &px, &py, &pz);
    // Interleave the three component lanes and the zero word into points.
    const emb_f32x4 zero = _mm_setzero_ps();
    emb_f32x4 xy_low = _mm_unpacklo_ps(px, py);  // x0 y0 x1 y1
    emb_f32x4 xy_high = _mm_unpackhi_ps(px, py);  // x2 y2 x3 y3
    emb_f32x4 zw_low = _mm_unpacklo_ps(pz, zero);
    emb_f32x4 zw_high = _mm_unpackhi_ps(pz, zero);
    float *o = &out[base].x;
    _mm_storeu_ps(o + 0, _mm_movelh_ps(xy_low, zw_low));
    _mm_storeu_ps(o + 4, _mm_movehl_ps(zw_low, xy_low));
    _mm_storeu_ps(o + 8, _mm_movelh_ps(xy_high, zw_high));
    _mm_storeu_ps(o + 12, _mm_movehl_ps(zw_high, xy_high));
  }
}

// ---------------------------------------------------------------------------
// Respacing

namespace {

// Length of segment k of a node list, by the chords of kChordStep up to the one
// that ends past kChordEnd.
float measure_segment(const emb_path_node *nodes, uint32_t k) {
  const emb_vec3 p0 = as_vec3(nodes[k]), p1 = as_vec3(nodes[k + 1]), p2 = as_vec3(nodes[k + 2]),
                 p3 = as_vec3(nodes[k + 3]);
  emb_vec3 previous = emb__catmull_rom_point(p0, p1, p2, p3, 0.0f);
  float sum = 0.0f;
  float u = 0.0f;
  for (;;) {
    const float next = u + kChordStep;
    const emb_vec3 point = emb__catmull_rom_point(p0, p1, p2, p3, next);
    sum += distance(previous, point);
    previous = point;
    u = next;
    if (next > kChordEnd) break;
  }
  return sum;
}

// Spline position at `target` along the measured segments first..last.
float locate(const float *lengths, uint32_t first, uint32_t last, float target, uint32_t n) {
  uint32_t k = first;
  float remaining = target;
  while (k < last && lengths[k] < remaining) {
    remaining -= lengths[k];
    ++k;
  }
  float position = float(k) + (lengths[k] > 0.0f ? remaining / lengths[k] : 0.0f);
  const float limit = float(n - 3);
  if (position >= limit) position = limit - kBelowLastSegment;
  return position;
}

}  // namespace

void emb__respace_path_nodes(emb_emitter_path *path, int32_t range_start, int32_t range_end) {
  if (!path) return;
  const uint32_t n = path->nodes.size;
  if (n < 4) {
    emb__build_path_nodes(path);
    return;
  }

  emb_vector<emb_path_node> copy = {};
  emb_vector<float> lengths = {};
  if (!copy.assign(path->nodes) || !lengths.resize(n - 3, 0.0f)) {
    copy.free();
    lengths.free();
    return;  // nothing moves when memory runs out
  }
  const emb_path_node *from = copy.data;
  emb_path_node *nodes = path->nodes.data;
  const uint32_t last_segment = n - 4;

  int64_t a = range_start, b = range_end;
  if (a >= 0 && b > int64_t(n) - 1) b = int64_t(n) - 1;
  const bool whole = a < 0 || b < 0 || b - a < 2 || (a == 0 && b >= int64_t(n) - 1);

  auto place = [&](uint32_t j, float position) {
    const emb_vec3 p = node_curve_point(from, n, position);
    nodes[j] = emb_path_node{p.x, p.y, p.z};
  };

  if (whole) {
    float sum = 0.0f;
    for (uint32_t k = 0; k <= last_segment; ++k) {
      lengths.data[k] = measure_segment(from, k);
      sum += lengths.data[k];
    }
    const float dx = from[n - 2].x - from[1].x, dy = from[n - 2].y - from[1].y, dz = from[n - 2].z - from[1].z;
    const bool closed = dx * dx + dy * dy + dz * dz < kClosedDistanceSquared;
    if (!closed) {
      for (uint32_t j = 0; j < n; ++j)
        place(j, locate(lengths.data, 0, last_segment, float(j) * sum / float(n - 1), n));
    } else {
      for (uint32_t j = 1; j <= n - 3; ++j)
        place(j, locate(lengths.data, 0, last_segment, float(j - 1) * sum / float(n - 3), n));
      // Close the loop smoothly: the nodes past its end repeat its start.
      nodes[n - 2] = nodes[1];
      nodes[n - 1] = nodes[2];
      nodes[0] = nodes[n - 3];
    }
  } else {
    const uint32_t first = uint32_t(a > 1 ? a - 1 : 0);
    const uint32_t last = uint32_t(b - 2 < int64_t(last_segment) ? b - 2 : int64_t(last_segment));
    float sum = 0.0f;
    for (uint32_t k = first; k <= last; ++k) {
      lengths.data[k] = measure_segment(from, k);
      sum += lengths.data[k];
    }
    const uint32_t span = uint32_t(b - a);
    for (uint32_t j = 1; j < span; ++j)
      place(uint32_t(a) + j, locate(lengths.data, first, last, float(j) * sum / float(span), n));
  }

  copy.free();
  lengths.free();
  emb__build_path_nodes(path);
}
