// GPU emitter groups: what a stage records each tick for its GPU emitters.
// Per GPU emitter and tick one 64-byte tick record; the particles spawned on
// the CPU are packed into 112-byte spawn records by one pack job per emitter
// (a group) and booked for retirement in the emitter's retire ring; spawns
// that run on the GPU leave a spawn block in the stage's 64-byte record
// array instead. After the control phase the layout pass orders the GPU
// emitters for drawing and gives each its first instance and each run of
// emitters with the same layer and order key one draw range.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/jobs.h"
#include "core/invariant.h"
#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "stage/control/forces_internal.h"
#include "stage/gpu/gpu_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/spawn/spawn_parameters_internal.h"
#include "stage/tick_internal.h"

namespace {

// Emission types outside this list make emb__spawns_on_gpu answer false, whatever the emitter's
// flags say.
bool is_gpu_spawn_type(uint32_t type) {
  return type == embEmissionType_point || type == embEmissionType_area || type == embEmissionType_line ||
         type == embEmissionType_ellipse || type == embEmissionType_cylinder || type == embEmissionType_disc ||
         type == embEmissionType_user;
}

// Yields null both for an emitter without a bank and for an index past the bank list, so every
// caller has to handle null. The pointer aims into the bank array and must not be kept across a
// change to that array.
emb_soa_buffer *bank_of(emb_stage *stage, const emb_emitter_instance &emitter) {
  return emitter.bank != EMB_NO_INDEX && emitter.bank < stage->particle_banks.banks.size
             ? &stage->particle_banks.banks[emitter.bank]
             : nullptr;
}

// Only the cursor is reset; the streams keep their old values. A bank that still counts particles
// makes emb__gpu_take_spawn refuse the next GPU spawn.
void empty_bank(emb_soa_buffer *bank) {
  if (!bank) return;
  bank->count = 0;
  bank->start = 0;
}

// Null means a missing library or an index past its end. The tick record then gets drag factors
// for zero drag and no force records.
const emb_emitter_properties *properties_of(const emb_emitter_instance &emitter) {
  const emb_effect_library *library = emitter.library;
  if (!library || emitter.properties >= library->emitter_properties.size) return nullptr;
  return &library->emitter_properties.data[emitter.properties];
}

// The fallback covers a missing library, an index out of range and a graph without nodes. Callers
// use the result as a multiplier and pass 1, so a missing graph changes nothing.
float sample_emitter_graph(const emb_emitter_instance &emitter, uint32_t position, float fallback) {
  const emb_effect_library *library = emitter.library;
  if (!library || emitter.graph_set >= library->graph_sets.size) return fallback;
  const emb_graph_set &set = library->graph_sets.data[emitter.graph_set];
  if (position >= set.graphs.size || !set.graphs.data[position].nodes.size) return fallback;
  return emb__sample_graph(&set.graphs.data[position], float(emitter.age), emitter.age_s);
}

// Remaining life of a particle: 1 / inverse life - age, never below 0.
float remaining_life(float inverse_life, float age) {
  // Written as a negated comparison so that zero, negative and NaN inputs all give 0 instead of
  // reaching the division. With inverse life 0.001 and age 250 the result is 750.
  if (!(inverse_life > 0.0f)) return 0.0f;
  const float r = 1.0f / inverse_life - age;
  return r > 0.0f ? r : 0.0f;
}

// The cast is unchecked: the caller must name the element type that the stream really holds, and
// keep its slot index below the bank's capacity.
template <typename T>
T *stream(const emb_particle_bank_streams *streams, uint32_t s) {
  return static_cast<T *>(streams->stream[s]);
}

// Room for `more` records after the used ones, growing by half (8 from
// empty) or to what is needed; the new records are left to the writer.
bool grow_spawn_records(emb_vector<emb_gpu_spawn_record> *records, uint32_t more) {
  // Summed in 64 bits so the total cannot wrap. The test below keeps the byte size of the array
  // within 32 bits as well.
  const uint64_t needed = uint64_t(records->size) + more;
  if (needed > UINT32_MAX / sizeof(emb_gpu_spawn_record)) return false;
  if (needed > records->capacity) {
    // A full array of 8 asked for one more grows to 12; an empty one asked for 20 skips the
    // minimum of 8 and takes 20. If the reserve fails, the size stays as it was.
    uint64_t grown = records->capacity ? uint64_t(records->capacity) + records->capacity / 2 : 8;
    if (grown < needed) grown = needed;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    if (!records->reserve(uint32_t(grown))) return false;
  }
  records->size = uint32_t(needed);
  return true;
}

const char *parent_name(const emb_effect_descriptor *d) { return d && d->parent ? d->parent->name.data : ""; }

uint32_t live_locations(const emb_spawn_location_store *store) {
  if (!store) return 0;
  uint32_t n = 0;
  for (const emb_spawn_location_runtime &location : store->runtime)
    n += (location.flags & embRuntimeLocation_live) != 0;
  return n;
}

// The queued path hands over the group's address, so stage->gpu_groups must be neither cleared nor
// grown until the queue has drained. The synchronous path finishes the group before it returns.
void run_pack(emb_stage *stage, emb_gpu_group *group) {
  if (emb__stage_flags(stage) & embStageFlag_synchronous_gpu) {
    emb_mxcsr_guard mode;
    emb__pack_gpu_group(&stage->queue, group);
  } else {
    emb__add_work_to_queue(&stage->queue, group, emb__pack_gpu_group);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Spawning on the GPU

bool emb__spawns_on_gpu(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  (void)stage;
  // All four conditions must hold: the emitter's flag, a location store to spawn from, a listed
  // emission type and no spawn location source.
  if (!work || !emitter) return false;
  return (emitter->emitter_flags & embEmitterFlag_run_on_gpu) && work->store &&
         is_gpu_spawn_type(work->emission_type) && !(emitter->property_flags & embPropertyFlag_spawn_location_source);
}

void emb__gpu_grid_start_index(emb_spawn_work *work) {
  // The spawn block takes the grid start when it is built from the work
  // after the spawn phase (emb__record_gpu_spawn), with the tick's count
  // known; moving the grid cursor here as well would skip cells.
  (void)work;
}

// Only remembers the work for this tick; emb__record_gpu_groups builds the spawn block from it
// later. The work and its run list must therefore stay valid until then.
bool emb__gpu_take_spawn(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  if (!stage || !work || !emitter) return false;
  if (emitter->gpu_record == EMB_NO_INDEX || emitter->gpu_record >= stage->gpu_emitters.size) return false;
  if (emb__stage_flags(stage) & embStageFlag_warming) return false;
  const emb_soa_buffer *bank = bank_of(stage, *emitter);
  // A tick hands over either a spawn block or packed CPU particles, never both. Particles already
  // in the bank would not be packed if the work were taken, so the spawn is refused.
  if (bank && bank->count) return false;
  emb_gpu_emitter &gpu = stage->gpu_emitters[emitter->gpu_record];
  // Without ring slots there is nowhere for the spawned particles to live.
  if (gpu.emitter == EMB_NO_INDEX || gpu.ring_slots == 0) return false;
  gpu.gpu_spawn_work = work;
  return true;
}

// ---------------------------------------------------------------------------
// Dropped spawns

float emb__gpu_sizing_update_rate(const emb_effect_descriptor *emitter) {
  // The long-update test and the tip's text both read the rate here, so the number printed is the
  // one the decision was based on.
  return emb__get_emitter_update_rate(emitter);
}

// Tells whether the length of the update explains the drops. That is ruled out when the capacity
// was set by hand, or when more locations play than the ring was sized for, since those have tips
// of their own.
bool emb__gpu_drop_from_long_update(const emb_effect_descriptor *emitter, uint32_t locations_playing, double tick_ms) {
  if (!emitter || emitter->core.gpu_capacity != 0) return false;
  const emb_effect_descriptor *parent = emitter->parent;
  // A missing parent or a location count of zero or less counts as one location.
  const uint32_t sized = parent && parent->location_count > 0 ? uint32_t(parent->location_count) : 1u;
  if (sized < locations_playing) return false;
  const float rate = emb__gpu_sizing_update_rate(emitter);
  // Half a millisecond of slack keeps small timing jitter from counting. At 60 updates a second
  // the limit is about 17.2 ms, so a 17 ms tick does not count and a 33 ms tick does. The rate
  // test comes first and guards the division.
  return rate > 0.0f && tick_ms > 1000.0 / double(rate) + 0.5;
}

// The counters are updated on every call that drops something, while the tip is held back by a
// flag on the GPU emitter and a second one kept per descriptor. Calls with no excess, no GPU
// record or no ring change nothing.
void emb__gpu_drop_spawns(emb_stage *stage, emb_emitter_instance *emitter, const emb_spawn_work *work,
                          uint32_t excess) {
  if (!stage || !emitter || excess == 0) return;
  if (emitter->gpu_record == EMB_NO_INDEX || emitter->gpu_record >= stage->gpu_emitters.size) return;
  emb_gpu_emitter &gpu = stage->gpu_emitters[emitter->gpu_record];
  if (gpu.ring_slots == 0) return;
  gpu.dropped += excess;
  stage->gpu_dropped += excess;
  if (float(stage->tick_ms) > gpu.longest_dropping_update) gpu.longest_dropping_update = float(stage->tick_ms);
  if (gpu.flags & embGpuEmitterFlag_drop_tip) return;
  // Set before the descriptor is consulted, so the tip is attempted once for this record even when
  // nothing gets printed.
  gpu.flags |= embGpuEmitterFlag_drop_tip;
  const emb_effect_descriptor *d = emitter->descriptor;
  if (!d || !emb__flag_emitter_tip(stage, d, embEmitterTip_dropped_spawns)) return;

  char path[160];
  emb__snprintf(path, sizeof path, "%s/%s", parent_name(d), d->name.data);
  // The work's store is preferred; without one the effect's store is used. With neither, the
  // playing count is 0 and the wording for a single location can be chosen.
  const emb_spawn_location_store *store = work ? work->store : nullptr;
  if (!store && emitter->effect < stage->effects.size) store = stage->effects[emitter->effect].store;
  const uint32_t playing = live_locations(store);
  const uint32_t slots = gpu.ring_slots;
  // The order of the branches picks the most specific cause first. The last branch is reached only
  // with two or more locations playing and no capacity set by hand, which is why it can advise
  // sizing for locations.
  if (emb__gpu_drop_from_long_update(d, playing, stage->tick_ms)) {
    const emb_effect_descriptor *parent = d->parent;
    const uint32_t sized = parent && parent->location_count > 0 ? uint32_t(parent->location_count) : 1u;
    emb_PrintMessage(
        "Emberloom tip: GPU emitter \"%s\" is dropping spawns: its ring of %u is sized for %u locations at %.3g "
        "updates a second, but this update was %.1f ms. Set emb_SetGPUSizingUpdateRate to your slowest update rate "
        "before you size the pool, or catch up with emb_UpdateStageSubSteps, or raise the ring with "
        "emb_SetTemplateEmitterGPUCapacity.",
        path, slots, sized, double(emb__gpu_sizing_update_rate(d)), stage->tick_ms);
  } else if (d->core.gpu_capacity != 0 && playing > 1) {
    // Multiplied in 64 bits and clamped when printed: a ring of 256 with 3 locations playing
    // suggests 768.
    const uint64_t wanted = uint64_t(slots) * playing;
    emb_PrintMessage(
        "Emberloom tip: GPU emitter \"%s\" is dropping spawns because its ring of %u, set with "
        "emb_SetTemplateEmitterGPUCapacity, is full with %u spawn locations playing on it. Raise it, to about %u if "
        "%u was meant for one location.",
        path, slots, playing, wanted > UINT32_MAX ? UINT32_MAX : uint32_t(wanted), slots);
  } else if (playing < 2) {
    emb_PrintMessage(
        "Emberloom tip: GPU emitter \"%s\" is dropping spawns because its ring of %u is full. Raise it with "
        "emb_SetTemplateEmitterGPUCapacity.",
        path, slots);
  } else {
    emb_PrintMessage(
        "Emberloom tip: GPU emitter \"%s\" is dropping spawns because its ring of %u is full, with %u spawn locations "
        "playing on it. Size the template with emb_SetTemplateGPUCapacityForLocations(template, N), N being the most "
        "locations that ever play at once, at least %u.",
        path, slots, playing, playing);
  }
}

// ---------------------------------------------------------------------------
// Retirement and packing

void emb__gpu_drag_factors(float d, float v, float t, float out[4]) {
  // With rate k over t seconds, f is 1 - exp(-kt) and g is f / k, the integral of exp(-kt) over
  // the tick. As k falls to 0, g tends to t, so t is returned directly and the division by zero is
  // avoided. For k = 2 and t = 0.5, f is about 0.632 and g about 0.316.
  auto f = [t](float k) { return k > 0.0f ? 1.0f - std::exp(-k * t) : 0.0f; };
  auto g = [t, &f](float k) { return k > 0.0f ? f(k) / k : t; };
  out[0] = f(d);
  out[1] = g(d);
  // The variation entries are differences from the base factors, so base plus entry gives the
  // factor at the full rate d + v. The second one is never positive, because g shrinks as the rate
  // rises.
  out[2] = v > 0.0f ? f(d + v) - out[0] : 0.0f;
  out[3] = v > 0.0f ? g(d + v) - out[1] : 0.0f;
}

// Books every placed particle of the bank and returns how many there are. The first pass finds the
// spread of ages and remaining lives, and the second runs only when one batch would be too coarse.
// A result of 0 means nothing was booked.
uint32_t emb__book_bank_retirement(emb_stage *stage, emb_gpu_emitter *gpu, uint32_t bank_index) {
  if (bank_index == EMB_NO_INDEX || bank_index >= stage->particle_banks.banks.size) return 0;
  const emb_soa_buffer &bank = stage->particle_banks.banks[bank_index];
  const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, bank_index);
  if (!bank.count || !bank.capacity || !streams) return 0;
  const uint32_t *flags = stream<const uint32_t>(streams, embParticleStream_flags);
  const float *age = stream<const float>(streams, embParticleStream_age);
  const float *inverse_life = stream<const float>(streams, embParticleStream_inverse_life);
  const uint32_t count = bank.count < bank.capacity ? bank.count : bank.capacity;
  // The bank is circular. With capacity 8 and start 6, particle 3 sits in slot 1; the 64-bit sum
  // keeps start + i from wrapping before the modulo.
  auto slot_of = [&bank](uint32_t i) { return uint32_t((uint64_t(bank.start) + i) % bank.capacity); };

  uint32_t n = 0;
  float least_age = 0, greatest_age = 0, least_life = 0, greatest_life = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = slot_of(i);
    // Particles that were not placed are skipped in both passes here and again in
    // emb__pack_gpu_group. The three tests must agree, or the booked count would differ from the
    // records written.
    if (flags[s] & embParticleFlag_not_placed) continue;
    const float r = remaining_life(inverse_life[s], age[s]);
    if (n == 0) {
      least_age = greatest_age = age[s];
      least_life = greatest_life = r;
    } else {
      least_age = std::min(least_age, age[s]);
      greatest_age = std::max(greatest_age, age[s]);
      least_life = std::min(least_life, r);
      greatest_life = std::max(greatest_life, r);
    }
    ++n;
  }
  if (n == 0) return 0;
  // The base time is one millisecond after the start of this tick on the emitter's clock.
  // emb__pack_gpu_group uses the same expression, so batches from either path share one time base.
  const double t0 = gpu->clock - stage->tick_ms + 1.0;
  // Ages within one tick of each other belong to ordinary spawns of this tick, and one batch with
  // the longest and shortest remaining life describes them.
  if (double(greatest_age) - double(least_age) <= stage->tick_ms) {
    emb__put_retire_batch(&gpu->retire_ring, t0, greatest_life, least_life, n);
    return n;
  }
  // Ages spread wider than a tick: batches of ceil(n / 16), never more than 16.
  const uint32_t per_batch = (n + 15) / 16;
  // Batches are filled in bank order. Forty particles give 3 per batch: thirteen full batches and
  // a last one holding a single particle. Five particles give five batches of one.
  uint32_t in_batch = 0;
  float most = 0, least = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = slot_of(i);
    if (flags[s] & embParticleFlag_not_placed) continue;
    const float r = remaining_life(inverse_life[s], age[s]);
    // The first particle of a batch replaces the extremes left over from the batch before it.
    most = in_batch ? std::max(most, r) : r;
    least = in_batch ? std::min(least, r) : r;
    if (++in_batch == per_batch) {
      emb__put_retire_batch(&gpu->retire_ring, t0, most, least, in_batch);
      in_batch = 0;
    }
  }
  // The remainder of a division that did not come out even is booked too, so the batch counts add
  // up to n.
  if (in_batch) emb__put_retire_batch(&gpu->retire_ring, t0, most, least, in_batch);
  return n;
}

// Copies one emitter's placed particles from its bank streams into the range of spawn records
// reserved for it, then empties the bank. It may run on a worker beside other groups, so it writes
// only its own records, bank and retire ring.
void emb__pack_gpu_group(emb_work_queue *queue, void *data) {
  (void)queue;
  const emb_gpu_group *group = static_cast<const emb_gpu_group *>(data);
  emb_stage *stage = group->stage;
  if (!EMB_INVARIANT(stage && group->gpu_emitter < stage->gpu_emitters.size)) return;
  emb_gpu_emitter &gpu = stage->gpu_emitters[group->gpu_emitter];
  if (!EMB_INVARIANT(gpu.emitter != EMB_NO_INDEX && gpu.emitter < stage->emitters.size)) return;
  const emb_emitter_instance &emitter = stage->emitters[gpu.emitter];
  emb_soa_buffer *bank = bank_of(stage, emitter);
  const uint32_t limit = gpu.pack_count;
  // The range was reserved by emb__record_gpu_groups. If it no longer fits the array nothing is
  // written, but the bank is emptied all the same so its particles are not handed over a tick
  // late.
  if (uint64_t(gpu.first_spawn_record) + limit > stage->gpu_spawn_records.size) {
    empty_bank(bank);
    return;
  }
  emb_gpu_spawn_record *out = stage->gpu_spawn_records.data + gpu.first_spawn_record;
  const emb_spawn_location_store *store = nullptr;
  if (emitter.effect < stage->effects.size) {
    const emb_effect_instance &effect = stage->effects[emitter.effect];
    // The store is read only when the effect owns it; otherwise every location tweak stays 0.
    if (effect.flags & embEffectState_owns_store) store = effect.store;
  }
  const bool noise = (emitter.control_flags & embControlFlag_noise_kinds) != 0;
  // Converts frames per second to frames per millisecond, the unit of particle age.
  const float frame_rate = emitter.image_frame_rate * 0.001f;

  uint32_t written = 0;
  float most = 0, least = 0;
  const emb_particle_bank_streams *streams = bank ? emb__particle_bank_streams(stage, emitter.bank) : nullptr;
  if (bank && streams && bank->capacity) {
    const uint32_t count = bank->count < bank->capacity ? bank->count : bank->capacity;
    auto f = [streams](uint32_t s, uint32_t slot) { return stream<const float>(streams, s)[slot]; };
    auto u = [streams](uint32_t s, uint32_t slot) { return stream<const uint32_t>(streams, s)[slot]; };
    // The second condition protects the neighbouring group's records: only pack_count of them
    // belong to this group, even if the bank holds more placed particles.
    for (uint32_t i = 0; i < count && written < limit; ++i) {
      const uint32_t slot = uint32_t((uint64_t(bank->start) + i) % bank->capacity);
      if (u(embParticleStream_flags, slot) & embParticleFlag_not_placed) continue;
      // Indexed by the number written, not by the bank position, so skipped particles leave no
      // gaps.
      emb_gpu_spawn_record &r = out[written];
      r.position[0] = f(embParticleStream_position_x, slot);
      r.position[1] = f(embParticleStream_position_y, slot);
      r.position[2] = f(embParticleStream_position_z, slot);
      r.zero = 0.0f;
      r.velocity[0] = f(embParticleStream_velocity_x, slot);
      r.velocity[1] = f(embParticleStream_velocity_y, slot);
      r.velocity[2] = f(embParticleStream_velocity_z, slot);
      r.age = f(embParticleStream_age, slot);
      r.uid = u(embParticleStream_uid, slot);
      r.inverse_life = f(embParticleStream_inverse_life, slot);
      r.direction = u(embParticleStream_direction, slot);
      r.velocity_scale = f(embParticleStream_velocity_scale, slot);
      r.weight = f(embParticleStream_weight, slot);
      r.size[0] = f(embParticleStream_width, slot);
      r.size[1] = f(embParticleStream_height, slot);
      r.intensity = f(embParticleStream_intensity, slot);
      r.random = f(embParticleStream_random, slot);
      r.roll = u(embParticleStream_roll, slot);
      r.spin[0] = f(embParticleStream_roll_spin, slot);
      r.spin[1] = f(embParticleStream_pitch_spin, slot);
      r.spin[2] = f(embParticleStream_yaw_spin, slot);
      // Winds the image frame back to age 0. At 20 frames a second, a particle aged 50 ms goes
      // back by one frame.
      r.birth_frame = f(embParticleStream_image_frame, slot) - r.age * frame_rate;
      r.location_link = u(embParticleStream_location_link, slot);
      r.location_tweak = 0;
      if (store) {
        // The link keeps the location index in its low 20 bits and the generation in the upper 12:
        // 0x00300005 is index 5, generation 3. A generation that differs means the slot now holds
        // another location, so its tweak value is not taken.
        const uint32_t index = r.location_link & 0xFFFFF;
        if (r.location_link != EMB_NO_INDEX && index < store->runtime.size && index < store->runtime_tweaks.size &&
            (store->runtime[index].generation & 0xFFF) == r.location_link >> 20)
          r.location_tweak = store->runtime_tweaks[index].user_value;
      }
      // Relies on the four noise offset streams being consecutive in the stream enumeration.
      for (uint32_t k = 0; k < 4; ++k) r.noise[k] = noise ? f(embParticleStream_noise_offset_x + k, slot) : 0.0f;
      const float remaining = remaining_life(r.inverse_life, r.age);
      // The first record seeds both extremes; starting from 0 would pin the shortest life at 0.
      most = written ? std::max(most, remaining) : remaining;
      least = written ? std::min(least, remaining) : remaining;
      ++written;
    }
  }
  // Records booked for particles that were not there stay harmless.
  if (written < limit) memset(static_cast<void *>(out + written), 0, sizeof(emb_gpu_spawn_record) * (limit - written));
  // A mixed group was already booked by emb__book_bank_retirement, and a second booking would
  // count its particles twice. The batch counts the records written, not the number reserved.
  if (group->book_retirement && written)
    emb__put_retire_batch(&gpu.retire_ring, gpu.clock - stage->tick_ms + 1.0, most, least, written);
  empty_bank(bank);
}

// ---------------------------------------------------------------------------
// The records of a tick

void emb__record_gpu_groups(emb_stage *stage) {
  // Runs in two stages. The loop over the emitters does all the bookkeeping and array growth on
  // the calling thread, and only then are the pack jobs started, so no job sees the spawn record
  // array move.
  stage->gpu_groups.clear();
  // Reserving one group per emitter up front means that adding a group later cannot fail once its
  // particles have been counted as live.
  const bool groups_ok = stage->gpu_groups.reserve(stage->gpu_emitters.size);
  const double tick_ms = stage->tick_ms;
  const float t = float(tick_ms * 0.001);
  bool wrote = false;

  for (uint32_t i = 0; i < stage->gpu_emitters.size; ++i) {
    emb_gpu_emitter &gpu = stage->gpu_emitters[i];
    if (gpu.emitter == EMB_NO_INDEX || gpu.emitter >= stage->emitters.size) continue;
    if (!(gpu.flags & embGpuEmitterFlag_updated)) continue;
    // The flag is consumed here, so an emitter that is not updated next tick gets no tick record
    // then.
    gpu.flags &= ~uint32_t(embGpuEmitterFlag_updated);
    emb_emitter_instance &emitter = stage->emitters[gpu.emitter];
    emb_soa_buffer *bank = bank_of(stage, emitter);
    // An emitter without a ring loses this tick's spawns. Leaving early also keeps the modulo by
    // ring_slots further down from dividing by zero.
    if (gpu.ring_slots == 0) {
      gpu.gpu_spawn_work = nullptr;
      empty_bank(bank);
      continue;
    }

    emb_spawn_work *work = gpu.gpu_spawn_work;
    // Cleared at once so that the pointer cannot carry over into a later tick.
    gpu.gpu_spawn_work = nullptr;
    const bool mixed = (gpu.flags & embGpuEmitterFlag_mixed) != 0;
    gpu.flags &= ~uint32_t(embGpuEmitterFlag_mixed);

    uint32_t n = 0, first_data = 0, pack = 0;
    if (work) {
      n = work->count;
      float shortest = 1.0f;
      const float longest = emb__record_gpu_spawn(stage, &emitter, work, &first_data, &shortest);
      // The shortest life is cut by one tick and stopped at 0. With a 16 ms tick, a shortest life
      // of 500 ms is booked as 484 and one of 10 ms as 0.
      const float spread_end = shortest - float(tick_ms);
      emb__put_retire_batch(&gpu.retire_ring, gpu.clock - tick_ms + 1.0, longest, spread_end > 0.0f ? spread_end : 0.0f,
                            n);
    } else {
      if (!bank) {
        n = 0;
      } else if (mixed) {
        // A mixed bank has to be scanned particle by particle, so counting and booking are done
        // together here and the pack job books nothing.
        n = emb__book_bank_retirement(stage, &gpu, emitter.bank);
      } else {
        // An unmixed bank needs no scan: 100 particles with 4 discarded give 96 records. The
        // subtraction stops at 0.
        n = bank->count > gpu.discarded ? bank->count - gpu.discarded : 0u;
      }
      // Taken before the array grows, so it is the index of the first record this emitter will
      // own.
      first_data = stage->gpu_spawn_records.size;
      pack = n;
      // Without room for the records the particles are not handed over.
      if (pack && (!groups_ok || !grow_spawn_records(&stage->gpu_spawn_records, pack))) n = pack = 0;
    }

    // With no tick records waiting, this tick opens a new series, and the retired total is noted
    // as its starting point.
    if (gpu.tick_records.size == 0) gpu.retired_at_frame_start = gpu.retired_total;
    if (n > 0) {
      // The write position wraps around the ring: from 250 in a ring of 256, ten spawns move it to
      // 4.
      gpu.write_position = uint32_t((uint64_t(gpu.write_position) + n) % gpu.ring_slots);
      gpu.live += n;
      gpu.spawned_total += n;
    }
    // The pack job finds its range through these two fields, so both must be set before the job is
    // started.
    gpu.first_spawn_record = first_data;
    gpu.pack_count = pack;
    gpu.discarded = 0;  // counted afresh by the next tick's spawn steps
    if (pack) {
      // The last field asks the job to book retirement, which is off for mixed groups because
      // their batches are already in the ring.
      stage->gpu_groups.push_back(emb_gpu_group{stage, i, mixed ? 0u : 1u});
      // The job of an unmixed group books one batch. Room for it is made here, before the job
      // starts.
      if (!mixed && gpu.retire_ring.count >= gpu.retire_ring.batches.capacity) emb__grow_retire_ring(&gpu.retire_ring);
    } else if (!work) {
      // A packed bank is emptied by its job. A bank with nothing to pack is emptied here, which
      // also discards particles that found no room for their records.
      empty_bank(bank);
    }

    // The tick record.
    const emb_emitter_properties *properties = properties_of(emitter);
    emb_gpu_tick_record tick = {};
    tick.read_position = gpu.read_position;
    // Already includes the particles spawned in this tick.
    tick.live = gpu.live;
    tick.spawned = n;
    // The index refers to the 64-byte record array when gpu_spawn is 1 and to the spawn record
    // array when it is 0.
    tick.first_spawn_data = first_data;
    tick.tick_ms = float(tick_ms);
    tick.tick_seconds = float(stage->tick_seconds);
    tick.overall_scale = emitter.effect < stage->effects.size ? stage->effects[emitter.effect].overall_scale : 1.0f;
    tick.velocity_adjuster = sample_emitter_graph(emitter, embEmitterGraph_overtime_velocity_adjuster, 1.0f);
    float drag[4];
    emb__gpu_drag_factors(properties ? properties->drag_half_life : 0.0f,
                          properties ? properties->drag_variation : 0.0f, t, drag);
    tick.drag_kept = drag[0];
    tick.drag_distance = drag[1];
    tick.drag_kept_variation = drag[2];
    tick.drag_distance_variation = drag[3];
    // Taken after the spawn block was appended, since blocks and forces share one array. The
    // forces must follow without other appends in between, because the tick record describes them
    // only by first index and count.
    tick.first_force = stage->gpu_records.size;
    tick.force_count = 0;
    tick.gpu_spawn = work ? 1u : 0u;
    tick.ms_to_last_tick = 0.0f;
    if ((emitter.control_flags & embControlFlag_forces) && properties)
      emb__record_gpu_forces(stage, &emitter, properties, &tick);
    if (gpu.tick_records.push_back(tick)) wrote = true;
  }

  if (wrote) {
    // Counts stage ticks, not emitters: any number of records written in one pass adds one.
    stage->gpu_unfetched_ticks += 1;
    if (stage->gpu_unfetched_ticks >= emb_gpu_unfetched_tick_tip &&
        !(emb__set_stage_flags(stage, embStageFlag_unfetched_ticks_tip) & embStageFlag_unfetched_ticks_tip))
      emb_PrintMessage(
          "Emberloom tip: The stage has simulated %u GPU ticks without a emb_GetGPUParticleFrame, and they're all kept "
          "for the next fetch. Fetch and dispatch every frame you update, or stop updating the stage.",
          emb_gpu_unfetched_tick_tip);
  }

  // The pack jobs touch disjoint records and banks; the tick drains the
  // queue before its control phase.
  for (emb_gpu_group &group : stage->gpu_groups) run_pack(stage, &group);
}

// ---------------------------------------------------------------------------
// Draw order and draw ranges

void emb__order_gpu_groups(emb_stage *stage) {
  emb__clear_stage_flags(stage, embStageFlag_gpu_resort);
  stage->gpu_sorted.clear();
  if (!stage->gpu_sorted.reserve(stage->gpu_emitters.size)) return;
  for (uint32_t i = 0; i < stage->gpu_emitters.size; ++i) {
    const emb_gpu_emitter &gpu = stage->gpu_emitters[i];
    if (gpu.emitter == EMB_NO_INDEX) continue;
    // The layer fills the upper 32 bits and the order key the lower ones, so one comparison sorts
    // by layer first. Layer 2 with order key 5 becomes 0x0000000200000005.
    stage->gpu_sorted.push_back(emb_gpu_sort_entry{uint64_t(gpu.layer) << 32 | gpu.order_key, i});
  }
  // std::sort does not keep equal elements in order, so the record index breaks ties and the draw
  // order stays the same from one sort to the next.
  std::sort(stage->gpu_sorted.begin(), stage->gpu_sorted.end(),
            [](const emb_gpu_sort_entry &a, const emb_gpu_sort_entry &b) {
              return a.key != b.key ? a.key < b.key : a.record < b.record;
            });
}

// Walks the sorted list once and deals out consecutive instance numbers. Live counts change every
// tick while the order rarely does, so the ranges are rebuilt on each call and the sort is
// repeated only on request.
void emb__layout_gpu_groups(emb_stage *stage) {
  if (emb__stage_flags(stage) & embStageFlag_gpu_resort) emb__order_gpu_groups(stage);
  // The GPU instances are numbered after those in the first instance list, so that list must have
  // its final size before this call.
  const uint32_t first = stage->instances[0].size;
  // Kept in 64 bits so that large live counts cannot wrap; each value is clamped only when it is
  // stored.
  uint64_t running = first;
  stage->gpu_draw_ranges.clear();
  uint32_t next = 0;
  auto clamp = [](uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); };
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    stage->gpu_layer_first_instance[layer] = clamp(running);
    stage->gpu_layer_first_range[layer] = stage->gpu_draw_ranges.size;
    // Works with a single forward cursor because the keys are sorted by layer. An entry whose
    // layer does not match stops the loop and waits for its own layer.
    while (next < stage->gpu_sorted.size && (stage->gpu_sorted[next].key >> 32) == layer) {
      const uint32_t record = stage->gpu_sorted[next++].record;
      // The sorted list can be older than the emitter array, so each entry is checked again before
      // use.
      if (record >= stage->gpu_emitters.size) continue;
      emb_gpu_emitter &gpu = stage->gpu_emitters[record];
      if (gpu.emitter == EMB_NO_INDEX) continue;
      // Set even for an emitter with nothing alive, which then takes no instances and opens no
      // range.
      gpu.first_instance = clamp(running);
      if (gpu.live == 0) continue;
      // The size test comes first: it keeps back() off an empty array and stops a range from
      // running on into the next layer. From instance 100, live counts 10, 5 and 7 with order keys
      // 1, 1 and 2 give the ranges 100 to 114 and 115 to 121.
      const bool new_range = stage->gpu_draw_ranges.size == stage->gpu_layer_first_range[layer] ||
                             stage->gpu_draw_ranges.back().order_key != gpu.order_key;
      // If the range cannot be stored, the emitter is passed over without advancing the running
      // total, so the later ranges stay contiguous.
      if (new_range && !stage->gpu_draw_ranges.push_back(emb_gpu_draw_range{gpu.order_key, clamp(running), 0}))
        continue;
      stage->gpu_draw_ranges.back().count += gpu.live;
      running += gpu.live;
    }
    stage->gpu_layer_instance_count[layer] = clamp(running) - stage->gpu_layer_first_instance[layer];
  }
  stage->gpu_first_instance = first;
  stage->gpu_instance_total = clamp(running) - first;
  stage->gpu_range_count = stage->gpu_draw_ranges.size;
}

// ---------------------------------------------------------------------------
// Spawn blocks of spawns that run on the GPU

float emb__record_gpu_spawn(emb_stage *stage, emb_emitter_instance *emitter, emb_spawn_work *work,
                            uint32_t *first_index, float *shortest) {
  // The structures are copied into the record array as raw bytes, so their sizes have to match
  // exactly.
  static_assert(sizeof(emb_spawn_parameters) == emb_gpu_spawn_block_records * sizeof(emb_gpu_record),
                "a spawn block is five 64-byte records");
  static_assert(sizeof(emb_spawn_location_record) == sizeof(emb_gpu_record), "location spawn records are 64 bytes");
  static_assert(sizeof(emb_spawn_tweak_record) == sizeof(emb_gpu_record), "tweak records are 64 bytes");
  emb_vector<emb_gpu_record> &records = stage->gpu_records;
  const uint32_t runs = work->run_count;
  const uint32_t first = records.size;
  *first_index = first;
  const emb_gpu_record zero = {};
  // Reserves the block and one location record per run in one piece; tweak records are appended
  // behind them. With first at 10 and three runs, the block takes 10 to 14, the locations 15 to
  // 17, and tweaks start at 18.
  if (!records.resize(first + emb_gpu_spawn_block_records + runs, zero)) {
    *shortest = 1.0f;
    return 1.0f;
  }

  emb_spawn_parameters block = {};
  emb__fill_gpu_spawn_block(stage, work, emitter, &block);
  // The variation may be negative, so both ends are compared: base 1000 with variation -200 gives
  // 1000 and 800. Neither bound goes below 1 ms.
  const float b = block.base_life, v = block.base_life + block.life_variation;
  const float block_longest = std::max(std::max(b, v), 1.0f);
  const float block_shortest = std::max(std::min(b, v), 1.0f);
  float longest = block_longest, least = block_shortest;
  const float tick_ms = float(stage->tick_ms);

  uint32_t running = 0;
  for (uint32_t i = 0; i < runs; ++i) {
    const uint32_t r = work->first_run + i;
    if (r >= stage->location_runs.size) break;
    const emb_location_run run = stage->location_runs[r];
    emb_spawn_location_record location = {};
    location.minus_one = -1;  // no tweak record
    emb_spawn_tweak_record tweaks = {};
    // The third argument is the number of spawns in the runs before this one: runs of 4 and 6
    // spawns receive 0 and 4.
    const bool tweaked = emb__fill_gpu_location_spawn(work, &run, running, &location, &tweaks);
    if (tweaked) {
      emb_gpu_record tweak_record;
      memcpy(&tweak_record, &tweaks, sizeof tweak_record);
      // The index is stored relative to the start of the block. With first at 10, a tweak record
      // at 18 is stored as 8. If the append fails, the location keeps -1.
      if (records.push_back(tweak_record)) location.minus_one = int32_t(records.size - 1 - first);
    }
    float run_shortest = block_shortest;
    // The tweak divides the life, so an inverse life of 0.5 turns 1000 ms into 2000 ms. The test
    // for a positive value guards the division, and no tweaked life is booked shorter than a tick.
    if ((location.flags & embSpawnLocationRecord_life) && tweaked && tweaks.inverse_life > 0.0f) {
      longest = std::max(longest, std::max(block_longest / tweaks.inverse_life, tick_ms));
      run_shortest = std::max(block_shortest / tweaks.inverse_life, tick_ms);
    }
    // The first run replaces the block's bound instead of being compared with it. If every run
    // lengthens its life, the block's shorter bound applies to no particle and would make the
    // estimate too low.
    least = i == 0 ? run_shortest : std::min(least, run_shortest);
    // Addressed by index every time, because appending a tweak record may have moved the array.
    memcpy(&records[first + emb_gpu_spawn_block_records + i], &location, sizeof location);
    running += run.count;
  }
  memcpy(&records[first], &block, sizeof block);
  *shortest = least;
  return longest;
}

// ---------------------------------------------------------------------------
// Force records

namespace {

// Copies the bit pattern without converting the number, so a float can sit in a record of unsigned
// words.
uint32_t bits_of(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Appends zeroed records for one tick record and counts them in force_count, motion records
// included. The pointer returned by append is valid only until the next append, which may move the
// array.
struct force_writer {
  emb_stage *stage;
  emb_gpu_tick_record *tick;
  emb_gpu_record *append() {
    emb_gpu_record zero = {};
    emb_gpu_record *r = stage->gpu_records.push_back(zero);
    if (r) tick->force_count += 1;
    return r;
  }
};

void put(emb_gpu_record *r, uint32_t word, float value) { r->words[word] = bits_of(value); }
void put3(emb_gpu_record *r, uint32_t word, const float v[3]) {
  for (uint32_t k = 0; k < 3; ++k) put(r, word + k, v[k]);
}

// The two-node curve of a profile graph: first value, the two handle values,
// last value, zero with fewer than two nodes; and its easing type in word 0.
void put_profile(emb_gpu_record *r, const emb_graph *profile) {
  if (!profile) return;
  // Merged into word 0 with OR, so the caller must have written the kind and flags before;
  // assigning them afterwards would erase the easing type.
  r->words[0] |= (profile->easing_type << embGpuForce_easing_shift) & embGpuForce_easing_mask;
  if (profile->nodes.size < 2) return;
  const emb_graph_node &a = profile->nodes[0];
  const emb_graph_node &b = profile->nodes[profile->nodes.size - 1];
  put(r, 12, a.value);
  put(r, 13, a.right_y);
  put(r, 14, b.left_y);
  put(r, 15, b.value);
}

// Wraps a phase in turns into a single turn, negative values included: -0.25 becomes 0.75.
float fraction(float x) { return x - std::floor(x); }

}  // namespace

// Appends this tick's force records in a fixed order: wind, positioned forces, noise. What is the
// same for the whole emitter is evaluated here. Whatever depends on a spawn location is written as
// parameters with the delay or ring data. Inactive forces leave no record.
void emb__record_gpu_forces(emb_stage *stage, emb_emitter_instance *emitter, const emb_emitter_properties *properties,
                            emb_gpu_tick_record *tick) {
  if (emitter->effect >= stage->effects.size) return;
  const emb_effect_instance &effect = stage->effects[emitter->effect];
  emb_force_context context;
  emb__get_force_setup(stage, emitter, effect.overall_scale, &context);
  const float s = context.strength_scale;
  const uint32_t type = emitter->spawn_controls < (emitter->library ? emitter->library->spawn_controls.size : 0)
                            ? emitter->library->spawn_controls.data[emitter->spawn_controls].emission_type
                            : uint32_t(embEmissionType_point);
  // A null store makes every force below a whole-emitter force, timed by the emitter's own age.
  const emb_spawn_location_store *store =
      (effect.flags & embEffectState_owns_store) && !emb__spawns_from_emitter(type) ? effect.store : nullptr;
  // True when origins have to be expressed relative to a location: a store exists, positions are
  // not relative to the emitter, and the particles follow neither a path nor an edge.
  const bool absolute = store && !(emitter->property_flags & embPropertyFlag_relative_position) &&
                        !(emitter->control_flags & (embControlFlag_path_trajectory | embControlFlag_edge_traversal));
  const float age = float(emitter->age);
  // The limit also bounds the timed array below, which has one entry per possible force.
  const uint32_t count = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
  force_writer out{stage, tick};
  auto enabled = [](const emb_force &f) { return (f.flags & 1u) != 0; };
  auto in_world = [](const emb_force &f) { return f.space != 1 && f.space != 2; };
  float location_offset[3];
  // Subtracted from the origins of per-location records. With position 12 and delta 2 the offset
  // is 10, so an origin at 15 is stored as 5.
  for (uint32_t k = 0; k < 3; ++k) location_offset[k] = emitter->position[k] - emitter->location_delta[k];

  // 1. Wind: one summed record of the winds active everywhere, then one per
  // wind decided per location.
  float sum[3] = {0, 0, 0};
  bool summed = false;
  uint32_t timed[emb_max_forces];
  uint32_t timed_count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const emb_force &force = properties->forces[i];
    if (!enabled(force) || force.kind != embForceKind_wind) continue;
    uint32_t activity;
    // Only a delayed force outside world space can be active at some locations and not at others.
    // Activity 2 means everywhere, 1 means at some locations and 0 nowhere; the other forces
    // compare the delay with the emitter's age.
    if (store && !in_world(force) && force.delay > 0.0f) {
      emb_prepared_force timing = {};
      emb__prepare_force_timing(&context, &timing);
      activity = emb__force_activity_at_locations(store, &force, &timing);
    } else {
      activity = age >= force.delay ? 2u : 0u;
    }
    if (activity == 2) {
      // The compound assignment does not short-circuit, so every active wind is added to the sum
      // even after the first has set the flag.
      summed |= emb__apply_directional_force(&force, &context, force.strength * effect.noise, sum);
    } else if (activity == 1) {
      // Held back until the summed record has been written, so that one comes first.
      timed[timed_count++] = i;
    }
  }
  if (summed) {
    if (emb_gpu_record *r = out.append()) put3(r, 8, sum);
  }
  for (uint32_t j = 0; j < timed_count; ++j) {
    const emb_force &force = properties->forces[timed[j]];
    float vector[3] = {0, 0, 0};
    if (!emb__apply_directional_force(&force, &context, force.strength * effect.noise, vector)) continue;
    if (emb_gpu_record *r = out.append()) {
      r->words[0] = uint32_t(embForceKind_wind) | embGpuForce_timed_wind;
      put(r, 3, force.delay);
      put3(r, 8, vector);
    }
  }

  // 2. Positioned forces: whole-emitter ones, then per-location ones; kind
  // by kind (Vortex, Attract, Shockwave), each kind in force order.
  static constexpr uint32_t kinds[3] = {embForceKind_vortex, embForceKind_attract, embForceKind_shockwave};
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const bool per_location_pass = pass == 1;
    if (per_location_pass && !store) break;
    for (uint32_t kind : kinds) {
      for (uint32_t i = 0; i < count; ++i) {
        const emb_force &force = properties->forces[i];
        if (!enabled(force) || force.kind != kind) continue;
        const bool shockwave = kind == embForceKind_shockwave;
        // World-space forces are never split by location. Others are when positions are absolute,
        // the force is a shockwave, it starts with a delay, or it is a fluctuating vortex.
        const bool per_location =
            store && !in_world(force) &&
            (absolute || shockwave || force.delay > 0.0f || (kind == embForceKind_vortex && force.fluctuation > 0.0f));
        // Sends each force to exactly one of the two passes.
        if (per_location != per_location_pass) continue;
        // A whole-emitter force is skipped until its delay has passed. A per-location force may
        // have begun at some locations already, so it is dropped only when it is active at none.
        if (!per_location && age < force.delay) continue;
        emb_prepared_force p;
        if (!emb__prepare_force(&force, &context, age, per_location, &p)) continue;
        if (per_location && emb__force_activity_at_locations(store, &force, &p) == 0) continue;
        emb_gpu_record *r = out.append();
        if (!r) return;
        const bool wobble = (p.flags & embPreparedForce_wobble) != 0;
        r->words[0] = kind | ((p.flags & embPreparedForce_bezier) ? embGpuForce_bezier : 0u) |
                      (per_location ? embGpuForce_per_location : 0u) | (wobble ? embGpuForce_motion : 0u);
        put(r, 1, force.strength * effect.noise);
        put(r, 2, p.inverse_reach);
        // Word 3 depends on the case: the delay for a per-location vortex or attractor, the ring
        // offset for a per-location shockwave, the current ring radius for a whole-emitter one.
        // Otherwise it stays zero.
        if (per_location && !shockwave)
          put(r, 3, force.delay);
        else if (per_location)
          put(r, 3, p.ring_offset);
        else if (shockwave)
          put(r, 3, p.ring_radius);
        float origin[3] = {p.origin[0], p.origin[1], p.origin[2]};
        if (per_location && absolute)
          for (uint32_t k = 0; k < 3; ++k) origin[k] -= location_offset[k];
        put3(r, 4, origin);
        uint32_t first_parameter, second_parameter;
        memcpy(&first_parameter, &force.radial_ratio, sizeof first_parameter);
        memcpy(&second_parameter, &force.axial_ratio, sizeof second_parameter);
        // A per-location shockwave uses words 7 and 11 for the ring speed and the scaled radius;
        // the other records carry the two ratio parameters there, copied bit for bit.
        r->words[7] = per_location && shockwave ? bits_of(p.ring_speed) : first_parameter;
        if (kind == embForceKind_vortex) put3(r, 8, p.axis);
        r->words[11] = per_location && shockwave ? bits_of(force.radius * s) : second_parameter;
        // Must come before the motion record is appended, since that append can move the array and
        // leave r pointing at old memory.
        put_profile(r, p.profile);
        if (!wobble) continue;
        // The motion record directly follows the force it belongs to, announced by the motion flag
        // in that force's word 0.
        emb_gpu_record *m = out.append();
        if (!m) return;
        put3(m, 0, p.basis[0]);
        m->words[3] = p.octaves.count;
        put3(m, 4, p.basis[1]);
        for (uint32_t k = 0; k < 3; ++k) {
          // The phases fill the fourth word of the rows, left free by the three-component vectors;
          // word 3 already holds the octave count.
          static constexpr uint32_t phase_words[3] = {7, 11, 15};
          if (per_location) {
            // Frequency is in turns per second. The half period and the delay are folded into the
            // starting phase: phase pi is 0.5 turns, and with frequency 2, no half period and a
            // delay of 250 ms the result is 0. The stored frequency is scaled to turns per
            // millisecond.
            const float f = p.octaves.frequency[k];
            put(m, phase_words[k],
                fraction(p.octaves.phase[k] / emb_two_pi - f * (p.octaves.half_period + force.delay / 1000.0f)));
            put(m, 8 + k, p.octaves.amplitude[k]);
            put(m, 12 + k, f * 0.001f);
          } else {
            // For the whole emitter the six wave values are already evaluated for this tick, so
            // the phase words stay zero.
            put(m, 8 + k, p.wave[k]);
            put(m, 12 + k, p.wave[3 + k]);
          }
        }
      }
    }
  }

  // 3. Noise: the first enabled Noise force with an algorithm, when active.
  for (uint32_t i = 0; i < count; ++i) {
    const emb_force &force = properties->forces[i];
    if (!enabled(force) || force.kind != embForceKind_noise) continue;
    // The first enabled noise force alone decides. With algorithm 0 the search ends without a
    // record, even if another noise force follows.
    if (force.noise_algorithm == 0) break;
    uint32_t activity;
    if (store && !in_world(force) && force.delay > 0.0f) {
      emb_prepared_force timing = {};
      emb__prepare_force_timing(&context, &timing);
      activity = emb__force_activity_at_locations(store, &force, &timing);
    } else {
      activity = age >= force.delay ? 2u : 0u;
    }
    if (activity == 0) break;
    emb_gpu_record *r = out.append();
    if (!r) return;
    // Noise active at only some locations reuses the timed wind flag, with the delay in word 3.
    r->words[0] = uint32_t(embForceKind_noise) | (activity == 1 ? uint32_t(embGpuForce_timed_wind) : 0u);
    if (activity == 1) put(r, 3, force.delay);
    float amount = force.strength * effect.noise;
    if (force.noise_algorithm == 1)
      amount *= sample_emitter_graph(*emitter, embEmitterGraph_variation_motion_randomness, 1.0f);
    put(r, 1, amount);
    emb_prepared_force p;
    // A zero radius leaves out origin and profile, which also guards the division below. A radius
    // of 4 at scale 0.5 stores a reciprocal of 0.5 in word 2.
    if (force.radius * s > 0.0f && emb__prepare_force(&force, &context, age, false, &p)) {
      r->words[0] |= embGpuForce_noise_profile | ((p.flags & embPreparedForce_bezier) ? embGpuForce_bezier : 0u);
      put_profile(r, p.profile);
      put(r, 2, 1.0f / (force.radius * s));
      float origin[3] = {p.origin[0], p.origin[1], p.origin[2]};
      // The origin was prepared for the whole emitter, so with absolute positions it is moved into
      // location terms here, as for the positioned forces.
      if (absolute && !in_world(force)) {
        r->words[0] |= embGpuForce_per_location;
        for (uint32_t k = 0; k < 3; ++k) origin[k] -= location_offset[k];
      }
      put3(r, 4, origin);
    }
    break;
  }
}
