// Library queries: classes of graph types, graph and node access, descriptor
// predicates, the renderer's library getters, half floats (against the F16C
// instructions), colour packing, Euler quaternions, GPU usage totals and the
// deferred release of pooled banks.
#include "runtime/library/library_fixture.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>
#include <random>
#include <set>

#include "library/queries_internal.h"
#include "support/invariant_guard.h"

namespace {

// ---------------------------------------------------------------------------
// Classes of graph types, written out from their type lists.

struct ClassCase {
  const char *name;
  // Plain function pointers suffice because the lambdas below capture nothing. The lambdas also
  // pick the integer form of each predicate, which has a second form that takes a graph pointer.
  bool (*test)(uint32_t);
  std::set<uint32_t> members;  // types 0..101 in the class
  bool above_101;  // whether types past 101 are in it
};

// Both ends are included, so Range(17, 19) gives 17, 18 and 19. The set passed as more is taken by
// value, so it can be extended and returned without touching the caller's copy.
std::set<uint32_t> Range(uint32_t first, uint32_t last, std::set<uint32_t> more = {}) {
  for (uint32_t t = first; t <= last; ++t) more.insert(t);
  return more;
}

// The parts may overlap, because a set keeps a type listed twice only once.
std::set<uint32_t> Join(std::initializer_list<std::set<uint32_t>> parts) {
  std::set<uint32_t> all;
  for (const auto &p : parts) all.insert(p.begin(), p.end());
  return all;
}

// The classes are not disjoint. Type 86, for example, is listed under angle, scalar, lookup and
// overlength, so a type added to the runtime may need an entry in several of these lists.
std::vector<ClassCase> ClassCases() {
  const auto angle = Join({Range(17, 19), {25, 26}, Range(33, 35), Range(43, 45), {70, 86}, Range(94, 96)});
  const auto rotation = Join({Range(17, 19), {25, 26}, Range(33, 35), Range(43, 45), Range(94, 96)});
  const auto scalar = Join({Range(20, 24), Range(27, 32), Range(36, 42), {46, 47}, Range(81, 93), Range(97, 101)});
  // Type 53 lies inside the numeric span 48 to 80 but is not an overtime type. The overtime value
  // class further down does keep it, through Range(48, 70).
  auto overtime = Range(48, 80);
  overtime.erase(53);
  // Copied after 53 has been erased, so the curve class lacks both 53 and 70.
  auto curve = overtime;
  curve.erase(70);
  // The overtime row is the one class that holds types past 101, so its predicate cannot be a
  // simple check between two bounds.
  return {
      {"global", [](uint32_t t) { return emb__is_global_graph(t); }, Range(0, 16), false},
      {"angle", [](uint32_t t) { return emb__is_angle_graph(t); }, angle, false},
      {"rotation", [](uint32_t t) { return emb__is_rotation_graph(t); }, rotation, false},
      {"direction", [](uint32_t t) { return emb__is_direction_graph(t); }, {70}, false},
      {"scalar", [](uint32_t t) { return emb__is_scalar_graph(t); }, scalar, false},
      {"overtime", [](uint32_t t) { return emb__is_overtime_graph(t); }, overtime, true},
      {"overtime value", [](uint32_t t) { return emb__is_overtime_value_graph(t); },
       Join({Range(48, 70), Range(72, 80)}), false},
      {"overtime curve", [](uint32_t t) { return emb__is_overtime_curve_graph(t); }, curve, false},
      {"overtime motion", [](uint32_t t) { return emb__is_overtime_motion_graph(t); }, {59, 63, 68, 71, 72}, false},
      {"lookup", [](uint32_t t) { return emb__is_lookup_graph(t); }, Range(55, 93), false},
      {"overlength", [](uint32_t t) { return emb__is_overlength_graph(t); }, Range(81, 89), false},
      {"factor", [](uint32_t t) { return emb__is_factor_graph(t); }, Range(90, 93), false},
      {"transform", [](uint32_t t) { return emb__is_transform_graph(t); }, Range(94, 99), false},
  };
}

// Walks each class over the full list of types in both directions: a listed type must be accepted
// and an unlisted one refused.
TEST(GraphTypeClasses, EveryTypeIsClassedAsListed) {
  for (const ClassCase &c : ClassCases()) {
    for (uint32_t type = 0; type <= 101; ++type)
      EXPECT_EQ(c.test(type), c.members.count(type) == 1) << c.name << " class, type " << type;
    // 102 is the first type past the list. The two large values would expose a predicate that
    // compares as signed numbers or lets a subtraction wrap round.
    for (uint32_t type : {102u, 150u, 0x7FFFFFFFu, 0xFFFFFFFFu})
      EXPECT_EQ(c.test(type), c.above_101) << c.name << " class, type " << type;
  }
}

// Ties enumerator names to the numeric lists above. Renumbering the enum could leave the table
// test passing while these checks fail.
TEST(GraphTypeClasses, NamedEdges) {
  EXPECT_FALSE(emb__is_overtime_graph(embGraphType_overtime_velocity_adjuster));
  EXPECT_TRUE(emb__is_overtime_graph(102u));
  EXPECT_TRUE(emb__is_scalar_graph(embGraphType_none));
  EXPECT_TRUE(emb__is_angle_graph(embGraphType_overtime_direction));
  EXPECT_FALSE(emb__is_rotation_graph(embGraphType_overtime_direction));
  EXPECT_FALSE(emb__is_rotation_graph(embGraphType_overlength_fixed_angle));
  static_assert(emb__is_global_graph(embGraphType_global_life), "usable in constant expressions");
}

// The pointer form must read the graph's type and answer as the integer form does. The overtime
// direction type is a value type but not a curve type, which matches the erased 70 in the lists.
TEST(GraphTypeClasses, GraphFormTestsTheGraphsType) {
  emb_graph graph = {};
  graph.type = embGraphType_overtime_direction;
  EXPECT_TRUE(emb__is_direction_graph(&graph));
  EXPECT_TRUE(emb__is_overtime_value_graph(&graph));
  EXPECT_FALSE(emb__is_overtime_curve_graph(&graph));
  graph.type = embGraphType_transform_translate_y;
  EXPECT_TRUE(emb__is_transform_graph(&graph));
  EXPECT_TRUE(emb__is_scalar_graph(&graph));
  const emb_graph *none = nullptr;
  // Type 0 belongs to the global class, so a null graph treated as type 0 would wrongly pass here.
  EXPECT_FALSE(emb__is_global_graph(none));
  // Types past 101 count as overtime, so a null graph mapped to some out-of-range type would
  // wrongly pass here.
  EXPECT_FALSE(emb__is_overtime_graph(none));
}

// ---------------------------------------------------------------------------
// Nodes

class GraphNodeQueries : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    emb__init_graph(&graph, emb_graph_node_bucket_size);
    graph.value_range_class = 0;  // frames 0 to 20000, values 0 to 20
    graph.type = embGraphType_global_amount;
  }
  // The nodes are given back before the base class tears down, since the fixture checks for leaks.
  void TearDown() override {
    emb__free_graph(&graph);
    LibraryTest::TearDown();
  }

  // Both handles are placed on the node itself and no flags are set. A failed ASSERT leaves only
  // this helper, not the test that called it, so the test goes on with fewer nodes.
  void Append(std::initializer_list<std::pair<float, float>> nodes) {
    for (auto [frame, value] : nodes)
      ASSERT_NE(emb__append_graph_node(&graph, frame, value, frame, value, frame, value, 0), nullptr);
  }
  // Keeps the storage order rather than sorting by frame, so that tests can see the order in which
  // the graph really holds its nodes.
  std::vector<float> Frames() {
    std::vector<float> out;
    for (uint32_t i = 0; i < graph.nodes.size; ++i) out.push_back(graph.nodes[i].frame);
    return out;
  }
  std::vector<float> Values() {
    std::vector<float> out;
    for (uint32_t i = 0; i < graph.nodes.size; ++i) out.push_back(graph.nodes[i].value);
    return out;
  }

  emb_graph graph = {};
};

TEST_F(GraphNodeQueries, AppendPinsTheFirstNodeAndNumbersInOrderWithoutSorting) {
  // Starting the ids at 7 keeps them apart from the indexes: the three nodes get ids 7, 8 and 9
  // with indexes 0, 1 and 2, and the counter ends at 10.
  graph.next_node_id = 7;
  // Frame 500 is asked for, but the first node of a graph is put at frame 0. Its value of 2 and
  // its handles are stored as given.
  emb_graph_node *first = emb__append_graph_node(&graph, 500.0f, 2.0f, 1.0f, 2.0f, 3.0f, 4.0f, embGraphNodeFlag_curve);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame, 0.0f);
  EXPECT_EQ(first->value, 2.0f);
  EXPECT_EQ(first->left_x, 1.0f);
  EXPECT_EQ(first->right_y, 4.0f);
  EXPECT_EQ(first->flags, embGraphNodeFlag_curve);
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(first->id, 7u);

  // A later node keeps its frame even when it lies before the last one, and
  // is clamped to the value range.
  emb_graph_node *second = emb__append_graph_node(&graph, 900.0f, 30.0f, 0, 0, 0, 0, 0);
  // Value -1 is raised to 0, as 30 was lowered to 20 for the node before. Frame 400 stays behind
  // frame 900 because appending does not sort.
  emb_graph_node *third = emb__append_graph_node(&graph, 400.0f, -1.0f, 0, 0, 0, 0, 0);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second->value, 20.0f);
  EXPECT_EQ(third->value, 0.0f);
  EXPECT_EQ(Frames(), (std::vector<float>{0.0f, 900.0f, 400.0f}));
  EXPECT_EQ(third->index, 2u);
  EXPECT_EQ(third->id, 9u);
  EXPECT_EQ(graph.next_node_id, 10);
  EXPECT_EQ(third, &graph.nodes[2]);  // the stored node
}

TEST_F(GraphNodeQueries, AppendFailsCleanlyWhenStorageRunsOut) {
  // The first bucket has to exist before the pools run dry. The seven appends that follow then
  // fill it without asking for storage.
  Append({{0, 1}});
  ExhaustPools();
  // The first bucket of 8 still has room; the ninth node needs a new bucket.
  for (int i = 1; i < 8; ++i) ASSERT_NE(emb__append_graph_node(&graph, float(i), 1, 0, 0, 0, 0, 0), nullptr);
  // Noted before the append that fails, to show that a failure uses up no id and leaves the node
  // count at 8.
  const int32_t next = graph.next_node_id;
  EXPECT_EQ(emb__append_graph_node(&graph, 8.0f, 1.0f, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(graph.nodes.size, 8u);
  EXPECT_EQ(graph.next_node_id, next);
  ReleasePools();
}

// Lookups give pointers into the graph's own storage, not copies, so a write through the result
// changes the graph.
TEST_F(GraphNodeQueries, FirstValueAndExactFind) {
  EXPECT_EQ(emb__graph_first_node_value(&graph), nullptr);
  EXPECT_EQ(emb__graph_first_node_value(nullptr), nullptr);
  Append({{0, 3}, {100, 5}, {200, 5}});
  float *first = emb__graph_first_node_value(&graph);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, 3.0f);
  *first = 4.0f;
  EXPECT_EQ(graph.nodes[0].value, 4.0f);

  EXPECT_EQ(emb__find_graph_node(&graph, 100.0f, 5.0f), &graph.nodes[1]);
  EXPECT_EQ(emb__find_graph_node(&graph, 200.0f, 5.0f), &graph.nodes[2]);
  EXPECT_EQ(emb__find_graph_node(&graph, 100.0f, 5.0001f), nullptr);  // exact only
  // The same two numbers in the wrong order match nothing: the frame comes first, then the value.
  EXPECT_EQ(emb__find_graph_node(&graph, 5.0f, 100.0f), nullptr);
}

// Removal closes the gap, so pointers and indexes to later nodes refer to different nodes
// afterwards. The node at index 1 is frame 100 before the call and frame 200 after it.
TEST_F(GraphNodeQueries, DeleteMovesLaterNodesDownAndRenumbers) {
  Append({{0, 1}, {100, 2}, {200, 3}, {300, 4}});
  emb__delete_graph_node(&graph, &graph.nodes[1]);
  EXPECT_EQ(Frames(), (std::vector<float>{0, 200, 300}));
  EXPECT_EQ(Values(), (std::vector<float>{1, 3, 4}));
  for (uint32_t i = 0; i < graph.nodes.size; ++i) EXPECT_EQ(graph.nodes[i].index, i);
  // Automatic handles follow the new neighbours: node 1's left handle lies a
  // third of the way back to node 0.
  EXPECT_NEAR(graph.nodes[1].left_x, 200.0f - 200.0f / 3.0f, 1e-3f);

  // The first node is not pinned back to frame 0 here.
  emb__delete_graph_node(&graph, &graph.nodes[0]);
  EXPECT_EQ(Frames(), (std::vector<float>{200, 300}));

  // A node of another graph, or null, changes nothing.
  emb_graph_node stranger = graph.nodes[0];
  // The stranger has the same contents as node 0 but another address, so this shows that a node is
  // recognised by where it is stored and not by its values.
  emb__delete_graph_node(&graph, &stranger);
  emb__delete_graph_node(&graph, nullptr);
  EXPECT_EQ(graph.nodes.size, 2u);
}

TEST_F(GraphNodeQueries, ReverseSwapsValuesOnly) {
  struct Case {
    std::vector<float> values, reversed;
  };
  // Covers an odd count, where the middle value stays put, an even count, a single node and an
  // empty graph.
  for (const Case &c : std::vector<Case>{{{1, 2, 3}, {3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}}, {{7}, {7}}, {{}, {}}}) {
    // The graph is shared by all the cases, so each one starts by emptying it.
    emb__remove_graph_nodes(&graph);
    for (size_t i = 0; i < c.values.size(); ++i)
      ASSERT_NE(emb__append_graph_node(&graph, 10.0f * float(i), c.values[i], 1.0f + float(i), 2.0f, 3.0f, 4.0f, 0),
                nullptr);
    const std::vector<float> frames = Frames();
    emb__reverse_graph_values(&graph);
    EXPECT_EQ(Values(), c.reversed);
    EXPECT_EQ(Frames(), frames);
    // Each node was given its own left handle, 1, 2, 3 and so on, so a reversal that moved whole
    // nodes instead of values would show here.
    for (uint32_t i = 0; i < graph.nodes.size; ++i) EXPECT_EQ(graph.nodes[i].left_x, 1.0f + float(i));
  }
}

// The curve test answers exactly 0 or 1 and looks at the curve flag alone. The similarly named
// curved flag does not count.
TEST_F(GraphNodeQueries, CurveNodeFlagAndArrayFree) {
  emb_graph_node node = {};
  EXPECT_EQ(emb__is_curve_node(&node), 0u);
  node.flags = embGraphNodeFlag_curved;
  EXPECT_EQ(emb__is_curve_node(&node), 0u);
  node.flags |= embGraphNodeFlag_curve;
  EXPECT_EQ(emb__is_curve_node(&node), 1u);

  emb_vector<emb_graph> graphs = {};
  ASSERT_TRUE(graphs.resize(3));
  for (emb_graph &g : graphs) {
    emb__init_graph(&g, emb_graph_node_bucket_size);
    // Ten nodes do not fit in one bucket of 8, so each graph owns two buckets and the free has to
    // return both.
    for (int i = 0; i < 10; ++i) ASSERT_NE(emb__append_graph_node(&g, float(i), 1, 0, 0, 0, 0, 0), nullptr);
  }
  // Empties each graph but leaves the vector with its three elements. The vector's own storage is
  // released separately below.
  emb__free_graph_array(&graphs);
  for (const emb_graph &g : graphs) EXPECT_EQ(g.nodes.size, 0u);
  EXPECT_EQ(graphs.size, 3u);
  graphs.free();  // the fixture's leak check proves the nodes went
}

// The reference: the extremes of the cubic over a dense sampling of [0, 1].
void SampledExtremes(double a, double b, double c, double d, double *lo, double *hi) {
  *lo = std::min(a, d);
  *hi = std::max(a, d);
  // The ends at t = 0 and t = 1 are already covered by a and d, so the sampling runs over the 3999
  // points between them.
  for (int i = 1; i < 4000; ++i) {
    const double t = i / 4000.0, u = 1 - t;
    const double v = a * u * u * u + 3 * b * u * u * t + 3 * c * u * t * t + d * t * t * t;
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
  }
}

// The end values alone do not settle the answer: the cubic can leave the range between them, so
// its turning points matter as well.
TEST_F(GraphNodeQueries, BezierRangeTest) {
  graph.value_range_class = 35;  // values 0 to 1
  // Handles of 4/3 over a flat zero segment peak exactly at 1.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 0.0f, 4.0f / 3.0f, 4.0f / 3.0f, 0.0f));
  // With handles 2 and 4/3 the middle of the segment is 3/8 x (2 + 4/3) = 1.25, which is over the
  // limit of 1.
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, 2.0f, 4.0f / 3.0f, 0.0f));
  // A straight line (derivative without a square term) and a constant.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f));
  // A constant segment has a derivative of zero throughout, so there is no turning point to solve
  // for, and the answer must come from the end values.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 0.5f, 0.5f, 0.5f, 0.5f));
  // The end values themselves count, within the 0.0001 tolerance.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 1.00005f, 1.0f, 1.0f, 1.0f));
  // The limit with tolerance is 1.0001. The value 1.00005 above passes it and 1.001 does not.
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 1.001f, 1.0f, 1.0f, 1.0f));
  // A dip below 0 between ends inside the range.
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, -0.5f, -0.5f, 0.0f));
  // Comparisons with NaN are false, so a check that only looks for values outside the range would
  // accept it. NaN must be refused both in a handle and in an end value.
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, NAN, 0.5f, 0.0f));
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, 0.5f, 0.5f, NAN));
  EXPECT_FALSE(emb__is_bezier_in_range(nullptr, 0.0f, 0.0f, 0.0f, 0.0f));

  graph.value_range_class = 3;  // -1080 to 1080
  // Two equal handles h over zero ends reach 3/4 of h at t = 1/2, so 1400 gives 1050 and 2000
  // gives 1500.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 0.0f, 1400.0f, 1400.0f, 0.0f));  // peaks at 1050
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, 2000.0f, 2000.0f, 0.0f));  // peaks at 1500
  // One handle h beside three zeros reaches 4/9 of h at t = 1/3, so -2000 gives -888.9 and -3000
  // gives -1333.3.
  EXPECT_TRUE(emb__is_bezier_in_range(&graph, 0.0f, -2000.0f, 0.0f, 0.0f));  // dips to -888.9
  EXPECT_FALSE(emb__is_bezier_in_range(&graph, 0.0f, -3000.0f, 0.0f, 0.0f));  // dips to -1333.3

  // Random segments of class 35 against the sampled extremes, away from the
  // tolerance boundary.
  graph.value_range_class = 35;
  // The seed is fixed so that a failing segment turns up again on the next run.
  std::mt19937 rng(1234);
  // Ends stray only a little outside 0 to 1 while handles go much further. Many segments therefore
  // have good ends and fail only because of a turning point in between.
  std::uniform_real_distribution<float> end(-0.2f, 1.2f), handle(-1.5f, 2.5f);
  int checked = 0;
  for (int i = 0; i < 1500; ++i) {
    const float a = end(rng), b = handle(rng), c = handle(rng), d = end(rng);
    double lo, hi;
    SampledExtremes(a, b, c, d, &lo, &hi);
    // Distance from the nearer limit, tolerance included. The sampled extremes can miss the true
    // ones by roughly 3e-7 for these ranges, so segments within 1e-3 of a limit are skipped rather
    // than judged by an inexact reference.
    const double margin = std::min(std::fabs(lo + 0.0001), std::fabs(hi - 1.0001));
    if (margin < 1e-3) continue;
    const bool expected = lo >= -0.0001 && hi <= 1.0001;
    EXPECT_EQ(emb__is_bezier_in_range(&graph, a, b, c, d), expected) << a << " " << b << " " << c << " " << d;
    ++checked;
  }
  // Makes sure the skipping above has not emptied the test: over 1000 of the 1500 segments must
  // really have been compared.
  EXPECT_GT(checked, 1000);
}

// ---------------------------------------------------------------------------
// Graphs of descriptors, forces by key

class DescriptorGraphQueries : public WithLibrary<LibraryTest> {
 protected:
  void SetUp() override {
    WithLibrary::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would go on to use a library that was not set up.
    if (HasFatalFailure()) return;
    effect = AddFullEffect(library, "Fire");
    emitter = AddFullEmitter(effect, "Smoke", 2);
    ribbon = AddFullRibbon(effect, "Trail");
  }
  // Follows the indexes by hand, from the emitter's properties record to the force slot, to its
  // graph set, to the first graph in that set. None of the steps is checked, so use it only for
  // slots the emitter has.
  emb_graph *ForceGraph(uint32_t slot) {
    const emb_emitter_properties &p = library->emitter_properties[emitter->core.properties_index];
    return &library->graph_sets[p.forces[slot].graph_set].graphs[0];
  }
  // Wraps plain text in the string type that the lookup takes.
  emb_graph *ByKey(emb_effect_descriptor *d, const char *text) {
    emb_str256 key;
    key.Set(text);
    return emb__get_force_graph_by_key(d, &key);
  }

  emb_effect_descriptor *effect = nullptr, *emitter = nullptr, *ribbon = nullptr;
};

// Positions count from the start of a set and are not graph types. The main set holds 58 graphs,
// so 57 is the last valid position, and the transform set holds 6, so 5 is the last there.
TEST_F(DescriptorGraphQueries, MainAndTransformSetPositions) {
  emb_graph_set &main = library->graph_sets[emitter->core.graph_set_index];
  emb_graph_set &transform = library->graph_sets[emitter->core.transform_graph_set_index];
  EXPECT_EQ(emb__get_effect_graph(emitter, 0), &main.graphs[0]);
  EXPECT_EQ(emb__get_effect_graph(emitter, 57), &main.graphs[57]);
  EXPECT_EQ(emb__get_effect_graph(emitter, 58), nullptr);
  EXPECT_EQ(emb__get_effect_transform_graph(emitter, 5), &transform.graphs[5]);
  EXPECT_EQ(emb__get_effect_transform_graph(emitter, 6), nullptr);
  EXPECT_EQ(emb__get_effect_transform_graph(ribbon, 0), nullptr);  // the ribbon has no transform set
  EXPECT_EQ(emb__get_effect_graph(nullptr, 0), nullptr);

  // This emitter belongs to no library, so there are no graph sets in which its index could be
  // looked up. The test owns the descriptor and frees it itself.
  emb_effect_descriptor *detached = emb_CreateEffectDescriptor(embDescriptorType_emitter);
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(emb__get_effect_graph(detached, 0), nullptr);
  emb__free_effect_descriptor(detached);

  // The graph type decides which set index is returned. Property and factor types lead to the main
  // set, while transform and force types lead to the transform set.
  EXPECT_EQ(emb__get_effect_graph_set_index(emitter, embGraphType_property_emission_pitch),
            emitter->core.graph_set_index);
  EXPECT_EQ(emb__get_effect_graph_set_index(emitter, embGraphType_factor_intensity), emitter->core.graph_set_index);
  EXPECT_EQ(emb__get_effect_graph_set_index(emitter, embGraphType_transform_roll),
            emitter->core.transform_graph_set_index);
  EXPECT_EQ(emb__get_effect_graph_set_index(emitter, embGraphType_force_wave), emitter->core.transform_graph_set_index);
  // Null gives the no-index marker rather than 0, because 0 could be a real set.
  EXPECT_EQ(emb__get_effect_graph_set_index(nullptr, 0u), EMB_NO_INDEX);
}

// A key is a graph name, an underscore and a slot number. The split is at the last underscore,
// since the names contain underscores themselves.
TEST_F(DescriptorGraphQueries, ForceGraphByKey) {
  EXPECT_EQ(ByKey(emitter, "force_wave_0"), ForceGraph(0));
  EXPECT_EQ(ByKey(emitter, "force_wave_1"), ForceGraph(1));
  EXPECT_EQ(ByKey(emitter, "force_wave_01"), ForceGraph(1));  // the number is decimal
  // Each entry breaks one rule of the key format. The huge slot has twenty digits, more than 64
  // bits can hold, so it must be refused instead of wrapping round to some small slot that exists.
  const struct {
    const char *key;
    const char *why;
  } refused[] = {
      {"force_wave_2", "slot not below the force count"},
      {"force_wave_99999999999999999999", "huge slot"},
      {"force_wave_", "ends in '_'"},
      {"_0", "starts with '_'"},
      {"force_wave", "letters after the last '_'"},
      {"force_wave_1a", "a letter after the digits"},
      {"force_wave_-1", "a sign"},
      {"nosuch_graph_0", "name not a graph"},
      {"forcewave0", "no '_'"},
      {"", "empty"},
  };
  for (const auto &r : refused) EXPECT_EQ(ByKey(emitter, r.key), nullptr) << r.key << ": " << r.why;

  // Other kinds of descriptor, and emitters without usable records.
  EXPECT_EQ(ByKey(ribbon, "force_wave_0"), nullptr);
  EXPECT_EQ(ByKey(effect, "force_wave_0"), nullptr);
  EXPECT_EQ(emb__get_force_graph_by_key(emitter, nullptr), nullptr);
  // A reference into the library's own record, so the edits below damage the live data and must be
  // undone.
  emb_emitter_properties &p = library->emitter_properties[emitter->core.properties_index];
  const uint32_t set = p.forces[1].graph_set;
  // Two different bad set indexes are tried: the no-index marker, and 9999, which is a plain
  // number past the end of the array.
  p.forces[1].graph_set = EMB_NO_INDEX;
  EXPECT_EQ(ByKey(emitter, "force_wave_1"), nullptr);
  p.forces[1].graph_set = 9999;
  EXPECT_EQ(ByKey(emitter, "force_wave_1"), nullptr);
  p.forces[1].graph_set = set;
  // A name whose position lies past the force set's single graph.
  EXPECT_EQ(ByKey(emitter, "transform_yaw_0"), nullptr);

  // Saved and put back, so that the emitter reaches teardown with the index it was built with.
  const uint32_t properties = emitter->core.properties_index;
  emitter->core.properties_index = EMB_NO_INDEX;
  EXPECT_EQ(ByKey(emitter, "force_wave_0"), nullptr);
  emitter->core.properties_index = properties;
}

// ---------------------------------------------------------------------------
// Descriptors

class DescriptorQueries : public DescriptorGraphQueries {};

TEST_F(DescriptorQueries, CountsAndKinds) {
  emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sparks");
  AddChild(sub, embDescriptorType_emitter, "Spark");
  emb_effect_descriptor *folder = AddRoot(library, embDescriptorType_folder, "Folder");
  // An effect inside a folder is still a root effect, whereas one inside another effect is not.
  emb_effect_descriptor *inside = AddChild(folder, embDescriptorType_effect, "Inside");

  EXPECT_EQ(emb__count_descriptors(effect), 5u);  // Fire, Smoke, Trail, Sparks, Spark
  // The count includes the descriptor it starts from, so Sparks with its single emitter gives 2.
  EXPECT_EQ(emb__count_descriptors(sub), 2u);
  EXPECT_EQ(emb__count_descriptors(emitter), 1u);
  // The second argument is a running total to add to: 10 plus the 5 descriptors gives 15.
  EXPECT_EQ(emb__count_descriptors(effect, 10), 15u);
  EXPECT_EQ(emb__count_descriptors(nullptr), 0u);

  EXPECT_TRUE(emb__is_root_effect(effect));
  EXPECT_TRUE(emb__is_root_effect(inside));
  EXPECT_FALSE(emb__is_root_effect(sub));
  EXPECT_FALSE(emb__is_root_effect(folder));
  EXPECT_FALSE(emb__is_root_effect(emitter));
  EXPECT_FALSE(emb__is_root_effect(nullptr));

  EXPECT_TRUE(emb__is_emitter(emitter));
  // Ribbons count as emitters here.
  EXPECT_TRUE(emb__is_emitter(ribbon));
  EXPECT_FALSE(emb__is_emitter(effect));
  EXPECT_FALSE(emb__is_emitter(folder));
  EXPECT_FALSE(emb__is_emitter(nullptr));

  EXPECT_FALSE(emb__is_hidden(sub));
  sub->property_flags |= embPropertyFlag_hidden;
  EXPECT_TRUE(emb__is_hidden(sub));
  EXPECT_FALSE(emb__is_hidden(nullptr));
}

TEST_F(DescriptorQueries, SubtreeImageUse) {
  // The hash is on the ribbon only, so the effect and the ribbon itself report it while the Smoke
  // emitter beside it does not.
  library->spawn_controls[ribbon->core.spawn_controls_index].image_hash = 0x1234;
  library->spawn_controls[effect->core.spawn_controls_index].image_hash = 0x5678;  // not an emitter
  EXPECT_TRUE(emb__subtree_uses_image(effect, 0x1234));
  EXPECT_TRUE(emb__subtree_uses_image(ribbon, 0x1234));
  EXPECT_FALSE(emb__subtree_uses_image(emitter, 0x1234));
  EXPECT_FALSE(emb__subtree_uses_image(effect, 0x5678));
  EXPECT_TRUE(emb__subtree_uses_image(emitter, 0));  // a record without an image
  // Null gives false even for hash 0, which a record without an image does match.
  EXPECT_FALSE(emb__subtree_uses_image(nullptr, 0));

  // A nested sub-effect's emitter counts for the root.
  emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sub");
  emb_effect_descriptor *deep = AddChild(sub, embDescriptorType_emitter, "Deep");
  // The new child gets its own spawn controls here. Its record is then reached by index, which
  // stays valid even if adding a record moves the array.
  deep->core.spawn_controls_index = AddSpawnControls(library);
  library->spawn_controls[deep->core.spawn_controls_index].image_hash = 0x9999;
  EXPECT_TRUE(emb__subtree_uses_image(effect, 0x9999));
  // An emitter without spawn controls uses no image.
  deep->core.spawn_controls_index = EMB_NO_INDEX;
  EXPECT_FALSE(emb__subtree_uses_image(effect, 0x9999));
}

// For types 0 to 4, 9 and 10 the mode is 0, or 2 when the source flag is set. Other types give 1
// whatever the flag says, including a value that is no known type.
TEST_F(DescriptorQueries, GpuSpawnModeByEmissionType) {
  // The reference stays good for the whole test because no spawn controls are added while it is in
  // use.
  emb_spawn_controls &controls = library->spawn_controls[emitter->core.spawn_controls_index];
  const uint32_t on_gpu_types[] = {0, 1, 2, 3, 4, 9, 10};
  const uint32_t cpu_types[] = {5, 6, 7, 8, 11, 12, 0xFFFFFFFF};
  for (bool source : {false, true}) {
    if (source)
      emitter->property_flags |= embPropertyFlag_spawn_location_source;
    else
      emitter->property_flags &= ~embPropertyFlag_spawn_location_source;
    for (uint32_t type : on_gpu_types) {
      controls.emission_type = type;
      EXPECT_EQ(emb__get_gpu_spawn_mode(emitter), source ? 2u : 0u) << "type " << type;
    }
    for (uint32_t type : cpu_types) {
      controls.emission_type = type;
      EXPECT_EQ(emb__get_gpu_spawn_mode(emitter), 1u) << "type " << type;
    }
  }
}

TEST_F(DescriptorQueries, CameraAndPathHash) {
  EXPECT_EQ(emb__effect_camera_settings(effect), nullptr);  // no camera records yet
  // Two records make index 1 the last valid one and index 2, tried below, the first past the end.
  ASSERT_NE(library->preview_cameras.emplace_zeroed(), nullptr);
  ASSERT_NE(library->preview_cameras.emplace_zeroed(), nullptr);
  effect->preview_camera = 1;
  library->preview_cameras[1].attach_effect_to_camera = 1;
  ASSERT_NE(emb__effect_camera_settings(effect), nullptr);
  EXPECT_EQ(emb__effect_camera_settings(effect), &library->preview_cameras[1]);
  effect->preview_camera = 2;
  EXPECT_EQ(emb__effect_camera_settings(effect), nullptr);
  EXPECT_EQ(emb__effect_camera_settings(nullptr), nullptr);

  EXPECT_TRUE(emb__is_path_hash_in_library(library, emitter->path_hash));
  // Paths are built from the names joined by a slash, starting at the root effect.
  EXPECT_TRUE(emb__is_path_hash_in_library(library, emb__hash_name("Fire/Trail", 0)));
  EXPECT_FALSE(emb__is_path_hash_in_library(library, emb__hash_name("Fire/Nothing", 0)));
  EXPECT_FALSE(emb__is_path_hash_in_library(nullptr, emitter->path_hash));
  emitter->property_flags |= embPropertyFlag_hidden;
  // The index is rebuilt after the flag changes. Hidden descriptors are left out of it, so the
  // emitter's path is no longer found.
  emb__update_library_path_index(library);
  EXPECT_FALSE(emb__is_path_hash_in_library(library, emitter->path_hash));
}

// ---------------------------------------------------------------------------
// Library getters

class LibraryGetters : public DescriptorGraphQueries {};

TEST_F(LibraryGetters, StateWordsAndRoots) {
  EXPECT_EQ(emb_GetLibraryFileVersion(library), 7u);
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), 0u);
  // The two error codes are separate bits, 0x40000 and 0x800 between them, so the status can
  // report both at once.
  library->error_status = embErrorCode_file_version_out_of_date | embErrorCode_image_hashes_remapped;
  EXPECT_EQ(emb_GetLibraryErrorStatus(library), 0x40800u);

  emb_effect_descriptor *second = AddRoot(library, embDescriptorType_folder, "Second");
  EXPECT_EQ(emb_GetLibraryRootCount(library), 2u);
  EXPECT_EQ(emb_GetLibraryRoot(library, 0), effect);
  EXPECT_EQ(emb_GetLibraryRoot(library, 1), second);
  // With two roots, index 2 is the first past the end. 0xFFFFFFFF would be -1 if the index were
  // compared as signed.
  EXPECT_EQ(emb_GetLibraryRoot(library, 2), nullptr);
  EXPECT_EQ(emb_GetLibraryRoot(library, 0xFFFFFFFF), nullptr);

  EXPECT_EQ(emb_GetLibraryRoot(nullptr, 0), nullptr);
  EXPECT_EQ(emb_GetLibraryRootCount(nullptr), 0u);
  EXPECT_EQ(emb_GetLibraryErrorStatus(nullptr), 0u);
  EXPECT_EQ(emb_GetLibraryFileVersion(nullptr), 0u);
}

TEST_F(LibraryGetters, GpuDataOfTheLibrary) {
  EXPECT_EQ(emb_GetParticleProperties(library), library->particle_properties.data);
  // The size is in bytes: one record of 32 here, and three records, 96 bytes, after the two
  // additions below.
  EXPECT_EQ(emb_GetPropertiesBufferSize(library), 32u);
  AddParticleProperties(library);
  AddParticleProperties(library);
  EXPECT_EQ(emb_GetPropertiesBufferSize(library), 96u);
  // The pointer is fetched again instead of being kept from above, since adding records may move
  // the array.
  EXPECT_EQ(emb_GetParticleProperties(library)[emitter->core.particle_properties_index].image_handle_x, 0.5f);
  library->properties_version = 41;
  EXPECT_EQ(emb_GetPropertiesVersion(library), 41);

  EXPECT_EQ(emb_GetLibraryGPUShapes(library), library->gpu_shapes);
  EXPECT_NE(emb_GetLibraryGPUShapes(library), nullptr);

  EXPECT_EQ(emb_GetEmitterPath(emitter), library->emitter_paths.at(emitter->core.path_index));
  EXPECT_NE(emb_GetEmitterPath(emitter), nullptr);
  EXPECT_EQ(emb_GetEmitterPath(emitter)->node_count, 8);
  EXPECT_EQ(emb_GetEmitterPath(effect), nullptr);  // no path
  const uint32_t path = emitter->core.path_index;
  // An index past the paths gives null, as does an effect that has no path.
  emitter->core.path_index = 1000;
  EXPECT_EQ(emb_GetEmitterPath(emitter), nullptr);
  emitter->core.path_index = path;
  EXPECT_EQ(emb_GetEmitterPath(nullptr), nullptr);

  // A zeroed library works as an empty one, with no data and size 0.
  emb_effect_library empty = {};
  EXPECT_EQ(emb_GetParticleProperties(&empty), nullptr);
  EXPECT_EQ(emb_GetPropertiesBufferSize(&empty), 0u);
  EXPECT_EQ(emb_GetParticleProperties(nullptr), nullptr);
  EXPECT_EQ(emb_GetPropertiesBufferSize(nullptr), 0u);
  EXPECT_EQ(emb_GetPropertiesVersion(nullptr), 0);
  EXPECT_EQ(emb_GetLibraryGPUShapes(nullptr), nullptr);
}

TEST_F(LibraryGetters, ColourRampBlocks) {
  EXPECT_EQ(emb_GetColorRampCount(library), 0u);
  EXPECT_EQ(emb_GetColorRamp(library, 0), nullptr);
  // 257 ramps fill one block and start a second.
  for (int i = 0; i < 257; ++i)
    ASSERT_NE(emb__allocate_color_ramp(&library->color_ramps, nullptr, nullptr), EMB_COLOR_RAMP_NONE);
  // The getter counts blocks and not ramps, so 257 ramps give 2.
  EXPECT_EQ(emb_GetColorRampCount(library), 2u);
  for (uint32_t n = 0; n < 2; ++n) {
    emb_color_ramp *ramp = emb_GetColorRamp(library, n);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp, &library->color_ramps.pages[n]);
    EXPECT_EQ(ramp->width, 256u);
    // Spread over the 256 ramps of a block, 524288 bytes is 2048 bytes a ramp, or 8 bytes for each
    // of 256 entries across.
    EXPECT_EQ(ramp->size, 524288u);
    EXPECT_NE(ramp->data, nullptr);
  }
  EXPECT_EQ(emb_GetColorRamp(library, 2), nullptr);
  library->color_ramp_version = 9;
  EXPECT_EQ(emb_GetColorRampVersion(library), 9);
  EXPECT_EQ(emb_GetColorRampCount(nullptr), 0u);
  EXPECT_EQ(emb_GetColorRamp(nullptr, 0), nullptr);
  EXPECT_EQ(emb_GetColorRampVersion(nullptr), 0);
}

TEST_F(LibraryGetters, GlobalLookupData) {
  emb_lookup_data &lookup = emb__context->lookup;
  // The lookup data belongs to the shared context, so its element size is saved here and restored
  // at the end.
  const uint32_t element_size = lookup.records.element_size;
  lookup.records.element_size = 48;
  lookup.records.alignment = 16;
  ASSERT_TRUE(lookup.records.resize(76));
  lookup.version = 12;
  EXPECT_EQ(emb_GetGlobalLookupData(), lookup.records.data);
  // The size is in bytes, records times element size: 76 x 48 = 3648.
  EXPECT_EQ(emb_GetGlobalLookupDataSize(), 76u * 48u);
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), 12u);
  // Freed while the element size still matches the records, and only then is the old size put
  // back.
  lookup.records.free();
  lookup.records.element_size = element_size;
  EXPECT_EQ(emb_GetGlobalLookupData(), nullptr);
}

// Runs without the fixture so that no context is set up. The ASSERT stops the test if an earlier
// one has left a context behind.
TEST(GlobalLookupWithoutContext, GivesNothing) {
  ASSERT_EQ(emb__context, nullptr);
  EXPECT_EQ(emb_GetGlobalLookupData(), nullptr);
  EXPECT_EQ(emb_GetGlobalLookupDataSize(), 0u);
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), 0u);
}

// ---------------------------------------------------------------------------
// Half floats, against the F16C conversion instructions

__attribute__((target("f16c"))) uint16_t ReferenceHalf(float value) {
  // The rounding mode is part of the instruction, nearest with ties to even, so the result does
  // not depend on the thread's current rounding setting.
  return uint16_t(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}
// The target attribute lets this one function use the instruction without building the whole file
// for such processors. Call it only once HasF16c has returned true, or the processor may fault.
__attribute__((target("f16c"))) float ReferenceFloat(uint16_t half) { return _cvtsh_ss(half); }

bool HasF16c() { return __builtin_cpu_supports("f16c"); }

void ExpectHalfMatchesReference(float value) {
  const uint16_t mine = emb__cvt_float_to_half(value);
  const uint16_t reference = ReferenceHalf(value);
  if (std::isnan(value)) {
    // NaN: the quiet NaN 0x7E00 with the float's sign (the instruction keeps
    // payload bits, which the runtime drops).
    EXPECT_EQ(mine, uint16_t((std::bit_cast<uint32_t>(value) >> 16 & 0x8000) | 0x7E00))
        << std::hex << std::bit_cast<uint32_t>(value);
    // For NaN only the sign and the all-ones exponent are compared with the instruction, since the
    // remaining bits may differ.
    EXPECT_EQ(mine & 0x8000, reference & 0x8000);
    EXPECT_EQ(reference & 0x7C00, 0x7C00);
  } else {
    ASSERT_EQ(mine, reference) << std::hex << "float bits 0x" << std::bit_cast<uint32_t>(value);
  }
}

// The largest finite half is 65504. 65519 still rounds down to it, while 65520 lies midway to
// 65536 and becomes infinity. At the small end 2^-24 is the least half above zero, and a zero
// keeps its sign.
TEST(HalfFloats, NamedValues) {
  // Ties go to the even half. 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and gives 0x3C00,
  // while 1 + 3 x 2^-11 lies between 0x3C01 and 0x3C02 and gives 0x3C02. 2^-25 is a tie with zero
  // and gives 0, but the next float above it gives 1.
  const struct {
    float value;
    uint16_t half;
  } cases[] = {
      {65536.0f, 0x7C00},
      {-65536.0f, 0xFC00},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {1e10f, 0x7C00},
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
      {NAN, 0x7E00},
      {-NAN, 0xFE00},
      {0x1p-14f, 0x0400},
      {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},
      {-0x1p-25f, 0x8000},
      {0x1.000002p-25f, 0x0001},
      {0x1.8p-24f, 0x0002},
      {0.5f, 0x3800},
      {0.333333343f, 0x3555},
      {1.00048828125f, 0x3C00},
      {1.00146484375f, 0x3C02},
      {0x1p-149f, 0x0000},
      {std::bit_cast<float>(0x7F800001), 0x7E00},
  };
  for (const auto &c : cases) EXPECT_EQ(emb__cvt_float_to_half(c.value), c.half) << c.value;

  const float four[4] = {1.0f, 65536.0f, -2.0f, 0.5f};
  // The first value lands in the lowest 16 bits: 0x3C00, then 0x7C00, 0xC000 and 0x3800 upwards.
  EXPECT_EQ(emb__cvt_float4_to_half4(four), 0x3800C0007C003C00ull);
}

TEST(HalfFloats, MatchTheInstructionOverEveryHalfAndItsRoundingEdges) {
  if (!HasF16c()) GTEST_SKIP() << "no F16C on this processor";
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float exact = ReferenceFloat(uint16_t(h));
    // Half to float is exact both ways.
    if (std::isnan(exact)) {
      EXPECT_TRUE(std::isnan(emb__cvt_half_to_float(uint16_t(h))));
    } else {
      // Compares bit patterns instead of values, because -0 and +0 are equal as floats.
      ASSERT_EQ(std::bit_cast<uint32_t>(emb__cvt_half_to_float(uint16_t(h))), std::bit_cast<uint32_t>(exact))
          << std::hex << h;
    }
    // Converting back must return the half it came from, so this closes the round trip.
    ExpectHalfMatchesReference(exact);
    // The halfway points to the next half and their float neighbours decide
    // the rounding.
    if ((h & 0x7C00) != 0x7C00 && (h & 0x7FFF) != 0x7BFF) {
      // Infinities and NaN have no next half, and the step after the largest finite half is
      // infinity, so the condition above leaves them out. As the sign is a separate bit, h + 1
      // moves away from zero for negative halves too.
      const float next = ReferenceFloat(uint16_t(h + 1));
      const float middle = (exact + next) / 2;  // exact in single precision
      // Between 0x3C00 and 0x3C01 the middle is 1 + 2^-11 and must give the even 0x3C00. The float
      // just above it must give 0x3C01, and the one just below it 0x3C00.
      ExpectHalfMatchesReference(middle);
      ExpectHalfMatchesReference(std::nextafter(middle, 0.0f));
      ExpectHalfMatchesReference(std::nextafter(middle, INFINITY * (exact < 0 ? -1.0f : 1.0f)));
    }
  }
}

TEST(HalfFloats, MatchTheInstructionOverRandomFloats) {
  if (!HasF16c()) GTEST_SKIP() << "no F16C on this processor";
  std::mt19937 rng(99);
  std::uniform_int_distribution<uint32_t> any;
  // Uniform over bit patterns (every exponent), then concentrated on the
  // magnitudes a half can hold.
  for (int i = 0; i < 200000; ++i) ExpectHalfMatchesReference(std::bit_cast<float>(any(rng)));
  // As floats these bounds are 2^-27 and 81920. They reach below 2^-25, where halves round to
  // zero, and above 65520, where they overflow. The sign bit is drawn separately below.
  std::uniform_int_distribution<uint32_t> near(0x32000000, 0x47A00000);
  for (int i = 0; i < 400000; ++i)
    ExpectHalfMatchesReference(std::bit_cast<float>(near(rng) | (any(rng) & 0x80000000)));

  // Four lanes in order.
  for (int i = 0; i < 1000; ++i) {
    float v[4];
    for (float &x : v) x = std::bit_cast<float>(near(rng));
    const uint64_t packed = emb__cvt_float4_to_half4(v);
    // Lane n sits in bits 16n to 16n + 15, and the cast drops the lanes above it.
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(uint16_t(packed >> (16 * lane)), ReferenceHalf(v[lane]));
  }
}

// ---------------------------------------------------------------------------
// Colour packing, quaternions, lengths, strings, the process heap

TEST(NumericConversions, PackColour) {
  // Red is the lowest byte and alpha the highest. Fractions are cut off, not rounded: 0.5 x 255 =
  // 127.5 becomes 127, or 0x7F.
  EXPECT_EQ(emb__pack_color(1.0f, 0.5f, 0.0f, 1.0f), 0xFF007FFFu);
  EXPECT_EQ(emb__pack_color(0.0f, 0.0f, 0.0f, 0.0f), 0u);
  EXPECT_EQ(emb__pack_color(2.0f, 1.5f, 0.999f, 0.1f), 0x19FEFFFFu);  // 0.999 x 255 = 254.7; 0.1 x 255 = 25.5
  // Negative values and NaN become 0 and infinity becomes 255, so no input can spill into a
  // neighbouring channel.
  EXPECT_EQ(emb__pack_color(-1.0f, NAN, INFINITY, 0.004f), 0x01FF0000u);  // 0.004 x 255 = 1.02
}

// The turn by angle about axis 0 (x), 1 (y) or 2 (z).
emb_quaternion AxisQuaternion(float angle, int axis) {
  // A quaternion holds half the angle: a turn by pi about x has w near 0 and x near 1. The result
  // lists w first, then x, y and z.
  const float s = std::sin(angle / 2);
  return {std::cos(angle / 2), axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f};
}

TEST(NumericConversions, EulerQuaternionIsTheProductOfThreeAxisTurns) {
  emb_quaternion q;
  // The function returns the destination it was given.
  EXPECT_EQ(emb__euler_to_quaternion(&q, 0, 0, 0), &q);
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);

  // The formulas are the turn by c about x, then by a about y, then by b
  // about z: q = qz(b) qy(a) qx(c).
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> angle(-6.3f, 6.3f);
  for (int i = 0; i < 500; ++i) {
    const float a = angle(rng), b = angle(rng), c = angle(rng);
    emb_quaternion expected, zy;
    // The output is the middle argument, so this reads zy = qz(b) qy(a). The next line multiplies
    // qx(c) on the right, which makes it the turn applied first.
    QuaternionMultiply(AxisQuaternion(b, 2), &zy, AxisQuaternion(a, 1));
    QuaternionMultiply(zy, &expected, AxisQuaternion(c, 0));
    emb__euler_to_quaternion(&q, a, b, c);
    // q and -q describe the same turn, but the parts are compared one by one, so the sign must
    // agree as well.
    EXPECT_NEAR(q.w, expected.w, 2e-6f);
    EXPECT_NEAR(q.x, expected.x, 2e-6f);
    EXPECT_NEAR(q.y, expected.y, 2e-6f);
    EXPECT_NEAR(q.z, expected.z, 2e-6f);
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
  }
}

TEST(NumericConversions, Length) {
  // 9 + 16 + 144 = 169, whose root is exactly 13.
  EXPECT_EQ(emb__length_vec3(3.0f, 4.0f, 12.0f), 13.0f);
  EXPECT_EQ(emb__length_vec3(emb_vec3{0, 0, 0}), 0.0f);
  EXPECT_EQ(emb__length_vec3(emb_vec3{-2, 0, 0}), 2.0f);
}

class SmallOperations : public LibraryTest {};

TEST_F(SmallOperations, SetStr64) {
  emb_str64 s;
  // Fills the string past index 10 first, so the check below can tell a cleared tail from one that
  // was never written.
  s.Set("something longer to be cleared");
  // The return value is the length without the terminator, while size counts it: 5 and 6 for this
  // text.
  EXPECT_EQ(emb__set_str64(&s, "Smoke"), 5u);
  EXPECT_STREQ(s.data, "Smoke");
  EXPECT_EQ(s.size, 6u);
  EXPECT_EQ(s.data[10], '\0');  // the rest is cleared
  EXPECT_EQ(emb__set_str64(&s, ""), 0u);
  EXPECT_EQ(s.size, 1u);
  EXPECT_EQ(emb__set_str64(&s, nullptr), 0u);
  EXPECT_EQ(s.size, 1u);
  // 80 characters do not fit. 63 are kept, and the terminator makes the size 64.
  const std::string long_text(80, 'x');
  EXPECT_EQ(emb__set_str64(&s, long_text.c_str()), 63u);
  EXPECT_EQ(s.size, 64u);
  EXPECT_EQ(std::string(s.data), std::string(63, 'x'));
  EXPECT_EQ(emb__set_str64(nullptr, "x"), 0u);
}

TEST_F(SmallOperations, DefaultAllocateUsesTheProcessHeap) {
  // A request for zero bytes must still give a block that can be freed.
  for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(1) << 20}) {
    void *p = emb__default_allocate(nullptr, size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Writes the block to its full length, which would upset the heap if less had been handed out.
    std::memset(p, 0xAB, size);
    emb__default_deallocate(nullptr, p);
  }
  emb__default_deallocate(nullptr, nullptr);
}

TEST_F(SmallOperations, SpriteDataFrameJobWithoutDataBreaksAnInvariant) {
  // The recording posts these jobs only with the sprite data it has filled.
  EXPECT_RUNTIME_INVARIANT_GUARD(emb__run_sprite_data_frame_job(nullptr, nullptr));
  // A job that exists but carries null data must trip the same guard as no job at all.
  emb_sprite_data_frame_job job = {nullptr, 3};
  EXPECT_RUNTIME_INVARIANT_GUARD(emb__run_sprite_data_frame_job(nullptr, &job));
}

// ---------------------------------------------------------------------------
// GPU emitter usage

TEST(GpuEmitterUsage, EmittersWithoutARingOnlyCount) {
  emb_gpu_usage_totals usage = {};
  emb_gpu_emitter_usage record = {};
  record.ring_capacity = 500;  // ignored without a ring
  record.spawned = 40;
  emb__add_gpu_emitter_usage(16.0, &record, &usage);
  emb__add_gpu_emitter_usage(16.0, &record, &usage);
  // Both calls are counted, yet neither the 40 spawned nor the capacity of 500 reaches the totals.
  EXPECT_EQ(usage.emitters_without_ring, 2u);
  EXPECT_EQ(usage.emitters_with_ring, 0u);
  EXPECT_EQ(usage.ring_capacity, 0u);
  EXPECT_EQ(usage.spawned, 0u);
  EXPECT_EQ(usage.estimated_live, 0u);
}

// Each batch adds its count times f / life, held between 0 and 1, where f is the batch time less
// the reference point. The batch at 995 has f = 10 and life 20, so half of its 40 count.
TEST(GpuEmitterUsage, LiveEstimateFromTheBatchRing) {
  // Emitter clock 1000 ms, tick 16 ms: the reference point is 1000 - 16 + 1 = 985.
  const emb_gpu_spawn_batch batches[5] = {
      {2000.0, 100, 50.0f},  // f = 1015 >= life: all 100
      {985.0, 77, 10.0f},  // f = 0: none
      {900.0, 33, 10.0f},  // f < 0: none
      {995.0, 40, 20.0f},  // f = 10 of 20: 20
      {986.0, 3, 2.0f},  // f = 1 of 2: 1.5
  };
  // Each case's expected live count, computed by hand.
  const struct {
    // The first slot to read and how many. Reading wraps from slot 4 back to slot 0, so start 3
    // with count 3 reads slots 3, 4 and 0.
    uint32_t start, count;
    uint64_t live;
  } live_cases[] = {
      {0, 5, 122},  // 100 + 0 + 0 + 20 + 1.5 = 121.5 -> 122
      {3, 3, 122},  // slots 3, 4, 0: 20 + 1.5 + 100
      {1, 2, 0},  // slots 1, 2: nothing
      {4, 1, 2},  // 1.5 -> 2
      {3, 1, 20},  {0, 0, 0}, {2, 9, 122},  // a count past the ring's capacity reads each slot once
  };
  for (const auto &c : live_cases) {
    // The totals only ever add up, so each case needs fresh ones.
    emb_gpu_usage_totals usage = {};
    emb_gpu_emitter_usage record = {true, 4096, 700, 1000.0, batches, 5, c.start, c.count};
    emb__add_gpu_emitter_usage(16.0, &record, &usage);
    EXPECT_EQ(usage.estimated_live, c.live) << "start " << c.start << " count " << c.count;
    EXPECT_EQ(usage.emitters_with_ring, 1u);
    EXPECT_EQ(usage.emitters_without_ring, 0u);
    EXPECT_EQ(usage.ring_capacity, 4096u);
    EXPECT_EQ(usage.spawned, 700u);
  }

  // Totals accumulate over emitters; a batch of life 0 that is still ahead
  // counts whole; a record whose ring has no batch storage adds no estimate.
  const emb_gpu_spawn_batch instant = {1500.0, 9, 0.0f};
  // The instant batch has f = 1500 - 985 = 515 with a life of 0. It is counted whole because f is
  // not below the life, so nothing is divided by zero.
  emb_gpu_usage_totals usage = {};
  emb_gpu_emitter_usage first = {true, 10, 1, 1000.0, &instant, 1, 0, 1};
  // No batch storage and a ring length of 0, though the count says 4. Its capacity of 20 and its 2
  // spawned still join the totals.
  emb_gpu_emitter_usage second = {true, 20, 2, 1000.0, nullptr, 0, 0, 4};
  emb_gpu_emitter_usage third = {false, 0, 0, 0.0, nullptr, 0, 0, 0};
  emb__add_gpu_emitter_usage(16.0, &first, &usage);
  emb__add_gpu_emitter_usage(16.0, &second, &usage);
  emb__add_gpu_emitter_usage(16.0, &third, &usage);
  EXPECT_EQ(usage.emitters_with_ring, 2u);
  EXPECT_EQ(usage.emitters_without_ring, 1u);
  EXPECT_EQ(usage.ring_capacity, 30u);
  EXPECT_EQ(usage.spawned, 3u);
  EXPECT_EQ(usage.estimated_live, 9u);
}

// ---------------------------------------------------------------------------
// Deferred release of pooled banks

struct TestBank {
  // Lies outside what a release resets, so a test can check that the rest of the bank survives.
  uint32_t id;
  emb_soa_buffer buffer;
  float *streams[2];  // owner record of the buffer
};

class BankRelease : public LibraryTest {
 protected:
  // Gives four banks, each with a filled buffer of two float streams. Each buffer keeps a pointer
  // to its bank, so the banks array must not be resized after this loop.
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(banks.resize(4));
    for (uint32_t i = 0; i < banks.size; ++i) {
      TestBank &bank = banks[i];
      bank = {};
      bank.id = i;
      emb__reset_soa_buffer(&bank.buffer);
      // The offset counts from the start of the bank, which is passed as the owner below. That is
      // how the buffer finds where to write each stream's pointer.
      ASSERT_TRUE(emb__add_soa_stream(&bank.buffer, sizeof(float), offsetof(TestBank, streams)));
      ASSERT_TRUE(emb__add_soa_stream(&bank.buffer, sizeof(float), offsetof(TestBank, streams) + sizeof(float *)));
      // The owner record is the part of the bank after the buffer.
      ASSERT_TRUE(emb__finish_soa_buffer(&bank.buffer, &bank, 32, 16, 0));
      // A count other than zero makes the reset to 0 on release visible.
      bank.buffer.count = 5;
    }
  }
  // Runs over all four banks, including those a test has already released, and frees the buffers
  // before the array that holds them.
  void TearDown() override {
    for (TestBank &bank : banks) emb__free_soa_buffer(&bank.buffer);
    banks.free();
    list.free();
    free_list.free();
    LibraryTest::TearDown();
  }

  // Entries are a bank index and the time at which it may be released, kept in the order given.
  void Queue(std::initializer_list<emb_bank_release> entries) {
    for (const emb_bank_release &e : entries) ASSERT_NE(list.push_back(e), nullptr);
  }
  // A released buffer must be back in its reset state, with block and alignment at 4 and no owner,
  // and the bank's own stream pointers must be null so that nothing points into freed memory.
  bool Released(uint32_t i) const {
    const emb_soa_buffer &b = banks.data[i].buffer;
    return b.data == nullptr && b.capacity == 0 && b.count == 0 && b.block == 4 && b.alignment == 4 &&
           b.streams.size == 0 && b.owner == nullptr && banks.data[i].streams[0] == nullptr &&
           banks.data[i].streams[1] == nullptr;
  }
  std::vector<uint32_t> FreeList() const { return std::vector<uint32_t>(free_list.begin(), free_list.end()); }

  emb_vector<TestBank> banks = {};
  emb_vector<emb_bank_release> list = {};
  emb_vector<uint32_t> free_list = {};
};

TEST_F(BankRelease, ReleasesTheExpiredPrefixInOrder) {
  // An index already on the list shows that released banks are added behind it and do not replace
  // it.
  ASSERT_TRUE(free_list.push_back(9));
  Queue({{2, 10.0}, {0, 20.0}, {3, 30.0}, {1, 25.0}});
  // A bank due exactly at the given time is released, so at 20 the entries due at 10 and 20 go.
  // The walk stops at the first entry that is not yet due, the one at 30.
  ASSERT_TRUE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 20.0));
  EXPECT_TRUE(Released(2));
  EXPECT_TRUE(Released(0));
  EXPECT_FALSE(Released(3));
  EXPECT_FALSE(Released(1));  // due, but behind a later entry
  EXPECT_EQ(FreeList(), (std::vector<uint32_t>{9, 2, 0}));
  ASSERT_EQ(list.size, 2u);
  EXPECT_EQ(list[0].bank, 3u);
  EXPECT_EQ(list[1].bank, 1u);
  EXPECT_EQ(banks[3].id, 3u);  // the rest of each bank is untouched

  // Nothing due: nothing changes.
  ASSERT_TRUE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 29.0));
  // At 29 bank 1, due at 25, still waits behind the entry due at 30.
  EXPECT_EQ(list.size, 2u);

  // 2^31 ms releases everything and frees the list's storage.
  ASSERT_TRUE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 2147483648.0));
  EXPECT_TRUE(Released(3));
  EXPECT_TRUE(Released(1));
  EXPECT_EQ(FreeList(), (std::vector<uint32_t>{9, 2, 0, 3, 1}));
  EXPECT_EQ(list.size, 0u);
  // An emptied list gives its storage back as well, so its data pointer is null and not merely
  // unused.
  EXPECT_EQ(list.data, nullptr);

  // A released bank can be laid out again.
  ASSERT_TRUE(emb__add_soa_stream(&banks[2].buffer, sizeof(float), offsetof(TestBank, streams)));
  // Only one stream was added this time, so the new layout need not match the one the bank had
  // before.
  ASSERT_TRUE(emb__finish_soa_buffer(&banks[2].buffer, &banks[2], 4, 16, 0));
  EXPECT_NE(banks[2].streams[0], nullptr);
}

// There are four banks, so index 7 names none. The entry leaves the queue, but the index must not
// reach the free list, where it could be handed out as a usable bank.
TEST_F(BankRelease, IndexesPastTheArrayAreDroppedWithoutARelease) {
  Queue({{7, 1.0}, {1, 2.0}});
  ASSERT_TRUE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 5.0));
  EXPECT_EQ(FreeList(), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(Released(1));
  EXPECT_EQ(list.size, 0u);
}

// This form takes an array whose elements are the buffers themselves, so no member pointer is
// passed.
TEST_F(BankRelease, PlainBufferArrays) {
  emb_vector<emb_soa_buffer> buffers = {};
  ASSERT_TRUE(buffers.resize(2));
  for (emb_soa_buffer &b : buffers) {
    b = {};
    emb__reset_soa_buffer(&b);
    ASSERT_TRUE(emb__add_soa_stream(&b, 8, 0));
    // These buffers have no owner record, so the owner is null.
    ASSERT_TRUE(emb__finish_soa_buffer(&b, nullptr, 10, 16, 0));
  }
  // The entry is due at 0 and the time given is 0, which is enough for a release.
  Queue({{1, 0.0}});
  ASSERT_TRUE(emb__release_expired_banks(&list, &buffers, &free_list, 0.0));
  EXPECT_EQ(buffers[1].data, nullptr);
  EXPECT_NE(buffers[0].data, nullptr);
  EXPECT_EQ(FreeList(), (std::vector<uint32_t>{1}));
  for (emb_soa_buffer &b : buffers) emb__free_soa_buffer(&b);
  buffers.free();
}

TEST_F(BankRelease, NothingIsReleasedWhenTheFreeListCannotGrow) {
  // The queue is filled before the pools run dry, because adding entries needs storage too. The
  // free list is still empty and so has to allocate when the release is tried.
  Queue({{0, 1.0}, {1, 2.0}});
  ExhaustPools();
  // Room on the free list has to be secured before any bank is touched. Otherwise a bank could be
  // released while its index was lost, or stay queued and be released twice.
  EXPECT_FALSE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 5.0));
  ReleasePools();
  EXPECT_FALSE(Released(0));
  EXPECT_FALSE(Released(1));
  EXPECT_EQ(list.size, 2u);
  EXPECT_EQ(free_list.size, 0u);
  // As the failed call changed nothing, the same call succeeds once memory is back and gives both
  // banks in order.
  ASSERT_TRUE(emb__release_expired_banks(&list, &banks, &TestBank::buffer, &free_list, 5.0));
  EXPECT_EQ(FreeList(), (std::vector<uint32_t>{0, 1}));
}

}  // namespace
