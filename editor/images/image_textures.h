// GPU textures of a collection's new images: one array texture per image,
// one layer per frame. A block-kind image whose KTX2 levels match its frame
// layout (and whose format the device samples) uploads its blocks with
// their mip chain; every other image uploads its frames in the channel
// layout of its kind and gets its mip chain made on the GPU.
//
// Main thread, on the device's thread. The images are uploaded through one
// staging buffer in one immediate command buffer, which is waited for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/image_library.h"
#include "orzo/images.h"

struct orzo_device;

namespace emb_editor {

// How one image will be uploaded.
struct TextureUpload {
  bool block;  // the KTX2 levels as they are
  uint32_t vk_format;
  uint32_t levels;  // block form: the file's levels; plain: 1 (the chain is made on the GPU)
  uint64_t bytes;  // staging bytes
};

// The upload form of an image: `block_supported` is whether the device
// samples the block kind's texture format.
TextureUpload PlanTextureUpload(const CollectionImage &image, bool block_supported);
// Writes the image's staging bytes (plan.bytes of them): the KTX2 levels in
// order, or each frame in its kind's texel layout, frame i taken from column
// i mod c and row i div c of the sheet (c = sheet width / frame width).
void FillTextureStaging(const CollectionImage &image, const TextureUpload &plan, uint8_t *out);

// Creates the textures of every pending image of the collection, binds its
// frame regions to the texture's bindless index (binding 3) and the sampler,
// frees the images' KTX2 data and owned pixels, and sets the pending count
// to 0. An image whose texture cannot be made is left without one (it draws
// as the default image) and named in `messages`. Returns the number of
// textures made.
uint32_t CreateParticleImageTexture(orzo_device *device, ImageCollection &collection, int32_t sampler_index,
                                    std::vector<std::string> *messages = nullptr);

// A library's colour-ramp texture: every colour ramp of the library
// (R16G16B16A16_SFLOAT) packed into 256 x 256 layers, or one blank 256 x 256
// image when it has none, with its bindless index in binding 3.
struct ColorRampTexture {
  orzo_handle image{};
  int32_t index = -1;
  orzo_image_collection collection{};
  bool built = false;  // the last build made an image
  emb_effect_library *library = nullptr;  // the last build's library and its colour-ramp version
  uint32_t version = 0;
};
// True when the texture was last built for the library's ramps as they are
// now (a blank texture for a library without ramps, or a build that failed,
// counts as such).
bool ColorRampTextureCurrent(const ColorRampTexture &texture, emb_effect_library *library);
// The bindless index the sprite draws sample, or -1 when sprites are to be
// drawn untinted (no texture, or a blank one).
int32_t ColorRampDrawIndex(const ColorRampTexture &texture);
// Builds the texture (the collection is freed first). The old image, when
// there is one, is the caller's to release. False when no image could be made.
bool CreateColorRampTexture(orzo_device *device, emb_effect_library *library, ColorRampTexture *texture);
// Releases the texture's image (one frame slot later) and its collection.
void ReleaseColorRampTexture(ColorRampTexture *texture);

}  // namespace emb_editor
