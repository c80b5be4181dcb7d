// Internal view of the stage update: the update request and its run of
// ticks, the phases of one tick, the per-tick update of effects and
// emitters, and the spawn amount and spawn set-up of an emitter.
//
// A tick runs on one thread under the stage's update lock. Its phases are, in
// order: warm-up passes, effect and emitter updates (single-threaded, in
// effect-list order, because the sprite reservations depend on the order),
// spawn jobs, GPU emitter records, ribbon buckets, sprite ordering, control
// jobs, age jobs, buffer sizing, depth-list compaction and depth sorting.
// Each job phase posts its jobs to the stage's work queue and drains it before
// the next phase starts; without worker threads every job runs inline.
//
// The job functions the tick posts come from the job table below. Its
// entries start at the functions of the areas that own them (spawn steps,
// control kernels, ribbons, GPU groups, depth sorting); an entry whose area
// is not linked yet is null and its phase posts nothing.
#pragma once

#include <cstdint>

#include "context/jobs.h"
#include "stage/control/control_internal.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/control/forces_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/output/sprite_ordering_internal.h"
#include "stage/stage_internal.h"
#include "stage/update_handoff_internal.h"

// The phases call into the areas that own them, declared in their headers:
// spawn locations (emb__user_location_spawn), the age job
// (emb__control_particle_age), ribbon buckets and buffers, GPU emitter groups
// (emb__spawns_on_gpu, emb__record_gpu_groups, emb__layout_gpu_groups),
// sprite ordering and depth sorting, and the turn of an emitter towards the
// camera (emb__face_emitter_to_camera).

// ---------------------------------------------------------------------------
// The tick's job table

// Phases a tick reports to the table's observer, in the order they run.
enum emb_tick_phase : uint32_t {
  embTickPhase_warmup_pass = 0,  // once per warm-up pass, before its effect updates
  embTickPhase_effects = 1,  // effect and emitter updates
  embTickPhase_spawn = 2,
  embTickPhase_gpu_records = 3,
  embTickPhase_ribbon_buckets = 4,
  embTickPhase_ordering = 5,
  embTickPhase_control = 6,
  embTickPhase_age = 7,
  embTickPhase_buffers = 8,
  embTickPhase_depth = 9,
  embTickPhase_end = 10,
};

// The job functions of the areas that own the tick's phases: the table every
// new stage starts with (emb_stage::tick_jobs).
emb_tick_jobs emb__owners_tick_jobs();

// Posts one job of a tick on the stage's work queue; a null function (an
// entry whose area is not linked) posts nothing.
inline void emb__post_tick_job(emb_stage *stage, emb_job_function function, void *data) {
  if (function) emb__add_work_to_queue(&stage->queue, data, function);
}

// Room for one more record in a job array whose records jobs may be reading:
// when it must grow, the posted jobs are finished first so that none holds a
// pointer into the old storage.
template <typename T>
T *emb__append_tick_job(emb_stage *stage, emb_vector<T> *jobs) {
  if (jobs->size == jobs->capacity) {
    emb__complete_work_queue(&stage->queue);
    const uint64_t grown = uint64_t(jobs->capacity) + jobs->capacity / 2;
    if (!jobs->reserve(uint32_t(grown < 8 ? 8 : (grown > UINT32_MAX ? UINT32_MAX : grown)))) return nullptr;
  }
  return jobs->emplace_zeroed();
}

// ---------------------------------------------------------------------------
// Update request and ticks

// The update request and its hand-off to the stage's update thread
// (emb__do_stage_update) and the thread are declared in
// stage/update_handoff_internal.h; the spawn job (emb__do_spawn_work) in
// stage/spawn/spawn_internal.h.

// Runs the stored request under the update lock: sub_steps ticks of
// min(ms, 240) ms, the last final_ticks of them output ticks.
void emb__update_stage(emb_stage *stage);
// One tick of min(ms, 240) ms; output false writes no sprites.
void emb__update_stage_tick(emb_stage *stage, double ms, bool output);

// Per-effect planning of a tick: spawn-location ageing, the effect update,
// its life or retirement, and the update of each of its emitters (which
// reserves sprites and sets up spawns). list is the effect list being built.
void emb__simulate_effect_spawn(emb_stage *stage, emb_effect_entry *entry, uint32_t list);
// Building a phase's jobs (in stage/control/control_pipeline.cpp with the
// control job itself):
// Posts the control jobs of one emitter (ranges of at most particles_per_job
// particles starting on 4-lane boundaries). post false only appends them to
// the stage's control jobs.
void emb__simulate_emitter_control(emb_stage *stage, uint32_t emitter, bool recording_arrays, bool post = true);
// Posts (or, without workers, runs) the age job of one emitter; a bank of
// several jobs' particles whose dead leave from the front of its ring ages in
// one job per particles_per_job particles. post false only appends them to the
// stage's age jobs.
void emb__simulate_emitter_age(emb_stage *stage, uint32_t emitter, bool post = true);
// The particles an age job ages: its share of its bank.
uint32_t emb__age_job_particles(const emb_age_job *job);
// The control and age phases: the jobs of every emitter of the control list,
// consecutive jobs posted together up to particles_per_job particles a job;
// on workers, the control phase of a long list runs in one share per thread
// instead (see control_pipeline.cpp).
void emb__post_control_jobs(emb_stage *stage, bool recording_arrays);
void emb__post_age_jobs(emb_stage *stage);
// The spawn phase: the stage's spawns to post, consecutive small ones posted
// together in the same way.
void emb__post_spawn_jobs(emb_stage *stage);

// ---------------------------------------------------------------------------
// Effects and emitters

// Per-tick update of an effect: state from its graphs, transform, time and
// looping, bookmarks, idle time.
void emb__update_effect(emb_stage *stage, uint32_t slot);
// Samples the effect's global and transform graphs at its time.
void emb__update_effect_state(emb_stage *stage, uint32_t slot);
// World transform of a point relative to an effect: rotation = the
// reference's rotation x the quaternion of euler (pitch, yaw, roll), scale =
// the reference's overall scale, position = the reference's position + the
// reference's rotation applied to (position + offset).
void emb__transform_effect(const float euler[3], float *scale_out, float position_out[3], const float position[3],
                           const float offset[3], float rotation_out[4], const emb_effect_instance *reference);
// Recomputes the effect's world position and rotation from its transform
// values (unless the host fixed them, flag 0x40).
void emb__transform_effect(emb_stage *stage, uint32_t slot);
// Per-tick update of one emitter: transform, spawn amount, sprite
// reservation, spawn set-up, age and activity. data is its emb_spawn_work.
void emb__update_emitter(emb_work_queue *queue, void *work);
// Samples the emitter's shape-size graphs by its emission type.
void emb__update_emitter_state(emb_stage *stage, emb_emitter_instance *emitter, uint32_t effect, emb_spawn_work *work);

// The host's warm-up request: the effect runs warm-up passes from the next
// tick on until its age has grown by ms (a queued effect keeps the larger
// target); each update spends at most the stage's warm-up budget on them.
void emb__add_warmup_to_effect(emb_stage *stage, uint32_t slot, float ms);

// ---------------------------------------------------------------------------
// Spawn amounts and spawn set-up

// The emitter's own records in its library, or null for a damaged index.
inline emb_emitter_properties *emb__emitter_properties_of(const emb_emitter_instance &emitter) {
  const emb_effect_library *library = emitter.library;
  return library && emitter.properties < library->emitter_properties.size
             ? &library->emitter_properties.data[emitter.properties]
             : nullptr;
}
inline emb_spawn_controls *emb__emitter_spawn_controls_of(const emb_emitter_instance &emitter) {
  const emb_effect_library *library = emitter.library;
  return library && emitter.spawn_controls < library->spawn_controls.size
             ? &library->spawn_controls.data[emitter.spawn_controls]
             : nullptr;
}

// The sprites an emitter's a live and n new particles take past those the
// output already holds, on a stage that grows its output: when they would
// reach its capacity it grows to a + n + capacity + 1 (and so do the layer's
// capture links, when given). Never past the capacity: particles whose
// sprites do not fit draw none.
inline uint32_t emb__fit_sprites_growing(emb_buffer *output, uint32_t a, uint32_t n,
                                         emb_vector<emb_uid_record> *links) {
  const uint64_t used = output->size;
  if (uint64_t(a) + used + n >= output->capacity) {
    const uint64_t wanted = uint64_t(a) + n + output->capacity + 1;
    if (wanted <= UINT32_MAX && output->reserve(uint32_t(wanted)) && links) links->reserve(uint32_t(wanted));
  }
  const uint64_t cap = output->capacity;
  const uint64_t room = cap > used ? cap - used : 0;
  const uint64_t asked = uint64_t(a) + n;
  return uint32_t(asked < room ? asked : room);
}

// Whether the effect stays in the effect list this tick: while within its
// idle allowance, and once more on the tick it finishes (which marks it
// finished); a finished effect leaves.
inline bool emb__effect_stays_listed(emb_effect_instance &effect) {
  if (effect.idle_allowance >= effect.idle_time) return true;
  if (effect.flags & embEffectState_finished) return false;
  effect.flags |= embEffectState_finished;
  return true;
}

// The distance from the camera to the effect.
inline float emb__effect_camera_distance(const emb_stage *stage, const emb_effect_instance &effect) {
  const float dx = effect.position[0] - stage->camera_position[0];
  const float dy = effect.position[1] - stage->camera_position[1];
  const float dz = effect.position[2] - stage->camera_position[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  return d2 > 0.0f ? 1.0f / emb__fast_inverse_sqrt(d2) : 0.0f;
}

// Fills a zeroed spawn record for emitter e's update into effect list `list`.
inline void emb__begin_spawn_work(emb_stage *stage, emb_spawn_work *work, uint32_t e, uint32_t list) {
  const emb_emitter_instance &emitter = stage->emitters[e];
  work->random[0] = stage->job_random[0];
  work->random[1] = stage->job_random[1];
  work->stage = stage;
  work->properties = emb__emitter_properties_of(emitter);
  work->spawn_controls = emb__emitter_spawn_controls_of(emitter);
  work->emitter = e;
  work->effect_list = list;
}

// Adds the spawn to the tick's spawns to post; while the effects update on
// workers it is only marked (its count), and the tick's thread posts it in
// list order. False when the list has no room.
inline bool emb__queue_spawn(emb_stage *stage, emb_spawn_work *work) {
  if (stage->effects_in_jobs) return true;
  return stage->spawns_to_post.push_back(work) != nullptr;
}
// The effect phase on workers when this tick can take it (see
// effect_jobs.cpp): every effect of the current list updated into list
// `next`, byte for byte as the serial loop does. False, having changed
// nothing, when the tick must take the serial loop.
bool emb__update_effects_in_jobs(emb_stage *stage, uint32_t next);
// Whether this tick may take the worker paths of the effect and control
// phases, which redo in order only what those phases order among themselves:
// no recording, capture arrays or warm-up, no GPU emitters, no location
// stores, no live ribbon emitters and no capture banks in use.
bool emb__worker_paths_allowed(const emb_stage *stage);
// Whether this tick's spawns may run outside the spawn phase, beside their
// own emitter's other work (in the effect batches on workers, before the
// emitter's control job on one thread), on a tick that takes the worker
// paths: only with the stage's own spawn function (instrumentation counts
// on its phase) and no spawn callback (it is told the effect's handle, whose
// generation the in-order steps move for a retiring effect, and may call
// into the stage).
bool emb__spawns_may_leave_their_phase(const emb_stage *stage);
// Whether the small spawns the effect phase on workers would run in its
// batches wait for their emitter's first control job instead (see
// control_pipeline.cpp).
bool emb__spawns_wait_for_control_shares(emb_stage *stage);
// Runs every spawn still waiting for the control phase, in emitter order.
void emb__run_waiting_spawns(emb_stage *stage);
// Releases the ribbon emitters of an effect that finished.
void emb__release_effect_ribbons(emb_stage *stage, uint32_t slot);
// The effect phase's batch runner (the tick-table entry).
void emb__run_effect_batches(emb_work_queue *queue, void *stage);
// Asks for the records that updating the effects one and two places after
// place i of the current list reads, of those before place `end` (a batch
// asks for its own effects only: the next batch's may be updating on another
// thread). A hint only.
void emb__prefetch_effect(emb_stage *stage, uint32_t i, uint32_t end);

// Most particles the emitter can spawn this tick; keeps its amount (per tick),
// interval and current amount up to date.
uint32_t emb__emitter_spawn_amount(emb_stage *stage, emb_spawn_work *work, uint32_t emitter,
                                   emb_effect_instance *effect, const emb_spawn_controls *controls);
// Turns the rate into this tick's count (at most the work's requested count),
// limits it to a GPU ring's room, splits it over the location runs, reserves
// the bank slots and depth entries and queues the spawn. Sets work->spawned.
void emb__spawn_ring_particles(emb_stage *stage, emb_spawn_work *work);
// Single Other Emitter shots keep this tick's bursts in the spawner's
// source_bursts: one entry per bursting source in ring order (the source's
// ring index from the capture bank's start and its particle count). The spawn
// amount writes them, the spawn step reads them; the source's spawn timers
// are only read.
// Once every spawn amount of the tick has read them (after the emitter
// phase, before the spawn jobs), the timers of each capture bank that was
// read advance by the tick, once whatever the number of spawners.
void emb__advance_burst_clocks(emb_stage *stage);
// Size factor of use_spawn_ratio emitters (1 without it).
float emb__spawn_area_scale(const emb_emitter_instance *emitter, uint32_t emission_type);
// Path-slot share of a path emitter's amount.
double emb__path_slot_spawn_amount(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter,
                                   double amount);
// Offsets of the work's location runs by the emitter's location delta.
void emb__offset_location_runs(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter);
// Duration in ms of a path emitter's path slots (the effect lifetime's use).
float emb__path_slots_duration(const emb_effect_descriptor *descriptor, const emb_emitter_path *path, float step,
                               float delay, const emb_graph *global_amount);

// Layer (0 to 3) of an emitter's sprites, from its spawn controls.
inline uint32_t emb__emitter_layer(const emb_spawn_controls *controls) {
  if (!controls || controls->layer < 0) return 0;
  return controls->layer > 3 ? 3u : uint32_t(controls->layer);
}
