// Four-lane easing curves of the particle kernels. No clamping: t outside
// [0, 1] follows the same formula. The two split curves take their first
// branch up to and including t = 0.5, where both branches meet.
#include <smmintrin.h>

#include "emberloom/noise.h"

emb_f32x4 emb__ease_linear_wide(const emb_f32x4 *t) { return *t; }

emb_f32x4 emb__ease_smooth_step_wide(const emb_f32x4 *t) {
  emb_f32x4 k = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), *t));
  return _mm_mul_ps(k, _mm_mul_ps(*t, *t));
}

emb_f32x4 emb__ease_cube_wide(const emb_f32x4 *t) { return _mm_mul_ps(_mm_mul_ps(*t, *t), *t); }

emb_f32x4 emb__ease_out_cubic_wide(const emb_f32x4 *t) {
  const emb_f32x4 one = _mm_set1_ps(1.0f);
  emb_f32x4 u = _mm_sub_ps(one, *t);
  return _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(u, u), u));
}

emb_f32x4 emb__ease_in_out_cubic_wide(const emb_f32x4 *t) {
  const emb_f32x4 one = _mm_set1_ps(1.0f);
  const emb_f32x4 two = _mm_set1_ps(2.0f);
  emb_f32x4 first = _mm_mul_ps(_mm_set1_ps(4.0f), _mm_mul_ps(_mm_mul_ps(*t, *t), *t));
  emb_f32x4 u = _mm_sub_ps(two, _mm_mul_ps(two, *t));
  emb_f32x4 second = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(u, u), u), _mm_set1_ps(0.5f)));
  return _mm_blendv_ps(second, first, _mm_cmple_ps(*t, _mm_set1_ps(0.5f)));
}

emb_f32x4 emb__ease_out_in_quad_wide(const emb_f32x4 *t) {
  const emb_f32x4 two = _mm_set1_ps(2.0f);
  const emb_f32x4 half = _mm_set1_ps(0.5f);
  emb_f32x4 first = _mm_mul_ps(_mm_sub_ps(two, _mm_mul_ps(two, *t)), *t);
  emb_f32x4 d = _mm_sub_ps(*t, half);
  emb_f32x4 second = _mm_add_ps(_mm_mul_ps(two, _mm_mul_ps(d, d)), half);
  return _mm_blendv_ps(second, first, _mm_cmple_ps(*t, half));
}
