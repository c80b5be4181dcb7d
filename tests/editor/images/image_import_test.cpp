// Import, conversion and merge through the image worker, and the worker's
// own bookkeeping: one report of unreadable images, results kept back while
// the library is being replaced, stale generations dropped, queued jobs
// freed at shutdown.
#include "image_library_fixture.h"

#include <cinttypes>

#include "library/images_internal.h"
#include "requests/worker_requests.h"
#include "support/fifo_guard.h"
#include "support/scratch_folder.h"
#include "images/editor_images.h"
#include "platform/platform.h"

namespace {

using namespace image_test;

// The pictures are computed from a seed, so the same seed encodes to the same bytes and hash in
// each run, which the duplicate and merge tests depend on.
class ImageImportTest : public ImageLibraryFixture {
 protected:
  // Opaque, with equal red, green and blue, so a one-channel luminance kind can hold it without
  // loss. Seed 1 at x = 1, y = 0 gives 29 + 13 = 42, the pixel 0xFF2A2A2A.
  static ImageBitmap Grey(uint32_t seed, uint32_t size = 8) {
    return PatternBitmap(size, size, [seed](uint32_t x, uint32_t y) {
      const uint32_t v = (x * 29 + y * 7 + seed * 13) & 0xFF;
      return 0xFF000000u | v | (v << 8) | (v << 16);
    });
  }
  // Half-transparent with differing channels, so it needs all four. The seed shifts just the
  // lowest byte: seed 1 at x = 1, y = 2 gives 0x20, 0x22 and 0x0F, the pixel 0x800F2220.
  static ImageBitmap Colour(uint32_t seed, uint32_t size = 8) {
    return PatternBitmap(size, size, [seed](uint32_t x, uint32_t y) {
      return 0x80000000u | ((x * 31 + seed) & 0xFF) | (((y * 17) & 0xFF) << 8) | (((x ^ y) * 5 & 0xFF) << 16);
    });
  }
  // Builds one "key=value" line of a history snapshot. The longest key used here has 21
  // characters, so with 20 digits, the equals sign and the newline 43 of the 96 bytes are needed.
  std::string Line(const char *key, uint64_t value) {
    char text[96];
    std::snprintf(text, sizeof text, "%s=%" PRIu64 "\n", key, value);
    return text;
  }
};

// ---------------------------------------------------------------------------
// Import.

TEST_F(ImageImportTest, ImportAddsTheEntryTheLibraryRecordAndTheTexture) {
  const uint64_t hash = Import(Colour(1), "spark", ImageFormat_Rgba);
  ASSERT_NE(hash, 0u);
  const ImageEntry &entry = Entry(hash);
  EXPECT_STREQ(entry.name.c_str(), "spark.png");
  EXPECT_EQ(entry.format, ImageFormat_Rgba);
  // The hash is taken over the encoded file, not the pixels, so one picture stored as two kinds
  // counts as two images.
  EXPECT_EQ(hash, ImageBytesHash(entry.file_bytes.data, entry.file_bytes.size));
  EXPECT_TRUE(entry.analysed);
  EXPECT_FALSE(entry.analysis.grey);
  const emb_image_data *record = library->images.Find(hash);
  ASSERT_NE(record, nullptr);
  // The library record and the editor's entry must share one collection image, or the preview
  // would draw something other than the list shows.
  EXPECT_EQ(record->host_image, entry.collection_image);
  EXPECT_STREQ(library->image_file_info.Find(hash)->file_name.c_str(), "spark.png");
  EXPECT_EQ(host.texture_builds, 1);
  EXPECT_EQ(host.uploads, 1);
  // The library's image map changed under the running preview: its update
  // was waited for and the preview plays again.
  EXPECT_GE(host.stage_waits, 1);
  EXPECT_EQ(host.restarts, 1);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_FALSE(import.dialog_open);
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST_F(ImageImportTest, ImportingTheSameImageTwiceIsRefused) {
  const uint64_t hash = Import(Colour(1), "spark", ImageFormat_Rgba);
  ASSERT_NE(hash, 0u);
  // The new name does not help: equal pixels in the same kind encode to equal bytes, and the hash
  // decides. A refused import returns 0.
  EXPECT_EQ(Import(Colour(1), "other", ImageFormat_Rgba), 0u);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "This image is already in the library as 'spark.png'.");
  // The default image takes one place in the list, so one import makes two.
  EXPECT_EQ(images.Count(), 2u);
  EXPECT_EQ(library->images.Count(), 2u);
}

TEST_F(ImageImportTest, ANameClashGivesAUniqueNameAndANotice) {
  ASSERT_NE(Import(Colour(1), "spark", ImageFormat_Rgba), 0u);
  // Names are compared without regard to case, so "Spark.png" clashes with "spark.png", yet the
  // new entry keeps its own capital.
  const uint64_t second = Import(Colour(2), "Spark", ImageFormat_Rgba);
  ASSERT_NE(second, 0u);
  EXPECT_STREQ(Entry(second).name.c_str(), "Spark_1.png");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].first, "Image Imported");
  EXPECT_EQ(host.notices[0].second, "Added as 'Spark_1.png' because 'Spark.png' is already taken");
}

TEST_F(ImageImportTest, AnimatedImportKeepsItsFrameLayout) {
  // The last arguments are the frame count and the frame size: the 16x16 sheet splits into four
  // 8x8 frames, which the block kind stores as four KTX2 layers of width 8. The ".png" given in
  // the name gives way to the extension of the kind.
  const uint64_t hash = Import(Colour(3, 16), "sheet.png", ImageFormat_RgbaBc7, 4, 8, 8);
  ASSERT_NE(hash, 0u);
  const ImageEntry &entry = Entry(hash);
  EXPECT_STREQ(entry.name.c_str(), "sheet.ktx2");
  EXPECT_EQ(entry.frame_count, 4u);
  EXPECT_NE(entry.animated_frames, nullptr);
  ASSERT_NE(entry.collection_image->ktx2, nullptr);
  EXPECT_EQ(entry.collection_image->ktx2->layers, 4u);
  EXPECT_EQ(entry.collection_image->ktx2->width, 8u);
}

TEST_F(ImageImportTest, AFailedJobExplainsItselfAndChangesNothing) {
  ImageJob job;
  job.kind = kImageJobImport;
  job.error = "The image of 'x.png' could not be encoded.";
  // The job is handed over directly, without the worker. Its error text alone marks it as failed,
  // and that text reaches the user unchanged.
  ApplyImageImport(context, job);
  EXPECT_EQ(host.errors, std::vector<std::string>({job.error}));
  EXPECT_EQ(images.Count(), 1u);
}

TEST_F(ImageImportTest, ResultsOfAReplacedListAreDropped) {
  ImageBitmap bitmap = Colour(4);
  OpenImageImport(context, bitmap, "late", false);
  ImportImage(context);
  // Waiting finishes the job but does not collect it, so the clearing below falls between the
  // encoding and the delivery of its result.
  worker.WaitUntilIdle();
  ClearImageList(images);  // a library was opened meanwhile
  CollectImageJobs(context, nullptr, false);
  // Clearing removed the default image too, so a late result that was still applied would show up
  // as a count of 1.
  EXPECT_EQ(images.Count(), 0u);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST_F(ImageImportTest, FinishedJobsWaitWhileTheLibraryIsBeingReplaced) {
  ImageBitmap bitmap = Colour(5);
  OpenImageImport(context, bitmap, "waiting", false);
  ImportImage(context);
  worker.WaitUntilIdle();
  EXPECT_EQ(worker.JobCount(), 1u) << "finished but not collected";
  WorkerRequests requests;
  requests.Post(kRequestReleaseLibraryAssets);
  // Two separate conditions hold a result back: a posted release request in this call and the flag
  // in the next. The job stays counted in both, and the first call with neither applies it.
  CollectImageJobs(context, &requests, false);
  CollectImageJobs(context, nullptr, true);
  EXPECT_EQ(images.Count(), 1u);
  EXPECT_EQ(worker.JobCount(), 1u);
  CollectImageJobs(context, nullptr, false);
  EXPECT_EQ(images.Count(), 2u);
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST_F(ImageImportTest, UnreadableImagesAreReportedOnceAFrame) {
  worker.CountUnreadable();
  worker.CountUnreadable();
  worker.CountUnreadable();
  CollectImageJobs(context, nullptr, false);
  // The first call reports the total and resets it, so this one has nothing left to say.
  CollectImageJobs(context, nullptr, false);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "3 image(s) couldn't be read and will draw blank. They may use a format from a newer version of the "
            "editor, or be damaged.");
}

TEST_F(ImageImportTest, StoppingFreesQueuedJobsWithoutRunningThem) {
  // A long first job keeps the rest queued until the stop.
  ImageJob *slow = InitImageJob(kImageJobImport);
  slow->target_format = ImageFormat_RgbaBc7;
  slow->input_bitmap = Colour(6, 512);
  slow->name = "slow.ktx2";
  // The worker takes over the job here. The test frees none of them, and after Stop the pointers
  // must not be used.
  worker.QueueImageJob(slow);
  for (int i = 0; i < 3; ++i) {
    ImageJob *job = InitImageJob(kImageJobImport);
    job->target_format = ImageFormat_RgbaBc7;
    job->input_bitmap = Colour(7 + i, 256);
    worker.QueueImageJob(job);
  }
  // The list covers the running job as well as the queued ones: the slow import plus three,
  // wherever the worker has got to.
  EXPECT_EQ(worker.GetPendingImageImports().size(), 4u);
  worker.Stop();
  EXPECT_EQ(worker.JobCount(), 0u);
  EXPECT_FALSE(worker.JobsPending());
  EXPECT_TRUE(worker.GetPendingImageImports().empty());
  // Whether the slow job was cut short or finished during the stop, no result of it may be left to
  // collect.
  EXPECT_EQ(worker.PopFinishedImageJob(), nullptr);
}

TEST_F(ImageImportTest, PreviewsOfABlockKindRunOnTheWorkerAndStaleOnesAreIgnored) {
  ImageBitmap bitmap = Colour(8, 64);
  OpenImageImport(context, bitmap, "preview", false);
  const int shown = host.previews;
  import.format = ImageFormat_RgbaBc7;
  // Block encoding is slow, so it goes to the worker and the flag stays set until the result is
  // collected.
  UpdateImportPreview(context);
  EXPECT_TRUE(import.preview_running);
  import.format = ImageFormat_LuminanceAlpha;  // changed before the block preview came back
  // A PNG kind is previewed within the call. It also clears the flag, which makes the block job
  // still under way out of date.
  UpdateImportPreview(context);
  EXPECT_FALSE(import.preview_running);
  const int after_png = host.previews;
  EXPECT_GT(after_png, shown);
  // This delivers the outdated block result. Drawing it would show BC7 while the dialog is set to
  // Luminance + Alpha, so the preview count must not move.
  Collect();
  EXPECT_EQ(host.previews, after_png) << "the stale block result is ignored";
  EXPECT_EQ(worker.JobCount(), 0u);
  CloseImageImport(context);
}

TEST_F(ImageImportTest, ImageFilesOpenTheDialogOrWaitForANewName) {
  ScratchFolder folder("image_files");
  ImageBitmap bitmap = Colour(9);
  ByteArray png = {};
  ASSERT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, png));
  FreeImageBitmap(bitmap);
  // Writes a file into the scratch folder and returns its full path, the form in which the loader
  // and its error texts use it.
  auto write = [&](const std::string &name, const void *bytes, size_t size) {
    FILE *f = std::fopen(folder.File(name).c_str(), "wb");
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
    return folder.File(name);
  };
  const std::string spark = write("spark,big.png", png.data, png.size);
  ASSERT_TRUE(LoadParticleImageFile(context, spark.c_str(), true));
  EXPECT_TRUE(import.dialog_open);
  // The comma of the file name is replaced by an underscore before the name reaches the dialog.
  EXPECT_EQ(import.name, "spark_big.png");
  EXPECT_TRUE(import.assign_to_emitter);
  EXPECT_EQ(import.bitmap.width, 8u);
  ImportImage(context);
  Collect();
  ASSERT_EQ(images.Count(), 2u);
  // The same name again waits for the user's choice.
  ASSERT_TRUE(LoadParticleImageFile(context, spark.c_str(), false));
  // A taken name parks the picture in the pending fields with a numbered proposal instead of
  // opening the dialog with it. Nobody makes the choice in this test, so it frees the pending
  // bitmap itself.
  EXPECT_TRUE(import.name_in_use);
  EXPECT_EQ(import.pending_name, "spark_big.png");
  EXPECT_EQ(import.proposed_name, "spark_big_1.png");
  EXPECT_NE(import.pending_bitmap.pixels, nullptr);
  FreeImageBitmap(import.pending_bitmap);
  // A damaged file explains itself.
  const std::string broken = write("broken.png", png.data, 20);
  // Twenty bytes keep the PNG signature but end inside the header, so the file looks right at
  // first and fails on reading.
  EXPECT_FALSE(LoadParticleImageFile(context, broken.c_str(), false));
  EXPECT_EQ(host.errors.back(), "The image could not be read: " + broken);
  // So does a file of another format, however it is named: a run-length TGA
  // of 16000 x 7000 in 19 bytes opens nothing.
  const uint8_t tga[19] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0x58, 0x1B, 32, 8, 0xFF};
  const std::string fire = write("fire.png", tga, sizeof tga);
  // The content decides, not the ".png" in the name. At four bytes a pixel the claimed size would
  // ask for 448,000,000 bytes on the word of a 19-byte file.
  EXPECT_FALSE(LoadParticleImageFile(context, fire.c_str(), false));
  EXPECT_EQ(host.errors.back(), "The image could not be read: " + fire);
  EXPECT_FALSE(LoadParticleImageFile(context, folder.File("missing.png").c_str(), false));
  // A FIFO picked in the dialog is no image and never holds the editor.
  const std::string fifo = folder.File("pipe.png");
  ASSERT_TRUE(MakeFifo(fifo));
  // Starts as true, so the check below passes just when the call has returned and stored false.
  bool loaded = true;
  // Opening a FIFO for reading normally blocks until something opens it for writing. The guard
  // turns such a hang into a failed check instead of a stuck test run.
  EXPECT_TRUE(ReturnsWithin(20, fifo, [&] { loaded = LoadParticleImageFile(context, fifo.c_str(), false); }));
  EXPECT_FALSE(loaded);
  EXPECT_EQ(host.errors.back(), "The image could not be read: " + fifo);
  png.free();
}

TEST_F(ImageImportTest, TheImageDialogOffersPngAndJpegAndMayBeCancelled) {
  ScratchFolder folder("image_dialog");
  ImageBitmap bitmap = Colour(3);
  ByteArray png = {};
  ASSERT_TRUE(EncodeImage(bitmap, ImageFormat_Rgba, 1, 0, 0, false, png));
  FreeImageBitmap(bitmap);
  FILE *f = std::fopen(folder.File("picked.png").c_str(), "wb");
  std::fwrite(png.data, 1, png.size, f);
  std::fclose(f);
  png.free();
  std::vector<std::string> filters;
  std::string title;
  bool cancel = true;
  // The hook answers in place of the system dialog. It captures by reference, so changing cancel
  // between the calls switches its answer, and title and filters hold what the latest request
  // asked for.
  emb_platform::SetDialogHook([&](const emb_platform::DialogRequest &request) {
    title = request.title;
    filters.clear();
    for (const emb_platform::DialogFilter &filter : request.filters) {
      std::string text = filter.name + ":";
      for (const std::string &pattern : filter.patterns) text += " " + pattern;
      filters.push_back(text);
    }
    emb_platform::DialogResult result;
    result.chosen = !cancel;
    result.path = cancel ? "" : folder.File("picked.png");
    return result;
  });
  // A cancelled dialog returns false and leaves the import dialog closed.
  EXPECT_FALSE(LoadParticleImageDialog(context, false, nullptr));
  EXPECT_FALSE(import.dialog_open);
  cancel = false;
  EXPECT_TRUE(LoadParticleImageDialog(context, false, nullptr));
  EXPECT_TRUE(import.dialog_open);
  EXPECT_EQ(import.name, "picked.png");
  EXPECT_EQ(title, "Load Particle Image");
  // The combined filter has to come first, so that both file types are visible without changing
  // the filter.
  EXPECT_EQ(filters, std::vector<std::string>({"Image Files (*.png; *.jpg): *.png *.jpg", "PNG Files (*.png): *.png",
                                               "JPEG Files (*.jpg): *.jpg"}));
  // The hook refers to locals of this test, so it must be gone before they are.
  emb_platform::SetDialogHook(nullptr);
  CloseImageImport(context);
}

TEST_F(ImageImportTest, EmittersFallBackToTheDefaultImage) {
  const uint64_t hash = Import(Colour(1, 16), "sheet", ImageFormat_Rgba, 4, 8, 8);
  ASSERT_NE(hash, 0u);
  SetEmitterImage(images, spark, Entry(hash));
  SetEmitterImage(images, smoke, Entry(hash));
  EXPECT_EQ(ControlsOf(spark).image_hash, hash);
  EXPECT_EQ(spark->shape, library->images.Find(hash));
  EXPECT_FLOAT_EQ(library->images.Find(hash)->frame_count, 4);
  // A start frame other than 0 makes the reset at the end visible.
  ControlsOf(spark).image_start_frame = 2;
  // The image leaves the library.
  emb__remove_shape(library, hash);
  // Emitters hold pointers into the library's image map, as the shape check above shows, so they
  // are bound again once the map has changed.
  emb__rebind_library_shapes(library);
  // Puts the removed hash back, so that the relink meets an image the library no longer has.
  ControlsOf(smoke).image_hash = hash;
  RelinkEmitterImage(images, smoke);
  EXPECT_EQ(ControlsOf(smoke).image_hash, images.default_hash);
  EXPECT_FLOAT_EQ(smoke->core.image_end_frame, 0);
  // No image has this hash. Frame 2 of the old sheet means nothing for the default image, so the
  // fallback has to reset the start frame along with the hash.
  ControlsOf(spark).image_hash = 777;
  RelinkEmitterImage(images, spark);
  EXPECT_EQ(ControlsOf(spark).image_hash, images.default_hash);
  EXPECT_FLOAT_EQ(ControlsOf(spark).image_start_frame, 0);
}

TEST_F(ImageImportTest, QuickKindChangesLeaveOnePreviewQueued) {
  // A long import keeps the worker busy, so the previews wait in the queue.
  ImageJob *slow = InitImageJob(kImageJobImport);
  slow->target_format = ImageFormat_RgbaBc7;
  slow->input_bitmap = Colour(6, 512);
  slow->name = "slow.ktx2";
  worker.QueueImageJob(slow);
  ImageBitmap bitmap = Colour(8, 64);
  OpenImageImport(context, bitmap, "preview", false);
  import.format = ImageFormat_RgbaBc7;
  UpdateImportPreview(context);
  import.format = ImageFormat_LuminanceAlphaBc5;
  // The second request takes the place of the queued first one instead of lining up behind it. The
  // bound is an upper limit because the slow import may already be done.
  UpdateImportPreview(context);
  EXPECT_LE(worker.JobCount(), 2u) << "the slow import and one preview";
  const uint32_t request = import.preview_request;
  Collect();
  // Collecting must not ask for another preview: the number is unchanged, and the result that
  // carried it cleared the running flag.
  EXPECT_EQ(import.preview_request, request);
  EXPECT_FALSE(import.preview_running) << "the latest preview arrived";
  // The slow import was delivered as well: it and the default image make two.
  EXPECT_EQ(images.Count(), 2u);
  CloseImageImport(context);
}

// ---------------------------------------------------------------------------
// Conversion and merge.

TEST_F(ImageImportTest, ConvertingToABlockKindRenamesToKtx2AndMovesEveryReference) {
  const uint64_t png = Import(Grey(1), "smoke", ImageFormat_Rgba);
  ASSERT_NE(png, 0u);
  ControlsOf(spark).image_hash = png;
  // Requests wait in this list until the next collection turns them into jobs, so the first
  // CollectImageJobs starts the work and the later Collect applies it.
  conversions.push_back({png, ImageFormat_RgbaBc7});
  CollectImageJobs(context, nullptr, false);  // starts it
  EXPECT_TRUE(worker.IsConversionPending(png));
  std::string error;
  // A pending conversion is found by the hash of its source, so a second one is refused even for
  // another target kind.
  EXPECT_FALSE(StartImageConversion(context, png, ImageFormat_Alpha, &error));
  EXPECT_EQ(error, "'smoke.png' is already being converted.");
  Collect();
  EXPECT_EQ(images.Find(png), nullptr);
  // The hash of the result is unknown until it is encoded, so the test reads it from the emitter
  // that had to follow.
  const uint64_t ktx = ControlsOf(spark).image_hash;
  ASSERT_NE(ktx, png);
  const ImageEntry &entry = Entry(ktx);
  EXPECT_STREQ(entry.name.c_str(), "smoke.ktx2");
  EXPECT_EQ(entry.format, ImageFormat_RgbaBc7);
  EXPECT_FALSE(library->images.Contains(png));
  ASSERT_TRUE(library->images.Contains(ktx));
  EXPECT_EQ(spark->shape, library->images.Find(ktx));
  ASSERT_FALSE(host.notices.empty());
  EXPECT_EQ(host.notices.back().second, "'smoke.png' is now RGBA (BC7) and was renamed to 'smoke.ktx2'");
}

TEST_F(ImageImportTest, AConvertedNameThatIsTakenIsNumbered) {
  const uint64_t ktx = Import(Colour(2), "smoke", ImageFormat_RgbaBc7);
  ASSERT_STREQ(Entry(ktx).name.c_str(), "smoke.ktx2");
  // "smoke.png" and "smoke.ktx2" may stand side by side. The clash arises when the conversion
  // changes the extension.
  const uint64_t png = Import(Grey(1), "smoke", ImageFormat_Rgba);
  std::string error;
  ASSERT_TRUE(StartImageConversion(context, png, ImageFormat_RgbaBc7, &error)) << error;
  Collect();
  ASSERT_EQ(images.Count(), 3u);
  // Index 0 is the default image and 1 the first import, so the converted image comes last.
  EXPECT_STREQ(images.entries.values.data[2].name.c_str(), "smoke_1.ktx2");
}

TEST_F(ImageImportTest, ConversionsThatCannotStart) {
  std::string error;
  EXPECT_FALSE(StartImageConversion(context, images.default_hash, ImageFormat_Rgba, &error));
  EXPECT_EQ(error, "This image can't be converted.");
  // An unknown hash gets the same answer as the default image.
  EXPECT_FALSE(StartImageConversion(context, 12345, ImageFormat_Rgba, &error));
  EXPECT_EQ(error, "This image can't be converted.");
  const uint64_t png = Import(Colour(1), "a", ImageFormat_Rgba);
  ImageCollection elsewhere;
  // Makes the image look as if it came from another collection. The pointer is set back below,
  // before the local collection goes out of scope.
  Entry(png).collection_image->collection = &elsewhere;
  EXPECT_FALSE(StartImageConversion(context, png, ImageFormat_Alpha, &error));
  EXPECT_EQ(error, "Only images that belong to the library can be converted.");
  Entry(png).collection_image->collection = &images.collection;
  // The same kind, with nothing to re-encode: nothing to do.
  EXPECT_TRUE(StartImageConversion(context, png, ImageFormat_Rgba, &error));
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST_F(ImageImportTest, EqualResultBytesMergeAndEveryReferenceFollows) {
  // The same grey pixels are stored as RGBA and as luminance, which gives two hashes. Converting a
  // to luminance later produces the very bytes of b, and that forces the merge.
  const uint64_t a = Import(Grey(3), "a", ImageFormat_Rgba);
  const uint64_t b = Import(Grey(3), "b", ImageFormat_Luminance);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(a, b);
  // Everything that can name an image names a.
  ControlsOf(spark).image_hash = a;
  ControlsOf(smoke).emission_type = embEmissionType_bitmap;
  ControlsOf(smoke).spawn_map_source_hash = a;
  ControlsOf(smoke).spawn_map_resolution = 64;
  ControlsOf(trail).image_hash = a;
  int32_t mask_type = -1;
  ASSERT_TRUE(FindPostEffectType("image_mask", &mask_type));
  PostEffect mask = MakePostEffect(mask_type);
  mask.image_hash = a;
  host.profiles.push_back({effect, {mask}});
  // The edit records have to be indexed before one can be looked up.
  IndexLibraryForEditing(history, library);
  EditRecord *record = FindEditRecord(history, effect);
  ASSERT_NE(record, nullptr);
  HistoryEntry line;
  // The key "other" carries the same number as the two image keys. It must survive the merge,
  // which shows that snapshots are rewritten by key and not by replacing the number wherever it
  // occurs.
  line.snapshot = "name=Spark\n" + Line("image_hash", a) + Line("spawn_map_source_hash", a) + Line("other", a);
  record->history.push_back(line);

  std::string error;
  ASSERT_TRUE(StartImageConversion(context, a, ImageFormat_Luminance, &error)) << error;
  Collect();
  EXPECT_EQ(images.Find(a), nullptr);
  EXPECT_EQ(images.Count(), 2u);
  EXPECT_FALSE(library->images.Contains(a));
  EXPECT_EQ(ControlsOf(spark).image_hash, b);
  EXPECT_EQ(ControlsOf(trail).image_hash, b);
  EXPECT_EQ(ControlsOf(smoke).spawn_map_source_hash, b);
  EXPECT_NE(ControlsOf(smoke).spawn_map_hash, 0u) << "the spawn map was built from b";
  EXPECT_EQ(spark->shape, library->images.Find(b));
  EXPECT_EQ(host.profiles[0].second[0].image_hash, b);
  // The post effect stores a name beside the hash, and both must change together.
  EXPECT_STREQ(host.profiles[0].second[0].image_name, "b.png");
  EXPECT_EQ(record->history.back().snapshot,
            "name=Spark\n" + Line("image_hash", b) + Line("spawn_map_source_hash", b) + Line("other", a));
  ASSERT_FALSE(host.notices.empty());
  EXPECT_EQ(host.notices.back().first, "Images Merged");
  EXPECT_EQ(host.notices.back().second,
            "'a.png' converted to the same image as 'b.png', so it was merged into 'b.png'");
  EXPECT_EQ(host.recorded, std::vector<emb_effect_descriptor *>({effect}));
  ASSERT_EQ(images.collection.images.size(), 2u) << "a's collection image went";
}

TEST_F(ImageImportTest, TheSameBlockKindIsReencodedOnlyForAnotherSupercompression) {
  context.supercompress = true;
  const uint64_t packed = Import(Colour(2), "packed", ImageFormat_RgbaBc7);
  ASSERT_NE(packed, 0u);
  std::string error;
  // Same kind and same supercompression: success without a job.
  ASSERT_TRUE(StartImageConversion(context, packed, ImageFormat_RgbaBc7, &error));
  EXPECT_EQ(worker.JobCount(), 0u) << "nothing to do";
  context.supercompress = false;
  // The file was packed at import and the setting is now off, so the bytes no longer match it and
  // are encoded again although the kind stays.
  ASSERT_TRUE(StartImageConversion(context, packed, ImageFormat_RgbaBc7, &error));
  EXPECT_EQ(worker.JobCount(), 1u);
  Collect();
  EXPECT_EQ(images.Find(packed), nullptr);
  const ImageEntry &plain = images.entries.values.data[images.Count() - 1];
  EXPECT_STREQ(plain.name.c_str(), "packed.ktx2") << "the name stays";
  EXPECT_FALSE(NeedsSupercompressionReencode(plain.format, plain.file_bytes.data, plain.file_bytes.size, false));
  // The notice leaves out the renaming part, because the extension did not change.
  EXPECT_EQ(host.notices.back().second, "'packed.ktx2' is now RGBA (BC7)");
}

TEST_F(ImageImportTest, ReloadedBytesGetANewHashAndReferencesFollow) {
  const uint64_t old_hash = Import(Colour(1), "flare", ImageFormat_Rgba);
  ASSERT_NE(old_hash, 0u);
  ControlsOf(spark).image_hash = old_hash;
  ImageBitmap changed = Colour(9);
  ByteArray bytes = {};
  ASSERT_TRUE(EncodeImage(changed, ImageFormat_Rgba, 1, 0, 0, false, bytes));
  FreeImageBitmap(changed);
  const uint64_t new_hash = ImageBytesHash(bytes.data, bytes.size);
  // The caller supplies the hash of the new bytes. It becomes the entry's key, so references held
  // under the old hash have to be moved in the same step.
  ASSERT_TRUE(ReloadImageData(context, old_hash, bytes.data, bytes.size, new_hash));
  EXPECT_EQ(images.Find(old_hash), nullptr);
  const ImageEntry &entry = Entry(new_hash);
  EXPECT_STREQ(entry.name.c_str(), "flare.png");
  EXPECT_FALSE(entry.analysed) << "scanned again on demand";
  EXPECT_EQ(entry.file_bytes.size, bytes.size);
  EXPECT_EQ(ControlsOf(spark).image_hash, new_hash);
  EXPECT_EQ(spark->shape, library->images.Find(new_hash));
  EXPECT_EQ(library->images.Find(new_hash)->host_image, entry.collection_image);
  // Bytes that do not decode change nothing.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Decoding is tried before anything is replaced, so a failed reload leaves the entry usable
  // under its present hash.
  EXPECT_FALSE(ReloadImageData(context, new_hash, junk, sizeof junk, ImageBytesHash(junk, sizeof junk)));
  EXPECT_NE(images.Find(new_hash), nullptr);
  bytes.free();
}

TEST_F(ImageImportTest, ReloadingToAnotherImagesBytesMergesThem) {
  const uint64_t a = Import(Colour(1), "a", ImageFormat_Rgba);
  const uint64_t b = Import(Colour(2), "b", ImageFormat_Rgba);
  ControlsOf(spark).image_hash = a;
  const ImageEntry &target = Entry(b);
  ByteArray bytes = {};
  // The target entry lives in the list that the merge changes, so its bytes are copied before the
  // reload.
  ASSERT_TRUE(ByteArrayAppend(bytes, target.file_bytes.data, target.file_bytes.size));
  ASSERT_TRUE(ReloadImageData(context, a, bytes.data, bytes.size, b));
  EXPECT_EQ(images.Find(a), nullptr);
  EXPECT_EQ(ControlsOf(spark).image_hash, b);
  EXPECT_EQ(host.notices.back().first, "Images Merged");
  bytes.free();
}

TEST_F(ImageImportTest, AScanThatCannotDecodeStillMarksTheImageScanned) {
  const uint64_t hash = Import(Colour(1), "scan", ImageFormat_Rgba);
  ImageEntry &entry = Entry(hash);
  entry.analysed = 0;
  // Zeroes are set so that the grey value of 1 checked at the end can't be a leftover.
  entry.analysis = ImageChannelAnalysis{0, 0, 0};
  entry.file_bytes.data[20] ^= 0xFF;  // damaged header
  // False means that the analysis is not known yet. The first call queues a scan, and the second
  // finds it pending and adds none.
  EXPECT_FALSE(EnsureImageAnalysed(context, entry));
  EXPECT_FALSE(EnsureImageAnalysed(context, entry));
  EXPECT_EQ(worker.JobCount(), 1u) << "one scan at a time per image";
  Collect();
  // Without this mark a damaged image would be queued for scanning again each time somebody asked.
  EXPECT_TRUE(Entry(hash).analysed);
  EXPECT_EQ(Entry(hash).analysis.grey, 1) << "the analysis the job was made with";
}

TEST_F(ImageImportTest, MinimumChannelsCountsAfterTheScans) {
  const uint64_t grey = Import(Grey(1), "grey", ImageFormat_Rgba);
  const uint64_t colour = Import(Colour(1), "colour", ImageFormat_Rgba);
  ASSERT_NE(grey, 0u);
  ASSERT_NE(colour, 0u);
  Entry(grey).analysed = 0;
  Entry(colour).analysed = 0;
  ConvertibleCounts counts;
  CountConvertibleImages(context, &counts, false, nullptr);
  // Unscanned images can't be judged yet: counting them queues their scans, and the numbers are
  // complete after the next collection.
  EXPECT_EQ(counts.not_scanned, 2u);
  CountConvertibleImages(context, &counts, false, nullptr);
  EXPECT_EQ(worker.JobCount(), 2u) << "one scan per image";
  Collect();
  std::vector<ConversionRequest> requests;
  CountConvertibleImages(context, &counts, true, &requests);
  EXPECT_EQ(counts.not_scanned, 0u);
  EXPECT_EQ(counts.to_convert, 2u);
  ASSERT_EQ(requests.size(), 2u);
  // The least number of channels that holds the picture picks the target: opaque grey fits one
  // channel, while colour with alpha needs all four.
  EXPECT_EQ(requests[0].target, ImageFormat_LuminanceBc4);
  EXPECT_EQ(requests[1].target, ImageFormat_RgbaBc7);
  // Each 8x8 RGBA image takes 256 + 85 = 341 bytes, 682 for both. The default image is not
  // counted.
  EXPECT_EQ(counts.bytes_now, ImageFormatGpuBytes(ImageFormat_Rgba, 1, 8, 8) * 2);
}

}  // namespace
