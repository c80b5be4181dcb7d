// Image upload throughput through the immediate path (orzo_CopyDataToImage:
// a staging buffer, an immediate command buffer with the transitions and the
// buffer-to-image copy, submit and wait) against a plain memcpy of the same
// bytes, in bytes per second. Square RGBA8 images of 64, 256 and 1024 texels
// a side, one mip level; a further run includes the mip chain by blits. Wall
// time: the upload waits for the GPU.
//
// The device runs on the machine's Vulkan driver (lavapipe in CI) without the
// validation layer. The benchmark is skipped when no device can be made.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "orzo.h"

namespace {

orzo_device *bench_device() {
  static orzo_device *device = [] {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return (orzo_device *)nullptr;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 64ull << 20);
    orzo_device *made = orzo_EndDeviceBuilder(builder);
    if (made) std::atexit([] { orzo_DestroyDevice(bench_device()); });
    return made;
  }();
  return device;
}

std::vector<uint8_t> pixels_of(uint32_t side) {
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 + 7);
  return pixels;
}

void upload(benchmark::State &state, bool mips) {
  orzo_device *device = bench_device();
  if (!device) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const uint32_t side = uint32_t(state.range(0));
  std::vector<uint8_t> pixels = pixels_of(side);
  orzo_image_info info = orzo_CreateImageInfo(side, side);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST | ORZO_IMAGE_TRANSFER_SRC |
               (mips ? uint32_t(ORZO_IMAGE_FULL_MIP_CHAIN) : 0u);
  orzo_handle handle = orzo_CreateImage(device, &info);
  orzo_image *image = orzo_GetImage(handle);
  if (!image) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    if (!orzo_CopyDataToImage(device, pixels.data(), pixels.size(), image, side, side)) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
  orzo_FreeImageNow(handle);
}

void BM_ImageUpload(benchmark::State &state) { upload(state, false); }
void BM_ImageUploadWithMips(benchmark::State &state) { upload(state, true); }

void BM_Memcpy(benchmark::State &state) {
  const uint32_t side = uint32_t(state.range(0));
  std::vector<uint8_t> pixels = pixels_of(side), target(pixels.size());
  for (auto _ : state) {
    std::memcpy(target.data(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

BENCHMARK(BM_ImageUpload)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ImageUploadWithMips)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
