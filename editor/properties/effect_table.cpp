// The effect's property table: its own settings and its attribute graphs
// (groups 0 and 1 of the Properties window).
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// A searchable effect row.
#define EMB_ROW(key, graph, keywords, draw, copy, library_key) \
  { key, kPropertyKindEffect, graph, keywords, draw, AlwaysAvailable, 0, copy, true, library_key }

// Describes the effect's settings and graphs as constant data: rows sit in sections, sections in
// groups, and groups in one table, which EffectPropertyTable hands out and AddEffectPropertyRows
// registers with the editor. A row ties a key and search keywords to the function that draws it,
// so nothing is drawn from here directly. The rows of this first array edit plain settings, hence
// kNoGraphType and no copy function; the hue row is the one without a library key.
constexpr PropertyRowSpec k3dEffect[] = {
    EMB_ROW("effect_offset", kNoGraphType, "offset handle", DrawEffectOffsetRow, nullptr, "emitter_handle_x"),
    EMB_ROW("effect_loop_length", kNoGraphType, "loop length repeat", DrawLoopLengthRow, nullptr, "loop_length"),
    EMB_ROW("effect_warmup_time", kNoGraphType, "warmup time", DrawWarmUpTimeRow, nullptr, "warmup_time"),
    EMB_ROW("noise_base_offset_range", kNoGraphType, "base noise random movement", DrawNoiseOffsetRangeRow, nullptr,
            "noise_base_offset_range"),
    EMB_ROW("User Spawn Locations", kNoGraphType, "user spawn locations points positions", DrawUserSpawnLocationsRow,
            nullptr, "user_spawn_locations"),
    EMB_ROW("draw_order", kNoGraphType, "draw ordering", DrawDrawOrderRow, nullptr, "draw_order_by_age"),
    EMB_ROW("effect_hue", kNoGraphType, "global hue", DrawEffectHueRow, nullptr, nullptr),
};

// Rows backed by a graph carry its type number, here 94 to 96, and share CopyEffectGraph. The row
// key and the library key are separate names: effect_transform_roll goes with transform_roll, so
// renaming one does not rename the other.
constexpr PropertyRowSpec kEffectRotation[] = {
    EMB_ROW("effect_transform_roll", 94, "transform effect angle effect roll", DrawEffectRollRow, CopyEffectGraph,
            "transform_roll"),
    EMB_ROW("effect_transform_pitch", 95, "transform effect angle effect pitch", DrawEffectPitchRow, CopyEffectGraph,
            "transform_pitch"),
    EMB_ROW("effect_transform_yaw", 96, "transform effect angle effect yaw", DrawEffectYawRow, CopyEffectGraph,
            "transform_yaw"),
};

// Types 97, 98 and 99 run in x, y, z order. Number, draw function and library key must name the
// same axis within a row.
constexpr PropertyRowSpec kEffectTranslation[] = {
    EMB_ROW("effect_transform_translate_x", 97, "transform effect translation x", DrawEffectTranslateXRow,
            CopyEffectGraph, "transform_translate_x"),
    EMB_ROW("effect_transform_translate_y", 98, "transform effect translation y", DrawEffectTranslateYRow,
            CopyEffectGraph, "transform_translate_y"),
    EMB_ROW("effect_transform_translate_z", 99, "transform effect translation z", DrawEffectTranslateZRow,
            CopyEffectGraph, "transform_translate_z"),
};

// The graph numbers have gaps: 5, 8 and 9 get no row here, so a number cannot be worked out from a
// row's position. The seventh row, for example, is global_spin with graph 7, but the eighth is
// global_stretch with graph 10.
constexpr PropertyRowSpec kGlobalMultipliers[] = {
    EMB_ROW("global_life", 0, "global life", DrawGlobalLifeRow, CopyEffectGraph, "global_life"),
    EMB_ROW("global_amount", 1, "global amount global spawn rate", DrawGlobalAmountRow, CopyEffectGraph,
            "global_amount"),
    EMB_ROW("global_velocity", 2, "global velocity global speed movement", DrawGlobalVelocityRow, CopyEffectGraph,
            "global_velocity"),
    EMB_ROW("global_noise", 3, "global noise", DrawGlobalNoiseRow, CopyEffectGraph, "global_noise"),
    EMB_ROW("global_particle_size", 4, "global particle size width height", DrawGlobalSizeRow, CopyEffectGraph,
            "global_width"),
    EMB_ROW("global_weight", 6, "global weight force gravity", DrawGlobalWeightRow, CopyEffectGraph, "global_weight"),
    EMB_ROW("global_spin", 7, "global spin rotation", DrawGlobalSpinRow, CopyEffectGraph, "global_roll_spin"),
    EMB_ROW("global_stretch", 10, "global stretch motion blur", DrawGlobalStretchRow, CopyEffectGraph,
            "global_stretch"),
    EMB_ROW("global_overall_scale", 11, "overall scale", DrawOverallScaleRow, CopyEffectGraph, "global_overall_scale"),
    EMB_ROW("global_intensity", 12, "global intensity alpha", DrawGlobalIntensityRow, CopyEffectGraph,
            "global_intensity"),
    EMB_ROW("global_splatter", 13, "global splatter scatter distribution", DrawGlobalSplatterRow, CopyEffectGraph,
            "global_splatter"),
    EMB_ROW("global_emitter_width", 14, "global emitter width emitter size area", DrawGlobalEmitterWidthRow,
            CopyEffectGraph, "global_emitter_width"),
    EMB_ROW("global_emitter_height", 15, "global emitter height emitter size area", DrawGlobalEmitterHeightRow,
            CopyEffectGraph, "global_emitter_height"),
    EMB_ROW("global_emitter_depth", 16, "global emitter depth emitter size area", DrawGlobalEmitterDepthRow,
            CopyEffectGraph, "global_emitter_depth"),
};

#undef EMB_ROW

// The count comes from std::size, so a row added to an array is picked up without another edit. It
// needs the array itself; a plain pointer would not compile.
#define EMB_SECTION(label, test, reason, rows) \
  { label, test, reason, true, rows, uint32_t(std::size(rows)) }

constexpr PropertySectionSpec kEffectPropertiesSections[] = {
    EMB_SECTION("3D Effect##treenode", AlwaysAvailable, 0, k3dEffect),
};

// Only the rotation section tests for a selected effect itself, with reason 1. The other two pass
// AlwaysAvailable with reason 0 and rely on the same test made by their group.
constexpr PropertySectionSpec kEffectAttributesSections[] = {
    EMB_SECTION("Effect Rotation##treenode", HasEffectSelected, 1, kEffectRotation),
    EMB_SECTION("Effect Translation##treenode", AlwaysAvailable, 0, kEffectTranslation),
    EMB_SECTION("Effect Global Multipliers##treenode", AlwaysAvailable, 0, kGlobalMultipliers),
};

#undef EMB_SECTION

// FlushEffectGraphEdits goes with the second group because its rows edit graphs; the first has no
// graph rows and passes nullptr.
constexpr PropertyGroupSpec kEffectGroups[] = {
    {"Effect Properties", "\uF2AF", HasEffectSelected, 1, nullptr, kPropertyKindEffect, kEffectPropertiesSections,
     uint32_t(std::size(kEffectPropertiesSections))},
    {"Effect Attributes Overtime", "\uF036", HasEffectSelected, 1, FlushEffectGraphEdits, kPropertyKindEffect,
     kEffectAttributesSections, uint32_t(std::size(kEffectAttributesSections))},
};

constexpr PropertyTableSpec kEffectTable = {kEffectGroups, uint32_t(std::size(kEffectGroups))};

}  // namespace

// The table and the arrays it points to have static storage, so the reference stays valid for the
// whole run.
const PropertyTableSpec &EffectPropertyTable() { return kEffectTable; }

// Registers the same table that EffectPropertyTable returns, so the two cannot disagree about the
// rows or their order.
void AddEffectPropertyRows(Editor &editor) { AddPropertyTable(editor, kEffectTable); }

}  // namespace emb_editor
