// Sprite instance output: the packing of every field, image animation, the
// link to the previous output, the job's own slots (lead lanes, limits,
// depth order), the capture bank, big jobs against small ones, and the whole
// kernel against a scalar reference of its formulas on random particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/stage/tick_fixture.h"
#include "stage/output/sprite_output_internal.h"

namespace {

// Copies the four lanes into an array so a test can index them. The aligned store needs a 16-byte
// boundary, which alignas gives the local array.
std::vector<int32_t> Ints(__m128i v) {
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(i), v);
  return {i[0], i[1], i[2], i[3]};
}

// Reinterprets the low half of a packed word as signed, so 0x8001 reads as -32767. The quaternion
// checks need the sign back; sizes and intensity are unsigned and are masked or shifted directly
// instead.
int16_t Low16(uint32_t w) { return int16_t(uint16_t(w & 0xFFFF)); }
int16_t High16(uint32_t w) { return int16_t(uint16_t(w >> 16)); }

// Reads 32-bit word w of a sprite through memcpy, which avoids aliasing trouble. As the tests
// below use it: words 4 and 5 hold the quaternion as x, y, z, w halves, 6 the width and height, 7
// the alignment bytes, 8 intensity and colour ramp, 9 alpha, sharpness and life bytes, 10 the
// image frame with the continue bit and the properties index, 11 the link to the previous
// instance.
uint32_t Word(const emb_sprite_instance &s, uint32_t w) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(&s) + 4 * w, 4);
  return v;
}

// One control job's context and kernel run on a real stage whose bank the
// test fills by hand.
class SpriteOutput : public TickTest {
 protected:
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  emb_effect_descriptor *descriptor = nullptr;  // the emitter's
  // Position of the emitter in the stage's emitter array, found by pointer difference in Make; Run
  // and Constants pass it to the control step.
  uint32_t index = 0;
  uint32_t handle = 0;
  // Numbers the default effects so that a test calling Make several times gives each one a
  // different name.
  uint32_t made_ = 0;

  // A stage with one emitter whose bank holds `count` particles from ring
  // slot `start` (capacity `capacity`), every sprite reserved.
  void Make(uint32_t capacity, uint32_t count, uint32_t start = 0, emb_effect_descriptor *effect = nullptr) {
    stage = Seeded(1024);
    ASSERT_NE(stage, nullptr);
    // With no effect passed, a plain one is made. A test that needs a layer or a draw order set
    // before the effect joins the stage builds its own and hands it in.
    if (!effect) effect = Still(("Sprites" + std::to_string(made_++)).c_str());
    descriptor = effect->children[0];
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    index = uint32_t(emitter - stage->emitters.data);
    emb_soa_buffer &bank = Bank(stage, emitter);
    ASSERT_TRUE(emb__init_particle_soa(&bank, emb__particle_bank_streams(stage, emitter->bank), capacity, 0));
    // The layout may pad; the ring the test walks is exactly `capacity`.
    ASSERT_GE(bank.capacity, capacity);
    // Slot() and the fill loop below wrap at this number, so a padded capacity would move the
    // seam: with 16, start 6 and particle 10 land on slot 0.
    bank.capacity = capacity;
    bank.start = start;
    bank.count = count;
    // The two clocks describe the same 20 ms tick and must agree unless a test means to change
    // just one. With no earlier ticks lacking output, per-frame stretch is scaled by 0.016666668 /
    // 0.02, about 0.83.
    stage->tick_ms = 20.0;
    stage->tick_seconds = 0.02;
    stage->non_output_seconds = 0.0;
    // Quaternions are stored w first, so this one leaves vectors as they are.
    const float identity[4] = {1, 0, 0, 0};
    std::memcpy(emitter->rotation, identity, sizeof identity);
    std::memset(emitter->position, 0, sizeof emitter->position);
    std::memset(emitter->handle_offset, 0, sizeof emitter->handle_offset);
    emitter->image_frame_rate = 0.0f;
    // Clearing both uniform-size flags keeps the height independent of the width; the tests that
    // want them coupled set the flags again.
    emitter->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    emb_effect_instance &fx = Instance(stage, handle);
    fx.overall_scale = 1.0f;
    fx.stretch = 1.0f;
    fx.state[7] = 1.0f;  // intensity
    // The emitter's sprites start at 0 within its layer and the layer starts at 0 in the buffer,
    // so without depth ordering particle p belongs in output slot p. Tests that move the layer or
    // cut the reservation change these fields after Make.
    emitter->first_sprite = 0;
    emitter->reserved_sprites = count;
    Instance(stage, handle).layer_starts[0] = 0;
    Instance(stage, handle).layer_sprites[0] = count;
    for (uint32_t l = 0; l < emb_stage_layers; ++l) stage->layer_first[l] = 0;
    for (uint32_t p = 0; p < count; ++p) {
      const uint32_t s = (start + p) % capacity;
      F(embParticleStream_life_fraction)[s] = 0.5f;
      // The x position doubles as the particle's number: reading position[0] from an output slot
      // tells which particle was written there.
      F(embParticleStream_position_x)[s] = float(p);
      F(embParticleStream_width)[s] = 1.0f;
      F(embParticleStream_height)[s] = 1.0f;
      F(embParticleStream_intensity)[s] = 1.0f;
      // The spawned flag with an all-ones link makes the particle new to the output, with no
      // earlier instance to refer to. The first run clears the flag and stores a real link.
      U(embParticleStream_flags)[s] = embParticleFlag_spawned;
      U(embParticleStream_sprite_link)[s] = 0xFFFFFFFFu;
    }
    // Over-time graphs at 1 (alpha sharpness and gradient at 0).
    for (uint32_t g : {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height,
                       embEmitterGraph_overtime_intensity, embEmitterGraph_overtime_curved_alpha})
      Over(g, 1.0f, 1.0f);
    // With stretch and roll spin at 0 the sprite's orientation comes from the stored roll alone,
    // whatever the particle's age.
    for (uint32_t g : {embEmitterGraph_overtime_alpha_sharpness, embEmitterGraph_overtime_gradient_mapper,
                       embEmitterGraph_overtime_stretch, embEmitterGraph_overtime_roll_spin})
      Over(g, 0.0f, 0.0f);
    Output(count);
  }
  // An output buffer of n slots filled with 0xAB.
  void Output(uint32_t n) {
    // Sprite() and Untouched() read buffer 0, whatever instance_buffer says; in these tests that
    // field affects the link bits and not where the records land. Calling this again wipes the
    // earlier output, which a test needs before checking that a slot is skipped.
    ASSERT_TRUE(stage->instances[0].resize(n));
    std::memset(stage->instances[0].data, 0xAB, size_t(n) * sizeof(emb_sprite_instance));
  }
  // A two-node linear over-time graph of the emitter.
  void Over(uint32_t position, float start, float end, uint32_t easing = embEasingType_linear) {
    OverLife(descriptor->core.graph_set_index, position, start, end, easing);
  }
  // Streams are indexed by ring slot, not by particle order. When the ring starts past 0, go
  // through Slot(p) first.
  float *F(uint32_t s) { return static_cast<float *>(emb__particle_bank_streams(stage, emitter->bank)->stream[s]); }
  uint32_t *U(uint32_t s) {
    return static_cast<uint32_t *>(emb__particle_bank_streams(stage, emitter->bank)->stream[s]);
  }
  // Maps the p-th oldest particle to its ring slot: with start 37 and capacity 2048, particle 2010
  // sits in slot 2047 and particle 2011 wraps to slot 0.
  uint32_t Slot(uint32_t p) {
    const emb_soa_buffer &bank = Bank(stage, emitter);
    return (bank.start + p) % bank.capacity;
  }
  emb_sprite_instance &Sprite(uint32_t i) { return static_cast<emb_sprite_instance *>(stage->instances[0].data)[i]; }
  // A written sprite can't be mistaken for an untouched one: the kernel leaves the top byte of
  // words 7 and 9 at 0, as the reference test asserts, and that differs from 0xAB.
  bool Untouched(uint32_t i) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&Sprite(i));
    for (uint32_t k = 0; k < sizeof(emb_sprite_instance); ++k)
      if (b[k] != 0xAB) return false;
    return true;
  }

  // The tick's control jobs of the emitter, each run through the instance
  // kernel alone.
  void Run() {
    // The tick's control function is swapped for one that does nothing, so the control step still
    // builds its job records but no other control kernel moves the particles. The queue is
    // completed before the real function is put back.
    emb_job_function saved = stage->tick_jobs.control;
    stage->tick_jobs.control = [](emb_work_queue *, void *) {};
    emb__simulate_emitter_control(stage, index, false);
    emb__complete_work_queue(&stage->queue);
    stage->tick_jobs.control = saved;
    for (uint32_t j = 0; j < stage->control_jobs.size; ++j) {
      emb_control_context ctx;
      // Completes the context from the job record, then runs just the instance kernel on it. The
      // jobs run one after the other on this thread, so results don't depend on scheduling.
      ASSERT_TRUE(emb__complete_control_job(&stage->control_jobs.data[j], &ctx));
      emb__control_particle_instances(&ctx);
    }
    // The records must go before the next run, or it would process this run's jobs again. Particle
    // state is not reset: links, flags and image frames carry over, which the multi-tick tests
    // rely on.
    stage->control_jobs.clear();
  }
  // The constants of the emitter's first job.
  void Constants(emb_instance_constants *k, emb_control_context *ctx) {
    // Same swap as in Run, but no kernel runs and the job records stay in control_jobs. Since the
    // first record is the one read, a test calling this repeatedly has to clear the list between
    // calls.
    emb_job_function saved = stage->tick_jobs.control;
    stage->tick_jobs.control = [](emb_work_queue *, void *) {};
    emb__simulate_emitter_control(stage, index, false);
    emb__complete_work_queue(&stage->queue);
    stage->tick_jobs.control = saved;
    ASSERT_GE(stage->control_jobs.size, 1u);
    ASSERT_TRUE(emb__complete_control_job(&stage->control_jobs.data[0], ctx));
    emb__init_instance_constants(ctx, k);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Packing

TEST(SpriteOutputPacking, TruncatesAndClampsIntoTheFieldRange) {
  // Value and scale are multiplied, limited to [lo, hi] and truncated toward zero. For example 100
  // x 511.984375 = 51198.4 gives 51198, while 128.01 x 511.984375 is about 65539 and stops at
  // 65535. NaN comes out as the lower limit here, 0.
  struct Case {
    float value, scale;
    int32_t lo, hi, expected;
  };
  const Case cases[] = {
      {1.0f, 255.0f, 0, 255, 255},  // life fraction 1.0
      {0.5f, 255.0f, 0, 255, 127},  // 127.5 truncates
      {1.5f, 255.0f, 0, 255, 255},  // never wraps past a byte
      {-0.2f, 255.0f, 0, 255, 0},
      {1.0f, 32767.0f, -32767, 32767, 32767},
      {-1.0f, 32767.0f, -32767, 32767, -32767},
      {-0.99999f, 32767.0f, -32767, 32767, -32766},  // toward zero
      {100.0f, 511.984375f, 0, 65535, 51198},  // above the signed range
      {128.01f, 511.984375f, 0, 65535, 65535},
      {256.0f, 255.9921875f, 0, 65535, 65534},
      {255.99f, 255.9921875f, 0, 65535, 65531},
      {NAN, 255.0f, 0, 255, 0},
  };
  for (const Case &c : cases) {
    const auto got = Ints(emb__instance_pack(_mm_set1_ps(c.value), c.scale, c.lo, c.hi));
    EXPECT_EQ(got[0], c.expected) << c.value << " x " << c.scale;
  }
  // As stored: 1.0 and -1.0 quaternion components.
  EXPECT_EQ(uint32_t(Ints(emb__instance_pack(_mm_set1_ps(1.0f), 32767.0f, -32767, 32767))[0]) & 0xFFFF, 0x7FFFu);
  // -1.0 packs to -32767, whose low 16 bits are 0x8001. The range is symmetric, so -32768 (0x8000)
  // is not produced.
  EXPECT_EQ(uint32_t(Ints(emb__instance_pack(_mm_set1_ps(-1.0f), 32767.0f, -32767, 32767))[0]) & 0xFFFF, 0x8001u);
}

TEST(SpriteOutputPacking, ImageFramesWrapReverseAndPlayOnce) {
  // A four-frame image (end frame 3), frames as they accumulate at two per
  // tick.
  alignas(16) emb_instance_constants k;
  // Just the fields set below matter to the frame function; the rest of the block is zeroed so no
  // stray value can take part. frame_count has to be last_frame + 1 for the wrap to come out
  // right.
  std::memset(static_cast<void *>(&k), 0, sizeof k);
  k.last_frame = _mm_set1_ps(3.0f);
  k.frame_count = _mm_set1_ps(4.0f);
  const __m128 frames = _mm_setr_ps(0.0f, 2.0f, 4.0f, 6.0f);
  struct Case {
    bool reverse, once;
    std::vector<int32_t> shown;
  };
  // Looping wraps by the frame count (4 becomes 0, 6 becomes 2), while playing once stops at frame
  // 3. Reverse shows 3 minus that result: 0, 2, 4, 6 gives 3, 1, 3, 1 when looping and 3, 1, 0, 0
  // when played once.
  const Case cases[] = {
      {false, false, {0, 2, 0, 2}},
      {false, true, {0, 2, 3, 3}},
      {true, false, {3, 1, 3, 1}},
      {true, true, {3, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    k.reverse = c.reverse;
    k.play_once = c.once;
    EXPECT_EQ(Ints(emb__instance_image_frame(&k, frames)), c.shown) << c.reverse << c.once;
  }
}

TEST(SpriteOutputPacking, NoiseSpeedBias) {
  struct Case {
    float bias;
    bool flagged;
    float a, b;
  };
  // A positive bias gives a range on both sides of 0, limited to 1: 0.25 gives -0.25 to 0.25 and
  // 2.5 gives -1 to 1. A negative one runs from 0 to the bias. Zero and NaN leave the flag off and
  // both ends at 0.
  const Case cases[] = {{0.0f, false, 0, 0},
                        {2.5f, true, -1.0f, 1.0f},
                        {-0.5f, true, 0.0f, -0.5f},
                        {0.25f, true, -0.25f, 0.25f},
                        {NAN, false, 0, 0}};
  for (const Case &c : cases) {
    emb_emitter_properties p = {};
    p.noise_speed_bias = c.bias;
    emb_control_job job = {};
    emb__init_noise_speed_bias(&p, &job);
    EXPECT_EQ((job.flags & embControlJob_noise_speed_bias) != 0, c.flagged) << c.bias;
    // The pair is repeated across the four lanes, so the kernel can load it as whole vectors.
    for (uint32_t lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(job.noise_bias[0][lane], c.a) << c.bias;
      EXPECT_EQ(job.noise_bias[1][lane], c.b) << c.bias;
    }
  }
}

// ---------------------------------------------------------------------------
// Through the kernel

TEST_F(SpriteOutput, PacksLifeSizeIntensityAndQuaternion) {
  Make(16, 4);
  const float life[4] = {1.0f, 0.5f, 0.0f, 1.7f};
  // Rolls of none, a full turn, a half turn and one radian. The quaternion uses half the angle, so
  // a full turn gives cos(pi) = -1 and not the identity's +1.
  const float roll[4] = {0.0f, 6.28318548f, 3.14159274f, 1.0f};
  for (uint32_t p = 0; p < 4; ++p) {
    F(embParticleStream_life_fraction)[p] = life[p];
    F(embParticleStream_roll)[p] = roll[p];
  }
  F(embParticleStream_width)[0] = 100.0f;  // past the signed 16-bit range
  F(embParticleStream_height)[0] = 200.0f;  // past 128: saturates
  // 200 x 255.9921875 = 51198.4, the same product as width 100 x 511.984375, so both fields expect
  // 51198. Read as signed 16-bit numbers they would be negative.
  F(embParticleStream_intensity)[0] = 200.0f;
  Run();
  EXPECT_EQ((Word(Sprite(0), 9) >> 16) & 0xFF, 255u) << "life fraction 1.0";
  EXPECT_EQ((Word(Sprite(1), 9) >> 16) & 0xFF, 127u) << "life fraction 0.5";
  EXPECT_EQ((Word(Sprite(2), 9) >> 16) & 0xFF, 0u);
  EXPECT_EQ((Word(Sprite(3), 9) >> 16) & 0xFF, 255u) << "a particle past its life shows its end";
  EXPECT_EQ(Word(Sprite(0), 9) & 0xFF, 255u) << "curved alpha 1";
  EXPECT_EQ(Word(Sprite(0), 6), 51198u | 65535u << 16) << "unsigned 16-bit sizes";
  EXPECT_EQ(Word(Sprite(0), 8) & 0xFFFF, 51198u) << "unsigned 16-bit intensity";
  // Size 1 truncates from 511.98 to 511 in both halves.
  EXPECT_EQ(Word(Sprite(1), 6), 511u | 511u << 16);
  // Roll 0: the identity, w = 1.0; a whole turn: w = -1.0; a half turn:
  // z = sin(pi / 2) (truncated, so the float just below 1 gives 0x7FFE).
  EXPECT_EQ(Word(Sprite(0), 4), 0u);
  EXPECT_EQ(Word(Sprite(0), 5), 0x7FFFu << 16);
  EXPECT_EQ(Word(Sprite(1), 4), 0u);
  EXPECT_EQ(Word(Sprite(1), 5), 0x8001u << 16);
  EXPECT_GE(Word(Sprite(2), 5) & 0xFFFF, 0x7FFEu);
  EXPECT_LE(Word(Sprite(2), 5) & 0xFFFF, 0x7FFFu);
  EXPECT_EQ(Word(Sprite(2), 5) >> 16, 0u) << "w of a half turn is 0";
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(Sprite(p).position[0], float(p));
}

TEST_F(SpriteOutput, RemovedParticlesAndMutedEmittersDrawWithNoSize) {
  Make(16, 4);
  // Added to the existing flags, so the particle is still a new one and keeps its slot. Leaving
  // the slot out would shift the later sprites away from their reserved places.
  U(embParticleStream_flags)[1] |= embParticleFlag_not_placed;
  Run();
  EXPECT_EQ(Word(Sprite(1), 6), 0u) << "flagged 0x200: still an instance, of size 0";
  EXPECT_EQ(Sprite(1).position[0], 1.0f);
  EXPECT_NE(Word(Sprite(0), 6), 0u);
  // Muting works on the whole emitter: the records are still written and only their size falls to
  // 0, so the reserved range holds no stale sprites.
  emitter->property_flags |= embPropertyFlag_isolated_out;
  Run();
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(Word(Sprite(p), 6), 0u) << p;
}

TEST_F(SpriteOutput, PlayOnceAnimationStopsAtTheLastFrame) {
  Make(16, 4);
  // The image advances by rate times tick time: 8 x 0.25 s = 2 frames, which a float holds
  // exactly, so the expected frames need no tolerance.
  stage->tick_ms = 250.0;
  emitter->image_frame_rate = 8.0f;  // exactly two frames per 250 ms tick
  emitter->image_last_frame = 3.0f;
  emitter->property_flags |= embPropertyFlag_image_play_once;
  emitter->transform.core.particle_properties_index = 5;
  std::vector<uint32_t> shown;
  for (int t = 0; t < 4; ++t) {
    Run();
    shown.push_back(Word(Sprite(0), 10) & 0x7FFF);
    EXPECT_EQ(Word(Sprite(0), 10) >> 16, 5u) << "the particle-properties index";
  }
  // The frame is advanced before it is shown: the stored values 2, 4, 6, 8 display as 2, 3, 3, 3.
  EXPECT_EQ(shown, (std::vector<uint32_t>{2, 3, 3, 3}));
  EXPECT_EQ(F(embParticleStream_image_frame)[0], 8.0f) << "the stored frame keeps growing";
  // Reverse and play once counts down from 3 and stays at 0.
  emitter->property_flags |= embPropertyFlag_image_reverse_animation;
  // Starting at -2 makes the first run reach 0, so the countdown begins on the last frame. The
  // stored values 0, 2, 4, 6 then show 3, 1, 0 and 0.
  F(embParticleStream_image_frame)[0] = -2.0f;
  shown.clear();
  for (int t = 0; t < 4; ++t) {
    Run();
    shown.push_back(Word(Sprite(0), 10) & 0x7FFF);
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{3, 1, 0, 0}));
}

TEST_F(SpriteOutput, NewParticlesLinkToThemselvesThenToTheOtherBuffer) {
  // Three particles go lane by lane; of seven, the first four are a whole
  // group.
  for (uint32_t count : {3u, 7u}) {
    SCOPED_TRACE(count);
    Make(16, count);
    emitter->transform.core.particle_properties_index = 2;
    // Bit 30 of the link names the buffer the previous instance lies in. A new particle has none,
    // so it points at its own record in the buffer being written, here 1.
    stage->instance_buffer = 1;
    Run();
    for (uint32_t p = 0; p < count; ++p) {
      EXPECT_EQ(Word(Sprite(p), 11), p | 1u << 30) << "own index, the current buffer's bit";
      EXPECT_EQ(Word(Sprite(p), 10) & 0x8000, 0u) << "a new particle does not continue";
      EXPECT_EQ(U(embParticleStream_sprite_link)[p], p) << "remembered slot, layer 0";
      EXPECT_EQ(U(embParticleStream_flags)[p] & embParticleFlag_spawned, 0u);
    }
    // Next output: the previous instance lay in buffer 1, now the particles
    // sit one slot further on (the oldest died).
    stage->instance_buffer = 0;
    // Dropping the oldest particle moves everyone forward by one: ring slot 1 becomes output slot
    // 0, yet its link must still say 1, the place it had in the last output. The reservation
    // shrinks with the count.
    emb_soa_buffer &bank = Bank(stage, emitter);
    bank.start = 1;
    bank.count = count - 1;
    emitter->reserved_sprites = count - 1;
    Run();
    EXPECT_EQ(Word(Sprite(0), 11), 1u | 1u << 30);
    EXPECT_EQ(Word(Sprite(1), 11), 2u | 1u << 30);
    EXPECT_EQ(Word(Sprite(0), 10) & 0x8000, 0x8000u) << "continues from the last output";
    // Third output: the run before wrote to buffer 0 and already stored the shifted slots, so the
    // links are now plain 0 and 1 without bit 30.
    stage->instance_buffer = 1;
    Run();
    EXPECT_EQ(Word(Sprite(0), 11), 0u) << "previous in buffer 0: bit 30 clear";
    EXPECT_EQ(Word(Sprite(1), 11), 1u);

    // A looped particle links to its previous instance but does not continue;
    // the emitter's relative bit goes to bit 31.
    U(embParticleStream_flags)[Slot(1)] = embParticleFlag_spawned | 1;
    emitter->state_flags |= embSimulationFlag_wrap_single;
    stage->instance_buffer = 0;
    Run();
    EXPECT_EQ(Word(Sprite(1), 11), 1u | 1u << 30 | 1u << 31);
    EXPECT_EQ(Word(Sprite(1), 10) & 0x8000, 0u);
  }
}

TEST_F(SpriteOutput, LayerIsRememberedWithTheSlot) {
  // Two particles go lane by lane; eight make two whole groups.
  for (uint32_t count : {2u, 8u}) {
    SCOPED_TRACE(count);
    emb_effect_descriptor *effect = Still(("Layered" + std::to_string(count)).c_str());
    // The layer is set on the descriptor before Make adds the effect to the stage, so the instance
    // is created with it.
    Controls(effect->children[0]).layer = 2;
    Make(16, count, 0, effect);
    // Make fills in the counts for layer 0 only, so the test gives layer 2 its own sprites and a
    // start of 5 in the buffer.
    Instance(stage, handle).layer_sprites[2] = count;
    stage->layer_first[2] = 5;
    // Must follow Make, which sizes the buffer to the particle count. The extra 6 slots are the 5
    // in front of the layer and one behind it, and both edges are checked below.
    Output(count + 6);
    Run();
    for (uint32_t p = 0; p < count; ++p) {
      // The stored link packs the absolute output slot in the low bits and the layer from bit 28
      // up: particle 1 of layer 2 gives 6 | 2 << 28.
      EXPECT_EQ(U(embParticleStream_sprite_link)[p], (5u + p) | 2u << 28) << p;
      EXPECT_FALSE(Untouched(5 + p)) << p;
    }
    EXPECT_TRUE(Untouched(4));
    EXPECT_TRUE(Untouched(5 + count));
  }
}

TEST_F(SpriteOutput, LeadLanesAndSlotsPastTheReservationStayUnwritten) {
  struct Case {
    uint32_t start, count, reserved, output;
  };
  // Ring start 2 with 2 particles: the group from slot 0 holds two lead
  // lanes; a reservation or an output smaller than the particles limits the
  // slots written.
  const Case cases[] = {{2, 2, 2, 8}, {6, 3, 3, 8}, {0, 10, 6, 12}, {0, 10, 10, 7}, {13, 16, 16, 16}};
  // The cases in turn: lead lanes only, a ring start in the middle of a group, a reservation below
  // the count (6 of 10), a buffer below the count (7 of 10), and a full ring from slot 13 that
  // crosses the seam.
  for (const Case &c : cases) {
    Make(16, c.count, c.start);
    emitter->reserved_sprites = c.reserved;
    Output(c.output);
    Run();
    // The tightest of the three limits decides; 10 particles with 10 reserved and 7 output slots
    // give 7 records, in particle order from slot 0.
    const uint32_t written = std::min(std::min(c.count, c.reserved), c.output);
    for (uint32_t i = 0; i < c.output; ++i) {
      EXPECT_EQ(Untouched(i), i >= written) << "start " << c.start << " slot " << i;
      if (i < written) {
        EXPECT_EQ(Sprite(i).position[0], float(i)) << "start " << c.start;
      }
    }
    // Make builds a new stage each time, so this one is freed here; Forget then takes it out of
    // the fixture's keeping.
    emb_FreeStage(stage);
    Forget(stage);
  }
}

TEST_F(SpriteOutput, FullUnalignedRingWritesEveryParticleOnce) {
  // 16 particles from slot 6 of a 16-slot ring: the newest sit in the lead
  // lanes of the first group; every one gets exactly its own slot.
  Make(16, 16, 6);
  // Small jobs split the ring, so the particles in the first group's lead lanes must be left to
  // the job that owns them. Slots 4 and 5 hold particles 14 and 15, which belong in output slots
  // 14 and 15.
  stage->particles_per_job = 8;
  Run();
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Sprite(i).position[0], float(i)) << i;
}

// A job of many sprites writes its records past the caches; the bytes are
// those that jobs too small for that write, down to the lane-by-lane groups
// at the ring's seam and past the reservation, and the particles'
// bookkeeping matches too.
TEST_F(SpriteOutput, BigJobsWriteTheSameBytesAsSmallOnes) {
  struct Case {
    uint32_t capacity, count, start, reserved;
  };
  // The first case stays clear of the ring's end (37 + 1500 = 1537), the second is a full ring
  // that wraps, and the third has 698 particles past its reservation.
  const Case cases[] = {{2048, 1500, 37, 1500}, {2048, 2048, 5, 2048}, {2000, 1999, 0, 1301}};
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
    Make(c.capacity, c.count, c.start);
    emitter->reserved_sprites = c.reserved;
    for (uint32_t p = 0; p < c.count; ++p) {
      const uint32_t at = Slot(p);
      F(embParticleStream_life_fraction)[at] = u(rng);
      F(embParticleStream_position_y)[at] = u(rng) * 10.0f;
      F(embParticleStream_width)[at] = 0.5f + u(rng);
      // Mixes new particles with continuing ones, and stored links with empty ones, so that both
      // link paths occur inside the same groups of four.
      U(embParticleStream_flags)[at] = p % 3 ? embParticleFlag_spawned : 0u;
      U(embParticleStream_sprite_link)[at] = p % 5 ? p : 0xFFFFFFFFu;
    }
    // The streams that one run changes and the next would read. They are saved here and put back
    // before each run; otherwise the second run would see cleared spawn flags, new links and later
    // frames, and the bytes would differ for that reason alone.
    const uint32_t kept[] = {embParticleStream_sprite_link, embParticleStream_flags, embParticleStream_image_frame};
    std::vector<uint32_t> before[3];
    for (uint32_t i = 0; i < 3; ++i) before[i].assign(U(kept[i]), U(kept[i]) + c.capacity);
    auto run = [&](uint32_t per_job, std::vector<uint8_t> *bytes, std::vector<uint32_t> *after) {
      stage->particles_per_job = per_job;
      for (uint32_t i = 0; i < 3; ++i) std::memcpy(U(kept[i]), before[i].data(), c.capacity * 4u);
      // The 8 slots beyond the particles catch writes past the end, and refilling makes unwritten
      // slots compare equal between the two runs.
      Output(c.count + 8);
      Run();
      const uint8_t *data = static_cast<const uint8_t *>(stage->instances[0].data);
      bytes->assign(data, data + size_t(c.count + 8) * sizeof(emb_sprite_instance));
      for (uint32_t i = 0; i < 3; ++i) after[i].assign(U(kept[i]), U(kept[i]) + c.capacity);
    };
    std::vector<uint8_t> whole, pieces;
    std::vector<uint32_t> whole_after[3], pieces_after[3];
    // 4096 is more than the largest case holds, so all the particles fit in one job; 256 cuts each
    // case into several.
    run(4096, &whole, whole_after);  // one job of all the particles
    run(256, &pieces, pieces_after);
    EXPECT_EQ(whole, pieces);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(whole_after[i], pieces_after[i]) << "stream " << kept[i];
    for (uint32_t i = 0; i < c.count + 8; ++i) {
      // ASSERT stops at the first wrong slot; with up to 2056 slots, EXPECT could flood the log.
      ASSERT_EQ(Untouched(i), i >= c.reserved) << "slot " << i;
      if (i < c.reserved) {
        ASSERT_EQ(Sprite(i).position[0], float(i));
      }
    }
    emb_FreeStage(stage);
    Forget(stage);
  }
}

TEST_F(SpriteOutput, DepthOrderedSlotsAndKeys) {
  emb_effect_descriptor *effect = Still("Ordered");
  effect->effect_flags |= embEffectFlag_draw_order_by_depth;
  Make(16, 3, 0, effect);
  emb_effect_instance &fx = Instance(stage, handle);
  // Set on the instance as well as the descriptor, because the depth-order decision is read from
  // the instance's own copy of the flags.
  fx.descriptor_flags |= embEffectFlag_draw_order_by_depth;
  emb_vector<emb_depth_entry> &list = fx.depth_lists[0][fx.depth_current[0] & 1];
  list.clear();
  // A squared distance can't be negative, so an entry still at -1 after the run was not updated.
  // The list is filled by hand because no tick has run to build it.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(list.push_back({i, -1.0f}), nullptr);
  const uint32_t order[3] = {2, 0, 1};
  for (uint32_t p = 0; p < 3; ++p) {
    // The depth index decides the output slot: particle 0 goes to slot 2, particle 1 to slot 0 and
    // particle 2 to slot 1.
    U(embParticleStream_depth_index)[p] = order[p];
    F(embParticleStream_position_y)[p] = 2.0f;
  }
  stage->camera_position[0] = 1.0f;
  Run();
  for (uint32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(Sprite(order[p]).position[0], float(p));
    const float dx = float(p) - 1.0f;
    // The key is the squared distance to the camera, stored in the entry the particle points at.
    // With the camera at x = 1 and y = 2 for the particles, the keys are 5, 4 and 5.
    EXPECT_FLOAT_EQ(list[order[p]].value, dx * dx + 4.0f);
  }
  // A depth index beyond the effect's sprites writes nothing.
  U(embParticleStream_depth_index)[0] = 7;
  // Refilled so that slot 2, written by the first run, can show that nobody writes it now.
  // Particles 1 and 2 still fill slots 0 and 1.
  Output(3);
  Run();
  EXPECT_TRUE(Untouched(2)) << "particle 0 had slot 2 and has none now";
  EXPECT_FALSE(Untouched(0));
}

TEST_F(SpriteOutput, RelativeParticlesAndTheCaptureBank) {
  Make(16, 4);
  emitter->property_flags |= embPropertyFlag_relative_position;
  // A quarter turn about z in the runtime's convention takes +x to -y.
  const float c = std::sqrt(0.5f);
  const float rotation[4] = {c, 0.0f, 0.0f, c};
  std::memcpy(emitter->rotation, rotation, sizeof rotation);
  const float position[3] = {10.0f, 20.0f, 30.0f};
  std::memcpy(emitter->position, position, sizeof position);
  emitter->handle_offset[0] = 1.0f;
  Instance(stage, handle).overall_scale = 2.0f;
  Run();
  for (uint32_t p = 0; p < 4; ++p) {
    emb_vec3 turned;
    // The order of steps matters: the handle offset is added first, then the turn, then the scale,
    // then the emitter's position. The position itself is neither scaled nor turned.
    emb__rotate_by_quaternion(&turned, {c, 0.0f, 0.0f, c}, {float(p) + 1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(Sprite(p).position[0], 2.0f * turned.x + 10.0f, 1e-4f);
    EXPECT_NEAR(Sprite(p).position[1], 2.0f * turned.y + 20.0f, 1e-4f);
    EXPECT_NEAR(Sprite(p).position[2], 30.0f, 1e-4f);
  }
  // Worked through for particle 1: x = 1 + 1 = 2, turned to y = -2, scaled by 2 to -4, moved to
  // 16. This number does not go through the runtime's own rotation, so it also pins the direction
  // of the turn.
  EXPECT_NEAR(Sprite(1).position[1], 20.0f - 4.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// The whole kernel against a scalar reference

namespace {

// The settings of one random emitter, from which the expected sprite is worked out in plain double
// arithmetic, one particle at a time.
struct Reference {
  // Constants of the emitter.
  float rotation[4];  // w, x, y, z
  float position[3];
  float handle[3];
  float scale, stretch_base, intensity;
  // Indexed by the emb_instance_graph values, so the order in which the test fills it must match
  // that enum.
  float over[10][2];  // start, end of each linear graph, in emb_instance_graph order
  bool relative, path, three_d, relative_angle, spin_roll, spin_3d, lifetime_uniform, base_uniform, random_color;
  uint32_t align;
};

// Computes t = w v + v x q and then v + 2 (t x q), which turns v by the inverse of q in the usual
// convention: q = (c, 0, 0, c) takes +x to -y. It holds for unit quaternions only.
void Rotate(const float q[4], double v[3]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double tx = w * v[0] + z * v[1] - y * v[2];
  const double ty = w * v[1] + x * v[2] - z * v[0];
  const double tz = w * v[2] + y * v[0] - x * v[1];
  const double rx = v[0] + 2 * (z * ty - y * tz), ry = v[1] + 2 * (x * tz - z * tx), rz = v[2] + 2 * (y * tx - x * ty);
  v[0] = rx, v[1] = ry, v[2] = rz;
}
// The test's graphs are straight lines with two nodes, so a value at life fraction x is a plain
// interpolation from start to end.
double Expected(const Reference &r, uint32_t g, double x) { return r.over[g][0] + (r.over[g][1] - r.over[g][0]) * x; }
// Clamps before converting, since casting an out-of-range double to an integer is undefined. The
// cast then drops the fraction toward zero, as the kernel's packing does.
int64_t Trunc(double v, double scale, int64_t lo, int64_t hi) {
  double s = v * scale;
  s = s < double(lo) ? double(lo) : (s > double(hi) ? double(hi) : s);
  return int64_t(s);
}
// Unpacks a 10-bit angle into -2 pi to 2 pi: 0 gives -2 pi, 511 gives 0 and 1022 gives 2 pi.
double Field(uint32_t packed, int shift) {
  return (double((packed >> shift) & 0x3FF) * 2.0 / 1022.0 - 1.0) * 2.0 * M_PI;
}

}  // namespace

TEST_F(SpriteOutput, KernelMatchesScalarReferenceOnRandomParticles) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), w(-1.0f, 1.0f), big(-50.0f, 50.0f);
  const uint32_t n = 61;  // not a multiple of four, from an unaligned start
  for (uint32_t variant = 0; variant < 24; ++variant) {
    // Ring slots 3 to 63 are used: the first group has three lead lanes and the last one ends
    // exactly at the ring's end.
    Make(64, n, 3);
    Reference r = {};
    // Different divisors give each variant another mix of settings. Some go together: alignment
    // types 1 and 2 come with relative positions, and base_uniform (variants 4 and 16) with
    // lifetime_uniform, which variants 10 and 22 have alone.
    r.relative = variant % 3 != 0;
    r.path = false;
    r.align = variant % 3;
    r.three_d = variant % 4 >= 2;
    r.relative_angle = variant % 5 == 1 || variant % 5 == 3;
    r.spin_roll = variant % 2 == 0;
    r.spin_3d = r.three_d && variant % 3 == 1;
    r.lifetime_uniform = variant % 6 == 4;
    r.base_uniform = variant % 12 == 4;
    r.random_color = variant % 7 == 2;
    double q[4] = {w(rng), w(rng), w(rng), w(rng)};
    // Both the kernel's rotation and the reference's assume unit length, so the random quaternion
    // is normalised first.
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (uint32_t i = 0; i < 4; ++i) r.rotation[i] = float(q[i] / len);
    for (uint32_t i = 0; i < 3; ++i) {
      r.position[i] = big(rng);
      r.handle[i] = w(rng);
    }
    r.scale = 0.5f + u(rng);
    r.intensity = 0.5f + u(rng);
    const float stretch = u(rng);
    // Stretch is defined per frame of 1/60 s and divided by the tick's 0.02 s from Make, so a
    // setting of 0.6 becomes about 0.5.
    r.stretch_base = float(double(stretch) * 0.016666668 / 0.02);
    // Listed in the order of emb_instance_graph, because r.over[g] is later looked up by those
    // enum values.
    const uint32_t graphs[10] = {embEmitterGraph_overtime_stretch,         embEmitterGraph_overtime_roll_spin,
                                 embEmitterGraph_overtime_pitch_spin,      embEmitterGraph_overtime_yaw_spin,
                                 embEmitterGraph_overtime_width,           embEmitterGraph_overtime_height,
                                 embEmitterGraph_overtime_intensity,       embEmitterGraph_overtime_curved_alpha,
                                 embEmitterGraph_overtime_alpha_sharpness, embEmitterGraph_overtime_gradient_mapper};
    for (uint32_t g = 0; g < 10; ++g) {
      r.over[g][0] = u(rng);
      r.over[g][1] = u(rng);
      Over(graphs[g], r.over[g][0], r.over[g][1]);
    }

    // The emitter and its effect.
    std::memcpy(emitter->rotation, r.rotation, sizeof r.rotation);
    std::memcpy(emitter->position, r.position, sizeof r.position);
    std::memcpy(emitter->handle_offset, r.handle, sizeof r.handle);
    // Only the two bits under test are replaced and the emitter's other property flags stay. The
    // state, control and emitter flags below are overwritten whole.
    emitter->property_flags =
        (emitter->property_flags & ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_random_color)) |
        (r.relative ? uint32_t(embPropertyFlag_relative_position) : 0u) |
        (r.random_color ? uint32_t(embPropertyFlag_random_color) : 0u);
    emitter->state_flags = (r.three_d ? uint32_t(embSimulationFlag_billboard_free) : 0u) |
                           (r.relative_angle ? uint32_t(embSimulationFlag_relative_angle) : 0u);
    emitter->control_flags = (r.spin_roll ? 0x1000u : 0u) | (r.spin_3d ? 0x800u : 0u);
    emitter->emitter_flags = (r.lifetime_uniform ? uint32_t(embEmitterFlag_lifetime_uniform_size) : 0u) |
                             (r.base_uniform ? uint32_t(embEmitterFlag_base_uniform_size) : 0u);
    PropertiesOf(descriptor).vector_align_type = r.align;
    emb_effect_instance &fx = Instance(stage, handle);
    fx.overall_scale = r.scale;
    fx.stretch = stretch;
    fx.state[7] = r.intensity;

    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t s = Slot(p);
      F(embParticleStream_life_fraction)[s] = u(rng);
      F(embParticleStream_age)[s] = 3000.0f * u(rng);
      for (uint32_t c = 0; c < 3; ++c) F(embParticleStream_position_x + c)[s] = big(rng);
      // Three random 10-bit fields with the top two bits clear. Free billboards use the same
      // packing in the roll stream, which otherwise holds a single float angle, so the stream must
      // be filled to match three_d.
      U(embParticleStream_direction)[s] = uint32_t(rng()) & 0x3FFFFFFF;
      if (r.three_d)
        U(embParticleStream_roll)[s] = uint32_t(rng()) & 0x3FFFFFFF;
      else
        F(embParticleStream_roll)[s] = 6.0f * w(rng);
      for (uint32_t c = 0; c < 3; ++c) F(embParticleStream_roll_spin + c)[s] = 2.0f * w(rng);
      F(embParticleStream_width)[s] = 4.0f * u(rng);
      F(embParticleStream_height)[s] = 4.0f * u(rng);
      F(embParticleStream_intensity)[s] = 2.0f * u(rng);
      F(embParticleStream_random)[s] = u(rng);
    }
    Run();

    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t s = Slot(p);
      const emb_sprite_instance &sprite = Sprite(p);
      const double life = F(embParticleStream_life_fraction)[s];
      const std::string where = "variant " + std::to_string(variant) + " particle " + std::to_string(p);

      // Position.
      double pos[3] = {F(embParticleStream_position_x)[s], F(embParticleStream_position_y)[s],
                       F(embParticleStream_position_z)[s]};
      if (r.relative) {
        for (uint32_t c = 0; c < 3; ++c) pos[c] += r.handle[c];
        Rotate(r.rotation, pos);
        for (uint32_t c = 0; c < 3; ++c) pos[c] = pos[c] * r.scale + r.position[c];
      }
      // The allowance grows with the coordinate, since the kernel's float error is relative to its
      // size.
      for (uint32_t c = 0; c < 3; ++c) ASSERT_NEAR(sprite.position[c], pos[c], 1e-4 * (1 + std::fabs(pos[c]))) << where;
      ASSERT_NEAR(sprite.stretch, Expected(r, embInstanceGraph_stretch, life) * r.stretch_base, 1e-5) << where;

      // Alignment.
      double a[3] = {0, 0, 0};
      // Type 1 aligns to the particle's packed direction, with x in the highest field, y in the
      // middle and z in the lowest. Type 2 takes the emitter's own y axis, and type 0 leaves the
      // vector at 0.
      if (r.align == 1) {
        const uint32_t d = U(embParticleStream_direction)[s];
        for (uint32_t c = 0; c < 3; ++c) a[c] = double((d >> (20 - 10 * c)) & 0x3FF) * 2.0 / 1022.0 - 1.0;
        if (r.relative) Rotate(r.rotation, a);
      } else if (r.align == 2) {
        a[1] = 1.0;
        Rotate(r.rotation, a);
      }
      const uint32_t alignment = Word(sprite, 7);
      for (uint32_t c = 0; c < 3; ++c)
        ASSERT_NEAR(int8_t(uint8_t(alignment >> (8 * c))), Trunc(a[c], 127.0, -127, 127), 1) << where;
      ASSERT_EQ(alignment >> 24, 0u) << where;

      // Orientation.
      const double age_s = F(embParticleStream_age)[s] * 0.001;
      double ax = 0, ay = 0, az;
      if (r.three_d) {
        const uint32_t packed = U(embParticleStream_roll)[s];
        ax = Field(packed, 20), ay = Field(packed, 10), az = Field(packed, 0);
        if (r.spin_3d) {
          ax += F(embParticleStream_pitch_spin)[s] * Expected(r, embInstanceGraph_pitch_spin, life) * age_s;
          ay += F(embParticleStream_yaw_spin)[s] * Expected(r, embInstanceGraph_yaw_spin, life) * age_s;
        }
      } else {
        az = F(embParticleStream_roll)[s];
      }
      // Roll spin applies under either flag, so an emitter with 3D spin also rolls when the roll
      // flag is off.
      if (r.spin_roll || r.spin_3d)
        az += F(embParticleStream_roll_spin)[s] * Expected(r, embInstanceGraph_roll_spin, life) * age_s;
      const double sx = std::sin(ax / 2), cx = std::cos(ax / 2), sy = std::sin(ay / 2), cy = std::cos(ay / 2),
                   sz = std::sin(az / 2), cz = std::cos(az / 2);
      // The product y * x * z of the three half-angle quaternions. With pitch and yaw at 0 it
      // reduces to (cos, 0, 0, sin) of half the roll, the flat sprite case.
      double qw = cx * cy * cz + sx * sy * sz, qx = sx * cy * cz + cx * sy * sz, qy = cx * sy * cz - sx * cy * sz,
             qz = cx * cy * sz - sx * sy * cz;
      // Multiplies by the inverse of the emitter's rotation from the left, matching the direction
      // in which Rotate turns positions.
      if (r.relative_angle) {
        const double rw = r.rotation[0], rx = r.rotation[1], ry = r.rotation[2], rz = r.rotation[3];
        const double nw = rw * qw + rx * qx + ry * qy + rz * qz;
        const double nx = rw * qx - rx * qw + rz * qy - ry * qz;
        const double ny = rw * qy - ry * qw + rx * qz - rz * qx;
        const double nz = rw * qz - rz * qw + ry * qx - rx * qy;
        qw = nw, qx = nx, qy = ny, qz = nz;
      }
      // Two units of slack: one for truncation falling on the other side of a whole number, and
      // some for the float sine and cosine.
      ASSERT_NEAR(Low16(Word(sprite, 4)), Trunc(qx, 32767, -32767, 32767), 2) << where;
      ASSERT_NEAR(High16(Word(sprite, 4)), Trunc(qy, 32767, -32767, 32767), 2) << where;
      ASSERT_NEAR(Low16(Word(sprite, 5)), Trunc(qz, 32767, -32767, 32767), 2) << where;
      ASSERT_NEAR(High16(Word(sprite, 5)), Trunc(qw, 32767, -32767, 32767), 2) << where;

      // Size.
      const double wv = Expected(r, embInstanceGraph_width, life);
      // Uniform lifetime size reads the width graph for the height too, though each side keeps its
      // own base size. If the base is uniform as well, the height is limited to the width.
      const double hv = r.lifetime_uniform ? wv : Expected(r, embInstanceGraph_height, life);
      const double width = r.scale * wv * F(embParticleStream_width)[s];
      double height = r.scale * hv * F(embParticleStream_height)[s];
      if (r.lifetime_uniform && r.base_uniform) height = std::min(width, height);
      ASSERT_NEAR(Word(sprite, 6) & 0xFFFF, Trunc(width, 511.984375, 0, 65535), 1) << where;
      ASSERT_NEAR(Word(sprite, 6) >> 16, Trunc(height, 511.984375, 0, 65535), 1) << where;

      // Colour.
      const double intensity =
          Expected(r, embInstanceGraph_intensity, life) * r.intensity * F(embParticleStream_intensity)[s];
      // With random colour the ramp position is the particle's stored random number, and the
      // gradient graph is ignored.
      const double ramp =
          r.random_color ? F(embParticleStream_random)[s] : Expected(r, embInstanceGraph_gradient_mapper, life);
      ASSERT_NEAR(Word(sprite, 8) & 0xFFFF, Trunc(intensity, 255.9921875, 0, 65535), 1) << where;
      ASSERT_NEAR(Word(sprite, 8) >> 16, Trunc(ramp, 255.9921875, 0, 65535), 1) << where;
      const uint32_t alpha = Word(sprite, 9);
      ASSERT_NEAR(alpha & 0xFF, Trunc(Expected(r, embInstanceGraph_curved_alpha, life), 255, 0, 255), 1) << where;
      ASSERT_NEAR((alpha >> 8) & 0xFF, Trunc(Expected(r, embInstanceGraph_alpha_sharpness, life), 255, 0, 255), 1)
          << where;
      ASSERT_NEAR((alpha >> 16) & 0xFF, Trunc(life, 255, 0, 255), 1) << where;
      ASSERT_EQ(alpha >> 24, 0u) << where;
      ASSERT_EQ(Word(sprite, 11), p) << where;  // new particles, buffer 0
    }
    emb_FreeStage(stage);
    Forget(stage);
  }
}

TEST_F(SpriteOutput, GraphEvaluatorsFollowTheGraphFlags) {
  Make(16, 4);
  const uint32_t set = descriptor->core.graph_set_index;
  // The graphs are edited after Make and before Constants, because the evaluators are chosen from
  // the flags at the time the constants are built.
  emb_graph *width = Graph(set, embEmitterGraph_overtime_width);
  width->flags |= embGraphFlag_bezier | embGraphFlag_oscillator;
  width->oscillator_frequency = 2.0f;
  width->oscillator_amplitude = 0.0f;
  width->easing_type = embEasingType_smooth_step;
  emb_graph *height = Graph(set, embEmitterGraph_overtime_height);
  height->flags |= embGraphFlag_bezier | embGraphFlag_oscillator;
  height->oscillator_frequency = 2.0f;
  height->oscillator_amplitude = 0.5f;
  height->easing_type = embEasingType_constant;
  alignas(16) emb_instance_constants k;
  emb_control_context ctx;
  Constants(&k, &ctx);
  EXPECT_TRUE(k.graphs[embInstanceGraph_width].curve);
  EXPECT_FALSE(k.graphs[embInstanceGraph_width].oscillation) << "an amplitude of 0 does not oscillate";
  EXPECT_FALSE(k.graphs[embInstanceGraph_height].curve) << "easing type 0 never gets the curve flag";
  EXPECT_TRUE(k.graphs[embInstanceGraph_height].oscillation);
  EXPECT_EQ(k.graphs[embInstanceGraph_width].graph, width);
  // A plain graph from 0 to 0 is read as its value.
  EXPECT_EQ(k.graphs[embInstanceGraph_gradient_mapper].graph, nullptr);
  EXPECT_EQ(k.graphs[embInstanceGraph_gradient_mapper].fallback, 0.0f);
}

// A graph that starts and ends at one value is read without evaluating it,
// and gives bit for bit what evaluating gives at every input in [0, 1]: never
// for -0, infinities or NaN, which evaluating changes, nor for denormals,
// which the control jobs read as 0, nor for curves or oscillations.
TEST_F(SpriteOutput, ConstantGraphsGiveTheirEvaluatedValueBitForBit) {
  Make(16, 4);
  const uint32_t set = descriptor->core.graph_set_index;
  const uint32_t position = embEmitterGraph_overtime_alpha_sharpness;
  const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 3.0e38f, 1.0e-40f, INFINITY, -INFINITY, NAN};
  const float inputs[] = {0.0f, 1.0e-30f, 0.1f, 0.5f, 0.9999999f, 1.0f};
  const uint32_t easings[] = {embEasingType_constant,        embEasingType_linear,       embEasingType_in_cubic,
                              embEasingType_out_cubic,       embEasingType_in_out_cubic, embEasingType_smooth_step,
                              embEasingType_out_in_quadratic};
  uint32_t shortcuts = 0;
  for (uint32_t easing : easings) {
    for (int variant = 0; variant < 3; ++variant) {  // plain, Bezier, oscillating
      for (float value : values) {
        SCOPED_TRACE(testing::Message() << "easing " << easing << " variant " << variant << " value " << value);
        Over(position, value, value, easing);
        emb_graph *graph = Graph(set, position);
        if (variant == 1) graph->flags |= embGraphFlag_bezier;
        if (variant == 2) {
          graph->flags |= embGraphFlag_oscillator;
          graph->oscillator_frequency = 2.0f;
          graph->oscillator_amplitude = 0.5f;
          emb__update_graph_oscillator(graph);
        }
        alignas(16) emb_instance_constants k;
        emb_control_context ctx;
        Constants(&k, &ctx);
        stage->control_jobs.clear();
        const emb_graph_evaluator &e = k.graphs[embInstanceGraph_alpha_sharpness];
        // Plain means that neither a curve nor an oscillation applies. Constant easing ignores the
        // Bezier flag, so that combination counts too: 7 easings without flags plus this one make
        // the 8 cases in the final count.
        const bool plain = variant == 0 || (variant == 1 && easing == embEasingType_constant);
        if (!plain) {
          // A curve or oscillation can leave the common end value between the nodes, so the
          // evaluator must keep the graph even when start and end are equal.
          EXPECT_EQ(e.graph, graph);
          continue;
        }
        shortcuts += e.graph == nullptr;
        // isnormal rejects zeros, denormals, infinities and NaN, so +0 is admitted separately. Of
        // the nine values, +0, 1, -2.5 and 3e38 pass.
        const bool exact = std::isnormal(value) || (value == 0.0f && !std::signbit(value));
        EXPECT_EQ(e.graph == nullptr, exact);
        for (float x : inputs) {
          alignas(16) float got[4], want[4];
          _mm_store_ps(got, emb__instance_graph_value(&e, _mm_set1_ps(x)));
          _mm_store_ps(want,
                       emb__motion_graph_value(graph, emb__get_easing_function(easing), false, false, _mm_set1_ps(x)));
          // Compares bytes because float equality would accept -0 for +0 and reject NaN against
          // itself.
          EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "x " << x << ": " << got[0] << " for " << want[0];
        }
      }
    }
  }
  EXPECT_EQ(shortcuts, 4u * 8u);  // +0, 1, -2.5 and 3e38, for each of the 8 plain cases
}

TEST_F(SpriteOutput, StretchIsPerFrameOverTheTimeSinceTheLastOutput) {
  Make(16, 1);
  Over(embEmitterGraph_overtime_stretch, 2.0f, 2.0f);
  Instance(stage, handle).stretch = 3.0f;
  stage->non_output_seconds = 0.03;  // 30 ms of ticks without output before this 20 ms one
  Run();
  // The time since the last output is 0.03 + 0.02 = 0.05 s, three frames of 1/60 s, so 2 x 3 = 6
  // is divided by 3 and gives 2.
  EXPECT_NEAR(Sprite(0).stretch, 2.0 * 3.0 * 0.016666668 / 0.05, 1e-6);
  // Both parts must be 0 to reach the case without elapsed time, where dividing would not give a
  // finite stretch.
  stage->tick_seconds = 0.0;
  stage->non_output_seconds = 0.0;
  Run();
  EXPECT_FLOAT_EQ(Sprite(0).stretch, 6.0f) << "no time since the last output: the stretch as it is";
}

TEST_F(SpriteOutput, CaptureBankReceivesWorldPositions) {
  Make(16, 4);
  // An emitter nothing captures from may have no bank, so the test takes a free one under the
  // emitter's key.
  if (emitter->capture_bank == EMB_NO_INDEX) {
    emitter->capture_bank = emb__get_free_capture_bank(stage, emitter->key);
    ASSERT_NE(emitter->capture_bank, EMB_NO_INDEX);
  }
  emb_soa_buffer &capture = stage->capture_banks.banks[emitter->capture_bank];
  ASSERT_TRUE(emb__init_spawn_capture_soa(&capture, emb__capture_bank_streams(stage, emitter->capture_bank), 16));
  // The relative flag makes world and local positions differ: with the emitter at y = 5, a
  // captured y of 5 shows that the transformed position was stored.
  emitter->property_flags |= embPropertyFlag_spawn_location_source | embPropertyFlag_relative_position;
  emitter->position[1] = 5.0f;
  F(embParticleStream_life_fraction)[2] = 1.5f;
  Run();
  emb_capture_bank_streams *streams = emb__capture_bank_streams(stage, emitter->capture_bank);
  const float *cx = static_cast<const float *>(streams->stream[embCaptureStream_position_x]);
  const float *cy = static_cast<const float *>(streams->stream[embCaptureStream_position_y]);
  const float *cl = static_cast<const float *>(streams->stream[embCaptureStream_life_fraction]);
  // The ring starts at 0, so particle p is found at index p of the capture streams.
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(cx[p], float(p));
    EXPECT_EQ(cy[p], 5.0f);
  }
  EXPECT_EQ(cl[0], 0.5f);
  EXPECT_EQ(cl[2], 1.0f) << "clamped to 1";
}
