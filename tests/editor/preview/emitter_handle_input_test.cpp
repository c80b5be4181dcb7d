// The real editor program under Xvfb with a library open and its emitter
// selected, driven with real X input: the tool row's handle button shows the
// emitter's handle with its translate arrows over the preview, and a left
// drag of the Y arrow carries the handle, and with it the emitter, up: the
// arrows follow the mouse and new sprites spawn higher.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

int Red(uint32_t p) { return int(p >> 16) & 255; }
int Green(uint32_t p) { return int(p >> 8) & 255; }
int Blue(uint32_t p) { return int(p) & 255; }

// The Y arrow's green (and its highlight while hovered or dragged: any
// saturated green).
bool ArrowGreen(uint32_t p) { return Green(p) > 150 && Red(p) < 110 && Blue(p) < 110; }
// The X arrow's red, which keeps its colour while the Y arrow is dragged:
// where the handle is.
bool ArrowRed(uint32_t p) { return Red(p) > 180 && Green(p) < 90 && Blue(p) < 90; }
// The orange sprites.
bool Sprite(uint32_t p) { return Red(p) > 150 && Green(p) > 50 && Green(p) + 40 < Red(p) && Blue(p) + 20 < Green(p); }

// The mean position of the matching pixels of the preview area, and their
// number.
struct Spot {
  double x = 0, y = 0;
  size_t count = 0;
};
// Over the Preview window of the "Modern" layout (right of the library
// column, above the Graphs window).
Spot SpotOf(const xinput::Screen &s, const std::function<bool(uint32_t)> &match, int top = 120, int bottom = 405) {
  Spot spot;
  for (int y = top; y < std::min(s.height, bottom); ++y)
    for (int x = 226; x < std::min(s.width, 716); ++x)
      if (match(s.at(x, y))) {
        spot.x += x;
        spot.y += y;
        ++spot.count;
      }
  if (spot.count) spot.x /= double(spot.count), spot.y /= double(spot.count);
  return spot;
}

class EmitterHandleInput : public PreviewProgramFixture {
 protected:
  EmitterHandleInput() : PreviewProgramFixture("emb_emitter_handle") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  // A small cloud of orange sprites (a half-unit cube at the effect) whose
  // emitter keeps its handle where it is put (not auto-centred).
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Settle(effect, 30.0f);
    MakeCloudEmitter(e, 0.5f, 0.15f);
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, 1500.0f);
    e->property_flags &= ~uint32_t(embPropertyFlag_emitter_handle_auto_center);
    return SaveLibrary("cloud.emb");
  }

  static std::string Shot(const std::string &name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder user_{"emb_emitter_handle_user"};
};

TEST_F(EmitterHandleInput, DraggingTheHandlesYArrowMovesTheEmitterUp) {
  const std::string library = WriteCloudLibrary();
  std::ofstream(user_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
         "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library, "--select", "Cloud/Emitter0"}, user_.path()))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen start;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        start = xinput::Grab(editor.window);
        return !start.empty() && SpotOf(start, Sprite).count > 200;
      },
      60000))
      << "the cloud shows " << editor.Out();
  xinput::SavePng(start, Shot("emitter_handle_start"));

  // The handle button (of the outline toggles in the Preview window's tool row,
  // after the camera, post-processing and solo buttons): the arrows show.
  xinput::ClickAt(editor.window, 403, 102);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen shown;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        shown = xinput::Grab(editor.window);
        return SpotOf(shown, ArrowGreen).count > 40;
      },
      20000))
      << "the handle's arrows show";
  xinput::SavePng(shown, Shot("emitter_handle_shown"));
  const Spot handle = SpotOf(shown, ArrowRed);
  ASSERT_GT(handle.count, 20u) << "the X arrow shows";
  const Spot cloud = SpotOf(shown, Sprite);

  // The arrow's head (the top third of its green pixels) is grabbed and
  // dragged up, the button held until the arrows have followed.
  int top = 10000, bottom = -1;
  for (int y = 120; y < 405; ++y)
    for (int x = 226; x < 716; ++x)
      if (ArrowGreen(shown.at(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
  const Spot head = SpotOf(shown, ArrowGreen, top, top + (bottom - top) / 3 + 1);
  ASSERT_GT(head.count, 0u);
  const int grab_x = int(head.x), grab_y = int(head.y);
  xinput::MoveTo(editor.window, grab_x, grab_y);
  // Pressed only once the arrow under the mouse shows it is hovered (it
  // leaves its green for the highlight).
  ASSERT_TRUE(xinput::WaitUntil([&] { return SpotOf(xinput::Grab(editor.window), ArrowGreen).count < 10; }, 20000))
      << "the Y arrow is hovered";
  xinput::ButtonDown(1);
  xinput::Screen dragged;
  bool followed = false;
  for (int step = 1; step <= 8 && !followed; ++step) {
    xinput::MoveTo(editor.window, grab_x, grab_y - 12 * step);
    followed = xinput::WaitUntil(
        [&] {
          dragged = xinput::Grab(editor.window);
          const Spot now = SpotOf(dragged, ArrowRed);
          return step == 8 && now.count > 20 && now.y < handle.y - 40;
        },
        step == 8 ? 20000 : 150);
  }
  xinput::ButtonUp(1);
  // Once let go, the arrows show at the handle's new place (while held, a
  // slow frame may show the dragged gizmo without its red arrow).
  if (!followed)
    followed = xinput::WaitUntil(
        [&] {
          dragged = xinput::Grab(editor.window);
          const Spot now = SpotOf(dragged, ArrowRed);
          return now.count > 20 && now.y < handle.y - 40;
        },
        20000);
  xinput::SavePng(dragged, Shot("emitter_handle_dragged"));
  EXPECT_TRUE(followed) << "the handle at y " << handle.y << " then " << SpotOf(dragged, ArrowRed).y;

  // New sprites spawn at the moved emitter: the cloud rises.
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen later;
  const bool rose = xinput::WaitUntil(
      [&] {
        later = xinput::Grab(editor.window);
        const Spot now = SpotOf(later, Sprite);
        return now.count > 100 && now.y < cloud.y - 30;
      },
      20000);
  xinput::SavePng(later, Shot("emitter_handle_moved"));
  EXPECT_TRUE(rose) << "the cloud at y " << cloud.y << " then " << SpotOf(later, Sprite).y;
  // The moved handle may count as a change of the library: then the close
  // asks first, and its "No" (right of the centre) ends the program without
  // saving. The window is read only while the program runs.
  EXPECT_EQ(editor.CloseAnsweringNo(), 0) << editor.Out() << editor.Err();
}

}  // namespace
