// The fixed-step timer under a clock the tests move by hand, and the real
// microsecond clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "orzo.h"
#include "timer/timer_internal.h"

namespace {

uint64_t g_now = 0;
uint64_t fake_clock() { return g_now; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 5000000;
    orzo__set_clock_for_tests(fake_clock);
  }
  void TearDown() override { orzo__set_clock_for_tests(nullptr); }

  // One frame as the editor runs it; returns the number of updates.
  static int run_frame(orzo_timer *timer, uint64_t elapsed_us) {
    g_now += elapsed_us;
    orzo_TimerAccumulate(timer);
    int updates = 0;
    while (orzo_TimerDoUpdate(timer) && updates < 1000) {
      orzo_TimerTick(timer);
      ++updates;
    }
    orzo_TimerSetLerp(timer);
    return updates;
  }
};

TEST_F(TimerTest, CreateZeroesTheRecordAndTakesTheClock) {
  orzo_timer timer;
  std::memset(&timer, 0xAB, sizeof timer);
  EXPECT_EQ(orzo_CreateTimer(&timer, 60.0), &timer);

  EXPECT_EQ(timer.start_time, 5000000u);
  EXPECT_DOUBLE_EQ(timer.update_frequency, 60.0);
  EXPECT_DOUBLE_EQ(timer.tick_length, 1000000.0 / 60.0);
  EXPECT_DOUBLE_EQ(timer.update_time, 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(timer.reference_time, 5000000.0 - 1000000.0 / 60.0);
  EXPECT_DOUBLE_EQ(timer.last_time, 5000000.0);
  EXPECT_DOUBLE_EQ(timer.accumulator_cap, 4.0 * 1000000.0 / 60.0);
  EXPECT_EQ(timer.accumulator, 0.0);
  EXPECT_EQ(timer.previous_accumulator, 0.0);
  EXPECT_EQ(timer.lerp, 0.0);
  EXPECT_EQ(timer.simulated_seconds, 0.0);
  EXPECT_EQ(timer.simulated_milliseconds, 0.0);
  EXPECT_EQ(timer.updates_this_frame, 0);

  EXPECT_DOUBLE_EQ(orzo_TimerFrameLength(&timer), 1000000.0 / 60.0);
  EXPECT_DOUBLE_EQ(orzo_TimerFrameLengthMs(&timer), 1000.0 / 60.0);
  EXPECT_DOUBLE_EQ(orzo_TimerUpdateTime(&timer), 1.0 / 60.0);
}

// One frame of a given length after creation at 60 updates per second,
// optionally switched to another frequency first.
struct FrameCase {
  const char *name;
  double switch_to;  // 0: stay at 60
  uint64_t elapsed_us;
  int updates;
  double stored_lerp;
  double lerp;  // what drawing reads
};

class TimerFrame : public TimerTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TimerFrame, RunsTheDueUpdatesAndInterpolatesTheRest) {
  const FrameCase &c = GetParam();
  orzo_timer timer;
  orzo_CreateTimer(&timer, 60.0);
  if (c.switch_to > 0.0) orzo_TimerSetUpdateFrequency(&timer, c.switch_to);

  g_now += c.elapsed_us;
  orzo_TimerAccumulate(&timer);
  EXPECT_EQ(orzo_TimerPendingTicks(&timer), c.updates);
  int updates = 0;
  while (orzo_TimerDoUpdate(&timer) && updates < 1000) {
    orzo_TimerTick(&timer);
    ++updates;
  }
  EXPECT_EQ(updates, c.updates);
  EXPECT_EQ(timer.updates_this_frame, c.updates);
  EXPECT_EQ(orzo_TimerUpdateWasRun(&timer), c.updates > 0 ? 1 : 0);
  EXPECT_NEAR(orzo_TimerSetLerp(&timer), c.stored_lerp, 1e-9);
  EXPECT_NEAR(orzo_TimerLerp(&timer), c.lerp, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerFrame,
                         ::testing::Values(
                             // Less than a tick: nothing runs, the stored lerp is read.
                             FrameCase{"ShortFrame", 0, 10000, 0, 0.6, 0.6},
                             // Exactly one tick and a fifth: the stored lerp.
                             FrameCase{"OneUpdate", 0, 20000, 1, 0.2, 0.2},
                             // Two updates: drawing takes the newest state, 1.0.
                             FrameCase{"TwoUpdates", 0, 40000, 2, 0.4, 1.0},
                             // A 3-second stall banks one second, capped at four ticks.
                             FrameCase{"StallIsCappedAtFourTicks", 0, 3000000, 4, 0.0, 1.0},
                             // The cap stays at four ticks of 60/s = 66666.67 us after a switch.
                             FrameCase{"SwitchedTo120KeepsTheCap", 120, 3000000, 8, 0.0, 1.0},
                             FrameCase{"SwitchedTo30KeepsTheCap", 30, 3000000, 2, 0.0, 1.0},
                             FrameCase{"SwitchedTo120ShortFrame", 120, 10000, 1, 0.2, 0.2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TimerTest, SlowFramesRunTheFullCapEveryFrame) {
  // Frames longer than four ticks run four updates each, however the tick
  // length rounds, and the pending count agrees with the loop.
  for (double frequency : {24.0, 30.0, 60.0, 75.0, 120.0, 144.0, 240.0}) {
    SCOPED_TRACE(frequency);
    orzo_timer timer;
    orzo_CreateTimer(&timer, frequency);
    for (int frame = 0; frame < 20; ++frame) {
      g_now += 250000;
      orzo_TimerAccumulate(&timer);
      ASSERT_EQ(orzo_TimerPendingTicks(&timer), 4);
      int updates = 0;
      while (orzo_TimerDoUpdate(&timer) && updates < 1000) {
        orzo_TimerTick(&timer);
        ++updates;
      }
      ASSERT_EQ(updates, 4);
      ASSERT_GE(orzo_TimerSetLerp(&timer), 0.0);
      ASSERT_LT(orzo_TimerSetLerp(&timer), 1e-6);
    }
    EXPECT_NEAR(timer.simulated_seconds, 80.0 / frequency, 1e-9);
  }
}

TEST_F(TimerTest, OneFrameBanksAtMostOneSecond) {
  // At one update per second the cap is four seconds; a 3-second frame
  // still banks only one.
  orzo_timer timer;
  orzo_CreateTimer(&timer, 1.0);
  EXPECT_EQ(run_frame(&timer, 3000000), 1);
  EXPECT_NEAR(timer.accumulator, 0.0, 1e-6);
  EXPECT_EQ(run_frame(&timer, 3000000), 1);
  EXPECT_EQ(run_frame(&timer, 500000), 0);
  EXPECT_EQ(run_frame(&timer, 500000), 1);
}

TEST_F(TimerTest, RemaindersCarryIntoTheNextFrame) {
  orzo_timer timer;
  orzo_CreateTimer(&timer, 60.0);
  EXPECT_EQ(run_frame(&timer, 10000), 0);
  EXPECT_DOUBLE_EQ(timer.previous_accumulator, 0.0);
  EXPECT_EQ(run_frame(&timer, 10000), 1);
  EXPECT_DOUBLE_EQ(timer.previous_accumulator, 10000.0);
  EXPECT_NEAR(timer.accumulator, 20000.0 - 1000000.0 / 60.0, 1e-6);
  // A long run at 60 frames per second runs one update per frame.
  int updates = 0;
  for (int frame = 0; frame < 600; ++frame) updates += run_frame(&timer, 16667);
  EXPECT_EQ(updates, 600);
  EXPECT_EQ(orzo_TimerUpdateWasRun(&timer), 1);
}

TEST_F(TimerTest, ClockSteppingBackwardsAddsTheAbsoluteDifference) {
  orzo_timer timer;
  orzo_CreateTimer(&timer, 60.0);
  g_now -= 10000;
  orzo_TimerAccumulate(&timer);
  EXPECT_DOUBLE_EQ(timer.accumulator, 10000.0);
  EXPECT_DOUBLE_EQ(timer.last_time, 4990000.0);
  g_now -= 3000000;  // a big step back is capped like a stall
  orzo_TimerAccumulate(&timer);
  EXPECT_DOUBLE_EQ(timer.accumulator, timer.accumulator_cap);
}

TEST_F(TimerTest, TicksSumTheSimulatedTime) {
  orzo_timer timer;
  orzo_CreateTimer(&timer, 50.0);
  g_now += 1000000;
  orzo_TimerAccumulate(&timer);  // capped at four ticks of 20 ms
  EXPECT_EQ(orzo_TimerPendingTicks(&timer), 4);
  EXPECT_DOUBLE_EQ(orzo_TimerTick(&timer), 0.02);
  EXPECT_DOUBLE_EQ(orzo_TimerTick(&timer), 0.04);
  EXPECT_DOUBLE_EQ(timer.simulated_milliseconds, 40.0);
  EXPECT_EQ(orzo_TimerPendingTicks(&timer), 2);
  EXPECT_DOUBLE_EQ(timer.accumulator, 40000.0);
  // A new frame clears the frame's count but keeps the totals.
  orzo_TimerAccumulate(&timer);
  EXPECT_EQ(timer.updates_this_frame, 0);
  EXPECT_EQ(orzo_TimerUpdateWasRun(&timer), 0);
  EXPECT_DOUBLE_EQ(timer.simulated_seconds, 0.04);
}

TEST_F(TimerTest, SetUpdateFrequencyReturnsTheNewReferenceTime) {
  orzo_timer timer;
  orzo_CreateTimer(&timer, 60.0);
  g_now += 250000;
  EXPECT_DOUBLE_EQ(orzo_TimerSetUpdateFrequency(&timer, 100.0), 5250000.0 - 10000.0);
  EXPECT_DOUBLE_EQ(timer.reference_time, 5250000.0 - 10000.0);
  EXPECT_DOUBLE_EQ(timer.tick_length, 10000.0);
  EXPECT_DOUBLE_EQ(timer.update_time, 0.01);
  EXPECT_DOUBLE_EQ(timer.update_frequency, 100.0);
  EXPECT_DOUBLE_EQ(timer.accumulator_cap, 4.0 * 1000000.0 / 60.0);
  EXPECT_EQ(timer.start_time, 5000000u);
}

TEST_F(TimerTest, NonPositiveOrNonFiniteFrequenciesNeverRunUpdates) {
  // A bad settings value must not hang the update loop.
  const double frequencies[] = {0.0, -60.0, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (double frequency : frequencies) {
    SCOPED_TRACE(frequency);
    orzo_timer timer;
    orzo_CreateTimer(&timer, 60.0);
    orzo_TimerSetUpdateFrequency(&timer, frequency);
    g_now += 500000;
    orzo_TimerAccumulate(&timer);
    EXPECT_EQ(orzo_TimerDoUpdate(&timer), 0);
    EXPECT_EQ(orzo_TimerPendingTicks(&timer), 0);
    EXPECT_EQ(orzo_TimerSetLerp(&timer), 0.0);

    orzo_CreateTimer(&timer, frequency);
    EXPECT_EQ(run_frame(&timer, 3000000), 0);
    EXPECT_EQ(orzo_TimerPendingTicks(&timer), 0);
  }
}

TEST(TimerClock, MicrosecsIsMonotonicMicroseconds) {
  const uint64_t a = orzo_Microsecs();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const uint64_t b = orzo_Microsecs();
  EXPECT_GE(b - a, 3000u);
  EXPECT_LT(b - a, 1000000u);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t c = orzo_Microsecs();
    ASSERT_GE(c, b);
  }
}

}  // namespace
