// Bitmap spawn maps: grid sizes, weights by channel and threshold, shared
// builds, frames clamped to the image, maps released only when unused, and
// the whole-line rewrite of history texts.
#include "image_library_fixture.h"

#include "library/images_internal.h"

namespace {

using namespace image_test;

// Shared setup for the map tests: AddImage puts an image in both stores and hands back its hash,
// and Bitmap points an emitter's controls at that hash. Neither builds a map, so a test must call
// a build or rebuild function itself.
class BitmapSpawnMapTest : public ImageLibraryFixture {
 protected:
  // A PNG image of the pixels added to the library and the image library.
  uint64_t AddImage(ImageBitmap bitmap, uint32_t frames = 1, uint32_t fw = 0, uint32_t fh = 0) {
    ByteArray bytes = {};
    // The hash is taken over the encoded PNG bytes, not the raw pixels, and it is the key that
    // links the stored record, Entry() and spawn_map_source_hash.
    EXPECT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, bytes));
    const uint64_t hash = ImageBytesHash(bytes.data, bytes.size);
    CollectionImage *image = AddImageToCollection(images.collection, bitmap, true, frames, fw, fh, ImageFormat_Rgba);
    // Fewer than two frames takes the still-image record, more takes the sheet record. Both read
    // the frame size back from the image just added, so the collection has to be filled first.
    if (frames < 2)
      StoreStillImageRecord(images, image, "map.png", bytes.data, bytes.size, float(image->frame_width),
                            float(image->frame_height), hash);
    else
      StoreImageRecord(images, image, "map.png", bytes.data, bytes.size, float(image->frame_width),
                       float(image->frame_height), hash);
    Entry(hash).format = ImageFormat_Rgba;
    bytes.free();
    return hash;
  }
  // Resets threshold, channel and source frame so that nothing leaks from one case to the next,
  // but leaves spawn_map_hash as it was. The returned reference lets a test change single fields
  // before building.
  emb_spawn_controls &Bitmap(emb_effect_descriptor *d, uint64_t source, uint32_t resolution) {
    emb_spawn_controls &c = ControlsOf(d);
    c.emission_type = embEmissionType_bitmap;
    c.spawn_map_source_hash = source;
    c.spawn_map_resolution = resolution;
    c.spawn_map_threshold = 0;
    c.spawn_map_channel = 0;
    c.spawn_map_source_frame = 0;
    return c;
  }
};

TEST_F(BitmapSpawnMapTest, GridFollowsTheLongerSideAndNeverExceedsTheFrame) {
  const uint64_t source = AddImage(MakeBitmap(100, 50, {255, 255, 255, 255}));
  // For the 100 x 50 image, 64 scales the shorter side to 64 * 50 / 100 = 32. 256 is cut to the
  // image's own size, and 1 would give half a cell in height, which is raised to 1.
  struct Case {
    uint32_t resolution, width, height;
  } cases[] = {{64, 64, 32}, {256, 100, 50}, {1, 1, 1}, {100, 100, 50}};
  for (const Case &c : cases) {
    emb_spawn_controls &controls = Bitmap(spark, source, c.resolution);
    std::vector<uint8_t> cells;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(BuildSpawnMapCells(images, controls, &cells, &w, &h)) << c.resolution;
    EXPECT_EQ(w, c.width) << c.resolution;
    EXPECT_EQ(h, c.height) << c.resolution;
    EXPECT_EQ(cells.size(), size_t(w) * h);
  }
}

TEST_F(BitmapSpawnMapTest, WeightsByChannelAndThreshold) {
  // Left half: transparent red; right half: half-opaque (r, g, b) = (200, 100, 50).
  const uint64_t source = AddImage(PatternBitmap(4, 2, [](uint32_t x, uint32_t) {
    return x < 2 ? 0x000000FFu : (0x80u << 24) | (50u << 16) | (100u << 8) | 200u;
  }));
  // Colour channels are scaled by alpha 128 and rounded down: luminance is 30050 * 128 / 65280 =
  // 58, red 100, green 50 and blue 25. Threshold 129 is just above the alpha of 128, so the cell
  // drops to 0.
  struct Case {
    uint32_t channel, threshold;
    uint8_t right;
  } cases[] = {
      {0, 0, 128},  // alpha
      {1, 0, uint8_t((54 * 200 + 183 * 100 + 19 * 50) * 128 / 65280)},  // luminance
      {2, 0, uint8_t(128 * 200 / 255)},
      {3, 0, uint8_t(128 * 100 / 255)},
      {4, 0, uint8_t(128 * 50 / 255)},
      {0, 129, 0},  // below the threshold
  };
  for (const Case &c : cases) {
    emb_spawn_controls &controls = Bitmap(spark, source, 64);
    controls.spawn_map_channel = c.channel;
    controls.spawn_map_threshold = c.threshold;
    std::vector<uint8_t> cells;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(BuildSpawnMapCells(images, controls, &cells, &w, &h));
    // Resolution 64 is cut to the 4 texel width, so cells map one to one to texels and index 3 is
    // the right end of the first row.
    ASSERT_EQ(w, 4u);
    EXPECT_EQ(cells[0], 0) << "transparent texels never spawn, whatever the threshold";
    EXPECT_EQ(cells[3], c.right) << c.channel << " " << c.threshold;
  }
}

TEST_F(BitmapSpawnMapTest, FramesAreTakenFromTheSheetAndClampedToTheImage) {
  // Four 4 x 4 frames in a 2 x 2 sheet; frame i has alpha 10 * (i + 1).
  const uint64_t source = AddImage(
      PatternBitmap(8, 8,
                    [](uint32_t x, uint32_t y) { return uint32_t(10 * (1 + x / 4 + 2 * (y / 4))) << 24 | 0xFFFFFF; }),
      4, 4, 4);
  emb_spawn_controls &controls = Bitmap(spark, source, 64);
  // Frame 9 is past the last index, 3. The rebuild writes the clamped value back into the
  // controls, and frame 3 (x and y from 4 to 7) has alpha 10 * (1 + 1 + 2) = 40.
  controls.spawn_map_source_frame = 9;
  RebuildSpawnMapsForImage(images, source);
  EXPECT_EQ(controls.spawn_map_source_frame, 3u);
  const emb_spawn_map *map = library->spawn_maps.Find(controls.spawn_map_hash);
  ASSERT_NE(map, nullptr);
  std::vector<uint8_t> cells;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(BuildSpawnMapCells(images, controls, &cells, &w, &h));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(cells[0], 40);
}

TEST_F(BitmapSpawnMapTest, EqualSettingsShareOneMapAndUnusedMapsGo) {
  // The largest alpha is (15 + 15) * 8 = 240, so the sum never overflows the top byte.
  const uint64_t source = AddImage(PatternBitmap(16, 16, [](uint32_t x, uint32_t y) { return ((x + y) * 8u) << 24; }));
  Bitmap(spark, source, 64);
  Bitmap(smoke, source, 64);
  RebuildSpawnMapsForImage(images, source);
  const uint64_t shared = ControlsOf(spark).spawn_map_hash;
  // Zero is what a failed build returns, so without this check two failures would pass as a shared
  // map.
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(ControlsOf(smoke).spawn_map_hash, shared);
  EXPECT_EQ(library->spawn_maps.Count(), 1u);
  // One emitter changes its resolution: the shared map stays for the other.
  ControlsOf(smoke).spawn_map_resolution = 8;
  RebuildSpawnMapsForImage(images, source);
  EXPECT_NE(ControlsOf(smoke).spawn_map_hash, shared);
  EXPECT_TRUE(library->spawn_maps.Contains(shared));
  // Now both move off it: it goes.
  ControlsOf(spark).spawn_map_resolution = 8;
  RebuildSpawnMapsForImage(images, source);
  EXPECT_FALSE(library->spawn_maps.Contains(shared));
  EXPECT_EQ(library->spawn_maps.Count(), 1u);
  EXPECT_GT(host.stage_waits, 0);
  // Releasing a map still in use does nothing.
  ReleaseSpawnMap(images, ControlsOf(spark).spawn_map_hash, source);
  EXPECT_EQ(library->spawn_maps.Count(), 1u);
}

TEST_F(BitmapSpawnMapTest, RestoringAnEffectRebuildsMissingMaps) {
  const uint64_t source = AddImage(MakeBitmap(8, 8, {0, 0, 0, 200}));
  Bitmap(spark, source, 64);
  RebuildSpawnMapsForImage(images, source);
  const uint64_t map = ControlsOf(spark).spawn_map_hash;
  // Takes the map out of the library while the controls keep its hash, the state that restoring
  // must notice. Getting the same hash back shows that equal settings and pixels give an equal
  // key.
  emb__remove_spawn_map(library, map);
  RestoreEffectSpawnMaps(images, effect);
  EXPECT_EQ(ControlsOf(spark).spawn_map_hash, map);
  EXPECT_TRUE(library->spawn_maps.Contains(map));
}

TEST_F(BitmapSpawnMapTest, MissingSourcesBuildNothing) {
  // No image was added under 999, so the lookup of the source fails and the result is 0, meaning
  // no map.
  emb_spawn_controls &controls = Bitmap(spark, 999, 64);
  EXPECT_EQ(BuildBitmapSpawnMap(images, controls), 0u);
}

TEST(ReplaceKeyValueInText, OnlyWholeLinesChange) {
  // Covers a longer number that starts with the old value (1234), a carriage return that must
  // survive, a longer key that ends in the searched one, repeated lines that all change, and empty
  // text.
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {"image_hash=123", "image_hash=7"},
      {"image_hash=123\nimage_hash=1234\n", "image_hash=7\nimage_hash=1234\n"},
      {"a=1\nimage_hash=123\r\nb=2", "a=1\nimage_hash=7\r\nb=2"},
      {"x_image_hash=123\n", "x_image_hash=123\n"},
      {"image_hash=123\nimage_hash=123", "image_hash=7\nimage_hash=7"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    // The call edits text in place and returns whether anything changed. Wrapping c.text in a
    // std::string makes the comparison one of contents rather than of pointers.
    EXPECT_EQ(emb_editor::ReplaceKeyValueInText(text, "image_hash", 123, 7), std::string(c.text) != c.expect);
    EXPECT_EQ(text, c.expect) << c.text;
  }
}

}  // namespace
