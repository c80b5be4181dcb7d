// Bucket arrays: fixed-size elements in buckets that never move, from an
// allocator or from a linear arena.
#include <cstring>

#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"

namespace {

// The element at the current count, in a bucket known to exist; count + 1.
void *place_element(orzo_bucket_array *array) {
  // The index equals the count, one past the last live element, so the address must be taken
  // before the count goes up.
  void *element = orzo__bucket_array_at(array, array->count);
  array->count++;
  return element;
}

// True when the element at the current count needs a bucket that is not there.
bool needs_bucket(const orzo_bucket_array *array) {
  // With 4 elements per bucket and one bucket, count 3 gives 3 / 4 = 0, which is below 1, so the
  // bucket has room; count 4 gives 1 and asks for a second one.
  return array->count / array->per_bucket >= orzo_VectorCount(array->buckets);
}

// Grows an arena-backed bucket table: 16 entries first, then half as many
// again; the old table stays behind in the arena.
bool grow_arena_table(orzo_bucket_array *array, orzo_linear_arena *arena) {
  // A table that reaches its capacity grows from 16 entries to 24, 36, 54 and so on.
  uint32_t count = orzo_VectorCount(array->buckets);
  if (array->buckets && count < orzo_VectorCapacity(array->buckets)) return true;
  uint64_t capacity = count ? uint64_t(count) + count / 2 : 16;
  if (capacity > UINT32_MAX) return false;
  void *block = orzo__linear_allocate(arena, sizeof(orzo_vector_header) + capacity * sizeof(void *));
  if (!block) return false;
  // The header is written by hand in front of the entries, so the vector helpers can read count
  // and capacity from an arena-backed table as well.
  orzo_vector_header *header = (orzo_vector_header *)block;
  header->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_VECTOR);
  header->allocation_id = orzo__take_allocation_id(arena->owner);
  header->count = count;
  header->capacity = uint32_t(capacity);
  void **table = (void **)(header + 1);
  // The first table has nothing to copy, and its source pointer is still null, which memcpy does
  // not accept even for zero bytes.
  if (count) std::memcpy(table, array->buckets, count * sizeof(void *));
  array->buckets = table;
  return true;
}

}  // namespace

// Nothing is allocated here. source is untyped: it must be a TLSF allocator for
// orzo__bucket_array_push and orzo__free_bucket_array, or a linear arena for
// orzo__arena_bucket_array_push, since each casts it without a check.
void orzo__init_bucket_array(orzo_bucket_array *array, void *source, uint32_t per_bucket, uint32_t element_size,
                             uint32_t alignment) {
  array->buckets = nullptr;
  array->source = source;
  // A zero would make needs_bucket divide by zero.
  array->per_bucket = per_bucket ? per_bucket : 1;
  array->element_size = element_size;
  array->alignment = alignment ? alignment : 8;
  array->count = 0;
}

void *orzo__bucket_array_push(orzo_bucket_array *array) {
  if (!array || !array->source) return nullptr;
  if (needs_bucket(array)) {
    orzo_tlsf_allocator *allocator = (orzo_tlsf_allocator *)array->source;
    void **table = (void **)orzo__vector_grow(allocator, array->buckets, sizeof(void *));
    if (!table) return nullptr;
    // The grown table is stored before the bucket is requested. If that request fails, the array
    // still points at the current table and its bucket count is unchanged, so a later push can try
    // again.
    array->buckets = table;
    size_t bytes = size_t(array->per_bucket) * array->element_size;
    void *bucket = orzo__allocate_aligned_with_growth(allocator, bytes, array->alignment);
    if (!bucket) return nullptr;
    std::memset(bucket, 0, bytes);
    array->buckets[orzo_VectorHeader(array->buckets)->count++] = bucket;
  }
  return place_element(array);
}

void *orzo__arena_bucket_array_push(orzo_bucket_array *array) {
  if (!array || !array->source) return nullptr;
  if (needs_bucket(array)) {
    orzo_linear_arena *arena = (orzo_linear_arena *)array->source;
    if (!grow_arena_table(array, arena)) return nullptr;
    uint64_t bytes = uint64_t(array->per_bucket) * array->element_size;
    // Arena addresses are already 16-byte aligned, so 64-byte alignment costs at most 48 bytes
    // more.
    uint64_t extra = array->alignment > 16 ? array->alignment - 16 : 0;
    void *raw = orzo__linear_allocate(arena, bytes + extra);
    if (!raw) return nullptr;
    // The mask needs a power-of-two alignment. For 64, a raw address of 0x1010 becomes 0x1040,
    // which uses up exactly the 48 extra bytes.
    uintptr_t aligned = (uintptr_t(raw) + array->alignment - 1) & ~uintptr_t(array->alignment - 1);
    std::memset((void *)aligned, 0, size_t(bytes));
    array->buckets[orzo_VectorHeader(array->buckets)->count++] = (void *)aligned;
  }
  return place_element(array);
}

// For allocator-backed arrays. Buckets go before the table that holds their addresses; source and
// the element layout stay, so the array can be pushed to again.
void orzo__free_bucket_array(orzo_bucket_array *array) {
  if (!array || !array->source) return;
  orzo_tlsf_allocator *allocator = (orzo_tlsf_allocator *)array->source;
  uint32_t buckets = orzo_VectorCount(array->buckets);
  size_t bytes = size_t(array->per_bucket) * array->element_size;
  for (uint32_t i = 0; i < buckets; ++i) {
    std::memset(array->buckets[i], 0, bytes);
    orzo_tlsf_free(allocator, array->buckets[i]);
  }
  orzo__vector_free(allocator, array->buckets);
  array->buckets = nullptr;
  array->count = 0;
}
