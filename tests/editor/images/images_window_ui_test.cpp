// The Images window's modals drawn through the editor's frame: renaming
// refuses empty names, commas and names already in the library; "Image Name
// In Use" offers a free name, Accept and Cancel, and its Accept opens
// "Import Image" under the new name.
#include "runtime/library/clone_fixture.h"

#include "editor/ui/ui_harness.h"
#include "images/editor_images.h"
#include "images/images_window.h"
#include "image_library_fixture.h"

namespace {

using namespace emb_editor;

// Joins a UI harness to the cloned library of CloneFixture. The editor's image set points at that
// same library, so a rename or import made through the editor can be checked in `library` as well.
class ImagesWindowUi : public CloneFixture {
 protected:
  // The order matters: the editor is reached only after ui.Start, and library and history are set
  // on e.images before InstallDefaultImage works on it.
  void SetUp() override {
    CloneFixture::SetUp();
    ui.Start();
    Editor &e = *ui.editor;
    e.images.library = library;
    e.images.history = &e.history;
    InstallDefaultImage(e.images);
    JoinImagesWindowToEditor(e);
  }
  // The worker must be idle before the import state is closed and its bitmaps are freed, or a
  // running job could still be using them. The editor's images and history are released before
  // ui.Stop, while ui.editor can still be reached, and the base fixture comes last because
  // ClearEditRecords needs `library`.
  void TearDown() override {
    ImageImportContext context = EditorImageContext(*ui.editor);
    TheImageWorker().WaitUntilIdle();
    CloseImageImport(context);
    FreeImageBitmap(context.import->bitmap);
    FreeImageBitmap(context.import->preview);
    FreeImageBitmap(context.import->pending_bitmap);
    // A test that stops at a failed ASSERT before Accept leaves this flag at 1.
    context.import->name_in_use = 0;
    FreeImageLibraryAtExit(ui.editor->images);
    ClearEditRecords(ui.editor->history, library);
    ui.Stop();
    CloneFixture::TearDown();
  }

  // An image imported through the worker as the dialog does; its hash.
  uint64_t Import(const char *name, uint32_t seed) {
    ImageImportContext context = EditorImageContext(*ui.editor);
    // The seed shifts both colour channels, so two seeds give two pictures and two hashes: texel
    // (0, 0) is 0xFF000101 for seed 1 and 0xFF000202 for seed 2.
    ImageBitmap bitmap = image_test::PatternBitmap(8, 8, [seed](uint32_t x, uint32_t y) {
      return 0xFF000000u | ((x * 31 + seed) & 0xFF) | (((y * 17 + seed) & 0xFF) << 8);
    });
    OpenImageImport(context, bitmap, name, false);
    ImportImage(context);
    // The import finishes on the worker, so the test waits and then collects the result itself; no
    // frame is drawn here to do it.
    TheImageWorker().WaitUntilIdle();
    CollectImageJobs(context, nullptr, false);
    ImageLibrary &images = ui.editor->images;
    // Relies on the collected import being the last entry of the set.
    return images.entries.values.data[images.Count() - 1].hash;
  }

  UiHarness ui;
};

TEST_F(ImagesWindowUi, RenameRefusesBadNamesAndClashes) {
  Editor &e = *ui.editor;
  const uint64_t a = Import("a.png", 1), b = Import("b.png", 2);
  ASSERT_NE(a, b);
  struct Case {
    const char *name, *message;
  };
  // The clash test ignores case, so "B.PNG" collides with b.png, and the installed default image
  // holds its name like an imported one.
  const Case refused[] = {{"", "The name cannot be empty."},
                          {"x,y.png", "The name cannot contain a comma."},
                          {"B.PNG", "That name is already in the library."},
                          {"default_shape", "That name is already in the library."}};
  for (const Case &c : refused) {
    std::string message;
    EXPECT_FALSE(RenameImage(e, a, c.name, &message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  EXPECT_STREQ(e.images.Find(a)->name.c_str(), "a.png");

  // The same name closes without a notice but counts as a change.
  e.library_changed = 0;
  const size_t notices = e.notifications.list.size();
  std::string message;
  EXPECT_TRUE(RenameImage(e, a, "a.png", &message));
  EXPECT_EQ(e.notifications.list.size(), notices);
  EXPECT_EQ(e.library_changed, 1);

  // A new name reaches the library's record, and notifies.
  EXPECT_TRUE(RenameImage(e, a, "spark.png", &message));
  EXPECT_STREQ(e.images.Find(a)->name.c_str(), "spark.png");
  EXPECT_STREQ(library->images.Find(a)->file_name.c_str(), "spark.png");
  ASSERT_EQ(e.notifications.list.size(), notices + 1);
}

TEST_F(ImagesWindowUi, TheNameClashModalOffersAFreeNameAndImportsUnderIt) {
  Import("smoke.png", 3);
  ImageImportContext context = EditorImageContext(*ui.editor);
  ASSERT_TRUE(ImageNameExists(ui.editor->images, "smoke.png"));
  // What loading a second "smoke.png" leaves: the picture waits for a name.
  ImageImportState &state = *context.import;
  // 16 x 16 here against the 8 x 8 of the imported picture, so the width checked after Accept
  // shows which of the two reached the dialog.
  state.pending_bitmap = image_test::MakeBitmap(16, 16, {10, 20, 30, 255});
  state.pending_name = "smoke.png";
  // "smoke.png" is taken, so the number goes in before the extension: "smoke_1.png".
  state.proposed_name = MakeUniqueImageName(ui.editor->images, "smoke.png").c_str();
  state.pending_assign = 0;
  state.name_in_use = 1;
  ui.Frame();
  const std::string text = ui.FrameText();
  EXPECT_NE(text.find("A different image called 'smoke.png' is already in the library."), std::string::npos) << text;
  EXPECT_NE(text.find("Import this one as:"), std::string::npos) << text;
  EXPECT_NE(text.find("Accept"), std::string::npos) << text;
  EXPECT_NE(text.find("Cancel"), std::string::npos) << text;
  // The modal's own name field starts from the proposed name, so accepting without typing imports
  // under it.
  EXPECT_STREQ(ImagesUi().clash_name, "smoke_1.png");

  // ImGui shows the part of a label before "##" and builds the widget's id from the whole, so the
  // text search above sees "Accept" while Hover needs the full label.
  ASSERT_TRUE(ui.Hover("Image Name In Use", "Accept##importshapename"));
  ui.Click();
  EXPECT_EQ(state.name_in_use, 0);
  EXPECT_EQ(state.dialog_open, 1);
  EXPECT_EQ(state.name, "smoke_1.png");
  EXPECT_EQ(state.bitmap.width, 16u);
  // The null pointer shows that ownership moved. TearDown frees both bitmaps, so a pointer left in
  // both places would be freed twice.
  EXPECT_EQ(state.pending_bitmap.pixels, nullptr) << "the picture moved to the import dialog";
  ui.Frame();
  const std::string dialog = ui.FrameText();
  EXPECT_NE(dialog.find("Frame Width"), std::string::npos) << dialog;
  // 16 x 16 RGBA with its mips takes 1024 + 256 + 64 + 16 + 4 = 1364 bytes, which is 1.33 KB.
  EXPECT_NE(dialog.find("GPU memory: 1.3 KB"), std::string::npos) << dialog;
}

TEST_F(ImagesWindowUi, TheImportListQueuesImportAllAndSkipsTheDefaultImage) {
  Editor &e = *ui.editor;
  // The import library's list, shown in a window of its own as the Import
  // Library window shows it.
  e.import_images.library = library;
  InstallDefaultImage(e.import_images);
  e.frame.windows.import_library = [](Editor &editor) {
    ImGui::SetNextWindowPos(ImVec2(600, 400));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::SetNextWindowFocus();
    if (ImGui::Begin("Import List")) DrawImportImagesList(editor, false, editor.import_images);
    // ImGui wants End even when Begin returned false, so it stands outside the if.
    ImGui::End();
  };
  const std::string text = ui.FrameText();
  EXPECT_NE(text.find("Import All Images"), std::string::npos) << text;
  EXPECT_EQ(text.find("default_shape"), std::string::npos) << "the default image is never listed";
  // Kept as a flag instead of an ASSERT, so that the cleanup at the end still runs when the button
  // is not found.
  const bool found = ui.Hover("Import List", "Import All Images");
  EXPECT_TRUE(found);
  if (found) ui.Click();
  // The click only queues the import, so the test looks for its kind among the pending operations,
  // wherever it stands in the list.
  bool queued = false;
  for (const PendingOperation &op : e.frame.pending_operations) queued |= op.kind == kOperationImportAllImages;
  EXPECT_TRUE(queued);
  // The library is lent to both image sets. It is detached here before the import set is freed,
  // and TearDown still needs it.
  e.import_images.library = nullptr;
  FreeImageLibraryAtExit(e.import_images);
}

}  // namespace
