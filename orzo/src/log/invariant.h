// Internal invariants of the rendering library: states that its own code rules
// out (a pointer its caller has just checked, an index it produced itself, a
// case a state machine never reaches). A failed check is a fault in the
// library, never a caller's error: public calls keep their own guards and
// messages, and driver failures and failed allocations keep their ordinary
// error paths.
//
// ORZO_INVARIANT(cond) is an expression with the condition's truth value, so
// that it can sit in the guard it replaces:
//
//     if (!ORZO_INVARIANT(list != nullptr)) return;
//
// Where checks are on (ORZO_CHECK_INVARIANTS=1: Debug and sanitizer builds) a
// false condition prints file, line, function and the condition to stderr and
// aborts. Where they are off (Release) the macro is the condition's value and
// the guard returns as it always did.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef ORZO_CHECK_INVARIANTS
#define ORZO_CHECK_INVARIANTS 0
#endif

// Reports a failed invariant and aborts. Inline so that a translation unit
// can choose its own setting of ORZO_CHECK_INVARIANTS without a link
// dependency.
[[noreturn]] inline void orzo__invariant_failed(const char *condition, const char *file, int line,
                                                const char *function) {
  std::fprintf(stderr, "%s:%d: %s: internal invariant failed: %s\n", file, line, function, condition);
  std::fflush(stderr);
  std::abort();
}

#if ORZO_CHECK_INVARIANTS
#define ORZO_INVARIANT(cond)                    \
  (__builtin_expect(static_cast<bool>(cond), 1) \
       ? true                                   \
       : (orzo__invariant_failed(#cond, __FILE__, __LINE__, __func__), false))
#else
#define ORZO_INVARIANT(cond) static_cast<bool>(cond)
#endif

// True when the rendering library itself was built with invariant checks on.
// A test of a guard that became an invariant expects the abort where this
// holds and the guard's early return where it does not.
bool orzo__invariants_checked();
