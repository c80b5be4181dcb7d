// Node lines read in bulk: a graph settled once after all its nodes were
// appended is, field for field, the graph that adding the same nodes one at a
// time makes (repeated frames dropped, ids in reading order, the insertion
// sort's order, automatic handles), whatever order the nodes come in.
#include "runtime/graphs/graph_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using GraphNodeBatch = GraphTest;

emb_graph_node Node(float frame, float value, bool curved = false) {
  emb_graph_node n = {};
  n.frame = frame;
  n.value = value;
  if (curved) {
    n.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
    n.left_x = frame - 0.25f, n.left_y = value + 1.0f;
    n.right_x = frame + 0.25f, n.right_y = value - 1.0f;
  } else {
    // Handles the file gave: automatic handles replace them.
    n.left_x = n.left_y = n.right_x = n.right_y = 7.0f;
  }
  return n;
}

// Both graphs hold the same nodes, bit for bit, and the same next id.
void ExpectSameGraph(const emb_graph *a, const emb_graph *b, const char *what) {
  ASSERT_EQ(a->nodes.size, b->nodes.size) << what;
  EXPECT_EQ(a->next_node_id, b->next_node_id) << what;
  for (uint32_t i = 0; i < a->nodes.size; ++i)
    EXPECT_EQ(std::memcmp(&a->nodes[i], &b->nodes[i], sizeof(emb_graph_node)), 0)
        << what << ": node " << i << " frame " << a->nodes[i].frame << " / " << b->nodes[i].frame << ", id "
        << a->nodes[i].id << " / " << b->nodes[i].id;
}

TEST_F(GraphNodeBatch, SettlingOnceMatchesAddingOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(26);
  auto shuffled = [&](uint32_t n, uint32_t distinct, float curved_share) {
    std::vector<emb_graph_node> nodes;
    std::uniform_int_distribution<uint32_t> frame(0, distinct - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < n; ++i)
      nodes.push_back(Node(float(frame(random)) * 0.5f, unit(random) * 10.0f, unit(random) < curved_share));
    return nodes;
  };
  std::vector<emb_graph_node> reversed;
  for (int i = 200; i >= 0; --i) reversed.push_back(Node(float(i), float(i % 7)));
  std::vector<emb_graph_node> sorted(reversed.rbegin(), reversed.rend());
  std::vector<emb_graph_node> zeros = {Node(0.0f, 1.0f), Node(-0.0f, 2.0f), Node(1.0f, 3.0f), Node(0.0f, 4.0f)};
  std::vector<emb_graph_node> nans = {Node(3.0f, 1.0f), Node(nan, 2.0f),  Node(1.0f, 3.0f), Node(2.0f, 4.0f),
                                      Node(nan, 5.0f),  Node(0.5f, 6.0f), Node(3.0f, 7.0f), Node(1.0f, 8.0f)};
  const struct {
    const char *what;
    std::vector<emb_graph_node> nodes;
    uint32_t type;
    uint32_t added_first;  // nodes added one by one before the batch
  } cases[] = {
      {"in frame order", sorted, embGraphType_base_life, 0},
      {"in reverse order", reversed, embGraphType_base_life, 0},
      {"repeated frames, some curved", shuffled(300, 40, 0.3f), embGraphType_base_life, 0},
      {"equal zeros", zeros, embGraphType_base_life, 0},
      {"NaN frames", nans, embGraphType_base_life, 0},
      {"an easing graph keeps its handles", shuffled(100, 30, 0.5f), embGraphType_force_wave, 0},
      {"after nodes already in the graph", shuffled(120, 25, 0.2f), embGraphType_base_life, 10},
      {"a single node", {Node(2.0f, 1.0f)}, embGraphType_base_life, 0},
  };
  for (const auto &c : cases) {
    emb_graph *one_by_one = MakeGraph(c.type, 2);
    emb_graph *batched = MakeGraph(c.type, 2);
    for (const emb_graph_node &n : c.nodes) emb__add_graph_node(one_by_one, &n);
    const uint32_t first = std::min<uint32_t>(c.added_first, uint32_t(c.nodes.size()));
    for (uint32_t i = 0; i < first; ++i) emb__add_graph_node(batched, &c.nodes[i]);
    emb_graph_node_batch batch = {};
    for (uint32_t i = first; i < c.nodes.size(); ++i) ASSERT_TRUE(emb__batch_graph_node(&batch, batched, &c.nodes[i]));
    EXPECT_TRUE(emb__settle_graph_node_batch(&batch));
    EXPECT_EQ(batch.graphs.size, 0u);
    emb__free_graph_node_batch(&batch);
    ExpectSameGraph(one_by_one, batched, c.what);
    ExpectIndexed(batched);
  }
}

TEST_F(GraphNodeBatch, OneBatchSettlesEveryGraphItTouched) {
  emb_graph *a = MakeGraph(embGraphType_base_life, 2), *b = MakeGraph(embGraphType_base_life, 2);
  emb_graph *a_ref = MakeGraph(embGraphType_base_life, 2), *b_ref = MakeGraph(embGraphType_base_life, 2);
  emb_graph_node_batch batch = {};
  for (int i = 0; i < 50; ++i) {
    // Alternating between the graphs, in falling frame order.
    emb_graph *target = i % 3 ? a : b;
    emb_graph *reference = i % 3 ? a_ref : b_ref;
    const emb_graph_node n = Node(float(50 - i), float(i));
    ASSERT_TRUE(emb__batch_graph_node(&batch, target, &n));
    emb__add_graph_node(reference, &n);
  }
  EXPECT_EQ(batch.graphs.size, 2u);
  EXPECT_TRUE(emb__settle_graph_node_batch(&batch));
  ExpectSameGraph(a_ref, a, "a");
  ExpectSameGraph(b_ref, b, "b");
  // The batch is reusable after settling.
  const emb_graph_node late = Node(0.25f, 1.0f);
  ASSERT_TRUE(emb__batch_graph_node(&batch, a, &late));
  emb__add_graph_node(a_ref, &late);
  EXPECT_TRUE(emb__settle_graph_node_batch(&batch));
  ExpectSameGraph(a_ref, a, "a again");
  emb__free_graph_node_batch(&batch);
}

}  // namespace
