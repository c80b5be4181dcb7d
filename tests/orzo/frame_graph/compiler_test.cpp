// Frame graph compiler, synchronisation plan and cache: the compiled
// structures of small graphs, on one queue and on a faked three-queue table.
#include <gtest/gtest.h>

#include "orzo/frame_graph/plan_fixture.h"
#include "orzo/buffers.h"

#include <xxhash.h>

#include <cstdio>
#include <string>

namespace {

using FrameGraphCompiler = FramePlanTest;

// Culling works backwards. Nothing reads r2, so B goes; that removes the one reader of r1, whose
// count falls from 1 to 0, and A goes too. With no pass left, the status says that there is
// nothing to run.
TEST_F(FrameGraphCompiler, ChainWithoutAReaderIsCulledWhole) {
  begin();
  orzo_resource_node *r1 = buffer("r1");
  orzo_resource_node *r2 = buffer("r2");
  orzo_pass_node *a = pass(ORZO_PASS_COMPUTE, "A", {}, {r1});
  orzo_pass_node *b = pass(ORZO_PASS_COMPUTE, "B", {r1}, {r2});
  orzo_frame_graph *graph = end();
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN));
  EXPECT_EQ(graph->culled_pass_count, 2u);
  EXPECT_TRUE(a->pass_flags & ORZO_PASS_CULLED);
  EXPECT_TRUE(b->pass_flags & ORZO_PASS_CULLED);
  EXPECT_EQ(r1->reader_count, 0u);
}

TEST_F(FrameGraphCompiler, DeepCulledChainBesideNeededWorkStaysValid) {
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  // An imported buffer needs no essential flag: its writer "keep" survives without one, because
  // the contents outlast the graph. The transients r1 to r3 have no such claim, and their chain is
  // dropped.
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *r1 = buffer("r1");
  orzo_resource_node *r2 = buffer("r2");
  orzo_resource_node *r3 = buffer("r3");
  pass(ORZO_PASS_COMPUTE, "A", {}, {r1});
  pass(ORZO_PASS_COMPUTE, "B", {r1}, {r2});
  pass(ORZO_PASS_COMPUTE, "C", {r2}, {r3});
  orzo_pass_node *keep = pass(ORZO_PASS_COMPUTE, "keep", {}, {out});
  // This pass writes the imported buffer just as "keep" does, but it has no task to run and is
  // culled all the same.
  orzo_pass_node *no_task = orzo_BeginComputePass("no task");
  orzo_ConnectOutput(out);
  orzo_pass_node *kept_anyway = orzo_BeginComputePass("flagged");
  // The flag applies to the current pass, so it has to be set before another pass begins. It keeps
  // a pass that has no outputs, which would otherwise be culled.
  orzo_DoNotCullPass();
  orzo_SetPassTask(plan_test_task, nullptr);
  orzo_frame_graph *graph = end();
  EXPECT_EQ(graph->status, 0u);
  EXPECT_EQ(graph->culled_pass_count, 4u);  // A, B, C and the pass without a task
  EXPECT_TRUE(no_task->pass_flags & ORZO_PASS_CULLED);
  EXPECT_FALSE(kept_anyway->pass_flags & ORZO_PASS_CULLED);
  // The culled count does not tell which passes survived, so this checks that the needed one was
  // given a group.
  EXPECT_NE(group_of(graph, keep), UINT32_MAX);
  EXPECT_EQ(graph->dropped_transient_count, 3u);
  EXPECT_TRUE(graph->flags & ORZO_GRAPH_COMPILED);
}

TEST_F(FrameGraphCompiler, RenderPassesOnOneTargetShareAGroup) {
  begin();
  orzo_resource_node *target = image("target");
  orzo_FlagResourceEssential(target);
  orzo_pass_node *first = pass(ORZO_PASS_RENDER, "first", {}, {target});
  // Both passes write the same target and so share a group key, which lets the compiler put them
  // in one group in the order they were declared.
  orzo_pass_node *second = pass(ORZO_PASS_RENDER, "second", {}, {target});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  ASSERT_EQ(graph->pass_groups.size(), 1u);
  const orzo_pass_group &group = graph->pass_groups[0];
  ASSERT_EQ(group.passes.size(), 2u);
  EXPECT_EQ(group.passes[0], first);
  EXPECT_EQ(group.passes[1], second);
  EXPECT_EQ(output_of(first, "target")->load_op, 1u);
  EXPECT_EQ(output_of(second, "target")->load_op, 0u);
  EXPECT_EQ(output_of(second, "target")->access, 0x180u);
  EXPECT_EQ(group.renders, 1u);
  // One use of the target: one version, the transition from undefined.
  EXPECT_EQ(graph->version_lists[0].size(), 1u);
  // The merged group counts as a single use, so there is one transition, from layout 0 to the
  // attachment layout 2, ahead of the whole group. A barrier between the two passes would have to
  // split the rendering.
  ASSERT_EQ(group.barriers.images_before.size(), 1u);
  EXPECT_EQ(group.barriers.images_before[0].old_layout, 0u);
  EXPECT_EQ(group.barriers.images_before[0].new_layout, 2u);
}

TEST_F(FrameGraphCompiler, SecondComputeWriterIsAVersionWithAnImplicitRead) {
  begin();
  orzo_resource_node *data = buffer("data");
  orzo_FlagResourceEssential(data);
  orzo_pass_node *w1 = pass(ORZO_PASS_COMPUTE, "w1", {}, {data});
  orzo_pass_node *w2 = pass(ORZO_PASS_COMPUTE, "w2", {}, {data});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  uint32_t g1 = group_of(graph, w1), g2 = group_of(graph, w2);
  EXPECT_EQ(level_of(graph, g1), 0u);
  EXPECT_EQ(level_of(graph, g2), 1u);
  const orzo_pass_group &second = graph->pass_groups[g2];
  // The second writer declares no input. The compiler adds this read of the earlier version to the
  // group's inputs, and the read is what makes the group depend on the first writer and puts it on
  // level 1.
  const orzo_resource_usage *read = orzo__table_find(second.inputs, orzo__name_hash("data"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, 10u);
  EXPECT_EQ(read->resource, data);
  const orzo_resource_usage *write = orzo__table_find(second.outputs, orzo__name_hash("data"));
  // Each write makes a new version with a node of its own. The read above refers to version 0, the
  // declared node, while this write refers to version 1, whose root leads back to that node. Each
  // version records the group that produced it.
  EXPECT_EQ(write->resource->version, 1u);
  EXPECT_EQ(write->resource->root, data);
  EXPECT_EQ(write->resource->producer_group, g2);
  EXPECT_EQ(data->producer_group, g1);
  // One queue: a single wave, the writes ordered by one barrier.
  EXPECT_EQ(graph->waves.size(), 1u);
  ASSERT_EQ(graph->pass_groups[g1].barriers.buffers_after.size(), 1u);
  EXPECT_EQ(graph->pass_groups[g1].barriers.buffers_after[0].src_access, 0x40u);
}

TEST_F(FrameGraphCompiler, ThirdWriterOnOneQueueFollowsTheSecondBySubmission) {
  begin();
  orzo_resource_node *data = buffer("data");
  orzo_FlagResourceEssential(data);
  orzo_pass_node *w1 = pass(ORZO_PASS_COMPUTE, "w1", {}, {data});
  orzo_pass_node *w2 = pass(ORZO_PASS_COMPUTE, "w2", {}, {data});
  orzo_pass_node *w3 = pass(ORZO_PASS_COMPUTE, "w3", {}, {data});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  uint32_t g2 = group_of(graph, w2), g3 = group_of(graph, w3);
  EXPECT_EQ(level_of(graph, group_of(graph, w1)), 0u);
  EXPECT_EQ(level_of(graph, g2), 1u);
  // The second and third writers share a level, so the level alone does not order them. On one
  // queue the order value does, and the barrier below relies on it to stand between the two
  // writes.
  EXPECT_EQ(level_of(graph, g3), 1u);
  EXPECT_LT(graph->pass_groups[g2].order, graph->pass_groups[g3].order);
  // Between the second and the third write there is a barrier.
  const auto &after = graph->pass_groups[g2].barriers.buffers_after;
  ASSERT_EQ(after.size(), 1u);
  // The mask looks for the write bit alone, so the source may carry further access bits.
  EXPECT_EQ(after[0].src_access & 0x40u, 0x40u);
}

TEST_F(FrameGraphCompiler, WritersOnDifferentQueuesAreOrdered) {
  // The queue table must be in place before begin(). With several queues, the order of submission
  // on one queue says nothing about work on another.
  use_queues(three_queues());
  begin();
  orzo_resource_node *data = buffer("data");
  orzo_FlagResourceEssential(data);
  orzo_resource_node *other = buffer("other");
  orzo_FlagResourceEssential(other);
  orzo_pass_node *w1 = pass(ORZO_PASS_COMPUTE, "w1", {}, {data});
  orzo_pass_node *w2 = pass(ORZO_PASS_COMPUTE, "w2", {}, {data});
  orzo_pass_node *w3 = pass(ORZO_PASS_TRANSFER, "w3", {}, {data});
  // This image and the two passes below depend on nothing else, so there is graphics and compute
  // work that can run next to the chain of writers.
  orzo_resource_node *picture = image("picture");
  orzo_FlagResourceEssential(picture);
  pass(ORZO_PASS_RENDER, "beside", {}, {picture});
  pass(ORZO_PASS_COMPUTE, "other", {}, {other});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  uint32_t g2 = group_of(graph, w2), g3 = group_of(graph, w3);
  EXPECT_EQ(level_of(graph, group_of(graph, w1)), 0u);
  // The comparison is strict, unlike on a single queue, where the second and third writers may
  // share a level. The transfer pass can run on another queue, so it needs a later level to be
  // held back until the second write is done.
  EXPECT_LT(level_of(graph, g2), level_of(graph, g3));
}

// Two render passes on one target merge; when a compute pass between them
// reads the first's target and feeds the second, the merged group would have
// to run before and after it.
TEST_F(FrameGraphCompiler, MergedRenderPassesAroundADependentPassAreACycle) {
  begin();
  orzo_resource_node *target = image("target");
  orzo_FlagResourceEssential(target);
  orzo_resource_node *between = buffer("between", 64, 0x10);
  orzo_resource_node *blurred = image("blurred");
  pass(ORZO_PASS_RENDER, "first", {}, {target});
  // The dependencies close a ring. The middle pass reads the target that "first" writes, and
  // "second" reads the buffer that the middle pass writes. Once "first" and "second" are one
  // group, that group depends on the middle pass and the middle pass on it.
  pass(ORZO_PASS_COMPUTE, "middle", {target}, {between, blurred});
  // The capture starts before the last pass is added, so the message is caught whether it is
  // logged while connecting or while compiling.
  testing::internal::CaptureStderr();
  pass(ORZO_PASS_RENDER, "second", {between}, {target});
  orzo_frame_graph *graph = end();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_CYCLE));
  EXPECT_NE(log.find("dependency cycle"), std::string::npos);
  EXPECT_FALSE(graph->flags & ORZO_GRAPH_COMPILED);
}

TEST_F(FrameGraphCompiler, SwapchainWithoutAWriterIsInvalid) {
  begin();
  orzo_resource_node *swapchain = orzo_ImportSwapchainResource();
  orzo_BeginRenderPass("draw");
  orzo_ConnectSwapChainOutput();  // no task: culled
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  // This pass gives the graph needed work. Without it nothing would be left once the draw is
  // culled, and the status could be the one for an empty graph and not the one for an unwritten
  // swapchain.
  pass(ORZO_PASS_COMPUTE, "other", {}, {orzo_ImportBufferResource("host", &host, nullptr)});
  orzo_frame_graph *graph = end();
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_INVALID));
  // UINT32_MAX stands for no use: the culled draw does not count as one.
  EXPECT_EQ(swapchain->first_use, UINT32_MAX);
}

TEST_F(FrameGraphCompiler, SwapchainGraphWaitsAndSignalsOnTheGraphicsBatch) {
  begin();
  orzo_ImportSwapchainResource();
  orzo_BeginRenderPass("draw");
  orzo_ConnectSwapChainOutput();
  orzo_SetPassTask(plan_test_task, nullptr);
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  EXPECT_TRUE(graph->flags & ORZO_GRAPH_PRESENTS);
  // Batch 0 of a wave belongs to the graphics queue; a compute batch is found at index 1.
  const orzo_queue_batch &batch = graph->waves[0].batches[0];
  ASSERT_EQ(batch.waits.size(), 1u);
  EXPECT_EQ(batch.waits[0].kind, 1u);
  // The wait sits at the stage where colour attachments are written, the same 0x400 that other
  // barriers give as the source of a colour write. Earlier stages can start before the swapchain
  // image is available.
  EXPECT_EQ(batch.waits[0].stage, 0x400u);
  ASSERT_EQ(batch.signals.size(), 1u);
  EXPECT_EQ(batch.signals[0].kind, 2u);
  EXPECT_EQ(batch.signals[0].stage, 0x2000u);
  EXPECT_EQ(graph->pass_groups[0].group_flags & ORZO_GROUP_WRITES_SWAPCHAIN, uint32_t(ORZO_GROUP_WRITES_SWAPCHAIN));
}

TEST_F(FrameGraphCompiler, TransientLifetimesAndRecords) {
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *a = buffer("a");
  orzo_resource_node *b = buffer("b", 512, 0x04);
  pass(ORZO_PASS_COMPUTE, "make a", {}, {a});
  pass(ORZO_PASS_COMPUTE, "a to b", {a}, {b});
  pass(ORZO_PASS_COMPUTE, "b to out", {b}, {out});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  // The imported buffer gets no record, because the graph does not allocate its memory. Each
  // transient node finds its own record through transient_index.
  ASSERT_EQ(graph->transients.size(), 2u);
  const orzo_transient_record &ra = graph->transients[a->transient_index];
  const orzo_transient_record &rb = graph->transients[b->transient_index];
  // The uses are counted along the chain of three passes, and both ends are inclusive. Buffer a
  // spans 0 to 1 and b spans 1 to 2, so both are alive at 1 and must not share memory.
  EXPECT_EQ(ra.first_use, 0u);
  EXPECT_EQ(ra.last_use, 1u);
  EXPECT_EQ(rb.first_use, 1u);
  EXPECT_EQ(rb.last_use, 2u);
  EXPECT_EQ(ra.category, 0u);
  EXPECT_EQ(rb.category, 1u);  // host visible
  EXPECT_EQ(ra.alignment, 256u);
  // On a single queue the whole chain goes into one wave, so the first and the last wave agree
  // although the uses differ.
  EXPECT_EQ(ra.first_wave, ra.last_wave);
  // A compute graph's transient buffer is made visible after its last use.
}

// ---------------------------------------------------------------------------
// Synchronisation

using FrameGraphSynchronisation = FramePlanTest;

TEST_F(FrameGraphSynchronisation, RenderThenComputeSampleOnOneQueueIsOneTransition) {
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *target = image("target");
  orzo_pass_node *draw = pass(ORZO_PASS_RENDER, "draw", {}, {target});
  orzo_pass_node *sample = pass(ORZO_PASS_COMPUTE, "sample", {target}, {out});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  EXPECT_EQ(input_of(sample, "target")->kind, 9u);
  const orzo_pass_group &render = graph->pass_groups[group_of(graph, draw)];
  const orzo_pass_group &compute = graph->pass_groups[group_of(graph, sample)];
  // With a single queue in the table, the compute group also runs on the graphics queue, so a
  // plain barrier is enough and nothing has to change queues.
  EXPECT_EQ(render.effective.queue_type, uint32_t(ORZO_QUEUE_GRAPHICS));
  EXPECT_EQ(compute.effective.queue_type, uint32_t(ORZO_QUEUE_GRAPHICS));
  // Between the two groups: exactly one barrier.
  ASSERT_EQ(render.barriers.images_after.size(), 1u);
  // The transition is planned after the producer, so the consumer must not plan it again: a second
  // one would name an old layout that the image has already left.
  EXPECT_TRUE(compute.barriers.images_before.empty());
  const orzo_planned_barrier &b = render.barriers.images_after[0];
  EXPECT_EQ(b.old_layout, 2u);  // colour attachment
  EXPECT_EQ(b.new_layout, 5u);  // shader read-only
  EXPECT_EQ(b.src_access, 0x100u);
  EXPECT_EQ(b.dst_access, 0x20u);
  EXPECT_EQ(b.src_stage, 0x400u);
  EXPECT_EQ(b.dst_stage, 0x800u);
  // Equal families mean that the barrier does not transfer ownership between queues.
  EXPECT_EQ(b.src_family, b.dst_family);
  EXPECT_EQ(graph->waves.size(), 1u);
  EXPECT_EQ(graph->waves[0].batches[0].cross_queue_wait_stages, 0u);
}

// Shaders reach the bindless array's buffers undeclared: a dispatch that
// writes buffers after a draw in its batch waits for the draw's shaders
// behind one memory barrier; a second dispatch, a copy and a draw need none
// of their own.
TEST_F(FrameGraphSynchronisation, ADispatchWritingBuffersWaitsForTheDrawsBeforeIt) {
  begin();
  orzo_resource_node *first_target = image("first target");
  orzo_resource_node *last_target = image("last target");
  orzo_FlagResourceEssential(last_target);
  orzo_resource_node *r1 = buffer("r1");
  orzo_resource_node *r2 = buffer("r2");
  orzo_resource_node *r3 = buffer("r3");
  orzo_pass_node *draw = pass(ORZO_PASS_RENDER, "draw", {}, {first_target});
  // The declared dependencies put all five passes in one chain: the target leads to A, r1 to B, r2
  // to the copy and r3 to the last draw. The order within the batch is therefore fixed, and each
  // result below belongs to a known position.
  orzo_pass_node *a = pass(ORZO_PASS_COMPUTE, "A", {first_target}, {r1});
  orzo_pass_node *b = pass(ORZO_PASS_COMPUTE, "B", {r1}, {r2});
  orzo_pass_node *copy = pass(ORZO_PASS_TRANSFER, "copy", {r2}, {r3});
  orzo_pass_node *again = pass(ORZO_PASS_RENDER, "again", {r3}, {last_target});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  ASSERT_EQ(graph->waves.size(), 1u);
  auto memory = [&](orzo_pass_node *p) { return graph->pass_groups[group_of(graph, p)].barriers.shaders_before; };
  const orzo_planned_barrier after_draw = memory(a);
  // The barrier names no node because it covers memory in general. The shaders may have reached
  // buffers that were not declared to the graph, so there is no resource to name.
  EXPECT_EQ(after_draw.node, nullptr);
  EXPECT_EQ(after_draw.src_stage, 0x88u);  // vertex and fragment shaders
  EXPECT_EQ(after_draw.src_access, 0x40u);
  EXPECT_EQ(after_draw.dst_stage, 0x800u);
  EXPECT_EQ(after_draw.dst_access, 0x60u);
  // A source stage of 0 marks a group without such a barrier. For B, the one in front of A already
  // covers the draw, and no other draw comes between them.
  for (orzo_pass_node *p : {draw, b, copy, again}) EXPECT_EQ(memory(p).src_stage, 0u) << p->name;
}

TEST_F(FrameGraphSynchronisation, BufferReadTwiceNeedsNoBarrierBetweenTheReads) {
  begin();
  orzo_buffer source_buffer{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *source = orzo_ImportBufferResource("source", &source_buffer, nullptr);
  orzo_buffer a_buffer{256, 0, nullptr, 0x20, 0}, b_buffer{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *a = orzo_ImportBufferResource("a", &a_buffer, nullptr);
  orzo_resource_node *b = orzo_ImportBufferResource("b", &b_buffer, nullptr);
  // The two passes write different buffers and share only the one they read, so there is no write
  // for either to wait for. The count covers the whole graph, so the imported buffers get no
  // opening barrier either.
  orzo_pass_node *first = pass(ORZO_PASS_TRANSFER, "first", {source}, {a});
  orzo_pass_node *second = pass(ORZO_PASS_COMPUTE, "second", {source}, {b});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  EXPECT_EQ(barrier_count(graph), 0u);
  // The passes sit in separate groups, so the missing barrier is not the result of a merge.
  EXPECT_NE(group_of(graph, first), group_of(graph, second));
}

TEST_F(FrameGraphSynchronisation, IndexReadReachesVulkanWithTheIndexInputStage) {
  begin();
  orzo_resource_node *indices = buffer("indices", 64, 0x20);
  orzo_resource_node *target = image("target");
  orzo_FlagResourceEssential(target);
  orzo_pass_node *fill = pass(ORZO_PASS_COMPUTE, "fill", {}, {indices});
  pass(ORZO_PASS_RENDER, "draw", {indices}, {target});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  const auto &after = graph->pass_groups[group_of(graph, fill)].barriers.buffers_after;
  ASSERT_EQ(after.size(), 1u);
  // The translation turns 0x20000 into 0x1000000000, the Vulkan index input stage, and leaves 0x4
  // as it is, so 0x20004 becomes 0x1000000004. The result needs more than 32 bits, so a stage held
  // in a 32-bit variable would lose the index input part.
  EXPECT_EQ(after[0].dst_stage, 0x1000000004ull);
  EXPECT_EQ(after[0].dst_access, 0x6u);
  EXPECT_EQ(orzo__stage_to_vk2(0x20004), 0x1000000004ull);
}

TEST_F(FrameGraphSynchronisation, MixedLevelHandsTheImageAcrossQueues) {
  use_queues(three_queues());
  begin();
  orzo_buffer host{256, 0, nullptr, 0x20, 0};
  orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
  orzo_resource_node *target = image("target");
  orzo_resource_node *side = image("side");
  orzo_FlagResourceEssential(side);
  // The second image makes the "side" pass depend on the draw. Without it that pass could run on
  // level 0, and the compute pass would not have a render pass next to it on level 1.
  orzo_resource_node *aux = image("aux");
  orzo_pass_node *draw = pass(ORZO_PASS_RENDER, "draw", {}, {target, aux});
  // Level 1 mixes a compute group and a render group.
  orzo_pass_node *sample = pass(ORZO_PASS_COMPUTE, "sample", {target}, {out});
  pass(ORZO_PASS_RENDER, "side", {aux}, {side});
  orzo_frame_graph *graph = end();
  ASSERT_EQ(graph->status, 0u);
  const orzo_pass_group &render = graph->pass_groups[group_of(graph, draw)];
  const orzo_pass_group &compute = graph->pass_groups[group_of(graph, sample)];
  // On a level that mixes kinds of work, the compute group moves to the compute queue of family 1.
  // With one queue, the same pair of passes stays on the graphics queue.
  EXPECT_EQ(compute.effective.queue_type, uint32_t(ORZO_QUEUE_COMPUTE));
  EXPECT_EQ(compute.effective.queue_family, 1u);
  // Release after the render group, acquire before the compute group.
  bool released = false;
  // A transfer of ownership in Vulkan takes a matching pair of barriers, a release on the old
  // queue and an acquire on the new one. The loop searches for the release because the render
  // group may also plan a barrier for its second image.
  for (const orzo_planned_barrier &b : render.barriers.images_after)
    if (b.src_family == 0 && b.dst_family == 1) {
      released = true;
      EXPECT_EQ(b.dst_stage, 0x2000u);
    }
  EXPECT_TRUE(released);
  ASSERT_EQ(compute.barriers.images_before.size(), 1u);
  // The acquire has no earlier work on its own queue to wait for, so its source is the top of the
  // pipe. The ordering against the draw comes from the wait between the batches.
  EXPECT_EQ(compute.barriers.images_before[0].src_stage, 0x1u);
  EXPECT_EQ(compute.barriers.images_before[0].src_family, 0u);
  EXPECT_EQ(compute.barriers.images_before[0].dst_family, 1u);
  // The order value holds the wave index in bits 16 to 23; 0x00010000, for example, gives wave 1.
  uint32_t wave = (compute.order >> 16) & 0xFF;
  // The batch waits at 0x800 for the compute shader and at 0x1 for the source stage of the
  // acquire, so the acquire cannot run before the release has been done: 0x800 | 0x1 = 0x801.
  EXPECT_EQ(graph->waves[wave].batches[1].cross_queue_wait_stages, 0x801u);
  // The last level mixes queues: a final graphics wave joins them.
  const orzo_wave_submission &last = graph->waves.back();
  EXPECT_EQ(last.queue_mask, uint32_t(ORZO_QUEUE_GRAPHICS));
  ASSERT_EQ(last.batches[0].groups.size(), 1u);
  // This group and its one pass come from the compiler and not from the caller. The flags are
  // compared for equality, so the group carries no other flag.
  const orzo_pass_group &sync = graph->pass_groups[last.batches[0].groups[0]];
  EXPECT_EQ(sync.group_flags, uint32_t(ORZO_GROUP_SYNC));
  EXPECT_STREQ(sync.passes[0]->name, "Sync Pass");
  EXPECT_EQ(last.batches[0].stage_mask, 0x2000u);
  // The draw takes the first wave, the compute and render pair the second, and the joining group
  // the third.
  EXPECT_EQ(graph->waves.size(), 3u);
}

TEST_F(FrameGraphSynchronisation, SubmissionHashFollowsTheShapeOfTheWaves) {
  auto build = [&](bool two_queues) {
    use_queues(two_queues ? three_queues() : single_queue());
    begin();
    orzo_buffer host{256, 0, nullptr, 0x20, 0};
    orzo_resource_node *out = orzo_ImportBufferResource("out", &host, nullptr);
    orzo_resource_node *side = image("side");
    orzo_FlagResourceEssential(side);
    // The two passes are independent, so the queue table decides their shape: with one queue both
    // run there, with three they are spread over two queues. That difference must reach the hash,
    // while two builds on the same table must agree.
    pass(ORZO_PASS_COMPUTE, "c", {}, {out});
    pass(ORZO_PASS_RENDER, "r", {}, {side});
    return end()->submission_hash;
  };
  uint64_t one = build(false), again = build(false), mixed = build(true);
  EXPECT_EQ(one, again);
  EXPECT_NE(one, mixed);
}

// ---------------------------------------------------------------------------
// Cache

using FrameGraphCache = FramePlanTest;

TEST_F(FrameGraphCache, KeyHashesTheHeadAndTheCallerData) {
  int data = 7;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, &data, sizeof data);
  EXPECT_EQ(key.width, 640u);
  EXPECT_EQ(key.height, 480u);
  EXPECT_EQ(key.format, 44u);
  // The hash is the sum of two XXH64 values with the same seed, one over the first 16 bytes of the
  // key and one over the caller's data. Other fields of the key do not enter the hash.
  uint64_t expected = XXH64(&key, 16, 0xABCDEF99) + XXH64(&data, sizeof data, 0xABCDEF99);
  EXPECT_EQ(orzo__cache_key_hash(&key), expected);
  orzo_frame_graph_cache_key empty{};
  orzo_InitialiseCacheKey(&empty, nullptr, &data, 0);
  // With a size of 0 the second term is left out altogether; a hash of zero bytes is not added in
  // its place, even though the data pointer is set.
  EXPECT_EQ(orzo__cache_key_hash(&empty), XXH64(&empty, 16, 0xABCDEF99));
}

// Builds small graphs that are valid and differ in their cache key alone. The imported buffer is a
// member and not a local, so its address stays valid for every graph that a test builds and looks
// up again.
class FrameGraphCacheGraphs : public FramePlanTest {
 protected:
  orzo_buffer host_{256, 0, nullptr, 0x20, 0};
  orzo_frame_graph *build(const orzo_frame_graph_cache_key *key, uint64_t forced_hash = 0) {
    begin("cached", key);
    pass(ORZO_PASS_COMPUTE, "fill", {}, {orzo_ImportBufferResource("host", &host_, nullptr)});
    // The hash is replaced while the graph is still open, because end() is what files the graph in
    // the cache. A forced hash of 0 means that the computed one is kept.
    if (forced_hash) orzo__building_graph()->cache_key_hash = forced_hash;
    return end();
  }
};

TEST_F(FrameGraphCacheGraphs, HitReturnsTheKeptGraph) {
  int frame = 1;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, &frame, sizeof frame);
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), nullptr);
  orzo_frame_graph *graph = build(&key);
  ASSERT_EQ(graph->status, 0u);
  EXPECT_TRUE(graph->flags & ORZO_GRAPH_KEPT);
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), graph);
  // A lookup without a key is a miss, even though the cache holds a graph.
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, nullptr), nullptr);
  // A rebuilt graph under the same key replaces the kept one.
  orzo_frame_graph *rebuilt = build(&key);
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), rebuilt);
  // The count shows that the rebuilt graph took the place of the old one and was not added beside
  // it. The earlier pointer is not used again after the rebuild.
  EXPECT_EQ(orzo__cached_graph_count(nullptr), 1u);
  orzo_FlushCachedFrameGraphs(nullptr);
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), nullptr);
}

TEST_F(FrameGraphCacheGraphs, CollidingHashesNeverShareAGraph) {
  int first_frame = 1, second_frame = 2;
  orzo_frame_graph_cache_key first{}, second{};
  orzo_InitialiseCacheKey(&first, nullptr, &first_frame, sizeof first_frame);
  orzo_InitialiseCacheKey(&second, nullptr, &second_frame, sizeof second_frame);
  orzo_frame_graph *a = build(&first);
  uint64_t hash = a->cache_key_hash;
  // An equal hash is not enough for a hit. The lookup also compares the keys, so a second key with
  // different caller data misses although its hash leads to the first graph.
  EXPECT_EQ(orzo__cache_lookup(nullptr, hash, &second), nullptr);
  orzo_frame_graph *b = build(&second, hash);  // forced onto the same hash
  EXPECT_EQ(b->cache_key_hash, hash);
  EXPECT_EQ(orzo__cache_lookup(nullptr, hash, &first), a);
  EXPECT_EQ(orzo__cache_lookup(nullptr, hash, &second), b);
  // Both graphs stay in the cache under one hash, so storing the second must not evict the first.
  // Replacement requires an equal key.
  EXPECT_EQ(orzo__cached_graph_count(nullptr), 2u);
}

TEST_F(FrameGraphCacheGraphs, GraphLargerThanItsAllocationIsRunButNotKept) {
  orzo_graph_environment env = single_queue();
  // Sixteen passes and their records do not fit in 4096 bytes, so the arena chains further blocks,
  // and a graph that outgrew its first block is not kept.
  env.graph_allocation_size = 4096;
  use_queues(env);
  int frame = 4;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, &frame, sizeof frame);
  begin("large", &key);
  orzo_resource_node *data = buffer("data");
  orzo_FlagResourceEssential(data);
  char names[16][8];
  for (int i = 0; i < 16; i++) {
    std::snprintf(names[i], sizeof names[i], "w%d", i);
    pass(ORZO_PASS_COMPUTE, names[i], {}, {data});
  }
  // The capture surrounds end() alone, since the decision whether to keep the graph falls there.
  // The message also names the setting to raise.
  testing::internal::CaptureStdout();
  orzo_frame_graph *graph = end();
  std::string printed = testing::internal::GetCapturedStdout();
  // The status stays 0: the graph is compiled and can run this frame, and the cost is that it has
  // to be built again the next time.
  EXPECT_EQ(graph->status, 0u);
  EXPECT_FALSE(graph->flags & ORZO_GRAPH_KEPT);
  EXPECT_NE(printed.find("Cannot cache the frame graph this frame"), std::string::npos);
  EXPECT_NE(printed.find("frame_graph_allocation_size"), std::string::npos);
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), nullptr);
}

TEST_F(FrameGraphCacheGraphs, GraphsThatCannotRunAreNotKept) {
  int frame = 3;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, nullptr, &frame, sizeof frame);
  begin("nothing", &key);
  // The pass has no outputs and is not marked to be kept, so it is culled and the graph ends up
  // empty. If such a graph were stored, a later lookup with this key would return it, and a caller
  // could mistake it for one that can run.
  orzo_BeginComputePass("no outputs");
  orzo_frame_graph *graph = end();
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN));
  EXPECT_EQ(orzo_GetCachedFrameGraph(nullptr, &key), nullptr);
}

}  // namespace
