// The export's arithmetic: sheet layouts and the size check, the frame-size
// buttons and the layout presets, the file names of sheets, separate frames
// and batch profiles, the frame order of a reversed sheet, the bounds boxes
// read per frame, the pixel bounds of a frame and auto-fit's search.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "export/export.h"
#include "preview/sprite_data_playback.h"

using namespace emb_editor;

namespace {

// Starts from the program's defaults and overrides the four values the tests vary. Option 0 is a
// square-like sheet, 1 a strip and 2 separate images.
emb_animation_settings Settings(int32_t frames, int32_t option = 0, float width = 128, float height = 128) {
  emb_animation_settings s{};
  SetDefaultAnimationSettings(&s);
  s.export_frame_count = frames;
  s.export_option = option;
  s.frame_width = width;
  s.frame_height = height;
  return s;
}

TEST(SheetLayout, GridsOfSheetsStripsAndSeparateImages) {
  // For option 0 the expected columns are the square root of the frame count rounded up, and the
  // rows are what those columns then need: 37 frames give 7 columns and 6 rows, so 896 x 768 at
  // 128 a side. Zero frames still give one cell.
  struct Case {
    int32_t frames, option, width, height;
    uint32_t columns, rows, sheet_width, sheet_height;
  } const cases[] = {
      {36, 0, 128, 128, 6, 6, 768, 768},  // a square
      {37, 0, 128, 128, 7, 6, 896, 768},  // one more: 7 columns, 5 empty cells
      {2, 0, 64, 32, 2, 1, 128, 32},     {1, 0, 64, 64, 1, 1, 64, 64},
      {0, 0, 64, 64, 1, 1, 64, 64},      {10, 1, 128, 64, 10, 1, 1280, 64},  // a strip
      {10, 2, 128, 64, 1, 1, 128, 64},  // separate images
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, option " << c.option);
    // The settings keep their default 128 x 128 here, so the cell size has to come from the
    // rectangle: two frames of 64 x 32 expect a sheet of 128 x 32.
    const SheetLayout l = ComputeSheetLayoutFor(Settings(c.frames, c.option), FrameRect{0, 0, c.width, c.height});
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(l.width, c.sheet_width);
    EXPECT_EQ(l.height, c.sheet_height);
  }
}

TEST(SheetLayout, TheSizeCheckKeepsSheetsWithinOneImage) {
  EXPECT_TRUE(SheetFitsImageSize(SheetLayout{4096, 4096, 1, 1}, 0, 16384)) << "2^24 pixels fit";
  // One column more makes 16781312 pixels, 4096 above 2^24, though both sides are far below 16384.
  EXPECT_FALSE(SheetFitsImageSize(SheetLayout{4097, 4096, 1, 1}, 0, 16384));
  // At 8388608 pixels this is under the pixel cap, so only the 4000 limit on a side can refuse it.
  EXPECT_FALSE(SheetFitsImageSize(SheetLayout{4096, 2048, 1, 1}, 1, 4000)) << "a side above the device's limit";
  EXPECT_TRUE(SheetFitsImageSize(SheetLayout{100000, 100000, 1, 1}, 2, 16384)) << "separate images always fit";
  // 16 x 16 frames of 512: 8192 x 8192, 67108864 pixels, even where the GPU
  // takes 16384-pixel images.
  const SheetLayout big = ComputeSheetLayoutFor(Settings(256, 0, 512, 512), FrameRect{0, 0, 512, 512});
  EXPECT_EQ(big.width, 8192u);
  EXPECT_EQ(uint64_t(big.width) * big.height, 67108864u);
  EXPECT_FALSE(SheetFitsImageSize(big, 0, 16384));
  // 16384 / 512 is 32 cells a side, and 32 x 32 is 1024. This goes by the sides alone: the 256
  // frames above are fewer, yet the pixel cap refuses them.
  EXPECT_EQ(MaxAnimationLength(16384, 512, 512), 1024);
}

TEST(FrameSize, TheHalfAndDoubleButtons) {
  struct Case {
    float side, halved, doubled;
  } const cases[] = {{128, 64, 256}, {200, 72, 328}, {16, 16, 32}, {1000, 872, 1024}, {20, 16, 40}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.side);
    EXPECT_EQ(HalveFrameSide(c.side), c.halved);
    EXPECT_EQ(DoubleFrameSide(c.side), c.doubled);
  }
}

TEST(FrameSize, LayoutPresetsMatchOnlyTheirOwnSettings) {
  emb_animation_settings s = Settings(64, 0, 128, 128);
  // The result is an index into kLayoutPresets, or -1 when no preset matches.
  EXPECT_EQ(MatchingLayoutPreset(s), 8);
  EXPECT_EQ(kLayoutPresets[8].columns, 8u);
  s.frame_width = 129;
  EXPECT_EQ(MatchingLayoutPreset(s), -1) << "Custom after the size moved away";
  s = Settings(36, 0, 256, 256);
  EXPECT_EQ(MatchingLayoutPreset(s), 5);
}

TEST(ExportNames, SeparateFramesAreNumberedFromThePathsStem) {
  EXPECT_STREQ(SeparateFrameFileName("C:/my.files/fire.png", 0).c_str(), "C:/my.files/fire0000.png");
  EXPECT_STREQ(SeparateFrameFileName("C:/my.files/fire.png", 1).c_str(), "C:/my.files/fire0001.png");
  EXPECT_STREQ(SeparateFrameFileName("C:/my.files/fire.png", 999).c_str(), "C:/my.files/fire0999.png");
  // The number is padded to four digits but never cut, so frame 10000 takes five.
  EXPECT_STREQ(SeparateFrameFileName("C:/my.files/fire.png", 10000).c_str(), "C:/my.files/fire10000.png");
  // Without an extension ".png" is added. A search for the dot that ran past the last slash would
  // cut the path at "/out/my".
  EXPECT_STREQ(SeparateFrameFileName("/out/my.files/fire", 7).c_str(), "/out/my.files/fire0007.png")
      << "a dot of a folder is not the extension";
}

TEST(ExportNames, BatchFilesCarryTheProfilesCleanedName) {
  EXPECT_STREQ(MakeAnimationExportFileName("C:/out/fire.png", "A").c_str(), "C:/out/fire_A.png");
  EXPECT_STREQ(MakeAnimationExportFileName("C:/out/fire.png", "Big Burst").c_str(), "C:/out/fire_Big Burst.png");
  EXPECT_STREQ(MakeAnimationExportFileName("C:/out/fire.png", "a/b:c").c_str(), "C:/out/fire_a_b_c.png");
  // The ten characters, both dots and the tab included, each become an underscore, after the one
  // that joins the name to the stem.
  EXPECT_STREQ(MakeAnimationExportFileName("/x/fire.png", "..\\*?\"<>|\t").c_str(), "/x/fire___________.png");
  EXPECT_STREQ(AnimationExportFilePattern("C:/out/fire.png").c_str(), "C:/out/fire_*.png");
  const std::string long_path = "/" + std::string(500, 'p') + ".png";
  // The std::string copies the text before the returned temporary is destroyed at the end of the
  // statement.
  const std::string name = MakeAnimationExportFileName(long_path.c_str(), "A").c_str();
  EXPECT_EQ(name, long_path.substr(0, 440) + "_A.png") << "at most 440 characters of the path";
}

TEST(ExportFrames, AReversedSheetStartsWithTheLastFrame) {
  ExportFrameState state;
  state.frame_count = 16;
  EXPECT_EQ(ExportFrameIndex(state, 0), 0);
  state.reverse = true;
  EXPECT_EQ(ExportFrameIndex(state, 0), 15) << "the first cell holds the last frame";
  EXPECT_EQ(ExportFrameIndex(state, 15), 0);
  int32_t x = 0, y = 0;
  // Cell 6 in 4 columns is column 2 (6 % 4) of row 1 (6 / 4), so x is 2 x 64 and y is 1 x 32.
  ExportCellOf(FrameRect{0, 0, 64, 32}, 4, 0, 6, &x, &y);
  EXPECT_EQ(x, 128);
  EXPECT_EQ(y, 32);
  ExportCellOf(FrameRect{0, 0, 64, 32}, 4, 2, 6, &x, &y);
  EXPECT_EQ(x, 0) << "separate images all go to the sheet's origin";
}

TEST(AnimationBounds, OneBoxIsReadPerGroupOf256Sprites) {
  EXPECT_EQ(AnimationBoundsBoxCount(0), 0u);
  // The expected count is sprites / 256 + 1 for a count above zero: 255 gives 1, while 256 and 511
  // both give 2.
  EXPECT_EQ(AnimationBoundsBoxCount(255), 1u);
  EXPECT_EQ(AnimationBoundsBoxCount(256), 2u);
  EXPECT_EQ(AnimationBoundsBoxCount(511), 2u);
  // The union skips boxes nothing was merged into; none gives a zero box.
  auto box = [](float lo, float hi) {
    EncodedBoundingBox b{};
    for (int k = 0; k < 3; ++k) {
      // The minimum is stored as the complement of its key and the maximum as the plain key, so a
      // reader must invert the first before decoding. Adding k gives each axis its own values,
      // which would expose swapped axes.
      b.min_key[k] = ~BoundsOrderKey(lo + float(k));
      b.max_key[k] = BoundsOrderKey(hi + float(k));
    }
    b.count = 1;
    return b;
  };
  // The lowest corner comes from the last box and the highest from the first, so the fold has to
  // carry on past the unused one between them.
  const EncodedBoundingBox boxes[3] = {box(-1, 2), EncodedBoundingBox{}, box(-3, 1)};
  float lo[3], hi[3];
  ASSERT_TRUE(FoldAnimationBounds(boxes, 3, lo, hi));
  EXPECT_FLOAT_EQ(lo[0], -3);
  EXPECT_FLOAT_EQ(hi[0], 2);
  EXPECT_FLOAT_EQ(lo[2], -1);
  EXPECT_FLOAT_EQ(hi[2], 4);
  const EncodedBoundingBox empty[2] = {};
  EXPECT_FALSE(FoldAnimationBounds(empty, 2, lo, hi));
  // lo[1] and hi[1] held -2 and 3 from the fold above, so the zeros show that a failed fold
  // overwrites its outputs.
  EXPECT_EQ(lo[1], 0.0f);
  EXPECT_EQ(hi[1], 0.0f);
}

TEST(AutoFit, PixelBoundsOfFrames) {
  std::vector<uint8_t> frame(8 * 4 * 4, 0);
  PixelBounds b = EmptyPixelBounds(8, 4);
  AddFramePixelBounds(frame.data(), 8, 4, &b);
  EXPECT_TRUE(b.empty);
  // Empty bounds start inverted, with the minimum at the width and the maximum at -1, so the first
  // drawn pixel replaces both.
  EXPECT_EQ(b.min_x, 8);
  EXPECT_EQ(b.max_y, -1);
  // This is the alpha byte of pixel (2, 1). An alpha of 1 with black colour already counts as
  // drawn.
  frame[(1 * 8 + 2) * 4 + 3] = 1;
  frame[(2 * 8 + 6) * 4 + 3] = 200;
  // The same bounds are passed again, as they gather over successive frames; their maximum is
  // inclusive.
  AddFramePixelBounds(frame.data(), 8, 4, &b);
  EXPECT_FALSE(b.empty);
  EXPECT_EQ(b.min_x, 2);
  EXPECT_EQ(b.max_x, 6);
  EXPECT_EQ(b.min_y, 1);
  EXPECT_EQ(b.max_y, 2);
}

TEST(AutoFit, NothingDrawnStopsAfterTheSeventhEmptyMeasurement) {
  int calls = 0;
  const AutoFitResult r = SearchAutoFit(256, 256, 10.0f, FLT_MAX, [&](float, float, float) {
    ++calls;
    return EmptyPixelBounds(256, 256);
  });
  EXPECT_EQ(calls, 7);
  EXPECT_EQ(r.empty_measurements, 7);
  EXPECT_FALSE(r.found) << "the caller puts the camera back";
}

// A square of world size 2 around a point 0.1 units right of the centre: the
// search finds the scale that leaves the margin and recentres it.
TEST(AutoFit, TheSearchFitsAndCentresADrawing) {
  const int32_t W = 256, H = 256;
  // Plays the part of rendering and measuring a frame. At scale 30 without a move, the centre is x
  // = 131 and the half side 30, so the bounds run from 101 to 160. The vertical move is ignored
  // because the square is already centred in y.
  auto measure = [&](float scale, float mx, float) {
    const float half = 1.0f * scale;
    const float cx = 128.0f + (0.1f + mx) * scale, cy = 128.0f;
    PixelBounds b = EmptyPixelBounds(W, H);
    b.min_x = std::max(0, int32_t(std::floor(cx - half)));
    // The maximum is the last covered pixel, hence the - 1. Clamping to the frame means a square
    // that is too large only shows as touching the edges, as in a real image.
    b.max_x = std::min(W - 1, int32_t(std::ceil(cx + half)) - 1);
    b.min_y = std::max(0, int32_t(std::floor(cy - half)));
    b.max_y = std::min(H - 1, int32_t(std::ceil(cy + half)) - 1);
    b.empty = false;
    return b;
  };
  const AutoFitResult r = SearchAutoFit(W, H, 30.0f, FLT_MAX, measure);
  ASSERT_TRUE(r.found);
  // Margin 7.68 px: the half extent 128 - 7.68 px, within a pixel or two.
  EXPECT_NEAR(r.scale, 128.0f - 7.68f, 3.0f);
  // The move is in world units: at this scale the 0.02 tolerance is about 2.4 pixels.
  EXPECT_NEAR(r.move_x, -0.1f, 0.02f);
  EXPECT_LE(r.iterations, 10);
}

}  // namespace
