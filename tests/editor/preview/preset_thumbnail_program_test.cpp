// The editor program under a display (Xvfb) on lavapipe with
// --preset-thumbnail: the built-in preset "Fire" plays on the preset stage
// and its 256 x 256 thumbnail is shown over the top right corner of the
// Preview window: an opaque black square with the flames in its lower half,
// with no message of the validation layer. The screenshot stays in the test
// output. A name the preset library lacks is reported and shows nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_program_fixture.h"

namespace {

class PresetThumbnailProgram : public PreviewProgramFixture {
 protected:
  PresetThumbnailProgram() : PreviewProgramFixture("emb_preset_thumbnail_program") {}

  // The About window of a first start would dim the frame.
  void WriteSettings() {
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
           "show_about_at_start=0\nshow_help_window=0\n";
  }
};

// The first row below the menu bar, the tool bar and the dock's tab strip.
constexpr int kBelowTabs = 92;

bool black(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The flames: red above green above blue, and bright.
bool flame(const uint8_t *p) { return p[0] > 120 && p[0] >= p[1] && p[1] >= p[2] && p[0] > p[2]; }

// The largest run of black pixels on row y within [x0, x1): its start and
// length.
void black_run(const ProgramImage &image, int y, int x0, int x1, int *start, int *length) {
  *start = *length = 0;
  for (int x = x0; x < x1;) {
    if (!black(image.at(x, y))) {
      ++x;
      continue;
    }
    int end = x;
    while (end < x1 && black(image.at(end, y))) ++end;
    if (end - x > *length) *start = x, *length = end - x;
    x = end;
  }
}

TEST_F(PresetThumbnailProgram, ShowsTheFlamesOfThePresetOverThePreview) {
  WriteSettings();
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preset_thumbnail.png";
  std::remove(png.c_str());
  std::string out;
  ASSERT_EQ(Run({"--preset-thumbnail", "Fire", "--quit-after-frames", "90", "--screenshot", png}, &out), 0) << out;
  EXPECT_EQ(out.find("Preset thumbnail:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  ProgramImage image;
  ASSERT_TRUE(Load(png, &image)) << out;
  ASSERT_GE(image.width, 640);
  ASSERT_GE(image.height, 480);

  // The thumbnail's top rows: a black run of the thumbnail's width (the
  // flames burn lower down) near the top of the Preview
  // window (its tab strip ends about 90 pixels from the top).
  int top = -1, left = 0, width = 0;
  for (int y = kBelowTabs; y < 200 && top < 0; ++y) {
    black_run(image, y, 0, image.width, &left, &width);
    if (width >= 250) top = y;
  }
  ASSERT_GE(top, 0) << "no black thumbnail at the top of " << png;
  EXPECT_LE(width, 258) << "256 pixels wide";
  // Opaque black down the upper half of its left and right edges, and
  // across its top corners. The preview runs in real time, so how far the
  // flames have spread by the last frame varies: low down they may reach an
  // edge.
  uint32_t edge_black = 0, edges = 0;
  for (int y = top; y < top + 128 && y < image.height; y += 4) {
    for (int x : {left + 2, left + width - 3}) {
      ++edges;
      if (black(image.at(x, y))) ++edge_black;
    }
  }
  EXPECT_GT(edge_black, edges * 9 / 10) << png;
  // The flames: warm pixels inside it, most in its lower half.
  uint32_t flames = 0, lower = 0;
  for (int y = top; y < top + 256 && y < image.height; ++y)
    for (int x = left; x < left + width; ++x)
      if (flame(image.at(x, y))) {
        ++flames;
        if (y >= top + 128) ++lower;
      }
  EXPECT_GT(flames, 300u) << png;
  EXPECT_GT(lower, flames * 3 / 4) << png;
}

// "Flares" spawns over the surface of its area: its bright sprites are
// spread over the thumbnail, not piled on one corner of the area.
TEST_F(PresetThumbnailProgram, FlaresSpreadOverTheThumbnail) {
  WriteSettings();
  const std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_preset_thumbnail_flares.png";
  std::remove(png.c_str());
  std::string out;
  ASSERT_EQ(Run({"--preset-thumbnail", "Flares", "--frame-step-us", "16667", "--quit-after-frames", "150",
                 "--screenshot", png},
                &out),
            0)
      << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out.substr(0, 4000);
  ProgramImage image;
  ASSERT_TRUE(Load(png, &image)) << out;
  int top = -1, left = 0, width = 0;
  for (int y = kBelowTabs; y < 200 && top < 0; ++y) {
    black_run(image, y, 0, image.width, &left, &width);
    if (width >= 120) top = y;
  }
  ASSERT_GE(top, 0) << "no black thumbnail at the top of " << png;
  // The thumbnail's right edge: the end of the widest black run below.
  int right = left + width;
  for (int y = top; y < top + 256 && y < image.height; ++y) {
    int start = 0, length = 0;
    black_run(image, y, 0, image.width, &start, &length);
    right = std::max(right, start + length);
  }
  left = right - 256;
  // Bright pixels in the thumbnail above its name label, by 32-pixel cell:
  // the flares light several cells, apart from one another. Piled on the
  // area's corner they would be out of its view.
  constexpr int kCell = 32, kAboveLabel = 226;
  bool lit[8][8] = {};
  int low_x = 256, high_x = -1, low_y = 256, high_y = -1;
  for (int y = 0; y < kAboveLabel && top + y < image.height; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint8_t *p = image.at(left + x, top + y);
      if (p[0] < 200 || p[1] < 180 || p[2] < 140) continue;
      lit[y / kCell][x / kCell] = true;
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      low_y = std::min(low_y, y), high_y = std::max(high_y, y);
    }
  int cells = 0;
  for (const auto &row : lit)
    for (bool b : row) cells += b;
  // Their places are random, and only a few flares live at once, so the
  // test asks only what no single pile can give: one flare lights at most
  // four cells and spans under 64 pixels.
  EXPECT_GE(cells, 5) << png;
  EXPECT_GT(std::max(high_x - low_x, high_y - low_y), 64) << png;
}

TEST_F(PresetThumbnailProgram, AnUnknownPresetIsReportedAndShowsNothing) {
  WriteSettings();
  const std::string png = folder_.File("unknown.png");
  std::string out;
  ASSERT_EQ(Run({"--preset-thumbnail", "No such preset", "--quit-after-frames", "30", "--screenshot", png}, &out), 0)
      << out;
  EXPECT_NE(out.find("Preset thumbnail: the preset library has no effect \"No such preset\"."), std::string::npos)
      << out;
  ProgramImage image;
  ASSERT_TRUE(Load(png, &image)) << out;
  int left = 0, width = 0;
  for (int y = kBelowTabs; y < 200; ++y) {
    black_run(image, y, 0, image.width, &left, &width);
    ASSERT_LT(width, 250) << "a thumbnail on row " << y;
  }
}

}  // namespace
