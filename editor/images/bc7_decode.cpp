// BC7 format tables and the block decoder.
#include "images/bc7.h"

#include <cstring>

namespace emb_editor {

const uint8_t Bc7PartitionTable2[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1}, {0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1},
    {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0},
    {0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0},
    {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1},
    {0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0},
    {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0},
    {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1},
    {0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1},
};

const uint8_t Bc7PartitionTable3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

const uint8_t Bc7AnchorTable2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  //
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,  //
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};

const uint8_t Bc7AnchorTable3Second[64] = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,  //
    3, 3,  8,  15, 3, 3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,  //
    8, 15, 3,  5,  6, 10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,  //
    3, 15, 5,  5,  5, 8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};

const uint8_t Bc7AnchorTable3Third[64] = {
    15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  //
    15, 8, 15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  //
    15, 3, 15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,  //
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

namespace {

// The block as a little-endian bit stream: bit 0 is the lowest bit of byte 0.
struct BitReader {
  const uint8_t *bytes;
  uint32_t position = 0;

  uint32_t read(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i, ++position)
      value |= uint32_t((bytes[position >> 3] >> (position & 7)) & 1) << i;
    return value;
  }
};

// Bit replication of an n-bit value (5 <= n <= 8) to 8 bits.
uint32_t expand_bits(uint32_t value, uint32_t n) { return ((value << (8 - n)) | (value >> (2 * n - 8))) & 0xFF; }

uint32_t interpolate(uint32_t e0, uint32_t e1, uint32_t weight) { return (e0 * (64 - weight) + e1 * weight + 32) >> 6; }

const uint32_t *weights_for_bits(uint32_t bits) {
  return bits == 2 ? Bc7Weights2 : bits == 3 ? Bc7Weights3 : Bc7Weights4;
}

// Endpoints of up to three subsets after unquantisation: [subset][0/1][channel].
struct Endpoints {
  uint32_t e[3][2][4];
};

// Reads the endpoint fields in the format's order (each channel for every
// endpoint of every subset, red first, alpha last), then the p-bits, and
// unquantises. `pbit_mode`: 0 none, 1 one per endpoint, 2 one per subset.
void read_endpoints(BitReader &bits, uint32_t subsets, uint32_t colour_bits, uint32_t alpha_bits, uint32_t pbit_mode,
                    Endpoints &out) {
  uint32_t raw[3][2][4] = {};
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t n = c < 3 ? colour_bits : alpha_bits;
    if (n == 0) continue;
    for (uint32_t s = 0; s < subsets; ++s)
      for (uint32_t e = 0; e < 2; ++e) raw[s][e][c] = bits.read(n);
  }
  uint32_t pbits[3][2] = {};
  if (pbit_mode == 1) {
    for (uint32_t s = 0; s < subsets; ++s)
      for (uint32_t e = 0; e < 2; ++e) pbits[s][e] = bits.read(1);
  } else if (pbit_mode == 2) {
    for (uint32_t s = 0; s < subsets; ++s) pbits[s][0] = pbits[s][1] = bits.read(1);
  }
  for (uint32_t s = 0; s < subsets; ++s)
    for (uint32_t e = 0; e < 2; ++e)
      for (uint32_t c = 0; c < 4; ++c) {
        uint32_t n = c < 3 ? colour_bits : alpha_bits;
        if (n == 0) {
          out.e[s][e][c] = 255;
          continue;
        }
        uint32_t value = raw[s][e][c];
        if (pbit_mode != 0) {
          value = (value << 1) | pbits[s][e];
          ++n;
        }
        out.e[s][e][c] = expand_bits(value, n);
      }
}

bool is_anchor(uint32_t texel, uint32_t subsets, uint32_t partition) {
  if (texel == 0) return true;
  if (subsets == 2) return texel == Bc7AnchorTable2[partition];
  if (subsets == 3) return texel == Bc7AnchorTable3Second[partition] || texel == Bc7AnchorTable3Third[partition];
  return false;
}

void read_indices(BitReader &bits, uint32_t subsets, uint32_t partition, uint32_t index_bits, uint8_t out[16]) {
  for (uint32_t t = 0; t < 16; ++t)
    out[t] = uint8_t(bits.read(is_anchor(t, subsets, partition) ? index_bits - 1 : index_bits));
}

// Interpolates every texel from its subset's endpoints with one index set for
// all four channels (alpha stays 255 when the mode has none: its endpoints
// are 255).
void write_texels(const Endpoints &ends, uint32_t subsets, uint32_t partition, const uint8_t indices[16],
                  uint32_t index_bits, uint8_t texels[64]) {
  const uint32_t *weights = weights_for_bits(index_bits);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = Bc7SubsetOf(t, subsets, partition);
    const uint32_t w = weights[indices[t]];
    for (uint32_t c = 0; c < 4; ++c) texels[4 * t + c] = uint8_t(interpolate(ends.e[s][0][c], ends.e[s][1][c], w));
  }
}

void Bc7DecodeModes0And2(BitReader &bits, uint32_t mode, uint8_t texels[64]) {
  const uint32_t partition = bits.read(mode == 0 ? 4 : 6);
  Endpoints ends;
  read_endpoints(bits, 3, mode == 0 ? 4 : 5, 0, mode == 0 ? 1 : 0, ends);
  const uint32_t index_bits = mode == 0 ? 3 : 2;
  uint8_t indices[16];
  read_indices(bits, 3, partition, index_bits, indices);
  write_texels(ends, 3, partition, indices, index_bits, texels);
}

void Bc7DecodeModes1And3And7(BitReader &bits, uint32_t mode, uint8_t texels[64]) {
  const uint32_t partition = bits.read(6);
  Endpoints ends;
  if (mode == 1)
    read_endpoints(bits, 2, 6, 0, 2, ends);
  else if (mode == 3)
    read_endpoints(bits, 2, 7, 0, 1, ends);
  else
    read_endpoints(bits, 2, 5, 5, 1, ends);
  const uint32_t index_bits = mode == 1 ? 3 : 2;
  uint8_t indices[16];
  read_indices(bits, 2, partition, index_bits, indices);
  write_texels(ends, 2, partition, indices, index_bits, texels);
}

void Bc7DecodeModes4And5(BitReader &bits, uint32_t mode, uint8_t texels[64]) {
  const uint32_t rotation = bits.read(2);
  const uint32_t selector = mode == 4 ? bits.read(1) : 0;
  Endpoints ends;
  read_endpoints(bits, 1, mode == 4 ? 5 : 7, mode == 4 ? 6 : 8, 0, ends);
  // The primary set is 2 bits; the secondary is 3 bits in mode 4, 2 in mode 5.
  const uint32_t secondary_bits = mode == 4 ? 3 : 2;
  uint8_t primary[16], secondary[16];
  read_indices(bits, 1, 0, 2, primary);
  read_indices(bits, 1, 0, secondary_bits, secondary);
  const uint8_t *colour = selector ? secondary : primary;
  const uint8_t *alpha = selector ? primary : secondary;
  const uint32_t *colour_weights = weights_for_bits(selector ? secondary_bits : 2);
  const uint32_t *alpha_weights = weights_for_bits(selector ? 2 : secondary_bits);
  for (uint32_t t = 0; t < 16; ++t) {
    uint8_t *texel = texels + 4 * t;
    for (uint32_t c = 0; c < 3; ++c)
      texel[c] = uint8_t(interpolate(ends.e[0][0][c], ends.e[0][1][c], colour_weights[colour[t]]));
    texel[3] = uint8_t(interpolate(ends.e[0][0][3], ends.e[0][1][3], alpha_weights[alpha[t]]));
    if (rotation != 0) {
      const uint8_t swap = texel[rotation - 1];
      texel[rotation - 1] = texel[3];
      texel[3] = swap;
    }
  }
}

void Bc7DecodeMode6(BitReader &bits, uint8_t texels[64]) {
  Endpoints ends;
  read_endpoints(bits, 1, 7, 7, 1, ends);
  uint8_t indices[16];
  read_indices(bits, 1, 0, 4, indices);
  write_texels(ends, 1, 0, indices, 4, texels);
}

}  // namespace

bool Bc7DecodeBlock(const uint8_t block[16], uint8_t texels[64]) {
  if (block[0] == 0) return false;
  const uint32_t mode = uint32_t(__builtin_ctz(block[0]));
  BitReader bits{block};
  bits.read(mode + 1);
  // Decode into a local block so that the caller's texels are written whole.
  uint8_t decoded[64];
  switch (mode) {
    case 0:
    case 2: Bc7DecodeModes0And2(bits, mode, decoded); break;
    case 1:
    case 3:
    case 7: Bc7DecodeModes1And3And7(bits, mode, decoded); break;
    case 4:
    case 5: Bc7DecodeModes4And5(bits, mode, decoded); break;
    default: Bc7DecodeMode6(bits, decoded); break;
  }
  std::memcpy(texels, decoded, 64);
  return true;
}

}  // namespace emb_editor
