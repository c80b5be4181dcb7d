// Functions of a translation unit built with the rendering library's
// invariant checks off.
#pragma once

// ORZO_INVARIANT over `condition`, counting how often the condition is
// evaluated in `*evaluations`.
bool orzo_invariant_checks_off_value(bool condition, int *evaluations);
