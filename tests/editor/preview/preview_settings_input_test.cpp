// The real editor program under Xvfb with a library open, driven with real X
// input: the grid settings of Settings > Background Color reach the floor
// (a larger "Grid Scale" spreads its lines apart), and the current effect's
// post-processing controls, opened from the Preview window's tool row, change
// the bloom's glow around bright sprites ("Bloom Alpha" raised) and switch
// it off ("Enable Bloom").
#include <gtest/gtest.h>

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

// Grid lines: grey, lighter than the background.
bool GridPixel(uint32_t p) {
  return Red(p) > 40 && Green(p) > 44 && Blue(p) > 47 && std::abs(Red(p) - Green(p)) < 14 &&
         std::abs(Green(p) - Blue(p)) < 14;
}

// The warm light of the sprites and of their glow.
bool Warm(uint32_t p) { return Red(p) > 60 && Red(p) > Blue(p) + 30; }

class PreviewSettingsInput : public PreviewProgramFixture {
 protected:
  PreviewSettingsInput() : PreviewProgramFixture("emb_preview_settings") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  // A still cloud of small bright sprites (a 2-unit cube at the origin)
  // saved as a package; `intensity` lifts them above the bloom threshold.
  std::string WriteCloudLibrary(float intensity, float sprite) {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Settle(effect, 20.0f);
    Constant(effect->core.graph_set_index, embEffectGraph_global_intensity, intensity);
    MakeCloudEmitter(e, 2.0f, sprite);
    return SaveLibrary("cloud.emb");
  }

  bool Start(xinput::RunningEditor *editor, const std::string &library) {
    std::ofstream(user_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
    if (!editor->Start({"--open", library}, user_.path())) return false;
    xinput::MoveTo(editor->window, 900, 600);
    return xinput::WaitUntil([&] { return editor->Out().find("previewing \"Cloud\"") != std::string::npos; }, 60000);
  }

  static std::string Shot(const std::string &name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder user_{"emb_preview_settings_user"};
};

// Grid pixels along rows of the floor near the bottom of the preview, where
// the lines are dense: the count falls as the lines spread apart. The
// Preview window of the "Modern" layout lies right of the library column and
// above the Graphs window; the part counted stays left of the Settings
// menu's colour popup.
size_t FloorGrid(const xinput::Screen &s) { return xinput::CountPixels(s, 226, 340, 435, 405, GridPixel); }

TEST_F(PreviewSettingsInput, GridScaleSpreadsTheFloorLines) {
  const std::string library = WriteCloudLibrary(1.0f, 0.2f);
  xinput::RunningEditor editor;
  ASSERT_TRUE(Start(&editor, library)) << editor.Out() << editor.Err();
  xinput::Screen before;
  const bool floor = xinput::WaitUntil(
      [&] {
        before = xinput::Grab(editor.window);
        return !before.empty() && FloorGrid(before) > 300;
      },
      30000);
  xinput::SavePng(before, Shot("grid_scale_1"));
  EXPECT_TRUE(floor) << "the floor shows " << FloorGrid(before);
  // Settings > Background Color: the colour picker and the grid fields.
  xinput::ClickAt(editor.window, 130, 9);
  xinput::MoveTo(editor.window, 183, 45);
  xinput::Screen menu;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        menu = xinput::Grab(editor.window);
        // The picker's hue bar, right of its colour square.
        return xinput::CountPixels(menu, 708, 40, 730, 290, [](uint32_t p) { return Green(p) > 200 && Red(p) < 80; }) >
               20;
      },
      20000))
      << "the grid fields show";
  xinput::SavePng(menu, Shot("grid_settings_menu"));
  // "Grid Scale" typed in (a Ctrl+click makes the drag field a text field).
  xinput::KeyDown("ctrl");
  xinput::ClickAt(editor.window, 588, 407);
  xinput::KeyUp("ctrl");
  xinput::Key("ctrl+a");
  xinput::Type("4");
  xinput::Key("Return");
  xinput::Screen after;
  const size_t dense = FloorGrid(before);
  const bool spread = xinput::WaitUntil(
      [&] {
        after = xinput::Grab(editor.window);
        return !after.empty() && FloorGrid(after) * 2 < dense;
      },
      20000);
  xinput::SavePng(after, Shot("grid_scale_4"));
  EXPECT_TRUE(spread) << "grid pixels at scale 1: " << dense << ", at scale 4: " << FloorGrid(after);
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

// The bright cores of the sprites, and the warm light around them (their
// soft edges and the bloom's glow); the glow's share grows with the bloom's
// strength whatever the number of sprites.
bool Core(uint32_t p) { return Red(p) > 235 && Green(p) > 190; }
struct Light {
  size_t core = 0, halo = 0;
  double Ratio() const { return core ? double(halo) / double(core) : 0.0; }
};
Light LightOf(const xinput::Screen &s) {
  Light light;
  light.core = xinput::CountPixels(s, 226, 110, 716, 405, Core);
  light.halo = xinput::CountPixels(s, 226, 110, 716, 405, [](uint32_t p) { return Warm(p) && !Core(p); });
  return light;
}

TEST_F(PreviewSettingsInput, TheEffectsBloomSettingsChangeTheGlow) {
  const std::string library = WriteCloudLibrary(4.0f, 0.15f);
  xinput::RunningEditor editor;
  ASSERT_TRUE(Start(&editor, library)) << editor.Out() << editor.Err();
  xinput::Screen start;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        start = xinput::Grab(editor.window);
        return !start.empty() && LightOf(start).core > 300;
      },
      30000))
      << "the cloud shows";
  xinput::SavePng(start, Shot("bloom_settings_start"));
  const double glow = LightOf(start).Ratio();

  // The wand of the Preview window's tool row opens the current effect's
  // post-processing controls; "Enable Bloom" is ticked.
  // The wand is the tool row's second button; the popup opens under it,
  // where it finds room: its "Enable Bloom" tick (the accent orange at the
  // popup's left edge) says where its fields are. Returns the tick's y, or -1
  // when the popup did not show.
  auto open_controls = [&] {
    const xinput::Screen closed = xinput::Grab(editor.window);
    xinput::ClickAt(editor.window, 268, 102);
    int tick = -1;
    xinput::WaitUntil(
        [&] {
          const xinput::Screen open = xinput::Grab(editor.window);
          // The popup covers the middle of the preview.
          if (xinput::DifferingFraction(closed, open, 382, 120, 680, 400) <= 0.3) return false;
          double sum = 0;
          size_t n = 0;
          for (int y = 30; y < std::min(open.height, 420); ++y)
            for (int x = 284; x < 306; ++x) {
              const uint32_t p = open.at(x, y);
              if (Red(p) > 200 && Green(p) > 70 && Green(p) < 150 && Blue(p) < 80) sum += y, ++n;
            }
          if (n < 8) return false;
          tick = int(sum / double(n) + 0.5);
          return true;
        },
        20000);
    return tick;
  };
  // A click on the empty foot of the Properties window beside it closes the
  // popup.
  auto close_controls = [&] { xinput::ClickAt(editor.window, 900, 600); };
  const int tick = open_controls();
  ASSERT_GE(tick, 0) << "the controls show";
  xinput::SavePng(xinput::Grab(editor.window), Shot("bloom_settings_popup"));

  // "Bloom Alpha" typed up to 1: a stronger glow.
  xinput::KeyDown("ctrl");
  xinput::ClickAt(editor.window, 356, tick + 101);
  xinput::KeyUp("ctrl");
  xinput::Key("ctrl+a");
  xinput::Type("1");
  xinput::Key("Return");
  close_controls();
  xinput::Screen strong;
  const bool stronger = xinput::WaitUntil(
      [&] {
        strong = xinput::Grab(editor.window);
        return LightOf(strong).core > 300 && LightOf(strong).Ratio() > glow * 1.3;
      },
      20000);
  xinput::SavePng(strong, Shot("bloom_settings_alpha_1"));
  EXPECT_TRUE(stronger) << "glow " << glow << " at alpha 0.4, " << LightOf(strong).Ratio() << " at 1";

  // "Enable Bloom" off: less glow than at the start.
  const int tick_again = open_controls();
  ASSERT_GE(tick_again, 0) << "the controls show again";
  xinput::ClickAt(editor.window, 295, tick_again);
  close_controls();
  xinput::Screen off;
  const bool weaker = xinput::WaitUntil(
      [&] {
        off = xinput::Grab(editor.window);
        return LightOf(off).core > 300 && LightOf(off).Ratio() < glow * 0.8;
      },
      20000);
  xinput::SavePng(off, Shot("bloom_settings_off"));
  EXPECT_TRUE(weaker) << "glow " << glow << " at the start, " << LightOf(off).Ratio() << " without bloom";
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
  EXPECT_EQ(editor.Out().find("Validation Error"), std::string::npos) << editor.Out().substr(0, 4000);
}

}  // namespace
