// The control job: completes a tick's emb_control_job into the context that
// the kernels read, picks the position update once for the whole job and runs
// the kernels in their fixed order over the job's lane groups. Also builds and
// posts the tick's spawn, control and age jobs: in batches, or on workers with
// the control phase in one share per thread.
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "context/jobs.h"
#include "core/prefetch.h"
#include "stage/control/control_internal.h"
#include "stage/output/sprite_output_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/tick_internal.h"

uint32_t emb__control_lane_groups(uint32_t ring_start, uint32_t capacity, uint32_t first, uint32_t end,
                                  uint32_t *begin) {
  *begin = 0;
  if (capacity < 4 || end <= first) return 0;
  const uint64_t start = emb__ring_slot(ring_start, capacity);
  // The first job starts on the group holding the oldest particle (its lead
  // lanes in front); a later job that starts inside a group leaves that group
  // to the job holding the group's first particle.
  uint64_t lo = start + first;
  lo = first == 0 ? lo & ~uint64_t(3) : (lo + 3) & ~uint64_t(3);
  uint64_t hi = (start + end + 3) & ~uint64_t(3);
  // Never come round the ring onto the slots of the very first group: on a
  // full ring that does not start on a group boundary the newest particles
  // sit in the first group's lead lanes and are handled there.
  const uint64_t limit = (start & ~uint64_t(3)) + capacity;
  if (hi > limit) hi = limit;
  if (hi <= lo) return 0;
  *begin = emb__ring_slot(lo, capacity);
  return uint32_t((hi - lo) / 4);
}

emb_position_variant emb__position_variant(const emb_control_context *ctx, uint32_t setup_flags) {
  const uint32_t control = ctx->emitter->control_flags;
  const uint32_t emitter = ctx->emitter->emitter_flags;
  const bool forces = (setup_flags & embMotion_force_bits) != 0;
  if ((control & embControlFlag_path_emission) &&
      ((control & embControlFlag_edge_traversal) || (emitter & embEmitterFlag_use_path_as_trajectory))) {
    if (emitter & embEmitterFlag_use_path_as_trajectory) return embPositionUpdate_path_trajectory;
    const uint32_t end_behaviour = ctx->job->properties ? ctx->job->properties->end_behaviour : 0;
    return end_behaviour != 0 ? embPositionUpdate_path_traversal_ending : embPositionUpdate_path_traversal_looping;
  }
  if ((control & embControlFlag_path_trajectory) &&
      (control & (embControlFlag_still_line | embControlFlag_moving_line)))
    return embPositionUpdate_line_trajectory;
  if (ctx->path_lifetime_sampling)
    return forces ? embPositionUpdate_path_sampled_forces : embPositionUpdate_path_sampled;
  return forces ? embPositionUpdate_general_forces : embPositionUpdate_general;
}

void emb__clear_motion_setup(emb_motion_setup *setup) {
  char *bytes = reinterpret_cast<char *>(setup);
  char *records = reinterpret_cast<char *>(setup->forces.records);
  char *after = reinterpret_cast<char *>(setup->forces.first);
  static_assert(offsetof(emb_force_job, wave_cache) > offsetof(emb_force_job, records) &&
                offsetof(emb_force_job, first) > offsetof(emb_force_job, wave_cache));
  std::memset(bytes, 0, size_t(records - bytes));
  std::memset(after, 0, size_t(bytes + sizeof(*setup) - after));
}

namespace {

inline void run(void (*kernel)(emb_control_context *), emb_control_context *ctx) {
  if (kernel) kernel(ctx);
}

}  // namespace

bool emb__complete_control_job(emb_control_job *job, emb_control_context *ctx) {
  std::memset(static_cast<void *>(ctx), 0, sizeof(*ctx));
  emb_stage *stage = job->stage;
  if (!stage || job->emitter >= stage->emitters.size) return false;
  emb_emitter_instance *emitter = &stage->emitters.data[job->emitter];
  if (emitter->bank == EMB_NO_INDEX || emitter->bank >= stage->particle_banks.banks.size) return false;
  if (emitter->effect >= stage->effects.size) return false;
  ctx->job = job;
  ctx->stage = stage;
  ctx->emitter = emitter;
  ctx->effect = &stage->effects.data[emitter->effect];
  ctx->bank = &stage->particle_banks.banks.data[emitter->bank];
  ctx->streams = emb__particle_bank_streams(stage, emitter->bank);
  emb_effect_library *library = emitter->library;
  ctx->graph_set = library ? emb__get_library_graph_set(library, emitter->graph_set) : nullptr;
  ctx->live = emitter->reserved_sprites < ctx->bank->count ? emitter->reserved_sprites : ctx->bank->count;

  ctx->layer = emb__emitter_layer(job->spawn_controls);
  ctx->layer_offset = stage->layer_first[ctx->layer] + ctx->effect->layer_starts[ctx->layer];
  ctx->sprite_start = job->first_instance + emitter->first_sprite + ctx->layer_offset;
  ctx->sprite_end = ctx->sprite_start + (job->end - job->first);
  ctx->depth_list = &ctx->effect->depth_lists[ctx->layer][ctx->effect->depth_current[ctx->layer] & 1];

  if (library && emitter->path != EMB_NO_INDEX && emitter->path < library->emitter_paths.size) {
    ctx->path = &library->emitter_paths[emitter->path];
    ctx->path_node_count = float(ctx->path->node_count);
    ctx->path_lifetime_sampling = job->spawn_controls && job->spawn_controls->emission_type == embEmissionType_path &&
                                  (emitter->emitter_flags & embEmitterFlag_alt_velocity_lifetime_sampling);
  }

  ctx->capacity = ctx->bank->capacity;
  ctx->group_count = emb__control_lane_groups(ctx->bank->start, ctx->capacity, job->first, job->end, &ctx->group_begin);
  ctx->tick_ms = float(stage->tick_ms);
  ctx->tick_seconds = ctx->tick_ms * 0.001f;
  return true;
}

namespace {

void position_update(emb_control_context *ctx, emb_motion_setup *setup) {
  const uint32_t control = ctx->emitter->control_flags;
  const uint32_t emitter = ctx->emitter->emitter_flags;
  const bool path_rows =
      (control & embControlFlag_path_emission) &&
      ((control & embControlFlag_edge_traversal) || (emitter & embEmitterFlag_use_path_as_trajectory));
  const bool line_row = (control & embControlFlag_path_trajectory) &&
                        (control & (embControlFlag_still_line | embControlFlag_moving_line));
  emb__setup_velocity_motion(ctx, setup);
  emb__setup_motion_scales(ctx, setup);
  if (path_rows) {
    emb__setup_path_follow(ctx, setup);
  } else {
    emb__setup_weight_motion(ctx, setup);
    if (!line_row) {
      emb__setup_particle_forces(ctx, setup);
      if (ctx->path_lifetime_sampling) setup->path_nodes = _mm_set1_ps(ctx->path_node_count - 3.0f);
    }
  }
  const emb_position_variant variant = emb__position_variant(ctx, setup->flags);
  if (variant <= embPositionUpdate_path_sampled)
    emb__update_particles_position(ctx, setup, variant);
  else
    emb__update_particles_path_motion(ctx, setup, variant);
}

}  // namespace

void emb__control_particles(emb_work_queue *, void *data) {
  emb_control_job *job = static_cast<emb_control_job *>(data);
  if (!job) return;
  // Kernels rely on flush-to-zero and denormals-are-zero; workers run with
  // them on, an inline job gets them for its length.
  const unsigned int mxcsr = _mm_getcsr();
  _mm_setcsr(mxcsr | 0x8040);

  emb_control_context ctx;
  if (emb__complete_control_job(job, &ctx) && ctx.live != 0) {
    const uint32_t stage_flags = emb__stage_flags(ctx.stage);  // ribbon jobs may set flags beside it
    emb_motion_setup setup;
    emb__clear_motion_setup(&setup);

    if ((stage_flags & embStageFlag_recording) && (stage_flags & embStageFlag_capture_arrays))
      run(stage_flags & embStageFlag_warming ? emb__control_particle_uid_warmup : emb__control_particle_uid, &ctx);
    const emb_emitter_instance *emitter = ctx.emitter;
    if ((emitter->property_flags & embPropertyFlag_spawn_location_source) && emitter->capture_bank != EMB_NO_INDEX)
      run(emb__control_particle_capture_spawn_locations, &ctx);

    position_update(&ctx, &setup);

    const uint32_t control = emitter->control_flags;
    if (control & (embControlFlag_still_line | embControlFlag_moving_line)) {
      if ((control & embControlFlag_edge_kill) && (control & embControlFlag_edge_traversal))
        run(emb__control_particle_line_behaviour_kill, &ctx);
      else if ((control & embControlFlag_edge_loop) && (control & embControlFlag_edge_traversal))
        run(emb__control_particle_line_behaviour_loop, &ctx);
    }

    if (stage_flags & embStageFlag_no_output) {
      run(emb__control_particle_transform_warmup, &ctx);
      run(emb__control_particle_image_frame_warmup, &ctx);
    } else {
      run(emb__control_particle_instances, &ctx);
    }
  }
  _mm_setcsr(mxcsr);
}

// ---------------------------------------------------------------------------
// Building the control and age jobs of an emitter

namespace {

int64_t particles_per_job(const emb_stage *stage) {
  return stage->particles_per_job ? stage->particles_per_job : emb_default_particles_per_job;
}

// The share of a bank's particles that the job starting at `offset` takes,
// `left` of them still without a job. The first job starts m lanes into its
// first group of four and so takes m particles fewer: every later job starts
// on a lane boundary, and no job reaches past the bank's live particles.
struct job_share {
  uint32_t take;
  uint32_t misalignment;  // m, 0 for every job but the first
};

job_share share_at(const emb_soa_buffer &bank, int64_t per_job, uint32_t offset, int64_t left) {
  const uint32_t m =
      offset == 0 && bank.capacity ? emb__ring_slot(uint64_t(bank.start) + offset, bank.capacity) & 3 : 0;
  const int64_t room = per_job - m;
  return {uint32_t(left < room ? left : room), m};
}

// The control jobs of one emitter, each record from `append` (null: out of
// memory, and the emitter keeps the jobs made so far).
template <typename Append>
void build_control_jobs(emb_stage *stage, uint32_t index, bool recording_arrays, bool post_jobs, Append append) {
  emb_emitter_instance &emitter = stage->emitters[index];
  if (emitter.bank == EMB_NO_INDEX || emitter.bank >= stage->particle_banks.banks.size) return;
  const emb_soa_buffer &bank = stage->particle_banks.banks[emitter.bank];
  int64_t r = bank.count;
  if ((emitter.property_flags & embPropertyFlag_spawn_location_source) && emitter.capture_bank != EMB_NO_INDEX &&
      emitter.capture_bank < stage->capture_banks.banks.size) {
    emb_soa_buffer &capture = stage->capture_banks.banks[emitter.capture_bank];
    capture.count = bank.count;
    capture.start = bank.start;
  }
  if (!stage->tick_jobs.control) return;
  const emb_spawn_controls *controls = emb__emitter_spawn_controls_of(emitter);
  emb_emitter_properties *properties = emb__emitter_properties_of(emitter);
  const emb_effect_instance &effect = stage->effects[emitter.effect];
  const uint32_t layer = emb__emitter_layer(controls);
  const int64_t per_job = particles_per_job(stage);
  uint32_t offset = 0, instance = 0;
  while (r > 0) {
    emb_control_job *job = append();
    if (!job) return;
    job->properties = properties;
    job->spawn_controls = const_cast<emb_spawn_controls *>(controls);
    job->stage = stage;
    job->emitter = index;
    job->first = offset;
    const job_share share = share_at(bank, per_job, offset, r);
    const uint32_t m = share.misalignment;
    const uint32_t take = share.take;
    job->end = offset + take;
    job->misalignment = m;
    if (take == r && m > 0)  // the last job, which starts off a lane boundary
      job->lanes = (m + job->end + 3) / 4 * 4;
    else
      job->lanes = (job->end + 3) / 4 * 4;
    job->output = recording_arrays ? &stage->layer_sprites[layer][stage->instance_buffer & 1] : &stage->instances[0];
    job->first_instance = instance;
    job->overall_scale = effect.overall_scale;
    job->stretch = effect.stretch;
    job->intensity = effect.state[7];
    job->noise = effect.noise;
    instance += take;
    r -= take;
    offset += take;
    if (post_jobs) emb__post_tick_job(stage, stage->tick_jobs.control, job);
  }
}

}  // namespace

void emb__simulate_emitter_control(emb_stage *stage, uint32_t index, bool recording_arrays, bool post_jobs) {
  build_control_jobs(stage, index, recording_arrays, post_jobs,
                     [stage] { return emb__append_tick_job(stage, &stage->control_jobs); });
}

namespace {

// The jobs an emitter's ageing is split into: a bank of several control
// jobs' particles whose dead leave from the front of the ring (no single-shot
// emitter, no ordered effect: the compaction walk is one pass over the whole
// ring), aged by the stage's own age function, takes one part per control
// job, over the same particles. The split depends on the bank alone, never
// on the workers, so every thread count ages alike.
uint32_t age_parts(const emb_stage *stage, const emb_emitter_instance &emitter, const emb_soa_buffer &bank) {
  if (stage->tick_jobs.age != emb__control_particle_age) return 1;
  const int64_t per_job = particles_per_job(stage);
  if (int64_t(bank.count) <= per_job - 3 || (emitter.state_flags & embSimulationFlag_single) ||
      emitter.effect >= stage->effects.size)
    return 1;
  if (stage->effects.data[emitter.effect].descriptor_flags & emb_effect_order_flags) return 1;
  uint32_t parts = 0;
  for (int64_t offset = 0, left = bank.count; left > 0; ++parts) {
    const uint32_t take = share_at(bank, per_job, uint32_t(offset), left).take;
    offset += take;
    left -= take;
  }
  return parts;
}

// The age jobs of one emitter, appended to `jobs` with `append` (null: out
// of memory).
template <typename Append>
void build_age_jobs(emb_stage *stage, uint32_t index, emb_vector<emb_age_job> *jobs, Append append) {
  if (!stage->tick_jobs.age) return;
  emb_emitter_instance &emitter = stage->emitters[index];
  if (emitter.bank == EMB_NO_INDEX || emitter.bank >= stage->particle_banks.banks.size) return;
  const emb_soa_buffer &bank = stage->particle_banks.banks[emitter.bank];
  const uint32_t first = jobs->size;
  emb_age_job *job = append();
  if (!job) return;
  job->last = bank.count - 1;  // -1 (all bits) for an empty bank
  job->emitter = index;
  job->properties = emb__emitter_properties_of(emitter);
  job->spawn_controls = emb__emitter_spawn_controls_of(emitter);
  const uint32_t m = bank.capacity ? emb__ring_slot(bank.start, bank.capacity) & 3 : 0;
  uint32_t c = (bank.count + 3) / 4 * 4;
  if (c - m < bank.count) c += 4;
  job->misalignment = m;
  job->lanes = c;
  job->stage = stage;
  // The other parts are copies of the first. Every part is in place before
  // the first is posted: an append that grows the job array finishes the
  // posted jobs and moves the others. Without room for every part the bank
  // ages in the one job.
  const uint32_t parts = age_parts(stage, emitter, bank);
  uint32_t made = 1;
  while (made < parts && append()) ++made;
  if (made < parts) jobs->size = first + 1;
  if (parts > 1 && made == parts) {
    const emb_age_job whole = jobs->data[first];
    const int64_t per_job = particles_per_job(stage);
    uint32_t offset = 0;
    for (uint32_t part = 0; part < parts; ++part) {
      emb_age_job &share = jobs->data[first + part];
      share = whole;
      share.parts = parts;
      share.part = part;
      share.pending = part == 0 ? parts : 0;
      share.first = offset;
      offset += share_at(bank, per_job, offset, int64_t(bank.count) - offset).take;
      share.end = offset;
    }
  }
}

}  // namespace

void emb__simulate_emitter_age(emb_stage *stage, uint32_t index, bool post_jobs) {
  const uint32_t first = stage->age_jobs.size;
  build_age_jobs(stage, index, &stage->age_jobs, [stage] { return emb__append_tick_job(stage, &stage->age_jobs); });
  if (post_jobs)
    for (uint32_t j = first; j < stage->age_jobs.size; ++j)
      emb__post_tick_job(stage, stage->tick_jobs.age, &stage->age_jobs.data[j]);
}

uint32_t emb__age_job_particles(const emb_age_job *job) {
  const uint64_t count = uint64_t(uint32_t(job->last + 1u));
  if (job->parts < 2) return uint32_t(count);
  return job->end - job->first;
}

// ---------------------------------------------------------------------------
// Posting the control and age phases

namespace {

// A job's set-up counts as this many particles when consecutive jobs are
// merged: an emitter with an empty bank still costs its set-up.
constexpr uint64_t kJobSetupParticles = 32;
// A new particle costs a few times what a control job spends on one, so a
// big spawn is cut into ranges of this share of the particles per job: the
// spawn phase of one big emitter then keeps every worker busy.
constexpr uint64_t kSpawnPartShare = 4;

// What building the jobs of the emitter `ahead` places down the control list
// reads, when that place is before `end`: two places ahead its instance,
// one place ahead (the instance asked for) its bank descriptor and effect
// fields. A hint only.
[[gnu::always_inline]] inline void prefetch_emitter(emb_stage *stage, uint32_t at, uint32_t ahead, uint32_t end) {
  if (at + ahead >= end) return;
  const uint32_t index = stage->control_list.data[at + ahead];
  if (index >= stage->emitters.size) return;
  const emb_emitter_instance *emitter = &stage->emitters.data[index];
  if (ahead > 1) {
    emb__prefetch_record(emitter);
    return;
  }
  if (emitter->bank >= stage->particle_banks.banks.size) return;
  emb__prefetch_record(&stage->particle_banks.banks.data[emitter->bank]);
  if (emitter->effect >= stage->effects.size) return;
  const emb_effect_instance *effect = &stage->effects.data[emitter->effect];
  emb__prefetch_lines(&effect->state[7], sizeof(float));
  emb__prefetch_lines(&effect->overall_scale, sizeof(float));
}

// The streams that the kernels of a plain sprite emitter read, in the order
// they first read them: motion, the sprite record, then ageing.
constexpr uint32_t kPlainStreams[] = {
    embParticleStream_life_fraction, embParticleStream_velocity_scale, embParticleStream_weight,
    embParticleStream_position_x,    embParticleStream_position_y,     embParticleStream_position_z,
    embParticleStream_velocity_x,    embParticleStream_velocity_y,     embParticleStream_velocity_z,
    embParticleStream_age,           embParticleStream_roll,           embParticleStream_roll_spin,
    embParticleStream_width,         embParticleStream_height,         embParticleStream_intensity,
    embParticleStream_image_frame,   embParticleStream_flags,          embParticleStream_sprite_link,
    embParticleStream_inverse_life};

// A thread's share of the tick's particles from which the control jobs ask
// for the particles of the jobs after them: a share this size (some 4 MB of
// the streams below) is past the thread's part of the caches. A smaller share
// mostly finds its lines in the caches, and the hints cost more than they
// save. The threads of a control phase in shares split the caches between
// them, and each effect phase on workers leaves their caches full of other
// lines, so they gain from much smaller shares. Measured on one thread: 10k
// and 20k particles lost 3-8%, 40k gained 7-16%. On nine threads in shares,
// the small-effect mix of 10k particles (1.1k a thread) neither gained nor
// lost, 30k (3.4k) gained 1%, 50k 2-4%, 70k 3-6%, 100k 7% and 1M 10%.
constexpr uint64_t kPrefetchParticlesPerThread = 32768;
constexpr uint64_t kSharePrefetchParticlesPerThread = 4096;
// The same for the spawn batches of a stage with workers (which run only
// the spawns too big for the effect batches).
constexpr uint64_t kSpawnSharePrefetchParticlesPerThread = 12288;
// A thread's share from which the small spawns of the effect phase on
// workers wait for their emitter's control job (emb__spawns_wait_for_control_shares).
// Measured on nine threads, the mix of 30k particles lost 2%, 50k 1%, 70k
// neither gained nor lost, 100k (11k a thread) gained 1% and 1M 5-7%.
constexpr uint64_t kShareSpawnWaitParticlesPerThread = 8192;

// The bank index of a control job's emitter (EMB_NO_INDEX: none).
inline uint32_t job_bank(const emb_control_job *job) {
  const emb_stage *stage = job->stage;
  if (job->emitter >= stage->emitters.size) return EMB_NO_INDEX;
  const uint32_t bank = stage->emitters.data[job->emitter].bank;
  return bank < stage->particle_banks.banks.size ? bank : EMB_NO_INDEX;
}

// A control job's emitter's stream record, which queueing its lines reads.
[[gnu::always_inline]] inline void prefetch_job_record(const emb_control_job *job) {
  const uint32_t bank = job_bank(job);
  if (bank != EMB_NO_INDEX) emb__prefetch_record(emb__particle_bank_streams(job->stage, bank));
}

}  // namespace

void emb__queue_control_job_lines(const emb_control_job *job, emb_prefetch_queue *queue) {
  emb__clear_prefetch_queue(queue);
  const uint32_t index = job_bank(job);
  if (index == EMB_NO_INDEX) return;
  emb_stage *stage = job->stage;
  const emb_soa_buffer &bank = stage->particle_banks.banks.data[index];
  if (bank.capacity == 0 || job->end <= job->first) return;
  const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, index);
  const uint32_t lo = emb__ring_slot(uint64_t(bank.start) + job->first, bank.capacity);
  const uint32_t count = job->end - job->first < bank.capacity ? job->end - job->first : bank.capacity;
  const uint32_t run = lo + count <= bank.capacity ? count : bank.capacity - lo;
  // The ring's slots [lo, lo + run), then [0, count - run) when they wrap.
  for (uint32_t s : kPlainStreams)
    if (const float *stream = emb__stream_f(streams, s))
      emb__queue_prefetch_run(queue, stream + lo, run * sizeof(float));
  if (run < count)
    for (uint32_t s : kPlainStreams)
      if (const float *stream = emb__stream_f(streams, s))
        emb__queue_prefetch_run(queue, stream, (count - run) * sizeof(float));
}

namespace {

// What one thread keeps while it runs control jobs one after another.
struct control_run {
  emb_prefetch_queue ahead;
  emb_instance_graph_cache graphs;
  emb_control_run shared{nullptr, &graphs};
  control_run() = default;
  control_run(const control_run &) = delete;
  control_run &operator=(const control_run &) = delete;
};

// Runs a control job with `function` in the run `run`, while its kernels
// ask for the lines of the job `next` (null: none), then asks for the lines
// they left.
void run_in(control_run &run, emb_work_queue *queue, emb_job_function function, emb_control_job *job,
            const emb_control_job *next) {
  run.shared.ahead = nullptr;
  if (next) {
    emb__queue_control_job_lines(next, &run.ahead);
    run.shared.ahead = &run.ahead;
  }
  job->run = &run.shared;
  function(queue, job);
  if (next) emb__prefetch_some(&run.ahead, emb_prefetch_queue::kLines);
  job->run = nullptr;
}

// Spawns of at most this many particles may wait for their emitter's first
// control job.
constexpr uint32_t kDeferredSpawnParticles = 256;

// Whether this tick's small spawns wait for the control phase, each run
// right before its emitter's first control job, which then finds the lines
// the spawn wrote (and the emitter's records) still in the caches instead of
// reading them from memory again. Only on a stage without workers, whose
// control jobs run one after the other in list order. The spawns must
// depend on nothing the phases between write, nor each other: as for the
// spawns the effect phase runs on workers (emb__spawns_may_leave_their_phase),
// and with the stage's own control and age functions (instrumentation
// counts on their phases). A spawn reads only its own emitter, bank, effect
// and spawn record, and a control or age job writes only its own emitter's
// particles, emitter and output. An effect ordered by age or depth keeps its
// spawns in the spawn phase: the ordering between reads their particles.
// The same conditions let the spawns on workers wait for the control shares.
bool spawns_may_wait_for_control(const emb_stage *stage) {
  const emb_tick_jobs &table = stage->tick_jobs;
  if (table.control != emb__control_particles || table.age != emb__control_particle_age) return false;
  return emb__spawns_may_leave_their_phase(stage) && emb__worker_paths_allowed(stage);
}
bool defers_spawns(const emb_stage *stage) {
  return emb__worker_thread_count() == 0 && spawns_may_wait_for_control(stage);
}

// Emitter e's spawn if it waits for the control phase, taken off the
// waiting ones (null: none).
[[gnu::always_inline]] inline emb_spawn_work *take_waiting_spawn(emb_stage *stage, uint32_t e) {
  if (e >= stage->deferred_spawns.size) return nullptr;
  emb_spawn_work *&entry = stage->deferred_spawns.data[e];
  emb_spawn_work *work = entry;
  if (work) entry = nullptr;
  return work;
}

// Runs emitter e's spawn if it waits for the control phase.
[[gnu::always_inline]] inline void run_deferred_spawn(emb_stage *stage, uint32_t e) {
  if (!stage->deferred_spawn_count) return;
  if (emb_spawn_work *work = take_waiting_spawn(stage, e)) {
    --stage->deferred_spawn_count;
    stage->tick_jobs.spawn(&stage->queue, work);
  }
}

// Runs every spawn still waiting, in emitter order, on the tick's thread as
// a job would run them.
void run_deferred_spawns(emb_stage *stage) {
  emb_mxcsr_guard guard;
  for (uint32_t e = 0; stage->deferred_spawn_count && e < stage->deferred_spawns.size; ++e)
    run_deferred_spawn(stage, e);
}

// The same in a control share, where only the thread that builds e's share,
// or the one that runs e's only control job, reads the entry; counts the
// spawn in `ran`.
[[gnu::always_inline]] inline void run_waiting_spawn_in_share(emb_stage *stage, uint32_t e, uint32_t *ran) {
  if (emb_spawn_work *work = take_waiting_spawn(stage, e)) {
    ++*ran;
    stage->tick_jobs.spawn(&stage->queue, work);
  }
}

// Takes the small spawns of this tick off the spawns to post when they may
// wait for the control phase (see defers_spawns), keeping the others in
// their order; only on a tick whose particles are past the caches (the
// spawn prefetch's judgement): with them in the caches there are no reads
// to save, and the spawn and control code taking turns costs more.
void defer_spawns(emb_stage *stage) {
  emb_vector<emb_spawn_work *> &list = stage->spawns_to_post;
  if (list.size == 0 || !stage->spawn_prefetch || !defers_spawns(stage)) return;
  emb_vector<emb_spawn_work *> &waiting = stage->deferred_spawns;
  if (waiting.size < stage->emitters.size && !waiting.resize(stage->emitters.size, nullptr)) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.size; ++i) {
    emb_spawn_work *work = list.data[i];
    const bool small = work->count <= kDeferredSpawnParticles && work->emitter < waiting.size &&
                       work->effect < stage->effects.size && !waiting.data[work->emitter];
    if (small && !(stage->effects.data[work->effect].descriptor_flags & emb_effect_order_flags)) {
      waiting.data[work->emitter] = work;
      ++stage->deferred_spawn_count;
    } else {
      list.data[kept++] = work;
    }
  }
  list.size = kept;
}

// Runs the batch of jobs that starts at data, one after the other, with the
// phase's job function from the tick's job table.
template <typename Job, emb_job_function emb_tick_jobs::*Entry>
void run_batch(emb_work_queue *queue, void *data) {
  Job *job = static_cast<Job *>(data);
  const emb_job_function function = job->stage->tick_jobs.*Entry;
  const uint32_t count = job->batch ? job->batch : 1;
  if constexpr (std::is_same_v<Job, emb_control_job>) {
    const bool ask = job->stage->control_prefetch;  // for the particles of the job after each
    control_run run;
    emb_stage *stage = job->stage;
    for (uint32_t i = 0; i < count; ++i) {
      if (ask && count - i > 2) prefetch_job_record(job + i + 2);
      run_deferred_spawn(stage, job[i].emitter);
      run_in(run, queue, function, job + i, ask && count - i > 1 ? job + i + 1 : nullptr);
      // An emitter aged with its control job: its particles are still in
      // the caches.
      if (job[i].age_job) stage->tick_jobs.age(queue, &stage->age_jobs.data[job[i].age_job - 1]);
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) function(queue, job + i);
  }
}

// Whether an emitter's ageing may run right after its control jobs instead
// of in the age phase: its effect keeps no depth lists (whose entries ageing
// rewrites while other emitters' control jobs read them), it keeps no
// capture bank, and the tick runs its own control and age functions. An
// emitter of one control job ages in one job after it; one of several ages
// in one part per control job, each part right after the control job of the
// same particles (lane groups are never shared between jobs), and the last
// part to finish, after every control job of the emitter, moves the ring's
// start. Single-shot emitters, whose ageing compacts the whole ring, keep
// the age phase. The age job reads only the emitter, its bank and its
// effect's location store, none of which another control job writes, so the
// results are the same.
bool ages_with_control(const emb_stage *stage, uint32_t index, uint32_t jobs) {
  const emb_tick_jobs &table = stage->tick_jobs;
  if (jobs == 0 || table.control != emb__control_particles || table.age != emb__control_particle_age) return false;
  const emb_emitter_instance &emitter = stage->emitters.data[index];
  if (emitter.capture_bank != EMB_NO_INDEX || (emitter.property_flags & embPropertyFlag_spawn_location_source))
    return false;
  if (emitter.effect >= stage->effects.size) return false;
  if (stage->effects.data[emitter.effect].descriptor_flags & emb_effect_order_flags) return false;
  return jobs == 1 || age_parts(stage, emitter, stage->particle_banks.banks.data[emitter.bank]) == jobs;
}

// The most a batch of a phase weighing about `estimate` takes: the stage's
// particles per job, less on a stage with little work, so that the phase
// still comes in a few batches per thread.
constexpr uint64_t kBatchesPerThread = 4;
constexpr uint64_t kLeastBatchWeight = 256;
uint64_t batch_limit(const emb_stage *stage, uint64_t estimate) {
  const uint64_t most = uint64_t(particles_per_job(stage));
  const uint32_t workers = emb__worker_thread_count();
  if (workers == 0) return most;
  const uint64_t share = estimate / ((uint64_t(workers) + 1) * kBatchesPerThread);
  const uint64_t least = most < kLeastBatchWeight ? most : kLeastBatchWeight;
  return share < least ? least : (share < most ? share : most);
}

// Gathers consecutive jobs of one phase (by their index in the stage's job
// array, whose storage may move while a batch is open) into batches of at
// most the batch limit's weight, and posts each batch as one job. A
// batch of one job is posted as that job.
template <typename Job, emb_job_function emb_tick_jobs::*Entry>
struct JobBatcher {
  emb_stage *stage;
  emb_vector<Job> *jobs;
  uint64_t limit;
  uint32_t first = 0;
  uint32_t count = 0;
  uint64_t weight = 0;

  JobBatcher(emb_stage *s, emb_vector<Job> *j, uint64_t estimate)
      : stage(s), jobs(j), limit(batch_limit(s, estimate)) {}

  void Add(uint32_t index, uint64_t particles) {
    const uint64_t w = particles + kJobSetupParticles;
    if (count && (weight + w > limit || first + count != index)) Post();
    if (count == 0) first = index;
    ++count;
    weight += w;
  }

  void Post() {
    if (count == 0) return;
    const emb_job_function function = stage->tick_jobs.*Entry;
    Job *head = &jobs->data[first];
    if (function) {
      head->batch = count > 1 ? count : 0;
      bool alone = count == 1;
      if constexpr (std::is_same_v<Job, emb_control_job>)
        alone = alone && !head->age_job && !stage->deferred_spawn_count;
      emb__add_work_to_queue(&stage->queue, head, alone ? function : &run_batch<Job, Entry>);
    }
    count = 0;
    weight = 0;
  }
};

// Last tick's sprites, which stand for the particles the control jobs and
// most of the age jobs take.
uint64_t last_tick_sprites(emb_stage *stage) {
  return std::atomic_ref<uint32_t>(stage->sprite_count).load(std::memory_order_relaxed);
}

// What the spawn steps of a spawn read first, asked for over the spawns
// before it, each step reading what the one before asked for: five spawns
// ahead the work itself; four ahead its emitter and its bank's stream
// record; three ahead the bank's ring record; two ahead, in every stream,
// the line of the first new particle's slot. (One step closer gained half
// as much on 100k particles; one further, less.) A hint only.
[[gnu::always_inline]] inline void prefetch_spawn(emb_spawn_work *const *works, uint32_t i, uint32_t count) {
  const emb_stage *stage = works[0]->stage;
  // The ring record of a spawn's bank (null: none), read once its emitter
  // was asked for.
  const auto ring_of = [stage](const emb_spawn_work *work) -> const emb_soa_buffer * {
    if (work->emitter >= stage->emitters.size) return nullptr;
    const uint32_t bank = stage->emitters.data[work->emitter].bank;
    return bank < stage->particle_banks.banks.size ? &stage->particle_banks.banks.data[bank] : nullptr;
  };
  if (i + 5 < count) emb__prefetch_record(works[i + 5]);
  if (i + 4 < count) {
    const emb_spawn_work *work = works[i + 4];
    if (work->emitter < stage->emitters.size) emb__prefetch_record(&stage->emitters.data[work->emitter]);
    emb__prefetch_record(work->streams);
  }
  if (i + 3 < count) emb__prefetch_record(ring_of(works[i + 3]));
  if (i + 2 < count) {
    const emb_spawn_work *work = works[i + 2];
    const emb_soa_buffer *ring = work->streams && work->count ? ring_of(work) : nullptr;
    if (!ring || ring->capacity == 0) return;
    const uint32_t slot = emb__ring_slot(uint64_t(ring->start) + work->ring_offset, ring->capacity);
    for (uint32_t s = 0; s < emb_particle_stream_count; ++s)
      if (const char *stream = static_cast<const char *>(work->streams->stream[s]))
        _mm_prefetch(stream + size_t(slot) * emb__particle_stream_width(s), _MM_HINT_T0);
  }
}

// The spawn phase's batches: data points at the batch's first entry of the
// stage's spawns to post, whose work holds the batch length.
void run_spawn_batch(emb_work_queue *queue, void *data) {
  emb_spawn_work **works = static_cast<emb_spawn_work **>(data);
  const emb_job_function function = works[0]->stage->tick_jobs.spawn;
  const uint32_t count = works[0]->batch ? works[0]->batch : 1;
  const bool ask = works[0]->stage->spawn_prefetch;
  for (uint32_t i = 0; i < count; ++i) {
    if (ask) prefetch_spawn(works, i, count);
    function(queue, works[i]);
  }
}

}  // namespace

void emb__post_spawn_jobs(emb_stage *stage) {
  const emb_job_function function = stage->tick_jobs.spawn;
  if (!function) return;
  // The spawns' records and slots miss the caches where the control jobs'
  // particles do (on one thread 100k particles gained 2-3%, 10k neither
  // gained nor lost).
  const uint64_t threads = uint64_t(emb__worker_thread_count()) + 1;
  stage->spawn_prefetch = last_tick_sprites(stage) / threads >=
                          (threads > 1 ? kSpawnSharePrefetchParticlesPerThread : kPrefetchParticlesPerThread);
  const uint64_t limit = uint64_t(particles_per_job(stage));
  const uint64_t part_size = limit / kSpawnPartShare ? limit / kSpawnPartShare : 1;
  emb_vector<emb_spawn_work *> &list = stage->spawns_to_post;
  defer_spawns(stage);
  // A big spawn runs as ranges of `part_size` particles, each a job of its
  // own; room for the ranges of every spawn bigger than one range is made
  // first, so no range moves once posted.
  stage->spawn_parts.clear();
  uint64_t most = 0;
  for (uint32_t i = 0; i < list.size; ++i)
    if (list.data[i]->count > part_size) most += (list.data[i]->count + part_size - 1) / part_size;
  const bool split = most <= UINT32_MAX && stage->spawn_parts.reserve(uint32_t(most));
  const auto big = [&](const emb_spawn_work *work) { return split && work->count > part_size; };
  uint32_t i = 0;
  while (i < list.size) {
    emb_spawn_work *work = list.data[i];
    uint32_t draws[embSpawnDraws_count];
    const uint32_t parts = big(work) ? emb__spawn_part_count(stage, work, uint32_t(part_size), draws) : 0;
    if (parts) {
      for (uint32_t p = 0; p < parts; ++p) {
        const uint32_t first = uint32_t(uint64_t(p) * part_size);
        const uint32_t end = p + 1 < parts ? uint32_t(first + part_size) : work->count;
        emb_spawn_part_job *job = stage->spawn_parts.data + stage->spawn_parts.size++;
        emb__make_spawn_part(job, work, first, end, draws);
        emb__add_work_to_queue(&stage->queue, &job->work, function);
      }
      ++i;
      continue;
    }
    uint64_t weight = uint64_t(work->count) + kJobSetupParticles;
    uint32_t end = i + 1;
    while (end < list.size && !big(list.data[end])) {
      const uint64_t w = uint64_t(list.data[end]->count) + kJobSetupParticles;
      if (weight + w > limit) break;
      weight += w;
      ++end;
    }
    const uint32_t count = end - i;
    work->batch = count > 1 ? count : 0;
    if (count > 1)
      emb__add_work_to_queue(&stage->queue, &list.data[i], run_spawn_batch);
    else
      emb__add_work_to_queue(&stage->queue, work, function);
    i = end;
  }
}

namespace {

// ---------------------------------------------------------------------------
// The control phase in shares
//
// On workers, the control list is cut into small shares, several per
// thread, in list order. Every thread (the workers and the tick's thread)
// takes the next share from one counter, builds its control and age jobs and
// runs them, until none is left, and then runs the jobs left in every built
// share (a big emitter's many jobs are shared out so). No share belongs to a
// thread: a worker that starts late, or loses its processor, holds at most
// the one share it is building and the job it is running, and the others
// take the rest. Which thread runs a job, and in what order, changes nothing
// that is computed: a job reads and writes only its own emitter's particles
// and output, and the emitters that age in the age phase are the ones the
// serial build leaves there.

constexpr uint32_t kLeastSharedEmitters = 64;
// Shares per thread, and the fewest emitters a share holds.
constexpr uint32_t kSharesPerThread = 8;
constexpr uint32_t kLeastShareEmitters = 8;

// Whether this tick's control phase may run in shares: on workers, with the
// stage's own job functions, and where the effect phase may run on workers.
bool plan_shares(emb_stage *stage, bool recording_arrays) {
  const uint32_t workers = emb__worker_thread_count();
  if (workers == 0 || recording_arrays || stage->control_list.size < kLeastSharedEmitters) return false;
  const emb_tick_jobs &table = stage->tick_jobs;
  if (table.control != emb__control_particles || table.age != emb__control_particle_age) return false;
  if (!emb__worker_paths_allowed(stage)) return false;

  const uint32_t n = stage->control_list.size;
  const uint32_t most = n / kLeastShareEmitters;
  const uint32_t wanted = (workers + 1) * kSharesPerThread;
  const uint32_t shares = wanted < most ? wanted : most;
  if (!stage->control_shares.reserve(shares)) return false;
  while (stage->control_shares.size < shares) {
    emb_control_share *share = stage->control_shares.emplace_zeroed();
    share->jobs.alignment = 16;
  }
  const uint32_t emitters = stage->emitters.size;
  if (stage->aged_in_control.size < emitters && !stage->aged_in_control.resize(emitters, 0u)) return false;
  if (++stage->control_round == 0) {
    for (uint32_t &stamp : stage->aged_in_control) stamp = 0;
    stage->control_round = 1;
  }
  for (uint32_t s = 0; s < shares; ++s) {
    emb_control_share &share = stage->control_shares.data[s];
    share.jobs.clear();
    share.ages.clear();
    share.first = uint32_t(uint64_t(s) * n / shares);
    share.end = uint32_t(uint64_t(s + 1) * n / shares);
    share.built = 0;
    share.next = 0;
  }
  stage->control_share_count = shares;
  stage->next_control_share = 0;
  return true;
}

void build_share(emb_stage *stage, emb_control_share &share, uint32_t *ran) {
  const auto append_job = [&share] { return share.jobs.emplace_zeroed(); };
  const auto append_age = [&share] { return share.ages.emplace_zeroed(); };
  for (uint32_t i = share.first; i < share.end; ++i) {
    const uint32_t e = stage->control_list.data[i];
    prefetch_emitter(stage, i, 2, share.end);  // not another thread's emitters
    prefetch_emitter(stage, i, 1, share.end);
    const uint32_t before = share.jobs.size;
    build_control_jobs(stage, e, false, false, append_job);
    const uint32_t jobs = share.jobs.size - before;
    // A waiting spawn runs before its emitter's one control job; that of
    // an emitter with none or several runs now, before any can run.
    if (jobs != 1 && stage->shares_take_spawns) run_waiting_spawn_in_share(stage, e, ran);
    if (!ages_with_control(stage, e, jobs)) continue;
    const uint32_t age = share.ages.size;
    build_age_jobs(stage, e, &share.ages, append_age);
    if (share.ages.size != age + jobs) {
      share.ages.size = age;  // without room for every part it ages in the age phase
      continue;
    }
    for (uint32_t j = 0; j < jobs; ++j) share.jobs.data[before + j].age_job = age + 1 + j;
    stage->aged_in_control.data[e] = stage->control_round;
  }
}

// Runs the jobs of a built share that no other thread takes first; false
// when none was left. With `ask`, the thread claims each job before it runs
// the one before, so that no other thread runs it (and moves its ring)
// while its lines are queued for that job's kernels.
bool run_share_jobs(emb_stage *stage, emb_control_share &share, bool ask, uint32_t *ran) {
  std::atomic_ref<uint32_t> next(share.next);
  uint32_t j = next.fetch_add(1, std::memory_order_relaxed);
  if (j >= share.jobs.size) return false;
  control_run run;
  while (j < share.jobs.size) {
    emb_control_job *job = &share.jobs.data[j];
    const uint32_t after = ask ? next.fetch_add(1, std::memory_order_relaxed) : EMB_NO_INDEX;
    if (stage->shares_take_spawns) run_waiting_spawn_in_share(stage, job->emitter, ran);
    run_in(run, &stage->queue, stage->tick_jobs.control, job,
           after < share.jobs.size ? &share.jobs.data[after] : nullptr);
    if (job->age_job) stage->tick_jobs.age(&stage->queue, &share.ages.data[job->age_job - 1]);
    j = ask ? after : next.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

void run_control_shares(emb_work_queue *, void *data) {
  emb_stage *stage = static_cast<emb_stage *>(data);
  const uint32_t count = stage->control_share_count;
  const bool ask = stage->control_prefetch;
  uint32_t ran = 0;  // waiting spawns run
  std::atomic_ref<uint32_t> next_share(stage->next_control_share);
  uint32_t last = 0;
  for (uint32_t s = next_share.fetch_add(1, std::memory_order_relaxed); s < count;
       s = next_share.fetch_add(1, std::memory_order_relaxed)) {
    emb_control_share &share = stage->control_shares.data[s];
    build_share(stage, share, &ran);
    std::atomic_ref<uint32_t>(share.built).store(1, std::memory_order_release);
    run_share_jobs(stage, share, ask, &ran);
    last = s;
  }
  // Then the jobs left in every share, as the shares are built, from the
  // last one this thread took on: done after a pass that found every share
  // built and no job left in any.
  for (;;) {
    bool all_built = true, any = false;
    for (uint32_t k = 0; k < count; ++k) {
      emb_control_share &share = stage->control_shares.data[(last + k) % count];
      if (!std::atomic_ref<uint32_t>(share.built).load(std::memory_order_acquire)) {
        all_built = false;
        continue;
      }
      if (run_share_jobs(stage, share, ask, &ran)) any = true;
    }
    if (all_built && !any) break;
    if (!any) _mm_pause();
  }
  if (ran) std::atomic_ref<uint32_t>(stage->deferred_spawn_count).fetch_sub(ran, std::memory_order_relaxed);
}

}  // namespace

void emb__post_control_jobs(emb_stage *stage, bool recording_arrays) {
  // Spawns that waited for this phase run before their emitter's first
  // control job: in shares on workers, in the batches' order on one thread.
  // Otherwise (workers started since the spawn phase, or a control phase
  // on workers not in shares) they run first.
  const uint64_t threads = uint64_t(emb__worker_thread_count()) + 1;
  stage->control_in_shares = plan_shares(stage, recording_arrays);
  stage->shares_take_spawns = stage->control_in_shares && stage->deferred_spawn_count;
  if (stage->deferred_spawn_count && threads > 1 && !stage->control_in_shares) run_deferred_spawns(stage);
  stage->control_prefetch = last_tick_sprites(stage) / threads >=
                            (stage->control_in_shares ? kSharePrefetchParticlesPerThread : kPrefetchParticlesPerThread);
  if (stage->control_in_shares) {
    // One runner per worker; the tick's thread runs one too.
    const uint32_t workers = uint32_t(threads - 1);
    for (uint32_t w = 0; w < workers; ++w) emb__add_work_to_queue(&stage->queue, stage, run_control_shares);
    emb_mxcsr_guard guard;  // as a job on the tick's thread runs
    run_control_shares(&stage->queue, stage);
    return;
  }
  const uint64_t particles = last_tick_sprites(stage);
  JobBatcher<emb_control_job, &emb_tick_jobs::control> batcher(
      stage, &stage->control_jobs, 2 * particles + uint64_t(stage->control_list.size) * kJobSetupParticles);
  for (uint32_t i = 0; i < stage->control_list.size; ++i) {
    const uint32_t e = stage->control_list.data[i];
    prefetch_emitter(stage, i, 2, stage->control_list.size);
    prefetch_emitter(stage, i, 1, stage->control_list.size);
    const uint32_t before = stage->control_jobs.size;
    emb__simulate_emitter_control(stage, e, recording_arrays, false);
    const uint32_t jobs = stage->control_jobs.size - before;
    if (ages_with_control(stage, e, jobs)) {
      // Built before the jobs are posted; growing the age jobs finishes the
      // posted jobs first, so none reads the old storage. Without room for
      // every part the emitter ages in the age phase.
      const uint32_t age = stage->age_jobs.size;
      emb__simulate_emitter_age(stage, e, false);
      if (stage->age_jobs.size == age + jobs)
        for (uint32_t j = 0; j < jobs; ++j) stage->control_jobs.data[before + j].age_job = age + 1 + j;
      else
        stage->age_jobs.size = age;
    }
    for (uint32_t j = before; j < stage->control_jobs.size; ++j) {
      const emb_control_job &job = stage->control_jobs.data[j];
      const uint32_t age = job.age_job ? emb__age_job_particles(&stage->age_jobs.data[job.age_job - 1]) : 0u;
      batcher.Add(j, uint64_t(job.end - job.first) + age);
    }
  }
  batcher.Post();
}

// On workers a small spawn the effect batches would run right after its
// emitter's update waits, once a thread's share of the particles is past its
// caches, for the control phase in shares instead: the thread that builds
// the emitter's control jobs runs it there if the emitter has none or
// several (before any can run), else the thread that runs its one job runs
// it right before, when the job before has queued the lines the spawn
// writes. The conditions are those of the waiting spawns on one thread
// (spawns_may_wait_for_control), and the effect batches keep the spawns of
// effects ordered by age or depth. Should the control phase not run in
// shares, the waiting spawns run before its jobs.
bool emb__spawns_wait_for_control_shares(emb_stage *stage) {
  if (!spawns_may_wait_for_control(stage)) return false;
  const uint64_t threads = uint64_t(emb__worker_thread_count()) + 1;
  if (last_tick_sprites(stage) / threads < kShareSpawnWaitParticlesPerThread) return false;
  if (stage->deferred_spawns.size < stage->emitters.size &&
      !stage->deferred_spawns.resize(stage->emitters.size, nullptr))
    return false;
  return true;
}

void emb__run_waiting_spawns(emb_stage *stage) { run_deferred_spawns(stage); }

void emb__post_age_jobs(emb_stage *stage) {
  const uint64_t particles = last_tick_sprites(stage);
  JobBatcher<emb_age_job, &emb_tick_jobs::age> batcher(
      stage, &stage->age_jobs, particles + uint64_t(stage->control_list.size) * kJobSetupParticles);
  // The age jobs already run with their control jobs come first, in control
  // list order.
  uint32_t aged = 0;
  const uint32_t aged_count = stage->age_jobs.size;
  for (uint32_t i = 0; i < stage->control_list.size; ++i) {
    const uint32_t e = stage->control_list.data[i];
    if (stage->control_in_shares && e < stage->aged_in_control.size &&
        stage->aged_in_control.data[e] == stage->control_round)
      continue;
    if (aged < aged_count && stage->age_jobs.data[aged].emitter == e) {
      const uint32_t parts = stage->age_jobs.data[aged].parts;
      aged += parts > 1 ? parts : 1;
      continue;
    }
    prefetch_emitter(stage, i, 2, stage->control_list.size);
    prefetch_emitter(stage, i, 1, stage->control_list.size);
    const uint32_t before = stage->age_jobs.size;
    emb__simulate_emitter_age(stage, e, false);
    for (uint32_t j = before; j < stage->age_jobs.size; ++j)
      batcher.Add(j, emb__age_job_particles(&stage->age_jobs.data[j]));
  }
  batcher.Post();
}
