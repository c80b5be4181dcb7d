// Four-lane placement at user spawn locations against a scalar reference of
// the same formula, lane by lane.
#include "support/runtime_fixture.h"

#include <cmath>
#include <cstring>

#include "math/noise_internal.h"
#include "runtime/math/lanes.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Checks the four-lane placement routine by running it beside a plain scalar loop on the same
// inputs and comparing lane by lane. The fixture fills a store with three live records whose
// positions, previous positions and packed orientations all differ, so a mixed-up lane or record
// shows in the result. The tests then switch the store's flags and the choice of current or
// previous position. Placement works in place on the position arrays, so each run starts from a
// fresh copy of the start values.
class SpawnPlacementTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The store has no initialiser of its own. Zeroing it gives an empty record array and cleared
    // flags before the first record is added.
    std::memset(static_cast<void *>(&locations), 0, sizeof locations);
    const float s = std::sqrt(0.5f);
    // Packed as x, y, z, w: a quarter turn about z, no turn, and a third of a turn about the (1,
    // 1, 1) axis.
    const uint64_t turns[3] = {emb__pack_quaternion(0.0f, 0.0f, s, s), emb_identity_packed_rotation,
                               emb__pack_quaternion(0.5f, 0.5f, 0.5f, 0.5f)};
    for (uint32_t i = 0; i < 3; ++i) {
      emb_spawn_location_runtime *r = locations.runtime.emplace_zeroed();
      ASSERT_NE(r, nullptr);
      for (uint32_t c = 0; c < 3; ++c) {
        // Record 1 gets position (20, 21, 22) and previous position (-10, -11, -12), so every
        // record, axis and time has its own number.
        r->position[c] = 10.0f * float(i + 1) + float(c);
        r->previous_position[c] = -5.0f * float(i + 1) - float(c);
      }
      r->rotation = turns[i];
      r->generation = 1;
      r->flags = embRuntimeLocation_live;
    }
  }
  void TearDown() override {
    emb__free_spawn_location_store_arrays(&locations);
    RuntimeTest::TearDown();
  }

  // The formula one particle at a time.
  void Reference(const uint32_t *handles, bool previous, emb_quaternion q, const float offset[3][4],
                 const float scale[3][4], float position[3][4], uint32_t first_out[4], uint32_t second_out[4]) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
      // The low 20 bits of a handle are the record index; 1u << 20 | 2 gives index 2.
      const uint32_t index = handles[lane] & 0xFFFFF;
      emb_vec3 location = {0.0f, 0.0f, 0.0f};
      if (index < locations.runtime.size) {
        const float *p = previous ? locations.runtime[index].previous_position : locations.runtime[index].position;
        location = {p[0], p[1], p[2]};
      }
      emb_vec3 v = {position[0][lane] + offset[0][lane], position[1][lane] + offset[1][lane],
                    position[2][lane] + offset[2][lane]};
      // The order matters: the offset is added first, then q turns the sum, then the record's own
      // orientation turns it again. Scale and location come last, unrotated.
      emb__rotate_by_quaternion(&v, q, v);
      if (locations.flags & embStoreFlag_rotations) {
        const uint64_t packed =
            index < locations.runtime.size ? locations.runtime[index].rotation : emb_identity_packed_rotation;
        first_out[lane] = uint32_t(packed);
        second_out[lane] = uint32_t(packed >> 32);
        float xyzw[4];
        emb__unpack_quaternion(packed, xyzw);
        // Unpacking yields x, y, z, w while emb_quaternion takes w first, hence the reordering.
        emb__rotate_by_quaternion(&v, emb_quaternion{xyzw[3], xyzw[0], xyzw[1], xyzw[2]}, v);
      }
      position[0][lane] = v.x * scale[0][lane] + location.x;
      position[1][lane] = v.y * scale[1][lane] + location.y;
      position[2][lane] = v.z * scale[2][lane] + location.z;
    }
  }

  emb_spawn_location_store locations;
};

TEST_F(SpawnPlacementTest, FourLanesEqualTheScalarFormula) {
  // Handles start at index 1 of the list; lane 3 names an index past the
  // records (zero position, identity orientation).
  const uint32_t handles[5] = {7, 1u << 20 | 0, 1u << 20 | 1, 1u << 20 | 2, 1u << 20 | 40};
  const float offset[3][4] = {{0.5f, -1.0f, 2.0f, 0.0f}, {1.0f, 0.0f, -0.25f, 3.0f}, {0.0f, 2.0f, 1.0f, -1.0f}};
  // Lane 1 alone has unequal factors (2, 2, 1.5). A uniform factor commutes with a rotation, so
  // only that lane would reveal scaling done before the turn.
  const float scale[3][4] = {{1.0f, 2.0f, 0.5f, 3.0f}, {1.0f, 2.0f, 0.5f, 3.0f}, {1.0f, 1.5f, 0.5f, 3.0f}};
  const float start[3][4] = {{1.0f, 2.0f, 3.0f, 4.0f}, {-1.0f, 0.0f, 1.0f, 2.0f}, {0.25f, 0.5f, -0.75f, 1.0f}};
  emb_quaternion q;
  emb__euler_vec_to_quaternion(&q, emb_vec3{0.3f, -1.1f, 2.0f});

  struct Case {
    const char *name;
    uint32_t store_flags;
    bool previous;
  };
  const Case cases[] = {
      {"current positions, no orientations", 0, false},
      {"previous positions, no orientations", 0, true},
      {"current positions with orientations", embStoreFlag_rotations, false},
      {"previous positions with orientations", embStoreFlag_rotations | embStoreFlag_tweaks, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    locations.flags = c.store_flags;
    float expected[3][4];
    std::memcpy(expected, start, sizeof expected);
    // Marker values: without the orientation flag neither implementation may write these outputs,
    // so the markers must survive.
    uint32_t first_ref[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}, second_ref[4] = {0xBBBB, 0xBBBB, 0xBBBB, 0xBBBB};
    Reference(handles + 1, c.previous, q, offset, scale, expected, first_ref, second_ref);

    const emb_f32x4 off[3] = {_mm_loadu_ps(offset[0]), _mm_loadu_ps(offset[1]), _mm_loadu_ps(offset[2])};
    const emb_f32x4 sc[3] = {_mm_loadu_ps(scale[0]), _mm_loadu_ps(scale[1]), _mm_loadu_ps(scale[2])};
    emb_f32x4 pos[3] = {_mm_loadu_ps(start[0]), _mm_loadu_ps(start[1]), _mm_loadu_ps(start[2])};
    emb_u32x4 first = load(ulanes{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA});
    emb_u32x4 second = load(ulanes{0xBBBB, 0xBBBB, 0xBBBB, 0xBBBB});
    // The wide call gets the whole list and a start of 1, the reference gets handles + 1. Entry 0
    // is a decoy that shifts every lane if the start is ignored.
    emb__place_at_spawn_locations_wide(&locations, handles, 1, c.previous, q, off, sc, pos, &first, &second);

    for (uint32_t axis = 0; axis < 3; ++axis) {
      const lanes got = store(pos[axis]);
      for (uint32_t lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(got[lane], expected[axis][lane], 1e-4f) << "axis " << axis << " lane " << lane;
    }
    const ulanes f = store(first), s = store(second);
    for (uint32_t lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(f[lane], first_ref[lane]) << lane;  // untouched without the orientation flag
      EXPECT_EQ(s[lane], second_ref[lane]) << lane;
    }
  }
  // The lane past the records is placed with the identity orientation.
  EXPECT_EQ(locations.flags & embStoreFlag_rotations, uint32_t(embStoreFlag_rotations));
}

TEST_F(SpawnPlacementTest, IdentityEverywhereOnlyScalesAndMoves) {
  locations.flags = embStoreFlag_rotations;
  const uint32_t handles[4] = {1, 1, 40, 0};
  // Replaces the turns from the fixture, so scale and translation can be worked out by hand.
  for (emb_spawn_location_runtime &r : locations.runtime) r.rotation = emb_identity_packed_rotation;
  const emb_f32x4 off[3] = {_mm_set1_ps(1.0f), _mm_setzero_ps(), _mm_setzero_ps()};
  const emb_f32x4 sc[3] = {_mm_set1_ps(2.0f), _mm_set1_ps(2.0f), _mm_set1_ps(2.0f)};
  emb_f32x4 pos[3] = {_mm_setzero_ps(), _mm_set1_ps(1.0f), _mm_setzero_ps()};
  // Left unset because the orientation flag is on: all four lanes must be written, including the
  // one past the records.
  emb_u32x4 first, second;
  emb__place_at_spawn_locations_wide(&locations, handles, 0, false, emb_quaternion{1.0f, 0.0f, 0.0f, 0.0f}, off, sc,
                                     pos, &first, &second);
  const lanes x = store(pos[0]), y = store(pos[1]);
  // x is (0 + 1) * 2 plus record 1's 20; y is (0 + 1) * 2 plus its 21.
  EXPECT_FLOAT_EQ(x[0], 2.0f + 20.0f);
  EXPECT_FLOAT_EQ(y[0], 2.0f + 21.0f);
  EXPECT_FLOAT_EQ(x[2], 2.0f);  // past the records: no location position
  EXPECT_FLOAT_EQ(x[3], 2.0f + 10.0f);
  const ulanes f = store(first), s = store(second);
  for (uint32_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(f[lane], 0u);
    // The high half of the packed identity; the low half is zero.
    EXPECT_EQ(s[lane], 0x7FFF0000u);
  }
}

}  // namespace
