// Growth of the library's arrays (orzo_vector).
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"

// Resizes arrays whose header sits just before the first element, so callers hold a pointer to the
// elements and the allocator sees the header's address. Reserving and growing only choose a
// capacity; the reallocation and the header rewrite happen here. The block may move, so callers
// must replace their pointer with the result, but on null the old one still holds.
void *orzo__vector_set_capacity(orzo_tlsf_allocator *allocator, void *data, size_t element_size, uint32_t capacity) {
  uint32_t count = orzo_VectorCount(data);
  if (capacity < count) capacity = count;
  uint64_t bytes = sizeof(orzo_vector_header) + uint64_t(capacity) * element_size;
  if (bytes >= ORZO_TLSF_SIZE_LIMIT) return nullptr;
  void *block = orzo__reallocate_with_growth(allocator, orzo_VectorHeader(data), size_t(bytes));
  if (!block) return nullptr;
  orzo_vector_header *header = (orzo_vector_header *)block;
  header->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_VECTOR);
  header->allocation_id = orzo__take_allocation_id(allocator->owner);
  header->count = count;
  header->capacity = capacity;
  return header + 1;
}

void *orzo__vector_reserve(orzo_tlsf_allocator *allocator, void *data, size_t element_size, uint32_t n) {
  uint32_t capacity = n == 1 ? 8 : n;
  if (data && orzo_VectorCapacity(data) >= capacity) return data;
  return orzo__vector_set_capacity(allocator, data, element_size, capacity);
}

void *orzo__vector_grow(orzo_tlsf_allocator *allocator, void *data, size_t element_size) {
  uint32_t count = orzo_VectorCount(data);
  if (data && count < orzo_VectorCapacity(data)) return data;
  if (count == UINT32_MAX) return nullptr;
  uint64_t capacity = count ? uint64_t(count) + count / 2 : 8;
  // Half of 1 rounds down to 0, so a count of 1 would not grow; this makes it 2. A count of 8 goes
  // to 12.
  if (capacity <= count) capacity = uint64_t(count) + 1;
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  return orzo__vector_set_capacity(allocator, data, element_size, uint32_t(capacity));
}

void orzo__vector_free(orzo_tlsf_allocator *allocator, void *data) {
  if (data) orzo_tlsf_free(allocator, orzo_VectorHeader(data));
}
