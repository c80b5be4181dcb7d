// Derived state of emitters: control flags by their rules, the limits of GPU
// and Other Emitter emitters, maximum life, paired-emitter marks, colour ramp
// ids and shape indexes, and the preparation after a load.
#include "runtime/lookup/lookup_fixture.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using DerivedStateTest = LookupTest;

// Positions in a particle emitter's set.
constexpr uint32_t kBaseLife = 10, kVariationLife = 19, kFactorLife = 54;
// A base or variation spin graph only raises a spin flag together with the over-time graph of the
// same axis, so the cases name these positions in pairs.
constexpr uint32_t kBasePitchSpin = 16, kBaseYawSpin = 17, kBaseRollSpin = 18;
constexpr uint32_t kVariationYawSpin = 27;
constexpr uint32_t kOvertimePitchSpin = 45, kOvertimeYawSpin = 46, kOvertimeRollSpin = 47;
constexpr uint32_t kOvertimeVelocity = 41, kOvertimeStretch = 48;

// The emitter under test and what a flag rule may look at around it. The pointers are borrowed
// from the library, which the test frees after each case, so a scene must not outlive its case.
struct FlagScene {
  emb_effect_library *library;
  emb_effect_descriptor *effect;
  emb_effect_descriptor *emitter;
  emb_effect_descriptor *ribbon;  // a sibling ribbon emitter
  emb_effect_descriptor *sibling;  // a sibling particle emitter

  emb_spawn_controls &controls() { return LookupTest::ControlsOf(emitter); }
  emb_emitter_properties &properties() { return LookupTest::PropertiesOf(emitter); }
  emb_graph *graph(uint32_t position) { return &LookupTest::GraphOf(emitter, position); }
  void emission(uint32_t type) { controls().emission_type = type; }
  // Fills one force slot and raises the force count to cover it. The count is never lowered here,
  // so a case that wants a force beyond the count has to lower it afterwards.
  void force(uint32_t slot, uint32_t kind, uint32_t algorithm, bool enabled = true) {
    emb_force &f = properties().forces[slot];
    f.kind = kind;
    f.noise_algorithm = algorithm;
    // Bit 0 of the force's flags is its enabled switch; the disabled noise case expects such a
    // force to add nothing.
    f.flags = enabled ? 1 : 0;
    if (properties().force_count < slot + 1) properties().force_count = slot + 1;
  }
  void billboard(uint32_t option) { LookupTest::ParticleOf(emitter).flags = option; }
  // Gives both graphs a non-zero constant, because a spin needs the base and the over-time factor.
  // The values 1 and 2 matter only in not being zero.
  void spin(uint32_t base_position, uint32_t overtime_position) {
    LookupTest::SetConstant(graph(base_position), 1.0f);
    LookupTest::SetConstant(graph(overtime_position), 2.0f);
  }
};

// One row of the table. The setup is a std::function so that lambdas with and without captures can
// share the array.
struct FlagCase {
  const char *name;
  std::function<void(FlagScene &)> setup;
  // The complete flag word, compared for equality, so an extra bit fails the case as much as a
  // missing one.
  uint32_t expected;
};

TEST_F(DerivedStateTest, ControlFlagsFollowTheirRules) {
  const uint32_t kLine = embEmissionType_line, kPath = embEmissionType_path;
  const FlagCase cases[] = {
      {"nothing", [](FlagScene &) {}, 0},
      {"wind force", [](FlagScene &s) { s.force(0, embForceKind_wind, 0); }, 0x20000},
      {"disabled noise force", [](FlagScene &s) { s.force(0, embForceKind_noise, 2, false); }, 0},
      {"white noise", [](FlagScene &s) { s.force(0, embForceKind_noise, 1); }, 0x20004},
      {"simplex noise", [](FlagScene &s) { s.force(0, embForceKind_noise, 2); }, 0x20001},
      {"curl noise", [](FlagScene &s) { s.force(0, embForceKind_noise, 3); }, 0x20002},
      {"value noise", [](FlagScene &s) { s.force(0, embForceKind_noise, 4); }, 0x30000},
      {"simplex and curl forces",
       [](FlagScene &s) {
         // The bits of several forces add up: 0x20001 for simplex and 0x20002 for curl give
         // 0x20003.
         s.force(0, embForceKind_noise, 2);
         s.force(1, embForceKind_noise, 3);
       },
       0x20003},
      {"force past the count",
       [](FlagScene &s) {
         s.force(0, embForceKind_wind, 0);
         s.force(1, embForceKind_noise, 1);
         // The second call raised the count to 2. Set back to 1, it hides the white noise in slot
         // 1, which would otherwise add 0x4.
         s.properties().force_count = 1;
       },
       0x20000},
      {"path emission", [&](FlagScene &s) { s.emission(kPath); }, 0x10},
      {"path with rotation",
       [&](FlagScene &s) {
         s.emission(kPath);
         s.emitter->core.path_index = AddPath(s.library, 4);
         // A yaw on the path itself adds 0x20 to the 0x10 of path emission.
         s.library->emitter_paths.at(s.emitter->core.path_index)->rotation_yaw = 0.5f;
       },
       0x30},
      {"spawn on a ribbon",
       [](FlagScene &s) {
         s.emission(embEmissionType_spawn_on_ribbon);
         // The hash is looked up among the emitters, and only a ribbon earns 0x400. The next case
         // pairs with a particle emitter and expects zero.
         s.controls().paired_emitter_hash = s.ribbon->path_hash;
       },
       0x400},
      {"spawn on ribbon paired with a particle emitter",
       [](FlagScene &s) {
         s.emission(embEmissionType_spawn_on_ribbon);
         s.controls().paired_emitter_hash = s.sibling->path_hash;
       },
       0},
      {"edge traversal on a line, kill",
       [&](FlagScene &s) {
         s.emission(kLine);
         s.emitter->emitter_flags |= embEmitterFlag_edge_traversal;
         // The end behaviour picks the bit beside 0x40: 1 adds 0x80, 0 adds 0x100 and 2 adds
         // neither. The 0x4000 comes from line emission with a velocity that stays at zero.
         s.properties().end_behaviour = 1;
       },
       0x40 | 0x80 | 0x4000},
      {"edge traversal on a path, loop",
       [&](FlagScene &s) {
         s.emission(kPath);
         s.emitter->emitter_flags |= embEmitterFlag_edge_traversal;
         s.properties().end_behaviour = 0;
       },
       0x10 | 0x40 | 0x100},
      {"edge traversal on a path, let free",
       [&](FlagScene &s) {
         s.emission(kPath);
         s.emitter->emitter_flags |= embEmitterFlag_edge_traversal;
         s.properties().end_behaviour = 2;
       },
       0x10 | 0x40},
      {"edge traversal on a point", [](FlagScene &s) { s.emitter->emitter_flags |= embEmitterFlag_edge_traversal; }, 0},
      {"over-time stretch", [](FlagScene &s) { LookupTest::SetConstant(s.graph(kOvertimeStretch), 0.5f); }, 0x200},
      {"line with still velocity",
       [&](FlagScene &s) {
         s.emission(kLine);
         // Two nodes that are both zero still count as no movement. The node values decide, not
         // how many there are.
         LookupTest::SetNodes(s.graph(kOvertimeVelocity), {{0, 0}, {1, 0}});
       },
       0x4000},
      {"line with moving velocity",
       [&](FlagScene &s) {
         s.emission(kLine);
         // A single non-zero node is enough to swap 0x4000 for 0x8000; the two bits do not appear
         // together.
         LookupTest::SetNodes(s.graph(kOvertimeVelocity), {{0, 0}, {1, 2}});
       },
       0x8000},
      {"path as trajectory on a line",
       [&](FlagScene &s) {
         s.emission(kLine);
         // The trajectory switch shows as 0x2000 only with a fitting emission type. On a point, as
         // below, it yields nothing.
         s.emitter->emitter_flags |= embEmitterFlag_use_path_as_trajectory;
       },
       0x2000 | 0x4000},
      {"path as trajectory on a point",
       [](FlagScene &s) { s.emitter->emitter_flags |= embEmitterFlag_use_path_as_trajectory; }, 0},
      {"billboard 0, roll spin", [](FlagScene &s) { s.spin(kBaseRollSpin, kOvertimeRollSpin); }, 0x1000},
      {"billboard 2, roll spin",
       [](FlagScene &s) {
         // Options 0 and 2 answer to roll spin with 0x1000, while options 1 and 3 report spin as
         // 0x800.
         s.billboard(2);
         s.spin(kBaseRollSpin, kOvertimeRollSpin);
       },
       0x1000},
      {"billboard 0, pitch spin only", [](FlagScene &s) { s.spin(kBasePitchSpin, kOvertimePitchSpin); }, 0},
      {"billboard 1, pitch spin",
       [](FlagScene &s) {
         s.billboard(1);
         s.spin(kBasePitchSpin, kOvertimePitchSpin);
       },
       0x800},
      {"billboard 3, yaw variation spin",
       [](FlagScene &s) {
         s.billboard(3);
         // The spin comes from the variation graph alone, which counts just like a base value.
         s.spin(kVariationYawSpin, kOvertimeYawSpin);
       },
       0x800},
      {"billboard 1, roll spin",
       [](FlagScene &s) {
         s.billboard(1);
         // Roll does not get its own bit on this billboard option: it falls under 0x800 like
         // pitch.
         s.spin(kBaseRollSpin, kOvertimeRollSpin);
       },
       0x800},
      {"roll spin without over-time factor",
       [](FlagScene &s) { LookupTest::SetConstant(s.graph(kBaseRollSpin), 1.0f); }, 0},
      {"yaw spin against a roll-only billboard", [](FlagScene &s) { s.spin(kBaseYawSpin, kOvertimeYawSpin); }, 0},
      {"GPU emitter drops edge traversal and trajectory",
       [&](FlagScene &s) {
         s.emission(kLine);
         // On a line these switches would give 0x40 and 0x2000. With the GPU switch set both are
         // dropped and only the velocity bit 0x4000 is left.
         s.emitter->emitter_flags |=
             embEmitterFlag_run_on_gpu | embEmitterFlag_edge_traversal | embEmitterFlag_use_path_as_trajectory;
       },
       0x4000},
  };

  for (const FlagCase &c : cases) {
    SCOPED_TRACE(c.name);
    FlagScene s;
    // Every case gets a library of its own, so switches set by one case cannot reach the next.
    s.library = emb_CreateLibrary();
    ASSERT_NE(s.library, nullptr);
    s.effect = AddEffect(s.library, "Fire");
    s.emitter = AddEmitter(s.effect, "Emitter");
    s.ribbon = AddRibbon(s.effect, "Ribbon");
    s.sibling = AddEmitter(s.effect, "Sibling");
    // Junk in the old value shows that the update replaces the flags instead of adding to them.
    s.emitter->control_flags = 0xDEADBEEF;
    // The setup runs after the siblings exist, since some cases copy a sibling's path hash.
    c.setup(s);
    EXPECT_EQ(emb__update_emitter_flags(s.emitter), c.expected);
    EXPECT_EQ(s.emitter->control_flags, c.expected);
    emb_FreeLibrary(s.library);
  }
}

TEST_F(DerivedStateTest, GpuAndOtherEmitterLimitsAreApplied) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *gpu = AddEmitter(effect, "Gpu");
  // These bits are set by hand so that the update has something to clear on a GPU emitter.
  gpu->emitter_flags |= embEmitterFlag_run_on_gpu | 0xB808;
  gpu->property_flags |= embPropertyFlag_single;
  ControlsOf(gpu).single_shot_limit = 5;
  // A rate of zero is what triggers the replacement by 200; the looping emitter below keeps its
  // 35.
  PropertiesOf(gpu).spawn_distance_max_rate = 0.0f;
  emb__update_emitter_flags(gpu);
  EXPECT_EQ(gpu->emitter_flags & 0xB808, 0u);
  EXPECT_TRUE(gpu->emitter_flags & embEmitterFlag_run_on_gpu);
  EXPECT_EQ(ControlsOf(gpu).single_shot_limit, 1);
  EXPECT_EQ(PropertiesOf(gpu).spawn_distance_max_rate, 200.0f);
  // This mark is looked for on the parent effect, not on the emitter that was updated.
  EXPECT_TRUE(effect->effect_flags & embEffectFlag_user_spawn_locations);

  // Without "single" the limit stays; a positive rate stays.
  emb_effect_descriptor *looping = AddEmitter(effect, "Looping");
  looping->emitter_flags |= embEmitterFlag_run_on_gpu;
  ControlsOf(looping).single_shot_limit = 5;
  PropertiesOf(looping).spawn_distance_max_rate = 35.0f;
  emb__update_emitter_flags(looping);
  EXPECT_EQ(ControlsOf(looping).single_shot_limit, 5);
  EXPECT_EQ(PropertiesOf(looping).spawn_distance_max_rate, 35.0f);

  // A CPU emitter keeps its switches and limits.
  emb_effect_descriptor *cpu = AddEmitter(effect, "Cpu");
  cpu->emitter_flags |= embEmitterFlag_edge_traversal;
  // "Single" is set here too, so the limit of 5 that survives shows that the cut to 1 belongs to
  // GPU emitters.
  cpu->property_flags |= embPropertyFlag_single | embPropertyFlag_relative_position;
  ControlsOf(cpu).single_shot_limit = 5;
  emb__update_emitter_flags(cpu);
  EXPECT_TRUE(cpu->emitter_flags & embEmitterFlag_edge_traversal);
  EXPECT_EQ(ControlsOf(cpu).single_shot_limit, 5);
  EXPECT_TRUE(cpu->property_flags & embPropertyFlag_relative_position);

  // Other Emitter emission cannot be relative.
  ControlsOf(cpu).emission_type = embEmissionType_other_emitter;
  // The same emitter kept its relative position a moment ago, so the change of emission type alone
  // takes it away.
  emb__update_emitter_flags(cpu);
  EXPECT_FALSE(cpu->property_flags & embPropertyFlag_relative_position);

  // Ribbons and effects are left alone.
  emb_effect_descriptor *ribbon = AddRibbon(effect, "Ribbon");
  ribbon->control_flags = 7;
  // The returned 0 is not the stored value here: for a ribbon the field keeps its 7 and the call
  // reports nothing.
  EXPECT_EQ(emb__update_emitter_flags(ribbon), 0u);
  EXPECT_EQ(ribbon->control_flags, 7u);
  emb_FreeLibrary(library);
}

TEST_F(DerivedStateTest, MaximumLifeIsStoredWithParentLifeAndLifeFactor) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  SetConstant(&GraphOf(effect, 0), 2.0f);  // "global_life"
  emb_effect_descriptor *emitter = AddEmitter(effect, "Flame");
  SetConstant(&GraphOf(emitter, kBaseLife), 1000.0f);
  SetConstant(&GraphOf(emitter, kVariationLife), 500.0f);
  SetConstant(&GraphOf(emitter, kFactorLife), 0.5f);
  // Base and variation add up and the effect's global life scales them: (1000 + 500) * 2 = 3000.
  // The life factor of 0.5 plays no part yet.
  EXPECT_FLOAT_EQ(emb__update_emitter_max_life(emitter), 3000.0f);
  EXPECT_FLOAT_EQ(emitter->core.max_particle_life, 3000.0f);

  ControlsOf(emitter).emission_type = embEmissionType_other_emitter;
  // With Other Emitter emission the factor of 0.5 comes in: 3000 * 0.5 = 1500.
  EXPECT_FLOAT_EQ(emb__update_emitter_max_life(emitter), 1500.0f);
  EXPECT_FLOAT_EQ(emitter->core.max_particle_life, 1500.0f);

  emb_effect_descriptor *ribbon = AddRibbon(effect, "Trail");
  SetConstant(&GraphOf(ribbon, 7), 250.0f);
  // A ribbon takes its life from its own graph 7, scaled by the same global life: 250 * 2 = 500.
  EXPECT_FLOAT_EQ(emb__update_emitter_max_life(ribbon), 500.0f);
  // A value set beforehand shows that the call returns 0 for an effect without writing to it.
  effect->core.max_particle_life = 9.0f;
  EXPECT_EQ(emb__update_emitter_max_life(effect), 0.0f);
  EXPECT_EQ(effect->core.max_particle_life, 9.0f);
  emb_FreeLibrary(library);
}

TEST_F(DerivedStateTest, PairedEmittersMarkTheirSourcesAndLoseTheMarkWhenGone) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *source = AddEmitter(effect, "Source");
  emb_effect_descriptor *follower = AddEmitter(effect, "Follower");
  emb_effect_descriptor *trail = AddRibbon(effect, "Trail");
  emb_effect_descriptor *rider = AddEmitter(effect, "Rider");
  ControlsOf(follower).emission_type = embEmissionType_other_emitter;
  ControlsOf(follower).paired_emitter_hash = source->path_hash;
  ControlsOf(rider).emission_type = embEmissionType_spawn_on_ribbon;
  ControlsOf(rider).paired_emitter_hash = trail->path_hash;
  // No emitter names the rider as its source, so the pass must clear marks as well as set them.
  rider->property_flags |= embPropertyFlag_spawn_location_source;  // stale

  emb__update_paired_emitters(effect);
  EXPECT_TRUE(source->property_flags & embPropertyFlag_spawn_location_source);
  EXPECT_TRUE(trail->property_flags & embPropertyFlag_spawn_location_source);
  EXPECT_FALSE(follower->property_flags & embPropertyFlag_spawn_location_source);
  EXPECT_FALSE(rider->property_flags & embPropertyFlag_spawn_location_source);

  // Removing the only Other Emitter child clears its former source.
  ASSERT_TRUE(effect->children.erase(follower->index));
  // The follower is already out of the child list. Renumbering and the path index come before the
  // free, so neither still leads to the descriptor when it goes.
  emb__reindex_children(effect);
  emb__update_library_path_index(library);
  emb__free_effect_descriptor(follower);
  emb__update_paired_emitters(effect);
  EXPECT_FALSE(source->property_flags & embPropertyFlag_spawn_location_source);
  // The rider still names the trail, so one lost pairing does not wipe the marks of the others.
  EXPECT_TRUE(trail->property_flags & embPropertyFlag_spawn_location_source);

  // A hash that names nothing marks nothing.
  ControlsOf(rider).paired_emitter_hash = 12345;
  emb__update_paired_emitters(effect);
  // The trail still exists, but with the rider's hash changed no emitter refers to it.
  EXPECT_FALSE(trail->property_flags & embPropertyFlag_spawn_location_source);
  emb_FreeLibrary(library);
}

TEST_F(DerivedStateTest, GpuIndexesCarryRampIdsAndShapeIndexes) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *folder = AddRoot(library, embDescriptorType_folder, "Folder");
  emb_effect_descriptor *effect = AddChild(folder, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *direct = AddEmitter(effect, "Direct");
  emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sub");
  emb_effect_descriptor *deep = AddEmitter(sub, "Deep");
  emb_effect_descriptor *ribbon = AddRibbon(effect, "Ribbon");
  emb_effect_descriptor *bare = AddEmitter(effect, "Bare");
  // An emitter with no particle properties has no place to store an index, so both steps must pass
  // it over.
  bare->core.particle_properties_index = EMB_NO_INDEX;

  // The image lives on the stack and is only lent to the emitter through its shape pointer.
  emb_image_data image = {};
  image.first_gpu_shape = 7;
  deep->shape = &image;
  // The id keeps the low byte of each half: 0x8003 and 0x0004 become 0x304, and the top bit is
  // dropped. Likewise 0x00020011 becomes 0x211.
  SetOf(direct).color_ramp_id = int32_t(0x80030004u);
  SetOf(deep).color_ramp_id = int32_t(0x00020011u);

  // The effect's own step reaches its direct emitter children only.
  int32_t version = library->properties_version;
  emb__update_effect_gpu_indexes(effect);
  EXPECT_EQ(ParticleOf(direct).color_ramp_id, 0x304u);
  // Without an image the shape index is 0.
  EXPECT_EQ(ParticleOf(direct).shape_index, 0u);
  EXPECT_EQ(ParticleOf(deep).color_ramp_id, 0u);
  // The version rises once per emitter written, so one step here means one emitter. The one
  // without properties does not count.
  EXPECT_EQ(library->properties_version, version + 1);

  // The library-wide step reaches every emitter below folders and sub-effects.
  version = library->properties_version;
  emb__refresh_library_gpu_indexes(library);
  EXPECT_EQ(ParticleOf(deep).color_ramp_id, 0x211u);
  EXPECT_EQ(ParticleOf(deep).shape_index, 7u);
  // The direct emitter counts again although its values have not changed.
  EXPECT_EQ(library->properties_version, version + 2);  // direct and deep
  (void)ribbon;

  emb_vector<emb_effect_descriptor *> effects = {};
  ASSERT_TRUE(emb__collect_library_effects(library, &effects));
  ASSERT_EQ(effects.size, 1u);
  // The list holds the root itself, here the folder, and not the effect inside it.
  EXPECT_EQ(effects.data[0], folder);
  effects.free();
  // The borrowed image is taken off before the library is freed, so the teardown does not meet a
  // pointer to the stack.
  deep->shape = nullptr;
  emb_FreeLibrary(library);
}

TEST_F(DerivedStateTest, LibraryWalksVisitEveryLiveDescriptorOnceEvenWithoutMemory) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  std::vector<const emb_effect_descriptor *> all;
  for (const char *name : {"Fire", "Smoke"}) {
    emb_effect_descriptor *effect = AddRoot(library, embDescriptorType_effect, name);
    emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sub");
    // A braced list is evaluated left to right, so each root takes five entries in a known order:
    // Fire is at index 0 and Smoke at index 5.
    all.insert(all.end(),
               {effect, sub, AddChild(effect, embDescriptorType_emitter, "A"),
                AddChild(sub, embDescriptorType_emitter, "B"), AddChild(sub, embDescriptorType_ribbon_emitter, "C")});
  }
  // A child slot that holds no live descriptor is passed over.
  uint32_t garbage[4] = {0xDEADBEEF, 0, 0, 0};
  ASSERT_NE(all[0]->children.size, 0u);
  emb_effect_descriptor *fire = library->roots.data[0];
  // The slot points at four words on the stack that do not begin like a descriptor, so a walk has
  // to check a child before visiting it or going below it.
  ASSERT_NE(fire->children.push_back(reinterpret_cast<emb_effect_descriptor *>(garbage)), nullptr);

  // Runs one of the two ways in, from an array of roots or from the library, and returns the
  // visits in order.
  auto walk = [&](bool roots_only) {
    std::vector<const emb_effect_descriptor *> seen;
    auto visit = [&seen](emb_effect_descriptor *d) { seen.push_back(d); };
    if (roots_only)
      emb__visit_descriptor_trees(library->roots.data, library->roots.size, visit);
    else
      emb__visit_library_descriptors(library, visit);
    return seen;
  };
  // Both lists are sorted, so the check ignores order but still fails on a missing or a double
  // visit. The argument is a copy, which leaves the caller's order as it was.
  auto expect_all_once = [&](std::vector<const emb_effect_descriptor *> seen) {
    std::sort(seen.begin(), seen.end());
    std::vector<const emb_effect_descriptor *> expected = all;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  };

  const std::vector<const emb_effect_descriptor *> order = walk(false);
  expect_all_once(order);
  // Depth first, the last pushed first: the second root's tree comes first.
  ASSERT_EQ(order.size(), all.size());
  // Fire is pushed first and Smoke second, so Smoke comes off the stack first, and it is entry 5.
  EXPECT_EQ(order[0], all[5]);
  expect_all_once(walk(true));

  // Without memory for the stack the trees are walked recursively instead.
  ExhaustPools();
  // Only the set of visits is checked here, because the recursive walk need not keep the order of
  // the stack.
  expect_all_once(walk(false));
  expect_all_once(walk(true));
  ReleasePools();

  // The fake child must leave the list before the library is freed, or the teardown would find a
  // stack address among the children.
  fire->children.pop_back();
  emb_FreeLibrary(library);
}

TEST_F(DerivedStateTest, PreparationAfterLoadRefreshesGraphsRampsAndIndexes) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *emitter = AddEmitter(effect, "Flame");
  emb_effect_descriptor *second = AddEmitter(effect, "Smoke");
  // The differing colour keeps the two emitters from having equal ramps, which the ramp count and
  // the unequal ids below rely on.
  SetConstant(&GraphOf(second, 31), 0.5f);  // a colour of its own: a second row

  emb_graph &intensity = GraphOf(emitter, 36);  // type 55, one node as loaded
  SetConstant(&intensity, 3.0f);
  intensity.oscillator_frequency = 4.0f;
  intensity.oscillator_amplitude = 0.5f;
  emb_graph &alpha = GraphOf(emitter, 34);  // type 51
  SetNodes(&alpha, {{0, 1}, {0.5f, 0.5f}, {1, 0}});
  // Three nodes with constant easing contradict each other. Preparation settles it in favour of
  // the nodes and turns the easing to linear.
  alpha.easing_type = embEasingType_constant;
  emb_graph &red = GraphOf(emitter, 31);  // type 48
  // An easing that is already a curve is kept, and the graph is marked as multi-node.
  red.easing_type = embEasingType_smooth_step;

  ASSERT_TRUE(emb__prepare_library_after_load(library));
  // A graph loaded with one node ends up with two, yet stays constant and without the multi-node
  // mark, so the node count alone does not tell the kinds apart.
  EXPECT_EQ(intensity.nodes.size, 2u);
  EXPECT_EQ(intensity.easing_type, uint32_t(embEasingType_constant));
  EXPECT_FALSE(intensity.flags & embGraphFlag_multi_node);
  float lanes[4];
  // The unaligned store is needed because a plain float array need not sit on a 16-byte boundary.
  _mm_storeu_ps(lanes, intensity.lanes[embGraphLane_oscillator_frequency]);
  // The scalar set before preparation is now in the graph's lanes. The last lane is read here and
  // the first one below.
  EXPECT_EQ(lanes[3], 4.0f);
  _mm_storeu_ps(lanes, intensity.lanes[embGraphLane_oscillator_amplitude]);
  EXPECT_EQ(lanes[0], 0.5f);
  EXPECT_EQ(alpha.nodes.size, 3u);
  EXPECT_EQ(alpha.easing_type, uint32_t(embEasingType_linear));
  EXPECT_TRUE(alpha.flags & embGraphFlag_multi_node);
  EXPECT_TRUE(red.flags & embGraphFlag_multi_node);
  EXPECT_EQ(red.easing_type, uint32_t(embEasingType_smooth_step));

  EXPECT_EQ(library->color_ramps.ramp_count, 2u);
  // The set holds the slot and the particle properties hold the id made from it, so both must come
  // from the same refresh.
  EXPECT_EQ(ParticleOf(emitter).color_ramp_id, emb__color_ramp_id_of_slot(uint32_t(SetOf(emitter).color_ramp_id)));
  EXPECT_NE(ParticleOf(emitter).color_ramp_id, ParticleOf(second).color_ramp_id);
  emb_FreeLibrary(library);
}

}  // namespace
