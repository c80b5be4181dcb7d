// Emberloom runtime: the key vocabulary of library text and settings files,
// graph and colour-mode names, the typed key/value store and key=value files.
//
// Every value in library text and in a settings file is a line key=value. The
// key-type map says which kind of value each key carries (emb_value_type); the
// graph-name map takes a graph key to the position of its graph inside the
// descriptor's graph set. A key/value store is an emb_storage_map of
// emb_key_value_entry records keyed by the XXH64 (seed 0) of the key text; the
// settings file reads into such a store and writes one back.
//
// The operations are declared for the runtime and the editor in the internal
// header keyvalue/keyvalue_internal.h.
#pragma once

#include <cstdint>

#include "emberloom/containers.h"
#include "emberloom/strings.h"

// The kind of value a key carries (a u32 in every map and record).
enum emb_value_type : uint32_t {
  embValueType_string = 0,  // text
  embValueType_int = 1,  // signed 32-bit (enumerations too)
  embValueType_uint = 2,  // unsigned 32-bit (counts, indices, bit sets)
  embValueType_float = 3,  // 32-bit float
  embValueType_unused_4 = 4,  // not used
  embValueType_bool = 5,  // 0 or 1
  embValueType_color = 6,  // packed 32-bit colour; settings keys only
  embValueType_uint64 = 7,  // unsigned 64-bit (hashes)
  embValueType_corner = 8,  // three floats "x,y,z" (bounding-box corner of sprite data)
  embValueType_handle = 9,  // two floats "x,y" (image handle of sprite data)
  embValueType_graph = 10,  // a graph of the descriptor's main graph set
  embValueType_transform_graph = 11,  // a graph of the descriptor's transform graph set
};

// One typed entry of a key/value store. Only the fields of the entry's type
// are filled (see the setters); every other value field is zero.
struct emb_key_value_entry {
  uint32_t type;  // emb_value_type: 0 string, 1 int, 3 float, 5 bool, 6 colour
  emb_str64 key;  // at most 63 characters; size counts the NUL
  emb_str512 text;  // string entries: at most 511 characters, size counts the NUL; else empty, size 0
  int32_t int_value;  // int; bool as 0 or 1; colour as its bits
  uint32_t uint_value;  // colour
  bool bool_value;  // int and colour: value != 0; bool
  float float_value;  // float
};

// A key/value store: entries in order of first insertion, found by key hash.
using emb_key_value_map = emb_storage_map<emb_key_value_entry>;

// A typed property value, as the property query by key reports it.
struct emb_property_value {
  uint32_t type;  // emb_value_type of the key
  union {
    const char *string_value;  // 0: characters held by the descriptor (not a copy)
    int32_t int_value;  // 1
    uint32_t uint_value;  // 2
    float float_value;  // 3
    uint8_t bool_value;  // 5: 0 or 1
    uint64_t uint64_value;  // 7
  };
};
static_assert(sizeof(emb_property_value) == 16, "type word and an 8-byte value");
