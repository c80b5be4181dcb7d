// Path-node gizmos and the emitter handle with a simulated mouse: axis and
// ring picks, translate drags (weighted fall-off, chain), rotate drags and
// typed angles (whole path, split), scale drags and typed uniform scales,
// node picking with click cycling, Shift ranges and Ctrl pivots, the flat 2D
// ray, and the emitter handle's drag with its one history entry.
#include "editor/paths/path_fixture.h"

#include "history/history.h"
#include "library/library_internal.h"
#include "paths/path_gizmos.h"
#include "viewport/path_widgets.h"

namespace emb_editor::test {
namespace {

// Plays mouse input into the gizmo, picking and emitter-handle steps one frame at a time and
// checks the nodes, selection and history that result. A world point becomes a ray from a fixed
// camera, a step reads that ray with the button state, and everything that must survive between
// frames lives in tools.gizmo and tools.state. A gesture therefore has to be played in order,
// press, move, release, with the release frame included. The derived fixtures keep this mouse and
// add overlapping nodes for picking, or a real emitter with recording hooks.
class PathGizmoTest : public PathToolsTest {
 protected:
  void SetUp() override {
    PathToolsTest::SetUp();
    // With this flag off the steps only clear their hover and drag state, so no gizmo test could
    // start a drag.
    record->transform_gizmo_on = 1;
    // Twelve nodes along +X, one apart; nodes 4..6 selected, pivot on node 5.
    std::vector<emb_vec3> nodes;
    for (int i = 0; i < 12; ++i) nodes.push_back({float(i), 0, 0});
    SetNodes(Path(), nodes);
    Select(4, 6);
    // The pivot depends on the nodes and the selection, so it is refreshed after both are set.
    // Tests that replace either one and then rotate call this again.
    UpdatePathGizmoPivot(tools, Path(), -1);
    // Stands straight in front of the pivot at x = 5, so a ray aimed at a point with z = 0 meets
    // the node plane exactly there.
    mouse.camera_position = {5, 0, 20};
    mouse.hovered = true;
  }

  // The mouse over the world point, with the button state of this frame.
  PreviewMouse &At(emb_vec3 p, bool pressed, bool down) {
    // Rewrites only the ray and the buttons of the shared mouse; Shift, Ctrl and the toggles keep
    // their values from earlier frames.
    const PickRay ray = PathPickRay(mouse.camera_position, p, false);
    mouse.ray_origin = ray.origin;
    mouse.ray_direction = ray.direction;
    mouse.pressed = pressed;
    mouse.down = down;
    return mouse;
  }
  // One press-drag-release of the given gizmo step from a to b.
  template <class Step>
  void Drag(Step step, emb_vec3 a, emb_vec3 b) {
    // Pressed is true in the first frame only, while down lasts until the release. The release ray
    // stays at b, so letting go adds no further movement.
    step(tools, At(a, true, true));
    step(tools, At(b, false, true));
    step(tools, At(b, false, false));
  }
  // Fills the displayed nodes from the current path under a default pose. The picking tests call
  // it after SetNodes and before clicking, so that the displayed nodes match the new ones.
  void ShowNodes() { TransformPathNodes(GetCurrentPath(tools), &tools.state.displayed, PathPose{}); }

  PreviewMouse mouse;
};

TEST_F(PathGizmoTest, AxisPickTakesTheNearestAxisWithinItsLengthAndAParallelRayPicksNothing) {
  const emb_vec3 c = {5, 0, 0};
  struct Case {
    emb_vec3 towards;
    int32_t handle;
  };
  // The axes start at (5, 0, 0), are 2 long and are picked within 0.16. The third point overshoots
  // the Y axis by 0.2, and the fourth lies 0.3 on its negative side, so both miss.
  const Case cases[] = {{{5, 1, 0}, kHandleY},
                        {{6.5f, 0.05f, 0}, kHandleX},
                        {{5, 2.2f, 0}, kHandleNone},
                        {{5, -0.3f, 0}, kHandleNone},
                        {{8, 3, 0}, kHandleNone}};
  for (const Case &k : cases) {
    const PickRay ray = PathPickRay({5, 0, 20}, k.towards, false);
    EXPECT_EQ(PickGizmoAxis(ray.origin, ray.direction, c, 2.0f, 0.16f), k.handle) << k.towards.x << "," << k.towards.y;
  }
  // A ray along the Z axis: parallel to it, so only X or Y could be taken.
  EXPECT_NE(PickGizmoAxis({5, 0, 20}, {0, 0, -1}, c, 2.0f, 0.16f), kHandleZ);
  // A ray parallel to the dragged axis has no single nearest point on it, and the parameter falls
  // back to 0.
  EXPECT_EQ(AxisDragParameter({5, 0, 20}, {0, 0, -1}, c, {0, 0, 1}), 0.0f);
  // Starting at z = 20, the direction (0, 3, -20) crosses z = 0 at y = 3, which is the distance
  // along the Y axis from the centre.
  EXPECT_NEAR(AxisDragParameter({5, 0, 20}, NormaliseOr(V3(0, 3, -20), 0, V3(0, 0, 0)), c, {0, 1, 0}), 3.0f, 1e-4);
}

TEST_F(PathGizmoTest, RingPickAndPlaneAngleGrowAnticlockwiseAboutTheNormal) {
  // Handles follow the order of this array, not the world axes: kHandleX is the ring about
  // axes[0], here +Z.
  const emb_vec3 axes[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  const PickRay ray = PathPickRay({5, 0, 20}, {7, 0, 0}, false);
  EXPECT_EQ(PickRotationRing(ray.origin, ray.direction, {5, 0, 0}, 2.0f, 0.3f, axes), kHandleX);
  // This point is about 1.04 from the centre, well short of the radius 2 even with the tolerance
  // of 0.3.
  const PickRay inside = PathPickRay({5, 0, 20}, {6, 0.3f, 0}, false);
  EXPECT_EQ(PickRotationRing(inside.origin, inside.direction, {5, 0, 0}, 2.0f, 0.3f, axes), kHandleNone);
  const float a = RayPlaneAngle({5, 0, 20}, NormaliseOr(V3(1, 0, -20), 0, V3(0, 0, 0)), {5, 0, 0}, {0, 0, 1});
  const float b = RayPlaneAngle({5, 0, 20}, NormaliseOr(V3(0, 1, -20), 0, V3(0, 0, 0)), {5, 0, 0}, {0, 0, 1});
  // The rays meet the plane at (6, 0, 0) and (5, 1, 0), a quarter turn apart. Only the difference
  // is checked, wrapped to half a turn either way, so the direction of angle zero does not matter.
  float turn = b - a;
  if (turn > 3.1415927f) turn -= 6.2831855f;
  if (turn < -3.1415927f) turn += 6.2831855f;
  EXPECT_NEAR(turn, 1.5707964f, 1e-5);
  EXPECT_EQ(RayPlaneAngle({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {0, 0, 1}), 0.0f);  // parallel plane
}

TEST_F(PathGizmoTest, WeightedTranslateMovesTheSelectionAndFallsOffBeyondIt) {
  tools.state.influence = 4;
  // Movement is measured from the grabbed point, not from the pivot: 2.5 - 1 = 1.5.
  Drag(TranslatePathNodes, {5, 1, 0}, {5, 2.5f, 0});
  const float moved = 1.5f;
  EXPECT_EQ(tools.gizmo.path_dragging, 0);
  EXPECT_EQ(tools.gizmo.path_active, kHandleNone);
  for (int i = 0; i < 12; ++i) {
    // d counts nodes outside the range 4..6. Node 3 has d = 1 and e = 0.75, giving (3 - 1.5) *
    // 0.5625 = 0.84375; node 0 has d = 4 and e = 0, so it stays put, and node 11 with a negative e
    // is clamped to 0.
    const int d = i < 4 ? 4 - i : (i > 6 ? i - 6 : 0);
    const float e = 1 - d / 4.0f;
    const float w = d == 0 ? 1 : (e > 0 ? (3 - 2 * e) * e * e : 0);
    EXPECT_NEAR(Node(Path(), i).y, moved * w, 1e-3) << i;
    EXPECT_EQ(Node(Path(), i).x, float(i));
  }
  EXPECT_NEAR(Node(Path(), 3).y, moved * 0.84375f, 1e-3);
  EXPECT_EQ(Node(Path(), 0).y, 0.0f);
  EXPECT_EQ(History().snapshots.size, 1u);
  EXPECT_NEAR(tools.state.pivot_local.y, moved, 1e-3);
}

TEST_F(PathGizmoTest, ChainTranslateKeepsEverySegmentLength) {
  tools.state.translation_type = 1;
  Drag(TranslatePathNodes, {5, 1, 0}, {5, 3, 0});
  for (int i = 4; i <= 6; ++i) EXPECT_NEAR(Node(Path(), i).y, 2.0f, 1e-3);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(Distance(Node(Path(), i + 1), Node(Path(), i)), 1.0f, 1e-5) << i;
  // Node 6 rises to y = 2 and node 7 must stay one unit from it, so node 7 cannot remain at 0; the
  // upper bound shows that it trails behind the selection.
  EXPECT_GT(Node(Path(), 7).y, 0.5f);
  EXPECT_LT(Node(Path(), 7).y, 2.0f);
}

TEST_F(PathGizmoTest, TypedTranslationAppliesItsChangeOnceAndPushesNothing) {
  // transform holds the typed total and last_applied the part already carried out. The first call
  // moves by 2 - 0, the second by 2 - 2, so repeating a frame changes nothing.
  tools.state.transform = {0, 0, 2};
  TranslatePathNodes(tools, At({0, 5, 0}, false, false));
  for (int i = 4; i <= 6; ++i) EXPECT_NEAR(Node(Path(), i).z, 2.0f, 1e-6);
  EXPECT_EQ(tools.state.last_applied.z, 2.0f);
  TranslatePathNodes(tools, At({0, 5, 0}, false, false));
  EXPECT_NEAR(Node(Path(), 5).z, 2.0f, 1e-6);
  EXPECT_EQ(History().snapshots.size, 0u);
  // Another mode leaves the translate step alone.
  tools.state.transform_mode = kPathRotate;
  // If the mode were ignored, the pending change of 5 - 2 would lift the nodes to z = 5.
  tools.state.transform = {0, 0, 5};
  TranslatePathNodes(tools, At({0, 5, 0}, false, false));
  EXPECT_NEAR(Node(Path(), 5).z, 2.0f, 1e-6);
}

TEST_F(PathGizmoTest, RotateDragTurnsTheWholePathAboutTheBinormalRing) {
  tools.state.transform_mode = kPathRotate;
  // An idle frame sets up the frame axes before the press, because the rings are picked about
  // them.
  RotatePathNodes(tools, At({0, 5, 0}, false, false));  // the frame: tangent +X, binormal +Z
  EXPECT_VEC_NEAR(tools.gizmo.tangent, V3(1, 0, 0), 1e-6);
  EXPECT_VEC_NEAR(tools.gizmo.binormal, V3(0, 0, 1), 1e-6);
  // Both points lie 2 from the pivot, on the ring. Going from +X to +Y is +90 degrees about +Z, so
  // node 7 moves from (7, 0, 0) to (5, 2, 0).
  Drag(RotatePathNodes, {7, 0, 0}, {5, 2, 0});
  for (int i = 0; i < 12; ++i) EXPECT_VEC_NEAR(Node(Path(), i), V3(5, float(i - 5), 0), 1e-4);
  EXPECT_NEAR(tools.state.transform.x, 90.0f, 1e-3);
  EXPECT_EQ(History().snapshots.size, 1u);
}

TEST_F(PathGizmoTest, TypedRotationTurnsAboutTheFrameAxes) {
  tools.state.transform_mode = kPathRotate;
  RotatePathNodes(tools, At({0, 5, 0}, false, false));
  tools.state.transform = {0, -90, 0};  // about the normal (+Y)
  RotatePathNodes(tools, At({0, 5, 0}, false, false));
  // Turning -90 degrees about +Y carries +X onto +Z: node 8, at offset 3 along X, ends at z = 3.
  for (int i = 0; i < 12; ++i) EXPECT_VEC_NEAR(Node(Path(), i), V3(5, 0, float(i - 5)), 1e-4);
  EXPECT_EQ(tools.state.last_applied.y, -90.0f);
}

TEST_F(PathGizmoTest, SplitRotationTurnsOnlyOneSideOfTheSelection) {
  // A curve is needed here: on a straight path the nodes would lie on the tangent axis, and
  // turning about it would move none of them.
  SetNodes(Path(), Wavy(12));
  Select(5, 7);
  UpdatePathGizmoPivot(tools, Path(), -1);
  tools.state.transform_mode = kPathRotate;
  tools.state.rotation_type = 2;
  RotatePathNodes(tools, At({0, 5, 0}, false, false));
  const std::vector<emb_vec3> before = Nodes(Path());
  // Pivot and axis are copied so that the distances before and after the turn are measured from
  // the same line.
  const emb_vec3 pivot = tools.state.pivot_local, axis = tools.gizmo.tangent;
  auto off_axis = [&](emb_vec3 p) {
    const emb_vec3 v = Sub(p, pivot);
    // Removing the part along the axis leaves the distance from it, which a turn about that axis
    // must preserve.
    return Length(Sub(v, Scale(axis, Dot(v, axis))));
  };
  tools.state.transform = {40, 0, 0};  // the start side
  RotatePathNodes(tools, At({0, 5, 0}, false, false));
  for (int i = 5; i < 12; ++i) EXPECT_VEC_NEAR(Node(Path(), i), before[size_t(i)], 1e-6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(Distance(Node(Path(), i), before[size_t(i)]), 1e-3f) << i;
    EXPECT_NEAR(off_axis(Node(Path(), i)), off_axis(before[size_t(i)]), 1e-4) << i;
  }
  const std::vector<emb_vec3> after_start = Nodes(Path());
  // x stays at 40 because the angles are totals: its change is then zero and the start side rests,
  // while the 25 in y is applied to the other side.
  tools.state.transform = {40, 25, 0};  // the end side: every node after the first selected
  RotatePathNodes(tools, At({0, 5, 0}, false, false));
  for (int i = 0; i <= 5; ++i) EXPECT_VEC_NEAR(Node(Path(), i), after_start[size_t(i)], 1e-6);
  for (int i = 7; i < 12; ++i) EXPECT_GT(Distance(Node(Path(), i), after_start[size_t(i)]), 1e-3f) << i;
  EXPECT_VEC_NEAR(Node(Path(), 6), after_start[6], 1e-5);  // the pivot node, on the axis
}

TEST_F(PathGizmoTest, ScaleDragStretchesAlongItsAxisAboutThePivot) {
  tools.state.transform_mode = kPathScale;
  // Two units of drag over a gizmo size of 2 give a transform of 1, hence a factor of 1 + 1 = 2.
  // Node 0 goes from offset -5 to -10, to x = -5.
  Drag(ScalePathNodes, {6, 0.02f, 0}, {8, 0.02f, 0});  // two units along X on a gizmo of size 2
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(Node(Path(), i).x, (i - 5) * 2.0f + 5, 1e-3) << i;
  EXPECT_NEAR(tools.state.transform.x, 1.0f, 1e-3);
  EXPECT_EQ(History().snapshots.size, 1u);
}

TEST_F(PathGizmoTest, TypedUniformScaleIsIncrementalPerEdit) {
  tools.state.transform_mode = kPathScale;
  tools.state.uniform_scale = 0.5f;
  ScalePathNodes(tools, At({0, 5, 0}, false, false));
  EXPECT_NEAR(Node(Path(), 9).x, 5 + 4 * 1.5f, 1e-5);
  EXPECT_EQ(tools.state.last_uniform_scale, 0.5f);

  std::vector<emb_vec3> line;
  for (int i = 0; i < 12; ++i) line.push_back({float(i), 0, 0});
  SetNodes(Path(), line);
  // Both values return to 0 so that no change is pending; with 0.5 left as the last value, typing
  // 0.25 would count as a change of -0.25.
  tools.state.uniform_scale = tools.state.last_uniform_scale = 0;
  tools.state.uniform_scale = 0.25f;
  ScalePathNodes(tools, At({0, 5, 0}, false, false));
  tools.state.uniform_scale = 0.5f;
  ScalePathNodes(tools, At({0, 5, 0}, false, false));
  // Each edit scales by one plus its own change: 1.25 * 1.25 = 1.5625. Typing 0.5 in one go gives
  // 1.5, as checked above.
  EXPECT_NEAR(Node(Path(), 9).x, 5 + 4 * 1.5625f, 1e-5);
}

TEST_F(PathGizmoTest, ADragWhoseNodeCountChangesUnderItIsDropped) {
  TranslatePathNodes(tools, At({5, 1, 0}, true, true));
  ASSERT_EQ(tools.gizmo.path_dragging, 1);
  std::vector<emb_vec3> longer;
  for (int i = 0; i < 40; ++i) longer.push_back({float(i), 0, 0});
  // The drag began on 12 nodes; the next frame finds 40, drops the drag, and neither moves a node
  // nor pushes a snapshot.
  SetNodes(Path(), longer);
  TranslatePathNodes(tools, At({5, 2, 0}, false, true));
  EXPECT_EQ(tools.gizmo.path_dragging, 0);
  EXPECT_EQ(Node(Path(), 30).y, 0.0f);
  EXPECT_EQ(History().snapshots.size, 0u);
}

TEST_F(PathGizmoTest, GizmosRestWithoutTheTransformToolOrWithTooFewNodes) {
  record->transform_gizmo_on = 0;
  // Left-over hover and drag values are planted so that the test sees them being cleared, not
  // merely never set.
  tools.gizmo.path_hovered = kHandleY;
  tools.gizmo.path_dragging = 1;
  TranslatePathNodes(tools, At({5, 1, 0}, true, true));
  EXPECT_EQ(tools.gizmo.path_hovered, kHandleNone);
  EXPECT_EQ(tools.gizmo.path_dragging, 0);
  record->transform_gizmo_on = 1;
  SetNodes(Path(), Line(3));
  TranslatePathNodes(tools, At({5, 1, 0}, true, true));
  EXPECT_EQ(tools.gizmo.path_dragging, 0);
}

// ---------------------------------------------------------------------------
// Node picking

class PathPickTest : public PathGizmoTest {
 protected:
  void SetUp() override {
    PathGizmoTest::SetUp();
    // Node 7 sits behind node 2 as seen from the camera at (5, 0, 20).
    std::vector<emb_vec3> nodes;
    for (int i = 0; i < 12; ++i) nodes.push_back({float(i), 0, 0});
    nodes[2] = {3, 3, 0};
    // The ray from the camera through node 2 runs along (-2, 3, -20). Stretched by 1.25 it reaches
    // (2.5, 3.75, -5), so one click covers both nodes.
    nodes[7] = {2.5f, 3.75f, -5};
    SetNodes(Path(), nodes);
    ShowNodes();
    // Drops the selection 4..6 inherited from the base fixture, so that the picks start from
    // nothing.
    Select(-1, -1);
  }
  void Click(emb_vec3 p, bool shift = false, bool ctrl = false) {
    mouse.shift = shift;
    mouse.ctrl = ctrl;
    PickPathNode(tools, At(p, true, true));
    // The release frame re-arms picking; without it the next press would count as the same held
    // button.
    PickPathNode(tools, At(p, false, false));
  }
};

TEST_F(PathPickTest, ClicksCycleThroughOverlappingNodesAndEmptySpaceClears) {
  Click({3, 3, 0});
  EXPECT_EQ(tools.state.range_start, 2);
  EXPECT_EQ(tools.state.selection_changed, 1);
  // The same spot again moves on to the node behind, and a third click wraps round to the nearer
  // one.
  Click({3, 3, 0});
  EXPECT_EQ(tools.state.range_start, 7);
  EXPECT_EQ(tools.state.range_end, 7);
  Click({3, 3, 0});
  EXPECT_EQ(tools.state.range_start, 2);
  Click({8, 0, 0});
  EXPECT_EQ(tools.state.range_start, 8);
  Click({20, 20, 0});
  EXPECT_EQ(tools.state.range_start, -1);
  EXPECT_EQ(tools.state.range_end, -1);
}

TEST_F(PathPickTest, AHeldButtonTakesNoSecondClick) {
  PickPathNode(tools, At({8, 0, 0}, true, true));
  EXPECT_EQ(tools.state.range_start, 8);
  // pressed is set again without a release in between, which shows that the step remembers the
  // button itself and does not rely on that flag.
  PickPathNode(tools, At({9, 0, 0}, true, true));  // still held: ignored
  EXPECT_EQ(tools.state.range_start, 8);
  PickPathNode(tools, At({9, 0, 0}, false, false));
  PickPathNode(tools, At({9, 0, 0}, true, true));
  EXPECT_EQ(tools.state.range_start, 9);
}

TEST_F(PathPickTest, ShiftGrowsARangeFromItsAnchorUntilShiftIsReleased) {
  Click({3, 0, 0});
  Click({9, 0, 0}, true);
  EXPECT_EQ(tools.state.range_start, 3);
  EXPECT_EQ(tools.state.range_end, 9);
  // The range is rebuilt from the anchor at node 3, not stretched from its current ends: the
  // result is 1..3 rather than 1..9.
  Click({1, 0, 0}, true);
  EXPECT_EQ(tools.state.range_start, 1);
  EXPECT_EQ(tools.state.range_end, 3);
  // Shift up: the anchor goes; a Shift-click on a longer range starts over.
  mouse.shift = false;
  // Click leaves mouse.shift as it set it, so the two Shift-clicks above share one anchor. This
  // frame without Shift or buttons is what ends it.
  PickPathNode(tools, At({0, 9, 0}, false, false));
  Click({10, 0, 0}, true);
  EXPECT_EQ(tools.state.range_start, 10);
  EXPECT_EQ(tools.state.range_end, 10);
  // With no selection a Shift-click selects the node alone.
  Click({20, 20, 0});
  Click({4, 0, 0}, true);
  EXPECT_EQ(tools.state.range_start, 4);
  EXPECT_EQ(tools.state.range_end, 4);
}

TEST_F(PathPickTest, CtrlClickMovesThePivotInRotateModeAndIsAPlainClickInTranslate) {
  Select(3, 9);
  tools.state.transform_mode = kPathRotate;
  tools.state.transform = {5, 5, 5};
  // In rotate mode the range survives and only the pivot moves to node 5; the typed amounts return
  // to zero with it.
  Click({5, 0, 0}, false, true);
  EXPECT_EQ(tools.state.range_start, 3);
  EXPECT_EQ(tools.state.range_end, 9);
  EXPECT_EQ(tools.state.active_node, 5);
  EXPECT_VEC_NEAR(tools.state.pivot_local, V3(5, 0, 0), 0);
  EXPECT_EQ(tools.state.transform.x, 0.0f);
  tools.state.transform_mode = kPathTranslate;
  Click({5, 0, 0}, false, true);
  EXPECT_EQ(tools.state.range_start, 5);
  EXPECT_EQ(tools.state.range_end, 5);
  EXPECT_EQ(tools.state.active_node, -1);
}

TEST_F(PathPickTest, TheFlatProjectionPicksAlongMinusZFromTenAndNothingAboveIt) {
  SetNodes(Path(), {{0, 0, 0}, {1, 1, 0}, {2, 2, 12}, {3, 3, 0}, {4, 4, 0}});
  ShowNodes();
  // The flat ray starts at z = 10 whatever the camera height. Node 1 at z = 0 lies ahead of it,
  // while node 2 at z = 12 lies behind the origin and is missed.
  for (const int node : {1, 2}) {
    const PickRay ray = PathPickRay({0, 0, 50}, V3(float(node), float(node), 0), true);
    EXPECT_VEC_NEAR(ray.origin, V3(float(node), float(node), 10), 0);
    // The ray is written directly because At builds perspective rays.
    mouse.ray_origin = ray.origin;
    mouse.ray_direction = ray.direction;
    mouse.pressed = mouse.down = true;
    PickPathNode(tools, mouse);
    EXPECT_EQ(tools.state.hovered_node, node == 1 ? 1 : -1);
    mouse.pressed = mouse.down = false;
    PickPathNode(tools, mouse);
  }
}

TEST_F(PathPickTest, NothingIsPickedWhileAGizmoDragsOrWithoutEditingOrOutlines) {
  tools.gizmo.path_dragging = 1;
  PickPathNode(tools, At({8, 0, 0}, true, true));
  EXPECT_EQ(tools.state.hovered_node, -1);
  EXPECT_EQ(tools.state.range_start, -1);
  tools.gizmo.path_dragging = 0;
  // Gives the step a selection to clear. Editing and outlines are switched off together, so this
  // case does not tell which of them is enough alone.
  Select(2, 4);
  tools.context.path_edit_mode = 0;
  mouse.draw_outlines = false;
  PickPathNode(tools, At({8, 0, 0}, true, true));
  EXPECT_EQ(tools.state.range_start, -1);
}

// ---------------------------------------------------------------------------
// Emitter handle

class EmitterHandleTest : public PathGizmoTest {
 protected:
  void SetUp() override {
    PathGizmoTest::SetUp();
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
    emitter = emb_CreateEffectDescriptor(embDescriptorType_emitter);
    ASSERT_NE(emitter, nullptr);
    emitter->library = library;
    library->roots.push_back(emitter);
    emb__reindex_library(library);
    // The offset 1 and the effect position 4 place the handle at x = 5, where the camera looks.
    emitter->emitter_handle_x = 1;
    // An auto-centred handle refuses to be dragged, so the flag has to be off before any drag.
    emitter->property_flags &= ~uint32_t(embPropertyFlag_emitter_handle_auto_center);
    tools.context.emitter = emitter;
    tools.context.has_current_effect = true;
    tools.context.effect_position = {4, 0, 0};
    mouse.emitter_handle_toggle = true;
    hooks.user = this;
    hooks.on_edited = [](void *user, emb_effect_descriptor *) { ++static_cast<EmitterHandleTest *>(user)->edits; };
    hooks.on_record = [](void *user, emb_effect_descriptor *, HistoryEntry *entry, const char *description,
                         const std::string &value) {
      auto *self = static_cast<EmitterHandleTest *>(user);
      // The entry's text is copied into the fixture, so the checks can read it after the callback
      // has returned.
      self->snapshot = entry->snapshot;
      self->description = description;
      self->value = value;
      ++self->records;
    };
  }
  void TearDown() override {
    // Goes before the base TearDown, which shuts down the runtime the library was created under.
    emb_FreeLibrary(library);
    PathGizmoTest::TearDown();
  }
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *emitter = nullptr;
  EmitterHandleHooks hooks;
  int edits = 0, records = 0;
  std::string snapshot, description, value;
};

TEST_F(EmitterHandleTest, DraggingAnAxisMovesTheHandleAndRecordsOneEntry) {
  // The handle stands at (5, 0, 0); drag its Y axis up by 1.5.
  DragEmitterHandle(tools, At({5, 0.8f, 0}, true, true), hooks);
  EXPECT_EQ(tools.gizmo.handle_active, kHandleY);
  DragEmitterHandle(tools, At({5, 2.3f, 0}, false, true), hooks);
  // Grabbed at 0.8 and moved to 2.3, the handle rises by 1.5. The edit is reported while dragging,
  // the history entry only on release.
  EXPECT_NEAR(emitter->emitter_handle_y, 1.5f, 1e-3);
  EXPECT_EQ(emitter->emitter_handle_x, 1.0f);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(records, 0);
  DragEmitterHandle(tools, At({5, 2.3f, 0}, false, false), hooks);
  EXPECT_EQ(records, 1);
  EXPECT_EQ(description, "emitter offset");
  EXPECT_EQ(value.substr(0, 10), "1.000000, ");
  // The snapshot covers the other coordinates too, although only y moved.
  EXPECT_NE(snapshot.find("emitter_handle_x="), std::string::npos);
  EXPECT_NE(snapshot.find("emitter_handle_z="), std::string::npos);
  EXPECT_EQ(tools.gizmo.handle_dragging, 0);
  EXPECT_EQ(tools.gizmo.handle_active, kHandleNone);
}

TEST_F(EmitterHandleTest, AnAutoCentredHandleOrAnOffToggleIsNotDragged) {
  emitter->property_flags |= embPropertyFlag_emitter_handle_auto_center;
  DragEmitterHandle(tools, At({5, 0.8f, 0}, true, true), hooks);
  EXPECT_EQ(tools.gizmo.handle_dragging, 0);
  emitter->property_flags = 0;
  mouse.emitter_handle_toggle = false;
  DragEmitterHandle(tools, At({5, 0.8f, 0}, true, true), hooks);
  EXPECT_EQ(tools.gizmo.handle_hovered, kHandleNone);
  // A drag dropped midway keeps the value reached, with no entry.
  mouse.emitter_handle_toggle = true;
  DragEmitterHandle(tools, At({5, 0.8f, 0}, true, true), hooks);
  DragEmitterHandle(tools, At({5, 1.8f, 0}, false, true), hooks);
  // The handle is no longer drawn, which abandons the drag. The rise of 1.8 - 0.8 = 1 stays, and
  // the release that comes with this frame records nothing.
  mouse.drawn = false;
  DragEmitterHandle(tools, At({5, 1.8f, 0}, false, false), hooks);
  EXPECT_NEAR(emitter->emitter_handle_y, 1.0f, 1e-3);
  EXPECT_EQ(records, 0);
}

}  // namespace
}  // namespace emb_editor::test
