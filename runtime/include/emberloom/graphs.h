// Emberloom runtime: attribute graphs.
//
// Every property that changes over an effect's time, or over a particle's
// life, is an emb_graph: a short list of nodes (frame, value) joined by cubic
// Bezier segments, bounded by a value range class, typed by the property it
// drives, with an easing type and an optional sine oscillator.
//
// Two shapes of graph live side by side:
//   - multi-node graphs (every type outside 55..93 and other than 100): any
//     number of nodes, sampled segment by segment; flag embGraphFlag_multi_node
//     and easing type Linear;
//   - easing graphs (types 55..93 and 100): exactly two nodes at frames 0 and 1
//     once converted, sampled through an easing function, one value at a time
//     or four lanes at a time from the graph's precomputed lane constants.
//
// The operations on graphs (adding, moving and clamping nodes, sampling,
// easing conversion, freeing) are declared in graphs/graphs_internal.h.
#pragma once

#include <cstdint>
#include <xmmintrin.h>

#include "emberloom/containers.h"

// ---------------------------------------------------------------------------
// Graph types: which property a graph drives. The names in the comments are
// the keys under which the graphs are written in library text.

enum emb_graph_type : uint32_t {
  // Effect (global) graphs, over effect time.
  embGraphType_global_life = 0,
  embGraphType_global_amount = 1,
  embGraphType_global_velocity = 2,
  embGraphType_global_noise = 3,
  embGraphType_global_width = 4,
  embGraphType_global_height = 5,
  embGraphType_global_weight = 6,
  embGraphType_global_roll_spin = 7,
  embGraphType_global_pitch_spin = 8,
  embGraphType_global_yaw_spin = 9,
  embGraphType_global_stretch = 10,
  embGraphType_global_overall_scale = 11,
  embGraphType_global_intensity = 12,
  embGraphType_global_splatter = 13,
  embGraphType_global_emitter_width = 14,
  embGraphType_global_emitter_height = 15,
  embGraphType_global_emitter_depth = 16,
  // Emitter properties, over effect time.
  embGraphType_property_emission_pitch = 17,
  embGraphType_property_emission_yaw = 18,
  embGraphType_property_emission_range = 19,
  embGraphType_property_splatter = 20,
  embGraphType_property_emitter_width = 21,
  embGraphType_property_emitter_height = 22,
  embGraphType_property_emitter_depth = 23,
  embGraphType_property_extrusion = 24,
  embGraphType_property_arc_size = 25,
  embGraphType_property_arc_offset = 26,
  // Base values at spawn, over effect time.
  embGraphType_base_life = 27,
  embGraphType_base_amount = 28,
  embGraphType_base_velocity = 29,
  embGraphType_base_width = 30,
  embGraphType_base_height = 31,
  embGraphType_base_weight = 32,
  embGraphType_base_pitch_spin = 33,
  embGraphType_base_yaw_spin = 34,
  embGraphType_base_roll_spin = 35,
  // Random variations at spawn, over effect time.
  embGraphType_variation_life = 36,
  embGraphType_variation_amount = 37,
  embGraphType_variation_velocity = 38,
  embGraphType_variation_width = 39,
  embGraphType_variation_height = 40,
  embGraphType_variation_weight = 41,
  embGraphType_variation_path_trajectory_scale = 42,
  embGraphType_variation_pitch_spin = 43,
  embGraphType_variation_yaw_spin = 44,
  embGraphType_variation_roll_spin = 45,
  embGraphType_variation_noise_resolution = 46,
  embGraphType_variation_motion_randomness = 47,
  // Over a particle's (or a ribbon's) life.
  embGraphType_overtime_red = 48,
  embGraphType_overtime_green = 49,
  embGraphType_overtime_blue = 50,
  embGraphType_overtime_blendfactor = 51,
  embGraphType_overtime_heat_response = 52,
  embGraphType_overtime_velocity_adjuster = 53,
  embGraphType_unnamed_54 = 54,  // no key name; not used by any set
  embGraphType_overtime_intensity = 55,
  embGraphType_overtime_alpha_sharpness = 56,
  embGraphType_overtime_curved_alpha = 57,
  embGraphType_overtime_gradient_mapper = 58,
  embGraphType_overtime_velocity = 59,
  embGraphType_overtime_width = 60,
  embGraphType_overtime_height = 61,
  embGraphType_overtime_overall_scale = 62,
  embGraphType_overtime_weight = 63,
  embGraphType_overtime_pitch_spin = 64,
  embGraphType_overtime_yaw_spin = 65,
  embGraphType_overtime_roll_spin = 66,
  embGraphType_overtime_stretch = 67,
  embGraphType_overtime_velocity_turbulance = 68,
  embGraphType_overtime_direction_turbulance = 69,
  embGraphType_overtime_direction = 70,
  embGraphType_overtime_noise_resolution = 71,
  embGraphType_overtime_motion_randomness = 72,
  embGraphType_overtime_uv_offset_y = 73,
  embGraphType_overtime_uv_scale_y = 74,
  embGraphType_overtime_clip_offset = 75,
  embGraphType_overtime_clip_size = 76,
  embGraphType_overtime_morph_amount = 77,
  embGraphType_overtime_noise_amount = 78,
  embGraphType_overtime_noise_scroll = 79,
  embGraphType_overtime_lag_amount = 80,
  // Over a ribbon's length.
  embGraphType_overlength_intensity = 81,
  embGraphType_overlength_alpha_sharpness = 82,
  embGraphType_overlength_curved_alpha = 83,
  embGraphType_overlength_gradient_map = 84,
  embGraphType_overlength_width = 85,
  embGraphType_overlength_fixed_angle = 86,
  embGraphType_overlength_morph_bias = 87,
  embGraphType_overlength_noise_envelope = 88,
  embGraphType_overlength_lag_profile = 89,
  // Factors over a particle's life.
  embGraphType_factor_life = 90,
  embGraphType_factor_size = 91,
  embGraphType_factor_velocity = 92,
  embGraphType_factor_intensity = 93,
  // Transform graphs of a descriptor, over effect time.
  embGraphType_transform_roll = 94,
  embGraphType_transform_pitch = 95,
  embGraphType_transform_yaw = 96,
  embGraphType_transform_translate_x = 97,
  embGraphType_transform_translate_y = 98,
  embGraphType_transform_translate_z = 99,
  // The wave of a force, over a particle's life.
  embGraphType_force_wave = 100,
  // One past the last graph type ("emitterGraphMaxIndex"): no graph.
  embGraphType_max_index = 101,
  embGraphType_none = 101,
};

// First and last easing graph type of the contiguous range; force_wave (100)
// is the one easing graph outside it.
inline constexpr uint32_t emb_first_easing_graph_type = 55;
inline constexpr uint32_t emb_last_easing_graph_type = 93;

// True for the graph types held in two-node easing form (55..93 and 100).
constexpr bool emb__is_easing_graph_type(uint32_t type) {
  return (type >= emb_first_easing_graph_type && type <= emb_last_easing_graph_type) || type == embGraphType_force_wave;
}

// True for the transform graph types (94..99).
constexpr bool emb__is_transform_graph_type(uint32_t type) {
  return type >= embGraphType_transform_roll && type <= embGraphType_transform_translate_z;
}

// ---------------------------------------------------------------------------
// Easing types (written as "easing_type"). The display names are those of
// emb__get_graph_easing_name; the curves are what each type really computes.

enum emb_easing_type : uint32_t {
  embEasingType_constant = 0,  // "Constant": stays at the start value
  embEasingType_in_cubic = 4,  // "Ease In Quad": x^3
  embEasingType_out_cubic = 5,  // "Ease Out Quad": 1 - (1 - x)^3
  embEasingType_in_out_cubic = 6,  // "Ease In Out Cubic"
  embEasingType_linear = 16,  // "Linear": x
  embEasingType_smooth_step = 17,  // "Smooth Step": (3 - 2x) x^2
  embEasingType_out_in_quadratic = 18,  // "Ease Out In Cubic": squares, not cubes
};

// ---------------------------------------------------------------------------
// Value range classes: each class bounds the frames and values of a graph's
// nodes (and, through its curve bounds, the values of its handles). Classes 0
// to 16 are over effect time (frames 0 to 20000 ms), classes 17 to 40 over a
// normalised life or length (frames 0 to 1). Any other class behaves as 0 to
// 20 over frames 0 to 20000.

inline constexpr uint32_t emb_graph_value_range_class_count = 41;
inline constexpr uint32_t emb_first_lifetime_value_range_class = 17;
// The one class whose handles have bounds of their own (-1.5 to 2.5 around
// values of 0 to 1), and whose Bezier segments are kept inside the value range.
inline constexpr uint32_t emb_curve_limited_value_range_class = 35;

// ---------------------------------------------------------------------------
// Graph records

// Graph flags.
enum : uint32_t {
  embGraphFlag_bezier = 0x1,  // "use_bezier_sampling": easing samples through the handles
  embGraphFlag_oscillator = 0x2,  // "enable_oscillator"
  embGraphFlag_multi_node = 0x4,  // "multi_node": sampled segment by segment
};

// Node flags.
enum : uint32_t {
  // "Curve": the node's handles shape its two segments and survive a clamp of
  // the whole graph.
  embGraphNodeFlag_curve = 0x1,
  // The handles were placed by hand or by a preset: never recomputed
  // automatically, and carried along when the node is dragged.
  embGraphNodeFlag_curved = 0x8,
};

// Slots of a graph's four-lane constants, each value broadcast to four lanes.
enum : uint32_t {
  embGraphLane_oscillator_frequency = 0,
  embGraphLane_oscillator_amplitude = 1,
  embGraphLane_oscillator_offset_x = 2,
  embGraphLane_oscillator_offset_y = 3,
  embGraphLane_start_value = 4,  // node 0's value
  embGraphLane_end_value = 5,  // node 1's value
  embGraphLane_first_control = 6,  // node 0's right handle value, or the 1/3 point
  embGraphLane_second_control = 7,  // node 1's left handle value, or the 2/3 point
  embGraphLane_count = 8,
};

// One node as stored in a graph (36 bytes). Handle frames sit at the thirds
// of their segments whenever a neighbour exists; only handle values carry
// shape.
struct emb_graph_node {
  float frame;
  float value;
  float left_x;  // left handle frame
  float left_y;  // left handle value
  float right_x;  // right handle frame
  float right_y;  // right handle value
  uint32_t flags;  // embGraphNodeFlag_*
  uint32_t index;  // position in the graph, rewritten whenever the order changes
  uint32_t id;  // from the graph's next node id; never reused within a graph
};
static_assert(sizeof(emb_graph_node) == 36, "emb_graph_node layout");

// Node bucket sizes: 8 for every graph, 2 for the graph of a force.
inline constexpr uint32_t emb_graph_node_bucket_size = 8;
inline constexpr uint32_t emb_force_graph_node_bucket_size = 2;

// An attribute graph. A zero-filled graph is valid and empty (class 0, type 0);
// its nodes belong to it and are released with emb__free_graph.
struct emb_graph {
  // Slots 0..3: oscillator frequency, amplitude, offset x, offset y (refreshed
  // by emb__update_graph_oscillator); slots 4..7: start, end, first and second
  // control value (refreshed by emb__update_graph_easing, easing graphs only).
  __m128 lanes[embGraphLane_count];
  uint32_t value_range_class;
  uint32_t type;  // emb_graph_type
  uint32_t easing_type;  // emb_easing_type, written as "easing_type"
  int32_t next_node_id;
  emb_bucket_array<emb_graph_node> nodes;  // in frame order
  float oscillator_frequency;  // "oscillator_frequency": cycles per unit of time
  float oscillator_amplitude;  // "oscillator_amplitude"
  float oscillator_offset_x;  // "oscillator_offset_x": phase offset
  float oscillator_offset_y;  // "oscillator_offset_y": added to the factor
  uint32_t oscillator_type;  // "oscillator_type": stored, not read by the samplers
  uint32_t flags;  // embGraphFlag_*
};

// Names one graph of a library.
struct emb_graph_id {
  uint32_t type;  // emb_graph_type
  uint32_t index;  // position within its set
  uint32_t set_index;  // graph set index in the library
};
