// Orzo frame graph and its context: the queue table, swapchain and device
// words a graph is planned for, and the context flags that building and
// compiling set and clear.
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "vulkan/swapchain_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// A role whose queue is the graphics queue has no queue of its own: its
// groups plan for the graphics queue.
void context_queues(orzo_context *context, orzo_graph_environment *environment) {
  for (uint32_t role = 0; role < 3 && role < ORZO_QUEUE_ROLES; role++) {
    uint32_t index = context->role_queue[role];
    if (index >= ORZO_QUEUE_ROLES || (role > 0 && index == context->role_queue[0])) {
      environment->queues[role] = {};
      continue;
    }
    const orzo_context_queue &queue = context->queues[index];
    if (!queue.group) {
      environment->queues[role] = {};
      continue;
    }
    environment->queues[role] = {1, context->role_family[role], queue.group->flags & 0x7u};
  }
}

}  // namespace

void orzo__context_graph_environment(orzo_context *context, orzo_graph_environment *environment) {
  context = orzo__as_context(context);
  if (!context) return;
  orzo_device *device = context->device;
  environment->device = device;
  if (device) {
    if (device->depth_format) environment->device_format = device->depth_format;
    if (device->buffer_alignment) environment->buffer_alignment = device->buffer_alignment;
    auto max_samples = orzo__device_op<orzo_vk_max_sample_count_fn>(device, ORZO_SLOT_MAX_SAMPLE_COUNT);
    if (max_samples) environment->sample_count = max_samples(device);
    if (environment->sample_count == 0) environment->sample_count = 1;
  }
  context_queues(context, environment);
  if (!environment->queues[0].present) environment->queues[0] = {1, context->graphics_family, 0x7u};
  if (context->swapchain) {
    environment->has_swapchain = 1;
    environment->swapchain_width = context->swapchain->width;
    environment->swapchain_height = context->swapchain->height;
    environment->swapchain_format = uint32_t(context->swapchain->format.format);
    environment->vsync = (context->flags & ORZO_CONTEXT_VSYNC) ? 1 : 0;
  }
  if (context->info.frame_graph_allocation_size)
    environment->graph_allocation_size = context->info.frame_graph_allocation_size;
}

void orzo__note_graph_begun(orzo_context *context) {
  if ((context = orzo__as_context(context))) context->flags |= ORZO_CONTEXT_GRAPH_BEGUN;
}

void orzo__note_graph_not_run(orzo_context *context, uint32_t status) {
  if (!(context = orzo__as_context(context))) return;
  // Nothing of this graph is submitted: the frame presents blank.
  if (status == ORZO_GRAPH_STATUS_INVALID) context->flags &= ~uint32_t(ORZO_CONTEXT_SUBMITTED);
  if (status & ORZO_GRAPH_STATUS_NOTHING_TO_RUN) context->flags &= ~uint32_t(ORZO_CONTEXT_GRAPH_BEGUN);
}

// The context's kept graphs are dropped when its swapchain was rebuilt and
// when it is destroyed.
void orzo__flush_frame_graphs(orzo_context *context) { orzo_FlushCachedFrameGraphs(context); }
