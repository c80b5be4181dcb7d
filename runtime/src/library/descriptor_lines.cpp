// Descriptor line operations: one line of library text (or of the editor's
// edit history), split into fields, applied to one descriptor. Property lines
// go through the typed setters; graph node and settings lines, force lines,
// force graph lines and bookmark lines have their own forms.
//
// Every value read from a line is checked before it is used: numbers are
// parsed strictly (base 10, the whole text, in the "C" locale), indexes are
// checked against what the descriptor holds, and records the descriptor does
// not have are never reached.
#include "library/properties_internal.h"
#include "library/record_offsets.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/invariant.h"
#include "emberloom/records.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "memory/memory_internal.h"
#include "text/text_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Numbers

// Blanks, an optional sign and at least one decimal digit making up the whole
// text; the magnitude must not pass `limit`.
bool parse_integer(const char *text, uint64_t limit, bool *negative, uint64_t *magnitude) {
  // Output parameters are written only after every check has passed, so a caller's default
  // survives a refused text. Null is refused here, which lets callers pass a missing field
  // straight in.
  if (!text) return false;
  while (emb__is_blank(*text)) ++text;
  // At most one sign is consumed; with "+-5" the '-' is left in place and the digit test below
  // refuses it.
  bool minus = false;
  if (*text == '+' || *text == '-') minus = *text++ == '-';
  // Demands a digit before the loop runs; otherwise "", "-" or a text of blanks would come out as
  // 0.
  if (!emb__is_digit(*text)) return false;
  uint64_t value = 0;
  for (; emb__is_digit(*text); ++text) {
    // Expects `limit` to be at least 9, so that `limit - digit` cannot wrap. The three callers
    // pass limits far above that.
    const uint64_t digit = uint64_t(*text - '0');
    // Tests before multiplying, so `value` never wraps even when `limit` is UINT64_MAX. With the
    // limit 4294967295 and value 429496729, digit 5 passes because (limit - 5) / 10 is 429496729,
    // while digit 6 gives 429496728 and is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Anything left over refuses the whole text, trailing blanks included: " 5" is 5, but "5 " and
  // "5.0" fail.
  if (*text != '\0') return false;
  *negative = minus;
  *magnitude = value;
  return true;
}

// ---------------------------------------------------------------------------
// Fields

const char *field_text(const emb_vector<emb_str256> *fields, uint32_t i) {
  // A field past the end reads as null, not as an empty string. The readers below use that to tell
  // a missing field and leave their target alone.
  return i < fields->size ? fields->data[i].c_str() : nullptr;
}

// A float field: the parsed value, or `fallback` when the field is missing or
// refused.
float float_field(const emb_vector<emb_str256> *fields, uint32_t i, float fallback) {
  // The parser writes `value` only on success, so the fallback needs no separate branch for a
  // refused text.
  float value = fallback;
  if (const char *text = field_text(fields, i)) emb__parse_strict_float(text, &value);
  return value;
}

// Strict parse of field i into *target; the target is left alone when the
// field is missing or refused.
void read_float(const emb_vector<emb_str256> *fields, uint32_t i, float *target) {
  if (const char *text = field_text(fields, i)) emb__parse_strict_float(text, target);
}
// As read_float, for unsigned words. A signed text is accepted and wraps, so "-1" stores
// 4294967295.
void read_uint(const emb_vector<emb_str256> *fields, uint32_t i, uint32_t *target) {
  if (const char *text = field_text(fields, i)) emb__parse_strict_uint(text, target);
}
// For unsigned words whose field is written as a signed int: the text has to fit int32_t, and a
// negative number keeps its bit pattern. "4294967295" is refused here although read_uint would
// take it.
void read_int_as_uint(const emb_vector<emb_str256> *fields, uint32_t i, uint32_t *target) {
  int32_t value = 0;
  if (const char *text = field_text(fields, i))
    if (emb__parse_strict_int(text, &value)) *target = uint32_t(value);
}
// Reads three consecutive fields starting at `first`. Each component stands alone: if the second
// is refused, the first and third are still stored and the second keeps its old value.
void read_vec3(const emb_vector<emb_str256> *fields, uint32_t first, float *target) {
  for (uint32_t k = 0; k < 3; ++k) read_float(fields, first + k, &target[k]);
}

// Exact, case-sensitive comparison; a missing field equals no text.
bool field_is(const emb_vector<emb_str256> *fields, uint32_t i, const char *text) {
  const char *field = field_text(fields, i);
  return field && std::strcmp(field, text) == 0;
}

// ---------------------------------------------------------------------------
// Records a key can reach

enum emb_line_record : uint8_t {
  kDescriptor,  // the descriptor itself
  kDescriptorSpawn,  // a descriptor field kept only by descriptors with spawn controls
  kDescriptorEmitter,  // a descriptor field of particle emitters
  kSpawn,  // spawn controls
  kEmitterProperties,  // a particle emitter's emitter properties
  kParticle,  // a particle emitter's particle properties
  kRibbon,  // a ribbon emitter's ribbon properties
  kPath,  // the emitter path, made on first use
  kSpriteData,  // an effect's sprite-data settings
  kCamera,  // an effect's preview camera
  kGraphSet,  // the main graph set
};

// Turns a table entry's record kind into the address its offset is counted from. Null means that
// this descriptor has no such record, and the typed setters then drop the value without a message.
// The result is used at once and not kept.
void *line_record(emb_effect_descriptor *d, emb_line_record record) {
  switch (record) {
    case kDescriptor: return d;
    // The word lives in the descriptor, so `d` is returned; the spawn controls are looked up only
    // to decide whether this descriptor may hold the value.
    case kDescriptorSpawn: return emb__get_spawn_controls(d) ? d : nullptr;
    case kDescriptorEmitter: return d->type == embDescriptorType_emitter ? d : nullptr;
    case kSpawn: return emb__get_spawn_controls(d);
    case kEmitterProperties: return emb__get_emitter_properties(d);
    case kParticle: return emb__get_particle_properties(d);
    case kRibbon: return emb__get_ribbon_properties(d);
    case kPath: {
      // Folders own no records.
      if (d->type == embDescriptorType_folder || !d->library) return nullptr;
      // This has a side effect: merely assigning a path key asks for the path to exist, even if
      // the value assigned is zero. The index is resolved to an address only afterwards, so the
      // address belongs to the pool as it stands once the path has been made.
      const uint32_t index = emb__ensure_emitter_path(d);
      return index == EMB_NO_INDEX ? nullptr : d->library->emitter_paths.at(index);
    }
    case kSpriteData: return emb__get_descriptor_sprite_data_settings(d);
    case kCamera: return emb__get_descriptor_preview_camera(d);
    case kGraphSet: return emb__get_descriptor_graph_set(d);
  }
  // Reached only for a value outside the enumeration, as each listed case returns.
  return nullptr;
}

// Nothing here checks the type or the offset. It is right only if the table entry pairs the record
// kind with an offset macro of the same structure, and if the word there has type T. A wrong
// pairing would overwrite some unrelated field.
template <typename T>
T *word_in(void *record, uint32_t offset) {
  return reinterpret_cast<T *>(static_cast<char *>(record) + offset);
}

// ---------------------------------------------------------------------------
// Float keys

enum emb_float_clamp : uint8_t {
  kAsIs,
  kZeroIsFive,  // 0 becomes 5
  kNonNegative,  // max(0, x)
  kUnit,  // 0..1
  kSignedUnit,  // -1..1
  kRateOverDistance,  // the retired spawn rate over distance
};

// One row says where a float goes and how it is limited first. The setter works entirely from the
// row, so adding a plain float key means adding a row here, as long as the library's key types
// also list the key as a float.
struct emb_float_key {
  const char *key;
  emb_line_record record;
  // Byte offset within the record named by `record`. It is 0 as a placeholder where the clamp
  // stores the value by its own code, as for "spawn_rate_over_distance".
  uint32_t offset;
  emb_float_clamp clamp;
};

// Related keys do not always share a record: "image_start_frame" goes to the spawn controls and
// "image_end_frame" to the descriptor, though both need spawn controls to exist. Check the record
// column before moving or copying a row.
const emb_float_key k_float_keys[] = {
    {"ribbon_noise_frequency", kRibbon, EMB_RP(ribbon_noise_frequency), kAsIs},
    {"ribbon_noise_speed", kRibbon, EMB_RP(ribbon_noise_speed), kAsIs},
    {"ribbon_noise_phase_range", kRibbon, EMB_RP(ribbon_noise_phase_range), kAsIs},
    {"ribbon_noise_lock_rate", kRibbon, EMB_RP(ribbon_noise_lock_rate), kAsIs},
    {"ribbon_lag_time", kRibbon, EMB_RP(ribbon_lag_time), kAsIs},
    {"preview_camera_position_x", kCamera, EMB_CAM(position_x), kAsIs},
    {"preview_camera_position_y", kCamera, EMB_CAM(position_y), kAsIs},
    {"preview_camera_position_z", kCamera, EMB_CAM(position_z), kAsIs},
    {"preview_camera_pitch", kCamera, EMB_CAM(pitch), kAsIs},
    {"preview_camera_yaw", kCamera, EMB_CAM(yaw), kAsIs},
    {"preview_camera_fov", kCamera, EMB_CAM(fov), kAsIs},
    {"preview_camera_floor_height", kCamera, EMB_CAM(floor_height), kAsIs},
    {"preview_camera_isometric_scale", kCamera, EMB_CAM(isometric_scale), kZeroIsFive},
    {"preview_effect_z_offset", kCamera, EMB_CAM(effect_z_offset), kAsIs},
    {"preview_camera_speed", kCamera, EMB_CAM(speed), kAsIs},
    {"loop_length", kDescriptor, EMB_CORE(loop_length), kNonNegative},
    {"emitter_handle_x", kDescriptor, EMB_D(emitter_handle_x), kAsIs},
    {"emitter_handle_y", kDescriptor, EMB_D(emitter_handle_y), kAsIs},
    {"emitter_handle_z", kDescriptor, EMB_D(emitter_handle_z), kAsIs},
    {"delay_spawning", kDescriptorSpawn, EMB_CORE(delay_spawning), kAsIs},
    {"image_end_frame", kDescriptorSpawn, EMB_CORE(image_end_frame), kAsIs},
    {"warmup_time", kDescriptor, EMB_D(warmup_time), kAsIs},
    {"noise_base_offset_range", kDescriptor, EMB_D(noise_base_offset_range), kNonNegative},
    {"grid_rows", kSpawn, EMB_SC(grid_rows), kAsIs},
    {"grid_columns", kSpawn, EMB_SC(grid_columns), kAsIs},
    {"grid_depth", kSpawn, EMB_SC(grid_depth), kAsIs},
    {"base_noise_step_x", kSpawn, EMB_SC(base_noise_step_x), kAsIs},
    {"base_noise_step_y", kSpawn, EMB_SC(base_noise_step_y), kAsIs},
    {"base_noise_step_z", kSpawn, EMB_SC(base_noise_step_z), kAsIs},
    {"noise_offset_variation", kSpawn, EMB_SC(noise_offset_variation), kNonNegative},
    {"single_decay_time", kSpawn, EMB_SC(single_decay_time), kNonNegative},
    {"single_decay_shape", kSpawn, EMB_SC(single_decay_shape), kNonNegative},
    {"image_start_frame", kSpawn, EMB_SC(image_start_frame), kAsIs},
    {"image_frame_rate", kSpawn, EMB_SC(image_frame_rate), kAsIs},
    {"sprite_data_playback_speed", kSpriteData, EMB_SD(playback_speed), kAsIs},
    {"sprite_data_recording_frame_rate", kSpriteData, EMB_SD(recording_frame_rate), kAsIs},
    {"path_rotation_range", kPath, EMB_PATH(rotation_range), kAsIs},
    {"path_rotation_pitch", kPath, EMB_PATH(rotation_pitch), kAsIs},
    {"path_rotation_yaw", kPath, EMB_PATH(rotation_yaw), kAsIs},
    {"path_rotation_stagger", kPath, EMB_PATH(rotation_stagger), kAsIs},
    {"path_rotation_jitter", kPath, EMB_PATH(rotation_jitter), kUnit},
    {"path_rotation_lifetime", kPath, EMB_PATH(rotation_lifetime), kAsIs},
    {"path_handle_x", kPath, EMB_PATH(handle_x), kAsIs},
    {"path_handle_y", kPath, EMB_PATH(handle_y), kAsIs},
    {"path_handle_z", kPath, EMB_PATH(handle_z), kAsIs},
    {"image_handle_x", kParticle, EMB_PP(image_handle_x), kAsIs},
    {"image_handle_y", kParticle, EMB_PP(image_handle_y), kAsIs},
    {"angle_offset", kDescriptorEmitter, EMB_D(angle_offset), kAsIs},
    {"angle_offset_pitch", kDescriptorEmitter, EMB_D(angle_offset_pitch), kAsIs},
    {"angle_offset_yaw", kDescriptorEmitter, EMB_D(angle_offset_yaw), kAsIs},
    {"drag_half_life", kEmitterProperties, EMB_EP(drag_half_life), kAsIs},
    {"noise_speed_bias", kEmitterProperties, EMB_EP(noise_speed_bias), kSignedUnit},
    {"spawn_impulse", kEmitterProperties, EMB_EP(spawn_impulse), kAsIs},
    {"spawn_impulse_variation", kEmitterProperties, EMB_EP(spawn_impulse_variation), kAsIs},
    {"spawn_rate_over_distance", kEmitterProperties, 0, kRateOverDistance},
    {"spawn_distance_spacing", kEmitterProperties, EMB_EP(spawn_distance_spacing), kNonNegative},
    {"spawn_distance_max_rate", kEmitterProperties, EMB_EP(spawn_distance_max_rate), kNonNegative},
    {"drag_variation", kEmitterProperties, EMB_EP(drag_variation), kAsIs},
    {"emission_jitter", kEmitterProperties, EMB_EP(emission_jitter), kUnit},
    {"roll_jitter", kEmitterProperties, EMB_EP(roll_jitter), kUnit},
    {"ribbon_fixed_angle_normal_x", kRibbon, EMB_RP(ribbon_fixed_angle_normal_x), kAsIs},
    {"ribbon_fixed_angle_normal_y", kRibbon, EMB_RP(ribbon_fixed_angle_normal_y), kAsIs},
    {"ribbon_fixed_angle_normal_z", kRibbon, EMB_RP(ribbon_fixed_angle_normal_z), kAsIs},
};

// ---------------------------------------------------------------------------
// Int keys

enum emb_int_clamp : uint8_t {
  kIntAsIs,
  kDirection,  // outside 0..5 becomes 1
  // Covers the three distribution keys. The replacement is 0, not the nearest bound, so 4 becomes
  // 0 rather than 3.
  kBelowFour,  // outside 0..3 becomes 0
  kLayout,  // the emission layout bits
};

// Has the same shape as the float row, but the word is written as int32_t. Values whose clamp is
// kIntAsIs are stored unchecked, so their readers have to cope with numbers outside the known
// choices.
struct emb_int_key {
  const char *key;
  emb_line_record record;
  uint32_t offset;
  emb_int_clamp clamp;
};

// "emission_layout" has no word of its own to store into, hence its offset of 0; the setter hands
// the value to emb__set_emission_layout instead.
const emb_int_key k_int_keys[] = {
    {"emission_direction", kEmitterProperties, EMB_EP(emission_direction), kDirection},
    {"noise_algorithm", kEmitterProperties, EMB_EP(noise_algorithm), kIntAsIs},
    {"end_behaviour", kEmitterProperties, EMB_EP(end_behaviour), kIntAsIs},
    {"emission_distribution", kEmitterProperties, EMB_EP(emission_distribution), kBelowFour},
    {"emission_layout", kEmitterProperties, 0, kLayout},
    {"roll_distribution", kEmitterProperties, EMB_EP(roll_distribution), kBelowFour},
    {"emission_type", kSpawn, EMB_SC(emission_type), kIntAsIs},
    {"preview_camera_view_mode", kCamera, EMB_CAM(view_mode), kIntAsIs},
    {"path_extrusion_type", kPath, EMB_PATH(extrusion_type), kIntAsIs},
    {"path_rotation_distribution", kPath, EMB_PATH(rotation_distribution), kBelowFour},
    {"color_interpolation_mode", kGraphSet, EMB_GS(color_interpolation_mode), kIntAsIs},
};

// ---------------------------------------------------------------------------
// Uint keys

enum emb_uint_clamp : uint8_t {
  kUintAsIs,
  // Out of range goes to the last layer: 4 and 4294967295 both become 3. Compare kAlignType, where
  // the same test falls back to 0.
  kLayer,  // 4 or more becomes 3
  kResolution,  // 16..4096
  kThreshold,  // 1..255
  kNonZero,  // 0 becomes 1
  kAlignType,  // 4 or more becomes 0
  kSortPasses,  // at most 5
  // The one clamp that depends on the word's present content, because the other flag bits in that
  // word belong to other settings.
  kBillboard,  // low two bits into flag bits 0-1
  kSpriteFlags,  // bit 2 always set
};

// The same row shape for words written as uint32_t. A negative text has already wrapped to a large
// number by the time the clamp sees it, so "-1" for "layer" ends up as 3.
struct emb_uint_key {
  const char *key;
  emb_line_record record;
  uint32_t offset;
  emb_uint_clamp clamp;
};

// "version" is a uint key of the vocabulary with no descriptor word to hold
// it; it is read and dropped.
const emb_uint_key k_uint_keys[] = {
    {"spawn_amount", kSpawn, EMB_SC(spawn_amount), kUintAsIs},
    {"spawn_amount_variation", kSpawn, EMB_SC(spawn_amount_variation), kUintAsIs},
    {"layer", kSpawn, EMB_SC(layer), kLayer},
    {"single_shot_limit", kSpawn, EMB_SC(single_shot_limit), kUintAsIs},
    {"single_decay_amount", kSpawn, EMB_SC(single_decay_amount), kUintAsIs},
    {"spawn_map_source_frame", kSpawn, EMB_SC(spawn_map_source_frame), kUintAsIs},
    {"spawn_map_resolution", kSpawn, EMB_SC(spawn_map_resolution), kResolution},
    {"spawn_map_threshold", kSpawn, EMB_SC(spawn_map_threshold), kThreshold},
    {"spawn_map_channel", kSpawn, EMB_SC(spawn_map_channel), kUintAsIs},
    {"emission_divisions", kEmitterProperties, EMB_EP(emission_divisions), kNonZero},
    {"roll_divisions", kEmitterProperties, EMB_EP(roll_divisions), kNonZero},
    {"vector_align_type", kEmitterProperties, EMB_EP(vector_align_type), kAlignType},
    {"angle_setting", kEmitterProperties, EMB_EP(angle_setting), kUintAsIs},
    {"ribbon_segment_count", kRibbon, EMB_RP(ribbon_segment_count), kUintAsIs},
    {"ribbon_noise_algorithm", kRibbon, EMB_RP(ribbon_noise_algorithm), kUintAsIs},
    {"ribbon_noise_octaves", kRibbon, EMB_RP(ribbon_noise_octaves), kUintAsIs},
    {"ribbon_shader_type", kRibbon, EMB_RP(ribbon_shader_type), kUintAsIs},
    {"billboard_option", kParticle, EMB_PP(flags), kBillboard},
    {"sort_passes", kDescriptor, EMB_D(sort_passes), kSortPasses},
    {"sprite_data_flags", kSpriteData, EMB_SD(flags), kSpriteFlags},
    {"sprite_data_seed", kSpriteData, EMB_SD(seed), kUintAsIs},
    {"sprite_data_frame_offset", kSpriteData, EMB_SD(frame_offset), kUintAsIs},
    {"sprite_data_frames", kSpriteData, EMB_SD(frames), kUintAsIs},
    {"sprite_data_extra_frames_count", kSpriteData, EMB_SD(extra_frames_count), kUintAsIs},
    {"maximum_active_paths", kPath, EMB_PATH(maximum_active_paths), kUintAsIs},
    {"maximum_path_cycles", kPath, EMB_PATH(maximum_path_cycles), kUintAsIs},
    {"path_node_count", kPath, EMB_PATH(node_count), kUintAsIs},
    {"path_rotation_divisions", kPath, EMB_PATH(rotation_divisions), kNonZero},
};

// ---------------------------------------------------------------------------
// Bool keys

enum emb_switch_kind : uint8_t {
  kFlag,  // set or clear the bit of the word
  kExclusive,  // as kFlag; setting also clears `other`
  kByte,  // a byte stored as 0 or 1
};

// A row for a value that is on or off. Many rows share one flag word, so the setter changes bits
// in place and never stores the whole word, except for bytes.
struct emb_switch_key {
  const char *key;
  emb_line_record record;
  uint32_t offset;
  // A mask, not a bit number. It is 0 in the kByte rows, where the setter returns before looking
  // at it.
  uint32_t bit;
  emb_switch_kind kind;
  // The mask of the rival choice. It is read only for kExclusive rows and is 0 in the others.
  uint32_t other;
};

// Exclusive choices come in pairs whose rows name each other's bit: draw order by depth and by
// age, and path mode origin and node. Both rows of a pair must agree, or setting one would leave
// both bits on. The descriptor flag rows use kDescriptor, so they are stored for any descriptor
// type, while path, emitter and camera rows need their record.
const emb_switch_key k_switch_keys[] = {
    // Property flags.
    {"random_color", kDescriptor, EMB_D(property_flags), embPropertyFlag_random_color, kFlag, 0},
    {"relative_position", kDescriptor, EMB_D(property_flags), embPropertyFlag_relative_position, kFlag, 0},
    {"single", kDescriptor, EMB_D(property_flags), embPropertyFlag_single, kFlag, 0},
    {"spawn_on_grid", kDescriptor, EMB_D(property_flags), embPropertyFlag_spawn_on_grid, kFlag, 0},
    {"grid_spawn_clockwise", kDescriptor, EMB_D(property_flags), embPropertyFlag_grid_spawn_clockwise, kFlag, 0},
    {"fill_area", kDescriptor, EMB_D(property_flags), embPropertyFlag_fill_area, kFlag, 0},
    {"emitter_handle_auto_center", kDescriptor, EMB_D(property_flags), embPropertyFlag_emitter_handle_auto_center,
     kFlag, 0},
    {"image_animate", kDescriptor, EMB_D(property_flags), embPropertyFlag_image_animate, kFlag, 0},
    {"image_reverse_animation", kDescriptor, EMB_D(property_flags), embPropertyFlag_image_reverse_animation, kFlag, 0},
    {"image_play_once", kDescriptor, EMB_D(property_flags), embPropertyFlag_image_play_once, kFlag, 0},
    {"image_random_start_frame", kDescriptor, EMB_D(property_flags), embPropertyFlag_image_random_start_frame, kFlag,
     0},
    {"grid_spawn_random", kDescriptor, EMB_D(property_flags), embPropertyFlag_grid_spawn_random, kFlag, 0},
    {"spawn_location_source", kDescriptor, EMB_D(property_flags), embPropertyFlag_spawn_location_source, kFlag, 0},
    {"use_color_hint", kDescriptor, EMB_D(property_flags), embPropertyFlag_use_color_hint, kFlag, 0},
    {"exclude_from_global_hue", kDescriptor, EMB_D(property_flags), embPropertyFlag_exclude_from_global_hue, kFlag, 0},
    {"hidden", kDescriptor, EMB_D(property_flags), embPropertyFlag_hidden, kFlag, 0},
    {"uniform_distribution", kDescriptor, EMB_D(property_flags), embPropertyFlag_uniform_distribution, kFlag, 0},
    // Emitter flags.
    {"edge_traversal", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_edge_traversal, kFlag, 0},
    {"base_uniform_size", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_base_uniform_size, kFlag, 0},
    {"lifetime_uniform_size", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_lifetime_uniform_size, kFlag, 0},
    {"wrap_single_sprite", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_wrap_single_sprite, kFlag, 0},
    {"use_spawn_ratio", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_use_spawn_ratio, kFlag, 0},
    {"area_open_ends", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_area_open_ends, kFlag, 0},
    {"match_amount_to_grid_points", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_match_amount_to_grid_points,
     kFlag, 0},
    {"run_on_gpu", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_run_on_gpu, kFlag, 0},
    {"alt_velocity_lifetime_sampling", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_alt_velocity_lifetime_sampling,
     kFlag, 0},
    {"alt_color_lifetime_sampling", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_alt_color_lifetime_sampling,
     kFlag, 0},
    {"alt_size_lifetime_sampling", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_alt_size_lifetime_sampling, kFlag,
     0},
    {"relative_angle", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_relative_angle, kFlag, 0},
    {"use_path_as_trajectory", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_use_path_as_trajectory, kFlag, 0},
    {"orient_to_camera", kDescriptor, EMB_D(emitter_flags), embEmitterFlag_orient_to_camera, kFlag, 0},
    // Effect flags.
    {"guaranteed_draw_order", kDescriptor, EMB_D(effect_flags), embEffectFlag_guaranteed_draw_order, kFlag, 0},
    {"include_in_sprite_data_export", kDescriptor, EMB_D(effect_flags), embEffectFlag_include_in_sprite_data_export,
     kFlag, 0},
    {"global_uniform_size", kDescriptor, EMB_D(effect_flags), embEffectFlag_global_uniform_size, kFlag, 0},
    {"user_spawn_locations", kDescriptor, EMB_D(effect_flags), embEffectFlag_user_spawn_locations, kFlag, 0},
    {"draw_order_by_depth", kDescriptor, EMB_D(effect_flags), embEffectFlag_draw_order_by_depth, kExclusive,
     embEffectFlag_draw_order_by_age},
    {"draw_order_by_age", kDescriptor, EMB_D(effect_flags), embEffectFlag_draw_order_by_age, kExclusive,
     embEffectFlag_draw_order_by_depth},
    // Ribbon flags.
    {"static_ribbon", kDescriptor, EMB_D(ribbon_flags), embRibbonFlag_static_ribbon, kFlag, 0},
    {"ribbon_path_morph", kDescriptor, EMB_D(ribbon_flags), embRibbonFlag_ribbon_path_morph, kFlag, 0},
    {"ribbon_noise", kDescriptor, EMB_D(ribbon_flags), embRibbonFlag_ribbon_noise, kFlag, 0},
    {"ribbon_lag", kDescriptor, EMB_D(ribbon_flags), embRibbonFlag_ribbon_lag, kFlag, 0},
    {"ribbon_orient_to_surface_normal", kDescriptor, EMB_D(ribbon_flags), embRibbonFlag_ribbon_orient_to_surface_normal,
     kFlag, 0},
    // Path flags.
    {"path_mode_origin", kPath, EMB_PATH(flags), 0x2, kExclusive, 0x4},
    {"path_mode_node", kPath, EMB_PATH(flags), 0x4, kExclusive, 0x2},
    {"path_reverse_direction", kPath, EMB_PATH(flags), 0x10, kFlag, 0},
    {"path_rotation_range_yaw_only", kPath, EMB_PATH(flags), 0x20, kFlag, 0},
    {"path_rotation_steps_restart", kPath, EMB_PATH(rotation_flags), 0x1, kFlag, 0},
    // Emitter properties.
    {"emission_steps_restart", kEmitterProperties, EMB_EP(emission_bits), embEmissionBit_steps_restart, kFlag, 0},
    {"emission_ring", kEmitterProperties, EMB_EP(emission_bits), embEmissionBit_ring, kFlag, 0},
    {"roll_steps_restart", kEmitterProperties, EMB_EP(roll_bits), embRollBit_steps_restart, kFlag, 0},
    // Preview camera bytes.
    {"preview_attach_effect_to_camera", kCamera, EMB_CAM(attach_effect_to_camera), 0, kByte, 0},
    {"preview_camera_hide_floor", kCamera, EMB_CAM(hide_floor), 0, kByte, 0},
    {"preview_camera_isometric", kCamera, EMB_CAM(isometric), 0, kByte, 0},
};

// ---------------------------------------------------------------------------
// Uint64 keys

struct emb_wide_key {
  const char *key;
  uint32_t offset;  // in the spawn controls
};

// These rows carry no record kind because the setter always resolves them against the spawn
// controls.
const emb_wide_key k_wide_keys[] = {
    {"image_hash", EMB_SC(image_hash)},
    {"paired_emitter_hash", EMB_SC(paired_emitter_hash)},
    {"spawn_map_hash", EMB_SC(spawn_map_hash)},
    {"spawn_map_source_hash", EMB_SC(spawn_map_source_hash)},
};

// Linear search by exact text, returning the first match, so a duplicated key further down a table
// would never be reached. N is deduced from the array, which means the bound follows the table
// when rows are added.
template <typename Entry, size_t N>
const Entry *find_key(const Entry (&table)[N], const char *key) {
  if (!key) return nullptr;
  for (const Entry &entry : table)
    if (std::strcmp(entry.key, key) == 0) return &entry;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Graph names

constexpr const char *kEmitterPrefix = "emitter_";
constexpr const char *kRibbonPrefix = "ribbon_";

// The name under which a key's graph is looked up: "emitter_" or "ribbon_" in
// front of the key on an emitter, unless the key is a transform graph key.
void graph_lookup_name(char (&name)[320], const emb_effect_descriptor *d, uint32_t type, const char *key) {
  const char *prefix = "";
  if (type != embValueType_transform_graph) {
    if (d->type == embDescriptorType_emitter) prefix = kEmitterPrefix;
    if (d->type == embDescriptorType_ribbon_emitter) prefix = kRibbonPrefix;
  }
  // snprintf bounds the result to 319 characters and always terminates it, so an overlong key is
  // cut and not written past the buffer.
  std::snprintf(name, sizeof name, "%s%s", prefix, key);
}

// The graph a graph or transform-graph key names on the descriptor, or null.
// *named tells whether the key names a graph of this kind of descriptor at all
// (a folder's graph names are looked up but reach no set).
emb_graph *graph_for_key(emb_effect_descriptor *d, uint32_t type, const char *key, const char *name, bool *named) {
  *named = false;
  // For a folder the outcome is always null; the lookup only settles `named`, so that a known
  // graph name is ignored quietly while an unknown one is still reported by the caller.
  if (d->type == embDescriptorType_folder) {
    *named = emb__find_graph_position(name, nullptr);
    return nullptr;
  }
  // The graph-name map is shared by every kind of set, so the position is
  // checked against this descriptor's own layout: an effect never writes an
  // emitter's graph into the position of one of its own.
  uint32_t position = 0;
  // The position depends on the descriptor type, and the getters below must receive the same
  // descriptor it was computed for. Returning here leaves `named` false, which is what makes the
  // callers print a message.
  if (!emb__graph_position_for_key(d->type, type, key, &position)) return nullptr;
  *named = true;
  // A null from either getter comes back with `named` already true. Callers treat that as a valid
  // key whose graph this descriptor cannot supply, and say nothing.
  if (type == embValueType_graph) return emb__get_effect_graph(d, position);
  if (type == embValueType_transform_graph) return emb__get_effect_transform_graph(d, position);
  return nullptr;
}

// Both keys are kept out of the type lookup so that old lines do not trigger the invalid graph
// messages. The caller must compare with a non-null key.
bool is_retired_noise_offset(const char *key) {
  return std::strcmp(key, "base_noise_offset") == 0 || std::strcmp(key, "variation_noise_offset") == 0;
}

// ---------------------------------------------------------------------------
// Forces

// The values the force lines may leave out, zeroed before a line is applied.
void clear_kind_values(emb_force *force) {
  // A float 0.0f has all bits clear, so the same store also resets the algorithm word to 0 for a
  // force of the Noise kind.
  force->radial_ratio = 0.0f;  // also the Noise algorithm word
  force->axial_ratio = 0.0f;
  force->fluctuation = 0.0f;
  force->fluctuation_speed = 0.0f;
  force->lobes = 0;
  force->seed = 0;
}

// Given to vortex lines that end before the fluctuation fields. The fluctuation itself stays at
// the 0 set by clear_kind_values.
constexpr float kDefaultFluctuationSpeed = 0.5f;
constexpr uint32_t kDefaultLobes = 3;

// The kind-specific fields of a "force3" line; `shift` is 1 for the older
// layout, whose fields from the delay on sit one place earlier.
void read_force_kind_fields(emb_force *force, const emb_vector<emb_str256> *fields, uint32_t shift) {
  // Worked for wind: a current line has 10 fields with the direction in 7, 8 and 9. An older line
  // has 9 fields, so n is 9 + 1 = 10 and passes the same test, and at(7) gives 6, so the direction
  // is read from 6, 7 and 8.
  const uint32_t n = fields->size + shift;  // field count as the current layout counts them
  auto at = [shift](uint32_t i) { return i - shift; };
  // Switches on the kind already stored in the force, so the caller must set it first. Each case
  // checks the field count before reading, and a line that is too short leaves origin, direction,
  // radius and the like as they were, since clear_kind_values does not touch those.
  switch (force->kind) {
    case embForceKind_wind:
      if (n >= 10) read_vec3(fields, at(7), force->direction);
      break;
    case embForceKind_attract:
      if (n >= 11) {
        read_vec3(fields, at(7), force->origin);
        read_float(fields, at(10), &force->radius);
      }
      break;
    case embForceKind_vortex:
      // A vortex line is taken in two steps: 16 fields bring the basic shape, 20 bring the
      // fluctuation too. With 17 to 19 fields the extra ones are ignored and the defaults are
      // used. Below 16 nothing is read and the defaults are not applied either, so lobes and
      // fluctuation speed remain 0.
      if (n >= 16) {
        read_vec3(fields, at(7), force->origin);
        read_float(fields, at(10), &force->radius);
        read_vec3(fields, at(11), force->axis);
        read_float(fields, at(14), &force->radial_ratio);
        read_float(fields, at(15), &force->axial_ratio);
        if (n >= 20) {
          read_float(fields, at(16), &force->fluctuation);
          read_float(fields, at(17), &force->fluctuation_speed);
          read_int_as_uint(fields, at(18), &force->lobes);
          read_uint(fields, at(19), &force->seed);
        } else {
          force->fluctuation_speed = kDefaultFluctuationSpeed;
          force->lobes = kDefaultLobes;
        }
      }
      break;
    case embForceKind_shockwave:
      if (n >= 13) {
        read_vec3(fields, at(7), force->origin);
        read_float(fields, at(10), &force->radius);
        read_float(fields, at(11), &force->speed);
        read_float(fields, at(12), &force->thickness);
      }
      break;
    case embForceKind_noise:
      // The algorithm and the area are separate tests, so a line of 8 to 11 fields sets the
      // algorithm and keeps the force's previous origin and radius.
      if (n >= 8) read_int_as_uint(fields, at(7), &force->noise_algorithm);
      if (n >= 12) {
        read_vec3(fields, at(8), force->origin);
        read_float(fields, at(11), &force->radius);
      }
      break;
    default: break;
  }
}

// The kind of a force line (field 2): the force's own kind when the field is
// refused; false for a kind the runtime does not know.
bool read_force_kind(const emb_vector<emb_str256> *fields, const emb_force *force, uint32_t *kind) {
  // Starting from the present kind means a refused text does not reject the line; it is then read
  // as a line for the kind the force already has.
  uint32_t value = force->kind;
  read_uint(fields, 2, &value);
  // Kinds are a continuous range ending at noise. A negative text has wrapped to a large number
  // and is refused here as well.
  if (value > embForceKind_noise) return false;
  *kind = value;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Strict numbers

bool emb__parse_strict_int(const char *text, int32_t *out) {
  bool negative = false;
  uint64_t magnitude = 0;
  // The limit is one more than INT32_MAX so that "-2147483648" gets through; the positive
  // 2147483648 this also admits is refused on the next line.
  if (!out || !parse_integer(text, uint64_t(INT32_MAX) + 1, &negative, &magnitude)) return false;
  if (!negative && magnitude > uint64_t(INT32_MAX)) return false;
  *out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
  return true;
}

// Takes a sign and wraps modulo 2^32: "-1" gives 4294967295 and "-4294967295" gives 1. A caller
// that must refuse negatives should use emb__parse_strict_int and test the result, as the force
// slot does.
bool emb__parse_strict_uint(const char *text, uint32_t *out) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!out || !parse_integer(text, UINT32_MAX, &negative, &magnitude)) return false;
  *out = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
  return true;
}

// As the 32-bit form, modulo 2^64, so "-1" gives UINT64_MAX. No narrowing is needed because the
// magnitude already has the result's width.
bool emb__parse_strict_uint64(const char *text, uint64_t *out) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!out || !parse_integer(text, UINT64_MAX, &negative, &magnitude)) return false;
  *out = negative ? 0ull - magnitude : magnitude;
  return true;
}

bool emb__parse_strict_float(const char *text, float *out) {
  if (!text || !out) return false;
  // Only decimal notation: digits, or a point and digits, after the sign
  // (this keeps out "inf", "nan" and hexadecimal floats).
  const char *p = text;
  while (emb__is_blank(*p)) ++p;
  // `p` only inspects the text. The conversion below starts again from `text` and deals with
  // blanks and sign itself.
  if (*p == '+' || *p == '-') ++p;
  // p[1] is read only when *p is '.', so the test cannot run past the terminator. ".5" passes,
  // while "." and "-" do not.
  if (!(emb__is_digit(*p) || (*p == '.' && emb__is_digit(p[1])))) return false;
  // "0x10" begins with a digit and so passes the test above; without this line strtof would read
  // it as 16.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;

  char *end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE from an
  // earlier call would otherwise be taken for this one.
  errno = 0;
  const locale_t c = emb__c_locale();
  // Without a "C" locale object the current locale decides the decimal mark. If that is a comma,
  // "1.5" stops at the point and is then refused by the end check instead of being stored as 1.
  const float value = c ? strtof_l(text, &end, c) : std::strtof(text, &end);
  if (end == text || *end != '\0') return false;
  if (!std::isfinite(value)) return false;
  // ERANGE is raised for both ends of the range, and the magnitude tells them apart: "1e-50" comes
  // back near 0 and is kept, where refusing it would leave the old value in place for a number
  // that is practically zero.
  if (errno == ERANGE && std::fabs(value) > 1.0f) return false;  // overflow; underflow keeps the nearest float
  *out = value;
  return true;
}

// ---------------------------------------------------------------------------
// Typed setters

void emb__assign_descriptor_float(emb_effect_descriptor *descriptor, const char *key, float value) {
  // The typed setters treat a bad descriptor as a broken invariant, whereas emb__assign_key
  // returns quietly. Callers that cannot vouch for the pointer should go through emb__assign_key.
  if (!EMB_INVARIANT(emb__is_descriptor(descriptor))) return;
  const emb_float_key *entry = find_key(k_float_keys, key);
  // An unknown key or an absent record leaves the descriptor unchanged and reports nothing. The
  // key must be in this float table; a key of another type finds no row.
  if (!entry) return;
  void *record = line_record(descriptor, entry->record);
  if (!record) return;
  // Handled before the general store because it writes two words and its table offset is not a
  // real one.
  if (entry->clamp == kRateOverDistance) {
    auto *properties = static_cast<emb_emitter_properties *>(record);
    // A rate per unit of distance becomes the spacing between spawns: 4 gives 0.25. Zero and
    // negative rates give 0, which also avoids dividing by zero.
    properties->spawn_distance_spacing = value > 0.0f ? 1.0f / value : 0.0f;
    // Assigning the rate also resets the maximum rate, so a "spawn_distance_max_rate" line has to
    // come later to have an effect.
    properties->spawn_distance_max_rate = 0.0f;
    return;
  }
  switch (entry->clamp) {
    case kZeroIsFive:
      // -0.0f compares equal to 0.0f and is replaced too; negative scales pass unchanged.
      if (value == 0.0f) value = 5.0f;
      break;
    case kNonNegative:
      if (value < 0.0f) value = 0.0f;
      break;
    case kUnit: value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; break;
    case kSignedUnit: value = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value; break;
    default: break;
  }
  *word_in<float>(record, entry->offset) = value;
}

void emb__assign_descriptor_value_int(emb_effect_descriptor *descriptor, const char *key, int32_t value) {
  if (!EMB_INVARIANT(emb__is_descriptor(descriptor))) return;
  const emb_int_key *entry = find_key(k_int_keys, key);
  if (!entry) return;
  void *record = line_record(descriptor, entry->record);
  if (!record) return;
  switch (entry->clamp) {
    // Returns at once, since falling through to the general store with offset 0 would overwrite
    // the first word of the emitter properties.
    case kLayout: emb__set_emission_layout(static_cast<emb_emitter_properties *>(record), uint32_t(value)); return;
    case kDirection:
      // Only 0 to 5 are kept; -1 and 6 both become 1.
      if (value < 0 || value >= 6) value = 1;
      break;
    case kBelowFour:
      if (value < 0 || value >= 4) value = 0;
      break;
    default: break;
  }
  *word_in<int32_t>(record, entry->offset) = value;
}

void emb__assign_descriptor_value_uint(emb_effect_descriptor *descriptor, const char *key, uint32_t value) {
  if (!EMB_INVARIANT(emb__is_descriptor(descriptor))) return;
  const emb_uint_key *entry = find_key(k_uint_keys, key);
  if (!entry) return;
  void *record = line_record(descriptor, entry->record);
  if (!record) return;
  // The address is taken before the clamp because kBillboard needs the word's old content.
  uint32_t *word = word_in<uint32_t>(record, entry->offset);
  switch (entry->clamp) {
    case kLayer:
      if (value >= 4) value = 3;
      break;
    // Clamped to the nearer end: 8 becomes 16 and 5000 becomes 4096. Values in between are kept as
    // given and not rounded.
    case kResolution: value = value < 16 ? 16 : value > 4096 ? 4096 : value; break;
    case kThreshold: value = value == 0 ? 1 : value > 255 ? 255 : value; break;
    case kNonZero:
      if (value == 0) value = 1;
      break;
    case kAlignType:
      if (value >= 4) value = 0;
      break;
    case kSortPasses:
      if (value > 5) value = 5;
      break;
    // Only the low two bits of the value are used: with the word at binary 1101, a value of 2
    // gives 1110, and 6 gives the same because 6 & 3 is 2.
    case kBillboard: value = (*word & ~0x3u) | (value & 0x3u); break;
    // Adds the bit to whatever the line asked for: 0 is stored as 4 and 3 as 7. The old word is
    // replaced, not merged.
    case kSpriteFlags: value |= 0x4u; break;
    default: break;
  }
  *word = value;
}

void emb__assign_descriptor_switch(emb_effect_descriptor *descriptor, const char *key, bool value) {
  if (!EMB_INVARIANT(emb__is_descriptor(descriptor))) return;
  const emb_switch_key *entry = find_key(k_switch_keys, key);
  if (!entry) return;
  void *record = line_record(descriptor, entry->record);
  if (!record) return;
  // Byte fields must leave here: the code below works on a whole uint32_t and would change the
  // neighbouring bytes.
  if (entry->kind == kByte) {
    *word_in<uint8_t>(record, entry->offset) = value ? 1 : 0;
    return;
  }
  uint32_t *word = word_in<uint32_t>(record, entry->offset);
  if (value) {
    *word |= entry->bit;
    // Only switching on touches the rival bit. Switching off clears just its own, so both bits may
    // be off. When both keys are switched on in turn, the later one wins.
    if (entry->kind == kExclusive) *word &= ~entry->other;
  } else {
    *word &= ~entry->bit;
  }
}

void emb__assign_descriptor_value_uint64(emb_effect_descriptor *descriptor, const char *key, uint64_t value) {
  if (!EMB_INVARIANT(emb__is_descriptor(descriptor))) return;
  const emb_wide_key *entry = find_key(k_wide_keys, key);
  if (!entry) return;
  emb_spawn_controls *spawn = emb__get_spawn_controls(descriptor);
  if (!spawn) return;
  // Copying bytes makes no demand on the alignment of the target, unlike the typed stores of the
  // other setters.
  std::memcpy(reinterpret_cast<char *>(spawn) + entry->offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------
// Property lines

void emb__assign_key(emb_effect_descriptor *descriptor, const char *key, const char *value) {
  // Applies one key and value as text. The library's key types choose the parser, and the setter
  // for that type then looks the key up again in its own table. A key therefore takes effect only
  // if both agree on its type, and a value that fails to parse changes nothing.
  if (!emb__is_descriptor(descriptor) || !key || !value) return;
  uint32_t type = 0;
  if (!emb__find_key_type(emb__library_key_types(), key, &type)) return;
  switch (type) {
    case embValueType_string:
      // The name is the only string key stored; the others are accepted and ignored.
      if (std::strcmp(key, "name") == 0) descriptor->name.Set(value);
      break;
    case embValueType_int: {
      int32_t number = 0;
      if (emb__parse_strict_int(value, &number)) emb__assign_descriptor_value_int(descriptor, key, number);
      break;
    }
    case embValueType_uint: {
      uint32_t number = 0;
      if (emb__parse_strict_uint(value, &number)) emb__assign_descriptor_value_uint(descriptor, key, number);
      break;
    }
    case embValueType_float: {
      float number = 0.0f;
      if (emb__parse_strict_float(value, &number)) emb__assign_descriptor_float(descriptor, key, number);
      break;
    }
    case embValueType_bool: {
      int32_t number = 0;
      // A bool is written as a number: 0 is false and any other int is true. Words such as "true"
      // do not parse and leave the flag as it is.
      if (emb__parse_strict_int(value, &number)) emb__assign_descriptor_switch(descriptor, key, number != 0);
      break;
    }
    case embValueType_uint64: {
      uint64_t number = 0;
      if (emb__parse_strict_uint64(value, &number)) emb__assign_descriptor_value_uint64(descriptor, key, number);
      break;
    }
    case embValueType_graph:
    case embValueType_transform_graph: {
      // The node's fields follow the key, separated by '='.
      emb_vector<emb_str256> fields = {};
      emb_str256 first;
      first.Set(key);
      // emb__assign_graph_line expects the key in field 0 and the frame from field 1 on, so the
      // key has to be pushed before the value is split. For a value "0=1.5" the fields are the
      // key, "0" and "1.5".
      if (fields.push_back(first) && emb__split_string(value, uint32_t(std::strlen(value)), &fields, '='))
        emb__assign_graph_line(descriptor, &fields);
      // Reached whether or not the push and the split succeeded, so storage gained before a
      // failure is released as well.
      fields.free();
      break;
    }
    default: break;
  }
}

void emb__assign_key_value_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields) {
  // Needs a key and a value; further fields are ignored, so a graph value has to arrive as one
  // field with its parts joined by '='.
  if (!fields || fields->size < 2) return;
  emb__assign_key(descriptor, field_text(fields, 0), field_text(fields, 1));
}

void emb__assign_key_value_text(emb_effect_descriptor *descriptor, const char *line) {
  if (!line) return;
  // Splits at the first '=' only. Later ones stay in the value, which graph keys rely on for their
  // node fields.
  const char *equals = std::strchr(line, '=');
  // Refuses a line without '=' and one with an empty key; an empty value is passed on and left to
  // the parser of its type.
  if (!equals || equals == line) return;
  emb_str256 key;
  key.Clear();
  const size_t length = size_t(equals - line);
  // Keeps one place free for the terminator. A longer key is cut rather than refused, and would
  // then normally match no known key.
  const size_t kept = length < emb_str256::capacity - 1 ? length : emb_str256::capacity - 1;
  std::memcpy(key.data, line, kept);
  // The size counts the terminator, hence the + 1.
  key.size = uint32_t(kept + 1);
  emb_str256 value;
  value.Set(equals + 1);
  emb__assign_key(descriptor, key.c_str(), value.c_str());
}

// ---------------------------------------------------------------------------
// Graph lines

emb_graph_node emb__assign_graph_value_node(const emb_vector<emb_str256> *fields) {
  emb_graph_node node;
  // Every member starts at zero, so null fields give an all-zero node, and short lines leave flags
  // and handles at zero.
  std::memset(&node, 0, sizeof node);
  if (!fields) return node;
  // Layout of a node line: key in 0, frame in 1, value in 2, curve switch in 3, then the left and
  // right handles in 4 to 7. Each field falls back to 0 by itself, so a bad one does not discard
  // the node.
  node.frame = float_field(fields, 1, 0.0f);
  node.value = float_field(fields, 2, 0.0f);
  int32_t curve = 0;
  if (const char *text = field_text(fields, 3)) emb__parse_strict_int(text, &curve);
  // Any non-zero int sets both curve flags together. The handle fields are read either way, even
  // on a node without a curve.
  if (curve != 0) node.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
  node.left_x = float_field(fields, 4, 0.0f);
  node.left_y = float_field(fields, 5, 0.0f);
  node.right_x = float_field(fields, 6, 0.0f);
  node.right_y = float_field(fields, 7, 0.0f);
  return node;
}

void emb__assign_graph_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields,
                            emb_graph_node_batch *batch) {
  // At least one field guarantees that `key` is not null in the comparisons below.
  if (!emb__is_descriptor(descriptor) || !fields || fields->size < 1) return;
  const char *key = field_text(fields, 0);

  // Has to come before the general test for retired keys, which would otherwise drop this line. On
  // other descriptor types the key falls through to that test and is ignored.
  if (std::strcmp(key, "variation_noise_offset") == 0 && descriptor->type == embDescriptorType_emitter) {
    // Retired: the largest noise offset variation of the old graph.
    if (emb_spawn_controls *spawn = emb__get_spawn_controls(descriptor)) {
      const float value = float_field(fields, 2, 0.0f);
      // Old nodes arrive one line at a time, so a running maximum is kept: nodes of 0.3, 0.5 and
      // 0.2 on a variation of 0 end at 0.5. Values at or below the present one, negatives among
      // them, change nothing.
      if (value > spawn->noise_offset_variation) spawn->noise_offset_variation = value;
    }
    return;
  }
  if (is_retired_noise_offset(key)) return;

  uint32_t type = 0;
  // An unknown key is dropped without a message here, unlike in emb__assign_graph_settings_line,
  // which reports it.
  if (!emb__find_key_type(emb__library_key_types(), key, &type)) return;
  char name[320];
  graph_lookup_name(name, descriptor, type, key);
  bool named = false;
  emb_graph *graph = graph_for_key(descriptor, type, key, name, &named);
  if (!named) {
    emb_PrintMessage("%s graph index was found to be invalid.", name);
    return;
  }
  // The key was valid but there is no graph to reach, as for a folder, so the line is passed over
  // quietly.
  if (!graph) return;
  const emb_graph_node node = emb__assign_graph_value_node(fields);
  // With a batch the node is handed to it together with its graph, and finishing that batch is up
  // to the caller; without one it is added to the graph directly.
  if (batch)
    emb__batch_graph_node(batch, graph, &node);
  else
    emb__add_graph_node(graph, &node);
}

void emb__assign_graph_settings_values(emb_graph *graph, const emb_vector<emb_str256> *fields) {
  if (!EMB_INVARIANT(graph && fields)) return;
  const emb_key_type_map *types = emb__library_key_types();
  // Settings are "key=value" fields in any order. The graph's own key in field 0 has no '=' and is
  // skipped by the test below, so the whole line can be passed in. A bad field is skipped and the
  // rest still apply.
  for (uint32_t i = 0; i < fields->size; ++i) {
    const char *text = field_text(fields, i);
    const char *equals = std::strchr(text, '=');
    if (!equals || equals == text || equals[1] == '\0') continue;
    char key[emb_str256::capacity];
    const size_t length = size_t(equals - text);
    // The text comes from an emb_str256, so the part before '=' is shorter than the buffer and the
    // terminator fits.
    std::memcpy(key, text, length);
    key[length] = '\0';
    const char *value = equals + 1;

    uint32_t type = 0;
    if (!emb__find_key_type(types, key, &type)) continue;
    if (type == embValueType_uint) {
      uint32_t number = 0;
      if (!emb__parse_strict_uint(value, &number)) continue;
      // Two names for one word: if a line has both, the later field wins.
      if (std::strcmp(key, "easing_type") == 0 || std::strcmp(key, "sampling_type") == 0) {
        graph->easing_type = number;
      } else if (std::strcmp(key, "oscillator_type") == 0) {
        graph->oscillator_type = number;
      }
    } else if (type == embValueType_float) {
      float number = 0.0f;
      if (!emb__parse_strict_float(value, &number)) continue;
      if (std::strcmp(key, "oscillator_frequency") == 0) {
        graph->oscillator_frequency = number;
      } else if (std::strcmp(key, "oscillator_amplitude") == 0) {
        graph->oscillator_amplitude = number;
      } else if (std::strcmp(key, "oscillator_offset_x") == 0) {
        graph->oscillator_offset_x = number;
      } else if (std::strcmp(key, "oscillator_offset_y") == 0) {
        graph->oscillator_offset_y = number;
      }
    } else if (type == embValueType_bool) {
      int32_t number = 0;
      if (!emb__parse_strict_int(value, &number)) continue;
      // A bool key that is none of the three leaves the mask at 0, and both branches below then
      // change nothing.
      uint32_t bit = 0;
      if (std::strcmp(key, "use_bezier_sampling") == 0) bit = embGraphFlag_bezier;
      if (std::strcmp(key, "enable_oscillator") == 0) bit = embGraphFlag_oscillator;
      if (std::strcmp(key, "multi_node") == 0) bit = embGraphFlag_multi_node;
      if (number != 0) {
        graph->flags |= bit;
      } else {
        graph->flags &= ~bit;
      }
    }
  }
  // Done once after all fields, because several of them feed the oscillator; updating inside the
  // loop would work from a half-read set of values.
  emb__update_graph_oscillator(graph);
}

void emb__assign_graph_settings_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields) {
  if (!emb__is_descriptor(descriptor) || !fields || fields->size < 1) return;
  const char *key = field_text(fields, 0);
  if (is_retired_noise_offset(key)) return;
  uint32_t type = 0;
  if (!emb__find_key_type(emb__library_key_types(), key, &type)) {
    emb_PrintMessage("%s data type was found to be invalid.", key);
    return;
  }
  // Only graph keys take the emitter prefixes here.
  char name[320];
  // Any type other than graph is treated as a transform graph for the name, which then stays
  // without a prefix. The lookup below still gets the real type.
  graph_lookup_name(name, descriptor, type == embValueType_graph ? type : embValueType_transform_graph, key);
  bool named = false;
  emb_graph *graph = graph_for_key(descriptor, type, key, name, &named);
  if (!named) {
    emb_PrintMessage("%s property graph index was found to be invalid.", name);
    return;
  }
  if (graph) emb__assign_graph_settings_values(graph, fields);
}

// ---------------------------------------------------------------------------
// Force lines

void emb__assign_force_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields) {
  if (!emb__is_descriptor(descriptor) || !fields || fields->size < 2) return;
  if (descriptor->type != embDescriptorType_emitter) return;
  emb_emitter_properties *properties = emb__get_emitter_properties(descriptor);
  if (!properties) return;
  // Parsed as a signed int so that "-1" is refused by the range test and not wrapped to a large
  // index.
  int32_t slot = -1;
  if (!emb__parse_strict_int(field_text(fields, 1), &slot) || slot < 0 || slot >= int32_t(emb_max_forces)) return;
  emb_force *force = emb__get_force(descriptor, properties, uint32_t(slot));
  if (!force) return;

  const uint32_t n = fields->size;
  uint32_t kind = 0;
  // Three layouts are told apart by field 0: "force", "force3", and anything else, which is taken
  // as the layout between them. This function does not check that other word, so the caller must
  // only pass force lines.
  if (field_is(fields, 0, "force")) {
    // The oldest layout: kind, space, flags, direction and strength.
    if (n < 16 || !read_force_kind(fields, force, &kind)) return;
    clear_kind_values(force);
    force->kind = kind;
    read_uint(fields, 3, &force->space);
    // Goes through a local copy so that only the enabled bit survives, whether it comes from the
    // line or, for a refused field, from the force itself.
    uint32_t flags = force->flags;
    read_uint(fields, 4, &flags);
    force->flags = flags & embForceFlag_enabled;
    read_vec3(fields, 5, force->direction);
    read_float(fields, 13, &force->strength);
    return;
  }

  // "force3", or the older layout without the delay field.
  const bool current = field_is(fields, 0, "force3");
  const uint32_t shift = current ? 0 : 1;
  // The common fields alone need 7 places in the current layout and 6 in the older one. A line of
  // just that length is accepted; the kind-specific part then checks its own length.
  if (n < 7 - shift || !read_force_kind(fields, force, &kind)) return;
  clear_kind_values(force);
  force->kind = kind;
  read_uint(fields, 3, &force->space);
  read_uint(fields, 4, &force->flags);
  read_float(fields, 5, &force->strength);
  // An older line leaves the force's delay unchanged, as clear_kind_values does not reset it
  // either.
  if (current) read_float(fields, 6, &force->delay);
  // Must follow the assignment of force->kind, which selects the fields to read.
  read_force_kind_fields(force, fields, shift);
}

void emb__assign_force_graph_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields,
                                  emb_graph_node_batch *batch) {
  // Stricter than the property graph form: all 8 fields, key to right handle, must be present,
  // though a refused number among them still becomes 0.
  if (!emb__is_descriptor(descriptor) || !fields || fields->size < 8) return;
  emb_graph *graph = emb__get_force_graph_by_key(descriptor, &fields->data[0]);
  if (!graph) return;
  const emb_graph_node node = emb__assign_graph_value_node(fields);
  if (batch)
    emb__batch_graph_node(batch, graph, &node);
  else
    emb__add_graph_node(graph, &node);
}

// The settings share the parser of the property graphs. A key that names no force graph is ignored
// without a message.
void emb__assign_force_graph_settings(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields) {
  if (!emb__is_descriptor(descriptor) || !fields || fields->size < 1) return;
  emb_graph *graph = emb__get_force_graph_by_key(descriptor, &fields->data[0]);
  if (graph) emb__assign_graph_settings_values(graph, fields);
}

// ---------------------------------------------------------------------------
// Bookmarks

void emb__store_bookmark_name(emb_bookmark *bookmark, const char *text) {
  if (!bookmark) return;
  // Keeps at most 62 bytes of the text, and treats null as an empty name.
  bookmark->name.Setf("%.*s", 62, text ? text : "");
  // The fields of a bookmark line are separated by commas, so a comma in the stored name would
  // split it when read back. "a,b" is stored as "a b".
  for (uint32_t i = 0; i < emb_str64::capacity && bookmark->name.data[i]; ++i)
    if (bookmark->name.data[i] == ',') bookmark->name.data[i] = ' ';
}

void emb__assign_bookmark_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields) {
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_effect) return;
  if (!fields || fields->size < 4 || !field_is(fields, 0, "bookmark")) return;
  uint32_t slot = 0;
  // A negative slot has wrapped to a large number, so the one upper bound refuses it too.
  if (!emb__parse_strict_uint(field_text(fields, 1), &slot) || slot >= emb_bookmark_count) return;
  float time = 0.0f;
  // A time of 0 is refused along with negative ones, so a line cannot be used to clear a slot.
  if (!emb__parse_strict_float(field_text(fields, 2), &time) || !(time > 0.0f)) return;
  uint32_t flags = 0;
  if (!emb__parse_strict_uint(field_text(fields, 3), &flags)) return;

  // All checks lie above this point: a refused line keeps the bookmark that was in the slot, and
  // an accepted one replaces it completely.
  emb_bookmark *bookmark = &descriptor->bookmarks[slot];
  // Clears the old name too, so a line of four fields does not inherit the name of the slot's
  // former bookmark.
  std::memset(static_cast<void *>(bookmark), 0, sizeof *bookmark);
  bookmark->time = time;
  bookmark->flags = flags;
  if (fields->size >= 5) {
    // The name's own commas split it into further fields: put them back.
    emb_str256 name;
    name.Set(field_text(fields, 4));
    // Stops once the joined text is full, since further pieces could not be kept. Fields "a" and
    // "b" become "a,b" here, and storing the name then turns the comma into a blank.
    for (uint32_t i = 5; i < fields->size && name.length() < emb_str256::capacity - 1; ++i)
      name.Appendf(",%s", fields->data[i].c_str());
    emb__store_bookmark_name(bookmark, name.c_str());
  }
}
