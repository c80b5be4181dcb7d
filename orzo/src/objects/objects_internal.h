// Orzo object internals: the struct-type names, resource-store operations and
// the growth of orzo_vector arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orzo/memory.h"
#include "orzo/objects.h"

// ---------------------------------------------------------------------------
// Struct types

// The name of a struct type given with its mark bits (0-15) already cleared;
// "UNKNOWN" for every value without a name.
const char *orzo__struct_type_name(uint32_t type);

// ---------------------------------------------------------------------------
// Resource stores
//
// Creation of an object in a store: acquire a slot; fill the item through
// orzo__get_store_item_unchecked (struct-type word, handle value, store);
// create the backend object; on success orzo__mark_store_item_alive and hand
// out {value, store}; on failure give the backend resources back,
// orzo__release_store_slot, zero the item's header word and hand out the
// empty handle. Releasing an object ends with orzo__release_store_slot.

// Sets up a store over the owner's allocator for items of item_size bytes of
// struct type item_type (mark bits clear). The lock is constructed in place.
void orzo__init_resource_store(orzo_resource_store *store, orzo_tlsf_allocator *allocator, void *owner,
                               uint32_t item_size, uint32_t item_type);
// A slot for a new object: a released slot with its next generation, else a
// new slot (generation 1, item zeroed). Its alive bit is clear. Returns the
// handle value (generation << 32 | index), or 0 when the store could not grow.
uint64_t orzo__acquire_store_slot(orzo_resource_store *store);
// The item of a handle value when the generation matches, the slot is alive
// and the index is below the slot count; null otherwise.
void *orzo__get_store_item(orzo_resource_store *store, uint64_t value);
// As orzo__get_store_item without the alive test (objects being built or torn
// down).
void *orzo__get_store_item_unchecked(orzo_resource_store *store, uint64_t value);
// Sets a slot's alive bit.
void orzo__mark_store_item_alive(orzo_resource_store *store, uint32_t index);
// Clears a slot's alive bit only: its handles resolve to nothing while the
// object waits for a deferred release, and the slot is not taken again
// before orzo__release_store_slot.
void orzo__clear_store_item_alive(orzo_resource_store *store, uint32_t index);
// Clears a slot's alive bit and puts it on the free stack. A slot whose
// generation has reached ORZO_MAX_GENERATION is retired instead of reused, so
// that no old handle can ever match it again.
void orzo__release_store_slot(orzo_resource_store *store, uint32_t index);
// Zeroes and frees every block, frees the three vectors, destroys the lock and
// zeroes the record.
void orzo__free_resource_store(orzo_resource_store *store);

// Teardown of a store's contents: for every slot (index order) whose alive bit
// is set and whose record carries the store's item type, release(context,
// item) is called outside the store lock (it may release the slot). With
// items_are_pointers the item is a pointer to the record (the image-view
// stores) and the record behind it is tested.
typedef void (*orzo_store_release_fn)(void *context, void *item);
void orzo__sweep_resource_store(orzo_resource_store *store, bool items_are_pointers, orzo_store_release_fn release,
                                void *context);

// ---------------------------------------------------------------------------
// orzo_vector growth. All of them reallocate through the given allocator
// (growing it by one pool and trying once more when it is full) and rewrite
// the header: type word, a fresh allocation id from the allocator's owner,
// capacity. On failure they return null and the vector stays as it was.

// Reallocates to exactly capacity elements (never below the count).
void *orzo__vector_set_capacity(orzo_tlsf_allocator *allocator, void *data, size_t element_size, uint32_t capacity);
// Room for n elements in all: capacity n (8 when n is 1) unless the vector
// already has that much. Returns the data (unchanged when nothing was needed).
void *orzo__vector_reserve(orzo_tlsf_allocator *allocator, void *data, size_t element_size, uint32_t n);
// Room for one more element: when the count equals the capacity the capacity
// becomes count + count / 2 (8 for an empty vector).
void *orzo__vector_grow(orzo_tlsf_allocator *allocator, void *data, size_t element_size);
// Frees a vector's block (null is fine).
void orzo__vector_free(orzo_tlsf_allocator *allocator, void *data);

// Appends one element and returns its address (not initialised), or null when
// the vector could not grow.
template <typename T>
T *orzo__vector_push(orzo_tlsf_allocator *allocator, T *&data) {
  void *grown = orzo__vector_grow(allocator, data, sizeof(T));
  if (!grown) return nullptr;
  data = (T *)grown;
  return data + orzo_VectorHeader(data)->count++;
}

// Appends value; false when the vector could not grow.
template <typename T>
bool orzo__vector_append(orzo_tlsf_allocator *allocator, T *&data, const T &value) {
  T copy = value;  // value may live in the vector itself
  T *slot = orzo__vector_push(allocator, data);
  if (!slot) return false;
  *slot = copy;
  return true;
}

// Removes and returns the last element (the vector must not be empty).
template <typename T>
T orzo__vector_pop(T *data) {
  return data[--orzo_VectorHeader(data)->count];
}
