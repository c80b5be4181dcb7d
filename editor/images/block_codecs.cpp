/*
 * Turns 4 x 4 texel blocks into BC4 or BC7 bytes and turns whole levels of such blocks back into
 * packed rows. The BC4 encoder is a search: it picks endpoint pairs near the block's extremes,
 * scores each against the palette it would decode to, and packs the best. Encoder and decoder
 * share one palette function, so the error measured while searching is the error the decoder
 * produces. Four-channel data bypasses all this and goes to the BC7 codec.
 */
#include "images/block_codecs.h"

#include <cstring>

#include "images/bc7.h"

namespace emb_editor {

void Bc4Palette(uint8_t e0, uint8_t e1, uint8_t palette[8]) {
  palette[0] = e0;
  palette[1] = e1;
  const uint32_t a = e0, b = e1;
  // The order of the endpoints is the mode switch; no other bit stores it. For example (70, 0)
  // gives 70, 0, 60, 50, 40, 30, 20, 10, while (10, 60) gives 10, 60, 20, 30, 40, 50, 0, 255.
  if (e0 > e1) {
    for (uint32_t k = 1; k <= 6; ++k) palette[k + 1] = uint8_t(((7 - k) * a + k * b + 3) / 7);
  } else {
    for (uint32_t k = 1; k <= 4; ++k) palette[k + 1] = uint8_t(((5 - k) * a + k * b + 2) / 5);
    palette[6] = 0;
    palette[7] = 255;
  }
}

void TryBc4Endpoints(const uint8_t values[16], uint8_t e0, uint8_t e1, Bc4Candidate &best) {
  uint8_t palette[8];
  Bc4Palette(e0, e1, palette);
  uint8_t indices[16];
  uint32_t total = 0;
  for (uint32_t t = 0; t < 16; ++t) {
    if (total >= best.error) return;
    const int32_t v = values[t];
    uint32_t best_index = 0;
    uint32_t best_error = UINT32_MAX;
    for (uint32_t k = 0; k < 8; ++k) {
      const int32_t d = v - int32_t(palette[k]);
      const uint32_t e = uint32_t(d * d);
      if (e < best_error) {
        best_error = e;
        best_index = k;
      }
    }
    indices[t] = uint8_t(best_index);
    total += best_error;
  }
  // Tested again because the check in the loop runs before a texel is added, so the sixteenth
  // error has not been compared yet.
  if (total < best.error) {
    best.error = total;
    best.e0 = e0;
    best.e1 = e1;
    std::memcpy(best.indices, indices, 16);
  }
}

void EncodeBc4Block(const uint8_t values[16], uint8_t out[8]) {
  uint32_t lo = 255, hi = 0, inner_lo = 255, inner_hi = 0;
  bool has_inner = false;
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t v = values[t];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
    if (v != 0 && v != 255) {
      has_inner = true;
      if (v < inner_lo) inner_lo = v;
      if (v > inner_hi) inner_hi = v;
    }
  }

  Bc4Candidate best;
  // Any real total is at most 16 x 255 x 255 = 1040400, so the first pair tried always replaces
  // this start value.
  best.error = 0xFFFFFFFFu;
  best.e0 = 0;
  best.e1 = 0;
  std::memset(best.indices, 0, sizeof(best.indices));

  // Eight-value mode: e0 > e1.
  if (lo < hi) {
    for (uint32_t j = 0; j < 4; ++j)
      for (uint32_t k = 0; k < 4; ++k)
        if (int32_t(hi) - int32_t(k) > int32_t(lo + j)) TryBc4Endpoints(values, uint8_t(hi - k), uint8_t(lo + j), best);
  }

  // Six-value mode: e0 <= e1; entries 6 and 7 are 0 and 255 whatever the
  // endpoints, so the search spans the other values only.
  if (has_inner) {
    for (uint32_t j = 0; j < 4 && best.error != 0; ++j)
      for (uint32_t k = 0; k < 4 && best.error != 0; ++k)
        if (int32_t(inner_lo + j) <= int32_t(inner_hi) - int32_t(k))
          TryBc4Endpoints(values, uint8_t(inner_lo + j), uint8_t(inner_hi - k), best);
  } else {
    // Only 0 and 255 occur, and the pair (0, 0) holds both, at entries 0 and 7.
    TryBc4Endpoints(values, 0, 0, best);
  }

  out[0] = best.e0;
  out[1] = best.e1;
  uint64_t field = 0;
  // Indices cross byte borders: texel 5 takes bits 15 to 17, split between out[3] and out[4].
  for (uint32_t t = 0; t < 16; ++t) field |= uint64_t(best.indices[t] & 7) << (3 * t);
  for (uint32_t i = 0; i < 6; ++i) out[2 + i] = uint8_t(field >> (8 * i));
}

void DecodeBc4Block(const uint8_t block[8], uint8_t values[16]) {
  uint8_t palette[8];
  Bc4Palette(block[0], block[1], palette);
  uint64_t field = 0;
  for (uint32_t i = 0; i < 6; ++i) field |= uint64_t(block[2 + i]) << (8 * i);
  for (uint32_t t = 0; t < 16; ++t) values[t] = palette[(field >> (3 * t)) & 7];
}

void EncodeBlockByChannels(const BlockFormat &format, const uint8_t *texels, uint8_t *out) {
  if (format.channels == 4) {
    // The shared record is set up (tables built) on the first call of the
    // process, under call-once; afterwards it is only read.
    Bc7EncodeBlock(out, texels, Bc7SharedEncoderParams());
    return;
  }
  const uint32_t channels = format.channels;
  for (uint32_t c = 0; c < channels; ++c) {
    uint8_t values[16];
    for (uint32_t t = 0; t < 16; ++t) values[t] = texels[t * channels + c];
    EncodeBc4Block(values, out + 8 * c);
  }
}

void DecodeBlocks(const BlockFormat &format, const uint8_t *blocks, uint32_t width, uint32_t height, uint8_t *out) {
  if (width == 0 || height == 0 || format.channels == 0 || format.channels > 4) return;
  const uint32_t bw = (width + 3) / 4;
  const uint32_t bh = (height + 3) / 4;
  const uint32_t channels = format.channels;
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint8_t *block = blocks + size_t(format.block_bytes) * (size_t(by) * bw + bx);
      // 16 texels of `channels` bytes, interleaved.
      uint8_t texels[64];
      if (channels == 4) {
        // A failed decode must still fill the buffer, since it is copied out below.
        if (!Bc7DecodeBlock(block, texels)) std::memset(texels, 0, sizeof(texels));
      } else {
        for (uint32_t c = 0; c < channels; ++c) {
          uint8_t values[16];
          DecodeBc4Block(block + 8 * c, values);
          for (uint32_t t = 0; t < 16; ++t) texels[t * channels + c] = values[t];
        }
      }
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t y = 4 * by + j;
        // Edge blocks are cut here: a 5 x 5 level has 2 x 2 blocks, and the last one supplies a
        // single texel.
        if (y >= height) break;
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t x = 4 * bx + i;
          if (x >= width) break;
          std::memcpy(out + size_t(channels) * (size_t(width) * y + x), texels + (4 * j + i) * channels, channels);
        }
      }
    }
  }
}

}  // namespace emb_editor
