// The animation manager's per-frame cycle over n instances of one effect of
// 32 frames, and the copy of that effect's sprite data into a manager.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_runtime.h"
#include "library/library_internal.h"
#include "stage/recording/recording_internal.h"

namespace {

// Scene builds by hand the sprite data a recorder would otherwise supply, and both benchmarks feed
// it to an animation manager under the effect's path hash. The cycle benchmark adds n instances
// and then times advancing their clocks, cycling the manager and reading the sprite total. The
// other one times emptying a manager and adding the data again. In both, the runtime context comes
// first, then the scene, then the manager, and they are torn down in reverse.
constexpr uint32_t kFrames = 32;
constexpr uint32_t kSpritesPerFrame = 200;

// A library with one effect and hand-made sprite data of 32 frames.
struct Scene {
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr;
  // Owned by the scene and freed in its destructor; the managers are only handed its address.
  emb_sprite_data data;

  Scene() {
    std::memset(static_cast<void *>(&data), 0, sizeof data);
    library = emb_CreateLibrary();
    effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    effect->name.Set("Effect");
    effect->library = library;
    // The counter is raised before it is read, so the library's next descriptor gets a different
    // uid.
    effect->uid = uint32_t(++library->next_uid);
    library->roots.push_back(effect);
    // Both calls follow the push into roots, so that the indexes they bring up to date include the
    // new effect.
    emb__reindex_library(library);
    emb__update_library_path_index(library);

    const uint32_t total = kFrames * kSpritesPerFrame;
    emb__init_sprite_data_soa(&data.compressed_sprites, &data.compressed_sprite_streams, total);
    emb_sprite_data_info &info = data.compressed;
    // One entry more than there are frames; the loop below fills 0 to 31 and entry 32 stays
    // zeroed.
    info.frames.resize(kFrames + 1);
    std::memset(info.frames.data, 0, sizeof(emb_frame_meta) * (kFrames + 1));
    for (uint32_t f = 0; f < kFrames; ++f) {
      emb_frame_meta &meta = info.frames.data[f];
      // The four layers share one offset, but only layer 0 has a sprite count, so a frame's 200
      // sprites are all drawn from it.
      for (uint32_t layer = 0; layer < 4; ++layer) meta.index_offset[layer] = f * kSpritesPerFrame;
      meta.sprite_count[0] = kSpritesPerFrame;
      meta.total_sprites = kSpritesPerFrame;
      meta.first_sprite = f * kSpritesPerFrame;
    }
    for (uint32_t i = 0; i < total; ++i) {
      std::memset(&data.compressed_sprite_streams.sprites[i], 0, sizeof(emb_sprite_instance));
      // Links a sprite to the same position one frame earlier: sprite 450, in frame 2, links to
      // 250. Frame 0 has no predecessor and gets 0xFFFFFFFF.
      data.compressed_sprite_streams.sprites[i].link = i >= kSpritesPerFrame ? i - kSpritesPerFrame : 0xFFFFFFFFu;
      data.compressed_sprite_streams.uids[i] = {i % kSpritesPerFrame, i / kSpritesPerFrame, 0};
      data.compressed_sprite_streams.blend[i] = 1.0f;
    }
    data.compressed_sprites.count = total;
    info.total_sprites = total;
    info.frame_count = kFrames;
    // 32 frames at 60 per second give about 533.3 ms.
    info.animation_length_in_time = kFrames * 1000.0f / 60.0f;
    data.recorded.frame_count = kFrames;
  }
  ~Scene() {
    emb__free_sprite_data(&data);
    emb_FreeLibrary(library);
  }
};

void BM_CycleAnimationManager(benchmark::State &state) {
  // Declared before the scene so that it is destroyed after it: the scene's destructor still frees
  // library memory.
  BenchRuntime runtime(size_t(64) << 20);
  Scene scene;
  const uint32_t n = uint32_t(state.range(0));
  emb_animation_manager *manager = emb_CreateAnimationManager(n, kFrames * kSpritesPerFrame);
  emb_AddSpriteDataToAnimationManager(manager, scene.effect, nullptr, nullptr, &scene.data);
  for (uint32_t i = 0; i < n; ++i) {
    // Start frames are staggered, so instance 33 begins at frame 1 and the instances don't all
    // show the same frame.
    const uint32_t slot = emb_AddAnimationInstance(manager, scene.effect->path_hash, i % kFrames);
    const float position[3] = {float(i), 0.0f, 0.0f};
    emb_SetAnimationInstancePosition(manager, slot, position);
  }
  for (auto _ : state) {
    // Moves every instance on by one frame at 60 per second. Indexing by i relies on the n
    // instances occupying slots 0 to n - 1.
    for (uint32_t i = 0; i < n; ++i) emb_GetAnimationInstance(manager, i)->time += 1000.0f / 60.0f;
    emb_CycleAnimationManager(manager);
    benchmark::DoNotOptimize(emb_GetTotalSprites(manager));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  emb_FreeAnimationManager(manager);
}
BENCHMARK(BM_CycleAnimationManager)->Arg(100)->Arg(1000)->Arg(10000);

void BM_AddSpriteDataToAnimationManager(benchmark::State &state) {
  BenchRuntime runtime(size_t(64) << 20);
  Scene scene;
  emb_animation_manager *manager = emb_CreateAnimationManager(16, kFrames * kSpritesPerFrame);
  for (auto _ : state) {
    // Part of the timed work; it makes every iteration add the effect to an emptied manager
    // instead of one that already holds it.
    emb_ResetAnimationManager(manager);
    benchmark::DoNotOptimize(emb_AddSpriteDataToAnimationManager(manager, scene.effect, nullptr, nullptr, &scene.data));
  }
  // Items are sprites, 6400 per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kSpritesPerFrame);
  emb_FreeAnimationManager(manager);
}
BENCHMARK(BM_AddSpriteDataToAnimationManager);

}  // namespace
