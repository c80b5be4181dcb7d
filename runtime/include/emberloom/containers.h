// Emberloom runtime: containers and hashing.
//
// emb_vector      growable array of one element type
// emb_buffer      growable array whose element size is a field
// emb_bucket_array array of fixed-size buckets; pushing never moves elements
// emb_storage_map sorted 64-bit keys kept apart from their values
// emb_hasher      XXH64 streaming state (emb_Hash for one-shot use)
// emb_color_ramp  256 x 256 texel pages of colour-ramp rows
//
// All containers are plain structures with member functions: they have no
// constructors and no destructors, a zero-filled structure is a valid empty
// container (declare them as `emb_vector<T> v = {};` or zero the owner), and
// their storage is released only by an explicit free. Storage comes from the
// runtime allocator. Elements are moved with memcpy, so element types must be
// trivially copyable.
//
// Every operation that allocates reports failure: reserve/resize/assign return
// false, push_back/insert/emplace_zeroed/Insert return null, and the container
// is left exactly as it was (at most it keeps extra capacity gained by an
// earlier step that succeeded).
//
// The containers take no locks: one thread at a time, or under the owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "emberloom/memory.h"

// ---------------------------------------------------------------------------
// Storage shared by the container templates.

// Allocates `bytes` with the given alignment (0 means the allocator's ordinary
// alignment of 8) from the runtime allocator; null on failure.
void *emb__container_allocate(size_t bytes, size_t alignment);
// Resizes a block of ordinary alignment to `bytes`, keeping its first
// `used_bytes`; null on failure, in which case the old block is untouched.
void *emb__container_reallocate(void *pointer, size_t used_bytes, size_t bytes);
// Returns a block to the runtime allocator; null is ignored.
void emb__container_free(void *pointer);

// The alignment a container's storage is allocated with: the larger of its
// alignment field and the element type's own alignment, rounded up to a power
// of two; 0 (ordinary allocation) when that is 8 or less.
inline size_t emb__container_alignment(uint32_t field, size_t natural) {
  size_t wanted = field > natural ? field : natural;
  if (wanted <= 8) return 0;
  size_t alignment = 16;
  while (alignment < wanted) alignment <<= 1;
  return alignment;
}

// Growth policy of every growable container: at least `requested`, and at
// least half as much again as the old capacity (8 for an empty container), so
// capacities run 8, 12, 18, 27, 40, ... Returns 0 when `requested` does not
// fit a 32-bit count; a grown capacity that would not fit is clamped.
inline uint64_t emb__grow_capacity(uint32_t capacity, uint64_t requested) {
  uint64_t grown = capacity == 0 ? 8 : uint64_t(capacity) + capacity / 2;
  uint64_t result = requested > grown ? requested : grown;
  if (result > UINT32_MAX) result = requested <= UINT32_MAX ? UINT32_MAX : 0;
  return result;
}

// True when `p` points into [begin, begin + count) of an array of `size`-byte
// elements; `index` receives the element index.
inline bool emb__points_into(const void *p, const void *begin, uint32_t count, size_t size, uint32_t *index) {
  if (!begin || count == 0) return false;
  uintptr_t address = reinterpret_cast<uintptr_t>(p);
  uintptr_t first = reinterpret_cast<uintptr_t>(begin);
  if (address < first || address >= first + uint64_t(count) * size) return false;
  if ((address - first) % size != 0) return false;
  *index = uint32_t((address - first) / size);
  return true;
}

// A copy of one element held in plain bytes, for element types without a
// default constructor or assignment.
template <typename T>
struct emb__element_copy {
  alignas(T) unsigned char bytes[sizeof(T)];
  void set(const void *from) { std::memcpy(bytes, from, sizeof(T)); }
  const T &get() const { return *reinterpret_cast<const T *>(bytes); }
};

// ---------------------------------------------------------------------------
// emb_vector: growable array. alignment 0 to 8 means ordinary allocation, 9 or
// more aligned allocation with that alignment (element types that are aligned
// above 8 get at least their own alignment whatever the field says).

template <typename T>
struct emb_vector {
  uint32_t size;  // elements in use
  uint32_t capacity;  // elements allocated
  uint32_t alignment;  // 0..8 ordinary, 9+ aligned allocation
  T *data;

  T &operator[](uint32_t i) { return data[i]; }
  const T &operator[](uint32_t i) const { return data[i]; }
  // Element i, or null when i is out of range (so also for the no-record
  // index 0xFFFFFFFF).
  T *at(uint32_t i) { return i < size ? data + i : nullptr; }
  const T *at(uint32_t i) const { return i < size ? data + i : nullptr; }
  T *begin() { return data; }
  T *end() { return data + size; }
  const T *begin() const { return data; }
  const T *end() const { return data + size; }
  bool empty() const { return size == 0; }
  T &back() { return data[size - 1]; }
  const T &back() const { return data[size - 1]; }

  // Index of an element of this vector, or 0xFFFFFFFF when `element` is not one.
  uint32_t index_of(const T *element) const {
    uint32_t index;
    return emb__points_into(element, data, size, sizeof(T), &index) ? index : UINT32_MAX;
  }

  // Capacity becomes at least n (exactly n when it grows). False when the
  // allocation failed; the vector is then unchanged.
  bool reserve(uint32_t n) {
    if (capacity >= n) return true;
    return replace_storage(n, size);
  }

  // Appends a copy of the element (which may be an element of this vector).
  // Returns the stored element, or null when growing failed. With room left
  // it is a copy and an increment wherever it is called; growing is kept out
  // of line.
  T *push_back(const T &element) {
    if (size == capacity) [[unlikely]]
      return push_back_grown(element);
    T *slot = data + size;
    std::memcpy(static_cast<void *>(slot), static_cast<const void *>(&element), sizeof(T));
    ++size;
    return slot;
  }
  // push_back on a full vector: grows, then appends.
  __attribute__((noinline)) T *push_back_grown(const T &element) {
    const T *source = &element;
    uint32_t alias;
    bool aliased = emb__points_into(source, data, size, sizeof(T), &alias);
    if (!grow_for(uint64_t(size) + 1)) return nullptr;
    if (aliased) source = data + alias;
    T *slot = data + size;
    std::memcpy(static_cast<void *>(slot), static_cast<const void *>(source), sizeof(T));
    ++size;
    return slot;
  }

  // size = n; new elements are not initialised. False when growing failed.
  bool resize(uint32_t n) {
    if (capacity < n && !grow_for(n)) return false;
    size = n;
    return true;
  }

  // As resize(n), storing `fill` in every slot from the old size to n.
  bool resize(uint32_t n, const T &fill) {
    emb__element_copy<T> value;  // `fill` may be an element of this vector
    value.set(&fill);
    uint32_t old = size;
    if (!resize(n)) return false;
    for (uint32_t i = old; i < n; ++i) std::memcpy(static_cast<void *>(data + i), value.bytes, sizeof(T));
    return true;
  }

  // Makes this vector a copy of `other`. False when growing failed (this
  // vector is then unchanged).
  bool assign(const emb_vector &other) {
    if (&other == this) return true;
    if (capacity < other.size) {
      uint64_t n = emb__grow_capacity(capacity, other.size);
      if (n == 0 || !replace_storage(uint32_t(n), 0)) return false;
    }
    size = other.size;
    if (size) std::memcpy(static_cast<void *>(data), static_cast<const void *>(other.data), size_t(size) * sizeof(T));
    return true;
  }

  // Inserts a copy of the element at `position` (0..size), moving the elements
  // from there up by one. Returns the stored element, or null when the position
  // is past the end or growing failed.
  T *insert(uint32_t position, const T &element) {
    if (position > size) return nullptr;
    uint32_t alias;
    bool aliased = emb__points_into(&element, data, size, sizeof(T), &alias);
    if (size == capacity && !grow_for(uint64_t(size) + 1)) return nullptr;
    std::memmove(static_cast<void *>(data + position + 1), static_cast<const void *>(data + position),
                 size_t(size - position) * sizeof(T));
    const T *source = &element;
    if (aliased) source = data + (alias >= position ? alias + 1 : alias);
    std::memcpy(static_cast<void *>(data + position), static_cast<const void *>(source), sizeof(T));
    ++size;
    return data + position;
  }

  // Appends a zero-filled element. Returns it, or null when growing failed.
  T *emplace_zeroed() {
    if (size == capacity && !grow_for(uint64_t(size) + 1)) return nullptr;
    T *slot = data + size;
    std::memset(static_cast<void *>(slot), 0, sizeof(T));
    ++size;
    return slot;
  }

  // Removes the element at `position`, moving the elements above it down.
  // False when there is no such element.
  bool erase(uint32_t position) {
    if (position >= size) return false;
    std::memmove(static_cast<void *>(data + position), static_cast<const void *>(data + position + 1),
                 size_t(size - position - 1) * sizeof(T));
    --size;
    return true;
  }

  void pop_back() {
    if (size) --size;
  }
  void clear() { size = 0; }

  // Releases the storage; the vector is empty and keeps its alignment setting.
  void free() {
    if (data) emb__container_free(data);
    data = nullptr;
    size = 0;
    capacity = 0;
  }

 private:
  bool grow_for(uint64_t requested) {
    uint64_t n = emb__grow_capacity(capacity, requested);
    return n != 0 && replace_storage(uint32_t(n), size);
  }

  // Moves the first `keep` elements into a new block of n elements.
  bool replace_storage(uint32_t n, uint32_t keep) {
    static_assert(std::is_trivially_copyable_v<T>, "emb_vector elements are moved with memcpy");
    void *block = emb__container_allocate(size_t(n) * sizeof(T), emb__container_alignment(alignment, alignof(T)));
    if (!block) return false;
    if (keep) std::memcpy(block, static_cast<const void *>(data), size_t(keep) * sizeof(T));
    if (data) emb__container_free(data);
    data = static_cast<T *>(block);
    capacity = n;
    return true;
  }
};

// ---------------------------------------------------------------------------
// emb_buffer: growable array whose element size is a field. With alignment 0
// the storage is reallocated in place where the allocator can; with any other
// alignment it is aligned storage that is copied on growth.

struct emb_buffer {
  uint32_t size;  // elements in use
  uint32_t capacity;  // elements allocated
  uint32_t element_size;  // bytes per element
  uint32_t alignment;  // 0: ordinary storage; otherwise aligned storage
  void *data;

  void *at(uint32_t i) { return static_cast<uint8_t *>(data) + size_t(i) * element_size; }
  const void *at(uint32_t i) const { return static_cast<const uint8_t *>(data) + size_t(i) * element_size; }

  // Capacity becomes at least n. False when the allocation failed or the
  // element size is 0; the buffer is then unchanged.
  bool reserve(uint32_t n);
  // size = n, growing by the growth policy; new elements are not initialised.
  // Within the capacity it only sets the size, wherever it is called.
  bool resize(uint32_t n) {
    if (n <= capacity) {
      size = n;
      return true;
    }
    return grow_to(n);
  }
  // resize past the capacity.
  bool grow_to(uint32_t n);
  // Appends a copy of `element_size` bytes (which may lie inside this buffer).
  void *push_back(const void *element);
  // Appends a zero-filled element.
  void *emplace_zeroed();
  void clear() { size = 0; }
  // Releases the storage; element size and alignment are kept.
  void free();
};

// ---------------------------------------------------------------------------
// emb_bucket_array: elements in buckets of `bucket_size` elements, each bucket
// an emb_vector allocated on its own. Element i lives in bucket i / bucket_size
// at slot i % bucket_size. Buckets never reallocate while elements are only
// pushed, so element addresses stay stable; insert and erase move elements
// across buckets to keep every bucket but the last full.
//
// bucket_size is chosen by the owner before the first push; a zero-filled array
// takes kDefaultBucketSize on its first push.

template <typename T>
struct emb_bucket_array {
  uint32_t size;  // elements stored
  uint32_t capacity;  // buckets added by push times bucket_size
  uint32_t bucket_size;  // elements per bucket
  emb_vector<emb_vector<T> *> buckets;

  static constexpr uint32_t kDefaultBucketSize = 8;

  T &operator[](uint32_t i) { return buckets.data[i / bucket_size]->data[i % bucket_size]; }
  const T &operator[](uint32_t i) const { return buckets.data[i / bucket_size]->data[i % bucket_size]; }
  // Element i, or null when i is out of range.
  T *at(uint32_t i) {
    if (i >= size || bucket_size == 0) return nullptr;
    uint32_t b = i / bucket_size;
    if (b >= buckets.size || i % bucket_size >= buckets.data[b]->size) return nullptr;
    return &buckets.data[b]->data[i % bucket_size];
  }

  // Index of an element of this array (found by scanning the buckets), or
  // 0xFFFFFFFF when `element` is not one.
  uint32_t index_of(const T *element) const {
    for (uint32_t b = 0; b < buckets.size; ++b) {
      uint32_t slot = buckets.data[b]->index_of(element);
      if (slot != UINT32_MAX) return b * bucket_size + slot;
    }
    return UINT32_MAX;
  }

  // A new, empty bucket with storage for `elements` elements (not attached to
  // the array), or null when an allocation failed.
  emb_vector<T> *new_bucket(uint32_t elements) {
    if (elements == 0) return nullptr;
    void *object = emb__container_allocate(sizeof(emb_vector<T>), 0);
    if (!object) return nullptr;
    emb_vector<T> *bucket = static_cast<emb_vector<T> *>(object);
    *bucket = emb_vector<T>{};
    if (!bucket->reserve(elements)) {
      emb__container_free(object);
      return nullptr;
    }
    return bucket;
  }

  // A new bucket appended to the bucket list, for owners that keep their own
  // free-slot accounting (size and capacity are not changed); null on failure.
  emb_vector<T> *add_bucket(uint32_t elements) {
    emb_vector<T> *bucket = new_bucket(elements);
    if (!bucket) return nullptr;
    if (!buckets.push_back(bucket)) {
      free_bucket(bucket);
      return nullptr;
    }
    return bucket;
  }

  // Appends a copy of the element. Returns its stable address, or null when a
  // new bucket was needed and could not be allocated.
  T *push_back(const T &element) {
    if (bucket_size == 0) bucket_size = kDefaultBucketSize;
    uint32_t b = size / bucket_size;
    if (size == capacity || b >= buckets.size) {
      emb_vector<T> *bucket = new_bucket(bucket_size);
      if (!bucket) return nullptr;
      if (!buckets.push_back(bucket)) {
        free_bucket(bucket);
        return nullptr;
      }
      capacity += bucket_size;
    }
    T *stored = buckets.data[b]->push_back(element);
    if (!stored) return nullptr;
    ++size;
    return stored;
  }

  // Inserts a copy of the element at `index` (0..size). When its bucket is
  // full, the bucket's last element is carried into the front of the next
  // bucket, and so on; a new bucket is added when every following bucket is
  // full. Returns the element now at `index`, or null when the index is past
  // the end or a needed bucket could not be allocated (nothing is moved then).
  T *insert(uint32_t index, const T &element) {
    if (index > size) return nullptr;
    if (index == size) return push_back(element);
    const uint32_t B = bucket_size;
    const uint32_t first = index / B, slot = index % B;
    if (first >= buckets.size) return nullptr;
    emb_vector<T> *bucket = buckets.data[first];
    if (slot > bucket->size) return nullptr;

    emb__element_copy<T> value;  // the element may be one of ours, which are about to move
    value.set(&element);

    if (bucket->size < B) {
      T *stored = bucket->insert(slot, value.get());
      if (!stored) return nullptr;
      ++size;
      return stored;
    }

    // Find the bucket that ends the carry; allocate a new one up front when
    // every following bucket is full, so that failure moves nothing.
    uint32_t end = first + 1;
    while (end < buckets.size && buckets.data[end]->size >= B) ++end;
    emb_vector<T> *extra = nullptr;
    if (end == buckets.size) {
      if (buckets.size == buckets.capacity) {
        uint64_t list = emb__grow_capacity(buckets.capacity, uint64_t(buckets.size) + 1);
        if (list == 0 || !buckets.reserve(uint32_t(list))) return nullptr;
      }
      extra = new_bucket(B);
      if (!extra) return nullptr;
    }

    emb__element_copy<T> carry;
    shift_in(bucket, slot, value.bytes, carry.bytes);
    for (uint32_t b = first + 1; b < end; ++b) {
      emb__element_copy<T> in = carry;
      shift_in(buckets.data[b], 0, in.bytes, carry.bytes);
    }
    if (extra) {
      buckets.push_back(extra);  // capacity reserved above
      capacity += B;
      extra->push_back(carry.get());
    } else {
      buckets.data[end]->insert(0, carry.get());  // has room: cannot grow
    }
    ++size;
    return &bucket->data[slot];
  }

  // Removes an element of the array. Elements behind it move down; the first
  // element of each following bucket moves to the end of the bucket before it,
  // and buckets no longer needed are trimmed. False (and nothing changes) when
  // `element` is not an element of this array.
  bool erase(const T *element) {
    uint32_t b = 0, slot = UINT32_MAX;
    for (; b < buckets.size; ++b) {
      slot = buckets.data[b]->index_of(element);
      if (slot != UINT32_MAX) break;
    }
    if (slot == UINT32_MAX) return false;
    buckets.data[b]->erase(slot);
    if (size) --size;
    if (b + 1 == buckets.size || bucket_size == 0) return true;
    const uint32_t B = bucket_size;
    for (; b < size / B && b + 1 < buckets.size; ++b) {
      emb_vector<T> *next = buckets.data[b + 1];
      if (next->size == 0) break;
      // The current bucket just lost an element, so it has room.
      if (!buckets.data[b]->push_back(next->data[0])) break;
      next->erase(0);
    }
    trim();
    return true;
  }

  // Frees the buckets that the current size no longer needs (all of them when
  // the array is empty) and sets the last bucket's element count.
  void trim() {
    if (bucket_size == 0) return;
    const uint32_t B = bucket_size;
    uint32_t needed = size == 0 ? 0 : size / B + 1;
    while (buckets.size > needed) {
      free_bucket(buckets.data[buckets.size - 1]);
      --buckets.size;
      capacity = capacity >= B ? capacity - B : 0;
    }
    if (buckets.size > 0) {
      emb_vector<T> *last = buckets.data[buckets.size - 1];
      uint32_t count = size - (buckets.size - 1) * B;
      last->size = count < last->capacity ? count : last->capacity;
    }
  }

  // Frees every bucket and the bucket list; bucket_size is kept.
  void free() {
    for (uint32_t b = 0; b < buckets.size; ++b) free_bucket(buckets.data[b]);
    buckets.free();
    size = 0;
    capacity = 0;
  }

 private:
  static void free_bucket(emb_vector<T> *bucket) {
    bucket->free();
    emb__container_free(bucket);
  }

  // Inserts `value` at `slot` of a full bucket and returns the element that
  // fell off its end.
  static void shift_in(emb_vector<T> *bucket, uint32_t slot, const void *value, void *out) {
    T *d = bucket->data;
    std::memcpy(out, static_cast<const void *>(d + bucket->size - 1), sizeof(T));
    std::memmove(static_cast<void *>(d + slot + 1), static_cast<const void *>(d + slot),
                 size_t(bucket->size - 1 - slot) * sizeof(T));
    std::memcpy(static_cast<void *>(d + slot), value, sizeof(T));
  }
};

// ---------------------------------------------------------------------------
// emb_hasher: the XXH64 streaming state. Seed it before every use.

struct emb_hasher {
  uint64_t lanes[4];  // lane accumulators 1 to 4
  uint8_t stripe[32];  // bytes waiting for a whole stripe
  uint64_t buffered;  // bytes in `stripe`
  uint64_t total_length;  // bytes fed since seeding
};

// Starts a new hash: lanes seed + P1 + P2, seed + P2, seed, seed - P1.
void emb__hasher_seed(emb_hasher *hasher, uint64_t seed);
// Feeds bytes. Returns 0 and changes nothing for null data or length 0, else 1.
int emb__hasher_update(emb_hasher *hasher, const void *data, uint64_t length);
// The XXH64 digest of everything fed since seeding; the state is not changed,
// so feeding may go on.
uint64_t emb__hasher_digest(const emb_hasher *hasher);
// XXH64 of the bytes with the seed. The hasher is seeded and left holding the
// state; null uses a hasher of its own.
uint64_t emb_Hash(emb_hasher *hasher, const void *data, uint64_t length, uint64_t seed);
// The key of a name: XXH64 with seed 0 of its bytes; length 0 means up to the
// terminating NUL. A null name hashes as the empty name.
uint64_t emb__hash_name(const char *name, size_t length);

// ---------------------------------------------------------------------------
// emb_storage_map: values in insertion order, found through a vector of
// {key, value index} entries sorted by key (unsigned).

struct emb_map_key {
  uint64_t key;
  uint32_t index;  // slot of the value vector
};

// Shared bodies of every emb_storage_map.
// First entry whose key is not less than `key` (keys->size when none).
uint32_t emb__map_lower_bound(const emb_vector<emb_map_key> *keys, uint64_t key);
// Value index of the key, or 0xFFFFFFFF.
uint32_t emb__map_get_index(const emb_vector<emb_map_key> *keys, uint64_t key);
// Inserts {key, index} at its sorted place; the key must be absent. False when
// the key vector could not grow.
bool emb__map_insert_key(emb_vector<emb_map_key> *keys, uint64_t key, uint32_t index);
// Removes the key's entry and lowers every stored index above the removed
// value index by one. Returns the removed value index, or 0xFFFFFFFF (and
// changes nothing) when the key is absent.
uint32_t emb__map_remove_key(emb_vector<emb_map_key> *keys, uint64_t key);
// Moves a value from one key to another: false when the old key is absent or
// the new key is present.
bool emb__map_rekey(emb_vector<emb_map_key> *keys, uint64_t old_key, uint64_t new_key);

template <typename V>
struct emb_storage_map {
  emb_hasher hasher;
  emb_vector<emb_map_key> keys;  // sorted by key
  emb_vector<V> values;  // insertion order
  uint32_t last_index;  // value index written by the last insert

  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t Count() const { return values.size; }

  // Value index of the key, or 0xFFFFFFFF when absent.
  uint32_t GetIndex(uint64_t key) const { return emb__map_get_index(&keys, key); }
  // Value index of a name key (length 0: up to the NUL), or 0xFFFFFFFF.
  uint32_t GetIndexByName(const char *name, size_t length = 0) const { return GetIndex(emb__hash_name(name, length)); }
  bool Contains(uint64_t key) const { return GetIndex(key) != kNone; }

  // First key entry not below the key (the end of the key vector when none).
  const emb_map_key *LowerBound(uint64_t key) const { return keys.data + emb__map_lower_bound(&keys, key); }

  // The value of the key, or null when absent.
  V *Find(uint64_t key) {
    uint32_t index = GetIndex(key);
    return index < values.size ? values.data + index : nullptr;
  }
  const V *Find(uint64_t key) const {
    uint32_t index = GetIndex(key);
    return index < values.size ? values.data + index : nullptr;
  }
  V *At(uint64_t key) { return Find(key); }
  V *AtName(const char *name, size_t length = 0) { return Find(emb__hash_name(name, length)); }

  // Stores the value under the key: an existing key has its value overwritten
  // in place; a new key appends the value. Returns the stored value, or null
  // when storage could not grow (the map is then unchanged).
  V *Insert(uint64_t key, const V &value) {
    uint32_t position = emb__map_lower_bound(&keys, key);
    if (position < keys.size && keys.data[position].key == key) {
      uint32_t index = keys.data[position].index;
      std::memmove(static_cast<void *>(values.data + index), static_cast<const void *>(&value), sizeof(V));
      last_index = index;
      return values.data + index;
    }
    if (values.size >= kNone - 1) return nullptr;
    // Make room in the key vector first: if the value then fails to fit,
    // only spare key capacity has changed.
    if (keys.size == keys.capacity &&
        !keys.reserve(uint32_t(emb__grow_capacity(keys.capacity, uint64_t(keys.size) + 1))))
      return nullptr;
    V *stored = values.push_back(value);
    if (!stored) return nullptr;
    uint32_t index = values.size - 1;
    emb_map_key entry = {key, index};
    keys.insert(position, entry);  // capacity reserved above
    last_index = index;
    return stored;
  }

  // Stores the value under the name's key and returns the key. `stored`, when
  // given, receives the stored value, or null when storage could not grow.
  uint64_t InsertByName(const char *name, const V &value, V **stored = nullptr) {
    uint64_t key = emb__hash_name(name, 0);
    V *result = Insert(key, value);
    if (stored) *stored = result;
    return key;
  }

  // Removes the key and its value (later values move down one slot). False,
  // and nothing removed, when the key is absent.
  bool Remove(uint64_t key) {
    uint32_t index = emb__map_remove_key(&keys, key);
    if (index == kNone) return false;
    values.erase(index);
    return true;
  }

  // Moves the value of `old_key` to `new_key` without moving the value. False,
  // and nothing changed, when the old key is absent or the new key present.
  bool Rekey(uint64_t old_key, uint64_t new_key) { return emb__map_rekey(&keys, old_key, new_key); }

  // Empties the map and keeps its storage.
  void Clear() {
    keys.clear();
    values.clear();
    last_index = 0;
  }

  // Frees the value storage, then the key storage.
  void Free() {
    values.free();
    keys.free();
    last_index = 0;
  }
};

// ---------------------------------------------------------------------------
// Colour-ramp pages: 256 x 256 texels of 8 bytes (four half floats), one ramp
// per row, 16-byte aligned. A ramp handle is (page << 16) | row, with the page
// in bits 16 to 30 and bit 31 clear.

inline constexpr uint32_t EMB_COLOR_RAMP_WIDTH = 256;
inline constexpr uint32_t EMB_COLOR_RAMP_HEIGHT = 256;
inline constexpr uint32_t EMB_COLOR_RAMP_TEXEL_BYTES = 8;
inline constexpr uint64_t EMB_COLOR_RAMP_ROW_PITCH = EMB_COLOR_RAMP_WIDTH * EMB_COLOR_RAMP_TEXEL_BYTES;
inline constexpr uint64_t EMB_COLOR_RAMP_PAGE_BYTES = EMB_COLOR_RAMP_ROW_PITCH * EMB_COLOR_RAMP_HEIGHT;
inline constexpr uint32_t EMB_COLOR_RAMP_MAX_PAGES = 0x8000;
inline constexpr uint32_t EMB_COLOR_RAMP_NONE = 0xFFFFFFFF;

// One page of ramps, as uploaded to the GPU.
struct emb_color_ramp {
  uint32_t width;  // 256
  uint32_t height;  // 256
  uint32_t bytes_per_texel;  // 8
  uint32_t layers;  // 1
  uint64_t row_pitch;  // 2048
  uint64_t size;  // 524288
  void *data;  // owned by the page
};

// A library's ramp pages and the number of ramps handed out.
struct emb_color_ramp_store {
  emb_vector<emb_color_ramp> pages;
  uint32_t ramp_count;
};
