// Image collections and atlases: bitmaps of one format packed into the layers
// of one layered image with stb_rect_pack, uploaded in one transfer, and the
// atlas regions that tell shaders where each bitmap lies.
#include <cstdlib>
#include <cstring>

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "device/device_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"

namespace {

// Upper bound on the packing rounds. If 300 bitmaps each fill a whole layer, 255 are placed and 45
// are counted as unplaced.
constexpr uint32_t kMaxLayers = 255;
constexpr uint32_t kDefaultAtlasFlags = 0x21189;  // device-local, sampled, transfer both ways, full mips, array view

// Drops the results of packing but keeps bitmaps and regions, so the collection can be packed
// again. Nulling the pointers makes repeated calls harmless.
void free_layers(orzo_image_collection *c) {
  std::free(c->layers);
  std::free(c->layer_pixels);
  std::free(c->copy_regions);
  c->layers = nullptr;
  c->layer_pixels = nullptr;
  c->copy_regions = nullptr;
  c->layer_count = 0;
  c->layer_bytes = 0;
}

// Packs rects into a fresh W x H target; returns how many were placed.
int pack_round(stbrp_rect *rects, int count, uint32_t width, uint32_t height, stbrp_node *nodes) {
  stbrp_context context;
  // With as many nodes as the target is wide, stb_rect_pack works at full pixel resolution, so the
  // node array must hold at least width entries. The packer keeps no state between rounds.
  stbrp_init_target(&context, int(width), int(height), nodes, int(width));
  stbrp_pack_rects(&context, rects, count);
  int placed = 0;
  for (int i = 0; i < count; ++i) placed += rects[i].was_packed ? 1 : 0;
  return placed;
}

// Moves the rects not packed to the front; returns their number.
int keep_unpacked(stbrp_rect *rects, int count) {
  // Compacts in place; the write index never passes the read index, so no unread entry is lost.
  // For was_packed of 1, 0, 1, 0 the second and fourth rects move to the front, in order, and 2 is
  // returned.
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (!rects[i].was_packed) rects[kept++] = rects[i];
  return kept;
}

// The coordinates are inset by half a texel, so filtering at the edge does not reach the
// neighbours. A region 64 wide at x 0 in a layer 256 wide gets 0.5/256 and 63.5/256, packed by
// truncation as 63 and 8127. The region's width and height must already be set.
void set_uv(orzo_atlas_region *r, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  r->left = int32_t(x);
  r->top = int32_t(y);
  r->uv[0] = (float(x) + 0.5f) / float(width);
  r->uv[1] = (float(y) + 0.5f) / float(height);
  r->uv[2] = (float(x) - 0.5f + float(r->width)) / float(width);
  r->uv[3] = (float(y) - 0.5f + float(r->height)) / float(height);
  for (int i = 0; i < 4; ++i) r->uv_packed[i] = int16_t(r->uv[i] * 32767.0f);
}

// Copies a bitmap's rows into its layer at (x, y), clamped to the layer.
void place_rows(const orzo_bitmap &bitmap, unsigned char *layer, uint32_t x, uint32_t y, uint32_t width,
                uint32_t height, uint32_t bpp) {
  if (!bitmap.pixels || x >= width || y >= height) return;
  // Source and layer have different row lengths: the bitmap advances by its stride, the layer by
  // width * bpp. The subtractions cannot wrap because x and y were checked above.
  uint32_t columns = bitmap.width < width - x ? bitmap.width : width - x;
  uint32_t rows = bitmap.height < height - y ? bitmap.height : height - y;
  for (uint32_t row = 0; row < rows; ++row)
    std::memcpy(layer + (uint64_t(y + row) * width + x) * bpp, bitmap.pixels + uint64_t(row) * bitmap.stride,
                size_t(columns) * bpp);
}

}  // namespace

int orzo_CreateImageCollection(orzo_image_collection *collection, uint32_t format, uint32_t capacity) {
  if (!collection) return 0;
  // Old contents are overwritten, not released, so a collection already in use must be freed
  // first.
  std::memset((void *)collection, 0, sizeof *collection);
  collection->format = format;
  collection->reserved = 8;
  // A capacity of zero succeeds without arrays; every later add is then refused by the capacity
  // check.
  if (capacity == 0) return 1;
  collection->bitmaps = (orzo_bitmap *)std::calloc(capacity, sizeof(orzo_bitmap));
  collection->regions = (orzo_atlas_region *)std::calloc(capacity, sizeof(orzo_atlas_region));
  if (!collection->bitmaps || !collection->regions) {
    // The count is still zero, so this releases just the array that was obtained. It also clears
    // the struct, which is why the format is set again.
    orzo_FreeImageCollection(collection);
    collection->format = format;
    return 0;
  }
  collection->capacity = capacity;
  return 1;
}

orzo_atlas_region *orzo_AddImageCollectionBitmap(orzo_image_collection *collection, const void *pixels, uint64_t size,
                                                 uint32_t width, uint32_t height, uint32_t format) {
  // Copies the caller's pixels, converts them to the collection's format if needed, and only then
  // takes a slot, so a failed add leaves the collection unchanged. The returned pointer stays
  // valid until the collection is freed, as the regions array never grows.
  if (!collection || !pixels || collection->count >= collection->capacity || width == 0 || height == 0) return nullptr;
  // 1.
  orzo_bitmap bitmap{};
  if (!orzo_AllocateBitmap(&bitmap, width, height, format)) return nullptr;
  // The needed size is that of the allocated bitmap in the source format, before conversion. Bytes
  // beyond it are ignored.
  if (size < bitmap.size) {
    orzo__console_warning("A bitmap of %u x %u needs %llu bytes, %llu were given: it is not added.\n", width, height,
                          (unsigned long long)bitmap.size, (unsigned long long)size);
    orzo_FreeBitmap(&bitmap);
    return nullptr;
  }
  std::memcpy(bitmap.pixels, pixels, size_t(bitmap.size));
  // 2.
  if (format != collection->format && orzo_ConvertBitmap(&bitmap, collection->format, 255) == 0) {
    orzo_FreeBitmap(&bitmap);
    return nullptr;
  }
  // 3.
  uint32_t index = collection->count++;
  orzo_atlas_region *region = &collection->regions[index];
  std::memset((void *)region, 0, sizeof *region);
  region->width = width;
  region->height = height;
  region->index = index;
  region->image_layers = 1;
  // The struct copy hands the pixels over to the collection, so the local bitmap must not be freed
  // after this.
  collection->bitmaps[index] = bitmap;
  if (width > collection->largest_width) collection->largest_width = width;
  if (height > collection->largest_height) collection->largest_height = height;
  return region;
}

void orzo_FreeImageCollection(orzo_image_collection *collection) {
  if (!collection) return;
  for (uint32_t i = 0; i < collection->count; ++i) orzo_FreeBitmap(&collection->bitmaps[i]);
  std::free(collection->bitmaps);
  std::free(collection->regions);
  free_layers(collection);
  std::memset((void *)collection, 0, sizeof *collection);
}

// Packs in two passes: the first only counts layers so that the pixel memory can be allocated in
// one piece, the second repeats the rounds and fills it. Layer sides are limited to what a signed
// int holds, because stb_rect_pack takes ints. A return of 1 can still leave bitmaps out, which
// unplaced tells.
int orzo__pack_image_collection(orzo_image_collection *c, uint32_t width, uint32_t height) {
  if (!c || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return 0;
  free_layers(c);
  c->unplaced = 0;
  const uint32_t bpp = orzo_GetFormatInfo(c->format).bytes_per_pixel;
  if (bpp == 0) {
    orzo__console("Format not supported for bitmaps\n");
    return 0;
  }
  const uint32_t p = c->padding;
  // 1. One rectangle per bitmap; one that no layer can hold is refused
  // here rather than tried on layer after layer.
  auto *rects = (stbrp_rect *)std::calloc(c->count ? c->count : 1, sizeof(stbrp_rect));
  auto *nodes = (stbrp_node *)std::calloc(width, sizeof(stbrp_node));
  if (!rects || !nodes) {
    std::free(rects);
    std::free(nodes);
    return 0;
  }
  int count = 0;
  for (uint32_t i = 0; i < c->count; ++i) {
    // Padding is added on both sides: with a padding of 2, a 60 x 30 bitmap takes a 64 x 34
    // rectangle, and its pixels later start 2 to the right of and 2 below the rectangle's corner.
    uint64_t w = uint64_t(c->bitmaps[i].width) + 2 * p, h = uint64_t(c->bitmaps[i].height) + 2 * p;
    if (w > width || h > height) {
      orzo__console_warning(
          "Image atlas: bitmap %u of %u x %u (padding %u) is larger than a layer of %u x %u "
          "and is left out of the atlas.\n",
          i, c->bitmaps[i].width, c->bitmaps[i].height, p, width, height);
      ++c->unplaced;
      continue;
    }
    // The id keeps the bitmap's index, since a rect's position in the array changes as bitmaps are
    // skipped and packed rects are removed.
    rects[count++] = {int(i), int(w), int(h), 0, 0, 0};
  }
  // 2. Count the layers.
  auto *pending = (stbrp_rect *)std::calloc(count ? count : 1, sizeof(stbrp_rect));
  if (!pending) {
    std::free(rects);
    std::free(nodes);
    return 0;
  }
  // Counting consumes its array, so it works on a copy and leaves rects complete for the second
  // pass.
  std::memcpy(pending, rects, sizeof(stbrp_rect) * count);
  uint32_t layers = 0;
  for (int left = count; left > 0 && layers < kMaxLayers; ++layers) {
    if (pack_round(pending, left, width, height, nodes) == 0) break;  // cannot happen: every rect fits a layer
    left = keep_unpacked(pending, left);
  }
  std::free(pending);
  // Also reached when the collection is empty or every bitmap was too large, so packing nothing
  // counts as failure.
  if (layers == 0) {
    std::free(rects);
    std::free(nodes);
    return 0;
  }
  // 3.
  const uint64_t layer_size = uint64_t(width) * height * bpp;
  // The layers share one zeroed block, so padding and gaps are zero. At 1024 x 1024 with 4 bytes
  // per pixel a layer is 4 MiB; three take 12 MiB, and the third starts at 8 MiB.
  c->layers = (orzo_atlas_layer *)std::calloc(layers, sizeof(orzo_atlas_layer));
  c->copy_regions = (orzo_image_copy_region *)std::calloc(layers, sizeof(orzo_image_copy_region));
  c->layer_pixels = (unsigned char *)std::calloc(1, size_t(layer_size * layers));
  if (!c->layers || !c->copy_regions || !c->layer_pixels) {
    free_layers(c);
    std::free(rects);
    std::free(nodes);
    return 0;
  }
  c->layer_count = layers;
  c->layer_bytes = layer_size * layers;
  // 4, 5. The same rounds again, now placing the pixels.
  int left = count;
  for (uint32_t i = 0; i < layers; ++i) {
    orzo_atlas_layer &layer = c->layers[i];
    layer = {width,          height,   orzo_GetFormatInfo(c->format).channels, bpp, width * bpp, layer_size,
             layer_size * i, c->format};
    unsigned char *pixels = c->layer_pixels + layer.offset;
    // Must see the same rects in the same order as the matching counting round, so that it gives
    // the same placement and the layer count holds.
    if (left > 0) pack_round(rects, left, width, height, nodes);
    for (int r = 0; r < left; ++r) {
      if (!rects[r].was_packed) continue;
      uint32_t index = uint32_t(rects[r].id);
      uint32_t x = uint32_t(rects[r].x) + p, y = uint32_t(rects[r].y) + p;
      orzo_atlas_region &region = c->regions[index];
      region.layer = i;
      set_uv(&region, x, y, width, height);
      place_rows(c->bitmaps[index], pixels, x, y, width, height, bpp);
    }
    left = keep_unpacked(rects, left);
    // Each layer is uploaded whole, padding included; its offset in layer_pixels serves as the
    // offset in the staging buffer.
    orzo_image_copy_region &copy = c->copy_regions[i];
    copy = {};
    copy.buffer_offset = layer.offset;
    copy.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    copy.base_layer = i;
    copy.layer_count = 1;
    copy.extent[0] = width;
    copy.extent[1] = height;
    copy.extent[2] = 1;
  }
  // Bitmaps beyond the last layer stay out, as those too large.
  if (left > 0) {
    orzo__console_warning("Image atlas: %d bitmaps do not fit in %u layers and are left out of the atlas.\n", left,
                          kMaxLayers);
    c->unplaced += uint32_t(left);
  }
  std::free(rects);
  std::free(nodes);
  return 1;
}

// Packs, creates the image, then uploads all layers in one command buffer. Each failure returns an
// empty handle, but the packed layers stay in the collection until it is packed again or freed.
orzo_handle orzo_CreateImageAtlas(orzo_device *device, orzo_image_collection *collection, uint32_t layer_width,
                                  uint32_t layer_height, uint32_t flags) {
  if (!orzo__as_device(device) || !collection) return {};
  // 1.
  if (!orzo__pack_image_collection(collection, layer_width, layer_height)) {
    orzo__log(device, "Unable to pack an image collection of %u bitmaps into layers of %u x %u.\n", collection->count,
              layer_width, layer_height);
    return {};
  }
  // 2.
  orzo_image_info info = orzo_CreateImageInfo(layer_width, layer_height);
  info.layers = collection->layer_count;
  info.format = collection->format;
  info.flags = flags ? flags | ORZO_IMAGE_ARRAY_VIEW : kDefaultAtlasFlags;
  orzo_handle handle = orzo_CreateImage(device, &info);
  orzo_image *image = orzo_GetImage(handle);
  // A failed creation is noticed here, through the lookup of its handle.
  if (!image) return {};
  // 3.
  orzo_buffer *staging = orzo_CreateDedicatedStagingBuffer(device, collection->layer_bytes, collection->layer_pixels);
  orzo_queue_slot *slot = staging ? orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS) : nullptr;
  if (!slot) {
    orzo_FreeBufferNow(staging);
    orzo_FreeImage(handle);
    return {};
  }
  // 4.
  const orzo_image_info &own = image->info;
  // Every mip level and layer is moved to the transfer layout, although the copy fills only the
  // first level.
  orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_DST, 0, own.mip_levels, 0, own.layers);
  orzo_imm_CopyBufferToImage(slot, collection->copy_regions, collection->layer_count, staging, image);
  bool mips = own.mip_levels >= 2 && orzo_imm_GenerateMipmaps(slot, image);
  // Runs when there is a single level or when mip generation reports failure, so that the image
  // still ends up readable by shaders.
  if (!mips) orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_SHADER_READ, 0, own.mip_levels, 0, own.layers);
  int done = orzo_imm_EndCommandBuffer(slot);
  // 5.
  if (!done) {
    orzo_FreeBuffer(staging);
    orzo_FreeImage(handle);
    return {};
  }
  orzo_FreeBufferNow(staging);
  // Regions learn the layer count only after the upload has succeeded; until then they keep the 1
  // set when the bitmap was added.
  for (uint32_t i = 0; i < collection->count; ++i) collection->regions[i].image_layers = collection->layer_count;
  return handle;
}

// ---------------------------------------------------------------------------
// Regions

orzo_atlas_region *orzo_NewAtlasRegion(orzo_atlas_region *region) {
  // Resets storage that the caller owns; nothing is allocated. The UVs span the full 0 to 1
  // without the half-texel inset of packed regions, and width and height stay zero for the caller
  // to set.
  if (!region) return nullptr;
  std::memset((void *)region, 0, sizeof *region);
  region->uv[2] = region->uv[3] = 1.0f;
  region->uv_packed[2] = region->uv_packed[3] = 32767;
  region->image_layers = 1;
  return region;
}

// Height goes in the upper 32 bits and width in the lower: 64 x 32 gives 0x0000002000000040. A
// null region gives 0.
uint64_t orzo_RegionDimensions(const orzo_atlas_region *region) {
  return region ? (uint64_t(region->height) << 32) | region->width : 0;
}

// A null region gives 0, which is also the index of the first layer.
uint32_t orzo_RegionLayerIndex(const orzo_atlas_region *region) { return region ? region->layer : 0; }

// Points into the region itself, so the values change when the collection is packed again.
const float *orzo_RegionUV(const orzo_atlas_region *region) { return region ? region->uv : nullptr; }

void orzo_BindAtlasRegionToImage(orzo_atlas_region *region, uint32_t binding, const orzo_image *image) {
  if (!region) return;
  // The index is looked up once and stored, so the region does not follow later changes of the
  // image's index.
  region->image_index = uint32_t(orzo_ImageBindlessIndex(image, binding));
  region->binding = binding;
}

void orzo_BindImageCollectionToImage(orzo_image_collection *collection, uint32_t binding, const orzo_image *image) {
  if (!collection) return;
  // Covers every bitmap added, including those packing left out, so a bound region is no proof
  // that its bitmap lies in the atlas.
  for (uint32_t i = 0; i < collection->count; ++i) orzo_BindAtlasRegionToImage(&collection->regions[i], binding, image);
}
