// Graph type names, the graph-name map with its older names and prefixes, the
// rule that takes a graph key of library text to a graph, and colour-mode names.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <set>
#include <string>

#include "runtime/keyvalue/keyvalue_support.h"

namespace {

// Name of every graph type 0..101, in type order (54 has none).
const char *const kTypeNames[102] = {
    "global_life",
    "global_amount",
    "global_velocity",
    "global_noise",
    "global_width",
    "global_height",
    "global_weight",
    "global_roll_spin",
    "global_pitch_spin",
    "global_yaw_spin",
    "global_stretch",
    "global_overall_scale",
    "global_intensity",
    "global_splatter",
    "global_emitter_width",
    "global_emitter_height",
    "global_emitter_depth",
    "property_emission_pitch",
    "property_emission_yaw",
    "property_emission_range",
    "property_splatter",
    "property_emitter_width",
    "property_emitter_height",
    "property_emitter_depth",
    "property_extrusion",
    "property_arc_size",
    "property_arc_offset",
    "base_life",
    "base_amount",
    "base_velocity",
    "base_width",
    "base_height",
    "base_weight",
    "base_pitch_spin",
    "base_yaw_spin",
    "base_roll_spin",
    "variation_life",
    "variation_amount",
    "variation_velocity",
    "variation_width",
    "variation_height",
    "variation_weight",
    "variation_path_trajectory_scale",
    "variation_pitch_spin",
    "variation_yaw_spin",
    "variation_roll_spin",
    "variation_noise_resolution",
    "variation_motion_randomness",
    "overtime_red",
    "overtime_green",
    "overtime_blue",
    "overtime_blendfactor",
    "overtime_heat_response",
    "overtime_velocity_adjuster",
    "",
    "overtime_intensity",
    "overtime_alpha_sharpness",
    "overtime_curved_alpha",
    "overtime_gradient_mapper",
    "overtime_velocity",
    "overtime_width",
    "overtime_height",
    "overtime_overall_scale",
    "overtime_weight",
    "overtime_pitch_spin",
    "overtime_yaw_spin",
    "overtime_roll_spin",
    "overtime_stretch",
    "overtime_velocity_turbulance",
    "overtime_direction_turbulance",
    "overtime_direction",
    "overtime_noise_resolution",
    "overtime_motion_randomness",
    "overtime_uv_offset_y",
    "overtime_uv_scale_y",
    "overtime_clip_offset",
    "overtime_clip_size",
    "overtime_morph_amount",
    "overtime_noise_amount",
    "overtime_noise_scroll",
    "overtime_lag_amount",
    "overlength_intensity",
    "overlength_alpha_sharpness",
    "overlength_curved_alpha",
    "overlength_gradient_map",
    "overlength_width",
    "overlength_fixed_angle",
    "overlength_morph_bias",
    "overlength_noise_envelope",
    "overlength_lag_profile",
    "factor_life",
    "factor_size",
    "factor_velocity",
    "factor_intensity",
    "transform_roll",
    "transform_pitch",
    "transform_yaw",
    "transform_translate_x",
    "transform_translate_y",
    "transform_translate_z",
    "force_wave",
    "emitterGraphMaxIndex",
};

// Pairs a full map key, prefix included, with an index into one set of graphs. Positions restart
// at 0 in each set, so a position means nothing until the set is known: "global_life",
// "emitter_property_emission_pitch", "ribbon_property_splatter", "transform_roll" and "force_wave"
// all give 0.
struct NameAndPosition {
  const char *name;
  // Several names may share a position within a set, which is how older names work:
  // "emitter_base_spin" and "emitter_base_roll_spin" both give 18.
  uint32_t position;
};

// Every name of the graph-name map with the position it gives.
const NameAndPosition kGraphNames[] = {
    // effect set
    {"global_life", 0},
    {"global_amount", 1},
    {"global_velocity", 2},
    {"global_noise", 3},
    {"global_width", 4},
    {"global_height", 5},
    {"global_weight", 6},
    {"global_roll_spin", 7},
    {"global_pitch_spin", 8},
    {"global_yaw_spin", 9},
    {"global_stretch", 10},
    {"global_overall_scale", 11},
    {"global_intensity", 12},
    {"global_splatter", 13},
    {"global_emitter_width", 14},
    {"global_emitter_height", 15},
    {"global_emitter_depth", 16},
    {"global_spin", 7},
    {"global_overal_scale", 11},
    // particle emitter set
    {"emitter_property_emission_pitch", 0},
    {"emitter_property_emission_yaw", 1},
    {"emitter_property_emission_range", 2},
    {"emitter_property_splatter", 3},
    {"emitter_property_emitter_width", 4},
    {"emitter_property_emitter_height", 5},
    {"emitter_property_emitter_depth", 6},
    {"emitter_property_extrusion", 7},
    {"emitter_property_arc_size", 8},
    {"emitter_property_arc_offset", 9},
    {"emitter_base_life", 10},
    {"emitter_base_amount", 11},
    {"emitter_base_velocity", 12},
    {"emitter_base_width", 13},
    {"emitter_base_height", 14},
    {"emitter_base_weight", 15},
    {"emitter_base_pitch_spin", 16},
    {"emitter_base_yaw_spin", 17},
    {"emitter_base_roll_spin", 18},
    {"emitter_variation_life", 19},
    {"emitter_variation_amount", 20},
    {"emitter_variation_velocity", 21},
    {"emitter_variation_width", 22},
    {"emitter_variation_height", 23},
    {"emitter_variation_weight", 24},
    {"emitter_variation_path_trajectory_scale", 25},
    {"emitter_variation_pitch_spin", 26},
    {"emitter_variation_yaw_spin", 27},
    {"emitter_variation_roll_spin", 28},
    {"emitter_variation_noise_resolution", 29},
    {"emitter_variation_motion_randomness", 30},
    {"emitter_overtime_red", 31},
    {"emitter_overtime_green", 32},
    {"emitter_overtime_blue", 33},
    {"emitter_overtime_blendfactor", 34},
    {"emitter_overtime_velocity_adjuster", 35},
    {"emitter_overtime_intensity", 36},
    {"emitter_overtime_alpha_sharpness", 37},
    {"emitter_overtime_curved_alpha", 38},
    {"emitter_overtime_heat_response", 39},
    {"emitter_overtime_gradient_mapper", 40},
    {"emitter_overtime_velocity", 41},
    {"emitter_overtime_width", 42},
    {"emitter_overtime_height", 43},
    {"emitter_overtime_weight", 44},
    {"emitter_overtime_pitch_spin", 45},
    {"emitter_overtime_yaw_spin", 46},
    {"emitter_overtime_roll_spin", 47},
    {"emitter_overtime_stretch", 48},
    {"emitter_overtime_velocity_turbulance", 49},
    {"emitter_overtime_direction_turbulance", 50},
    {"emitter_overtime_direction", 51},
    {"emitter_overtime_noise_resolution", 52},
    {"emitter_overtime_motion_randomness", 53},
    {"emitter_factor_life", 54},
    {"emitter_factor_size", 55},
    {"emitter_factor_velocity", 56},
    {"emitter_factor_intensity", 57},
    {"emitter_base_spin", 18},
    {"emitter_variation_spin", 28},
    {"emitter_overtime_opacity", 34},
    {"emitter_overtime_scale", 42},
    {"emitter_overtime_spin", 47},
    // particle emitter set without the prefix
    {"base_life", 10},
    {"base_amount", 11},
    {"base_velocity", 12},
    {"base_width", 13},
    {"base_height", 14},
    {"base_weight", 15},
    {"base_pitch_spin", 16},
    {"base_yaw_spin", 17},
    {"base_roll_spin", 18},
    {"variation_life", 19},
    {"variation_amount", 20},
    {"variation_velocity", 21},
    {"variation_width", 22},
    {"variation_height", 23},
    {"variation_weight", 24},
    {"variation_path_trajectory_scale", 25},
    {"variation_pitch_spin", 26},
    {"variation_yaw_spin", 27},
    {"variation_roll_spin", 28},
    {"variation_noise_resolution", 29},
    {"variation_motion_randomness", 30},
    {"overtime_red", 31},
    {"overtime_green", 32},
    {"overtime_blue", 33},
    {"overtime_blendfactor", 34},
    {"overtime_velocity_adjuster", 35},
    {"overtime_intensity", 36},
    {"overtime_alpha_sharpness", 37},
    {"overtime_curved_alpha", 38},
    {"overtime_heat_response", 39},
    {"overtime_gradient_mapper", 40},
    {"overtime_velocity", 41},
    {"overtime_width", 42},
    {"overtime_height", 43},
    {"overtime_weight", 44},
    {"overtime_pitch_spin", 45},
    {"overtime_yaw_spin", 46},
    {"overtime_roll_spin", 47},
    {"overtime_stretch", 48},
    {"overtime_velocity_turbulance", 49},
    {"overtime_direction_turbulance", 50},
    {"overtime_direction", 51},
    {"overtime_noise_resolution", 52},
    {"overtime_motion_randomness", 53},
    {"factor_life", 54},
    {"factor_size", 55},
    {"factor_velocity", 56},
    {"factor_intensity", 57},
    {"base_spin", 18},
    {"variation_spin", 28},
    {"overtime_opacity", 34},
    {"overtime_scale", 42},
    {"overtime_spin", 47},
    // ribbon emitter set
    {"ribbon_property_splatter", 0},
    {"ribbon_property_emitter_width", 1},
    {"ribbon_property_emitter_height", 2},
    {"ribbon_property_emitter_depth", 3},
    {"ribbon_property_extrusion", 4},
    {"ribbon_property_arc_size", 5},
    {"ribbon_property_arc_offset", 6},
    {"ribbon_base_life", 7},
    {"ribbon_base_amount", 8},
    {"ribbon_base_width", 9},
    {"ribbon_variation_life", 10},
    {"ribbon_variation_amount", 11},
    {"ribbon_variation_width", 12},
    {"ribbon_overtime_red", 13},
    {"ribbon_overtime_green", 14},
    {"ribbon_overtime_blue", 15},
    {"ribbon_overtime_blendfactor", 16},
    {"ribbon_overtime_intensity", 17},
    {"ribbon_overtime_alpha_sharpness", 18},
    {"ribbon_overtime_curved_alpha", 19},
    {"ribbon_overtime_gradient_mapper", 20},
    {"ribbon_overtime_heat_response", 21},
    {"ribbon_overtime_width", 22},
    {"ribbon_overtime_overall_scale", 23},
    {"ribbon_overtime_uv_offset_y", 24},
    {"ribbon_overtime_uv_scale_y", 25},
    {"ribbon_overtime_clip_offset", 26},
    {"ribbon_overtime_clip_size", 27},
    {"ribbon_overtime_morph_amount", 28},
    {"ribbon_overtime_noise_amount", 29},
    {"ribbon_overtime_noise_scroll", 30},
    {"ribbon_overtime_lag_amount", 31},
    {"ribbon_overlength_intensity", 32},
    {"ribbon_overlength_alpha_sharpness", 33},
    {"ribbon_overlength_curved_alpha", 34},
    {"ribbon_overlength_gradient_map", 35},
    {"ribbon_overlength_width", 36},
    {"ribbon_overlength_fixed_angle", 37},
    {"ribbon_overlength_morph_bias", 38},
    {"ribbon_overlength_noise_envelope", 39},
    {"ribbon_overlength_lag_profile", 40},
    {"ribbon_overtime_opacity", 16},
    {"ribbon_overtime_overal_scale", 23},
    {"ribbon_overtime_clip_start", 26},
    {"ribbon_overtime_clip_end", 27},
    // transform set
    {"transform_roll", 0},
    {"transform_pitch", 1},
    {"transform_yaw", 2},
    {"transform_translate_x", 3},
    {"transform_translate_y", 4},
    {"transform_translate_z", 5},
    {"property_emitter_roll", 0},
    {"property_emitter_pitch", 1},
    {"property_emitter_yaw", 2},
    {"keyframe_translate_x", 3},
    {"keyframe_translate_y", 4},
    {"keyframe_translate_z", 5},
    // force set
    {"force_wave", 0},
};

// Graph type at each position of the particle emitter and ribbon emitter sets.
const uint32_t kEmitterLayout[58] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                     37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 55, 56, 57, 52,
                                     58, 59, 60, 61, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 90, 91, 92, 93};
// Indexed by position, holding a graph type, so the order must match the "ribbon_" rows above. It
// isn't a plain ascending range: position 8 holds type 28 and position 9 holds 30, because ribbons
// have no base velocity, and position 21 holds 52 (heat response) after 58 at position 20.
const uint32_t kRibbonLayout[41] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 36, 37, 39, 48, 49, 50, 51, 55, 56, 57, 58,
                                    52, 60, 62, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89};

using GraphNames = KeyValueTest;

// Walks the types in order, gap included, and then tries numbers that name nothing. The size check
// matters because size is one more than strlen, so code that copies size bytes takes the
// terminator along.
TEST_F(GraphNames, TypeNamesInTypeOrderWithSizesCountingTheNul) {
  for (uint32_t type = 0; type < 102; ++type) {
    emb_str64 name = emb__get_graph_type_name(type);
    // Type 54 passes through here too: its table entry is "", so the expected size is 0 + 1 = 1.
    EXPECT_STREQ(name.c_str(), kTypeNames[type]) << type;
    EXPECT_EQ(name.size, std::strlen(kTypeNames[type]) + 1) << type;
  }
  // Eleven letters plus the terminator, written as a literal so that the size rule is also checked
  // without strlen.
  EXPECT_EQ(emb__get_graph_type_name(0).size, 12u);  // "global_life"
  EXPECT_STREQ(emb__get_graph_type_name(101).c_str(), "emitterGraphMaxIndex");
  // 54 is the gap inside the range, 102 is the first number past the last name, and 0xFFFFFFFF is
  // the largest value the parameter can hold. They must all give the same empty result instead of
  // reading beyond a table.
  for (uint32_t type : {54u, 102u, 103u, 1000u, 0xFFFFFFFFu}) {
    emb_str64 name = emb__get_graph_type_name(type);
    EXPECT_STREQ(name.c_str(), "") << type;
    EXPECT_EQ(name.size, 1u) << type;
    // An empty string needs only its first byte to be zero; this asks for the whole buffer to be
    // zero, so that comparing or writing out the full array gives the same bytes each time.
    for (char c : name.data) EXPECT_EQ(c, 0);  // cleared, not left over
  }
}

// Checks the map from both sides: the count shows that it holds no extra entries, and the lookups
// show that each expected name is there with the right position. Neither check would be enough
// alone.
TEST_F(GraphNames, MapHoldsEveryNameWithItsPosition) {
  std::set<std::string> distinct;
  for (const NameAndPosition &n : kGraphNames) distinct.insert(n.name);
  // Guards the table itself before it is used to judge the map. A name listed twice would shrink
  // the set but not the array, and the map's count could then no longer be compared with the
  // number of rows.
  ASSERT_EQ(distinct.size(), 193u);
  // The rows add up as 19 effect, 63 prefixed emitter, 53 unprefixed emitter, 45 ribbon, 12
  // transform and 1 force, which makes 193. Adding a name to the map means adding a row here and
  // raising the literal counts in this file.
  ASSERT_EQ(std::size(kGraphNames), 193u);

  emb__init_graph_name_map();
  // Held by reference, so the count taken after the second build below looks at the same map and
  // not at a copy of its first state.
  const emb_storage_map<uint32_t> &map = emb__context->graph_names;
  EXPECT_EQ(map.Count(), 193u);
  for (const NameAndPosition &n : kGraphNames) {
    // Lies outside every set, whose highest position is 57, so a lookup that reports success
    // without writing its result can't match by luck.
    uint32_t position = 999;
    EXPECT_TRUE(emb__find_graph_position(n.name, &position)) << n.name;
    EXPECT_EQ(position, n.position) << n.name;
    // Reads the storage directly to pin down the key: XXH64 with seed 0 over the name's
    // characters, terminator excluded. Code that hashes with another seed, or includes the
    // terminator, would miss these entries.
    const uint32_t *stored = map.Find(XXH64(n.name, std::strlen(n.name), 0));
    // Must be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(stored, nullptr) << n.name;
    EXPECT_EQ(*stored, n.position) << n.name;
  }
  // Running the builder again changes nothing.
  emb__init_graph_name_map();
  EXPECT_EQ(map.Count(), 193u);
}

// Lookup is by exact characters, so a change of case or a single added space gives a different
// name. Other rows swap prefixes between sets or use a type name that belongs to no set, such as
// "emitterGraphMaxIndex".
TEST_F(GraphNames, NearMissesAreAbsent) {
  const char *absent[] = {
      "Global_life",
      "global_life ",
      " global_life",
      "GLOBAL_LIFE",
      "emitter_Base_life",
      "ribbon_overtime_scale",  // the emitter's older name has no ribbon form
      "property_emission_pitch",
      "property_splatter",  // property graphs only with a prefix
      "ribbon_base_velocity",
      "emitter_overtime_clip_start",
      "overtime_clip_start",
      "overtime_red_hint",
      "emitter_overtime_red_hint",  // typed as graphs, naming none
      "emitter_global_life",
      "ribbon_transform_roll",
      "emitter_force_wave",
      "emitterGraphMaxIndex",
      "",
  };
  // Also shows that the position pointer may be null when the name isn't found. The quotes in the
  // message make the empty and space-padded names visible in a failure.
  for (const char *name : absent) EXPECT_FALSE(emb__find_graph_position(name, nullptr)) << '"' << name << '"';
  EXPECT_FALSE(emb__find_graph_position(nullptr, nullptr));
}

// The builder isn't called in this test, so the full count shows that beginning a context is
// enough to make the names available to lookups.
TEST_F(GraphNames, ContextBeginFillsTheMap) {
  emb_runtime_context *context = emb_BeginEmberloom(1, 0, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->graph_names.Count(), 193u);
}

// One lookup by descriptor kind and unprefixed key. In rows where found is false, the transform
// and position values are fillers and are never compared.
struct KeyCase {
  uint32_t descriptor;
  const char *key;
  bool found;
  // Tells which set the position belongs to: true for the transform set, false for the
  // descriptor's own set. Without it, position 2 on an emitter could mean either yaw or emission
  // range.
  bool transform;
  uint32_t position;
};

// The same key text can lead to different graphs depending on the descriptor. "overtime_width"
// gives 42 on an emitter and 22 on a ribbon, although the map's entry for the bare name says 42,
// so a ribbon can't be served by looking up the key as it stands.
TEST_F(GraphNames, GraphKeysReachTheirGraphPerDescriptorKind) {
  const uint32_t effect = embDescriptorType_effect, emitter = embDescriptorType_emitter,
                 ribbon = embDescriptorType_ribbon_emitter, folder = embDescriptorType_folder;
  // Keys rejected for one kind are often present in the map for another. "global_life" on an
  // emitter must fail because its stored position 0 would land on the emitter's emission pitch,
  // and "overtime_scale" on an effect would give 42 in a set of only 17 graphs.
  const KeyCase cases[] = {
      {emitter, "overtime_width", true, false, 42},
      {ribbon, "overtime_width", true, false, 22},
      {emitter, "overtime_clip_offset", false, false, 0},
      {ribbon, "overtime_clip_offset", true, false, 26},
      {ribbon, "overtime_clip_start", true, false, 26},
      {ribbon, "overtime_clip_end", true, false, 27},
      {ribbon, "overtime_overal_scale", true, false, 23},
      {emitter, "overtime_overal_scale", false, false, 0},
      {emitter, "overtime_opacity", true, false, 34},
      {ribbon, "overtime_opacity", true, false, 16},
      {emitter, "overtime_spin", true, false, 47},
      {emitter, "base_spin", true, false, 18},
      {emitter, "variation_spin", true, false, 28},
      {emitter, "property_emission_pitch", true, false, 0},
      {ribbon, "property_emission_pitch", false, false, 0},
      {emitter, "overtime_velocity_turbulance", true, false, 49},
      {emitter, "factor_intensity", true, false, 57},
      {ribbon, "overlength_lag_profile", true, false, 40},
      {effect, "global_life", true, false, 0},
      {effect, "global_spin", true, false, 7},
      {effect, "global_overal_scale", true, false, 11},
      {effect, "global_emitter_depth", true, false, 16},
      {emitter, "global_life", false, false, 0},
      // Emitter graph names are in the map without prefix, but an effect's set
      // has no such graph: position 10 of an effect is its stretch graph.
      {effect, "base_life", false, false, 0},
      {effect, "overtime_scale", false, false, 0},
      // Transform graph keys are looked up as they stand for every kind.
      {emitter, "property_emitter_yaw", true, true, 2},
      {effect, "property_emitter_yaw", true, true, 2},
      {ribbon, "property_emitter_roll", true, true, 0},
      {effect, "transform_translate_z", true, true, 5},
      {emitter, "keyframe_translate_x", true, true, 3},
      {ribbon, "keyframe_translate_z", true, true, 5},
      {folder, "transform_roll", false, false, 0},
      {folder, "global_life", false, false, 0},
      // Keys typed as graphs that name none, and keys that are not graphs.
      {emitter, "overtime_red_hint", false, false, 0},
      {ribbon, "overtime_blendfactor_hint", false, false, 0},
      {effect, "overtime_green_hint", false, false, 0},
      {emitter, "loop_length", false, false, 0},
      {emitter, "Overtime_width", false, false, 0},
      {emitter, "force_wave", false, false, 0},
  };
  for (const KeyCase &c : cases) {
    // Starts as the opposite of the expected answer, so a call that finds the graph but leaves the
    // flag unwritten fails for true and false rows alike.
    bool transform = !c.transform;
    uint32_t position = 999;
    bool found = emb__find_graph_for_key(c.descriptor, c.key, &transform, &position);
    EXPECT_EQ(found, c.found) << c.descriptor << " " << c.key;
    // Outputs are compared only when a graph was both expected and found. A wrong found value is
    // already reported above, and the outputs would add nothing to it.
    if (found && c.found) {
      EXPECT_EQ(transform, c.transform) << c.key;
      EXPECT_EQ(position, c.position) << c.descriptor << " " << c.key;
    }
  }
  // The key's type decides the set; a mismatched type reaches nothing.
  uint32_t position = 0;
  // "global_amount" is in the map at position 1, but in the transform set that position is pitch.
  // Accepting the name under the transform type would therefore reach an unrelated graph.
  EXPECT_FALSE(emb__graph_position_for_key(effect, embValueType_transform_graph, "global_amount", &position));
  // The reverse case: the name is valid, but only as a transform graph, and the emitter's own set
  // has no such entry.
  EXPECT_FALSE(emb__graph_position_for_key(emitter, embValueType_graph, "transform_roll", &position));
  // The name alone would match position 42, so this shows that a value type which isn't a graph
  // type stops the lookup.
  EXPECT_FALSE(emb__graph_position_for_key(emitter, embValueType_float, "overtime_width", &position));
}

// Ties the type names, the layouts, the name map and the key vocabulary together. Changing one of
// them without the others breaks the round trip, and a saved graph would come back in another
// graph's place or not at all.
TEST_F(GraphNames, WrittenNamesReadBackToTheSamePosition) {
  // A graph is written under its type's name with no prefix; reading that name
  // back on the same kind of descriptor must reach the graph's own position.
  auto check = [](uint32_t descriptor, uint32_t value_type, const uint32_t *layout, uint32_t count) {
    // Goes by position and not by type, since position is what must survive. For an emitter,
    // position 39 holds type 52, named "overtime_heat_response", and reading that name must give
    // 39 again, although the neighbouring type 53 sits at position 35.
    for (uint32_t position = 0; position < count; ++position) {
      emb_str64 name = emb__get_graph_type_name(layout[position]);
      uint32_t found = 999;
      EXPECT_TRUE(emb__graph_position_for_key(descriptor, value_type, name.c_str(), &found))
          << descriptor << " " << name.c_str();
      EXPECT_EQ(found, position) << descriptor << " " << name.c_str();
      // The written name is a key of the vocabulary with the matching type.
      uint32_t type = 0;
      // A reader meets the key text first and needs its value type to choose between the
      // descriptor's own set and the transform set, so the vocabulary has to agree with the type
      // passed to the lookup above.
      EXPECT_TRUE(emb__find_key_type(emb__library_key_types(), name.c_str(), &type)) << name.c_str();
      EXPECT_EQ(type, value_type) << name.c_str();
    }
  };
  // These two sets follow type order without gaps, so they are computed: effect position i is type
  // i, for types 0 to 16, and transform position i is type 94 + i, for types 94 to 99.
  uint32_t effect_layout[17], transform_layout[6];
  for (uint32_t i = 0; i < 17; ++i) effect_layout[i] = i;
  for (uint32_t i = 0; i < 6; ++i) transform_layout[i] = 94 + i;
  check(embDescriptorType_effect, embValueType_graph, effect_layout, 17);
  check(embDescriptorType_emitter, embValueType_graph, kEmitterLayout, 58);
  check(embDescriptorType_ribbon_emitter, embValueType_graph, kRibbonLayout, 41);
  // Transform names take no prefix, so the same six names must give the same six positions
  // whichever of these descriptor values is used.
  for (uint32_t descriptor : {0u, 1u, 2u}) check(descriptor, embValueType_transform_graph, transform_layout, 6);
}

// Modes 0 to 3 have names and larger values fall back to "Unknown"; 4 is the first such value and
// 0xFFFFFFFF the last. Sizes count the terminator, as with graph names: "OKLCH" is 5 + 1 = 6.
TEST_F(GraphNames, ColourModeNames) {
  const struct {
    uint32_t mode;
    const char *name;
    uint32_t size;
  } cases[] = {{0, "Linear SRGB", 12}, {1, "OKLCH", 6},   {2, "HSL", 4},
               {3, "Linear RGB", 11},  {4, "Unknown", 8}, {0xFFFFFFFF, "Unknown", 8}};
  for (const auto &c : cases) {
    emb_str32 name = emb__get_color_interpolation_name(c.mode);
    EXPECT_STREQ(name.c_str(), c.name) << c.mode;
    EXPECT_EQ(name.size, c.size) << c.mode;
  }
}

// Uses plain TEST and not the fixture, because it needs the state in which no context exists.
TEST(GraphNamesWithoutContext, LookupsFindNothing) {
  // A precondition more than a check: if a test run earlier in the same process left a context
  // behind, the lookups below could succeed, so the test stops here.
  ASSERT_EQ(emb__context, nullptr);
  uint32_t position = 0;
  EXPECT_FALSE(emb__find_graph_position("global_life", &position));
  // Passes a valid key for an effect, so the missing context is the only reason for the failure.
  // The transform flag pointer may be null here.
  EXPECT_FALSE(emb__find_graph_for_key(embDescriptorType_effect, "global_life", nullptr, &position));
  // Names need no context.
  EXPECT_STREQ(emb__get_graph_type_name(100).c_str(), "force_wave");
}

}  // namespace
