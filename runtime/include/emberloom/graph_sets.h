// Emberloom runtime: graph sets and default graphs.
//
// A descriptor's graphs sit at fixed positions of an emb_graph_set held by the
// library (library.h): one set for its main graphs, one for its transform
// graphs and, for a particle emitter, one per force. The positions below are
// the layout that the simulation, the colour-ramp builder, the library text
// reader and writer and the editor all read graphs by:
//
//   owner kind 0  effect           17 graphs  (position n holds graph type n)
//   owner kind 1  particle emitter 58 graphs
//   owner kind 2  ribbon emitter   41 graphs
//   owner kind 4  force             1 graph   ("force_wave")
//   owner kind 5  transform         6 graphs  (graph types 94..99)
//
// The comment of each position names the graph type's key, its value range
// class and the default nodes the graph receives ("(f, v)" is one node at
// frame f with value v). Where two classes are given, set-up gives the first
// and a graph that receives default nodes because it was loaded empty ends
// with the second. Easing graphs (types 55..93 and 100) are then held in
// two-node form: a single default node becomes two equal nodes with the
// easing type Constant, two default nodes keep the easing type Linear.
//
// Setting sets up, filling in missing graphs after a load and resetting single
// graphs are internal operations (graphs/graph_sets_internal.h).
#pragma once

#include <cstdint>

struct emb_effect_descriptor;

// Effect (global) graphs: class 0, except 2 for the three spin graphs; every
// default is (0, 1).
enum emb_effect_graph_position : uint32_t {
  embEffectGraph_global_life = 0,
  embEffectGraph_global_amount = 1,
  embEffectGraph_global_velocity = 2,
  embEffectGraph_global_noise = 3,
  embEffectGraph_global_width = 4,
  embEffectGraph_global_height = 5,
  embEffectGraph_global_weight = 6,
  embEffectGraph_global_roll_spin = 7,  // class 2
  embEffectGraph_global_pitch_spin = 8,  // class 2
  embEffectGraph_global_yaw_spin = 9,  // class 2
  embEffectGraph_global_stretch = 10,
  embEffectGraph_global_overall_scale = 11,
  embEffectGraph_global_intensity = 12,
  embEffectGraph_global_splatter = 13,
  embEffectGraph_global_emitter_width = 14,
  embEffectGraph_global_emitter_height = 15,
  embEffectGraph_global_emitter_depth = 16,
  embEffectGraph_count = 17,
};

// Transform graphs of any descriptor: every default is (0, 0).
enum emb_transform_graph_position : uint32_t {
  embTransformGraph_roll = 0,  // "transform_roll", class 3
  embTransformGraph_pitch = 1,  // "transform_pitch", class 3
  embTransformGraph_yaw = 2,  // "transform_yaw", class 3
  embTransformGraph_translate_x = 3,  // "transform_translate_x", class 7
  embTransformGraph_translate_y = 4,  // "transform_translate_y", class 7
  embTransformGraph_translate_z = 5,  // "transform_translate_z", class 7
  embTransformGraph_count = 6,
};

// The graph of a force: "force_wave" (type 100), class 21, easing type
// Constant, Bezier and oscillator off; defaults (0, 1) and (1, 1), both curved.
enum emb_force_graph_position : uint32_t {
  embForceGraph_wave = 0,
  embForceGraph_count = 1,
};

// Particle emitter graphs.
enum emb_emitter_graph_position : uint32_t {
  embEmitterGraph_property_emission_pitch = 0,  // type 17, class 3, (0, 0)
  embEmitterGraph_property_emission_yaw = 1,  // type 18, class 3, (0, 0)
  embEmitterGraph_property_emission_range = 2,  // type 19, class 5, (0, 0)
  embEmitterGraph_property_splatter = 3,  // type 20, class 6, (0, 0)
  embEmitterGraph_property_emitter_width = 4,  // type 21, class 6, (0, 1)
  embEmitterGraph_property_emitter_height = 5,  // type 22, class 6, (0, 1)
  embEmitterGraph_property_emitter_depth = 6,  // type 23, class 6, (0, 1)
  embEmitterGraph_property_extrusion = 7,  // type 24, class 6, (0, 0)
  embEmitterGraph_property_arc_size = 8,  // type 25, class 4, (0, 6.2831855)
  embEmitterGraph_property_arc_offset = 9,  // type 26, class 4, (0, 0)
  embEmitterGraph_base_life = 10,  // type 27, class 8, (0, 1000)
  embEmitterGraph_base_amount = 11,  // type 28, class 9, (0, 1)
  embEmitterGraph_base_velocity = 12,  // type 29, class 10, (0, 0)
  embEmitterGraph_base_width = 13,  // type 30, class 6, (0, 0.1)
  embEmitterGraph_base_height = 14,  // type 31, class 6, (0, 0.1)
  embEmitterGraph_base_weight = 15,  // type 32, class 11, (0, 0)
  embEmitterGraph_base_pitch_spin = 16,  // type 33, class 14, (0, 0)
  embEmitterGraph_base_yaw_spin = 17,  // type 34, class 14, (0, 0)
  embEmitterGraph_base_roll_spin = 18,  // type 35, class 14, (0, 0)
  embEmitterGraph_variation_life = 19,  // type 36, class 8, (0, 0)
  embEmitterGraph_variation_amount = 20,  // type 37, class 9, (0, 0)
  embEmitterGraph_variation_velocity = 21,  // type 38, class 10, (0, 0)
  embEmitterGraph_variation_width = 22,  // type 39, class 6, (0, 0)
  embEmitterGraph_variation_height = 23,  // type 40, class 6, (0, 0)
  embEmitterGraph_variation_weight = 24,  // type 41, class 12, (0, 0)
  embEmitterGraph_variation_path_trajectory_scale = 25,  // type 42, class 0, (0, 0)
  embEmitterGraph_variation_pitch_spin = 26,  // type 43, class 15, (0, 0)
  embEmitterGraph_variation_yaw_spin = 27,  // type 44, class 15, (0, 0)
  embEmitterGraph_variation_roll_spin = 28,  // type 45, class 15, (0, 0)
  embEmitterGraph_variation_noise_resolution = 29,  // type 46, class 13, (0, 300)
  embEmitterGraph_variation_motion_randomness = 30,  // type 47, class 13, (0, 1)
  embEmitterGraph_overtime_red = 31,  // type 48, class 19, (0, 1)
  embEmitterGraph_overtime_green = 32,  // type 49, class 19, (0, 1)
  embEmitterGraph_overtime_blue = 33,  // type 50, class 19, (0, 1)
  embEmitterGraph_overtime_blendfactor = 34,  // type 51, class 25, (0, 0): alpha
  embEmitterGraph_overtime_velocity_adjuster = 35,  // type 53, class 0, (0, 1)
  embEmitterGraph_overtime_intensity = 36,  // type 55, class 27, (0, 1)
  embEmitterGraph_overtime_alpha_sharpness = 37,  // type 56, class 25, (0, 0)
  embEmitterGraph_overtime_curved_alpha = 38,  // type 57, class 25, (0, 1)
  embEmitterGraph_overtime_heat_response = 39,  // type 52, class 27, (0, 1): brightness
  embEmitterGraph_overtime_gradient_mapper = 40,  // type 58, class 28, (0, 0) (1, 1)
  embEmitterGraph_overtime_velocity = 41,  // type 59, class 33, (0, 0)
  embEmitterGraph_overtime_width = 42,  // type 60, class 26, (0, 1)
  embEmitterGraph_overtime_height = 43,  // type 61, class 26, (0, 1)
  embEmitterGraph_overtime_weight = 44,  // type 63, class 22, (0, 0) (1, 1) curve
  embEmitterGraph_overtime_pitch_spin = 45,  // type 64, class 20, (0, 1)
  embEmitterGraph_overtime_yaw_spin = 46,  // type 65, class 20, (0, 1)
  embEmitterGraph_overtime_roll_spin = 47,  // type 66, class 20, (0, 1)
  embEmitterGraph_overtime_stretch = 48,  // type 67, class 26, (0, 0)
  embEmitterGraph_overtime_velocity_turbulance = 49,  // type 68, class 18 then 17, (0, 0)
  embEmitterGraph_overtime_direction_turbulance = 50,  // type 69, class 26, (0, 0)
  embEmitterGraph_overtime_direction = 51,  // type 70, class 23, (0, 0)
  embEmitterGraph_overtime_noise_resolution = 52,  // type 71, class 26, (0, 1)
  embEmitterGraph_overtime_motion_randomness = 53,  // type 72, class 26, (0, 0)
  embEmitterGraph_factor_life = 54,  // type 90, class 26, (0, 1)
  embEmitterGraph_factor_size = 55,  // type 91, class 26, (0, 1)
  embEmitterGraph_factor_velocity = 56,  // type 92, class 26, (0, 1)
  embEmitterGraph_factor_intensity = 57,  // type 93, class 26, (0, 1)
  embEmitterGraph_count = 58,
};

// Ribbon emitter graphs.
enum emb_ribbon_graph_position : uint32_t {
  embRibbonGraph_property_splatter = 0,  // type 20, class 6, (0, 0)
  embRibbonGraph_property_emitter_width = 1,  // type 21, class 6, (0, 1)
  embRibbonGraph_property_emitter_height = 2,  // type 22, class 6, (0, 1)
  embRibbonGraph_property_emitter_depth = 3,  // type 23, class 6, (0, 1)
  embRibbonGraph_property_extrusion = 4,  // type 24, class 6, (0, 0)
  embRibbonGraph_property_arc_size = 5,  // type 25, class 4, (0, 6.2831855)
  embRibbonGraph_property_arc_offset = 6,  // type 26, class 4, (0, 0)
  embRibbonGraph_base_life = 7,  // type 27, class 8, (0, 1000)
  embRibbonGraph_base_amount = 8,  // type 28, class 9, (0, 1)
  embRibbonGraph_base_width = 9,  // type 30, class 6, (0, 0.2)
  embRibbonGraph_variation_life = 10,  // type 36, class 8, (0, 0)
  embRibbonGraph_variation_amount = 11,  // type 37, class 9, (0, 0)
  embRibbonGraph_variation_width = 12,  // type 39, class 6, (0, 0)
  embRibbonGraph_overtime_red = 13,  // type 48, class 19, (0, 1)
  embRibbonGraph_overtime_green = 14,  // type 49, class 19, (0, 1)
  embRibbonGraph_overtime_blue = 15,  // type 50, class 19, (0, 1)
  embRibbonGraph_overtime_blendfactor = 16,  // type 51, class 25, (0, 0): alpha
  embRibbonGraph_overtime_intensity = 17,  // type 55, class 27, (0, 1)
  embRibbonGraph_overtime_alpha_sharpness = 18,  // type 56, class 25, (0, 0)
  embRibbonGraph_overtime_curved_alpha = 19,  // type 57, class 25, (0, 1)
  embRibbonGraph_overtime_gradient_mapper = 20,  // type 58, class 28, (0, 0) (1, 1)
  embRibbonGraph_overtime_heat_response = 21,  // type 52, class 27, (0, 1): brightness
  embRibbonGraph_overtime_width = 22,  // type 60, class 26, (0, 1)
  embRibbonGraph_overtime_overall_scale = 23,  // type 62, class 26, (0, 1)
  embRibbonGraph_overtime_uv_offset_y = 24,  // type 73, class 31 then 26, (0, 0)
  embRibbonGraph_overtime_uv_scale_y = 25,  // type 74, class 31 then 26, (0, 1)
  embRibbonGraph_overtime_clip_offset = 26,  // type 75, class 40, (0, 0)
  embRibbonGraph_overtime_clip_size = 27,  // type 76, class 25, (0, 1)
  embRibbonGraph_overtime_morph_amount = 28,  // type 77, class 34, (0, 0) (1, 0)
  embRibbonGraph_overtime_noise_amount = 29,  // type 78, class 36, (0, 0) (1, 0)
  embRibbonGraph_overtime_noise_scroll = 30,  // type 79, class 37, (0, 0) (1, 0)
  embRibbonGraph_overtime_lag_amount = 31,  // type 80, class 38, (0, 0) (1, 0)
  embRibbonGraph_overlength_intensity = 32,  // type 81, class 27, (0, 1)
  embRibbonGraph_overlength_alpha_sharpness = 33,  // type 82, class 25, (0, 1)
  embRibbonGraph_overlength_curved_alpha = 34,  // type 83, class 25, (0, 1)
  embRibbonGraph_overlength_gradient_map = 35,  // type 84, class 28, (0, 0) (1, 1)
  embRibbonGraph_overlength_width = 36,  // type 85, class 26, (0, 1)
  embRibbonGraph_overlength_fixed_angle = 37,  // type 86, class 24, (0, 0)
  embRibbonGraph_overlength_morph_bias = 38,  // type 87, class 34, (0, 0) (1, 0)
  embRibbonGraph_overlength_noise_envelope = 39,  // type 88, class 35, a hump peaking at 1 half-way
  embRibbonGraph_overlength_lag_profile = 40,  // type 89, class 39, (0, 0) (1, 1)
  embRibbonGraph_count = 41,
};

// Sets the base life of a particle or ribbon emitter: its "base_life" graph
// becomes the single node (0, life in ms), clamped to 0..100000 (class 8).
// The emitter's longest particle life is then recomputed, kept in the
// descriptor (core.max_particle_life) and returned. Other descriptors are left
// alone and give 0.
//
// Both hold every stage that plays the emitter's library while they replace
// the graph's nodes (emberloom/library.h).
float emb_ChangeEmitterBaseLife(emb_effect_descriptor *emitter, float life);
// The same for the "variation_life" graph: a single node (0, variation in ms),
// usually 0 to remove the life variation.
float emb_CollapseEmitterVariationLife(emb_effect_descriptor *emitter, float variation);
