// Emission shapes: the position steps over one job of new particles, the
// hashed (stateless) shape points, the spread rotation of trajectories and
// building the icosphere tables.
#include <benchmark/benchmark.h>

#include <cstring>

#include "library/library_internal.h"
#include "stage/spawn/emission_internal.h"

namespace {

// Constructed before main, so the runtime's memory is ready before a fixture creates its library
// or a benchmark touches emb__context. There is no destructor: the memory stays until the process
// ends.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
} memory;

// Both the number of slots reserved and the work count of a step, so the two always agree.
constexpr uint32_t kParticles = 4096;

// One emitter on a stage with room for kParticles new particles.
struct Fixture {
  emb_effect_library *library = nullptr;
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_spawn_controls controls{};
  emb_emitter_properties properties{};
  // Holds pointers to the controls and properties above, so a Fixture must stay where it was
  // constructed and not be copied.
  emb_spawn_work work{};

  // On failure this returns early with emitter null, which callers must check before using work.
  // The destructor still runs then, and frees whatever was created.
  Fixture() {
    library = emb_CreateLibrary();
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    effect->name.Set("Effect");
    effect->library = library;
    effect->uid = uint32_t(++library->next_uid);
    effect->property_flags |= embPropertyFlag_enabled;
    library->roots.push_back(effect);
    emb_effect_descriptor *e = emb_CreateEffectDescriptor(embDescriptorType_emitter);
    e->name.Set("Emitter");
    e->library = library;
    e->uid = uint32_t(++library->next_uid);
    e->property_flags |= embPropertyFlag_enabled;
    effect->children.push_back(e);
    emb__reindex_library(library);
    emb__update_library_path_index(library);
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    stage = emb_CreateStage(&info);
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    if (handle == 0xFFFFFFFF) return;
    // The low 16 bits of the handle are the effect's slot: 0x00030005 would give slot 5.
    const emb_effect_instance &instance = stage->effects[handle & 0xFFFF];
    emitter = &stage->emitters[instance.emitter_lists[stage->effect_list][0]];
    // A partial reservation counts as failure, because the work below covers all kParticles slots.
    if (emitter->bank == EMB_NO_INDEX ||
        emb__reserve_particle_slots(stage, emitter, kParticles, nullptr) != kParticles) {
      emitter = nullptr;
      return;
    }
    emitter->shape_size[0] = 2, emitter->shape_size[1] = 4, emitter->shape_size[2] = 6;
    // The identity rotation, with the scalar part first. The work's own rotation below is the
    // same, its other parts being zero from the memset.
    emitter->rotation[0] = 1, emitter->rotation[1] = emitter->rotation[2] = emitter->rotation[3] = 0;
    // Must come before the assignments below, which it would otherwise wipe out, the random seed
    // included.
    std::memset(&work, 0, sizeof work);
    emb_SeedRandom(work.random, 7);
    work.stage = stage;
    work.properties = &properties;
    work.spawn_controls = &controls;
    work.emitter = uint32_t(emitter - stage->emitters.data);
    work.streams = emb__particle_bank_streams(stage, emitter->bank);
    work.rotation[0] = 1;
    work.shape_scale[0] = work.shape_scale[1] = work.shape_scale[2] = 1;
    work.count = kParticles;
    work.overall_scale = 1;
    // The job's particles together span one whole unit: 1 / 4096 = 0.000244140625.
    work.interpolation_step = 1.0 / kParticles;
  }
  ~Fixture() {
    if (stage) emb_FreeStage(stage);
    if (library) emb_FreeLibrary(library);
  }
};

// Calls the step directly on this thread, with no queue, over the same slots in each iteration.
// The work is not reset in between, so whatever a step changes in it carries over to the next
// call.
void run_step(benchmark::State &state, void (*step)(emb_work_queue *, emb_spawn_work *), uint32_t type,
              uint32_t property_flags, float rows, float columns, float depth) {
  Fixture f;
  if (!f.emitter) {
    state.SkipWithError("no emitter bank");
    return;
  }
  // Setting these after the fixture is built is enough, since the work refers to the controls by
  // pointer and to the emitter by index.
  f.controls.emission_type = type;
  f.controls.grid_rows = rows, f.controls.grid_columns = columns, f.controls.grid_depth = depth;
  f.emitter->property_flags = property_flags;
  for (auto _ : state) {
    step(nullptr, &f.work);
    // Makes the compiler treat the particle streams as read, so the step's writes cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  // Gives a rate per particle, not per call: 10 iterations count as 40,960 items.
  state.SetItemsProcessed(state.iterations() * int64_t(kParticles));
}

void BM_AreaRandomFill(benchmark::State &state) {
  run_step(state, emb__spawn_particle_area, embEmissionType_area, embPropertyFlag_fill_area, 1, 1, 1);
}
void BM_AreaSurfaceGrid(benchmark::State &state) {
  run_step(state, emb__spawn_particle_area, embEmissionType_area, embPropertyFlag_spawn_on_grid, 10, 10, 10);
}
void BM_EllipsoidUniformFill(benchmark::State &state) {
  run_step(state, emb__spawn_particle_ellipsoid, embEmissionType_ellipse,
           embPropertyFlag_uniform_distribution | embPropertyFlag_fill_area, 1, 1, 1);
}
void BM_CylinderFill(benchmark::State &state) {
  run_step(state, emb__spawn_particle_cylinder, embEmissionType_cylinder, embPropertyFlag_fill_area, 1, 1, 1);
}
void BM_Disc(benchmark::State &state) { run_step(state, emb__spawn_particle_disc, embEmissionType_disc, 0, 1, 1, 1); }
// The tables are built before run_step, so their cost stays outside the timed loop.
void BM_Icosphere(benchmark::State &state) {
  emb__build_icosphere_tables();
  run_step(state, emb__spawn_particle_icosphere, embEmissionType_icosphere, 0, 3, 1, 1);
}
BENCHMARK(BM_AreaRandomFill);
BENCHMARK(BM_AreaSurfaceGrid);
BENCHMARK(BM_EllipsoidUniformFill);
BENCHMARK(BM_CylinderFill);
BENCHMARK(BM_Disc);
BENCHMARK(BM_Icosphere);

// Hashed shape points of one tick's generated spawns.
void BM_HashedShapePoints(benchmark::State &state) {
  emb_spawn_parameters p;
  std::memset(&p, 0, sizeof p);
  p.seed = 99;
  p.emission_type = uint32_t(state.range(0));
  p.flags = embSpawnParam_shape | embSpawnParam_fill_area;
  p.shape_size[0] = 2, p.shape_size[1] = 4, p.shape_size[2] = 6;
  p.arc[0] = -1.0f, p.arc[1] = 1.0f;
  for (auto _ : state) {
    // The seed word is derived from the fixed seed and the index, so every iteration works through
    // the same 4096 inputs.
    for (uint32_t i = 0; i < kParticles; ++i) {
      emb_vec3 normal;
      benchmark::DoNotOptimize(emb__shape_point(&p, emb__particle_seed_word(p.seed, i), i, &normal));
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kParticles));
}
BENCHMARK(BM_HashedShapePoints)->Arg(embEmissionType_area)->Arg(embEmissionType_ellipse)->Arg(embEmissionType_disc);

// The random pair is seeded once, outside the loop, so the figure covers the rotation alone.
void BM_SpreadRotation(benchmark::State &state) {
  uint64_t pair[2];
  emb_SeedRandom(pair, 3);
  for (auto _ : state) {
    emb_quaternion q;
    emb__get_emitter_spread_rotation(&q, pair, 1.0f, 0.2f, 0.3f, false);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_SpreadRotation);

// Building the six icosphere tables (42 to 40962 points).
void BM_BuildIcosphereTables(benchmark::State &state) {
  for (auto _ : state) {
    // Each iteration starts with no tables, and freeing the old ones is part of the time. A level
    // has 10 * 4^(level + 1) + 2 points: 42 at level 0, 40962 at level 5. The last build stays in
    // the context after the loop.
    for (uint32_t level = 0; level < emb_icosphere_levels; ++level) {
      emb__context->icosphere_points[level].free();
      emb__context->icosphere_point_counts[level] = 0;
    }
    benchmark::DoNotOptimize(emb__build_icosphere_tables());
  }
}
BENCHMARK(BM_BuildIcosphereTables)->Unit(benchmark::kMillisecond);

}  // namespace
