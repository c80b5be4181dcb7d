// The real editor program under Xvfb with bloom on and a library open: its
// window resized with a real X request shows the same preview as an editor
// started at the new size, with no green noise from bloom levels left at
// the old size.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

// A pixel of the noise: green far above red and blue. Stale bright levels
// show as a difference from a fresh start in the bands clear of the cloud
// (the bloom's haze around the random cloud reaches into them alike).
bool StronglyGreen(uint32_t p) {
  const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
  return g > 120 && g > r + 60 && g > b + 60;
}

// The Preview window ("Modern" layout) lies between the library's column
// and the Properties column, from under its tab strip down to the Graphs
// window docked below it.
int PreviewLeft(const xinput::Screen &screen) { return screen.width * 23 / 100; }
int PreviewRight(const xinput::Screen &screen) { return screen.width * 71 / 100; }
constexpr int kPreviewTop = 100;

// The bottom of the Preview window: just above the Graphs window's tab,
// found by its accent colour; 0 when it does not show.
int PreviewBottom(const xinput::Screen &screen) {
  for (int y = screen.height / 2; y < screen.height - 40; ++y) {
    const uint32_t p = screen.at(PreviewLeft(screen) + 8, y);
    const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
    if (r > 120 && r > g + 50 && g > b) return y - 4;
  }
  return 0;
}

// Whether the preview shows its floor: grey grid pixels in the lower part of
// the preview area.
bool ShowsTheFloor(const xinput::Screen &screen) {
  if (screen.empty()) return false;
  const int bottom = PreviewBottom(screen);
  if (!bottom) return false;
  const size_t grid = xinput::CountPixels(screen, PreviewLeft(screen), bottom * 2 / 3, PreviewRight(screen),
                                          bottom - 10, [](uint32_t p) {
                                            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
                                            return r > 45 && g > 45 && b > 45 && std::abs(r - g) < 16;
                                          });
  return grid > 100;
}

// The cloud (its sprites spawn at random) stays clear of a band at the
// preview's top and one at its bottom, where every grab shows only the
// floor and the sky; empty bands when the preview does not show.
struct Band {
  int left, top, right, bottom;
};
std::array<Band, 2> Bands(const xinput::Screen &screen) {
  const int left = PreviewLeft(screen), right = PreviewRight(screen), bottom = PreviewBottom(screen);
  if (bottom <= kPreviewTop + 50) return {};
  const int band = (bottom - kPreviewTop) * 8 / 100;
  return {Band{left, kPreviewTop, right, kPreviewTop + band}, Band{left, bottom - band, right, bottom - 3}};
}

class BloomResizeInput : public PreviewProgramFixture {
 protected:
  BloomResizeInput() : PreviewProgramFixture("emb_bloom_resize") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    library_path_ = WriteCloudLibrary();
  }

  // A still cloud of bright sprites (a 2-unit cube at the origin) saved as a
  // package.
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Settle(effect, 20.0f);
    // Bright enough to pass the bloom threshold.
    Constant(effect->core.graph_set_index, embEffectGraph_global_intensity, 3.0f);
    MakeCloudEmitter(e, 2.0f, 0.6f);
    return SaveLibrary("cloud.emb");
  }

  void WriteConfig(const ScratchFolder &user, int width, int height) {
    std::ofstream(user.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=" << width << "\nwindow_height=" << height
        << "\nshow_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
  }

  // The editor started at width x height with the library open, then its
  // window resized to the new size when one is given; the grab at the end.
  xinput::Screen Grab(int width, int height, int to_width, int to_height, const std::string &png) {
    ScratchFolder user("emb_bloom_user");
    WriteConfig(user, width, height);
    xinput::RunningEditor editor;
    EXPECT_TRUE(editor.Start({"--open", library_path_}, user.path())) << editor.Out() << editor.Err();
    if (!editor.window) return {};
    xinput::MoveTo(editor.window, 5, 5);
    // Both grabs come as long after the preview shows at its size, so that
    // both clouds have about as many sprites (a busy machine starts slowly).
    auto shows = [&](int want_width) {
      return xinput::WaitUntil(
          [&] {
            const xinput::Screen shown = xinput::Grab(editor.window);
            return shown.width == want_width && ShowsTheFloor(shown);
          },
          30000);
    };
    EXPECT_TRUE(shows(width)) << "the preview at the start size";
    if (to_width) {
      xinput::Xdotool(
          {"windowsize", "--sync", std::to_string(editor.window), std::to_string(to_width), std::to_string(to_height)});
      EXPECT_TRUE(shows(to_width)) << "the preview at the new size";
    }
    // Then until the picture has settled: the bands the test compares (clear
    // of the cloud) stay the same between two grabs a second apart. A slow
    // machine takes a while to rebuild its frame at the new size.
    xinput::Pause(2000);
    const int shown_width = to_width ? to_width : width;
    xinput::Screen screen = xinput::Grab(editor.window);
    xinput::WaitUntil(
        [&] {
          xinput::Pause(1000);
          const xinput::Screen next = xinput::Grab(editor.window);
          bool same = next.width == shown_width && PreviewBottom(next) > kPreviewTop + 50;
          for (const Band &band : Bands(next))
            same = same &&
                   xinput::DifferingFraction(screen, next, band.left, band.top, band.right, band.bottom, 40) < 0.002;
          screen = next;
          return same;
        },
        30000);
    xinput::SavePng(screen, std::string(EMB_TEST_OUTPUT_DIR) + "/" + png);
    EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
    return screen;
  }

  std::string library_path_;
};

TEST_F(BloomResizeInput, AResizedWindowShowsThePreviewOfAFreshStart) {
  struct Case {
    int width, height, to_width, to_height;
  } cases[] = {{1280, 720, 1000, 600}, {1000, 600, 1280, 720}};
  for (const Case &c : cases) {
    const std::string size = std::to_string(c.to_width) + "x" + std::to_string(c.to_height);
    SCOPED_TRACE(size);
    const xinput::Screen resized = Grab(c.width, c.height, c.to_width, c.to_height, "bloom_resized_" + size + ".png");
    const xinput::Screen fresh = Grab(c.to_width, c.to_height, 0, 0, "bloom_fresh_" + size + ".png");
    ASSERT_FALSE(resized.empty());
    ASSERT_FALSE(fresh.empty());
    ASSERT_EQ(resized.width, c.to_width);
    ASSERT_EQ(resized.height, c.to_height);
    const int bottom = PreviewBottom(resized);
    ASSERT_GT(bottom, kPreviewTop + 50) << "the Graphs window's tab shows below the preview";
    EXPECT_EQ(bottom, PreviewBottom(fresh)) << "the same layout at the same size";
    EXPECT_LT(
        xinput::CountPixels(resized, PreviewLeft(resized), kPreviewTop, PreviewRight(resized), bottom, StronglyGreen),
        20u)
        << "green noise";
    for (const Band &band : Bands(resized)) {
      EXPECT_LT(xinput::DifferingFraction(resized, fresh, band.left, band.top, band.right, band.bottom, 40), 0.02)
          << "the resized preview differs from a fresh one at y " << band.top;
    }
  }
}

}  // namespace
