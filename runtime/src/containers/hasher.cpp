// XXH64 as a streaming state: 32-byte stripes over four lanes, the tail mixed
// in at the digest.
#include "containers/containers_internal.h"

namespace {

// Computes XXH64 over input that may arrive in pieces. Seeding comes first, then any number of
// updates, then the digest; between updates fewer than 32 bytes wait in the stripe buffer. The
// digest only reads the state, so more data can be added afterwards. The arithmetic relies on
// unsigned 64-bit wrap-around.
constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ULL;

// r must lie between 1 and 63, as a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t read64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // x86-64 is little-endian, as XXH64 reads
}

inline uint32_t read32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t xxh_round(uint64_t lane, uint64_t input) {
  lane += input * P2;
  lane = rotl(lane, 31);
  return lane * P1;
}

inline uint64_t merge_round(uint64_t h, uint64_t lane) {
  h ^= xxh_round(0, lane);
  return h * P1 + P4;
}

}  // namespace

void emb__hasher_seed(emb_hasher *hasher, uint64_t seed) {
  hasher->lanes[0] = seed + P1 + P2;
  hasher->lanes[1] = seed + P2;
  hasher->lanes[2] = seed;
  hasher->lanes[3] = seed - P1;
  std::memset(hasher->stripe, 0, sizeof hasher->stripe);
  hasher->buffered = 0;
  hasher->total_length = 0;
}

void emb__hasher_stripe(emb_hasher *hasher, const void *stripe) {
  const uint8_t *p = static_cast<const uint8_t *>(stripe);
  for (int i = 0; i < 4; ++i) hasher->lanes[i] = xxh_round(hasher->lanes[i], read64(p + 8 * i));
}

// Returns 0, with the state untouched, when there is nothing to add.
int emb__hasher_update(emb_hasher *hasher, const void *data, uint64_t length) {
  if (!data || length == 0) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  hasher->total_length += length;

  if (hasher->buffered + length < 32) {
    std::memcpy(hasher->stripe + hasher->buffered, p, length);
    hasher->buffered += length;
    return 1;
  }
  // Completes the waiting stripe before reading whole stripes straight from the input. With 20
  // bytes waiting and 50 arriving, 12 fill the buffer, 32 are mixed directly and 6 are kept.
  if (hasher->buffered) {
    uint64_t fill = 32 - hasher->buffered;
    std::memcpy(hasher->stripe + hasher->buffered, p, fill);
    emb__hasher_stripe(hasher, hasher->stripe);
    p += fill;
    length -= fill;
    hasher->buffered = 0;
  }
  while (length >= 32) {
    emb__hasher_stripe(hasher, p);
    p += 32;
    length -= 32;
  }
  if (length) {
    std::memcpy(hasher->stripe, p, length);
    hasher->buffered = length;
  }
  return 1;
}

uint64_t emb__hasher_digest(const emb_hasher *hasher) {
  const uint64_t *v = hasher->lanes;
  uint64_t h;
  // Below 32 bytes no stripe has been mixed, so the lanes hold nothing but seed values.
  if (hasher->total_length >= 32) {
    h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
    for (int i = 0; i < 4; ++i) h = merge_round(h, v[i]);
  } else {
    h = v[2] + P5;  // lane 3 still holds the seed
  }
  h += hasher->total_length;

  const uint8_t *p = hasher->stripe;
  uint64_t left = hasher->buffered;
  // At most 31 bytes are left: up to three groups of 8, then one of 4, then up to three single
  // bytes.
  for (; left >= 8; p += 8, left -= 8) {
    h ^= xxh_round(0, read64(p));
    h = rotl(h, 27) * P1 + P4;
  }
  if (left >= 4) {
    h ^= uint64_t(read32(p)) * P1;
    h = rotl(h, 23) * P2 + P3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) {
    h ^= (*p) * P5;
    h = rotl(h, 11) * P1;
  }

  // Final mixing, which spreads the last bytes over the whole result.
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

uint64_t emb_Hash(emb_hasher *hasher, const void *data, uint64_t length, uint64_t seed) {
  emb_hasher local;
  // A caller's own state is seeded afresh, so whatever it held is lost; afterwards it can take
  // further updates.
  if (!hasher) hasher = &local;
  emb__hasher_seed(hasher, seed);
  emb__hasher_update(hasher, data, length);
  return emb__hasher_digest(hasher);
}

uint64_t emb__hash_name(const char *name, size_t length) {
  // Length 0 means a null-terminated name, so an empty slice of a longer text would hash that text
  // up to its terminator. A null name hashes as empty input.
  if (name && length == 0) length = std::strlen(name);
  return emb_Hash(nullptr, name, length, 0);
}
