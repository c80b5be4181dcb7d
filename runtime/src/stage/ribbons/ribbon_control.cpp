// Ribbon control: the per-bucket control job (shading attributes and image
// frames of the live ribbons) and age job (ageing, looping, release, the
// survivors' next live list and the bucket's used ranges).
#include "stage/ribbons/ribbons_internal.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/invariant.h"
#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/queries_internal.h"

namespace {

// One over-life graph of the ribbon emitter, prepared for sampling.
struct shade_graph {
  const emb_graph *graph;  // null: the fallback value
  // sample() calls this even when graph is null, so prepare() starts from the linear function
  // instead of leaving it empty.
  emb_scalar_easing_function ease;
  bool bezier;
  bool oscillator;
  float fallback;  // the value when the emitter has no such graph
};

// Looks the graph up once per emitter, so the ribbon loop only samples. A null set or a position
// past its end gives a record whose graph is null, and value_at() then returns the fallback.
shade_graph prepare(const emb_graph_set *set, uint32_t position, float fallback) {
  shade_graph g = {nullptr, emb__ease_linear, false, false, fallback};
  if (!set || position >= set->graphs.size) return g;
  const emb_graph *graph = &set->graphs.data[position];
  g.graph = graph;
  g.ease = emb__get_scalar_easing_function(graph->easing_type);
  // Constant easing wins over the bezier flag, so such a graph takes the plain interpolation path.
  g.bezier = (graph->flags & embGraphFlag_bezier) && graph->easing_type != embEasingType_constant;
  g.oscillator = emb__graph_oscillator_applies(graph);
  return g;
}

// The value of an easing graph's first two nodes at eased position e.
float value_at(const shade_graph &g, float e) {
  // The fallback covers only an absent graph. A graph without nodes gives 0, and one with a single
  // node gives that node's value with no oscillation.
  if (!g.graph) return g.fallback;
  const emb_graph_node *first = emb__get_graph_node(g.graph, 0);
  if (!first) return 0.0f;
  const emb_graph_node *second = emb__get_graph_node(g.graph, 1);
  if (!second) return first->value;
  const float a = first->value, d = second->value;
  float value;
  // The eased position is the curve parameter itself; only the handles' y values take part. With a
  // = 0, b = c = d = 1 and e = 0.5 the terms are 0 + 0.375 + 0.375 + 0.125 = 0.875. The linear
  // branch gives 0.5 for the same end values.
  if (g.bezier) {
    const float b = first->right_y, c = second->left_y;
    const float u = 1.0f - e;
    value = u * u * u * a + 3.0f * u * u * e * b + 3.0f * u * e * e * c + e * e * e * d;
  } else {
    value = a + (d - a) * e;
  }
  if (g.oscillator)
    value *= emb__graph_oscillation_factor(g.graph, (e + g.graph->oscillator_offset_x) * g.graph->oscillator_frequency);
  return value;
}

float sample(const shade_graph &g, float t) { return value_at(g, g.ease(t)); }

// Life position of a ribbon: age / lifetime, 1 once a ribbon without a life
// has started.
float life_position(float age, float lifetime) {
  // Written as a negated test so that a NaN lifetime also counts as no life. The result is not
  // clamped above 1 here; the comparison of t with itself below turns a NaN quotient into 1.
  if (!(lifetime > 0.0f)) return 1.0f;
  const float t = age / lifetime;
  return t == t ? t : 1.0f;
}

uint32_t image_frame_bits(float frame) {
  // Bits 0 to 12 of the record's colour word hold the whole frame.
  if (!(frame > 0.0f)) return 0;
  // 8191 is the largest 13-bit value. Clamping before the conversion keeps a large frame out of
  // the bits above, and the test before it has already sent negative and NaN frames to 0.
  if (frame >= 8191.0f) return 8191;
  return uint32_t(frame);
}

const emb_spawn_controls *spawn_controls_of(const emb_ribbon_emitter_instance &ribbon) {
  const emb_effect_library *library = ribbon.library;
  const uint32_t index = ribbon.transform.core.spawn_controls_index;
  // Null tells the age job that there are no controls, which it treats as a limit of 0, that is,
  // unlimited loops.
  if (!library || index >= library->spawn_controls.size) return nullptr;
  return &library->spawn_controls.data[index];
}

emb_ribbon_record *records_of(emb_ribbon_bucket *bucket) {
  return bucket->ribbon_streams
             ? static_cast<emb_ribbon_record *>(bucket->ribbon_streams->stream[embRibbonStream_record])
             : nullptr;
}

template <typename T>
T *stream_of(emb_ribbon_bucket *bucket, uint32_t slot) {
  // Does not check ribbon_streams, unlike records_of(), so callers test that first. T has to match
  // the element type of the slot, since the cast cannot verify it.
  return static_cast<T *>(bucket->ribbon_streams->stream[slot]);
}

// True for a live-list entry that names a live ribbon of the bucket's store.
bool is_live(emb_ribbon_bucket *bucket, const emb_ribbon_record *records, uint32_t i) {
  // The capacity test comes first because a list entry past the store must not be used to index
  // the records.
  return i < bucket->ribbons.capacity && (records[i].path_point & embRibbonRecord_alive);
}

bool valid_emitter(const emb_ribbon_job *job, uint32_t index) {
  return job && job->stage && job->bucket && job->bucket->ribbon_streams && index < job->stage->ribbon_emitters.size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encodings

uint32_t emb__pack_ribbon_shade(float value) {
  // Signed fixed point with a factor of 32767 / 128, truncated toward zero: 1.0 becomes 255.99 and
  // is stored as 255, and 0.5 is stored as 127. The clamps take effect near +128 and -128, and NaN
  // becomes 0. The final mask keeps the sign bits of a negative value out of the neighbouring half
  // when two values share a word.
  float scaled = value * 32767.0f * 0.0078125f;
  if (!(scaled == scaled)) scaled = 0.0f;
  if (scaled > 32767.0f) scaled = 32767.0f;
  if (scaled < -32768.0f) scaled = -32768.0f;
  return uint32_t(int32_t(scaled)) & 0xFFFFu;
}

uint16_t emb__ribbon_age_fraction(float age, float lifetime) {
  // Adding 0.5 rounds to nearest: age 500 of 1000 gives 32768. A full life reaches 65535.5, which
  // the upper clamp brings back to 65535 before the 16-bit conversion.
  float f = life_position(age, lifetime) * 65535.0f + 0.5f;
  if (!(f > 0.0f)) f = 0.0f;
  if (f > 65535.0f) f = 65535.0f;
  return uint16_t(int32_t(f));
}

// ---------------------------------------------------------------------------
// Release

void emb__release_bucket_ribbon(emb_ribbon_bucket *bucket, uint32_t ribbon) {
  // Leaves the record's alive bit to the caller. The age job clears it first, so a second list
  // entry for the same slot fails is_live() and does not release the slot again.
  if (!bucket) return;
  // When the free list cannot grow the slot is only lost for reuse.
  (void)bucket->free_slots.push_back(ribbon);
  // The guard keeps the unsigned count from wrapping below 0.
  if (bucket->live_ribbons) bucket->live_ribbons -= 1;
  if (bucket->ribbon_streams && ribbon < bucket->ribbons.capacity) {
    uint32_t *loops = stream_of<uint32_t>(bucket, embRibbonStream_loops);
    // The next ribbon to take this slot must start with no completed loops, or it would reach its
    // loop limit early.
    if (loops) loops[ribbon] = 0;
  }
}

bool emb__release_bucket_ribbon(emb_stage *stage, uint64_t bucket_key, uint32_t ribbon) {
  if (!stage) return false;
  emb_ribbon_bucket *bucket = stage->ribbon_buckets.Find(bucket_key);
  if (!bucket) return false;
  emb__release_bucket_ribbon(bucket, ribbon);
  return true;
}

// ---------------------------------------------------------------------------
// Control job

void emb__control_ribbon_attributes(emb_ribbon_job *job, uint32_t index) {
  if (!valid_emitter(job, index)) return;
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters.data[index];
  // The low bit of effect_list picks the current list. The age job reads the same list and writes
  // survivors to the other one, so both jobs must run under the same effect_list value.
  const emb_vector<uint32_t> &live = ribbon.live_ribbons[stage->effect_list & 1];
  emb_ribbon_record *records = records_of(bucket);
  if (!records || live.size == 0) return;

  const emb_graph_set *set = emb__get_library_graph_set(ribbon.library, ribbon.graph_set);
  // The fallbacks are neutral values: an emitter without these graphs gets full intensity and
  // alpha, and zero sharpness and gradient.
  const shade_graph intensity = prepare(set, embRibbonGraph_overtime_intensity, 1.0f);
  const shade_graph sharpness = prepare(set, embRibbonGraph_overtime_alpha_sharpness, 0.0f);
  const shade_graph curved_alpha = prepare(set, embRibbonGraph_overtime_curved_alpha, 1.0f);
  const shade_graph gradient = prepare(set, embRibbonGraph_overtime_gradient_mapper, 0.0f);

  const uint32_t flags = ribbon.property_flags;
  const bool fixed_gradient = flags & embRibbonControl_fixed_gradient;
  const bool reverse = flags & embRibbonControl_reverse_image;
  const bool once = flags & embRibbonControl_play_image_once;
  const float end_frame = ribbon.transform.image_end_frame;
  const float step = float(stage->tick_seconds) * ribbon.image_frame_rate;

  const float *age = stream_of<float>(bucket, embRibbonStream_age);
  const float *lifetime = stream_of<float>(bucket, embRibbonStream_lifetime);
  const float *gradient_input = stream_of<float>(bucket, embRibbonStream_gradient_input);
  float *frames = stream_of<float>(bucket, embRibbonStream_image_frame);

  for (uint32_t i : live) {
    if (!is_live(bucket, records, i)) continue;
    emb_ribbon_record &record = records[i];
    const float t = life_position(age[i], lifetime[i]);
    const float shade = sample(intensity, t);
    const float alpha = sample(curved_alpha, t);
    const float sharp = sample(sharpness, t);
    // With a fixed gradient the ribbon's own position stands in for the eased age.
    const float mapped = fixed_gradient ? value_at(gradient, gradient_input[i]) : sample(gradient, t);
    // Two packed values share each control word, intensity in the low half and gradient in the
    // high half. Intensity 1.0 with gradient 0.5 gives 0x007F00FF.
    record.control[0] = emb__pack_ribbon_shade(shade) | emb__pack_ribbon_shade(mapped) << 16;
    record.control[1] = emb__pack_ribbon_shade(alpha) | emb__pack_ribbon_shade(sharp) << 16;

    float f = frames[i] + step;
    float shown;
    if (!once) {
      // Frames run from 0 to end_frame, so a loop is one longer than end_frame. With end_frame 3,
      // a position of 4.5 wraps to 0.5; reversed, that shows 3 - 0.5 = 2.5, so frame 2.
      const float frames_in_loop = end_frame + 1.0f;
      f = frames_in_loop > 0.0f ? std::fmod(f, frames_in_loop) : 0.0f;
      if (!(f == f)) f = 0.0f;
      shown = reverse ? end_frame - f : f;
    } else {
      // The clamped position is what gets stored, so a finished animation holds its last frame, or
      // frame 0 when reversed.
      if (f > end_frame) f = end_frame;
      shown = reverse ? (end_frame - f > 0.0f ? end_frame - f : 0.0f) : f;
    }
    // The forward position is stored, not the shown one; storing the reversed value would flip the
    // direction on every tick.
    frames[i] = f;
    // Only the low 13 bits are replaced; the rest of the colour word is kept.
    record.color_word = (record.color_word & ~0x1FFFu) | image_frame_bits(shown);
  }
}

void emb__control_ribbons(emb_work_queue *, void *data) {
  emb_ribbon_job *job = static_cast<emb_ribbon_job *>(data);
  if (!EMB_INVARIANT(job && job->stage && job->bucket)) return;
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;
  const uint32_t parity = stage->effect_list & 1;
  emb_ribbon_record *records = records_of(bucket);
  for (uint32_t index : bucket->updated) {
    if (index >= stage->ribbon_emitters.size) continue;
    emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters.data[index];
    if (ribbon.live_ribbons[parity].size == 0) continue;
    emb__control_ribbon_attributes(job, index);
    // Must follow the attribute pass, which would otherwise write control[0] again.
    if ((ribbon.property_flags & embRibbonControl_hidden) && records) {
      // Hidden: intensity and gradient off, ageing goes on.
      for (uint32_t i : ribbon.live_ribbons[parity])
        if (is_live(bucket, records, i)) records[i].control[0] = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Age job

void emb__control_ribbon_path_age(emb_ribbon_job *job, uint32_t index) {
  if (!valid_emitter(job, index)) return;
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;
  emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters.data[index];
  const uint32_t parity = stage->effect_list & 1;
  emb_vector<uint32_t> &live = ribbon.live_ribbons[parity];
  emb_vector<uint32_t> &next = ribbon.live_ribbons[parity ^ 1];
  emb_ribbon_record *records = records_of(bucket);
  if (!records) return;
  // The survivors make the next list; a stale entry there would be aged twice.
  next.clear();

  // Stays 0 when the effect index is out of range. The half-float value is the same for all the
  // emitter's ribbons, so it is converted once.
  uint16_t scale = 0;
  if (ribbon.effect < stage->effects.size)
    scale = emb__cvt_float_to_half(stage->effects.data[ribbon.effect].overall_scale);
  const float tick = float(stage->tick_ms);
  const bool looping = ribbon.property_flags & embRibbonControl_looping;
  const emb_spawn_controls *controls = spawn_controls_of(ribbon);
  const int32_t limit = controls ? controls->single_shot_limit : 0;
  const uint32_t segments = ribbon.segment_count;
  const uint32_t fixed_start = ribbon.cached_path;

  float *age = stream_of<float>(bucket, embRibbonStream_age);
  const float *lifetime = stream_of<float>(bucket, embRibbonStream_lifetime);
  uint32_t *loops = stream_of<uint32_t>(bucket, embRibbonStream_loops);

  // Starts from the bucket's current range, so several emitters of one bucket widen the same range
  // instead of replacing each other's.
  uint32_t highest = bucket->highest_slot, lowest = bucket->lowest_slot;
  uint32_t segment_end = bucket->segment_end, segment_start = bucket->segment_start;
  for (uint32_t i : live) {
    // A slot released already (or never filled) is not a ribbon any more.
    if (!is_live(bucket, records, i)) continue;
    emb_ribbon_record &record = records[i];
    age[i] += tick;
    // The comparison is strict: a ribbon whose age equals its lifetime lives on for this tick.
    if (age[i] > lifetime[i] && looping) {
      loops[i] += 1;
      // With a limit of 3, the first and second expiry restart the ribbon at age 0. The third
      // leaves the age past the lifetime, so the next test releases it after three lives.
      if (limit == 0 || int64_t(loops[i]) < int64_t(limit)) age[i] = 0.0f;
    }
    if (age[i] > lifetime[i]) {
      record.path_point &= ~embRibbonRecord_alive;
      emb__release_bucket_ribbon(bucket, i);
    } else {
      job->count += 1;
      // Computed after a possible restart, so a ribbon that has just looped is written with its
      // new age.
      record.age_fraction = emb__ribbon_age_fraction(age[i], lifetime[i]);
      record.scale = scale;
      (void)next.push_back(i);
    }

    // Released or not, the ribbon was in this tick's data.
    if (i > highest) highest = i;
    if (i < lowest) lowest = i;
    uint32_t s = record.path_point & emb_ribbon_segment_mask;
    // A masked field of all ones is widened to 0xFFFFFFFF so that it cannot lower segment_start.
    if (s == emb_ribbon_segment_mask) s = 0xFFFFFFFFu;
    // The end is exclusive: a start of 40 with 16 segments gives the range 40 to 56.
    if (s + segments > segment_end) segment_end = s + segments;
    if (s < segment_start) segment_start = s;
    // An emitter with a cached path also uses the segments at that start, so they must lie inside
    // the bucket's range as well.
    if (fixed_start != EMB_NO_INDEX) {
      if (fixed_start + segments > segment_end) segment_end = fixed_start + segments;
      if (fixed_start < segment_start) segment_start = fixed_start;
    }
  }
  bucket->highest_slot = highest;
  bucket->lowest_slot = lowest;
  bucket->segment_end = segment_end;
  bucket->segment_start = segment_start;
}

void emb__control_ribbons_ages(emb_work_queue *, void *data) {
  emb_ribbon_job *job = static_cast<emb_ribbon_job *>(data);
  // Runs once per bucket and tick, since each pass adds the tick to every live ribbon's age.
  // job->count is only added to here, so it ends up as the survivors of all the bucket's updated
  // emitters.
  if (!EMB_INVARIANT(job && job->stage && job->bucket)) return;
  emb_stage *stage = job->stage;
  emb_ribbon_bucket *bucket = job->bucket;
  const uint32_t parity = stage->effect_list & 1;
  for (uint32_t index : bucket->updated) {
    if (index >= stage->ribbon_emitters.size) continue;
    if (stage->ribbon_emitters.data[index].live_ribbons[parity].size == 0) continue;
    emb__control_ribbon_path_age(job, index);
  }
  // Age jobs of other buckets run at the same time and set the same bit.
  if (bucket->highest_slot >= bucket->lowest_slot)
    std::atomic_ref<uint32_t>(stage->flags).fetch_or(embStageFlag_live_ribbons, std::memory_order_relaxed);
}
