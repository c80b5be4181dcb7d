// Spawn-map point lists: the packed pixel positions a bitmap emitter spawns
// from, edge pixels first, each edge pixel with the direction of its outward
// edge normal.
//
// A spawn map's mask has one byte per pixel, non-zero where particles may
// appear. A set pixel is interior when it is off the border of the map and its
// four neighbours (left, right, above, below) are set; every other set pixel is
// an edge pixel.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// Packed point: bits 0 to 11 the column, bits 12 to 23 the row, bits 24 to 31
// the edge direction (edge pixels only; 0 for interior pixels).
inline constexpr uint32_t emb_spawn_point_row_shift = 12;
inline constexpr uint32_t emb_spawn_point_direction_shift = 24;
inline constexpr uint32_t emb_spawn_point_coordinate_mask = 0xFFF;

constexpr uint32_t emb__pack_spawn_point(uint32_t column, uint32_t row, uint32_t direction) {
  return (column & emb_spawn_point_coordinate_mask) |
         ((row & emb_spawn_point_coordinate_mask) << emb_spawn_point_row_shift) |
         (direction << emb_spawn_point_direction_shift);
}
constexpr uint32_t emb__spawn_point_column(uint32_t point) { return point & emb_spawn_point_coordinate_mask; }
constexpr uint32_t emb__spawn_point_row(uint32_t point) {
  return (point >> emb_spawn_point_row_shift) & emb_spawn_point_coordinate_mask;
}
constexpr uint32_t emb__spawn_point_direction(uint32_t point) { return point >> emb_spawn_point_direction_shift; }

// The least number of entries a point list is allocated with.
inline constexpr uint32_t emb_min_spawn_point_capacity = 8;

// Edge direction table, 256 entries, made once for the process on first use
// (safe from any thread). Entry i stands for the angle i x 2 pi / 256 and packs
// three 10-bit fields: bits 20 to 29 trunc(511 cos + 511), bits 10 to 19 the
// value 511 (a zero component), bits 0 to 9 trunc(511 sin + 511).
inline constexpr uint32_t emb_spawn_map_direction_count = 256;
const uint32_t *emb__get_spawn_map_edge_directions();

// Edge direction of the pixel at (column, row): from the 3 x 3 neighbourhood
// read as 0 or 1 (pixels outside the map are 0), gx = right column minus left
// column and gy = bottom row minus top row, each weighted 1, 2, 1; 64 when both
// are 0, else the angle atan2(-gy, -gx) in 256ths of a turn (rounded, modulo
// 256), pointing from the set area outwards (0 right, 64 down, 128 left, 192
// up, rows counted downwards). The map must be valid and the pixel inside it.
uint32_t emb__spawn_map_edge_direction(const emb_spawn_map *map, uint32_t column, uint32_t row);

// Builds the map's point list and derived values from its mask: the previous
// list is freed first; the new list holds every set pixel, edge pixels first
// (in row order, then column order), interior pixels after them in the same
// order, and is allocated with max(8, point count) entries only when there is
// a point. The point and edge counts, 1 / width, 1 / height and the fill ratio
// (points / pixels) are stored.
//
// False, with an empty list (no points, fill ratio 0), for a map that cannot
// hold points: width or height 0 or above 4096, or a mask shorter than width x
// height bytes; or when the list could not be allocated.
bool emb__try_build_spawn_map_points(emb_spawn_map *map);
// emb__try_build_spawn_map_points without the result (a map whose list could
// not be built has no points and spawns nothing).
void emb__build_spawn_map_points(emb_spawn_map *map);

// Frees the point list; point count, edge count and capacity become 0.
void emb__free_spawn_map_points(emb_spawn_map *map);

// Points of the spawn map named by the controls' "spawn_map_hash": all with
// "fill_area" in the property flags, else the edge points; 0 without a map.
uint32_t emb__spawn_map_point_count(const emb_effect_library *library, uint32_t property_flags,
                                    const emb_spawn_controls *controls);
