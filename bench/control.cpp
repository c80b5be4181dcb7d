// The particle tick at scale: one emitter holding a million particles, and a
// mix of a hundred effects of ten emitters each (several shapes, relative and
// world-space emitters). Figures are nanoseconds per particle per tick for
// the whole tick and for its phases (spawn, control, age), for the position
// update variants and the sprite instance output on their own, and the
// runtime allocations per tick once the stage has warmed up.
//
// Allocations are counted by the runtime allocator's block-split callback
// (every allocation that cuts a free block calls it; in local mode the
// callback does nothing else) and by the change of its used-block count over
// the timed ticks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench_runtime.h"
#include "bench_stage.h"
#include "context/jobs.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/output/sprite_output_internal.h"
#include "stage/tick_internal.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kTick = 1000.0 / 60.0;

// An effect of `emitters` emitters spawning `per_second` particles of
// `life_ms`; the shapes cycle through point, area, line, ellipse, cylinder
// and disc when `mixed`, and every other emitter is relative.
emb_effect_descriptor *build(emb_effect_library *library, const char *name, uint32_t emitters, float per_second,
                             float life_ms, bool mixed) {
  static const uint32_t kinds[] = {embEmissionType_point,   embEmissionType_area,     embEmissionType_line,
                                   embEmissionType_ellipse, embEmissionType_cylinder, embEmissionType_disc};
  emb_effect_descriptor *effect = attach_effect(library, name);
  for (uint32_t i = 0; i < emitters; ++i) {
    emb_effect_descriptor *e = attach_emitter(library, effect, i);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_amount), per_second);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_life), life_ms);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_variation_life), 0.0f);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_velocity), 2.0f);
    if (mixed) {
      library->spawn_controls[e->core.spawn_controls_index].emission_type = kinds[i % 6];
      library->spawn_controls[e->core.spawn_controls_index].layer = int32_t(i % 4);
      if (i % 2) e->property_flags |= embPropertyFlag_relative_position;
    }
  }
  finish_library(library);
  return effect;
}

// ---------------------------------------------------------------------------
// Phase timing and allocation counting

struct PhaseClock {
  clock_type::time_point last;
  uint32_t phase = embTickPhase_end;
  double ns[embTickPhase_end + 1] = {};

  static void Observe(emb_stage *, uint32_t phase, void *user) {
    auto *self = static_cast<PhaseClock *>(user);
    const clock_type::time_point now = clock_type::now();
    if (self->phase < embTickPhase_end)
      self->ns[self->phase] += std::chrono::duration<double, std::nano>(now - self->last).count();
    self->phase = phase;
    self->last = now;
  }
};

std::atomic<uint64_t> splits{0};
void counting_split(void *, emb_block_header *, emb_block_header *, uint64_t) { splits.fetch_add(1); }

struct AllocationCount {
  emb_allocator *allocator = emb__current_allocator();
  emb_split_callback saved = nullptr;
  uint32_t used_before = 0;
  void Start() {
    saved = allocator->split_callback;
    allocator->split_callback = counting_split;
    splits = 0;
    used_before = allocator->used_blocks;
  }
  void Stop(benchmark::State &state, double ticks) {
    allocator->split_callback = saved;
    state.counters["allocs/tick"] = double(splits.load()) / ticks;
    state.counters["net_blocks/tick"] = (double(allocator->used_blocks) - double(used_before)) / ticks;
  }
};

// A stage with effects added and run until its particle count settles.
struct Scene {
  BenchRuntime runtime{size_t(1536) << 20};
  emb_effect_library *library = nullptr;
  emb_stage *stage = nullptr;

  // threads 0: every hardware thread.
  Scene(bool million, int threads) {
    if (threads == 0) threads = int(std::thread::hardware_concurrency());
    emb_BeginEmberloom(threads > 0 ? threads : 1, 0, nullptr);
    library = emb_CreateLibrary();
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = million ? (1u << 20) : 65536;
    info.max_effects = 200;
    stage = emb_CreateStage(&info);
    emb_SetStageSeed(stage, 11);
    if (million) {
      // About a million live particles.
      emb__add_effect_to_stage(stage, build(library, "Million", 1, 2.0e6f, 1000.0f, false));
    } else {
      for (uint32_t i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Mix %u", i);
        emb__add_effect_to_stage(stage, build(library, name, 10, 100.0f + 20.0f * float(i % 10), 1000.0f, true));
      }
    }
    for (uint32_t t = 0; t < (million ? 75u : 80u); ++t) emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  }
  ~Scene() {
    emb_FreeStage(stage);
    emb_FreeLibrary(library);
  }
  uint64_t Particles() const {
    uint64_t n = 0;
    for (const emb_soa_buffer &bank : stage->particle_banks.banks) n += bank.count;
    return n;
  }
};

// Whole ticks with the phases timed from the tick's own phase reports.
void BM_Tick(benchmark::State &state) {
  Scene scene(state.range(0) != 0, int(state.range(1)));
  PhaseClock phases;
  scene.stage->tick_jobs.observe = &PhaseClock::Observe;
  scene.stage->tick_jobs.observe_user = &phases;
  AllocationCount allocations;
  allocations.Start();
  uint64_t particles = 0;
  double tick_ns = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    emb_UpdateStage(scene.stage, kTick);
    emb_CompleteStageUpdate(scene.stage);
    tick_ns += std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
    particles += scene.Particles();
  }
  const double ticks = double(state.iterations());
  allocations.Stop(state, ticks);
  const double per = particles ? 1.0 / double(particles) : 0.0;
  state.counters["particles"] = double(particles) / ticks;
  state.counters["ns/particle tick"] = tick_ns * per;
  state.counters["ns/particle spawn"] = phases.ns[embTickPhase_spawn] * per;
  state.counters["ns/particle control"] = phases.ns[embTickPhase_control] * per;
  state.counters["ns/particle age"] = phases.ns[embTickPhase_age] * per;
}
BENCHMARK(BM_Tick)
    ->ArgNames({"million", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The kernels of one control job on their own, over the million-particle
// bank in jobs of the stage's size, on the calling thread: the position
// update variants without and with per-particle forces (general and
// path-sampled share their loop), and the sprite instance output.
void BM_Kernel(benchmark::State &state) {
  const uint32_t kernel = uint32_t(state.range(0));
  Scene scene(true, 1);
  emb_stage *stage = scene.stage;
  const uint32_t current = stage->effect_list;
  const uint32_t slot = stage->effect_lists[current].data[0].slot;
  const uint32_t index = stage->effects[slot].emitter_lists[current].data[0];

  // The tick's jobs of the emitter, made once and run here by hand.
  emb_job_function saved = stage->tick_jobs.control;
  stage->tick_jobs.control = [](emb_work_queue *, void *) {};
  stage->flags &= ~uint32_t(embStageFlag_no_output);
  emb__simulate_emitter_control(stage, index, false);
  emb__complete_work_queue(&stage->queue);
  stage->tick_jobs.control = saved;
  const uint32_t jobs = stage->control_jobs.size;
  uint64_t particles = 0;
  for (uint32_t j = 0; j < jobs; ++j) particles += stage->control_jobs[j].end - stage->control_jobs[j].first;

  AllocationCount allocations;
  allocations.Start();
  const unsigned int mxcsr = _mm_getcsr();
  _mm_setcsr(mxcsr | 0x8040);
  double ns = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    for (uint32_t j = 0; j < jobs; ++j) {
      emb_control_context ctx;
      if (!emb__complete_control_job(&stage->control_jobs[j], &ctx)) continue;
      if (kernel == 2) {
        emb__control_particle_instances(&ctx);
        continue;
      }
      alignas(16) emb_motion_setup setup;
      std::memset(static_cast<void *>(&setup), 0, sizeof setup);
      emb__setup_velocity_motion(&ctx, &setup);
      emb__setup_motion_scales(&ctx, &setup);
      emb__setup_weight_motion(&ctx, &setup);
      emb__update_particles_position(&ctx, &setup,
                                     kernel == 0 ? embPositionUpdate_general : embPositionUpdate_general_forces);
    }
    ns += std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
  }
  _mm_setcsr(mxcsr);
  allocations.Stop(state, double(state.iterations()));
  stage->control_jobs.clear();
  state.counters["particles"] = double(particles);
  state.counters["ns/particle"] = particles ? ns / (double(particles) * double(state.iterations())) : 0.0;
}
BENCHMARK(BM_Kernel)
    ->ArgName("kernel")  // 0 general update, 1 general with forces, 2 sprite instances
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
