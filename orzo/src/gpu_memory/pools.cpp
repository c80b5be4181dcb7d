// GPU memory pools: the device's pool settings and allocator map, buffer
// allocators over remote TLSF allocators, and their pools.
#include <cstring>

#include "buffers/buffers_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;

// Rounds up through the highest set bit of n - 1, so exact powers stay as they are: 5 gives 8 and
// 8 gives 8. Zero and one give 1, which also keeps a zero argument away from __builtin_clzll,
// where the result is undefined. Above 2^63 the next power does not fit in 64 bits and 0 is
// returned; orzo__create_memory_pool refuses a pool of size 0.
uint64_t next_power_of_two(uint64_t n) {
  if (n <= 1) return 1;
  if (n > (1ull << 63)) return 0;
  return uint64_t(1) << (64 - __builtin_clzll(n - 1));
}

// Divides and multiplies instead of masking, so the alignment need not be a power of two: 1000 at
// 256 becomes 1255 / 256 = 4, then 1024. An alignment of 0 leaves n unchanged.
uint64_t round_up(uint64_t n, uint64_t alignment) {
  return alignment ? (n + alignment - 1) / alignment * alignment : n;
}

// Picks the allocator that host-side records come from: the context's own when its owner record is
// found, else the device's. Creation and destruction both derive it from the same device and
// context, so a record returns to the allocator it was taken from.
orzo_tlsf_allocator *owner_allocator(orzo_device *device, void *context) {
  orzo_memory_owner *owner = context ? orzo__memory_owner(context) : nullptr;
  return owner ? owner->allocator : orzo__device_allocator(device);
}

// Makes the registry on first use. Zeroing it leaves all its vectors null, and the code below
// counts a null vector as empty. Null means there was no device or no memory for the registry.
orzo_gpu_memory_registry *registry(orzo_device *device) {
  if (!device) return nullptr;
  if (!device->gpu_memory) {
    auto *r = (orzo_gpu_memory_registry *)orzo__allocate_with_growth(orzo__device_allocator(device),
                                                                     sizeof(orzo_gpu_memory_registry));
    if (!r) return nullptr;
    std::memset((void *)r, 0, sizeof *r);
    device->gpu_memory = r;
  }
  return device->gpu_memory;
}

// Insertion point of key in a sorted key vector.
uint32_t lower_bound(const orzo_keyed_index *keys, uint64_t key) {
  uint32_t lo = 0, hi = orzo_VectorCount(keys);
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (keys[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Inserts {key, index} at its sorted place; false when the vector could not grow.
bool insert_key(orzo_tlsf_allocator *allocator, orzo_keyed_index *&keys, uint64_t key, uint32_t index) {
  // The place is searched before the push, because the pushed slot at the end is not yet part of
  // the sorted order.
  uint32_t at = lower_bound(keys, key);
  if (!orzo__vector_push(allocator, keys)) return false;
  uint32_t count = orzo_VectorCount(keys);
  // count already includes the new slot, so count - 1 - at entries move up by one. Putting 25 into
  // 10, 20, 30 gives at = 2 and count = 4, so just the entry 30 moves.
  std::memmove(keys + at + 1, keys + at, size_t(count - 1 - at) * sizeof *keys);
  keys[at] = {key, index, 0};
  return true;
}

// ---------------------------------------------------------------------------
// Remote callbacks: each proxy's extension is an orzo_buffer.

orzo_buffer *record_of(orzo_tlsf_block *block) {
  return (orzo_buffer *)orzo_tlsf_extension_of(orzo_tlsf_user_of(block));
}

// Joins two adjacent ranges of one pool when their proxies merge. The survivor's offset is left as
// it is, so the survivor has to be the lower range: 64 KiB at offset 0 and 64 KiB at offset 64 KiB
// become 128 KiB at offset 0.
void merge_ranges(void *, orzo_tlsf_block *survivor, orzo_tlsf_block *absorbed) {
  orzo_buffer *keep = record_of(survivor);
  orzo_buffer *gone = record_of(absorbed);
  keep->size += gone->size;
  gone->size = 0;
  gone->offset = 0;
}

// Cuts a range so that the head keeps the first r bytes and the tail gets the rest of the same
// pool. Cutting 64 KiB from a 4 MiB range at offset 0 leaves a tail of 4032 KiB at offset 64 KiB.
void split_range(void *user_data, orzo_tlsf_block *block, orzo_tlsf_block *tail, uint64_t r) {
  orzo_buffer *head = record_of(block);
  orzo_buffer *rest = record_of(tail);
  // The tail's size has to be taken before the next line overwrites the head's size with r.
  rest->size = head->size - r;
  head->size = r;
  rest->offset = head->offset + r;
  rest->pool = head->pool;
  rest->usage = 0;
  rest->spare = 0;
  if (head->pool) head->pool->owner = (orzo_buffer_allocator *)user_data;
}

// Runs inside orzo_tlsf_add_pool and describes the new region's first proxy as one range over the
// entire GPU pool. It finds that pool as the last entry of the pools array, so the caller must
// append the pool before adding the region.
void add_pool_range(void *user_data, void *extension) {
  auto *allocator = (orzo_buffer_allocator *)user_data;
  orzo_buffer *first = (orzo_buffer *)extension;
  uint32_t count = orzo_VectorCount(allocator->pools);
  orzo_device_memory_pool *pool = count ? allocator->pools[count - 1] : nullptr;
  first->size = pool ? pool->size : 0;
  first->offset = 0;
  first->pool = pool;
  first->usage = 0;
  first->spare = 0;
}

// Carries the contents along when a range is moved to another proxy. The copy goes through the CPU
// mappings, so memory that is not host-visible, or has no mapping on either side, is left
// uncopied.
void move_range(void *user_data, orzo_tlsf_block *old_block, orzo_tlsf_block *new_block) {
  auto *allocator = (orzo_buffer_allocator *)user_data;
  if (!orzo__is_host_visible(allocator)) return;
  orzo_buffer *from = record_of(old_block);
  orzo_buffer *to = record_of(new_block);
  if (!from->pool || !to->pool || !from->pool->mapped || !to->pool->mapped) return;
  // Only the smaller of the two sizes is copied, so that neither range is overrun when it shrinks
  // or grows. Both ranges may lie in the same pool, hence memmove.
  uint64_t bytes = from->size < to->size ? from->size : to->size;
  std::memmove((char *)to->pool->mapped + to->offset, (const char *)from->pool->mapped + from->offset, size_t(bytes));
}

// Releases the GPU memory first, since the backend operation is handed the pool record and needs
// it intact. The backend record and then the pool record follow. The caller has to drop its own
// references to the pool.
void destroy_pool_record(orzo_buffer_allocator *allocator, orzo_device_memory_pool *pool) {
  auto free_pool = orzo__device_op<orzo_vk_free_memory_pool_fn>(allocator->device, ORZO_SLOT_FREE_MEMORY_POOL);
  if (free_pool) free_pool(pool);
  orzo_tlsf_allocator *source = owner_allocator(allocator->device, allocator->context);
  if (pool->backend) orzo_tlsf_free(source, pool->backend);
  pool->struct_type = 0;
  orzo_tlsf_free(source, pool);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

uint64_t orzo_PoolSettingsKeyHash(const orzo_pool_settings_key *key) {
  return key ? orzo_Hash(key, sizeof *key, ORZO_HASH_SEED) : 0;
}

// Hashes the raw bytes of the key, so two keys match only when all fields agree, the zero and
// reserved words included. The struct has no padding that could add stray bytes.
uint64_t orzo__pool_key_hash(const orzo_pool_key *key) { return orzo_Hash(key, sizeof *key, ORZO_HASH_SEED); }

// Image usage decides before the size does, so a tiny image still gets the image class. A size
// equal to the threshold counts as small.
uint32_t orzo__size_class(orzo_device *device, uint64_t size, const orzo_buffer_info *info) {
  if (info->image_usage != 0) return ORZO_SIZE_CLASS_IMAGE;
  return size <= device->settings.small_buffer_threshold ? ORZO_SIZE_CLASS_SMALL : ORZO_SIZE_CLASS_NORMAL;
}

orzo_pool_key orzo__pool_key_of(const orzo_buffer_info *info, uint32_t size_class) {
  orzo_pool_key key{};
  key.memory_properties = info->memory_properties;
  key.size_class = size_class;
  // Buffers drop their alignment from the key, so buffers that differ only in alignment share one
  // allocator. Images keep it and get one allocator per alignment.
  key.alignment = size_class == ORZO_SIZE_CLASS_IMAGE ? info->alignment : 0;
  key.zero = 0;
  key.reserved = info->reserved;
  key.memory_type_bits = info->memory_type_bits;
  return key;
}

// Unlike the pool key, this one leaves out the reserved word and the memory type bits.
// Descriptions that differ only there use separate allocators but the same configured pool sizes.
orzo_pool_settings_key orzo__settings_key_of(const orzo_buffer_info *info, uint32_t size_class) {
  orzo_pool_settings_key key{};
  key.memory_properties = info->memory_properties;
  key.size_class = size_class;
  key.alignment = size_class == ORZO_SIZE_CLASS_IMAGE ? info->alignment : 0;
  return key;
}

// The result is a signed 64-bit value so that every 32-bit index fits beside -1.
int64_t orzo__find_keyed_index(const orzo_keyed_index *keys, uint64_t key) {
  uint32_t at = lower_bound(keys, key);
  return at < orzo_VectorCount(keys) && keys[at].key == key ? int64_t(keys[at].index) : -1;
}

// ---------------------------------------------------------------------------
// Pool settings

int orzo_SetDevicePoolSize(orzo_device *device, const char *name, orzo_pool_settings_key key,
                           uint64_t minimum_allocation, uint64_t pool_size) {
  orzo_gpu_memory_registry *r = registry(orzo__as_device(device));
  if (!r) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  // The name is copied before anything is changed. A failed copy leaves the old settings whole,
  // and a caller may pass back the name it got from orzo_GetDevicePoolSize, which is freed below
  // on replacement.
  char *copy = orzo__copy_string(allocator, name ? name : "");
  if (!copy) return 0;
  uint64_t hash = orzo_PoolSettingsKeyHash(&key);
  int64_t found = orzo__find_keyed_index(r->settings_keys, hash);
  if (found >= 0) {
    orzo_pool_settings &s = r->settings[found];
    orzo__vector_free(allocator, (void *)s.name);
    s = {copy, pool_size, minimum_allocation};
    return 1;
  }
  uint32_t index;
  bool reused = orzo_VectorCount(r->settings_free) > 0;
  if (reused) {
    // The free index is only read here. It is popped once the key is stored, so a failed insert
    // leaves the free stack as it was.
    index = r->settings_free[orzo_VectorCount(r->settings_free) - 1];
  } else {
    index = orzo_VectorCount(r->settings);
    if (!orzo__vector_push(allocator, r->settings)) {
      orzo__vector_free(allocator, copy);
      return 0;
    }
  }
  if (!insert_key(allocator, r->settings_keys, hash, index)) {
    // Takes back the slot pushed above, so the settings array does not keep an entry that no key
    // points to.
    if (!reused) orzo_VectorHeader(r->settings)->count--;
    orzo__vector_free(allocator, copy);
    return 0;
  }
  if (reused) orzo__vector_pop(r->settings_free);
  r->settings[index] = {copy, pool_size, minimum_allocation};
  return 1;
}

// Zeroed settings stand for an unknown key; orzo__create_buffer_allocator reads the zero pool size
// as a request to derive one. The returned name still belongs to the registry and dies when the
// same key is set again.
orzo_pool_settings orzo_GetDevicePoolSize(orzo_device *device, uint64_t key_hash) {
  orzo_device *d = orzo__as_device(device);
  if (!d || !d->gpu_memory) return {};
  int64_t found = orzo__find_keyed_index(d->gpu_memory->settings_keys, key_hash);
  return found >= 0 ? d->gpu_memory->settings[found] : orzo_pool_settings{};
}

void orzo__set_default_pool_sizes(orzo_device *device) {
  struct entry {
    const char *name;
    uint32_t properties, size_class;
    uint64_t minimum, pool;
  };
  static const entry defaults[] = {
      {"Image Buffers", 1, 1, 64 * kKiB, 8 * kMiB},
      {"Device Buffers", 1, 0, 64 * kKiB, 32 * kMiB},
      {"Small Device Buffers", 1, 2, 1 * kKiB, 4 * kMiB},
      {"Host buffers", 6, 0, 64 * kKiB, 32 * kMiB},
      {"Small Host buffers", 6, 2, 1 * kKiB, 4 * kMiB},
      {"GPU Read Buffers", 10, 2, 1 * kKiB, 4 * kMiB},
      {"GPU Read Buffers (large)", 10, 0, 64 * kKiB, 32 * kMiB},
  };
  // Each key is stored with alignment 0, also for images. This is why the image lookup in
  // orzo__create_buffer_allocator clears the alignment.
  for (const entry &e : defaults)
    orzo_SetDevicePoolSize(device, e.name, {e.properties, e.size_class, 0}, e.minimum, e.pool);
  orzo__log(device, "Set device pool sizes\n");
}

orzo_buffer_allocator *orzo__find_buffer_allocator(orzo_device *device, uint64_t pool_key_hash) {
  if (!device || !device->gpu_memory) return nullptr;
  int64_t found = orzo__find_keyed_index(device->gpu_memory->allocator_keys, pool_key_hash);
  return found >= 0 ? device->gpu_memory->allocators[found] : nullptr;
}

// ---------------------------------------------------------------------------
// Buffer allocators

orzo_buffer_allocator *orzo__create_buffer_allocator(orzo_device *device, void *context, const orzo_buffer_info *info,
                                                     uint64_t pool_key_hash, orzo_pool_settings_key settings_key,
                                                     uint64_t request_size, uint32_t memory_type_bits,
                                                     int register_it) {
  if (!orzo__as_device(device) || !info) return nullptr;
  orzo_tlsf_allocator *source = owner_allocator(device, context);

  // 1.
  auto *a = (orzo_buffer_allocator *)orzo__allocate_with_growth(source, sizeof(orzo_buffer_allocator));
  if (!a) return nullptr;
  std::memset((void *)a, 0, sizeof *a);
  orzo_SetStructType(a, ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR);
  a->device = device;
  a->context = context;
  a->info = *info;
  a->settings_key = settings_key;

  // 2. Settings (image memory looks them up without its alignment).
  orzo_pool_settings_key lookup = settings_key;
  // Only the lookup loses the alignment; the allocator's own settings_key stays as the caller gave
  // it.
  if (info->image_usage != 0) lookup = {info->memory_properties, ORZO_SIZE_CLASS_IMAGE, 0};
  orzo_pool_settings settings = orzo_GetDevicePoolSize(device, orzo_PoolSettingsKeyHash(&lookup));
  const char *name = settings.name;
  uint64_t pool_size = settings.pool_size;
  uint64_t minimum = settings.minimum_allocation;
  if (pool_size == 0) {
    // Without settings the pool size follows the request, with a floor of 4 MiB. A 3 MiB request
    // gives a 4 MiB pool with a 32 KiB minimum, and a 5 MiB request gives 8 MiB with a 64 KiB
    // minimum.
    uint64_t p = next_power_of_two(request_size);
    name = "Derived Pool";
    pool_size = p > 4 * kMiB ? p : 4 * kMiB;
    minimum = pool_size == 4 * kMiB ? 32 * kKiB : 64 * kKiB;
  }
  a->name = orzo__copy_string(source, name);
  a->pool_size = pool_size;

  // 3, 4.
  uint64_t alignment = device->buffer_alignment ? device->buffer_alignment : 256;
  // An image may raise the alignment above the device's value but cannot lower it.
  if (info->image_usage != 0 && info->alignment > alignment) alignment = info->alignment;
  a->alignment = alignment;
  // The minimum becomes a multiple of the alignment: a 1 KiB minimum with an alignment of 4 KiB
  // turns into 4 KiB, while one of 256 leaves it at 1 KiB.
  a->minimum_allocation = round_up(minimum ? minimum : alignment, alignment);

  // 5.
  auto create = orzo__device_op<orzo_vk_create_buffer_allocator_fn>(device, ORZO_SLOT_CREATE_BUFFER_ALLOCATOR);
  a->backend = create ? create(device, context, pool_size, info, memory_type_bits) : nullptr;

  // 6.
  void *state = a->backend && a->name ? orzo__allocate_with_growth(source, sizeof(orzo_tlsf_allocator)) : nullptr;
  if (!state) {
    if (a->backend) orzo_tlsf_free(source, a->backend);
    orzo__vector_free(source, a->name);
    orzo_tlsf_free(source, a);
    return nullptr;
  }
  orzo_tlsf_allocator *remote = orzo_tlsf_initialise(state);
  // The callbacks cast this pointer back to the buffer allocator, so the record must stay at its
  // address for as long as the remote allocator is used.
  remote->user_data = a;
  remote->block_size = orzo_tlsf_remote_block_size;
  // One function serves both directions, because it is told which block survives and which is
  // absorbed.
  remote->merge_next = merge_ranges;
  remote->merge_previous = merge_ranges;
  remote->split = split_range;
  remote->add_pool = add_pool_range;
  remote->move = move_range;
  // Reserves room for an orzo_buffer in each proxy; record_of depends on it.
  remote->extension_size = sizeof(orzo_buffer);
  remote->minimum_allocation = a->minimum_allocation > 16 ? a->minimum_allocation : 16;
  a->allocator = remote;

  // 7. Only device-level allocators have a map here.
  if (register_it && !context) {
    orzo_gpu_memory_registry *r = registry(device);
    orzo_tlsf_allocator *d = orzo__device_allocator(device);
    int64_t found = r ? orzo__find_keyed_index(r->allocator_keys, pool_key_hash) : -1;
    bool stored = false;
    // A key that is already in the map keeps its index, and the slot now points to the new
    // allocator.
    if (found >= 0) {
      r->allocators[found] = a;
      stored = true;
    } else if (r) {
      bool reused = orzo_VectorCount(r->allocators_free) > 0;
      uint32_t index =
          reused ? r->allocators_free[orzo_VectorCount(r->allocators_free) - 1] : orzo_VectorCount(r->allocators);
      // The same order as for the settings: take a slot, insert the key, and only then pop the
      // free stack. If the insert fails, a freshly pushed slot is taken back.
      if (reused || orzo__vector_push(d, r->allocators)) {
        if (insert_key(d, r->allocator_keys, pool_key_hash, index)) {
          if (reused) orzo__vector_pop(r->allocators_free);
          r->allocators[index] = a;
          stored = true;
        } else if (!reused) {
          orzo_VectorHeader(r->allocators)->count--;
        }
      }
    }
    if (!stored) {
      orzo__destroy_buffer_allocator(a);
      return nullptr;
    }
  }
  return a;
}

uint64_t orzo__memory_pool_size(const orzo_buffer_allocator *allocator, uint64_t n) {
  // 2.
  uint64_t size = allocator->pool_size;
  // A dedicated allocator serves a single buffer, so its configured size is used as it is, without
  // growth.
  if (allocator->dedicated) return size;
  // A request that reaches the configured size gets the next power of two: 40 MiB against 32 MiB
  // gives 64 MiB. A result of 0 from overflow stays 0 through the steps below and is refused by
  // the caller.
  if (size <= n) size = next_power_of_two(n);
  uint32_t pools = orzo_VectorCount(allocator->pools);
  if (pools > 0) {
    // 3. Every further pool is larger, so that a kind in heavy use
    // needs few of them.
    uint64_t last = allocator->pools[pools - 1]->size;
    // Adds the last pool's size, capped at the size chosen above. With 32 MiB configured and small
    // requests, the pools are 32, 64 and again 64 MiB. An image allocator set to 8 MiB whose first
    // pool had 2 MiB goes on with 10 and then 16 MiB.
    size += last < size ? last : size;
  } else if (allocator->info.image_usage != 0) {
    // 4. The first pool of image memory is only as large as the image
    // needs (at least 2 MiB).
    uint64_t r = next_power_of_two(n);
    // With 8 MiB configured, a 100 KiB image gets a 2 MiB pool and a 3 MiB image gets 4 MiB. The
    // size is only ever lowered here.
    if (r <= 2 * kMiB) r = 2 * kMiB;
    if (r < size) size = r;
  }
  return size;
}

// Creates the GPU memory, maps it if needed and only then hands it to the allocator. A pool that
// is listed in the allocator therefore has its memory and, when host-visible, its mapping.
int orzo__create_memory_pool(orzo_buffer_allocator *allocator, uint64_t n, orzo_device_memory_pool **out) {
  if (out) *out = nullptr;
  if (!allocator) return 0;
  orzo_device *device = allocator->device;
  orzo_tlsf_allocator *source = owner_allocator(device, allocator->context);

  // 1.
  auto *pool = (orzo_device_memory_pool *)orzo__allocate_with_growth(source, sizeof(orzo_device_memory_pool));
  if (!pool) return 0;
  std::memset((void *)pool, 0, sizeof *pool);
  orzo_SetStructType(pool, ORZO_STRUCT_TYPE_DEVICE_MEMORY_POOL);
  pool->device = device;
  auto new_record = orzo__device_op<orzo_vk_new_memory_pool_record_fn>(device, ORZO_SLOT_NEW_MEMORY_POOL_RECORD);
  pool->backend = new_record ? new_record(device, allocator->context) : nullptr;
  pool->owner = allocator;

  // 2-5.
  uint64_t size = orzo__memory_pool_size(allocator, n);
  pool->minimum_allocation = allocator->minimum_allocation;

  // 6.
  bool buffer_memory = allocator->info.usage != 0 && allocator->info.image_usage == 0;
  int made = 0;
  // Refuses the 0 that marks an overflowed size, and sizes the TLSF allocator cannot represent,
  // before any GPU memory is requested.
  if (pool->backend && size != 0 && size < ORZO_TLSF_SIZE_LIMIT) {
    if (buffer_memory) {
      auto create = orzo__device_op<orzo_vk_create_memory_pool_fn>(device, ORZO_SLOT_CREATE_BUFFER_MEMORY_POOL);
      made = create && create(device, allocator->context, size, allocator, pool) == 1;
    } else {
      auto create = orzo__device_op<orzo_vk_create_memory_pool_fn>(device, ORZO_SLOT_CREATE_IMAGE_MEMORY_POOL);
      made = create && create(device, allocator->context, size, allocator, pool) == 1;
    }
  }
  // 7.
  if (made && orzo__is_host_visible(allocator)) {
    auto map = orzo__device_op<orzo_vk_map_memory_fn>(device, ORZO_SLOT_MAP_MEMORY);
    made = map && map(pool, VK_WHOLE_SIZE, 0);
  }
  // 8.
  if (made) made = orzo__add_memory_pool_to_allocator(allocator, pool);
  if (!made) {
    orzo__log(device,
              buffer_memory ? "Unable to allocate memory for buffer memory pool. Tried to allocate %llu.\n"
                            : "Unable to allocate memory for image memory pool. Tried to allocate %llu.\n",
              (unsigned long long)size);
    // The pool is not in the allocator's arrays at this point, because a failed add takes it out
    // again, so it can be freed directly.
    destroy_pool_record(allocator, pool);
    return 0;
  }
  if (out) *out = pool;
  return 1;
}

int orzo__add_memory_pool_to_allocator(orzo_buffer_allocator *allocator, orzo_device_memory_pool *pool) {
  if (!allocator || !pool) return 0;
  orzo_tlsf_allocator *source = owner_allocator(allocator->device, allocator->context);
  // Sized by the remote allocator's own minimum, which is the unit it hands out. A 4 MiB pool with
  // 1 KiB units needs 4096 * 112 + 24 = 458776 bytes.
  uint64_t region_size = orzo__proxy_region_size(pool->size, allocator->allocator->minimum_allocation);
  if (region_size >= ORZO_TLSF_SIZE_LIMIT) return 0;
  // 1, 2 (both arrays have room before anything is changed).
  orzo_device_memory_pool **pools =
      (orzo_device_memory_pool **)orzo__vector_grow(source, allocator->pools, sizeof *allocator->pools);
  if (!pools) return 0;
  // Stored back at once, because growing may have moved the array. The count is unchanged so far,
  // so a failure in the next steps leaves only spare room.
  allocator->pools = pools;
  void **regions = (void **)orzo__vector_grow(source, allocator->proxy_regions, sizeof *allocator->proxy_regions);
  if (!regions) return 0;
  allocator->proxy_regions = regions;
  void *region = orzo__allocate_with_growth(source, size_t(region_size));
  if (!region) return 0;
  pool->owner = allocator;
  // Both arrays are extended together, so a pool and its proxy region share the same index.
  allocator->pools[orzo_VectorHeader(allocator->pools)->count++] = pool;
  allocator->proxy_regions[orzo_VectorHeader(allocator->proxy_regions)->count++] = region;
  // 3, 4: the add-pool callback gives the region's first proxy the whole
  // pool.
  if (!orzo_tlsf_add_pool(allocator->allocator, region, size_t(region_size))) {
    // Both counts go back together before the region is freed. The pool itself remains with the
    // caller, which destroys it.
    orzo_VectorHeader(allocator->pools)->count--;
    orzo_VectorHeader(allocator->proxy_regions)->count--;
    orzo_tlsf_free(source, region);
    return 0;
  }
  return 1;
}

// Tears down everything at once without returning single ranges. The orzo_buffer records lie
// inside the proxy regions, so pointers to buffers of this allocator are invalid afterwards.
void orzo__destroy_buffer_allocator(orzo_buffer_allocator *allocator) {
  if (!orzo_IsStructType(allocator, ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR)) return;
  orzo_device *device = allocator->device;
  orzo_tlsf_allocator *source = owner_allocator(device, allocator->context);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < orzo_VectorCount(allocator->pools); ++i) {
    // The size is added up before the pool record is freed; the total is needed for the dedicated
    // counts below.
    bytes += allocator->pools[i]->size;
    destroy_pool_record(allocator, allocator->pools[i]);
  }
  for (uint32_t i = 0; i < orzo_VectorCount(allocator->proxy_regions); ++i)
    orzo_tlsf_free(source, allocator->proxy_regions[i]);
  orzo__vector_free(source, allocator->pools);
  orzo__vector_free(source, allocator->proxy_regions);
  if (allocator->dedicated && device->gpu_memory) {
    orzo_gpu_memory_registry *r = device->gpu_memory;
    // Both counters stop at 0 instead of wrapping around.
    if (r->dedicated_count) r->dedicated_count--;
    r->dedicated_bytes = r->dedicated_bytes > bytes ? r->dedicated_bytes - bytes : 0;
  }
  if (allocator->backend) orzo_tlsf_free(source, allocator->backend);
  if (allocator->allocator) orzo_tlsf_free(source, allocator->allocator);
  orzo__vector_free(source, allocator->name);
  // Clearing the type word keeps the freed block from being taken for a live allocator by a later
  // type check.
  allocator->struct_type = 0;
  orzo_tlsf_free(source, allocator);
}

namespace {

// The device-level buffer allocators still in the device allocator: the
// registered ones and the private allocators of dedicated buffers never
// released (collected first: destroying one changes the pools).
orzo_buffer_allocator **collect_allocators(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_buffer_allocator **found = nullptr;
  const orzo_memory_owner &memory = device->memory;
  for (uint32_t i = 0; i < memory.pool_count; ++i) {
    void *pool = memory.pools[i].memory;
    if (i == 0)  // the first pool follows the allocator state in the first block
      pool = (void *)((uintptr_t(pool) + sizeof(orzo_tlsf_allocator) + 15) & ~uintptr_t(15));
    // The walk ends at the block of size 0 that closes a pool.
    for (orzo_tlsf_block *b = orzo_tlsf_first_block(pool); orzo_tlsf_local_size(b) != 0;
         b = orzo_tlsf_next_physical(b)) {
      auto *record = (orzo_buffer_allocator *)orzo_tlsf_user_of(b);
      // The free flag and the size are tested before the record is read, so only used blocks large
      // enough for an allocator are looked into. Allocators that belong to a context are left out.
      if (!(b->size & ORZO_TLSF_BLOCK_FREE) && orzo_tlsf_local_size(b) >= sizeof(orzo_buffer_allocator) &&
          orzo_IsStructType(record, ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR) && record->device == device && !record->context)
        orzo__vector_append(allocator, found, record);
    }
  }
  return found;
}

}  // namespace

void orzo__release_gpu_memory(orzo_device *device) {
  if (!ORZO_INVARIANT(device)) return;
  // Deferred buffers go first, while the allocators and proxy regions that hold their ranges still
  // exist.
  orzo__release_deferred_buffers(device, 0);
  orzo__release_deferred_buffers(device, 1);
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_buffer_allocator **found = collect_allocators(device);
  // The registry has to outlive this loop, because destroying a dedicated allocator lowers the
  // counts kept in it.
  for (uint32_t i = 0; i < orzo_VectorCount(found); ++i) orzo__destroy_buffer_allocator(found[i]);
  orzo__vector_free(allocator, found);
  orzo_gpu_memory_registry *r = device->gpu_memory;
  if (!r) return;
  // The names are the copies made by orzo_SetDevicePoolSize, so they are freed one by one before
  // the array that holds them.
  for (uint32_t i = 0; i < orzo_VectorCount(r->settings); ++i)
    orzo__vector_free(allocator, (void *)r->settings[i].name);
  orzo__vector_free(allocator, r->settings_keys);
  orzo__vector_free(allocator, r->settings);
  orzo__vector_free(allocator, r->settings_free);
  orzo__vector_free(allocator, r->allocator_keys);
  orzo__vector_free(allocator, r->allocators);
  orzo__vector_free(allocator, r->allocators_free);
  orzo_tlsf_free(allocator, r);
  // Lookups treat a null registry as empty, so they find nothing from here on.
  device->gpu_memory = nullptr;
}
