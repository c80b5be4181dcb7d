// GPU emitters: one frame of a stage whose emitters run on the GPU, that is
// one tick (spawn on the CPU, pack into 112-byte spawn records, retirement
// bookings, tick records, draw ranges) followed by the fetch of the GPU
// particle frame and its copy into an upload block, with the jobs run inline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_stage.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/tick_internal.h"

namespace {

struct Memory {
  Memory() {
    emb_SetMessageCallback([](const char *, void *) {}, nullptr);
    emb_InitialiseMemory(size_t(512) << 20, nullptr);
  }
} memory;

// `count` effects of three GPU emitters; one tick, one fetch and one copy
// per iteration, as a renderer does each frame.
void BM_GpuFrame(benchmark::State &state) {
  const uint32_t count = uint32_t(state.range(0));
  const float per_second = float(state.range(1));
  emb_effect_library *library = emb_CreateLibrary();
  // Rings with room for a second and a half of particles: nothing is dropped.
  const uint32_t ring = per_second * 1.5f > 4096.0f ? uint32_t(per_second * 1.5f) : 4096u;
  emb_effect_descriptor *effect = build_point_effect(library, 3, per_second, ring);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.gpu_particle_capacity = count * 3 * emb__gpu_ring_slots(ring);
  emb_stage *stage = emb_CreateStage(&info);
  emb_SetStageSeed(stage, 7);
  for (uint32_t i = 0; i < count; ++i) emb__add_effect_to_stage(stage, effect);
  std::vector<unsigned char> upload;
  uint64_t spawned = 0;
  for (auto _ : state) {
    emb_UpdateStage(stage, 1000.0 / 60.0);
    emb_gpu_particle_frame frame;
    if (emb_GetGPUParticleFrame(stage, &frame)) {
      if (upload.size() < frame.total_bytes) upload.resize(frame.total_bytes);
      emb_CopyGPUParticleFrame(&frame, upload.data(), upload.size());
      spawned += frame.spawn_count;
    }
  }
  state.SetItemsProcessed(int64_t(spawned));
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_GpuFrame)->Args({10, 600})->Args({100, 600})->Args({10, 60000});

}  // namespace
