// Frame graphs planned on a real context: its queue table and words, the
// context flags of building, and the cache dropped with the context.
#include <gtest/gtest.h>

#include "orzo/context/context_fixture.h"
#include "frame_graph/frame_graph_internal.h"
#include "orzo/frame_graph.h"
#include "unwritten_swapchain_graph.h"

namespace {

// Records nothing. These tests look at the plan, the cache and the frame loop, so a pass needs no
// commands of its own.
void no_op_task(orzo_command_list *, void *) {}

class FrameGraphOnContext : public ContextTest {};

// Looks at one small graph at three points: while it is being built, where the environment shows
// the context's queues and device; once planned, where the pass group carries a queue family; and
// through the cache, under the key it was begun with.
TEST_F(FrameGraphOnContext, HeadlessContextPlansForItsOwnQueues) {
  orzo_context *context = Headless();
  ASSERT_NE(context, nullptr);
  orzo_frame_graph_cache_key key{};
  // No user data goes into this key (null, size 0), so it rests on the context alone. It has to be
  // filled before the graph is begun, because the same key is handed to the begin call and used
  // again for the lookup below.
  orzo_InitialiseCacheKey(&key, context, nullptr, 0);
  EXPECT_EQ(key.width, 0u);  // no swapchain
  EXPECT_EQ(key.height, 0u);
  EXPECT_EQ(key.format, 0u);

  ASSERT_EQ(orzo_BeginComputeFrameGraph(context, "headless", &key), 1);
  EXPECT_TRUE(context->flags & ORZO_CONTEXT_GRAPH_BEGUN);
  orzo_frame_graph *building = orzo__building_graph();
  EXPECT_EQ(building->environment.queues[0].present, 1u);
  // Compared with the context's own role table and not with a fixed number, so the test holds
  // whatever family index the device gives its graphics queue.
  EXPECT_EQ(building->environment.queues[0].family, context->role_family[0]);
  EXPECT_TRUE(building->environment.queues[0].capabilities & ORZO_QUEUE_GRAPHICS);
  EXPECT_EQ(building->environment.device, device_);
  EXPECT_EQ(building->environment.graph_allocation_size, context->info.frame_graph_allocation_size);
  orzo_buffer_resource_info info{0, 0, 256};
  orzo_resource_node *data = orzo_AddTransientBufferResource("data", &info);
  // No later pass reads this buffer; the flag marks it as wanted for its own sake, so its writer
  // stays in the plan.
  orzo_FlagResourceEssential(data);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(data);
  orzo_SetPassTask(no_op_task, nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(graph->status, 0u);
  EXPECT_EQ(graph->pass_groups[0].effective.queue_family, context->role_family[0]);
  EXPECT_EQ(orzo_GetCachedFrameGraph(context, &key), graph);
  // Destroying the context drops what it kept.
  orzo_DestroyContext(context);
  full_ = nullptr;
  EXPECT_EQ(orzo__cached_graph_count(context), 0u);
}

TEST_F(FrameGraphOnContext, RefusedGraphLeavesTheFrameBlankAndEmptyOneIsNotBegun) {
  orzo_context *context = Headless();
  ASSERT_NE(context, nullptr);
  // A swapchain that nothing writes makes the graph invalid.
  BeginUnwrittenSwapchainGraph(context, 256);
  testing::internal::CaptureStderr();
  // Set by hand, so that finding it clear afterwards shows that ending a refused graph took it
  // away, and not that it was unset from the start.
  context->flags |= ORZO_CONTEXT_SUBMITTED;
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no pass that is kept writes it"), std::string::npos);
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_INVALID));
  EXPECT_FALSE(context->flags & ORZO_CONTEXT_SUBMITTED);

  ASSERT_EQ(orzo_BeginFrameGraph(context, "empty", nullptr), 1);
  graph = orzo_EndFrameGraph();
  EXPECT_EQ(graph->status, uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN));
  EXPECT_FALSE(context->flags & ORZO_CONTEXT_GRAPH_BEGUN);
  // Begun without a key and not flushed, so the test frees this graph itself.
  orzo__destroy_frame_graph(graph);
}

}  // namespace

namespace {

class FrameGraphInFrames : public ContextTest {
 protected:
  // One frame whose graph clears the swapchain: the kept graph when the
  // key hits, else a new one. Returns the graph handed to orzo_EndFrame.
  orzo_frame_graph *Frame(orzo_context *context, int *ok) {
    orzo_UpdateDevice(device_);
    *ok = orzo_BeginFrame(context);
    // On this early return ok holds the result of orzo_BeginFrame; otherwise it ends up with the
    // result of orzo_EndFrame.
    if (!*ok) return nullptr;
    orzo_frame_graph_cache_key key{};
    // The tests below build their key from the same member and context. That is what lets their
    // lookups find the graph made here.
    orzo_InitialiseCacheKey(&key, context, &frame_kind_, sizeof frame_kind_);
    orzo_frame_graph *graph = orzo_GetCachedFrameGraph(context, &key);
    if (!graph) {
      orzo_BeginFrameGraph(context, "main window", &key);
      orzo_ImportSwapchainResource();
      orzo_BeginRenderPass("clear");
      orzo_ConnectSwapChainOutput();
      orzo_SetPassTask(no_op_task, nullptr);
      graph = orzo_EndFrameGraph();
    }
    *ok = orzo_EndFrame(context, graph);
    return graph;
  }
  int frame_kind_ = 1;
};

// A hundred frames must hand back the very same graph pointer. After the swapchain is dirtied the
// cache must be empty, and the next frame builds a graph that is kept in its turn.
TEST_F(FrameGraphInFrames, KeptGraphIsReusedUntilTheSwapchainIsRebuilt) {
  orzo_context *context = Windowed(320, 200);
  ASSERT_NE(context, nullptr) << Log();
  int ok = 0;
  orzo_frame_graph *first = Frame(context, &ok);
  ASSERT_EQ(ok, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->status, 0u);
  EXPECT_TRUE(first->flags & ORZO_GRAPH_KEPT);
  EXPECT_EQ(first->pass_groups[0].effective.queue_family, context->role_family[0]);
  EXPECT_EQ(first->swapchain_node->image.width, context->swapchain->width);
  int presented = 0;
  for (int i = 0; i < 100; ++i) {
    orzo_frame_graph *graph = Frame(context, &ok);
    presented += ok == 1;
    EXPECT_EQ(graph, first) << "frame " << i;
  }
  EXPECT_EQ(presented, 100);
  // Taken before the swapchain is dirtied and reused unchanged afterwards. The later miss
  // therefore comes from the emptied cache, not from a key whose contents moved on.
  orzo_frame_graph_cache_key old_key{};
  orzo_InitialiseCacheKey(&old_key, context, &frame_kind_, sizeof frame_kind_);
  ASSERT_EQ(orzo_GetCachedFrameGraph(context, &old_key), first);

  orzo_DirtySwapchain(context);
  orzo_UpdateDevice(device_);
  ASSERT_EQ(orzo_BeginFrame(context), 1);
  ASSERT_EQ(orzo_EndFrame(context, orzo_GetCachedFrameGraph(context, &old_key)), 1);  // presents, then rebuilds
  EXPECT_EQ(orzo__cached_graph_count(context), 0u);
  EXPECT_EQ(orzo_GetCachedFrameGraph(context, &old_key), nullptr);
  orzo_frame_graph *rebuilt = Frame(context, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(rebuilt->flags & ORZO_GRAPH_KEPT);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
