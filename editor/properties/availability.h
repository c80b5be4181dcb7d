// Availability tests of the property tables: whether a group, section or row
// applies to the selection. Each has the PropertyAvailabilityTest signature
// (editor, current effect, selected emitter or null, path or null) and reads
// only the emitter and its library records; a null path means the emitter's
// own path. Emission types above 10 lie outside every set of types written
// here as a list (so Bitmap passes "not Point, Line, ..." tests).
#pragma once

#include "properties/property_tables.h"

namespace emb_editor {

#define EMB_AVAILABILITY_TEST(name) \
  bool name(Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *emitter, emb_emitter_path *path)

// Selection.
EMB_AVAILABILITY_TEST(AlwaysAvailable);
EMB_AVAILABILITY_TEST(HasEffectSelected);  // Editor's current effect is live
EMB_AVAILABILITY_TEST(HasEmitterSelected);  // a live particle emitter is selected
EMB_AVAILABILITY_TEST(HasRibbonSelected);  // a live ribbon emitter is selected
EMB_AVAILABILITY_TEST(HasEmitterOrRibbonSelected);

// Emission type.
EMB_AVAILABILITY_TEST(HasEmitterSize);  // not Point, Line, Other Emitter, User
EMB_AVAILABILITY_TEST(HasEmissionArea);  // not Point, Other Emitter, Spawn on Ribbon, User
EMB_AVAILABILITY_TEST(IsBitmapEmitter);  // particle emitter of type Bitmap
EMB_AVAILABILITY_TEST(IsEllipseDiscOrCylinder);  // Ellipse, Cylinder, Disc
EMB_AVAILABILITY_TEST(CanSpawnEvenly);  // Ellipse; Disc unless on a grid without fill
EMB_AVAILABILITY_TEST(IsIcosphereEmitter);
EMB_AVAILABILITY_TEST(IsLineEmitter);
EMB_AVAILABILITY_TEST(IsLineOrPathEmitter);  // and not a ribbon emitter
EMB_AVAILABILITY_TEST(IsOtherEmitterEmission);
EMB_AVAILABILITY_TEST(IsSpawnOnRibbonEmission);
EMB_AVAILABILITY_TEST(SpawnsFromOtherParticles);  // Other Emitter or Spawn on Ribbon
EMB_AVAILABILITY_TEST(HasGridSpawnOptions);  // grid-capable shape with "spawn_on_grid" on
EMB_AVAILABILITY_TEST(FillAreaAvailable);  // Area, Ellipse, Cylinder, Disc, types above 10
EMB_AVAILABILITY_TEST(SpawnOnGridAvailable);  // grid-capable shape
EMB_AVAILABILITY_TEST(EmissionDirectionAvailable);
EMB_AVAILABILITY_TEST(AreaOpenEndsAvailable);
EMB_AVAILABILITY_TEST(SpawnDistanceAvailable);
EMB_AVAILABILITY_TEST(SpawnRatioAvailable);
EMB_AVAILABILITY_TEST(EmissionDistributionAvailable);
EMB_AVAILABILITY_TEST(EmissionStepsAvailable);

// Path trajectory.
EMB_AVAILABILITY_TEST(UsesPathAsTrajectory);  // Line or Path with "use_path_as_trajectory"
EMB_AVAILABILITY_TEST(NotUsingPathAsTrajectory);
EMB_AVAILABILITY_TEST(NotOnPathTrajectory);  // the derived trajectory state is off

// Paths.
EMB_AVAILABILITY_TEST(HasEditablePath);  // has a path; Path emission or a ribbon emitter
EMB_AVAILABILITY_TEST(IsPathEmitterWithPath);  // particle emitter, Path emission, has a path
EMB_AVAILABILITY_TEST(IsRibbonWithPath);  // ribbon emitter with a path
EMB_AVAILABILITY_TEST(HasArcExtrusion);
EMB_AVAILABILITY_TEST(HasLinearExtrusion);
EMB_AVAILABILITY_TEST(HasPathRotationRange);
EMB_AVAILABILITY_TEST(HasRandomPathRotation);
EMB_AVAILABILITY_TEST(HasOrderedPathRotation);
EMB_AVAILABILITY_TEST(PathRotationCyclesAvailable);

// Alignment and angles.
EMB_AVAILABILITY_TEST(IsCameraAlignedBillboard);  // billboard option 0 or 2
EMB_AVAILABILITY_TEST(IsFreeAlignedBillboard);  // billboard option 1 or 3
EMB_AVAILABILITY_TEST(IsCameraOrFreeAligned);  // billboard option 0 or 1
EMB_AVAILABILITY_TEST(VectorAlignmentAvailable);  // billboard option not 1
EMB_AVAILABILITY_TEST(CanSetRollDistribution);
EMB_AVAILABILITY_TEST(IsRollStepped);

// Single-shot spawning.
EMB_AVAILABILITY_TEST(IsSingleSpawn);
EMB_AVAILABILITY_TEST(HasSingleDecay);  // single, decay amount above 0
EMB_AVAILABILITY_TEST(HasNoSingleDecay);  // single, decay amount 0

// Ribbons.
EMB_AVAILABILITY_TEST(IsFixedAngleRibbon);
EMB_AVAILABILITY_TEST(IsRibbonNoiseEnabled);
EMB_AVAILABILITY_TEST(IsRibbonLagActive);
EMB_AVAILABILITY_TEST(IsRibbonMorphEnabled);
EMB_AVAILABILITY_TEST(RibbonLagAvailable);

#undef EMB_AVAILABILITY_TEST

// The availability test of the row with this key in the three tables (null
// for a key no row has), and whether that row applies to an emitter: the
// one answer the rows and the insights document share about which setting
// does something for which emission type.
PropertyAvailabilityTest RowAvailabilityTest(const char *key);
bool RowAppliesTo(const char *key, const emb_effect_descriptor *emitter);

// The same tests under the names the table descriptions and the insights
// use for them.
inline constexpr PropertyAvailabilityTest HasPath = HasEditablePath;
inline constexpr PropertyAvailabilityTest HasEmitterArea = HasEmitterSize;
inline constexpr PropertyAvailabilityTest HasArcShape = IsEllipseDiscOrCylinder;
inline constexpr PropertyAvailabilityTest UniformDistributionAvailable = CanSpawnEvenly;
inline constexpr PropertyAvailabilityTest GridPointsAvailable = HasGridSpawnOptions;
inline constexpr PropertyAvailabilityTest IsOtherEmitterType = IsOtherEmitterEmission;
inline constexpr PropertyAvailabilityTest IsSpawnOnRibbonType = IsSpawnOnRibbonEmission;
inline constexpr PropertyAvailabilityTest IsPairedEmissionType = SpawnsFromOtherParticles;
inline constexpr PropertyAvailabilityTest IsCameraAligned = IsCameraAlignedBillboard;
inline constexpr PropertyAvailabilityTest IsFreeOrVectorAligned = IsFreeAlignedBillboard;
inline constexpr PropertyAvailabilityTest AngleDistributionAvailable = CanSetRollDistribution;
inline constexpr PropertyAvailabilityTest AngleStepsAvailable = IsRollStepped;
inline constexpr PropertyAvailabilityTest IsSingleShot = IsSingleSpawn;
inline constexpr PropertyAvailabilityTest IsSingleWithoutDecay = HasNoSingleDecay;

}  // namespace emb_editor
