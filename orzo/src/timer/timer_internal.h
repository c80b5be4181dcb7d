// Orzo timer internals shared with the tests.
#pragma once

#include <cstdint>

// Replaces the clock behind orzo_Microsecs, so that timing can be tested
// without sleeping; null restores the monotonic clock. Not for use while other
// threads read the clock from code that must see real time.
using orzo__clock_function = uint64_t (*)();
void orzo__set_clock_for_tests(orzo__clock_function clock);
