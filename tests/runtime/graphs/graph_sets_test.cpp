// Graph sets: the five layouts (positions, graph types, value range classes,
// default nodes) checked against tables written out here independently of the
// runtime's own, set-up with and without nodes, missing graphs after a load,
// single-graph resets, forces and the emitter life setters.
#include <xmmintrin.h>

#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "runtime/library/library_fixture.h"

namespace {

// A node cut down to frame and value. Flags and curve handles are left out, so two shapes that
// differ only in their handles compare equal here.
struct Point {
  float frame;
  float value;
};

// One position of a layout: graph type, key, the class set-up gives, the class
// after default nodes, and the default nodes before easing conversion.
struct Row {
  // Index into the set's graphs array. It isn't the graph type: in the emitter layout position 35
  // holds type 53 and position 39 holds type 52.
  uint32_t position;
  uint32_t type;
  const char *key;
  // The two classes differ in three rows: "overtime_velocity_turbulance" goes from 18 to 17, and
  // the two overtime_uv graphs of the ribbon go from 31 to 26. The change happens when an empty
  // graph is given its default nodes after a load.
  uint32_t setup_class;
  uint32_t final_class;
  // A single point on an easing graph type stands for two nodes once converted. ExpectDefaults
  // adds the second one, so the tables list what the class makes before that step.
  std::vector<Point> defaults;
};

// Both values are 0, so by points alone this equals the flat class-34 default of
// "overtime_morph_amount". What makes it a hump is the handles, which CurveAndHumpDefaults checks.
const std::vector<Point> kHump = {{0, 0}, {1, 0}};  // the class-35 shape; handles checked on their own

std::vector<Row> EffectRows() {
  const char *keys[17] = {"global_life",         "global_amount",   "global_velocity",      "global_noise",
                          "global_width",        "global_height",   "global_weight",        "global_roll_spin",
                          "global_pitch_spin",   "global_yaw_spin", "global_stretch",       "global_overall_scale",
                          "global_intensity",    "global_splatter", "global_emitter_width", "global_emitter_height",
                          "global_emitter_depth"};
  std::vector<Row> rows;
  for (uint32_t n = 0; n < 17; ++n) {
    // The three spin multipliers at positions 7 to 9 have a class of their own, 2; the other
    // global graphs use class 0.
    const uint32_t c = (n >= 7 && n <= 9) ? 2 : 0;
    // In the effect layout the position and the type number are the same, which holds for none of
    // the other layouts. Every global graph is a multiplier that starts at 1.
    rows.push_back({n, n, keys[n], c, c, {{0, 1}}});
  }
  return rows;
}

std::vector<Row> TransformRows() {
  // Types 94 to 99 lie just above the easing range that ends at 93, so these graphs keep their
  // single default node instead of becoming a two-node pair.
  return {
      {0, 94, "transform_roll", 3, 3, {{0, 0}}},        {1, 95, "transform_pitch", 3, 3, {{0, 0}}},
      {2, 96, "transform_yaw", 3, 3, {{0, 0}}},         {3, 97, "transform_translate_x", 7, 7, {{0, 0}}},
      {4, 98, "transform_translate_y", 7, 7, {{0, 0}}}, {5, 99, "transform_translate_z", 7, 7, {{0, 0}}},
  };
}

std::vector<Row> EmitterRows() {
  // Position is the storage order and must not be worked out from the type. Types run upwards
  // except where 52 comes after 57, and 54 and 62 don't occur. Types up to 53 keep one node, while
  // those from 55 on are easing graphs and end with two.
  return {
      {0, 17, "property_emission_pitch", 3, 3, {{0, 0}}},
      {1, 18, "property_emission_yaw", 3, 3, {{0, 0}}},
      {2, 19, "property_emission_range", 5, 5, {{0, 0}}},
      {3, 20, "property_splatter", 6, 6, {{0, 0}}},
      {4, 21, "property_emitter_width", 6, 6, {{0, 1}}},
      {5, 22, "property_emitter_height", 6, 6, {{0, 1}}},
      {6, 23, "property_emitter_depth", 6, 6, {{0, 1}}},
      {7, 24, "property_extrusion", 6, 6, {{0, 0}}},
      {8, 25, "property_arc_size", 4, 4, {{0, 6.2831855f}}},
      {9, 26, "property_arc_offset", 4, 4, {{0, 0}}},
      {10, 27, "base_life", 8, 8, {{0, 1000}}},
      {11, 28, "base_amount", 9, 9, {{0, 1}}},
      {12, 29, "base_velocity", 10, 10, {{0, 0}}},
      {13, 30, "base_width", 6, 6, {{0, 0.1f}}},
      {14, 31, "base_height", 6, 6, {{0, 0.1f}}},
      {15, 32, "base_weight", 11, 11, {{0, 0}}},
      {16, 33, "base_pitch_spin", 14, 14, {{0, 0}}},
      {17, 34, "base_yaw_spin", 14, 14, {{0, 0}}},
      {18, 35, "base_roll_spin", 14, 14, {{0, 0}}},
      {19, 36, "variation_life", 8, 8, {{0, 0}}},
      {20, 37, "variation_amount", 9, 9, {{0, 0}}},
      {21, 38, "variation_velocity", 10, 10, {{0, 0}}},
      {22, 39, "variation_width", 6, 6, {{0, 0}}},
      {23, 40, "variation_height", 6, 6, {{0, 0}}},
      {24, 41, "variation_weight", 12, 12, {{0, 0}}},
      {25, 42, "variation_path_trajectory_scale", 0, 0, {{0, 0}}},
      {26, 43, "variation_pitch_spin", 15, 15, {{0, 0}}},
      {27, 44, "variation_yaw_spin", 15, 15, {{0, 0}}},
      {28, 45, "variation_roll_spin", 15, 15, {{0, 0}}},
      {29, 46, "variation_noise_resolution", 13, 13, {{0, 300}}},
      {30, 47, "variation_motion_randomness", 13, 13, {{0, 1}}},
      {31, 48, "overtime_red", 19, 19, {{0, 1}}},
      {32, 49, "overtime_green", 19, 19, {{0, 1}}},
      {33, 50, "overtime_blue", 19, 19, {{0, 1}}},
      {34, 51, "overtime_blendfactor", 25, 25, {{0, 0}}},
      {35, 53, "overtime_velocity_adjuster", 0, 0, {{0, 1}}},
      {36, 55, "overtime_intensity", 27, 27, {{0, 1}}},
      {37, 56, "overtime_alpha_sharpness", 25, 25, {{0, 0}}},
      {38, 57, "overtime_curved_alpha", 25, 25, {{0, 1}}},
      {39, 52, "overtime_heat_response", 27, 27, {{0, 1}}},
      {40, 58, "overtime_gradient_mapper", 28, 28, {{0, 0}, {1, 1}}},
      {41, 59, "overtime_velocity", 33, 33, {{0, 0}}},
      {42, 60, "overtime_width", 26, 26, {{0, 1}}},
      {43, 61, "overtime_height", 26, 26, {{0, 1}}},
      {44, 63, "overtime_weight", 22, 22, {{0, 0}, {1, 1}}},
      {45, 64, "overtime_pitch_spin", 20, 20, {{0, 1}}},
      {46, 65, "overtime_yaw_spin", 20, 20, {{0, 1}}},
      {47, 66, "overtime_roll_spin", 20, 20, {{0, 1}}},
      {48, 67, "overtime_stretch", 26, 26, {{0, 0}}},
      {49, 68, "overtime_velocity_turbulance", 18, 17, {{0, 0}}},
      {50, 69, "overtime_direction_turbulance", 26, 26, {{0, 0}}},
      {51, 70, "overtime_direction", 23, 23, {{0, 0}}},
      {52, 71, "overtime_noise_resolution", 26, 26, {{0, 1}}},
      {53, 72, "overtime_motion_randomness", 26, 26, {{0, 0}}},
      {54, 90, "factor_life", 26, 26, {{0, 1}}},
      {55, 91, "factor_size", 26, 26, {{0, 1}}},
      {56, 92, "factor_velocity", 26, 26, {{0, 1}}},
      {57, 93, "factor_intensity", 26, 26, {{0, 1}}},
  };
}

std::vector<Row> RibbonRows() {
  // Types shared with the emitter keep their number and key but sit elsewhere: "base_life" is
  // position 7 here and 10 there. Defaults can differ too, such as "base_width" with 0.2 here and
  // 0.1 there, so a value can't be carried over from one table to the other.
  return {
      {0, 20, "property_splatter", 6, 6, {{0, 0}}},
      {1, 21, "property_emitter_width", 6, 6, {{0, 1}}},
      {2, 22, "property_emitter_height", 6, 6, {{0, 1}}},
      {3, 23, "property_emitter_depth", 6, 6, {{0, 1}}},
      {4, 24, "property_extrusion", 6, 6, {{0, 0}}},
      {5, 25, "property_arc_size", 4, 4, {{0, 6.2831855f}}},
      {6, 26, "property_arc_offset", 4, 4, {{0, 0}}},
      {7, 27, "base_life", 8, 8, {{0, 1000}}},
      {8, 28, "base_amount", 9, 9, {{0, 1}}},
      {9, 30, "base_width", 6, 6, {{0, 0.2f}}},
      {10, 36, "variation_life", 8, 8, {{0, 0}}},
      {11, 37, "variation_amount", 9, 9, {{0, 0}}},
      {12, 39, "variation_width", 6, 6, {{0, 0}}},
      {13, 48, "overtime_red", 19, 19, {{0, 1}}},
      {14, 49, "overtime_green", 19, 19, {{0, 1}}},
      {15, 50, "overtime_blue", 19, 19, {{0, 1}}},
      {16, 51, "overtime_blendfactor", 25, 25, {{0, 0}}},
      {17, 55, "overtime_intensity", 27, 27, {{0, 1}}},
      {18, 56, "overtime_alpha_sharpness", 25, 25, {{0, 0}}},
      {19, 57, "overtime_curved_alpha", 25, 25, {{0, 1}}},
      {20, 58, "overtime_gradient_mapper", 28, 28, {{0, 0}, {1, 1}}},
      {21, 52, "overtime_heat_response", 27, 27, {{0, 1}}},
      {22, 60, "overtime_width", 26, 26, {{0, 1}}},
      {23, 62, "overtime_overall_scale", 26, 26, {{0, 1}}},
      {24, 73, "overtime_uv_offset_y", 31, 26, {{0, 0}}},
      {25, 74, "overtime_uv_scale_y", 31, 26, {{0, 1}}},
      {26, 75, "overtime_clip_offset", 40, 40, {{0, 0}}},
      {27, 76, "overtime_clip_size", 25, 25, {{0, 1}}},
      {28, 77, "overtime_morph_amount", 34, 34, {{0, 0}, {1, 0}}},
      {29, 78, "overtime_noise_amount", 36, 36, {{0, 0}, {1, 0}}},
      {30, 79, "overtime_noise_scroll", 37, 37, {{0, 0}, {1, 0}}},
      {31, 80, "overtime_lag_amount", 38, 38, {{0, 0}, {1, 0}}},
      {32, 81, "overlength_intensity", 27, 27, {{0, 1}}},
      {33, 82, "overlength_alpha_sharpness", 25, 25, {{0, 1}}},
      {34, 83, "overlength_curved_alpha", 25, 25, {{0, 1}}},
      {35, 84, "overlength_gradient_map", 28, 28, {{0, 0}, {1, 1}}},
      {36, 85, "overlength_width", 26, 26, {{0, 1}}},
      {37, 86, "overlength_fixed_angle", 24, 24, {{0, 0}}},
      {38, 87, "overlength_morph_bias", 34, 34, {{0, 0}, {1, 0}}},
      {39, 88, "overlength_noise_envelope", 35, 35, kHump},
      {40, 89, "overlength_lag_profile", 39, 39, {{0, 0}, {1, 1}}},
  };
}

// Written out as numbers so that the expected conversion doesn't lean on the runtime's own test.
// Type 53 is outside and keeps one node, type 55 is inside, the transform types 94 to 99 are
// outside again, and 100 is the force graph.
bool IsEasingType(uint32_t type) { return (type >= 55 && type <= 93) || type == 100; }

// Reads the lowest of the four floats in the vector; the other three are not looked at.
float Lane(const emb_graph &graph, uint32_t slot) { return _mm_cvtss_f32(graph.lanes[slot]); }

// Holds one small tree and the steps that bring its graphs to a known state. A test calls MakeTree
// first, then normally LoadEmpty and FillMissing, with loaded nodes added between those two.
// GraphResetTest builds on it for graphs that belong to no set.
class GraphSetsTest : public WithLibrary<LibraryTest> {
 protected:
  // An effect with an emitter and a ribbon emitter, each with an empty main
  // set and transform set of the right sizes, as the reader makes them.
  void MakeTree(uint32_t forces = 0) {
    // The graph counts given below (17, 58, 41 and 6) must equal the layout sizes, because set-up
    // refuses a set that is too short. Each descriptor has its own transform set, so there are
    // three of those.
    effect = AddRoot(library, embDescriptorType_effect, "Fire");
    effect->core.graph_set_index = AddGraphSet(library, embGraphSetKind_effect, 17, 0);
    effect->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 0);
    emitter = AddChild(effect, embDescriptorType_emitter, "Sparks");
    emitter->core.graph_set_index = AddGraphSet(library, embGraphSetKind_emitter, 58, 0);
    emitter->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 0);
    // Forces live in this properties record. The ribbon is given none, which is why asking it for
    // a force yields null in GetForceRefusals.
    emitter->core.properties_index = AddEmitterProperties(library, forces);
    emitter->core.spawn_controls_index = AddSpawnControls(library);
    ribbon = AddChild(effect, embDescriptorType_ribbon_emitter, "Trail");
    ribbon->core.graph_set_index = AddGraphSet(library, embGraphSetKind_ribbon_emitter, 41, 0);
    ribbon->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 0);
    ribbon->core.spawn_controls_index = AddSpawnControls(library);
  }

  // The reader's order: set-up without nodes, node lines, then missing graphs.
  void LoadEmpty() {
    // ASSERT macros return from the function they stand in, so the helpers that use them must
    // return void, and a failure here ends the helper rather than the test that called it.
    for (emb_effect_descriptor *d : {effect, emitter, ribbon}) ASSERT_TRUE(emb__init_transform_graphs(d, false));
    ASSERT_TRUE(emb__init_effect_graphs(effect, false));
    ASSERT_TRUE(emb__init_emitter_graphs(emitter, false));
    ASSERT_TRUE(emb__init_ribbon_graphs(ribbon, false));
  }
  void FillMissing() {
    // Takes the graphs that still have no nodes and gives them their defaults. The effect, the
    // emitter and the ribbon each need their own call, since nothing here relies on the effect's
    // call reaching its children.
    for (emb_effect_descriptor *d : {effect, emitter, ribbon}) ASSERT_TRUE(emb__init_missing_graphs(d));
  }

  emb_graph_set *Set(uint32_t index) { return emb__get_library_graph_set(library, index); }
  // The position must come from the enum of the descriptor's own kind, as the same graph has
  // different positions in emitter and ribbon sets. The set is used without a null check, so the
  // descriptor needs a valid main set.
  emb_graph &Main(emb_effect_descriptor *d, uint32_t position) {
    return Set(d->core.graph_set_index)->graphs[position];
  }
  // A force set holds a single graph, hence index 0. The slot must already hold a force with a
  // graph set, since the result is used unchecked.
  emb_graph &Force(uint32_t slot) {
    return Set(library->emitter_properties[emitter->core.properties_index].forces[slot].graph_set)->graphs[0];
  }
  emb_emitter_properties &Properties() { return library->emitter_properties[emitter->core.properties_index]; }

  // Set-up state: type and first class stored, no nodes.
  static void ExpectSetUp(const emb_graph_set *set, const std::vector<Row> &rows, const char *kind) {
    // The size is settled before the loop because each row indexes the array directly; a shorter
    // set would be read past its end.
    ASSERT_EQ(set->graphs.size, rows.size()) << kind;
    for (const Row &row : rows) {
      const emb_graph &g = set->graphs[row.position];
      SCOPED_TRACE(std::string(kind) + " position " + std::to_string(row.position) + " " + row.key);
      EXPECT_EQ(g.type, row.type);
      // This is the class from before any default nodes, so "overtime_velocity_turbulance" reads
      // 18 here and 17 once the defaults are in.
      EXPECT_EQ(g.value_range_class, row.setup_class);
      EXPECT_EQ(emb__get_graph_node_count(&g), 0u);
      EXPECT_EQ(g.easing_type, uint32_t(embEasingType_linear));
    }
  }

  // State after default nodes and easing conversion.
  static void ExpectDefaults(const emb_graph_set *set, const std::vector<Row> &rows, const char *kind,
                             bool final_class) {
    // Pass final_class as true after emb__init_missing_graphs, and false after set-up with nodes,
    // which leaves the first class in place. The node shapes expected are the same either way.
    ASSERT_EQ(set->graphs.size, rows.size()) << kind;
    for (const Row &row : rows) {
      const emb_graph &g = set->graphs[row.position];
      SCOPED_TRACE(std::string(kind) + " position " + std::to_string(row.position) + " " + row.key);
      EXPECT_EQ(g.type, row.type);
      EXPECT_EQ(g.value_range_class, final_class ? row.final_class : row.setup_class);
      std::vector<Point> expected = row.defaults;
      uint32_t easing = embEasingType_linear;
      // An easing graph needs a start and an end. A lone default is repeated at frame 1 and the
      // easing becomes Constant: "overtime_intensity" with {0, 1} is expected as {0, 1}, {1, 1}. A
      // class that already makes two nodes, such as 22 with its ramp from 0 to 1, is left alone
      // and stays Linear.
      if (IsEasingType(row.type) && expected.size() == 1) {
        expected.push_back({1, expected[0].value});
        easing = embEasingType_constant;
      }
      ASSERT_EQ(emb__get_graph_node_count(&g), expected.size());
      for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(emb__get_graph_node(&g, i)->frame, expected[i].frame) << "node " << i;
        EXPECT_FLOAT_EQ(emb__get_graph_node(&g, i)->value, expected[i].value) << "node " << i;
      }
      EXPECT_EQ(g.easing_type, easing);
      // The two forms exclude each other. An easing graph has the multi-node flag clear and its
      // end values copied into the lanes, which must agree with the nodes. Other types,
      // "base_life" for one, carry the flag, and their lanes are not checked.
      if (IsEasingType(row.type)) {
        EXPECT_EQ(g.flags & embGraphFlag_multi_node, 0u);
        EXPECT_FLOAT_EQ(Lane(g, embGraphLane_start_value), expected.front().value);
        EXPECT_FLOAT_EQ(Lane(g, embGraphLane_end_value), expected.back().value);
      } else {
        EXPECT_NE(g.flags & embGraphFlag_multi_node, 0u);
      }
    }
  }

  // These three stay null until MakeTree runs. They point at descriptors made through the library
  // helpers, and this class frees none of them.
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;
  emb_effect_descriptor *ribbon = nullptr;
};

// ---------------------------------------------------------------------------
// Layouts

TEST_F(GraphSetsTest, KeysNameTheLayoutPositions) {
  // The graph-name map of the key vocabulary must agree with the layouts.
  struct Kind {
    const char *name;
    std::vector<Row> rows;
    // A key is looked up by descriptor type and value type together. The transform rows use the
    // emitter descriptor as well, and the value type alone tells them from the emitter's main
    // graphs.
    uint32_t descriptor_type;
    uint32_t value_type;
  };
  const Kind kinds[] = {{"effect", EffectRows(), embDescriptorType_effect, embValueType_graph},
                        {"emitter", EmitterRows(), embDescriptorType_emitter, embValueType_graph},
                        {"ribbon", RibbonRows(), embDescriptorType_ribbon_emitter, embValueType_graph},
                        {"transform", TransformRows(), embDescriptorType_emitter, embValueType_transform_graph}};
  for (const Kind &kind : kinds) {
    for (const Row &row : kind.rows) {
      SCOPED_TRACE(std::string(kind.name) + " " + row.key);
      // Type to name and key to position are two separate lookups. Checking both against one row
      // ties them together, so adding or moving a graph in one place alone shows up here.
      EXPECT_STREQ(emb__get_graph_type_name(row.type).data, row.key);
      // Starts at a number no layout reaches, so a lookup that reports success without writing a
      // position still fails the comparison.
      uint32_t position = 0xFFFFFFFF;
      EXPECT_TRUE(emb__graph_position_for_key(kind.descriptor_type, kind.value_type, row.key, &position));
      EXPECT_EQ(position, row.position);
    }
  }
  // The force graph appears in none of the four tables above, so its name is checked by itself.
  EXPECT_STREQ(emb__get_graph_type_name(100).data, "force_wave");
}

TEST_F(GraphSetsTest, LayoutTablesMatchTheirKinds) {
  const struct {
    uint32_t kind;
    std::vector<Row> rows;
  } kinds[] = {{embGraphSetKind_effect, EffectRows()},
               {embGraphSetKind_emitter, EmitterRows()},
               {embGraphSetKind_ribbon_emitter, RibbonRows()},
               {embGraphSetKind_transform, TransformRows()},
               {embGraphSetKind_force, {{0, 100, "force_wave", 21, 21, {{0, 1}, {1, 1}}}}}};
  for (const auto &k : kinds) {
    uint32_t count = 0;
    // Checks the layout tables directly, with no set or descriptor involved. A fault in a table
    // shows here, while one in the code that applies it shows in the tests below.
    const emb_graph_layout_entry *layout = emb__get_graph_set_layout(k.kind, &count);
    ASSERT_NE(layout, nullptr) << k.kind;
    ASSERT_EQ(count, k.rows.size()) << k.kind;
    for (const Row &row : k.rows) {
      SCOPED_TRACE(std::string(row.key));
      EXPECT_EQ(layout[row.position].type, row.type);
      EXPECT_EQ(layout[row.position].setup_class, row.setup_class);
      EXPECT_EQ(layout[row.position].default_class, row.final_class);
    }
  }
  // The count starts at 7 to prove that the call writes it. For kind 3, which has no layout, the
  // answer must be null with a count of 0, so a caller looping over the count does nothing.
  uint32_t count = 7;
  EXPECT_EQ(emb__get_graph_set_layout(3, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(GraphSetsTest, SetUpWithoutNodesStoresTypesAndSetUpClasses) {
  MakeTree();
  LoadEmpty();
  // Every set is checked right after set-up, before defaults exist: types and first classes are
  // there, nodes are not. Telling an empty loaded graph from a filled one later depends on this
  // state.
  ExpectSetUp(Set(effect->core.graph_set_index), EffectRows(), "effect");
  ExpectSetUp(Set(emitter->core.graph_set_index), EmitterRows(), "emitter");
  ExpectSetUp(Set(ribbon->core.graph_set_index), RibbonRows(), "ribbon");
  for (emb_effect_descriptor *d : {effect, emitter, ribbon})
    ExpectSetUp(Set(d->core.transform_graph_set_index), TransformRows(), "transform");
  // The reset's last step saw the fresh graphs' type 0: multi-node form for all.
  for (const emb_graph &g : Set(emitter->core.graph_set_index)->graphs)
    EXPECT_NE(g.flags & embGraphFlag_multi_node, 0u) << g.type;
}

TEST_F(GraphSetsTest, MissingGraphsGetEveryDefaultOfEveryLayout) {
  MakeTree();
  LoadEmpty();
  // With no node lines added in between, every graph is still empty at this point, so this one
  // call has to produce each default in all the layouts.
  FillMissing();
  ExpectDefaults(Set(effect->core.graph_set_index), EffectRows(), "effect", true);
  ExpectDefaults(Set(emitter->core.graph_set_index), EmitterRows(), "emitter", true);
  ExpectDefaults(Set(ribbon->core.graph_set_index), RibbonRows(), "ribbon", true);
  for (emb_effect_descriptor *d : {effect, emitter, ribbon})
    ExpectDefaults(Set(d->core.transform_graph_set_index), TransformRows(), "transform", true);
}

TEST_F(GraphSetsTest, NewEffectSetUpWithNodes) {
  // The editor's "New Effect": effect and transform set-up with nodes.
  MakeTree();
  ASSERT_TRUE(emb__init_effect_graphs(effect, true));
  ASSERT_TRUE(emb__init_transform_graphs(effect, true));
  // The flag is false because set-up with nodes keeps the first class. In the effect and transform
  // layouts both classes are equal, so these two checks would hold either way.
  ExpectDefaults(Set(effect->core.graph_set_index), EffectRows(), "effect", false);
  ExpectDefaults(Set(effect->core.transform_graph_set_index), TransformRows(), "transform", false);
}

TEST_F(GraphSetsTest, EmitterSetUpWithNodesKeepsDefaultsOutsideTheFreshClass) {
  // A fresh graph holds class 0 (0 to 20): the defaults must still be clamped
  // by the class they are made for.
  MakeTree();
  ASSERT_TRUE(emb__init_emitter_graphs(emitter, true));
  // If the class already held did the clamping, 1000 would come out as 20. The new class has to be
  // the one used for the start value.
  EXPECT_FLOAT_EQ(emb__get_graph_first_value(&Main(emitter, embEmitterGraph_base_life)), 1000.0f);
  EXPECT_FLOAT_EQ(emb__get_graph_first_value(&Main(emitter, embEmitterGraph_variation_noise_resolution)), 300.0f);
  // Set-up with nodes leaves 18 here, while filling an empty graph after a load gives 17. The two
  // ways to the same default nodes differ in class on purpose of the layout's two class columns.
  EXPECT_EQ(Main(emitter, embEmitterGraph_overtime_velocity_turbulance).value_range_class, 18u);
}

TEST_F(GraphSetsTest, SetUpRefusesMissingOrShortSets) {
  MakeTree();
  emb_effect_descriptor *folder = AddRoot(library, embDescriptorType_folder, "Folder");
  // The effect does have a main graph set, so the refusal comes from the descriptor's type.
  EXPECT_FALSE(emb__init_emitter_graphs(effect, false));  // wrong descriptor type
  EXPECT_FALSE(emb__init_effect_graphs(folder, false));
  // A folder has no graphs to fill, which counts as success; a null descriptor, two lines on,
  // counts as failure.
  EXPECT_TRUE(emb__init_missing_graphs(folder));  // nothing to do
  EXPECT_FALSE(emb__init_effect_graphs(nullptr, false));
  EXPECT_FALSE(emb__init_missing_graphs(nullptr));

  // A set with the emitter's kind but 41 graphs where the layout needs 58.
  const uint32_t short_set = AddGraphSet(library, embGraphSetKind_emitter, 41, 0);
  EXPECT_FALSE(emb__init_set_graphs(Set(short_set), embGraphSetKind_emitter, true));
  // Emitter position 0 would get type 17. Finding 0 shows that the size is checked before anything
  // is written, so a refused set is not left half set up.
  EXPECT_EQ(Set(short_set)->graphs[0].type, 0u);  // left untouched
  EXPECT_FALSE(emb__init_set_graphs(Set(short_set), 3, true));

  // Without a main set the set-up call fails, yet the missing-graphs call succeeds and still fills
  // the transform set. "transform_roll" is no easing graph, so it ends with one node.
  emitter->core.graph_set_index = EMB_NO_INDEX;
  EXPECT_FALSE(emb__init_emitter_graphs(emitter, false));
  EXPECT_TRUE(emb__init_missing_graphs(emitter));  // the transform set alone
  EXPECT_EQ(emb__get_graph_node_count(&Set(emitter->core.transform_graph_set_index)->graphs[0]), 1u);
}

// ---------------------------------------------------------------------------
// Missing graphs after a load

TEST_F(GraphSetsTest, LoadedGraphsKeepTheirNodesAndSetUpClass) {
  MakeTree();
  LoadEmpty();
  // Node lines as the reader adds them.
  emb_graph_node node = {};
  // One local node is reused with new values. The graphs must each keep their own copy, as the
  // checks at the end still find 5 and 500 after the value has moved on to 2.
  node.value = 5.0f;
  emb_graph &turbulence = Main(emitter, embEmitterGraph_overtime_velocity_turbulance);
  ASSERT_NE(emb__add_graph_node(&turbulence, &node), nullptr);
  node.value = 500.0f;
  ASSERT_NE(emb__add_graph_node(&Main(emitter, embEmitterGraph_base_life), &node), nullptr);
  node.value = 2.0f;
  emb_graph &uv = Main(ribbon, embRibbonGraph_overtime_uv_scale_y);
  ASSERT_NE(emb__add_graph_node(&uv, &node), nullptr);
  FillMissing();

  // Having a node is what exempts a graph: the class stays 18 instead of dropping to 17, and the
  // value 5 is not replaced by the default 0.
  EXPECT_EQ(turbulence.value_range_class, 18u);
  ASSERT_EQ(emb__get_graph_node_count(&turbulence), 1u);  // conversion is the post-load step's job
  EXPECT_FLOAT_EQ(emb__get_graph_first_value(&turbulence), 5.0f);
  EXPECT_FLOAT_EQ(emb__get_graph_first_value(&Main(emitter, embEmitterGraph_base_life)), 500.0f);
  // Two neighbouring ribbon graphs show both outcomes. The one with a loaded node keeps 31, the
  // empty one receives its default and class 26.
  EXPECT_EQ(uv.value_range_class, 31u);
  EXPECT_EQ(Main(ribbon, embRibbonGraph_overtime_uv_offset_y).value_range_class, 26u);
}

TEST_F(GraphSetsTest, EmptyLoadedEasingGraphsEndInTwoNodeForm) {
  MakeTree();
  LoadEmpty();
  FillMissing();
  // "overtime_velocity_turbulance" loaded empty: class 17 (0 to 200), value 0.
  const emb_graph &turbulence = Main(emitter, embEmitterGraph_overtime_velocity_turbulance);
  EXPECT_EQ(turbulence.value_range_class, 17u);
  EXPECT_FLOAT_EQ(emb__get_graph_max_value(&turbulence), 0.0f);
  // "overtime_intensity": two nodes of value 1, easing Constant.
  const emb_graph &intensity = Main(emitter, embEmitterGraph_overtime_intensity);
  ASSERT_EQ(emb__get_graph_node_count(&intensity), 2u);
  EXPECT_EQ(intensity.easing_type, uint32_t(embEasingType_constant));
  // Sampled away from both nodes on purpose: with equal ends and Constant easing, any point
  // between them must give 1.
  EXPECT_FLOAT_EQ(emb__sample_easing_graph(&intensity, 0.7f), 1.0f);
}

TEST_F(GraphSetsTest, CurveAndHumpDefaults) {
  MakeTree();
  LoadEmpty();
  FillMissing();

  // Class 22: a ramp whose end node is a curved curve node.
  const emb_graph &weight = Main(emitter, embEmitterGraph_overtime_weight);
  ASSERT_EQ(emb__get_graph_node_count(&weight), 2u);
  const emb_graph_node *end = emb__get_graph_node(&weight, 1);
  // Compared as a whole, so an extra flag fails too. The handles below belong to the end node; the
  // start node must stay without the curved flag.
  EXPECT_EQ(end->flags, uint32_t(embGraphNodeFlag_curve | embGraphNodeFlag_curved));
  EXPECT_FLOAT_EQ(end->left_x, 0.0f);
  EXPECT_FLOAT_EQ(end->left_y, 1.0f);
  EXPECT_FLOAT_EQ(end->right_x, 1.0f);
  EXPECT_FLOAT_EQ(end->right_y, 1.0f);
  EXPECT_EQ(emb__get_graph_node(&weight, 0)->flags & embGraphNodeFlag_curved, 0u);

  // Class 35: the hump, Bezier sampled, peaking at exactly 1 half-way.
  const emb_graph &hump = Main(ribbon, embRibbonGraph_overlength_noise_envelope);
  ASSERT_EQ(emb__get_graph_node_count(&hump), 2u);
  EXPECT_NE(hump.flags & embGraphFlag_bezier, 0u);
  const emb_graph_node *a = emb__get_graph_node(&hump, 0);
  const emb_graph_node *b = emb__get_graph_node(&hump, 1);
  EXPECT_EQ(a->flags, uint32_t(embGraphNodeFlag_curve | embGraphNodeFlag_curved));
  EXPECT_EQ(b->flags, uint32_t(embGraphNodeFlag_curve | embGraphNodeFlag_curved));
  // The inner controls sit at a third and two thirds of the way, so the frame advances evenly with
  // the curve parameter, and both are raised to 4/3.
  EXPECT_FLOAT_EQ(a->right_x, 0.33333334f);
  EXPECT_FLOAT_EQ(a->right_y, 1.3333334f);
  EXPECT_FLOAT_EQ(b->left_x, 0.6666667f);
  EXPECT_FLOAT_EQ(b->left_y, 1.3333334f);
  EXPECT_FLOAT_EQ(b->right_x, 1.0f);
  EXPECT_FLOAT_EQ(b->right_y, 0.0f);
  // Half-way, a cubic Bezier weighs each inner control by 3/8 and each end by 1/8. The ends are 0,
  // so the value is 2 * 3/8 * 4/3 = 1. A control height other than 4/3 would move the peak off 1.
  EXPECT_NEAR(emb__sample_easing_graph(&hump, 0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(emb__sample_easing_graph(&hump, 0.0f), 0.0f, 1e-6f);
  // Sampling data is kept in the lanes beside the nodes, so the control values there must match
  // the handles checked above.
  EXPECT_FLOAT_EQ(Lane(hump, embGraphLane_first_control), 1.3333334f);
  EXPECT_FLOAT_EQ(Lane(hump, embGraphLane_second_control), 1.3333334f);
}

// ---------------------------------------------------------------------------
// Single-graph resets

class GraphResetTest : public GraphSetsTest {
 protected:
  void SetUp() override {
    // The base fixture comes up before the graph and goes down after it, so the graph is freed
    // while the node pools it draws from still exist.
    GraphSetsTest::SetUp();
    emb__init_graph(&graph, emb_graph_node_bucket_size);
  }
  void TearDown() override {
    emb__free_graph(&graph);
    GraphSetsTest::TearDown();
  }
  // Copies the nodes out as points, so a later reset of the graph can't change a result already
  // taken.
  std::vector<Point> Nodes() const {
    std::vector<Point> out;
    for (uint32_t i = 0; i < emb__get_graph_node_count(&graph); ++i)
      out.push_back({emb__get_graph_node(&graph, i)->frame, emb__get_graph_node(&graph, i)->value});
    return out;
  }
  static void ExpectNodes(const std::vector<Point> &actual, const std::vector<Point> &expected) {
    // The count must match before the loop, which indexes both lists by the expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_FLOAT_EQ(actual[i].frame, expected[i].frame) << i;
      EXPECT_FLOAT_EQ(actual[i].value, expected[i].value) << i;
    }
  }
  // Stands outside any set and starts with no type or class chosen by a layout, so each test sets
  // the fields its case depends on. State carries over from one reset to the next within a test.
  emb_graph graph;
};

TEST_F(GraphResetTest, NodeShapesByClass) {
  // Class, start value, nodes of emb__reset_graph, nodes of the editor's reset.
  const struct {
    // Three kinds of shape appear. Classes 0 and 8 make one node at the start value; 34, 36, 37
    // and 38 make a flat pair at it; 22, 35 and 39 ignore it and use a fixed shape. Class 28 is
    // where the two resets part: a ramp from 0 to 1 in one, a single node at the start value in
    // the other.
    uint32_t value_range_class;
    float start;
    std::vector<Point> reset;
    std::vector<Point> editor;
  } cases[] = {
      {0, 3.0f, {{0, 3}}, {{0, 3}}},
      {8, 1000.0f, {{0, 1000}}, {{0, 1000}}},
      {22, 0.5f, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
      {28, 0.5f, {{0, 0}, {1, 1}}, {{0, 0.5f}}},
      {34, -0.5f, {{0, -0.5f}, {1, -0.5f}}, {{0, -0.5f}, {1, -0.5f}}},
      {36, 2.0f, {{0, 2}, {1, 2}}, {{0, 2}, {1, 2}}},
      {37, -7.0f, {{0, -7}, {1, -7}}, {{0, -7}, {1, -7}}},
      {38, 0.25f, {{0, 0.25f}, {1, 0.25f}}, {{0, 0.25f}, {1, 0.25f}}},
      {35, 0.9f, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
      {39, 0.9f, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("class " + std::to_string(c.value_range_class));
    graph.type = embGraphType_overtime_velocity_adjuster;  // a multi-node graph: no conversion
    ASSERT_TRUE(emb__reset_graph(&graph, c.start, c.value_range_class, true));
    EXPECT_EQ(graph.value_range_class, c.value_range_class);
    ExpectNodes(Nodes(), c.reset);
    // The editor's reset clamps by the class the graph holds, here the same one.
    ASSERT_TRUE(emb__reset_graph_nodes(&graph, c.start, c.value_range_class, true));
    ExpectNodes(Nodes(), c.editor);
    // Keeps a flag such as the Bezier one from class 35 out of the next case.
    graph.flags = 0;
  }
}

TEST_F(GraphResetTest, ResetStoresClassEasingAndConvertsByType) {
  graph.type = embGraphType_overtime_width;  // easing graph
  // Set to something neither outcome uses, so that the Constant checked below must have been
  // written by the reset.
  graph.easing_type = embEasingType_smooth_step;
  graph.value_range_class = 0;
  ASSERT_TRUE(emb__reset_graph(&graph, 40.0f, 26, true));  // clamped to class 26: 0 to 20
  EXPECT_EQ(graph.value_range_class, 26u);
  // Class 26 turns 40 into 20 and makes one node; the type is an easing type, so that node is then
  // repeated at frame 1.
  ExpectNodes(Nodes(), {{0, 20}, {1, 20}});
  EXPECT_EQ(graph.easing_type, uint32_t(embEasingType_constant));

  ASSERT_TRUE(emb__reset_graph(&graph, 0.0f, 28, true));  // two nodes keep Linear
  ExpectNodes(Nodes(), {{0, 0}, {1, 1}});
  // The easing was Constant after the first reset. Linear here shows that each reset starts it
  // afresh instead of keeping the last value.
  EXPECT_EQ(graph.easing_type, uint32_t(embEasingType_linear));

  ASSERT_TRUE(emb__reset_graph(&graph, 5.0f, 28, false));  // no nodes: cleared, class stored
  EXPECT_EQ(emb__get_graph_node_count(&graph), 0u);
  EXPECT_EQ(graph.value_range_class, 28u);

  graph.type = embGraphType_base_life;
  // The same function with a type that isn't converted: 200000 is clamped to 100000, one node
  // remains, and the graph is put into multi-node form.
  ASSERT_TRUE(emb__reset_graph(&graph, 200000.0f, 8, true));
  ExpectNodes(Nodes(), {{0, 100000}});
  EXPECT_NE(graph.flags & embGraphFlag_multi_node, 0u);
  EXPECT_EQ(graph.easing_type, uint32_t(embEasingType_linear));
  EXPECT_FALSE(emb__reset_graph(nullptr, 0.0f, 0, true));
}

TEST_F(GraphResetTest, EditorResetLeavesClassEasingAndFlags) {
  // This is an easing type, yet the editor's reset runs no conversion. The two nodes below come
  // from the shape of class 34, not from a repeated single node.
  graph.type = embGraphType_overtime_alpha_sharpness;
  graph.value_range_class = 25;  // 0 to 1
  graph.easing_type = embEasingType_out_cubic;
  graph.flags = embGraphFlag_oscillator;
  // The class passed in picks the shape and the class held by the graph sets the range: 34 asks
  // for a flat pair at 3, and 25 limits it to 1.
  ASSERT_TRUE(emb__reset_graph_nodes(&graph, 3.0f, 34, true));
  ExpectNodes(Nodes(), {{0, 1}, {1, 1}});  // the graph's own class clamps
  EXPECT_EQ(graph.value_range_class, 25u);
  EXPECT_EQ(graph.easing_type, uint32_t(embEasingType_out_cubic));
  EXPECT_EQ(graph.flags, uint32_t(embGraphFlag_oscillator));

  ASSERT_TRUE(emb__reset_graph_nodes(&graph, 0.0f, 35, true));  // only the hump sets Bezier
  // Bezier is added to the flags already there, so the oscillator flag survives.
  EXPECT_EQ(graph.flags, uint32_t(embGraphFlag_oscillator | embGraphFlag_bezier));
  ASSERT_TRUE(emb__reset_graph_nodes(&graph, 0.0f, 35, false));
  EXPECT_EQ(emb__get_graph_node_count(&graph), 0u);
}

TEST_F(GraphResetTest, NodeStorageFailureIsReported) {
  graph.type = embGraphType_base_life;
  ExhaustPools();
  // On failure the old nodes are gone and the new class is already stored, as the next two checks
  // show. A caller gets an empty graph, not the previous one.
  EXPECT_FALSE(emb__reset_graph(&graph, 10.0f, 8, true));
  EXPECT_EQ(emb__get_graph_node_count(&graph), 0u);
  EXPECT_EQ(graph.value_range_class, 8u);
  EXPECT_FALSE(emb__reset_graph_nodes(&graph, 10.0f, 8, true));
  // With the pools still exhausted this succeeds, because clearing a graph asks for no storage.
  EXPECT_TRUE(emb__reset_graph(&graph, 10.0f, 8, false));  // nothing to store
  ReleasePools();
  EXPECT_TRUE(emb__reset_graph(&graph, 10.0f, 8, true));
  ExpectNodes(Nodes(), {{0, 10}});
}

TEST_F(GraphSetsTest, MissingGraphsReportNodeStorageFailure) {
  MakeTree();
  LoadEmpty();
  ExhaustPools();
  EXPECT_FALSE(emb__init_missing_graphs(emitter));
  ReleasePools();
  // The failed pass can simply be run again. Graphs it couldn't fill are still empty, so the
  // second pass picks them up, and the full table check shows that none was left half done or
  // given the wrong class.
  EXPECT_TRUE(emb__init_missing_graphs(emitter));
  ExpectDefaults(Set(emitter->core.graph_set_index), EmitterRows(), "emitter", true);
}

// ---------------------------------------------------------------------------
// Forces

void ExpectForceProfile(const emb_graph &g, uint32_t nodes) {
  // The profile doesn't depend on the node count: type, class and Constant easing hold even for a
  // force graph that has no nodes yet.
  EXPECT_EQ(g.type, uint32_t(embGraphType_force_wave));
  EXPECT_EQ(g.value_range_class, 21u);
  EXPECT_EQ(g.easing_type, uint32_t(embEasingType_constant));
  EXPECT_EQ(g.flags & (embGraphFlag_bezier | embGraphFlag_oscillator), 0u);
  ASSERT_EQ(emb__get_graph_node_count(&g), nodes);
  for (uint32_t i = 0; i < nodes; ++i) {
    const emb_graph_node *node = emb__get_graph_node(&g, i);
    // Nodes sit at frames 0 and 1, both with value 1, so a force acts at full strength over the
    // whole range by default.
    EXPECT_FLOAT_EQ(node->frame, float(i));
    EXPECT_FLOAT_EQ(node->value, 1.0f);
    // Force nodes carry the curved flag alone, unlike the end node of class 22, which has the
    // curve flag as well.
    EXPECT_EQ(node->flags, uint32_t(embGraphNodeFlag_curved));
  }
}

TEST_F(GraphSetsTest, ForceGraphSetUp) {
  const uint32_t set = AddGraphSet(library, embGraphSetKind_force, 1, 0);
  emb_graph &g = Set(set)->graphs[0];
  // Put there beforehand so that the profile check proves set-up clears both.
  g.flags = embGraphFlag_bezier | embGraphFlag_oscillator;
  emb__init_force_graph(library, set, true);
  ExpectForceProfile(g, 2);
  EXPECT_EQ(g.flags & embGraphFlag_multi_node, 0u);
  EXPECT_FLOAT_EQ(Lane(g, embGraphLane_start_value), 1.0f);
  EXPECT_FLOAT_EQ(Lane(g, embGraphLane_end_value), 1.0f);
  EXPECT_FLOAT_EQ(emb__sample_easing_graph(&g, 0.3f), 1.0f);

  // Without nodes, the same call removes the two made above. This is the form a newly added force
  // needs, so that loaded node lines don't land behind default nodes.
  emb__init_force_graph(library, set, false);
  ExpectForceProfile(g, 0);
  // Neither this call nor the next returns anything to check; the test needs them to come back
  // without touching a set.
  emb__init_force_graph(library, 999, true);  // no such set: ignored
  emb__init_force_graph(nullptr, set, true);
}

TEST_F(GraphSetsTest, GetForceAddsForcesUpToTheSlot) {
  MakeTree(1);
  // Slots run from 0 to 7, so 8 is refused and the count stays as it was.
  EXPECT_EQ(emb__get_force(emitter, &Properties(), 8), nullptr);
  EXPECT_EQ(Properties().force_count, 1u);

  emb_force *third = emb__get_force(emitter, &Properties(), 3);
  ASSERT_EQ(third, &Properties().forces[3]);
  // One force existed and slot 3 was asked for, so slots 1, 2 and 3 are made and the count goes
  // from 1 to 4. The count can't skip a slot, hence the gap is filled.
  EXPECT_EQ(Properties().force_count, 4u);
  for (uint32_t slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const emb_force &f = Properties().forces[slot];
    EXPECT_EQ(f.kind, uint32_t(embForceKind_wind));
    // Masked, so this checks the lowest bit alone and leaves the others open.
    EXPECT_EQ(f.flags & 1u, 1u);
    EXPECT_FLOAT_EQ(f.strength, 1.0f);
    ASSERT_NE(Set(f.graph_set), nullptr);
    ExpectForceProfile(Force(slot), 0);  // the node lines follow
  }
  EXPECT_EQ(emb__get_graph_node_count(&Force(0)), 2u);  // the existing force is untouched

  // Getting an existing slot adds nothing; null takes the emitter's own record.
  EXPECT_EQ(emb__get_force(emitter, nullptr, 2), &Properties().forces[2]);
  EXPECT_EQ(Properties().force_count, 4u);

  // Missing force graphs get the default profile after the load.
  LoadEmpty();
  // The same pass that fills the emitter's main and transform sets also covers the graph sets of
  // its forces, so no separate step is needed after a load.
  ASSERT_TRUE(emb__init_missing_graphs(emitter));
  for (uint32_t slot = 1; slot <= 3; ++slot) ExpectForceProfile(Force(slot), 2);
  // Slot 0 had its nodes before the pass and must come through unchanged.
  EXPECT_FLOAT_EQ(emb__get_graph_node(&Force(0), 1)->frame, 1.0f);  // loaded nodes stay
}

TEST_F(GraphSetsTest, GetForceRefusals) {
  MakeTree(0);
  // A valid record, but not the one the emitter's index names. Accepting it would tie a force to a
  // record the emitter doesn't use.
  emb_emitter_properties other = {};
  EXPECT_EQ(emb__get_force(emitter, &other, 0), nullptr);  // not the emitter's record
  EXPECT_EQ(emb__get_force(ribbon, nullptr, 0), nullptr);
  EXPECT_EQ(emb__get_force(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(Properties().force_count, 0u);

  // Starting from none, asking for the last slot makes all eight in one call.
  ASSERT_NE(emb__get_force(emitter, nullptr, 7), nullptr);  // slots 0..7 all made
  EXPECT_EQ(Properties().force_count, 8u);
}

TEST_F(GraphSetsTest, ClearEmitterForcesReleasesTheirSets) {
  MakeTree(3);
  // Noted down first, because clearing overwrites each force's graph set index.
  std::vector<uint32_t> sets;
  for (uint32_t slot = 0; slot < 3; ++slot) sets.push_back(Properties().forces[slot].graph_set);
  // A strength that is neither the cleared 0 nor the 1 of a new force, so the reset of this slot
  // can be seen.
  Properties().forces[1].strength = 9.0f;

  emb__clear_emitter_forces(emitter);
  EXPECT_EQ(Properties().force_count, 0u);
  // Exactly once: zero would mean the set was never released, and two would let one index be
  // handed out twice.
  for (uint32_t set : sets) EXPECT_EQ(CountOf(library->free_graph_sets, set), 1u) << set;
  for (const emb_force &f : Properties().forces) {
    EXPECT_EQ(f.graph_set, EMB_NO_INDEX);
    // A cleared slot is not the same as a new force: the strength is 0 here, while emb__get_force
    // gives 1 and a graph set.
    EXPECT_EQ(f.flags, 1u);
    EXPECT_FLOAT_EQ(f.direction[0], 1.0f);
    EXPECT_FLOAT_EQ(f.strength, 0.0f);
  }
  emb__clear_emitter_forces(emitter);  // nothing left to release
  // The list still has three entries, so a second clear releases nothing again.
  EXPECT_EQ(library->free_graph_sets.size, sets.size());
  emb__clear_emitter_forces(ribbon);
  emb__clear_emitter_forces(nullptr);
}

// ---------------------------------------------------------------------------
// Emitter life

TEST_F(GraphSetsTest, ChangeBaseLifeLeavesOneNodeAndRefreshesTheLongestLife) {
  MakeTree();
  LoadEmpty();
  FillMissing();
  for (emb_effect_descriptor *d : {emitter, ribbon}) {
    SCOPED_TRACE(d->name.data);
    // Each kind needs its own enum, as the life graphs sit at positions 10 and 19 in the emitter
    // and 7 and 10 in the ribbon.
    const uint32_t base = d == emitter ? uint32_t(embEmitterGraph_base_life) : uint32_t(embRibbonGraph_base_life);
    const uint32_t variation =
        d == emitter ? uint32_t(embEmitterGraph_variation_life) : uint32_t(embRibbonGraph_variation_life);
    // Adds a second node to the default 1000 at frame 0, so the single node found after the change
    // proves the curve was cleared.
    emb__insert_graph_node(&Main(d, base), 500.0f, 2000.0f);  // a curve the change replaces

    EXPECT_FLOAT_EQ(emb_ChangeEmitterBaseLife(d, 250.0f), 250.0f);
    const emb_graph &g = Main(d, base);
    ASSERT_EQ(emb__get_graph_node_count(&g), 1u);
    EXPECT_FLOAT_EQ(emb__get_graph_node(&g, 0)->frame, 0.0f);
    EXPECT_FLOAT_EQ(emb__get_graph_node(&g, 0)->value, 250.0f);
    EXPECT_EQ(g.value_range_class, 8u);
    // The variation is still at its default 0, so the longest life equals the new base of 250.
    EXPECT_FLOAT_EQ(d->core.max_particle_life, 250.0f);

    // The return value is the refreshed longest life, not the variation that was set: 250 + 100 =
    // 350.
    EXPECT_FLOAT_EQ(emb_CollapseEmitterVariationLife(d, 100.0f), 350.0f);
    EXPECT_FLOAT_EQ(d->core.max_particle_life, 350.0f);
    // Gives the variation graph a later node so that the next call has a curve to collapse.
    // Setting 0 must drop that node too, which brings the longest life back to 250.
    emb__insert_graph_node(&Main(d, variation), 300.0f, 40.0f);
    EXPECT_FLOAT_EQ(emb_CollapseEmitterVariationLife(d, 0.0f), 250.0f);
    EXPECT_EQ(emb__get_graph_node_count(&Main(d, variation)), 1u);
    EXPECT_FLOAT_EQ(d->core.max_particle_life, 250.0f);

    // The variation is 0 again by now, so the result is the clamped base alone.
    EXPECT_FLOAT_EQ(emb_ChangeEmitterBaseLife(d, 1e9f), 100000.0f);  // class 8 bound
  }
}

TEST_F(GraphSetsTest, LifeSettersIgnoreOtherDescriptors) {
  MakeTree();
  LoadEmpty();
  FillMissing();
  // A marker value; a setter that recalculated the longest life for the effect would overwrite it.
  effect->core.max_particle_life = 7.0f;
  EXPECT_FLOAT_EQ(emb_ChangeEmitterBaseLife(effect, 250.0f), 0.0f);
  EXPECT_FLOAT_EQ(emb_CollapseEmitterVariationLife(effect, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(effect->core.max_particle_life, 7.0f);
  for (const emb_graph &g : Set(effect->core.graph_set_index)->graphs) EXPECT_EQ(emb__get_graph_node_count(&g), 1u);
  // Position 10 is "global_stretch" in an effect set and base life in an emitter set. A setter
  // that skipped the descriptor type would write 250 here, so the value must still be 1.
  EXPECT_FLOAT_EQ(emb__get_graph_first_value(&Main(effect, embEffectGraph_global_stretch)), 1.0f);
  EXPECT_FLOAT_EQ(emb_ChangeEmitterBaseLife(nullptr, 250.0f), 0.0f);
  // The right type of descriptor but no main set to write to, which gives 0 like the other
  // refusals.
  emitter->core.graph_set_index = EMB_NO_INDEX;
  EXPECT_FLOAT_EQ(emb_ChangeEmitterBaseLife(emitter, 250.0f), 0.0f);
}

}  // namespace
