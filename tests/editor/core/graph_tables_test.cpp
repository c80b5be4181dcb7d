// Graph tables: the order tables agree with the runtime's own set layouts,
// the shared-graph flags, and the plot texts of the records.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/graph_tables.h"
#include "graphs/graph_sets_internal.h"

using namespace emb_editor::core;

namespace {

class GraphTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { tables_.Build(); }
  GraphTables tables_;
};

// Every graph type's position matches where the runtime stores it, and types
// that a kind lacks have no position.
TEST_F(GraphTablesTest, OrderTablesMatchTheRuntimeLayouts) {
  uint32_t transform_count = 0, force_count = 0;
  const emb_graph_layout_entry *transform = emb__get_graph_set_layout(embGraphSetKind_transform, &transform_count);
  const emb_graph_layout_entry *force = emb__get_graph_set_layout(embGraphSetKind_force, &force_count);
  ASSERT_EQ(transform_count, 6u);
  ASSERT_EQ(force_count, 1u);
  struct Kind {
    uint32_t owner, set_kind, graphs;
  } kinds[] = {{kOwnerEffect, embGraphSetKind_effect, 17},
               {kOwnerEmitter, embGraphSetKind_emitter, 58},
               {kOwnerRibbon, embGraphSetKind_ribbon_emitter, 41}};
  for (const Kind &k : kinds) {
    ASSERT_EQ(tables_.order[k.owner].size(), kGraphTableSize);
    uint32_t count = 0;
    const emb_graph_layout_entry *layout = emb__get_graph_set_layout(k.set_kind, &count);
    ASSERT_EQ(count, k.graphs);
    std::set<uint32_t> present;
    for (uint32_t p = 0; p < count; ++p) {
      EXPECT_EQ(tables_.PositionOf(k.owner, layout[p].type), int32_t(p))
          << "kind " << k.owner << " type " << layout[p].type;
      present.insert(layout[p].type);
    }
    for (uint32_t p = 0; p < transform_count; ++p) {
      EXPECT_EQ(tables_.PositionOf(k.owner, transform[p].type), int32_t(p));
      present.insert(transform[p].type);
    }
    if (k.owner == kOwnerEmitter) {
      EXPECT_EQ(tables_.PositionOf(k.owner, force[0].type), 0);
      present.insert(force[0].type);
    }
    for (uint32_t t = 0; t < kGraphTableSize; ++t) {
      if (!present.count(t)) {
        EXPECT_EQ(tables_.PositionOf(k.owner, t), -1) << "kind " << k.owner << " type " << t;
      }
    }
  }
  // Positions that do not follow the type order.
  EXPECT_EQ(tables_.PositionOf(kOwnerEmitter, 52), 39);
  EXPECT_EQ(tables_.PositionOf(kOwnerEmitter, 53), 35);
  EXPECT_EQ(tables_.PositionOf(kOwnerRibbon, 52), 21);
  EXPECT_EQ(tables_.PositionOf(kOwnerRibbon, 55), 17);
  EXPECT_EQ(tables_.PositionOf(7, 0), -1);
  EXPECT_EQ(tables_.PositionOf(kOwnerEffect, 5000), -1);
}

TEST_F(GraphTablesTest, SharedFlags) {
  ASSERT_EQ(tables_.shared_by_emitter_kinds.size(), kGraphTableSize);
  std::set<uint32_t> shared = {20, 21, 22, 23, 27, 28, 30, 36, 37, 39, 48, 49, 50,
                               51, 52, 55, 56, 57, 58, 60, 94, 95, 96, 97, 98, 99};
  for (uint32_t t = 0; t < kGraphTableSize; ++t)
    EXPECT_EQ(tables_.GraphSharedByEmitterKinds(t), shared.count(t) ? 1 : 0) << t;
  for (uint32_t t : {24u, 25u, 26u, 42u, 54u, 100u, 101u, 102u, 0xFFFFFFFFu})
    EXPECT_EQ(tables_.GraphSharedByEmitterKinds(t), 0) << t;
  // A shared graph exists for both emitter kinds.
  for (uint32_t t : shared) {
    EXPECT_GE(tables_.PositionOf(kOwnerEmitter, t), 0) << t;
    EXPECT_GE(tables_.PositionOf(kOwnerRibbon, t), 0) << t;
  }
}

TEST_F(GraphTablesTest, RecordsHoldTheirTextsAndStartEmpty) {
  ASSERT_EQ(tables_.descriptors.size(), kGraphTypeCount);
  const GraphDescriptor &first = tables_.descriptors[0];
  EXPECT_STREQ(first.title, "Global Life");
  EXPECT_STREQ(first.plot_id, "##Global Life");
  EXPECT_STREQ(first.time_axis, "Time (ms)");
  EXPECT_STREQ(first.value_axis, "Life Multiplier %");
  const GraphDescriptor &last = tables_.descriptors[100];
  EXPECT_STREQ(last.title, "Force Wave");
  EXPECT_STREQ(last.time_axis, "Length of Force");
  EXPECT_STREQ(last.value_axis, "Force Multiplier");
  // Types without texts of their own repeat the previous record's.
  for (auto [type, from] : {std::pair{3u, 2u}, {18u, 17u}, {48u, 47u}, {49u, 47u}, {50u, 47u}, {54u, 53u}}) {
    EXPECT_STREQ(tables_.descriptors[type].title, tables_.descriptors[from].title) << type;
    EXPECT_STREQ(tables_.descriptors[type].plot_id, tables_.descriptors[from].plot_id) << type;
    EXPECT_STREQ(tables_.descriptors[type].value_axis, tables_.descriptors[from].value_axis) << type;
  }
  EXPECT_STREQ(tables_.descriptors[54].title, "Velocity Adjuster");
  EXPECT_STREQ(tables_.descriptors[28].plot_id, "##BaseAmount");
  EXPECT_STREQ(tables_.descriptors[59].plot_id, "##Velocity Overtime");
  EXPECT_STREQ(tables_.descriptors[59].alternative_value_axis, "Position Along Path");
  EXPECT_EQ(tables_.descriptors[58].alternative_value_axis, nullptr);
  EXPECT_STREQ(tables_.descriptors[42].time_axis, "Millisecs");
  for (uint32_t t = 0; t < kGraphTypeCount; ++t) {
    const GraphDescriptor &d = tables_.descriptors[t];
    EXPECT_EQ(d.graph_type, t);
    EXPECT_EQ(d.slots_in_use, 1);
    EXPECT_EQ(d.active_slot, 0u);
    for (const GraphSlot &slot : d.slots) EXPECT_EQ(slot.graph_type, kNoGraphType) << t;
    EXPECT_EQ(d.slots[0].position, t == 42 ? 25u : 0u) << t;
    EXPECT_NE(std::string(d.title), "") << t;
  }
  // Building again gives the same tables.
  tables_.Build();
  EXPECT_EQ(tables_.descriptors.size(), kGraphTypeCount);
  EXPECT_STREQ(tables_.descriptors[11].plot_id, "##Overal Scale");
}

}  // namespace

TEST_F(GraphTablesTest, EasingPreviewCurvesFollowTheirFormulas) {
  const auto &curves = tables_.easing_previews;
  ASSERT_EQ(curves[0].size(), 2u);
  EXPECT_FLOAT_EQ(curves[0][0].y, 0.5f);
  EXPECT_FLOAT_EQ(curves[0][1].x, 1.0f);
  ASSERT_EQ(curves[16].size(), 64u);
  EXPECT_FLOAT_EQ(curves[16][63].x, 63.0f / 64.0f) << "the linear curve steps by 1/64";
  EXPECT_FLOAT_EQ(curves[16][63].y, 63.0f / 64.0f);
  // The others run from 0 to 1 in 63 steps; checked at 0, one third, one
  // half and 1 (points 0, 21, and 63; x = 32/63 lies just past one half).
  struct Case {
    uint32_t type;
    float at_third, at_end;
  } cases[] = {
      {17, 3.0f / 9 - 2.0f / 27, 1},  // smooth step
      {18, (2 - 2.0f / 3) / 3, 1},  // out-in, below one half
      {4, 1.0f / 27, 1},  // in cubic
      {5, 1 - 8.0f / 27, 1},  // out cubic
      {6, 4.0f / 27, 1},  // in-out cubic, below one half
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(curves[c.type].size(), 64u);
    EXPECT_FLOAT_EQ(curves[c.type][0].x, 0.0f);
    EXPECT_NEAR(curves[c.type][0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(curves[c.type][21].y, c.at_third, 1e-5f);
    EXPECT_NEAR(curves[c.type][63].y, c.at_end, 1e-5f);
  }
  // Past one half the out-in and in-out curves take their second branch.
  const float x = 42.0f / 63.0f;
  EXPECT_NEAR(curves[18][42].y, 2 * (x - 0.5f) * (x - 0.5f) + 0.5f, 1e-5f);
  EXPECT_NEAR(curves[6][42].y, 1 - (2 - 2 * x) * (2 - 2 * x) * (2 - 2 * x) / 2, 1e-5f);
  EXPECT_TRUE(curves[1].empty()) << "no preview curve for the other types";
}
