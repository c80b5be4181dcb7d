// BC7 codec throughput in blocks per second (items = blocks): encoding of
// opaque and of alpha content under each encoder setting, and decoding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "images/bc7.h"

using namespace emb_editor;

namespace {

// Times the BC7 encoder and decoder one 4x4 RGBA block at a time, cycling through 256 generated
// blocks. Texels are generated before the timed loop, and for decoding they are also encoded
// there, so only the codec call is measured. Fixed seeds give every encoder setting the same
// input, which makes their rates comparable.
constexpr int kBlocks = 256;

// Image-like content: smooth gradients, two-colour edges and some noise, with
// alpha 255 (opaque) or a soft alpha ramp.
std::vector<uint8_t> make_blocks(bool alpha) {
  std::mt19937 rng(alpha ? 2 : 1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<uint8_t> texels(kBlocks * 64);
  for (int i = 0; i < kBlocks; ++i) {
    // A block is 16 texels of 4 bytes, stored contiguously, so block i starts at byte 64 * i.
    uint8_t *b = texels.data() + 64 * i;
    float base[4], dx[4], dy[4], other[4];
    for (int c = 0; c < 4; ++c) {
      base[c] = 30.0f + 190.0f * u(rng);
      dx[c] = (u(rng) - 0.5f) * 20.0f;
      dy[c] = (u(rng) - 0.5f) * 20.0f;
      other[c] = 255.0f * u(rng);
    }
    // Kinds take turns: 0 is a plain gradient, 1 has an edge, 2 has noise, and 3 differs from 0
    // only in its alpha ramp.
    const int kind = i % 4;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) {
          float v = base[c] + dx[c] * x + dy[c] * y;
          // Cuts the block along a diagonal: the 6 texels with x + y above 3 take the second
          // colour.
          if (kind == 1 && x + y > 3) v = other[c];
          if (kind == 2) v += (u(rng) - 0.5f) * 30.0f;
          // Replaces whatever was computed for channel 3. The ramp runs from 36 to 255, or from 0
          // to 219 for kind 3, since x + y goes from 0 to 6.
          if (c == 3) v = alpha ? 255.0f * float(x + y + (kind == 3 ? 0 : 1)) / 7.0f : 255.0f;
          // Clamping must precede the cast: a base near 220 plus slopes of nearly 10 over three
          // steps each way can reach about 280.
          b[4 * (4 * y + x) + c] = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v))));
        }
  }
  return texels;
}

// The values are passed as the benchmark's first argument and cast back in BM_Bc7Encode.
enum Setting { Default, NoPartitionFilter, NoRefit, NoPartitions, Perceptual };

// Each setting changes one field of a copy of the shared parameters, so its difference from
// Default shows the effect of that field alone.
Bc7EncoderParams params_for(Setting setting) {
  Bc7EncoderParams params = Bc7SharedEncoderParams();
  switch (setting) {
    case NoPartitionFilter: params.partition_filter = false; break;
    case NoRefit: params.least_squares_refit = false; break;
    case NoPartitions: params.max_partitions = 1; break;
    case Perceptual: params.perceptual = true; break;
    default: break;
  }
  return params;
}

void BM_Bc7Encode(benchmark::State &state) {
  const std::vector<uint8_t> texels = make_blocks(state.range(1) != 0);
  const Bc7EncoderParams params = params_for(Setting(state.range(0)));
  uint8_t out[16];
  int i = 0;
  for (auto _ : state) {
    Bc7EncodeBlock(out, texels.data() + 64 * i, params);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kBlocks;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Bc7Encode)
    ->ArgNames({"setting", "alpha"})
    ->ArgsProduct({{Default, NoPartitionFilter, NoRefit, NoPartitions, Perceptual}, {0, 1}});

void BM_Bc7Decode(benchmark::State &state) {
  const std::vector<uint8_t> texels = make_blocks(state.range(0) != 0);
  // An encoded block takes 16 bytes, a quarter of its 64 bytes of texels.
  std::vector<uint8_t> blocks(kBlocks * 16);
  for (int i = 0; i < kBlocks; ++i)
    Bc7EncodeBlock(blocks.data() + 16 * i, texels.data() + 64 * i, Bc7SharedEncoderParams());
  uint8_t out[64];
  int i = 0;
  for (auto _ : state) {
    Bc7DecodeBlock(blocks.data() + 16 * i, out);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kBlocks;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Bc7Decode)->ArgName("alpha")->Arg(0)->Arg(1);

}  // namespace
