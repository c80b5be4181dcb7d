// Particle control: the per-job context that every control kernel reads, the
// lane groups a job owns, the motion set-up record and the position update.
//
// A control job (emb_control_job, made by the tick) names a range [first, end)
// of particle offsets from the bank's ring start. emb__control_particles
// completes it into an emb_control_context and runs the kernels over the
// job's lane groups: groups of four ring slots whose first slot is a multiple
// of 4. The first job's first group may hold up to three slots in front of
// the oldest particle (its lead); the last group may hold slots behind the
// newest. Kernels compute those lanes too; kernels that write records indexed
// by sprite slot write only [sprite_start, sprite_end).
//
// Kernels of other areas (uid records, spawn-location capture, line edges,
// warm-up, sprite instances, forces, path and line motion) are declared here
// and run by emb__control_particles.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "core/prefetch.h"
#include "graphs/graphs_internal.h"
#include "lookup/lookup_internal.h"
#include "stage/control/forces_internal.h"
#include "stage/stage_internal.h"

// Derived control flags of a descriptor (emb_emitter_instance::control_flags)
// are embControlFlag_* of lookup/lookup_internal.h. The control pipeline
// still reads three of them under these names.
inline constexpr uint32_t embControlFlag_path_emission = embControlFlag_path;  // emission type 6
inline constexpr uint32_t embControlFlag_still_line = embControlFlag_line_static;  // overtime_velocity all zero
inline constexpr uint32_t embControlFlag_moving_line = embControlFlag_line_moving;  // some node non-zero

// Bit of the emitter's simulation flag word (state_flags): one particle only.
inline constexpr uint32_t embEmitterSim_single = 0x100;

// emb_motion_setup::flags.
enum : uint32_t {
  embMotion_velocity_bezier = 0x1,
  embMotion_velocity_oscillator = 0x2,
  embMotion_weight_bezier = 0x4,
  embMotion_weight_oscillator = 0x8,
  embMotion_has_forces = 0x20000,
  embMotion_spawn_impulse = 0x40000,
  embMotion_drag_variation = 0x80000,
  embMotion_force_bits = 0xE00000,  // forces that need per-particle handling
};

struct emb_instance_graph_cache;  // the sprite kernel's, stage/output/sprite_output_internal.h

// What the control jobs that one thread runs one after another in a batch or
// a share share (emb_control_job::run).
struct emb_control_run {
  emb_prefetch_queue *ahead;  // the next job's particle lines, asked for a few per lane group (null: none)
  emb_instance_graph_cache *graphs;  // the graph evaluators the sprite kernel set up last (null: none kept)
};

// Everything a control kernel reads about its job, filled once per job.
struct emb_control_context {
  emb_control_job *job;
  emb_stage *stage;
  emb_emitter_instance *emitter;
  emb_effect_instance *effect;
  emb_soa_buffer *bank;
  emb_particle_bank_streams *streams;
  emb_graph_set *graph_set;  // the emitter's set, or null
  emb_emitter_path *path;  // null without a path
  emb_vector<emb_depth_entry> *depth_list;  // the effect's current list of the layer
  float path_node_count;  // 0 without a path
  uint32_t layer;
  uint32_t layer_offset;  // first instance of the effect in the layer
  uint32_t sprite_start;  // first instance index of this job
  uint32_t sprite_end;  // sprite_start + end - first
  uint32_t live;  // min(reserved sprites, bank count)
  bool path_lifetime_sampling;
  uint32_t capacity;  // the bank's ring capacity (a multiple of 4)
  uint32_t group_begin;  // unwrapped ring slot of the first group
  uint32_t group_count;  // lane groups of this job
  float tick_ms;
  float tick_seconds;
};

// Ring slot of the job's lane group g (0 <= g < group_count). A job's groups
// span at most one turn of the ring from a first slot inside it, so the slot
// wraps at most once: one compare in place of a division per group, which
// the kernels' first stream loads otherwise wait on. Any other input takes
// the remainder, so the result is always (group_begin + 4 g) % capacity.
inline uint32_t emb__control_group_slot(const emb_control_context *ctx, uint32_t g) {
  return emb__ring_slot(ctx->group_begin + 4 * g, ctx->capacity);
}

// The lane groups of a job over a ring of `capacity` slots whose oldest
// particle sits at `ring_start`: *begin is the unwrapped slot of the first
// group, the return value the number of groups. A group belongs to the job
// that holds its first particle, so jobs never share a group; and the groups
// of all jobs together never reach round the ring onto the first group
// (a full ring that does not start on a lane boundary).
uint32_t emb__control_lane_groups(uint32_t ring_start, uint32_t capacity, uint32_t first, uint32_t end,
                                  uint32_t *begin);

// Per-job lane constants and per-group scratch of the position update.
struct alignas(16) emb_motion_setup {
  __m128 drag_factor;
  __m128 drag_integral;
  __m128 drag_factor_delta;
  __m128 drag_integral_delta;
  __m128 spawn_impulse;
  __m128 spawn_impulse_variation;
  __m128 velocity_adjuster;
  __m128 overall_scale;
  __m128 force[3];  // written by the force kernel for the current group
  __m128 constant_force[3];  // sum of the uniform forces (force set-up)
  __m128 speed;
  __m128 weight;
  __m128 position[3];
  __m128 velocity[3];
  __m128 input;
  __m128 path_nodes;  // path node count - 3 (path-sampled variants)
  const emb_graph *velocity_graph;
  emb_wide_easing_function velocity_easing;
  const emb_graph *weight_graph;
  emb_wide_easing_function weight_easing;
  uint32_t flags;  // embMotion_*
  emb_force_job forces;  // force records of the job (force set-up)
  emb_path_follow path_follow;  // path and line motion (path-follow set-up)
};

// Clears a set-up for a job: every field but the force records and their
// wave caches (most of the record's size), which the force set-up clears one
// by one as it takes them.
void emb__clear_motion_setup(emb_motion_setup *setup);

// The position-update variants.
enum emb_position_variant : uint32_t {
  embPositionUpdate_general_forces = 0,
  embPositionUpdate_general = 1,
  embPositionUpdate_path_sampled_forces = 2,
  embPositionUpdate_path_sampled = 3,
  embPositionUpdate_path_trajectory = 4,
  embPositionUpdate_path_traversal_ending = 5,
  embPositionUpdate_path_traversal_looping = 6,
  embPositionUpdate_line_trajectory = 7,
};

// The job's variant from its emitter flags and (for the general and path-
// sampled pairs) the set-up flags left by the force set-up.
emb_position_variant emb__position_variant(const emb_control_context *ctx, uint32_t setup_flags);

// ---------------------------------------------------------------------------
// Motion (motion.cpp)

// Velocity graph, easing, flags 0x1, 0x2, 0x40000, 0x80000, drag and impulse.
void emb__setup_velocity_motion(const emb_control_context *ctx, emb_motion_setup *setup);
// Weight graph, easing, flags 0x4 and 0x8.
void emb__setup_weight_motion(const emb_control_context *ctx, emb_motion_setup *setup);
// Velocity adjuster (sampled at the emitter's age) and overall scale.
void emb__setup_motion_scales(const emb_control_context *ctx, emb_motion_setup *setup);

// The general and path-sampled variants, with or without per-particle forces.
void emb__update_particles_position(const emb_control_context *ctx, emb_motion_setup *setup,
                                    emb_position_variant variant);

// Bezier and oscillator flags of a graph by the motion set-up's rules: none
// for no graph or a constant one; bezier_bit for a Bezier graph,
// oscillator_bit for an oscillator of non-zero amplitude and frequency.
void emb__motion_graph_flags(const emb_graph *graph, uint32_t bezier_bit, uint32_t oscillator_bit, uint32_t *flags);
// The graph at `position` of the context's graph set, or null.
const emb_graph *emb__control_graph(const emb_control_context *ctx, uint32_t position);

// Four-lane pieces of the update, shared with their tests.
__m128 emb__motion_graph_value(const emb_graph *graph, emb_wide_easing_function easing, bool bezier, bool oscillator,
                               __m128 x);
// cos(pi/2 - a) by a folded polynomial, lane by lane (the oscillator factor).
__m128 emb__lane_oscillation(__m128 a);
__m128i emb__lane_hash(__m128i h);  // the finaliser, first shift 15
// Direction stream (10:10:10) to three lanes of v x 2/1022 - 1 (inline: the
// kernels take it for every group).
inline void emb__unpack_direction(__m128i packed, __m128 *x, __m128 *y, __m128 *z) {
  const __m128i mask = _mm_set1_epi32(0x3FF);
  const __m128 scale = _mm_set1_ps(0.00195694715f);
  const __m128 one = _mm_set1_ps(1.0f);
  *x = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(packed, 20), mask)), scale), one);
  *y = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(packed, 10), mask)), scale), one);
  *z = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(packed, mask)), scale), one);
}
// Stores four lanes at `at` only when a bit of them differs from `before`,
// what the slots held: the lines of a stream that a tick leaves as it was
// (the flags of particles neither new nor dying, the frames of a still
// image, a velocity no force changes) stay clean and are never written back
// to memory, which bounds a big emitter's tick on many threads.
inline void emb__store_changed(void *at, __m128i value, __m128i before) {
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(value, before)) != 0xFFFF) _mm_store_si128(static_cast<__m128i *>(at), value);
}
inline void emb__store_changed(float *at, __m128 value, __m128 before) {
  emb__store_changed(static_cast<void *>(at), _mm_castps_si128(value), _mm_castps_si128(before));
}
// The hash of (uid XOR salt) as s in [-1, 1).
__m128 emb__lane_signed_unit(__m128i uid, uint32_t salt);

// ---------------------------------------------------------------------------
// Kernels of other areas, run by emb__control_particles.

// uid records of sprite-data recordings; capture of spawn locations.
void emb__control_particle_uid(emb_control_context *ctx);
void emb__control_particle_uid_warmup(emb_control_context *ctx);
void emb__control_particle_capture_spawn_locations(emb_control_context *ctx);
// Line edge traversal.
void emb__control_particle_line_behaviour_kill(emb_control_context *ctx);
void emb__control_particle_line_behaviour_loop(emb_control_context *ctx);
// Ticks without output.
void emb__control_particle_transform_warmup(emb_control_context *ctx);
void emb__control_particle_image_frame_warmup(emb_control_context *ctx);
// Sprite instances of the job's particles.
void emb__control_particle_instances(emb_control_context *ctx);

// Forces: the set-up fills constant_force and the force bits; the kernels
// leave the force sum of the current group in setup->force (from
// setup->position and setup->velocity).
void emb__setup_particle_forces(emb_control_context *ctx, emb_motion_setup *setup);
void emb__apply_forces(const emb_control_context *ctx, emb_motion_setup *setup, uint32_t slot);
void emb__apply_simple_forces(const emb_control_context *ctx, emb_motion_setup *setup, uint32_t slot);

// Path and line motion: the path-follow set-up and the four variants that
// move particles along a path or a line.
void emb__setup_path_follow(emb_control_context *ctx, emb_motion_setup *setup);
void emb__update_particles_path_motion(emb_control_context *ctx, emb_motion_setup *setup, emb_position_variant variant);

// Fills the context from the job, its emitter, effect and library (the
// job's sprite range, depth list, path, lane groups and tick length). False
// when the job names no valid emitter, effect or bank.
bool emb__complete_control_job(emb_control_job *job, emb_control_context *ctx);

// Lines a job's lane groups ask for of the next job's particles: the
// lines of the next job's ring range (both runs when it wraps) in every
// stream a plain sprite emitter's kernels read, in the order they first
// read them, as many as the queue holds. Empty for a job without a bank or
// particles.
void emb__queue_control_job_lines(const emb_control_job *job, emb_prefetch_queue *queue);
// Lines of the next job a lane group asks for.
inline constexpr uint32_t emb_ahead_lines_per_group = 2;

// The job function the tick posts (data: emb_control_job).
void emb__control_particles(emb_work_queue *queue, void *job);
