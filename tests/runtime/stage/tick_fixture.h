// Test fixture of the tick, lifecycle and spawn-amount tests: stages seeded
// so that runs repeat, effects whose graphs are set to known values, and a
// recorder of the tick's phases and jobs.
#pragma once

#include "runtime/stage/stage_fixture.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "stage/tick_internal.h"

class TickTest : public StageTest {
 protected:
  // A seeded stage whose instance buffer may grow.
  emb_stage *Seeded(uint32_t sprites = 64, bool grow = true, bool two_buffers = true) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = sprites;
    info.grow_instance_buffer = grow ? 1 : 0;
    info.double_instance_buffers = two_buffers ? 1 : 0;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 1234);
    return stage;
  }

  // The graph at a position of a set.
  emb_graph *Graph(uint32_t set, uint32_t position) { return &library->graph_sets[set].graphs[position]; }

  // Replaces a graph's nodes with (frame, value) points whose handles lie on
  // the points.
  void SetGraph(uint32_t set, uint32_t position, std::initializer_list<std::pair<float, float>> points) {
    emb_graph *graph = Graph(set, position);
    emb__remove_graph_nodes(graph);
    uint32_t i = 0;
    for (const auto &p : points) {
      emb_graph_node node = {};
      node.frame = p.first;
      node.value = p.second;
      node.left_x = node.right_x = p.first;
      node.left_y = node.right_y = p.second;
      node.index = i;
      node.id = i++;
      ASSERT_NE(graph->nodes.push_back(node), nullptr);
    }
  }
  void Constant(uint32_t set, uint32_t position, float value) { SetGraph(set, position, {{0.0f, value}}); }
  // An over-life graph from `start` to `end` in the given easing, plain (no
  // curve, oscillator or extra nodes), with the two-node lane constants a
  // loaded library's refresh gives it.
  void OverLife(uint32_t set, uint32_t position, float start, float end, uint32_t easing = embEasingType_linear) {
    SetGraph(set, position, {{0.0f, start}, {1.0f, end}});
    emb_graph *g = Graph(set, position);
    g->easing_type = easing;
    g->flags &= ~uint32_t(embGraphFlag_bezier | embGraphFlag_oscillator | embGraphFlag_multi_node);
    g->lanes[embGraphLane_start_value] = _mm_set1_ps(start);
    g->lanes[embGraphLane_end_value] = _mm_set1_ps(end);
    g->lanes[embGraphLane_first_control] = _mm_set1_ps(start + (end - start) / 3.0f);
    g->lanes[embGraphLane_second_control] = _mm_set1_ps(start + 2.0f * (end - start) / 3.0f);
  }

  // An effect of `emitters` point emitters: every transform at rest, global
  // graphs at 1, base amount `per_second`, no variation, no start delay.
  emb_effect_descriptor *Still(const char *name, uint32_t emitters = 1, float per_second = 60.0f) {
    emb_effect_descriptor *effect = Effect(name, emitters);
    return Settle(effect, per_second);
  }
  // Every transform of the effect at rest, its graphs at 1, no loop, no
  // warm-up, and its emitters quiet at `per_second`.
  emb_effect_descriptor *Settle(emb_effect_descriptor *effect, float per_second) {
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    for (emb_effect_descriptor *e : effect->children) Quiet(e, per_second);
    return effect;
  }
  // Still(), with graph sets that hold every graph, as the editor makes them.
  emb_effect_descriptor *FullStill(const char *name, uint32_t emitters, float per_second) {
    emb_effect_descriptor *effect = Effect(name, emitters);
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    for (emb_effect_descriptor *e : effect->children) {
      EXPECT_TRUE(emb__init_emitter_graphs(e, true));
      EXPECT_TRUE(emb__init_transform_graphs(e, true));
    }
    return Settle(effect, per_second);
  }
  // A still effect whose first emitter fires one single shot of 3 particles
  // (a spawn-location source) and whose second fires single shots of 2 from
  // each of those particles (Other Emitter).
  emb_effect_descriptor *SingleShotSparks() {
    emb_effect_descriptor *effect = Still("Sparks", 2, 0.0f);
    emb_effect_descriptor *source = effect->children[0];
    emb_effect_descriptor *spark = effect->children[1];
    source->property_flags |= embPropertyFlag_single | embPropertyFlag_spawn_location_source;
    ControlsOf(source).spawn_amount = 3;
    spark->property_flags |= embPropertyFlag_single;
    ControlsOf(spark).emission_type = embEmissionType_other_emitter;
    ControlsOf(spark).paired_emitter_hash = source->path_hash;
    ControlsOf(spark).spawn_amount = 2;
    return effect;
  }
  void Quiet(emb_effect_descriptor *e, float per_second) {
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(e->core.transform_graph_set_index, p, 0.0f);
    Constant(e->core.graph_set_index, embEmitterGraph_base_amount, per_second);
    Constant(e->core.graph_set_index, embEmitterGraph_variation_amount, 0.0f);
    // Particles outlive every test: 1000 s.
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, 1.0e6f);
    Constant(e->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    e->core.delay_spawning = 0.0f;
    e->core.loop_length = 0.0f;
    e->property_flags &= ~uint32_t(embPropertyFlag_single | embPropertyFlag_spawn_on_grid);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_run_on_gpu | embEmitterFlag_use_spawn_ratio);
    ControlsOf(e).emission_type = embEmissionType_point;
    ControlsOf(e).layer = 0;
  }

  static emb_soa_buffer &Bank(emb_stage *stage, const emb_emitter_instance *emitter) {
    return stage->particle_banks.banks[emitter->bank];
  }
  static uint32_t Particles(emb_stage *stage, uint32_t handle) {
    uint32_t n = 0;
    for (emb_emitter_instance *e : Emitters(stage, handle))
      if (e->bank != EMB_NO_INDEX) n += Bank(stage, e).count;
    return n;
  }
  static bool Live(emb_stage *stage, uint32_t handle) {
    return emb__effect_slot_of_handle(stage, handle) != EMB_NO_INDEX;
  }
};

// Records the phases a tick reports and, for each job, the phase it ran in.
struct PhaseRecorder {
  std::atomic<uint32_t> phase{0};
  std::mutex lock;
  std::vector<uint32_t> phases;
  struct Job {
    uint32_t kind;  // the phase the job belongs to
    uint32_t seen;  // the phase running when it ran
    uint32_t first, end, lanes, misalignment, last;
  };
  std::vector<Job> jobs;
  std::atomic<uint32_t> overlaps{0};
  std::atomic<uint32_t> running{0};

  static PhaseRecorder *self;

  static void Observe(emb_stage *, uint32_t p, void *user) {
    auto *r = static_cast<PhaseRecorder *>(user);
    if (r->running.load() != 0) r->overlaps += 1;  // a job of the last phase still runs
    r->phase = p;
    std::lock_guard<std::mutex> hold(r->lock);
    r->phases.push_back(p);
  }
  void Record(uint32_t kind, uint32_t first, uint32_t end, uint32_t lanes, uint32_t misalignment, uint32_t last) {
    running += 1;
    const uint32_t seen = phase.load();
    {
      std::lock_guard<std::mutex> hold(lock);
      jobs.push_back({kind, seen, first, end, lanes, misalignment, last});
    }
    running -= 1;
  }
  static void Spawn(emb_work_queue *, void *) { self->Record(embTickPhase_spawn, 0, 0, 0, 0, 0); }
  static void Control(emb_work_queue *, void *data) {
    auto *job = static_cast<emb_control_job *>(data);
    self->Record(embTickPhase_control, job->first, job->end, job->lanes, job->misalignment, 0);
  }
  static void Age(emb_work_queue *, void *data) {
    auto *job = static_cast<emb_age_job *>(data);
    self->Record(embTickPhase_age, 0, 0, job->lanes, job->misalignment, job->last);
  }

  // Replaces the stage's spawn, control and age jobs and watches its phases.
  void Install(emb_stage *stage) {
    self = this;
    stage->tick_jobs.spawn = &Spawn;
    stage->tick_jobs.control = &Control;
    stage->tick_jobs.age = &Age;
    stage->tick_jobs.observe = &Observe;
    stage->tick_jobs.observe_user = this;
  }
  uint32_t CountPhase(uint32_t p) {
    std::lock_guard<std::mutex> hold(lock);
    uint32_t n = 0;
    for (uint32_t q : phases) n += q == p;
    return n;
  }
  std::vector<Job> JobsOf(uint32_t kind) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Job> out;
    for (const Job &j : jobs)
      if (j.kind == kind) out.push_back(j);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    phases.clear();
    jobs.clear();
  }
};
inline PhaseRecorder *PhaseRecorder::self = nullptr;

// Byte captures for tests that hold two ways of ticking to the same result.
inline void AppendBytes(std::vector<uint8_t> *out, const void *data, size_t bytes) {
  const uint8_t *b = static_cast<const uint8_t *>(data);
  out->insert(out->end(), b, b + bytes);
}

// Every bank's count and its live particles' streams, each ring from its
// oldest particle: the part up to the end of the storage, then the part that
// wrapped to its front.
inline void AppendLiveParticles(emb_stage *stage, std::vector<uint8_t> *out) {
  for (uint32_t b = 0; b < stage->particle_banks.banks.size; ++b) {
    const emb_soa_buffer &bank = stage->particle_banks.banks[b];
    AppendBytes(out, &bank.count, sizeof bank.count);
    const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, b);
    for (uint32_t s = 0; streams && s < emb_particle_stream_count && bank.capacity; ++s) {
      const size_t width = s == embParticleStream_rotation ? 8 : 4;
      const uint8_t *data = static_cast<const uint8_t *>(streams->stream[s]);
      if (!data) continue;
      const uint32_t first = bank.capacity - bank.start % bank.capacity;
      const uint32_t head = bank.count < first ? bank.count : first;
      AppendBytes(out, data + size_t(bank.start % bank.capacity) * width, head * width);
      AppendBytes(out, data, (bank.count - head) * width);
    }
  }
}
