// Control kernels around the motion update: each four-lane piece against a
// scalar form of its formula on random inputs, line loop and kill, uid
// records of recordings, the capture of world positions, the warm-up kernels
// (run through a control job of a tick without output) and the link of a
// looped recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/stage/control/bank_fixture.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Stores the register into an array aligned to 16 bytes, as the aligned store demands. It writes
// 16 bytes, so T has to be a four-byte type. Element 0 is the lowest lane.
template <typename T>
std::vector<T> Lanes(__m128i v) {
  alignas(16) T out[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(out), v);
  return {out[0], out[1], out[2], out[3]};
}
// Calls with a float register take this overload. Integer registers go through the template, with
// the lane type named at the call.
std::vector<float> Lanes(__m128 v) {
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  return {out[0], out[1], out[2], out[3]};
}

// The low byte of the flags holds the loop count. The uid changes when the age is exactly zero,
// the count is non-zero and wrap is off; flags of 0x300 have a zero low byte and keep it.
uint32_t RenewReference(uint32_t uid, float age, uint32_t flags, bool wrap) {
  const uint32_t loops = flags & 0xFF;
  return (!wrap && age == 0.0f && loops > 0) ? emb__hash32(loops ^ uid) : uid;
}

// Four independent normal values scaled to unit length give rotations spread evenly over all
// directions.
emb_quaternion RandomRotation(std::mt19937 &rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  emb_quaternion q{n(rng), n(rng), n(rng), n(rng)};
  const float l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  return {q.w / l, q.x / l, q.y / l, q.z / l};
}

// Expected values take their rotation from the library's one-vector function, so the tests hold
// the four-lane code against that function.
emb_vec3 Rotate(emb_quaternion q, emb_vec3 v) {
  emb_vec3 out;
  emb__rotate_by_quaternion(&out, q, v);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Four-lane pieces against their scalar formulas

TEST(ControlKernelLanes, UidRenewalMatchesScalarForm) {
  // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    alignas(16) uint32_t uid[4], flags[4];
    alignas(16) float age[4];
    for (int l = 0; l < 4; ++l) {
      uid[l] = rng();
      // A third of the lanes keep just bits 0x100 and 0x200, which leaves the loop count zero.
      // Fully random flags would give that case once in 256 lanes.
      flags[l] = rng() % 3 == 0 ? (rng() & 0x300u) : rng();
      // Half the ages are exactly zero, because renewal hangs on that one value; the others are
      // multiples of 0.5.
      age[l] = rng() % 2 ? 0.0f : float(rng() % 1000) * 0.5f;
    }
    // Wrap is one argument for all four lanes, so both settings run on the same inputs.
    for (bool wrap : {false, true}) {
      const auto got =
          Lanes<uint32_t>(emb__renew_uid_lanes(_mm_load_si128(reinterpret_cast<const __m128i *>(uid)), _mm_load_ps(age),
                                               _mm_load_si128(reinterpret_cast<const __m128i *>(flags)), wrap));
      for (int l = 0; l < 4; ++l) ASSERT_EQ(got[l], RenewReference(uid[l], age[l], flags[l], wrap));
    }
  }
}

TEST(ControlKernelLanes, LineEdgesMatchScalarForm) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<float> y(-20.0f, 40.0f), length(0.0f, 20.0f);
  for (int round = 0; round < 2000; ++round) {
    // Every fiftieth round uses a line of length zero, where both ends meet at 0: any positive y
    // is past the end, and 0 itself is still on the line.
    const float L = round % 50 == 0 ? 0.0f : length(rng);
    alignas(16) float ys[4];
    alignas(16) uint32_t flags[4];
    for (int l = 0; l < 4; ++l) {
      // One lane in eight sits exactly on an end of the line, where a strict and a non-strict
      // comparison differ. Random floats would hardly ever land there.
      ys[l] = rng() % 8 == 0 ? (rng() % 2 ? L : 0.0f) : y(rng);
      // The mask lets 0x100 and 0x200 be set beforehand, so the checks also show that bits already
      // set survive.
      flags[l] = rng() & 0x3FFu;
    }
    const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i *>(flags));
    const auto killed = Lanes<uint32_t>(emb__line_kill_lanes(_mm_load_ps(ys), _mm_set1_ps(L), f));
    // The loop kernel rewrites y through the pointer, so it gets its own copy, and ys keeps the
    // inputs for the expected values.
    __m128 looped_y = _mm_load_ps(ys);
    const auto looped = Lanes<uint32_t>(emb__line_loop_lanes(&looped_y, _mm_set1_ps(L), f));
    const auto new_y = Lanes(looped_y);
    for (int l = 0; l < 4; ++l) {
      ASSERT_EQ(killed[l], flags[l] | ((ys[l] > L || ys[l] < 0.0f) ? 0x200u : 0u));
      ASSERT_EQ(looped[l], flags[l] | (ys[l] > L ? 0x100u : 0u));
      // Exact equality is fair here because the reference also does a single float subtraction.
      // One length comes off, so with a short line the result may still lie past the end.
      ASSERT_EQ(new_y[l], ys[l] > L ? ys[l] - L : ys[l]);
    }
  }
}

TEST(ControlKernelLanes, LineLoopAndKillExamples) {
  // _mm_setr_ps takes the lowest lane first, the order in which Lanes returns them.
  __m128 y = _mm_setr_ps(25.0f, 10.0f, 0.0f, -1.0f);
  const auto loop = Lanes<uint32_t>(emb__line_loop_lanes(&y, _mm_set1_ps(10.0f), _mm_setzero_si128()));
  EXPECT_EQ(Lanes(y), (std::vector<float>{15.0f, 10.0f, 0.0f, -1.0f})) << "once per tick; below 0 left alone";
  EXPECT_EQ(loop, (std::vector<uint32_t>{0x100, 0, 0, 0}));
  // Flags start at 3 to show that the kill bit is added to the loop count and does not replace it:
  // 3 | 0x200 = 0x203.
  const auto kill = Lanes<uint32_t>(
      emb__line_kill_lanes(_mm_setr_ps(10.5f, 10.0f, 0.0f, -0.5f), _mm_set1_ps(10.0f), _mm_set1_epi32(3)));
  EXPECT_EQ(kill, (std::vector<uint32_t>{0x203, 3, 3, 0x203})) << "the ends of the line are on it";
}

TEST(ControlKernelLanes, WorldPositionsMatchScalarForms) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f), s(0.1f, 4.0f);
  for (int round = 0; round < 500; ++round) {
    emb_capture_transform t = {};
    t.rotation = RandomRotation(rng);
    t.scale = s(rng);
    for (int c = 0; c < 3; ++c) {
      t.offset[c] = u(rng);
      t.translation[c] = u(rng);
    }
    alignas(16) float p[3][4];
    for (auto &axis : p)
      for (float &v : axis) v = u(rng);
    const __m128 in[3] = {_mm_load_ps(p[0]), _mm_load_ps(p[1]), _mm_load_ps(p[2])};
    // The same transform and points run in all three spaces. World passes points through, path
    // rotates, scales and translates them, and relative adds the offset first.
    for (uint32_t space : {embCaptureSpace_world, embCaptureSpace_relative, embCaptureSpace_path}) {
      t.space = space;
      __m128 out[3];
      emb__capture_world_lanes(&t, in, nullptr, out);
      const auto x = Lanes(out[0]), y = Lanes(out[1]), z = Lanes(out[2]);
      for (int l = 0; l < 4; ++l) {
        emb_vec3 want{p[0][l], p[1][l], p[2][l]};
        // The offset goes in before the rotation, so it is turned and scaled together with the
        // point.
        if (space == embCaptureSpace_relative)
          want = {want.x + t.offset[0], want.y + t.offset[1], want.z + t.offset[2]};
        if (space != embCaptureSpace_world) {
          want = Rotate(t.rotation, want);
          want = {t.scale * want.x + t.translation[0], t.scale * want.y + t.translation[1],
                  t.scale * want.z + t.translation[2]};
        }
        // Results can reach about 743: a vector of up to 173 times scale 4, plus 50. Floats of
        // that size are about 6e-5 apart, so 1e-3 leaves room for several roundings.
        ASSERT_NEAR(x[l], want.x, 1e-3f) << "space " << space;
        ASSERT_NEAR(y[l], want.y, 1e-3f) << "space " << space;
        ASSERT_NEAR(z[l], want.z, 1e-3f) << "space " << space;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Kernels over a stage's bank

class ControlKernels : public EmitterBankTest {
 protected:
  // Both are members because ctx points at job, and the two must stay alive together through the
  // test.
  emb_control_job job = {};
  emb_control_context ctx = {};

  void SetUp() override {
    TickTest::SetUp();
    AdmitStill("Kernels");
    // A fatal assertion inside AdmitStill leaves just that helper. Without this check, the lines
    // below would go on to use a null bank or emitter.
    if (HasFatalFailure()) return;
    // The tests place at most 13 particles, some starting just before the ring's end. With 32
    // slots they wrap without running into themselves.
    ASSERT_GE(bank->capacity, 32u);
    // Starts with no state flags and with neither relative positions nor captures, so each test
    // switches on what it needs.
    emitter->state_flags = 0;
    emitter->property_flags &= ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_spawn_location_source);
    // Expected values below rest on this tick length: 20 ms for ages counted in ticks and 0.02 s
    // for rates per second.
    stage->tick_ms = 20.0;
  }

  // A context of one job over every particle of the bank.
  void Context(uint32_t start, uint32_t count, uint32_t live) {
    // Start and count go into the real bank as well, since Slot() works out ring slots from
    // bank->start.
    bank->start = start;
    bank->count = count;
    // Job and context are rebuilt from zero, so a test has to set its own scale or layer offset
    // after this call, or the change is lost.
    job = {};
    job.first = 0;
    job.end = count;
    job.stage = stage;
    job.emitter = index;
    job.spawn_controls = &Controls(emitter->descriptor);
    job.overall_scale = 1.0f;
    ctx = {};
    // The context refers to the job and does not copy it, so a scale set on the job afterwards
    // still reaches the kernels.
    ctx.job = &job;
    ctx.stage = stage;
    ctx.emitter = emitter;
    ctx.effect = effect;
    ctx.bank = bank;
    ctx.streams = streams;
    ctx.capacity = bank->capacity;
    // The number of particles that have sprites, which may be below count: the uid test passes 8
    // of 10.
    ctx.live = live;
    // Groups begin on a multiple of four slots. Start 1 with 6 particles fills slots 1 to 6, which
    // gives two groups, from slots 0 and 4, with one unused lane in front. The call also writes
    // group_begin.
    ctx.group_count = emb__control_lane_groups(start, bank->capacity, 0, count, &ctx.group_begin);
    ctx.tick_ms = float(stage->tick_ms);
    ctx.tick_seconds = ctx.tick_ms * 0.001f;
  }
};

TEST_F(ControlKernels, UidRecordsOfParticlesWithSprites) {
  stage->flags |= embStageFlag_recording | embStageFlag_capture_arrays;
  // The low bit of instance_buffer picks one of two record lists. The test has to size and read
  // the same one the kernel writes.
  emb_vector<emb_uid_record> &list = stage->capture_links[0][stage->instance_buffer & 1];
  // The highest record index below is 5 + 3 + 9 = 17, so 40 records cover both orders.
  ASSERT_TRUE(list.resize(40));
  emitter->first_sprite = 3;
  emitter->properties = 77;
  const uint32_t capacity = bank->capacity;
  for (uint32_t order : {0u, uint32_t(embEffectFlag_draw_order_by_depth)}) {
    effect->descriptor_flags = order;
    // Filling with 0xFF makes an unwritten record show uid 0xFFFFFFFF. The fill is repeated for
    // each order, so records of the first pass cannot satisfy the second.
    std::memset(static_cast<void *>(list.data), 0xFF, 40 * sizeof(emb_uid_record));
    // Ring start capacity - 2: the job's groups wrap; 10 particles, 8 of them
    // with sprites.
    Context(capacity - 2, 10, 8);
    ctx.layer_offset = 5;
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t slot = Slot(i);
      U(embParticleStream_uid)[slot] = 100 + i;
      // Particle 2 alone has age zero, so it is the one whose uid may be renewed; particle 0
      // starts at 5 ms for that reason.
      F(embParticleStream_age)[slot] = i == 2 ? 0.0f : 20.0f * float(i) + 5.0f;
      U(embParticleStream_flags)[slot] = i == 2 ? 3 : 0;  // restarted after three loops
      // Depth runs against ring order, so the two orders put the records in different places.
      U(embParticleStream_depth_index)[slot] = 9 - i;
    }
    emb__control_particle_uid(&ctx);
    for (uint32_t i = 0; i < 10; ++i) {
      // Particle 2 starts with uid 102 and three loops, so it takes the hash of 3 ^ 102 = 101.
      // Particles 8 and 9 are checked too, though they have no sprite.
      const uint32_t uid = i == 2 ? emb__hash32(3u ^ 102u) : 100 + i;
      EXPECT_EQ(U(embParticleStream_uid)[Slot(i)], uid) << i;
      // By depth, particle 0 goes to record 9 + 5 = 14 and the emitter's first sprite does not
      // count. In ring order it goes to 5 + 3 + 0 = 8.
      const uint32_t at = order ? (9 - i) + 5 : 5 + 3 + i;
      if (i >= 8) {
        EXPECT_EQ(list[at].uid, 0xFFFFFFFFu) << "particle " << i << " has no sprite";
        continue;
      }
      EXPECT_EQ(list[at].uid, uid) << i;
      // The recorded age is in whole ticks: particle 1 is 25 ms old, and 25.1 / 20 cuts down to 1.
      EXPECT_EQ(list[at].age, i == 2 ? 0u : uint32_t((20.0f * float(i) + 5.1f) / 20.0f)) << i;
      EXPECT_EQ(list[at].emitter_properties, 77u);
    }
  }
  // A looped single particle that wraps its sprite keeps its uid.
  emitter->state_flags = embSimulationFlag_wrap_single;
  Context(0, 4, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    U(embParticleStream_uid)[i] = 7;
    F(embParticleStream_age)[i] = 0.0f;
    // Age zero with one loop would otherwise turn uid 7 into the hash of 1 ^ 7 = 6.
    U(embParticleStream_flags)[i] = 1;
  }
  // Both kernels have to respect the wrap flag. They can run one after the other on the same
  // particles because neither may change the uid.
  emb__control_particle_uid(&ctx);
  emb__control_particle_uid_warmup(&ctx);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(U(embParticleStream_uid)[i], 7u);
  // The test sized this list itself, so it also releases it.
  list.free();
}

TEST_F(ControlKernels, UidWarmupRenewsWithoutRecording) {
  // The recording flags are on, so records left untouched are due to the warm-up kernel and not to
  // a stage that records nothing.
  stage->flags |= embStageFlag_recording | embStageFlag_capture_arrays;
  emb_vector<emb_uid_record> &list = stage->capture_links[0][stage->instance_buffer & 1];
  ASSERT_TRUE(list.resize(8));
  std::memset(static_cast<void *>(list.data), 0, 8 * sizeof(emb_uid_record));
  Context(1, 6, 6);
  for (uint32_t i = 0; i < 6; ++i) {
    U(embParticleStream_uid)[Slot(i)] = 50 + i;
    F(embParticleStream_age)[Slot(i)] = 0.0f;
    // The loop count equals the particle number: particle 0 has no loops and keeps uid 50, while
    // particle 1 takes the hash of 1 ^ 51 = 50.
    U(embParticleStream_flags)[Slot(i)] = i;
  }
  emb__control_particle_uid_warmup(&ctx);
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(U(embParticleStream_uid)[Slot(i)], i ? emb__hash32(i ^ (50 + i)) : 50u) << i;
  for (const emb_uid_record &r : list) EXPECT_EQ(r.uid, 0u);
  list.free();
}

TEST_F(ControlKernels, CaptureAndTransformWarmupWriteWorldPositions) {
  emitter->property_flags |= embPropertyFlag_spawn_location_source | embPropertyFlag_relative_position;
  emitter->capture_bank = emb__get_free_capture_bank(stage, emitter->key);
  ASSERT_NE(emitter->capture_bank, EMB_NO_INDEX);
  emb_soa_buffer &capture = stage->capture_banks.banks[emitter->capture_bank];
  // A capture sits at the same slot number as its particle, so the capture bank needs at least the
  // particle bank's capacity.
  ASSERT_TRUE(emb__grow_soa_buffer(&capture, bank->capacity, false, true));
  emb_capture_bank_streams *cs = emb__capture_bank_streams(stage, emitter->capture_bank);
  auto C = [&](uint32_t s) { return static_cast<float *>(cs->stream[s]); };

  std::mt19937 rng(16);
  std::uniform_real_distribution<float> u(-5.0f, 5.0f);
  const emb_quaternion previous = RandomRotation(rng), current = RandomRotation(rng);
  // The emitter stores a rotation with w first, then x, y and z.
  const float previous_rotation[4] = {previous.w, previous.x, previous.y, previous.z};
  const float current_rotation[4] = {current.w, current.x, current.y, current.z};
  std::memcpy(emitter->previous_rotation, previous_rotation, sizeof previous_rotation);
  std::memcpy(emitter->rotation, current_rotation, sizeof current_rotation);
  for (int c = 0; c < 3; ++c) {
    emitter->previous_position[c] = u(rng);
    emitter->position[c] = u(rng);
    emitter->handle_offset[c] = u(rng);
  }
  // Starting three slots before the ring's end, 13 particles put three before the wrap and ten
  // after it. As 13 is no multiple of four, some group is only partly filled.
  const uint32_t count = 13;
  for (uint32_t type : {uint32_t(embEmissionType_area), uint32_t(embEmissionType_path)}) {
    Controls(emitter->descriptor).emission_type = type;
    Context(bank->capacity - 3, count, count);
    job.overall_scale = 2.5f;
    // Adding c to the x stream relies on the x, y and z streams having consecutive numbers; the
    // capture streams are read the same way.
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t c = 0; c < 3; ++c) F(embParticleStream_position_x + c)[Slot(i)] = u(rng);
    // The fractions run from 0 to 2.4 and pass 1 from particle 6 on, so the capture's upper limit
    // of 1 is exercised.
    for (uint32_t i = 0; i < count; ++i) F(embParticleStream_life_fraction)[Slot(i)] = 0.2f * float(i);
    // This kernel fills the previous positions and the next one the current positions. Nothing
    // moves the particles in between, so both start from the same local points.
    emb__control_particle_capture_spawn_locations(&ctx);
    emb__control_particle_transform_warmup(&ctx);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t slot = Slot(i);
      const emb_vec3 p{F(embParticleStream_position_x)[slot], F(embParticleStream_position_y)[slot],
                       F(embParticleStream_position_z)[slot]};
      const bool path = type == embEmissionType_path;
      const emb_vec3 local = path ? p
                                  : emb_vec3{p.x + emitter->handle_offset[0], p.y + emitter->handle_offset[1],
                                             p.z + emitter->handle_offset[2]};
      // Before the update: the previous rotation and position (a path
      // emitter turns by its current rotation).
      const emb_vec3 before = Rotate(path ? current : previous, local);
      const emb_vec3 after = Rotate(current, local);
      for (uint32_t c = 0; c < 3; ++c) {
        // The scale applies to the rotated point but not to the emitter's position, which is added
        // last.
        const float b = (&before.x)[c] * 2.5f + emitter->previous_position[c];
        const float a = (&after.x)[c] * 2.5f + emitter->position[c];
        ASSERT_NEAR(C(embCaptureStream_previous_x + c)[slot], b, 1e-4f) << "type " << type << " particle " << i;
        ASSERT_NEAR(C(embCaptureStream_position_x + c)[slot], a, 1e-4f) << "type " << type << " particle " << i;
      }
      ASSERT_EQ(C(embCaptureStream_life_fraction)[slot], std::fmin(0.2f * float(i), 1.0f));
    }
  }

  // Not relative: the particles are in world space already.
  emitter->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
  // The loop above leaves the type at path, so it is set back to area.
  Controls(emitter->descriptor).emission_type = embEmissionType_area;
  Context(0, 4, 4);
  for (uint32_t i = 0; i < 4; ++i) F(embParticleStream_position_x)[i] = 9.0f + float(i);
  emb__control_particle_capture_spawn_locations(&ctx);
  // The emitter still has its random rotation, position and offset, so an exact match shows that
  // none of them is applied.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(C(embCaptureStream_previous_x)[i], 9.0f + float(i));

  // A capture bank smaller than the particle bank is left alone.
  capture.capacity = bank->capacity - 4;
  // Slot 0 would still fit the smaller bank. Finding the marker there, and not the particle's 9,
  // shows that the kernel writes nothing at all instead of just stopping early.
  C(embCaptureStream_previous_x)[0] = -1.0f;
  emb__control_particle_capture_spawn_locations(&ctx);
  EXPECT_EQ(C(embCaptureStream_previous_x)[0], -1.0f);
  // Puts back the capacity that matches the bank's real storage before the stage is taken down.
  capture.capacity = bank->capacity;
}

TEST_F(ControlKernels, CaptureAtUserSpawnLocations) {
  emitter->property_flags |= embPropertyFlag_spawn_location_source | embPropertyFlag_relative_position;
  emitter->capture_bank = emb__get_free_capture_bank(stage, emitter->key);
  ASSERT_NE(emitter->capture_bank, EMB_NO_INDEX);
  ASSERT_TRUE(emb__grow_soa_buffer(&stage->capture_banks.banks[emitter->capture_bank], bank->capacity, false, true));
  emb_capture_bank_streams *cs = emb__capture_bank_streams(stage, emitter->capture_bank);
  auto C = [&](uint32_t s) { return static_cast<float *>(cs->stream[s]); };
  // Uses the effect's own store when it has one and creates one otherwise.
  emb_spawn_location_store *store =
      effect->store ? effect->store : emb__create_spawn_location_store(stage, emitter->effect);
  ASSERT_NE(store, nullptr);
  effect->store = store;
  effect->flags |= embEffectState_owns_store;
  ASSERT_TRUE(store->runtime.resize(2));
  std::memset(static_cast<void *>(store->runtime.data), 0, 2 * sizeof(emb_spawn_location_runtime));
  for (uint32_t i = 0; i < 2; ++i) {
    store->runtime[i].flags = embRuntimeLocation_live;
    // An identity rotation makes each location a plain shift, so the expected values are simple
    // sums.
    store->runtime[i].rotation = emb_identity_packed_rotation;
    for (uint32_t c = 0; c < 3; ++c) {
      // Location 0 lies at 100, 101, 102 and location 1 at 200, 201, 202. The previous positions
      // are their negatives, so mixing up the two, or two axes, would show.
      store->runtime[i].position[c] = 100.0f * float(i + 1) + float(c);
      store->runtime[i].previous_position[c] = -100.0f * float(i + 1) - float(c);
    }
  }
  const float identity[4] = {1, 0, 0, 0};
  std::memcpy(emitter->rotation, identity, sizeof identity);
  std::memcpy(emitter->previous_rotation, identity, sizeof identity);
  for (uint32_t c = 0; c < 3; ++c) {
    effect->position[c] = 1.0f;
    emitter->position[c] = 3.0f;  // 2 from its effect
    emitter->handle_offset[c] = 0.5f;
  }
  Controls(emitter->descriptor).emission_type = embEmissionType_area;
  Context(0, 8, 8);
  job.overall_scale = 2.0f;
  for (uint32_t i = 0; i < 8; ++i) {
    F(embParticleStream_position_x)[i] = float(i);
    F(embParticleStream_position_y)[i] = 0.0f;
    F(embParticleStream_position_z)[i] = 0.0f;
    // Particles 4 to 7 mix links within one group of four lanes. Link 5 is beyond the two
    // locations, and particle 7 is expected to get no shift from it.
    U(embParticleStream_location_link)[i] = i < 4 ? 0u : (i < 7 ? 1u : 5u);
  }
  emb__control_particle_capture_spawn_locations(&ctx);
  emb__control_particle_transform_warmup(&ctx);
  for (uint32_t i = 0; i < 8; ++i) {
    // s x (P + O + offset / s) + location = 2 (P + 0.5) + 2 + location.
    const float lx = i < 4 ? 100.0f : (i < 7 ? 200.0f : 0.0f);
    // For particle 5 the current x is 2 x 5.5 + 2 + 200 = 213 and the previous one 11 + 2 - 200 =
    // -187. Particle 7, without a location, gets 2 x 7.5 + 2 = 17 for both.
    EXPECT_FLOAT_EQ(C(embCaptureStream_position_x)[i], 2.0f * (float(i) + 0.5f) + 2.0f + lx) << i;
    EXPECT_FLOAT_EQ(C(embCaptureStream_previous_x)[i], 2.0f * (float(i) + 0.5f) + 2.0f - lx) << i;
    EXPECT_FLOAT_EQ(C(embCaptureStream_position_y)[i], 1.0f + 2.0f + (i < 4 ? 101.0f : (i < 7 ? 201.0f : 0.0f))) << i;
  }
}

TEST_F(ControlKernels, ImageFrameWarmupAdvancesWithoutWrapping) {
  emitter->image_frame_rate = 30.0f;
  // The first tick already passes this last frame, going from 2.5 to 3.1, so a wrap or a stop at
  // the end would change the result.
  emitter->image_last_frame = 3.0f;
  Context(2, 5, 5);
  for (uint32_t i = 0; i < 5; ++i) F(embParticleStream_image_frame)[Slot(i)] = 2.5f;
  // Each tick adds 30 x 0.02 = 0.6 frames, so ten ticks add 6. The tolerance covers the rounding
  // of ten additions.
  for (int tick = 0; tick < 10; ++tick) emb__control_particle_image_frame_warmup(&ctx);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(F(embParticleStream_image_frame)[Slot(i)], 2.5f + 6.0f, 1e-4f);
}

TEST_F(ControlKernels, WarmupTickWritesNoInstancesButFillsCaptures) {
  // A control job of a tick without output, through the pipeline.
  emitter->property_flags |= embPropertyFlag_spawn_location_source;
  emitter->capture_bank = emb__get_free_capture_bank(stage, emitter->key);
  ASSERT_NE(emitter->capture_bank, EMB_NO_INDEX);
  ASSERT_TRUE(emb__grow_soa_buffer(&stage->capture_banks.banks[emitter->capture_bank], bank->capacity, false, true));
  emb_capture_bank_streams *cs = emb__capture_bank_streams(stage, emitter->capture_bank);
  emitter->image_frame_rate = 10.0f;
  // Particles of an emitter without reserved sprites are left alone, so the count is needed even
  // for a tick that writes no sprites.
  emitter->reserved_sprites = 6;
  Controls(emitter->descriptor).emission_type = embEmissionType_point;
  bank->start = 0;
  bank->count = 6;
  for (uint32_t i = 0; i < 6; ++i) {
    F(embParticleStream_position_x)[i] = float(i);
    F(embParticleStream_life_fraction)[i] = 1.5f;
    F(embParticleStream_image_frame)[i] = 0.0f;
    F(embParticleStream_age)[i] = 100.0f;
  }
  stage->flags |= embStageFlag_warming | embStageFlag_no_output;
  const uint32_t instances = stage->instances[0].size;

  emb_job_function saved = stage->tick_jobs.control;
  // The empty function lets the pipeline build its job without running it, so the test can count
  // the jobs and run the one itself.
  stage->tick_jobs.control = [](emb_work_queue *, void *) {};
  emb__simulate_emitter_control(stage, index, false);
  // The queue has to be finished before the real function is put back and the job list is read.
  emb__complete_work_queue(&stage->queue);
  stage->tick_jobs.control = saved;
  ASSERT_EQ(stage->control_jobs.size, 1u);
  // Runs the job on the calling thread, with no queue.
  emb__control_particles(nullptr, &stage->control_jobs[0]);
  stage->control_jobs.clear();

  EXPECT_EQ(stage->instances[0].size, instances);
  for (uint32_t i = 0; i < 6; ++i) {
    // SetUp turned relative positions off, so the captured position has to equal the particle's
    // own position as it stands after the job.
    EXPECT_NEAR(static_cast<float *>(cs->stream[embCaptureStream_position_x])[i], F(embParticleStream_position_x)[i],
                1e-6f);
    EXPECT_EQ(static_cast<float *>(cs->stream[embCaptureStream_life_fraction])[i], 1.0f);
    // One tick at 10 frames per second adds 10 x 0.02 = 0.2.
    EXPECT_NEAR(F(embParticleStream_image_frame)[i], 0.2f, 1e-6f);
  }
  stage->flags &= ~uint32_t(embStageFlag_warming | embStageFlag_no_output);
}

// ---------------------------------------------------------------------------
// Looped recordings

TEST(LoopedRecording, FirstFrameLinksToLastFrameByUid) {
  // Two frames of layer 0: frame 0 at sprites 0..2, frame 1 at 3..6.
  emb_sprite_instance sprites[7] = {};
  emb_uid_record uids[7] = {};
  // Uid 10 has one match in the last frame, at sprite 6, and 11 has two, at 3 and 5. Uid 12 has
  // none, and 13 occurs in the last frame alone.
  const uint32_t uid_of[7] = {10, 11, 12, 11, 13, 11, 10};
  for (uint32_t i = 0; i < 7; ++i) uids[i].uid = uid_of[i];
  sprites[0].link = 0x80000000u;
  // The extra low bits show that the link is replaced as a whole: 0x80000002 becomes 5, with
  // nothing of the old value left.
  sprites[1].link = 0x80000000u | 2;
  sprites[2].link = 0x80000000u;
  sprites[6].link = 0x80000000u;
  emb_frame_meta frames[2] = {};
  frames[0].index_offset[0] = 0;
  frames[0].sprite_count[0] = 3;
  frames[1].index_offset[0] = 3;
  frames[1].sprite_count[0] = 4;
  emb_sprite_data_info info = {};
  // The list borrows the array on the stack, so it must not be freed or grown.
  info.frames.data = frames;
  info.frames.size = info.frames.capacity = 2;
  info.frame_count = 2;
  info.total_sprites = 7;
  emb_sprite_data_sprite_streams streams = {sprites, uids, nullptr};

  sprites[3].link = 0xFFFFFFFFu;
  const uint32_t untouched = 0xFFFFFFFFu;
  emb__link_looped_recording(&streams, &info);
  // Links are indices into the whole sprite array: the match is the fourth sprite of its frame,
  // but the link is 3 + 3 = 6.
  EXPECT_EQ(sprites[0].link, 6u);
  EXPECT_EQ(sprites[1].link, 5u) << "the last match wins";
  EXPECT_EQ(sprites[2].link, 0x80000000u) << "no match: unchanged";
  EXPECT_EQ(sprites[3].link, untouched) << "only the first frame is linked";
  EXPECT_EQ(sprites[6].link, 0x80000000u);

  // Offsets beyond the recorded sprites link nothing.
  sprites[0].link = 0x80000000u;
  // The last frame needs sprites up to 3 + 4 = 7, one more than the 6 now declared, so even sprite
  // 0, which has a match, stays unlinked.
  info.total_sprites = 6;
  emb__link_looped_recording(&streams, &info);
  EXPECT_EQ(sprites[0].link, 0x80000000u);
}
