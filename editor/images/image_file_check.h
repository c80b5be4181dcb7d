// The checks a PNG or JPEG file passes before stb_image decodes it.
//
// Images of kinds 1 to 4 come from library files and picked files, which may
// come from anyone. Before a decoder sees one (stb_image for PNG, built with
// that format only, libjpeg-turbo for JPEG), its magic bytes must name PNG or
// JPEG, and a walk over its chunks or markers must find a header within the
// size limits
// (ImageMaxDecodedSide, ImageMaxDecodedBytes in images/image_codec.h) and
// enough data for that size, so that a few bytes cannot claim a huge image
// (a PNG's compressed data inflates to at most 1032 times its length, and
// every 8 x 8 block of a JPEG takes at least one bit). A JPEG must also be
// Huffman-coded (baseline, extended or progressive; not arithmetic-coded or
// lossless), give each of its colour components a scan that fills its
// blocks, keep its Huffman tables within their 256 symbols, and have at most
// ImageMaxJpegScans scans, each of which costs the decoder a pass over the
// image.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>

namespace emb_editor {

// Most scans a JPEG file may have: a progressive file from the usual
// encoders has about ten.
inline constexpr uint32_t ImageMaxJpegScans = 64;

// The container formats stb_image reads for the editor.
using ImageFileType = uint32_t;
enum : ImageFileType {
  ImageFileType_None = 0,
  ImageFileType_Png = 1,
  ImageFileType_Jpeg = 2,
};

// The file type its magic bytes name: a PNG signature, or a JPEG start of
// image followed by a marker (FF D8 FF); None for anything else.
ImageFileType DetectImageFileType(const uint8_t *bytes, uint64_t length);

struct ImageFileCheck {
  ImageFileType type;
  uint32_t width;
  uint32_t height;
  // The most bytes a single buffer of the decoder may take for this file:
  // twice the larger of the file and eight bytes a texel of the image (with
  // a margin of 32 texels each way), and 1 MiB.
  uint64_t allocation_limit;
};

// Checks a PNG or JPEG file as above. False, with `error` (when given) set
// to a short reason, for a file stb_image must not be given.
bool CheckImageFile(const uint8_t *bytes, uint64_t length, ImageFileCheck &out, const char **error = nullptr);

}  // namespace emb_editor
