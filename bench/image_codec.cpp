// Image files to RGBA8 and back on a 512 x 512 particle sprite (items =
// texels): PNG writing for 4 and 1 channels, PNG reading, the channel scan of
// an image that needs a full pass, the channel reduction, the BC4 and BC7
// block-loss preview, and the sheet of an 8-layer BC5 KTX2 file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_runtime.h"
#include "images/image_codec.h"

using namespace emb_editor;

namespace {

BenchProgramMemory program_memory(size_t(64) << 20);

constexpr uint32_t kSize = 512;

// A soft round sprite: colour ramps, alpha falling off from the centre. With
// `grey` every texel has red = green = blue and alpha 255, so the channel
// scan cannot stop early.
ImageBitmap MakeSprite(bool grey) {
  ImageBitmap b = {};
  b.width = b.height = kSize;
  b.channels = b.bytes_per_pixel = 4;
  b.stride = kSize * 4;
  b.size = uint64_t(kSize) * kSize * 4;
  b.format = VkFormat_R8G8B8A8_UNORM;
  b.pixels = static_cast<uint8_t *>(std::malloc(size_t(b.size)));
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const float dx = (x - kSize / 2.0f) / (kSize / 2.0f), dy = (y - kSize / 2.0f) / (kSize / 2.0f);
      const float falloff = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      uint8_t *p = b.pixels + 4 * (size_t(y) * kSize + x);
      p[0] = uint8_t(x / 2);
      p[1] = grey ? p[0] : uint8_t(y / 2);
      p[2] = grey ? p[0] : uint8_t(255 - x / 2);
      p[3] = grey ? 255 : uint8_t(255 * falloff);
    }
  return b;
}

void SetTexels(benchmark::State &state) { state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize); }

void BM_EncodePng(benchmark::State &state) {
  ImageBitmap sprite = MakeSprite(false);
  ByteArray out = {};
  for (auto _ : state) {
    EncodeImage(sprite, ImageFormat(state.range(0)), 1, 0, 0, false, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["bytes"] = double(out.size);
  SetTexels(state);
  out.free();
  FreeImageBitmap(sprite);
}
BENCHMARK(BM_EncodePng)->Arg(ImageFormat_Rgba)->Arg(ImageFormat_Alpha)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State &state) {
  ImageBitmap sprite = MakeSprite(false);
  ByteArray file = {};
  EncodeImage(sprite, ImageFormat_Rgba, 1, 0, 0, false, file);
  for (auto _ : state) {
    ImageBitmap decoded;
    DecodeImage(file.data, file.size, ImageFormat_Rgba, 0, 0, decoded);
    benchmark::DoNotOptimize(decoded.pixels);
    FreeImageBitmap(decoded);
  }
  SetTexels(state);
  file.free();
  FreeImageBitmap(sprite);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_AnalyseChannels(benchmark::State &state) {
  ImageBitmap sprite = MakeSprite(true);
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseImageChannels(sprite));
  SetTexels(state);
  FreeImageBitmap(sprite);
}
BENCHMARK(BM_AnalyseChannels)->Unit(benchmark::kMicrosecond);

void BM_ReduceChannels(benchmark::State &state) {
  ImageBitmap sprite = MakeSprite(false);
  for (auto _ : state) {
    ReduceChannels(sprite, ImageFormat_Alpha);
    benchmark::ClobberMemory();
  }
  SetTexels(state);
  FreeImageBitmap(sprite);
}
BENCHMARK(BM_ReduceChannels)->Unit(benchmark::kMicrosecond);

void BM_SimulateBlockLoss(benchmark::State &state) {
  ImageBitmap source = MakeSprite(false);
  ImageBitmap work = {};
  CopyBitmap(source, work);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.pixels, source.pixels, size_t(source.size));
    state.ResumeTiming();
    SimulateBlockLoss(work, ImageFormat(state.range(0)));
  }
  SetTexels(state);
  FreeImageBitmap(work);
  FreeImageBitmap(source);
}
BENCHMARK(BM_SimulateBlockLoss)->Arg(ImageFormat_AlphaBc4)->Arg(ImageFormat_RgbaBc7)->Unit(benchmark::kMillisecond);

void BM_Ktx2Sheet(benchmark::State &state) {
  // 8 frames of 128 x 128 (a 4 x 2 grid of the sprite) as BC5 with zstd.
  ImageBitmap sprite = MakeSprite(false);
  ByteArray file = {};
  EncodeImage(sprite, ImageFormat_LuminanceAlphaBc5, 8, 128, 128, true, file);
  for (auto _ : state) {
    uint8_t *pixels = nullptr;
    uint32_t w = 0, h = 0;
    Ktx2ToRgba(file.data, file.size, ImageFormat_LuminanceAlphaBc5, &pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * 128 * 128);
  file.free();
  FreeImageBitmap(sprite);
}
BENCHMARK(BM_Ktx2Sheet)->Unit(benchmark::kMicrosecond);

}  // namespace
