#include "images/image_file_check.h"

#include <cstring>

#include "images/image_codec.h"

namespace emb_editor {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Deflate codes a match of 258 bytes in two bits at best.
constexpr uint64_t kDeflateMaxRatio = 1032;
// Room for the zlib header and block headers of a tiny image.
constexpr uint64_t kDeflateSlack = 1024;

const char *const kTooShort = "the file is too short for its image size";

uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool Fail(const char **error, const char *reason) {
  if (error) *error = reason;
  return false;
}

bool SizeWithinLimits(uint64_t width, uint64_t height, const char **error) {
  if (width == 0 || height == 0) return Fail(error, "image has no texels");
  if (width > ImageMaxDecodedSide || height > ImageMaxDecodedSide || width * height * 4 > ImageMaxDecodedBytes)
    return Fail(error, "image too large");
  return true;
}

bool CheckPng(const uint8_t *bytes, uint64_t length, ImageFileCheck &out, const char **error) {
  uint64_t p = sizeof kPngSignature;
  if (length < p + 8 + 13 + 4 || Be32(bytes + p) != 13 || std::memcmp(bytes + p + 4, "IHDR", 4) != 0)
    return Fail(error, "the PNG file has no header");
  const uint8_t *ihdr = bytes + p + 8;
  const uint32_t width = Be32(ihdr), height = Be32(ihdr + 4);
  const uint32_t depth = ihdr[8], colour = ihdr[9];
  uint32_t channels = 0;
  switch (colour) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette indices
    case 4: channels = 2; break;  // grey, alpha
    case 6: channels = 4; break;  // RGBA
    default: return Fail(error, "the PNG header names no colour type");
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    return Fail(error, "the PNG header names no bit depth");
  if (!SizeWithinLimits(width, height, error)) return false;

  // The compressed image data in every IDAT chunk that the file holds (a
  // truncated last chunk counts with what is there).
  // An empty first IDAT chunk is refused: the decoder would copy it into a
  // buffer it has not made yet.
  uint64_t idat = 0;
  bool seen_idat = false;
  p += 8 + 13 + 4;
  while (p + 8 <= length) {
    const uint64_t chunk = Be32(bytes + p);
    const uint8_t *type = bytes + p + 4;
    if (chunk > 0x7FFFFFFFu) return Fail(error, "a PNG chunk has a damaged length");
    const uint64_t present = length - (p + 8) < chunk ? length - (p + 8) : chunk;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!seen_idat && chunk == 0) return Fail(error, "the PNG file's first image data chunk is empty");
      seen_idat = true;
      idat += present;
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    p += 8 + chunk + 4;
  }
  const uint64_t pixel_bytes = (uint64_t(width) * height * channels * depth + 7) / 8;
  if (idat * kDeflateMaxRatio + kDeflateSlack < pixel_bytes) return Fail(error, kTooShort);
  out.width = width;
  out.height = height;
  return true;
}

struct JpegComponent {
  uint32_t id;
  uint32_t h, v;  // sampling factors
  bool scanned;
};

// Skips the entropy-coded data of a scan from `p`: the position of the next
// marker (0xFF followed by neither 0x00 nor a restart marker), or the end.
uint64_t SkipScanData(const uint8_t *bytes, uint64_t length, uint64_t p) {
  for (; p + 1 < length; ++p) {
    if (bytes[p] != 0xFF) continue;
    const uint8_t next = bytes[p + 1];
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return p;
  }
  return length;
}

bool CheckJpeg(const uint8_t *bytes, uint64_t length, ImageFileCheck &out, const char **error) {
  JpegComponent components[4] = {};
  uint32_t component_count = 0, width = 0, height = 0, scans = 0;
  bool frame = false, progressive = false;
  uint64_t p = 2;
  while (p < length) {
    // The next marker; fill bytes (0xFF) may stand before it, and a decoder
    // skips what is not a marker.
    while (p < length && bytes[p] != 0xFF) ++p;
    while (p < length && bytes[p] == 0xFF) ++p;
    if (p >= length) break;
    const uint8_t marker = bytes[p++];
    if (marker == 0xD9) break;  // end of image
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (p + 2 > length) return Fail(error, "the JPEG file ends inside a marker");
    const uint64_t segment = Be16(bytes + p);
    if (segment < 2 || p + segment > length) return Fail(error, "a JPEG marker runs past the end of the file");
    const uint8_t *s = bytes + p + 2;
    const uint64_t n = segment - 2;
    p += segment;

    if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && !frame) {
      if (n < 6) return Fail(error, "the JPEG frame header is damaged");
      height = Be16(s + 1);
      width = Be16(s + 3);
      component_count = s[5];
      if (component_count == 0 || component_count > 4 || n < 6 + 3 * uint64_t(component_count))
        return Fail(error, "the JPEG frame header is damaged");
      for (uint32_t i = 0; i < component_count; ++i) {
        components[i].id = s[6 + 3 * i];
        components[i].h = s[7 + 3 * i] >> 4;
        components[i].v = s[7 + 3 * i] & 15;
        if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 || components[i].v > 4)
          return Fail(error, "the JPEG frame header is damaged");
      }
      frame = true;
      progressive = marker == 0xC2;
    } else if (marker == 0xC4) {
      // Huffman tables: a class and number byte, 16 counts of codes by
      // length, then the symbols, of which a table holds at most 256.
      uint64_t q = 0;
      while (q < n) {
        if (n - q < 17 || (s[q] >> 4) > 1 || (s[q] & 15) > 3) return Fail(error, "a JPEG Huffman table is damaged");
        uint64_t symbols = 0;
        for (uint32_t i = 0; i < 16; ++i) symbols += s[q + 1 + i];
        if (symbols > 256 || n - q - 17 < symbols) return Fail(error, "a JPEG Huffman table is damaged");
        q += 17 + symbols;
      }
    } else if (marker == 0xDA) {
      if (n < 1 || n < 1 + 2 * uint64_t(s[0]) + 3) return Fail(error, "a JPEG scan header is damaged");
      if (++scans > ImageMaxJpegScans) return Fail(error, "the JPEG file has too many scans");
      const uint32_t in_scan = s[0];
      const uint8_t spectral_start = s[1 + 2 * in_scan], approximation_high = s[3 + 2 * in_scan] >> 4;
      // What fills a progressive block first is a first DC scan of it.
      const bool fills = !progressive || (spectral_start == 0 && approximation_high == 0);
      for (uint32_t i = 0; i < in_scan && fills; ++i)
        for (uint32_t c = 0; c < component_count; ++c)
          if (components[c].id == s[1 + 2 * i]) components[c].scanned = true;
      p = SkipScanData(bytes, length, p);
    }
  }
  if (!frame) return Fail(error, "the JPEG file has no frame header");
  if (!SizeWithinLimits(width, height, error)) return false;
  if (scans == 0) return Fail(error, "the JPEG file has no image data");
  uint32_t h_max = 1, v_max = 1;
  for (uint32_t c = 0; c < component_count; ++c) {
    if (!components[c].scanned) return Fail(error, "a colour component of the JPEG file has no image data");
    if (components[c].h > h_max) h_max = components[c].h;
    if (components[c].v > v_max) v_max = components[c].v;
  }
  uint64_t blocks = 0;
  for (uint32_t c = 0; c < component_count; ++c) {
    const uint64_t cw = (uint64_t(width) * components[c].h + h_max - 1) / h_max;
    const uint64_t ch = (uint64_t(height) * components[c].v + v_max - 1) / v_max;
    blocks += (cw + 7) / 8 * ((ch + 7) / 8);
  }
  if (length * 8 < blocks) return Fail(error, kTooShort);
  out.width = width;
  out.height = height;
  return true;
}

}  // namespace

ImageFileType DetectImageFileType(const uint8_t *bytes, uint64_t length) {
  if (!bytes) return ImageFileType_None;
  if (length >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0)
    return ImageFileType_Png;
  if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFileType_Jpeg;
  return ImageFileType_None;
}

bool CheckImageFile(const uint8_t *bytes, uint64_t length, ImageFileCheck &out, const char **error) {
  out = {};
  const ImageFileType type = DetectImageFileType(bytes, length);
  bool ok = false;
  if (type == ImageFileType_Png)
    ok = CheckPng(bytes, length, out, error);
  else if (type == ImageFileType_Jpeg)
    ok = CheckJpeg(bytes, length, out, error);
  else
    return Fail(error, "not a PNG or JPEG file");
  if (!ok) {
    out = {};
    return false;
  }
  out.type = type;
  const uint64_t texel_bytes = (uint64_t(out.width) + 32) * (uint64_t(out.height) + 32) * 8;
  out.allocation_limit = 2 * (length > texel_bytes ? length : texel_bytes) + (uint64_t(1) << 20);
  return true;
}

}  // namespace emb_editor
