// The age job of one emitter: every particle ages by the tick, counts its
// loops (saturating at 255), expires, restarts (single-shot emitters) or is
// marked for removal; then the dead leave the bank, either from the front of
// the ring in O(1) (particles that die in spawn order) or by compacting the
// ring towards its newest end (single-shot emitters and ordered effects,
// whose particles die out of order).
#include <atomic>
#include <cstring>

#include "core/invariant.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/tick_internal.h"

namespace {

constexpr uint32_t kLocationIndexMask = 0xFFFFF;
constexpr uint32_t kLocationIndexBits = 20;

// Whether any of the bank's streams is missing: the pointers compared two at
// a time, with no branch per stream.
inline bool stream_missing(const emb_particle_bank_streams *streams) {
  static_assert(sizeof(void *) == 8, "two stream pointers per compare");
  const __m128i zero = _mm_setzero_si128();
  __m128i missing = zero;
  uint32_t i = 0;
  for (; i + 2 <= emb_particle_stream_count; i += 2)
    missing = _mm_or_si128(
        missing, _mm_cmpeq_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(streams->stream + i)), zero));
  bool any = !_mm_testz_si128(missing, missing);
  for (; i < emb_particle_stream_count; ++i) any |= streams->stream[i] == nullptr;
  return any;
}

// Location test of four particles: dead lanes (the location is gone or of
// another generation) and lanes whose live location is ending.
void location_lanes(const emb_spawn_location_store *store, const uint32_t *handles, __m128i *dead, __m128i *kill) {
  alignas(16) uint32_t d[4], k[4];
  for (uint32_t lane = 0; lane < 4; ++lane) {
    const uint32_t handle = handles[lane];
    const uint32_t index = handle & kLocationIndexMask;
    bool alive = false, ending = false;
    if (store && index < store->runtime.size) {
      const emb_spawn_location_runtime &location = store->runtime.data[index];
      alive = (location.flags & embRuntimeLocation_live) &&
              uint32_t(location.generation << kLocationIndexBits | index) == handle;
      ending = alive && (location.flags & embRuntimeLocation_ending);
    }
    d[lane] = alive ? 0u : 0xFFFFFFFFu;
    k[lane] = ending ? 0xFFFFFFFFu : 0u;
  }
  *dead = _mm_load_si128(reinterpret_cast<const __m128i *>(d));
  *kill = _mm_load_si128(reinterpret_cast<const __m128i *>(k));
}

// The streams a survivor takes to its new slot, with their widths.
struct stream_copy {
  uint32_t count;
  uint8_t streams[emb_particle_stream_count];
};

stream_copy streams_to_move(const emb_emitter_instance *emitter, bool locations) {
  const uint32_t sim = emitter->state_flags;
  const uint32_t control = emitter->control_flags;
  const bool three_d = (sim & embSimulationFlag_billboard_free) != 0;
  const bool noise = (control & (0x1u | 0x2u | 0x4u | 0x10000u)) != 0;
  const bool path = (sim & embSimulationFlag_path_emission) != 0;
  const bool orientation = (control & (0x20u | 0x2000u | 0x8000u)) != 0;
  stream_copy copy = {};
  auto add = [&copy](uint32_t s) { copy.streams[copy.count++] = uint8_t(s); };
  // The uid (stream 0) is handled apart: its old slot is cleared.
  for (uint32_t s : {1u, 14u, 18u, 2u, 3u, 4u, 5u, 6u, 12u, 20u, 19u, 8u, 9u, 10u, 27u, 30u, 7u}) add(s);
  if (three_d) {
    add(28);
    add(29);
  }
  add(11);
  if (noise)
    for (uint32_t s = 23; s <= 26; ++s) add(s);
  if (path) {
    add(15);
    add(16);
  }
  if (locations) add(17);
  if (orientation) add(13);
  for (uint32_t s : {31u, 32u, 21u, 22u}) add(s);
  return copy;
}

// Moves runs of particles of a ring towards its newest end, every stream
// alike, as blocks that never cross the ring's wrap point.
struct ring_run_mover {
  uint32_t start;  // ring slot of offset 0
  uint32_t capacity;
  uint32_t *uids;  // cleared where a run leaves slots behind
  void *const *streams;
  const uint32_t *widths;
  uint32_t count;

  // Particles at offsets [lo, hi) move to [lo + by, hi + by); hi + by is at
  // most the ring's particle count.
  void move(uint32_t lo, uint32_t hi, uint32_t by) const {
    for (uint32_t i = 0; i < count; ++i) {
      char *base = static_cast<char *>(streams[i]);
      const size_t width = widths[i];
      uint32_t left = hi - lo;
      uint32_t from = start + hi;  // end slots, in (0, capacity]
      if (from > capacity) from -= capacity;
      uint32_t to = start + hi + by;
      if (to > capacity) to -= capacity;
      while (left > 0) {
        uint32_t piece = left < from ? left : from;
        if (to < piece) piece = to;
        std::memmove(base + size_t(to - piece) * width, base + size_t(from - piece) * width, size_t(piece) * width);
        left -= piece;
        from -= piece;
        to -= piece;
        if (from == 0) from = capacity;
        if (to == 0) to = capacity;
      }
    }
    // The slots the run left and no newer particle took keep no uid.
    const uint32_t vacated = by < hi - lo ? by : hi - lo;
    for (uint32_t k = 0; k < vacated; ++k) {
      uint32_t slot = start + lo + k;
      if (slot >= capacity) slot -= capacity;
      uids[slot] = 0;
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Four lanes

namespace {

// Inlined into the age job's loop; emb__age_particle_lanes runs it for others.
[[gnu::always_inline]] inline void age_lanes(const emb_age_rules *rules, __m128 inverse_life, __m128i location_dead,
                                             __m128i location_kill, __m128 *age, __m128 *life_fraction,
                                             __m128i *flags) {
  const __m128i all = _mm_set1_epi32(-1);
  const __m128i loop_mask = _mm_set1_epi32(int32_t(embParticleFlag_loop_mask));
  __m128 a = _mm_add_ps(*age, _mm_set1_ps(rules->tick_ms));
  const __m128i expired = _mm_castps_si128(_mm_cmpge_ps(_mm_mul_ps(a, inverse_life), _mm_set1_ps(1.0f)));

  // Loop counter: one more on expiry, never past 255.
  const __m128i old_flags = *flags;
  const __m128i loops = _mm_and_si128(old_flags, loop_mask);
  const __m128i room = _mm_andnot_si128(_mm_cmpeq_epi32(loops, loop_mask), all);
  const __m128i new_loops = _mm_sub_epi32(loops, _mm_and_si128(expired, room));  // minus -1 where it counts
  const __m128i limit_reached = rules->single_shot_limit > 0
                                    ? _mm_cmpeq_epi32(new_loops, _mm_set1_epi32(int32_t(rules->single_shot_limit)))
                                    : _mm_setzero_si128();
  const __m128i kill_at_expiry = rules->kill_at_expiry ? all : location_kill;

  // A single-shot particle that expired restarts unless it is to die then.
  if (rules->single) {
    const __m128i restart = _mm_andnot_si128(kill_at_expiry, expired);
    a = _mm_andnot_ps(_mm_castsi128_ps(restart), a);
  }
  *age = a;
  *life_fraction = _mm_mul_ps(a, inverse_life);

  __m128i remove = location_dead;
  if (rules->single)
    remove = _mm_or_si128(remove, _mm_and_si128(expired, _mm_or_si128(limit_reached, kill_at_expiry)));
  else
    remove = _mm_or_si128(remove, expired);
  if (rules->kill_all) remove = all;

  __m128i out = _mm_or_si128(_mm_andnot_si128(loop_mask, old_flags), new_loops);
  out = _mm_or_si128(out, _mm_and_si128(remove, _mm_set1_epi32(int32_t(embParticleFlag_remove))));
  if (!rules->wrap_single)
    out = _mm_or_si128(out, _mm_and_si128(expired, _mm_set1_epi32(int32_t(embParticleFlag_expired))));
  *flags = out;
}

}  // namespace

void emb__age_particle_lanes(const emb_age_rules *rules, __m128 inverse_life, __m128i location_dead,
                             __m128i location_kill, __m128 *age, __m128 *life_fraction, __m128i *flags) {
  age_lanes(rules, inverse_life, location_dead, location_kill, age, life_fraction, flags);
}

// ---------------------------------------------------------------------------
// The job

namespace {

// A part of a split age job: its findings at the front of its share are
// kept, and the count of parts still running falls by one. True for the
// last part, which then holds in *trim the dead at the front of the whole
// ring: the shares' counts up to and with the first share that was not dead
// from its start to its end.
bool finish_age_part(emb_age_job *job, uint32_t *trim, bool open) {
  job->trim = *trim;
  job->trim_open = open ? 1u : 0u;
  emb_age_job *first = job - job->part;
  if (std::atomic_ref<uint32_t>(first->pending).fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  *trim = 0;
  for (uint32_t p = 0; p < job->parts; ++p) {
    *trim += first[p].trim;
    if (!first[p].trim_open) break;
  }
  return true;
}

}  // namespace

void emb__control_particle_age(emb_work_queue *, void *data) {
  emb_age_job *job = static_cast<emb_age_job *>(data);
  if (!EMB_INVARIANT(job && job->stage)) return;
  emb_stage *stage = job->stage;
  if (job->emitter >= stage->emitters.size) return;
  emb_emitter_instance *emitter = &stage->emitters.data[job->emitter];
  if (emitter->bank == EMB_NO_INDEX || emitter->bank >= stage->particle_banks.banks.size) return;
  if (emitter->effect >= stage->effects.size) return;
  emb_effect_instance *effect = &stage->effects.data[emitter->effect];
  emb_soa_buffer *bank = &stage->particle_banks.banks.data[emitter->bank];
  emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  const uint32_t capacity = bank->capacity;
  const uint32_t count = bank->count;
  if (capacity < 4 || capacity % 4 != 0 || count == 0 || count > capacity) return;
  if (stream_missing(streams)) return;

  // Set-up.
  const uint32_t stage_flags = emb__stage_flags(stage);  // ribbon age jobs may set flags beside it
  const uint32_t sim = emitter->state_flags;
  const emb_spawn_controls *controls = job->spawn_controls;
  const uint32_t type = controls ? controls->emission_type : embEmissionType_point;
  emb_age_rules rules = {};
  rules.tick_ms = float(stage->tick_ms);
  rules.single_shot_limit = controls ? controls->single_shot_limit : 0;
  rules.single = (emitter->property_flags & embPropertyFlag_single) != 0;
  rules.kill_at_expiry = (sim & embEmitterState_library_freed) || (stage_flags & embStageFlag_spawning_disabled) ||
                         ((sim & embSimulationFlag_wrap_single) && (stage_flags & embStageFlag_recording));
  rules.kill_all = (sim & embEmitterState_finished) != 0;
  rules.wrap_single = (sim & embSimulationFlag_wrap_single) != 0;

  const emb_spawn_location_store *store = effect->store;
  const bool locations = (effect->flags & embEffectState_owns_store) && type != embEmissionType_other_emitter &&
                         type != embEmissionType_spawn_on_ribbon;
  const bool check_locations = locations && (emitter->property_flags & embPropertyFlag_relative_position);
  const uint32_t order = effect->descriptor_flags & emb_effect_order_flags;
  const bool fast_trim = !(sim & embSimulationFlag_single) && order == 0;

  float *ages = static_cast<float *>(streams->stream[embParticleStream_age]);
  const float *inverse_lives = static_cast<const float *>(streams->stream[embParticleStream_inverse_life]);
  float *fractions = static_cast<float *>(streams->stream[embParticleStream_life_fraction]);
  uint32_t *flags = static_cast<uint32_t *>(streams->stream[embParticleStream_flags]);
  const uint32_t *handles = static_cast<const uint32_t *>(streams->stream[embParticleStream_location_link]);

  // Ageing, four slots at a time over groups that never come round the ring
  // onto the first one.
  const uint32_t start = emb__ring_slot(bank->start, capacity);
  const uint32_t lead = start & 3;
  // A part ages the groups of its particle range (those of the control job
  // of the same particles); its count of dead at the front starts at its own
  // first group.
  const bool split = job->parts > 1 && job->part < job->parts;
  const uint32_t first = split ? job->first : 0;
  const uint32_t end = split ? (job->end < count ? job->end : count) : count;
  uint32_t begin = 0;
  const uint32_t groups = emb__control_lane_groups(start, capacity, first, end, &begin);
  const __m128 max_life = _mm_set1_ps(emitter->max_particle_life);
  const __m128i remove_bit = _mm_set1_epi32(int32_t(embParticleFlag_remove));
  uint32_t trim = 0;
  bool trimming = fast_trim;
  for (uint32_t g = 0, slot = begin; g < groups; ++g, slot = slot + 4 < capacity ? slot + 4 : 0) {
    __m128 age = _mm_load_ps(ages + slot);
    __m128 fraction;
    __m128i flag = _mm_load_si128(reinterpret_cast<const __m128i *>(flags + slot));
    const __m128i flag_before = flag;
    __m128i dead = _mm_setzero_si128(), kill = _mm_setzero_si128();
    if (check_locations) location_lanes(store, handles + slot, &dead, &kill);
    age_lanes(&rules, _mm_load_ps(inverse_lives + slot), dead, kill, &age, &fraction, &flag);
    _mm_store_ps(ages + slot, age);
    _mm_store_ps(fractions + slot, fraction);
    emb__store_changed(flags + slot, flag, flag_before);
    if (trimming) {
      // Leading lanes at or past the longest life, up to the first that is
      // not. A particle also has to have expired: a longest life below its
      // own (not derived yet, or a life lengthened at its spawn location)
      // must not take it from the front while it lives. Lanes that hold no
      // particle go by their age alone.
      uint32_t old = uint32_t(_mm_movemask_ps(_mm_cmpge_ps(age, max_life)));
      const uint32_t removable =
          uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(flag, remove_bit), remove_bit))));
      for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t offset = slot + lane >= start ? slot + lane - start : slot + lane + capacity - start;
        if (offset < count && !(removable & (1u << lane))) old &= ~(1u << lane);
      }
      if (old == 0xF) {
        trim += 4;
      } else {
        trim += uint32_t(__builtin_ctz(~old & 0xFu));
        trimming = false;
      }
    }
  }

  if (split && !finish_age_part(job, &trim, trimming)) return;

  // Removal. A spawn-location source's capture bank is slot-aligned with
  // the bank and takes every move of its ring in the same step, so that the
  // next tick's spawners read only the particles that live on, at their slots.
  emb_soa_buffer *capture = nullptr;
  emb_capture_bank_streams *capture_streams = nullptr;
  if ((emitter->property_flags & embPropertyFlag_spawn_location_source) && emitter->capture_bank != EMB_NO_INDEX &&
      emitter->capture_bank < stage->capture_banks.banks.size &&
      stage->capture_banks.banks.data[emitter->capture_bank].capacity >= capacity) {
    capture = &stage->capture_banks.banks.data[emitter->capture_bank];
    capture_streams = emb__capture_bank_streams(stage, emitter->capture_bank);
    bool laid_out = capture_streams != nullptr;
    for (uint32_t i = 0; laid_out && i < emb_capture_stream_count; ++i)
      laid_out = capture_streams->stream[i] != nullptr;
    if (!laid_out) capture_streams = nullptr;
  }
  if (fast_trim) {
    if (trim > lead) {
      const uint32_t n = trim - lead < count ? trim - lead : count;
      bank->start = emb__ring_slot(uint64_t(start) + n, capacity);
      bank->count = count - n;
    }
    if (capture) {
      capture->start = bank->start;
      capture->count = bank->count;
    }
    return;
  }

  const uint32_t layer = emb__emitter_layer(controls);
  emb_vector<emb_depth_entry> *depth = order ? &effect->depth_lists[layer][effect->depth_current[layer] & 1] : nullptr;
  const bool by_depth = (order & embEffectFlag_draw_order_by_depth) != 0;
  const uint32_t *depth_index = static_cast<const uint32_t *>(streams->stream[embParticleStream_depth_index]);
  uint32_t *uids = static_cast<uint32_t *>(streams->stream[embParticleStream_uid]);
  const stream_copy copy = streams_to_move(emitter, locations);
  void *moved[emb_particle_stream_count + 1 + emb_capture_stream_count];
  uint32_t widths[emb_particle_stream_count + 1 + emb_capture_stream_count];
  uint32_t moved_count = 0;
  for (uint32_t i = 0; i < copy.count; ++i) {
    moved[moved_count] = streams->stream[copy.streams[i]];
    widths[moved_count++] = emb__particle_stream_width(copy.streams[i]);
  }
  moved[moved_count] = uids;
  widths[moved_count++] = 4;
  // The capture streams (positions, life fraction, spawn timers) move with
  // their particles.
  if (capture_streams)
    for (void *s : capture_streams->stream) {
      moved[moved_count] = s;
      widths[moved_count++] = 4;
    }

  // Survivors between two removed particles form a run that moves as one
  // block towards the newest end; the walk goes from the newest particle to
  // the oldest, counting the removed ones.
  const ring_run_mover mover = {start, capacity, uids, moved, widths, moved_count};
  uint32_t removed = 0;
  uint32_t run_end = count;  // one past the newest particle of the current run
  for (uint32_t o = count; o-- > 0;) {
    uint32_t slot = start + o;
    if (slot >= capacity) slot -= capacity;
    if (flags[slot] & embParticleFlag_remove) {
      if (removed > 0 && run_end > o + 1) mover.move(o + 1, run_end, removed);
      removed += 1;
      run_end = o;
      if (depth && depth_index[slot] < depth->size) depth->data[depth_index[slot]].id = emb_removed_particle;
      continue;
    }
    if (removed == 0 || !depth || depth_index[slot] >= depth->size) continue;
    uint32_t to = slot + removed;
    if (to >= capacity) to -= capacity;
    emb_depth_entry &entry = depth->data[depth_index[slot]];
    entry.id = emb__particle_id(emitter->bank, to);
    if (!by_depth) entry.value = ages[slot];
  }
  if (removed > 0 && run_end > 0) mover.move(0, run_end, removed);
  if (removed > 0) {
    const uint32_t n = removed < count ? removed : count;
    bank->start = emb__ring_slot(uint64_t(start) + n, capacity);
    bank->count = count - n;
  }
  if (capture) {
    capture->start = bank->start;
    capture->count = bank->count;
  }
}
