// Internal view of ribbon control: the two per-bucket jobs of a tick (the
// control job that shades the live ribbons and steps their image frames, and
// the age job that ages, loops and releases them and records the slot and
// segment ranges the bucket uses), the per-emitter steps they run, and the
// release of one ribbon back to its bucket.
//
// Both jobs take an emb_ribbon_job {stage, bucket, count}. They touch only
// their own bucket, its ribbon emitters and (the age job) the stage's flag
// word, which they set atomically. The age job of a bucket runs only after
// every control job of the tick has finished.
//
// Ribbons of a bucket live in its ribbon store, indexed by slot; the streams
// used here are listed below. The per-emitter switches come from the
// emitter's property flag word, where the library keeps them.
#pragma once

#include <cstdint>

#include "emberloom/ribbons.h"
#include "stage/stage_internal.h"

struct emb_work_queue;

// Slots of a bucket's ribbon store (bucket->ribbon_streams->stream[slot]).
enum emb_ribbon_stream : uint32_t {
  embRibbonStream_record = 0,  // emb_ribbon_record, 48 bytes
  embRibbonStream_age = 1,  // f32 ms since the ribbon started or last looped
  embRibbonStream_lifetime = 2,  // f32 ms
  embRibbonStream_gradient_input = 3,  // f32 in [0, 1): the ribbon's fixed gradient position
  embRibbonStream_image_frame = 4,  // f32 current image frame
  embRibbonStream_loops = 5,  // u32 completed lifetimes
  embRibbonStream_path_position = 6,  // f32, written by Spawn on Ribbon
  embRibbonStream_control = 7,  // not used
  embRibbonStream_number = 8,  // u32 the ribbon's number
};

// Switches the ribbon jobs read from the ribbon emitter's property flag word.
enum : uint32_t {
  embRibbonControl_fixed_gradient = embPropertyFlag_random_color,  // 0x1: gradient at the ribbon's own position
  embRibbonControl_looping = embPropertyFlag_single,  // 0x4: expired ribbons restart
  embRibbonControl_reverse_image = embPropertyFlag_image_reverse_animation,  // 0x100
  embRibbonControl_play_image_once = embPropertyFlag_image_play_once,  // 0x200
  embRibbonControl_hidden = embPropertyFlag_isolated_out,  // 0x80000
};

// The first-segment field of a ribbon record's path word, and its "none".
inline constexpr uint32_t emb_ribbon_segment_mask = 0xFFFFFF;

// Work-queue entries posted by the tick, one of each per bucket; data is an
// emb_ribbon_job.
void emb__control_ribbons(emb_work_queue *queue, void *ribbon_job);
void emb__control_ribbons_ages(emb_work_queue *queue, void *ribbon_job);

// The per-emitter steps of the two jobs, for the ribbon emitter with the
// given index on the job's stage (one of its bucket's emitters).
// Attributes: intensity, gradient, curved alpha and alpha sharpness from the
// emitter's graphs at each live ribbon's age, and its image frame.
void emb__control_ribbon_attributes(emb_ribbon_job *job, uint32_t ribbon_emitter);
// Ageing: ages the live ribbons of the current parity, loops or releases the
// expired ones, carries the survivors into the other parity's list (adding
// them to the job's count) and widens the bucket's slot and segment ranges.
void emb__control_ribbon_path_age(emb_ribbon_job *job, uint32_t ribbon_emitter);

// Pushes the ribbon's slot on the free list of the bucket under the key and
// lowers the bucket's live count. False when the stage has no such bucket.
bool emb__release_bucket_ribbon(emb_stage *stage, uint64_t bucket_key, uint32_t ribbon);
// The same for a bucket already at hand. Its loop counter is reset for the
// slot's next ribbon.
void emb__release_bucket_ribbon(emb_ribbon_bucket *bucket, uint32_t ribbon);

// ---------------------------------------------------------------------------
// Ribbon emitters (the bucket phase of a tick)
//
// One job per bucket (data: an emb_ribbon_bucket_job) updates each ribbon
// emitter of the bucket's current list: its transform, lag history, GPU
// record, the ribbons it needs this tick, and starts static ribbons. Jobs of
// different buckets share only the stage's atomic ribbon, segment and
// path-point counters and the free lists, pushed under the effects lock.

// Random pair of a ribbon emitter's step: s0 x k, s1 + k with k = salt + c.
void emb__salted_ribbon_random(uint64_t out[2], const uint64_t pair[2], uint32_t salt, uint32_t c);

// The bucket job of a tick.
void emb__update_ribbon_bucket_emitters(emb_work_queue *queue, void *bucket_job);
// The per-tick update of one ribbon emitter of the job's bucket.
void emb__update_ribbon_emitter(emb_ribbon_bucket_job *job, uint32_t ribbon_emitter);
// Bounds reset, shape size from the emitter's size graphs (0 for point
// emitters), handle offset.
void emb__update_ribbon_emitter_state(emb_stage *stage, emb_ribbon_emitter_instance *ribbon);
// Most ribbons the emitter may start this tick; keeps its amount (per tick)
// current (0 when it spawns nothing). random is the emitter's own pair.
uint32_t emb__new_ribbons_needed(emb_stage *stage, emb_ribbon_emitter_instance *ribbon, uint64_t random[2],
                                 uint32_t locations);
// Turns the emitter's amount into this tick's count with the fractional
// accumulator (at most `most`).
uint32_t emb__ribbon_start_count(emb_ribbon_emitter_instance *ribbon, uint32_t most);
// Lag: writes this tick's {clock, position, rotation} into the 20-entry
// history (advancing the head when the newest entry is far enough from the one
// before it), then samples the 16 lag points.
void emb__record_ribbon_lag(emb_stage *stage, emb_ribbon_emitter_instance *ribbon, float lag_time);
// Sample i at i / 15 x lag_time back from the newest history entry: position
// linear, rotation normalised linear, between the bracketing entries (the
// oldest entry for times before it).
void emb__sample_ribbon_lag(emb_ribbon_emitter_instance *ribbon, float lag_time);

// Caches a path's points_per_ribbon points in the bucket against the stage's
// path-point budget; returns the first point, or EMB_NO_INDEX when the budget
// (or memory) does not allow it. A path cached already returns its first point.
uint32_t emb__cache_ribbon_path(emb_stage *stage, emb_ribbon_bucket *bucket, const emb_ribbon_emitter_instance *ribbon,
                                uint32_t path);
// Takes a ribbon slot of the bucket: a free one, else a new one within the
// stage's ribbon and segment budgets (raised first, lowered again when
// either is passed). EMB_NO_INDEX when none can be had.
uint32_t emb__take_ribbon_slot(emb_stage *stage, emb_ribbon_bucket *bucket, uint32_t segments);
// Starts up to count static ribbons of the emitter; returns how many started.
// runs (may be null) are the location runs of the tick with their counts.
uint32_t emb__spawn_static_ribbons(emb_ribbon_bucket_job *job, emb_ribbon_emitter_instance *ribbon,
                                   const emb_vector<emb_location_run> *runs, uint32_t count);

// The shape a ribbon starts on: half sizes, ellipsoid arc cosines.
struct emb_ribbon_shape {
  uint32_t type;  // emission type: area, ellipse and cylinder have a shape
  float half[3];
  float cos_start;  // ellipsoid: cos of the arc start (clamped to [0, pi])
  float cos_end;  // cos of the arc end
};
// A random point of the shape (0 for types without one) and its surface
// normal (0 for the area box and types without a surface).
void emb__random_ribbon_shape_point(emb_vec3 *out, const emb_ribbon_shape *shape, uint64_t random[2], emb_vec3 *normal);
// The rotation that takes +Y to the unit normal n (runtime convention:
// emb__rotate_by_quaternion(q, (0, 1, 0)) = n).
emb_quaternion emb__quaternion_from_y_axis(emb_vec3 n);

// The Spawn on Ribbon spawn step (emission type 8) is declared with the other
// spawn steps in stage/spawn/spawn_internal.h.

// Source values of a Spawn on Ribbon emitter: the source's live ribbons of
// the current list and their records. False without a source or live ribbons.
struct emb_ribbon_source {
  const uint32_t *live;
  uint32_t count;
  const emb_ribbon_record *records;
  uint32_t capacity;
};
bool emb__open_ribbon_source(const emb_stage *stage, const emb_emitter_instance *emitter, emb_ribbon_source *out);
// Age fraction (record u16 / 65535) of the source ribbon at the cursor
// (taken modulo the live count).
float emb__ribbon_source_fraction(const emb_ribbon_source *source, uint32_t cursor);
// The source ribbon emitter's width over length (its overlength_width graph,
// through its easing) at the age fraction of the ribbon at the cursor: the
// factor of a Spawn on Ribbon particle's splatter. 1 without the graph.
float emb__ribbon_source_width(const emb_stage *stage, const emb_emitter_instance *emitter,
                               const emb_ribbon_source *source, uint32_t cursor);
// The round-robin start of this tick's spawns on the source ribbons: the
// emitter's ribbon counter modulo the live count (0 without ribbons).
uint32_t emb__ribbon_source_start(const emb_stage *stage, const emb_emitter_instance *emitter);

// ---------------------------------------------------------------------------
// Ribbon output (sizes of the tick, the bucket walk)

// Zeroes the stage's byte counts and resets every bucket's used ranges.
void emb__reset_ribbon_buffer_requirements(emb_stage *stage);
// Sums the byte counts of the tick from the buckets' used ranges (the ranges
// a frame-staging append copies) and the GPU ribbon emitter records.
void emb__update_ribbon_buffer_requirements(emb_stage *stage);
// Plain walk over every bucket with the stage's cursor; false (cursor 0)
// after the last.
bool emb__next_ribbon_bucket(emb_stage *stage, emb_ribbon_iterator *iterator);

// 16-bit shading value of a ribbon record: (int)(v x 32767 x 0.0078125),
// saturated to a signed 16-bit value, as its low 16 bits.
uint32_t emb__pack_ribbon_shade(float value);
// Age fraction of a ribbon record: (int)(age / lifetime x 65535 + 0.5),
// within 0 and 65535 (65535 for a lifetime that is not above 0).
uint16_t emb__ribbon_age_fraction(float age, float lifetime);
