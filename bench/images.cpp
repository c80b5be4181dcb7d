// Images and GPU shapes: rebuilding a library's GPU shape table (after every
// load and every change of images or host handles) and finding an image by
// name (each replacement from the editor starts with it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench_runtime.h"
#include "library/images_internal.h"
#include "library/library_internal.h"

namespace {

BenchProgramMemory memory(size_t(256) << 20);

void fill_shape(void *, emb_gpu_shape *shape, uint32_t frame) { shape->host_value = frame; }

// A library of `images` images of `frames` frames each, every image drawn by
// one emitter of its own effect.
emb_effect_library *make_library(uint32_t images, uint32_t frames) {
  emb_effect_library *library = emb_CreateLibrary();
  static int host = 0;
  for (uint32_t i = 0; i < images; ++i) {
    emb_image_data record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Setf("image_%u.png", i);
    record.hash = 0x9E3779B97F4A7C15ull * (i + 1);
    record.frame_count = float(frames);
    record.frame_width = record.frame_height = 64.0f;
    record.host_image = &host;
    library->images.Insert(record.hash, record);

    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    effect->library = library;
    library->roots.push_back(effect);
    emb_effect_descriptor *emitter = emb_CreateEffectDescriptor(embDescriptorType_emitter);
    emitter->library = library;
    emitter->parent = effect;
    effect->children.push_back(emitter);
    emb_spawn_controls *spawn = library->spawn_controls.emplace_zeroed();
    spawn->image_hash = record.hash;
    emitter->core.spawn_controls_index = library->spawn_controls.size - 1;
    library->particle_properties.emplace_zeroed();
    emitter->core.particle_properties_index = library->particle_properties.size - 1;
  }
  library->shape_callback = fill_shape;
  return library;
}

void BM_UpdateLibraryGPUShapes(benchmark::State &state) {
  const uint32_t images = uint32_t(state.range(0)), frames = uint32_t(state.range(1));
  emb_effect_library *library = make_library(images, frames);
  for (auto _ : state) {
    emb_UpdateLibraryGPUShapes(library);
    benchmark::DoNotOptimize(library->gpu_shapes->shapes.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(images) * frames);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_UpdateLibraryGPUShapes)
    ->ArgNames({"images", "frames"})
    ->Args({64, 1})
    ->Args({64, 16})
    ->Args({512, 16})
    ->Unit(benchmark::kMicrosecond);

void BM_FindShapeByName(benchmark::State &state) {
  const uint32_t images = uint32_t(state.range(0));
  emb_effect_library *library = make_library(images, 1);
  char name[64];
  std::snprintf(name, sizeof name, "C:\\art\\IMAGE_%u.PNG", images - 1);  // the last one
  for (auto _ : state) benchmark::DoNotOptimize(emb__find_shape_by_name(library, name));
  emb_FreeLibrary(library);
}
BENCHMARK(BM_FindShapeByName)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace
