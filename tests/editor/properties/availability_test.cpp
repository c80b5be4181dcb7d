// Availability tests: truth tables over the twelve emission types, with the
// settings that change them, and the alignment, angle, single-shot, path and
// ribbon tests; how the group, section and row tests combine for a selection.
#include <functional>

#include "editor/properties/properties_fixture.h"

using namespace emb_editor;

namespace {

// Builds a mask with bit t set for each emission type t, so T({3, 9}) is 8 + 512 = 520. Each type
// must stay below 32, the width of the mask.
constexpr uint32_t T(std::initializer_list<uint32_t> types) {
  uint32_t mask = 0;
  for (uint32_t t : types) mask |= 1u << t;
  return mask;
}
// Bits 0 to 11, or 4095. The table takes types out of it with & ~T(...): without types 0 and 10 it
// is 4095 - 1025 = 3070, which leaves ten types.
constexpr uint32_t kAllTypes = (1u << 12) - 1;

// Turns a mask into a list of type numbers, so that a failed comparison prints the types and not
// one opaque number. T({3, 9}) gives "3 9 " and a mask of 0 gives an empty text, which is how a
// row states that no type passes. Bits above 11 are not listed.
std::string Types(uint32_t mask) {
  std::string text;
  for (uint32_t t = 0; t < 12; ++t)
    if (mask & (1u << t)) text += std::to_string(t) + " ";
  return text;
}

}  // namespace

// Gives each test its own effect with one particle emitter and one ribbon emitter, because
// googletest builds a new fixture object for each test. The tests change these descriptors in
// place, so within one test every setting lasts until it is written again.
class AvailabilityTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    effect = AddEffect();
    emitter = AddEmitter(effect);
    ribbon = AddRibbon(effect);
  }
  // The emission types 0 to 11 for which the test passes on the descriptor.
  uint32_t PassingTypes(PropertyAvailabilityTest test, emb_effect_descriptor *d) {
    // Tries the types by writing each into the descriptor itself, so flags and other settings must
    // be in place before the call. The old type is not put back: the descriptor is left at type
    // 11, and a caller that needs another type has to set it afterwards.
    uint32_t mask = 0;
    for (uint32_t type = 0; type < 12; ++type) {
      Spawn(d)->emission_type = type;
      if (Test(test, d)) mask |= 1u << type;
    }
    return mask;
  }
  emb_effect_descriptor *effect = nullptr, *emitter = nullptr, *ribbon = nullptr;
};

TEST_F(AvailabilityTest, EmissionTypeTruthTables) {
  struct Case {
    const char *name;
    PropertyAvailabilityTest test;
    // Both flag words are written to both emitters before any type is tried, so one row describes
    // one complete state of the flags.
    uint32_t property_flags;
    uint32_t emitter_flags;
    uint32_t particle;  // passing types on a particle emitter
    uint32_t ribbon;  // on a ribbon emitter
  };
  const uint32_t grid = embPropertyFlag_spawn_on_grid, fill = embPropertyFlag_fill_area;
  const uint32_t trajectory = embEmitterFlag_use_path_as_trajectory;
  // Rows that repeat a test differ in their flags and show what a flag changes. CanSpawnEvenly
  // passes for types 3 and 9 without flags, for type 3 alone once the grid flag is set, and for
  // both again when the fill flag joins it.
  const Case cases[] = {
      {"HasEmitterSize", HasEmitterSize, 0, 0, T({1, 3, 4, 5, 6, 8, 9, 11}), T({1, 3, 4, 5, 6, 8, 9, 11})},
      {"HasEmissionArea", HasEmissionArea, 0, 0, T({1, 2, 3, 4, 5, 6, 9, 11}), T({1, 2, 3, 4, 5, 6, 9, 11})},
      {"IsBitmapEmitter", IsBitmapEmitter, 0, 0, T({11}), 0},
      {"IsEllipseDiscOrCylinder", IsEllipseDiscOrCylinder, 0, 0, T({3, 4, 9}), T({3, 4, 9})},
      {"CanSpawnEvenly", CanSpawnEvenly, 0, 0, T({3, 9}), T({3, 9})},
      {"CanSpawnEvenly on a grid", CanSpawnEvenly, grid, 0, T({3}), T({3})},
      {"CanSpawnEvenly on a filled grid", CanSpawnEvenly, grid | fill, 0, T({3, 9}), T({3, 9})},
      {"IsIcosphereEmitter", IsIcosphereEmitter, 0, 0, T({5}), T({5})},
      {"IsLineEmitter", IsLineEmitter, 0, 0, T({2}), T({2})},
      {"IsLineOrPathEmitter", IsLineOrPathEmitter, 0, 0, T({2, 6}), 0},
      {"IsOtherEmitterEmission", IsOtherEmitterEmission, 0, 0, T({7}), T({7})},
      {"IsSpawnOnRibbonEmission", IsSpawnOnRibbonEmission, 0, 0, T({8}), T({8})},
      {"SpawnsFromOtherParticles", SpawnsFromOtherParticles, 0, 0, T({7, 8}), T({7, 8})},
      {"SpawnOnGridAvailable", SpawnOnGridAvailable, 0, 0, T({1, 2, 4, 6, 9, 11}), 0},
      {"SpawnOnGridAvailable filled", SpawnOnGridAvailable, fill, 0, T({1, 2, 6, 11}), 0},
      {"SpawnOnGridAvailable on a trajectory", SpawnOnGridAvailable, 0, trajectory, T({1, 4, 9, 11}), 0},
      {"HasGridSpawnOptions without a grid", HasGridSpawnOptions, 0, 0, 0, 0},
      {"HasGridSpawnOptions", HasGridSpawnOptions, grid, 0, T({1, 2, 4, 6, 9, 11}), 0},
      {"HasGridSpawnOptions filled", HasGridSpawnOptions, grid | fill, 0, T({1, 2, 6, 11}), 0},
      {"FillAreaAvailable", FillAreaAvailable, 0, 0, T({1, 3, 4, 9, 11}), T({1, 3, 4, 9, 11})},
      {"EmissionDirectionAvailable", EmissionDirectionAvailable, 0, 0, kAllTypes & ~T({0, 10}), 0},
      {"AreaOpenEndsAvailable", AreaOpenEndsAvailable, 0, 0, T({1}), T({1})},
      {"AreaOpenEndsAvailable filled", AreaOpenEndsAvailable, fill, 0, 0, 0},
      {"SpawnDistanceAvailable", SpawnDistanceAvailable, 0, 0, kAllTypes & ~T({7, 8}), kAllTypes & ~T({7, 8})},
      {"SpawnDistanceAvailable single", SpawnDistanceAvailable, embPropertyFlag_single, 0, 0, 0},
      {"SpawnRatioAvailable", SpawnRatioAvailable, 0, 0, kAllTypes & ~T({0, 6, 10}), 0},
      {"UsesPathAsTrajectory", UsesPathAsTrajectory, 0, trajectory, T({2, 6}), T({2, 6})},
      {"UsesPathAsTrajectory off", UsesPathAsTrajectory, 0, 0, 0, 0},
      {"NotUsingPathAsTrajectory", NotUsingPathAsTrajectory, 0, trajectory, kAllTypes & ~T({2, 6}),
       kAllTypes & ~T({2, 6})},
      {"NotOnPathTrajectory", NotOnPathTrajectory, 0, trajectory, kAllTypes & ~T({2, 6}), kAllTypes},
      {"EmissionDistributionAvailable", EmissionDistributionAvailable, 0, 0, T({0, 10}), 0},
  };
  for (const Case &c : cases) {
    for (emb_effect_descriptor *d : {emitter, ribbon}) {
      // Assigned and not or-ed, so that no flag of an earlier row reaches this one.
      d->property_flags = c.property_flags;
      d->emitter_flags = c.emitter_flags;
    }
    EXPECT_EQ(Types(PassingTypes(c.test, emitter)), Types(c.particle)) << c.name << " (particle emitter)";
    EXPECT_EQ(Types(PassingTypes(c.test, ribbon)), Types(c.ribbon)) << c.name << " (ribbon emitter)";
    // Only the two negations hold without an emitter.
    const bool negation = c.test == NotUsingPathAsTrajectory || c.test == NotOnPathTrajectory;
    // Every test in the table is also called with a null descriptor and has to answer without
    // reading through it.
    EXPECT_EQ(Test(c.test, nullptr), negation) << c.name << " without an emitter";
  }
}

// The trajectory state has two sources, the setting in emitter_flags and a bit in control_flags.
// This test leaves the setting alone and changes just the control bit, to tell apart the tests
// that read it.
TEST_F(AvailabilityTest, DerivedTrajectoryStateCounts) {
  Spawn(emitter)->emission_type = embEmissionType_area;
  emitter->property_flags = embPropertyFlag_spawn_on_grid;
  EXPECT_TRUE(Test(HasGridSpawnOptions, emitter));
  EXPECT_TRUE(Test(NotOnPathTrajectory, emitter));
  // The runtime's derived state alone is enough.
  emitter->control_flags = 0x2000;
  // Type, grid flag and emitter_flags are as they were when this passed above, so the control bit
  // alone turns it off. In the table, the setting turns NotOnPathTrajectory off for types 2 and 6
  // only, while here an area emitter fails it.
  EXPECT_FALSE(Test(HasGridSpawnOptions, emitter));
  EXPECT_FALSE(Test(NotOnPathTrajectory, emitter));
  // NotUsingPathAsTrajectory ignores the control bit, so it cannot stand in for
  // NotOnPathTrajectory.
  EXPECT_TRUE(Test(NotUsingPathAsTrajectory, emitter)) << "the setting itself is off";
}

TEST_F(AvailabilityTest, EmissionStepsFollowTheDistribution) {
  Spawn(emitter)->emission_type = embEmissionType_area;
  // An area emitter gets the distribution only with this direction. Types 0 and 10 pass in the
  // table above without the direction being set.
  Props(emitter)->emission_direction = embEmissionDirection_specified;
  EXPECT_TRUE(Test(EmissionDistributionAvailable, emitter));
  Props(emitter)->emission_distribution = 0;
  EXPECT_FALSE(Test(EmissionStepsAvailable, emitter));
  Props(emitter)->emission_distribution = 2;
  EXPECT_TRUE(Test(EmissionStepsAvailable, emitter));
  // The distribution is still 2, which passed a moment ago, so the steps need both a stepped
  // distribution and a direction that offers one.
  Props(emitter)->emission_direction = embEmissionDirection_outwards;
  EXPECT_FALSE(Test(EmissionStepsAvailable, emitter));
}

TEST_F(AvailabilityTest, BillboardOptions) {
  struct Case {
    PropertyAvailabilityTest test;
    const char *name;
    bool by_option[4];  // Align to Camera, Free Align, Camera and Vector, Align to Vector
  };
  // IsCameraOrFreeAligned is not the union of the two rows above it: option 2 passes
  // IsCameraAlignedBillboard and option 3 passes IsFreeAlignedBillboard, yet both fail here. It
  // passes for options 0 and 1 only.
  const Case cases[] = {
      {IsCameraAlignedBillboard, "IsCameraAlignedBillboard", {true, false, true, false}},
      {IsFreeAlignedBillboard, "IsFreeAlignedBillboard", {false, true, false, true}},
      {IsCameraOrFreeAligned, "IsCameraOrFreeAligned", {true, true, false, false}},
      {VectorAlignmentAvailable, "VectorAlignmentAvailable", {true, false, true, true}},
      {CanSetRollDistribution, "CanSetRollDistribution", {true, false, true, false}},
  };
  // CanSetRollDistribution depends on the angle setting as well as on the billboard option. With
  // random roll set first, the option is all that varies in the loop.
  Props(emitter)->angle_setting = embAngleSetting_random_roll;
  for (const Case &c : cases)
    for (uint32_t option = 0; option < 4; ++option) {
      SetBillboard(emitter, option);
      EXPECT_EQ(Test(c.test, emitter), c.by_option[option]) << c.name << " option " << option;
    }
}

TEST_F(AvailabilityTest, AngleDistributionRows) {
  // The roll distribution is offered for camera-aligned billboards, so the option is fixed here
  // and only the angle setting and the distribution change below.
  SetBillboard(emitter, embVectorAlignType_align_to_camera);
  Props(emitter)->angle_setting = embAngleSetting_random_roll;
  Props(emitter)->roll_distribution = 0;
  EXPECT_TRUE(Test(CanSetRollDistribution, emitter));
  EXPECT_FALSE(Test(IsRollStepped, emitter)) << "Random hides divisions and jitter";
  Props(emitter)->roll_distribution = 3;
  EXPECT_TRUE(Test(IsRollStepped, emitter));
  // Specify Roll hides both, whatever else the angle setting holds.
  Props(emitter)->angle_setting = embAngleSetting_specify_roll | embAngleSetting_random_pitch;
  // The distribution is still 3, which passed just before, so the angle setting alone hides both
  // rows.
  EXPECT_FALSE(Test(CanSetRollDistribution, emitter));
  EXPECT_FALSE(Test(IsRollStepped, emitter));
  // The assignment also clears the specify-roll flag, and the distribution of 3 that was kept all
  // along counts again.
  Props(emitter)->angle_setting = embAngleSetting_align_roll;
  EXPECT_TRUE(Test(IsRollStepped, emitter));
  // Only particle emitters distribute their roll.
  EXPECT_FALSE(Test(CanSetRollDistribution, ribbon));
  EXPECT_FALSE(Test(IsRollStepped, ribbon));
}

TEST_F(AvailabilityTest, SingleShotTests) {
  struct Case {
    bool single;
    int32_t decay;
    // has_decay and no_decay are not opposites. Both are false when the emitter is not single, and
    // also when the decay is negative.
    bool is_single, has_decay, no_decay;
  };
  // The row {true, -1} is a single spawn that has neither a decay nor no decay. In the row {false,
  // 5} the amount is ignored because the single flag is off.
  const Case cases[] = {
      {false, 0, false, false, false}, {false, 5, false, false, false}, {true, 0, true, false, true},
      {true, 5, true, true, false},    {true, -1, true, false, false},
  };
  for (emb_effect_descriptor *d : {emitter, ribbon})
    for (const Case &c : cases) {
      d->property_flags = c.single ? uint32_t(embPropertyFlag_single) : 0u;
      Spawn(d)->single_decay_amount = c.decay;
      EXPECT_EQ(Test(IsSingleSpawn, d), c.is_single) << c.single << " " << c.decay;
      EXPECT_EQ(Test(HasSingleDecay, d), c.has_decay) << c.single << " " << c.decay;
      EXPECT_EQ(Test(HasNoSingleDecay, d), c.no_decay) << c.single << " " << c.decay;
    }
}

TEST_F(AvailabilityTest, PathTests) {
  // Without a path every path test fails.
  Spawn(emitter)->emission_type = embEmissionType_path;
  // The emission type is already path, so these results show that the type is not enough: each
  // test must cope with an emitter that has no path.
  for (PropertyAvailabilityTest test :
       {HasEditablePath, IsPathEmitterWithPath, HasArcExtrusion, HasLinearExtrusion, HasPathRotationRange,
        HasRandomPathRotation, HasOrderedPathRotation, PathRotationCyclesAvailable})
    EXPECT_FALSE(Test(test, emitter));
  EXPECT_FALSE(Test(IsRibbonWithPath, ribbon));
  EXPECT_FALSE(Test(HasEditablePath, ribbon));

  // Writes through this pointer change the path that the tests read from the emitter, so the steps
  // below build on each other and their order matters.
  emb_emitter_path *path = AddPath(emitter);
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(Test(HasEditablePath, emitter));
  EXPECT_TRUE(Test(IsPathEmitterWithPath, emitter));
  EXPECT_FALSE(Test(IsRibbonWithPath, emitter));
  Spawn(emitter)->emission_type = embEmissionType_line;
  EXPECT_FALSE(Test(HasEditablePath, emitter)) << "a path kept by a Line emitter is not edited";
  EXPECT_FALSE(Test(IsPathEmitterWithPath, emitter));
  // The type goes back to path before the extrusion and rotation checks, since the checks just
  // above show that a path is not editable under another type.
  Spawn(emitter)->emission_type = embEmissionType_path;

  path->extrusion_type = 0;
  EXPECT_TRUE(Test(HasArcExtrusion, emitter));
  EXPECT_FALSE(Test(HasLinearExtrusion, emitter));
  path->extrusion_type = 1;
  EXPECT_FALSE(Test(HasArcExtrusion, emitter));
  EXPECT_TRUE(Test(HasLinearExtrusion, emitter));

  // Value 0 is the random distribution and 1 to 3 are ordered ones. Exactly one of the two tests
  // passes for each of the four values.
  path->rotation_distribution = 0;
  EXPECT_TRUE(Test(HasRandomPathRotation, emitter));
  EXPECT_FALSE(Test(HasOrderedPathRotation, emitter));
  for (uint32_t ordered : {1u, 2u, 3u}) {
    path->rotation_distribution = ordered;
    EXPECT_FALSE(Test(HasRandomPathRotation, emitter));
    EXPECT_TRUE(Test(HasOrderedPathRotation, emitter)) << ordered;
  }

  // Four active paths would allow cycles, so the zero range is what blocks them here. The
  // distribution is still 3, left by the loop above.
  path->rotation_range = 0;
  path->maximum_active_paths = 4;
  EXPECT_FALSE(Test(HasPathRotationRange, emitter));
  EXPECT_FALSE(Test(PathRotationCyclesAvailable, emitter));
  path->rotation_range = 0.5f;
  EXPECT_TRUE(Test(HasPathRotationRange, emitter));
  EXPECT_TRUE(Test(PathRotationCyclesAvailable, emitter));
  // One active path blocks the cycles although the range is still 0.5; they need at least two.
  path->maximum_active_paths = 1;
  EXPECT_FALSE(Test(PathRotationCyclesAvailable, emitter));
  path->maximum_active_paths = 2;
  // Two active paths are enough by themselves, so this failure comes from the grid flag. Adding
  // the random grid flag with |= below keeps the grid on and makes the cycles available again.
  emitter->property_flags = embPropertyFlag_spawn_on_grid;
  EXPECT_FALSE(Test(PathRotationCyclesAvailable, emitter));
  emitter->property_flags |= embPropertyFlag_grid_spawn_random;
  EXPECT_TRUE(Test(PathRotationCyclesAvailable, emitter));

  // A path handed in (as the insights do) is read instead of the own one.
  emb_emitter_path other = *path;
  // Only the copy gets a zero range. The emitter's own path keeps 0.5 and would pass, so a failure
  // proves that the path handed in was read.
  other.rotation_range = 0;
  EXPECT_FALSE(Test(HasPathRotationRange, emitter, &other));

  // A ribbon with a path edits it whatever its emission type.
  AddPath(ribbon);
  Spawn(ribbon)->emission_type = embEmissionType_area;
  EXPECT_TRUE(Test(IsRibbonWithPath, ribbon));
  EXPECT_TRUE(Test(HasEditablePath, ribbon));
  EXPECT_FALSE(Test(IsPathEmitterWithPath, ribbon));
  EXPECT_FALSE(Test(HasArcExtrusion, ribbon)) << "extrusion belongs to particle emitters";
}

TEST_F(AvailabilityTest, RibbonTests) {
  Ribbon(ribbon)->ribbon_shader_type = 1;
  EXPECT_TRUE(Test(IsFixedAngleRibbon, ribbon));
  for (uint32_t other : {0u, 2u}) {
    Ribbon(ribbon)->ribbon_shader_type = other;
    EXPECT_FALSE(Test(IsFixedAngleRibbon, ribbon));
  }
  EXPECT_FALSE(Test(IsFixedAngleRibbon, emitter));

  // Each flag is assigned to the whole word, so noise is off again when morph is checked, and both
  // are off for lag.
  ribbon->ribbon_flags = embRibbonFlag_ribbon_noise;
  EXPECT_TRUE(Test(IsRibbonNoiseEnabled, ribbon));
  EXPECT_FALSE(Test(IsRibbonMorphEnabled, ribbon));
  ribbon->ribbon_flags = embRibbonFlag_ribbon_path_morph;
  EXPECT_TRUE(Test(IsRibbonMorphEnabled, ribbon));
  // Lag needs relative positions as well.
  ribbon->ribbon_flags = embRibbonFlag_ribbon_lag;
  EXPECT_FALSE(Test(IsRibbonLagActive, ribbon));
  ribbon->property_flags = embPropertyFlag_relative_position;
  EXPECT_TRUE(Test(IsRibbonLagActive, ribbon));
  // The same words on a particle emitter mean nothing.
  emitter->ribbon_flags = embRibbonFlag_ribbon_lag | embRibbonFlag_ribbon_noise | embRibbonFlag_ribbon_path_morph;
  emitter->property_flags = embPropertyFlag_relative_position;
  EXPECT_FALSE(Test(IsRibbonLagActive, emitter));
  EXPECT_FALSE(Test(IsRibbonNoiseEnabled, emitter));
  EXPECT_FALSE(Test(IsRibbonMorphEnabled, emitter));

  // The lag section needs the ribbon to be the live selection.
  EXPECT_FALSE(Test(RibbonLagAvailable, ribbon));
  // The lag flag and the relative position flag are still set on the ribbon, so the selection is
  // the only thing that changes between the two checks.
  SelectEmitter(effect, ribbon);
  EXPECT_TRUE(Test(RibbonLagAvailable, ribbon));
  // The ribbon is still selected here, so the selection does not make up for a missing descriptor.
  EXPECT_FALSE(Test(RibbonLagAvailable, nullptr));
}

// The descriptor passed is null throughout, so these answers can come only from the editor's
// selection, which each step replaces.
TEST_F(AvailabilityTest, SelectionTests) {
  EXPECT_TRUE(Test(AlwaysAvailable, nullptr));
  EXPECT_FALSE(Test(HasEffectSelected, nullptr));
  SelectEffect(effect);
  EXPECT_TRUE(Test(HasEffectSelected, nullptr));
  EXPECT_FALSE(Test(HasEmitterSelected, nullptr));
  EXPECT_FALSE(Test(HasEmitterOrRibbonSelected, nullptr));
  SelectEmitter(effect, emitter);
  EXPECT_TRUE(Test(HasEmitterSelected, nullptr));
  EXPECT_FALSE(Test(HasRibbonSelected, nullptr));
  EXPECT_TRUE(Test(HasEmitterOrRibbonSelected, nullptr));
  SelectEmitter(effect, ribbon);
  EXPECT_FALSE(Test(HasEmitterSelected, nullptr));
  EXPECT_TRUE(Test(HasRibbonSelected, nullptr));
  EXPECT_TRUE(Test(HasEmitterOrRibbonSelected, nullptr));
  // A removed item reads as not selected.
  editor->descriptors.Remove(ribbon);
  // Nothing is selected anew after the removal, so the removal alone changes the answer from the
  // one above.
  EXPECT_FALSE(Test(HasRibbonSelected, nullptr));
}

// Which groups the Properties window shows for a selection: a group's test,
// then its sections'.
TEST_F(AvailabilityTest, GroupsShownForEachSelection) {
  // Lists the indexes of the groups whose own test passes, in order; section tests are not run
  // here. The expected numbers are positions in property_groups, so inserting or moving a group
  // shifts them.
  auto shown = [&](emb_effect_descriptor *d) {
    std::vector<uint32_t> groups;
    for (uint32_t g = 0; g < editor->property_groups.size; ++g) {
      const PropertyGroup &group = editor->property_groups[g];
      if (group.is_available(editor.get(), effect, d, nullptr)) groups.push_back(g);
    }
    return groups;
  };
  SelectEffect(effect);
  EXPECT_EQ(shown(nullptr), (std::vector<uint32_t>{0, 1}));
  // The selection and the descriptor passed to shown are changed together, because some tests read
  // the selection and others the descriptor.
  SelectEmitter(effect, emitter);
  EXPECT_EQ(shown(emitter), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
  Spawn(emitter)->emission_type = embEmissionType_path;
  // Group 3 appears only once the emitter has both the path type and a path. The type alone leaves
  // the list as it was.
  EXPECT_EQ(shown(emitter), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10})) << "no path yet";
  AddPath(emitter);
  EXPECT_EQ(shown(emitter), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  SelectEmitter(effect, ribbon);
  // Groups 2 to 10 give way to 12 to 16 for a ribbon, and 0 and 1 stay for every selection. Group
  // 11 follows when the ribbon gets a path, with no change of its emission type.
  EXPECT_EQ(shown(ribbon), (std::vector<uint32_t>{0, 1, 12, 13, 14, 15, 16}));
  AddPath(ribbon);
  EXPECT_EQ(shown(ribbon), (std::vector<uint32_t>{0, 1, 11, 12, 13, 14, 15, 16}));
  // The emission-type section would pass for a ribbon, but its group does not.
  EXPECT_TRUE(editor->property_groups[2].sections[0].is_available(editor.get(), effect, ribbon, nullptr));
}

// Exactly one of the two rows on the velocity graph applies to any emitter.
TEST_F(AvailabilityTest, VelocityGraphRowsExcludeEachOther) {
  const PropertyRow *velocity = Row("overtime_velocity");
  const PropertyRow *position = Row("overtime_path_position");
  // Both rows are found by name and dereferenced in the loop, so a missing one has to end the test
  // here.
  ASSERT_NE(velocity, nullptr);
  ASSERT_NE(position, nullptr);
  for (uint32_t type = 0; type < 12; ++type)
    for (uint32_t flags : {0u, uint32_t(embEmitterFlag_use_path_as_trajectory)}) {
      Spawn(emitter)->emission_type = type;
      emitter->emitter_flags = flags;
      // The two answers must differ in all 24 combinations of type and flag. Showing both rows
      // fails the check just as hiding both does.
      EXPECT_NE(Test(velocity->is_available, emitter), Test(position->is_available, emitter)) << type << " " << flags;
    }
}
