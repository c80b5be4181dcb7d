// The BC7 encoder: round trips through the decoder by kind of content, the
// mode decision, the partition search, the packer's anchor fix-up, and
// determinism across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "images/bc7.h"

using namespace emb_editor;

namespace {

// Used as an error bound that no real block error can reach, so nothing is cut short.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// Wraps the array so that the makers can return texels by value. Texel (x, y) starts at byte 4 *
// (4 * y + x), in the channel order red, green, blue, alpha.
struct Block {
  uint8_t t[64];
};

// Counts the zero bits below the first set one. A zero byte is tested first, because __builtin_ctz
// is undefined for 0; it gives 8, which matches no mode.
uint32_t mode_of(const uint8_t block[16]) { return block[0] ? uint32_t(__builtin_ctz(block[0])) : 8u; }

// Squared error of two texel blocks over the first `channels` channels.
uint64_t squared_error(const uint8_t *a, const uint8_t *b, uint32_t channels) {
  uint64_t sum = 0;
  for (uint32_t t = 0; t < 16; ++t)
    for (uint32_t c = 0; c < channels; ++c) {
      // The subtraction is done in int so that a negative difference squares correctly. A whole
      // block adds up to at most 64 * 255 * 255 = 4161600.
      const int d = int(a[4 * t + c]) - int(b[4 * t + c]);
      sum += uint64_t(d * d);
    }
  return sum;
}

// --- Content by kind -------------------------------------------------------

Block random_block(std::mt19937 &rng, bool alpha) {
  Block b;
  for (uint32_t i = 0; i < 64; ++i) b.t[i] = uint8_t(rng());
  if (!alpha)
    for (uint32_t t = 0; t < 16; ++t) b.t[4 * t + 3] = 255;
  return b;
}

Block gradient_block(std::mt19937 &rng, bool alpha) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  float base[4], dx[4], dy[4];
  for (int c = 0; c < 4; ++c) {
    // The base lies between 40 and 210 and each slope within 12 per texel. The far corner is three
    // steps away in both directions, so it can move by up to 72 and leave the byte range, which is
    // why the value is clamped below.
    base[c] = 40.0f + 170.0f * u(rng);
    dx[c] = (u(rng) - 0.5f) * 24.0f;
    dy[c] = (u(rng) - 0.5f) * 24.0f;
  }
  Block b;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        const float v = base[c] + dx[c] * x + dy[c] * y;
        b.t[4 * (4 * y + x) + c] = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v))));
      }
  if (!alpha)
    for (uint32_t t = 0; t < 16; ++t) b.t[4 * t + 3] = 255;
  return b;
}

Block flat_block(std::mt19937 &rng, bool alpha) {
  // With `alpha` set, the modulus keeps alpha at 254 or less, so the block is certain to count as
  // transparent. The braces fix the order of the four draws from left to right, which keeps the
  // sequence repeatable.
  const uint8_t colour[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                             alpha ? uint8_t(rng() % 255) : uint8_t(255)};
  Block b;
  for (uint32_t t = 0; t < 16; ++t) std::memcpy(b.t + 4 * t, colour, 4);
  return b;
}

// Two colours split by a straight edge through the block.
Block edge_block(std::mt19937 &rng, bool alpha) {
  uint8_t colours[2][4];
  for (auto &colour : colours)
    for (int c = 0; c < 4; ++c) colour[c] = c == 3 && !alpha ? 255 : uint8_t(rng());
  // The offset takes one of five values from -1 to 1. The cast to int must come before the
  // subtraction, as unsigned arithmetic would wrap for draws of 0 and 1.
  const float angle = float(rng() % 360) * 3.14159265f / 180.0f;
  const float nx = std::cos(angle), ny = std::sin(angle), offset = float(int(rng() % 5) - 2) * 0.5f;
  Block b;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The line is measured from the block's centre at (1.5, 1.5). The offset can leave few
      // texels or none on one side, so a block of this kind may also be flat.
      const bool side = (x - 1.5f) * nx + (y - 1.5f) * ny > offset;
      std::memcpy(b.t + 4 * (4 * y + x), colours[side], 4);
    }
  return b;
}

// A smooth colour with alpha that varies on its own (a soft sprite edge).
Block alpha_ramp_block(std::mt19937 &rng, bool) {
  // The flag is ignored. The parameter is there only so that the function fits the pointer in
  // Kind.
  Block b = gradient_block(rng, false);
  const int a0 = int(rng() % 256), a1 = int(rng() % 256);
  // x + y runs from 0 to 6, so the first texel gets exactly a0 and the last exactly a1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) b.t[4 * (4 * y + x) + 3] = uint8_t(a0 + (a1 - a0) * (x + y) / 6);
  // Both corners are 255 only when a0 and a1 are, and then the whole ramp is opaque. Lowering one
  // texel keeps the block on the alpha path.
  if (b.t[3] == 255 && b.t[63] == 255) b.t[3] = 254;
  return b;
}

struct Kind {
  const char *name;
  // Called with the shared generator and `alpha`; each call has to return the next block of the
  // sequence.
  Block (*make)(std::mt19937 &, bool);
  bool alpha;
  // In dB, checked against the summed error of all blocks, so single bad blocks can hide in it.
  // The next field catches those.
  double min_psnr;  // over all blocks of the kind
  uint32_t max_block_error;  // per block, sum over the four channels
};

// Stops at 99 dB for a perfect match instead of dividing by zero. An error of one step in every
// sample comes to about 48.1 dB.
double psnr(uint64_t squared, uint64_t samples) {
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(samples) / double(squared));
}

class Bc7RoundTrip : public ::testing::TestWithParam<Kind> {};

TEST_P(Bc7RoundTrip, DecodesCloseToTheInputInAnAllowedMode) {
  const Kind &kind = GetParam();
  const Bc7EncoderParams &params = Bc7SharedEncoderParams();
  std::mt19937 rng(1234);
  uint64_t total = 0;
  uint32_t modes[8] = {};
  uint64_t worst = 0;
  uint32_t exact = 0;
  const int blocks = 300;
  for (int i = 0; i < blocks; ++i) {
    Block in = kind.make(rng, kind.alpha);
    bool has_alpha = false;
    // Worked out from the texels and not taken from `kind.alpha`, since a kind with alpha can
    // still draw a block whose alphas are all 255.
    for (uint32_t t = 0; t < 16; ++t) has_alpha |= in.t[4 * t + 3] < 255;
    uint8_t block[16], out[64];
    EXPECT_EQ(Bc7EncodeBlock(block, in.t, params), has_alpha);
    ASSERT_TRUE(Bc7DecodeBlock(block, out));
    const uint32_t mode = mode_of(block);
    // Safe as an index: the decode just above succeeded, so the first byte is not the reserved 0
    // that mode_of() turns into 8.
    ++modes[mode];
    if (has_alpha)
      ASSERT_TRUE(mode == 6 || mode == 5 || mode == 7) << mode;
    else
      ASSERT_TRUE(mode == 6 || mode == 1) << mode;
    // Opaque blocks are measured on colour; mode 6 may leave alpha at 254.
    const uint64_t error = squared_error(in.t, out, has_alpha ? 4 : 3);
    if (!has_alpha) {
      // Mode 6 reaches 255 only with p-bit 1. If the colours favour p-bit 0, the highest alpha is
      // 127 << 1 = 254.
      for (uint32_t t = 0; t < 16; ++t) ASSERT_GE(out[4 * t + 3], 254);
    }
    // EXPECT and not ASSERT, so that one bad block does not stop the totals printed at the end.
    EXPECT_LE(error, kind.max_block_error) << kind.name << " block " << i;
    total += error;
    worst = std::max(worst, error);
    exact += error == 0;
  }
  // The sample count has to match the channels summed above: four per texel for kinds with alpha,
  // three otherwise.
  const double value = psnr(total, uint64_t(blocks) * 16 * (kind.alpha ? 4 : 3));
  std::printf("%-18s PSNR %6.2f dB   worst block %llu, exact %u of %d   modes 1:%u 5:%u 6:%u 7:%u\n", kind.name, value,
              (unsigned long long)worst, exact, blocks, modes[1], modes[5], modes[6], modes[7]);
  RecordProperty("psnr_db", std::to_string(value));
  EXPECT_GE(value, kind.min_psnr) << kind.name;
}

// Bounds a few dB below what the encoder reaches on these seeds. Flat blocks
// are exact except where a colour mixes channels near 0 and near 255: one
// shared p-bit cannot reach both ends, which costs one step in one channel.
INSTANTIATE_TEST_SUITE_P(Kinds, Bc7RoundTrip,
                         ::testing::Values(Kind{"flat_opaque", flat_block, false, 70.0, 16},
                                           Kind{"flat_alpha", flat_block, true, 55.0, 16},
                                           Kind{"gradient_opaque", gradient_block, false, 35.0, 2500},
                                           Kind{"gradient_alpha", gradient_block, true, 33.0, 3000},
                                           Kind{"edge_opaque", edge_block, false, 50.0, 64},
                                           Kind{"edge_alpha", edge_block, true, 50.0, 64},
                                           Kind{"alpha_ramp", alpha_ramp_block, true, 32.0, 8000},
                                           Kind{"random_opaque", random_block, false, 14.0, 250000},
                                           Kind{"random_alpha", random_block, true, 13.0, 300000}),
                         [](const ::testing::TestParamInfo<Kind> &info) { return std::string(info.param.name); });

TEST(Bc7Encode, FlatOpaqueColoursAwayFromTheExtremesAreExact) {
  const Bc7EncoderParams &params = Bc7SharedEncoderParams();
  // The steps 13, 17 and 19 give 20 * 15 * 14 = 4200 colours with both parities in each channel.
  // Starting at 2 and staying below 254 avoids the extremes where one p-bit may not serve all
  // channels.
  for (uint32_t r = 2; r < 254; r += 13)
    for (uint32_t g = 2; g < 254; g += 17)
      for (uint32_t b = 2; b < 254; b += 19) {
        Block in;
        for (uint32_t t = 0; t < 16; ++t) {
          const uint8_t texel[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
          std::memcpy(in.t + 4 * t, texel, 4);
        }
        uint8_t block[16], out[64];
        Bc7EncodeBlock(block, in.t, params);
        ASSERT_TRUE(Bc7DecodeBlock(block, out));
        // Only colour has to be exact, because the alpha may come back as 254.
        ASSERT_EQ(squared_error(in.t, out, 3), 0u) << r << " " << g << " " << b;
      }
}

// --- Packing ---------------------------------------------------------------

// What a block description means, before the packer brings it into the
// stored form: each texel interpolated from its subset's endpoints.
void interpret(const Bc7BlockDesc &d, uint8_t out[64]) {
  struct Mode {
    uint32_t subsets, colour_bits, alpha_bits, pbits, index_bits, alpha_index_bits;
  };
  // One row per mode, in the order of the struct. A p-bit count of 1 means one per endpoint, 2
  // means one shared by the subset.
  const Mode modes[8] = {{3, 4, 0, 1, 3, 0}, {2, 6, 0, 2, 3, 0}, {3, 5, 0, 0, 2, 0}, {2, 7, 0, 1, 2, 0},
                         {1, 5, 6, 0, 2, 3}, {1, 7, 8, 0, 2, 2}, {1, 7, 7, 1, 4, 0}, {2, 5, 5, 1, 2, 0}};
  const Mode &m = modes[d.mode];
  // Widens a stored endpoint value to eight bits, with the p-bit as its lowest bit. `second` picks
  // the endpoint and also indexes that endpoint's p-bit, unless the subset shares one.
  auto expand = [&](uint32_t s, bool second, uint32_t c) -> uint32_t {
    uint32_t n = c < 3 ? m.colour_bits : m.alpha_bits;
    if (n == 0) return 255;
    uint32_t v = second ? d.second[s][c] : d.first[s][c];
    if (m.pbits) {
      v = (v << 1) | d.pbits[s][m.pbits == 2 ? 0 : second];
      ++n;
    }
    v <<= 8 - n;
    return v | (v >> n);
  };
  auto weight = [](uint32_t bits, uint32_t index) {
    return bits == 2 ? Bc7Weights2[index] : bits == 3 ? Bc7Weights3[index] : Bc7Weights4[index];
  };
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = m.subsets == 2   ? Bc7PartitionTable2[d.partition][t]
                       : m.subsets == 3 ? Bc7PartitionTable3[d.partition][t]
                                        : 0;
    for (uint32_t c = 0; c < 4; ++c) {
      // A description keeps colour indices in `selectors` and alpha indices in `alpha_selectors`,
      // whatever their widths. Only modes 4 and 5 have the separate alpha set; elsewhere alpha
      // follows the colour index.
      const bool alpha_set = m.alpha_index_bits && c == 3;
      const uint32_t w =
          alpha_set ? weight(m.alpha_index_bits, d.alpha_selectors[t]) : weight(m.index_bits, d.selectors[t]);
      out[4 * t + c] = uint8_t((expand(s, false, c) * (64 - w) + expand(s, true, c) * w + 32) >> 6);
    }
  }
}

// Every mode with random content, anchor indices included whatever their top
// bit: the packed block decodes to what the description means.
TEST(Bc7Pack, AnyDescriptionDecodesToItsMeaning) {
  const uint32_t colour_bits[8] = {4, 6, 5, 7, 5, 7, 7, 5}, alpha_bits[8] = {0, 0, 0, 0, 6, 8, 7, 5};
  const uint32_t index_bits[8] = {3, 3, 2, 2, 2, 2, 4, 2}, partition_bits[8] = {4, 6, 6, 6, 0, 0, 0, 6};
  std::mt19937 rng(99);
  for (uint32_t mode = 0; mode < 8; ++mode)
    for (int trial = 0; trial < 300; ++trial) {
      Bc7BlockDesc d{};
      d.mode = mode;
      d.partition = partition_bits[mode] ? rng() % (1u << partition_bits[mode]) : 0;
      // Fills all three subsets even when the mode has fewer. interpret() reads only the subsets
      // that the mode's partition names.
      for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t c = 0; c < 4; ++c) {
          const uint32_t n = c < 3 ? colour_bits[mode] : alpha_bits[mode];
          d.first[s][c] = n ? uint8_t(rng() % (1u << n)) : 0;
          d.second[s][c] = n ? uint8_t(rng() % (1u << n)) : 0;
          d.pbits[s][0] = rng() & 1;
          // Mode 1 stores one p-bit for the whole subset, so both entries must agree or the
          // description would have no packed form.
          d.pbits[s][1] = mode == 1 ? d.pbits[s][0] : rng() & 1;
        }
      for (uint32_t t = 0; t < 16; ++t) {
        // The full range is drawn on purpose, anchors included, so about half of the anchors have
        // their top bit set and need the packer to swap endpoints.
        d.selectors[t] = uint8_t(rng() % (1u << index_bits[mode]));
        d.alpha_selectors[t] = uint8_t(rng() % (mode == 4 ? 8 : 4));
      }
      uint8_t expected[64], block[16], texels[64];
      interpret(d, expected);
      Bc7PackBlock(block, d);
      ASSERT_EQ(mode_of(block), mode);
      ASSERT_TRUE(Bc7DecodeBlock(block, texels));
      ASSERT_EQ(std::memcmp(texels, expected, 64), 0) << "mode " << mode << " trial " << trial;
    }
}

TEST(Bc7Pack, AnchorIndexWithItsTopBitSetIsComplemented) {
  // Mode 1, partition 0: subset 1's anchor is texel 15. Index 7 on both
  // anchors makes the packer complement both subsets and swap endpoints.
  Bc7BlockDesc d{};
  d.mode = 1;
  d.partition = 0;
  for (uint32_t t = 0; t < 16; ++t) d.selectors[t] = uint8_t(t % 8);
  // In three bits, 7 has its top bit set, which an anchor cannot store. Complemented it is 0, and
  // with the endpoints exchanged the texel keeps its colour.
  d.selectors[0] = 7;
  d.selectors[15] = 7;
  for (int c = 0; c < 3; ++c) {
    d.first[0][c] = 5;
    d.second[0][c] = 60;
    d.first[1][c] = 10;
    d.second[1][c] = 50;
  }
  // Only subset 0 has its p-bit set, so the two subsets differ in the p-bit as well as in their
  // endpoints.
  d.pbits[0][0] = d.pbits[0][1] = 1;
  uint8_t expected[64], block[16], texels[64];
  interpret(d, expected);
  Bc7PackBlock(block, d);
  // Right after the mode bits and partition 0 come the red endpoints of
  // subset 0, now stored second-first: 60 then 5.
  const uint32_t bits = uint32_t(block[1]) | uint32_t(block[2]) << 8;
  EXPECT_EQ(bits & 63, 60u);
  EXPECT_EQ((bits >> 6) & 63, 5u);
  ASSERT_TRUE(Bc7DecodeBlock(block, texels));
  EXPECT_EQ(std::memcmp(texels, expected, 64), 0);
}

// --- The encoder's own error against what decodes ---------------------------

uint64_t decoded_error(const Bc7BlockDesc &d, const uint8_t texels[64], uint32_t channels) {
  // Uses EXPECT throughout, because ASSERT cannot be used in a function that returns a value.
  uint8_t block[16], out[64];
  Bc7PackBlock(block, d);
  EXPECT_EQ(mode_of(block), d.mode);
  EXPECT_TRUE(Bc7DecodeBlock(block, out));
  return squared_error(texels, out, channels);
}

// Sets up the fit of `count` texels in one of the modes 1, 5, 6 or 7. The cell keeps the pointer
// to the texels, so they must outlive it. Flags that a case does not name stay false from the zero
// initialisation.
Bc7CellParams cell_for(uint32_t mode, bool alpha, uint32_t count, const uint8_t *texels) {
  Bc7CellParams cell{};
  cell.texel_count = count;
  cell.texels = texels;
  for (uint32_t &w : cell.channel_weights) w = 1;
  switch (mode) {
    case 1:
      cell.weight_count = 8, cell.weights = Bc7Weights3, cell.weight_vectors = &Bc7WeightVectors3;
      cell.component_bits = 6, cell.has_pbits = true, cell.shared_pbit = true;
      break;
    case 5:
      // Colour only and without p-bits. Bc7TryMode5 is given the alpha range separately.
      cell.weight_count = 4, cell.weights = Bc7Weights2, cell.weight_vectors = &Bc7WeightVectors2;
      cell.component_bits = 7;
      break;
    case 6:
      // Only here does the `alpha` argument count. An opaque block is fitted on colour alone, and
      // its error is then compared over three channels.
      cell.weight_count = 16, cell.weights = Bc7Weights4, cell.weight_vectors = &Bc7WeightVectors4;
      cell.component_bits = 7, cell.has_pbits = true, cell.has_alpha = alpha;
      break;
    default:
      // Mode 7, which stores alpha in each subset, so the flag is set whatever the caller passed.
      cell.weight_count = 4, cell.weights = Bc7Weights2, cell.weight_vectors = &Bc7WeightVectors2;
      cell.component_bits = 5, cell.has_pbits = true, cell.has_alpha = true;
      break;
  }
  return cell;
}

// Fits the block in one mode the way the encoder does (mode 1 and 7 on the
// estimated partition) and returns the reported error and the description.
uint64_t fit_in_mode(uint32_t mode, const uint8_t texels[64], bool alpha, Bc7BlockDesc &d) {
  const Bc7EncoderParams &params = Bc7SharedEncoderParams();
  // Callers reuse one description for several modes, so the content of the previous fit is cleared
  // first.
  d = Bc7BlockDesc{};
  d.mode = mode;
  uint8_t scratch[16];
  if (mode == 6) {
    Bc7CellParams cell = cell_for(6, alpha, 16, texels);
    // The cell covers the whole block in texel order, so the indices can go straight into the
    // description.
    Bc7CellResult r{kNone, {}, {}, 0, 0, d.selectors, scratch};
    const uint64_t error = Bc7FitCell(6, cell, r, params);
    std::memcpy(d.first[0], r.first, 4);
    std::memcpy(d.second[0], r.second, 4);
    d.pbits[0][0] = r.pbit_first;
    d.pbits[0][1] = r.pbit_second;
    return error;
  }
  const uint32_t ones[4] = {1, 1, 1, 1};
  d.partition = Bc7EstimatePartition(texels, params, ones, mode);
  uint64_t total = 0;
  for (uint32_t s = 0; s < 2; ++s) {
    // The fit takes a packed run of texels, so each subset is copied together. `positions`
    // remembers where each texel came from: if texels 2, 3 and 6 are the first of the subset, they
    // become 0, 1 and 2.
    uint8_t sub[64], positions[16], indices[16];
    uint32_t n = 0;
    for (uint32_t t = 0; t < 16; ++t)
      if (Bc7PartitionTable2[d.partition][t] == s) {
        std::memcpy(sub + 4 * n, texels + 4 * t, 4);
        positions[n++] = uint8_t(t);
      }
    Bc7CellParams cell = cell_for(mode, true, n, sub);
    // Each subset starts again from kNone, so the error of one does not limit the fit of the
    // other.
    Bc7CellResult r{kNone, {}, {}, 0, 0, indices, scratch};
    total += Bc7FitCell(mode, cell, r, params);
    // Puts the indices back at the texels they belong to. The two subsets cover all 16 texels
    // without overlap, so each selector is set once.
    for (uint32_t i = 0; i < n; ++i) d.selectors[positions[i]] = indices[i];
    std::memcpy(d.first[s], r.first, 4);
    std::memcpy(d.second[s], r.second, 4);
    d.pbits[s][0] = r.pbit_first;
    d.pbits[s][1] = r.pbit_second;
  }
  return total;
}

TEST(Bc7Encode, ReportedErrorsAreWhatDecodes) {
  std::mt19937 rng(21);
  for (int i = 0; i < 150; ++i) {
    Block opaque = i % 2 ? gradient_block(rng, false) : edge_block(rng, false);
    Block alpha = i % 2 ? alpha_ramp_block(rng, true) : random_block(rng, true);
    Bc7BlockDesc d;
    const struct {
      uint32_t mode;
      const Block &block;
      bool alpha;
    } fits[] = {{6, opaque, false}, {1, opaque, false}, {6, alpha, true}, {7, alpha, true}};
    for (const auto &fit : fits) {
      const uint64_t reported = fit_in_mode(fit.mode, fit.block.t, fit.alpha, d);
      // The encoder chooses modes by these reported errors. If they differed from what decodes, it
      // could prefer the worse block.
      EXPECT_EQ(reported, decoded_error(d, fit.block.t, fit.alpha ? 4 : 3)) << "mode " << fit.mode << " block " << i;
    }

    Bc7CellParams cell = cell_for(5, false, 16, alpha.t);
    // Starts from an empty range, so the first texel sets both ends.
    uint32_t lo = 255, hi = 0;
    for (uint32_t t = 0; t < 16; ++t)
      lo = std::min<uint32_t>(lo, alpha.t[4 * t + 3]), hi = std::max<uint32_t>(hi, alpha.t[4 * t + 3]);
    uint64_t total = 0, alpha_error = 0;
    Bc7TryMode5(alpha.t, Bc7SharedEncoderParams(), cell, lo, hi, d, total, alpha_error);
    // The reported total covers colour and alpha together, so it is compared over four channels;
    // the alpha share is checked on its own below.
    EXPECT_EQ(total, decoded_error(d, alpha.t, 4)) << "mode 5 " << i;
    uint8_t block[16], out[64];
    Bc7PackBlock(block, d);
    Bc7DecodeBlock(block, out);
    uint64_t alpha_only = 0;
    for (uint32_t t = 0; t < 16; ++t)
      alpha_only += uint64_t((out[4 * t + 3] - alpha.t[4 * t + 3]) * (out[4 * t + 3] - alpha.t[4 * t + 3]));
    EXPECT_EQ(alpha_error, alpha_only) << "mode 5 alpha " << i;
  }
}

// The encoder's choice is the strictly best of its candidates, in its order.
TEST(Bc7Encode, PicksTheStrictlyBestCandidate) {
  const Bc7EncoderParams &params = Bc7SharedEncoderParams();
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    Block in = i % 2 ? gradient_block(rng, false) : random_block(rng, false);
    Bc7BlockDesc d;
    const uint64_t e6 = fit_in_mode(6, in.t, false, d), e1 = fit_in_mode(1, in.t, false, d);
    uint8_t block[16];
    ASSERT_FALSE(Bc7EncodeBlock(block, in.t, params));
    // Mode 1 has to be strictly better: with both errors at 100 the block stays in mode 6. An
    // exact mode 6 leaves nothing to win.
    EXPECT_EQ(mode_of(block), e6 > 0 && e1 < e6 ? 1u : 6u) << i;

    Block a = i % 2 ? alpha_ramp_block(rng, true) : edge_block(rng, true);
    bool has_alpha = false;
    for (uint32_t t = 0; t < 16; ++t) has_alpha |= a.t[4 * t + 3] < 255;
    // An edge block can draw alpha 255 for all its texels. It would then take the opaque path,
    // where modes 5 and 7 are no candidates.
    if (!has_alpha) continue;
    const uint64_t a6 = fit_in_mode(6, a.t, true, d), a7 = fit_in_mode(7, a.t, true, d);
    Bc7CellParams cell = cell_for(5, false, 16, a.t);
    uint32_t lo = 255, hi = 0;
    for (uint32_t t = 0; t < 16; ++t)
      lo = std::min<uint32_t>(lo, a.t[4 * t + 3]), hi = std::max<uint32_t>(hi, a.t[4 * t + 3]);
    uint64_t a5 = 0, alpha_error = 0;
    Bc7TryMode5(a.t, params, cell, lo, hi, d, a5, alpha_error);
    uint32_t expected = 6;
    uint64_t best = a6;
    // Follows the order 6, 5, 7 and lowers `best`, so that mode 7 must beat both earlier ones.
    // With errors 90, 90 and 80 the result is 7; with 90, 80 and 80 it is 5.
    if (best > 0 && a5 < best) expected = 5, best = a5;
    if (best > 0 && a7 < best) expected = 7;
    ASSERT_TRUE(Bc7EncodeBlock(block, a.t, params));
    EXPECT_EQ(mode_of(block), expected) << i;
  }
}

TEST(Bc7Encode, OneAlphaBelow255TakesTheAlphaPath) {
  const Bc7EncoderParams &params = Bc7SharedEncoderParams();
  std::mt19937 rng(8);
  Block in = gradient_block(rng, false);
  uint8_t block[16];
  EXPECT_FALSE(Bc7EncodeBlock(block, in.t, params));
  EXPECT_TRUE(mode_of(block) == 6 || mode_of(block) == 1);
  // The alpha of texel 9. A single step below 255 on one texel is enough to change the path.
  in.t[4 * 9 + 3] = 254;
  EXPECT_TRUE(Bc7EncodeBlock(block, in.t, params));
  EXPECT_TRUE(mode_of(block) == 6 || mode_of(block) == 5 || mode_of(block) == 7);
}

TEST(Bc7Encode, ExactMode5EndsTheSearch) {
  // A colour that seven bits hold exactly, alpha either 0 or 255: mode 6
  // cannot give 129 with the p-bit that 20 and 40 need, mode 5 is exact.
  Block in;
  for (uint32_t t = 0; t < 16; ++t) {
    // Seven bits widen as v << 1 | v >> 6, so 10 gives 20, 20 gives 40 and 64 gives 129. Alpha has
    // eight bits of its own in mode 5 and reaches both 0 and 255.
    const uint8_t texel[4] = {20, 40, 129, uint8_t(t % 3 ? 255 : 0)};
    std::memcpy(in.t + 4 * t, texel, 4);
  }
  uint8_t block[16], out[64];
  EXPECT_TRUE(Bc7EncodeBlock(block, in.t, Bc7SharedEncoderParams()));
  EXPECT_EQ(mode_of(block), 5u);
  ASSERT_TRUE(Bc7DecodeBlock(block, out));
  EXPECT_EQ(std::memcmp(in.t, out, 64), 0);
}

TEST(Bc7Encode, Mode5WithEqualAlphasHasNoAlphaError) {
  std::mt19937 rng(4);
  Block in = gradient_block(rng, false);
  for (uint32_t t = 0; t < 16; ++t) in.t[4 * t + 3] = 77;
  Bc7CellParams cell = cell_for(5, false, 16, in.t);
  Bc7BlockDesc d;
  // alpha_error starts at 1, so the check for 0 passes only if the call really writes it.
  uint64_t total = 0, alpha_error = 1;
  Bc7TryMode5(in.t, Bc7SharedEncoderParams(), cell, 77, 77, d, total, alpha_error);
  EXPECT_EQ(alpha_error, 0u);
  // Mode 5 stores alpha in all eight bits, so 77 is kept as it is in both endpoints, and index 0
  // serves every texel.
  EXPECT_EQ(d.first[0][3], 77);
  EXPECT_EQ(d.second[0][3], 77);
  for (uint8_t s : d.alpha_selectors) EXPECT_EQ(s, 0);
}

TEST(Bc7Encode, SharedParametersAreTheEditorsSettings) {
  const Bc7EncoderParams &p = Bc7SharedEncoderParams();
  // Both calls must return the same object, not equal copies.
  EXPECT_EQ(&p, &Bc7SharedEncoderParams());
  EXPECT_EQ(p.max_partitions, 64u);
  for (uint32_t w : p.channel_weights) EXPECT_EQ(w, 1u);
  EXPECT_EQ(p.refinement_level, 0u);
  EXPECT_FALSE(p.perceptual);
  EXPECT_TRUE(p.least_squares_refit);
  EXPECT_TRUE(p.partition_filter);
  EXPECT_TRUE(p.try_mode5);
  EXPECT_TRUE(p.try_mode7);
}

TEST(Bc7Encode, OtherSettingsStillGiveValidBlocks) {
  // Perceptual errors, no refit, no partitions, no modes 5 and 7.
  Bc7EncoderParams params;
  params.perceptual = true;
  params.least_squares_refit = false;
  params.max_partitions = 1;
  params.try_mode5 = false;
  params.try_mode7 = false;
  std::mt19937 rng(17);
  for (int i = 0; i < 100; ++i) {
    // Odd blocks are gradients, by turns with and without alpha, and even blocks are alpha ramps,
    // so both paths are taken.
    Block in = i % 2 ? gradient_block(rng, i % 4 == 1) : alpha_ramp_block(rng, true);
    uint8_t block[16], out[64];
    const bool alpha = Bc7EncodeBlock(block, in.t, params);
    ASSERT_TRUE(Bc7DecodeBlock(block, out));
    // With modes 5 and 7 turned off, mode 6 is the only one left for blocks with alpha.
    EXPECT_TRUE(alpha ? mode_of(block) == 6 : (mode_of(block) == 6 || mode_of(block) == 1));
    if (!alpha && mode_of(block) == 1) {
      // The shift drops the two mode bits of mode 1, which leaves the six partition bits.
      EXPECT_EQ(block[0] >> 2 & 63, 0);  // partition 0
    }
    // A loose limit, equal to an average error of 40 steps in each of the 64 values. These
    // settings weigh errors perceptually, so the plain squared error is not what the encoder
    // minimises.
    EXPECT_LT(squared_error(in.t, out, 4), 16u * 4 * 40 * 40);
  }
}

// --- Partition search --------------------------------------------------------

// Two colours that no single line through RGB joins, laid out as partition p:
// only p itself splits the block into two flat subsets.
Block two_colours_by_partition(uint32_t p) {
  Block b;
  for (uint32_t t = 0; t < 16; ++t) {
    const uint8_t red[4] = {230, 20, 30, 255}, green[4] = {25, 220, 40, 255};
    // Subset 1 is green and subset 0 red, and both are opaque, so the same block serves for modes
    // 1 and 7.
    std::memcpy(b.t + 4 * t, Bc7PartitionTable2[p][t] ? green : red, 4);
  }
  return b;
}

TEST(Bc7PartitionSearch, FilterFollowsTheFirstPassWinner) {
  const uint32_t ones[4] = {1, 1, 1, 1};
  // Partition at positions 14..34 and the first-pass winners that admit it
  // (empty: any winner).
  const struct {
    uint32_t partition;
    std::vector<uint32_t> winners;
  } rows[] = {{19, {13, 15, 21}},
              {29, {}},
              {8, {}},
              {4, {}},
              {9, {1, 7, 15}},
              {20, {13, 16, 23}},
              {5, {0, 1, 7}},
              {31, {}},
              {22, {}},
              {17, {}},
              {18, {13, 14}},
              {11, {}},
              {12, {7, 13, 15}},
              {30, {13, 14, 15, 16}},
              {24, {}},
              {25, {0, 1, 14, 16, 23}},
              {28, {}},
              {27, {}},
              {32, {}},
              {33, {0, 1, 2, 3, 23, 26}},
              {34, {10, 13, 14, 15, 16, 26}}};
  // Ties the rows to the real search order. If that order changes, this stops the test before the
  // winners are compared with the wrong partitions.
  for (uint32_t i = 0; i < 21; ++i) ASSERT_EQ(PartitionSearchOrder[14 + i], rows[i].partition);
  int skipped = 0;
  for (const auto &row : rows) {
    const Block b = two_colours_by_partition(row.partition);
    Bc7EncoderParams params;
    // Limits the search to positions 0 to 13, so the result is the winner of the first pass, on
    // which the filter depends.
    params.max_partitions = 14;
    const uint32_t winner = Bc7EstimatePartition(b.t, params, ones, 1);
    bool admitted = row.winners.empty();
    for (uint32_t w : row.winners) admitted |= w == winner;
    params.max_partitions = 64;
    // The block's own partition fits it perfectly, so with the full search it is found exactly
    // when the filter lets it be tried.
    EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 1) == row.partition, admitted)
        << "partition " << row.partition << " after winner " << winner;
    // Without the filter the partition must be found in both two-subset modes, which shows that a
    // miss above comes from the filter alone.
    params.partition_filter = false;
    EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 1), row.partition);
    EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 7), row.partition);
    skipped += !admitted;
  }
  EXPECT_GT(skipped, 0);  // the table above does exercise the filter
}

TEST(Bc7PartitionSearch, PartitionsAfter34NeedPartition34ToWin) {
  const uint32_t ones[4] = {1, 1, 1, 1};
  Bc7EncoderParams params;
  // The limit at position 34 is separate from the filter, so it has to hold with the filter off
  // too.
  for (bool filter : {true, false}) {
    params.partition_filter = filter;
    for (uint32_t i = 35; i < 64; ++i) {
      const Block b = two_colours_by_partition(PartitionSearchOrder[i]);
      // The partition that would split the block without error is not returned, because for these
      // blocks partition 34 did not win and the search ended there.
      EXPECT_NE(Bc7EstimatePartition(b.t, params, ones, 1), PartitionSearchOrder[i]) << i;
    }
  }
}

TEST(Bc7PartitionSearch, FewerThanTwoPartitionsGivePartitionZero) {
  const uint32_t ones[4] = {1, 1, 1, 1};
  const Block b = two_colours_by_partition(13);
  Bc7EncoderParams params;
  EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 1), 13u);
  params.max_partitions = 1;
  EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 1), 0u);
  // Two is the smallest count that leaves a choice, and 13 already comes second in the search
  // order.
  params.max_partitions = 2;  // positions 0 and 1: partitions 0 and 13
  EXPECT_EQ(Bc7EstimatePartition(b.t, params, ones, 1), 13u);
}

TEST(Bc7PartitionSearch, EstimatesStopPastTheBound) {
  std::mt19937 rng(2);
  const Block b = random_block(rng, true);
  const uint32_t ones[4] = {1, 1, 1, 1};
  const uint64_t full = EstimateSubsetErrorRgb(16, b.t, false, ones, kNone);
  // The estimate may stop once its running sum passes the bound. The result is then a partial sum,
  // above the bound but below the full error, which is enough to reject a partition.
  const uint64_t cut = EstimateSubsetErrorRgb(16, b.t, false, ones, full / 4);
  EXPECT_GT(cut, full / 4);
  EXPECT_LT(cut, full);
  // A sum equal to the bound does not count as past it, so the full value comes back.
  EXPECT_EQ(EstimateSubsetErrorRgb(16, b.t, false, ones, full), full);
  const uint64_t full_rgba = EstimateSubsetErrorRgba(16, b.t, false, ones, kNone);
  EXPECT_GT(full_rgba, 0u);
  EXPECT_EQ(EstimateSubsetErrorRgba(16, b.t, false, ones, full_rgba), full_rgba);
  // Texels on the palette of their own extremes cost nothing.
  const Block two = two_colours_by_partition(0);
  // Only texels 0 and 1 are measured. Both lie in subset 0 of partition 0 and have the same
  // colour, so the lowest and highest values coincide.
  EXPECT_EQ(EstimateSubsetErrorRgb(2, two.t, false, ones, kNone), 0u);
}

// --- Determinism ------------------------------------------------------------

TEST(Bc7Encode, SameInputSameBytesOnAnyThread) {
  std::mt19937 rng(77);
  std::vector<Block> blocks;
  for (int i = 0; i < 120; ++i) {
    // Four makers against a flag that is set for every third block give twelve combinations, so
    // 120 blocks hold each of them ten times.
    Block (*makers[])(std::mt19937 &, bool) = {random_block, gradient_block, edge_block, alpha_ramp_block};
    blocks.push_back(makers[i % 4](rng, i % 3 == 0));
  }
  // Each call writes only to its own `out`. The blocks and the shared parameters are just read, so
  // the threads need no lock.
  auto encode_all = [&](std::vector<uint8_t> &out) {
    const Bc7EncoderParams &params = Bc7SharedEncoderParams();
    out.resize(blocks.size() * 16);
    for (size_t i = 0; i < blocks.size(); ++i) Bc7EncodeBlock(out.data() + 16 * i, blocks[i].t, params);
  };
  std::vector<uint8_t> results[5];
  std::vector<std::thread> threads;
  // `t` is captured by value, because the loop goes on changing it while the thread runs. The
  // results and the lambda outlive the threads and are taken by reference.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { encode_all(results[t]); });
  // All threads must be joined before their results are read, and a std::thread destroyed while
  // still joinable would end the program.
  for (auto &thread : threads) thread.join();
  // The run on the main thread is the reference for the other four.
  encode_all(results[4]);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t], results[4]) << "thread " << t;
}

}  // namespace
