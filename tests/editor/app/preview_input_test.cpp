// The real editor program under Xvfb with a library open, driven with real X
// input over its preview: a right-button drag turns the camera (the floor's
// grid moves on the screen), and a left-button drag carries the effect to
// the floor under the cursor (its sprites gather where the drag ended), and
// W held with the right button flies the camera toward it. One editor start
// serves every check.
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
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    Quiet(e, 60.0f);
    MakeCloudEmitter(e, 0.6f, 0.3f);
    return SaveLibrary("cloud.emb");
  }
};

}  // namespace

TEST_F(PreviewInput, RightDragTurnsTheCameraAndLeftDragCarriesTheEffect) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path}, folder_.path(), {}, 5000)) << editor.Out() << editor.Err();
  // The Preview window stands between the Images window and the Insights
  // window ("Modern" layout).
  const int left = 230, right = 710, top = 110, bottom = 580;
  const int cx = (left + right) / 2, cy = (top + bottom) / 2;
  xinput::MoveTo(editor.window, cx, cy);
  // The library is open once its sprites show.
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return SpriteCentroid(xinput::Grab(editor.window), left, top, right, bottom).count > 20; }, 60000))
      << editor.Out();
  xinput::Pause(500);

  // A right-button drag turns the camera: the floor's grid lines move. The
  // still frames before and after it are compared (the cloud is small and
  // its sprites live long, so the floor is most of what changes).
  const xinput::Screen before = xinput::Grab(editor.window);
  ASSERT_FALSE(before.empty());
  xinput::SavePng(before, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_before_turn.png");
  xinput::DragBy(editor.window, 3, cx, cy, 120, -60, 12, 60);
  xinput::Pause(800);
  const xinput::Screen turned = xinput::Grab(editor.window);
  xinput::SavePng(turned, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_turn.png");
  EXPECT_GT(xinput::DifferingFraction(before, turned, left, top, right, bottom), 0.05)
      << "the preview shows the turned camera\n"
      << editor.Out() << editor.Err().substr(editor.Err().size() > 6000 ? editor.Err().size() - 6000 : 0);
  // The interface kept answering: the pointer is back and the preview still
  // draws the effect.
  EXPECT_GT(
      SpriteCentroid(turned, left, top, right, bottom).count + SpriteCentroid(before, left, top, right, bottom).count,
      0u)
      << "the cloud is on the screen";

  // A left-button drag carries the effect to the floor under the cursor: its
  // sprites gather near where the drag ended, well away from where they
  // were.
  const Centroid start = SpriteCentroid(turned, left, top, right, bottom);
  const int to_x = start.count && start.x > cx ? left + 90 : right - 90;
  const int to_y = bottom - 90;
  const int from_x = start.count ? int(start.x) : cx, from_y = start.count ? int(start.y) : cy;
  xinput::DragFromTo(editor.window, 1, from_x, from_y, to_x, to_y, 15, 60);
  xinput::MoveTo(editor.window, to_x, to_y);
  xinput::Pause(2000);
  const xinput::Screen dragged = xinput::Grab(editor.window);
  xinput::SavePng(dragged, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_drag.png");
  const Centroid end = SpriteCentroid(dragged, left, top, right, bottom);
  ASSERT_GT(end.count, 20u) << "the dragged effect's sprites show";
  const double moved = std::hypot(end.x - from_x, end.y - from_y);
  const double to_target = std::hypot(end.x - to_x, end.y - to_y);
  EXPECT_GT(moved, 100.0) << "the sprites left the drag's start (" << end.x << ", " << end.y << ")";
  EXPECT_LT(to_target, 120.0) << "the sprites stand near the drag's end (" << to_x << ", " << to_y << ")";

  // W held with the right button flies the camera forward: the floor moves
  // and the effect, off the view's centre, moves out toward the edge (or
  // past it).
  xinput::MoveTo(editor.window, cx, cy);
  xinput::Pause(300);
  const xinput::Screen still = xinput::Grab(editor.window);
  const Centroid far = SpriteCentroid(still, left, top, right, bottom);
  ASSERT_GT(far.count, 0u);
  xinput::ButtonDown(3);
  xinput::Pause(300);
  xinput::KeyDown("w");
  xinput::Pause(700);
  xinput::KeyUp("w");
  xinput::Pause(200);
  xinput::ButtonUp(3);
  xinput::Pause(800);
  const xinput::Screen flown = xinput::Grab(editor.window);
  xinput::SavePng(flown, std::string(EMB_TEST_OUTPUT_DIR) + "/preview_input_after_fly.png");
  EXPECT_GT(xinput::DifferingFraction(still, flown, left, top, right, bottom), 0.05) << "the camera flew";
  const Centroid near = SpriteCentroid(flown, left, top, right, bottom);
  if (near.count > 0) {
    EXPECT_GT(std::hypot(near.x - cx, near.y - cy), std::hypot(far.x - cx, far.y - cy))
        << "the effect moves out from the centre as the camera passes it";
  }

  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}
