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
#include <utility>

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

// emb__prefetch_lines(p, sizeof(T)) for one record of type T (nothing for
// null), with the number of lines known when compiled: the same lines in
// the same order, the first ceil(sizeof(T) / 64) from the record's first
// line, then the line after them when the record runs into it.
template <typename T, size_t... k>
[[gnu::always_inline]] inline void emb__prefetch_record_lines(const T *p, std::index_sequence<k...>) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + sizeof(T) - 1) & ~uintptr_t(63);
  (_mm_prefetch(reinterpret_cast<const char *>(first + 64 * k), _MM_HINT_T0), ...);
  if (last != first + 64 * (sizeof...(k) - 1)) _mm_prefetch(reinterpret_cast<const char *>(last), _MM_HINT_T0);
}
template <typename T>
[[gnu::always_inline]] inline void emb__prefetch_record(const T *p) {
  if (p) emb__prefetch_record_lines(p, std::make_index_sequence<(sizeof(T) + 63) / 64>());
}

// Lines to ask for a few at a time from the steps of a loop: a run of hints
// given at once holds every miss buffer, and the loop's own loads wait for
// them. The queue holds runs of lines (a first line and a count) and walks
// them line by line across the runs: every run's first line, then every
// run's second, and so on, at most kLines lines in all.
struct emb_prefetch_queue {
  static constexpr uint32_t kRuns = 48;
  static constexpr uint32_t kLines = 96;
  uint32_t runs;  // runs held
  uint32_t most;  // lines of the longest run
  uint32_t run;  // the walk: next run and line
  uint32_t line;
  uint32_t left;  // lines still to ask for
  uintptr_t first[kRuns];  // address of each run's first line
  uint32_t lines[kRuns];
};

inline void emb__clear_prefetch_queue(emb_prefetch_queue *queue) {
  queue->runs = queue->most = queue->run = queue->line = 0;
  queue->left = emb_prefetch_queue::kLines;
}

// Adds the lines of [p, p + bytes) as a run (nothing when the queue is full
// or the range empty).
[[gnu::always_inline]] inline void emb__queue_prefetch_run(emb_prefetch_queue *queue, const void *p, size_t bytes) {
  if (!p || bytes == 0 || queue->runs == emb_prefetch_queue::kRuns) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
  const uint32_t lines = uint32_t((((reinterpret_cast<uintptr_t>(p) + bytes - 1) & ~uintptr_t(63)) - first) / 64) + 1;
  queue->first[queue->runs] = first;
  queue->lines[queue->runs] = lines;
  ++queue->runs;
  if (lines > queue->most) queue->most = lines;
}

// The queue's next line, or null when it is done.
[[gnu::always_inline]] inline const char *emb__next_prefetch_line(emb_prefetch_queue *queue) {
  while (queue->left && queue->line < queue->most) {
    const uint32_t r = queue->run, l = queue->line;
    if (++queue->run == queue->runs) {
      queue->run = 0;
      ++queue->line;
    }
    if (l < queue->lines[r]) {
      --queue->left;
      return reinterpret_cast<const char *>(queue->first[r] + 64 * uintptr_t(l));
    }
  }
  return nullptr;
}

// Asks for the queue's next n lines (fewer when it runs out).
[[gnu::always_inline]] inline void emb__prefetch_some(emb_prefetch_queue *queue, uint32_t n) {
  for (; n; --n) {
    const char *line = emb__next_prefetch_line(queue);
    if (!line) return;
    _mm_prefetch(line, _MM_HINT_T0);
  }
}
