// The animation view's frame data, effect rays through the animation view,
// and cursor capture with the warp compensation of the mouse state.
#include <gtest/gtest.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <vector>

#include "core/camera_input.h"
#include "imgui.h"

using namespace emb_editor::core;

namespace {

// Divides by the length, so a zero vector would give NaN. The callers pass only vectors with a
// clear direction.
orzo_vec3 Normalised(orzo_vec3 v) {
  float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

// Each test starts with the animation camera loaded from a profile that is off the axes and
// turned. A test that changes the settings has to call ComputeAnimationView again before it asks
// for rays.
class AnimationViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orzo_CreateCamera(&cameras.animation);
    settings.camera_position[0] = 1, settings.camera_position[1] = 2, settings.camera_position[2] = 6;
    settings.camera_yaw = 0.3f, settings.camera_pitch = -0.2f;
    CopyProfileCamera(settings, &cameras.animation);
  }
  EditorCameras cameras;
  ProfileCameraSettings settings;
};

TEST_F(AnimationViewTest, TimeIsTheFrameOrThePlaybackPastIt) {
  // Without bit 0x20 the time is the frame cut to whole milliseconds, 33.3 to 33, and the playback
  // of 500 is ignored. With the bit it is playback minus frame: 350.9 - 100 gives 250, 100 - 400
  // stops at 0 instead of going negative, and 16.7 - 16.6 is cut to 0.
  struct Case {
    uint32_t flags;
    float frame, playback;
    int32_t time;
  } cases[] = {{0, 33.3f, 500, 33}, {0x20, 100, 350.9f, 250}, {0x20, 400, 100, 0}, {0x21, 16.6f, 16.7f, 0}};
  for (const Case &c : cases) {
    settings.flags = c.flags;
    AnimationViewData d = ComputeAnimationView(&cameras, settings, c.frame, c.playback);
    EXPECT_EQ(d.time_ms, c.time) << c.flags << " " << c.frame << " " << c.playback;
    EXPECT_EQ(d.frame_width, settings.frame_width);
  }
  // The view written is the profile's, and the cameras keep it for rays.
  float view[16], projection[16];
  ComputeProfileCamera(settings, cameras.animation, view, projection);
  AnimationViewData d = ComputeAnimationView(&cameras, settings, 0, 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(d.view[i], view[i]);
    EXPECT_FLOAT_EQ(d.projection[i], projection[i]);
    EXPECT_FLOAT_EQ(cameras.animation_view[i], view[i]);
  }
}

TEST_F(AnimationViewTest, RayFromAWorldPointPointsAtIt) {
  // Called for its side effect: the rays below are computed from the matrices it leaves in the
  // cameras.
  ComputeAnimationView(&cameras, settings, 0, 0);
  const orzo_camera &c = cameras.animation;
  // Four front vectors ahead, then shifted in x and y, so that a result that merely repeated the
  // camera's front would fail.
  const orzo_vec3 target = {c.position.x + c.front.x * 4 + 0.5f, c.position.y + c.front.y * 4 - 0.3f,
                            c.position.z + c.front.z * 4};
  orzo_vec3 ray = EffectRayFromWorldPoint(&cameras, target, settings.frame_width, settings.frame_height, c, false);
  // Only directions are compared, so both vectors are normalised; the ray's own length is left
  // open.
  orzo_vec3 want = Normalised({target.x - c.position.x, target.y - c.position.y, target.z - c.position.z});
  orzo_vec3 got = Normalised(ray);
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.z, want.z, 1e-3f);
  // The ray is also kept in the cameras, not just returned.
  EXPECT_FLOAT_EQ(cameras.effect_ray.x, ray.x);
}

TEST_F(AnimationViewTest, FlatRaysStartAtTheFlatEyeAndPointsBehindUseTheCorner) {
  settings.view_mode = kViewFlat;
  ComputeAnimationView(&cameras, settings, 0, 0);
  const orzo_camera &c = cameras.animation;
  // Pixel 128 of 256 is the middle in both directions, so the ray may have no sideways part.
  orzo_vec3 ray = EffectRayFromScreenPoint(&cameras, 128, 128, 256, 256, c, true);
  // The centre of the flat view lies straight in front of its eye at (0, 0, 10).
  EXPECT_NEAR(ray.x, 0, 1e-4f);
  EXPECT_NEAR(ray.y, 0, 1e-4f);
  EXPECT_LT(ray.z, 0);

  // The stored matrices are still the flat view's, so the view is computed again before
  // perspective rays are asked for.
  settings.view_mode = kViewPerspective;
  ComputeAnimationView(&cameras, settings, 0, 0);
  // A point behind the eye has no usable screen position. It must yield the same ray as the screen
  // point (-1, -1).
  const orzo_vec3 behind = {c.position.x - c.front.x * 3, c.position.y - c.front.y * 3, c.position.z - c.front.z * 3};
  orzo_vec3 from_point = EffectRayFromWorldPoint(&cameras, behind, 256, 256, c, false);
  orzo_vec3 from_corner = EffectRayFromScreenPoint(&cameras, -1, -1, 256, 256, c, false);
  EXPECT_FLOAT_EQ(from_point.x, from_corner.x);
  EXPECT_FLOAT_EQ(from_point.y, from_corner.y);
  EXPECT_FLOAT_EQ(from_point.z, from_corner.z);
}

// ---------------------------------------------------------------------------
// Capture

struct CursorLog {
  // One list holds both kinds of call, so a test can check their order against each other.
  struct Call {
    GLFWwindow *window;
    int mode;  // cursor mode, or 1 / 0 for raw motion on / off (negated)
  };
  // Static because the fake callbacks capture nothing and can reach only static storage. It
  // therefore outlives a test and has to be cleared by FakeCapture.
  static std::vector<Call> calls;
  static bool raw_supported;
};
std::vector<CursorLog::Call> CursorLog::calls;
bool CursorLog::raw_supported = true;

// Made-up handles that the fakes only log and the tests only compare. They point at no window, so
// they must not reach real GLFW calls.
GLFWwindow *const kMain = reinterpret_cast<GLFWwindow *>(0x1000);
GLFWwindow *const kPopup = reinterpret_cast<GLFWwindow *>(0x2000);

// Also resets the shared log and the raw motion support, because a test may leave support switched
// off for the next one.
MouseCapture FakeCapture() {
  MouseCapture m;
  m.calls.set_cursor_mode = [](GLFWwindow *w, int mode) { CursorLog::calls.push_back({w, mode}); };
  // Raw motion is logged as -1 for on and -2 for off. GLFW's cursor modes are positive, so the
  // sign tells the two kinds of call apart.
  m.calls.set_raw_motion = [](GLFWwindow *w, bool on) { CursorLog::calls.push_back({w, on ? -1 : -2}); };
  m.calls.raw_motion_supported = [] { return CursorLog::raw_supported; };
  CursorLog::calls.clear();
  CursorLog::raw_supported = true;
  return m;
}

TEST(MouseCapture, WantedCapturesTheMainWindowOnceAndReleasingCountsTheWarp) {
  MouseCapture m = FakeCapture();
  m.Update(false, kMain);
  EXPECT_TRUE(CursorLog::calls.empty());
  EXPECT_EQ(m.warp_counter, 0);

  m.Update(true, kMain);
  EXPECT_EQ(m.captured, kMain);
  EXPECT_EQ(m.warp_counter, kWarpFrames);
  ASSERT_EQ(CursorLog::calls.size(), 2u);
  EXPECT_EQ(CursorLog::calls[0].mode, -1);  // raw motion on
  EXPECT_EQ(CursorLog::calls[1].mode, GLFW_CURSOR_DISABLED);

  // Zeroed by hand so that a second capture would show up as the counter jumping back to
  // kWarpFrames.
  m.warp_counter = 0;
  m.Update(true, kMain);  // already held: no new capture
  EXPECT_EQ(m.warp_counter, 0);
  // Two calls came from the capture, so a frame that merely holds it adds one more.
  EXPECT_EQ(CursorLog::calls.size(), 3u);

  m.Update(false, kMain);
  EXPECT_EQ(m.captured, nullptr);
  // Releasing restarts the count too, since giving the cursor back can move it just as taking it
  // does.
  EXPECT_EQ(m.warp_counter, kWarpFrames);
  EXPECT_EQ(CursorLog::calls.back().window, kMain);
  EXPECT_EQ(CursorLog::calls.back().mode, GLFW_CURSOR_NORMAL);
}

TEST(MouseCapture, ADragRequestMovesTheCaptureWithoutRawMotion) {
  MouseCapture m = FakeCapture();
  m.Update(true, kMain);
  CursorLog::calls.clear();
  // The request alone is enough to hold a capture: the next update passes false for the main
  // window's own wish.
  m.drag_request = kPopup;
  m.Update(false, kMain);
  EXPECT_EQ(m.captured, kPopup);
  // The old window gets its normal cursor back before the new one is captured, so two windows are
  // never held at once.
  ASSERT_EQ(CursorLog::calls.size(), 3u);
  EXPECT_EQ(CursorLog::calls[0].mode, -2);  // raw motion off for the drag
  EXPECT_EQ(CursorLog::calls[1].window, kMain);
  EXPECT_EQ(CursorLog::calls[1].mode, GLFW_CURSOR_NORMAL);
  EXPECT_EQ(CursorLog::calls[2].window, kPopup);
  EXPECT_EQ(CursorLog::calls[2].mode, GLFW_CURSOR_DISABLED);

  // The fake reads this flag at each call, so support can vanish after the capture object was
  // built. Moving back from the popup to the main window may then log no negative mode.
  CursorLog::raw_supported = false;
  CursorLog::calls.clear();
  m.drag_request = nullptr;
  m.Update(true, kMain);
  for (const auto &c : CursorLog::calls) EXPECT_GE(c.mode, 0) << "raw motion changed without support";
}

// Works on a bare ImGui context without running frames, so each test sets the mouse fields that a
// new frame would otherwise fill in.
class WarpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    io().MousePos = ImVec2(400, 300);
    io().MouseDown[0] = true;
    // The click lies 10 pixels left of the mouse, which matches the squared drag distance of 100
    // below.
    io().MouseClickedPos[0] = ImVec2(390, 300);
    io().MouseDragMaxDistanceSqr[0] = 100;
    m_.warp_counter = kWarpFrames;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }
  ImGuiIO &io() { return ImGui::GetIO(); }
  ImGuiContext *context_ = nullptr;
  MouseCapture m_;
};

TEST_F(WarpTest, ZeroDeltaFramesRunTheCounterOutWithoutTouchingTheDrag) {
  // A frame without movement uses up the count but must not be taken for the jump, so click and
  // drag distance stay as they were.
  for (int frame = 0; frame < kWarpFrames; ++frame) {
    io().MouseDelta = ImVec2(0, 0);
    m_.CompensateMouseWarp(io());
  }
  EXPECT_EQ(m_.warp_counter, 0);
  EXPECT_EQ(io().MouseClickedPos[0].x, 390);
  EXPECT_EQ(io().MouseDragMaxDistanceSqr[0], 100);
  // Past the counted frames a movement is a movement.
  io().MouseDelta = ImVec2(50, 0);
  m_.CompensateMouseWarp(io());
  EXPECT_EQ(io().MouseDelta.x, 50);
}

TEST_F(WarpTest, TheJumpMovesTheHeldButtonsClickAndEndsTheCompensation) {
  // One still frame first: the jump need not arrive in the first frame after a capture.
  io().MouseDelta = ImVec2(0, 0);
  m_.CompensateMouseWarp(io());
  io().MousePos = ImVec2(700, 100);
  // The move from (400, 300) to (700, 100). Adding the same (300, -200) to the click at (390, 300)
  // gives (690, 100), so the drag does not appear to grow.
  io().MouseDelta = ImVec2(300, -200);
  m_.CompensateMouseWarp(io());
  EXPECT_EQ(m_.warp_counter, 0);
  EXPECT_FLOAT_EQ(io().MouseClickedPos[0].x, 690);
  EXPECT_FLOAT_EQ(io().MouseClickedPos[0].y, 100);
  EXPECT_FLOAT_EQ(io().MouseDragMaxDistanceSqr[0], 100);  // still 10 pixels from its click
  // The jump is hidden from this frame's readers: no delta remains and the previous position
  // equals the current one.
  EXPECT_EQ(io().MouseDelta.x, 0);
  EXPECT_EQ(io().MousePosPrev.x, 700);
  // A released button's click is left where it was.
  EXPECT_EQ(io().MouseClickedPos[1].x, 0);
}

}  // namespace
