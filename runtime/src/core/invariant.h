// Internal invariants of the runtime: states that the runtime's own code rules
// out (a pointer its caller has just checked, an index it produced itself, a
// case a state machine never reaches). A failed check is a fault in the
// runtime, never a caller's error: public calls keep their own guards and
// messages, and damaged files, fuzzed input and failed allocations keep their
// ordinary error paths.
//
// EMB_INVARIANT(cond) is an expression with the condition's truth value, so
// that it can sit in the guard it replaces:
//
//     if (!EMB_INVARIANT(emitter != nullptr)) return;
//
// Where checks are on (EMB_CHECK_INVARIANTS=1: Debug, sanitizer and fuzz
// builds) a false condition prints file, line, function and the condition to
// stderr and aborts. Where they are off (Release) the macro is the condition's
// value and the guard returns as it always did.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef EMB_CHECK_INVARIANTS
#define EMB_CHECK_INVARIANTS 0
#endif

// Reports a failed invariant and aborts. Inline so that a translation unit
// can choose its own setting of EMB_CHECK_INVARIANTS without a link
// dependency.
[[noreturn]] inline void emb__invariant_failed(const char *condition, const char *file, int line,
                                               const char *function) {
  std::fprintf(stderr, "%s:%d: %s: internal invariant failed: %s\n", file, line, function, condition);
  std::fflush(stderr);
  std::abort();
}

#if EMB_CHECK_INVARIANTS
#define EMB_INVARIANT(cond)                            \
  (__builtin_expect(static_cast<bool>(cond), 1) ? true \
                                                : (emb__invariant_failed(#cond, __FILE__, __LINE__, __func__), false))
#else
#define EMB_INVARIANT(cond) static_cast<bool>(cond)
#endif

// True when the runtime library itself was built with invariant checks on. A
// test of a guard that became an invariant expects the abort where this holds
// and the guard's early return where it does not.
bool emb__invariants_checked();
