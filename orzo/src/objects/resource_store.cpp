// Resource stores: typed slots behind generation-checked handles.
#include <cstring>
#include <new>

#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"

namespace {

// Keeps fixed-size items in a bucket array and names them by 64-bit values that pair a slot index
// with a generation. Slots come from the free stack first; otherwise the block, generation and
// alive arrays are extended together. A release clears the alive bit and stacks the index again
// until its generations run out. Lookups compare generations, so a value from an earlier use of a
// slot finds nothing. One mutex guards these arrays, and the sweep drops it around its callback.
constexpr uint32_t kItemsPerBlock = 32;

// The item of a value when its index and generation match a slot (and, when
// asked, the slot is alive). Lock held.
void *find_item(orzo_resource_store *store, uint64_t value, bool need_alive) {
  uint32_t index = orzo_HandleIndex(value);
  uint32_t generation = orzo_HandleGeneration(value);
  // The index test comes first because generations holds only slot_count entries. A value of 0
  // never matches, since generations start at 1.
  if (index >= store->slot_count || store->generations[index] != generation) return nullptr;
  // One bit per slot, 64 to a word: index 70 is bit 6 of word 1.
  if (need_alive && !((store->alive[index / 64] >> (index % 64)) & 1)) return nullptr;
  return orzo__bucket_array_at(&store->blocks, index);
}

}  // namespace

void orzo__init_resource_store(orzo_resource_store *store, orzo_tlsf_allocator *allocator, void *owner,
                               uint32_t item_size, uint32_t item_type) {
  std::memset((void *)store, 0, sizeof *store);
  // Constructed after the zeroing, which would otherwise wipe the live mutex.
  new (&store->lock) std::mutex;
  store->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_RESOURCE_STORE);
  orzo__init_bucket_array(&store->blocks, allocator, kItemsPerBlock, item_size, 16);
  store->allocator = allocator;
  store->item_size = item_size;
  store->item_type = item_type;
  store->owner = owner;
}

uint64_t orzo__acquire_store_slot(orzo_resource_store *store) {
  std::lock_guard<std::mutex> guard(store->lock);
  uint32_t index, generation;
  if (orzo_VectorCount(store->free_slots) > 0) {
    index = orzo__vector_pop(store->free_slots);
    // Slot 5 first goes out as 0x100000005 and, after a release, as 0x200000005, so the old value
    // stops matching. The item keeps its previous bytes; only a new slot is zeroed.
    generation = store->generations[index] + 1;
    store->generations[index] = generation;
  } else {
    index = store->slot_count;
    if (index == UINT32_MAX) return 0;
    // Room in every array first, so that nothing is half done on failure.
    uint32_t words = orzo_VectorCount(store->alive);
    // A further alive word is needed at index 0, 64, 128 and so on. Growing adds capacity only;
    // the counts move once the last step that can fail is over, so spare room from a failed call
    // serves the next one.
    if (words < index / 64 + 1) {
      uint64_t *alive = (uint64_t *)orzo__vector_grow(store->allocator, store->alive, sizeof(uint64_t));
      if (!alive) return 0;
      store->alive = alive;
    }
    uint32_t *generations = (uint32_t *)orzo__vector_grow(store->allocator, store->generations, sizeof(uint32_t));
    if (!generations) return 0;
    store->generations = generations;
    void *item = orzo__bucket_array_push(&store->blocks);
    if (!item) return 0;
    std::memset(item, 0, store->item_size);
    if (words < index / 64 + 1) store->alive[orzo_VectorHeader(store->alive)->count++] = 0;
    store->generations[orzo_VectorHeader(store->generations)->count++] = 1;
    store->slot_count++;
    generation = 1;
  }
  store->alive[index / 64] &= ~(uint64_t(1) << (index % 64));
  return (uint64_t(generation) << 32) | index;
}

void *orzo__get_store_item(orzo_resource_store *store, uint64_t value) {
  std::lock_guard<std::mutex> guard(store->lock);
  return find_item(store, value, true);
}

void *orzo__get_store_item_unchecked(orzo_resource_store *store, uint64_t value) {
  std::lock_guard<std::mutex> guard(store->lock);
  return find_item(store, value, false);
}

void orzo__mark_store_item_alive(orzo_resource_store *store, uint32_t index) {
  std::lock_guard<std::mutex> guard(store->lock);
  if (index < store->slot_count) store->alive[index / 64] |= uint64_t(1) << (index % 64);
}

void orzo__clear_store_item_alive(orzo_resource_store *store, uint32_t index) {
  std::lock_guard<std::mutex> guard(store->lock);
  if (index < store->slot_count) store->alive[index / 64] &= ~(uint64_t(1) << (index % 64));
}

void orzo__release_store_slot(orzo_resource_store *store, uint32_t index) {
  std::lock_guard<std::mutex> guard(store->lock);
  if (index >= store->slot_count) return;
  store->alive[index / 64] &= ~(uint64_t(1) << (index % 64));
  // A slot at its last generation is retired; if the free stack cannot grow
  // the slot is lost rather than handed out twice.
  if (store->generations[index] >= ORZO_MAX_GENERATION) return;
  orzo__vector_append(store->allocator, store->free_slots, index);
}

void orzo__free_resource_store(orzo_resource_store *store) {
  {
    // The inner scope unlocks before the destructor runs, as destroying a locked mutex is
    // undefined.
    std::lock_guard<std::mutex> guard(store->lock);
    orzo__free_bucket_array(&store->blocks);
    orzo__vector_free(store->allocator, store->generations);
    orzo__vector_free(store->allocator, store->free_slots);
    orzo__vector_free(store->allocator, store->alive);
  }
  store->lock.~mutex();
  std::memset((void *)store, 0, sizeof *store);
}

void orzo__sweep_resource_store(orzo_resource_store *store, bool items_are_pointers, orzo_store_release_fn release,
                                void *context) {
  for (uint32_t index = 0;; ++index) {
    void *item = nullptr;
    {
      // Locked afresh for each slot and dropped before the callback, which may release the slot
      // and so take this same non-recursive mutex. Slots added meanwhile are visited too, as
      // slot_count is read again each time.
      std::lock_guard<std::mutex> guard(store->lock);
      if (index >= store->slot_count) return;
      if ((store->alive[index / 64] >> (index % 64)) & 1) item = orzo__bucket_array_at(&store->blocks, index);
    }
    if (!item) continue;
    const void *record = items_are_pointers ? *(void *const *)item : item;
    if (orzo_IsStructType(record, store->item_type)) release(context, item);
  }
}

// Checks generation and alive bit, but not the item's struct type.
void *orzo_GetCheckedObject(const orzo_handle *handle) {
  if (!handle || !handle->store) return nullptr;
  return orzo__get_store_item(handle->store, handle->value);
}
