// The key vocabulary: every library key with its value type, the exactness of
// keys, and the building of the context's map.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/keyvalue/keyvalue_support.h"

namespace {

// The type is a plain number and not an enumerator, so the table pins the numeric values as well
// as the grouping.
struct KeyAndType {
  const char *key;
  uint32_t type;
};

// The library keys grouped by value type, exactly as the file format spells
// them ("turbulance", "overal", "blendfactor" included).
const KeyAndType kLibraryKeys[] = {
    // string (0)
    {"name", 0},
    // int (1)
    {"blend_mode", 1},
    {"emission_type", 1},
    {"emission_direction", 1},
    {"noise_algorithm", 1},
    {"color_interpolation_mode", 1},
    {"end_behaviour", 1},
    {"emission_distribution", 1},
    {"emission_layout", 1},
    {"roll_distribution", 1},
    {"path_extrusion_type", 1},
    {"path_generator_type", 1},
    {"path_rotation_distribution", 1},
    {"preview_camera_view_mode", 1},
    // uint (2)
    {"image_index", 2},
    {"spawn_map_source_frame", 2},
    {"spawn_map_resolution", 2},
    {"spawn_map_threshold", 2},
    {"spawn_map_channel", 2},
    {"spawn_amount", 2},
    {"spawn_amount_variation", 2},
    {"single_shot_limit", 2},
    {"single_decay_amount", 2},
    {"version", 2},
    {"angle_setting", 2},
    {"billboard_option", 2},
    {"vector_align_type", 2},
    {"emission_divisions", 2},
    {"roll_divisions", 2},
    {"sort_passes", 2},
    {"ribbon_segment_count", 2},
    {"ribbon_shader_type", 2},
    {"ribbon_noise_algorithm", 2},
    {"ribbon_noise_octaves", 2},
    {"sampling_type", 2},
    {"easing_type", 2},
    {"oscillator_type", 2},
    {"path_node_count", 2},
    {"maximum_active_paths", 2},
    {"maximum_path_cycles", 2},
    {"path_rotation_divisions", 2},
    {"start_offset", 2},
    {"frames_after_compression", 2},
    {"real_frames", 2},
    {"frame_count", 2},
    {"total_sprites", 2},
    {"total_memory_for_sprites", 2},
    {"flags", 2},
    {"animation_flags", 2},
    {"total_ribbons", 2},
    {"total_memory_for_ribbons", 2},
    {"ribbon_start_offset", 2},
    {"ribbon_segment_start_offset", 2},
    {"ribbon_property_start", 2},
    {"ribbon_property_count", 2},
    {"index_offset", 2},
    {"ribbon_count", 2},
    {"captured_offset", 2},
    {"start_frame_index", 2},
    {"color_ramp_index", 2},
    {"layer", 2},
    {"sprite_data_seed", 2},
    {"sprite_data_flags", 2},
    {"sprite_data_frames", 2},
    {"sprite_data_frame_offset", 2},
    {"sprite_data_extra_frames_count", 2},
    // float (3)
    {"image_handle_x", 3},
    {"image_handle_y", 3},
    {"single_decay_time", 3},
    {"single_decay_shape", 3},
    {"image_start_frame", 3},
    {"image_end_frame", 3},
    {"image_frame_rate", 3},
    {"delay_spawning", 3},
    {"warmup_time", 3},
    {"grid_rows", 3},
    {"grid_columns", 3},
    {"grid_depth", 3},
    {"loop_length", 3},
    {"noise_base_offset_range", 3},
    {"emitter_handle_x", 3},
    {"emitter_handle_y", 3},
    {"emitter_handle_z", 3},
    {"angle_offset", 3},
    {"angle_offset_pitch", 3},
    {"angle_offset_yaw", 3},
    {"multiply_blend_factor", 3},
    {"drag_half_life", 3},
    {"noise_speed_bias", 3},
    {"base_noise_step_x", 3},
    {"base_noise_step_y", 3},
    {"base_noise_step_z", 3},
    {"noise_offset_variation", 3},
    {"spawn_impulse", 3},
    {"spawn_impulse_variation", 3},
    {"spawn_rate_over_distance", 3},
    {"spawn_distance_spacing", 3},
    {"spawn_distance_max_rate", 3},
    {"emission_jitter", 3},
    {"roll_jitter", 3},
    {"drag_variation", 3},
    {"ribbon_noise_frequency", 3},
    {"ribbon_noise_speed", 3},
    {"ribbon_noise_phase_range", 3},
    {"ribbon_noise_lock_rate", 3},
    {"ribbon_lag_time", 3},
    {"ribbon_fixed_angle_normal_x", 3},
    {"ribbon_fixed_angle_normal_y", 3},
    {"ribbon_fixed_angle_normal_z", 3},
    {"oscillator_frequency", 3},
    {"oscillator_amplitude", 3},
    {"oscillator_offset_x", 3},
    {"oscillator_offset_y", 3},
    {"path_rotation_range", 3},
    {"path_rotation_pitch", 3},
    {"path_rotation_yaw", 3},
    {"path_rotation_lifetime", 3},
    {"path_rotation_stagger", 3},
    {"path_rotation_jitter", 3},
    {"path_handle_x", 3},
    {"path_handle_y", 3},
    {"path_handle_z", 3},
    {"animation_time", 3},
    {"animation_length_in_time", 3},
    {"animation_frames", 3},
    {"sprite_data_playback_speed", 3},
    {"sprite_data_recording_frame_rate", 3},
    {"preview_camera_position_x", 3},
    {"preview_camera_position_y", 3},
    {"preview_camera_position_z", 3},
    {"preview_camera_pitch", 3},
    {"preview_camera_yaw", 3},
    {"preview_camera_fov", 3},
    {"preview_camera_floor_height", 3},
    {"preview_camera_isometric_scale", 3},
    {"preview_camera_speed", 3},
    {"preview_effect_z_offset", 3},
    // bool (5)
    {"disable_billboard", 5},
    {"emission_steps_restart", 5},
    {"emission_ring", 5},
    {"roll_steps_restart", 5},
    {"random_color", 5},
    {"exclude_from_global_hue", 5},
    {"relative_position", 5},
    {"run_on_gpu", 5},
    {"relative_angle", 5},
    {"match_amount_to_grid_points", 5},
    {"image_handle_auto_center", 5},
    {"single", 5},
    {"wrap_single_sprite", 5},
    {"one_shot", 5},
    {"spawn_on_grid", 5},
    {"grid_spawn_clockwise", 5},
    {"fill_area", 5},
    {"grid_spawn_random", 5},
    {"uniform_distribution", 5},
    {"area_open_ends", 5},
    {"emitter_handle_auto_center", 5},
    {"edge_traversal", 5},
    {"image_reverse_animation", 5},
    {"image_play_once", 5},
    {"image_animate", 5},
    {"image_random_start_frame", 5},
    {"global_uniform_size", 5},
    {"base_uniform_size", 5},
    {"lifetime_uniform_size", 5},
    {"use_spawn_ratio", 5},
    {"draw_order_by_age", 5},
    {"draw_order_by_depth", 5},
    {"guaranteed_draw_order", 5},
    {"include_in_sprite_data_export", 5},
    {"user_spawn_locations", 5},
    {"use_path_for_direction", 5},
    {"alt_velocity_lifetime_sampling", 5},
    {"alt_color_lifetime_sampling", 5},
    {"alt_size_lifetime_sampling", 5},
    {"use_simple_motion_randomness", 5},
    {"spawn_location_source", 5},
    {"use_color_hint", 5},
    {"hidden", 5},
    {"use_path_as_trajectory", 5},
    {"orient_to_camera", 5},
    {"resimulate_on_edit", 5},
    {"static_ribbon", 5},
    {"ribbon_path_morph", 5},
    {"ribbon_noise", 5},
    {"ribbon_lag", 5},
    {"ribbon_orient_to_surface_normal", 5},
    {"enable_oscillator", 5},
    {"multi_node", 5},
    {"use_bezier_sampling", 5},
    {"path_mode_origin", 5},
    {"path_mode_node", 5},
    {"path_reverse_direction", 5},
    {"path_rotation_range_yaw_only", 5},
    {"path_rotation_steps_restart", 5},
    {"preview_camera_isometric", 5},
    {"preview_camera_hide_floor", 5},
    {"preview_attach_effect_to_camera", 5},
    // uint64 (7)
    {"image_hash", 7},
    {"spawn_map_hash", 7},
    {"spawn_map_source_hash", 7},
    {"paired_emitter_hash", 7},
    {"path_hash", 7},
    // corner (8)
    {"min_corner", 8},
    {"max_corner", 8},
    // handle (9)
    {"handle", 9},
    // graph (10)
    {"global_life", 10},
    {"global_amount", 10},
    {"global_velocity", 10},
    {"global_noise", 10},
    {"global_width", 10},
    {"global_height", 10},
    {"global_weight", 10},
    {"global_spin", 10},
    {"global_roll_spin", 10},
    {"global_pitch_spin", 10},
    {"global_yaw_spin", 10},
    {"global_stretch", 10},
    {"global_overall_scale", 10},
    {"global_overal_scale", 10},
    {"global_intensity", 10},
    {"global_splatter", 10},
    {"global_emitter_width", 10},
    {"global_emitter_height", 10},
    {"global_emitter_depth", 10},
    {"property_emission_pitch", 10},
    {"property_emission_yaw", 10},
    {"property_emission_range", 10},
    {"property_splatter", 10},
    {"property_emitter_width", 10},
    {"property_emitter_height", 10},
    {"property_emitter_depth", 10},
    {"property_extrusion", 10},
    {"property_arc_size", 10},
    {"property_arc_offset", 10},
    {"base_life", 10},
    {"base_amount", 10},
    {"base_velocity", 10},
    {"base_width", 10},
    {"base_height", 10},
    {"base_weight", 10},
    {"base_spin", 10},
    {"base_roll_spin", 10},
    {"base_pitch_spin", 10},
    {"base_yaw_spin", 10},
    {"variation_life", 10},
    {"variation_amount", 10},
    {"variation_velocity", 10},
    {"variation_width", 10},
    {"variation_height", 10},
    {"variation_path_trajectory_scale", 10},
    {"variation_weight", 10},
    {"variation_spin", 10},
    {"variation_roll_spin", 10},
    {"variation_pitch_spin", 10},
    {"variation_yaw_spin", 10},
    {"variation_noise_resolution", 10},
    {"variation_motion_randomness", 10},
    {"overtime_velocity", 10},
    {"overtime_width", 10},
    {"overtime_height", 10},
    {"overtime_overal_scale", 10},
    {"overtime_overall_scale", 10},
    {"overtime_weight", 10},
    {"overtime_spin", 10},
    {"overtime_roll_spin", 10},
    {"overtime_pitch_spin", 10},
    {"overtime_yaw_spin", 10},
    {"overtime_stretch", 10},
    {"overtime_red", 10},
    {"overtime_green", 10},
    {"overtime_blue", 10},
    {"overtime_opacity", 10},
    {"overtime_blendfactor", 10},
    {"overtime_heat_response", 10},
    {"overtime_intensity", 10},
    {"overtime_red_hint", 10},
    {"overtime_green_hint", 10},
    {"overtime_blue_hint", 10},
    {"overtime_blendfactor_hint", 10},
    {"overtime_alpha_sharpness", 10},
    {"overtime_curved_alpha", 10},
    {"overtime_gradient_mapper", 10},
    {"overtime_velocity_turbulance", 10},
    {"overtime_direction_turbulance", 10},
    {"overtime_velocity_adjuster", 10},
    {"overtime_direction", 10},
    {"overtime_noise_resolution", 10},
    {"overtime_motion_randomness", 10},
    {"overtime_uv_offset_y", 10},
    {"overtime_uv_scale_y", 10},
    {"factor_life", 10},
    {"factor_velocity", 10},
    {"factor_size", 10},
    {"factor_intensity", 10},
    {"overlength_intensity", 10},
    {"overlength_alpha_sharpness", 10},
    {"overlength_curved_alpha", 10},
    {"overlength_gradient_map", 10},
    {"overlength_width", 10},
    {"overlength_fixed_angle", 10},
    {"overlength_morph_bias", 10},
    {"overtime_morph_amount", 10},
    {"overtime_noise_amount", 10},
    {"overtime_noise_scroll", 10},
    {"overlength_noise_envelope", 10},
    {"overtime_lag_amount", 10},
    {"overlength_lag_profile", 10},
    {"overtime_clip_offset", 10},
    {"overtime_clip_size", 10},
    {"overtime_clip_start", 10},
    {"overtime_clip_end", 10},
    // transform graph (11)
    {"transform_roll", 11},
    {"transform_pitch", 11},
    {"transform_yaw", 11},
    {"property_emitter_roll", 11},
    {"property_emitter_pitch", 11},
    {"property_emitter_yaw", 11},
    {"transform_translate_x", 11},
    {"transform_translate_y", 11},
    {"transform_translate_z", 11},
    {"keyframe_translate_x", 11},
    {"keyframe_translate_y", 11},
    {"keyframe_translate_z", 11},
};

using KeyVocabulary = KeyValueTest;

// Equality of the two key sets is shown in two steps: each listed key is found with its type, and
// both sides have the same size. With no repeats in the list, an extra key in the map would have
// to raise its count above 325.
TEST_F(KeyVocabulary, EveryLibraryKeyHasItsTypeAndNothingElseIsInTheMap) {
  // The set folds repeated keys into one. Without this check a repeat could hide an extra key: 325
  // rows with one repeat name only 324 keys, and a map of 325 could then hold one that is not
  // listed.
  std::set<std::string> distinct;
  for (const KeyAndType &k : kLibraryKeys) distinct.insert(k.key);
  ASSERT_EQ(distinct.size(), std::size(kLibraryKeys)) << "the reference list repeats a key";
  // The number is written out so that a change of the vocabulary is a deliberate one. Adding a
  // library key means adding a row above and raising the counts in the tests below, including the
  // 327 that stands for 325 plus two added keys.
  ASSERT_EQ(std::size(kLibraryKeys), 325u);

  // A zeroed map is the unbuilt state that the build starts from; the build sets the flag checked
  // below.
  emb_key_type_map map = {};
  ASSERT_TRUE(emb__init_data_type_map(&map));
  EXPECT_EQ(map.built, 1u);
  EXPECT_EQ(map.types.Count(), 325u);  // with the list's size: no key beyond the list
  for (const KeyAndType &k : kLibraryKeys) {
    // 99 is not the type of any row, so a lookup that returned true without writing the type would
    // fail the comparison. Starting from 0 would hide that for "name", whose type is 0.
    uint32_t type = 99;
    EXPECT_TRUE(emb__find_key_type(&map, k.key, &type)) << k.key;
    EXPECT_EQ(type, k.type) << k.key;
    // The map is keyed by the XXH64 (seed 0) of the key's bytes.
    const uint32_t *stored = map.types.Find(XXH64(k.key, std::strlen(k.key), 0));
    // Looking in the storage map directly fixes the hash itself, which the lookup function alone
    // could not show: a build and a lookup that shared another hash would still agree with each
    // other. The pointer is asserted because the next line reads through it.
    ASSERT_NE(stored, nullptr) << k.key;
    EXPECT_EQ(*stored, k.type) << k.key;
  }
  map.types.Free();
}

TEST_F(KeyVocabulary, KeysAreExactBytes) {
  emb_key_type_map map = {};
  ASSERT_TRUE(emb__init_data_type_map(&map));
  // Nothing is trimmed, folded to one case or matched by prefix. A difference of a single byte,
  // such as a trailing space or a carriage return left from a line end, makes another key, and the
  // empty key is absent too.
  const char *absent[] = {
      "Name",
      "name ",
      " name",
      "NAME",
      "",
      "nam",
      "names",
      // Corrected spellings are not the format's keys.
      "overtime_velocity_turbulence",
      "overtime_direction_turbulence",
      "overtime_blend_factor",
      "overtime_opacity_hint",
      "global_overall",
      "Global_life",
      "global_life\r",
  };
  // The type pointer may be null when a caller only wants to know whether the key exists.
  for (const char *key : absent) EXPECT_FALSE(emb__find_key_type(&map, key, nullptr)) << '"' << key << '"';
  uint32_t type = 0;
  EXPECT_TRUE(emb__find_key_type(&map, "name", &type));
  EXPECT_EQ(type, 0u);
  // Both spellings of the scale graphs are keys.
  for (const char *key :
       {"global_overal_scale", "global_overall_scale", "overtime_overal_scale", "overtime_overall_scale"}) {
    // The correct and the misspelt form are separate entries, so both have to carry the graph
    // type.
    EXPECT_TRUE(emb__find_key_type(&map, key, &type)) << key;
    EXPECT_EQ(type, uint32_t(embValueType_graph)) << key;
  }
  // A key given with a length is hashed over exactly that many bytes.
  EXPECT_TRUE(emb__find_key_type_n(&map, "loop_length=5.0", 11, &type));
  // "loop_length" is 11 characters long, so the lookup stops just before the '='. A key can thus
  // be looked up inside a longer line, with no terminator after it.
  EXPECT_EQ(type, uint32_t(embValueType_float));
  // The twelfth byte is the '=', which makes the bytes "loop_length=" and therefore another hash
  // that no key has.
  EXPECT_FALSE(emb__find_key_type_n(&map, "loop_length=5.0", 12, &type));
  // A null map and a null key are answered with false, the same as an unknown key.
  EXPECT_FALSE(emb__find_key_type(nullptr, "name", &type));
  EXPECT_FALSE(emb__find_key_type(&map, nullptr, &type));
  map.types.Free();
}

TEST_F(KeyVocabulary, RebuildingGivesTheSameMapAndDropsAddedKeys) {
  emb_key_type_map map = {};
  ASSERT_TRUE(emb__init_data_type_map(&map));
  // The editor's settings keys go in after the library keys; a setting named
  // like a library key ("resimulate_on_edit") takes that key's type.
  EXPECT_TRUE(emb__add_key_type(&map, "window_width", embValueType_int));
  // The colour type is not used by any library key; it enters a map only through added keys like
  // this one.
  EXPECT_TRUE(emb__add_key_type(&map, "path_color", embValueType_color));
  // An empty or null key is refused and leaves the count alone, as the total of 327 below
  // confirms.
  EXPECT_FALSE(emb__add_key_type(&map, "", embValueType_int));
  EXPECT_FALSE(emb__add_key_type(&map, nullptr, embValueType_int));
  uint32_t type = 0;
  // This key was never added here: it comes from the library list with the bool type, so a setting
  // of that name needs no entry of its own.
  EXPECT_TRUE(emb__find_key_type(&map, "resimulate_on_edit", &type));
  EXPECT_EQ(type, uint32_t(embValueType_bool));
  EXPECT_TRUE(emb__find_key_type(&map, "path_color", &type));
  EXPECT_EQ(type, uint32_t(embValueType_color));
  // 325 library keys plus "window_width" and "path_color".
  EXPECT_EQ(map.types.Count(), 327u);

  // A second build starts over instead of merging, so the two added keys are gone afterwards. Code
  // that extends the map must therefore build it first and add its own keys after that, and add
  // them again after each rebuild.
  ASSERT_TRUE(emb__init_data_type_map(&map));
  EXPECT_EQ(map.types.Count(), 325u);
  EXPECT_FALSE(emb__find_key_type(&map, "window_width", nullptr));
  for (const KeyAndType &k : kLibraryKeys) {
    // The type variable still holds the previous key's value here, so a failed lookup has to stop
    // the test before the comparison.
    ASSERT_TRUE(emb__find_key_type(&map, k.key, &type)) << k.key;
    EXPECT_EQ(type, k.type) << k.key;
  }
  map.types.Free();
}

// A failed build must be repeatable: the map stays in its unbuilt state with no keys in it, and
// the same map then builds in full once memory is back.
TEST_F(KeyVocabulary, BuildFailureLeavesTheMapUnbuilt) {
  emb_key_type_map map = {};
  ExhaustPools();
  EXPECT_FALSE(emb__init_data_type_map(&map));
  // The flag has to stay 0, since a map marked as built but holding only some of the keys would
  // make the missing ones look like unknown keys.
  EXPECT_EQ(map.built, 0u);
  EXPECT_EQ(map.types.Count(), 0u);
  ReleasePools();
  // The map is not cleared by hand between the two attempts, so anything the failed one left
  // behind would show in this result.
  ASSERT_TRUE(emb__init_data_type_map(&map));
  EXPECT_EQ(map.types.Count(), 325u);
  map.types.Free();
}

// Eight threads ask for the map at the same moment, and all must get the one inside the context,
// complete. The flag is checked before the threads start because the test only means something if
// none of the keys were built earlier.
TEST_F(KeyVocabulary, ContextMapIsBuiltOnceOnFirstUseFromAnyThread) {
  emb_runtime_context *context = emb__context;
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->key_types.built, 0u);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes only the slot of
  // its own index, so the writes need no lock. Growing it while they run would move the slots from
  // under them.
  std::vector<emb_key_type_map *> seen(8, nullptr);
  // The flag holds the threads back until all of them exist. Otherwise the first could finish the
  // build before the last was created, and the calls would not overlap.
  std::atomic<bool> go{false};
  // The index is captured by value, because the loop changes it while earlier threads are still
  // waiting to use it.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = emb__library_key_types();
    });
  go = true;
  // Joining comes before any slot is read: it ends the writes and makes them visible to this
  // thread.
  for (std::thread &t : threads) t.join();
  // The addresses are compared and not the contents, so a thread that was handed a map of its own
  // would fail here even if its keys were right.
  for (emb_key_type_map *map : seen) EXPECT_EQ(map, &context->key_types);
  EXPECT_EQ(context->key_types.built, 1u);
  // The full count shows that the overlapping first calls left one complete map behind.
  EXPECT_EQ(context->key_types.types.Count(), 325u);
  uint32_t type = 0;
  // A call after the first build goes on giving a map that can be searched.
  EXPECT_TRUE(emb__find_key_type(emb__library_key_types(), "overtime_velocity_turbulance", &type));
  EXPECT_EQ(type, uint32_t(embValueType_graph));
}

// A plain TEST is used because the fixture of the other tests would set up a context.
TEST(KeyVocabularyWithoutContext, NoContextGivesNoMap) {
  // This also fails if an earlier test in the same process left the context pointer set, in which
  // case the next check would prove nothing.
  ASSERT_EQ(emb__context, nullptr);
  EXPECT_EQ(emb__library_key_types(), nullptr);
}

}  // namespace
