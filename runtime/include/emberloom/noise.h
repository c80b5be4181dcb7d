// Emberloom runtime: four-lane building blocks of the particle kernels.
//
// The kernels process four particles at a time in one 128-bit register. This
// header holds the lane types and the routines they share: 3D simplex noise and
// its analytic gradient, three-channel value noise, the four-lane easing curves
// and Euler angles to packed 16-bit quaternions. Every routine works lane by
// lane, with no dependency between lanes, and allocates nothing.
//
// The declarations only need SSE2 (the x86-64 baseline); the runtime itself is
// built with SSE4.1 (floor, blend and 32-bit multiply).
#pragma once

#include "emberloom/math.h"

#include <cmath>
#include <cstdint>
#include <emmintrin.h>

// Four f32 lanes and four u32 lanes in one 128-bit value.
typedef __m128 emb_f32x4;
typedef __m128i emb_u32x4;

// ---------------------------------------------------------------------------
// Hashing

// emb__hash32, the runtime's 32-bit hash finaliser, is in math.h.

// Hash of the integer lattice point (i, j, k) that both noise kinds use.
inline uint32_t emb__lattice_hash(int32_t i, int32_t j, int32_t k) {
  uint32_t a = static_cast<uint32_t>(i) * 1619u + static_cast<uint32_t>(j) * 31337u;
  return emb__hash32(a ^ (static_cast<uint32_t>(k) * 6971u));
}

// ---------------------------------------------------------------------------
// Noise

// The four corners of the simplex cell around each lane's sample point: the
// offset from each corner to the point and the corner's lattice hash.
struct emb_simplex_cell {
  emb_f32x4 dx[4];
  emb_f32x4 dy[4];
  emb_f32x4 dz[4];
  emb_u32x4 hash[4];
};

// Finds the simplex cell of each lane's point (x, y, z).
void emb__simplex_setup_wide(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_simplex_cell *cell);

// 3D simplex noise of each lane's point. Continuous, deterministic and well
// inside [-1, 1].
emb_f32x4 emb__wide_simplex_noise(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z);

// The analytic gradient of the simplex noise field at each lane's point,
// without the field's final factor 32 (so it is the gradient of noise / 32).
void emb__wide_simplex_noise_vec3(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 *out_dx, emb_f32x4 *out_dy,
                                  emb_f32x4 *out_dz);

// Three independent channels of value noise (smoothstep-weighted trilinear
// interpolation of hashed lattice values in [-1, 1.002]).
void emb__wide_value_noise_vec3(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 *out_a, emb_f32x4 *out_b,
                                emb_f32x4 *out_c);

// ---------------------------------------------------------------------------
// Easing curves, one t per lane, without clamping.

typedef emb_f32x4 (*emb_wide_easing_function)(const emb_f32x4 *t);

emb_f32x4 emb__ease_linear_wide(const emb_f32x4 *t);  // t
emb_f32x4 emb__ease_smooth_step_wide(const emb_f32x4 *t);  // (3 - 2t) t^2
emb_f32x4 emb__ease_cube_wide(const emb_f32x4 *t);  // t^3
emb_f32x4 emb__ease_out_cubic_wide(const emb_f32x4 *t);  // 1 - (1 - t)^3
emb_f32x4 emb__ease_in_out_cubic_wide(const emb_f32x4 *t);  // t <= 0.5: 4t^3, else 1 - (2 - 2t)^3 / 2
emb_f32x4 emb__ease_out_in_quad_wide(const emb_f32x4 *t);  // t <= 0.5: (2 - 2t) t, else 2 (t - 0.5)^2 + 0.5

// ---------------------------------------------------------------------------
// Packed orientations
//
// A quaternion (x, y, z, w) kept as four signed 16-bit values (component x
// 32767, rounded to nearest) in two u32: the first holds x in its low and y in
// its high 16 bits, the second z low and w high. As one 64-bit value (first in
// the low half) the identity is EMB_PACKED_QUATERNION_IDENTITY.

constexpr uint64_t EMB_PACKED_QUATERNION_IDENTITY = 0x7FFF000000000000ull;

// One component as its signed 16-bit value; out-of-range components are
// clamped to [-1, 1] so they never wrap round to the opposite sign.
inline uint32_t emb__pack_unit16(float v) {
  float s = v * 32767.0f;
  s = s > 32767.0f ? 32767.0f : s;
  s = s < -32767.0f ? -32767.0f : s;
  if (!(s == s)) s = 0.0f;  // NaN
  return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(s))) & 0xFFFFu;
}

inline uint64_t emb__pack_quaternion(float x, float y, float z, float w) {
  uint64_t first = emb__pack_unit16(x) | (emb__pack_unit16(y) << 16);
  uint64_t second = emb__pack_unit16(z) | (emb__pack_unit16(w) << 16);
  return first | (second << 32);
}

// Writes (x, y, z, w) of a packed orientation, each value divided by 32767.
inline void emb__unpack_quaternion(uint64_t packed, float *out_xyzw) {
  for (int c = 0; c < 4; ++c) {
    int16_t v = static_cast<int16_t>(static_cast<uint16_t>(packed >> (16 * c)));
    out_xyzw[c] = static_cast<float>(v) * (1.0f / 32767.0f);
  }
}

// Euler angles (radians, one set per lane) to packed orientations: the
// quaternion of the half-angle sines and cosines,
//   x = sx cy cz + cx sy sz,  y = cx sy cz - sx cy sz,
//   z = cx cy sz - sx sy cz,  w = cx cy cz + sx sy sz,
// packed as above into the first and second u32 lanes.
void emb__euler_to_packed_quaternion_wide(emb_f32x4 ax, emb_f32x4 ay, emb_f32x4 az, emb_u32x4 *out_first,
                                          emb_u32x4 *out_second);
