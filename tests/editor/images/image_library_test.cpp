// The image library: the default image (checked against libxxhash), names,
// usage bits and filters, removal of deleted images, collections, loading,
// and KTX2 levels that outlive the entry's bytes.
#include "image_library_fixture.h"

#include <xxhash.h>

#include "library/images_internal.h"

namespace {

using namespace image_test;

// Its helper puts an image in three places that must agree: the image collection, the entry list
// and the runtime library's records. The tests can then check each of them by the one hash.
class ImageLibraryTest : public ImageLibraryFixture {
 protected:
  // An image stored as a library load stores it: PNG bytes of the pixels.
  uint64_t AddPng(const char *name, uint32_t colour, uint32_t size = 4) {
    // With `true` below, the bitmap's pixels go to the collection image and are not freed here.
    // The tests that pass `false` free their bitmap themselves.
    ImageBitmap bitmap = PatternBitmap(size, size, [&](uint32_t, uint32_t) { return colour; });
    ByteArray bytes = {};
    EXPECT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, bytes));
    // The key is the hash of the encoded bytes, not of the pixels. Two calls with the same colour
    // and size would give equal bytes and one shared key, so each call within a test passes its
    // own colour.
    const uint64_t hash = ImageBytesHash(bytes.data, bytes.size);
    CollectionImage *image = AddImageToCollection(images.collection, bitmap, true, 1, 0, 0, ImageFormat_Rgba);
    EXPECT_EQ(StoreStillImageRecord(images, image, name, bytes.data, bytes.size, float(size), float(size), hash), hash);
    // The library's record is separate from the entry but points at the same collection image,
    // which ties a runtime shape to its texture.
    emb_image_data record{};
    record.host_image = image;
    record.file_name.Set(name);
    record.hash = hash;
    record.frame_width = record.frame_height = float(size);
    record.frame_count = 1;
    record.format = ImageFormat_Rgba;
    emb__add_shape(library, &record);
    bytes.free();
    return hash;
  }
};

TEST_F(ImageLibraryTest, DefaultImageIsAWhiteDiscKeyedByItsXxh64) {
  const uint8_t *p = DefaultImagePixels();
  // 256 bytes are the whole image: 8 x 8 texels of 4 bytes, hashed with seed 0.
  EXPECT_EQ(DefaultImageHash(), XXH64(p, 256, 0));
  EXPECT_EQ(images.default_hash, DefaultImageHash());
  // Opaque white columns per row; every other texel is all zero.
  const int first[8] = {3, 2, 1, 0, 0, 1, 2, 3};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Each row is symmetric, so its first white column also gives its last. Row 0 has first = 3,
      // so columns 3 and 4 are white; row 3 has first = 0, so all eight are.
      const uint8_t expect = x >= first[y] && x < 8 - first[y] ? 255 : 0;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(p[(y * 8 + x) * 4 + c], expect) << x << "," << y;
    }
  ASSERT_EQ(images.Count(), 1u);
  const ImageEntry &entry = Entry(images.default_hash);
  EXPECT_STREQ(entry.name.c_str(), "default_shape");
  EXPECT_STREQ(entry.creation_name.c_str(), "default_shape");
  EXPECT_EQ(entry.format, ImageFormat_RgbaRaw);
  EXPECT_EQ(entry.file_bytes.size, 256u);
  EXPECT_EQ(entry.frame_count, 1u);
  EXPECT_FLOAT_EQ(entry.frame_width, 8);
  // Installing it again changes nothing; the library holds its record.
  EXPECT_EQ(InstallDefaultImage(images), DefaultImageHash());
  EXPECT_EQ(images.Count(), 1u);
  EXPECT_EQ(images.collection.images.size(), 1u);
  ASSERT_TRUE(library->images.Contains(DefaultImageHash()));
  // The entry and the library's record must share one collection image, even after the second
  // install.
  EXPECT_EQ(library->images.Find(DefaultImageHash())->host_image, entry.collection_image);
  // Nothing uses it, yet it is never counted or queued as unused.
  EXPECT_EQ(CountUnusedImages(images), 0u);
  QueueUnusedImagesForRemoval(images);
  EXPECT_TRUE(images.deleted.empty());
  // Filter 5 selects the unused images, and the default image is kept out of it just as it is kept
  // out of the count.
  EXPECT_FALSE(ImageMatchesFilter(images, entry, 5));
}

// Each case renames the image whose hash is `own`. That image is left out of the duplicate check,
// so a name may change only its letter case. Names are compared without regard to case.
TEST_F(ImageLibraryTest, NameValidation) {
  const uint64_t smoke_hash = AddPng("smoke.png", 0xFF00FF00u);
  const uint64_t spark_hash = AddPng("spark.png", 0xFF0000FFu);
  struct Case {
    const char *name;
    uint64_t own;
    const char *message;
  } cases[] = {
      {"", spark_hash, "The name cannot be empty."},
      {"a,b.png", spark_hash, "The name cannot contain a comma."},
      {"Smoke.PNG", spark_hash, "That name is already in the library."},
      {"SMOKE.png", smoke_hash, ""},  // its own name in other letters
      {"DEFAULT_SHAPE", spark_hash, "That name is already in the library."},
      {"flare.png", spark_hash, ""},
  };
  for (const Case &c : cases) {
    // The old text shows that a valid name also clears the message instead of leaving it
    // untouched.
    std::string message = "stale";
    // An empty expected message stands for a valid name, so one column of the table gives both the
    // result and the text.
    EXPECT_EQ(ValidateImageName(images, c.name, &message, c.own), c.message[0] == 0) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  EXPECT_TRUE(ImageNameExists(images, "SPARK.png"));
  EXPECT_FALSE(ImageNameExistsExcept(images, "SPARK.png", spark_hash));
}

TEST_F(ImageLibraryTest, UniqueNamesNumberTheStem) {
  AddPng("spark.png", 1);
  AddPng("a.b.png", 2);
  AddPng(".hidden", 3);
  AddPng("noext", 4);
  AddPng("twice.png", 5);
  AddPng("twice_1.png", 6);
  struct Case {
    const char *name, *expect;
  } cases[] = {
      {"spark.png", "spark_1.png"}, {"SPARK.png", "SPARK_1.png"}, {"a.b.png", "a_1.b.png"},
      {".hidden", ".hidden_1"},     {"noext", "noext_1"},         {"twice.png", "twice_2.png"},
  };
  // The number goes before the first dot, so "a.b.png" gives "a_1.b.png", but a leading dot does
  // not start an extension. "twice.png" skips to 2 because "twice_1.png" is taken, and "SPARK.png"
  // collides with "spark.png" yet keeps its own capitals.
  for (const Case &c : cases) EXPECT_STREQ(MakeUniqueImageName(images, c.name).c_str(), c.expect) << c.name;
  // A name at the length limit keeps its number and extension.
  const std::string longest = std::string(251, 'x') + ".png";
  AddPng(longest.c_str(), 7);
  const emb_str256 unique = MakeUniqueImageName(images, longest.c_str());
  EXPECT_EQ(unique.length(), 255u);
  // The name is already 255 characters long, so the stem gives way to the number: 251 letters
  // shrink to 249, and the six characters of "_1.png" fill the rest.
  EXPECT_EQ(std::string(unique.c_str()).substr(249), "_1.png");
}

TEST_F(ImageLibraryTest, UsageBitsFiltersAndUnusedImages) {
  const uint64_t particle = AddPng("particle.png", 1);
  const uint64_t map = AddPng("map.png", 2);
  const uint64_t mask = AddPng("mask.png", 3);
  const uint64_t layer = AddPng("layer.png", 4);
  const uint64_t unused = AddPng("unused.png", 5);
  ControlsOf(spark).image_hash = particle;
  ControlsOf(smoke).emission_type = embEmissionType_bitmap;
  ControlsOf(smoke).spawn_map_source_hash = map;
  // A second user of the same image, this time a ribbon: the usage is a set of bits, so the
  // particle bit is simply set once.
  ControlsOf(trail).image_hash = particle;
  int32_t mask_type = -1, layer_type = -1;
  ASSERT_TRUE(FindPostEffectType("image_mask", &mask_type));
  ASSERT_TRUE(FindPostEffectType("image_layer", &layer_type));
  PostEffect m = MakePostEffect(mask_type), l = MakePostEffect(layer_type);
  m.image_hash = mask;
  l.image_hash = layer;
  // Post effects are not part of the library. The usage scan reaches them through the host's
  // for_each_post_effect, which walks these profiles.
  host.profiles.push_back({effect, {m, l}});

  // This call also brings the usage bits of the entries up to date, so it has to come before the
  // checks of `usage`.
  EXPECT_EQ(CountUnusedImages(images), 1u);
  EXPECT_EQ(Entry(particle).usage, uint32_t(kImageUsageParticle));
  EXPECT_EQ(Entry(map).usage, uint32_t(kImageUsageSpawnMap));
  EXPECT_EQ(Entry(mask).usage, uint32_t(kImageUsageMask));
  EXPECT_EQ(Entry(layer).usage, uint32_t(kImageUsageLayer));
  EXPECT_EQ(Entry(unused).usage, 0u);
  for (int32_t filter = 1; filter <= 6; ++filter) {
    uint32_t matches = 0;
    for (uint32_t i = 0; i < images.Count(); ++i)
      matches += ImageMatchesFilter(images, images.entries.values.data[i], filter);
    // Filters 1 to 5 each match exactly one of the six images, and 6 matches all. Filter 5 finds
    // only "unused.png", although the default image has no user either.
    EXPECT_EQ(matches, filter == 6 ? images.Count() : 1u) << filter;
  }
  // Entries sharing the mask first, then the unused, then the rest (indexes
  // are insertion order: default 0, particle 1 ... unused 5).
  std::vector<uint32_t> order;
  FilterImagesByUsage(images, kImageUsageMask | kImageUsageLayer, &order);
  EXPECT_EQ(order, std::vector<uint32_t>({3, 4, 0, 5, 1, 2}));
  // No entry shares a bit with an empty mask, so the first group is empty: the unused 0 and 5
  // lead, and 1 to 4 follow in insertion order.
  FilterImagesByUsage(images, 0, &order);
  EXPECT_EQ(order, std::vector<uint32_t>({0, 5, 1, 2, 3, 4}));
  // A hidden effect uses nothing.
  effect->property_flags |= embPropertyFlag_hidden;
  // The test writes the effect's flag directly, so it has to report the change itself for the bits
  // to be worked out again. The five are all images but the default.
  images.usage_changed = true;
  EXPECT_EQ(CountUnusedImages(images), 5u);
  effect->property_flags &= ~uint32_t(embPropertyFlag_hidden);
  QueueUnusedImagesForRemoval(images);
  // The effect is visible again, and the queue must follow that and not the count of five just
  // taken.
  EXPECT_EQ(images.deleted, std::vector<uint64_t>({unused}));
}

TEST_F(ImageLibraryTest, RemovingDeletedImagesLeavesEmittersOnTheDefaultImage) {
  const uint64_t gone = AddPng("gone.png", 1);
  const uint64_t kept = AddPng("kept.png", 2);
  ControlsOf(spark).image_hash = gone;
  ControlsOf(smoke).image_hash = kept;
  CollectionImage *kept_image = Entry(kept).collection_image;
  // The default image is queued as well, to show that the removal skips it.
  images.deleted = {gone, images.default_hash};
  RemoveDeletedImages(images);
  EXPECT_EQ(images.Find(gone), nullptr);
  EXPECT_NE(images.Find(images.default_hash), nullptr) << "the default image is never removed";
  EXPECT_FALSE(library->images.Contains(gone));
  EXPECT_EQ(ControlsOf(spark).image_hash, images.default_hash);
  EXPECT_EQ(ControlsOf(smoke).image_hash, kept);
  // The collection closed up and the moved image knows its new place.
  ASSERT_EQ(images.collection.images.size(), 2u);
  // The images stood at 0 (default), 1 (gone) and 2 (kept), so the kept one moves to place 1. Its
  // address stays the same, as the entry and the library's record point at it; only its index
  // changes.
  EXPECT_EQ(images.collection.images[kept_image->index], kept_image);
  EXPECT_EQ(Entry(kept).collection_image, kept_image);
  EXPECT_TRUE(images.deleted.empty());
  EXPECT_EQ(host.uploads, 1);
  EXPECT_EQ(host.restarts, 1);
}

// `pending` says how many images at the end of the collection still need a texture, so those
// images must stay a closed run at the end whenever one before them is removed.
TEST_F(ImageLibraryTest, RemovingAnImageKeepsImagesWaitingForTexturesLast) {
  images.collection.pending.store(0);  // the default image has its texture
  ImageBitmap b = MakeBitmap(2, 2, {1, 2, 3, 4});
  CollectionImage *textured = AddImageToCollection(images.collection, b, false, 1, 0, 0, ImageFormat_Rgba);
  // Zeroing the count stands in for a texture build, as the recording host does it. Of the three
  // images, only the one added next is left waiting.
  images.collection.pending.store(0);
  CollectionImage *waiting = AddImageToCollection(images.collection, b, false, 1, 0, 0, ImageFormat_Rgba);
  FreeImageBitmap(b);
  CollectionImage *first = images.collection.images[0];
  // Moving the last image into the gap would put the waiting one at place 0, outside the counted
  // end. The textured image has to fill the gap instead, giving textured, waiting.
  RemoveImageFromCollection(first, &host.seam);
  (void)textured;
  ASSERT_EQ(images.collection.pending.load(), 1u);
  EXPECT_EQ(images.collection.images.back(), waiting) << "the next texture build must still find it";
  for (uint32_t i = 0; i < images.collection.images.size(); ++i) EXPECT_EQ(images.collection.images[i]->index, i);
  // With nothing waiting, the last image fills the gap.
  images.collection.pending.store(0);
  RemoveImageFromCollection(images.collection.images[0], &host.seam);
  ASSERT_EQ(images.collection.images.size(), 1u);
  EXPECT_EQ(images.collection.images[0], waiting);
  EXPECT_EQ(waiting->index, 0u);
  // The default image's entry pointed at the removed first image.
  RemoveImageEntry(images, images.default_hash);
}

TEST_F(ImageLibraryTest, ClearingTheListAdvancesItsGeneration) {
  AddPng("a.png", 1);
  const uint32_t before = images.generation.load();
  ReleaseImageLibrary(images);
  // One release advances the generation by exactly one, however many images it drops; here it
  // drops two, the default image included.
  EXPECT_EQ(images.generation.load(), before + 1);
  EXPECT_EQ(images.Count(), 0u);
  EXPECT_TRUE(images.collection.images.empty());
  EXPECT_EQ(images.collection.pending.load(), 0u);
}

TEST_F(ImageLibraryTest, FrameRegionsInsetByHalfATexel) {
  ImageBitmap sheet = MakeBitmap(256, 128, {1, 2, 3, 4});
  CollectionImage *image = AddImageToCollection(images.collection, sheet, false, 8, 64, 64, ImageFormat_Rgba);
  FreeImageBitmap(sheet);
  // The sheet holds 256 / 64 = 4 columns and 128 / 64 = 2 rows, so 8 frames.
  ASSERT_EQ(image->frames.size(), 8u);
  // The sheet's pixels were freed above, so the image must have its own.
  EXPECT_TRUE(image->owns_pixels);
  // The count is of images, not frames: the default image and this sheet.
  EXPECT_EQ(images.collection.pending.load(), 2u);
  for (uint32_t i = 0; i < 8; ++i) {
    const FrameRegion &r = image->frames[i];
    EXPECT_EQ(r.frame_index, i);
    EXPECT_EQ(r.frame_count, 8u);
    // The coordinates are relative to the frame, not the sheet, so they are the same for all
    // eight: from 0.5 / 64 = 0.0078125 to 0.9921875.
    EXPECT_FLOAT_EQ(r.uv[0], 0.5f / 64);
    EXPECT_FLOAT_EQ(r.uv[3], 1 - 0.5f / 64);
  }
}

TEST_F(ImageLibraryTest, LoadedImagesThatDoNotDecodeAreCountedAndStoredEmpty) {
  // The load counts on the shared worker, not on the fixture's own. Taking the count resets it, so
  // failures left by earlier tests do not add to the one expected below.
  const uint32_t before = TheImageWorker().TakeUnreadableCount();
  (void)before;
  // A full eight-byte PNG signature followed by three stray bytes: enough to detect the format,
  // not enough to decode.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  emb_image_data record{};
  record.hash = ImageBytesHash(junk, sizeof junk);
  record.frame_count = 1;
  record.frame_width = record.frame_height = 4;
  LoadLibraryImage(images, images.collection, "shapes/broken.png", &record, junk, sizeof junk);
  EXPECT_EQ(TheImageWorker().TakeUnreadableCount(), 1u);
  EXPECT_EQ(record.format, ImageFormat_Rgba) << "detected from the PNG signature";
  const ImageEntry &entry = Entry(record.hash);
  EXPECT_STREQ(entry.name.c_str(), "broken.png");
  // The file's bytes are kept in full although no pixels came of them.
  EXPECT_EQ(entry.file_bytes.size, sizeof junk);
  EXPECT_EQ(entry.collection_image->bitmap.pixels, nullptr);
  EXPECT_EQ(record.host_image, entry.collection_image);
  // The entry's copy is aligned to 16 bytes whatever the alignment of the input, here a plain byte
  // array.
  EXPECT_EQ(uintptr_t(entry.file_bytes.data) % 16, 0u);
}

TEST_F(ImageLibraryTest, GpuShapesCarryEachFramesRectangleAndTexture) {
  emb_image_data record{};
  record.hash = 77;
  record.frame_count = 2;
  record.frame_width = record.frame_height = 32;
  record.format = ImageFormat_RgbaRaw;
  // Two frames of 32 x 32 side by side, 4 bytes per texel.
  std::vector<uint8_t> raw(64 * 32 * 4, 7);
  ImageLoadTarget target{&images, nullptr};
  LoadImageCallback("sheet.raw", &record, raw.data(), raw.size(), &target);
  CollectionImage *image = static_cast<CollectionImage *>(record.host_image);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->frame_count, 2u);
  // No textures are built here, so the test sets the texture index by hand. It must do so before
  // the shapes are built, since they copy it from the regions.
  for (FrameRegion &region : image->frames) region.bindless_index = 12;
  emb__add_shape(library, &record);
  ASSERT_TRUE(emb__build_gpu_shapes(&library->images, library->gpu_shapes, CollectionFrameLookup));
  const emb_image_data *stored = library->images.Find(77);
  emb_gpu_shape *shapes = emb_GetGPUShapeBuffer(library->gpu_shapes);
  for (uint32_t frame = 0; frame < 2; ++frame) {
    // The frames of an image take consecutive shapes, starting at the index in the library's own
    // record.
    const emb_gpu_shape &shape = shapes[stored->first_gpu_shape + frame];
    float uv[4];
    std::memcpy(uv, shape.host_area, 16);
    EXPECT_FLOAT_EQ(uv[0], 0.5f / 32);
    EXPECT_FLOAT_EQ(uv[2], 1 - 0.5f / 32);
    // The texture index fills the upper 16 bits and the frame the lower: 12 << 16 is 786432, so
    // the two frames give 786432 and 786433.
    EXPECT_EQ(shape.host_value, (12u << 16) | frame);
  }
  EXPECT_EQ(Entry(77).frame_count, 2u);
  EXPECT_NE(Entry(77).animated_frames, nullptr);
}

// The levels of an uncompressed KTX2 file are read in place; they must stay
// readable after the entry's own bytes are gone (AddressSanitizer checks).
TEST_F(ImageLibraryTest, Ktx2LevelsOutliveTheEntrysBytes) {
  // Red rises with x and green with y, both in steps of 16 from 0 to 240, so the levels hold
  // varied data.
  ImageBitmap bitmap = PatternBitmap(16, 16, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 16) | (y << 12); });
  ByteArray bytes = {};
  ASSERT_TRUE(EncodeImage(bitmap, ImageFormat_RgbaBc7, 1, 0, 0, false, bytes));
  const uint64_t hash = ImageBytesHash(bytes.data, bytes.size);
  CollectionImage *image = AddImageToCollection(images.collection, bitmap, true, 1, 0, 0, ImageFormat_RgbaBc7);
  ASSERT_EQ(StoreStillImageRecord(images, image, "b.ktx2", bytes.data, bytes.size, 16, 16, hash), hash);
  // The entry has its own copy of the file by now, which is what AttachKtx2ToImage reads below.
  bytes.free();
  ImageEntry &entry = Entry(hash);
  entry.format = ImageFormat_RgbaBc7;
  AttachKtx2ToImage(image, entry.file_bytes);
  ASSERT_NE(image->ktx2, nullptr);
  // The sides halve down to one texel: 16, 8, 4, 2, 1.
  ASSERT_EQ(image->ktx2->level_count, 5u);
  // Only the entry goes; the collection image and its levels stay. `entry` refers to nothing from
  // here on.
  RemoveImageEntry(images, hash);  // frees the entry's bytes
  uint64_t sum = 0;
  for (uint32_t level = 0; level < image->ktx2->level_count; ++level)
    for (uint64_t i = 0; i < image->ktx2->uncompressed_length[level]; ++i) sum += image->ktx2->level_data[level][i];
  // The sum makes the loop read every byte of every level, which is what the sanitizer needs to
  // see; a sum of zero would mean blank levels.
  EXPECT_NE(sum, 0u);
}

}  // namespace
