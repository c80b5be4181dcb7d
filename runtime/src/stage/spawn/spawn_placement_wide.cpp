// Four-lane placement of new particles at user spawn locations: local
// position plus offset, turned by the emitter's rotation and each location's
// orientation, scaled, then moved to the location.
#include <smmintrin.h>

#include "math/noise_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

void emb__place_at_spawn_locations_wide(const emb_spawn_location_store *store, const uint32_t *handles, uint32_t first,
                                        bool previous, emb_quaternion q, const emb_f32x4 offset[3],
                                        const emb_f32x4 scale[3], emb_f32x4 position[3], emb_u32x4 *out_first,
                                        emb_u32x4 *out_second) {
  // 1. Where the four locations are.
  emb_f32x4 lx, ly, lz;
  emb__gather_spawn_location_positions(store, handles, first, previous, &lx, &ly, &lz, nullptr);

  // 2, 3. Offset, then the emitter's rotation.
  emb_f32x4 v[3] = {_mm_add_ps(position[0], offset[0]), _mm_add_ps(position[1], offset[1]),
                    _mm_add_ps(position[2], offset[2])};
  emb__rotate_wide(_mm_set1_ps(q.w), _mm_set1_ps(q.x), _mm_set1_ps(q.y), _mm_set1_ps(q.z), v);

  // 4. Each location's own orientation.
  if (store && (store->flags & embStoreFlag_rotations)) {
    alignas(16) uint32_t low[4], high[4];
    for (uint32_t lane = 0; lane < 4; ++lane) {
      const uint32_t index = handles[first + lane] & 0xFFFFF;
      const uint64_t packed =
          index < store->runtime.size ? store->runtime.data[index].rotation : emb_identity_packed_rotation;
      low[lane] = uint32_t(packed);
      high[lane] = uint32_t(packed >> 32);
    }
    const emb_u32x4 a = _mm_load_si128(reinterpret_cast<const __m128i *>(low));
    const emb_u32x4 b = _mm_load_si128(reinterpret_cast<const __m128i *>(high));
    if (out_first) *out_first = a;
    if (out_second) *out_second = b;
    emb_f32x4 x, y, z, w;
    emb__unpack_quaternion_wide(a, b, &x, &y, &z, &w);
    emb__rotate_wide(w, x, y, z, v);
  }

  // 5. Scale and move to the locations.
  position[0] = _mm_add_ps(_mm_mul_ps(v[0], scale[0]), lx);
  position[1] = _mm_add_ps(_mm_mul_ps(v[1], scale[1]), ly);
  position[2] = _mm_add_ps(_mm_mul_ps(v[2], scale[2]), lz);
}
