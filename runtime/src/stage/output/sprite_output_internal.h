// Sprite instance output: the last kernel of a control job on an output
// tick turns every live particle of the job into one 48-byte
// emb_sprite_instance (runtime/include/emberloom/stage.h) in the stage's
// instance buffer, four particles at a time.
//
// Record layout, little-endian words (w0 .. w11):
//   w0-w2  world position x, y, z (f32)
//   w3     stretch (f32)
//   w4     orientation x (bits 0-15), y (16-31); w5: z (0-15), w (16-31);
//          each trunc(component x 32767) as a signed 16-bit value
//   w6     width (bits 0-15), height (16-31): trunc(size x 511.984375) as
//          UNSIGNED 16-bit values (65535 stands for 128.0); 0 for a particle
//          flagged for removal or whose spawn location is gone
//   w7     alignment vector x, y, z as signed bytes (trunc(v x 127)), byte 3 0
//   w8     intensity (bits 0-15), colour-ramp position (16-31):
//          trunc(v x 255.9921875) as UNSIGNED 16-bit values
//   w9     curved alpha (byte 0), alpha sharpness (byte 1), life fraction
//          (byte 2), each trunc(v x 255) clamped to a byte; byte 3 0
//   w10    image frame (bits 0-14), continuity (bit 15: the particle did not
//          restart since the last output), particle-properties index (16-31)
//   w11    link to the previous output's instance of the same particle:
//          index (bits 0-27), its instance buffer (bit 30), the emitter's
//          relative bit (bit 31); a particle without one links to itself
//          with bit 30 = the current buffer number.
//
// A job writes only its own particles' slots: the running index of the
// emitter's reserved range, or the effect's layer slot plus the particle's
// depth index in an ordered effect. Nothing is written past the emitter's
// reservation or the output buffer.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "stage/control/control_internal.h"

// An over-time graph as the four-lane kernels sample it: null graph gives
// `fallback` in every lane.
struct emb_graph_evaluator {
  const emb_graph *graph;
  emb_wide_easing_function easing;
  bool curve;  // the graph's Bezier flag and an easing type other than Constant
  bool oscillation;  // the oscillator flag with a frequency and an amplitude
  float fallback;
};

// The graphs of emb_instance_constants::graphs.
enum emb_instance_graph : uint32_t {
  embInstanceGraph_stretch = 0,
  embInstanceGraph_roll_spin = 1,
  embInstanceGraph_pitch_spin = 2,
  embInstanceGraph_yaw_spin = 3,
  embInstanceGraph_width = 4,
  embInstanceGraph_height = 5,
  embInstanceGraph_intensity = 6,
  embInstanceGraph_curved_alpha = 7,
  embInstanceGraph_alpha_sharpness = 8,
  embInstanceGraph_gradient_mapper = 9,
  embInstanceGraph_count = 10,
};

// The graph evaluators of the last control job that a thread set up, taken
// by the jobs after it of the same graph set: the emitters of one descriptor
// share them. Kept only while one batch or share runs, during which no graph
// changes.
struct emb_instance_graph_cache {
  const emb_graph_set *set = nullptr;  // null: none kept
  bool size_by_path = false;
  emb_graph_evaluator graphs[embInstanceGraph_count];
};

// Everything the instance kernels read that is the same for all particles
// of one control job, broadcast to four lanes once per job.
struct alignas(16) emb_instance_constants {
  const emb_control_context *context;
  emb_stage *stage;
  emb_emitter_instance *emitter;
  emb_particle_bank_streams *streams;
  emb_capture_bank_streams *capture;  // the capture bank's streams (capture flag), else null
  const emb_spawn_location_store *locations;  // relative particles placed at user locations, else null

  __m128 position[3];  // emitter world position
  __m128 spawn_offset[3];  // handle offset (0 for path emitters) plus the location offset
  __m128 rotation[4];  // emitter world rotation w, x, y, z
  __m128 scale;  // the effect's overall scale
  __m128 stretch;  // the job's stretch per 60 Hz frame
  __m128 tick_seconds;
  emb_graph_evaluator graphs[embInstanceGraph_count];

  uint32_t align_type;  // vector_align_type
  bool relative_placement;  // relative shapes other than path, other emitter, ribbon (or the spawn-link bit)
  bool path_relative;  // relative path emitters
  bool store_rotations;  // the location store carries orientations
  bool align_relative;  // align type 1 with relative_position
  bool three_d;  // pitch, yaw and roll angles (billboard option 1 or 3)
  bool relative_angle;
  bool spin_roll;  // 2D spin (derived flag 0x1000)
  bool spin_3d;  // 3D spin (derived flag 0x800)
  bool size_by_path;  // size graphs sampled at the path position
  bool colour_by_path;  // colour graphs and the life byte at the path position
  bool lifetime_uniform;  // lifetime_uniform_size
  bool base_uniform;  // base_uniform_size
  bool hidden;  // muted by isolation: every size is 0
  bool random_color;
  bool reverse;  // image_reverse_animation
  bool play_once;  // image_play_once
  bool depth_ordered;  // the effect orders by depth or age: slots from depth indexes
  bool depth_keys;  // ordered by depth: the instance stores the camera distance

  __m128 path_factor;  // 1 / (path node count - 3) for path sampling, else 1
  __m128 frame_step;  // image frames per tick
  __m128 last_frame;  // the image's end frame
  __m128 frame_count;  // end frame + 1
  uint32_t property_word;  // particle-properties index << 16
  uint32_t layer_word;  // layer << 28, remembered with the slot
  uint32_t link_bit;  // bit 31 of the link
  uint32_t buffer;  // the stage's current instance buffer number (0 or 1)

  float camera[3];
  uint32_t ring_start;  // the bank's ring start and particle count
  uint32_t count;
  uint32_t live;  // particles with a reserved slot (running index)
  uint32_t first_slot;  // first slot of the emitter's reservation (running index)
  uint32_t layer_first;  // the effect's first slot of the layer (depth-ordered slots)
  uint32_t layer_end;  // one past the effect's last slot of the layer
  uint32_t output_size;  // slots of the output buffer
  emb_sprite_instance *output;
};

// The four-lane output of one group: one lane per particle.
struct alignas(16) emb_instance_lanes {
  __m128 x, y, z, stretch;
  __m128i quaternion_xy, quaternion_zw;
  __m128i size;
  __m128i alignment;
  __m128i colour;  // intensity | ramp << 16
  __m128i alpha;  // curved alpha | sharpness << 8 | life << 16
  __m128i image;  // frame | property word (continuity added by the caller)
  __m128i continuity;  // all ones where the particle did not restart
  __m128i location;  // all ones where the particle's location is valid
};

// Fills the job constants from the context (its stage, emitter, effect,
// graph set and output).
void emb__init_instance_constants(const emb_control_context *ctx, emb_instance_constants *k);
// The job's noise speed bias: v = noise_speed_bias clamped to [-1, 1]; for a
// v other than 0 sets job flag 0x10000 and the lanes -max(v, 0) and v.
void emb__init_noise_speed_bias(const emb_emitter_properties *properties, emb_control_job *job);

inline constexpr uint32_t embControlJob_noise_speed_bias = 0x10000;

// The image frame shown for unwrapped frames f (the animation's wrap,
// reverse and play-once rules), as whole frames.
__m128i emb__instance_image_frame(const emb_instance_constants *k, __m128 frame);

// A graph evaluator's four-lane value at x.
__m128 emb__instance_graph_value(const emb_graph_evaluator *g, __m128 x);

// Packing: trunc(v x scale) into [lo, hi], lane by lane.
__m128i emb__instance_pack(__m128 v, float scale, int32_t lo, int32_t hi);

// The kernel of the control job (weak in stage/control/control_internal.h).
void emb__control_particle_instances(emb_control_context *ctx);
