// Ribbon control: the control job (shading and image frames) and the age job
// of one bucket over n live ribbons, and a walk over the stage's batches.
#include <benchmark/benchmark.h>

#include "emberloom/ribbons.h"
#include "library/library_internal.h"
#include "stage/ribbons/ribbons_internal.h"

namespace {

// One runtime memory context for the whole program.
struct Memory {
  // One pool of 256 MiB, set up during static initialisation and so ready before the first scene
  // is built.
  Memory() { emb_InitialiseMemory(size_t(256) << 20, nullptr); }
} memory;

// A stage holding one effect with one looping ribbon emitter whose bucket has
// n live ribbons of staggered ages.
struct RibbonScene {
  emb_effect_library *library = nullptr;
  emb_stage *stage = nullptr;
  // Points into the stage's bucket array, so it is valid only while the stage lives and is not
  // freed separately.
  emb_ribbon_bucket *bucket = nullptr;

  explicit RibbonScene(uint32_t n) {
    library = emb_CreateLibrary();
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    effect->name.Set("Effect");
    effect->library = library;
    effect->uid = uint32_t(++library->next_uid);
    effect->property_flags |= embPropertyFlag_enabled;
    library->roots.push_back(effect);
    emb_effect_descriptor *ribbon = emb_CreateEffectDescriptor(embDescriptorType_ribbon_emitter);
    ribbon->name.Set("Ribbon");
    ribbon->library = library;
    ribbon->uid = uint32_t(++library->next_uid);
    ribbon->property_flags |=
        embPropertyFlag_enabled | embPropertyFlag_single | embPropertyFlag_image_reverse_animation;
    effect->children.push_back(ribbon);
    emb__reindex_library(library);
    emb__update_library_path_index(library);

    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    stage = emb_CreateStage(&info);
    emb__add_effect_to_stage(stage, effect);
    // The bucket can be taken only after the effect is on the stage. With one ribbon emitter,
    // index 0 serves for the bucket, for the entry pushed to its updated list and for the emitter
    // instance.
    bucket = &stage->ribbon_buckets.values[0];
    bucket->updated.push_back(0);
    // Grown before the stream pointers below are fetched, because growing can move the streams.
    emb__grow_soa_buffer(&bucket->ribbons, n, false, true);
    emb_ribbon_emitter_instance &emitter = stage->ribbon_emitters[0];
    emitter.transform.image_end_frame = 15.0f;
    emitter.image_frame_rate = 30.0f;
    auto *records = static_cast<emb_ribbon_record *>(bucket->ribbon_streams->stream[embRibbonStream_record]);
    auto *age = static_cast<float *>(bucket->ribbon_streams->stream[embRibbonStream_age]);
    auto *life = static_cast<float *>(bucket->ribbon_streams->stream[embRibbonStream_lifetime]);
    for (uint32_t i = 0; i < n; ++i) {
      // Each ribbon's path points start 16 after the previous one's, with the alive flag combined
      // in: ribbon 3 starts at 48.
      records[i].path_point = embRibbonRecord_alive | (i * 16);
      // Ages run from 0 to 999 and then repeat, so ribbon 1500 gets 500. They start below the
      // lifetime of 1000, so no ribbon begins expired.
      age[i] = float(i % 1000);
      life[i] = 1000.0f;
      emitter.live_ribbons[0].push_back(i);
    }
    bucket->live_ribbons = n;
    stage->tick_ms = 1000.0 / 60.0;
    stage->tick_seconds = stage->tick_ms / 1000.0;
  }
  // The stage goes first, since it was given an effect that the library owns.
  ~RibbonScene() {
    emb_FreeStage(stage);
    emb_FreeLibrary(library);
  }
  // The end-of-tick swap: survivors become the current list.
  void Swap() {
    emb_ribbon_emitter_instance &emitter = stage->ribbon_emitters[0];
    // Clears the list just read, then flips the index. From 0 this empties list 0 and makes list 1
    // current; flipping first would empty the survivors instead.
    emitter.live_ribbons[stage->effect_list & 1].clear();
    stage->effect_list ^= 1;
  }
};

void BM_ControlRibbons(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  RibbonScene scene(n);
  emb_ribbon_job job = {scene.stage, scene.bucket, 0};
  for (auto _ : state) {
    emb__control_ribbons(nullptr, &job);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_ControlRibbons)->Arg(100)->Arg(1000)->Arg(10000);

void BM_AgeRibbons(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  RibbonScene scene(n);
  for (auto _ : state) {
    emb_ribbon_job job = {scene.stage, scene.bucket, 0};
    // The slot range is reset to empty before each run, highest at 0 and lowest at EMB_NO_INDEX,
    // so that bounds from the previous iteration do not carry over.
    scene.bucket->highest_slot = 0;
    scene.bucket->lowest_slot = EMB_NO_INDEX;
    emb__control_ribbons_ages(nullptr, &job);
    benchmark::DoNotOptimize(job.count);
    scene.Swap();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_AgeRibbons)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RibbonBatchWalk(benchmark::State &state) {
  RibbonScene scene(1000);
  // The age job does not run here, so the range is set by hand: 1000 ribbons fill slots 0 to 999,
  // both ends included.
  scene.bucket->lowest_slot = 0;
  scene.bucket->highest_slot = 999;
  for (auto _ : state) {
    // The inner loop uses the iterator up, so every pass needs a new one.
    emb_ribbon_iterator it;
    emb_CreateRibbonIterator(&it, nullptr);
    while (emb_NextRibbonBatch(scene.stage, &it)) benchmark::DoNotOptimize(it.index_count);
  }
}
BENCHMARK(BM_RibbonBatchWalk);

}  // namespace
