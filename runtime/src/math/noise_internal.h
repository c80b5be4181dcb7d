// Four-lane helpers shared by the noise routines and the particle kernels.
// SSE4.1 (the runtime's build baseline).
#pragma once

#include <smmintrin.h>

#include "emberloom/noise.h"

// emb__hash32 on four lanes.
inline emb_u32x4 emb__hash32_wide(emb_u32x4 h) {
  h = _mm_xor_si128(h, _mm_srli_epi32(h, 15));
  h = _mm_mullo_epi32(h, _mm_set1_epi32(static_cast<int>(0x85EBCA6Bu)));
  h = _mm_xor_si128(h, _mm_srli_epi32(h, 13));
  h = _mm_mullo_epi32(h, _mm_set1_epi32(static_cast<int>(0xC2B2AE35u)));
  h = _mm_xor_si128(h, _mm_srli_epi32(h, 16));
  return h;
}

// emb__lattice_hash on four lanes of integer coordinates.
inline emb_u32x4 emb__lattice_hash_wide(emb_u32x4 i, emb_u32x4 j, emb_u32x4 k) {
  emb_u32x4 a = _mm_add_epi32(_mm_mullo_epi32(i, _mm_set1_epi32(1619)), _mm_mullo_epi32(j, _mm_set1_epi32(31337)));
  return emb__hash32_wide(_mm_xor_si128(a, _mm_mullo_epi32(k, _mm_set1_epi32(6971))));
}

// Packs four quaternions, one per lane, into the two u32 lanes of the packed
// orientation (x | y << 16, z | w << 16). Components are clamped to [-1, 1];
// a NaN component packs as 0, as in emb__pack_quaternion.
inline emb_u32x4 emb__pack_unit16_pair_wide(emb_f32x4 low, emb_f32x4 high) {
  const emb_f32x4 scale = _mm_set1_ps(32767.0f);
  const emb_f32x4 lo = _mm_set1_ps(-32767.0f);
  // Constant first: min/max return their second operand for NaN, so a NaN
  // lane stays NaN and converts to 0x80000000, whose low 16 bits are 0.
  emb_u32x4 a = _mm_cvtps_epi32(_mm_min_ps(scale, _mm_max_ps(lo, _mm_mul_ps(low, scale))));
  emb_u32x4 b = _mm_cvtps_epi32(_mm_min_ps(scale, _mm_max_ps(lo, _mm_mul_ps(high, scale))));
  return _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(b, 16));
}

inline void emb__pack_quaternion_wide(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 w, emb_u32x4 *out_first,
                                      emb_u32x4 *out_second) {
  *out_first = emb__pack_unit16_pair_wide(x, y);
  *out_second = emb__pack_unit16_pair_wide(z, w);
}

// The inverse: each signed 16-bit value times 1/32767.
inline void emb__unpack_quaternion_wide(emb_u32x4 first, emb_u32x4 second, emb_f32x4 *out_x, emb_f32x4 *out_y,
                                        emb_f32x4 *out_z, emb_f32x4 *out_w) {
  const emb_f32x4 inv = _mm_set1_ps(1.0f / 32767.0f);
  *out_x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(first, 16), 16)), inv);
  *out_y = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(first, 16)), inv);
  *out_z = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(second, 16), 16)), inv);
  *out_w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(second, 16)), inv);
}

// v turned by the quaternion (w, x, y, z) lane by lane, the runtime's
// convention (conj(q) v q, the formula of emb__rotate_by_quaternion):
// t = w v - u x v, v' = v - 2 u x t with u = (x, y, z).
inline void emb__rotate_wide(emb_f32x4 w, emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 v[3]) {
  const emb_f32x4 two = _mm_set1_ps(2.0f);
  const emb_f32x4 tx = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(w, v[0]), _mm_mul_ps(z, v[1])), _mm_mul_ps(y, v[2]));
  const emb_f32x4 ty = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(w, v[1]), _mm_mul_ps(x, v[2])), _mm_mul_ps(z, v[0]));
  const emb_f32x4 tz = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(w, v[2]), _mm_mul_ps(y, v[0])), _mm_mul_ps(x, v[1]));
  const emb_f32x4 rx = _mm_add_ps(v[0], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(z, ty), _mm_mul_ps(y, tz))));
  const emb_f32x4 ry = _mm_add_ps(v[1], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(x, tz), _mm_mul_ps(z, tx))));
  const emb_f32x4 rz = _mm_add_ps(v[2], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(y, tx), _mm_mul_ps(x, ty))));
  v[0] = rx;
  v[1] = ry;
  v[2] = rz;
}

// The same turn by lane quaternions q = (w, x, y, z) with the cross products
// evaluated as written (u x v first), into out; out may be v itself. The
// force and path kernels use this form.
inline void emb__rotate_by_lane_quaternions(const emb_f32x4 q[4], const emb_f32x4 v[3], emb_f32x4 out[3]) {
  const emb_f32x4 *u = q + 1;
  const emb_f32x4 t[3] = {
      _mm_sub_ps(_mm_mul_ps(q[0], v[0]), _mm_sub_ps(_mm_mul_ps(u[1], v[2]), _mm_mul_ps(u[2], v[1]))),
      _mm_sub_ps(_mm_mul_ps(q[0], v[1]), _mm_sub_ps(_mm_mul_ps(u[2], v[0]), _mm_mul_ps(u[0], v[2]))),
      _mm_sub_ps(_mm_mul_ps(q[0], v[2]), _mm_sub_ps(_mm_mul_ps(u[0], v[1]), _mm_mul_ps(u[1], v[0])))};
  const emb_f32x4 two = _mm_set1_ps(2.0f);
  const emb_f32x4 r[3] = {
      _mm_sub_ps(v[0], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(u[1], t[2]), _mm_mul_ps(u[2], t[1])))),
      _mm_sub_ps(v[1], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(u[2], t[0]), _mm_mul_ps(u[0], t[2])))),
      _mm_sub_ps(v[2], _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(u[0], t[1]), _mm_mul_ps(u[1], t[0]))))};
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// ---------------------------------------------------------------------------
// Placement at user spawn locations

struct emb_spawn_location_store;

// Places four particles at their spawn locations, whose handles
// (generation << 20 | index) start at handles[first]: local position +
// offset, turned by the emitter quaternion q, turned again by each location's
// orientation when the store has orientations (store flag 0x1), times scale,
// plus the location's position (its previous position when previous is set).
// With the store's orientation flag the lanes' packed orientations are
// written to out_first (x | y << 16) and out_second (z | w << 16); an index
// past the store's records gives the identity. Without the flag the two
// outputs are left as they are.
void emb__place_at_spawn_locations_wide(const emb_spawn_location_store *store, const uint32_t *handles, uint32_t first,
                                        bool previous, emb_quaternion q, const emb_f32x4 offset[3],
                                        const emb_f32x4 scale[3], emb_f32x4 position[3], emb_u32x4 *out_first,
                                        emb_u32x4 *out_second);
