// The decisions behind a preview frame, checked against their tables: the
// main frame graph key's bits, bloom mips and hash; the GPU instance carry
// modes over a run of frames; the GPU particle dispatches; the lookup-data
// upload per frame slot; the bloom steps; the tonemap block's defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "preview/preview.h"

using namespace emb_editor;

namespace {

// The inputs of a frame that shows the preview with nothing else going on.
FrameKeyInputs PreviewFrame() {
  // Tests start from these inputs and switch on what they need. Fields not set here must default
  // to off or zero: the "preview drawn" case changes nothing and still expects just the tonemap,
  // bloom and preview bits.
  FrameKeyInputs in;
  in.preview_drawn = true;
  in.tonemap = true;
  in.bloom = true;
  return in;
}

}  // namespace

// Each row applies one change to a fresh preview frame and names the bits it adds. The comparison
// is for equality, so a bit set by mistake fails as surely as a missing one.
TEST(MainFrameGraphKey, EachInputSetsItsBit) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // that captured a variable would not convert to it.
    void (*change)(FrameKeyInputs &);
    uint32_t bits;
  } cases[] = {
      {"preview drawn", [](FrameKeyInputs &) {}, kKeyPreviewDrawn},
      {"ribbons", [](FrameKeyInputs &in) { in.ribbons = true; }, kKeyRibbons},
      {"finished bake with a playback manager",
       [](FrameKeyInputs &in) { in.sprite_data_drawn = in.bake_done = in.playback_manager = true; },
       kKeySpriteData | kKeySpriteDataView},
      // The view alone changes the graph (its pass clears the preview target).
      {"sprite data view without a bake", [](FrameKeyInputs &in) { in.sprite_data_drawn = true; }, kKeySpriteDataView},
      {"sprite data view, bake without a playback manager",
       [](FrameKeyInputs &in) { in.sprite_data_drawn = in.bake_done = true; }, kKeySpriteDataView},
      {"animation view", [](FrameKeyInputs &in) { in.animation_view = true; }, kKeyAnimationView},
      {"emitter selected", [](FrameKeyInputs &in) { in.emitter_selected = true; }, kKeyShapePreview},
      {"preset thumbnail", [](FrameKeyInputs &in) { in.preset_requested = true; }, kKeyPresetThumbnail},
      {"mask view", [](FrameKeyInputs &in) { in.mask_view = true; }, kKeyMaskView},
      {"preset ribbons", [](FrameKeyInputs &in) { in.preset_ribbons = true; }, kKeyPresetRibbons},
      {"interface draws", [](FrameKeyInputs &in) { in.interface_draws = true; }, kKeyInterface},
      {"GPU upload", [](FrameKeyInputs &in) { in.gpu_pool = true, in.gpu_upload_records = 2; }, kKeyGpuParticles},
      {"GPU instances held", [](FrameKeyInputs &in) { in.gpu_pool = true, in.gpu_instances_held = 9; },
       kKeyGpuParticles},
      {"carry mode 1",
       [](FrameKeyInputs &in) { in.gpu_pool = true, in.gpu_instances_held = 9, in.carry_mode = kCarryFromPrevious; },
       kKeyGpuParticles | kKeyCarryFromPrevious},
      {"carry mode 2",
       [](FrameKeyInputs &in) { in.gpu_pool = true, in.gpu_upload_records = 1, in.carry_mode = kCarryIntoPrevious; },
       kKeyGpuParticles | kKeyCarryIntoPrevious},
  };
  // PreviewFrame switches tonemap and bloom on, so their bits are in the expected value of each
  // row, along with the preview bit added in the comparison.
  const uint32_t always = kKeyTonemap | kKeyBloom;
  for (const Case &c : cases) {
    // Built anew for each row, otherwise the changes of earlier rows would pile up and add their
    // bits.
    FrameKeyInputs in = PreviewFrame();
    c.change(in);
    MainFrameGraphKey key = ComputeMainFrameGraphKey(in);
    EXPECT_EQ(key.features, always | kKeyPreviewDrawn | c.bits) << c.name;
  }
  // Bits 11, 14 and 17 up are never set.
  FrameKeyInputs all = PreviewFrame();
  all.ribbons = all.sprite_data_drawn = all.bake_done = all.playback_manager = all.animation_view = true;
  all.emitter_selected = all.preset_requested = all.mask_view = all.preset_ribbons = all.interface_draws = true;
  all.gpu_pool = true;
  all.gpu_upload_records = 1;
  // The carry mode holds one value at a time, so this run can show just one of the two carry bits;
  // the table above covers the other.
  all.carry_mode = kCarryIntoPrevious;
  // The mask is 17 ones (0x1FFFF) less bit 11 (0x800) and bit 14 (0x4000), which gives 0x1B7FF. A
  // new feature bit outside it has to be added here.
  EXPECT_EQ(ComputeMainFrameGraphKey(all).features & ~0x1B7FFu, 0u);
}

// The GPU bit needs the preview drawn, a pool, and either records to upload or instances still
// held. The carry bits hang on the same condition: the second and third rows ask for a carry and
// still expect no GPU bits.
TEST(MainFrameGraphKey, GpuBitsNeedThePreviewThePoolAndWork) {
  struct Case {
    bool preview, pool;
    uint32_t records, held, carry;
    uint32_t expected;
  } cases[] = {
      {true, true, 0, 0, kCarryNone, 0},  // nothing to simulate or show
      {false, true, 3, 5, kCarryFromPrevious, 0},  // the Preview view is hidden
      {true, false, 3, 5, kCarryFromPrevious, 0},  // no pool
      {true, true, 0, 5, kCarryFromPrevious, kKeyGpuParticles | kKeyCarryFromPrevious},
      {true, true, 3, 0, kCarryNone, kKeyGpuParticles},
  };
  for (const Case &c : cases) {
    FrameKeyInputs in = PreviewFrame();
    in.preview_drawn = c.preview;
    in.gpu_pool = c.pool;
    in.gpu_upload_records = c.records;
    in.gpu_instances_held = c.held;
    in.carry_mode = c.carry;
    // Masked to the GPU bits because hiding the preview changes other bits of the key too, which
    // this test does not judge.
    uint32_t gpu =
        ComputeMainFrameGraphKey(in).features & (kKeyGpuParticles | kKeyCarryFromPrevious | kKeyCarryIntoPrevious);
    EXPECT_EQ(gpu, c.expected) << c.preview << c.pool << c.records << c.held << c.carry;
  }
}

// One set of inputs is changed step by step, so the order of the checks matters. The animation
// values are set from the start, yet they must not reach the key until the Animation view is on:
// the mips go 7, 3, 5 and the hash stays 0 until it becomes 0x1234. Dropping the effect record at
// the end takes both back to 0.
TEST(MainFrameGraphKey, BloomMipsAndHashFollowTheView) {
  FrameKeyInputs in = PreviewFrame();
  in.animation_stack_hash = 0x1234;
  in.animation_bloom_mips = 5;
  EXPECT_EQ(ComputeMainFrameGraphKey(in).bloom_mips, 7u) << "no current effect record";
  EXPECT_EQ(ComputeMainFrameGraphKey(in).post_effect_hash, 0u);
  in.effect_record = true;
  in.preview_bloom_mips = 3;
  EXPECT_EQ(ComputeMainFrameGraphKey(in).bloom_mips, 3u) << "the effect's Bloom Mip Levels";
  in.animation_view = true;
  EXPECT_EQ(ComputeMainFrameGraphKey(in).bloom_mips, 5u);
  EXPECT_EQ(ComputeMainFrameGraphKey(in).post_effect_hash, 0x1234u);
  in.effect_record = false;
  EXPECT_EQ(ComputeMainFrameGraphKey(in).bloom_mips, 0u) << "Animation view without an edit record";
  EXPECT_EQ(ComputeMainFrameGraphKey(in).post_effect_hash, 0u);
}

TEST(MainFrameGraphKey, BloomChangesTheKeyBytes) {
  FrameKeyInputs in = PreviewFrame();
  MainFrameGraphKey on = ComputeMainFrameGraphKey(in);
  in.bloom = false;
  MainFrameGraphKey off = ComputeMainFrameGraphKey(in);
  // The whole object is compared, any padding included, so the key has to be filled completely:
  // leftover bytes would make two equal frames look different in the last check of this test.
  EXPECT_NE(std::memcmp(&on, &off, sizeof on), 0);
  // The exclusive or leaves the bits in which the two keys differ, so this also proves that bloom
  // touches no other feature bit.
  EXPECT_EQ(on.features ^ off.features, kKeyBloom);
  in.bloom = true;
  MainFrameGraphKey again = ComputeMainFrameGraphKey(in);
  EXPECT_EQ(std::memcmp(&on, &again, sizeof on), 0) << "an unchanged frame gives the same bytes";
}

// ---------------------------------------------------------------------------
// The carry of GPU instances between the two per-frame instance buffers
// (bindless indexes 10 and 11 here).

namespace {

// Puts the whole range into layer 0 and leaves the other layers empty. FrameOf(100, 50) covers
// instances 100 to 149, so a buffer needs room for 150.
emb_gpu_particle_frame FrameOf(uint32_t first, uint32_t total) {
  emb_gpu_particle_frame f{};
  f.first_instance = first;
  f.instance_total = total;
  f.layer_first_instance[0] = first;
  f.layer_instance_count[0] = total;
  return f;
}

}  // namespace

// The rows are one run over a single state, so each depends on those before it and cannot be moved
// alone. Fetched data replaces what is held; a published tick without data drops it; with neither,
// the held range is copied when the frame's buffer is not the one holding it. In the second row
// 100 + 50 = 150 instances are reserved in buffer 11, which then becomes the holder. In the fifth
// row the old range (100 + 50) and the new one (120 + 30) both end at 150.
TEST(GpuCarry, FramesFollowTheCarryTable) {
  GpuParticleState s;
  const emb_gpu_particle_frame none{};
  struct Step {
    const char *what;
    bool published, fetched;
    emb_gpu_particle_frame frame;
    uint32_t buffer;
    uint32_t mode, carry_offset, carry_count;
    uint32_t reserve, held, holding;
  } steps[] = {
      {"a tick with GPU data into buffer 10", true, true, FrameOf(100, 50), 10, kCarryNone, 0, 0, 150, 50, 10},
      {"no tick, buffer 11: copy 10 into 11", false, false, none, 11, kCarryFromPrevious, 100, 50, 150, 50, 11},
      {"no tick, buffer 10: copy 11 into 10", false, false, none, 10, kCarryFromPrevious, 100, 50, 150, 50, 10},
      {"no tick, buffer 10 again: nothing to copy", false, false, none, 10, kCarryNone, 0, 0, 0, 50, 10},
      {"new data while 10 holds the last: keep them in 11 first", true, true, FrameOf(120, 30), 10, kCarryIntoPrevious,
       100, 50, 150, 30, 10},
      {"a tick without GPU data: they disappear", true, false, none, 11, kCarryNone, 0, 0, 0, 0, kNoHoldingBuffer},
      {"and stay gone", false, false, none, 10, kCarryNone, 0, 0, 0, 0, kNoHoldingBuffer},
      {"data with no instances holds nothing", true, true, FrameOf(40, 0), 11, kCarryNone, 0, 0, 40, 0,
       kNoHoldingBuffer},
  };
  for (const Step &step : steps) {
    // Set again before each call because the call clears it, as the last check in the loop
    // confirms.
    s.published = step.published;
    uint32_t reserve = DecideGpuCarry(&s, step.fetched, step.frame, step.buffer);
    EXPECT_EQ(s.carry_mode, step.mode) << step.what;
    // Without a carry the offset and count have no meaning, so the table's zeros for them are not
    // compared.
    if (step.mode != kCarryNone) {
      EXPECT_EQ(s.carry_offset, step.carry_offset) << step.what;
      EXPECT_EQ(s.carry_count, step.carry_count) << step.what;
    }
    EXPECT_EQ(reserve, step.reserve) << step.what;
    EXPECT_EQ(s.instance_count, step.held) << step.what;
    EXPECT_EQ(s.holding_buffer, step.holding) << step.what;
    EXPECT_EQ(s.published, 0) << "the published flag is consumed";
  }
}

TEST(GpuCarry, FetchedRangesBecomeTheLayerRangesAndResetForgetsThem) {
  GpuParticleState s;
  emb_gpu_particle_frame f = FrameOf(7, 9);
  // A second range in layer 2, with layer 1 left empty between, shows that ranges are stored by
  // layer number and not packed together.
  f.layer_first_instance[2] = 12;
  f.layer_instance_count[2] = 4;
  DecideGpuCarry(&s, true, f, 3);
  EXPECT_EQ(s.layers.start[0], 7u);
  EXPECT_EQ(s.layers.count[0], 9u);
  EXPECT_EQ(s.layers.start[2], 12u);
  EXPECT_EQ(s.layers.count[2], 4u);
  ResetGpuReadback(&s);
  for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(s.layers.count[l], 0u);
  EXPECT_EQ(s.instance_count, 0u);
  EXPECT_EQ(s.holding_buffer, kNoHoldingBuffer);
  // Buffer 4 is not the buffer 3 used before, so a range that survived the reset would be carried
  // over and reserve 7 + 9 = 16 instances.
  EXPECT_EQ(DecideGpuCarry(&s, false, emb_gpu_particle_frame{}, 4), 0u) << "nothing left to carry";
}

// ---------------------------------------------------------------------------

TEST(GpuDispatches, OneDispatchPerRecordWithParticles) {
  // The counts sit around the group size of 256: 256 fits one group, 257 needs two, and 1000
  // rounds up to four.
  const uint32_t counts[] = {0, 1, 256, 257, 0, 1000};
  // The filler is not zero, so a particle count read from the wrong offset would show up as a huge
  // number of groups and not pass as an empty record.
  std::vector<uint8_t> records(sizeof counts / sizeof counts[0] * embGPUFrame_emitter_record_bytes, 0xEE);
  // The particle count is the four bytes at offset 20 of a record; the test depends on that
  // layout.
  for (size_t i = 0; i < std::size(counts); ++i)
    std::memcpy(&records[i * embGPUFrame_emitter_record_bytes + 20], &counts[i], 4);
  std::vector<GpuDispatch> plan = PlanGpuDispatches(records.data(), uint32_t(std::size(counts)));
  ASSERT_EQ(plan.size(), 4u) << "records with 0 particles dispatch nothing";
  // The first number is the record's index in the input, not its place in the plan: records 0 and
  // 4 are left out and the others keep their numbers.
  const GpuDispatch expected[] = {{1, 1}, {2, 1}, {3, 2}, {5, 4}};
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].record, expected[i].record) << i;
    EXPECT_EQ(plan[i].groups, expected[i].groups) << i;
  }
  // Null records give an empty plan even when the count says 3.
  EXPECT_TRUE(PlanGpuDispatches(nullptr, 3).empty());
}

TEST(LookupUpload, OncePerSlotPerChangeAndDeferredWhileARequestIsPending) {
  // A new state counts as changed in both slots: the first loop uploads to each without a call to
  // MarkChanged.
  LookupUploadState state;
  std::vector<uint32_t> uploads;
  auto upload = [&](uint32_t slot) {
    uploads.push_back(slot);
    return true;
  };
  // Frames alternate slots 0, 1, 0, 1 ...
  for (uint32_t frame = 0; frame < 6; ++frame) UploadLookupSlot(&state, frame & 1, false, false, 4096, upload);
  EXPECT_EQ(uploads, (std::vector<uint32_t>{0, 1})) << "two uploads per change, one per slot";

  uploads.clear();
  state.MarkChanged();
  for (uint32_t frame = 0; frame < 4; ++frame) UploadLookupSlot(&state, frame & 1, true, false, 4096, upload);
  for (uint32_t frame = 0; frame < 4; ++frame) UploadLookupSlot(&state, frame & 1, false, true, 4096, upload);
  EXPECT_TRUE(uploads.empty()) << "a pending request or a file job defers the upload";
  // Deferring must leave the flags set, as they are what makes the upload happen later.
  EXPECT_EQ(state.changed[0], 1);
  EXPECT_EQ(state.changed[1], 1);
  for (uint32_t frame = 0; frame < 4; ++frame) UploadLookupSlot(&state, frame & 1, false, false, 4096, upload);
  EXPECT_EQ(uploads, (std::vector<uint32_t>{0, 1})) << "and it happens once they are done";

  uploads.clear();
  state.MarkChanged();
  EXPECT_FALSE(UploadLookupSlot(&state, 0, false, false, 0, upload)) << "no lookup data";
  EXPECT_FALSE(UploadLookupSlot(&state, 0, false, false, 64, [](uint32_t) { return false; }));
  // This covers both calls above, since nothing marks the slot again between them: neither missing
  // data nor a failed upload may clear the flag.
  EXPECT_EQ(state.changed[0], 1) << "a failed upload is tried again";
}

// ---------------------------------------------------------------------------

TEST(BloomSteps, TwoMipsGiveOneDownPassACopyAndOneUpPass) {
  // The group counts follow the size of the level named by the step: mip 1 is 32 x 16, so 4 x 2
  // groups, and the way up ends at mip 0, the full 64 x 32, so 8 x 4.
  std::vector<BloomStep> steps = PlanBloom(64, 32, 2);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].kind, BloomStep::kDown);
  EXPECT_EQ(steps[0].mip, 1u);
  EXPECT_EQ(steps[0].groups_x, 4u);  // 32 x 16 at 8 x 8 per group
  EXPECT_EQ(steps[0].groups_y, 2u);
  EXPECT_EQ(steps[1].kind, BloomStep::kCopy);
  EXPECT_EQ(steps[1].mip, 1u);
  EXPECT_EQ(steps[2].kind, BloomStep::kUp);
  EXPECT_EQ(steps[2].mip, 0u);
  EXPECT_EQ(steps[2].groups_x, 8u);
  EXPECT_EQ(steps[2].groups_y, 4u);
}

TEST(BloomSteps, ChainsOfEveryLengthAndTinyPreviews) {
  std::vector<BloomStep> steps = PlanBloom(1920, 1080, 7);
  // A chain of n mips has n - 1 steps down, one copy and n - 1 steps up. With 7 mips the copy is
  // at index 6, so the steps up start at index 7 and run from mip 5 to mip 0.
  ASSERT_EQ(steps.size(), 6u + 1u + 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(steps[i].kind, BloomStep::kDown);
    EXPECT_EQ(steps[i].mip, i + 1);
    EXPECT_EQ(steps[7 + i].kind, BloomStep::kUp);
    EXPECT_EQ(steps[7 + i].mip, 5 - i);
  }
  // Level sizes round down and group counts round up: 1080 / 64 gives 16, and (16 + 7) / 8 gives 2
  // groups; across, (30 + 7) / 8 gives 4.
  EXPECT_EQ(steps[5].groups_x, (1920u / 64 + 7) / 8);  // level 6: 30 x 16
  EXPECT_EQ(steps[5].groups_y, (1080u / 64 + 7) / 8);
  // A 1 x 1 preview still dispatches one group per step.
  for (const BloomStep &s : PlanBloom(1, 1, 4))
    if (s.kind != BloomStep::kCopy) {
      // Halving 1 gives 0, which would round to no groups at all, so the size of a level has to be
      // held at 1 or more.
      EXPECT_EQ(s.groups_x, 1u);
      EXPECT_EQ(s.groups_y, 1u);
    }
  // With fewer than two mips there is no smaller level to go down to, so the plan is empty,
  // without even a copy.
  EXPECT_TRUE(PlanBloom(64, 64, 1).empty());
  EXPECT_TRUE(PlanBloom(64, 64, 0).empty());
}

TEST(TonemapBlock, DefaultsWithoutACurrentEffect) {
  const PreviewPostSettings defaults = NoEffectPostSettings();
  EXPECT_EQ(defaults.bloom_threshold, 1.0f);
  EXPECT_EQ(defaults.bloom_knee, 0.5f);
  EXPECT_EQ(defaults.bloom_alpha, 0.4f);
  TonemapPush p = MakeTonemapPush(defaults, 5, -1, 2, 200, 100);
  const float expected[] = {1, 1, 1, 1, 0, 0.65f, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0};
  // The values are read in a row from the exposure on, so the table must keep the order of the
  // block's fields. A field added or moved among these 23 floats shifts the ones after it; the
  // failure message counts the exposure as field 3.
  const float *fields = &p.exposure;
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i + 3;
  EXPECT_EQ(p.input_index, 5u);
  // A background of -1 is stored as index 0, which could also be a real index, so has_background
  // is what tells the two apart.
  EXPECT_EQ(p.background_index, 0u) << "absent background";
  EXPECT_EQ(p.has_background, 0u);
  EXPECT_EQ(p.sampler_index, 2u);
  EXPECT_FLOAT_EQ(p.texel[0], 1.0f / 200);
  EXPECT_FLOAT_EQ(p.texel[1], 1.0f / 100);
  EXPECT_EQ(MakeTonemapPush(defaults, 5, 9, 2, 0, 0).has_background, 1u);
  EXPECT_EQ(MakeTonemapPush(defaults, 5, 9, 2, 0, 0).texel[0], 1.0f) << "a zero size counts as 1";
}
