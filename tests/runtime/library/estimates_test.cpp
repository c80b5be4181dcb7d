// Effect timing and capacity estimates: life spans, particle estimates with
// their source chains, GPU capacity, finiteness, effect lifetime, path end
// times and the grid point counts they read.
#include "runtime/library/clone_fixture.h"

#include <cmath>

namespace {

// Every test starts from a new effect "Fx", hangs emitters, ribbons or sub-effects below it, and
// edits their graphs, flags and spawn controls in place before comparing an estimate with a value
// worked out by hand. The state adds up within a test: an estimate sees every emitter and every
// setting left by the lines before it, so moving or dropping a statement can change later results.
// Settings that would disturb a later case are put back, or the emitter is hidden. Expected counts
// mostly rest on a life of 1000 ms and 60 updates per second.
class EstimatesTest : public CloneFixture {
 protected:
  // The base class provides the library that NewEffect needs, so its SetUp has to run first.
  void SetUp() override {
    CloneFixture::SetUp();
    effect = NewEffect(library, "Fx");
  }

  // The parent of the emitters under test. Its graphs and its sizing_update_rate feed into the
  // estimates of all children, so a change here reaches each of them.
  emb_effect_descriptor *effect = nullptr;

  // A particle emitter of the effect with the default graphs: base life 1000,
  // base amount 1, no variations.
  emb_effect_descriptor *Emitter(const char *name) { return NewEmitter(effect, name); }

  // The position has to fit the kind of descriptor: embEmitterGraph values for emitters,
  // embRibbonGraph values for ribbons, because the two kinds lay out their graphs differently.
  static void Constant(emb_effect_descriptor *d, uint32_t position, float value) {
    SetConstant(&Graph(d, position), value);
  }
  // Writes to the effect's own graphs, so it takes embEffectGraph positions. The value stays in
  // force for all later estimates of the test until another call replaces it.
  void Global(uint32_t position, float value) { SetConstant(&Graph(effect, position), value); }

  // Sets only the flag, the amount and the shot limit. An amount variation or decay set earlier
  // stays and still counts. A limit of 0 means unlimited shots, which makes the emitter endless.
  static void MakeSingle(emb_effect_descriptor *d, int32_t amount, int32_t shots = 1) {
    d->property_flags |= embPropertyFlag_single;
    ControlsOf(d).spawn_amount = amount;
    ControlsOf(d).single_shot_limit = shots;
  }

  // Gives the path object held by the library, so writes through the pointer take effect at the
  // next estimate.
  emb_emitter_path *PathOf(const emb_effect_descriptor *d) { return library->emitter_paths.at(d->core.path_index); }

  // A Path emitter whose spawning ends after `cycles` rotated paths of
  // `lifetime` ms each.
  emb_emitter_path *MakePathEmitter(emb_effect_descriptor *d, uint32_t cycles, float lifetime) {
    ControlsOf(d).emission_type = embEmissionType_path;
    emb_emitter_path *path = PathOf(d);
    path->rotation_range = 1.0f;
    path->maximum_path_cycles = cycles;
    // With a single active path the cycles run one after another, so spawning ends at cycles x
    // lifetime: 3 cycles of 400 ms end at 1200 ms.
    path->maximum_active_paths = 1;
    path->rotation_lifetime = lifetime;
    return path;
  }
};

// ---------------------------------------------------------------------------
// Life span

TEST_F(EstimatesTest, LifeSpan) {
  emb_effect_descriptor *e = Emitter("E");
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 1000.0f);
  Constant(e, embEmitterGraph_variation_life, 500.0f);
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 1500.0f);
  // Variation is added before the parent's factor applies: (1000 + 500) x 2 = 3000.
  Global(embEffectGraph_global_life, 2.0f);
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 3000.0f) << "constant lives take the parent's maximum";
  // Back to 0, so that the next case depends on the base life and the parent's factor alone.
  Constant(e, embEmitterGraph_variation_life, 0.0f);

  // Over time: the largest product at the node frames up to the span; the
  // parent's node at 2000 lies past the span and is not looked at.
  SetNodes(&Graph(e, embEmitterGraph_base_life), {{0, 1000}, {1000, 500}});
  // The products are 1000 x 1 at frame 0, 750 x 2 = 1500 at frame 500, where the base life is
  // halfway down, and 500 x 2 = 1000 at frame 1000. Counting the node at 2000 would give 500 x 10
  // = 5000.
  SetNodes(&Graph(effect, embEffectGraph_global_life), {{0, 1}, {500, 2}, {1000, 2}, {2000, 10}});
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 1500.0f);

  // Emitters that spawn from another emitter scale by "factor_life".
  Global(embEffectGraph_global_life, 1.0f);
  Constant(e, embEmitterGraph_base_life, 1000.0f);
  // The factor is set while the emission type is still the default, and the life stays 1000. Only
  // the switch to Other Emitter makes it count: 1000 x 0.5 = 500.
  Constant(e, embEmitterGraph_factor_life, 0.5f);
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 1000.0f);
  ControlsOf(e).emission_type = embEmissionType_other_emitter;
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(e), 500.0f);

  // Ribbons read their own positions; other descriptors have no life.
  emb_effect_descriptor *ribbon = NewRibbon(effect, "R");
  Constant(ribbon, embRibbonGraph_base_life, 800.0f);
  Constant(ribbon, embRibbonGraph_variation_life, 100.0f);
  EXPECT_FLOAT_EQ(emb__get_emitter_life_span(ribbon), 900.0f);
  // An effect descriptor and a null pointer both give a life of 0, so callers need no check of
  // their own.
  EXPECT_EQ(emb__get_emitter_life_span(effect), 0.0f);
  EXPECT_EQ(emb__get_emitter_life_span(nullptr), 0.0f);
}

// ---------------------------------------------------------------------------
// Particle estimate

TEST_F(EstimatesTest, ContinuousAndSingleShotWorkedValues) {
  emb_effect_descriptor *e = Emitter("E");
  Constant(e, embEmitterGraph_base_amount, 100.0f);
  // A continuous emitter needs rate x life in seconds, plus twice the rate divided by the update
  // rate, rounded up. Here that is 100 x 1 + ceil(200 / 60) = 100 + 4.
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 104u) << "100 alive + ceil(200 / 60)";

  effect->sizing_update_rate = 30.0f;
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 107u) << "100 + ceil(200 / 30)";
  // A rate of 0 means "not set", so the estimates below use 60 updates per second again.
  effect->sizing_update_rate = 0.0f;

  // An amount over time takes the parent's "global_amount" at the node frames.
  SetNodes(&Graph(e, embEmitterGraph_base_amount), {{0, 100}, {1000, 100}});
  Global(embEffectGraph_global_amount, 2.0f);
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 207u) << "200 + ceil(400 / 60)";
  // Both the factor and the amount go back, so the distance case starts from a plain rate of 100.
  Global(embEffectGraph_global_amount, 1.0f);
  Constant(e, embEmitterGraph_base_amount, 100.0f);

  // Spawning by distance adds the parent's amount times the distance rate.
  PropertiesOf(e).spawn_distance_spacing = 1.0f;
  // The parent's amount factor is 1, so the distance part adds 200 and the full rate is 100 + 200
  // = 300.
  PropertiesOf(e).spawn_distance_max_rate = 200.0f;
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 310u) << "rate 300: 300 + ceil(600 / 60)";
  PropertiesOf(e).spawn_distance_spacing = 0.0f;

  emb_effect_descriptor *s = Emitter("S");
  MakeSingle(s, 10);
  // A single shot has no allowance for the update rate: an amount of 10 needs exactly 10 slots.
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 10u);
  ControlsOf(s).spawn_amount_variation = 2;
  ControlsOf(s).single_decay_amount = 5;
  Global(embEffectGraph_global_amount, 2.0f);
  // The variation and the decay amount are added to the 10 before the parent's factor of 2
  // applies. Without a decay time the 5 drops out, which leaves (10 + 2) x 2 = 24.
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 34u) << "(12 + 5) x 2";
  ControlsOf(s).single_decay_time = 0.0f;
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 24u) << "no decay without a decay time";

  // Matched to the grid: the grid's point count replaces the amount.
  ControlsOf(s).emission_type = embEmissionType_line;
  ControlsOf(s).grid_columns = 7.0f;
  s->emitter_flags |= embEmitterFlag_match_amount_to_grid_points;
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 24u) << "only when spawning on the grid";
  s->property_flags |= embPropertyFlag_spawn_on_grid;
  // The parent's factor is still 2 and the variation still 2, yet the result is 7: the 7 columns
  // of the line replace the whole amount, and neither is applied to them.
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 7u);

  // Nothing to spawn still needs one slot.
  MakeSingle(s, 0);
  // MakeSingle leaves the variation alone, so it is cleared by hand. The match flag has to go as
  // well, or the 7 grid points would still be counted instead of the amount of 0.
  ControlsOf(s).spawn_amount_variation = 0;
  s->emitter_flags &= ~embEmitterFlag_match_amount_to_grid_points;
  EXPECT_EQ(emb__estimate_emitter_particles(s, 0), 1u);
  // An effect descriptor spawns nothing itself and gets 0, not the minimum of 1 that an emitter
  // gets.
  EXPECT_EQ(emb__estimate_emitter_particles(effect, 0), 0u);
}

TEST_F(EstimatesTest, SpawnRatioScalesByTheEmitterArea) {
  emb_effect_descriptor *e = Emitter("E");
  Constant(e, embEmitterGraph_base_amount, 100.0f);
  e->emitter_flags |= embEmitterFlag_use_spawn_ratio;
  Constant(e, embEmitterGraph_property_emitter_width, 10.0f);
  Constant(e, embEmitterGraph_property_emitter_height, 50.0f);
  Constant(e, embEmitterGraph_property_emitter_depth, 5.0f);
  // Three of the four points are set, so the bitmap covers 0.75 of its rectangle.
  const uint8_t mask[4] = {1, 1, 1, 0};
  const uint64_t map = emb__add_spawn_map(library, mask, 2, 2);
  ASSERT_NE(map, 0u);
  ControlsOf(e).spawn_map_hash = map;

  struct Case {
    uint32_t emission;
    uint32_t expected;
    const char *why;
  };
  // The ratio multiplies the rate of 100 before the usual formula runs. Three different sizes show
  // which of them each shape reads: a line takes the height of 50, disc and bitmap take width and
  // depth, area and ellipse take all three. A line divides by 100, the others by 50. A point keeps
  // the rate as it is.
  const Case cases[] = {
      {embEmissionType_area, 5167u, "50 x 10 x 5 / 50 = 50: rate 5000, 5000 + ceil(10000 / 60)"},
      {embEmissionType_ellipse, 5167u, "as an area"},
      {embEmissionType_line, 52u, "50 / 100: rate 50"},
      {embEmissionType_disc, 104u, "5 x 10 / 50 = 1"},
      {embEmissionType_bitmap, 78u, "5 x 10 x 0.75 / 50: rate 75, 75 + ceil(150 / 60)"},
      {embEmissionType_point, 104u, "no area"},
  };
  for (const Case &c : cases) {
    ControlsOf(e).emission_type = c.emission;
    EXPECT_EQ(emb__estimate_emitter_particles(e, 0), c.expected) << c.why;
  }

  // The parent's emitter size graphs scale the area.
  ControlsOf(e).emission_type = embEmissionType_disc;
  // The width becomes 20, so the ratio is 5 x 20 / 50 = 2 and the rate 200: 200 + ceil(400 / 60) =
  // 207.
  Global(embEffectGraph_global_emitter_width, 2.0f);
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 207u) << "factor 2";
  // Tiny emitters count as 0.1 across.
  Global(embEffectGraph_global_emitter_width, 0.0f);
  Global(embEffectGraph_global_emitter_depth, 0.0f);
  EXPECT_EQ(emb__estimate_emitter_particles(e, 0), 2u) << "0.1 x 0.1 / 50 of 100: ceil(0.02) + ceil(0.04 / 60)";
}

TEST_F(EstimatesTest, SourcesMultiplyAndTheChainIsCutAtDepthFour) {
  // E0 -> E1 -> ... -> E5: each spawns 2 per particle of the next; E5 is a
  // plain single shot of 2.
  emb_effect_descriptor *chain[6];
  for (int i = 5; i >= 0; --i) {
    // One digit fits because the index stays between 0 and 5, and the 0 after it ends the string.
    char name[8] = {'E', char('0' + i), 0};
    chain[i] = Emitter(name);
    MakeSingle(chain[i], 2);
  }
  // Pairing waits until all six emitters exist, since each link needs a pointer to the next one.
  for (int i = 0; i < 5; ++i) PairWith(chain[i], embEmissionType_other_emitter, chain[i + 1]);

  // With a source: 2 x m x ((0 + 1000) / 1000 + 1) = 4 m.
  EXPECT_EQ(emb__estimate_emitter_particles(chain[5], 0), 2u);
  EXPECT_EQ(emb__estimate_emitter_particles(chain[4], 0), 8u);
  EXPECT_EQ(emb__estimate_emitter_particles(chain[4], 4), 2u) << "at depth 4 there is no source";
  EXPECT_EQ(emb__estimate_emitter_particles(chain[3], 3), 8u) << "at depth 3 there still is";
  // The second argument is the depth at which a descriptor stands in the chain. E4 is reached at
  // depth 4 and counts as a plain shot of 2. Each step back multiplies by 4: E3 gives 8, E2 32, E1
  // 128 and E0 512. Following E5 as well would give 2048.
  EXPECT_EQ(emb__estimate_emitter_particles(chain[0], 0), 512u) << "E4 counts without its source";

  // A slower update rate adds the time one update spans beyond 1/60 s.
  effect->sizing_update_rate = 30.0f;
  // One update at 30 per second lasts 33.33 ms, which is 16.67 ms more than 1/60 s. That gives 4 x
  // 2.0167 = 8.07, rounded up to 9.
  EXPECT_EQ(emb__estimate_emitter_particles(chain[4], 0), 9u) << "2 x 2 x (1016.67 / 1000 + 1)";
  effect->sizing_update_rate = 0.0f;

  // A loop of sources ends with the depth; a descriptor never is its own source.
  PairWith(chain[5], embEmissionType_other_emitter, chain[0]);
  EXPECT_GE(emb__estimate_emitter_particles(chain[0], 0), 1u);
  PairWith(chain[5], embEmissionType_other_emitter, chain[5]);
  EXPECT_EQ(emb__estimate_emitter_particles(chain[5], 0), 2u);

  // Continuous emitters multiply only with the spawn ratio; ribbon sources
  // only count with it, and without the life factor.
  emb_effect_descriptor *ribbon = NewRibbon(effect, "Ribbon");
  Constant(ribbon, embRibbonGraph_base_amount, 10.0f);
  // The ribbon counts like a continuous emitter: 10 + ceil(20 / 60) = 11.
  EXPECT_EQ(emb__estimate_emitter_particles(ribbon, 0), 11u);
  emb_effect_descriptor *on_ribbon = Emitter("OnRibbon");
  MakeSingle(on_ribbon, 3);
  PairWith(on_ribbon, embEmissionType_spawn_on_ribbon, ribbon);
  EXPECT_EQ(emb__estimate_emitter_particles(on_ribbon, 0), 3u);
  on_ribbon->emitter_flags |= embEmitterFlag_use_spawn_ratio;
  // The amount of 3 times the ribbon's 11 gives 33. With the life factor of 2 that emitter sources
  // get, it would be 66.
  EXPECT_EQ(emb__estimate_emitter_particles(on_ribbon, 0), 33u);
  PairWith(on_ribbon, embEmissionType_spawn_on_ribbon, chain[5]);
  EXPECT_EQ(emb__estimate_emitter_particles(on_ribbon, 0), 3u) << "Spawn on Ribbon needs a ribbon";

  emb_effect_descriptor *follower = Emitter("Follower");
  Constant(follower, embEmitterGraph_base_amount, 10.0f);
  PairWith(follower, embEmissionType_other_emitter, chain[5]);
  // Without the ratio flag the source is ignored: 10 + ceil(20 / 60) = 11. With the flag, the 2
  // particles of E5 double the rate to 20.
  EXPECT_EQ(emb__estimate_emitter_particles(follower, 0), 11u);
  follower->emitter_flags |= embEmitterFlag_use_spawn_ratio;
  EXPECT_EQ(emb__estimate_emitter_particles(follower, 0), 21u) << "rate 20: 20 + ceil(40 / 60)";
}

TEST_F(EstimatesTest, GpuCapacity) {
  emb_effect_descriptor *e = Emitter("E");
  Constant(e, embEmitterGraph_base_amount, 100.0f);
  EXPECT_EQ(emb_GetEmitterGPUCapacity(e), 0u) << "not a GPU emitter";
  e->emitter_flags |= embEmitterFlag_run_on_gpu;
  EXPECT_EQ(emb_GetEmitterGPUCapacity(e), 104u);
  effect->location_count = 3;
  // Each location needs its own particles: 104 x 3 = 312.
  EXPECT_EQ(emb_GetEmitterGPUCapacity(e), 312u);
  e->core.gpu_capacity = 500;
  // The explicit value stands for the whole effect and is not multiplied by the 3 locations, which
  // would give 1500.
  EXPECT_EQ(emb_GetEmitterGPUCapacity(e), 500u) << "an explicit capacity wins";
  emb_effect_descriptor *ribbon = NewRibbon(effect, "R");
  ribbon->emitter_flags |= embEmitterFlag_run_on_gpu;
  EXPECT_EQ(emb_GetEmitterGPUCapacity(ribbon), 0u);
  EXPECT_EQ(emb_GetEmitterGPUCapacity(nullptr), 0u);
  // The explicit capacity has to be cleared first, or it would hide the product. 104 x 2000000000
  // does not fit in 32 bits, so the result stops at the largest value instead of wrapping round to
  // a small one.
  e->core.gpu_capacity = 0;
  effect->location_count = 2000000000;
  EXPECT_EQ(emb_GetEmitterGPUCapacity(e), 0xFFFFFFFFu) << "saturates";
}

// ---------------------------------------------------------------------------
// Finiteness and lifetime

TEST_F(EstimatesTest, Finiteness) {
  emb_effect_descriptor *e = Emitter("E");
  EXPECT_FALSE(emb__is_finite_effect(effect)) << "a constant amount spawns for ever";
  EXPECT_FALSE(emb__is_finite_emitter(e));
  // What counts is where the amount ends: a last node of 0 makes the emitter finite. An effect is
  // finite only if every visible child is, so the E, S and P cases share one effect and each later
  // one relies on the earlier children being finite.
  SetNodes(&Graph(e, embEmitterGraph_base_amount), {{0, 10}, {1000, 0}});
  EXPECT_TRUE(emb__is_finite_effect(effect));
  EXPECT_TRUE(emb__is_finite_emitter(e));

  emb_effect_descriptor *s = Emitter("S");
  MakeSingle(s, 5, 0);
  EXPECT_FALSE(emb__is_finite_effect(effect)) << "a single shot without a limit";
  EXPECT_FALSE(emb__is_finite_emitter(s));
  s->property_flags |= embPropertyFlag_hidden;
  EXPECT_TRUE(emb__is_finite_effect(effect)) << "hidden children do not count";
  s->property_flags &= ~embPropertyFlag_hidden;
  ControlsOf(s).single_shot_limit = 2;
  EXPECT_TRUE(emb__is_finite_effect(effect));
  EXPECT_TRUE(emb__is_finite_emitter(s));

  // The follower keeps its constant default amount of 1, so by its amounts alone it would spawn
  // for ever. The effect rule passes over it, and it does not disturb the path cases below.
  emb_effect_descriptor *follower = Emitter("Follower");
  PairWith(follower, embEmissionType_other_emitter, e);
  EXPECT_TRUE(emb__is_finite_effect(effect)) << "emitters that spawn from others end with them";
  EXPECT_FALSE(emb__is_finite_emitter(follower)) << "the emitter rule looks at the amounts alone";

  // A Path emitter ends with its path cycles.
  emb_effect_descriptor *p = Emitter("P");
  emb_emitter_path *path = MakePathEmitter(p, 3, 0.0f);
  EXPECT_FALSE(emb__is_finite_effect(effect)) << "no lifetime and no ordered grid: the amounts decide";
  path->rotation_lifetime = 400.0f;
  EXPECT_TRUE(emb__is_finite_effect(effect));
  path->rotation_lifetime = 0.0f;
  // With no lifetime set, a path can still end if it spawns along the grid in order, since its
  // spawns can be counted. Random grid points have no such order, so the next flag takes that end
  // away.
  p->property_flags |= embPropertyFlag_spawn_on_grid;
  EXPECT_TRUE(emb__is_finite_effect(effect));
  p->property_flags |= embPropertyFlag_grid_spawn_random;
  EXPECT_FALSE(emb__is_finite_effect(effect));
  p->property_flags &= ~embPropertyFlag_grid_spawn_random;
  path->maximum_path_cycles = 0;
  EXPECT_FALSE(emb__is_finite_effect(effect)) << "unlimited cycles";
  path->maximum_path_cycles = 3;
  p->emitter_flags |= embEmitterFlag_use_path_as_trajectory;
  EXPECT_FALSE(emb__is_finite_effect(effect)) << "a trajectory path does not end spawning";
}

TEST_F(EstimatesTest, LifetimeOfContinuousSingleAndPathEmitters) {
  emb_effect_descriptor *e = Emitter("E");
  // A lifetime of 0 stands for "no end", not for an effect that is over at once.
  EXPECT_EQ(emb__get_effect_lifetime(effect, 10.0f), 0.0f) << "endless";
  SetNodes(&Graph(e, embEmitterGraph_base_amount), {{0, 100}, {1000, 0}});
  // The amount falls from 100 to 0 over 1000 ms. In steps of 10 ms the last one with an amount
  // above 0 is at 990, so the step size shows in the result.
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 1990.0f) << "last spawn at 990 plus a life of 1000";
  e->core.delay_spawning = 100.0f;
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 2090.0f);
  e->core.delay_spawning = 0.0f;
  // The parent's factor is still 1 at the last spawn at 990 and rises only after 2000, so the life
  // added stays 1000.
  SetNodes(&Graph(effect, embEffectGraph_global_life), {{0, 1}, {2000, 1}, {3000, 3}});
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 1990.0f);

  // Hidden children are left out, so from here S alone decides the lifetime. S is hidden in turn
  // before P is added.
  e->property_flags |= embPropertyFlag_hidden;
  emb_effect_descriptor *s = Emitter("S");
  MakeSingle(s, 4, 3);
  Constant(s, embEmitterGraph_base_life, 500.0f);
  s->core.delay_spawning = 100.0f;
  Global(embEffectGraph_global_life, 1.0f);
  // The limit of 3 shots gives 100 + 3 x 500 = 1600. The decay time of 200 is then added once, not
  // per shot.
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 1600.0f) << "3 shots of 500 after 100";
  ControlsOf(s).single_decay_amount = 2;
  ControlsOf(s).single_decay_time = 200.0f;
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 1800.0f) << "and the decay";
  s->property_flags |= embPropertyFlag_hidden;

  emb_effect_descriptor *p = Emitter("P");
  MakePathEmitter(p, 3, 400.0f);
  Constant(p, embEmitterGraph_base_amount, 10.0f);
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 100.0f), 2200.0f) << "paths end at 1200, plus a life";
  // A step of 0 would never move the time forward. It is raised to 1 ms, and the path's end at
  // 1200 does not depend on the step.
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 0.0f), 2200.0f) << "the step is at least 1 ms";
}

TEST_F(EstimatesTest, LifetimeOfLinkedEmitters) {
  emb_effect_descriptor *source = Emitter("Source");
  MakeSingle(source, 5, 1);
  Constant(source, embEmitterGraph_base_life, 2000.0f);
  // Second follows First, which follows Source; Second comes first, so it
  // settles only on the second pass.
  emb_effect_descriptor *second = Emitter("Second");
  emb_effect_descriptor *first = Emitter("First");
  for (emb_effect_descriptor *d : {first, second}) {
    Constant(d, embEmitterGraph_base_life, 500.0f);
    // Runs after the base life is written, so that it works from 500 and not from the default of
    // 1000.
    emb__update_emitter_max_life(d);
  }
  PairWith(first, embEmissionType_other_emitter, source);
  PairWith(second, embEmissionType_other_emitter, first);
  ASSERT_TRUE(emb__is_finite_effect(effect));
  // Each link adds its own life to the end of its source: Source ends at 2000, First at 2500,
  // Second at 3000.
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 3000.0f);

  // With no source, Second no longer extends the chain, and First decides with 2000 + 500 = 2500.
  PairWith(second, embEmissionType_other_emitter, nullptr);
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 2500.0f) << "the Other Emitter child ends 500 after";
  second->property_flags |= embPropertyFlag_single;
  ControlsOf(second).single_shot_limit = 1;
  ControlsOf(second).single_decay_amount = 1;
  ControlsOf(second).single_decay_time = 50.0f;
  PairWith(second, embEmissionType_other_emitter, first);
  // Paired again, Second ends at 2500 + 500 as before, and its decay time of 50 comes on top.
  EXPECT_FLOAT_EQ(emb__get_effect_lifetime(effect, 10.0f), 3050.0f) << "a single follower adds its decay";
}

TEST_F(EstimatesTest, PathEndTime) {
  emb_effect_descriptor *p = Emitter("P");
  emb_emitter_path *path = MakePathEmitter(p, 7, 100.0f);
  path->maximum_active_paths = 3;
  // Paths run 3, 2 and 2 cycles and start 0, 50 and 100 ms in.
  path->rotation_stagger = 50.0f;
  // The paths end at 0 + 300, 50 + 200 and 100 + 200 ms, and the latest end counts. With a stagger
  // of 200 the ends are 300, 400 and 600, so the last path decides.
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 300.0f);
  path->rotation_stagger = 200.0f;
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 600.0f);
  // Only as many paths start as there are cycles, although 3 may be active. The second starts at
  // 200 and ends at 300.
  path->maximum_path_cycles = 2;  // two paths of one cycle
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 300.0f);
  path->maximum_path_cycles = 0;
  // Unlimited cycles have no end time, which is reported as 0.
  EXPECT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 0.0f);
  path->maximum_active_paths = 0xFFFFFFFFu;
  path->maximum_path_cycles = 0xFFFFFFFFu;
  path->rotation_stagger = 1.0f;
  // Each path gets one cycle. The last of 4294967295 paths starts 4294967294 ms in and runs for
  // 100 ms.
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 100.0f + 4294967294.0f)
      << "many paths are not walked one by one";

  // Along the grid in order: counted spawns. 8 nodes give 5 segments; with 2
  // rows a cycle is 10 spawns; 100 per second is one spawn per 10 ms step.
  p->property_flags |= embPropertyFlag_spawn_on_grid;
  ControlsOf(p).grid_rows = 2.0f;
  path->maximum_active_paths = 1;
  path->maximum_path_cycles = 1;
  path->node_count = 8;
  Constant(p, embEmitterGraph_base_amount, 100.0f);
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, nullptr), 100.0f);
  // This points at the effect's own graph, so the Global calls below change what the function
  // reads. With null in its place the amount is not scaled, as in the call before.
  const emb_graph *global_amount = &Graph(effect, embEffectGraph_global_amount);
  Global(embEffectGraph_global_amount, 2.0f);
  // Two spawns per step reach the 10 of a cycle after 5 steps of 10 ms.
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, global_amount), 50.0f);
  // Two paths of one cycle each: each gets half of the spawns; the second
  // starts 100 ms late.
  Global(embEffectGraph_global_amount, 1.0f);
  path->maximum_active_paths = 2;
  path->maximum_path_cycles = 2;
  path->rotation_stagger = 100.0f;
  // Half the rate is one spawn per 20 ms, so a cycle of 10 takes 200 ms, and 100 + 200 = 300.
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 10.0f, 0.0f, global_amount), 300.0f);
  // Nothing spawns: counting stops before 600000 ms.
  Constant(p, embEmitterGraph_base_amount, 0.0f);
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 1000.0f, 0.0f, nullptr), 600000.0f);
  // The time moves in whole steps and does not pass the limit: 85714 x 7 = 599998, and one more
  // step would go beyond 600000.
  EXPECT_FLOAT_EQ(emb__get_path_emitter_end_time(p, path, 7.0f, 0.0f, nullptr), 599998.0f);
  EXPECT_EQ(emb__get_path_emitter_end_time(p, nullptr, 10.0f, 0.0f, nullptr), 0.0f);
}

TEST_F(EstimatesTest, MaxLoopLength) {
  emb_effect_descriptor *e = Emitter("E");
  emb_effect_descriptor *sub = NewSubEffect(effect, "Sub");
  emb_effect_descriptor *inner = NewEmitter(sub, "Inner");
  effect->core.loop_length = 500.0f;
  e->core.loop_length = 200.0f;
  inner->core.loop_length = 1500.0f;
  // The longest loop sits two levels down, inside the sub-effect, so the whole tree is searched.
  // Asked for E, the search goes down only and does not see the 500 of the parent.
  EXPECT_EQ(emb__get_max_loop_length(effect), 1500.0f);
  EXPECT_EQ(emb__get_max_loop_length(e), 200.0f);
  EXPECT_EQ(emb__get_max_loop_length(nullptr), 0.0f);
}

TEST_F(EstimatesTest, SpawningHasEnded) {
  emb_effect_descriptor *e = Emitter("E");
  emb_graph *base = &Graph(e, embEmitterGraph_base_amount);
  emb_graph *variation = &Graph(e, embEmitterGraph_variation_amount);
  // The base amount reaches 0 exactly at 1000, which makes 999 and 1000 the two sides of the limit
  // in the cases below.
  SetNodes(base, {{0, 10}, {1000, 0}});
  SetConstant(variation, 0.0f);

  struct Case {
    uint32_t state, flags, emission;
    float pending, interval, time;
    bool ended;
    const char *why;
  };
  // The rows marked as ended carry a pending spawn, a running interval or time 0 where possible,
  // to show that the state bits and the emission type override them. The rows at 5000 lie well
  // after both amounts have ended, so the single flag, the pending spawn or the interval alone
  // holds back the answer.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 1000, true, "both amounts ended at zero"},
      {0, 0, 0, 0, 0, 999, false, "the base amount has not ended yet"},
      {0x8, 0, 0, 5, 5, 0, true, "stopped"},
      {0x20000, 0, 0, 5, 5, 0, true, "stopped"},
      {0, 0, embEmissionType_other_emitter, 5, 5, 0, true, "spawns from another emitter"},
      {0, 0, embEmissionType_spawn_on_ribbon, 0, 0, 0, true, "spawns from a ribbon"},
      {0, embPropertyFlag_single, 0, 0, 0, 5000, false, "single shots never end here"},
      {0, 0, 0, 1, 0, 5000, false, "a spawn is pending"},
      {0, 0, 0, 0, 1, 5000, false, "the interval runs"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(emb__spawning_has_ended(c.state, c.flags, c.emission, c.pending, c.interval, c.time, base, variation),
              c.ended)
        << c.why;

  SetConstant(variation, 1.0f);
  EXPECT_FALSE(emb__spawning_has_ended(0, 0, 0, 0, 0, 5000, base, variation)) << "the variation has not";
  // No graph, or a graph without nodes, counts as ended at zero. So does a negative last value:
  // the amount only has to be 0 or less.
  EXPECT_TRUE(emb__graph_ended_at_zero(nullptr, 0.0f));
  emb_graph empty;
  emb__init_graph(&empty, emb_graph_node_bucket_size);
  EXPECT_TRUE(emb__graph_ended_at_zero(&empty, 0.0f));
  SetConstant(variation, -1.0f);
  EXPECT_TRUE(emb__graph_ended_at_zero(variation, 0.0f));
}

// ---------------------------------------------------------------------------
// Spawn services

TEST_F(EstimatesTest, EmissionPointCount) {
  emb_effect_descriptor *e = Emitter("E");
  // A reference to the emitter's own controls. The loop below rewrites them row by row and passes
  // them to the call.
  emb_spawn_controls &c = ControlsOf(e);
  c.grid_rows = 4.0f;
  c.grid_columns = 5.0f;
  c.grid_depth = 1.0f;
  // Eight of the nine points are set. The centre has set neighbours on all four sides and is not
  // an edge point, which leaves 7.
  const uint8_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0};
  c.spawn_map_hash = emb__add_spawn_map(library, mask, 3, 3);
  ASSERT_NE(c.spawn_map_hash, 0u);

  struct Case {
    uint32_t emission, property_flags, emitter_flags;
    float rows, expected;
  };
  // The filled area is 4 x 5 = 20 points; its rim alone is 2 x 4 + 2 x 3 = 14. A line reads the
  // columns, ellipse and disc the rows, a cylinder both. Icosphere counts follow 10 x 4^n + 2:
  // rows of 2.5 are cut to 2 and give 642, and 9 is held at the largest entry, 40962. Zero rows
  // still give one point. Point and path have no grid and return the 33 passed in.
  const Case cases[] = {
      {embEmissionType_area, embPropertyFlag_fill_area, 0, 4, 20},
      {embEmissionType_area, 0, embEmitterFlag_area_open_ends, 4, 14},
      {embEmissionType_area, 0, 0, 4, 26},
      {embEmissionType_line, 0, 0, 4, 5},
      {embEmissionType_ellipse, 0, 0, 4, 4},
      {embEmissionType_disc, 0, 0, 4, 4},
      {embEmissionType_cylinder, 0, 0, 4, 20},
      {embEmissionType_icosphere, 0, 0, 2.5f, 642},
      {embEmissionType_icosphere, 0, 0, 9, 40962},
      // The table the icosphere step walks: a negative setting is the largest,
      // a fraction below 1 the smallest.
      {embEmissionType_icosphere, 0, 0, -3, 40962},
      {embEmissionType_icosphere, 0, 0, 0.5f, 42},
      {embEmissionType_ellipse, 0, 0, 0, 1},
      // The map's edge points, or all of them with "fill_area".
      {embEmissionType_bitmap, 0, 0, 4, 7},
      {embEmissionType_bitmap, embPropertyFlag_fill_area, 0, 4, 8},
      {embEmissionType_point, 0, 0, 4, 33},
      {embEmissionType_path, 0, 0, 4, 33},
  };
  for (const Case &k : cases) {
    c.emission_type = k.emission;
    c.grid_rows = k.rows;
    // Both flag fields are assigned whole, so no flag of one row carries over into the next.
    e->property_flags = k.property_flags;
    e->emitter_flags = k.emitter_flags;
    EXPECT_FLOAT_EQ(emb__get_emission_point_count(library, e, &c, 33.0f), k.expected)
        << "emission " << k.emission << " rows " << k.rows;
  }
  c.emission_type = embEmissionType_bitmap;
  c.spawn_map_hash = 12345;
  // An unknown map gives 0, not the fallback of 33. The fallback is returned when there are no
  // controls at all.
  EXPECT_EQ(emb__get_emission_point_count(library, e, &c, 33.0f), 0.0f) << "a missing map has no points";
  EXPECT_EQ(emb__get_emission_point_count(library, e, nullptr, 33.0f), 33.0f);
}

TEST_F(EstimatesTest, EmitterUpdateRate) {
  emb_effect_descriptor *e = Emitter("E");
  EXPECT_EQ(emb__get_emitter_update_rate(e), 60.0f);
  effect->sizing_update_rate = 30.0f;
  EXPECT_EQ(emb__get_emitter_update_rate(e), 30.0f);
  // Only a rate above 0 on the effect is used. The context is set to 50, which differs from both
  // 60 and 30, so the result shows that the rate comes from there. A null descriptor has no effect
  // to ask and takes the context's rate too.
  effect->sizing_update_rate = -1.0f;
  emb__context->updates_per_second = 50.0f;
  EXPECT_EQ(emb__get_emitter_update_rate(e), 50.0f);
  EXPECT_EQ(emb__get_emitter_update_rate(nullptr), 50.0f);
}

}  // namespace
