// The cost of the checks on buffer calls, on a lavapipe device: every public
// buffer call first makes sure the buffer lies in a live device's memory (and
// the create and free calls go through the caller's buffer records).
//
// BufferData: orzo_BufferData against the plain field reads it does after the
// check (the pool's mapped address plus the offset), on one buffer.
// CreateFree: orzo_CreateBuffer plus orzo_FreeBufferNow of a 1 KiB host
// buffer, with 256 others alive in the same pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu_memory/gpu_memory_internal.h"
#include "orzo.h"

namespace {

orzo_device *shared_device() {
  static orzo_device *device = [] {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    return builder ? orzo_EndDeviceBuilder(builder) : nullptr;
  }();
  return device;
}

orzo_buffer_info host_info() {
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
  return info;
}

void BufferDataChecked(benchmark::State &state) {
  orzo_device *device = shared_device();
  if (!device) return state.SkipWithError("no Vulkan device");
  orzo_buffer_info info = host_info();
  orzo_buffer *buffer = orzo_CreateBuffer(device, 1024, &info);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(orzo_BufferData(buffer));
  }
  orzo_FreeBufferNow(buffer);
}
BENCHMARK(BufferDataChecked);

void BufferDataFieldsOnly(benchmark::State &state) {
  orzo_device *device = shared_device();
  if (!device) return state.SkipWithError("no Vulkan device");
  orzo_buffer_info info = host_info();
  orzo_buffer *buffer = orzo_CreateBuffer(device, 1024, &info);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer);
    void *data = buffer->pool && buffer->pool->mapped ? (char *)buffer->pool->mapped + buffer->offset : nullptr;
    benchmark::DoNotOptimize(data);
  }
  orzo_FreeBufferNow(buffer);
}
BENCHMARK(BufferDataFieldsOnly);

void CreateFree(benchmark::State &state) {
  orzo_device *device = shared_device();
  if (!device) return state.SkipWithError("no Vulkan device");
  orzo_buffer_info info = host_info();
  std::vector<orzo_buffer *> others;
  for (int i = 0; i < 256; ++i) others.push_back(orzo_CreateBuffer(device, 1024, &info));
  for (auto _ : state) {
    orzo_buffer *buffer = orzo_CreateBuffer(device, 1024, &info);
    benchmark::DoNotOptimize(buffer);
    orzo_FreeBufferNow(buffer);
  }
  for (orzo_buffer *b : others) orzo_FreeBufferNow(b);
}
BENCHMARK(CreateFree);

}  // namespace
