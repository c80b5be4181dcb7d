// Path widgets: when nothing is drawn, the displayed node positions (plain,
// reversed, through the emitter's pose), the curve spans with a tool
// preview, node balls and their hover marker, the weighted ball sizes, the
// split rotation rings, the extrusion previews and full streams.
#include "editor/paths/path_fixture.h"

#include <map>

#include "editor/viewport/widget_test_support.h"
#include "viewport/path_widgets.h"

namespace emb_editor::test {
namespace {

// Each test starts from twelve nodes on a straight line, node i at (i, 1, 0), with outlines on and
// nothing selected. Expected values below can therefore be read straight off the node index, and a
// test changes only the state it is about.
class PathWidgetTest : public PathToolsTest {
 protected:
  void SetUp() override {
    PathToolsTest::SetUp();
    scene.draw_outlines = true;
    std::vector<emb_vec3> nodes;
    for (int i = 0; i < 12; ++i) nodes.push_back({float(i), 1, 0});
    SetNodes(Path(), nodes);
    Select(-1, -1);
  }
  void Build(emb_editor_test::OwnedStreams *out) { BuildPathWidgets(tools, scene, &out->streams, camera); }
  // Counts the drawn lines by colour, which is how the tests tell the kinds of line apart.
  // Indexing the returned map with a colour that was not drawn gives 0.
  std::map<uint32_t, int> LineColours(const emb_editor_test::OwnedStreams &s) {
    std::map<uint32_t, int> m;
    for (uint32_t i = 0; i < s.streams.lines.count; ++i) ++m[s.Line(i).colour];
    return m;
  }
  PathWidgetScene scene;
  // Its length, sqrt(125) or about 11.18, scales the expected line widths and ball sizes: a path
  // line is 0.003 * 11.18 = 0.0335 wide.
  emb_vec3 camera{5, 0, 10};
};

TEST_F(PathWidgetTest, APathOfThreeNodesDrawsNothingAndLeavesTheDisplayedPositions) {
  SetNodes(Path(), Line(3));
  // A count of 2 and the value 42 are markers. Both must survive the build, which shows that it
  // returns before it resizes or writes the displayed positions.
  tools.state.displayed.Resize(2);
  tools.state.displayed.x[0] = 42;
  emb_editor_test::OwnedStreams s;
  Build(&s);
  EXPECT_EQ(s.streams.lines.count + s.streams.spheres.count + s.streams.mesh.vertex_count, 0u);
  EXPECT_EQ(tools.state.displayed.count, 2u);
  EXPECT_EQ(tools.state.displayed.x[0], 42.0f);
}

TEST_F(PathWidgetTest, NothingIsDrawnWithoutOutlinesOutsideEditingOrOutsideThePreview) {
  emb_editor_test::OwnedStreams s;
  scene.draw_outlines = false;
  tools.context.path_edit_mode = 0;
  Build(&s);
  EXPECT_EQ(s.streams.lines.count + s.streams.spheres.count, 0u);
  // Outlines come back on while path editing stays off, so from here the view mode, and after it
  // the missing record, is what keeps the lines away.
  scene.draw_outlines = true;
  scene.view_mode = 2;
  Build(&s);
  EXPECT_EQ(s.streams.lines.count, 0u);
  scene.view_mode = 0;
  tools.context.record = nullptr;
  Build(&s);
  EXPECT_EQ(s.streams.lines.count, 0u);
}

TEST_F(PathWidgetTest, WithoutARunningEffectTheBuiltPositionsAreDrawnFromTheOrigin) {
  Path()->handle_z = 2;
  // The handle is part of the built positions, so they are built again after it changes. Each node
  // then stands at z = 0 + 2.
  emb__build_path_nodes(Path());
  // This offset must not show, as no effect is on the stage. The start of the first line would
  // reveal it, at x = 101 instead of 1.
  scene.effect_position = {100, 0, 0};
  scene.selected = SelectedItemKind::kParticleEmitter;
  emb_editor_test::OwnedStreams s;
  Build(&s);
  ASSERT_EQ(tools.state.displayed.count, 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(tools.state.displayed.x[size_t(i)], float(i));
    EXPECT_EQ(tools.state.displayed.z[size_t(i)], 2.0f);
  }
  ASSERT_GT(s.streams.lines.count, 0u);
  EXPECT_VEC_NEAR(s.Line(0).start, V3(1, 1, 2), 1e-6);  // the curve starts at node 1
  EXPECT_EQ(s.Line(0).colour, kColourPathLine);
  EXPECT_NEAR(s.Line(0).width, 0.003f * Length(camera), 1e-6);
}

TEST_F(PathWidgetTest, OnAReversedPathNodeZeroIsDrawnAtTheLastBuiltPosition) {
  Path()->flags |= kPathReverseDirection;
  emb__build_path_nodes(Path());
  emb_editor_test::OwnedStreams s;
  Build(&s);
  // Building a reversed path stores the nodes back to front, so node 0 of twelve is found at built
  // index 12 - 1 - 0 = 11. The displayed array stays in node order.
  EXPECT_EQ(tools.state.displayed.x[0], BuiltOf(Path()).At(11).x);
  EXPECT_EQ(tools.state.displayed.x[0], 0.0f);  // node 0 itself
}

// The running handle and size differ from the descriptor's handle and the stored size, so each
// expected number shows which source was used. Node 4 at (4, 1, 0) is first scaled by 2 and then
// moved by the running handle, giving (8, 5, 0).
TEST_F(PathWidgetTest, APlayingEmitterPosesThePathOutsideEditing) {
  scene.stage_has_effect = true;
  scene.item_selected = true;
  scene.selected = SelectedItemKind::kParticleEmitter;
  scene.effect_position = {0, 0, 5};
  scene.emitter_running = true;
  scene.running_handle = {0, 3, 0};
  scene.running_size = {2, 2, 2};
  scene.descriptor_handle = {0, -7, 0};
  emb_vec3 stored = {1, 1, 1};
  // The build writes the running size through this pointer, so the variable behind it has to
  // outlive the call.
  scene.stored_emitter_size = &stored;
  tools.context.path_edit_mode = 0;
  emb_editor_test::OwnedStreams s;
  Build(&s);
  EXPECT_VEC_NEAR(stored, V3(2, 2, 2), 0);
  EXPECT_NEAR(tools.state.displayed.x[4], 8.0f, 1e-5);  // scaled by the running size
  EXPECT_NEAR(tools.state.displayed.y[4], 2.0f + 3.0f, 1e-5);  // plus the running handle
  // Node 1 is posed to (2, 5, 0), and the effect position adds 5 in z. That last offset goes into
  // the drawn lines only; the displayed array does not hold it.
  EXPECT_VEC_NEAR(s.Line(0).start, V3(2, 5, 5), 1e-5);  // drawn from the effect position
  // While the path is edited it is shown at scale 1 on the descriptor's handle.
  tools.context.path_edit_mode = 1;
  Build(&s);
  EXPECT_NEAR(tools.state.displayed.x[4], 4.0f, 1e-5);
  EXPECT_NEAR(tools.state.displayed.y[4], 1.0f - 7.0f, 1e-5);
  // The path's own yaw turns it about +Y.
  Path()->rotation_yaw = 1.5707964f;
  Build(&s);
  // A quarter turn moves node 4 from the x axis onto the z axis. The distance from the axis is
  // compared, so the test does not depend on which way the yaw turns.
  EXPECT_NEAR(std::hypot(tools.state.displayed.x[4], tools.state.displayed.z[4]), 4.0f, 1e-4);
  EXPECT_NEAR(tools.state.displayed.x[4], 0.0f, 1e-4);
}

TEST_F(PathWidgetTest, AToolPreviewDrawsThreeSpansAndThePreviewPath) {
  record->tool_preview_on = 1;
  Select(4, 8);
  tools.state.bend_normal = 1.0f;
  // Fills the preview positions that the build reads, so it has to come before it.
  ASSERT_TRUE(UpdateBendPreview(tools, Path(), true));
  emb_editor_test::OwnedStreams s;
  Build(&s);
  std::map<uint32_t, int> colours = LineColours(s);
  // The curve runs from node 1 to node 10 in nine spans of ten lines. Selecting 4 to 8 leaves
  // three spans before it (30 lines) and two after it (20), with four spans (40) between. The
  // preview path covers all nine again, hence 90.
  EXPECT_EQ(colours[kColourPathLine], 30 + 20);
  EXPECT_EQ(colours[kColourPathSelectedSpan], 40);
  EXPECT_EQ(colours[kColourPathToolPreview], 90);
  // The selected balls stand at their preview positions.
  bool found = false;
  for (uint32_t i = 0; i < s.streams.spheres.count; ++i)
    if (Distance(s.streams.spheres.records[i].position,
                 V3(tools.state.preview.x[7], tools.state.preview.y[7], tools.state.preview.z[7])) < 1e-6f)
      found = true;
  EXPECT_TRUE(found);
}

TEST_F(PathWidgetTest, HoveringEnlargesTheBallAndOnlyEndNodesGetAMarkerWhileEditing) {
  SetNodes(Path(), Line(10, 1.0f));
  tools.state.hovered_node = 5;
  emb_editor_test::OwnedStreams s;
  Build(&s);
  ASSERT_EQ(s.streams.spheres.count, 10u);
  // With this camera the size is 0.005 * 11.18 = 0.0559, well above the 0.003 floor. End nodes are
  // drawn at 1.25 times and the hovered node at 1.5 times this size.
  const float base = std::max(0.003f, 0.005f * Length(camera));
  EXPECT_NEAR(s.streams.spheres.records[5].scale.x, 1.5f * base, 1e-6);
  EXPECT_EQ(s.streams.spheres.records[5].colour, kColourNodeHovered);
  EXPECT_NEAR(s.streams.spheres.records[0].scale.x, 1.25f * base, 1e-6);
  EXPECT_EQ(s.streams.spheres.records[0].colour, kColourNodeEnd);
  EXPECT_EQ(s.streams.spheres.records[3].colour, kColourNodePlain);
  tools.state.hovered_node = 0;
  emb_editor_test::OwnedStreams t;
  Build(&t);
  // Ten balls plus the marker, which is added after them and so sits at index 10. Hovering the
  // inner node 5 above gave ten spheres, without a marker.
  ASSERT_EQ(t.streams.spheres.count, 11u);
  EXPECT_NEAR(t.streams.spheres.records[10].scale.x, std::max(0.005f, 0.008f * Length(camera)), 1e-6);
  // Outside editing no balls, only the marker.
  tools.context.path_edit_mode = 0;
  tools.state.hovered_node = 5;
  emb_editor_test::OwnedStreams u;
  Build(&u);
  EXPECT_EQ(u.streams.spheres.count, 1u);
}

TEST_F(PathWidgetTest, WeightedTranslateBallsFallOffAroundTheSelection) {
  record->transform_gizmo_on = 1;
  tools.state.influence = 4;
  Select(6, 7);
  UpdatePathGizmoPivot(tools, Path(), -1);
  emb_editor_test::OwnedStreams s;
  Build(&s);
  ASSERT_EQ(s.streams.spheres.count, 12u);
  const float m = std::max(0.002f, 0.003f * Length(camera));
  // Smoothstep of 1 - d / 4 for a node d steps from the selection, with the influence of 4. One
  // step away gives 0.75 * 0.75 * (3 - 1.5) = 0.84375, and four steps away gives 0.
  const float u[4] = {0.84375f, 0.5f, 0.15625f, 0};
  for (int d = 1; d <= 4; ++d) {
    const WidgetSphereInstance &ball = s.streams.spheres.records[6 - d];
    EXPECT_NEAR(ball.scale.x, m + 2 * m * u[d - 1], 1e-6) << d;
    // The colour runs from the plain (100, 200, 255) towards white, with fractions cut off and red
    // in the lowest byte. At weight 0.5 red is 100 + 77 = 177 and green is 200 + 27 = 227.
    const uint32_t r = 100 + uint32_t(155 * u[d - 1]), g = 200 + uint32_t(55 * u[d - 1]);
    EXPECT_EQ(ball.colour, r | g << 8 | 255u << 16 | 255u << 24) << d;
  }
  EXPECT_EQ(s.streams.spheres.records[6].colour, kColourNodeSelected);
  EXPECT_GT(s.streams.mesh.vertex_count, 0u);  // the translate gizmo
  // Chain translation shows no fall-off.
  tools.state.translation_type = 1;
  emb_editor_test::OwnedStreams t;
  Build(&t);
  EXPECT_EQ(t.streams.spheres.records[5].colour, kColourNodePlain);
}

TEST_F(PathWidgetTest, SplitRotationFromNodeZeroShowsOnlyTheEndRing) {
  record->transform_gizmo_on = 1;
  tools.state.transform_mode = kPathRotate;
  tools.state.rotation_type = 2;
  Select(0, 3);
  emb_editor_test::OwnedStreams s;
  Build(&s);
  std::map<uint32_t, int> colours = LineColours(s);
  // One ring is a circle of 48 lines, so a count of 48 means exactly one ring in that colour.
  EXPECT_EQ(colours[kColourEndRing], 48);
  EXPECT_EQ(colours.count(kColourStartRing), 0u);
  // With the range starting at node 2 the start ring appears as well. Hovering the X handle
  // recolours it, so it is counted under the hovered colour.
  Select(2, 3);
  tools.gizmo.path_hovered = kHandleX;
  emb_editor_test::OwnedStreams t;
  Build(&t);
  colours = LineColours(t);
  EXPECT_EQ(colours[kColourRingHovered], 48);  // the hovered start ring
  EXPECT_EQ(colours[kColourEndRing], 48);
}

TEST_F(PathWidgetTest, ExtrusionPreviewsSweepArcsOrOffsetCopies) {
  scene.selected = SelectedItemKind::kParticleEmitter;
  scene.arc_size = 1.0f;
  emb_editor_test::OwnedStreams s;
  Build(&s);
  EXPECT_EQ(LineColours(s)[kColourPathExtrusion], 9 * 32);
  for (uint32_t i = 0; i < s.streams.lines.count; ++i) {
    const WidgetLine &l = s.Line(i);
    if (l.colour != kColourPathExtrusion) continue;
    EXPECT_NEAR(l.start.y, 1.0f, 1e-5);  // arcs about +Y at the node height
  }
  Path()->extrusion_type = 1;
  scene.extrusion = 0.5f;
  emb_editor_test::OwnedStreams t;
  Build(&t);
  int left = 0, right = 0;
  for (uint32_t i = 0; i < t.streams.lines.count; ++i) {
    const WidgetLine &l = t.Line(i);
    if (l.colour != kColourPathExtrusion) continue;
    EXPECT_NEAR(l.start.y, 1.0f, 1e-5);
    // Along the straight path the copies are the path shifted by +-0.25 in x.
    (l.end.x - l.start.x > 0 ? right : left)++;
  }
  // Two copies of nine spans with ten lines each, 180 in all. Each line must run towards +x like
  // the path itself, so none is counted as left.
  EXPECT_EQ(right, 2 * (9 * 10));
  EXPECT_EQ(left, 0);
  AddLinearExtrusion(&t.streams.lines, BuiltOf(Path()).x, BuiltOf(Path()).y, BuiltOf(Path()).z, 3, 0.5f, PathPose{}, 1,
                     0, 10);  // too few nodes: nothing more
  EXPECT_EQ(LineColours(t)[0], 0);
}

TEST_F(PathWidgetTest, FullStreamsDropWidgetsAndLongPathsGrowTheDisplayedArrays) {
  SetNodes(Path(), Line(3000, 0.01f));
  record->tool_preview_on = 1;
  Select(10, 2990);
  // The third build size that matters here is small on purpose: room for 64 lines and 16 spheres
  // against a path of 3000 nodes. Both streams must stop exactly at their limits without touching
  // the guards around them.
  emb_editor_test::OwnedStreams s(64, 32, 64, 16);
  Build(&s);
  EXPECT_TRUE(s.GuardsIntact());
  EXPECT_EQ(s.streams.lines.count, 64u);
  EXPECT_EQ(s.streams.spheres.count, 16u);
  // The displayed positions do not depend on room in the streams, so all 3000 are there although
  // most widgets were dropped.
  EXPECT_EQ(tools.state.displayed.count, 3000u);
}

TEST_F(PathWidgetTest, ThePreviewWidgetBuildDrawsThePathThroughItsHook) {
  // The hook only points to the tools and the scene, and the preview scene passes it on as an
  // untyped context, so all three must stay alive until the build returns.
  PathWidgetHook hook{&tools, &scene};
  PreviewWidgetScene preview;
  preview.preview_tab_drawn = true;
  preview.camera_position = camera;
  preview.build_path_widgets = BuildPathWidgetsHook;
  preview.path_widgets_context = &hook;
  emb_editor_test::OwnedStreams s;
  const WidgetCounts counts = BuildWidgetGeometry(preview, &s.streams);
  EXPECT_EQ(counts.line_count, 9u * 10u);
  EXPECT_EQ(counts.sphere_count, 12u);
}

}  // namespace
}  // namespace emb_editor::test
