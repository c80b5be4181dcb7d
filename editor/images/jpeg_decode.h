// JPEG files to RGBA8 texels, with libjpeg-turbo.
//
// stb_image reads the editor's PNG files; JPEG files go to libjpeg-turbo,
// since stb_image's JPEG decoder (of the version Debian ships) does
// arithmetic that overflows on damaged files. A file reaches DecodeJpeg only
// after CheckImageFile (images/image_file_check.h) has passed it: Huffman
// coding, sides and texels within the limits, enough data for its size, each
// component in a scan, at most ImageMaxJpegScans scans.
//
// Any thread; each call has its own decoder.
#pragma once

#include <cstdint>

namespace emb_editor {

// Decodes a JPEG file into width x height RGBA8 texels (C heap, opaque; a
// CMYK file's ink is turned into RGB). `channels` receives the file's colour
// components (1 grey, 3 colour, 4 CMYK). `memory_limit` caps the decoder's
// whole-image buffers. A file that libjpeg finds damaged or cut short (its
// data ends early, a scan meets a marker, a Huffman code is bad) fails, as
// does one with more scans than its check allowed; on failure `pixels` is
// null, the sizes are 0 and `error` (when given) names a reason.
bool DecodeJpeg(const uint8_t *bytes, uint64_t length, uint64_t memory_limit, uint8_t **pixels, uint32_t *width,
                uint32_t *height, uint32_t *channels, const char **error = nullptr);

}  // namespace emb_editor
