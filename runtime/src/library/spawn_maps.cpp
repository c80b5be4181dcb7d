// Spawn-map point lists: edge and interior pixels of a mask, packed, with the
// outward edge direction of every edge pixel.
#include "emberloom/math.h"
#include "library/spawn_maps.h"

#include <cmath>

namespace {

// Columns and rows are packed in 12 bits each.
constexpr uint32_t kMaxSide = 4096;
// 2 pi / 256 and 256 / (2 pi), as 32-bit floats.
constexpr float kDirectionStep = 0.024543693f;
constexpr float kDirectionsPerRadian = 40.743664f;
// Direction of an edge pixel whose neighbourhood is symmetric.
constexpr uint32_t kSymmetricDirection = 64;

// Each cosine or sine is moved from -1..1 to 0..1022, which is never negative and fits ten bits.
// Entry 0 has x 1022 and y 511; entry 128 has x 0.
struct direction_table {
  uint32_t entries[emb_spawn_map_direction_count];
  direction_table() {
    for (uint32_t i = 0; i < emb_spawn_map_direction_count; ++i) {
      const float angle = float(i) * kDirectionStep;
      const uint32_t x = uint32_t(511.0f * std::cos(angle) + 511.0f) & 0x3FF;
      const uint32_t y = uint32_t(511.0f * std::sin(angle) + 511.0f) & 0x3FF;
      entries[i] = (x << 20) | (511u << 10) | y;
    }
  }
};

// The side limit keeps the largest column and row at 4095, the most that 12 bits hold, and the
// pixel count at 16777216 or less, so 32-bit counters cannot overflow. The size product is taken
// in 64 bits because it may be formed from large stored sizes.
bool map_is_valid(const emb_spawn_map *map) {
  return map->width > 0 && map->height > 0 && map->width <= kMaxSide && map->height <= kMaxSide && map->pixels.data &&
         uint64_t(map->pixels.size) >= uint64_t(map->width) * map->height;
}

// The mask as 0 or 1, with 0 outside the map.
struct mask_view {
  // Borrowed from the map, so a view must not outlive the map's pixel data.
  const uint8_t *pixels;
  // Signed, so that column -1 compares correctly in at() and the offset -width in interior() steps
  // back one row.
  int64_t width, height;
  int at(int64_t column, int64_t row) const {
    if (column < 0 || row < 0 || column >= width || row >= height) return 0;
    return pixels[row * width + column] != 0 ? 1 : 0;
  }
  // No bounds test: only for loops that stay within the map.
  bool set(uint32_t column, uint32_t row) const { return pixels[int64_t(row) * width + column] != 0; }
  // The border is ruled out first because the four reads after it would leave the row or the mask.
  // Diagonal neighbours do not count, and a map under 3 pixels wide or high has no interior at
  // all.
  bool interior(uint32_t column, uint32_t row) const {
    if (column == 0 || row == 0 || column + 1 >= uint64_t(width) || row + 1 >= uint64_t(height)) return false;
    const uint8_t *p = pixels + int64_t(row) * width + column;
    return p[-1] && p[1] && p[-width] && p[width];
  }
};

mask_view view_of(const emb_spawn_map *map) { return {map->pixels.data, map->width, map->height}; }

// Direction of a gradient; gx and gy are sums of weights 1, 2, 1, so each lies
// in -4..4.
uint32_t direction_of_gradient(int gx, int gy) {
  // There is no angle to take here, as for a lone pixel or a line one pixel thick.
  if (gx == 0 && gy == 0) return kSymmetricDirection;
  // The gradient points into the set area, so both parts are negated to point out of it. On the
  // top edge of a filled block gx is 0 and gy is 4, which gives -pi / 2, then 3 pi / 2 after the
  // turn is added, and so direction 192.
  float angle = std::atan2(float(-gy), float(-gx));
  if (angle < 0.0f) angle += emb_two_pi;
  return uint32_t(angle * kDirectionsPerRadian + 0.5f) % emb_spawn_map_direction_count;
}

// The 81 possible gradients' directions, made once.
struct gradient_directions {
  // Indexed by gy + 4, then gx + 4; directions stay below 256 and fit a byte.
  uint8_t entries[9][9];
  gradient_directions() {
    for (int gy = -4; gy <= 4; ++gy)
      for (int gx = -4; gx <= 4; ++gx) entries[gy + 4][gx + 4] = uint8_t(direction_of_gradient(gx, gy));
  }
};

// The pixel itself is not read, only its eight neighbours. For the top left corner of a filled
// block gx and gy are both 3, which gives direction 160, up and to the left.
uint32_t direction_at(const mask_view &mask, int64_t column, int64_t row) {
  static const gradient_directions directions;
  const int gx = (mask.at(column + 1, row - 1) + 2 * mask.at(column + 1, row) + mask.at(column + 1, row + 1)) -
                 (mask.at(column - 1, row - 1) + 2 * mask.at(column - 1, row) + mask.at(column - 1, row + 1));
  const int gy = (mask.at(column - 1, row + 1) + 2 * mask.at(column, row + 1) + mask.at(column + 1, row + 1)) -
                 (mask.at(column - 1, row - 1) + 2 * mask.at(column, row - 1) + mask.at(column + 1, row - 1));
  return directions.entries[gy + 4][gx + 4];
}

// Clears the list and every value derived from the mask except the reciprocals.
void clear_points(emb_spawn_map *map) {
  emb__free_spawn_map_points(map);
  map->fill_ratio = 0.0f;
}

}  // namespace

const uint32_t *emb__get_spawn_map_edge_directions() {
  static const direction_table table;
  return table.entries;
}

uint32_t emb__spawn_map_edge_direction(const emb_spawn_map *map, uint32_t column, uint32_t row) {
  if (!map || !map_is_valid(map) || column >= map->width || row >= map->height) return kSymmetricDirection;
  return direction_at(view_of(map), column, row);
}

// Clearing the pointer makes a second call harmless. The fill ratio and the reciprocals are left
// alone.
void emb__free_spawn_map_points(emb_spawn_map *map) {
  if (!map) return;
  if (map->points) emb_Free(emb__current_allocator(), map->points);
  map->points = nullptr;
  map->point_count = 0;
  map->point_capacity = 0;
  map->edge_count = 0;
}

bool emb__try_build_spawn_map_points(emb_spawn_map *map) {
  if (!map) return false;
  // Comes before every check, so each failure below leaves an empty list and not the points of an
  // older mask.
  clear_points(map);
  map->inverse_width = map->width > 0 ? 1.0f / float(map->width) : 0.0f;
  map->inverse_height = map->height > 0 ? 1.0f / float(map->height) : 0.0f;
  if (!map_is_valid(map)) return false;
  // The edge directions are read from the table by the spawn step; make it
  // before any list exists.
  emb__get_spawn_map_edge_directions();

  const mask_view mask = view_of(map);
  const uint32_t width = map->width, height = map->height;
  uint32_t points = 0, edges = 0;
  // This first pass sizes the list and finds where the interior points start. The second pass must
  // apply the same two tests, or its cursors would overrun their ranges.
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t column = 0; column < width; ++column) {
      if (!mask.set(column, row)) continue;
      ++points;
      if (!mask.interior(column, row)) ++edges;
    }
  // A mask with no set pixel is a success with no list, so callers cannot take true to mean that
  // points is set.
  if (points == 0) return true;

  const uint32_t capacity = points > emb_min_spawn_point_capacity ? points : emb_min_spawn_point_capacity;
  auto *list = static_cast<uint32_t *>(emb__allocate_memory(sizeof(uint32_t) * size_t(capacity)));
  if (!list) return false;

  // Two cursors fill the list in one pass. A full 3 x 3 mask has 8 edge pixels in entries 0 to 7
  // and its centre in entry 8.
  uint32_t next_edge = 0, next_interior = edges;
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t column = 0; column < width; ++column) {
      if (!mask.set(column, row)) continue;
      if (mask.interior(column, row))
        list[next_interior++] = emb__pack_spawn_point(column, row, 0);
      else
        list[next_edge++] = emb__pack_spawn_point(column, row, direction_at(mask, column, row));
    }

  // The map is given the list only once it is filled. Entries from point_count up to the capacity
  // are not written here.
  map->points = list;
  map->point_capacity = capacity;
  map->point_count = points;
  map->edge_count = edges;
  map->fill_ratio = float(points) / float(uint64_t(width) * height);
  return true;
}

void emb__build_spawn_map_points(emb_spawn_map *map) { emb__try_build_spawn_map_points(map); }

uint32_t emb__spawn_map_point_count(const emb_effect_library *library, uint32_t property_flags,
                                    const emb_spawn_controls *controls) {
  // A hash of 0 means that no map is chosen.
  if (!library || !controls || !controls->spawn_map_hash) return 0;
  const emb_spawn_map *map = library->spawn_maps.Find(controls->spawn_map_hash);
  if (!map || !map->points) return 0;
  if (property_flags & embPropertyFlag_fill_area) return map->point_count;
  // Edge points come first in the list, so this count alone limits a reader to them.
  return map->edge_count < map->point_count ? map->edge_count : map->point_count;
}
