// Library queries: the float-to-half conversion that fills colour-ramp rows
// and ribbon records, colour packing, and the count of a descriptor subtree.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_runtime.h"
#include "emberloom.h"
#include "library/library_internal.h"
#include "library/queries_internal.h"

namespace {

// Texels of colour-ramp values (0 to about 20 after brightness), four floats each.
std::vector<float> RampTexels(size_t texels) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(0.0f, 20.0f);
  std::vector<float> out(texels * 4);
  for (float &v : out) v = value(rng);
  return out;
}

// One 256-texel ramp row per iteration.
void BM_HalfConversionRampRow(benchmark::State &state) {
  const std::vector<float> texels = RampTexels(256);
  uint64_t row[256];
  for (auto _ : state) {
    for (size_t k = 0; k < 256; ++k) row[k] = emb__cvt_float4_to_half4(&texels[k * 4]);
    benchmark::DoNotOptimize(row);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256 * 4);
}
BENCHMARK(BM_HalfConversionRampRow);

// Values over the whole float range: overflow, subnormal and NaN paths mixed.
void BM_HalfConversionMixed(benchmark::State &state) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> bits;
  std::vector<float> values(4096);
  for (float &v : values) {
    const uint32_t b = bits(rng);
    std::memcpy(&v, &b, sizeof v);
  }
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < values.size(); i += 4) sum += emb__cvt_float4_to_half4(&values[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}
BENCHMARK(BM_HalfConversionMixed);

void BM_PackColor(benchmark::State &state) {
  const std::vector<float> texels = RampTexels(1024);
  uint32_t sum = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < 1024; ++k)
      sum +=
          emb__pack_color(texels[k * 4] / 20, texels[k * 4 + 1] / 20, texels[k * 4 + 2] / 20, texels[k * 4 + 3] / 20);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PackColor);

// An effect of n emitters under each of n sub-effects.
void BM_CountDescriptors(benchmark::State &state) {
  BenchRuntime runtime;
  const int n = int(state.range(0));
  emb_effect_descriptor *root = emb_CreateEffectDescriptor(embDescriptorType_effect);
  for (int i = 0; i < n; ++i) {
    emb_effect_descriptor *sub = emb_CreateEffectDescriptor(embDescriptorType_effect);
    for (int j = 0; j < n; ++j) sub->children.push_back(emb_CreateEffectDescriptor(embDescriptorType_emitter));
    root->children.push_back(sub);
  }
  for (auto _ : state) benchmark::DoNotOptimize(emb__count_descriptors(root));
  state.SetItemsProcessed(state.iterations() * (1 + n + n * n));
  emb__free_effect_descriptor(root);
}
BENCHMARK(BM_CountDescriptors)->Arg(4)->Arg(32);

}  // namespace
