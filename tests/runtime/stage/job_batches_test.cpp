// Job batches of the spawn, control and age phases: consecutive small jobs of
// one phase go out as one posted job of at most the stage's particles per job,
// each job still runs once, and the results do not depend on the batching or
// on the worker threads.
#include "runtime/stage/tick_fixture.h"
#include "stage/spawn/spawn_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

namespace {

constexpr double kTick = 1000.0 / 60.0;
constexpr uint64_t kSetupParticles = 32;  // what a job's set-up weighs in a batch

// Every live particle's streams, the tick's sprites and where each bank's
// ring starts (below).
void CaptureWithRingStarts(emb_stage *stage, std::vector<uint8_t> *out);

// Records, for every job of the three phases, its place in its phase's job
// array, the batch length its record holds, its weight, and the thread and
// order in which it ran; the job itself is then run by the owner's function.
struct BatchRecorder {
  struct Run {
    uint32_t index;  // in the stage's job array (spawns: in the spawns to post)
    uint32_t batch;  // the record's batch field
    uint64_t weight;  // particles + set-up
    std::thread::id thread;
    uint64_t order;
    uint32_t first;  // control jobs: the first particle of the range
  };
  std::mutex lock;
  std::map<uint32_t, std::vector<Run>> runs;  // by phase, for the current tick
  std::vector<std::vector<Run>> ticks[3];  // per phase, one list per tick
  uint64_t order = 0;
  emb_stage *stage = nullptr;
  emb_tick_jobs owners = {};

  static BatchRecorder *self;

  void Add(uint32_t phase, uint32_t index, uint32_t batch, uint64_t weight, uint32_t first = 0) {
    std::lock_guard<std::mutex> hold(lock);
    runs[phase].push_back({index, batch, weight, std::this_thread::get_id(), order++, first});
  }
  static void Spawn(emb_work_queue *queue, void *data) {
    auto *work = static_cast<emb_spawn_work *>(data);
    const emb_vector<emb_spawn_work *> &list = self->stage->spawns_to_post;
    const uint32_t index = uint32_t(std::find(list.begin(), list.end(), work) - list.begin());
    self->Add(embTickPhase_spawn, index, work->batch, work->count + kSetupParticles);
    self->owners.spawn(queue, data);
  }
  static void Control(emb_work_queue *queue, void *data) {
    auto *job = static_cast<emb_control_job *>(data);
    self->Add(embTickPhase_control, uint32_t(job - self->stage->control_jobs.data), job->batch,
              job->end - job->first + kSetupParticles, job->first);
    self->owners.control(queue, data);
  }
  static void Age(emb_work_queue *queue, void *data) {
    auto *job = static_cast<emb_age_job *>(data);
    self->Add(embTickPhase_age, uint32_t(job - self->stage->age_jobs.data), job->batch,
              uint32_t(job->last + 1u) + kSetupParticles);
    self->owners.age(queue, data);
  }
  static void Observe(emb_stage *, uint32_t phase, void *) {
    if (phase != embTickPhase_end) return;
    std::lock_guard<std::mutex> hold(self->lock);
    const uint32_t phases[3] = {embTickPhase_spawn, embTickPhase_control, embTickPhase_age};
    for (int p = 0; p < 3; ++p) self->ticks[p].push_back(std::move(self->runs[phases[p]]));
    self->runs.clear();
  }
  void Install(emb_stage *s) {
    self = this;
    stage = s;
    owners = s->tick_jobs;
    s->tick_jobs.spawn = &Spawn;
    s->tick_jobs.control = &Control;
    s->tick_jobs.age = &Age;
    s->tick_jobs.observe = &Observe;
    s->tick_jobs.observe_user = this;
  }
};
inline BatchRecorder *BatchRecorder::self = nullptr;

class JobBatches : public TickTest, public ::testing::WithParamInterface<int> {
 protected:
  void Workers(int threads) {
    if (threads > 1) {
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
    }
  }
  // Runs `ticks` ticks of the stage with the recorder's functions, then
  // gives the stage back its own.
  void RecordTicks(emb_stage *stage, BatchRecorder &recorder, int ticks) {
    recorder.Install(stage);
    for (int t = 0; t < ticks; ++t) {
      emb_UpdateStage(stage, kTick);
      emb_CompleteStageUpdate(stage);
    }
    stage->tick_jobs = emb__owners_tick_jobs();
  }
  emb_stage *Staged(uint32_t particles_per_job, uint32_t sprites_per_layer = 4096) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = sprites_per_layer;
    info.particles_per_job = particles_per_job;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 99);
    return stage;
  }
  // Effects of many small emitters around one busy emitter whose bank takes
  // several control jobs, with mixed shapes, layers and speeds (made once).
  void AddMix(emb_stage *stage) {
    if (mix_.empty()) {
      const uint32_t kinds[] = {embEmissionType_point,   embEmissionType_area,     embEmissionType_line,
                                embEmissionType_ellipse, embEmissionType_cylinder, embEmissionType_disc};
      const struct {
        uint32_t emitters;
        float per_second;
      } mix[] = {{6, 240.0f}, {1, 9000.0f}, {4, 60.0f}, {3, 1200.0f}};
      uint32_t n = 0;
      for (const auto &m : mix) {
        emb_effect_descriptor *effect = Still(("Mix" + std::to_string(n)).c_str(), m.emitters, m.per_second);
        for (uint32_t i = 0; i < effect->children.size; ++i, ++n) {
          emb_effect_descriptor *e = effect->children[i];
          ControlsOf(e).emission_type = kinds[n % 6];
          ControlsOf(e).layer = int32_t(n % 4);
          Constant(e->core.graph_set_index, embEmitterGraph_base_velocity, 1.0f + 0.5f * float(n % 5));
          Constant(e->core.graph_set_index, embEmitterGraph_base_life, 300.0f + 40.0f * float(n % 7));
          // Sprite graphs of their own, so that emitters next to each other
          // in a batch differ in what their sprites sample: constant widths
          // and, for every third, a fading intensity.
          const float width = 0.5f + 0.25f * float(n % 3);
          OverLife(e->core.graph_set_index, embEmitterGraph_overtime_width, width, width);
          if (n % 3 == 0) OverLife(e->core.graph_set_index, embEmitterGraph_overtime_intensity, 1.0f, 0.2f);
        }
        mix_.push_back(effect);
      }
    }
    for (emb_effect_descriptor *effect : mix_) ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  }
  // Two busy emitters whose banks take many jobs (one point, one area), a
  // single shot of 900 and a depth-sorted emitter, of varied lives.
  std::vector<emb_effect_descriptor *> BigSingleAndSorted() {
    emb_effect_descriptor *busy = Still("Busy", 2, 20000.0f);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t set = busy->children[i]->core.graph_set_index;
      Constant(set, embEmitterGraph_base_life, 150.0f + 100.0f * float(i));
      Constant(set, embEmitterGraph_variation_life, 90.0f);
      ControlsOf(busy->children[i]).emission_type = i ? embEmissionType_area : embEmissionType_point;
    }
    emb_effect_descriptor *single = Still("Single", 1, 0.0f);
    single->children[0]->property_flags |= embPropertyFlag_single;
    ControlsOf(single->children[0]).spawn_amount = 900;
    Constant(single->children[0]->core.graph_set_index, embEmitterGraph_base_life, 120.0f);
    Constant(single->children[0]->core.graph_set_index, embEmitterGraph_variation_life, 80.0f);
    emb_effect_descriptor *sorted = Still("Sorted", 1, 9000.0f);
    sorted->effect_flags |= embEffectFlag_draw_order_by_depth;
    Constant(sorted->children[0]->core.graph_set_index, embEmitterGraph_base_life, 200.0f);
    Constant(sorted->children[0]->core.graph_set_index, embEmitterGraph_variation_life, 60.0f);
    return {busy, single, sorted};
  }
  // 100 emitters of 50 particles a tick, points and areas over four layers,
  // of varied speeds and lives: some 40k particles once their lives fill.
  emb_effect_descriptor *Crowd() {
    emb_effect_descriptor *crowd = Still("Crowd", 100, 3000.0f);
    for (uint32_t i = 0; i < crowd->children.size; ++i) {
      emb_effect_descriptor *e = crowd->children[i];
      ControlsOf(e).emission_type = i % 3 ? embEmissionType_area : embEmissionType_point;
      ControlsOf(e).layer = int32_t(i % 4);
      Constant(e->core.graph_set_index, embEmitterGraph_base_velocity, 1.0f + 0.25f * float(i % 7));
      Constant(e->core.graph_set_index, embEmitterGraph_base_life, 120.0f + 20.0f * float(i % 5));
    }
    return crowd;
  }
  // The crowd, a bank of many jobs fed 150 particles a tick beside one fed
  // 500, and effects ordered by age and by depth, whose spawns stay in the
  // spawn phase: the effects round the spawns that wait for the control
  // phase.
  std::vector<emb_effect_descriptor *> WaitingSpawnMix() {
    emb_effect_descriptor *long_lived = Still("LongLived", 2, 9000.0f);
    Constant(long_lived->children[0]->core.graph_set_index, embEmitterGraph_base_life, 1500.0f);
    Constant(long_lived->children[1]->core.graph_set_index, embEmitterGraph_base_amount, 30000.0f);
    Constant(long_lived->children[1]->core.graph_set_index, embEmitterGraph_base_life, 300.0f);
    emb_effect_descriptor *by_age = Still("ByAge", 2, 3000.0f);
    by_age->effect_flags |= embEffectFlag_draw_order_by_age;
    emb_effect_descriptor *by_depth = Still("ByDepth", 1, 3000.0f);
    by_depth->effect_flags |= embEffectFlag_draw_order_by_depth;
    return {Crowd(), long_lived, by_age, by_depth};
  }
  // 24 ticks of uneven lengths of a stage of `copies` of each effect, with
  // the given spawn function (null: the stage's own) and observer; the
  // streams, ring starts and sprites of every fourth tick.
  std::vector<uint8_t> RunWaitingSpawns(const std::vector<std::pair<emb_effect_descriptor *, int>> &effects,
                                        emb_job_function spawn, decltype(emb_tick_jobs::observe) observe) {
    std::vector<uint8_t> bytes;
    emb_stage *stage = Staged(256, 65536);
    if (!stage) return bytes;
    if (spawn) stage->tick_jobs.spawn = spawn;
    stage->tick_jobs.observe = observe;
    for (const auto &[effect, copies] : effects)
      for (int c = 0; c < copies; ++c) EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    for (int t = 0; t < 24; ++t) {
      emb_UpdateStage(stage, t % 5 == 3 ? 2.0 * kTick : kTick);
      emb_CompleteStageUpdate(stage);
      if (t % 4 == 3) CaptureWithRingStarts(stage, &bytes);
    }
    EXPECT_GE(emb_GetParticleCount(stage), 40000u);
    Forget(stage);
    emb_FreeStage(stage);
    return bytes;
  }
  std::vector<emb_effect_descriptor *> mix_;
};

// Every job of a tick runs once; the jobs of a batch are consecutive, run on
// one thread in their order, and weigh at most the particles per job
// together; a batch ends only where the next job would not fit.
TEST_P(JobBatches, ConsecutiveJobsShareOnePostedJobUpToTheParticlesPerJob) {
  Workers(GetParam());
  constexpr uint64_t kPerJob = 256;
  emb_stage *stage = Staged(uint32_t(kPerJob));
  ASSERT_NE(stage, nullptr);
  AddMix(stage);
  BatchRecorder recorder;
  RecordTicks(stage, recorder, 12);

  bool merged = false, split = false;
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(recorder.ticks[p].size(), 12u);
    for (std::vector<BatchRecorder::Run> &tick : recorder.ticks[p]) {
      SCOPED_TRACE(testing::Message() << "phase " << p);
      std::sort(tick.begin(), tick.end(), [](const auto &a, const auto &b) { return a.index < b.index; });
      for (size_t i = 0; i < tick.size(); ++i) ASSERT_EQ(tick[i].index, i) << "every job once, none left out";
      size_t i = 0;
      while (i < tick.size()) {
        const size_t n = tick[i].batch ? tick[i].batch : 1;
        ASSERT_LE(i + n, tick.size());
        uint64_t weight = 0;
        for (size_t k = 0; k < n; ++k) {
          weight += tick[i + k].weight;
          if (k == 0) continue;
          EXPECT_EQ(tick[i + k].batch, 0u);
          EXPECT_EQ(tick[i + k].thread, tick[i].thread);
          EXPECT_GT(tick[i + k].order, tick[i + k - 1].order);
        }
        if (n > 1) {
          merged = true;
          EXPECT_LE(weight, kPerJob);
        }
        if (i + n < tick.size()) {
          EXPECT_GT(weight + tick[i + n].weight, kPerJob) << "a batch takes all that fits";
        }
        i += n;
      }
      // The busy emitter's bank takes several control jobs.
      for (const BatchRecorder::Run &run : tick) split |= p == 1 && run.first > 0;
    }
  }
  EXPECT_TRUE(merged);
  EXPECT_TRUE(split);
}

INSTANTIATE_TEST_SUITE_P(Workers, JobBatches, ::testing::Values(1, 4));

// A stage with little work on workers still hands every thread a share of its
// control phase: the mix weighs about twice the default particles per job,
// which alone would post it in two batches.
TEST_F(JobBatches, ASmallStageOnWorkersComesInSeveralBatchesPerThread) {
  Workers(4);
  emb_stage *stage = Staged(emb_default_particles_per_job);
  ASSERT_NE(stage, nullptr);
  AddMix(stage);
  BatchRecorder recorder;
  RecordTicks(stage, recorder, 40);
  const uint32_t threads = emb__worker_thread_count() + 1;
  ASSERT_GT(threads, 1u);
  const std::vector<std::vector<BatchRecorder::Run>> &ticks = recorder.ticks[1];
  ASSERT_EQ(ticks.size(), 40u);
  for (size_t t = 34; t < ticks.size(); ++t) {
    SCOPED_TRACE(testing::Message() << "tick " << t);
    uint64_t weight = 0;
    for (const BatchRecorder::Run &run : ticks[t]) weight += run.weight;
    // Batches in job order; a job posted alone is a batch of one.
    std::vector<BatchRecorder::Run> runs = ticks[t];
    std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.index < b.index; });
    uint32_t posted = 0;
    for (size_t i = 0; i < runs.size(); i += runs[i].batch ? runs[i].batch : 1) ++posted;
    ASSERT_GT(weight, uint64_t(emb_default_particles_per_job)) << "the mix is too small to show the split";
    EXPECT_GT(posted, threads) << "control jobs weighing " << weight << " posted as " << posted << " batches";
  }
}

// The particles and the sprites of a tick are the same byte for byte whether
// the jobs go out one by one (particles per job 4: no two fit together) or in
// batches, inline or on workers.
TEST_F(JobBatches, BatchingAndWorkersLeaveTheResultsUnchanged) {
  struct Result {
    std::vector<uint8_t> sprites;
    std::vector<float> positions;
    std::vector<uint32_t> counts;
  };
  auto simulate = [&](uint32_t per_job) {
    Result r;
    emb_stage *stage = Staged(per_job);
    if (!stage) return r;
    AddMix(stage);
    for (int t = 0; t < 20; ++t) emb_UpdateStage(stage, t % 5 == 2 ? 2.0 * kTick : kTick);
    emb_CompleteStageUpdate(stage);
    // The tick's output buffer, layer by layer.
    const emb_buffer &buffer = stage->instances[0];
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer.data);
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      r.counts.push_back(stage->layer_counts[layer]);
      const size_t first = size_t(stage->layer_first[layer]) * sizeof(emb_sprite_instance);
      const size_t end = first + size_t(stage->layer_counts[layer]) * sizeof(emb_sprite_instance);
      if (end <= size_t(buffer.size) * buffer.element_size)
        r.sprites.insert(r.sprites.end(), bytes + first, bytes + end);
    }
    for (uint32_t b = 0; b < stage->particle_banks.banks.size; ++b) {
      const emb_soa_buffer &bank = stage->particle_banks.banks[b];
      r.counts.push_back(bank.count);
      const float *x =
          static_cast<const float *>(emb__particle_bank_streams(stage, b)->stream[embParticleStream_position_x]);
      for (uint32_t p = 0; x && bank.capacity && p < bank.count; ++p)
        r.positions.push_back(x[(bank.start + p) % bank.capacity]);
    }
    Forget(stage);
    emb_FreeStage(stage);
    return r;
  };
  const Result single = simulate(4);
  ASSERT_FALSE(single.sprites.empty());
  ASSERT_FALSE(single.positions.empty());
  for (int threads : {1, 4}) {
    if (threads > 1) {
      Workers(threads);
    }
    for (uint32_t per_job : {4u, 256u, 4096u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << per_job << " particles per job");
      const Result r = simulate(per_job);
      EXPECT_EQ(r.counts, single.counts);
      ASSERT_EQ(r.positions.size(), single.positions.size());
      EXPECT_EQ(std::memcmp(r.positions.data(), single.positions.data(), r.positions.size() * sizeof(float)), 0);
      ASSERT_EQ(r.sprites.size(), single.sprites.size());
      EXPECT_TRUE(r.sprites == single.sprites);
    }
  }
}

}  // namespace

namespace {

// Emitters of unordered effects age right after their control job while the
// others age in the age phase: the particles (every stream) and the sprites
// of each tick are the same byte for byte as when every emitter ages in the
// age phase, inline or on workers.
struct AgePhaseOnly {
  static emb_job_function owner;
  static void Age(emb_work_queue *queue, void *data) { owner(queue, data); }
};
inline emb_job_function AgePhaseOnly::owner = nullptr;

struct Snapshot {
  std::vector<uint8_t> bytes;
  uint32_t aged_with_control = 0;  // age jobs built before the age phase, over the run
};
Snapshot *g_snapshot = nullptr;

void CountEarlyAgeJobs(emb_stage *stage, uint32_t phase, void *) {
  if (phase == embTickPhase_age && g_snapshot) g_snapshot->aged_with_control += stage->age_jobs.size;
}

// Every live particle's streams and the tick's sprites.
void Capture(emb_stage *stage, std::vector<uint8_t> *out) {
  const emb_buffer &buffer = stage->instances[0];
  AppendBytes(out, buffer.data, size_t(buffer.size) * buffer.element_size);
  AppendLiveParticles(stage, out);
}

// The same with where each bank's ring starts.
void CaptureWithRingStarts(emb_stage *stage, std::vector<uint8_t> *out) {
  Capture(stage, out);
  for (const emb_soa_buffer &bank : stage->particle_banks.banks) AppendBytes(out, &bank.start, 4);
}

}  // namespace

TEST_F(JobBatches, AgeingWithTheControlJobsLeavesTheResultsUnchanged) {
  emb_effect_descriptor *sorted = Still("Sorted", 3, 600.0f);
  sorted->effect_flags |= embEffectFlag_draw_order_by_depth;
  emb_effect_descriptor *aged = Still("Aged", 2, 300.0f);
  aged->effect_flags |= embEffectFlag_draw_order_by_age;
  auto simulate = [&](bool age_phase_only) {
    Snapshot snapshot;
    g_snapshot = &snapshot;
    emb_stage *stage = Staged(4096);
    if (stage) {
      if (age_phase_only) {
        AgePhaseOnly::owner = stage->tick_jobs.age;
        stage->tick_jobs.age = &AgePhaseOnly::Age;
      }
      stage->tick_jobs.observe = &CountEarlyAgeJobs;
      AddMix(stage);
      EXPECT_NE(emb__add_effect_to_stage(stage, sorted), EMB_NO_INDEX);
      EXPECT_NE(emb__add_effect_to_stage(stage, aged), EMB_NO_INDEX);
      // Long enough for the first particles to die (lives of 300 to 540 ms).
      for (int t = 0; t < 45; ++t) {
        emb_UpdateStage(stage, t % 7 == 3 ? 2.0 * kTick : kTick);
        emb_CompleteStageUpdate(stage);
        if (t % 4 == 3) Capture(stage, &snapshot.bytes);
      }
      Forget(stage);
      emb_FreeStage(stage);
    }
    g_snapshot = nullptr;
    return snapshot;
  };
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    if (threads > 1) {
      Workers(threads);
    }
    const Snapshot phase_only = simulate(true);
    const Snapshot with_control = simulate(false);
    EXPECT_EQ(phase_only.aged_with_control, 0u);
    EXPECT_GT(with_control.aged_with_control, 0u);
    ASSERT_FALSE(phase_only.bytes.empty());
    ASSERT_EQ(with_control.bytes.size(), phase_only.bytes.size());
    EXPECT_TRUE(with_control.bytes == phase_only.bytes);
  }
}

// A bank of many jobs' particles ages in one job per particles per job, the
// last to finish taking the dead from the front of the ring for all: every
// stream, the ring's start and count, and the sprites stay the same byte for
// byte as when the bank ages in one job, inline or on workers, while the
// ring wraps and particles of varied lives die each tick.
TEST_F(JobBatches, SplitAgeingOfALargeBankLeavesTheResultsUnchanged) {
  emb_effect_descriptor *busy = Still("Busy", 1, 12000.0f);
  const uint32_t set = busy->children[0]->core.graph_set_index;
  Constant(set, embEmitterGraph_base_life, 200.0f);
  Constant(set, embEmitterGraph_variation_life, 60.0f);
  struct Run {
    std::vector<uint8_t> bytes;
    uint32_t parts = 0;  // age jobs one more ageing of the bank would take
  };
  auto simulate = [&](uint32_t per_job) {
    Run run;
    emb_stage *stage = Staged(per_job);
    if (!stage) return run;
    EXPECT_NE(emb__add_effect_to_stage(stage, busy), EMB_NO_INDEX);
    for (int t = 0; t < 40; ++t) {
      emb_UpdateStage(stage, t % 6 == 4 ? 2.0 * kTick : kTick);
      emb_CompleteStageUpdate(stage);
      if (t % 3 == 2) CaptureWithRingStarts(stage, &run.bytes);
    }
    // The jobs the next ageing of the emitter would take.
    for (uint32_t e = 0; e < stage->emitters.size; ++e) {
      if (stage->emitters[e].bank == EMB_NO_INDEX) continue;
      stage->age_jobs.clear();
      emb__simulate_emitter_age(stage, e, false);
      run.parts += stage->age_jobs.size;
      for (const emb_age_job &job : stage->age_jobs) EXPECT_EQ(job.parts, stage->age_jobs.size > 1 ? job.parts : 0u);
      stage->age_jobs.clear();
    }
    Forget(stage);
    emb_FreeStage(stage);
    return run;
  };
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    if (threads > 1) {
      Workers(threads);
    }
    const Run whole = simulate(1u << 20);
    EXPECT_EQ(whole.parts, 1u);
    for (uint32_t per_job : {64u, 500u}) {
      SCOPED_TRACE(testing::Message() << per_job << " particles per job");
      const Run split = simulate(per_job);
      EXPECT_GT(split.parts, 4u);
      ASSERT_FALSE(whole.bytes.empty());
      ASSERT_EQ(split.bytes.size(), whole.bytes.size());
      EXPECT_TRUE(split.bytes == whole.bytes);
    }
  }
}

namespace {

// Age jobs of split banks built with the control jobs (each part runs right
// after the control job of its particles), over a run.
uint32_t g_split_with_control = 0;

void CountSplitEarlyAgeJobs(emb_stage *stage, uint32_t phase, void *) {
  if (phase != embTickPhase_age) return;
  for (const emb_age_job &job : stage->age_jobs) g_split_with_control += job.parts > 1 ? 1u : 0u;
}

}  // namespace

// A big bank ages part by part, each part right after the control job of the
// same particles, the last part taking the dead from the front of the ring:
// every stream, the rings' starts and counts and the sprites stay the same
// byte for byte as when every bank ages whole in the age phase, inline and on
// 3 and 8 workers, while the rings wrap, particles of varied lives die in the
// middle and at the front, and single-shot and sorted emitters (which keep
// the age phase) and small emitters run beside them.
TEST_F(JobBatches, SplitAgeingWithTheControlJobsMatchesTheAgePhase) {
  const std::vector<emb_effect_descriptor *> beside = BigSingleAndSorted();

  auto simulate = [&](uint32_t per_job, bool age_phase_only) {
    Snapshot snapshot;
    g_split_with_control = 0;
    emb_stage *stage = Staged(per_job);
    if (!stage) return snapshot;
    if (age_phase_only) {
      AgePhaseOnly::owner = stage->tick_jobs.age;
      stage->tick_jobs.age = &AgePhaseOnly::Age;
    }
    stage->tick_jobs.observe = &CountSplitEarlyAgeJobs;
    AddMix(stage);
    for (emb_effect_descriptor *effect : beside) EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    for (int t = 0; t < 36; ++t) {
      emb_UpdateStage(stage, t % 5 == 3 ? 2.0 * kTick : kTick);
      emb_CompleteStageUpdate(stage);
      if (t % 3 == 2) CaptureWithRingStarts(stage, &snapshot.bytes);
    }
    snapshot.aged_with_control = g_split_with_control;
    Forget(stage);
    emb_FreeStage(stage);
    return snapshot;
  };
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    if (threads > 1) {
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
    }
    for (uint32_t per_job : {64u, 500u}) {
      SCOPED_TRACE(testing::Message() << per_job << " particles per job");
      const Snapshot reference = simulate(per_job, true);
      const Snapshot fused = simulate(per_job, false);
      EXPECT_EQ(reference.aged_with_control, 0u);
      EXPECT_GT(fused.aged_with_control, 0u);
      ASSERT_FALSE(reference.bytes.empty());
      ASSERT_EQ(fused.bytes.size(), reference.bytes.size());
      EXPECT_TRUE(fused.bytes == reference.bytes);
    }
    if (threads > 1) emb_SuspendContext();
  }
}

namespace {

// Ticks whose control phase ran in shares, over a run.
uint32_t g_ticks_in_shares = 0;

void CountShareTicks(emb_stage *stage, uint32_t phase, void *) {
  if (phase == embTickPhase_age && stage->control_in_shares) ++g_ticks_in_shares;
}

}  // namespace

// On workers a control list of many emitters is cut into one share per
// thread, each built and run by its own thread, the jobs left taken by any:
// every stream, the rings' starts and counts and the sprites stay the same
// byte for byte as the inline run, with small emitters ageing with their
// control jobs, two big banks whose many jobs and age parts other threads
// take over, and single-shot and sorted emitters that keep the age phase.
TEST_F(JobBatches, TheControlPhaseInSharesMatchesTheInlineRun) {
  const std::vector<emb_effect_descriptor *> beside = BigSingleAndSorted();
  auto simulate = [&](uint32_t per_job) {
    std::vector<uint8_t> bytes;
    g_ticks_in_shares = 0;
    emb_stage *stage = Staged(per_job);
    if (!stage) return bytes;
    stage->tick_jobs.observe = &CountShareTicks;
    for (int copy = 0; copy < 5; ++copy) AddMix(stage);
    for (emb_effect_descriptor *effect : beside) EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
    for (int t = 0; t < 30; ++t) {
      emb_UpdateStage(stage, t % 5 == 3 ? 2.0 * kTick : kTick);
      emb_CompleteStageUpdate(stage);
      if (t % 3 == 2) CaptureWithRingStarts(stage, &bytes);
    }
    Forget(stage);
    emb_FreeStage(stage);
    return bytes;
  };
  for (uint32_t per_job : {64u, 500u}) {
    SCOPED_TRACE(testing::Message() << per_job << " particles per job");
    const std::vector<uint8_t> inline_run = simulate(per_job);
    ASSERT_FALSE(inline_run.empty());
    EXPECT_EQ(g_ticks_in_shares, 0u);
    for (int threads : {3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
      const std::vector<uint8_t> shared = simulate(per_job);
      if (emb__worker_thread_count() > 0) {
        EXPECT_EQ(g_ticks_in_shares, 30u);
      }
      ASSERT_EQ(shared.size(), inline_run.size());
      EXPECT_TRUE(shared == inline_run);
      emb_SuspendContext();
    }
  }
}

// A tick whose particles per thread are past its caches asks for the next
// control job's particles while the job before it runs: inline in batches,
// and on one worker in shares, whose threads claim each job before they
// queue its lines; the spawn batches, inline, ask for the records and slots
// of the spawns after each. Those are hints only: every stream, the rings'
// starts and counts and the sprites are byte for byte those of runs on 2
// and 13 workers (the 13 workers' shares of the particles are too small to
// ask).
TEST_F(JobBatches, AskingForTheNextJobsParticlesChangesNothing) {
  emb_effect_descriptor *crowd = Crowd();
  bool spawns_asked = false;
  auto simulate = [&](bool *asked, bool *asked_in_shares) {
    std::vector<uint8_t> bytes;
    *asked = *asked_in_shares = spawns_asked = false;
    emb_stage *stage = Staged(256, 16384);
    if (!stage) return bytes;
    EXPECT_NE(emb__add_effect_to_stage(stage, crowd), EMB_NO_INDEX);
    for (int t = 0; t < 16; ++t) {
      emb_UpdateStage(stage, kTick);
      emb_CompleteStageUpdate(stage);
      *asked = *asked || stage->control_prefetch;
      *asked_in_shares = *asked_in_shares || (stage->control_prefetch && stage->control_in_shares);
      spawns_asked = spawns_asked || stage->spawn_prefetch;
      if (t % 4 == 3) CaptureWithRingStarts(stage, &bytes);
    }
    EXPECT_GE(emb_GetParticleCount(stage), 36000u);
    Forget(stage);
    emb_FreeStage(stage);
    return bytes;
  };
  bool asked = false, asked_in_shares = false;
  const std::vector<uint8_t> inline_run = simulate(&asked, &asked_in_shares);
  ASSERT_FALSE(inline_run.empty());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(spawns_asked);
  for (int threads : {2, 3, 14}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
    const std::vector<uint8_t> on_workers = simulate(&asked, &asked_in_shares);
    const uint32_t workers = emb__worker_thread_count();
    if (workers == 1) {
      EXPECT_TRUE(asked_in_shares);
    }
    if (workers >= 13) {
      EXPECT_FALSE(asked);
      EXPECT_FALSE(spawns_asked);
    }
    ASSERT_EQ(on_workers.size(), inline_run.size());
    EXPECT_TRUE(on_workers == inline_run);
    emb_SuspendContext();
  }
}

namespace {

// The most spawns that waited for the control phase at its start, over a
// run; the ticks whose control shares ran them; the most still waiting when
// the age phase began.
uint32_t g_most_waiting = 0;
uint32_t g_shares_took_spawns = 0;
uint32_t g_left_for_age = 0;

void CountWaitingSpawns(emb_stage *stage, uint32_t phase, void *) {
  if (phase == embTickPhase_control) g_most_waiting = std::max(g_most_waiting, stage->deferred_spawn_count);
  if (phase == embTickPhase_age) {
    g_shares_took_spawns += stage->shares_take_spawns ? 1u : 0u;
    g_left_for_age = std::max(g_left_for_age, stage->deferred_spawn_count);
  }
}

// The stage's own spawn, through another function: the tick then keeps every
// spawn in the spawn phase.
void SpawnInItsPhase(emb_work_queue *queue, void *data) { emb__do_spawn_work(queue, data); }

}  // namespace

// On one thread, once a tick's particles are past the caches, small spawns
// wait for the control phase and run right before their emitter's first
// control job. Every stream, the rings' starts and counts and the sprites
// stay the same byte for byte as with every spawn in the spawn phase, while
// small and big spawns, a small spawn into a bank of many control jobs, and
// effects ordered by age and by depth (which keep their spawns in the spawn
// phase) share the stage, over ticks of uneven lengths.
TEST_F(JobBatches, SpawnsWaitingForTheControlPhaseLeaveTheResultsUnchanged) {
  std::vector<std::pair<emb_effect_descriptor *, int>> effects;
  for (emb_effect_descriptor *effect : WaitingSpawnMix()) effects.push_back({effect, 1});
  g_most_waiting = 0;
  const std::vector<uint8_t> in_phase = RunWaitingSpawns(effects, SpawnInItsPhase, CountWaitingSpawns);
  EXPECT_EQ(g_most_waiting, 0u);
  const std::vector<uint8_t> waiting = RunWaitingSpawns(effects, nullptr, CountWaitingSpawns);
  // The crowd's and the long-lived bank's spawns waited; the big one and the
  // ordered effects' did not.
  EXPECT_EQ(g_most_waiting, 101u);
  ASSERT_FALSE(in_phase.empty());
  ASSERT_EQ(waiting.size(), in_phase.size());
  EXPECT_TRUE(waiting == in_phase);
}

// On workers, once a thread's share of the particles is past its caches, the
// small spawns the effect batches would run wait for the control phase: in
// shares, each runs right before its emitter's one control job, or while its
// share is built when the emitter has several (the long-lived bank) or
// none; with too few emitters for shares, all run before the control jobs.
// Every stream, the rings' starts and counts and the sprites stay the same
// byte for byte as inline with every spawn in the spawn phase, the same
// spawns wait as inline (not those of the ordered effects), and none is
// left for the age phase.
TEST_F(JobBatches, OnWorkersSpawnsWaitingForTheControlPhaseLeaveTheResultsUnchanged) {
  // Enough effects for the effect batches: the waiting-spawn mix with 48
  // effects of two small emitters, or 40 of one.
  std::vector<std::pair<emb_effect_descriptor *, int>> mix;
  for (emb_effect_descriptor *effect : WaitingSpawnMix()) mix.push_back({effect, 1});
  emb_effect_descriptor *pair = Still("Pair", 2, 600.0f);
  for (uint32_t i = 0; i < 2; ++i)
    Constant(pair->children[i]->core.graph_set_index, embEmitterGraph_base_life, 140.0f + 40.0f * float(i));
  emb_effect_descriptor *solo = Still("Solo", 1, 6000.0f);
  Constant(solo->children[0]->core.graph_set_index, embEmitterGraph_base_life, 180.0f);

  const struct {
    const char *name;
    std::vector<std::pair<emb_effect_descriptor *, int>> effects;
    bool in_shares;
    uint32_t waiting_inline, waiting_on_workers;
  } scenarios[] = {
      // Every small spawn waits but the ordered effects' (197); on workers
      // the crowd's emitters past its 64th keep theirs in the spawn phase,
      // as the effect batches leave them there.
      {"shares", {mix[0], mix[1], mix[2], mix[3], {pair, 48}}, true, 197, 161},
      {"no shares", {{solo, 40}}, false, 40, 40},
  };
  for (const auto &scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    auto simulate = [&](bool own_spawn) {
      g_most_waiting = g_shares_took_spawns = g_left_for_age = 0;
      return RunWaitingSpawns(scenario.effects, own_spawn ? nullptr : SpawnInItsPhase, CountWaitingSpawns);
    };
    const std::vector<uint8_t> in_phase = simulate(false);
    ASSERT_FALSE(in_phase.empty());
    const std::vector<uint8_t> inline_waiting = simulate(true);
    EXPECT_EQ(g_most_waiting, scenario.waiting_inline);
    EXPECT_TRUE(inline_waiting == in_phase);
    for (int threads : {2, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
      const std::vector<uint8_t> on_workers = simulate(true);
      EXPECT_EQ(g_most_waiting, scenario.waiting_on_workers);
      EXPECT_EQ(g_shares_took_spawns > 0, scenario.in_shares);
      EXPECT_EQ(g_left_for_age, 0u);
      ASSERT_EQ(on_workers.size(), in_phase.size());
      EXPECT_TRUE(on_workers == in_phase);
      emb_SuspendContext();
    }
  }
}
