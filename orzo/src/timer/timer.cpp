// The microsecond clock and the fixed-step update timer.
#include "orzo/timer.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include "timer/timer_internal.h"

namespace {

std::atomic<orzo__clock_function> g_clock_override{nullptr};

uint64_t monotonic_microsecs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// A timer can only run updates when a tick has a positive length. A frequency
// of 0, a negative one, infinity or NaN (a bad settings value) gives a tick
// length that is infinite, negative, 0 or NaN; an update loop on such a timer
// would either never run or never end, so it never runs.
bool has_runnable_ticks(const orzo_timer *timer) { return timer->tick_length > 0.0; }

// The bank is counted in ticks with a tolerance of a billionth of a tick.
// Taking the tick length off repeatedly rounds: four ticks banked at 60 per
// second (66666.67 us) leave 16666.666666666660 us before the fourth tick,
// a hair short of the 16666.666666666668 us tick, so an exact comparison
// would run three updates where four are due (and where the pending-tick
// count says four).
constexpr double kTickTolerance = 1e-9;

double banked_ticks(const orzo_timer *timer) { return timer->accumulator / timer->tick_length; }

void set_frequency_fields(orzo_timer *timer, double frequency, uint64_t now) {
  timer->update_frequency = frequency;
  timer->tick_length = 1000000.0 / frequency;
  timer->update_time = 1.0 / frequency;
  timer->reference_time = double(now) - timer->tick_length;
}

}  // namespace

void orzo__set_clock_for_tests(orzo__clock_function clock) { g_clock_override.store(clock, std::memory_order_release); }

uint64_t orzo_Microsecs() {
  const orzo__clock_function clock = g_clock_override.load(std::memory_order_acquire);
  return clock ? clock() : monotonic_microsecs();
}

orzo_timer *orzo_CreateTimer(orzo_timer *timer, double frequency) {
  std::memset(timer, 0, sizeof *timer);
  const uint64_t now = orzo_Microsecs();
  set_frequency_fields(timer, frequency, now);
  timer->accumulator_cap = 4.0 * timer->tick_length;
  timer->start_time = now;
  timer->last_time = double(now);
  return timer;
}

double orzo_TimerSetUpdateFrequency(orzo_timer *timer, double frequency) {
  set_frequency_fields(timer, frequency, orzo_Microsecs());
  return timer->reference_time;
}

void orzo_TimerAccumulate(orzo_timer *timer) {
  timer->updates_this_frame = 0;
  const double now = double(orzo_Microsecs());
  const double elapsed = std::fabs(now - timer->last_time);
  timer->last_time = now;
  timer->previous_accumulator = timer->accumulator;
  timer->accumulator = std::fmin(timer->accumulator + std::fmin(elapsed, 1000000.0), timer->accumulator_cap);
}

int orzo_TimerDoUpdate(const orzo_timer *timer) {
  return has_runnable_ticks(timer) && banked_ticks(timer) >= 1.0 - kTickTolerance ? 1 : 0;
}

double orzo_TimerTick(orzo_timer *timer) {
  timer->updates_this_frame += 1;
  timer->accumulator -= timer->tick_length;
  timer->simulated_seconds += timer->update_time;
  timer->simulated_milliseconds += timer->update_time * 1000.0;
  return timer->simulated_seconds;
}

int orzo_TimerPendingTicks(const orzo_timer *timer) {
  if (!has_runnable_ticks(timer)) return 0;
  const double ticks = std::trunc(banked_ticks(timer) + kTickTolerance);
  if (std::isnan(ticks)) return 0;
  if (ticks >= double(INT_MAX)) return INT_MAX;
  if (ticks <= double(INT_MIN)) return INT_MIN;
  return int(ticks);
}

double orzo_TimerSetLerp(orzo_timer *timer) {
  double lerp = has_runnable_ticks(timer) ? banked_ticks(timer) : 0.0;
  // What a tick taken within the tolerance leaves is no time at all.
  if (lerp < 0.0 && lerp > -kTickTolerance) lerp = 0.0;
  timer->lerp = lerp;
  return timer->lerp;
}

double orzo_TimerLerp(const orzo_timer *timer) { return timer->updates_this_frame > 1 ? 1.0 : timer->lerp; }

double orzo_TimerFrameLength(const orzo_timer *timer) { return timer->tick_length; }

double orzo_TimerFrameLengthMs(const orzo_timer *timer) { return timer->tick_length * 0.001; }

double orzo_TimerUpdateTime(const orzo_timer *timer) { return timer->update_time; }

int orzo_TimerUpdateWasRun(const orzo_timer *timer) { return timer->updates_this_frame > 0 ? 1 : 0; }
