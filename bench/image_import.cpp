// Image import as the editor runs it: a 2048 x 2048 RGBA PNG decoded,
// reduced and encoded to BC7 KTX2 with its mip chain on the image worker
// (milliseconds per import, MB/s of PNG input and of decoded texels), and the
// time from queuing the import to the image's texture existing in the
// library (the worker's encode, the collection of the finished job, the
// entry, the library record and the texture upload of the blocks).
//
// The texture run uses the machine's Vulkan driver (lavapipe in CI) without
// the validation layer and is skipped when no device can be made. Wall time:
// the work happens on the worker thread and the GPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "emberloom.h"
#include "images/image_import.h"
#include "images/image_textures.h"
#include "library/images_internal.h"
#include "orzo.h"

namespace {

using namespace emb_editor;

constexpr uint32_t kSide = 2048;

void EnsureRuntime() {
  static bool ready = emb_InitialiseMemory(size_t(256) << 20, nullptr) != nullptr;
  (void)ready;
}

orzo_device *BenchDevice() {
  static orzo_device *device = [] {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return (orzo_device *)nullptr;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 256ull << 20);
    orzo_device *made = orzo_EndDeviceBuilder(builder);
    if (made) std::atexit([] { orzo_DestroyDevice(BenchDevice()); });
    return made;
  }();
  return device;
}

// A particle-like picture: a soft disc with colour noise, so the PNG is of a
// realistic size and the encoder sees varied blocks.
const ByteArray &SourcePng() {
  static ByteArray png = [] {
    EnsureRuntime();
    ImageBitmap b{};
    b.width = b.height = kSide;
    b.channels = b.bytes_per_pixel = 4;
    b.stride = kSide * 4;
    b.size = uint64_t(kSide) * kSide * 4;
    b.format = VkFormat_R8G8B8A8_UNORM;
    b.pixels = static_cast<uint8_t *>(std::malloc(b.size));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const float dx = (float(x) - kSide / 2) / (kSide / 2), dy = (float(y) - kSide / 2) / (kSide / 2);
        const float d = 1.0f - (dx * dx + dy * dy);
        uint8_t *t = b.pixels + (uint64_t(y) * kSide + x) * 4;
        t[0] = uint8_t(200 + (seed >> 28));
        t[1] = uint8_t(120 + ((seed >> 20) & 15));
        t[2] = uint8_t(40 + ((seed >> 12) & 15));
        t[3] = d > 0 ? uint8_t(d * 255) : 0;
      }
    ByteArray out = {};
    EncodeImage(b, ImageFormat_Rgba, 1, 0, 0, false, out);
    FreeImageBitmap(b);
    return out;
  }();
  return png;
}

ImageJob *MakeImportJob() {
  const ByteArray &png = SourcePng();
  ImageJob *job = InitImageJob(kImageJobImport);
  job->target_format = ImageFormat_RgbaBc7;
  job->supercompress = 1;
  job->name = "flare.ktx2";
  job->stored_frame_width = job->stored_frame_height = float(kSide);
  DecodeImage(png.data, png.size, ImageFormat_Rgba, 0, 0, job->input_bitmap);
  return job;
}

ImageJob *WaitForJob(ImageWorker &worker) {
  worker.WaitUntilIdle();
  return worker.PopFinishedImageJob();
}

void BM_ImportPngToBc7OnWorker(benchmark::State &state) {
  EnsureRuntime();
  const uint64_t png_bytes = SourcePng().size;
  ImageWorker worker;
  for (auto _ : state) {
    // The dialog's decode of the file is part of an import.
    ImageJob *job = MakeImportJob();
    worker.QueueImageJob(job);
    ImageJob *done = WaitForJob(worker);
    if (!done || !done->done) state.SkipWithError("the import failed");
    benchmark::DoNotOptimize(done ? done->result_hash : 0);
    FreeImageJob(done);
  }
  worker.Stop();
  state.counters["png_MB_per_s"] =
      benchmark::Counter(double(png_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["texels_MB_per_s"] =
      benchmark::Counter(double(kSide) * kSide * 4 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportPngToBc7OnWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The image library's host over the benchmark's device: textures are made
// and released at once.
struct DeviceHost {
  orzo_device *device = nullptr;
  static constexpr ImageLibraryHostOps kOps = {
      .create_textures =
          [](void *c, ImageCollection &collection) {
            CreateParticleImageTexture(static_cast<DeviceHost *>(c)->device, collection, 0);
          },
      .release_gpu_image = [](void *, orzo_handle image) { orzo_FreeImageNow(image); },
  };
  ImageLibraryHost seam{&kOps, this};
};

void BM_ImportUntilTextureVisible(benchmark::State &state) {
  EnsureRuntime();
  orzo_device *device = BenchDevice();
  if (!device) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    emb_effect_library *library = emb_CreateLibrary();
    DeviceHost host;
    host.device = device;
    ImageLibrary images;
    images.library = library;
    images.host = &host.seam;
    AddDefaultImageEntry(images, AddDefaultImageToCollection(images.collection));
    ImageWorker worker;
    ImageImportState import;
    ImageImportContext context{&images, &worker, &import, nullptr, true};
    ImageJob *job = MakeImportJob();
    state.ResumeTiming();

    worker.QueueImageJob(job);
    worker.WaitUntilIdle();
    CollectImageJobs(context, nullptr, false);  // entry, record, texture

    state.PauseTiming();
    const ImageEntry *entry = images.Count() == 2 ? &images.entries.values.data[1] : nullptr;
    if (!entry || !orzo_GetImage(entry->collection_image->gpu_image)) state.SkipWithError("no texture");
    worker.Stop();
    for (CollectionImage *image : images.collection.images) orzo_FreeImageNow(image->gpu_image);
    FreeImageLibraryAtExit(images);
    emb_FreeLibrary(library);
    orzo_UpdateDevice(device);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportUntilTextureVisible)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
