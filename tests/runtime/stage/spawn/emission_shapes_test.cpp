// Emission shapes: the shape steps on random values and on grids, the shared
// placement, the icosphere tables and the grid counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "library/cloning_internal.h"
#include "library/spawn_maps.h"
#include "runtime/stage/spawn/emission_fixture.h"

namespace {

using Point = std::tuple<float, float, float>;
Point Key(emb_vec3 p) {
  auto r = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
  return {r(p.x), r(p.y), r(p.z)};
}
// The size of the set is the number of different places hit, which the grid tests compare with the
// number of cells.
std::set<Point> Distinct(const std::vector<emb_vec3> &points) {
  std::set<Point> out;
  for (const emb_vec3 &p : points) out.insert(Key(p));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid counting

TEST(GridCounting, PointCountsOfEachShape) {
  // For 3 x 3 x 3 the surface is 27 - 1 = 26, and open ends keep the ring of 8 in 3 layers, 24.
  // One layer counts whole, 4 * 3 = 12. With 4 x 1 x 3, two end layers of 4 and a middle ring that
  // is the row itself give 12. Zero dimensions count as 1. A line uses only dims[1], a disc only
  // dims[0], a cylinder both. The last case has 2^60 cells and must saturate instead of wrapping
  // to 0 in 32 bits.
  struct Case {
    uint32_t type, flags, dims[3], expected;
  } cases[] = {
      {embEmissionType_area, 0, {3, 3, 3}, 26},
      {embEmissionType_area, embGridFlag_open_ends, {3, 3, 3}, 24},
      {embEmissionType_area, embGridFlag_fill, {3, 3, 3}, 27},
      {embEmissionType_area, 0, {4, 3, 1}, 12},
      {embEmissionType_area, 0, {4, 1, 3}, 4 * 1 * 2 + 4 * 1},
      {embEmissionType_area, 0, {0, 0, 0}, 1},
      {embEmissionType_line, 0, {7, 5, 2}, 5},
      {embEmissionType_cylinder, 0, {7, 5, 2}, 35},
      {embEmissionType_disc, 0, {7, 5, 2}, 7},
      {embEmissionType_area, embGridFlag_fill, {0x100000, 0x100000, 0x100000}, 0xFFFFFFFFu},
  };
  for (const Case &c : cases)
    EXPECT_EQ(emb__grid_point_count(c.type, c.flags, c.dims), c.expected)
        << c.type << " " << c.flags << " " << c.dims[0] << "x" << c.dims[1] << "x" << c.dims[2];
}

// Index to cell and cell to index must be exact inverses, because a walk turns its cursor into an
// index, steps it and turns it back. n different cells plus a matching reverse lookup prove that
// no cell is skipped or visited twice.
TEST(GridCounting, CoordinatesVisitEveryCellOnceAndInvert) {
  struct Case {
    uint32_t type, flags, dims[3];
  } cases[] = {
      {embEmissionType_area, 0, {3, 3, 3}},
      {embEmissionType_area, embGridFlag_open_ends, {4, 3, 2}},
      {embEmissionType_area, embGridFlag_fill, {3, 2, 4}},
      {embEmissionType_area, 0, {5, 1, 3}},
      {embEmissionType_area, 0, {4, 4, 1}},
      {embEmissionType_cylinder, 0, {6, 3, 1}},
      {embEmissionType_line, 0, {1, 9, 1}},
      {embEmissionType_disc, 0, {8, 1, 1}},
  };
  for (const Case &c : cases) {
    const uint32_t n = emb__grid_point_count(c.type, c.flags, c.dims);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> cells;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t cell[3];
      emb__grid_point_coordinates(c.type, c.flags, c.dims, i, cell);
      // Axes a shape does not use have dimension 1 in these cases, so their coordinate has to be
      // 0.
      for (int a = 0; a < 3; ++a) EXPECT_LT(cell[a], c.dims[a]);
      cells.insert({cell[0], cell[1], cell[2]});
      EXPECT_EQ(emb__grid_cell_index(c.type, c.flags, c.dims, cell), i) << "type " << c.type << " index " << i;
    }
    EXPECT_EQ(cells.size(), n) << "type " << c.type << " flags " << c.flags;
  }
}

TEST(GridCounting, PerimeterCellsWalkTheBorder) {
  // A 3 x 3 ring: bottom row, then the two border cells of the inner row, top row.
  const uint32_t expected[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t cell[2];
    emb__grid_perimeter_cell(k, 3, 3, cell);
    EXPECT_EQ(cell[0], expected[k][0]) << k;
    EXPECT_EQ(cell[1], expected[k][1]) << k;
  }
  uint32_t cell[2];
  emb__grid_perimeter_cell(3, 5, 1, cell);  // one row: the ring is the row
  EXPECT_EQ(cell[0], 3u);
  EXPECT_EQ(cell[1], 0u);
}

TEST(GridCounting, DimensionsFromLibrarySettingsAreRangeChecked) {
  EXPECT_EQ(emb__grid_dimension(0.0f), 1u);
  EXPECT_EQ(emb__grid_dimension(-3.0f), 1u);
  EXPECT_EQ(emb__grid_dimension(std::numeric_limits<float>::quiet_NaN()), 1u);
  EXPECT_EQ(emb__grid_dimension(3.7f), 3u);
  EXPECT_EQ(emb__grid_dimension(1e30f), emb_max_grid_dimension);
  EXPECT_EQ(emb__grid_dimension(std::numeric_limits<float>::infinity()), emb_max_grid_dimension);
  // A cursor is limited to the last cell, so 9 of 4 gives 3. With a count of 0 it must give 0,
  // where count - 1 would wrap.
  EXPECT_EQ(emb__cursor_cell(std::numeric_limits<float>::quiet_NaN(), 4), 0u);
  EXPECT_EQ(emb__cursor_cell(-2.0f, 4), 0u);
  EXPECT_EQ(emb__cursor_cell(9.0f, 4), 3u);
  EXPECT_EQ(emb__cursor_cell(2.0f, 0), 0u);
}

// ---------------------------------------------------------------------------
// Icosphere tables

class IcosphereTables : public RuntimeTest {};

TEST_F(IcosphereTables, SixLevelsOfUnitPointsSortedByHeight) {
  ASSERT_TRUE(emb__build_icosphere_tables());
  // The counts are 10 * 4^k + 2 for k = 1 to 6. Level 0 is therefore an icosahedron already split
  // once: 12 corners and 30 edge midpoints make 42.
  const uint32_t expected[6] = {42, 162, 642, 2562, 10242, 40962};
  for (uint32_t level = 0; level < 6; ++level) {
    const auto &table = emb__context->icosphere_points[level];
    ASSERT_EQ(emb__context->icosphere_point_counts[level], expected[level]);
    ASSERT_EQ(table.size, expected[level]);
    std::set<Point> distinct;
    for (uint32_t i = 0; i < table.size; ++i) {
      const emb_icosphere_point &p = table[i];
      EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
      if (i) {
        // Heights may repeat, as points on one ring share theirs, so the order is only required
        // not to rise.
        EXPECT_GE(table[i - 1].y, p.y);
      }
      if (level < 3) distinct.insert(Key({p.x, p.y, p.z}));
    }
    if (level < 3) {
      // An edge midpoint belongs to two triangles. If it were stored once for each, the table
      // would be larger than its number of different points.
      EXPECT_EQ(distinct.size(), expected[level]);
    }
    EXPECT_NEAR(table[0].y, 1.0f, 1e-6f) << "the sequential order starts at the top point";
    EXPECT_NEAR(table[table.size - 1].y, -1.0f, 1e-6f);
  }
  // Building again keeps the tables.
  EXPECT_TRUE(emb__build_icosphere_tables());
  // A second build that appended would leave 81924 points here.
  EXPECT_EQ(emb__context->icosphere_points[5].size, 40962u);
}

// A negative result puts the first argument earlier, so the higher y sorts to the front. Equal
// heights must give 0 to keep the ordering consistent.
TEST_F(IcosphereTables, CompareOrdersHighestFirst) {
  const emb_icosphere_point a{0, 1, 0}, b{0, -1, 0};
  EXPECT_EQ(emb__compare_point_height(&a, &b), -1);
  EXPECT_EQ(emb__compare_point_height(&b, &a), 1);
  EXPECT_EQ(emb__compare_point_height(&a, &a), 0);
}

// A failed build must leave counts of 0 in the six levels, since a count without its points would
// send a step past the end of a table. The pools are released before the retry, which has to work
// from that cleared state.
TEST_F(IcosphereTables, ALostAllocationLeavesNoHalfBuiltTables) {
  ExhaustPools();
  EXPECT_FALSE(emb__build_icosphere_tables());
  ReleasePools();
  for (uint32_t level = 0; level < 6; ++level) EXPECT_EQ(emb__context->icosphere_point_counts[level], 0u);
  EXPECT_TRUE(emb__build_icosphere_tables());
}

// Rows choose the level by truncation, so 2.9 is level 2, and large values stop at 5. Negative and
// NaN rows also give 5, unlike a grid dimension, where they give 1.
TEST(IcosphereLevels, LevelFromGridRows) {
  EXPECT_EQ(emb__icosphere_level(0.0f), 0u);
  EXPECT_EQ(emb__icosphere_level(2.9f), 2u);
  EXPECT_EQ(emb__icosphere_level(9.0f), 5u);
  EXPECT_EQ(emb__icosphere_level(-1.0f), 5u);
  EXPECT_EQ(emb__icosphere_level(std::numeric_limits<float>::quiet_NaN()), 5u);
}

// ---------------------------------------------------------------------------
// Area

TEST_F(EmissionTest, AreaGridOfOneCellSitsAtTheLowCorner) {
  // The spacing of a grid is the size divided by cells - 1, which is 0 for one cell. The result
  // still has to be finite: the low corner, at minus half of each size. Five particles walk a grid
  // of one cell and return to it each time.
  SpawnControls().emission_type = embEmissionType_area;
  SetGrid(1, 1, 1);
  emitter->property_flags =
      embPropertyFlag_spawn_on_grid | embPropertyFlag_fill_area | embPropertyFlag_relative_position;
  for (uint32_t clockwise : {0u, uint32_t(embPropertyFlag_grid_spawn_clockwise)}) {
    // The exclusive or switches the direction flag on here and off again at the end of the round.
    // In the first round it is 0 and changes nothing.
    emitter->property_flags ^= clockwise;
    Work(5);
    emb__spawn_particle_area(nullptr, &work);
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(Position(i).x, -1.0f);
      EXPECT_FLOAT_EQ(Position(i).y, -2.0f);
      EXPECT_FLOAT_EQ(Position(i).z, -3.0f);
    }
    emitter->property_flags ^= clockwise;
  }
}

// Each case walks the grid exactly once, split over two works, in both directions and in the three
// fill modes. As many different points as particles means that none was missed or repeated.
TEST_F(EmissionTest, AreaSequentialGridsVisitEveryPointOfTheirFillMode) {
  SpawnControls().emission_type = embEmissionType_area;
  SetGrid(3, 3, 3);
  struct Case {
    uint32_t property_flags, emitter_flags, points;
  } cases[] = {
      {embPropertyFlag_fill_area, 0, 27},
      {embPropertyFlag_fill_area | embPropertyFlag_grid_spawn_clockwise, 0, 27},
      {0, 0, 26},
      {embPropertyFlag_grid_spawn_clockwise, 0, 26},
      {0, embEmitterFlag_area_open_ends, 24},
      {embPropertyFlag_grid_spawn_clockwise, embEmitterFlag_area_open_ends, 24},
  };
  for (const Case &c : cases) {
    emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_relative_position | c.property_flags;
    emitter->emitter_flags = c.emitter_flags;
    // The cursor lives in the emitter, so without this reset a case would begin where the case
    // before it stopped.
    for (float &v : emitter->grid_cursor) v = 0.0f;
    // Two jobs: the cursor carries from one to the next.
    Work(c.points / 2);
    emb__spawn_particle_area(nullptr, &work);
    // Copied now, because the second work takes over `work` and its slots. For 27 points the
    // halves are 13 and 14.
    std::vector<emb_vec3> all = Positions();
    Work(c.points - c.points / 2);
    emb__spawn_particle_area(nullptr, &work);
    for (const emb_vec3 &p : Positions()) all.push_back(p);
    EXPECT_EQ(Distinct(all).size(), c.points) << c.property_flags << " " << c.emitter_flags;
    for (const emb_vec3 &p : all) {
      // Side faces are at x = +-1 and y = +-2, end faces at z = +-3. With open ends even the
      // points of the first and last layer must lie on a side; a closed surface also allows the
      // ends; fill allows the centre.
      const bool on_side = std::fabs(std::fabs(p.x) - 1.0f) < 1e-5f || std::fabs(std::fabs(p.y) - 2.0f) < 1e-5f;
      const bool on_end = std::fabs(std::fabs(p.z) - 3.0f) < 1e-5f;
      if (c.emitter_flags) {
        EXPECT_TRUE(on_side);
      } else if (!(c.property_flags & embPropertyFlag_fill_area)) {
        EXPECT_TRUE(on_side || on_end);
      }
    }
    // The next point starts the same walk again.
    Work(1);
    emb__spawn_particle_area(nullptr, &work);
    // One particle beyond a full walk must land on the very first point, which shows that the
    // cursor wrapped on each axis it uses.
    EXPECT_EQ(Distinct({Position(0)}).count(Key(all[0])), 1u) << c.property_flags;
  }
}

// The normal is built per axis, -1 at the low face, 1 at the high face and 0 between, and is not
// scaled to length 1. The corner at (-1, -2, -3) has (-1, -1, -1), while the middle of the x = 1
// face has (1, 0, 0).
TEST_F(EmissionTest, AreaSurfaceGridCellsCarryTheirOutwardNormal) {
  SpawnControls().emission_type = embEmissionType_area;
  SetGrid(3, 3, 3);
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_relative_position;
  Work(26);
  emb__spawn_particle_area(nullptr, &work);
  for (uint32_t i = 0; i < 26; ++i) {
    const emb_vec3 p = Position(i), n = Direction(i);
    const float half[3] = {1, 2, 3};
    for (int a = 0; a < 3; ++a) {
      const float c = (&p.x)[a], expected = c <= -half[a] + 1e-4f ? -1.0f : (c >= half[a] - 1e-4f ? 1.0f : 0.0f);
      // The tolerance covers the rounding of the packed direction.
      EXPECT_NEAR((&n.x)[a], expected, 2.0f / 511.0f) << i << " axis " << a;
    }
  }
}

// With open ends, z is free within the box but never decides the face, so x or y must be at its
// limit and the normal must have no z part.
TEST_F(EmissionTest, AreaRandomSurfaceWithOpenEndsNeverUsesTheEndFaces) {
  SpawnControls().emission_type = embEmissionType_area;
  emitter->emitter_flags = embEmitterFlag_area_open_ends;
  emitter->property_flags = embPropertyFlag_relative_position;
  Work(400);
  emb__spawn_particle_area(nullptr, &work);
  for (uint32_t i = 0; i < 400; ++i) {
    const emb_vec3 p = Position(i), n = Direction(i);
    EXPECT_TRUE(std::fabs(std::fabs(p.x) - 1.0f) < 1e-5f || std::fabs(std::fabs(p.y) - 2.0f) < 1e-5f);
    EXPECT_LE(std::fabs(p.z), 3.0f);
    EXPECT_NEAR(n.z, 0.0f, 2.0f / 511.0f);
  }
  // Random grid faces likewise.
  emitter->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_random;
  SetGrid(3, 4, 5);
  Work(400);
  emb__spawn_particle_area(nullptr, &work);
  for (uint32_t i = 0; i < 400; ++i) EXPECT_NEAR(Direction(i).z, 0.0f, 2.0f / 511.0f);
}

// First free points inside the box, then random cells of a 3 x 5 x 2 lattice. The spacings are 2 /
// 2 = 1 in x, 4 / 4 = 1 in y and 6 / 1 = 6 in z, so z can only be -3 or 3.
TEST_F(EmissionTest, AreaRandomFillStaysInTheBoxAndRandomGridCellsOnTheLattice) {
  SpawnControls().emission_type = embEmissionType_area;
  emitter->property_flags = embPropertyFlag_relative_position | embPropertyFlag_fill_area;
  Work(300);
  emb__spawn_particle_area(nullptr, &work);
  for (const emb_vec3 &p : Positions()) {
    EXPECT_LE(std::fabs(p.x), 1.0f);
    EXPECT_LE(std::fabs(p.y), 2.0f);
    EXPECT_LE(std::fabs(p.z), 3.0f);
  }
  emitter->property_flags |= embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_random;
  SetGrid(3, 5, 2);
  Work(300);
  emb__spawn_particle_area(nullptr, &work);
  for (const emb_vec3 &p : Positions()) {
    EXPECT_NEAR(std::fmod(p.x + 1.0f, 1.0f), 0.0f, 1e-5f);  // spacing 2 / 2
    EXPECT_NEAR(std::fmod(p.y + 2.0f, 1.0f), 0.0f, 1e-5f);  // spacing 4 / 4
    EXPECT_TRUE(std::fabs(std::fabs(p.z) - 3.0f) < 1e-5f);
  }
  // The lattice has 30 cells. On average 300 even draws leave about 0.001 of them unseen, so 25 is
  // a wide margin that still catches a choice stuck in part of the grid.
  EXPECT_LE(Distinct(Positions()).size(), 30u);
  EXPECT_GE(Distinct(Positions()).size(), 25u);
  // The chosen cell is the cursor.
  for (int a = 0; a < 3; ++a) EXPECT_GE(emitter->grid_cursor[a], 0.0f);
  EXPECT_LT(emitter->grid_cursor[0], 3.0f);
}

// The dimensions become 1, the largest permitted and 1, and the infinite or NaN cursor has to be
// brought into range before it serves as an index. y is the axis with the huge count, so its bound
// is checked as well as the finite values.
TEST_F(EmissionTest, HugeAndBrokenGridSettingsStillSpawn) {
  SpawnControls().emission_type = embEmissionType_area;
  emitter->property_flags =
      embPropertyFlag_spawn_on_grid | embPropertyFlag_fill_area | embPropertyFlag_relative_position;
  SetGrid(std::numeric_limits<float>::quiet_NaN(), 1e30f, -7.0f);
  emitter->grid_cursor[0] = std::numeric_limits<float>::infinity();
  emitter->grid_cursor[1] = std::numeric_limits<float>::quiet_NaN();
  Work(8);
  emb__spawn_particle_area(nullptr, &work);
  for (const emb_vec3 &p : Positions()) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_LE(std::fabs(p.y), 2.0f);
  }
}

// ---------------------------------------------------------------------------
// Line

TEST_F(EmissionTest, LineGridWalksItsColumnsInBothDirections) {
  // A line uses only the columns. Five cells over height 4 are 1 apart, and the line starts at y =
  // 0 instead of being centred.
  SpawnControls().emission_type = embEmissionType_line;
  SetGrid(1, 5, 1);
  emitter->property_flags =
      embPropertyFlag_spawn_on_grid | embPropertyFlag_relative_position | embPropertyFlag_grid_spawn_clockwise;
  Work(6);
  emb__spawn_particle_line(nullptr, &work);
  // Clockwise places the particle first and then steps, so it starts on cell 0 and the sixth
  // particle wraps to it.
  const float clockwise[6] = {0, 1, 2, 3, 4, 0};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(Position(i).y, clockwise[i]) << i;
  emitter->property_flags &= ~embPropertyFlag_grid_spawn_clockwise;
  // Six clockwise steps leave the cursor at 1. Without the reset the backward walk would start at
  // y = 0.
  emitter->grid_cursor[1] = 0.0f;
  Work(6);
  emb__spawn_particle_line(nullptr, &work);
  // Backwards steps first and then places, so from cursor 0 the first particle is on cell 4.
  const float backwards[6] = {4, 3, 2, 1, 0, 4};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(Position(i).y, backwards[i]) << i;
}

// Relative positions are not asked for here, yet edge traversal alone must keep the emitter's x of
// 100 out of the result. Once the flag is cleared, the same emitter adds it again.
TEST_F(EmissionTest, LineWithEdgeTraversalKeepsLocalPositions) {
  SpawnControls().emission_type = embEmissionType_line;
  emitter->position[0] = emitter->previous_position[0] = 100.0f;
  emitter->emitter_flags = embEmitterFlag_edge_traversal;
  Work(50);
  emb__spawn_particle_line(nullptr, &work);
  for (const emb_vec3 &p : Positions()) {
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_GE(p.y, 0.0f);
    EXPECT_LE(p.y, 4.0f);
  }
  emitter->emitter_flags = 0;
  Work(5);
  emb__spawn_particle_line(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_FLOAT_EQ(p.x, 100.0f);
}

// ---------------------------------------------------------------------------
// Ellipse

TEST_F(EmissionTest, EllipseCoversTheSurfaceOrOneCircle) {
  SpawnControls().emission_type = embEmissionType_ellipse;
  emitter->property_flags = embPropertyFlag_relative_position;
  // The arc is the angle theta from the top here, so half a turn covers the whole surface. The
  // radii are 1, 2 and 3, and a point on the surface makes the sum of squares below equal 1.
  SetGraph(embEmitterGraph_property_arc_size, 3.14159265f);
  Work(400);
  emb__spawn_particle_ellipsoid(nullptr, &work);
  float lowest = 1, highest = -1;
  for (const emb_vec3 &p : Positions()) {
    EXPECT_NEAR(p.x * p.x / 1.0f + p.y * p.y / 4.0f + p.z * p.z / 9.0f, 1.0f, 1e-4f);
    // y divided by its radius is cos theta. Values under -0.9 and over 0.9 show that both poles
    // are reached.
    lowest = std::min(lowest, p.y / 2.0f), highest = std::max(highest, p.y / 2.0f);
  }
  EXPECT_LT(lowest, -0.9f);
  EXPECT_GT(highest, 0.9f);

  // Arc size 0: every particle on the circle at cos theta = cos(offset).
  SetGraph(embEmitterGraph_property_arc_size, 0.0f);
  SetGraph(embEmitterGraph_property_arc_offset, 0.5f);
  for (uint32_t uniform : {0u, uint32_t(embPropertyFlag_uniform_distribution)}) {
    emitter->property_flags = embPropertyFlag_relative_position | uniform;
    Work(50);
    emb__spawn_particle_ellipsoid(nullptr, &work);
    for (const emb_vec3 &p : Positions()) EXPECT_NEAR(p.y, std::cos(0.5f) * 2.0f, 1e-5f);
  }
}

// The uniform distribution depends on the counter as well as the seed, so both runs get the same
// pair. The counter is set after Work, which clears it.
TEST_F(EmissionTest, EllipseFillStaysInsideAndUniformIsReproducible) {
  SpawnControls().emission_type = embEmissionType_ellipse;
  SetGraph(embEmitterGraph_property_arc_size, 3.14159265f);
  emitter->property_flags =
      embPropertyFlag_relative_position | embPropertyFlag_fill_area | embPropertyFlag_uniform_distribution;
  Work(200);
  work.uid_counter = 77;
  emb__spawn_particle_ellipsoid(nullptr, &work);
  const std::vector<emb_vec3> first = Positions();
  for (const emb_vec3 &p : first) EXPECT_LE(p.x * p.x / 1.0f + p.y * p.y / 4.0f + p.z * p.z / 9.0f, 1.0f + 1e-4f);
  Work(200);
  work.uid_counter = 77;
  emb__spawn_particle_ellipsoid(nullptr, &work);
  const std::vector<emb_vec3> second = Positions();
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(Key(first[i]), Key(second[i]));
}

// ---------------------------------------------------------------------------
// Cylinder and disc

TEST_F(EmissionTest, CylinderFillIgnoresTheArcAndTerminatesForZeroWidth) {
  SpawnControls().emission_type = embEmissionType_cylinder;
  emitter->property_flags = embPropertyFlag_relative_position | embPropertyFlag_fill_area;
  // An arc of 0.1 from angle 0 would keep the points near x = 1. Fill is meant to ignore it, so
  // some of the 300 must be found beyond x = -0.5.
  SetGraph(embEmitterGraph_property_arc_size, 0.1f);
  Work(300);
  emb__spawn_particle_cylinder(nullptr, &work);
  bool far_side = false;
  for (const emb_vec3 &p : Positions()) {
    EXPECT_LE(p.x * p.x / 1.0f + p.z * p.z / 9.0f, 1.0f + 1e-4f);
    EXPECT_GE(p.y, 0.0f);
    EXPECT_LE(p.y, 4.0f);
    far_side |= p.x < -0.5f;
  }
  EXPECT_TRUE(far_side);
  // With a radius of 0 the inside test x * x / (r * r) would be 0 / 0, a NaN that no comparison
  // accepts. A step that draws again until a point fits must still come to an end, with x at 0.
  SetSize(0.0f, 4.0f, 6.0f);
  Work(50);
  emb__spawn_particle_cylinder(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(p.x, 0.0f);
}

TEST_F(EmissionTest, CylinderGridRingsCloseAndDiscGridGivesQuarterTurns) {
  SpawnControls().emission_type = embEmissionType_cylinder;
  // The full turn is divided by 4 rows, not by 3, so the last cell does not fall on the first and
  // the ring closes. The two columns put one ring at y = 0 and one at y = 4.
  SetGrid(4, 2, 1);
  emitter->property_flags = embPropertyFlag_relative_position | embPropertyFlag_spawn_on_grid;
  Work(8);
  emb__spawn_particle_cylinder(nullptr, &work);
  // Quarter turns start at +x and go on to -z, -x and +z. The z radius is 3, so the points are not
  // on a true circle.
  const float xs[4] = {1, 0, -1, 0}, zs[4] = {0, -3, 0, 3};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(Position(i).x, xs[i % 4], 1e-5f) << i;
    EXPECT_NEAR(Position(i).z, zs[i % 4], 1e-5f) << i;
    EXPECT_FLOAT_EQ(Position(i).y, i < 4 ? 0.0f : 4.0f) << i;
  }

  SpawnControls().emission_type = embEmissionType_disc;
  // The disc shares the row cursor with the cylinder and keeps the 4 rows. From cursor 0 its fifth
  // particle returns to the first angle.
  emitter->grid_cursor[0] = 0.0f;
  Work(5);
  emb__spawn_particle_disc(nullptr, &work);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(Position(i).x, xs[i % 4], 1e-5f) << i;
    EXPECT_EQ(Position(i).y, 0.0f);
    EXPECT_NEAR(Position(i).z, zs[i % 4], 1e-5f) << i;
  }
}

TEST_F(EmissionTest, DiscFillStaysInsideTheEllipse) {
  SpawnControls().emission_type = embEmissionType_disc;
  for (uint32_t uniform : {0u, uint32_t(embPropertyFlag_uniform_distribution)}) {
    emitter->property_flags = embPropertyFlag_relative_position | embPropertyFlag_fill_area | uniform;
    Work(200);
    emb__spawn_particle_disc(nullptr, &work);
    float largest = 0;
    for (const emb_vec3 &p : Positions()) {
      // This is the squared distance relative to the rim. Spread evenly over the area, about a
      // fifth of the points exceed 0.8, so among 200 the largest should. Points crowded towards
      // the centre would fail the check after the loop.
      const float r = p.x * p.x / 1.0f + p.z * p.z / 9.0f;
      EXPECT_LE(r, 1.0f + 1e-4f);
      EXPECT_EQ(p.y, 0.0f);
      largest = std::max(largest, r);
    }
    EXPECT_GT(largest, 0.8f);
  }
}

// ---------------------------------------------------------------------------
// Icosphere

TEST_F(EmissionTest, IcosphereWalksItsTableFromTheTop) {
  ASSERT_TRUE(emb__build_icosphere_tables());
  SpawnControls().emission_type = embEmissionType_icosphere;
  // Equal sizes give a radius of 1 on each axis, so positions can be compared directly with the
  // unit points of the tables.
  SetSize(2.0f, 2.0f, 2.0f);
  emitter->property_flags = embPropertyFlag_relative_position;
  SetGrid(0, 1, 1);
  // Rows 0 selects the table of 42 points. Particle 42 is on point 0 again and leaves the cursor
  // at 43 - 42 = 1.
  Work(43);
  emb__spawn_particle_icosphere(nullptr, &work);
  EXPECT_NEAR(Position(0).y, 1.0f, 1e-6f);
  EXPECT_EQ(Key(Position(42)), Key(Position(0))) << "wraps after 42 points";
  EXPECT_EQ(Distinct(Positions()).size(), 42u);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[0], 1.0f);

  struct Case {
    float rows;
    uint32_t points;
  } cases[] = {{9.0f, 40962}, {-1.0f, 40962}, {1.0f, 162}};
  for (const Case &c : cases) {
    SetGrid(c.rows, 1, 1);
    // The cursor starts on the last point, so two particles cover the end of the table and the
    // wrap to the top. Rows 9 and -1 both have to use level 5, whose 40961 is still exact as a
    // float.
    emitter->grid_cursor[0] = float(c.points - 1);
    Work(2);
    emb__spawn_particle_icosphere(nullptr, &work);
    const auto &table = emb__context->icosphere_points[emb__icosphere_level(c.rows)];
    ASSERT_EQ(table.size, c.points);
    EXPECT_NEAR(Position(0).y, table[c.points - 1].y, 1e-6f);
    EXPECT_NEAR(Position(1).y, table[0].y, 1e-6f);
  }
  // The random variant draws from 642 points. In 100 draws about 8 repeats are to be expected, so
  // more than 80 different points leaves room for chance.
  SetGrid(2, 1, 1);
  Work(100);
  emb__spawn_particle_icosphere_random(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
  EXPECT_GT(Distinct(Positions()).size(), 80u);
}

// The tables are not built in this test, so there is no count to wrap the cursor by and no point
// to read. The step has to place the particles at the origin instead.
TEST_F(EmissionTest, IcosphereWithoutTablesSpawnsAtTheOrigin) {
  SpawnControls().emission_type = embEmissionType_icosphere;
  emitter->property_flags = embPropertyFlag_relative_position;
  Work(3);
  emb__spawn_particle_icosphere(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(Key(p), Key({0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Bitmap

class BitmapEmissionTest : public EmissionTest {
 protected:
  // A 4 x 4 map with its inner 2 x 2 pixels only set when `filled`.
  emb_spawn_map *AddMap(uint64_t hash, uint32_t size, bool ring) {
    emb_spawn_map blank = {};
    emb_spawn_map *map = library->spawn_maps.Insert(hash, blank);
    EXPECT_NE(map, nullptr);
    map->width = map->height = size;
    // The code sets the whole map first. With `ring` true it stays full; otherwise the pixels are
    // cleared and only pixel 0 is set again, so there is at least one point in either case.
    EXPECT_TRUE(map->pixels.resize(size * size, uint8_t(1)));
    if (!ring)
      for (uint8_t &p : map->pixels) p = 0;
    map->pixels[0] = 1;
    // The point list is derived from width, height and pixels, so it is built last. Changing a
    // pixel later would not change the points.
    EXPECT_TRUE(emb__try_build_spawn_map_points(map));
    return map;
  }
};

// Three ways to have nothing to choose from: no map hash, a hash without a map, and a map without
// edge points while fill is off. Each must give the plain origin, not the emitter's place at x =
// 5.
TEST_F(BitmapEmissionTest, WithoutMapOrEdgePointsEveryParticleSitsAtTheOrigin) {
  SpawnControls().emission_type = embEmissionType_bitmap;
  emitter->position[0] = emitter->previous_position[0] = 5.0f;
  SpawnControls().spawn_map_hash = 0;
  Work(3);
  emb__spawn_particle_bitmap(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(Key(p), Key({0, 0, 0}));
  SpawnControls().spawn_map_hash = 999;  // not in the library
  Work(3);
  emb__spawn_particle_bitmap(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(Key(p), Key({0, 0, 0}));
  emb_spawn_map *map = AddMap(42, 4, true);
  // Overwrites the built count. The points are still there, but without fill only edge points may
  // be used.
  map->edge_count = 0;  // a map whose points are all interior
  SpawnControls().spawn_map_hash = 42;
  Work(3);
  emb__spawn_particle_bitmap(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(Key(p), Key({0, 0, 0}));
}

// A full 4 x 4 map has 12 border pixels and 4 inner ones. The edge points come first in the list,
// so a walk without fill wraps after 12 and one with fill after 16.
TEST_F(BitmapEmissionTest, SequentialGridWalksThePointsAtCellCentres) {
  SpawnControls().emission_type = embEmissionType_bitmap;
  emb_spawn_map *map = AddMap(7, 4, true);
  ASSERT_EQ(map->point_count, 16u);
  ASSERT_EQ(map->edge_count, 12u);
  SpawnControls().spawn_map_hash = 7;
  SetSize(4.0f, 1.0f, 8.0f);
  emitter->property_flags =
      embPropertyFlag_relative_position | embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  Work(13);
  emb__spawn_particle_bitmap(nullptr, &work);
  for (uint32_t i = 0; i < 13; ++i) {
    const uint32_t point = map->points[i % 12];
    // The point is the centre of its pixel, scaled to the emitter and centred. Column 0 gives
    // (0.125 - 0.5) * 4 = -1.5 and row 0 gives -0.375 * 8 = -3.
    EXPECT_FLOAT_EQ(Position(i).x, ((emb__spawn_point_column(point) + 0.5f) / 4.0f - 0.5f) * 4.0f) << i;
    EXPECT_FLOAT_EQ(Position(i).z, ((emb__spawn_point_row(point) + 0.5f) / 4.0f - 0.5f) * 8.0f) << i;
    EXPECT_EQ(Position(i).y, 0.0f);
  }
  // Thirteen steps on 12 points leave the cursor at 1.
  EXPECT_FLOAT_EQ(emitter->grid_cursor[0], 1.0f);
  // Backwards: step back first. With fill, all 16 points take part.
  emitter->property_flags =
      embPropertyFlag_relative_position | embPropertyFlag_spawn_on_grid | embPropertyFlag_fill_area;
  emitter->grid_cursor[0] = 0.0f;
  Work(2);
  emb__spawn_particle_bitmap(nullptr, &work);
  // From cursor 0 the backward walk first steps to 15, so the last point is used. The second
  // particle takes 14, where the cursor stays.
  const uint32_t last = map->points[15];
  EXPECT_FLOAT_EQ(Position(0).x, ((emb__spawn_point_column(last) + 0.5f) / 4.0f - 0.5f) * 4.0f);
  EXPECT_FLOAT_EQ(emitter->grid_cursor[0], 14.0f);
}

TEST_F(BitmapEmissionTest, SurfaceDirectionComesFromTheEdgeCode) {
  SpawnControls().emission_type = embEmissionType_bitmap;
  emb_spawn_map *map = AddMap(9, 4, true);
  SpawnControls().spawn_map_hash = 9;
  Properties().emission_direction = 4;
  emitter->property_flags = embPropertyFlag_relative_position;
  Work(100);
  emb__spawn_particle_bitmap(nullptr, &work);
  const uint32_t *table = emb__get_spawn_map_edge_directions();
  for (uint32_t i = 0; i < 100; ++i) {
    const emb_vec3 p = Position(i);
    EXPECT_LE(std::fabs(p.x), 1.0f);
    EXPECT_LE(std::fabs(p.z), 3.0f);
    // Find the point's cell and compare its code's direction.
    const int cx = int((p.x / 2.0f + 0.5f) * 4.0f), cz = int((p.z / 6.0f + 0.5f) * 4.0f);
    bool found = false;
    for (uint32_t k = 0; k < map->edge_count; ++k) {
      const uint32_t point = map->points[k];
      if (int(emb__spawn_point_column(point)) == cx && int(emb__spawn_point_row(point)) == cz) {
        // The packed words are compared exactly, because the step takes the table's entry for the
        // point's code without computing a direction.
        EXPECT_EQ(U(embParticleStream_direction, i), table[emb__spawn_point_direction(point)]);
        found = true;
      }
    }
    // Only the 12 edge points are searched, so a particle in one of the 4 inner pixels would be
    // reported here.
    EXPECT_TRUE(found) << "only edge points without fill";
  }
}

// ---------------------------------------------------------------------------
// Placement, point and reproducibility

TEST_F(EmissionTest, WorldPlacementScalesOffsetsRotatesAndInterpolates) {
  SpawnControls().emission_type = embEmissionType_line;
  SetGrid(1, 2, 1);
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  // The handle is added to the local point before the turn and the scale, and the emitter's
  // position comes last, unscaled. Any other order gives different numbers below.
  emitter->transform.handle[0] = 1.0f;
  emitter->previous_position[0] = 10.0f;
  emitter->position[0] = 20.0f;
  Work(2);
  // A quarter turn about z; overall scale 2; halfway and at the end of the move.
  const float s = std::sqrt(0.5f);
  // Set after Work, which puts the identity and a scale of 1 there.
  work.rotation[0] = s, work.rotation[3] = s;
  work.overall_scale = 2.0f;
  // The fractions are 0.5 and 1, so between 10 and 20 the particles are moved by 15 and 20.
  work.interpolation_start = 0.5;
  work.interpolation_step = 0.5;
  emb__spawn_particle_line(nullptr, &work);
  for (uint32_t i = 0; i < 2; ++i) {
    // For a right-handed turn the second point goes from (1, 4) to (-4, 1), is doubled to (-8, 2)
    // and ends at (12, 2).
    emb_vec3 q{1.0f, i ? 4.0f : 0.0f, 0.0f};
    emb__rotate_by_quaternion(&q, {s, 0, 0, s}, q);
    const float at = i ? 20.0f : 15.0f;
    EXPECT_NEAR(Position(i).x, q.x * 2.0f + at, 1e-4f) << i;
    EXPECT_NEAR(Position(i).y, q.y * 2.0f, 1e-4f) << i;
  }
  // The handle is left out with auto centre.
  emitter->property_flags |= embPropertyFlag_emitter_handle_auto_center;
  emitter->grid_cursor[1] = 0.0f;
  Work(1);
  emb__spawn_particle_line(nullptr, &work);
  // Work has restored scale, rotation and interpolation, so only the emitter's 20 remains. With
  // the handle it would be 21.
  EXPECT_NEAR(Position(0).x, 20.0f, 1e-5f);
}

TEST_F(EmissionTest, PointFollowsTheEmitterByAgeWithinTheTick) {
  emitter->previous_position[1] = 0.0f;
  emitter->position[1] = 6.0f;
  emitter->transform.handle[2] = 1.0f;
  Work(3);
  const float ages[3] = {0.0f, float(stage->tick_ms / 2), float(stage->tick_ms)};
  // A point spawn takes its place in the move from the particle's age, so ages must be in the
  // stream before the step runs. Age 0 was born now and is at the current 6, half a tick is at 3
  // and a full tick at the previous 0.
  for (uint32_t i = 0; i < 3; ++i)
    static_cast<float *>(work.streams->stream[embParticleStream_age])[emb__new_particle_slot(&work, i)] = ages[i];
  emb__spawn_particle_point(nullptr, &work);
  EXPECT_NEAR(Position(0).y, 6.0f, 1e-5f);
  EXPECT_NEAR(Position(1).y, 3.0f, 1e-4f);
  EXPECT_NEAR(Position(2).y, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(Position(0).z, 1.0f);
  // In relative mode neither the movement nor the handle is added, although the same work and ages
  // are used again.
  emitter->property_flags = embPropertyFlag_relative_position;
  emb__spawn_particle_point(nullptr, &work);
  for (const emb_vec3 &p : Positions()) EXPECT_EQ(Key(p), Key({0, 0, 0}));
}

// The emitter's salt goes into the random sequence along with the work's seed, so two emitters
// with the same seed do not spawn identical points. Same seed and salt must repeat exactly.
TEST_F(EmissionTest, SameSeedRepeatsAndOtherSaltsDiffer) {
  SpawnControls().emission_type = embEmissionType_area;
  emitter->property_flags = embPropertyFlag_relative_position | embPropertyFlag_fill_area;
  Work(20, 99);
  emb__spawn_particle_area(nullptr, &work);
  const std::vector<emb_vec3> first = Positions();
  Work(20, 99);
  emb__spawn_particle_area(nullptr, &work);
  const std::vector<emb_vec3> again = Positions();
  emitter->salt += 1;
  Work(20, 99);
  emb__spawn_particle_area(nullptr, &work);
  const std::vector<emb_vec3> other = Positions();
  uint32_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(Key(first[i]), Key(again[i]));
    differing += Key(first[i]) != Key(other[i]);
  }
  EXPECT_GT(differing, 15u);
}

TEST_F(EmissionTest, NewParticlesWrapAroundTheBankRing) {
  SpawnControls().emission_type = embEmissionType_line;
  emitter->property_flags = embPropertyFlag_relative_position;
  Work(4);
  emb_soa_buffer &bank = Bank();
  // Moves the ring's start to two slots before the end, so four particles use capacity - 2,
  // capacity - 1, 0 and 1. The count and the offset are both set to 0, because the offset was
  // taken from the count in Work.
  bank.start = bank.capacity - 2;
  bank.count = 0;
  work.ring_offset = 0;
  emb__spawn_particle_line(nullptr, &work);
  EXPECT_EQ(emb__new_particle_slot(&work, 0), bank.capacity - 2);
  EXPECT_EQ(emb__new_particle_slot(&work, 2), 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_LE(Position(i).y, 4.0f);
  bank.start = 0;
}

// ---------------------------------------------------------------------------
// Matched amounts

TEST_F(EmissionTest, MatchedAmountsFollowTheGridOfEachShape) {
  SetGrid(3, 3, 3);
  struct Case {
    uint32_t type, property_flags, emitter_flags;
    float expected;
  } cases[] = {
      {embEmissionType_area, embPropertyFlag_fill_area, 0, 27},
      {embEmissionType_area, 0, embEmitterFlag_area_open_ends, 24},
      {embEmissionType_area, 0, 0, (6 + 6 - 4) * 1 + 18},
      {embEmissionType_line, 0, 0, 3},
      {embEmissionType_ellipse, 0, 0, 3},
      {embEmissionType_disc, 0, 0, 3},
      {embEmissionType_cylinder, 0, 0, 9},
      {embEmissionType_icosphere, 0, 0, 2562},
      {embEmissionType_bitmap, 0, 0, 0},
      {embEmissionType_path, 0, 0, 17},
  };
  for (const Case &c : cases) {
    SpawnControls().emission_type = c.type;
    emitter->property_flags = c.property_flags;
    emitter->emitter_flags = c.emitter_flags;
    EXPECT_FLOAT_EQ(emb__match_grid_amount(library, emitter, &SpawnControls(), 17.0f), c.expected) << c.type;
  }
  // The icosphere amount is the level its step walks: rows 0 is the 42 table.
  SpawnControls().emission_type = embEmissionType_icosphere;
  // Level 0 is a valid choice here, not a missing setting, so zero rows must still give 42.
  SetGrid(0, 0, 0);
  EXPECT_FLOAT_EQ(emb__match_grid_amount(library, emitter, &SpawnControls(), 17.0f), 42.0f);
}

// This overload takes the stage and finds the spawn controls through the emitter itself. A
// cylinder gives 4 * 5 = 20 whatever amount is passed in, while a path returns the 3.
TEST_F(EmissionTest, StageFormOfTheMatchedAmountReadsTheEmittersControls) {
  SpawnControls().emission_type = embEmissionType_cylinder;
  SetGrid(4, 5, 1);
  EXPECT_DOUBLE_EQ(emb__match_grid_amount(stage, emitter, 3.0), 20.0);
  SpawnControls().emission_type = embEmissionType_path;
  EXPECT_DOUBLE_EQ(emb__match_grid_amount(stage, emitter, 3.0), 3.0);
}

// The capacity estimate sizes GPU ring buffers from the matched amount, so it
// must count exactly the points the spawn step is given, on every input.
TEST_F(EmissionTest, EstimatedPointCountIsTheMatchedAmount) {
  emb_spawn_map blank = {};
  emb_spawn_map *map = library->spawn_maps.Insert(5, blank);
  ASSERT_NE(map, nullptr);
  map->width = map->height = 5;
  ASSERT_TRUE(map->pixels.resize(25, uint8_t(1)));
  ASSERT_TRUE(emb__try_build_spawn_map_points(map));
  // The map gives the bitmap type real counts, 25 points with fill and 16 on the border without,
  // so the two functions are not merely compared at 0.
  SpawnControls().spawn_map_hash = 5;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Besides ordinary grids, the sizes include single cells, zero, negative, fractional, NaN and
  // very large values, so both functions must clean their input in the same way. Rows 9 also goes
  // past the last icosphere level.
  const float dims[][3] = {{3, 3, 3},   {4, 5, 1}, {1, 1, 1},  {1, 1, 5},          {5, 1, 1},
                           {1, 5, 1},   {0, 0, 0}, {-3, 2, 2}, {2.5f, 3.7f, 1.2f}, {0.5f, 0.5f, 0.5f},
                           {nan, 2, 2}, {9, 2, 2}, {5, 4, 3},  {1e7f, 2, 2}};
  const uint32_t types[] = {embEmissionType_point,
                            embEmissionType_area,
                            embEmissionType_line,
                            embEmissionType_ellipse,
                            embEmissionType_cylinder,
                            embEmissionType_icosphere,
                            embEmissionType_path,
                            embEmissionType_other_emitter,
                            embEmissionType_disc,
                            embEmissionType_bitmap,
                            99};
  struct Flags {
    uint32_t property, emitter;
  } flags[] = {{0, 0},
               {embPropertyFlag_fill_area, 0},
               {0, embEmitterFlag_area_open_ends},
               {embPropertyFlag_fill_area, embEmitterFlag_area_open_ends}};
  for (uint32_t type : types) {
    for (const auto &d : dims) {
      for (const Flags &f : flags) {
        SpawnControls().emission_type = type;
        SetGrid(d[0], d[1], d[2]);
        // One function reads the flags from the running emitter and the other from its descriptor,
        // so both get the same values. Setting only one would compare two different questions.
        emitter->property_flags = emitter_descriptor->property_flags = f.property;
        emitter->emitter_flags = emitter_descriptor->emitter_flags = f.emitter;
        const float stage_amount = emb__match_grid_amount(library, emitter, &SpawnControls(), 17.0f);
        const float estimate = emb__get_emission_point_count(library, emitter_descriptor, &SpawnControls(), 17.0f);
        // The comparison is exact on purpose: the amounts are counts, and being off by one would
        // already be a mismatch. 11 types, 14 sizes and 4 flag pairs make 616 combinations.
        EXPECT_EQ(estimate, stage_amount) << "type " << type << " dims " << d[0] << " " << d[1] << " " << d[2]
                                          << " flags " << f.property << " " << f.emitter;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Placement at user spawn locations

TEST_F(EmissionTest, LocationRunsPlaceBetweenPreviousAndCurrentPositions) {
  emb_spawn_location_store *store = emb__create_spawn_location_store(stage, handle & 0xFFFF);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->runtime.resize(2));
  ASSERT_TRUE(store->runtime_tweaks.resize(2));
  // Zeroing gives location 0 a previous position of 0, so it moves from 0 to 10. The tweaks are
  // zeroed too, so the shape scales at 9 to 11 have to be filled in below or the shape would
  // shrink to a point.
  std::memset(store->runtime.data, 0, 2 * sizeof(emb_spawn_location_runtime));
  std::memset(store->runtime_tweaks.data, 0, 2 * sizeof(emb_spawn_location_runtime_tweaks));
  store->runtime[0].position[0] = 10.0f;  // from 0 to 10 in x
  store->runtime[0].rotation = emb_identity_packed_rotation;
  // Both positions of location 1 are 20, so its particles are not affected by interpolation and
  // only rotation and scale show.
  store->runtime[1].position[1] = 20.0f;
  store->runtime[1].previous_position[1] = 20.0f;
  const float s = std::sqrt(0.5f);
  store->runtime[1].rotation = emb__pack_rotation({s, 0, 0, s});
  for (int a = 9; a < 12; ++a) store->runtime_tweaks[0].values[a] = 1.0f;
  store->runtime_tweaks[1].values[9] = 2.0f;
  store->runtime_tweaks[1].values[10] = 2.0f;
  store->runtime_tweaks[1].values[11] = 2.0f;
  store->flags = embStoreFlag_rotations | embStoreFlag_shape_scaled;
  stage->location_runs.clear();
  ASSERT_NE(stage->location_runs.push_back({0, 2, 1.0f, 0, {0, 0, 0}}), nullptr);
  // Run 1 takes location 1 and starts at particle 2. Its last three numbers are an offset that
  // shows up as z = 1.
  ASSERT_NE(stage->location_runs.push_back({1, 2, 1.0f, 2, {0, 0, 1}}), nullptr);

  SpawnControls().emission_type = embEmissionType_line;
  SetGrid(1, 2, 1);
  emitter->property_flags = embPropertyFlag_spawn_on_grid | embPropertyFlag_grid_spawn_clockwise;
  Work(4);
  // Work clears the struct, so the store and its runs are attached afterwards.
  work.store = store;
  work.run_count = 2;
  work.first_run = 0;
  emb__spawn_particle_line(nullptr, &work);
  // Run 0: the first particle at the current position, the second halfway.
  EXPECT_NEAR(Position(0).x, 10.0f, 1e-5f);
  EXPECT_NEAR(Position(0).y, 0.0f, 1e-5f);
  EXPECT_NEAR(Position(1).x, 5.0f, 1e-5f);
  EXPECT_NEAR(Position(1).y, 4.0f, 1e-5f);
  // Run 1: its rotation and shape scale apply from its first particle on.
  EXPECT_NEAR(Position(2).y, 20.0f, 1e-3f);
  EXPECT_NEAR(Position(2).z, 1.0f, 1e-5f);
  // The scale of 2 stretches the line from 4 to 8 before the location's quarter turn. The
  // tolerance is wider here because the rotation passed through its packed form.
  emb_vec3 q{0.0f, 8.0f, 0.0f};
  emb__rotate_by_quaternion(&q, {s, 0, 0, s}, q);
  EXPECT_NEAR(Position(3).x, q.x, 2e-3f);
  EXPECT_NEAR(Position(3).y, 20.0f + q.y, 2e-3f);
  // Placement writes the scale of the run it is in into the work, so the last run's 2 remains. The
  // run cursor at 2 shows that both runs were used up.
  EXPECT_FLOAT_EQ(work.shape_scale[0], 2.0f);
  EXPECT_EQ(work.run_cursor, 2u);
}
