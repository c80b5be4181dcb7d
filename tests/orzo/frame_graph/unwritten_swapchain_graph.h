// A graph on a headless context that imports a swapchain nothing writes (the
// swapchain is faked for this one graph) and keeps one compute pass that
// fills a transient buffer: the compiler must refuse it as invalid.
#pragma once

#include <gtest/gtest.h>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/frame_graph.h"

inline void UnwrittenSwapchainNoOpTask(orzo_command_list *, void *) {}

// Begins the graph and adds its passes; the caller ends it.
inline void BeginUnwrittenSwapchainGraph(orzo_context *context, uint64_t buffer_bytes) {
  orzo_graph_environment faked{};
  orzo__context_graph_environment(context, &faked);
  faked.has_swapchain = 1;
  faked.swapchain_width = faked.swapchain_height = 64;
  faked.swapchain_format = 44;
  orzo__override_graph_environment(&faked);
  ASSERT_EQ(orzo_BeginFrameGraph(context, "unwritten", nullptr), 1);
  orzo__override_graph_environment(nullptr);
  orzo_ImportSwapchainResource();
  orzo_buffer_resource_info info{0, 0, buffer_bytes};
  orzo_resource_node *data = orzo_AddTransientBufferResource("data", &info);
  orzo_FlagResourceEssential(data);
  orzo_BeginComputePass("fill");
  orzo_ConnectOutput(data);
  orzo_SetPassTask(UnwrittenSwapchainNoOpTask, nullptr);
}
