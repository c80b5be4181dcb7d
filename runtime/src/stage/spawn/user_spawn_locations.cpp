// User spawn locations: the host calls that add, move and tweak locations
// (host side only), the pass that applies their changes to the runtime view
// before each update, the gather the kernels use, and the hand-over of a User
// emitter's new particles to the host's spawn callback.
#include <atomic>
#include <cstring>

#include "emberloom/spawn_locations.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// The low 32 bits of a location handle hold a 20-bit index below a 12-bit generation: index 5 in
// generation 3 is 0x00300005. The high 32 bits hold the effect handle.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = 0xFFF;  // the generation bits a handle keeps

// The neutral values are factors of 1 and a noise offset of 0, the same ones refresh_tweak_flags
// compares against.
void default_runtime_tweaks(emb_spawn_location_runtime_tweaks *tweaks) {
  for (float &v : tweaks->values) v = 1.0f;
  tweaks->values[embLocationTweak_noise_offset] = 0.0f;
  tweaks->life_multiplier = 1.0f;
  tweaks->remaining = 0.0f;
  tweaks->user_value = 0;
}

// A life of 0 means that the location sets no final life of its own; apply_changes then derives
// one from the effect's particles.
void default_host_tweaks(emb_spawn_location_tweaks *tweaks) {
  tweaks->rotation = emb_identity_packed_rotation;
  for (float &v : tweaks->values) v = 1.0f;
  tweaks->values[embLocationTweak_noise_offset] = 0.0f;
  tweaks->life = 0.0f;
  tweaks->user_value = 0;
}

// Room for n elements. The store's arrays grow by half (at least 8), so that
// adding locations one at a time costs amortised constant time.
template <typename T>
bool make_room(emb_vector<T> *vector, uint32_t n) {
  if (vector->capacity >= n) return true;
  // A result of 0 is treated as failure, just like a failed reservation.
  const uint64_t grown = emb__grow_capacity(vector->capacity, n);
  return grown != 0 && vector->reserve(uint32_t(grown));
}

// Makes both runtime arrays cover the index; new records are zeroed.
bool cover_runtime_index(emb_spawn_location_store *store, uint32_t index) {
  const uint32_t n = index + 1;
  // The two arrays are tested separately, so if the second resize fails, a later call completes
  // the pair.
  if (store->runtime.size < n) {
    emb_spawn_location_runtime zero{};
    if (!store->runtime.resize(n, zero)) return false;
  }
  if (store->runtime_tweaks.size < n) {
    emb_spawn_location_runtime_tweaks zero{};
    if (!store->runtime_tweaks.resize(n, zero)) return false;
  }
  return true;
}

// Lazily computed longest particle life of the store's effect, for one pass.
struct life_cache {
  const emb_stage *stage;
  uint32_t slot;
  // Negative marks a value not computed yet. The computed life is at least 0, so a result of 0 is
  // cached as well.
  float value = -1.0f;
  float get() {
    if (value < 0.0f) value = emb__location_particle_life(stage, slot);
    return value;
  }
};

// Both flags are cleared and worked out again, so a tweak set back to its neutral value stops
// counting.
void refresh_tweak_flags(uint32_t *flags, const float *values) {
  *flags &= ~uint32_t(embRuntimeLocation_tweaked | embRuntimeLocation_shape_scaled);
  bool tweaked = values[embLocationTweak_noise_offset] != 0.0f;
  for (uint32_t i = 0; i < 8; ++i) tweaked |= values[i] != 1.0f;
  bool scaled = false;
  for (uint32_t i = 9; i < 12; ++i) scaled |= values[i] != 1.0f;
  if (tweaked) *flags |= embRuntimeLocation_tweaked;
  if (scaled) *flags |= embRuntimeLocation_shape_scaled;
}

// Copies one location's host data into the runtime view. The index must be valid in the host and
// the runtime arrays, and no lock is taken here.
void apply_changes(emb_spawn_location_store *store, uint32_t index, life_cache *life) {
  emb_spawn_location &host = store->host[index];
  const emb_spawn_location_tweaks &host_tweaks = store->host_tweaks[index];
  emb_spawn_location_runtime &location = store->runtime[index];
  emb_spawn_location_runtime_tweaks &tweaks = store->runtime_tweaks[index];

  memcpy(location.position, host.position, sizeof location.position);
  // Making the previous position equal to the new one removes the movement between them, so a
  // teleport does not look like fast travel.
  if (host.flags & embHostLocation_teleported)
    memcpy(location.previous_position, host.position, sizeof location.previous_position);

  if (host.flags & embHostLocation_tweaks) {
    location.rotation = host_tweaks.rotation;
    memcpy(tweaks.values, host_tweaks.values, sizeof tweaks.values);
    tweaks.user_value = host_tweaks.user_value;
    refresh_tweak_flags(&location.flags, tweaks.values);
    // A life tweak below 1 counts as 1 here, so it does not shorten the location's own timer.
    const float multiplier =
        host_tweaks.values[embLocationTweak_life] > 1.0f ? host_tweaks.values[embLocationTweak_life] : 1.0f;
    // Just the growth beyond the largest multiplier so far is added. With a particle life of 2000
    // and 500 remaining, going from 1 to 1.5 adds 1000 and leaves 1500. Going down to 1.2
    // afterwards changes nothing.
    if (multiplier > tweaks.life_multiplier) {
      if ((location.flags & (embRuntimeLocation_timed | embRuntimeLocation_ending)) == embRuntimeLocation_timed)
        tweaks.remaining += (multiplier - tweaks.life_multiplier) * life->get();
      tweaks.life_multiplier = multiplier;
    }
  }
  // These two requests are used up once applied. The hold, end and remove flags stay set and are
  // read again on the next pass.
  host.flags &= ~uint32_t(embHostLocation_teleported | embHostLocation_tweaks);

  // A removal asked for after the location started is taken up here and
  // retired by the next pass, like one asked for before it started.
  if (host.flags & embHostLocation_remove) location.flags |= embRuntimeLocation_remove;

  // Once a location is ending, its timer is settled, and later hold or end requests no longer
  // affect it.
  if (!(location.flags & embRuntimeLocation_ending)) {
    if (host.flags & embHostLocation_end) {
      float final_life = host_tweaks.life > 0.0f ? host_tweaks.life : life->get() * tweaks.life_multiplier;
      // Ending must not lengthen a timed location: with 300 remaining and a final life of 1000, it
      // keeps 300.
      if ((location.flags & embRuntimeLocation_timed) && tweaks.remaining < final_life) final_life = tweaks.remaining;
      // An ending location is held but still timed. apply_store pauses the timer of a location
      // that is held without ending, so this one runs down and is then retired.
      location.flags |= embRuntimeLocation_timed | embRuntimeLocation_held | embRuntimeLocation_ending;
      tweaks.remaining = final_life;
    } else if (host.flags & embHostLocation_hold) {
      location.flags |= embRuntimeLocation_held;
    } else {
      location.flags &= ~uint32_t(embRuntimeLocation_held);
    }
  }
}

void apply_store(emb_stage *stage, emb_spawn_location_store *store, float ms) {
  life_cache life{stage, store->effect};
  uint32_t sum = 0;
  bool oriented = false;
  // Read before the flag is cleared in step 2, so a restart affects one pass.
  const bool restart = (store->flags & embStoreFlag_restart) != 0;

  // 1. Live locations: retire the stale, removed and expired ones.
  uint32_t kept = 0;
  // The list is compacted in place. kept does not exceed i, so an entry is not overwritten before
  // it has been read.
  for (uint32_t i = 0; i < store->active.size; ++i) {
    const uint32_t index = store->active[i];
    if (index >= store->runtime.size || index >= store->host.size) continue;
    emb_spawn_location_runtime &location = store->runtime[index];
    emb_spawn_location_runtime_tweaks &tweaks = store->runtime_tweaks[index];
    // Freeing a host slot raises its generation, so a mismatch shows that this entry belongs to an
    // earlier location. It has to go before step 3 can start a new location at the same index.
    if (location.generation != store->host[index].generation) {
      location.flags = 0;  // the host slot was retired and reused
      continue;
    }
    if (location.flags & embRuntimeLocation_remove) {
      location.flags = 0;
      emb__free_spawn_location(store, index);
      continue;
    }
    // A restarted location gets the same ages and the same new flag as one that has just been
    // added.
    if (restart) {
      memcpy(location.previous_position, location.position, sizeof location.position);
      location.age = 0.0;
      location.previous_age = -1.0;
      location.flags |= embRuntimeLocation_new;
      if ((location.flags & (embRuntimeLocation_timed | embRuntimeLocation_ending)) == embRuntimeLocation_timed) {
        if (store->default_life > 0.0f) {
          tweaks.remaining = store->default_life;
          // The multiplier already reached must be added again, since apply_changes adds nothing
          // but growth beyond it. A default life of 1000, a particle life of 800 and a multiplier
          // of 1.5 give 1400.
          if (tweaks.life_multiplier > 1.0f)
            tweaks.remaining = life.get() * (tweaks.life_multiplier - 1.0f) + store->default_life;
        } else {
          location.flags &= ~uint32_t(embRuntimeLocation_timed);
        }
      }
    } else {
      const uint32_t f = location.flags;
      // Holding stops the countdown, except for a location that is already ending.
      const bool paused = (f & (embRuntimeLocation_held | embRuntimeLocation_ending)) == embRuntimeLocation_held;
      if ((f & embRuntimeLocation_timed) && !paused) {
        tweaks.remaining -= ms;
        if (tweaks.remaining <= 0.0f) {
          location.flags = 0;
          emb__free_spawn_location(store, index);
          continue;
        }
      }
      // This must come before apply_changes, which overwrites the position; in the other order the
      // movement since the last pass would be lost.
      memcpy(location.previous_position, location.position, sizeof location.position);
    }
    apply_changes(store, index, &life);
    store->active[kept++] = index;
    sum |= location.flags;
    oriented |= location.rotation != emb_identity_packed_rotation;
  }
  store->active.size = kept;

  // 2.
  store->flags &= ~uint32_t(embStoreFlag_restart);

  // 3. Locations added since the last pass. One that cannot start (memory ran
  // out) stays on the added list for the next pass.
  uint32_t waiting = 0;
  for (uint32_t i = 0; i < store->added.size; ++i) {
    const uint32_t index = store->added[i];
    if (index >= store->host.size) continue;
    emb_spawn_location &host = store->host[index];
    // Freeing clears the host flags, so an entry freed before it started is dropped here. Because
    // the flag is cleared at the start, an index that is listed twice starts once.
    if (!(host.flags & embHostLocation_added)) continue;
    // All the memory is secured before any state changes, so an entry that has to wait is still
    // intact on the next pass.
    if (!cover_runtime_index(store, index) || !make_room(&store->active, store->active.size + 1)) {
      store->added[waiting++] = index;
      continue;
    }
    host.flags &= ~uint32_t(embHostLocation_added);
    emb_spawn_location_runtime &location = store->runtime[index];
    emb_spawn_location_runtime_tweaks &tweaks = store->runtime_tweaks[index];
    memcpy(location.position, host.position, sizeof location.position);
    memcpy(location.previous_position, host.position, sizeof location.previous_position);
    location.rotation = emb_identity_packed_rotation;
    location.age = 0.0;
    location.previous_age = -1.0;
    // The index may have been used before, so its old values are replaced. The multiplier has to
    // be 1 before apply_changes compares against it; a life tweak set before the first pass then
    // extends the default life correctly.
    default_runtime_tweaks(&tweaks);
    location.flags = embRuntimeLocation_live | embRuntimeLocation_new;
    // A location removed before it started still goes live for this pass, and the next pass
    // retires it.
    if (host.flags & embHostLocation_remove) {
      location.flags |= embRuntimeLocation_remove;
    } else if (store->default_life > 0.0f && !(host.flags & embHostLocation_untimed)) {
      tweaks.remaining = store->default_life;
      location.flags |= embRuntimeLocation_timed;
    }
    location.generation = host.generation;
    store->flags |=
        (host.flags & embHostLocation_end_effect) ? uint32_t(embStoreFlag_pending) : uint32_t(embStoreFlag_added);
    apply_changes(store, index, &life);
    store->active.push_back(index);  // room reserved above
    sum |= location.flags;
    oriented |= location.rotation != emb_identity_packed_rotation;
  }
  store->added.size = waiting;

  // 4. The effect ends with its last location when the host asked for it.
  if (store->active.empty() && (store->flags & embStoreFlag_end_with_last) && store->effect < stage->effects.size) {
    emb_effect_instance &effect = stage->effects[store->effect];
    if (effect.store == store && effect.descriptor) effect.flags |= embEffectState_stop;
  }

  // 5. Summary flags for the spawn steps and kernels.
  store->flags &= ~uint32_t(embStoreFlag_rotations | embStoreFlag_tweaks | embStoreFlag_shape_scaled);
  // The flags are built from the locations seen in this pass, so they disappear when the last
  // location that needed them is retired.
  if (oriented) store->flags |= embStoreFlag_rotations;
  if (sum & embRuntimeLocation_tweaked) store->flags |= embStoreFlag_tweaks;
  if (sum & embRuntimeLocation_shape_scaled) store->flags |= embStoreFlag_shape_scaled;
}

bool valid_stage(const emb_stage *stage) { return stage && emb__has_object_tag(stage, emb_object_stage); }

// The host tweak record of a live handle, or null. The caller holds the lock.
emb_spawn_location_tweaks *host_tweaks_of(emb_stage *stage, uint64_t handle, emb_spawn_location **host_out) {
  // The lookup checks the index against both host arrays, so the two accesses below are in range.
  emb_spawn_location_store *store = emb__get_spawn_location_store(stage, handle);
  if (!store) return nullptr;
  const uint32_t index = uint32_t(handle) & kIndexMask;
  if (host_out) *host_out = &store->host[index];
  return &store->host_tweaks[index];
}

void set_tweak(emb_stage *stage, uint64_t handle, uint32_t slot, float value) {
  if (!valid_stage(stage)) return;
  // The stage is held: a clear or an add of another thread replaces the
  // stores and moves the handles on.
  emb_stage_hold hold(stage);
  // The stage hold is taken before this lock, in the same order as in emb_AddSpawnLocation and
  // emb_UpdateSpawnLocation. Mixing the orders could deadlock.
  std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
  emb_spawn_location *host = nullptr;
  emb_spawn_location_tweaks *tweaks = host_tweaks_of(stage, handle, &host);
  if (!tweaks) return;
  tweaks->values[slot] = value;
  // The value is merely recorded here; the flag makes the next apply_changes copy it to the
  // runtime view.
  host->flags |= embHostLocation_tweaks;
}

}  // namespace

// One mutex serves all stages. A function-local static is constructed on first use, and the
// language makes that initialisation thread-safe.
std::mutex &emb__spawn_location_lock() {
  static std::mutex lock;
  return lock;
}

// ---------------------------------------------------------------------------
// The pass before each update

void emb__apply_user_spawn_locations(emb_stage *stage, float ms) {
  if (!valid_stage(stage)) return;
  // Negative and NaN times become 0, so timers neither run backwards nor turn into NaN.
  if (!(ms >= 0.0f)) ms = 0.0f;
  std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
  for (emb_spawn_location_store *store : stage->stores)
    if (store) apply_store(stage, store, ms);
}

// Applies one location's changes between passes. It runs no timers and does not take the lock
// itself.
void emb__apply_spawn_location_changes(emb_stage *stage, emb_spawn_location_store *store, uint32_t index) {
  if (!store || index >= store->host.size || !cover_runtime_index(store, index)) return;
  life_cache life{stage, store->effect};
  apply_changes(store, index, &life);
}

void emb__free_spawn_location(emb_spawn_location_store *store, uint32_t index) {
  if (!store || index >= store->host.size) return;
  // Raising the generation makes old handles stale and lets apply_store recognise an old active
  // entry. The active and added lists are not touched here; the next pass removes what they still
  // hold.
  store->host[index].generation += 1;
  store->host[index].flags = 0;
  // Without room on the free list the slot stays unused until the store is
  // cleared; its handles are stale all the same.
  (void)store->free_list.push_back(index);
}

float emb__location_particle_life(const emb_stage *stage, uint32_t slot) {
  if (!stage || slot >= stage->effects.size) return 0.0f;
  const emb_effect_descriptor *effect = stage->effects[slot].descriptor;
  if (!effect) return 0.0f;
  float longest = 0.0f;
  for (const emb_effect_descriptor *child : effect->children) {
    if (!emb__is_emitter(child)) continue;
    // Comparing the masked bits with the enabled flag alone demands enabled set and hidden clear
    // in one test.
    if ((child->property_flags & (embPropertyFlag_enabled | embPropertyFlag_hidden)) != embPropertyFlag_enabled)
      continue;
    if (child->type == embDescriptorType_emitter && child->library) {
      const emb_spawn_controls *controls = child->library->spawn_controls.at(child->core.spawn_controls_index);
      // Emitters that spawn from another emitter are left out of the maximum. If no child counts,
      // the result is 0.
      if (controls && emb__spawns_from_emitter(controls->emission_type)) continue;
    }
    if (child->core.max_particle_life > longest) longest = child->core.max_particle_life;
  }
  return longest;
}

// ---------------------------------------------------------------------------
// Handles and host calls

emb_spawn_location_store *emb__get_spawn_location_store(emb_stage *stage, uint64_t handle) {
  // UINT64_MAX is what emb_AddSpawnLocation returns on failure, so a failed handle can be passed
  // on without effect.
  if (!valid_stage(stage) || handle == UINT64_MAX) return nullptr;
  const uint32_t slot = emb__effect_slot_of_handle(stage, uint32_t(handle >> 32));
  if (slot == EMB_NO_INDEX) return nullptr;
  const emb_effect_instance &effect = stage->effects[slot];
  if (!(effect.descriptor_flags & embEffectFlag_user_spawn_locations) || !effect.store) return nullptr;
  emb_spawn_location_store *store = effect.store;
  const uint32_t low = uint32_t(handle);
  const uint32_t index = low & kIndexMask;
  if (index >= store->host.size || index >= store->host_tweaks.size) return nullptr;
  // The 32-bit shift drops the generation's upper bits, leaving the 12 that the handle keeps.
  // Generation 0x1003 at index 5 matches 0x00300005, so a stale handle can match again after 4096
  // reuses of its slot.
  if (((store->host[index].generation << kIndexBits) | index) != low) return nullptr;
  return store;
}

uint64_t emb_AddSpawnLocation(emb_stage *stage, uint32_t effect_handle, const float position[3], uint64_t flags) {
  if (!valid_stage(stage) || !position) return UINT64_MAX;
  emb_stage_hold hold(stage);
  const uint32_t slot = emb__effect_slot_of_handle(stage, effect_handle);
  if (slot == EMB_NO_INDEX) return UINT64_MAX;
  emb_effect_instance &effect = stage->effects[slot];
  if (!(effect.descriptor_flags & embEffectFlag_user_spawn_locations) || !effect.store) {
    // Once per stage; the flag word is shared with a running update, so the
    // bit is taken atomically and the message printed outside any lock.
    const uint32_t before = std::atomic_ref<uint32_t>(stage->flags).fetch_or(embStageFlag_spawn_location_tip);
    if (!(before & embStageFlag_spawn_location_tip)) {
      emb_PrintMessage(
          "Emberloom tip: \"%s\" wasn't saved with Spawn at User Locations, so emb_AddSpawnLocation does nothing for "
          "it. Position it with emb_SetEffectPositionVec3, or use an effect emb_PrintLibrary marks \"spawns at user "
          "spawn locations\".",
          effect.descriptor ? effect.descriptor->name.data : "");
    }
    return UINT64_MAX;
  }

  std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
  emb_spawn_location_store *store = effect.store;
  // Room on the added list is secured before a slot is taken, so the push at the end cannot fail
  // and nothing has to be undone.
  if (!make_room(&store->added, store->added.size + 1)) return UINT64_MAX;
  uint32_t index;
  if (store->free_list.size && store->free_list.back() < store->host.size &&
      store->free_list.back() < store->host_tweaks.size) {
    index = store->free_list.back();
    store->free_list.pop_back();
  } else {
    index = store->host.size;
    if (index > kIndexMask) return UINT64_MAX;  // the handle keeps 20 bits of index
    // Both arrays are reserved before either grows, which keeps their lengths equal.
    if (!make_room(&store->host, index + 1) || !make_room(&store->host_tweaks, index + 1)) return UINT64_MAX;
    store->host.emplace_zeroed();
    store->host_tweaks.emplace_zeroed();
  }
  emb_spawn_location &host = store->host[index];
  memcpy(host.position, position, sizeof host.position);
  // The tweaks flag makes the first pass copy the defaults set below, along with anything the host
  // changes before then.
  host.flags = embHostLocation_added | embHostLocation_tweaks;
  if (flags & embSpawnLocation_untimed) host.flags |= embHostLocation_untimed;
  if (flags & embSpawnLocation_no_ageing) host.flags |= embHostLocation_hold;
  if (flags & embSpawnLocation_end_effect) host.flags |= embHostLocation_end_effect;
  default_host_tweaks(&store->host_tweaks[index]);
  store->added.push_back(index);  // room reserved above
  return uint64_t(effect_handle) << 32 | uint64_t((host.generation << kIndexBits) | index);
}

void emb_UpdateSpawnLocation(emb_stage *stage, uint64_t location, const float position[3]) {
  if (!valid_stage(stage) || !position) return;
  emb_stage_hold hold(stage);
  std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
  emb_spawn_location *host = nullptr;
  if (!host_tweaks_of(stage, location, &host)) return;
  // No flag is needed, because apply_changes copies the position each time. Without the teleport
  // flag the change counts as movement from the previous position.
  memcpy(host->position, position, sizeof host->position);
}

void emb_SetSpawnLocationParticleWidth(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_particle_width, value);
}
void emb_SetSpawnLocationParticleHeight(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_particle_height, value);
}
void emb_SetSpawnLocationVelocity(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_velocity, value);
}
// Besides being passed on as a tweak, a value above 1 lengthens a running location timer; lowering
// it later does not take that time back.
void emb_SetSpawnLocationLife(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_life, value);
}
void emb_SetSpawnLocationSpin(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_spin, value);
}
void emb_SetSpawnLocationIntensity(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_intensity, value);
}
void emb_SetSpawnLocationSplatter(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_splatter, value);
}
void emb_SetSpawnLocationWeight(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_weight, value);
}
// The neutral value is 0 here, whereas the other tweaks are factors with 1 as neutral.
void emb_SetSpawnLocationNoiseOffset(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_noise_offset, value);
}
void emb_SetSpawnLocationWidth(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_shape_width, value);
}
void emb_SetSpawnLocationHeight(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_shape_height, value);
}
void emb_SetSpawnLocationDepth(emb_stage *stage, uint64_t location, float value) {
  set_tweak(stage, location, embLocationTweak_shape_depth, value);
}

// ---------------------------------------------------------------------------
// Reads of the update

void emb__gather_spawn_location_positions(const emb_spawn_location_store *store, const uint32_t *handles,
                                          uint32_t first, bool previous, emb_f32x4 *out_x, emb_f32x4 *out_y,
                                          emb_f32x4 *out_z, emb_u32x4 *out_mask) {
  // The aligned loads at the end require 16-byte alignment.
  alignas(16) float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0}, z[4] = {0, 0, 0, 0};
  alignas(16) uint32_t mask[4] = {0, 0, 0, 0};
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const uint32_t handle = handles[first + lane];
    const uint32_t index = handle & kIndexMask;
    // Such a lane keeps a zero position and a zero mask.
    if (!store || index >= store->runtime.size) continue;
    const emb_spawn_location_runtime &location = store->runtime.data[index];
    const float *p = previous ? location.previous_position : location.position;
    x[lane] = p[0];
    y[lane] = p[1];
    z[lane] = p[2];
    // A position is filled in even for a dead location or a stale handle, so the mask tells
    // whether the lane counts. Just the 12 generation bits of the handle can be compared.
    const bool live =
        (location.flags & embRuntimeLocation_live) && (location.generation & kGenerationMask) == (handle >> kIndexBits);
    mask[lane] = live ? 0xFFFFFFFFu : 0u;
  }
  *out_x = _mm_load_ps(x);
  *out_y = _mm_load_ps(y);
  *out_z = _mm_load_ps(z);
  if (out_mask) *out_mask = _mm_load_si128(reinterpret_cast<const __m128i *>(mask));
}

void emb__call_spawn_callback(emb_spawn_work *work, emb_emitter_instance *emitter) {
  if (!work || !emitter || !work->stage) return;
  emb_stage *stage = work->stage;
  if (!stage->spawn_callback || work->emission_type != embEmissionType_user || work->count == 0) return;
  if (emitter->bank == EMB_NO_INDEX || emitter->bank >= stage->particle_banks.banks.size) return;
  const emb_soa_buffer &bank = stage->particle_banks.banks[emitter->bank];
  const uint32_t capacity = bank.capacity;
  if (capacity == 0) return;
  emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  auto *ids = static_cast<uint32_t *>(streams->stream[embParticleStream_uid]);
  auto *xs = static_cast<float *>(streams->stream[embParticleStream_position_x]);
  auto *ys = static_cast<float *>(streams->stream[embParticleStream_position_y]);
  auto *zs = static_cast<float *>(streams->stream[embParticleStream_position_z]);
  auto *depth_index = static_cast<uint32_t *>(streams->stream[embParticleStream_depth_index]);
  if (!ids || !xs || !ys || !zs) return;

  const uint32_t effect_handle =
      work->effect < stage->generations.size ? emb__effect_handle(stage, work->effect) : work->effect;
  emb_spawn_callback_info info{};
  info.effect = effect_handle;
  info.emitter = emitter->descriptor;
  // Stays in place when the work has no usable location runs.
  info.location = UINT64_MAX;
  info.user_value = 0;
  info.relative = (emitter->property_flags & embPropertyFlag_relative_position) ? 1 : 0;
  const bool sorted = (work->effect_flags & embEffectFlag_draw_order_by_depth) && work->depth_list && depth_index;

  // The callback may run on a worker thread; stage calls it makes must see
  // that they come from inside the stage's update.
  emb_current_stage_scope inside(stage);
  uint32_t handed = 0;
  // Hands over the next count particles. The bank is a ring, so a group that crosses its end is
  // passed in two or more pieces: with capacity 100 and a start at slot 90, 25 particles arrive as
  // 10 and then 15, with passed 0 and then 10 and total 25 both times.
  auto hand = [&](uint32_t count) {
    if (count > work->count - handed) count = work->count - handed;
    info.total = count;
    for (uint32_t passed = 0; passed < count;) {
      // The sum is formed in 64 bits so that it cannot overflow before the remainder is taken.
      const uint32_t slot = uint32_t((uint64_t(work->ring_offset) + bank.start + handed) % capacity);
      uint32_t piece = count - passed;
      if (piece > capacity - slot) piece = capacity - slot;
      info.passed = passed;
      info.count = piece;
      info.first_id = ids + slot;
      stage->spawn_callback(&info, xs + slot, ys + slot, zs + slot, stage->spawn_callback_user);
      // The callback receives writable positions, so the depth values are computed after it
      // returns. They are squared distances to the camera, which sort in the same order as
      // distances.
      if (sorted) {
        emb_vector<emb_depth_entry> &list = *work->depth_list;
        for (uint32_t k = slot; k < slot + piece; ++k) {
          const uint32_t d = depth_index[k];
          if (d >= list.size) continue;
          const float dx = xs[k] - stage->camera_position[0];
          const float dy = ys[k] - stage->camera_position[1];
          const float dz = zs[k] - stage->camera_position[2];
          list.data[d].value = dx * dx + dy * dy + dz * dz;
        }
      }
      passed += piece;
      handed += piece;
    }
  };

  // The job's runs are the run count from its first run (the shape steps
  // walk them with the run cursor and run end of the work).
  emb_spawn_location_store *store = work->store;
  // Summed in 64 bits so that the range check below cannot be passed by wrapping round.
  const uint64_t run_end = uint64_t(work->first_run) + work->run_count;
  if (store && work->run_count && run_end <= stage->location_runs.size) {
    for (uint32_t r = work->first_run; r < run_end && handed < work->count; ++r) {
      const emb_location_run &run = stage->location_runs[r];
      const uint32_t generation =
          run.location < store->runtime.size ? store->runtime[run.location].generation & kGenerationMask : 0;
      // Rebuilds the handle in the form emb_AddSpawnLocation returns, so the host can recognise
      // the location.
      info.location = uint64_t(effect_handle) << 32 | uint64_t(generation << kIndexBits | (run.location & kIndexMask));
      info.user_value = run.location < store->runtime_tweaks.size ? store->runtime_tweaks[run.location].user_value : 0;
      hand(run.count);
    }
  } else {
    hand(work->count);
  }
}
