// Stages: creation from an emb_stage_info, the effect slots, clearing,
// reclaiming and freeing.
#include "stage/stage_internal.h"

#include <chrono>
#include <cstring>
#include <new>

#include "context/context_internal.h"
#include "library/library_internal.h"
#include "stage/tick_internal.h"

// Builds a stage from a copied, corrected set of limits, hands out effect and ribbon record slots,
// and empties or destroys the stage again. Creation works on zeroed raw memory: locks and atomics
// are constructed in place, limits resolved, arrays reserved, and the tag and registration come
// last, so a failure before that unwinds through the same storage and record helpers that freeing
// uses. Public calls first check the tag. Those that wait, clear or free also return at once when
// this thread-local pointer names the same stage, because they would otherwise act on the tick
// that is calling them. Clearing, reclaiming and freeing then wait for recording and claim the
// stage before they touch its arrays.
thread_local emb_stage *emb__current_stage = nullptr;

namespace {

// The stage's GPU particle pool needs one bookkeeping block per ring and per
// free range between rings; every block record takes 48 bytes (header, free
// links, range).
constexpr uint64_t kPoolBlockBytes = 48;
constexpr uint64_t kPoolSlack = 128;

// Null is refused before the tag is read. The tag is set at the end of creation and zeroed on
// destruction, so a stage that is still being built does not pass either.
bool is_stage(const emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

template <typename V>
void reset_map(emb_storage_map<V> *map) {
  *map = {};
  // The assignment above also overwrites the hasher, so the seed has to be set after it.
  emb__hasher_seed(&map->hasher, 0);
}

// Resolves and checks the limits of a copied info. The bit widths of handles
// and particle ids bound them; values past a bound are cut with a message.
void resolve_limits(emb_stage_info *info) {
  // The effect limit is settled first because the emitter and ribbon emitter defaults below are
  // derived from it.
  if (info->max_effects > emb_max_stage_effects) {
    emb_PrintMessage(
        "Emberloom tip: emb_CreateStage was asked for %u effects, but an effect handle holds the slot in 16 bits, "
        "so the stage has %u.",
        info->max_effects, emb_max_stage_effects);
    info->max_effects = emb_max_stage_effects;
  }
  // Zero means three emitters per effect, worked out in 64 bits so the product cannot wrap. With
  // 2000 effects and no emitter limit this gives 6000, more than 12 bits can number, so it is cut
  // like an explicit request.
  uint64_t emitters = info->max_emitters ? info->max_emitters : uint64_t(info->max_effects) * 3;
  if (emitters > emb_max_stage_banks) {
    emb_PrintMessage(
        "Emberloom tip: emb_CreateStage was asked for %llu emitters, but a particle id holds the bank in 12 bits, "
        "so the stage has %u.",
        static_cast<unsigned long long>(emitters), emb_max_stage_banks);
    emitters = emb_max_stage_banks;
  }
  info->max_emitters = uint32_t(emitters);
  if (info->max_ribbon_emitters == 0) info->max_ribbon_emitters = info->max_effects;
  if (info->warmup_particle_passes == 0) info->warmup_particle_passes = emb_default_warmup_particle_passes;
  // Zero takes the default. Other values must be multiples of four and fit in a bank: 1001 becomes
  // 1000, while 3 rounds down to 0 and is then raised to 4, so a job never has an empty share.
  if (info->particles_per_job == 0) {
    info->particles_per_job = emb_default_particles_per_job;
  } else if (info->particles_per_job % 4 != 0 || info->particles_per_job > emb_max_bank_particles) {
    uint32_t per_job =
        info->particles_per_job > emb_max_bank_particles ? emb_max_bank_particles : info->particles_per_job & ~3u;
    if (per_job < 4) per_job = 4;
    emb_PrintMessage(
        "Emberloom tip: emb_CreateStage was asked for %u particles per job; control jobs run four particles at a "
        "time, so the stage uses %u.",
        info->particles_per_job, per_job);
    info->particles_per_job = per_job;
  }
  // Zero stays zero and means the stage gets no GPU pool. Other capacities round up to whole
  // groups of 64 slots, so 100 becomes 128. The sum is 64-bit because the largest requests round
  // up to 2^32, which is then cut to 0xFFFFFFC0, the highest multiple of 64 that 32 bits can hold.
  if (info->gpu_particle_capacity) {
    uint64_t capacity = (uint64_t(info->gpu_particle_capacity) + 63) / 64 * 64;
    if (capacity > 0xFFFFFFC0ull) capacity = 0xFFFFFFC0ull;
    info->gpu_particle_capacity = uint32_t(capacity);
  }
}

// Lays down the GPU particle pool: a remote allocator whose single pool
// stands for every slot of the stage's capacity. False when a header or its
// block records could not be allocated; the stage then has no pool.
bool create_gpu_pool(emb_stage *stage) {
  // The header and the block records are two separate allocations, and both are stored in the
  // stage only once everything has succeeded. Each failure exit therefore has to free exactly what
  // was obtained up to that point.
  void *header = emb__allocate_memory_aligned(sizeof(emb_allocator), 16);
  emb_allocator *pool = emb_InitialiseAllocator(header);  // prints the allocator's message for null
  if (!pool) return false;
  // Each block carries 16 extra bytes for its range of slots, and ranges are handed out in steps
  // of 64, the same step the capacity was rounded to.
  pool->extension_size = 16;
  pool->granularity = 64;
  pool->user = stage;
  pool->size_callback = emb__stage_pool_size_callback;
  pool->merge_next_callback = emb__stage_pool_merge_callback;
  pool->merge_previous_callback = emb__stage_pool_merge_callback;
  pool->split_callback = emb__gpu_pool_split_range;
  pool->pool_start_callback = emb__gpu_pool_first_range;

  // At most one ring per emitter, so at most twice as many blocks plus one;
  // never more than one block per 64 slots.
  uint64_t blocks = stage->info.gpu_particle_capacity / 64;
  // The smaller bound wins. A capacity of 65536 slots allows 1024 blocks, but 100 emitters need at
  // most 202, so the records take 202 * 48 + 128 = 9824 bytes. This memory holds bookkeeping only,
  // not particles.
  uint64_t by_emitters = uint64_t(stage->info.max_emitters) * 2 + 2;
  if (by_emitters < blocks) blocks = by_emitters;
  const uint64_t bytes = blocks * kPoolBlockBytes + kPoolSlack;
  void *memory = emb__allocate_memory_aligned(bytes, 16);
  if (!memory) {
    emb_Free(emb__current_allocator(), header);
    return false;
  }
  // Zeroed before the first range is written into it; clearing it later would wipe that range.
  memset(memory, 0, bytes);
  // The pool's first block header lies 8 bytes before the range; its payload
  // (free links, then the range) follows the size word.
  pool->pool_start_callback(stage, static_cast<char *>(memory) + 8);
  // The first block's range is already in place here, so the pool is added with its full span
  // described. If adding fails, neither allocation has been stored in the stage, and both are
  // released here.
  if (!emb_AddPool(pool, memory, bytes)) {
    emb_Free(emb__current_allocator(), memory);
    emb_Free(emb__current_allocator(), header);
    return false;
  }
  stage->gpu_pool = pool;
  stage->gpu_pool_memory = memory;
  return true;
}

// Without allocate the buffer only learns its element size and alignment, and the call reports
// success. The old contents are overwritten, not freed, so the buffer must not own memory when it
// comes in.
bool setup_instance_buffer(emb_buffer *buffer, uint32_t reserve, bool allocate) {
  *buffer = {};
  buffer->element_size = sizeof(emb_sprite_instance);
  buffer->alignment = 16;
  return !allocate || buffer->reserve(reserve);
}

void free_bank_pools(emb_storage_map<emb_bank_pool> *pools) {
  // Each pool owns storage of its own, so it is freed before the map forgets it. The map itself
  // stays usable, and the clearing paths rely on that; only full teardown frees the map as well.
  for (emb_bank_pool &pool : pools->values) pool.free();
  pools->Clear();
}

// Frees the arrays each particle emitter instance owns (path states, path
// slots, location counters, source bursts).
void free_emitter_arrays(emb_stage *stage) {
  for (emb_emitter_instance &emitter : stage->emitters) {
    emitter.path_states.free();
    emitter.path_slots.free();
    emitter.location_counters.free();
    emitter.source_bursts.free();
  }
}

// Frees the per-instance lists of every effect and ribbon emitter, and the
// storage of every ribbon bucket (the bucket map itself stays).
void free_instance_lists(emb_stage *stage) {
  // Walks the effects and ribbon emitters by their current size, so it has to run before those
  // arrays are cleared or freed, or the lists inside them would be lost.
  for (emb_effect_instance &effect : stage->effects) {
    for (auto &pair : effect.depth_lists) {
      pair[0].free();
      pair[1].free();
    }
    effect.emitter_lists[0].free();
    effect.emitter_lists[1].free();
  }
  for (emb_ribbon_emitter_instance &ribbon : stage->ribbon_emitters) {
    ribbon.live_ribbons[0].free();
    ribbon.live_ribbons[1].free();
    ribbon.location_counters.free();
  }
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) emb__free_ribbon_bucket(&bucket);
}

// Frees every array a stage owns; the stage record, its locks and its
// control stay. Shared by freeing and by a creation that failed half-way.
void free_stage_storage(emb_stage *stage) {
  // Also runs on a stage whose creation stopped part-way, where many arrays are still in their
  // zeroed state. Owners go after what they own: banks before pool maps, and per-instance lists
  // before the instance arrays.
  emb__free_particle_banks(stage);
  emb__free_capture_banks(stage);
  emb__free_gpu_emitters(stage);
  free_bank_pools(&stage->particle_banks.pools);
  free_bank_pools(&stage->capture_banks.pools);
  stage->particle_banks.pools.Free();
  stage->capture_banks.pools.Free();
  stage->emitter_tips.Free();

  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < 2; ++b) {
      stage->capture_links[layer][b].free();
      stage->layer_sprites[layer][b].free();
    }
  stage->instances[0].free();
  stage->instances[1].free();

  // Must come before the bucket map, the effects and the ribbon emitters are freed, since it
  // reaches the inner lists through them.
  free_instance_lists(stage);
  stage->ribbon_buckets.Free();
  emb__free_spawn_location_stores(stage);
  free_emitter_arrays(stage);

  stage->effects.free();
  stage->emitters.free();
  stage->ribbon_records.free();
  stage->ribbon_emitters.free();
  stage->effect_lists[0].free();
  stage->effect_lists[1].free();
  stage->free_effects.free();
  stage->generations.free();
  stage->free_emitters.free();
  stage->free_ribbon_records.free();
  stage->free_ribbon_emitters.free();
  stage->control_list.free();
  stage->warmup[0].free();
  stage->warmup[1].free();
  stage->depth_sort_jobs.free();
  stage->spawn_work.free();
  stage->deferred_spawns.free();
  stage->ribbon_bucket_jobs.free();
  stage->control_jobs.free();
  stage->ribbon_jobs.free();
  stage->age_jobs.free();
  // Every share owns two arrays, which have to go before the array of shares that leads to them.
  for (emb_control_share &share : stage->control_shares) {
    share.jobs.free();
    share.ages.free();
  }
  stage->control_shares.free();
  stage->aged_in_control.free();
  stage->spawns_to_post.free();
  stage->spawn_parts.free();
  stage->effect_phase.done.free();
  stage->effect_phase.outcomes.free();
  stage->effect_phase.sums.free();
  stage->effect_phase.places.free();
  stage->effect_phase.placing.free();
  stage->effect_phase.claimed.free();
  stage->location_runs.free();
}

// Destroys what emb_CreateStage constructed in place and frees the record.
void destroy_stage_record(emb_stage *stage) {
  // Needs the stage's arrays to be freed already, because the record is the only way to reach
  // them. The locks were built with placement new in raw memory, so their destructors are called
  // by hand; the atomics need no such call.
  emb__destroy_stage_control(&stage->control);
  stage->effects_lock.~mutex();
  stage->update_lock.~mutex();
  stage->tag = 0;  // a stale pointer no longer passes the tag check
  emb_Free(emb__current_allocator(), stage);
}

}  // namespace

// ---------------------------------------------------------------------------
// Info and creation

emb_stage_info *emb_CreateStageInfo(emb_stage_info *info, uint32_t option) {
  // A null info gives null back, with nothing written. Zeros left here carry meaning: the emitter
  // and ribbon emitter limits are derived from max_effects at creation, and a zero GPU capacity
  // means no pool.
  if (!info) return nullptr;
  memset(info, 0, sizeof *info);
  info->ms_per_tick = emb_default_ms_per_tick;
  info->sprites_per_layer = emb_default_sprites_per_layer;
  info->max_effects = emb_default_max_effects;
  info->max_emitters = 0;
  info->ribbon_segments = emb_default_ribbon_segments;
  info->ribbon_instances = emb_default_ribbon_instances;
  info->max_ribbon_emitters = 0;
  info->particles_per_job = emb_default_particles_per_job;
  info->gpu_particle_capacity = 0;
  info->double_instance_buffers = 1;
  info->grow_instance_buffer = 1;
  // Only option 1 turns distance ordering on; any other value behaves like 0.
  info->effect_distance_order = option == 1 ? 1 : 0;
  info->library_offsets = 0;
  info->warmup_particle_passes = emb_default_warmup_particle_passes;
  return info;
}

// Expects stage->info to be copied and resolved already, since the emitter and ribbon limits are
// read from there and not from the parameters. Returns false when a reservation fails and leaves
// the cleanup to the caller.
bool emb__init_stage(emb_stage *stage, uint32_t max_effects, uint8_t double_instance_buffers,
                     uint8_t grow_instance_buffer, uint32_t particles_per_job) {
  stage->effect_list = 0;
  stage->instance_buffer = 0;
  stage->sprite_count = 0;
  stage->live_ribbons = 0;
  memset(stage->camera_position, 0, sizeof stage->camera_position);
  stage->tick_cap = emb_tick_length_cap;

  // The stage carries no tag yet, so the public seeding call would refuse it
  // and leave every random state at zero: the same numbers every tick.
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Only the low 32 bits of the millisecond clock are used, so stages created within the same
  // millisecond start with equal random states. A caller that needs repeatable or distinct numbers
  // sets a seed afterwards.
  emb__seed_stage(stage, uint32_t(ms));

  stage->particles_per_job = particles_per_job;
  stage->max_effects = max_effects;
  memset(static_cast<void *>(&stage->queue), 0, sizeof stage->queue);

  // The stream layout is reset only while no bank exists, because existing banks would still have
  // their particles in those streams.
  if (stage->particle_banks.banks.size == 0) {
    stage->particle_banks.streams.free();
    stage->particle_banks.streams.bucket_size = emb_particle_bucket_size;
  }
  // Assigns the whole flag word instead of adding to it, so any other flag must be set after this
  // call. A grow value of 1 lands in bit 7, which is 0x80.
  stage->flags = (double_instance_buffers ? embStageFlag_double_buffers : 0u) | (uint32_t(grow_instance_buffer) << 7);

  const uint32_t emitters = stage->info.max_emitters;
  const uint32_t ribbons = stage->info.max_ribbon_emitters;
  // Alignments are set before the reservations below, so that the first allocation already follows
  // them.
  stage->effects.alignment = 16;
  stage->emitters.alignment = 16;
  stage->ribbon_records.alignment = 16;
  stage->ribbon_emitters.alignment = 16;
  stage->control_jobs.alignment = 16;
  // The chain stops at the first failure, and what was reserved before it stays with the stage for
  // the caller to free. Effects are reserved up to max_effects, the same limit that slot
  // allocation enforces, and every slot starts at generation 1.
  bool ok = stage->effect_lists[0].reserve(max_effects) && stage->effect_lists[1].reserve(max_effects) &&
            stage->free_effects.reserve(max_effects) && stage->control_list.reserve(emitters) &&
            stage->emitters.reserve(emitters) && stage->ribbon_emitters.reserve(ribbons) &&
            stage->effects.reserve(max_effects) && stage->generations.resize(max_effects, 1u) &&
            stage->spawn_work.reserve(emitters) && stage->ribbon_bucket_jobs.reserve(max_effects) &&
            stage->control_jobs.reserve(emitters) && stage->age_jobs.reserve(emitters) &&
            stage->free_emitters.reserve(emitters) && stage->free_ribbon_emitters.reserve(ribbons);
  return ok;
}

emb_stage *emb_CreateStage(const emb_stage_info *info) {
  emb_stage_info defaults;
  // The defaults live in this frame only; the stage keeps its own copy of the info, so the
  // caller's struct need not outlive the call.
  if (!info) info = emb_CreateStageInfo(&defaults, 0);
  if (!emb__context) {
    emb_PrintMessage("Emberloom error: emb_CreateStage needs a running Emberloom context.");
    return nullptr;
  }
  void *memory = emb__allocate_memory_aligned(sizeof(emb_stage), alignof(emb_stage));
  if (!memory) {
    emb_PrintMessage("Emberloom error: emb_CreateStage could not allocate the stage record.");
    return nullptr;
  }
  // Zeroing must precede the placement news below, or it would wipe the constructed locks and
  // atomics. It also gives the plain arrays an empty state, which the failure path relies on when
  // it frees them.
  memset(memory, 0, sizeof(emb_stage));
  emb_stage *stage = static_cast<emb_stage *>(memory);
  new (&stage->effects_lock) std::mutex();
  stage->tick_jobs = emb__owners_tick_jobs();
  new (&stage->update_lock) std::mutex();
  new (&stage->ribbon_count) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.next_batch) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.next_work) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.placed) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.next_placed) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.written) std::atomic<uint32_t>(0);
  new (&stage->effect_phase.closed) std::atomic<uint32_t>(0);
  new (&stage->ribbon_segment_count) std::atomic<uint32_t>(0);
  new (&stage->ribbon_point_count) std::atomic<uint32_t>(0);
  stage->particle_banks.streams.bucket_size = emb_particle_bucket_size;
  stage->capture_banks.streams.bucket_size = emb_capture_bucket_size;
  // An all-zero map is not enough, because its hasher still needs seeding before the first key
  // goes in.
  reset_map(&stage->particle_banks.pools);
  reset_map(&stage->capture_banks.pools);
  reset_map(&stage->ribbon_buckets);
  reset_map(&stage->emitter_tips);

  emb__init_stage_control(&stage->control, emb__next_stage_number());

  stage->info = *info;
  // Works on the stage's copy, so the caller's info is never changed. Everything below reads the
  // resolved limits.
  resolve_limits(&stage->info);
  stage->configured_tick_ms = stage->info.ms_per_tick;

  bool ok = emb__init_stage(stage, stage->info.max_effects, stage->info.double_instance_buffers,
                            stage->info.grow_instance_buffer, stage->info.particles_per_job);
  // Has to follow the initialisation, which overwrites the flag word.
  if (stage->info.effect_distance_order) emb__set_stage_flags(stage, embStageFlag_effect_distance_order);

  // A missing GPU pool does not fail creation: the capacity drops to zero and the stage carries on
  // without one. The pool is not attempted once an earlier step has failed.
  if (ok && stage->info.gpu_particle_capacity && !create_gpu_pool(stage)) {
    emb_PrintMessage(
        "Emberloom error: emb_CreateStage could not allocate the GPU particle pool; the stage has no "
        "gpu_particle_capacity.");
    stage->info.gpu_particle_capacity = 0;
  }

  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    stage->layer_capacity[layer] = stage->info.sprites_per_layer;
  // Rounds down to a multiple of four and adds four spare instances: 1001 gives 1004. Zero gives 4
  // and is raised to 8. The 64-bit sum matters at the top, where 0xFFFFFFFF would reach 2^32 and
  // is cut back to 32 bits.
  uint64_t reserve = uint64_t(stage->info.sprites_per_layer & ~3u) + 4;
  if (reserve < 8) reserve = 8;
  if (reserve > UINT32_MAX) reserve = UINT32_MAX;
  // The second buffer always gets its element size, but memory only when double buffering is on.
  ok = ok && setup_instance_buffer(&stage->instances[0], uint32_t(reserve), true) &&
       setup_instance_buffer(&stage->instances[1], uint32_t(reserve), stage->info.double_instance_buffers != 0);
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < 2; ++b) setup_instance_buffer(&stage->layer_sprites[layer][b], 0, false);

  if (ok) {
    // The tag goes on only now that the stage is complete, just before other code can find it
    // through the registry.
    stage->tag = emb_stage_tag;
    emb__register_stage(stage, &stage->control, emb_FreeStage);
    ok = emb__is_registered_stage(stage);  // the registry may have had no room
  }
  // Reached with ok false either before registration or because the registry did not take the
  // stage, so there is nothing to unregister.
  if (!ok) {
    emb_PrintMessage("Emberloom error: emb_CreateStage could not allocate the stage's arrays.");
    free_stage_storage(stage);
    destroy_stage_record(stage);
    return nullptr;
  }
  return stage;
}

// ---------------------------------------------------------------------------
// Seeds, waits and handles

void emb__seed_stage(emb_stage *stage, uint64_t seed) {
  // Word i = splitmix64(seed + (i + 1) x golden): four steps of the generator.
  uint64_t state = seed;
  // Each call advances the local state, so the order of these four draws is part of the result:
  // swapping them would change the numbers that a given seed produces.
  stage->effect_random[0] = emb__splitmix64(&state);
  stage->effect_random[1] = emb__splitmix64(&state);
  stage->job_random[0] = emb__splitmix64(&state);
  stage->job_random[1] = emb__splitmix64(&state);
}

void emb_SetStageSeed(emb_stage *stage, uint64_t seed) {
  if (!is_stage(stage)) return;
  // The stage is held while the four words change, so the seed is replaced as a whole.
  emb_stage_hold hold(stage);
  emb__seed_stage(stage, seed);
}

void emb_CompleteStageUpdate(emb_stage *stage) {
  if (!is_stage(stage)) return;
  if (emb__current_stage == stage) return;  // from inside its own update: it would wait for itself
  // Waits without claiming the stage, so another update may begin after this returns.
  emb__wait_for_stage_update(stage);
}

uint32_t emb__effect_slot_of_handle(const emb_stage *stage, uint32_t handle) {
  if (handle == EMB_NO_INDEX) return EMB_NO_INDEX;
  // The low 16 bits name the slot, so 0x00010005 asks for slot 5. The handle of that slot is then
  // rebuilt and compared in full, which refuses a handle whose upper bits no longer match. The
  // size check comes first because a clear leaves fewer slots than old handles may name.
  const uint32_t slot = handle & 0xFFFF;
  if (slot >= stage->effects.size) return EMB_NO_INDEX;
  return emb__effect_handle(stage, slot) == handle ? slot : EMB_NO_INDEX;
}

emb_effect_entry emb__get_effect_slot(emb_stage *stage) {
  // The slot freed last is reused first. Its depth lists are emptied but keep their memory, and
  // the entry keeps the distance it was stored with. Only the fields reset here are touched; other
  // fields still hold the previous effect's values.
  if (stage->free_effects.size) {
    const emb_effect_entry entry = stage->free_effects.back();
    stage->free_effects.pop_back();
    emb_effect_instance &effect = stage->effects[entry.slot];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      effect.layer_sprites[layer] = 0;
      effect.layer_starts[layer] = 0;
      effect.depth_sizes[layer] = 0;
      effect.depth_lists[layer][0].clear();
      effect.depth_lists[layer][1].clear();
    }
    effect.sprites = 0;
    return {entry.slot, entry.distance, 0};
  }
  // No slot is reported through EMB_NO_INDEX, both at the effect limit and when the array cannot
  // grow, so callers must test the slot before using it.
  if (stage->effects.size >= stage->max_effects) return {EMB_NO_INDEX, 0.0f, 0};
  if (!stage->effects.emplace_zeroed()) return {EMB_NO_INDEX, 0.0f, 0};
  return {stage->effects.size - 1, 0.0f, 0};
}

uint32_t emb__get_free_emitter_buffer_slot(emb_stage *stage) {
  // Hands out an index into ribbon_records. A reused record is zeroed here, so the caller sees the
  // same blank state as with a fresh one; EMB_NO_INDEX means the array could not grow.
  if (stage->free_ribbon_records.size) {
    const uint32_t slot = stage->free_ribbon_records.back();
    stage->free_ribbon_records.pop_back();
    memset(static_cast<void *>(&stage->ribbon_records[slot]), 0, sizeof(emb_ribbon_emitter_record));
    return slot;
  }
  return stage->ribbon_records.emplace_zeroed() ? stage->ribbon_records.size - 1 : EMB_NO_INDEX;
}

// ---------------------------------------------------------------------------
// Clearing, reclaiming and freeing

namespace {

// emb_ClearStage for a caller that holds the stage.
void clear_held_stage(emb_stage *stage, uint32_t free_all) {
  // With free_all the banks and their pools are released. Otherwise the banks stay allocated and
  // go back to the pools under their emitter's key, ready for reuse. Everything after this choice
  // is common to both ways.
  const uint32_t current = stage->effect_list;
  if (free_all) {
    emb__free_particle_banks(stage);
    emb__free_capture_banks(stage);
    free_bank_pools(&stage->particle_banks.pools);
    free_bank_pools(&stage->capture_banks.pools);
  } else {
    // Emptied banks keep their memory; only the live range is reset.
    for (emb_soa_buffer &bank : stage->particle_banks.banks) bank.count = bank.start = 0;
    for (const emb_effect_entry &entry : stage->effect_lists[current]) {
      emb_effect_instance &effect = stage->effects[entry.slot];
      for (uint32_t e : effect.emitter_lists[current]) {
        emb_emitter_instance &emitter = stage->emitters[e];
        // Key and bank index are read from the emitter, so the bank is pooled before the index is
        // dropped. Dropping it keeps the emitter from naming a bank that another one may take.
        emb__pool_particle_bank(stage, emitter.key, emitter.bank);
        emitter.bank = EMB_NO_INDEX;
        // Capture banks are handled only for emitters that serve as a spawn location source and
        // have one. The loop above did not empty them, so the count is reset here.
        if ((emitter.property_flags & embPropertyFlag_spawn_location_source) && emitter.capture_bank != EMB_NO_INDEX) {
          stage->capture_banks.banks[emitter.capture_bank].count = 0;
          emb__pool_capture_bank(stage, emitter.key, emitter.capture_bank);
          emitter.capture_bank = EMB_NO_INDEX;
        }
      }
      effect.emitter_lists[0].free();
      effect.emitter_lists[1].free();
    }
  }

  stage->effect_lists[0].clear();
  stage->effect_lists[1].clear();
  stage->control_list.clear();
  // Runs while effects, ribbon emitters and buckets still have their sizes. New effect slots start
  // out zeroed, so lists left allocated here could no longer be reached.
  free_instance_lists(stage);

  emb__clear_stage_gpu_data(stage);
  stage->ribbon_buckets.Clear();
  stage->ribbon_bucket_cursor = 0;
  stage->ribbon_records.clear();
  stage->free_effects.clear();
  stage->free_emitters.clear();
  stage->free_ribbon_records.clear();
  stage->free_ribbon_emitters.clear();
  // As with the instance lists, the inner arrays must go before emitters.clear() hides their
  // owners.
  free_emitter_arrays(stage);
  stage->emitters.clear();
  stage->ribbon_emitters.clear();
  emb__free_spawn_location_stores(stage);

  // Covers every slot up to max_effects, used or not, because the array was sized in full at
  // creation. It is deliberately not cleared with the effects: the counts have to carry on across
  // a clear.
  for (uint32_t &generation : stage->generations) ++generation;
  stage->effects.clear();

  stage->depth_sort_jobs.clear();
  stage->spawn_work.clear();
  stage->ribbon_bucket_jobs.clear();
  stage->control_jobs.clear();
  stage->ribbon_jobs.clear();
  stage->age_jobs.clear();
  stage->spawns_to_post.clear();
  stage->spawn_parts.clear();
  stage->location_runs.clear();
  stage->warmup[0].clear();
  stage->warmup[1].clear();
  // Only these state flags are dropped; the configured ones, such as double buffering and distance
  // order, survive a clear.
  emb__clear_stage_flags(stage, embStageFlag_library_effects_removed | embStageFlag_warming | embStageFlag_no_output |
                                    embStageFlag_last_no_output);
  stage->non_output_seconds = 0.0;
  stage->pending_time = 0.0;
  stage->last_final_time = 0.0;
  stage->instances[0].clear();
  stage->instances[1].clear();
  // A stage without double buffers uses only the first set of layer buffers.
  const uint32_t sets = (stage->flags & embStageFlag_double_buffers) ? 2 : 1;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    stage->layer_counts[layer] = 0;
    stage->layer_first[layer] = 0;
    for (uint32_t b = 0; b < sets; ++b) {
      stage->layer_sprites[layer][b].clear();
      stage->capture_links[layer][b].clear();
    }
  }
  // emb_GetParticleCount reads it without claiming the stage.
  std::atomic_ref<uint32_t>(stage->sprite_count).store(0, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(stage->live_ribbons).store(0, std::memory_order_relaxed);
  stage->static_ribbons = 0;
  stage->ribbon_count.store(0, std::memory_order_relaxed);
  stage->ribbon_segment_count.store(0, std::memory_order_relaxed);
  stage->ribbon_point_count.store(0, std::memory_order_relaxed);
}

}  // namespace

void emb_ClearStage(emb_stage *stage, uint32_t free_all) {
  if (!is_stage(stage)) return;
  // From inside the stage's own update the clear would pull the stage from
  // under the running tick.
  if (emb__current_stage == stage) return;
  // The wait comes before the hold, and the clear itself expects a stage that is already held.
  emb__wait_for_stage_recording(stage);
  emb_stage_hold hold(stage);
  clear_held_stage(stage, free_all);
}

void emb_ReclaimStage(emb_stage *stage) {
  if (!is_stage(stage)) return;
  if (emb__current_stage == stage) return;
  emb__wait_for_stage_recording(stage);
  emb_stage_hold hold(stage);
  // Always the full clear, so the particle and capture banks are released and not pooled.
  clear_held_stage(stage, 1);
  // Capacity counts elements, so a change of element size needs it converted: 100 elements of 32
  // bytes are 3200 bytes, divided by the sprite instance size. Rounding down keeps the capacity
  // within the memory held, and the 64-bit product cannot wrap.
  for (emb_buffer &buffer : stage->instances) {
    // Back to sprite instances, keeping the bytes the buffer holds.
    if (buffer.element_size && buffer.element_size != sizeof(emb_sprite_instance))
      buffer.capacity = uint32_t(uint64_t(buffer.capacity) * buffer.element_size / sizeof(emb_sprite_instance));
    buffer.element_size = sizeof(emb_sprite_instance);
    buffer.clear();
  }
  const uint32_t sets = (stage->flags & embStageFlag_double_buffers) ? 2 : 1;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    for (uint32_t b = 0; b < sets; ++b) {
      stage->capture_links[layer][b].clear();
      stage->layer_sprites[layer][b].clear();
    }
  free_emitter_arrays(stage);
  stage->emitters.clear();
  emb__free_spawn_location_stores(stage);
  stage->effects.clear();
}

void emb_FreeStage(emb_stage *stage) {
  if (!stage) return;
  // The registry is asked first, so the tag is read only for a pointer it knows. A second free of
  // the same stage ends here with the message, as the first one unregistered it.
  if (!emb__is_registered_stage(stage) || !is_stage(stage)) {
    emb_PrintMessage("Emberloom error: emb_FreeStage was given %p, which is not a live stage.",
                     static_cast<void *>(stage));
    return;
  }
  if (emb__current_stage == stage) return;  // the running tick would lose its stage
  emb__wait_for_stage_recording(stage);
  // Claimed by hand and not with a scoped hold, whose destructor would run after the record
  // holding the control has been freed.
  emb__claim_stage(&stage->control);
  // The stage's thread and its queued jobs have to finish before any array goes, since both may
  // still be using them.
  emb__shutdown_claimed_stage_thread(&stage->control);
  // Jobs a worker may still hold a reference to must be done before the
  // queue goes away.
  emb__complete_work_queue(&stage->queue);
  free_stage_storage(stage);
  // Taken out of the registry while the record still exists, so a lookup cannot return freed
  // memory. The claim is released next, because destroying the record also destroys its control.
  emb__unregister_stage(stage);
  emb__release_stage(&stage->control);
  destroy_stage_record(stage);
}

void emb_FreeDescriptorBanks(emb_stage *stage, emb_effect_descriptor *descriptor) {
  if (!is_stage(stage) || !descriptor) return;
  if (emb__current_stage == stage) return;
  emb__wait_for_stage_recording(stage);
  emb_stage_hold claim(stage);
  // The stage is claimed first and the effects lock taken second; both are released in reverse
  // order on return.
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  emb__free_descriptor_banks(stage, descriptor);
  // When as many banks are free as exist, no emitter is using one, so the whole set and its pools
  // can go. Particle and capture banks are judged separately, and one kind may be released while
  // the other stays.
  if (stage->particle_banks.free_banks.size == stage->particle_banks.banks.size) {
    emb__free_particle_banks(stage);
    free_bank_pools(&stage->particle_banks.pools);
  }
  if (stage->capture_banks.free_banks.size == stage->capture_banks.banks.size) {
    emb__free_capture_banks(stage);
    free_bank_pools(&stage->capture_banks.pools);
  }
}
