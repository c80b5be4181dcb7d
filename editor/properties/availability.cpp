// Availability tests of the property tables (see availability.h).
#include "properties/availability.h"

#include <cstring>
#include <initializer_list>

#include "app/editor.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// Decides, from an emitter's kind, flags and library records or from the editor's selection,
// whether a property row has any meaning. Small helpers in the unnamed namespace accept null and
// substitute a default for a missing record, and the public tests combine them into yes or no
// answers. Sets of emission types are bit masks built with Bit and queried through TypeIn. The
// tests keep no state and need no order of calls; a few build on others and pass all four
// arguments on. At the end a key is looked up in the property tables, and the test found there is
// run for a bare emitter.
constexpr uint32_t Bit(uint32_t type) { return 1u << type; }

// Membership in a set of types 0 to 10; any larger value lies outside it.
bool TypeIn(uint32_t type, uint32_t set) { return type <= embEmissionType_user && (set >> type) & 1u; }

// Both kind checks accept null and answer false, so a test that starts with one needs no null
// check of its own.
bool IsParticle(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_emitter; }
bool IsRibbon(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_ribbon_emitter; }

// A null descriptor, or one without spawn controls, counts as Point. Tests that exclude Point
// answer false for it, while EmissionDistributionAvailable treats a particle emitter in that state
// as a Point emitter and answers true.
uint32_t EmissionType(const emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = d ? emb__get_spawn_controls(d) : nullptr;
  return controls ? controls->emission_type : embEmissionType_point;
}

// Answers true when at least one bit of the mask is set, and false for null.
bool HasPropertyFlag(const emb_effect_descriptor *d, uint32_t flag) { return d && (d->property_flags & flag); }
bool HasEmitterFlag(const emb_effect_descriptor *d, uint32_t flag) { return d && (d->emitter_flags & flag); }
// Ribbon flags count only on a ribbon emitter; for another kind the answer is false whatever
// ribbon_flags holds.
bool HasRibbonFlag(const emb_effect_descriptor *d, uint32_t flag) { return IsRibbon(d) && (d->ribbon_flags & flag); }

// The option sits in the low two bits of the particle flags, so a flags value of 6 (binary 110)
// yields option 2.
uint32_t BillboardOption(const emb_effect_descriptor *d) {
  const emb_particle_properties *particle = d ? emb__get_particle_properties(d) : nullptr;
  return particle ? particle->flags & 3u : embVectorAlignType_align_to_camera;
}

bool IsLineOrPathType(uint32_t type) { return type == embEmissionType_line || type == embEmissionType_path; }

// The path a test reads: the one given, else the emitter's own.
const emb_emitter_path *PathOf(const emb_effect_descriptor *d, const emb_emitter_path *path) {
  // A path passed in wins even when the descriptor is null, so path tests that do not check the
  // emitter can answer true without one.
  if (path) return path;
  return d ? emb__get_descriptor_path(d) : nullptr;
}

// A particle emitter running along its path is refused before its shape is looked at. Of the rest,
// types above 10 are not in the mask and stay grid-capable.
bool GridCapable(const emb_effect_descriptor *d) {
  if (!d || IsRibbon(d) || PathTrajectoryActive(d)) return false;
  const uint32_t type = EmissionType(d);
  constexpr uint32_t kNoGrid = Bit(embEmissionType_point) | Bit(embEmissionType_ellipse) |
                               Bit(embEmissionType_icosphere) | Bit(embEmissionType_other_emitter) |
                               Bit(embEmissionType_spawn_on_ribbon) | Bit(embEmissionType_user);
  if (TypeIn(type, kNoGrid)) return false;
  // Filling rules out the grid only for these two shapes: a Cylinder with fill_area set is refused
  // and one without it is accepted, while an Area emitter passes either way.
  const bool filled_round = (type == embEmissionType_cylinder || type == embEmissionType_disc) &&
                            HasPropertyFlag(d, embPropertyFlag_fill_area);
  return !filled_round;
}

// Zero also stands for missing spawn controls, so a single emitter without them passes
// HasNoSingleDecay and not HasSingleDecay.
int32_t SingleDecayAmount(const emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = d ? emb__get_spawn_controls(d) : nullptr;
  return controls ? controls->single_decay_amount : 0;
}

}  // namespace

// The runtime derives these two states when it updates a particle emitter's
// flags; the settings they come from count as well, so a descriptor whose
// flags have not been derived since its last edit reads the same.
bool PathTrajectoryActive(const emb_effect_descriptor *d) {
  if (!IsParticle(d)) return false;
  if (d->control_flags & embControlFlag_path_trajectory) return true;
  // Read from the settings, the state needs the emitter flag and a Line or Path type together,
  // since the flag alone says nothing about the shape.
  return HasEmitterFlag(d, embEmitterFlag_use_path_as_trajectory) && IsLineOrPathType(EmissionType(d));
}

// Follows the pattern of PathTrajectoryActive with the edge traversal bits; effects and ribbon
// emitters answer false before a flag is read.
bool EdgeTraversalActive(const emb_effect_descriptor *d) {
  if (!IsParticle(d)) return false;
  if (d->control_flags & embControlFlag_edge_traversal) return true;
  return HasEmitterFlag(d, embEmitterFlag_edge_traversal) && IsLineOrPathType(EmissionType(d));
}

// The tests share one signature so that their addresses can be stored as a
// PropertyAvailabilityTest. The macro also fixes the parameter names that the bodies rely on.
#define EMB_TEST(name) \
  bool name(Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *emitter, emb_emitter_path *path)
// Casting a parameter to void silences the unused-parameter warning without preventing its use, so
// bodies that read some of the arguments can invoke this too. The last semicolon is left to the
// place of use.
#define EMB_UNUSED_ARGUMENTS \
  (void)editor;              \
  (void)effect;              \
  (void)emitter;             \
  (void)path

// --- Selection.

EMB_TEST(AlwaysAvailable) {
  EMB_UNUSED_ARGUMENTS;
  return true;
}
// This test and the three after it look at the editor and ignore the emitter passed in. With a
// null editor they answer false, which is what RowAppliesTo gets from them.
EMB_TEST(HasEffectSelected) {
  EMB_UNUSED_ARGUMENTS;
  return editor && editor->selection.HasCurrentEffect();
}
EMB_TEST(HasEmitterSelected) {
  EMB_UNUSED_ARGUMENTS;
  return editor && editor->selection.HasSelectedEmitter();
}
EMB_TEST(HasRibbonSelected) {
  EMB_UNUSED_ARGUMENTS;
  return editor && editor->selection.HasSelectedRibbon();
}
EMB_TEST(HasEmitterOrRibbonSelected) {
  EMB_UNUSED_ARGUMENTS;
  return editor && (editor->selection.HasSelectedEmitter() || editor->selection.HasSelectedRibbon());
}

// --- Emission type.

EMB_TEST(HasEmitterSize) {
  EMB_UNUSED_ARGUMENTS;
  constexpr uint32_t kSizeless = Bit(embEmissionType_point) | Bit(embEmissionType_line) |
                                 Bit(embEmissionType_other_emitter) | Bit(embEmissionType_user);
  return emitter && !TypeIn(EmissionType(emitter), kSizeless);
}
// Differs from HasEmitterSize in two types: Line passes here but not there, and Spawn on Ribbon
// passes there but not here.
EMB_TEST(HasEmissionArea) {
  EMB_UNUSED_ARGUMENTS;
  constexpr uint32_t kArealess = Bit(embEmissionType_point) | Bit(embEmissionType_other_emitter) |
                                 Bit(embEmissionType_spawn_on_ribbon) | Bit(embEmissionType_user);
  return emitter && !TypeIn(EmissionType(emitter), kArealess);
}
EMB_TEST(IsBitmapEmitter) {
  EMB_UNUSED_ARGUMENTS;
  return IsParticle(emitter) && EmissionType(emitter) == embEmissionType_bitmap;
}
EMB_TEST(IsEllipseDiscOrCylinder) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && TypeIn(EmissionType(emitter),
                           Bit(embEmissionType_ellipse) | Bit(embEmissionType_cylinder) | Bit(embEmissionType_disc));
}
EMB_TEST(CanSpawnEvenly) {
  EMB_UNUSED_ARGUMENTS;
  if (!emitter) return false;
  const uint32_t type = EmissionType(emitter);
  if (type == embEmissionType_ellipse) return true;
  if (type != embEmissionType_disc) return false;
  // For a Disc only grid on with fill off is refused. Grid on with fill on passes, and so does
  // grid off whatever the fill.
  return !(HasPropertyFlag(emitter, embPropertyFlag_spawn_on_grid) &&
           !HasPropertyFlag(emitter, embPropertyFlag_fill_area));
}
EMB_TEST(IsIcosphereEmitter) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && EmissionType(emitter) == embEmissionType_icosphere;
}
EMB_TEST(IsLineEmitter) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && EmissionType(emitter) == embEmissionType_line;
}
EMB_TEST(IsLineOrPathEmitter) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && !IsRibbon(emitter) && IsLineOrPathType(EmissionType(emitter));
}
EMB_TEST(IsOtherEmitterEmission) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && EmissionType(emitter) == embEmissionType_other_emitter;
}
EMB_TEST(IsSpawnOnRibbonEmission) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && EmissionType(emitter) == embEmissionType_spawn_on_ribbon;
}
EMB_TEST(SpawnsFromOtherParticles) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && emb__spawns_from_emitter(EmissionType(emitter));
}
EMB_TEST(SpawnOnGridAvailable) {
  EMB_UNUSED_ARGUMENTS;
  return GridCapable(emitter);
}
// The flag is checked together with the shape because spawn_on_grid can be set on an emitter whose
// type cannot use a grid.
EMB_TEST(HasGridSpawnOptions) {
  EMB_UNUSED_ARGUMENTS;
  return GridCapable(emitter) && HasPropertyFlag(emitter, embPropertyFlag_spawn_on_grid);
}
EMB_TEST(FillAreaAvailable) {
  EMB_UNUSED_ARGUMENTS;
  if (!emitter) return false;
  const uint32_t type = EmissionType(emitter);
  // This list names the types that pass, so TypeIn would turn away a type of 11; the first
  // comparison lets it through.
  return type > embEmissionType_user || TypeIn(type, Bit(embEmissionType_area) | Bit(embEmissionType_ellipse) |
                                                         Bit(embEmissionType_cylinder) | Bit(embEmissionType_disc));
}
EMB_TEST(EmissionDirectionAvailable) {
  EMB_UNUSED_ARGUMENTS;
  return IsParticle(emitter) && !TypeIn(EmissionType(emitter), Bit(embEmissionType_point) | Bit(embEmissionType_user));
}
EMB_TEST(AreaOpenEndsAvailable) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && EmissionType(emitter) == embEmissionType_area &&
         !HasPropertyFlag(emitter, embPropertyFlag_fill_area);
}
EMB_TEST(SpawnDistanceAvailable) {
  EMB_UNUSED_ARGUMENTS;
  // The null check is needed because HasPropertyFlag answers false for null, and its negation
  // would let a missing emitter through.
  return emitter && !HasPropertyFlag(emitter, embPropertyFlag_single) &&
         !emb__spawns_from_emitter(EmissionType(emitter));
}
EMB_TEST(SpawnRatioAvailable) {
  EMB_UNUSED_ARGUMENTS;
  constexpr uint32_t kNoRatio = Bit(embEmissionType_point) | Bit(embEmissionType_path) | Bit(embEmissionType_user);
  return emitter && !IsRibbon(emitter) && !TypeIn(EmissionType(emitter), kNoRatio);
}
EMB_TEST(EmissionDistributionAvailable) {
  EMB_UNUSED_ARGUMENTS;
  if (!IsParticle(emitter)) return false;
  const uint32_t type = EmissionType(emitter);
  // EmissionDirectionAvailable is false for Point and User, so the stored direction is not
  // consulted for them. Other types need it set to specified.
  if (type == embEmissionType_point || type == embEmissionType_user) return true;
  const emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  return properties && properties->emission_direction == embEmissionDirection_specified;
}
EMB_TEST(EmissionStepsAvailable) {
  if (!EmissionDistributionAvailable(editor, effect, emitter, path)) return false;
  // The properties are fetched and checked again because the call above answers true for Point and
  // User before looking at them.
  const emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  return properties && properties->emission_distribution != 0;
}

// --- Path trajectory.

EMB_TEST(UsesPathAsTrajectory) {
  EMB_UNUSED_ARGUMENTS;
  // Reads only the setting: unlike PathTrajectoryActive, it ignores the derived control flag and
  // does not demand a particle emitter.
  return emitter && IsLineOrPathType(EmissionType(emitter)) &&
         HasEmitterFlag(emitter, embEmitterFlag_use_path_as_trajectory);
}
// A plain negation, so a null emitter passes. NotOnPathTrajectory lets null through as well.
EMB_TEST(NotUsingPathAsTrajectory) { return !UsesPathAsTrajectory(editor, effect, emitter, path); }
EMB_TEST(NotOnPathTrajectory) {
  EMB_UNUSED_ARGUMENTS;
  return !PathTrajectoryActive(emitter);
}

// --- Paths.

EMB_TEST(HasEditablePath) {
  EMB_UNUSED_ARGUMENTS;
  if (!emitter || !PathOf(emitter, path)) return false;
  // A ribbon emitter passes whatever its emission type; for another kind the path counts only
  // while the type is Path.
  return IsRibbon(emitter) || EmissionType(emitter) == embEmissionType_path;
}
EMB_TEST(IsPathEmitterWithPath) {
  EMB_UNUSED_ARGUMENTS;
  return IsParticle(emitter) && EmissionType(emitter) == embEmissionType_path && PathOf(emitter, path);
}
EMB_TEST(IsRibbonWithPath) {
  EMB_UNUSED_ARGUMENTS;
  return IsRibbon(emitter) && PathOf(emitter, path);
}
// Extrusion type 0 passes here and 1 passes HasLinearExtrusion; another value fails both. The kind
// check comes before PathOf, so a path passed in with a ribbon or null emitter is ignored.
EMB_TEST(HasArcExtrusion) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = IsParticle(emitter) ? PathOf(emitter, path) : nullptr;
  return p && p->extrusion_type == 0;
}
EMB_TEST(HasLinearExtrusion) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = IsParticle(emitter) ? PathOf(emitter, path) : nullptr;
  return p && p->extrusion_type == 1;
}
EMB_TEST(HasPathRotationRange) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = PathOf(emitter, path);
  return p && p->rotation_range > 0.0f;
}
// Distribution 0 belongs to this test and 1 to 3 to HasOrderedPathRotation, so a value of 4 passes
// neither.
EMB_TEST(HasRandomPathRotation) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = PathOf(emitter, path);
  return p && p->rotation_distribution == 0;
}
EMB_TEST(HasOrderedPathRotation) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = PathOf(emitter, path);
  return p && p->rotation_distribution >= 1 && p->rotation_distribution <= 3;
}
EMB_TEST(PathRotationCyclesAvailable) {
  EMB_UNUSED_ARGUMENTS;
  const emb_emitter_path *p = PathOf(emitter, path);
  // Cycles need a rotation range and at least two active paths. The negated comparison makes a NaN
  // range fail as well.
  if (!p || !(p->rotation_range > 0.0f) || p->maximum_active_paths < 2) return false;
  const bool grid = HasPropertyFlag(emitter, embPropertyFlag_spawn_on_grid);
  // On a grid the random grid flag decides alone; off the grid it is enough to be a particle
  // emitter.
  if (grid) return HasPropertyFlag(emitter, embPropertyFlag_grid_spawn_random);
  return IsParticle(emitter);
}

// --- Alignment and angles.

EMB_TEST(IsCameraAlignedBillboard) {
  EMB_UNUSED_ARGUMENTS;
  const uint32_t option = BillboardOption(emitter);
  // The emitter has to be checked here because BillboardOption answers align_to_camera for null,
  // which would pass.
  return emitter &&
         (option == embVectorAlignType_align_to_camera || option == embVectorAlignType_align_to_camera_and_vector);
}
EMB_TEST(IsFreeAlignedBillboard) {
  EMB_UNUSED_ARGUMENTS;
  const uint32_t option = BillboardOption(emitter);
  return emitter && (option == embVectorAlignType_free_align || option == embVectorAlignType_align_to_vector);
}
EMB_TEST(IsCameraOrFreeAligned) {
  EMB_UNUSED_ARGUMENTS;
  const uint32_t option = BillboardOption(emitter);
  return emitter && (option == embVectorAlignType_align_to_camera || option == embVectorAlignType_free_align);
}
EMB_TEST(VectorAlignmentAvailable) {
  EMB_UNUSED_ARGUMENTS;
  return emitter && BillboardOption(emitter) != embVectorAlignType_free_align;
}
EMB_TEST(CanSetRollDistribution) {
  EMB_UNUSED_ARGUMENTS;
  if (!IsParticle(emitter)) return false;
  if (!IsCameraAlignedBillboard(editor, effect, emitter, path)) return false;
  const emb_emitter_properties *properties = emb__get_emitter_properties(emitter);
  return properties && !(properties->angle_setting & embAngleSetting_specify_roll);
}
EMB_TEST(IsRollStepped) {
  if (!CanSetRollDistribution(editor, effect, emitter, path)) return false;
  // No null check is needed: CanSetRollDistribution answers true only after it has found the
  // properties.
  return emb__get_emitter_properties(emitter)->roll_distribution != 0;
}

// --- Single-shot spawning.

EMB_TEST(IsSingleSpawn) {
  EMB_UNUSED_ARGUMENTS;
  return HasPropertyFlag(emitter, embPropertyFlag_single);
}
EMB_TEST(HasSingleDecay) {
  EMB_UNUSED_ARGUMENTS;
  // An amount above zero passes here and zero passes HasNoSingleDecay; a negative amount passes
  // neither.
  return HasPropertyFlag(emitter, embPropertyFlag_single) && SingleDecayAmount(emitter) > 0;
}
EMB_TEST(HasNoSingleDecay) {
  EMB_UNUSED_ARGUMENTS;
  return HasPropertyFlag(emitter, embPropertyFlag_single) && SingleDecayAmount(emitter) == 0;
}

// --- Ribbons.

EMB_TEST(IsFixedAngleRibbon) {
  EMB_UNUSED_ARGUMENTS;
  const emb_ribbon_properties *ribbon = IsRibbon(emitter) ? emb__get_ribbon_properties(emitter) : nullptr;
  return ribbon && ribbon->ribbon_shader_type == 1;
}
EMB_TEST(IsRibbonNoiseEnabled) {
  EMB_UNUSED_ARGUMENTS;
  return HasRibbonFlag(emitter, embRibbonFlag_ribbon_noise);
}
EMB_TEST(IsRibbonLagActive) {
  EMB_UNUSED_ARGUMENTS;
  return HasRibbonFlag(emitter, embRibbonFlag_ribbon_lag) &&
         HasPropertyFlag(emitter, embPropertyFlag_relative_position);
}
EMB_TEST(IsRibbonMorphEnabled) {
  EMB_UNUSED_ARGUMENTS;
  return HasRibbonFlag(emitter, embRibbonFlag_ribbon_path_morph);
}
EMB_TEST(RibbonLagAvailable) {
  EMB_UNUSED_ARGUMENTS;
  // The selection is needed too, so a null editor makes this false even for a ribbon emitter.
  return IsRibbon(emitter) && editor && editor->selection.HasSelectedRibbon();
}

#undef EMB_UNUSED_ARGUMENTS
#undef EMB_TEST

}  // namespace emb_editor

namespace emb_editor {

PropertyAvailabilityTest RowAvailabilityTest(const char *key) {
  if (!key) return nullptr;
  // The first row with the key wins, so a key present in several tables gets the test of the
  // earliest: effect, then emitter, then ribbon.
  for (const PropertyTableSpec *table : {&EffectPropertyTable(), &EmitterPropertyTable(), &RibbonPropertyTable()})
    for (uint32_t g = 0; g < table->group_count; ++g)
      for (uint32_t s = 0; s < table->groups[g].section_count; ++s) {
        const PropertySectionSpec &section = table->groups[g].sections[s];
        // A matching row without a test also yields null, which a caller cannot tell from an
        // unknown key.
        for (uint32_t r = 0; r < section.row_count; ++r)
          if (std::strcmp(section.rows[r].key, key) == 0) return section.rows[r].is_available;
      }
  return nullptr;
}

bool RowAppliesTo(const char *key, const emb_effect_descriptor *emitter) {
  const PropertyAvailabilityTest test = RowAvailabilityTest(key);
  // The null editor turns selection tests false, and the null path selects the emitter's own. The
  // cast only satisfies the shared signature; the tests defined above do not write to the
  // descriptor.
  return test && emitter && test(nullptr, nullptr, const_cast<emb_effect_descriptor *>(emitter), nullptr);
}

}  // namespace emb_editor
