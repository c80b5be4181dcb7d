// Orzo pipeline internals: the sorted 64-bit key map behind the pipeline and
// render-pass caches, the backend records of pipelines and computes, the
// pipeline key, and the backend slots of this area (graphics and compute
// builds, legacy render passes).
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "orzo/commands.h"
#include "orzo/pipelines.h"
#include "vulkan/vulkan_internal.h"

struct orzo_context;
struct orzo_platform;
struct orzo_tlsf_allocator;

// ---------------------------------------------------------------------------
// Key map: entries kept in ascending key order (found by bisection), values
// in an array of their own, released value indexes stacked for reuse.

struct orzo_key_map_entry {
  uint64_t key;
  uint32_t value_index;
  uint32_t zero;
};
static_assert(sizeof(orzo_key_map_entry) == 16);

struct orzo_key_map {
  orzo_key_map_entry *entries;  // orzo_vector
  void **values;  // orzo_vector
  uint32_t *free_values;  // orzo_vector used as a stack
  orzo_tlsf_allocator *allocator;
};

// A new empty map in allocator, or null.
orzo_key_map *orzo__create_key_map(orzo_tlsf_allocator *allocator);
// Frees the map's arrays and the map (not what the values point at).
void orzo__free_key_map(orzo_key_map *map);
// The value under key, or null.
void *orzo__key_map_find(const orzo_key_map *map, uint64_t key);
// Inserts (or replaces) key -> value, reusing a released value index first.
// 0 when the map could not grow.
int orzo__key_map_insert(orzo_key_map *map, uint64_t key, void *value);
// Removes key (its value index is stacked for reuse). 1 when it was there.
int orzo__key_map_remove(orzo_key_map *map, uint64_t key);
// Entries in the map.
inline uint32_t orzo__key_map_count(const orzo_key_map *map) { return map ? orzo_VectorCount(map->entries) : 0; }
// The value of entry i (key order), or null.
void *orzo__key_map_value_at(const orzo_key_map *map, uint32_t i);

// ---------------------------------------------------------------------------
// Pipelines

// The pipeline key: XXH64 of the 64-byte render state with the template's
// address as the seed.
uint64_t orzo__pipeline_key(const orzo_pipeline_template *t, const orzo_render_state *state);

// The backend record of a compute (slot 81): three words, the first the
// Vulkan pipeline.
struct orzo_vk_compute_record {
  VkPipeline pipeline;
  uint64_t spare[2];
};
static_assert(sizeof(orzo_compute) == ORZO_COMPUTE_RECORD_SIZE);

inline VkPipeline orzo__vk_pipeline(const orzo_pipeline *pipeline) {
  return pipeline && pipeline->backend ? (VkPipeline)pipeline->backend->handle : VK_NULL_HANDLE;
}

// Destroys every pipeline of the context's cache and the cache (context
// teardown).
void orzo__destroy_context_pipelines(orzo_context *context);
// Destroys every compute still alive in the device's store (device shutdown).
void orzo__release_device_computes(orzo_device *device);

// Slots of this area.
enum : uint32_t {
  ORZO_SLOT_BEGIN_RENDERING = 8,
  ORZO_SLOT_END_RENDERING = 9,
  ORZO_SLOT_BUILD_PIPELINE = 43,
  ORZO_SLOT_BUILD_COMPUTE_PIPELINE = 45,
  ORZO_SLOT_NEW_PIPELINE_RECORD = 72,
  ORZO_SLOT_NEW_COMPUTE_RECORD = 81,
  ORZO_SLOT_DESTROY_COMPUTE_PIPELINE = 100,
  ORZO_SLOT_DESTROY_PIPELINE = 101,
  ORZO_SLOT_CREATE_LEGACY_RENDER_PASS = 122,
  ORZO_SLOT_CMD_BIND_DESCRIPTOR_SETS = 130,
  ORZO_SLOT_CMD_BIND_PIPELINE = 131,
  ORZO_SLOT_CMD_BIND_COMPUTE_PIPELINE = 132,
  ORZO_SLOT_CMD_SEND_PUSH_CONSTANTS = 141,
};

// Allocation tags.
inline constexpr uint32_t ORZO_TAG_GRAPHICS_PIPELINE = 0x12014E57u;
inline constexpr uint32_t ORZO_TAG_COMPUTE_PIPELINE = 0x1A024E57u;

typedef int (*orzo_vk_build_pipeline_fn)(orzo_pipeline *, orzo_command_list *);
typedef int (*orzo_vk_build_compute_pipeline_fn)(orzo_device *, orzo_compute *);
typedef orzo_vk_handle_record *(*orzo_vk_new_pipeline_record_fn)(orzo_context *);
typedef orzo_vk_compute_record *(*orzo_vk_new_compute_record_fn)(orzo_device *);
typedef void (*orzo_vk_destroy_compute_pipeline_fn)(orzo_compute *);
typedef void (*orzo_vk_destroy_pipeline_fn)(orzo_pipeline *);
typedef void (*orzo_vk_cmd_bind_pipeline_fn)(orzo_command_list *, orzo_pipeline *);
typedef void (*orzo_vk_cmd_bind_compute_pipeline_fn)(orzo_command_list *, orzo_compute *);
typedef void (*orzo_vk_cmd_send_push_constants_fn)(orzo_command_list *, const void *data, uint32_t size);
typedef void (*orzo_vk_bind_descriptor_sets_fn)(orzo_command_list *, uint32_t bind_point, orzo_pipeline_layout *,
                                                struct orzo_descriptor_set *const *sets, uint32_t count,
                                                uint32_t first_set);

void orzo__vk_fill_pipeline_slots(orzo_platform *platform);  // pipelines/pipelines.cpp

// The common graphics build of both builders: a null render_pass chains a
// rendering record with the list's attachment formats (dynamic rendering);
// otherwise the pipeline is made for subpass 0 of render_pass. Logs
// built_message (one %s, the template name) on success. 1 on success.
int orzo__vk_build_graphics_pipeline(orzo_pipeline *pipeline, orzo_command_list *list, VkRenderPass render_pass,
                                     const char *built_message);

// ---------------------------------------------------------------------------
// Render pass groups and legacy render passes

// One attachment of a render pass group: its image (the backend record gives
// format and aspect), the image's default view and mip count, and the ops.
struct orzo_rendering_attachment {
  const orzo_vk_image_record *image;
  VkImageView view;
  uint32_t mip_levels;
  const orzo_vk_image_record *resolve_image;  // null: no resolve
  VkImageView resolve_view;
  uint32_t resolve_mip_levels;
  uint32_t load_op;  // VkAttachmentLoadOp
  uint32_t store_op;  // VkAttachmentStoreOp
  uint32_t use_swapchain_clear;  // clear with the description's swapchain colour
  float clear_colour[4];
};

// What a render pass group renders to (made by the frame graph's compiler).
struct orzo_rendering_description {
  orzo_rendering_attachment colour[8];
  uint32_t colour_count;
  uint32_t colour_formats[8];  // VkFormat per colour attachment
  uint32_t depth_format;
  uint32_t sample_count;  // 0 means 1
  uint32_t view_mask;
  orzo_rendering_attachment depth;  // image null: no depth attachment
  float clear_depth;
  uint32_t clear_stencil;
  float swapchain_clear_colour[4];
  int32_t x, y;
  uint32_t width, height;
  uint64_t render_pass_key;  // identifies formats, ops, samples, view mask and resolves
};

// The key of a description's attachment set (formats, ops, samples, view
// mask, which attachments resolve, whether there is depth).
uint64_t orzo__rendering_description_key(const orzo_rendering_description *description);

// The cached render pass of the description's key, created when new; null
// (logged with the Vulkan result) when creation failed.
VkRenderPass orzo__get_legacy_render_pass(orzo_device *device, const orzo_rendering_description *description);
// A framebuffer for the description, recorded in the context's list of the
// current frame in flight; null (logged) on failure.
VkFramebuffer orzo__create_legacy_framebuffer(orzo_context *context, VkRenderPass render_pass,
                                              const orzo_rendering_description *description, uint32_t width,
                                              uint32_t height);
// A view of mip 0 of the attachment's image: its default view when it has
// one mip, else a new single-mip view kept for the frame in flight; null
// (logged) on failure.
VkImageView orzo__legacy_attachment_view(orzo_context *context, const orzo_vk_image_record *image,
                                         VkImageView default_view, uint32_t mip_levels);
// Number of cached render passes.
uint32_t orzo__legacy_render_pass_count(orzo_device *device);
// Destroys the cached render passes and the cache (device shutdown, before
// the logical device goes).
void orzo__destroy_legacy_render_passes(orzo_device *device);

// Slots 8 and 9: begin and end a render pass group.
typedef int (*orzo_vk_begin_rendering_fn)(orzo_command_list *, const orzo_rendering_description *);
typedef void (*orzo_vk_end_rendering_fn)(orzo_command_list *);
// Slot 122: a render pass from a render state, cached under key 0.
typedef VkRenderPass (*orzo_vk_create_legacy_render_pass_fn)(orzo_device *, const orzo_render_state *);

// Dynamic-rendering slots 8 and 9 (filled with the others of this area);
// logical-device creation swaps in the legacy variants of 8, 9, 43 and 148
// when dynamic rendering is not used.
void orzo__vk_fill_rendering_slots(orzo_platform *platform);
void orzo__vk_use_legacy_render_passes(orzo_platform *platform);
