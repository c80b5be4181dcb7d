// Library-item predicates on graphs built in a runtime context: variation
// with easing, oscillators and Bezier handles, spin by alignment, noise-force
// lookup and force names.
#include <cmath>
#include <vector>

#include "core/item_predicates.h"
#include "runtime/graphs/graph_support.h"

using namespace emb_editor::core;

// Builds small graphs node by node and checks the yes-or-no answers that editor code gets about
// them. Curve makes a graph from time and value pairs through the base fixture, and a test then
// changes flags, easing or handles on that same graph and asks again, so only the changed setting
// can explain a new answer. The emitter tests put a flat array of graphs behind the same fixture
// and address it by graph position. The force tests need no context and work on plain property
// records.
class ItemPredicatesTest : public GraphTest {
 protected:
  emb_graph *Curve(std::vector<std::pair<float, float>> points) { return MakeCurve(0, points); }
  // Sets the flag together with both settings, so a test that passes 0 for one of them exercises
  // the setting and not a missing flag.
  static void Oscillate(emb_graph *g, float amplitude, float frequency) {
    g->flags |= embGraphFlag_oscillator;
    g->oscillator_amplitude = amplitude;
    g->oscillator_frequency = frequency;
  }
};

// The values run from 0 to 1 and the oscillator is on throughout; changing the easing type alone
// flips both answers.
TEST_F(ItemPredicatesTest, ConstantEasingNeverVariesEvenWithOscillatorOrDifferentValues) {
  emb_graph *g = Curve({{0, 0}, {1, 1}});
  Oscillate(g, 1, 2);
  g->easing_type = embEasingType_constant;
  EXPECT_FALSE(GraphVaries(g));
  EXPECT_FALSE(GraphOscillates(g));
  g->easing_type = embEasingType_linear;
  EXPECT_TRUE(GraphVaries(g));
  EXPECT_TRUE(GraphOscillates(g));
}

TEST_F(ItemPredicatesTest, OscillatorNeedsBothSettingsNonZero) {
  emb_graph *flat = Curve({{0, 0.5f}, {1, 0.5f}});
  Oscillate(flat, 0, 2);
  EXPECT_FALSE(GraphVaries(flat));
  EXPECT_FALSE(GraphOscillates(flat));
  emb_graph *sloped = Curve({{0, 0.5f}, {1, 0.7f}});
  Oscillate(sloped, 0, 2);
  EXPECT_TRUE(GraphVaries(sloped));
  // The flag and the frequency of 2 are already set, so raising the amplitude from 0 to 0.25 is
  // enough to make the level 0.5 graph vary.
  flat->oscillator_amplitude = 0.25f;
  EXPECT_TRUE(GraphVaries(flat));
}

TEST_F(ItemPredicatesTest, BezierHandlesAwayFromTheValueMakeAFlatGraphVary) {
  emb_graph *g = Curve({{0, 0}, {1, 0}});
  // Only the handles between the two nodes matter here: the right one of the first and the left
  // one of the last. They start equal to the node value 0, so the flag alone changes nothing.
  g->nodes[0].right_y = 0;
  g->nodes[1].left_y = 0;
  EXPECT_FALSE(GraphVaries(g));
  g->flags |= embGraphFlag_bezier;
  EXPECT_FALSE(GraphVaries(g));
  g->nodes[1].left_y = 0.3f;
  EXPECT_TRUE(GraphVaries(g));
  g->nodes[1].left_y = 0;
  g->nodes[0].right_y = -0.1f;
  EXPECT_TRUE(GraphVaries(g));
  // Handles are ignored without the Bezier flag.
  g->flags &= ~uint32_t(embGraphFlag_bezier);
  EXPECT_FALSE(GraphVaries(g));
}

TEST_F(ItemPredicatesTest, NanCountsAsADifference) {
  emb_graph *g = Curve({{0, 1}, {1, 1}});
  // NaN compares unequal to every number, so an inequality test sees a change here, while a
  // greater-than or less-than test would call the graph flat.
  g->nodes[1].value = std::nanf("");
  EXPECT_TRUE(GraphVaries(g));
}

TEST_F(ItemPredicatesTest, SingleNodeIsActiveButConstant) {
  emb_graph *g = Curve({{0, 0.5f}});
  EXPECT_FALSE(GraphVaries(g));
  EXPECT_TRUE(GraphIsActive(g));
  EXPECT_TRUE(GraphIsConstantAt(g, 0.5f));
  EXPECT_FALSE(GraphIsConstantAt(g, 0.4f));
  emb_graph *zero = Curve({{0, 0}});
  EXPECT_FALSE(GraphIsActive(zero));
  emb_graph *empty = MakeGraph(embGraphType_base_life, 0);
  EXPECT_FALSE(GraphIsActive(empty));
  // With no nodes there is nothing to contradict the asked value, so an empty graph is constant at
  // any number, 123 included.
  EXPECT_TRUE(GraphIsConstantAt(empty, 123.0f));
  EXPECT_FALSE(GraphVaries(nullptr));
  EXPECT_FALSE(GraphIsActive(nullptr));
}

TEST_F(ItemPredicatesTest, LineBetweenNeedsTwoNodesTheValuesAndNoOscillator) {
  emb_graph *line = Curve({{0, 0}, {1, 1}});
  EXPECT_TRUE(GraphIsLineBetween(line, 0, 1));
  EXPECT_FALSE(GraphIsLineBetween(line, 1, 0));
  Oscillate(line, 1, 1);
  EXPECT_FALSE(GraphIsLineBetween(line, 0, 1));
  EXPECT_FALSE(GraphIsLineBetween(Curve({{0, 0}, {0.5f, 0.5f}, {1, 1}}), 0, 1));
  // Both ends equal the one node's value, and the answer is still no: the node count is checked as
  // well as the values.
  EXPECT_FALSE(GraphIsLineBetween(Curve({{0, 0}}), 0, 0));
}

class EmitterSpinTest : public ItemPredicatesTest {
 protected:
  // The base fixture is set up first and torn down last, so the graphs are made and freed while it
  // stands. Each graph gets one node of value 0, which Set relies on when it writes to the first
  // node.
  void SetUp() override {
    ItemPredicatesTest::SetUp();
    set_.resize(58);
    for (auto &g : set_) {
      emb__init_graph(&g, emb_graph_node_bucket_size);
      g.easing_type = embEasingType_linear;
      EXPECT_NE(emb__add_graph_node_values(&g, 0, 0, 0, 0, 0, 0, 0), nullptr);
    }
  }
  void TearDown() override {
    for (auto &g : set_) emb__free_graph(&g);
    ItemPredicatesTest::TearDown();
  }
  void Set(uint32_t position, float value) { set_[position].nodes[0].value = value; }
  bool Spin(uint32_t alignment) { return EmitterHasSpin(set_.data(), uint32_t(set_.size()), alignment); }
  std::vector<emb_graph> set_;
};

// An overtime value of 1 over a base and variation of 0 gives no spin; a variation of 2 then does.
TEST_F(EmitterSpinTest, RollOvertimeAloneIsNoSpin) {
  Set(embEmitterGraph_overtime_roll_spin, 1);
  EXPECT_FALSE(Spin(0));
  Set(embEmitterGraph_variation_roll_spin, 2);
  EXPECT_TRUE(Spin(0));
  EXPECT_TRUE(Spin(2));
}

TEST_F(EmitterSpinTest, PitchAndYawCountOnlyForFreeAndVectorAlignment) {
  Set(embEmitterGraph_overtime_pitch_spin, 1);
  Set(embEmitterGraph_base_pitch_spin, 1);
  // Only the low two bits of the alignment decide: 4 | 1 answers like 1, and 4 | 2 like 2.
  struct Case {
    uint32_t alignment;
    bool spins;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4 | 1, true}, {4 | 2, false}};
  for (const Case &c : cases) EXPECT_EQ(Spin(c.alignment), c.spins) << c.alignment;
  // Overtime pitch stays at 1, but without its base it no longer counts, so the answer for
  // alignment 1 rests on yaw.
  Set(embEmitterGraph_base_pitch_spin, 0);
  Set(embEmitterGraph_overtime_yaw_spin, 1);
  Set(embEmitterGraph_variation_yaw_spin, 1);
  EXPECT_TRUE(Spin(1));
  EXPECT_FALSE(Spin(0));
}

TEST_F(EmitterSpinTest, SpeedFollowsTheOvertimeVelocityGraph) {
  EXPECT_FALSE(EmitterHasSpeed(set_.data(), uint32_t(set_.size())));
  Set(embEmitterGraph_overtime_velocity, 1);
  EXPECT_TRUE(EmitterHasSpeed(set_.data(), uint32_t(set_.size())));
  // A short or missing set reads as flat rather than past its end.
  EXPECT_FALSE(EmitterHasSpeed(set_.data(), embEmitterGraph_overtime_velocity));
  EXPECT_FALSE(EmitterHasSpin(nullptr, 0, 1));
}

TEST(ForcePredicates, NoiseForceMustBeOnAndWithinTheCount) {
  emb_emitter_properties p{};
  EXPECT_EQ(FindEnabledNoiseForce(&p), -1);
  p.force_count = 3;
  p.forces[0].kind = 0;
  p.forces[0].flags = 1;
  p.forces[1].kind = 4;  // switched off
  p.forces[2].kind = 4;
  EXPECT_EQ(FindEnabledNoiseForce(&p), -1);
  p.forces[2].flags = 1;
  EXPECT_EQ(FindEnabledNoiseForce(&p), 2);
  // Records 1 and 2 now both match, and the lower index is returned.
  p.forces[1].flags = 1;
  EXPECT_EQ(FindEnabledNoiseForce(&p), 1);
  // A count of 1 leaves just record 0 in reach, which is on but of another kind.
  p.force_count = 1;
  EXPECT_EQ(FindEnabledNoiseForce(&p), -1);
  p.force_count = 200;  // a damaged count stops at the last force record
  p.forces[1].flags = 0;
  p.forces[2].flags = 0;
  EXPECT_EQ(FindEnabledNoiseForce(&p), -1);
  EXPECT_EQ(FindEnabledNoiseForce(nullptr), -1);
}

TEST(ForcePredicates, Names) {
  const char *types[] = {"Wind", "Attract", "Vortex", "Shockwave", "Noise", "Force"};
  for (uint32_t t = 0; t < 6; ++t) EXPECT_STREQ(ForceTypeName(t), types[t]);
  // Types past the table fall back to the last name, while unknown spaces fall back to the first.
  EXPECT_STREQ(ForceTypeName(0xFFFFFFFFu), "Force");
  EXPECT_STREQ(ForceSpaceName(0), "World");
  EXPECT_STREQ(ForceSpaceName(1), "Effect");
  EXPECT_STREQ(ForceSpaceName(2), "Emitter");
  EXPECT_STREQ(ForceSpaceName(3), "World");
}
