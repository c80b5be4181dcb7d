// Quaternions, Euler angles, fast lengths, the hashed index permutation, the
// scrambled Halton sequence and cone directions.
#include "emberloom/math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

void QuaternionMultiply(emb_quaternion a, emb_quaternion *out, emb_quaternion b) {
  emb_quaternion r;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  *out = r;
}

void emb__rotate_by_quaternion(emb_vec3 *out, emb_quaternion q, emb_vec3 v) {
  const float tx = q.w * v.x + q.z * v.y - q.y * v.z;
  const float ty = q.w * v.y + q.x * v.z - q.z * v.x;
  const float tz = q.w * v.z + q.y * v.x - q.x * v.y;
  emb_vec3 r;
  r.x = v.x + 2.0f * (q.z * ty - q.y * tz);
  r.y = v.y + 2.0f * (q.x * tz - q.z * tx);
  r.z = v.z + 2.0f * (q.y * tx - q.x * ty);
  *out = r;
}

void emb__quaternion_to_euler(emb_vec3 *out, emb_quaternion q) {
  const float sin_x = std::clamp(2.0f * (q.w * q.x - q.y * q.z), -1.0f, 1.0f);
  emb_vec3 r;
  r.x = std::asin(sin_x);
  r.y = std::atan2(2.0f * (q.y * q.w + q.z * q.x), 1.0f - 2.0f * (q.y * q.y + q.x * q.x));
  r.z = std::atan2(2.0f * (q.z * q.w + q.y * q.x), 1.0f - 2.0f * (q.z * q.z + q.x * q.x));
  *out = r;
}

void emb__euler_vec_to_quaternion(emb_quaternion *out, emb_vec3 angles) {
  const float sx = std::sin(angles.x * 0.5f), cx = std::cos(angles.x * 0.5f);
  const float sy = std::sin(angles.y * 0.5f), cy = std::cos(angles.y * 0.5f);
  const float sz = std::sin(angles.z * 0.5f), cz = std::cos(angles.z * 0.5f);
  emb_quaternion r;
  r.w = cx * cy * cz + sx * sy * sz;
  r.x = sx * cy * cz + cx * sy * sz;
  r.y = cx * sy * cz - sx * cy * sz;
  r.z = cx * cy * sz - sx * sy * cz;
  *out = r;
}

float emb__fast_inverse_sqrt(float m) {
  uint32_t bits;
  std::memcpy(&bits, &m, sizeof bits);
  bits = 0x5F3759DFu - (bits >> 1);
  float r;
  std::memcpy(&r, &bits, sizeof r);
  return r * (1.5f - 0.5f * m * r * r);
}

float emb__vec3_length_fast(emb_vec3 v) {
  const float m = v.x * v.x + v.y * v.y + v.z * v.z;
  return 1.0f / emb__fast_inverse_sqrt(m);
}

uint32_t emb__permute_index(uint32_t i, uint32_t n, uint32_t p) {
  if (n <= 1) return 0;
  // The walk below stays on the cycle through i of a permutation of
  // 0 .. w; it only ends for a start inside 0 .. n-1.
  if (i >= n) i %= n;
  uint32_t w = n - 1;
  w |= w >> 1;
  w |= w >> 2;
  w |= w >> 4;
  w |= w >> 8;
  w |= w >> 16;
  do {
    i ^= p;
    i *= 0xE170893Du;
    i ^= p >> 16;
    i ^= (i & w) >> 4;
    i ^= p >> 8;
    i *= 0x0929EB3Fu;
    i ^= p >> 23;
    i ^= (i & w) >> 1;
    i *= 1u | p >> 27;
    i *= 0x6935FA69u;
    i ^= (i & w) >> 11;
    i *= 0x74DCB303u;
    i ^= (i & w) >> 2;
    i *= 0x9E501CC3u;
    i ^= (i & w) >> 2;
    i *= 0xC860A3DFu;
    i &= w;
    i ^= i >> 5;
  } while (i >= n);
  return static_cast<uint32_t>((static_cast<uint64_t>(i) + p) % n);
}

float emb__scrambled_halton(uint32_t index, uint32_t base, uint32_t seed, uint32_t dimension) {
  // The radical inverse is summed in double: base-2 inverses of large
  // indices keep all their digits, and the sum stays below 1.
  double radical = 0.0;
  if (base >= 2) {
    const double inverse_base = 1.0 / base;
    double weight = inverse_base;
    while (index != 0) {
      radical += static_cast<double>(index % base) * weight;
      index /= base;
      weight *= inverse_base;
    }
  }
  const uint32_t h = emb__hash32(seed ^ dimension);
  double sum = radical + static_cast<double>(h >> 8) * 0x1p-24;
  if (sum >= 1.0) sum -= 1.0;
  const float result = static_cast<float>(sum);
  // Rounding to float may reach 1 for a sum just below it.
  return result < 1.0f ? result : 0x1.fffffep-1f;
}

void emb__random_cone_direction(emb_vec3 *out, emb_vec3 axis, float c, float phi) {
  const float s = std::sqrt(1.0f - c * c);
  const emb_vec3 w = {s * std::cos(phi), s * std::sin(phi), c};
  const float m = axis.x * axis.x + axis.y * axis.y;
  // An axis along z takes the sample as it is, flipped for -z. So does one
  // so close to z that x^2 + y^2 is not a normal float (it may even be 0
  // with x or y not 0), where the turn axis below cannot be normalised.
  if (m < FLT_MIN) {
    *out = {w.x, w.y, axis.z < 0.0f ? -c : c};
    return;
  }
  // Turn w from +z onto the axis: about k = normalise(z x axis) by the angle
  // between them (Rodrigues' formula). k is normalised exactly: the bit
  // estimate of 1/sqrt would leave the result up to 0.7% off unit length.
  const float inverse_length = 1.0f / std::sqrt(m);
  const emb_vec3 k = {-axis.y * inverse_length, axis.x * inverse_length, 0.0f};
  const float alpha = std::acos(std::clamp(axis.z, -1.0f, 1.0f));
  const float cos_a = std::cos(alpha), sin_a = std::sin(alpha);
  const emb_vec3 k_cross_w = {k.y * w.z - k.z * w.y, k.z * w.x - k.x * w.z, k.x * w.y - k.y * w.x};
  const float k_dot_w = (k.x * w.x + k.y * w.y + k.z * w.z) * (1.0f - cos_a);
  out->x = w.x * cos_a + k_cross_w.x * sin_a + k.x * k_dot_w;
  out->y = w.y * cos_a + k_cross_w.y * sin_a + k.y * k_dot_w;
  out->z = w.z * cos_a + k_cross_w.z * sin_a + k.z * k_dot_w;
}

void emb__random_vector_in_cone(emb_vec3 *out, uint64_t state[2], emb_vec3 axis, float angle) {
  const float u1 = emb__random_float(state, 1.0f);
  const float u2 = emb__random_float(state, 1.0f);
  const float two_pi = emb_two_pi;
  const float c = 1.0f - (1.0f - std::cos(angle)) * u1;
  const float phi = two_pi - two_pi * u2;
  emb__random_cone_direction(out, axis, c, phi);
}
