// BC4/BC5 block coding (items = blocks) and KTX2 files of particle images:
// building the mip chain and blocks of a 256 x 256 image per block kind,
// with and without Zstandard (items = images), and loading such a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_runtime.h"
#include "images/block_codecs.h"
#include "images/ktx2.h"

using namespace emb_editor;

namespace {

BenchProgramMemory program_memory(size_t(64) << 20);

constexpr int kBlocks = 1024;

// One channel of image-like blocks: ramps, hard edges, flat areas and noise.
std::vector<uint8_t> make_values() {
  std::mt19937 rng(3);
  std::vector<uint8_t> values(kBlocks * 16);
  for (int i = 0; i < kBlocks; ++i) {
    const int base = int(rng() % 200), slope = int(rng() % 12) - 6;
    for (int t = 0; t < 16; ++t) {
      int v = base + slope * (t % 4 + t / 4);
      if (i % 4 == 1 && t % 4 > 1) v = 255 - base;
      if (i % 4 == 2) v = base;
      if (i % 4 == 3) v += int(rng() % 9) - 4;
      values[16 * i + t] = uint8_t(std::clamp(v, 0, 255));
    }
  }
  return values;
}

// A soft round particle sprite: colour ramps, alpha falling off from the centre.
std::vector<uint8_t> make_sprite(uint32_t size) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
      uint8_t *p = &rgba[4 * (size_t(y) * size + x)];
      p[0] = uint8_t(255 * x / size);
      p[1] = uint8_t(255 * y / size);
      p[2] = 200;
      p[3] = uint8_t(255 * std::clamp(1.0f - r, 0.0f, 1.0f));
    }
  return rgba;
}

void BM_Bc4Encode(benchmark::State &state) {
  const std::vector<uint8_t> values = make_values();
  uint8_t out[8];
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      EncodeBc4Block(&values[16 * i], out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Bc4Encode);

void BM_Bc5DecodeLevel(benchmark::State &state) {
  // A 256 x 256 level: 4096 blocks.
  const BlockFormat &bc5 = *FindBlockFormat(ImageFormat_LuminanceAlphaBc5);
  const std::vector<uint8_t> values = make_values();
  std::vector<uint8_t> blocks(4096 * 16);
  for (int i = 0; i < 4096 * 2; ++i) EncodeBc4Block(&values[16 * (i % kBlocks)], &blocks[8 * i]);
  std::vector<uint8_t> out(256 * 256 * 2);
  for (auto _ : state) {
    DecodeBlocks(bc5, blocks.data(), 256, 256, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Bc5DecodeLevel);

// Arguments: image kind, supercompression.
void BM_EncodeKtx2Image256(benchmark::State &state) {
  const std::vector<uint8_t> sprite = make_sprite(256);
  const ImageFormat kind = ImageFormat(state.range(0));
  const bool zstd = state.range(1) != 0;
  ByteArray out = {};
  for (auto _ : state) {
    out.clear();
    if (!EncodeBlockCompressedLevels(sprite.data(), 256, 256, kind, 1, 0, 0, zstd, out)) {
      state.SkipWithError("encoding failed");
      break;
    }
  }
  state.counters["file_bytes"] = double(out.size);
  out.free();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeKtx2Image256)
    ->Args({ImageFormat_LuminanceBc4, 0})
    ->Args({ImageFormat_LuminanceBc4, 1})
    ->Args({ImageFormat_LuminanceAlphaBc5, 0})
    ->Args({ImageFormat_LuminanceAlphaBc5, 1})
    ->Args({ImageFormat_RgbaBc7, 0})
    ->Args({ImageFormat_RgbaBc7, 1})
    ->Unit(benchmark::kMillisecond);

// Loading a supercompressed 256 x 256 BC5 file of 8 layers (decompressing
// every level).
void BM_LoadKtx2Zstd(benchmark::State &state) {
  const std::vector<uint8_t> sprite = make_sprite(256);
  ByteArray file = {};
  EncodeBlockCompressedLevels(sprite.data(), 256, 256, ImageFormat_LuminanceAlphaBc5, 8, 256, 256, true, file);
  for (auto _ : state) {
    Ktx2Image *image = LoadKtx2(file.data, file.size);
    benchmark::DoNotOptimize(image);
    FreeKtx2(image);
  }
  state.SetItemsProcessed(state.iterations());
  file.free();
}
BENCHMARK(BM_LoadKtx2Zstd)->Unit(benchmark::kMicrosecond);

}  // namespace
