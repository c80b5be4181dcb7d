// Effects and emitters through their lives on a stage: graph state per tick,
// transforms, looping and bookmarks, start delays, idling out and retiring,
// and the reservation of sprite slots in the instance buffer.
#include "runtime/stage/tick_fixture.h"

#include <bit>
#include <limits>
#include <string>

#include "context/jobs.h"
#include "stage/spawn/emission_internal.h"

namespace {

// Drives a stage with fixed ticks of 1/60 s (about 16.67 ms) and compares the state left behind
// with values worked out by hand or by calling the library's own sampling and rotation functions.
// A test typically builds a descriptor with the fixture's helpers, sets its graphs, adds it to the
// stage for a handle, and then updates the stage. Settings on the descriptor go in before the
// effect is added, while writes to the instance or its emitters come between the adding and the
// tick that reads them. Many expected numbers are rate times ticks, so 60 particles a second means
// one a tick, and changing the tick length would shift them.
constexpr double kTick = 1000.0 / 60.0;

// Compares the instance after each tick with the graphs sampled at the time it held before that
// tick, because a tick samples first and moves the clock on afterwards.
TEST_F(TickTest, EffectGraphsAreSampledAtTheTimeOfEachTick) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E");
  const uint32_t set = effect->core.graph_set_index;
  SetGraph(set, embEffectGraph_global_overall_scale, {{0.0f, 1.0f}, {1000.0f, 3.0f}});
  SetGraph(set, embEffectGraph_global_life, {{0.0f, 2.0f}, {500.0f, 0.5f}});
  Constant(set, embEffectGraph_global_stretch, 4.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // The multiplier belongs to the instance, not the descriptor, so it can be set only once the
  // effect exists; it is the factor 2 in the check of state[0].
  Instance(stage, handle).multipliers[0] = 2.0f;
  for (int t = 0; t < 20; ++t) {
    // Must be read before the update: afterwards the instance already holds the next tick's time,
    // and the samples would be compared one tick too late.
    const double time = Instance(stage, handle).time;
    emb_UpdateStage(stage, kTick);
    const emb_effect_instance &instance = Instance(stage, handle);
    EXPECT_FLOAT_EQ(instance.overall_scale,
                    emb__sample_graph(Graph(set, embEffectGraph_global_overall_scale), float(time), time / 1000.0));
    EXPECT_FLOAT_EQ(instance.state[0],
                    2.0f * emb__sample_graph(Graph(set, embEffectGraph_global_life), float(time), time / 1000.0));
    EXPECT_FLOAT_EQ(instance.stretch, 4.0f);
    EXPECT_DOUBLE_EQ(instance.time_s, time / 1000.0);
  }
  // The last of the 20 ticks samples at 19 x 16.67 = 316.7 ms, where a straight line from 1 to 3
  // over 1000 ms gives about 1.63. A scale frozen at its starting value of 1 would fail here.
  EXPECT_GT(Instance(stage, handle).overall_scale, 1.2f) << "the graph rises with time";
}

// Each graph-state slot of the effect takes its own graph at the effect's
// time, bit for bit, times its own multiplier, as do the noise, emitter
// sizes, scale and stretch; with a uniform size the height takes the width's
// graph and multiplier. A single node with an oscillator holds its value only
// at time 0.
TEST_F(TickTest, EachStateSlotTakesItsOwnGraph) {
  // The order is that of the instance's state and multipliers arrays: entry i names the graph
  // expected in state[i]. Slot 3 is the velocity, which the oscillator check below relies on.
  const uint32_t state_graphs[10] = {embEffectGraph_global_life,      embEffectGraph_global_width,
                                     embEffectGraph_global_height,    embEffectGraph_global_velocity,
                                     embEffectGraph_global_roll_spin, embEffectGraph_global_pitch_spin,
                                     embEffectGraph_global_yaw_spin,  embEffectGraph_global_intensity,
                                     embEffectGraph_global_splatter,  embEffectGraph_global_weight};
  // Comparing bit patterns is stricter than comparing floats: it tells -0.0 from 0.0 and allows no
  // rounding difference.
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (const bool uniform : {false, true}) {
    SCOPED_TRACE(uniform ? "uniform size" : "separate sizes");
    emb_stage *stage = Seeded();
    emb_effect_descriptor *effect = Still(uniform ? "Uniform" : "Separate");
    const uint32_t set = effect->core.graph_set_index;
    // Each graph gets a different constant, 1.5, 1.87, 2.24 and so on, so a slot that reads its
    // neighbour's graph gives a wrong value.
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(set, p, 1.5f + 0.37f * float(p));
    // Velocity alone oscillates, so that one slot depends on the time it is sampled at while the
    // other graphs stay constant.
    emb_graph *oscillating = Graph(set, embEffectGraph_global_velocity);
    oscillating->easing_type = embEasingType_linear;
    oscillating->flags |= embGraphFlag_oscillator;
    oscillating->oscillator_amplitude = 0.5f;
    oscillating->oscillator_frequency = 2.0f;
    if (uniform)
      effect->effect_flags |= embEffectFlag_global_uniform_size;
    else
      effect->effect_flags &= ~uint32_t(embEffectFlag_global_uniform_size);
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emb_effect_instance &instance = Instance(stage, handle);
    // The multipliers are distinct too, from 0.25 for slot 0 to 2.5 for slot 9, so a product with
    // the wrong multiplier shows up.
    for (uint32_t i = 0; i < 10; ++i) instance.multipliers[i] = 0.25f * float(i + 1);
    const auto at = [&](uint32_t position, double time) {
      return emb__sample_graph(Graph(set, position), float(time), time / 1000.0);
    };
    for (int t = 0; t < 4; ++t) {
      // A copy is needed because instance is a reference and the update changes its time.
      const double time = instance.time;
      emb_UpdateStage(stage, kTick);
      for (uint32_t i = 0; i < 10; ++i) {
        // With a uniform size, slot 2 is expected to use the width graph and multipliers[1], which
        // is 0.5, instead of the height graph and its own 0.75.
        const bool height_as_width = uniform && i == 2;
        const uint32_t position = height_as_width ? embEffectGraph_global_width : state_graphs[i];
        const float multiplier = instance.multipliers[height_as_width ? 1 : i];
        EXPECT_EQ(bits(instance.state[i]), bits(at(position, time) * multiplier)) << "slot " << i << ", tick " << t;
      }
      EXPECT_EQ(bits(instance.noise), bits(at(embEffectGraph_global_noise, time)));
      EXPECT_EQ(bits(instance.emitter_size[0]), bits(at(embEffectGraph_global_emitter_width, time)));
      EXPECT_EQ(bits(instance.emitter_size[1]), bits(at(embEffectGraph_global_emitter_height, time)));
      EXPECT_EQ(bits(instance.emitter_size[2]), bits(at(embEffectGraph_global_emitter_depth, time)));
      EXPECT_EQ(bits(instance.overall_scale), bits(at(embEffectGraph_global_overall_scale, time)));
      EXPECT_EQ(bits(instance.stretch), bits(at(embEffectGraph_global_stretch, time)));
      // The velocity graph's constant without the oscillator. Tick 0 must match it exactly, and
      // the ticks at 16.7, 33.3 and 50 ms must differ, which proves that the oscillator takes part
      // in the sampling.
      const float velocity = 1.5f + 0.37f * float(embEffectGraph_global_velocity);
      if (time == 0.0)
        EXPECT_EQ(bits(instance.state[3]), bits(velocity * instance.multipliers[3])) << "held at time 0";
      else
        EXPECT_NE(bits(instance.state[3]), bits(velocity * instance.multipliers[3])) << "oscillating, tick " << t;
    }
  }
}

// Follows one placement through the chain: the effect's graphs, host offset, scale and handle give
// its position and rotation, and the emitter is then placed relative to those.
TEST_F(TickTest, EffectAndEmitterTransforms) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E");
  effect->emitter_handle_x = 1.0f;
  Constant(effect->core.transform_graph_set_index, embTransformGraph_translate_x, 2.0f);
  // A quarter turn about y, in radians. It carries the emitter's x translation onto the z axis, so
  // a missing rotation cannot go unnoticed.
  Constant(effect->core.transform_graph_set_index, embTransformGraph_yaw, 1.5707964f);
  Constant(effect->core.graph_set_index, embEffectGraph_global_overall_scale, 2.0f);
  emb_effect_descriptor *emitter = effect->children[0];
  Constant(emitter->core.transform_graph_set_index, embTransformGraph_translate_x, 3.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  Instance(stage, handle).offset[1] = 5.0f;  // host position
  emb_UpdateStage(stage, kTick);
  const emb_effect_instance &instance = Instance(stage, handle);
  // local + host offset + scale x handle
  EXPECT_FLOAT_EQ(instance.position[0], 2.0f + 2.0f * 1.0f);
  EXPECT_FLOAT_EQ(instance.position[1], 5.0f);
  EXPECT_FLOAT_EQ(instance.euler[1], 1.5707964f);
  emb_quaternion q;
  // The angles go in with yaw in the middle, matching euler[1]. The instance stores its rotation
  // as w, x, y, z, so index 0 is compared with q.w and index 2 with q.y; both are about 0.707 for
  // a quarter turn.
  emb__euler_to_quaternion(&q, 0.0f, 1.5707964f, 0.0f);
  EXPECT_FLOAT_EQ(instance.rotation[0], q.w);
  EXPECT_FLOAT_EQ(instance.rotation[2], q.y);
  // The emitter sits at the effect's position plus its translation turned by
  // the effect's rotation.
  emb_vec3 turned;
  // The translation of 3 is turned but not multiplied by the effect's overall scale of 2, as the
  // length check of 3 below confirms.
  emb__rotate_by_quaternion(&turned, q, emb_vec3{3.0f, 0.0f, 0.0f});
  const emb_emitter_instance *e = Emitters(stage, handle)[0];
  EXPECT_NEAR(e->position[0], instance.position[0] + turned.x, 1e-5);
  EXPECT_NEAR(e->position[1], instance.position[1] + turned.y, 1e-5);
  EXPECT_NEAR(e->position[2], instance.position[2] + turned.z, 1e-5);
  EXPECT_NEAR(emb__length_vec3(turned), 3.0f, 1e-5);
  EXPECT_LT(std::fabs(turned.x), 1e-4f) << "a quarter turn moves x off its axis";
  // A new effect does not interpolate from where it was never drawn.
  EXPECT_EQ(e->previous_position[0], e->position[0]);

  // The standalone transform places points relative to the effect.
  float scale, position[3], rotation[4];
  // No turn of its own, so the resulting rotation must equal the effect's, and the scale returned
  // is the effect's overall scale.
  const float euler[3] = {0.0f, 0.0f, 0.0f}, point[3] = {1.0f, 0.0f, 0.0f}, offset[3] = {1.0f, 0.0f, 0.0f};
  emb__transform_effect(euler, &scale, position, point, offset, rotation, &instance);
  EXPECT_FLOAT_EQ(scale, 2.0f);
  // Dividing turned by 3 gives the unit x axis after the effect's rotation, and the factor 2 is
  // the overall scale. A yaw leaves y alone, so the expected height stays at the effect's 5.
  EXPECT_NEAR(position[1], instance.position[1] + 2.0f * turned.y / 3.0f, 1e-5);
  EXPECT_FLOAT_EQ(rotation[0], instance.rotation[0]);
}

// The emitter's world rotation and position are the full products of its own
// turn and the effect's rotation, bit for bit, also where a turn by nothing
// or a translation by nothing could pass values through: signed zeros,
// denormals (flushed in the tick), infinities and NaN among the effect's
// rotation and the emitter's offset, with and without a turn of its own.
TEST_F(TickTest, EmitterTransformsKeepTheBitsOfTheFullProducts) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Rows are w, x, y, z. They include the identity, the same with a negative zero and with a
  // denormal, a half turn about z with w = -0.0, a quarter yaw, a turn that mixes all axes, and
  // rows with infinity, NaN or a denormal w.
  const float rotations[][4] = {
      {1.0f, 0.0f, 0.0f, 0.0f},
      {1.0f, -0.0f, 0.0f, 0.0f},
      {1.0f, 0.0f, 1e-40f, 0.0f},
      {-0.0f, 0.0f, 0.0f, 1.0f},
      {0.70710677f, 0.0f, 0.70710677f, 0.0f},
      {0.5f, -0.5f, 0.5f, -0.5f},
      {1.0f, 0.0f, 0.0f, kInf},
      {1.0f, kNaN, 0.0f, 0.0f},
      {1e-40f, 1.0f, 0.0f, 0.0f},
  };
  const float offsets[][3] = {{0.0f, 0.0f, 0.0f},   {-0.0f, 0.0f, 0.0f}, {1.0f, -2.0f, 3.5f},
                              {0.0f, 1e-40f, 0.0f}, {kInf, 0.0f, 0.0f},  {0.0f, 0.0f, kNaN}};
  // The first row gives the emitter no turn of its own, where skipping the product would be
  // tempting; the second forces a real one. Together the tables make 2 x 9 x 6 = 108 cases.
  const float own_angles[][3] = {{0.0f, 0.0f, 0.0f}, {0.25f, 0.0f, -0.5f}};
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E");
  for (const auto &angles : own_angles)
    for (const auto &rotation : rotations)
      for (const auto &offset : offsets) {
        // Each case adds a fresh effect, so no position or rotation from an earlier combination
        // can leak into the comparison.
        const uint32_t handle = emb__add_effect_to_stage(stage, effect);
        ASSERT_NE(handle, EMB_NO_INDEX);
        emb_effect_instance &instance = Instance(stage, handle);
        // The flag makes the tick use the rotation written here; the expected values below are
        // built from that same row of the table.
        instance.flags |= embEffectState_keep_rotation;
        memcpy(instance.rotation, rotation, sizeof instance.rotation);
        instance.offset[0] = -0.0f;  // the sum with the turned offset keeps its own rounding
        emb_emitter_instance *e = Emitters(stage, handle)[0];
        memcpy(e->local_offset, offset, sizeof e->local_offset);
        memcpy(e->base_angles, angles, sizeof e->base_angles);
        emb_UpdateStage(stage, kTick);
        ASSERT_TRUE(Live(stage, handle));

        // The tick computes with denormals flushed, and so does the check.
        const emb_mxcsr_guard denormals;
        // The guard lives to the end of the loop body, so the sums inside the position checks are
        // also computed in that mode.
        emb_quaternion own, world;
        // Adding 0.0f is not a no-op: it turns -0.0 into +0.0. Dropping it here or in the offset
        // below could change the sign of a zero in the expected bits.
        emb__euler_to_quaternion(&own, 0.0f + angles[0], 0.0f + angles[1], 0.0f + angles[2]);
        // The order of the factors matters, since quaternion products do not commute: the
        // emitter's own turn comes first and the effect's rotation second.
        QuaternionMultiply(own, &world, emb_quaternion{rotation[0], rotation[1], rotation[2], rotation[3]});
        emb_vec3 turned;
        emb__rotate_by_quaternion(&turned, emb_quaternion{rotation[0], rotation[1], rotation[2], rotation[3]},
                                  emb_vec3{0.0f + offset[0], 0.0f + offset[1], 0.0f + offset[2]});
        // std::to_string prints six decimals, so a denormal such as 1e-40 appears as 0.000000 in a
        // failure message.
        const std::string where = "rotation (" + std::to_string(rotation[0]) + ", " + std::to_string(rotation[1]) +
                                  ", " + std::to_string(rotation[2]) + ", " + std::to_string(rotation[3]) +
                                  "), offset (" + std::to_string(offset[0]) + ", " + std::to_string(offset[1]) + ", " +
                                  std::to_string(offset[2]) + "), own turn " + std::to_string(angles[0]);
        // NaN never equals itself as a float, so the cases with NaN or infinity can be checked
        // only through their bits.
        EXPECT_EQ(bits(e->rotation[0]), bits(world.w)) << where;
        EXPECT_EQ(bits(e->rotation[1]), bits(world.x)) << where;
        EXPECT_EQ(bits(e->rotation[2]), bits(world.y)) << where;
        EXPECT_EQ(bits(e->rotation[3]), bits(world.z)) << where;
        EXPECT_EQ(bits(e->position[0]), bits(instance.position[0] + turned.x)) << where;
        EXPECT_EQ(bits(e->position[1]), bits(instance.position[1] + turned.y)) << where;
        EXPECT_EQ(bits(e->position[2]), bits(instance.position[2] + turned.z)) << where;
      }
}

// Runs 70 ticks, about 1166.7 ms, over a 1000 ms loop, so there is one wrap and the first bookmark
// is passed twice.
TEST_F(TickTest, LoopingWrapsTimeAndRestartsBookmarks) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E");
  effect->core.loop_length = 1000.0f;
  effect->bookmarks[0].time = 100.0f;
  effect->bookmarks[1].time = 500.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const emb_effect_instance &instance = Instance(stage, handle);
  int wrapped_at = -1;
  for (int t = 1; t <= 70; ++t) {
    // The wrap is recognised by the time going backwards, so the value before the tick has to be
    // kept.
    const double before = instance.time;
    emb_UpdateStage(stage, kTick);
    if (instance.time < before) {
      EXPECT_EQ(wrapped_at, -1) << "one wrap in 70 ticks";
      wrapped_at = t;
      // Just after the wrap the time is about 16.7 ms, short of the first bookmark at 100 ms, so
      // no bit can be set again yet.
      EXPECT_EQ(instance.bookmark_bits, 0u) << "a new loop clears the bookmarks";
    }
    if (t == 7) {
      EXPECT_EQ(instance.bookmark_bits, 1u);  // 116.7 ms
    }
    if (t == 30) {
      EXPECT_EQ(instance.bookmark_bits, 3u);  // 500 ms
    }
  }
  EXPECT_EQ(wrapped_at, 61) << "the tick where time exceeds 1000 wraps";
  // Wrapping subtracts the loop length and keeps the remainder: 1166.7 - 1000 = 166.7 ms.
  // Resetting to 0 would lose 16.7 ms in each loop. The age is not wrapped and stays at 1166.7 ms.
  EXPECT_NEAR(instance.time, 70 * kTick - 1000.0, 1e-6);
  EXPECT_NEAR(instance.age, 70 * kTick, 1e-6);
  // 166.7 ms is past the bookmark at 100 ms but not the one at 500 ms, so bit 0 alone is set.
  EXPECT_EQ(instance.bookmark_bits, 1u) << "passed again in the new loop";
}

// The age includes the 200 ms of warm-up, so comparing it directly would trigger the bookmark at
// 100 ms on the very first tick.
TEST_F(TickTest, WithoutLoopBookmarksCompareTheAgeLessThePreSimulation) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("E");
  effect->warmup_time = 200.0f;
  effect->bookmarks[0].time = 100.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_UpdateStage(stage, kTick);  // warm-up to 200 ms, then one tick: 216.7 - 200 < 100
  EXPECT_EQ(Instance(stage, handle).bookmark_bits, 0u);
  for (int t = 0; t < 6; ++t) emb_UpdateStage(stage, kTick);  // 316.7 - 200 >= 100
  EXPECT_EQ(Instance(stage, handle).bookmark_bits, 1u);
  EXPECT_DOUBLE_EQ(Instance(stage, handle).time, Instance(stage, handle).age) << "no loop, no wrap";
}

// Two emitters with a spawn rate of 0 give the effect nothing to do, and each tick then shows one
// stage of its retirement: running, finished, gone.
TEST_F(TickTest, AnIdleEffectFinishesStaysOneMoreTickThenGoesStale) {
  emb_stage *stage = Seeded();
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("Idle", 2, 0.0f));
  ASSERT_NE(handle, EMB_NO_INDEX);
  // Taken after the effect was added, so the later difference counts just the two emitters this
  // effect hands back.
  const uint32_t free_emitters = stage->free_emitters.size;
  emb_UpdateStage(stage, kTick);  // its first tick: nothing to judge by yet
  EXPECT_TRUE(Live(stage, handle));
  EXPECT_EQ(Instance(stage, handle).flags & embEffectState_finished, 0u);
  emb_UpdateStage(stage, kTick);  // no emitter active or waiting: finished now
  EXPECT_TRUE(Live(stage, handle));
  EXPECT_NE(Instance(stage, handle).flags & embEffectState_finished, 0u);
  // There are two effect lists, and effect_list selects the current one, so the index has to be
  // read again after each update.
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 1u) << "kept for one more tick";
  EXPECT_EQ(stage->free_emitters.size, free_emitters + 2) << "its emitters are released at once";
  emb_UpdateStage(stage, kTick);
  EXPECT_FALSE(Live(stage, handle));
  // The instance is still read through its old handle after retirement; this works because the
  // slot has not been taken again yet.
  EXPECT_FLOAT_EQ(Instance(stage, handle).idle_allowance, 1.0f);
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 0u);
  EXPECT_EQ(stage->free_effects.size, 1u);
  // The slot is taken again by the next effect, with a new handle.
  const uint32_t again = emb__add_effect_to_stage(stage, Still("Next"));
  // The low 16 bits of a handle are the slot. They match because the freed slot is reused, while
  // the whole handle differs, so the old handle cannot be mistaken for the new effect.
  EXPECT_EQ(again & 0xFFFF, handle & 0xFFFF);
  EXPECT_NE(again, handle);
}

// 89 ticks end at about 1483 ms, just inside the delay of 1500 ms, and the next three reach about
// 1533 ms. At 60 particles a second one is due each tick, so some must exist by then.
TEST_F(TickTest, AStartDelayKeepsTheEffectAlive) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Late", 1, 60.0f);
  effect->children[0]->core.delay_spawning = 1500.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // 1500 ms of waiting is more than the 1000 ms of idling an effect is allowed.
  for (int t = 0; t < 89; ++t) {
    emb_UpdateStage(stage, kTick);
    ASSERT_TRUE(Live(stage, handle)) << t;
    ASSERT_EQ(Particles(stage, handle), 0u) << t;
  }
  // Waiting is not counted as idling at all: the idle time is still exactly 0 after nearly 1.5 s
  // without particles.
  EXPECT_EQ(Instance(stage, handle).idle_time, 0.0f);
  for (int t = 0; t < 3; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_GT(Particles(stage, handle), 0u) << "spawns once the delay has passed";
}

TEST_F(TickTest, AnEffectAtUserLocationsDoesNotIdleOut) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Fleet", 1, 60.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // 120 ticks are 2000 ms, twice the idling allowed to an ordinary effect, and no spawn location
  // is supplied in that time.
  for (int t = 0; t < 120; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_TRUE(Live(stage, handle));
  EXPECT_EQ(Particles(stage, handle), 0u) << "no location, no particles";
}

// Sprites are laid out layer by layer, and within a layer effect by effect in the order they were
// added. After three ticks layer 0 holds A's 3 and B's 6, and layer 2 holds A's other 3.
TEST_F(TickTest, SpritesAreReservedPerLayerInEffectOrder) {
  emb_stage *stage = Seeded(64);
  emb_effect_descriptor *a = Still("A", 2, 60.0f);
  ControlsOf(a->children[1]).layer = 2;
  const uint32_t first = emb__add_effect_to_stage(stage, a);
  const uint32_t second = emb__add_effect_to_stage(stage, Still("B", 1, 120.0f));
  ASSERT_NE(second, EMB_NO_INDEX);
  for (int t = 0; t < 3; ++t) emb_UpdateStage(stage, kTick);
  // A: 3 + 3 particles (layers 0 and 2), B: 6 (layer 0).
  EXPECT_EQ(stage->layer_counts[0], 9u);
  EXPECT_EQ(stage->layer_counts[2], 3u);
  EXPECT_EQ(stage->instances[0].size, 12u);
  EXPECT_EQ(stage->sprite_count, 12u);
  // Layer 2 begins after the 9 sprites of layer 0, since layer 1 has none.
  EXPECT_EQ(stage->layer_first[2], 9u);
  EXPECT_EQ(Instance(stage, first).layer_sprites[0], 3u);
  EXPECT_EQ(Instance(stage, second).layer_starts[0], 3u) << "B starts after A in layer 0";
  EXPECT_EQ(Instance(stage, second).sprites, 6u);
  // An emitter's first sprite counts from its effect's start in the layer. B's single emitter
  // therefore has 0 although B itself starts at 3.
  EXPECT_EQ(Emitters(stage, second)[0]->first_sprite, 0u);
  EXPECT_EQ(Emitters(stage, first)[1]->reserved_sprites, 3u);
}

// A stage without growth spawns only what fits; the sprites of particles that
// do not fit are never reserved past the buffer's capacity.
TEST_F(TickTest, WithoutGrowthANearlyFullLayerSpawnsOnlyWhatFits) {
  emb_stage *stage = Seeded(5000, false, true);
  const uint32_t handle = emb__add_effect_to_stage(stage, Still("E", 1, 6000.0f));  // 100 a tick
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_buffer &output = stage->instances[0];
  // The stage is asked for 5000 and ends up with 5004. The cases depend on this number, hence the
  // assertion at the start of each.
  const uint32_t capacity = 5004;
  struct Case {
    uint32_t used, live, spawned, reserved;
  };
  // The room is 5004 less the sprites in use, and live particles claim it before new ones. For
  // 4900 used the room is 104; 20 live leave 84 for the 100 due, so 104 are reserved. For 4990 the
  // room is 14, less than the 20 live, so nothing spawns and 14 are reserved.
  const Case cases[] = {
      {4990, 20, 0, 14},  // the live particles alone do not fit
      {4000, 20, 100, 120},
      {4900, 20, 84, 104},  // the spawn is cut to the room left
      {0, 0, 100, 100},
  };
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  for (const Case &c : cases) {
    ASSERT_EQ(output.capacity, capacity);
    // Writes the live count and buffer fill directly instead of running the stage until it gets
    // there, so each case starts from an exact state.
    Bank(stage, emitter).count = c.live;
    output.size = c.used;
    // Clears the fraction carried over from the previous case, so that exactly 6000 / 60 = 100
    // particles are due.
    emitter->accumulator = 0.0;
    emb_spawn_work work = {};
    work.stage = stage;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    // The emitter update is called without a stage tick around it, so the tick's length in
    // milliseconds and seconds and the warming flag have to be set by hand first.
    stage->flags &= ~uint32_t(embStageFlag_warming);
    stage->tick_ms = 1000.0 / 60.0;
    stage->tick_seconds = stage->tick_ms / 1000.0;
    emitter->age = 100.0;
    emb__update_emitter(&stage->queue, &work);
    EXPECT_EQ(work.spawned, c.spawned) << c.used;
    EXPECT_EQ(output.size, c.used + c.reserved) << c.used;
    EXPECT_LE(output.size, output.capacity);
    EXPECT_EQ(emitter->count, c.live + c.spawned);
    EXPECT_EQ(emitter->reserved_sprites, c.reserved);
    // The update queues its spawn work here and this test does not run it; left in place, the
    // entries would pile up from case to case.
    stage->spawns_to_post.clear();
  }
  // The counts were made up and match no real particles, so both are put back to empty before the
  // test ends.
  Bank(stage, emitter).count = 0;
  output.size = 0;
}

}  // namespace

namespace {

// At 120 a second each emitter spawns two a tick, so three ticks leave 6 entries in each of the
// two layers used, 0 and 3, and none in layer 1.
TEST_F(TickTest, SortedEffectsReserveADepthEntryPerNewParticle) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Sorted", 2, 120.0f);
  effect->effect_flags |= embEffectFlag_draw_order_by_depth;
  ControlsOf(effect->children[1]).layer = 3;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  for (int t = 0; t < 3; ++t) emb_UpdateStage(stage, kTick);
  const emb_effect_instance &instance = Instance(stage, handle);
  // Each layer has two depth lists, and the low bit of depth_current tells which one holds the
  // current entries.
  EXPECT_EQ(instance.depth_lists[0][instance.depth_current[0] & 1].size, 6u);
  EXPECT_EQ(instance.depth_lists[3][instance.depth_current[3] & 1].size, 6u);
  EXPECT_EQ(instance.depth_lists[1][instance.depth_current[1] & 1].size, 0u);
  EXPECT_EQ(instance.depth_sizes[0], 4u) << "the size at the start of the last tick";

  // An unsorted effect keeps no depth entries.
  const uint32_t plain = emb__add_effect_to_stage(stage, Still("Plain", 1, 120.0f));
  emb_UpdateStage(stage, kTick);
  // Adding both lists together makes the check independent of which one is current.
  EXPECT_EQ(Instance(stage, plain).depth_lists[0][0].size + Instance(stage, plain).depth_lists[0][1].size, 0u);
}

// Uses the same three ticks as for an idle sprite effect: nothing to judge at first, finished on
// the second, stale on the third. The ribbon emitter must leave both the stage's slots and its
// bucket by then.
TEST_F(TickTest, AFinishedEffectGivesBackItsRibbonEmitters) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Trail", 1, 0.0f);
  emb_effect_descriptor *ribbon = Ribbon(effect, "Ribbon");
  // A ribbon emitter that starts nothing either, so that the effect idles out.
  Constant(ribbon->core.graph_set_index, embRibbonGraph_base_amount, 0.0f);
  Constant(ribbon->core.graph_set_index, embRibbonGraph_variation_amount, 0.0f);
  ribbon->property_flags &= ~uint32_t(embPropertyFlag_single);
  ribbon->core.loop_length = 0.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_EQ(stage->ribbon_emitters.size, 1u);
  emb_UpdateStage(stage, kTick);
  emb_ribbon_bucket &bucket = stage->ribbon_buckets.values[0];
  EXPECT_EQ(bucket.emitters[stage->effect_list].size, 1u) << "members carry over from tick to tick";
  for (int t = 0; t < 2; ++t) emb_UpdateStage(stage, kTick);
  EXPECT_FALSE(Live(stage, handle));
  EXPECT_EQ(stage->free_ribbon_emitters.size, 1u);
  // A bucket keeps two member lists, so both are checked: an entry left in either would still name
  // the freed emitter.
  EXPECT_EQ(bucket.emitters[0].size + bucket.emitters[1].size, 0u);
  // The slot serves the next effect.
  emb_effect_descriptor *next = Still("Next", 0);
  Ribbon(next, "Ribbon");
  EXPECT_NE(emb__add_effect_to_stage(stage, next), EMB_NO_INDEX);
  // The count stays at 1 because the new ribbon emitter takes the freed slot instead of
  // lengthening the array.
  EXPECT_EQ(stage->ribbon_emitters.size, 1u);
}

// With the camera at z = 10, the effect at the origin is 10 away, and the one moved 30 along x is
// sqrt(900 + 100), about 31.6, away.
TEST_F(TickTest, DistanceOrderMeasuresEachEffectFromTheCamera) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 1);
  emb_stage *stage = MakeStage(info);
  stage->camera_position[2] = 10.0f;
  const uint32_t near = emb__add_effect_to_stage(stage, Still("Near"));
  const uint32_t far = emb__add_effect_to_stage(stage, Still("Far"));
  Instance(stage, far).offset[0] = 30.0f;
  emb_UpdateStage(stage, kTick);
  const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  ASSERT_EQ(list.size, 2u);
  for (const emb_effect_entry &entry : list) {
    // Entries are matched by slot, the low 16 bits of the handle, so the check does not depend on
    // their order. The tolerance is relative, 0.2 percent of the expected distance.
    const float expected = entry.slot == (near & 0xFFFF) ? 10.0f : std::sqrt(900.0f + 100.0f);
    EXPECT_NEAR(entry.distance, expected, expected * 2e-3f) << entry.slot;
  }
}

}  // namespace

namespace {

// A GPU emitter keeps its own clock, retires its batches on it, reserves no
// sprites and spawns no more than its ring has room for.
TEST_F(TickTest, GpuEmittersRunOnTheirRingsClock) {
  // Starts with 40 of 64 ring slots taken and a batch of 30 due at 10 ms, then runs two ticks, one
  // on each side of that moment.
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.gpu_particle_capacity = 64;
  emb_stage *stage = MakeStage(info);
  emb_effect_descriptor *effect = Still("Gpu", 1, 6000.0f);  // 100 a tick
  effect->children[0]->emitter_flags |= embEmitterFlag_run_on_gpu;
  effect->children[0]->core.gpu_capacity = 64;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
  emb_gpu_emitter &gpu = stage->gpu_emitters[emitter->gpu_record];
  ASSERT_EQ(gpu.ring_slots, 64u);
  // Sets the ring's fill by hand without real particles; the batch of 30 below covers part of
  // these 40, and the other 10 have no retirement queued.
  gpu.live = 40;
  ASSERT_TRUE(emb__put_retire_batch(&gpu.retire_ring, 0.0, 10.0f, 10.0f, 30));
  // Overwrites the time stored with the batch, so that it falls exactly between the clock's 0 on
  // the first tick and 16.7 ms on the second.
  gpu.retire_ring.batches.data[gpu.retire_ring.start].retire_time = 10.0;

  emb_UpdateStage(stage, kTick);
  EXPECT_DOUBLE_EQ(gpu.clock, kTick);
  EXPECT_EQ(gpu.retired_total, 0u) << "its batch retires at 10 ms on its clock, not yet reached at 0";
  EXPECT_EQ(gpu.spawned_total, 24u) << "the ring had room for 64 - 40";
  EXPECT_EQ(gpu.live, 64u);
  EXPECT_EQ(Bank(stage, emitter).count, 0u) << "the tick's GPU records take the new particles out of the bank";
  EXPECT_EQ(stage->instances[0].size, 0u) << "GPU emitters reserve no sprites";
  EXPECT_EQ(gpu.flags & embGpuEmitterFlag_updated, 0u) << "the tick's GPU records took the update";
  EXPECT_TRUE(stage->control_list.empty() || stage->control_list[0] != uint32_t(emitter - stage->emitters.data));

  emb_UpdateStage(stage, kTick);
  // Retiring comes before spawning within a tick: 64 - 30 = 34 live remain, which frees 30 slots,
  // and 24 + 30 gives the 54 spawned in total. In the other order the full ring would have no
  // room.
  EXPECT_EQ(gpu.retired_total, 30u) << "retired at the clock's 16.7 ms";
  EXPECT_EQ(gpu.spawned_total, 54u) << "64 - 34 live leaves room for 30";
  EXPECT_EQ(gpu.live, 64u);
  // 100 particles are due each tick, but the ring had room for 24 and then 30; the excess is
  // counted as dropped.
  EXPECT_GT(gpu.dropped, 0u);
}

}  // namespace

// The descriptor's angle offsets are the particles' initial angles: they turn
// each particle, never the emitter and so never the emission direction. The
// library default of the roll offset (6.2831898, a hair over a full turn) and
// an offset of 1.0 both leave an upward emitter emitting straight up.
TEST_F(TickTest, AngleOffsetsTurnTheParticlesNotTheEmitter) {
  // Checks both sides of the rule for each roll: the emitter's rotation stays the identity and its
  // particle still goes up, while the offset arrives in the particle's roll stream.
  for (const float roll : {1.0f, 6.2831898f}) {
    emb_stage *stage = Seeded();
    emb_effect_descriptor *effect = Still("Up", 1, 60.0f);
    emb_effect_descriptor *e = effect->children[0];
    // With range, pitch and yaw at zero the emission has no spread or tilt of its own, so any
    // deviation from straight up would have to come from the angle offsets.
    Constant(e->core.graph_set_index, embEmitterGraph_property_emission_range, 0.0f);
    Constant(e->core.graph_set_index, embEmitterGraph_property_emission_pitch, 0.0f);
    Constant(e->core.graph_set_index, embEmitterGraph_property_emission_yaw, 0.0f);
    e->angle_offset = roll;
    e->angle_offset_pitch = 0.5f;
    e->angle_offset_yaw = 0.25f;
    library->emitter_properties[e->core.properties_index].angle_setting = 0x4;  // roll = the offset itself
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emb_UpdateStage(stage, kTick);
    emb_emitter_instance *emitter = Emitters(stage, handle)[0];
    EXPECT_FLOAT_EQ(emitter->rotation[0], 1.0f) << "roll " << roll;
    EXPECT_FLOAT_EQ(emitter->rotation[1], 0.0f);
    EXPECT_FLOAT_EQ(emitter->rotation[2], 0.0f);
    EXPECT_FLOAT_EQ(emitter->rotation[3], 0.0f);
    emb_soa_buffer &bank = Bank(stage, emitter);
    ASSERT_GE(bank.count, 1u);
    const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
    // The bank's particles begin at its start index, which need not be 0, so the streams are read
    // from there.
    const uint32_t first = bank.start;
    // The packed emission direction of the first particle: up, with its x
    // and z fields exactly at their zero (511); a tilt of a few micro-radians
    // already moves z to 510.
    const uint32_t packed = static_cast<const uint32_t *>(streams->stream[embParticleStream_direction])[first];
    EXPECT_EQ((packed >> 20) & 0x3FF, 511u) << "roll " << roll;
    EXPECT_EQ(packed & 0x3FF, 511u) << "roll " << roll;
    // The y field has 10 bits and a maximum of 1023, so 1020 accepts a few steps of rounding below
    // straight up.
    EXPECT_GE((packed >> 10) & 0x3FF, 1020u) << "roll " << roll;
    EXPECT_FLOAT_EQ(static_cast<const float *>(streams->stream[embParticleStream_roll])[first], roll)
        << "the particle starts turned by the offset";
  }
}
