// Emberloom runtime: editing an effect library.
//
// The editor and the library loaders change a library's descriptor tree only
// through the editing operations (library/editing_internal.h): attaching
// descriptors (which hands out their library-unique uids), moving, renaming,
// hiding and showing them, the play selection (enable, solo), forces, colour
// keys, spawn maps, image removal and the eight bookmarks of an effect. Every
// operation that can change a path ends with the library's path index rebuilt.
//
// The operations take no locks: edit a library on one thread at a time. The
// ones that add or remove descriptors, graph sets, forces, colour keys, spawn
// maps and images hold every stage that plays the library while they change
// it (emberloom/library.h); make the others while no update of such a stage
// runs.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// Bookmark flags (emb_bookmark::flags).
enum : uint32_t {
  embBookmarkFlag_start = 0x1,  // start of the effect's play range
  embBookmarkFlag_end = 0x2,  // end of the effect's play range
};

// Longest bookmark name kept, in characters. The library text separates its
// fields with commas, so a bookmark name keeps none: they become spaces.
inline constexpr uint32_t emb_bookmark_name_length = 62;

// Earliest bookmark time in ms: a time of 0 marks a free slot, so an earlier
// time is stored as this one.
inline constexpr float emb_min_bookmark_time = 1.0f;

// Largest width and height of a spawn map, in pixels.
inline constexpr uint32_t emb_max_spawn_map_side = 4096;
