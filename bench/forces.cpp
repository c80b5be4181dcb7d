// Force kernels of the control jobs: time per particle per tick for each
// force kind and each noise kernel (plain and per-location form), and for
// the path traversal of path emitters. Counter "ns_per_particle".
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "emberloom/records.h"
#include "stage/control/control_internal.h"

namespace {

// Builds a bank of 4096 made-up particles, points a motion set-up at it and times the kernels over
// the whole bank. Fixture ties bank, context and set-up together, and Add appends force records
// before timing starts. Run then loads four particles at a time into the set-up and hands the
// kernel their first slot; Run itself writes nothing back to the bank. The path benchmark skips
// Run and calls the position update directly. Report assumes that one timed iteration covers the
// bank once.
constexpr uint32_t kParticles = 4096;

// Run reads the streams with _mm_load_ps, which needs 16-byte alignment. A row is 8192 floats, or
// 32768 bytes, so once the struct is aligned its rows are too.
struct alignas(16) BenchBank {
  // Two floats per particle make room for the rotation stream, which is written at 2 * i + 1, up
  // to index 8191.
  float data[emb_particle_stream_count][2 * kParticles];
  emb_particle_bank_streams streams;
  BenchBank() {
    std::memset(data, 0, sizeof data);
    // These pointers lead into the object's own data, so a copied bank would still refer to the
    // original.
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s) streams.stream[s] = data[s];
    // The fixed start value gives the same particles in each run; adding or moving a call to
    // next() shifts the values drawn after it.
    uint32_t h = 12345;
    auto next = [&h]() {
      h = emb__hash32(h + 0x9E3779B9u);
      return float(h) * 2.3283064e-10f;  // [0, 1)
    };
    for (uint32_t i = 0; i < kParticles; ++i) {
      reinterpret_cast<uint32_t *>(data[embParticleStream_uid])[i] = emb__hash32(i);
      data[embParticleStream_age][i] = 500.0f * next();
      data[embParticleStream_life_fraction][i] = next();
      for (uint32_t c = 0; c < 3; ++c) {
        data[embParticleStream_position_x + c][i] = 10.0f * next() - 5.0f;
        data[embParticleStream_velocity_x + c][i] = 2.0f * next() - 1.0f;
        data[embParticleStream_noise_offset_x + c][i] = next();
      }
      data[embParticleStream_noise_resolution][i] = 1.0f + next();
      data[embParticleStream_velocity_scale][i] = 1.0f;
      data[embParticleStream_path_position][i] = 3.0f * next();
      reinterpret_cast<uint32_t *>(data[embParticleStream_rotation])[2 * i + 1] = 0x7FFF0000u;
    }
  }
};

// A constant curve: start, end and both controls hold the same value in all four lanes, so linear
// easing gives that value for any input.
emb_graph Flat(float value) {
  emb_graph g;
  std::memset(static_cast<void *>(&g), 0, sizeof(g));
  for (uint32_t lane :
       {embGraphLane_start_value, embGraphLane_end_value, embGraphLane_first_control, embGraphLane_second_control})
    g.lanes[lane] = _mm_set1_ps(value);
  g.easing_type = 1;
  return g;
}

// The context and the force job keep raw pointers to the bank and to the graphs held here, so a
// Fixture must stay where it was built.
struct Fixture {
  std::unique_ptr<BenchBank> bank{new BenchBank};
  emb_control_context ctx;
  std::unique_ptr<emb_motion_setup> setup{new emb_motion_setup};
  emb_graph profile = Flat(1.0f), turbulence = Flat(1.0f), resolution = Flat(2.0f), randomness = Flat(1.0f);
  emb_graph velocity = Flat(1.0f);

  Fixture() {
    std::memset(static_cast<void *>(&ctx), 0, sizeof(ctx));
    // Add counts up from forces.total, so the set-up has to be zero before the first record goes
    // in.
    std::memset(static_cast<void *>(setup.get()), 0, sizeof(emb_motion_setup));
    ctx.streams = &bank->streams;
    ctx.capacity = kParticles;
    // 4096 / 4 = 1024 groups. A particle count that is not a multiple of four would leave the last
    // ones out of Run.
    ctx.group_count = kParticles / 4;
    ctx.tick_ms = 1000.0f / 60.0f;
    ctx.tick_seconds = ctx.tick_ms * 0.001f;
    emb_force_job &job = setup->forces;
    job.turbulence = &turbulence, job.turbulence_easing = emb__ease_linear_wide;
    job.resolution = &resolution, job.resolution_easing = emb__ease_linear_wide;
    job.randomness = &randomness, job.randomness_easing = emb__ease_linear_wide;
    job.randomness_variation = _mm_set1_ps(1.0f);
    job.scale = _mm_set1_ps(1.0f);
    setup->flags = embMotion_has_forces;
    setup->constant_force[1] = _mm_set1_ps(1.0f);
  }
  // A shared record of the kind, after the records already there.
  emb_force_lanes &Add(uint32_t kind) {
    emb_force_job &job = setup->forces;
    const uint32_t index = job.total++;
    emb_force_lanes &r = job.records[index];
    std::memset(static_cast<void *>(&r), 0, sizeof(r));
    r.kind = kind;
    r.axis[1] = _mm_set1_ps(1.0f);
    r.strength = _mm_set1_ps(2.0f);
    // A radius of 1 / 0.2 = 5, the half width of the cube the positions are drawn from.
    r.inverse_radius = _mm_set1_ps(0.2f);
    r.value1 = _mm_set1_ps(kind == embForceKind_shockwave ? 3.0f : 0.5f);
    r.value2 = _mm_set1_ps(0.1f);
    r.profile = &profile;
    r.profile_easing = emb__ease_linear_wide;
    // The range of a kind is overwritten, not extended, so add a kind once per Fixture. The first
    // record has index 0: first 0, count 1 and location_first 1, just past it.
    job.first[kind] = index;
    job.count[kind] = 1;
    job.location_first[kind] = index + 1;
    return r;
  }
  // One pass of the kernel over every lane group, as the position update calls it.
  void Run(void (*kernel)(const emb_control_context *, emb_motion_setup *, uint32_t)) {
    emb_motion_setup *s = setup.get();
    for (uint32_t g = 0; g < ctx.group_count; ++g) {
      // Group 3 starts at slot 12 and holds particles 12 to 15.
      const uint32_t slot = 4 * g;
      s->input = _mm_load_ps(bank->data[embParticleStream_life_fraction] + slot);
      for (uint32_t c = 0; c < 3; ++c) {
        s->position[c] = _mm_load_ps(bank->data[embParticleStream_position_x + c] + slot);
        s->velocity[c] = _mm_load_ps(bank->data[embParticleStream_velocity_x + c] + slot);
      }
      kernel(&ctx, s, slot);
      benchmark::DoNotOptimize(s->force[0]);
    }
  }
};

void Report(benchmark::State &state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
  // The rate is billions of particles per second, and its inverse is nanoseconds per particle.
  // 1000 iterations in 0.01 s give 0.004096 / 0.01 = 0.4096, inverted 2.44 ns.
  state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * kParticles * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// No record is added, so the job's total stays 0 and the constant force set by Fixture is the
// whole load.
void BM_ForceWind(benchmark::State &state) {
  Fixture f;  // winds are summed into the constant force by the set-up
  for (auto _ : state) f.Run(emb__apply_simple_forces);
  Report(state);
}
BENCHMARK(BM_ForceWind);

void BM_ForceRadial(benchmark::State &state) {
  Fixture f;
  emb_force_lanes &r = f.Add(uint32_t(state.range(0)));
  if (state.range(1)) {  // vortex wobble
    r.flags |= embForceLane_fluctuation;
    r.octaves.count = 3;
    r.reference[0][0] = _mm_set1_ps(1.0f);
    r.reference[1][2] = _mm_set1_ps(1.0f);
    for (int k = 0; k < 3; ++k) r.cosines[k] = r.sines[k] = _mm_set1_ps(0.1f);
  }
  // Add fills the force job but leaves the motion flags alone, so the flag for shared radial
  // records is set here.
  f.setup->flags |= embMotion_shared_radial;
  for (auto _ : state) f.Run(emb__apply_simple_forces);
  Report(state);
}
BENCHMARK(BM_ForceRadial)
    ->ArgNames({"kind", "wobble"})
    ->Args({embForceKind_attract, 0})
    ->Args({embForceKind_vortex, 0})
    ->Args({embForceKind_vortex, 1})
    ->Args({embForceKind_shockwave, 0});

void BM_ForceNoise(benchmark::State &state) {
  Fixture f;
  emb_force_lanes &r = f.Add(embForceKind_noise);
  r.algorithm = uint32_t(state.range(0));
  const bool local = state.range(1) != 0;
  if (state.range(2)) r.flags |= embForceLane_falloff;
  // The local argument changes which kernel is called, not the data: both forms get the same
  // single shared record.
  for (auto _ : state) f.Run(local ? emb__apply_forces : emb__apply_simple_forces);
  Report(state);
}
BENCHMARK(BM_ForceNoise)
    ->ArgNames({"algorithm", "local", "falloff"})
    ->ArgsProduct({{embNoiseAlgorithm_white_noise, embNoiseAlgorithm_simplex, embNoiseAlgorithm_curl,
                    embNoiseAlgorithm_value},
                   {0, 1},
                   {0, 1}});

void BM_ForceNoiseSpeedBias(benchmark::State &state) {
  Fixture f;
  // Matches the simplex run of BM_ForceNoise with local 0 and falloff 0, so the difference between
  // the two is the cost of the speed bias.
  f.Add(embForceKind_noise).algorithm = embNoiseAlgorithm_simplex;
  f.setup->flags |= embMotion_speed_bias;
  f.setup->forces.speed_bias[0] = _mm_set1_ps(-0.5f);
  f.setup->forces.speed_bias[1] = _mm_set1_ps(0.5f);
  for (auto _ : state) f.Run(emb__apply_simple_forces);
  Report(state);
}
BENCHMARK(BM_ForceNoiseSpeedBias);

void BM_PathTraversal(benchmark::State &state) {
  Fixture f;
  std::unique_ptr<emb_emitter_instance> emitter(new emb_emitter_instance);
  std::memset(static_cast<void *>(emitter.get()), 0, sizeof(emb_emitter_instance));
  for (float &s : emitter->shape_size) s = 1.0f;
  alignas(16) static float nodes[3][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 0, 1, 1}};
  emb_path_follow &p = f.setup->path_follow;
  p.emitter = emitter.get();
  p.length = _mm_set1_ps(5.0f);
  for (int c = 0; c < 3; ++c) p.size[c] = _mm_set1_ps(1.0f), p.points[c] = nodes[c];
  p.point_count = 8;
  p.radial = state.range(0) ? 1u : 0u;
  f.ctx.emitter = emitter.get();
  f.setup->velocity_graph = &f.velocity;
  f.setup->velocity_easing = emb__ease_linear_wide;
  // The update takes no slot, so it is called once per iteration instead of through Run. The bank
  // is not refilled in between: what one call writes to it, the next one reads.
  for (auto _ : state)
    emb__update_particles_path_motion(&f.ctx, f.setup.get(), embPositionUpdate_path_traversal_looping);
  Report(state);
}
BENCHMARK(BM_PathTraversal)->ArgName("radial")->Arg(0)->Arg(1);

}  // namespace
