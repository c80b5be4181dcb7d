// GPU textures of a collection's new images (see image_textures.h).
#include "images/image_textures.h"

#include <cstring>

#include "orzo.h"

namespace emb_editor {

namespace {

constexpr uint32_t kBlockImageFlags =
    ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_ARRAY_VIEW;
// Plain images upload level 0 only and have the smaller levels generated from it, so the texture
// is a copy source as well as a destination. Block images bring their own levels.
constexpr uint32_t kPlainImageFlags = kBlockImageFlags | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_FULL_MIP_CHAIN;
constexpr const char *kTextureFailed =
    "Unable to create a texture for a particle image. It will render as the default image.";

uint32_t Channels(const CollectionImage &image) { return ImageFormatChannels(image.format); }

void ApplySwizzle(orzo_image_info *info, ImageFormat format) {
  const ImageSwizzle s = ImageFormatSwizzle(format);
  info->swizzle[0] = s.r;
  info->swizzle[1] = s.g;
  info->swizzle[2] = s.b;
  info->swizzle[3] = s.a;
}

}  // namespace

// Chooses between block data and plain pixels and counts the staging bytes.
// CreateParticleImageTexture sums these counts to size one shared buffer and FillTextureStaging
// writes that many bytes, so all three must agree on the layout.
TextureUpload PlanTextureUpload(const CollectionImage &image, bool block_supported) {
  TextureUpload plan{};
  const Ktx2Image *k = image.ktx2;
  // The KTX2 levels are used only if they match the image's format, frame count and frame size and
  // the device supports the format; otherwise the bitmap's pixels are uploaded in a plain format.
  if (IsBlockFormat(image.format) && k && k->vk_format == BlockFormatVkFormat(image.format) && block_supported &&
      k->layers == image.frame_count && k->width == image.frame_width && k->height == image.frame_height) {
    plan.block = true;
    plan.vk_format = BlockFormatTextureVkFormat(image.format);
    plan.levels = k->level_count;
    for (uint32_t level = 0; level < k->level_count; ++level) plan.bytes += k->uncompressed_length[level];
    return plan;
  }
  plan.vk_format = ImageFormatVkFormat(image.format);
  plan.levels = 1;
  // Widening the first factor keeps the whole product in 64 bits. At one byte per channel, 4
  // frames of 64 x 64 with 4 channels take 65,536 bytes.
  plan.bytes = uint64_t(image.frame_count) * image.frame_width * image.frame_height * Channels(image);
  return plan;
}

void FillTextureStaging(const CollectionImage &image, const TextureUpload &plan, uint8_t *out) {
  // Any byte the frame copies leave unwritten is uploaded as zero.
  std::memset(out, 0, plan.bytes);
  if (plan.block) {
    for (uint32_t level = 0; level < plan.levels; ++level) {
      std::memcpy(out, image.ktx2->level_data[level], image.ktx2->uncompressed_length[level]);
      out += image.ktx2->uncompressed_length[level];
    }
    return;
  }
  const uint64_t frame_bytes = uint64_t(image.frame_width) * image.frame_height * Channels(image);
  // Frames lie row by row in the sheet: a sheet 256 wide with 64 x 64 frames has 4 columns, so
  // frame 5 starts at x 64, y 64. Keeping at least one column avoids a division by zero below.
  uint32_t columns = image.frame_width ? image.bitmap.width / image.frame_width : 1;
  if (columns < 1) columns = 1;
  for (uint32_t i = 0; i < image.frame_count; ++i)
    CopyBitmapRegion(image.bitmap, image.frame_width * (i % columns), image.frame_height * (i / columns),
                     image.frame_width, image.frame_height, image.format, out + frame_bytes * i);
}

// Makes three passes over the pending images: plan and total the bytes, record the uploads into
// one command buffer, then bind the textures and drop the CPU data. Returns how many textures were
// made.
uint32_t CreateParticleImageTexture(orzo_device *device, ImageCollection &collection, int32_t sampler_index,
                                    std::vector<std::string> *messages) {
  const uint32_t pending = collection.pending.load(std::memory_order_acquire);
  if (pending == 0) return 0;
  const size_t count = collection.images.size();
  // Pending images are the tail of the list: with 10 images and 3 pending, work starts at index 7.
  // A count larger than the list starts at 0.
  const size_t first = pending < count ? count - pending : 0;
  std::vector<TextureUpload> plans;
  uint64_t total = 0;
  for (size_t i = first; i < count; ++i) {
    const CollectionImage &image = *collection.images[i];
    const uint32_t block_format = BlockFormatTextureVkFormat(image.format);
    const bool supported = block_format && orzo_IsFormatSupported(device, block_format, 0x109);
    plans.push_back(PlanTextureUpload(image, supported));
    total += plans.back().bytes;
  }
  uint32_t made = 0;
  orzo_buffer *staging = total ? orzo_CreateDedicatedStagingBuffer(device, total, nullptr) : nullptr;
  orzo_queue_slot *slot = staging ? orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS) : nullptr;
  if (slot) {
    uint8_t *bytes = static_cast<uint8_t *>(orzo_BufferData(staging));
    uint64_t offset = 0;
    for (size_t i = first; i < count; ++i) {
      CollectionImage &image = *collection.images[i];
      const TextureUpload &plan = plans[i - first];
      FillTextureStaging(image, plan, bytes + offset);
      orzo_image_info info = orzo_CreateImageInfo(image.frame_width, image.frame_height);
      info.format = plan.vk_format;
      info.layers = image.frame_count;
      info.mip_levels = plan.block ? plan.levels : 0;
      info.flags = plan.block ? kBlockImageFlags : kPlainImageFlags;
      ApplySwizzle(&info, image.format);
      // A plan of zero bytes gets an empty handle and so takes the same path as a texture that
      // could not be created; the loop then goes on with the next image.
      image.gpu_image = plan.bytes ? orzo_CreateImage(device, &info) : orzo_handle{};
      orzo_image *gpu = orzo_GetImage(image.gpu_image);
      if (!gpu) {
        image.gpu_image = orzo_handle{};
        if (messages)
          messages->push_back(kTextureFailed);
        else
          emb_PrintMessage(kTextureFailed);
        offset += plan.bytes;
        continue;
      }
      // Plain images ask for 0 levels and leave the count to the full-chain flag, so the real
      // number is read back for the transitions.
      const orzo_image_info &actual = *orzo_ImageInfo(gpu);
      orzo_imm_TransitionImage(slot, gpu, ORZO_LAYOUT_TRANSFER_DST, 0, actual.mip_levels, 0, actual.layers);
      std::vector<orzo_image_copy_region> regions;
      uint64_t at = offset;
      for (uint32_t level = 0; level < plan.levels; ++level) {
        orzo_image_copy_region r{};
        r.buffer_offset = at;
        r.aspect = 1;
        r.mip_level = level;
        r.layer_count = image.frame_count;
        // Each side stops at 1: a 16 x 4 frame at level 3 is 2 x 1, since 4 >> 3 is 0.
        r.extent[0] = std::max(image.frame_width >> level, 1u);
        r.extent[1] = std::max(image.frame_height >> level, 1u);
        r.extent[2] = 1;
        regions.push_back(r);
        at += plan.block ? image.ktx2->uncompressed_length[level] : plan.bytes;
      }
      orzo_imm_CopyBufferToImage(slot, regions.data(), uint32_t(regions.size()), staging, gpu);
      // Has to come after the copy that fills level 0 and before the shader-read transition.
      if (!plan.block && actual.mip_levels >= 2) orzo_imm_GenerateMipmaps(slot, gpu);
      orzo_imm_TransitionImage(slot, gpu, ORZO_LAYOUT_SHADER_READ, 0, actual.mip_levels, 0, actual.layers);
      offset += plan.bytes;
      ++made;
    }
    orzo_imm_EndCommandBuffer(slot);
  } else if (total) {
    for (size_t i = first; i < count; ++i)
      if (messages) messages->push_back(kTextureFailed);
  }
  if (staging) orzo_FreeBufferNow(staging);
  // Images without a texture pass through here too: their regions keep the bindless index they
  // had, and their owned pixels and KTX2 data are freed as well.
  for (size_t i = first; i < count; ++i) {
    CollectionImage &image = *collection.images[i];
    if (orzo_image *gpu = orzo_GetImage(image.gpu_image)) {
      const int32_t index = orzo_AcquireSampledImageIndex(device, gpu, ORZO_BINDLESS_COLLECTION_IMAGES);
      for (FrameRegion &region : image.frames) {
        region.bindless_index = index;
        region.sampler_index = sampler_index;
      }
    }
    FreeKtx2(image.ktx2);
    image.ktx2 = nullptr;
    image.ktx2_bytes.free();
    // The texture holds the pixels now (spawn maps and conversions decode
    // the entry's file bytes).
    if (image.owns_pixels) {
      FreeImageBitmap(image.bitmap);
      image.owns_pixels = false;
    }
  }
  // Clears the whole count, so an image appended while this function runs would lose its pending
  // mark.
  collection.pending.store(0, std::memory_order_release);
  return made;
}

// Packs the library's ramps into an atlas, or makes a blank texture when there are no ramps or
// their collection cannot be created. Both cases return true if the texture exists;
// ColorRampDrawIndex tells them apart by the collection's count.
bool CreateColorRampTexture(orzo_device *device, emb_effect_library *library, ColorRampTexture *texture) {
  orzo_FreeImageCollection(&texture->collection);
  texture->image = orzo_handle{};
  texture->index = -1;
  texture->built = false;
  texture->library = library;
  // Library and version are stored before anything can fail, because ColorRampTextureCurrent
  // compares these two and does not look at `built`.
  texture->version = library ? uint32_t(emb_GetColorRampVersion(library)) : 0;
  const uint32_t count = library ? emb_GetColorRampCount(library) : 0;
  constexpr uint32_t kRampFormat = 97;  // R16G16B16A16_SFLOAT
  if (count > 0 && orzo_CreateImageCollection(&texture->collection, kRampFormat, count)) {
    for (uint32_t i = 0; i < count; ++i)
      if (emb_color_ramp *ramp = emb_GetColorRamp(library, i))
        orzo_AddImageCollectionBitmap(&texture->collection, ramp->data, ramp->size, ramp->width, ramp->height,
                                      kRampFormat);
    texture->image = orzo_CreateImageAtlas(device, &texture->collection, 256, 256, 0x109);
  } else {
    orzo_image_info info = orzo_CreateImageInfo(256, 256);
    info.flags = kBlockImageFlags;
    texture->image = orzo_CreateImage(device, &info);
    if (orzo_image *blank = orzo_GetImage(texture->image)) {
      orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS);
      // Nothing is copied into the blank texture; it only needs the layout that shaders sample
      // from.
      orzo_imm_TransitionImage(slot, blank, ORZO_LAYOUT_SHADER_READ, 0, 1, 0, 1);
      orzo_imm_EndCommandBuffer(slot);
    }
  }
  orzo_image *image = orzo_GetImage(texture->image);
  if (!image) return false;
  texture->index = orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_COLLECTION_IMAGES);
  if (texture->collection.count)
    orzo_BindImageCollectionToImage(&texture->collection, ORZO_BINDLESS_COLLECTION_IMAGES, image);
  texture->built = true;
  return true;
}

bool ColorRampTextureCurrent(const ColorRampTexture &texture, emb_effect_library *library) {
  // A build that failed is not tried again until the ramps change.
  return library && texture.library == library && texture.version == uint32_t(emb_GetColorRampVersion(library));
}

int32_t ColorRampDrawIndex(const ColorRampTexture &texture) {
  // The blank texture's texels are undefined: sprites stay untinted.
  if (!texture.built || texture.collection.count == 0) return -1;
  return texture.index;
}

// Clearing `library` makes ColorRampTextureCurrent return false and clearing `built` makes
// ColorRampDrawIndex return -1, so the released texture is neither drawn nor taken as current.
void ReleaseColorRampTexture(ColorRampTexture *texture) {
  orzo_FreeImage(texture->image);
  texture->image = orzo_handle{};
  texture->index = -1;
  texture->built = false;
  texture->library = nullptr;
  orzo_FreeImageCollection(&texture->collection);
}

}  // namespace emb_editor
