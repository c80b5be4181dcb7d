// Emberloom runtime: emitter paths and the library refresh passes.
//
// An emitter path (emb_emitter_path, library.h) is a list of control nodes
// through which a uniform Catmull-Rom spline runs: over n nodes the spline has
// n - 3 segments, segment i running from node i + 1 to node i + 2 and shaped by
// nodes i to i + 3. Preparing a path writes its sampling points (every node
// plus the path's handle offset, in reverse order when the path is reversed)
// and a table of cumulative arc length, 16 samples per segment, from which
// points are spread evenly along the curve.
//
// The refresh passes rewrite the values of a library's descriptors that are
// derived from their settings: each particle emitter's simulation flag word,
// its binding to an image record, the shape index in its particle properties
// and the settings a GPU emitter cannot use.
//
// The operations are declared in library/paths_internal.h (internal view of
// the runtime). Like the rest of the library data model they take no locks.
#pragma once

#include <cstdint>

// One sampled point of a path: x, y, z and a fourth word that is always 0.
struct emb_path_point {
  float x, y, z, w;
};
static_assert(sizeof(emb_path_point) == 16, "sampled path points are 16 bytes");

// Emitter simulation flag word of a particle emitter, derived from its flag
// words, spawn controls, emitter properties, particle properties and path.
// The stage copies it into every running instance of the emitter and adds
// bits of its own (0x8, 0x10, 0x80, 0x100000, 0x80000000).
enum : uint32_t {
  embSimulationFlag_lifetime_uniform_size = 0x20,  // "lifetime_uniform_size"
  embSimulationFlag_single = 0x100,  // "single"
  embSimulationFlag_no_edge_traversal = 0x200,  // "edge_traversal" clear
  embSimulationFlag_free_roll = 0x1000,  // "angle_setting" not 1 and "relative_angle" clear
  embSimulationFlag_edge_traversal = 0x2000,  // "edge_traversal" on a line or path emitter
  embSimulationFlag_end_loop = 0x8000,  // "end_behaviour" 0 (Loop)
  embSimulationFlag_end_kill = 0x10000,  // "end_behaviour" 1 (Kill)
  embSimulationFlag_line_traversal = 0x40000,  // line emitter, "edge_traversal", Loop or Kill
  embSimulationFlag_align_roll = 0x200000,  // bit 0 of "angle_setting"
  embSimulationFlag_billboard_free = 0x1000000,  // billboard option 1 or 3
  embSimulationFlag_path_emission = 0x2000000,  // emission type 6 (Path)
  embSimulationFlag_path_rotation = 0x8000000,  // a path whose "path_rotation_range" is above 0
  embSimulationFlag_relative_angle = 0x10000000,  // "relative_angle" with billboard option 0 or 1
  embSimulationFlag_wrap_single = 0x40000000,  // "wrap_single_sprite", "single", no shot limit
};

// One entry of a per-index cache (emb__get_matching_slot): the key the value
// belongs to (-1 = none) and the value.
struct emb_matching_slot {
  int32_t key;
  uint32_t value;
};
