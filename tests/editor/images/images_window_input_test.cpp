// The real editor program under Xvfb with a library of orange dots open and
// its emitter current (--select), driven with real X input: "Load" in the
// Images window picks a picture through the file dialog (a stand-in dialog
// program that answers with the picture's path), the "Import Image" modal's
// OK imports it, a click on its thumbnail gives it to the emitter, and the
// preview's particles turn the picture's colour.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "editor/preview/preview_input_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

// The effect's orange dots and the imported picture's cyan.
bool IsOrange(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}
bool IsCyan(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return b > 120 && g > 90 && r < g - 50 && r < b - 60;
}

size_t CountPixels(const xinput::Screen &s, bool (*is)(uint32_t), int x0, int y0, int x1, int y1) {
  size_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (is(s.at(x, y))) ++n;
  return n;
}

// The bounding box of pixels of a kind inside a rectangle; false when none.
bool FindPixels(const xinput::Screen &s, bool (*is)(uint32_t), int x0, int y0, int x1, int y1, int *cx, int *cy) {
  int minx = x1, miny = y1, maxx = -1, maxy = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (is(s.at(x, y))) {
        minx = std::min(minx, x), miny = std::min(miny, y);
        maxx = std::max(maxx, x), maxy = std::max(maxy, y);
      }
  if (maxx < 0) return false;
  *cx = (minx + maxx) / 2;
  *cy = (miny + maxy) / 2;
  return true;
}

// The mean colour of the pixels of a kind inside a rectangle.
struct Mean {
  double r = 0, g = 0, b = 0;
  size_t count = 0;
};
Mean MeanColour(const xinput::Screen &s, bool (*is)(uint32_t), int x0, int y0, int x1, int y1) {
  Mean m;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t rgb = s.at(x, y);
      if (!is(rgb)) continue;
      m.r += (rgb >> 16) & 255, m.g += (rgb >> 8) & 255, m.b += rgb & 255;
      ++m.count;
    }
  if (m.count) m.r /= double(m.count), m.g /= double(m.count), m.b /= double(m.count);
  return m;
}

// The top of the Images window's tab in the left column, found by its
// accent colour at its left edge (over the tab's height: a splitter under
// the pointer shows a thin line of it, and a selected tree row, indented,
// shows it further right); 0 when it does not show.
int ImagesTabTop(const xinput::Screen &s) {
  if (s.empty()) return 0;
  auto accent = [&](int y) {
    const uint32_t p = s.at(3, y);
    const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
    return r > 120 && r > g + 50 && g > b;
  };
  for (int y = 90; y < s.height - 60; ++y)
    if (accent(y) && accent(y + 8)) return y;
  return 0;
}

class ImagesWindowInput : public PreviewInputFixture {
 protected:
  ImagesWindowInput() : PreviewInputFixture("emb_images_window_input") {}

  std::string WriteCloudLibrary() {
    SpawningCloud(60.0f, 0.6f, 0.3f);
    return SaveLibrary("cloud.emb");
  }

  // A 32 x 32 opaque cyan square, and a dialog program that answers every
  // request with its path.
  std::string WritePictureAndDialog() {
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (size_t i = 0; i < 32 * 32; ++i) {
      pixels[i * 4 + 0] = 30, pixels[i * 4 + 1] = 200, pixels[i * 4 + 2] = 255, pixels[i * 4 + 3] = 255;
    }
    const std::string picture = folder_.File("square.png");
    EXPECT_TRUE(stbi_write_png(picture.c_str(), 32, 32, 4, pixels.data(), 32 * 4));
    const std::string bin = folder_.File("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string dialog = bin + "/zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << picture << "'\n";
    ::chmod(dialog.c_str(), 0755);
    return bin;
  }
};

}  // namespace

TEST_F(ImagesWindowInput, ImportAPictureAndGiveItToTheEmitter) {
  const std::string library_path = WriteCloudLibrary();
  const std::string bin = WritePictureAndDialog();
  const char *path = std::getenv("PATH");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path, "--select", "Cloud/Emitter0"}, folder_.path(),
                           {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}, 2000))
      << editor.Out() << editor.Err();
  // The Preview window and the Images window of the "Modern" layout. The
  // Images window shares the left column with the Library window, below it;
  // its splitter is dragged up first, as a person makes room for the
  // thumbnails (and for their menus below them).
  const int left = 290, right = 910, top = 110, bottom = 500;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return CountPixels(xinput::Grab(editor.window), IsOrange, left, top, right, bottom) > 20; }, 60000))
      << editor.Out();
  const int tab_before = ImagesTabTop(xinput::Grab(editor.window));
  ASSERT_GT(tab_before, 200) << "the Images tab below the Library window";
  // Pressed once the splitter under the pointer shows it is hovered (a line
  // of the accent colour above the tab). A press that a slow frame took
  // before the hover is tried again, as a person would.
  int tab = 0;
  for (int attempt = 0; attempt < 3 && !(tab > 0 && tab < 200); ++attempt) {
    if (attempt) {
      xinput::ButtonUp(1);
      xinput::Pause(500);
    }
    xinput::MoveTo(editor.window, 140, tab_before - 3);
    xinput::WaitUntil(
        [&] {
          const xinput::Screen s = xinput::Grab(editor.window);
          for (int y = tab_before - 8; y < tab_before; ++y) {
            const uint32_t p = s.at(200, y);
            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
            if (r > 120 && r > g + 50 && g > b) return true;
          }
          return false;
        },
        20000);
    xinput::Pause(250);
    xinput::ButtonDown(1);
    xinput::Pause(250);
    for (int i = 1; i <= 10; ++i) {
      xinput::MoveTo(editor.window, 140, tab_before - 3 - (tab_before - 150) * i / 10);
      xinput::Pause(60);
    }
    xinput::WaitUntil(
        [&] {
          tab = ImagesTabTop(xinput::Grab(editor.window));
          return tab > 0 && tab < 200;
        },
        attempt == 2 ? 20000 : 8000);
  }
  xinput::ButtonUp(1);
  // Away from the splitter, until the column shows its new split.
  xinput::MoveTo(editor.window, 640, 20);
  xinput::WaitUntil(
      [&] {
        const int now = ImagesTabTop(xinput::Grab(editor.window));
        const bool settled = now > 0 && now == tab;
        tab = now;
        return settled;
      },
      20000);
  ASSERT_GT(tab, 0);
  ASSERT_LT(tab, 200) << "the splitter moved up";
  const int images_left = 2, images_right = 278, images_top = tab + 60, images_bottom = 700;
  const xinput::Screen start = xinput::Grab(editor.window);
  xinput::SavePng(start, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_start.png");
  EXPECT_EQ(CountPixels(start, IsCyan, 0, 0, start.width, start.height), 0u);

  // "Load": the dialog answers at once and the "Import Image" modal shows
  // the picture in its preview.
  xinput::ClickAt(editor.window, 42, tab + 52);
  xinput::MoveTo(editor.window, 640, 20);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return CountPixels(s, IsCyan, 300, 100, 980, 700) > 500;
      },
      60000))
      << editor.Out() << editor.Err();
  const xinput::Screen modal = xinput::Grab(editor.window);
  xinput::SavePng(modal, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_import_modal.png");

  // OK stands below the preview, right of its centre line.
  int px = 0, py = 0;
  ASSERT_TRUE(FindPixels(modal, IsCyan, 300, 100, 980, 700, &px, &py));
  xinput::ClickAt(editor.window, px + 164, py + 54);
  xinput::MoveTo(editor.window, 640, 20);
  // The import runs on the image worker; its thumbnail joins the grid.
  int tx = 0, ty = 0;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return CountPixels(s, IsCyan, 300, 100, 980, 700) == 0 &&
               FindPixels(s, IsCyan, images_left, images_top, images_right, images_bottom, &tx, &ty);
      },
      30000))
      << editor.Out() << editor.Err();
  const xinput::Screen imported = xinput::Grab(editor.window);
  xinput::SavePng(imported, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_imported.png");

  // A click on the thumbnail gives the picture to the current emitter: the
  // preview's particles turn cyan and the orange dots are gone.
  xinput::ClickAt(editor.window, tx, ty);
  xinput::MoveTo(editor.window, 640, 20);
  const bool turned = xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return CountPixels(s, IsCyan, left, top, right, bottom) > 40 &&
               CountPixels(s, IsOrange, left, top, right, bottom) == 0;
      },
      30000);
  const xinput::Screen assigned = xinput::Grab(editor.window);
  xinput::SavePng(assigned, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_assigned.png");
  ASSERT_TRUE(turned) << editor.Out() << editor.Err();

  // The thumbnail's context menu: "Convert Format", then "RGBA (BC7)".
  // The thumbnail's tooltip names the image and its hash.
  xinput::MoveTo(editor.window, tx, ty);
  const int tip_x0 = tx + 24, tip_y0 = ty + 14, tip_x1 = tx + 243, tip_y1 = ty + 118;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        return xinput::DifferingFraction(assigned, xinput::Grab(editor.window), tip_x0, tip_y0, tip_x1, tip_y1) > 0.1;
      },
      30000));
  const xinput::Screen tooltip_before = xinput::Grab(editor.window);
  xinput::MoveTo(editor.window, 640, 20);

  // Reload from Disk stays disabled: the library is a package.
  const xinput::Screen before_menu = xinput::Grab(editor.window);
  xinput::MoveTo(editor.window, tx, ty);
  xinput::Pause(250);
  xinput::Click(3);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        return xinput::DifferingFraction(before_menu, xinput::Grab(editor.window), tx + 10, ty + 20, tx + 180,
                                         ty + 120) > 0.2;
      },
      30000));
  const xinput::Screen menu = xinput::Grab(editor.window);
  xinput::SavePng(menu, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_menu.png");
  // "Convert Format" is the seventh entry, below the two preset menus.
  xinput::MoveTo(editor.window, tx + 75, ty + 161);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        return xinput::DifferingFraction(menu, xinput::Grab(editor.window), tx + 200, ty + 158, tx + 400, ty + 348) >
               0.2;
      },
      30000));
  const xinput::Screen kinds = xinput::Grab(editor.window);
  xinput::SavePng(kinds, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_convert_menu.png");
  // Into the submenu along its first row, then down to "RGBA (BC7)".
  // (the menu is as wide as "Add New Effect to Library", the submenu right
  // of it).
  xinput::MoveTo(editor.window, tx + 270, ty + 161);
  xinput::Pause(250);
  xinput::ClickAt(editor.window, tx + 300, ty + 263);
  xinput::MoveTo(editor.window, 640, 20);
  // "Convert Image Format" asks first; its Convert stands left of the centre.
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return xinput::DifferingFraction(kinds, xinput::Grab(editor.window), 380, 300, 900, 330) > 0.2; }, 30000));
  xinput::SavePng(xinput::Grab(editor.window), std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_convert_modal.png");
  xinput::ClickAt(editor.window, 426, 480);
  // The conversion runs on the worker; once applied, the tooltip shows the
  // new name and hash.
  xinput::MoveTo(editor.window, tx, ty);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return xinput::DifferingFraction(assigned, s, tip_x0, tip_y0, tip_x1, tip_y1) > 0.1 &&
               xinput::DifferingFraction(tooltip_before, s, tip_x0, tip_y0, tip_x1, tip_y1) > 0.01;
      },
      60000))
      << editor.Out() << editor.Err();
  xinput::SavePng(xinput::Grab(editor.window),
                  std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_converted_tooltip.png");
  xinput::MoveTo(editor.window, 640, 20);
  // The thumbnail, drawn from the image's texture, looks as it did within
  // the block codec's error, and the particles drawn with it stay cyan.
  const xinput::Screen converted = xinput::Grab(editor.window);
  xinput::SavePng(converted, std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_converted.png");
  const Mean thumb_before = MeanColour(assigned, IsCyan, tx - 28, ty - 22, tx + 12, ty + 30);
  const Mean thumb_after = MeanColour(converted, IsCyan, tx - 28, ty - 22, tx + 12, ty + 30);
  ASSERT_GT(thumb_before.count, 500u);
  EXPECT_EQ(thumb_after.count, thumb_before.count);
  EXPECT_NEAR(thumb_after.r, thumb_before.r, 4);
  EXPECT_NEAR(thumb_after.g, thumb_before.g, 4);
  EXPECT_NEAR(thumb_after.b, thumb_before.b, 4);
  EXPECT_TRUE(xinput::WaitUntil(
      [&] { return CountPixels(xinput::Grab(editor.window), IsCyan, left, top, right, bottom) > 40; }, 30000));
  EXPECT_EQ(CountPixels(converted, IsOrange, left, top, right, bottom), 0u);

  // The import is a change: closing asks first, and its "Yes" saves the
  // library with the converted image before the program ends.
  xinput::RequestClose(editor.window);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] { return xinput::DifferingFraction(converted, xinput::Grab(editor.window), 930, 90, 1270, 330) > 0.1; },
      30000))
      << editor.Out() << editor.Err();
  xinput::SavePng(xinput::Grab(editor.window), std::string(EMB_TEST_OUTPUT_DIR) + "/images_window_close_question.png");
  xinput::ClickAt(editor.window, 563, 431);
  const int status = xinput::WaitForExit(editor.pid, 60000);
  editor.pid = 0;
  EXPECT_EQ(status, 0) << editor.Out() << editor.Err();
  const std::string saved = ReadWholeFile(library_path);
  EXPECT_NE(saved.find("square.ktx2"), std::string::npos) << "the saved library holds the converted image";
}
