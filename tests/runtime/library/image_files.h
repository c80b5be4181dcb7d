// Small real image files for the image tests: PNGs written byte by byte
// (signature, IHDR, PLTE for palette images, IDAT as a zlib stream of stored
// deflate blocks, IEND, each chunk with its CRC-32) and KTX2 files laid out
// from the KTX2 header, index and level index.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace image_files {

inline uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

inline uint32_t Adler32(const std::vector<uint8_t> &data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

inline void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
inline void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}
inline void PutLe64(std::vector<uint8_t> &out, uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(uint8_t(v >> shift));
}

inline void PutChunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &body) {
  PutBe32(out, uint32_t(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, Crc32(typed.data(), typed.size()));
}

inline uint32_t Channels(uint8_t colour_type) {
  switch (colour_type) {
    case 0: return 1;  // greyscale
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // greyscale + alpha
    default: return 4;  // RGBA
  }
}

// A w x h PNG of 8-bit samples of the colour type, its pixels a pattern that
// `seed` varies (so that equal sizes can still have different bytes).
inline std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, uint8_t colour_type = 6, uint32_t seed = 0) {
  std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});  // depth, colour type, deflate, filter, no interlace
  PutChunk(out, "IHDR", ihdr);
  if (colour_type == 3) {
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    PutChunk(out, "PLTE", palette);
  }

  const uint32_t channels = Channels(colour_type);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter type None
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < channels; ++c) raw.push_back(uint8_t(x * 7 + y * 13 + c * 61 + seed * 29));
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t done = 0;
  do {
    const size_t n = raw.size() - done < 65535 ? raw.size() - done : 65535;
    const bool last = done + n == raw.size();
    zlib.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    zlib.push_back(uint8_t(n));
    zlib.push_back(uint8_t(n >> 8));
    zlib.push_back(uint8_t(~n));
    zlib.push_back(uint8_t(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + long(done), raw.begin() + long(done + n));
    done += n;
  } while (done < raw.size());
  PutBe32(zlib, Adler32(raw));
  PutChunk(out, "IDAT", zlib);
  PutChunk(out, "IEND", {});
  return out;
}

inline constexpr uint32_t kVkBc4Unorm = 139;
inline constexpr uint32_t kVkBc4Snorm = 140;
inline constexpr uint32_t kVkBc5Unorm = 141;
inline constexpr uint32_t kVkBc5Snorm = 142;
inline constexpr uint32_t kVkBc7Unorm = 145;
inline constexpr uint32_t kVkBc7Srgb = 146;
inline constexpr uint32_t kVkRgba8Unorm = 37;

// A KTX2 file of one mip level: the 80-byte header and index, the level index
// and the block data of every layer (16 bytes per 4 x 4 block; BC4 blocks are
// 8 bytes). layer_count is stored as given (0 means "not an array").
inline std::vector<uint8_t> MakeKtx2(uint32_t vk_format, uint32_t w, uint32_t h, uint32_t layer_count,
                                     uint32_t seed = 0) {
  std::vector<uint8_t> out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  PutLe32(out, vk_format);
  PutLe32(out, 1);  // typeSize
  PutLe32(out, w);
  PutLe32(out, h);
  PutLe32(out, 0);  // pixelDepth
  PutLe32(out, layer_count);
  PutLe32(out, 1);  // faceCount
  PutLe32(out, 1);  // levelCount
  PutLe32(out, 0);  // supercompressionScheme
  for (int i = 0; i < 4; ++i) PutLe32(out, 0);  // dfd and kvd offsets and lengths
  PutLe64(out, 0);  // sgdByteOffset
  PutLe64(out, 0);  // sgdByteLength
  const uint64_t block_bytes = vk_format == kVkBc4Unorm || vk_format == kVkBc4Snorm ? 8 : 16;
  const uint64_t layers = layer_count ? layer_count : 1;
  const uint64_t level_bytes = uint64_t((w + 3) / 4) * ((h + 3) / 4) * block_bytes * layers;
  const uint64_t level_offset = out.size() + 24;
  PutLe64(out, level_offset);
  PutLe64(out, level_bytes);
  PutLe64(out, level_bytes);
  for (uint64_t i = 0; i < level_bytes; ++i) out.push_back(uint8_t(i * 31 + seed * 7));
  return out;
}

}  // namespace image_files
