// Internal view of a library's record arrays: taking record slots with their
// defaults, and the reset functions that write those defaults.
//
// Taking a slot: when the kind's free list is not empty its last index is
// reused, else a record is appended to the kind's array. Either way the record
// is reset to the kind's defaults, so that a reused slot equals a fresh one
// (an emitter path keeps only its generation word, which counts its reuses).
// Preview cameras and sprite-data settings have no free list and are always
// appended.
//
// Every operation that takes a slot returns its index, or EMB_NO_INDEX when
// memory ran out or the library is null; the library is then as it was (an
// index popped from a free list goes back on it). Indexes on a free list that
// no longer name a slot of the array are dropped.
//
// Releasing records is done by the descriptor and record release functions of
// library/library_internal.h (emb__release_property_records and the
// emb__free_* functions). None of these operations take locks: edit a library
// only while no stage update reads it.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// ---------------------------------------------------------------------------
// Defaults

// Writes the defaults of an emitter-properties record: every word zero except
// "angle_setting" 194 (random roll, specify pitch, specify yaw),
// "emission_direction" 1 (Outwards), "spawn_distance_max_rate" 200,
// "emission_divisions" 12, "roll_divisions" 12; every force slot reset
// (emb__reset_force) and no forces.
void emb__reset_emitter_properties(emb_emitter_properties *record);
// Spawn controls: zero except "spawn_amount" 1, "single_decay_time" 1000,
// "single_decay_shape" 1, "spawn_map_resolution" 64, "spawn_map_threshold" 1.
void emb__reset_spawn_controls(emb_spawn_controls *record);
// Ribbon properties: zero except the fixed-angle normal (0, 1, 0), noise
// frequency 4, speed 1, phase range 8, algorithm 2 (Simplex), octaves 1 and
// lag time 150.
void emb__reset_ribbon_properties(emb_ribbon_properties *record);
// Particle properties: all zero.
void emb__reset_particle_properties(emb_particle_properties *record);
// A preview camera at (0, 3.5, 7.5), pitch -30 degrees, yaw -90 degrees,
// field of view 60 degrees, floor height -10, isometric scale 5, effect z
// offset 5, speed 6, flags clear and the given view mode (1 for an effect's
// camera, 0 for a camera a host takes for itself). Padding is zeroed.
void emb__reset_preview_camera_settings(emb_preview_camera_settings *record, uint32_t view_mode);
// Sprite-data settings: 32 frames, words 1 and 2 at 32 and 1, flags 12, word
// 9 at 1, playback speed 1, recording frame rate 60, the rest zero.
void emb__reset_sprite_data_settings(emb_sprite_data_settings *record);

// Writes a new force's kind, its space (2, emitter) and the defaults of its
// kind into a slot the caller has prepared (emb__add_force zeroes the slot and
// gives it its flags and graph set first):
//   0 Wind       direction (1, 0, 0), strength 1
//   1 Attract    strength -1, radius 5
//   2 Vortex     axis (0, 1, 0), strength 5, radius 5, radial and axial ratio
//                0, fluctuation speed 0.5, lobes 3
//   3 Shockwave  strength 10, radius 5, speed 5, thickness 1
//   4 Noise      noise algorithm 4 (Value), strength 1
//   other kinds  nothing further
void emb__apply_force_defaults(emb_force *force, uint32_t kind);

// "emission_layout", kept in bits 1 and 2 of the emission bits: 2 (spiral)
// when bit 2 is set, else 1 (ring) when bit 1 is set, else 0 (fan).
uint32_t emb__get_emission_layout(const emb_emitter_properties *record);
// Clears bits 1 and 2, then sets bit 1 for layout 1 or bit 2 for layout 2
// (any other layout leaves both clear). Bit 0 is kept.
void emb__set_emission_layout(emb_emitter_properties *record, uint32_t layout);

// Graphs in a set of the owner kind (17, 58, 41, 1 or 6), 0 for a kind that
// has no layout.
uint32_t emb__graph_set_graph_count(uint32_t owner_kind);

// ---------------------------------------------------------------------------
// Taking record slots

uint32_t emb__allocate_emitter_properties(emb_effect_library *library);
uint32_t emb__allocate_spawn_controls(emb_effect_library *library);
uint32_t emb__allocate_ribbon_properties(emb_effect_library *library);
// Increments the library's properties version first (the array the GPU reads
// is changing), then takes a zeroed record.
uint32_t emb__allocate_particle_properties(emb_effect_library *library);

// A graph set of the owner kind (0 effect, 1 particle emitter, 2 ribbon
// emitter, 4 force, 5 transform): owner kind stored, colour settings and ramp
// id zero, graph array 16-byte aligned with the kind's graph count, every
// graph zeroed with node bucket size 8 (2 for a force's graph). EMB_NO_INDEX
// for any other kind.
uint32_t emb__allocate_graph_set(emb_effect_library *library, uint32_t owner_kind);
inline uint32_t emb__add_graph_set(emb_effect_library *library, uint32_t owner_kind) {
  return emb__allocate_graph_set(library, owner_kind);
}
// A transform graph set: owner kind 5 with six empty graphs (transform roll,
// pitch, yaw, translate x, y, z).
uint32_t emb__add_transform_graphs(emb_effect_library *library);

// An emitter path slot: zero except its generation word, its sampling-point
// buffer in the empty state, no nodes.
uint32_t emb__allocate_emitter_path(emb_effect_library *library);
// A path with the built-in line: 32 nodes (0, 0.25 i, 0) from the origin to
// (0, 7.75, 0), both node counts 32, "maximum_active_paths" 1,
// "maximum_path_cycles" 1, "path_rotation_divisions" 12, everything else 0.
// The derived data are not built (emb__build_path_nodes does that).
uint32_t emb__add_emitter_path(emb_effect_library *library);
// The descriptor's path index when it has one; else a new path with the
// built-in line's settings but no nodes (node counts 0), whose index is
// stored in the descriptor. EMB_NO_INDEX when the descriptor has no live
// library or memory ran out (the descriptor is then unchanged).
uint32_t emb__ensure_emitter_path(emb_effect_descriptor *descriptor);

// A preview camera with the defaults and view mode 0, appended; its index.
uint32_t emb__allocate_preview_camera_settings(emb_effect_library *library);
// A preview camera with view mode 1 for the effect; the index is stored in
// the effect's preview_camera and returned.
uint32_t emb__add_effect_camera_settings(emb_effect_library *library, emb_effect_descriptor *effect);
// Default sprite-data settings for the effect; the index is stored in the
// effect's sprite_data_settings and returned.
uint32_t emb__add_sprite_data_settings(emb_effect_library *library, emb_effect_descriptor *effect);
