// The application core's work slots of the user-interface frame, as the
// program fills them: the queue of library operations is applied and emptied
// at the start of the next frame, and Escape reaches the open modal through
// the library tree's keys.
#include <gtest/gtest.h>

#include "app/frame_work.h"
#include "editor/ui/ui_harness.h"
#include "images/editor_images.h"
#include "support/runtime_fixture.h"

namespace {

using namespace emb_editor;

class FrameWork : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ui.Start();
    // The selection's operations joined as Editor::Init joins them.
    Editor &e = *ui.editor;
    e.selection_ops.selection = &e.selection;
    e.selection_ops.history = &e.history;
    e.selection_ops.cameras = &e.cameras;
    e.selection_ops.registry = &e.descriptors;
    e.selection_ops.repeat = &e.tree_keys;
    e.selection_ops.seam = &e.selection_seam;
    JoinFrameWorkToEditor(e);
  }
  void TearDown() override {
    ui.Stop();
    RuntimeTest::TearDown();
  }
  UiHarness ui;
};

TEST_F(FrameWork, QueuedOperationsRunAtTheStartOfTheNextFrame) {
  UiFrameState &f = ui.editor->frame;
  ASSERT_NE(f.windows.process_pending_operations, nullptr);
  // An import of an image that no import library holds: it does nothing,
  // and the queue is empty afterwards all the same.
  f.pending_operations.push_back({0x1234, 0, 0, kOperationImportImage});
  f.pending_operations.push_back({0, 0, 0, kOperationClone});
  ui.Frame();
  EXPECT_TRUE(f.pending_operations.empty());
  EXPECT_EQ(ui.editor->library_changed, 0) << "nothing was changed";
}

TEST_F(FrameWork, EscapeInTheFrameClosesTheErrorModal) {
  UiFrameState &f = ui.editor->frame;
  f.error_text = "Broken";
  f.error_request = 1;
  ui.Frame(2);
  ASSERT_NE(UiHarness::TopPopup(), nullptr);
  UiHarness::Key(ImGuiKey_Escape, true);
  ui.Frame();
  UiHarness::Key(ImGuiKey_Escape, false);
  ui.Frame(2);
  EXPECT_EQ(UiHarness::TopPopup(), nullptr);
  EXPECT_EQ(f.error_request, 0);
}

TEST_F(FrameWork, ARequestedImageImportIsTakenOnce) {
  UiFrameState &f = ui.editor->frame;
  ImageImportContext context = EditorImageContext(*ui.editor);
  ASSERT_NE(context.import, nullptr);
  f.image_import_requested = 1;
  ui.Frame();
  EXPECT_EQ(f.image_import_requested, 0);
}

}  // namespace
