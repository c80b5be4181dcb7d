// The library text reader: builds a library's descriptors, records, graphs,
// paths, images and spawn maps from the lines of a library text, converts
// what older versions stored differently, and rebuilds the derived state.
//
// The reader keeps one current block code (the last code line) and a stack of
// the descriptors whose blocks are open; every other line is applied to the
// descriptor on top of the stack according to the current code. Descriptors
// join the tree only when their end code is read, so an end code that closes
// nothing, or a block of another kind, is ignored, and whatever is still open
// when the text ends is freed.
#include <cstring>

#include "core/invariant.h"
#include "emberloom/graph_sets.h"
#include "emberloom/library_text.h"
#include "emberloom/records.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "io/io_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

// Sprite-data keys older versions wrote that are read and dropped silently.
constexpr const char *k_retired_sprite_data_keys[] = {
    "frames",
    "export_frame_count",
    "current_frame",
    "frame_offset",
    "extra_frames_count",
    "position_x",
    "position_y",
    "position_z",
    "animation_offset_into_camera",
    "frame_width",
    "frame_height",
    "animation_view_mode",
    "loop",
    "seamless",
    "seed",
    "zoom",
    "scale",
    "playback_speed",
    "color_option",
    "export_option",
    "export_with_transparency",
    "camera_position_x",
    "camera_position_y",
    "camera_position_z",
    "camera_pitch",
    "camera_yaw",
    "camera_fov",
    "camera_floor_height",
    "camera_isometric",
    "camera_isometric_scale",
    "camera_hide_floor",
};

// Emitter graph positions the legacy noise conversion reads.
constexpr uint32_t kVelocityTurbulance = embEmitterGraph_overtime_velocity_turbulance;
constexpr uint32_t kNoiseResolution = embEmitterGraph_overtime_noise_resolution;
constexpr uint32_t kMotionRandomness = embEmitterGraph_overtime_motion_randomness;

struct open_block {
  emb_effect_descriptor *descriptor;
  bool sub_effect;  // an effect inside an effect: shares its root effect's graph set
};

struct hash_pair {
  uint64_t stored;
  uint64_t computed;
};

// How a line is split into fields under a code.
enum split_kind {
  kSplitProperty,  // key=value at the first '='
  kSplitComma,  // comma-separated fields (which may hold '=')
  kSplitDefault,  // at '=' when that gives two fields, else at ','
};

struct reader {
  emb_effect_library *library;
  emb_package *package;
  emb_shape_loader shape_loader;
  void *user_data;
  uint32_t file_version;

  uint32_t code;
  emb_vector<open_block> stack;
  emb_effect_descriptor *second_path_owner;  // descriptor whose second path is open
  uint32_t saved_path;  // its first path while the second is open
  uint32_t next_id;
  uint32_t result;
  emb_vector<hash_pair> remap;
  uint64_t first_image_hash;
  bool image_seen;
  uint32_t images_before;
  bool nest_next_effect;  // a sub-effect block was opened: the next effect begins inside the open one
  bool finished;  // the end code was read
  bool out_of_memory;
  emb_vector<emb_str256> fields;
  const emb_key_type_map *key_types;
  // Graph and force graph node lines are appended as they come and each
  // graph is settled once, at the next code line: settling per line would
  // make a long block of node lines quadratic.
  emb_graph_node_batch nodes;
};

// ---------------------------------------------------------------------------
// Small helpers

bool field_is(const emb_vector<emb_str256> &fields, uint32_t i, const char *text) {
  return i < fields.size && std::strcmp(fields.data[i].c_str(), text) == 0;
}

// Copies [start, end) into a field: NUL bytes are skipped and at most 255
// characters kept, as the splitter keeps them.
void copy_field(emb_str256 *field, const char *start, const char *end) {
  field->Clear();
  uint32_t n = 0;
  for (const char *p = start; p < end; ++p) {
    if (*p == '\0') continue;
    if (n < emb_str256::capacity - 1) field->data[n++] = *p;
  }
  field->data[n] = '\0';
  field->size = n + 1;
}

bool is_code_line(const char *line, uint64_t length, uint32_t *code) {
  if (length == 0) return false;
  uint64_t value = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return false;
    if (value <= 0xFFFFFFFFull) value = value * 10 + uint64_t(c - '0');
  }
  *code = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
  return true;
}

emb_effect_descriptor *top(const reader &r) { return r.stack.size ? r.stack.back().descriptor : nullptr; }

// The effect whose block is open: the topmost effect on the stack.
emb_effect_descriptor *open_effect(const reader &r) {
  for (uint32_t i = r.stack.size; i-- > 0;)
    if (r.stack.data[i].descriptor->type == embDescriptorType_effect) return r.stack.data[i].descriptor;
  return nullptr;
}

bool top_is_sub_effect(const reader &r) { return r.stack.size && r.stack.back().sub_effect; }

bool is_property_code(uint32_t code) {
  switch (code) {
    case embTextCode_effect_begin:
    case embTextCode_emitter_begin:
    case embTextCode_sprite_data_begin:
    case embTextCode_folder_begin:
    case embTextCode_preview_camera_begin:
    case embTextCode_ribbon_begin:
    case embTextCode_second_path_begin: return true;
    default: return false;
  }
}

split_kind split_for_code(uint32_t code) {
  if (is_property_code(code)) return kSplitProperty;
  switch (code) {
    case embTextCode_graphs_begin:
    case embTextCode_graph_settings_begin:
    case embTextCode_path_nodes_begin:
    case embTextCode_forces_begin:
    case embTextCode_force_graphs_begin:
    case embTextCode_force_graph_settings_begin:
    case embTextCode_bookmarks_begin:
    case embTextCode_images_begin: return kSplitComma;
    default: return kSplitDefault;
  }
}

void split_default(reader &r, const char *line, uint32_t length) {
  r.fields.clear();
  if (!emb__split_string(line, length, &r.fields, '=')) r.out_of_memory = true;
  if (r.fields.size != 2) {
    r.fields.clear();
    if (!emb__split_string(line, length, &r.fields, ',')) r.out_of_memory = true;
  }
}

// Whether the bytes hold a character that splits library text lines.
bool holds_splitter(const char *start, const char *end) {
  for (const char *p = start; p < end; ++p)
    if (*p == '=' || *p == ',') return true;
  return false;
}

// key=value. A value holding no further '=' or ',' is taken as it stands (an
// empty one only for text keys: "name=" is an empty name). Any other line is
// split as every reader of the format splits it; a text value (a name) that
// held '=' or ',' is reported, since no name may hold them.
void split_property(reader &r, const char *line, uint32_t length) {
  const char *equals = static_cast<const char *>(std::memchr(line, '=', length));
  if (equals) {
    emb_str256 key, value;
    copy_field(&key, line, equals);
    copy_field(&value, equals + 1, line + length);
    uint32_t type = embValueType_unused_4;
    const bool text_key = emb__find_key_type(r.key_types, key.c_str(), &type) && type == embValueType_string;
    if (text_key && holds_splitter(equals + 1, line + length)) r.result |= embErrorCode_some_data_not_loaded;
    if (!key.empty() && (!value.empty() || text_key) && !holds_splitter(equals + 1, line + length)) {
      r.fields.clear();
      if (!r.fields.push_back(key) || !r.fields.push_back(value)) r.out_of_memory = true;
      return;
    }
  }
  split_default(r, line, length);
}

// Bookmark and image lines carry a name among their comma-separated fields:
// one holding '=' is split as every reader of the format splits it (at the
// '=' first), and reported.
void split_named_fields(reader &r, const char *line, uint32_t length) {
  if (std::memchr(line, '=', length)) {
    r.result |= embErrorCode_some_data_not_loaded;
    split_default(r, line, length);
    return;
  }
  r.fields.clear();
  if (!emb__split_string(line, length, &r.fields, ',')) r.out_of_memory = true;
}

void split_fields(reader &r, const char *line, uint32_t length);

// A carriage return inside a line is no line break for the reader, but it is
// for most other tools, and the writer never writes one: names (and every
// other field) hold a space in its place.
void replace_carriage_returns(reader &r) {
  for (emb_str256 &field : r.fields)
    for (uint32_t i = 0; i < emb_str256::capacity && field.data[i]; ++i)
      if (field.data[i] == '\r') field.data[i] = ' ';
}

void split_line(reader &r, const char *line, uint32_t length) {
  split_fields(r, line, length);
  replace_carriage_returns(r);
}

void split_fields(reader &r, const char *line, uint32_t length) {
  switch (split_for_code(r.code)) {
    case kSplitProperty: split_property(r, line, length); break;
    case kSplitComma:
      if (r.code == embTextCode_bookmarks_begin || r.code == embTextCode_images_begin) {
        split_named_fields(r, line, length);
        break;
      }
      r.fields.clear();
      if (!emb__split_string(line, length, &r.fields, ',')) r.out_of_memory = true;
      break;
    case kSplitDefault: split_default(r, line, length); break;
  }
}

// ---------------------------------------------------------------------------
// Descriptors

// Clears the graph set a detached sub-effect tree shares with its root effect,
// so that freeing the tree leaves the root's set alone.
void forget_shared_set(emb_effect_descriptor *d, uint32_t shared) {
  if (!emb__is_descriptor(d)) return;
  if (d->type == embDescriptorType_effect && d->core.graph_set_index == shared) d->core.graph_set_index = EMB_NO_INDEX;
  for (emb_effect_descriptor *child : d->children) forget_shared_set(child, shared);
}

void restore_second_path(reader &r, emb_effect_descriptor *d) {
  if (!r.second_path_owner || (d && r.second_path_owner != d)) return;
  r.second_path_owner->core.path_index = r.saved_path;
  r.second_path_owner = nullptr;
  r.saved_path = EMB_NO_INDEX;
}

// Frees a descriptor that did not join the tree, with what is below it.
void discard(reader &r, emb_effect_descriptor *d, bool sub_effect) {
  if (!d) return;
  restore_second_path(r, d);
  if (sub_effect && d->core.graph_set_index != EMB_NO_INDEX) forget_shared_set(d, d->core.graph_set_index);
  emb__free_effect_descriptor(d);
}

void pop(reader &r) {
  if (r.stack.size) r.stack.pop_back();
}

void push(reader &r, emb_effect_descriptor *d, bool sub_effect) {
  open_block block = {d, sub_effect};
  if (!r.stack.push_back(block)) {
    r.out_of_memory = true;
    discard(r, d, sub_effect);
  }
}

// A new descriptor of the type, owned by the library, with the next id.
emb_effect_descriptor *new_descriptor(reader &r, emb_descriptor_type type) {
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
  if (!d) {
    r.out_of_memory = true;
    return nullptr;
  }
  d->library = r.library;
  d->uid = r.next_id++;
  return d;
}

// Takes the records of a new descriptor; false (the caller discards it) when
// memory ran out.
bool take_graph_set(emb_effect_descriptor *d, uint32_t kind, uint32_t *index) {
  *index = emb__add_graph_set(d->library, kind);
  return *index != EMB_NO_INDEX;
}

bool take_transform(emb_effect_descriptor *d) {
  d->core.transform_graph_set_index = emb__add_transform_graphs(d->library);
  return d->core.transform_graph_set_index != EMB_NO_INDEX && emb__init_transform_graphs(d, false);
}

bool too_deep(reader &r) {
  if (r.stack.size < emb_library_text_max_depth) return false;
  r.result |= embErrorCode_some_data_not_loaded;
  return true;
}

void begin_effect(reader &r) {
  const bool nest = r.nest_next_effect;
  r.nest_next_effect = false;
  emb_effect_descriptor *parent = open_effect(r);
  if (parent && !nest) return;  // an effect begin inside an open effect changes nothing
  if (too_deep(r)) return;
  emb_effect_library *library = r.library;
  emb_effect_descriptor *d = new_descriptor(r, embDescriptorType_effect);
  if (!d) return;
  bool ok = true;
  if (parent) {
    // A sub-effect plays under its root effect's graphs.
    d->core.graph_set_index = parent->core.graph_set_index;
  } else if (r.stack.size <= 1) {
    ok = take_graph_set(d, embGraphSetKind_effect, &d->core.graph_set_index) && emb__init_effect_graphs(d, false);
  }
  ok = ok && take_transform(d);
  ok = ok && emb__add_sprite_data_settings(library, d) != EMB_NO_INDEX;
  ok = ok && emb__add_effect_camera_settings(library, d) != EMB_NO_INDEX;
  if (!ok) {
    r.out_of_memory = true;
    discard(r, d, parent != nullptr);
    return;
  }
  push(r, d, parent != nullptr);
}

void begin_emitter(reader &r, bool ribbon) {
  if (too_deep(r)) return;
  emb_effect_library *library = r.library;
  emb_effect_descriptor *d = new_descriptor(r, ribbon ? embDescriptorType_ribbon_emitter : embDescriptorType_emitter);
  if (!d) return;
  // The file supplies every flag.
  d->property_flags = 0;
  d->emitter_flags = 0;
  d->core.path_index = EMB_NO_INDEX;
  d->core.morph_path_index = EMB_NO_INDEX;
  bool ok;
  if (ribbon) {
    d->ribbon_flags = embRibbonFlag_static_ribbon;
    d->core.properties_index = emb__allocate_ribbon_properties(library);
    d->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    ok = d->core.properties_index != EMB_NO_INDEX && d->core.spawn_controls_index != EMB_NO_INDEX &&
         take_graph_set(d, embGraphSetKind_ribbon_emitter, &d->core.graph_set_index) &&
         emb__init_ribbon_graphs(d, false);
  } else {
    d->core.properties_index = emb__allocate_emitter_properties(library);
    d->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    d->core.particle_properties_index = emb__allocate_particle_properties(library);
    ok = d->core.properties_index != EMB_NO_INDEX && d->core.spawn_controls_index != EMB_NO_INDEX &&
         d->core.particle_properties_index != EMB_NO_INDEX &&
         take_graph_set(d, embGraphSetKind_emitter, &d->core.graph_set_index) && emb__init_emitter_graphs(d, false);
  }
  ok = ok && take_transform(d);
  if (!ok) {
    r.out_of_memory = true;
    discard(r, d, false);
    return;
  }
  push(r, d, false);
}

void begin_folder(reader &r) {
  if (too_deep(r)) return;
  if (emb_effect_descriptor *d = new_descriptor(r, embDescriptorType_folder)) push(r, d, false);
}

void begin_second_path(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d || r.second_path_owner) return;
  if (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter) return;
  if (d->core.morph_path_index == EMB_NO_INDEX) {
    const uint32_t index = emb__add_emitter_path(r.library);
    emb_emitter_path *path = r.library->emitter_paths.at(index);
    if (!path) {
      r.out_of_memory = true;
      return;
    }
    path->nodes.clear();
    d->core.morph_path_index = index;
  }
  r.second_path_owner = d;
  r.saved_path = d->core.path_index;
  d->core.path_index = d->core.morph_path_index;
}

// The largest value of an emitter graph (0 when the emitter has none there).
float graph_max(emb_effect_descriptor *d, uint32_t position) {
  const emb_graph *graph = emb__get_effect_graph(d, position);
  return graph ? emb__get_graph_max_value(graph) : 0.0f;
}

// Older files kept the noise choice in the emitter properties; it is a Noise
// force now.
void convert_legacy_noise(reader &r, emb_effect_descriptor *d) {
  emb_emitter_properties *properties = emb__get_emitter_properties(d);
  if (!properties || properties->noise_algorithm == 0) return;
  const uint32_t algorithm = properties->noise_algorithm;
  properties->noise_algorithm = 0;
  const uint32_t count = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
  for (uint32_t i = 0; i < count; ++i)
    if (properties->forces[i].kind == embForceKind_noise) return;

  bool in_use;
  if (algorithm == embNoiseAlgorithm_white_noise) {
    in_use = graph_max(d, kMotionRandomness) > 0.0f;
  } else {
    in_use = graph_max(d, kVelocityTurbulance) > 0.0f && graph_max(d, kNoiseResolution) > 0.0f;
    const emb_graph *turbulance = emb__get_effect_graph(d, kVelocityTurbulance);
    if (!in_use && turbulance && (turbulance->flags & embGraphFlag_bezier)) {
      const emb_graph_node *first = emb__get_graph_node(turbulance, 0);
      const emb_graph_node *second = emb__get_graph_node(turbulance, 1);
      in_use = (first && first->right_y != 0.0f) ||
               (emb__get_graph_node_count(turbulance) == 2 && second && second->left_y != 0.0f);
    }
  }
  if (!in_use) return;
  emb_force *force = emb__add_force(d, embForceKind_noise);
  if (!force) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  force->noise_algorithm = algorithm;
  force->strength = 1.0f;
}

// The last steps of an emitter or ribbon block: it joins the open effect.
void attach_emitter(reader &r, emb_effect_descriptor *d) {
  if (!emb__init_missing_graphs(d)) r.result |= embErrorCode_some_data_not_loaded;
  emb__update_emitter_max_life(d);
  if (d->type == embDescriptorType_emitter) convert_legacy_noise(r, d);
  d->property_flags |= embPropertyFlag_enabled;
  emb_effect_descriptor *effect = open_effect(r);
  if (!effect) {
    // An emitter outside any effect has nothing to belong to.
    r.result |= embErrorCode_some_data_not_loaded;
    discard(r, d, false);
    return;
  }
  if (!effect->children.push_back(d)) {
    r.out_of_memory = true;
    discard(r, d, false);
  }
}

void end_emitter(reader &r, bool ribbon) {
  emb_effect_descriptor *d = top(r);
  const uint32_t type = ribbon ? embDescriptorType_ribbon_emitter : embDescriptorType_emitter;
  if (!d || d->type != type) {
    r.result |= embErrorCode_some_data_not_loaded;  // closes nothing of its kind
    return;
  }
  restore_second_path(r, d);
  pop(r);
  if (ribbon) {
    if ((d->ribbon_flags & embRibbonFlag_ribbon_path_morph) && d->core.path_index != EMB_NO_INDEX &&
        d->core.morph_path_index == EMB_NO_INDEX) {
      // A morphing ribbon whose file kept one path morphs towards a copy of it.
      const uint32_t copy = emb__clone_emitter_path(r.library, d->core.path_index, r.library);
      if (copy != EMB_NO_INDEX) {
        d->core.morph_path_index = copy;
      } else {
        r.result |= embErrorCode_some_data_not_loaded;
      }
    }
    if (emb_ribbon_properties *properties = emb__get_ribbon_properties(d))
      properties->unkeyed_1[1] = properties->ribbon_segment_count;
  }
  attach_emitter(r, d);
}

void end_effect(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d || d->type != embDescriptorType_effect) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  const bool sub_effect = top_is_sub_effect(r);
  emb__compact_bookmarks(d);
  emb__reindex_children(d);
  pop(r);
  if (!emb__init_missing_graphs(d)) r.result |= embErrorCode_some_data_not_loaded;

  emb_vector<emb_effect_descriptor *> *list = nullptr;
  emb_effect_descriptor *below = top(r);
  if (sub_effect) {
    emb_effect_descriptor *parent = open_effect(r);
    if (parent) list = &parent->children;
  } else if (!below) {
    list = &r.library->roots;
  } else if (below->type == embDescriptorType_folder) {
    list = &below->children;
  }
  if (!list) {
    // Nested in a way the format does not know (an effect inside an emitter).
    r.result |= embErrorCode_some_data_not_loaded;
    discard(r, d, sub_effect);
    return;
  }
  if (!list->push_back(d)) {
    r.out_of_memory = true;
    discard(r, d, sub_effect);
  }
}

void end_folder(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d || d->type != embDescriptorType_folder) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  pop(r);
  // Folders stand only in the root list: a folder inside a folder becomes a root.
  if (!r.library->roots.push_back(d)) {
    r.out_of_memory = true;
    discard(r, d, false);
  }
}

// Settles the graphs of the node block that just ended, before any code
// action can use or free them.
void settle_nodes(reader &r) {
  if (r.nodes.graphs.size && !emb__settle_graph_node_batch(&r.nodes)) r.out_of_memory = true;
}

void run_code(reader &r, uint32_t code) {
  settle_nodes(r);
  r.code = code;
  switch (code) {
    case embTextCode_effect_begin: begin_effect(r); break;
    case embTextCode_emitter_begin: begin_emitter(r, false); break;
    case embTextCode_ribbon_begin: begin_emitter(r, true); break;
    case embTextCode_folder_begin: begin_folder(r); break;
    case embTextCode_second_path_begin: begin_second_path(r); break;
    case embTextCode_second_path_end: restore_second_path(r, nullptr); break;
    case embTextCode_emitter_end: end_emitter(r, false); break;
    case embTextCode_ribbon_end: end_emitter(r, true); break;
    case embTextCode_effect_end: end_effect(r); break;
    case embTextCode_folder_end: end_folder(r); break;
    case embTextCode_sub_effect_begin: r.nest_next_effect = true; break;
    case embTextCode_sub_effect_end: r.nest_next_effect = false; break;
    case embTextCode_library_end: r.finished = true; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Lines

bool is_retired_sprite_data_key(const char *key) {
  for (const char *retired : k_retired_sprite_data_keys)
    if (std::strcmp(key, retired) == 0) return true;
  return false;
}

void read_property(reader &r) {
  const char *key = r.fields.data[0].c_str();
  uint32_t type = 0;
  if (!emb__find_key_type(r.key_types, key, &type)) {
    if (!(r.code == embTextCode_sprite_data_begin && is_retired_sprite_data_key(key)))
      r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  if (emb_effect_descriptor *d = top(r)) emb__assign_key(d, key, r.fields.data[1].c_str());
}

void read_graph_node(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d) return;
  if (d->type == embDescriptorType_effect) {
    if (top_is_sub_effect(r)) {
      // Only its own transform graphs: the others are its root effect's.
      uint32_t type = 0;
      if (!emb__find_key_type(r.key_types, r.fields.data[0].c_str(), &type) || type != embValueType_transform_graph)
        return;
    } else if (r.stack.size > 2) {
      return;  // deeper effects keep no graphs of their own
    }
  } else if (d->type == embDescriptorType_folder) {
    return;
  }
  emb__assign_graph_line(d, &r.fields, &r.nodes);
}

void read_graph_settings(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d) return;
  if (top_is_sub_effect(r)) {
    uint32_t type = 0;
    if (emb__find_key_type(r.key_types, r.fields.data[0].c_str(), &type) && type == embValueType_graph) return;
  }
  emb__assign_graph_settings_line(d, &r.fields);
}

void read_path_node(reader &r) {
  emb_effect_descriptor *d = top(r);
  if (!d || r.fields.size < 3 || d->core.path_index == EMB_NO_INDEX) return;
  emb_emitter_path *path = r.library->emitter_paths.at(d->core.path_index);
  if (!path) return;
  emb_path_node node;
  if (!emb__parse_strict_float(r.fields.data[0].c_str(), &node.x) ||
      !emb__parse_strict_float(r.fields.data[1].c_str(), &node.y) ||
      !emb__parse_strict_float(r.fields.data[2].c_str(), &node.z)) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  if (!path->nodes.push_back(node)) r.out_of_memory = true;
}

void read_image(reader &r) {
  const emb_vector<emb_str256> &f = r.fields;
  if (f.size < 5) return;
  emb_image_data record;
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  record.file_name.Set(f.data[0].c_str());

  int32_t frames = 0, width = 0, height = 0;
  uint32_t format = embImageFormat_undetermined;
  uint64_t stored_hash = 0;
  bool ok = emb__parse_strict_uint(f.data[1].c_str(), &record.legacy) &&
            emb__parse_strict_int(f.data[2].c_str(), &frames) && emb__parse_strict_int(f.data[3].c_str(), &width) &&
            emb__parse_strict_int(f.data[4].c_str(), &height);
  if (ok && r.file_version >= 6 && f.size >= 6) ok = emb__parse_strict_uint(f.data[5].c_str(), &format);
  if (ok && f.size >= 7) ok = emb__parse_strict_uint64(f.data[6].c_str(), &stored_hash);
  if (!ok) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  // Counts and sizes drive loops and allocations of the GPU shape table.
  if (frames < 0) frames = 0;
  if (frames > int32_t(emb_max_image_frames)) frames = int32_t(emb_max_image_frames);
  record.frame_count = float(frames);
  record.frame_width = float(width > 0 ? width : 0);
  record.frame_height = float(height > 0 ? height : 0);
  if (format > embImageFormat_rgba_bc7) format = embImageFormat_undetermined;
  const char *entry_name = f.size >= 8 ? f.data[7].c_str() : f.data[0].c_str();

  emb_effect_library *library = r.library;
  if (r.images_before && stored_hash && library->images.Contains(stored_hash)) {
    // Read again into a library that keeps its images: this one is there.
    r.image_seen = true;
    if (!r.first_image_hash) r.first_image_hash = stored_hash;
    return;
  }
  emb_package_entry *entry = r.package ? emb__get_package_entry(r.package, entry_name) : nullptr;
  if (!entry) return;  // no bytes for this image
  const void *bytes = entry->data.data;
  const uint64_t size = entry->size;

  const uint64_t hash = emb_Hash(nullptr, bytes, size, 0);
  if (stored_hash && stored_hash != hash) {
    hash_pair pair = {stored_hash, hash};
    if (!r.remap.push_back(pair)) r.out_of_memory = true;
  }
  if (!emb__record_shape(library, hash, entry_name, bytes, size)) r.out_of_memory = true;
  record.hash = hash;
  record.format = format ? format : emb__detect_image_format(bytes, size);
  if (r.shape_loader) r.shape_loader(record.file_name.c_str(), &record, bytes, size, r.user_data);
  if (!library->images.Insert(hash, record)) {
    r.out_of_memory = true;
    return;
  }
  r.image_seen = true;
  if (!r.first_image_hash) r.first_image_hash = hash;
  if (!record.host_image) r.result |= embErrorCode_some_images_loaded_without_user_ptr;
}

void read_line(reader &r, const char *line, uint64_t length, bool first) {
  // Lines beyond 4 GiB are not library text; the splitter takes 32-bit lengths.
  const uint32_t n = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(length);
  if (first) {
    split_default(r, line, n);
    uint32_t version = 0;
    if (r.fields.size == 2 && field_is(r.fields, 0, "library_version") &&
        emb__parse_strict_uint(r.fields.data[1].c_str(), &version))
      r.library->library_version = version;
  }
  uint32_t code = 0;
  if (is_code_line(line, length, &code)) {
    run_code(r, code);
    return;
  }
  if (r.code == embTextCode_effect_begin && !open_effect(r)) return;
  if (r.code == embTextCode_spawn_maps_begin) {
    if (!emb__read_spawn_map_line(r.library, line, length)) r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  split_line(r, line, n);
  if (r.fields.size < 2) {
    r.result |= embErrorCode_some_data_not_loaded;
    return;
  }
  if (is_property_code(r.code)) {
    read_property(r);
    return;
  }
  emb_effect_descriptor *d = top(r);
  switch (r.code) {
    case embTextCode_graphs_begin: read_graph_node(r); break;
    case embTextCode_graph_settings_begin: read_graph_settings(r); break;
    case embTextCode_path_nodes_begin: read_path_node(r); break;
    case embTextCode_forces_begin:
      if (d && d->type == embDescriptorType_emitter && emb__get_emitter_properties(d))
        emb__assign_force_line(d, &r.fields);
      break;
    case embTextCode_force_graphs_begin:
      if (d && r.fields.size >= 8) emb__assign_force_graph_line(d, &r.fields, &r.nodes);
      break;
    case embTextCode_force_graph_settings_begin:
      if (d) emb__assign_force_graph_settings(d, &r.fields);
      break;
    case embTextCode_bookmarks_begin:
      if (d) emb__assign_bookmark_line(d, &r.fields);
      break;
    case embTextCode_images_begin: read_image(r); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Finishing

// Before version 4 a ribbon's clip size was absolute; it is relative to the
// clip offset now.
void convert_ribbon_clip_sizes(emb_effect_library *library) {
  for (emb_graph_set &set : library->graph_sets) {
    if (set.owner_kind != embGraphSetKind_ribbon_emitter || set.graphs.size < embRibbonGraph_count) continue;
    emb_graph *size = &set.graphs.data[embRibbonGraph_overtime_clip_size];
    const emb_graph *offset = &set.graphs.data[embRibbonGraph_overtime_clip_offset];
    const uint32_t count = emb__get_graph_node_count(size);
    for (uint32_t n = 0; n < count; ++n) {
      emb_graph_node *node = emb__get_graph_node(size, n);
      const float value = node->value - emb__get_graph_value_bezier(offset, node->frame);
      node->value = value > 0.0f ? value : 0.0f;
    }
  }
}

void remap_image_hashes(reader &r) {
  if (r.remap.size == 0) return;
  for (emb_spawn_controls &spawn : r.library->spawn_controls) {
    for (const hash_pair &pair : r.remap) {
      if (spawn.image_hash == pair.stored) {
        spawn.image_hash = pair.computed;
        break;
      }
    }
  }
  r.result |= embErrorCode_image_hashes_remapped;
}

void prepare_paths(emb_effect_library *library) {
  for (uint32_t i = 0; i < library->emitter_paths.size; ++i) {
    emb_emitter_path *path = library->emitter_paths.at(i);
    if (path && path->rebuild == 0) emb__build_path_nodes(path);  // slots on the free list are marked
  }
}

void finish(reader &r, emb_shape_data_callback shape_data_callback) {
  emb_effect_library *library = r.library;
  settle_nodes(r);
  restore_second_path(r, nullptr);
  // Blocks the text left open have nothing to belong to.
  if (r.stack.size) r.result |= embErrorCode_some_data_not_loaded;
  while (r.stack.size) {
    const open_block block = r.stack.back();
    r.stack.pop_back();
    discard(r, block.descriptor, block.sub_effect);
  }

  library->file_version = r.file_version;
  if (r.file_version < EMB_LIBRARY_TEXT_FILE_VERSION) r.result |= embErrorCode_file_version_out_of_date;
  if (r.file_version < 4) convert_ribbon_clip_sizes(library);

  emb__prepare_library_after_load(library);
  emb__reindex_library(library);
  remap_image_hashes(r);
  if (r.image_seen) emb__update_library_shapes(library, r.first_image_hash);

  emb__update_library_path_index(library);
  prepare_paths(library);
  emb__update_library_emitter_flags(library);

  library->shape_callback = shape_data_callback;
  if (shape_data_callback) emb_UpdateLibraryGPUShapes(library);
  emb__update_global_lookup_data();
  library->next_uid = int32_t(r.next_id);
  if (r.out_of_memory) r.result |= embErrorCode_some_data_not_loaded;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spawn maps

bool emb__decode_base64(const char *text, uint64_t length, emb_vector<uint8_t> *out) {
  if (!EMB_INVARIANT(out)) return false;
  if (!text) return true;
  uint64_t usable = 0;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (usable < length && value_of(text[usable]) >= 0) ++usable;
  const uint64_t bytes = usable / 4 * 3 + (usable % 4 == 3 ? 2 : usable % 4 == 2 ? 1 : 0);
  if (uint64_t(out->size) + bytes > 0xFFFFFFF0ull || !out->reserve(uint32_t(out->size + bytes))) return false;
  uint32_t bits = 0;
  int held = 0;
  for (uint64_t i = 0; i < usable; ++i) {
    bits = bits << 6 | uint32_t(value_of(text[i]));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out->push_back(uint8_t(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  return true;
}

bool emb__unpack_bits(const uint8_t *bytes, uint64_t count, uint8_t *output, uint64_t size) {
  if ((!bytes && count) || (!output && size)) return false;
  uint64_t in = 0, out = 0;
  while (in < count) {
    const uint8_t control = bytes[in++];
    if (control < 128) {
      const uint64_t n = uint64_t(control) + 1;
      if (n > count - in || n > size - out) return false;
      std::memcpy(output + out, bytes + in, n);
      in += n;
      out += n;
    } else if (control > 128) {
      const uint64_t n = 257 - uint64_t(control);
      if (in >= count || n > size - out) return false;
      std::memset(output + out, bytes[in++], n);
      out += n;
    }
  }
  return out == size;
}

bool emb__read_spawn_map_line(emb_effect_library *library, const char *line, uint64_t length) {
  if (!library || !line) return false;
  // Up to four commas give five fields; the last, the base64 data, runs to the
  // end of the line whatever its length.
  uint64_t comma[4];
  uint32_t found = 0;
  for (uint64_t i = 0; i < length && found < 4; ++i)
    if (line[i] == ',') comma[found++] = i;
  if (found < 4) return false;
  if (comma[0] != 9 || std::memcmp(line, "spawn_map", 9) != 0) return false;

  uint32_t side[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const uint64_t start = comma[k + 1] + 1, end = comma[k + 2];
    emb_str32 number;
    if (end - start >= emb_str32::capacity) return false;
    number.Clear();
    std::memcpy(number.data, line + start, end - start);
    number.size = uint32_t(end - start + 1);
    if (!emb__parse_strict_uint(number.c_str(), &side[k]) || side[k] < 1 || side[k] > 4096) return false;
  }
  const uint32_t width = side[0], height = side[1];

  emb_vector<uint8_t> packed = {};
  emb_vector<uint8_t> pixels = {};
  bool ok = emb__decode_base64(line + comma[3] + 1, length - comma[3] - 1, &packed);
  // Two bytes of PackBits give at most 128 bytes: a line too short for its mask
  // fails before the mask is allocated.
  ok = ok && uint64_t(width) * height <= (uint64_t(packed.size) / 2 + 1) * 128;
  ok = ok && pixels.resize(width * height) &&
       emb__unpack_bits(packed.data, packed.size, pixels.data, uint64_t(width) * height);
  if (ok) ok = emb__add_spawn_map(library, pixels.data, width, height) != 0;
  packed.free();
  pixels.free();
  return ok;
}

// ---------------------------------------------------------------------------
// Reading

uint32_t emb__read_library_text(emb_effect_library *library, const char *text, uint64_t length, uint32_t file_version,
                                emb_package *package, emb_shape_loader shape_loader,
                                emb_shape_data_callback shape_data_callback, void *user_data) {
  if (!library || (!text && length)) return embErrorCode_data_could_not_be_loaded;
  emb__build_icosphere_points();

  reader r;
  std::memset(static_cast<void *>(&r), 0, sizeof r);
  r.library = library;
  r.package = package;
  r.shape_loader = shape_loader;
  r.user_data = user_data;
  r.file_version = file_version;
  r.saved_path = EMB_NO_INDEX;
  r.images_before = library->images.Count();
  // Ids count from 0 in a new library; read into one that holds descriptors,
  // they go on after its last uid so that uids stay unique.
  if (library->roots.size || library->next_uid > 0) r.next_id = uint32_t(library->next_uid) + 1;
  r.key_types = emb__library_key_types();

  const char *end = text + length;
  if (length && end[-1] == '\0') --end;  // the terminating NUL of a text stream
  bool first = true;
  for (const char *p = text; p && p < end && !r.finished && !r.out_of_memory;) {
    const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *line_end = newline ? newline : end;
    const char *next = newline ? newline + 1 : end;
    if (line_end > p && line_end[-1] == '\r') --line_end;
    read_line(r, p, uint64_t(line_end - p), first);
    first = false;
    p = next;
  }

  finish(r, shape_data_callback);
  r.stack.free();
  r.remap.free();
  r.fields.free();
  emb__free_graph_node_batch(&r.nodes);
  return r.result;
}

uint32_t emb__load_library_data(emb_package *package, emb_effect_library *library, emb_shape_loader shape_loader,
                                emb_shape_data_callback shape_data_callback, void *user_data) {
  if (!package || !library) return embErrorCode_data_could_not_be_loaded;
  emb_package_entry *entry = emb__get_package_entry(package, "data.txt");
  if (!entry) return embErrorCode_data_could_not_be_loaded;
  return emb__read_library_text(library, entry->data.data, entry->size, package->header.file_version, package,
                                shape_loader, shape_data_callback, user_data);
}
