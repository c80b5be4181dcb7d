// Particle banks and capture banks: taking, laying out, growing and pooling
// them, and the retire rings of GPU emitters.
#include "stage/stage_internal.h"

#include <cstring>

namespace {

// Streams in the order they are laid out in a bank's allocation.
constexpr uint8_t kParticleStreamOrder[emb_particle_stream_count] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                                     12, 14, 30, 23, 24, 25, 26, 11, 15, 16, 17,
                                                                     13, 31, 32, 18, 19, 20, 21, 22, 27, 28, 29};

constexpr uint32_t kBankBlock = 4;
constexpr uint32_t kBankAlignment = 16;

template <typename Streams>
void clear_streams(Streams *streams) {
  memset(static_cast<void *>(streams), 0, sizeof *streams);
}

template <typename Streams>
void discard_bank(emb_bank_storage<Streams> *storage, uint32_t bank) {
  if (bank >= storage->banks.size) return;
  emb__free_soa_buffer(&storage->banks[bank]);
  if (Streams *streams = storage->streams.at(bank)) clear_streams(streams);
  storage->free_banks.push_back(bank);  // a lost index leaves only an empty descriptor behind
}

// Pops the last bank pooled under the key, or EMB_NO_INDEX.
template <typename Streams>
uint32_t take_pooled_bank(emb_bank_storage<Streams> *storage, uint64_t key) {
  emb_bank_pool *pool = storage->pools.Find(key);
  while (pool && pool->size) {
    const uint32_t bank = pool->back().bank;
    pool->pop_back();
    if (bank < storage->banks.size && storage->banks[bank].data) return bank;
  }
  return EMB_NO_INDEX;
}

// Releases the bank pooled earliest under any key, so that its index can be
// used again; false when no bank is pooled.
template <typename Streams>
bool evict_oldest_pooled_bank(emb_bank_storage<Streams> *storage) {
  emb_bank_pool *oldest = nullptr;
  for (emb_bank_pool &pool : storage->pools.values)
    if (pool.size && (!oldest || pool.data[0].time < oldest->data[0].time)) oldest = &pool;
  if (!oldest) return false;
  const uint32_t bank = oldest->data[0].bank;
  oldest->erase(0);
  if (bank >= storage->banks.size) return true;
  discard_bank(storage, bank);
  return true;
}

// A descriptor index for a new layout: a freed one, else a new descriptor
// with its stream record. EMB_NO_INDEX when memory ran out or the storage
// holds `limit` banks and none is pooled.
template <typename Streams>
uint32_t take_bank_index(emb_stage *stage, emb_bank_storage<Streams> *storage, uint32_t limit, uint32_t limit_tip,
                         uint32_t *capture_lock) {
  if (!storage->free_banks.size && storage->banks.size >= limit) evict_oldest_pooled_bank(storage);
  if (storage->free_banks.size) {
    const uint32_t bank = storage->free_banks.back();
    storage->free_banks.pop_back();
    return bank;
  }
  if (storage->banks.size >= limit) {
    if (!(stage->limit_tips & limit_tip)) {
      stage->limit_tips |= limit_tip;
      emb_PrintMessage(
          "Emberloom tip: the stage holds %u particle banks, the most a particle id can name, so an emitter "
          "got none and spawns nothing.",
          limit);
    }
    return EMB_NO_INDEX;
  }
  // Make sure the free list can take the index back before anything is added.
  if (!storage->free_banks.reserve(storage->banks.size + 1)) return EMB_NO_INDEX;
  emb_soa_buffer *bank = storage->banks.emplace_zeroed();
  if (!bank) return EMB_NO_INDEX;
  emb__reset_soa_buffer(bank);
  Streams blank;
  clear_streams(&blank);
  Streams *record;
  if (capture_lock) {
    // The capture stream records grow under their own spin lock.
    while (__atomic_exchange_n(capture_lock, 1u, __ATOMIC_ACQUIRE)) {}
    record = storage->streams.push_back(blank);
    __atomic_store_n(capture_lock, 0u, __ATOMIC_RELEASE);
  } else {
    record = storage->streams.push_back(blank);
  }
  if (!record) {
    storage->banks.pop_back();
    return EMB_NO_INDEX;
  }
  return storage->banks.size - 1;
}

template <typename Streams>
bool put_in_pool(emb_stage *stage, emb_bank_storage<Streams> *storage, uint64_t key, uint32_t bank) {
  if (bank >= storage->banks.size) return false;
  storage->banks[bank].count = 0;
  storage->banks[bank].start = 0;
  if (emb__put_bank_in_pool(&storage->pools, key, bank, stage->stage_time)) return true;
  discard_bank(storage, bank);
  return false;
}

// The capacity emb__grow_soa_buffer would give the bank.
uint64_t grown_capacity(const emb_soa_buffer *bank, uint32_t n, bool exact) {
  uint64_t c = bank->capacity < n ? uint64_t(n) : uint64_t(bank->capacity) + bank->capacity / 2;
  if (!exact) {
    const uint32_t block = bank->block ? bank->block : 1;
    c += block - c % block;
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layouts

bool emb__init_particle_soa(emb_soa_buffer *bank, emb_particle_bank_streams *streams, uint32_t reserve, uint32_t hint) {
  (void)hint;  // the layout does not depend on it
  emb__free_soa_buffer(bank);
  clear_streams(streams);
  for (uint8_t slot : kParticleStreamOrder) {
    const uint64_t width = emb__particle_stream_width(slot);
    if (!emb__add_soa_stream(bank, width, uint64_t(slot) * sizeof(void *))) {
      emb__reset_soa_buffer(bank);
      return false;
    }
  }
  bank->block = kBankBlock;
  if (!emb__finish_soa_buffer(bank, streams, reserve, kBankAlignment, 0)) {
    emb__reset_soa_buffer(bank);
    clear_streams(streams);
    return false;
  }
  return true;
}

bool emb__init_spawn_capture_soa(emb_soa_buffer *bank, emb_capture_bank_streams *streams, uint32_t reserve) {
  emb__free_soa_buffer(bank);
  clear_streams(streams);
  for (uint32_t slot = 0; slot < emb_capture_stream_count; ++slot) {
    if (!emb__add_soa_stream(bank, 4, uint64_t(slot) * sizeof(void *))) {
      emb__reset_soa_buffer(bank);
      return false;
    }
  }
  bank->block = kBankBlock;
  if (!emb__finish_soa_buffer(bank, streams, reserve, kBankAlignment, 0)) {
    emb__reset_soa_buffer(bank);
    clear_streams(streams);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Taking and pooling

uint32_t emb__get_free_particle_bank(emb_stage *stage, uint64_t key, uint32_t reserve, uint32_t hint) {
  emb_particle_bank_storage *storage = &stage->particle_banks;
  uint32_t bank = take_pooled_bank(storage, key);
  if (bank != EMB_NO_INDEX) {
    storage->banks[bank].count = 0;
    storage->banks[bank].start = 0;
    return bank;
  }
  bank = take_bank_index(stage, storage, emb_max_stage_banks, embLimitTip_bank_count, nullptr);
  if (bank == EMB_NO_INDEX) return EMB_NO_INDEX;
  if (reserve > emb_max_bank_particles - kBankBlock) reserve = emb_max_bank_particles - kBankBlock;
  if (!emb__init_particle_soa(&storage->banks[bank], &storage->streams[bank], reserve, hint)) {
    storage->free_banks.push_back(bank);
    return EMB_NO_INDEX;
  }
  return bank;
}

uint32_t emb__get_free_capture_bank(emb_stage *stage, uint64_t key) {
  emb_capture_bank_storage *storage = &stage->capture_banks;
  uint32_t bank = take_pooled_bank(storage, key);
  if (bank != EMB_NO_INDEX) {
    storage->banks[bank].count = 0;
    storage->banks[bank].start = 0;
    return bank;
  }
  bank = take_bank_index(stage, storage, UINT32_MAX, 0, &stage->capture_lock);
  if (bank == EMB_NO_INDEX) return EMB_NO_INDEX;
  if (!emb__init_spawn_capture_soa(&storage->banks[bank], &storage->streams[bank], emb_initial_capture_locations)) {
    storage->free_banks.push_back(bank);
    return EMB_NO_INDEX;
  }
  return bank;
}

bool emb__put_bank_in_pool(emb_storage_map<emb_bank_pool> *pools, uint64_t key, uint32_t bank, double time) {
  emb_bank_pool *pool = pools->Find(key);
  if (!pool) {
    const emb_bank_pool empty = {};
    pool = pools->Insert(key, empty);
    if (!pool) return false;
  }
  return pool->push_back(emb_bank_release{bank, time}) != nullptr;
}

void emb__pool_particle_bank(emb_stage *stage, uint64_t key, uint32_t bank) {
  if (bank != EMB_NO_INDEX) put_in_pool(stage, &stage->particle_banks, key, bank);
}

void emb__pool_capture_bank(emb_stage *stage, uint64_t key, uint32_t bank) {
  if (bank != EMB_NO_INDEX) put_in_pool(stage, &stage->capture_banks, key, bank);
}

void emb__discard_particle_bank(emb_stage *stage, uint32_t bank) { discard_bank(&stage->particle_banks, bank); }

void emb__discard_capture_bank(emb_stage *stage, uint32_t bank) { discard_bank(&stage->capture_banks, bank); }

// ---------------------------------------------------------------------------
// Growth

bool emb__grow_particle_bank(emb_stage *stage, emb_soa_buffer *bank, uint32_t n, bool keep_data, bool exact) {
  if (grown_capacity(bank, n, exact) > emb_max_bank_particles) {
    // Particle ids hold the slot in 20 bits: grow to the limit when that
    // still holds n, else refuse.
    if (n > emb_max_bank_particles || bank->capacity >= emb_max_bank_particles ||
        !emb__grow_soa_buffer(bank, emb_max_bank_particles, keep_data, true)) {
      // Banks of several effects may grow at once on workers: one of them
      // gives the tip.
      const uint32_t tips =
          std::atomic_ref<uint32_t>(stage->limit_tips).fetch_or(embLimitTip_bank_particles, std::memory_order_relaxed);
      if (!(tips & embLimitTip_bank_particles)) {
        emb_PrintMessage(
            "Emberloom tip: a particle bank of this stage is full at %u particles (a particle id holds its slot "
            "in 20 bits), so its emitter spawns fewer particles.",
            bank->capacity);
      }
      return false;
    }
    return true;
  }
  return emb__grow_soa_buffer(bank, n, keep_data, exact);
}

uint32_t emb__reserve_particle_slots(emb_stage *stage, emb_emitter_instance *emitter, uint32_t n,
                                     emb_vector<emb_depth_entry> *depth_list) {
  if (emitter->bank == EMB_NO_INDEX || emitter->bank >= stage->particle_banks.banks.size || n == 0) return 0;
  emb_soa_buffer *bank = &stage->particle_banks.banks[emitter->bank];
  const uint32_t live = bank->count;
  const uint64_t needed = uint64_t(live) + n;
  if (needed > bank->capacity) {
    const bool moves = live > 0 && bank->start != 0;
    const uint32_t wanted = needed > UINT32_MAX ? UINT32_MAX : uint32_t(needed);
    // A bank that outgrows its ring takes half as much again as it holds, so
    // that a bank growing by a few particles a tick is not copied and
    // cleared every tick; never beyond what a particle id can address unless
    // the need itself is beyond it.
    const uint64_t amortised = uint64_t(bank->capacity) + bank->capacity / 2;
    uint32_t ask = wanted;
    if (amortised > ask) ask = uint32_t(amortised < emb_max_bank_particles ? amortised : emb_max_bank_particles);
    if (ask < wanted) ask = wanted;
    bool grown = emb__grow_particle_bank(stage, bank, ask, true, false);
    // Without room for the padded size, the exact size may still fit.
    if (!grown) grown = wanted <= emb_max_bank_particles && emb__grow_soa_buffer(bank, wanted, true, true);
    if (grown && moves && depth_list) {
      // The ring was unwrapped: particle i now lives in slot i.
      const uint32_t *depth_index = static_cast<const uint32_t *>(
          emb__particle_bank_streams(stage, emitter->bank)->stream[embParticleStream_depth_index]);
      for (uint32_t i = 0; i < live; ++i) {
        const uint32_t at = depth_index[i];
        if (at < depth_list->size) depth_list->data[at].id = emb__particle_id(emitter->bank, i);
      }
    }
    if (bank->capacity < needed) n = bank->capacity > live ? bank->capacity - live : 0;
  }
  // A spawn-location source keeps a capture bank slot-aligned with its bank.
  if ((emitter->property_flags & embPropertyFlag_spawn_location_source) && emitter->capture_bank != EMB_NO_INDEX &&
      emitter->capture_bank < stage->capture_banks.banks.size) {
    emb_soa_buffer *capture = &stage->capture_banks.banks[emitter->capture_bank];
    if (capture->capacity < bank->capacity && !emb__grow_soa_buffer(capture, bank->capacity, true, true)) {
      const uint32_t room = capture->capacity > live ? capture->capacity - live : 0;
      if (n > room) n = room;
    }
  }
  return n;
}

// ---------------------------------------------------------------------------
// Retire rings

bool emb__grow_retire_ring(emb_retire_ring *ring) {
  const uint32_t capacity = ring->batches.capacity;
  const uint64_t doubled = uint64_t(capacity) * 2;
  const uint32_t grown = doubled < 66 ? 64 : (doubled > UINT32_MAX ? UINT32_MAX : uint32_t(doubled));
  if (grown <= capacity) return false;
  emb_vector<emb_retire_batch> batches = {};
  if (!batches.reserve(grown)) return false;
  for (uint32_t i = 0; i < ring->count; ++i) batches.data[i] = ring->batches.data[(ring->start + i) % capacity];
  ring->batches.free();
  ring->batches = batches;
  ring->start = 0;
  return true;
}

bool emb__put_retire_batch(emb_retire_ring *ring, double start, float longest, float shortest, uint32_t count) {
  if (ring->count >= ring->batches.capacity && !emb__grow_retire_ring(ring)) return false;
  const uint32_t capacity = ring->batches.capacity;
  emb_retire_batch &batch = ring->batches.data[(ring->start + ring->count) % capacity];
  const float spread = longest - shortest;
  batch.retire_time = start + double(longest);
  batch.count = count;
  batch.spread = spread > 0.0f ? spread : 0.0f;
  ring->count += 1;
  return true;
}
