// Particle emitter insights: the parts every emitter document has, the area
// size, grid and single-spawn lines, lifetime and size neutral values.
#include "editor/insights/insights_fixture.h"

using namespace emb_editor;

namespace {

// Each test starts with one effect, "Fx", holding one emitter, "E". The tests edit that emitter in
// place and call Build again, so settings pile up within a test: a later check sees every flag and
// graph value set before it, not a fresh emitter.
class EmitterInsightsTest : public InsightsTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first because AddEffect and AddEmitter are fixture helpers that work on
    // what it prepares.
    InsightsTest::SetUp();
    effect = AddEffect("Fx");
    emitter = AddEmitter(effect, "E");
  }
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;
};

TEST_F(EmitterInsightsTest, EveryEmissionTypeHasItsSentenceAndTheFixedParts) {
  // The twelve emission types are walked by number on the same emitter, and no path, spawn map or
  // pair is set up here, so each type also has to produce its document without that extra data.
  for (uint32_t type = 0; type < 12; ++type) {
    Spawn(emitter)->emission_type = type;
    std::string text = Build(emitter);
    // The expected text stops right after the link, before the part that differs from type to
    // type. One string can therefore serve all twelve types, while the heading and the first
    // sentence are still tied to each other by the newline.
    EXPECT_NE(text.find("## E - Emitter Insights\nThis emitter uses [emission type](emission_type) "),
              std::string::npos)
        << type << "\n"
        << text;
    EXPECT_NE(text.find("\n## Particle Rotation and Alignment\n[The billboarding option](billboarding)"),
              std::string::npos);
    EXPECT_NE(text.find("## Particle Image\nThe [image](image) being used"), std::string::npos);
  }
  // Two types depend on something else being chosen. Neither a spawn map nor a pair has been set
  // yet, so both documents must say so instead of naming a source.
  Spawn(emitter)->emission_type = embEmissionType_bitmap;
  EXPECT_NE(Build(emitter).find("has no [image](spawn_map) to spawn from yet"), std::string::npos);
  Spawn(emitter)->emission_type = embEmissionType_other_emitter;
  EXPECT_NE(Build(emitter).find("Currently no emitter has been chosen"), std::string::npos);
  // The pair is stored as the other emitter's path hash, and the document has to turn that back
  // into a name and a link. The link target is the effect and emitter name joined by a slash, here
  // Fx/Source.
  Spawn(emitter)->paired_emitter_hash = AddEmitter(effect, "Source")->path_hash;
  EXPECT_NE(Build(emitter).find("is [paired](paired_emitter) with is [Source](Fx/Source)."), std::string::npos);
}

TEST_F(EmitterInsightsTest, AreaSizeAndGridLines) {
  Spawn(emitter)->emission_type = embEmissionType_area;
  // With all three extents at 1 the line must be absent. Only the width is then raised to 2, and
  // the line has to name all three extents, including the two that are still 1.
  EXPECT_EQ(Build(emitter).find("[The area size](area_size)"), std::string::npos) << "1 x 1 x 1 is neutral";
  SetNodes(Graph(emitter, embEmitterGraph_property_emitter_width), {2});
  EXPECT_NE(Build(emitter).find("[The area size](area_size) of the emitter is 2.00 x 1.00 x 1.00.\n"),
            std::string::npos);
  Spawn(emitter)->emission_type = embEmissionType_line;
  // Rows and columns get different values so the test can tell which one a line uses: the sentence
  // must say 9, the columns, and not 4.
  Spawn(emitter)->grid_rows = 4, Spawn(emitter)->grid_columns = 9;
  emitter->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  EXPECT_NE(Build(emitter).find("spawn at [9 evenly spaced points](grid_points) along the line"), std::string::npos);
}

TEST_F(EmitterInsightsTest, SingleSpawnStandsOnOneLine) {
  // A single emitter has its amount and its loop limit described in running text. With no
  // variation, the loop sentence must follow the amount sentence on the same line, which is why
  // the expected string spans both.
  emitter->property_flags |= embPropertyFlag_single;
  Spawn(emitter)->spawn_amount = 5;
  Spawn(emitter)->single_shot_limit = 3;
  std::string text = Build(emitter);
  EXPECT_NE(text.find("will spawn 5 particle(s) immediately in the first frame only. The [amount to "
                      "spawn](spawn_amount) is set here. The particles will loop over their graphs 3 time(s)"),
            std::string::npos)
      << text;
  // A variation of 2 adds its own sentence, and a limit of 0 switches to the other loop sentence.
  // The expected string includes the newline between them, so it also fixes where the line breaks.
  Spawn(emitter)->spawn_amount_variation = 2;
  Spawn(emitter)->single_shot_limit = 0;
  text = Build(emitter);
  EXPECT_NE(text.find("vary each instance of the effect by 2 set using [spawn amount "
                      "variation](spawn_amount_variation).\nBecause the [single loop amount](single_shot_limit) is set "
                      "to 0"),
            std::string::npos)
      << text;
}

TEST_F(EmitterInsightsTest, NeutralLifetimeAndSizeGiveNoLines) {
  // With both uniform size flags set and the graphs untouched, neither heading may appear. A
  // heading without lines below it would fail here.
  emitter->emitter_flags |= embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size;
  std::string text = Build(emitter);
  EXPECT_EQ(text.find("### Particle Lifetime"), std::string::npos);
  EXPECT_EQ(text.find("### Particle Size"), std::string::npos);
  SetNodes(Graph(emitter, embEmitterGraph_base_life), {1500});
  EXPECT_NE(Build(emitter).find("will expire after 1500 milliseconds"), std::string::npos);
  // Only the base flag is cleared. The width and height are then described apart, each with its
  // value of 0.10, although no size graph was edited in this test.
  emitter->emitter_flags &= ~embEmitterFlag_base_uniform_size;
  text = Build(emitter);
  EXPECT_NE(text.find("  * The [base width](base_size) of the particles is 0.10.\n"
                      "  * The [base height](base_size) of the particles is 0.10.\n"),
            std::string::npos)
      << text;
  // A white colour ramp gives no colour line.
  EXPECT_EQ(text.find("### Particle Color"), std::string::npos);
}

// The document speaks of a shape option only for the emission types whose
// row shows it: open ends and even distribution, set on every type, are
// described exactly where the Properties window offers them (open ends on
// an Area without fill, never on a Cylinder, which ignores them).
TEST_F(EmitterInsightsTest, ShapeOptionsFollowTheRowsAvailability) {
  // Both options are switched on once for all types, so a type that shows no sentence does so
  // because of its type and not because the option is off.
  emitter->emitter_flags |= embEmitterFlag_area_open_ends;
  emitter->property_flags |= embPropertyFlag_uniform_distribution;
  for (uint32_t type = 0; type < 12; ++type) {
    SCOPED_TRACE(type);
    Spawn(emitter)->emission_type = type;
    const std::string text = Build(emitter);
    // Comparing two booleans checks both directions: the test fails when the text mentions an
    // option whose row is hidden, and also when it leaves out one whose row is shown.
    EXPECT_EQ(text.find("[ends open](area_open_ends)") != std::string::npos, RowAppliesTo("area_open_ends", emitter));
    EXPECT_EQ(text.find("[Even distribution](uniform_distribution)") != std::string::npos,
              RowAppliesTo("uniform_distribution", emitter));
  }
  // The loop proves only that the text and the row agree, and they would still agree if both
  // changed together. These cases pin the answer itself: a cylinder shows neither option, an area
  // shows open ends only, and an ellipse shows even distribution.
  Spawn(emitter)->emission_type = embEmissionType_cylinder;
  EXPECT_EQ(Build(emitter).find("[ends open](area_open_ends)"), std::string::npos);
  EXPECT_EQ(Build(emitter).find("[Even distribution](uniform_distribution)"), std::string::npos);
  Spawn(emitter)->emission_type = embEmissionType_area;
  EXPECT_NE(Build(emitter).find("[ends open](area_open_ends)"), std::string::npos);
  EXPECT_EQ(Build(emitter).find("[Even distribution](uniform_distribution)"), std::string::npos);
  Spawn(emitter)->emission_type = embEmissionType_ellipse;
  EXPECT_NE(Build(emitter).find("[Even distribution](uniform_distribution)"), std::string::npos);
  // A row name without a test of its own yields null, so a caller has to check the pointer before
  // calling through it.
  EXPECT_EQ(RowAvailabilityTest("no_such_row"), nullptr);
}

}  // namespace
