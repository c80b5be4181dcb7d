// Graph names in both directions: the name each graph type is written under,
// and the graph-name map that takes a name read from library text to the
// position of its graph inside the owning graph set. Colour interpolation
// mode names live here too.
//
// One table of type names serves both directions: the map's primary names are
// the type names of each set layout (with "emitter_" or "ribbon_" in front for
// emitter sets), and only the accepted older names are listed on their own.

#include <cstring>
#include <mutex>

#include "emberloom/library.h"
#include "keyvalue/keyvalue_internal.h"

namespace {

constexpr uint32_t kTypeCount = 102;  // graph types 0..100 and the end marker 101

// Name of every graph type in type order; 54 has none.
constexpr const char *k_graph_type_names[kTypeCount] = {
    // 0-16 effect (global)
    "global_life",
    "global_amount",
    "global_velocity",
    "global_noise",
    "global_width",
    "global_height",
    "global_weight",
    "global_roll_spin",
    "global_pitch_spin",
    "global_yaw_spin",
    "global_stretch",
    "global_overall_scale",
    "global_intensity",
    "global_splatter",
    "global_emitter_width",
    "global_emitter_height",
    "global_emitter_depth",
    // 17-26 property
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
    // 27-35 base
    "base_life",
    "base_amount",
    "base_velocity",
    "base_width",
    "base_height",
    "base_weight",
    "base_pitch_spin",
    "base_yaw_spin",
    "base_roll_spin",
    // 36-47 variation
    "variation_life",
    "variation_amount",
    "variation_velocity",
    "variation_width",
    "variation_height",
    "variation_weight",
    "variation_path_trajectory_scale",
    "variation_pitch_spin",
    "variation_yaw_spin",
    "variation_roll_spin",
    "variation_noise_resolution",
    "variation_motion_randomness",
    // 48-80 overtime
    "overtime_red",
    "overtime_green",
    "overtime_blue",
    "overtime_blendfactor",
    "overtime_heat_response",
    "overtime_velocity_adjuster",
    "",
    "overtime_intensity",
    "overtime_alpha_sharpness",
    "overtime_curved_alpha",
    "overtime_gradient_mapper",
    "overtime_velocity",
    "overtime_width",
    "overtime_height",
    "overtime_overall_scale",
    "overtime_weight",
    "overtime_pitch_spin",
    "overtime_yaw_spin",
    "overtime_roll_spin",
    "overtime_stretch",
    "overtime_velocity_turbulance",
    "overtime_direction_turbulance",
    "overtime_direction",
    "overtime_noise_resolution",
    "overtime_motion_randomness",
    "overtime_uv_offset_y",
    "overtime_uv_scale_y",
    "overtime_clip_offset",
    "overtime_clip_size",
    "overtime_morph_amount",
    "overtime_noise_amount",
    "overtime_noise_scroll",
    "overtime_lag_amount",
    // 81-89 overlength
    "overlength_intensity",
    "overlength_alpha_sharpness",
    "overlength_curved_alpha",
    "overlength_gradient_map",
    "overlength_width",
    "overlength_fixed_angle",
    "overlength_morph_bias",
    "overlength_noise_envelope",
    "overlength_lag_profile",
    // 90-93 factor
    "factor_life",
    "factor_size",
    "factor_velocity",
    "factor_intensity",
    // 94-99 transform
    "transform_roll",
    "transform_pitch",
    "transform_yaw",
    "transform_translate_x",
    "transform_translate_y",
    "transform_translate_z",
    // 100 force, 101 end marker
    "force_wave",
    "emitterGraphMaxIndex",
};

// Set layouts: the graph type at each position.
constexpr uint8_t k_effect_layout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t k_emitter_layout[] = {
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  // 0-9 property
    27, 28, 29, 30, 31, 32, 33, 34, 35,  // 10-18 base
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,  // 19-30 variation
    48, 49, 50, 51, 53, 55, 56, 57, 52, 58, 59, 60, 61, 63,  // 31-44 overtime
    64, 65, 66, 67, 68, 69, 70, 71, 72,  // 45-53 overtime
    90, 91, 92, 93,  // 54-57 factor
};
constexpr uint8_t k_ribbon_layout[] = {
    20, 21, 22, 23, 24, 25, 26,  // 0-6 property
    27, 28, 30,  // 7-9 base
    36, 37, 39,  // 10-12 variation
    48, 49, 50, 51, 55, 56, 57, 58, 52, 60, 62,  // 13-23 overtime
    73, 74, 75, 76, 77, 78, 79, 80,  // 24-31 overtime
    81, 82, 83, 84, 85, 86, 87, 88, 89,  // 32-40 overlength
};
constexpr uint8_t k_transform_layout[] = {94, 95, 96, 97, 98, 99};
constexpr uint8_t k_force_layout[] = {100};

static_assert(sizeof(k_effect_layout) == 17 && sizeof(k_emitter_layout) == 58 && sizeof(k_ribbon_layout) == 41 &&
                  sizeof(k_transform_layout) == 6,
              "set layouts");

// Older names still accepted on reading.
struct emb_alternative_name {
  const char *name;
  uint32_t position;
};
constexpr emb_alternative_name k_effect_alternatives[] = {{"global_spin", 7}, {"global_overal_scale", 11}};
// Accepted both with and without the "emitter_" prefix.
constexpr emb_alternative_name k_emitter_alternatives[] = {
    {"base_spin", 18}, {"variation_spin", 28}, {"overtime_opacity", 34}, {"overtime_scale", 42}, {"overtime_spin", 47}};
// Accepted with the "ribbon_" prefix only.
constexpr emb_alternative_name k_ribbon_alternatives[] = {
    {"overtime_opacity", 16}, {"overtime_overal_scale", 23}, {"overtime_clip_start", 26}, {"overtime_clip_end", 27}};
constexpr emb_alternative_name k_transform_alternatives[] = {
    {"property_emitter_roll", 0}, {"property_emitter_pitch", 1}, {"property_emitter_yaw", 2},
    {"keyframe_translate_x", 3},  {"keyframe_translate_y", 4},   {"keyframe_translate_z", 5}};

// Emitter positions from here on are also named without the prefix; the ten
// property graphs are named only with it.
constexpr uint32_t kEmitterUnprefixedFirst = 10;

std::mutex g_lazy_build_lock;

constexpr const char *kEmitterPrefix = "emitter_";
constexpr const char *kRibbonPrefix = "ribbon_";

constexpr uint32_t count_names() {
  uint32_t n = sizeof(k_effect_layout) + sizeof(k_effect_alternatives) / sizeof(emb_alternative_name);
  n += sizeof(k_emitter_layout) + sizeof(k_emitter_layout) - kEmitterUnprefixedFirst;
  n += 2 * (sizeof(k_emitter_alternatives) / sizeof(emb_alternative_name));
  n += sizeof(k_ribbon_layout) + sizeof(k_ribbon_alternatives) / sizeof(emb_alternative_name);
  n += sizeof(k_transform_layout) + sizeof(k_transform_alternatives) / sizeof(emb_alternative_name);
  n += sizeof(k_force_layout);
  return n;
}
static_assert(count_names() == emb_graph_name_count, "every graph name");

// prefix + name into a buffer; false when it does not fit (no name comes close).
bool compose(char (&buffer)[96], const char *prefix, const char *name) {
  size_t a = std::strlen(prefix), b = std::strlen(name);
  if (a + b + 1 > sizeof buffer) return false;
  std::memcpy(buffer, prefix, a);
  std::memcpy(buffer + a, name, b + 1);
  return true;
}

void insert_name(emb_storage_map<uint32_t> &map, const char *prefix, const char *name, uint32_t position) {
  char buffer[96];
  if (compose(buffer, prefix, name)) map.InsertByName(buffer, position);
}

void insert_layout(emb_storage_map<uint32_t> &map, const char *prefix, const uint8_t *layout, uint32_t count,
                   uint32_t first) {
  for (uint32_t position = first; position < count; ++position)
    insert_name(map, prefix, k_graph_type_names[layout[position]], position);
}

template <size_t N>
void insert_alternatives(emb_storage_map<uint32_t> &map, const char *prefix, const emb_alternative_name (&names)[N]) {
  for (const emb_alternative_name &alternative : names)
    insert_name(map, prefix, alternative.name, alternative.position);
}

// Whether the name (without prefix) is the name of the graph at that position
// of the layout, or one of the layout's accepted older names for it. The
// graph-name map is shared by every kind of set (the unprefixed emitter names
// sit beside the effect's names), so a position found in it is checked
// against the descriptor's own layout before it is used.
template <size_t L, size_t A>
bool names_position(const uint8_t (&layout)[L], const emb_alternative_name (&alternatives)[A], const char *key,
                    uint32_t position) {
  if (position >= L) return false;
  if (std::strcmp(k_graph_type_names[layout[position]], key) == 0) return true;
  for (const emb_alternative_name &alternative : alternatives)
    if (alternative.position == position && std::strcmp(alternative.name, key) == 0) return true;
  return false;
}

}  // namespace

emb_str64 emb__get_graph_type_name(uint32_t type) {
  emb_str64 result;
  result.Clear();
  result.Set(type < kTypeCount ? k_graph_type_names[type] : "");
  return result;
}

emb_str32 emb__get_color_interpolation_name(uint32_t mode) {
  static constexpr const char *names[] = {"Linear SRGB", "OKLCH", "HSL", "Linear RGB"};
  emb_str32 result;
  result.Clear();
  result.Set(mode < 4 ? names[mode] : "Unknown");
  return result;
}

void emb__init_graph_name_map() {
  emb_runtime_context *context = emb__context;
  if (!context) return;
  emb_storage_map<uint32_t> &map = context->graph_names;
  map.keys.reserve(emb_graph_name_count);
  map.values.reserve(emb_graph_name_count);

  insert_layout(map, "", k_effect_layout, sizeof(k_effect_layout), 0);
  insert_alternatives(map, "", k_effect_alternatives);

  insert_layout(map, kEmitterPrefix, k_emitter_layout, sizeof(k_emitter_layout), 0);
  insert_alternatives(map, kEmitterPrefix, k_emitter_alternatives);
  insert_layout(map, "", k_emitter_layout, sizeof(k_emitter_layout), kEmitterUnprefixedFirst);
  insert_alternatives(map, "", k_emitter_alternatives);

  insert_layout(map, kRibbonPrefix, k_ribbon_layout, sizeof(k_ribbon_layout), 0);
  insert_alternatives(map, kRibbonPrefix, k_ribbon_alternatives);

  insert_layout(map, "", k_transform_layout, sizeof(k_transform_layout), 0);
  insert_alternatives(map, "", k_transform_alternatives);

  insert_layout(map, "", k_force_layout, sizeof(k_force_layout), 0);
}

bool emb__find_graph_position(const char *name, uint32_t *position) {
  emb_runtime_context *context = emb__context;
  if (!context || !name) return false;
  // The context's begin fills the map; a context that was only initialised
  // (memory without workers) gets it on first use.
  if (__atomic_load_n(&context->graph_names.values.size, __ATOMIC_ACQUIRE) == 0) {
    std::lock_guard<std::mutex> lock(g_lazy_build_lock);
    if (context->graph_names.values.size == 0) emb__init_graph_name_map();
  }
  const uint32_t *found = context->graph_names.Find(emb__hash_name(name, 0));
  if (!found) return false;
  if (position) *position = *found;
  return true;
}

bool emb__graph_position_for_key(uint32_t descriptor_type, uint32_t value_type, const char *key, uint32_t *position) {
  if (!key || descriptor_type > embDescriptorType_ribbon_emitter) return false;  // folders have no graphs
  uint32_t found = 0;
  bool valid = false;
  if (value_type == embValueType_transform_graph) {
    valid = emb__find_graph_position(key, &found) &&
            names_position(k_transform_layout, k_transform_alternatives, key, found);
  } else if (value_type == embValueType_graph) {
    char name[96];
    switch (descriptor_type) {
      case embDescriptorType_effect:
        valid =
            emb__find_graph_position(key, &found) && names_position(k_effect_layout, k_effect_alternatives, key, found);
        break;
      case embDescriptorType_emitter:
        valid = compose(name, kEmitterPrefix, key) && emb__find_graph_position(name, &found) &&
                names_position(k_emitter_layout, k_emitter_alternatives, key, found);
        break;
      case embDescriptorType_ribbon_emitter:
        valid = compose(name, kRibbonPrefix, key) && emb__find_graph_position(name, &found) &&
                names_position(k_ribbon_layout, k_ribbon_alternatives, key, found);
        break;
      default: break;
    }
  }
  if (!valid) return false;
  if (position) *position = found;
  return true;
}

bool emb__find_graph_for_key(uint32_t descriptor_type, const char *key, bool *transform, uint32_t *position) {
  uint32_t type = 0;
  if (!emb__find_key_type(emb__library_key_types(), key, &type)) return false;
  if (!emb__graph_position_for_key(descriptor_type, type, key, position)) return false;
  if (transform) *transform = type == embValueType_transform_graph;
  return true;
}
