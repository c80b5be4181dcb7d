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
