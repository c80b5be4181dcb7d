// The stage update: the update request and its run of ticks, and the fixed
// tick with its ordered job phases (warm-up passes, effect and emitter
// updates, spawn jobs, GPU records, ribbon buckets, sprite ordering, control
// jobs, ageing, buffer sizing, depth compaction and sorting).
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "context/jobs.h"
#include "core/prefetch.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/tick_internal.h"
#include "stage/update_handoff_internal.h"

emb_tick_jobs emb__owners_tick_jobs() {
  emb_tick_jobs jobs = {};
  jobs.spawn = emb__do_spawn_work;
  jobs.control = emb__control_particles;
  jobs.age = emb__control_particle_age;
  jobs.ribbon_buckets = emb__update_ribbon_bucket_emitters;
  jobs.ribbon_control = emb__control_ribbons;
  jobs.ribbon_age = emb__control_ribbons_ages;
  jobs.effects = emb__run_effect_batches;
  return jobs;
}

namespace {

void observe(emb_stage *stage, uint32_t phase) {
  if (stage->tick_jobs.observe) stage->tick_jobs.observe(stage, phase, stage->tick_jobs.observe_user);
}

// The end of a job phase: its jobs are done. The stage's queue lives as long
// as the stage (emb_FreeStage completes it), so the phase does not wait for
// workers that still hold a reference to it.
void drain(emb_stage *stage) { emb__finish_queued_jobs(&stage->queue); }

void step_job_random(emb_stage *stage) { (void)emb__random_u64(stage->job_random); }

void set_tick_length(emb_stage *stage, double ms) {
  const double tick = ms < double(stage->tick_cap) ? (ms > 0.0 ? ms : 0.0) : double(stage->tick_cap);
  stage->tick_ms = tick;
  float lane = float(tick);
  if (lane < emb_smallest_tick_lane) lane = emb_smallest_tick_lane;
  stage->tick_seconds = tick / 1000.0;
  float second_lane = float(stage->tick_seconds);
  if (second_lane < emb_smallest_tick_lane) second_lane = emb_smallest_tick_lane;
  for (uint32_t i = 0; i < 4; ++i) {
    stage->tick_lanes[i] = lane;
    stage->tick_second_lanes[i] = second_lane;
  }
}

void set_layer_starts(emb_stage *stage) {
  const bool per_layer = (stage->flags & (embStageFlag_recording | embStageFlag_capture_arrays)) ==
                         (embStageFlag_recording | embStageFlag_capture_arrays);
  uint32_t start = 0;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    stage->layer_first[layer] = per_layer ? 0 : start;
    start += stage->layer_counts[layer];
  }
}

void post_spawns(emb_stage *stage) {
  emb__advance_burst_clocks(stage);  // every spawn amount of the tick has read them
  emb__post_spawn_jobs(stage);  // batches read the list until the drain
  drain(stage);
  stage->spawns_to_post.clear();
}

void control_and_age(emb_stage *stage, bool recording_arrays) {
  observe(stage, embTickPhase_control);
  emb__post_control_jobs(stage, recording_arrays);
  drain(stage);
  if (stage->deferred_spawn_count) emb__run_waiting_spawns(stage);
  stage->control_jobs.clear();
  observe(stage, embTickPhase_age);
  emb__post_age_jobs(stage);
  drain(stage);
  stage->age_jobs.clear();
}

// The ribbon bucket phase: each bucket with ribbon emitters builds its next
// parity list. Without the ribbon code the members are carried over, less
// those whose effect has finished.
void update_ribbon_buckets(emb_stage *stage, uint32_t current, uint32_t next, bool empty_next) {
  emb_storage_map<emb_ribbon_bucket> &buckets = stage->ribbon_buckets;
  stage->ribbon_bucket_jobs.reserve(stage->ribbon_bucket_jobs.size + buckets.values.size);
  for (emb_ribbon_bucket &bucket : buckets.values) {
    bucket.updated.clear();
    if (empty_next) bucket.emitters[next].clear();
    if (bucket.emitters[current].size == 0) continue;
    if (!stage->tick_jobs.ribbon_buckets) {
      if (next != current) {
        for (uint32_t r : bucket.emitters[current])
          if (!(stage->ribbon_emitters[r].state_flags & embEmitterState_finished)) bucket.emitters[next].push_back(r);
      }
      continue;
    }
    emb_ribbon_bucket_job *job = emb__append_tick_job(stage, &stage->ribbon_bucket_jobs);
    if (!job) continue;
    job->random[0] = stage->job_random[0];
    job->random[1] = stage->job_random[1];
    job->stage = stage;
    job->bucket = &bucket;
    emb__post_tick_job(stage, stage->tick_jobs.ribbon_buckets, job);
  }
  drain(stage);
  step_job_random(stage);
  stage->ribbon_bucket_jobs.clear();
}

// One ribbon job per bucket whose live-emitter list is not empty.
void post_ribbon_jobs(emb_stage *stage, emb_job_function function) {
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    if (bucket.updated.size == 0 || !function) continue;
    emb_ribbon_job *job = emb__append_tick_job(stage, &stage->ribbon_jobs);
    if (!job) continue;
    job->stage = stage;
    job->bucket = &bucket;
    emb__post_tick_job(stage, function, job);
  }
}

}  // namespace

// Releases the ribbon emitters of an effect that finished.
void emb__release_effect_ribbons(emb_stage *stage, uint32_t slot) {
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    for (uint32_t parity = 0; parity < 2; ++parity) {
      emb_vector<uint32_t> &members = bucket.emitters[parity];
      uint32_t kept = 0;
      for (uint32_t i = 0; i < members.size; ++i) {
        const uint32_t r = members.data[i];
        emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[r];
        if (ribbon.effect != slot) {
          members.data[kept++] = r;
        } else if (!(ribbon.state_flags & embEmitterState_finished)) {
          emb__release_ribbon_emitter(stage, r);
        }
      }
      members.size = kept;
    }
  }
}

namespace {

// A warmed-up sorted effect: the particles its GPU emitters simulated on the
// CPU while warming leave its depth lists (the GPU draws those emitters).
// The caller compacts the lists.
void drop_gpu_depth_entries(emb_stage *stage, uint32_t slot) {
  emb_effect_instance &effect = stage->effects[slot];
  for (uint32_t e : effect.emitter_lists[stage->effect_list]) {
    const emb_emitter_instance &emitter = stage->emitters[e];
    if (emitter.gpu_record == EMB_NO_INDEX || emitter.bank == EMB_NO_INDEX) continue;
    const emb_soa_buffer &bank = stage->particle_banks.banks[emitter.bank];
    const uint32_t *depth_index = static_cast<const uint32_t *>(
        emb__particle_bank_streams(stage, emitter.bank)->stream[embParticleStream_depth_index]);
    const uint32_t layer =
        emb__emitter_layer(emitter.library && emitter.spawn_controls < emitter.library->spawn_controls.size
                               ? &emitter.library->spawn_controls.data[emitter.spawn_controls]
                               : nullptr);
    emb_vector<emb_depth_entry> &depth = effect.depth_lists[layer][effect.depth_current[layer] & 1];
    for (uint32_t p = 0; depth_index && bank.capacity && p < bank.count; ++p) {
      const uint32_t at = depth_index[(bank.start + p) % bank.capacity];
      if (at < depth.size) depth.data[at].id = emb_removed_particle;
    }
  }
}

// Length of this update's warm-up passes: the configured tick, lengthened
// when the longest warm-up left would need more than emb_max_warmup_passes of
// it (a tick of a microsecond would otherwise take half a billion passes).
double warmup_pass_ms(const emb_stage *stage) {
  const double configured = stage->configured_tick_ms;
  if (!(configured > 0.0)) return configured;
  double longest = 0.0;
  for (const emb_warmup_entry &entry : stage->warmup[0]) {
    const double left = double(entry.target) - stage->effects[entry.slot].age;
    if (left > longest) longest = left;
  }
  // One pass short of the cap, so that rounding in the summed ages does not
  // leave a last pass for the next update.
  const double least = longest / double(emb_max_warmup_passes - 1);
  return least > configured ? least : configured;
}

// Work of one warm-up pass's particles: those its control and age jobs are
// about to cover, and one for each emitter, so that passes without particles
// are not free.
uint64_t warmup_particle_cost(const emb_stage *stage) {
  uint64_t cost = 0;
  for (uint32_t e : stage->control_list) {
    cost += 1;
    const uint32_t bank = stage->emitters[e].bank;
    if (bank < stage->particle_banks.banks.size) cost += stage->particle_banks.banks[bank].count;
  }
  return cost;
}

// The ribbon emitters a warm-up pass updated, one each.
uint64_t warmup_ribbon_cost(const emb_stage *stage) {
  uint64_t cost = 0;
  for (const emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) cost += bucket.updated.size;
  return cost;
}

// Warm-ups the update's budget left unfinished stay queued in list 0 for the
// next update; those whose effect finished meanwhile end here (the tick
// retires the effect). The effects play in the ticks between as after a
// warm-up: their GPU emitters hand their particles to the GPU, so those leave
// the depth lists now.
void carry_warmups(emb_stage *stage, uint32_t y) {
  emb_vector<emb_warmup_entry> &left = stage->warmup[y];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < left.size; ++i) {
    const emb_warmup_entry entry = left.data[i];
    emb_effect_instance &effect = stage->effects[entry.slot];
    if (effect.descriptor_flags & emb_effect_order_flags) {
      drop_gpu_depth_entries(stage, entry.slot);
      emb__compact_effect_depth_lists(stage, entry.slot);
    }
    if (effect.flags & embEffectState_finished) {
      effect.flags &= ~uint32_t(embEffectState_warmup_queued);
      continue;
    }
    left.data[kept++] = entry;
  }
  left.size = kept;
  if (y != 0 && !stage->warmup[0].assign(left)) {
    for (const emb_warmup_entry &entry : left)
      stage->effects[entry.slot].flags &= ~uint32_t(embEffectState_warmup_queued);
    stage->warmup[0].clear();
  }
  stage->warmup[1].clear();
}

// After a tick, the carried warm-ups whose effect the tick itself brought to
// the target are done: they take no further pass.
void finish_reached_warmups(emb_stage *stage) {
  emb_vector<emb_warmup_entry> &list = stage->warmup[0];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.size; ++i) {
    const emb_warmup_entry entry = list.data[i];
    emb_effect_instance &effect = stage->effects[entry.slot];
    if (float(effect.age) < entry.target) {
      list.data[kept++] = entry;
      continue;
    }
    effect.flags &= ~uint32_t(embEffectState_warmup_queued);
  }
  list.size = kept;
}

void run_warmup(emb_stage *stage) {
  emb__set_stage_flags(stage, embStageFlag_warming | embStageFlag_no_output);
  set_tick_length(stage, warmup_pass_ms(stage));
  const uint32_t current = stage->effect_list;
  const uint64_t budget =
      stage->info.warmup_particle_passes ? stage->info.warmup_particle_passes : emb_default_warmup_particle_passes;
  stage->warmup[1].clear();
  // Without a tick length the ages would never reach their targets.
  uint32_t y = stage->tick_ms > 0.0 ? 0 : 2;
  while (y < 2 && stage->warmup[y].size) {
    // The update's warm-up work is spent: the rest waits for the next update.
    if (stage->warmup_spent >= budget || stage->warmup_passes >= emb_max_warmup_passes) break;
    emb_vector<emb_warmup_entry> &list = stage->warmup[y];
    emb_vector<emb_warmup_entry> &later = stage->warmup[y ^ 1];
    later.clear();
    stage->control_list.clear();
    stage->spawn_work.clear();
    stage->instances[0].clear();
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) stage->layer_counts[layer] = 0;
    observe(stage, embTickPhase_warmup_pass);
    stage->spawn_work.reserve(stage->emitters.size);
    stage->spawns_to_post.reserve(stage->emitters.size);
    for (uint32_t i = 0; i < list.size; ++i) {
      const emb_warmup_entry entry = list.data[i];
      emb_effect_instance &effect = stage->effects[entry.slot];
      effect.flags |= embEffectState_warming;
      emb_effect_entry planned = {entry.slot, 0.0f, 0};
      emb__simulate_effect_spawn(stage, &planned, current);
      // The target is an f32 age: compared at its precision, the rounding of
      // the summed tick lengths does not cost an extra pass.
      if (float(effect.age) < entry.target && later.push_back(entry)) continue;
      effect.flags &= ~uint32_t(embEffectState_warmup_queued);
    }
    set_layer_starts(stage);
    observe(stage, embTickPhase_spawn);
    post_spawns(stage);
    step_job_random(stage);
    stage->warmup_spent += warmup_particle_cost(stage);
    control_and_age(stage, false);

    observe(stage, embTickPhase_depth);
    for (const emb_warmup_entry &entry : list) {
      emb_effect_instance &effect = stage->effects[entry.slot];
      if (!(effect.descriptor_flags & emb_effect_order_flags)) continue;
      if (!(effect.flags & embEffectState_warmup_queued)) drop_gpu_depth_entries(stage, entry.slot);
      emb__compact_effect_depth_lists(stage, entry.slot);
    }

    observe(stage, embTickPhase_ribbon_buckets);
    update_ribbon_buckets(stage, current, current, false);
    post_ribbon_jobs(stage, stage->tick_jobs.ribbon_age);
    drain(stage);
    stage->ribbon_jobs.clear();
    // The age job moved the survivors of every emitter it aged (those updated
    // with live ribbons) to the other list; those whose ribbons all died leave
    // it empty, and their current list must not keep the released ribbons.
    stage->warmup_spent += warmup_ribbon_cost(stage);
    for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values)
      for (uint32_t r : bucket.updated) {
        if (r >= stage->ribbon_emitters.size) continue;
        emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[r];
        if (ribbon.live_ribbons[current].size == 0) continue;
        ribbon.live_ribbons[current].assign(ribbon.live_ribbons[current ^ 1]);
        ribbon.live_ribbons[current ^ 1].clear();
      }

    for (const emb_warmup_entry &entry : list)
      stage->effects[entry.slot].flags &= ~uint32_t(embEffectState_warming | embEffectState_new);
    stage->warmup_passes += 1;
    y ^= 1;
  }
  if (y < 2) {
    carry_warmups(stage, y);
  } else {
    stage->warmup[0].clear();
    stage->warmup[1].clear();
  }
  emb__clear_stage_flags(stage, embStageFlag_warming | embStageFlag_no_output);
  stage->control_list.clear();
  stage->spawn_work.clear();
  emb__reset_ribbon_buffer_requirements(stage);
}

}  // namespace

// The records the effect updates read of an effect a few places down the
// list: with thousands of small effects they are rarely still in the caches.
// Each step reads only what the step before asked for a place earlier, so no
// step waits on memory: the instance is asked for four places ahead, the
// blocks of its two emitter lists (the one read and the one the update
// fills) three, its emitters' instances two and their bank records one. A
// hint only.
EMB_PREFETCH_FUNCTION void emb__prefetch_effect(emb_stage *stage, uint32_t i, uint32_t end) {
  const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  if (end > list.size) end = list.size;
  const auto effect_at = [&](uint32_t ahead) -> const emb_effect_instance * {
    if (i + ahead >= end || list.data[i + ahead].slot >= stage->effects.size) return nullptr;
    return &stage->effects.data[list.data[i + ahead].slot];
  };
  const uint32_t current = stage->effect_list;
  if (const emb_effect_instance *effect = effect_at(4)) emb__prefetch_record(effect);
  if (const emb_effect_instance *effect = effect_at(3)) {
    const emb_vector<uint32_t> &emitters = effect->emitter_lists[current];
    emb__prefetch_lines(emitters.data, emitters.size * sizeof(uint32_t));
    // The next tick's list, which the update fills from its start.
    const emb_vector<uint32_t> &next = effect->emitter_lists[current ^ 1];
    if (emitters.size) emb__prefetch_lines(next.data, sizeof(uint32_t));
  }
  if (const emb_effect_instance *effect = effect_at(2))
    for (uint32_t e : effect->emitter_lists[current])
      if (e < stage->emitters.size) emb__prefetch_record(&stage->emitters.data[e]);
  if (const emb_effect_instance *effect = effect_at(1))
    for (uint32_t e : effect->emitter_lists[current]) {
      if (e >= stage->emitters.size) continue;
      const uint32_t bank = stage->emitters.data[e].bank;
      if (bank < stage->particle_banks.banks.size) emb__prefetch_record(&stage->particle_banks.banks.data[bank]);
    }
}

// ---------------------------------------------------------------------------
// Effect planning

void emb__simulate_effect_spawn(emb_stage *stage, emb_effect_entry *entry, uint32_t list) {
  const uint32_t slot = entry->slot;
  emb_effect_instance &effect = stage->effects[slot];
  const bool warming = (stage->flags & embStageFlag_warming) != 0;
  const uint32_t current = stage->effect_list;

  // 1. User spawn locations age before the spawn jobs read them.
  if ((effect.flags & embEffectState_owns_store) && effect.store && stage->tick_ms > 0.0) {
    emb_spawn_location_store *store = effect.store;
    for (uint32_t index : store->active) {
      if (index >= store->runtime.size) continue;
      emb_spawn_location_runtime &location = store->runtime[index];
      if (location.flags & 0x80) {
        location.flags &= ~0x80u;
      } else if (!(location.flags & 0x4)) {
        location.previous_age = location.age;
        location.age += stage->tick_ms;
      }
    }
  }

  // 2. The tick's counters.
  if (!warming) effect.emitter_lists[list].clear();
  effect.emitter_count = effect.emitter_lists[current].size;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    effect.layer_sprites[layer] = 0;
    effect.layer_starts[layer] = stage->layer_counts[layer];
  }
  effect.sprites = 0;

  // 3. The effect itself.
  emb__update_effect(stage, slot);

  // 4. Distance to the camera.
  if (stage->flags & embStageFlag_effect_distance_order) entry->distance = emb__effect_camera_distance(stage, effect);

  // 5. Lives on, finishes, or (one tick after finishing) retires.
  if (emb__effect_stays_listed(effect)) {
    if (!warming) stage->effect_lists[list].push_back(*entry);
  } else if (!warming) {
    // A warm-up still going on over later updates must not outlive the slot.
    if (effect.flags & embEffectState_warmup_queued) emb__remove_effect_from_warmup(stage, slot);
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    stage->generations[slot] += 1;
    stage->free_effects.push_back(*entry);
  }

  // 6. Activity of this tick.
  effect.active_emitters = 0;
  effect.waiting_emitters = 0;

  // 7. Emitters.
  const bool finished = (effect.flags & embEffectState_finished) != 0;
  if (finished && !warming) {
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    for (uint32_t e : effect.emitter_lists[current]) emb__release_emitter(stage, e);
    effect.emitter_lists[current].clear();
    emb__release_effect_ribbons(stage, slot);
    return;
  }
  for (uint32_t e : effect.emitter_lists[current]) {
    emb_emitter_instance &emitter = stage->emitters[e];
    if (finished) {
      emitter.state_flags |= embEmitterState_finished;
      continue;
    }
    // The spawn records were reserved for every emitter before the effects
    // ran (spawns keep pointers to them); without that room the emitter sits
    // this tick out but stays with its effect.
    emb_spawn_work *work =
        stage->spawn_work.size < stage->spawn_work.capacity ? stage->spawn_work.emplace_zeroed() : nullptr;
    if (!work) {
      if (!warming) effect.emitter_lists[list].push_back(e);
      continue;
    }
    emb__begin_spawn_work(stage, work, e, list);
    emb__update_emitter(&stage->queue, work);
    if (!warming) effect.emitter_lists[list].push_back(e);
    if (emitter.gpu_record == EMB_NO_INDEX || warming) stage->control_list.push_back(e);
  }
}

// ---------------------------------------------------------------------------
// The tick

void emb__update_stage_tick(emb_stage *stage, double ms, bool output) {
  // The phases below, with the file and function of each, are mapped in docs/architecture.md.
  // 1. Effects ordered by their distance to the camera.
  if (stage->flags & embStageFlag_effect_distance_order) emb__sort_effects(stage);

  // 2. The GPU frame was fetched: the tick records start again.
  if (stage->flags & embStageFlag_gpu_frame_fetched) {
    emb__clear_stage_flags(stage, embStageFlag_gpu_frame_fetched);
    stage->gpu_spawn_records.clear();
    stage->gpu_records.clear();
    stage->gpu_location_records.clear();
    stage->gpu_groups.clear();
    for (emb_gpu_emitter &gpu : stage->gpu_emitters) gpu.tick_records.clear();
  }

  // 3. Instance buffers: buffer 0 is always the one written.
  const bool two = (stage->flags & embStageFlag_double_buffers) != 0;
  if (output && two) {
    stage->instance_buffer ^= 1;
    const emb_buffer held = stage->instances[0];
    stage->instances[0] = stage->instances[1];
    stage->instances[1] = held;
  } else if (!two) {
    stage->instance_buffer = 0;
  }

  // 4. The tick starts empty.
  emb__clear_stage_flags(stage, embStageFlag_live_ribbons);
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) stage->layer_counts[layer] = 0;
  stage->instances[0].clear();
  const uint32_t current = stage->effect_list;
  const uint32_t n = stage->effect_lists[current].size;
  emb__reset_ribbon_buffer_requirements(stage);
  stage->control_list.clear();
  const uint32_t next = current ^ 1;

  // 5. Warm-up passes of effects that asked for them.
  if (stage->warmup[0].size) run_warmup(stage);

  // 6. Tick length.
  set_tick_length(stage, ms);
  if (!output) emb__set_stage_flags(stage, embStageFlag_no_output);

  // 7. Effects and their emitters, in list order.
  observe(stage, embTickPhase_effects);
  stage->effect_lists[next].clear();
  stage->spawn_work.clear();
  stage->deferred_spawn_count = 0;
  stage->spawn_work.reserve(stage->emitters.size);
  stage->spawns_to_post.reserve(stage->emitters.size);
  if (!emb__update_effects_in_jobs(stage, next)) {
    for (uint32_t i = 0; i < n && i < stage->effect_lists[current].size; ++i) {
      emb_effect_entry entry = stage->effect_lists[current].data[i];
      emb__prefetch_effect(stage, i, n);
      emb__simulate_effect_spawn(stage, &entry, next);
    }
  }

  // 8. Layer starts.
  set_layer_starts(stage);

  // 9. Spawn jobs.
  observe(stage, embTickPhase_spawn);
  post_spawns(stage);

  // 10. GPU emitter records.
  observe(stage, embTickPhase_gpu_records);
  if (stage->gpu_emitters.size) emb__record_gpu_groups(stage);

  // 11. Ribbon buckets.
  observe(stage, embTickPhase_ribbon_buckets);
  update_ribbon_buckets(stage, current, next, true);

  // 12. Sprite ordering.
  observe(stage, embTickPhase_ordering);
  for (const emb_effect_entry &entry : stage->effect_lists[next]) {
    emb_effect_instance &effect = stage->effects[entry.slot];
    effect.flags &= ~uint32_t(embEffectState_new);
    if (effect.descriptor_flags & emb_effect_order_flags)
      for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) emb__order_effect_sprites(stage, entry.slot, layer);
  }

  // 13-14. Control, then age.
  const bool recording_arrays = (stage->flags & (embStageFlag_recording | embStageFlag_capture_arrays)) ==
                                (embStageFlag_recording | embStageFlag_capture_arrays);
  observe(stage, embTickPhase_control);
  emb__post_control_jobs(stage, recording_arrays);
  stage->ribbon_jobs.reserve(stage->ribbon_buckets.values.size * 2);
  post_ribbon_jobs(stage, stage->tick_jobs.ribbon_control);
  drain(stage);
  // A spawn still waiting (its emitter built no control job) runs before
  // the age phase.
  if (stage->deferred_spawn_count) emb__run_waiting_spawns(stage);
  stage->control_jobs.clear();
  stage->spawn_work.clear();  // the spawns that waited for the control phase ran from their records
  stage->ribbon_jobs.clear();

  observe(stage, embTickPhase_age);
  emb__post_age_jobs(stage);
  post_ribbon_jobs(stage, stage->tick_jobs.ribbon_age);
  drain(stage);
  stage->age_jobs.clear();
  uint32_t ribbons = 0;
  for (const emb_ribbon_job &job : stage->ribbon_jobs) ribbons += job.count;
  // emb_GetRibbonAliveCount reads it without waiting for the update.
  std::atomic_ref<uint32_t>(stage->live_ribbons).store(ribbons, std::memory_order_relaxed);
  stage->ribbon_jobs.clear();

  // 15. Buffer sizing.
  observe(stage, embTickPhase_buffers);
  emb__update_ribbon_buffer_requirements(stage);
  if (stage->gpu_emitters.size) emb__layout_gpu_groups(stage);

  // 16-17. Depth lists.
  observe(stage, embTickPhase_depth);
  for (const emb_effect_entry &entry : stage->effect_lists[next])
    if (stage->effects[entry.slot].descriptor_flags & emb_effect_order_flags)
      emb__compact_effect_depth_lists(stage, entry.slot);
  for (const emb_effect_entry &entry : stage->effect_lists[next])
    if (stage->effects[entry.slot].descriptor_flags & embEffectFlag_draw_order_by_depth)
      emb__sort_effect_depth_lists(stage, entry.slot);

  // 18. The next list becomes current.
  stage->effect_list = next;

  // 19. End of the tick: the full depth sorts posted above finish here.
  drain(stage);
  stage->depth_sort_jobs.clear();
  // Warm-ups carried from earlier updates that this tick completed.
  if (stage->warmup[0].size) finish_reached_warmups(stage);
  observe(stage, embTickPhase_end);
  // emb_GetParticleCount reads it without waiting for the update.
  std::atomic_ref<uint32_t>(stage->sprite_count).store(stage->instances[0].size, std::memory_order_relaxed);
  emb__clear_stage_flags(stage, embStageFlag_library_effects_removed | embStageFlag_tick_scratch |
                                    embStageFlag_no_output | embStageFlag_last_no_output);
  if (!output) {
    emb__set_stage_flags(stage, embStageFlag_last_no_output);
    stage->non_output_seconds += stage->tick_seconds;
  } else {
    stage->non_output_seconds = 0.0;
  }
}

// ---------------------------------------------------------------------------
// Update request

void emb__update_stage(emb_stage *stage) {
  const double ms = stage->request.ms;
  const uint32_t sub_steps = stage->request.sub_steps;
  const uint32_t final_ticks = stage->request.final_ticks;
  std::lock_guard<std::mutex> hold(stage->update_lock);
  emb__set_stage_flags(stage, embStageFlag_updating);
  emb_stage *outer = emb__current_stage;
  emb__current_stage = stage;
  const double tick = ms < double(stage->tick_cap) ? (ms > 0.0 ? ms : 0.0) : double(stage->tick_cap);
  stage->warmup_spent = 0;  // the warm-up budget is per update
  stage->warmup_passes = 0;
  for (uint32_t i = 0; i < sub_steps; ++i) {
    stage->remaining_sub_steps = sub_steps - i;
    emb__update_stage_tick(stage, ms, final_ticks >= sub_steps - i);
    stage->stage_time += tick;
  }
  stage->remaining_sub_steps = 0;
  emb__clear_stage_flags(stage, embStageFlag_updating);
  emb__current_stage = outer;
}

// emb__do_stage_update (the request and its hand-off) is in update_handoff.cpp.
void emb_UpdateStage(emb_stage *stage, double ms) { emb__do_stage_update(stage, ms, 1, 1); }

void emb_AddWarmupToEffect(emb_stage *stage, uint32_t handle, float ms) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage)) return;
  emb_stage_hold hold(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, handle);
  if (slot == EMB_NO_INDEX) return;
  emb__add_warmup_to_effect(stage, slot, ms);
}
