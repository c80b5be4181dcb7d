// Property query by key: a descriptor's values read back by their library
// keys, as typed values or as text, and the small record accessors that the
// line operations, the simulation and the editor share.
#include "library/properties_internal.h"
#include "library/record_offsets.h"

#include <cstddef>
#include <cstring>

#include "emberloom/properties.h"
#include "emberloom/records.h"
#include "graphs/graphs_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"

namespace {

// Where a key's value lives, and who answers it.
enum emb_query_source : uint8_t {
  // Tested before the folder check in source_record, so this is the one source a folder answers as
  // well.
  kName,  // every descriptor
  // The descriptor type is not narrowed any further: a ribbon emitter asked for "run_on_gpu" gets
  // the bit in its own flag word, not a refusal.
  kDescriptor,  // effects, emitters and ribbon emitters
  kColorMode,  // the same, when they have a main graph set
  kSpawn,  // spawn controls
  kEmitter,  // a particle emitter's emitter properties
  // Kept apart from kEmitter because the record that decides whether the key is answered differs
  // from the one that is read. The offsets of these keys count from the start of the descriptor,
  // so applying them to the emitter properties would read unrelated memory.
  kEmitterAngle,  // descriptor fields answered only with emitter properties
  kParticle,  // a particle emitter's particle properties
  kRibbon,  // a ribbon emitter's ribbon properties
  kPath,  // emitter path
  kSpriteData,  // an effect's sprite-data settings
  kCamera,  // an effect's preview camera
};

// How the value is read from its record.
enum emb_query_read : uint8_t {
  // The bits are copied without conversion, so one read kind serves int, uint and float keys; the
  // entry's type tells the caller how to take them.
  kWord,  // the 32-bit word at the offset, as the key's type
  kWide,  // the 64-bit word at the offset
  kBit,  // bool: (word at the offset & mask) != 0
  // The masked bits stay where they are and are not shifted down. A "sprite_data_flags" word of 7
  // with mask 0x4 reads as 4, not 1.
  kMasked,  // uint: word at the offset & mask
  // Reads exactly one byte. Using kWord or kBit for such a member would mix the three bytes behind
  // it into the answer.
  kByte,  // bool: byte at the offset != 0
  // The offset is unused; emb__get_emission_layout works the value out from the whole emitter
  // properties record, so the entry must have source kEmitter.
  kLayout,  // int: the emission layout from the emission bits
  // The offset is unused here too; the record is cast to a graph set, so the entry must have
  // source kColorMode.
  kMode,  // int: the graph set's colour interpolation mode
  kText,  // string: the descriptor's name
};

// One row of the key table. Source, read kind and offset have to agree: the offset is applied to
// whatever record source_record returns for the source, with no check of its type or size. An
// entry pairing kSpawn with an offset made for the emitter path would compile and return wrong
// values.
struct emb_query_key {
  const char *key;
  // Copied unchanged into the answer's type, so it must name the union member that the read kind
  // fills: bool for kBit and kByte, uint64 for kWide, uint for kMasked.
  uint32_t type;  // emb_value_type, as the key-type map gives it
  emb_query_source source;
  emb_query_read read;
  // Byte offset from the start of the source's record; 0 in entries whose read kind does not use
  // it.
  uint32_t offset;
  // Used by kBit and kMasked alone, and 0 in the other entries. A kBit entry with mask 0 would
  // read as false whatever the flags hold.
  uint32_t mask;
};

// These aliases give the enumerators the uint32_t type of the table's type field and keep each row
// short.
constexpr uint32_t kString = embValueType_string;
constexpr uint32_t kInt = embValueType_int;
constexpr uint32_t kUint = embValueType_uint;
constexpr uint32_t kFloat = embValueType_float;
constexpr uint32_t kBool = embValueType_bool;
constexpr uint32_t kU64 = embValueType_uint64;

// Every key the query answers, in the order the groups are tried.
const emb_query_key k_query_keys[] = {
    {"name", kString, kName, kText, 0, 0},

    // The descriptor's own fields.
    {"sort_passes", kUint, kDescriptor, kWord, EMB_D(sort_passes), 0},
    {"warmup_time", kFloat, kDescriptor, kWord, EMB_D(warmup_time), 0},
    {"noise_base_offset_range", kFloat, kDescriptor, kWord, EMB_D(noise_base_offset_range), 0},
    {"emitter_handle_x", kFloat, kDescriptor, kWord, EMB_D(emitter_handle_x), 0},
    {"emitter_handle_y", kFloat, kDescriptor, kWord, EMB_D(emitter_handle_y), 0},
    {"emitter_handle_z", kFloat, kDescriptor, kWord, EMB_D(emitter_handle_z), 0},
    {"delay_spawning", kFloat, kDescriptor, kWord, EMB_CORE(delay_spawning), 0},
    {"loop_length", kFloat, kDescriptor, kWord, EMB_CORE(loop_length), 0},
    {"image_end_frame", kFloat, kDescriptor, kWord, EMB_CORE(image_end_frame), 0},
    {"color_interpolation_mode", kInt, kColorMode, kMode, 0, 0},
    // Effect flags.
    {"global_uniform_size", kBool, kDescriptor, kBit, EMB_D(effect_flags), embEffectFlag_global_uniform_size},
    {"draw_order_by_age", kBool, kDescriptor, kBit, EMB_D(effect_flags), embEffectFlag_draw_order_by_age},
    {"draw_order_by_depth", kBool, kDescriptor, kBit, EMB_D(effect_flags), embEffectFlag_draw_order_by_depth},
    {"guaranteed_draw_order", kBool, kDescriptor, kBit, EMB_D(effect_flags), embEffectFlag_guaranteed_draw_order},
    {"include_in_sprite_data_export", kBool, kDescriptor, kBit, EMB_D(effect_flags),
     embEffectFlag_include_in_sprite_data_export},
    {"user_spawn_locations", kBool, kDescriptor, kBit, EMB_D(effect_flags), embEffectFlag_user_spawn_locations},
    // Property flags.
    {"random_color", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_random_color},
    {"exclude_from_global_hue", kBool, kDescriptor, kBit, EMB_D(property_flags),
     embPropertyFlag_exclude_from_global_hue},
    {"relative_position", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_relative_position},
    {"hidden", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_hidden},
    {"single", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_single},
    {"spawn_on_grid", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_spawn_on_grid},
    {"grid_spawn_clockwise", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_grid_spawn_clockwise},
    {"fill_area", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_fill_area},
    {"grid_spawn_random", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_grid_spawn_random},
    {"uniform_distribution", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_uniform_distribution},
    {"emitter_handle_auto_center", kBool, kDescriptor, kBit, EMB_D(property_flags),
     embPropertyFlag_emitter_handle_auto_center},
    {"image_reverse_animation", kBool, kDescriptor, kBit, EMB_D(property_flags),
     embPropertyFlag_image_reverse_animation},
    {"image_play_once", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_image_play_once},
    {"image_animate", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_image_animate},
    {"image_random_start_frame", kBool, kDescriptor, kBit, EMB_D(property_flags),
     embPropertyFlag_image_random_start_frame},
    {"spawn_location_source", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_spawn_location_source},
    {"use_color_hint", kBool, kDescriptor, kBit, EMB_D(property_flags), embPropertyFlag_use_color_hint},
    // Emitter flags.
    {"run_on_gpu", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_run_on_gpu},
    {"relative_angle", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_relative_angle},
    {"match_amount_to_grid_points", kBool, kDescriptor, kBit, EMB_D(emitter_flags),
     embEmitterFlag_match_amount_to_grid_points},
    {"wrap_single_sprite", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_wrap_single_sprite},
    {"area_open_ends", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_area_open_ends},
    {"edge_traversal", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_edge_traversal},
    {"base_uniform_size", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_base_uniform_size},
    {"lifetime_uniform_size", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_lifetime_uniform_size},
    {"use_spawn_ratio", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_use_spawn_ratio},
    {"alt_velocity_lifetime_sampling", kBool, kDescriptor, kBit, EMB_D(emitter_flags),
     embEmitterFlag_alt_velocity_lifetime_sampling},
    {"alt_color_lifetime_sampling", kBool, kDescriptor, kBit, EMB_D(emitter_flags),
     embEmitterFlag_alt_color_lifetime_sampling},
    {"alt_size_lifetime_sampling", kBool, kDescriptor, kBit, EMB_D(emitter_flags),
     embEmitterFlag_alt_size_lifetime_sampling},
    {"use_path_as_trajectory", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_use_path_as_trajectory},
    {"orient_to_camera", kBool, kDescriptor, kBit, EMB_D(emitter_flags), embEmitterFlag_orient_to_camera},
    // Ribbon flags.
    {"static_ribbon", kBool, kDescriptor, kBit, EMB_D(ribbon_flags), embRibbonFlag_static_ribbon},
    {"ribbon_path_morph", kBool, kDescriptor, kBit, EMB_D(ribbon_flags), embRibbonFlag_ribbon_path_morph},
    {"ribbon_noise", kBool, kDescriptor, kBit, EMB_D(ribbon_flags), embRibbonFlag_ribbon_noise},
    {"ribbon_lag", kBool, kDescriptor, kBit, EMB_D(ribbon_flags), embRibbonFlag_ribbon_lag},
    {"ribbon_orient_to_surface_normal", kBool, kDescriptor, kBit, EMB_D(ribbon_flags),
     embRibbonFlag_ribbon_orient_to_surface_normal},

    // Spawn controls.
    {"spawn_amount", kUint, kSpawn, kWord, EMB_SC(spawn_amount), 0},
    {"spawn_amount_variation", kUint, kSpawn, kWord, EMB_SC(spawn_amount_variation), 0},
    {"layer", kUint, kSpawn, kWord, EMB_SC(layer), 0},
    {"single_shot_limit", kUint, kSpawn, kWord, EMB_SC(single_shot_limit), 0},
    {"single_decay_amount", kUint, kSpawn, kWord, EMB_SC(single_decay_amount), 0},
    {"single_decay_time", kFloat, kSpawn, kWord, EMB_SC(single_decay_time), 0},
    {"single_decay_shape", kFloat, kSpawn, kWord, EMB_SC(single_decay_shape), 0},
    {"emission_type", kInt, kSpawn, kWord, EMB_SC(emission_type), 0},
    {"grid_rows", kFloat, kSpawn, kWord, EMB_SC(grid_rows), 0},
    {"grid_columns", kFloat, kSpawn, kWord, EMB_SC(grid_columns), 0},
    {"grid_depth", kFloat, kSpawn, kWord, EMB_SC(grid_depth), 0},
    {"base_noise_step_x", kFloat, kSpawn, kWord, EMB_SC(base_noise_step_x), 0},
    {"base_noise_step_y", kFloat, kSpawn, kWord, EMB_SC(base_noise_step_y), 0},
    {"base_noise_step_z", kFloat, kSpawn, kWord, EMB_SC(base_noise_step_z), 0},
    {"noise_offset_variation", kFloat, kSpawn, kWord, EMB_SC(noise_offset_variation), 0},
    {"image_start_frame", kFloat, kSpawn, kWord, EMB_SC(image_start_frame), 0},
    {"image_frame_rate", kFloat, kSpawn, kWord, EMB_SC(image_frame_rate), 0},
    {"image_hash", kU64, kSpawn, kWide, EMB_SC(image_hash), 0},
    {"spawn_map_hash", kU64, kSpawn, kWide, EMB_SC(spawn_map_hash), 0},
    {"spawn_map_source_hash", kU64, kSpawn, kWide, EMB_SC(spawn_map_source_hash), 0},
    {"spawn_map_source_frame", kUint, kSpawn, kWord, EMB_SC(spawn_map_source_frame), 0},
    {"spawn_map_resolution", kUint, kSpawn, kWord, EMB_SC(spawn_map_resolution), 0},
    {"spawn_map_threshold", kUint, kSpawn, kWord, EMB_SC(spawn_map_threshold), 0},
    {"spawn_map_channel", kUint, kSpawn, kWord, EMB_SC(spawn_map_channel), 0},
    {"paired_emitter_hash", kU64, kSpawn, kWide, EMB_SC(paired_emitter_hash), 0},

    // Emitter properties of a particle emitter.
    {"emission_divisions", kUint, kEmitter, kWord, EMB_EP(emission_divisions), 0},
    {"roll_divisions", kUint, kEmitter, kWord, EMB_EP(roll_divisions), 0},
    {"vector_align_type", kUint, kEmitter, kWord, EMB_EP(vector_align_type), 0},
    {"angle_setting", kUint, kEmitter, kWord, EMB_EP(angle_setting), 0},
    {"emission_direction", kInt, kEmitter, kWord, EMB_EP(emission_direction), 0},
    {"noise_algorithm", kInt, kEmitter, kWord, EMB_EP(noise_algorithm), 0},
    {"end_behaviour", kInt, kEmitter, kWord, EMB_EP(end_behaviour), 0},
    {"emission_distribution", kInt, kEmitter, kWord, EMB_EP(emission_distribution), 0},
    {"emission_layout", kInt, kEmitter, kLayout, 0, 0},
    {"roll_distribution", kInt, kEmitter, kWord, EMB_EP(roll_distribution), 0},
    {"drag_half_life", kFloat, kEmitter, kWord, EMB_EP(drag_half_life), 0},
    {"noise_speed_bias", kFloat, kEmitter, kWord, EMB_EP(noise_speed_bias), 0},
    {"spawn_impulse", kFloat, kEmitter, kWord, EMB_EP(spawn_impulse), 0},
    {"spawn_impulse_variation", kFloat, kEmitter, kWord, EMB_EP(spawn_impulse_variation), 0},
    {"spawn_distance_spacing", kFloat, kEmitter, kWord, EMB_EP(spawn_distance_spacing), 0},
    {"spawn_distance_max_rate", kFloat, kEmitter, kWord, EMB_EP(spawn_distance_max_rate), 0},
    {"drag_variation", kFloat, kEmitter, kWord, EMB_EP(drag_variation), 0},
    {"emission_jitter", kFloat, kEmitter, kWord, EMB_EP(emission_jitter), 0},
    {"roll_jitter", kFloat, kEmitter, kWord, EMB_EP(roll_jitter), 0},
    {"emission_steps_restart", kBool, kEmitter, kBit, EMB_EP(emission_bits), embEmissionBit_steps_restart},
    {"emission_ring", kBool, kEmitter, kBit, EMB_EP(emission_bits), embEmissionBit_ring},
    {"roll_steps_restart", kBool, kEmitter, kBit, EMB_EP(roll_bits), embRollBit_steps_restart},
    {"angle_offset", kFloat, kEmitterAngle, kWord, EMB_D(angle_offset), 0},
    {"angle_offset_pitch", kFloat, kEmitterAngle, kWord, EMB_D(angle_offset_pitch), 0},
    {"angle_offset_yaw", kFloat, kEmitterAngle, kWord, EMB_D(angle_offset_yaw), 0},

    // Particle properties of a particle emitter.
    {"billboard_option", kUint, kParticle, kMasked, EMB_PP(flags), 0x3},
    {"image_handle_x", kFloat, kParticle, kWord, EMB_PP(image_handle_x), 0},
    {"image_handle_y", kFloat, kParticle, kWord, EMB_PP(image_handle_y), 0},

    // Ribbon properties of a ribbon emitter.
    {"ribbon_segment_count", kUint, kRibbon, kWord, EMB_RP(ribbon_segment_count), 0},
    {"ribbon_shader_type", kUint, kRibbon, kWord, EMB_RP(ribbon_shader_type), 0},
    {"ribbon_noise_algorithm", kUint, kRibbon, kWord, EMB_RP(ribbon_noise_algorithm), 0},
    {"ribbon_noise_octaves", kUint, kRibbon, kWord, EMB_RP(ribbon_noise_octaves), 0},
    {"ribbon_noise_frequency", kFloat, kRibbon, kWord, EMB_RP(ribbon_noise_frequency), 0},
    {"ribbon_noise_speed", kFloat, kRibbon, kWord, EMB_RP(ribbon_noise_speed), 0},
    {"ribbon_noise_phase_range", kFloat, kRibbon, kWord, EMB_RP(ribbon_noise_phase_range), 0},
    {"ribbon_noise_lock_rate", kFloat, kRibbon, kWord, EMB_RP(ribbon_noise_lock_rate), 0},
    {"ribbon_lag_time", kFloat, kRibbon, kWord, EMB_RP(ribbon_lag_time), 0},
    {"ribbon_fixed_angle_normal_x", kFloat, kRibbon, kWord, EMB_RP(ribbon_fixed_angle_normal_x), 0},
    {"ribbon_fixed_angle_normal_y", kFloat, kRibbon, kWord, EMB_RP(ribbon_fixed_angle_normal_y), 0},
    {"ribbon_fixed_angle_normal_z", kFloat, kRibbon, kWord, EMB_RP(ribbon_fixed_angle_normal_z), 0},

    // Emitter path.
    {"maximum_active_paths", kUint, kPath, kWord, EMB_PATH(maximum_active_paths), 0},
    {"maximum_path_cycles", kUint, kPath, kWord, EMB_PATH(maximum_path_cycles), 0},
    {"path_node_count", kUint, kPath, kWord, EMB_PATH(node_count), 0},
    {"path_rotation_divisions", kUint, kPath, kWord, EMB_PATH(rotation_divisions), 0},
    {"path_extrusion_type", kInt, kPath, kWord, EMB_PATH(extrusion_type), 0},
    {"path_rotation_distribution", kInt, kPath, kWord, EMB_PATH(rotation_distribution), 0},
    {"path_rotation_range", kFloat, kPath, kWord, EMB_PATH(rotation_range), 0},
    {"path_rotation_pitch", kFloat, kPath, kWord, EMB_PATH(rotation_pitch), 0},
    {"path_rotation_yaw", kFloat, kPath, kWord, EMB_PATH(rotation_yaw), 0},
    {"path_rotation_lifetime", kFloat, kPath, kWord, EMB_PATH(rotation_lifetime), 0},
    {"path_rotation_stagger", kFloat, kPath, kWord, EMB_PATH(rotation_stagger), 0},
    {"path_rotation_jitter", kFloat, kPath, kWord, EMB_PATH(rotation_jitter), 0},
    {"path_handle_x", kFloat, kPath, kWord, EMB_PATH(handle_x), 0},
    {"path_handle_y", kFloat, kPath, kWord, EMB_PATH(handle_y), 0},
    {"path_handle_z", kFloat, kPath, kWord, EMB_PATH(handle_z), 0},
    {"path_mode_origin", kBool, kPath, kBit, EMB_PATH(flags), 0x2},
    {"path_mode_node", kBool, kPath, kBit, EMB_PATH(flags), 0x4},
    {"path_rotation_range_yaw_only", kBool, kPath, kBit, EMB_PATH(flags), 0x20},
    {"path_rotation_steps_restart", kBool, kPath, kBit, EMB_PATH(rotation_flags), 0x1},
    {"path_reverse_direction", kBool, kPath, kBit, EMB_PATH(flags), 0x10},

    // Sprite-data settings of an effect.
    {"sprite_data_flags", kUint, kSpriteData, kMasked, EMB_SD(flags), 0x4},
    {"sprite_data_seed", kUint, kSpriteData, kWord, EMB_SD(seed), 0},
    {"sprite_data_frame_offset", kUint, kSpriteData, kWord, EMB_SD(frame_offset), 0},
    {"sprite_data_frames", kUint, kSpriteData, kWord, EMB_SD(frames), 0},
    {"sprite_data_extra_frames_count", kUint, kSpriteData, kWord, EMB_SD(extra_frames_count), 0},
    {"sprite_data_playback_speed", kFloat, kSpriteData, kWord, EMB_SD(playback_speed), 0},
    {"sprite_data_recording_frame_rate", kFloat, kSpriteData, kWord, EMB_SD(recording_frame_rate), 0},

    // Preview camera of an effect.
    {"preview_camera_position_x", kFloat, kCamera, kWord, EMB_CAM(position_x), 0},
    {"preview_camera_position_y", kFloat, kCamera, kWord, EMB_CAM(position_y), 0},
    {"preview_camera_position_z", kFloat, kCamera, kWord, EMB_CAM(position_z), 0},
    {"preview_camera_pitch", kFloat, kCamera, kWord, EMB_CAM(pitch), 0},
    {"preview_camera_yaw", kFloat, kCamera, kWord, EMB_CAM(yaw), 0},
    {"preview_camera_fov", kFloat, kCamera, kWord, EMB_CAM(fov), 0},
    {"preview_camera_floor_height", kFloat, kCamera, kWord, EMB_CAM(floor_height), 0},
    {"preview_camera_isometric_scale", kFloat, kCamera, kWord, EMB_CAM(isometric_scale), 0},
    {"preview_effect_z_offset", kFloat, kCamera, kWord, EMB_CAM(effect_z_offset), 0},
    {"preview_camera_speed", kFloat, kCamera, kWord, EMB_CAM(speed), 0},
    {"preview_camera_view_mode", kInt, kCamera, kWord, EMB_CAM(view_mode), 0},
    {"preview_attach_effect_to_camera", kBool, kCamera, kByte, EMB_CAM(attach_effect_to_camera), 0},
    {"preview_camera_hide_floor", kBool, kCamera, kByte, EMB_CAM(hide_floor), 0},
    {"preview_camera_isometric", kBool, kCamera, kByte, EMB_CAM(isometric), 0},
};

// emb__get_property_query_key checks its index against the public constant and not against the
// array, so a constant larger than the table would let it read past the end, and a smaller one
// would hide the last keys. Adding or removing a row therefore means changing the constant in the
// header as well.
static_assert(sizeof(k_query_keys) / sizeof(k_query_keys[0]) == emb_property_query_key_count,
              "one entry per answered key");

// Looks a key up by a linear scan, up to 159 string comparisons for an unknown key. The first
// match wins, so a second row with the same key would never be reached. The key must not be null,
// which emb__descriptor_property checks beforehand.
const emb_query_key *find_query_key(const char *key) {
  for (const emb_query_key &entry : k_query_keys)
    if (std::strcmp(entry.key, key) == 0) return &entry;
  return nullptr;
}

// The record a source reads from, or null when the descriptor does not
// answer keys of that source.
const void *source_record(const emb_effect_descriptor *d, emb_query_source source) {
  // Has to come before the folder test, otherwise a folder could not report its own name.
  if (source == kName) return d;
  // Refuses folders for every remaining source in one place. This matters for kDescriptor, kSpawn,
  // kPath and kColorMode, whose branches below do not look at the descriptor type themselves.
  if (d->type == embDescriptorType_folder) return nullptr;
  // Each branch must return the record type that the offsets of its table entries were taken from.
  // A null from an accessor passes straight through and makes the key unanswered, so a missing
  // record is reported as a refusal and never as a zero value.
  switch (source) {
    case kDescriptor: return d;
    case kColorMode: return emb__get_descriptor_graph_set(d);
    case kSpawn: return emb__get_spawn_controls(d);
    case kEmitter: return emb__get_emitter_properties(d);
    // The emitter properties are fetched just to see whether they exist; the descriptor is
    // returned because the angle offsets are stored in it.
    case kEmitterAngle: return emb__get_emitter_properties(d) ? d : nullptr;
    case kParticle: return emb__get_particle_properties(d);
    case kRibbon: return emb__get_ribbon_properties(d);
    case kPath: return emb__get_descriptor_path(d);
    case kSpriteData: return emb__get_descriptor_sprite_data_settings(d);
    case kCamera: return emb__get_descriptor_preview_camera(d);
    // Reached by a source without a branch of its own, so a newly added enumerator leaves its keys
    // unanswered until it gets one here.
    default: return nullptr;
  }
}

// Reads 32 bits at a byte offset. The copy avoids the alignment and aliasing rules that a cast to
// a uint32_t pointer would have to meet, since the member may really be a float or an int. The
// offset is not checked against the record's size.
uint32_t word_at(const void *record, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const char *>(record) + offset, sizeof word);
  return word;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record accessors

emb_spawn_controls *emb__get_spawn_controls(const emb_effect_descriptor *descriptor) {
  // Uses the library the descriptor points at. A null library needs no test here because
  // emb__spawn_controls_in answers it with null.
  return descriptor ? emb__spawn_controls_in(descriptor->library, descriptor) : nullptr;
}

// The type is tested before properties_index is used, because the index is meaningful as a
// position among the ribbon records for a ribbon emitter alone; another descriptor's index could
// name a record that is not its own.
emb_ribbon_properties *emb__get_ribbon_properties(const emb_effect_descriptor *descriptor) {
  if (!descriptor || !descriptor->library || descriptor->type != embDescriptorType_ribbon_emitter) return nullptr;
  return descriptor->library->ribbon_properties.at(descriptor->core.properties_index);
}

// Does not test the descriptor type: having a path index is what makes a descriptor answer.
// EMB_NO_INDEX marks one without a path and is turned away before the lookup.
emb_emitter_path *emb__get_descriptor_path(const emb_effect_descriptor *descriptor) {
  if (!descriptor || !descriptor->library || descriptor->core.path_index == EMB_NO_INDEX) return nullptr;
  return descriptor->library->emitter_paths.at(descriptor->core.path_index);
}

// The type test keeps the index of an emitter or folder from being looked up among the settings,
// whatever value it holds.
emb_sprite_data_settings *emb__get_descriptor_sprite_data_settings(const emb_effect_descriptor *descriptor) {
  if (!descriptor || !descriptor->library || descriptor->type != embDescriptorType_effect) return nullptr;
  return descriptor->library->sprite_data_settings.at(descriptor->sprite_data_settings);
}

// Follows the same pattern as the sprite-data accessor, with the descriptor's preview camera
// index.
emb_preview_camera_settings *emb__get_descriptor_preview_camera(const emb_effect_descriptor *descriptor) {
  if (!descriptor || !descriptor->library || descriptor->type != embDescriptorType_effect) return nullptr;
  return descriptor->library->preview_cameras.at(descriptor->preview_camera);
}

// Works for any descriptor type; the folder refusal for "color_interpolation_mode" is made in
// source_record, so direct callers do not get it.
emb_graph_set *emb__get_descriptor_graph_set(const emb_effect_descriptor *descriptor) {
  if (!descriptor || !descriptor->library) return nullptr;
  return descriptor->library->graph_sets.at(descriptor->core.graph_set_index);
}

// Climbs the parent chain and stops below the first folder. For an emitter in effect B, where B
// sits in effect A and A in a folder, the walk goes from the emitter to B to A and returns A. A
// folder is returned only when it was itself the starting descriptor.
emb_effect_descriptor *emb__get_root_effect(emb_effect_descriptor *descriptor) {
  if (!descriptor) return nullptr;
  emb_effect_descriptor *root = descriptor;
  // A descriptor tree is shallow; the bound only guards against a damaged
  // parent chain that loops.
  for (uint32_t depth = 0; depth < 4096; ++depth) {
    emb_effect_descriptor *parent = root->parent;
    // Tested before root moves up, so root is never null and never steps onto a folder.
    if (!parent || parent->type == embDescriptorType_folder) break;
    root = parent;
  }
  // If the bound runs out, this is simply the descriptor reached after 4096 steps; the caller gets
  // no sign of it.
  return root;
}

// Hash 0 stands for no spawn map and is refused before the lookup, so an entry stored under 0
// would not be found this way.
emb_spawn_map *emb__get_spawn_map(emb_effect_library *library, uint64_t hash) {
  if (!library || hash == 0) return nullptr;
  return library->spawn_maps.Find(hash);
}

// Finds the least clip size first and then doubles the multiplier until their product reaches 1.
// With a least value of 0.3 the products are 0.3, 0.6 and 1.2, giving 4; with 0.5 they are 0.5 and
// 1.0, giving 2; with 0.1 even 8 gives just 0.8, and the limit of 8 is returned.
uint32_t emb__get_ribbon_segment_multiplier(const emb_graph_set *set) {
  constexpr uint32_t kClipSizePosition = 27;  // "overtime_clip_size" of a ribbon emitter's set
  // Starts at 0 so that a null set, a set too small to hold the graph and a graph without nodes
  // all end in the largest multiplier further down.
  float v = 0.0f;
  // The size test must precede the indexing, because the sets of other descriptor kinds may hold
  // fewer graphs.
  if (set && kClipSizePosition < set->graphs.size) {
    const emb_graph *graph = &set->graphs.data[kClipSizePosition];
    const uint32_t count = emb__get_graph_node_count(graph);
    if (count > 0) {
      // A constant graph takes its first node even if a later one is smaller. Nodes 0.5 and 0.1
      // give 0.5 and a multiplier of 2 here, while the minimum search would give 0.1 and a
      // multiplier of 8.
      if (graph->easing_type == embEasingType_constant && emb__is_easing_graph_type(graph->type)) {
        v = emb__get_graph_value_of_node(graph, 0);
      } else {
        // The search starts at 2^31, above any sensible clip size, so the first ordinary node
        // value replaces it. If no node compares below it, v stays there and the result is 1.
        v = 2147483648.0f;
        for (uint32_t n = 0; n < count; ++n) {
          const float value = emb__get_graph_value_of_node(graph, n);
          // A NaN value fails this comparison and is skipped, so one such node does not spoil the
          // minimum.
          if (value < v) v = value;
        }
      }
    }
  }
  if (v >= 1.0f) return 1;
  // Written as a negated comparison so that NaN, which a constant graph's first node could bring
  // in, is caught together with zero and negatives. With v <= 0 instead, NaN would fall through to
  // the loop, whose condition is false for NaN, and give 1.
  if (!(v > 0.0f)) return emb_max_ribbon_segment_multiplier;
  // Doubling from 1 keeps the result a power of two, and the limit in the loop condition ends it
  // for values below 1/8.
  uint32_t r = 1;
  while (float(r) * v < 1.0f && r < emb_max_ribbon_segment_multiplier) r *= 2;
  return r;
}

// ---------------------------------------------------------------------------
// The query

const char *emb__get_property_query_key(uint32_t n) {
  // An index at or past the count gives null, so a caller can list the keys by counting up from 0
  // until null. The returned strings are literals and stay valid for the whole run.
  return n < emb_property_query_key_count ? k_query_keys[n].key : nullptr;
}

// Resolves a key in three steps: the table row for the key, the record for the row's source, then
// the read itself. Every refusal happens in the first two steps; once a record is found the call
// succeeds.
bool emb__descriptor_property(const emb_effect_descriptor *descriptor, const char *key, emb_property_value *out) {
  if (!descriptor || !key || !out) return false;
  const emb_query_key *entry = find_query_key(key);
  if (!entry) return false;
  const void *record = source_record(descriptor, entry->source);
  // Covers a key of the wrong descriptor kind and a record the descriptor lacks alike; the caller
  // cannot tell these from an unknown key.
  if (!record) return false;

  // The answer is built in a local and copied out at the end, which keeps the caller's value
  // untouched on the refusals above.
  emb_property_value value;
  // Most reads fill just part of the value, so clearing it first gives the remaining bytes a
  // defined content.
  std::memset(&value, 0, sizeof value);
  value.type = entry->type;
  // There is no default branch: a read kind added to the enum without a case would report success
  // with a zero value.
  switch (entry->read) {
    // No characters are copied. The pointer is good as long as the descriptor stays in place, and
    // a later rename shows through it, so a caller that keeps the text must copy it.
    case kText: value.string_value = descriptor->name.data; break;
    case kWord: {
      const uint32_t word = word_at(record, entry->offset);
      // Copying bits matters for floats: 1.0 is stored as 0x3F800000, and assigning that word to a
      // float would convert it to 1065353216.0.
      std::memcpy(&value.uint_value, &word, sizeof word);  // int, uint and float share the first word
      break;
    }
    case kWide:
      // Copies all eight bytes straight from the record, without requiring the offset to be
      // aligned for a 64-bit read.
      std::memcpy(&value.uint64_value, static_cast<const char *>(record) + entry->offset, sizeof(uint64_t));
      break;
    // Reduced to 0 or 1 so that the position of the flag does not show: mask 0x20 gives 1 when
    // set, not 32.
    case kBit: value.bool_value = (word_at(record, entry->offset) & entry->mask) != 0 ? 1 : 0; break;
    case kMasked: value.uint_value = word_at(record, entry->offset) & entry->mask; break;
    case kByte: value.bool_value = static_cast<const uint8_t *>(record)[entry->offset] != 0 ? 1 : 0; break;
    case kLayout:
      // The cast relies on the table: the one kLayout entry has source kEmitter, so the record is
      // the emitter properties.
      value.int_value = int32_t(emb__get_emission_layout(static_cast<const emb_emitter_properties *>(record)));
      break;
    // Likewise the one kMode entry has source kColorMode, so the record is a graph set.
    case kMode: value.int_value = int32_t(static_cast<const emb_graph_set *>(record)->color_interpolation_mode); break;
  }
  *out = value;
  return true;
}

// Wraps the typed query for callers that want text. A null descriptor or key takes the same path
// as an unknown key: empty text and the message.
emb_str256 *emb__get_property_text(emb_str256 *out, const emb_effect_descriptor *descriptor, const char *key) {
  // With nowhere to write, the query is not run and no message is sent.
  if (!out) return out;
  // Cleared before the query so that a reused string cannot keep the text of an earlier key when
  // this one is refused.
  out->Clear();
  // Left uninitialised on purpose of the contract below: it is filled whenever the query returns
  // true and is not read otherwise.
  emb_property_value value;
  if (emb__descriptor_property(descriptor, key, &value)) {
    emb__format_property_value(&value, out);
  } else {
    // A null key is replaced by an empty string because passing null for %s is undefined.
    emb_PrintMessage("Emberloom error: property \"%s\" not found, or it doesn't apply to this descriptor type.",
                     key ? key : "");
  }
  return out;
}
