// The age job and the capture kernel over one large particle bank: ageing
// with removal from the front of the ring, the compaction walk of
// single-shot emitters and ordered effects (with a share of dead particles),
// and the capture of world positions of a relative emitter. Figures are per
// particle.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_runtime.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/tick_internal.h"

namespace {

struct Fixture {
  // Declared first, so the runtime is constructed before the constructor body asks for a library
  // or a stage, and destroyed after the destructor body has freed them.
  BenchRuntime runtime{size_t(512) << 20};
  emb_effect_library *library = nullptr;
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_soa_buffer *bank = nullptr;
  emb_particle_bank_streams *streams = nullptr;
  uint32_t index = 0;

  // Builds a library of one effect with one emitter, starts the effect in a stage, then fills the
  // emitter's bank by hand instead of letting it spawn. The particle count must be at least 1, see
  // Age.
  explicit Fixture(uint32_t particles) {
    library = emb_CreateLibrary();
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    effect->name.Set("Effect");
    effect->library = library;
    effect->property_flags |= embPropertyFlag_enabled;
    effect->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
    effect->core.transform_graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_transform);
    emb__init_effect_graphs(effect, true);
    emb__init_transform_graphs(effect, true);
    library->roots.push_back(effect);
    emb_effect_descriptor *e = emb_CreateEffectDescriptor(embDescriptorType_emitter);
    e->name.Set("Emitter");
    e->library = library;
    e->property_flags |= embPropertyFlag_enabled;
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    e->core.transform_graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_transform);
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    emb__init_emitter_graphs(e, true);
    emb__init_transform_graphs(e, true);
    effect->children.push_back(e);
    e->parent = effect;
    // Indexing comes after the emitter is linked under its effect, so that it covers both
    // descriptors.
    emb__reindex_library(library);
    emb__update_library_path_index(library);

    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    stage = emb_CreateStage(&info);
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    // The low 16 bits of the handle are the effect's slot: a handle of 0x00030005 gives slot 5.
    const uint32_t slot = handle & 0xFFFF;
    index = stage->effects[slot].emitter_lists[stage->effect_list][0];
    emitter = &stage->emitters[index];
    bank = &stage->particle_banks.banks[emitter->bank];
    streams = emb__particle_bank_streams(stage, emitter->bank);
    // Growing may move the arrays, so stream pointers are fetched again after this line and not
    // kept from before it.
    emb__grow_soa_buffer(bank, particles, false, true);
    // The ring starts at slot 2, not 0, so code that ignores the start reads the wrong particles.
    // If the capacity equals the particle count, the last two particles wrap round to slots 0 and
    // 1.
    bank->start = 2;
    bank->count = particles;
    // The reciprocal of the inverse life of 1.0e-9 written below. At 16.67 ms a tick it would take
    // about 60 million ticks to use up such a life, so particles do not expire during a run.
    emitter->max_particle_life = 1.0e9f;
    emitter->state_flags = 0;
    stage->tick_ms = 1000.0 / 60.0;
    // Runs over the capacity and not the count, so a slot is valid wherever the ring's start and
    // wrap fall.
    for (uint32_t s = 0; s < bank->capacity; ++s) {
      static_cast<float *>(streams->stream[embParticleStream_inverse_life])[s] = 1.0e-9f;
      static_cast<uint32_t *>(streams->stream[embParticleStream_uid])[s] = s;
    }
  }
  ~Fixture() {
    // The bank is emptied before the stage goes, so the teardown finds no hand-made particles. The
    // stage is freed before the library because its emitters point into the library.
    bank->count = bank->start = 0;
    emb_FreeStage(stage);
    emb_FreeLibrary(library);
  }
  float *F(uint32_t s) { return static_cast<float *>(streams->stream[s]); }
  uint32_t *U(uint32_t s) { return static_cast<uint32_t *>(streams->stream[s]); }

  void Age() {
    emb_age_job job = {};
    // The last index is inclusive, so the bank must hold at least one particle when this runs.
    job.last = bank->count - 1;
    job.emitter = index;
    job.stage = stage;
    job.spawn_controls = emitter->library->spawn_controls.data + emitter->spawn_controls;
    emb__control_particle_age(nullptr, &job);
  }
};

// Ageing of a bank whose particles all live on: the lane loop and the trim
// count, which stops at the first particle.
void BM_AgeTrimmed(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  // Taken before the loop, since the job works on the bank's count.
  const uint32_t n = f.bank->count;
  for (auto _ : state) {
    f.Age();
    benchmark::DoNotOptimize(f.bank->count);
  }
  // A rate divides the particle total by the elapsed time, and the inversion turns that into
  // seconds per particle: 4096 particles in 8.192 microseconds give 2e-9, shown as 2n.
  state.counters["ns_per_particle"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AgeTrimmed)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The compaction walk of a single-shot emitter; range(1) in 1000 particles
// are removed each run (the bank is refilled outside the timing).
void BM_AgeCompacted(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  // Without this flag the job would take the same trimming route as BM_AgeTrimmed.
  f.emitter->state_flags = embSimulationFlag_single;
  const uint32_t n = f.bank->count;
  const uint32_t dead_per_mille = uint32_t(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    // The walk changes the start, the count and the order of the survivors, so all three fields it
    // depends on, flags included, are written again before each run.
    f.bank->start = 2;
    f.bank->count = n;
    uint32_t *flags = f.U(embParticleStream_flags);
    // Spreads the removals over the ring by a multiplicative hash that wraps at 32 bits. With 100
    // per mille, i = 0 hashes to 0 and is removed, while i = 1 gives 761 and i = 2 gives 226, so
    // both stay. With 0 per mille the unsigned comparison never holds. The modulo on the slot
    // follows the ring past its end.
    for (uint32_t i = 0; i < n; ++i)
      flags[(2 + i) % f.bank->capacity] = (i * 2654435761u) % 1000u < dead_per_mille ? embParticleFlag_remove : 0u;
    state.ResumeTiming();
    f.Age();
    benchmark::DoNotOptimize(f.bank->count);
  }
  state.counters["ns_per_particle"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AgeCompacted)->Args({1 << 16, 0})->Args({1 << 16, 100})->Unit(benchmark::kMicrosecond);

// World positions of a relative spawn-location source before its motion.
void BM_CaptureRelative(benchmark::State &state) {
  Fixture f(uint32_t(state.range(0)));
  emb_emitter_instance *emitter = f.emitter;
  emitter->property_flags |= embPropertyFlag_spawn_location_source | embPropertyFlag_relative_position;
  emitter->capture_bank = emb__get_free_capture_bank(f.stage, emitter->key);
  // Given the particle bank's capacity, so that each slot of the particle ring has a matching slot
  // in the capture bank.
  emb__grow_soa_buffer(&f.stage->capture_banks.banks[emitter->capture_bank], f.bank->capacity, false, true);
  // A unit quaternion (0.8536 + 0.1464 = 1) other than the identity, so the rotation neither
  // scales the positions nor leaves them unchanged.
  const float rotation[4] = {0.9238795f, 0.0f, 0.3826834f, 0.0f};
  std::memcpy(emitter->previous_rotation, rotation, sizeof rotation);
  emb_control_job job = {};
  job.stage = f.stage;
  job.emitter = f.index;
  job.first = 0;
  // One past the last particle, unlike the inclusive last index of the age job.
  job.end = f.bank->count;
  job.overall_scale = 1.5f;
  job.spawn_controls = emitter->library->spawn_controls.data + emitter->spawn_controls;
  emb_control_context ctx;
  // Fills the context from the job, so the job's fields must be set before this call. It runs
  // once, outside the timing.
  emb__complete_control_job(&job, &ctx);
  const uint32_t n = f.bank->count;
  for (auto _ : state) {
    emb__control_particle_capture_spawn_locations(&ctx);
    // The kernel's results are only in memory; this makes the compiler treat them as read, so the
    // writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_particle"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureRelative)->Arg(1 << 16)->Unit(benchmark::kMicrosecond);

}  // namespace
