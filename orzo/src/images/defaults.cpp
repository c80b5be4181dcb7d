// The device's image resources: the default images that fill unused
// sampled-image slots, the debug font of the text overlay, and the sweep of
// the image, view and sampler stores at device shutdown.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "device/device_internal.h"
#include "images/images_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

// 96 glyphs, character codes 32 to 127: one byte per row from the top, bit 7
// the leftmost pixel.
const uint8_t orzo__debug_font_glyphs[96][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 32 space
    {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x00},  // 33 !
    {0x36, 0x36, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00},  // 34 "
    {0x24, 0x24, 0x7E, 0x24, 0x7E, 0x24, 0x24, 0x00},  // 35 #
    {0x10, 0x3C, 0x50, 0x38, 0x0A, 0x3C, 0x08, 0x00},  // 36 $
    {0x62, 0x64, 0x08, 0x10, 0x20, 0x4C, 0x8C, 0x00},  // 37 %
    {0x30, 0x48, 0x30, 0x62, 0x94, 0x88, 0x74, 0x00},  // 38 &
    {0x18, 0x18, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00},  // 39 '
    {0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00},  // 40 (
    {0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00},  // 41 )
    {0x00, 0x2A, 0x1C, 0x7F, 0x1C, 0x2A, 0x00, 0x00},  // 42 *
    {0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00},  // 43 +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x20},  // 44 ,
    {0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00},  // 45 -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00},  // 46 .
    {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00},  // 47 /
    {0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00},  // 48 0
    {0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 49 1
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C, 0x00},  // 50 2
    {0x38, 0x44, 0x04, 0x18, 0x04, 0x44, 0x38, 0x00},  // 51 3
    {0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08, 0x00},  // 52 4
    {0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00},  // 53 5
    {0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00},  // 54 6
    {0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00},  // 55 7
    {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00},  // 56 8
    {0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30, 0x00},  // 57 9
    {0x00, 0x18, 0x18, 0x00, 0x18, 0x18, 0x00, 0x00},  // 58 :
    {0x00, 0x18, 0x18, 0x00, 0x18, 0x18, 0x20, 0x00},  // 59 ;
    {0x08, 0x10, 0x20, 0x40, 0x20, 0x10, 0x08, 0x00},  // 60 <
    {0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00},  // 61 =
    {0x40, 0x20, 0x10, 0x08, 0x10, 0x20, 0x40, 0x00},  // 62 >
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x00, 0x10, 0x00},  // 63 ?
    {0x38, 0x44, 0x5C, 0x54, 0x5C, 0x40, 0x3C, 0x00},  // 64 @
    {0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00},  // 65 A
    {0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00},  // 66 B
    {0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00},  // 67 C
    {0x70, 0x48, 0x44, 0x44, 0x44, 0x48, 0x70, 0x00},  // 68 D
    {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00},  // 69 E
    {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00},  // 70 F
    {0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00},  // 71 G
    {0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00},  // 72 H
    {0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 73 I
    {0x0E, 0x04, 0x04, 0x04, 0x44, 0x44, 0x38, 0x00},  // 74 J
    {0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00},  // 75 K
    {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00},  // 76 L
    {0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00},  // 77 M
    {0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x44, 0x00},  // 78 N
    {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00},  // 79 O
    {0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00},  // 80 P
    {0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00},  // 81 Q
    {0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00},  // 82 R
    {0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00},  // 83 S
    {0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00},  // 84 T
    {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00},  // 85 U
    {0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00},  // 86 V
    {0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00},  // 87 W
    {0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00},  // 88 X
    {0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x10, 0x00},  // 89 Y
    {0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00},  // 90 Z
    {0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00},  // 91 [
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x00},  // 92 backslash
    {0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00},  // 93 ]
    {0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00},  // 94 ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // 95 _
    {0x20, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},  // 96 `
    {0x00, 0x00, 0x38, 0x04, 0x3C, 0x44, 0x3C, 0x00},  // 97 a
    {0x40, 0x40, 0x78, 0x44, 0x44, 0x44, 0x78, 0x00},  // 98 b
    {0x00, 0x00, 0x38, 0x40, 0x40, 0x44, 0x38, 0x00},  // 99 c
    {0x04, 0x04, 0x3C, 0x44, 0x44, 0x44, 0x3C, 0x00},  // 100 d
    {0x00, 0x00, 0x38, 0x44, 0x7C, 0x40, 0x38, 0x00},  // 101 e
    {0x18, 0x24, 0x20, 0x70, 0x20, 0x20, 0x20, 0x00},  // 102 f
    {0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x38},  // 103 g
    {0x40, 0x40, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00},  // 104 h
    {0x10, 0x00, 0x30, 0x10, 0x10, 0x10, 0x38, 0x00},  // 105 i
    {0x08, 0x00, 0x18, 0x08, 0x08, 0x08, 0x48, 0x30},  // 106 j
    {0x40, 0x40, 0x48, 0x50, 0x60, 0x50, 0x48, 0x00},  // 107 k
    {0x30, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00},  // 108 l
    {0x00, 0x00, 0x68, 0x54, 0x54, 0x44, 0x44, 0x00},  // 109 m
    {0x00, 0x00, 0x58, 0x64, 0x44, 0x44, 0x44, 0x00},  // 110 n
    {0x00, 0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00},  // 111 o
    {0x00, 0x00, 0x78, 0x44, 0x44, 0x78, 0x40, 0x40},  // 112 p
    {0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x04},  // 113 q
    {0x00, 0x00, 0x58, 0x64, 0x40, 0x40, 0x40, 0x00},  // 114 r
    {0x00, 0x00, 0x3C, 0x40, 0x38, 0x04, 0x78, 0x00},  // 115 s
    {0x20, 0x20, 0x70, 0x20, 0x20, 0x24, 0x18, 0x00},  // 116 t
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x4C, 0x34, 0x00},  // 117 u
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00},  // 118 v
    {0x00, 0x00, 0x44, 0x44, 0x54, 0x54, 0x28, 0x00},  // 119 w
    {0x00, 0x00, 0x44, 0x28, 0x10, 0x28, 0x44, 0x00},  // 120 x
    {0x00, 0x00, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x38},  // 121 y
    {0x00, 0x00, 0x7C, 0x08, 0x10, 0x20, 0x7C, 0x00},  // 122 z
    {0x0C, 0x10, 0x10, 0x20, 0x10, 0x10, 0x0C, 0x00},  // 123 {
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00},  // 124 |
    {0x60, 0x10, 0x10, 0x08, 0x10, 0x10, 0x60, 0x00},  // 125 }
    {0x00, 0x00, 0x22, 0x54, 0x88, 0x00, 0x00, 0x00},  // 126 ~
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 127 block
};

// Glyph g fills texels 64 * g to 64 * g + 63, one byte each, which is the layout
// orzo__create_debug_font relies on for its region offsets. Code 65 is glyph 33 and starts at
// texel 2112; the last glyph ends at 96 * 64 = 6144.
void orzo__expand_debug_font(uint8_t texels[6144]) {
  for (uint32_t glyph = 0; glyph < 96; ++glyph)
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        texels[glyph * 64 + y * 8 + x] = ((orzo__debug_font_glyphs[glyph][y] >> x) & 1) ? 255 : 0;
}

namespace {

constexpr uint8_t kMagenta[4] = {255, 0, 255, 255};
// The sampled flag gives the usage that bindless slots need, and the transfer destination flag is
// what lets the staging copy write the texels.
constexpr uint32_t kDefaultFlags = ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST;

// The lookup is unchecked because images fresh from orzo__create_image are not yet marked alive.
// An empty handle gives null, which is how callers here notice that creation failed.
orzo_image *made(orzo_handle handle) {
  void *item = orzo_IsEmptyHandle(handle) ? nullptr : orzo__get_store_item_unchecked(handle.store, handle.value);
  return (orzo_image *)item;
}

// Uploads one staging buffer into every layer given by the regions of a
// freshly made image, between the transitions to transfer destination and to
// shader read. 1, or 0 (logged).
int upload_layers(orzo_device *device, orzo_image *image, const void *bytes, uint64_t size,
                  const orzo_image_copy_region *regions, uint32_t count) {
  // The staging buffer is filled from bytes at creation, so the caller's memory is not needed by
  // the recorded copy. Several regions may read the same staged bytes, as the cube faces do.
  orzo_buffer *staging = orzo_CreateDedicatedStagingBuffer(device, size, bytes);
  orzo_queue_slot *slot = staging ? orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS) : nullptr;
  // Reached when either the staging buffer or the command buffer could not be had. No copy has
  // been recorded yet, so the staging buffer need not wait for the GPU.
  if (!slot) {
    orzo_FreeBufferNow(staging);
    return 0;
  }
  const orzo_image_info &info = image->info;
  // All levels and layers move together, so the image has one layout throughout when the regions
  // are copied and again when shaders read it.
  orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_TRANSFER_DST, 0, info.mip_levels, 0, info.layers);
  orzo_imm_CopyBufferToImage(slot, regions, count, staging, image);
  orzo_imm_TransitionImage(slot, image, ORZO_LAYOUT_SHADER_READ, 0, info.mip_levels, 0, info.layers);
  int done = orzo_imm_EndCommandBuffer(slot);
  // Only a successful end shows that the GPU has finished with the staging buffer. Otherwise the
  // buffer goes through the deferred release, since the copy might still be reading it.
  if (done)
    orzo_FreeBufferNow(staging);
  else
    orzo_FreeBuffer(staging);
  return done;
}

// Describes a copy of one whole colour layer at level 0. The zero initialisation supplies the
// fields not set here, among them the mip level and the image offset.
orzo_image_copy_region layer_region(uint64_t offset, uint32_t layer, uint32_t width, uint32_t height) {
  orzo_image_copy_region region{};
  region.buffer_offset = offset;
  region.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  region.base_layer = layer;
  region.layer_count = 1;
  region.extent[0] = width;
  region.extent[1] = height;
  region.extent[2] = 1;
  return region;
}

// Releases a half-made image of the device's own.
void drop(orzo_handle &handle) {
  // The release works on the item directly, as the image was never marked alive. Clearing the
  // caller's handle afterwards makes later lookups through it fail instead of reaching a released
  // slot.
  orzo__release_image(made(handle));
  handle = {};
}

}  // namespace

int orzo__create_default_resources(orzo_device *device) {
  // Runs once per device: an existing state makes the call fail, including a state left behind by
  // an earlier attempt that failed further down.
  if (!orzo__as_device(device) || device->images) return 0;
  auto *state =
      (orzo_image_state *)orzo__allocate_with_growth(orzo__device_allocator(device), sizeof(orzo_image_state));
  if (!state) return 0;
  // The handles and the view pointer must start empty, because the shutdown code and the getters
  // read this state even if creation stops halfway.
  std::memset((void *)state, 0, sizeof *state);
  // Attached before any image is made, so that orzo__release_device_images finds and frees the
  // state after a failure too.
  device->images = state;

  // The default image: one magenta texel.
  orzo_image_info info = orzo_CreateImageInfo(1, 1);
  info.flags = kDefaultFlags;
  // One RGBA texel is exactly the 4 bytes of kMagenta. This call uploads the texel and marks the
  // image alive, or returns an empty handle.
  state->default_image = orzo_CreateImageWithPixels(device, kMagenta, sizeof kMagenta, &info);
  // The default cube: six layers of that texel, one region each.
  info.layers = 6;
  info.flags = kDefaultFlags | ORZO_IMAGE_CUBE;
  // The cube goes through the internal creation step instead, because its six layers need separate
  // regions and it should become alive only after they are filled.
  state->default_cube_image = orzo__create_image(device, &info);
  if (orzo_image *cube = made(state->default_cube_image)) {
    orzo_image_copy_region regions[6];
    // All six regions have buffer offset 0, so the one staged texel is copied into layers 0 to 5.
    for (uint32_t i = 0; i < 6; ++i) regions[i] = layer_region(0, i, 1, 1);
    if (upload_layers(device, cube, kMagenta, sizeof kMagenta, regions, 6))
      orzo__mark_store_item_alive(state->default_cube_image.store, orzo_HandleIndex(state->default_cube_image.value));
    else
      drop(state->default_cube_image);
  }
  // These checked lookups gather every earlier failure in one place: an image that was not
  // created, or a cube that was dropped, comes back as null.
  orzo_image *image = orzo_GetImage(state->default_image);
  orzo_image *cube = orzo_GetImage(state->default_cube_image);
  // The state and whichever image did succeed stay with the device until
  // orzo__release_device_images. The bindless defaults are left unset.
  if (!image || !cube) {
    orzo__log(device, "Unable to create the default images.\n");
    orzo__console_warning("Unable to create the default images: unused bindless image slots stay unwritten.\n");
    return 0;
  }
  // The cube-array view, where the device has cube-map arrays.
  if (device->enabled_capabilities & 0x80) {
    auto view = orzo__device_op<orzo_vk_create_image_view_fn>(device, ORZO_SLOT_CREATE_IMAGE_VIEW);
    // The view spans one level and six layers, a single cube seen through the array type. It may
    // stay null, and that does not make the function fail.
    state->default_cube_array_view =
        view ? view(device, cube, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 1, 0, 0, 6, nullptr) : nullptr;
  }
  orzo_bindless_state *bindless = device->bindless;
  // Without bindless state there are no slots to fill, and the default images alone count as
  // success.
  if (!bindless) return 1;
  // The defaults must be in the bindless state before the loop below asks for default descriptors
  // to be written.
  bindless->default_image = image;
  bindless->default_cube_image = cube;
  bindless->default_cube_array_view = state->default_cube_array_view;
  // Every slot of the sampled-image bindings starts with its default.
  const orzo_device_settings &s = device->settings;
  // Each row pairs a binding number with the number of slots the settings give it. The loop passes
  // 0 as the first slot, so the whole binding is covered.
  const uint32_t counts[5][2] = {{1, s.bindless_sampled_images[0]},
                                 {2, s.bindless_sampled_images[1]},
                                 {3, s.bindless_sampled_images[2]},
                                 {4, s.bindless_sampled_images[3]},
                                 {8, s.bindless_sampled_images_8}};
  for (const auto &binding : counts) orzo__write_default_image_descriptors(device, binding[0], 0, binding[1]);
  return 1;
}

int orzo__create_debug_font(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return 0;
  // The expanded font lives on the stack, which is enough because upload_layers copies it into the
  // staging buffer before returning.
  uint8_t texels[6144];
  orzo__expand_debug_font(texels);
  orzo_image_info info = orzo_CreateImageInfo(8, 8);
  // One layer per glyph: a character code c is found in layer c - 32, so code 65 is layer 33.
  // Layers also keep neighbouring glyphs from bleeding into each other when sampled.
  info.layers = 96;
  info.format = VK_FORMAT_R8_UNORM;
  info.flags = kDefaultFlags;
  orzo_handle font = orzo__create_image(device, &info);
  orzo_image *image = made(font);
  orzo_image_copy_region regions[96];
  // With one byte per texel a glyph takes 8 * 8 = 64 bytes. Layer 95 starts at 6080 and ends at
  // 6144, the size of the staged array.
  for (uint32_t i = 0; i < 96; ++i) regions[i] = layer_region(64 * i, i, 8, 8);
  // The image is still not alive at this point, so a failed upload can drop it directly. The
  // device's font fields are untouched on this path.
  if (!image || !upload_layers(device, image, texels, sizeof texels, regions, 96)) {
    if (image) drop(font);
    orzo__log(device, "Unable to create the debug font.\n");
    return 0;
  }
  // From here on checked lookups accept the font, and its contents are complete.
  orzo__mark_store_item_alive(font.store, orzo_HandleIndex(font.value));
  device->debug_font_image = font;
  // Index acquisition needs the image record, which stays valid because the device now holds the
  // handle and nothing has released it.
  device->debug_font_image_index = orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_COLLECTION_IMAGES);
  orzo_sampler_info sampler_info;
  device->debug_font_sampler = orzo_CreateSampler(device, orzo_CreateSamplerInfoClampToEdge(&sampler_info));
  // The sampler is looked up again from its handle, so a sampler that could not be created shows
  // up in the index tested below.
  device->debug_font_sampler_index = orzo_AcquireSamplerIndex(device, orzo_GetSampler(device->debug_font_sampler));
  // Text can be drawn only with both indexes, so one negative index makes the call fail. The image
  // and the handles stay on the device, and the shutdown sweep deals with what was made.
  return device->debug_font_image_index >= 0 && device->debug_font_sampler_index >= 0;
}

// Gives null before orzo__create_default_resources has run and after the shutdown release, since
// device->images is null at both times.
orzo_image *orzo_GetDefaultImage(orzo_device *device) {
  return orzo__as_device(device) && device->images ? orzo_GetImage(device->images->default_image) : nullptr;
}

// Works like orzo_GetDefaultImage, and also gives null when the cube was dropped after a failed
// upload.
orzo_image *orzo_GetDefaultCubeImage(orzo_device *device) {
  return orzo__as_device(device) && device->images ? orzo_GetImage(device->images->default_cube_image) : nullptr;
}

// ---------------------------------------------------------------------------
// Shutdown

namespace {

// Image and sampler slots hold the record itself, so the item pointer is the object.
void release_stored_image(void *, void *item) { orzo__release_image((orzo_image *)item); }
void release_stored_sampler(void *, void *item) { orzo__release_sampler((orzo_sampler *)item); }
// View slots hold a pointer to a record allocated elsewhere, hence the extra dereference here and
// in the next hook.
void release_stored_view(void *, void *item) { orzo__release_image_view(*(orzo_image_view **)item); }
void release_stored_views(void *, void *item) { orzo__release_image_view_array(*(orzo_image_view_array **)item); }

}  // namespace

// Call this while the device's allocator, stores and function slots still work, as the release
// functions use all of them. The order is: forget the defaults, sweep the stores, then free the
// image state.
void orzo__release_device_images(orzo_device *device) {
  if (!ORZO_INVARIANT(orzo__as_device(device))) return;
  // No released index is rewritten with a default that is going too.
  if (device->bindless) {
    device->bindless->default_image = nullptr;
    device->bindless->default_cube_image = nullptr;
    device->bindless->default_cube_array_view = nullptr;
  }
  // The font image and sampler are not released by name; they sit in the stores and go with the
  // sweeps below. Clearing the handles keeps the device from naming swept slots.
  device->debug_font_image = device->debug_font_sampler = {};
  // -1 is the mark for no bindless index, the same value that new images carry in
  // bindless_indexes.
  device->debug_font_image_index = device->debug_font_sampler_index = -1;
  orzo_resource_store *stores = device->stores;
  // The type check skips a store that was never set up, so a device whose creation stopped early
  // can pass through here. Images go first, and each takes its default view with it, leaving the
  // view sweep with the views made separately.
  if (orzo_IsStructType(&stores[ORZO_STORE_IMAGES], ORZO_STRUCT_TYPE_RESOURCE_STORE))
    orzo__sweep_resource_store(&stores[ORZO_STORE_IMAGES], false, release_stored_image, nullptr);
  if (orzo_IsStructType(&stores[ORZO_STORE_SAMPLERS], ORZO_STRUCT_TYPE_RESOURCE_STORE))
    orzo__sweep_resource_store(&stores[ORZO_STORE_SAMPLERS], false, release_stored_sampler, nullptr);
  // The flag is true for the two stores whose slots hold pointers and false for those holding
  // records, in step with the casts in the hooks.
  if (orzo_IsStructType(&stores[ORZO_STORE_IMAGE_VIEWS], ORZO_STRUCT_TYPE_RESOURCE_STORE))
    orzo__sweep_resource_store(&stores[ORZO_STORE_IMAGE_VIEWS], true, release_stored_view, nullptr);
  if (orzo_IsStructType(&stores[ORZO_STORE_IMAGE_VIEW_ARRAYS], ORZO_STRUCT_TYPE_RESOURCE_STORE))
    orzo__sweep_resource_store(&stores[ORZO_STORE_IMAGE_VIEW_ARRAYS], true, release_stored_views, nullptr);
  if (orzo_image_state *state = device->images) {
    orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
    // The vector's pointer is stored in the state, so it has to be freed before the state is.
    orzo__vector_free(allocator, state->cached_samplers);
    orzo_tlsf_free(allocator, state);
    // Makes the default image getters return null from now on and a second release skip this
    // block.
    device->images = nullptr;
  }
}
