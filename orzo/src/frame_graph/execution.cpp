// Orzo frame graph execution: runs a compiled graph once. Providers supply
// their buffers and images, transients are placed, every queue batch of
// every wave is recorded into one command buffer (planned barriers around
// each group's pass tasks) and submitted with timeline semaphores between
// the waves; orzo_FlushFrameGraph runs a one-off graph and waits for it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/bindless.h"
#include "pipelines/pipelines_internal.h"
#include "memory/tlsf_internal.h"
#include "vulkan/swapchain_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

orzo_resource_node *version_zero(orzo_resource_node *node) { return node->root ? node->root : node; }

uint32_t queue_stage(uint32_t queue_type) {
  if (queue_type == ORZO_QUEUE_TRANSFER) return 0x1000;
  if (queue_type == ORZO_QUEUE_COMPUTE) return 0x800;
  return 0x1004;
}

uint32_t family_or_ignored(uint32_t src, uint32_t dst, bool source) {
  if (src == dst || src == UINT32_MAX || dst == UINT32_MAX) return VK_QUEUE_FAMILY_IGNORED;
  return source ? src : dst;
}

VkImage image_of(orzo_context *context, orzo_resource_node *node) {
  auto native = orzo__device_op<orzo_vk_resource_native_handle_fn>(context->device, ORZO_SLOT_RESOURCE_NATIVE_HANDLE);
  if (!native) return VK_NULL_HANDLE;
  if (!(node->kind & ORZO_RESOURCE_IMAGE_LIKE)) return VK_NULL_HANDLE;
  return VkImage(native(node));
}

// A transient's first barrier also waits for what earlier executions did
// with the arena memory it is placed in (the graph's plan only knows its
// own groups): their stages, and their writes.
void add_carried_use(orzo_context *context, orzo_frame_graph *graph, uint32_t queue,
                     const orzo_planned_barrier &planned, VkPipelineStageFlags2 *stages, VkAccessFlags2 *access) {
  if (!planned.carries || !graph) return;
  uint64_t carried_stages = 0;
  uint32_t carried_access = 0;
  orzo__carried_use(graph, version_zero(planned.node), context->frame_in_flight & 1, queue, &carried_stages,
                    &carried_access);
  *stages |= carried_stages;
  if (carried_stages) *access |= carried_access;
}

void record_barriers(orzo_context *context, orzo_frame_graph *graph, uint32_t queue, VkCommandBuffer cb,
                     const orzo_graph_vector<orzo_planned_barrier> &images,
                     const orzo_graph_vector<orzo_planned_barrier> &buffers,
                     const orzo_graph_vector<orzo_planned_barrier> *carried_buffers = nullptr,
                     const orzo_planned_barrier *memory = nullptr) {
  std::vector<VkImageMemoryBarrier2> image_barriers;
  std::vector<VkBufferMemoryBarrier2> buffer_barriers;
  for (const orzo_planned_barrier &planned : images) {
    orzo_resource_node *node = version_zero(planned.node);
    VkImage image = image_of(context, node);
    if (!image) continue;
    VkImageMemoryBarrier2 b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    b.srcStageMask = planned.src_stage;
    b.srcAccessMask = planned.src_access;
    add_carried_use(context, graph, queue, planned, &b.srcStageMask, &b.srcAccessMask);
    b.dstStageMask = planned.dst_stage;
    b.dstAccessMask = planned.dst_access;
    b.oldLayout = VkImageLayout(planned.old_layout);
    b.newLayout = VkImageLayout(planned.new_layout);
    b.srcQueueFamilyIndex = family_or_ignored(planned.src_family, planned.dst_family, true);
    b.dstQueueFamilyIndex = family_or_ignored(planned.src_family, planned.dst_family, false);
    b.image = image;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (planned.aspect) aspect = VkImageAspectFlags(planned.aspect);
    // A transient whose size this execution has fewer levels than its
    // description asks for was made with the levels it has.
    uint32_t levels = planned.mip_levels;
    if (levels && node->imported_image && node->imported_image->info.mip_levels)
      levels = std::min(levels, node->imported_image->info.mip_levels);
    b.subresourceRange = {aspect, 0, levels ? levels : VK_REMAINING_MIP_LEVELS, 0,
                          planned.layers ? planned.layers : VK_REMAINING_ARRAY_LAYERS};
    image_barriers.push_back(b);
    if (node->imported_image) node->imported_image->layout = planned.new_layout;
  }
  auto native = orzo__device_op<orzo_vk_resource_native_handle_fn>(context->device, ORZO_SLOT_RESOURCE_NATIVE_HANDLE);
  std::vector<const orzo_planned_barrier *> buffer_list;
  for (const orzo_planned_barrier &planned : buffers) buffer_list.push_back(&planned);
  if (carried_buffers)
    for (const orzo_planned_barrier &planned : *carried_buffers) buffer_list.push_back(&planned);
  for (const orzo_planned_barrier *entry : buffer_list) {
    const orzo_planned_barrier &planned = *entry;
    orzo_resource_node *node = version_zero(planned.node);
    orzo_buffer *buffer = node->buffer;
    VkBuffer handle = native ? VkBuffer(native(node)) : VK_NULL_HANDLE;
    if (!handle) continue;
    VkBufferMemoryBarrier2 b{};
    b.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
    b.srcStageMask = planned.src_stage;
    b.srcAccessMask = planned.src_access;
    add_carried_use(context, graph, queue, planned, &b.srcStageMask, &b.srcAccessMask);
    // Standing by for a first use that needs no barrier within the graph.
    if (carried_buffers && entry >= carried_buffers->data() &&
        entry < carried_buffers->data() + carried_buffers->size() && !b.srcStageMask)
      continue;
    b.dstStageMask = planned.dst_stage;
    b.dstAccessMask = planned.dst_access;
    b.srcQueueFamilyIndex = family_or_ignored(planned.src_family, planned.dst_family, true);
    b.dstQueueFamilyIndex = family_or_ignored(planned.src_family, planned.dst_family, false);
    b.buffer = handle;
    b.offset = buffer->offset;
    b.size = buffer->size;
    buffer_barriers.push_back(b);
  }
  VkMemoryBarrier2 memory_barrier{};
  const bool global = memory && memory->src_stage;
  if (global) {
    memory_barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    memory_barrier.srcStageMask = memory->src_stage;
    memory_barrier.srcAccessMask = memory->src_access;
    memory_barrier.dstStageMask = memory->dst_stage;
    memory_barrier.dstAccessMask = memory->dst_access;
  }
  if (image_barriers.empty() && buffer_barriers.empty() && !global) return;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = global ? 1 : 0;
  dependency.pMemoryBarriers = global ? &memory_barrier : nullptr;
  dependency.imageMemoryBarrierCount = uint32_t(image_barriers.size());
  dependency.pImageMemoryBarriers = image_barriers.data();
  dependency.bufferMemoryBarrierCount = uint32_t(buffer_barriers.size());
  dependency.pBufferMemoryBarriers = buffer_barriers.data();
  context->device->backend->cmd_pipeline_barrier2(cb, &dependency);
}

VkImageView view_of(orzo_context *context, orzo_resource_node *node) {
  if (node->kind & ORZO_RESOURCE_SWAPCHAIN) {
    orzo_swapchain *swapchain = context->swapchain;
    auto view_at = orzo__device_op<orzo_vk_native_handle_at_fn>(context->device, ORZO_SLOT_NATIVE_VIEW_AT);
    return swapchain && view_at ? VkImageView(view_at(swapchain, swapchain->current_image)) : VK_NULL_HANDLE;
  }
  orzo_image *image = node->imported_image;
  return image && image->default_view ? image->default_view->view : VK_NULL_HANDLE;
}

void extent_of(orzo_context *context, orzo_resource_node *node, uint32_t *width, uint32_t *height) {
  if ((node->kind & ORZO_RESOURCE_SWAPCHAIN) && context->swapchain) {
    *width = context->swapchain->width;
    *height = context->swapchain->height;
  } else if (node->imported_image) {
    *width = node->imported_image->info.width;
    *height = node->imported_image->info.height;
  } else {
    *width = node->image.width;
    *height = node->image.height;
  }
}

uint32_t format_of(orzo_context *context, orzo_resource_node *node) {
  if ((node->kind & ORZO_RESOURCE_SWAPCHAIN) && context->swapchain) return context->swapchain->format.format;
  if (node->imported_image) return node->imported_image->info.format;
  return node->image.format;
}

bool is_depth(uint32_t kind) { return kind == ORZO_USAGE_DEPTH_WRITE || kind == ORZO_USAGE_DEPTH_READ_WRITE; }

const orzo_vk_image_record *record_of(orzo_context *context, orzo_resource_node *node) {
  if (node->kind & ORZO_RESOURCE_SWAPCHAIN) {
    orzo_swapchain *swapchain = context->swapchain;
    return swapchain && swapchain->images ? &swapchain->images[swapchain->current_image] : nullptr;
  }
  return node->imported_image ? node->imported_image->backend : nullptr;
}

uint32_t mip_levels_of(orzo_resource_node *node) {
  return node->imported_image ? node->imported_image->info.mip_levels : 1;
}

uint32_t layers_of(orzo_resource_node *node) {
  if (node->kind & ORZO_RESOURCE_SWAPCHAIN) return 1;
  uint32_t layers = node->imported_image ? node->imported_image->info.layers : node->image.layers;
  return layers ? layers : 1;
}

// An attachment of more than one layer renders every layer as one view.
uint32_t view_mask_of(uint32_t layers) { return layers >= 32 ? ~0u : (1u << layers) - 1; }

// Multiview needs the device's support and enough views for the mask.
bool multiview_allowed(orzo_context *context, orzo_pass_group &group, uint32_t view_mask) {
  if (!view_mask) return true;
  orzo_device *device = context->device;
  uint32_t views = uint32_t(__builtin_popcount(view_mask));
  if (device->backend && device->backend->features11.multiview && views <= device->max_multiview_view_count)
    return true;
  const char *name = !group.passes.empty() && group.passes[0]->name ? group.passes[0]->name : "unknown";
  orzo__log(device,
            "Render group %s needs multiview with %u views, which the device does not support; it is not rendered.\n",
            name, views);
  return false;
}

uint32_t samples_of(orzo_resource_node *node) {
  if (node->kind & ORZO_RESOURCE_SWAPCHAIN) return 1;
  uint32_t samples = node->imported_image ? node->imported_image->info.samples : node->image.samples;
  return samples ? samples : 1;
}

const char *group_name(const orzo_pass_group &group) {
  return !group.passes.empty() && group.passes[0]->name ? group.passes[0]->name : "unknown";
}

// Pairs the single-sampled colour outputs of a multisampled group with its
// multisampled colour attachments: the n-th single-sampled output receives
// the resolve of the n-th multisampled attachment, in connection order.
// False (logged) when they do not pair up: more resolve targets than
// multisampled attachments, or a resolve target of another format.
bool pair_resolves(orzo_context *context, const orzo_pass_group &group, orzo_rendering_description &d,
                   const std::vector<orzo_rendering_attachment> &resolves,
                   const std::vector<uint32_t> &resolve_formats) {
  if (resolves.size() > d.colour_count) {
    orzo__log(context->device,
              "Render group %s has %u resolve targets for %u multisampled attachments; it is not rendered.\n",
              group_name(group), uint32_t(resolves.size()), d.colour_count);
    return false;
  }
  for (size_t i = 0; i < resolves.size(); ++i) {
    if (resolve_formats[i] != d.colour_formats[i]) {
      orzo__log(context->device,
                "Render group %s resolves format %u into format %u; resolve targets need the format of their "
                "multisampled attachment. It is not rendered.\n",
                group_name(group), d.colour_formats[i], resolve_formats[i]);
      return false;
    }
    d.colour[i].resolve_image = resolves[i].image;
    d.colour[i].resolve_view = resolves[i].view;
    d.colour[i].resolve_mip_levels = resolves[i].mip_levels;
  }
  return true;
}

}  // namespace

// The rendering description of a render group over this execution's images:
// its attachment outputs in order, the first giving the render area, and in a
// group that writes a multisampled image its single-sampled colour outputs as
// resolve targets; the render-pass key. False when the group does not render
// or its attachments do not agree (logged).
bool orzo__prepare_group_rendering(orzo_context *context, orzo_frame_graph *graph, orzo_pass_group &group,
                                   orzo_rendering_description &d) {
  if (!group.renders) return false;
  d = orzo_rendering_description{};
  d.sample_count = 1;
  std::memcpy(d.swapchain_clear_colour, graph->environment.swapchain_clear, sizeof d.swapchain_clear_colour);
  bool multisampled = (group.group_flags & ORZO_PASS_MULTISAMPLED) != 0;
  std::vector<orzo_rendering_attachment> resolves;
  std::vector<uint32_t> resolve_formats;
  uint32_t depth_samples = 1;
  for (const orzo_resource_usage &usage : group.outputs.records) {
    orzo_resource_node *node = version_zero(usage.resource);
    if (!(node->kind & ORZO_RESOURCE_IMAGE_LIKE)) continue;
    if (usage.kind != ORZO_USAGE_COLOUR_WRITE && !is_depth(usage.kind)) continue;
    const orzo_vk_image_record *image = record_of(context, node);
    VkImageView view = view_of(context, node);
    if (!image || !view) continue;
    orzo_rendering_attachment attachment{};
    attachment.image = image;
    attachment.view = view;
    attachment.mip_levels = mip_levels_of(node);
    attachment.load_op = usage.load_op;
    attachment.store_op = usage.store_op;
    uint32_t samples = samples_of(node);
    if (multisampled && samples == 1 && !is_depth(usage.kind)) {
      resolves.push_back(attachment);
      resolve_formats.push_back(format_of(context, node));
      continue;
    }
    if (samples > 1 && d.sample_count > 1 && samples != d.sample_count) {
      orzo__log(context->device, "Render group %s mixes attachments of %u and %u samples; it is not rendered.\n",
                group_name(group), d.sample_count, samples);
      return false;
    }
    if (samples > 1) d.sample_count = samples;
    if (d.width == 0) extent_of(context, node, &d.width, &d.height);
    if (layers_of(node) > 1) d.view_mask = view_mask_of(layers_of(node));
    if (is_depth(usage.kind)) {
      d.depth = attachment;
      depth_samples = samples;
      d.clear_depth = usage.clear[0];
      d.depth_format = format_of(context, node);
    } else if (d.colour_count < 8) {
      std::memcpy(attachment.clear_colour, usage.clear, sizeof attachment.clear_colour);
      d.colour_formats[d.colour_count] = format_of(context, node);
      d.colour[d.colour_count++] = attachment;
    }
  }
  if (d.colour_count == 0 && !d.depth.image) return false;
  if (d.depth.image && depth_samples != d.sample_count) {
    orzo__log(context->device,
              "Render group %s has a depth attachment of %u samples for colour of %u; it is not rendered.\n",
              group_name(group), depth_samples, d.sample_count);
    return false;
  }
  if (!resolves.empty() && !pair_resolves(context, group, d, resolves, resolve_formats)) return false;
  if (!multiview_allowed(context, group, d.view_mask)) return false;
  d.render_pass_key = orzo__rendering_description_key(&d);
  return true;
}

namespace {

// Begins rendering (backend slot 8: dynamic rendering or a classic render
// pass) over the group's prepared description.
bool begin_rendering(orzo_context *context, orzo_command_list *list, orzo_frame_graph *graph, orzo_pass_group &group) {
  orzo_rendering_description d;
  if (!orzo__prepare_group_rendering(context, graph, group, d)) return false;
  orzo_render_state state{};
  state.colour_attachment_count = d.colour_count;
  std::memcpy(state.colour_formats, d.colour_formats, sizeof state.colour_formats);
  state.depth_format = d.depth_format;
  state.sample_count = d.sample_count;
  state.view_mask = d.view_mask;
  state.render_pass_key = d.render_pass_key;
  list->render_state = state;
  auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(context->device, ORZO_SLOT_BEGIN_RENDERING);
  if (!begin || begin(list, &d) != 1) return false;
  list->inside_rendering = 1;
  auto clip = orzo__device_op<orzo_vk_cmd_clip_fn>(context->device, ORZO_SLOT_CMD_CLIP);
  if (clip) clip(list, 0, 0, float(d.width), float(d.height), 0, 1);
  return true;
}

void end_rendering(orzo_context *context, orzo_command_list *list) {
  auto end = orzo__device_op<orzo_vk_end_rendering_fn>(context->device, ORZO_SLOT_END_RENDERING);
  if (end) end(list);
  list->inside_rendering = 0;
}

// The swapchain image leaves the group that wrote it for presentation.
void present_transition(orzo_context *context, VkCommandBuffer cb, orzo_pass_group &group) {
  for (const orzo_resource_usage &usage : group.outputs.records) {
    orzo_resource_node *node = version_zero(usage.resource);
    if (!(node->kind & ORZO_RESOURCE_SWAPCHAIN)) continue;
    VkImage image = image_of(context, node);
    if (!image) continue;
    VkImageMemoryBarrier2 b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    b.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    b.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
    b.oldLayout = VkImageLayout(usage.layout);
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &b;
    context->device->backend->cmd_pipeline_barrier2(cb, &dependency);
  }
}

// Opens the group's own timestamp pair (top of pipe) when the command list
// carries the context's timestamps and two more queries fit in this frame's
// pool; its label is the group's first pass. The query of the pair, or -1.
int32_t open_group_timing(orzo_context *context, orzo_command_list *list, const char *name, uint32_t queue_type) {
  auto *t = static_cast<orzo_gpu_timestamps *>(list->timestamps);
  if (!t || !(context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS)) return -1;
  uint32_t f = context->frame_in_flight & 1;
  uint32_t query = context->timestamps_written[f];
  if (query + 2 > t->capacity) return -1;
  auto write = orzo__device_op<orzo_vk_write_timestamp_fn>(context->device, ORZO_SLOT_WRITE_TIMESTAMP);
  if (!write) return -1;
  write(list, t, f, query, 0);
  orzo_gpu_label &label = t->labels[f][query / 2];
  std::snprintf(label.name, sizeof label.name, "%s", name);
  label.duration_us = 0;
  label.queue_type = queue_type;  // 1 graphics, 2 compute, 4 transfer
  label.depth = 0;
  label.skipped = 0;
  context->timestamps_written[f] = query + 2;
  t->group_pair = int32_t(query);
  return int32_t(query);
}

void close_group_timing(orzo_context *context, orzo_command_list *list, int32_t query) {
  if (query < 0) return;
  auto *t = static_cast<orzo_gpu_timestamps *>(list->timestamps);
  auto write = orzo__device_op<orzo_vk_write_timestamp_fn>(context->device, ORZO_SLOT_WRITE_TIMESTAMP);
  if (write) write(list, t, context->frame_in_flight & 1, uint32_t(query) + 1, 1);
  t->group_pair = -1;
}

// The group that writes the swapchain ends with the debug output when the
// overlay is on: the GPU profile (when the group was timed), the CPU profile
// (with CPU timing on), then the overlay itself, inside the group's
// rendering. Overlay text a task drew already is not drawn twice.
void draw_debug_output(orzo_context *context, orzo_command_list *list, const orzo_pass_group &group, bool timed) {
  if (!(group.group_flags & ORZO_GROUP_WRITES_SWAPCHAIN) || !(context->flags & ORZO_CONTEXT_DEBUG_OVERLAY) ||
      !list->inside_rendering)
    return;
  if (timed) orzo__draw_gpu_profile(context);
  if (context->flags & ORZO_CONTEXT_CPU_TIMING) orzo__draw_cpu_profile(context);
  if (orzo_VectorCount(context->overlay_vertex_list)) orzo__draw_debug_overlay(list);
}

// Slot 3: the planned barriers before a group (the first barrier of a
// transient also waits for earlier executions' use of its memory), with the
// memory barrier of a dispatch that writes buffers after draws.
int orzo__vk_pre_pass_barriers(orzo_command_list *list, orzo_pass_group *group) {
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!context || !group || !list->backend) return 0;
  record_barriers(context, static_cast<orzo_frame_graph *>(list->frame_graph), list->queue_index,
                  list->backend->command_buffer, group->barriers.images_before, group->barriers.buffers_before,
                  &group->barriers.buffers_carried, &group->barriers.shaders_before);
  return 1;
}

// Slot 4: after a group, the swapchain image it wrote goes to presentation,
// then the planned barriers after the group.
int orzo__vk_post_pass_barriers(orzo_command_list *list, orzo_pass_group *group) {
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!context || !group || !list->backend) return 0;
  VkCommandBuffer cb = list->backend->command_buffer;
  present_transition(context, cb, *group);
  record_barriers(context, static_cast<orzo_frame_graph *>(list->frame_graph), list->queue_index, cb,
                  group->barriers.images_after, group->barriers.buffers_after);
  return 1;
}

void run_group(orzo_context *context, orzo_command_list *list, orzo_frame_graph *graph, orzo_pass_group &group,
               uint32_t queue_type, uint32_t index) {
  orzo_BeginCPUMarker(context, "Pass %u", index);
  auto pre = orzo__device_op<orzo_vk_pass_barriers_fn>(context->device, ORZO_SLOT_PRE_PASS_BARRIERS);
  auto post = orzo__device_op<orzo_vk_pass_barriers_fn>(context->device, ORZO_SLOT_POST_PASS_BARRIERS);
  if (pre) pre(list, &group);
  const char *name = !group.passes.empty() && group.passes[0]->name ? group.passes[0]->name : "unknown";
  int32_t timed = open_group_timing(context, list, name, queue_type);
  bool rendering = begin_rendering(context, list, graph, group);
  orzo_BeginCPUMarker(context, "%s", name);
  for (orzo_pass_node *pass : group.passes) {
    // A render pass records only inside its group's rendering.
    if (pass->queue_class == 1 && !list->inside_rendering) continue;
    if (!pass->task) continue;
    list->task = pass;
    pass->task(list, pass->task_data);
  }
  list->task = nullptr;
  orzo_EndCPUMarker(context);
  draw_debug_output(context, list, group, timed >= 0);
  close_group_timing(context, list, timed);
  if (rendering) end_rendering(context, list);
  if (post) post(list, &group);
  orzo_EndCPUMarker(context);
}

VkSemaphoreSubmitInfo semaphore_info(VkSemaphore semaphore, uint64_t value, uint64_t stage) {
  VkSemaphoreSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  info.semaphore = semaphore;
  info.value = value;
  info.stageMask = stage;
  return info;
}

// Slot 5: an empty submission batch in the scratch arena.
orzo_submission_batch *orzo__vk_new_submission_batch(orzo_linear_arena *arena) {
  auto *batch = arena ? (orzo_submission_batch *)orzo__linear_allocate(arena, sizeof(orzo_submission_batch)) : nullptr;
  if (batch) std::memset((void *)batch, 0, sizeof *batch);
  return batch;
}

// Slot 10: what the wave after this one waits for: the graph's semaphore of
// every queue with work in the wave, at the value it signals.
void orzo__vk_gather_wave_waits(orzo_frame_graph *graph, uint32_t wave, orzo_submission_batch *submission) {
  if (!submission) return;
  submission->wait_count = 0;
  if (!graph || !graph->semaphores || wave >= graph->waves.size() || !graph->context) return;
  uint32_t f = graph->context->frame_in_flight & 1;
  for (uint32_t q = 0; q < 3; ++q) {
    if (!graph->waves[wave].batches[q].header) continue;
    orzo_execution_timeline &timeline = graph->semaphores->timelines[f][q];
    if (!timeline.semaphore) continue;
    submission->waits[submission->wait_count++] =
        semaphore_info(*timeline.semaphore, timeline.value, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
  }
}

// Slot 7: submits the command list's buffer for the batch of its wave and
// queue index. Waits: the wave before, the swapchain's acquire when the
// batch asks for it, the queue timeline when the hardware queue changed.
// Signals: the queue timeline, the swapchain's render semaphore when the
// batch asks for it, and the graph's semaphore of the queue (a wave but the
// last) or the graph's and the frame's timelines (the last wave).
int orzo__vk_submit_batch(orzo_frame_graph *graph, orzo_submission_batch *submission, orzo_command_list *list) {
  orzo_context *context = graph ? orzo__as_context(graph->context) : nullptr;
  if (!context || !submission || !list || !list->backend) return 0;
  uint32_t w = list->wave_index;
  uint32_t q = list->queue_index;
  orzo_queue_batch &batch = graph->waves[w].batches[q];
  bool last_wave = w + 1 == graph->waves.size();
  int changed = 0;
  orzo_queue_slot *slot = orzo__claim_context_queue(context, q, &changed);
  if (!slot) return 0;
  orzo_device *device = context->device;
  uint32_t f = context->frame_in_flight & 1;
  orzo_swapchain *swapchain = context->swapchain;
  auto acquire_semaphore =
      orzo__device_op<orzo_vk_swapchain_acquire_semaphore_fn>(device, ORZO_SLOT_SWAPCHAIN_ACQUIRE_SEMAPHORE);
  auto render_semaphore =
      orzo__device_op<orzo_vk_swapchain_render_semaphore_fn>(device, ORZO_SLOT_SWAPCHAIN_RENDER_SEMAPHORE);

  std::vector<VkSemaphoreSubmitInfo> waits(submission->waits, submission->waits + submission->wait_count);
  bool waits_acquire = false;
  for (const orzo_batch_semaphore &wait : batch.waits)
    if (wait.kind == 1 && swapchain && acquire_semaphore) {
      waits.push_back(semaphore_info(acquire_semaphore(swapchain, f), 0, orzo__stage_to_vk2(wait.stage)));
      waits_acquire = true;
    }
  orzo_execution_timeline *queue_timeline = &context->queue_timelines[q];
  if (changed && queue_timeline->value)
    waits.push_back(
        semaphore_info(*queue_timeline->semaphore, queue_timeline->value, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  queue_timeline->value += 1;
  std::vector<VkSemaphoreSubmitInfo> signals;
  signals.push_back(
      semaphore_info(*queue_timeline->semaphore, queue_timeline->value, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  for (const orzo_batch_semaphore &signal : batch.signals)
    if (signal.kind == 2 && swapchain && render_semaphore)
      signals.push_back(semaphore_info(render_semaphore(swapchain, swapchain->current_image), 0,
                                       VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  orzo_execution_timeline *wave_timeline = nullptr;
  if (!last_wave && graph->semaphores && graph->semaphores->timelines[f][q].semaphore) {
    wave_timeline = &graph->semaphores->timelines[f][q];
    wave_timeline->value += 1;
    signals.push_back(
        semaphore_info(*wave_timeline->semaphore, wave_timeline->value, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  }
  orzo_execution_timeline *frame = nullptr;
  if (last_wave && graph->signal_timeline) {
    graph->signal_timeline->value += 1;
    signals.push_back(semaphore_info(*graph->signal_timeline->semaphore, graph->signal_timeline->value,
                                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  }
  if (last_wave && !(graph->flags & ORZO_GRAPH_COMPUTE)) {
    frame = &context->frame_timelines[f];
    frame->value += 1;
    signals.push_back(semaphore_info(*frame->semaphore, frame->value, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT));
  }
  VkCommandBufferSubmitInfo buffer_info{};
  buffer_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  buffer_info.commandBuffer = list->backend->command_buffer;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = uint32_t(waits.size());
  submit.pWaitSemaphoreInfos = waits.data();
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &buffer_info;
  submit.signalSemaphoreInfoCount = uint32_t(signals.size());
  submit.pSignalSemaphoreInfos = signals.data();
  VkResult result = device->backend->queue_submit2(slot->queue, 1, &submit, VK_NULL_HANDLE);
  device->backend->last_result = result;
  if (result != VK_SUCCESS) {
    queue_timeline->value -= 1;
    if (wave_timeline) wave_timeline->value -= 1;
    if (frame) frame->value -= 1;
    if (last_wave && graph->signal_timeline) graph->signal_timeline->value -= 1;
    orzo__report_vulkan_result(device, result, __FILE__, __LINE__);
    if (result == VK_ERROR_DEVICE_LOST) context->flags |= ORZO_CONTEXT_DEVICE_LOST;
    return 0;
  }
  if (frame) context->pending_fence[f] = frame;
  if (waits_acquire) context->flags |= ORZO_CONTEXT_ACQUIRE_WAITED;
  submission->claimed |= 1u << context->role_queue[q];
  graph->queue_values[q] = queue_timeline->value;
  submission->submitted = 1;
  context->flags |= ORZO_CONTEXT_SUBMITTED;
  return 1;
}

// Records and submits one queue batch. 1, or 0 (reported).
int run_batch(orzo_context *context, orzo_frame_graph *graph, uint32_t w, uint32_t q, orzo_submission_batch *submission,
              std::vector<orzo_context_queue *> &records) {
  orzo_queue_batch &batch = graph->waves[w].batches[q];
  orzo_device *device = context->device;
  // The graph records into command pools of its own name.
  orzo_context_queue *queue = orzo__get_queue_frame_record(context, graph->name, context->role_queue[q]);
  if (!queue) return 0;
  if (std::find(records.begin(), records.end(), queue) == records.end()) records.push_back(queue);
  orzo_command_list list{};
  list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
  list.context = context;
  list.device = device;
  list.backend = graph->command_list_record;
  list.backend->command_buffer = VK_NULL_HANDLE;
  list.frame_graph = graph;
  list.wave_index = w;
  list.queue_index = q;
  list.stage_mask = queue_stage(batch.queue_type);
  auto acquire =
      orzo__device_op<orzo_vk_acquire_frame_command_buffer_fn>(device, ORZO_SLOT_ACQUIRE_FRAME_COMMAND_BUFFER);
  auto begin = orzo__device_op<orzo_vk_begin_command_buffer_fn>(device, ORZO_SLOT_BEGIN_COMMAND_BUFFER);
  auto end = orzo__device_op<orzo_vk_end_command_buffer_fn>(device, ORZO_SLOT_END_COMMAND_BUFFER);
  auto submit = orzo__device_op<orzo_vk_submit_batch_fn>(device, ORZO_SLOT_SUBMIT_BATCH);
  if (!acquire || !begin || !end || !submit || !acquire(&list, queue)) return 0;
  if (!begin(&list)) {
    orzo__report_vulkan_result(device, device->backend->last_result, __FILE__, __LINE__);
    return 0;
  }
  // Every pass of the graph sees the graph's descriptor sets (the global
  // bindless set unless orzo_SetDescriptorSets chose others).
  auto bind = orzo__device_op<orzo_vk_bind_descriptor_sets_fn>(device, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS);
  if (batch.queue_type != ORZO_QUEUE_TRANSFER && bind && graph->descriptor_layout && !graph->descriptor_sets.empty()) {
    orzo_descriptor_set *const *sets = graph->descriptor_sets.data();
    uint32_t count = uint32_t(graph->descriptor_sets.size());
    if (batch.queue_type == ORZO_QUEUE_GRAPHICS)
      bind(&list, VK_PIPELINE_BIND_POINT_GRAPHICS, graph->descriptor_layout, sets, count, 0);
    bind(&list, VK_PIPELINE_BIND_POINT_COMPUTE, graph->descriptor_layout, sets, count, 0);
  }
  if (context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS) list.timestamps = context->timestamps;
  uint32_t index = 0;
  for (uint32_t g : batch.groups) {
    orzo_pass_group &group = graph->pass_groups[g];
    if (group.group_flags & ORZO_GROUP_SYNC) break;
    run_group(context, &list, graph, group, batch.queue_type, index++);
  }
  VkResult result = VkResult(end(&list));
  if (result != VK_SUCCESS) {
    orzo__report_vulkan_result(device, result, __FILE__, __LINE__);
    return 0;
  }
  orzo_BeginCPUMarker(context, "Submit Batch");
  int submitted = submit(graph, submission, &list);
  orzo_EndCPUMarker(context);
  if (!submitted) graph->status |= 0x80;
  return submitted;
}

void provide_resources(orzo_context *context, orzo_frame_graph *graph) {
  for (orzo_resource_node *node : graph->provided_resources) {
    if (node->buffer_provider) {
      orzo_buffer *buffer = node->buffer_provider(context, node);
      if (buffer) node->buffer = buffer;
    } else if (node->image_provider) {
      orzo_image *image = node->image_provider(context, node);
      node->provider_gave_image = image != nullptr;
      if (image) node->imported_image = image;
    }
  }
}

void wait_idle(orzo_context *context) {
  auto wait = orzo__device_op<orzo_vk_device_wait_idle_fn>(context->device, ORZO_SLOT_DEVICE_WAIT_IDLE);
  if (wait) wait(context->device);
}

}  // namespace

uint32_t orzo__frame_graph_status(void *graph) {
  auto *g = static_cast<orzo_frame_graph *>(graph);
  return orzo_IsStructType(g, ORZO_STRUCT_TYPE_FRAME_GRAPH) ? g->status : ORZO_GRAPH_STATUS_INVALID;
}

int orzo__execute_frame_graph(orzo_context *context, void *graph_pointer, uint32_t *graph_flags) {
  if (graph_flags) *graph_flags = 0;
  auto *graph = static_cast<orzo_frame_graph *>(graph_pointer);
  if (!orzo__as_context(context) || !orzo_IsStructType(graph, ORZO_STRUCT_TYPE_FRAME_GRAPH) || graph->status) return 0;
  // Tables the execution adds to grow in the graph's own arena.
  orzo_graph_arena_scope scope(graph->arena);
  if (!graph->command_list_record) {
    orzo__log(context->device, "Frame graph \"%s\" has no command-list record.\n", graph->name ? graph->name : "");
    return 0;
  }
  orzo_BeginCPUMarker(context, "Run %s", graph->name ? graph->name : "frame graph");
  // A submission of another shape than the last graph's starts on an idle
  // device.
  if (context->executed_a_graph && graph->submission_hash != context->last_submission_hash) wait_idle(context);
  context->executed_a_graph = 1;
  context->last_submission_hash = graph->submission_hash;
  if (!graph->semaphores) {
    auto semaphores =
        orzo__device_op<orzo_vk_get_frame_graph_semaphores_fn>(context->device, ORZO_SLOT_GET_FRAME_GRAPH_SEMAPHORES);
    if (semaphores) graph->semaphores = semaphores(context, graph->name);
  }
  for (uint64_t &value : graph->queue_values) value = 0;
  orzo_BeginCPUMarker(context, "Update resources");
  provide_resources(context, graph);
  orzo_EndCPUMarker(context);
  orzo_BeginCPUMarker(context, "Place Transients");
  int placed = orzo__place_transients(context, graph);
  orzo_EndCPUMarker(context);
  if (!placed) {
    graph->status |= 0x10;
    if (!(graph->flags & ORZO_GRAPH_KEPT)) orzo__release_transient_images(graph);
    orzo__release_graph_arenas(context, graph);
    orzo_EndCPUMarker(context);
    return 0;
  }
  uint32_t f = context->frame_in_flight & 1;
  auto new_batch = orzo__device_op<orzo_vk_new_submission_batch_fn>(context->device, ORZO_SLOT_NEW_SUBMISSION_BATCH);
  auto gather = orzo__device_op<orzo_vk_gather_wave_waits_fn>(context->device, ORZO_SLOT_GATHER_WAVE_WAITS);
  // The execution's own scratch: on the stack, so that a one-off graph run
  // in the middle of a frame leaves the frame's scratch as it was.
  alignas(16) unsigned char scratch_block[sizeof(orzo_submission_batch) + 64];
  orzo_linear_arena scratch;
  orzo__init_linear_arena(&scratch, scratch_block, sizeof scratch_block, nullptr);
  orzo_submission_batch *submission = new_batch ? new_batch(&scratch) : nullptr;
  std::vector<orzo_context_queue *> records;
  // Waves after the first wait on the semaphores of the graph's name: a
  // graph of several waves does not run without them.
  bool failed = !submission || !gather || (graph->waves.size() > 1 && !graph->semaphores);
  if (graph->waves.size() > 1 && !graph->semaphores)
    orzo__log(context->device, "Frame graph %s has no semaphores for its waves; it is not run.\n",
              graph->name ? graph->name : "(unnamed)");
  for (uint32_t w = 0; w < graph->waves.size() && !failed; ++w) {
    orzo_BeginCPUMarker(context, "Wave Submission %u", w);
    for (uint32_t q = 0; q < 3 && !failed; ++q) {
      if (!graph->waves[w].batches[q].header) continue;
      orzo_BeginCPUMarker(context, "Queue %u", q);
      if (!run_batch(context, graph, w, q, submission, records)) failed = true;
      orzo_EndCPUMarker(context);
    }
    if (!failed) gather(graph, w, submission);
    orzo_EndCPUMarker(context);
  }
  bool submitted = submission && submission->submitted;
  // What this execution did with the arena memory, for the next user's
  // first barriers (before the arenas go back to the pool).
  if (submitted) orzo__carry_transient_uses(graph, f);
  for (orzo_context_queue *record : records) record->parity = (record->parity - 1) & 1;
  orzo_BeginCPUMarker(context, "Reset Resources");
  for (orzo_resource_node &node : graph->resources)
    if (node.version == 0)
      node.bindless_indexes[0] = node.bindless_indexes[1] = node.bindless_indexes[2] = node.bindless_indexes[3] = -1;
  orzo_EndCPUMarker(context);
  orzo_BeginCPUMarker(context, "Retire Transient Views");
  orzo__retire_transient_views(graph);
  orzo_EndCPUMarker(context);
  // Only a kept graph keeps its images for the next frame; the others go
  // once this frame's work is done (the release is deferred).
  if (!(graph->flags & ORZO_GRAPH_KEPT)) orzo__release_transient_images(graph);
  orzo__release_graph_arenas(context, graph);
  orzo_EndCPUMarker(context);
  if (failed) {
    if (submitted) wait_idle(context);
    context->flags |= ORZO_CONTEXT_FRAME_FAILED;
    return 0;
  }
  graph->flags |= ORZO_GRAPH_EXECUTED;
  graph->executions++;
  if (graph_flags) *graph_flags = graph->flags;
  return 1;
}

void orzo_SignalTimeline(orzo_execution_timeline *timeline) {
  orzo_frame_graph *graph = orzo__building_graph();
  if (graph && timeline && timeline->semaphore) graph->signal_timeline = timeline;
}

int orzo_FlushFrameGraph(orzo_frame_graph *graph) {
  if (!orzo_IsStructType(graph, ORZO_STRUCT_TYPE_FRAME_GRAPH)) return 2;
  orzo_context *context = graph->context;
  if (!orzo__as_context(context)) return 2;
  bool inside_frame = (context->flags & ORZO_CONTEXT_INSIDE_FRAME) != 0;
  uint32_t f = context->frame_in_flight & 1;
  int result = 0;
  if (graph->status & ~uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN)) {
    result = 2;
  } else if (!graph->status) {
    orzo_frame_graph_build_state build{context, &context->frame_arenas[f], graph, nullptr};
    bool installed = orzo__current_build_state() == nullptr;
    if (installed) orzo__set_build_state(&build);
    int executed = orzo__execute_frame_graph(context, graph, nullptr);
    if (installed) orzo__set_build_state(nullptr);
    // The frame's own work keeps its queues until the frame ends.
    if (!inside_frame) orzo__release_context_queues(context);
    if (!executed) {
      result = 2;
    } else if (graph->signal_timeline) {
      result = orzo__wait_timeline_value(graph->signal_timeline, graph->signal_timeline->value, UINT64_MAX);
    } else {
      // No timeline of its own: wait for every queue it submitted to.
      for (uint32_t q = 0; q < 3 && result == 0; ++q)
        if (graph->queue_values[q])
          result = orzo__wait_timeline_value(&context->queue_timelines[q], graph->queue_values[q], UINT64_MAX);
    }
    if (result != 0 && executed) wait_idle(context);  // never leave work running on what is freed
    // The slot's cleanup frees what its last frame handed back too: that
    // frame's work must be done first.
    orzo_execution_timeline *pending = context->pending_fence[f];
    bool frame_done = !pending || orzo__wait_timeline_value(pending, pending->value, UINT64_MAX) == 0;
    if ((context->flags & ORZO_CONTEXT_HEADLESS) && frame_done) orzo__frame_cleanup(context, f);
  }
  if (!inside_frame) {
    // Nothing of a frame is pending on this slot's scratch or buffers.
    auto reset =
        orzo__device_op<orzo_vk_reset_frame_command_pool_fn>(context->device, ORZO_SLOT_RESET_FRAME_COMMAND_POOL);
    if (reset && result == 0) {
      for (uint32_t q = 0; q < context->queue_count; ++q) reset(context, &context->queues[q], 0);
      orzo__reset_queue_frame_records(context);
    }
    auto release_framebuffers =
        orzo__device_op<orzo_vk_release_frame_framebuffers_fn>(context->device, ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS);
    if (release_framebuffers && result == 0) release_framebuffers(context, f);
    for (orzo_linear_arena *block = &context->frame_arenas[f]; block; block = block->next) block->used = 0;
    context->flags &= ~ORZO_CONTEXT_GRAPH_BEGUN;
  }
  orzo__destroy_frame_graph(graph);
  return result;
}

void orzo__vk_fill_execution_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_PRE_PASS_BARRIERS, &orzo__vk_pre_pass_barriers);
  orzo__set_slot(platform, ORZO_SLOT_POST_PASS_BARRIERS, &orzo__vk_post_pass_barriers);
  orzo__set_slot(platform, ORZO_SLOT_NEW_SUBMISSION_BATCH, &orzo__vk_new_submission_batch);
  orzo__set_slot(platform, ORZO_SLOT_SUBMIT_BATCH, &orzo__vk_submit_batch);
  orzo__set_slot(platform, ORZO_SLOT_GATHER_WAVE_WAITS, &orzo__vk_gather_wave_waits);
}
