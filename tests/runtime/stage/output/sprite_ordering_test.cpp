// Sprite ordering: merging a tick's new depth entries into the ordered ones,
// compaction, bubble passes and full insertion sorts (as jobs, with and
// without workers), the order of effects by camera distance, the GPU emitter
// comparison, and the invariants the tick keeps over many ticks.
#include "runtime/stage/tick_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "context/jobs.h"
#include "stage/output/sprite_ordering_internal.h"

namespace {

struct Entry {
  uint32_t slot;  // particle slot in the test bank
  float value;
  bool operator==(const Entry &) const = default;
};

class SpriteOrderingTest : public TickTest {
 protected:
  // A stage with one effect of one emitter: its bank is where the ids point.
  void Build(uint32_t effect_flags = embEffectFlag_draw_order_by_depth) {
    stage_ = Seeded();
    ASSERT_NE(stage_, nullptr);
    emb_effect_descriptor *effect = Still("Sorted", 1);
    effect->effect_flags |= effect_flags;
    handle_ = emb__add_effect_to_stage(stage_, effect);
    ASSERT_NE(handle_, EMB_NO_INDEX);
    emitter_ = Emitters(stage_, handle_)[0];
    ASSERT_NE(emitter_->bank, EMB_NO_INDEX);
    ASSERT_GE(Bank(stage_, emitter_).capacity, 64u);
    depth_ = static_cast<uint32_t *>(
        emb__particle_bank_streams(stage_, emitter_->bank)->stream[embParticleStream_depth_index]);
    ASSERT_NE(depth_, nullptr);
    for (uint32_t i = 0; i < Bank(stage_, emitter_).capacity; ++i) depth_[i] = 0xDEADu;
  }
  emb_effect_instance &Effect() { return Instance(stage_, handle_); }
  uint32_t Slot() const { return handle_ & 0xFFFF; }
  uint32_t Id(uint32_t slot) const { return emb__particle_id(emitter_->bank, slot); }
  emb_vector<emb_depth_entry> &Current(uint32_t layer) {
    return Effect().depth_lists[layer][Effect().depth_current[layer] & 1];
  }
  emb_vector<emb_depth_entry> &Other(uint32_t layer) {
    return Effect().depth_lists[layer][(Effect().depth_current[layer] & 1) ^ 1];
  }
  // Fills the current list of a layer; the first `ordered` entries count as
  // the ones in order at the start of the tick.
  // With `indexed` every particle already knows its entry, as after the
  // tick's compaction.
  void Fill(uint32_t layer, const std::vector<Entry> &entries, uint32_t ordered, bool indexed = false) {
    emb_vector<emb_depth_entry> &list = Current(layer);
    list.clear();
    for (const Entry &e : entries) {
      if (indexed) depth_[e.slot] = list.size;
      ASSERT_NE(list.push_back({Id(e.slot), e.value}), nullptr);
    }
    Effect().depth_sizes[layer] = ordered;
  }
  std::vector<Entry> Read(uint32_t layer) {
    std::vector<Entry> out;
    for (const emb_depth_entry &e : Current(layer)) out.push_back({e.id & 0xFFFFF, e.value});
    return out;
  }
  // Every entry's particle knows its position.
  void ExpectIndexesMatch(uint32_t layer) {
    const emb_vector<emb_depth_entry> &list = Current(layer);
    for (uint32_t i = 0; i < list.size; ++i) EXPECT_EQ(depth_[list.data[i].id & 0xFFFFF], i) << "entry " << i;
  }

  emb_stage *stage_ = nullptr;
  uint32_t handle_ = EMB_NO_INDEX;
  emb_emitter_instance *emitter_ = nullptr;
  uint32_t *depth_ = nullptr;
};

// Old [9, 5, 1] and new [5, 7] merge into [9, 7, 5 (old), 5 (new), 1]; the
// merged list becomes current and every particle's depth index follows.
TEST_F(SpriteOrderingTest, NewEntriesMergeIntoTheOrderedOnesOldFirstOnTies) {
  Build();
  const uint32_t before = Effect().depth_current[2];
  Fill(2, {{0, 9.0f}, {1, 5.0f}, {2, 1.0f}, {3, 5.0f}, {4, 7.0f}}, 3);
  emb__order_effect_sprites(stage_, Slot(), 2);
  EXPECT_EQ(Read(2), (std::vector<Entry>{{0, 9.0f}, {4, 7.0f}, {1, 5.0f}, {3, 5.0f}, {2, 1.0f}}));
  EXPECT_EQ(Effect().depth_current[2], before ^ 1);
  EXPECT_EQ(Other(2).size, 0u);
  ExpectIndexesMatch(2);
}

TEST_F(SpriteOrderingTest, MergeCases) {
  struct Case {
    const char *name;
    std::vector<Entry> entries;
    uint32_t ordered;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {"only new entries", {{0, 1.0f}, {1, 3.0f}, {2, 2.0f}}, 0, {{1, 3.0f}, {2, 2.0f}, {0, 1.0f}}},
      {"all new entries in front",
       {{0, 2.0f}, {1, 1.0f}, {2, 8.0f}, {3, 9.0f}},
       2,
       {{3, 9.0f}, {2, 8.0f}, {0, 2.0f}, {1, 1.0f}}},
      {"all new entries behind",
       {{0, 9.0f}, {1, 8.0f}, {2, 0.5f}, {3, 1.0f}},
       2,
       {{0, 9.0f}, {1, 8.0f}, {3, 1.0f}, {2, 0.5f}}},
      {"interleaved",
       {{0, 10.0f}, {1, 6.0f}, {2, 2.0f}, {3, 8.0f}, {4, 4.0f}, {5, 0.0f}, {6, 12.0f}},
       3,
       {{6, 12.0f}, {0, 10.0f}, {3, 8.0f}, {1, 6.0f}, {4, 4.0f}, {2, 2.0f}, {5, 0.0f}}},
  };
  Build();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fill(0, c.entries, c.ordered);
    emb__order_effect_sprites(stage_, Slot(), 0);
    EXPECT_EQ(Read(0), c.expected);
    ExpectIndexesMatch(0);
  }
}

// A layer without new entries keeps its list (no flip), and so does a list
// shorter than the size recorded at the start of the tick.
TEST_F(SpriteOrderingTest, ALayerWithoutNewEntriesKeepsItsList) {
  Build();
  for (uint32_t ordered : {3u, 7u}) {
    Fill(1, {{0, 3.0f}, {1, 2.0f}, {2, 1.0f}}, ordered);
    const uint32_t before = Effect().depth_current[1];
    emb__order_effect_sprites(stage_, Slot(), 1);
    EXPECT_EQ(Effect().depth_current[1], before);
    EXPECT_EQ(Read(1), (std::vector<Entry>{{0, 3.0f}, {1, 2.0f}, {2, 1.0f}}));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(depth_[i], 0xDEADu);  // nothing moved, nothing written
  }
}

// Removed particles (-1) and ids that name no slot of a bank leave the lists;
// the others keep their order and learn their new positions.
TEST_F(SpriteOrderingTest, CompactionDropsRemovedAndUnknownParticles) {
  Build();
  const uint32_t capacity = Bank(stage_, emitter_).capacity;
  Fill(0, {{0, 5.0f}, {1, 4.0f}, {2, 3.0f}, {3, 2.0f}, {4, 1.0f}}, 5);
  Current(0).data[1].id = emb_removed_particle;
  Current(0).data[3].id = emb_removed_particle;
  Fill(3, {{10, 2.0f}, {11, 1.0f}}, 2);
  Current(3).push_back({emb__particle_id(emitter_->bank + 40, 0), 0.5f});  // no such bank
  Current(3).push_back({emb__particle_id(emitter_->bank, capacity), 0.25f});  // past the bank
  const uint32_t flips[2] = {Effect().depth_current[0], Effect().depth_current[3]};
  emb__compact_effect_depth_lists(stage_, Slot());
  EXPECT_EQ(Read(0), (std::vector<Entry>{{0, 5.0f}, {2, 3.0f}, {4, 1.0f}}));
  EXPECT_EQ(Read(3), (std::vector<Entry>{{10, 2.0f}, {11, 1.0f}}));
  EXPECT_EQ(Effect().depth_current[0], flips[0] ^ 1);
  EXPECT_EQ(Effect().depth_current[3], flips[1] ^ 1);
  EXPECT_EQ(Other(0).size, 0u);
  ExpectIndexesMatch(0);
  ExpectIndexesMatch(3);
  EXPECT_EQ(depth_[1], 0xDEADu);
  EXPECT_EQ(depth_[3], 0xDEADu);
}

// Each pass moves entries one bubble step: one pass over [1, 2, 3] gives
// [2, 3, 1], two give [3, 2, 1]. Effects not drawn in depth order, and
// effects without passes, are left alone.
TEST_F(SpriteOrderingTest, SortPassesMoveFarEntriesForwardOneStepEach) {
  struct Case {
    uint32_t flags;
    uint32_t passes;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {embEffectFlag_draw_order_by_depth, 1, {2, 3, 1}}, {embEffectFlag_draw_order_by_depth, 2, {3, 2, 1}},
      {embEffectFlag_draw_order_by_depth, 5, {3, 2, 1}}, {embEffectFlag_draw_order_by_depth, 0, {1, 2, 3}},
      {embEffectFlag_draw_order_by_age, 3, {1, 2, 3}},  // age order: no depth sort
  };
  Build();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " passes " << c.passes);
    Effect().descriptor_flags = c.flags;
    Effect().sort_passes = c.passes;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
      Fill(layer, {{4 * layer, 1.0f}, {4 * layer + 1, 2.0f}, {4 * layer + 2, 3.0f}}, 3);
    emb__sort_effect_depth_lists(stage_, Slot());
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      std::vector<float> values;
      for (const Entry &e : Read(layer)) values.push_back(e.value);
      EXPECT_EQ(values, c.expected) << "layer " << layer;
      if (c.expected[0] != 1.0f) ExpectIndexesMatch(layer);
    }
  }
}

// With the order guaranteed every tick, each layer is sorted in full by a
// job: inline without workers, on the workers with them. More lists than the
// job array holds at first make it grow while jobs are posted.
class FullSortTest : public SpriteOrderingTest, public testing::WithParamInterface<int> {};

TEST_P(FullSortTest, GuaranteedOrderSortsEveryLayerInFull) {
  if (GetParam() > 1) {
    ASSERT_NE(emb_BeginEmberloom(GetParam(), 0, nullptr), nullptr);
  }
  stage_ = Seeded();
  ASSERT_NE(stage_, nullptr);
  // Ten effects of one emitter each: 40 lists of 25 entries, each list over
  // its own particles.
  std::vector<uint32_t> handles;
  emb_effect_descriptor *descriptor = Still("Guaranteed", 1);
  descriptor->effect_flags |= embEffectFlag_draw_order_by_depth | embEffectFlag_guaranteed_draw_order;
  for (int i = 0; i < 10; ++i) handles.push_back(emb__add_effect_to_stage(stage_, descriptor));
  srand(7);
  std::vector<std::vector<std::vector<Entry>>> expected(handles.size());
  for (size_t h = 0; h < handles.size(); ++h) {
    handle_ = handles[h];
    emitter_ = Emitters(stage_, handle_)[0];
    ASSERT_GE(Bank(stage_, emitter_).capacity, 25u * 4);
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      std::vector<Entry> entries;
      for (uint32_t i = 0; i < 25; ++i) entries.push_back({25 * layer + i, float(rand() % 9)});  // many ties
      depth_ = static_cast<uint32_t *>(
          emb__particle_bank_streams(stage_, emitter_->bank)->stream[embParticleStream_depth_index]);
      Fill(layer, entries, 25, true);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry &a, const Entry &b) { return a.value > b.value; });
      expected[h].push_back(entries);
    }
  }
  for (uint32_t h : handles) emb__sort_effect_depth_lists(stage_, h & 0xFFFF);
  emb__complete_work_queue(&stage_->queue);
  EXPECT_EQ(stage_->depth_sort_jobs.size, 40u);
  for (size_t h = 0; h < handles.size(); ++h) {
    handle_ = handles[h];
    emitter_ = Emitters(stage_, handle_)[0];
    depth_ = static_cast<uint32_t *>(
        emb__particle_bank_streams(stage_, emitter_->bank)->stream[embParticleStream_depth_index]);
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      EXPECT_EQ(Read(layer), expected[h][layer]) << "effect " << h << " layer " << layer;  // stable
      ExpectIndexesMatch(layer);
    }
  }
  stage_->depth_sort_jobs.clear();
}
INSTANTIATE_TEST_SUITE_P(Workers, FullSortTest, testing::Values(1, 4));

// The insertion sort against a reference on lists of every short length and
// on longer ones, reversed, ordered and with NaN values (which must not make
// it run off either end).
TEST_F(SpriteOrderingTest, InsertionSortMatchesAStableReference) {
  Build();
  emb_depth_sort_job job = {&stage_->particle_banks.streams, &Current(0)};
  srand(11);
  for (uint32_t n = 0; n < 40; ++n) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<Entry> entries;
      for (uint32_t i = 0; i < n; ++i)
        entries.push_back({i, shape == 0 ? float(rand() % 9) : (shape == 1 ? float(i) : float(n - i))});
      Fill(0, entries, n, true);
      emb__insertion_sort_depth(nullptr, &job);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry &a, const Entry &b) { return a.value > b.value; });
      ASSERT_EQ(Read(0), entries) << "n " << n << " shape " << shape;
      ExpectIndexesMatch(0);
    }
  }
  std::vector<Entry> odd;
  for (uint32_t i = 0; i < 30; ++i) odd.push_back({i, i % 5 == 0 ? std::nanf("") : float(i % 7)});
  Fill(0, odd, 30, true);
  emb__insertion_sort_depth(nullptr, &job);
  EXPECT_EQ(Current(0).size, 30u);
  ExpectIndexesMatch(0);
}

TEST_F(SpriteOrderingTest, EffectsSortByOrderKeyThenFarthestFirst) {
  stage_ = Seeded();
  ASSERT_NE(stage_, nullptr);
  emb_vector<emb_effect_entry> &list = stage_->effect_lists[stage_->effect_list & 1];
  auto order = [&](std::vector<emb_effect_entry> entries, bool by_distance) {
    if (by_distance)
      emb__set_stage_flags(stage_, embStageFlag_effect_distance_order);
    else
      emb__clear_stage_flags(stage_, embStageFlag_effect_distance_order);
    list.clear();
    for (const emb_effect_entry &e : entries) list.push_back(e);
    emb__sort_effects(stage_);
    std::vector<uint32_t> slots;
    for (const emb_effect_entry &e : list) slots.push_back(e.slot);
    return slots;
  };
  EXPECT_EQ(order({{0, 1.0f, 0}, {1, 5.0f, 0}, {2, 3.0f, 0}}, true), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(order({{0, 1.0f, 0}, {1, 5.0f, 0}, {2, 3.0f, 0}}, false), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(order({{0, 9.0f, 2}, {1, 1.0f, 0}, {2, 7.0f, 1}, {3, 4.0f, 0}}, true), (std::vector<uint32_t>{3, 1, 2, 0}));
  EXPECT_EQ(order({{0, 9.0f, 2}, {1, 1.0f, 0}, {2, 7.0f, 1}, {3, 4.0f, 0}}, false),
            (std::vector<uint32_t>{1, 3, 2, 0}));
  EXPECT_EQ(order({}, true), std::vector<uint32_t>{});
  list.clear();
}

// With distance ordering on, three effects at distances 1, 5 and 3 from the
// camera are ticked in the order 5, 3, 1 (the distances a tick measures
// order the next tick).
TEST_F(SpriteOrderingTest, EffectsTickFarthestFirstWithDistanceOrder) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 1);
  ASSERT_EQ(info.effect_distance_order, 1u);
  info.sprites_per_layer = 64;
  stage_ = MakeStage(info);
  ASSERT_NE(stage_, nullptr);
  stage_->camera_position[0] = 2.0f;
  const float distances[3] = {1.0f, 5.0f, 3.0f};
  std::vector<uint32_t> slots;
  for (float d : distances) {
    const uint32_t h = emb__add_effect_to_stage(stage_, Still("Placed", 1));
    ASSERT_NE(h, EMB_NO_INDEX);
    Instance(stage_, h).offset[0] = 2.0f;
    Instance(stage_, h).offset[2] = d;
    slots.push_back(h & 0xFFFF);
  }
  static std::vector<uint32_t> ticked;
  ticked.clear();
  stage_->tick_jobs.observe = [](emb_stage *stage, uint32_t phase, void *) {
    if (phase != embTickPhase_effects) return;
    ticked.clear();
    for (const emb_effect_entry &e : stage->effect_lists[stage->effect_list & 1]) ticked.push_back(e.slot);
  };
  emb_UpdateStage(stage_, 1000.0 / 60.0);
  EXPECT_EQ(ticked, slots);  // added order: no distances measured yet
  emb_UpdateStage(stage_, 1000.0 / 60.0);
  EXPECT_EQ(ticked, (std::vector<uint32_t>{slots[1], slots[2], slots[0]}));
  // Measured by one Newton step of the inverse square root: within 0.2%.
  for (const emb_effect_entry &e : stage_->effect_lists[stage_->effect_list & 1]) {
    const float d = distances[e.slot == slots[0] ? 0 : (e.slot == slots[1] ? 1 : 2)];
    EXPECT_NEAR(e.distance, d, 2e-3f * d);
  }
}

TEST(GpuGroupCompare, OrdersByKeyThenRecord) {
  struct Case {
    emb_gpu_sort_entry a, b;
    int expected;
  };
  const Case cases[] = {
      {{1, 9}, {2, 0}, -1},
      {{2, 0}, {1, 9}, 1},
      {{uint64_t(1) << 32, 0}, {0xFFFFFFFF, 5}, 1},  // the layer in the high word counts first
      {{3, 4}, {3, 7}, -1},
      {{3, 7}, {3, 4}, 1},
      {{3, 7}, {3, 7}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(emb__sort_gpu_group_compare(&c.a, &c.b), c.expected);
  std::vector<emb_gpu_sort_entry> entries = {{5, 2}, {1, 3}, {5, 0}, {0, 9}, {1, 1}};
  qsort(entries.data(), entries.size(), sizeof(emb_gpu_sort_entry), emb__sort_gpu_group_compare);
  std::vector<uint32_t> records;
  for (const emb_gpu_sort_entry &e : entries) records.push_back(e.record);
  EXPECT_EQ(records, (std::vector<uint32_t>{9, 1, 3, 0, 2}));
}

// Over many ticks of moving particles (with and without workers), every
// sorted effect's depth lists hold one entry per live particle of its
// layer, each particle's depth index names its entry, and the lists of
// guaranteed-order effects are in order after every tick.
class SortedTicksTest : public SpriteOrderingTest, public testing::WithParamInterface<int> {};

TEST_P(SortedTicksTest, DepthListsStayConsistentAcrossTicks) {
  if (GetParam() > 1) {
    ASSERT_NE(emb_BeginEmberloom(GetParam(), 0, nullptr), nullptr);
  }
  stage_ = Seeded(256);
  ASSERT_NE(stage_, nullptr);
  stage_->camera_position[2] = -4.0f;
  struct Kind {
    uint32_t flags;
    uint32_t passes;
  };
  const Kind kinds[] = {{embEffectFlag_draw_order_by_depth | embEffectFlag_guaranteed_draw_order, 0},
                        {embEffectFlag_draw_order_by_depth, 2},
                        {embEffectFlag_draw_order_by_age, 0}};
  std::vector<uint32_t> handles;
  for (const Kind &k : kinds) {
    emb_effect_descriptor *d = Still("Kind", 2, 300.0f);
    d->effect_flags |= k.flags;
    d->sort_passes = k.passes;
    for (uint32_t i = 0; i < d->children.size; ++i) {
      Controls(d->children[i]).emission_type = embEmissionType_area;
      Controls(d->children[i]).layer = int32_t(i * 2);
      // Once ageing runs, the first particles die while others are born.
      Constant(d->children[i]->core.graph_set_index, embEmitterGraph_base_life, 400.0f);
      Constant(d->children[i]->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    }
    handles.push_back(emb__add_effect_to_stage(stage_, d));
    ASSERT_NE(handles.back(), EMB_NO_INDEX);
  }
  for (int t = 0; t < 60; ++t) {
    emb_UpdateStage(stage_, 1000.0 / 60.0);
    emb_CompleteStageUpdate(stage_);
    for (size_t k = 0; k < handles.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "tick " << t << " kind " << k);
      emb_effect_instance &effect = Instance(stage_, handles[k]);
      for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
        uint32_t live = 0;
        for (emb_emitter_instance *e : Emitters(stage_, handles[k]))
          if (emb__emitter_layer(&ControlsOf(e->descriptor)) == layer) live += Bank(stage_, e).count;
        const emb_vector<emb_depth_entry> &list = effect.depth_lists[layer][effect.depth_current[layer] & 1];
        ASSERT_EQ(list.size, live) << "layer " << layer;
        for (uint32_t i = 0; i < list.size; ++i) {
          const uint32_t id = list.data[i].id;
          const uint32_t *depth = static_cast<const uint32_t *>(
              emb__particle_bank_streams(stage_, id >> 20)->stream[embParticleStream_depth_index]);
          ASSERT_EQ(depth[id & 0xFFFFF], i) << "layer " << layer;
          if (k == 0 && i > 0) {
            ASSERT_GE(list.data[i - 1].value, list.data[i].value) << "layer " << layer;
          }
        }
      }
    }
  }
  EXPECT_GT(Particles(stage_, handles[0]), 0u);
}
INSTANTIATE_TEST_SUITE_P(Workers, SortedTicksTest, testing::Values(1, 4));

}  // namespace
