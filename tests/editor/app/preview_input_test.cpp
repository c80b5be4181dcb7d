// The real editor program under Xvfb with a library open, driven with real X
// input over its preview: a right-button drag turns the camera (the floor's
// grid moves on the screen), and a left-button drag carries the effect to
// the floor under the cursor (its sprites gather where the drag ended), and
// W held with the right button flies the camera. One editor start
// serves every check. Each gesture is held until the screen shows its
// result, so that a slow machine's long frames cannot miss it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

// The effect's orange sprites: red well above green, green above blue.
bool IsSprite(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}

struct Centroid {
  double x = 0, y = 0;
  size_t count = 0;
};
Centroid SpriteCentroid(const xinput::Screen &s, int x0, int y0, int x1, int y1) {
  Centroid c;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (IsSprite(s.at(x, y))) {
        c.x += x;
        c.y += y;
        ++c.count;
      }
  if (c.count) {
    c.x /= double(c.count);
    c.y /= double(c.count);
  }
  return c;
}

// How many pixels of a region lie within `radius` of (x, y) and show a sprite.
size_t SpritePixelsNear(const xinput::Screen &s, int x, int y, int radius) {
  return xinput::CountPixels(s, x - radius, y - radius, x + radius, y + radius, IsSprite);
}

// Grey pixels: the floor and the sky, never a sprite or its glow.
bool Neutral(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return std::abs(r - g) < 20 && std::abs(g - b) < 30;
}

// The fraction of a region's pixels, grey in both grabs, that changed: what
// the camera does to the floor, whatever the spawning cloud does.
double FloorChange(const xinput::Screen &a, const xinput::Screen &b, int x0, int y0, int x1, int y1) {
  if (a.width != b.width || a.height != b.height || a.empty()) return 0.0;
  size_t changed = 0, all = 0;
  for (int y = y0; y < std::min(a.height, y1); ++y)
    for (int x = x0; x < std::min(a.width, x1); ++x) {
      const uint32_t p = a.at(x, y), q = b.at(x, y);
      if (!Neutral(p) || !Neutral(q)) continue;
      ++all;
      changed += std::abs(int((p >> 8) & 255) - int((q >> 8) & 255)) > 8;
    }
  return all ? double(changed) / double(all) : 0.0;
}

class PreviewInput : public PreviewProgramFixture {
 protected:
  PreviewInput() : PreviewProgramFixture("emb_preview_input") {}

  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\n";
  }

  // A small cloud of long-lived orange sprites that keeps spawning.
  std::string WriteCloudLibrary() {
    SpawningCloud(60.0f, 0.6f, 0.3f);
    return SaveLibrary("cloud.emb");
  }
};

}  // namespace

TEST_F(PreviewInput, RightDragTurnsTheCameraAndLeftDragCarriesTheEffect) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path}, folder_.path(), {}, 5000)) << editor.Out() << editor.Err();
  // The Preview window fills the middle of the dock area ("Modern" layout),
  // right of the Library window's column and above the Graphs window.
  const int left = 232, right = 712, top = 110, bottom = 400;
  const int cx = (left + right) / 2, cy = (top + bottom) / 2;
  xinput::MoveTo(editor.window, cx, cy);
  // The library is open once its sprites show.
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return SpriteCentroid(xinput::Grab(editor.window), left, top, right, bottom).count > 20; }, 60000))
      << editor.Out();
  xinput::Pause(500);

  // A right-button drag turns the camera: the floor's grid lines move. The
  // still frame before it is compared with the screen while the button is
  // held (the cloud is small and its sprites live long, so the floor is most
  // of what changes); the button stays down until the turned view shows, as
  // a person holds it until the view has turned, however slow the frames.
  const xinput::Screen before = xinput::Grab(editor.window);
  ASSERT_FALSE(before.empty());
  xinput::SavePng(before, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_before_turn.png");
  auto floor_moved_from = [&](const xinput::Screen &reference) {
    return [&] { return FloorChange(reference, xinput::Grab(editor.window), left, top, right, bottom) > 0.05; };
  };
  xinput::MoveTo(editor.window, cx, cy);
  xinput::Pause(200);
  xinput::ButtonDown(3);
  xinput::Pause(200);
  for (int i = 0; i < 12; ++i) {
    xinput::MoveBy(10, -5);
    xinput::Pause(60);
  }
  xinput::WaitUntil(floor_moved_from(before), 20000);
  xinput::ButtonUp(3);
  xinput::WaitUntil([&] { return !xinput::PointerGrabbed(); }, 20000);
  xinput::Pause(300);
  const xinput::Screen turned = xinput::Grab(editor.window);
  xinput::SavePng(turned, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_turn.png");
  EXPECT_GT(FloorChange(before, turned, left, top, right, bottom), 0.05)
      << "the preview shows the turned camera\n"
      << editor.Out() << editor.Err().substr(editor.Err().size() > 6000 ? editor.Err().size() - 6000 : 0);
  // The interface kept answering: the pointer is back and the preview still
  // draws the effect.
  EXPECT_GT(
      SpriteCentroid(turned, left, top, right, bottom).count + SpriteCentroid(before, left, top, right, bottom).count,
      0u)
      << "the cloud is on the screen";

  // A left-button drag carries the effect to the floor under the cursor.
  // The drag starts the effect again and it spawns all along the way, so
  // what shows it arrived is a cluster of sprites around the drag's end,
  // where there were none. The button is held there until they show; the
  // pointer is put back there while it waits, in case the program moves it
  // when it lets go of the camera drag's capture late.
  const Centroid start = SpriteCentroid(turned, left, top, right, bottom);
  const int to_x = start.count && start.x > cx ? left + 90 : right - 90;
  const int to_y = bottom - 90;
  const int from_x = start.count ? int(start.x) : cx, from_y = start.count ? int(start.y) : cy;
  const size_t at_target_before = SpritePixelsNear(turned, to_x, to_y, 60);
  xinput::MoveTo(editor.window, from_x, from_y);
  xinput::Pause(200);
  xinput::ButtonDown(1);
  xinput::Pause(200);
  for (int i = 1; i <= 15; ++i) {
    xinput::MoveTo(editor.window, from_x + (to_x - from_x) * i / 15, from_y + (to_y - from_y) * i / 15);
    xinput::Pause(60);
  }
  xinput::WaitUntil(
      [&] {
        xinput::MoveTo(editor.window, to_x, to_y);
        return SpritePixelsNear(xinput::Grab(editor.window), to_x, to_y, 60) > 400;
      },
      20000);
  xinput::ButtonUp(1);
  xinput::Pause(500);
  const xinput::Screen dragged = xinput::Grab(editor.window);
  xinput::SavePng(dragged, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_drag.png");
  EXPECT_LT(at_target_before, 50u) << "no sprites at the drag's end before it";
  EXPECT_GT(SpritePixelsNear(dragged, to_x, to_y, 60), 400u)
      << "the sprites gather at the drag's end (" << to_x << ", " << to_y << ")";

  // W held with the right button flies the camera: the floor moves (which
  // way each key flies is the fly rules' own test). Both stay down until the
  // floor has moved.
  xinput::MoveTo(editor.window, cx, cy);
  xinput::Pause(300);
  const xinput::Screen still = xinput::Grab(editor.window);
  xinput::ButtonDown(3);
  xinput::Pause(300);
  xinput::KeyDown("w");
  xinput::Pause(300);
  xinput::WaitUntil(floor_moved_from(still), 20000);
  xinput::KeyUp("w");
  xinput::Pause(200);
  xinput::ButtonUp(3);
  xinput::WaitUntil([&] { return !xinput::PointerGrabbed(); }, 20000);
  xinput::Pause(300);
  const xinput::Screen flown = xinput::Grab(editor.window);
  xinput::SavePng(flown, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_fly.png");
  EXPECT_GT(FloorChange(still, flown, left, top, right, bottom), 0.05) << "the camera flew";

  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}
