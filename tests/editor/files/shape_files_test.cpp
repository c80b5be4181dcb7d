// The shapes folder: shape files edited outside the editor are picked up
// before a folder save and kept on disk, the manual reload's notices, and
// image names that never leave the library's folder.
#include "editor/files/library_files_fixture.h"

namespace files_test {
namespace {

// Rewrites image files behind an open folder library, then drives the save, check and reload calls
// of files_. Outcomes are read from several places: the hash an emitter's shape holds in memory,
// the bytes on disk and the text of the notice. Hashes computed from the written bytes tell which
// image the library uses. The frame-offset test needs no library, and the last test opens its own
// because that open has to fail.
class ShapeFilesTest : public LibraryFilesTest {
 protected:
  // A failed open is recorded with EXPECT, as ASSERT can't be used in a function that returns a
  // value; the calling test then goes on.
  std::string Open() {
    std::string folder = WriteFolderLibrary("Library", LibraryText());
    Run(kFileJobOpen, folder);
    EXPECT_EQ(files_.last_job_result, 0);
    return folder;
  }
  // Gives 0 when the effect or its shape is missing, so a failed lookup shows as a mismatch
  // against a known hash instead of a crash.
  uint64_t ImageOf(const char *emitter_path) {
    emb_effect_descriptor *d = Effect(emitter_path);
    return d && d->shape ? d->shape->hash : 0;
  }
};

TEST_F(ShapeFilesTest, AShapeEditedOutsideIsKeptAndReloadedBeforeASave) {
  const std::string folder = Open();
  // The library lists this image as 16 x 16, so the edit changes its size as well as its hash, and
  // the notice has to name the new size.
  const std::vector<uint8_t> edited = image_files::MakePng(32, 32, 6, 7);
  WriteFileBytes(folder + "/shapes/spark.png", AsString(edited));

  files_.MarkChanged();
  files_.SaveLibrary();
  // At this point the save is a request; its result can be read once RunRequested has carried it
  // out.
  ASSERT_EQ(files_.job_kind, uint32_t(kFileJobSaveFolder));
  RunRequested();
  ASSERT_EQ(files_.last_job_result, 0) << files_.folder_error;
  std::string message;
  ASSERT_TRUE(Notified("Image updated from disk", &message));
  EXPECT_EQ(message, "'spark.png' was edited outside the editor and is now 32px x 32px");
  // The file on disk is the artist's, and the library now uses it.
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), AsString(edited));
  EXPECT_EQ(ImageOf("Fire/Sparks"), HashOf(edited));
  EXPECT_NE(ReadFileBytes(folder + "/effects.txt").find(std::to_string(HashOf(edited))), std::string::npos);

  // Reopened, the library reads the edited image.
  Run(kFileJobOpen, folder);
  EXPECT_EQ(ImageOf("Fire/Sparks"), HashOf(edited));
}

TEST_F(ShapeFilesTest, SameSizedEditsAreCountedInOneNotice) {
  const std::string folder = Open();
  // Both files change before a single check, so the two edits must share one notice that gives a
  // count and no file names.
  WriteFileBytes(folder + "/shapes/spark.png", AsString(image_files::MakePng(16, 16, 6, 11)));
  WriteFileBytes(folder + "/shapes/puff.png", AsString(image_files::MakePng(8, 8, 6, 12)));
  files_.CheckShapesEditedOutside();
  std::string message;
  ASSERT_TRUE(Notified("Images updated from disk", &message));
  EXPECT_EQ(message, "2 images were edited outside the editor, so the library now uses the edited images");
}

TEST_F(ShapeFilesTest, AnUnreadableEditKeepsBothTheFileAndTheImage) {
  const std::string folder = Open();
  const uint64_t before = ImageOf("Fire/Sparks");
  WriteFileBytes(folder + "/shapes/spark.png", "not an image");
  files_.MarkChanged();
  files_.SaveLibrary();
  RunRequested();
  std::string message;
  ASSERT_TRUE(Notified("Image not saved", &message));
  // rfind with position 0 matches at the start only, so the words after this prefix are left open.
  EXPECT_EQ(message.rfind("'spark.png' was edited outside the editor but can't be read", 0), 0u);
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), "not an image");
  EXPECT_EQ(ImageOf("Fire/Sparks"), before);
}

TEST_F(ShapeFilesTest, EachImagesFirstLayerFollowsTheWholeFramesOfTheImagesBeforeIt) {
  // The offsets are a running sum of frame counts cut to whole numbers: 0, then 0+1=1, 1+4=5, and
  // 5+2=7 because 2.7 counts as 2. The image with 0 frames adds nothing, so the last two both
  // start at 7.
  const float counts[] = {1.0f, 4.0f, 2.7f, 0.0f, 3.0f};
  emb_vector<emb_image_data> images{};
  for (float count : counts) {
    emb_image_data image{};
    image.frame_count = count;
    // A stale value that must be overwritten in each image, including the first, whose offset is
    // 0.
    image.first_gpu_shape = 99;
    ASSERT_TRUE(images.push_back(image));
  }
  ComputeImageFrameOffsets(images);
  std::vector<uint32_t> first;
  for (const emb_image_data &image : images) first.push_back(image.first_gpu_shape);
  EXPECT_EQ(first, (std::vector<uint32_t>{0, 1, 5, 7, 7}));
  images.free();
}

TEST_F(ShapeFilesTest, ReloadFromDiskNotices) {
  const std::string folder = Open();
  const uint64_t spark = ImageOf("Fire/Sparks");
  // The file still matches the library here, so the queue is emptied with a notice and no reload.
  files_.reload_queue.push_back(spark);
  files_.ReloadQueuedImages();
  EXPECT_TRUE(Notified("Image unchanged"));
  EXPECT_TRUE(files_.reload_queue.empty());

  const std::vector<uint8_t> bigger = image_files::MakePng(16, 32, 6, 3);
  WriteFileBytes(folder + "/shapes/spark.png", AsString(bigger));
  // The image is looked up by its old hash; after the reload the emitter's shape carries the new
  // one.
  files_.ReloadImageFromDisk(spark);
  std::string message;
  ASSERT_TRUE(Notified("Image reloaded", &message));
  EXPECT_EQ(message, "'spark.png' was reloaded from disk and is now 16px x 32px");
  EXPECT_EQ(ImageOf("Fire/Sparks"), HashOf(bigger));

  ::unlink((folder + "/shapes/puff.png").c_str());
  files_.ReloadImageFromDisk(ImageOf("Magic/Swirl/Dust"));
  ASSERT_TRUE(Notified("Image not reloaded", &message));
  EXPECT_EQ(message, "'puff.png' has no file in the library's shapes folder yet. Save the library first.");
}

TEST_F(ShapeFilesTest, ImageNamesFromAFolderLibraryNeverReachOutsideIt) {
  // An image line whose stored file name climbs out of the folder.
  const std::vector<uint8_t> outside = image_files::MakePng(4, 4, 6, 5);
  // A readable PNG, so the refusal below can't be put down to a broken image.
  WriteFileBytes(scratch_.File("secret.png"), AsString(outside));
  std::string text = LibraryText();
  const std::string line = "spark.png,0,1,16,16,1," + std::to_string(HashOf(spark_));
  // Seen from the shapes folder, the added name climbs out of that folder and then out of the
  // library's own.
  text.replace(text.find(line), line.size(), line + ",../../secret.png");
  const std::string folder = WriteFolderLibrary("Library", text);
  Run(kFileJobOpen, folder);
  // The image is not taken from outside the folder: the library is refused
  // with the images' error and nothing else is opened in its place.
  EXPECT_NE(files_.last_job_result & embErrorCode_error_loading_shapes, 0);
  EXPECT_NE(files_.error_text.find("Error loading images"), std::string::npos);
  EXPECT_EQ(files_.current.library, nullptr);
  EXPECT_EQ(ReadFileBytes(scratch_.File("secret.png")), AsString(outside));
}

}  // namespace
}  // namespace files_test
