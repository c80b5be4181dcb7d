// Emitter paths: the Catmull-Rom forms against an independent evaluation,
// preparing paths (sampling points, arc-length table against a numeric
// integration), sampling by arc length and by parameter, degenerate paths and
// point counts, respacing, and running out of memory.
#include "runtime/library/library_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "library/paths_internal.h"

namespace {

using EmitterPathTest = LibraryTest;

struct V3 {
  double x, y, z;
};

// Catmull-Rom in its matrix form, in double precision:
// P(t) = 0.5 [1 t t^2 t^3] M [P0 P1 P2 P3]^T.
constexpr double kBasis[4][4] = {{0, 2, 0, 0}, {-1, 0, 1, 0}, {2, -5, 4, -1}, {-1, 3, -3, 1}};

V3 reference(const V3 p[4], double t, bool tangent) {
  const double powers[4] = {1, t, t * t, t * t * t};
  const double slopes[4] = {0, 1, 2 * t, 3 * t * t};
  const double *u = tangent ? slopes : powers;
  V3 r = {0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    double w = 0;
    for (int i = 0; i < 4; ++i) w += u[i] * kBasis[i][j];
    w *= 0.5;
    r.x += w * p[j].x;
    r.y += w * p[j].y;
    r.z += w * p[j].z;
  }
  return r;
}

double speed(const V3 p[4], double t) {
  V3 d = reference(p, t, true);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Arc length of segments 0 .. n-4 by composite Simpson on |P'(t)|.
double integrated_length(const std::vector<V3> &nodes) {
  double total = 0;
  const int steps = 2000;
  for (size_t s = 0; s + 3 < nodes.size(); ++s) {
    const V3 *p = &nodes[s];
    double sum = speed(p, 0) + speed(p, 1);
    for (int i = 1; i < steps; ++i) sum += speed(p, double(i) / steps) * (i % 2 ? 4 : 2);
    total += sum / (3.0 * steps);
  }
  return total;
}

// A path record outside a library, freed with the test.
struct LoosePath {
  emb_emitter_path path;
  LoosePath() {
    std::memset(static_cast<void *>(&path), 0, sizeof path);
    emb__reset_soa_buffer(&path.points);
  }
  ~LoosePath() {
    path.nodes.free();
    path.length_table.free();
    emb__free_soa_buffer(&path.points);
  }
  void Set(const std::vector<V3> &nodes) {
    path.nodes.clear();
    for (const V3 &n : nodes)
      EXPECT_NE(path.nodes.push_back(emb_path_node{float(n.x), float(n.y), float(n.z)}), nullptr);
  }
  V3 Node(uint32_t i) const { return V3{path.nodes[i].x, path.nodes[i].y, path.nodes[i].z}; }
};

std::vector<V3> wavy_nodes(int n) {
  std::vector<V3> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(V3{std::cos(0.7 * i) * 3.0, 0.8 * i, std::sin(0.45 * i) * 2.0});
  return nodes;
}

double dist(V3 a, V3 b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// ---------------------------------------------------------------------------
// Catmull-Rom forms

TEST_F(EmitterPathTest, EveryFormMatchesTheMatrixFormAndTheWideFormMatchesTheScalarExactly) {
  std::vector<V3> nodes = wavy_nodes(9);
  float x[9], y[9], z[9];
  for (int i = 0; i < 9; ++i) {
    x[i] = float(nodes[i].x);
    y[i] = float(nodes[i].y);
    z[i] = float(nodes[i].z);
  }
  const float ts[] = {0.0f, 0.0625f, 0.25f, 0.5f, 0.73f, 0.999f, 1.0f};
  for (uint32_t s = 0; s < 6; ++s) {
    V3 p[4];
    emb_vec3 q[4];
    for (int k = 0; k < 4; ++k) {
      p[k] = V3{x[s + k], y[s + k], z[s + k]};
      q[k] = emb_vec3{x[s + k], y[s + k], z[s + k]};
    }
    for (float t : ts) {
      SCOPED_TRACE(testing::Message() << "segment " << s << " t " << t);
      const V3 want = reference(p, t, false), slope = reference(p, t, true);
      const emb_vec3 point = emb__catmull_rom_point(q[0], q[1], q[2], q[3], t);
      EXPECT_NEAR(point.x, want.x, 1e-5);
      EXPECT_NEAR(point.y, want.y, 1e-5);
      EXPECT_NEAR(point.z, want.z, 1e-5);
      const emb_vec3 tangent = emb__catmull_rom_tangent(q[0], q[1], q[2], q[3], t);
      EXPECT_NEAR(tangent.x, slope.x, 1e-5);
      EXPECT_NEAR(tangent.y, slope.y, 1e-5);
      EXPECT_NEAR(tangent.z, slope.z, 1e-5);

      emb_vec3 soa;
      emb__catmull_rom_point_soa(x, y, z, s, t, &soa);
      EXPECT_EQ(std::memcmp(&soa, &point, sizeof soa), 0);
      emb_vec3 soa_tangent;
      emb__catmull_rom_tangent_soa(&soa_tangent, x + s, y + s, z + s, t);
      EXPECT_EQ(std::memcmp(&soa_tangent, &tangent, sizeof soa_tangent), 0);
    }
  }
  // Ends of a segment: P(0) is node i+1, P(1) node i+2.
  emb_vec3 start, end;
  emb__catmull_rom_point_soa(x, y, z, 2, 0.0f, &start);
  emb__catmull_rom_point_soa(x, y, z, 2, 1.0f, &end);
  EXPECT_FLOAT_EQ(start.x, x[3]);
  EXPECT_FLOAT_EQ(end.y, y[4]);

  // Four lanes, each with its own segment and parameter.
  alignas(16) uint32_t segments[4] = {0, 5, 2, 5};
  alignas(16) float params[4] = {0.3f, 1.0f, 0.0f, 0.61f};
  emb_f32x4 wx, wy, wz;
  emb__catmull_rom_point_wide(_mm_load_si128(reinterpret_cast<const __m128i *>(segments)), _mm_load_ps(params), x, y, z,
                              &wx, &wy, &wz);
  alignas(16) float lx[4], ly[4], lz[4];
  _mm_store_ps(lx, wx);
  _mm_store_ps(ly, wy);
  _mm_store_ps(lz, wz);
  for (int lane = 0; lane < 4; ++lane) {
    emb_vec3 scalar;
    emb__catmull_rom_point_soa(x, y, z, segments[lane], params[lane], &scalar);
    EXPECT_EQ(lx[lane], scalar.x) << lane;
    EXPECT_EQ(ly[lane], scalar.y) << lane;
    EXPECT_EQ(lz[lane], scalar.z) << lane;
  }
}

// ---------------------------------------------------------------------------
// Preparing paths

TEST_F(EmitterPathTest, FourNodesGiveASeventeenEntryTableEndingAtTheCurveLength) {
  LoosePath loose;
  std::vector<V3> nodes = {{-1, -0.5, 0}, {0, 0, 0}, {2, 1.5, 0.5}, {3, 1, 2}};
  loose.Set(nodes);
  const float length = emb__build_path_nodes(&loose.path);

  const emb_emitter_path &path = loose.path;
  EXPECT_EQ(path.node_count, 4);
  ASSERT_EQ(path.length_table.size, 17u);
  EXPECT_EQ(path.length_table[0], 0.0f);
  EXPECT_EQ(length, path.length);
  EXPECT_EQ(path.length_table[16], path.length);

  // Entry i: the chords through the points at i / 16 of the segment.
  double chords = 0;
  V3 previous = reference(nodes.data(), 0, false);
  for (int i = 1; i <= 16; ++i) {
    V3 point = reference(nodes.data(), i / 16.0, false);
    chords += dist(previous, point);
    previous = point;
    EXPECT_NEAR(path.length_table[i], chords, 1e-5 * chords) << i;
    EXPECT_GT(path.length_table[i], path.length_table[i - 1]);
  }
  // The table's length is the arc length from node 1 to node 2.
  const double arc = integrated_length(nodes);
  EXPECT_NEAR(path.length, arc, 2e-3 * arc);
  EXPECT_LE(path.length, arc * (1 + 1e-6));  // chords never exceed the arc
}

TEST_F(EmitterPathTest, LongerPathsMeasureEverySegmentAndAddTheOffsetToEveryPoint) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  const uint32_t index = AddPath(library, 4);
  emb_emitter_path *path = library->emitter_paths.at(index);
  std::vector<V3> nodes = wavy_nodes(12);
  path->nodes.clear();
  for (const V3 &n : nodes) path->nodes.push_back(emb_path_node{float(n.x), float(n.y), float(n.z)});
  path->handle_x = 10.0f;
  path->handle_y = -2.0f;
  path->handle_z = 0.5f;
  path->node_count = 3;  // stale: preparing takes the node list's size

  emb__build_path_nodes(path);
  EXPECT_EQ(path->node_count, 12);
  EXPECT_EQ(path->points.count, 12u);
  EXPECT_GT(path->points.capacity, 12u);
  ASSERT_EQ(path->length_table.size, 16u * 9 + 1);
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(path->point_streams[0][i], float(nodes[i].x) + 10.0f) << i;
    EXPECT_FLOAT_EQ(path->point_streams[1][i], float(nodes[i].y) - 2.0f) << i;
    EXPECT_FLOAT_EQ(path->point_streams[2][i], float(nodes[i].z) + 0.5f) << i;
    EXPECT_EQ(path->point_streams[3][i], 0.0f) << i;
  }
  // The offset moves the curve without changing its length.
  const double arc = integrated_length(nodes);
  EXPECT_NEAR(path->length, arc, 2e-3 * arc);
  for (uint32_t i = 1; i < path->length_table.size; ++i)
    ASSERT_GE(path->length_table[i], path->length_table[i - 1]) << i;
  // Entry 16 k is the length of the first k segments.
  double first_three = integrated_length(std::vector<V3>(nodes.begin(), nodes.begin() + 6));
  EXPECT_NEAR(path->length_table[48], first_three, 2e-3 * first_three);
  emb_FreeLibrary(library);
}

TEST_F(EmitterPathTest, ReversedPathsWriteTheirPointsBackToFront) {
  LoosePath loose;
  std::vector<V3> nodes = wavy_nodes(6);
  loose.Set(nodes);
  loose.path.flags = 0x10;  // "path_reverse_direction"
  loose.path.handle_x = 1.0f;
  const float length = emb__build_path_nodes(&loose.path);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(loose.path.point_streams[0][i], float(nodes[5 - i].x) + 1.0f) << i;
    EXPECT_FLOAT_EQ(loose.path.point_streams[2][i], float(nodes[5 - i].z)) << i;
  }
  // The reversed curve has the same length as the forward one.
  LoosePath forward;
  forward.Set(nodes);
  EXPECT_NEAR(emb__build_path_nodes(&forward.path), length, 1e-4 * length);

  // Preparing again after an edit reuses the buffer and follows the new flags.
  void *data = loose.path.points.data;
  loose.path.flags = 0;
  emb__build_path_nodes(&loose.path);
  EXPECT_EQ(loose.path.points.data, data);
  EXPECT_FLOAT_EQ(loose.path.point_streams[0][0], float(nodes[0].x) + 1.0f);
}

TEST_F(EmitterPathTest, GrowingANodeListGrowsTheSamplingPoints) {
  LoosePath loose;
  loose.Set(wavy_nodes(4));
  emb__build_path_nodes(&loose.path);
  const uint32_t capacity = loose.path.points.capacity;
  std::vector<V3> more = wavy_nodes(40);
  loose.Set(more);
  emb__build_path_nodes(&loose.path);
  EXPECT_GT(loose.path.points.capacity, capacity);
  EXPECT_GT(loose.path.points.capacity, 40u);
  EXPECT_EQ(loose.path.points.count, 40u);
  EXPECT_FLOAT_EQ(loose.path.point_streams[1][39], float(more[39].y));
  EXPECT_EQ(loose.path.length_table.size, 16u * 37 + 1);
}

TEST_F(EmitterPathTest, AnEmptyPathGetsFourNodesAtTheOriginAndShortPathsHaveNoLength) {
  LoosePath empty;
  EXPECT_EQ(emb__build_path_nodes(&empty.path), 0.0f);
  EXPECT_EQ(empty.path.nodes.size, 4u);
  EXPECT_EQ(empty.path.node_count, 4);
  for (const emb_path_node &n : empty.path.nodes) EXPECT_TRUE(n.x == 0.0f && n.y == 0.0f && n.z == 0.0f);
  EXPECT_EQ(empty.path.length_table.size, 17u);
  EXPECT_EQ(empty.path.length, 0.0f);

  for (int n = 1; n <= 3; ++n) {
    LoosePath shortish;
    shortish.Set(wavy_nodes(n));
    shortish.path.length_table.resize(5, 1.0f);  // a stale table is dropped
    EXPECT_EQ(emb__build_path_nodes(&shortish.path), 0.0f) << n;
    EXPECT_EQ(shortish.path.node_count, n);
    EXPECT_EQ(shortish.path.length_table.size, 0u);
    EXPECT_EQ(shortish.path.length, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Sampling

// Nodes on the x axis, unevenly spaced, so that the spline parameter and the
// arc length disagree.
std::vector<V3> uneven_line() {
  return {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4.5, 0, 0}, {7, 0, 0}, {8, 0, 0}};
}

TEST_F(EmitterPathTest, PointsAreSpreadEvenlyByArcLengthFromStartToEnd) {
  LoosePath loose;
  loose.Set(uneven_line());
  loose.path.handle_y = 2.0f;
  const float length = emb__build_path_nodes(&loose.path);
  ASSERT_NEAR(length, 7.0f, 1e-4);

  const uint32_t counts[] = {2, 5, 6, 33, 1000};
  for (uint32_t count : counts) {
    SCOPED_TRACE(count);
    std::vector<emb_path_point> out((count + 3) / 4 * 4);
    emb__sample_path_points(&loose.path, out.data(), count);
    EXPECT_NEAR(out[0].x, 0.0f, 1e-6);  // node 1
    EXPECT_NEAR(out[count - 1].x, 7.0f, 1e-4);  // node N - 2
    for (uint32_t p = 0; p < count; ++p) {
      const double want = double(p) / (count - 1) * 7.0;
      ASSERT_NEAR(out[p].x, want, 0.01) << p;
      ASSERT_FLOAT_EQ(out[p].y, 2.0f) << p;
      ASSERT_EQ(out[p].z, 0.0f) << p;
      ASSERT_EQ(out[p].w, 0.0f) << p;
    }
  }
}

// Points at fractions of the arc length of segments 0 .. n-4, found on a fine
// table of chords (1000 per segment) in double precision.
struct FineArc {
  std::vector<double> arc = {0};
  std::vector<V3> points;
  explicit FineArc(const std::vector<V3> &nodes) {
    const int steps = 1000;
    points.push_back(reference(nodes.data(), 0, false));
    for (size_t s = 0; s + 3 < nodes.size(); ++s)
      for (int i = 1; i <= steps; ++i) {
        points.push_back(reference(&nodes[s], double(i) / steps, false));
        arc.push_back(arc.back() + dist(points[points.size() - 2], points.back()));
      }
  }
  V3 At(double fraction) const {
    const double target = fraction * arc.back();
    size_t k = size_t(std::lower_bound(arc.begin(), arc.end(), target) - arc.begin());
    k = std::clamp<size_t>(k, 1, arc.size() - 1);
    const double f = arc[k] > arc[k - 1] ? (target - arc[k - 1]) / (arc[k] - arc[k - 1]) : 0;
    const V3 a = points[k - 1], b = points[k];
    return V3{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
  }
};

TEST_F(EmitterPathTest, ArcLengthSamplesOfACurveLieWhereAFineIntegrationPutsThem) {
  LoosePath loose;
  std::vector<V3> nodes = wavy_nodes(10);
  loose.Set(nodes);
  const float length = emb__build_path_nodes(&loose.path);
  const uint32_t count = 25;
  std::vector<emb_path_point> out(28);
  emb__sample_path_points(&loose.path, out.data(), count);
  const FineArc fine(nodes);
  double worst = 0, worst_uniform = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const V3 want = fine.At(double(p) / (count - 1));
    worst = std::max(worst, dist(want, V3{out[p].x, out[p].y, out[p].z}));
    // Where evenly spread parameters would put it instead.
    const double u = double(p) * 7 / (count - 1);
    const size_t s = std::min<size_t>(size_t(u), 6);
    worst_uniform = std::max(worst_uniform, dist(want, reference(&nodes[s], u - double(s), false)));
  }
  const double gap = length / (count - 1);
  EXPECT_LT(worst, 0.01 * gap);
  EXPECT_GT(worst_uniform, 0.2 * gap) << "the curve does not tell the two modes apart";
}

TEST_F(EmitterPathTest, SixPointsWriteEightEntriesAndTheExtraLanesHoldTheEnd) {
  LoosePath loose;
  loose.Set(uneven_line());
  emb__build_path_nodes(&loose.path);
  emb_path_point guard = {-7.0f, -7.0f, -7.0f, -7.0f};
  std::vector<emb_path_point> out(9, guard);
  emb__sample_path_points(&loose.path, out.data(), 6);
  for (int p = 6; p < 8; ++p) {
    EXPECT_NEAR(out[p].x, 7.0f, 1e-4) << p;
    EXPECT_EQ(out[p].w, 0.0f) << p;
  }
  EXPECT_EQ(std::memcmp(&out[8], &guard, sizeof guard), 0);
}

TEST_F(EmitterPathTest, WithoutALengthTablePointsAreSpreadEvenlyInTheParameter) {
  LoosePath loose;
  loose.Set(uneven_line());
  emb__build_path_nodes(&loose.path);
  loose.path.length_table.clear();  // uniform mode
  const uint32_t count = 9;
  std::vector<emb_path_point> out(12);
  emb__sample_path_points(&loose.path, out.data(), count);
  for (uint32_t p = 0; p < count; ++p) {
    const float position = float(p) * 4.0f / 8.0f;
    uint32_t segment = uint32_t(position);
    float t = position - float(segment);
    if (segment >= 4) {
      segment = 3;
      t = 1.0f;
    }
    emb_vec3 want;
    emb__catmull_rom_point_soa(loose.path.point_streams[0], loose.path.point_streams[1], loose.path.point_streams[2],
                               segment, t, &want);
    EXPECT_FLOAT_EQ(out[p].x, want.x) << p;
  }
  // Nodes are hit exactly: the parameter and the arc length disagree here.
  EXPECT_FLOAT_EQ(out[2].x, 1.0f);
  EXPECT_FLOAT_EQ(out[4].x, 3.0f);
}

TEST_F(EmitterPathTest, DegeneratePathsAndASinglePointSampleTheStart) {
  // One point: the start of the path, in either mode.
  LoosePath loose;
  loose.Set(uneven_line());
  loose.path.handle_z = 1.0f;
  emb__build_path_nodes(&loose.path);
  std::vector<emb_path_point> out(4);
  emb__sample_path_points(&loose.path, out.data(), 1);
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(out[0].z, 1.0f);
  EXPECT_FALSE(std::isnan(out[0].y));
  loose.path.length_table.clear();
  emb__sample_path_points(&loose.path, out.data(), 1);
  EXPECT_EQ(out[0].x, 0.0f);

  // Fewer than 4 nodes: no segment, every point is the first node.
  LoosePath three;
  three.Set({{4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
  three.path.handle_x = 1.0f;
  emb__build_path_nodes(&three.path);
  std::vector<emb_path_point> few(8);
  emb__sample_path_points(&three.path, few.data(), 5);
  for (const emb_path_point &p : few) {
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 5.0f);
    EXPECT_EQ(p.z, 6.0f);
    EXPECT_EQ(p.w, 0.0f);
  }

  // A path never prepared has no points: zeros. Zero points write nothing.
  LoosePath unprepared;
  unprepared.Set(uneven_line());
  emb_path_point guard = {3.0f, 3.0f, 3.0f, 3.0f};
  std::vector<emb_path_point> zeros(4, guard);
  emb__sample_path_points(&unprepared.path, zeros.data(), 3);
  for (const emb_path_point &p : zeros) EXPECT_TRUE(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && p.w == 0.0f);
  std::vector<emb_path_point> untouched(4, guard);
  emb__sample_path_points(&loose.path, untouched.data(), 0);
  EXPECT_EQ(std::memcmp(&untouched[0], &guard, sizeof guard), 0);
  emb__sample_path_points(nullptr, zeros.data(), 2);
  EXPECT_EQ(zeros[0].x, 0.0f);
}

TEST_F(EmitterPathTest, AStaleTableNeverLeadsPastTheSamplingPoints) {
  // A table built for many nodes, points for fewer: sampling stays on the points.
  LoosePath loose;
  loose.Set(wavy_nodes(20));
  emb__build_path_nodes(&loose.path);
  emb_vector<float> table = {};
  ASSERT_TRUE(table.assign(loose.path.length_table));
  loose.Set(wavy_nodes(5));
  emb__build_path_nodes(&loose.path);
  const float length = loose.path.length;
  loose.path.length_table.assign(table);
  loose.path.length = table.back();
  std::vector<emb_path_point> out(16);
  emb__sample_path_points(&loose.path, out.data(), 16);
  emb_vec3 end;
  emb__catmull_rom_point_soa(loose.path.point_streams[0], loose.path.point_streams[1], loose.path.point_streams[2], 1,
                             1.0f, &end);
  EXPECT_FLOAT_EQ(out[15].x, end.x);
  EXPECT_GT(length, 0.0f);
  table.free();
}

// ---------------------------------------------------------------------------
// Respacing

// A loop of k distinct, unevenly spaced points on a circle, written as a
// closed path: the last point before the first and the first two after.
std::vector<V3> closed_loop(int k) {
  std::vector<V3> ring;
  for (int i = 0; i < k; ++i) {
    const double a = 2 * M_PI * (i + 0.3 * std::sin(i * 1.7)) / k;
    ring.push_back(V3{5 * std::cos(a), 5 * std::sin(a), 0});
  }
  std::vector<V3> nodes = {ring[k - 1]};
  nodes.insert(nodes.end(), ring.begin(), ring.end());
  nodes.push_back(ring[0]);
  nodes.push_back(ring[1]);
  return nodes;
}

TEST_F(EmitterPathTest, RespacingAClosedLoopKeepsItClosedAndEvensItsNodes) {
  LoosePath loose;
  std::vector<V3> nodes = closed_loop(12);
  loose.Set(nodes);
  emb__build_path_nodes(&loose.path);
  const uint32_t n = uint32_t(nodes.size());

  emb__respace_path_nodes(&loose.path, -1, -1);
  const emb_emitter_path &path = loose.path;
  ASSERT_EQ(path.nodes.size, n);
  EXPECT_EQ(std::memcmp(&path.nodes[n - 2], &path.nodes[1], sizeof(emb_path_node)), 0);
  EXPECT_EQ(std::memcmp(&path.nodes[n - 1], &path.nodes[2], sizeof(emb_path_node)), 0);
  EXPECT_EQ(std::memcmp(&path.nodes[0], &path.nodes[n - 3], sizeof(emb_path_node)), 0);
  // The loop starts where it started; its distinct nodes are now about evenly spaced.
  EXPECT_NEAR(dist(loose.Node(1), nodes[1]), 0.0, 1e-5);
  auto spread = [n](auto node) {
    double shortest = 1e9, longest = 0;
    for (uint32_t j = 1; j <= n - 3; ++j) {
      const double d = dist(node(j), node(j + 1));
      shortest = std::min(shortest, d);
      longest = std::max(longest, d);
    }
    return longest / shortest;
  };
  const double before = spread([&](uint32_t j) { return nodes[j]; });
  const double after = spread([&](uint32_t j) { return loose.Node(j); });
  EXPECT_GT(before, 2.0);
  EXPECT_LT(after, 1.2);  // segment lengths are estimated, not exact
  for (uint32_t j = 1; j <= n - 3; ++j) {
    EXPECT_NEAR(std::hypot(loose.Node(j).x, loose.Node(j).y), 5.0, 0.1) << j;  // still on the circle
  }
  // The path was prepared again from its new nodes.
  EXPECT_FLOAT_EQ(path.point_streams[0][3], path.nodes[3].x);
  EXPECT_EQ(path.length_table.size, 16u * (n - 3) + 1);

  // A second respacing keeps it closed.
  emb__respace_path_nodes(&loose.path, 0, int32_t(n - 1));
  EXPECT_EQ(std::memcmp(&path.nodes[n - 2], &path.nodes[1], sizeof(emb_path_node)), 0);
}

TEST_F(EmitterPathTest, RespacingAnOpenPathSpreadsEveryNodeAlongTheCurve) {
  LoosePath loose;
  loose.Set(uneven_line());
  emb__build_path_nodes(&loose.path);
  emb__respace_path_nodes(&loose.path, -1, 3);
  const uint32_t n = loose.path.nodes.size;
  ASSERT_EQ(n, 7u);
  // Node 0 moves onto the start of the curve; the rest follow in order along it.
  EXPECT_NEAR(loose.Node(0).x, 0.0, 1e-5);
  for (uint32_t j = 1; j < n; ++j) {
    EXPECT_GT(loose.Node(j).x, loose.Node(j - 1).x) << j;
    EXPECT_EQ(loose.Node(j).y, 0.0) << j;
    EXPECT_LE(loose.Node(j).x, 7.0) << j;
  }
  // The uneven gaps (1, 2, 1.5, 2.5) become close to one another.
  double shortest = 1e9, longest = 0;
  for (uint32_t j = 1; j < n - 1; ++j) {
    const double d = loose.Node(j + 1).x - loose.Node(j).x;
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
  EXPECT_LT(longest / shortest, 1.5);
}

TEST_F(EmitterPathTest, RespacingARangeMovesOnlyTheNodesInsideIt) {
  LoosePath loose;
  std::vector<V3> nodes = wavy_nodes(12);
  loose.Set(nodes);
  emb__build_path_nodes(&loose.path);
  emb__respace_path_nodes(&loose.path, 3, 8);
  for (uint32_t j : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 11u}) {
    EXPECT_FLOAT_EQ(loose.path.nodes[j].x, float(nodes[j].x)) << j;
    EXPECT_FLOAT_EQ(loose.path.nodes[j].y, float(nodes[j].y)) << j;
  }
  bool moved = false;
  for (uint32_t j = 4; j < 8; ++j) {
    moved |= dist(loose.Node(j), V3{float(nodes[j].x), float(nodes[j].y), float(nodes[j].z)}) > 1e-3;
    // Still on the original curve between the range's ends: y rises with the parameter.
    EXPECT_GT(loose.Node(j).y, loose.Node(j - 1).y) << j;
  }
  EXPECT_TRUE(moved);

  // An end past the last node is the last node; nothing is written past it.
  LoosePath other;
  other.Set(nodes);
  emb__build_path_nodes(&other.path);
  emb__respace_path_nodes(&other.path, 5, 1000);
  EXPECT_EQ(other.path.nodes.size, 12u);
  EXPECT_FLOAT_EQ(other.path.nodes[11].x, float(nodes[11].x));
  EXPECT_FLOAT_EQ(other.path.nodes[5].x, float(nodes[5].x));
}

TEST_F(EmitterPathTest, RespacingAPathOfFewerThanFourNodesOnlyPreparesIt) {
  LoosePath loose;
  std::vector<V3> nodes = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  loose.Set(nodes);
  emb__respace_path_nodes(&loose.path, -1, -1);
  ASSERT_EQ(loose.path.nodes.size, 3u);
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(loose.path.nodes[j].z, float(nodes[j].z));
  EXPECT_EQ(loose.path.node_count, 3);
  EXPECT_FLOAT_EQ(loose.path.point_streams[0][2], 7.0f);
}

// ---------------------------------------------------------------------------
// Running out of memory

class EmitterPathMemoryTest : public EmitterPathTest {
 protected:
  void Exhaust() {
    refuse_new_pools = true;
    for (size_t chunk = size_t(1) << 20; chunk >= 8; chunk /= 2)
      while (void *p = emb__allocate_memory(chunk)) held_.push_back(p);
  }
  void Release() {
    for (void *p : held_) emb_Free(emb__current_allocator(), p);
    held_.clear();
    refuse_new_pools = false;
  }
  void TearDown() override {
    Release();
    EmitterPathTest::TearDown();
  }
  std::vector<void *> held_;
};

TEST_F(EmitterPathMemoryTest, APathThatCannotBePreparedIsLeftEmptyAndSafeToSample) {
  LoosePath loose;
  loose.Set(wavy_nodes(6));
  emb__build_path_nodes(&loose.path);
  loose.Set(wavy_nodes(64));  // needs more sampling points than the buffer holds

  Exhaust();
  EXPECT_EQ(emb__build_path_nodes(&loose.path), 0.0f);
  EXPECT_EQ(loose.path.node_count, 0);
  EXPECT_EQ(loose.path.points.count, 0u);
  EXPECT_EQ(loose.path.length, 0.0f);
  EXPECT_EQ(loose.path.length_table.size, 0u);
  EXPECT_EQ(loose.path.nodes.size, 64u);  // the edited nodes are kept
  std::vector<emb_path_point> out(8);
  emb__sample_path_points(&loose.path, out.data(), 8);
  EXPECT_EQ(out[7].x, 0.0f);
  // Respacing needs a copy: without memory nothing moves.
  const emb_path_node before = loose.path.nodes[10];
  emb__respace_path_nodes(&loose.path, -1, -1);
  EXPECT_EQ(std::memcmp(&loose.path.nodes[10], &before, sizeof before), 0);
  Release();

  EXPECT_GT(emb__build_path_nodes(&loose.path), 0.0f);
  EXPECT_EQ(loose.path.node_count, 64);
  EXPECT_EQ(loose.path.length_table.size, 16u * 61 + 1);
}

}  // namespace
