// Command lists: the orzo_cmd_ wrappers, copy lists, and the Vulkan recording
// operations behind them.
#include <cstring>

#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "context/frames_internal.h"
#include "images/images_internal.h"
#include "layers/layers_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "pipelines/pipelines_internal.h"
#include "vulkan/swapchain_internal.h"

// Records buffer copies, binds, draws, dispatches and dynamic state into a command list's current
// Vulkan command buffer. Wrappers with a table slot fetch a function through the list's device and
// pass their arguments on; orzo__vk_fill_command_slots installs the functions they reach, while
// the other wrappers record without that lookup. Buffers are ranges inside a pool's single
// VkBuffer, so a buffer resolves to its pool's handle and its own offset has to be added to byte
// positions handed to Vulkan. Copy lists gather regions on the CPU until one upload call records
// them together and empties the list.
VkBuffer orzo__vk_pool_buffer(const orzo_buffer *buffer) {
  if (!buffer || !buffer->pool || !buffer->pool->backend) return VK_NULL_HANDLE;
  return buffer->pool->backend->buffer;
}

// ---------------------------------------------------------------------------
// Copy lists

int orzo_AddCopyCommand(orzo_context *, orzo_copy_list *list, orzo_buffer *source, orzo_buffer *destination,
                        uint64_t size) {
  // The context argument is unused: the device comes from the list, or from the source buffer on a
  // list that has none yet.
  if (!list || !source || !destination) return 0;
  orzo_device *device = list->device ? list->device : orzo__buffer_device(source);
  if (!device) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = orzo_VectorCount(list->regions);
  // Count equal to capacity covers both the first region and a full vector. Capacity starts at 16
  // and then grows by half: 16, 24, 36, 54.
  if (count == orzo_VectorCapacity(list->regions)) {
    uint32_t capacity = count ? count + count / 2 : 16;
    void *grown = orzo__vector_set_capacity(allocator, list->regions, sizeof(orzo_copy_region), capacity);
    // The list's fields are assigned only after growth has succeeded, so a failed allocation
    // returns 0 without adding a region or changing the source and destination.
    if (!grown) return 0;
    list->regions = (orzo_copy_region *)grown;
  }
  list->device = device;
  // Offsets are stored relative to the pool buffers, not to the two ranges. With a source at
  // offset 4096, a destination at 512 and a size of 256, the region is {4096, 512, 256}.
  list->regions[count] = {source->offset, destination->offset, size};
  // The header is looked up again through list->regions because growing may have replaced the
  // vector. The count goes up only after the region is written.
  orzo_VectorHeader(list->regions)->count = count + 1;
  list->flags |= 1u;
  // Only the latest pair is kept, and cmd_upload_buffer takes both VkBuffers from it for the whole
  // list. Regions gathered in one list must therefore share one source pool buffer and one
  // destination pool buffer.
  list->source = source;
  list->destination = destination;
  return 1;
}

// Frees the region vector but keeps list->device, so the list can be filled again and the next
// vector comes from the same device's allocator.
void orzo_ClearCopyList(orzo_copy_list *list) {
  if (!list) return;
  if (list->regions && list->device) orzo__vector_free(orzo__device_allocator(list->device), list->regions);
  list->regions = nullptr;
  list->flags = 0;
  list->source = list->destination = nullptr;
}

// ---------------------------------------------------------------------------
// Wrappers: two loads and a call through the table.

template <typename Fn>
static inline Fn op(const orzo_command_list *list, uint32_t slot) {
  // Fn is chosen by the caller and has to be the function type stored in that slot. A null list
  // gives a null function, which the wrappers treat as nothing to do.
  return list ? orzo__device_op<Fn>(list->device, slot) : nullptr;
}

// Returns 1 only when the copy was recorded; 0 also covers a null list or an empty slot. In those
// two cases the copies stay in the copy list, since clearing it is the slot function's work.
int orzo_cmd_UploadBuffer(orzo_command_list *list, orzo_copy_list *copies) {
  auto fn = op<orzo_vk_cmd_upload_buffer_fn>(list, ORZO_SLOT_CMD_UPLOAD_BUFFER);
  return fn ? fn(list, copies) : 0;
}
void orzo_cmd_CopyBuffer(orzo_command_list *list, orzo_buffer *source, orzo_buffer *destination, uint64_t size) {
  if (auto fn = op<orzo_vk_cmd_copy_buffer_fn>(list, ORZO_SLOT_CMD_COPY_BUFFER)) fn(list, source, destination, size);
}
void orzo_cmd_BindIndexBuffer(orzo_command_list *list, orzo_buffer *buffer) {
  if (auto fn = op<orzo_vk_cmd_bind_index_buffer_fn>(list, ORZO_SLOT_CMD_BIND_INDEX_BUFFER)) fn(list, buffer);
}
void orzo_cmd_BindVertexBuffer(orzo_command_list *list, uint32_t first_binding, uint32_t binding_count,
                               orzo_buffer *buffer) {
  if (auto fn = op<orzo_vk_cmd_bind_vertex_buffer_fn>(list, ORZO_SLOT_CMD_BIND_VERTEX_BUFFER))
    fn(list, first_binding, binding_count, buffer);
}
void orzo_cmd_Scissor(orzo_command_list *list, orzo_rect rect) {
  if (auto fn = op<orzo_vk_cmd_scissor_fn>(list, ORZO_SLOT_CMD_SCISSOR)) fn(list, rect);
}
void orzo_cmd_ViewPort(orzo_command_list *list, orzo_viewport viewport) {
  if (auto fn = op<orzo_vk_cmd_view_port_fn>(list, ORZO_SLOT_CMD_VIEW_PORT)) fn(list, viewport);
}
void orzo_cmd_Clip(orzo_command_list *list, float x, float y, float width, float height, float min_depth,
                   float max_depth) {
  if (auto fn = op<orzo_vk_cmd_clip_fn>(list, ORZO_SLOT_CMD_CLIP)) fn(list, x, y, width, height, min_depth, max_depth);
}
void orzo_cmd_InsertMemoryBarrier(orzo_command_list *list, uint32_t kind) {
  if (!list) return;
  // Makes compute shader storage writes visible to vertex and index fetch and to storage reads in
  // the vertex and fragment shaders. Without it a later draw could read data the dispatch has not
  // finished writing.
  if (kind == ORZO_BARRIER_COMPUTE_TO_GRAPHICS) {
    orzo__vk_memory_barrier(
        list->device, orzo__command_buffer_of(list), VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
        VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
        VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
            VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
        VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    return;
  }
  // Every kind other than the two named ones is handled as compute to compute. Both remaining
  // cases wait in the compute stage, for reads as well as writes, so a following dispatch may also
  // overwrite the data; only the source side differs.
  const bool copy = kind == ORZO_BARRIER_COPY_TO_COMPUTE;
  orzo__vk_memory_barrier(list->device, orzo__command_buffer_of(list),
                          copy ? VK_PIPELINE_STAGE_2_COPY_BIT : VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                          copy ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                          VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
}

void orzo_cmd_DispatchCompute(orzo_command_list *list, uint32_t x, uint32_t y, uint32_t z) {
  if (auto fn = op<orzo_vk_cmd_dispatch_compute_fn>(list, ORZO_SLOT_CMD_DISPATCH_COMPUTE)) fn(list, x, y, z);
}
void orzo_cmd_Draw(orzo_command_list *list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                   uint32_t first_instance) {
  if (auto fn = op<orzo_vk_cmd_draw_fn>(list, ORZO_SLOT_CMD_DRAW))
    fn(list, vertex_count, instance_count, first_vertex, first_instance);
}
void orzo_cmd_DrawIndexed(orzo_command_list *list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                          int32_t vertex_offset, uint32_t first_instance) {
  if (auto fn = op<orzo_vk_cmd_draw_indexed_fn>(list, ORZO_SLOT_CMD_DRAW_INDEXED))
    fn(list, index_count, instance_count, first_index, vertex_offset, first_instance);
}

void orzo_cmd_BindPipeline(orzo_command_list *list, orzo_pipeline *pipeline) {
  if (auto fn = op<orzo_vk_cmd_bind_pipeline_fn>(list, ORZO_SLOT_CMD_BIND_PIPELINE)) fn(list, pipeline);
}
void orzo_cmd_BindComputePipeline(orzo_command_list *list, orzo_compute *compute) {
  if (auto fn = op<orzo_vk_cmd_bind_compute_pipeline_fn>(list, ORZO_SLOT_CMD_BIND_COMPUTE_PIPELINE)) fn(list, compute);
}
void orzo_cmd_SendPushConstants(orzo_command_list *list, const void *data, uint32_t size) {
  if (auto fn = op<orzo_vk_cmd_send_push_constants_fn>(list, ORZO_SLOT_CMD_SEND_PUSH_CONSTANTS)) fn(list, data, size);
}
void orzo_cmd_BindDescriptorSets(orzo_command_list *list, uint32_t bind_point, orzo_pipeline_layout *layout,
                                 orzo_descriptor_set *const *sets, uint32_t count, uint32_t first_set) {
  if (auto fn = op<orzo_vk_bind_descriptor_sets_fn>(list, ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS))
    fn(list, bind_point, layout, sets, count, first_set);
}

// Layer wrappers. Scissor and viewport go through their slots; the mesh
// binds, the instruction draw and the screen-sized viewport have no table
// slot yet and record directly, like fill and update below.

namespace {

orzo_layer *as_layer(orzo_layer *layer) { return orzo_IsStructType(layer, ORZO_STRUCT_TYPE_LAYER) ? layer : nullptr; }

// The struct type is checked before flags is read, so flags is not taken from an object of another
// type. A layer without ORZO_LAYER_MESHES gives null, and the mesh binds then record nothing.
orzo_layer *as_mesh_layer(orzo_layer *layer) {
  return as_layer(layer) && (layer->flags & ORZO_LAYER_MESHES) ? layer : nullptr;
}

}  // namespace

void orzo_cmd_BindMeshVertexBuffer(orzo_command_list *list, orzo_layer *mesh_layer) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_layer *layer = as_mesh_layer(mesh_layer);
  VkBuffer vk = layer ? orzo__vk_pool_buffer(layer->vertex_buffer) : VK_NULL_HANDLE;
  // A non-null vk also proves that layer and its vertex_buffer are non-null, which the offset read
  // on the next line depends on.
  if (!cb || !vk) return;
  VkDeviceSize offset = layer->vertex_buffer->offset;
  vkCmdBindVertexBuffers(cb, 0, 1, &vk, &offset);
}

void orzo_cmd_BindMeshIndexBuffer(orzo_command_list *list, orzo_layer *mesh_layer) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_layer *layer = as_mesh_layer(mesh_layer);
  VkBuffer vk = layer ? orzo__vk_pool_buffer(layer->index_buffer) : VK_NULL_HANDLE;
  if (!cb || !vk) return;
  // Indices are bound as 32-bit values, so the data in the layer's index buffer must be uint32_t.
  vkCmdBindIndexBuffer(cb, vk, layer->index_buffer->offset, VK_INDEX_TYPE_UINT32);
}

void orzo_cmd_DrawLayerInstruction(orzo_command_list *list, uint32_t vertex_count,
                                   const orzo_draw_instruction *instruction) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  // An instruction with no instances is skipped, so callers can pass empty ones without testing
  // them.
  if (!cb || !instruction || instruction->instance_count == 0) return;
  // instance_start becomes Vulkan's first instance: a start of 10 with a count of 3 draws
  // instances 10, 11 and 12, each with vertex_count vertices from vertex 0.
  vkCmdDraw(cb, vertex_count, instruction->instance_count, 0, instruction->instance_start);
}

// Sets both scissor and viewport from the layer's stored values, and does so through the wrappers,
// so it depends on their slots being filled.
void orzo_cmd_LayerViewport(orzo_command_list *list, orzo_layer *layer) {
  if (!as_layer(layer)) return;
  orzo_cmd_Scissor(list, {layer->scissor.x, layer->scissor.y, layer->scissor.width, layer->scissor.height});
  const orzo_viewport_record &v = layer->viewport;
  orzo_cmd_ViewPort(list, {v.x, v.y, v.width, v.height, v.min_depth, v.max_depth});
}

void orzo_cmd_SetScreenSizedViewport(orzo_command_list *list, float min_depth, float max_depth) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  const orzo_swapchain *swapchain = context ? context->swapchain : nullptr;
  // A swapchain with a zero width or height is skipped because Vulkan requires a viewport width
  // greater than zero. The viewport and scissor set earlier then stay in force.
  if (!cb || !swapchain || swapchain->width == 0 || swapchain->height == 0) return;
  VkViewport viewport{0, 0, float(swapchain->width), float(swapchain->height), min_depth, max_depth};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  VkRect2D scissor{{0, 0}, {swapchain->width, swapchain->height}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
}

// Fill and update have no table slot: they record directly.
void orzo_cmd_FillBuffer(orzo_command_list *list, orzo_buffer *buffer, uint64_t offset, uint64_t size, uint32_t word) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer target = orzo__vk_pool_buffer(buffer);
  // Vulkan needs a fill size that is a multiple of 4, hence the mask. The end is compared with
  // this buffer's own size, not the pool's: in a 256-byte buffer at offset 240, a size of 16 is
  // accepted and 20 is dropped. The final offset must also be a multiple of 4, which is up to the
  // caller.
  if (!cb || !target || size == 0 || (size & 3) || offset + size > buffer->size) return;
  vkCmdFillBuffer(cb, target, buffer->offset + offset, size, word);
}
void orzo_cmd_UpdateBuffer(orzo_command_list *list, orzo_buffer *buffer, uint64_t offset, uint64_t size,
                           const void *data) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer target = orzo__vk_pool_buffer(buffer);
  // 65536 bytes is Vulkan's limit for one inline update, so larger data has to be split or sent
  // through a copy. Rejected calls record nothing and report nothing.
  if (!cb || !target || !data || size == 0 || (size & 3) || size > 65536 || offset + size > buffer->size) return;
  // Vulkan copies the data into the command buffer while recording, so the caller may reuse or
  // free its memory once this returns.
  vkCmdUpdateBuffer(cb, target, buffer->offset + offset, size, data);
}

// ---------------------------------------------------------------------------
// Vulkan recording operations

namespace {

orzo_vk_device_backend *backend_of(orzo_command_list *list) { return list ? orzo__vk_backend(list->device) : nullptr; }

// Returns 1 on success and 0 on failure, unlike end_command_buffer. The VkResult is kept in
// backend->last_result, which is left alone when there is no backend or command buffer.
int begin_command_buffer(orzo_command_list *list) {
  orzo_vk_device_backend *backend = backend_of(list);
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!backend || !cb) return 0;
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // One-time submit means the commands must be recorded again before each further submission.
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkResult result = vkBeginCommandBuffer(cb, &info);
  backend->last_result = result;
  return result == VK_SUCCESS;
}

// Returns the VkResult itself, so success is 0 here while it is 1 from begin_command_buffer.
// Testing both the same way would invert one of them.
int end_command_buffer(orzo_command_list *list) {
  orzo_vk_device_backend *backend = backend_of(list);
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!backend || !cb) return VK_ERROR_UNKNOWN;
  VkResult result = vkEndCommandBuffer(cb);
  backend->last_result = result;
  return result;
}

// The extra offsets count from the start of each buffer's range: a range at 1024 with a
// source_offset of 64 reads from byte 1088 of the pool buffer. Sizes are not compared with the
// ranges, so the caller must keep the copy inside both.
void cmd_copy_buffer_offsets(orzo_command_list *list, orzo_buffer *source, orzo_buffer *destination, uint64_t size,
                             uint64_t source_offset, uint64_t destination_offset) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer from = orzo__vk_pool_buffer(source), to = orzo__vk_pool_buffer(destination);
  if (!cb || !from || !to || size == 0) return;
  VkBufferCopy region{source->offset + source_offset, destination->offset + destination_offset, size};
  vkCmdCopyBuffer(cb, from, to, 1, &region);
}

orzo_vk_command_list_record *new_command_list_record(orzo_linear_arena *arena) {
  if (!arena) return nullptr;
  auto *record = (orzo_vk_command_list_record *)orzo__linear_allocate(arena, sizeof(orzo_vk_command_list_record));
  // Cleared so that orzo__command_buffer_of yields null, and recording calls skip, until a command
  // buffer is assigned. The record's memory belongs to the arena.
  if (record) record->command_buffer = VK_NULL_HANDLE;
  return record;
}

// The name goes on the pool's whole VkBuffer, not on one range within it. It is set through
// another slot of the same table, and 0 is returned when that slot is empty or the pool has no
// buffer.
int name_buffer(orzo_device *device, orzo_device_memory_pool *pool, const char *name) {
  if (!pool || !pool->backend || !pool->backend->buffer) return 0;
  auto set_name = orzo__device_op<orzo_vk_set_object_name_fn>(device, ORZO_SLOT_SET_OBJECT_NAME);
  return set_name ? set_name(device, VK_OBJECT_TYPE_BUFFER, (uint64_t)pool->backend->buffer, name) : 0;
}

void cmd_scissor(orzo_command_list *list, orzo_rect rect) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb) return;
  VkRect2D scissor{{rect.x, rect.y}, {rect.width, rect.height}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
}

void cmd_view_port(orzo_command_list *list, orzo_viewport v) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb) return;
  VkViewport viewport{v.x, v.y, v.width, v.height, v.min_depth, v.max_depth};
  vkCmdSetViewport(cb, 0, 1, &viewport);
}

void cmd_clip(orzo_command_list *list, float x, float y, float width, float height, float min_depth, float max_depth) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  if (!cb) return;
  VkViewport viewport{x, y, width, height, min_depth, max_depth};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  // The casts drop fractions, so x = 10.7 and width = 99.9 give a scissor starting at 10 and 99
  // wide, while the viewport keeps the exact values. Width and height must not be negative, since
  // they are converted to unsigned.
  VkRect2D scissor{{int32_t(x), int32_t(y)}, {uint32_t(width), uint32_t(height)}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
}

void cmd_copy_buffer(orzo_command_list *list, orzo_buffer *source, orzo_buffer *destination, uint64_t size) {
  cmd_copy_buffer_offsets(list, source, destination, size, 0, 0);
}

int cmd_upload_buffer(orzo_command_list *list, orzo_copy_list *copies) {
  // An empty list returns before the clear below, since Vulkan requires at least one region in a
  // copy.
  if (!copies || orzo_VectorCount(copies->regions) == 0) return 0;
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer from = orzo__vk_pool_buffer(copies->source), to = orzo__vk_pool_buffer(copies->destination);
  int recorded = 0;
  if (cb && from && to) {
    // A region is {source offset, destination offset, size}: VkBufferCopy's layout.
    static_assert(sizeof(orzo_copy_region) == sizeof(VkBufferCopy));
    // The whole vector is passed as one copy command without converting it. The assert compares
    // only sizes, so the field order of orzo_copy_region must also keep matching VkBufferCopy.
    vkCmdCopyBuffer(cb, from, to, orzo_VectorCount(copies->regions), (const VkBufferCopy *)copies->regions);
    recorded = 1;
  }
  // Runs whether or not the copy was recorded, so after a return of 0 for a missing command buffer
  // or pool buffer the regions are gone and must be added again. Freeing them here is possible
  // because Vulkan reads the regions during the call.
  orzo_ClearCopyList(copies);
  return recorded;
}

void cmd_bind_vertex_buffer(orzo_command_list *list, uint32_t first_binding, uint32_t binding_count,
                            orzo_buffer *buffer) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  // One buffer can feed only one binding here, so any binding_count other than 1 records nothing.
  if (!cb || !vk || binding_count != 1) return;
  VkDeviceSize offset = buffer->offset;
  vkCmdBindVertexBuffers(cb, first_binding, 1, &vk, &offset);
}

void cmd_bind_index_buffer(orzo_command_list *list, orzo_buffer *buffer) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  if (!cb || !vk) return;
  // The index type is fixed to 32 bits, so a first_index of 6 in a later indexed draw skips 24
  // bytes from the buffer's offset.
  vkCmdBindIndexBuffer(cb, vk, buffer->offset, VK_INDEX_TYPE_UINT32);
}

void cmd_dispatch_compute(orzo_command_list *list, uint32_t x, uint32_t y, uint32_t z) {
  if (VkCommandBuffer cb = orzo__command_buffer_of(list)) vkCmdDispatch(cb, x, y, z);
}

void cmd_draw(orzo_command_list *list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
              uint32_t first_instance) {
  if (VkCommandBuffer cb = orzo__command_buffer_of(list))
    vkCmdDraw(cb, vertex_count, instance_count, first_vertex, first_instance);
}

void cmd_draw_indexed(orzo_command_list *list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                      int32_t vertex_offset, uint32_t first_instance) {
  if (VkCommandBuffer cb = orzo__command_buffer_of(list))
    vkCmdDrawIndexed(cb, index_count, instance_count, first_index, vertex_offset, first_instance);
}

void draw_indexed_indirect(orzo_command_list *list, orzo_buffer *buffer, uint32_t first_draw, uint32_t draw_count,
                           uint32_t stride) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  if (!cb || !vk) return;
  // The multiplication is widened to 64 bits before it happens, so a large first_draw cannot wrap.
  // With a stride of 20, a first_draw of 3 and a buffer at offset 256, the arguments are read from
  // byte 316.
  vkCmdDrawIndexedIndirect(cb, vk, uint64_t(first_draw) * stride + buffer->offset, draw_count, stride);
}

// Reads VkDrawIndirectCommand entries, which are 16 bytes, whereas the indexed form reads 20-byte
// ones. The stride has to suit the entry type, as it both finds the first entry and steps between
// them.
void draw_indirect(orzo_command_list *list, orzo_buffer *buffer, uint32_t first_draw, uint32_t draw_count,
                   uint32_t stride) {
  VkCommandBuffer cb = orzo__command_buffer_of(list);
  VkBuffer vk = orzo__vk_pool_buffer(buffer);
  if (!cb || !vk) return;
  vkCmdDrawIndirect(cb, vk, uint64_t(first_draw) * stride + buffer->offset, draw_count, stride);
}

void set_depth_bias(orzo_command_list *list, float constant, float clamp, float slope) {
  // The argument order follows Vulkan's, with the clamp between the constant and slope factors.
  // All three are floats, so a swapped pair would still compile.
  if (VkCommandBuffer cb = orzo__command_buffer_of(list)) vkCmdSetDepthBias(cb, constant, clamp, slope);
}

}  // namespace

// Each function's signature must match the typedef that callers use to load its slot; changing one
// means changing the typedef in commands_internal.h and the wrapper as well.
void orzo__vk_fill_command_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_BEGIN_COMMAND_BUFFER, &begin_command_buffer);
  orzo__set_slot(platform, ORZO_SLOT_END_COMMAND_BUFFER, &end_command_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_COPY_BUFFER_OFFSETS, &cmd_copy_buffer_offsets);
  orzo__set_slot(platform, ORZO_SLOT_NEW_COMMAND_LIST_RECORD, &new_command_list_record);
  orzo__set_slot(platform, ORZO_SLOT_NAME_BUFFER, &name_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_SCISSOR, &cmd_scissor);
  orzo__set_slot(platform, ORZO_SLOT_CMD_VIEW_PORT, &cmd_view_port);
  orzo__set_slot(platform, ORZO_SLOT_CMD_CLIP, &cmd_clip);
  orzo__set_slot(platform, ORZO_SLOT_CMD_COPY_BUFFER, &cmd_copy_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_UPLOAD_BUFFER, &cmd_upload_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_BIND_VERTEX_BUFFER, &cmd_bind_vertex_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_BIND_INDEX_BUFFER, &cmd_bind_index_buffer);
  orzo__set_slot(platform, ORZO_SLOT_CMD_DISPATCH_COMPUTE, &cmd_dispatch_compute);
  orzo__set_slot(platform, ORZO_SLOT_CMD_DRAW, &cmd_draw);
  orzo__set_slot(platform, ORZO_SLOT_CMD_DRAW_INDEXED, &cmd_draw_indexed);
  orzo__set_slot(platform, ORZO_SLOT_DRAW_INDEXED_INDIRECT, &draw_indexed_indirect);
  orzo__set_slot(platform, ORZO_SLOT_DRAW_INDIRECT, &draw_indirect);
  orzo__set_slot(platform, ORZO_SLOT_SET_DEPTH_BIAS, &set_depth_bias);
  orzo__vk_fill_timestamp_slots(platform);
}
