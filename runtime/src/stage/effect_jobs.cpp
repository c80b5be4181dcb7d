// The tick's effect phase on the worker threads: the effect list cut into
// batches that jobs claim, each thread from its own share of the list first
// (`run_next_batch`), each effect updated with its emitters (state,
// transform, spawn amounts, spawn set-up) and its sprites counted from the
// effect's own start; then, on the tick's thread and in
// list order, the steps that depend on the effects before it (places in the
// output and its layers, the next effect list, retiring and releasing, the
// control list and the spawns to post). The tick's thread finishes batch k
// while workers still run later batches, and runs unclaimed batches itself
// while it waits, so the phase never waits on a worker that is busy
// elsewhere. A plain batch (all its effects stay listed, none needs the
// output's growth checks, none names a GPU record) is only placed there
// (`emb_effect_batch_sums`, `emb_effect_batch_places`): the counts and lists
// move past it at once, and jobs write its effects' layer starts and list
// entries in place afterwards. Small spawns run in the batches, right after
// their emitter's update, instead of in the spawn phase; on a tick whose
// particles are past the threads' caches they wait instead for their
// emitter's control job (emb__spawns_wait_for_control_shares).
//
// A tick takes this path only when nothing of it depends on the order beyond
// what the finishing pass redoes in order: the stage grows its instances (no
// reservation is cut short), and it has no GPU emitters, no recording
// arrays, no spawn-location stores, no live ribbon emitters and no capture
// banks in use. Every other tick takes the serial loop, whose results this
// path reproduces byte for byte.
#include <atomic>
#include <mutex>
#include <xmmintrin.h>

#include "context/jobs.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/tick_internal.h"

namespace {

constexpr uint32_t kLeastBatchEffects = 8;
constexpr uint32_t kBatchesPerThread = 8;
constexpr uint32_t kLeastEffects = 32;  // fewer are not worth a wake
// Spawns of at most this many particles run right after their emitter's
// update; bigger ones are worth a job of their own.
constexpr uint32_t kFusedSpawnParticles = 256;

uint32_t capture_banks_in_use(const emb_stage *stage) {
  const emb_capture_bank_storage &storage = stage->capture_banks;
  uint32_t idle = storage.free_banks.size;
  for (const emb_bank_pool &pool : storage.pools.values) idle += pool.size;
  return storage.banks.size > idle ? storage.banks.size - idle : 0;
}

// The most particles a spawn may have to run in its batch, right after its
// emitter's update; 0 when every spawn waits for the spawn phase. On this
// path a spawn reads only its own emitter, bank, effect and spawn record:
// nothing the in-order steps write (places in the output, lists, layer
// starts), no other emitter's particles and, with no capture bank in use, no
// burst clock (which moves just before the spawn phase).
uint32_t fused_spawn_limit(const emb_stage *stage) {
  return emb__spawns_may_leave_their_phase(stage) ? kFusedSpawnParticles : 0;
}

// Whether this tick's effects may update on workers; sizes the batches.
bool plan_phase(emb_stage *stage, uint32_t next) {
  if (!stage->tick_jobs.effects) return false;
  const uint32_t workers = emb__worker_thread_count();
  const uint32_t n = stage->effect_lists[stage->effect_list].size;
  if (workers == 0 || n < kLeastEffects) return false;
  if (!(stage->flags & embStageFlag_grow_instances) || !emb__worker_paths_allowed(stage)) return false;
  // Every emitter has its spawn record and its place in the spawns to post.
  if (stage->spawn_work.size || stage->spawn_work.capacity < stage->emitters.size ||
      stage->spawns_to_post.capacity < stage->emitters.size)
    return false;

  emb_effect_phase &phase = stage->effect_phase;
  uint32_t size = n / (kBatchesPerThread * (workers + 1));
  if (size < kLeastBatchEffects) size = kLeastBatchEffects;
  const uint32_t batches = (n + size - 1) / size;
  if (!phase.outcomes.resize(n) || !phase.done.resize(batches)) return false;
  if (!phase.sums.resize(batches) || !phase.places.resize(batches) || !phase.placing.resize(batches) ||
      !phase.claimed.resize(batches))
    return false;
  // Plain batches' entries are written in place by jobs while the tick's
  // thread places later batches: the lists they go to must never move.
  if (!stage->effect_lists[next].reserve(n) || !stage->control_list.reserve(stage->emitters.size)) return false;
  for (uint32_t b = 0; b < batches; ++b) {
    phase.done.data[b] = 0;
    phase.claimed.data[b] = 0;
  }
  phase.placed.store(0, std::memory_order_relaxed);
  phase.next_placed.store(0, std::memory_order_relaxed);
  phase.written.store(0, std::memory_order_relaxed);
  phase.closed.store(0, std::memory_order_relaxed);
  phase.batches = batches;
  phase.batch_effects = size;
  phase.effects = n;
  phase.list = next;
  phase.fused_spawn_limit = fused_spawn_limit(stage);
  phase.spawns_wait = phase.fused_spawn_limit && emb__spawns_wait_for_control_shares(stage);
  phase.entries = stage->effect_lists[stage->effect_list].data;
  phase.listed = stage->effect_lists[next].data;
  phase.controls = stage->control_list.data;
  phase.spawns = stage->spawns_to_post.data;
  phase.works = stage->spawn_work.data;
  phase.work_capacity = stage->spawn_work.capacity;
  phase.waiting = phase.spawns_wait ? stage->deferred_spawns.data : nullptr;
  phase.next_batch.store(0, std::memory_order_relaxed);
  phase.next_work.store(0, std::memory_order_relaxed);
  return true;
}

// The effect at place i of the current list, with its emitters, as the serial
// loop updates it, less what depends on the effects before it. Its emitters
// take the spawn records from `first` on; returns how many it took. Counts
// the spawns it leaves waiting for the control phase in `waiting`.
uint32_t update_effect(emb_stage *stage, uint32_t i, uint32_t first, uint32_t *waiting) {
  emb_effect_phase &phase = stage->effect_phase;
  const uint32_t current = stage->effect_list;
  const uint32_t list = phase.list;
  const emb_effect_entry entry = phase.entries[i];
  emb_effect_outcome &out = phase.outcomes.data[i];
  emb_effect_instance &effect = stage->effects[entry.slot];
  out.works = 0;
  out.posted = 0;
  out.peak = 0;
  out.sprites = 0;
  out.distance = entry.distance;

  effect.emitter_lists[list].clear();
  const emb_vector<uint32_t> &emitters = effect.emitter_lists[current];  // the update leaves it as it is
  const uint32_t count = emitters.size;
  effect.emitter_count = count;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) effect.layer_sprites[layer] = 0;
  effect.sprites = 0;

  emb__update_effect(stage, entry.slot);

  if (stage->flags & embStageFlag_effect_distance_order) out.distance = emb__effect_camera_distance(stage, effect);

  if (emb__effect_stays_listed(effect))
    out.fate = embEffectFate_listed;
  else
    out.fate = effect.flags & embEffectState_warmup_queued ? embEffectFate_warmup_queued : 0u;

  effect.active_emitters = 0;
  effect.waiting_emitters = 0;
  if (effect.flags & embEffectState_finished) {
    out.fate |= embEffectFate_released;  // the tick's thread releases the emitters
    // Its spawn records stay unused, and empty.
    const uint32_t capacity = phase.work_capacity;
    const uint32_t records = first < capacity ? (capacity - first < count ? capacity - first : count) : 0;
    if (records) memset(static_cast<void *>(&phase.works[first]), 0, sizeof(emb_spawn_work) * records);
    return count;
  }

  out.first_work = first;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t e = emitters.data[k];
    emb_emitter_instance &emitter = stage->emitters[e];
    // Each listed emitter is one of the stage's, so the records planned for
    // all of them are enough; without one it sits the tick out.
    if (first + k >= phase.work_capacity) {
      effect.emitter_lists[list].push_back(e);
      continue;
    }
    emb_spawn_work *work = &phase.works[first + k];
    memset(static_cast<void *>(work), 0, sizeof *work);
    emb__begin_spawn_work(stage, work, e, list);
    const uint64_t before = effect.sprites;
    emb__update_emitter(&stage->queue, work);
    // An emitter that reserved (one not waiting for its start delay) asked
    // for its live and new particles past the sprites before it.
    if (!(emitter.state_flags & embEmitterState_new)) {
      const uint32_t n = work->reserved;
      const uint32_t s = work->spawned < n ? work->spawned : n;
      const uint64_t asked = before + (emitter.count - s) + n + 1;
      if (asked > out.peak) out.peak = asked;
    }
    effect.emitter_lists[list].push_back(e);
    if (emitter.gpu_record != EMB_NO_INDEX) out.fate |= embEffectFate_gpu_records;
    if (work->count && k < 64) {
      if (work->count <= phase.fused_spawn_limit) {
        if (phase.spawns_wait && !(effect.descriptor_flags & emb_effect_order_flags)) {
          phase.waiting[e] = work;
          ++*waiting;
        } else {
          emb_mxcsr_guard guard;  // as a spawn job runs
          stage->tick_jobs.spawn(&stage->queue, work);
        }
      } else {
        out.posted |= uint64_t(1) << k;
      }
    }
    out.works = k + 1;
  }
  out.sprites = effect.sprites;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) out.layer_sprites[layer] = effect.layer_sprites[layer];
  const emb_vector<uint32_t> &listed = effect.emitter_lists[list];
  for (uint32_t k = 0; k < listed.size && k < 3; ++k) out.emitters[k] = listed.data[k];
  return count;
}

// One past the last effect of batch b.
uint32_t batch_end(const emb_effect_phase &phase, uint32_t b) {
  const uint32_t first = b * phase.batch_effects;
  return first + phase.batch_effects < phase.effects ? first + phase.batch_effects : phase.effects;
}

// Whether spawn record first_work + k of the effect has a spawn to post.
bool spawn_posted(const emb_stage *stage, const emb_effect_outcome &out, uint32_t k) {
  return k < 64 ? (out.posted >> k) & 1 : stage->effect_phase.works[out.first_work + k].count != 0;
}

// What batch b adds to the output and the lists, from its outcomes.
void sum_batch(emb_stage *stage, uint32_t b, uint32_t waiting) {
  emb_effect_phase &phase = stage->effect_phase;
  emb_effect_batch_sums sums{};
  sums.plain = 1;
  sums.waiting = waiting;
  for (uint32_t i = b * phase.batch_effects; i < batch_end(phase, b); ++i) {
    const emb_effect_outcome &out = phase.outcomes.data[i];
    const uint32_t kept = embEffectFate_listed | embEffectFate_released | embEffectFate_gpu_records;
    if ((out.fate & kept) != embEffectFate_listed) sums.plain = 0;
    sums.sprites += out.sprites;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) sums.layer_sprites[layer] += out.layer_sprites[layer];
    sums.controls += out.works;
    sums.spawns += uint32_t(__builtin_popcountll(out.posted));
    for (uint32_t k = 64; k < out.works; ++k) sums.spawns += spawn_posted(stage, out, k) ? 1u : 0u;
    if (out.peak > sums.peak) sums.peak = out.peak;
  }
  phase.sums.data[b] = sums;
}

// The batch takes the spawn records of all its effects' emitters at once: one
// counter shared by every thread, taken once per effect, costs more than the
// updates of small effects. An effect that finishes leaves its records
// unused and zeroed.
void run_batch(emb_stage *stage, uint32_t b) {
  emb_effect_phase &phase = stage->effect_phase;
  const uint32_t first = b * phase.batch_effects;
  const uint32_t end = batch_end(phase, b);
  const uint32_t current = stage->effect_list;
  const emb_effect_entry *entries = phase.entries;
  uint32_t works = 0;
  for (uint32_t i = first; i < end; ++i) works += stage->effects[entries[i].slot].emitter_lists[current].size;
  uint32_t at = phase.next_work.fetch_add(works, std::memory_order_relaxed);
  uint32_t waiting = 0;
  for (uint32_t i = first; i < end; ++i) {
    emb__prefetch_effect(stage, i, end);
    at += update_effect(stage, i, at, &waiting);
  }
  sum_batch(stage, b, waiting);
  std::atomic_ref<uint32_t>(phase.done.data[b]).store(1, std::memory_order_release);
}

// Claims a batch not yet taken and runs it; false when none is left. A
// thread takes the batches of its own share of the list first (the share of
// its slot among the workers and the tick's thread, which is share 0), then
// any other in list order. The shares are the same every tick, so while the
// list holds still each thread updates the effects it updated the tick
// before, whose records its caches may still hold; the tick's thread takes
// the first batches, which it places first.
bool run_next_batch(emb_stage *stage) {
  emb_effect_phase &phase = stage->effect_phase;
  if (phase.next_batch.load(std::memory_order_relaxed) >= phase.batches) return false;
  const uint32_t shares = emb__worker_thread_count() + 1;
  const uint32_t share = emb__thread_slot() % shares;
  const uint32_t own = uint32_t(uint64_t(share) * phase.batches / shares);
  const uint32_t own_end = uint32_t(uint64_t(share + 1) * phase.batches / shares);
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const uint32_t first = pass ? 0 : own, end = pass ? phase.batches : own_end;
    for (uint32_t b = first; b < end; ++b) {
      std::atomic_ref<uint32_t> claimed(phase.claimed.data[b]);
      if (claimed.load(std::memory_order_relaxed) || claimed.exchange(1, std::memory_order_relaxed)) continue;
      phase.next_batch.fetch_add(1, std::memory_order_relaxed);
      run_batch(stage, b);
      return true;
    }
  }
  return false;
}

// The growth checks of the effect's emitters, one by one as the serial loop
// makes them: only for an effect whose sprites may pass the capacity.
void place_sprites_one_by_one(emb_stage *stage, const emb_effect_outcome &out) {
  emb_buffer *output = &stage->instances[0];
  for (uint32_t k = 0; k < out.works; ++k) {
    const emb_spawn_work &work = stage->spawn_work.data[out.first_work + k];
    const emb_emitter_instance &emitter = stage->emitters[work.emitter];
    if (emitter.state_flags & embEmitterState_new) continue;
    const uint32_t n = work.reserved;
    const uint32_t s = work.spawned < n ? work.spawned : n;
    const uint32_t sprites = emb__fit_sprites_growing(output, emitter.count - s, n, nullptr);
    const uint32_t kept = emitter.count < sprites ? emitter.count : sprites;
    output->resize(output->size + kept);
  }
}

// The effect's emitters with a spawn record: the first listed for the next
// tick, from the outcome while they fit in it.
const uint32_t *next_emitters(const emb_effect_phase &phase, const emb_effect_outcome &out,
                              const emb_effect_instance &effect) {
  return out.works <= 3 ? out.emitters : effect.emitter_lists[phase.list].data;
}

// The steps of the effect at place i that follow the list order. They read
// the effect's outcome, not its records (the workers' caches hold those).
void finish_effect(emb_stage *stage, uint32_t i) {
  emb_effect_phase &phase = stage->effect_phase;
  const uint32_t current = stage->effect_list;
  emb_effect_entry entry = stage->effect_lists[current].data[i];
  const emb_effect_outcome &out = phase.outcomes.data[i];
  emb_effect_instance &effect = stage->effects.data[entry.slot];
  entry.distance = out.distance;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) effect.layer_starts[layer] = stage->layer_counts[layer];

  if (out.fate & embEffectFate_listed) {
    stage->effect_lists[phase.list].push_back(entry);
  } else {
    if (out.fate & embEffectFate_warmup_queued) emb__remove_effect_from_warmup(stage, entry.slot);
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    stage->generations[entry.slot] += 1;
    stage->free_effects.push_back(entry);
  }

  if (out.fate & embEffectFate_released) {
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    for (uint32_t e : effect.emitter_lists[current]) emb__release_emitter(stage, e);
    effect.emitter_lists[current].clear();
    emb__release_effect_ribbons(stage, entry.slot);
    return;
  }

  emb_buffer *output = &stage->instances[0];
  if (out.peak && uint64_t(output->size) + out.peak - 1 >= output->capacity)
    place_sprites_one_by_one(stage, out);
  else
    output->resize(output->size + out.sprites);
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) stage->layer_counts[layer] += out.layer_sprites[layer];

  for (uint32_t k = 0; k < out.works; ++k)
    if (spawn_posted(stage, out, k))
      stage->spawns_to_post.push_back(&stage->spawn_work.data[out.first_work + k]);  // room for every emitter
  // The emitters with a spawn record, less those that still name a GPU
  // record.
  const uint32_t *listed = next_emitters(phase, out, effect);
  for (uint32_t k = 0; k < out.works; ++k)
    if (!(out.fate & embEffectFate_gpu_records) || stage->emitters.data[listed[k]].gpu_record == EMB_NO_INDEX)
      stage->control_list.push_back(listed[k]);
}

// Places plain batch b when the output has room for every sprite it may ask
// for (no effect of it needs the growth checks one by one): the tick's counts
// and lists move past the batch at once, and a job writes its effects' layer
// starts and list entries later. False for any other batch.
bool place_batch(emb_stage *stage, uint32_t b) {
  emb_effect_phase &phase = stage->effect_phase;
  const emb_effect_batch_sums &sums = phase.sums.data[b];
  emb_buffer *output = &stage->instances[0];
  if (!sums.plain || uint64_t(output->size) + sums.sprites + (sums.peak ? sums.peak - 1 : 0) >= output->capacity)
    return false;
  emb_effect_batch_places &places = phase.places.data[b];
  emb_vector<emb_effect_entry> &listed = stage->effect_lists[phase.list];
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    places.layer_counts[layer] = stage->layer_counts[layer];
    stage->layer_counts[layer] += sums.layer_sprites[layer];
  }
  places.listed = listed.size;
  places.controls = stage->control_list.size;
  places.spawns = stage->spawns_to_post.size;
  output->size += sums.sprites;
  listed.size += batch_end(phase, b) - b * phase.batch_effects;
  stage->control_list.size += sums.controls;
  stage->spawns_to_post.size += sums.spawns;
  const uint32_t at = phase.placed.load(std::memory_order_relaxed);
  phase.placing.data[at] = b;
  phase.placed.store(at + 1, std::memory_order_release);
  return true;
}

// The in-order steps of a placed batch's effects, from its places: what
// finish_effect does for an effect that stays listed, written in place.
void write_batch(emb_stage *stage, uint32_t b) {
  emb_effect_phase &phase = stage->effect_phase;
  emb_effect_batch_places places = phase.places.data[b];
  const emb_effect_entry *entries = phase.entries;
  emb_effect_entry *listed = phase.listed;
  for (uint32_t i = b * phase.batch_effects; i < batch_end(phase, b); ++i) {
    const emb_effect_outcome &out = phase.outcomes.data[i];
    emb_effect_entry entry = entries[i];
    entry.distance = out.distance;
    emb_effect_instance &effect = stage->effects.data[entry.slot];
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      effect.layer_starts[layer] = places.layer_counts[layer];
      places.layer_counts[layer] += out.layer_sprites[layer];
    }
    listed[places.listed++] = entry;
    for (uint32_t k = 0; k < out.works; ++k)
      if (spawn_posted(stage, out, k)) phase.spawns[places.spawns++] = &phase.works[out.first_work + k];
    const uint32_t *emitters = next_emitters(phase, out, effect);
    for (uint32_t k = 0; k < out.works; ++k) phase.controls[places.controls++] = emitters[k];
  }
}

// Claims the next placed batch not yet written and writes it; false when
// none is waiting.
bool write_next_batch(emb_stage *stage) {
  emb_effect_phase &phase = stage->effect_phase;
  uint32_t next = phase.next_placed.load(std::memory_order_relaxed);
  while (next < phase.placed.load(std::memory_order_acquire)) {
    if (phase.next_placed.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
      write_batch(stage, phase.placing.data[next]);
      phase.written.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
  return false;
}

// Pauses a job waits for the tick's thread to place another batch before it
// leaves the rest of the writing to others.
constexpr uint32_t kWriteWaitSpins = 2000;

}  // namespace

void emb__run_effect_batches(emb_work_queue *queue, void *data) {
  (void)queue;
  emb_stage *stage = static_cast<emb_stage *>(data);
  while (run_next_batch(stage)) {}
  // Then the writing of placed batches, which the tick's thread places in
  // order as their updates finish.
  emb_effect_phase &phase = stage->effect_phase;
  for (uint32_t idle = 0; idle < kWriteWaitSpins;) {
    if (write_next_batch(stage)) {
      idle = 0;
      continue;
    }
    if (phase.closed.load(std::memory_order_acquire) &&
        phase.next_placed.load(std::memory_order_relaxed) >= phase.placed.load(std::memory_order_acquire))
      break;
    _mm_pause();
    ++idle;
  }
}

bool emb__spawns_may_leave_their_phase(const emb_stage *stage) {
  return stage->tick_jobs.spawn == emb__do_spawn_work && !stage->spawn_callback;
}

bool emb__worker_paths_allowed(const emb_stage *stage) {
  if (stage->flags & (embStageFlag_recording | embStageFlag_capture_arrays | embStageFlag_warming)) return false;
  if (stage->gpu_emitters.size || stage->stores.size) return false;
  if (stage->ribbon_emitters.size != stage->free_ribbon_emitters.size) return false;
  return capture_banks_in_use(stage) == 0;
}

bool emb__update_effects_in_jobs(emb_stage *stage, uint32_t next) {
  if (!plan_phase(stage, next)) return false;
  emb_effect_phase &phase = stage->effect_phase;
  stage->effects_in_jobs = true;
  const uint32_t workers = emb__worker_thread_count();
  const uint32_t jobs = workers < phase.batches - 1 ? workers : phase.batches - 1;
  for (uint32_t j = 0; j < jobs; ++j) emb__add_work_to_queue(&stage->queue, stage, stage->tick_jobs.effects);
  for (uint32_t b = 0; b < phase.batches; ++b) {
    while (!std::atomic_ref<uint32_t>(phase.done.data[b]).load(std::memory_order_acquire))
      if (!run_next_batch(stage) && !write_next_batch(stage)) _mm_pause();
    stage->deferred_spawn_count += phase.sums.data[b].waiting;
    if (place_batch(stage, b)) continue;
    const uint32_t first = b * phase.batch_effects;
    const uint32_t end = batch_end(phase, b);
    // The batch's outcomes and the effects' sprite starts come from the
    // workers' caches: asked for all at once, their misses overlap.
    const emb_effect_entry *entries = stage->effect_lists[stage->effect_list].data;
    for (uint32_t i = first; i < end; ++i) {
      _mm_prefetch(reinterpret_cast<const char *>(&phase.outcomes.data[i]), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(stage->effects.data[entries[i].slot].layer_starts), _MM_HINT_T0);
    }
    for (uint32_t i = first; i < end; ++i) finish_effect(stage, i);
  }
  phase.closed.store(1, std::memory_order_release);
  while (write_next_batch(stage)) {}
  while (phase.written.load(std::memory_order_acquire) != phase.placed.load(std::memory_order_relaxed)) _mm_pause();
  emb__complete_work_queue(&stage->queue);
  stage->effects_in_jobs = false;
  const uint32_t works = phase.next_work.load(std::memory_order_relaxed);
  stage->spawn_work.size = works < stage->spawn_work.capacity ? works : stage->spawn_work.capacity;
  return true;
}
