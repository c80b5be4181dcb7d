/*
 * Answers questions about image formats from one table of block formats and a few switches: names,
 * channel counts, Vulkan formats, swizzles, GPU sizes and file names. A format with a row in the
 * table is block compressed, and the other block queries go through the same lookup. Block formats
 * borrow the swizzle of their uncompressed twin, so the two cannot drift apart. Apart from
 * constant tables nothing is stored, and the functions depend only on their arguments.
 */
#include "images/image_formats.h"

#include <cstdio>
#include <cstring>

namespace emb_editor {

// A row gives the format, its Vulkan format in a KTX2 file and as a texture, the bytes of a 4 x 4
// block, the channels, the data format model and the swizzle text. "rrr1" spreads the one stored
// channel over red, green and blue and sets alpha to one. BC7 holds all four channels and has no
// swizzle text.
const BlockFormat BlockFormats[BlockFormatCount] = {
    {ImageFormat_AlphaBc4, VkFormat_BC4_UNORM_BLOCK, VkFormat_BC4_UNORM_BLOCK, 8, 1, KhrDfModel_BC4, "111r"},
    {ImageFormat_LuminanceBc4, VkFormat_BC4_UNORM_BLOCK, VkFormat_BC4_UNORM_BLOCK, 8, 1, KhrDfModel_BC4, "rrr1"},
    {ImageFormat_LuminanceAlphaBc5, VkFormat_BC5_UNORM_BLOCK, VkFormat_BC5_UNORM_BLOCK, 16, 2, KhrDfModel_BC5, "rrrg"},
    {ImageFormat_RgbaBc7, VkFormat_BC7_UNORM_BLOCK, VkFormat_BC7_UNORM_BLOCK, 16, 4, KhrDfModel_BC7, nullptr},
};

const BlockFormat *FindBlockFormat(ImageFormat format) {
  for (const BlockFormat &row : BlockFormats)
    if (row.image_format == format) return &row;
  return nullptr;
}

// Both BC4 rows have the same Vulkan format, so a BC4 value finds the alpha row, which comes
// first. The result alone does not tell alpha from luminance.
const BlockFormat *FindBlockFormatByKtx2VkFormat(uint32_t vk_format) {
  for (const BlockFormat &row : BlockFormats)
    if (row.ktx2_vk_format == vk_format) return &row;
  return nullptr;
}

const char *ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat_Rgba: return "RGBA";
    case ImageFormat_LuminanceAlpha: return "Luminance + Alpha";
    case ImageFormat_Luminance: return "Luminance";
    case ImageFormat_Alpha: return "Alpha";
    case ImageFormat_RgbaRaw: return "RGBA (raw)";
    case ImageFormat_AlphaBc4: return "Alpha (BC4)";
    case ImageFormat_LuminanceBc4: return "Luminance (BC4)";
    case ImageFormat_LuminanceAlphaBc5: return "Luminance + Alpha (BC5)";
    case ImageFormat_RgbaBc7: return "RGBA (BC7)";
    default: return "Unknown";
  }
}

uint32_t ImageFormatChannels(ImageFormat format) {
  switch (format) {
    case ImageFormat_LuminanceAlpha:
    case ImageFormat_LuminanceAlphaBc5: return 2;
    case ImageFormat_Luminance:
    case ImageFormat_Alpha:
    case ImageFormat_AlphaBc4:
    case ImageFormat_LuminanceBc4: return 1;
    // Both RGBA kinds, BC7 and unknown values end up here.
    default: return 4;
  }
}

ImageFormat ImageFormatTwin(ImageFormat format) {
  switch (format) {
    case ImageFormat_AlphaBc4: return ImageFormat_Alpha;
    case ImageFormat_LuminanceBc4: return ImageFormat_Luminance;
    case ImageFormat_LuminanceAlphaBc5: return ImageFormat_LuminanceAlpha;
    case ImageFormat_RgbaBc7: return ImageFormat_Rgba;
    default: return format;
  }
}

// Picks the uncompressed 8-bit format by channel count, for block formats too: BC5 gives R8G8. The
// compressed format comes from BlockFormatTextureVkFormat.
uint32_t ImageFormatVkFormat(ImageFormat format) {
  switch (ImageFormatChannels(format)) {
    case 2: return VkFormat_R8G8_UNORM;
    case 1: return VkFormat_R8_UNORM;
    default: return VkFormat_R8G8B8A8_UNORM;
  }
}

ImageSwizzle ImageFormatSwizzle(ImageFormat format) {
  switch (ImageFormatTwin(format)) {
    case ImageFormat_LuminanceAlpha:
      return {ComponentSwizzle_R, ComponentSwizzle_R, ComponentSwizzle_R, ComponentSwizzle_G};
    case ImageFormat_Luminance:
      return {ComponentSwizzle_R, ComponentSwizzle_R, ComponentSwizzle_R, ComponentSwizzle_One};
    case ImageFormat_Alpha:
      return {ComponentSwizzle_One, ComponentSwizzle_One, ComponentSwizzle_One, ComponentSwizzle_R};
    default:
      return {ComponentSwizzle_Identity, ComponentSwizzle_Identity, ComponentSwizzle_Identity,
              ComponentSwizzle_Identity};
  }
}

bool IsBlockFormat(ImageFormat format) { return FindBlockFormat(format) != nullptr; }

uint32_t BlockFormatVkFormat(ImageFormat format) {
  const BlockFormat *row = FindBlockFormat(format);
  // Zero is Vulkan's undefined format, returned for formats that are not block compressed.
  return row ? row->ktx2_vk_format : 0;
}

uint32_t BlockFormatTextureVkFormat(ImageFormat format) {
  const BlockFormat *row = FindBlockFormat(format);
  return row ? row->texture_vk_format : 0;
}

const ImageFormat *ConvertibleFormatList(uint32_t *count) {
  // Static, so the returned pointer stays valid. The order is the menu's order, with the block
  // formats after the PNG ones; RGBA (raw) is not offered.
  static constexpr ImageFormat kinds[] = {
      ImageFormat_Rgba,    ImageFormat_LuminanceAlpha,    ImageFormat_Luminance,    ImageFormat_Alpha,
      ImageFormat_RgbaBc7, ImageFormat_LuminanceAlphaBc5, ImageFormat_LuminanceBc4, ImageFormat_AlphaBc4,
  };
  if (count) *count = uint32_t(sizeof(kinds) / sizeof(kinds[0]));
  return kinds;
}

uint64_t ImageFormatGpuBytes(ImageFormat format, uint32_t layers, uint32_t width, uint32_t height) {
  uint64_t bytes;
  if (const BlockFormat *row = FindBlockFormat(format)) {
    // Partly covered blocks count whole: 5 x 5 texels take 2 x 2 blocks, which is 32 bytes in BC4.
    // Widening to 64 bits first keeps the products from wrapping.
    uint64_t blocks = ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4);
    bytes = blocks * row->block_bytes * layers;
  } else {
    bytes = uint64_t(layers) * width * height * ImageFormatChannels(format);
  }
  // A full mip chain adds about a third (1/4 + 1/16 + ...), so those 32 bytes become 42.
  return bytes + bytes / 3;
}

emb_str32 ImageByteSizeText(uint64_t bytes) {
  emb_str32 text;
  if (bytes < 1048576)
    text.Setf("%.1f KB", double(bytes) / 1024.0);
  else
    text.Setf("%.1f MB", double(bytes) / 1048576.0);
  return text;
}

namespace {

bool IsKnownImageExtension(const char *extension, size_t length) {
  static constexpr const char *known[] = {".png", ".ktx2", ".ktx", ".jpg", ".jpeg", ".bmp", ".tga"};
  // The length includes the dot. Five is the longest known extension and also what `lower` can
  // hold with its terminator, so this test must precede the copy.
  if (length > 5) return false;
  char lower[6] = {};
  for (size_t i = 0; i < length; ++i) {
    char c = extension[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  for (const char *k : known)
    if (std::strcmp(lower, k) == 0) return true;
  return false;
}

}  // namespace

// Swaps a known image extension for the format's own: "tree.tga" becomes "tree.ktx2" for a block
// format. An unknown ending is kept as part of the name, so "v1.2" becomes "v1.2.png". Other
// formats, such as RGBA (raw), return the name unchanged.
emb_str256 ImageFileNameForFormat(const char *name, ImageFormat format) {
  emb_str256 result;
  if (!name) name = "";
  const char *extension;
  // Relies on the PNG formats having consecutive values from ImageFormat_Rgba to
  // ImageFormat_Alpha.
  if (format >= ImageFormat_Rgba && format <= ImageFormat_Alpha)
    extension = ".png";
  else if (IsBlockFormat(format))
    extension = ".ktx2";
  else {
    result.Set(name);
    return result;
  }

  size_t length = std::strlen(name);
  size_t stem = length;
  const char *dot = std::strrchr(name, '.');
  const char *slash = std::strrchr(name, '/');
  const char *backslash = std::strrchr(name, '\\');
  const char *separator = slash > backslash ? slash : backslash;
  // A dot before the last separator belongs to a folder, and a leading dot starts the name itself;
  // neither begins an extension.
  if (dot && dot != name && (!separator || dot > separator)) {
    size_t at = size_t(dot - name);
    if (IsKnownImageExtension(dot, length - at)) stem = at;
  }

  // Keep the extension whole when the result would not fit: the stem gives way.
  size_t extension_length = std::strlen(extension);
  size_t room = emb_str256::capacity - 1 - extension_length;
  if (stem > room) stem = room;
  char buffer[emb_str256::capacity];
  std::memcpy(buffer, name, stem);
  // The extra byte is the terminator, for which `room` left space.
  std::memcpy(buffer + stem, extension, extension_length + 1);
  result.Set(buffer);
  return result;
}

}  // namespace emb_editor
