// The rules of the preview's mouse and keys: the camera turn's sensitivity
// and pitch limit, the effect-rotation drag's limit and Ctrl's 45-degree
// snap, the fly keys (free along the camera, or along the drawing plane),
// where a free-draw stroke meets its plane, the spacing between its nodes,
// the new path it replaces and the four nodes a short stroke is padded to,
// the preview trail's figure, the autoplay's whole seconds and the
// resimulation's end, the statistics rows, and the preset thumbnail's clock
// words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/preview_input.h"
#include "editor/paths/path_fixture.h"
#include "preview/preset_preview.h"

using namespace emb_editor;
using namespace emb_editor::core;

namespace {

constexpr float kDegree = 0.017453292f;

orzo_camera DefaultCamera() {
  orzo_camera c;
  orzo_CreateCamera(&c);
  return c;
}

}  // namespace

TEST(PreviewMouseLook, TurnsByTheSensitivityPerPixelAndStopsAtThePitchLimit) {
  orzo_camera camera = DefaultCamera();
  // 100 pixels to the left (previous minus current x = +100): 5 degrees of
  // yaw less; 40 pixels up: 2 degrees of pitch more.
  orzo_TurnCamera(&camera, 100.0f, 40.0f, kMouseLookSensitivity);
  EXPECT_NEAR(camera.yaw, -5.0f * kDegree, 1e-5f);
  EXPECT_NEAR(camera.pitch, 2.0f * kDegree, 1e-5f);
  // However far the mouse goes, the pitch stays within the limit.
  orzo_TurnCamera(&camera, 0.0f, 1e6f, kMouseLookSensitivity);
  EXPECT_FLOAT_EQ(camera.pitch, 1.55334f);
  orzo_TurnCamera(&camera, 0.0f, -1e7f, kMouseLookSensitivity);
  EXPECT_FLOAT_EQ(camera.pitch, -1.55334f);
}

TEST(PreviewMouseLook, EffectRotationDragClampsPitchAndCtrlSnapsYawTo45Degrees) {
  RotationTargets t;
  StepEffectRotation(&t, 10.0, 20.0);  // 0.15 degrees a pixel
  EXPECT_NEAR(t.yaw, -1.5f * kDegree, 1e-6f);
  EXPECT_NEAR(t.pitch, 3.0f * kDegree, 1e-6f);
  StepEffectRotation(&t, 0.0, 1e5);
  EXPECT_FLOAT_EQ(t.pitch, kOrbitPitchLimit);
  StepEffectRotation(&t, 0.0, -1e6);
  EXPECT_FLOAT_EQ(t.pitch, -kOrbitPitchLimit);
  struct Case {
    float degrees, snapped;
  } cases[] = {{0, 0}, {20, 0}, {23, 45}, {44, 45}, {70, 90}, {-23, -45}, {-100, -90}, {180, 180}, {200, 180}};
  for (const Case &c : cases) EXPECT_NEAR(SnapYawToStep(c.degrees * kDegree), c.snapped * kDegree, 1e-5f) << c.degrees;
}

// The Export canvas starts its rotation drag with a middle click, or Alt
// and a left click, over the canvas in the Perspective and Isometric views
// only, and never while a drag, a canvas popup or an image placement is on.
TEST(PreviewMouseLook, TheExportCanvasStartsItsRotationDragWithTheMiddleOrAltLeftButton) {
  CanvasRotationInput middle;
  middle.hovered = true;
  middle.view_mode = kViewPerspective;
  middle.middle_clicked = true;
  CanvasRotationInput alt_left = middle;
  alt_left.middle_clicked = false;
  alt_left.left_clicked = alt_left.alt = true;
  struct Case {
    const char *what;
    CanvasRotationInput in;
    int32_t button;
  };
  std::vector<Case> cases = {{"middle click", middle, 2}, {"Alt and left click", alt_left, 0}};
  auto with = [](CanvasRotationInput in, auto change) {
    change(in);
    return in;
  };
  cases.push_back({"isometric", with(middle, [](auto &c) { c.view_mode = kViewIsometric; }), 2});
  cases.push_back({"2D flat", with(middle, [](auto &c) { c.view_mode = kViewFlat; }), -1});
  cases.push_back({"left click without Alt", with(alt_left, [](auto &c) { c.alt = false; }), -1});
  cases.push_back({"not over the canvas", with(middle, [](auto &c) { c.hovered = false; }), -1});
  cases.push_back({"already turning", with(alt_left, [](auto &c) { c.rotating = true; }), -1});
  cases.push_back({"a canvas popup", with(middle, [](auto &c) { c.popup = true; }), -1});
  cases.push_back({"placing an image layer", with(alt_left, [](auto &c) { c.placing_image = true; }), -1});
  cases.push_back({"no click", with(middle, [](auto &c) { c.middle_clicked = false; }), -1});
  for (const Case &c : cases) EXPECT_EQ(CanvasRotationButton(c.in), c.button) << c.what;
}

TEST(PreviewFlyKeys, MoveAlongTheCameraOrAlongTheDrawingPlane) {
  EXPECT_FLOAT_EQ(FlyDistance(16.0f, 10.0f), 0.16f);
  // Flying: W along the front, A and D sideways, the arrows up and down.
  orzo_camera camera = DefaultCamera();
  orzo_CameraSetYaw(&camera, -90.0f);  // looking along -z
  orzo_CameraUpdateFront(&camera);
  FlyKeys w;
  w.forward = true;
  ApplyFlyKeys(&camera, w, 2.0f, false, 0);
  EXPECT_NEAR(camera.position.z, -2.0f, 1e-5f);
  EXPECT_NEAR(camera.position.x, 0.0f, 1e-5f);
  FlyKeys all;
  all.forward = all.backward = all.left = all.right = all.up = all.down = true;
  const orzo_vec3 before = camera.position;
  ApplyFlyKeys(&camera, all, 1.0f, false, 0);
  EXPECT_NEAR(camera.position.x, before.x, 1e-5f) << "opposite keys cancel";
  EXPECT_NEAR(camera.position.z, before.z, 1e-5f);

  // Free draw: each key along the plane's axes, whatever the camera faces.
  struct Case {
    int32_t plane;
    bool FlyKeys::*key;
    orzo_vec3 moved;
  } cases[] = {
      {0, &FlyKeys::forward, {1, 0, 0}},   {0, &FlyKeys::backward, {-1, 0, 0}}, {0, &FlyKeys::left, {0, 0, -1}},
      {0, &FlyKeys::right, {0, 0, 1}},     {1, &FlyKeys::forward, {0, 1, 0}},   {1, &FlyKeys::backward, {0, -1, 0}},
      {1, &FlyKeys::left, {-1, 0, 0}},     {1, &FlyKeys::right, {1, 0, 0}},     {2, &FlyKeys::forward, {0, 1, 0}},
      {2, &FlyKeys::backward, {0, -1, 0}}, {2, &FlyKeys::left, {0, 0, 1}},      {2, &FlyKeys::right, {0, 0, -1}},
      {0, &FlyKeys::up, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    orzo_camera cam = DefaultCamera();
    FlyKeys keys;
    keys.*c.key = true;
    ApplyFlyKeys(&cam, keys, 1.0f, true, c.plane);
    EXPECT_FLOAT_EQ(cam.position.x, c.moved.x) << c.plane;
    EXPECT_FLOAT_EQ(cam.position.y, c.moved.y) << c.plane;
    EXPECT_FLOAT_EQ(cam.position.z, c.moved.z) << c.plane;
  }
}

TEST(PreviewFreeDraw, TheMouseRayMeetsThePlaneInFrontOfTheCamera) {
  const orzo_vec3 camera{0, 5, 5};
  emb_vec3 p{};
  // Looking down at the XZ plane through (1, 1, 1): the point in its space.
  ASSERT_TRUE(FreeDrawPlanePoint(camera, orzo_vec3{0.1f, 4.0f, 5.0f}, 0, orzo_vec3{1, 1, 1}, &p));
  EXPECT_NEAR(p.x, 0.4f - 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_NEAR(p.z, 4.0f, 1e-5f);
  // A ray along the plane, or one that meets it behind the camera, adds nothing.
  EXPECT_FALSE(FreeDrawPlanePoint(camera, orzo_vec3{1, 5, 5}, 0, orzo_vec3{0, 0, 0}, &p));
  EXPECT_FALSE(FreeDrawPlanePoint(camera, orzo_vec3{0, 6, 5}, 0, orzo_vec3{0, 0, 0}, &p));
  // The XY and YZ planes zero their own axis.
  ASSERT_TRUE(FreeDrawPlanePoint(orzo_vec3{0, 0, 10}, orzo_vec3{0.1f, 0.2f, 9}, 1, orzo_vec3{0, 0, 0}, &p));
  EXPECT_FLOAT_EQ(p.z, 0.0f);
  EXPECT_NEAR(p.x, 1.0f, 1e-4f);
  EXPECT_NEAR(p.y, 2.0f, 1e-4f);
  ASSERT_TRUE(FreeDrawPlanePoint(orzo_vec3{10, 0, 0}, orzo_vec3{9, 0.1f, 0}, 2, orzo_vec3{0, 0, 0}, &p));
  EXPECT_FLOAT_EQ(p.x, 0.0f);
  EXPECT_NEAR(p.y, 1.0f, 1e-4f);
}

using PreviewFreeDrawStroke = emb_editor::test::PathToolsTest;

TEST_F(PreviewFreeDrawStroke, ReplacesANewPathKeepsItsSpacingAndPadsAShortStrokeToFourNodes) {
  emb_emitter_path *path = Path();
  // A new path: four nodes on one point, replaced by the first stroke.
  SetNodes(path, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  ASSERT_TRUE(AppendStrokePoint(path, true, {1, 0, 0}, 0.4f));
  EXPECT_EQ(path->nodes.size, 1u);
  EXPECT_EQ(path->node_count, 1);
  // A move of less than the spacing adds no node; one of at least it does.
  EXPECT_FALSE(AppendStrokePoint(path, false, {1.3f, 0, 0}, 0.4f));
  EXPECT_TRUE(AppendStrokePoint(path, false, {1.5f, 0, 0}, 0.4f));
  EXPECT_EQ(path->nodes.size, 2u);
  // The stroke of two points ends as a path of four, the last repeated, in
  // one undo step.
  tools.state.drawing = 1;
  tools.state.stroke_recorded = 2;
  const uint32_t snapshots = History().snapshots.size;
  EndFreeDrawStroke(tools, path);
  ASSERT_EQ(path->nodes.size, 4u);
  EXPECT_EQ(path->node_count, 4);
  EXPECT_FLOAT_EQ(Node(path, 0).x, 1.0f);
  for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(Node(path, i).x, 1.5f) << i;
  EXPECT_EQ(History().snapshots.size, snapshots + 1);
  EXPECT_EQ(tools.state.drawing, 0);

  // A drawn path of four distinct nodes is extended by the next stroke.
  SetNodes(path, Line(4));
  ASSERT_TRUE(AppendStrokePoint(path, true, {0, 5, 0}, 0.4f));
  EXPECT_EQ(path->nodes.size, 5u);
}

TEST(PreviewTrail, FigureKeepsItsMarginsAndMovesAsALissajousCurve) {
  // A 1000 x 500 preview: margin 40, amplitudes 280 and 100 pixels.
  const TrailFigure f = TrailFigureOf(1000, 500);
  EXPECT_FLOAT_EQ(f.margin, 40.0f);
  EXPECT_FLOAT_EQ(f.amplitude_x, 280.0f);
  EXPECT_FLOAT_EQ(f.amplitude_y, 100.0f);
  // A narrow preview: the amplitude is what the margins leave.
  const TrailFigure n = TrailFigureOf(100, 500);
  EXPECT_FLOAT_EQ(n.margin, 8.0f);
  EXPECT_FLOAT_EQ(n.amplitude_x, 28.0f);
  EXPECT_FLOAT_EQ(n.amplitude_y, 100.0f);
  for (double t : {0.0, 0.7, 2.0, 13.3}) {
    float ox, oy, oz;
    TrailOffsets(t, f, true, &ox, &oy, &oz);
    EXPECT_NEAR(ox, std::sin(0.9 * t) * 280.0, 1e-3) << t;
    EXPECT_NEAR(oy, std::sin(1.37 * t) * 100.0, 1e-3) << t;
    EXPECT_NEAR(oz, std::sin(0.61 * t) * 0.18, 1e-5) << t;
    TrailOffsets(t, f, false, &ox, &oy, &oz);
    EXPECT_EQ(oz, 0.0f);
  }
  // The figure's centre is kept where the figure stays inside the margins.
  struct Case {
    float x, y, cx, cy;
  } cases[] = {{500, 250, 500, 250}, {0, 0, 320, 140}, {1000, 500, 680, 360}, {100, 400, 320, 360}};
  for (const Case &c : cases) {
    float x = c.x, y = c.y;
    ClampTrailCentre(f, 1000, 500, &x, &y);
    EXPECT_FLOAT_EQ(x, c.cx);
    EXPECT_FLOAT_EQ(y, c.cy);
  }
}

TEST(PreviewAutoplay, RestartsEveryWholeIntervalAndCountsTheDragDown) {
  // Every 3 seconds, counted in whole seconds of 20 ms frames.
  AutoplayCounters c;
  c.drag_countdown = kDragCountdownSeconds;
  int restarts = 0, restart_frame = -1;
  for (int frame = 0; frame < 50 * 7; ++frame)
    if (AutoplayTick(&c, 20.0f, 3)) {
      ++restarts;
      if (restart_frame < 0) restart_frame = frame;
    }
  EXPECT_EQ(restarts, 2) << "at 3 and 6 seconds";
  EXPECT_EQ(restart_frame, 3 * 50 - 1);
  EXPECT_EQ(c.drag_countdown, 0) << "four seconds after the drag";
  // Off (-1, the effect replays as it ends) and 0: never on the clock.
  for (int32_t setting : {-1, 0}) {
    AutoplayCounters off;
    for (int frame = 0; frame < 500; ++frame) EXPECT_FALSE(AutoplayTick(&off, 20.0f, setting));
  }
}

TEST(PreviewAutoplay, ResimulationStartsAgainAfterTheLifetimeTheIntervalOrFiveSeconds) {
  EXPECT_FLOAT_EQ(ResimulateLimitMs(0, -1), 5000.0f);
  EXPECT_FLOAT_EQ(ResimulateLimitMs(0, 3), 3000.0f);
  EXPECT_FLOAT_EQ(ResimulateLimitMs(1200, 3), 1200.0f);
  EXPECT_TRUE(ResimulatePassedEnd(5001, 0, -1, 0));
  EXPECT_FALSE(ResimulatePassedEnd(4999, 0, -1, 0));
  EXPECT_TRUE(ResimulatePassedEnd(800, 2000, -1, 700)) << "past the end bookmark";
  EXPECT_FALSE(ResimulatePassedEnd(600, 2000, -1, 700));
}

TEST(PreviewStatistics, RowsAreReplacedInPlace) {
  PreviewInput in;
  in.SetStatistic("Updates", 2);
  in.SetStatistic("Lerp", 0.25f);
  in.SetStatistic("Updates", 1);
  EXPECT_EQ(in.statistics_count, 2u);
  ASSERT_NE(in.FindStatistic("Updates"), nullptr);
  EXPECT_FLOAT_EQ(in.FindStatistic("Updates")->value, 1.0f);
  EXPECT_STREQ(in.FindStatistic("Lerp")->label, "Lerp");
  EXPECT_EQ(in.FindStatistic("FPS"), nullptr);
}

TEST(PresetThumbnailUniform, CarriesTheClockInWholeMillisecondsAndTheInterpolation) {
  orzo_camera camera = DefaultCamera();
  orzo_emb_uniform u = MakePresetUniform(camera, 1.0f / 60.0f);
  SetPresetUniformClock(&u, 12.3456, 0.75f);
  int32_t ms = 0;
  std::memcpy(&ms, &u.zero, sizeof ms);
  EXPECT_EQ(ms, 12345);
  EXPECT_FLOAT_EQ(u.one, 0.75f);
  EXPECT_FLOAT_EQ(u.screen_width, 256.0f);
  EXPECT_FLOAT_EQ(u.update_time, 1.0f / 60.0f);
}

// The point under a pixel and the pixel of a point agree (y from the top),
// and the point lies one unit of view depth in front of the camera.
TEST(PreviewScreenPoint, IsThePixelsPointOneUnitInFrontOfTheCamera) {
  orzo_camera camera = DefaultCamera();
  camera.position = {1, 2, 3};
  orzo_CameraSetYaw(&camera, -90.0f);
  orzo_CameraSetPitch(&camera, -20.0f);
  orzo_CameraSetFoV(&camera, 60.0f);
  orzo_CameraUpdateFront(&camera);
  float view[16], projection[16];
  PreviewViewMatrices(camera, 800, 600, view, projection);
  for (const float *pixel : {(const float[]){400, 300}, (const float[]){100, 50}, (const float[]){700, 550}}) {
    const orzo_vec3 p = PreviewScreenPoint(camera, pixel[0], pixel[1], 800, 600);
    const orzo_vec2 back = orzo_WorldToScreen(p, 800, 600, projection, view);
    EXPECT_NEAR(back.x, pixel[0], 1e-2f);
    EXPECT_NEAR(back.y, pixel[1], 1e-2f);
    const orzo_vec3 d{p.x - camera.position.x, p.y - camera.position.y, p.z - camera.position.z};
    EXPECT_NEAR(d.x * camera.front.x + d.y * camera.front.y + d.z * camera.front.z, 1.0f, 1e-4f);
  }
  // The top of the view is above the centre.
  EXPECT_GT(PreviewScreenPoint(camera, 400, 0, 800, 600).y, PreviewScreenPoint(camera, 400, 300, 800, 600).y);
}
