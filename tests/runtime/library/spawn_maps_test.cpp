// Spawn-map point lists: edge pixels first with their outward directions,
// interior pixels after them, the derived counts and ratios, the direction
// table, and maps that cannot hold points.
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "library/spawn_maps.h"
#include "support/runtime_fixture.h"

namespace {

// Each map a test builds stays in maps_ until the test ends, so the test bodies hold plain
// pointers and free nothing themselves.
class SpawnMapTest : public RuntimeTest {
 protected:
  SpawnMapTest() { require_clean_shutdown = true; }
  // The point lists and masks go back before the base class tears down, so its own teardown runs
  // with no map memory outstanding.
  void TearDown() override {
    for (emb_spawn_map &map : maps_) {
      emb__free_spawn_map_points(&map);
      map.pixels.free();
    }
    RuntimeTest::TearDown();
  }

  // A map from rows of text: '#' set, anything else clear.
  emb_spawn_map *Map(const std::vector<std::string> &rows) {
    // The map starts from empty braces, so a first build finds no earlier list. The pointer handed
    // out survives later calls because a deque does not move its elements on push_back.
    maps_.push_back({});
    emb_spawn_map *map = &maps_.back();
    map->height = uint32_t(rows.size());
    map->width = rows.empty() ? 0 : uint32_t(rows[0].size());
    EXPECT_TRUE(map->pixels.resize(map->width * map->height));
    // The width comes from the first row and every row is read up to it, so rows must not be
    // shorter than the first.
    for (uint32_t r = 0; r < map->height; ++r)
      for (uint32_t c = 0; c < map->width; ++c) map->pixels[r * map->width + c] = rows[r][c] == '#' ? 0xFF : 0;
    return map;
  }
  emb_spawn_map *Blank(uint32_t width, uint32_t height) {
    return Map(std::vector<std::string>(height, std::string(width, '.')));
  }

  // A map without a list gives null plus zero, which makes an empty vector.
  static std::vector<uint32_t> Points(const emb_spawn_map *map) {
    return std::vector<uint32_t>(map->points, map->points + map->point_count);
  }
  // Column sits in bits 0 to 11, row in 12 to 23 and direction in 24 to 31: P(1, 2, 64) is
  // 0x40002001. Arguments are not masked, so a column above 4095 would spill into the row.
  static uint32_t P(uint32_t column, uint32_t row, uint32_t direction = 0) {
    return column | row << 12 | direction << 24;
  }
  // The packed point of (column, row) in the list, or 0xFFFFFFFF.
  static uint32_t Find(const emb_spawn_map *map, uint32_t column, uint32_t row) {
    // The direction byte is masked off, so a point is found by position alone and the caller can
    // then compare its direction.
    for (uint32_t p : Points(map))
      if ((p & 0xFFFFFF) == P(column, row)) return p;
    return 0xFFFFFFFF;
  }

  std::deque<emb_spawn_map> maps_;  // stable addresses
};

TEST_F(SpawnMapTest, SinglePixelIsOneSymmetricEdgePoint) {
  emb_spawn_map *map = Map({"#"});
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  // All neighbours are clear, so the pixel is an edge but has no slope to follow. It gets the
  // fallback direction 64.
  EXPECT_EQ(Points(map), std::vector<uint32_t>{P(0, 0, 64)});
  EXPECT_EQ(map->edge_count, 1u);
  // One point still takes a capacity of eight, while the nine points of the next test take exactly
  // nine.
  EXPECT_EQ(map->point_capacity, 8u);
  EXPECT_FLOAT_EQ(map->fill_ratio, 1.0f);
  EXPECT_FLOAT_EQ(map->inverse_width, 1.0f);
  EXPECT_FLOAT_EQ(map->inverse_height, 1.0f);
}

TEST_F(SpawnMapTest, SolidThreeByThreeListsEdgesThenTheCentre) {
  emb_spawn_map *map = Map({"###", "###", "###"});
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  // Row by row; each edge pixel points away from the block.
  const std::vector<uint32_t> expected = {
      P(0, 0, 160), P(1, 0, 192), P(2, 0, 224),  // up-left, up, up-right
      P(0, 1, 128), P(2, 1, 0),  // left, right
      P(0, 2, 96),  P(1, 2, 64),  P(2, 2, 32),  // down-left, down, down-right
      P(1, 1),  // the interior pixel, last
  };
  // Directions are 256ths of a turn with rows growing downwards. For pixel (0, 0) the set pixels
  // lie right and below with equal weight, so outwards is 225 degrees, and 225 * 256 / 360 = 160.
  EXPECT_EQ(Points(map), expected);
  EXPECT_EQ(map->point_count, 9u);
  EXPECT_EQ(map->edge_count, 8u);
  EXPECT_EQ(map->point_capacity, 9u);
  EXPECT_FLOAT_EQ(map->fill_ratio, 1.0f);
}

TEST_F(SpawnMapTest, EdgesOfASolidBlockPointOutwards) {
  // The middle pixel of each side of a block, inside the map and against its
  // border (pixels outside the map count as clear).
  const struct {
    const char *name;
    std::vector<std::string> rows;
    uint32_t x0, y0, x1, y1;  // the block's corners
  } blocks[] = {
      {"inside",
       {".........", ".........", "..#####..", "..#####..", "..#####..", "..#####..", "..#####..", ".........",
        "........."},
       2,
       2,
       6,
       6},
      {"whole map", {"#####", "#####", "#####", "#####", "#####"}, 0, 0, 4, 4},
  };
  for (const auto &b : blocks) {
    SCOPED_TRACE(b.name);
    emb_spawn_map *map = Map(b.rows);
    ASSERT_TRUE(emb__try_build_spawn_map_points(map));
    // At the middle of a side the neighbours mirror each other along that side, so only the
    // outward component is left and the direction is an exact quarter turn.
    const uint32_t mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
    EXPECT_EQ(Find(map, b.x0, my), P(b.x0, my, 128)) << "left";
    EXPECT_EQ(Find(map, b.x1, my), P(b.x1, my, 0)) << "right";
    EXPECT_EQ(Find(map, mx, b.y0), P(mx, b.y0, 192)) << "top";
    EXPECT_EQ(Find(map, mx, b.y1), P(mx, b.y1, 64)) << "bottom";
    // Interior points carry direction 0, the same value as an edge pointing right. Only the
    // position relative to edge_count tells the two apart.
    EXPECT_EQ(Find(map, mx, my), P(mx, my)) << "interior";
    EXPECT_EQ(map->point_count, 25u);
    // A 5 by 5 block has a 3 by 3 interior, so 25 - 9 = 16 edges.
    EXPECT_EQ(map->edge_count, 16u);
    // The ratio is taken over the whole map: 25 / 81 for the block inside, 1 for the block that
    // fills its map.
    EXPECT_FLOAT_EQ(map->fill_ratio, 25.0f / float(b.rows.size() * b.rows[0].size()));
  }
}

TEST_F(SpawnMapTest, EmptyMaskHasNoList) {
  emb_spawn_map *map = Blank(4, 4);
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  EXPECT_EQ(map->point_count, 0u);
  EXPECT_EQ(map->edge_count, 0u);
  EXPECT_EQ(map->point_capacity, 0u);
  EXPECT_EQ(map->points, nullptr);
  EXPECT_FLOAT_EQ(map->fill_ratio, 0.0f);
  // The inverse sizes are filled in even when there is no point to list.
  EXPECT_FLOAT_EQ(map->inverse_width, 0.25f);
}

TEST_F(SpawnMapTest, RatiosAndTheLastCoordinates) {
  emb_spawn_map *map = Map({"#..#", "..#."});
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  EXPECT_EQ(map->point_count, 3u);
  EXPECT_EQ(map->edge_count, 3u);  // no pixel has four set neighbours
  EXPECT_EQ(map->point_capacity, 8u);
  EXPECT_FLOAT_EQ(map->fill_ratio, 3.0f / 8.0f);
  EXPECT_FLOAT_EQ(map->inverse_width, 0.25f);
  EXPECT_FLOAT_EQ(map->inverse_height, 0.5f);

  // The widest map: column 4095 packs into its 12 bits.
  emb_spawn_map *wide = Blank(4096, 2);
  // The last byte of the mask is row 1, column 4095.
  wide->pixels[2 * 4096 - 1] = 1;
  ASSERT_TRUE(emb__try_build_spawn_map_points(wide));
  ASSERT_EQ(wide->point_count, 1u);
  EXPECT_EQ(emb__spawn_point_column(wide->points[0]), 4095u);
  EXPECT_EQ(emb__spawn_point_row(wide->points[0]), 1u);
  // A lone pixel: its neighbourhood is symmetric.
  EXPECT_EQ(emb__spawn_point_direction(wide->points[0]), 64u);
}

TEST_F(SpawnMapTest, MatchesAReferenceOnARandomMask) {
  const uint32_t w = 37, h = 23;
  emb_spawn_map *map = Blank(w, h);
  // A fixed seed makes the xorshift sequence, and so the mask, the same on every run.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < w * h; ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    // About seven in ten pixels are set, which leaves both edges and interior pixels. The values
    // run from 1 to 200, so the cast never wraps a set pixel to zero.
    map->pixels[i] = (s % 10) < 7 ? uint8_t(1 + s % 200) : 0;  // any non-zero byte counts
  }
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));

  // The bounds are tested before the mask is read, so neighbours outside the map come out as clear
  // without an access.
  auto at = [&](int c, int r) { return c >= 0 && r >= 0 && c < int(w) && r < int(h) && map->pixels[r * w + c] != 0; };
  std::vector<uint32_t> edges, interior;
  for (int r = 0; r < int(h); ++r)
    for (int c = 0; c < int(w); ++c) {
      if (!at(c, r)) continue;
      // Only the four direct neighbours decide. A clear diagonal leaves the pixel interior.
      const bool inside = c > 0 && r > 0 && c < int(w) - 1 && r < int(h) - 1 && at(c - 1, r) && at(c + 1, r) &&
                          at(c, r - 1) && at(c, r + 1);
      if (inside) {
        interior.push_back(P(c, r));
        continue;
      }
      // Sobel weights give a slope that points towards the set pixels, which is why both parts are
      // negated below to face outwards.
      const int gx = (at(c + 1, r - 1) + 2 * at(c + 1, r) + at(c + 1, r + 1)) -
                     (at(c - 1, r - 1) + 2 * at(c - 1, r) + at(c - 1, r + 1));
      const int gy = (at(c - 1, r + 1) + 2 * at(c, r + 1) + at(c + 1, r + 1)) -
                     (at(c - 1, r - 1) + 2 * at(c, r - 1) + at(c + 1, r - 1));
      uint32_t direction = 64;
      if (gx != 0 || gy != 0) {
        // On the top side of a block gx is 0 and gy is 4, so atan2(-4, 0) gives -90 degrees,
        // shifted to 270, which becomes 192.
        double angle = std::atan2(double(-gy), double(-gx));
        if (angle < 0) angle += 2 * M_PI;
        // The modulo folds a value rounded up to 256 back to 0, so it fits the eight direction
        // bits.
        direction = uint32_t(std::lround(angle * 256 / (2 * M_PI))) % 256;
      }
      edges.push_back(P(c, r, direction));
    }
  std::vector<uint32_t> expected = edges;
  expected.insert(expected.end(), interior.begin(), interior.end());
  EXPECT_EQ(map->edge_count, edges.size());
  EXPECT_EQ(Points(map), expected);
  EXPECT_FLOAT_EQ(map->fill_ratio, float(expected.size()) / float(w * h));
}

TEST_F(SpawnMapTest, RebuildReplacesTheList) {
  emb_spawn_map *map = Map({"###", "###", "###"});
  emb__build_spawn_map_points(map);
  ASSERT_EQ(map->point_count, 9u);
  // With the centre clear the other eight stay edges, so the count drops by the one interior
  // point.
  map->pixels[4] = 0;  // the centre
  emb__build_spawn_map_points(map);
  EXPECT_EQ(map->point_count, 8u);
  EXPECT_EQ(map->edge_count, 8u);
  EXPECT_EQ(map->point_capacity, 8u);
  for (uint8_t &p : map->pixels) p = 0;
  emb__build_spawn_map_points(map);  // the old list is freed, no new one made
  EXPECT_EQ(map->points, nullptr);
  EXPECT_EQ(map->point_capacity, 0u);
}

TEST_F(SpawnMapTest, MapsThatCannotHoldPointsAreRefused) {
  emb_spawn_map *map = Map({"##", "##"});
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  ASSERT_NE(map->points, nullptr);

  const struct {
    const char *name;
    uint32_t width, height, pixels;
  } cases[] = {
      {"no width", 0, 2, 4},    {"no height", 2, 0, 4},  {"too wide", 4097, 1, 4},
      {"too tall", 1, 4097, 4}, {"short mask", 3, 2, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first builds a real list, so the refusal has something to drop.
    ASSERT_TRUE(emb__try_build_spawn_map_points(Map({"##", "##"})));
    emb_spawn_map *bad = &maps_.back();
    bad->width = c.width;
    bad->height = c.height;
    // Only the recorded size changes. For "short mask" 3 * 2 needs six pixels and four are there;
    // 4097 is one past what a 12-bit column or row can hold.
    bad->pixels.size = c.pixels;
    EXPECT_FALSE(emb__try_build_spawn_map_points(bad));
    EXPECT_EQ(bad->points, nullptr);  // the previous list went
    EXPECT_EQ(bad->point_count, 0u);
    EXPECT_EQ(bad->edge_count, 0u);
    EXPECT_FLOAT_EQ(bad->fill_ratio, 0.0f);
  }
  EXPECT_FALSE(emb__try_build_spawn_map_points(nullptr));
  emb__build_spawn_map_points(nullptr);
}

TEST_F(SpawnMapTest, AllocationFailureLeavesAnEmptyList) {
  emb_spawn_map *map = Blank(64, 1);
  map->pixels[0] = 1;
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  ExhaustPools();
  // All 64 pixels now need a point, more than the block released at the start of the rebuild can
  // take, so the build has to ask the exhausted pools.
  for (uint8_t &p : map->pixels) p = 1;  // a list larger than the one freed first
  EXPECT_FALSE(emb__try_build_spawn_map_points(map));
  EXPECT_EQ(map->points, nullptr);
  EXPECT_EQ(map->point_count, 0u);
  EXPECT_EQ(map->point_capacity, 0u);
  ReleasePools();
  EXPECT_TRUE(emb__try_build_spawn_map_points(map));
  EXPECT_EQ(map->point_count, 64u);
}

TEST_F(SpawnMapTest, EdgeDirectionTable) {
  const uint32_t *table = emb__get_spawn_map_edge_directions();
  ASSERT_NE(table, nullptr);
  // The fields hold cosine, a constant and sine, each scaled by 511 and shifted by 511. Direction
  // 0 has cosine 1 and sine 0, hence 1022 and 511.
  EXPECT_EQ(table[0], (1022u << 20) | (511u << 10) | 511u);
  for (uint32_t i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i] >> 30, 0u);
    EXPECT_EQ((table[i] >> 10) & 0x3FF, 511u);
    const double angle = double(i) * 2 * M_PI / 256;
    // A tolerance of one allows for a value that falls just either side of a whole number before
    // truncation.
    EXPECT_NEAR(double(table[i] >> 20), std::trunc(511 * std::cos(angle) + 511), 1.0);
    EXPECT_NEAR(double(table[i] & 0x3FF), std::trunc(511 * std::sin(angle) + 511), 1.0);
  }
  EXPECT_EQ(table[64] & 0x3FF, 1022u);  // straight down: sin 1
  EXPECT_EQ(table[192] & 0x3FF, 0u);  // straight up: sin -1

  // Made once, whichever thread asks first.
  std::vector<const uint32_t *> seen(4);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each thread writes its own element
  // and none moves. The results are read only after the joins.
  for (auto &s : seen) threads.emplace_back([&s] { s = emb__get_spawn_map_edge_directions(); });
  for (auto &t : threads) t.join();
  for (const uint32_t *s : seen) EXPECT_EQ(s, table);
}

TEST_F(SpawnMapTest, EdgeDirectionOfOnePixel) {
  emb_spawn_map *map = Map({"##.", "##.", "..."});
  EXPECT_EQ(emb__spawn_map_edge_direction(map, 0, 0), 160u);
  // Pixel (1, 1) has its set neighbours left and above, so outwards is 45 degrees: 45 * 256 / 360
  // = 32.
  EXPECT_EQ(emb__spawn_map_edge_direction(map, 1, 1), 32u);
  EXPECT_EQ(emb__spawn_map_edge_direction(map, 9, 0), 64u);  // outside: the neutral direction
  EXPECT_EQ(emb__spawn_map_edge_direction(nullptr, 0, 0), 64u);
}

}  // namespace
