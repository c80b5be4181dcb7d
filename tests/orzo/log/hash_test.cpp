// orzo_Hash and its streaming form against the reference XXH64.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "log/log_internal.h"
#include "orzo.h"

namespace {

// Xorshift from a fixed non-zero state, so the data is the same in every run; a zero state would
// only ever yield zeros.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto &b : v) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = uint8_t(x);
  }
  return v;
}

TEST(OrzoHash, MatchesXXH64ForEveryLengthUpTo100) {
  std::vector<uint8_t> data = Bytes(100);
  for (uint64_t seed : {uint64_t(0), ORZO_HASH_SEED, ~uint64_t(0)}) {
    for (size_t n = 0; n <= 100; ++n)
      EXPECT_EQ(orzo_Hash(data.data(), n, seed), XXH64(data.data(), n, seed)) << "length " << n << " seed " << seed;
  }
  // A literal digest pins the result without relying on the linked xxhash.
  EXPECT_EQ(orzo_Hash("abc", 3, 0), 0x44BC2CF5AD770999ull);
  EXPECT_EQ(orzo_Hash(nullptr, 0, ORZO_HASH_SEED), XXH64(nullptr, 0, ORZO_HASH_SEED));
}

TEST(OrzoHash, StreamedInOddChunksEqualsOneShot) {
  std::vector<uint8_t> data = Bytes(1000);
  // XXH64 works on 32-byte stripes, so 31, 33 and 64 end just before, just past and on whole
  // multiples of one.
  const size_t chunks[] = {1, 3, 5, 7, 31, 33, 13, 64, 2, 97};
  orzo_hasher hasher;
  orzo__hash_begin(&hasher, ORZO_HASH_SEED);
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    // The ten sizes add up to 256, so after three rounds and nine more chunks 73 bytes remain and
    // the final 97 is cut to 73.
    size_t n = std::min(chunks[i % 10], data.size() - at);
    orzo__hash_update(&hasher, data.data() + at, n);
    at += n;
    // The digest can be read at any point without disturbing the stream.
    ASSERT_EQ(orzo__hash_digest(&hasher), XXH64(data.data(), at, ORZO_HASH_SEED)) << "after " << at;
  }
  // A null pointer is ignored even with a non-zero length, so the total stays at 1000.
  orzo__hash_update(&hasher, nullptr, 10);  // nothing
  orzo__hash_update(&hasher, data.data(), 0);  // nothing
  EXPECT_EQ(hasher.total_length, 1000u);
  EXPECT_EQ(orzo__hash_digest(&hasher), XXH64(data.data(), data.size(), ORZO_HASH_SEED));
}

}  // namespace
