// The real editor program under Xvfb with a folder library of orange dots
// open, driven with real X input: the dot's file in the "shapes" folder is
// repainted cyan outside the editor, and the Images window's "Reload from
// Disk" makes the preview's particles cyan; the effect, deleted with Ctrl+D
// and brought back with Ctrl+Z, still draws the reloaded image.
//
// Nothing waits for a fixed time for a result: each menu is clicked once it
// shows and each key is held until the preview shows its result.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_program_fixture.h"
#include "support/x_input.h"

namespace {

bool IsOrange(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}
bool IsCyan(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return b > 120 && g > 90 && r < g - 50 && r < b - 60;
}
bool IsText(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 170 && g > 170 && b > 170;
}

// The centre of the pixels of a kind inside a rectangle; false when none.
bool FindPixels(const xinput::Screen &s, bool (*is)(uint32_t), int x0, int y0, int x1, int y1, int *cx, int *cy) {
  int minx = x1, miny = y1, maxx = -1, maxy = -1;
  for (int y = y0; y < std::min(y1, s.height); ++y)
    for (int x = x0; x < std::min(x1, s.width); ++x)
      if (is(s.at(x, y))) {
        minx = std::min(minx, x), miny = std::min(miny, y);
        maxx = std::max(maxx, x), maxy = std::max(maxy, y);
      }
  if (maxx < 0) return false;
  *cx = (minx + maxx) / 2;
  *cy = (miny + maxy) / 2;
  return true;
}

// Rows of text inside a rectangle: the centre y of each run of lines.
std::vector<int> TextRows(const xinput::Screen &s, int left, int right, int top, int bottom) {
  std::vector<int> rows;
  int start = -1;
  for (int y = top; y <= bottom; ++y) {
    const bool text = y < bottom && xinput::CountPixels(s, left, y, right, y + 1, IsText) >= 2;
    if (text && start < 0) start = y;
    if (!text && start >= 0) {
      if (y - start >= 5) rows.push_back((start + y) / 2);
      start = -1;
    }
  }
  return rows;
}

class ImageReloadInput : public PreviewProgramFixture {
 protected:
  ImageReloadInput() : PreviewProgramFixture("emb_image_reload_input") {}

  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
  }
};

}  // namespace

TEST_F(ImageReloadInput, AnImageRepaintedOnDiskIsReloadedAndARestoredEffectDrawsIt) {
  // A folder library of a spawning cloud of orange dots ("dot.png").
  SpawningCloud(60.0f, 0.6f, 0.3f);
  const std::string folder = folder_.File("Cloud Library");
  auto bytes_of = [](const emb_image_data *, const void **bytes, uint64_t *size, void *user) {
    const std::vector<uint8_t> &png = *static_cast<const std::vector<uint8_t> *>(user);
    *bytes = png.data();
    *size = png.size();
    return true;
  };
  ASSERT_TRUE(emb_SaveEffectLibraryFolder(library, folder.c_str(), bytes_of, &dot_png_));

  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", folder}, folder_.path(), {}, 5000)) << editor.Out() << editor.Err();
  const int left = 232, right = 712, top = 110, bottom = 400;
  xinput::MoveTo(editor.window, 850, 500);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return xinput::CountPixels(xinput::Grab(editor.window), left, top, right, bottom, IsOrange) > 40; }, 60000))
      << editor.Out() << editor.Err();

  // The artist repaints the dot cyan (the same size).
  AddDot(40, 200, 230);
  {
    std::ofstream file(folder + "/shapes/dot.png", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(dot_png_.data()), std::streamsize(dot_png_.size()));
  }

  // The Images window, below the Library window: the orange thumbnail's
  // context menu.
  const xinput::Screen before_menu = xinput::Grab(editor.window);
  int tx = 0, ty = 0;
  ASSERT_TRUE(FindPixels(before_menu, IsOrange, 0, 420, 220, 640, &tx, &ty)) << "the dot's thumbnail shows";
  xinput::MoveTo(editor.window, tx, ty);
  xinput::Pause(250);
  xinput::Click(3);
  const xinput::Screen menu = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(before_menu, s, tx + 10, ty + 10, tx + 170, ty + 130) > 0.2;
  });
  xinput::SavePng(menu, std::string(EMB_TEST_OUTPUT_DIR) + "/image_reload_menu.png");
  // "View Image", "Delete Image", "Rename", "Reload from Disk": the fourth
  // row of text of the popup.
  std::vector<int> items;
  for (int y : TextRows(menu, tx + 10, tx + 170, ty, std::min(ty + 200, menu.height)))
    if (xinput::DifferingFraction(before_menu, menu, tx + 10, y - 3, tx + 170, y + 3) > 0.2) items.push_back(y);
  ASSERT_GE(items.size(), 4u) << "the context menu's items show";
  xinput::ClickAt(editor.window, tx + 40, items[3]);
  xinput::MoveTo(editor.window, 850, 500);
  const bool reloaded = xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return xinput::CountPixels(s, left, top, right, bottom, IsCyan) > 40 &&
               xinput::CountPixels(s, left, top, right, bottom, IsOrange) == 0;
      },
      30000);
  const xinput::Screen after_reload = xinput::Grab(editor.window);
  xinput::SavePng(after_reload, std::string(EMB_TEST_OUTPUT_DIR) + "/image_reload_reloaded.png");
  ASSERT_TRUE(reloaded) << "the particles draw the repainted dot\n" << editor.Out() << editor.Err();

  // The effect's row in the Library window, deleted with Ctrl+D (held until
  // the preview is empty) and brought back with Ctrl+Z (held until its
  // particles show): they are still cyan.
  const std::vector<int> rows = TextRows(after_reload, 4, 190, 130, 330);
  ASSERT_FALSE(rows.empty()) << "the effect's row shows";
  xinput::ClickAt(editor.window, 60, rows.front());
  xinput::MoveTo(editor.window, 850, 500);
  auto hold_until = [&](const char *key, const std::function<bool(const xinput::Screen &)> &shows) {
    xinput::KeyDown("ctrl");
    xinput::KeyDown(key);
    const bool shown = xinput::WaitUntil([&] { return shows(xinput::Grab(editor.window)); }, 30000);
    xinput::KeyUp(key);
    xinput::KeyUp("ctrl");
    return shown;
  };
  ASSERT_TRUE(hold_until("d", [&](const xinput::Screen &s) {
    return xinput::CountPixels(s, left, top, right, bottom, IsCyan) == 0;
  })) << "the deleted effect leaves the preview";
  const bool back = hold_until(
      "z", [&](const xinput::Screen &s) { return xinput::CountPixels(s, left, top, right, bottom, IsCyan) > 40; });
  const xinput::Screen restored = xinput::Grab(editor.window);
  xinput::SavePng(restored, std::string(EMB_TEST_OUTPUT_DIR) + "/image_reload_restored.png");
  EXPECT_TRUE(back) << "the restored effect draws the reloaded image";
  EXPECT_EQ(xinput::CountPixels(restored, left, top, right, bottom, IsOrange), 0u);
}
