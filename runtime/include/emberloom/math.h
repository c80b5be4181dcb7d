// Emberloom runtime: scalar math shared by the simulation, the editor and the
// export tools. Angle conversion, quaternions and Euler angles, colour-space
// conversion, the runtime's random number generator (xorshift128+ seeded by
// splitmix64), a hashed index permutation, a scrambled Halton sequence and
// random directions inside cones.
//
// Everything here is a pure function of its arguments except the generator,
// which advances a caller-owned state of two 64-bit words. Floating point is
// single precision unless a function says otherwise. Inputs are taken by value,
// so an output may always alias an input.
#pragma once

#include <cmath>
#include <cstdint>

// A vector of three floats. Colours use the same record: (r, g, b), or
// (hue in degrees, saturation, value) for HSV.
struct emb_vec3 {
  float x, y, z;
};

// A quaternion stored (q0, q1, q2, q3) = (w, x, y, z): w is the scalar part.
struct emb_quaternion {
  float w, x, y, z;
};

// ---------------------------------------------------------------------------
// Angles

// pi and 2 pi as the nearest floats (0x40490FDB and 0x40C90FDB).
inline constexpr float emb_pi = 3.14159265f;
inline constexpr float emb_two_pi = 6.28318531f;
static_assert(emb_two_pi == 2.0f * emb_pi);
// One turn of a graph's oscillator: 6.28318 as written (the float
// 6.2831802), a little short of 2 pi. Stored graphs and the values games read
// from them were made with this turn, so it is not replaced by emb_two_pi.
inline constexpr float emb_oscillator_turn = 6.28318f;

// x * pi / 180 (pi / 180 as the float 1.7453292e-2).
inline float emb_DegreesToRadians(float x) { return x * 1.7453292e-2f; }
// x * 180 / pi.
inline float emb_RadiansToDegrees(float x) { return x * 57.29578f; }

// ---------------------------------------------------------------------------
// Quaternions and rotation

// *out = the Hamilton product a x b.
void QuaternionMultiply(emb_quaternion a, emb_quaternion *out, emb_quaternion b);

// *out = v turned by the unit quaternion q with the runtime's convention: the
// result is conj(q) v q, that is the transpose of q's rotation matrix applied
// to v (a quaternion of +90 degrees about +z takes +x to -y). The four-lane
// placement in noise.h uses the same formula, so both agree.
void emb__rotate_by_quaternion(emb_vec3 *out, emb_quaternion q, emb_vec3 v);

// Euler angles in radians from a unit quaternion: out->x = asin(2 (w x - y z))
// (clamped into the asin domain, so never NaN for a unit quaternion), out->y
// and out->z from atan2. Inverse of emb__euler_vec_to_quaternion for
// |x| < pi/2 and y, z in (-pi, pi].
void emb__quaternion_to_euler(emb_vec3 *out, emb_quaternion q);

// Quaternion of the Euler angles (x, y, z) in radians: the Hamilton product
// qy x qx x qz of the rotations about the y, x and z axes.
void emb__euler_vec_to_quaternion(emb_quaternion *out, emb_vec3 angles);

// Approximate 1 / sqrt(m) for m > 0: the 0x5F3759DF bit estimate refined by one
// Newton step (relative error below 0.18%).
float emb__fast_inverse_sqrt(float m);

// Approximate length of v: 1 / emb__fast_inverse_sqrt(|v|^2) (relative error
// below 0.18%; a zero vector gives a tiny positive value, about 5e-20).
float emb__vec3_length_fast(emb_vec3 v);

// ---------------------------------------------------------------------------
// Hashing

// The runtime's 32-bit hash finaliser (wrapping arithmetic). The first shift is
// 15, not the 16 of the MurmurHash3 finaliser. The noise and the index
// permutation share it.
inline uint32_t emb__hash32(uint32_t h) {
  h ^= h >> 15;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// ---------------------------------------------------------------------------
// Colour

// RGB of (hue in degrees, saturation, value). Saturation at or below 0 gives
// the grey (v, v, v). Hue is an angle: values outside [0, 360) wrap (360 is 0),
// and a hue that is not finite is taken as 0.
void emb__hsv_to_rgb(emb_vec3 *out, emb_vec3 hsv);

// (hue in degrees in [0, 360), saturation, value) of an RGB colour. A chroma
// below 1e-5 gives hue 0 and saturation 0; a colour whose largest channel is
// at or below 0 (but with chroma) has hue NaN and saturation 0.
void emb__rgb_to_hsv(emb_vec3 *out, emb_vec3 rgb);

// Linear light of a gamma-encoded sRGB channel value: x / 12.92 up to 0.04045,
// else ((x + 0.055) / 1.055)^2.4. Not clamped.
inline float emb__srgb_to_linear(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

// Gamma-encoded sRGB in [0, 1] of the Oklab colour (L, a, b): the Oklab
// inverse to linear sRGB, each channel clamped below at 0, encoded with the
// sRGB transfer function and clamped above at 1.
void emb__oklab_to_srgb(emb_vec3 *out, float L, float a, float b);

// Splits v, clamped to [-1, 1], into *first = -max(c, 0) and *second = c.
// Returns false with both outputs 0 when the clamped value is 0 (or v is NaN).
bool emb__split_signed_unit(float v, float *first, float *second);

// True for the colour graph types 48 to 52.
bool emb__is_color_graph(uint32_t graph_type);

// ---------------------------------------------------------------------------
// Random numbers
//
// A random state is two u64 words (s0, s1) owned by the caller, passed as a
// pointer to the first of them. Seed it with emb_SeedRandom: a state of two
// zero words would only ever give 0.

// One step of xorshift128+ (shifts 23, 18, 5); returns s0 + s1 of the state
// before the step.
inline uint64_t emb__random_u64(uint64_t state[2]) {
  uint64_t x = state[0];
  const uint64_t y = state[1];
  const uint64_t result = x + y;
  state[0] = y;
  x ^= x << 23;
  state[1] = x ^ y ^ (x >> 18) ^ (y >> 5);
  return result;
}

// One step of splitmix64: advances *state by the golden-ratio increment and
// returns the finalised value.
inline uint64_t emb__splitmix64(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Seeds the state with the first two outputs of splitmix64 started at seed.
// The same seed always gives the same stream; no seed gives the all-zero state.
inline void emb_SeedRandom(uint64_t state[2], uint64_t seed) {
  state[0] = emb__splitmix64(&seed);
  state[1] = emb__splitmix64(&seed);
}

// A float in [0, x) (or (x, 0] for a negative x): one step, its top 24 bits
// scaled by 2^-24, times x. Never x itself, so its truncation is a valid index
// into x elements.
inline float emb__random_float(uint64_t state[2], float x) {
  const float u = static_cast<float>(emb__random_u64(state) >> 40) * 0x1p-24f;
  const float r = u * x;
  // For normal x the product is always below |x|; only a subnormal x can
  // round up to itself.
  return std::fabs(r) < std::fabs(x) ? r : 0.0f;
}

// An integer in [0, n): one step, its top 32 bits times n, shifted down by 32.
// Never n itself; n = 0 gives 0.
inline uint32_t emb_RandomRange(uint64_t state[2], uint32_t n) {
  return static_cast<uint32_t>(((emb__random_u64(state) >> 32) * n) >> 32);
}

// ---------------------------------------------------------------------------
// Sampling sequences and directions

// Kensler's hashed permutation: for a fixed seed p and count n, maps
// 0 .. n-1 one-to-one onto 0 .. n-1. An index at or past n is first taken
// modulo n; n of 0 or 1 gives 0.
uint32_t emb__permute_index(uint32_t i, uint32_t n, uint32_t p);

// The radical inverse of index in base, plus an offset in [0, 1) hashed from
// seed and dimension, wrapped into [0, 1). A base below 2 counts as a radical
// inverse of 0, so only the offset is returned.
float emb__scrambled_halton(uint32_t index, uint32_t base, uint32_t seed, uint32_t dimension);

// The unit direction whose cosine to the unit axis is c, turned about the axis
// by the azimuth phi (radians). With c uniform in [cos a, 1] and phi uniform in
// [0, 2 pi) the results spread uniformly over the cone of half-angle a. A c
// outside [-1, 1] gives NaN components.
void emb__random_cone_direction(emb_vec3 *out, emb_vec3 axis, float c, float phi);

// A uniformly distributed unit direction inside the cone of half-angle angle
// (radians) around the unit axis; takes two steps of the state.
void emb__random_vector_in_cone(emb_vec3 *out, uint64_t state[2], emb_vec3 axis, float angle);
