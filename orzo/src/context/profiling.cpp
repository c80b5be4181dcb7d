// GPU markers around stretches of a command list, the read-back of a frame's
// timestamps into smoothed per-name statistics, and the overlay text of the
// CPU and GPU profiles.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/commands_internal.h"
#include "context/frames_internal.h"

namespace {

// Times stretches of a command list on the GPU and draws the smoothed CPU and GPU timings as
// overlay text and bars. A marker takes two neighbouring queries, start and end, and a label at
// half the start index; timestamps_written counts the queries used per frame in flight. Once
// results are read back, orzo__fold_gpu_timestamps turns the pairs into durations and update_stats
// merges them into entries that last across frames. The draw functions only read those entries,
// and each panel's layout depends on whether the other has entries.
constexpr uint32_t kUnseenLimit = 120;

// Null for a list without timestamps, without a valid context or with the context flag off, which
// turns the marker functions into no-ops.
orzo_gpu_timestamps *timestamps_of(orzo_command_list *list) {
  if (!list || !list->timestamps || !orzo__as_context(list->context)) return nullptr;
  if (!(list->context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS)) return nullptr;
  return (orzo_gpu_timestamps *)list->timestamps;
}

// end is 0 for the opening and 1 for the closing timestamp. The pool follows the context's current
// frame in flight, so both ends of a marker must be written within one frame.
void write_timestamp(orzo_command_list *list, orzo_gpu_timestamps *t, uint32_t query, uint32_t end) {
  auto write = orzo__device_op<orzo_vk_write_timestamp_fn>(list->context->device, ORZO_SLOT_WRITE_TIMESTAMP);
  if (write) write(list, t, list->context->frame_in_flight & 1, query, end);
}

// Matches this frame's records to the statistics (smoothing a) and drops
// entries unseen for too long; then sorts by order.
void update_stats(orzo_gpu_timestamps *t, const orzo_gpu_label *records, uint32_t count) {
  const double a = t->smoothing;
  // The matched marks stop one entry from taking two records of the same frame.
  for (uint32_t e = 0; e < t->stat_count; ++e) t->stats[e].matched = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const orzo_gpu_label &r = records[i];
    // A skipped record matches nothing, so its entry ages below as if the marker had been absent
    // and its duration does not distort the mean.
    if (r.skipped) continue;
    double d = r.duration_us;
    orzo_gpu_stat *found = nullptr;
    for (uint32_t e = 0; e < t->stat_count && !found; ++e) {
      orzo_gpu_stat &s = t->stats[e];
      // Repeated names pair up in order: two records "Blur" at depth 1 take the first and second
      // "Blur" entries of that depth. The same name at another depth is a separate entry.
      if (!s.matched && s.depth == r.depth && std::strncmp(s.name, r.name, sizeof s.name) == 0) found = &s;
    }
    if (found) {
      // unseen still holds the frames missed, since it is only zeroed in the compaction below:
      // after 3 missed frames the sighting folded in is 4. For a mean of 100, zero variance and a
      // sample of 200 at smoothing 0.1, the mean becomes 110 and the variance 0.1 * 90 * 90 = 810.
      orzo__fold_stat_sample(*found, d, a);
    } else {
      // When the table is full, a new name overwrites the last entry instead of growing the table.
      uint32_t at = t->stat_count < ORZO_GPU_STAT_CAPACITY ? t->stat_count++ : ORZO_GPU_STAT_CAPACITY - 1;
      found = &t->stats[at];
      // The zeroed interval tells orzo__fold_stat_sample to take the next sighting unsmoothed.
      std::memset((void *)found, 0, sizeof *found);
      std::memcpy(found->name, r.name, sizeof found->name);
      found->mean_us = d;
      found->depth = r.depth;
    }
    found->queue_type = r.queue_type;
    found->matched = 1;
    // Matched entries get odd orders (1, 3, 5), leaving the even numbers free for unmatched ones:
    // an entry that follows record 0 gets 2 and sorts before record 1.
    found->order = 2 * i + 1;
  }
  // Compact: unmatched entries age and stay after the entry before them.
  uint32_t kept = 0, last_order = 0;
  for (uint32_t e = 0; e < t->stat_count; ++e) {
    // Works on a copy, since kept never passes e and the write below may land on an earlier entry.
    orzo_gpu_stat s = t->stats[e];
    if (s.matched) {
      s.unseen = 0;
      last_order = s.order;
    } else {
      // An entry survives 120 missed frames and is dropped on the 121st.
      if (++s.unseen > kUnseenLimit) continue;
      s.order = last_order + 1;
    }
    t->stats[kept++] = s;
  }
  t->stat_count = kept;
  // Insertion sort; the strict comparison keeps entries of equal order in their present sequence,
  // so several unmatched neighbours don't swap places between frames.
  for (uint32_t i = 1; i < t->stat_count; ++i) {
    orzo_gpu_stat s = t->stats[i];
    uint32_t j = i;
    for (; j > 0 && t->stats[j - 1].order > s.order; --j) t->stats[j] = t->stats[j - 1];
    t->stats[j] = s;
  }
}

// Row text of one profile entry.
struct profile_row {
  // Borrowed from the statistics entry; the row is used for one draw_row call only.
  const char *name;
  double mean_us;
  double variance;
  double interval;
  uint32_t depth;
  // Set by the caller, because the profiles differ: GPU rows count as nested from depth 1, CPU
  // rows from depth 2.
  bool nested;
  uint32_t base_colour[3];
};

// Red ends up in the lowest byte as the overlay vertex expects: (255, 68, 34, 0xCC) gives
// 0xCC2244FF.
uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

void draw_row(orzo_context *context, const profile_row &row, float y, double largest, float time_x, float percent_x,
              float bar_x) {
  // Each depth level indents by 12 pixels: at depth 1 the dash sits at x = 10 and the name at 22.
  if (row.nested) orzo__add_debug_text_glyphs(context, "-", float(row.depth) * 12 - 2, y, 0xFF888888u);
  orzo__add_debug_text_glyphs(context, row.name && row.name[0] ? row.name : "???", float(row.depth) * 12 + 10, y,
                              row.nested ? 0xFFBBBBBBu : 0xFFFFFFFFu);
  char text[32];
  if (row.mean_us >= 1000.0)
    std::snprintf(text, sizeof text, "%7.2fms", row.mean_us / 1000.0);
  else
    std::snprintf(text, sizeof text, "%7.1fus", row.mean_us);
  orzo__add_debug_text_glyphs(context, text, time_x, y, 0xFFDDDDDDu);
  // An entry seen every frame keeps an interval near 1 and shows no percentage; an interval of 4
  // prints 25%.
  if (row.interval > 1.01) {
    std::snprintf(text, sizeof text, "%3.0f%%", 100.0 / row.interval);
    orzo__add_debug_text_glyphs(context, text, percent_x, y, 0xFF999999u);
  }
  // Bars scale to the largest mean, which fills 120 pixels: 25 us against 100 us gives 30. Callers
  // start largest at 0.001, so the division never meets zero.
  double width = row.mean_us / largest * 120.0;
  // Standard deviation relative to the mean, capped at 1, shifts the bar towards red. Mean 100 and
  // variance 400 give 0.2, so a base component of 204 becomes 214. The test on the mean avoids
  // dividing by almost nothing.
  double v = row.mean_us > 0.001 ? std::sqrt(row.variance) / row.mean_us : 0.0;
  if (v > 1.0) v = 1.0;
  const uint32_t red[3] = {255, 68, 34};
  uint32_t c[3];
  for (int k = 0; k < 3; ++k) c[k] = uint32_t(double(row.base_colour[k]) * (1.0 - v) + double(red[k]) * v);
  orzo__add_debug_rectangle(context, bar_x, y, float(width < 2.0 ? 2.0 : width), 8,
                            pack(c[0], c[1], c[2], row.nested ? 0x88 : 0xCC));
}

bool gpu_profile_has_entries(const orzo_context *context) {
  return (context->flags & ORZO_CONTEXT_GPU_TIMESTAMPS) && context->timestamps && context->timestamps->stat_count;
}

bool cpu_profile_has_entries(const orzo_context *context) {
  return (context->flags & ORZO_CONTEXT_CPU_TIMING) && context->cpu_timing && context->cpu_timing->stat_count;
}

}  // namespace

// ---------------------------------------------------------------------------
// GPU markers

void orzo_BeginGPUMarker(orzo_command_list *list, const char *format, ...) {
  orzo_gpu_timestamps *t = timestamps_of(list);
  if (!t || !format || t->open_depth >= ORZO_GPU_MARKER_DEPTH) return;
  uint32_t f = list->context->frame_in_flight & 1;
  uint32_t q = list->context->timestamps_written[f];
  // Both queries are reserved up front. With the capacity of 512 a frame holds 256 markers, the
  // last one starting at query 510.
  if (q + 2 > t->capacity) return;
  t->open_queries[t->open_depth++] = q;
  write_timestamp(list, t, q, 0);
  // Queries 4 and 5 share label 2; orzo__fold_gpu_timestamps relies on the same pairing.
  orzo_gpu_label &label = t->labels[f][q / 2];
  va_list args;
  va_start(args, format);
  std::vsnprintf(label.name, sizeof label.name, format, args);
  va_end(args);
  label.duration_us = 0;
  label.queue_type = 0;
  // Taken after the push, so an outermost marker has depth 1.
  label.depth = t->open_depth;
  label.skipped = 0;
  list->context->timestamps_written[f] = q + 2;
}

void orzo_EndGPUMarker(orzo_command_list *list) {
  orzo_gpu_timestamps *t = timestamps_of(list);
  if (!t || t->open_depth == 0) return;
  // Closes the innermost open marker; its end query directly follows its start query.
  uint32_t q = t->open_queries[--t->open_depth];
  write_timestamp(list, t, q + 1, 1);
}

void orzo_MarkTimersSkipped(orzo_command_list *list) {
  if (orzo_gpu_timestamps *t = timestamps_of(list)) {
    uint32_t f = list->context->frame_in_flight & 1;
    // Picks the innermost open marker, or the group's pair when none is open; a negative index
    // means there is nothing to mark.
    int32_t q = t->open_depth ? int32_t(t->open_queries[t->open_depth - 1]) : t->group_pair;
    if (q >= 0) t->labels[f][q / 2].skipped = 1;
  }
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  // The innermost open CPU marker is marked as well, independently of whether the list has GPU
  // timestamps.
  if (context && (context->flags & ORZO_CONTEXT_CPU_TIMING) && context->cpu_timing && context->cpu_timing->open) {
    orzo_cpu_timing *c = context->cpu_timing;
    c->markers[c->stack[c->open - 1].index].skipped = 1;
  }
}

void orzo__fold_gpu_timestamps(orzo_context *context, uint32_t slot, uint32_t query_count) {
  orzo_gpu_timestamps *t = context ? context->timestamps : nullptr;
  if (!t || !t->results[slot & 1]) return;
  const uint64_t *results = t->results[slot & 1];
  uint32_t count = query_count / 2;
  t->record_count = count;
  // An empty frame returns before update_stats, so entries don't age and the smoothed total holds
  // its value.
  if (count == 0) {
    t->frame_total_us = 0;
    return;
  }
  orzo_gpu_label *records = t->labels[slot & 1];
  uint64_t earliest = ~0ull, latest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t start = results[2 * i], end = results[2 * i + 1];
    // Ticks times the period in nanoseconds, divided by 1000, gives microseconds. The comparison
    // keeps an end before its start from wrapping the unsigned subtraction into a huge duration.
    records[i].duration_us = end > start ? double(end - start) * t->period / 1000.0 : 0.0;
    if (start < earliest) earliest = start;
    if (end > latest) latest = end;
  }
  // The total is the span from first start to last end, not a sum, so nested markers aren't
  // counted twice: pairs 100-300 and 200-500 give 400 ticks.
  t->frame_total_us = latest > earliest ? double(latest - earliest) * t->period / 1000.0 : 0.0;
  update_stats(t, records, count);
  const double a = t->smoothing;
  // Zero stands for no history, so the first total is taken as it is instead of creeping up from
  // zero.
  t->smoothed_total_us =
      t->smoothed_total_us == 0.0 ? t->frame_total_us : (1.0 - a) * t->smoothed_total_us + a * t->frame_total_us;
}

// ---------------------------------------------------------------------------
// Profiles on the overlay

void orzo__draw_gpu_profile(orzo_context *context) {
  if (!orzo__as_context(context) || !(context->flags & ORZO_CONTEXT_DEBUG_OVERLAY) || !gpu_profile_has_entries(context))
    return;
  const orzo_gpu_timestamps *t = context->timestamps;
  bool cpu = cpu_profile_has_entries(context);
  double largest = 0.001;
  for (uint32_t e = 0; e < t->stat_count; ++e)
    if (t->stats[e].mean_us > largest) largest = t->stats[e].mean_us;
  // The CPU comparison line at y = 31 pushes the rows down by 12 pixels, and the panel height
  // grows by the same amount.
  float top = cpu ? 42 : 30;
  orzo__add_debug_rectangle(context, 6, 16, 416, float(t->stat_count) * 12 + (cpu ? 12 : 0) + 22, 0xCC000000u);
  char text[96];
  if (t->smoothed_total_us >= 1000.0)
    std::snprintf(text, sizeof text, "GPU Profile - Total: %.2fms", t->smoothed_total_us / 1000.0);
  else
    std::snprintf(text, sizeof text, "GPU Profile - Total: %.1fus", t->smoothed_total_us);
  orzo__add_debug_text_glyphs(context, text, 10, 19, 0xFFAAAAAAu);
  if (cpu) {
    double c = context->cpu_timing->smoothed_total_us / 1000.0, g = t->smoothed_total_us / 1000.0;
    const char *verdict = "Balanced";
    uint32_t colour = 0xFF44CC44u;
    // Either side must exceed the other by more than 20%: with 10 ms on the CPU, 13 ms on the GPU
    // reads as GPU bound and 11 ms as balanced.
    if (g > 1.2 * c)
      verdict = "GPU bound", colour = 0xFFCC8844u;
    else if (c > 1.2 * g)
      verdict = "CPU bound", colour = 0xFFCCAA44u;
    std::snprintf(text, sizeof text, "CPU: %.2fms  GPU: %.2fms  [%s]", c, g, verdict);
    orzo__add_debug_text_glyphs(context, text, 10, 31, colour);
  }
  for (uint32_t i = 0; i < t->stat_count; ++i) {
    const orzo_gpu_stat &s = t->stats[i];
    uint32_t base[3] = {204, 136, 68};
    // Queue types 2 and 4 get green and blue bars; other values, including the 0 that
    // orzo_BeginGPUMarker stores, keep the orange base.
    if (s.queue_type == 2) base[0] = 68, base[1] = 204, base[2] = 68;
    if (s.queue_type == 4) base[0] = 68, base[1] = 68, base[2] = 204;
    profile_row row{s.name, s.mean_us, s.variance, s.interval, s.depth, s.depth != 0, {base[0], base[1], base[2]}};
    draw_row(context, row, top + 12 * float(i) + 1, largest, 174, 258, 294);
  }
}

void orzo__draw_cpu_profile(orzo_context *context) {
  if (!orzo__as_context(context) || !(context->flags & ORZO_CONTEXT_DEBUG_OVERLAY) || !cpu_profile_has_entries(context))
    return;
  const orzo_cpu_timing *c = context->cpu_timing;
  // Places this panel under the GPU one. With 3 GPU entries top is 108 and the panel starts at 94,
  // while the GPU panel, comparison line included, ends at 86.
  float top = gpu_profile_has_entries(context) ? float(context->timestamps->stat_count) * 12 + 72 : 30;
  double largest = 0.001;
  for (uint32_t e = 0; e < c->stat_count; ++e)
    if (c->stats[e].mean_us > largest) largest = c->stats[e].mean_us;
  orzo__add_debug_rectangle(context, 6, top - 14, 496, float(c->stat_count) * 12 + 22, 0xCC000000u);
  char text[96];
  if (c->smoothed_total_us >= 1000.0)
    std::snprintf(text, sizeof text, "CPU Profile - Total: %.2fms", c->smoothed_total_us / 1000.0);
  else
    std::snprintf(text, sizeof text, "CPU Profile - Total: %.1fus", c->smoothed_total_us);
  orzo__add_debug_text_glyphs(context, text, 10, top - 11, 0xFFAAAAAAu);
  for (uint32_t i = 0; i < c->stat_count; ++i) {
    const orzo_cpu_stat &s = c->stats[i];
    profile_row row{s.name, s.mean_us, s.variance, s.interval, s.depth, s.depth > 1, {68, 170, 204}};
    // The columns sit 80 pixels further right than in the GPU profile, matching the panel's extra
    // width; a full bar ends at 494, inside the edge at 502.
    draw_row(context, row, top + 12 * float(i) + 1, largest, 254, 338, 374);
  }
}
