// CPU timing of a context: markers around nested stretches of the frame's
// code and the smoothed per-marker statistics folded in at each frame start.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "context/frames_internal.h"
#include "orzo/timer.h"

namespace {

orzo_cpu_timing *timing_of(orzo_context *context) {
  return orzo__as_context(context) && (context->flags & ORZO_CONTEXT_CPU_TIMING) ? context->cpu_timing : nullptr;
}

}  // namespace

void orzo_BeginCPUMarker(orzo_context *context, const char *format, ...) {
  orzo_cpu_timing *t = timing_of(context);
  if (!t || !format || t->marker_count >= ORZO_CPU_MARKER_CAPACITY || t->open >= ORZO_CPU_MARKER_DEPTH) return;
  orzo_cpu_marker &m = t->markers[t->marker_count];
  va_list args;
  va_start(args, format);
  std::vsnprintf(m.name, sizeof m.name, format, args);
  va_end(args);
  m.duration_us = 0.0;
  m.depth = t->open + 1;
  m.skipped = 0;
  t->stack[t->open] = {orzo_Microsecs(), t->marker_count};
  t->open += 1;
  t->marker_count += 1;
}

void orzo_EndCPUMarker(orzo_context *context) {
  orzo_cpu_timing *t = timing_of(context);
  if (!t || t->open == 0) return;
  t->open -= 1;
  t->markers[t->stack[t->open].index].duration_us = double(orzo_Microsecs() - t->stack[t->open].start_us);
}

void orzo__update_cpu_frame_stats(orzo_cpu_timing *t, uint64_t now_us) {
  if (!t) return;
  const double a = t->smoothing;
  // 1. Markers still open end now.
  while (t->open) {
    t->open -= 1;
    t->markers[t->stack[t->open].index].duration_us = double(now_us - t->stack[t->open].start_us);
  }
  // 2. Kept for display.
  std::memcpy(t->previous, t->markers, sizeof(orzo_cpu_marker) * t->marker_count);
  t->previous_count = t->marker_count;
  // 3. The frame total: the outermost markers.
  uint32_t top = ~0u;
  for (uint32_t i = 0; i < t->marker_count; ++i)
    if (t->markers[i].depth < top) top = t->markers[i].depth;
  double total = 0.0;
  for (uint32_t i = 0; i < t->marker_count; ++i)
    if (t->markers[i].depth == top && t->markers[i].duration_us > 0.0) total += t->markers[i].duration_us;
  t->frame_total_us = total;
  // 4. Match each marker to an entry of its name and depth not matched yet.
  for (uint32_t e = 0; e < t->stat_count; ++e) t->stats[e].seen = 0;
  for (uint32_t i = 0; i < t->marker_count; ++i) {
    const orzo_cpu_marker &m = t->markers[i];
    if (m.skipped) continue;
    double d = m.duration_us;
    orzo_cpu_stat *found = nullptr;
    for (uint32_t e = 0; e < t->stat_count && !found; ++e) {
      orzo_cpu_stat &s = t->stats[e];
      if (!s.seen && s.depth == m.depth && std::strncmp(s.name, m.name, sizeof s.name) == 0) found = &s;
    }
    if (found) {
      orzo__fold_stat_sample(*found, d, a);
      found->seen = 1;
      found->order = 2 * i + 1;
      continue;
    }
    uint32_t e = t->stat_count < ORZO_CPU_MARKER_CAPACITY ? t->stat_count++ : ORZO_CPU_MARKER_CAPACITY - 1;
    orzo_cpu_stat &s = t->stats[e];
    std::memset((void *)&s, 0, sizeof s);
    std::memcpy(s.name, m.name, sizeof s.name);
    s.mean_us = d;
    s.depth = m.depth;
    s.seen = 1;
    s.order = 2 * i + 1;
  }
  // 5. Compact: entries unseen for too long go; the others stay behind the
  // seen entry that preceded them.
  uint32_t kept = 0, last_seen_order = 0;
  for (uint32_t e = 0; e < t->stat_count; ++e) {
    orzo_cpu_stat s = t->stats[e];
    if (s.seen) {
      s.unseen = 0;
      last_seen_order = s.order;
    } else {
      s.unseen += 1;
      if (s.unseen > ORZO_CPU_STAT_UNSEEN_LIMIT) continue;
      s.order = last_seen_order + 1;
    }
    t->stats[kept++] = s;
  }
  t->stat_count = kept;
  // 6. Display order.
  for (uint32_t i = 1; i < t->stat_count; ++i) {
    orzo_cpu_stat s = t->stats[i];
    uint32_t j = i;
    for (; j > 0 && t->stats[j - 1].order > s.order; --j) t->stats[j] = t->stats[j - 1];
    t->stats[j] = s;
  }
  // 7, 8.
  t->smoothed_total_us = t->smoothed_total_us == 0.0 ? total : (1.0 - a) * t->smoothed_total_us + a * total;
  t->marker_count = 0;
  t->open = 0;
  t->frame_start_us = now_us;
}
