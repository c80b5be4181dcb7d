// Frame graph building and connections: ids, registration by name, resource
// constructors and the usage record each connect call produces.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "orzo/frame_graph/plan_fixture.h"
#include "orzo/buffers.h"

namespace {

using FrameGraphBuilding = FramePlanTest;

// Passes and resources draw their ids from one counter in the order they are made, so an id
// identifies a node within the graph but is not an index into either list. The buffer made between
// the two passes takes 1, which is why the second pass gets 2 and not 1.
TEST_F(FrameGraphBuilding, PassesAndResourcesShareOneIdCounter) {
  begin();
  orzo_pass_node *p = orzo_BeginRenderPass("P");
  orzo_resource_node *r = buffer("R");
  orzo_pass_node *q = orzo_BeginComputePass("Q");
  EXPECT_EQ(p->id, 0u);
  EXPECT_EQ(r->id, 1u);
  EXPECT_EQ(q->id, 2u);
  // The header packs two values: the low 32 bits hold the structure type and the high 32 bits the
  // kind of pass, here 0 for a render pass and 2 for a compute pass. The cast to uint32_t drops
  // the kind before the type is compared.
  EXPECT_EQ(uint32_t(p->header), orzo_StructTypeWord(ORZO_STRUCT_TYPE_PASS_NODE));
  EXPECT_EQ(p->header >> 32, 0u);
  EXPECT_EQ(q->header >> 32, 2u);
  // Beginning the compute pass ended the render pass.
  EXPECT_EQ(orzo__current_pass(), q);
  EXPECT_EQ(p->stage_mask, 0x0Cu);
  EXPECT_EQ(q->stage_mask, 0x800u);
  EXPECT_EQ(q->queue_class, 2u);
  end();
}

TEST_F(FrameGraphBuilding, DuplicateNameInvalidatesTheGraphAndIsNotCached) {
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, nullptr, 0);
  begin("dup", &key);
  orzo_resource_node *first = buffer("same");
  orzo_resource_node *second = buffer("same");
  // A refused name still gives the caller a usable, distinct node, so building code can go on
  // without a null check. The failure shows in the graph's status at the end.
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // This write and the essential flag give the graph work that is needed. Without them the graph
  // would have nothing to run, and the status could not be put down to the duplicate name.
  pass(ORZO_PASS_COMPUTE, "c", {}, {first});
  orzo_FlagResourceEssential(first);
  orzo_frame_graph *graph = end();
  EXPECT_EQ(graph->status, 8u);
  EXPECT_EQ(graph->resource_list.size(), 1u);  // the second is stored but not named
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), nullptr);
  EXPECT_FALSE(graph->flags & ORZO_GRAPH_COMPILED);
}

TEST_F(FrameGraphBuilding, CallsWithoutAGraphDoNothing) {
  EXPECT_EQ(orzo_EndFrameGraph(), nullptr);
  EXPECT_EQ(orzo_BeginRenderPass("x"), nullptr);
  // The helper passes on the null it gets when no graph is open. The two void calls below have
  // nothing to return, so for them reaching the end of the test is the check.
  EXPECT_EQ(buffer("x"), nullptr);
  orzo_ConnectInput(nullptr);
  orzo_SetPassTask(plan_test_task, nullptr);
}

TEST_F(FrameGraphBuilding, TransientImageDefaultsToTheSwapchainSize) {
  begin();
  // The zeros for width, height, mip levels and layers ask for defaults: the size becomes the
  // fixture's 640 by 480 swapchain, and the two counts become 1. The device format is resolved
  // here as well, to 44, while the node's kind still records that it was asked for by that
  // placeholder.
  orzo_image_resource_info info{ORZO_DEVICE_FORMAT, 0x80, 0, 0, 0, 0};
  orzo_resource_node *node = orzo_AddTransientImageResource("target", &info);
  EXPECT_EQ(node->image.width, 640u);
  EXPECT_EQ(node->image.height, 480u);
  EXPECT_EQ(node->image.mip_levels, 1u);
  EXPECT_EQ(node->image.layers, 1u);
  EXPECT_EQ(node->image.format, 44u);
  EXPECT_EQ(node->kind, uint32_t(ORZO_RESOURCE_DEVICE_FORMAT));
  EXPECT_EQ(node->image.reserved, 4u);  // multisampled: the device's sample count
  orzo_resource_node *depth = image("depth", 126);
  EXPECT_EQ(depth->kind, uint32_t(ORZO_RESOURCE_IMAGE));
  EXPECT_EQ(depth->image.aspect, 0x2u);
  // The aspect follows from the format: 126 has depth alone and gives 0x2, while 130 adds stencil
  // and gives 0x2 | 0x4 = 0x6.
  EXPECT_EQ(image("depth_stencil", 130)->image.aspect, 0x6u);
  end();
}

TEST_F(FrameGraphBuilding, ImportedBufferKindFollowsItsUsage) {
  struct Case {
    uint32_t usage;
    // The usage bits are tested in an order of precedence. The second case sets both 0x40 and
    // 0x100 and gets 0x0A, where 0x100 alone gives 0x12, so 0x40 wins when both are present.
    uint32_t kind;
  } cases[] = {{0x20, 0x02}, {0x40 | 0x100, 0x0A}, {0x100, 0x12}, {0x80, 0x06}};
  for (const Case &c : cases) {
    // Each case opens a graph of its own. Within one graph the repeated name "imported" would
    // count as a duplicate and invalidate it.
    begin();
    orzo_buffer buffer{4096, 0, nullptr, c.usage, 0};
    orzo_resource_node *node = orzo_ImportBufferResource("imported", &buffer, nullptr);
    EXPECT_EQ(node->kind, c.kind) << "usage " << c.usage;
    EXPECT_EQ(node->node_flags & 0x22u, 0x22u);
    EXPECT_EQ(node->buffer_size, 4096u);
    // The node hands back the caller's own pointer and not a copy, so an imported buffer has to
    // stay alive for as long as the graph is in use.
    EXPECT_EQ(orzo_GetResourceBuffer(node), &buffer);
    end();
  }
}

TEST_F(FrameGraphBuilding, PrintingPrintsOnlyTheFixedLine) {
  testing::internal::CaptureStdout();
  // A null graph is enough here because the printed line does not depend on one. The comparison
  // below is exact, including the newline at the end.
  orzo_PrintCompiledFrameGraph(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--- Printing the frame graph is only available in debug mode or if you define ORZO_DEBUGGING ---\n");
}

// ---------------------------------------------------------------------------
// The graph's arena

bool in_arena(const orzo_frame_graph *graph, const void *pointer) {
  const unsigned char *at = static_cast<const unsigned char *>(pointer);
  // Walks the chain of blocks and tests a half-open range in each, so the address just past a
  // block does not count as inside. The bound is the block's capacity and not the part in use: a
  // match tells which arena owns the memory, not that a record was allocated there.
  for (const orzo_linear_arena *block = graph->arena; block; block = block->next)
    if (at >= block->memory && at < block->memory + block->capacity) return true;
  return false;
}

// Every record the building and the compile made: the graph, its nodes, their
// connection tables, the name and version tables, the groups, levels and waves.
void expect_records_in_arena(const orzo_frame_graph *graph) {
  // The graph record sits in memory that is reached through its own arena field, so it cannot
  // outlive its blocks.
  EXPECT_TRUE(in_arena(graph, graph));
  for (const orzo_pass_node &pass : graph->passes) {
    EXPECT_TRUE(in_arena(graph, &pass)) << pass.name;
    // An empty table need not have any storage, and its data pointer may then be null, so the
    // address is checked only when there is at least one entry.
    if (!pass.inputs.records.empty()) EXPECT_TRUE(in_arena(graph, pass.inputs.records.data())) << pass.name;
    if (!pass.outputs.keys.empty()) EXPECT_TRUE(in_arena(graph, pass.outputs.keys.data())) << pass.name;
  }
  for (const orzo_resource_node &node : graph->resources) {
    EXPECT_TRUE(in_arena(graph, &node)) << node.name;
    if (!node.usage_history.empty()) EXPECT_TRUE(in_arena(graph, node.usage_history.data())) << node.name;
  }
  EXPECT_TRUE(in_arena(graph, graph->resource_names.data()));
  EXPECT_TRUE(in_arena(graph, graph->resource_list.data()));
  EXPECT_TRUE(in_arena(graph, graph->version_lists.data()));
  EXPECT_TRUE(in_arena(graph, graph->version_lists.front().data()));
  // Stops before front() is called on an empty list. A failed ASSERT returns from this helper
  // alone; the test that called it carries on.
  ASSERT_FALSE(graph->pass_groups.empty());
  EXPECT_TRUE(in_arena(graph, graph->pass_groups.data()));
  EXPECT_TRUE(in_arena(graph, graph->pass_groups.front().passes.data()));
  EXPECT_TRUE(in_arena(graph, graph->levels.data()));
  EXPECT_TRUE(in_arena(graph, graph->waves.data()));
  EXPECT_TRUE(in_arena(graph, graph->execution_list.data()));
}

using FrameGraphArena = FramePlanTest;

TEST_F(FrameGraphArena, EveryRecordOfTheGraphLivesInItsArena) {
  begin();
  orzo_resource_node *a = buffer("a");
  orzo_resource_node *b = buffer("b");
  pass(ORZO_PASS_COMPUTE, "make", {}, {a});
  pass(ORZO_PASS_COMPUTE, "use", {a}, {b});
  // Writing a again after "use" has read it gives the name more than one version, so the version
  // tables checked by the helper hold more than a single entry. The essential flag below keeps
  // this last write, and through it the two passes before it, from being culled.
  pass(ORZO_PASS_COMPUTE, "again", {b}, {a});  // a second version of a
  orzo_FlagResourceEssential(a);
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  expect_records_in_arena(graph);
  EXPECT_FALSE(orzo__graph_arena_grew(graph)) << "a small graph fits its first block";
  // 256 << 10 is 262144 bytes. The capacity equals the size of one block, so nothing was chained.
  EXPECT_EQ(orzo__graph_arena_capacity(graph), 256u << 10);
  // The arena is no longer in use once the graph has ended.
  EXPECT_EQ(orzo__graph_arena_in_use(), nullptr);
}

TEST_F(FrameGraphArena, AGraphLargerThanItsFirstBlockChainsMoreBlocks) {
  orzo_graph_environment env = single_queue();
  // The environment has to be installed before begin(), since the graph record itself already
  // comes out of the first block.
  env.graph_allocation_size = 4096;
  use_queues(env);
  begin();
  orzo_resource_node *data = buffer("data");
  orzo_FlagResourceEssential(data);
  // The nodes keep pointers to these names and do not copy them, as the pointer comparison after
  // the loop shows, so the array must outlive the graph's use. The longest name, "w63", needs 4 of
  // the 8 bytes.
  char names[64][8];
  orzo_pass_node *first = nullptr;
  for (int i = 0; i < 64; i++) {
    std::snprintf(names[i], sizeof names[i], "w%d", i);
    orzo_pass_node *p = pass(ORZO_PASS_COMPUTE, names[i], {}, {data});
    // The first node is kept by address while 63 more passes are added. If growing the graph moved
    // its nodes, this pointer would dangle, and so would the pointers that callers hold between
    // calls.
    if (!first) first = p;
  }
  EXPECT_EQ(first->name, names[0]) << "nodes never move while the graph grows";
  orzo_frame_graph *graph = end();
  EXPECT_TRUE(orzo__graph_arena_grew(graph));
  EXPECT_GT(orzo__graph_arena_capacity(graph), 4096u);
  expect_records_in_arena(graph);
}

TEST_F(FrameGraphArena, GraphsBuiltOnTwoThreadsAtOnceKeepTheirOwnArenas) {
  // Each thread builds its own graph between the same steps of the other.
  orzo_frame_graph *graphs[2] = {};
  std::thread other([&] {
    // A failed ASSERT leaves the lambda and not the test. The slot for this graph then stays null,
    // which the null check after the join catches.
    ASSERT_EQ(orzo_BeginComputeFrameGraph(nullptr, "other", nullptr), 1);
    orzo_buffer_resource_info info{0, 0, 256};
    orzo_resource_node *r = orzo_AddTransientBufferResource("r", &info);
    orzo_BeginComputePass("p");
    orzo_ConnectOutput(r);
    orzo_SetPassTask(plan_test_task, nullptr);
    orzo_FlagResourceEssential(r);
    graphs[1] = orzo_EndFrameGraph();
  });
  begin("mine");
  orzo_resource_node *mine = buffer("r");
  pass(ORZO_PASS_COMPUTE, "p", {}, {mine});
  orzo_FlagResourceEssential(mine);
  // The join must come before the slot written by the other thread is read. It also means that the
  // other graph has ended while this thread's graph is still open, so ending one must not close
  // the other.
  other.join();
  graphs[0] = end();
  ASSERT_NE(graphs[1], nullptr);
  EXPECT_NE(graphs[0]->arena, graphs[1]->arena);
  expect_records_in_arena(graphs[0]);
  expect_records_in_arena(graphs[1]);
  EXPECT_FALSE(in_arena(graphs[0], &graphs[1]->passes.front()));
  // This graph was ended directly through orzo_EndFrameGraph and not through the fixture's end(),
  // so the test destroys it itself, after the last check that reads its arena.
  orzo__destroy_frame_graph(graphs[1]);
}

// ---------------------------------------------------------------------------
// Connections

using FrameGraphConnections = FramePlanTest;

TEST_F(FrameGraphConnections, UsageKindByPassAndResource) {
  begin();
  orzo_resource_node *vertices = buffer("vertices", 64, 0x10);
  orzo_resource_node *indices = buffer("indices", 64, 0x20);
  orzo_resource_node *data = buffer("data");
  orzo_resource_node *picture = image("picture");
  orzo_resource_node *depth = image("depth", 126);
  orzo_pass_node *render = orzo_BeginRenderPass("render");
  orzo_ConnectInput(vertices);
  orzo_ConnectInput(indices);
  orzo_ConnectInput(picture);
  orzo_ConnectOutput(depth);
  orzo_ConnectOutput(data);  // render passes write no buffers
  // Connect calls apply to the current pass, so each begin redirects those that follow. The same
  // depth image is thus recorded as kind 17 when the render pass writes it and as kind 22 when the
  // transfer pass does.
  orzo_pass_node *compute = orzo_BeginComputePass("compute");
  orzo_ConnectInput(data);
  orzo_ConnectOutput(picture);
  orzo_pass_node *transfer = orzo_BeginTransferPass("transfer");
  orzo_ConnectInput(data);
  orzo_ConnectOutput(depth);

  // The usage pointers are looked up after all the connections are made. Taken earlier, they could
  // be left dangling when a later connect makes a record table grow.
  struct Case {
    const orzo_resource_usage *usage;
    uint32_t kind, stage, access, layout;
  } cases[] = {
      {input_of(render, "vertices"), 1, 0xC, 0x24, 0},    {input_of(render, "indices"), 2, 0x20004, 0x6, 0},
      {input_of(render, "picture"), 9, 0x80, 0x20, 5},    {output_of(render, "depth"), 17, 0x300, 0x400, 3},
      {input_of(compute, "data"), 6, 0x800, 0x60, 0},     {output_of(compute, "picture"), 11, 0x800, 0x40, 1},
      {input_of(transfer, "data"), 8, 0x1000, 0x1800, 0}, {output_of(transfer, "depth"), 22, 0x1000, 0x1000, 7},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    ASSERT_NE(cases[i].usage, nullptr) << "case " << i;
    EXPECT_EQ(cases[i].usage->kind, cases[i].kind) << "case " << i;
    EXPECT_EQ(cases[i].usage->stage, cases[i].stage) << "case " << i;
    EXPECT_EQ(cases[i].usage->access, cases[i].access) << "case " << i;
    EXPECT_EQ(cases[i].usage->layout, cases[i].layout) << "case " << i;
  }
  EXPECT_EQ(output_of(render, "data"), nullptr);
  EXPECT_TRUE(render->outputs.records.size() == 1);
  // No clear value was set for the depth image, so 1.0 is the default for a first depth write, and
  // load operation 1 applies it.
  EXPECT_EQ(output_of(render, "depth")->clear[0], 1.0f);
  EXPECT_EQ(output_of(render, "depth")->load_op, 1u);
  EXPECT_EQ(output_of(transfer, "depth")->aspect, 0x2u);
  EXPECT_EQ(vertices->buffer_info.usage & 0x80u, 0x80u);
  EXPECT_EQ(indices->buffer_info.usage & 0x40u, 0x40u);
  end();
}

TEST_F(FrameGraphConnections, SecondColourWriteLoadsAndReads) {
  begin();
  orzo_resource_node *target = image("target");
  // The colour is set before the first connect because the usage record carries its own clear
  // value, which is read back from it below.
  orzo_SetResourceClearColor(target, 1, 0, 0, 1);
  orzo_pass_node *first = pass(ORZO_PASS_RENDER, "first", {}, {target});
  orzo_pass_node *second = pass(ORZO_PASS_RENDER, "second", {}, {target});
  const orzo_resource_usage *a = output_of(first, "target");
  const orzo_resource_usage *b = output_of(second, "target");
  EXPECT_EQ(a->load_op, 1u);  // clear
  EXPECT_EQ(a->access, 0x100u);
  EXPECT_EQ(a->clear[0], 1.0f);
  EXPECT_EQ(b->load_op, 0u);  // load
  // Loading reads what the first pass left in the target, so the access gains a read bit: 0x100 |
  // 0x80 = 0x180. The equal group keys below are what lets the compiler merge the two passes into
  // one rendering.
  EXPECT_EQ(b->access, 0x180u);
  EXPECT_EQ(first->group_key, second->group_key);
  end();
}

TEST_F(FrameGraphConnections, DepthWrittenAgainAfterASampleIsReadOnly) {
  begin();
  orzo_resource_node *depth = image("depth", 126);
  orzo_pass_node *first = pass(ORZO_PASS_RENDER, "first", {}, {depth});
  orzo_resource_node *colour = image("colour");
  // The sample between the two depth writes makes the difference. After it, connecting the depth
  // image as an output is recorded as a read-only input of kind 16 that loads its contents, so the
  // sampled depth is not overwritten.
  pass(ORZO_PASS_RENDER, "sample", {depth}, {colour});
  orzo_pass_node *third = pass(ORZO_PASS_RENDER, "third", {}, {depth});
  EXPECT_EQ(output_of(first, "depth")->kind, 17u);
  ASSERT_NE(input_of(third, "depth"), nullptr);  // read-only depth is an input
  EXPECT_EQ(input_of(third, "depth")->kind, 16u);
  EXPECT_EQ(input_of(third, "depth")->load_op, 0u);
  end();
}

TEST_F(FrameGraphConnections, SameInputTwiceKeepsOneRecordAndCountsTwoReaders) {
  begin();
  orzo_resource_node *data = buffer("data");
  orzo_pass_node *p = orzo_BeginComputePass("p");
  orzo_ConnectInput(data);
  orzo_ConnectInput(data);
  // The key is taken after both inputs and again after each output. The repeated output adds no
  // second record but still changes the key, so connecting an output twice can keep a pass from
  // matching one that connects it once.
  uint64_t key_before = p->group_key;
  orzo_ConnectOutput(data);
  uint64_t key_once = p->group_key;
  orzo_ConnectOutput(data);
  EXPECT_EQ(p->inputs.records.size(), 1u);
  // The reader count follows the connect calls and not the records: two calls leave one input
  // record and a count of two.
  EXPECT_EQ(data->reader_count, 2u);
  EXPECT_EQ(p->outputs.records.size(), 1u);
  EXPECT_NE(p->group_key, key_once);  // each output adds to the key
  EXPECT_NE(key_once, key_before);
  end();
}

TEST_F(FrameGraphConnections, ImageWrittenByComputeIsLoadedByARenderPass) {
  begin();
  orzo_resource_node *picture = image("picture");
  pass(ORZO_PASS_COMPUTE, "fill", {}, {picture});
  orzo_pass_node *draw = pass(ORZO_PASS_RENDER, "draw", {}, {picture});
  // The first render pass to touch an image would clear it, but here a compute pass has already
  // written the contents, so they are loaded.
  EXPECT_EQ(output_of(draw, "picture")->load_op, 0u);
  end();
}

TEST_F(FrameGraphConnections, SwapchainOutputClearsWithTheSwapchainColour) {
  orzo_graph_environment env = single_queue();
  env.swapchain_clear[2] = 0.5f;
  use_queues(env);
  begin();
  orzo_resource_node *swapchain = orzo_ImportSwapchainResource();
  orzo_pass_node *draw = orzo_BeginRenderPass("draw");
  orzo_ConnectSwapChainOutput();
  // The import chooses the swapchain's name itself, so the lookup takes the name from the node.
  const orzo_resource_usage *usage = output_of(draw, swapchain->name);
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->kind, 13u);
  EXPECT_EQ(usage->load_op, 1u);
  EXPECT_EQ(usage->clear[2], 0.5f);
  EXPECT_EQ(swapchain->image.width, 640u);
  end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups of a pass task (the executor points the command list at the pass)

namespace {

using FrameGraphPassResources = FramePlanTest;

TEST_F(FrameGraphPassResources, LookupsByNameReturnTheDeclaredNode) {
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *data = buffer("data");
  orzo_resource_node *picture = image("picture");
  int marker = 0;
  orzo_SetResourceUserData(data, &marker);
  orzo_pass_node *w1 = pass(ORZO_PASS_COMPUTE, "w1", {}, {data});
  orzo_pass_node *w2 = pass(ORZO_PASS_COMPUTE, "w2", {data}, {data, out});
  orzo_pass_node *draw = orzo_BeginRenderPass("draw");
  orzo_ConnectOutput(out);  // records nothing
  orzo_ConnectOutput(picture);
  orzo_SetPassTask(plan_test_task, nullptr);
  orzo_FlagResourceEssential(picture);
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);

  // Outside the executor the test sets the current pass by hand. The lookups search that pass's
  // own connections and not the whole graph, so the same name can give different answers for
  // different passes.
  orzo_command_list list{};
  list.task = w2;
  // w2's group writes version 1; the lookup gives version 0.
  const orzo_pass_group &second = graph->pass_groups[group_of(graph, w2)];
  EXPECT_EQ(orzo__table_find(second.outputs, orzo__name_hash("data"))->resource->version, 1u);
  EXPECT_EQ(orzo_GetPassOutputResource(&list, "data"), data);
  EXPECT_EQ(orzo_GetPassInputResource(&list, "data"), data);
  EXPECT_EQ(orzo_GetPassOutputBuffer(&list, "out"), &host);
  EXPECT_EQ(orzo_GetPassInputResource(&list, "missing"), nullptr);
  EXPECT_EQ(orzo_GetResourceUserData(orzo_GetPassInputResource(&list, "data")), &marker);
  list.task = w1;
  EXPECT_EQ(orzo_GetPassInputResource(&list, "data"), nullptr);  // no inputs at all
  list.task = draw;
  EXPECT_EQ(orzo_GetPassOutputBuffer(&list, "out"), nullptr);
  orzo_resource_node *found = orzo_GetPassOutputResource(&list, "picture");
  EXPECT_EQ(found, picture);
  EXPECT_EQ(orzo_GetResourceWidth(found), 64u);
  EXPECT_EQ(orzo_GetResourceMipLevels(found), 1u);
  // A buffer lookup on an image gives null, so a task that mixes up the two gets no pointer of the
  // wrong type.
  EXPECT_EQ(orzo_GetPassOutputBuffer(&list, "picture"), nullptr);
  EXPECT_EQ(orzo_ResourceHasBuffer(found), 0);
  list.task = nullptr;
  EXPECT_EQ(orzo_GetPassOutputResource(&list, "picture"), nullptr);
}

TEST_F(FrameGraphPassResources, TransientTakingOverReleasedMemoryWaitsForItsLastUse) {
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *a = buffer("a");
  orzo_resource_node *b = buffer("b");
  orzo_resource_node *c = buffer("c");
  // Counting the passes from 0, a is in use from 0 to 1, b from 1 to 2 and c from 2 to 3. Both a
  // and b are in use at pass 1, and both b and c at pass 2, so a and c are the one pair whose
  // lifetimes do not overlap.
  pass(ORZO_PASS_COMPUTE, "make a", {}, {a});
  pass(ORZO_PASS_COMPUTE, "a to b", {a}, {b});
  pass(ORZO_PASS_COMPUTE, "b to c", {b}, {c});
  pass(ORZO_PASS_COMPUTE, "c to out", {c}, {out});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  // a is released at "a to b"; c is created later in the same batch, and
  // so may share a's memory: it waits for a's last use.
  EXPECT_EQ(a->aliasing_stage, 0u);
  EXPECT_EQ(c->aliasing_stage, 0x800u);
  // a was only read at its last use, but its write was made visible to those
  // reads alone: c's first use (a write) waits for it too.
  EXPECT_EQ(c->aliasing_access, 0x40u);
  EXPECT_EQ(b->aliasing_access, 0u);
}

}  // namespace
