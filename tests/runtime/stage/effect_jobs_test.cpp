// The effect phase on worker threads: effects with several emitters that
// start, finish and retire during the run, sorted effects, delayed emitters,
// an instance buffer that grows mid-tick, effect distance order, and ticks
// that must keep the serial loop (an output that fills without growth, user
// spawn locations) leave every output byte as the serial loop does: inline,
// on 3 and on 8 workers. Small spawns run inside the batches, bigger ones and
// those a spawn callback sees wait for the spawn phase.
#include "runtime/stage/tick_fixture.h"

#include <cstring>

#include "emberloom/spawn_locations.h"

namespace {

constexpr double kTick = 1000.0 / 60.0;

struct Case {
  const char *name;
  bool grow;
  uint32_t sprites;  // per layer at the start
  bool distance_order;
  bool user_locations;
  bool takes_jobs;  // the batches run on workers
  bool spawn_callback;  // a host callback moves user-emitted particles by their effect's handle
};

// Batches the phase ran through its tick-table entry, over the run.
std::atomic<uint32_t> g_batch_jobs{0};
void CountedBatches(emb_work_queue *queue, void *stage) {
  g_batch_jobs.fetch_add(1, std::memory_order_relaxed);
  emb__run_effect_batches(queue, stage);
}

template <typename T>
void AppendVector(std::vector<uint8_t> *out, const emb_vector<T> &v) {
  AppendBytes(out, &v.size, sizeof v.size);
  AppendBytes(out, v.data, size_t(v.size) * sizeof(T));
}

// Spawns that ran right after their emitter's update and spawns left for
// the spawn phase, over the run, as the spawn phase starts.
struct SpawnCount {
  uint32_t fused = 0;
  uint32_t queued = 0;
  static void Observe(emb_stage *stage, uint32_t phase, void *user) {
    if (phase != embTickPhase_spawn) return;
    SpawnCount *count = static_cast<SpawnCount *>(user);
    uint32_t spawning = 0;
    for (const emb_spawn_work &work : stage->spawn_work) spawning += work.count ? 1u : 0u;
    count->queued += stage->spawns_to_post.size;
    count->fused += spawning - stage->spawns_to_post.size;
  }
};

// Moves each new particle by an amount taken from its effect's handle, whose
// generation tells a retiring effect's spawns from its successor's.
void SpawnCallback(const emb_spawn_callback_info *info, float *x, float *, float *z, void *) {
  for (uint32_t i = 0; i < info->count; ++i) {
    x[i] += float(info->effect % 97u) * 0.25f;
    z[i] -= float(info->effect >> 20);
  }
}

// Everything a tick leaves: the sprites and the output's size and capacity,
// layer counts, both effect lists in order, free effects and generations,
// free emitters, the control list, each listed effect's sprite accounting and
// state, each emitter's, and every live particle's streams.
void Capture(emb_stage *stage, std::vector<uint8_t> *out) {
  const emb_buffer &buffer = stage->instances[0];
  AppendBytes(out, &buffer.size, sizeof buffer.size);
  AppendBytes(out, &buffer.capacity, sizeof buffer.capacity);
  AppendBytes(out, buffer.data, size_t(buffer.size) * buffer.element_size);
  AppendBytes(out, stage->layer_counts, sizeof stage->layer_counts);
  AppendBytes(out, stage->layer_first, sizeof stage->layer_first);
  AppendVector(out, stage->effect_lists[stage->effect_list]);
  AppendVector(out, stage->free_effects);
  AppendVector(out, stage->generations);
  AppendVector(out, stage->free_emitters);
  AppendVector(out, stage->control_list);
  for (const emb_effect_entry &entry : stage->effect_lists[stage->effect_list]) {
    const emb_effect_instance &effect = stage->effects[entry.slot];
    AppendBytes(out, effect.layer_starts, sizeof effect.layer_starts);
    AppendBytes(out, effect.layer_sprites, sizeof effect.layer_sprites);
    AppendBytes(out, &effect.sprites, sizeof effect.sprites);
    AppendBytes(out, &effect.flags, sizeof effect.flags);
    AppendBytes(out, &effect.idle_time, sizeof effect.idle_time);
    AppendBytes(out, &effect.age, sizeof effect.age);
    AppendVector(out, effect.emitter_lists[stage->effect_list]);
    for (uint32_t e : effect.emitter_lists[stage->effect_list]) {
      const emb_emitter_instance &emitter = stage->emitters[e];
      AppendBytes(out, &emitter.count, sizeof emitter.count);
      AppendBytes(out, &emitter.first_sprite, sizeof emitter.first_sprite);
      AppendBytes(out, &emitter.reserved_sprites, sizeof emitter.reserved_sprites);
      AppendBytes(out, &emitter.state_flags, sizeof emitter.state_flags);
      AppendBytes(out, &emitter.accumulator, sizeof emitter.accumulator);
      AppendBytes(out, &emitter.spawn_total, sizeof emitter.spawn_total);
      AppendBytes(out, emitter.position, sizeof emitter.position);
    }
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
      if (effect.descriptor_flags & (embEffectFlag_draw_order_by_depth | embEffectFlag_draw_order_by_age))
        AppendVector(out, effect.depth_lists[layer][effect.depth_current[layer] & 1]);
  }
  AppendLiveParticles(stage, out);
}

class EffectJobs : public TickTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The effects of the mix, made once: busy effects of four emitters over
  // shapes and layers, single-shot bursts that finish and retire after a few
  // ticks, effects whose second emitter starts late, and effects sorted by
  // depth and by age.
  void MakeKinds() {
    const uint32_t shapes[] = {embEmissionType_point, embEmissionType_area, embEmissionType_line,
                               embEmissionType_ellipse, embEmissionType_disc};
    emb_effect_descriptor *busy = Still("Busy", 4, 240.0f);
    for (uint32_t i = 0; i < 4; ++i) {
      emb_effect_descriptor *e = busy->children[i];
      ControlsOf(e).emission_type = shapes[i % 5];
      ControlsOf(e).layer = int32_t(i);
      Constant(e->core.graph_set_index, embEmitterGraph_base_amount, 40.0f + 150.0f * float(i));
      Constant(e->core.graph_set_index, embEmitterGraph_variation_amount, 40.0f);
      Constant(e->core.graph_set_index, embEmitterGraph_base_velocity, 1.0f + float(i));
      Constant(e->core.graph_set_index, embEmitterGraph_base_life, 200.0f + 150.0f * float(i));
      Constant(e->core.graph_set_index, embEmitterGraph_variation_life, 100.0f);
    }
    kinds_.push_back(busy);

    emb_effect_descriptor *burst = Still("Burst", 2, 0.0f);
    for (uint32_t i = 0; i < 2; ++i) {
      emb_effect_descriptor *e = burst->children[i];
      e->property_flags |= embPropertyFlag_single;
      ControlsOf(e).spawn_amount = 5.0f + 295.0f * float(i);  // the second too big to run in a batch
      ControlsOf(e).emission_type = shapes[(i + 2) % 5];
      ControlsOf(e).layer = int32_t(i * 2);
      Constant(e->core.graph_set_index, embEmitterGraph_base_life, 120.0f + 60.0f * float(i));
      Constant(e->core.graph_set_index, embEmitterGraph_base_velocity, 2.0f);
    }
    kinds_.push_back(burst);

    emb_effect_descriptor *late = Still("Late", 2, 600.0f);
    late->children[1]->core.delay_spawning = 150.0f;
    ControlsOf(late->children[1]).layer = 3;
    ControlsOf(late->children[0]).emission_type = embEmissionType_user;
    Constant(late->children[0]->core.graph_set_index, embEmitterGraph_base_life, 400.0f);
    Constant(late->children[1]->core.graph_set_index, embEmitterGraph_base_life, 250.0f);
    kinds_.push_back(late);

    emb_effect_descriptor *by_depth = Still("ByDepth", 3, 300.0f);
    by_depth->effect_flags |= embEffectFlag_draw_order_by_depth;
    for (uint32_t i = 0; i < 3; ++i) {
      Constant(by_depth->children[i]->core.graph_set_index, embEmitterGraph_base_life, 300.0f + 100.0f * float(i));
      Constant(by_depth->children[i]->core.graph_set_index, embEmitterGraph_base_velocity, 3.0f);
      ControlsOf(by_depth->children[i]).emission_type = embEmissionType_area;
    }
    kinds_.push_back(by_depth);

    emb_effect_descriptor *by_age = Still("ByAge", 2, 500.0f);
    by_age->effect_flags |= embEffectFlag_draw_order_by_age;
    Constant(by_age->children[0]->core.graph_set_index, embEmitterGraph_base_life, 200.0f);
    Constant(by_age->children[0]->core.graph_set_index, embEmitterGraph_variation_life, 200.0f);
    Constant(by_age->children[1]->core.graph_set_index, embEmitterGraph_base_life, 350.0f);
    kinds_.push_back(by_age);

    located_ = Still("Located", 1, 120.0f);
    located_->effect_flags |= embEffectFlag_user_spawn_locations;
    Constant(located_->children[0]->core.graph_set_index, embEmitterGraph_base_life, 300.0f);
  }

  uint32_t Add(emb_stage *stage, emb_effect_descriptor *d) {
    const uint32_t handle = emb__add_effect_to_stage(stage, d);
    EXPECT_NE(handle, EMB_NO_INDEX);
    if (handle == EMB_NO_INDEX) return handle;
    random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
    const float at[3] = {float((random_ >> 33) % 400) - 200.0f, float((random_ >> 45) % 300) - 150.0f,
                         float((random_ >> 20) % 500)};
    emb_SetEffectPositionVec3(stage, handle, at);
    return handle;
  }

  // The run: the mix at the start, bursts and more of the mix added every
  // few ticks, ticks of varied lengths, one output snapshot every third tick.
  std::vector<uint8_t> Simulate(const Case &c, bool in_jobs) {
    std::vector<uint8_t> bytes;
    random_ = 17;
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = c.sprites;
    info.grow_instance_buffer = c.grow ? 1 : 0;
    info.effect_distance_order = c.distance_order ? 1 : 0;
    emb_stage *stage = MakeStage(info);
    if (!stage) return bytes;
    emb_SetStageSeed(stage, 4242);
    stage->tick_jobs.effects = in_jobs ? &CountedBatches : nullptr;
    stage->tick_jobs.observe = &SpawnCount::Observe;
    stage->tick_jobs.observe_user = &spawns_;
    if (c.spawn_callback) stage->spawn_callback = &SpawnCallback;
    if (c.distance_order) {
      const float front[3] = {0.0f, 0.0f, 1.0f};
      const float eye[3] = {0.0f, 0.0f, -50.0f};
      emb_SetStageCamera(stage, front, eye);
    }
    for (uint32_t i = 0; i < 48; ++i) Add(stage, kinds_[i % kinds_.size()]);
    if (c.user_locations) {
      const uint32_t handle = Add(stage, located_);
      const float a[3] = {1.0f, 2.0f, 3.0f}, b[3] = {-4.0f, 0.0f, 9.0f};
      emb_AddSpawnLocation(stage, handle, a, 0);
      emb_AddSpawnLocation(stage, handle, b, 0);
    }
    for (int t = 0; t < 40; ++t) {
      if (t % 4 == 1)
        for (uint32_t i = 0; i < 6; ++i) Add(stage, kinds_[(t + i) % kinds_.size()]);
      emb_UpdateStage(stage, t % 7 == 3 ? 2.0 * kTick : kTick);
      emb_CompleteStageUpdate(stage);
      if (t % 3 == 2) Capture(stage, &bytes);
    }
    uint32_t retired = 0;
    for (uint32_t g : stage->generations) retired += g;
    EXPECT_GT(retired, 0u) << "no effect retired during the run";
    Forget(stage);
    emb_FreeStage(stage);
    return bytes;
  }

  std::vector<emb_effect_descriptor *> kinds_;
  emb_effect_descriptor *located_ = nullptr;
  uint64_t random_ = 17;
  SpawnCount spawns_;
};

TEST_P(EffectJobs, EveryOutputByteMatchesTheSerialLoop) {
  const Case c = GetParam();
  MakeKinds();
  const std::vector<uint8_t> serial = Simulate(c, false);
  ASSERT_FALSE(serial.empty());
  for (int threads : {1, 4, 9}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    if (threads > 1) {
      ASSERT_NE(emb_BeginEmberloom(threads, 0, nullptr), nullptr);
    }
    // The serial loop on workers (the other phases run there), then the
    // effect phase on them.
    EXPECT_TRUE(Simulate(c, false) == serial);
    g_batch_jobs = 0;
    spawns_ = SpawnCount();
    const std::vector<uint8_t> jobs = Simulate(c, true);
    const bool on_workers = threads > 1 && emb__worker_thread_count() > 0 && c.takes_jobs;
    ASSERT_EQ(jobs.size(), serial.size());
    EXPECT_TRUE(jobs == serial);
    if (threads > 1) {
      if (emb__worker_thread_count() > 0) {
        EXPECT_EQ(g_batch_jobs.load() > 0, c.takes_jobs);
      }
      emb_SuspendContext();
    } else {
      EXPECT_EQ(g_batch_jobs.load(), 0u);  // without workers the loop stays serial
    }
    // On workers small spawns run in the batches with their emitter's
    // update, unless a spawn callback is set; the big bursts wait for the
    // spawn phase (where the output has room for them).
    EXPECT_EQ(spawns_.fused > 0, on_workers && !c.spawn_callback);
    if (c.grow) {
      EXPECT_GT(spawns_.queued, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EffectJobs,
                         ::testing::Values(Case{"GrowingOutput", true, 64, false, false, true, false},
                                           Case{"RoomyOutput", true, 8192, false, false, true, false},
                                           Case{"DistanceOrder", true, 512, true, false, true, false},
                                           Case{"FillsWithoutGrowth", false, 256, false, false, false, false},
                                           Case{"UserSpawnLocations", true, 512, false, true, false, false},
                                           Case{"SpawnCallback", true, 512, false, false, true, true}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
