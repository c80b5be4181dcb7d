// The spawn job and the fixed order of the spawn steps.
#include <cstring>

#include "lookup/lookup_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

inline bool has_property(const emb_emitter_instance *e, uint32_t flag) { return (e->property_flags & flag) != 0; }
inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

inline void run(void (*step)(emb_work_queue *, emb_spawn_work *), emb_work_queue *queue, emb_spawn_work *work) {
  if (step) step(queue, work);
}

// Zeroes the spawn timer of every new slot in the source's capture bank
// (it shares the particle bank's slot numbers).
void init_spawn_points(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  // Two guards cover an emitter with no capture bank: the EMB_NO_INDEX marker and an index past
  // the end of the bank list. Either way there are no timers to reset.
  if (emitter->capture_bank == EMB_NO_INDEX || emitter->capture_bank >= stage->capture_banks.banks.size) return;
  emb_capture_bank_streams *capture = emb__capture_bank_streams(stage, emitter->capture_bank);
  const emb_soa_buffer &bank = stage->capture_banks.banks[emitter->capture_bank];
  if (!capture || !capture->stream[embCaptureStream_spawn_timer]) return;
  float *timer = static_cast<float *>(capture->stream[embCaptureStream_spawn_timer]);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    // The slot comes from the particle bank's ring, so it is checked against the capture bank's
    // own capacity before the write; a slot beyond it is skipped.
    if (slot < bank.capacity) timer[slot] = 0.0f;
  }
}

// Emission types that can take the generated path. Icosphere, path, bitmap, ribbon and
// other-emitter spawns return false and go through the separate steps even on GPU emitters.
bool is_generated_type(uint32_t type) {
  return type == embEmissionType_point || type == embEmissionType_user || type == embEmissionType_area ||
         type == embEmissionType_line || type == embEmissionType_ellipse || type == embEmissionType_cylinder ||
         type == embEmissionType_disc;
}

}  // namespace

// Runs the steps on the calling thread, in an order that later steps rely on: the split
// bookkeeping comes before any particle is written, and the callback comes last. Expects
// emb__run_spawn_steps to have set the work's slot range and graph set.
void emb__run_spawn_steps_one_by_one(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  emb_work_queue *queue = &stage->queue;
  // A type outside the known range (a damaged library) is placed as a point.
  const uint32_t type = work->emission_type <= embEmissionType_bitmap ? work->emission_type : embEmissionType_point;
  const bool source = has_property(emitter, embPropertyFlag_spawn_location_source);
  const bool trajectory = has_emitter_flag(emitter, embEmitterFlag_use_path_as_trajectory);
  const bool point_like = type == embEmissionType_point || type == embEmissionType_user;

  // 1. GPU emitters at user locations spawn from hashed shape samples.
  if (has_emitter_flag(emitter, embEmitterFlag_run_on_gpu) && work->store && is_generated_type(type) && !source) {
    // Replaces every step below, so only the callback is left to run. Skipping
    // emb__begin_spawn_part loses nothing: this branch needs a location store, and
    // emb__spawn_draw_table refuses to split work that has one.
    emb__spawn_particle_generated(queue, work);
    emb__call_spawn_callback(work, emitter);
    return;
  }

  // 2-4.
  work->run_cursor = work->run_end = 0;  // the shape steps' walk over the location runs starts at the first
  // Must run exactly once and before the steps, because it adds the part's first index to the uid
  // counter and, for ordered effects, to the depth entries. A part starting at 256 would be 256
  // too far along after a second call. Whole spawns are unaffected.
  emb__begin_spawn_part(work);
  // Keeps the cursor as it stood before any step of this spawn ran.
  if (type == embEmissionType_other_emitter) emitter->saved_source_cursor = emitter->source_cursor;
  emb__spawn_particle_age(queue, work);
  if (source) init_spawn_points(stage, work, emitter);
  if (work->store && !point_like) run(emb__spawn_particle_user_location_ages, queue, work);

  // 5. Position.
  switch (type) {
    case embEmissionType_other_emitter:
      run(has_property(emitter, embPropertyFlag_single) ? emb__spawn_particle_other_emitter_single
                                                        : emb__spawn_particle_other_emitter,
          queue, work);
      break;
    case embEmissionType_spawn_on_ribbon: emb__spawn_particle_other_ribbon_emitter(queue, work); break;
    case embEmissionType_point:
    case embEmissionType_user:
      if (work->store)
        run(emb__spawn_particle_user_locations, queue, work);
      else
        emb__spawn_particle_point(queue, work);
      break;
    case embEmissionType_area: emb__spawn_particle_area(queue, work); break;
    case embEmissionType_line:
      // With a trajectory, line and path particles get the start variant here, and the velocity
      // step further down is skipped for these two types only.
      if (trajectory)
        emb__spawn_particle_line_start(queue, work);
      else
        emb__spawn_particle_line(queue, work);
      break;
    case embEmissionType_ellipse: emb__spawn_particle_ellipsoid(queue, work); break;
    case embEmissionType_cylinder: emb__spawn_particle_cylinder(queue, work); break;
    case embEmissionType_icosphere:
      if (has_property(emitter, embPropertyFlag_grid_spawn_random))
        emb__spawn_particle_icosphere_random(queue, work);
      else
        emb__spawn_particle_icosphere(queue, work);
      break;
    case embEmissionType_path:
      if (trajectory)
        emb__spawn_particle_path_start(queue, work);
      else
        emb__spawn_particle_path(queue, work);
      break;
    case embEmissionType_disc: emb__spawn_particle_disc(queue, work); break;
    case embEmissionType_bitmap: emb__spawn_particle_bitmap(queue, work); break;
    default: emb__spawn_particle_point(queue, work); break;
  }

  // 6.
  if (work->run_count && work->store && (work->store->flags & embStoreFlag_shape_scaled) && !point_like &&
      (has_property(emitter, embPropertyFlag_relative_position) ||
       (emitter->control_flags & embControlFlag_path_trajectory)))
    run(emb__spawn_particle_user_location_shape_scale, queue, work);

  // 7-9.
  if (!(trajectory && (type == embEmissionType_line || type == embEmissionType_path)))
    emb__spawn_particle_velocity(queue, work);
  emb__spawn_particle_weight(queue, work);
  // Moves the work's random pair to where the whole spawn would have it at the part's first
  // particle. With 2 direction values per particle and a part starting at 256, that is 512 steps
  // from the starting state.
  emb__enter_spawn_part_direction(work);
  emb__spawn_particle_micro_update(queue, work);
  // Jumps again from the part's starting state, this time past the work's full count, since a part
  // keeps the whole spawn's count. For 1000 particles at 2 values each the pair ends 2000 steps
  // on, whichever range this part covered.
  emb__leave_spawn_part_direction(work);

  // 10.
  if (emitter->control_flags & 0x10003)
    emb__spawn_particle_noise(queue, work);
  else if (emitter->control_flags & 0x4)
    emb__spawn_particle_motion_randomness(queue, work);

  // 11-13.
  emb__spawn_particle_image_frame(queue, work);
  emb__spawn_particle_size(queue, work);
  emb__spawn_particle_spin(queue, work);
  if (work->store) run(emb__spawn_particle_user_location_tweaks, queue, work);
  // Comes last so that the callback runs after every step has written its values.
  emb__call_spawn_callback(work, emitter);
}

void emb__run_spawn_steps(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  // Every step places its particles from the slot of new particle 0: the
  // bank's ring does not move while they run.
  work->slot_capacity = 0;
  if (emitter->bank != EMB_NO_INDEX && emitter->bank < stage->particle_banks.banks.size) {
    const emb_soa_buffer &bank = stage->particle_banks.banks[emitter->bank];
    // An empty bank leaves slot_capacity at 0, the same value as when no start slot has been
    // worked out.
    if (bank.capacity) {
      // The sum is taken in 64 bits so that a large start plus offset cannot wrap before it is
      // reduced to a slot.
      work->slot_start = emb__ring_slot(uint64_t(bank.start) + work->ring_offset, bank.capacity);
      work->slot_capacity = bank.capacity;
    }
  }
  // Nor does the emitter's graph set.
  work->graph_set = emitter->library ? emb__get_library_graph_set(emitter->library, emitter->graph_set) : nullptr;
  // A false result from the plain path means the full sequence still has to run, from its first
  // step.
  if (!emb__run_plain_spawn_steps(stage, work, emitter)) emb__run_spawn_steps_one_by_one(stage, work, emitter);
  // The start slot and graph set hold only for this call, so both are cleared before the work can
  // be used again.
  work->slot_capacity = 0;
  work->graph_set = nullptr;
}

// Job entry point; data must be an emb_spawn_work that outlives the job. A missing stage or an
// emitter index out of range returns with the work unchanged.
void emb__do_spawn_work(emb_work_queue *, void *data) {
  emb_spawn_work *work = static_cast<emb_spawn_work *>(data);
  emb_stage *stage = work->stage;
  if (!stage || work->emitter >= stage->emitters.size) return;
  emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  const bool unlinked =
      (work->emission_type == embEmissionType_spawn_on_ribbon && emitter->source_ribbon == EMB_NO_INDEX) ||
      (work->emission_type == embEmissionType_other_emitter && emitter->capture_bank == EMB_NO_INDEX);
  // Setting the count to 0 records in the work that nothing was spawned, which the early return
  // above does not do.
  if (unlinked) {
    work->count = 0;
    return;
  }
  emb__run_spawn_steps(stage, work, emitter);
}
