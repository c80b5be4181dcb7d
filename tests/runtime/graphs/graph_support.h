// Test fixture for attribute graphs: the shared runtime-context fixture (a
// fresh context per test, messages captured, the leak check of the runtime's
// shutdown) with graphs that are freed at the end of the test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "emberloom.h"
#include "graphs/graphs_internal.h"
#include "support/runtime_fixture.h"

class GraphTest : public RuntimeTest {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;
  GraphTest() : RuntimeTest(kFirstPool) {}

  void TearDown() override {
    for (auto &g : graphs_) emb__free_graph(g.get());
    graphs_.clear();
    RuntimeTest::TearDown();
  }

  // A new empty graph of the type and value range class.
  emb_graph *MakeGraph(uint32_t type, uint32_t value_range_class, uint32_t bucket_size = emb_graph_node_bucket_size) {
    graphs_.push_back(std::make_unique<emb_graph>());
    emb_graph *g = graphs_.back().get();
    emb__init_graph(g, bucket_size);
    g->type = type;
    g->value_range_class = value_range_class;
    if (!emb__is_easing_graph_type(type)) {
      g->flags = embGraphFlag_multi_node;
      g->easing_type = embEasingType_linear;
    }
    return g;
  }

  // A multi-node graph (type base_life unless given) holding the points, added
  // in the order given.
  emb_graph *MakeCurve(uint32_t value_range_class, std::vector<std::pair<float, float>> points,
                       uint32_t type = embGraphType_base_life) {
    emb_graph *g = MakeGraph(type, value_range_class);
    for (auto [frame, value] : points) EXPECT_NE(emb__add_graph_node_values(g, frame, value, 0, 0, 0, 0, 0), nullptr);
    return g;
  }

  static std::vector<float> Frames(const emb_graph *g) {
    std::vector<float> r;
    for (uint32_t i = 0; i < g->nodes.size; ++i) r.push_back(g->nodes[i].frame);
    return r;
  }
  static std::vector<float> Values(const emb_graph *g) {
    std::vector<float> r;
    for (uint32_t i = 0; i < g->nodes.size; ++i) r.push_back(g->nodes[i].value);
    return r;
  }
  static std::vector<uint32_t> Ids(const emb_graph *g) {
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < g->nodes.size; ++i) r.push_back(g->nodes[i].id);
    return r;
  }
  // Every node's index equals its position.
  static void ExpectIndexed(const emb_graph *g) {
    for (uint32_t i = 0; i < g->nodes.size; ++i) EXPECT_EQ(g->nodes[i].index, i);
  }

 private:
  std::vector<std::unique_ptr<emb_graph>> graphs_;
};

// Reference cubic Bezier in double precision.
inline double ReferenceBezier(double s, double c1, double c2, double e, double u) {
  double a = 1.0 - u;
  return a * a * a * s + 3 * a * a * u * c1 + 3 * a * u * u * c2 + u * u * u * e;
}
