// The Images window's rules and its modals' arithmetic: the conversion
// menu's size column, the usage line and filter counts, the viewer's frame
// wrap, the thumbnail scrub, the import dialog's frame layout and grid, an
// imported sheet's frames, conversions running on the worker while the
// main thread goes on, converted KTX2 files read back, and renaming.
#include "image_library_fixture.h"

#include <chrono>

#include "images/image_textures.h"
#include "images/images_window.h"
#include "images/ktx2.h"

namespace {

using namespace image_test;

ImageEntry SizedEntry(uint32_t width, uint32_t height, ImageFormat format, uint32_t frames = 1) {
  ImageEntry entry{};
  entry.frame_width = float(width);
  entry.frame_height = float(height);
  entry.frame_count = frames;
  entry.format = format;
  return entry;
}

TEST(ImagesWindowRules, ConversionMenuSizesAndChanges) {
  struct Case {
    ImageFormat current, kind;
    const char *text;
  };
  const Case cases[] = {
      {ImageFormat_Rgba, ImageFormat_Rgba, "341.3 KB"},
      {ImageFormat_Rgba, ImageFormat_Alpha, "85.3 KB  -75%"},
      {ImageFormat_Rgba, ImageFormat_LuminanceAlpha, "170.7 KB  -50%"},
      {ImageFormat_Rgba, ImageFormat_RgbaBc7, "85.3 KB  -75%"},
      {ImageFormat_Luminance, ImageFormat_RgbaBc7, "85.3 KB  same"},
      {ImageFormat_Alpha, ImageFormat_Rgba, "341.3 KB  +300%"},
      {ImageFormat_Alpha, ImageFormat_AlphaBc4, "42.7 KB  -50%"},
  };
  for (const Case &c : cases) {
    const ImageEntry entry = SizedEntry(256, 256, c.current);
    EXPECT_EQ(ConversionMenuSizeText(entry, c.kind), c.text) << c.current << " -> " << c.kind;
  }
  // Megabytes past one MB; an empty image has no change to show.
  EXPECT_EQ(ConversionMenuSizeText(SizedEntry(1024, 1024, ImageFormat_Rgba), ImageFormat_Rgba), "5.3 MB");
  EXPECT_EQ(ConversionMenuSizeText(SizedEntry(0, 0, ImageFormat_Rgba), ImageFormat_Alpha), "0.0 KB");
}

TEST(ImagesWindowRules, TheViewerFrameWrapsBothWays) {
  struct Case {
    int32_t frame, count, wrapped;
  };
  const Case cases[] = {{0, 5, 0}, {4, 5, 4}, {5, 5, 0}, {-1, 5, 4}, {11, 5, 1}, {-6, 5, 4}, {3, 1, 0}, {2, 0, 0}};
  for (const Case &c : cases) EXPECT_EQ(WrapViewerFrame(c.frame, c.count), c.wrapped) << c.frame << " of " << c.count;
}

TEST(ImagesWindowRules, MovingAcrossAThumbnailScrubsEveryFrame) {
  // Left to right over a 64-pixel thumbnail of 8 frames shows 1 to 8.
  std::vector<uint32_t> seen;
  for (float x = 0; x < 64; x += 1)
    if (seen.empty() || seen.back() != ScrubbedFrame(8, x, 64)) seen.push_back(ScrubbedFrame(8, x, 64));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ScrubbedFrame(8, -5, 64), 0u);
  EXPECT_EQ(ScrubbedFrame(8, 64, 64), 7u);
  EXPECT_EQ(ScrubbedFrame(1, 30, 64), 0u);
}

TEST(ImportImageRules, FrameCountFollowsTheFrameSize) {
  EXPECT_EQ(ImportFrameCount(1024, 512, 512, 256), 4u);
  EXPECT_EQ(ImportFrameCount(1024, 512, 1024, 512), 1u);
  EXPECT_EQ(ImportFrameCount(300, 200, 64, 64), 14u);  // whole frames only
  EXPECT_EQ(ImportFrameCount(300, 200, 0, 64), 1u);
}

TEST(ImportImageRules, LimitsAtTheEndOfAFrame) {
  ImageImportState state;
  state.bitmap.width = 64;
  state.bitmap.height = 32;
  struct Case {
    uint32_t width, height, count;
    uint32_t want_width, want_height, want_count;
  };
  const Case cases[] = {
      {0, 32, 1, 1, 32, 1},  // halving a width of 1 gives 0, which becomes 1
      {128, 64, 512, 64, 32, 256},  // never past the picture, nor past 256 frames
      {16, 16, 0, 16, 16, 1},  // halving a count of 1 gives 0, which becomes 1
  };
  for (const Case &c : cases) {
    state.frame_width = c.width;
    state.frame_height = c.height;
    state.frame_count = c.count;
    ClampImportFrames(state);
    EXPECT_EQ(state.frame_width, c.want_width);
    EXPECT_EQ(state.frame_height, c.want_height);
    EXPECT_EQ(state.frame_count, c.want_count);
  }
  state.frame_width = state.frame_height = 32;
  state.frame_count = 2;
  EXPECT_TRUE(ImportFramesFit(state));
  state.frame_count = 3;
  EXPECT_FALSE(ImportFramesFit(state)) << "three 32 x 32 frames do not fit a 64 x 32 picture";
  state.bitmap = ImageBitmap{};
}

TEST(ImportImageRules, TheFrameGridCoversThePreview) {
  // A 1024 x 512 sheet cut into 512 x 256 frames: 2 x 2 cells over the
  // 500 x 250 preview.
  ImageImportState state;
  state.bitmap.width = 1024;
  state.bitmap.height = 512;
  state.frame_width = 512;
  state.frame_height = 256;
  state.frame_count = 4;
  ImVec2 cell;
  const std::vector<ImportFrameCell> cells = ImportFrameCells(state, 500, 250, 500, &cell);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_FLOAT_EQ(cell.x, 250);
  EXPECT_FLOAT_EQ(cell.y, 125);
  const float want[4][2] = {{0, 0}, {250, 0}, {0, 125}, {250, 125}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(cells[size_t(i)].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(cells[size_t(i)].y, want[i][1]) << i;
  }
  // Rows that start below the preview are not drawn.
  state.frame_count = 16;
  EXPECT_EQ(ImportFrameCells(state, 500, 250, 125, nullptr).size(), 2u);
  state.bitmap = ImageBitmap{};
}

class ImagesWindowTest : public ImageLibraryFixture {
 protected:
  // Frame f of a sheet has every texel (f * 20, 255 - f * 20, 40, 255).
  static ImageBitmap Sheet(uint32_t columns, uint32_t rows, uint32_t side) {
    return PatternBitmap(columns * side, rows * side, [=](uint32_t x, uint32_t y) {
      const uint32_t f = (y / side) * columns + x / side;
      return 0xFF000000u | (40u << 16) | ((255 - f * 20) << 8) | (f * 20);
    });
  }
};

TEST_F(ImagesWindowTest, UsageLinesAndFilterCounts) {
  const uint64_t a = Import(Sheet(1, 1, 8), "a.png", ImageFormat_Rgba);
  const uint64_t b = Import(Sheet(2, 1, 8), "b.png", ImageFormat_Rgba);
  const uint64_t c = Import(Sheet(1, 2, 8), "c.png", ImageFormat_Rgba);
  ASSERT_TRUE(a && b && c);
  images.usage_changed = false;  // the bits below stand as set
  for (uint32_t i = 0; i < images.Count(); ++i) images.entries.values.data[i].usage = 0;
  Entry(a).usage = kImageUsageParticle | kImageUsageMask;
  Entry(b).usage = kImageUsageSpawnMap | kImageUsageLayer;
  EXPECT_EQ(ImageUsageText(images, Entry(a)), "Used as: Particle, Mask");
  EXPECT_EQ(ImageUsageText(images, Entry(b)), "Used as: Image Layer, Emission Map");
  EXPECT_EQ(ImageUsageText(images, Entry(c)), "Not used");
  EXPECT_EQ(ImageUsageText(images, Entry(images.default_hash)), "Default image");
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterAll), 4u);
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterParticles), 1u);
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterMasks), 1u);
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterLayers), 1u);
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterEmissionMaps), 1u);
  EXPECT_EQ(CountImagesForFilter(images, kImageFilterUnused), 1u) << "the default image is never unused";
}

TEST_F(ImagesWindowTest, AnImportedSheetHasTheFramesOfItsLayout) {
  // A 4 x 2 sheet of 16-pixel frames: the dialog's count for 16 x 16 frames
  // is 8, and frame i of the texture is the sheet's cell (i mod 4, i div 4).
  const uint32_t count = ImportFrameCount(64, 32, 16, 16);
  ASSERT_EQ(count, 8u);
  const uint64_t hash = Import(Sheet(4, 2, 16), "sheet.png", ImageFormat_Rgba, count, 16, 16);
  ASSERT_NE(hash, 0u);
  const ImageEntry &entry = Entry(hash);
  EXPECT_EQ(entry.frame_count, 8u);
  EXPECT_EQ(entry.frame_width, 16.0f);
  ASSERT_NE(entry.collection_image, nullptr);
  ASSERT_EQ(entry.collection_image->frames.size(), 8u);
  const TextureUpload plan = PlanTextureUpload(*entry.collection_image, false);
  std::vector<uint8_t> staging(plan.bytes);
  FillTextureStaging(*entry.collection_image, plan, staging.data());
  ASSERT_EQ(staging.size(), 8u * 16 * 16 * 4);
  for (uint32_t f = 0; f < 8; ++f) {
    const uint8_t *texel = staging.data() + size_t(f) * 16 * 16 * 4 + (5 * 16 + 7) * 4;
    EXPECT_EQ(texel[0], f * 20) << "frame " << f;
    EXPECT_EQ(texel[1], 255 - f * 20) << "frame " << f;
  }
}

TEST_F(ImagesWindowTest, ConvertAllRunsOnTheWorkerAndReadsBack) {
  // Two colour pictures large enough that block-compressing them takes the
  // worker a while: the frame that starts them returns at once, with both
  // marked as converting (the thumbnails' spinners), and the results read
  // back with the KTX2 reader within the codec's error.
  const uint64_t a = Import(Sheet(8, 8, 48), "a.png", ImageFormat_Rgba);
  const uint64_t b =
      Import(PatternBitmap(384, 384,
                           [](uint32_t x, uint32_t y) {
                             return 0xFF000000u | ((x * 3) & 0xFF) | (((y * 5) & 0xFF) << 8) | (((x + y) & 0xFF) << 16);
                           }),
             "b.png", ImageFormat_Rgba);
  ASSERT_TRUE(a && b);
  for (uint64_t hash : {a, b}) {
    EnsureImageAnalysed(context, Entry(hash));
  }
  Collect();
  ConvertibleCounts counts;
  CountConvertibleImages(context, &counts, true, &conversions);
  ASSERT_EQ(counts.to_convert, 2u);
  ASSERT_EQ(conversions.size(), 2u);
  const auto start = std::chrono::steady_clock::now();
  CollectImageJobs(context, nullptr, false);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(worker.IsConversionPending(a) && worker.IsConversionPending(b)) << "both show as converting";
  EXPECT_LT(ms, 2000) << "the conversions run off the frame";
  EXPECT_TRUE(conversions.empty());
  Collect();
  ASSERT_EQ(images.Count(), 3u);
  for (uint32_t i = 0; i < images.Count(); ++i) {
    ImageEntry &entry = images.entries.values.data[i];
    if (entry.hash == images.default_hash) continue;
    EXPECT_EQ(entry.format, ImageFormat_RgbaBc7) << entry.name.c_str();
    Ktx2Image *ktx2 = LoadKtx2(entry.file_bytes.data, entry.file_bytes.size);
    ASSERT_NE(ktx2, nullptr) << entry.name.c_str();
    EXPECT_EQ(ktx2->width, 384u);
    FreeKtx2(ktx2);
    ImageBitmap decoded{};
    ASSERT_TRUE(DecodeImage(entry.file_bytes.data, entry.file_bytes.size, entry.format, 0, 0, decoded));
    ImageBitmap original = std::string(entry.name.c_str()) == "a.ktx2" ? Sheet(8, 8, 48) : ImageBitmap{};
    if (original.pixels) {
      double error = 0;
      for (uint64_t t = 0; t < original.size; ++t) error += std::abs(int(original.pixels[t]) - int(decoded.pixels[t]));
      EXPECT_LT(error / double(original.size), 2.0) << "BC7 keeps flat frames within its error";
    }
    FreeImageBitmap(original);
    FreeImageBitmap(decoded);
  }
}

}  // namespace
