// Four-lane values of the math tests as arrays: loads into and stores out of
// the runtime's lane types; the scalar hash the lane hashes are checked against.
#pragma once

#include <array>
#include <cstdint>

#include "emberloom/noise.h"

using lanes = std::array<float, 4>;
using ulanes = std::array<uint32_t, 4>;

inline emb_f32x4 load(const lanes &v) { return _mm_loadu_ps(v.data()); }
inline emb_u32x4 load(const ulanes &v) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.data())); }
inline lanes store(emb_f32x4 v) {
  lanes r;
  _mm_storeu_ps(r.data(), v);
  return r;
}
inline ulanes store(emb_u32x4 v) {
  ulanes r;
  _mm_storeu_si128(reinterpret_cast<__m128i *>(r.data()), v);
  return r;
}

// The runtime's 32-bit hash finaliser written out one value at a time, the
// reference of the lane hashes.
inline uint32_t ref_finalise(uint32_t h) {
  h ^= h >> 15;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}
