// Orzo: images, samplers, bitmaps, image collections and atlas regions.
//
// Images and samplers are device objects in the device's image and sampler
// stores, referred to by handle. An image is made from a description; its
// memory is a range of an image memory pool, or memory of its own when it is
// large (the device's dedicated-image threshold, 4 MiB by default), when Vulkan
// asks for that, or when it is host-visible. Every image gets a default view
// over all its levels and layers:
//
//   orzo_image_info info = orzo_CreateImageInfo(256, 256);
//   info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_FULL_MIP_CHAIN;
//   orzo_handle h = orzo_CreateImageWithPixels(device, pixels, 256 * 256 * 4, &info);  // mips made by blits
//   orzo_image *image = orzo_GetImage(h);                                            // null once released
//   int32_t index = orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_COLLECTION_IMAGES);
//   ...
//   orzo_FreeImage(h);   // released by the second orzo_UpdateDevice from now, its indexes with it
//
// The device's default images fill the sampled-image slots nobody holds: the
// default image is one opaque magenta texel (255, 0, 255, 255).
//
// Bitmaps are CPU pixels in an uncompressed format. An image collection
// gathers bitmaps of one format; orzo_CreateImageAtlas packs them into the
// layers of one layered image and gives each bitmap an atlas region (its
// pixel rectangle, texture coordinates and layer). Bitmaps, collections and
// regions carry no struct-type header.
//
// Images, samplers and atlases are made on the thread that owns the device.
#pragma once

#include <cstdint>

#include "orzo/objects.h"

struct orzo_device;
struct orzo_image;
struct orzo_sampler;

// ---------------------------------------------------------------------------
// Image descriptions

// Image flags (orzo_image_info::flags).
enum : uint32_t {
  ORZO_IMAGE_DEVICE_LOCAL = 0x1,  // memory properties; none of the three means device-local
  ORZO_IMAGE_HOST_VISIBLE = 0x2,  // linear tiling and memory of its own
  ORZO_IMAGE_HOST_COHERENT = 0x4,
  ORZO_IMAGE_SAMPLED = 0x8,
  ORZO_IMAGE_STORAGE = 0x10,  // moved to the general layout at creation
  ORZO_IMAGE_COLOR_ATTACHMENT = 0x20,
  ORZO_IMAGE_DEPTH_ATTACHMENT = 0x40,
  ORZO_IMAGE_TRANSFER_SRC = 0x80,
  ORZO_IMAGE_TRANSFER_DST = 0x100,
  ORZO_IMAGE_INPUT_ATTACHMENT = 0x200,
  ORZO_IMAGE_CUBE = 0x400,  // cube views (cube arrays from 7 layers on)
  ORZO_IMAGE_FULL_MIP_CHAIN = 0x1000,  // with fewer than 2 levels: floor(log2(max(w, h))) + 1
  ORZO_IMAGE_MUTABLE_FORMAT = 0x2000,
  ORZO_IMAGE_2D_ARRAY_COMPATIBLE = 0x4000,
  ORZO_IMAGE_DISJOINT = 0x8000,
  ORZO_IMAGE_NOT_OWNED = 0x10000,  // releasing it destroys the Vulkan image only
  ORZO_IMAGE_ARRAY_VIEW = 0x20000,  // the default view is a 2D array even with one layer
  ORZO_IMAGE_DEDICATED = 0x40000,  // set by the library: the image has memory of its own
};

// An image description. Fields in order.
struct orzo_image_info {
  uint32_t width;
  uint32_t height;
  uint32_t depth;  // 1 for 2D images
  uint32_t mip_levels;
  uint32_t layers;
  uint32_t format;  // VkFormat
  uint32_t aspect;  // set at creation: 1 colour, 2 depth, 4 stencil
  uint32_t reserved;  // 1, not read
  uint32_t flags;  // ORZO_IMAGE_*
  uint32_t swizzle[4];  // VkComponentSwizzle r, g, b, a for every view; 0 = identity
  // Samples per texel (a power of two up to the device's maximum usable
  // count); 0 means 1. A multisampled image has one level, no storage use
  // and no host access; it is drawn into and resolved, not uploaded to.
  uint32_t samples;
};

// width x height, depth 1, one level, one layer, R8G8B8A8_UNORM (37), flags
// 0, identity swizzle.
orzo_image_info orzo_CreateImageInfo(uint32_t width, uint32_t height);
// Swizzles for one- and two-channel images: {1, 1, 1, r} (alpha over white)
// and {r, r, r, g} (luminance and alpha).
void orzo_Swizzle111R(orzo_image_info *info);
void orzo_SwizzleRRRG(orzo_image_info *info);

// One row of the pixel-format table.
struct orzo_format_info {
  uint32_t channels;
  uint32_t bytes_per_pixel;  // 0 for block-compressed formats
  uint32_t block_width;
  uint32_t block_height;
  uint32_t bytes_per_block;
};
// The table row of a Vulkan format; unlisted formats give 0 channels, 0 bytes
// and a 1 x 1 block.
orzo_format_info orzo_GetFormatInfo(uint32_t format);
// Bytes of one level of width x height (x depth) texels in format (whole
// blocks for block-compressed formats).
uint64_t orzo_FormatByteSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth);
// Whether the device supports the format with the features of request (bits
// 2 linear tiling, 8 sampled, 0x10 storage, 0x20 colour attachment, 0x40
// depth attachment, 0x80 transfer source; 0x100: the answer is whether it can
// be a transfer destination). 0 for formats outside 1 to 185.
int orzo_IsFormatSupported(orzo_device *device, uint32_t format, uint32_t request);

// Layout kinds of the image transitions (orzo_imm_TransitionImage,
// orzo_cmd_TransitionImage).
enum : uint32_t {
  ORZO_LAYOUT_SHADER_READ = 1,  // depth formats: depth-stencil read-only
  ORZO_LAYOUT_GENERAL = 2,
  ORZO_LAYOUT_TRANSFER_SRC = 3,
  ORZO_LAYOUT_TRANSFER_DST = 4,
  ORZO_LAYOUT_COLOR_ATTACHMENT = 5,
  ORZO_LAYOUT_DEPTH_ATTACHMENT = 6,
  ORZO_LAYOUT_DEPTH_READ_ONLY = 7,
  ORZO_LAYOUT_PRESENT = 8,
};

// ---------------------------------------------------------------------------
// Images

// The image, marked alive; the empty handle on failure (logged).
orzo_handle orzo_CreateImage(orzo_device *device, const orzo_image_info *info);
// The image with size bytes of pixels uploaded at its width and height (and
// its mip chain generated when it has several levels). The empty handle when
// the image cannot be made; an image whose upload failed is released and the
// empty handle returned too.
orzo_handle orzo_CreateImageWithPixels(orzo_device *device, const void *pixels, uint64_t size,
                                       const orzo_image_info *info);
// The image of a handle, or null once it was released.
orzo_image *orzo_GetImage(orzo_handle handle);
// Queues the image for release in the device's current frame slot (released
// by the second orzo_UpdateDevice from now). The empty handle is ignored.
void orzo_FreeImage(orzo_handle handle);
// Releases the image at once: only when the GPU no longer uses it.
void orzo_FreeImageNow(orzo_handle handle);
// The image's description, with its computed aspect, levels and layers
// (null for null).
const orzo_image_info *orzo_ImageInfo(const orzo_image *image);
// The image's handle (empty for null).
orzo_handle orzo_ImageHandle(const orzo_image *image);
// The image's bindless index in a binding of the global set, -1 when none.
int32_t orzo_ImageBindlessIndex(const orzo_image *image, uint32_t binding);

// Uploads size bytes of pixels into level 0 (all layers the bytes cover, one
// after another) at width x height, then generates the other levels. 1, or 0
// (logged) with the image still usable.
int orzo_CopyDataToImage(orzo_device *device, const void *bytes, uint64_t size, orzo_image *image, uint32_t width,
                         uint32_t height);
// Reads level 0, layer 0 back into out, which holds orzo_FormatByteSize(format,
// width, height, 1) bytes. 1, or 0 (logged).
int orzo_CopyImageToData(orzo_device *device, orzo_image *image, void *out);

// ---------------------------------------------------------------------------
// Samplers

// A sampler description (Vulkan values). Fields in order.
struct orzo_sampler_info {
  uint32_t mag_filter;
  uint32_t min_filter;
  uint32_t mipmap_mode;
  uint32_t address_mode_u;
  uint32_t address_mode_v;
  uint32_t address_mode_w;
  uint32_t border_color;
  float mip_lod_bias;
  uint32_t anisotropy_enable;
  float max_anisotropy;
  uint32_t compare_enable;
  uint32_t compare_op;
  float min_lod;  // kept, not passed on: samplers are made with minimum LOD 0
  float max_lod;
};

// Linear filtering and mipmaps, anisotropy off (1.0), compare off (always),
// border 0, bias 0, LOD 0 to 14; clamp-to-edge or repeat addressing.
orzo_sampler_info *orzo_CreateSamplerInfoClampToEdge(orzo_sampler_info *info);
orzo_sampler_info *orzo_CreateSamplerInfoRepeat(orzo_sampler_info *info);

// A new sampler, marked alive; the empty handle on failure (logged).
orzo_handle orzo_CreateSampler(orzo_device *device, const orzo_sampler_info *info);
// The device's shared sampler of a description: made on first use and kept
// until the device is destroyed, so equal descriptions give the same handle.
// Do not free it. The empty handle on failure.
orzo_handle orzo_GetCachedSampler(orzo_device *device, const orzo_sampler_info *info);
// The sampler of a handle, or null once it was released.
orzo_sampler *orzo_GetSampler(orzo_handle handle);
// Releases a sampler and its bindless index at once (deferred with the frame
// slot, like images: orzo_FreeSampler).
void orzo_FreeSampler(orzo_handle handle);
void orzo_FreeSamplerNow(orzo_handle handle);
const orzo_sampler_info *orzo_SamplerInfo(const orzo_sampler *sampler);
int32_t orzo_SamplerBindlessIndex(const orzo_sampler *sampler);

// ---------------------------------------------------------------------------
// Bindless indexes of images and samplers

// An index of a sampled-image binding (1, 2, 3, 4 or 8) written with the
// image's default view, kept in the image for that binding: the image's
// index when it already holds one there, else a new one; -1 when the binding
// is full or the arguments do not fit. Given back when the image is released.
int32_t orzo_AcquireSampledImageIndex(orzo_device *device, orzo_image *image, uint32_t binding);
// The same for the storage-image binding (6); the image needs storage usage.
int32_t orzo_AcquireStorageImageIndex(orzo_device *device, orzo_image *image, uint32_t binding);
// The sampler's index of binding 0 (its own when it holds one); -1 when full.
int32_t orzo_AcquireSamplerIndex(orzo_device *device, orzo_sampler *sampler);
// Gives every index the image holds back at once; sampled-image slots show
// the default image again.
void orzo_ReleaseImageBindlessIndexes(orzo_device *device, orzo_image *image);

// The device's default image (one magenta texel) and default cube image.
orzo_image *orzo_GetDefaultImage(orzo_device *device);
orzo_image *orzo_GetDefaultCubeImage(orzo_device *device);

// ---------------------------------------------------------------------------
// Bitmaps

// CPU pixels. Fields in order.
struct orzo_bitmap {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  uint32_t bytes_per_pixel;
  uint32_t stride;  // width x bytes per pixel
  uint64_t size;  // bytes of pixels
  uint32_t format;  // VkFormat
  unsigned char *pixels;  // from the heap, unless borrowed
  uint32_t borrowed;  // set: the pixels belong to someone else and are never freed here
};

// Zeroed pixels of width x height in format: 1. 0 and "Format not supported
// for bitmaps\n" on the console for formats without a pixel size.
int orzo_AllocateBitmap(orzo_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format);
// Frees the pixels unless borrowed; the pixels become null.
void orzo_FreeBitmap(orzo_bitmap *bitmap);
// The destination's own pixels are freed and it becomes an owned copy of the
// source. 1, or 0 when memory ran out (the destination is then empty).
int orzo_CopyToBitmap(const orzo_bitmap *source, orzo_bitmap *destination);
// Converts 8-bit pixels of 1 to 4 channels to format (alpha_fill where the
// source has no alpha). Returns the format when it already was the bitmap's,
// else the new size in bytes (0 when the format has no pixel size or memory
// ran out; the bitmap is then unchanged).
uint64_t orzo_ConvertBitmap(orzo_bitmap *bitmap, uint32_t format, uint8_t alpha_fill);

// ---------------------------------------------------------------------------
// Atlas regions and image collections

// Where one bitmap lies in an atlas. Fields in order.
struct orzo_atlas_region {
  int32_t top;
  int32_t left;
  uint32_t width;
  uint32_t height;
  float uv[4];  // u_min, v_min, u_max, v_max
  int16_t uv_packed[4];  // each uv x 32767, truncated
  uint32_t layer;
  uint32_t image_layers;  // layers of the image the region belongs to
  uint32_t index;  // position in its collection
  uint32_t image_index;  // bindless index of the image
  uint32_t binding;  // the global-set binding of that index
};

// One layer of a packed collection (a bitmap header for the layer).
struct orzo_atlas_layer {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  uint32_t bytes_per_pixel;
  uint32_t stride;
  uint64_t size;
  uint64_t offset;  // of the layer in layer_pixels
  uint32_t format;
};

// One buffer-to-image copy of a layer (VkBufferImageCopy's layout).
struct orzo_image_copy_region {
  uint64_t buffer_offset;
  uint32_t buffer_row_length;
  uint32_t buffer_image_height;
  uint32_t aspect;
  uint32_t mip_level;
  uint32_t base_layer;
  uint32_t layer_count;
  int32_t offset[3];
  uint32_t extent[3];
};
static_assert(sizeof(orzo_image_copy_region) == 56);

// Bitmaps of one format and their regions. Fields in order.
struct orzo_image_collection {
  uint32_t format;
  orzo_bitmap *bitmaps;  // room for capacity
  orzo_atlas_region *regions;  // room for capacity
  uint32_t layer_count;  // after packing
  orzo_atlas_layer *layers;
  uint64_t layer_bytes;
  unsigned char *layer_pixels;  // all layers one after another
  orzo_image_copy_region *copy_regions;  // one per layer
  uint32_t padding;  // pixels kept free around each bitmap
  uint32_t capacity;
  uint32_t count;
  uint32_t largest_width;
  uint32_t largest_height;
  uint32_t reserved;  // 8
  uint32_t unplaced;  // bitmaps that fit no layer (left out of the atlas)
};

// A zeroed collection with room for capacity bitmaps. 1, or 0 when memory
// ran out.
int orzo_CreateImageCollection(orzo_image_collection *collection, uint32_t format, uint32_t capacity);
// Copies a bitmap in (converted to the collection's format, alpha 255) and
// returns its region; null when the collection is full, the bytes are fewer
// than the bitmap needs or the format has no pixel size.
orzo_atlas_region *orzo_AddImageCollectionBitmap(orzo_image_collection *collection, const void *pixels, uint64_t size,
                                                 uint32_t width, uint32_t height, uint32_t format);
// Packs the collection into layers of layer_width x layer_height and uploads
// them as one layered image (flags | ORZO_IMAGE_ARRAY_VIEW, or 0x21189 for
// flags 0: device-local, sampled, transfer source and destination, full mip
// chain). The empty handle on failure (logged). A bitmap larger than a layer
// is refused with a message and keeps its zero region.
orzo_handle orzo_CreateImageAtlas(orzo_device *device, orzo_image_collection *collection, uint32_t layer_width,
                                  uint32_t layer_height, uint32_t flags);
// Frees every array and every bitmap's own pixels, then zeroes it.
void orzo_FreeImageCollection(orzo_image_collection *collection);
// Packs into layers without making an image (the atlas's first step). 1, or 0
// when memory ran out or nothing could be placed.
int orzo__pack_image_collection(orzo_image_collection *collection, uint32_t layer_width, uint32_t layer_height);

// A zeroed region with uv (0, 0, 1, 1) and one image layer.
orzo_atlas_region *orzo_NewAtlasRegion(orzo_atlas_region *region);
// width in the low, height in the high 32 bits.
uint64_t orzo_RegionDimensions(const orzo_atlas_region *region);
uint32_t orzo_RegionLayerIndex(const orzo_atlas_region *region);
const float *orzo_RegionUV(const orzo_atlas_region *region);
// image_index = the image's bindless index in binding, binding = binding.
void orzo_BindAtlasRegionToImage(orzo_atlas_region *region, uint32_t binding, const orzo_image *image);
void orzo_BindImageCollectionToImage(orzo_image_collection *collection, uint32_t binding, const orzo_image *image);
