// Sprite-data recording: the counting and capture passes, frame offsets,
// automatic length, looping, compression, links and release of the stage.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/stage/ribbon_fixture.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "stage/recording/recording_internal.h"
#include "stage/ribbons/ribbons_internal.h"

// Derived state of an emitter (its header clashes with the stage's flag names).
float emb__update_emitter_max_life(emb_effect_descriptor *descriptor);

namespace {

// The all-ones index stands for "no such entry" throughout these tests: a sprite or ribbon without
// a link, a ribbon without a first segment, and an effect or instance that could not be added.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Milliseconds per tick at 60 Hz, about 16.67. It is kept as a double so that expected lengths are
// multiplied first and rounded to float once, as in float(32 * kTick), about 533.33 ms.
constexpr double kTick = 1000.0 / 60.0;

// Fixture for the recorder. Stream builds an effect with known spawn and life values, Record runs
// the recorder on it, and Library or Own gives the record to check. Records from Own belong to the
// fixture, while those found through Library belong to the library.
class RecordingTest : public StaticRibbonTest {
 protected:
  // A failed ASSERT returns from the test body early, so the records are released here and not in
  // the tests. The buffers of each record go first, then the struct itself, and all of this
  // happens before the base fixture is torn down.
  void TearDown() override {
    for (emb_sprite_data *sd : own_) {
      emb__free_sprite_data(sd);
      delete sd;
    }
    own_.clear();
    TickTest::TearDown();
  }

  // The whole particle pipeline (ageing, uid records, sprite output) is
  // linked in.
  static bool Pipeline() {
    // The tests that read uids, ages, links or live counts skip themselves when one of these four
    // functions is missing, because the recorder then has no such data to give.
    return Present(emb__control_particle_age) && Present(emb__control_particle_uid) &&
           Present(emb__control_particle_instances) && Present(emb__update_ribbon_bucket_emitters);
  }
  // Whether a function that may be declared weakly is defined.
  template <typename F>
  static bool Present(F *function) {
    // A compiler may assume that a function's address is not null and fold the comparison to true.
    // Going through a volatile pointer forces a real load, so an undefined weak symbol is seen as
    // null.
    F *volatile held = function;
    return held != nullptr;
  }

  // An effect of one point emitter spawning `per_second` particles that live
  // `life` ms; with `until` above 0 it stops spawning at that time (and is
  // finite).
  emb_effect_descriptor *Stream(const char *name, float per_second, float life, float until = 0.0f) {
    emb_effect_descriptor *effect = Still(name, 1, per_second);
    emb_effect_descriptor *e = effect->children.data[0];
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, life);
    // Without variation the life is the given one, so tick counts can be worked out by hand: 200
    // ms is 12 ticks, 100 ms is 6, 50 ms is 3.
    Constant(e->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    // Three nodes make a step: the rate is held up to `until` and falls to 0 within a thousandth
    // of a millisecond. With `until` at 0 the amount stays as it was built and the effect goes on
    // spawning.
    if (until > 0.0f)
      SetGraph(e->core.graph_set_index, embEmitterGraph_base_amount,
               {{0.0f, per_second}, {until, per_second}, {until + 0.001f, 0.0f}});
    // The life graphs were changed directly, so the emitter's maximum life has to be derived from
    // them again before the effect is used.
    emb__update_emitter_max_life(e);
    // Settings are added just once per effect, but the values below are written in either case.
    // Every test thus starts from 32 frames, seed 7, no flags and no compression, and changes what
    // it is about.
    if (!Settings(effect)) emb__add_sprite_data_settings(library, effect);
    emb_sprite_data_settings *s = Settings(effect);
    s->frames = 32;
    s->frame_offset = 0;
    s->extra_frames_count = 0;
    s->seed = 7;
    s->flags = 0;
    s->playback_speed = 1.0f;
    s->recording_frame_rate = 60.0f;
    return effect;
  }
  static emb_sprite_data_settings *Settings(emb_effect_descriptor *effect) {
    return emb__get_descriptor_sprite_data_settings(effect);
  }
  // Finds the record the library holds under the effect's path hash. The tests also use it to show
  // that a refused or cancelled recording left no entry there.
  emb_sprite_data *Library(emb_effect_descriptor *effect) { return library->sprite_data.Find(effect->path_hash); }
  // A caller-owned record, freed by the fixture.
  emb_sprite_data *Own() {
    auto *sd = new emb_sprite_data;
    // A zero-filled record is an empty one, with null buffers and zero counts. The cancel test
    // relies on this when it expects the counts to be still 0.
    std::memset(static_cast<void *>(sd), 0, sizeof *sd);
    own_.push_back(sd);
    return sd;
  }

  // Records at 60 Hz with the effect's own settings. Without `into` the result is kept in the
  // library under the effect's path hash; with it, the given record is filled and the library gets
  // no entry.
  bool Record(emb_stage *stage, emb_effect_descriptor *effect, emb_sprite_data *into = nullptr,
              uint32_t *progress = nullptr) {
    const float camera[3] = {0.0f, 0.0f, -10.0f};
    uint32_t local = 0;
    // The recorder is handed a valid progress counter in either case, a local one if the test does
    // not want to read it.
    return emb__record_sprite_data(stage, effect, Settings(effect), into, 60.0f, camera, progress ? progress : &local);
  }

  // Adds up the frames again, independently of the stored total. It goes by frame_count and not by
  // the size of the list, since a compressed list has one entry more than it has frames.
  static uint32_t Sum(const emb_sprite_data_info &info) {
    uint32_t n = 0;
    for (uint32_t f = 0; f < info.frame_count; ++f) n += info.frames.data[f].total_sprites;
    return n;
  }

  // The sprites a plain stage shows tick by tick, for the same effect.
  std::vector<uint32_t> PlainRun(emb_effect_descriptor *effect, uint32_t ticks) {
    emb_stage *stage = Seeded(256);
    // The plain run takes the seed of the recording settings, so that both runs spawn alike and
    // their counts can be compared tick by tick.
    emb_SetStageSeed(stage, Settings(effect)->seed);
    // ASSERT_NE cannot be used here: it returns without a value, and this function returns a
    // vector.
    EXPECT_NE(emb__add_effect_to_stage(stage, effect), kNone);
    std::vector<uint32_t> shown;
    for (uint32_t t = 0; t < ticks; ++t) {
      emb_UpdateStage(stage, kTick);
      // The sprite count is read once the update has been completed, which makes it the count of
      // this tick and not of a half-done one.
      emb_CompleteStageUpdate(stage);
      shown.push_back(stage->sprite_count);
    }
    return shown;
  }

  std::vector<emb_sprite_data *> own_;
};

TEST_F(RecordingTest, ThirtyTwoFramesRecordThirtyTwoTicks) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Stream", 60.0f, 100.0f);
  // Starts from a value the recorder does not report, so the check below shows that the counter
  // was written.
  uint32_t progress = 99;
  ASSERT_TRUE(Record(stage, effect, nullptr, &progress));
  EXPECT_EQ(progress, 1u) << "no compression stage was entered";
  emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  const emb_sprite_data_info &info = sd->recorded;
  EXPECT_EQ(info.frame_count, 32u);
  ASSERT_EQ(info.frames.size, 32u);
  EXPECT_FLOAT_EQ(info.animation_length_in_time, float(32 * kTick));
  EXPECT_EQ(Settings(effect)->frames, 32u);
  EXPECT_EQ(Settings(effect)->compressed_frames, 32u);
  EXPECT_FLOAT_EQ(Settings(effect)->animation_length, float(32 * kTick));
  EXPECT_EQ(info.total_sprites, Sum(info));
  // A recorded sprite takes 48 bytes, the size the memory comparisons further down use too.
  EXPECT_EQ(info.total_memory_for_sprites, info.total_sprites * 48u);
  EXPECT_EQ(info.frames.data[0].total_sprites, 1u) << "one particle a tick, the first frame its first tick";
  // Offsets run over the frames and layers without gaps.
  uint32_t running = 0;
  for (const emb_frame_meta &frame : info.frames) {
    EXPECT_EQ(frame.first_sprite, running);
    // An empty layer still gets an offset, namely the place where its sprites would start. With 3
    // sprites in layer 0 of the first frame and none elsewhere, the offsets are 0, 3, 3, 3 and the
    // next frame starts at 3.
    for (uint32_t layer = 0; layer < 4; ++layer) {
      EXPECT_EQ(frame.index_offset[layer], running);
      running += frame.sprite_count[layer];
    }
  }
  EXPECT_EQ(running, info.total_sprites);
  EXPECT_EQ(sd->recorded_sprites.count, info.total_sprites);
  // A blend of 1 marks a sprite that is there for its whole frame. Lower values come up only when
  // compression merges a later frame into an earlier one.
  for (uint32_t i = 0; i < info.total_sprites; ++i) EXPECT_FLOAT_EQ(sd->recorded_sprite_streams.blend[i], 1.0f);
}

// A cancel request stops the recording at its next tick: nothing is recorded
// into the given record, the stage is free again, and a recording without
// one runs as before.
TEST_F(RecordingTest, ACancelStopsTheRecordingAndLeavesTheRecordEmpty) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Stream", 60.0f, 100.0f);
  // Long enough that the second recording below is still running when the other thread raises the
  // flag.
  Settings(effect)->frames = 5000;
  // Raised before the call, so the first recording has to stop without any help from a second
  // thread.
  std::atomic<uint8_t> cancel{1};
  emb_sprite_data *sd = Own();
  const float camera[3] = {0.0f, 0.0f, -10.0f};
  uint32_t progress = 0;
  EXPECT_FALSE(emb__record_sprite_data(stage, effect, Settings(effect), sd, 60.0f, camera, &progress, &cancel));
  EXPECT_EQ(sd->recorded.frame_count, 0u);
  EXPECT_EQ(sd->recorded_sprites.count, 0u);
  EXPECT_EQ(Library(effect), nullptr);
  // Cancelled from another thread while it records.
  cancel = 0;
  // The thread waits until the recorder reports progress and then raises the flag. The counter is
  // a plain integer, so it is read through an atomic_ref, which makes each pass of the loop load
  // it anew.
  std::thread stopper([&] {
    while (std::atomic_ref<uint32_t>(progress).load() == 0) std::this_thread::yield();
    cancel = 1;
  });
  // The result is checked with EXPECT because an ASSERT would return before the join, and
  // destroying a thread that is still joinable ends the whole program.
  EXPECT_FALSE(emb__record_sprite_data(stage, effect, Settings(effect), sd, 60.0f, camera, &progress, &cancel));
  stopper.join();
  EXPECT_EQ(sd->recorded_sprites.count, 0u);
  // The stage is free for the next recording.
  Settings(effect)->frames = 32;
  // The flag is still raised from the cancelled run and would stop this one as well.
  cancel = 0;
  EXPECT_TRUE(emb__record_sprite_data(stage, effect, Settings(effect), sd, 60.0f, camera, &progress, &cancel));
  EXPECT_EQ(sd->recorded.frame_count, 32u);
}

TEST_F(RecordingTest, ASpeedOfOneSharesTheRecordedStorage) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Shared", 60.0f, 100.0f);
  ASSERT_TRUE(Record(stage, effect));
  emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  // At a speed of 1 nothing has to be merged, so the compressed side points at the recorded
  // buffer. Code that frees or replaces one side must therefore treat the two as one allocation.
  EXPECT_EQ(sd->compressed_sprites.data, sd->recorded_sprites.data);
  EXPECT_EQ(sd->compressed_sprite_streams.sprites, sd->recorded_sprite_streams.sprites);
  EXPECT_NE(sd->compressed.frames.data, sd->recorded.frames.data) << "the frame lists are copies";
  ASSERT_EQ(sd->compressed.frames.size, sd->recorded.frames.size);
  // The two lists are separate memory, so their contents are compared byte by byte; the sizes were
  // found equal just before, which keeps the comparison inside both.
  EXPECT_EQ(std::memcmp(sd->compressed.frames.data, sd->recorded.frames.data,
                        sizeof(emb_frame_meta) * sd->recorded.frames.size),
            0);
  EXPECT_EQ(sd->compressed.frame_count, sd->recorded.frame_count);
  EXPECT_EQ(sd->compressed.total_sprites, sd->recorded.total_sprites);
  EXPECT_FLOAT_EQ(sd->playback_speed, 1.0f);
  // Re-recording frees the old data (the shared storage once) and reuses the record.
  ASSERT_TRUE(Record(stage, effect));
  // The second recording found the entry of the same path hash, so the library still holds one
  // record and not two.
  EXPECT_EQ(library->sprite_data.Count(), 1u);
}

TEST_F(RecordingTest, HalfSpeedCompressesToSixteenFrames) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Half", 60.0f, 100.0f);
  // Half speed keeps 32 * 0.5 = 16 frames, so two recorded ticks share one compressed frame.
  Settings(effect)->playback_speed = 0.5f;
  uint32_t progress = 0;
  ASSERT_TRUE(Record(stage, effect, nullptr, &progress));
  EXPECT_EQ(progress, 6u);
  emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  const emb_sprite_data_info &rec = sd->recorded, &out = sd->compressed;
  EXPECT_EQ(rec.frame_count, 32u);
  EXPECT_EQ(out.frame_count, 16u);
  ASSERT_EQ(out.frames.size, 17u);
  EXPECT_EQ(out.frames.data[16].total_sprites, 0u) << "the last entry stays empty";
  // Compression does not shorten the animation: 16 frames of two ticks each last as long as the 32
  // recorded ticks, about 533.33 ms.
  EXPECT_FLOAT_EQ(out.animation_length_in_time, float(16 * 2 * kTick));
  EXPECT_EQ(Settings(effect)->compressed_frames, 16u);
  EXPECT_FLOAT_EQ(Settings(effect)->animation_length, out.animation_length_in_time);
  EXPECT_NE(sd->compressed_sprites.data, sd->recorded_sprites.data);
  EXPECT_EQ(out.total_sprites, Sum(out));
  EXPECT_EQ(out.total_memory_for_sprites, out.total_sprites * 48u);
  // The buffer may be larger than what is used, so total_sprites and not the capacity tells how
  // many entries are valid.
  EXPECT_GE(sd->compressed_sprites.capacity, out.total_sprites);
  // Compressed frame o holds all of recorded frame 2o and the sprites of frame
  // 2o + 1 that have no link, blended by how far into the frame they start.
  for (uint32_t o = 0; o < 16; ++o) {
    const emb_frame_meta &frame = out.frames.data[o];
    const emb_frame_meta &whole = rec.frames.data[2 * o];
    EXPECT_GE(frame.total_sprites, whole.total_sprites) << o;
    uint32_t unlinked = 0;
    const emb_frame_meta &later = rec.frames.data[2 * o + 1];
    // A sprite with a link was there in the frame before and is already covered by recorded frame
    // 2o. One without a link appeared in frame 2o + 1 and would be lost if it were not merged in.
    for (uint32_t i = later.index_offset[0]; i < later.index_offset[0] + later.sprite_count[0]; ++i)
      unlinked += sd->recorded_sprite_streams.sprites[i].link == kNone;
    EXPECT_EQ(frame.total_sprites, whole.total_sprites + unlinked) << o;
    // The merged sprites follow those of the whole frame. Recorded frame 5 falls at 5 * 0.5 = 2.5,
    // so its new sprites go to the end of compressed frame 2 with a blend of 0.5, and they have no
    // link.
    for (uint32_t k = whole.total_sprites; k < frame.total_sprites; ++k) {
      const uint32_t i = frame.index_offset[0] + k;
      EXPECT_FLOAT_EQ(sd->compressed_sprite_streams.blend[i], 0.5f);
      EXPECT_EQ(sd->compressed_sprite_streams.sprites[i].link, kNone);
    }
  }
}

TEST_F(RecordingTest, AFrameOffsetSkipsTicksAndUnlinksTheFirstFrame) {
  // A life of 1000 ms is 60 ticks, longer than the 42 ticks the offset run needs. No particle
  // dies, the count grows with each tick, and equal counts therefore mean equal ticks.
  emb_effect_descriptor *effect = Stream("Offset", 60.0f, 1000.0f);
  ASSERT_TRUE(Record(Seeded(256), effect, Own()));
  const emb_sprite_data *straight = own_.back();
  Settings(effect)->frame_offset = 10;
  // A recording writes its frame count back into the settings, so the count is set again before
  // the next one.
  Settings(effect)->frames = 32;
  emb_sprite_data *offset = Own();
  ASSERT_TRUE(Record(Seeded(256), effect, offset));
  ASSERT_EQ(offset->recorded.frame_count, 32u);
  // The first captured tick is the eleventh tick of the straight recording.
  EXPECT_EQ(offset->recorded.frames.data[0].total_sprites, straight->recorded.frames.data[10].total_sprites);
  EXPECT_EQ(offset->recorded.frames.data[5].total_sprites, straight->recorded.frames.data[15].total_sprites);
  const emb_frame_meta &first = offset->recorded.frames.data[0];
  // More than one sprite means that some of them were spawned in skipped ticks, and these are the
  // ones whose links have to be cleared.
  ASSERT_GT(first.total_sprites, 1u);
  // The ticks before the first captured frame were not stored, so a link from it would name a
  // sprite that is not in the record.
  for (uint32_t i = 0; i < first.total_sprites; ++i)
    EXPECT_EQ(offset->recorded_sprite_streams.sprites[first.first_sprite + i].link, kNone) << i;
}

TEST_F(RecordingTest, LinksNameTheSameParticleInThePreviousFrame) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  // Two particles a tick, each living 150 ms or 9 ticks, so most sprites have a predecessor to
  // link to.
  emb_effect_descriptor *effect = Stream("Links", 120.0f, 150.0f);
  ASSERT_TRUE(Record(Seeded(256), effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  const emb_sprite_data_info &info = sd->recorded;
  uint32_t linked = 0;
  for (uint32_t f = 0; f < info.frame_count; ++f) {
    const emb_frame_meta &frame = info.frames.data[f];
    for (uint32_t i = frame.first_sprite; i < frame.first_sprite + frame.total_sprites; ++i) {
      const uint32_t link = sd->recorded_sprite_streams.sprites[i].link;
      // A sprite without a link is one that was not there in the frame before, such as a newly
      // spawned one.
      if (link == kNone) continue;
      ++linked;
      ASSERT_LT(link, info.total_sprites);
      EXPECT_EQ(sd->recorded_sprite_streams.uids[link].uid, sd->recorded_sprite_streams.uids[i].uid);
      // Frame 0 has no frame before it to check against. For the others the link has to fall
      // within the sprites of the previous frame and name the same uid, one tick younger.
      if (f > 0) {
        const emb_frame_meta &prev = info.frames.data[f - 1];
        EXPECT_GE(link, prev.first_sprite);
        EXPECT_LT(link, prev.first_sprite + prev.total_sprites);
        EXPECT_EQ(sd->recorded_sprite_streams.uids[link].age + 1, sd->recorded_sprite_streams.uids[i].age);
      }
    }
  }
  EXPECT_GT(linked, info.total_sprites / 2) << "most particles live for several frames";
}

TEST_F(RecordingTest, TheSameSeedRecordsTheSameBytes) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  emb_effect_descriptor *effect = Stream("Seeded", 90.0f, 200.0f);
  // Area emission replaces the single point, so the spawn positions differ and equal bytes say
  // more about the seed.
  ControlsOf(effect->children.data[0]).emission_type = embEmissionType_area;
  emb_sprite_data *a = Own(), *b = Own();
  ASSERT_TRUE(Record(Seeded(256), effect, a));
  // The stage starts with room for 64 sprites instead of 256. The recorded data must not depend on
  // this.
  ASSERT_TRUE(Record(Seeded(64), effect, b)) << "a stage of another size";
  ASSERT_EQ(a->recorded.total_sprites, b->recorded.total_sprites);
  ASSERT_EQ(a->recorded.frames.size, b->recorded.frames.size);
  EXPECT_EQ(
      std::memcmp(a->recorded.frames.data, b->recorded.frames.data, sizeof(emb_frame_meta) * a->recorded.frames.size),
      0);
  const uint32_t n = a->recorded.total_sprites;
  // Whole streams are compared as raw bytes, 48 per sprite and 12 per uid record. The totals were
  // asserted equal above, so neither comparison reads past the shorter stream.
  EXPECT_EQ(std::memcmp(a->recorded_sprite_streams.sprites, b->recorded_sprite_streams.sprites, 48u * n), 0);
  EXPECT_EQ(std::memcmp(a->recorded_sprite_streams.uids, b->recorded_sprite_streams.uids, 12u * n), 0);
}

TEST_F(RecordingTest, TheCountAndCapturePassesRunTheirJobsOnWorkers) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  // Four particles a tick living 12 ticks give up to about 48 live sprites, more work than the
  // other streams here.
  emb_effect_descriptor *effect = Stream("Workers", 240.0f, 200.0f);
  Settings(effect)->playback_speed = 0.5f;
  emb_sprite_data *inline_run = Own();
  // This run has to come before emb_BeginEmberloom below, since it is the reference the threaded
  // result is held against.
  ASSERT_TRUE(Record(Seeded(256), effect, inline_run));
  ASSERT_NE(emb_BeginEmberloom(3, 0, nullptr), nullptr);
  emb_sprite_data *threaded = Own();
  ASSERT_TRUE(Record(Seeded(256), effect, threaded));
  // An ASSERT, because the byte comparison below would run past the end of a stream if the totals
  // differed.
  ASSERT_EQ(threaded->compressed.total_sprites, inline_run->compressed.total_sprites);
  const uint32_t n = threaded->compressed.total_sprites;
  EXPECT_EQ(
      std::memcmp(threaded->compressed_sprite_streams.sprites, inline_run->compressed_sprite_streams.sprites, 48u * n),
      0);
  EXPECT_EQ(std::memcmp(threaded->recorded_sprite_streams.sprites, inline_run->recorded_sprite_streams.sprites,
                        48u * threaded->recorded.total_sprites),
            0);
}

TEST_F(RecordingTest, AutomaticLengthEndsWithTheLastLiveTick) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  emb_effect_descriptor *effect = Stream("Burst", 120.0f, 100.0f, 50.0f);
  ASSERT_TRUE(emb__is_finite_effect(effect));
  Settings(effect)->flags = embSpriteData_auto_length;
  Settings(effect)->frames = 5;  // ignored with auto length on a finite effect
  // The counts of a plain run give the expected length. It shares the seed and the effect with the
  // recording, so the two can be compared frame by frame.
  const std::vector<uint32_t> shown = PlainRun(effect, 60);
  uint32_t first = kNone, last = 0;
  // Finds the first and the last tick that show sprites. If they were 0 and 8, the recording would
  // have 8 - 0 + 1 = 9 frames, and frame f would be tick 0 + f.
  for (uint32_t t = 0; t < shown.size(); ++t)
    if (shown[t]) {
      if (first == kNone) first = t;
      last = t;
    }
  ASSERT_NE(first, kNone);
  // If sprites were still alive in the last plain tick, the true end would be unknown and the
  // comparison would prove nothing.
  ASSERT_LT(last, 59u) << "the burst dies out within the plain run";
  ASSERT_TRUE(Record(Seeded(256), effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->recorded.frame_count, last - first + 1);
  EXPECT_EQ(Settings(effect)->frames, last - first + 1);
  for (uint32_t f = 0; f < sd->recorded.frame_count; ++f)
    EXPECT_EQ(sd->recorded.frames.data[f].total_sprites, shown[first + f]) << f;
}

TEST_F(RecordingTest, LoopsMergeLaterLapsIntoTheFirstFrames) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  // Particles live 12 ticks; the loop is 8 frames long; spawning stops after
  // 4 ticks, so the last particles die in the second lap.
  emb_effect_descriptor *effect = Stream("Loop", 60.0f, 200.0f, 60.0f);
  emb_sprite_data_settings *s = Settings(effect);
  s->flags = embSpriteData_loop;
  s->frames = 8;
  s->extra_frames_count = 0;
  const std::vector<uint32_t> shown = PlainRun(effect, 40);
  ASSERT_TRUE(Record(Seeded(256), effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  const emb_sprite_data_info &info = sd->recorded;
  ASSERT_EQ(info.frame_count, 8u);
  // Frame k holds the sprites of ticks k, k + 8, ... merged.
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t expected = 0;
    // Steps through the laps: frame 0 collects ticks 0, 8, 16 and so on, frame 7 collects ticks 7,
    // 15, 23.
    for (uint32_t t = k; t < shown.size(); t += 8) {
      bool ended = false;
      // A tick counts as long as the effect has not run out. Once the count has dropped from above
      // 0 to 0 at some tick up to t, that tick and those after it add nothing. Empty ticks before
      // the first sprite do not end the run.
      for (uint32_t u = 1; u <= t; ++u) ended = ended || (shown[u] == 0 && shown[u - 1] != 0);
      if (!ended) expected += shown[t];
    }
    EXPECT_EQ(info.frames.data[k].total_sprites, expected) << k;
  }
  EXPECT_GT(info.frames.data[0].total_sprites, shown[0]) << "a second lap merged into frame 0";
  // A later lap's sprites go before the earlier laps' ones: frame 0 ends with
  // the sprite of the first tick (age 0), all before it are older; and frame
  // 0's later-lap sprites link into the last frame.
  const emb_frame_meta &zero = info.frames.data[0], &last = info.frames.data[7];
  ASSERT_GT(zero.total_sprites, 1u);
  EXPECT_EQ(sd->recorded_sprite_streams.uids[zero.first_sprite + zero.total_sprites - 1].age, 0u);
  // At tick 8 the particles spawned in ticks 0 to 3 are 8 to 5 ticks old, so a sprite younger than
  // 4 could not have come from the later lap.
  for (uint32_t i = zero.first_sprite; i + 1 < zero.first_sprite + zero.total_sprites; ++i)
    EXPECT_GE(sd->recorded_sprite_streams.uids[i].age, 4u) << i;
  // With one particle spawned in each of the first four ticks, tick 0 shows 1 sprite and tick 8
  // shows 4. Frame 0 then holds 5, of which 4 are merged.
  EXPECT_EQ(zero.counters[1], zero.total_sprites - shown[0]) << "the merged count of layer 0";
  uint32_t into_last = 0;
  for (uint32_t i = zero.first_sprite; i < zero.first_sprite + zero.total_sprites; ++i) {
    const uint32_t link = sd->recorded_sprite_streams.sprites[i].link;
    // The sprite spawned in the first tick has no predecessor. Those of tick 8 were alive in tick
    // 7, which is frame 7, so in a loop the frame before frame 0 is the last one.
    if (link == kNone) continue;
    EXPECT_GE(link, last.first_sprite);
    EXPECT_LT(link, last.first_sprite + last.total_sprites);
    EXPECT_EQ(sd->recorded_sprite_streams.uids[link].uid, sd->recorded_sprite_streams.uids[i].uid);
    ++into_last;
  }
  EXPECT_GT(into_last, 0u);
}

// An observer for a stage's ticks. The callback is called for several phases, and counting the
// effects phase alone gives one count a tick. The counter is static and has to be reset before
// each use.
struct TickCounter {
  static inline uint32_t ticks = 0;
  static void Observe(emb_stage *, uint32_t phase, void *) { ticks += phase == embTickPhase_effects; }
};

TEST_F(RecordingTest, ALoopedRecordingOfALoopingEffectRunsOutAfterItsExtraFrames) {
  if (!Pipeline()) GTEST_SKIP() << "the particle control kernels are not linked in";
  // The effect loops every 8 ticks and spawns for ever; after the wrap and
  // 3 extra frames it is told to run out, and stops at its next loop start.
  emb_effect_descriptor *effect = Stream("Looping", 60.0f, 50.0f);
  // The effect's own loop is as long as the recorded one, 8 ticks, so its loop starts fall on
  // ticks 8, 16, 24.
  effect->core.loop_length = float(8 * kTick);
  emb_sprite_data_settings *s = Settings(effect);
  s->flags = embSpriteData_loop;
  s->frames = 8;
  s->extra_frames_count = 3;
  TickCounter::ticks = 0;
  emb_stage *stage = Seeded(256);
  stage->tick_jobs.observe = &TickCounter::Observe;
  ASSERT_TRUE(Record(stage, effect));
  // The counter covers the counting and the capture pass together. After 8 frames and 3 extra ones
  // the next loop start is tick 16, and the last particles live 3 ticks more, so a pass needs
  // about 19 ticks, far below the 40 allowed. A run that did not stop spawning would not end.
  EXPECT_LT(TickCounter::ticks, 2u * 40u) << "both passes end within a few loops";
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->recorded.frame_count, 8u);
  EXPECT_EQ(sd->recorded.total_sprites, Sum(sd->recorded));
}

TEST_F(RecordingTest, AZeroFrameCountRecordsNothing) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Nothing", 60.0f, 100.0f);
  Settings(effect)->frames = 0;
  // No frames is a refusal: the call returns false, makes no library entry, and leaves the stage
  // out of recording mode and ready for other effects.
  EXPECT_FALSE(Record(stage, effect));
  EXPECT_EQ(Library(effect), nullptr);
  EXPECT_EQ(stage->control.recording, 0u);
  EXPECT_NE(emb__add_effect_to_stage(stage, effect), kNone) << "the stage was released";
}

TEST_F(RecordingTest, TheStageIsReleasedAndRestored) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Release", 60.0f, 100.0f, 30.0f);
  // The warm-up, the camera and the rate are set to values the recording cannot use as they are,
  // so the checks below tell a restored value from one left behind.
  effect->warmup_time = 250.0f;
  Settings(effect)->flags = embSpriteData_loop;
  Settings(effect)->frames = 4;
  Settings(effect)->recording_frame_rate = 500.0f;
  const float camera[3] = {1.0f, 2.0f, 3.0f};
  std::memcpy(stage->camera_position, camera, sizeof camera);
  // An effect is already running when the recording starts. The recorder takes over the whole
  // stage, so this effect is gone afterwards.
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), kNone);
  ASSERT_TRUE(Record(stage, effect));
  EXPECT_EQ(stage->flags & (embStageFlag_recording | embStageFlag_capture_arrays | embStageFlag_recording_loop), 0u);
  EXPECT_EQ(stage->control.recording, 0u);
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 0u) << "the stage is cleared";
  // Record passes a camera at (0, 0, -10), so y would read 0 here if the stage's own position had
  // not been put back.
  EXPECT_FLOAT_EQ(stage->camera_position[1], 2.0f);
  EXPECT_FLOAT_EQ(effect->warmup_time, 250.0f);
  // Unlike the warm-up, the rate is not put back: 500 is limited to 240 and the limited value
  // stays in the settings.
  EXPECT_FLOAT_EQ(Settings(effect)->recording_frame_rate, 240.0f);
  // The link buffers are needed during a capture alone, and their memory is given back with the
  // stage.
  EXPECT_EQ(stage->capture_links[0][0].capacity, 0u);
  // The stage runs as before, its sprites in its instance buffer.
  effect->warmup_time = 0.0f;
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), kNone);
  emb_UpdateStage(stage, kTick);
  emb_CompleteStageUpdate(stage);
  EXPECT_EQ(stage->sprite_count, 1u);
  EXPECT_EQ(stage->instances[0].size, 1u);
}

TEST_F(RecordingTest, UnusableArgumentsAreRefused) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("Args", 60.0f, 100.0f);
  ClearMessages();
  // The four refused calls have, in turn, no stage, no settings, an emitter in place of an effect,
  // and a rate of 0. Each returns false and reports one error, hence the count of 4.
  EXPECT_FALSE(emb_RecordSpriteData(effect, Settings(effect), nullptr, nullptr, 60.0f, nullptr));
  EXPECT_FALSE(emb_RecordSpriteData(effect, nullptr, nullptr, stage, 60.0f, nullptr));
  EXPECT_FALSE(emb_RecordSpriteData(effect->children.data[0], Settings(effect), nullptr, stage, 60.0f, nullptr));
  EXPECT_FALSE(emb_RecordSpriteData(effect, Settings(effect), nullptr, stage, 0.0f, nullptr));
  EXPECT_EQ(CountMessages("Emberloom error"), 4u) << AllMessages();
  EXPECT_EQ(Library(effect), nullptr);
  // The same call with usable arguments succeeds although the record and the last argument are
  // null, so these two are optional.
  EXPECT_TRUE(emb_RecordSpriteData(effect, Settings(effect), nullptr, stage, 60.0f, nullptr));
  EXPECT_NE(Library(effect), nullptr);
}

TEST_F(RecordingTest, AnEffectTheStageCannotTakeEndsWithNoFrames) {
  emb_stage *stage = MakeStage(1, 1);
  emb_effect_descriptor *effect = Stream("TooBig", 60.0f, 100.0f);
  Emitter(effect, "Second");  // two emitters on a stage of one
  Quiet(effect->children.data[1], 60.0f);
  // The recorder returns true here, unlike for a frame count of 0, and makes a record without
  // frames. Callers that need sprites have to look at frame_count as well as at the result.
  ASSERT_TRUE(Record(stage, effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->recorded.frame_count, 0u);
  EXPECT_EQ(sd->recorded.total_sprites, 0u);
  EXPECT_EQ(Settings(effect)->frames, 0u);
}

TEST_F(RecordingTest, RibbonsAreRecordedWithTheirSegmentPoints) {
  if (!Pipeline()) GTEST_SKIP() << "the control kernels are not linked in";
  emb_effect_descriptor *effect = Stream("Ribbons", 60.0f, 100.0f);
  emb_effect_descriptor *r = StaticRibbon(effect, "Trail", 8, 30.0f, 150.0f);
  Settings(effect)->frames = 12;
  ASSERT_TRUE(Record(Seeded(256), effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  const emb_sprite_data_info &info = sd->recorded;
  ASSERT_EQ(info.frame_count, 12u);
  ASSERT_EQ(info.ribbon_frames.size, 12u);
  ASSERT_GT(info.total_ribbons, 0u);
  // A recorded ribbon takes 80 bytes.
  EXPECT_EQ(info.total_memory_for_ribbons, info.total_ribbons * 80u);
  uint32_t running = 0;
  for (const emb_ribbon_frame_meta &frame : info.ribbon_frames) {
    // In recorded data both offsets run on over the frames without gaps. The compressed frames
    // further down keep index_offset this way but have a captured_offset of 0.
    EXPECT_EQ(frame.index_offset, running);
    EXPECT_EQ(frame.captured_offset, running);
    running += frame.ribbon_count;
  }
  EXPECT_EQ(running, info.total_ribbons);
  ASSERT_GT(sd->segment_points.size, 0u);
  const emb_sprite_data_ribbon_streams &s = sd->recorded_ribbon_streams;
  uint32_t linked = 0;
  for (uint32_t f = 0; f < info.ribbon_frames.size; ++f) {
    const emb_ribbon_frame_meta &frame = info.ribbon_frames.data[f];
    for (uint32_t i = frame.index_offset; i < frame.index_offset + frame.ribbon_count; ++i) {
      // The uid record carries the properties index of the emitter the ribbon came from, which
      // ties each ribbon to its emitter.
      EXPECT_EQ(s.uids[i].emitter_properties, r->core.properties_index);
      EXPECT_FLOAT_EQ(s.blend[i], 1.0f);
      EXPECT_FLOAT_EQ(s.ribbons[i].width, 0.5f);
      EXPECT_TRUE(s.ribbons[i].state & 1u) << "alive";
      // A ribbon may have no segments; if it has some, the index must lie within the record's
      // segment points.
      if (s.ribbons[i].first_segment != kNone) {
        EXPECT_LT(s.ribbons[i].first_segment, sd->segment_points.size);
      }
      // For ribbons captured_index is the link: it names the same uid in the previous frame.
      const uint32_t link = s.ribbons[i].captured_index;
      if (link == kNone || f == 0) continue;
      ++linked;
      const emb_ribbon_frame_meta &prev = info.ribbon_frames.data[f - 1];
      EXPECT_GE(link, prev.index_offset);
      EXPECT_LT(link, prev.index_offset + prev.ribbon_count);
      EXPECT_EQ(s.uids[link].uid, s.uids[i].uid);
    }
  }
  EXPECT_GT(linked, 0u);
  // The table is indexed by the emitter's properties index, so it must be larger than that index
  // before the entry is read.
  ASSERT_GT(sd->ribbon_emitter_first_segment.size, r->core.properties_index);
  EXPECT_LT(sd->ribbon_emitter_first_segment.data[r->core.properties_index], sd->segment_points.size);

  // Compressed to half: every second frame's new ribbons are blended in.
  Settings(effect)->playback_speed = 0.5f;
  Settings(effect)->frames = 12;
  // The compressed run goes into a record of its own, so `sd` and `info` still describe the
  // full-speed recording in the library that the playback below uses.
  emb_sprite_data *half = Own();
  uint32_t progress = 0;
  ASSERT_TRUE(Record(Seeded(256), effect, half, &progress));
  EXPECT_EQ(progress, 5u) << "ribbons are compressed last";
  const emb_sprite_data_info &out = half->compressed;
  EXPECT_EQ(out.frame_count, 6u);
  // 12 * 0.5 = 6 frames and one more entry at the end, as with compressed sprite frames.
  ASSERT_EQ(out.ribbon_frames.size, 7u);
  EXPECT_EQ(out.total_memory_for_ribbons, uint32_t(half->compressed_ribbons.total_bytes));
  uint32_t compressed = 0;
  for (uint32_t o = 0; o < 6; ++o) {
    const emb_ribbon_frame_meta &frame = out.ribbon_frames.data[o];
    EXPECT_EQ(frame.index_offset, compressed);
    EXPECT_EQ(frame.captured_offset, 0u);
    EXPECT_GE(frame.ribbon_count, half->recorded.ribbon_frames.data[2 * o].ribbon_count);
    compressed += frame.ribbon_count;
    const emb_sprite_data_ribbon_streams &c = half->compressed_ribbon_streams;
    for (uint32_t i = frame.index_offset; i < frame.index_offset + frame.ribbon_count; ++i) {
      const uint32_t link = c.ribbons[i].captured_index;
      if (link == kNone) continue;
      // The compressed frames are linked as a ring: for frame 0 the previous frame is frame 5, for
      // the others it is the one before.
      const emb_ribbon_frame_meta &prev = out.ribbon_frames.data[o ? o - 1 : 5];
      EXPECT_GE(link, prev.index_offset);
      EXPECT_LT(link, prev.index_offset + prev.ribbon_count);
      EXPECT_EQ(c.uids[link].uid, c.uids[i].uid);
    }
  }
  EXPECT_EQ(out.total_ribbons, compressed);

  // Played back: the ribbons of an instance's frame are counted in its batch.
  emb_animation_manager *m = emb_CreateAnimationManager(4, 64);
  ASSERT_NE(m, nullptr);
  // The library already holds sprite data for this effect, so the manager needs no stage to record
  // with.
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr, nullptr));
  ASSERT_NE(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone);
  emb_CycleAnimationManager(m);
  // The instance was added at frame 0, and one cycle moves it on to frame 1, so the counts of that
  // frame are expected here and in the batch.
  EXPECT_EQ(emb_GetTotalRibbonSegments(m), info.ribbon_frames.data[1].ribbon_count);
  ASSERT_EQ(m->ribbon_batches.size, 1u);
  EXPECT_EQ(m->ribbon_batches.data[0].ribbons, info.ribbon_frames.data[1].ribbon_count);
  EXPECT_EQ(m->ribbon_emitters.data[0].first_segment, sd->ribbon_emitter_first_segment.data[r->core.properties_index]);
  emb_FreeAnimationManager(m);
}

TEST_F(RecordingTest, AnEffectAtUserSpawnLocationsIsRecordedAtTheOrigin) {
  emb_effect_descriptor *effect = Stream("Located", 60.0f, 1000.0f);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  Settings(effect)->frames = 6;
  ASSERT_TRUE(Record(Seeded(256), effect));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->recorded.frame_count, 6u);
  EXPECT_GT(sd->recorded.total_sprites, 0u) << "the recording gave the effect a location to spawn at";
}

TEST_F(RecordingTest, TheAnimationManagerRecordsAnEffectWithoutSpriteData) {
  emb_stage *stage = Seeded(256);
  emb_effect_descriptor *effect = Stream("OnDemand", 60.0f, 100.0f);
  Settings(effect)->frames = 10;
  emb_animation_manager *m = emb_CreateAnimationManager(4, 64);
  ASSERT_NE(m, nullptr);
  // Stream sets a recording rate of 60, so a length based on 30 shows that the manager's rate was
  // used: 10 frames of 33.33 ms are 333.33 ms.
  m->update_frequency = 30.0f;
  // With a stage given, the manager can record the missing data itself. It ends up in the library
  // like a direct recording.
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, stage, nullptr, nullptr));
  const emb_sprite_data *sd = Library(effect);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->recorded.frame_count, 10u);
  EXPECT_FLOAT_EQ(sd->recorded.animation_length_in_time, float(10 * 1000.0 / 30.0)) << "ticks at the manager's rate";
  const emb_sprite_data_info *info = m->effects.Find(effect->path_hash);
  ASSERT_NE(info, nullptr);
  // At a speed of 1 the count before compression, the count after it and the count that is played
  // are the same 10 frames.
  EXPECT_EQ(info->real_frames, 10u);
  EXPECT_EQ(info->frames_after_compression, 10u);
  EXPECT_EQ(info->frame_count, 10u);
  EXPECT_EQ(emb_GetAnimationManagerSpriteCount(m), sd->compressed.total_sprites);
  // Starting at frame 3 sets the instance's time to 3 * 33.33 = 100 ms.
  const uint32_t slot = emb_AddAnimationInstance(m, effect->path_hash, 3);
  ASSERT_NE(slot, kNone);
  EXPECT_FLOAT_EQ(emb_GetAnimationInstance(m, slot)->time, float(3 * 1000.0 / 30.0));
  emb_FreeAnimationManager(m);
}

// Changes the emitter's spawn amount from the first tick of the capture pass
// on, so that the capture sees other counts than the counting pass.
struct AmountChanger {
  static inline uint32_t ticks = 0, switch_at = 0;
  static inline float amount = 0.0f;
  static inline emb_graph *graph = nullptr;
  static void Observe(emb_stage *, uint32_t phase, void *) {
    // The order of the tests matters: `ticks` is raised in the effects phase alone, so it counts
    // ticks and not phases. The equality lets the change happen exactly once.
    if (phase != embTickPhase_effects || ++ticks != switch_at) return;
    emb_graph_node *node = &graph->nodes[0];
    // The value and both y handles of the first node are set together, so no part of the old
    // amount is left in the node.
    node->value = node->left_y = node->right_y = amount;
  }
};

TEST_F(RecordingTest, TheCaptureNeverWritesPastWhatTheCountSized) {
  // The first round makes the capture see far more than was counted, 10 particles a tick instead
  // of 1; the second makes it see none.
  for (const float amount : {600.0f, 0.0f}) {
    emb_effect_descriptor *effect = Stream(amount > 0.0f ? "More" : "Fewer", 60.0f, 1000.0f);
    Settings(effect)->frames = 8;
    AmountChanger::ticks = 0;
    // Ticks 1 to 8 belong to the counting pass, so tick 9 is the first one of the capture pass.
    AmountChanger::switch_at = 9;  // the counting pass runs 8 ticks
    AmountChanger::amount = amount;
    AmountChanger::graph = Graph(effect->children.data[0]->core.graph_set_index, embEmitterGraph_base_amount);
    emb_stage *stage = Seeded(256);
    stage->tick_jobs.observe = &AmountChanger::Observe;
    ClearMessages();
    emb_sprite_data *sd = Own();
    ASSERT_TRUE(Record(stage, effect, sd));
    // The mismatch goes on for several ticks but is reported once per recording.
    EXPECT_EQ(CountMessages(amount > 0.0f ? "saw more sprites or ribbons than its counting pass"
                                          : "saw fewer sprites than its counting pass"),
              1u)
        << AllMessages();
    ASSERT_EQ(sd->recorded.frame_count, 8u);
    // Particles live 60 ticks, so none dies during the count, and 8 ticks show 1 + 2 + ... + 8 =
    // 36 sprites. The buffer keeps this size whichever way the capture differs.
    EXPECT_EQ(sd->recorded.total_sprites, 1u + 2 + 3 + 4 + 5 + 6 + 7 + 8) << "sized by the count";
    EXPECT_EQ(sd->recorded.total_sprites, Sum(sd->recorded));
    // All 36 entries are checked, also those the capture had no sprite for, so no link may point
    // outside the buffer.
    for (uint32_t i = 0; i < sd->recorded.total_sprites; ++i) {
      const uint32_t link = sd->recorded_sprite_streams.sprites[i].link;
      EXPECT_TRUE(link == kNone || link < sd->recorded.total_sprites) << i;
    }
  }
}

TEST_F(RecordingTest, RecordedMotionBecomesStretchAndDirection) {
  emb_sprite_data sd;
  // The record is built by hand, without a recording: one sprite in frame 0 and three in frame 1,
  // all in layer 0.
  std::memset(static_cast<void *>(&sd), 0, sizeof sd);
  ASSERT_TRUE(emb__init_sprite_data_soa(&sd.recorded_sprites, &sd.recorded_sprite_streams, 4));
  ASSERT_TRUE(sd.recorded.frames.resize(2));
  std::memset(sd.recorded.frames.data, 0, 2 * sizeof(emb_frame_meta));
  sd.recorded.frames.data[0].sprite_count[0] = 1;
  sd.recorded.frames.data[1].index_offset[0] = 1;
  sd.recorded.frames.data[1].sprite_count[0] = 3;
  sd.recorded.total_sprites = 4;
  emb_sprite_instance *s = sd.recorded_sprite_streams.sprites;
  for (uint32_t i = 0; i < 4; ++i) {
    std::memset(&s[i], 0, sizeof s[i]);
    s[i].stretch = 2.0f;
  }
  s[0].link = kNone;
  // Takes over the stretch of 2 and the missing link, so that only the position and the link need
  // to be set.
  s[1] = s[0];
  s[1].position[0] = 3.0f;
  s[1].position[1] = 4.0f;
  s[1].link = 0;  // moved by (3, 4, 0): length 5
  // This sprite has not moved from sprite 0, so there is no motion to stretch along.
  s[2].link = 0;
  s[2].direction = 0x00007F00u;  // its own alignment: stretch 0, direction kept
  s[3].link = 9;  // past the sprites
  s[3].stretch = 2.0f;
  ClearMessages();
  emb__update_sprite_links(&sd);
  EXPECT_FLOAT_EQ(s[0].stretch, 0.0f) << "no link";
  // The stretch is scaled by the distance moved since the linked sprite: 2 * 5 = 10.
  EXPECT_NEAR(s[1].stretch, 10.0f, 0.02f);  // the fast inverse square root is good to 0.2%
  // The direction holds x, y and z as signed bytes from the lowest up. The move (3, 4, 0) over its
  // length 5 is (0.6, 0.8, 0), which gives 76 and 101 after scaling by 127 and cutting off the
  // fraction.
  EXPECT_EQ(s[1].direction & 0xFF, uint32_t(uint8_t(int8_t(0.6f * 127.0f))));
  EXPECT_EQ((s[1].direction >> 8) & 0xFF, uint32_t(uint8_t(int8_t(0.8f * 127.0f))));
  EXPECT_EQ(s[1].direction >> 24, 0u);
  EXPECT_FLOAT_EQ(s[2].stretch, 0.0f);
  EXPECT_EQ(s[2].direction, 0x00007F00u);
  // A link outside the record is reported and the sprite left as it was. Nothing is read through
  // the bad index.
  EXPECT_FLOAT_EQ(s[3].stretch, 2.0f);
  EXPECT_EQ(CountMessages("Error: instance.captured_index out of range."), 1u);
  // The record lives on the stack and is not in the fixture's list, so its buffers are freed here.
  emb__free_sprite_data(&sd);
}

TEST_F(RecordingTest, CompressedFramesLinkByUidAndClosestAge) {
  emb_sprite_data sd;
  std::memset(static_cast<void *>(&sd), 0, sizeof sd);
  ASSERT_TRUE(emb__init_sprite_data_soa(&sd.compressed_sprites, &sd.compressed_sprite_streams, 6));
  emb_sprite_data_info &info = sd.compressed;
  ASSERT_TRUE(info.frames.resize(2));
  std::memset(info.frames.data, 0, 2 * sizeof(emb_frame_meta));
  info.frames.data[0].sprite_count[0] = 3;
  info.frames.data[1].index_offset[0] = 3;
  info.frames.data[1].sprite_count[0] = 3;
  info.frame_count = 2;
  info.total_sprites = 6;
  emb_sprite_data_sprite_streams &s = sd.compressed_sprite_streams;
  // Each entry holds uid, age and emitter properties. The first three are frame 0, the last three
  // frame 1, and uid 7 appears twice in frame 0 so that a choice has to be made.
  const emb_uid_record uids[6] = {{7, 2, 0}, {7, 5, 0}, {8, 9, 0}, {7, 6, 0}, {8, 3, 0}, {9, 1, 0}};
  for (uint32_t i = 0; i < 6; ++i) {
    s.uids[i] = uids[i];
    // A link other than kNone marks the sprite as one that has a predecessor to be found. The
    // value 0 is a placeholder that the call below replaces.
    s.sprites[i].link = 0;  // linked, to be resolved
  }
  emb__link_sprite_data_frame(&sd, 1);
  // Age 6 is one tick after age 5 and four after age 2, so index 1 wins over index 0.
  EXPECT_EQ(s.sprites[3].link, 1u) << "uid 7 of age 5 is closer than age 2";
  // Age grows with time, so an entry of age 9 cannot be the earlier state of one of age 3, even
  // with the same uid.
  EXPECT_EQ(s.sprites[4].link, kNone) << "uid 8 is older in the previous frame";
  EXPECT_EQ(s.sprites[5].link, kNone) << "no uid 9 before";
  EXPECT_EQ(s.sprites[0].link, 0u) << "other frames are left alone";
  emb__free_sprite_data(&sd);
}

TEST_F(RecordingTest, TrimmingKeepsTheLiveElementsInRingOrder) {
  emb_soa_buffer buffer = {};
  emb_sprite_data_sprite_streams streams = {};
  ASSERT_TRUE(emb__init_sprite_data_soa(&buffer, &streams, 40));
  ASSERT_GE(buffer.capacity, 40u);
  // Each slot is marked with its own index, so the order after trimming shows where an element
  // came from.
  for (uint32_t i = 0; i < buffer.capacity; ++i) streams.uids[i].uid = i;
  // The live range starts two slots before the end and holds five elements, so it wraps: two at
  // the end of the storage and three at its beginning.
  buffer.start = buffer.capacity - 2;
  buffer.count = 5;
  // The capacity may be larger than the 40 asked for and changes with the trim, so the old value
  // is kept for the expected indices.
  const uint32_t c = buffer.capacity;
  ASSERT_TRUE(emb__trim_soa_buffer(&buffer));
  EXPECT_EQ(buffer.capacity, 5u);
  EXPECT_EQ(buffer.start, 0u);
  const uint32_t expected[5] = {c - 2, c - 1, 0, 1, 2};
  // The stream pointers are read without being set up again: trimming moves the data and updates
  // the pointers registered with the buffer.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(streams.uids[i].uid, expected[i]);
  // With no live elements there is nothing to keep. The storage is released and the stream
  // pointers become null along with the buffer's own.
  buffer.count = 0;
  ASSERT_TRUE(emb__trim_soa_buffer(&buffer));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(streams.sprites, nullptr);
  emb__free_soa_buffer(&buffer);
}

TEST_F(RecordingTest, HalfFloatsConvertByTheBinary16Rule) {
  struct Case {
    // The cases cover zero, whole numbers of both signs, a rounded third, the smallest subnormal,
    // 2 to the power -24, and the largest finite value. For 0x3555 the exponent gives 1/4 and the
    // fraction 341/1024, so the value is 1365/4096.
    uint16_t half;
    float value;
  } cases[] = {{0x0000, 0.0f},           {0x3C00, 1.0f},    {0xC000, -2.0f}, {0x3555, 0.333251953125f},
               {0x0001, 5.9604645e-08f}, {0x7BFF, 65504.0f}};
  for (const Case &c : cases) EXPECT_FLOAT_EQ(emb__half_to_float(c.half), c.value) << c.half;
  // An exponent with all bits set means infinity when the fraction is 0, as here, and not-a-number
  // when it is not, as in 0x7E00 below.
  EXPECT_TRUE(std::isinf(emb__half_to_float(0x7C00)));
  EXPECT_TRUE(std::isnan(emb__half_to_float(0x7E00)));
}

}  // namespace
