// Orzo image internals: the image, view and sampler records, the backend
// slots of images, views and samplers, layout kinds and the helpers shared by
// images, samplers, atlases, the default images and the debug font.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "orzo/bindless.h"
#include "orzo/images.h"
#include "orzo/objects.h"

struct orzo_device;
struct orzo_buffer;
struct orzo_platform;
struct orzo_linear_arena;
struct orzo_command_list;
struct orzo_queue_slot;
struct orzo_vk_image_record;
struct orzo_vk_memory_record;

// ---------------------------------------------------------------------------
// Records

// A view over levels and layers of an image (struct type 0x2B). Views made
// without an arena are records of the device allocator kept in the device's
// image-view store (the item is a pointer to the record).
struct orzo_image_view {
  uint32_t struct_type;
  uint64_t handle_value;  // 0 for views from an arena (not stored)
  orzo_resource_store *store;  // null for views from an arena
  orzo_device *device;
  VkImageView view;
  uint32_t view_type;  // VkImageViewType
  uint32_t base_level;
  uint32_t level_count;
  uint32_t base_layer;
  uint32_t layer_count;
};

// One view per mip level (struct type 0x01), in the device's view-array store
// unless it came from an arena.
struct orzo_image_view_array_entry {
  orzo_image *image;
  VkImageView view;
};
struct orzo_image_view_array {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
  orzo_device *device;
  uint32_t count;
  orzo_image_view_array_entry *entries;  // count entries, in the same block as the record
};

// Memory of its own of an image (flag 0x40000).
struct orzo_dedicated_image_memory {
  orzo_device *device;
  orzo_vk_memory_record *memory;  // the VkDeviceMemory and its type
  uint64_t size;
  uint64_t spare;
};
static_assert(sizeof(orzo_dedicated_image_memory) == 32);

// An image (struct type 0x02), the item of the device's image store.
struct orzo_image {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
  orzo_vk_image_record *backend;  // VkImage, current layout, aspects, format, extent
  void *memory;  // orzo_buffer (pooled) or orzo_dedicated_image_memory (flag 0x40000)
  int32_t bindless_indexes[ORZO_BINDLESS_BINDING_COUNT];
  orzo_image_info info;  // with the computed aspect, levels and layers
  uint32_t layout;  // VkImageLayout, as the library last recorded it
  orzo_image_view *default_view;
  orzo_device *device;
  uint32_t queued;  // in a deferred-release list
};

// A sampler (struct type 0x05), the item of the device's sampler store.
struct orzo_sampler {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
  struct orzo_vk_handle_record *backend;  // the VkSampler in its first word
  orzo_sampler_info info;
  int32_t bindless_index;  // binding 0, -1 when none
  orzo_device *device;
  uint32_t queued;  // in a deferred-release list
};

inline constexpr uint32_t ORZO_IMAGE_RECORD_SIZE = sizeof(orzo_image);
inline constexpr uint32_t ORZO_SAMPLER_RECORD_SIZE = sizeof(orzo_sampler);

// What the device keeps of the image area (device->images).
struct orzo_image_state {
  orzo_handle default_image;
  orzo_handle default_cube_image;
  orzo_image_view *default_cube_array_view;  // null without cube-map arrays
  // Shared samplers by description: sorted XXH64 keys -> handles.
  struct orzo_sampler_cache_entry *cached_samplers;  // orzo_vector
};
struct orzo_sampler_cache_entry {
  uint64_t key;
  orzo_handle sampler;
};

// The Vulkan layout of a layout kind for a format (undefined for unknown kinds).
VkImageLayout orzo__layout_of_kind(uint32_t kind, uint32_t format);

// ---------------------------------------------------------------------------
// Backend slots

enum : uint32_t {
  ORZO_SLOT_CREATE_IMAGE_WITH_MEMORY = 29,
  ORZO_SLOT_CREATE_TRANSIENT_IMAGE = 30,
  ORZO_SLOT_BIND_IMAGE_MEMORY = 31,
  ORZO_SLOT_CREATE_IMAGE_VIEW = 34,
  ORZO_SLOT_CREATE_MIP_VIEWS = 35,
  ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE_REGIONS = 36,
  ORZO_SLOT_TRANSITION_IMAGE = 37,
  ORZO_SLOT_CREATE_SAMPLER = 38,
  ORZO_SLOT_CMD_COPY_BUFFER_TO_IMAGE = 41,
  ORZO_SLOT_CMD_GENERATE_MIPMAPS = 42,
  ORZO_SLOT_NEW_IMAGE_VIEW_RECORD = 80,
  ORZO_SLOT_DESTROY_IMAGE = 89,
  ORZO_SLOT_DESTROY_IMAGE_VIEW = 90,
  ORZO_SLOT_DESTROY_MIP_VIEWS = 91,
  ORZO_SLOT_FREE_DEDICATED_MEMORY = 94,
  ORZO_SLOT_DESTROY_SAMPLER = 103,
  ORZO_SLOT_NAME_IMAGE = 113,
  ORZO_SLOT_BLIT_IMAGE_MIP = 123,
  ORZO_SLOT_CMD_COPY_IMAGE_MIP = 124,
  ORZO_SLOT_CMD_INSERT_COMPUTE_IMAGE_BARRIER = 125,
  ORZO_SLOT_CLEAR_IMAGE = 137,
};

// Slot 80: the zeroed backend record of a new image (device allocator).
typedef orzo_vk_image_record *(*orzo_vk_new_image_view_record_fn)(orzo_device *);

// Allocation tags.
inline constexpr uint32_t ORZO_TAG_IMAGE = 0x15024E57u;  // "Image", device
inline constexpr uint32_t ORZO_TAG_IMAGE_VIEW = 0x16024E57u;  // "Image View", device
inline constexpr uint32_t ORZO_TAG_SAMPLER = 0x14024E57u;  // "Sampler", device

// Memory needs of a transient image (slot 30).
struct orzo_transient_image_needs {
  uint64_t size;  // rounded up to the alignment
  uint64_t alignment;
  uint32_t memory_type;  // the first suitable memory type index + 2
};

typedef int (*orzo_vk_create_image_with_memory_fn)(orzo_device *, orzo_image *, uint32_t layers, uint32_t samples,
                                                   uint32_t flags);
typedef int (*orzo_vk_create_transient_image_fn)(orzo_device *, orzo_image *, uint32_t layers, uint32_t samples,
                                                 uint32_t flags, orzo_transient_image_needs *out);
typedef int (*orzo_vk_bind_image_memory_fn)(orzo_device *, orzo_image *, VkDeviceMemory memory, uint64_t offset);
typedef orzo_image_view *(*orzo_vk_create_image_view_fn)(orzo_device *, orzo_image *, uint32_t view_type,
                                                         uint32_t level_count, uint32_t base_level, uint32_t base_layer,
                                                         uint32_t layer_count, orzo_linear_arena *arena);
typedef orzo_image_view_array *(*orzo_vk_create_mip_views_fn)(orzo_device *, orzo_image *, uint32_t view_type,
                                                              uint32_t base_layer, uint32_t layer_count,
                                                              orzo_linear_arena *arena);
typedef int (*orzo_vk_cmd_copy_buffer_to_image_regions_fn)(orzo_command_list *, const orzo_image_copy_region *,
                                                           uint32_t count, orzo_buffer *, uint64_t buffer_offset,
                                                           orzo_image *);
typedef int (*orzo_vk_transition_image_fn)(orzo_command_list *, orzo_image *, uint32_t layout_kind, uint32_t base_level,
                                           uint32_t level_count, uint32_t base_layer, uint32_t layer_count);
typedef int (*orzo_vk_create_sampler_fn)(orzo_sampler *);
typedef int (*orzo_vk_cmd_copy_buffer_to_image_fn)(orzo_command_list *, orzo_buffer *, uint64_t buffer_offset,
                                                   orzo_image *, uint32_t width, uint32_t height);
typedef int (*orzo_vk_cmd_generate_mipmaps_fn)(orzo_command_list *, orzo_image *);
typedef void (*orzo_vk_destroy_image_fn)(orzo_image *);
typedef void (*orzo_vk_destroy_image_view_fn)(orzo_image_view *);
typedef void (*orzo_vk_destroy_mip_views_fn)(orzo_image_view_array *);
typedef void (*orzo_vk_free_dedicated_memory_fn)(orzo_device *, orzo_vk_memory_record *);
typedef void (*orzo_vk_destroy_sampler_fn)(orzo_sampler *);
typedef int (*orzo_vk_name_image_fn)(orzo_device *, orzo_image *, const char *name);

void orzo__vk_fill_image_slots(orzo_platform *platform);

// ---------------------------------------------------------------------------
// Helpers

// Aspect of a format: 4 for S8 (127), 2 for the depth formats 124-126 and
// 128-130, 1 otherwise.
uint32_t orzo__format_aspect(uint32_t format);
// Mip levels after the full-chain rule.
uint32_t orzo__full_mip_count(uint32_t width, uint32_t height);
// Whether image memory of size bytes gets memory of its own.
bool orzo__image_wants_dedicated(uint64_t size, uint64_t threshold, bool prefers, bool requires_dedicated,
                                 bool host_visible);
// The Vulkan usage and create flags of image flags.
VkImageUsageFlags orzo__image_usage(uint32_t flags);
VkImageCreateFlags orzo__image_create_flags(uint32_t flags);
// The view type of an image's default view.
VkImageViewType orzo__default_view_type(const orzo_image_info *info);

// Whether the description's sample count is one the image can have (a
// power of two within the device's maximum, on a single-level 2D image that
// is neither storage nor host-visible); logged when not.
bool orzo__image_samples_allowed(orzo_device *device, const orzo_image_info *info);

// The image record of a handle whose slot is taken but not yet alive (the
// creation's first steps). Empty on failure, with nothing kept.
orzo_handle orzo__create_image(orzo_device *device, const orzo_image_info *info);

// Transient images of the frame graph, whose memory is a range of an arena:
// the image made without memory (not yet alive; what it needs into needs),
// then bound at an offset of the arena's memory with its default view made
// (alive from then on). A bound image is released like any other image (its
// memory stays the arena's); one that could not be bound is discarded at
// once. The empty handle or 0 on failure (logged).
orzo_handle orzo__create_transient_image(orzo_device *device, const orzo_image_info *info,
                                         orzo_transient_image_needs *needs);
int orzo__bind_transient_image(orzo_handle handle, VkDeviceMemory memory, uint64_t offset);
void orzo__discard_transient_image(orzo_handle handle);

// Records one image barrier (the classic form's fields and stage masks) as a
// synchronization-2 dependency; the host-read barrier after transfer writes.
void orzo__vk_image_barrier(orzo_device *device, VkCommandBuffer cb, const VkImageMemoryBarrier &barrier,
                            VkPipelineStageFlags source, VkPipelineStageFlags target);
// One global memory barrier (every buffer and image) between the stages and
// accesses; nothing without the device's barrier function or a command buffer.
void orzo__vk_memory_barrier(orzo_device *device, VkCommandBuffer cb, VkPipelineStageFlags2 source_stage,
                             VkAccessFlags2 source_access, VkPipelineStageFlags2 target_stage,
                             VkAccessFlags2 target_access);
void orzo__vk_host_read_barrier(orzo_device *device, VkCommandBuffer cb);

// The queue capability flags of a command list's queue (graphics | compute
// unless it records on a transfer-only queue).
uint32_t orzo__command_list_queue_flags(const orzo_command_list *list);

// Release of the image area's records (also the hooks of the release
// dispatcher).
void orzo__release_image(orzo_image *image);
void orzo__release_image_view(orzo_image_view *view);
void orzo__release_image_view_array(orzo_image_view_array *views);
void orzo__release_sampler(orzo_sampler *sampler);

// Device creation and shutdown: the default images (after the global set)
// and the debug font; the sweep of the image, view and sampler stores.
int orzo__create_default_resources(orzo_device *device);
int orzo__create_debug_font(orzo_device *device);
void orzo__release_device_images(orzo_device *device);

// The debug font: 96 glyphs (codes 32 to 127), 8 bytes each, one per row
// from the top, bit 7 the leftmost pixel; glyph 95 is a solid block.
extern const uint8_t orzo__debug_font_glyphs[96][8];
// The 6144 texels of the font image: glyph i at byte 64 i, texel (x, y) of a
// glyph = 255 when bit x of row y is set (the image is the glyph mirrored).
void orzo__expand_debug_font(uint8_t texels[6144]);
