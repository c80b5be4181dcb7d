// Fitting one BC7 subset: single-colour tables, quantisation with p-bits,
// the least-squares solvers, the equal-endpoint fix and the error measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "images/bc7.h"

using namespace emb_editor;

namespace {

// Largest possible error, so the first candidate compared with it is stored. Tests that call the
// evaluation functions directly start from it, since those keep a stored solution whose error is
// equal or lower.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// Decodes a 6-bit endpoint value: the p-bit becomes the lowest of 7 bits, and the top bit is
// repeated at the bottom to fill 8. For x = 63, p-bit 1 gives 127 and then 255, while p-bit 0
// gives 126 and then 253, so the p-bit limits which extremes can be reached.
uint32_t e7(uint32_t x, uint32_t p) {
  const uint32_t v = x << 1 | p;
  return v << 1 | v >> 6;
}
// Same for a 5-bit value, where two top bits are repeated: x = 31 with p-bit 0 gives 62, then 248
// | 3 = 251.
uint32_t e6(uint32_t x, uint32_t p) {
  const uint32_t v = x << 1 | p;
  return v << 2 | v >> 4;
}

// Builds the fit input with equal channel weights. Any mode other than 1 and 6 gets the
// two-bit-index layout with alpha, and the alpha argument matters for mode 6 alone. The cell keeps
// the texels pointer, so the caller's array must outlive it.
Bc7CellParams mode_cell(uint32_t mode, bool alpha, uint32_t count, const uint8_t *texels) {
  Bc7CellParams cell{};
  cell.texel_count = count;
  cell.texels = texels;
  for (uint32_t &w : cell.channel_weights) w = 1;
  if (mode == 1) {
    cell.weight_count = 8, cell.weights = Bc7Weights3, cell.weight_vectors = &Bc7WeightVectors3;
    // Both endpoints of a mode 1 subset use one p-bit, which is why the tests below decode first
    // and second with pbit_first.
    cell.component_bits = 6, cell.has_pbits = true, cell.shared_pbit = true;
  } else if (mode == 6) {
    cell.weight_count = 16, cell.weights = Bc7Weights4, cell.weight_vectors = &Bc7WeightVectors4;
    cell.component_bits = 7, cell.has_pbits = true, cell.has_alpha = alpha;
  } else {
    cell.weight_count = 4, cell.weights = Bc7Weights2, cell.weight_vectors = &Bc7WeightVectors2;
    cell.component_bits = 5, cell.has_pbits = true, cell.has_alpha = true;
  }
  return cell;
}

void fill(uint8_t *texels, uint32_t count, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  for (uint32_t i = 0; i < count; ++i) {
    texels[4 * i] = r, texels[4 * i + 1] = g, texels[4 * i + 2] = b, texels[4 * i + 3] = a;
  }
}

// Run first in its own process (CTest runs every test alone): the first use
// comes from several threads at once and the tables are built exactly once
// before any of them reads.
TEST(Bc7Tables, FirstUseFromSeveralThreads) {
  uint8_t texels[64];
  // Colour and alpha both vary, with opaque and translucent halves, so the encoder has real work
  // to do in each thread.
  for (uint32_t t = 0; t < 16; ++t)
    fill(texels + 4 * t, 1, uint8_t(t * 13), uint8_t(200 - t * 7), 90, uint8_t(t < 8 ? 255 : 40));
  uint8_t blocks[8][16];
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads run. Each thread
  // writes its own block and shares the texels for reading only.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { Bc7EncodeBlock(blocks[i], texels, Bc7SharedEncoderParams()); });
  for (auto &thread : threads) thread.join();
  for (int i = 1; i < 8; ++i) EXPECT_EQ(std::memcmp(blocks[0], blocks[i], 16), 0) << i;
  // Bc7InitTables is not called in this test, so a zero error here also depends on the encoder
  // having built the table by itself.
  EXPECT_EQ(Mode1SingleColorTable[128][0].error, 0);
}

TEST(Bc7Tables, SingleColourEntriesHitTheirTargets) {
  Bc7InitTables();
  for (uint32_t t = 0; t < 256; ++t) {
    for (uint32_t p = 0; p < 2; ++p) {
      const Bc7SingleColorEntry &e = Mode1SingleColorTable[t][p];
      ASSERT_LT(e.first, 64);
      ASSERT_LT(e.second, 64);
      // Index 2 of the 3-bit weights is 18, leaving 46 for the first endpoint; adding 32 rounds
      // before the division by 64. With both values 25 and p-bit 0, each endpoint decodes to 100
      // and (6400 + 32) >> 6 gives 100.
      const int c = int((e7(e.first, p) * 46 + e7(e.second, p) * 18 + 32) >> 6);
      ASSERT_EQ(e.error, (c - int(t)) * (c - int(t))) << t << " " << p;
      // Entry 2 reaches every value but the two an endpoint p-bit rules
      // out at the far end: 254 and 255 with p-bit 0, 0 and 1 with p-bit 1.
      const bool unreachable = p == 0 ? t >= 254 : t <= 1;
      EXPECT_EQ(e.error != 0, unreachable) << t << " " << p;
    }
    uint32_t closest = ~0u;
    // The low bit of q is the first endpoint's p-bit and the high bit the second's, because this
    // mode gives each endpoint its own.
    for (uint32_t q = 0; q < 4; ++q) {
      const Bc7SingleColorEntry &e = Mode7SingleColorTable[t][q];
      ASSERT_LT(e.first, 32);
      ASSERT_LT(e.second, 32);
      // The weights 43 and 21 belong to index 1 of the 2-bit table.
      const int c = int((e6(e.first, q & 1) * 43 + e6(e.second, q >> 1) * 21 + 32) >> 6);
      ASSERT_EQ(e.error, (c - int(t)) * (c - int(t))) << t << " " << q;
      closest = std::min<uint32_t>(closest, e.error);
    }
    // Some p-bit combination comes within one step of every target.
    EXPECT_LE(closest, 1u) << t;
  }
}

TEST(Bc7Tables, WeightVectorsAreRoundedToSixDecimals) {
  // w = 9/64 = 0.140625: w^2 = 0.019775390625, w(1-w) = 0.120849609375,
  // (1-w)^2 = 0.738525390625.
  EXPECT_FLOAT_EQ(Bc7WeightVectors3.v[1][0], 0.019775f);
  // The columns are w squared, w(1-w), (1-w) squared and w. The unrounded 0.1208496 lies outside
  // the few float steps this comparison allows, so skipping the rounding would fail here.
  EXPECT_FLOAT_EQ(Bc7WeightVectors3.v[1][1], 0.120850f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors3.v[1][2], 0.738525f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors3.v[1][3], 0.140625f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors2.v[3][0], 1.0f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors2.v[3][2], 0.0f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors4.v[0][2], 1.0f);
  EXPECT_FLOAT_EQ(Bc7WeightVectors4.v[15][3], 1.0f);
}

TEST(Bc7FitCell, UniformMode1CellsComeFromTheTable) {
  Bc7InitTables();
  for (uint32_t count : {1u, 5u}) {
    uint8_t texels[64];
    fill(texels, count, 100, 150, 201, 255);
    const Bc7CellParams cell = mode_cell(1, false, count, texels);
    uint8_t indices[16], scratch[16];
    // The result only points to the index and scratch arrays, so both must stay alive while it is
    // used.
    Bc7CellResult r{0, {}, {}, 0, 0, indices, scratch};
    const uint64_t error = Bc7FitCell(1, cell, r, Bc7SharedEncoderParams());
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(error, 0u);  // 100, 150 and 201 share a p-bit that reaches them
    // The table entries were solved for index 2, so any other index would decode to a different
    // mix of the endpoints.
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(indices[i], 2);
    for (int c = 0; c < 3; ++c) {
      const uint32_t value = (e7(r.first[c], r.pbit_first) * 46 + e7(r.second[c], r.pbit_first) * 18 + 32) >> 6;
      EXPECT_EQ(value, texels[c]);
    }
  }
}

TEST(Bc7FitCell, SingleColourPbitIsSharedAcrossChannels) {
  // 0 needs p-bit 0 and 255 p-bit 1; each p-bit misses the other by 2
  // (4 per texel), and the tie keeps p-bit 0.
  Bc7InitTables();
  uint8_t texels[64];
  fill(texels, 4, 0, 255, 128, 255);
  const Bc7CellParams cell = mode_cell(1, false, 4, texels);
  uint8_t indices[16], scratch[16];
  Bc7CellResult r{kNone, {}, {}, 0, 0, indices, scratch};
  EXPECT_EQ(SingleColorMode1(cell, r, 0, 255, 128, indices), 16u);
  EXPECT_EQ(r.error, 16u);
  EXPECT_EQ(r.pbit_first, 0u);
}

TEST(Bc7FitCell, UniformMode6CellHasEqualEndpoints) {
  uint8_t texels[64];
  fill(texels, 16, 37, 90, 211, 140);
  const Bc7CellParams cell = mode_cell(6, true, 16, texels);
  uint8_t indices[16], scratch[16];
  Bc7CellResult r{0, {}, {}, 0, 0, indices, scratch};
  Bc7FitCell(6, cell, r, Bc7SharedEncoderParams());
  // With identical endpoints every index decodes to the same colour. The error is not checked: one
  // p-bit serves all four channels, and 37 and 211 are odd while 90 and 140 are even, so equal
  // endpoints cannot match them all.
  EXPECT_EQ(std::memcmp(r.first, r.second, 4), 0);
  EXPECT_EQ(r.pbit_first, r.pbit_second);
}

// Opaque mode 6 leaves alpha out of the fit: the endpoints' alpha is 127 and
// decodes as 254 with p-bit 0, 255 with p-bit 1.
TEST(Bc7FitCell, OpaqueMode6AlphaFollowsTheColourPbits) {
  // Seven bits plus the p-bit make the full byte: 100 is 50 << 1 | 0 and 101 is 50 << 1 | 1, so
  // each grey forces its p-bit.
  const struct {
    uint8_t value;
    uint32_t pbit;
    uint8_t alpha;
  } cases[] = {{100, 0, 254}, {101, 1, 255}};
  for (const auto &c : cases) {
    uint8_t texels[64];
    fill(texels, 16, c.value, c.value, c.value, 255);
    const Bc7CellParams cell = mode_cell(6, false, 16, texels);
    Bc7BlockDesc d{};
    d.mode = 6;
    uint8_t scratch[16];
    // Indices go straight into the block description, so only endpoints and p-bits are copied
    // later. The incoming error of 0 must not count as a solution to beat: a perfect fit would
    // then not be stored, and first[3] would stay 0 instead of 127.
    Bc7CellResult r{0, {}, {}, 0, 0, d.selectors, scratch};
    // The error is 0 even when alpha decodes as 254 for an input of 255, because has_alpha is
    // false and alpha is not measured.
    EXPECT_EQ(Bc7FitCell(6, cell, r, Bc7SharedEncoderParams()), 0u);
    EXPECT_EQ(r.pbit_first, c.pbit);
    EXPECT_EQ(r.pbit_second, c.pbit);
    EXPECT_EQ(r.first[3], 127);
    std::memcpy(d.first[0], r.first, 4);
    std::memcpy(d.second[0], r.second, 4);
    d.pbits[0][0] = r.pbit_first;
    d.pbits[0][1] = r.pbit_second;
    uint8_t block[16], out[64];
    Bc7PackBlock(block, d);
    ASSERT_TRUE(Bc7DecodeBlock(block, out));
    for (uint32_t t = 0; t < 16; ++t) {
      EXPECT_EQ(out[4 * t], c.value);
      EXPECT_EQ(out[4 * t + 3], c.alpha);
    }
  }
}

TEST(Bc7FitCell, FixEqualEndpointsMovesOneValueApart) {
  // Values 40 and 63 lower the first endpoint, while 0 and 31 raise the second. Moving this way
  // keeps the ends of the range, 0 and 63, from stepping outside it.
  const struct { uint8_t value, first, second; } cases[] = {{40, 39, 40}, {31, 31, 32}, {63, 62, 63}, {0, 0, 1}};
  for (const auto &c : cases) {
    uint8_t first[4] = {c.value, c.value, c.value, 7}, second[4] = {c.value, c.value, c.value, 7};
    // Channels 0 and 2 differ as floats but were quantised to the same value, which is the case
    // the fix handles. Alpha also differs, to show that it is skipped regardless.
    const float first_f[4] = {0.2f, 0.5f, 0.5f, 0.1f}, second_f[4] = {0.3f, 0.5f, 0.6f, 0.9f};
    Bc7FixEqualEndpoints(1, first, second, first_f, second_f, 63);
    EXPECT_EQ(first[0], c.first) << int(c.value);
    EXPECT_EQ(second[0], c.second) << int(c.value);
    EXPECT_EQ(first[1], c.value);  // equal floats: left alone
    EXPECT_EQ(second[1], c.value);
    EXPECT_EQ(first[2], c.first);
    EXPECT_EQ(second[2], c.second);
    EXPECT_EQ(first[3], 7);  // alpha is never touched
    EXPECT_EQ(second[3], 7);
    uint8_t other_first[4] = {c.value, 0, 0, 0}, other_second[4] = {c.value, 0, 0, 0};
    // Mode 7 leaves the endpoints equal although the floats of channel 0 differ.
    Bc7FixEqualEndpoints(7, other_first, other_second, first_f, second_f, 31);
    EXPECT_EQ(other_first[0], c.value);
    EXPECT_EQ(other_second[0], c.value);
  }
}

TEST(Bc7FitCell, LeastSquaresRecoversEndpointsOfExactTexels) {
  const float e0[4] = {10, 100, 200, 50}, e1[4] = {250, 20, 60, 220};
  uint8_t texels[64], indices[16];
  for (uint32_t t = 0; t < 16; ++t) {
    indices[t] = uint8_t(t % 8);
    const float w = float(Bc7Weights3[indices[t]]) / 64.0f;
    // Texel 1 has index 1 and w = 9/64, so its red is 10 * 55/64 + 250 * 9/64 = 43.75, stored as
    // 44. This rounding is why the solvers are checked to within 1.
    for (int c = 0; c < 4; ++c) texels[4 * t + c] = uint8_t(e0[c] * (1 - w) + e1[c] * w + 0.5f);
  }
  float out1[4], out0[4];
  // The endpoint for weight 1 is returned before the one for weight 0; swapping the two outputs
  // would reverse the gradient.
  LeastSquaresEndpointsRgba(16, indices, Bc7WeightVectors3, out1, out0, texels);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(out1[c], e1[c], 1.0f) << c;
    EXPECT_NEAR(out0[c], e0[c], 1.0f) << c;
  }
  LeastSquaresEndpointsRgb(16, indices, Bc7WeightVectors3, out1, out0, texels);
  EXPECT_NEAR(out1[0], e1[0], 1.0f);
  EXPECT_EQ(out1[3], 255.0f);
  EXPECT_EQ(out0[3], 255.0f);
  float a1, a0;
  LeastSquaresAlpha(16, indices, Bc7WeightVectors3, a1, a0, texels);
  EXPECT_NEAR(a1, e1[3], 1.0f);
  EXPECT_NEAR(a0, e0[3], 1.0f);
}

TEST(Bc7FitCell, LeastSquaresOnOneIndexHasNoSolution) {
  uint8_t texels[64];
  for (uint32_t t = 0; t < 16; ++t) fill(texels + 4 * t, 1, uint8_t(t * 9), uint8_t(t * 3), 80, 200);
  // At the end indices w is exactly 0 or 1, so two of the three sums in the normal equations are 0
  // and the determinant is exactly 0. The colour must then come back as 0, not as the result of a
  // division by zero, while alpha is still set to 255.
  for (uint8_t index : {uint8_t(0), uint8_t(7)}) {
    uint8_t indices[16];
    std::memset(indices, index, sizeof indices);
    float out1[4], out0[4];
    LeastSquaresEndpointsRgb(16, indices, Bc7WeightVectors3, out1, out0, texels);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(out1[c], 0.0f);
      EXPECT_EQ(out0[c], 0.0f);
    }
    EXPECT_EQ(out1[3], 255.0f);
    EXPECT_EQ(out0[3], 255.0f);
  }
}

TEST(Bc7FitCell, SameQuantisedEndpointsAreNotEvaluatedAgain) {
  uint8_t texels[64];
  for (uint32_t t = 0; t < 16; ++t) fill(texels + 4 * t, 1, uint8_t(t * 15), uint8_t(255 - t * 15), 60, 255);
  const Bc7CellParams cell = mode_cell(6, false, 16, texels);
  uint8_t indices[16], scratch[16];
  Bc7CellResult r{kNone, {}, {}, 0, 0, indices, scratch};
  float first[4] = {0.0f, 1.0f, 0.235f, 1.0f}, second[4] = {0.88f, 0.12f, 0.235f, 1.0f};
  float first_copy[4], second_copy[4];
  // The copies are taken before the first call, so later calls receive the same input even if that
  // call changes its arrays.
  std::memcpy(first_copy, first, sizeof first);
  std::memcpy(second_copy, second, sizeof second);
  const uint64_t error = Bc7QuantizeAndEvaluate(6, first, second, cell, r);
  EXPECT_EQ(error, r.error);
  EXPECT_NE(error, kNone);
  // A stored solution with exactly these endpoints is taken as it is.
  r.error = 3;
  // 0xEE is not a valid 4-bit index, so it survives only if nothing writes to the stored indices.
  std::memset(indices, 0xEE, sizeof indices);
  EXPECT_EQ(Bc7QuantizeAndEvaluate(6, first_copy, second_copy, cell, r), 3u);
  EXPECT_EQ(indices[5], 0xEE);
  // With other p-bits it is a new solution, evaluated (and worse than 3).
  r.pbit_first ^= 1;
  // What comes back is the stored best error, not the error of the candidate just tried.
  EXPECT_EQ(Bc7QuantizeAndEvaluate(6, first_copy, second_copy, cell, r), 3u);
  EXPECT_EQ(indices[5], 0xEE);  // evaluated, not stored: the stored indices stay
}

TEST(Bc7FitCell, EvaluationKeepsTheBetterStoredSolution) {
  uint8_t texels[64];
  for (uint32_t t = 0; t < 16; ++t) fill(texels + 4 * t, 1, uint8_t(t * 16), uint8_t(t * 16), uint8_t(t * 16), 255);
  const Bc7CellParams cell = mode_cell(6, false, 16, texels);
  uint8_t indices[16], scratch[16];
  Bc7CellResult r{kNone, {}, {}, 0, 0, indices, scratch};
  // With p-bit 0 these decode to 0 and 240, the two ends of the grey ramp, so every texel has an
  // interpolated value within 2 of it. The bad pair decodes to 120 and 122 and misses both ends
  // widely.
  const uint8_t good_first[4] = {0, 0, 0, 127}, good_second[4] = {120, 120, 120, 127};
  const uint32_t pbits[2] = {0, 0};
  const uint64_t good = Bc7EvaluateEndpoints(good_first, good_second, pbits, cell, r);
  EXPECT_EQ(r.error, good);
  const uint8_t bad_first[4] = {60, 60, 60, 127}, bad_second[4] = {61, 61, 61, 127};
  // Unlike the quantising call above, this returns the candidate's own error even when the stored
  // solution is kept, so the caller must read r.error for the best one.
  const uint64_t bad = Bc7EvaluateEndpoints(bad_first, bad_second, pbits, cell, r);
  EXPECT_GT(bad, good);
  EXPECT_EQ(r.error, good);
  EXPECT_EQ(r.first[0], 0);
  EXPECT_EQ(r.second[0], 120);
  // Equal error does not replace either.
  EXPECT_EQ(Bc7EvaluateEndpoints(good_first, good_second, pbits, cell, r), good);
  EXPECT_EQ(r.second[0], 120);
}

TEST(Bc7FitCell, PerceptualDistanceUsesLumaAndChroma) {
  const uint8_t red[4] = {255, 0, 0, 255}, black[4] = {0, 0, 0, 255};
  const uint32_t weights[4] = {4, 1, 1, 4};
  // Y = 27795: dY = 108, dR = (130560 - 27795) >> 8 = 401, dB = -27795 >> 8 = -109.
  EXPECT_EQ(WeightedColorDistance(red, black, true, weights), 4u * 108 * 108 + 401 * 401 + 109 * 109);
  EXPECT_EQ(WeightedColorDistance(red, black, false, weights), 4u * 255 * 255);
  float v[4] = {-0.5f, 0.25f, 1.5f, 1.0f};
  ClampToUnit(v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.25f);
  EXPECT_EQ(v[2], 1.0f);
  EXPECT_EQ(v[3], 1.0f);
}

}  // namespace
