// The particle emitter's property table: emission shape and options, path
// settings, alignment, emitter and spawn options, the particle image, the
// emitter's attribute graphs, forces and the particles' behaviour graphs
// (groups 2 to 10 of the Properties window).
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// Describes the particle emitter's properties as constant data on four levels: rows, sections,
// groups and one table. A row joins a key to the function that draws it, the test for its
// availability with a reason number, and optionally a copy function and a library key. Each level
// points at arrays of the level below and takes their counts from the arrays themselves, so the
// definitions run bottom up and a new row needs no count changed. Order matters inside the arrays,
// above all where one row opens a panel that a later row closes. The two functions at the end give
// out the finished table and add it to an editor.
constexpr uint32_t N = kNoGraphType;
// The kind column of a row takes kE here, except in the path settings and for the separator of the
// emitter offset.
constexpr uint32_t kE = kPropertyKindEmitter;
// Used by the rows of kPathSettings alone. The group holding them still gets the emitter kind from
// EMB_GROUP, so the kind of a row and the kind of its group can differ.
constexpr uint32_t kP = kPropertyKindPath;

// A searchable row of the given kind.
#define EMB_ROW(key, kind, graph, keywords, draw, test, reason, copy, library_key) \
  { key, kind, graph, keywords, draw, test, reason, copy, true, library_key }
// A layout row: not searchable, no keywords, edits nothing.
#define EMB_LAYOUT(key, kind, draw, test, reason) \
  { key, kind, N, "", draw, test, reason, nullptr, false, nullptr }

// Row keys are distinct, but library keys may repeat: "paired_emitter" and "paired_ribbon_emitter"
// both name paired_emitter_hash, and "grid_points" and "icosphere_sub_divisions" both name
// grid_rows. Their tests tell them apart, so look a row up by its own key. Graph type and reason
// are separate columns even when the numbers agree: in "path_scale_variation" the first 42 is the
// graph type and the second is the reason that goes with UsesPathAsTrajectory. A reason can serve
// several tests, as 17 does for HasEmissionArea and EmissionDirectionAvailable.
constexpr PropertyRowSpec kEmissionType[] = {
    EMB_ROW("emission_type", kE, N, "emission type emitter type emitter shape", DrawEmissionTypeRow, HasEmitterSelected,
            0, CopyEmissionSettings, "emission_type"),
    EMB_ROW("paired_emitter", kE, N, "emission type paired emitter other emitter", DrawPairedEmitterRow,
            IsOtherEmitterEmission, 37, CopyEmissionSettings, "paired_emitter_hash"),
    EMB_ROW("paired_ribbon_emitter", kE, N, "emission type paired ribbon emitter spawn on ribbon",
            DrawPairedRibbonEmitterRow, IsSpawnOnRibbonEmission, 38, CopyEmissionSettings, "paired_emitter_hash"),
    EMB_ROW("area_size", kE, 14, "emitter size area size", DrawAreaSizeRow, HasEmissionArea, 17, nullptr,
            "global_emitter_width"),
    EMB_ROW("spawn_map", kE, N, "bitmap image spawn map emission map threshold resolution channel", DrawSpawnMapRow,
            IsBitmapEmitter, 12, nullptr, "spawn_map_hash"),
    EMB_ROW("fill_area", kE, N, "fill area spawn on grid", DrawFillAreaRow, FillAreaAvailable, 8, nullptr, "fill_area"),
    EMB_ROW("spawn_on_grid", kE, N, "grid emission spawn on grid", DrawSpawnOnGridRow, SpawnOnGridAvailable, 9, nullptr,
            "spawn_on_grid"),
    EMB_ROW("spawn_on_ribbon", kE, N, "ribbon grid emission spawn on grid", SpawnOverlengthOfRibbonRow,
            IsSpawnOnRibbonEmission, 9, nullptr, "spawn_on_grid"),
    EMB_ROW("grid_spawn_clockwise", kE, N, "grid spawn type", DrawGridSpawnClockwiseRow, HasGridSpawnOptions, 10,
            nullptr, "grid_spawn_clockwise"),
    EMB_ROW("grid_points", kE, N, "grid points rows columns", DrawGridPointsRow, HasGridSpawnOptions, 10, nullptr,
            "grid_rows"),
    EMB_ROW("icosphere_sub_divisions", kE, N, "icosphere sub divisions", DrawIcosphereSubDivisionsRow,
            IsIcosphereEmitter, 11, nullptr, "grid_rows"),
    EMB_ROW("grid_spawn_random", kE, N, "icosphere spawn randomly", DrawGridSpawnRandomRow, IsIcosphereEmitter, 11,
            nullptr, "grid_spawn_random"),
    EMB_ROW("uniform_distribution", kE, N, "uniform distribution even spread spacing clump", DrawUniformDistributionRow,
            CanSpawnEvenly, 13, nullptr, "uniform_distribution"),
    EMB_ROW("area_open_ends", kE, N, "open ended area", DrawAreaOpenEndsRow, AreaOpenEndsAvailable, 7, nullptr,
            "area_open_ends"),
    EMB_ROW("emission_direction", kE, N, "emission direction", DrawEmissionDirectionRow, EmissionDirectionAvailable, 17,
            nullptr, "emission_direction"),
    EMB_ROW("edge_traversal", kE, N, "line traversal edge", DrawEdgeTraversalRow, IsLineOrPathEmitter, 16, nullptr,
            "edge_traversal"),
    EMB_ROW("use_path_as_trajectory", kE, N, "trajectory path line", DrawUsePathAsTrajectoryRow, IsLineOrPathEmitter,
            16, nullptr, "use_path_as_trajectory"),
    EMB_ROW("path_scale_variation", kE, 42, "path scale variation", DrawPathScaleVariationRow, UsesPathAsTrajectory, 42,
            nullptr, "variation_path_trajectory_scale"),
};

// The separator is written out field by field: its `true` is the searchable flag, ninth of the ten
// fields, and the last nullptr is the library key. The two rows have different conditions, since
// the offset is unconditional while the spacer depends on HasEditablePath.
constexpr PropertyRowSpec kEmitterOffset[] = {
    EMB_ROW("emitter_offset", kE, N, "emitter offset center emitter", DrawEmitterOffsetRow, AlwaysAvailable, 0,
            CopyEmitterHandle, "emitter_handle_x"),
    // Kind-less and keyword-less, but in the key index like any other row.
    {"path_separator", 0, N, "", PathSettingsSpacer, HasEditablePath, 26, nullptr, true, nullptr},
};

// The rows form four panels: graphs, extrusion, rotation and position. Each starts with a layout
// row that calls OpenPathGraphPanel and ends with one that calls ClosePathGraphPanel, and the rows
// between them are its content. Keep the pairs balanced and unnested when adding or moving rows; a
// row moved past a close row ends up outside its panel. Inside the rotation panel the tests differ
// from row to row: the divisions row needs HasOrderedPathRotation, the range type row
// HasRandomPathRotation, and the rows for pitch and yaw and for the path maximums need
// HasPathRotationRange.
constexpr PropertyRowSpec kPathSettings[] = {
    EMB_LAYOUT("open_path_graphs", 0, OpenPathGraphPanel, AlwaysAvailable, 26),
    EMB_ROW("path_reverse_direction", kP, N, "path reverse direction", DrawPathReverseDirectionRow, HasEditablePath, 26,
            CopyEmitterPath, "path_reverse_direction"),
    EMB_ROW("path_offset", kP, N, "path offset", DrawPathOffsetRow, HasEditablePath, 26, nullptr, "path_handle_x"),
    EMB_LAYOUT("close_path_graphs", kP, ClosePathGraphPanel, HasEditablePath, 26),
    EMB_LAYOUT("open_path_extrusion", kP, OpenPathGraphPanel, HasEditablePath, 26),
    EMB_ROW("path_extrusion_type", kP, N, "path extrusion type", DrawPathExtrusionTypeRow, HasEditablePath, 0, nullptr,
            "path_extrusion_type"),
    EMB_ROW("path_extrusion_amount", kP, 24, "path extrusion amount", DrawPathExtrusionAmountRow, HasLinearExtrusion,
            28, nullptr, "property_extrusion"),
    EMB_ROW("path_arc_size", kP, 25, "path arc size", DrawPathArcSizeRow, HasArcExtrusion, 27, CopyRowGraph,
            "property_arc_size"),
    EMB_ROW("path_arc_offset", kP, 26, "path arc offset", DrawPathArcOffsetRow, HasArcExtrusion, 27, CopyRowGraph,
            "property_arc_offset"),
    EMB_LAYOUT("close_path_Extrusion", kP, ClosePathGraphPanel, HasEditablePath, 26),
    EMB_LAYOUT("open_path_rotation", kP, OpenPathGraphPanel, HasEditablePath, 26),
    EMB_ROW("path_rotation_distribution", kP, N, "path rotation distribution", DrawPathRotationDistributionRow,
            HasEditablePath, 26, nullptr, "path_rotation_distribution"),
    EMB_ROW("path_rotation_range_type", kP, N, "path rotation", DrawPathRotationRangeTypeRow, HasRandomPathRotation, 36,
            nullptr, "path_rotation_range_yaw_only"),
    EMB_ROW("path_rotation_range", kP, N, "path rotation", DrawPathRotationRangeRow, HasEditablePath, 26, nullptr,
            "path_rotation_range"),
    EMB_ROW("path_rotation_pitch_yaw", kP, N, "path rotation", DrawPathRotationPitchYawRow, HasPathRotationRange, 29,
            nullptr, "path_rotation_pitch"),
    EMB_ROW("path_rotation_steps", kP, N, "path rotation divisions jitter", DrawPathRotationStepsRow,
            HasOrderedPathRotation, 31, nullptr, "path_rotation_divisions"),
    EMB_ROW("path_maximum_active_paths", kP, N, "path maximum active paths", DrawPathMaximumActivePathsRow,
            HasPathRotationRange, 29, nullptr, "maximum_active_paths"),
    EMB_ROW("path_maximum_paths", kP, N, "path maximum cycles", DrawPathMaximumPathsRow, HasPathRotationRange, 29,
            nullptr, "maximum_path_cycles"),
    EMB_ROW("path_rotation_cycle_length", kP, N, "path rotation cycle length", DrawPathRotationCycleLengthRow,
            PathRotationCyclesAvailable, 30, nullptr, "path_rotation_lifetime"),
    // The stagger spreads the cycles of several active paths, so it follows
    // the cycle rows' test, whose reason it carries.
    EMB_ROW("path_rotation_stagger", kP, N, "path rotation stagger", DrawPathRotationStaggerRow,
            PathRotationCyclesAvailable, 30, nullptr, "path_rotation_stagger"),
    EMB_LAYOUT("close_path_rotation", kP, ClosePathGraphPanel, HasEditablePath, 26),
    EMB_LAYOUT("open_path_position", kP, OpenPathGraphPanel, HasEditablePath, 26),
    EMB_ROW("path_position_dictates_life", kP, N, "path position life sample", DrawPathPositionDictatesLifeRow,
            HasEditablePath, 0, nullptr, "path_mode_node"),
    EMB_LAYOUT("close_path_position", kP, ClosePathGraphPanel, HasEditablePath, 26),
};

// The camera aligned and free aligned angle rows both name angle_setting in the library and differ
// in their draw function and test, with reasons 20 and 21, so a change to how that value is stored
// concerns both. "relative_angle" takes either alignment through IsCameraOrFreeAligned.
// "roll_steps" hangs on the choice made in "roll_distribution", because its test is IsRollStepped,
// and it carries no copy function while the distribution row does.
constexpr PropertyRowSpec kParticleRotation[] = {
    EMB_ROW("billboarding", kE, N, "billboarding face camera sprite", DrawBillboardingRow, AlwaysAvailable, 0,
            CopyAngleSettings, "billboard_option"),
    EMB_ROW("vector_alignment", kE, N, "particle alignment vector billboarding face camera", DrawVectorAlignmentRow,
            VectorAlignmentAvailable, 22, nullptr, "vector_align_type"),
    EMB_ROW("camera_aligned_shape_angle", kE, N, "particle rotation angle", DrawCameraAlignedShapeAngleRow,
            IsCameraAlignedBillboard, 20, nullptr, "angle_setting"),
    EMB_ROW("roll_distribution", kE, N, "particle rotation angle distribution steps", AngleDistributionRow,
            CanSetRollDistribution, 34, CopyRollDistribution, "roll_distribution"),
    EMB_ROW("roll_steps", kE, N, "particle rotation angle divisions jitter", AngleStepsRow, IsRollStepped, 35, nullptr,
            "roll_divisions"),
    EMB_ROW("free_aligned_shape_angle", kE, N, "rotation angle", DrawFreeAlignedShapeAngleRow, IsFreeAlignedBillboard,
            21, nullptr, "angle_setting"),
    EMB_ROW("relative_angle", kE, N, "relative angle rotation follow emitter effect", DrawRelativeAngleRow,
            IsCameraOrFreeAligned, 51, nullptr, "relative_angle"),
};

// None of these rows has a condition of its own: each uses AlwaysAvailable with reason 0. The
// layer row is the one with a copy function.
constexpr PropertyRowSpec kEmitterOptions[] = {
    EMB_ROW("layer", kE, N, "draw layer", DrawLayerRow, AlwaysAvailable, 0, CopyLayerSettings, "layer"),
    EMB_ROW("emitter_loop_length", kE, N, "emitter loop length repeat", DrawEmitterLoopLengthRow, AlwaysAvailable, 0,
            nullptr, "loop_length"),
    EMB_ROW("relative_position", kE, N, "relative position emitter space", DrawRelativePositionRow, AlwaysAvailable, 0,
            nullptr, "relative_position"),
    EMB_ROW("orient_to_camera", kE, N, "orient to camera face camera billboard emitter rotation", DrawOrientToCameraRow,
            AlwaysAvailable, 0, nullptr, "orient_to_camera"),
    EMB_ROW("run_on_gpu", kE, N, "run on gpu emitter compute simulate", DrawRunOnGpuRow, AlwaysAvailable, 0, nullptr,
            "run_on_gpu"),
};

// The tests make a chain that starts at "single", which is unconditional. IsSingleSpawn (reason
// 23) governs the amounts and the shot limit, HasSingleDecay (24) the decay time and shape, and
// HasNoSingleDecay (25) the sprite wrapping. The decay amount is tested with IsSingleSpawn and not
// with HasSingleDecay, so that it can still be reached while there is no decay. Give a new decay
// setting the 24 pair, and keep test and reason together when moving rows, because the number is
// written by hand beside each test.
constexpr PropertyRowSpec kSpawnOptions[] = {
    EMB_ROW("delay_spawning", kE, N, "delay spawning delay emission", DrawDelaySpawningRow, AlwaysAvailable, 0,
            CopySpawnSettings, "delay_spawning"),
    EMB_ROW("use_spawn_ratio", kE, N, "spawn rate area size", DrawUseSpawnRatioRow, SpawnRatioAvailable, 17, nullptr,
            "use_spawn_ratio"),
    EMB_ROW("single", kE, N, "single spawn one off spawn once", DrawSingleRow, AlwaysAvailable, 0, nullptr, "single"),
    EMB_ROW("spawn_amount", kE, N, "single spawn amount", DrawSpawnAmountRow, IsSingleSpawn, 23, nullptr,
            "spawn_amount"),
    EMB_ROW("spawn_amount_variation", kE, N, "single spawn amount", DrawSpawnAmountVariationRow, IsSingleSpawn, 23,
            nullptr, "spawn_amount_variation"),
    EMB_ROW("single_decay_amount", kE, N, "single spawn decay falloff tail amount", DrawSingleDecayAmountRow,
            IsSingleSpawn, 23, nullptr, "single_decay_amount"),
    EMB_ROW("single_decay_time", kE, N, "single spawn decay falloff tail time", DrawSingleDecayTimeRow, HasSingleDecay,
            24, nullptr, "single_decay_time"),
    EMB_ROW("single_decay_shape", kE, N, "single spawn decay falloff tail shape curve", DrawSingleDecayShapeRow,
            HasSingleDecay, 24, nullptr, "single_decay_shape"),
    EMB_ROW("single_shot_limit", kE, N, "single spawn loop count loop amount", DrawSingleShotLimitRow, IsSingleSpawn,
            23, nullptr, "single_shot_limit"),
    EMB_ROW("wrap_single_sprite", kE, N, "single spawn wrap animation spritesheet", DrawWrapSingleSpriteRow,
            HasNoSingleDecay, 25, nullptr, "wrap_single_sprite"),
};

// "animation_options" gathers several settings in one row, as its keywords show, while its library
// key names just image_animate. Only the image row has a copy function.
constexpr PropertyRowSpec kParticleImage[] = {
    EMB_ROW("image", kE, N, "particle image shape texture", DrawImageRow, AlwaysAvailable, 0, CopyImageSettings,
            "image_hash"),
    EMB_ROW("image_handle", kE, N, "image handle image offset", DrawImageHandleRow, AlwaysAvailable, 0, nullptr,
            "image_handle_x"),
    EMB_ROW("animation_options", kE, N, "animation options start frame play once reverse", DrawAnimationOptionsRow,
            AlwaysAvailable, 0, nullptr, "image_animate"),
};

// Graph 22 is edited by two rows: the emitter height under HasEmitterSize and the line length
// under IsLineEmitter, both with the library key property_emitter_height. A line's length is
// therefore the height graph under another label, and an edit made through one row is an edit of
// the other's data. The arc rows likewise share graphs 25 and 26 with the path's arc rows in
// kPathSettings. CopyRowGraph stands only on rows with a real graph type, in this array and in the
// others; a row with N needs a copy function of its own or none.
constexpr PropertyRowSpec kAreaSizeOvertime[] = {
    EMB_ROW("property_emitter_width", kE, 21, "emitter width area width emitter size area size", DrawEmitterWidthRow,
            HasEmitterSize, 6, CopyRowGraph, "property_emitter_width"),
    EMB_ROW("property_emitter_height", kE, 22, "emitter height area height emitter size area size",
            DrawEmitterHeightRow, HasEmitterSize, 6, CopyRowGraph, "property_emitter_height"),
    EMB_ROW("property_emitter_depth", kE, 23, "emitter depth area depth emitter size area size", DrawEmitterDepthRow,
            HasEmitterSize, 6, CopyRowGraph, "property_emitter_depth"),
    EMB_ROW("property_arc_size", kE, 25, "cylinder arc size ellipse arc size", DrawArcSizeRow, IsEllipseDiscOrCylinder,
            14, CopyRowGraph, "property_arc_size"),
    EMB_ROW("property_arc_offset", kE, 26, "cylinder arc offset ellipse arc offset", DrawArcOffsetRow,
            IsEllipseDiscOrCylinder, 14, CopyRowGraph, "property_arc_offset"),
    EMB_ROW("property_emitter_line_length", kE, 22, "emitter line length size area", DrawEmitterLineLengthRow,
            IsLineEmitter, 15, CopyRowGraph, "property_emitter_height"),
    EMB_ROW("property_splatter", kE, 20, "splatter scatter distribution area", DrawSplatterRow, AlwaysAvailable, 0,
            CopyRowGraph, "property_splatter"),
};

// The graph numbers don't follow the order of the rows: range is 19, pitch 17 and yaw 18. Take the
// number from the graph a row edits and never from its position. The last two rows are plain
// values without a graph, so the distribution has its own copy function, and each has its own test
// because not every emission can use them.
constexpr PropertyRowSpec kEmissionDirection[] = {
    EMB_ROW("property_emission_range", kE, 19, "emission range", DrawEmissionRangeRow, AlwaysAvailable, 0, CopyRowGraph,
            "property_emission_range"),
    EMB_ROW("property_emission_pitch", kE, 17, "emission pitch emission angle", DrawEmissionPitchRow, AlwaysAvailable,
            0, CopyRowGraph, "property_emission_pitch"),
    EMB_ROW("property_emission_yaw", kE, 18, "emission yaw emission angle", DrawEmissionYawRow, AlwaysAvailable, 0,
            CopyRowGraph, "property_emission_yaw"),
    EMB_ROW("emission_distribution", kE, N, "emission distribution fan ring cap steps", DrawEmissionDistributionRow,
            EmissionDistributionAvailable, 32, CopyEmissionDistribution, "emission_distribution"),
    EMB_ROW("emission_steps", kE, N, "emission layout divisions jitter fan ring cap sphere", DrawEmissionStepsRow,
            EmissionStepsAvailable, 33, nullptr, "emission_divisions"),
};

// Row key and library key differ by a prefix: "emitter_transform_roll" edits transform_roll. Code
// that has one of them can't use it as the other.
constexpr PropertyRowSpec kEmitterRotation[] = {
    EMB_ROW("emitter_transform_roll", kE, 94, "emitter roll angle transform roll", DrawEmitterTransformRollRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_roll"),
    EMB_ROW("emitter_transform_pitch", kE, 95, "emitter pitch angle transform pitch", DrawEmitterTransformPitchRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_pitch"),
    EMB_ROW("emitter_transform_yaw", kE, 96, "emitter yaw angle transform yaw", DrawEmitterTransformYawRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_yaw"),
};

// One row for each axis, each with its own graph, so CopyRowGraph copies one axis and leaves the
// other two alone.
constexpr PropertyRowSpec kEmitterTranslation[] = {
    EMB_ROW("emitter_transform_translate_x", kE, 97, "emitter translate x transform", DrawEmitterTranslateXRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_x"),
    EMB_ROW("emitter_transform_translate_y", kE, 98, "emitter translate y transform", DrawEmitterTranslateYRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_y"),
    EMB_ROW("emitter_transform_translate_z", kE, 99, "emitter translate z transform", DrawEmitterTranslateZRow,
            AlwaysAvailable, 0, CopyRowGraph, "transform_translate_z"),
};

// A single row stands for the whole panel. It has neither a library key nor a copy function, so
// nothing in the table ties it to one value. It is still an array, because EMB_SECTION takes its
// count from one; here the count is 1.
constexpr PropertyRowSpec kForces[] = {
    EMB_ROW("emitter_forces", kE, N, "forces", DrawForcesPanel, AlwaysAvailable, 0, nullptr, nullptr),
};

// The first two rows edit graphs 28 and 37. The two distance rows hold plain values, so they use N
// and bring their own copy functions, and they share SpawnDistanceAvailable with reason 50. The 37
// of "variation_amount" is a graph type and has nothing to do with the reason 37 of the factor
// rows further down.
constexpr PropertyRowSpec kSpawnRate[] = {
    EMB_ROW("base_amount", kE, 28, "base spawn rate spawn amount emission rate", DrawBaseAmountRow, AlwaysAvailable, 0,
            CopyRowGraph, "base_amount"),
    EMB_ROW("variation_amount", kE, 37, "spawn rate variation spawn amount emission rate", DrawVariationAmountRow,
            AlwaysAvailable, 0, CopyRowGraph, "variation_amount"),
    EMB_ROW("spawn_distance_spacing", kE, N, "spawn distance spacing rate over distance travelled trail emission rate",
            DrawSpawnDistanceSpacingRow, SpawnDistanceAvailable, 50, CopySpawnDistanceSpacing,
            "spawn_distance_spacing"),
    EMB_ROW("spawn_distance_max_rate", kE, N,
            "spawn distance max rate limit cap over distance travelled trail emission rate",
            DrawSpawnDistanceMaxRateRow, SpawnDistanceAvailable, 50, CopySpawnDistanceMaxRate,
            "spawn_distance_max_rate"),
};

// "factor_life" is the first of four factor rows spread over the lifetime, size, movement and
// colour arrays, with graphs 90 to 93. They share SpawnsFromOtherParticles and reason 37, which
// the paired emitter row also uses, so a change to that condition has to be made in all four
// places.
constexpr PropertyRowSpec kParticleLifetime[] = {
    EMB_ROW("base_lifetime", kE, 27, "base lifetime age expire", DrawBaseLifetimeRow, AlwaysAvailable, 0, CopyRowGraph,
            "base_life"),
    EMB_ROW("variation_life", kE, 36, "lifetime variation age expire", DrawVariationLifeRow, AlwaysAvailable, 0,
            CopyRowGraph, "variation_life"),
    EMB_ROW("factor_life", kE, 90, "particle life factor", DrawFactorLifeRow, SpawnsFromOtherParticles, 37,
            CopyRowGraph, "factor_life"),
};

// The graph column holds one type, but a size has a width and a height. The base, variation and
// overtime rows therefore name only the width as their library key and use copy functions made for
// the size graphs; CopyRowGraph would be given a single graph type. Stretch and factor are single
// graphs and do use it.
constexpr PropertyRowSpec kParticleSize[] = {
    EMB_ROW("base_size", kE, 30, "base size base particle size particle width particle height", DrawBaseSizeRow,
            AlwaysAvailable, 0, CopyBaseSizeGraphs, "base_width"),
    EMB_ROW("variation_size", kE, 39, "particle size variation particle width particle height", DrawVariationSizeRow,
            AlwaysAvailable, 0, CopyVariationSizeGraphs, "variation_width"),
    EMB_ROW("overtime_size", kE, 60, "particle size overtime particle width particle height", DrawOvertimeSizeRow,
            AlwaysAvailable, 0, CopySizeOvertimeGraphs, "overtime_width"),
    EMB_ROW("overtime_stretch", kE, 67, "particle stretch overtime size particle width particle height",
            DrawOvertimeStretchRow, AlwaysAvailable, 0, CopyRowGraph, "overtime_stretch"),
    EMB_ROW("factor_size", kE, 91, "particle size factor particle width particle height", DrawFactorSizeRow,
            SpawnsFromOtherParticles, 37, CopyRowGraph, "factor_size"),
};

// Graph 59 has two rows: "overtime_velocity" under NotUsingPathAsTrajectory and
// "overtime_path_position" under UsesPathAsTrajectory, both with the library key
// overtime_velocity. The same curve is thus shown as a speed or as a position on the path,
// depending on the trajectory option, and changes to its storage or range affect both meanings.
// Drag and impulse are plain values without graphs, so each of the four has its own copy function.
// Their test is NotOnPathTrajectory, a different function from the velocity rows' test although
// both carry reason 43.
constexpr PropertyRowSpec kParticleMovement[] = {
    EMB_ROW("drag_half_life", kE, N, "drag velocity speed movement", DrawDragHalfLifeRow, NotOnPathTrajectory, 43,
            CopyDragHalfLife, "drag_half_life"),
    EMB_ROW("drag_variation", kE, N, "drag variation velocity speed movement", DrawDragVariationRow,
            NotOnPathTrajectory, 43, CopyDragVariation, "drag_variation"),
    EMB_ROW("spawn_impulse", kE, N, "spawn impulse launch speed starburst velocity", DrawSpawnImpulseRow,
            NotOnPathTrajectory, 43, CopySpawnImpulse, "spawn_impulse"),
    EMB_ROW("spawn_impulse_variation", kE, N, "spawn impulse variation launch speed starburst velocity",
            DrawSpawnImpulseVariationRow, NotOnPathTrajectory, 43, CopySpawnImpulseVariation,
            "spawn_impulse_variation"),
    EMB_ROW("overtime_velocity", kE, 59, "particle acceleration velocity speed movement overtime",
            DrawOvertimeVelocityRow, NotUsingPathAsTrajectory, 43, CopyRowGraph, "overtime_velocity"),
    EMB_ROW("overtime_path_position", kE, 59, "path position overtime velocity overtime speed",
            DrawOvertimePathPositionRow, UsesPathAsTrajectory, 42, CopyRowGraph, "overtime_velocity"),
    EMB_ROW("overtime_velocity_adjuster", kE, 53, "particle velocity global adjust speed multiplier",
            DrawOvertimeVelocityAdjusterRow, NotUsingPathAsTrajectory, 43, CopyRowGraph, "overtime_velocity_adjuster"),
    EMB_ROW("factor_velocity", kE, 92, "particle velocity factor", DrawFactorVelocityRow, SpawnsFromOtherParticles, 37,
            CopyRowGraph, "factor_velocity"),
};

// Base, variation and overtime are three separate graphs (32, 41 and 63), so copying one row
// leaves the other two as they were.
constexpr PropertyRowSpec kParticleWeight[] = {
    EMB_ROW("base_weight", kE, 32, "base particle weight base weight gravity", DrawBaseWeightRow, AlwaysAvailable, 0,
            CopyRowGraph, "base_weight"),
    EMB_ROW("variation_weight", kE, 41, "particle weight variation gravity", DrawVariationWeightRow, AlwaysAvailable, 0,
            CopyRowGraph, "variation_weight"),
    EMB_ROW("overtime_weight", kE, 63, "particle weight overtime gravity", DrawOvertimeWeightRow, AlwaysAvailable, 0,
            CopyRowGraph, "overtime_weight"),
};

// The library keys contain "roll_spin" where the row keys have just "spin": "base_spin" edits
// base_roll_spin. Use the row key to find the row and the library key to reach the value.
constexpr PropertyRowSpec kParticleSpin[] = {
    EMB_ROW("base_spin", kE, 35, "base particle spin base spin rotation turn", DrawBaseSpinRow, AlwaysAvailable, 0,
            CopyRowGraph, "base_roll_spin"),
    EMB_ROW("variation_spin", kE, 45, "particle spin variation spin rotation turn", DrawVariationSpinRow,
            AlwaysAvailable, 0, CopyRowGraph, "variation_roll_spin"),
    EMB_ROW("overtime_spin", kE, 66, "particle spin overtime spin rotation turn ", DrawOvertimeSpinRow, AlwaysAvailable,
            0, CopyRowGraph, "overtime_roll_spin"),
};

// The colour row lists graph 48 and overtime_red, but a ramp is more than its red channel, so it
// has CopyEmitterColorGraphs in place of CopyRowGraph. The interpolation mode is a plain value of
// the kind RecordUnhashedChange exists for, because the history's state hash doesn't see it.
// "emitter_hue" has neither library key nor copy function, so the table links it to no stored
// value. The graph numbers are out of order here too, with 58 before 55, and must move together
// with their rows.
constexpr PropertyRowSpec kColorAndBlending[] = {
    EMB_ROW("overtime_color", kE, 48, "particle color overtime color ramp ", DrawOvertimeColorRow, AlwaysAvailable, 0,
            CopyEmitterColorGraphs, "overtime_red"),
    EMB_ROW("color_interpolation_mode", kE, N, "color interpolation mode oklab hsl linear",
            DrawColorInterpolationModeRow, AlwaysAvailable, 0, nullptr, "color_interpolation_mode"),
    EMB_ROW("emitter_hue", kE, N, "color hue", DrawEmitterHueRow, AlwaysAvailable, 0, nullptr, nullptr),
    EMB_ROW("random_color", kE, N, "random color", DrawRandomColorRow, AlwaysAvailable, 0, nullptr, "random_color"),
    EMB_ROW("exclude_from_global_hue", kE, N, "exclude global hue color", DrawExcludeFromGlobalHueRow, AlwaysAvailable,
            0, nullptr, "exclude_from_global_hue"),
    EMB_ROW("overtime_blendfactor", kE, 51, "blend factor overtime alpha blend additive blend color",
            DrawOvertimeBlendfactorRow, AlwaysAvailable, 0, CopyRowGraph, "overtime_blendfactor"),
    EMB_ROW("overtime_heat_response", kE, 52, "color heat response overtime", DrawOvertimeHeatResponseRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_heat_response"),
    EMB_ROW("overtime_gradient_mapper", kE, 58, "texture influence overtime", DrawOvertimeGradientMapperRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_gradient_mapper"),
    EMB_ROW("overtime_intensity", kE, 55, "intensity overtime alpha overtime additive blend color",
            DrawOvertimeIntensityRow, AlwaysAvailable, 0, CopyRowGraph, "overtime_intensity"),
    EMB_ROW("factor_intensity", kE, 93, "particle intensity factor", DrawFactorIntensityRow, SpawnsFromOtherParticles,
            37, CopyRowGraph, "factor_intensity"),
    EMB_ROW("overtime_alpha_sharpness", kE, 56, "alpha sharpness overtime", DrawOvertimeAlphaSharpnessRow,
            AlwaysAvailable, 0, CopyRowGraph, "overtime_alpha_sharpness"),
    EMB_ROW("overtime_curved_alpha", kE, 57, "curved alpha overtime", DrawOvertimeCurvedAlphaRow, AlwaysAvailable, 0,
            CopyRowGraph, "overtime_curved_alpha"),
};

#undef EMB_LAYOUT
#undef EMB_ROW

// `rows` must be the array itself, since std::size doesn't compile for a pointer; for
// kParticleWeight it gives 3. In the labels, ImGui shows the text before "##" but uses the whole
// string as the identifier, so two sections need different labels even though the suffix is the
// same.
#define EMB_SECTION(label, test, reason, tree_node, rows) \
  { label, test, reason, tree_node, rows, uint32_t(std::size(rows)) }

// Both sections pass false for `tree_node`, as the path settings do; the sections of the other
// groups pass true. The offset is a section of its own, so it has its own label and test.
constexpr PropertySectionSpec kEmissionTypeSections[] = {
    EMB_SECTION("Emission Type##treenode", HasEmitterOrRibbonSelected, 2, false, kEmissionType),
    EMB_SECTION("Emitter Offset##treenode", HasEmitterSelected, 2, false, kEmitterOffset),
};
// The section needs no condition, because its group already tests IsPathEmitterWithPath and most
// rows test for an editable path again. The panels opened by the rows divide it up in place of a
// tree node.
constexpr PropertySectionSpec kPathSettingsSections[] = {
    EMB_SECTION("Path Settings##treenode", AlwaysAvailable, 0, false, kPathSettings),
};
// Test and reason repeat those of the group, so the section states its need for an emitter even
// when looked at apart from the group.
constexpr PropertySectionSpec kParticleRotationSections[] = {
    EMB_SECTION("Particle Rotation##treenode", HasEmitterSelected, 2, true, kParticleRotation),
};
// The rows inside are unconditional, so the need for a selected emitter is stated only here and on
// the group.
constexpr PropertySectionSpec kEmitterOptionsSections[] = {
    EMB_SECTION("Emitter Options##treenode", HasEmitterSelected, 2, true, kEmitterOptions),
};
// This test covers the selection only; whether single spawn or decay settings apply is left to the
// tests of the rows.
constexpr PropertySectionSpec kSpawnOptionsSections[] = {
    EMB_SECTION("Spawn Options##treenode", HasEmitterSelected, 2, true, kSpawnOptions),
};
constexpr PropertySectionSpec kParticleImageSections[] = {
    EMB_SECTION("Particle Image##treenode", HasEmitterSelected, 2, true, kParticleImage),
};
// The four sections are unconditional and rely on the group's HasEmitterSelected. Using one of
// them in another group would mean giving it a test of its own.
constexpr PropertySectionSpec kEmitterAttributesSections[] = {
    EMB_SECTION("Emitter Area Size Overtime##treenode", AlwaysAvailable, 0, true, kAreaSizeOvertime),
    EMB_SECTION("Emission Direction##treenode", AlwaysAvailable, 0, true, kEmissionDirection),
    EMB_SECTION("Emitter Rotation##treenode", AlwaysAvailable, 0, true, kEmitterRotation),
    EMB_SECTION("Emitter Translation##treenode", AlwaysAvailable, 0, true, kEmitterTranslation),
};
constexpr PropertySectionSpec kForcesSections[] = {
    EMB_SECTION("Forces##treenode", AlwaysAvailable, 0, true, kForces),
};
// Lifetime and colour are unconditional while the other five sections repeat the group's test.
// Inside this group that makes no difference to what is required, but it would if a section were
// moved elsewhere.
constexpr PropertySectionSpec kParticleBehaviourSections[] = {
    EMB_SECTION("Spawn Rate##treenode", HasEmitterSelected, 2, true, kSpawnRate),
    EMB_SECTION("Particle Lifetime##treenode", AlwaysAvailable, 0, true, kParticleLifetime),
    EMB_SECTION("Particle Size##treenode", HasEmitterSelected, 2, true, kParticleSize),
    EMB_SECTION("Particle Movement##treenode", HasEmitterSelected, 2, true, kParticleMovement),
    EMB_SECTION("Particle Weight##treenode", HasEmitterSelected, 2, true, kParticleWeight),
    EMB_SECTION("Particle Spin##treenode", HasEmitterSelected, 2, true, kParticleSpin),
    EMB_SECTION("Color and Blending##treenode", AlwaysAvailable, 0, true, kColorAndBlending),
};

#undef EMB_SECTION

// The kind is fixed to the emitter's, so a group of another kind can't be made with this macro.
// `after_draw` may be nullptr, and `sections` must be an array for the same reason as the rows in
// EMB_SECTION. The icons are code points from Unicode's private use area, which show a picture
// only in a font that defines them.
#define EMB_GROUP(label, icon, test, reason, after_draw, sections) \
  { label, icon, test, reason, after_draw, kPropertyKindEmitter, sections, uint32_t(std::size(sections)) }

// Two groups have an after-draw function: the path settings flush their own graph edits with
// FlushPathGraphEdits, and the behaviour group flushes the others with FlushGraphEdits. Keep the
// attributes group ahead of the behaviour group, so that its edits are waiting when that flush
// comes. Removing the flush from the behaviour group, or the group itself, would leave the edits
// of both unrecorded. The position also sets a group's number in the window: the nine entries are
// groups 2 to 10, so inserting one shifts those after it.
constexpr PropertyGroupSpec kEmitterGroups[] = {
    EMB_GROUP("Emitter Emission Type", "\uF409", HasEmitterSelected, 2, nullptr, kEmissionTypeSections),
    EMB_GROUP("Path Settings", "\uF45E", IsPathEmitterWithPath, 3, FlushPathGraphEdits, kPathSettingsSections),
    EMB_GROUP("Particle Rotation and Alignment", "\uF091", HasEmitterSelected, 2, nullptr, kParticleRotationSections),
    EMB_GROUP("Emitter Options", "\uF5D6", HasEmitterSelected, 2, nullptr, kEmitterOptionsSections),
    EMB_GROUP("Spawn Options", "\uF60B", HasEmitterSelected, 2, nullptr, kSpawnOptionsSections),
    EMB_GROUP("Particle Image", "\uF039", HasEmitterSelected, 2, nullptr, kParticleImageSections),
    // Its graph edits are recorded by the after-draw of "Particle Behaviour
    // Overtime", which runs every frame.
    EMB_GROUP("Emitter Attributes Overtime", "\uF036", HasEmitterSelected, 2, nullptr, kEmitterAttributesSections),
    EMB_GROUP("Forces", "\uF4C7", HasEmitterSelected, 2, nullptr, kForcesSections),
    EMB_GROUP("Particle Behaviour Overtime", "\uF036", HasEmitterSelected, 2, FlushGraphEdits,
              kParticleBehaviourSections),
};

#undef EMB_GROUP

// The table holds a pointer to the groups and their count, 9, and copies nothing. This works
// because all the arrays are constants at namespace scope and live as long as the program.
constexpr PropertyTableSpec kEmitterTable = {kEmitterGroups, uint32_t(std::size(kEmitterGroups))};

}  // namespace

// The reference is to the one constant table, so it stays valid for the whole run and callers
// neither own nor change it.
const PropertyTableSpec &EmitterPropertyTable() { return kEmitterTable; }

// Passes on the same object that EmitterPropertyTable returns, so the rows added to the editor and
// the table given to other callers can't drift apart.
void AddEmitterPropertyRows(Editor &editor) { AddPropertyTable(editor, kEmitterTable); }

}  // namespace emb_editor
