// Scalar math: the generator, the hashed permutation, Halton points, cone
// directions, quaternion rotation and colour conversion, one call per
// iteration.
#include <benchmark/benchmark.h>

#include "emberloom/math.h"

static void BM_RandomFloat(benchmark::State &s) {
  uint64_t state[2];
  // Seeded outside the loop with a fixed value, so the seeding is not timed and each run starts
  // from the same state.
  emb_SeedRandom(state, 1);
  for (auto _ : s) benchmark::DoNotOptimize(emb__random_float(state, 1.0f));
}
BENCHMARK(BM_RandomFloat);

static void BM_RandomRange(benchmark::State &s) {
  uint64_t state[2];
  emb_SeedRandom(state, 1);
  for (auto _ : s) benchmark::DoNotOptimize(emb_RandomRange(state, 1000));
}
BENCHMARK(BM_RandomRange);

static void BM_PermuteIndex(benchmark::State &s) {
  const uint32_t n = static_cast<uint32_t>(s.range(0));
  uint32_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(emb__permute_index(i, n, 0x9E3779B9u));
    // Keeps the index below n: with n = 100 it runs from 0 to 99 and starts again. Of the sizes
    // below, 65536 is a power of two and 1025 lies just past one.
    if (++i == n) i = 0;
  }
}
BENCHMARK(BM_PermuteIndex)->Arg(100)->Arg(1025)->Arg(65536);

static void BM_ScrambledHalton(benchmark::State &s) {
  uint32_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize(emb__scrambled_halton(i++, 3, 7, 1));
}
BENCHMARK(BM_ScrambledHalton);

static void BM_RandomVectorInCone(benchmark::State &s) {
  uint64_t state[2];
  emb_SeedRandom(state, 1);
  // Unit length: this is (1, 2, 3) divided by the square root of 14.
  const emb_vec3 axis{0.267261f, 0.534522f, 0.801784f};
  emb_vec3 out;
  for (auto _ : s) {
    emb__random_vector_in_cone(&out, state, axis, 0.5f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RandomVectorInCone);

static void BM_RotateByQuaternion(benchmark::State &s) {
  const emb_quaternion q{0.5f, 0.5f, 0.5f, 0.5f};
  emb_vec3 v{1.0f, 2.0f, 3.0f};
  for (auto _ : s) {
    // The result goes back into v, so each call waits for the one before. The quaternion has unit
    // length (4 * 0.25 = 1), so v keeps its length of about 3.74 apart from rounding.
    emb__rotate_by_quaternion(&v, q, v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_RotateByQuaternion);

static void BM_HsvRoundTrip(benchmark::State &s) {
  emb_vec3 c{0.2f, 0.5f, 0.8f}, hsv;
  for (auto _ : s) {
    emb__rgb_to_hsv(&hsv, c);
    // Shifts the hue between the two conversions; c then carries the result into the next
    // iteration.
    hsv.x += 1.0f;
    emb__hsv_to_rgb(&c, hsv);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_HsvRoundTrip);

static void BM_OklabToSrgb(benchmark::State &s) {
  emb_vec3 out;
  float L = 0.5f;
  for (auto _ : s) {
    emb__oklab_to_srgb(&out, L, 0.1f, -0.05f);
    benchmark::DoNotOptimize(out);
    // Sweeps the lightness in steps of 0.001 until it passes 1, then restarts at 0, so the input
    // differs from call to call.
    L = L > 1.0f ? 0.0f : L + 0.001f;
  }
}
BENCHMARK(BM_OklabToSrgb);
