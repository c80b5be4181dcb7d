// Four-lane 3D simplex noise, its analytic gradient and three-channel value
// noise. Branch-free: every per-lane choice is a mask and a blend.
#include <smmintrin.h>

#include "emberloom/noise.h"
#include "math/noise_internal.h"

namespace {

inline emb_f32x4 mask_to_one(emb_f32x4 mask) { return _mm_and_ps(mask, _mm_set1_ps(1.0f)); }

inline emb_u32x4 as_int(emb_f32x4 v) { return _mm_castps_si128(v); }
inline emb_f32x4 as_float(emb_u32x4 v) { return _mm_castsi128_ps(v); }

// Lanes where (h & bits) == value.
inline emb_f32x4 bits_equal(emb_u32x4 h, int bits, int value) {
  return as_float(_mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(bits)), _mm_set1_epi32(value)));
}

// Gradient of one corner on the low four hash bits (Perlin's improved-noise
// gradient): u is dx or dy, v is dy, dx or dz, each negated by a hash bit.
// Gives the selected component signs as the vector g and g . d as the result.
struct corner_gradient {
  emb_f32x4 gx, gy, gz;
  emb_f32x4 dot;
};

inline corner_gradient gradient(emb_u32x4 h, emb_f32x4 dx, emb_f32x4 dy, emb_f32x4 dz) {
  const emb_f32x4 one = _mm_set1_ps(1.0f);
  emb_f32x4 u_is_x = bits_equal(h, 8, 0);
  emb_f32x4 v_is_y = bits_equal(h, 12, 0);
  emb_f32x4 v_is_x = bits_equal(h, 13, 12);  // never together with v_is_y
  emb_f32x4 v_is_z = _mm_andnot_ps(_mm_or_ps(v_is_y, v_is_x), as_float(_mm_set1_epi32(-1)));

  emb_f32x4 sign_u = as_float(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(1)), 31));
  emb_f32x4 sign_v = as_float(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(2)), 30));

  emb_f32x4 u = _mm_xor_ps(_mm_blendv_ps(dy, dx, u_is_x), sign_u);
  emb_f32x4 v = _mm_xor_ps(_mm_blendv_ps(_mm_blendv_ps(dz, dx, v_is_x), dy, v_is_y), sign_v);

  emb_f32x4 su = _mm_xor_ps(one, sign_u);
  emb_f32x4 sv = _mm_xor_ps(one, sign_v);

  corner_gradient g;
  g.gx = _mm_add_ps(_mm_and_ps(u_is_x, su), _mm_and_ps(v_is_x, sv));
  g.gy = _mm_add_ps(_mm_andnot_ps(u_is_x, su), _mm_and_ps(v_is_y, sv));
  g.gz = _mm_and_ps(v_is_z, sv);
  g.dot = _mm_add_ps(u, v);
  return g;
}

// Falloff of a corner: max(0.5 - |d|^2, 0).
inline emb_f32x4 falloff(emb_f32x4 dx, emb_f32x4 dy, emb_f32x4 dz) {
  emb_f32x4 r2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
  return _mm_max_ps(_mm_sub_ps(_mm_set1_ps(0.5f), r2), _mm_setzero_ps());
}

inline emb_f32x4 lerp(emb_f32x4 a, emb_f32x4 b, emb_f32x4 w) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w)); }

inline emb_f32x4 smooth_step(emb_f32x4 f) {
  emb_f32x4 k = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), f));
  return _mm_mul_ps(k, _mm_mul_ps(f, f));
}

// Hashed lattice value of one channel: a 10-bit field mapped so that 0 gives -1
// and 1022 gives +1.
inline emb_f32x4 lattice_value(emb_u32x4 h, int shift) {
  emb_u32x4 field = _mm_and_si128(_mm_srli_epi32(h, shift), _mm_set1_epi32(1023));
  return _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(field), _mm_set1_ps(1.9569471e-3f)), _mm_set1_ps(1.0f));
}

}  // namespace

void emb__simplex_setup_wide(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_simplex_cell *cell) {
  const emb_f32x4 skew = _mm_set1_ps(0.33333334f);
  const emb_f32x4 unskew = _mm_set1_ps(0.16666667f);
  const emb_f32x4 unskew2 = _mm_set1_ps(0.33333334f);
  const emb_f32x4 half = _mm_set1_ps(0.5f);

  // Skewed cell origin and its unskewed offset.
  emb_f32x4 s = _mm_mul_ps(_mm_add_ps(_mm_add_ps(x, y), z), skew);
  emb_f32x4 fi = _mm_floor_ps(_mm_add_ps(x, s));
  emb_f32x4 fj = _mm_floor_ps(_mm_add_ps(y, s));
  emb_f32x4 fk = _mm_floor_ps(_mm_add_ps(z, s));
  emb_f32x4 t = _mm_mul_ps(_mm_add_ps(_mm_add_ps(fi, fj), fk), unskew);
  emb_f32x4 x0 = _mm_sub_ps(x, _mm_sub_ps(fi, t));
  emb_f32x4 y0 = _mm_sub_ps(y, _mm_sub_ps(fj, t));
  emb_f32x4 z0 = _mm_sub_ps(z, _mm_sub_ps(fk, t));

  // Which of the six simplices of the cell: the first step goes along the
  // largest offset component, the second along the two largest.
  emb_f32x4 x_ge_y = _mm_cmpge_ps(x0, y0);
  emb_f32x4 x_ge_z = _mm_cmpge_ps(x0, z0);
  emb_f32x4 y_ge_z = _mm_cmpge_ps(y0, z0);
  emb_f32x4 y_gt_x = _mm_cmpgt_ps(y0, x0);
  emb_f32x4 all = as_float(_mm_set1_epi32(-1));

  emb_f32x4 i1 = _mm_and_ps(x_ge_y, x_ge_z);
  emb_f32x4 j1 = _mm_and_ps(y_gt_x, y_ge_z);
  emb_f32x4 k1 = _mm_andnot_ps(_mm_or_ps(i1, j1), all);
  emb_f32x4 i2 = _mm_or_ps(x_ge_y, x_ge_z);
  emb_f32x4 j2 = _mm_or_ps(y_ge_z, y_gt_x);
  emb_f32x4 k2 = _mm_andnot_ps(_mm_and_ps(y_ge_z, x_ge_z), all);  // unless z0 <= y0 and z0 <= x0

  cell->dx[0] = x0;
  cell->dy[0] = y0;
  cell->dz[0] = z0;
  cell->dx[1] = _mm_add_ps(_mm_sub_ps(x0, mask_to_one(i1)), unskew);
  cell->dy[1] = _mm_add_ps(_mm_sub_ps(y0, mask_to_one(j1)), unskew);
  cell->dz[1] = _mm_add_ps(_mm_sub_ps(z0, mask_to_one(k1)), unskew);
  cell->dx[2] = _mm_add_ps(_mm_sub_ps(x0, mask_to_one(i2)), unskew2);
  cell->dy[2] = _mm_add_ps(_mm_sub_ps(y0, mask_to_one(j2)), unskew2);
  cell->dz[2] = _mm_add_ps(_mm_sub_ps(z0, mask_to_one(k2)), unskew2);
  cell->dx[3] = _mm_sub_ps(x0, half);
  cell->dy[3] = _mm_sub_ps(y0, half);
  cell->dz[3] = _mm_sub_ps(z0, half);

  // Corner hashes; a set mask is -1, so subtracting it steps by one.
  emb_u32x4 ii = _mm_cvtps_epi32(fi);
  emb_u32x4 jj = _mm_cvtps_epi32(fj);
  emb_u32x4 kk = _mm_cvtps_epi32(fk);
  emb_u32x4 one = _mm_set1_epi32(1);
  cell->hash[0] = emb__lattice_hash_wide(ii, jj, kk);
  cell->hash[1] = emb__lattice_hash_wide(_mm_sub_epi32(ii, as_int(i1)), _mm_sub_epi32(jj, as_int(j1)),
                                         _mm_sub_epi32(kk, as_int(k1)));
  cell->hash[2] = emb__lattice_hash_wide(_mm_sub_epi32(ii, as_int(i2)), _mm_sub_epi32(jj, as_int(j2)),
                                         _mm_sub_epi32(kk, as_int(k2)));
  cell->hash[3] = emb__lattice_hash_wide(_mm_add_epi32(ii, one), _mm_add_epi32(jj, one), _mm_add_epi32(kk, one));
}

emb_f32x4 emb__wide_simplex_noise(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z) {
  emb_simplex_cell cell;
  emb__simplex_setup_wide(x, y, z, &cell);
  emb_f32x4 sum = _mm_setzero_ps();
  for (int c = 0; c < 4; ++c) {
    corner_gradient g = gradient(cell.hash[c], cell.dx[c], cell.dy[c], cell.dz[c]);
    emb_f32x4 f = falloff(cell.dx[c], cell.dy[c], cell.dz[c]);
    emb_f32x4 f2 = _mm_mul_ps(f, f);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(f2, f2), g.dot));
  }
  return _mm_mul_ps(sum, _mm_set1_ps(32.0f));
}

void emb__wide_simplex_noise_vec3(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 *out_dx, emb_f32x4 *out_dy,
                                  emb_f32x4 *out_dz) {
  emb_simplex_cell cell;
  emb__simplex_setup_wide(x, y, z, &cell);
  emb_f32x4 gx = _mm_setzero_ps();
  emb_f32x4 gy = _mm_setzero_ps();
  emb_f32x4 gz = _mm_setzero_ps();
  for (int c = 0; c < 4; ++c) {
    corner_gradient g = gradient(cell.hash[c], cell.dx[c], cell.dy[c], cell.dz[c]);
    emb_f32x4 f = falloff(cell.dx[c], cell.dy[c], cell.dz[c]);
    emb_f32x4 f2 = _mm_mul_ps(f, f);
    emb_f32x4 f4 = _mm_mul_ps(f2, f2);
    // d/dp of f^4 (g . d) with f = 0.5 - |d|^2: f^4 g - 8 f^3 (g . d) d.
    emb_f32x4 k = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(f2, f), g.dot), _mm_set1_ps(-8.0f));
    gx = _mm_add_ps(gx, _mm_add_ps(_mm_mul_ps(f4, g.gx), _mm_mul_ps(k, cell.dx[c])));
    gy = _mm_add_ps(gy, _mm_add_ps(_mm_mul_ps(f4, g.gy), _mm_mul_ps(k, cell.dy[c])));
    gz = _mm_add_ps(gz, _mm_add_ps(_mm_mul_ps(f4, g.gz), _mm_mul_ps(k, cell.dz[c])));
  }
  *out_dx = gx;
  *out_dy = gy;
  *out_dz = gz;
}

void emb__wide_value_noise_vec3(emb_f32x4 x, emb_f32x4 y, emb_f32x4 z, emb_f32x4 *out_a, emb_f32x4 *out_b,
                                emb_f32x4 *out_c) {
  emb_f32x4 fi = _mm_floor_ps(x);
  emb_f32x4 fj = _mm_floor_ps(y);
  emb_f32x4 fk = _mm_floor_ps(z);
  emb_f32x4 wx = smooth_step(_mm_sub_ps(x, fi));
  emb_f32x4 wy = smooth_step(_mm_sub_ps(y, fj));
  emb_f32x4 wz = smooth_step(_mm_sub_ps(z, fk));

  emb_u32x4 one = _mm_set1_epi32(1);
  emb_u32x4 i[2] = {_mm_cvtps_epi32(fi), {}};
  emb_u32x4 j[2] = {_mm_cvtps_epi32(fj), {}};
  emb_u32x4 k[2] = {_mm_cvtps_epi32(fk), {}};
  i[1] = _mm_add_epi32(i[0], one);
  j[1] = _mm_add_epi32(j[0], one);
  k[1] = _mm_add_epi32(k[0], one);

  // Along x first, then y, then z; channel a from hash bits 20-29, b from
  // bits 10-19, c from bits 0-9.
  emb_f32x4 ya[2], yb[2], yc[2];
  for (int c = 0; c < 2; ++c) {
    emb_f32x4 xa[2], xb[2], xc[2];
    for (int b = 0; b < 2; ++b) {
      emb_u32x4 h0 = emb__lattice_hash_wide(i[0], j[b], k[c]);
      emb_u32x4 h1 = emb__lattice_hash_wide(i[1], j[b], k[c]);
      xa[b] = lerp(lattice_value(h0, 20), lattice_value(h1, 20), wx);
      xb[b] = lerp(lattice_value(h0, 10), lattice_value(h1, 10), wx);
      xc[b] = lerp(lattice_value(h0, 0), lattice_value(h1, 0), wx);
    }
    ya[c] = lerp(xa[0], xa[1], wy);
    yb[c] = lerp(xb[0], xb[1], wy);
    yc[c] = lerp(xc[0], xc[1], wy);
  }
  *out_a = lerp(ya[0], ya[1], wz);
  *out_b = lerp(yb[0], yb[1], wz);
  *out_c = lerp(yc[0], yc[1], wz);
}
