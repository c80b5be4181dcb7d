// Container storage over the runtime allocator, emb_buffer and the key
// bodies shared by every emb_storage_map.
#include "containers/containers_internal.h"

#include <atomic>

namespace {

// Gives the containers their memory, with a hook that can refuse any request, and builds the
// untyped growable array and the sorted key vector on top of it. Growth goes through reserve,
// which changes data and capacity only once the new block is ready, so a refused request leaves
// the contents usable. The map functions keep keys sorted for binary search, while each key's
// index points into a separate value array.
std::atomic<emb__container_allocation_hook> g_hook{nullptr};
std::atomic<void *> g_hook_user{nullptr};

bool allowed(size_t bytes, size_t alignment) {
  emb__container_allocation_hook hook = g_hook.load(std::memory_order_acquire);
  return !hook || hook(g_hook_user.load(std::memory_order_acquire), bytes, alignment);
}

}  // namespace

void emb__set_container_allocation_hook(emb__container_allocation_hook hook, void *user) {
  // The user pointer is stored before the hook: a thread that sees the new hook in allowed() then
  // also sees its user.
  g_hook_user.store(user, std::memory_order_release);
  g_hook.store(hook, std::memory_order_release);
}

void *emb__container_allocate(size_t bytes, size_t alignment) {
  if (bytes == 0 || !allowed(bytes, alignment)) return nullptr;
  return alignment == 0 ? emb__allocate_memory(bytes) : emb__allocate_memory_aligned(bytes, alignment);
}

// A null result leaves the old block valid and still owned by the caller, also when the hook
// refuses or bytes is 0.
void *emb__container_reallocate(void *pointer, size_t used_bytes, size_t bytes) {
  if (bytes == 0 || !allowed(bytes, 0)) return nullptr;
  if (!pointer) return emb__allocate_memory(bytes);
  if (void *moved = emb_Reallocate(emb__current_allocator(), pointer, bytes)) return moved;
  // The pools had no room: the front end adds a pool when it can. The old
  // block is still valid after a failed reallocation.
  void *fresh = emb__allocate_memory(bytes);
  if (!fresh) return nullptr;
  std::memcpy(fresh, pointer, used_bytes < bytes ? used_bytes : bytes);
  emb_Free(emb__current_allocator(), pointer);
  return fresh;
}

void emb__container_free(void *pointer) {
  if (pointer) emb_Free(emb__current_allocator(), pointer);
}

// ---------------------------------------------------------------------------
// emb_buffer

bool emb_buffer::reserve(uint32_t n) {
  if (capacity >= n) return true;
  if (element_size == 0) return false;
  // Widened before multiplying: 100,000,000 elements of 48 bytes need 4.8 billion bytes, more than
  // 32 bits hold.
  size_t bytes = size_t(element_size) * n;
  size_t used = size_t(element_size) * size;
  void *block;
  if (alignment == 0) {
    block = emb__container_reallocate(data, used, bytes);
    if (!block) return false;
  } else {
    // Aligned storage is moved by hand, since emb__container_reallocate takes no alignment.
    block = emb__container_allocate(bytes, emb__container_alignment(alignment, 16));
    if (!block) return false;
    if (used) std::memcpy(block, data, used);
    emb__container_free(data);
  }
  data = block;
  capacity = n;
  return true;
}

// Elements gained this way are not initialised. A smaller n only lowers size and keeps the
// capacity.
bool emb_buffer::grow_to(uint32_t n) {
  if (capacity < n) {
    uint64_t grown = emb__grow_capacity(capacity, n);
    if (grown == 0 || !reserve(uint32_t(grown))) return false;
  }
  size = n;
  return true;
}

void *emb_buffer::push_back(const void *element) {
  // The element may lie inside this buffer, and growing can move the block. Its index is noted
  // first, so the copy below reads it from the new place.
  uint32_t alias = 0;
  bool aliased = element && emb__points_into(element, data, size, element_size, &alias);
  if (size == capacity) {
    uint64_t grown = emb__grow_capacity(capacity, uint64_t(size) + 1);
    if (grown == 0 || !reserve(uint32_t(grown))) return nullptr;
  }
  void *slot = at(size);
  if (!element)
    std::memset(slot, 0, element_size);
  else
    std::memcpy(slot, aliased ? at(alias) : element, element_size);
  ++size;
  return slot;
}

void *emb_buffer::emplace_zeroed() { return push_back(nullptr); }

void emb_buffer::free() {
  emb__container_free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}

// ---------------------------------------------------------------------------
// Key vector of emb_storage_map

uint32_t emb__map_lower_bound(const emb_vector<emb_map_key> *keys, uint64_t key) {
  // Finds the first position whose key is not below the one sought. For 25 in 10, 20, 30, 40: 30
  // cuts the range to two, 20 moves first to 2, and 2 is returned.
  uint32_t first = 0, count = keys->size;
  while (count > 0) {
    uint32_t half = count / 2;
    if (keys->data[first + half].key < key) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

uint32_t emb__map_get_index(const emb_vector<emb_map_key> *keys, uint64_t key) {
  uint32_t position = emb__map_lower_bound(keys, key);
  if (position < keys->size && keys->data[position].key == key) return keys->data[position].index;
  return UINT32_MAX;
}

// Does not look for an existing entry: the key must be absent, or the vector would hold it twice.
bool emb__map_insert_key(emb_vector<emb_map_key> *keys, uint64_t key, uint32_t index) {
  emb_map_key entry = {key, index};
  return keys->insert(emb__map_lower_bound(keys, key), entry) != nullptr;
}

uint32_t emb__map_remove_key(emb_vector<emb_map_key> *keys, uint64_t key) {
  uint32_t position = emb__map_lower_bound(keys, key);
  if (position >= keys->size || keys->data[position].key != key) return UINT32_MAX;
  uint32_t removed = keys->data[position].index;
  keys->erase(position);
  // Closes the gap left in the value array: with index 2 removed, indexes 0, 3, 4 become 0, 2, 3.
  // The caller must take out the value at the returned index to match.
  for (emb_map_key &entry : *keys)
    if (entry.index > removed) --entry.index;
  return removed;
}

bool emb__map_rekey(emb_vector<emb_map_key> *keys, uint64_t old_key, uint64_t new_key) {
  uint32_t from = emb__map_lower_bound(keys, old_key);
  if (from >= keys->size || keys->data[from].key != old_key) return false;
  // Tested before the erase, so a refusal changes nothing. Equal old and new keys are refused too.
  if (emb__map_get_index(keys, new_key) != UINT32_MAX) return false;
  uint32_t index = keys->data[from].index;
  keys->erase(from);
  // The entry just removed leaves room, so this insert cannot allocate.
  return emb__map_insert_key(keys, new_key, index);
}
