// The Vulkan operations of images, views and samplers: image creation with
// its memory (pooled or of its own), transient images, views and per-mip
// view arrays, samplers, their destruction and debug names.
#include <atomic>
#include <cstring>

#include "buffers/buffers_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Stores the result in last_result, success included, and hands it back so that a Vulkan call can
// be wrapped in place. A later success therefore replaces an earlier error.
VkResult keep(orzo_vk_device_backend *backend, VkResult result) {
  backend->last_result = result;
  return result;
}

// The Vulkan aspect of a format for images and barriers (S8 stencil, X8_D24
// and D16/D32 depth, the combined formats both).
VkImageAspectFlags vk_aspect(uint32_t format) {
  // The combined formats give both bits here but depth alone in vk_view_aspect: D24_UNORM_S8_UINT
  // ends up as depth plus stencil in record->aspect and as depth in record->view_aspect. A format
  // not listed counts as colour.
  switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_S8_UINT: return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default: return VK_IMAGE_ASPECT_COLOR_BIT;
  }
}

// The aspect views read: depth for the depth-stencil formats.
VkImageAspectFlags vk_view_aspect(uint32_t format) {
  // Stencil must be tested first: Vulkan numbers S8_UINT 127, inside the range 124 to 130 that the
  // next line takes as depth. Without this line, an S8 view would ask for an aspect its format
  // lacks.
  if (format == VK_FORMAT_S8_UINT) return VK_IMAGE_ASPECT_STENCIL_BIT;
  // The depth and stencil formats have consecutive numbers in the Vulkan enum, so one range test
  // covers them. It depends on D16_UNORM being the first and D32_SFLOAT_S8_UINT the last.
  if (format >= VK_FORMAT_D16_UNORM && format <= VK_FORMAT_D32_SFLOAT_S8_UINT) return VK_IMAGE_ASPECT_DEPTH_BIT;
  return VK_IMAGE_ASPECT_COLOR_BIT;
}

// vkCreateImage for the image record; its requirements into requirements.
// 1, or 0 with the result kept and reported.
int create_vk_image(orzo_device *device, orzo_image *image, uint32_t layers, uint32_t samples, uint32_t flags,
                    VkMemoryRequirements2 *requirements, VkMemoryDedicatedRequirements *dedicated) {
  // Pooled, dedicated and transient images all start here. On success the caller holds a VkImage
  // with no memory behind it and must either bind memory, pass the requirements on, or undo the
  // step with destroy_vk_image.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  orzo_vk_image_record *record = image->backend;
  const orzo_image_info &info = image->info;
  VkImageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create.flags = orzo__image_create_flags(flags);
  // Only a depth above 1 makes a 3D image. Depths 0 and 1 both give a 2D image, and the extent is
  // raised to depth 1 because Vulkan accepts no zero extent.
  create.imageType = info.depth > 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  create.format = VkFormat(info.format);
  create.extent = {info.width, info.height, info.depth > 1 ? info.depth : 1};
  create.mipLevels = info.mip_levels;
  // Vulkan allows a 3D image one array layer, so the layers argument is ignored for it: depth 16
  // with layers 4 gives 16 slices and 1 layer.
  create.arrayLayers = info.depth > 1 ? 1 : layers;
  // Zero means one sample. Other values are cast unchanged, so they must be a single sample-count
  // bit such as 4.
  create.samples = VkSampleCountFlagBits(samples ? samples : 1);
  // The host can only address texels in a linear layout; the optimal layout is private to the
  // driver.
  create.tiling = (flags & ORZO_IMAGE_HOST_VISIBLE) ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  create.usage = orzo__image_usage(flags);
  create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The first use must transition the image out of UNDEFINED, which discards whatever its memory
  // held. The record's layout field is set to the same value below so that tracking starts in
  // step.
  create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  orzo__set_device_allocation_tag(device, ORZO_TAG_IMAGE);
  VkImage vk = VK_NULL_HANDLE;
  VkResult result = keep(backend, vkCreateImage(backend->device, &create, &backend->callbacks, &vk));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return 0;
  }
  // The record is written only once creation has succeeded, so a failed call leaves its old handle
  // and fields as they were.
  record->image = vk;
  record->format = info.format;
  record->aspect = vk_aspect(info.format);
  record->view_aspect = vk_view_aspect(info.format);
  record->layout = VK_IMAGE_LAYOUT_UNDEFINED;
  record->width = info.width;
  record->height = info.height;
  // Taken from the create info and not from info.depth, so a depth of 0 is recorded as 1.
  record->depth = create.extent.depth;
  *dedicated = {};
  dedicated->sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;
  *requirements = {};
  requirements->sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  // The chain has to be linked before the query, as that is how the driver finds the dedicated
  // struct to fill. The pointer stays in requirements afterwards, so both structs should live
  // equally long.
  requirements->pNext = dedicated;
  VkImageMemoryRequirementsInfo2 query{};
  query.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
  query.image = vk;
  vkGetImageMemoryRequirements2(backend->device, &query, requirements);
  return 1;
}

// Undoes create_vk_image and leaves the image's memory and its backend record alone. The handle is
// nulled, which turns a second call into a no-op. Vulkan requires that no submitted work still
// uses the image.
void destroy_vk_image(orzo_device *device, orzo_image *image) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (backend && backend->device && image->backend && image->backend->image)
    vkDestroyImage(backend->device, image->backend->image, &backend->callbacks);
  if (image->backend) image->backend->image = VK_NULL_HANDLE;
}

// Slot 31.
int orzo__vk_bind_image_memory(orzo_device *device, orzo_image *image, VkDeviceMemory memory, uint64_t offset) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  // A null memory handle is refused here; bind_pooled relies on that when its range has no pool
  // memory.
  if (!backend || !image || !image->backend || !memory) return 0;
  // Vulkan lets an image be bound once only, and the offset must be a multiple of the alignment
  // the image asked for.
  VkResult result = keep(backend, vkBindImageMemory(backend->device, image->backend->image, memory, offset));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return 0;
  }
  return 1;
}

// Slot 94: memory of an image's own and its record.
void orzo__vk_free_image_memory(orzo_device *device, orzo_vk_memory_record *record) {
  if (!device || !record) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  // The live count drops only when a VkDeviceMemory is really freed. A record whose allocation
  // failed holds a null handle, so it is given back below without touching the count.
  if (record->memory && backend && backend->device) {
    vkFreeMemory(backend->device, record->memory, &backend->callbacks);
    std::atomic_ref<int32_t>(device->live_memory_allocations).fetch_sub(1);
  }
  orzo_tlsf_free(orzo__device_allocator(device), record);
}

// Memory of the image's own: the record, the memory, the bind. 1, or 0 with
// nothing kept.
int bind_dedicated(orzo_device *device, orzo_image *image, const VkMemoryRequirements &needs, uint32_t properties) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  auto new_record = orzo__device_op<orzo_vk_new_memory_pool_record_fn>(device, ORZO_SLOT_NEW_MEMORY_POOL_RECORD);
  auto allocate = orzo__device_op<orzo_vk_allocate_memory_fn>(device, ORZO_SLOT_ALLOCATE_MEMORY);
  // Two host allocations are involved: owned, the holder that ends up in image->memory, and
  // memory, the record that carries the VkDeviceMemory. Each failure path below has to give back
  // both.
  auto *owned =
      (orzo_dedicated_image_memory *)orzo__allocate_with_growth(allocator, sizeof(orzo_dedicated_image_memory));
  // No record is made when the holder could not be had. The single test below thus covers a
  // missing holder, a missing slot, a missing record and a failed device allocation.
  orzo_vk_memory_record *memory = owned && new_record ? new_record(device, nullptr) : nullptr;
  orzo_buffer_info info{};
  info.memory_properties = properties;
  if (!memory || !allocate || !allocate(device, needs.size, &info, needs.memoryTypeBits, memory)) {
    orzo__log(device, "Unable to allocate %llu bytes of memory for an image.\n", (unsigned long long)needs.size);
    if (memory) orzo__vk_free_image_memory(device, memory);
    if (owned) orzo_tlsf_free(allocator, owned);
    return 0;
  }
  // The offset is 0 because the memory serves this image alone.
  if (!orzo__vk_bind_image_memory(device, image, memory->memory, 0)) {
    orzo__vk_free_image_memory(device, memory);
    orzo_tlsf_free(allocator, owned);
    return 0;
  }
  *owned = {device, memory, needs.size, 0};
  image->memory = owned;
  // This flag tells orzo__vk_destroy_image that image->memory points to a holder and not to a
  // pooled buffer range. It is set last, once the bind has succeeded, so a failed attempt never
  // leaves it behind.
  image->info.flags |= ORZO_IMAGE_DEDICATED;
  return 1;
}

// A range of an image memory pool. 1, or 0 with nothing kept.
int bind_pooled(orzo_device *device, orzo_image *image, const VkMemoryRequirements &needs, uint32_t properties,
                uint32_t flags) {
  orzo_buffer_info info{};
  // The range is requested through the buffer interface. The image usage, alignment and permitted
  // memory types travel in the info, since the range must satisfy the image's requirements and not
  // those of a buffer.
  info.image_usage = orzo__image_usage(flags);
  info.memory_properties = properties;
  info.alignment = needs.alignment;
  info.memory_type_bits = needs.memoryTypeBits;
  orzo_buffer *range = orzo_CreateBuffer(device, needs.size, &info);
  if (!range) return 0;
  // A range without a pool or pool record yields a null handle, which makes the bind fail and
  // takes the same clean-up path as a Vulkan error.
  VkDeviceMemory memory = range->pool && range->pool->backend ? range->pool->backend->memory : VK_NULL_HANDLE;
  if (!orzo__vk_bind_image_memory(device, image, memory, range->offset)) {
    // The range can go back at once: its bind failed, so no GPU work can have used it through this
    // image.
    orzo_FreeBufferNow(range);
    return 0;
  }
  image->memory = range;
  return 1;
}

// Slot 29.
int orzo__vk_create_image_with_memory(orzo_device *device, orzo_image *image, uint32_t layers, uint32_t samples,
                                      uint32_t flags) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !image || !image->backend) return 0;
  VkMemoryRequirements2 requirements;
  VkMemoryDedicatedRequirements dedicated;
  if (!create_vk_image(device, image, layers, samples, flags, &requirements, &dedicated)) return 0;
  // The low three bits of flags are used directly as memory property flags. When none of them is
  // set, the image goes to device-local memory.
  uint32_t properties = flags & 7u;
  if (properties == 0) properties = ORZO_MEMORY_PROPERTY_DEVICE_LOCAL;
  const VkMemoryRequirements &needs = requirements.memoryRequirements;
  // The choice weighs the size against the device's threshold, the driver's preference, the
  // driver's demand and host visibility. It has to follow create_vk_image, because the size and
  // the driver's wishes are only known once the VkImage exists.
  bool own = orzo__image_wants_dedicated(needs.size, device->settings.dedicated_image_threshold,
                                         dedicated.prefersDedicatedAllocation, dedicated.requiresDedicatedAllocation,
                                         (flags & ORZO_IMAGE_HOST_VISIBLE) != 0);
  int bound =
      own ? bind_dedicated(device, image, needs, properties) : bind_pooled(device, image, needs, properties, flags);
  // Both bind helpers give back their own memory on failure, so only the VkImage is left to
  // destroy. The backend record stays with the image.
  if (!bound) {
    destroy_vk_image(device, image);
    return 0;
  }
  return 1;
}

// Slot 30: the image without memory, and what a transient arena must give it.
int orzo__vk_create_transient_image(orzo_device *device, orzo_image *image, uint32_t layers, uint32_t samples,
                                    uint32_t flags, orzo_transient_image_needs *out) {
  // The image is left unbound and image->memory is not touched. Memory must be bound, as
  // orzo__vk_bind_image_memory does, before a view is made or the image is used.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !image || !image->backend || !out) return 0;
  VkMemoryRequirements2 requirements;
  VkMemoryDedicatedRequirements dedicated;
  if (!create_vk_image(device, image, layers, samples, flags, &requirements, &dedicated)) return 0;
  const VkMemoryRequirements &needs = requirements.memoryRequirements;
  uint32_t properties = flags & 7u;
  if (properties == 0) properties = ORZO_MEMORY_PROPERTY_DEVICE_LOCAL;
  int32_t type = orzo__vk_choose_memory_type(&backend->memory_properties, needs.memoryTypeBits, properties);
  // A negative index means that no memory type fits both the permitted bits and the properties.
  // The new image could never be bound, so it is destroyed again.
  if (type < 0) {
    destroy_vk_image(device, image);
    return 0;
  }
  // An alignment of 0 becomes 1, which keeps the division below valid and leaves the size
  // unchanged.
  uint64_t alignment = needs.alignment ? needs.alignment : 1;
  // Rounds the size up to a whole number of alignments: 1000 bytes at alignment 256 become 1255 /
  // 256 = 4 units, so 1024. An exact 1024 stays 1024.
  out->size = (needs.size + alignment - 1) / alignment * alignment;
  out->alignment = alignment;
  // The stored number is the Vulkan memory type index plus 2, so index 0 is passed on as 2. It
  // cannot be used as a memoryTypeIndex unchanged.
  out->memory_type = uint32_t(type) + 2;
  return 1;
}

// The four swizzles map to r, g, b and a in that order. Zero is Vulkan's identity swizzle, so a
// zeroed array leaves the channels as they are.
VkComponentMapping components(const orzo_image_info &info) {
  return {VkComponentSwizzle(info.swizzle[0]), VkComponentSwizzle(info.swizzle[1]), VkComponentSwizzle(info.swizzle[2]),
          VkComponentSwizzle(info.swizzle[3])};
}

// One VkImageView; null handle on failure (reported).
VkImageView make_view(orzo_device *device, orzo_image *image, uint32_t view_type, uint32_t level_count,
                      uint32_t base_level, uint32_t base_layer, uint32_t layer_count) {
  // Single views and per-mip views are both made here. The image's handle and record are used
  // unchecked, so callers test them first.
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  VkImageViewCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  create.image = image->backend->image;
  create.viewType = VkImageViewType(view_type);
  create.format = VkFormat(image->info.format);
  create.components = components(image->info);
  // Base level 2 with a count of 3 covers mips 2, 3 and 4; layers work the same way. The view
  // aspect is used because a view that is sampled may name only one of depth and stencil.
  create.subresourceRange = {image->backend->view_aspect, base_level, level_count, base_layer, layer_count};
  orzo__set_device_allocation_tag(device, ORZO_TAG_IMAGE_VIEW);
  VkImageView view = VK_NULL_HANDLE;
  VkResult result = keep(backend, vkCreateImageView(backend->device, &create, &backend->callbacks, &view));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return VK_NULL_HANDLE;
  }
  return view;
}

// With an arena the record belongs to the arena and must not be freed singly, which is why callers
// free it only when arena is null. The zeroing matters: clean-up after a failure relies on null
// handles and a count of 0.
void *record_memory(orzo_device *device, orzo_linear_arena *arena, size_t size) {
  void *p = arena ? orzo__linear_allocate(arena, size)
                  : orzo__allocate_aligned_with_growth(orzo__device_allocator(device), size, 16);
  if (p) std::memset(p, 0, size);
  return p;
}

// Registers a record (beginning like a stored object) in a pointer store.
bool store_record(orzo_resource_store *store, void *record) {
  // A slot value of 0 means that the store could give none.
  uint64_t value = orzo__acquire_store_slot(store);
  if (!value) return false;
  void **item = (void **)orzo__get_store_item_unchecked(store, value);
  if (!item) return false;
  *item = record;
  // The cast writes straight into the start of the record, so any type passed here must begin with
  // the fields of orzo_stored_object_header.
  auto *header = (orzo_stored_object_header *)record;
  header->handle_value = value;
  header->store = store;
  // Marked alive last, when the slot's pointer and the record's header are both in place.
  orzo__mark_store_item_alive(store, orzo_HandleIndex(value));
  return true;
}

// Slot 34.
orzo_image_view *orzo__vk_create_image_view(orzo_device *device, orzo_image *image, uint32_t view_type,
                                            uint32_t level_count, uint32_t base_level, uint32_t base_layer,
                                            uint32_t layer_count, orzo_linear_arena *arena) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !image || !image->backend || !image->backend->image) return nullptr;
  // The arena decides the lifetime: an arena view is never registered in the store and goes with
  // its arena, while the other kind is registered below and gets a handle.
  auto *record = (orzo_image_view *)record_memory(device, arena, sizeof(orzo_image_view));
  if (!record) {
    orzo__log(device, "Unable to allocate an image view record.\n");
    return nullptr;
  }
  record->view = make_view(device, image, view_type, level_count, base_level, base_layer, layer_count);
  if (!record->view) {
    if (!arena) orzo_tlsf_free(orzo__device_allocator(device), record);
    return nullptr;
  }
  orzo_SetStructType(record, ORZO_STRUCT_TYPE_IMAGE_VIEW);
  record->device = device;
  record->view_type = view_type;
  record->base_level = base_level;
  record->level_count = level_count;
  record->base_layer = base_layer;
  record->layer_count = layer_count;
  // The record is complete before it enters the store. If the store refuses it, the Vulkan view
  // goes first and the record after it, because the handle is read from the record.
  if (!arena && !store_record(&device->stores[ORZO_STORE_IMAGE_VIEWS], record)) {
    vkDestroyImageView(backend->device, record->view, &backend->callbacks);
    orzo_tlsf_free(orzo__device_allocator(device), record);
    orzo__log(device, "Unable to keep an image view in the view store.\n");
    return nullptr;
  }
  return record;
}

// Slot 91.
void orzo__vk_destroy_mip_views(orzo_image_view_array *views) {
  // Destroys the views only; the record and its entries stay, and the creation code below frees
  // them itself. Nulled handles make a repeated call harmless.
  if (!views || !views->device) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(views->device);
  for (uint32_t i = 0; i < views->count; ++i) {
    if (backend && backend->device && views->entries[i].view)
      vkDestroyImageView(backend->device, views->entries[i].view, &backend->callbacks);
    views->entries[i].view = VK_NULL_HANDLE;
  }
}

// Slot 35.
orzo_image_view_array *orzo__vk_create_mip_views(orzo_device *device, orzo_image *image, uint32_t view_type,
                                                 uint32_t base_layer, uint32_t layer_count, orzo_linear_arena *arena) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !image || !image->backend || !image->backend->image) return nullptr;
  uint32_t levels = image->info.mip_levels;
  // Header and entries share one block. An image with 10 mips takes one header plus 10 entries,
  // and freeing the record frees the entries too.
  size_t size = sizeof(orzo_image_view_array) + sizeof(orzo_image_view_array_entry) * levels;
  auto *record = (orzo_image_view_array *)record_memory(device, arena, size);
  if (!record) return nullptr;
  record->device = device;
  record->entries = (orzo_image_view_array_entry *)(record + 1);
  for (uint32_t i = 0; i < levels; ++i) {
    // Entry i covers mip i alone, with a level count of 1, across the requested layers.
    VkImageView view = make_view(device, image, view_type, 1, i, base_layer, layer_count);
    if (!view) {
      orzo__vk_destroy_mip_views(record);
      if (!arena) orzo_tlsf_free(orzo__device_allocator(device), record);
      return nullptr;
    }
    record->entries[i] = {image, view};
    // The count rises only after a view is stored, so it always tells how many entries hold one.
    // If mip 3 fails, count is 3 and the clean-up destroys views 0 to 2.
    record->count = i + 1;
  }
  orzo_SetStructType(record, ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY);
  if (!arena && !store_record(&device->stores[ORZO_STORE_IMAGE_VIEW_ARRAYS], record)) {
    orzo__vk_destroy_mip_views(record);
    orzo_tlsf_free(orzo__device_allocator(device), record);
    return nullptr;
  }
  return record;
}

// Slot 89.
void orzo__vk_destroy_image(orzo_image *image) {
  if (!image || !image->device) return;
  orzo_device *device = image->device;
  destroy_vk_image(device, image);
  if (image->info.flags & ORZO_IMAGE_NOT_OWNED) return;
  // Dedicated memory is freed after the VkImage that was bound to it. The holder stays in
  // image->memory with its record pointer nulled; a pooled range is not released here.
  if ((image->info.flags & ORZO_IMAGE_DEDICATED) && image->memory) {
    auto *owned = (orzo_dedicated_image_memory *)image->memory;
    orzo__vk_free_image_memory(device, owned->memory);
    owned->memory = nullptr;
  }
  // The record goes last because destroy_vk_image reads the handle from it.
  orzo_tlsf_free(orzo__device_allocator(device), image->backend);
  image->backend = nullptr;
}

// Slot 90.
void orzo__vk_destroy_image_view(orzo_image_view *view) {
  // Only the Vulkan view goes away; the record and its store slot are left to the caller.
  if (!view || !view->device) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(view->device);
  if (backend && backend->device && view->view) vkDestroyImageView(backend->device, view->view, &backend->callbacks);
  view->view = VK_NULL_HANDLE;
}

// Slot 38.
int orzo__vk_create_sampler(orzo_sampler *sampler) {
  orzo_device *device = sampler ? sampler->device : nullptr;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !sampler->backend) return 0;
  const orzo_sampler_info &s = sampler->info;
  VkSamplerCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  create.magFilter = VkFilter(s.mag_filter);
  create.minFilter = VkFilter(s.min_filter);
  create.mipmapMode = VkSamplerMipmapMode(s.mipmap_mode);
  create.addressModeU = VkSamplerAddressMode(s.address_mode_u);
  create.addressModeV = VkSamplerAddressMode(s.address_mode_v);
  create.addressModeW = VkSamplerAddressMode(s.address_mode_w);
  create.mipLodBias = s.mip_lod_bias;
  // Anisotropy only where the device enabled it.
  create.anisotropyEnable = s.anisotropy_enable && (device->enabled_capabilities & 0x20) ? VK_TRUE : VK_FALSE;
  // Vulkan ignores this value while anisotropy is disabled, so it can be passed on in either case.
  create.maxAnisotropy = s.max_anisotropy;
  create.compareEnable = s.compare_enable ? VK_TRUE : VK_FALSE;
  create.compareOp = VkCompareOp(s.compare_op);
  // The lower limit is fixed, so only max_lod narrows the mip range. With unnormalized coordinates
  // off, shaders address the texture from 0 to 1.
  create.minLod = 0.0f;
  create.maxLod = s.max_lod;
  create.borderColor = VkBorderColor(s.border_color);
  create.unnormalizedCoordinates = VK_FALSE;
  orzo__set_device_allocation_tag(device, ORZO_TAG_SAMPLER);
  VkSampler vk = VK_NULL_HANDLE;
  VkResult result = keep(backend, vkCreateSampler(backend->device, &create, &backend->callbacks, &vk));
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return 0;
  }
  // Kept as a plain 64-bit number; orzo__vk_destroy_sampler casts it back and takes 0 to mean that
  // no sampler was made.
  sampler->backend->handle = (uint64_t)vk;
  return 1;
}

// Slot 103.
void orzo__vk_destroy_sampler(orzo_sampler *sampler) {
  if (!sampler || !sampler->device || !sampler->backend) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(sampler->device);
  if (backend && backend->device && sampler->backend->handle)
    vkDestroySampler(backend->device, (VkSampler)sampler->backend->handle, &backend->callbacks);
  // The record is returned even when there is no Vulkan sampler or device, and the nulled pointer
  // makes a second call return early.
  orzo_tlsf_free(orzo__device_allocator(sampler->device), sampler->backend);
  sampler->backend = nullptr;
}

// Slot 113.
int orzo__vk_name_image(orzo_device *device, orzo_image *image, const char *name) {
  if (!image || !image->backend || !image->backend->image) return 0;
  // Naming is optional: without a function in the slot the answer is 0 and the image works as
  // before.
  auto set_name = orzo__device_op<orzo_vk_set_object_name_fn>(device, ORZO_SLOT_SET_OBJECT_NAME);
  return set_name ? set_name(device, VK_OBJECT_TYPE_IMAGE, (uint64_t)image->backend->image, name) : 0;
}

// Slot 80: the zeroed backend record of a new image, from the device's
// allocator.
orzo_vk_image_record *orzo__vk_new_image_view_record(orzo_device *device) {
  // Image creation refuses an image without this record, so it has to be made first. The zeroing
  // gives it a null VkImage, which destroy_vk_image reads as nothing to destroy.
  if (!device) return nullptr;
  void *record = orzo__allocate_with_growth(orzo__device_allocator(device), sizeof(orzo_vk_image_record));
  if (record) std::memset(record, 0, sizeof(orzo_vk_image_record));
  return static_cast<orzo_vk_image_record *>(record);
}

}  // namespace

// The functions above are local to this file, so these slots are how other code reaches them. A
// new operation needs its entry here as well.
void orzo__vk_fill_image_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_NEW_IMAGE_VIEW_RECORD, &orzo__vk_new_image_view_record);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_IMAGE_WITH_MEMORY, &orzo__vk_create_image_with_memory);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_TRANSIENT_IMAGE, &orzo__vk_create_transient_image);
  orzo__set_slot(platform, ORZO_SLOT_BIND_IMAGE_MEMORY, &orzo__vk_bind_image_memory);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_IMAGE_VIEW, &orzo__vk_create_image_view);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_MIP_VIEWS, &orzo__vk_create_mip_views);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_SAMPLER, &orzo__vk_create_sampler);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_IMAGE, &orzo__vk_destroy_image);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_IMAGE_VIEW, &orzo__vk_destroy_image_view);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_MIP_VIEWS, &orzo__vk_destroy_mip_views);
  orzo__set_slot(platform, ORZO_SLOT_FREE_DEDICATED_MEMORY, &orzo__vk_free_image_memory);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_SAMPLER, &orzo__vk_destroy_sampler);
  orzo__set_slot(platform, ORZO_SLOT_NAME_IMAGE, &orzo__vk_name_image);
}
