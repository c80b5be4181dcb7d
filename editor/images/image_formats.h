// The editor's image kinds and the table of block-compressed kinds.
//
// An image of the editor's image library is stored in the effect library as
// an encoded file whose kind is its ImageFormat: PNG for the uncompressed
// kinds 1 to 4, raw RGBA8 texels for kind 5, KTX2 with BC4, BC5 or BC7 blocks
// for kinds 6 to 9. Each block kind has an uncompressed twin with the same
// channel meaning (6 and 4, 7 and 3, 8 and 2, 9 and 1); code that handles
// channels maps a block kind to its twin first (ImageFormatTwin).
//
// BlockFormat is one row of a constant table of four rows, looked up by kind
// with a linear scan (FindBlockFormat); a kind without a row is not block
// compressed. Every function here is a pure function of its arguments and may
// run on any thread.
#pragma once

#include <cstdint>

#include "emberloom/strings.h"

namespace emb_editor {

// How an image's pixels are stored and how its texture is built. Any value not
// listed is named "Unknown" and treated as four channels.
using ImageFormat = uint32_t;
enum : ImageFormat {
  ImageFormat_Unknown = 0,  // detect from the bytes (decoder input only)
  ImageFormat_Rgba = 1,  // PNG, 4 channels
  ImageFormat_LuminanceAlpha = 2,  // PNG, 2 channels: grey (from red), alpha
  ImageFormat_Luminance = 3,  // PNG, 1 channel: grey (from red), drawn with alpha 1
  ImageFormat_Alpha = 4,  // PNG, 1 channel: alpha, drawn white
  ImageFormat_RgbaRaw = 5,  // raw RGBA8 texels, size from the caller
  ImageFormat_AlphaBc4 = 6,  // KTX2, BC4: as 4
  ImageFormat_LuminanceBc4 = 7,  // KTX2, BC4: as 3
  ImageFormat_LuminanceAlphaBc5 = 8,  // KTX2, BC5: as 2
  ImageFormat_RgbaBc7 = 9,  // KTX2, BC7: as 1
};

// Vulkan formats the image code names.
inline constexpr uint32_t VkFormat_R8_UNORM = 9;
inline constexpr uint32_t VkFormat_R8G8_UNORM = 16;
inline constexpr uint32_t VkFormat_R8G8B8A8_UNORM = 37;
inline constexpr uint32_t VkFormat_BC4_UNORM_BLOCK = 139;
inline constexpr uint32_t VkFormat_BC5_UNORM_BLOCK = 141;
inline constexpr uint32_t VkFormat_BC7_UNORM_BLOCK = 145;

// Khronos Data Format colour models of the block kinds.
inline constexpr uint32_t KhrDfModel_BC4 = 131;
inline constexpr uint32_t KhrDfModel_BC5 = 132;
inline constexpr uint32_t KhrDfModel_BC7 = 134;

// One block-compressed kind (texel blocks of 4 x 4).
struct BlockFormat {
  uint32_t image_format;  // ImageFormat
  uint32_t ktx2_vk_format;  // written to and required in a KTX2 file header
  uint32_t texture_vk_format;  // the format of the GPU texture made from the blocks
  uint32_t block_bytes;  // bytes per 4 x 4 block
  uint32_t channels;  // bytes per texel of the channel buffers the codecs read and write
  uint32_t dfd_color_model;  // KhrDfModel_*
  const char *swizzle;  // "KTXswizzle" value, or null: no swizzle entry is written
};

inline constexpr uint32_t BlockFormatCount = 4;
// Rows for kinds 6, 7, 8 and 9, in that order.
extern const BlockFormat BlockFormats[BlockFormatCount];

// The row of a kind, or null when the kind is not block-compressed.
const BlockFormat *FindBlockFormat(ImageFormat format);
// The first row whose KTX2 vkFormat is `vk_format`, or null (a BC4 file
// matches the row of kind 6).
const BlockFormat *FindBlockFormatByKtx2VkFormat(uint32_t vk_format);

// What a scan of an image's RGBA texels found. "Visible" means alpha above 0.
struct ImageChannelAnalysis {
  uint8_t grey;  // 1 when every visible texel has red = green = blue
  uint8_t opaque;  // 1 when every alpha is 255
  uint8_t white;  // 1 when every visible texel is pure white
};

// Vulkan component swizzles (VkComponentSwizzle values).
enum : uint32_t {
  ComponentSwizzle_Identity = 0,
  ComponentSwizzle_Zero = 1,
  ComponentSwizzle_One = 2,
  ComponentSwizzle_R = 3,
  ComponentSwizzle_G = 4,
  ComponentSwizzle_B = 5,
  ComponentSwizzle_A = 6,
};

// The component mapping of a texture: the source of its red, green, blue and
// alpha as the shader samples them.
struct ImageSwizzle {
  uint32_t r, g, b, a;
  bool operator==(const ImageSwizzle &) const = default;
};

// The kind's name ("RGBA", "Alpha (BC4)", ...), "Unknown" for any other value.
const char *ImageFormatName(ImageFormat format);
// Channels an image of this kind keeps: 2 for 2 and 8; 1 for 3, 4, 6 and 7;
// 4 for every other value.
uint32_t ImageFormatChannels(ImageFormat format);
// The uncompressed twin of a block kind (6 -> 4, 7 -> 3, 8 -> 2, 9 -> 1); any
// other kind is returned as it is.
ImageFormat ImageFormatTwin(ImageFormat format);
// The format of an uncompressed texture of this kind: R8G8 for two channels,
// R8 for one, R8G8B8A8 otherwise.
uint32_t ImageFormatVkFormat(ImageFormat format);
// (R, R, R, G) for 2 and 8; (R, R, R, ONE) for 3 and 7; (ONE, ONE, ONE, R) for
// 4 and 6; four IDENTITY values otherwise.
ImageSwizzle ImageFormatSwizzle(ImageFormat format);
// Whether the kind has a BlockFormat row (6 to 9).
bool IsBlockFormat(ImageFormat format);
// The row's KTX2 vkFormat, 0 without a row.
uint32_t BlockFormatVkFormat(ImageFormat format);
// The row's texture vkFormat, 0 without a row.
uint32_t BlockFormatTextureVkFormat(ImageFormat format);

// The kinds a user may convert to, in menu order (1, 2, 3, 4, 9, 8, 7, 6);
// `count` receives 8. Kind 5 is never offered.
const ImageFormat *ConvertibleFormatList(uint32_t *count);

// GPU memory of a texture with a full mip chain: for a block kind
// ceil(width / 4) x ceil(height / 4) x block bytes x layers, otherwise
// layers x width x height x channels; then that plus a third of it.
uint64_t ImageFormatGpuBytes(ImageFormat format, uint32_t layers, uint32_t width, uint32_t height);

// The size text of the conversion menus: "%.1f KB" of bytes / 1024 below
// 1048576 bytes, otherwise "%.1f MB" of bytes / 1048576.
emb_str32 ImageByteSizeText(uint64_t bytes);

// The file name an image gets when stored as `format`: the stem followed by
// ".png" (kinds 1 to 4) or ".ktx2" (kinds 6 to 9). The stem drops the name's
// extension when it is one of the image extensions (".png", ".ktx2", ".ktx",
// ".jpg", ".jpeg", ".bmp", ".tga", in any case): flare.PNG as kind 9 becomes
// flare.ktx2, flare.gif as kind 1 flare.gif.png, .hidden as kind 1
// .hidden.png. Other kinds return the name unchanged. Names hold at most 255
// characters; a longer result keeps its extension and loses the end of its
// stem.
emb_str256 ImageFileNameForFormat(const char *name, ImageFormat format);

}  // namespace emb_editor
