// Descriptor line operations and the property query by key: the per-line
// setters the library text reader and the editor's edit history apply to a
// descriptor, the strict number parsing they share, and the queries that read
// a descriptor's values back by key together with the small record accessors
// they use.
//
// Lines come from library files written by other people: every index a line
// carries (graph position, node value, force slot, bookmark slot) is checked
// against what the descriptor really holds, and a line that does not fit is
// ignored. Only three lines are reported, through the runtime's message
// callback: a graph node line whose graph name is unknown ("%s graph index was
// found to be invalid."), a graph settings line whose key is unknown ("%s data
// type was found to be invalid.") or whose graph name is ("%s property graph
// index was found to be invalid.").
//
// None of these take locks: apply lines only while no stage update reads the
// library, and run the queries only while nobody edits it.
#pragma once

#include <cstdint>

#include "emberloom/keyvalue.h"
#include "emberloom/library.h"

struct emb_graph_node_batch;

// ---------------------------------------------------------------------------
// Strict numbers
//
// Base 10 only; the whole text must be consumed and at least one digit read;
// leading white space and one sign are accepted; the "C" locale's decimal
// point is used whatever the process locale is. A refused text leaves *out
// unchanged and gives false.

// -2147483648 .. 2147483647.
bool emb__parse_strict_int(const char *text, int32_t *out);
// 0 .. 4294967295; a leading '-' is accepted and wraps modulo 2^32 ("-1" is
// 4294967295).
bool emb__parse_strict_uint(const char *text, uint32_t *out);
// 0 .. 2^64 - 1; a leading '-' wraps modulo 2^64.
bool emb__parse_strict_uint64(const char *text, uint64_t *out);
// A finite float in decimal or decimal-exponent notation ("1.5", "-.25",
// "3e2"). Hexadecimal floats, infinities, NaN and magnitudes beyond the
// float range are refused; values too small for a normal float are kept as
// the nearest float.
bool emb__parse_strict_float(const char *text, float *out);

// ---------------------------------------------------------------------------
// Line operations
//
// `fields` is a line split into fields (emb__split_string: at most 255
// characters each). The key-type map and the graph-name map of the runtime
// context are used; without a context nothing is applied.

// Applies one key=value property by the key's type in the key-type map:
// "name" (the only string key used) becomes the descriptor's name cut to 63
// characters; int, uint, float, bool (an integer, non-zero for true) and
// uint64 values are parsed strictly and handed to the typed setters below; a
// graph key's value is split at '=' and applied as a graph node line whose
// fields follow the key. Unknown keys, other types and refused numbers change
// nothing.
void emb__assign_key(emb_effect_descriptor *descriptor, const char *key, const char *value);
// emb__assign_key with fields 0 and 1 (nothing with fewer than two fields).
void emb__assign_key_value_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields);
// A whole "key=value" text, split at its first '=' only, so the value may
// itself contain '=' ("name=a=b" names the descriptor "a=b"). Key and value
// are cut to 255 characters like split fields. Nothing without a '=' or with
// an empty key.
void emb__assign_key_value_text(emb_effect_descriptor *descriptor, const char *line);

// Typed setters. Each looks the key up among the keys of its type and writes
// the record that holds it, clamped to the key's limits; a key the descriptor
// has no record for (or a key of another type) changes nothing.
//
// Float keys. Clamps: "preview_camera_isometric_scale" 0 becomes 5;
// "loop_length", "noise_offset_variation", "single_decay_time",
// "single_decay_shape", "noise_base_offset_range", "spawn_distance_spacing"
// and "spawn_distance_max_rate" at least 0; "path_rotation_jitter",
// "emission_jitter" and "roll_jitter" 0 to 1; "noise_speed_bias" -1 to 1. The
// retired "spawn_rate_over_distance" x sets the spawn distance spacing to 1 / x
// and the max rate to 0 when x > 0, else both to 0.
void emb__assign_descriptor_float(emb_effect_descriptor *descriptor, const char *key, float value);
// Int keys. "emission_direction" outside 0..5 becomes 1; "emission_distribution",
// "roll_distribution" and "path_rotation_distribution" outside 0..3 become 0;
// "emission_layout" 1 sets the ring bit, 2 the spiral bit, anything else
// neither; "color_interpolation_mode" goes to the descriptor's main graph set.
void emb__assign_descriptor_value_int(emb_effect_descriptor *descriptor, const char *key, int32_t value);
// Uint keys. "layer" 4 or more becomes 3; "spawn_map_resolution" 16 to 4096;
// "spawn_map_threshold" 1 to 255; "emission_divisions", "roll_divisions" and
// "path_rotation_divisions" 0 becomes 1; "vector_align_type" 4 or more
// becomes 0; "sort_passes" at most 5; "billboard_option" keeps its low two
// bits in the particle properties' flag bits 0-1; "sprite_data_flags" always
// gets bit 2 (value 4).
void emb__assign_descriptor_value_uint(emb_effect_descriptor *descriptor, const char *key, uint32_t value);
// Bool keys: the key's flag bit set or cleared. "draw_order_by_depth" and
// "draw_order_by_age", like "path_mode_origin" and "path_mode_node", exclude
// each other: setting one clears the other.
void emb__assign_descriptor_switch(emb_effect_descriptor *descriptor, const char *key, bool value);
// Uint64 keys: "image_hash", "paired_emitter_hash", "spawn_map_hash" and
// "spawn_map_source_hash" of the spawn controls.
void emb__assign_descriptor_value_uint64(emb_effect_descriptor *descriptor, const char *key, uint64_t value);

// Graph node line: graph key, frame, value, curve flag, left handle x, y,
// right handle x, y (missing fields read as 0). The key names a graph of the
// descriptor's main graph set ("emitter_" / "ribbon_" + key for emitters) or
// of its transform set; the node is added unless the graph has a node at that
// frame already. A name that names no graph of this descriptor's set gives
// the message "%s graph index was found to be invalid.". The retired key
// "variation_noise_offset" raises a particle emitter's noise offset variation
// to field 2 instead. With a batch the node is appended to the graph and only
// checked, sorted and given handles when the batch is settled.
void emb__assign_graph_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields,
                            emb_graph_node_batch *batch = nullptr);
// The node of a graph node line: frame = field 1, value = field 2, curve flag
// = field 3 (non-zero gives node flags 9: curve and handles placed by hand),
// left handle = fields 4, 5, right handle = fields 6, 7. Missing or refused
// fields read as 0; index and id are left 0 for the graph to assign.
emb_graph_node emb__assign_graph_value_node(const emb_vector<emb_str256> *fields);

// Graph settings line: graph key, then key=value settings (see below) for
// that graph of the descriptor's main or transform set.
void emb__assign_graph_settings_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields);
// Every field that splits at its first '=' into a non-empty key and value is
// a setting: "easing_type" (and its retired name "sampling_type"),
// "oscillator_type", "oscillator_frequency", "oscillator_amplitude",
// "oscillator_offset_x", "oscillator_offset_y", "use_bezier_sampling",
// "enable_oscillator", "multi_node"; others are ignored. The graph's
// oscillator lanes are refreshed afterwards.
void emb__assign_graph_settings_values(emb_graph *graph, const emb_vector<emb_str256> *fields);

// Force line of a particle emitter with emitter properties: field 0 the
// layout ("force3", the older layout without a delay field, or the oldest
// "force"), field 1 the force slot 0..7. Missing forces up to the slot are
// added first (and stay even when the rest of the line is refused). Kinds
// other than 0..4 leave the slot as it was taken.
void emb__assign_force_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields);
// A node (at least eight fields) or the settings (at least one field) of the
// force graph named by field 0, "<graph name>_<force slot>"; a node goes into
// the batch when one is given, as for emb__assign_graph_line.
void emb__assign_force_graph_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields,
                                  emb_graph_node_batch *batch = nullptr);
void emb__assign_force_graph_settings(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields);

// Bookmark line of an effect: "bookmark", slot (0..7), time (above 0), flags
// and optionally a name whose commas split it into further fields (they are
// put back together and stored as spaces).
void emb__assign_bookmark_line(emb_effect_descriptor *descriptor, const emb_vector<emb_str256> *fields);
// The bookmark's name becomes the text (null gives ""), at most 62
// characters, with every ',' stored as ' '.
void emb__store_bookmark_name(emb_bookmark *bookmark, const char *text);

// ---------------------------------------------------------------------------
// Property query by key

// True and the value, typed as the key-type map types the key, when the key
// is answered for this kind of descriptor: "name" by every descriptor, the
// descriptor's own fields and flag bits by effects, emitters and ribbon
// emitters, and the keys of a record only by descriptors that hold that
// record (spawn controls, emitter properties, particle properties, ribbon
// properties, emitter path, an effect's sprite-data settings and preview
// camera). False, and *out untouched, otherwise. The key is compared exactly
// (case-sensitive). A string value points at the descriptor's own characters.
bool emb__descriptor_property(const emb_effect_descriptor *descriptor, const char *key, emb_property_value *out);
// The value as text ("%s", "%i", "%u", "%f", bool as 0 or 1, "%llu"). The
// string is cleared first; when the key is not answered it stays empty and
// the message "Emberloom error: property \"<key>\" not found, or it doesn't
// apply to this descriptor type." is sent. Returns out.
emb_str256 *emb__get_property_text(emb_str256 *out, const emb_effect_descriptor *descriptor, const char *key);

// Number of keys the query can answer (over all descriptor kinds).
inline constexpr uint32_t emb_property_query_key_count = 159;
// Key n of the query's keys in the order they are tried, or null.
const char *emb__get_property_query_key(uint32_t n);

// ---------------------------------------------------------------------------
// Record accessors

// The descriptor's spawn controls, or null when it has none (or no library).
emb_spawn_controls *emb__get_spawn_controls(const emb_effect_descriptor *descriptor);
// A ribbon emitter's ribbon properties, or null for any other descriptor or
// when it has none.
emb_ribbon_properties *emb__get_ribbon_properties(const emb_effect_descriptor *descriptor);
// The descriptor's emitter path, or null when it has none.
emb_emitter_path *emb__get_descriptor_path(const emb_effect_descriptor *descriptor);
// An effect's sprite-data settings and preview camera, or null for other
// descriptors and effects without one.
emb_sprite_data_settings *emb__get_descriptor_sprite_data_settings(const emb_effect_descriptor *descriptor);
emb_preview_camera_settings *emb__get_descriptor_preview_camera(const emb_effect_descriptor *descriptor);
// The descriptor's main graph set, or null.
emb_graph_set *emb__get_descriptor_graph_set(const emb_effect_descriptor *descriptor);

// The effect whose graphs the descriptor plays under: the descriptor itself
// when it has no parent or its parent is a folder; otherwise the topmost
// ancestor reached through parents that are not folders. Null for null.
emb_effect_descriptor *emb__get_root_effect(emb_effect_descriptor *descriptor);

// The library's spawn map stored under the hash; null for hash 0, a null
// library or a hash it does not hold.
emb_spawn_map *emb__get_spawn_map(emb_effect_library *library, uint64_t hash);

// How many times a ribbon's segments are subdivided (1, 2, 4 or 8): the
// smallest of those whose product with the least value v of the set's
// "overtime_clip_size" graph (position 27) is at least 1; 8 when v is not
// above 0 or the graph has no node (or the set is null or has no such graph).
// A constant easing graph uses its first node's value as v.
uint32_t emb__get_ribbon_segment_multiplier(const emb_graph_set *set);
