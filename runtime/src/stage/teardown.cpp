// Releasing what a stage owns: banks, GPU emitters and their pool, spawn-
// location stores, pooled banks of descriptors, the emitters of removed
// effects, and the pruning of effects whose library was freed.
#include "stage/stage_internal.h"

#include <cstring>

#include "library/library_internal.h"

namespace {

// Passed as the time argument of emb__release_expired_banks, so that pooled banks count as expired
// however recently they were pooled. emb__update_stage adds each tick's length to stage_time, so
// the value lies ahead of that clock for about 24.8 days of stage time.
constexpr double kReleaseEverything = 2147483648.0;  // 2^31 ms of stage time

template <typename Streams>
void free_banks(emb_bank_storage<Streams> *storage) {
  // The arrays inside each bank go first; once the vector is freed, nothing would point to them.
  for (emb_soa_buffer &bank : storage->banks) emb__free_soa_buffer(&bank);
  storage->banks.free();
  storage->streams.free();
  storage->free_banks.free();
}

// Drops the index from every list of the bucket (order kept).
void remove_from_list(emb_vector<uint32_t> *list, uint32_t value) {
  // Compacts in place: kept never runs ahead of i, so no unread value is overwritten. Removing 4
  // from 4, 7, 4, 9 leaves 7, 9 and size 2; duplicates go in the same pass.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->size; ++i)
    if (list->data[i] != value) list->data[kept++] = list->data[i];
  list->size = kept;
}

// Releases an effect at once: its emitters and ribbon emitters, its warm-up
// entry and its slot (generation moved on, slot on the free list). The
// effect lists are the caller's.
void release_effect(emb_stage *stage, const emb_effect_entry &entry) {
  const uint32_t slot = entry.slot;
  emb_effect_instance &effect = stage->effects[slot];
  // Must run while the slot still belongs to this effect, since emitters are found through its
  // lists and ribbon emitters through the slot number.
  emb__release_effect_emitters(stage, slot);
  effect.active_emitters = 0;
  effect.waiting_emitters = 0;
  effect.sprites = 0;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    effect.layer_sprites[layer] = 0;
    effect.depth_sizes[layer] = 0;
  }
  // Only the contents are cleared. The store stays attached to the slot, because the stage's
  // stores list owns it and emb__free_spawn_location_stores frees it.
  if (effect.store) emb__clear_user_spawn_locations(effect.store);
  effect.descriptor_flags &= ~embEffectFlag_user_spawn_locations;
  // A warm-up entry names only the slot, so one left behind would make run_warmup simulate
  // whatever effect takes the slot next.
  emb__remove_effect_from_warmup(stage, slot);
  stage->generations[slot] += 1;
  stage->free_effects.push_back({slot, entry.distance, entry.order_key});  // reserved for every slot
}

}  // namespace

// ---------------------------------------------------------------------------
// Releasing an effect's emitters

// Releases every ribbon emitter of the effect slot and takes it out of its
// bucket's lists.
void emb__release_effect_ribbon_emitters(emb_stage *stage, uint32_t slot) {
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    for (uint32_t parity = 0; parity < 2; ++parity) {
      // A bucket keeps one list per parity: a tick reads the current one and fills the other, so
      // the same emitter can stand in both between ticks.
      emb_vector<uint32_t> &list = bucket.emitters[parity];
      uint32_t kept = 0;
      for (uint32_t i = 0; i < list.size; ++i) {
        const uint32_t r = list.data[i];
        if (r < stage->ribbon_emitters.size && stage->ribbon_emitters[r].effect == slot) {
          remove_from_list(&bucket.updated, r);
          // The index leaves both lists but is released under the current parity alone; releasing
          // it for each list would put it on the free list twice.
          if (parity == stage->effect_list) emb__release_ribbon_emitter(stage, r);
        } else {
          list.data[kept++] = r;
        }
      }
      list.size = kept;
    }
  }
  stage->ribbon_bucket_cursor = 0;
}

// Releases from the current list only, since the other may still hold the same indices from the
// tick before. Both lists are then cleared, so that no later tick finds a released emitter.
void emb__release_effect_emitters(emb_stage *stage, uint32_t slot) {
  emb_effect_instance &effect = stage->effects[slot];
  for (uint32_t e : effect.emitter_lists[stage->effect_list]) emb__release_emitter(stage, e);
  effect.emitter_lists[0].clear();
  effect.emitter_lists[1].clear();
  effect.emitter_count = 0;
  effect.ribbon_emitter_count = 0;
  // Ribbon emitters are not in emitter_lists; the buckets are searched for those whose effect
  // field is this slot.
  emb__release_effect_ribbon_emitters(stage, slot);
}

// Takes the slot out of both warm-up lists, because a pass moves unfinished entries from one to
// the other. The flag stands for a queued entry, so an effect without it skips the search.
void emb__remove_effect_from_warmup(emb_stage *stage, uint32_t slot) {
  emb_effect_instance &effect = stage->effects[slot];
  if (!(effect.flags & embEffectState_warmup_queued)) return;
  effect.flags &= ~uint32_t(embEffectState_warmup_queued);
  for (emb_vector<emb_warmup_entry> &list : stage->warmup) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.size; ++i)
      if (list.data[i].slot != slot) list.data[kept++] = list.data[i];
    list.size = kept;
  }
}

// ---------------------------------------------------------------------------
// Banks

void emb__free_particle_banks(emb_stage *stage) { free_banks(&stage->particle_banks); }

void emb__free_capture_banks(emb_stage *stage) { free_banks(&stage->capture_banks); }

// Looks the key up separately in the particle and the capture storage; a key without a pool in one
// of them is simply skipped there. The bank arrays are passed with element size and count, and as
// null when there are no banks.
void emb__release_pooled_banks(emb_stage *stage, uint64_t key) {
  if (emb_bank_pool *pool = stage->particle_banks.pools.Find(key)) {
    emb__release_expired_banks(pool, stage->particle_banks.banks.size ? stage->particle_banks.banks.data : nullptr,
                               sizeof(emb_soa_buffer), stage->particle_banks.banks.size,
                               &stage->particle_banks.free_banks, kReleaseEverything);
  }
  if (emb_bank_pool *pool = stage->capture_banks.pools.Find(key)) {
    emb__release_expired_banks(pool, stage->capture_banks.banks.size ? stage->capture_banks.banks.data : nullptr,
                               sizeof(emb_soa_buffer), stage->capture_banks.banks.size,
                               &stage->capture_banks.free_banks, kReleaseEverything);
  }
}

// Walks the descriptor and its children depth first, with path_hash as the pool key. Nothing marks
// visited descriptors, so the children must not lead back to an ancestor. A null child ends its
// branch.
void emb__free_descriptor_banks(emb_stage *stage, const emb_effect_descriptor *descriptor) {
  if (!descriptor) return;
  emb__release_pooled_banks(stage, descriptor->path_hash);
  for (const emb_effect_descriptor *child : descriptor->children) emb__free_descriptor_banks(stage, child);
}

// ---------------------------------------------------------------------------
// GPU emitters and their pool

uint64_t emb__stage_pool_size_callback(const emb_block_header *block) {
  // The pool measures a block in particle slots, kept in the range record found from the address
  // just behind the header. The cast serves only to reach that record; nothing is written.
  return emb__gpu_pool_range(const_cast<emb_block_header *>(block) + 1)->slots;
}

// Joins two neighbouring ranges. With the survivor at first 100 with 50 slots and the absorbed one
// at first 60 with 40, the result is first 60 with 90 slots. The absorbed record is zeroed so that
// its slots are not counted twice.
void emb__stage_pool_merge_callback(void *, emb_block_header *survivor, emb_block_header *absorbed) {
  emb_gpu_pool_range *kept = emb__gpu_pool_range(survivor + 1);
  emb_gpu_pool_range *gone = emb__gpu_pool_range(absorbed + 1);
  // The absorbed range lies next to the survivor's, before or after it.
  if (gone->first < kept->first) kept->first = gone->first;
  kept->slots += gone->slots;
  gone->slots = 0;
  gone->first = 0;
}

void emb__gpu_pool_split_range(void *, emb_block_header *block, emb_block_header *remainder, uint64_t slots) {
  emb_gpu_pool_range *range = emb__gpu_pool_range(block + 1);
  emb_gpu_pool_range *rest = emb__gpu_pool_range(remainder + 1);
  // The remainder is worked out before range->slots is overwritten. Splitting 24 slots off a range
  // of 64 at first 100 leaves 24 at 100 and 40 at 124, so the total is unchanged.
  rest->slots = range->slots - slots;
  rest->first = range->first + slots;
  range->slots = slots;
}

// Starts the pool as one range over the whole GPU particle capacity. Splits and merges only
// redistribute those slots. Unlike the other callbacks, this one is handed the extension itself
// and not a block header.
void emb__gpu_pool_first_range(void *user, void *extension) {
  const emb_stage *stage = static_cast<const emb_stage *>(user);
  emb_gpu_pool_range *range = emb__gpu_pool_range(extension);
  range->slots = stage->info.gpu_particle_capacity;
  range->first = 0;
}

void emb__release_gpu_emitter(emb_stage *stage, emb_emitter_instance *emitter) {
  const uint32_t index = emitter->gpu_record;
  // Cleared before any check, so a second call for the same emitter returns early and does not
  // free the record again.
  emitter->gpu_record = EMB_NO_INDEX;
  if (index == EMB_NO_INDEX || index >= stage->gpu_emitters.size) return;
  emb_gpu_emitter &record = stage->gpu_emitters[index];
  // The ring block goes back to the pool, and the vectors below are freed, before the memset;
  // zeroing first would lose their pointers.
  if (record.ring_block && stage->gpu_pool) emb_Free(stage->gpu_pool, record.ring_block);
  record.retire_ring.batches.free();
  record.tick_records.free();
  memset(static_cast<void *>(&record), 0, sizeof record);
  // Zero is a valid emitter index, so the zeroed record must be marked as having no emitter.
  record.emitter = EMB_NO_INDEX;
  stage->free_gpu_emitters.push_back(index);  // a lost index leaves an unused zero record
  emb__set_stage_flags(stage, embStageFlag_gpu_resort);
}

// Empties the GPU state but keeps the vectors' storage and the pool, so that emitters can be given
// records again.
void emb__clear_stage_gpu_data(emb_stage *stage) {
  for (emb_gpu_emitter &record : stage->gpu_emitters) {
    if (record.ring_block && stage->gpu_pool) emb_Free(stage->gpu_pool, record.ring_block);
    record.ring_block = nullptr;
    record.retire_ring.batches.free();
    record.tick_records.free();
  }
  // The records are about to be cleared, and an index kept here would later name another emitter's
  // record.
  for (emb_emitter_instance &emitter : stage->emitters) emitter.gpu_record = EMB_NO_INDEX;
  stage->gpu_emitters.clear();
  stage->free_gpu_emitters.clear();
  stage->gpu_sorted.clear();
  stage->gpu_draw_ranges.clear();
  stage->gpu_groups.clear();
  stage->gpu_spawn_records.clear();
  stage->gpu_records.clear();
  stage->gpu_emitter_records.clear();
  stage->gpu_tick_records.clear();
  stage->gpu_location_records.clear();
  stage->gpu_unfetched_ticks = 0;
  stage->gpu_first_instance = 0;
  stage->gpu_instance_total = 0;
  stage->gpu_range_count = 0;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    stage->gpu_layer_first_instance[layer] = 0;
    stage->gpu_layer_instance_count[layer] = 0;
    stage->gpu_layer_first_range[layer] = 0;
  }
  emb__clear_stage_flags(stage, embStageFlag_gpu_resort);
}

void emb__free_gpu_emitters(emb_stage *stage) {
  // Has to come before the pool is freed, because it returns the ring blocks to that pool.
  emb__clear_stage_gpu_data(stage);
  stage->gpu_emitters.free();
  stage->free_gpu_emitters.free();
  stage->gpu_sorted.free();
  stage->gpu_draw_ranges.free();
  stage->gpu_groups.free();
  stage->gpu_spawn_records.free();
  stage->gpu_records.free();
  stage->gpu_emitter_records.free();
  stage->gpu_tick_records.free();
  stage->gpu_location_records.free();
  if (stage->gpu_pool) {
    emb_Free(emb__current_allocator(), stage->gpu_pool_memory);
    emb_Free(emb__current_allocator(), stage->gpu_pool);
    stage->gpu_pool = nullptr;
    stage->gpu_pool_memory = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Spawn-location stores

void emb__free_spawn_location_stores(emb_stage *stage) {
  for (emb_spawn_location_store *store : stage->stores) {
    emb__free_spawn_location_store_arrays(store);
    emb_Free(emb__current_allocator(), store);
  }
  stage->stores.free();
  // Effects only borrow their store, and emb__simulate_effect_spawn reads through this pointer.
  for (emb_effect_instance &effect : stage->effects) effect.store = nullptr;
}

// ---------------------------------------------------------------------------
// Ribbon buckets

void emb__free_ribbon_bucket(emb_ribbon_bucket *bucket) {
  emb__free_soa_buffer(&bucket->ribbons);
  if (bucket->ribbon_streams) emb_Free(emb__current_allocator(), bucket->ribbon_streams);
  bucket->ribbon_streams = nullptr;
  bucket->free_slots.free();
  bucket->segment_points.free();
  bucket->path_points.Free();
  bucket->emitters[0].free();
  bucket->emitters[1].free();
  bucket->updated.free();
  bucket->live_ribbons = 0;
  bucket->highest_slot = 0;
  // Zero would name a real slot, so EMB_NO_INDEX marks that the bucket has no lowest slot.
  bucket->lowest_slot = EMB_NO_INDEX;
  bucket->segment_end = 0;
  bucket->segment_start = EMB_NO_INDEX;
}

// ---------------------------------------------------------------------------
// Releasing emitters

void emb__release_emitter(emb_stage *stage, uint32_t index) {
  // An index outside the emitters is ignored. A valid one must be released once per use, as the
  // free list is not checked for duplicates.
  if (index >= stage->emitters.size) return;
  emb_emitter_instance &emitter = stage->emitters[index];
  emitter.state_flags |= embEmitterState_finished;
  emb__pool_particle_bank(stage, emitter.key, emitter.bank);
  emitter.bank = EMB_NO_INDEX;
  // The capture bank is pooled only for emitters flagged as a spawn-location source; the index is
  // cleared either way.
  if ((emitter.property_flags & embPropertyFlag_spawn_location_source) && emitter.capture_bank != EMB_NO_INDEX) {
    if (emitter.capture_bank < stage->capture_banks.banks.size)
      stage->capture_banks.banks[emitter.capture_bank].count = 0;
    emb__pool_capture_bank(stage, emitter.key, emitter.capture_bank);
  }
  emitter.capture_bank = EMB_NO_INDEX;
  emb__release_gpu_emitter(stage, &emitter);
  stage->free_emitters.push_back(index);  // reserved for every emitter slot
}

// Hands the emitter's ribbon slots back to its bucket, then frees the emitter slot. If the bucket
// is gone, only the emitter's own state is released.
void emb__release_ribbon_emitter(emb_stage *stage, uint32_t index) {
  if (index >= stage->ribbon_emitters.size) return;
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[index];
  emb_ribbon_bucket *bucket = stage->ribbon_buckets.Find(ribbon.bucket_key);
  // Only the current list is walked, so a slot that is also in the other list is not freed twice.
  emb_vector<uint32_t> &live = ribbon.live_ribbons[stage->effect_list];
  if (bucket) {
    emb_ribbon_record *records =
        bucket->ribbon_streams ? static_cast<emb_ribbon_record *>(bucket->ribbon_streams->stream[0]) : nullptr;
    for (uint32_t slot : live) {
      // The alive mark shares path_point with other bits, so only that mark is cleared.
      if (records && slot < bucket->ribbons.capacity) records[slot].path_point &= ~embRibbonRecord_alive;
      bucket->free_slots.push_back(slot);
      // The count is unsigned; taking one from zero would wrap to 4294967295.
      if (bucket->live_ribbons) bucket->live_ribbons -= 1;
    }
  }
  ribbon.live_ribbons[0].clear();
  ribbon.live_ribbons[1].clear();
  ribbon.state_flags |= embEmitterState_finished;
  if (ribbon.gpu_record != EMB_NO_INDEX) stage->free_ribbon_records.push_back(ribbon.gpu_record);
  ribbon.gpu_record = EMB_NO_INDEX;
  stage->free_ribbon_emitters.push_back(index);  // reserved for every ribbon emitter slot
}

// ---------------------------------------------------------------------------
// Effects removed with their library

void emb__remove_effect_emitters(emb_stage *stage, uint32_t slot) {
  emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  for (uint32_t i = 0; i < list.size; ++i) {
    if (list.data[i].slot != slot) continue;
    // Copied before the erase, which shifts the later entries down over this position.
    const emb_effect_entry entry = list.data[i];
    list.erase(i);
    release_effect(stage, entry);
    return;
  }
}

void emb__prune_library_effects(emb_stage *stage) {
  // Held throughout, because release_effect changes generations and free_effects, which
  // emb__simulate_effect_spawn also changes under this lock.
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  // The current list is filtered in place: the survivors keep their order and
  // their emitter lists stay where they are.
  emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.size; ++i) {
    const emb_effect_entry entry = list.data[i];
    if ((stage->effects[entry.slot].flags & embEffectState_removed) == embEffectState_removed) {
      release_effect(stage, entry);
    } else {
      // With A, B, C and B removed, A stays, C moves from place 2 to 1 and the size becomes 2.
      list.data[kept++] = entry;
    }
  }
  list.size = kept;
}

// Marks the library's effects first, then lets emb__prune_library_effects release them in one
// pass. The library is only compared by address, never read through.
void emb__remove_library_effects_from_stage(emb_stage *stage, const emb_effect_library *library) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage) || !library) return;
  bool any = false;
  {
    // The lock ends with this block, because emb__prune_library_effects takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    for (const emb_effect_entry &entry : stage->effect_lists[stage->effect_list]) {
      emb_effect_instance &effect = stage->effects[entry.slot];
      if (effect.library != library) continue;
      effect.flags |= embEffectState_removed;
      any = true;
    }
  }
  if (!any) return;
  emb__prune_library_effects(stage);
  // Raised only if an effect was removed; emb__update_stage_tick clears it at the end of the next
  // tick.
  emb__set_stage_flags(stage, embStageFlag_library_effects_removed);
}
