// Overlay record streams and builders: line counts of cones, cylinders,
// ellipsoids and bounds boxes, full buffers, the rotation from +Y, the path
// curve and the world-to-screen projection.
#include <random>

#include "editor/viewport/widget_test_support.h"
#include "orzo/camera.h"
#include "viewport/viewport_internal.h"

namespace {

using namespace emb_editor;
using namespace emb_editor_test;

constexpr float kPiF = 3.14159265f;

// One row of the cone table: half_angle is in radians from the cone's axis to its side, and lines
// is the exact count expected with 48 segments.
struct ConeCase {
  const char *name;
  float half_angle;
  bool rim_only;
  uint32_t lines;
};

TEST(WidgetCone, LineCountsByHalfAngle) {
  // 48 segments: rim 48, great circle 48, spoke arcs of max(2, 24 a / pi)
  // steps, four straight edges up to a right angle.
  const ConeCase cases[] = {
      {"too narrow", 0.0005f, false, 0},
      {"right angle", kPiF / 2, false, 48 + 8 * 12 + 4},
      {"three quarters", 3 * kPiF / 4, false, 48 + 48 + 8 * 18},
      {"rim only", kPiF / 4, true, 48},
      {"beyond pi clamps", 4.0f, false, 0 + 48 + 8 * 24},  // no rim: sin(pi) L is 0
  };
  // At a right angle each spoke has 24 * 0.5 = 12 steps and the straight edges are still there. At
  // three quarters of pi the steps rise to 18, the edges go and the great circle comes in. An
  // angle of 4 is cut to pi, which gives 24 steps.
  for (const ConeCase &c : cases) {
    SCOPED_TRACE(c.name);
    OwnedStreams s;
    // The length of 2 is deliberate input for the normalising check. AddCone writes through the
    // pointer, so each case needs a fresh vector; the check holds even for the narrow cone that
    // draws nothing.
    emb_vec3 d{0, 0, 2};
    s.streams.lines.AddCone({1, 2, 3}, &d, c.half_angle, 2.0f, 0.01f, c.rim_only, 48);
    EXPECT_EQ(s.streams.lines.count, c.lines);
    EXPECT_VEC3_NEAR(d, (emb_vec3{0, 0, 1}), 1e-6f);  // normalised in place
  }
}

TEST(WidgetCone, RightAngleRimAndSpokesLieOnTheSphere) {
  OwnedStreams s;
  emb_vec3 d{0, 1, 0};
  const emb_vec3 apex{1, 2, 3};
  s.streams.lines.AddCone(apex, &d, kPiF / 2, 2.0f, 0.01f, false, 48);
  // Walks every line, rim, spokes and edges alike, so a wrong radius in any of the three groups is
  // caught.
  for (uint32_t i = 0; i < s.streams.lines.count; ++i) {
    const WidgetLine &l = s.Line(i);
    EXPECT_EQ(l.colour, kColourEmissionCone);
    // Every end point is on the sphere of radius 2 around the apex or is
    // the apex itself (the straight edges).
    for (emb_vec3 p : {l.start, l.end}) {
      const float r = Len(Minus(p, apex));
      // Two tolerances are used: 1e-4 for points that went through sines and cosines at radius 2,
      // and 1e-6 for the apex, which is only copied or nearly so.
      EXPECT_TRUE(std::fabs(r - 2.0f) < 1e-4f || r < 1e-6f) << r;
    }
  }
  // The rim sits in the apex plane for a half angle of 90 degrees.
  EXPECT_NEAR(s.Line(0).start.y, apex.y, 1e-5f);
}

// One row of the cylinder table. The arc is in radians, and half_height becomes the y of the half
// size, while the x and z radii stay at 1 and 2.
struct CylinderCase {
  const char *name;
  float arc;
  bool pie;
  float half_height;
  uint32_t lines;
};

TEST(WidgetCylinderShape, LineCounts) {
  const CylinderCase cases[] = {
      {"arc 7 clamps to a full turn", 7.0f, false, 1.0f, 2 * 48 + 8},
      {"half turn", kPiF, false, 1.0f, 2 * 24 + 9},
      {"half turn pie", kPiF, true, 1.0f, 2 * 24 + 9 + 2 * 2 + 1},
      {"full turn pie has no radial lines", 7.0f, true, 1.0f, 2 * 48 + 8},
      {"flat disc", 7.0f, false, 0.0f, 48},
      {"flat half disc pie", kPiF, true, 0.0f, 24 + 2},
      {"zero arc", 0.0f, false, 1.0f, 2 * 2 + 9},
  };
  // A closed ring has 48 lines and 8 sides; an open one has 9 sides, as its last side no longer
  // falls on the first. A half turn takes 24 lines per ring, and an arc of 0 still takes 2. With
  // no height there is one ring and no sides, and a pie then adds just its two radial lines.
  for (const CylinderCase &c : cases) {
    SCOPED_TRACE(c.name);
    OwnedStreams s;
    s.streams.lines.AddCylinderShape({0, 0, 0}, kIdentityRotation, {1, c.half_height, 2}, 0.0f, c.arc, c.pie, 0.01f,
                                     kColourFaintWhite);
    EXPECT_EQ(s.streams.lines.count, c.lines);
  }
}

TEST(WidgetCylinderShape, RingsFollowTheRotatedEllipse) {
  OwnedStreams s;
  emb_quaternion q;
  // The shapes are built around +Y, so this rotation lays the cylinder's axis along +X.
  QuaternionFromYAxis(&q, {1, 0, 0});
  const emb_vec3 c{5, 0, 0};
  s.streams.lines.AddCylinderShape(c, q, {1, 0.5f, 1}, 0.0f, 7.0f, false, 0.01f, kColourFaintWhite);
  // The cylinder's axis is now +X: ring 0 at x = 4.5, ring 1 at x = 5.5,
  // every ring point at radius 1 from the axis.
  for (uint32_t i = 0; i < 96; ++i) {
    const WidgetLine &l = s.Line(i);
    EXPECT_NEAR(l.start.x, i < 48 ? 4.5f : 5.5f, 1e-5f);
    // The distance from the axis uses y and z only, since x now runs along the axis.
    EXPECT_NEAR(std::hypot(l.start.y, l.start.z), 1.0f, 1e-5f);
  }
}

TEST(WidgetEllipsoidShape, FullBandRingsAndMeridians) {
  OwnedStreams s;
  const emb_vec3 r{1, 2, 3};
  s.streams.lines.AddEllipsoidShape({0, 0, 0}, kIdentityRotation, r, 0.0f, kPiF, 0.01f, kColourFaintWhite);
  // Rings at 30..150 degrees (the poles are skipped), 8 meridians of 24 steps.
  ASSERT_EQ(s.streams.lines.count, 5u * 48 + 8 * 24);
  for (int ring = 0; ring < 5; ++ring) {
    // The rings are 30 degrees apart, counted from the +Y pole. Ring 0 with radii 1, 2, 3 is at y
    // = 2 * cos 30 = 1.73 and starts at x = 1 * sin 30 = 0.5.
    const float polar = (ring + 1) * kPiF / 6;
    const WidgetLine &l = s.Line(ring * 48);
    EXPECT_NEAR(l.start.y, r.y * std::cos(polar), 1e-5f) << ring;
    EXPECT_NEAR(l.start.x, r.x * std::sin(polar), 1e-5f) << ring;
  }
  // The meridians run from pole to pole.
  EXPECT_VEC3_NEAR(s.Line(240).start, (emb_vec3{0, 2, 0}), 1e-5f);
  EXPECT_VEC3_NEAR(s.Line(240 + 23).end, (emb_vec3{0, -2, 0}), 1e-5f);
}

TEST(WidgetEllipsoidShape, PartialBand) {
  OwnedStreams s;
  // The two angles are the start and the end of the band, not a start and a size: here the band is
  // 0.5 radians wide.
  s.streams.lines.AddEllipsoidShape({0, 0, 0}, kIdentityRotation, {1, 1, 1}, 2.0f, 2.5f, 0.01f, kColourFaintWhite);
  // Rings at 2, 2.5 and 120 degrees between them; meridians of 3 steps.
  EXPECT_EQ(s.streams.lines.count, 3u * 48 + 8 * 3);
}

TEST(WidgetBoundsBox, BracketsFadeWithTheBoxSize) {
  OwnedStreams s;
  const float size = 2.0f;
  // The box is tiny compared with the size passed in (half extents 0.02, 0.01 and 0.005 for size
  // 2), which makes the brackets fade and their ticks hit the half extent.
  const float h = 0.01f * size;
  s.streams.lines.AddBoundsBox({-h, -h / 2, -h / 4}, {h, h / 2, h / 4}, size, 0xc8102030);
  ASSERT_EQ(s.streams.lines.count, 12u + 24);
  EXPECT_EQ(s.Line(0).colour, 0xc8102030u);
  EXPECT_FLOAT_EQ(s.Line(0).width, 0.005f * size);
  // Only the alpha byte fades; the mask shows that the colour bytes pass through unchanged.
  EXPECT_EQ(s.Line(12).colour & 0xffffffu, 0x102030u);
  EXPECT_NEAR(static_cast<int>(s.Line(12).colour >> 24), 40, 1);  // a fifth of 200
  EXPECT_FLOAT_EQ(s.Line(12).width, 0.012f * size);
  // The y tick of the first corner is clipped to the half extent.
  EXPECT_NEAR(Len(Minus(s.Line(13).end, s.Line(13).start)), h / 2, 1e-6f);
}

TEST(WidgetBoundsBox, DegenerateBoxHasEdgesOnly) {
  OwnedStreams s;
  // Equal corners leave no room for ticks, so the 24 bracket lines are dropped, while the 12 edges
  // are still written with length 0.
  s.streams.lines.AddBoundsBox({1, 1, 1}, {1, 1, 1}, 1.0f, kColourFaintWhite);
  ASSERT_EQ(s.streams.lines.count, 12u);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_VEC3_NEAR(s.Line(i).start, s.Line(i).end, 0.0f);
}

TEST(WidgetAreaShape, BoxAndFlatRectangle) {
  OwnedStreams box, flat;
  box.streams.lines.AddAreaShape({1, 1, 1}, false, 1.0f, {0, 0, 0}, kIdentityRotation);
  flat.streams.lines.AddAreaShape({1, 1, 1}, true, 1.0f, {0, 0, 0}, kIdentityRotation);
  EXPECT_EQ(box.streams.lines.count, 12u + 8 * 3);
  EXPECT_EQ(flat.streams.lines.count, 4u + 4 * 2);
  // The flat shape lies in the XY plane through the centre: its z is exactly 0, not half the
  // depth.
  for (uint32_t i = 0; i < flat.streams.lines.count; ++i) EXPECT_EQ(flat.Line(i).start.z, 0.0f);
  EXPECT_EQ(box.Line(12).colour, kColourWhite);  // full fade: alpha 200
}

TEST(WidgetStreams, FullLineBufferDropsLinesAndKeepsMeshAndSpheres) {
  // Capacities in order: 10 lines, 64 vertices, 256 indices and 2 spheres. Each stream fills up on
  // its own.
  OwnedStreams s(10, 64, 256, 2);
  s.streams.lines.AddCircle({0, 0, 0}, {0, 1, 0}, 1.0f, 0.01f, kColourWhite, 48);
  // The circle has 48 lines; the first 10 are kept and the rest are dropped without an error.
  EXPECT_EQ(s.streams.lines.count, 10u);
  s.streams.lines.AddLine({0, 0, 0}, {1, 1, 1}, 0.01f, kColourWhite);
  EXPECT_EQ(s.streams.lines.count, 10u);
  s.streams.mesh.AddCone({0, 0, 0}, {0, 1, 0}, 0.5f, kColourWhite, 8);
  // The full line stream does not hold back the mesh: 8 segments give 8 + 2 vertices and 16
  // triangles.
  EXPECT_EQ(s.streams.mesh.vertex_count, 10u);
  EXPECT_EQ(s.streams.mesh.index_count, 48u);
  for (int i = 0; i < 5; ++i) s.streams.spheres.AddSphere({0, 0, 0}, 1.0f, kColourWhite);
  EXPECT_EQ(s.streams.spheres.count, 2u);
  EXPECT_EQ(s.streams.spheres.records[1].scale.z, 1.0f);
  EXPECT_TRUE(s.GuardsIntact());
}

TEST(WidgetStreams, MeshThatDoesNotFitLeavesNoDanglingTriangle) {
  // 40 vertices: the translate gizmo's arrows need 34 each (cylinder and
  // cone of 16 segments); the second and third do not fit. Indices run out
  // too.
  OwnedStreams s(16, 40, 200, 1);
  s.streams.mesh.AddTranslateGizmo({0, 0, 0}, 1.0f, kHandleNone, kHandleNone);
  // This sphere has 42 vertices, more than the whole buffer holds, so it can never fit.
  s.streams.mesh.AddSphere({0, 0, 0}, 1.0f, kColourWhite, 6, 8);
  EXPECT_LE(s.streams.mesh.vertex_count, 40u);
  EXPECT_LE(s.streams.mesh.index_count, 200u);
  // Whatever was dropped, whole triangles must remain, and the loop below checks that each index
  // names a vertex that was really written.
  EXPECT_EQ(s.streams.mesh.index_count % 3, 0u);
  for (uint32_t i = 0; i < s.streams.mesh.index_count; ++i)
    EXPECT_LT(s.streams.mesh.indices[i], s.streams.mesh.vertex_count);
  EXPECT_TRUE(s.GuardsIntact());
}

TEST(WidgetStreams, CapacitiesFromByteSizes) {
  alignas(16) uint8_t memory[1000];
  // One block serves as all four buffers, since only capacities are read here. Sizes are rounded
  // down to whole records: 100 / 16 vertices, 10 / 4 indices, 60 / 28 spheres and 100 / 32 lines.
  const WidgetStreams s = PointWidgetStreams(memory, 100, memory, 10, memory, 60, memory, 100);
  EXPECT_EQ(s.mesh.vertex_capacity, 6u);
  EXPECT_EQ(s.mesh.index_capacity, 2u);
  EXPECT_EQ(s.spheres.capacity, 2u);
  EXPECT_EQ(s.lines.capacity, 3u);
  // A null buffer gets capacity 0 whatever size comes with it, so later adds are dropped by the
  // ordinary capacity check.
  const WidgetStreams none = PointWidgetStreams(nullptr, 100, nullptr, 100, nullptr, 100, nullptr, 100);
  EXPECT_EQ(none.lines.capacity, 0u);
  EXPECT_EQ(none.mesh.vertex_capacity, 0u);
  // The frame-slot sizes of the render set-up.
  const std::vector<uint8_t> big(1 << 20);
  const WidgetStreams slot = PointWidgetStreams((void *)big.data(), 256 << 10, (void *)big.data(), 256 << 10,
                                                (void *)big.data(), 112 << 10, (void *)big.data(), 1 << 20);
  EXPECT_EQ(slot.mesh.vertex_capacity, 16384u);
  EXPECT_EQ(slot.mesh.index_capacity, 65536u);
  EXPECT_EQ(slot.spheres.capacity, 4096u);
  EXPECT_EQ(slot.lines.capacity, 32768u);
}

TEST(WidgetMeshBuilders, VertexAndTriangleLayouts) {
  struct Case {
    const char *name;
    // A plain function pointer is enough, because the lambdas capture nothing and get the mesh as
    // their argument.
    void (*build)(WidgetMesh *);
    uint32_t vertices, indices;
  };
  const Case cases[] = {
      {"cone",
       [](WidgetMesh *m) {
         // A cone of n segments has n + 2 vertices and 2n triangles, one per segment on the side
         // and one on the base: 10 vertices and 16 * 3 = 48 indices for n = 8.
         m->AddCone({0, 0, 0}, {0, 1, 0}, 1, kColourWhite, 8);
       },
       10, 48},
      {"cone without segments",
       [](WidgetMesh *m) {
         // With 0 segments the two centre vertices are still written, but no index refers to them.
         m->AddCone({0, 0, 0}, {0, 1, 0}, 1, kColourWhite, 0);
       },
       2, 0},
      {"cylinder",
       [](WidgetMesh *m) {
         // A cylinder of n segments has 2n + 2 vertices and 4n triangles: two rings, two cap
         // centres, 14 vertices and 72 indices for n = 6.
         m->AddCylinder({0, 0, 0}, {0, 1, 0}, 1, kColourWhite, 6);
       },
       14, 72},
      {"sphere",
       [](WidgetMesh *m) {
         // Six bands leave 5 inner rings of 8 vertices, plus the two poles: 42. Each pole has a
         // fan of 8 triangles, and the 4 bands between have 16 each.
         m->AddSphere({0, 0, 0}, 1, kColourWhite, 6, 8);
       },
       42, 3 * (8 + 8 * 2 * 4 + 8)},
      {"short arrow is a cone",
       [](WidgetMesh *m) {
         // The arrow is only 0.1 long, shorter than its head of 0.5, so the shaft is left out and
         // a cone of 4 segments remains.
         m->AddArrow({0, 0, 0}, {0, 0.1f, 0}, 0.1f, 0.2f, 0.5f, kColourWhite, 4);
       },
       6, 24},
      {"zero arrow",
       [](WidgetMesh *m) {
         // Start and end are the same point, which gives no direction, so nothing is added.
         m->AddArrow({1, 1, 1}, {1, 1, 1}, 0.1f, 0.2f, 0.5f, kColourWhite, 4);
       },
       0, 0},
      {"direction arrow",
       [](WidgetMesh *m) {
         // A zero direction still draws a full arrow here, unlike the zero arrow above: a shaft
         // and a head of 16 segments each.
         m->AddDirectionArrow({0, 0, 0}, {0, 0, 0}, 1);
       },
       34 + 18, 3 * (64 + 32)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OwnedStreams s;
    c.build(&s.streams.mesh);
    EXPECT_EQ(s.streams.mesh.vertex_count, c.vertices);
    EXPECT_EQ(s.streams.mesh.index_count, c.indices);
    for (uint32_t i = 0; i < s.streams.mesh.index_count; ++i)
      EXPECT_LT(s.streams.mesh.indices[i], s.streams.mesh.vertex_count);
  }
}

TEST(WidgetMeshBuilders, TranslateGizmoColoursByHandleState) {
  OwnedStreams s;
  // Y is passed as hovered and Z as active, so X alone keeps its axis colour. The arrows are
  // stored in the order X, Y, Z, at vertices 0, 52 and 104.
  s.streams.mesh.AddTranslateGizmo({0, 0, 0}, 2.0f, kHandleY, kHandleZ);
  // Each arrow: a shaft of 34 vertices, then a head cone of 18.
  ASSERT_EQ(s.streams.mesh.vertex_count, 3u * 52);
  EXPECT_EQ(s.streams.mesh.vertices[0].colour, kColourAxisX);
  EXPECT_EQ(s.streams.mesh.vertices[52].colour, kColourHovered);
  EXPECT_EQ(s.streams.mesh.vertices[104].colour, kColourActive);
  EXPECT_VEC3_NEAR(s.streams.mesh.vertices[34].position, (emb_vec3{2, 0, 0}), 1e-6f);  // the X tip
}

TEST(WidgetGizmos, RotationAndScaleGizmoStates) {
  OwnedStreams s;
  // X is hovered and Y active. The widths grow with the gizmo size of 2: 0.03 * 2 when hovered and
  // 0.04 * 2 when active.
  s.streams.lines.AddRotationGizmo({0, 0, 0}, 2.0f, kHandleX, kHandleY, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ASSERT_EQ(s.streams.lines.count, 3u * 48);
  EXPECT_EQ(s.Line(0).colour, kColourHovered);
  EXPECT_FLOAT_EQ(s.Line(0).width, 0.06f);
  EXPECT_EQ(s.Line(48).colour, kColourActive);
  EXPECT_FLOAT_EQ(s.Line(48).width, 0.08f);
  EXPECT_EQ(s.Line(96).colour, kColourAxisZ);
  EXPECT_NEAR(s.Line(96).start.z, 0.0f, 1e-6f);  // the Z ring lies in the XY plane

  OwnedStreams scale;
  // The scale gizmo writes to two streams, so the mesh is passed in beside the lines; each axis
  // takes 12 lines and 14 vertices.
  scale.streams.lines.AddScaleGizmo(&scale.streams.mesh, {0, 0, 0}, 1.0f, kHandleNone, kHandleNone);
  EXPECT_EQ(scale.streams.lines.count, 36u);
  EXPECT_EQ(scale.streams.mesh.vertex_count, 3u * 14);
}

TEST(WidgetOffsetGizmo, AxesLineAndBall) {
  OwnedStreams s;
  s.streams.lines.AddOffsetGizmo(&s.streams.mesh, {1, 0, 0}, {1, 2, 0}, 0.5f, 0.01f);
  ASSERT_EQ(s.streams.lines.count, 4u);
  EXPECT_EQ(s.Line(0).colour, kColourAxisX);
  EXPECT_VEC3_NEAR(s.Line(2).end, (emb_vec3{1, 0, 0.5f}), 0.0f);
  EXPECT_EQ(s.Line(3).colour, kColourWhite);
  EXPECT_EQ(s.streams.mesh.vertex_count, 2u + 5 * 8);
  // Vertex 0 is the top pole of the ball around the second point, so the ball's radius is 0.04,
  // which is 0.08 times the gizmo size of 0.5.
  EXPECT_VEC3_NEAR(s.streams.mesh.vertices[0].position, (emb_vec3{1, 2.04f, 0}), 1e-6f);
}

TEST(WidgetFanAndDirections, FanSpansTheRangeInThePlane) {
  OwnedStreams s;
  emb_vec3 d{0, 3, 0};
  // The range is measured to either side of the direction: pi / 2 around +Y sweeps half a turn,
  // from +X to -X. The direction has length 3, but the fan keeps the given radius of 2.
  s.streams.lines.AddFanArc({0, 0, 0}, &d, {0, 0, 1}, kPiF / 2, 2.0f, 0.01f);
  ASSERT_EQ(s.streams.lines.count, 24u);
  EXPECT_VEC3_NEAR(s.Line(0).start, (emb_vec3{2, 0, 0}), 1e-5f);
  EXPECT_VEC3_NEAR(s.Line(23).end, (emb_vec3{-2, 0, 0}), 1e-5f);
  OwnedStreams none;
  // A range this small gives no fan at all, not one of zero-length lines.
  none.streams.lines.AddFanArc({0, 0, 0}, &d, {0, 0, 1}, 0.001f, 2.0f, 0.01f);
  EXPECT_EQ(none.streams.lines.count, 0u);

  const emb_vec3 dirs[] = {{0, 0, 5}, {0, 0, 0}};
  // These lines follow the 24 of the fan, hence the indices 24 and 25. The first direction is
  // scaled from length 5 to 2, so z ends at 1 + 2; the zero direction falls back to +Y.
  s.streams.lines.AddDirectionLines({1, 1, 1}, dirs, 2, 2.0f, 0.01f);
  EXPECT_VEC3_NEAR(s.Line(24).end, (emb_vec3{1, 1, 3}), 1e-6f);
  EXPECT_VEC3_NEAR(s.Line(25).end, (emb_vec3{1, 3, 1}), 1e-6f);
  EXPECT_EQ(s.Line(25).colour, kColourDivisionLines);
}

TEST(WidgetArrows, ForceAndEmissionArrows) {
  OwnedStreams s;
  emb_vec3 d{2, 0, 0};
  s.streams.lines.AddForceArrow(&s.streams.mesh, {0, 0, 0}, &d, 1.0f, 0.01f, 0x11223344);
  ASSERT_EQ(s.streams.lines.count, 1u);
  // The line stops at three quarters of the length, and the head cone of 8 segments takes its
  // place from there.
  EXPECT_VEC3_NEAR(s.Line(0).end, (emb_vec3{0.75f, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(d, (emb_vec3{1, 0, 0}), 0.0f);
  EXPECT_EQ(s.streams.mesh.vertex_count, 10u);
  emb_vec3 zero{0, 0, 0};
  s.streams.lines.AddForceArrow(&s.streams.mesh, {0, 0, 0}, &zero, 1.0f, 0.01f, 0);
  // A zero direction and a zero length are both skipped, so the count stays at the one line of the
  // first arrow.
  s.streams.lines.AddForceArrow(&s.streams.mesh, {0, 0, 0}, &d, 0.0f, 0.01f, 0);
  EXPECT_EQ(s.streams.lines.count, 1u);

  OwnedStreams e;
  emb_vec3 up{0, 0, 0};
  e.streams.lines.AddEmissionArrow(&e.streams.mesh, {0, 0, 0}, &up, kPiF / 2, 1.0f, 0.01f);
  // Unlike the force arrow, the emission arrow replaces a zero direction with +Y and writes it
  // back to the caller.
  EXPECT_VEC3_NEAR(up, (emb_vec3{0, 1, 0}), 0.0f);
  EXPECT_EQ(e.Line(0).colour, kColourPointArrow);
  // One shaft line, then a cone of 16 segments at a right angle: rim 16, 8 spokes of 16 / 2 * 0.5
  // = 4 steps, and 4 straight edges.
  EXPECT_EQ(e.streams.lines.count, 1u + 16 + 8 * 4 + 4);
}

TEST(QuaternionFromYAxis, TurnsYOntoRandomDirections) {
  // The fixed seed gives the same directions on each run with the same library, and a failure
  // prints i to find the case again.
  std::mt19937 random(41);
  std::normal_distribution<float> normal;
  for (int i = 0; i < 2000; ++i) {
    emb_vec3 d{normal(random), normal(random), normal(random)};
    // Close to -Y the turn is almost 180 degrees and its axis, the cross product with +Y, almost
    // vanishes, so rounding errors show most there. Pure random directions would seldom come this
    // close.
    if (i % 10 == 0) d = {0.005f * normal(random), -1.0f, 0.005f * normal(random)};  // near -Y
    if (i % 10 == 1) d = {0.005f * normal(random), 1.0f, 0.005f * normal(random)};  // near +Y
    const float len = Len(d);
    // Unit length is needed: the rotated +Y has length 1 and could not match the direction
    // otherwise.
    d = {d.x / len, d.y / len, d.z / len};
    emb_quaternion q;
    QuaternionFromYAxis(&q, d);
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
    emb_vec3 turned;
    emb__rotate_by_quaternion(&turned, q, {0, 1, 0});
    EXPECT_NEAR(turned.x, d.x, 1e-5f) << i;
    EXPECT_NEAR(turned.y, d.y, 1e-5f) << i;
    EXPECT_NEAR(turned.z, d.z, 1e-5f) << i;
  }
}

TEST(QuaternionFromYAxis, PolesAndAxes) {
  emb_quaternion q;
  QuaternionFromYAxis(&q, {0, -1, 0});
  // Any horizontal axis would turn +Y onto -Y; this pins the choice to a half turn around X, so
  // the result does not depend on rounding noise.
  EXPECT_EQ(q.w, 0.0f);
  EXPECT_EQ(q.x, 1.0f);
  QuaternionFromYAxis(&q, {0, 1, 0});
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  for (emb_vec3 d : {emb_vec3{1, 0, 0}, emb_vec3{-1, 0, 0}, emb_vec3{0, 0, 1}, emb_vec3{0, 0, -1}}) {
    QuaternionFromYAxis(&q, d);
    emb_vec3 turned;
    emb__rotate_by_quaternion(&turned, q, {0, 1, 0});
    EXPECT_VEC3_NEAR(turned, d, 1e-6f);
  }
}

TEST(PathPointAt, PassesThroughTheInnerNodes) {
  const float x[] = {0, 1, 3, 7, 8}, y[] = {5, -2, 4, 1, 0}, z[] = {0.5f, 0.25f, -1, 9, 2};
  emb_vec3 p;
  // Segment i runs from node i + 1 to node i + 2 and also reads the nodes on either side of them,
  // so 5 nodes allow only segments 0 and 1. The tolerance of 0 demands the exact node at both
  // ends.
  for (uint32_t i = 0; i < 2; ++i) {
    PathPointAt(&p, x, y, z, i, 0.0f);
    EXPECT_VEC3_NEAR(p, (emb_vec3{x[i + 1], y[i + 1], z[i + 1]}), 0.0f);
    PathPointAt(&p, x, y, z, i, 1.0f);
    EXPECT_VEC3_NEAR(p, (emb_vec3{x[i + 2], y[i + 2], z[i + 2]}), 0.0f);
  }
  PathPointAt(&p, x, y, z, 0, 0.5f);
  // With x nodes 0, 1, 3 and 7: (-0 + 9 * 1 + 9 * 3 - 7) / 16 = 29 / 16 = 1.8125.
  EXPECT_NEAR(p.x, 1.8125f, 1e-6f);  // weights -1/8, 9/8, 9/8, -1/8, halved
}

TEST(WidgetPathCurve, RunsFromFirstToLastNode) {
  const float x[] = {0, 1, 2, 3, 4, 5}, y[] = {0, 0, 0, 0, 0, 0}, z[] = {0, 0, 0, 0, 0, 0};
  OwnedStreams s;
  s.streams.lines.AddPathCurve(x, y, z, 6, {0, 10, 0}, 0.01f, kColourWhite, 4, 0, -1);
  // Segments 0..2, 4 samples each joined, then a line to node 4.
  ASSERT_EQ(s.streams.lines.count, 12u);
  // The curve leaves out the outer nodes 0 and 5, which only shape the ends, so x runs from 1 to
  // 4. The y of 10 comes from the offset.
  EXPECT_VEC3_NEAR(s.Line(0).start, (emb_vec3{1, 10, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(s.Line(11).end, (emb_vec3{4, 10, 0}), 1e-6f);

  OwnedStreams part;
  // The limits 2 and 3 keep just the stretch between those two nodes, one segment of 4 lines.
  part.streams.lines.AddPathCurve(x, y, z, 6, {0, 0, 0}, 0.01f, kColourWhite, 4, 2, 3);
  ASSERT_EQ(part.streams.lines.count, 4u);
  EXPECT_VEC3_NEAR(part.Line(0).start, (emb_vec3{2, 0, 0}), 1e-6f);
  EXPECT_VEC3_NEAR(part.Line(3).end, (emb_vec3{3, 0, 0}), 1e-6f);

  OwnedStreams short_path;
  // A segment needs four nodes, so three give no line.
  short_path.streams.lines.AddPathCurve(x, y, z, 3, {0, 0, 0}, 0.01f, kColourWhite, 4, 0, -1);
  EXPECT_EQ(short_path.streams.lines.count, 0u);
}

TEST(WorldToScreen, PerspectiveBehindCameraAndOrthographic) {
  float uniform[32];
  // The first 16 floats hold the view matrix and the next 16 the projection. The camera stands at
  // z = 5 and looks at the origin.
  orzo_LookAt(uniform, orzo_vec3{0, 0, 5}, orzo_vec3{0, 0, 0}, orzo_vec3{0, 1, 0});
  orzo_Perspective(uniform + 16, 1.0f, 2.0f, 0.1f, 100.0f);
  float screen[2];
  // Starts at a value that is neither 0 nor 1, so the check fails if the call leaves the flag
  // untouched.
  uint8_t usable = 7;
  WorldToScreen(screen, 1, {0, 0, 0}, 800, 400, uniform, &usable);
  EXPECT_EQ(usable, 1);
  // The origin is straight ahead of the camera and lands in the middle of the 800 x 400 view.
  EXPECT_NEAR(screen[0], 400.0f, 1e-3f);
  EXPECT_NEAR(screen[1], 200.0f, 1e-3f);
  WorldToScreen(screen, 1, {0, 0, 10}, 800, 400, uniform, &usable);
  EXPECT_EQ(usable, 0);
  // Only the projection half is replaced. The point at z = 10 is still behind the camera, yet view
  // mode 4 accepts it, as an orthographic projection has no division by depth that could flip it.
  orzo_Ortho(uniform + 16, -2, 2, -1, 1, 0.1f, 100.0f);
  WorldToScreen(screen, 4, {0, 0, 10}, 800, 400, uniform, &usable);
  EXPECT_EQ(usable, 1);
}

}  // namespace
