// Graphs reached through a library: graph and set lookup, easing conversion
// over a descriptor tree (forces included), and the maximum particle life.
#include "library/library_internal.h"
#include "runtime/graphs/graph_support.h"
#include "runtime/library/library_fixture.h"

namespace {

using ::testing::ElementsAre;

// Checks graph lookup, easing conversion and the longest particle life against a small library
// built by hand. MakeTree lays out an effect with one child, each with its own graph set; the
// tests then give nodes to single graphs by position and call the function under test on a
// descriptor. EffectGraph and ChildGraph read the descriptors that MakeTree stores, so MakeTree
// has to run first. Positions are fixed by the kind of set: base life sits at 10 for an emitter
// but at 7 for a ribbon emitter.
class GraphLibraryTest : public WithLibrary<GraphTest> {
 protected:
  // A new graph set of `count` graphs without nodes; returns its index.
  uint32_t AddSet(uint32_t kind, uint32_t count) { return LibraryTest::AddGraphSet(library, kind, count, 0); }
  // Finds the graph by set and position, then stamps type and class on it. The position must lie
  // within the set, because the lines below the check write through the pointer.
  emb_graph *Graph(uint32_t set, uint32_t position, uint32_t type, uint32_t value_range_class) {
    emb_graph *g = emb__get_graph(library, {type, position, set});
    EXPECT_NE(g, nullptr);
    g->type = type;
    g->value_range_class = value_range_class;
    return g;
  }
  // Adding clamps to the graph's value range class and puts the first node at frame 0, so Graph
  // has to set the class before points are added.
  static void Points(emb_graph *g, std::vector<std::pair<float, float>> points) {
    for (auto [frame, value] : points) emb__add_graph_node_values(g, frame, value, 0, 0, 0, 0, 0);
  }

  // A root effect with one child of the given type, both with main graph sets.
  void MakeTree(uint32_t child_type) {
    effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    child = emb_CreateEffectDescriptor(emb_descriptor_type(child_type));
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(library->roots.push_back(effect));
    ASSERT_TRUE(effect->children.push_back(child));
    // The functions under test get a descriptor and no library, so both descriptors need this link
    // to lead to their graph sets.
    effect->library = child->library = library;
    // The child's life is multiplied by its effect's global life, which is reached through this
    // link.
    child->parent = effect;
    effect->core.graph_set_index = AddSet(embGraphSetKind_effect, 17);
    Points(EffectGraph(0, embGraphType_global_life, 0), {{0, 1}});  // the default global life
    const bool emitter = child_type == embDescriptorType_emitter;
    // Positions run from 0 to 57 for an emitter and from 0 to 40 for a ribbon emitter; the highest
    // ones used here are 54 and 22.
    child->core.graph_set_index =
        AddSet(emitter ? embGraphSetKind_emitter : embGraphSetKind_ribbon_emitter, emitter ? 58 : 41);
    // The zeroed entry gives emission type 0, for which the life factor graph plays no part.
    ASSERT_NE(library->spawn_controls.emplace_zeroed(), nullptr);
    child->core.spawn_controls_index = library->spawn_controls.size - 1;
    if (emitter) {
      ASSERT_NE(library->emitter_properties.emplace_zeroed(), nullptr);
      child->core.properties_index = library->emitter_properties.size - 1;
    }
  }
  // Asking twice for one position gives the same graph with its nodes, which is how tests reach
  // the global life that MakeTree filled.
  emb_graph *EffectGraph(uint32_t position, uint32_t type, uint32_t cls) {
    return Graph(effect->core.graph_set_index, position, type, cls);
  }
  emb_graph *ChildGraph(uint32_t position, uint32_t type, uint32_t cls) {
    return Graph(child->core.graph_set_index, position, type, cls);
  }

  // Set by MakeTree and null until then. They are fields because a function using ASSERT macros
  // has to return void.
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *child = nullptr;
};

TEST_F(GraphLibraryTest, GraphsAndSetsAreFoundByIndex) {
  const uint32_t a = AddSet(embGraphSetKind_transform, 6);
  const uint32_t b = AddSet(embGraphSetKind_effect, 17);
  EXPECT_EQ(emb__get_library_graph_set(library, b), &library->graph_sets.data[b]);
  // One past the two sets just added, so this also shows that the library started with none.
  EXPECT_EQ(emb__get_library_graph_set(library, 2), nullptr);
  EXPECT_EQ(emb__get_library_graph_set(nullptr, 0), nullptr);
  EXPECT_EQ(emb__get_graph(library, {0, 16, b}), &library->graph_sets.data[b].graphs.data[16]);
  EXPECT_EQ(emb__get_graph(library, {0, 6, a}), nullptr);  // the transform set holds 6
  EXPECT_EQ(emb__get_graph(library, {0, 0, EMB_NO_INDEX}), nullptr);
}

TEST_F(GraphLibraryTest, TreeConversionCoversMainSetsAndForces) {
  MakeTree(embDescriptorType_emitter);
  emb_graph *width = ChildGraph(42, embGraphType_overtime_width, 26);
  // Conversion should leave the end values 1 and 4, move the last node from 0.9 to 1, and drop the
  // nodes between.
  Points(width, {{0, 1}, {0.3f, 2}, {0.6f, 3}, {0.9f, 4}});
  emb_graph *life = ChildGraph(10, embGraphType_base_life, 8);
  Points(life, {{0, 1000}, {500, 2000}});
  // Cleared so that the flag found later can only come from the conversion.
  life->flags = 0;

  emb_emitter_properties &properties = library->emitter_properties.data[child->core.properties_index];
  // Three force sets get filled below, but only the first two count.
  properties.force_count = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    properties.forces[i].graph_set = AddSet(embGraphSetKind_force, 1);
    Points(Graph(properties.forces[i].graph_set, 0, embGraphType_force_wave, 21), {{0, 1}});
  }
  properties.forces[2].graph_set = AddSet(embGraphSetKind_force, 1);  // beyond the force count
  emb_graph *unused = Graph(properties.forces[2].graph_set, 0, embGraphType_force_wave, 21);
  Points(unused, {{0, 1}});

  emb_graph *global = EffectGraph(0, embGraphType_global_life, 0);

  // Without recurse only the effect's own sets are converted.
  emb__update_graphs_easing(effect, false);
  // The global life has a single node and is flagged all the same, so the flag does not tell the
  // number of nodes.
  EXPECT_EQ(global->flags & embGraphFlag_multi_node, uint32_t(embGraphFlag_multi_node));
  EXPECT_EQ(width->nodes.size, 4u);

  emb__update_graphs_easing(effect, true);
  EXPECT_THAT(Frames(width), ElementsAre(0.0f, 1.0f));
  EXPECT_THAT(Values(width), ElementsAre(1.0f, 4.0f));
  // Compares the whole word: no other flag may appear. Being no easing graph, it also keeps both
  // its nodes.
  EXPECT_EQ(life->flags, uint32_t(embGraphFlag_multi_node));
  EXPECT_EQ(life->nodes.size, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    emb_graph *wave = emb__get_graph(library, {embGraphType_force_wave, 0, properties.forces[i].graph_set});
    // A force graph with one node gains a second one and becomes constant.
    EXPECT_EQ(wave->nodes.size, 2u) << i;
    EXPECT_EQ(wave->easing_type, uint32_t(embEasingType_constant)) << i;
  }
  EXPECT_EQ(unused->nodes.size, 1u);
}

TEST_F(GraphLibraryTest, FoldersAreWalkedIntoButNotConverted) {
  emb_effect_descriptor *folder = emb_CreateEffectDescriptor(embDescriptorType_folder);
  ASSERT_NE(folder, nullptr);
  MakeTree(embDescriptorType_ribbon_emitter);
  library->roots.data[0] = folder;  // the folder holds the effect
  ASSERT_TRUE(folder->children.push_back(effect));
  folder->library = library;
  emb_graph *width = ChildGraph(22, embGraphType_overtime_width, 26);
  Points(width, {{0, 1}, {0.5f, 2}, {0.7f, 3}});
  emb__update_graphs_easing(folder, false);
  // The graph belongs to the ribbon emitter, two levels below the folder. It is converted although
  // recurse is false, so a folder passes the walk on through its effects to their children.
  EXPECT_EQ(width->nodes.size, 2u);
}

TEST_F(GraphLibraryTest, MaxLifeOfConstantGraphsTimesTheGlobalLife) {
  MakeTree(embDescriptorType_emitter);
  Points(ChildGraph(10, embGraphType_base_life, 8), {{0, 1000}});
  Points(ChildGraph(19, embGraphType_variation_life, 8), {{0, 250}});
  emb_graph *global = EffectGraph(0, embGraphType_global_life, 0);
  // MakeTree already put a node at frame 0; without this the graph would start with two.
  emb__remove_graph_nodes(global);
  // (1000 + 250) * 2 = 2500, although the factor 2 is not reached until frame 3000.
  Points(global, {{0, 1}, {3000, 2}});
  // Single nodes at frame 0: first values, times the global life's greatest node.
  EXPECT_FLOAT_EQ(emb__get_max_particle_life(child), 2500);

  // Without a parent there is no global life to apply, which leaves 1000 + 250.
  child->parent = nullptr;
  EXPECT_FLOAT_EQ(emb__get_max_particle_life(child), 1250);
}

TEST_F(GraphLibraryTest, MaxLifeScansTheLifeGraphsFrameByFrame) {
  MakeTree(embDescriptorType_emitter);
  Points(ChildGraph(10, embGraphType_base_life, 8), {{0, 1000}, {400, 3000}, {800, 500}});
  Points(ChildGraph(19, embGraphType_variation_life, 8), {{0, 100}, {100, 0}});
  emb_graph *global = EffectGraph(0, embGraphType_global_life, 0);
  emb__remove_graph_nodes(global);
  Points(global, {{0, 1}, {400, 0.5f}, {1000, 1}});

  double expected = 0;
  const emb_graph *base = emb__get_graph(library, {0, 10, child->core.graph_set_index});
  const emb_graph *variation = emb__get_graph(library, {0, 19, child->core.graph_set_index});
  // Steps one frame at a time and stops before 800, the last node of the longer life graph.
  for (int t = 0; t < 800; ++t)
    expected = std::max(expected, double((emb__get_graph_value_bezier(base, float(t)) +
                                          emb__get_graph_value_bezier(variation, float(t))) *
                                         emb__get_graph_value_bezier(global, float(t))));
  const float life = emb__get_max_particle_life(child);
  EXPECT_FLOAT_EQ(life, float(expected));
  // Frame 0 alone gives (1000 + 100) * 1 = 1100.
  EXPECT_GT(life, 1000.0f);
  EXPECT_LT(life, 3000.0f);  // the global life halves the base's peak
}

TEST_F(GraphLibraryTest, MaxLifeOfEmittersSpawningFromOthersUsesTheLifeFactor) {
  MakeTree(embDescriptorType_emitter);
  Points(ChildGraph(10, embGraphType_base_life, 8), {{0, 1000}});
  emb_graph *factor = ChildGraph(54, embGraphType_factor_life, 26);
  factor->easing_type = embEasingType_linear;
  Points(factor, {{0, 1}, {1, 3}});
  // Types 7 and 8 multiply by the factor's end value, 1000 * 3. Ending on type 1 shows that the
  // factor drops out again.
  for (uint32_t emission : {0u, 7u, 8u, 1u}) {
    SCOPED_TRACE(emission);
    library->spawn_controls.data[child->core.spawn_controls_index].emission_type = emission;
    EXPECT_FLOAT_EQ(emb__get_max_particle_life(child), emission == 7 || emission == 8 ? 3000 : 1000);
  }
}

TEST_F(GraphLibraryTest, MaxLifeOfRibbonEmittersUsesTheirPositions) {
  MakeTree(embDescriptorType_ribbon_emitter);
  // Read at an emitter's positions, the 40 at position 10 would be taken for the base life.
  Points(ChildGraph(7, embGraphType_base_life, 8), {{0, 600}});
  Points(ChildGraph(10, embGraphType_variation_life, 8), {{0, 40}});
  EXPECT_FLOAT_EQ(emb__get_max_particle_life(child), 640);
  // An effect has no particle life of its own, even with a child that has one.
  EXPECT_EQ(emb__get_max_particle_life(effect), 0.0f);
  // An empty global life (before defaults are given) makes the life 0.
  emb__remove_graph_nodes(EffectGraph(0, embGraphType_global_life, 0));
  EXPECT_EQ(emb__get_max_particle_life(child), 0.0f);
}

}  // namespace
