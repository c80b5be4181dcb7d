// Emberloom runtime: property records and their defaults.
//
// Every descriptor's settings live in records held by its library and named
// by index from the descriptor's core values (emb_descriptor_core_values):
// emitter properties, spawn controls, ribbon properties, particle properties,
// graph sets, emitter paths, preview cameras and sprite-data settings. The
// record layouts are in emberloom/library.h; this header holds the value sets
// their words take. A new record gets its kind's defaults; released slots go
// on the kind's free list and are handed out again last in, first out, reset
// so that a reused record equals a fresh one.
//
// The operations that take and reset records are internal to the runtime
// (library/records_internal.h).
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// "vector_align_type" (emb_emitter_properties::vector_align_type).
enum emb_vector_align_type : uint32_t {
  embVectorAlignType_align_to_camera = 0,  // "Align to Camera"
  embVectorAlignType_free_align = 1,  // "Free Align"
  embVectorAlignType_align_to_camera_and_vector = 2,  // "Align to Camera and Vector"
  embVectorAlignType_align_to_vector = 3,  // "Align to Vector"
};

// "angle_setting" bits (emb_emitter_properties::angle_setting).
enum : uint32_t {
  embAngleSetting_align_roll = 1,
  embAngleSetting_random_roll = 2,
  embAngleSetting_specify_roll = 4,
  embAngleSetting_align_with_emission = 8,
  embAngleSetting_random_pitch = 16,
  embAngleSetting_random_yaw = 32,
  embAngleSetting_specify_pitch = 64,
  embAngleSetting_specify_yaw = 128,
};

// "emission_direction" (emb_emitter_properties::emission_direction).
enum emb_emission_direction : uint32_t {
  embEmissionDirection_inwards = 0,  // "Inwards"
  embEmissionDirection_outwards = 1,  // "Outwards"
  embEmissionDirection_both_ways = 2,  // "Both Ways"
  embEmissionDirection_specified = 3,  // "Specified"
  embEmissionDirection_surface = 4,  // "Surface"
  embEmissionDirection_path_gradient = 5,  // "Path Gradient"
};

// "end_behaviour" (emb_emitter_properties::end_behaviour).
enum emb_end_behaviour : uint32_t {
  embEndBehaviour_loop = 0,  // "Loop"
  embEndBehaviour_kill = 1,  // "Kill"
  embEndBehaviour_let_free = 2,  // "Let Free"
};

// "noise_algorithm" (emitter properties, and a Noise force's word 16).
enum emb_noise_algorithm : uint32_t {
  embNoiseAlgorithm_none = 0,  // "None"
  embNoiseAlgorithm_white_noise = 1,  // "White Noise"
  embNoiseAlgorithm_simplex = 2,  // "Simplex"
  embNoiseAlgorithm_curl = 3,  // "Curl"
  embNoiseAlgorithm_value = 4,  // "Value"
};

// "emission_layout": not stored as a word of its own but in bits 1 and 2 of
// emb_emitter_properties::emission_bits (emb__get_emission_layout).
enum emb_emission_layout : uint32_t {
  embEmissionLayout_fan = 0,  // "Fan"
  embEmissionLayout_ring = 1,  // "Ring"
  embEmissionLayout_spiral = 2,  // "Spiral"
};

// emb_emitter_properties::emission_bits and ::roll_bits.
enum : uint32_t {
  embEmissionBit_steps_restart = 0x1,  // "emission_steps_restart"
  embEmissionBit_ring = 0x2,  // "emission_ring"
  embEmissionBit_spiral = 0x4,
  embRollBit_steps_restart = 0x1,  // "roll_steps_restart"
};

// emb_force::space and emb_force::flags.
enum : uint32_t {
  embForceSpace_world = 0,  // any value other than 1 and 2
  embForceSpace_effect = 1,
  embForceSpace_emitter = 2,
  embForceFlag_enabled = 0x1,
};

// "preview_camera_view_mode" (emb_preview_camera_settings::view_mode). A
// camera that a host takes for itself starts at 0.
enum emb_preview_camera_view_mode : uint32_t {
  embPreviewCameraViewMode_perspective = 1,  // "Perspective"
  embPreviewCameraViewMode_isometric = 2,  // "Isometric"
  embPreviewCameraViewMode_flat_2d = 4,  // "2D Flat"
};

// Graphs in a graph set of each owner kind (emb_graph_set_kind).
inline constexpr uint32_t emb_effect_graph_count = 17;
inline constexpr uint32_t emb_emitter_graph_count = 58;
inline constexpr uint32_t emb_ribbon_graph_count = 41;
inline constexpr uint32_t emb_force_graph_count = 1;
inline constexpr uint32_t emb_transform_graph_count = 6;

// Nodes of the built-in line a new emitter path gets, 0.25 apart along +y.
inline constexpr uint32_t emb_default_path_node_count = 32;
