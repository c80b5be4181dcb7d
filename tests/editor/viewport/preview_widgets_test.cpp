// The per-frame widget geometry of the preview: what is built for which
// flags and requests, gizmo sizes by camera distance, shape outlines where
// particles spawn, sprite-data bounds and the emitter shape queries.
#include "editor/viewport/widget_test_support.h"
#include "library/queries_internal.h"
#include "runtime/graphs/graph_support.h"
#include "viewport/preview_widgets.h"

namespace {

using namespace emb_editor;
using namespace emb_editor_test;

constexpr float kPiF = 3.14159265f;

// Baseline scene for most tests here: the preview tab is drawn, an effect exists, a particle
// emitter is selected and outlines are on. A test then changes only the fields it is about, and
// the rest keep the defaults of PreviewWidgetScene.
PreviewWidgetScene EmitterScene(int type, emb_vec3 size) {
  PreviewWidgetScene s;
  s.preview_tab_drawn = true;
  s.has_current_effect = true;
  s.selected = SelectedItemKind::kParticleEmitter;
  s.draw_outlines = true;
  s.emission_type = type;
  s.shape_size = size;
  s.camera_position = {0, 0, 4};
  return s;
}

TEST(PreviewWidgets, HiddenPreviewDrawsNothing) {
  PreviewWidgetScene s = EmitterScene(kEmissionArea, {1, 1, 1});
  s.preview_tab_drawn = false;
  OwnedStreams out;
  // A build has to reset the counts even when it draws nothing; otherwise the 99 stale lines would
  // be shown again.
  out.streams.lines.count = 99;  // left from the last frame
  const WidgetCounts counts = BuildWidgetGeometry(s, &out.streams);
  EXPECT_EQ(counts.line_count, 0u);
  EXPECT_EQ(counts.vertex_count, 0u);
  EXPECT_EQ(counts.index_count, 0u);
  EXPECT_EQ(counts.sphere_count, 0u);
  s.preview_tab_drawn = true;
  // The same streams are used a second time. The exact 36 (12 box edges and three ticks at each of
  // 8 corners) shows that lines do not pile up from one build to the next.
  EXPECT_EQ(BuildWidgetGeometry(s, &out.streams).line_count, 12u + 24);
}

TEST(PreviewWidgets, OffsetGizmoSizeClampsWithDistance) {
  struct Case {
    float distance, size;
  };
  // The last case lies between the limits and gives a ratio of 0.08 per unit of distance. At that
  // ratio 100 would give 8 and 0.1 would give 0.008, so the first two cases show the upper limit 3
  // and the lower limit 0.05.
  for (const Case c : {Case{100.0f, 3.0f}, Case{0.1f, 0.05f}, Case{10.0f, 0.8f}}) {
    SCOPED_TRACE(c.distance);
    PreviewWidgetScene s;
    s.preview_tab_drawn = true;
    s.has_current_effect = true;
    s.offset_request = true;
    s.effect_position = {1, 1, 1};
    s.camera_position = {1, 1, 1 + c.distance};
    OwnedStreams out;
    const WidgetCounts counts = BuildWidgetGeometry(s, &out.streams);
    ASSERT_EQ(counts.line_count, 4u);
    EXPECT_NEAR(out.Line(0).end.x - 1.0f, c.size, 1e-5f);
    EXPECT_NEAR(out.Line(0).width, 0.02f * c.size, 1e-6f);
  }
}

TEST(PreviewWidgets, EmitterHandleGizmo) {
  // A point emitter has no outline, so the 4 lines counted below can only come from the handle
  // gizmo.
  PreviewWidgetScene s = EmitterScene(kEmissionPoint, {0, 0, 0});
  s.emitter_handle_toggle = true;
  s.emitter_handle = {0, 2, 0};
  for (const float distance : {0.01f, 1000.0f}) {
    s.camera_position = {0, 2, distance};
    OwnedStreams out;
    const WidgetCounts counts = BuildWidgetGeometry(s, &out.streams);
    EXPECT_EQ(counts.line_count, 4u);
    // Offset ball (42 vertices), then three arrows whose tips stay 0.1 to 5
    // from the handle point.
    ASSERT_EQ(counts.vertex_count, 42u + 3 * 52);
    // Skips the ball and the 34 shaft vertices of the first arrow to reach the first vertex of its
    // head cone, which is the X tip. The handle point has x = 0, so this coordinate is the arrow
    // length itself.
    const float tip = out.streams.mesh.vertices[42 + 34].position.x;
    EXPECT_GE(tip, 0.1f - 1e-6f);
    EXPECT_LE(tip, 5.0f + 1e-6f);
  }
  // Auto-centring wins over the toggle: the toggle is still set, yet no gizmo is built.
  s.emitter_handle_auto_center = true;
  OwnedStreams none;
  EXPECT_EQ(BuildWidgetGeometry(s, &none.streams).line_count, 0u);
}

TEST(PreviewWidgets, OutlineNeedsAnEmitterAShapeAndARequest) {
  struct Case {
    const char *name;
    int type;
    SelectedItemKind selected;
    bool outlines, shape_request;
    bool drawn;
  };
  // Either flag is enough, and a ribbon emitter counts as an emitter. The last three rows set both
  // flags, so only the emission type or the kind of selection can be what stops the outline.
  const Case cases[] = {
      {"area", kEmissionArea, SelectedItemKind::kParticleEmitter, true, false, true},
      {"request alone", kEmissionArea, SelectedItemKind::kRibbonEmitter, false, true, true},
      {"neither", kEmissionArea, SelectedItemKind::kParticleEmitter, false, false, false},
      {"point has no outline", kEmissionPoint, SelectedItemKind::kParticleEmitter, true, true, false},
      {"line has no outline", kEmissionLine, SelectedItemKind::kParticleEmitter, true, true, false},
      {"not an emitter", kEmissionArea, SelectedItemKind::kOther, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PreviewWidgetScene s = EmitterScene(c.type, {1, 1, 1});
    s.selected = c.selected;
    s.draw_outlines = c.outlines;
    s.shape_request = c.shape_request;
    OwnedStreams out;
    EXPECT_EQ(BuildWidgetGeometry(s, &out.streams).line_count > 0, c.drawn);
  }
}

TEST(PreviewWidgets, CylinderOutlineSitsWhereParticlesSpawn) {
  PreviewWidgetScene s = EmitterScene(kEmissionCylinder, {2, 2, 2});
  s.arc_size = 2 * kPiF;
  s.shape_pose.position = {5, 0, 0};
  s.shape_pose.handle = {0, 1, 0};
  OwnedStreams out;
  ASSERT_EQ(BuildWidgetGeometry(s, &out.streams).line_count, 2u * 48 + 8);
  // Rings at 0 and 2 above the handle point (y = 1).
  EXPECT_NEAR(out.Line(0).start.y, 1.0f, 1e-6f);
  EXPECT_NEAR(out.Line(48).start.y, 3.0f, 1e-6f);
  // Size is a full width: 2 gives radius 1, and the ring starts on the +X side, at 5 + 1 = 6.
  EXPECT_NEAR(out.Line(0).start.x, 6.0f, 1e-6f);
  // They match the spawn sample points of the emission widget.
  EmissionWidgetSettings settings;
  settings.emission_type = kEmissionCylinder;
  EmitterWidgetFrame frame;
  frame.size = s.shape_size;
  frame.arc_size = s.arc_size;
  emb_vec3 points[kMaxEmissionPoints];
  ASSERT_EQ(SampleShapeEmissionPoints(settings, frame, points), 16);
  // The sample points are local to the shape, so handle and position are added by hand. Point 8
  // belongs to the upper ring: its y of 2 plus handle 1 and position 0 gives the 3 of the outline.
  EXPECT_NEAR(points[8].y + s.shape_pose.handle.y + s.shape_pose.position.y, out.Line(48).start.y, 1e-6f);
}

TEST(PreviewWidgets, AutoCentredOutlineAndScale) {
  PreviewWidgetScene s = EmitterScene(kEmissionArea, {2, 2, 2});
  s.shape_pose.position = {1, 2, 3};
  // The scale enlarges the half size from 1 to 3 but leaves the position alone: 1 - 3, 2 - 3 and 3
  // - 3. A scaled position would put the corner at x = 0.
  s.shape_pose.scale = 3.0f;
  OwnedStreams out;
  BuildWidgetGeometry(s, &out.streams);
  EXPECT_VEC3_NEAR(out.Line(0).start, (emb_vec3{-2, -1, 0}), 1e-6f);  // corner (-,-,-) of half size 3
}

TEST(PreviewWidgets, EllipseDiscAndFlatAreaOutlines) {
  struct Case {
    const char *name;
    int type;
    float arc_offset, arc_size;
    int camera_view_mode;
    uint32_t lines;
  };
  // The ellipse band runs from arc_offset to arc_offset + arc_size: -1 to 4 is cut to 0..pi, and 2
  // to 2.5 keeps two end rings and the one at 120 degrees (2.09). The icosphere row has the same
  // arc values but gets the full band, so it ignores them. View mode 4 flattens the area to 4
  // edges with two ticks per corner.
  const Case cases[] = {
      {"ellipse band clamps to 0..pi", kEmissionEllipse, -1.0f, 5.0f, 1, 5 * 48 + 8 * 24},
      {"ellipse band 2..2.5", kEmissionEllipse, 2.0f, 0.5f, 1, 3 * 48 + 8 * 3},
      {"icosphere", kEmissionIcosphere, 2.0f, 0.5f, 1, 5 * 48 + 8 * 24},
      {"disc: one ring, no sides", kEmissionDisc, 0.0f, 7.0f, 1, 48},
      {"flat area", kEmissionArea, 0.0f, 0.0f, 4, 4 + 4 * 2},
      {"bitmap", kEmissionBitmap, 0.0f, 0.0f, 1, 12 + 8 * 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A Disc's height is 0 (EmitterShapeSize).
    PreviewWidgetScene s = EmitterScene(c.type, {1, c.type == kEmissionDisc ? 0.0f : 1.0f, 1});
    s.arc_offset = c.arc_offset;
    s.arc_size = c.arc_size;
    s.camera_view_mode = c.camera_view_mode;
    OwnedStreams out;
    EXPECT_EQ(BuildWidgetGeometry(s, &out.streams).line_count, c.lines);
  }
}

TEST(PreviewWidgets, FilledParticleCylinderDrawsTheWholeTurn) {
  PreviewWidgetScene s = EmitterScene(kEmissionCylinder, {2, 2, 2});
  s.arc_size = 1.0f;
  // With fill_area the particle emitter ignores its arc of 1 radian and gets closed rings.
  s.fill_area = true;
  OwnedStreams particle;
  EXPECT_EQ(BuildWidgetGeometry(s, &particle.streams).line_count, 2u * 48 + 8);
  s.selected = SelectedItemKind::kRibbonEmitter;  // a ribbon keeps its arc, as a pie
  OwnedStreams ribbon;
  // An arc of 1 radian covers 48 / (2 pi) = 7.6 segments, rounded up to 8 per ring. The open arc
  // has 9 sides because its two ends do not meet. The pie adds two radial lines per ring and one
  // more line.
  EXPECT_EQ(BuildWidgetGeometry(s, &ribbon.streams).line_count, 2u * 8 + 9 + 4 + 1);
}

TEST(PreviewWidgets, ForceRequestNeedsAnEnabledForceInTheLivePreview) {
  emb_force forces[2] = {};
  forces[0].kind = embForceKind_noise;
  forces[0].radius = 1.0f;
  forces[0].flags = 1;
  forces[1] = forces[0];
  forces[1].flags = 0;  // muted
  struct Case {
    const char *name;
    int request, view_mode;
    bool drawn;
  };
  // Index 2 equals force_count and is the first one out of range; -1 stands for no request. The
  // baking row asks for the enabled force 0, so only the view mode can stop it.
  const Case cases[] = {{"enabled", 0, 0, true},
                        {"muted", 1, 0, false},
                        {"beyond the list", 2, 0, false},
                        {"baking view", 0, 2, false},
                        {"none", -1, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PreviewWidgetScene s = EmitterScene(kEmissionPoint, {0, 0, 0});
    s.forces = forces;
    s.force_count = 2;
    s.force_request = c.request;
    s.view_mode = c.view_mode;
    OwnedStreams out;
    // The expected count is that of a full ellipsoid outline, 5 rings and 8 meridians. The point
    // emitter adds no lines of its own, so a refused request must leave exactly 0.
    EXPECT_EQ(BuildWidgetGeometry(s, &out.streams).line_count, c.drawn ? 5u * 48 + 8 * 24 : 0u);
  }
}

TEST(PreviewWidgets, EmissionRequestDrawsTheChosenMode) {
  PreviewWidgetScene s = EmitterScene(kEmissionPath, {1, 1, 1});
  // With outlines off, any line must come from the emission request.
  s.draw_outlines = false;
  s.emission_request = true;
  // One array serves as x, y and z, so the path runs along the diagonal (i, i, i). Six nodes are
  // enough for three curve segments.
  static const float nodes[6] = {0, 1, 2, 3, 4, 5};
  s.emission.emission_type = kEmissionPath;
  s.emission.emission_direction = kDirectionPathGradient;
  s.emission.path = {nodes, nodes, nodes, 6};
  // A path used as a trajectory draws no emission widget, although the request and the type stay
  // the same.
  s.emission.use_path_as_trajectory = true;
  s.emission_frame.size = {1, 1, 1};
  OwnedStreams none;
  EXPECT_EQ(BuildWidgetGeometry(s, &none.streams).line_count, 0u);
  s.emission.use_path_as_trajectory = false;
  OwnedStreams drawn;
  EXPECT_GT(BuildWidgetGeometry(s, &drawn.streams).line_count, 0u);
}

TEST(PreviewWidgets, PathWidgetsRunWithoutAnEffect) {
  // has_current_effect is left unset, and only the sprite view is marked as drawn; the path
  // callback must run all the same.
  PreviewWidgetScene s;
  s.sprite_view_drawn = true;
  int calls = 0;
  s.path_widgets_context = &calls;
  // The lambda captures nothing, so the counter reaches it through the context pointer. It writes
  // to the same streams the build returns counts for, which is why its sphere shows up in
  // sphere_count.
  s.build_path_widgets = [](void *context, WidgetStreams *streams, emb_vec3) {
    ++*static_cast<int *>(context);
    streams->spheres.AddSphere({0, 0, 0}, 1.0f, kColourWhite);
  };
  OwnedStreams out;
  EXPECT_EQ(BuildWidgetGeometry(s, &out.streams).sphere_count, 1u);
  EXPECT_EQ(calls, 1);
}

TEST(PreviewWidgets, SpriteDataBounds) {
  const emb_vec3 mins[3] = {{-1, -1, -1}, {-2, -2, -2}, {-3, -3, -3}};
  const emb_vec3 maxs[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  SpriteBoundsSource source;
  source.min_corners = mins;
  source.max_corners = maxs;
  source.frame_count = 3;
  source.length = 2.0f;
  source.instance_frame_count = 2.0f;
  source.current_time = 0.5f;  // p = 0.5: halfway from frame 0 to frame 1
  source.instance_position = {10, 0, 0};
  emb_vec3 lo, hi;
  ASSERT_TRUE(SpriteBoundsCorners(source, &lo, &hi));
  // Halfway between corners -1 and -2 is -1.5, and the instance position is added afterwards: 10 -
  // 1.5 = 8.5.
  EXPECT_VEC3_NEAR(lo, (emb_vec3{8.5f, -1.5f, -1.5f}), 1e-6f);
  EXPECT_VEC3_NEAR(hi, (emb_vec3{11.5f, 1.5f, 1.5f}), 1e-6f);
  source.current_time = 1.5f;  // p = 1.5: frame 1 towards frame 0 (t + 1 is the last frame)
  ASSERT_TRUE(SpriteBoundsCorners(source, &lo, &hi));
  // Halfway from 2 back to 1 is 1.5, hence 11.5 again. Going on to frame 2 would give 2.5 and so
  // 12.5.
  EXPECT_VEC3_NEAR(hi, (emb_vec3{11.5f, 1.5f, 1.5f}), 1e-6f);
  source.length = 0.0f;  // no length: the first frame, never a division by 0
  ASSERT_TRUE(SpriteBoundsCorners(source, &lo, &hi));
  EXPECT_VEC3_NEAR(hi, (emb_vec3{11, 1, 1}), 0.0f);
  SpriteBoundsSource empty;
  EXPECT_FALSE(SpriteBoundsCorners(empty, &lo, &hi));

  PreviewWidgetScene s;
  s.preview_tab_drawn = true;
  s.view_mode = 2;
  s.draw_outlines = true;
  OwnedStreams none;
  EXPECT_EQ(BuildWidgetGeometry(s, &none.streams).line_count, 0u);  // no instance
  // The scene points at the local source, which must outlive the build. Its length is still 0
  // here, so the box is that of the first frame.
  s.sprite_bounds = &source;
  OwnedStreams box;
  EXPECT_EQ(BuildWidgetGeometry(s, &box.streams).line_count, 12u + 24);
  // The bounds are still set, but the live view must not draw them.
  s.view_mode = 0;
  OwnedStreams live;
  EXPECT_EQ(BuildWidgetGeometry(s, &live.streams).line_count, 0u);
}

TEST(EmitterRestRotation, EmitterTurnsAfterTheEffect) {
  const emb_quaternion q = EmitterRestRotation({0, 0, 0}, {0, 0, 0});
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  // Yaw of the effect and pitch of the emitter: R(v) is the emitter's turn
  // applied first, then the effect's (the runtime's conj(q) v q).
  const emb_quaternion both = EmitterRestRotation({0, 0.5f, 0}, {0.3f, 0, 0});
  emb_quaternion effect, emitter;
  emb__euler_to_quaternion(&effect, 0, 0.5f, 0);
  emb__euler_to_quaternion(&emitter, 0.3f, 0, 0);
  emb_vec3 v{0.2f, 0.7f, -0.4f}, expected, got;
  emb__rotate_by_quaternion(&expected, emitter, v);
  // The order matters, because a yaw and a pitch do not commute: swapping the two calls gives
  // another vector.
  emb__rotate_by_quaternion(&expected, effect, expected);
  emb__rotate_by_quaternion(&got, both, v);
  EXPECT_VEC3_NEAR(got, expected, 1e-6f);
}

class EmitterShapeSizeTest : public GraphTest {};

// A stopped emitter takes the first value of each curve and no global factor. A running one
// samples at its age and multiplies by the global curves, for example 0.3 * 0.2 = 0.06 for the
// height.
TEST_F(EmitterShapeSizeTest, FirstValuesOrSampledAndScaled) {
  EmitterShapeGraphs g;
  g.width = MakeCurve(emb_curve_limited_value_range_class, {{0, 0.2f}, {1, 0.4f}});
  g.height = MakeCurve(emb_curve_limited_value_range_class, {{0, 0.3f}, {1, 0.3f}});
  g.depth = MakeCurve(emb_curve_limited_value_range_class, {{0, 0.5f}, {1, 0.5f}});
  EXPECT_VEC3_NEAR(EmitterShapeSize(g, kEmissionArea), (emb_vec3{0.2f, 0.3f, 0.5f}), 1e-6f);
  // A disc drops the height, whatever its curve says.
  EXPECT_VEC3_NEAR(EmitterShapeSize(g, kEmissionDisc), (emb_vec3{0.2f, 0, 0.5f}), 1e-6f);
  g.running = true;
  g.emitter_age = 1.0f;
  g.global_width = MakeCurve(emb_curve_limited_value_range_class, {{0, 0.5f}, {1, 0.5f}});
  g.global_height = MakeCurve(emb_curve_limited_value_range_class, {{0, 0.2f}, {1, 0.2f}});
  g.global_depth = MakeCurve(emb_curve_limited_value_range_class, {{0, 1}, {1, 1}});
  const emb_vec3 running = EmitterShapeSize(g, kEmissionArea);
  // The expected width is sampled from the same curve rather than written as 0.4 * 0.5, so the
  // test does not depend on how the curve is evaluated between or at its nodes.
  EXPECT_NEAR(running.x, emb__get_graph_value_bezier(g.width, 1.0f) * 0.5f, 1e-6f);
  EXPECT_NEAR(running.y, 0.06f, 1e-6f);
  EXPECT_GT(running.x, 0.1f);  // sampled at age 1, not the first value 0.2 times 0.5
}

}  // namespace
