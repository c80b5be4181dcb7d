// Prefetch hints for records and stream runs that a loop reads a few steps
// later.
//
// The helpers are always inlined, and so must be any function whose only
// effect is to call them: GCC takes a function that only reads memory and
// prefetches for one without effects ("looping const" or "pure") and drops
// the calls whose result is unused, hints and all.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

// For a function whose only effect is to prefetch and that cannot be
// inlined: kept out of GCC's interprocedural analysis, so that its calls
// stay. Clang counts a prefetch as an effect and needs nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define EMB_PREFETCH_FUNCTION [[gnu::noipa]]
#else
#define EMB_PREFETCH_FUNCTION
#endif

// Asks for every cache line of [p, p + bytes) (nothing when bytes is 0).
[[gnu::always_inline]] inline void emb__prefetch_lines(const void *p, size_t bytes) {
  if (!p || bytes == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes - 1) & ~uintptr_t(63);
  for (uintptr_t line = first; line <= last; line += 64)
    _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
}
