// Whole-file reads, file opening and the library's XXH64.
#include <cstring>

#include "containers/containers_internal.h"
#include "device/device_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"

// Reads whole files into counted byte arrays from the device allocator and computes XXH64 hashes,
// in one call or piece by piece. A hash runs as begin, any number of updates, then digest on the
// same hasher, which holds back bytes until a 32-byte stripe is full. The public hasher is cast to
// the runtime's struct, so these asserts stop the build if the size or one of these offsets drifts
// apart.
static_assert(sizeof(orzo_hasher) == sizeof(emb_hasher), "orzo_hasher mirrors the runtime's hasher");
static_assert(offsetof(orzo_hasher, stripe) == offsetof(emb_hasher, stripe));
static_assert(offsetof(orzo_hasher, buffered) == offsetof(emb_hasher, buffered));
static_assert(offsetof(orzo_hasher, total_length) == offsetof(emb_hasher, total_length));

FILE *orzo__open_file(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(path, mode);
}

void *orzo_ReadEntireFile(orzo_device *device, const char *path, int zero_terminate) {
  if (!orzo__as_device(device)) return nullptr;
  FILE *file = orzo__open_file(path, "rb");
  if (!file) return nullptr;
  // Stays -1 when the seek to the end fails, so the check below covers a failed seek and a failed
  // ftell alike.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // A folder opens but cannot be sized or read.
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0 || uint64_t(size) + 1 >= UINT32_MAX) {
    std::fclose(file);
    return nullptr;
  }
  // The count includes the terminator: a 5-byte file gives 6 with zero_terminate and 5 without. An
  // empty file still yields a non-null array, so null means failure.
  uint32_t count = uint32_t(size) + (zero_terminate ? 1 : 0);
  // Capacity: the count, 8 for a count of 1 (and for an empty array).
  uint32_t capacity = count <= 1 ? 8 : count;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  unsigned char *data = (unsigned char *)orzo__vector_set_capacity(allocator, nullptr, 1, capacity);
  if (!data) {
    std::fclose(file);
    return nullptr;
  }
  if (size > 0 && std::fread(data, 1, size_t(size), file) != size_t(size)) {
    orzo__vector_free(allocator, data);
    std::fclose(file);
    return nullptr;
  }
  if (zero_terminate) data[size] = 0;
  orzo_VectorHeader(data)->count = count;
  std::fclose(file);
  return data;
}

void orzo_FreeEntireFile(orzo_device *device, void *data) {
  // The array must come from a read on the same device, because it goes back to that device's
  // allocator.
  if (!orzo__as_device(device) || !data) return;
  orzo__vector_free(orzo__device_allocator(device), data);
}

// ---------------------------------------------------------------------------
// XXH64 over the runtime's stripe round and digest.

void orzo_HashBegin(orzo_hasher *hasher, uint64_t seed) {
  emb__hasher_seed(reinterpret_cast<emb_hasher *>(hasher), seed);
}

void orzo_HashUpdate(orzo_hasher *hasher, const void *data, uint64_t length) {
  if (!hasher || !data || length == 0) return;
  emb_hasher *h = reinterpret_cast<emb_hasher *>(hasher);
  const unsigned char *p = (const unsigned char *)data;
  h->total_length += length;
  // Keeps buffered below 32 between calls. With 20 bytes held, an update of 50 tops up the stripe
  // with 12, hashes 32 straight from the input and holds back the last 6.
  if (h->buffered + length < 32) {
    std::memcpy(h->stripe + h->buffered, p, size_t(length));
    h->buffered += length;
    return;
  }
  if (h->buffered) {
    uint64_t fill = 32 - h->buffered;
    std::memcpy(h->stripe + h->buffered, p, size_t(fill));
    emb__hasher_stripe(h, h->stripe);
    p += fill;
    length -= fill;
    h->buffered = 0;
  }
  for (; length >= 32; p += 32, length -= 32) emb__hasher_stripe(h, p);
  if (length) {
    std::memcpy(h->stripe, p, size_t(length));
    h->buffered = length;
  }
}

uint64_t orzo_HashDigest(const orzo_hasher *hasher) {
  return emb__hasher_digest(reinterpret_cast<const emb_hasher *>(hasher));
}

uint64_t orzo_Hash(const void *data, uint64_t length, uint64_t seed) {
  orzo_hasher hasher;
  orzo_HashBegin(&hasher, seed);
  orzo_HashUpdate(&hasher, data, length);
  return orzo_HashDigest(&hasher);
}
