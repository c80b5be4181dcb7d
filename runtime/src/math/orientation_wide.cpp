// Four-lane Euler angles to packed quaternions.
#include <smmintrin.h>

#include "emberloom/noise.h"
#include "math/noise_internal.h"

namespace {

// Sine and cosine of each lane, branch-free and without library calls.
//
// The angle's magnitude is reduced into [0, 2pi) by whole turns, folded into
// [0, pi/2] by its quadrant, and both functions are evaluated there by their
// own series (errors below 1e-7, far under the 1/32767 step of the packed
// form). Sine is not derived from the cosine as sqrt(1 - cos^2): near a zero
// sine that square root turns the smallest cosine error into a visible angle
// (a short cosine polynomial that gives 0.9999933 at 0 yields a sine of 0.0037
// there, so zero angles would not pack as the identity).
inline void sin_cos(emb_f32x4 h, emb_f32x4 *out_sin, emb_f32x4 *out_cos) {
  const emb_f32x4 sign_bit = _mm_set1_ps(-0.0f);
  const emb_f32x4 half_pi = _mm_set1_ps(1.5707964f);
  const emb_f32x4 pi = _mm_set1_ps(emb_pi);
  const emb_f32x4 three_half_pi = _mm_set1_ps(4.712389f);
  const emb_f32x4 two_pi = _mm_set1_ps(emb_two_pi);

  emb_f32x4 h_sign = _mm_and_ps(h, sign_bit);
  emb_f32x4 a = _mm_andnot_ps(sign_bit, h);
  emb_f32x4 turns = _mm_round_ps(_mm_mul_ps(a, _mm_set1_ps(0.1591549f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  emb_f32x4 r = _mm_sub_ps(a, _mm_mul_ps(turns, two_pi));

  emb_f32x4 q2 = _mm_cmpgt_ps(r, half_pi);
  emb_f32x4 q3 = _mm_cmpgt_ps(r, pi);
  emb_f32x4 q4 = _mm_cmpgt_ps(r, three_half_pi);
  emb_f32x4 c = r;
  c = _mm_blendv_ps(c, _mm_sub_ps(pi, r), q2);
  c = _mm_blendv_ps(c, _mm_sub_ps(r, pi), q3);
  c = _mm_blendv_ps(c, _mm_sub_ps(two_pi, r), q4);
  // Rounding in the reduction can leave c a hair outside [0, pi/2].
  c = _mm_min_ps(half_pi, _mm_max_ps(_mm_setzero_ps(), c));

  emb_f32x4 c2 = _mm_mul_ps(c, c);
  emb_f32x4 cs = _mm_set1_ps(2.08767570e-9f);  // 1/12!
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(-2.75573192e-7f));
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(2.48015873e-5f));
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(-1.38888889e-3f));
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(4.16666667e-2f));
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(-0.5f));
  cs = _mm_add_ps(_mm_mul_ps(cs, c2), _mm_set1_ps(1.0f));

  emb_f32x4 sn = _mm_set1_ps(-2.50521084e-8f);  // -1/11!
  sn = _mm_add_ps(_mm_mul_ps(sn, c2), _mm_set1_ps(2.75573192e-6f));
  sn = _mm_add_ps(_mm_mul_ps(sn, c2), _mm_set1_ps(-1.98412698e-4f));
  sn = _mm_add_ps(_mm_mul_ps(sn, c2), _mm_set1_ps(8.33333333e-3f));
  sn = _mm_add_ps(_mm_mul_ps(sn, c2), _mm_set1_ps(-1.66666667e-1f));
  sn = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sn, c2), _mm_set1_ps(1.0f)), c);

  // Cosine is negative in the second and third quadrants, sine beyond pi; an
  // odd sine flips again with the angle's sign.
  emb_f32x4 cos_negative = _mm_andnot_ps(q4, q2);
  *out_cos = _mm_xor_ps(cs, _mm_and_ps(cos_negative, sign_bit));
  *out_sin = _mm_xor_ps(_mm_xor_ps(sn, _mm_and_ps(q3, sign_bit)), h_sign);
}

}  // namespace

void emb__euler_to_packed_quaternion_wide(emb_f32x4 ax, emb_f32x4 ay, emb_f32x4 az, emb_u32x4 *out_first,
                                          emb_u32x4 *out_second) {
  const emb_f32x4 half = _mm_set1_ps(0.5f);
  emb_f32x4 sx, cx, sy, cy, sz, cz;
  sin_cos(_mm_mul_ps(ax, half), &sx, &cx);
  sin_cos(_mm_mul_ps(ay, half), &sy, &cy);
  sin_cos(_mm_mul_ps(az, half), &sz, &cz);

  emb_f32x4 cycz = _mm_mul_ps(cy, cz);
  emb_f32x4 sysz = _mm_mul_ps(sy, sz);
  emb_f32x4 sycz = _mm_mul_ps(sy, cz);
  emb_f32x4 cysz = _mm_mul_ps(cy, sz);

  emb_f32x4 x = _mm_add_ps(_mm_mul_ps(sx, cycz), _mm_mul_ps(cx, sysz));
  emb_f32x4 y = _mm_sub_ps(_mm_mul_ps(cx, sycz), _mm_mul_ps(sx, cysz));
  emb_f32x4 z = _mm_sub_ps(_mm_mul_ps(cx, cysz), _mm_mul_ps(sx, sycz));
  emb_f32x4 w = _mm_add_ps(_mm_mul_ps(cx, cycz), _mm_mul_ps(sx, sysz));
  emb__pack_quaternion_wide(x, y, z, w, out_first, out_second);
}
