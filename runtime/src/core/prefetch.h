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

// Lines to ask for a few at a time from the steps of a loop: a run of hints
// given at once holds every miss buffer, and the loop's own loads wait for
// them.
struct emb_prefetch_queue {
  static constexpr uint32_t kLines = 96;
  uint32_t next;
  uint32_t count;
  const char *line[kLines];
};

// Asks for the queue's next n lines (fewer when it runs out).
[[gnu::always_inline]] inline void emb__prefetch_some(emb_prefetch_queue *queue, uint32_t n) {
  for (uint32_t i = 0; i < n && queue->next < queue->count; ++i) _mm_prefetch(queue->line[queue->next++], _MM_HINT_T0);
}
