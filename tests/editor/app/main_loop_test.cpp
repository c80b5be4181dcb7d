// The fixed-step frame with an injected clock: due updates, user-interface
// frames per update, one stage publish per frame with every due period, the
// four-update cap, and the paused refresh that publishes 0 ms, then one
// period, then nothing.
#include <gtest/gtest.h>

#include <vector>

#include "app/editor.h"

namespace {

class FixedStepFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    orzo_CreateTimer(&editor_.timer, 60.0);
    editor_.SetUpdateRate(60.0f);
    editor_.timer.last_time = 0;
    editor_.timer.accumulator = 0;
    editor_.update_mode = 2;
    editor_.preview_drawn = 1;
    editor_.on_publish = [this](float ms) { published_.push_back(ms); };
  }

  // One frame that ends `elapsed_us` after the last: the update step, then
  // the render bookkeeping. Returns the user-interface frames it built.
  uint64_t Frame(uint64_t elapsed_us) {
    now_ += elapsed_us;
    uint64_t before = editor_.ui_frames;
    editor_.TimerStep(now_);
    editor_.PreviewRenderStep(float(elapsed_us) / 1000.0f);
    return editor_.ui_frames - before;
  }

  emb_editor::Editor editor_;
  std::vector<float> published_;
  uint64_t now_ = 0;
};

}  // namespace

TEST_F(FixedStepFrame, DueUpdatesBuildOneInterfaceFrameEachAndPublishOnce) {
  struct Case {
    uint64_t elapsed_us;
    uint64_t ui_frames;
  } cases[] = {
      {50000, 3},  // three periods at once
      {2000000, 4},  // a stall counts as at most four
  };
  for (const Case &c : cases) {
    published_.clear();
    editor_.timer.accumulator = 0;
    EXPECT_EQ(Frame(c.elapsed_us), c.ui_frames) << c.elapsed_us;
    ASSERT_EQ(published_.size(), 1u) << c.elapsed_us;
    EXPECT_NEAR(published_[0], float(c.ui_frames) * 1000.0f / 60.0f, 1e-3f);
  }
}

TEST_F(FixedStepFrame, FramesOfOnePeriodMostlyRunOneUpdate) {
  uint64_t total = 0, zero = 0;
  for (int i = 0; i < 120; ++i) {
    uint64_t n = Frame(16600);
    total += n;
    zero += n == 0;
    EXPECT_LE(n, 1u);
  }
  EXPECT_GE(total, 118u);
  EXPECT_LE(zero, 2u);
  EXPECT_EQ(published_.size(), total);
}

TEST_F(FixedStepFrame, NoUpdateDueBuildsNoInterfaceAndPublishesNothing) {
  EXPECT_EQ(Frame(5000), 0u);
  EXPECT_TRUE(published_.empty());
}

TEST_F(FixedStepFrame, PreviewNotDrawnIsNotAdvanced) {
  editor_.preview_drawn = 0;
  EXPECT_EQ(Frame(20000), 1u);
  EXPECT_TRUE(published_.empty());
}

TEST_F(FixedStepFrame, PausedRefreshPublishesZeroThenOnePeriodThenNothing) {
  editor_.paused = 1;
  editor_.refresh_request = 1;
  Frame(17000);
  Frame(17000);
  Frame(17000);
  Frame(17000);
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[0], 0.0f);
  EXPECT_NEAR(published_[1], 1000.0f / 60.0f, 1e-4f);
  EXPECT_EQ(editor_.refresh_request, 0);
  EXPECT_EQ(editor_.single_step_request, 0);
}

TEST_F(FixedStepFrame, PausedSingleStepAdvancesOnePeriod) {
  editor_.paused = 1;
  editor_.single_step_request = 1;
  Frame(50000);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_NEAR(published_[0], 1000.0f / 60.0f, 1e-4f);
  Frame(17000);
  EXPECT_EQ(published_.size(), 1u);
}

TEST_F(FixedStepFrame, DeltaTimeModeAdvancesByTheFrameTime) {
  editor_.update_mode = 0;
  Frame(25000);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_FLOAT_EQ(published_[0], 25.0f);
  // A frame without a due update still advances the preview.
  Frame(4000);
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_FLOAT_EQ(published_[1], 4.0f);
}

// Each due update writes the moved animation camera back into the active
// profile's camera keys in the Animation view; a frame without a due update
// writes nothing.
TEST_F(FixedStepFrame, DueUpdatesWriteTheAnimationCameraBackIntoTheProfile) {
  ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
  {
    emb_editor::Editor &e = editor_;
    emb_effect_descriptor effect{};
    effect.tag = emb_descriptor_tag;
    effect.type = embDescriptorType_effect;
    e.selection.registry = &e.descriptors;
    e.files.history = &e.history;
    ASSERT_NE(emb_editor::EnsureEditRecord(e.history, &effect, false), nullptr);
    e.descriptors.Add(&effect);
    e.selection.current_effect.Set(&effect);
    emb_editor::emb_animation_settings *settings = e.GetActiveProfileSettings(&effect);
    ASSERT_NE(settings, nullptr);
    orzo_CreateCamera(&e.cameras.animation);
    e.animation_view_drawn = 1;
    e.UpdateAnimationCamera();  // the camera takes the profile's keys
    e.cameras.animation.position = {2, 3, 4};
    e.cameras.animation.yaw = 0.25f;

    EXPECT_EQ(Frame(1000), 0u) << "no update due";
    EXPECT_NE(settings->camera_position_x, 2.0f);
    Frame(20000);
    EXPECT_EQ(settings->camera_position_x, 2.0f);
    EXPECT_EQ(settings->camera_position_y, 3.0f);
    EXPECT_EQ(settings->camera_position_z, 4.0f);
    EXPECT_EQ(settings->camera_yaw, 0.25f);

    e.selection.current_effect.Set(nullptr);
    for (auto &[id, profiles] : e.files.current.profiles) emb_editor::FreeAnimationProfiles(&profiles.list);
    e.files.current.profiles.clear();
  }
  emb_EndEmberloom();
}

// The autoplay of the unpaused preview: every "autoplay_effect" whole
// seconds the count starts again (the preview restarts), paused or in
// another view no time passes, and each whole second counts a drag's wait
// down.
TEST_F(FixedStepFrame, AutoplayCountsWholeSecondsOfUnpausedPreviewTime) {
  editor_.autoplay_effect = 3;
  editor_.preview_input.autoplay.drag_countdown = 4;
  auto seconds = [this] { return editor_.preview_input.autoplay.seconds; };
  for (int i = 0; i < 50; ++i) editor_.AutoplayStep(20.0f);
  EXPECT_EQ(seconds(), 1);
  EXPECT_NEAR(editor_.seconds_clock, 1.0, 1e-9);
  editor_.paused = 1;
  for (int i = 0; i < 200; ++i) editor_.AutoplayStep(20.0f);
  editor_.paused = 0;
  editor_.view_mode = emb_editor::kViewAnimation;
  for (int i = 0; i < 200; ++i) editor_.AutoplayStep(20.0f);
  editor_.view_mode = emb_editor::kViewPreview;
  EXPECT_EQ(seconds(), 1) << "no preview time passed";
  EXPECT_EQ(editor_.preview_input.autoplay.drag_countdown, 3);
  for (int i = 0; i < 100; ++i) editor_.AutoplayStep(20.0f);
  EXPECT_EQ(seconds(), 0) << "the third second restarts the count";
  for (int i = 0; i < 50; ++i) editor_.AutoplayStep(20.0f);
  EXPECT_EQ(seconds(), 1);
  EXPECT_EQ(editor_.preview_input.autoplay.drag_countdown, 0);
}
