// Orzo bindless internals: the device's global set, the per-binding index
// allocation and the descriptor-writing backend slots 52, 54 and 55.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "layouts/layouts_internal.h"
#include "orzo/bindless.h"

struct orzo_image;

struct orzo_device;
struct orzo_device_settings;
struct orzo_buffer;
struct orzo_platform;
struct orzo_vk_image_record;

// Slots of the operation table used here.
enum : uint32_t {
  ORZO_SLOT_ALLOCATE_DESCRIPTOR_SET = 52,
  ORZO_SLOT_WRITE_IMAGE_DESCRIPTOR = 53,
  ORZO_SLOT_WRITE_STORAGE_BUFFER_DESCRIPTOR = 54,
  ORZO_SLOT_WRITE_UNIFORM_BUFFER_DESCRIPTOR = 55,
};

// A descriptor set (struct type 0x0B "descriptor_set") from a layout's pool.
struct orzo_descriptor_set {
  uint32_t struct_type;  // 0x0B4E57
  orzo_set_layout *layout;
  VkDescriptorSet set;
};

// What the device keeps of its bindless descriptors (device->bindless).
struct orzo_bindless_state {
  orzo_set_layout *global_layout;
  orzo_descriptor_set *global_set;
  orzo_pipeline_layout *standard_layout;
  // Default contents of the sampled-image bindings: null until the image
  // area makes the default images. Released indexes of those bindings are
  // rewritten with them when present.
  void *default_image;
  void *default_cube_image;
  void *default_cube_array_view;
};

// Lowers the bindless counts of settings to the device's ceilings (only when
// the device reports a sampled-image ceiling), logging each change.
void orzo__clamp_bindless_counts(orzo_device *device, orzo_device_settings *settings);
// Clamps the device's counts, then creates the global layout, its set and the
// standard pipeline layout into device->bindless. 1, or 0 with nothing kept.
int orzo__create_global_layout(orzo_device *device);
// Frees the standard pipeline layout, the global set and layout (before the
// logical device goes).
void orzo__release_global_layout(orzo_device *device);

// A plain index of the binding (no descriptor written) or -1: not found, not
// bindless, or full. Lock-free.
int32_t orzo__acquire_bindless_index(orzo_set_layout *layout, uint32_t binding);
// An index of a global image binding written with a view of the image (a
// storage image for binding 6, which needs the storage flag; a sampled image
// in the shader-read layout otherwise). The image does not keep it: the
// caller gives it back. -1 when full or the arguments do not fit.
int32_t orzo__acquire_view_index(orzo_device *device, orzo_image *image, VkImageView view, uint32_t binding);
// Gives an index back; -1, an unknown binding, an index out of range or one
// already free are ignored. Lock-free.
void orzo__release_bindless_index(orzo_set_layout *layout, uint32_t binding, int32_t index);
// The allocator of binding number (and kind, unless kind is ~0u), or null.
orzo_bindless_index_allocator *orzo__bindless_allocator(orzo_set_layout *layout, uint32_t binding, uint32_t kind);
// The index of a uniform buffer written to binding of set, or -1.
int32_t orzo__acquire_bindless_uniform_buffer_index(orzo_device *device, const orzo_buffer *buffer,
                                                    orzo_set_layout *layout, orzo_descriptor_set *set,
                                                    uint32_t binding);

// Writes count descriptors of a sampled-image binding of the global set from
// first on with its default contents (binding 2: the default cube image; 8:
// the cube-array view, when there is one; 1, 3, 4: the default image).
// Nothing while the default images do not exist.
void orzo__write_default_image_descriptors(orzo_device *device, uint32_t binding, uint32_t first, uint32_t count);

// Slot signatures.
typedef orzo_descriptor_set *(*orzo_vk_allocate_descriptor_set_fn)(orzo_set_layout *);
// Writes an image descriptor of kind (sampler, sampled or storage image) with
// the view, the sampler and the image record's current layout.
typedef void (*orzo_vk_write_image_descriptor_fn)(orzo_device *, uint32_t binding, uint32_t index, uint32_t kind,
                                                  const orzo_vk_image_record *image, VkImageView view,
                                                  VkSampler sampler, orzo_descriptor_set *);
typedef void (*orzo_vk_write_buffer_descriptor_fn)(orzo_device *, uint32_t binding, uint32_t index, const orzo_buffer *,
                                                   orzo_descriptor_set *);

void orzo__vk_fill_bindless_slots(orzo_platform *platform);
