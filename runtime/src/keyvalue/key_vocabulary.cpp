// The key vocabulary of library text: every key the runtime knows and the
// kind of value it carries. Spellings are the file format's own and are kept
// exactly ("turbulance", "overal", "blendfactor"); keys are case-sensitive.

#include <mutex>

#include "keyvalue/keyvalue_internal.h"

namespace {

// Sorts the library keys into one array per value type and loads them into a hash map from key to
// type. The arrays are gathered in k_key_groups, whose rows pair a type with an array and its
// length, and emb__init_data_type_map walks that table to fill a map. emb__library_key_types runs
// the fill on first use for the map inside the runtime context, and the map's built flag tells
// later callers that it is complete. Lookups go through emb__find_key_type_n, while
// emb__add_key_type puts further keys into a map after the fill, since a fill begins by emptying
// it.
struct emb_key_group {
  uint32_t type;
  const char *const *keys;
  uint32_t count;
};

// Text.
constexpr const char *k_string_keys[] = {
    "name",
};

// Signed integers; enumerations are stored as their number.
constexpr const char *k_int_keys[] = {
    "blend_mode",
    "emission_type",
    "emission_direction",
    "noise_algorithm",
    "color_interpolation_mode",
    "end_behaviour",
    "emission_distribution",
    "emission_layout",
    "roll_distribution",
    "path_extrusion_type",
    "path_generator_type",
    "path_rotation_distribution",
    "preview_camera_view_mode",
};

// Unsigned integers: counts, indices, bit sets.
constexpr const char *k_uint_keys[] = {
    "image_index",
    "spawn_map_source_frame",
    "spawn_map_resolution",
    "spawn_map_threshold",
    "spawn_map_channel",
    "spawn_amount",
    "spawn_amount_variation",
    "single_shot_limit",
    "single_decay_amount",
    "version",
    "angle_setting",
    "billboard_option",
    "vector_align_type",
    "emission_divisions",
    "roll_divisions",
    "sort_passes",
    "ribbon_segment_count",
    "ribbon_shader_type",
    "ribbon_noise_algorithm",
    "ribbon_noise_octaves",
    "sampling_type",
    "easing_type",
    "oscillator_type",
    "path_node_count",
    "maximum_active_paths",
    "maximum_path_cycles",
    "path_rotation_divisions",
    "start_offset",
    "frames_after_compression",
    "real_frames",
    "frame_count",
    "total_sprites",
    "total_memory_for_sprites",
    "flags",
    "animation_flags",
    "total_ribbons",
    "total_memory_for_ribbons",
    "ribbon_start_offset",
    "ribbon_segment_start_offset",
    "ribbon_property_start",
    "ribbon_property_count",
    "index_offset",
    "ribbon_count",
    "captured_offset",
    "start_frame_index",
    "color_ramp_index",
    "layer",
    "sprite_data_seed",
    "sprite_data_flags",
    "sprite_data_frames",
    "sprite_data_frame_offset",
    "sprite_data_extra_frames_count",
};

// Floats.
constexpr const char *k_float_keys[] = {
    "image_handle_x",
    "image_handle_y",
    "single_decay_time",
    "single_decay_shape",
    "image_start_frame",
    "image_end_frame",
    "image_frame_rate",
    "delay_spawning",
    "warmup_time",
    "grid_rows",
    "grid_columns",
    "grid_depth",
    "loop_length",
    "noise_base_offset_range",
    "emitter_handle_x",
    "emitter_handle_y",
    "emitter_handle_z",
    "angle_offset",
    "angle_offset_pitch",
    "angle_offset_yaw",
    "multiply_blend_factor",
    "drag_half_life",
    "noise_speed_bias",
    "base_noise_step_x",
    "base_noise_step_y",
    "base_noise_step_z",
    "noise_offset_variation",
    "spawn_impulse",
    "spawn_impulse_variation",
    "spawn_rate_over_distance",
    "spawn_distance_spacing",
    "spawn_distance_max_rate",
    "emission_jitter",
    "roll_jitter",
    "drag_variation",
    "ribbon_noise_frequency",
    "ribbon_noise_speed",
    "ribbon_noise_phase_range",
    "ribbon_noise_lock_rate",
    "ribbon_lag_time",
    "ribbon_fixed_angle_normal_x",
    "ribbon_fixed_angle_normal_y",
    "ribbon_fixed_angle_normal_z",
    "oscillator_frequency",
    "oscillator_amplitude",
    "oscillator_offset_x",
    "oscillator_offset_y",
    "path_rotation_range",
    "path_rotation_pitch",
    "path_rotation_yaw",
    "path_rotation_lifetime",
    "path_rotation_stagger",
    "path_rotation_jitter",
    "path_handle_x",
    "path_handle_y",
    "path_handle_z",
    "animation_time",
    "animation_length_in_time",
    "animation_frames",
    "sprite_data_playback_speed",
    "sprite_data_recording_frame_rate",
    "preview_camera_position_x",
    "preview_camera_position_y",
    "preview_camera_position_z",
    "preview_camera_pitch",
    "preview_camera_yaw",
    "preview_camera_fov",
    "preview_camera_floor_height",
    "preview_camera_isometric_scale",
    "preview_camera_speed",
    "preview_effect_z_offset",
};

// Booleans, 0 or 1.
constexpr const char *k_bool_keys[] = {
    "disable_billboard",
    "emission_steps_restart",
    "emission_ring",
    "roll_steps_restart",
    "random_color",
    "exclude_from_global_hue",
    "relative_position",
    "run_on_gpu",
    "relative_angle",
    "match_amount_to_grid_points",
    "image_handle_auto_center",
    "single",
    "wrap_single_sprite",
    "one_shot",
    "spawn_on_grid",
    "grid_spawn_clockwise",
    "fill_area",
    "grid_spawn_random",
    "uniform_distribution",
    "area_open_ends",
    "emitter_handle_auto_center",
    "edge_traversal",
    "image_reverse_animation",
    "image_play_once",
    "image_animate",
    "image_random_start_frame",
    "global_uniform_size",
    "base_uniform_size",
    "lifetime_uniform_size",
    "use_spawn_ratio",
    "draw_order_by_age",
    "draw_order_by_depth",
    "guaranteed_draw_order",
    "include_in_sprite_data_export",
    "user_spawn_locations",
    "use_path_for_direction",
    "alt_velocity_lifetime_sampling",
    "alt_color_lifetime_sampling",
    "alt_size_lifetime_sampling",
    "use_simple_motion_randomness",
    "spawn_location_source",
    "use_color_hint",
    "hidden",
    "use_path_as_trajectory",
    "orient_to_camera",
    "resimulate_on_edit",
    "static_ribbon",
    "ribbon_path_morph",
    "ribbon_noise",
    "ribbon_lag",
    "ribbon_orient_to_surface_normal",
    "enable_oscillator",
    "multi_node",
    "use_bezier_sampling",
    "path_mode_origin",
    "path_mode_node",
    "path_reverse_direction",
    "path_rotation_range_yaw_only",
    "path_rotation_steps_restart",
    "preview_camera_isometric",
    "preview_camera_hide_floor",
    "preview_attach_effect_to_camera",
};

// 64-bit hashes.
constexpr const char *k_uint64_keys[] = {
    "image_hash", "spawn_map_hash", "spawn_map_source_hash", "paired_emitter_hash", "path_hash",
};

// Bounding-box corners of recorded sprite data: "x,y,z".
constexpr const char *k_corner_keys[] = {
    "min_corner",
    "max_corner",
};

// Image handle of recorded sprite data: "x,y".
constexpr const char *k_handle_keys[] = {
    "handle",
};

// Graphs of the main graph set. Besides the graph type names this holds the
// alternative names the reader still accepts ("global_overal_scale",
// "overtime_opacity", the "_spin" forms ...), and four colour-hint keys that
// name no graph.
constexpr const char *k_graph_keys[] = {
    "global_life",
    "global_amount",
    "global_velocity",
    "global_noise",
    "global_width",
    "global_height",
    "global_weight",
    "global_spin",
    "global_roll_spin",
    "global_pitch_spin",
    "global_yaw_spin",
    "global_stretch",
    "global_overall_scale",
    "global_overal_scale",
    "global_intensity",
    "global_splatter",
    "global_emitter_width",
    "global_emitter_height",
    "global_emitter_depth",
    "property_emission_pitch",
    "property_emission_yaw",
    "property_emission_range",
    "property_splatter",
    "property_emitter_width",
    "property_emitter_height",
    "property_emitter_depth",
    "property_extrusion",
    "property_arc_size",
    "property_arc_offset",
    "base_life",
    "base_amount",
    "base_velocity",
    "base_width",
    "base_height",
    "base_weight",
    "base_spin",
    "base_roll_spin",
    "base_pitch_spin",
    "base_yaw_spin",
    "variation_life",
    "variation_amount",
    "variation_velocity",
    "variation_width",
    "variation_height",
    "variation_path_trajectory_scale",
    "variation_weight",
    "variation_spin",
    "variation_roll_spin",
    "variation_pitch_spin",
    "variation_yaw_spin",
    "variation_noise_resolution",
    "variation_motion_randomness",
    "overtime_velocity",
    "overtime_width",
    "overtime_height",
    "overtime_overal_scale",
    "overtime_overall_scale",
    "overtime_weight",
    "overtime_spin",
    "overtime_roll_spin",
    "overtime_pitch_spin",
    "overtime_yaw_spin",
    "overtime_stretch",
    "overtime_red",
    "overtime_green",
    "overtime_blue",
    "overtime_opacity",
    "overtime_blendfactor",
    "overtime_heat_response",
    "overtime_intensity",
    "overtime_red_hint",
    "overtime_green_hint",
    "overtime_blue_hint",
    "overtime_blendfactor_hint",
    "overtime_alpha_sharpness",
    "overtime_curved_alpha",
    "overtime_gradient_mapper",
    "overtime_velocity_turbulance",
    "overtime_direction_turbulance",
    "overtime_velocity_adjuster",
    "overtime_direction",
    "overtime_noise_resolution",
    "overtime_motion_randomness",
    "overtime_uv_offset_y",
    "overtime_uv_scale_y",
    "factor_life",
    "factor_velocity",
    "factor_size",
    "factor_intensity",
    "overlength_intensity",
    "overlength_alpha_sharpness",
    "overlength_curved_alpha",
    "overlength_gradient_map",
    "overlength_width",
    "overlength_fixed_angle",
    "overlength_morph_bias",
    "overtime_morph_amount",
    "overtime_noise_amount",
    "overtime_noise_scroll",
    "overlength_noise_envelope",
    "overtime_lag_amount",
    "overlength_lag_profile",
    "overtime_clip_offset",
    "overtime_clip_size",
    "overtime_clip_start",
    "overtime_clip_end",
};

// Graphs of the transform graph set, with their older names.
constexpr const char *k_transform_graph_keys[] = {
    "transform_roll",         "transform_pitch",      "transform_yaw",         "property_emitter_roll",
    "property_emitter_pitch", "property_emitter_yaw", "transform_translate_x", "transform_translate_y",
    "transform_translate_z",  "keyframe_translate_x", "keyframe_translate_y",  "keyframe_translate_z",
};

// Takes the length from the array's own size, so the second argument must be the array itself and
// not a pointer to it. With k_uint64_keys, five pointers of 8 bytes give 40 / 8 = 5.
#define EMB_KEY_GROUP(type, keys) \
  { type, keys, uint32_t(sizeof(keys) / sizeof(keys[0])) }
// A key array takes effect only through its row here: both the count check and the map fill walk
// this table. The row also fixes the type, so moving a spelling to another array changes how the
// key is typed.
constexpr emb_key_group k_key_groups[] = {
    EMB_KEY_GROUP(embValueType_string, k_string_keys),
    EMB_KEY_GROUP(embValueType_int, k_int_keys),
    EMB_KEY_GROUP(embValueType_uint, k_uint_keys),
    EMB_KEY_GROUP(embValueType_float, k_float_keys),
    EMB_KEY_GROUP(embValueType_bool, k_bool_keys),
    EMB_KEY_GROUP(embValueType_uint64, k_uint64_keys),
    EMB_KEY_GROUP(embValueType_corner, k_corner_keys),
    EMB_KEY_GROUP(embValueType_handle, k_handle_keys),
    EMB_KEY_GROUP(embValueType_graph, k_graph_keys),
    EMB_KEY_GROUP(embValueType_transform_graph, k_transform_graph_keys),
};
#undef EMB_KEY_GROUP

// Sums the group lengths at compile time. The running total is 1 after the string group, 14 after
// the 13 int keys and 66 after the 52 uint keys. It counts array elements and does not compare
// spellings, so a key should be listed in one group only.
constexpr uint32_t count_keys() {
  uint32_t n = 0;
  for (const emb_key_group &group : k_key_groups) n += group.count;
  return n;
}
// Ties the arrays to the constant in the header, which is also the capacity reserved before the
// fill. Adding one key to a group without raising the constant from 325 to 326 stops the build
// here.
static_assert(count_keys() == emb_library_key_count, "one entry per library key");

// Guards the first build of the context's map against concurrent first uses.
std::mutex g_build_lock;

}  // namespace

// Rebuilds the map from nothing: lower the flag, empty, reserve, insert, raise the flag. It takes
// no lock itself; emb__library_key_types holds g_build_lock around its call, and any other caller
// has to keep other threads off the map meanwhile. Each failure return after the null check leaves
// built at 0 and the map without entries.
bool emb__init_data_type_map(emb_key_type_map *map) {
  if (!map) return false;
  // Lowered before the entries go, so that an early return further down cannot leave the flag at 1
  // over an empty map.
  __atomic_store_n(&map->built, 0u, __ATOMIC_RELEASE);
  // Drops everything, including keys registered through emb__add_key_type; those have to be added
  // again after a rebuild.
  map->types.Clear();
  // Room for every key up front, so that a failure cannot leave a partial map.
  if (!map->types.keys.reserve(emb_library_key_count) || !map->types.values.reserve(emb_library_key_count))
    return false;
  // Each key is stored with the type of its group, so "blend_mode" maps to embValueType_int and
  // "layer" to embValueType_uint.
  for (const emb_key_group &group : k_key_groups) {
    for (uint32_t i = 0; i < group.count; ++i) {
      // Declared inside the loop so that it starts as null for each key; a pointer left from the
      // previous key would hide a failed insert.
      uint32_t *stored = nullptr;
      map->types.InsertByName(group.keys[i], group.type, &stored);
      if (!stored) {
        // Throws away the keys inserted so far, so a caller that ignores the result finds no keys
        // instead of an arbitrary first part of the vocabulary.
        map->types.Clear();
        return false;
      }
    }
  }
  // Raised only after the last insert. The release store pairs with the acquire load in
  // emb__library_key_types: a thread that reads 1 there also sees all the entries written before
  // it.
  __atomic_store_n(&map->built, 1u, __ATOMIC_RELEASE);
  return true;
}

// Leaves the built flag alone. A key added to the context's map while built is still 0 is lost
// when the first use fills the map, so obtain that map through emb__library_key_types before
// adding to it.
bool emb__add_key_type(emb_key_type_map *map, const char *key, uint32_t type) {
  if (!map || !key || !key[0]) return false;
  // Stays null when the insert could not place the entry, which is how the failure reaches the
  // return value.
  uint32_t *stored = nullptr;
  map->types.InsertByName(key, type, &stored);
  return stored != nullptr;
}

// Accepts a key that is not NUL-terminated, such as the part of a line before its '='. For
// "blend_mode=1" with length 10, only "blend_mode" is hashed and the result is embValueType_int.
// An empty slice must be caught by the caller, because length 0 means reading up to the NUL.
bool emb__find_key_type_n(const emb_key_type_map *map, const char *key, uint32_t length, uint32_t *type) {
  if (!map || !key) return false;
  // The lookup goes by hash alone, so a different case or a stray space makes a different key.
  const uint32_t *found = map->types.Find(emb__hash_name(key, length));
  if (!found) return false;
  // A caller that only asks whether the key exists may pass null for type.
  if (type) *type = *found;
  return true;
}

// Passes length 0, so the key must end in a NUL.
bool emb__find_key_type(const emb_key_type_map *map, const char *key, uint32_t *type) {
  return emb__find_key_type_n(map, key, 0, type);
}

// Builds the map at most once per successful fill, using a check without the lock and a second one
// under it. The returned pointer refers to a member of the context, so it must not be used after
// the context is gone.
emb_key_type_map *emb__library_key_types() {
  emb_runtime_context *context = emb__context;
  if (!context) return nullptr;
  emb_key_type_map *map = &context->key_types;
  // The usual path once the map is built: a single atomic load and no lock.
  if (__atomic_load_n(&map->built, __ATOMIC_ACQUIRE)) return map;
  std::lock_guard<std::mutex> lock(g_build_lock);
  // The flag is read again because another thread may have finished the build while this one
  // waited for the lock; filling again would empty a map that thread is already reading. A failed
  // build leaves built at 0, so the next call tries again.
  if (!__atomic_load_n(&map->built, __ATOMIC_ACQUIRE) && !emb__init_data_type_map(map)) return nullptr;
  return map;
}
