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

#include "stage/stage_internal.h"

struct emb_work_queue;

// Slots of a bucket's ribbon store (bucket->ribbon_streams->stream[slot]).
enum emb_ribbon_stream : uint32_t {
  embRibbonStream_record = 0,          // emb_ribbon_record, 48 bytes
  embRibbonStream_age = 1,             // f32 ms since the ribbon started or last looped
  embRibbonStream_lifetime = 2,        // f32 ms
  embRibbonStream_gradient_input = 3,  // f32 in [0, 1): the ribbon's fixed gradient position
  embRibbonStream_image_frame = 4,     // f32 current image frame
  embRibbonStream_loops = 5,           // u32 completed lifetimes
  embRibbonStream_path_position = 6,   // f32, written by Spawn on Ribbon
  embRibbonStream_control = 7,         // not used
  embRibbonStream_number = 8,          // u32 the ribbon's number
};

// Switches the ribbon jobs read from the ribbon emitter's property flag word.
enum : uint32_t {
  embRibbonControl_fixed_gradient = embPropertyFlag_random_color,                // 0x1: gradient at the ribbon's own position
  embRibbonControl_looping = embPropertyFlag_single,                             // 0x4: expired ribbons restart
  embRibbonControl_reverse_image = embPropertyFlag_image_reverse_animation,      // 0x100
  embRibbonControl_play_image_once = embPropertyFlag_image_play_once,            // 0x200
  embRibbonControl_hidden = embPropertyFlag_isolated_out,                        // 0x80000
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

// 16-bit shading value of a ribbon record: (int)(v x 32767 x 0.0078125),
// saturated to a signed 16-bit value, as its low 16 bits.
uint32_t emb__pack_ribbon_shade(float value);
// Age fraction of a ribbon record: (int)(age / lifetime x 65535 + 0.5),
// within 0 and 65535 (65535 for a lifetime that is not above 0).
uint16_t emb__ribbon_age_fraction(float age, float lifetime);
