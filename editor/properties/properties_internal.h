// Internal view of the property tables: the table descriptions the builders
// turn into groups, sections and rows, the draw and copy callbacks the rows
// name, and the builder they share.
#pragma once

#include <cstdint>
#include <iterator>

#include "properties/availability.h"
#include "properties/property_tables.h"

namespace emb_editor {

// One row as the tables write it. `library_key` is the key under which the
// runtime's library text stores what the row edits: a value key, or for a
// graph row the name of its graph type; null for rows that write nothing the
// library text holds (layout rows, editor-side hues, the forces panel, whose
// forces are lines of their own).
struct PropertyRowSpec {
  const char *key;
  uint32_t kind_mask;
  uint32_t graph_type;
  const char *keywords;
  PropertyDrawCallback draw;
  PropertyAvailabilityTest is_available;
  uint32_t reason_id;
  PropertyCopyCallback copy;
  bool searchable;
  const char *library_key;
};

struct PropertySectionSpec {
  const char *label;
  PropertyAvailabilityTest is_available;
  uint32_t reason_id;
  bool tree_node;
  const PropertyRowSpec *rows;
  uint32_t row_count;
};

struct PropertyGroupSpec {
  const char *label;
  const char *icon;  // UTF-8 glyph
  PropertyAvailabilityTest is_available;
  uint32_t reason_id;
  PropertyDrawCallback after_draw;
  uint32_t kind;
  const PropertySectionSpec *sections;
  uint32_t section_count;
};

struct PropertyTableSpec {
  const PropertyGroupSpec *groups;
  uint32_t group_count;
};

// The three tables, in building order.
const PropertyTableSpec &EffectPropertyTable();
const PropertyTableSpec &EmitterPropertyTable();
const PropertyTableSpec &RibbonPropertyTable();

// The force search index's entries, in insertion order.
struct ForceSearchSpec {
  const char *key;
  const char *keywords;
  uint32_t force_types;
};
const ForceSearchSpec *ForceSearchTable(uint32_t *count);

// Appends a table's groups to Editor::property_groups.
void AddPropertyTable(Editor &editor, const PropertyTableSpec &table);

// Draw callbacks of the particle and ribbon emitter rows (emission_rows,
// attribute_rows, emitter_option_rows, image_rows, particle_rows, path_rows
// and ribbon_rows).
// clang-format off
#define EMB_PROPERTY_EMITTER_ROWS(X)                                                                          \
  /* emitter rows */                                                                                        \
  X(DrawEmissionTypeRow) X(DrawPairedEmitterRow) X(DrawPairedRibbonEmitterRow) X(DrawAreaSizeRow)           \
  X(DrawSpawnMapRow) X(DrawFillAreaRow) X(DrawSpawnOnGridRow) X(SpawnOverlengthOfRibbonRow)                 \
  X(DrawGridSpawnClockwiseRow) X(DrawGridPointsRow) X(DrawIcosphereSubDivisionsRow)                         \
  X(DrawGridSpawnRandomRow) X(DrawUniformDistributionRow) X(DrawAreaOpenEndsRow)                            \
  X(DrawEmissionDirectionRow) X(DrawEdgeTraversalRow) X(DrawUsePathAsTrajectoryRow)                         \
  X(DrawPathScaleVariationRow) X(DrawEmitterOffsetRow) X(DrawPathReverseDirectionRow) X(DrawPathOffsetRow)  \
  X(DrawPathExtrusionTypeRow) X(DrawPathExtrusionAmountRow) X(DrawPathArcSizeRow) X(DrawPathArcOffsetRow)   \
  X(DrawPathRotationDistributionRow) X(DrawPathRotationRangeTypeRow) X(DrawPathRotationRangeRow)            \
  X(DrawPathRotationPitchYawRow) X(DrawPathRotationStepsRow) X(DrawPathMaximumActivePathsRow)               \
  X(DrawPathMaximumPathsRow) X(DrawPathRotationCycleLengthRow) X(DrawPathRotationStaggerRow)                \
  X(DrawPathPositionDictatesLifeRow) X(DrawBillboardingRow) X(DrawVectorAlignmentRow)                       \
  X(DrawCameraAlignedShapeAngleRow) X(AngleDistributionRow) X(AngleStepsRow) X(DrawFreeAlignedShapeAngleRow) \
  X(DrawRelativeAngleRow) X(DrawLayerRow) X(DrawEmitterLoopLengthRow) X(DrawRelativePositionRow)            \
  X(DrawOrientToCameraRow) X(DrawRunOnGpuRow) X(DrawDelaySpawningRow) X(DrawUseSpawnRatioRow)               \
  X(DrawSingleRow) X(DrawSpawnAmountRow) X(DrawSpawnAmountVariationRow) X(DrawSingleDecayAmountRow)         \
  X(DrawSingleDecayTimeRow) X(DrawSingleDecayShapeRow) X(DrawSingleShotLimitRow) X(DrawWrapSingleSpriteRow) \
  X(DrawImageRow) X(DrawImageHandleRow) X(DrawAnimationOptionsRow) X(DrawEmitterWidthRow)                   \
  X(DrawEmitterHeightRow) X(DrawEmitterDepthRow) X(DrawArcSizeRow) X(DrawArcOffsetRow)                      \
  X(DrawEmitterLineLengthRow) X(DrawSplatterRow) X(DrawEmissionRangeRow) X(DrawEmissionPitchRow)            \
  X(DrawEmissionYawRow) X(DrawEmissionDistributionRow) X(DrawEmissionStepsRow) X(DrawEmitterTransformRollRow) \
  X(DrawEmitterTransformPitchRow) X(DrawEmitterTransformYawRow) X(DrawEmitterTranslateXRow)                 \
  X(DrawEmitterTranslateYRow) X(DrawEmitterTranslateZRow) X(DrawBaseAmountRow)           \
  X(DrawVariationAmountRow) X(DrawSpawnDistanceSpacingRow) X(DrawSpawnDistanceMaxRateRow)                   \
  X(DrawBaseLifetimeRow) X(DrawVariationLifeRow) X(DrawFactorLifeRow) X(DrawBaseSizeRow)                    \
  X(DrawVariationSizeRow) X(DrawOvertimeSizeRow) X(DrawOvertimeStretchRow) X(DrawFactorSizeRow)             \
  X(DrawDragHalfLifeRow) X(DrawDragVariationRow) X(DrawSpawnImpulseRow) X(DrawSpawnImpulseVariationRow)     \
  X(DrawOvertimeVelocityRow) X(DrawOvertimePathPositionRow) X(DrawOvertimeVelocityAdjusterRow)              \
  X(DrawFactorVelocityRow) X(DrawBaseWeightRow) X(DrawVariationWeightRow) X(DrawOvertimeWeightRow)          \
  X(DrawBaseSpinRow) X(DrawVariationSpinRow) X(DrawOvertimeSpinRow) X(DrawOvertimeColorRow)                 \
  X(DrawColorInterpolationModeRow) X(DrawEmitterHueRow) X(DrawRandomColorRow)                               \
  X(DrawExcludeFromGlobalHueRow) X(DrawOvertimeBlendfactorRow) X(DrawOvertimeHeatResponseRow)               \
  X(DrawOvertimeGradientMapperRow) X(DrawOvertimeIntensityRow) X(DrawFactorIntensityRow)                    \
  X(DrawOvertimeAlphaSharpnessRow) X(DrawOvertimeCurvedAlphaRow)                                            \
  /* ribbon rows of their own */                                                                            \
  X(DrawRibbonPathMorphRow) X(DrawRibbonEmissionTypeRow) X(DrawRibbonOrientToSurfaceNormalRow)              \
  X(DrawRibbonSegmentCountRow) X(DrawRibbonGenerationTypeRow) X(DrawRibbonFixedAngleRow)                    \
  X(DrawRibbonFixedAngleNormalRow) X(DrawRibbonRelativePositionRow) X(DrawRibbonBaseWidthRow)               \
  X(DrawRibbonVariationWidthRow) X(DrawRibbonOvertimeWidthRow) X(DrawRibbonOvertimeScaleRow)                \
  X(DrawRibbonWidthOverlengthRow) X(DrawRibbonNoiseEnableRow) X(DrawRibbonNoiseAlgorithmRow)                \
  X(DrawRibbonNoiseFrequencyRow) X(DrawRibbonNoiseSpeedRow) X(DrawRibbonNoisePhaseRangeRow)                 \
  X(DrawRibbonNoiseLockRateRow) X(DrawRibbonNoiseOctavesRow) X(DrawRibbonNoiseAmountRow)                    \
  X(DrawRibbonNoiseScrollRow) X(DrawRibbonNoiseEnvelopeRow) X(DrawRibbonLagEnableRow) X(DrawRibbonLagTimeRow) \
  X(DrawRibbonLagAmountRow) X(DrawRibbonLagProfileRow) X(DrawRibbonUvOffsetRow) X(DrawRibbonUvScaleRow)      \
  X(DrawRibbonMorphAmountRow) X(DrawRibbonOverlengthIntensityRow) X(DrawRibbonOverlengthAlphaSharpnessRow)  \
  X(DrawRibbonOverlengthCurvedAlphaRow) X(DrawRibbonOverlengthGradientMapRow) X(DrawRibbonClipOffsetRow)    \
  X(DrawRibbonClipSizeRow) X(DrawRibbonMorphBiasRow)                                                        \
  /* layout rows */                                                                                         \
  X(OpenPathGraphPanel) X(ClosePathGraphPanel)
// clang-format on

// The rows of the effect table (effect_rows.cpp) and the forces panel
// (forces_panel.cpp).
// clang-format off
#define EMB_PROPERTY_EFFECT_ROWS(X)                                                                         \
  X(DrawEffectOffsetRow) X(DrawLoopLengthRow) X(DrawWarmUpTimeRow) X(DrawNoiseOffsetRangeRow)               \
  X(DrawUserSpawnLocationsRow) X(DrawDrawOrderRow) X(DrawEffectHueRow) X(DrawEffectRollRow)                 \
  X(DrawEffectPitchRow) X(DrawEffectYawRow) X(DrawEffectTranslateXRow) X(DrawEffectTranslateYRow)           \
  X(DrawEffectTranslateZRow) X(DrawGlobalLifeRow) X(DrawGlobalAmountRow) X(DrawGlobalVelocityRow)           \
  X(DrawGlobalNoiseRow) X(DrawGlobalSizeRow) X(DrawGlobalWeightRow) X(DrawGlobalSpinRow)                    \
  X(DrawGlobalStretchRow) X(DrawOverallScaleRow) X(DrawGlobalIntensityRow) X(DrawGlobalSplatterRow)         \
  X(DrawGlobalEmitterWidthRow) X(DrawGlobalEmitterHeightRow) X(DrawGlobalEmitterDepthRow)
// clang-format on

#define EMB_DECLARE_DRAW_CALLBACK(name)                                                                              \
  PropertyRect name(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *emitter, \
                    emb_vector<GraphEditEvent> *graph_edits);
EMB_PROPERTY_EMITTER_ROWS(EMB_DECLARE_DRAW_CALLBACK)
EMB_PROPERTY_EFFECT_ROWS(EMB_DECLARE_DRAW_CALLBACK)
EMB_DECLARE_DRAW_CALLBACK(DrawForcesPanel)
// The 5-pixel space before the path settings.
EMB_DECLARE_DRAW_CALLBACK(PathSettingsSpacer)
#undef EMB_DECLARE_DRAW_CALLBACK

// Copy callbacks that the rows name (copy_callbacks.cpp).
// clang-format off
#define EMB_PROPERTY_COPY_SEAMS(X)                                                                          \
  X(CopyEffectGraph) X(CopyRowGraph) X(CopyEmissionSettings) X(CopyEmitterHandle) X(CopyEmitterPath)        \
  X(CopyAngleSettings) X(CopyRollDistribution) X(CopyLayerSettings) X(CopySpawnSettings) X(CopyImageSettings) \
  X(CopyEmissionDistribution) X(CopySpawnDistanceSpacing) X(CopySpawnDistanceMaxRate) X(CopyBaseSizeGraphs) \
  X(CopyVariationSizeGraphs) X(CopySizeOvertimeGraphs) X(CopyDragHalfLife) X(CopyDragVariation)             \
  X(CopySpawnImpulse) X(CopySpawnImpulseVariation) X(CopyEmitterColorGraphs) X(CopyRibbonPath)              \
  X(CopyRibbonSettings) X(CopyRibbonColorGraphs)
// clang-format on

#define EMB_DECLARE_COPY_CALLBACK(name)                                                                \
  void name(PropertyRow *row, emb_stream *names, Editor *editor, emb_effect_descriptor *source_effect, \
            emb_effect_descriptor *source_emitter, emb_effect_descriptor *target_effect,               \
            emb_effect_descriptor *target_emitter);
EMB_PROPERTY_COPY_SEAMS(EMB_DECLARE_COPY_CALLBACK)
#undef EMB_DECLARE_COPY_CALLBACK

// Derived states of a particle emitter: edge traversal and path trajectory
// (set on a Line or Path emitter); false for other descriptors.
bool EdgeTraversalActive(const emb_effect_descriptor *emitter);
bool PathTrajectoryActive(const emb_effect_descriptor *emitter);

// The whole path of a descriptor into the editor's open pending history
// entry (the path-copy callbacks call it for the target): the entry is
// marked to capture the path nodes when it is committed, and the path's
// settings are appended as key=value lines. Nothing while no entry is open.
void AppendPendingPathSettings(Editor *editor, emb_effect_descriptor *descriptor);

}  // namespace emb_editor
