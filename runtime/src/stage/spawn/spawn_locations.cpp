// User spawn-location stores: creation with an effect slot, emptying when the
// slot takes a new effect, and release of their arrays.
#include "stage/stage_internal.h"

#include "stage/spawn/spawn_locations_internal.h"

#include <cstring>

emb_spawn_location_store *emb__create_spawn_location_store(emb_stage *stage, uint32_t slot) {
  // The list grows by half (at least 8): registering stores one effect at a
  // time stays amortised constant time.
  if (stage->stores.size == stage->stores.capacity) {
    const uint64_t grown = emb__grow_capacity(stage->stores.capacity, uint64_t(stage->stores.size) + 1);
    if (grown == 0 || !stage->stores.reserve(uint32_t(grown))) return nullptr;
  }
  void *memory = emb__allocate_memory(sizeof(emb_spawn_location_store));
  if (!memory) return nullptr;
  memset(memory, 0, sizeof(emb_spawn_location_store));
  auto *store = static_cast<emb_spawn_location_store *>(memory);
  store->effect = slot;
  stage->stores.push_back(store);  // room reserved above
  return store;
}

void emb__clear_user_spawn_locations(emb_spawn_location_store *store) {
  if (!store) return;
  // The host may be adding or moving locations on another thread while a
  // tick retires the effect.
  std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
  store->free_list.clear();
  store->added.clear();
  if (!store->free_list.reserve(store->host.size)) {
    // Without room to list the slots, drop them: the next location is
    // appended at index 0 again.
    store->host.free();
    store->host_tweaks.free();
    return;
  }
  // Every slot's generation moves on (handles to it go stale) and the free
  // list is built from the last slot down, so that slot 0 is taken first.
  for (uint32_t i = store->host.size; i-- > 0;) {
    store->host[i].generation += 1;
    store->host[i].flags = 0;
    store->free_list.push_back(i);
  }
}

void emb__free_spawn_location_store_arrays(emb_spawn_location_store *store) {
  if (!store) return;
  store->runtime.free();
  store->runtime_tweaks.free();
  store->active.free();
  store->host.free();
  store->host_tweaks.free();
  store->added.free();
  store->free_list.free();
}
