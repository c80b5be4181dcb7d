// Orzo: the microsecond clock and the fixed-step update timer.
//
// orzo_Microsecs is the rendering library's one clock: a monotonic count of
// microseconds (it never steps backwards on a correct system, but the timer
// below does not rely on that). Profiling markers and frame timing read it.
//
// orzo_timer drives fixed-step updates from a variable frame rate. Each frame
// the caller banks the real time that passed; while at least one tick's worth
// is banked it runs one update and consumes one tick; what remains, as a
// fraction of a tick, is the factor with which drawing blends the last two
// updates. The timer is a plain value record the caller owns and places where
// it likes; nothing here allocates or frees.
//
//   orzo_timer timer;
//   orzo_CreateTimer(&timer, 60.0);
//   for (;;) {                                     // one frame
//       orzo_TimerAccumulate(&timer);
//       while (orzo_TimerDoUpdate(&timer)) {
//           update(orzo_TimerUpdateTime(&timer));  // seconds per update
//           orzo_TimerTick(&timer);
//       }
//       orzo_TimerSetLerp(&timer);
//       draw(orzo_TimerLerp(&timer));
//   }
//
// One frame banks at most one second, and the bank never holds more than four
// ticks of the frequency the timer was created with, so a long stall (a
// breakpoint, a dragged window) runs at most four updates, not a burst.
#pragma once

#include <cstdint>

// Current clock in microseconds (monotonic; its origin is arbitrary).
uint64_t orzo_Microsecs();

struct orzo_timer {
  uint64_t start_time;  // clock (us) when the timer was created
  double update_frequency;  // updates per second
  double tick_length;  // microseconds per update: 1000000 / frequency
  double update_time;  // seconds per update: 1 / frequency
  double reference_time;  // clock (us) minus one tick length, at creation
      // and whenever the frequency is set
  double accumulator;  // banked microseconds not yet consumed by ticks
  double previous_accumulator;  // the accumulator before the last accumulate
  double last_time;  // clock (us) at the last accumulate (or creation)
  double lerp;  // interpolation factor stored by orzo_TimerSetLerp
  double simulated_seconds;  // sum of the update time over all ticks
  double simulated_milliseconds;  // sum of 1000 x the update time over all ticks
  double accumulator_cap;  // 4 x the tick length at creation
  int32_t updates_this_frame;  // ticks consumed since the last accumulate
};

// Zeroes the whole record, then sets the frequency (updates per second), tick
// length, update time, the accumulator cap (4 ticks), the reference time, the
// start time and the last time from the clock. Returns timer.
orzo_timer *orzo_CreateTimer(orzo_timer *timer, double frequency);

// Sets the frequency, tick length, update time and reference time; returns
// the new reference time. The accumulator cap keeps its creation value: a
// timer created at 60 and switched to 120 updates per second still banks up
// to 66666.67 us, so up to 8 ticks can be due in one frame.
double orzo_TimerSetUpdateFrequency(orzo_timer *timer, double frequency);

// Starts a frame: clears the frame's update count and banks the time since
// the last accumulate (its absolute value, at most 1000000 us), keeping the
// bank at or below the accumulator cap.
void orzo_TimerAccumulate(orzo_timer *timer);

// 1 while a whole tick is banked (accumulator >= tick length), else 0. The
// comparison allows a billionth of a tick for the rounding of repeated
// subtraction, so a bank of exactly n ticks runs n updates. A timer whose
// frequency is not a positive finite number never reports an update due.
int orzo_TimerDoUpdate(const orzo_timer *timer);

// Consumes one tick: counts the update, takes one tick length from the bank
// and adds the update time to the simulated time. Returns the simulated
// seconds so far.
double orzo_TimerTick(orzo_timer *timer);

// Whole ticks in the bank (accumulator / tick length, truncated, with the
// tolerance of orzo_TimerDoUpdate): the number of updates the DoUpdate loop
// will run. 0 when the frequency is not a positive finite number.
int orzo_TimerPendingTicks(const orzo_timer *timer);

// Stores lerp = accumulator / tick length (what is left of a tick after the
// frame's updates) and returns it.
double orzo_TimerSetLerp(orzo_timer *timer);

// The interpolation factor for drawing: 1.0 when more than one update ran this
// frame (the last two updates are both new), otherwise the stored lerp.
double orzo_TimerLerp(const orzo_timer *timer);

// Tick length in microseconds.
double orzo_TimerFrameLength(const orzo_timer *timer);

// Tick length in milliseconds.
double orzo_TimerFrameLengthMs(const orzo_timer *timer);

// Seconds per update.
double orzo_TimerUpdateTime(const orzo_timer *timer);

// 1 when at least one update ran since the last accumulate, else 0.
int orzo_TimerUpdateWasRun(const orzo_timer *timer);
