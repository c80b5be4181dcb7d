// The block codecs behind the image code: one entry point that encodes one
// 4 x 4 block and one that decodes a whole level, for any BlockFormat row, and
// the BC4 codec itself (the published BC4 UNORM block format).
//
// Four-channel data goes to the BC7 codec (images/bc7.h). One- and
// two-channel data is coded as one BC4 block per channel, channel c at byte
// offset 8 c; two channels thus give the BC5 layout.
//
// Texel blocks are 16 texels in row-major order (texel t = 4 x row + column),
// `channels` bytes each, channels interleaved (byte t x channels + c). Levels
// are stored in row-major block order.
//
// BC4 block (8 bytes): byte 0 endpoint e0, byte 1 endpoint e1, bytes 2..7 a
// 48-bit little-endian field of sixteen 3-bit indices, texel t in bits
// 3t..3t+2. With e0 > e1 the palette holds e0, e1 and six values between them;
// otherwise e0, e1, four values between them, 0 and 255.
//
// Nothing here allocates or keeps state, except the BC7 encoder's tables,
// built once per process on the first four-channel block; every function may
// run on any thread.
#pragma once

#include <cstdint>

#include "images/image_formats.h"

namespace emb_editor {

// The best BC4 endpoint pair found so far while encoding one block.
struct Bc4Candidate {
  uint32_t error;  // sum of squared differences; 0xFFFFFFFF: none yet
  uint8_t e0;
  uint8_t e1;
  uint8_t indices[16];  // texel order
};

// The eight palette values of an endpoint pair (integer rounding of the
// format: eight-value mode ((7 - k) e0 + k e1 + 3) / 7, six-value mode
// ((5 - k) e0 + k e1 + 2) / 5 with entries 6 and 7 set to 0 and 255).
void Bc4Palette(uint8_t e0, uint8_t e1, uint8_t palette[8]);

// Tries one endpoint pair on 16 values: each value takes the nearest palette
// entry (ties to the lowest index); `best` is replaced only when the total
// squared error is strictly lower. Gives up as soon as the running total
// reaches best.error.
void TryBc4Endpoints(const uint8_t values[16], uint8_t e0, uint8_t e1, Bc4Candidate &best);

// Encodes 16 values (texel order) as one BC4 block: eight-value pairs within
// three steps of the extremes, then six-value pairs within three steps of the
// extremes of the values other than 0 and 255.
void EncodeBc4Block(const uint8_t values[16], uint8_t out[8]);

// Decodes one BC4 block into 16 values (texel order).
void DecodeBc4Block(const uint8_t block[8], uint8_t values[16]);

// Encodes one block of 16 texels of format.channels bytes into
// format.channels x 8 bytes (4 channels: one 16-byte BC7 block).
void EncodeBlockByChannels(const BlockFormat &format, const uint8_t *texels, uint8_t *out);

// Decodes one level of width x height texels, stored as ceil(width / 4) x
// ceil(height / 4) blocks in row-major block order, into `out` (width x height
// x format.channels bytes, rows packed, channels interleaved). Texels of the
// blocks beyond the image are dropped; a BC7 block of the reserved mode gives
// texels (0, 0, 0, 0). Width or height 0, or a row whose channel count is not
// 1 to 4, writes nothing.
void DecodeBlocks(const BlockFormat &format, const uint8_t *blocks, uint32_t width, uint32_t height, uint8_t *out);

}  // namespace emb_editor
