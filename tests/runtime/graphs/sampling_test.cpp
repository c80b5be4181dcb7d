// Easing functions, graph sampling, the oscillator, the conversion of easing
// graphs into their two-node form and the whole-graph evaluations.
#include <cstring>
#include <random>

#include "runtime/graphs/graph_support.h"

namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------------------
// Easing functions

struct EasingCase {
  // Number given to the lookup functions and written straight into a graph's easing_type, so it
  // has to match the engine's enumeration.
  uint32_t type;
  const char *name;
  // Curve computed in double, so the comparison tolerance covers the error of the float functions
  // and not that of the reference.
  double (*reference)(double);
};

double Cube(double x) { return x * x * x; }
double OutCube(double x) { return 1 - (1 - x) * (1 - x) * (1 - x); }
// The halves meet at 0.5: the upper one starts at 1 - 1 / 2 = 0.5, which 4 * 0.125 also reaches
// from below.
double InOutCube(double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2; }
double Identity(double x) { return x; }
double Smooth(double x) { return (3 - 2 * x) * x * x; }
// Steep at the ends and flat in the middle: 0.25 gives 1.5 * 0.25 = 0.375 and 0.75 gives 2 *
// 0.0625 + 0.5 = 0.625, with both halves meeting at 0.5.
double OutInSquare(double x) { return x < 0.5 ? (2 - 2 * x) * x : 2 * (x - 0.5) * (x - 0.5) + 0.5; }
double Zero(double) { return 0; }

// Each row ties a number to an exact name and a curve. The curve goes by the number and not by the
// wording of the name: type 4 is held to a cube and type 18 to two quadratic halves. Several tests
// below loop over this table, so a new row extends them too.
const EasingCase kEasings[] = {
    {0, "Constant", Zero},
    {4, "Ease In Quad", Cube},
    {5, "Ease Out Quad", OutCube},
    {6, "Ease In Out Cubic", InOutCube},
    {16, "Linear", Identity},
    {17, "Smooth Step", Smooth},
    {18, "Ease Out In Cubic", OutInSquare},
};

TEST(GraphEasing, EveryTypeAtFixedPoints) {
  // Exact comparison works here because 0.125, 0.875 and 0.5 have exact binary forms. The points
  // further down have no such guarantee and get a tolerance.
  EXPECT_EQ(emb__get_scalar_easing_function(4)(0.5f), 0.125f);
  EXPECT_EQ(emb__get_scalar_easing_function(5)(0.5f), 0.875f);
  EXPECT_EQ(emb__get_scalar_easing_function(6)(0.5f), 0.5f);
  EXPECT_EQ(emb__get_scalar_easing_function(18)(0.5f), 0.5f);
  EXPECT_EQ(emb__get_scalar_easing_function(17)(0.5f), 0.5f);
  EXPECT_EQ(emb__get_scalar_easing_function(0)(0.5f), 0.0f);

  const float points[] = {0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f};
  for (const EasingCase &c : kEasings) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(emb__get_graph_easing_name(c.type), c.name);
    for (float x : points) EXPECT_NEAR(emb__get_scalar_easing_function(c.type)(x), c.reference(x), 1e-6) << x;
  }
}

TEST(GraphEasing, UnknownTypesBehaveAsLinearWithoutAName) {
  // None of these numbers may appear in kEasings. They cover gaps between the known types as well
  // as values beyond the last one.
  for (uint32_t type : {1u, 3u, 9u, 15u, 19u, 1000u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(emb__get_scalar_easing_function(type)(0.3f), 0.3f);
    EXPECT_STREQ(emb__get_graph_easing_name(type), "");
    emb_f32x4 t = _mm_set1_ps(0.3f);
    EXPECT_EQ(_mm_cvtss_f32(emb__get_easing_function(type)(&t)), 0.3f);
  }
}

TEST(GraphEasing, FourLaneFunctionsMatchTheScalarOnes) {
  for (const EasingCase &c : kEasings) {
    SCOPED_TRACE(c.name);
    for (float base : {0.0f, 0.2f, 0.45f, 0.7f}) {
      // _mm_load_ps and _mm_store_ps need 16-byte alignment, hence the alignas on both arrays. The
      // largest base, 0.7, puts the last lane at about 1, so the inputs stay within the easing
      // range.
      alignas(16) float x[4] = {base, base + 0.05f, base + 0.1f, base + 0.3f};
      // The lanes become 0.45, 0.5, 0.55 and 0.75, so a single call has to pick different halves
      // of a split curve for different lanes. Assigning 0.5 avoids relying on how 0.45 + 0.05
      // rounds.
      if (base == 0.45f) x[1] = 0.5f;  // the split point of the in-out curves
      emb_f32x4 t = _mm_load_ps(x);
      alignas(16) float out[4];
      _mm_store_ps(out, emb__get_easing_function(c.type)(&t));
      for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(out[lane], emb__get_scalar_easing_function(c.type)(x[lane]), 1e-6) << x[lane];
    }
  }
}

// ---------------------------------------------------------------------------
// Multi-node sampling

TEST_F(GraphTest, EmptyAndOneNodeGraphs) {
  emb_graph *empty = MakeGraph(embGraphType_base_life, 8);
  EXPECT_EQ(emb__sample_graph(empty, 10, 1.0), 0.0f);
  EXPECT_EQ(emb__get_graph_value_bezier(empty, 10), 0.0f);
  EXPECT_EQ(emb__get_linear_graph_value(empty, 10), 0.0f);

  emb_graph *one = MakeCurve(8, {{0, 750}});
  // With one node there is no segment to interpolate, so frames before, at and far beyond it must
  // all return its value.
  for (float x : {-5.0f, 0.0f, 100.0f, 20000.0f}) {
    EXPECT_EQ(emb__sample_graph(one, x, 0.0), 750.0f);
    EXPECT_EQ(emb__get_linear_graph_value(one, x), 750.0f);
  }
}

TEST_F(GraphTest, BezierSegmentsFollowTheHandleValuesNotTheirFrames) {
  emb_graph *g = MakeGraph(embGraphType_base_velocity, 10);
  emb_graph_node n = {};
  n.flags = embGraphNodeFlag_curved;
  n.value = 100;
  n.right_x = 900;  // handle frames play no part in sampling
  n.right_y = 400;
  emb__add_graph_node(g, &n);
  // The same n is changed and added again, so fields that are not reassigned carry over: the
  // second node also has right_y 400, and the third also has left_y -50.
  n.frame = 600;
  n.value = 200;
  n.left_x = 5;
  n.left_y = -50;
  emb__add_graph_node(g, &n);
  n.frame = 1000;
  n.value = 0;
  emb__add_graph_node(g, &n);
  g->flags &= ~embGraphFlag_bezier;  // the core sampler always uses the handles

  for (float x : {0.0f, 60.0f, 150.0f, 300.0f, 599.0f}) {
    // The curve parameter is simply the fraction of the segment's frames. At frame 150, u is 0.25
    // and the cubic gives 42.1875 + 168.75 - 7.03125 + 3.125 = 207.03, while the linear getter,
    // which ignores the handles, gives 125.
    const double u = x / 600.0;
    EXPECT_NEAR(emb__sample_graph(g, x, 0.0), ReferenceBezier(100, 400, -50, 200, u), 1e-3) << x;
    EXPECT_NEAR(emb__get_graph_value_bezier(g, x), ReferenceBezier(100, 400, -50, 200, u), 1e-3) << x;
    EXPECT_NEAR(emb__get_linear_graph_value(g, x), 100 + 100 * u, 1e-3) << x;
  }
  // Second segment starts at node 1 exactly.
  EXPECT_EQ(emb__sample_graph(g, 600, 0.0), 200.0f);
  // At and beyond the last node: its value.
  EXPECT_EQ(emb__sample_graph(g, 1000, 0.0), 0.0f);
  EXPECT_EQ(emb__sample_graph(g, 5000, 0.0), 0.0f);
  // Below frame 0 the first segment's cubic is extrapolated.
  EXPECT_NEAR(emb__sample_graph(g, -60, 0.0), ReferenceBezier(100, 400, -50, 200, -0.1), 1e-2);
}

TEST_F(GraphTest, LinearLightInterpolatesDecodedValues) {
  emb_graph *g = MakeCurve(19, {{0, 0}, {1, 1}}, embGraphType_overtime_red);
  // These are the sRGB transfer curve and its inverse, each with a straight piece near black. The
  // end values 0 and 1 decode to themselves, so the expected result at t reduces to encode(t).
  auto decode = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
  auto encode = [](double y) { return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055; };
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
    EXPECT_NEAR(emb__get_linear_light_graph_value(g, t), encode(decode(0) + (decode(1) - decode(0)) * t), 1e-5);
  }
  EXPECT_NEAR(emb__get_linear_light_graph_value(g, 0.5f), 0.7354, 1e-3);  // brighter than the plain 0.5
  EXPECT_EQ(emb__get_linear_light_graph_value(g, 1), 1.0f);
}

// ---------------------------------------------------------------------------
// Oscillator

emb_graph *Oscillate(emb_graph *g, float frequency, float amplitude, float offset_x, float offset_y) {
  // Sets the flag and the scalar settings only. The four-lane copies are not refreshed here, so a
  // test that reads lanes must call an update function afterwards. Returning g lets the call wrap
  // MakeCurve or MakeGraph.
  g->flags |= embGraphFlag_oscillator;
  g->oscillator_frequency = frequency;
  g->oscillator_amplitude = amplitude;
  g->oscillator_offset_x = offset_x;
  g->oscillator_offset_y = offset_y;
  return g;
}

TEST_F(GraphTest, OscillatorScalesSamplesWithTheFractionOfItsPhase) {
  emb_graph *g = Oscillate(MakeCurve(8, {{0, 10}}), 0.5f, 2, 0.25f, 0.1f);
  const double time = 1.0;
  const double phase = (0.25 + time) * 0.5;  // 0.625
  // The whole turns are removed in double before the cast to float, which keeps precision at large
  // times; 2000000 more seconds add exactly 1000000 turns. Here sin(0.625 turns) is about -0.707,
  // so the factor is -0.814 and the sample about -8.14: results are not clamped at 0.
  const double factor = std::sin(float(phase - std::floor(phase)) * 6.28318f) * 2 + 0.5 + 0.1f;
  EXPECT_NEAR(emb__sample_graph(g, 0, time), 10 * factor, 1e-4);
  // Whole turns of the phase change nothing, even at large times.
  EXPECT_NEAR(emb__sample_graph(g, 0, time + 2000000.0), 10 * factor, 1e-3);
}

TEST_F(GraphTest, OscillatorIsOffAtTimeZeroAndForConstantEasing) {
  emb_graph *g = Oscillate(MakeCurve(8, {{0, 10}}), 0.5f, 2, 0.25f, 0.1f);
  EXPECT_EQ(emb__sample_graph(g, 0, 0.0), 10.0f);  // a time of exactly 0 switches it off
  // Any nonzero time switches the oscillator on at once, without a ramp: the phase is about 0.125,
  // the factor about 2.01, and the sample jumps from 10 to about 20.1.
  EXPECT_NE(emb__sample_graph(g, 0, 1e-9), 10.0f);
  g->easing_type = embEasingType_constant;
  EXPECT_EQ(emb__sample_graph(g, 0, 1.0), 10.0f);
  g->easing_type = embEasingType_linear;
  // A zero amplitude must skip the oscillator entirely. Evaluating the formula would still leave
  // 0.5 + 0.1 and scale the sample to 6.
  g->oscillator_amplitude = 0;
  EXPECT_EQ(emb__sample_graph(g, 0, 1.0), 10.0f);
  // The amplitude is restored before the frequency is zeroed, so that each condition is shown to
  // switch the oscillator off by itself.
  g->oscillator_amplitude = 2;
  g->oscillator_frequency = 0;
  EXPECT_EQ(emb__sample_graph(g, 0, 1.0), 10.0f);
  g->oscillator_frequency = 0.5f;
  g->flags &= ~embGraphFlag_oscillator;
  EXPECT_EQ(emb__sample_graph(g, 0, 1.0), 10.0f);
}

// The shortcut for constant graphs must give the whole evaluation's bits, for
// any node count, oscillator and time: random graphs of one to three nodes
// (one node most often), odd stored values (signed zero, denormals, NaN,
// infinity) and frames and times that include 0, negatives and NaN.
TEST_F(GraphTest, ConstantShortcutMatchesTheWholeEvaluationBitForBit) {
  // A fixed seed makes the run repeatable with a given standard library, which also keeps the
  // shortcut ratio checked at the end stable.
  std::mt19937 random(2027);
  std::uniform_real_distribution<float> spread(-1000.0f, 1000.0f);
  const float odd[] = {0.0f, -0.0f, 1e-40f, -1e-40f, std::nanf(""), INFINITY, -INFINITY, 3.4028235e38f};
  auto pick = [&](bool allow_odd) {
    if (allow_odd && random() % 4 == 0) return odd[random() % std::size(odd)];
    return spread(random);
  };
  const uint32_t easings[] = {embEasingType_constant, embEasingType_linear, embEasingType_in_cubic};
  uint32_t checked = 0, shortcuts = 0;
  for (int n = 0; n < 400; ++n) {
    // One graph in three draws its count from 1 to 3 and the rest get one node, so about 7 in 9
    // have a single node.
    const uint32_t nodes = random() % 3 == 0 ? 1 + random() % 3 : 1;
    emb_graph *g = MakeGraph(embGraphType_base_life, 8);
    for (uint32_t i = 0; i < nodes; ++i)
      ASSERT_NE(emb__add_graph_node_values(g, float(i) * 50.0f, 1, 0, 0, 0, 0, 0), nullptr);
    for (uint32_t i = 0; i < nodes; ++i) {
      // The nodes already exist, and their values are overwritten in place, so the samplers see
      // the odd values whatever adding a node does to its input.
      g->nodes[i].value = pick(true);
      g->nodes[i].left_y = pick(false);
      g->nodes[i].right_y = pick(false);
    }
    g->easing_type = easings[random() % std::size(easings)];
    if (random() % 2) g->flags |= embGraphFlag_oscillator;
    // One graph in four gets a frequency of exactly 0, and the amplitude is drawn the same way, so
    // the settings that disable the oscillator occur along with the flag. Otherwise both lie
    // within about -10 to 10.
    g->oscillator_frequency = random() % 4 ? pick(false) * 0.01f : 0.0f;
    g->oscillator_amplitude = random() % 4 ? pick(false) * 0.01f : 0.0f;
    g->oscillator_offset_x = pick(false) * 0.01f;
    g->oscillator_offset_y = pick(false) * 0.01f;
    for (int k = 0; k < 8; ++k) {
      const float x = k == 0 ? std::nanf("") : pick(true);
      // The first three samples use a time of exactly 0, the first of them with a NaN frame. The
      // other five may draw negative, infinite, NaN or zero times.
      const double time = k < 3 ? 0.0 : double(pick(true)) * 0.01;
      const float fast = emb__sample_graph(g, x, time);
      const float whole = emb__sample_graph_segments(g, x, time);
      uint32_t a, b;
      // Comparing bits is stricter than comparing floats: it tells 0 from -0, and it lets two
      // identical NaNs match, which == would reject.
      std::memcpy(&a, &fast, 4);
      std::memcpy(&b, &whole, 4);
      ASSERT_EQ(a, b) << "nodes " << nodes << " x " << x << " time " << time;
      ++checked;
      // Counts the samples that qualify for the shortcut by its conditions; it does not observe
      // which path ran. A change to the conditions in the sampler has to be mirrored here.
      shortcuts += nodes == 1 && (time == 0.0 || !(g->flags & embGraphFlag_oscillator));
    }
  }
  // Both paths were taken often enough to mean something.
  EXPECT_GT(shortcuts, checked / 4);
  // With 400 graphs of 8 samples, checked is 3200 and the count must lie between 800 and 2400.
  EXPECT_LT(shortcuts, checked * 3 / 4);
  // An empty graph still samples as 0.
  EXPECT_EQ(emb__sample_graph(MakeGraph(embGraphType_base_life, 8), 5.0f, 1.0), 0.0f);
}

// ---------------------------------------------------------------------------
// Easing graphs

// An easing graph of two nodes with the given values and inner handle values.
emb_graph *TwoNodes(emb_graph *g, float start, float c1, float c2, float end) {
  // c1 becomes the right handle of the first node and c2 the left handle of the second, the two
  // that shape the segment between them. The final update brings the lanes in line with the new
  // nodes.
  emb__add_graph_node_values(g, 0, start, 0, 0, 0, 0.33333334f, c1);
  emb__add_graph_node_values(g, 1, end, 0, 0.6666667f, c2, 1, end);
  emb__update_graph_easing(g);
  return g;
}

TEST_F(GraphTest, EasingGraphSamplesThroughItsEasingFunction) {
  emb_graph *g = TwoNodes(MakeGraph(embGraphType_overtime_width, 26), 2, 9, -3, 6);
  const float xs[] = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
  for (const EasingCase &c : kEasings) {
    SCOPED_TRACE(c.name);
    g->easing_type = c.type;
    g->flags &= ~embGraphFlag_bezier;
    // The easing function bends the position, and the result is then mapped onto the values 2 to
    // 6. Type 4 at 0.5 gives 0.125, hence 2.5; with the bezier flag the same 0.125 becomes the
    // curve parameter and gives 3.8125.
    for (float x : xs) EXPECT_NEAR(emb__sample_easing_graph(g, x), 2 + 4 * c.reference(x), 1e-5) << x;
    g->flags |= embGraphFlag_bezier;
    for (float x : xs)
      EXPECT_NEAR(emb__sample_easing_graph(g, x), ReferenceBezier(2, 9, -3, 6, c.reference(x)), 1e-4) << x;
  }
}

TEST_F(GraphTest, EasingOscillatorUsesTheEasedPhaseWithoutWrapping) {
  emb_graph *g = TwoNodes(MakeGraph(embGraphType_overtime_width, 26), 2, 0, 0, 6);
  g->easing_type = embEasingType_in_cubic;
  Oscillate(g, 3, 0.5f, 0.2f, 0.25f);
  const float e = 0.125f;  // x = 0.5
  // Unlike the time-driven oscillator, this one adds the offset to the eased position: (0.125 +
  // 0.2) * 3 = 0.975 turns. The factor is then about 0.672, and the sample about 1.68.
  const float factor = std::sin((e + 0.2f) * 3 * 6.28318f) * 0.5f + 0.5f + 0.25f;
  EXPECT_NEAR(emb__sample_easing_graph(g, 0.5f), (2 + 4 * e) * factor, 1e-5);
  // Constant easing disables the oscillator here too, leaving the bare start value.
  g->easing_type = embEasingType_constant;
  EXPECT_EQ(emb__sample_easing_graph(g, 0.5f), 2.0f);
}

TEST_F(GraphTest, FourLaneEasingSamplesMatchTheScalarSampler) {
  emb_graph *g = TwoNodes(MakeGraph(embGraphType_overtime_width, 26), 2, 9, -3, 6);
  for (const EasingCase &c : kEasings) {
    for (uint32_t flags :
         {0u, uint32_t(embGraphFlag_bezier), uint32_t(embGraphFlag_bezier | embGraphFlag_oscillator)}) {
      SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(flags));
      g->easing_type = c.type;
      g->flags = flags;
      Oscillate(g, 1.5f, 0.3f, 0.1f, 0.2f);
      // Oscillate turns the oscillator flag on, so the flags under test are written again. The
      // update has to come after this, because the wide sampler is checked against the settings as
      // they now stand.
      g->flags = flags;
      emb__update_graph_easing(g);
      alignas(16) float x[4] = {0.0f, 0.3f, 0.5f, 0.9f}, out[4];
      _mm_store_ps(out, emb__sample_easing_graph_wide(g, _mm_load_ps(x)));
      for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(out[lane], emb__sample_easing_graph(g, x[lane]), 1e-5);
    }
  }
}

TEST_F(GraphTest, EasingHandlesWithAndWithoutBezier) {
  emb_graph *g = TwoNodes(MakeGraph(embGraphType_overtime_width, 26), 3, 9, -3, 6);
  g->easing_type = embEasingType_linear;
  // The -1 values mark outputs that have not been written, which matters for the one-node graph
  // further down.
  float s = -1, c1 = -1, c2 = -1, e = -1;
  EXPECT_EQ(emb__get_easing_handles(g, &s, &c1, &c2, &e), 0u);
  EXPECT_EQ(s, 3.0f);
  // Without handles the controls sit at thirds of the way from 3 to 6, which turns the cubic into
  // a straight line.
  EXPECT_FLOAT_EQ(c1, 4);
  EXPECT_FLOAT_EQ(c2, 5);
  EXPECT_EQ(e, 6.0f);
  g->flags |= embGraphFlag_bezier;
  EXPECT_EQ(emb__get_easing_handles(g, &s, &c1, &c2, &e), 256u);
  EXPECT_EQ(c1, 9.0f);
  EXPECT_EQ(c2, -3.0f);  // handle values are not clamped by adding a node
  g->easing_type = embEasingType_constant;
  // Constant easing overrides the bezier flag: the return value drops back to 0 and the controls
  // to the thirds.
  EXPECT_EQ(emb__get_easing_handles(g, &s, &c1, &c2, &e), 0u);
  EXPECT_FLOAT_EQ(c1, 4);

  emb_graph *one = MakeCurve(26, {{0, 7}}, embGraphType_overtime_width);
  s = c1 = c2 = e = -1;
  // A graph with fewer than two nodes has no segment, so the outputs keep whatever the caller put
  // there.
  EXPECT_EQ(emb__get_easing_handles(one, &s, &c1, &c2, &e), 0u);
  EXPECT_EQ(s, -1.0f);
  EXPECT_EQ(e, -1.0f);
}

float Lane(const emb_graph *g, uint32_t slot, int lane = 0) {
  // Each setting is expected in all four lanes of its slot, so callers ask for different lanes to
  // catch one that was not filled.
  alignas(16) float v[4];
  _mm_store_ps(v, g->lanes[slot]);
  return v[lane];
}

// ---------------------------------------------------------------------------
// Conversion into easing form

TEST_F(GraphTest, FiveNodeEasingGraphKeepsItsFirstAndLastNode) {
  emb_graph *g = MakeGraph(embGraphType_overtime_width, 26);
  // MakeGraph sets this flag only for types that are not easing types, so it is set by hand to
  // give the conversion something to clear.
  g->flags = embGraphFlag_multi_node;
  g->easing_type = embEasingType_smooth_step;
  const float frames[] = {0, 0.2f, 0.4f, 0.6f, 0.8f};
  for (int i = 0; i < 5; ++i) {
    emb_graph_node n = {};
    n.frame = frames[i];
    n.value = float(i + 1);
    emb__add_graph_node(g, &n);
  }
  // Must be read before the conversion, which shrinks the array to two nodes. The surviving second
  // node is the old last one, moved from frame 0.8 to 1 with its id kept.
  const uint32_t last_id = g->nodes[4].id;
  emb__update_graph_easing(g);
  ASSERT_EQ(g->nodes.size, 2u);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 1.0f));
  EXPECT_THAT(Values(g), ElementsAre(1.0f, 5.0f));
  EXPECT_EQ(g->nodes[1].id, last_id);
  ExpectIndexed(g);
  EXPECT_EQ(g->easing_type, uint32_t(embEasingType_smooth_step));  // kept
  EXPECT_EQ(g->flags & embGraphFlag_multi_node, 0u);
  EXPECT_EQ(Lane(g, embGraphLane_start_value, 3), 1.0f);
  EXPECT_EQ(Lane(g, embGraphLane_end_value, 2), 5.0f);
  EXPECT_FLOAT_EQ(Lane(g, embGraphLane_first_control, 1), 1 + 4.0f / 3);
  EXPECT_FLOAT_EQ(Lane(g, embGraphLane_second_control, 0), 1 + 8.0f / 3);
  EXPECT_EQ(emb__sample_easing_graph(g, 1), 5.0f);
}

TEST_F(GraphTest, SingleEasingNodeBecomesAConstantPair) {
  emb_graph *g = MakeGraph(embGraphType_overtime_intensity, 27);
  g->easing_type = embEasingType_linear;
  emb__add_graph_node_values(g, 0, 4, 0, 0, 0, 0, 0);
  emb__update_graph_easing(g);
  ASSERT_EQ(g->nodes.size, 2u);
  EXPECT_THAT(Frames(g), ElementsAre(0.0f, 1.0f));
  EXPECT_THAT(Values(g), ElementsAre(4.0f, 4.0f));
  EXPECT_THAT(Ids(g), ElementsAre(0u, 1u));
  // The easing type changes along with the added node: a single value has nothing to ease, so the
  // linear setting is replaced.
  EXPECT_EQ(g->easing_type, uint32_t(embEasingType_constant));
  EXPECT_EQ(emb__sample_easing_graph(g, 0.7f), 4.0f);

  // A lone node read at frame 1 still ends as a pair.
  emb_graph *odd = MakeGraph(embGraphType_overtime_intensity, 27);
  emb_graph_node n = {};
  n.frame = 1;
  n.value = 3;
  emb__add_graph_node(odd, &n);
  emb__update_graph_easing(odd);
  ASSERT_EQ(odd->nodes.size, 2u);
  EXPECT_EQ(odd->nodes[1].frame, 1.0f);
  EXPECT_EQ(emb__sample_easing_graph(odd, 0.5f), 3.0f);
}

TEST_F(GraphTest, ConversionLeavesMultiNodeAndEmptyGraphsAlone) {
  emb_graph *g = MakeCurve(8, {{0, 1}, {100, 2}, {200, 3}});
  // The flags and easing type are deliberately set to values a multi-node graph should not hold;
  // the conversion restores both and leaves the nodes as they are.
  g->flags = 0;
  g->easing_type = embEasingType_smooth_step;
  emb__update_graph_easing(g);
  EXPECT_EQ(g->flags, uint32_t(embGraphFlag_multi_node));
  EXPECT_EQ(g->easing_type, uint32_t(embEasingType_linear));
  EXPECT_EQ(g->nodes.size, 3u);

  emb_graph *empty = MakeGraph(embGraphType_overtime_width, 26);
  empty->easing_type = embEasingType_smooth_step;
  empty->flags = embGraphFlag_multi_node;
  emb__update_graph_easing(empty);
  EXPECT_EQ(empty->nodes.size, 0u);
  // With no nodes the conversion returns the graph unchanged, even its multi-node flag, which it
  // would clear on an easing graph that has nodes.
  EXPECT_EQ(empty->easing_type, uint32_t(embEasingType_smooth_step));
  EXPECT_EQ(empty->flags, uint32_t(embGraphFlag_multi_node));
}

TEST_F(GraphTest, ConversionConstrainsClass35Segments) {
  emb_graph *g = MakeGraph(embGraphType_overlength_noise_envelope, 35);
  emb_graph_node n = {};
  n.flags = embGraphNodeFlag_curved;
  // Both ends are 0 and both handles 2.5, so unconstrained the curve would reach 2 * 0.375 * 2.5 =
  // 1.875 at its middle, well above the limit of 1 checked below.
  n.right_y = 2.5f;
  emb__add_graph_node(g, &n);
  n.frame = 0.5f;  // becomes frame 1
  n.left_y = 2.5f;
  emb__add_graph_node(g, &n);
  g->flags = embGraphFlag_bezier;
  g->easing_type = embEasingType_linear;
  emb__update_graph_easing(g);
  EXPECT_EQ(g->nodes[1].frame, 1.0f);
  EXPECT_TRUE(emb__is_bezier_segment_valid(0, g->nodes[0].right_y, g->nodes[1].left_y, 0, 0, 1));
  // The lanes must hold the constrained handle; if they were filled first, the wide sampler would
  // still follow the old curve.
  EXPECT_EQ(Lane(g, embGraphLane_first_control), g->nodes[0].right_y);
  for (float x = 0; x <= 1; x += 0.01f) EXPECT_LE(emb__sample_easing_graph(g, x), 1.0002f);
}

TEST_F(GraphTest, OscillatorLanesFollowTheSettings) {
  // Four different values, one of them negative, so that two swapped slots would show.
  emb_graph *g = Oscillate(MakeGraph(embGraphType_overtime_width, 26), 2, 0.5f, 0.25f, -0.125f);
  emb__update_graph_oscillator(g);
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(Lane(g, embGraphLane_oscillator_frequency, lane), 2.0f);
    EXPECT_EQ(Lane(g, embGraphLane_oscillator_amplitude, lane), 0.5f);
    EXPECT_EQ(Lane(g, embGraphLane_oscillator_offset_x, lane), 0.25f);
    EXPECT_EQ(Lane(g, embGraphLane_oscillator_offset_y, lane), -0.125f);
  }
}

// ---------------------------------------------------------------------------
// Peak of a sum

TEST_F(GraphTest, PeakOfConstantGraphs) {
  emb_graph *a = MakeCurve(8, {{0, 2}});
  emb_graph *b = MakeCurve(8, {{0, 3}});
  emb_graph *c = MakeCurve(0, {{0, 0.5f}});
  EXPECT_EQ(emb__peak_of_graph_sum(a, b, nullptr, 1000), 5.0f);
  // The third graph multiplies the sum, (2 + 3) * 0.5, and a null pointer leaves the sum unscaled.
  EXPECT_EQ(emb__peak_of_graph_sum(a, b, c, 1000), 2.5f);
  EXPECT_EQ(emb__peak_of_graph_sum(a, b, nullptr, 0), 5.0f);  // only the value at the end

  emb_graph *negative = MakeCurve(2, {{0, -4}});
  emb_graph *empty = MakeGraph(embGraphType_base_life, 8);
  EXPECT_EQ(emb__peak_of_graph_sum(negative, empty, nullptr, 100), 0.0f);  // never below 0
}

TEST_F(GraphTest, PeakIsFoundAtNodeFramesBetweenWholeFrames) {
  // A straight-line peak of 10 at frame 37.3 of A: breakpoints sample it exactly.
  emb_graph *a = MakeCurve(8, {{0, 0}, {37.3f, 10}, {100, 0}});
  emb_graph *b = MakeGraph(embGraphType_base_life, 8);
  EXPECT_FLOAT_EQ(emb__peak_of_graph_sum(a, b, nullptr, 100), 10);
  // A node of B is a breakpoint too.
  emb_graph *flat = MakeCurve(8, {{0, 0}, {1000, 0}});
  // The other graph has nodes only at 0 and 1000, so frame 12.7 can be sampled exactly only if
  // this graph's nodes also split the range.
  emb_graph *b_peak = MakeCurve(8, {{0, 0}, {12.7f, 6}, {50, 0}});
  EXPECT_FLOAT_EQ(emb__peak_of_graph_sum(flat, b_peak, nullptr, 100), 6);
}

TEST_F(GraphTest, LongPieceIsSampledSixtyFourTimes) {
  // One segment of 200 frames whose peak (near frame 42.3) falls between the
  // 64 sample points of the piece (every 3.125 frames).
  emb_graph *a = MakeGraph(embGraphType_base_velocity, 2);
  emb_graph_node n = {};
  n.flags = embGraphNodeFlag_curved;
  n.right_y = 10;
  emb__add_graph_node(a, &n);
  n.frame = 200;
  n.left_y = -10;
  n.right_y = 0;
  emb__add_graph_node(a, &n);
  emb_graph *b = MakeGraph(embGraphType_base_life, 8);

  double at_64 = 0, at_200 = 0;
  for (int k = 0; k < 64; ++k) at_64 = std::max(at_64, ReferenceBezier(0, 10, -10, 0, k / 64.0));
  // Sampling at every whole frame. This reference also serves the 50-frame call below, because the
  // peak near frame 42.3 lies within its first 50 samples.
  for (int k = 0; k < 200; ++k) at_200 = std::max(at_200, ReferenceBezier(0, 10, -10, 0, k / 200.0));
  // Guards the test itself: if both samplings peaked at the same height, the next check could not
  // tell which one was used.
  ASSERT_LT(at_64 + 1e-3, at_200);
  EXPECT_NEAR(emb__peak_of_graph_sum(a, b, nullptr, 200), at_64, 1e-4);

  // A short piece is sampled at every whole frame.
  EXPECT_NEAR(emb__peak_of_graph_sum(a, b, nullptr, 50), at_200, 1e-4);
}

// ---------------------------------------------------------------------------
// Single-shot decaying spawns

TEST(GraphSingleDecay, CountsWhatTheWindowAdds) {
  // shape 0: linear spawning over the decay time.
  EXPECT_EQ(emb__single_decay_spawn_count(100, 0, 500, 1000, 0), 50u);  // from nothing spawned
  // The arguments are amount, window start, window end, decay time and shape. The count is the
  // share that falls inside the window: 75 by 750 less 50 by 500.
  EXPECT_EQ(emb__single_decay_spawn_count(100, 500, 750, 1000, 0), 25u);
  EXPECT_EQ(emb__single_decay_spawn_count(100, 900, 5000, 1000, 0), 10u);  // beyond D: up to the whole amount
  // A start before 0 counts from 0, so this window takes in the whole decay.
  EXPECT_EQ(emb__single_decay_spawn_count(100, -50, 5000, 1000, 0), 100u);
  // shape 1: (1 - t/D)^2, so three quarters by half-time.
  EXPECT_EQ(emb__single_decay_spawn_count(100, 0, 500, 1000, 1), 75u);
  // Nothing when the window starts at or beyond D, or with no amount.
  EXPECT_EQ(emb__single_decay_spawn_count(100, 1000, 2000, 1000, 0), 0u);
  EXPECT_EQ(emb__single_decay_spawn_count(0, 0, 500, 1000, 0), 0u);
  EXPECT_EQ(emb__single_decay_spawn_count(-5, 0, 500, 1000, 0), 0u);
  // An empty or backwards window adds nothing.
  EXPECT_EQ(emb__single_decay_spawn_count(100, 500, 500, 1000, 0), 0u);
  EXPECT_EQ(emb__single_decay_spawn_count(100, 600, 400, 1000, 0), 0u);
  // A decay time of 0 with a window from before it spawns everything at once.
  EXPECT_EQ(emb__single_decay_spawn_count(7, -1, 1, 0, 0), 7u);
}

TEST(GraphSingleDecay, WindowsThatTileTheDecayAddUpToTheAmount) {
  for (float shape : {0.0f, 0.5f, 2.0f, 5.0f}) {
    SCOPED_TRACE(shape);
    uint32_t total = 0;
    // 70 ticks of 16.6667 reach about 1167, past the decay time of 1000, so the last windows must
    // add nothing.
    for (int tick = 0; tick < 70; ++tick)
      total += emb__single_decay_spawn_count(333.7f, tick * 16.6667f, (tick + 1) * 16.6667f, 1000, shape);
    // The total is the whole part of 333.7. At shape 0 each full tick is worth about 5.56, and
    // rounding every window down alone would lose over 30 spawns, so the fractions have to carry
    // over between windows, as differences of rounded running totals do.
    EXPECT_EQ(total, 333u);
  }
}

}  // namespace
