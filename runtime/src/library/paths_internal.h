// Internal view of emitter paths and the library refresh passes.
//
// Catmull-Rom point of P0, P1, P2, P3 at t (each component alike):
//   P(t)  = 0.5 ((2t^2 - t^3 - t) P0 + (3t^3 - 5t^2 + 2) P1 + (4t^2 - 3t^3 + t) P2 + (t^3 - t^2) P3)
// and its tangent:
//   P'(t) = 0.5 ((4t - 3t^2 - 1) P0 + (9t^2 - 10t) P1 + (8t - 9t^2 + 1) P2 + (3t^2 - 2t) P3).
// P(0) = P1 and P(1) = P2. The scalar, structure-of-arrays and four-lane forms
// evaluate the same expression in the same order, so they agree exactly.
//
// None of these take locks: prepare, respace and refresh a library only while
// no stage update reads it.
#pragma once

#include <cstdint>

#include "emberloom/library.h"
#include "emberloom/noise.h"
#include "emberloom/paths.h"

// ---------------------------------------------------------------------------
// Catmull-Rom evaluation

emb_vec3 emb__catmull_rom_point(emb_vec3 p0, emb_vec3 p1, emb_vec3 p2, emb_vec3 p3, float t);
emb_vec3 emb__catmull_rom_tangent(emb_vec3 p0, emb_vec3 p1, emb_vec3 p2, emb_vec3 p3, float t);

// P(t) of segment i: nodes i to i + 3 of the three component arrays.
void emb__catmull_rom_point_soa(const float *x, const float *y, const float *z, uint32_t segment, float t,
                                emb_vec3 *out);
// P'(t) of four consecutive nodes given per component.
void emb__catmull_rom_tangent_soa(emb_vec3 *out, const float x[4], const float y[4], const float z[4], float t);

// P(t) on four lanes at once, lane k on segment segments[k] (nodes segments[k]
// to segments[k] + 3 of the arrays) at parameter t[k].
void emb__catmull_rom_point_wide(emb_u32x4 segments, emb_f32x4 t, const float *x, const float *y, const float *z,
                                 emb_f32x4 *out_x, emb_f32x4 *out_y, emb_f32x4 *out_z);

// ---------------------------------------------------------------------------
// Paths

// Prepares a path for sampling and returns its arc length. A path without
// nodes first gets 4 nodes at the origin. The node count becomes the node
// list's size; the sampling points (four f32 streams x, y, z, 0, one entry per
// node, handle offset added, reversed with "path_reverse_direction") are laid
// out or grown as needed; then the length table is built. When memory runs out
// the path is left with no sampling points, node count 0, an empty table and
// length 0, and 0 is returned (its nodes stay, to be prepared again). The
// rebuild byte, which marks released slots, is not touched.
float emb__build_path_nodes(emb_emitter_path *path);

// Builds the arc-length table from the sampling points alone and returns the
// length: 16 (n - 3) + 1 cumulative entries over n points, entry 0 being 0 and
// the last the length; fewer than 4 points give an empty table and length 0.
float emb__build_path_length_table(emb_emitter_path *path);

// Writes `count` points spread evenly along the path: by arc length when the
// table has more than one entry and the length is above 0, else evenly in the
// spline parameter. Points are written four at a time, so `out` must have room
// for count rounded up to a multiple of 4; the lanes past `count` hold the end
// of the path. A single point is the start of the path; a path with fewer than
// 4 sampling points has no segment, and every point is its first sampling
// point (0 when it has none).
void emb__sample_path_points(const emb_emitter_path *path, emb_path_point *out, uint32_t count);

// Moves nodes so that they lie evenly along the curve, then prepares the path
// again. A negative start or end (or a range of fewer than two segments, or
// one that spans the whole path) respaces the whole path; a closed loop (nodes
// 1 and n - 2 within 0.001) stays closed. Otherwise nodes start + 1 to end - 1
// are respaced between the nodes start and end, which stay; an end past the
// last node is taken as the last node. A path with fewer than 4 nodes has no
// curve to measure: its nodes stay and it is only prepared again.
void emb__respace_path_nodes(emb_emitter_path *path, int32_t range_start, int32_t range_end);

// ---------------------------------------------------------------------------
// Refresh passes

// The emitter simulation flag word of a descriptor (embSimulationFlag_*).
// library.h has no member of its own for it yet: the word is kept in the last
// spare word of the descriptor's core values until it gets one.
inline uint32_t emb__emitter_simulation_flags(const emb_effect_descriptor *descriptor) {
  return descriptor->core.spare_15;
}
inline void emb__set_emitter_simulation_flags(emb_effect_descriptor *descriptor, uint32_t flags) {
  descriptor->core.spare_15 = flags;
}

// Clears the descriptor's simulation flag word, then for a particle emitter
// builds it from its settings. Records it does not have add no bits.
void emb__update_emitter_flag_word(emb_effect_descriptor *descriptor);

// For each child of the effect: a particle emitter gets its control flags
// (emb__update_emitter_flags) and then its simulation flag word; a ribbon
// emitter's flag word is cleared. Null is ignored.
void emb__update_emitters_flags(emb_effect_descriptor *effect);

// As emb__update_emitters_flags for every descriptor of the library's tree,
// visited depth-first from the root list; every descriptor that is not a
// particle emitter gets a cleared flag word.
void emb__update_library_emitter_flags(emb_effect_library *library);

// Binds every particle emitter and ribbon emitter of the library and of its
// templates to the image record of its "image_hash": its shape pointer and
// "image_end_frame" (frame count - 1). An emitter whose image the library does
// not hold is bound to the default image (its "image_hash" becomes the
// default), or keeps its binding when the default is not held either.
void emb__update_library_shapes(emb_effect_library *library, uint64_t default_image_hash);

// For every particle emitter of the library and its templates that has
// particle properties: its shape index becomes its image's first GPU shape
// index (0 without an image), and the library's properties version advances.
void emb__update_particle_shape_indexes(emb_effect_library *library);

// For a particle emitter with "run_on_gpu": clears the emitter flags GPU
// emitters do not support (0xB808: "edge_traversal", the three alternative
// lifetime samplings and "use_path_as_trajectory"), gives a "single" emitter a
// "single_shot_limit" of 1, gives a "spawn_distance_max_rate" that is not above
// 0 the value 200, and sets "user_spawn_locations" on an effect parent.
// Anything else is left alone.
void emb__sanitise_gpu_emitter(emb_effect_descriptor *descriptor);

// ---------------------------------------------------------------------------
// Record getters

// The descriptor's record in its library, or null when the descriptor is not
// a particle emitter, has no library or no such record.
emb_particle_properties *emb__get_particle_properties(const emb_effect_descriptor *descriptor);
emb_emitter_properties *emb__get_emitter_properties(const emb_effect_descriptor *descriptor);
// The spawn controls the descriptor's index names among the records of the
// given library, which need not be the one the descriptor points at yet (an
// emitter being attached, the copied effect of a template). Null for a null
// library, an index that is none or past the records.
emb_spawn_controls *emb__spawn_controls_in(emb_effect_library *library, const emb_effect_descriptor *descriptor);
// The descriptor the library's path index holds under the hash, or null.
emb_effect_descriptor *emb__get_library_effect(emb_effect_library *library, uint64_t path_hash);

// Entry n of a per-index cache: the vector grows to n + 1 entries (new entries
// (-1, 0)) when needed; when `force` is set or the stored key differs from
// `key`, the entry becomes (key, 0). Returns the entry's value, or null when the
// vector could not grow.
uint32_t *emb__get_matching_slot(emb_vector<emb_matching_slot> *slots, uint32_t n, int32_t key, bool force);
