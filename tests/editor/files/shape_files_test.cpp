// The shapes folder: shape files edited outside the editor are picked up
// before a folder save and kept on disk, the manual reload's notices, and the
// Undo command's routing over its four histories.
#include "editor/files/library_files_fixture.h"

namespace files_test {
namespace {

class ShapeFilesTest : public LibraryFilesTest {
 protected:
  std::string Open() {
    std::string folder = WriteFolderLibrary("Library", LibraryText());
    Run(kFileJobOpen, folder);
    EXPECT_EQ(files_.last_job_result, 0);
    return folder;
  }
  uint64_t ImageOf(const char *emitter_path) {
    emb_effect_descriptor *d = Effect(emitter_path);
    return d && d->shape ? d->shape->hash : 0;
  }
};

TEST_F(ShapeFilesTest, AShapeEditedOutsideIsKeptAndReloadedBeforeASave) {
  const std::string folder = Open();
  const std::vector<uint8_t> edited = image_files::MakePng(32, 32, 6, 7);
  WriteFileBytes(folder + "/shapes/spark.png", AsString(edited));

  files_.MarkChanged();
  files_.SaveLibrary();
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
  EXPECT_EQ(message.rfind("'spark.png' was edited outside the editor but can't be read", 0), 0u);
  EXPECT_EQ(ReadFileBytes(folder + "/shapes/spark.png"), "not an image");
  EXPECT_EQ(ImageOf("Fire/Sparks"), before);
}

TEST_F(ShapeFilesTest, ReloadFromDiskNotices) {
  const std::string folder = Open();
  const uint64_t spark = ImageOf("Fire/Sparks");
  files_.reload_queue.push_back(spark);
  files_.ReloadQueuedImages();
  EXPECT_TRUE(Notified("Image unchanged"));
  EXPECT_TRUE(files_.reload_queue.empty());

  const std::vector<uint8_t> bigger = image_files::MakePng(16, 32, 6, 3);
  WriteFileBytes(folder + "/shapes/spark.png", AsString(bigger));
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
  WriteFileBytes(scratch_.File("secret.png"), AsString(outside));
  std::string text = LibraryText();
  const std::string line = "spark.png,0,1,16,16,1," + std::to_string(HashOf(spark_));
  text.replace(text.find(line), line.size(), line + ",../../secret.png");
  const std::string folder = WriteFolderLibrary("Library", text);
  Run(kFileJobOpen, folder);
  if (files_.current.library) {
    files_.CheckShapesEditedOutside();
    for (const core::Notification &n : notifications_.list) EXPECT_EQ(n.message.find("secret"), std::string::npos);
    for (const auto &image : files_.current.images) EXPECT_NE(image.first, HashOf(outside));
  }
  EXPECT_EQ(ReadFileBytes(scratch_.File("secret.png")), AsString(outside));
}

// --- Undo routing.

struct UndoCase {
  const char *name;
  bool keyboard, post_effects, path_tool, deleted;
  int32_t route;
};

class UndoRouting : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoRouting, TakesItsRoute) {
  const UndoCase &c = GetParam();
  bool handled = false;
  int32_t called = 0;
  UndoContext context;
  context.keyboard = c.keyboard;
  context.post_effect_selected = c.post_effects;
  context.path_edit_active = c.path_tool;
  context.command_handled = &handled;
  context.post_effect_undo = [&] { called = 1; };
  context.path_undo = [&] { called = 2; };
  context.restore_deleted = [&] {
    if (c.deleted) called = 3;
    return c.deleted;
  };
  context.history_undo = [&] { called = 4; };
  EXPECT_EQ(RouteUndo(context), c.route);
  EXPECT_EQ(called, c.route);
  EXPECT_TRUE(handled);
  // Once handled in a frame, a second Undo does nothing.
  called = 0;
  EXPECT_EQ(RouteUndo(context), 0);
  EXPECT_EQ(called, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoRouting,
    ::testing::Values(UndoCase{"MenuWithPostEffectsFocused", false, true, false, false, 4},
                      UndoCase{"KeyboardWithPostEffectsFocused", true, true, false, false, 1},
                      UndoCase{"KeyboardWithAPathTool", true, false, true, false, 2},
                      UndoCase{"MenuWithAPathTool", false, false, true, false, 4},
                      UndoCase{"AfterADelete", false, false, false, true, 3},
                      UndoCase{"KeyboardAfterADelete", true, false, false, true, 3},
                      UndoCase{"PostEffectsBeforeADelete", true, true, false, true, 1}),
    [](const ::testing::TestParamInfo<UndoCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace files_test
