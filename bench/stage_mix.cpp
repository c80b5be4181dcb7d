// Stage ticks of a game-like mix: many small effects started at random
// positions at a steady rate, against one big emitter of the same particles.
//
// The effect is one plain sprite point emitter: 1 particle per 60 Hz tick for
// its first 100 ticks (the amount graph runs over the emitter's age in ms), a
// life of 70 ticks, gravity through the weight graph and no image. Effects are
// added at a steady rate so that about 100k or about 1M particles are live
// (about 2,450 or 24,500 effects; a stage names at most emb_max_stage_banks
// banks, so the larger mix is spread over several stages). The big emitter is
// the same emitter spawning for ever at the rate that keeps 1M particles
// live. Every scenario runs inline and with 8 workers. A mix of about 10k
// particles (about 245 effects), whose data stays in the caches from tick to
// tick, shows what the mix costs when the larger mixes' misses are taken
// away.
//
// Counters: ns per particle-tick; for the mixes, the fixed cost per effect per
// tick over the big emitter's per-particle cost of the same thread count; the
// 1 -> 8 worker scaling; a memcpy of the bytes one big-emitter tick reads
// and writes (the streams its kernels touch plus the 48-byte instance), on one
// thread and cut over nine; and a stream kernel of the tick's own byte
// pattern (read 84 bytes, write back 32, stream out 48 per particle) cut over
// 1 to 9 threads, with which the big emitter on as many threads is compared
// (its limit on this machine's memory; memcpy moves more bytes and does not
// scale with threads). The stream kernel also runs once with every stream
// starting at one offset modulo 4 KB, against the runtime's staggered
// layout. The comparisons and the load average are reported by
// BM_Summary, which runs last and reads the figures of the runs before it:
// run the whole program, not a filtered part of it.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_runtime.h"
#include "bench_stage.h"
#include "context/jobs.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/records_internal.h"
#include "stage/stage_internal.h"
#include "stage/tick_internal.h"

namespace {

constexpr double kTick = 1000.0 / 60.0;
constexpr double kLifeTicks = 70.0;
constexpr double kSpawnTicks = 100.0;
// Effects one stage takes: below emb_max_stage_banks, with room for the
// banks of effects whose last particles are still dying.
constexpr uint32_t kEffectsPerStage = 3500;

// Bytes per particle one tick of the plain emitter reads or writes: uid,
// sprite link, age, 1 / life, age / life, position and velocity (3 each),
// weight, width, height, intensity, random value, image frame, flags,
// direction and the 8-byte rotation; and the 48-byte instance it writes.
constexpr size_t kStreamBytesPerParticle = 4 * 19 + 8;
constexpr size_t kInstanceBytes = sizeof(emb_sprite_instance);

// The emitter: point emission, `per_second` for the first `spawn_ms` of its
// age (for ever when spawn_ms is 0), life of 70 ticks, weight 1.
emb_effect_descriptor *build(emb_effect_library *library, float per_second, double spawn_ms) {
  emb_effect_descriptor *effect = attach_effect(library, "Effect");
  emb_effect_descriptor *e = attach_emitter(library, effect, 0);
  emb_graph *amount = emitter_graph(library, e, embEmitterGraph_base_amount);
  emb__clear_to_constant(amount, per_second);
  if (spawn_ms > 0.0) {
    // A step halfway between the last spawning tick and the first silent one.
    const float edge = float(spawn_ms - kTick / 2.0);
    emb__add_graph_node_values(amount, edge, per_second, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    emb__add_graph_node_values(amount, edge + 0.01f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_life), float(kLifeTicks * kTick));
  emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_weight), 1.0f);
  finish_library(library);
  return effect;
}

emb_stage *make_stage(uint32_t effects, uint32_t sprites) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = effects;
  info.max_emitters = effects;
  info.sprites_per_layer = sprites;
  emb_stage *stage = emb_CreateStage(&info);
  if (stage) emb_SetStageSeed(stage, 7);
  return stage;
}

// Figures of the last run of each scenario, read by BM_Summary.
struct Figures {
  double ns_per_particle_tick = 0;
  double particles = 0;
  double effects = 0;
  double ns_per_tick = 0;
};
std::map<std::string, Figures> g_figures;

// Where a stage's ticks spend their time, by tick phase: the observer stamps
// each phase as it starts, and the time to the next stamp counts for it.
// Effects (the serial effect and emitter loop), spawn, control (with the
// ageing run beside it) and age are the phases that matter here; the rest are
// summed as "other".
struct PhaseClock {
  std::chrono::steady_clock::time_point last{};
  uint32_t phase = embTickPhase_end;
  double seconds[embTickPhase_end + 1] = {};

  static void observe(emb_stage *, uint32_t phase, void *user) {
    PhaseClock *clock = static_cast<PhaseClock *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (clock->phase != embTickPhase_end && clock->phase <= embTickPhase_end)
      clock->seconds[clock->phase] += std::chrono::duration<double>(now - clock->last).count();
    clock->phase = phase;
    clock->last = now;
  }
  void watch(emb_stage *stage) {
    stage->tick_jobs.observe = &PhaseClock::observe;
    stage->tick_jobs.observe_user = this;
  }
  void reset() { *this = PhaseClock(); }
};

// Each phase's share of the summed phase time, as counters.
void report_phases(benchmark::State &state, const std::vector<PhaseClock> &clocks) {
  double by_phase[embTickPhase_end + 1] = {};
  double total = 0;
  for (const PhaseClock &clock : clocks)
    for (uint32_t p = 0; p <= embTickPhase_end; ++p) {
      by_phase[p] += clock.seconds[p];
      total += clock.seconds[p];
    }
  if (total <= 0) return;
  const double other = total - by_phase[embTickPhase_effects] - by_phase[embTickPhase_spawn] -
                       by_phase[embTickPhase_control] - by_phase[embTickPhase_age];
  state.counters["share_effects"] = by_phase[embTickPhase_effects] / total;
  state.counters["share_spawn"] = by_phase[embTickPhase_spawn] / total;
  state.counters["share_control"] = by_phase[embTickPhase_control] / total;
  state.counters["share_age"] = by_phase[embTickPhase_age] / total;
  state.counters["share_other"] = other / total;
}

std::string key(const char *scenario, int threads) { return std::string(scenario) + "/" + std::to_string(threads); }

// A mix of small effects holding about `live` particles.
struct Mix {
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr;
  std::vector<emb_stage *> stages;
  std::vector<PhaseClock> clocks;
  std::mt19937 random{12345};
  double per_tick = 0;  // effects started per tick
  double owed = 0;  // fractional effects carried to the next tick
  uint32_t next_stage = 0;

  bool create(double live) {
    library = emb_CreateLibrary();
    effect = build(library, 60.0f, kSpawnTicks * kTick);
    per_tick = live / (kSpawnTicks * kLifeTicks);
    const double effects = per_tick * (kSpawnTicks + kLifeTicks + 4);
    const uint32_t count = uint32_t(effects / kEffectsPerStage) + 1;
    const uint32_t sprites = uint32_t(live * 1.25 / count) + 64;
    for (uint32_t i = 0; i < count; ++i) {
      emb_stage *stage = make_stage(kEffectsPerStage, sprites);
      if (!stage) return false;
      stages.push_back(stage);
    }
    clocks.resize(stages.size());
    for (size_t i = 0; i < stages.size(); ++i) clocks[i].watch(stages[i]);
    return true;
  }

  void destroy() {
    for (emb_stage *stage : stages) emb_FreeStage(stage);
    if (library) emb_FreeLibrary(library);
  }

  // Starts this tick's effects, round robin over the stages.
  void start_effects() {
    owed += per_tick;
    std::uniform_real_distribution<float> place(-100.0f, 100.0f);
    while (owed >= 1.0) {
      owed -= 1.0;
      emb_stage *stage = stages[next_stage++ % stages.size()];
      const uint32_t handle = emb__add_effect_to_stage(stage, effect);
      const float position[3] = {place(random), place(random), place(random)};
      if (handle != 0xFFFFFFFFu) emb_SetEffectPositionVec3(stage, handle, position);
    }
  }

  void tick() {
    start_effects();
    for (emb_stage *stage : stages) emb_UpdateStage(stage, kTick);
    for (emb_stage *stage : stages) emb_CompleteStageUpdate(stage);
  }

  uint64_t particles() const {
    uint64_t n = 0;
    for (emb_stage *stage : stages) n += emb_GetParticleCount(stage);
    return n;
  }
  uint64_t effects() const {
    uint64_t n = 0;
    for (emb_stage *stage : stages) n += stage->effect_lists[stage->effect_list].size;
    return n;
  }
};

bool begin_threads(benchmark::State &state) {
  const int threads = int(state.range(0));
  if (threads > 1 && !emb_BeginEmberloom(threads, 0, nullptr)) {
    state.SkipWithError("no runtime context");
    return false;
  }
  return true;
}

void report(benchmark::State &state, const char *scenario, double particle_ticks, double effect_ticks, double seconds) {
  Figures f;
  const double ticks = double(state.iterations());
  f.particles = particle_ticks / ticks;
  f.effects = effect_ticks / ticks;
  f.ns_per_particle_tick = seconds * 1e9 / particle_ticks;
  f.ns_per_tick = seconds * 1e9 / ticks;
  g_figures[key(scenario, int(state.range(0)))] = f;
  state.counters["particles"] = f.particles;
  state.counters["effects"] = f.effects;
  state.counters["workers"] = double(emb__worker_thread_count());
  state.counters["ns_per_particle_tick"] = f.ns_per_particle_tick;
}

void run_mix(benchmark::State &state, const char *scenario, double live) {
  BenchRuntime runtime(size_t(1) << 30);
  if (!begin_threads(state)) return;
  Mix mix;
  if (!mix.create(live)) {
    state.SkipWithError("no stage");
    mix.destroy();
    return;
  }
  // Past one whole effect lifetime the population is steady.
  for (int t = 0; t < int(kSpawnTicks + kLifeTicks) + 20; ++t) mix.tick();
  for (PhaseClock &clock : mix.clocks) clock.reset();

  double particle_ticks = 0, effect_ticks = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    mix.tick();
    const auto end = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(s);
    seconds += s;
    particle_ticks += double(mix.particles());
    effect_ticks += double(mix.effects());
  }
  report(state, scenario, particle_ticks, effect_ticks, seconds);
  report_phases(state, mix.clocks);
  mix.destroy();
}

void BM_Mix100k(benchmark::State &state) { run_mix(state, "Mix100k", 1.0e5); }
void BM_Mix1M(benchmark::State &state) { run_mix(state, "Mix1M", 1.0e6); }
// The same mix small enough for the caches: about 245 effects.
void BM_Mix10k(benchmark::State &state) { run_mix(state, "Mix10k", 1.0e4); }

// One emitter spawning for ever at the rate that keeps 1M particles live.
void BM_BigEmitter(benchmark::State &state) {
  BenchRuntime runtime(size_t(1) << 30);
  if (!begin_threads(state)) return;
  const double live = 1.0e6;
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = build(library, float(live / kLifeTicks * 60.0), 0.0);
  emb_stage *stage = make_stage(16, uint32_t(live * 1.25));
  if (!stage) {
    state.SkipWithError("no stage");
    emb_FreeLibrary(library);
    return;
  }
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  const float position[3] = {10.0f, 20.0f, -30.0f};
  emb_SetEffectPositionVec3(stage, handle, position);
  std::vector<PhaseClock> clocks(1);
  clocks[0].watch(stage);
  for (int t = 0; t < int(kLifeTicks) + 20; ++t) {
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  }
  clocks[0].reset();
  double particle_ticks = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
    const auto end = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(s);
    seconds += s;
    particle_ticks += double(emb_GetParticleCount(stage));
  }
  report(state, "BigEmitter", particle_ticks, double(state.iterations()), seconds);
  report_phases(state, clocks);
  emb_FreeStage(stage);
  emb_FreeLibrary(library);
}

// A memcpy of the bytes one big-emitter tick reads and writes: 1M particles'
// streams plus their instances, copied from one buffer to another.
// A buffer of 2 MB-aligned memory offered to transparent huge pages.
struct HugeBuffer {
  unsigned char *data;
  HugeBuffer(size_t bytes, unsigned char fill) {
    const size_t huge = size_t(2) << 20;
    const size_t span = (bytes + huge - 1) & ~(huge - 1);
    data = static_cast<unsigned char *>(std::aligned_alloc(huge, span));
    madvise(data, span, MADV_HUGEPAGE);
    std::memset(data, fill, bytes);
  }
  ~HugeBuffer() { std::free(data); }
  HugeBuffer(const HugeBuffer &) = delete;
  HugeBuffer &operator=(const HugeBuffer &) = delete;
};

// With threads > 1 a pass over the data is cut into that many slices, run at
// once by threads that wait between passes by spinning, as the workers do:
// what the machine's memory gives the big emitter's ticks on that many
// threads. The calling thread runs slice 0.
class Crew {
 public:
  // slice(t, threads) runs slice t of one pass.
  Crew(int threads, std::function<void(int, int)> slice) : threads_(threads), slice_(std::move(slice)) {
    for (int t = 1; t < threads_; ++t) crew_.emplace_back([this, t] { Serve(t); });
  }
  ~Crew() {
    stop_.store(true, std::memory_order_release);
    round_.fetch_add(1, std::memory_order_release);
    for (std::thread &thread : crew_) thread.join();
  }
  Crew(const Crew &) = delete;
  Crew &operator=(const Crew &) = delete;

  void Run() {
    done_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    slice_(0, threads_);
    while (done_.load(std::memory_order_acquire) != threads_ - 1) _mm_pause();
  }

 private:
  void Serve(int t) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t round;
      while ((round = round_.load(std::memory_order_acquire)) == seen) _mm_pause();
      seen = round;
      if (stop_.load(std::memory_order_acquire)) return;
      slice_(t, threads_);
      done_.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  int threads_;
  std::function<void(int, int)> slice_;
  std::atomic<uint64_t> round_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> crew_;
};

// Slice t of `count` items cut over `threads`, on multiples of `grain`.
void slice_range(size_t count, size_t grain, int t, int threads, size_t *first, size_t *end) {
  *first = count * size_t(t) / size_t(threads) / grain * grain;
  *end = t + 1 == threads ? count : count * size_t(t + 1) / size_t(threads) / grain * grain;
}

// Times passes of a crew as manual iteration times; returns the seconds.
double time_passes(benchmark::State &state, Crew &crew) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    crew.Run();
    benchmark::ClobberMemory();
    const auto end = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  return seconds;
}

void record_pass(benchmark::State &state, const char *scenario, int threads, double seconds, double particles) {
  Figures f;
  f.particles = particles;
  f.ns_per_tick = seconds * 1e9 / double(state.iterations());
  f.ns_per_particle_tick = f.ns_per_tick / f.particles;
  g_figures[key(scenario, threads)] = f;
  state.counters["ns_per_particle"] = f.ns_per_particle_tick;
}

void BM_BigEmitterMemcpy(benchmark::State &state) {
  const int threads = int(state.range(0));
  const size_t bytes = size_t(1000000) * (kStreamBytesPerParticle + kInstanceBytes);
  // On huge pages, as the runtime's own pools are, so that the reference is
  // the fastest copy of these bytes and not one slowed by TLB misses.
  HugeBuffer from(bytes, 1), to(bytes, 0);
  Crew crew(threads, [&](int t, int n) {
    size_t first, end;
    slice_range(bytes, 64, t, n, &first, &end);
    std::memcpy(to.data + first, from.data + first, end - first);
  });
  const double seconds = time_passes(state, crew);
  record_pass(state, "Memcpy", threads, seconds, 1.0e6);
  state.counters["bytes"] = double(bytes);
}

// A stream kernel of the big emitter tick's own byte pattern, per particle:
// 21 four-byte streams read (84 bytes), 8 of them written back (32 bytes),
// and a 48-byte instance written with non-temporal stores. The streams have
// the runtime's capacity for 1M particles (2^20 slots), in one block on
// huge pages; staggered, stream i starts i cache lines past its 4 MB
// boundary, as the runtime lays out its banks, else every stream starts on
// one (range(1) = 0). range(0) is the thread count.
constexpr uint32_t kReadStreams = 21;
constexpr uint32_t kWrittenStreams = 8;
constexpr size_t kStreamSlots = size_t(1) << 20;

void BM_TickStream(benchmark::State &state) {
  const int threads = int(state.range(0));
  const bool staggered = state.range(1) != 0;
  const size_t particles = 1000000;
  const size_t stream_stride = kStreamSlots * 4 + (staggered ? 64 : 0);
  HugeBuffer streams(stream_stride * kReadStreams, 1);
  HugeBuffer instances(kStreamSlots * kInstanceBytes, 0);
  float *base[kReadStreams];
  for (uint32_t k = 0; k < kReadStreams; ++k) base[k] = reinterpret_cast<float *>(streams.data + k * stream_stride);
  float *out = reinterpret_cast<float *>(instances.data);
  Crew crew(threads, [&](int t, int n) {
    size_t first, end;
    slice_range(particles, 16, t, n, &first, &end);
    for (size_t i = first; i < end; i += 4) {
      __m128 v[kReadStreams];
      for (uint32_t k = 0; k < kReadStreams; ++k) v[k] = _mm_load_ps(base[k] + i);
      for (uint32_t k = 0; k < kWrittenStreams; ++k) _mm_store_ps(base[k] + i, _mm_add_ps(v[k], v[k + 8]));
      float *instance = out + i * 12;
      for (uint32_t m = 0; m < 12; ++m) _mm_stream_ps(instance + 4 * m, _mm_mul_ps(v[m], v[m + 9]));
    }
    _mm_sfence();
  });
  const double seconds = time_passes(state, crew);
  record_pass(state, staggered ? "Stream" : "StreamUnstaggered", threads, seconds, double(particles));
  state.counters["bytes_per_particle"] = double(4 * kReadStreams + 4 * kWrittenStreams + kInstanceBytes);
}

// Inline (1 thread) and with 8 workers.
void Threads(benchmark::internal::Benchmark *b) {
  b->Arg(1)->Arg(9)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}
// One to nine threads: inline, and the tick thread with 1 to 8 workers.
void OneToNine(benchmark::internal::Benchmark *b) {
  b->DenseRange(1, 9)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BigEmitterMemcpy)->Arg(1)->Arg(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickStream)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 9, 1), {1}})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigEmitter)->Apply(OneToNine)->MinTime(1.0);
BENCHMARK(BM_Mix100k)->Apply(Threads);
BENCHMARK(BM_Mix1M)->Apply(Threads);
BENCHMARK(BM_Mix10k)->Apply(Threads);

// The comparisons of the runs above, from this same run.
void BM_Summary(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_figures.size());
  state.counters["loadavg_1min"] = bench_load_average();
  auto figure = [](const std::string &k) -> const Figures * {
    auto it = g_figures.find(k);
    return it == g_figures.end() ? nullptr : &it->second;
  };
  for (int threads : {1, 9}) {
    const Figures *big = figure(key("BigEmitter", threads));
    const std::string t = threads == 1 ? "inline" : "8w";
    if (!big) continue;
    if (const Figures *copy = figure(key("Memcpy", threads)))
      state.counters[threads == 1 ? "big_tick_over_memcpy" : "big_8w_tick_over_9_thread_memcpy"] =
          big->ns_per_tick / copy->ns_per_tick;
    for (const char *mix : {"Mix100k", "Mix1M", "Mix10k"}) {
      const Figures *m = figure(key(mix, threads));
      if (!m || m->effects <= 0) continue;
      const std::string name = std::string(mix) + "_" + t;
      state.counters[name + "_over_big"] = m->ns_per_particle_tick / big->ns_per_particle_tick;
      // What the tick costs beyond the big emitter's price for its particles.
      state.counters[name + "_ns_per_effect"] =
          (m->ns_per_tick - m->particles * big->ns_per_particle_tick) / m->effects;
    }
  }
  // The big emitter's tick over the stream kernel of its bytes, per thread
  // count; and the unstaggered stream layout over the staggered one.
  for (int threads = 1; threads <= 9; ++threads) {
    const Figures *big = figure(key("BigEmitter", threads));
    const Figures *stream = figure(key("Stream", threads));
    if (big && stream && stream->ns_per_tick > 0)
      state.counters["big_over_stream_" + std::to_string(threads)] = big->ns_per_tick / stream->ns_per_tick;
  }
  if (const Figures *flat = figure(key("StreamUnstaggered", 1)))
    if (const Figures *stream = figure(key("Stream", 1)))
      state.counters["unstaggered_over_staggered_stream"] = flat->ns_per_tick / stream->ns_per_tick;
  for (const char *scenario : {"BigEmitter", "Mix100k", "Mix1M"}) {
    const Figures *one = figure(key(scenario, 1));
    const Figures *eight = figure(key(scenario, 9));
    if (one && eight && eight->ns_per_tick > 0)
      state.counters[std::string(scenario) + "_scaling_1_to_8"] = one->ns_per_tick / eight->ns_per_tick;
  }
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
