// Fixture of the frame graph plan tests: graphs built without a context
// against a chosen queue table, freed after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/frame_graph.h"

// Builds small frame graphs for plan tests and lets a test look up where the plan put things.
// SetUp installs a made-up environment in place of a context, begin opens a graph, and the helpers
// then add resources and passes to the graph being built, so none of them takes a graph argument.
// end hands back the finished graph, which the static lookups search by pass address or hashed
// name. The task given to passes does nothing, because the fixture only plans graphs and never
// flushes one for execution.
inline void plan_test_task(orzo_command_list *, void *) {}

class FramePlanTest : public ::testing::Test {
 protected:
  void SetUp() override { use_queues(single_queue()); }
  void TearDown() override {
    // Earlier graphs of the test went when the next one was begun.
    if (orzo_frame_graph *last = orzo__building_graph()) orzo__destroy_frame_graph(last);
    // Cached graphs are flushed while the environment is still installed; the null on the next
    // line then ends the override.
    orzo_FlushCachedFrameGraphs(nullptr);
    orzo__override_graph_environment(nullptr);
  }

  // One graphics queue (family 0) that does everything, as on lavapipe.
  static orzo_graph_environment single_queue() {
    orzo_graph_environment env{};
    env.queues[0] = {1, 0, ORZO_QUEUE_GRAPHICS | ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
    env.swapchain_width = 640;
    env.swapchain_height = 480;
    env.swapchain_format = 44;
    env.has_swapchain = 1;
    env.device_format = 44;
    env.sample_count = 4;
    env.buffer_alignment = 256;
    env.graph_allocation_size = 256u << 10;
    return env;
  }
  // Graphics, async compute and transfer queues of families 0, 1 and 2.
  static orzo_graph_environment three_queues() {
    // Starts from the single queue table, so queue 0 keeps all three flags and just slots 1 and 2
    // are added.
    orzo_graph_environment env = single_queue();
    env.queues[1] = {1, 1, ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
    env.queues[2] = {1, 2, ORZO_QUEUE_TRANSFER};
    return env;
  }
  void use_queues(const orzo_graph_environment &env) { orzo__override_graph_environment(&env); }

  void begin(const char *name = "plan", const orzo_frame_graph_cache_key *key = nullptr) {
    // A failed ASSERT_EQ returns from begin alone; a test that cannot go on without a graph has to
    // check HasFatalFailure itself.
    ASSERT_EQ(orzo_BeginFrameGraph(nullptr, name, key), 1);
  }
  orzo_frame_graph *end() { return orzo_EndFrameGraph(); }

  orzo_resource_node *buffer(const char *name, uint64_t size = 1024, uint32_t flags = 0) {
    orzo_buffer_resource_info info{flags, 0, size};
    return orzo_AddTransientBufferResource(name, &info);
  }
  orzo_resource_node *image(const char *name, uint32_t format = 37, uint32_t width = 64, uint32_t height = 64) {
    orzo_image_resource_info info{format, 0, width, height, 1, 1};
    return orzo_AddTransientImageResource(name, &info);
  }
  // A pass with a task that reads and writes the given nodes.
  orzo_pass_node *pass(uint32_t kind, const char *name, std::vector<orzo_resource_node *> in,
                       std::vector<orzo_resource_node *> out) {
    // Any kind other than render or compute becomes a transfer pass. The connections and the task
    // go to the pass opened here, so they must come before orzo_EndPass.
    orzo_pass_node *node = kind == ORZO_PASS_RENDER    ? orzo_BeginRenderPass(name)
                           : kind == ORZO_PASS_COMPUTE ? orzo_BeginComputePass(name)
                                                       : orzo_BeginTransferPass(name);
    for (orzo_resource_node *r : in) orzo_ConnectInput(r);
    for (orzo_resource_node *r : out) orzo_ConnectOutput(r);
    orzo_SetPassTask(plan_test_task, nullptr);
    orzo_EndPass();
    return node;
  }

  static const orzo_resource_usage *input_of(const orzo_pass_node *p, const char *name) {
    return orzo__table_find(p->inputs, orzo__name_hash(name));
  }
  static const orzo_resource_usage *output_of(const orzo_pass_node *p, const char *name) {
    return orzo__table_find(p->outputs, orzo__name_hash(name));
  }
  // The group a pass landed in.
  static uint32_t group_of(const orzo_frame_graph *graph, const orzo_pass_node *p) {
    for (uint32_t g = 0; g < graph->pass_groups.size(); g++)
      for (const orzo_pass_node *q : graph->pass_groups[g].passes)
        if (q == p) return g;
    // Reached when the pass is in no group of the plan.
    return UINT32_MAX;
  }
  static uint32_t level_of(const orzo_frame_graph *graph, uint32_t group) {
    for (const orzo_graph_level &level : graph->levels)
      for (uint32_t g : level.groups)
        if (g == group) return level.number;
    // The result above is the level's own number, not its position in graph->levels; a group in no
    // level ends here.
    return UINT32_MAX;
  }
  static size_t barrier_count(const orzo_frame_graph *graph) {
    size_t count = 0;
    for (const orzo_pass_group &g : graph->pass_groups)
      count += g.barriers.images_before.size() + g.barriers.images_after.size() + g.barriers.buffers_before.size() +
               g.barriers.buffers_after.size();
    return count;
  }
};
