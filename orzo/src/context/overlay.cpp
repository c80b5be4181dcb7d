// A context's GPU timestamp pools and debug overlay resources: the query
// pools made at creation and read back at each frame start, and the
// overlay's per-frame vertex and index buffers, shaders and pipeline
// template.
#include <cstring>

#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/buffers.h"
#include "orzo/pipelines.h"
#include "orzo/shaders.h"
#include "shaders/shaders_internal.h"

namespace {

// Sets up, reads back and tears down a context's two optional instruments: timestamp queries and
// the debug overlay's drawing resources. Both create functions set their context flag as the last
// step, and the markers and profiles test that flag, so a setup that failed stays switched off. At
// a frame start orzo__read_gpu_timestamps reads the other frame's queries, passes them to
// orzo__fold_gpu_timestamps and empties the current frame's pool for new markers.
constexpr uint32_t kTimestampCapacity = 512;
// Has to agree with ORZO_OVERLAY_VERTEX_ROOM and its 24-byte vertex: 2097152 / 24 gives room for
// 87381 vertices. The index buffer below pairs with ORZO_OVERLAY_INDEX_ROOM in the same way,
// 4194304 / 4 = 1048576 indexes.
constexpr uint64_t kOverlayVertexBytes = 2u << 20;
constexpr uint64_t kOverlayIndexBytes = 4u << 20;

// Fn must be the signature that belongs to slot. The result can be null, so callers test it before
// the call.
template <typename Fn>
Fn op(orzo_context *context, uint32_t slot) {
  return orzo__device_op<Fn>(context->device, slot);
}

}  // namespace

// ---------------------------------------------------------------------------
// GPU timestamps

int orzo__create_context_timestamps(orzo_context *context) {
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  auto *timestamps = (orzo_gpu_timestamps *)orzo__allocate_with_growth(allocator, sizeof(orzo_gpu_timestamps));
  if (!timestamps) return 0;
  std::memset((void *)timestamps, 0, sizeof *timestamps);
  timestamps->capacity = kTimestampCapacity;
  // -1 means no pair: orzo_MarkTimersSkipped uses this as a query index when no marker is open,
  // and 0 would name the first pair.
  timestamps->group_pair = -1;
  timestamps->smoothing = 0.1f;
  auto create = op<orzo_vk_create_timestamp_pools_fn>(context, ORZO_SLOT_CREATE_TIMESTAMP_POOLS);
  if (!create || !create(context, timestamps)) {
    // The record was not yet stored in the context, so freeing it here leaves no dangling pointer
    // behind.
    orzo_tlsf_free(allocator, timestamps);
    orzo__log(context->device, "GPU timestamps are not available for the context.\n");
    return 0;
  }
  context->timestamps = timestamps;
  context->flags |= ORZO_CONTEXT_GPU_TIMESTAMPS;
  return 1;
}

int orzo__read_gpu_timestamps(orzo_context *context) {
  if (!context->timestamps) return 1;
  // With two frames in flight this is the other one: 0 gives 1, and 1 gives 0.
  uint32_t previous = (context->frame_in_flight + 1) & 1;
  auto read = op<orzo_vk_read_timestamps_fn>(context, ORZO_SLOT_READ_TIMESTAMPS);
  int ok = read ? read(context->timestamps, previous, context->timestamps_written[previous]) : 0;
  // A failed read is folded as an empty frame, which zeroes the frame total but leaves the
  // smoothed statistics as they were.
  orzo__fold_gpu_timestamps(context, previous, ok ? context->timestamps_written[previous] : 0);
  // This frame's pool was read two frames ago: it starts again.
  auto reset = op<orzo_vk_reset_timestamp_pool_fn>(context, ORZO_SLOT_RESET_TIMESTAMP_POOL);
  // A pool in which no query was written needs no reset.
  if (reset && context->timestamps_written[context->frame_in_flight])
    reset(context->timestamps, context->frame_in_flight);
  // orzo_BeginGPUMarker takes its next query index from this count, so the frame's first marker
  // gets queries 0 and 1 again.
  context->timestamps_written[context->frame_in_flight] = 0;
  return ok;
}

// The pools are destroyed before the record is freed because the backend finds them through the
// record.
void orzo__free_context_timestamps(orzo_context *context) {
  if (!context->timestamps) return;
  auto destroy = op<orzo_vk_destroy_timestamp_pools_fn>(context, ORZO_SLOT_DESTROY_TIMESTAMP_POOLS);
  if (destroy) destroy(context->timestamps);
  orzo_tlsf_free(orzo__context_allocator(context), context->timestamps);
  context->timestamps = nullptr;
  context->flags &= ~ORZO_CONTEXT_GPU_TIMESTAMPS;
}

// ---------------------------------------------------------------------------
// Debug overlay

int orzo__create_debug_overlay(orzo_context *context) {
  orzo_device *device = context->device;
  orzo_buffer_info vertices, indexes;
  orzo_CreateBufferInfo(&vertices, ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
  orzo_CreateBufferInfo(&indexes, ORZO_BUFFER_INDEX, ORZO_MEMORY_HOST);
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    context->overlay_vertices[f] = orzo_CreateBuffer(device, kOverlayVertexBytes, &vertices);
    context->overlay_indexes[f] = orzo_CreateBuffer(device, kOverlayIndexBytes, &indexes);
    // What was made so far stays in the context on this and the later failure returns.
    // orzo__free_debug_overlay tests each buffer, shader and template, so it can release a partial
    // set.
    if (!context->overlay_vertices[f] || !context->overlay_indexes[f]) return 0;
  }
  auto vertex = op<orzo_vk_create_overlay_shader_fn>(context, ORZO_SLOT_CREATE_OVERLAY_VERTEX_SHADER);
  auto fragment = op<orzo_vk_create_overlay_shader_fn>(context, ORZO_SLOT_CREATE_OVERLAY_FRAGMENT_SHADER);
  if (vertex) context->overlay_vertex_shader = vertex(device);
  if (fragment) context->overlay_fragment_shader = fragment(device);
  if (orzo_IsEmptyHandle(context->overlay_vertex_shader) || orzo_IsEmptyHandle(context->overlay_fragment_shader))
    return 0;
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device, "Debug Overlay Pipeline");
  if (!t) return 0;
  context->overlay_template = t;
  // Stride and offsets mirror orzo_overlay_vertex: position at byte 0, texture coordinate at 8,
  // colour at 16, glyph at 20. A change to that struct has to be repeated here.
  orzo_AddVertexInputBindingDescription(t, 0, 24, VK_VERTEX_INPUT_RATE_VERTEX);
  orzo_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32_SFLOAT, 0);
  orzo_AddVertexAttribute(t, 0, 1, VK_FORMAT_R32G32_SFLOAT, 8);
  // UNORM turns the packed colour bytes into 0 to 1 values, while the glyph below stays an integer
  // because it selects a layer.
  orzo_AddVertexAttribute(t, 0, 2, VK_FORMAT_R8G8B8A8_UNORM, 16);
  orzo_AddVertexAttribute(t, 0, 3, VK_FORMAT_R32_UINT, 20);
  orzo_SetPipelineShaders(t, context->overlay_vertex_shader, context->overlay_fragment_shader);
  orzo_SetPipelineTopology(t, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  // Only the two alpha factors are replaced; the rest of the blend state is kept as
  // orzo_ImGuiBlendState returns it.
  orzo_blend_state blend = orzo_ImGuiBlendState();
  blend.source_alpha = VK_BLEND_FACTOR_SRC_ALPHA;
  blend.destination_alpha = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  orzo_SetPipelineBlend(t, blend);
  context->flags |= ORZO_CONTEXT_DEBUG_OVERLAY;
  return 1;
}

void orzo__free_debug_overlay(orzo_context *context) {
  // The caller waited for the device: nothing in flight reads these.
  if (context->overlay_template) orzo_FreePipelineTemplate(context->overlay_template);
  // Pointers and handles are cleared as they are released, so the tests in this function skip them
  // if it runs again.
  context->overlay_template = nullptr;
  if (!orzo_IsEmptyHandle(context->overlay_vertex_shader)) orzo_FreeShader(context->overlay_vertex_shader);
  if (!orzo_IsEmptyHandle(context->overlay_fragment_shader)) orzo_FreeShader(context->overlay_fragment_shader);
  context->overlay_vertex_shader = context->overlay_fragment_shader = orzo_handle{};
  for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) {
    if (context->overlay_vertices[f]) orzo_FreeBufferNow(context->overlay_vertices[f]);
    if (context->overlay_indexes[f]) orzo_FreeBufferNow(context->overlay_indexes[f]);
    context->overlay_vertices[f] = context->overlay_indexes[f] = nullptr;
  }
  orzo__vector_free(orzo__context_allocator(context), context->overlay_vertex_list);
  orzo__vector_free(orzo__context_allocator(context), context->overlay_index_list);
  context->overlay_vertex_list = nullptr;
  context->overlay_index_list = nullptr;
  context->flags &= ~ORZO_CONTEXT_DEBUG_OVERLAY;
}
