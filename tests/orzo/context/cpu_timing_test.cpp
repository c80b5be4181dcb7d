// CPU timing: the statistics folded in from each frame's markers (smoothed
// mean and variance, sighting interval, frame total, entries dropped after
// 120 unseen frames, display order) and the markers of a context's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "context_fixture.h"

namespace {

// Marker is the short form in which the tests describe one timed span. Frame copies such rows
// straight into the marker array of the timing state, so the statistics tests choose exact
// durations and need neither a clock nor a device. Depth 1 is the outermost level.
struct Marker {
  const char *name;
  uint32_t depth;
  double duration;
  uint32_t skipped = 0;
};

// Works on a bare timing state without a context. State carries over from one Frame call to the
// next within a test, so the order of the calls is part of each expectation.
class CpuStats : public ::testing::Test {
 protected:
  void SetUp() override {
    timing_ = std::make_unique<orzo_cpu_timing>();
    std::memset((void *)timing_.get(), 0, sizeof(orzo_cpu_timing));
    // The weight of the newest sample: a new value counts for a tenth and the old average for nine
    // tenths.
    timing_->smoothing = 0.1f;
  }
  // One frame with these markers.
  void Frame(std::initializer_list<Marker> markers) {
    for (const Marker &m : markers) {
      // Slots fill from index 0 in each frame because the fold resets marker_count. Nothing checks
      // the array's capacity here, so keep the lists short.
      orzo_cpu_marker &r = timing_->markers[timing_->marker_count++];
      std::snprintf(r.name, sizeof r.name, "%s", m.name);
      r.depth = m.depth;
      r.duration_us = m.duration;
      r.skipped = m.skipped;
    }
    // The clock moves on 16 ms before the fold, so the first frame is folded at 17000.
    orzo__update_cpu_frame_stats(timing_.get(), now_ += 16000);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < timing_->stat_count; ++i) names.push_back(timing_->stats[i].name);
    return names;
  }
  // Returns the first match only: with two entries of one name and depth, the second is reached
  // through its index. Search again after each Frame, since entries can change position.
  const orzo_cpu_stat *Find(const char *name, uint32_t depth = 1) const {
    for (uint32_t i = 0; i < timing_->stat_count; ++i)
      if (timing_->stats[i].depth == depth && !std::strcmp(timing_->stats[i].name, name)) return &timing_->stats[i];
    return nullptr;
  }
  std::unique_ptr<orzo_cpu_timing> timing_;
  // Starts above zero so that a marker can begin 250 us earlier without the unsigned value
  // wrapping.
  uint64_t now_ = 1000;
};

TEST_F(CpuStats, MeanVarianceIntervalAndTotalAreSmoothed) {
  Frame({{"Frame", 1, 100.0}, {"Inner", 2, 40.0}, {"Present", 1, 30.0}});
  EXPECT_DOUBLE_EQ(timing_->frame_total_us, 130.0) << "the outermost markers only";
  EXPECT_DOUBLE_EQ(timing_->smoothed_total_us, 130.0) << "the first total as it is";
  const orzo_cpu_stat *frame = Find("Frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_DOUBLE_EQ(frame->mean_us, 100.0);
  EXPECT_DOUBLE_EQ(frame->variance, 0.0);
  EXPECT_EQ(timing_->marker_count, 0u);
  EXPECT_EQ(timing_->previous_count, 3u);

  Frame({{"Frame", 1, 200.0}, {"Present", 1, 30.0}});
  frame = Find("Frame");
  EXPECT_NEAR(frame->mean_us, 110.0, 1e-4);  // the factor is a float
  // The mean goes to 0.9 * 100 + 0.1 * 200 = 110, and the deviation is taken from this new mean:
  // 200 - 110 = 90, which gives a variance of 810.
  EXPECT_NEAR(frame->variance, 0.1 * 90.0 * 90.0, 1e-3);
  EXPECT_DOUBLE_EQ(frame->interval, 1.0);
  EXPECT_NEAR(timing_->smoothed_total_us, 0.9 * 130.0 + 0.1 * 230.0, 1e-4);
  EXPECT_EQ(Find("Inner", 2)->unseen, 1u);

  Frame({{"Frame", 1, 110.0}, {"Inner", 2, 40.0}});
  // The first measured gap is taken whole; blending it with an interval of 1 would give 1.1.
  EXPECT_NEAR(Find("Inner", 2)->interval, 2.0, 1e-6) << "seen again after two frames";
  EXPECT_NEAR(Find("Frame")->interval, 1.0, 1e-6);
}

TEST_F(CpuStats, EntriesOfOneNameAreKeptPerDepthAndSighting) {
  // The same name twice in a frame, and at another depth, are three
  // entries; skipped markers are left out.
  Frame({{"Draw", 1, 10.0}, {"Draw", 1, 20.0}, {"Draw", 2, 5.0}, {"Hidden", 1, 7.0, 1}});
  EXPECT_EQ(timing_->stat_count, 3u);
  EXPECT_EQ(Find("Hidden"), nullptr);
  // 10 + 20 + 7 = 37; the 5 at depth 2 is not added.
  EXPECT_DOUBLE_EQ(timing_->frame_total_us, 37.0) << "skipped markers still count in the total";
  Frame({{"Draw", 1, 10.0}, {"Draw", 1, 20.0}});
  EXPECT_EQ(timing_->stat_count, 3u);
  // The two sightings are matched by their order in the frame. Sharing one entry would pull both
  // means away from 10 and 20.
  EXPECT_DOUBLE_EQ(timing_->stats[0].mean_us, 10.0);
  EXPECT_DOUBLE_EQ(timing_->stats[1].mean_us, 20.0);
}

TEST_F(CpuStats, AnEntryUnseenFor121FramesIsDroppedAndStaysInPlaceUntilThen) {
  Frame({{"A", 1, 1.0}, {"Once", 1, 1.0}, {"B", 1, 1.0}});
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Once", "B"}));
  for (int i = 0; i < 120; ++i) Frame({{"A", 1, 1.0}, {"B", 1, 1.0}});
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Once", "B"})) << "behind the entry that preceded it";
  EXPECT_EQ(Find("Once")->unseen, 120u);
  // The 121st frame without a sighting removes the entry.
  Frame({{"A", 1, 1.0}, {"B", 1, 1.0}});
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  // New markers take their place in this frame's order.
  Frame({{"New", 1, 1.0}, {"A", 1, 1.0}, {"B", 1, 1.0}});
  EXPECT_EQ(Names(), (std::vector<std::string>{"New", "A", "B"}));
}

TEST_F(CpuStats, MarkersStillOpenEndAtTheFrameStart) {
  orzo_cpu_marker &m = timing_->markers[timing_->marker_count++];
  std::snprintf(m.name, sizeof m.name, "Open");
  m.depth = 1;
  // The marker has no duration of its own: it started at 750 and the fold at 1000 closes it with
  // 250 us.
  timing_->stack[0] = {now_ - 250, 0};
  timing_->open = 1;
  orzo__update_cpu_frame_stats(timing_.get(), now_);
  EXPECT_EQ(timing_->open, 0u);
  EXPECT_DOUBLE_EQ(Find("Open")->mean_us, 250.0);
  EXPECT_EQ(timing_->frame_start_us, now_);
}

TEST_F(ContextTest, FramesOfAContextAreTimedWithItsMarkers) {
  orzo_context *context = Headless(Info(ORZO_CONTEXT_INFO_CPU_TIMING));
  ASSERT_NE(context, nullptr) << Log();
  ASSERT_NE(context->flags & ORZO_CONTEXT_CPU_TIMING, 0u);
  orzo_cpu_timing *timing = context->cpu_timing;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(orzo_BeginFrame(context), 1);
    orzo_BeginCPUMarker(context, "Build %d", 7);
    orzo_BeginCPUMarker(context, "Nested");
    orzo_EndCPUMarker(context);
    orzo_EndCPUMarker(context);
    ASSERT_EQ(orzo_EndFrame(context, nullptr), 1);
  }
  // Three whole frames, their ends included, lie behind this point when the statistics are read.
  ASSERT_EQ(orzo_BeginFrame(context), 1);
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (uint32_t i = 0; i < timing->stat_count; ++i) seen.push_back({timing->stats[i].name, timing->stats[i].depth});
  auto has = [&](const char *name, uint32_t depth) {
    return std::find(seen.begin(), seen.end(), std::make_pair(std::string(name), depth)) != seen.end();
  };
  EXPECT_TRUE(has("Build 7", 1));
  EXPECT_TRUE(has("Nested", 2));
  EXPECT_TRUE(has("End Frame", 1));
  EXPECT_TRUE(has("Present Frame", 2));
  EXPECT_TRUE(has("Begin Frame", 1));
  EXPECT_TRUE(has("Semaphore Wait", 2));
  // Seventeen nested markers: the seventeenth is ignored.
  for (int i = 0; i < 17; ++i) orzo_BeginCPUMarker(context, "Level %d", i);
  EXPECT_EQ(timing->open, 16u);
  // One more end than there are open markers: the surplus must not take the count below zero.
  for (int i = 0; i < 17; ++i) orzo_EndCPUMarker(context);
  EXPECT_EQ(timing->open, 0u);
  // Without the flag markers do nothing.
  orzo_context_create_info plain_info = Info();
  // Created directly because Headless would overwrite full_, the pointer TearDown destroys. This
  // context must therefore be destroyed by the test itself, as TearDown expects the device to have
  // none left.
  orzo_context *plain = orzo_CreateHeadlessContext(device_, &plain_info);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->cpu_timing, nullptr);
  orzo_BeginCPUMarker(plain, "Nothing");
  orzo_EndCPUMarker(plain);
  orzo_DestroyContext(plain);
}

}  // namespace
