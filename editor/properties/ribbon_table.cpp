// The ribbon emitter's property table: path settings, ribbon and spawn
// options, the ribbon image, its attribute graphs and its behaviour (groups
// 11 to 16 of the Properties window). Ribbon keys carry the prefix "r_";
// many ribbon rows draw with the callback of the emitter row of the same
// property, which works on whichever emitter is selected.
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// Short aliases keep the rows below readable. N fills the graph column of a row that has no
// attribute graph behind it, such as a checkbox or a list.
constexpr uint32_t N = kNoGraphType;
// Kind given to every row outside the Path Settings section.
constexpr uint32_t kR = kPropertyKindRibbon;
// Kind of the path rows. It differs from the kind of the group that holds them, since EMB_GROUP
// gives every group the ribbon kind, so code that filters by kind can't take a row's kind from its
// group.
constexpr uint32_t kP = kPropertyKindPath;

// Fills PropertyRowSpec by position, so the order here has to follow the order of the struct's
// fields. The constant true marks a real property, against the false of a layout row. The graph
// and reason columns are separate numberings that overlap: r_overtime_color has graph 48, while
// r_lag_time has 48 as its reason. A reason goes with its test, as 14 does with
// IsEllipseDiscOrCylinder and 17 with HasEmissionArea, so change the two together.
#define EMB_ROW(key, kind, graph, keywords, draw, test, reason, copy, library_key) \
  { key, kind, graph, keywords, draw, test, reason, copy, true, library_key }
// A row that only shapes the panel: no graph, no search keywords, no copy callback and no library
// key. Code that walks the rows meets null in those last two columns and has to allow for it.
#define EMB_LAYOUT(key, kind, draw, test, reason) \
  { key, kind, N, "", draw, test, reason, nullptr, false, nullptr }

// The layout rows form two open and close pairs, one around direction, offset and morph, the other
// around the rotation rows. Both pairs share the same two callbacks, so a new path row belongs
// inside one of the pairs, and a pair must be moved or removed as a whole. The rotation rows
// narrow their tests step by step: the range and distribution rows need just an editable path,
// while range type, pitch and yaw, and steps each have a test and reason of their own.
constexpr PropertyRowSpec kPathSettings[] = {
    EMB_LAYOUT("r_open_path_graphs", kP, OpenPathGraphPanel, AlwaysAvailable, 26),
    EMB_ROW("r_path_reverse_direction", kP, N, "path reverse direction", DrawPathReverseDirectionRow, HasEditablePath,
            26, CopyRibbonPath, "path_reverse_direction"),
    EMB_ROW("r_path_offset", kP, N, "path offset", DrawPathOffsetRow, HasEditablePath, 26, nullptr, "path_handle_x"),
    EMB_ROW("r_path_morph", kP, N, "path morph", DrawRibbonPathMorphRow, HasEditablePath, 26, nullptr,
            "ribbon_path_morph"),
    EMB_LAYOUT("r_close_path_graphs", kP, ClosePathGraphPanel, HasEditablePath, 26),
    EMB_LAYOUT("r_open_path_rotation", kP, OpenPathGraphPanel, HasEditablePath, 26),
    EMB_ROW("r_path_rotation_distribution", kP, N, "path rotation distribution", DrawPathRotationDistributionRow,
            HasEditablePath, 26, nullptr, "path_rotation_distribution"),
    EMB_ROW("r_path_rotation_range_type", kP, N, "path rotation", DrawPathRotationRangeTypeRow, HasRandomPathRotation,
            36, nullptr, "path_rotation_range_yaw_only"),
    EMB_ROW("r_path_rotation_range", kP, N, "path rotation", DrawPathRotationRangeRow, HasEditablePath, 26, nullptr,
            "path_rotation_range"),
    EMB_ROW("r_path_rotation_pitch_yaw", kP, N, "path rotation", DrawPathRotationPitchYawRow, HasPathRotationRange, 29,
            nullptr, "path_rotation_pitch"),
    EMB_ROW("r_path_rotation_steps", kP, N, "path rotation divisions jitter", DrawPathRotationStepsRow,
            HasOrderedPathRotation, 31, nullptr, "path_rotation_divisions"),
    EMB_LAYOUT("r_close_path_rotation", kP, ClosePathGraphPanel, HasEditablePath, 26),
};

// Only the first row has a copy callback. CopyRibbonSettings is also named by r_noise_enable and
// r_lag_enable, so a change to it reaches three rows in three sections. The library key can't be
// derived from the row key by dropping the prefix: r_ribbon_generation_type maps to
// ribbon_shader_type and r_area_size to global_emitter_width. Two rows here, r_area_size and
// r_overtime_fixed_angle, name a graph although the rest are plain settings.
constexpr PropertyRowSpec kRibbonOptions[] = {
    EMB_ROW("r_emission_type", kR, N, "ribbon emission type", DrawRibbonEmissionTypeRow, HasRibbonSelected, 0,
            CopyRibbonSettings, "emission_type"),
    EMB_ROW("r_area_size", kR, 14, "", DrawAreaSizeRow, HasEmissionArea, 17, nullptr, "global_emitter_width"),
    EMB_ROW("r_fill_area", kR, N, "fill area", DrawFillAreaRow, IsEllipseDiscOrCylinder, 14, nullptr, "fill_area"),
    EMB_ROW("r_orient_to_surface_normal", kR, N, "orient to surface normal face outwards radiate",
            DrawRibbonOrientToSurfaceNormalRow, IsEllipseDiscOrCylinder, 14, nullptr,
            "ribbon_orient_to_surface_normal"),
    EMB_ROW("r_segment_count", kR, N, "segment count segments segment amount", DrawRibbonSegmentCountRow,
            AlwaysAvailable, 0, nullptr, "ribbon_segment_count"),
    EMB_ROW("r_ribbon_generation_type", kR, N, "ribbon generation type", DrawRibbonGenerationTypeRow, HasEditablePath,
            26, nullptr, "ribbon_shader_type"),
    EMB_ROW("r_overtime_fixed_angle", kR, 86, "ribbon fixed angle overlength", DrawRibbonFixedAngleRow,
            IsFixedAngleRibbon, 39, nullptr, "overlength_fixed_angle"),
    EMB_ROW("r_overtime_fixed_angle_normal", kR, N, "ribbon fixed angle normal", DrawRibbonFixedAngleNormalRow,
            IsFixedAngleRibbon, 39, nullptr, "ribbon_fixed_angle_normal_x"),
    EMB_ROW("r_loop_length", kR, N, "ribbon loop length repeat", DrawEmitterLoopLengthRow, AlwaysAvailable, 0, nullptr,
            "loop_length"),
    EMB_ROW("r_relative_position", kR, N, "relative position emitter space", DrawRibbonRelativePositionRow,
            AlwaysAvailable, 0, nullptr, "relative_position"),
    EMB_ROW("r_orient_to_camera", kR, N, "orient to camera face camera ribbon emitter rotation", DrawOrientToCameraRow,
            AlwaysAvailable, 0, nullptr, "orient_to_camera"),
};

// The tests form three levels. r_single is the switch and stays available, otherwise it could not
// be turned on. The amount, variation, decay amount and shot limit rows need IsSingleSpawn, and
// decay time and shape need HasSingleDecay. The decay amount keeps the wider test so that it can
// be reached while there is no decay yet. CopySpawnSettings sits on the first row and the others
// have no copy of their own.
constexpr PropertyRowSpec kSpawnOptions[] = {
    EMB_ROW("r_delay_spawning", kR, N, "delay spawning delay emission", DrawDelaySpawningRow, AlwaysAvailable, 0,
            CopySpawnSettings, "delay_spawning"),
    EMB_ROW("r_single", kR, N, "single spawn one off spawn once", DrawSingleRow, AlwaysAvailable, 0, nullptr, "single"),
    EMB_ROW("r_spawn_amount", kR, N, "single spawn amount", DrawSpawnAmountRow, IsSingleSpawn, 23, nullptr,
            "spawn_amount"),
    EMB_ROW("r_spawn_amount_variation", kR, N, "single spawn amount", DrawSpawnAmountVariationRow, IsSingleSpawn, 23,
            nullptr, "spawn_amount_variation"),
    EMB_ROW("r_single_decay_amount", kR, N, "single spawn decay falloff tail amount", DrawSingleDecayAmountRow,
            IsSingleSpawn, 23, nullptr, "single_decay_amount"),
    EMB_ROW("r_single_decay_time", kR, N, "single spawn decay falloff tail time", DrawSingleDecayTimeRow,
            HasSingleDecay, 24, nullptr, "single_decay_time"),
    EMB_ROW("r_single_decay_shape", kR, N, "single spawn decay falloff tail shape curve", DrawSingleDecayShapeRow,
            HasSingleDecay, 24, nullptr, "single_decay_shape"),
    EMB_ROW("r_single_shot_limit", kR, N, "single spawn loop count loop amount", DrawSingleShotLimitRow, IsSingleSpawn,
            23, nullptr, "single_shot_limit"),
};

// Both rows stay available for any ribbon the group accepts. The image row holds the section's one
// copy callback, and the animation row has none.
constexpr PropertyRowSpec kRibbonImage[] = {
    EMB_ROW("r_image", kR, N, "ribbon texture particle image shape", DrawImageRow, AlwaysAvailable, 0,
            CopyImageSettings, "image_hash"),
    EMB_ROW("r_animation_options", kR, N, "animation options start frame play once reverse", DrawAnimationOptionsRow,
            AlwaysAvailable, 0, nullptr, "image_animate"),
};

// Graph numbers identify a graph and say nothing about the order of rows: splatter has 20 yet
// comes last, and the numbers skip from 23 to 25. Width, height and depth need an emission area,
// the two arc rows need a shape that has an arc, and splatter applies to any shape.
constexpr PropertyRowSpec kAreaSizeOvertime[] = {
    EMB_ROW("r_property_emitter_width", kR, 21, "emitter width area width ribbon size area size", DrawEmitterWidthRow,
            HasEmissionArea, 17, CopyRowGraph, "property_emitter_width"),
    EMB_ROW("r_property_emitter_height", kR, 22, "emitter height area height ribbon size area size",
            DrawEmitterHeightRow, HasEmissionArea, 17, CopyRowGraph, "property_emitter_height"),
    EMB_ROW("r_property_emitter_depth", kR, 23, "emitter depth area depth ribbon size area size", DrawEmitterDepthRow,
            HasEmissionArea, 17, CopyRowGraph, "property_emitter_depth"),
    EMB_ROW("r_property_arc_size", kR, 25, "cylinder arc size ellipse arc size", DrawArcSizeRow,
            IsEllipseDiscOrCylinder, 14, CopyRowGraph, "property_arc_size"),
    EMB_ROW("r_property_arc_offset", kR, 26, "cylinder arc offset ellipse arc offset", DrawArcOffsetRow,
            IsEllipseDiscOrCylinder, 14, CopyRowGraph, "property_arc_offset"),
    EMB_ROW("r_property_splatter", kR, 20, "splatter scatter distribution area", DrawSplatterRow, AlwaysAvailable, 0,
            CopyRowGraph, "property_splatter"),
};

// The graph numbers run 94, 95, 96 for roll, pitch, yaw. Each number must stay with its own draw
// callback and library key when rows are reordered, because nothing here ties the three together
// but the row itself.
constexpr PropertyRowSpec kEmitterRotation[] = {
    EMB_ROW("r_emitter_transform_roll", kR, 94, "emitter roll angle transform roll", DrawEmitterTransformRollRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_roll"),
    EMB_ROW("r_emitter_transform_pitch", kR, 95, "emitter pitch angle transform pitch", DrawEmitterTransformPitchRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_pitch"),
    EMB_ROW("r_emitter_transform_yaw", kR, 96, "emitter yaw angle transform yaw", DrawEmitterTransformYawRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_yaw"),
};

// Continues the numbering of the rotation rows, with 97, 98 and 99 for x, y and z. These rows have
// no test of their own, so they can be used whenever the group's HasRibbonSelected holds.
constexpr PropertyRowSpec kEmitterTranslation[] = {
    EMB_ROW("r_emitter_transform_translate_x", kR, 97, "emitter translate x transform", DrawEmitterTranslateXRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_x"),
    EMB_ROW("r_emitter_transform_translate_y", kR, 98, "emitter translate y transform", DrawEmitterTranslateYRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_y"),
    EMB_ROW("r_emitter_transform_translate_z", kR, 99, "emitter translate z transform", DrawEmitterTranslateZRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_z"),
};

// Base and variation are separate graphs, so CopyRowGraph on one row leaves the other row to its
// own copy.
constexpr PropertyRowSpec kSpawnRate[] = {
    EMB_ROW("r_base_amount", kR, 28, "base spawn rate spawn amount emission rate", DrawBaseAmountRow, AlwaysAvailable,
            0, CopyRowGraph, "base_amount"),
    EMB_ROW("r_variation_amount", kR, 37, "spawn rate variation spawn amount emission rate", DrawVariationAmountRow,
            AlwaysAvailable, 0, CopyRowGraph, "variation_amount"),
};

// In the spawn rate, lifetime and width pairs the variation graph lies nine above its base: 28 and
// 37, 27 and 36, 30 and 39. That makes a mistyped number in one of these pairs easy to spot.
constexpr PropertyRowSpec kRibbonLifetime[] = {
    EMB_ROW("r_base_lifetime", kR, 27, "base lifetime age expire", DrawBaseLifetimeRow, AlwaysAvailable, 0,
            CopyRowGraph, "base_life"),
    EMB_ROW("r_variation_life", kR, 36, "lifetime variation age expire", DrawVariationLifeRow, AlwaysAvailable, 0,
            CopyRowGraph, "variation_life"),
};

// Five graphs bear on the ribbon's width: base and variation, two that run over time and one that
// runs along the length. The last has number 85, in the same run as the graphs of Changes Over
// Length, but is listed here to keep the size rows in one place.
constexpr PropertyRowSpec kRibbonSize[] = {
    EMB_ROW("r_base_ribbon_width", kR, 30, "base size ribbon width", DrawRibbonBaseWidthRow, AlwaysAvailable, 0,
            CopyRowGraph, "base_width"),
    EMB_ROW("r_variation_ribbon_width", kR, 39, "variation size ribbon width", DrawRibbonVariationWidthRow,
            AlwaysAvailable, 0, CopyRowGraph, "variation_width"),
    EMB_ROW("r_overtime_width", kR, 60, "ribbon size width overtime", DrawRibbonOvertimeWidthRow, AlwaysAvailable, 0,
            CopyRowGraph, "overtime_width"),
    EMB_ROW("r_overtime_ribbon_scale", kR, 62, "ribbon size scale overtime", DrawRibbonOvertimeScaleRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_overall_scale"),
    EMB_ROW("r_width_overlength", kR, 85, "ribbon size width over length", DrawRibbonWidthOverlengthRow,
            AlwaysAvailable, 0, CopyRowGraph, "overlength_width"),
};

// r_noise_enable must keep AlwaysAvailable, since the nine rows after it depend on
// IsRibbonNoiseEnabled and a switch under its own test could never be turned on. The plain
// settings have no copy callback, while the amount, scroll and envelope rows are graphs and each
// copy through CopyRowGraph.
constexpr PropertyRowSpec kRibbonNoise[] = {
    EMB_ROW("r_noise_enable", kR, N, "ribbon noise displacement lightning energy", DrawRibbonNoiseEnableRow,
            AlwaysAvailable, 0, CopyRibbonSettings, "ribbon_noise"),
    EMB_ROW("r_noise_algorithm", kR, N, "ribbon noise algorithm simplex gradient value", DrawRibbonNoiseAlgorithmRow,
            IsRibbonNoiseEnabled, 47, nullptr, "ribbon_noise_algorithm"),
    EMB_ROW("r_noise_frequency", kR, N, "ribbon noise frequency detail wavelength", DrawRibbonNoiseFrequencyRow,
            IsRibbonNoiseEnabled, 47, nullptr, "ribbon_noise_frequency"),
    EMB_ROW("r_noise_speed", kR, N, "ribbon noise speed churn", DrawRibbonNoiseSpeedRow, IsRibbonNoiseEnabled, 47,
            nullptr, "ribbon_noise_speed"),
    EMB_ROW("r_noise_phase_range", kR, N, "ribbon noise phase range decorrelate", DrawRibbonNoisePhaseRangeRow,
            IsRibbonNoiseEnabled, 47, nullptr, "ribbon_noise_phase_range"),
    EMB_ROW("r_noise_lock_rate", kR, N, "ribbon noise lock rate quantize lightning snap", DrawRibbonNoiseLockRateRow,
            IsRibbonNoiseEnabled, 47, nullptr, "ribbon_noise_lock_rate"),
    EMB_ROW("r_noise_octaves", kR, N, "ribbon noise octaves detail layers", DrawRibbonNoiseOctavesRow,
            IsRibbonNoiseEnabled, 47, nullptr, "ribbon_noise_octaves"),
    EMB_ROW("r_overtime_noise_amount", kR, 78, "ribbon noise amount displacement", DrawRibbonNoiseAmountRow,
            IsRibbonNoiseEnabled, 47, CopyRowGraph, "overtime_noise_amount"),
    EMB_ROW("r_overtime_noise_scroll", kR, 79, "ribbon noise scroll travel", DrawRibbonNoiseScrollRow,
            IsRibbonNoiseEnabled, 47, CopyRowGraph, "overtime_noise_scroll"),
    EMB_ROW("r_overlength_noise_envelope", kR, 88, "ribbon noise envelope pin ends", DrawRibbonNoiseEnvelopeRow,
            IsRibbonNoiseEnabled, 47, CopyRowGraph, "overlength_noise_envelope"),
};

// Two levels of test work together here. The section as a whole depends on RibbonLagAvailable with
// reason 49, and inside it the rows after the switch depend on IsRibbonLagActive with reason 48.
// The switch itself has no further test, so it can be reached while lag is off.
constexpr PropertyRowSpec kRibbonLag[] = {
    EMB_ROW("r_lag_enable", kR, N, "ribbon lag trail behind drag whip", DrawRibbonLagEnableRow, AlwaysAvailable, 0,
            CopyRibbonSettings, "ribbon_lag"),
    EMB_ROW("r_lag_time", kR, N, "ribbon lag time reach milliseconds", DrawRibbonLagTimeRow, IsRibbonLagActive, 48,
            nullptr, "ribbon_lag_time"),
    EMB_ROW("r_overtime_lag_amount", kR, 80, "ribbon lag amount trail behind", DrawRibbonLagAmountRow,
            IsRibbonLagActive, 48, CopyRowGraph, "overtime_lag_amount"),
    EMB_ROW("r_overlength_lag_profile", kR, 89, "ribbon lag profile whip drag", DrawRibbonLagProfileRow,
            IsRibbonLagActive, 48, CopyRowGraph, "overlength_lag_profile"),
};

// The colour row names a single graph, 48, and the library key overtime_red, and has
// CopyRibbonColorGraphs where the other graph rows of this section have CopyRowGraph.
// r_emitter_hue is a real property with a null library key, so a null key alone does not tell a
// layout row from a property.
constexpr PropertyRowSpec kColorBlendingUv[] = {
    EMB_ROW("r_overtime_color", kR, 48, "particle color overtime color ramp ", DrawOvertimeColorRow, AlwaysAvailable, 0,
            CopyRibbonColorGraphs, "overtime_red"),
    EMB_ROW("r_emitter_hue", kR, N, "color hue", DrawEmitterHueRow, AlwaysAvailable, 0, nullptr, nullptr),
    EMB_ROW("r_random_color", kR, N, "random color", DrawRandomColorRow, AlwaysAvailable, 0, nullptr, "random_color"),
    EMB_ROW("r_exclude_from_global_hue", kR, N, "exclude global hue color", DrawExcludeFromGlobalHueRow,
            AlwaysAvailable, 0, nullptr, "exclude_from_global_hue"),
    EMB_ROW("r_overtime_blendfactor", kR, 51, "blend factor overtime alpha blend additive blend color",
            DrawOvertimeBlendfactorRow, AlwaysAvailable, 0, CopyRowGraph, "overtime_blendfactor"),
    EMB_ROW("r_overtime_heat_response", kR, 52, "color heat response overtime", DrawOvertimeHeatResponseRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_heat_response"),
    EMB_ROW("r_overtime_gradient_mapper", kR, 58, "texture influence overtime", DrawOvertimeGradientMapperRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_gradient_mapper"),
    EMB_ROW("r_overtime_intensity", kR, 55, "intensity overtime alpha overtime additive blend color",
            DrawOvertimeIntensityRow, AlwaysAvailable, 0, CopyRowGraph, "overtime_intensity"),
    EMB_ROW("r_overtime_alpha_sharpness", kR, 56, "alpha sharpness overtime", DrawOvertimeAlphaSharpnessRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_alpha_sharpness"),
    EMB_ROW("r_overtime_curved_alpha", kR, 57, "curved alpha overtime", DrawOvertimeCurvedAlphaRow, AlwaysAvailable, 0,
            CopyRowGraph, "overtime_curved_alpha"),
    EMB_ROW("r_overtime_uv_offset_y", kR, 73, "uv offset", DrawRibbonUvOffsetRow, AlwaysAvailable, 0, CopyRowGraph,
            "overtime_uv_offset_y"),
    EMB_ROW("r_overtime_uv_scale_y", kR, 74, "uv offset", DrawRibbonUvScaleRow, AlwaysAvailable, 0, CopyRowGraph,
            "overtime_uv_scale_y"),
    EMB_ROW("r_overtime_morph_amount", kR, 77, "ribbon morph amount", DrawRibbonMorphAmountRow, IsRibbonMorphEnabled,
            46, CopyRowGraph, "overtime_morph_amount"),
};

// The two clip rows are graphs over time, as their keys say, although the section is named for
// length. r_overlength_morph_bias shares IsRibbonMorphEnabled and reason 46 with
// r_overtime_morph_amount in the colour section, so a change to that condition has to be made in
// both places.
constexpr PropertyRowSpec kChangesOverLength[] = {
    EMB_ROW("r_overlength_intensity", kR, 81, "intensity over length", DrawRibbonOverlengthIntensityRow,
            AlwaysAvailable, 0, CopyRowGraph, "overlength_intensity"),
    EMB_ROW("r_overlength_alpha_sharpness", kR, 82, "alpha sharpness over length",
            DrawRibbonOverlengthAlphaSharpnessRow, AlwaysAvailable, 0, CopyRowGraph, "overlength_alpha_sharpness"),
    EMB_ROW("r_overlength_curved_alpha", kR, 83, "curved alpha over length", DrawRibbonOverlengthCurvedAlphaRow,
            AlwaysAvailable, 0, CopyRowGraph, "overlength_curved_alpha"),
    EMB_ROW("r_overlength_gradient_map", kR, 84, "gradient map over length color", DrawRibbonOverlengthGradientMapRow,
            AlwaysAvailable, 0, CopyRowGraph, "overlength_gradient_map"),
    EMB_ROW("r_overtime_clip_offset", kR, 75, "ribbon clip offset", DrawRibbonClipOffsetRow, AlwaysAvailable, 0,
            CopyRowGraph, "overtime_clip_offset"),
    EMB_ROW("r_overtime_clip_size", kR, 76, "ribbon clip size", DrawRibbonClipSizeRow, AlwaysAvailable, 0, CopyRowGraph,
            "overtime_clip_size"),
    EMB_ROW("r_overlength_morph_bias", kR, 87, "ribbon morph bias", DrawRibbonMorphBiasRow, IsRibbonMorphEnabled, 46,
            CopyRowGraph, "overlength_morph_bias"),
};

#undef EMB_LAYOUT
#undef EMB_ROW

// Takes the row count from the array itself, so adding a row needs no other edit. The argument
// must be the array by name: std::size does not accept a plain pointer. In Dear ImGui the part of
// a label from ## on counts towards the widget's id but is not shown, so "Spawn Rate##treenode"
// reads as Spawn Rate.
#define EMB_SECTION(label, test, reason, tree_node, rows) \
  { label, test, reason, tree_node, rows, uint32_t(std::size(rows)) }

// The one section of this table without a tree node. Its rows are framed by their own open and
// close layout rows instead.
constexpr PropertySectionSpec kPathSettingsSections[] = {
    EMB_SECTION("Path Settings##treenode", AlwaysAvailable, 0, false, kPathSettings),
};
// Repeats the group's test and reason, so the section gives the same answer as the group around
// it.
constexpr PropertySectionSpec kRibbonOptionsSections[] = {
    EMB_SECTION("Ribbon Options##treenode", HasRibbonSelected, 4, true, kRibbonOptions),
};
constexpr PropertySectionSpec kSpawnOptionsSections[] = {
    EMB_SECTION("Spawn Options##treenode", HasRibbonSelected, 4, true, kSpawnOptions),
};
constexpr PropertySectionSpec kRibbonImageSections[] = {
    EMB_SECTION("Ribbon Image##treenode", HasRibbonSelected, 4, true, kRibbonImage),
};
// These sections set no condition and rely on the group's HasRibbonSelected. Limits on single
// rows, such as the need for an emission area, stay with the rows.
constexpr PropertySectionSpec kRibbonAttributesSections[] = {
    EMB_SECTION("Ribbon Area Size Overtime##treenode", AlwaysAvailable, 0, true, kAreaSizeOvertime),
    EMB_SECTION("Ribbon Emitter Rotation##treenode", AlwaysAvailable, 0, true, kEmitterRotation),
    EMB_SECTION("Ribbon Emitter Translation##treenode", AlwaysAvailable, 0, true, kEmitterTranslation),
};
// Noise and lag are the two sections with a test of their own. Lag uses RibbonLagAvailable, which
// is separate from the IsRibbonLagActive of its rows: the first decides on the section, the second
// on the settings behind its switch.
constexpr PropertySectionSpec kRibbonBehaviourSections[] = {
    EMB_SECTION("Spawn Rate##treenode", AlwaysAvailable, 0, true, kSpawnRate),
    EMB_SECTION("Ribbon Lifetime##treenode", AlwaysAvailable, 0, true, kRibbonLifetime),
    EMB_SECTION("Ribbon Size##treenode", AlwaysAvailable, 0, true, kRibbonSize),
    EMB_SECTION("Ribbon Noise##treenode", HasRibbonSelected, 4, true, kRibbonNoise),
    EMB_SECTION("Ribbon Lag##treenode", RibbonLagAvailable, 49, true, kRibbonLag),
    EMB_SECTION("Color, Blending and UV##treenode", AlwaysAvailable, 0, true, kColorBlendingUv),
    EMB_SECTION("Changes Over Length##treenode", AlwaysAvailable, 0, true, kChangesOverLength),
};

#undef EMB_SECTION

// The group kind is fixed to ribbon, for the path group as well. As with sections, the count comes
// from the array, and the section arrays have to be defined above their group because the whole
// chain is built at compile time.
#define EMB_GROUP(label, icon, test, reason, after_draw, sections) \
  { label, icon, test, reason, after_draw, kPropertyKindRibbon, sections, uint32_t(std::size(sections)) }

// The order matters for recording graph edits. Flush empties the queue, so each edit is recorded
// once, by the first flush after it. Path Settings flushes with FlushPathGraphEdits, which for a
// ribbon with a path refreshes the selected ribbon paths before each record: three queued edits
// give three refreshes. The next four groups have no after-draw, so edits they queue wait for
// Ribbon Behaviour, which must stay behind them. Its FlushGraphEdits records against the emitter
// without a path refresh.
constexpr PropertyGroupSpec kRibbonGroups[] = {
    EMB_GROUP("Path Settings", "\uF45E", IsRibbonWithPath, 5, FlushPathGraphEdits, kPathSettingsSections),
    EMB_GROUP("Ribbon Options", "\uF5D6", HasRibbonSelected, 4, nullptr, kRibbonOptionsSections),
    EMB_GROUP("Spawn Options", "\uF60B", HasRibbonSelected, 4, nullptr, kSpawnOptionsSections),
    EMB_GROUP("Ribbon Image", "\uF039", HasRibbonSelected, 4, nullptr, kRibbonImageSections),
    // Its graph edits are recorded by the after-draw of "Ribbon Behaviour".
    EMB_GROUP("Ribbon Attributes Overtime", "\uF036", HasRibbonSelected, 4, nullptr, kRibbonAttributesSections),
    EMB_GROUP("Ribbon Behaviour", "\uF036", HasRibbonSelected, 4, FlushGraphEdits, kRibbonBehaviourSections),
};

#undef EMB_GROUP

// The root of the chain from table to groups, sections and rows. The count is 6 and follows the
// array above.
constexpr PropertyTableSpec kRibbonTable = {kRibbonGroups, uint32_t(std::size(kRibbonGroups))};

}  // namespace

// The table is local to this source file, and this reference is how others reach it. It stays
// valid for the whole run because the table has static storage, and it is const, so callers can
// read but not alter the rows.
const PropertyTableSpec &RibbonPropertyTable() { return kRibbonTable; }

// Registers the rows from the same table that RibbonPropertyTable returns, so what is added to the
// editor and what is read through the table come from one definition.
void AddRibbonPropertyRows(Editor &editor) { AddPropertyTable(editor, kRibbonTable); }

}  // namespace emb_editor
