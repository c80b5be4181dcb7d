// Adding effects to stages: the refusal rules and the room check, the
// effect's emitters with their banks, capture banks, GPU rings and ribbon
// buckets, the links between emitters that spawn from one another, and the
// one-time tips about GPU emitters.
#include "stage/stage_internal.h"

#include <cstring>
#include <thread>

#include "emberloom/cloning.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"

namespace {

constexpr uint32_t kVisibility = embPropertyFlag_enabled | embPropertyFlag_hidden;

bool plays(const emb_effect_descriptor *child) {
  return child && (child->property_flags & kVisibility) == embPropertyFlag_enabled;
}

// A source other emitters spawn from, or an emitter that spawns from one.
struct emb_link_entry {
  uint64_t hash;
  uint32_t slot;
  uint32_t kind;  // 1 particle emitter, 2 ribbon emitter
};

// Ring capacity a GPU emitter wants, from the timing and capacity estimates.
uint32_t wanted_gpu_capacity(const emb_effect_descriptor *descriptor) { return emb_GetEmitterGPUCapacity(descriptor); }

const char *parent_name(const emb_effect_descriptor *descriptor) {
  return descriptor->parent ? descriptor->parent->name.data : "";
}

// A particle emitter slot: the last free one, else a new one while the array
// has room. EMB_NO_INDEX when it is full.
uint32_t take_emitter_slot(emb_stage *stage) {
  if (stage->free_emitters.size) {
    const uint32_t slot = stage->free_emitters.back();
    stage->free_emitters.pop_back();
    return slot;
  }
  if (stage->emitters.size >= stage->info.max_emitters || !stage->emitters.emplace_zeroed()) return EMB_NO_INDEX;
  return stage->emitters.size - 1;
}

uint32_t take_ribbon_emitter_slot(emb_stage *stage) {
  if (stage->free_ribbon_emitters.size) {
    const uint32_t slot = stage->free_ribbon_emitters.back();
    stage->free_ribbon_emitters.pop_back();
    emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[slot];
    ribbon.live_ribbons[0].free();
    ribbon.live_ribbons[1].free();
    ribbon.location_counters.free();
    return slot;
  }
  if (stage->ribbon_emitters.size >= stage->info.max_ribbon_emitters || !stage->ribbon_emitters.emplace_zeroed())
    return EMB_NO_INDEX;
  return stage->ribbon_emitters.size - 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Room and tips

bool emb__effect_fits_in_stage(const emb_stage *stage, const emb_effect_descriptor *effect) {
  uint32_t emitters = 0, ribbons = 0;
  for (const emb_effect_descriptor *child : effect->children) {
    if (!plays(child)) continue;
    if (child->type == embDescriptorType_emitter)
      ++emitters;
    else if (child->type == embDescriptorType_ribbon_emitter)
      ++ribbons;
  }
  const uint32_t emitter_room = (stage->info.max_emitters - stage->emitters.size) + stage->free_emitters.size;
  const uint32_t ribbon_room =
      (stage->info.max_ribbon_emitters - stage->ribbon_emitters.size) + stage->free_ribbon_emitters.size;
  return emitters <= emitter_room && ribbons <= ribbon_room;
}

bool emb__flag_emitter_tip(emb_stage *stage, const emb_effect_descriptor *emitter, uint32_t tip_bit) {
  uint32_t *bits = stage->emitter_tips.Find(emitter->path_hash);
  if (!bits) bits = stage->emitter_tips.Insert(emitter->path_hash, 0u);
  if (!bits) return true;  // cannot remember it: say it anyway
  if (*bits & tip_bit) return false;
  *bits |= tip_bit;
  return true;
}

void emb__add_effect_to_warmup(emb_stage *stage, uint32_t slot, float ms) {
  emb_effect_instance &effect = stage->effects[slot];
  // A library's warm-up time of hours (or an infinite one) would keep the
  // effect warming up, and the updates spending their warm-up budget on it,
  // for as long.
  const float limit = float(effect.age + double(emb_max_warmup_ms));
  if (ms > limit) ms = limit;
  if (effect.flags & embEffectState_warmup_queued) {
    for (emb_warmup_entry &entry : stage->warmup[0])
      if (entry.slot == slot) {
        if (ms > entry.target) entry.target = ms;
        return;
      }
  }
  if (stage->warmup[0].push_back(emb_warmup_entry{slot, ms})) effect.flags |= embEffectState_warmup_queued;
}

// ---------------------------------------------------------------------------
// GPU rings

void emb__assign_gpu_ring(emb_stage *stage, uint32_t slot, emb_effect_descriptor *descriptor) {
  if (slot == EMB_NO_INDEX || slot >= stage->emitters.size || (stage->flags & embStageFlag_recording)) return;
  if (!stage->gpu_pool) {
    if (!(stage->flags & embStageFlag_no_gpu_pool_tip)) {
      emb__set_stage_flags(stage, embStageFlag_no_gpu_pool_tip);
      const char *name = descriptor->parent ? descriptor->parent->name.data : descriptor->name.data;
      emb_PrintMessage(
          "Emberloom tip: \"%s\" has Run on GPU emitters but the stage has no gpu_particle_capacity, so they run on "
          "the CPU.",
          name);
    }
    return;
  }
  emb_emitter_instance &emitter = stage->emitters[slot];
  const emb_effect_instance &effect = stage->effects[emitter.effect];
  const char *reason = nullptr;
  if (emitter.property_flags & embPropertyFlag_spawn_location_source)
    reason = "other emitters spawn from it";
  else if ((emitter.property_flags & embPropertyFlag_relative_position) && !(effect.flags & embEffectState_owns_store))
    reason = "its particles are relative and its effect doesn't spawn at user spawn locations";
  if (reason) {
    if (emb__flag_emitter_tip(stage, descriptor, embEmitterTip_runs_on_cpu))
      emb_PrintMessage("Emberloom tip: \"%s/%s\" is Run on GPU but runs on the CPU, because %s.",
                       parent_name(descriptor), descriptor->name.data, reason);
    return;
  }

  uint32_t index;
  if (stage->free_gpu_emitters.size) {
    index = stage->free_gpu_emitters.back();
    stage->free_gpu_emitters.pop_back();
  } else {
    if (!stage->gpu_emitters.emplace_zeroed()) return;  // no memory: the emitter runs on the CPU
    index = stage->gpu_emitters.size - 1;
  }
  emb_gpu_emitter &record = stage->gpu_emitters[index];
  memset(static_cast<void *>(&record), 0, sizeof record);
  record.retire_ring.batches.reserve(64);  // grown again when a batch needs it
  record.emitter = slot;
  record.properties = descriptor->core.properties_index;
  const emb_spawn_controls *controls = emb__get_spawn_controls(descriptor);
  const int32_t layer = controls ? controls->layer : 0;
  record.layer = layer < 0 ? 0u : (layer > 3 ? 3u : uint32_t(layer));
  record.order_key = effect.order_key;
  emb__set_stage_flags(stage, embStageFlag_gpu_resort);

  const uint32_t slots = emb__gpu_ring_slots(wanted_gpu_capacity(descriptor));
  void *block = emb__allocate(stage->gpu_pool, 16, slots);
  if (block) {
    record.ring_block = block;
    record.ring_first_slot = uint32_t(emb__gpu_pool_range(block)->first);
    record.ring_slots = slots;
  } else if (emb__flag_emitter_tip(stage, descriptor, embEmitterTip_no_ring)) {
    uint64_t held = 0;
    for (const emb_gpu_emitter &other : stage->gpu_emitters)
      if (other.emitter != EMB_NO_INDEX) held += other.ring_slots;
    const uint32_t capacity = stage->info.gpu_particle_capacity;
    const uint32_t free = held >= capacity ? 0u : uint32_t(capacity - held);
    char path[160];
    emb__snprintf(path, sizeof path, "%s/%s", parent_name(descriptor), descriptor->name.data);
    emb_PrintMessage(
        "Emberloom tip: GPU emitter \"%s\" got no ring, so it won't spawn: it needs %u slots and %u of the pool's %u "
        "are free%s. Raise gpu_particle_capacity.",
        path, slots, free, capacity, free >= slots ? ", but not in one range" : "");
  }
  emitter.gpu_record = index;
}

// ---------------------------------------------------------------------------
// Building the emitters of an effect

bool emb__build_stage_emitters(emb_stage *stage, uint32_t slot, emb_effect_descriptor *effect) {
  const uint32_t parity = stage->effect_list;
  emb_vector<emb_link_entry> sources = {};
  emb_vector<emb_link_entry> spawners = {};
  uint32_t running = 0;
  bool ok = true;

  for (emb_effect_descriptor *child : effect->children) {
    if (!plays(child)) continue;
    if (child->type == embDescriptorType_emitter) {
      const uint32_t e = take_emitter_slot(stage);
      if (e == EMB_NO_INDEX) {
        ok = false;  // the room check makes this a failure to allocate
        break;
      }
      emb_effect_instance &instance = stage->effects[slot];
      if (!instance.emitter_lists[parity].push_back(e)) {
        stage->free_emitters.push_back(e);
        ok = false;
        break;
      }
      instance.emitter_count += 1;
      if (!emb__reset_particle_emitter(stage, e, slot, child, &running)) {
        ok = false;
        break;
      }
      emb_emitter_instance &emitter = stage->emitters[e];
      if (emitter.emitter_flags & embEmitterFlag_run_on_gpu) emb__assign_gpu_ring(stage, e, child);
      const emb_spawn_controls *controls = emb__get_spawn_controls(child);
      if (emitter.property_flags & embPropertyFlag_spawn_location_source) {
        emitter.capture_bank = emb__get_free_capture_bank(stage, emitter.key);
        if (emitter.capture_bank == EMB_NO_INDEX || !sources.push_back({child->path_hash, e, 1})) {
          ok = false;
          break;
        }
      } else if (controls && controls->paired_emitter_hash != 0 &&
                 (controls->emission_type == embEmissionType_other_emitter ||
                  controls->emission_type == embEmissionType_spawn_on_ribbon)) {
        if (!spawners.push_back({controls->paired_emitter_hash, e, 1})) {
          ok = false;
          break;
        }
      }
    } else if (child->type == embDescriptorType_ribbon_emitter) {
      const uint32_t r = take_ribbon_emitter_slot(stage);
      if (r == EMB_NO_INDEX) {
        ok = false;
        break;
      }
      emb_ribbon_bucket *bucket = emb__reset_ribbon_emitter(stage, r, slot, child, &running);
      if (!bucket || !bucket->emitters[parity].push_back(r)) {
        // Not in a bucket yet: its slots go back here.
        emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[r];
        if (ribbon.gpu_record != EMB_NO_INDEX) stage->free_ribbon_records.push_back(ribbon.gpu_record);
        ribbon.gpu_record = EMB_NO_INDEX;
        stage->free_ribbon_emitters.push_back(r);
        ok = false;
        break;
      }
      const emb_spawn_controls *controls = emb__get_spawn_controls(child);
      if (child->property_flags & embPropertyFlag_spawn_location_source) {
        if (!sources.push_back({child->path_hash, r, 2})) {
          ok = false;
          break;
        }
      } else if (controls && controls->paired_emitter_hash != 0 &&
                 controls->emission_type == embEmissionType_other_emitter) {
        if (!spawners.push_back({controls->paired_emitter_hash, r, 2})) {
          ok = false;
          break;
        }
      }
    }
  }

  // Links: each spawner takes the first source with its paired hash. A
  // spawner without a source keeps its links at EMB_NO_INDEX and spawns
  // nothing.
  if (ok) {
    const bool effect_has_store = (stage->effects[slot].flags & embEffectState_owns_store) != 0;
    for (const emb_link_entry &spawner : spawners) {
      if (spawner.kind != 1) continue;  // ribbon emitters read no capture bank
      emb_emitter_instance &emitter = stage->emitters[spawner.slot];
      for (const emb_link_entry &source : sources) {
        if (source.hash != spawner.hash) continue;
        if (source.kind == 2) {
          const emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[source.slot];
          emitter.source_ribbon = source.slot;
          emitter.source_bucket_key = ribbon.bucket_key;
          if ((emitter.property_flags & embPropertyFlag_relative_position) &&
              (ribbon.property_flags & embPropertyFlag_relative_position) && !effect_has_store)
            emitter.state_flags |= embEmitterState_ribbon_relative;
        } else {
          emitter.capture_bank = stage->emitters[source.slot].capture_bank;
        }
        break;
      }
    }
    stage->effects[slot].flags |= embEffectState_emitters_built;
  }
  sources.free();
  spawners.free();
  return ok;
}

// ---------------------------------------------------------------------------
// Admission

uint32_t emb__add_effect_to_stage(emb_stage *stage, emb_effect_descriptor *effect) {
  if (!stage || !emb__has_object_tag(stage, emb_object_stage)) {
    emb_PrintMessage("Emberloom error: emb__add_effect_to_stage was given %p, which is not a stage.",
                     static_cast<void *>(stage));
    return EMB_NO_INDEX;
  }
  if (!emb__is_descriptor(effect) || effect->type != embDescriptorType_effect ||
      !emb__is_live_library(effect->library)) {
    emb_PrintMessage(
        "Emberloom error: emb__add_effect_to_stage was given %p, which is not an effect of a live library.",
        static_cast<void *>(effect));
    return EMB_NO_INDEX;
  }
  const emb_effect_library *library = effect->library;
  // From inside the stage's own update the wait below would never end.
  if (emb__current_stage == stage) return EMB_NO_INDEX;
  // A stage with library offsets indexes one GPU data set shared by the
  // libraries registered for it; no library carries that registration.
  if (stage->info.library_offsets) return EMB_NO_INDEX;

  // The stage is held from here to the end: no update, whichever thread asks
  // for it, overlaps the add.
  if (!emb__claim_unrecorded_stage(&stage->control)) return EMB_NO_INDEX;
  emb_stage_claimed claim(&stage->control);
  // The library may have been freed by another thread during the wait.
  if (!emb__is_live_library(library)) return EMB_NO_INDEX;
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  if (!emb__effect_fits_in_stage(stage, effect)) return EMB_NO_INDEX;
  const emb_effect_entry entry = emb__get_effect_slot(stage);
  if (entry.slot == EMB_NO_INDEX) return EMB_NO_INDEX;
  if (!stage->effect_lists[stage->effect_list].push_back(entry)) {
    stage->free_effects.push_back(entry);
    return EMB_NO_INDEX;
  }
  emb_effect_instance &instance = stage->effects[entry.slot];
  if (instance.store) {
    emb__clear_user_spawn_locations(instance.store);
    instance.store->flags &= ~uint32_t(embStoreFlag_pending);
  }
  // From now on edits of the library hold the stages that play it.
  std::atomic_ref<uint32_t>(effect->library->played).store(1, std::memory_order_release);
  emb__reset_effect_instance(stage, entry.slot, effect);
  if (!emb__build_stage_emitters(stage, entry.slot, effect)) {
    // Admitted whole or not at all: what was built goes back.
    emb__remove_effect_emitters(stage, entry.slot);
    return EMB_NO_INDEX;
  }
  return emb__effect_handle(stage, entry.slot);
}
