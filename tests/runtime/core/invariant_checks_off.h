// Functions of a translation unit built with internal invariant checks off.
#pragma once

// EMB_INVARIANT over `condition`, counting how often the condition is
// evaluated in `*evaluations`.
bool invariant_checks_off_value(bool condition, int *evaluations);

// A guard in the form the runtime uses: -1 for null, else the value.
int invariant_checks_off_guard(const int *value);
