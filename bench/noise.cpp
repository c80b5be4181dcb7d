// Throughput of the four-lane noise, easing and orientation routines, per call
// of four lanes (items = lanes).
#include <benchmark/benchmark.h>

#include <smmintrin.h>

#include "emberloom/noise.h"

namespace {

// A slowly moving sample point, so that successive calls cross cells.
struct walker {
  // The lanes start far apart and on both sides of zero, so one call works in four separate cells.
  emb_f32x4 x = _mm_setr_ps(0.1f, 3.7f, -8.2f, 12.9f);
  emb_f32x4 y = _mm_setr_ps(-4.4f, 0.6f, 7.3f, -1.1f);
  emb_f32x4 z = _mm_setr_ps(2.2f, -9.5f, 0.9f, 5.5f);
  // Moves the lanes by the same offset. At 0.0137 a step, x advances by one unit in about 73
  // calls, y in about 141 and z in about 108.
  void step() {
    x = _mm_add_ps(x, _mm_set1_ps(0.0137f));
    y = _mm_add_ps(y, _mm_set1_ps(0.0071f));
    z = _mm_add_ps(z, _mm_set1_ps(-0.0093f));
  }
};

void BM_SimplexNoise(benchmark::State &state) {
  walker w;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emb__wide_simplex_noise(w.x, w.y, w.z));
    // The step lies inside the timed loop, so its three vector additions count towards each
    // figure.
    w.step();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SimplexNoise);

void BM_SimplexNoiseGradient(benchmark::State &state) {
  walker w;
  for (auto _ : state) {
    emb_f32x4 a, b, c;
    emb__wide_simplex_noise_vec3(w.x, w.y, w.z, &a, &b, &c);
    // Each output is kept on its own; otherwise the compiler could drop the work for one that is
    // not read.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    w.step();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SimplexNoiseGradient);

void BM_ValueNoise(benchmark::State &state) {
  walker w;
  for (auto _ : state) {
    emb_f32x4 a, b, c;
    emb__wide_value_noise_vec3(w.x, w.y, w.z, &a, &b, &c);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    w.step();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ValueNoise);

void BM_EaseInOutCubic(benchmark::State &state) {
  // Two lanes lie below 0.5 and two above, so both halves of the curve are in use in a single
  // call.
  emb_f32x4 t = _mm_setr_ps(0.1f, 0.4f, 0.6f, 0.9f);
  emb_wide_easing_function f = emb__ease_in_out_cubic_wide;
  // Hides the pointer's value from the compiler, so the call below stays an indirect one and is
  // not inlined.
  benchmark::DoNotOptimize(f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(&t));
    // Changes the input a little on each call. Floats just below 1 are about 6e-8 apart, so a step
    // of 1e-7 still moves the 0.9 lane.
    t = _mm_add_ps(t, _mm_set1_ps(1e-7f));
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_EaseInOutCubic);

void BM_EulerToPackedQuaternion(benchmark::State &state) {
  walker w;
  for (auto _ : state) {
    emb_u32x4 first, second;
    // The walker's coordinates serve as the three angles here, so negative values and values
    // beyond a full turn occur among them.
    emb__euler_to_packed_quaternion_wide(w.x, w.y, w.z, &first, &second);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
    w.step();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_EulerToPackedQuaternion);

}  // namespace
