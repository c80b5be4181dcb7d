// Force insights: the vortex fluctuation lobes and the blur warning, the
// shockwave step warning at the update period, attract direction, and which
// forces are counted as active.
#include "editor/insights/insights_fixture.h"

using namespace emb_editor;

namespace {

class ForceInsightsTest : public InsightsTest {
 protected:
  // Builds a vortex without an emitter. The defaults are applied to a zeroed force first and the
  // fields the test depends on are written afterwards; in the other order the defaults could
  // overwrite them. The axis points along y, and lobes and speed are left to the caller.
  emb_force Vortex(uint32_t lobes, float speed) {
    emb_force f = {};
    emb__apply_force_defaults(&f, embForceKind_vortex);
    f.kind = embForceKind_vortex;
    f.flags = embForceFlag_enabled;
    f.axis[1] = 1;
    f.radius = 1;
    f.fluctuation = 0.5f;
    f.lobes = lobes;
    f.fluctuation_speed = speed;
    return f;
  }
};

TEST_F(ForceInsightsTest, VortexLobesAndBlurWarning) {
  // The lobe count is held to 1 through 8 and the finer patterns have one and two lobes more: 0
  // reads as 1 with 2 and 3, and 12 reads as 8 with 9 and 10. The last two cases both end at 8
  // lobes, so only the speed, 2 against 10, decides about the blur warning.
  struct Case {
    uint32_t lobes;
    float speed;
    const char *layers;
    bool blurs;
  } cases[] = {
      {0, 2, "in [1 lobes](emitter_forces:0:force_vortex_fluctuation_lobes) layered with finer patterns of 2 and 3",
       false},
      {12, 2, "in [8 lobes](emitter_forces:0:force_vortex_fluctuation_lobes) layered with finer patterns of 9 and 10",
       false},
      {8, 10, "in [8 lobes](emitter_forces:0:force_vortex_fluctuation_lobes) layered with finer patterns of 9 and 10",
       true},
  };
  for (const Case &c : cases) {
    emb_stream *out = NewStream();
    // The 0 is the force's index and ends up in the links as "emitter_forces:0:". The last
    // argument is the update period in milliseconds at 60 updates per second, which the blur
    // warning depends on.
    AppendVortexInsights(out, Vortex(c.lobes, c.speed), 0, "units", 1000.0f / 60.0f);
    std::string text = Text(out);
    EXPECT_NE(text.find(c.layers), std::string::npos) << text;
    EXPECT_EQ(text.find("mostly blurs into an even spin") != std::string::npos, c.blurs) << c.lobes << " " << c.speed;
  }
}

TEST_F(ForceInsightsTest, ForceListCountsOnlyWorkingForces) {
  emb_effect_descriptor *effect = AddEffect("Fx");
  emb_effect_descriptor *e = AddEmitter(effect, "E");
  // Four forces are added in a fixed order because the links carry the index: wind is 0, the
  // attracts are 1 and 2, and the shockwave is 3. Forces that do nothing still take up an index.
  uint32_t muted = AddForce(e, embForceKind_wind);
  Props(e)->forces[muted].flags = 0;
  uint32_t attract = AddForce(e, embForceKind_attract);
  // The sign of the strength goes into the wording: -3 is printed as 3.00 with "towards".
  Props(e)->forces[attract].strength = -3;
  Props(e)->forces[attract].radius = 1;
  uint32_t still = AddForce(e, embForceKind_attract);
  Props(e)->forces[still].radius = 0;
  uint32_t shock = AddForce(e, embForceKind_shockwave);
  // At 60 updates per second a front of speed 10 moves 10 / 60 = 0.17 units per step. That is more
  // than the thickness of 0.1, so the front can step over a particle, and the warning names 0.17
  // as the value to exceed.
  Props(e)->forces[shock].speed = 10;
  Props(e)->forces[shock].thickness = 0.1f;
  std::string text = Build(e);
  EXPECT_NE(text.find("  * **Wind** is muted"), std::string::npos);
  EXPECT_NE(text.find("  * **Attract** [pulls particles](emitter_forces:1:force_strength) at 3.00 units per second "
                      "towards [0.00, 0.00, 0.00](emitter_forces:1:force_origin)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  * **Attract** has a [radius](emitter_forces:2:force_radius) of 0"), std::string::npos);
  EXPECT_NE(text.find("Raise the [thickness](emitter_forces:3:force_shockwave_thickness) above 0.17"),
            std::string::npos);
  // Of the four forces, the muted wind and the attract with radius 0 get their own lines but are
  // left out of the count, which leaves the working attract and the shockwave.
  EXPECT_NE(text.find("  * The 2 active forces are added together"), std::string::npos);
  // At 240 updates per second the front moves 0.04 a step, inside the pulse.
  context.update_period_ms = 1000.0f / 240.0f;
  EXPECT_EQ(Build(e).find("Raise the [thickness]"), std::string::npos);
}

TEST_F(ForceInsightsTest, NoiseSubsectionFollowsAlgorithmAndTraversal) {
  emb_effect_descriptor *effect = AddEffect("Fx");
  emb_effect_descriptor *e = AddEmitter(effect, "E");
  uint32_t k = AddForce(e, embForceKind_noise);
  // Both graphs are active from the start, so either subsection would have something to say. The
  // algorithm of the noise force alone decides which one is written: white noise gives motion
  // randomness, curl gives particle noise.
  SetNodes(Graph(e, embEmitterGraph_overtime_velocity_turbulance), {1});
  SetNodes(Graph(e, embEmitterGraph_overtime_motion_randomness), {1});
  Props(e)->forces[k].noise_algorithm = embNoiseAlgorithm_white_noise;
  std::string text = Build(e);
  EXPECT_NE(text.find("### Particle Motion Randomness"), std::string::npos);
  EXPECT_EQ(text.find("### Particle Noise"), std::string::npos);
  Props(e)->forces[k].noise_algorithm = embNoiseAlgorithm_curl;
  EXPECT_NE(Build(e).find("### Particle Noise\nThis emitter uses [curl noise]"), std::string::npos);
  // A line used as a trajectory places its particles fresh each frame.
  Spawn(e)->emission_type = embEmissionType_line;
  // The noise force and its graph stay as they were, so the subsection disappears only because of
  // the line type together with this flag.
  e->emitter_flags |= embEmitterFlag_use_path_as_trajectory;
  EXPECT_EQ(Build(e).find("### Particle Noise"), std::string::npos);
}

}  // namespace
