// Bindless descriptors: count clamping, the global set layout, its set and
// the standard pipeline layout, lock-free index allocation per binding, and
// the backend slots 52, 53, 54 and 55.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "device/device_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Wraps a plain field or array element so that single operations on it are atomic while its
// declared type stays an ordinary integer. While threads share such a value, every concurrent
// access has to go through this wrapper, because mixing in a plain read or write would be a data
// race.
template <typename T>
std::atomic_ref<T> atomic(T &value) {
  return std::atomic_ref<T>(value);
}

// The result is null both for something that is not a device and for a device whose global layout
// has not been created, so callers need one test for both cases.
orzo_bindless_state *state_of(orzo_device *device) {
  device = orzo__as_device(device);
  return device ? device->bindless : nullptr;
}

// Lowers one count to its ceiling, with the log line.
void clamp_count(orzo_device *device, const char *what, uint32_t &count, uint32_t ceiling) {
  if (count <= ceiling) return;
  orzo__log(device, "Bindless %s count reduced from %u to the device limit of %u.\n", what, count, ceiling);
  count = ceiling;
}

// ---------------------------------------------------------------------------
// Backend slots

orzo_descriptor_set *allocate_descriptor_set(orzo_set_layout *layout) {
  // The set comes from the descriptor pool owned by the layout, so a layout without a pool is
  // refused before anything is allocated.
  if (!orzo_IsStructType(layout, ORZO_STRUCT_TYPE_SET_LAYOUT) || !layout->pool || !layout->pool->backend)
    return nullptr;
  orzo_device *device = layout->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return nullptr;
  // The record lives in the layout's own allocator, which is why free_descriptor_set later finds
  // the allocator through set->layout.
  auto *record = (orzo_descriptor_set *)orzo__allocate_with_growth(layout->allocator, sizeof(orzo_descriptor_set));
  if (!record) return nullptr;
  std::memset((void *)record, 0, sizeof *record);
  record->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_DESCRIPTOR_SET);
  record->layout = layout;
  VkDescriptorSetLayout vk_layout = orzo__vk_set_layout(layout);
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = layout->pool->backend->pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &vk_layout;
  VkResult result = vkAllocateDescriptorSets(backend->device, &info, &record->set);
  // The result is stored on success as well, so last_result reflects this call and not an earlier
  // failure.
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    // Only the record has to be undone here, since a failed allocation produced no Vulkan set.
    orzo_tlsf_free(layout->allocator, record);
    return nullptr;
  }
  return record;
}

// Updates a single array element of one binding. With no backend or no set it returns silently and
// the element keeps its former contents.
void write_image_descriptor(orzo_device *device, uint32_t binding, uint32_t index, uint32_t kind,
                            const orzo_vk_image_record *image, VkImageView view, VkSampler sampler,
                            orzo_descriptor_set *set) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !set || !set->set) return;
  VkDescriptorImageInfo info{};
  info.sampler = sampler;
  info.imageView = view;
  // Sampler writes pass a null image. Vulkan reads only the sampler member for that descriptor
  // type, so the undefined layout has no effect there.
  info.imageLayout = image ? VkImageLayout(image->layout) : VK_IMAGE_LAYOUT_UNDEFINED;
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set->set;
  write.dstBinding = binding;
  write.dstArrayElement = index;
  write.descriptorCount = 1;
  write.descriptorType = orzo__vk_descriptor_type(kind);
  write.pImageInfo = &info;
  vkUpdateDescriptorSets(backend->device, 1, &write, 0, nullptr);
}

// Shared body of the storage and uniform variants, which differ only in the descriptor type. That
// type has to match the one the layout declares for the binding.
void write_buffer_descriptor(orzo_device *device, uint32_t binding, uint32_t index, const orzo_buffer *buffer,
                             orzo_descriptor_set *set, VkDescriptorType type) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  auto native = orzo__device_op<orzo_vk_buffer_native_handle_fn>(device, ORZO_SLOT_BUFFER_NATIVE_HANDLE);
  if (!backend || !backend->device || !set || !set->set || !buffer || !native) return;
  VkDescriptorBufferInfo info{};
  // A buffer is a range inside a memory pool, so the descriptor names the native handle together
  // with the range's offset and size. A shader index of 0 then reads the start of this range and
  // not the start of the pool's buffer.
  info.buffer = native(buffer);
  info.offset = buffer->offset;
  info.range = buffer->size;
  if (!info.buffer) return;
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set->set;
  write.dstBinding = binding;
  write.dstArrayElement = index;
  write.descriptorCount = 1;
  write.descriptorType = type;
  write.pBufferInfo = &info;
  vkUpdateDescriptorSets(backend->device, 1, &write, 0, nullptr);
}

void write_storage_buffer_descriptor(orzo_device *device, uint32_t binding, uint32_t index, const orzo_buffer *buffer,
                                     orzo_descriptor_set *set) {
  write_buffer_descriptor(device, binding, index, buffer, set, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
}

void write_uniform_buffer_descriptor(orzo_device *device, uint32_t binding, uint32_t index, const orzo_buffer *buffer,
                                     orzo_descriptor_set *set) {
  write_buffer_descriptor(device, binding, index, buffer, set, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
}

// The set is freed with its pool; only the record goes here.
void free_descriptor_set(orzo_descriptor_set *set) {
  if (!orzo_IsStructType(set, ORZO_STRUCT_TYPE_DESCRIPTOR_SET)) return;
  // Fetched before the memset, which clears set->layout. The layout itself must still exist at
  // this point, so sets are freed before their layout.
  orzo_tlsf_allocator *allocator = set->layout->allocator;
  std::memset((void *)set, 0, sizeof *set);
  orzo_tlsf_free(allocator, set);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts and the global layout

void orzo__clamp_bindless_counts(orzo_device *device, orzo_device_settings *s) {
  device = orzo__as_device(device);
  if (!device || !s) return;
  const uint32_t *ceiling = device->bindless_ceilings;
  // This return comes before the clamps below, so without a sampled-image limit the other four
  // counts stay unclamped too.
  if (ceiling[1] == 0) return;  // the device reports no sampled-image limit
  clamp_count(device, "sampler", s->bindless_samplers, ceiling[0]);
  clamp_count(device, "storage buffer", s->bindless_storage_buffers, ceiling[2]);
  clamp_count(device, "storage image", s->bindless_storage_images, ceiling[3]);
  clamp_count(device, "uniform buffer", s->bindless_uniform_buffers, ceiling[4]);

  // Five bindings draw on one sampled-image limit: 1 to 4 from the array and 8 from its own field.
  // They are gathered as pointers so that the scaling can write back to the settings.
  uint32_t *counts[5] = {&s->bindless_sampled_images[0], &s->bindless_sampled_images[1], &s->bindless_sampled_images[2],
                         &s->bindless_sampled_images[3], &s->bindless_sampled_images_8};
  // Summed in 64 bits because five 32-bit counts can exceed UINT32_MAX. A wrapped total could look
  // as if it were within the limit.
  uint64_t total = 0;
  for (uint32_t *c : counts) total += *c;
  const uint32_t limit = ceiling[1];
  if (total <= limit) return;
  orzo__log(device,
            "Bindless sampled image counts total %u but the device allows %u, scaling them down proportionally.\n",
            uint32_t(std::min<uint64_t>(total, UINT32_MAX)), limit);
  // Handled apart because the loop below needs at least five descriptors to share out. With a
  // limit of 4, budget - 4 would be 0 for the first binding, and with less it would wrap around.
  if (limit <= 4) {
    orzo__log(device, "Device sampled image limit of %u is below the five bindings the global layout declares.\n",
              limit);
    for (uint32_t *c : counts) *c = 1;
    return;
  }
  // Each binding keeps its share, at least one, and leaves one for each
  // binding after it.
  uint64_t budget = limit;
  for (uint32_t i = 0; i < 5; ++i) {
    // The product of two 32-bit values fits in 64 bits, so multiplying before dividing keeps
    // precision without overflow. With a limit of 1000 and a total of 10000, a count of 4000
    // becomes 400.
    uint64_t c = uint64_t(limit) * *counts[i] / total;
    c = std::max<uint64_t>(c, 1);
    // Holds back one descriptor for each later binding. With a limit of 10 and counts 100, 1, 1,
    // 1, 1, the first share is 9 but is cut to 10 - 4 = 6, and the others are raised from 0 to 1,
    // which adds up to exactly 10. Since the budget starts at 5 or more, the subtraction never
    // drops below 1.
    c = std::min<uint64_t>(c, budget - (4 - i));
    *counts[i] = uint32_t(c);
    budget -= c;
  }
}

// Builds in dependency order: clamped counts, set layout, set, state record, pipeline layout. Each
// failure undoes the steps before it. A second call on a device that already has its state returns
// 1 and changes nothing.
int orzo__create_global_layout(orzo_device *device) {
  device = orzo__as_device(device);
  if (!device || device->bindless) return device ? 1 : 0;
  // Clamping edits the device's settings in place, and it has to come first because the binding
  // counts below, and later orzo_GetBindlessBindingSize, read the same fields.
  orzo__clamp_bindless_counts(device, &device->settings);
  const orzo_device_settings &s = device->settings;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);

  // Binding 8 needs cube-map arrays in the shaders that read it; a device
  // without them still declares it, so binding numbers stay fixed.
  const orzo_layout_binding bindings[ORZO_BINDLESS_BINDING_COUNT] = {
      {0, ORZO_DESCRIPTOR_SAMPLER, s.bindless_samplers, ORZO_ALL_SHADER_STAGES},
      {1, ORZO_DESCRIPTOR_SAMPLED_IMAGE, s.bindless_sampled_images[0], ORZO_ALL_SHADER_STAGES},
      {2, ORZO_DESCRIPTOR_SAMPLED_IMAGE, s.bindless_sampled_images[1], ORZO_ALL_SHADER_STAGES},
      {3, ORZO_DESCRIPTOR_SAMPLED_IMAGE, s.bindless_sampled_images[2], ORZO_ALL_SHADER_STAGES},
      {4, ORZO_DESCRIPTOR_SAMPLED_IMAGE, s.bindless_sampled_images[3], ORZO_ALL_SHADER_STAGES},
      {5, ORZO_DESCRIPTOR_STORAGE_BUFFER, s.bindless_storage_buffers, ORZO_ALL_SHADER_STAGES},
      {6, ORZO_DESCRIPTOR_STORAGE_IMAGE, s.bindless_storage_images, ORZO_ALL_SHADER_STAGES},
      {7, ORZO_DESCRIPTOR_UNIFORM_BUFFER, s.bindless_uniform_buffers, ORZO_ALL_SHADER_STAGES},
      {8, ORZO_DESCRIPTOR_SAMPLED_IMAGE, s.bindless_sampled_images_8, ORZO_ALL_SHADER_STAGES},
  };
  orzo_set_layout_builder builder = orzo_NewSetLayoutBuilder(device);
  for (const orzo_layout_binding &b : bindings) {
    if (!orzo_AddLayoutBinding(&builder, b)) {
      orzo_FreeSetLayoutBuilder(&builder);
      return 0;
    }
  }
  orzo_set_layout *layout = orzo_FinishDescriptorSetLayout(device, &builder, "Orzo Global Descriptor Layout");
  // The builder is freed whether or not the layout was made, so the check for a null layout comes
  // after it.
  orzo_FreeSetLayoutBuilder(&builder);
  if (!layout) return 0;

  auto allocate = orzo__device_op<orzo_vk_allocate_descriptor_set_fn>(device, ORZO_SLOT_ALLOCATE_DESCRIPTOR_SET);
  orzo_descriptor_set *set = allocate ? allocate(layout) : nullptr;
  // The state is allocated only when the set exists, so the single null test below covers a
  // missing slot, a failed set and a failed state allocation.
  auto *state =
      set ? (orzo_bindless_state *)orzo__allocate_with_growth(allocator, sizeof(orzo_bindless_state)) : nullptr;
  if (!state) {
    free_descriptor_set(set);
    orzo_FreeDescriptorSetLayout(layout);
    return 0;
  }
  std::memset((void *)state, 0, sizeof *state);
  state->global_layout = layout;
  state->global_set = set;
  // Stored before the pipeline layout is made, because orzo__global_set_layout finds the layout
  // only through this pointer. It also lets orzo__release_global_layout undo everything if the
  // next step fails.
  device->bindless = state;

  // The standard pipeline layout: the global set (added by the builder)
  // and 128 bytes of push constants for every stage.
  orzo_pipeline_layout_builder pipeline = orzo_NewLayoutBuilder(device);
  state->standard_layout = orzo_CreatePipelineLayout(&pipeline);
  if (!state->standard_layout) {
    orzo__release_global_layout(device);
    return 0;
  }
  return 1;
}

void orzo__release_global_layout(orzo_device *device) {
  orzo_bindless_state *state = state_of(device);
  if (!state) return;
  orzo_FreePipelineLayout(state->standard_layout);
  // Must precede the freeing of the layout, because free_descriptor_set reads its allocator from
  // there.
  free_descriptor_set(state->global_set);
  orzo_FreeDescriptorSetLayout(state->global_layout);
  // Cleared before the state is freed, so that state_of stops returning it and a second release
  // does nothing.
  device->bindless = nullptr;
  orzo_tlsf_free(orzo__device_allocator(device), state);
}

orzo_set_layout *orzo__global_set_layout(orzo_device *device) {
  orzo_bindless_state *state = state_of(device);
  return state ? state->global_layout : nullptr;
}

orzo_set_layout *orzo_GetGlobalSetLayout(orzo_device *device) { return orzo__global_set_layout(device); }

orzo_pipeline_layout *orzo_GetStandardPipelineLayout(orzo_device *device) {
  orzo_bindless_state *state = state_of(device);
  return state ? state->standard_layout : nullptr;
}

// ---------------------------------------------------------------------------
// Index allocation

orzo_bindless_index_allocator *orzo__bindless_allocator(orzo_set_layout *layout, uint32_t binding, uint32_t kind) {
  // Searches the layout's allocators in order. Passing a kind guards against mixing descriptor
  // types: asking for a storage image on a sampled-image binding gives null, which acquire turns
  // into -1. The pointer refers into the layout's vector and must not outlive it.
  if (!orzo_IsStructType(layout, ORZO_STRUCT_TYPE_SET_LAYOUT)) return nullptr;
  for (uint32_t i = 0; i < orzo_VectorCount(layout->index_allocators); ++i) {
    orzo_bindless_index_allocator &a = layout->index_allocators[i];
    if (a.binding == binding && (kind == ~0u || a.kind == kind)) return &a;
  }
  return nullptr;
}

namespace {

// The free stack of an allocator is changed under one of these short locks
// (picked by the allocator's address); the bitmap and next_unused are atomic,
// so orzo_IsBindlessIndexInUse and the never-used indexes need no lock. A
// compare-and-swap stack alone could lose an index, or hand one out twice,
// when a release raises the height before it has stored its index.
std::mutex g_stack_locks[16];

// Dropping the low four address bits and taking the rest modulo 16 picks the lock, so address
// 0x1050 gives 0x105 % 16 = 5. Two allocators may share a lock, which costs only waiting, as
// acquire and release each hold one at a time.
std::mutex &stack_lock(const orzo_bindless_index_allocator *a) {
  return g_stack_locks[(reinterpret_cast<uintptr_t>(a) >> 4) % 16];
}

int32_t acquire(orzo_bindless_index_allocator *a) {
  if (!a || !a->free_indexes || !a->available) return -1;
  // 1. Released indexes first, last released first. An index is on the
  // stack at most once, and only while its bit is set.
  {
    std::lock_guard<std::mutex> guard(stack_lock(a));
    // A reference to the vector's own count, so lowering it is what pops the entry.
    uint32_t &height = orzo_VectorHeader(a->free_indexes)->count;
    while (height > 0) {
      uint32_t t = a->free_indexes[--height];
      if (t >= a->capacity) continue;
      const uint64_t bit = uint64_t(1) << (t % 64);
      // fetch_and returns the word as it was before, so the index is handed out only if this call
      // is the one that cleared its bit. An entry whose bit was already clear is dropped and the
      // loop tries the next. Index 70, for example, is bit 6 of word 1.
      if (atomic(a->available[t / 64]).fetch_and(~bit) & bit) return int32_t(t);
    }
  }
  // 2. Then indexes never handed out.
  auto next = atomic(a->next_unused);
  uint32_t n = next.load();
  while (n < a->capacity) {
    // A failed exchange reloads n with the current value, so the loop retries from there and tests
    // the capacity again. next_unused therefore stops at capacity, and no two threads receive the
    // same n.
    if (next.compare_exchange_weak(n, n + 1)) return int32_t(n);
  }
  return -1;
}

}  // namespace

int32_t orzo__acquire_bindless_index(orzo_set_layout *layout, uint32_t binding) {
  return acquire(orzo__bindless_allocator(layout, binding, ~0u));
}

void orzo__release_bindless_index(orzo_set_layout *layout, uint32_t binding, int32_t index) {
  if (index < 0) return;
  orzo_bindless_index_allocator *a = orzo__bindless_allocator(layout, binding, ~0u);
  // Only indexes that were handed out can come back.
  if (!a || !a->free_indexes || !a->available || uint32_t(index) >= atomic(a->next_unused).load()) return;
  // From here on the index is known to lie below next_unused, and so below capacity, which keeps
  // the word t / 64 within the bitmap.
  const uint32_t t = uint32_t(index);
  const uint64_t bit = uint64_t(1) << (t % 64);
  // The bit is set before the index is pushed. In the other order, acquire could pop the index
  // while its bit was still clear, discard it as stale, and the index would be lost.
  if (atomic(a->available[t / 64]).fetch_or(bit) & bit) return;  // released twice
  {
    // The stack has room for every index, each on it at most once.
    std::lock_guard<std::mutex> guard(stack_lock(a));
    orzo_vector_header *header = orzo_VectorHeader(a->free_indexes);
    if (header->count < header->capacity) a->free_indexes[header->count++] = t;
  }
  // Sampled-image slots of the global set show the default images again.
  orzo_device *device = layout->device;
  orzo_bindless_state *state = state_of(device);
  // The defaults are written to the global set, so an index of any other layout must not trigger
  // them even when its binding number is the same. Kinds other than sampled images keep their old
  // descriptor until the index is reused.
  if (state && state->global_layout == layout && a->kind == ORZO_DESCRIPTOR_SAMPLED_IMAGE)
    orzo__write_default_image_descriptors(device, binding, t, 1);
}

// ---------------------------------------------------------------------------
// Images and samplers

namespace {

// The layout a sampled descriptor names: the image's own when shaders can
// read it there, else the one uploads leave it in.
VkImageLayout sampled_layout(const orzo_image *image) {
  // The layout is read at the moment the descriptor is written. A later transition of the image
  // does not update a descriptor that already exists.
  auto readable = orzo__device_op<orzo_vk_is_image_readable_fn>(image->device, ORZO_SLOT_IS_IMAGE_READABLE);
  if (readable && readable(image->backend)) return VkImageLayout(image->backend->layout);
  return orzo__layout_of_kind(ORZO_LAYOUT_SHADER_READ, image->info.format);
}

// Writes one image descriptor of kind at index with the view (no sampler),
// the layout given.
void write_image(orzo_device *device, uint32_t binding, uint32_t index, uint32_t kind, const orzo_image *image,
                 VkImageView view, VkImageLayout layout) {
  auto write = orzo__device_op<orzo_vk_write_image_descriptor_fn>(device, ORZO_SLOT_WRITE_IMAGE_DESCRIPTOR);
  if (!write) return;
  // Works on a copy so that the descriptor can name the given layout without altering the one
  // tracked for the image itself.
  orzo_vk_image_record record = *image->backend;
  record.layout = uint32_t(layout);
  // state_of is dereferenced without a test here, so callers must have checked that the state
  // exists, as acquire_image_index and orzo__acquire_view_index do.
  write(device, binding, index, kind, &record, view, VK_NULL_HANDLE, state_of(device)->global_set);
}

bool usable_image(const orzo_image *image) {
  return orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) && image->backend && image->backend->image &&
         image->default_view && image->default_view->view;
}

// The image's index of a binding of kind, taken and written on first use.
int32_t acquire_image_index(orzo_device *device, orzo_image *image, uint32_t binding, uint32_t kind) {
  orzo_bindless_state *state = state_of(device);
  if (!state || !usable_image(image) || binding >= ORZO_BINDLESS_BINDING_COUNT) return -1;
  // An image holds at most one index per binding. Repeated calls return the same one without
  // writing the descriptor again, so one release gives it up for every user of the image.
  if (image->bindless_indexes[binding] >= 0) return image->bindless_indexes[binding];
  int32_t index = acquire(orzo__bindless_allocator(state->global_layout, binding, kind));
  if (index < 0) return -1;
  // Vulkan requires the general layout for storage access, so the image's current layout is not
  // consulted for that kind.
  VkImageLayout layout = kind == ORZO_DESCRIPTOR_STORAGE_IMAGE ? VK_IMAGE_LAYOUT_GENERAL : sampled_layout(image);
  write_image(device, binding, uint32_t(index), kind, image, image->default_view->view, layout);
  image->bindless_indexes[binding] = index;
  return index;
}

}  // namespace

void orzo__write_default_image_descriptors(orzo_device *device, uint32_t binding, uint32_t first, uint32_t count) {
  orzo_bindless_state *state = state_of(device);
  if (!state || count == 0) return;
  // This first choice is final for every binding except 8, which replaces both image and view
  // below. Bindings that do not hold sampled images leave the view null and end at the check
  // further down.
  const orzo_image *image =
      (const orzo_image *)(binding == ORZO_BINDLESS_CUBE_IMAGES ? state->default_cube_image : state->default_image);
  VkImageView view = VK_NULL_HANDLE;
  if (binding == ORZO_BINDLESS_CUBE_ARRAY_IMAGES) {
    const orzo_image_view *cube_array = (const orzo_image_view *)state->default_cube_array_view;
    image = (const orzo_image *)state->default_cube_image;
    view = cube_array ? cube_array->view : VK_NULL_HANDLE;
  } else if (binding == 1 || binding == 2 || binding == 3 || binding == 4) {
    view = usable_image(image) ? image->default_view->view : VK_NULL_HANDLE;
  }
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!view || !usable_image(image) || !backend || !backend->device || !state->global_set) return;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  // One Vulkan write covering several elements needs one info per element, even though they are
  // all equal here. If the allocation fails, the descriptors are left as they were.
  auto *infos = (VkDescriptorImageInfo *)orzo__allocate_with_growth(allocator, sizeof(VkDescriptorImageInfo) * count);
  if (!infos) return;
  for (uint32_t i = 0; i < count; ++i) infos[i] = {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = state->global_set->set;
  write.dstBinding = binding;
  write.dstArrayElement = first;
  write.descriptorCount = count;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  write.pImageInfo = infos;
  vkUpdateDescriptorSets(backend->device, 1, &write, 0, nullptr);
  orzo_tlsf_free(allocator, infos);
}

int32_t orzo_AcquireSampledImageIndex(orzo_device *device, orzo_image *image, uint32_t binding) {
  return acquire_image_index(device, image, binding, ORZO_DESCRIPTOR_SAMPLED_IMAGE);
}

int32_t orzo_AcquireStorageImageIndex(orzo_device *device, orzo_image *image, uint32_t binding) {
  // usable_image has to come first, because it verifies the struct type before the flags are read.
  if (!usable_image(image) || !(image->info.flags & ORZO_IMAGE_STORAGE)) return -1;
  return acquire_image_index(device, image, binding, ORZO_DESCRIPTOR_STORAGE_IMAGE);
}

int32_t orzo_AcquireSamplerIndex(orzo_device *device, orzo_sampler *sampler) {
  orzo_bindless_state *state = state_of(device);
  if (!state || !orzo_IsStructType(sampler, ORZO_STRUCT_TYPE_SAMPLER) || !sampler->backend || !sampler->backend->handle)
    return -1;
  // Like images, a sampler keeps its index, so further calls share it and write nothing.
  if (sampler->bindless_index >= 0) return sampler->bindless_index;
  int32_t index =
      acquire(orzo__bindless_allocator(state->global_layout, ORZO_BINDLESS_SAMPLERS, ORZO_DESCRIPTOR_SAMPLER));
  if (index < 0) return -1;
  auto write = orzo__device_op<orzo_vk_write_image_descriptor_fn>(device, ORZO_SLOT_WRITE_IMAGE_DESCRIPTOR);
  // Sampler descriptors need neither image nor view, so both are passed as null.
  if (write)
    write(device, ORZO_BINDLESS_SAMPLERS, uint32_t(index), ORZO_DESCRIPTOR_SAMPLER, nullptr, VK_NULL_HANDLE,
          (VkSampler)sampler->backend->handle, state->global_set);
  sampler->bindless_index = index;
  return index;
}

void orzo_ReleaseImageBindlessIndexes(orzo_device *device, orzo_image *image) {
  if (!orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE)) return;
  orzo_bindless_state *state = state_of(device);
  for (uint32_t binding = 0; binding < ORZO_BINDLESS_BINDING_COUNT; ++binding) {
    int32_t &index = image->bindless_indexes[binding];
    // Without a global state there is no allocator to return the index to, but the field is still
    // reset below, so the image never keeps an index that it no longer owns.
    if (index >= 0 && state) orzo__release_bindless_index(state->global_layout, binding, index);
    index = -1;
  }
}

// ---------------------------------------------------------------------------
// Buffers

int32_t orzo_AcquireStorageBufferIndex(orzo_device *device, const orzo_buffer *buffer) {
  orzo_bindless_state *state = state_of(device);
  if (!state || !buffer) return -1;
  // Nothing is remembered on the buffer, unlike images and samplers. Two calls for the same buffer
  // take two indexes, and each must be released by the caller.
  int32_t index = acquire(
      orzo__bindless_allocator(state->global_layout, ORZO_BINDLESS_STORAGE_BUFFERS, ORZO_DESCRIPTOR_STORAGE_BUFFER));
  if (index < 0) return -1;
  auto write = orzo__device_op<orzo_vk_write_buffer_descriptor_fn>(device, ORZO_SLOT_WRITE_STORAGE_BUFFER_DESCRIPTOR);
  if (write) write(device, ORZO_BINDLESS_STORAGE_BUFFERS, uint32_t(index), buffer, state->global_set);
  return index;
}

int orzo_ReleaseStorageBufferIndexDeferred(orzo_device *device, int32_t index) {
  // A negative index is what a failed acquire returns. It counts as success because there is
  // nothing to release.
  if (index < 0) return 1;
  if (!orzo__as_device(device)) return 0;
  // The parity of the frame counter picks one of two lists: frame 6 uses list 0 and frame 7 uses
  // list 1. The index stays in use for as long as it is only queued.
  uint32_t slot = device->frame_counter & 1;
  return orzo__vector_append(orzo__device_allocator(device), device->deferred_storage_indexes[slot], index) ? 1 : 0;
}

void orzo_ReleaseBindlessIndex(orzo_device *device, uint32_t binding, int32_t index) {
  orzo_bindless_state *state = state_of(device);
  if (!state || binding >= ORZO_BINDLESS_BINDING_COUNT) return;
  orzo__release_bindless_index(state->global_layout, binding, index);
}

uint32_t orzo_GetBindlessBindingSize(orzo_device *device, uint32_t binding) {
  if (!state_of(device) || binding >= ORZO_BINDLESS_BINDING_COUNT) return 0;
  const orzo_device_settings &s = orzo__as_device(device)->settings;
  // Listed by binding number, so the order must follow the bindings array in
  // orzo__create_global_layout. Binding 8 therefore comes last, although it holds sampled images
  // like 1 to 4.
  const uint32_t sizes[ORZO_BINDLESS_BINDING_COUNT] = {
      s.bindless_samplers,          s.bindless_sampled_images[0], s.bindless_sampled_images[1],
      s.bindless_sampled_images[2], s.bindless_sampled_images[3], s.bindless_storage_buffers,
      s.bindless_storage_images,    s.bindless_uniform_buffers,   s.bindless_sampled_images_8};
  return sizes[binding];
}

int orzo_ReleaseBindlessIndexDeferred(orzo_device *device, uint32_t binding, int32_t index) {
  if (index < 0) return 1;
  if (!orzo__as_device(device) || binding >= ORZO_BINDLESS_BINDING_COUNT) return 0;
  uint32_t slot = device->frame_counter & 1;
  // Packs both numbers into one word, with the binding in the upper half. Binding 5 with index 7
  // becomes 0x500000007. The cast to uint32_t keeps a sign extension from reaching the binding
  // bits.
  uint64_t entry = uint64_t(binding) << 32 | uint32_t(index);
  return orzo__vector_append(orzo__device_allocator(device), device->deferred_bindless_indexes[slot], entry) ? 1 : 0;
}

int32_t orzo__acquire_view_index(orzo_device *device, orzo_image *image, VkImageView view, uint32_t binding) {
  orzo_bindless_state *state = state_of(device);
  if (!state || !usable_image(image) || !view || binding >= ORZO_BINDLESS_BINDING_COUNT) return -1;
  bool storage = binding == ORZO_BINDLESS_STORAGE_IMAGES;
  // Checked before an index is taken, so a refusal leaves nothing to give back.
  if (storage && !(image->info.flags & ORZO_IMAGE_STORAGE)) return -1;
  uint32_t kind = storage ? ORZO_DESCRIPTOR_STORAGE_IMAGE : ORZO_DESCRIPTOR_SAMPLED_IMAGE;
  int32_t index = acquire(orzo__bindless_allocator(state->global_layout, binding, kind));
  if (index < 0) return -1;
  // The layout depends only on the binding and the image's format, not on the image's current
  // layout, so the image has to be in that layout when a shader uses the index.
  VkImageLayout layout =
      storage ? VK_IMAGE_LAYOUT_GENERAL : orzo__layout_of_kind(ORZO_LAYOUT_SHADER_READ, image->info.format);
  write_image(device, binding, uint32_t(index), kind, image, view, layout);
  return index;
}

void orzo_ReleaseStorageBufferIndex(orzo_device *device, int32_t index) {
  orzo_bindless_state *state = state_of(device);
  if (!state) return;
  orzo__release_bindless_index(state->global_layout, ORZO_BINDLESS_STORAGE_BUFFERS, index);
}

int32_t orzo__acquire_bindless_uniform_buffer_index(orzo_device *device, const orzo_buffer *buffer,
                                                    orzo_set_layout *layout, orzo_descriptor_set *set,
                                                    uint32_t binding) {
  if (!orzo__as_device(device) || !buffer || !set) return -1;
  // The index comes from the layout's allocator while the descriptor goes into set, so the two
  // must belong together. The index is given back through orzo__release_bindless_index with the
  // same layout, not through the functions that use the global one.
  int32_t index = acquire(orzo__bindless_allocator(layout, binding, ORZO_DESCRIPTOR_UNIFORM_BUFFER));
  if (index < 0) return -1;
  auto write = orzo__device_op<orzo_vk_write_buffer_descriptor_fn>(device, ORZO_SLOT_WRITE_UNIFORM_BUFFER_DESCRIPTOR);
  if (write) write(device, binding, uint32_t(index), buffer, set);
  return index;
}

int orzo_IsBindlessIndexInUse(orzo_device *device, int32_t index, uint32_t binding) {
  orzo_bindless_state *state = state_of(device);
  if (!state || index < 0) return 0;
  orzo_bindless_index_allocator *a = orzo__bindless_allocator(state->global_layout, binding, ~0u);
  // Indexes at or above next_unused were never handed out. Their bits say nothing about use, so
  // they are reported as free here.
  if (!a || !a->available || uint32_t(index) >= atomic(a->next_unused).load()) return 0;
  const uint32_t t = uint32_t(index);
  // A set bit means released, hence the inverted result. The answer is a snapshot, and another
  // thread may acquire or release the index right after it.
  return (atomic(a->available[t / 64]).load() >> (t % 64)) & 1 ? 0 : 1;
}

// ---------------------------------------------------------------------------

void orzo__vk_fill_bindless_slots(orzo_platform *platform) {
  // The casts erase the signatures, and orzo__device_op restores them from the typedef named at
  // each call. A changed parameter list must be changed in the matching typedef too, because the
  // compiler cannot report a mismatch.
  orzo__set_slot(platform, ORZO_SLOT_ALLOCATE_DESCRIPTOR_SET, (orzo_platform_fn)allocate_descriptor_set);
  orzo__set_slot(platform, ORZO_SLOT_WRITE_IMAGE_DESCRIPTOR, (orzo_platform_fn)write_image_descriptor);
  orzo__set_slot(platform, ORZO_SLOT_WRITE_STORAGE_BUFFER_DESCRIPTOR,
                 (orzo_platform_fn)write_storage_buffer_descriptor);
  orzo__set_slot(platform, ORZO_SLOT_WRITE_UNIFORM_BUFFER_DESCRIPTOR,
                 (orzo_platform_fn)write_uniform_buffer_descriptor);
}
