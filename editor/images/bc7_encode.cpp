// BC7 encoding of a block: the mode decision (6 or 1 for opaque blocks; 6, 5
// or 7 with alpha), the two-subset partition search, the mode-5 trial and the
// bit packer.
#include "images/bc7.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace emb_editor {

namespace {

// Encodes sixteen RGBA texels into sixteen bytes by fitting a few BC7 modes and keeping the one
// with the smallest error. The entry point prepares the channel weights, then takes the opaque or
// the alpha path. Each path fits mode 6 first and hands the error reached so far to the later
// modes, which must beat it strictly. For a two-subset mode a cheap bounding-box estimate picks
// one partition, and only that one gets the full fit. The winning description goes to the packer,
// which normalises and writes it. All fits share one cell record, so its mode settings are
// rewritten before each fit.
constexpr uint64_t kNoSolution = std::numeric_limits<uint64_t>::max();

// Builds a bit set of first-pass winners with partition b stored at bit b + 1, the same offset the
// lookup in Bc7EstimatePartition uses. The winners 0, 1 and 7 set bits 1, 2 and 8, giving 0x106. A
// winner must stay below 31 to fit the 32 bits.
constexpr uint32_t filter_mask(std::initializer_list<uint32_t> winners) {
  uint32_t mask = 0;
  for (uint32_t b : winners) mask |= 1u << (b + 1);
  return mask;
}

constexpr uint32_t kAny = 0xFFFFFFFFu;

// Settings of one fit, per mode and use.
struct ModeSettings {
  // Number of palette levels, which is also the length of the weights array and the number of rows
  // used in vectors.
  uint32_t weight_count;
  const uint32_t *weights;
  const Bc7WeightVectors *vectors;
  // Stored bits per endpoint channel without the p-bit, so mode 6 has 7 here but works with 8-bit
  // endpoints.
  uint32_t component_bits;
  // With shared_pbit both endpoints of a subset use the first p-bit. Without has_alpha the fourth
  // channel is still carried along but adds nothing to the error.
  bool has_pbits, shared_pbit, has_alpha;
};

const ModeSettings kMode6Opaque = {16, Bc7Weights4, &Bc7WeightVectors4, 7, true, false, false};
const ModeSettings kMode6Alpha = {16, Bc7Weights4, &Bc7WeightVectors4, 7, true, false, true};
const ModeSettings kMode1 = {8, Bc7Weights3, &Bc7WeightVectors3, 6, true, true, false};
const ModeSettings kMode7 = {4, Bc7Weights2, &Bc7WeightVectors2, 5, true, false, true};
// Covers only the colour half of mode 5. Alpha has its own endpoints and indices there and is
// fitted in Bc7TryMode5, hence has_alpha is false.
const ModeSettings kMode5Colour = {4, Bc7Weights2, &Bc7WeightVectors2, 7, false, false, false};

// Sets everything that depends on the mode and the subset, but leaves channel_weights and
// perceptual alone, since Bc7EncodeBlock sets those once per block. The texels are held by pointer
// and must outlive the fit.
void configure(Bc7CellParams &cell, const ModeSettings &mode, uint32_t count, const uint8_t *texels) {
  cell.texel_count = count;
  cell.texels = texels;
  cell.weight_count = mode.weight_count;
  cell.weights = mode.weights;
  cell.weight_vectors = mode.vectors;
  cell.component_bits = mode.component_bits;
  cell.has_alpha = mode.has_alpha;
  cell.has_pbits = mode.has_pbits;
  cell.shared_pbit = mode.shared_pbit;
}

// The texels of the two subsets of a two-subset partition, texel order kept.
struct Split {
  uint8_t texels[2][64];
  // For each texel of a subset, its place in the block. It is needed to put the fitted indices
  // back in block order.
  uint8_t positions[2][16];
  uint32_t count[2];
};

void split_block(const uint8_t texels[64], uint32_t partition, Split &split) {
  split.count[0] = split.count[1] = 0;
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = Bc7PartitionTable2[partition][t];
    std::memcpy(split.texels[s] + 4 * split.count[s], texels + 4 * t, 4);
    // The count is raised here, after the copy above has used it as the write slot, so texel and
    // position share one slot.
    split.positions[s][split.count[s]++] = uint8_t(t);
  }
}

// The error starts at the maximum so that the first evaluated candidate is accepted. The two index
// buffers must be distinct, because the single-colour trial writes the scratch one while the best
// indices stay in the other.
Bc7CellResult empty_result(uint8_t *indices, uint8_t *scratch) {
  Bc7CellResult result{};
  result.error = kNoSolution;
  result.indices = indices;
  result.scratch_indices = scratch;
  return result;
}

// Fits both subsets of `partition` in mode 1 or 7, giving up as soon as the
// running error exceeds `bound`. Fills `desc` and returns the total when it is
// strictly below `bound`; returns kNoSolution otherwise.
uint64_t fit_two_subsets(uint32_t mode, uint32_t partition, const uint8_t texels[64], const Bc7EncoderParams &params,
                         Bc7CellParams &cell, uint64_t bound, Bc7BlockDesc &desc) {
  Split split;
  split_block(texels, partition, split);
  // One scratch buffer serves both subsets because they are fitted one after the other and nothing
  // in it is needed once a fit returns.
  uint8_t indices[2][16], scratch[16];
  Bc7CellResult results[2] = {empty_result(indices[0], scratch), empty_result(indices[1], scratch)};
  uint64_t total = 0;
  for (uint32_t s = 0; s < 2; ++s) {
    configure(cell, mode == 1 ? kMode1 : kMode7, split.count[s], split.texels[s]);
    total += Bc7FitCell(mode, cell, results[s], params);
    // Errors only add up, so a first subset already above the bound makes the second fit
    // pointless.
    if (total > bound) return kNoSolution;
  }
  // A tie counts as a failure, which keeps the mode fitted earlier. Up to here desc has not been
  // touched, so the caller's record is written only on success.
  if (total >= bound) return kNoSolution;
  std::memset(&desc, 0, sizeof desc);
  desc.mode = mode;
  desc.partition = partition;
  for (uint32_t s = 0; s < 2; ++s) {
    // Index i belongs to the i-th texel of the subset, not of the block. If the third texel of
    // subset 1 is block texel 6, its index lands in selectors[6].
    for (uint32_t i = 0; i < split.count[s]; ++i) desc.selectors[split.positions[s][i]] = indices[s][i];
    std::memcpy(desc.first[s], results[s].first, 4);
    std::memcpy(desc.second[s], results[s].second, 4);
    desc.pbits[s][0] = results[s].pbit_first;
    desc.pbits[s][1] = results[s].pbit_second;
  }
  return total;
}

// Fits the whole block in mode 6 into `desc`; returns the error.
uint64_t fit_mode6(const uint8_t texels[64], const Bc7EncoderParams &params, Bc7CellParams &cell, bool alpha,
                   Bc7BlockDesc &desc) {
  uint8_t scratch[16];
  // Must come before the fit, which writes its indices straight into desc.selectors. No reordering
  // is needed because the single subset is the whole block in texel order.
  std::memset(&desc, 0, sizeof desc);
  Bc7CellResult result = empty_result(desc.selectors, scratch);
  configure(cell, alpha ? kMode6Alpha : kMode6Opaque, 16, texels);
  const uint64_t error = Bc7FitCell(6, cell, result, params);
  desc.mode = 6;
  std::memcpy(desc.first[0], result.first, 4);
  std::memcpy(desc.second[0], result.second, 4);
  desc.pbits[0][0] = result.pbit_first;
  desc.pbits[0][1] = result.pbit_second;
  return error;
}

// The bit stream of a block being written.
struct BitWriter {
  uint8_t *bytes;
  uint32_t position = 0;

  // Writes the low bits of the value first, filling each byte from bit 0 upwards. Bits are only
  // ORed in, so the target has to be zeroed beforehand. A count of 0 writes nothing, which lets
  // the packer skip absent fields without a test.
  void write(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++position)
      if ((value >> i) & 1) bytes[position >> 3] |= uint8_t(1u << (position & 7));
  }
};

// Field widths of one mode. Together they must fill 128 bits: mode 6 takes 7 prefix bits, 2 * 4 *
// 7 = 56 endpoint bits, 2 p-bits and 16 * 4 - 1 = 63 index bits. A nonzero second_index_bits marks
// the modes with separate alpha indices.
struct ModeLayout {
  uint32_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  uint32_t pbit_mode;  // 0 none, 1 per endpoint, 2 per subset
  uint32_t index_bits, second_index_bits;
};

// Indexed by mode number. Only modes 1, 5, 6 and 7 are produced by the encoder above the packer,
// but Bc7PackBlock accepts a description of any of the eight.
const ModeLayout kLayouts[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2}, {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0},
};

// The anchor is the texel whose index is stored one bit short. In the first subset it is texel 0;
// for the others it depends on the partition and comes from the tables.
uint32_t anchor_of(uint32_t subset, uint32_t subsets, uint32_t partition) {
  if (subset == 0) return 0;
  if (subsets == 2) return Bc7AnchorTable2[partition];
  return subset == 1 ? Bc7AnchorTable3Second[partition] : Bc7AnchorTable3Third[partition];
}

bool is_anchor(uint32_t texel, uint32_t subsets, uint32_t partition) {
  for (uint32_t s = 0; s < subsets; ++s)
    if (anchor_of(s, subsets, partition) == texel) return true;
  return false;
}

// Brings one index set into the required form: where a subset's anchor index
// has its top bit set, complements the subset's indices and exchanges the
// channels [c0, c1) of its endpoints (and their p-bits when `swap_pbits`).
void fix_anchors(Bc7BlockDesc &desc, const ModeLayout &layout, uint8_t *indices, uint32_t bits, uint32_t c0,
                 uint32_t c1, bool swap_pbits) {
  // The complement leaves the decoded colours unchanged because the weights are symmetric. With 4
  // bits an anchor index of 11 becomes 15 - 11 = 4, whose top bit is clear, and the exchanged
  // endpoints make level 4 the colour that level 11 was.
  const uint32_t top = (1u << bits) - 1;
  for (uint32_t s = 0; s < layout.subsets; ++s) {
    const uint32_t anchor = anchor_of(s, layout.subsets, desc.partition);
    // The top bit is already clear, so the subset can stay as it is.
    if (!(indices[anchor] >> (bits - 1))) continue;
    for (uint32_t t = 0; t < 16; ++t)
      if (Bc7SubsetOf(t, layout.subsets, desc.partition) == s) indices[t] = uint8_t(top - indices[t]);
    for (uint32_t c = c0; c < c1; ++c) {
      const uint8_t swap = desc.first[s][c];
      desc.first[s][c] = desc.second[s][c];
      desc.second[s][c] = swap;
    }
    // Needed when each endpoint has its own p-bit, which has to travel with it. A p-bit shared by
    // the subset applies to both ends, so exchanging them does not affect it.
    if (swap_pbits) {
      const uint32_t swap = desc.pbits[s][0];
      desc.pbits[s][0] = desc.pbits[s][1];
      desc.pbits[s][1] = swap;
    }
  }
}

// An anchor index loses its top bit, which the decoder takes as 0. Hence fix_anchors must have run
// on the same indices with the same width.
void write_indices(BitWriter &bits, const uint8_t indices[16], uint32_t index_bits, const ModeLayout &layout,
                   uint32_t partition) {
  for (uint32_t t = 0; t < 16; ++t)
    bits.write(indices[t], is_anchor(t, layout.subsets, partition) ? index_bits - 1 : index_bits);
}

}  // namespace

// The first 14 entries form an unfiltered first pass, and the winner among them steers the filter
// for positions 14 to 34. Partition 34 sits at position 34, where the search may stop. Reordering
// therefore affects the filter masks and the stop test; partitions at the filtered positions must
// stay below 36, the size of the mask table.
const uint8_t PartitionSearchOrder[64] = {
    0,  13, 1,  2,  15, 14, 10, 16, 3,  23, 26, 6,  7,  21, 19, 29, 8,  4,  9,  20, 5,  31,
    22, 17, 18, 11, 12, 30, 24, 25, 28, 27, 32, 33, 34, 45, 46, 51, 49, 50, 48, 38, 39, 37,
    53, 52, 54, 36, 57, 58, 55, 41, 40, 42, 43, 59, 44, 56, 47, 35, 60, 63, 62, 61,
};

// Only the partitions at positions 14 to 34 of the search order are looked up;
// the others are marked worth visiting after any winner.
const uint32_t PartitionFilterMasks[36] = {
    kAny,  // 0
    kAny,  // 1
    kAny,  // 2
    kAny,  // 3
    kAny,  // 4
    filter_mask({0, 1, 7}),  // 5
    kAny,  // 6
    kAny,  // 7
    kAny,  // 8
    filter_mask({1, 7, 15}),  // 9
    kAny,  // 10
    kAny,  // 11
    filter_mask({7, 13, 15}),  // 12
    kAny,  // 13
    kAny,  // 14
    kAny,  // 15
    kAny,  // 16
    kAny,  // 17
    filter_mask({13, 14}),  // 18
    filter_mask({13, 15, 21}),  // 19
    filter_mask({13, 16, 23}),  // 20
    kAny,  // 21
    kAny,  // 22
    kAny,  // 23
    kAny,  // 24
    filter_mask({0, 1, 14, 16, 23}),  // 25
    kAny,  // 26
    kAny,  // 27
    kAny,  // 28
    kAny,  // 29
    filter_mask({13, 14, 15, 16}),  // 30
    kAny,  // 31
    kAny,  // 32
    filter_mask({0, 1, 2, 3, 23, 26}),  // 33
    filter_mask({10, 13, 14, 15, 16, 26}),  // 34
    kAny,  // 35
};

// The static is initialised once even with concurrent callers, and the tables are built before the
// record can be seen.
const Bc7EncoderParams &Bc7SharedEncoderParams() {
  static const Bc7EncoderParams params = [] {
    Bc7InitTables();
    return Bc7EncoderParams{};
  }();
  return params;
}

void Bc7PackBlock(uint8_t out[16], const Bc7BlockDesc &block) {
  // Works on a copy, since fixing the anchors complements indices and exchanges endpoints that the
  // caller's description should keep.
  Bc7BlockDesc desc = block;
  const uint32_t mode = desc.mode & 7;
  const ModeLayout &layout = kLayouts[mode];
  if (layout.subsets == 1) desc.partition = 0;
  // Keeps the lookups in the 64-entry partition and anchor tables in range.
  desc.partition &= 63;

  // Modes 4 and 5: the colour and the alpha index sets are fixed apart;
  // in mode 4 the index selector decides which set has 3 bits.
  const bool separate_alpha = layout.second_index_bits != 0;
  const uint32_t selector = mode == 4 ? desc.index_selector & 1 : 0;
  // In mode 4 a selector of 0 gives colour 2 bits and alpha 3, while 1 gives colour 3 and alpha 2.
  // In mode 5 both sets have 2 bits.
  const uint32_t colour_bits = separate_alpha && selector ? layout.second_index_bits : layout.index_bits;
  const uint32_t alpha_bits = selector ? layout.index_bits : layout.second_index_bits;
  if (separate_alpha) {
    // Each set moves only its own channels. Complementing the colour indices must not exchange the
    // alpha endpoints, as those belong to the other index set.
    fix_anchors(desc, layout, desc.selectors, colour_bits, 0, 3, false);
    fix_anchors(desc, layout, desc.alpha_selectors, alpha_bits, 3, 4, false);
  } else {
    fix_anchors(desc, layout, desc.selectors, layout.index_bits, 0, 4, layout.pbit_mode == 1);
  }

  std::memset(out, 0, 16);
  BitWriter bits{out};
  // The mode prefix is as many zero bits as the mode number, then a one. Mode 6 writes the value
  // 64 in 7 bits.
  bits.write(1u << mode, mode + 1);
  bits.write(desc.partition, layout.partition_bits);
  bits.write(desc.rotation, layout.rotation_bits);
  bits.write(desc.index_selector, layout.selector_bits);
  // The format groups endpoints by channel: first and second of each subset for red, then for
  // green, blue and alpha. Modes without alpha have a width of 0 there.
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t n = c < 3 ? layout.colour_bits : layout.alpha_bits;
    for (uint32_t s = 0; s < layout.subsets; ++s) {
      bits.write(desc.first[s][c], n);
      bits.write(desc.second[s][c], n);
    }
  }
  for (uint32_t s = 0; s < layout.subsets; ++s) {
    if (layout.pbit_mode == 1) {
      bits.write(desc.pbits[s][0], 1);
      bits.write(desc.pbits[s][1], 1);
    } else if (layout.pbit_mode == 2) {
      bits.write(desc.pbits[s][0], 1);
    }
  }
  if (!separate_alpha) {
    write_indices(bits, desc.selectors, layout.index_bits, layout, desc.partition);
  } else {
    // The narrower set comes first in the stream. With the mode 4 selector at 1 that is the alpha
    // set, so the two sets change places.
    const uint8_t *primary = selector ? desc.alpha_selectors : desc.selectors;
    const uint8_t *secondary = selector ? desc.selectors : desc.alpha_selectors;
    write_indices(bits, primary, layout.index_bits, layout, 0);
    write_indices(bits, secondary, layout.second_index_bits, layout, 0);
  }
}

// Estimates a mode 1 subset by taking the corners of its bounding box as endpoints, without
// quantising them or choosing p-bits. The result serves to rank partitions, not to predict the
// final error. An empty subset yields 0.
uint64_t EstimateSubsetErrorRgb(uint32_t count, const uint8_t *texels, bool perceptual,
                                const uint32_t channel_weights[4], uint64_t bound) {
  uint8_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      low[c] = texels[4 * i + c] < low[c] ? texels[4 * i + c] : low[c];
      high[c] = texels[4 * i + c] > high[c] ? texels[4 * i + c] : high[c];
    }
  uint8_t palette[8][4];
  for (int k = 0; k < 8; ++k) {
    const uint32_t w = Bc7Weights3[k];
    // Weights are in 64ths and 32 rounds to nearest. Between 10 and 74 at weight 18 this gives
    // (460 + 1332 + 32) >> 6 = 28.
    for (int c = 0; c < 3; ++c) palette[k][c] = uint8_t((low[c] * (64 - w) + high[c] * w + 32) >> 6);
    palette[k][3] = 255;
  }
  const int d[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
  int dots[8], thresholds[7];
  for (int k = 0; k < 8; ++k) dots[k] = palette[k][0] * d[0] + palette[k][1] * d[1] + palette[k][2] * d[2];
  // Halfway points between neighbouring palette entries along the box diagonal. They do not
  // decrease, so counting those at or below a texel's projection gives its level directly.
  for (int k = 0; k < 7; ++k) thresholds[k] = (dots[k] + dots[k + 1] + 1) >> 1;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *texel = texels + 4 * i;
    const int v = texel[0] * d[0] + texel[1] * d[1] + texel[2] * d[2];
    int index = 0;
    // In a one-colour subset every projection and threshold is 0, so the index becomes 7, which is
    // still the exact colour.
    for (int k = 0; k < 7; ++k) index += thresholds[k] <= v;
    total += WeightedColorDistance(palette[index], texel, perceptual, channel_weights);
    // The partial sum is enough here, because the caller only checks whether it is below the best
    // error.
    if (total > bound) return total;
  }
  return total;
}

// The same estimate for mode 7, with four levels and alpha taking part in the box, the projection
// and the error.
uint64_t EstimateSubsetErrorRgba(uint32_t count, const uint8_t *texels, bool perceptual,
                                 const uint32_t channel_weights[4], uint64_t bound) {
  uint8_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c) {
      low[c] = texels[4 * i + c] < low[c] ? texels[4 * i + c] : low[c];
      high[c] = texels[4 * i + c] > high[c] ? texels[4 * i + c] : high[c];
    }
  uint8_t palette[4][4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t w = Bc7Weights2[k];
    for (int c = 0; c < 4; ++c) palette[k][c] = uint8_t((low[c] * (64 - w) + high[c] * w + 32) >> 6);
  }
  int d[4], dots[4], thresholds[3];
  for (int c = 0; c < 4; ++c) d[c] = high[c] - low[c];
  for (int k = 0; k < 4; ++k)
    dots[k] = palette[k][0] * d[0] + palette[k][1] * d[1] + palette[k][2] * d[2] + palette[k][3] * d[3];
  for (int k = 0; k < 3; ++k) thresholds[k] = (dots[k] + dots[k + 1] + 1) >> 1;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *texel = texels + 4 * i;
    const int v = texel[0] * d[0] + texel[1] * d[1] + texel[2] * d[2] + texel[3] * d[3];
    int index = 0;
    for (int k = 0; k < 3; ++k) index += thresholds[k] <= v;
    const int da = int(palette[index][3]) - int(texel[3]);
    // WeightedColorDistance ignores alpha, so its term is added here.
    total += WeightedColorDistance(palette[index], texel, perceptual, channel_weights) +
             uint64_t(channel_weights[3]) * uint64_t(da * da);
    if (total > bound) return total;
  }
  return total;
}

uint32_t Bc7EstimatePartition(const uint8_t texels[64], const Bc7EncoderParams &params,
                              const uint32_t channel_weights[4], uint32_t mode) {
  const uint32_t n = params.max_partitions < 64 ? params.max_partitions : 64;
  // With fewer than two candidates there is nothing to rank, and partition 0 is used.
  if (n < 2) return 0;
  uint64_t best_error = kNoSolution;
  uint32_t best = 0, first_pass_winner = 0;
  for (uint32_t i = 0; i < n && best_error > 0; ++i) {
    const uint32_t p = PartitionSearchOrder[i];
    // The position test comes first because the mask table covers only partitions 0 to 35. A
    // partition is skipped when its mask lacks the first-pass winner: partition 19 is tried only
    // if 13, 15 or 21 won.
    if (params.partition_filter && i >= 14 && i <= 34 && !((PartitionFilterMasks[p] >> (first_pass_winner + 1)) & 1)) {
      if (i == 34) break;
      continue;
    }
    Split split;
    split_block(texels, p, split);
    uint64_t sum = 0;
    // The second subset is skipped once the first alone reaches the best error, and the strict
    // comparison below then rejects the partition.
    for (uint32_t s = 0; s < 2 && sum < best_error; ++s)
      sum += mode == 1 ? EstimateSubsetErrorRgb(split.count[s], split.texels[s], params.perceptual, channel_weights,
                                                best_error)
                       : EstimateSubsetErrorRgba(split.count[s], split.texels[s], params.perceptual, channel_weights,
                                                 best_error);
    if (sum < best_error) {
      best_error = sum;
      best = p;
    }
    // The positions after 34 are visited only when partition 34 has just become the best. The
    // break in the filter above has the same effect when it is not even tried.
    if (p == 34 && best != 34) break;
    if (i == 13) first_pass_winner = best;
  }
  return best;
}

// Fits colour and alpha independently and adds their errors. alpha_min and alpha_max must be the
// extremes over the block. The rotation stays 0 from the clearing, so alpha is not exchanged with
// a colour channel.
void Bc7TryMode5(const uint8_t texels[64], const Bc7EncoderParams &params, Bc7CellParams &cell, uint32_t alpha_min,
                 uint32_t alpha_max, Bc7BlockDesc &desc, uint64_t &total_error, uint64_t &alpha_error) {
  std::memset(&desc, 0, sizeof desc);
  desc.mode = 5;
  uint8_t scratch[16];
  Bc7CellResult colour = empty_result(desc.selectors, scratch);
  configure(cell, kMode5Colour, 16, texels);
  const uint64_t colour_error = Bc7FitCell(5, cell, colour, params);
  for (int c = 0; c < 3; ++c) {
    desc.first[0][c] = colour.first[c];
    desc.second[0][c] = colour.second[c];
  }

  uint32_t a = alpha_min, b = alpha_max;
  uint64_t best = 0;
  // Alpha endpoints have all 8 bits in this mode, so a constant alpha is stored exactly.
  if (a == b) {
    desc.first[0][3] = desc.second[0][3] = uint8_t(a);
    std::memset(desc.alpha_selectors, 0, 16);
  } else {
    best = kNoSolution;
    const uint64_t weight = cell.channel_weights[3];
    for (int pass = 0; pass < 2; ++pass) {
      // For ends 0 and 255 the levels are 0, 84, 171 and 255. The first pass uses the extremes,
      // the second the refitted ends.
      const int palette[4] = {int(a), int((43 * a + 21 * b + 32) >> 6), int((21 * a + 43 * b + 32) >> 6), int(b)};
      uint8_t indices[16];
      uint64_t error = 0;
      for (uint32_t t = 0; t < 16; ++t) {
        const int alpha = texels[4 * t + 3];
        int chosen = 0, difference = std::abs(alpha - palette[0]);
        for (int k = 1; k < 4; ++k)
          if (std::abs(alpha - palette[k]) < difference) {
            difference = std::abs(alpha - palette[k]);
            chosen = k;
          }
        indices[t] = uint8_t(chosen);
        error += weight * uint64_t(difference * difference);
      }
      // The refit can be worse after rounding, so the better pass is kept.
      if (error < best) {
        best = error;
        desc.first[0][3] = uint8_t(a);
        desc.second[0][3] = uint8_t(b);
        std::memcpy(desc.alpha_selectors, indices, 16);
      }
      if (pass == 1) break;
      float out1, out0;
      LeastSquaresAlpha(16, indices, Bc7WeightVectors2, out1, out0, texels);
      // The solved ends may lie outside the byte range, hence the clamp before the conversion.
      auto to_byte = [](float x) {
        const float r = std::floor(x + 0.5f);
        return uint32_t(r < 0.0f ? 0.0f : r > 255.0f ? 255.0f : r);
      };
      const uint32_t u = to_byte(out1), v = to_byte(out0);
      // The solver's first output is the end at full weight, so the two are sorted to keep a as
      // the lower end.
      const uint32_t na = u < v ? u : v, nb = u < v ? v : u;
      // The same ends would give the same indices and error again.
      if (na == a && nb == b) break;
      a = na;
      b = nb;
    }
  }
  alpha_error = best;
  total_error = colour_error + best;
}

void Bc7EncodeOpaqueBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params,
                          Bc7CellParams &cell) {
  Bc7BlockDesc best;
  const uint64_t error6 = fit_mode6(texels, params, cell, false, best);
  // A zero error cannot be beaten. Setting max_partitions to 0 turns the two-subset trial off
  // altogether.
  if (error6 > 0 && params.max_partitions > 0) {
    const uint32_t partition = Bc7EstimatePartition(texels, params, cell.channel_weights, 1);
    Bc7BlockDesc mode1;
    if (fit_two_subsets(1, partition, texels, params, cell, error6, mode1) != kNoSolution) best = mode1;
  }
  Bc7PackBlock(out, best);
}

void Bc7EncodeAlphaBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params,
                         Bc7CellParams &cell) {
  Bc7BlockDesc best;
  uint64_t best_error = fit_mode6(texels, params, cell, true, best);
  if (best_error == 0) {
    Bc7PackBlock(out, best);
    return;
  }
  if (params.try_mode5) {
    uint32_t alpha_min = 255, alpha_max = 0;
    for (uint32_t t = 0; t < 16; ++t) {
      alpha_min = texels[4 * t + 3] < alpha_min ? texels[4 * t + 3] : alpha_min;
      alpha_max = texels[4 * t + 3] > alpha_max ? texels[4 * t + 3] : alpha_max;
    }
    Bc7BlockDesc mode5;
    uint64_t total, alpha_error;
    Bc7TryMode5(texels, params, cell, alpha_min, alpha_max, mode5, total, alpha_error);
    // On a tie mode 6 stays. An exact mode 5 result ends the search, and otherwise its error
    // becomes the bound for mode 7.
    if (total < best_error) {
      if (total == 0) {
        Bc7PackBlock(out, mode5);
        return;
      }
      best = mode5;
      best_error = total;
    }
  }
  if (params.try_mode7) {
    const uint32_t partition = Bc7EstimatePartition(texels, params, cell.channel_weights, 7);
    Bc7BlockDesc mode7;
    if (fit_two_subsets(7, partition, texels, params, cell, best_error, mode7) != kNoSolution) best = mode7;
  }
  Bc7PackBlock(out, best);
}

bool Bc7EncodeBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params) {
  // The tables are normally built by the first caller of
  // Bc7SharedEncoderParams; this keeps a caller with its own record safe.
  Bc7InitTables();
  Bc7CellParams cell{};
  const uint32_t *w = params.channel_weights;
  if (params.perceptual) {
    // In perceptual mode the first three weights apply to luma, red chroma and blue chroma instead
    // of red, green and blue. Input weights of 100 become 400, 161, 116 and 400 after truncation.
    cell.channel_weights[0] = uint32_t(float(w[0]) * 4.0f);
    cell.channel_weights[1] = uint32_t(float(w[1]) * 4.0f * 0.40322658f);
    cell.channel_weights[2] = uint32_t(float(w[2]) * 4.0f * 0.29042318f);
    cell.channel_weights[3] = w[3] * 4;
  } else {
    std::memcpy(cell.channel_weights, w, sizeof cell.channel_weights);
  }
  cell.perceptual = params.perceptual;

  bool alpha = false;
  // One texel below 255 is enough to choose the alpha path, and the return value tells the caller
  // which path was taken.
  for (uint32_t t = 0; t < 16 && !alpha; ++t) alpha = texels[4 * t + 3] < 255;
  if (alpha)
    Bc7EncodeAlphaBlock(out, texels, params, cell);
  else
    Bc7EncodeOpaqueBlock(out, texels, params, cell);
  return alpha;
}

}  // namespace emb_editor
