// The real editor program under Xvfb with a library open, driven with real X
// input: "Attach Effect To Camera", ticked in the Preview window's camera
// popup, keeps the effect with the camera. The effect is a still cloud of
// orange sprites around it whose positions are relative to the effect; the
// camera flies sideways (D held with the right button). Before the box is
// ticked the flight carries the camera past the cloud (the sprites move on
// the screen); once it is ticked the sprites stay where they are in the
// picture while the floor's grid moves under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

// The cloud's orange sprites: red well above green, green above blue.
bool IsSprite(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}

// Grey pixels: the floor and the sky, never a sprite or its glow.
bool Neutral(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return std::abs(r - g) < 20 && std::abs(g - b) < 30;
}

// The preview canvas of the "Modern" layout in a 1000 x 640 window: right
// of the Library window's column, below the Preview window's tool row and
// above the Graphs window.
constexpr int kLeft = 232, kRight = 712, kTop = 130, kBottom = 400;

size_t SpritePixels(const xinput::Screen &s) { return xinput::CountPixels(s, kLeft, kTop, kRight, kBottom, IsSprite); }

// How much two grabs' sprites overlap: the pixels that show a sprite in
// both over those that show one in either (1 when they lie where they lay).
double SpriteOverlap(const xinput::Screen &a, const xinput::Screen &b) {
  if (a.empty() || a.width != b.width || a.height != b.height) return 0.0;
  size_t both = 0, either = 0;
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x) {
      const bool p = IsSprite(a.at(x, y)), q = IsSprite(b.at(x, y));
      both += p && q;
      either += p || q;
    }
  return either ? double(both) / double(either) : 0.0;
}

// The fraction of the grey pixels of both grabs that changed: what the
// camera's flight does to the floor.
double FloorChange(const xinput::Screen &a, const xinput::Screen &b) {
  if (a.empty() || a.width != b.width || a.height != b.height) return 0.0;
  size_t changed = 0, all = 0;
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x) {
      const uint32_t p = a.at(x, y), q = b.at(x, y);
      if (!Neutral(p) || !Neutral(q)) continue;
      ++all;
      changed += std::abs(int((p >> 8) & 255) - int((q >> 8) & 255)) > 8;
    }
  return all ? double(changed) / double(all) : 0.0;
}

std::string Shot(const char *name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/attach_to_camera_" + name + ".png"; }

class AttachToCameraInput : public PreviewProgramFixture {
 protected:
  AttachToCameraInput() : PreviewProgramFixture("emb_attach_to_camera") {}

  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(user_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
  }

  // One shot of small sprites spread over a wide cube around the effect,
  // living longer than the test, their positions relative to the effect.
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *e = SpawningCloud(0.0f, 16.0f, 0.3f);
    e->property_flags |= embPropertyFlag_single | embPropertyFlag_relative_position;
    ControlsOf(e).spawn_amount = 300;
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, 1.0e6f);
    return SaveLibrary("attach.emb");
  }

  // A still screen: two grabs a moment apart that show the same sprites.
  xinput::Screen Settled(const xinput::RunningEditor &editor) {
    xinput::Screen last = xinput::Grab(editor.window);
    xinput::WaitUntil(
        [&] {
          xinput::Pause(300);
          xinput::Screen now = xinput::Grab(editor.window);
          const bool still = SpriteOverlap(last, now) > 0.97;
          last = now;
          return still;
        },
        20000);
    return last;
  }

  // D held with the right button over the canvas: the camera flies to its
  // right until the floor has moved (however slow the frames), then both
  // are let go.
  void FlySideways(const xinput::RunningEditor &editor, const xinput::Screen &from) {
    const int cx = (kLeft + kRight) / 2, cy = (kTop + kBottom) / 2;
    // The pointer comes in from beside the centre: the interface sees it
    // move over the canvas (after a click elsewhere) before the press.
    xinput::MoveTo(editor.window, cx + 20, cy);
    xinput::Pause(200);
    xinput::MoveTo(editor.window, cx, cy);
    xinput::Pause(300);
    xinput::ButtonDown(3);
    xinput::Pause(300);
    xinput::KeyDown("d");
    xinput::Pause(400);
    xinput::WaitUntil([&] { return FloorChange(from, xinput::Grab(editor.window)) > 0.05; }, 20000);
    xinput::KeyUp("d");
    xinput::Pause(200);
    xinput::ButtonUp(3);
    xinput::WaitUntil([] { return !xinput::PointerGrabbed(); }, 20000);
  }

  ScratchFolder user_{"emb_attach_to_camera_user"};
};

}  // namespace

TEST_F(AttachToCameraInput, AnAttachedEffectStaysWithTheFlyingCamera) {
  const std::string library = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library}, user_.path())) << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 900, 600);
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("previewing \"Cloud\"") != std::string::npos; }, 60000))
      << editor.Out();
  ASSERT_TRUE(xinput::WaitUntil([&] { return SpritePixels(xinput::Grab(editor.window)) > 150; }, 60000))
      << "the cloud shows";

  // Not attached: the camera flies past the cloud.
  const xinput::Screen loose = Settled(editor);
  xinput::SavePng(loose, Shot("loose_before"));
  FlySideways(editor, loose);
  const xinput::Screen flown = Settled(editor);
  xinput::SavePng(flown, Shot("loose_after"));
  EXPECT_GT(FloorChange(loose, flown), 0.05) << "the camera flew";
  EXPECT_LT(SpriteOverlap(loose, flown), 0.5) << "the sprites of a loose effect move on the screen";

  // The camera popup (the tool row's first button), "Attach Effect To
  // Camera" ticked, and the popup closed with a click beside it (on the Properties window).
  xinput::ClickAt(editor.window, 238, 102);
  const xinput::Screen popup = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    // The popup's fields over the canvas and the Graphs window.
    return xinput::DifferingFraction(flown, s, 250, 110, 670, 550) > 0.3;
  });
  xinput::SavePng(popup, Shot("popup"));
  xinput::ClickAt(editor.window, 258, 446);
  xinput::SavePng(xinput::Grab(editor.window), Shot("ticked"));
  xinput::ClickAt(editor.window, 860, 450);
  const xinput::Screen attached = Settled(editor);
  xinput::SavePng(attached, Shot("attached_before"));
  ASSERT_GT(SpritePixels(attached), 150u) << "the cloud around the camera shows";
  FlySideways(editor, attached);
  const xinput::Screen carried = Settled(editor);
  xinput::SavePng(carried, Shot("attached_after"));
  EXPECT_GT(FloorChange(attached, carried), 0.05) << "the camera flew: the floor moved";
  EXPECT_GT(SpriteOverlap(attached, carried), 0.8) << "the sprites stay where they were in the picture";
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}
