// Instance layers, GPU instance layers and mesh layers: creation and
// release, the per-frame instruction lists, instance appends with buffer
// growth, the upload task and the frame-graph resource callbacks.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "layers/layers_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "release/release_internal.h"
#include "vulkan/swapchain_internal.h"

namespace {

// Marks a frame that holds no storage-buffer index. Zero cannot serve, because
// orzo_AcquireStorageBufferIndex reports failure only by negative values.
constexpr uint32_t kNoIndex = ~0u;
constexpr uint32_t kMeshLayerCapacity = 1000;

// Instruction lists grow and are freed with this same allocator; mixing in another would corrupt
// the vectors.
orzo_tlsf_allocator *allocator_of(orzo_layer *layer) { return orzo__context_allocator(layer->context); }

// Call follow_context_frame first where the frame may have changed, otherwise this still names the
// old one.
orzo_layer_frame &current(orzo_layer *layer) { return layer->frames[layer->current_frame]; }

// Resizing can move the mapping, so the start is fetched anew each time and only offsets are
// carried across a resize.
unsigned char *mapped_start(const orzo_layer_frame &frame) {
  return (unsigned char *)orzo_BufferData(frame.host_buffer);
}

// Instances are written here by the CPU and copied from here by the upload. Null on failure.
orzo_buffer *host_buffer(orzo_device *device, uint64_t size) {
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_HOST);
  return orzo_CreateBuffer(device, size, &info);
}

// Memory for the GPU's use, filled by copies; kind sets the usage. Null on failure.
orzo_buffer *device_buffer(orzo_device *device, uint32_t kind, uint64_t size) {
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, kind, ORZO_MEMORY_DEVICE);
  return orzo_CreateBuffer(device, size, &info);
}

// Gives the storage-buffer indexes of the device buffers back. Indexes a
// frame in flight may still read (deferred) go back with the buffers they
// describe, when the frame slot comes round; a new index is only written
// after that.
void release_indexes(orzo_layer *layer, bool deferred) {
  orzo_device *device = layer->context->device;
  for (orzo_layer_frame &frame : layer->frames) {
    if (frame.bindless_index != kNoIndex) {
      // With deferred false the first test already holds and the index is released at once. With
      // deferred true the block is entered only if queueing failed, and the index is then given up
      // for good, since the field is cleared below anyway.
      if (!deferred || !orzo_ReleaseStorageBufferIndexDeferred(device, int32_t(frame.bindless_index))) {
        if (deferred)
          orzo__log(device, "Layer %s: a storage-buffer index could not be queued for release; kept.\n",
                    layer->name ? layer->name : "");
        else
          orzo_ReleaseStorageBufferIndex(device, int32_t(frame.bindless_index));
      }
    }
    frame.bindless_index = kNoIndex;
  }
  // With the flag gone, growing a buffer no longer rewrites descriptors for this layer.
  layer->flags &= ~ORZO_LAYER_BINDLESS_INDEXES;
}

// Gives every resource of the record back and its store slot.
void release_layer(orzo_layer *layer) {
  // The struct type is cleared further down, so a second release of the same record stops here.
  if (!orzo_IsStructType(layer, ORZO_STRUCT_TYPE_LAYER)) return;
  // The indexes go before the buffers that their descriptors point to.
  release_indexes(layer, true);
  for (orzo_layer_frame &frame : layer->frames) {
    orzo_FreeBuffer(frame.host_buffer);
    orzo_FreeBuffer(frame.device_buffer);
    frame = {};
  }
  orzo_FreeBuffer(layer->vertex_buffer);
  orzo_FreeBuffer(layer->index_buffer);
  layer->vertex_buffer = layer->index_buffer = nullptr;
  orzo_tlsf_allocator *allocator = allocator_of(layer);
  for (orzo_draw_instruction *&list : layer->instructions) {
    orzo__vector_free(allocator, list);
    list = nullptr;
  }
  orzo__vector_free(allocator, layer->mesh_draws);
  layer->mesh_draws = nullptr;
  layer->struct_type = 0;
  // Must stay last: the record lives in this slot, and once released the slot may be handed to a
  // new layer. The caller's resource_buffer is not freed, as the layer does not own it.
  orzo__release_store_slot(layer->store, orzo_HandleIndex(layer->handle_value));
}

// A fresh record in the context's layer store, or null.
orzo_layer *new_layer(orzo_context *context, const char *name, uint64_t *value) {
  orzo_resource_store *store = &context->layers;
  *value = orzo__acquire_store_slot(store);
  auto *layer = *value ? (orzo_layer *)orzo__get_store_item_unchecked(store, *value) : nullptr;
  if (!layer) {
    orzo__log(context->device, "Unable to take a slot in the layer store.\n");
    return nullptr;
  }
  // A reused slot may still hold an old record, so everything is cleared before the type and
  // handle are set.
  std::memset((void *)layer, 0, sizeof *layer);
  orzo_SetStructType(layer, ORZO_STRUCT_TYPE_LAYER);
  layer->handle_value = *value;
  layer->store = store;
  // Only the pointer is kept, and later log messages read it, so the string must outlive the
  // layer.
  layer->name = name;
  layer->context = context;
  return layer;
}

// The last step of each creation function: the slot is marked alive only when all buffers exist,
// and the handle pairs the slot's value with its store.
orzo_handle finish(orzo_layer *layer, uint64_t value) {
  orzo__mark_store_item_alive(layer->store, orzo_HandleIndex(value));
  return {value, layer->store};
}

// The message is written before the release because it reads the layer's name and context. The
// empty handle tells the caller that nothing was created.
orzo_handle fail(orzo_layer *layer, const char *what) {
  orzo__log(layer->context->device, "Unable to create the %s of layer %s.\n", what, layer->name ? layer->name : "");
  release_layer(layer);
  return {};
}

// Layers that are not GPU layers follow the context's frame in flight.
void follow_context_frame(orzo_layer *layer) {
  // GPU layers change frames only through orzo_ResetLayer, so this leaves them alone.
  if (layer->flags & ORZO_LAYER_GPU_INSTANCES) return;
  uint32_t frame = layer->context->frame_in_flight & 1;
  // The first call in a new context frame switches over and empties the slot; later calls in that
  // frame return here, so instances already added survive.
  if (layer->current_frame == frame) return;
  layer->previous_frame = layer->current_frame;
  layer->current_frame = frame;
  // Runs after the switch because it clears the list of current_frame. The old frame's list and
  // buffers stay readable as the previous frame.
  orzo__reset_layer_frame(layer);
  orzo_layer_frame &f = current(layer);
  f.instance_count = 0;
  f.write_pointer = mapped_start(f);
  layer->open.instance_start = 0;
  layer->open.instance_count = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and release

orzo_layer *orzo__get_layer(orzo_handle handle) {
  // The type check also rejects handles of other object kinds, so the public functions below can
  // treat a null result as a bad handle.
  auto *layer = (orzo_layer *)orzo_GetCheckedObject(&handle);
  return orzo_IsStructType(layer, ORZO_STRUCT_TYPE_LAYER) ? layer : nullptr;
}

int orzo__init_layer(orzo_layer *layer, uint64_t instance_size, uint32_t capacity) {
  orzo_context *context = layer->context;
  // A capacity of 0 still gets room for one instance: size 64 gives 64 bytes. The product is
  // computed in 64 bits.
  uint64_t bytes = instance_size * (capacity ? capacity : 1);
  for (orzo_layer_frame &frame : layer->frames) {
    frame.host_buffer = host_buffer(context->device, bytes);
    // Frames already set up keep their buffers; the creation functions then release the layer
    // through fail.
    if (!frame.host_buffer) return 0;
    frame.write_pointer = mapped_start(frame);
    frame.instance_count = 0;
    frame.upload_size = 0;
    frame.bindless_index = kNoIndex;
  }
  // Lists that exist are emptied but keep their storage; a fresh layer has none, and the first
  // append creates them.
  for (orzo_draw_instruction *list : layer->instructions)
    if (list) orzo_VectorHeader(list)->count = 0;
  std::memset((void *)&layer->open, 0, sizeof layer->open);
  layer->instance_size = instance_size;
  layer->colour = 0xFFFFFFFFu;
  layer->intensity = 1.0f;
  // Without a swapchain the scissor and viewport fall back to 1 by 1, so such a layer should be
  // given its area with orzo_SetLayerViewport.
  uint32_t width = 1, height = 1;
  if (context->swapchain) {
    width = context->swapchain->width;
    height = context->swapchain->height;
  }
  layer->scissor = {0, 0, width, height};
  layer->viewport = {0, 0, float(width), float(height), 0, 1};
  // Starting on the context's own frame keeps the first follow_context_frame from resetting the
  // layer. The previous frame is the other slot: 0 pairs with 1.
  layer->current_frame = context->frame_in_flight & 1;
  layer->previous_frame = layer->current_frame ^ 1;
  return 1;
}

orzo_handle orzo_CreateInstanceLayer(orzo_context *context, const char *name, uint64_t instance_size,
                                     uint32_t capacity) {
  // An instance size of 0 is refused because buffer sizes, offsets and growth are all computed
  // from it.
  if (!orzo__as_context(context) || instance_size == 0) return {};
  uint64_t value = 0;
  orzo_layer *layer = new_layer(context, name, &value);
  if (!layer) return {};
  if (!orzo__init_layer(layer, instance_size, capacity)) return fail(layer, "instance buffers");
  return finish(layer, value);
}

orzo_handle orzo_CreateGPUInstanceLayer(orzo_context *context, const char *name, uint64_t instance_size,
                                        uint32_t capacity) {
  if (!orzo__as_context(context) || instance_size == 0) return {};
  uint64_t value = 0;
  orzo_layer *layer = new_layer(context, name, &value);
  if (!layer) return {};
  if (!orzo__init_layer(layer, instance_size, capacity)) return fail(layer, "instance buffers");
  layer->flags |= ORZO_LAYER_GPU_INSTANCES;
  for (orzo_layer_frame &frame : layer->frames) {
    // Each device buffer starts at the size of its host buffer, so a full host buffer fits in the
    // upload.
    frame.device_buffer =
        device_buffer(context->device, ORZO_BUFFER_VERTEX_STORAGE, orzo_BufferSize(frame.host_buffer));
    if (!frame.device_buffer) return fail(layer, "device instance buffers");
  }
  return finish(layer, value);
}

orzo_handle orzo_CreateMeshLayer(orzo_context *context, const char *name, uint64_t instance_size, uint64_t vertex_bytes,
                                 uint64_t index_bytes) {
  if (!orzo__as_context(context) || instance_size == 0 || vertex_bytes == 0 || index_bytes == 0) return {};
  uint64_t value = 0;
  orzo_layer *layer = new_layer(context, name, &value);
  if (!layer) return {};
  // Instance room is fixed at the start: with 64-byte instances, 1000 of them take 64000 bytes per
  // frame. Appending more grows the buffer as in other layers.
  if (!orzo__init_layer(layer, instance_size, kMeshLayerCapacity)) return fail(layer, "instance buffers");
  layer->flags |= ORZO_LAYER_MESHES;
  // Unlike the instance buffers, vertices and indices exist once and are shared by the frames.
  // Both creations are tried before the test; fail then releases whichever succeeded.
  layer->vertex_buffer = device_buffer(context->device, ORZO_BUFFER_VERTEX, vertex_bytes);
  layer->index_buffer = device_buffer(context->device, ORZO_BUFFER_INDEX, index_bytes);
  if (!layer->vertex_buffer || !layer->index_buffer) return fail(layer, "mesh buffers");
  return finish(layer, value);
}

void orzo_FreeLayer(orzo_handle handle) { release_layer(orzo__get_layer(handle)); }

// The allocator argument goes unused because release_layer finds the allocator through the layer's
// context.
void orzo__release_layer_object(orzo_tlsf_allocator *, void *record) { release_layer((orzo_layer *)record); }

// ---------------------------------------------------------------------------
// Instructions and instances

void orzo__reset_layer_frame(orzo_layer *layer) {
  orzo_draw_instruction *list = layer->instructions[layer->current_frame];
  // Only the count is reset, so the next frame fills the same storage without allocating again.
  if (list) orzo_VectorHeader(list)->count = 0;
  layer->iterator = 0;
}

void orzo__end_instance_instruction(orzo_layer *layer) {
  follow_context_frame(layer);
  orzo_layer_frame &frame = current(layer);
  // An instruction that drew nothing is dropped. If the append fails, its instances stay in the
  // buffer but no draw refers to them.
  if (layer->open.instance_count) {
    orzo_draw_instruction *&list = layer->instructions[layer->current_frame];
    if (!orzo__vector_append(allocator_of(layer), list, layer->open))
      orzo__log(layer->context->device, "Layer %s: out of memory for a draw instruction.\n",
                layer->name ? layer->name : "");
    layer->open.instance_start = 0;
    layer->open.instance_count = 0;
  }
  layer->open_flag = 0;
  // Counts the whole frame and not just this instruction: 300 instances of 64 bytes give 19200.
  // Uploads read this value, so instances added later are not uploaded until an instruction is
  // ended again.
  frame.upload_size = uint64_t(frame.instance_count) * layer->instance_size;
}

uint32_t orzo_StartInstanceDrawing(orzo_handle handle, orzo_pipeline_template *pipeline_template) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return ~0u;
  // Closes the previous instruction before open is cleared, and also moves to the right frame, so
  // the start read below belongs to that frame.
  orzo__end_instance_instruction(layer);
  std::memset((void *)&layer->open, 0, sizeof layer->open);
  layer->open.instance_start = current(layer).instance_count;
  layer->open.pipeline_template = pipeline_template;
  layer->open.draw_mode = 1;
  layer->open_flag = 1;
  // This is the position the new instruction will take in the list: with two closed ones it is 2.
  // If it ends without instances, the next one gets the same number.
  return orzo_VectorCount(layer->instructions[layer->current_frame]);
}

int orzo__grow_layer_instance_buffer(orzo_layer *layer, uint64_t unit, uint64_t bytes_needed) {
  orzo_layer_frame &frame = current(layer);
  uint64_t size = orzo_BufferSize(frame.host_buffer);
  uint64_t target;
  // With a byte count, the buffer grows only if it is too small. With 0 it always grows, by at
  // least one unit, even if the growth rule proposes no larger size.
  if (bytes_needed > 0) {
    if (size >= bytes_needed) return 1;
    target = orzo__grow_target(size, unit, bytes_needed);
  } else {
    target = orzo__grow_target(size, unit, 0);
    if (target <= size) target = size + unit;
  }
  // Taken before the resize, while the pointer and the old mapping still belong together; the
  // pointer is rebuilt from it afterwards.
  uint64_t used = uint64_t(frame.write_pointer - mapped_start(frame));
  if (!orzo_ResizeBuffer(&frame.host_buffer, target)) return 0;
  frame.write_pointer = mapped_start(frame) + used;
  // The device buffer follows the host buffer, or the later upload would not fit. If this step
  // fails, the host buffer stays grown and its write pointer is already valid.
  if (frame.device_buffer && orzo_BufferSize(frame.device_buffer) < orzo_BufferSize(frame.host_buffer)) {
    orzo_buffer *before = frame.device_buffer;
    if (!orzo_GrowBuffer(&frame.device_buffer, unit, orzo_BufferSize(frame.host_buffer))) return 0;
    // A replaced buffer leaves the old descriptor pointing at the wrong one, so it is written
    // again under the same index. Shaders can keep using the index they were given.
    if (frame.device_buffer != before && (layer->flags & ORZO_LAYER_BINDLESS_INDEXES) &&
        frame.bindless_index != kNoIndex) {
      orzo_device *device = layer->context->device;
      auto write =
          orzo__device_op<orzo_vk_write_buffer_descriptor_fn>(device, ORZO_SLOT_WRITE_STORAGE_BUFFER_DESCRIPTOR);
      if (write && device->bindless)
        write(device, ORZO_BINDLESS_STORAGE_BUFFERS, frame.bindless_index, frame.device_buffer,
              device->bindless->global_set);
    }
  }
  return 1;
}

int orzo_DrawInstanceBuffer(orzo_handle handle, const void *instances, uint32_t count) {
  orzo_layer *layer = orzo__get_layer(handle);
  // Checked before the handle: adding nothing counts as success, even with a bad handle or null
  // data.
  if (count == 0) return 0;
  if (!layer || !instances) return 2;
  follow_context_frame(layer);
  orzo_layer_frame &frame = current(layer);
  uint64_t bytes = uint64_t(count) * layer->instance_size;
  uint64_t used = uint64_t(frame.write_pointer - mapped_start(frame));
  int result = 0;
  // With room for 1000 instances of 64 bytes and 999 used, 64 bytes remain. Adding 3 needs 192, so
  // growth is asked for 1002 * 64 = 64128 bytes. The subtraction cannot wrap, as the write pointer
  // never passes the end.
  if (orzo_BufferSize(frame.host_buffer) - used < bytes) {
    uint64_t needed = (uint64_t(frame.instance_count) + count) * layer->instance_size;
    if (!orzo__grow_layer_instance_buffer(layer, layer->instance_size, needed)) return 2;
    // The result is 0 when the data fitted, 1 when the buffer had to grow and 2 when nothing was
    // added. On 1, a host buffer pointer fetched earlier may be out of date.
    result = 1;
  }
  std::memcpy(frame.write_pointer, instances, size_t(bytes));
  // The frame total, the open instruction's count and the write pointer must advance together;
  // growth and upload sizes are derived from the total.
  frame.instance_count += count;
  layer->open.instance_count += count;
  frame.write_pointer += bytes;
  return result;
}

void orzo_ReserveLayerInstances(orzo_handle handle, uint32_t count) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer || !(layer->flags & ORZO_LAYER_GPU_INSTANCES) || count == 0) return;
  orzo_layer_frame &frame = current(layer);
  uint64_t size = orzo_BufferSize(frame.device_buffer);
  if (uint64_t(count) * layer->instance_size <= size) return;
  uint64_t units = size / layer->instance_size;
  // Grows by half, or straight to count if that is more. With room for 100, a request for 120
  // gives 150 and one for 400 gives 400; a buffer with no whole instance starts from 8.
  uint64_t target = units ? units + units / 2 : 8;
  if (target < count) target = count;
  orzo_buffer *before = frame.device_buffer;
  if (!orzo_ResizeBuffer(&frame.device_buffer, target * layer->instance_size)) return;
  // As with growth on append, the existing index has to point at the new buffer.
  if (frame.device_buffer != before && (layer->flags & ORZO_LAYER_BINDLESS_INDEXES) &&
      frame.bindless_index != kNoIndex) {
    orzo_device *device = layer->context->device;
    auto write = orzo__device_op<orzo_vk_write_buffer_descriptor_fn>(device, ORZO_SLOT_WRITE_STORAGE_BUFFER_DESCRIPTOR);
    if (write && device->bindless)
      write(device, ORZO_BINDLESS_STORAGE_BUFFERS, frame.bindless_index, frame.device_buffer,
            device->bindless->global_set);
  }
}

void orzo_ResetLayer(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return;
  layer->previous_frame = layer->current_frame;
  // Flips between the two frames: 1 becomes 0, and 0 wraps below zero, whose lowest bit is 1.
  layer->current_frame = (layer->current_frame - 1) & 1;
  // Lets this frame be uploaded once; orzo_UploadInstanceLayerData clears the mark. The size stays
  // 0 until an instruction is ended.
  layer->upload_pending[layer->current_frame] = 1;
  orzo__reset_layer_frame(layer);
  std::memset((void *)&layer->open, 0, sizeof layer->open);
  layer->open_flag = 0;
  orzo_layer_frame &frame = current(layer);
  frame.instance_count = 0;
  frame.upload_size = 0;
  frame.write_pointer = mapped_start(frame);
}

// Walks the closed instructions; the open one is not among them. With two in the list, the calls
// give the first, the second, null, and then the first again. The pointer leads into the list, so
// a later append may invalidate it.
orzo_draw_instruction *orzo_NextInstruction(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return nullptr;
  orzo_draw_instruction *list = layer->instructions[layer->current_frame];
  if (layer->iterator >= orzo_VectorCount(list)) {
    layer->iterator = 0;
    return nullptr;
  }
  return &list[layer->iterator++];
}

uint32_t orzo_LayerInstructionCount(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  return layer ? orzo_VectorCount(layer->instructions[layer->current_frame]) : 0;
}

uint32_t orzo_LayerInstanceCount(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  // Includes instances of the instruction still open, while the instruction count above leaves
  // that one out.
  return layer ? current(layer).instance_count : 0;
}

// ---------------------------------------------------------------------------
// Upload and buffers

void orzo_UploadInstanceLayerData(orzo_command_list *list, orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  // One upload per mark: a second call in the same frame returns here.
  if (!layer || !list || !layer->upload_pending[layer->current_frame]) return;
  layer->upload_pending[layer->current_frame] = 0;
  orzo_layer_frame &frame = current(layer);
  // GPU layers copy into their own buffer of the frame, other layers into the one set by
  // orzo_SetLayerResourceBuffer.
  orzo_buffer *destination = (layer->flags & ORZO_LAYER_GPU_INSTANCES) ? frame.device_buffer : layer->resource_buffer;
  // Without one, the layer's transient resource in the pass being recorded.
  if (!destination) destination = orzo__pass_layer_buffer(list, layer);
  const uint64_t room = orzo_BufferSize(destination);
  if (frame.upload_size == 0 || !destination) return;
  // Never past either end: the device copy may lag behind a host buffer
  // that grew this frame.
  uint64_t size = frame.upload_size;
  if (size > orzo_BufferSize(frame.host_buffer) || size > room) {
    orzo__log(layer->context->device, "Layer %s: %llu instance bytes do not fit the upload buffer, not uploaded.\n",
              layer->name ? layer->name : "", (unsigned long long)size);
    return;
  }
  // Copies from the start of the frame's host buffer, so the upload always carries all of its
  // instances.
  orzo_copy_list copies{};
  if (!orzo_AddCopyCommand(layer->context, &copies, frame.host_buffer, destination, size)) return;
  orzo_cmd_UploadBuffer(list, &copies);
}

void orzo_SetLayerResourceBuffer(orzo_handle handle, orzo_buffer *buffer) {
  // The layer only borrows this buffer, so the caller must keep it alive while uploads use it, or
  // set null to return to the pass's buffer.
  if (orzo_layer *layer = orzo__get_layer(handle)) layer->resource_buffer = buffer;
}

orzo_buffer *orzo_GetLayerInstanceBuffer(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  // Null unless the layer is a GPU layer. Growth can replace the buffer, so fetch it again after
  // adding or reserving instances.
  return layer ? current(layer).device_buffer : nullptr;
}

orzo_buffer *orzo_GetLayerHostBuffer(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  return layer ? current(layer).host_buffer : nullptr;
}

uint32_t orzo_GetLayerInstanceBufferIndex(orzo_handle handle, int previous) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return kNoIndex;
  // Gives the no-index value until orzo_AcquireInstanceLayerBufferIndex has succeeded.
  return layer->frames[previous ? layer->previous_frame : layer->current_frame].bindless_index;
}

int orzo_AcquireInstanceLayerBufferIndex(orzo_handle handle) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer || !(layer->flags & ORZO_LAYER_GPU_INSTANCES)) return 0;
  // Old indexes may still be read by a frame in flight, so they are queued. This also sets every
  // frame to no index, so a failure halfway leaves only the new ones to give back.
  release_indexes(layer, true);
  for (orzo_layer_frame &frame : layer->frames) {
    int32_t index = orzo_AcquireStorageBufferIndex(layer->context->device, frame.device_buffer);
    if (index < 0) {
      release_indexes(layer, false);  // never read by a frame
      return 0;
    }
    frame.bindless_index = uint32_t(index);
  }
  // Set only when every frame has an index; from here on, a replaced device buffer gets its
  // descriptor rewritten.
  layer->flags |= ORZO_LAYER_BINDLESS_INDEXES;
  return 1;
}

void orzo_SetLayerColor(orzo_handle handle, float r, float g, float b, float a) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return;
  auto byte = [](float v) { return uint32_t(v * 255.0f) & 0xFFu; };
  // Red takes the lowest byte and alpha the highest: (1, 0.5, 0, 1) becomes 0xFF007FFF, as 127.5
  // is cut to 127. The mask keeps the low byte and does not clamp, so channels should lie between
  // 0 and 1.
  layer->colour = byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

void orzo_SetLayerIntensity(orzo_handle handle, float intensity) {
  if (orzo_layer *layer = orzo__get_layer(handle)) layer->intensity = intensity;
}

void orzo_SetLayerViewport(orzo_handle handle, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           float viewport_width, float viewport_height) {
  orzo_layer *layer = orzo__get_layer(handle);
  if (!layer) return;
  // Scissor and viewport share their corner but take separate sizes, so the clipped area can
  // differ from the area the drawing is scaled to.
  layer->scissor = {x, y, width, height};
  layer->viewport = {float(x), float(y), viewport_width, viewport_height, 0, 1};
}

// ---------------------------------------------------------------------------
// Frame-graph resource callbacks

uint64_t orzo__layer_resource_size(orzo_layer *layer, void *node) {
  layer->resource_node = node;
  // Comes before the size is computed, because it may switch frames and it closes the open
  // instruction, which sets the upload size.
  orzo__end_instance_instruction(layer);
  uint64_t bytes = uint64_t(current(layer).instance_count) * layer->instance_size;
  // An empty layer is not marked, so no upload is recorded for it.
  if (bytes) layer->upload_pending[layer->current_frame] = 1;
  return bytes;
}

orzo_buffer *orzo__layer_current_buffer(orzo_layer *layer, void *node, uint32_t *bindless_index) {
  layer->resource_node = node;
  // Ending the instruction first makes the index and the buffer come from the same, up-to-date
  // frame.
  orzo__end_instance_instruction(layer);
  if (bindless_index) *bindless_index = current(layer).bindless_index;
  return current(layer).device_buffer;
}

orzo_buffer *orzo__layer_previous_buffer(orzo_layer *layer, void *node, uint32_t *bindless_index) {
  layer->resource_node = node;
  // Needed even though only the older frame is read: it may switch frames, which also changes
  // which one is the previous.
  orzo__end_instance_instruction(layer);
  const orzo_layer_frame &previous = layer->frames[layer->previous_frame];
  if (bindless_index) *bindless_index = previous.bindless_index;
  return previous.device_buffer;
}
