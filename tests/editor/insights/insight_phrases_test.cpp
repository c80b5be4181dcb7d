// Insight phrase builders: graph predicates, graph shape phrases (tolerance,
// Bezier overshoot, oscillation), angle distributions, spin and appearance
// sentences.
#include "editor/insights/insights_fixture.h"

using namespace emb_editor;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class InsightPhrasesTest : public InsightsTest {};

TEST_F(InsightPhrasesTest, GraphPredicatesFollowNodesAndOscillator) {
  // The three graphs separate ideas that are easy to mix up. A graph held at 2 doesn't vary but is
  // active, one held at 0 is neither, and a ramp varies and isn't constant even at the value it
  // starts from.
  emb_graph *flat = MakeGraph({2, 2});
  emb_graph *zero = MakeGraph({0});
  emb_graph *ramp = MakeGraph({0, 1});
  EXPECT_FALSE(GraphVaries(flat));
  EXPECT_TRUE(GraphIsActive(flat));
  EXPECT_TRUE(GraphIsConstantAt(flat, 2));
  EXPECT_FALSE(GraphIsActive(zero));
  EXPECT_TRUE(GraphVaries(ramp));
  EXPECT_TRUE(GraphIsLineBetween(ramp, 0, 1));
  EXPECT_FALSE(GraphIsConstantAt(ramp, 0));

  // An oscillator counts only with both amplitude and frequency.
  flat->flags |= embGraphFlag_oscillator;
  flat->oscillator_amplitude = 1;
  EXPECT_FALSE(GraphVaries(flat));
  flat->oscillator_frequency = 2;
  EXPECT_TRUE(GraphVaries(flat));
  EXPECT_FALSE(GraphIsConstantAt(flat, 2));

  // Bezier handles that leave the line make a graph of equal nodes vary.
  emb_graph *curved = MakeGraph({1, 1});
  curved->flags |= embGraphFlag_bezier;
  // The Bezier flag alone isn't enough: as long as the handles haven't been moved, two equal nodes
  // still count as a flat graph. Moving one handle of one node is then sufficient to make it vary.
  EXPECT_FALSE(GraphVaries(curved));
  emb__get_graph_node(curved, 0)->right_y = 3;
  EXPECT_TRUE(GraphVaries(curved));

  // Constant easing holds the first value: nodes and oscillator do not count.
  ramp->easing_type = embEasingType_constant;
  ramp->flags |= embGraphFlag_oscillator;
  ramp->oscillator_amplitude = 1;
  ramp->oscillator_frequency = 2;
  EXPECT_FALSE(GraphVaries(ramp));
  // The value that is held is the first node's, 0, so the ramp's second node of 1 has no effect.
  EXPECT_TRUE(GraphIsConstantAt(ramp, 0));
}

// One row of the table below. The values become the nodes of a graph, the scale multiplies them
// before they are printed, and the unit is written after the first number only.
struct ShapeCase {
  std::vector<float> values;
  const char *unit;
  float scale;
  const char *expected;
};

TEST_F(InsightPhrasesTest, DescribesGraphShapes) {
  // The ends are compared with a tolerance, so 100 and 100.4 read as the same value and nothing in
  // between is reported. With {0, 2, -2, 0} the graph goes both above and below its ends, which
  // gives the swinging form with the lower value first. The last row scales radians to degrees: 1
  // * 57.29578 prints as 57.30.
  const ShapeCase cases[] = {
      {{1, 2, 1}, "", 1, "starts and ends at 1.00, rising to 2.00 in between"},
      {{0, 3, 2}, "", 1, "starts at 0.00, peaks at 3.00 and ends at 2.00"},
      {{2, -1, 2}, "", 1, "starts and ends at 2.00, dropping to -1.00 in between"},
      {{0, 2, -2, 0}, "", 1, "starts and ends at 0.00, swinging between -2.00 and 2.00 in between"},
      {{5, 0, 1}, " units per second", 1, "starts at 5.00 units per second, dips to 0.00 and ends at 1.00"},
      {{100, 100.4f}, "", 1, "starts and ends at 100.00"},
      {{0, 1}, " degrees per second", 57.29578f, "starts at 0.00 degrees per second and ends at 57.30"},
  };
  for (const ShapeCase &c : cases) {
    // The caller provides the buffer and the returned text is compared at once, so reusing one
    // buffer in the next test below is fine.
    emb_str256 out;
    EXPECT_STREQ(DescribeGraphShape(&out, MakeGraph(c.values), c.unit, c.scale), c.expected);
  }
}

TEST_F(InsightPhrasesTest, ShapeIncludesBezierOvershootAndOscillation) {
  emb_graph *curved = MakeGraph({1, 1});
  curved->flags |= embGraphFlag_bezier;
  emb__get_graph_node(curved, 0)->right_y = 3;
  // Both handles sit at 3. Half way along a cubic curve the weights are 1/8, 3/8, 3/8 and 1/8, so
  // the value is 0.125 + 1.125 + 1.125 + 0.125 = 2.5. Looking only at the nodes would describe
  // this graph as flat.
  emb__get_graph_node(curved, 1)->left_y = 3;
  emb_str256 out;
  // The curve peaks at 1 + 0.75 * 2 = 2.5 half way between the equal nodes.
  EXPECT_STREQ(DescribeGraphShape(&out, curved, "", 1), "starts and ends at 1.00, rising to 2.50 in between");

  // The nodes alone would read as a dip from 4 to 0 and an end at 9. With a working oscillator the
  // phrase names only the first node as the centre.
  emb_graph *wave = MakeGraph({4, 0, 9});
  wave->flags |= embGraphFlag_oscillator;
  wave->oscillator_amplitude = wave->oscillator_frequency = 1;
  EXPECT_STREQ(DescribeGraphShape(&out, wave, " units", 1), "oscillates around 4.00 units");
}

TEST_F(InsightPhrasesTest, DistributionSentences) {
  emb_stream *out = NewStream();
  // The braces hold the distribution, the number of divisions, the jitter and the bits, in that
  // order. Here the divisions, jitter and restart bit are all set, yet nothing may be written:
  // with distribution 0 the rest is not looked at.
  AppendDistributionInsights(out, {0, 8, 0.5f, 1}, "sprite angle", "roll_distribution", "roll_steps");
  EXPECT_EQ(Text(out), "") << "a random distribution says nothing";
  // Each value shows up in its own place: 3 as Shuffled, 6 as the divisions, 0.25 as 25% and the
  // bit as the restart line. The stream is still empty from the call before, so the whole text can
  // be compared.
  AppendDistributionInsights(out, {3, 6, 0.25f, 1}, "path rotation", "path_rotation_distribution",
                             "path_rotation_steps");
  EXPECT_EQ(
      Text(out),
      "  * The path rotation uses a [Shuffled distribution](path_rotation_distribution), so rather than picking any "
      "angle it splits the range into [6 evenly spaced divisions](path_rotation_steps) and visits every one once "
      "per cycle in a random order.\n"
      "  * Each angle is [jittered](path_rotation_steps) by up to 25% of half a division so the spacing isn't "
      "perfectly even.\n"
      "  * [Restart each spawn](path_rotation_steps) is on, so every batch starts again from the first division "
      "and repeated bursts line up.\n");
  // The builders append to the stream, so without clearing it the next comparison would also see
  // the three lines above.
  out->Clear();
  AppendDistributionInsights(out, {7, 2, 0, 0}, "emission direction", "a", "b");
  EXPECT_EQ(
      Text(out),
      "  * The emission direction uses a [Random distribution](a), so rather than picking any angle it splits the "
      "range into [2 evenly spaced divisions](b) and .\n");
}

TEST_F(InsightPhrasesTest, SpinNeedsBaseOrVariationAndAnOvertimeScale) {
  emb_stream *out = NewStream();
  emb_graph *base = MakeGraph({1});
  emb_graph *none = MakeGraph({0});
  // The first two calls each silence the axis in a different way: an overtime scale of 0 with a
  // working base, then a scale of 1 with neither base nor variation. Both leave the stream empty,
  // so the third call's text can be compared without clearing.
  AppendSpinInsights(out, base, none, MakeGraph({0}), "");
  EXPECT_EQ(Text(out), "") << "an overtime multiplier of 0 silences the axis";
  AppendSpinInsights(out, none, none, MakeGraph({1}), "pitch ");
  EXPECT_EQ(Text(out), "");
  // Spin graphs hold radians and the text gives degrees: a base of 1 becomes 57.3. The held form
  // prints one decimal while the changing form prints two, and the overtime scale is a plain
  // factor that isn't converted.
  AppendSpinInsights(out, base, MakeGraph({0, 1}), MakeGraph({0.5f}), "yaw ");
  EXPECT_EQ(Text(out),
            "  * The particles have a [base yaw spin](base_spin) of 57.3 degrees per second.\n"
            "  * The particles have a [yaw spin variation](variation_spin) that starts at 0.00 degrees per second and "
            "ends at 57.30 over the lifetime of the emitter.\n"
            "  * The yaw spin is [scaled](overtime_spin) by 0.50 for the whole lifetime of the particles.\n");
}

// One row of the table below: the node values for five graphs, then the lines they should give.
// Only the start of each line is listed, so the wording behind it can change without touching the
// table.
struct AppearanceCase {
  std::vector<float> blend, heat, intensity, sharpness, curved;
  std::vector<std::string> expected;  // the starts of the lines, in order
};

TEST_F(InsightPhrasesTest, AppearanceSentences) {
  // The first row holds the neutral values, blend 0, heat 1, intensity 1, sharpness 0 and curved
  // alpha 1, and must give no lines. The other rows leave neutral step by step. Blend reads as
  // partly alpha at 0.25 and mostly at 0.75, and sharpness needs a curved alpha other than 1 to
  // have an effect. The curved alpha line comes before the sharpness line, although the arguments
  // are in the other order.
  const AppearanceCase cases[] = {
      {{0}, {1}, {1}, {0}, {1}, {}},
      {{0.25f},
       {2},
       {0.5f},
       {0},
       {1},
       {"  * The ribbon's [blendfactor](r_overtime_blendfactor) is held at 0.25, so it's partly alpha blended",
        "  * The ribbon's [heat response](r_overtime_heat_response) is held at 2.00, boosting the [color "
        "ramp](r_overtime_color)",
        "  * The ribbon's [intensity](r_overtime_intensity) is held at 0.50 for its whole lifetime."}},
      {{0.75f},
       {0.5f},
       {1},
       {0.5f},
       {1},
       {"  * The ribbon's [blendfactor](r_overtime_blendfactor) is held at 0.75, so it's mostly alpha blended",
        "  * The ribbon's [heat response](r_overtime_heat_response) is held at 0.50, dimming",
        "  * The [alpha sharpness](r_overtime_alpha_sharpness) has been set but does nothing while the [curved "
        "alpha](r_overtime_curved_alpha) is held at 1."}},
      {{0},
       {1},
       {1},
       {0.2f},
       {0.5f},
       {"  * The ribbon's [curved alpha](r_overtime_curved_alpha) is held at 0.50, which dissolves",
        "  * The [alpha sharpness](r_overtime_alpha_sharpness) is held at 0.20, giving the dissolve a slightly harder "
        "edge."}},
      {{0, 1},
       {1},
       {0, 2},
       {0, 1},
       {1, 0},
       {"  * The ribbon's [blendfactor](r_overtime_blendfactor) starts at 0.00 and ends at 1.00 over its lifetime",
        "  * The ribbon's [intensity](r_overtime_intensity) starts at 0.00 and ends at 2.00 over its lifetime.",
        "  * The ribbon's [curved alpha](r_overtime_curved_alpha) starts at 1.00 and ends at 0.00 over its lifetime.",
        "  * The [alpha sharpness](r_overtime_alpha_sharpness) starts at 0.00 and ends at 1.00 over its lifetime"}},
  };
  for (const AppearanceCase &c : cases) {
    emb_stream *out = NewStream();
    AppendAppearanceInsights(out, "ribbon", MakeGraph(c.blend), MakeGraph(c.heat), MakeGraph(c.intensity),
                             MakeGraph(c.sharpness), MakeGraph(c.curved), "r_");
    std::string text = Text(out);
    std::vector<std::string> lines;
    // Only text that ends in a newline becomes a line. A sentence written without one would be
    // lost here and show up as a wrong count below.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    // This has to stop the test rather than just record a failure, because the loop below uses the
    // same index for both lists.
    ASSERT_EQ(lines.size(), c.expected.size()) << text;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that doesn't scan the rest of the line.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.expected[i], 0), 0u) << lines[i];
  }
}

}  // namespace
