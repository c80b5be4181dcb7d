// Sprite ordering: merging the new depth entries of a tick into the ordered
// ones, compaction, full and partial depth sorts, and the order in which the
// stage ticks its effects.
#include "stage/output/sprite_ordering_internal.h"

#include <algorithm>
#include <cmath>

#include "context/jobs.h"
#include "core/invariant.h"

namespace {

constexpr uint32_t kSlotMask = 0xFFFFF;

// The depth-index stream of the bank, or null; *capacity is the bank's slot
// count.
uint32_t *depth_stream(emb_stage *stage, uint32_t bank, uint32_t *capacity) {
  if (bank >= stage->particle_banks.banks.size) return nullptr;
  emb_particle_bank_streams *streams = stage->particle_banks.streams.at(bank);
  if (!streams) return nullptr;
  *capacity = stage->particle_banks.banks.data[bank].capacity;
  return static_cast<uint32_t *>(streams->stream[embParticleStream_depth_index]);
}

// The same through the stream records alone (the full-sort job, whose ids the
// compaction has checked).
inline void set_index(emb_bucket_array<emb_particle_bank_streams> *banks, uint32_t id, uint32_t position) {
  emb_particle_bank_streams *streams = banks->at(id >> 20);
  if (!streams) return;
  uint32_t *depth = static_cast<uint32_t *>(streams->stream[embParticleStream_depth_index]);
  if (depth) depth[id & kSlotMask] = position;
}

// Largest value first; a NaN value sorts last; equal values by id so that
// the order never depends on the sort's algorithm.
inline bool before(const emb_depth_entry &a, const emb_depth_entry &b) {
  const bool a_nan = std::isnan(a.value), b_nan = std::isnan(b.value);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.value != b.value) return a.value > b.value;
  return a.id < b.id;
}

emb_vector<emb_depth_entry> &current_list(emb_effect_instance &effect, uint32_t layer) {
  return effect.depth_lists[layer][effect.depth_current[layer] & 1];
}
emb_vector<emb_depth_entry> &other_list(emb_effect_instance &effect, uint32_t layer) {
  return effect.depth_lists[layer][(effect.depth_current[layer] & 1) ^ 1];
}

// Appends the entry to the list and points its particle at it; an entry
// whose id names no slot is dropped.
inline void move_to(emb_stage *stage, emb_vector<emb_depth_entry> &list, const emb_depth_entry &entry) {
  if (!emb__set_particle_depth_index(stage, entry.id, list.size)) return;
  list.data[list.size++] = entry;  // the caller reserved room for every entry
}

// Keeps the valid entries of the list in place, in order.
void compact_in_place(emb_stage *stage, emb_vector<emb_depth_entry> &list) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.size; ++i) {
    const emb_depth_entry entry = list.data[i];
    if (!emb__set_particle_depth_index(stage, entry.id, kept)) continue;
    list.data[kept++] = entry;
  }
  list.size = kept;
}

}  // namespace

bool emb__set_particle_depth_index(emb_stage *stage, uint32_t id, uint32_t position) {
  if (id == emb_removed_particle) return false;
  uint32_t capacity = 0;
  uint32_t *depth = depth_stream(stage, id >> 20, &capacity);
  const uint32_t slot = id & kSlotMask;
  if (!depth || slot >= capacity) return false;
  depth[slot] = position;
  return true;
}

void emb__order_effect_sprites(emb_stage *stage, uint32_t slot, uint32_t layer) {
  if (!stage || slot >= stage->effects.size || layer >= emb_stage_layers) return;
  emb_effect_instance &effect = stage->effects[slot];
  emb_vector<emb_depth_entry> &list = current_list(effect, layer);
  const uint32_t b = effect.depth_sizes[layer] < list.size ? effect.depth_sizes[layer] : list.size;
  if (list.size <= b) return;

  emb_depth_entry *fresh = list.data + b;
  emb_depth_entry *end = list.data + list.size;
  std::sort(fresh, end, before);

  emb_vector<emb_depth_entry> &merged = other_list(effect, layer);
  merged.clear();
  if (!merged.reserve(list.capacity)) {
    // Without room for a second list the new entries stay behind the old
    // ones, sorted among themselves: drawn slightly out of order this tick,
    // never lost.
    compact_in_place(stage, list);
    return;
  }
  const emb_depth_entry *old = list.data;
  for (uint32_t i = 0; i < b; ++i) {
    // Strictly greater: equal values keep the old entry first.
    while (fresh < end && fresh->value > old[i].value) move_to(stage, merged, *fresh++);
    move_to(stage, merged, old[i]);
  }
  while (fresh < end) move_to(stage, merged, *fresh++);
  list.clear();
  effect.depth_current[layer] ^= 1;
}

void emb__compact_effect_depth_lists(emb_stage *stage, uint32_t slot) {
  if (!stage || slot >= stage->effects.size) return;
  emb_effect_instance &effect = stage->effects[slot];
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    emb_vector<emb_depth_entry> &list = current_list(effect, layer);
    emb_vector<emb_depth_entry> &kept = other_list(effect, layer);
    kept.clear();
    if (list.size && !kept.reserve(list.size)) {
      compact_in_place(stage, list);
      continue;
    }
    for (const emb_depth_entry &entry : list) move_to(stage, kept, entry);
    list.clear();
    effect.depth_current[layer] ^= 1;
  }
}

void emb__depth_sort_passes(emb_stage *stage, emb_vector<emb_depth_entry> *list, uint32_t passes) {
  emb_depth_entry *e = list->data;
  const uint32_t n = list->size;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    bool swapped = false;
    for (uint32_t k = 1; k < n; ++k) {
      if (!(e[k].value > e[k - 1].value)) continue;
      const emb_depth_entry held = e[k];
      e[k] = e[k - 1];
      e[k - 1] = held;
      emb__set_particle_depth_index(stage, e[k].id, k);
      emb__set_particle_depth_index(stage, e[k - 1].id, k - 1);
      swapped = true;
    }
    if (!swapped) return;  // in order: further passes change nothing
  }
}

void emb__insertion_sort_depth(emb_work_queue *, void *data) {
  emb_depth_sort_job *job = static_cast<emb_depth_sort_job *>(data);
  emb_vector<emb_depth_entry> *list = job->list;
  emb_bucket_array<emb_particle_bank_streams> *banks = job->banks;
  if (!EMB_INVARIANT(list && banks)) return;
  emb_depth_entry *e = list->data;
  const uint32_t n = list->size;
  for (uint32_t i = 1; i < n; ++i) {
    const emb_depth_entry entry = e[i];
    if (!(entry.value > e[i - 1].value)) continue;  // already in place: the usual case
    uint32_t j = i;
    // Shift the smaller entries up, four at a time while they last.
    while (j >= 4 && e[j - 4].value < entry.value) {
      e[j] = e[j - 1];
      e[j - 1] = e[j - 2];
      e[j - 2] = e[j - 3];
      e[j - 3] = e[j - 4];
      set_index(banks, e[j].id, j);
      set_index(banks, e[j - 1].id, j - 1);
      set_index(banks, e[j - 2].id, j - 2);
      set_index(banks, e[j - 3].id, j - 3);
      j -= 4;
    }
    while (j > 0 && e[j - 1].value < entry.value) {
      e[j] = e[j - 1];
      set_index(banks, e[j].id, j);
      --j;
    }
    e[j] = entry;
    set_index(banks, entry.id, j);
  }
}

void emb__sort_effect_depth_lists(emb_stage *stage, uint32_t slot) {
  if (!stage || slot >= stage->effects.size) return;
  emb_effect_instance &effect = stage->effects[slot];
  if (!(effect.descriptor_flags & embEffectFlag_draw_order_by_depth)) return;
  if (effect.descriptor_flags & embEffectFlag_guaranteed_draw_order) {
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      emb_vector<emb_depth_entry> *list = &current_list(effect, layer);
      if (list->size < 2) continue;
      emb_vector<emb_depth_sort_job> &jobs = stage->depth_sort_jobs;
      if (jobs.size == jobs.capacity) {
        // Posted jobs point into the array: they finish before it moves.
        emb__complete_work_queue(&stage->queue);
        const uint64_t grown = uint64_t(jobs.capacity) + jobs.capacity / 2;
        if (!jobs.reserve(grown < 16 ? 16u : (grown > UINT32_MAX ? UINT32_MAX : uint32_t(grown)))) {
          emb_depth_sort_job job = {&stage->particle_banks.streams, list};
          emb__insertion_sort_depth(nullptr, &job);  // no room to post it: sort here
          continue;
        }
      }
      emb_depth_sort_job *job = jobs.emplace_zeroed();
      if (!job) {
        emb_depth_sort_job here = {&stage->particle_banks.streams, list};
        emb__insertion_sort_depth(nullptr, &here);
        continue;
      }
      job->banks = &stage->particle_banks.streams;
      job->list = list;
      emb__add_work_to_queue(&stage->queue, job, emb__insertion_sort_depth);
    }
    return;
  }
  if (effect.sort_passes == 0) return;
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer)
    emb__depth_sort_passes(stage, &current_list(effect, layer), effect.sort_passes);
}

void emb__sort_effects(emb_stage *stage) {
  if (!stage) return;
  emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list & 1];
  const bool by_distance = (emb__stage_flags(stage) & embStageFlag_effect_distance_order) != 0;
  // Comes after: a higher key, or (equal keys, by distance) a nearer effect.
  auto after = [by_distance](const emb_effect_entry &a, const emb_effect_entry &b) {
    if (a.order_key != b.order_key) return a.order_key > b.order_key;
    return by_distance && a.distance < b.distance;
  };
  emb_effect_entry *e = list.data;
  for (uint32_t i = 1; i < list.size; ++i) {
    const emb_effect_entry entry = e[i];
    uint32_t j = i;
    while (j > 0 && after(e[j - 1], entry)) {
      e[j] = e[j - 1];
      --j;
    }
    e[j] = entry;
  }
}

int emb__sort_gpu_group_compare(const void *a, const void *b) {
  const emb_gpu_sort_entry *x = static_cast<const emb_gpu_sort_entry *>(a);
  const emb_gpu_sort_entry *y = static_cast<const emb_gpu_sort_entry *>(b);
  if (x->key != y->key) return x->key < y->key ? -1 : 1;
  if (x->record != y->record) return x->record < y->record ? -1 : 1;
  return 0;
}
