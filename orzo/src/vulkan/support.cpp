// Backend support: tagged allocation callbacks, backend records, layout
// masks, format support, depth formats and the instance and device set-up
// helpers.
#include <cstdio>
#include <cstring>

#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

// ---------------------------------------------------------------------------
// Allocation tags

void orzo__set_allocation_tag(uint32_t *current_id, uint32_t *current_tag, uint32_t *next_id, uint32_t tag) {
  // An id whose low 16 bits are 0x4E57 is never handed out. With *next_id at 0x14E57, the id given
  // is 0x14E58 and the counter moves on to 0x14E59. Otherwise ids are consecutive.
  uint32_t id = *next_id;
  if ((id & 0xFFFFu) == 0x4E57u) ++id;
  *current_id = id;
  *next_id = id + 1;
  *current_tag = tag;
}

// ---------------------------------------------------------------------------
// Tagged allocation callbacks
//
// A block handed to Vulkan is the user area of an allocator block with the
// 8-byte header {id, tag} in front. For alignments up to 8 the header is the
// first 8 bytes of the user area and Vulkan's address follows it. For larger
// alignments the address is user + A (A = max(alignment, 32)): the user area
// then begins with the header too (so memory reports find the tag at the
// block's start), the word at address - 16 holds A, and the header is
// repeated at address - 8. The two cases are told apart by the word at
// address - 16: in the first it is the block header's allocator pointer.
//
// A request of 0 bytes gets a block like any other (the header and the
// allocator's smallest user area): drivers ask for zero-length copies (an
// empty attachment array, say) and take null for lack of memory.

namespace {

// The fixed distance of 16 in locate and place assumes that this is 8: with a small alignment,
// address - 16 must fall on the last word in front of the user area.
constexpr size_t kHeader = sizeof(orzo_vk_allocation_header);

// What locate recovers from a Vulkan address. The user pointer is the one to give back to the
// allocator, never the Vulkan address itself.
struct placed {
  void *user;  // allocator user pointer
  size_t offset;  // from user to the address given to Vulkan
};

// Undoes place. With user = 0x1000 and offset 8, memory is 0x1008 and the word at 0xFF8 lies in
// the block header, so it equals the allocator. With offset 32, memory is 0x1020 and the word at
// 0x1010 holds 32, which leads back to 0x1000. The allocator passed in must be the one that made
// the block; with another, its pointer would be taken for an offset.
placed locate(orzo_tlsf_allocator *allocator, void *memory) {
  uint64_t word;
  std::memcpy(&word, (char *)memory - 16, sizeof word);
  if (word == uint64_t(uintptr_t(allocator))) return {(char *)memory - kHeader, kHeader};
  return {(char *)memory - word, size_t(word)};
}

// Stamps the header and returns the address for Vulkan. The block must have at least offset bytes
// in front of the payload. For offset 32, bytes 0-7 hold the header, 16-23 the offset and 24-31
// the header again.
void *place(void *user, size_t offset, uint32_t id, uint32_t tag) {
  orzo_vk_allocation_header header{id, tag};
  std::memcpy(user, &header, sizeof header);
  char *memory = (char *)user + offset;
  // Skipped for the small offset, where address - 16 is outside the user area and writing there
  // would overwrite the allocator's own block header.
  if (offset != kHeader) {
    uint64_t word = offset;
    std::memcpy(memory - 16, &word, sizeof word);
    std::memcpy(memory - kHeader, &header, sizeof header);
  }
  return memory;
}

// The minimum of 32 keeps the three words in front of the payload apart: with an offset of 16 the
// offset word would land on the first header. Alignments 0 to 8 give 8, 16 gives 32 and 64 gives
// 64.
inline size_t aligned_offset(size_t alignment) { return alignment <= 8 ? kHeader : (alignment < 32 ? 32 : alignment); }

}  // namespace

// Takes id and tag by pointer and reads them only once the block exists, so the block carries
// whatever values are current at the time of the call.
void *orzo__vk_tagged_allocate(orzo_tlsf_allocator *allocator, const uint32_t *id, const uint32_t *tag, size_t size,
                               size_t alignment) {
  // Clearing the lowest set bit leaves zero only for a power of two, or for 0, which passes and is
  // treated as a small alignment.
  if (!allocator || (alignment & (alignment - 1)) != 0) return nullptr;
  size_t offset = aligned_offset(alignment);
  // Without this check size + offset could wrap round to a small number and yield a block shorter
  // than the caller was promised.
  if (size > SIZE_MAX - offset) return nullptr;
  // The offset doubles as the alignment of the block. As user is a multiple of it, user + offset
  // is one too, and so meets the requested alignment.
  void *user = offset == kHeader ? orzo__allocate_with_growth(allocator, size + offset)
                                 : orzo__allocate_aligned_with_growth(allocator, size + offset, offset);
  if (!user) return nullptr;
  return place(user, offset, *id, *tag);
}

void orzo__vk_tagged_free(orzo_tlsf_allocator *allocator, void *memory) {
  // Vulkan may pass null to a free callback, so null has to be accepted here.
  if (!allocator || !memory) return;
  orzo_tlsf_free(allocator, locate(allocator, memory).user);
}

// Follows the contract of Vulkan's reallocation callback: a null original allocates, size 0 frees,
// and a failed request returns null.
void *orzo__vk_tagged_reallocate(orzo_tlsf_allocator *allocator, const uint32_t *id, const uint32_t *tag,
                                 void *original, size_t size, size_t alignment) {
  if (!original) return orzo__vk_tagged_allocate(allocator, id, tag, size, alignment);
  // Unlike the allocation path, where 0 bytes still yields a block, null here means that the
  // original is gone and is not a sign of failure.
  if (size == 0) {
    orzo__vk_tagged_free(allocator, original);
    return nullptr;
  }
  if (!allocator || (alignment & (alignment - 1)) != 0) return nullptr;
  placed old = locate(allocator, original);
  size_t offset = aligned_offset(alignment);
  if (size > SIZE_MAX - offset) return nullptr;
  // Both the old and the new layout have the payload 8 bytes into the user area, so the allocator
  // can resize the block as a whole and the payload keeps its place in it.
  if (offset == kHeader && old.offset == kHeader) {
    void *user = orzo__reallocate_with_growth(allocator, old.user, size + kHeader);
    // Stamping again gives the block the current id and tag in place of those it was allocated
    // with. The payload behind the header is not touched.
    return user ? place(user, kHeader, *id, *tag) : nullptr;
  }
  // Aligned blocks move: a new block, the contents copied, the old freed.
  size_t old_size = size_t(orzo_tlsf_local_size(orzo_tlsf_block_of(old.user))) - old.offset;
  // The new block is obtained before the old one is released. If this fails, the original is still
  // valid, as Vulkan requires when a reallocation returns null.
  void *memory = orzo__vk_tagged_allocate(allocator, id, tag, size, alignment);
  if (!memory) return nullptr;
  // The requested size is not recorded, so old_size is the room behind the offset. With a user
  // area of 96 and an offset of 32 it is 64: growing to 200 copies 64 bytes, shrinking to 40
  // copies 40.
  std::memcpy(memory, original, old_size < size ? old_size : size);
  orzo_tlsf_free(allocator, old.user);
  return memory;
}

// The user pointer is the device itself, as set in orzo__vk_new_device_backend. Id and tag are
// read from the device on each call, so they must be set before the Vulkan call that allocates.
// The allocation scope is ignored.
void *VKAPI_CALL orzo__vk_device_allocate(void *user, size_t size, size_t alignment, VkSystemAllocationScope) {
  orzo_device *device = (orzo_device *)user;
  return orzo__vk_tagged_allocate(orzo__device_allocator(device), &device->current_allocation_id, &device->current_tag,
                                  size, alignment);
}

void *VKAPI_CALL orzo__vk_device_reallocate(void *user, void *original, size_t size, size_t alignment,
                                            VkSystemAllocationScope) {
  orzo_device *device = (orzo_device *)user;
  return orzo__vk_tagged_reallocate(orzo__device_allocator(device), &device->current_allocation_id,
                                    &device->current_tag, original, size, alignment);
}

void VKAPI_CALL orzo__vk_device_free(void *user, void *memory) {
  orzo__vk_tagged_free(orzo__device_allocator((orzo_device *)user), memory);
}

// Here the user pointer is the context's backend record, not the context. It carries its own
// allocator, id and tag, so tagging a context does not disturb the device's current tag.
void *VKAPI_CALL orzo__vk_context_allocate(void *user, size_t size, size_t alignment, VkSystemAllocationScope) {
  orzo_vk_context_backend *backend = (orzo_vk_context_backend *)user;
  return orzo__vk_tagged_allocate(backend->allocator, &backend->current_allocation_id, &backend->current_tag, size,
                                  alignment);
}

void *VKAPI_CALL orzo__vk_context_reallocate(void *user, void *original, size_t size, size_t alignment,
                                             VkSystemAllocationScope) {
  orzo_vk_context_backend *backend = (orzo_vk_context_backend *)user;
  return orzo__vk_tagged_reallocate(backend->allocator, &backend->current_allocation_id, &backend->current_tag,
                                    original, size, alignment);
}

void VKAPI_CALL orzo__vk_context_free(void *user, void *memory) {
  orzo__vk_tagged_free(((orzo_vk_context_backend *)user)->allocator, memory);
}

// ---------------------------------------------------------------------------
// Backend records

namespace {

// Callers count on the cleared memory: fields they don't set read as null handles, zero counts and
// VK_IMAGE_LAYOUT_UNDEFINED, which is 0. Returns null if the allocation fails.
void *zeroed(orzo_tlsf_allocator *allocator, size_t size) {
  void *p = orzo__allocate_aligned_with_growth(allocator, size, 16);
  if (p) std::memset(p, 0, size);
  return p;
}

// Works for devices and contexts alike, since the allocator is found through the memory owner.
// Gives null if there is none.
orzo_tlsf_allocator *owner_allocator(void *owner) {
  orzo_memory_owner *memory = orzo__memory_owner(owner);
  return memory ? memory->allocator : nullptr;
}

// An arena takes precedence over the device; with neither, the result is null. A record from the
// arena lives only as long as the arena's memory, while one from the device is a block of its own.
orzo_vk_image_record *orzo__vk_new_image_record(orzo_device *device, orzo_linear_arena *arena,
                                                const orzo_vk_image_record *source) {
  orzo_vk_image_record *record = nullptr;
  if (arena) {
    record = (orzo_vk_image_record *)orzo__linear_allocate(arena, sizeof *record);
    if (record) std::memset(record, 0, sizeof *record);
  } else if (device) {
    record = (orzo_vk_image_record *)zeroed(orzo__device_allocator(device), sizeof *record);
  }
  // Only the image handle and format are taken over. The layout stays at VK_IMAGE_LAYOUT_UNDEFINED
  // whatever the source's layout is, and the other fields stay zero.
  if (record && source) {
    record->image = source->image;
    record->format = source->format;
  }
  return record;
}

orzo_vk_handle_record *new_handle_record(void *owner) {
  orzo_vk_handle_record *record = (orzo_vk_handle_record *)zeroed(owner_allocator(owner), sizeof *record);
  // The owner is kept as a plain pointer, through which the device or context can be found again
  // from the record.
  if (record) record->owner = owner;
  return record;
}

// Slots 73, 75 and 86: a handle record of the device; slots 79 and 87: of a
// context.
orzo_vk_handle_record *orzo__vk_new_device_handle_record(void *device) { return new_handle_record(device); }
orzo_vk_handle_record *orzo__vk_new_context_handle_record(void *context) { return new_handle_record(context); }

// Builds the record with just the allocation callbacks filled in. The physical device is still
// null at this point, and the format queries below return 0 until it is set.
orzo_vk_device_backend *orzo__vk_new_device_backend(orzo_device *device) {
  if (!device) return nullptr;
  orzo_vk_device_backend *backend =
      (orzo_vk_device_backend *)zeroed(orzo__device_allocator(device), sizeof(orzo_vk_device_backend));
  if (!backend) return nullptr;
  // Must be the device, because the three device callbacks cast their user pointer to orzo_device.
  backend->callbacks.pUserData = device;
  backend->callbacks.pfnAllocation = orzo__vk_device_allocate;
  backend->callbacks.pfnReallocation = orzo__vk_device_reallocate;
  backend->callbacks.pfnFree = orzo__vk_device_free;
  return backend;
}

// Needs an owner with an allocator, and otherwise returns null before anything is allocated.
orzo_vk_context_backend *orzo__vk_new_context_backend(void *context) {
  orzo_tlsf_allocator *allocator = owner_allocator(context);
  if (!allocator) return nullptr;
  orzo_vk_context_backend *backend = (orzo_vk_context_backend *)zeroed(allocator, sizeof(orzo_vk_context_backend));
  if (!backend) return nullptr;
  // The callbacks point back into this very record, so it must stay at its address and outlive
  // every Vulkan object created with them.
  backend->callbacks.pUserData = backend;
  backend->callbacks.pfnAllocation = orzo__vk_context_allocate;
  backend->callbacks.pfnReallocation = orzo__vk_context_reallocate;
  backend->callbacks.pfnFree = orzo__vk_context_free;
  backend->context = context;
  // The context callbacks take their allocator from this field, so it has to be set before the
  // callbacks are given to Vulkan.
  backend->allocator = allocator;
  return backend;
}

// ---------------------------------------------------------------------------
// Layouts and formats

uint32_t orzo__vk_image_layout(const orzo_vk_image_record *image) {
  // A missing image counts as undefined, which also makes orzo__vk_is_image_readable return 0 for
  // null.
  return image ? image->layout : uint32_t(VK_IMAGE_LAYOUT_UNDEFINED);
}

// Accepts the general layout and the read-only ones. The two mixed depth and stencil layouts count
// as readable although just one of the two aspects is read-only in them. Attachment, transfer and
// present layouts give 0.
int orzo__vk_is_image_readable(const orzo_vk_image_record *image) {
  switch (orzo__vk_image_layout(image)) {
    case VK_IMAGE_LAYOUT_GENERAL:
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL: return 1;
    default: return 0;
  }
}

// The request is a bit set: 2 selects linear tiling, and 0x8 to 0x100 each name a use the format
// must allow. Returns 1 only if every named use is supported; a request that names none passes
// once the compression checks do.
int orzo__vk_is_format_supported(orzo_device *device, uint32_t format, uint32_t request) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->physical_device) return 0;
  uint32_t optional = device->optional_capabilities;
  // Compressed formats are refused unless the matching capability bit is set on the device,
  // whatever the driver reports. The range tests rely on the formats of each family having
  // consecutive enum values.
  if (format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK && !(optional & 0x2000)) return 0;
  if (format >= VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK && format <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK && !(optional & 0x8000))
    return 0;
  if (format >= VK_FORMAT_ASTC_4x4_UNORM_BLOCK && format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK && !(optional & 0x4000))
    return 0;
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(backend->physical_device, VkFormat(format), &properties);
  VkFormatFeatureFlags features = (request & 2) ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
  VkFormatFeatureFlags needed = 0;
  if (request & 0x8) needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  if (request & 0x10) needed |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  if (request & 0x20) needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
  if (request & 0x40) needed |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (request & 0x80) needed |= VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
  // All the needed bits must be present, not just one. A request of 0x28 asks for sampling and
  // colour attachment, so a format that can only be sampled fails.
  if ((features & needed) != needed) return 0;
  if (request & 0x100) return (features & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) ? 1 : 0;
  return 1;
}

// Takes the first candidate usable as a depth attachment with optimal tiling, so the order of the
// list is the order of preference. A device offering only D24_UNORM_S8_UINT and D16_UNORM gets the
// former. The choice is also stored in the device.
uint32_t orzo__vk_choose_depth_format(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->physical_device) return 0;
  static const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT,
                                        VK_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM_S8_UINT};
  // Cleared first so that an earlier choice can't survive a search that finds nothing; 0 is
  // VK_FORMAT_UNDEFINED. The return above for a missing backend leaves the stored value alone.
  device->depth_format = 0;
  for (VkFormat format : candidates) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(backend->physical_device, format, &properties);
    if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
      device->depth_format = uint32_t(format);
      break;
    }
  }
  return device->depth_format;
}

// Without a backend the answer is 1, meaning no multisampling. Otherwise it is the stored field,
// so it is meaningful only after device set-up has filled it.
uint32_t orzo__vk_max_sample_count(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  return backend ? uint32_t(backend->max_sample_count) : 1;
}

}  // namespace

// Gives the accesses to name in a barrier for an image in this layout. Undefined needs none, as
// its contents may be discarded. A read-only depth image can be depth-tested and sampled at once,
// hence both read bits. Layouts not listed get the broad memory read and write bits.
VkAccessFlags orzo__layout_access_mask(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED: return 0;
    case VK_IMAGE_LAYOUT_GENERAL: return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
      return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return VK_ACCESS_MEMORY_READ_BIT;
    default: return VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  }
}

// The companion of orzo__layout_access_mask for the stages of a barrier. The queue flags matter
// because a barrier may only name stages that its queue family supports; where a layout has no use
// on the queue, the result is bottom of pipe.
VkPipelineStageFlags orzo__layout_stage_mask(VkImageLayout layout, uint32_t queue_flags) {
  bool graphics = queue_flags & VK_QUEUE_GRAPHICS_BIT;
  bool compute = queue_flags & VK_QUEUE_COMPUTE_BIT;
  switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED: return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_GENERAL:
      return graphics || compute ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
      return graphics ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      // Depth can be tested and written before or after the fragment shader, so both test stages
      // have to be covered.
      return graphics ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                      : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      if (graphics)
        return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
      // A compute queue without graphics must not name the vertex or fragment stage, so only the
      // compute shader stage is left.
      return compute ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
    // Needs no look at the flags: graphics and compute queues support transfers implicitly.
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_PIPELINE_STAGE_TRANSFER_BIT;
    default: return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
  }
}

// ---------------------------------------------------------------------------
// Instance and device set-up helpers

void orzo__add_instance_layer(orzo_device *device, const char *name) {
  if (!device || !name) return;
  orzo__vector_append(orzo__device_allocator(device), device->instance_layers, name);
}

// Asks for the count, then for the list. Any failure, including lack of memory for the list, is
// reported as the layer not being available.
int orzo__validation_layer_available(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS || count == 0) return 0;
  VkLayerProperties *layers =
      (VkLayerProperties *)orzo__vector_set_capacity(allocator, nullptr, sizeof(VkLayerProperties), count);
  if (!layers) return 0;
  int found = 0;
  VkResult result = vkEnumerateInstanceLayerProperties(&count, layers);
  // A layer may be added between the two calls, which gives VK_INCOMPLETE. The call updates count
  // to the entries written, so those can still be searched.
  if (result == VK_SUCCESS || result == VK_INCOMPLETE) {
    for (uint32_t i = 0; i < count && !found; ++i)
      found = std::strcmp(layers[i].layerName, "VK_LAYER_KHRONOS_validation") == 0;
  }
  orzo__vector_free(allocator, layers);
  return found;
}

int orzo__device_supports_anisotropy(orzo_device *device, VkPhysicalDevice physical_device) {
  // The extension check comes first, and a device that fails it is turned down without the message
  // below, which is about anisotropy alone.
  if (!orzo__vk_check_device_extensions(device, physical_device, 0)) return 0;
  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(physical_device, &features);
  if (features.samplerAnisotropy) return 1;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physical_device, &properties);
  orzo__log(device, "Device rejected: %s does not support sampler anisotropy.\n", properties.deviceName);
  return 0;
}

// Drivers pack their version number differently by vendor, so the vendor id selects how it is
// split. The text is cut to fit 64 bytes, terminator included.
void orzo__vk_driver_version_text(uint32_t vendor_id, uint32_t v, char text[64]) {
  // 535 << 22 | 129 << 14 prints as "NVIDIA 535.129", and the low 14 bits are dropped. In the
  // Intel form 101 << 14 | 2115 prints as "Intel 101.2115". Others use Vulkan's own packing, where
  // 0x00402003 prints as "1.2.3".
  if (vendor_id == 0x10DE)
    std::snprintf(text, 64, "NVIDIA %u.%02u", v >> 22, (v >> 14) & 0xFFu);
  else if (vendor_id == 0x8086)
    std::snprintf(text, 64, "Intel %u.%u", v >> 14, v & 0x3FFFu);
  else
    std::snprintf(text, 64, "%u.%u.%u", (v >> 22) & 0x7Fu, (v >> 12) & 0x3FFu, v & 0xFFFu);
}

void orzo__log_driver_version(orzo_device *device, VkPhysicalDevice physical_device) {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(physical_device, &p);
  char driver[64];
  orzo__vk_driver_version_text(p.vendorID, p.driverVersion, driver);
  // The API version always has Vulkan's packing, whoever the vendor is. The 7-bit mask on the
  // major number leaves out the variant in the top three bits.
  uint32_t v = p.apiVersion;
  orzo__log(device, "\t%s (Vulkan %u.%u.%u, driver %s)\n", p.deviceName, (v >> 22) & 0x7Fu, (v >> 12) & 0x3FFu,
            v & 0xFFFu, driver);
}

// ---------------------------------------------------------------------------
// Table entries of this file

void orzo__vk_fill_support_slots(orzo_platform *platform) {
  // Most of these functions are in an unnamed namespace, so code in other source files reaches
  // them through the table. A function added there for outside use needs an entry here.
  orzo__set_slot(platform, ORZO_SLOT_NEW_IMAGE_RECORD, &orzo__vk_new_image_record);
  orzo__set_slot(platform, ORZO_SLOT_IS_FORMAT_SUPPORTED, &orzo__vk_is_format_supported);
  orzo__set_slot(platform, ORZO_SLOT_IMAGE_LAYOUT, &orzo__vk_image_layout);
  orzo__set_slot(platform, ORZO_SLOT_IS_IMAGE_READABLE, &orzo__vk_is_image_readable);
  orzo__set_slot(platform, ORZO_SLOT_CHOOSE_DEPTH_FORMAT, &orzo__vk_choose_depth_format);
  orzo__set_slot(platform, ORZO_SLOT_MAX_SAMPLE_COUNT, &orzo__vk_max_sample_count);
  // The three device slots share one function, as do the two context slots, so a change to either
  // function affects all of its slots.
  orzo__set_slot(platform, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_73, &orzo__vk_new_device_handle_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_75, &orzo__vk_new_device_handle_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_86, &orzo__vk_new_device_handle_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_CONTEXT_HANDLE_RECORD_79, &orzo__vk_new_context_handle_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_CONTEXT_HANDLE_RECORD_87, &orzo__vk_new_context_handle_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_DEVICE_BACKEND, &orzo__vk_new_device_backend);
  orzo__set_slot(platform, ORZO_SLOT_NEW_CONTEXT_BACKEND, &orzo__vk_new_context_backend);
}
