// Images: descriptions and the pixel-format table, creation with memory and a
// default view, upload and read-back through immediate command buffers, and
// the release of images, views and view arrays.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "device/device_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "release/release_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// The type check follows the handle check because a handle from another store could be valid and
// still name something other than an image.
orzo_image *image_of(orzo_handle handle) {
  void *item = orzo_GetCheckedObject(&handle);
  return orzo_IsStructType(item, ORZO_STRUCT_TYPE_IMAGE) ? (orzo_image *)item : nullptr;
}

// An image counts as live only when it has a Vulkan image behind it. Upload and read-back
// dereference the backend without further tests and depend on this.
bool live(const orzo_image *image) {
  return orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) && image->backend && image->backend->image && image->device;
}

// One row covers the formats from first to last inclusive. The info holds channels, bytes per
// pixel, block width, block height and bytes per block, in that order; block-compressed rows have
// 0 bytes per pixel, which is why bitmaps refuse them.
struct format_row {
  uint32_t first, last;
  orzo_format_info info;
};

// The table; ASTC pairs follow with their block sizes.
constexpr format_row kFormats[] = {
    {0, 0, {1, 1, 1, 1, 1}},       {9, 10, {1, 1, 1, 1, 1}},     {15, 15, {1, 1, 1, 1, 1}},
    {16, 17, {2, 2, 1, 1, 2}},     {20, 22, {2, 2, 1, 1, 2}},    {23, 24, {3, 3, 1, 1, 3}},
    {27, 31, {3, 3, 1, 1, 3}},     {34, 36, {3, 3, 1, 1, 3}},    {37, 38, {4, 4, 1, 1, 4}},
    {41, 45, {4, 4, 1, 1, 4}},     {48, 50, {4, 4, 1, 1, 4}},    {74, 76, {1, 2, 1, 1, 2}},
    {81, 83, {2, 4, 1, 1, 4}},     {88, 90, {3, 6, 1, 1, 6}},    {95, 97, {4, 8, 1, 1, 8}},
    {98, 100, {1, 4, 1, 1, 4}},    {101, 103, {2, 8, 1, 1, 8}},  {104, 106, {3, 12, 1, 1, 12}},
    {107, 109, {4, 16, 1, 1, 16}}, {131, 132, {3, 0, 4, 4, 8}},  {147, 148, {3, 0, 4, 4, 8}},
    {133, 134, {4, 0, 4, 4, 8}},   {149, 150, {4, 0, 4, 4, 8}},  {135, 138, {4, 0, 4, 4, 16}},
    {145, 146, {4, 0, 4, 4, 16}},  {151, 152, {4, 0, 4, 4, 16}}, {157, 158, {4, 0, 4, 4, 16}},
    {139, 140, {1, 0, 4, 4, 8}},   {153, 154, {1, 0, 4, 4, 8}},  {141, 142, {2, 0, 4, 4, 16}},
    {155, 156, {2, 0, 4, 4, 16}},  {143, 144, {3, 0, 4, 4, 16}},
};
// Indexed by half the distance from the first 5x4 format, as the UNORM and SRGB variants of a
// block size are neighbours. The order must follow Vulkan's numbering.
constexpr uint32_t kAstcBlocks[13][2] = {{5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},  {8, 8},
                                         {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// The immediate slot's command buffer.
VkCommandBuffer command_buffer_of(orzo_queue_slot *slot) {
  return slot && slot->queue_record ? slot->queue_record->command_buffer : VK_NULL_HANDLE;
}

// The layout an uploaded image rests in: general for storage images.
uint32_t resting_kind(const orzo_image *image) {
  // Storage images are put in the general layout at creation, so an upload has to bring them back
  // there rather than to the shader-read layout.
  return (image->info.flags & ORZO_IMAGE_STORAGE) ? ORZO_LAYOUT_GENERAL : ORZO_LAYOUT_SHADER_READ;
}

// Asks about optimal tiling only. Without a physical device the answer is false, so mip generation
// is refused instead of attempted.
bool linear_filterable(orzo_device *device, uint32_t format) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->physical_device) return false;
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(backend->physical_device, VkFormat(format), &properties);
  return (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
}

// Ends an immediate buffer; a staging buffer goes at once when the GPU is
// done with it, else with the deferred list.
int finish(orzo_queue_slot *slot, orzo_buffer *staging) {
  // The result has to be taken before choosing how to free the buffer: after a failed end the GPU
  // might still be reading it.
  int done = orzo_imm_EndCommandBuffer(slot);
  if (done)
    orzo_FreeBufferNow(staging);
  else
    orzo_FreeBuffer(staging);
  return done;
}

// Removes a queued image from both deferred object lists.
void unqueue(orzo_device *device, orzo_image *image) {
  // The reference lets each list be compacted in place. Entries other than the image keep their
  // order: {A, X, B} without X becomes {A, B} with count 2. An entry left behind would have the
  // deferred release touch an image that is already gone.
  for (void **&list : device->deferred_objects) {
    uint32_t count = orzo_VectorCount(list), kept = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (list[i] != image) list[kept++] = list[i];
    // An empty list may have no allocation and therefore no header to write to.
    if (list) orzo_VectorHeader(list)->count = kept;
  }
  // With the mark cleared, orzo_FreeImage would again accept the image.
  image->queued = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptions and formats

orzo_image_info orzo_CreateImageInfo(uint32_t width, uint32_t height) {
  // Everything not set below is zero, including the flags. The caller must add at least one usage
  // flag, or orzo__create_image refuses the description.
  orzo_image_info info{};
  info.width = width;
  info.height = height;
  info.depth = 1;
  info.mip_levels = 1;
  info.layers = 1;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.reserved = 1;
  return info;
}

void orzo_Swizzle111R(orzo_image_info *info) {
  if (!info) return;
  // A one-channel image read this way is white with its value as alpha: a texel of 0.4 samples as
  // (1, 1, 1, 0.4), which suits coverage masks.
  const uint32_t s[4] = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                         VK_COMPONENT_SWIZZLE_R};
  std::memcpy(info->swizzle, s, sizeof s);
}

void orzo_SwizzleRRRG(orzo_image_info *info) {
  if (!info) return;
  // A two-channel image reads as grey plus alpha, so (0.7, 0.2) samples as (0.7, 0.7, 0.7, 0.2).
  const uint32_t s[4] = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
                         VK_COMPONENT_SWIZZLE_G};
  std::memcpy(info->swizzle, s, sizeof s);
}

orzo_format_info orzo_GetFormatInfo(uint32_t format) {
  // The ranges do not overlap, so the order of the rows does not affect the result.
  for (const format_row &row : kFormats)
    if (format >= row.first && format <= row.last) return row.info;
  if (format >= VK_FORMAT_ASTC_5x4_UNORM_BLOCK && format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK) {
    // The two variants of a size share an entry: distances 6 and 7 both give index 3, the 6x6
    // block.
    const uint32_t *block = kAstcBlocks[(format - VK_FORMAT_ASTC_5x4_UNORM_BLOCK) / 2];
    return {4, 0, block[0], block[1], 16};
  }
  // An unlisted format, such as the depth formats, gets zero bytes but a 1x1 block. The zero makes
  // sizes come out as 0, and the ones keep orzo_FormatByteSize from dividing by zero.
  return {0, 0, 1, 1, 0};
}

uint64_t orzo_FormatByteSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth) {
  orzo_format_info f = orzo_GetFormatInfo(format);
  // Partial blocks count as whole ones. A 10 x 10 image in 4x4 blocks of 8 bytes has (10 + 3) / 4
  // = 3 columns and 3 rows, so 72 bytes. Widening first keeps the sum from wrapping.
  uint64_t columns = (uint64_t(width) + f.block_width - 1) / f.block_width;
  uint64_t rows = (uint64_t(height) + f.block_height - 1) / f.block_height;
  // Covers a single mip level of a single layer. A depth of 0 is taken as 1, and a format without
  // a block size gives 0, which the callers reject.
  return columns * rows * f.bytes_per_block * (depth ? depth : 1);
}

int orzo_IsFormatSupported(orzo_device *device, uint32_t format, uint32_t request) {
  if (format < 1 || format > 185 || !orzo__as_device(device)) return 0;
  // The answer comes from the backend through the device's function table; with no entry there, a
  // format counts as unsupported.
  auto supported = orzo__device_op<orzo_vk_is_format_supported_fn>(device, ORZO_SLOT_IS_FORMAT_SUPPORTED);
  return supported ? supported(device, format, request) : 0;
}

// The results are Vulkan's aspect bits: 1 colour, 2 depth, 4 stencil. Formats that combine depth
// and stencil report depth alone.
uint32_t orzo__format_aspect(uint32_t format) {
  if (format == VK_FORMAT_S8_UINT) return 4;
  if ((format >= 124 && format <= 126) || (format >= 128 && format <= 130)) return 2;
  return 1;
}

uint32_t orzo__full_mip_count(uint32_t width, uint32_t height) {
  // The longer side decides, and each halving rounds down. For 300 x 200 the side runs 300, 150,
  // 75, 37, 18, 9, 4, 2, 1, which makes 9 levels.
  uint32_t side = width > height ? width : height, levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

bool orzo__image_wants_dedicated(uint64_t size, uint64_t threshold, bool prefers, bool requires_dedicated,
                                 bool host_visible) {
  // Any one reason is enough. A size equal to the threshold already gets memory of its own.
  return prefers || requires_dedicated || host_visible || size >= threshold;
}

// Flags with no usage bit, such as the cube flag, add nothing. A result of 0 therefore means that
// the image could not be used at all, and both creation functions test for that.
VkImageUsageFlags orzo__image_usage(uint32_t flags) {
  VkImageUsageFlags usage = 0;
  if (flags & ORZO_IMAGE_SAMPLED) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (flags & ORZO_IMAGE_STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (flags & ORZO_IMAGE_COLOR_ATTACHMENT) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (flags & ORZO_IMAGE_DEPTH_ATTACHMENT) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (flags & ORZO_IMAGE_TRANSFER_SRC) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (flags & ORZO_IMAGE_TRANSFER_DST) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (flags & ORZO_IMAGE_INPUT_ATTACHMENT) usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  return usage;
}

// These properties are fixed when a Vulkan image is created. Without the cube bit, for example, no
// cube view could be made of it later.
VkImageCreateFlags orzo__image_create_flags(uint32_t flags) {
  VkImageCreateFlags create = 0;
  if (flags & ORZO_IMAGE_CUBE) create |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  if (flags & ORZO_IMAGE_MUTABLE_FORMAT) create |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  if (flags & ORZO_IMAGE_2D_ARRAY_COMPATIBLE) create |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  if (flags & ORZO_IMAGE_DISJOINT) create |= VK_IMAGE_CREATE_DISJOINT_BIT;
  return create;
}

// The order of the tests matters: depth wins over everything, and the cube flag is tested before
// the layer count, since a cube with its 6 layers would otherwise become a 2D array. A cube image
// of 12 layers becomes a cube array. The array flag gives even a single layer an array view.
VkImageViewType orzo__default_view_type(const orzo_image_info *info) {
  if (info->depth > 1) return VK_IMAGE_VIEW_TYPE_3D;
  if (info->flags & ORZO_IMAGE_CUBE) return info->layers < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
  if (info->layers > 1 || (info->flags & ORZO_IMAGE_ARRAY_VIEW)) return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  return VK_IMAGE_VIEW_TYPE_2D;
}

// ---------------------------------------------------------------------------
// Creation

bool orzo__image_samples_allowed(orzo_device *device, const orzo_image_info *info) {
  uint32_t samples = info->samples ? info->samples : 1;
  // Single-sampled images pass before the device is asked, so they do not depend on the function
  // slot. A count of 0 means 1.
  if (samples == 1) return true;
  auto max_samples = orzo__device_op<orzo_vk_max_sample_count_fn>(device, ORZO_SLOT_MAX_SAMPLE_COUNT);
  // Without the query no more than one sample is assumed, so a multisampled request is refused.
  uint32_t largest = max_samples ? max_samples(device) : 1;
  const char *why = nullptr;
  // A power of two has one bit set, so samples & (samples - 1) is 0 for 8 (1000 and 0111) but 4
  // for 6 (110 and 101). The first test that matches supplies the logged reason.
  if ((samples & (samples - 1)) != 0 || samples > 64)
    why = "a sample count must be a power of two up to 64";
  else if (samples > largest)
    why = "the device's largest usable sample count is lower";
  else if (info->mip_levels > 1 || (info->flags & ORZO_IMAGE_FULL_MIP_CHAIN))
    why = "it cannot have mip levels";
  else if (info->depth > 1 || (info->flags & ORZO_IMAGE_CUBE))
    why = "it must be a 2D image";
  else if (info->flags & (ORZO_IMAGE_STORAGE | ORZO_IMAGE_HOST_VISIBLE | ORZO_IMAGE_HOST_COHERENT))
    why = "it cannot be a storage image or host-visible";
  if (!why) return true;
  orzo__log(device, "Unable to create an image of %u x %u with %u samples: %s (device maximum %u).\n", info->width,
            info->height, samples, why, largest);
  return false;
}

// The image comes back complete but not yet marked alive, so checked lookups do not find it. The
// caller marks it when its contents are ready, as orzo_CreateImage does at once and the debug font
// does after its upload.
orzo_handle orzo__create_image(orzo_device *device, const orzo_image_info *info) {
  if (!orzo__as_device(device) || !info) return {};
  if (info->width == 0 || info->height == 0 || orzo__image_usage(info->flags) == 0) {
    orzo__log(device, "Unable to create an image of %u x %u with flags 0x%X: it needs a size and a usage.\n",
              info->width, info->height, info->flags);
    return {};
  }
  uint32_t largest = device->max_image_dimension_2d;
  // A limit of 0 means that none is known, and the check is skipped.
  if (largest && (info->width > largest || info->height > largest)) {
    orzo__log(device, "Unable to create an image of %u x %u: the device allows %u a side.\n", info->width, info->height,
              largest);
    return {};
  }
  if (!orzo__image_samples_allowed(device, info)) return {};
  // 1.
  orzo_resource_store *store = &device->stores[ORZO_STORE_IMAGES];
  uint64_t value = orzo__acquire_store_slot(store);
  auto *image = value ? (orzo_image *)orzo__get_store_item_unchecked(store, value) : nullptr;
  if (!image) {
    orzo__log(device, "Unable to take a slot in the image store.\n");
    return {};
  }
  // The slot may have served an earlier image, so leftovers must not survive: the release path
  // acts on the memory, backend and view pointers it finds.
  std::memset((void *)image, 0, sizeof *image);
  orzo_SetStructType(image, ORZO_STRUCT_TYPE_IMAGE);
  // The image keeps its own handle value and store, because orzo__release_image gets only the
  // pointer and needs both to give the slot back.
  image->handle_value = value;
  image->store = store;
  image->device = device;
  // Index 0 is a valid bindless slot, so the zeroed array has to be set to -1, the mark for none.
  for (int32_t &index : image->bindless_indexes) index = -1;
  // The description is copied, and the normalising below changes the copy; the caller's struct
  // stays as it was.
  image->info = *info;
  // The memory made here is the image's own, whatever the description says.
  image->info.flags &= ~(ORZO_IMAGE_DEDICATED | ORZO_IMAGE_NOT_OWNED);
  auto new_record = orzo__device_op<orzo_vk_new_image_view_record_fn>(device, ORZO_SLOT_NEW_IMAGE_VIEW_RECORD);
  // A missing slot leaves the backend null. That is tested together with the creation call further
  // down, so there is one failure path.
  image->backend = new_record ? new_record(device) : nullptr;
  // 2, 3.
  orzo_image_info &own = image->info;
  // The aspect is derived from the format, and whatever the caller put there is overwritten.
  own.aspect = orzo__format_aspect(own.format);
  if (own.depth == 0) own.depth = 1;
  if (own.mip_levels == 0) own.mip_levels = 1;
  if (own.layers == 0) own.layers = 1;
  if (own.samples == 0) own.samples = 1;
  // An explicit count of 2 or more wins over the flag; the flag fills in a full chain only for
  // counts of 0 and 1.
  if ((own.flags & ORZO_IMAGE_FULL_MIP_CHAIN) && own.mip_levels < 2)
    own.mip_levels = orzo__full_mip_count(own.width, own.height);
  // 4.
  auto create = orzo__device_op<orzo_vk_create_image_with_memory_fn>(device, ORZO_SLOT_CREATE_IMAGE_WITH_MEMORY);
  // The type is already set, so a partly built image can go through the ordinary release, which
  // frees what exists and returns the slot.
  if (!image->backend || !create || !create(device, image, own.layers, own.samples, own.flags)) {
    orzo__log(device, "Unable to create an image of %u x %u, format %u.\n", own.width, own.height, own.format);
    orzo__release_image(image);
    return {};
  }
  // 5.
  if (own.flags & ORZO_IMAGE_STORAGE) {
    // Storage images are used in the general layout, and moving them now spares the first shader
    // access a transition. A failure is logged but does not undo the image.
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS);
    if (slot) orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_GENERAL, 0, own.mip_levels, 0, own.layers);
    if (!slot || !orzo_imm_EndCommandBuffer(slot))
      orzo__log(device, "Unable to move a storage image to the general layout.\n");
  }
  // 6. An image without its view is no image: nothing may reach a view
  // that failed.
  auto view = orzo__device_op<orzo_vk_create_image_view_fn>(device, ORZO_SLOT_CREATE_IMAGE_VIEW);
  // The default view covers all levels and layers, which is why the counts had to be normalised
  // first.
  image->default_view =
      view ? view(device, image, orzo__default_view_type(&own), own.mip_levels, 0, 0, own.layers, nullptr) : nullptr;
  if (!image->default_view) {
    orzo__log(device, "Unable to create the default view of an image of %u x %u, format %u.\n", own.width, own.height,
              own.format);
    orzo__release_image(image);
    return {};
  }
  return {value, store};
}

// Makes the image without memory and reports its memory needs to the caller. It has no view and is
// not alive until orzo__bind_transient_image succeeds; orzo__discard_transient_image is the way
// out if that never happens.
orzo_handle orzo__create_transient_image(orzo_device *device, const orzo_image_info *info,
                                         orzo_transient_image_needs *needs) {
  if (!orzo__as_device(device) || !info || !needs) return {};
  if (info->width == 0 || info->height == 0 || orzo__image_usage(info->flags) == 0) {
    orzo__log(device, "Unable to create a transient image of %u x %u with flags 0x%X.\n", info->width, info->height,
              info->flags);
    return {};
  }
  if (!orzo__image_samples_allowed(device, info)) return {};
  orzo_resource_store *store = &device->stores[ORZO_STORE_IMAGES];
  uint64_t value = orzo__acquire_store_slot(store);
  auto *image = value ? (orzo_image *)orzo__get_store_item_unchecked(store, value) : nullptr;
  if (!image) {
    orzo__log(device, "Unable to take a slot in the image store.\n");
    return {};
  }
  std::memset((void *)image, 0, sizeof *image);
  orzo_SetStructType(image, ORZO_STRUCT_TYPE_IMAGE);
  image->handle_value = value;
  image->store = store;
  image->device = device;
  for (int32_t &index : image->bindless_indexes) index = -1;
  image->info = *info;
  orzo_image_info &own = image->info;
  // The arena owns the memory: releasing the image destroys the image only.
  own.flags = (own.flags & ~ORZO_IMAGE_DEDICATED) | ORZO_IMAGE_NOT_OWNED;
  own.aspect = orzo__format_aspect(own.format);
  if (own.depth == 0) own.depth = 1;
  if (own.mip_levels == 0) own.mip_levels = 1;
  if (own.layers == 0) own.layers = 1;
  if (own.samples == 0) own.samples = 1;
  if ((own.flags & ORZO_IMAGE_FULL_MIP_CHAIN) && own.mip_levels < 2)
    own.mip_levels = orzo__full_mip_count(own.width, own.height);
  auto new_record = orzo__device_op<orzo_vk_new_image_view_record_fn>(device, ORZO_SLOT_NEW_IMAGE_VIEW_RECORD);
  image->backend = new_record ? new_record(device) : nullptr;
  auto create = orzo__device_op<orzo_vk_create_transient_image_fn>(device, ORZO_SLOT_CREATE_TRANSIENT_IMAGE);
  // The needs are filled in by this call, so on failure the caller must not rely on them.
  if (!image->backend || !create || !create(device, image, own.layers, own.samples, own.flags, needs)) {
    orzo__log(device, "Unable to create a transient image of %u x %u, format %u.\n", own.width, own.height, own.format);
    orzo__release_image(image);
    return {};
  }
  return {value, store};
}

int orzo__bind_transient_image(orzo_handle handle, VkDeviceMemory memory, uint64_t offset) {
  // The slot is not marked alive before the end of this function, so the item is fetched unchecked
  // and judged by its type.
  auto *image = handle.store ? (orzo_image *)orzo__get_store_item_unchecked(handle.store, handle.value) : nullptr;
  // A default view is the sign that the image has been bound already. Vulkan allows memory to be
  // bound to an image only once, so a second call is turned away.
  if (!orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) || image->default_view) return 0;
  orzo_device *device = image->device;
  auto bind = orzo__device_op<orzo_vk_bind_image_memory_fn>(device, ORZO_SLOT_BIND_IMAGE_MEMORY);
  auto view = orzo__device_op<orzo_vk_create_image_view_fn>(device, ORZO_SLOT_CREATE_IMAGE_VIEW);
  const orzo_image_info &own = image->info;
  // Both functions are looked up before binding, so a missing view function is noticed before the
  // image is tied to memory. The view has to wait until after it, as Vulkan requires bound memory
  // for a view.
  if (!bind || !view || !bind(device, image, memory, offset)) return 0;
  image->default_view = view(device, image, orzo__default_view_type(&own), own.mip_levels, 0, 0, own.layers, nullptr);
  if (!image->default_view) {
    orzo__log(device, "Unable to create the default view of a transient image of %u x %u, format %u.\n", own.width,
              own.height, own.format);
    return 0;
  }
  // Last, so that other code cannot look up an image that has no memory or view.
  orzo__mark_store_item_alive(handle.store, orzo_HandleIndex(handle.value));
  return 1;
}

void orzo__discard_transient_image(orzo_handle handle) {
  auto *image = handle.store ? (orzo_image *)orzo__get_store_item_unchecked(handle.store, handle.value) : nullptr;
  // A queued image is left to the deferred release; releasing it here as well would free it twice.
  if (orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) && !image->queued) orzo__release_image(image);
}

orzo_handle orzo_CreateImage(orzo_device *device, const orzo_image_info *info) {
  orzo_handle handle = orzo__create_image(device, info);
  // An image without initial pixels is usable straight away, so nothing delays marking it alive.
  if (!orzo_IsEmptyHandle(handle)) orzo__mark_store_item_alive(handle.store, orzo_HandleIndex(handle.value));
  return handle;
}

orzo_handle orzo_CreateImageWithPixels(orzo_device *device, const void *pixels, uint64_t size,
                                       const orzo_image_info *info) {
  orzo_handle handle = orzo_CreateImage(device, info);
  orzo_image *image = image_of(handle);
  if (!image) return {};
  // The pixels must cover the full width and height at level 0; further levels are generated from
  // it. If the upload fails, the caller gets an empty handle and owns nothing.
  if (!orzo_CopyDataToImage(device, pixels, size, image, image->info.width, image->info.height)) {
    orzo_FreeImageNow(handle);
    return {};
  }
  return handle;
}

// ---------------------------------------------------------------------------
// Queries and release

orzo_image *orzo_GetImage(orzo_handle handle) { return image_of(handle); }

const orzo_image_info *orzo_ImageInfo(const orzo_image *image) {
  return orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) ? &image->info : nullptr;
}

orzo_handle orzo_ImageHandle(const orzo_image *image) {
  if (!orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE)) return {};
  return {image->handle_value, image->store};
}

int32_t orzo_ImageBindlessIndex(const orzo_image *image, uint32_t binding) {
  // Only the upper bound needs a test, since the binding is unsigned. -1 stands both for a bad
  // argument and for an image with no index there.
  if (!orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE) || binding >= ORZO_BINDLESS_BINDING_COUNT) return -1;
  return image->bindless_indexes[binding];
}

void orzo_FreeImage(orzo_handle handle) {
  orzo_image *image = image_of(handle);
  // A second call for the same image does nothing, so it enters the deferred list once.
  if (!image || image->queued) return;
  // The mark is set only when the image was really queued; if queuing failed, the image stays as
  // it was and can be freed again.
  if (orzo__defer_release(image->device, image)) image->queued = 1;
}

// Releases without waiting, so the caller must know that the GPU no longer uses the image.
void orzo_FreeImageNow(orzo_handle handle) {
  orzo_image *image = image_of(handle);
  if (!image) return;
  // The queue entry has to go first, or the deferred release would later meet a slot that may hold
  // another image.
  if (image->queued) unqueue(image->device, image);
  orzo__release_image(image);
}

void orzo__release_image(orzo_image *image) {
  if (!orzo_IsStructType(image, ORZO_STRUCT_TYPE_IMAGE)) return;
  orzo_device *device = image->device;
  // Comes first so that no bindless slot keeps pointing at an image about to be destroyed.
  orzo_ReleaseImageBindlessIndexes(device, image);
  bool owned = !(image->info.flags & ORZO_IMAGE_NOT_OWNED);
  auto destroy = orzo__device_op<orzo_vk_destroy_image_fn>(device, ORZO_SLOT_DESTROY_IMAGE);
  // The Vulkan image goes before its memory, which must not be freed while the image can still use
  // it.
  if (destroy && image->backend) destroy(image);
  if (owned && image->memory) {
    // The pointer has two meanings, told apart by the flag: a record for dedicated memory, or else
    // a pool buffer. This is why creation clears the flag from the caller's description.
    if (image->info.flags & ORZO_IMAGE_DEDICATED)
      orzo_tlsf_free(orzo__device_allocator(device), image->memory);
    else
      orzo_FreeBufferNow((orzo_buffer *)image->memory);
  }
  image->memory = nullptr;
  if (image->backend) {  // no destroy slot, or not owned: the record still goes
    orzo_tlsf_free(orzo__device_allocator(device), image->backend);
    image->backend = nullptr;
  }
  orzo__release_image_view(image->default_view);
  image->default_view = nullptr;
  // Clearing the type makes a repeated release return at the first line.
  image->struct_type = 0;
  // The record lives in the store slot itself, so giving back the slot is all that is left; there
  // is no separate free as there is for views.
  orzo__release_store_slot(image->store, orzo_HandleIndex(image->handle_value));
}

void orzo__release_image_view(orzo_image_view *view) {
  if (!orzo_IsStructType(view, ORZO_STRUCT_TYPE_IMAGE_VIEW)) return;
  orzo_device *device = view->device;
  auto destroy = orzo__device_op<orzo_vk_destroy_image_view_fn>(device, ORZO_SLOT_DESTROY_IMAGE_VIEW);
  if (destroy) destroy(view);
  // Cleared before the early return below, so an arena's view is also protected against a second
  // release.
  view->struct_type = 0;
  if (!view->store) return;  // views of an arena go with the arena
  // The store and handle are read from the view, so its memory can be freed only after the slot
  // has been given back.
  orzo__release_store_slot(view->store, orzo_HandleIndex(view->handle_value));
  orzo_tlsf_free(orzo__device_allocator(device), view);
}

// Follows the same steps as a single view; the backend's function destroys the views held in the
// array.
void orzo__release_image_view_array(orzo_image_view_array *views) {
  if (!orzo_IsStructType(views, ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY)) return;
  orzo_device *device = views->device;
  auto destroy = orzo__device_op<orzo_vk_destroy_mip_views_fn>(device, ORZO_SLOT_DESTROY_MIP_VIEWS);
  if (destroy) destroy(views);
  views->struct_type = 0;
  if (!views->store) return;
  orzo__release_store_slot(views->store, orzo_HandleIndex(views->handle_value));
  orzo_tlsf_free(orzo__device_allocator(device), views);
}

// The hooks of the release dispatcher.
void orzo__release_image_object(orzo_tlsf_allocator *, void *record) { orzo__release_image((orzo_image *)record); }
void orzo__release_image_view_object(orzo_tlsf_allocator *, void *record) {
  orzo__release_image_view((orzo_image_view *)record);
}
void orzo__release_image_view_array_object(orzo_tlsf_allocator *, void *record) {
  orzo__release_image_view_array((orzo_image_view_array *)record);
}

// ---------------------------------------------------------------------------
// Upload and read-back

int orzo_CopyDataToImage(orzo_device *device, const void *bytes, uint64_t size, orzo_image *image, uint32_t width,
                         uint32_t height) {
  if (!orzo__as_device(device) || !live(image) || !bytes) return 0;
  const orzo_image_info &info = image->info;
  // Counts one layer of the given width and height at level 0, with the image's full depth. An
  // unsupported format gives 0 and is refused below.
  uint64_t needed = orzo_FormatByteSize(info.format, width, height, info.depth);
  if (info.samples > 1) {
    orzo__log(device, "Unable to upload pixels into a multisampled image (%u samples): draw into it instead.\n",
              info.samples);
    return 0;
  }
  if (!(info.flags & ORZO_IMAGE_TRANSFER_DST) || width > info.width || height > info.height || needed == 0 ||
      size < needed) {
    orzo__log(device, "Unable to upload %llu bytes into an image of %u x %u, format %u (transfer destination: %s).\n",
              (unsigned long long)size, info.width, info.height, info.format,
              (info.flags & ORZO_IMAGE_TRANSFER_DST) ? "yes" : "no");
    return 0;
  }
  // Each smaller level is made by filtering the one above, so the image is also a copy source and
  // its format must allow linear filtering. This is checked before any resource is made.
  if (info.mip_levels > 1 && (!(info.flags & ORZO_IMAGE_TRANSFER_SRC) || !linear_filterable(device, info.format))) {
    orzo__log(device,
              "Unable to generate the %u mip levels of an image of format %u: it needs transfer source "
              "usage and linear filtering.\n",
              info.mip_levels, info.format);
    return 0;
  }
  // 1.
  orzo_buffer *staging = orzo_CreateDedicatedStagingBuffer(device, size, bytes);
  if (!staging) return 0;
  // 2.
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS);
  if (!slot) {
    orzo_FreeBufferNow(staging);
    return 0;
  }
  // 3.
  orzo_command_list list;
  orzo_imm_CommandList(slot, &list);
  // All levels move, not just the one receiving the bytes, because mip generation writes the
  // others.
  orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_DST, 0, info.mip_levels, 0, info.layers);
  orzo_cmd_CopyBufferToImage(&list, staging, image, width, height);
  // Must be recorded after the copy, as level 0 is its input.
  if (info.mip_levels >= 2) orzo_cmd_GenerateMipmaps(&list, image);
  uint32_t rest = resting_kind(image);
  // Mip generation can already leave the image in its resting layout, so the tracked layout is
  // compared and a needless transition avoided.
  if (image->layout != uint32_t(orzo__layout_of_kind(rest, info.format)))
    orzo_imm_TransitionImage(slot, image, rest, 0, info.mip_levels, 0, info.layers);
  // 4.
  return finish(slot, staging);
}

// Copies level 0 of layer 0 into out, tightly packed. The caller must provide room for
// orzo_FormatByteSize of the image's width and height: 256 x 128 texels of 4 bytes take 131072.
int orzo_CopyImageToData(orzo_device *device, orzo_image *image, void *out) {
  if (!orzo__as_device(device) || !live(image) || !out) return 0;
  const orzo_image_info &info = image->info;
  uint64_t size = orzo_FormatByteSize(info.format, info.width, info.height, 1);
  if (info.samples > 1) {
    orzo__log(device, "Unable to read back a multisampled image (%u samples): resolve it into a single-sampled one.\n",
              info.samples);
    return 0;
  }
  if (!(info.flags & ORZO_IMAGE_TRANSFER_SRC) || size == 0) {
    orzo__log(device, "Unable to read back an image of format %u without transfer source usage.\n", info.format);
    return 0;
  }
  orzo_buffer *readback = orzo_CreateStagingBuffer(device, size, nullptr);
  if (!readback) return 0;
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS);
  if (!slot) {
    // Nothing has been recorded that uses the buffer, so it can go at once.
    orzo_FreeBufferNow(readback);
    return 0;
  }
  // Level 0, layer 0 to transfer source and back; an image that never had a
  // layout moves whole and stays there.
  uint32_t before = image->layout;
  bool fresh = before == VK_IMAGE_LAYOUT_UNDEFINED;
  // The old layout was saved above because this call changes it. A fresh image moves with all
  // levels and layers so that it stays in one uniform layout.
  orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_SRC, 0, fresh ? info.mip_levels : 1, 0,
                           fresh ? info.layers : 1);
  VkCommandBuffer cb = command_buffer_of(slot);
  VkBufferImageCopy region{};
  // The staging buffer may be a part of a larger Vulkan buffer, so the copy starts at its offset
  // there.
  region.bufferOffset = readback->offset;
  // The copy uses view_aspect, while the barrier below uses aspect: a copy between buffer and
  // image takes a single aspect, but a layout change may have to name depth and stencil together.
  region.imageSubresource = {image->backend->view_aspect, 0, 0, 1};
  region.imageExtent = {info.width, info.height, 1};
  vkCmdCopyImageToBuffer(cb, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         orzo__vk_pool_buffer(readback), 1, &region);
  if (!fresh) {
    // Written by hand because only level 0 of layer 0 left the old layout, and only it must
    // return. The barrier waits for the transfer read and then opens the image to the accesses its
    // old layout implies.
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = orzo__layout_access_mask(VkImageLayout(before));
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VkImageLayout(before);
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image->backend->image;
    barrier.subresourceRange = {image->backend->aspect, 0, 1, 0, 1};
    // The stages named must be ones the queue supports, so the queue's flags go into the mask;
    // graphics is assumed if the slot has no group.
    uint32_t queue = slot->group ? slot->group->flags : uint32_t(VK_QUEUE_GRAPHICS_BIT);
    orzo__vk_image_barrier(device, cb, barrier, VK_PIPELINE_STAGE_TRANSFER_BIT,
                           orzo__layout_stage_mask(VkImageLayout(before), queue));
    // The tracked layouts must match the real one again, or the next transition would start from
    // the wrong old layout.
    image->layout = image->backend->layout = before;
  }
  // Makes the copied bytes visible to the CPU; without it the memcpy below might read stale data.
  orzo__vk_host_read_barrier(device, cb);
  if (!orzo_imm_EndCommandBuffer(slot)) {
    // The GPU might still write into the buffer, so it is released later, and out stays untouched.
    orzo_FreeBuffer(readback);
    return 0;
  }
  // The bytes are read only after the command buffer has ended successfully, when the copy is
  // complete.
  std::memcpy(out, orzo_BufferData(readback), size_t(size));
  orzo_FreeBufferNow(readback);
  return 1;
}
