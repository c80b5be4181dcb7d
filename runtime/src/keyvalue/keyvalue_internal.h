// Key vocabulary, graph and colour-mode names, typed key/value stores and
// key=value settings files, shared by the library text reader and writer, the
// property query and the editor.
#pragma once

#include <cstdint>

#include "context/context_internal.h"
#include "emberloom/keyvalue.h"

// ---------------------------------------------------------------------------
// Key vocabulary.

// Number of distinct library keys the builder inserts.
inline constexpr uint32_t emb_library_key_count = 325;

// Fills a key-type map with every library key and its emb_value_type and sets
// its built flag. Entries already in the map are dropped first (their storage
// is reused), so a map may be built again. False when the map could not grow;
// the map is then left unbuilt (built 0).
bool emb__init_data_type_map(emb_key_type_map *map);

// Adds (or retypes) one key, for the editor's settings keys registered after
// the library keys. False for a null or empty key or when the map could not grow.
bool emb__add_key_type(emb_key_type_map *map, const char *key, uint32_t type);

// The type of a key: true and *type when the map holds the key's exact bytes
// (case-sensitive; length 0 means up to the NUL), false otherwise (*type is
// then left alone).
bool emb__find_key_type(const emb_key_type_map *map, const char *key, uint32_t *type);
bool emb__find_key_type_n(const emb_key_type_map *map, const char *key, uint32_t length, uint32_t *type);

// The runtime context's key-type map, built on first use (safe to call from
// several threads at once). Null without a context or when building failed.
emb_key_type_map *emb__library_key_types();

// ---------------------------------------------------------------------------
// Graph and colour-mode names.

// Number of names in the graph-name map.
inline constexpr uint32_t emb_graph_name_count = 193;

// Name of a graph type: the key under which graphs of that type are written;
// size counts the NUL. Type 54 and types above 101 give the empty text with
// size 1; 101 is "emitterGraphMaxIndex".
emb_str64 emb__get_graph_type_name(uint32_t type);

// Name of a colour interpolation mode: 0 "Linear SRGB", 1 "OKLCH", 2 "HSL",
// 3 "Linear RGB", anything else "Unknown"; size counts the NUL.
emb_str32 emb__get_color_interpolation_name(uint32_t mode);

// emb__init_graph_name_map() (declared with the context) fills the context's
// graph-name map with every graph name and accepted alternative name; running
// it again changes nothing.

// Looks a graph name up in the context's graph-name map: true and the graph's
// position in its set, false when the name is absent or there is no context.
bool emb__find_graph_position(const char *name, uint32_t *position);

// Which graph a graph key of library text reaches on a descriptor of the given
// emb_descriptor_type. value_type is the key's type in the key-type map: 10
// names a graph of the main set (looked up as "emitter_" + key for a particle
// emitter, "ribbon_" + key for a ribbon emitter, the key itself for an
// effect), 11 a graph of the transform set (the key itself for every kind).
// True and the position when the key names a graph of that descriptor's set;
// false for other value types, folders, keys that name no graph, and graph
// names of another kind's set (an effect reading "base_life" reaches nothing).
bool emb__graph_position_for_key(uint32_t descriptor_type, uint32_t value_type, const char *key, uint32_t *position);

// As above, with the key's type taken from the context's key-type map;
// *transform tells which set the position indexes.
bool emb__find_graph_for_key(uint32_t descriptor_type, const char *key, bool *transform, uint32_t *position);

// ---------------------------------------------------------------------------
// Typed key/value store.

// Limits of an entry: key characters and string-value characters.
inline constexpr uint32_t emb_key_value_max_key_length = 63;
inline constexpr uint32_t emb_key_value_max_text_length = 511;

// Setters: build a complete entry and store it under the key, replacing an
// entry of the same key whatever its type. A string value loses trailing NUL,
// line-feed and carriage-return characters, but never its first character.
// False, and nothing stored, for a null store, a null or empty key, a key
// longer than 63 characters, a text longer than 511 characters (too long to
// hold whole), or when the store could not grow.
bool emb__set_key_value_string(emb_key_value_map *store, const char *key, const char *text);
bool emb__set_key_value_int(emb_key_value_map *store, const char *key, int32_t value);
bool emb__set_key_value_float(emb_key_value_map *store, const char *key, float value);
bool emb__set_key_value_bool(emb_key_value_map *store, const char *key, bool value);
bool emb__set_key_value_color(emb_key_value_map *store, const char *key, uint32_t color);

// The entry of a key, or null when the store does not hold it.
const emb_key_value_entry *emb__find_key_value(const emb_key_value_map *store, const char *key);

// Getters: one field of the key's entry. A key the store does not hold gives
// 0, 0.0, false or "" (callers ask emb__map_has_name first when a key may be
// missing). The string stays valid until the store is next changed.
uint32_t emb__get_key_value_color(const emb_key_value_map *store, const char *key);
float emb__get_key_value_float(const emb_key_value_map *store, const char *key);
int32_t emb__get_key_value_int(const emb_key_value_map *store, const char *key);
bool emb__get_key_value_bool(const emb_key_value_map *store, const char *key);
const char *emb__get_key_value_string(const emb_key_value_map *store, const char *key);

// Whether a storage map holds the XXH64 (seed 0) of the name's characters.
template <typename V>
bool emb__map_has_name(const emb_storage_map<V> *map, const char *name) {
  return map && name && map->GetIndexByName(name) != emb_storage_map<V>::kNone;
}

// ---------------------------------------------------------------------------
// Key=value settings files.

// Longest line the reader takes, in characters without the line break. The
// longest line the writer produces (63-character key, '=', 511-character
// value) is well within it; longer lines are skipped whole.
inline constexpr uint32_t emb_key_value_line_limit = 1023;

// The largest settings file read, in bytes (4 MiB): the editor's own files
// are a few KiB.
inline constexpr uint64_t emb_key_value_file_limit = uint64_t(4) << 20;

// Reads a settings file into the destination store, typed by the map: one
// key=value per line, split at the first '='. Lines without '=', with an empty
// key, a key the map does not hold, a key or value beyond the entry limits, or
// longer than emb_key_value_line_limit are skipped, as are lines of a type
// other than string, int, float, bool and colour. An empty value is read only
// for string keys. Lines end at LF, CR LF or a lone CR; a UTF-8 byte-order
// mark and NUL bytes are ignored; numbers are read in the "C" locale. A key read twice keeps the last
// value. True when the whole file was read; false (errno set, destination
// unchanged) when it could not be opened or read (ENOENT: there is none), is
// not a regular file (emb__not_a_regular_file, EISDIR: a FIFO or a device is
// never waited on), is larger than emb_key_value_file_limit (EFBIG), or the
// store could not grow.
bool emb__load_key_value_file(const emb_key_type_map *types, emb_key_value_map *destination, const char *file_name);

// Writes every string, int, float, bool and colour entry of the store, in the
// store's order, one "key=value\n" line each (floats "%f", colours as unsigned
// decimals, in the "C" locale); entries of other types are left out. The file
// is written beside the old one and moved over it only once complete, so the
// old file survives any failure. False (errno set, old file untouched) when
// the file could not be written or moved into place, or when an entry cannot
// be written as one line (a key with '=' or a line break, or a string value
// with a line break): such an entry is named in an error message.
bool emb__save_key_value_file(const emb_key_value_map *source, const char *file_name);

// Formats a property value into text by its type: "string_value" ("%s"),
// "int_value" ("%i"), "uint_value" ("%u"), "float_value" ("%f"), "bool_value"
// ("%i" of the byte), "uint64_value" ("%llu"), in the "C" locale. Any other
// type returns "" and leaves the text unchanged.
const char *emb__format_property_value(const emb_property_value *value, emb_str256 *text);
