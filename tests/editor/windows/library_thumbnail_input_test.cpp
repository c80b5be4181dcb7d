// The real editor program under Xvfb with a library of orange dots open:
// a click on the effect row's arrow opens it, and its emitter's row shows
// the emitter's image (an orange dot) before its name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "editor/preview/preview_input_fixture.h"
#include "support/x_input.h"

namespace {

bool IsOrange(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}

// The Library window's rows below the effect's row, in the "Modern" layout
// of a 1280 x 800 window.
constexpr int kRowsLeft = 4, kRowsRight = 270, kRowsTop = 158, kRowsBottom = 200;

class LibraryThumbnailInput : public PreviewInputFixture {
 protected:
  LibraryThumbnailInput() : PreviewInputFixture("emb_library_thumbnail_input", "load_last_file=0\n") {}

  std::string Png(const char *name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name; }
};

TEST_F(LibraryThumbnailInput, AnOpenedEffectShowsItsEmittersImageOnTheEmitterRow) {
  SpawningCloud(60.0f, 0.6f, 0.15f);
  const std::string path = SaveLibrary("cloud.emb");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", path}, folder_.path(), {}, 3000)) << editor.Out() << editor.Err();
  auto orange_rows = [](const xinput::Screen &s) {
    return xinput::CountPixels(s, kRowsLeft, kRowsTop, kRowsRight, kRowsBottom, IsOrange);
  };
  xinput::Screen closed;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        closed = xinput::Grab(editor.window);
        // The preview plays the cloud once the library is open.
        return xinput::CountPixels(closed, 292, 130, 915, 505, IsOrange) > 50;
      },
      60000))
      << editor.Out();
  xinput::SavePng(closed, Png("library_thumbnail_closed.png"));
  EXPECT_EQ(orange_rows(closed), 0u) << "nothing under the closed effect row";

  // The arrow of the effect's row (the first row, below the filter).
  xinput::ClickAt(editor.window, 24, 144);
  xinput::MoveTo(editor.window, 640, 700);
  xinput::Screen open;
  const bool shown = xinput::WaitUntil(
      [&] {
        open = xinput::Grab(editor.window);
        return orange_rows(open) > 40;
      },
      30000);
  xinput::SavePng(open, Png("library_thumbnail_open.png"));
  EXPECT_TRUE(shown) << "orange pixels on the emitter row: " << orange_rows(open);
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
