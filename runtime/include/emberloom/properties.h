// Emberloom runtime: descriptor line operations and the property query by key.
//
// Library text (and the editor's edit history) describes a descriptor as
// lines: key=value properties, graph nodes, graph settings, forces, force
// graph nodes and settings, and bookmarks. The line operations apply one line,
// already split into fields, to one descriptor; they never fail loudly: a
// line that does not fit the descriptor is ignored, a value out of its key's
// limits is clamped, and a number that does not parse leaves the target as it
// was. Numbers are read strictly in base 10 and independently of the
// process locale ("12a", "0x10", "nan" and "1e99" for a float are refused).
//
// The property query answers the other way round: given a descriptor and a
// key of the library vocabulary it reports the value the descriptor holds
// for that key, typed as the key-type map types the key (emb_property_value,
// keyvalue.h), or as text in the library text's number formats.
//
// The operations are internal to the runtime and the editor
// (library/properties_internal.h).
#pragma once

#include <cstdint>

// Longest descriptor name kept by the "name" key, in characters.
inline constexpr uint32_t emb_descriptor_name_length = 63;

// Largest factor by which a ribbon's segments are subdivided
// (emb__get_ribbon_segment_multiplier gives 1, 2, 4 or 8).
inline constexpr uint32_t emb_max_ribbon_segment_multiplier = 8;
