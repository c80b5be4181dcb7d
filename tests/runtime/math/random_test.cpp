// The runtime's generator: xorshift128+ (23, 18, 5) seeded by splitmix64,
// checked against values of the published algorithms, and the ranges of its
// float and integer draws.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "emberloom/math.h"

namespace {

TEST(SplitMix64, MatchesThePublishedSequence) {
  uint64_t state = 0;
  EXPECT_EQ(emb__splitmix64(&state), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(emb__splitmix64(&state), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(emb__splitmix64(&state), 0x06C45D188009454Full);
  // Each call adds the same constant to the state, whatever it returns. The product wraps modulo
  // 2^64, as the state does.
  EXPECT_EQ(state, 3 * 0x9E3779B97F4A7C15ull);
}

TEST(SeedRandom, TakesTheFirstTwoSplitMixOutputs) {
  uint64_t state[2];
  emb_SeedRandom(state, 0);
  // Seed 0 gives the two values of the splitmix test above, in that order. Swapping the words
  // would change the later states.
  EXPECT_EQ(state[0], 0xE220A8397B1DCDAFull);
  EXPECT_EQ(state[1], 0x6E789E6AA1B965F4ull);
  emb_SeedRandom(state, 0x0123456789ABCDEFull);
  EXPECT_EQ(state[0], 0x157A3807A48FAA9Dull);
  EXPECT_EQ(state[1], 0xD573529B34A1D093ull);
}

TEST(Xorshift128Plus, StreamMatchesReference) {
  struct Case {
    // An output is the sum of the two state words before they step. For seed 0, 0xE220A8397B1DCDAF
    // + 0x6E789E6AA1B965F4 wraps to 0x509946A41CD733A3, the first value listed.
    uint64_t seed;
    uint64_t outputs[5];
  } cases[] = {
      {0,
       {0x509946A41CD733A3ull, 0x020EE24BB357EE47ull, 0x5FB8E9CD63BB975Eull, 0x757FCA8DFDD73032ull,
        0x3F798D0F475A2BE9ull}},
      {0x0123456789ABCDEFull,
       {0xEAED8AA2D9317B30ull, 0x9AE405124DA19E9Cull, 0x2122C624B6850DABull, 0x034584CD7BF81EEBull,
        0xD7668A1A36BBC479ull}},
  };
  for (const Case &c : cases) {
    uint64_t state[2];
    emb_SeedRandom(state, c.seed);
    for (uint64_t expected : c.outputs) EXPECT_EQ(emb__random_u64(state), expected);
  }
}

TEST(SeedRandom, SameSeedSameStreamDifferentSeedsDiffer) {
  std::vector<std::vector<uint64_t>> streams;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    uint64_t a[2], b[2];
    emb_SeedRandom(a, seed);
    emb_SeedRandom(b, seed);
    std::vector<uint64_t> stream;
    for (int i = 0; i < 32; ++i) {
      // Float and integer draws are interleaved, so the integer comparison below also fails if a
      // float draw moves the two states differently.
      const float fa = emb__random_float(a, 1.0f), fb = emb__random_float(b, 1.0f);
      ASSERT_EQ(fa, fb);
      stream.push_back(emb__random_u64(a));
      ASSERT_EQ(stream.back(), emb__random_u64(b));
    }
    streams.push_back(stream);
  }
  // The set merges equal streams, so equal sizes mean that all 64 differ.
  const std::set<std::vector<uint64_t>> distinct(streams.begin(), streams.end());
  EXPECT_EQ(distinct.size(), streams.size());
  // No seed leads to the all-zero state, a fixed point of the generator.
  for (uint64_t seed : {0ull, 0x61C8864680B583EBull, 0xC3910C8D016B07D6ull, ~0ull}) {
    // Adding the splitmix constant to the second seed wraps to 0, and adding it twice to the third
    // does the same. Splitmix maps 0 to 0, so these seeds clear one state word each, and the other
    // must stay nonzero.
    uint64_t state[2];
    emb_SeedRandom(state, seed);
    EXPECT_FALSE(state[0] == 0 && state[1] == 0) << seed;
  }
}

TEST(RandomFloat, FirstValueAfterSeedZero) {
  uint64_t state[2];
  emb_SeedRandom(state, 0);
  // Top 24 bits of the first output 0x509946A41CD733A3.
  EXPECT_EQ(emb__random_float(state, 1.0f), float(0x509946) * 0x1p-24f);
  // The first call has advanced the state, so this draw uses the second output,
  // 0x020EE24BB357EE47. Its top 24 bits fit a float exactly, and the scale by x comes last.
  EXPECT_EQ(emb__random_float(state, 10.0f), float(0x020EE2) * 0x1p-24f * 10.0f);
}

// A state whose next output is 2^64 - 1, the largest there is.
void make_largest_next(uint64_t state[2]) {
  state[0] = ~0ull;
  // The output is the wrapping sum of both words, so this one must be 0; a 1 would wrap the sum to
  // 0.
  state[1] = 0;
}

TEST(RandomFloat, NeverReachesTheUpperBound) {
  for (float x : {1.0f, 3.0f, 0.1f, 7.5f, 1e6f, 16777216.0f, 16777215.0f, 1e30f, 3.4e38f, 1e-30f, 1e-40f}) {
    uint64_t state[2];
    make_largest_next(state);
    // The largest fraction is 1 - 2^-24. For x = 1e-40 that takes off 6e-48, far less than the
    // subnormal spacing of 1.4e-45, so the bare product rounds back to x and needs a correction.
    const float r = emb__random_float(state, x);
    EXPECT_LT(r, x) << x;
    EXPECT_GE(r, 0.0f) << x;
    // Used as an index into x elements it stays inside.
    if (x >= 1.0f && x < 1e7f) {
      EXPECT_LT(std::floor(r), x) << x;
    }
  }
  uint64_t state[2];
  make_largest_next(state);
  const float negative = emb__random_float(state, -2.0f);
  // A negative bound mirrors the interval: x itself is excluded and 0 is included.
  EXPECT_GT(negative, -2.0f);
  EXPECT_LE(negative, 0.0f);
  // The smallest output gives 0.
  state[0] = 0;
  state[1] = 0;
  EXPECT_EQ(emb__random_float(state, 5.0f), 0.0f);
}

TEST(RandomRange, NeverReachesN) {
  for (uint32_t n : {1u, 2u, 3u, 10u, 1000u, 16777216u, 16777217u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    uint64_t state[2];
    make_largest_next(state);
    // 16777217 is the first integer a float cannot hold, so a draw that went through float would
    // miss n - 1 here and for the larger counts.
    EXPECT_EQ(emb_RandomRange(state, n), n - 1) << n;
    state[0] = 0;
    state[1] = 0;
    EXPECT_EQ(emb_RandomRange(state, n), 0u) << n;
  }
  uint64_t state[2];
  emb_SeedRandom(state, 99);
  // A count of 0 has no valid result; the function returns 0 instead of failing.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(emb_RandomRange(state, 0), 0u);
}

TEST(RandomRange, IsUniformOverSmallRanges) {
  uint64_t state[2];
  emb_SeedRandom(state, 12345);
  for (uint32_t n : {2u, 7u, 10u, 64u}) {
    std::vector<int> counts(n, 0);
    // Scaling the draws by n keeps the expected count per value the same, so one tolerance of at
    // least five deviations serves each range.
    const int draws = 6400 * static_cast<int>(n);
    for (int i = 0; i < draws; ++i) {
      const uint32_t r = emb_RandomRange(state, n);
      ASSERT_LT(r, n);
      ++counts[r];
    }
    // Expected 6400 each, standard deviation about 80.
    for (uint32_t k = 0; k < n; ++k) EXPECT_NEAR(counts[k], 6400, 400) << n << " " << k;
  }
  // Large ranges use the full 32 bits, not just multiples of a coarse step.
  std::set<uint32_t> low_bits;
  // A 24-bit draw would move in steps of 128 over this range and reach few low bytes. With full
  // 32-bit draws, 256 samples give about 162 different ones.
  for (int i = 0; i < 256; ++i) low_bits.insert(emb_RandomRange(state, 0x7FFFFFFF) & 0xFF);
  EXPECT_GT(low_bits.size(), 128u);
}

TEST(RandomFloat, IsUniformOnTheUnitInterval) {
  uint64_t state[2];
  emb_SeedRandom(state, 777);
  std::vector<int> counts(16, 0);
  double sum = 0;
  const int draws = 64000;
  for (int i = 0; i < draws; ++i) {
    const float u = emb__random_float(state, 1.0f);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    sum += u;
    // u is below 1 and multiplying by 16 is exact, so the index is at most 15.
    ++counts[static_cast<int>(u * 16)];
  }
  // The mean of 64000 draws has a standard deviation of about 0.0011, so 0.005 is more than four
  // of them.
  EXPECT_NEAR(sum / draws, 0.5, 0.005);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(counts[k], 4000, 300) << k;
}

}  // namespace
