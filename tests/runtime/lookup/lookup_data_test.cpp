// The global lookup data: easing records byte for byte, packed slots over
// every live library, shared slots of clones, in-place updates, the version
// and the upload counters, and running out of memory.
#include "runtime/lookup/lookup_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using LookupDataTest = LookupTest;

// The 48 bytes of a record as the GPU reads them.
struct RecordBytes {
  float f[8];
  uint32_t easing, flags, zero[2];
};
RecordBytes ReadRecord(const void *table, uint32_t slot) {
  RecordBytes r;
  static_assert(sizeof r == 48, "");
  std::memcpy(&r, static_cast<const uint8_t *>(table) + size_t(slot) * 48, sizeof r);
  return r;
}

const void *Table() { return emb_GetGlobalLookupData(); }
uint32_t RecordCount() { return uint32_t(emb_GetGlobalLookupDataSize() / 48); }

struct RecordCase {
  const char *name;
  std::vector<LookupTest::Node> nodes;
  uint32_t graph_flags;
  float right_handle, left_handle;  // node 0's right and node 1's left handle values
  float expect[4];  // start, first control, second control, end
};

TEST_F(LookupDataTest, EasingRecordFollowsNodesHandlesAndFlags) {
  const RecordCase cases[] = {
      {"two nodes, straight", {{0, 3}, {1, 9}}, 0, 0.0f, 0.0f, {3, 5, 7, 9}},
      {"two nodes, Bezier handles", {{0, 3}, {1, 9}}, embGraphFlag_bezier, 12.0f, -4.0f, {3, 12, -4, 9}},
      {"one node, towards 0", {{0, 6}}, 0, 0.0f, 0.0f, {6, 4, 2, 0}},
      {"one node, Bezier", {{0, 6}}, embGraphFlag_bezier, 2.5f, 0.0f, {6, 2.5f, 0, 0}},
      {"no node", {}, embGraphFlag_bezier, 0.0f, 0.0f, {0, 0, 0, 0}},
  };
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *emitter = AddEmitter(effect, "Sparks");
  emb_graph *graph = &GraphOf(emitter, 36);  // "overtime_intensity", the first record

  for (const RecordCase &c : cases) {
    SCOPED_TRACE(c.name);
    emb__remove_graph_nodes(graph);
    for (const LookupTest::Node &n : c.nodes) {
      emb_graph_node node = {};
      node.frame = n.frame;
      node.value = n.value;
      node.index = graph->nodes.size;
      ASSERT_NE(graph->nodes.push_back(node), nullptr);
    }
    if (graph->nodes.size > 0) graph->nodes[0].right_y = c.right_handle;
    if (graph->nodes.size > 1) graph->nodes[1].left_y = c.left_handle;
    // The multi-node flag (4) is not the record's business.
    graph->flags = c.graph_flags | embGraphFlag_oscillator | embGraphFlag_multi_node;
    graph->easing_type = embEasingType_smooth_step;
    graph->oscillator_frequency = 2.0f;
    graph->oscillator_amplitude = 0.25f;
    graph->oscillator_offset_x = 0.5f;
    graph->oscillator_offset_y = -1.0f;

    ASSERT_TRUE(emb__update_global_lookup_data());
    const RecordBytes r = ReadRecord(Table(), emitter->lookup_slot);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.f[i], c.expect[i]) << "value " << i;
    EXPECT_EQ(r.f[4], 2.0f);
    EXPECT_EQ(r.f[5], 0.25f);
    EXPECT_EQ(r.f[6], 0.5f);
    EXPECT_EQ(r.f[7], -1.0f);
    EXPECT_EQ(r.easing, uint32_t(embEasingType_smooth_step));
    EXPECT_EQ(r.flags, c.graph_flags | embGraphFlag_oscillator);
    EXPECT_EQ(r.zero[0], 0u);
    EXPECT_EQ(r.zero[1], 0u);
  }
  emb_FreeLibrary(library);
}

// Marks every easing graph of the set with its position, so that a record can
// be traced back to the graph it came from.
void MarkPositions(emb_graph_set &set) {
  for (uint32_t p = 0; p < set.graphs.size; ++p) {
    emb_graph &g = set.graphs.data[p];
    LookupTest::SetConstant(&g, float(p));
  }
}

std::vector<uint32_t> StartValues(uint32_t slot, uint32_t count) {
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < count; ++i) values.push_back(uint32_t(ReadRecord(Table(), slot + i).f[0]));
  return values;
}

TEST_F(LookupDataTest, TwoEmittersPackTheirRecordsInPositionOrder) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "Flame");
  emb_effect_descriptor *b = AddEmitter(effect, "Smoke");
  MarkPositions(SetOf(a));
  MarkPositions(SetOf(b));

  const uint32_t version = emb_GetGlobalLookupDataVersion();
  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), version + 1);
  EXPECT_EQ(RecordCount(), 76u);
  EXPECT_EQ(emb_GetGlobalLookupDataSize(), 76u * 48u);

  std::vector<uint32_t> slots = {a->lookup_slot, b->lookup_slot};
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<uint32_t>{0, 21}));

  // Positions 36, 37, 38, 40 and 41 to 57: the heat response (39, type 52)
  // and everything below type 55 are not compiled.
  std::vector<uint32_t> expected = {36, 37, 38};
  for (uint32_t p = 40; p <= 57; ++p) expected.push_back(p);
  EXPECT_EQ(StartValues(a->lookup_slot, 21), expected);
  EXPECT_EQ(StartValues(b->lookup_slot, 21), expected);
  emb_FreeLibrary(library);
}

TEST_F(LookupDataTest, RibbonEmittersCompileTwentyThreeRecords) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Trail");
  emb_effect_descriptor *ribbon = AddRibbon(effect, "Ribbon");
  emb_effect_descriptor *emitter = AddEmitter(effect, "Sparks");
  MarkPositions(SetOf(ribbon));

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(RecordCount(), 76u);
  std::vector<uint32_t> expected = {17, 18, 19, 20};
  for (uint32_t p = 22; p <= 40; ++p) expected.push_back(p);
  EXPECT_EQ(StartValues(ribbon->lookup_slot, 23), expected);
  // The ribbon is visited first (last child pushed, first visited) and the
  // particle emitter's records follow its 23.
  EXPECT_EQ(ribbon->lookup_slot, 21u);
  EXPECT_EQ(emitter->lookup_slot, 0u);
  // Records past the last one written are zero.
  const RecordBytes tail = ReadRecord(Table(), 75);
  EXPECT_EQ(tail.f[0], 0.0f);
  EXPECT_EQ(tail.easing, 0u);
  emb_FreeLibrary(library);
}

TEST_F(LookupDataTest, WalksEveryLiveLibraryAndFoldersAndSkipsMarkedRoots) {
  emb_effect_library *first = emb_CreateLibrary();
  emb_effect_library *second = emb_CreateLibrary();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  emb_effect_descriptor *folder = AddRoot(first, embDescriptorType_folder, "Folder");
  emb_effect_descriptor *inside = AddChild(folder, embDescriptorType_effect, "Inside");
  emb_effect_descriptor *nested = AddEmitter(inside, "Nested");
  emb_effect_descriptor *skipped_root = AddEffect(first, "Skipped");
  emb_effect_descriptor *skipped = AddEmitter(skipped_root, "Hidden");
  skipped_root->emitter_flags |= 0x1000;
  skipped->lookup_slot = 12345;
  emb_effect_descriptor *other = AddEmitter(AddEffect(second, "Other"), "Elsewhere");

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(RecordCount(), 76u);
  EXPECT_EQ(nested->lookup_slot, 0u);  // first library first
  EXPECT_EQ(other->lookup_slot, 21u);
  EXPECT_EQ(skipped->lookup_slot, 12345u);

  // A freed library drops out of the next rebuild.
  emb_FreeLibrary(first);
  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(RecordCount(), 38u);
  EXPECT_EQ(other->lookup_slot, 0u);
  emb_FreeLibrary(second);
  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(RecordCount(), 0u);
}

TEST_F(LookupDataTest, SharedSlotsPointAtTheSourceOrAreDropped) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *source = AddEmitter(AddEffect(library, "Fire"), "Flame");
  emb_effect_descriptor *copies = AddEffect(library, "Copies");
  // A copy that is not in the path index itself but carries the source's
  // path, as a template's copied effect does.
  emb_effect_descriptor *copy = AddEmitter(copies, "Copy");
  copy->property_flags |= embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  copy->path_hash = source->path_hash;
  copy->effect_flags |= embEffectFlag_shared_lookup_slot;
  // One whose path names nothing keeps no share.
  emb_effect_descriptor *orphan = AddEmitter(copies, "Orphan");
  orphan->effect_flags |= embEffectFlag_shared_lookup_slot;
  // A share is only taken from a descriptor of the same type.
  emb_effect_descriptor *ribbon = AddRibbon(copies, "Ribbon");
  ribbon->path_hash = source->path_hash;
  ribbon->effect_flags |= embEffectFlag_shared_lookup_slot;

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(copy->lookup_slot, source->lookup_slot);
  EXPECT_TRUE(copy->effect_flags & embEffectFlag_shared_lookup_slot);
  EXPECT_FALSE(orphan->effect_flags & embEffectFlag_shared_lookup_slot);
  EXPECT_FALSE(ribbon->effect_flags & embEffectFlag_shared_lookup_slot);
  EXPECT_NE(orphan->lookup_slot, source->lookup_slot);
  // Source, orphan and ribbon reserve records; the copy does not.
  EXPECT_EQ(RecordCount(), 3u * 38u);
  emb_FreeLibrary(library);
}

TEST_F(LookupDataTest, InPlaceUpdateRewritesOneEmitterOrRebuildsWhenOutside) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "Flame");
  emb_effect_descriptor *b = AddEmitter(effect, "Smoke");
  MarkPositions(SetOf(a));
  MarkPositions(SetOf(b));
  ASSERT_TRUE(emb__update_global_lookup_data());

  SetConstant(&GraphOf(a, 36), 99.0f);
  const uint32_t version = emb_GetGlobalLookupDataVersion();
  ASSERT_TRUE(emb__update_emitter_lookup_data(a));
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), version + 1);
  EXPECT_EQ(ReadRecord(Table(), a->lookup_slot).f[0], 99.0f);
  EXPECT_EQ(ReadRecord(Table(), a->lookup_slot + 1).f[0], 37.0f);
  EXPECT_EQ(ReadRecord(Table(), b->lookup_slot).f[0], 36.0f);
  EXPECT_EQ(RecordCount(), 76u);

  // An emitter added since the last rebuild has no room in the table yet.
  emb_effect_descriptor *c = AddEmitter(effect, "Embers");
  c->lookup_slot = 76;
  ASSERT_TRUE(emb__update_emitter_lookup_data(c));
  EXPECT_EQ(RecordCount(), 3u * 38u);
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), version + 2);
  EXPECT_LT(c->lookup_slot, 3u * 21u);

  // Effects and folders have no records.
  EXPECT_FALSE(emb__update_emitter_lookup_data(effect));
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), version + 2);
  emb_FreeLibrary(library);
}

TEST_F(LookupDataTest, ReleasedSlotsQueueUntilTheNextRebuild) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "Flame");
  emb_effect_descriptor *b = AddEmitter(effect, "Smoke");
  ASSERT_TRUE(emb__update_global_lookup_data());
  b->effect_flags |= embEffectFlag_shared_lookup_slot;  // a share is not released

  emb__release_descriptor_gpu_slots(effect);
  const emb_vector<uint32_t> *released = emb__released_lookup_slots();
  ASSERT_NE(released, nullptr);
  ASSERT_EQ(released->size, 1u);
  EXPECT_EQ(released->data[0], a->lookup_slot);

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(emb__released_lookup_slots()->size, 0u);
  emb_FreeLibrary(library);
}

TEST_F(LookupDataTest, UploadCountersFollowFreedLibrariesOnly) {
  EXPECT_EQ(emb_GetGraphFreedLibraryCount(), 0u);
  emb_effect_library *plain = emb_CreateLibrary();
  emb_effect_library *gpu = emb_CreateLibrary();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(gpu, nullptr);
  emb_gpu_emitter_slot slot = {};
  ASSERT_NE(emb__context->gpu_emitter_slots.push_back(slot), nullptr);
  ASSERT_NE(gpu->gpu_emitter_slots.push_back(0u), nullptr);

  emb_FreeLibrary(plain);
  EXPECT_EQ(emb_GetGraphFreedLibraryCount(), 0u);
  emb_FreeLibrary(gpu);
  EXPECT_EQ(emb_GetGraphFreedLibraryCount(), 1u);

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(emb_GetGraphLookupCounterB(), 0u);
  EXPECT_EQ(emb_GetGraphLookupCounterC(), 0u);
}

TEST_F(LookupDataTest, RebuildReportsMemoryRunningOutAndRecovers) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  for (int i = 0; i < 4; ++i) AddEmitter(effect, "Emitter");

  ExhaustPools();
  const uint32_t version = emb_GetGlobalLookupDataVersion();
  EXPECT_FALSE(emb__update_global_lookup_data());
  EXPECT_EQ(emb_GetGlobalLookupDataVersion(), version + 1);
  EXPECT_LT(RecordCount(), 4u * 38u);
  ReleasePools();

  ASSERT_TRUE(emb__update_global_lookup_data());
  EXPECT_EQ(RecordCount(), 4u * 38u);
  emb_FreeLibrary(library);
}

}  // namespace
