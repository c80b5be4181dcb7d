/*
 * Checks the streaming 64-bit hasher, its one-shot form and its name form against XXH64 from the
 * xxHash library. Streaming means one seed call, any number of updates and then a digest, and the
 * result may depend only on the bytes and the seed, not on how the bytes were cut or aligned. Test
 * input comes from generators with fixed seeds, so a failing case can be repeated.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "containers/containers_internal.h"
#include "emberloom.h"

namespace {

// The lane sums wrap modulo 2^64 for some of these seeds. The third one added to
// 0x61C8864E7A143579 gives exactly 2^64, so the fourth lane starts at 0.
const uint64_t kSeeds[] = {0, 1, 0x9E3779B185EBCA87ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull};

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  // Keeps the low 8 bits of each draw. The standard fixes the mt19937 sequence, so a given seed
  // yields the same bytes everywhere.
  for (uint8_t &b : bytes) b = uint8_t(rng());
  return bytes;
}

TEST(Hasher, SeedSetsTheFourLanes) {
  emb_hasher h;
  // Filled with a non-zero pattern so that a field the seed call forgets to set shows up; on
  // zeroed memory a missing reset of the counters would pass.
  std::memset(&h, 0xAB, sizeof h);
  emb__hasher_seed(&h, 0);
  EXPECT_EQ(h.lanes[0], 0x60EA27EEADC0B5D6ull);
  EXPECT_EQ(h.lanes[1], 0xC2B2AE3D27D4EB4Full);
  EXPECT_EQ(h.lanes[2], 0u);
  EXPECT_EQ(h.lanes[3], 0x61C8864E7A143579ull);
  EXPECT_EQ(h.buffered, 0u);
  EXPECT_EQ(h.total_length, 0u);
  // Seeds a hasher already in use. The seed enters the lanes by addition, so the third lane equals
  // it and the fourth moves up by 5.
  emb__hasher_seed(&h, 5);
  EXPECT_EQ(h.lanes[2], 5u);
  EXPECT_EQ(h.lanes[3], 0x61C8864E7A143579ull + 5);
}

// One-shot hashing of every length from 0 to 300 covers the empty input, the
// 1-3, 4-7 and 8-31 byte tails without a stripe, and stripes with every tail.
TEST(Hasher, OneShotMatchesReferenceForEveryLength) {
  const std::vector<uint8_t> bytes = Bytes(301, 7);
  for (uint64_t seed : kSeeds) {
    for (size_t n = 0; n <= 300; ++n) {
      emb_hasher h;
      ASSERT_EQ(emb_Hash(&h, bytes.data(), n, seed), XXH64(bytes.data(), n, seed))
          << "length " << n << " seed " << seed;
    }
  }
}

TEST(Hasher, UnalignedInputMatchesReference) {
  const std::vector<uint8_t> bytes = Bytes(200, 11);
  // Offsets 1 to 7 cover every misalignment of an 8-byte read, and the furthest read ends at 7 +
  // 190 = 197 of the 200 bytes. The null first argument shows that the one-shot form works without
  // a caller's state.
  for (size_t offset = 1; offset < 8; ++offset)
    for (size_t n : {3u, 7u, 31u, 32u, 100u, 190u})
      EXPECT_EQ(emb_Hash(nullptr, bytes.data() + offset, n, 3), XXH64(bytes.data() + offset, n, 3));
}

// Streaming in chunks of every shape gives the one-shot result: chunks that
// stay in the stripe buffer, that complete it, and that span several stripes.
TEST(Hasher, StreamedChunksMatchReference) {
  const std::vector<uint8_t> bytes = Bytes(1000, 3);
  // Each pattern repeats until the total is fed. {31, 1, 32, 2} leaves a stripe one byte short,
  // completes it, passes a whole stripe and buffers two bytes. A pattern needs at least one
  // non-zero length, or the feeding loop would not end.
  const std::vector<std::vector<size_t>> chunkings = {
      {1}, {3}, {7}, {31}, {32}, {33}, {64}, {5, 27}, {31, 1, 32, 2}, {0, 13, 0, 50}, {100, 1, 1, 1}};
  for (uint64_t seed : kSeeds) {
    for (size_t total : {0u, 1u, 3u, 4u, 7u, 8u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 999u}) {
      for (const auto &pattern : chunkings) {
        emb_hasher h;
        emb__hasher_seed(&h, seed);
        size_t fed = 0;
        for (size_t i = 0; fed < total; ++i) {
          // The last chunk is cut to what is left: a total of 33 with {5, 27} is fed as 5, 27 and
          // 1.
          size_t n = std::min(pattern[i % pattern.size()], total - fed);
          emb__hasher_update(&h, bytes.data() + fed, n);
          fed += n;
        }
        ASSERT_EQ(emb__hasher_digest(&h), XXH64(bytes.data(), total, seed))
            << "total " << total << " seed " << seed << " first chunk " << pattern[0];
      }
    }
  }
}

TEST(Hasher, RandomChunkingsMatchReference) {
  std::mt19937 rng(99);
  const std::vector<uint8_t> bytes = Bytes(4096, 5);
  for (int trial = 0; trial < 200; ++trial) {
    size_t total = rng() % 4096;
    uint64_t seed = (uint64_t(rng()) << 32) | rng();
    emb_hasher h;
    emb__hasher_seed(&h, seed);
    for (size_t fed = 0; fed < total;) {
      // Lengths 0 to 79 reach from an empty update to two stripes and a tail. A draw of 0 feeds
      // nothing and the loop draws again.
      size_t n = std::min<size_t>(rng() % 80, total - fed);
      emb__hasher_update(&h, bytes.data() + fed, n);
      fed += n;
    }
    ASSERT_EQ(emb__hasher_digest(&h), XXH64(bytes.data(), total, seed)) << total;
  }
}

TEST(Hasher, DigestLeavesStateForFurtherInput) {
  const std::vector<uint8_t> bytes = Bytes(100, 1);
  emb_hasher h;
  emb__hasher_seed(&h, 9);
  // 20 bytes stay below one 32-byte stripe, so the first digest works from the buffer alone. The
  // next 80 must complete that same stripe, which fails if the digest consumed or altered the
  // buffered bytes.
  emb__hasher_update(&h, bytes.data(), 20);
  EXPECT_EQ(emb__hasher_digest(&h), XXH64(bytes.data(), 20, 9));
  emb__hasher_update(&h, bytes.data() + 20, 80);
  EXPECT_EQ(emb__hasher_digest(&h), XXH64(bytes.data(), 100, 9));
  EXPECT_EQ(emb__hasher_digest(&h), XXH64(bytes.data(), 100, 9));
}

TEST(Hasher, EmptyAndNullInputChangeNothing) {
  emb_hasher h;
  emb__hasher_seed(&h, 4);
  const uint8_t byte = 0x5A;
  emb__hasher_update(&h, &byte, 1);
  emb_hasher before;
  // A copy of the whole state, so the memcmp below notices a changed buffer byte as well as
  // changed lanes or counters.
  std::memcpy(&before, &h, sizeof h);
  EXPECT_EQ(emb__hasher_update(&h, &byte, 0), 0);
  EXPECT_EQ(emb__hasher_update(&h, nullptr, 10), 0);
  EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
  EXPECT_EQ(emb__hasher_update(&h, &byte, 1), 1);

  for (uint64_t seed : kSeeds) {
    EXPECT_EQ(emb_Hash(nullptr, nullptr, 0, seed), XXH64(nullptr, 0, seed));
    EXPECT_EQ(emb_Hash(&h, &byte, 0, seed), XXH64(nullptr, 0, seed));
    // With null data the length of 7 is disregarded and the result is the hash of no bytes.
    EXPECT_EQ(emb_Hash(&h, nullptr, 7, seed), XXH64(nullptr, 0, seed));
  }
}

TEST(Hasher, StripeStepIsOneXXH64Round) {
  // Feeding exactly one stripe runs the stripe step once on the seeded lanes.
  const std::vector<uint8_t> bytes = Bytes(32, 8);
  emb_hasher streamed, direct;
  emb__hasher_seed(&streamed, 0);
  emb__hasher_seed(&direct, 0);
  emb__hasher_update(&streamed, bytes.data(), 32);
  emb__hasher_stripe(&direct, bytes.data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(streamed.lanes[i], direct.lanes[i]);
  EXPECT_EQ(streamed.buffered, 0u);
  EXPECT_EQ(streamed.total_length, 32u);
}

TEST(Hasher, NameKeys) {
  // A length of 0 means "up to the terminator", here 22 characters, while a non-zero length hashes
  // just that prefix. A null name gives the same key as an empty one.
  EXPECT_EQ(emb__hash_name("overtime_heat_response", 0), XXH64("overtime_heat_response", 22, 0));
  EXPECT_EQ(emb__hash_name("overtime_heat_response", 8), XXH64("overtime", 8, 0));
  EXPECT_EQ(emb__hash_name(nullptr, 0), XXH64(nullptr, 0, 0));
  EXPECT_EQ(emb__hash_name("", 0), XXH64("", 0, 0));
}

}  // namespace
